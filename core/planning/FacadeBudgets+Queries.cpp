// The budgets' read-only queries, the totals of all budgets and the balance
// forecast. Nothing here changes, saves or posts anything.
#include "core/planning/FacadeBudgets.h"
#include "core/model/TransactionCodes.h"

#include "core/foundation/CurrencyConverter.h"
#include "core/foundation/DateHelper.h"
#include "core/foundation/ScheduledOccurrences.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AppSettings.h"
#include "core/model/Category.h"
#include "core/model/LinkedEntities.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "core/model/Budget.h"
#include "core/foundation/Logging.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_set>

namespace {

// The sum covers the listed transfers as well; they are returned separately so that the account at
// their other end can be adjusted too. A false ok means that a fetch failed and the numbers may be
// partial.
struct PendingRows {
    double sum = 0;
    std::vector<std::shared_ptr<Transaction>> unpairedTransfers;
    bool ok = true;
};

// An account's uncleared rows dated before the end of the day of date
// (date + 86400 exactly: a dated row's distance from it is exact, the two
// being close) or undated: their amounts' sum, and the transfers among
// them whose other leg is not booked and whose other account is listed.
PendingRows pendingRowsOf(const std::shared_ptr<TLAccount>& account, const Date& date, const std::vector<std::shared_ptr<TLAccount>>& listed)
{
    PendingRows out;
    // An account outside a context has no store to ask, so it contributes an empty result that
    // still counts as ok.
    ManagedObjectContext* context = account->managedObjectContext();
    if (!context)
        return out;
    using P = Predicate;
    const P pending = P::compare(QStringLiteral("account"), P::Eq, account) &&
                      P::compare(QStringLiteral("status"), P::Eq, QVariant(qlonglong(storedValue(TransactionStatus::Uncleared)))) &&
                      (P::isNull(QStringLiteral("date")) || P::compare(QStringLiteral("date"), P::Lt, date.dateByAddingTimeInterval(86400.0)));
    Error e;
    out.sum = context->sumForFetchRequest(FetchRequest(Transaction::entityName(), pending), QStringLiteral("amount"), &e);
    std::vector<std::shared_ptr<ManagedObject>> others;
    for (const auto& a : listed)
        if (a)
            others.push_back(a);
    // Transfers are looked for from both ends: withdrawals without a recipientTransaction and
    // deposits without a senderTransaction. The other account has to be among the listed ones,
    // since an account outside the forecast has no entry to adjust.
    Error oe, ie;
    out.unpairedTransfers = context->fetch<Transaction>(
        FetchRequest(TransferWithdrawTransaction::entityName(),
                     pending && P::isNull(QStringLiteral("recipientTransaction")) && P::inObjects(QStringLiteral("recipientAccount"), others)),
        &oe);
    for (auto& t : context->fetch<Transaction>(
             FetchRequest(TransferDepositTransaction::entityName(),
                          pending && P::isNull(QStringLiteral("senderTransaction")) && P::inObjects(QStringLiteral("senderAccount"), others)),
             &ie))
        out.unpairedTransfers.push_back(std::move(t));
    // An error counts if it has either a code or a domain. A failure is logged and whatever the
    // other fetches returned is kept, so the caller can still show a forecast marked as
    // incomplete.
    for (const Error* failure : {&e, &oe, &ie})
        if (failure->code != 0 || !failure->domain.isEmpty()) {
            logMessage("General", LogLevel::Info, "Forecast of pending rows: %@", failure->message);
            out.ok = false;
        }
    return out;
}

// Keeps the order of its input, so the queries built on it return budgets in the order of
// userBudgets() without sorting.
template <typename Pred>
FacadeBudgets::Budgets filtered(const FacadeBudgets::Budgets& all, Pred pred)
{
    FacadeBudgets::Budgets out;
    for (const auto& b : all)
        if (pred(b))
            out.push_back(b);
    return out;
}

// Membership goes by object identity, and nulls are left out. The set holds raw pointers, so the
// categories must stay alive in the caller for as long as it is used.
std::unordered_set<const TLCategory*> categorySet(const std::vector<std::shared_ptr<TLCategory>>& categories)
{
    std::unordered_set<const TLCategory*> s;
    for (const auto& c : categories)
        if (c)
            s.insert(c.get());
    return s;
}

// Falls back to USD when the manager, the user, the settings or the setting itself is missing, so
// callers get a non-empty code.
QString defaultCurrency(TalloraManager* f)
{
    auto user = f ? f->getUser() : nullptr;
    auto settings = user ? user->appSettings() : nullptr;
    return settings && !settings->defaultCurrency().isEmpty() ? settings->defaultCurrency() : QStringLiteral("USD");
}

// The target currency comes first, then the source. Equal currencies, or an empty one on either
// side, leave the amount unchanged; an empty optional can come just from the converter.
std::optional<double> convert(const QString& to, const QString& from, double amount)
{
    if (to == from || from.isEmpty() || to.isEmpty())
        return amount;
    return CurrencyConverter::convertCurrency(to, from, amount);
}

} // namespace

