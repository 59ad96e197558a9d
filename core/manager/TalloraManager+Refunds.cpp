// Refunds: money back for an earlier expense, linked to it; the single create
// into one account and the refund shared over several accounts.
#include "core/manager/TalloraManager.h"

#include "core/foundation/CurrencyConverter.h"
#include "core/manager/TalloraEvents.h"
#include "core/manager/TransactionShares.h"
#include "core/model/Account.h"
#include "core/model/Payee.h"
#include "core/model/TransactionCodes.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"

using namespace tallora_events;

std::shared_ptr<RefundTransaction> TalloraManager::createRefundTransactionForAccount(
    const std::shared_ptr<TLAccount>& account, const std::shared_ptr<WithdrawTransaction>& withdrawTransaction,
    const QString& description, const QString& payeeName, const QString& originalCurrency, std::optional<double> originalExchangeRate,
    double originalAmount, double amount, double fee, const Date& date, const std::vector<std::shared_ptr<TLCategory>>& categories,
    const std::vector<double>& categoriesMoney, const QString& checkbookNumber, const std::vector<TransactionImageSource>& images,
    const QString& notes, const QStringList& tagsNames, const QString& investmentSymbol)
{
    if (!account)
        return nullptr;
    const QString cheque = checkbookNumber.isNull() ? QStringLiteral("") : checkbookNumber;
    const BalanceSnapshot snapshot = snapshotAllAccountsAndBudgets();
    // Everything the refund brings (its payee and tags too) goes into the one save at the end.
    disableDataSaving();
    auto refund = m_dataAccessor->createRefundTransactionForAccount(account, description.trimmed(), notes, originalCurrency,
                                                                    originalExchangeRate.value_or(0.0), originalAmount, amount, fee, date);
    if (!refund) {
        enableDataSaving();
        return nullptr;
    }
    addImages(images, refund);
    addCategories(categories, categoriesMoney, refund);
    // A refund of no particular expense gets no link (an empty link would point nowhere).
    if (withdrawTransaction) {
        if (auto link = m_dataAccessor->createWithdrawRefundTransactionLinkWithWithdrawTransaction(withdrawTransaction, refund))
            refund->addWithdrawTransactionsLinksObject(link);
    }
    refund->setInvestmentSymbol(investmentSymbol);
    refund->setCheckbookNumber(cheque);
    if (auto toUSD = CurrencyConverter::convertCurrency(account->currencyName(), QStringLiteral("USD"), 1.0))
        refund->setCurrencyExchangeRate(*toUSD);
    addTagsNames(tagsNames, refund, true);
    account->setLastUsedDepositFee(fee);

    const QString name = payeeName.trimmed();
    if (!name.isEmpty()) {
        auto payee = account->user() ? account->user()->findPayeeWithName(name) : nullptr;
        if (!payee)
            payee = createPayeeForUser(account->user(), name);
        if (payee)
            refund->setPayee(payee);
    }
    if (transaction_shares::clearsAtCreation(account, date)) {
        refund->setStatus(TransactionStatus::Cleared);
        account->invalidateBalanceCache();
    }
    notifyChangedAccountsAndBudgetsFromSnapshot(snapshot);
    // Refunds are remembered with the expenses.
    addWithdrawTransactionDescToHistory(description, account, date, categories, refund->payee());
    enableDataSaving();
    saveData();
    postNotificationName(TransactionCreated, refund);
    return refund;
}

std::vector<std::shared_ptr<RefundTransaction>> TalloraManager::createSplitedRefundTransactionForAccounts(
    const std::vector<std::shared_ptr<TLAccount>>& accounts, const std::vector<double>& accountsMoney,
    const std::shared_ptr<WithdrawTransaction>& withdrawTransaction, const QString& description, const QString& payeeName,
    const QString& originalCurrency, std::optional<double> originalExchangeRate, double amount, const QString& amountCurrency, double fee,
    const Date& date, const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& categoriesMoney,
    const QString& checkbookNumber, const std::vector<TransactionImageSource>& images, const QString& notes, const QStringList& tagsNames,
    const QString& investmentSymbol, Error* error)
{
    auto request = transaction_shares::splitRequest(accounts, accountsMoney, nullptr, payeeName, originalCurrency, originalExchangeRate,
                                                    amount, amountCurrency, categoriesMoney, tagsNames, false);
    request.payeeUserOfEachAccount = true;
    return transaction_shares::createSplitedAs<RefundTransaction>(
        *this, request,
        [&](const std::shared_ptr<TLAccount>& account, const transaction_shares::AccountShare& share, const std::vector<double>& lines) {
            return std::static_pointer_cast<Transaction>(createRefundTransactionForAccount(
                account, withdrawTransaction, description, payeeName, originalCurrency, share.rate, share.original, share.accountAmount,
                fee, date, categories, lines, checkbookNumber, images, notes, tagsNames, investmentSymbol));
        },
        error);
}
