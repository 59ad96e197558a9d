#pragma once
// Named-field builders for the facade's long create and edit operations, so
// that a test says what it passes: TransactionEntry().account(a).amount(20)
// .originalAmount(25).rate(1.25).createWithdraw(*facade). Each call site
// below writes the operation's positional order once. TransactionEntry
// covers expenses, income and refunds (single, split and scheduled),
// TransferEntry transfers between accounts, AccountEntry money accounts.
#include "core/manager/OperationFields.h"
#include "core/manager/TalloraManager.h"
#include "core/model/TransactionKinds.h"

namespace testsupport {

class TransactionEntry {
public:
    TransactionEntry& account(std::shared_ptr<TLAccount> v) { f.account = std::move(v); return *this; }
    TransactionEntry& gid(const QString& v) { f.GID = v; return *this; }
    TransactionEntry& description(const QString& v) { f.description = v; return *this; }
    TransactionEntry& payee(const QString& v) { f.payeeName = v; return *this; }
    TransactionEntry& originalCurrency(const QString& v) { f.originalCurrency = v; return *this; }
    TransactionEntry& rate(std::optional<double> v) { f.originalExchangeRate = v; return *this; }
    TransactionEntry& originalAmount(double v) { f.originalAmount = v; return *this; }
    TransactionEntry& amount(double v) { f.amount = v; return *this; }
    TransactionEntry& amountCurrency(const QString& v) { f.amountCurrency = v; return *this; }
    TransactionEntry& fee(double v) { f.fee = v; return *this; }
    TransactionEntry& date(const Date& v) { f.date = v; return *this; }
    TransactionEntry& split(std::vector<std::shared_ptr<TLCategory>> categories, std::vector<double> money)
    {
        f.categories = std::move(categories);
        f.categoriesMoney = std::move(money);
        return *this;
    }
    TransactionEntry& checkNumber(const QString& v) { f.checkbookNumber = v; return *this; }
    TransactionEntry& images(std::vector<TransactionImageSource> v) { f.images = std::move(v); return *this; }
    TransactionEntry& notes(const QString& v) { f.notes = v; return *this; }
    TransactionEntry& tags(const QStringList& v) { f.tagsNames = v; return *this; }
    TransactionEntry& symbol(const QString& v) { f.investmentSymbol = v; return *this; }
    TransactionEntry& shares(std::vector<std::shared_ptr<TLAccount>> accounts, std::vector<double> money)
    {
        f.accounts = std::move(accounts);
        f.accountsMoney = std::move(money);
        return *this;
    }
    TransactionEntry& refunding(std::shared_ptr<WithdrawTransaction> v) { f.withdrawTransaction = std::move(v); return *this; }
    TransactionEntry& scheduled(std::shared_ptr<ScheduledTransactionHandler> v) { f.scheduledTransactionHandler = std::move(v); return *this; }

    const TransactionFields& fields() const { return f; }

    std::shared_ptr<WithdrawTransaction> createWithdraw(TalloraManager& facade) const
    {
        return facade.createWithdrawTransactionForAccount(f.account, f.GID, f.description, f.payeeName, f.originalCurrency,
                                                          f.originalAmount, f.originalExchangeRate, f.amount, f.fee, f.date,
                                                          f.categories, f.categoriesMoney, f.checkbookNumber, f.images, f.notes,
                                                          f.tagsNames, f.investmentSymbol);
    }
    std::shared_ptr<DepositTransaction> createDeposit(TalloraManager& facade) const
    {
        return facade.createDepositTransactionForAccount(f.account, f.GID, f.description, f.payeeName, f.originalCurrency,
                                                         f.originalExchangeRate, f.originalAmount, f.amount, f.fee, f.date,
                                                         f.categories, f.categoriesMoney, f.checkbookNumber, f.images, f.notes,
                                                         f.tagsNames, f.investmentSymbol);
    }
    std::shared_ptr<Transaction> editWithdraw(TalloraManager& facade, const std::shared_ptr<Transaction>& transaction) const
    {
        return facade.editWithdrawTransaction(transaction, f.account, f.description, f.payeeName, f.originalCurrency,
                                              f.originalExchangeRate, f.originalAmount, f.amount, f.amountCurrency, f.fee, f.date,
                                              f.categories, f.categoriesMoney, f.checkbookNumber, f.images, f.notes, f.tagsNames,
                                              f.investmentSymbol);
    }
    std::shared_ptr<Transaction> editDeposit(TalloraManager& facade, const std::shared_ptr<Transaction>& transaction) const
    {
        return facade.editDepositTransaction(transaction, f.account, f.description, f.payeeName, f.originalCurrency,
                                             f.originalExchangeRate, f.originalAmount, f.amount, f.fee, f.date, f.categories,
                                             f.categoriesMoney, f.checkbookNumber, f.images, f.notes, f.tagsNames,
                                             f.investmentSymbol);
    }

