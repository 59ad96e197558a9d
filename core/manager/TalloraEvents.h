#pragma once
// Names of the events that the facade core posts or listens to. The texts are
// the system's own and are matched exactly (misspellings included).
#include <QString>

namespace tallora_events {
// Passed to the screens even while external delivery is off.
inline const QString SyncUpdateStarted = QStringLiteral("Sync update started");
inline const QString SyncUpdateProgress = QStringLiteral("Sync update progress");
inline const QString SyncUpdateProgressMessage = QStringLiteral("Sync update progress message");
inline const QString SyncUpdateEnded = QStringLiteral("Sync update ended");
inline const QString UserSwitched = QStringLiteral("User switched");

// Filtered by switches of their own.
inline const QString BudgetsWarning = QStringLiteral("Budgets warning");
inline const QString AccountBallanceBecomeNegative = QStringLiteral("Account ballance become negative");

// Heard by the facade's own observers.
inline const QString TransactionCreated = QStringLiteral("Transaction created");
inline const QString TransactionChanged = QStringLiteral("Transaction changed");
inline const QString TransactionDeleted = QStringLiteral("Transaction deleted");
inline const QString BudgetCreated = QStringLiteral("Budget created");
inline const QString BudgetChanged = QStringLiteral("Budget changed");
inline const QString BudgetDisplayModeChanged = QStringLiteral("Budget display mode changed");
inline const QString BudgetDeleted = QStringLiteral("Budget deleted");
inline const QString BudgetsExceededCountChanged = QStringLiteral("Budgets exceeded count changed");

// Posted by the lifecycle and user operations.
inline const QString BackupRestoringStarted = QStringLiteral("Backup restoring started");
inline const QString UserDeleted = QStringLiteral("User deleted");
inline const QString AllDataDeleted = QStringLiteral("All data deleted");
inline const QString LogoutSyncPasswordChanged = QStringLiteral("Logout sync password changed");

// Posted by the settings operations.
inline const QString UserSettingsChanged = QStringLiteral("User settings changed");
inline const QString CurrencyShowSymbolChangedState = QStringLiteral("Currency show symbol changed state");
inline const QString UserSettingsTransactionWithdrawDepositChanged = QStringLiteral("TLM_EVENT_USER_SETTINGS_TRANSACTION_WITHDRAW_DEPOSIT_CHANGED");
inline const QString UserProtectionPasswordChanged = QStringLiteral("User protection password changed");
inline const QString CurrentLanguageChanged = QStringLiteral("Current language changed");
inline const QString CurrencyDisplayListChanged = QStringLiteral("Currency display list changed");
inline const QString LocalCurrencyChanged = QStringLiteral("Local currency changed");
inline const QString TransactionSortingChanged = QStringLiteral("Transaction sorting changed");
inline const QString AccountInfoChanged = QStringLiteral("Account info changed");

// The sync client's progress notifications on the process-wide default centre.
inline const QString SyncNotificationUpdateProgress = QStringLiteral("Sync notification update progress");
inline const QString SyncNotificationUpdatedDataParseProgress = QStringLiteral("Sync notification updated data parse progress");
inline const QString SyncNotificationCommitPrepearProgress = QStringLiteral("Sync notification commit prepear progress");
inline const QString SyncNotificationCommitProgress = QStringLiteral("Sync notification commit progress");
} // namespace tallora_events
