#pragma once
// Every event name and notification key the system posts or listens to, in
// one place. The texts are the system's own and are matched exactly
// (misspellings included). No other source spells one of these texts: a test
// of the tree checks that core/ and app/ name them only through this header.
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

// Transactions.
inline const QString TransactionCreated = QStringLiteral("Transaction created");
inline const QString TransactionChanged = QStringLiteral("Transaction changed");
inline const QString TransactionDeleted = QStringLiteral("Transaction deleted");
inline const QString TransactionReconcileChanged = QStringLiteral("Transaction reconcile changed");
inline const QString TransactionBulkEdited = QStringLiteral("Transaction bulk edited");
inline const QString TransactionBulkDelete = QStringLiteral("Transaction bulk delete");
inline const QString OnlineBankAccountChanged = QStringLiteral("Online bank account changed");

// Accounts and their balances.
inline const QString NewAccountCreated = QStringLiteral("New account created");
inline const QString AccountInfoChanged = QStringLiteral("Account info changed");
inline const QString AccountDisplayOrderChanged = QStringLiteral("Account display order changed");
inline const QString AccountBeforeDeleted = QStringLiteral("Account before deleted");
inline const QString AccountDeleted = QStringLiteral("Account deleted");
inline const QString AccountBallanceChanged = QStringLiteral("Account ballance changed");
inline const QString AccountBallanceFallUnderLimit = QStringLiteral("Account ballance fall under limit");
inline const QString CeditCardCreated = QStringLiteral("Cedit card created");
inline const QString CeditCardChanged = QStringLiteral("Cedit card changed");
inline const QString CeditCardDeleted = QStringLiteral("Cedit card deleted");

// Categories, payees and tags.
inline const QString NewCategoryCreated = QStringLiteral("New category created");
inline const QString CategoryUpdated = QStringLiteral("Category updated");
inline const QString CategoryDisplayOrderChanged = QStringLiteral("Category display order changed");
inline const QString CategoryDeleted = QStringLiteral("Category deleted");
inline const QString PayeeCreated = QStringLiteral("Payee created");
inline const QString PayeeChanged = QStringLiteral("Payee changed");
inline const QString PayeeDeleted = QStringLiteral("Payee deleted");
inline const QString TagCreated = QStringLiteral("Tag created");
inline const QString TagChanged = QStringLiteral("Tag changed");
inline const QString TagDeleted = QStringLiteral("Tag deleted");

// Scheduled transactions.
inline const QString ScheduledTransactionCreated = QStringLiteral("Scheduled transaction created");
inline const QString ScheduledTransactionChanged = QStringLiteral("Scheduled transaction changed");
inline const QString ScheduledTransactionDeleted = QStringLiteral("Scheduled transaction deleted");
inline const QString ScheduledTransactionSortingChanged = QStringLiteral("Scheduled transaction sorting changed");
inline const QString ScheduledTransactionWaitingExecutesCountChanged =
    QStringLiteral("Scheduled transaction waiting executes count changed");
// Object: the number of waiting occurrences of all scheduled transactions.
inline const QString ScheduledTransactionWaitingExecutesTotalCountChanged =
    QStringLiteral("Scheduled transaction waiting executes total count changed");
// The sync update changed what the scheduled-transactions info panel shows.
inline const QString SyncUpdateScheduledInfoPanelChanged = QStringLiteral("Sync update scheduled info panel changed");

// Budgets.
inline const QString BudgetCreated = QStringLiteral("Budget created");
inline const QString BudgetChanged = QStringLiteral("Budget changed");
inline const QString BudgetDisplayModeChanged = QStringLiteral("Budget display mode changed");
inline const QString BudgetDeleted = QStringLiteral("Budget deleted");
inline const QString BudgetsExceededCountChanged = QStringLiteral("Budgets exceeded count changed");

// Import.
inline const QString ImportStarted = QStringLiteral("Import started");
inline const QString ImportEnded = QStringLiteral("Import ended");

// Posted by the lifecycle and user operations.
// A save of the book failed; the changes stay in the program and the next
// save writes them. userInfo: DataSaveFailedReasonKey, the store's reason.
inline const QString DataSaveFailed = QStringLiteral("Data save failed");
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
// Object: the transaction-form option that changed.
inline const QString CustomSettingsOptionChanged = QStringLiteral("TLM_EVENT_CUSTOM_SETTINGS_OPTION_CHANGED");