    std::shared_ptr<RefundTransaction> createRefund(TalloraManager& facade) const
    {
        return facade.createRefundTransactionForAccount(f.account, f.withdrawTransaction, f.description, f.payeeName, f.originalCurrency,
                                                        f.originalExchangeRate, f.originalAmount, f.amount, f.fee, f.date, f.categories,
                                                        f.categoriesMoney, f.checkbookNumber, f.images, f.notes, f.tagsNames,
                                                        f.investmentSymbol);
    }
    std::shared_ptr<Transaction> editRefund(TalloraManager& facade, const std::shared_ptr<Transaction>& transaction) const
    {
        return facade.editRefundTransaction(transaction, f.withdrawTransaction, f.account, f.description, f.payeeName, f.originalCurrency,
                                            f.originalExchangeRate, f.originalAmount, f.amount, f.fee, f.date, f.categories,
                                            f.categoriesMoney, f.checkbookNumber, f.images, f.notes, f.tagsNames, f.investmentSymbol);
    }
    std::vector<std::shared_ptr<WithdrawTransaction>> createSplitWithdraw(TalloraManager& facade, Error* error = nullptr) const
    {
        return facade.createSplitedWithdrawTransactionForAccounts(f.accounts, f.accountsMoney, f.scheduledTransactionHandler, f.description,
                                                                  f.payeeName, f.originalCurrency, f.originalExchangeRate, f.amount,
                                                                  f.amountCurrency, f.fee, f.date, f.categories, f.categoriesMoney,
                                                                  f.checkbookNumber, f.images, f.notes, f.tagsNames, f.investmentSymbol,
                                                                  error);
    }
    std::vector<std::shared_ptr<DepositTransaction>> createSplitDeposit(TalloraManager& facade, Error* error = nullptr) const
    {
        return facade.createSplitedDepositTransactionForAccounts(f.accounts, f.accountsMoney, f.scheduledTransactionHandler, f.description,
                                                                 f.payeeName, f.originalCurrency, f.originalExchangeRate, f.amount,
                                                                 f.amountCurrency, f.fee, f.date, f.categories, f.categoriesMoney,
                                                                 f.checkbookNumber, f.images, f.notes, f.tagsNames, f.investmentSymbol,
                                                                 error);
    }
    std::vector<std::shared_ptr<RefundTransaction>> createSplitRefund(TalloraManager& facade, Error* error = nullptr) const
    {
        return facade.createSplitedRefundTransactionForAccounts(f.accounts, f.accountsMoney, f.withdrawTransaction, f.description,
                                                                f.payeeName, f.originalCurrency, f.originalExchangeRate, f.amount,
                                                                f.amountCurrency, f.fee, f.date, f.categories, f.categoriesMoney,
                                                                f.checkbookNumber, f.images, f.notes, f.tagsNames, f.investmentSymbol,
                                                                error);
    }
    std::vector<std::shared_ptr<Transaction>> editSplitWithdraw(TalloraManager& facade, const std::shared_ptr<Transaction>& transaction,
                                                                Error* error = nullptr) const
    {
        return facade.editSplitedWithdrawTransaction(transaction, f.accounts, f.accountsMoney, f.description, f.payeeName,
                                                     f.originalCurrency, f.originalExchangeRate, f.originalAmount, f.amount,
                                                     f.amountCurrency, f.fee, f.date, f.categories, f.categoriesMoney, f.checkbookNumber,
                                                     f.images, f.notes, f.tagsNames, f.investmentSymbol, error);
    }
    std::vector<std::shared_ptr<Transaction>> editSplitDeposit(TalloraManager& facade, const std::shared_ptr<Transaction>& transaction,
                                                               Error* error = nullptr) const
    {
        return facade.editSplitedDepositTransaction(transaction, f.accounts, f.accountsMoney, f.description, f.payeeName,
                                                    f.originalCurrency, f.originalExchangeRate, f.originalAmount, f.amount,
                                                    f.amountCurrency, f.fee, f.date, f.categories, f.categoriesMoney, f.checkbookNumber,
                                                    f.images, f.notes, f.tagsNames, f.investmentSymbol, error);
    }
    std::vector<std::shared_ptr<Transaction>> editSplitRefund(TalloraManager& facade, const std::shared_ptr<Transaction>& transaction,
                                                              Error* error = nullptr) const
    {
        return facade.editSplitedRefundTransaction(transaction, f.withdrawTransaction, f.accounts, f.accountsMoney, f.description,
                                                   f.payeeName, f.originalCurrency, f.originalExchangeRate, f.originalAmount, f.amount,
                                                   f.amountCurrency, f.fee, f.date, f.categories, f.categoriesMoney, f.checkbookNumber,
                                                   f.images, f.notes, f.tagsNames, f.investmentSymbol, error);
    }

private:
    TransactionFields f;
};

class TransferEntry {
public:
    TransferEntry& from(std::shared_ptr<TLAccount> v) { f.fromAccount = std::move(v); return *this; }
    TransferEntry& to(std::shared_ptr<TLAccount> v) { f.toAccount = std::move(v); return *this; }
    TransferEntry& scheduled(std::shared_ptr<ScheduledTransactionHandler> v) { f.scheduledTransactionHandler = std::move(v); return *this; }
    TransferEntry& description(const QString& v) { f.description = v; return *this; }
    TransferEntry& notes(const QString& v) { f.notes = v; return *this; }
    TransferEntry& amount(double v) { f.amount = v; return *this; }
    TransferEntry& rate(std::optional<double> v) { f.exchangeRate = v; return *this; }
    TransferEntry& fee(double v) { f.fee = v; return *this; }
    TransferEntry& date(const Date& v) { f.date = v; return *this; }
    TransferEntry& receiveDate(const Date& v) { f.receiveDate = v; return *this; }
    TransferEntry& split(std::vector<std::shared_ptr<TLCategory>> categories, std::vector<double> money)
    {
        f.categories = std::move(categories);
        f.categoriesMoney = std::move(money);
        return *this;
    }
    TransferEntry& payee(const QString& v) { f.payeeName = v; return *this; }
    TransferEntry& images(std::vector<TransactionImageSource> v) { f.images = std::move(v); return *this; }
    TransferEntry& checkNumber(const QString& v) { f.checkbookNumber = v; return *this; }
    TransferEntry& tags(const QStringList& v) { f.tagsNames = v; return *this; }

