// The three marks a user sets on a transaction after entering it: the
// clearing status (only cleared transactions count in the cached balance),
// the reconciled mark and the void-cheque mark; and the reconcile
// transactions that bring an account to a stated balance.
#include "core/manager/TalloraManager.h"

#include "core/foundation/CurrencyConverter.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TransactionEditingSupport.h"
#include "core/manager/TransactionShares.h"
#include "core/model/Account.h"
#include "core/model/TransactionCodes.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"

#include <cmath>

using namespace tallora_events;
using namespace transaction_editing;

namespace {

// Carries the status a transaction had before a change along with the TransactionChanged event.
// Callers read the old value before they call setStatus, since afterwards the transaction only
// knows the new one.
QVariantMap statusBefore(qint64 status)
{
    return {{StatusBeforeChangeKey, QVariant(qlonglong(status))}};
}

// Has to run before the first setter of an operation, because it records the object as it is at
// the moment of the call. Null is accepted, so callers can pass a missing account or transfer leg
// without checking first.
void snapshotForSync(const std::shared_ptr<SyncObject>& object)
{
    if (object)
        object->saveObjectDataXML();
}

// Whether a change is to keep the object as it was for the sync record of
// the change. An import for a user that does not sync takes none: nothing
// reads them (a later edit takes its own), and a long import would write
// out and read back a record of the row and its account for every row.
bool keepsSyncSnapshots(const TalloraManager& facade, const std::shared_ptr<User>& user)
{
    // Outside an import the answer is yes for everyone, even with no user. During an import it is
    // yes only for a user who syncs.
    return !facade.isImportingData() || (user && user->syncEnabled());
}

bool keepsSyncSnapshots(TalloraManager& facade)
{
    // The user is looked up only during an import; at other times the first condition already
    // settles the answer.
    return !facade.isImportingData() || keepsSyncSnapshots(facade, facade.getUser());
}

} // namespace

// ---------------------------------------------------------------------------
// Reconcile transactions

std::shared_ptr<ReconcileTransaction> TalloraManager::createReconcileTransactionForAccount(const std::shared_ptr<TLAccount>& account,
                                                                                           const QString& description, const QString& notes,
                                                                                           double reconcileAmount, double amount,
                                                                                           const Date& date)
{
    // Without an account nothing is created, announced or saved.
    if (!account)
        return nullptr;
    // Taken before the transaction exists, so that the comparison further down can tell which
    // accounts and budgets the new amount moved.
    const BalanceSnapshot snapshot = snapshotAllAccountsAndBudgets();
    auto transaction = m_dataAccessor->createReconcileTransactionForAccount(account, description.trimmed(), notes, reconcileAmount, amount, date);
    if (!transaction)
        return nullptr;
    // Stores what one unit of the account's currency is worth in USD. If no conversion can be had,
    // the transaction keeps the rate it was created with.
    if (auto toUSD = CurrencyConverter::convertCurrency(account->currencyName(), QStringLiteral("USD"), 1.0))
        transaction->setCurrencyExchangeRate(*toUSD);
    postNotificationName(TransactionCreated, transaction);
    // The cached balance has to be dropped before the snapshot is compared, or the account could
    // still answer with its balance from before this transaction.
    account->invalidateBalanceCache();
    notifyChangedAccountsAndBudgetsFromSnapshot(snapshot);
    addReconcileTransactionDescToHistory(description, account, date, {}, nullptr);
    // Null is also the answer when the save fails, although the transaction has been created and
    // announced by then. A caller can't read null as proof that nothing happened.
    return saveData() ? transaction : nullptr;
}

// Works out the amount to book from the balance the account should have, then hands over to the
// overload above. With a current balance of 120 and a stated balance of 100 it books 100 - 120 =
// -20.
std::shared_ptr<ReconcileTransaction> TalloraManager::createReconcileTransactionForAccount(const std::shared_ptr<TLAccount>& account,
                                                                                           const QString& description, const QString& notes,
                                                                                           double ballance, const Date& date)
{
    if (!account)
        return nullptr;
    // The difference has to start from the balance meant for this kind of account: investment
    // accounts answer through ballance(), the others through balanceDisplayNumber().
    const double current = std::dynamic_pointer_cast<InvestmentAccount>(account) ? account->ballance() : account->balanceDisplayNumber();
    return createReconcileTransactionForAccount(account, description, notes, ballance, ballance - current, date);
}

// ---------------------------------------------------------------------------
// Clearing