// Account groups, reports, dashboards, online banking, loans and holdings:
// the change recorder listens to all of them.
inline const QString AccountGroupCreated = QStringLiteral("ACCOUNTGROUP created");
inline const QString AccountGroupChanged = QStringLiteral("ACCOUNTGROUP changed");
inline const QString AccountGroupDeleted = QStringLiteral("ACCOUNTGROUP deleted");
inline const QString BudgetDisplayOrderChanged = QStringLiteral("Budget display order changed");
inline const QString ReportCreated = QStringLiteral("Report created");
inline const QString ReportSaved = QStringLiteral("Report saved");
inline const QString ReportDeleted = QStringLiteral("Report deleted");
inline const QString DashboardCreated = QStringLiteral("Dashboard created");
inline const QString DashboardChanged = QStringLiteral("Dashboard changed");
inline const QString DashboardDeleted = QStringLiteral("Dashboard deleted");
inline const QString OnlineBankCreated = QStringLiteral("Online bank created");
inline const QString OnlineBankChanged = QStringLiteral("Online bank changed");
inline const QString OnlineBankDeleted = QStringLiteral("Online bank deleted");
// The user's Yodlee logins were disconnected (object: the user).
inline const QString YIOBAccountsDisconnected = QStringLiteral("YI OB accounts disconnected");
inline const QString OnlineBankUserCreated = QStringLiteral("Online bank user created");
inline const QString OnlineBankUserChanged = QStringLiteral("Online bank user changed");
inline const QString OnlineBankUserDeleted = QStringLiteral("Online bank user deleted");
inline const QString OnlineBankAccountCreated = QStringLiteral("Online bank account created");
inline const QString OnlineBankAccountDeleted = QStringLiteral("Online bank account deleted");
inline const QString PaymentPlanCreated = QStringLiteral("PaymentPlan created");
inline const QString PaymentPlanChanged = QStringLiteral("PaymentPlan changed");
inline const QString PaymentPlanDeleted = QStringLiteral("PaymentPlan deleted");
inline const QString InvestmentHoldingCreated = QStringLiteral("Investment holding created");
inline const QString InvestmentHoldingChanged = QStringLiteral("Investment holding changed");
inline const QString InvestmentHoldingDeleted = QStringLiteral("Investment holding deleted");
inline const QString OnlineBankUserStatusChanged = QStringLiteral("Online bank user status changed");
inline const QString OnlineAccountSyncStarted = QStringLiteral("Online account sync started");
inline const QString OnlineAccountSyncEnded = QStringLiteral("Online account sync ended");
inline const QString OBAccountBallanceMissmatchAfterFetch = QStringLiteral("OB account ballance missmatch after fetch");

// The sync account and its cycle.
inline const QString SyncEnabled = QStringLiteral("Sync enabled");
inline const QString SyncDisabled = QStringLiteral("Sync disabled");
inline const QString SyncLowClientAppVersion = QStringLiteral("Sync low client app version");
inline const QString SyncAccountCreated = QStringLiteral("Sync account created");

// The sync client's progress notifications on the process-wide default centre.
inline const QString SyncNotificationUpdateProgress = QStringLiteral("Sync notification update progress");
inline const QString SyncNotificationUpdatedDataParseProgress = QStringLiteral("Sync notification updated data parse progress");
inline const QString SyncNotificationCommitPrepearProgress = QStringLiteral("Sync notification commit prepear progress");
inline const QString SyncNotificationCommitProgress = QStringLiteral("Sync notification commit progress");

// Keys of the userInfo entries events carry.
// Transaction changed: the status the transaction had before the change.
inline const QString StatusBeforeChangeKey = QStringLiteral("statusBeforeChange");
// Current language changed: the language before the change.
inline const QString PreviousLanguageKey = QStringLiteral("Previous language");
// Transaction created from a scheduled transaction: that scheduled transaction.
inline const QString ScheduledTransactionUserInfoKey = QStringLiteral("Scheduled transaction user info");
// Online account sync ended: the text of a balance the bank does not confirm.
inline const QString OnlineAccountSyncMessageKey = QStringLiteral("message");
// Data save failed: the store's reason, in words.
inline const QString DataSaveFailedReasonKey = QStringLiteral("Data save failed reason");
// OB account ballance missmatch after fetch: the reason text.
inline const QString OBAccountBallanceMissmatchReasonKey = QStringLiteral("OB account ballance missmatch after fetch error on user info");
} // namespace tallora_events

namespace tallora_events {
// The launcher badge changed ("DockTileBadgeNumber" in the standard defaults);
// sent on the session bus as a signal of interface "com.tallora.mac".
inline const QString DockTileValueChange = QStringLiteral("DockTileValueChange");
} // namespace tallora_events

namespace tallora_events {
// A picture attached to a transaction could not be written to its file; the
// transaction was kept without it. The object is the transaction.
inline const QString ReceiptImageNotSaved = QStringLiteral("Receipt image not saved");
} // namespace tallora_events