// ---------------------------------------------------------------------------
// Queries

FacadeBudgets::Budgets FacadeBudgets::budgetsForTransaction(const TransactionPtr& t) const
{
    // An uncleared transaction yields no budgets, which also keeps it out of the low and exceeded
    // warnings that start from this query.
    if (!t || t->status() != TransactionStatus::Cleared)
        return {};
    // A budget transfer belongs to its two ends by definition, so the account, category and tag
    // filters are skipped. An end that is not set is left out.
    if (auto transfer = std::dynamic_pointer_cast<TransferBudgetTransaction>(t)) {
        Budgets out;
        for (auto b : {transfer->budgetFrom(), transfer->budgetTo()})
            if (b)
                out.push_back(b);
        return out;
    }
    return filtered(userBudgets(), [&](const BudgetPtr& b) {
        return b->isTransactionAcceptedByAccount(t) && b->isTransactionAcceptedByCategories(t) && b->isTransactionAcceptedByTags(t);
    });
}

FacadeBudgets::Budgets FacadeBudgets::budgetsForAccount(const std::shared_ptr<TLAccount>& account) const
{
    return filtered(userBudgets(), [&](const BudgetPtr& b) { return b->monitorsAccount(account); });
}

FacadeBudgets::Budgets FacadeBudgets::budgetsMonitoredOnlyAccount(const std::shared_ptr<TLAccount>& account) const
{
    return filtered(userBudgets(), [&](const BudgetPtr& b) {
        // The number of links decides: a budget with no account links is not returned, and neither
        // is one that watches this account along with another.
        const auto links = b->accountsLinksToMonitor();
        return links.size() == 1 && links.front()->account() == account;
    });
}

FacadeBudgets::Budgets FacadeBudgets::budgetsMonitoredCategories(const std::vector<std::shared_ptr<TLCategory>>& categories) const
{
    // Needed because all_of over an empty list is true and would let every budget through.
    if (categories.empty())
        return {};
    return filtered(userBudgets(), [&](const BudgetPtr& b) {
        return std::all_of(categories.begin(), categories.end(), [&](const auto& c) { return b->monitorsCategory(c); });
    });
}

// Equal counts plus every monitored category being in the given set stand for equality of the two
// sets, whatever their order. The list should hold distinct, non-null categories: {A, A} has size
// 2 and does not match a budget with the single assignment A.
FacadeBudgets::Budgets FacadeBudgets::budgetsWithSameCategories(const std::vector<std::shared_ptr<TLCategory>>& categories) const
{
    const auto given = categorySet(categories);
    return filtered(userBudgets(), [&](const BudgetPtr& b) {
        if (b->categoriesAssigmentsToMonitorCount() != categories.size())
            return false;
        const auto monitored = b->categoriesToMonitor();
        return std::all_of(monitored.begin(), monitored.end(), [&](const auto& c) { return given.count(c.get()) > 0; });
    });
}

