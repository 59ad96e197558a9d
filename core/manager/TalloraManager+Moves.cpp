// Working on transactions as a group: moving them to another account, the
// bracket around a bulk change, and two finders.
#include "core/manager/TalloraManager.h"

#include "core/manager/TransactionEvents.h"
#include "core/model/Account.h"
#include "core/model/FetchHelper.h"
#include "core/model/TransactionKinds.h"

using namespace tallora_events;

namespace {

const QString kTransactionBulkEdited = QStringLiteral("Transaction bulk edited");

} // namespace

BalanceSnapshot TalloraManager::startTransactionsMultiEdit()
{
    disableDataSaving();
    disableExternalNotifications();
    return snapshotAllAccountsAndBudgets();
}

void TalloraManager::endTransactionsMultiEdit(const BalanceSnapshot& snapshot)
{
    enableExternalNotifications();
    enableDataSaving();
    saveData();
    notifyChangedAccountsAndBudgetsFromSnapshot(snapshot);
    postNotificationName(kTransactionBulkEdited, nullptr);
}

std::shared_ptr<Transaction> TalloraManager::getTransferTransactionFromAccount(const std::shared_ptr<TLAccount>& a,
                                                                               const std::shared_ptr<TLAccount>& b, const Date& date,
                                                                               bool getWithdrawTransaction)
{
    if (!m_fetchHelper || !a || !b || a->currencyName() == b->currencyName())
        return nullptr;
    return m_fetchHelper->fetchTransferTransactionFromAccount(a, b, date, getWithdrawTransaction);
}

std::shared_ptr<Transaction> TalloraManager::getTransactionWithGID(const QString& gid)
{
    return m_fetchHelper ? m_fetchHelper->fetchSyncTransactionWithGID(gid) : nullptr;
}
