/*
 * Passes a form's fields record to the matching facade operation after clearing what that
 * operation must not receive. For split saves the presence of an edited row chooses between edit
 * and create, and for transfers a schedule in the record chooses the scheduled create. The helpers
 * work on copies, so the caller's record stays as it was sent.
 */
#include "app/transactions/forms/FormRecordSaves.h"

#include "core/manager/TalloraManager.h"
#include "core/model/TransactionKinds.h"

namespace FormRecordSaves {

namespace {

// The form's record carries every field the form knows; each operation is
// handed only the fields it takes, so that a field the form keeps for
// another road (the edited row's account, a refunded expense, the schedule
// that produced it) never reaches an operation that would read it.
TransactionFields splitCreate(TransactionFields f, bool refund)
{
    // Split saves spread over accounts and accountsMoney, so the single account is cleared.
    f.account = {};
    f.GID = {};
    f.originalAmount = 0;
    // A refund keeps the expense it refunds and loses the schedule; an expense or income does the
    // opposite.
    if (refund)
        f.scheduledTransactionHandler = {};
    else
        f.withdrawTransaction = {};
    return f;
}

TransactionFields splitEdit(TransactionFields f, bool refund)
{
    f.account = {};
    f.GID = {};
    // An edit never carries the schedule, whichever kind is saved. Unlike a create, it keeps
    // originalAmount.
    f.scheduledTransactionHandler = {};
    if (!refund)
        f.withdrawTransaction = {};
    return f;
}

TransactionFields inPlaceEdit(TransactionFields f, bool withAmountCurrency)
{
    f.GID = {};
    if (!withAmountCurrency)
        f.amountCurrency = {};
    // The reverse of the split case: the row is edited within the single account, so the
    // per-account lists go and account stays.
    f.accounts = {};
    f.accountsMoney = {};
    f.withdrawTransaction = {};
    f.scheduledTransactionHandler = {};
    return f;
}

template <class T>
std::vector<std::shared_ptr<Transaction>> rows(const std::vector<std::shared_ptr<T>>& made)
{
    // Converts to base pointers; the result shares ownership of the same transactions, and an
    // empty list stays empty.
    return {made.begin(), made.end()};
}

} // namespace

std::vector<std::shared_ptr<Transaction>> saveSplitExpense(TalloraManager& facade, const std::shared_ptr<Transaction>& edited,
                                                           const TransactionFields& f, Error* error)
{
    if (edited)
        return facade.editSplitedWithdrawTransaction(edited, splitEdit(f, false), error);
    return rows(facade.createSplitedWithdrawTransaction(splitCreate(f, false), error));
}

std::vector<std::shared_ptr<Transaction>> saveSplitIncome(TalloraManager& facade, const std::shared_ptr<Transaction>& edited,
                                                          const TransactionFields& f, Error* error)
{
    if (edited)
        return facade.editSplitedDepositTransaction(edited, splitEdit(f, false), error);
    return rows(facade.createSplitedDepositTransaction(splitCreate(f, false), error));
}

std::vector<std::shared_ptr<Transaction>> saveSplitRefund(TalloraManager& facade, const std::shared_ptr<Transaction>& edited,
                                                          const TransactionFields& f, Error* error)
{
    if (edited)
        return facade.editSplitedRefundTransaction(edited, splitEdit(f, true), error);
    return rows(facade.createSplitedRefundTransaction(splitCreate(f, true), error));
}

std::shared_ptr<Transaction> editExpense(TalloraManager& facade, const std::shared_ptr<Transaction>& edited, const TransactionFields& f)
{
    return facade.editWithdrawTransaction(edited, inPlaceEdit(f, true));
}

std::shared_ptr<Transaction> editIncome(TalloraManager& facade, const std::shared_ptr<Transaction>& edited, const TransactionFields& f)
{
    // Unlike an expense edit, an income edit goes out without amountCurrency.
    return facade.editDepositTransaction(edited, inPlaceEdit(f, false));
}

std::shared_ptr<TransferWithdrawTransaction> createTransfer(TalloraManager& facade, const TransferFields& f, Error* error)
{
    if (f.scheduledTransactionHandler)
        return facade.createScheduledTransferTransaction(f, error);
    return facade.createTransferTransaction(f, error);
}

std::shared_ptr<TransferWithdrawTransaction> editTransfer(TalloraManager& facade, const std::shared_ptr<TransferWithdrawTransaction>& sendingLeg,
                                                          const TransferFields& f)
{
    TransferFields edit = f;
    edit.scheduledTransactionHandler = {};
    // A rate left out of the record must not change the transfer, so the sending leg's own rate
    // fills in: no rate with a leg at 1.25 sends 1.25, while a given 1.3 wins. With no leg either
    // it is 1.0.
    edit.exchangeRate = f.exchangeRate.value_or(sendingLeg ? sendingLeg->currencyExchangeRate() : 1.0);
    return facade.editTransferWithdrawTransaction(sendingLeg, edit);
}

} // namespace FormRecordSaves