FacadeBudgets::Budgets FacadeBudgets::budgetsMonitoredOnlyCategory(const std::shared_ptr<TLCategory>& category) const
{
    if (!category)
        return {};
    // The category itself is added to its descendants, so a budget qualifies when everything it
    // monitors lies somewhere in that tree; watching a single child is enough.
    auto tree = category->allChildCategories();
    tree.insert(tree.begin(), category);
    const auto inTree = categorySet(tree);
    return filtered(userBudgets(), [&](const BudgetPtr& b) {
        const auto monitored = b->categoriesToMonitor();
        // all_of would accept an empty list, so a budget that monitors no categories has to be
        // ruled out explicitly.
        if (monitored.empty())
            return false;
        return std::all_of(monitored.begin(), monitored.end(), [&](const auto& c) { return inTree.count(c.get()) > 0; });
    });
}

// The same budget can turn up for several categories, for instance when a parent and its child are
// both given, hence the search before adding. The results arrive grouped by category, so they are
// sorted by displayOrder at the end.
FacadeBudgets::Budgets FacadeBudgets::budgetsMonitoredOnlyOneCategory(const std::vector<std::shared_ptr<TLCategory>>& categories) const
{
    Budgets out;
    for (const auto& c : categories)
        for (const auto& b : budgetsMonitoredOnlyCategory(c))
            if (std::find(out.begin(), out.end(), b) == out.end())
                out.push_back(b);
    std::stable_sort(out.begin(), out.end(), [](const auto& x, const auto& y) { return x->displayOrder() < y->displayOrder(); });
    return out;
}

FacadeBudgets::Budgets FacadeBudgets::budgetsWithIntersectionTimeFromDate(const Date& from, const Date& to,
                                                                          const std::vector<std::shared_ptr<TLCategory>>& categories) const
{
    // The budget's range is half-open while the given one includes its end: a budget that starts
    // exactly at to overlaps, one that ends exactly at from does not. A repeatable budget is
    // treated as having no end, so its start alone decides.
    return filtered(budgetsWithSameCategories(categories), [&](const BudgetPtr& b) {
        const Date start = b->startDate().value_or(Date());
        if (b->isRepeatable())
            return !(to < start);
        return from < b->endDate().value_or(Date()) && !(to < start);
    });
}

FacadeBudgets::Budgets FacadeBudgets::budgetsWithIntersectionTimeFromDate(const Date& from,
                                                                          const std::vector<std::shared_ptr<TLCategory>>& categories) const
{
    // Without an upper bound the start of a budget cannot rule out an overlap, so it is not
    // tested: repeatable budgets match, others have to end after from.
    return filtered(budgetsWithSameCategories(categories),
                    [&](const BudgetPtr& b) { return b->isRepeatable() || from < b->endDate().value_or(Date()); });
}

FacadeBudgets::Budgets FacadeBudgets::exceededBudgets() const
{
    return filtered(userBudgets(), [](const BudgetPtr& b) { return b->isExceeded(); });
}

FacadeBudgets::Budgets FacadeBudgets::lowBudgets() const
{
    return filtered(userBudgets(), [](const BudgetPtr& b) { return b->isLow(); });
}

std::vector<FacadeBudgets::TransactionPtr> FacadeBudgets::transactionsForBudget(const BudgetPtr& budget) const
{
    std::vector<TransactionPtr> out;
    auto* f = facade();
    if (!budget || !f)
        return out;
    // The links are read under the manager's monitor, and the returned vector is a separate list
    // that can be used after the lock is released. Just the links in transactionsLinks() are
    // covered, not those of past periods.
    std::lock_guard lock(f->monitor());
    for (const auto& link : budget->transactionsLinks())
        if (auto t = link->transaction())
            out.push_back(std::move(t));
    return out;
}

