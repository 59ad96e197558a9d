#include "app/transactions/forms/FormRecordSaves.h"

#include "core/manager/TalloraManager.h"
#include "core/model/TransactionKinds.h"

namespace FormRecordSaves {

std::vector<std::shared_ptr<Transaction>> saveSplitExpense(TalloraManager& facade, const std::shared_ptr<Transaction>& edited,
                                                           const TransactionFields& f, Error* error)
{
    if (edited)
        return facade.editSplitedWithdrawTransaction(edited, f.accounts, f.accountsMoney, f.description, f.payeeName, f.originalCurrency,
                                                     f.originalExchangeRate, f.originalAmount, f.amount, f.amountCurrency, f.fee, f.date,
                                                     f.categories, f.categoriesMoney, f.checkbookNumber, f.images, f.notes, f.tagsNames,
                                                     f.investmentSymbol, error);
    const auto made = facade.createSplitedWithdrawTransactionForAccounts(
        f.accounts, f.accountsMoney, f.scheduledTransactionHandler, f.description, f.payeeName, f.originalCurrency, f.originalExchangeRate,
        f.amount, f.amountCurrency, f.fee, f.date, f.categories, f.categoriesMoney, f.checkbookNumber, f.images, f.notes, f.tagsNames,
        f.investmentSymbol, error);
    return {made.begin(), made.end()};
}

std::vector<std::shared_ptr<Transaction>> saveSplitIncome(TalloraManager& facade, const std::shared_ptr<Transaction>& edited,
                                                          const TransactionFields& f, Error* error)
{
    if (edited)
        return facade.editSplitedDepositTransaction(edited, f.accounts, f.accountsMoney, f.description, f.payeeName, f.originalCurrency,
                                                    f.originalExchangeRate, f.originalAmount, f.amount, f.amountCurrency, f.fee, f.date,
                                                    f.categories, f.categoriesMoney, f.checkbookNumber, f.images, f.notes, f.tagsNames,
                                                    f.investmentSymbol, error);
    const auto made = facade.createSplitedDepositTransactionForAccounts(
        f.accounts, f.accountsMoney, f.scheduledTransactionHandler, f.description, f.payeeName, f.originalCurrency, f.originalExchangeRate,
        f.amount, f.amountCurrency, f.fee, f.date, f.categories, f.categoriesMoney, f.checkbookNumber, f.images, f.notes, f.tagsNames,
        f.investmentSymbol, error);
    return {made.begin(), made.end()};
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
