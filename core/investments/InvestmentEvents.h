#pragma once
// Names of the holding events the investments part posts (the account and
// transaction events are in core/manager/TalloraEvents.h). The texts are the
// system's own and are matched exactly.
#include <QString>

namespace investment_events {
inline const QString InvestmentHoldingCreated = QStringLiteral("Investment holding created");
inline const QString InvestmentHoldingChanged = QStringLiteral("Investment holding changed");
inline const QString InvestmentHoldingDeleted = QStringLiteral("Investment holding deleted");
} // namespace investment_events