    std::shared_ptr<TransferWithdrawTransaction> create(TalloraManager& facade, Error* error = nullptr) const
    {
        return facade.createTransferTransactionFromAccount(f.fromAccount, f.toAccount, f.description, f.notes, f.amount, f.exchangeRate,
                                                           f.fee, f.date, f.receiveDate, f.categories, f.categoriesMoney, f.payeeName,
                                                           f.images, f.checkbookNumber, f.tagsNames, error);
    }
    // The framed create (with or without a scheduled transaction).
    std::shared_ptr<TransferWithdrawTransaction> createScheduled(TalloraManager& facade, Error* error = nullptr) const
    {
        return facade.createTransferTransactionFromAccount(f.fromAccount, f.toAccount, f.scheduledTransactionHandler, f.description,
                                                           f.notes, f.amount, f.exchangeRate, f.fee, f.date, f.receiveDate, f.categories,
                                                           f.categoriesMoney, f.payeeName, f.images, f.checkbookNumber, f.tagsNames, error);
    }
    // The positional edit takes a rate: a transfer edited without one keeps 1.
    std::shared_ptr<TransferWithdrawTransaction> edit(TalloraManager& facade,
                                                      const std::shared_ptr<TransferWithdrawTransaction>& transaction) const
    {
        return facade.editTransferWithdrawTransaction(transaction, f.fromAccount, f.toAccount, f.description, f.notes, f.amount,
                                                      f.exchangeRate.value_or(1.0), f.fee, f.date, f.receiveDate, f.categories,
                                                      f.categoriesMoney, f.payeeName, f.images, f.checkbookNumber, f.tagsNames);
    }

private:
    TransferFields f;
};

class AccountEntry {
public:
    AccountEntry& name(const QString& v) { f.name = v; return *this; }
    AccountEntry& desc(const QString& v) { f.desc = v; return *this; }
    AccountEntry& openingBalance(std::optional<double> v) { f.openingBalance = v; return *this; }
    AccountEntry& currency(const QString& v) { f.currencyName = v; return *this; }
    AccountEntry& balanceDisplayMode(quint64 v) { f.balanceDisplayMode = v; return *this; }
    AccountEntry& group(qint64 v) { f.groupID = v; return *this; }
    AccountEntry& autoclear(bool v) { f.autoclearTransactions = v; return *this; }
    AccountEntry& checkbookRegister(bool v) { f.enableCheckbookRegister = v; return *this; }
    AccountEntry& budgets(std::vector<std::shared_ptr<Budget>> v) { f.budgets = std::move(v); return *this; }
    AccountEntry& inNetWorth(bool v) { f.includeInNetworth = v; return *this; }
    AccountEntry& icon(const QString& v) { f.iconFileName = v; return *this; }
    AccountEntry& cards(std::vector<std::shared_ptr<CreditCard>> v) { f.creditCards = std::move(v); return *this; }
    AccountEntry& alertUnder(std::optional<double> v) { f.alertBalanceFallUnder = v; return *this; }
    AccountEntry& alertCardsExpire(bool v) { f.alertCreditCardsExpire = v; return *this; }
    AccountEntry& autoCategorize(bool v) { f.autoCategorizeOBTransactions = v; return *this; }
    AccountEntry& autoCreateCategories(bool v) { f.autoCreateNewOBCategories = v; return *this; }
    AccountEntry& creditLimit(std::optional<double> v) { f.creditLimit = v; return *this; }
    AccountEntry& creditDisplayMode(quint64 v) { f.balanceCreditDisplayMode = v; return *this; }

