/*
 * Reads values of scheduled transactions, budgets and their links from the model objects. Many
 * functions hand on a single getter; the others add a rule, such as the fallback for a budget's
 * currency, the amount a transaction counts for in a budget, or how several lists are joined and
 * filtered. They keep no state of their own and need no order of calls. An empty optional means
 * that there is no value, which is not the same as zero.
 */
#include "core/manager/PlanningReads.h"

#include "core/foundation/FacadeServices.h"
#include "core/model/Account.h"
#include "core/model/AccountCodes.h"
#include "core/model/AppSettings.h"
#include "core/model/LinkedEntities.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionCodes.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "platform/foundation/Notification.h"
#include "platform/store/ManagedObjectModel.h"

namespace planning_reads {

namespace {

// Turns a null variant into an invalid one, so that callers need to test only isValid to know
// whether a value is stored.
QVariant stored(const ManagedObject& o, const char* key)
{
    const QVariant v = o.valueForKey(QString::fromLatin1(key));
    return v.isValid() && !v.isNull() ? v : QVariant();
}

template <typename T>
std::vector<std::shared_ptr<T>> toMany(const ManagedObject& o, const char* key)
{
    std::vector<std::shared_ptr<T>> out;
    for (const QVariant& v : stored(o, key).toList())
        if (auto t = std::dynamic_pointer_cast<T>(v.value<ObjectPtr>()))
            out.push_back(std::move(t));
    return out;
}

} // namespace

int scheduledType(const ScheduledTransactionHandler& s)
{
    return s.type();
}

bool isScheduledTransfer(const ScheduledTransactionHandler& s)
{
    return s.type() == TransactionKind::Transfer;
}

double scheduledAmount(const ScheduledTransactionHandler& s)
{
    return s.amount();
}

QString scheduledNotes(const ScheduledTransactionHandler& s)
{
    return s.notes();
}

QString scheduledOriginalCurrency(const ScheduledTransactionHandler& s)
{
    return s.originalCurrency();
}

double scheduledOriginalAmount(const ScheduledTransactionHandler& s)
{
    return s.originalAmount();
}

std::shared_ptr<TLAccount> scheduledRecipientAccount(const ScheduledTransactionHandler& s)
{
    return s.recipientAccountOrNone();
}

OptionalDate scheduledExecuteDate(const ScheduledTransactionHandler& s)
{
    return s.executeDate();
}

OptionalDate firstWaitingExecuteDate(const ScheduledTransactionHandler& s)
{
    // Either date is enough to go on; only a handler with neither is answered here, without asking
    // it for a waiting date.
    if (!s.firstExecuteDate() && !s.executeDate())
        return std::nullopt;
    return s.firstWaitingExecuteDate();
}

bool isScheduledOnDate(const ScheduledTransactionHandler& s, const Date& date)
{
    return s.isScheduledForDate(date);
}

// Tries the budget's own currency, then its user's default, then USD, so the result is never
// empty. A budget without a currency whose user defaults to EUR gives EUR.
QString budgetCurrency(const Budget& b)
{
    const QString own = b.currencyName();
    if (!own.isEmpty())
        return own;
    std::shared_ptr<User> user = b.user();
    // The facade's user steps in only when the budget has none. A budget whose own user lacks a
    // default currency goes straight to USD.
    if (!user)
        if (FacadeServices* facade = FacadeServices::shared())
            user = facade->getUser();
    if (user)
        if (auto settings = user->appSettings())
            if (!settings->defaultCurrency().isEmpty())
                return settings->defaultCurrency();
    return QStringLiteral("USD");
}

qint64 budgetBalanceDisplayMode(const Budget& b)
{
    return b.balanceDisplayMode();
}

std::vector<std::shared_ptr<TLAccount>> accountsToMonitor(const Budget& b)
{
    return b.accountsToMonitor();
}

std::vector<std::shared_ptr<Transaction>> transferBudgetTransactions(const Budget& b)
{
    std::vector<std::shared_ptr<Transaction>> out;
    // Outgoing transfers come first, then incoming ones. Nothing is sorted or compared, so a
    // transfer present in both lists comes out twice.
    for (auto& t : b.transferBudgetTransactionFrom())
        out.push_back(std::move(t));
    for (auto& t : b.transferBudgetTransactionTo())
        out.push_back(std::move(t));
    return out;
}

// The result is signed: positive for money spent, negative for money coming back. Sources are
// tried in order: the budget's own rule, the expenses stored on the link, then the transaction's
// amount times the rate. No value means that the transaction does not count for the budget.
std::optional<double> expensesOnTransaction(const Budget& b, const TransactionBudgetLink& link)
{
    auto t = link.transaction();
    if (!t)
        return std::nullopt;
    // A link the budgets' upkeep made carries its rate: the budget's own rule.
    if (link.exchangeRate() != 0 && stored(link, "categoriesExpenses").isValid())
        return b.expensesOnTransaction(t);
    // From here on only links without a rate or without stored expenses remain; for the others the
    // budget has already decided.
    if (t->isVoidCheque() || (t->status() == TransactionStatus::Uncleared && b.balanceDisplayMode() == BalanceDisplayMode::WithUncleared))
        return std::nullopt;
    // Only these four kinds can count; any other gives no value, even when the link has expenses
    // stored.
    const int type = t->type();
    if (type != TransactionKind::Withdraw && type != TransactionKind::Refund && type != TransactionKind::Transfer
        && type != TransactionKind::BudgetTransfer)
        return std::nullopt;
    // A stored value wins over the calculation below even when it is 0, because validity is tested
    // and not the number.
    const QVariant expenses = stored(link, "categoriesExpenses");
    if (expenses.isValid())
        return expenses.toDouble();
    // A rate of 0 means none was set and is taken as 1, otherwise the amount would vanish. The
    // sign is turned because spending is stored negative: -50 at rate 1.2 gives 60, and a refund
    // of 20 gives -24.
    const double rate = link.exchangeRate() != 0 ? link.exchangeRate() : 1.0;
    return -t->realAmount() * rate;
}

} // namespace planning_reads

namespace planning_reads {

// Follows the order of the links and skips a link without a transaction. Two links to one
// transaction would list it twice.
std::vector<std::shared_ptr<Transaction>> transactionsOfBudget(const Budget& b)
{
    std::vector<std::shared_ptr<Transaction>> out;
    for (const auto& link : b.transactionsLinks())
        if (auto t = link->transaction())
            out.push_back(std::move(t));
    return out;
}

// Gathers the handlers account by account. A null user gives an empty list, and a deleted account
// is passed over together with its handlers, even those not deleted themselves.
std::vector<std::shared_ptr<ScheduledTransactionHandler>> scheduledTransactionsOfUser(const std::shared_ptr<User>& user)
{
    std::vector<std::shared_ptr<ScheduledTransactionHandler>> out;
    if (!user)
        return out;
    for (const auto& account : user->accountsArray()) {
        if (account->isDeleted())
            continue;
        for (auto& s : account->scheduledTransactions())
            if (!s->isDeleted())
                out.push_back(std::move(s));
    }
    return out;
}

} // namespace planning_reads
