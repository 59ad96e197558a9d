// The all-time period of a report turned into dates: the first and last date
// of the transactions the report can cover, a little widened.
#include "core/foundation/DateHelper.h"
#include "core/foundation/Logging.h"
#include "core/manager/PlanningReads.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AccountCodes.h"
#include "core/model/Category.h"
#include "core/model/FetchHelper.h"
#include "core/model/Payee.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/Tag.h"
#include "core/model/TransactionCodes.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"
#include "platform/store/SqlTranslator.h"

#include <algorithm>
#include <sqlite3.h>
#include <unordered_map>
#include <unordered_set>

namespace {

using Picks = std::vector<std::shared_ptr<Transaction>>;

// Expense: below zero, or a refund. Income: a refund, or above zero.
bool picked(const Transaction& t, bool isExpense)
{
    // A refund counts on both sides, whatever its sign. Any other transaction with an amount of
    // exactly 0 counts on neither. pickedPredicate states the same rule for the store, and the two
    // have to stay alike.
    if (dynamic_cast<const RefundTransaction*>(&t))
        return true;
    return isExpense ? t.amount() < 0 : t.amount() > 0;
}

// Every entry must be non-null and have a date, as the comparison dereferences both; dated() sees
// to that. Entries with equal dates keep their order.
void sortByDate(Picks& list)
{
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return *a->date() < *b->date(); });
}

// The transactions of the payees or tags that count for the side.
template <typename Owner>
Picks pickedFrom(const std::vector<std::shared_ptr<Owner>>& owners, bool isExpense)
{
    // A transaction is added once for each listed owner it is found under, so repeats are possible
    // and count as separate picks in rangeOf.
    Picks picks;
    for (const auto& owner : owners)
        if (owner)
            for (const auto& t : owner->transactions())
                if (picked(*t, isExpense))
                    picks.push_back(t);
    return picks;
}

Picks dated(const Picks& list)
{
    Picks out;
    for (const auto& t : list)
        if (t && t->date())
            out.push_back(t);
    return out;
}

// [first − 1 day, last + lastPad], or the single pick's date + 100000 s;
// `count` is the number of picks (two or more all read alike).
std::optional<TalloraManager::DateRange> rangeOfEnds(const std::optional<Date>& first, const std::optional<Date>& last, size_t count,
                                                     double lastPad)
{
    if (count == 0 || !first || !last)
        return std::nullopt;
    // With a single pick at 1000000 s the range runs from 913600 to 1100000. With two picks at
    // 1000000 and 2000000 and a pad of 2 it runs from 913600 to 2000002.
    const Date start(first->timeIntervalSince1970() - 86400);
    if (count == 1)
        return TalloraManager::DateRange{start, Date(first->timeIntervalSince1970() + 100000)};
    return TalloraManager::DateRange{start, Date(last->timeIntervalSince1970() + lastPad)};
}

std::optional<TalloraManager::DateRange> rangeOf(Picks picks, double lastPad)
{
    // Undated entries are dropped before sorting and counting, so a list with one dated and one
    // undated entry is treated as a single pick.
    picks = dated(picks);
    if (picks.empty())
        return std::nullopt;
    sortByDate(picks);
    return rangeOfEnds(picks.front()->date(), picks.back()->date(), picks.size(), lastPad);
}

Picks allTransactionsSortedByDate(const std::shared_ptr<TLAccount>& account, int status)
{
    // The undated rows have to go before the sort, which reads each date unchecked.
    Picks list = dated(FetchHelper::fetchTransactionsFromAccount(account, Date::distantPast(), Date::distantFuture(), status));
    sortByDate(list);
    return list;
}

// Up to `limit` dated rows matching the predicate, earliest or latest
// first; the store sorts and cuts them in SQL (unsaved changes take part).
Picks fetchByDate(ManagedObjectContext* context, const Predicate& predicate, bool ascending, int limit)
{
    // Rows without a date are ruled out in the query itself, otherwise they could use up the
    // limit.
    FetchRequest request(Transaction::entityName(), predicate && Predicate::notNull(QStringLiteral("date")),
                         {SortDescriptor(QStringLiteral("date"), ascending)});
    request.fetchLimit = limit;
    Error error;
    auto found = context->fetch<Transaction>(request, &error);
    // A failed fetch is logged and answered like one without matches.
    if (error.code != 0) {
        logMessage("General", LogLevel::Info, "%@", error.message);
        return {};
    }
    return found;
}

