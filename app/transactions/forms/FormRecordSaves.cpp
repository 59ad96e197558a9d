#include "app/transactions/forms/FormRecordSaves.h"

#include "core/manager/TalloraManager.h"
#include "core/model/TransactionKinds.h"

namespace FormRecordSaves {

namespace {

// Expenses and incomes take the same record through operations of one shape.
template <class Edit, class Create>
std::vector<std::shared_ptr<Transaction>> saveSplit(TalloraManager& facade, const std::shared_ptr<Transaction>& edited,
                                                    const TransactionFields& f, Error* error, Edit edit, Create create)
{
    if (edited) {
        const auto made = edit(facade, edited, f.accounts, f.accountsMoney, f.description, f.payeeName, f.originalCurrency,
                                         f.originalExchangeRate, f.originalAmount, f.amount, f.amountCurrency, f.fee, f.date, f.categories,
                                         f.categoriesMoney, f.checkbookNumber, f.images, f.notes, f.tagsNames, f.investmentSymbol, error);
        return {made.begin(), made.end()};
    }
    const auto made = create(facade, f.accounts, f.accountsMoney, f.scheduledTransactionHandler, f.description, f.payeeName,
                                       f.originalCurrency, f.originalExchangeRate, f.amount, f.amountCurrency, f.fee, f.date, f.categories,
                                       f.categoriesMoney, f.checkbookNumber, f.images, f.notes, f.tagsNames, f.investmentSymbol, error);
    return {made.begin(), made.end()};
}

} // namespace

std::vector<std::shared_ptr<Transaction>> saveSplitExpense(TalloraManager& facade, const std::shared_ptr<Transaction>& edited,
                                                           const TransactionFields& f, Error* error)
{
    return saveSplit(
        facade, edited, f, error, [](TalloraManager& m, auto&&... a) { return m.editSplitedWithdrawTransaction(a...); },
        [](TalloraManager& m, auto&&... a) { return m.createSplitedWithdrawTransactionForAccounts(a...); });
}

std::vector<std::shared_ptr<Transaction>> saveSplitIncome(TalloraManager& facade, const std::shared_ptr<Transaction>& edited,
                                                          const TransactionFields& f, Error* error)
{
    return saveSplit(
        facade, edited, f, error, [](TalloraManager& m, auto&&... a) { return m.editSplitedDepositTransaction(a...); },
        [](TalloraManager& m, auto&&... a) { return m.createSplitedDepositTransactionForAccounts(a...); });
}

std::vector<std::shared_ptr<Transaction>> saveSplitRefund(TalloraManager& facade, const std::shared_ptr<Transaction>& edited,
                                                          const TransactionFields& f, Error* error)
{
    if (edited)
        return facade.editSplitedRefundTransaction(edited, f.withdrawTransaction, f.accounts, f.accountsMoney, f.description, f.payeeName,
                                                   f.originalCurrency, f.originalExchangeRate, f.originalAmount, f.amount, f.amountCurrency,
                                                   f.fee, f.date, f.categories, f.categoriesMoney, f.checkbookNumber, f.images, f.notes,
                                                   f.tagsNames, f.investmentSymbol, error);
    const auto made = facade.createSplitedRefundTransactionForAccounts(
        f.accounts, f.accountsMoney, f.withdrawTransaction, f.description, f.payeeName, f.originalCurrency, f.originalExchangeRate,
        f.amount, f.amountCurrency, f.fee, f.date, f.categories, f.categoriesMoney, f.checkbookNumber, f.images, f.notes, f.tagsNames,
        f.investmentSymbol, error);
    return {made.begin(), made.end()};
}

std::shared_ptr<Transaction> editExpense(TalloraManager& facade, const std::shared_ptr<Transaction>& edited, const TransactionFields& f)
{
    return facade.editWithdrawTransaction(edited, f.account, f.description, f.payeeName, f.originalCurrency, f.originalExchangeRate,
                                          f.originalAmount, f.amount, f.amountCurrency, f.fee, f.date, f.categories, f.categoriesMoney,
                                          f.checkbookNumber, f.images, f.notes, f.tagsNames, f.investmentSymbol);
}

std::shared_ptr<Transaction> editIncome(TalloraManager& facade, const std::shared_ptr<Transaction>& edited, const TransactionFields& f)
{
    return facade.editDepositTransaction(edited, f.account, f.description, f.payeeName, f.originalCurrency, f.originalExchangeRate,
                                         f.originalAmount, f.amount, f.fee, f.date, f.categories, f.categoriesMoney, f.checkbookNumber,
                                         f.images, f.notes, f.tagsNames, f.investmentSymbol);
}

std::shared_ptr<TransferWithdrawTransaction> createTransfer(TalloraManager& facade, const TransferFields& f, Error* error)
{
    if (f.scheduledTransactionHandler)
        return facade.createTransferTransactionFromAccount(f.fromAccount, f.toAccount, f.scheduledTransactionHandler, f.description, f.notes,
                                                           f.amount, f.exchangeRate, f.fee, f.date, f.receiveDate, f.categories,
                                                           f.categoriesMoney, f.payeeName, f.images, f.checkbookNumber, f.tagsNames, error);
    return facade.createTransferTransactionFromAccount(f.fromAccount, f.toAccount, f.description, f.notes, f.amount, f.exchangeRate, f.fee,
                                                       f.date, f.receiveDate, f.categories, f.categoriesMoney, f.payeeName, f.images,
                                                       f.checkbookNumber, f.tagsNames, error);
}

std::shared_ptr<TransferWithdrawTransaction> editTransfer(TalloraManager& facade, const std::shared_ptr<TransferWithdrawTransaction>& sendingLeg,
                                                          const TransferFields& f)
{
    return facade.editTransferWithdrawTransaction(sendingLeg, f.fromAccount, f.toAccount, f.description, f.notes, f.amount,
                                                  f.exchangeRate.value_or(sendingLeg ? sendingLeg->currencyExchangeRate() : 1.0), f.fee,
                                                  f.date, f.receiveDate, f.categories, f.categoriesMoney, f.payeeName, f.images,
                                                  f.checkbookNumber, f.tagsNames);
}

} // namespace FormRecordSaves
