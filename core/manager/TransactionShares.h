#pragma once
// The steps the transaction creates share: converting each account's share
// of an entry into the account's currency, sharing the category split out in
// proportion, clearing at creation, the transfer rate, and the two frames
// (over several accounts, and for a scheduled transaction) that hold saving
// and events around an inner create and re-post what it had to drop.
#include "core/manager/TalloraManager.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TLAccount;
class Transaction;
class ScheduledTransactionHandler;

namespace transaction_shares {

// Error codes of the creates (domain TLErrorDomain).
enum : int {
    ErrorMissingShare = 1,        // an account without its share of the amount
    ErrorMissingExchangeRate = 2, // no rate between two different currencies
    ErrorMissingAccount = 3,      // a transfer without its sending or receiving account
};

// One account's part of an entry.
struct AccountShare {
    double original = 0;         // the share in the original currency, rounded to its digits
    std::optional<double> rate;  // units of the account's currency per unit of the original one
    double accountAmount = 0;    // the share in the account's currency, rounded to its digits
};

// The share of every account, converted with the given rate or, without a
// usable one (none, zero, negative), by the exchange-rate store. Answers
// nothing (and sets the error) as soon as one share cannot be converted: a
// missing rate never becomes a zero amount. computeRate: whether the rate of
// a share converted by the store is kept (expenses) or left empty (income,
// refunds).
std::optional<std::vector<AccountShare>> convertAccountShares(const std::vector<std::shared_ptr<TLAccount>>& accounts,
                                                              const std::vector<double>& accountsMoney, const QString& originalCurrency,
                                                              std::optional<double> originalExchangeRate, bool computeRate, Error* error);

// Each category amount as a part of the whole (0 for a whole of 0).
std::vector<double> categoryRatios(const std::vector<double>& categoriesMoney, double amount);

// The category lines of one account: ratio x accountAmount each. Rounded to
// the account currency's digits when round is set, the last line taking the
// remainder so that the lines add up to the rounded total of the ratios.
std::vector<double> shareCategoryLines(const std::vector<double>& ratios, double accountAmount, const QString& accountCurrency, bool round);

// Whether the account clears a new entry of that date now: it clears new
// transactions and the date is today or earlier.
bool clearsAtCreation(const std::shared_ptr<TLAccount>& account, const Date& date);

// The rate of a transfer from one currency to another: the given one when it
// is usable, 1 between equal currencies, else nothing (and the error).
std::optional<double> transferRate(const QString& fromCurrency, const QString& toCurrency, std::optional<double> rate, Error* error);

// Each amount with its sign turned: the category lines of a transfer's other leg.
std::vector<double> negated(const std::vector<double>& money);


// The identifier of the next transaction a scheduled transaction produces:
// its GID, update count and execution count joined with hyphens.
QString nextTransactionGID(const std::shared_ptr<ScheduledTransactionHandler>& scheduled);

// The scheduled transaction's bookkeeping after it produced a transaction
// (done by the scheduled-transactions subsystem when it is plugged in).
void decreaseScheduledTransactionAfterExecuting(const std::shared_ptr<ScheduledTransactionHandler>& scheduled,
                                                const std::shared_ptr<Transaction>& produced);

// What "Transaction created" carries for a transaction a scheduled
// transaction produced: {"Scheduled transaction user info": scheduled}.
QVariantMap scheduledUserInfo(const std::shared_ptr<ScheduledTransactionHandler>& scheduled);

// Names of the tags that do not exist yet, in their given order.
QStringList missingTagNames(TalloraManager& facade, const QStringList& tagsNames);
// After an inner create: "Tag created" for each noted name that now has its
// tag, then "Payee created" when the payee is new and the transaction has one.
void postCreatedTagsAndPayee(TalloraManager& facade, const QStringList& newTags, bool payeeExisted,
                             const std::shared_ptr<Transaction>& transaction);

// A split over several accounts: snapshot, saving held for the whole of it,
// events held around each account's inner create; after each one "Tag
// created", "Payee created", "Transaction created" and the scheduled
// bookkeeping; then the balance comparison and one save. Every share is
// converted before anything is made, so a failure changes nothing.
struct SplitRequest {
    std::vector<std::shared_ptr<TLAccount>> accounts;
    std::vector<double> accountsMoney;
    std::shared_ptr<ScheduledTransactionHandler> scheduled;
    QString payeeName;
    QString originalCurrency;
    std::optional<double> originalExchangeRate;
    double amount = 0;
    QString amountCurrency;
    std::vector<double> categoriesMoney;
    QStringList tagsNames;
    bool computeRate = true;          // keep the rate of a share the store converted
    bool payeeUserOfEachAccount = false; // the new-payee check asks each account's user (else the first's)
};
// The request of a split filled from the create's own arguments.
SplitRequest splitRequest(const std::vector<std::shared_ptr<TLAccount>>& accounts, const std::vector<double>& accountsMoney,
                          const std::shared_ptr<ScheduledTransactionHandler>& scheduled, const QString& payeeName,
                          const QString& originalCurrency, std::optional<double> originalExchangeRate, double amount,
                          const QString& amountCurrency, const std::vector<double>& categoriesMoney, const QStringList& tagsNames,
                          bool computeRate);
using SplitInnerCreate =
    std::function<std::shared_ptr<Transaction>(const std::shared_ptr<TLAccount>& account, const AccountShare& share, const std::vector<double>& lines)>;
std::optional<std::vector<std::shared_ptr<Transaction>>> createSplited(TalloraManager& facade, const SplitRequest& request,
                                                                       const SplitInnerCreate& createOne, Error* error);
// The same, answering the kind the inner create makes (T); nothing on a failure.
template <typename T>
std::vector<std::shared_ptr<T>> createSplitedAs(TalloraManager& facade, const SplitRequest& request, const SplitInnerCreate& createOne,
                                                Error* error)
{
    std::vector<std::shared_ptr<T>> result;
    if (const auto made = createSplited(facade, request, createOne, error))
        for (const auto& t : *made)
            result.push_back(std::static_pointer_cast<T>(t));
    return result;
}

// A single create produced by a scheduled transaction: snapshot, saving and
// events held around the inner create, the scheduled transaction's identifier
// and flags, the dropped events re-posted, its bookkeeping, the comparison
// and one save. after runs between the inner create and the re-posting.
std::shared_ptr<Transaction> createScheduled(TalloraManager& facade, const std::shared_ptr<TLAccount>& account,
                                             const std::shared_ptr<ScheduledTransactionHandler>& scheduled, const QString& payeeName,
                                             const QStringList& tagsNames, const std::function<std::shared_ptr<Transaction>()>& createOne,
                                             const std::function<void(const std::shared_ptr<Transaction>&)>& after);

} // namespace transaction_shares