// The same rows read along the date index, which stops at the first rows
// that match; without it SQLite would pick the kind's index and sort every
// row of the book. None when the context holds unsaved changes (they must
// take part) or the store cannot answer this way.
std::optional<Picks> readByDateIndex(ManagedObjectContext* context, const Predicate& predicate, bool ascending, int limit)
{
    // The hand-written query covers one table only and sees only what is stored. An entity spread
    // over several tables, or a context with unsaved changes, therefore goes back to the ordinary
    // fetch.
    const auto& store = context->persistentStore();
    const EntityDescription* entity = context->model().entity(Transaction::entityName());
    if (!store || !entity || context->hasChanges() || entity->familyTables().size() != 1)
        return std::nullopt;
    const int table = entity->familyTables().front();
    const TableDescription& description = context->model().tables()[size_t(table)];
    if (!description.indexedColumns.contains(QStringLiteral("date")))
        return std::nullopt;
    // The table can hold rows of several kinds. The query names the stored ids of the concrete
    // ones that live in it, which is the filter the ordinary fetch would otherwise supply.
    QStringList kinds;
    for (const EntityDescription* e : entity->selfAndDescendants())
        if (!e->isAbstract() && e->tableIndex() == table)
            kinds << QString::number(store->storedEntityId(e->index()));
    std::vector<QVariant> binds;
    SqlTranslator translator(*store, binds);
    const QString condition = translator.translate(predicate, entity, QStringLiteral("t0"));
    // A predicate that can't be put into SQL, or an empty list of kinds, gives no usable query, so
    // the caller falls back.
    if (!translator.ok() || kinds.isEmpty())
        return std::nullopt;
    // INDEXED BY makes SQLite refuse the statement if the named index is missing or can't be used,
    // instead of choosing another plan. The refusal shows up as a null statement below. SQLite
    // sorts NULL first when ascending, so without the date condition undated rows would fill the
    // limit.
    const QString name = storesql::quoted(description.name);
    // The kinds' condition is kept off its index ("+"): the date index leads.
    const QString sql = QStringLiteral("SELECT t0.Z_PK FROM ") + name + QStringLiteral(" t0 INDEXED BY ")
                        + storesql::quoted(description.name + QStringLiteral("_date")) + QStringLiteral(" WHERE t0.\"date\" IS NOT NULL AND +t0.Z_ENT IN (")
                        + kinds.join(QLatin1Char(',')) + QStringLiteral(") AND (") + condition + QStringLiteral(") ORDER BY t0.\"date\" ")
                        + (ascending ? QStringLiteral("ASC") : QStringLiteral("DESC")) + QStringLiteral(" LIMIT ") + QString::number(limit);
    sqlite3_stmt* st = store->statement(sql);
    if (!st)
        return std::nullopt;
    // SQLite numbers its parameters from 1, the vector from 0. The translated condition is the
    // only part of the text with parameters; ids and limit are written in as numbers.
    for (size_t i = 0; i < binds.size(); ++i)
        storesql::bindValue(st, int(i) + 1, binds[i]);
    // All keys are collected and the statement is reset before any object is looked up, so no
    // query is still open while the context loads objects.
    std::vector<qint64> keys;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        keys.push_back(sqlite3_column_int64(st, 0));
    sqlite3_reset(st);
    // Any end other than SQLITE_DONE means the keys may be incomplete. They are dropped and the
    // ordinary fetch is used instead.
    if (rc != SQLITE_DONE) {
        logMessage("General", LogLevel::Info, "%@", store->lastErrorMessage());
        return std::nullopt;
    }
    Picks rows;
    // A key whose object can't be had, or has no date by now, is left out, which keeps the promise
    // that every returned row is dated.
    for (qint64 pk : keys)
        if (auto t = std::dynamic_pointer_cast<Transaction>(context->existingObjectWithID(ObjectID{table, pk})); t && t->date())
            rows.push_back(std::move(t));
    return rows;
}

