// Creating expenses: the single create into one account, and the split create
// over several accounts under one balance snapshot and one save.
#include "core/manager/TalloraManager.h"

#include "core/foundation/CurrencyConverter.h"
#include "core/foundation/DateHelper.h"
#include "core/foundation/Logging.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/model/Account.h"
#include "core/model/Payee.h"
#include "core/model/Tag.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"

#include <cmath>

using namespace tallora_events;

namespace {

const QString kTagCreated = QStringLiteral("Tag created");
const QString kPayeeCreated = QStringLiteral("Payee created");

QString trimmed(const QString& text)
{
    return text.trimmed();
}

bool clearsAtCreation(const std::shared_ptr<TLAccount>& account, const Date& date)
{
    const Date now = Date::now();
    return account->clearTransactionOnCreation()
        && (DateHelper::isDate(OptionalDate(date), OptionalDate(now), true) || DateHelper::isDateEarlierOrSameAsDate(date, now));
}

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
    std::vector<std::shared_ptr<WithdrawTransaction>> result;
    if (accountsMoney.size() < accounts.size()) {
        if (error)
            *error = Error(TLErrorDomain, 1, QStringLiteral("Every account needs its share of the amount."));
        return result;
    }

    // Every share is converted before anything is created: a currency without
    // a known rate fails the whole operation instead of booking a zero amount.
    struct Share {
        double original;
        double rate;
        double accountAmount;
    };
    std::vector<Share> shares;
    for (size_t i = 0; i < accounts.size(); ++i) {
        const auto& account = accounts[i];
        const double share = NumberFormatHelper::roundDouble(accountsMoney[i], originalCurrency);
        double converted = 0;
        double rate = 0;
        if (originalExchangeRate) {
            converted = share * *originalExchangeRate;
            rate = *originalExchangeRate;
        } else {
            auto c = CurrencyConverter::convertCurrency(account->currencyName(), originalCurrency, share);
            auto r = CurrencyConverter::convertCurrency(account->currencyName(), originalCurrency, 1.0);
            if (!c || !r) {
                logMessage("Transactions", 0, "No exchange rate from %@ to %@", originalCurrency, account->currencyName());
                if (error)
                    *error = Error(TLErrorDomain, 2, QStringLiteral("No exchange rate is known for %1 to %2.").arg(originalCurrency, account->currencyName()));
                return result;
            }
            converted = *c;
            rate = *r;
        }
        shares.push_back({share, rate, NumberFormatHelper::roundDouble(converted, account->currencyName())});
    }

    const BalanceSnapshot snapshot = snapshotAllAccountsAndBudgets();
    disableDataSaving();
    std::vector<double> ratios;
    double ratioSum = 0;
    for (double c : categoriesMoney) {
        ratios.push_back(amount == 0 ? 0.0 : c / amount);
        ratioSum += ratios.back();
    }
    const QString desc = trimmed(description);
    for (size_t i = 0; i < accounts.size(); ++i) {
        const auto& account = accounts[i];
        const Share& share = shares[i];
        std::vector<double> lines;
        for (double ratio : ratios) {
            const double line = ratio * share.accountAmount;
            lines.push_back(amountCurrency.isEmpty() ? line : NumberFormatHelper::roundDouble(line, account->currencyName()));
        }
        // Rounded lines still add up: the last line takes the remainder.
        if (!amountCurrency.isEmpty() && !lines.empty()) {
            const double target = NumberFormatHelper::roundDouble(ratioSum * share.accountAmount, account->currencyName());
            double sumBeforeLast = 0;
            for (size_t k = 0; k + 1 < lines.size(); ++k)
                sumBeforeLast += lines[k];
            lines.back() = NumberFormatHelper::roundDouble(target - sumBeforeLast, account->currencyName());
        }

        disableNotifications();
        const QString name = trimmed(payeeName);
        const bool payeeExisted = name.isEmpty() || fetchPayeeWithName(name, accounts.front()->user()) != nullptr;
        QStringList newTags;
        for (const QString& tag : tagsNames) {
            if (!tagWithName(tag))
                newTags << tag;
        }
        auto transaction = createWithdrawTransactionForAccount(account, QString(), desc, payeeName, originalCurrency, share.original,
                                                               share.rate, share.accountAmount, fee, date, categories, lines,
                                                               checkbookNumber, images, notes, tagsNames, investmentSymbol);
        if (transaction && !amountCurrency.isEmpty()) {
            if (auto toUSD = CurrencyConverter::convertCurrency(amountCurrency, QStringLiteral("USD"), 1.0))
                transaction->setCurrencyExchangeRate(*toUSD);
        }
        enableNotifications();
        if (!transaction)
            continue;
        for (const QString& tagName : newTags) {
            if (auto tag = tagWithName(tagName))
                postNotificationName(kTagCreated, tag);
        }
        if (!payeeExisted && transaction->payee())
            postNotificationName(kPayeeCreated, transaction->payee());
        postNotificationName(TransactionCreated, transaction);
        result.push_back(transaction);
    }
    notifyChangedAccountsAndBudgetsFromSnapshot(snapshot);
    enableDataSaving();
    saveData();
    return result;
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