void TalloraManager::clearTransaction(const std::shared_ptr<Transaction>& transaction)
{
    if (!isLive(transaction))
        return;
    // Has to come before any status change, as the end of the method compares the balances against
    // it.
    const BalanceSnapshot snapshot = snapshotUnlessHeld();
    auto account = transaction->account();
    auto user = getUser();
    // The records are taken here, ahead of the branches, because each branch changes the
    // transaction. The two transfer methods also record the other leg and its account.
    if (keepsSyncSnapshots(*this, user)) {
        snapshotForSync(transaction);
        snapshotForSync(account);
    }

    // The test is for the exact kind. A transfer leg goes to a method that also looks after its
    // partner and both accounts; everything else only changes itself and its own account.
    if (isExactly<TransferWithdrawTransaction>(transaction)) {
        clearTransferTransaction(std::static_pointer_cast<TransferWithdrawTransaction>(transaction));
    } else if (isExactly<TransferDepositTransaction>(transaction)) {
        clearTransferDepositTransaction(std::static_pointer_cast<TransferDepositTransaction>(transaction));
    } else {
        const qint64 old = transaction->status();
        transaction->setStatus(TransactionStatus::Cleared);
        if (account)
            account->invalidateBalanceCache();
        // Budget warnings are held off while listeners handle the event. The two calls belong
        // together: an exit between them would leave the warnings switched off.
        disableBudgetWarningNotification();
        postNotificationName(TransactionChanged, transaction, statusBefore(old));
        enableBudgetWarningNotification();
    }

    // The list sort uses the creation date after the date: a local user's
    // transaction moves to the time it was cleared.
    if (!user || !user->syncEnabled())
        transaction->setObjectCreationDate(Date::now());
    saveData();
    // Runs after the branches have dropped the cached balances, so the comparison sees the cleared
    // amount.
    notifyChangedAccountsAndBudgetsFromSnapshot(snapshot);
}

// Clears the sending leg of a transfer and creates the receiving leg if there is none yet. Only
// the status of the leg passed in is set; the partner keeps its own. The method neither saves nor
// compares balances, which clearTransaction does after it returns, so any other caller has to take
// care of both.
void TalloraManager::clearTransferTransaction(const std::shared_ptr<TransferWithdrawTransaction>& withdrawLeg)
{
    if (!isLive(withdrawLeg))
        return;
    auto sending = withdrawLeg->account();
    auto receiving = withdrawLeg->recipientAccount();
    auto depositLeg = withdrawLeg->recipientTransaction();
    if (keepsSyncSnapshots(*this)) {
        snapshotForSync(receiving);
        snapshotForSync(sending);
        snapshotForSync(withdrawLeg);
        snapshotForSync(depositLeg);
    }

    bool created = false;
    // A partner can only be made when the receiving account is known. Without one the leg is still
    // cleared, just on its own.
    if (!depositLeg && receiving) {
        // The incoming amount in the receiving currency, rounded to its digits
        // as a transfer's creation books it. A leg without a rate is taken one
        // to one (as from the other side) rather than booking nothing.
        const double rate = withdrawLeg->currencyExchangeRate() != 0 ? withdrawLeg->currencyExchangeRate() : 1.0;
        // Withdrawals are negative, so the sign is turned for the other side: -100 at a rate of
        // 0.9 gives -(0.9 * -100) = 90 coming in.
        const double incoming = NumberFormatHelper::roundDouble(-(rate * withdrawLeg->amount()), receiving->currencyName());
        depositLeg = m_dataAccessor->createTransferDepositTransactionForAccount(receiving, sending, withdrawLeg->desc(), withdrawLeg->notes(),
                                                                                incoming, 0.0, withdrawLeg->date().value_or(Date::now()));
        if (depositLeg) {
            created = true;
            addImages({}, depositLeg);
            // The new leg gets the same categories with the signs of their shares turned, to match
            // its own sign: shares of -60 and -40 become 60 and 40.
            addCategories(withdrawLeg->categoriesArray(), transaction_shares::negated(withdrawLeg->categoriesMoneyArray()), depositLeg);
        }
    }
    // Only the lowest flag bit is passed on. A leg without it leaves the partner's flags alone.
    if (depositLeg && (withdrawLeg->flags() & 1))
        depositLeg->setFlags(1);
    // Only a description that still equals the generated text for both accounts is split into a
    // "to" text here and a "from" text on the partner. A description the user typed, or one
    // holding a former account name, doesn't match and stays.
    if (sending && receiving && withdrawLeg->desc() == transferBetweenText(sending->name(), receiving->name())) {
        if (depositLeg)
            depositLeg->setDesc(transferFromText(sending->name()));
        withdrawLeg->setDesc(transferToText(receiving->name()));
    }
    const qint64 old = withdrawLeg->status();
    withdrawLeg->setStatus(TransactionStatus::Cleared);
    // Both cached balances are dropped before the events go out, so a listener that asks for a
    // balance gets a fresh one.
    if (sending)
        sending->invalidateBalanceCache();
    if (receiving)
        receiving->invalidateBalanceCache();
    if (sending)
        sending->setLastUsedWithdrawFee(withdrawLeg->fee());
    // The legs are linked in both directions. A later clearing from either side then finds its
    // partner instead of creating a second one, and updateTransaction follows the same links.
    if (depositLeg) {
        depositLeg->setSenderTransaction(withdrawLeg);
        withdrawLeg->setRecipientTransaction(depositLeg);
    }
    // Events come last, once links, descriptions and statuses are in place. Only the cleared leg's
    // event carries an old status, and a partner made above is announced as created, not as
    // changed.
    postNotificationName(TransactionChanged, withdrawLeg, statusBefore(old));
    if (depositLeg)
        postNotificationName(created ? TransactionCreated : TransactionChanged, depositLeg);
}