Picks firstByDate(ManagedObjectContext* context, const Predicate& predicate, bool ascending, int limit)
{
    // An empty list from the index is a valid answer, meaning that no row matches. Only nullopt
    // leads to the second, slower way.
    if (auto rows = readByDateIndex(context, predicate, ascending, limit))
        return *rows;
    return fetchByDate(context, predicate, ascending, limit);
}

std::shared_ptr<Transaction> fetchOne(ManagedObjectContext* context, const Predicate& predicate, bool ascending)
{
    auto found = firstByDate(context, predicate, ascending, 1);
    return found.empty() ? nullptr : found.front();
}

// The side's rows as a predicate: a refund, or an amount of the side's sign.
Predicate pickedPredicate(bool isExpense)
{
    // Has to accept the same rows as picked(), because a report may be answered by the query or by
    // the walk over the objects.
    return Predicate::entityIs(RefundTransaction::entityName())
           || Predicate::compare(QStringLiteral("amount"), isExpense ? Predicate::Lt : Predicate::Gt, QVariant(0.0));
}

// The objects of one context with how often each is listed; no context when
// the list is empty or spans contexts (the callers then walk the objects).
template <typename T>
struct Listed {
    // Check this before using the other two members: when the list spans contexts they are left
    // partly filled and only the context is reset.
    ManagedObjectContext* context = nullptr;
    std::vector<ManagedObjectPtr> distinct;
    std::unordered_map<const ManagedObject*, size_t> times;

    explicit Listed(const std::vector<std::shared_ptr<T>>& objects)
    {
        for (const auto& o : objects) {
            if (!o)
                continue;
            // The first non-null entry sets the context and all later ones have to share it. Null
            // entries don't count.
            if (!context)
                context = o->managedObjectContext();
            if (!context || o->managedObjectContext() != context) {
                context = nullptr;
                return;
            }
            // For the list A, B, A this leaves A and B in distinct, with A counted twice and B
            // once.
            if (times[o.get()]++ == 0)
                distinct.push_back(o);
        }
    }
    size_t timesOf(const ManagedObject* o) const
    {
        // Null is never stored, so asking for a transaction's missing payee or account simply
        // gives 0.
        auto it = times.find(o);
        return it == times.end() ? 0 : it->second;
    }
};

// The range of the rows matching the predicate, each counting as many picks
// as picksOf answers (a walk over a list with repeats picks a row again).
template <typename PicksOf>
std::optional<TalloraManager::DateRange> rangeOfMatches(ManagedObjectContext* context, const Predicate& predicate, double lastPad,
                                                        const PicksOf& picksOf)
{
    // Two rows are enough to know whether there is more than one pick, as rangeOfEnds treats any
    // larger number alike. Only a lone row needs picksOf, since repeats can make it count as
    // several.
    const Picks earliest = firstByDate(context, predicate, true, 2);
    if (earliest.empty())
        return std::nullopt;
    // A single row that picksOf counts twice ends at its date plus lastPad, not plus 100000 s,
    // just as the walk over the objects would have it. A count of 0 gives no range.
    const size_t count = earliest.size() >= 2 ? 2 : picksOf(*earliest.front());
    const Picks latest = firstByDate(context, predicate, false, 1);
    return rangeOfEnds(earliest.front()->date(), latest.empty() ? earliest.back()->date() : latest.front()->date(), count, lastPad);
}

} // namespace

