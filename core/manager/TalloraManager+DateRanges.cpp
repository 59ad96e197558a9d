// The all-time period of a report turned into dates: the first and last date
// of the transactions the report can cover, a little widened.
#include "core/foundation/DateHelper.h"
#include "core/foundation/Logging.h"
#include "core/manager/PlanningReads.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AccountCodes.h"
#include "core/model/Category.h"
#include "core/model/Payee.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/Tag.h"
#include "core/model/TransactionCodes.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"

#include <algorithm>
#include <functional>

namespace {

using P = Predicate;
using Picks = std::vector<std::shared_ptr<Transaction>>;

// Expense: below zero, or a refund. Income: a refund, or above zero.
P pickedPredicate(bool isExpense)
{
    return P::entityIs(RefundTransaction::entityName()) || P::compare(QStringLiteral("amount"), isExpense ? P::Lt : P::Gt, QVariant(0.0));
}

Picks dated(const Picks& list)
{
    Picks out;
    for (const auto& t : list)
        if (t && t->date())
            out.push_back(t);
    return out;
}

// Up to `limit` dated rows of the predicate, earliest or latest first.
Picks fetchDated(ManagedObjectContext* context, const P& predicate, bool ascending, int limit)
{
    FetchRequest request(Transaction::entityName(), predicate && P::notNull(QStringLiteral("date")),
                         {SortDescriptor(QStringLiteral("date"), ascending)});
    request.fetchLimit = limit;
    Error error;
    auto found = context->fetch<Transaction>(request, &error);
    if (error.code != 0) {
        logMessage("General", LogLevel::Info, "%@", error.message);
        return {};
    }
    return found;
}

std::shared_ptr<Transaction> fetchOne(ManagedObjectContext* context, const P& predicate, bool ascending)
{
    const Picks found = fetchDated(context, predicate, ascending, 1);
    return found.empty() ? nullptr : found.front();
}

// What a range is made of: the earliest and the latest pick, and whether
// there was exactly one pick (a row counts once for every way it was picked:
// a payee listed twice, a row in two of the tags).
struct PickEnds {
    OptionalDate first, last;
    bool single = false;

    void add(const Date& d)
    {
        if (!first || d < *first)
            first = d;
        if (!last || *last < d)
            last = d;
    }
};

// [first − 1 day, last + lastPad], or the single pick's date + 100000 s.
std::optional<TalloraManager::DateRange> rangeOf(const PickEnds& ends, double lastPad)
{
    if (!ends.first || !ends.last)
        return std::nullopt;
    const Date start(ends.first->timeIntervalSince1970() - 86400);
    if (ends.single)
        return TalloraManager::DateRange{start, Date(ends.first->timeIntervalSince1970() + 100000)};
    return TalloraManager::DateRange{start, Date(ends.last->timeIntervalSince1970() + lastPad)};
}

// The ends of the rows the predicate picks, from the earliest two and the
// latest row; `timesPicked` tells how often a lone row counts.
PickEnds endsOf(ManagedObjectContext* context, const P& predicate, const std::function<int(const Transaction&)>& timesPicked)
{
    PickEnds ends;
    if (!context)
        return ends;
    const Picks earliest = fetchDated(context, predicate, true, 2);
    if (earliest.empty())
        return ends;
    ends.add(*earliest.front()->date());
    if (earliest.size() == 1) {
        ends.single = timesPicked(*earliest.front()) == 1;
        return ends;
    }
    if (auto last = fetchOne(context, predicate, false))
        ends.add(*last->date());
    return ends;
}

template <typename T>
std::vector<std::shared_ptr<ManagedObject>> managedObjects(const std::vector<std::shared_ptr<T>>& list)
{
    std::vector<std::shared_ptr<ManagedObject>> out;
    for (const auto& o : list)
        if (o)
            out.push_back(o);
    return out;
}

template <typename T>
ManagedObjectContext* contextOf(const std::vector<std::shared_ptr<T>>& list)
{
    for (const auto& o : list)
        if (o)
            return o->managedObjectContext();
    return nullptr;
}

template <typename T>
int timesListed(const std::vector<std::shared_ptr<T>>& list, const ManagedObject* object)
{
    if (!object)
        return 0;
    return int(std::count_if(list.begin(), list.end(), [object](const auto& o) { return o.get() == object; }));
}

} // namespace

TalloraManager::DateRange TalloraManager::getMinMaxDatesFromAccounts(const std::vector<std::shared_ptr<TLAccount>>& accounts)
{
    OptionalDate minDate, maxDate;
    ManagedObjectContext* context = accounts.empty() || !accounts.front() ? nullptr : accounts.front()->managedObjectContext();
    if (context) {
        P any = P::falsePredicate();
        for (const auto& a : accounts) {
            if (!a)
                continue;
            P own = P::compare(QStringLiteral("account.GID"), P::Eq, QVariant(a->GID()));
            if (a->balanceDisplayMode().value_or(0) == BalanceDisplayMode::ClearedOnly)
                own = own && P::compare(QStringLiteral("status"), P::Eq, QVariant(storedValue(TransactionStatus::Cleared)));
            any = any || own;
        }
        // The earliest and the latest dated row: two one-row queries.
        const P predicate = any && P::notNull(QStringLiteral("date"));
        if (auto first = fetchOne(context, predicate, true))
            minDate = first->date();
        if (auto last = fetchOne(context, predicate, false))
            maxDate = last->date();
    }
    const Date today = DateHelper::timelessDateFromDate(Date::now());
    const Date start = minDate ? Date(minDate->timeIntervalSince1970() - 1) : today;
    const Date end = maxDate ? Date(maxDate->timeIntervalSince1970() + 1) : Date(today.timeIntervalSince1970() + 86399);
    return {start, end};
}