// The mirror image of clearTransferTransaction, starting from the receiving leg: a missing sending
// leg is created, and only the deposit's status is set. Saving and comparing balances are again
// left to clearTransaction. Changes to the order of steps in one of the two methods usually belong
// in the other as well.
void TalloraManager::clearTransferDepositTransaction(const std::shared_ptr<TransferDepositTransaction>& depositLeg)
{
    if (!isLive(depositLeg))
        return;
    auto receiving = depositLeg->account();
    auto sending = depositLeg->senderAccount();
    auto withdrawLeg = depositLeg->senderTransaction();
    if (keepsSyncSnapshots(*this)) {
        snapshotForSync(receiving);
        snapshotForSync(sending);
        snapshotForSync(depositLeg);
        snapshotForSync(withdrawLeg);
    }

    bool created = false;
    if (!withdrawLeg && sending) {
        // The rate leads from the sending to the receiving currency, so going back divides by it:
        // a deposit of 90 at 0.9 gives -(90 / 0.9) = -100. The result is rounded to the digits of
        // the sending currency when the leg is created.
        const double rate = depositLeg->currencyExchangeRate();
        // A leg without a rate is taken one to one rather than divided by zero.
        const double outgoing = -(rate != 0 ? depositLeg->amount() / rate : depositLeg->amount());
        withdrawLeg = m_dataAccessor->createTransferWithdrawTransactionForAccount(
            sending, receiving, depositLeg->desc(), depositLeg->notes(), NumberFormatHelper::roundDouble(outgoing, sending->currencyName()), rate,
            0.0, depositLeg->date().value_or(Date::now()));
        if (withdrawLeg) {
            created = true;
            addImages({}, withdrawLeg);
            // Signs are turned as in the other direction, here from positive deposit shares to
            // negative withdrawal shares.
            addCategories(depositLeg->categoriesArray(), transaction_shares::negated(depositLeg->categoriesMoneyArray()), withdrawLeg);
        }
    }
    if (withdrawLeg && (depositLeg->flags() & 1))
        withdrawLeg->setFlags(1);
    if (sending && receiving && depositLeg->desc() == transferBetweenText(sending->name(), receiving->name())) {
        if (withdrawLeg)
            withdrawLeg->setDesc(transferToText(receiving->name()));
        depositLeg->setDesc(transferFromText(sending->name()));
    }
    const qint64 old = depositLeg->status();
    depositLeg->setStatus(TransactionStatus::Cleared);
    if (sending)
        sending->invalidateBalanceCache();
    if (receiving)
        receiving->invalidateBalanceCache();
    if (sending)
        sending->setLastUsedWithdrawFee(depositLeg->fee());
    // Linked before the events below, so that a listener can get from either leg to the other.
    if (withdrawLeg) {
        withdrawLeg->setRecipientTransaction(depositLeg);
        depositLeg->setSenderTransaction(withdrawLeg);
    }
    postNotificationName(TransactionChanged, depositLeg, statusBefore(old));
    if (withdrawLeg)
        postNotificationName(created ? TransactionCreated : TransactionChanged, withdrawLeg);
}

