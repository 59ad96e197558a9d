#pragma once
// Names of the events the scheduled-transactions part posts. The texts are the
// system's own and are matched exactly.
#include <QString>

namespace tallora_events {
inline const QString ScheduledTransactionCreated = QStringLiteral("Scheduled transaction created");
inline const QString ScheduledTransactionChanged = QStringLiteral("Scheduled transaction changed");
inline const QString ScheduledTransactionDeleted = QStringLiteral("Scheduled transaction deleted");
inline const QString ScheduledTransactionWaitingExecutesCountChanged =
    QStringLiteral("Scheduled transaction waiting executes count changed");
// Object: the number of waiting occurrences of all scheduled transactions.
inline const QString ScheduledTransactionWaitingExecutesTotalCountChanged =
    QStringLiteral("Scheduled transaction waiting executes total count changed");
} // namespace tallora_events