    std::shared_ptr<TLAccount> createCash(TalloraManager& facade, const std::shared_ptr<User>& user) const
    {
        return facade.createCashAccountForUser(user, f.name, f.desc, f.openingBalance, f.currencyName, f.balanceDisplayMode, f.groupID,
                                               f.autoclearTransactions, f.enableCheckbookRegister, f.budgets, f.includeInNetworth,
                                               f.iconFileName, f.creditCards, f.alertBalanceFallUnder, f.alertCreditCardsExpire);
    }
    std::shared_ptr<TLAccount> createCreditCard(TalloraManager& facade, const std::shared_ptr<User>& user) const
    {
        return facade.createCreditCardAccountForUser(user, f.name, f.desc, f.creditLimit, f.openingBalance, f.currencyName,
                                                     f.balanceDisplayMode, f.balanceCreditDisplayMode, f.groupID, f.autoclearTransactions,
                                                     f.enableCheckbookRegister, f.budgets, f.includeInNetworth, f.iconFileName,
                                                     f.creditCards, f.alertBalanceFallUnder, f.alertCreditCardsExpire);
    }
    std::shared_ptr<TLAccount> editCash(TalloraManager& facade, const std::shared_ptr<TLAccount>& account) const
    {
        return facade.editCashAccount(account, f.name, f.desc, f.openingBalance, f.currencyName, f.balanceDisplayMode, f.groupID,
                                      f.autoclearTransactions, f.enableCheckbookRegister, f.budgets, f.includeInNetworth, f.iconFileName,
                                      f.creditCards, f.alertBalanceFallUnder, f.alertCreditCardsExpire, f.autoCategorizeOBTransactions,
                                      f.autoCreateNewOBCategories);
    }
    std::shared_ptr<TLAccount> editCreditCard(TalloraManager& facade, const std::shared_ptr<TLAccount>& account) const
    {
        return facade.editCreditCardAccount(account, f.name, f.desc, f.creditLimit, f.openingBalance, f.currencyName,
                                            f.balanceDisplayMode, f.balanceCreditDisplayMode, f.groupID, f.autoclearTransactions,
                                            f.enableCheckbookRegister, f.budgets, f.includeInNetworth, f.iconFileName, f.creditCards,
                                            f.alertBalanceFallUnder, f.alertCreditCardsExpire, f.autoCategorizeOBTransactions,
                                            f.autoCreateNewOBCategories);
    }

private:
    AccountFields f;
};

} // namespace testsupport
