// Deleting transactions with what hangs on them: the other leg of a
// transfer, refunds that refund only the deleted expense, the record of
// deleted downloaded transactions and the account balances.
//
// Every form posts "Transaction deleted" while the transaction still exists
// (the budget upkeep and the receipts clean-up listen to it) and each
// top-level call writes the store once: inner deletions run with saving held.
#include "core/manager/TalloraManager.h"

#include "core/foundation/NumberFormatHelper.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TransactionEditingSupport.h"
#include "core/model/Account.h"
#include "core/model/LinkedEntities.h"
#include "core/model/TransactionCodes.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"

using namespace tallora_events;
using namespace transaction_editing;

namespace {

// The refunds that refund only this expense (a refund of several expenses
// stays and only loses its link to this one).
std::vector<std::shared_ptr<RefundTransaction>> refundsOfOnly(const std::shared_ptr<WithdrawTransaction>& withdraw)
{
    std::vector<std::shared_ptr<RefundTransaction>> out;
    for (const auto& link : withdraw->refundTransactionsLinks()) {
        auto refund = link->refundTransaction();
        if (refund && !refund->isDeleted() && refund->withdrawTransactionsLinksCount() == 1)
            out.push_back(refund);
    }
    return out;
}

std::shared_ptr<Transaction> transferPartner(const std::shared_ptr<Transaction>& transaction)
{
    if (auto withdrawLeg = std::dynamic_pointer_cast<TransferWithdrawTransaction>(transaction))
        return withdrawLeg->recipientTransaction();
    if (auto depositLeg = std::dynamic_pointer_cast<TransferDepositTransaction>(transaction))
        return depositLeg->senderTransaction();
    return nullptr;
}

// The account at the other end of a transfer leg.
std::shared_ptr<TLAccount> transferOtherAccount(const std::shared_ptr<Transaction>& transaction)
{
    if (auto withdrawLeg = std::dynamic_pointer_cast<TransferWithdrawTransaction>(transaction))
        return withdrawLeg->recipientAccount();
    if (auto depositLeg = std::dynamic_pointer_cast<TransferDepositTransaction>(transaction))
        return depositLeg->senderAccount();
    return nullptr;
}

// Asks online banking to remember a downloaded transaction as deleted, so
// that the next download does not bring it back.
void recordDeletedOnlineTransaction(TalloraManager& facade, const std::shared_ptr<Transaction>& transaction,
                                    const std::shared_ptr<TLAccount>& account)
{
    if (!transaction || !account)
        return;
    auto onlineAccount = account->onlineBankAccount();
    if (!onlineAccount)
        return;
    auto banking = FacadeSubsystems::onlineBanking();
    if (banking && banking->addDeletedOBTransactionID(onlineAccount, transaction))
        facade.postNotificationName(OnlineBankAccountChanged, onlineAccount);
}

} // namespace

void TalloraManager::deleteTransaction(const std::shared_ptr<Transaction>& transaction)
{
    if (!isLive(transaction))
        return;
    // An uncleared transaction leaves no stored balance changed, but the
    // balance shown with uncleared ones moves: the screens hear of it as they
    // do when one is created. Inside bulk work nothing is announced.
    const bool announced = !areBalanceEventsHeld();
    SavingHold hold(*this);
    auto account = transaction->account();
    const double shownBefore = account && announced ? account->balanceDisplayNumber() : 0.0;
    recordDeletedOnlineTransaction(*this, transaction, account);
    if (account)
        account->removeTransactionsHistoryObject(transaction);

    if (std::dynamic_pointer_cast<TransferBudgetTransaction>(transaction)) {
        deleteTransactionWithBalanceRecalculation(transaction);
        hold.release();
        saveData();
        return;
    }
    if (auto partner = transferPartner(transaction)) {
        auto partnerAccount = partner->account();
        // Leaving through the account's own remove operation keeps that
        // account's cached balance right when the partner leg was cleared;
        // that balance then moved, so the screens hear of it first.
        if (partnerAccount) {
            const bool moved = partner->status() == TransactionStatus::Cleared;
            if (moved)
                partnerAccount->saveObjectDataXML();
            partnerAccount->removeTransactionsHistoryObject(partner);
            if (moved)
                postNotificationName(AccountBallanceChanged, partnerAccount);
        }
        recordDeletedOnlineTransaction(*this, partner, partnerAccount);
        partner->setAccount(nullptr);
        postNotificationName(TransactionDeleted, partner);
        m_dataAccessor->deleteTransaction(partner);
    } else if (auto withdraw = std::dynamic_pointer_cast<WithdrawTransaction>(transaction)) {
        for (const auto& refund : refundsOfOnly(withdraw)) {
            recordDeletedOnlineTransaction(*this, refund, refund->account());
            if (refund->status() == TransactionStatus::Uncleared) {
                postNotificationName(TransactionDeleted, refund);
                m_dataAccessor->deleteTransaction(refund);
            } else {
                deleteTransactionWithBalanceRecalculation(refund);
            }
        }
    }
    postNotificationName(TransactionDeleted, transaction);
    m_dataAccessor->deleteTransaction(transaction);
    hold.release();
    saveData();
    if (announced && account && !account->isDeleted()
        && !NumberFormatHelper::isCurrencyNumberZero(account->balanceDisplayNumber() - shownBefore, account->currencyName()))
        postNotificationName(AccountBallanceChanged, account);
}

