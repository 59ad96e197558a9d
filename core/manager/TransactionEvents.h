#pragma once
// Names of the events posted by the transaction operations, the balance
// comparison and the import frame. The texts are the system's own and are
// matched exactly (misspellings included).
#include <QString>

namespace tallora_events {
inline const QString ImportStarted = QStringLiteral("Import started");
inline const QString ImportEnded = QStringLiteral("Import ended");
inline const QString AccountBallanceChanged = QStringLiteral("Account ballance changed");
inline const QString AccountBallanceFallUnderLimit = QStringLiteral("Account ballance fall under limit");
} // namespace tallora_events

namespace tallora_errors {
// The domain of the error an import's completion gets when the import failed.
inline const QString ImportFailedDomain = QStringLiteral("Import failed.");
} // namespace tallora_errors
