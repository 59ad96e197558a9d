/*
 * Books one entry across several accounts, or one entry made by a scheduled transaction, around a
 * create callback supplied by the caller. convertAccountShares first turns each account's money
 * into its own currency; createSplited then cuts the category lines for each account in proportion
 * and hands both to the callback. Both frames take a balance snapshot, hold saving, and silence
 * notifications during the callback, so they note beforehand which payee and tags are new and post
 * those events themselves afterwards. The snapshot has to precede the first create, and each
 * disable call is paired with an enable before the frame returns.
 */
#include "core/manager/TransactionShares.h"

#include "core/foundation/CurrencyConverter.h"
#include "core/foundation/DateHelper.h"
#include "core/foundation/Logging.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/foundation/TalloraEvents.h"
#include "core/model/Account.h"
#include "core/model/Payee.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/Tag.h"
#include "core/model/Transaction.h"
#include "core/model/User.h"

#include <cmath>

namespace transaction_shares {

namespace {

// A missing, NaN, infinite, zero or negative rate counts as no rate, which sends the callers to
// their fallback: the exchange-rate store in convertAccountShares, the equal-currency check in
// transferRate.
bool usableRate(std::optional<double> rate)
{
    return rate && std::isfinite(*rate) && *rate > 0;
}

Error missingRateError(const QString& from, const QString& to)
{
    logMessage("General", LogLevel::Info, "No exchange rate from %@ to %@", from, to);
    return Error(TLErrorDomain, ErrorMissingExchangeRate,
                 fillPlaceholders(LSTR(QStringLiteral("TRANSACTION_NO_EXCHANGE_RATE_A_B")), {from, to}));
}

// An empty or blank name counts as existing, so that an entry without a payee posts no payee
// event. The answer is meaningful only before the inner create, which may itself make the payee.
bool payeeExists(TalloraManager& facade, const QString& payeeName, const std::shared_ptr<User>& user)
{
    const QString name = payeeName.trimmed();
    return name.isEmpty() || facade.fetchPayeeWithName(name, user) != nullptr;
}

} // namespace

std::optional<std::vector<AccountShare>> convertAccountShares(const std::vector<std::shared_ptr<TLAccount>>& accounts,
                                                              const std::vector<double>& accountsMoney, const QString& originalCurrency,
                                                              std::optional<double> originalExchangeRate, bool computeRate, Error* error)
{
    // This keeps accountsMoney[i] in range in the loop below. Surplus money values are accepted
    // and ignored.
    if (accountsMoney.size() < accounts.size()) {
        if (error)
            *error = Error(TLErrorDomain, ErrorMissingShare, LSTR(QStringLiteral("TRANSACTION_ACCOUNT_WITHOUT_SHARE")));
        return std::nullopt;
    }
    std::vector<AccountShare> shares;
    shares.reserve(accounts.size());
    for (size_t i = 0; i < accounts.size(); ++i) {
        const auto& account = accounts[i];
        if (!account) {
            if (error)
                *error = Error(TLErrorDomain, ErrorMissingAccount, LSTR(QStringLiteral("TRANSACTION_ACCOUNT_WITHOUT_SHARE")));
            return std::nullopt;
        }
        AccountShare share;
        // The share is rounded before it is converted, so the account amount agrees with the
        // stored original. With two-digit currencies and a rate of 2, 3.333 becomes 3.33 and then
        // 6.66, whereas converting first would give 6.67.
        share.original = NumberFormatHelper::roundDouble(accountsMoney[i], originalCurrency);
        double converted = 0;
        // A usable given rate is applied to every account, whatever that account's currency is;
        // the store is not asked then.
        if (usableRate(originalExchangeRate)) {
            converted = share.original * *originalExchangeRate;
            share.rate = originalExchangeRate;
        } else {
            // The converter takes the target currency first and the source second. Amount and unit
            // rate are asked for separately, and the share needs both even when the rate is not
            // kept.
            const auto c = CurrencyConverter::convertCurrency(account->currencyName(), originalCurrency, share.original);
            const auto r = CurrencyConverter::convertCurrency(account->currencyName(), originalCurrency, 1.0);
            if (!c || !r) {
                if (error)
                    *error = missingRateError(originalCurrency, account->currencyName());
                return std::nullopt;
            }
            converted = *c;
            if (computeRate)
                share.rate = *r;
        }
        share.accountAmount = NumberFormatHelper::roundDouble(converted, account->currencyName());
        shares.push_back(share);
    }
    return shares;
}

// The ratios need not sum to 1: 30 and 50 out of 100 give 0.3 and 0.5, leaving 0.2 without a
// category. The zero test avoids a division that would spread NaN or infinity into the lines.
std::vector<double> categoryRatios(const std::vector<double>& categoriesMoney, double amount)
{
    std::vector<double> ratios;
    ratios.reserve(categoriesMoney.size());
    for (double c : categoriesMoney)
        ratios.push_back(amount == 0 ? 0.0 : c / amount);
    return ratios;
}

std::vector<double> shareCategoryLines(const std::vector<double>& ratios, double accountAmount, const QString& accountCurrency, bool round)
{
    std::vector<double> lines;
    lines.reserve(ratios.size());
    double ratioSum = 0;
    for (double ratio : ratios) {
        const double line = ratio * accountAmount;
        lines.push_back(round ? NumberFormatHelper::roundDouble(line, accountCurrency) : line);
        ratioSum += ratio;
    }
    // Rounded lines still add up: the last line takes the remainder.
    if (round && !lines.empty()) {
        // The target comes from the sum of the ratios, not from accountAmount, so a part without a
        // category is not pushed into the last line: ratios 0.25 and 0.25 of 10 aim at 5. With
        // three ratios of one third, 100 and two digits, the lines are 33.33, 33.33 and 33.34.
        const double target = NumberFormatHelper::roundDouble(ratioSum * accountAmount, accountCurrency);
        double sumBeforeLast = 0;
        for (size_t k = 0; k + 1 < lines.size(); ++k)
            sumBeforeLast += lines[k];
        lines.back() = NumberFormatHelper::roundDouble(target - sumBeforeLast, accountCurrency);
    }
    return lines;
}

bool clearsAtCreation(const std::shared_ptr<TLAccount>& account, const Date& date)
{
    const Date now = Date::now();
    // A date up to now is asked first: it needs no calendar.
    return account && account->clearTransactionOnCreation()
        && (DateHelper::isDateEarlierOrSameAsDate(date, now) || DateHelper::isDate(OptionalDate(date), OptionalDate(now), true));
}

// A usable given rate wins even between equal currencies; 1.0 is the fallback there. The error is
// written only when nothing is returned.
std::optional<double> transferRate(const QString& fromCurrency, const QString& toCurrency, std::optional<double> rate, Error* error)
{
    if (usableRate(rate))
        return rate;
    if (fromCurrency == toCurrency)
        return 1.0;
    if (error)
        *error = missingRateError(fromCurrency, toCurrency);
    return std::nullopt;
}

std::vector<double> negated(const std::vector<double>& money)
{
    std::vector<double> out;
    out.reserve(money.size());
    for (double m : money)
        out.push_back(-m);
    return out;
}

QString nextTransactionGID(const std::shared_ptr<ScheduledTransactionHandler>& scheduled)
{
    if (!scheduled)
        return {};
    return scheduled->nextTransactionGID();
}

void decreaseScheduledTransactionAfterExecuting(const std::shared_ptr<ScheduledTransactionHandler>& scheduled,
                                                const std::shared_ptr<Transaction>& produced)
{
    if (!scheduled)
        return;
    if (auto part = FacadeSubsystems::scheduledTransactions())
        part->decreaseScheduledTransactionAfterExecuting(scheduled, produced);
}

QVariantMap scheduledUserInfo(const std::shared_ptr<ScheduledTransactionHandler>& scheduled)
{
    if (!scheduled)
        return {};
    return {{tallora_events::ScheduledTransactionUserInfoKey, QVariant::fromValue(ObjectPtr(scheduled))}};
}

QStringList missingTagNames(TalloraManager& facade, const QStringList& tagsNames)
{
    QStringList out;
    for (const QString& name : tagsNames) {
        if (!facade.tagWithName(name))
            out << name;
    }
    return out;
}

void postCreatedTagsAndPayee(TalloraManager& facade, const QStringList& newTags, bool payeeExisted,
                             const std::shared_ptr<Transaction>& transaction)
{
    for (const QString& name : newTags) {
        // The tag is looked up again because the inner create may not have made it; a name still
        // without a tag posts nothing.
        if (auto tag = facade.tagWithName(name))
            facade.postNotificationName(tallora_events::TagCreated, tag);
    }
    if (!payeeExisted && transaction && transaction->payee())
        facade.postNotificationName(tallora_events::PayeeCreated, transaction->payee());
}

SplitRequest splitRequest(const std::vector<std::shared_ptr<TLAccount>>& accounts, const std::vector<double>& accountsMoney,
                          const std::shared_ptr<ScheduledTransactionHandler>& scheduled, const QString& payeeName,
                          const QString& originalCurrency, std::optional<double> originalExchangeRate, double amount,
                          const QString& amountCurrency, const std::vector<double>& categoriesMoney, const QStringList& tagsNames,
                          bool computeRate)
{
    // payeeUserOfEachAccount is not among the arguments and keeps its default of false; a caller
    // that wants the check per account sets it on the returned request.
    SplitRequest request;
    request.accounts = accounts;
    request.accountsMoney = accountsMoney;
    request.scheduled = scheduled;
    request.payeeName = payeeName;
    request.originalCurrency = originalCurrency;
    request.originalExchangeRate = originalExchangeRate;
    request.amount = amount;
    request.amountCurrency = amountCurrency;
    request.categoriesMoney = categoriesMoney;
    request.tagsNames = tagsNames;
    request.computeRate = computeRate;
    return request;
}

std::optional<std::vector<std::shared_ptr<Transaction>>> createSplited(TalloraManager& facade, const SplitRequest& request,
                                                                       const SplitInnerCreate& createOne, Error* error)
{
    // Every share is converted before anything is created: a currency without
    // a known rate fails the whole operation instead of booking a zero amount.
    const auto shares = convertAccountShares(request.accounts, request.accountsMoney, request.originalCurrency,
                                             request.originalExchangeRate, request.computeRate, error);
    // Leaving here needs no cleanup because saving and notifications have not been held yet.
    if (!shares)
        return std::nullopt;

    const BalanceSnapshot snapshot = facade.snapshotAllAccountsAndBudgets();
    facade.disableDataSaving();
    const std::vector<double> ratios = categoryRatios(request.categoriesMoney, request.amount);
    std::vector<std::shared_ptr<Transaction>> result;
    for (size_t i = 0; i < request.accounts.size(); ++i) {
        const auto& account = request.accounts[i];
        const AccountShare& share = (*shares)[i];
        // An empty amountCurrency switches rounding off, and the lines are then the raw products.
        const std::vector<double> lines = shareCategoryLines(ratios, share.accountAmount, account->currencyName(),
                                                             !request.amountCurrency.isEmpty());
        facade.disableNotifications();
        const auto& payeeUser = request.payeeUserOfEachAccount ? account->user() : request.accounts.front()->user();
        // The check runs afresh for each account: once the first create has made the payee, the
        // next account of the same user can find it, and its creation is announced once.
        const bool payeeExisted = payeeExists(facade, request.payeeName, payeeUser);
        const QStringList newTags = missingTagNames(facade, request.tagsNames);
        auto transaction = createOne(account, share, lines);
        if (transaction && !request.amountCurrency.isEmpty()) {
            if (auto toUSD = CurrencyConverter::convertCurrency(request.amountCurrency, QStringLiteral("USD"), 1.0))
                transaction->setCurrencyExchangeRate(*toUSD);
        }
        if (transaction && request.scheduled) {
            // The identifier is set before TransactionCreated is posted, so listeners see the
            // final one, and before the scheduled bookkeeping runs, so it reflects the state ahead
            // of that step.
            transaction->setGID(nextTransactionGID(request.scheduled));
            transaction->setFlags(1);
        }
        // Notifications come back before the null test, so that the continue below cannot leave
        // them off for the following accounts.
        facade.enableNotifications();
        // A create that answers null is skipped while the other accounts go on, so the result can
        // be shorter than accounts and its positions need not match theirs.
        if (!transaction)
            continue;
        postCreatedTagsAndPayee(facade, newTags, payeeExisted, transaction);
        facade.postNotificationName(tallora_events::TransactionCreated, transaction);
        if (request.scheduled)
            decreaseScheduledTransactionAfterExecuting(request.scheduled, transaction);
        result.push_back(transaction);
    }
    facade.notifyChangedAccountsAndBudgetsFromSnapshot(snapshot);
    facade.enableDataSaving();
    facade.saveData();
    return result;
}

std::shared_ptr<Transaction> createScheduled(TalloraManager& facade, const std::shared_ptr<TLAccount>& account,
                                             const std::shared_ptr<ScheduledTransactionHandler>& scheduled, const QString& payeeName,
                                             const QStringList& tagsNames, const std::function<std::shared_ptr<Transaction>()>& createOne,
                                             const std::function<void(const std::shared_ptr<Transaction>&)>& after)
{
    if (!account)
        return nullptr;
    const BalanceSnapshot snapshot = facade.snapshotAllAccountsAndBudgets();
    facade.disableDataSaving();
    facade.disableNotifications();
    const bool payeeExisted = payeeExists(facade, payeeName, account->user());
    const QStringList newTags = missingTagNames(facade, tagsNames);
    auto transaction = createOne();
    if (transaction) {
        // after runs with notifications still off and ahead of the identifier and flags, so values
        // it sets for those two are overwritten when scheduled is given.
        if (after)
            after(transaction);
        if (scheduled) {
            transaction->setGID(nextTransactionGID(scheduled));
            transaction->setFlags(1);
        }
    }
    facade.enableNotifications();
    if (transaction) {
        postCreatedTagsAndPayee(facade, newTags, payeeExisted, transaction);
        facade.postNotificationName(tallora_events::TransactionCreated, transaction);
        if (scheduled)
            decreaseScheduledTransactionAfterExecuting(scheduled, transaction);
    }
    // This closing sequence also runs when createOne answered null, since saving was already held
    // by then.
    facade.notifyChangedAccountsAndBudgetsFromSnapshot(snapshot);
    facade.enableDataSaving();
    facade.saveData();
    return transaction;
}

} // namespace transaction_shares