// ---------------------------------------------------------------------------
// Totals

BudgetTotals FacadeBudgets::budgetTotals() const
{
    BudgetTotals totals;
    auto* f = facade();
    auto user = f ? f->getUser() : nullptr;
    if (!user)
        return totals;
    const QString target = defaultCurrency(f);
    // The flag belongs to the single total passed in. A currency without a rate therefore marks
    // the totals it was meant for, while the amounts of other budgets still add up.
    auto add = [&](BudgetTotal& total, const QString& currency, double value) {
        if (const auto converted = convert(target, currency, value))
            total.value += *converted;
        else
            total.isComplete = false;  // no rate: left out, and the total says so
    };
    for (const auto& b : user->budgets()) {
        const Budget::Figures figures = b->figures();
        add(totals.budgeted, b->currencyName(), figures.balance);
        add(totals.spent, b->currencyName(), figures.expenses);
        add(totals.remaining, b->currencyName(), figures.remaining);
    }
    // The floor is applied to the sum, not to single budgets, so a negative amount still offsets
    // the others: 80 and -30 give 50, while 30 and -50 give 0.
    totals.spent.value = std::max(0.0, totals.spent.value);
    return totals;
}

BudgetTotal FacadeBudgets::totalBudgeted() const
{
    // Each of these three accessors computes the full set of totals and keeps one, so a caller
    // that needs several should call budgetTotals() once.
    return budgetTotals().budgeted;
}

BudgetTotal FacadeBudgets::totalBudgetsSpent() const
{
    return budgetTotals().spent;
}

BudgetTotal FacadeBudgets::totalBudgetsRemaining() const
{
    return budgetTotals().remaining;
}

// ---------------------------------------------------------------------------
// Balance forecast

ForecastScheduled FacadeBudgets::forecastScheduledOf(const std::shared_ptr<ScheduledTransactionHandler>& h)
{
    ForecastScheduled out;
    if (!h)
        return out;
    // The kind is decided by the entity's name, not by a C++ type. A name outside these three
    // leaves kind at its default.
    const QString kind = h->entity() ? h->entity()->name() : QString();
    if (kind == QLatin1String("ScheduledWithdrawTransactionHandler"))
        out.kind = ForecastScheduled::Kind::Withdrawal;
    else if (kind == QLatin1String("ScheduledDepositTransactionHandler"))
        out.kind = ForecastScheduled::Kind::Deposit;
    else if (kind == QLatin1String("ScheduledTransferTransactionHandler"))
        out.kind = ForecastScheduled::Kind::Transfer;
    out.amount = h->valueForKey(QStringLiteral("amount")).toDouble();
    out.currencyName = h->valueForKey(QStringLiteral("currencyName")).toString();
    out.waitingExecutesCount = h->valueForKey(QStringLiteral("waitingExecutesCount")).toLongLong();
    out.recipientAccount = std::dynamic_pointer_cast<TLAccount>(h->valueForKey(QStringLiteral("recipientAccount")).value<ObjectPtr>());
    // The entity's own occurrence arithmetic when it offers it, else a
    // schedule read from its stored fields.
    if (auto own = std::dynamic_pointer_cast<const ScheduledOccurrences>(std::static_pointer_cast<const Object>(h))) {
        out.occurrences = own;
        return out;
    }
    auto s = std::make_shared<RecurringSchedule>();
    // The first execution date anchors the schedule. When it is not stored, the next execution
    // date takes its place, and with neither the conversion gives 0.
    const QVariant first = h->valueForKey(QStringLiteral("firstExecuteDate"));
    const QVariant next = h->valueForKey(QStringLiteral("executeDate"));
    s->firstExecuteDate = Date((first.isValid() && !first.isNull() ? first : next).toDouble());
    s->isRepeatable = h->valueForKey(QStringLiteral("isRepeatable")).toBool();
    s->duration = h->valueForKey(QStringLiteral("duration")).toLongLong();
    s->durationUnits = unsigned(h->valueForKey(QStringLiteral("durationUnits")).toLongLong());
    s->executed = h->valueForKey(QStringLiteral("executesCount")).toLongLong();
    out.occurrences = s;
    return out;
}