std::optional<TalloraManager::DateRange> TalloraManager::getMinMaxDatesFromCategories(const std::vector<std::shared_ptr<TLAccount>>& accounts,
                                                                                      const std::vector<std::shared_ptr<TLCategory>>& categories,
                                                                                      bool isExpense)
{
    std::vector<std::shared_ptr<TLAccount>> sources = accounts;
    if (sources.empty() && !categories.empty() && categories.front())
        if (auto user = categories.front()->user())
            sources = user->accountsArray();
    const auto wanted = managedObjects(categories);
    // A row is picked once per line in a wanted category and per listing of its account.
    auto timesPicked = [&](const Transaction& t) {
        int lines = 0;
        for (const auto& line : t.categoriesAssigments())
            if (auto c = line->category())
                lines += timesListed(categories, c.get());
        return lines * timesListed(sources, t.account().get());
    };
    const P predicate = P::inObjects(QStringLiteral("account"), managedObjects(sources))
                        && P::any(QStringLiteral("categoriesAssigments"), P::inObjects(QStringLiteral("category"), wanted))
                        && pickedPredicate(isExpense);
    return rangeOf(endsOf(contextOf(sources), predicate, timesPicked), 2);
}

std::optional<TalloraManager::DateRange> TalloraManager::getMinMaxDatesFromBudgets(const std::vector<std::shared_ptr<Budget>>& budgets)
{
    return getMinMaxDatesFromBudgets(budgets, false);
}

std::optional<TalloraManager::DateRange> TalloraManager::getMinMaxDatesFromBudgets(const std::vector<std::shared_ptr<Budget>>& budgets,
                                                                                   bool considerBalanceDisplayMode)
{
    // Each budget picks the first and the last row of every account it
    // watches (one when the account has one row) of its status, and its
    // latest budget transfer.
    struct Watch {
        std::shared_ptr<TLAccount> account;
        std::optional<qint64> status;  // none: every status
    };
    std::vector<Watch> watches;
    PickEnds transfers;
    int transferPicks = 0;
    for (const auto& budget : budgets) {
        if (!budget)
            continue;
        std::optional<qint64> status = storedValue(TransactionStatus::Cleared);
        if (considerBalanceDisplayMode && planning_reads::budgetBalanceDisplayMode(*budget) == BalanceDisplayMode::ClearedOnly)
            status.reset();
        for (const auto& account : planning_reads::accountsToMonitor(*budget))
            if (account)
                watches.push_back({account, status});
        OptionalDate latest;
        for (const auto& t : dated(planning_reads::transferBudgetTransactions(*budget)))
            if (!latest || !(*t->date() < *latest))
                latest = t->date();
        if (latest) {
            transfers.add(*latest);
            ++transferPicks;
        }
    }
    P any = P::falsePredicate();
    ManagedObjectContext* context = nullptr;
    for (const auto& w : watches) {
        P own = P::compare(QStringLiteral("account"), P::Eq, w.account);
        if (w.status)
            own = own && P::compare(QStringLiteral("status"), P::Eq, QVariant(*w.status));
        any = any || own;
        if (!context)
            context = w.account->managedObjectContext();
    }
    auto timesPicked = [&](const Transaction& t) {
        const auto account = t.account();
        return int(std::count_if(watches.begin(), watches.end(), [&](const Watch& w) {
            return w.account == account && (!w.status || t.status() == *w.status);
        }));
    };
    PickEnds ends = watches.empty() ? PickEnds() : endsOf(context, any, timesPicked);
    const bool rowsSingle = ends.single;
    const bool rowsAny = ends.first.has_value();
    if (transfers.first) {
        ends.add(*transfers.first);
        ends.add(*transfers.last);
    }
    ends.single = rowsAny ? rowsSingle && transferPicks == 0 : transferPicks == 1;
    return rangeOf(ends, 1);
}

std::optional<TalloraManager::DateRange> TalloraManager::getMinMaxDatesFromPayees(const std::vector<std::shared_ptr<Payee>>& payees,
                                                                                  bool isExpense)
{
    auto timesPicked = [&](const Transaction& t) { return timesListed(payees, t.payee().get()); };
    const P predicate = P::inObjects(QStringLiteral("payee"), managedObjects(payees)) && pickedPredicate(isExpense);
    return rangeOf(endsOf(contextOf(payees), predicate, timesPicked), 1);
}

std::optional<TalloraManager::DateRange> TalloraManager::getMinMaxDatesFromTags(const std::vector<std::shared_ptr<Tag>>& tags, bool isExpense)
{
    auto timesPicked = [&](const Transaction& t) {
        int n = 0;
        for (const auto& tag : t.tags())
            n += timesListed(tags, tag.get());
        return n;
    };
    const P predicate = P::any(QStringLiteral("tags"), P::inObjects(QStringLiteral("self"), managedObjects(tags))) && pickedPredicate(isExpense);
    return rangeOf(endsOf(contextOf(tags), predicate, timesPicked), 1);
}
