// Working on transactions as a group: moving them to another account, the
// bracket around a bulk change, and two finders.
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"

#include "core/foundation/Logging.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/TransactionShares.h"
#include "core/model/Account.h"
#include "core/model/FetchHelper.h"
#include "core/model/TransactionKinds.h"

#include <cmath>

using namespace tallora_events;
using transaction_shares::negated;

namespace {

// The edit calls below are handed a complete image list, so each image the transaction holds now
// is wrapped as a source and passed back in its sorted order.
std::vector<TalloraManager::TransactionImageSource> imagesOf(const std::shared_ptr<Transaction>& t)
{
    std::vector<TalloraManager::TransactionImageSource> images;
    for (const auto& image : t->sortedImagesArray())
        images.emplace_back(image);
    return images;
}

// The edit calls take a plain Date, so a transaction without one is edited with a
// default-constructed Date.
Date dateOf(const std::shared_ptr<Transaction>& t)
{
    return t->date().value_or(Date());
}

} // namespace

// Moves a transaction by calling the edit method of its kind with its present values and the new
// account. The casts are tried from top to bottom and the first that fits decides. Null and
// deleted entries are skipped. No bulk bracket is opened here and nothing is returned, so a caller
// cannot tell from the call which entries moved.
void TalloraManager::moveTransactions(const std::vector<std::shared_ptr<Transaction>>& transactions, const std::shared_ptr<TLAccount>& account)
{
    if (!account)
        return;
    // A transfer is always edited through its withdrawal leg, which keeps its
    // own values; only the named side of the transfer changes account.
    auto editTransfer = [this](const std::shared_ptr<TransferWithdrawTransaction>& w, const std::shared_ptr<TLAccount>& from,
                               const std::shared_ptr<TLAccount>& to) {
        // The receiving leg may carry a date of its own, which is kept; if there is no such leg,
        // the withdrawal's date serves for both sides.
        auto incoming = w->recipientTransaction();
        // The edit takes the size of the transfer, not its sign: a leg stored as -50 is passed as
        // 50, and its category lines are negated to match.
        editTransferWithdrawTransaction(w, from, to, w->desc(), w->notes(), std::fabs(w->amount()), w->currencyExchangeRate(), w->fee(),
                                        dateOf(w), incoming ? dateOf(incoming) : dateOf(w), w->categoriesArray(),
                                        negated(w->categoriesMoneyArray()), w->payeeNameValue(), imagesOf(w), w->checkbookNumber(),
                                        w->tagsNames());
    };
    for (const auto& x : transactions) {
        if (!x || x->isDeleted())
            continue;
        // A withdrawal's amount is passed with its sign turned, so a stored -20 goes in as 20. The
        // currency passed with it is that of the new account, not of the old one.
        if (auto w = std::dynamic_pointer_cast<WithdrawTransaction>(x)) {
            // Notes, tags and the original amount stay as they are.
            editWithdrawTransaction(w, account, w->desc(), w->payeeNameValue(), -w->amount(), account->currencyName(), w->fee(), dateOf(w),
                                    w->categoriesArray(), negated(w->categoriesMoneyArray()), w->checkbookNumber(), imagesOf(w),
                                    w->investmentSymbol());
        } else if (auto d = std::dynamic_pointer_cast<DepositTransaction>(x)) {
            // Unlike the withdrawal above, a deposit passes its amount and category lines without
            // a change of sign.
            editDepositTransaction(d, account, d->desc(), d->payeeNameValue(), d->originalCurrency(), d->originalExchangeRate(),
                                   d->originalAmount(), d->amount(), d->fee(), dateOf(d), d->categoriesArray(), d->categoriesMoneyArray(),
                                   d->checkbookNumber(), imagesOf(d), d->notes(), d->tagsNames(), d->investmentSymbol());
        } else if (auto incoming = std::dynamic_pointer_cast<TransferDepositTransaction>(x)) {
            // The leg being moved is the receiving one, but the edit needs the withdrawal, so the
            // sender is looked up first.
            auto sender = incoming->senderTransaction();
            if (!sender || sender->isDeleted()) {
                // Without its sending leg there is no transfer to edit.
                logMessage("General", LogLevel::Info, "Transfer leg %@ has no sending leg and stays where it is", incoming->GID());
                continue;
            }
            // For a transfer from A to B, moving the incoming leg to C gives A to C.
            editTransfer(sender, sender->account(), account);
        } else if (auto outgoing = std::dynamic_pointer_cast<TransferWithdrawTransaction>(x)) {
            // For the same transfer, moving the outgoing leg to C gives C to B.
            editTransfer(outgoing, account, outgoing->recipientAccount());
        } else if (auto r = std::dynamic_pointer_cast<RefundTransaction>(x)) {
            // Only the first link is looked at. With no link, or a null one, the refund is edited
            // with a null expense.
            std::shared_ptr<WithdrawTransaction> refunded;
            const auto links = r->withdrawTransactionsLinks();
            if (!links.empty() && links.front())
                refunded = links.front()->withdrawTransaction();
            editRefundTransaction(r, refunded, account, r->desc(), r->payeeNameValue(), r->originalCurrency(), r->originalExchangeRate(),
                                  r->originalAmount(), std::fabs(r->amount()), r->fee(), dateOf(r), r->categoriesArray(),
                                  r->categoriesMoneyArray(), r->checkbookNumber(), imagesOf(r), r->notes(), r->tagsNames(),
                                  r->investmentSymbol());
        } else if (auto investments = FacadeSubsystems::investments()) {
            // A trade moves only into an investment account.
            investments->moveInvestmentTrade(x, account);
        }
        // Reconcile transactions and budget transfers stay where they are.
    }
}

// Must be paired with endTransactionsMultiEdit, which switches saving and external notifications
// back on. The snapshot has to be taken before the first change, because the closing call uses it
// to find which accounts and budgets differ; the caller keeps it until then.
BalanceSnapshot TalloraManager::startTransactionsMultiEdit()
{
    disableDataSaving();
    disableExternalNotifications();
    return snapshotAllAccountsAndBudgets();
}

void TalloraManager::endTransactionsMultiEdit(const BalanceSnapshot& snapshot)
{
    // Both switches go back on before the save and the notices that follow, so that neither is
    // held back by the pause that is just ending.
    enableExternalNotifications();
    enableDataSaving();
    saveData();
    notifyChangedAccountsAndBudgetsFromSnapshot(snapshot);
    // The null object marks the event as being about the whole batch, not one transaction.
    postNotificationName(tallora_events::TransactionBulkEdited, nullptr);
}

// Answers only for two accounts in different currencies. Equal currencies, a missing account or a
// missing fetch helper give null before the store is asked.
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