BalanceForecast FacadeBudgets::calculateForecastForDate(const Date& date, const std::vector<std::shared_ptr<TLAccount>>& accounts) const
{
    // The other overload skips null accounts before it calls this function, so a can be used
    // without a test.
    return calculateForecastForDate(date, accounts, [](const std::shared_ptr<TLAccount>& a) {
        std::vector<ForecastScheduled> out;
        for (const auto& h : a->scheduledTransactions())
            out.push_back(forecastScheduledOf(h));
        return out;
    });
}

BalanceForecast FacadeBudgets::calculateForecastForDate(const Date& date, const std::vector<std::shared_ptr<TLAccount>>& accounts,
                                                        const ScheduledOf& scheduledOf) const
{
    // Works in two passes. The first collects sums per account, in that account's own currency; a
    // transfer can also change the sums of another listed account, so no balance is final until
    // the pass ends. The second computes the balances and converts them to the default currency
    // for the totals.
    auto* f = facade();
    const QString target = defaultCurrency(f);
    const size_t n = accounts.size();
    std::vector<double> income(n, 0), expense(n, 0), pending(n, 0), transfersIn(n, 0), transfersOut(n, 0);
    // Accounts are matched by identity. No position means that the account is not part of the
    // forecast, and its side of a transfer is then left out.
    auto positionOf = [&](const std::shared_ptr<ManagedObject>& account) -> std::optional<size_t> {
        if (!account)
            return std::nullopt;
        for (size_t i = 0; i < n; ++i)
            if (accounts[i] == account)
                return i;
        return std::nullopt;
    };
    auto currencyAt = [&](size_t i) { return accounts[i]->currencyName(); };
    const Date windowStart = Budget::now();
    // An exclusive end at the midnight after the given day, so that day counts in full whatever
    // time date carries.
    const Date windowEnd = DateHelper::timelessDateFromDate(date).dateByAddingTimeInterval(86400.0);
    bool complete = true;
    // A conversion without a rate counts nothing and marks the forecast incomplete.
    auto converted = [&](const QString& to, const QString& from, double v) {
        const auto r = convert(to, from, v);
        if (!r)
            complete = false;
        return r.value_or(0.0);
    };

    for (size_t i = 0; i < n; ++i) {
        const auto& a = accounts[i];
        // A null account is skipped but keeps its position, so the result vectors stay aligned
        // with the input.
        if (!a)
            continue;
        // The uncleared rows up to the end of the day (undated ones too) as
        // one sum of the store; only the transfers whose other leg is not
        // booked become objects.
        const PendingRows rows = pendingRowsOf(a, date, accounts);
        if (!rows.ok)
            complete = false;
        const double pendingSum = rows.sum;
        for (const auto& t : rows.unpairedTransfers) {
            // This account's own side of the transfer is already in rows.sum; what is added here
            // is the side that is not booked yet. The recipient gains and the sender loses, and
            // fabs makes that independent of the sign the amount is stored with.
            if (auto out = std::dynamic_pointer_cast<TransferWithdrawTransaction>(t); out && !out->recipientTransaction()) {
                if (auto r = positionOf(out->recipientAccount()))
                    pending[*r] += std::fabs(converted(currencyAt(*r), a->currencyName(), t->amount()));
            } else if (auto in = std::dynamic_pointer_cast<TransferDepositTransaction>(t); in && !in->senderTransaction()) {
                if (auto s = positionOf(in->senderAccount()))
                    pending[*s] -= std::fabs(converted(currencyAt(*s), a->currencyName(), t->amount()));
            }
        }
        pending[i] += pendingSum;

        for (const auto& h : scheduledOf(a)) {
            if (!h.occurrences)
                continue;
            const qint64 first = h.occurrences->firstExecuteDateNum(windowStart, windowEnd);
            const qint64 last = h.occurrences->lastExecuteDateNum(windowStart, windowEnd);
            // A -1 means no execution falls in the window. The schedule still matters if
            // executions are waiting, because those are added to the forecast as well.
            if ((first == -1 || last == -1) && h.waitingExecutesCount == 0)
                continue;
            const qint64 executed = h.occurrences->executesCount();
            qint64 m = h.waitingExecutesCount;
            // Occurrences are numbered from 0, so executed is also the number of the next one.
            // With first 3, last 7 and 5 already executed, 7 - 5 + 1 = 3 remain, added to those
            // waiting.
            if (first != -1 && last != -1) {
                if (last < executed)
                    continue;  // every execution of the window was made already
                m += last - std::max(first, executed) + 1;
            }
            // The rate is fetched once for a unit amount and then applied to all executions. A
            // schedule without a currency is taken to be in the account's own. Without a rate the
            // whole schedule is skipped and the forecast marked incomplete.
            const auto rate = convert(a->currencyName(), h.currencyName.isEmpty() ? a->currencyName() : h.currencyName, 1.0);
            if (!rate) {
                complete = false;
                continue;
            }
            const double r = std::fabs(*rate);
            switch (h.kind) {
            // The absolute value makes this an outflow whatever sign the amount is stored with; a
            // deposit below keeps its sign.
            case ForecastScheduled::Kind::Withdrawal: expense[i] += r * std::fabs(h.amount * double(m)); break;
            case ForecastScheduled::Kind::Deposit: income[i] += r * h.amount * double(m); break;
            case ForecastScheduled::Kind::Transfer: {
                // A transfer is an expense here and an income at the recipient, if that account is
                // listed. The same amounts are noted in transfersOut, as a negative, and in
                // transfersIn, so that the totals can take them out again.
                const double moved = r * std::fabs(h.amount * double(m));
                transfersOut[i] -= moved;
                if (auto rp = positionOf(h.recipientAccount)) {
                    const double there = converted(currencyAt(*rp), a->currencyName(), moved);
                    income[*rp] += there;
                    transfersIn[*rp] += there;
                }
                expense[i] += moved;
                break;
            }
            case ForecastScheduled::Kind::Other: break;
            }
        }
    }

    BalanceForecast result;
    double tb = 0, ti = 0, te = 0;
    for (size_t i = 0; i < n; ++i) {
        const auto& a = accounts[i];
        const QString cur = a ? a->currencyName() : target;
        // With a current balance of 1000, expenses of 300, income of 200 and a pending sum of -50,
        // the forecast is 850. A null account counts as 0 in the target currency, so it needs no
        // rate.
        const double balance = (a ? a->ballance() : 0.0) - expense[i] + income[i] + pending[i];
        result.balances.push_back(balance);
        result.incomes.push_back(income[i]);
        result.expenses.push_back(expense[i]);
        auto conv = [&](double v) { return converted(target, cur, v); };
        tb += conv(balance);
        ti += conv(income[i]);
        // Moving money is neither earning nor spending, so transfers are cancelled from the totals
        // though they stay in the account's own figures. A transfer of 100 adds 100 through
        // expense and -100 through transfersOut.
        te += conv(expense[i]) + conv(transfersOut[i]);
        ti -= conv(transfersIn[i]);
    }
    // The totals go last, at index n, so each of the three vectors has one entry more than there
    // are accounts.
    result.incomes.push_back(ti);
    result.expenses.push_back(te);
    result.balances.push_back(tb);
    result.isComplete = complete;
    return result;
}