void TalloraManager::deleteTransactionWithBalanceRecalculation(const std::shared_ptr<Transaction>& transaction)
{
    if (!isLive(transaction))
        return;
    SavingHold hold(*this);
    // Inside bulk work the comparison is held back and would post nothing:
    // the snapshot (which recounts every changed balance) is not taken then.
    const BalanceSnapshot snapshot = snapshotUnlessHeld();
    auto account = transaction->account();

    if (isExactly<WithdrawTransaction>(transaction)) {
        for (const auto& refund : refundsOfOnly(std::static_pointer_cast<WithdrawTransaction>(transaction))) {
            recordDeletedOnlineTransaction(*this, refund, refund->account());
            if (refund->status() == TransactionStatus::Cleared)
                deleteTransactionWithBalanceRecalculation(refund);
            else
                deleteTransaction(refund);
        }
    } else if (isExactly<TransferWithdrawTransaction>(transaction) || isExactly<TransferDepositTransaction>(transaction)) {
        auto partner = transferPartner(transaction);
        auto partnerAccount = partner ? partner->account() : transferOtherAccount(transaction);
        if (partnerAccount) {
            partnerAccount->saveObjectDataXML();
            partnerAccount->invalidateBalanceCache();
            postNotificationName(AccountBallanceChanged, partnerAccount);
        }
        if (partner) {
            recordDeletedOnlineTransaction(*this, partner, partner->account());
            postNotificationName(TransactionDeleted, partner);
            // Leaves the partner account through its remove operation, so the
            // cached balance no longer counts it.
            m_dataAccessor->deleteTransaction(partner);
        }
        saveData();
    }
    // A trade takes its shares back out of its holding (a sale puts them back).
    std::shared_ptr<InvestmentHolding> tradeHolding;
    if (auto trade = std::dynamic_pointer_cast<InvestmentTransaction>(transaction); trade && (tradeHolding = trade->investmentHolding())) {
        tradeHolding->saveObjectDataXML();
        const double shares = trade->numberOfShares();
        tradeHolding->setNumberOfShares(tradeHolding->numberOfShares() + (trade->type() == TransactionKind::InvestmentBuy ? -shares : shares));
    }

    if (account)
        account->removeTransactionsHistoryObject(transaction);
    postNotificationName(TransactionDeleted, transaction);
    if (tradeHolding)
        postNotificationName(tallora_events::InvestmentHoldingChanged, tradeHolding);
    if (account) {
        account->saveObjectDataXML();
        account->invalidateBalanceCache();
    }
    notifyChangedAccountsAndBudgetsFromSnapshot(snapshot);
    recordDeletedOnlineTransaction(*this, transaction, account);
    m_dataAccessor->deleteTransaction(transaction);
    hold.release();
    saveData();
}

void TalloraManager::deleteTransactionWithBalanceReconcile(const std::shared_ptr<Transaction>& transaction)
{
    if (!isLive(transaction))
        return;
    SavingHold hold(*this);
    auto account = transaction->account();
    auto otherAccount = transaction->isTransfer() ? transferOtherAccount(transaction) : nullptr;
    if (otherAccount == account)
        otherAccount = nullptr;
    const double before = account ? account->ballance() : 0.0;
    if (account)
        account->saveObjectDataXML();
    const double otherBefore = otherAccount ? otherAccount->ballance() : 0.0;

    deleteTransactionWithBalanceRecalculation(transaction);

    // The adjustment is measured on the stored balance, the same measure that
    // was read before the deletion, so the balance ends where it was (the
    // displayed balance may also count uncleared amounts).
    const Date now = Date::now();
    if (account)
        createReconcileTransactionForAccount(account, DeleteReconcileDescription, QStringLiteral(""), before, before - account->ballance(), now);
    if (otherAccount)
        createReconcileTransactionForAccount(otherAccount, DeleteReconcileDescription, QStringLiteral(""), otherBefore,
                                             otherBefore - otherAccount->ballance(), now);
    hold.release();
    saveData();
}

void TalloraManager::deleteTransactions(const std::vector<std::shared_ptr<Transaction>>& transactions)
{
    disableDataSaving();
    const bool switchedOff = disableExternalNotifications();
    const BalanceSnapshot snapshot = snapshotAllAccountsAndBudgets();
    // The cached balances follow each removal; they are counted again once,
    // at the end, instead of after every deletion.
    std::vector<std::shared_ptr<TLAccount>> frozen;
    if (auto user = getUser()) {
        for (const auto& account : user->accounts()) {
            if (account->isBalanceRecalculationDisabled())
                continue;
            account->ballance();
            account->disableBalanceRecalculate();
            frozen.push_back(account);
        }
    }
    for (const auto& transaction : transactions) {
        // A transfer's second leg or a refund may have gone with an earlier one.
        if (!isLive(transaction))
            continue;
        if (transaction->status() == TransactionStatus::Uncleared)
            deleteTransaction(transaction);
        else
            deleteTransactionWithBalanceRecalculation(transaction);
    }
    for (const auto& account : frozen) {
        account->enableBalanceRecalculate();
        account->invalidateBalanceCache();
    }
    if (switchedOff)
        enableExternalNotifications();
    enableDataSaving();
    saveData();
    postNotificationName(TransactionBulkDelete, nullptr);
    notifyChangedAccountsAndBudgetsFromSnapshot(snapshot);
}
