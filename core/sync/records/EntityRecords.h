#pragma once
// The appliers of the entity records, one family per file of this folder;
// each is a row of SyncApplierTable (registerBuiltInAppliers).
#include "core/sync/apply/SyncApplierTable.h"

#include <memory>

class TLAccount;

namespace sync_records {

// AccountRecords.cpp
bool processUpdateCommandAccount(SyncApplyContext& context, SyncCommandDTO& command);
bool processUpdateCommandAccountGroup(SyncApplyContext& context, SyncCommandDTO& command);
// None when the record's kind is not one of the six.
std::shared_ptr<TLAccount> createSyncAccountWithSyncCommand(SyncApplyContext& context, SyncCommandDTO& command);
bool editSyncAccountWithSyncCommand(SyncApplyContext& context, SyncCommandDTO& command, const std::shared_ptr<SyncObject>& account);

// CategoryRecords.cpp
bool processUpdateCommandCategory(SyncApplyContext& context, SyncCommandDTO& command);

// TransactionRecords.cpp
bool processUpdateCommandTransaction(SyncApplyContext& context, SyncCommandDTO& command);
// Any thread: what a transaction record carries that reads without the store.
std::shared_ptr<const SyncPreparedRecord> prepareTransactionRecord(const SyncCommandDTO& command);
bool createSyncTransactionWithSyncCommand(SyncApplyContext& context, SyncCommandDTO& command);
bool editSyncTransactionWithSyncCommand(SyncApplyContext& context, SyncCommandDTO& command, const std::shared_ptr<SyncObject>& transaction);

// PlanningRecords.cpp
bool processUpdateCommandBudget(SyncApplyContext& context, SyncCommandDTO& command);
bool processUpdateCommandCreditCard(SyncApplyContext& context, SyncCommandDTO& command);
bool processUpdateCommandScheduledTransaction(SyncApplyContext& context, SyncCommandDTO& command);

// SettingsRecords.cpp: the app settings (6) and the app-lock settings (9).
bool processUpdateCommandAppSettings(SyncApplyContext& context, SyncCommandDTO& command);
bool processUpdateSettings(SyncApplyContext& context, SyncCommandDTO& command);

// CustomReportRecords.cpp
bool processUpdateCommandCustomReport(SyncApplyContext& context, SyncCommandDTO& command);

// OnlineBankingRecords.cpp
bool processUpdateCommandOnlineBank(SyncApplyContext& context, SyncCommandDTO& command);
bool processUpdateCommandOnlineBankUser(SyncApplyContext& context, SyncCommandDTO& command);
bool processUpdateCommandOnlineBankAccount(SyncApplyContext& context, SyncCommandDTO& command);

// PlanDashboardHoldingRecords.cpp
bool processUpdateCommandPaymentPlan(SyncApplyContext& context, SyncCommandDTO& command);
bool processUpdateCommandDashboard(SyncApplyContext& context, SyncCommandDTO& command);
bool processUpdateCommandInvestmentHolding(SyncApplyContext& context, SyncCommandDTO& command);

} // namespace sync_records
