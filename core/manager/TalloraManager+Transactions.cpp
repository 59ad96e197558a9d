// Creating expenses and income: the single creates into one account, and the
// split expense over several accounts under one balance snapshot and one save
// (its steps are shared with the other splits, TransactionShares.cpp).
#include "core/manager/TalloraManager.h"

#include "core/foundation/CurrencyConverter.h"
#include "core/foundation/DateHelper.h"
#include "core/foundation/Logging.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/manager/TransactionShares.h"
#include "core/model/Account.h"
#include "core/model/Payee.h"
#include "core/model/Tag.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"

#include <cmath>

using namespace tallora_events;

namespace {

QString trimmed(const QString& text)
{
    return text.trimmed();
}

using transaction_shares::clearsAtCreation;

} // namespace

std::shared_ptr<WithdrawTransaction> TalloraManager::createWithdrawTransactionForAccount(
    const std::shared_ptr<TLAccount>& account, const QString& gid, const QString& description, const QString& payeeName,
    const QString& originalCurrency, double originalAmount, std::optional<double> originalExchangeRate, double amount, double fee,
    const Date& date, const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& categoriesMoney,
    const QString& checkbookNumber, const std::vector<TransactionImageSource>& images, const QString& notes, const QStringList& tagsNames,
    const QString& investmentSymbol)
{
    if (!account)
        return nullptr;
    std::vector<double> lines;
    lines.reserve(categoriesMoney.size());
    for (double money : categoriesMoney)
        lines.push_back(-money);
    auto transaction = m_dataAccessor->createWithdrawTransactionForAccount(account, description, notes, originalCurrency, -originalAmount,
                                                                           originalExchangeRate.value_or(0.0), -amount, fee, date);
    if (!transaction)
        return nullptr;
    transaction->setInvestmentSymbol(investmentSymbol);
    addImages(images, transaction);
    addCategories(categories, lines, transaction);
    if (!gid.isEmpty())
        transaction->setGID(gid);
    if (auto toUSD = CurrencyConverter::convertCurrency(account->currencyName(), QStringLiteral("USD"), 1.0))
        transaction->setCurrencyExchangeRate(*toUSD);
    transaction->setCheckbookNumber(checkbookNumber.isNull() ? QStringLiteral("") : checkbookNumber);
    addTagsNames(tagsNames, transaction, true);

    account->setLastUsedWithdrawFee(fee);
    const QString name = trimmed(payeeName);
    if (!name.isEmpty()) {
        auto payee = fetchPayeeWithName(name, account->user());
        if (!payee)
            payee = createPayeeForUser(account->user(), name);
        if (payee)
            transaction->setPayee(payee);
    }

    BalanceSnapshot snapshot;
    if (clearsAtCreation(account, date)) {
        snapshot = snapshotAllAccountsAndBudgets();
        transaction->setStatus(2);
        account->invalidateBalanceCache();
    }
    postNotificationName(TransactionCreated, transaction);
    addWithdrawTransactionDescToHistory(description, account, date, categories, transaction->payee());
    if (snapshot)
        notifyChangedAccountsAndBudgetsFromSnapshot(snapshot);
    saveData();
    return transaction;
}

std::vector<std::shared_ptr<WithdrawTransaction>> TalloraManager::createSplitedWithdrawTransactionForAccounts(
    const std::vector<std::shared_ptr<TLAccount>>& accounts, const std::vector<double>& accountsMoney, const QString& description,
    const QString& payeeName, const QString& originalCurrency, std::optional<double> originalExchangeRate, double amount,
    const QString& amountCurrency, double fee, const Date& date, const std::vector<std::shared_ptr<TLCategory>>& categories,
    const std::vector<double>& categoriesMoney, const QString& checkbookNumber, const std::vector<TransactionImageSource>& images,
    const QString& notes, const QStringList& tagsNames, const QString& investmentSymbol, Error* error)
{
    return createSplitedWithdrawTransactionForAccounts(accounts, accountsMoney, nullptr, description, payeeName, originalCurrency,
                                                       originalExchangeRate, amount, amountCurrency, fee, date, categories, categoriesMoney,
                                                       checkbookNumber, images, notes, tagsNames, investmentSymbol, error);
}