// Always answers with a range, unlike the methods below. With no accounts, a null first entry or
// no dated rows it falls back to today.
TalloraManager::DateRange TalloraManager::getMinMaxDatesFromAccounts(const std::vector<std::shared_ptr<TLAccount>>& accounts)
{
    OptionalDate minDate, maxDate;
    ManagedObjectContext* context = accounts.empty() || !accounts.front() ? nullptr : accounts.front()->managedObjectContext();
    if (context) {
        using P = Predicate;
        // Starts from a predicate that matches nothing, so each account can be added with "or".
        // Starting from one that matches everything would let in the rows of every account.
        P any = P::falsePredicate();
        for (const auto& a : accounts) {
            if (!a)
                continue;
            P own = P::compare(QStringLiteral("account.GID"), P::Eq, QVariant(a->GID()));
            // The limit to cleared rows belongs to this one account. It is joined to the account's
            // own condition before the "or", so accounts with another display mode keep all their
            // rows.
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
    // Rows widen the range by one second on each side. The fallback runs from today's date to
    // 86399 s later, one second short of 24 hours.
    const Date start = minDate ? Date(minDate->timeIntervalSince1970() - 1) : today;
    const Date end = maxDate ? Date(maxDate->timeIntervalSince1970() + 1) : Date(today.timeIntervalSince1970() + 86399);
    return {start, end};
}

std::optional<TalloraManager::DateRange> TalloraManager::getMinMaxDatesFromCategories(const std::vector<std::shared_ptr<TLAccount>>& accounts,
                                                                                      const std::vector<std::shared_ptr<TLCategory>>& categories,
                                                                                      bool isExpense)
{
    // An empty account list stands for all accounts of the user, who is taken from the first
    // category. If that entry is null, no accounts are filled in and there is no range.
    std::vector<std::shared_ptr<TLAccount>> sources = accounts;
    if (sources.empty() && !categories.empty() && categories.front())
        if (auto user = categories.front()->user())
            sources = user->accountsArray();
    const Listed<TLAccount> listedAccounts(sources);
    const Listed<TLCategory> listedCategories(categories);
    if (sources.empty() || std::none_of(categories.begin(), categories.end(), [](const auto& c) { return c != nullptr; }))
        return std::nullopt;
    ManagedObjectContext* context = listedAccounts.context;
    // The query can only be used when accounts and categories belong to the same context;
    // otherwise the objects are walked further down.
    if (context && listedCategories.context == context) {
        // Every row of the accounts with a line of a wanted category; a row
        // counts once per such line and per listing of its account.
        using P = Predicate;
        const P predicate = P::inObjects(QStringLiteral("account"), listedAccounts.distinct)
                            && P::compare(QStringLiteral("date"), P::Ge, Date::distantPast())
                            && P::compare(QStringLiteral("date"), P::Lt, Date::distantFuture()) && pickedPredicate(isExpense)
                            && P::any(QStringLiteral("categoriesAssigments"), P::inObjects(QStringLiteral("category"), listedCategories.distinct));
        // For a lone row this repeats the count of the walk. A transaction with two lines of
        // wanted categories in an account listed once counts 2 * 1 = 2, so the range ends 2 s
        // after its date. A category listed twice doesn't double a line, as the walk keeps the
        // wanted categories in a set.
        return rangeOfMatches(context, predicate, 2, [&](const Transaction& t) {
            size_t lines = 0;
            for (const auto& line : t.categoriesAssigments())
                if (auto c = line->category(); c && listedCategories.timesOf(c.get()))
                    ++lines;
            return lines * listedAccounts.timesOf(t.account().get());
        });
    }
    std::unordered_set<const TLCategory*> wanted;
    for (const auto& c : categories)
        if (c)
            wanted.insert(c.get());
    Picks picks;
    for (const auto& account : sources)
        for (const auto& t : allTransactionsSortedByDate(account, 3))
            for (const auto& line : t->categoriesAssigments())
                if (auto c = line->category(); c && wanted.count(c.get()) && picked(*t, isExpense))
                    picks.push_back(t);
    return rangeOf(std::move(picks), 2);
}

std::optional<TalloraManager::DateRange> TalloraManager::getMinMaxDatesFromBudgets(const std::vector<std::shared_ptr<Budget>>& budgets)
{
    // Leaves the balance display mode of the budgets out of the choice of rows.
    return getMinMaxDatesFromBudgets(budgets, false);
}

std::optional<TalloraManager::DateRange> TalloraManager::getMinMaxDatesFromBudgets(const std::vector<std::shared_ptr<Budget>>& budgets,
                                                                                   bool considerBalanceDisplayMode)
{
    Picks picks;
    for (const auto& budget : budgets) {
        if (!budget)
            continue;
        int status = storedValue(TransactionStatus::Cleared);
        if (considerBalanceDisplayMode && planning_reads::budgetBalanceDisplayMode(*budget) == BalanceDisplayMode::ClearedOnly)
            status = storedValue(TransactionStatus::Any);
        for (const auto& account : planning_reads::accountsToMonitor(*budget)) {
            // The account's earliest row, and its latest when it has two.
            ManagedObjectContext* context = account ? account->managedObjectContext() : nullptr;
            if (!context) {
                // Without a context there is nothing to query, so the account's rows are fetched
                // and sorted, and the two ends are taken from the list.
                const Picks list = allTransactionsSortedByDate(account, status);
                if (list.empty())
                    continue;
                picks.push_back(list.front());
                // The latest row is added only if it is a different one. Adding a lone row twice
                // would turn one pick into two and lose the wider end of 100000 s.
                if (list.size() >= 2)
                    picks.push_back(list.back());
                continue;
            }
            using P = Predicate;
            P predicate = P::compare(QStringLiteral("account"), P::Eq, account) && P::compare(QStringLiteral("date"), P::Ge, Date::distantPast())
                          && P::compare(QStringLiteral("date"), P::Lt, Date::distantFuture());
            if (status != storedValue(TransactionStatus::Any))
                predicate = predicate && P::compare(QStringLiteral("status"), P::Eq, QVariant(status));
            // Asks for two rows to learn whether the account has a second one, without reading the
            // rest. The ends are enough, as rangeOf only looks at the first and last date and at
            // whether there is more than one pick.
            const Picks earliest = firstByDate(context, predicate, true, 2);
            if (earliest.empty())
                continue;
            picks.push_back(earliest.front());
            if (earliest.size() >= 2)
                if (auto last = fetchOne(context, predicate, false))
                    picks.push_back(last);
        }
        // Undated transfers are dropped first because the sort needs a date on each entry. Of the
        // rest, the latest joins the picks.
        Picks transfers = dated(planning_reads::transferBudgetTransactions(*budget));
        sortByDate(transfers);
        if (!transfers.empty())
            picks.push_back(transfers.back());
    }
    return rangeOf(std::move(picks), 1);
}

std::optional<TalloraManager::DateRange> TalloraManager::getMinMaxDatesFromPayees(const std::vector<std::shared_ptr<Payee>>& payees,
                                                                                  bool isExpense)
{
    // Without a common context the payees' own transaction lists are walked; the query below gives
    // the same picks for the usual case.
    const Listed<Payee> listed(payees);
    if (!listed.context)
        return rangeOf(pickedFrom(payees, isExpense), 1);
    const Predicate predicate = Predicate::inObjects(QStringLiteral("payee"), listed.distinct) && pickedPredicate(isExpense);
    // A transaction has one payee, so a lone row counts as often as that payee is listed.
    return rangeOfMatches(listed.context, predicate, 1, [&](const Transaction& t) { return listed.timesOf(t.payee().get()); });
}

std::optional<TalloraManager::DateRange> TalloraManager::getMinMaxDatesFromTags(const std::vector<std::shared_ptr<Tag>>& tags, bool isExpense)
{
    const Listed<Tag> listed(tags);
    if (!listed.context)
        return rangeOf(pickedFrom(tags, isExpense), 1);
    const Predicate predicate =
        Predicate::any(QStringLiteral("tags"), Predicate::inObjects(QStringLiteral("self"), listed.distinct)) && pickedPredicate(isExpense);
    return rangeOfMatches(listed.context, predicate, 1, [&](const Transaction& t) {
        // A transaction found under several listed tags is picked once for each. A lone expense
        // carrying two listed tags counts 2, so its range ends 1 s after its date and not 100000
        // s.
        size_t times = 0;
        for (const auto& tag : t.tags())
            times += listed.timesOf(tag.get());
        return times;
    });
}