// Takes back the cleared status of this one transaction. A transfer leg gets no special treatment
// here: its partner keeps its status, and no leg is created.
void TalloraManager::unclearTransaction(const std::shared_ptr<Transaction>& transaction)
{
    if (!isLive(transaction))
        return;
    snapshotForSync(transaction);
    // A transfer between budgets changes its status without touching an account, so this branch
    // needs no balance snapshot and drops no cached balance. It saves for itself before leaving.
    if (std::dynamic_pointer_cast<TransferBudgetTransaction>(transaction)) {
        const qint64 old = transaction->status();
        transaction->setStatus(TransactionStatus::Uncleared);
        postNotificationName(TransactionChanged, transaction, statusBefore(old));
        saveData();
        return;
    }
    const BalanceSnapshot snapshot = snapshotUnlessHeld();
    auto account = transaction->account();
    snapshotForSync(account);
    const qint64 old = transaction->status();
    transaction->setStatus(TransactionStatus::Uncleared);
    // Dropped before the comparison below, which would otherwise work with a balance that still
    // counts this transaction.
    if (account)
        account->invalidateBalanceCache();
    disableBudgetWarningNotification();
    postNotificationName(TransactionChanged, transaction, statusBefore(old));
    enableBudgetWarningNotification();
    notifyChangedAccountsAndBudgetsFromSnapshot(snapshot);
    saveData();
}

// ---------------------------------------------------------------------------
// Reconciled mark

void TalloraManager::setTransactionReconciled(const std::shared_ptr<Transaction>& transaction)
{
    if (!isLive(transaction))
        return;
    // Flips the present mark; the overload below sets a given value and does the saving.
    setTransactionReconciled(transaction, !transaction->reconciled());
}

// No cached balance is dropped and no snapshot compared, since this mark doesn't decide whether a
// transaction counts in the balance.
void TalloraManager::setTransactionReconciled(const std::shared_ptr<Transaction>& transaction, bool reconciled)
{
    if (!isLive(transaction))
        return;
    if (keepsSyncSnapshots(*this))
        transaction->saveObjectDataXML();
    transaction->setReconciled(reconciled);
    postNotificationName(TransactionReconcileChanged, transaction);
    saveData();
}

// Marks a whole list with one save at the end instead of one per transaction. Entries that are no
// longer live are passed over, and the rest are still marked.
void TalloraManager::setAllTransactionsReconciled(const std::vector<std::shared_ptr<Transaction>>& transactions, bool reconciled)
{
    // A listener may change the list's owner; the count is read every round.
    for (size_t i = 0; i < transactions.size(); ++i) {
        const auto& transaction = transactions[i];
        if (!isLive(transaction))
            continue;
        transaction->saveObjectDataXML();
        transaction->setReconciled(reconciled);
        postNotificationName(TransactionReconcileChanged, transaction);
    }
    saveData();
}

// ---------------------------------------------------------------------------
// Void cheque

void TalloraManager::updateTransaction(const std::shared_ptr<Transaction>& transaction, bool setVoidCheque)
{
    if (!isLive(transaction))
        return;
    // Both legs of a transfer carry the same void mark. The partner is found through the links
    // between the legs; a leg without a partner is marked alone.
    transaction->setVoidCheque(setVoidCheque);
    std::shared_ptr<Transaction> partner;
    if (auto withdrawLeg = std::dynamic_pointer_cast<TransferWithdrawTransaction>(transaction))
        partner = withdrawLeg->recipientTransaction();
    else if (auto depositLeg = std::dynamic_pointer_cast<TransferDepositTransaction>(transaction))
        partner = depositLeg->senderTransaction();
    // The partner and its account are updated and announced first, then the transaction itself.
    // For both, the cached balance goes before the events, and a single save at the end stores the
    // two marks together.
    if (partner) {
        partner->setVoidCheque(setVoidCheque);
        auto partnerAccount = partner->account();
        if (partnerAccount) {
            partnerAccount->invalidateBalanceCache();
            postNotificationName(AccountBallanceChanged, partnerAccount);
        }
        postNotificationName(TransactionChanged, partner);
    }
    auto account = transaction->account();
    if (account) {
        account->invalidateBalanceCache();
        postNotificationName(AccountBallanceChanged, account);
    }
    postNotificationName(TransactionChanged, transaction);
    saveData();
}