std::vector<std::shared_ptr<WithdrawTransaction>> TalloraManager::createSplitedWithdrawTransactionForAccounts(
    const std::vector<std::shared_ptr<TLAccount>>& accounts, const std::vector<double>& accountsMoney,
    const std::shared_ptr<ScheduledTransactionHandler>& scheduledTransactionHandler, const QString& description,
    const QString& payeeName, const QString& originalCurrency, std::optional<double> originalExchangeRate, double amount,
    const QString& amountCurrency, double fee, const Date& date, const std::vector<std::shared_ptr<TLCategory>>& categories,
    const std::vector<double>& categoriesMoney, const QString& checkbookNumber, const std::vector<TransactionImageSource>& images,
    const QString& notes, const QStringList& tagsNames, const QString& investmentSymbol, Error* error)
{
    const auto request = transaction_shares::splitRequest(accounts, accountsMoney, scheduledTransactionHandler, payeeName, originalCurrency,
                                                          originalExchangeRate, amount, amountCurrency, categoriesMoney, tagsNames, true);
    const QString desc = trimmed(description);
    return transaction_shares::createSplitedAs<WithdrawTransaction>(
        *this, request,
        [&](const std::shared_ptr<TLAccount>& account, const transaction_shares::AccountShare& share, const std::vector<double>& lines) {
            return std::static_pointer_cast<Transaction>(createWithdrawTransactionForAccount(
                account, QString(), desc, payeeName, originalCurrency, share.original, share.rate, share.accountAmount, fee, date,
                categories, lines, checkbookNumber, images, notes, tagsNames, investmentSymbol));
        },
        error);
}

std::shared_ptr<DepositTransaction> TalloraManager::createDepositTransactionForAccount(
    const std::shared_ptr<TLAccount>& account, const QString& gid, const QString& description, const QString& payeeName,
    const QString& originalCurrency, std::optional<double> originalExchangeRate, double originalAmount, double amount, double fee,
    const Date& date, const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& categoriesMoney,
    const QString& checkbookNumber, const std::vector<TransactionImageSource>& images, const QString& notes, const QStringList& tagsNames,
    const QString& investmentSymbol)
{
    if (!account)
        return nullptr;
    const BalanceSnapshot snapshot = snapshotAllAccountsAndBudgets();
    auto transaction = m_dataAccessor->createDepositTransactionForAccount(account, description, notes, originalCurrency,
                                                                          originalExchangeRate.value_or(0.0), originalAmount, amount, fee, date);
    if (!transaction)
        return nullptr;
    addImages(images, transaction);
    addCategories(categories, categoriesMoney, transaction);
    if (!gid.isEmpty())
        transaction->setGID(gid);
    transaction->setCheckbookNumber(checkbookNumber.isNull() ? QStringLiteral("") : checkbookNumber);
    transaction->setInvestmentSymbol(investmentSymbol);
    if (auto toUSD = CurrencyConverter::convertCurrency(account->currencyName(), QStringLiteral("USD"), 1.0))
        transaction->setCurrencyExchangeRate(*toUSD);
    addTagsNames(tagsNames, transaction, true);

    account->setLastUsedDepositFee(fee);
    const QString name = trimmed(payeeName);
    if (!name.isEmpty()) {
        auto payee = fetchPayeeWithName(name, account->user());
        if (!payee)
            payee = createPayeeForUser(account->user(), name);
        if (payee)
            transaction->setPayee(payee);
    }
    if (clearsAtCreation(account, date)) {
        transaction->setStatus(2);
        account->invalidateBalanceCache();
    }
    postNotificationName(TransactionCreated, transaction);
    notifyChangedAccountsAndBudgetsFromSnapshot(snapshot);
    // Remembering the description saves the store.
    addDepositeTransactionDescToHistory(description, account, date, categories, transaction->payee());
    return transaction;
}
