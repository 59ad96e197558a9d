#include "core/manager/SearchManager.h"
#include "core/manager/AccountNewRows.h"
#include "core/manager/AfterTimers.h"

#include "core/foundation/ArraySortHelper.h"
#include "core/foundation/FacadeServices.h"
#include "core/foundation/Logging.h"
#include "core/manager/PlanningReads.h"
#include "core/manager/TalloraManager.h"
#include "core/manager/TransactionSearchFilter.h"
#include "core/manager/TransactionSort.h"
#include "core/model/Account.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/Transaction.h"
#include "core/model/User.h"
#include "core/model/Budget.h"
#include "core/model/TransactionCodes.h"
#include "platform/foundation/MainThread.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"
#include "platform/store/StoreRows.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <sqlite3.h>
#include <thread>
#include <utility>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Gives the pages of the objects a search let go of back to the system (those
// of every thread's pool). The allocator keeps freed memory for reuse, and
// the worker's objects were freed in the middle of its pool, where their
// pages would stay resident: an all-accounts search of a 100k book leaves
// about 70 MiB so. The worker does it once no search has come for a while:
// searches that follow each other (a text typed into the search field) reuse
// the memory instead of making its pages resident again.
constexpr std::chrono::milliseconds kGiveBackAfterIdle{1000};

void returnFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

const QString kType = QStringLiteral("TRANSACTION_TYPE");
const QString kStatus = QStringLiteral("TRANSACTION_STATUS");
const QString kSortField = QStringLiteral("TRANSACTION_SORT_FIELD_NAME");
const QString kSortAsc = QStringLiteral("TRANSACTION_SORT_IS_ASC");
const QString kSearch = QStringLiteral("TRANSACTION_SEARCH_STRING");
const QString kReconcile = QStringLiteral("TRANSACTION_RECONCILE");
const QString kSearchDate = QStringLiteral("TRANSACTION_SEARCH_DATE");
// The first day of a windowed account search, in seconds since 1970.
const QString kWindowFrom = QStringLiteral("TRANSACTION_WINDOW_FROM");
// The budget's currency, read on the main thread where the budget names none
// and the user's default applies.
const QString kBudgetCurrency = QStringLiteral("TRANSACTION_BUDGET_CURRENCY");

struct KeyedElement {
    std::shared_ptr<Transaction> t;
    QVariant valueForKeyPath(const QString& keyPath) const { return ::valueForKeyPath(t.get(), keyPath); }
};

// By date, then GID, both in one direction; a missing date first. The same
// order as the generic sort by those two key paths, with typed keys.
void sortByDateThenGID(std::vector<std::shared_ptr<Transaction>>& list, bool asc)
{
    struct Row {
        std::optional<double> date;
        QString gid;
        std::shared_ptr<Transaction> t;
    };
    std::vector<Row> rows;
    rows.reserve(list.size());
    for (auto& t : list) {
        const OptionalDate d = t->date();
        rows.push_back({d ? std::optional<double>(d->timeIntervalSince1970()) : std::nullopt, t->GID(), std::move(t)});
    }
    auto compare = [](const Row& a, const Row& b) {
        if (a.date != b.date) {
            if (!a.date || !b.date)
                return a.date ? 1 : -1;
            return *a.date < *b.date ? -1 : 1;
        }
        return a.gid.compare(b.gid, Qt::CaseSensitive);
    };
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) { return asc ? compare(a, b) < 0 : compare(b, a) < 0; });
    for (size_t i = 0; i < rows.size(); ++i)
        list[i] = std::move(rows[i].t);
}

void sortByKeys(std::vector<std::shared_ptr<Transaction>>& list, const std::vector<std::pair<QString, bool>>& keys)
{
    if (keys.size() == 2 && keys[0].first == QLatin1String("date") && keys[1].first == QLatin1String("GID") && keys[0].second == keys[1].second)
        return sortByDateThenGID(list, keys[0].second);
    std::vector<KeyedElement> elements;
    elements.reserve(list.size());
    for (auto& t : list)
        elements.push_back({t});
    elements = ArraySortHelper::sortArrayByAttrNameAndAsc(elements, keys);
    for (size_t i = 0; i < list.size(); ++i)
        list[i] = std::move(elements[i].t);
}

// A scheduled transaction's values by key path, with its next due date
// under the names the scheduled lists sort by.
struct ScheduledKeyedElement {
    std::shared_ptr<ScheduledTransactionHandler> s;
    QVariant valueForKeyPath(const QString& keyPath) const
    {
        if (keyPath == QLatin1String("firstWaitingExecuteDate") || keyPath == QLatin1String("executeDate")) {
            const OptionalDate d = keyPath.startsWith(QLatin1Char('f')) ? planning_reads::firstWaitingExecuteDate(*s)
                                                                         : planning_reads::scheduledExecuteDate(*s);
            return d ? QVariant(d->timeIntervalSince1970()) : QVariant();
        }
        if (keyPath == QLatin1String("type"))
            return planning_reads::scheduledType(*s);
        return ::valueForKeyPath(s.get(), keyPath);
    }
};

std::shared_ptr<TransactionSearchHelper> makeFilter(const QVariantMap& args)
{
    const QString text = args.value(kSearch).toString();
    std::shared_ptr<TransactionSearchHelper> filter;
    if (!text.isEmpty() && text.at(0) == QLatin1Char('~'))
        filter = std::make_shared<TransactionSearchByRangeHelper>();
    else
        filter = std::make_shared<TransactionSearchHelper>();
    filter->setTransactionStatusMask(args.value(kStatus).toInt());
    filter->setTypeMask(args.value(kType).toInt());
    filter->setSearchString(text);
    filter->setTransReconcile(args.value(kReconcile, 0).toInt());
    return filter;
}

// The sort keys of the lists that have a typed sort of their own; any other
// key sorts by its key path, then by GID. Scheduled lists use only the rows
// marked so. "checkbookNumber" is the register's number order (absent numbers
// first), then GID, both in the asked direction.
struct SortFieldRow {
    QLatin1String key;
    TransactionSort::Field field;
    bool scheduled;
};
const SortFieldRow kTypedSortFields[] = {
    {QLatin1String("amount"), TransactionSort::Field::AbsAmount, true},
    {QLatin1String("payee.name"), TransactionSort::Field::PayeeName, true},
    {QLatin1String("desc"), TransactionSort::Field::Description, true},
    {QLatin1String("mainCategory.displayOrder"), TransactionSort::Field::CategoryName, false},
    {QLatin1String("checkbookNumber"), TransactionSort::Field::CheckbookNumber, false},
};

const SortFieldRow* typedSortField(const QString& key)
{
    for (const SortFieldRow& row : kTypedSortFields)
        if (key == row.key)
            return &row;
    return nullptr;
}

// The account's transactions in date order, oldest first. A result sorted by
// date that kept every row is that order already (or its reverse): the date
// order is total, so no second sort is needed.
std::vector<std::shared_ptr<Transaction>> inDateOrder(const std::vector<std::shared_ptr<Transaction>>& source,
                                                      const std::vector<std::shared_ptr<Transaction>>& found, const QString& field, bool asc)
{
    if (field == QLatin1String("date") && found.size() == source.size()) {
        std::vector<std::shared_ptr<Transaction>> out = found;
        if (!asc)
            std::reverse(out.begin(), out.end());
        return out;
    }
    std::vector<std::shared_ptr<Transaction>> out = source;
    TransactionSort::sortTransactions(out, TransactionSort::Field::Date, true);
    return out;
}

bool isGone(const std::shared_ptr<TLAccount>& account)
{
    return !account || account->isDeleted();
}

// The source of an account search: the accounts' transactions, or, when their
// sets are not in memory and the text narrows the rows, only the rows the
// store finds for the filter (it then tests each of them as usual). Reading
// a whole ledger into memory for a few matches is what this spares.
std::vector<std::shared_ptr<Transaction>> searchSource(TransactionSearchHelper& filter, const std::vector<std::shared_ptr<TLAccount>>& accounts,
                                                       bool* sourceEmpty, bool* wholeSets = nullptr)
{
    if (wholeSets)
        *wholeSets = false;
    std::vector<std::shared_ptr<Transaction>> source;
    ManagedObjectContext* ctx = accounts.empty() ? nullptr : accounts.front()->managedObjectContext();
    const bool inMemory =
        std::all_of(accounts.begin(), accounts.end(), [](const std::shared_ptr<TLAccount>& a) { return a->isTransactionsHistoryInMemory(); });
    std::optional<Predicate> narrowed;
    if (ctx && ctx->persistentStore() && !inMemory)
        narrowed = filter.storeCandidatesPredicate(*ctx);
    if (narrowed) {
        std::vector<std::shared_ptr<ManagedObject>> owners(accounts.begin(), accounts.end());
        const Predicate ofAccounts = Predicate::inObjects(QStringLiteral("account"), owners);
        Error error;
        FetchRequest request(Transaction::entityName(), ofAccounts && *narrowed);
        // Over several accounts (the all-accounts list) the accounts keep most
        // rows: one pass over the table beats a lookup per row through the
        // account index. One account's rows are found through the index.
        request.scansTable = accounts.size() > 1;
        source = ctx->fetch<Transaction>(request, &error);
        if (error.code == 0) {
            *sourceEmpty = !source.empty() ? false : ctx->countForFetchRequest(FetchRequest(Transaction::entityName(), ofAccounts)) == 0;
            return source;
        }
        source.clear();
    }
    for (const auto& a : accounts) {
        // A newer search silenced this one: the rest is not read.
        if (filter.isCancelled())
            break;
        auto list = a->transactionsHistory();
        source.insert(source.end(), list.begin(), list.end());
    }
    *sourceEmpty = source.empty();
    if (wholeSets)
        *wholeSets = true;
    return source;
}

bool isInWindow(const Transaction& t, const Date& from)
{
    const OptionalDate date = t.date();
    return date && *date >= from;
}

// Whether a row of the list passes the filter, tested a batch at a time
// so that the first rows tested usually answer.
bool anyAccepted(TransactionSearchHelper& filter, const std::vector<std::shared_ptr<Transaction>>& rows)
{
    return std::any_of(rows.begin(), rows.end(), [&filter](const std::shared_ptr<Transaction>& t) { return filter.isTransactionAccepted(*t); });
}

// The source of a windowed account search: the account's rows dated at or
// after `from`, read by the store's date condition when the set is not in
// memory. rowsBefore: a row before the window (or undated) passes the
// filter; the store is asked for a few such rows first, and for all of them
// only when none of those passes.
std::vector<std::shared_ptr<Transaction>> windowSource(TransactionSearchHelper& filter, const std::shared_ptr<TLAccount>& account,
                                                       const Date& from, bool* sourceEmpty, bool* rowsBefore)
{
    ManagedObjectContext* ctx = account->managedObjectContext();
    if (ctx && ctx->persistentStore() && !account->isTransactionsHistoryInMemory()) {
        const Predicate ofAccount = Predicate::compare(QStringLiteral("account"), Predicate::Eq, account);
        const Predicate before = ofAccount
                                 && (Predicate::compare(QStringLiteral("date"), Predicate::Lt, from) || Predicate::isNull(QStringLiteral("date")));
        Error error;
        auto source = ctx->fetch<Transaction>(
            FetchRequest(Transaction::entityName(), ofAccount && Predicate::compare(QStringLiteral("date"), Predicate::Ge, from)), &error);
        constexpr int kFirstRowsBefore = 64;
        FetchRequest firstBefore(Transaction::entityName(), before);
        firstBefore.fetchLimit = kFirstRowsBefore;
        std::vector<std::shared_ptr<Transaction>> earlier;
        if (error.code == 0)
            earlier = ctx->fetch<Transaction>(firstBefore, &error);
        if (error.code == 0) {
            *rowsBefore = anyAccepted(filter, earlier);
            if (!*rowsBefore && earlier.size() == size_t(kFirstRowsBefore))
                *rowsBefore = anyAccepted(filter, ctx->fetch<Transaction>(FetchRequest(Transaction::entityName(), before), &error));
            if (error.code == 0) {
                *sourceEmpty = source.empty() && earlier.empty();
                return source;
            }
        }
    }
    std::vector<std::shared_ptr<Transaction>> source, earlier;
    for (auto& t : account->transactionsHistory())
        (isInWindow(*t, from) ? source : earlier).push_back(std::move(t));
    *rowsBefore = anyAccepted(filter, earlier);
    *sourceEmpty = source.empty() && earlier.empty();
    return source;
}

// The rows of a first slice: a screenful and a little more.
constexpr int kFirstSliceRows = 200;

// The account's rows of its newest dates for a first slice, read by the
// store's date index: the first day is the date of the slice's last row, and
// every row of that day comes too, so that the slice is the start of the
// date order. None when the account has no more dated rows than that (the
// whole answer is as quick) or only the objects can tell.
std::optional<std::pair<Date, std::vector<std::shared_ptr<Transaction>>>> newestRows(const std::shared_ptr<TLAccount>& account)
{
    ManagedObjectContext* ctx = account->managedObjectContext();
    if (!ctx || !ctx->persistentStore() || account->isTransactionsHistoryInMemory())
        return std::nullopt;
    const Predicate ofAccount = Predicate::compare(QStringLiteral("account"), Predicate::Eq, account);
    FetchRequest newest(Transaction::entityName(), ofAccount && Predicate::notNull(QStringLiteral("date")), {SortDescriptor(QStringLiteral("date"), false)});
    newest.fetchLimit = kFirstSliceRows;
    Error error;
    const auto first = ctx->fetch<Transaction>(newest, &error);
    if (error.code != 0 || first.size() < size_t(kFirstSliceRows) || !first.back()->date())
        return std::nullopt;
    const Date from = *first.back()->date();
    auto rows = ctx->fetch<Transaction>(FetchRequest(Transaction::entityName(), ofAccount && Predicate::compare(QStringLiteral("date"), Predicate::Ge, from)),
                                        &error);
    if (error.code != 0)
        return std::nullopt;
    return std::make_pair(from, std::move(rows));
}

// The newest rows of the accounts that pass a search with a text, for the
// first slice of an all-accounts answer by date, newest first: every
// accepted row dated at or after the slice's first day, read through each
// account's date index a span of days at a time, from the newest dated row
// back. The answer orders by date and then GID with undated rows last, so
// the slice, in that order, is the answer's start. Each span is chosen from
// how many rows the ones read so far let through; none when the rows that
// pass are too sparse for a slice within kFirstSliceSpanDays (the whole
// answer is then as quick), the store cannot narrow the text or a read fails.
constexpr double kFirstSliceSpanDays = 1024;
constexpr double kFirstSliceFirstDays = 16;

std::optional<std::pair<Date, std::vector<std::shared_ptr<Transaction>>>> newestSearchedRows(
    TransactionSearchHelper& filter, const std::vector<std::shared_ptr<TLAccount>>& accounts)
{
    ManagedObjectContext* ctx = accounts.empty() ? nullptr : accounts.front()->managedObjectContext();
    if (!ctx || !ctx->persistentStore()
        || std::any_of(accounts.begin(), accounts.end(), [](const std::shared_ptr<TLAccount>& a) { return a->isTransactionsHistoryInMemory(); }))
        return std::nullopt;
    const std::optional<Predicate> narrowed = filter.storeCandidatesPredicate(*ctx);
    if (!narrowed)
        return std::nullopt;
    Error error;
    OptionalDate newest;
    for (const auto& a : accounts) {
        FetchRequest last(Transaction::entityName(),
                          Predicate::compare(QStringLiteral("account"), Predicate::Eq, a) && Predicate::notNull(QStringLiteral("date")),
                          {SortDescriptor(QStringLiteral("date"), false)});
        last.fetchLimit = 1;
        const auto row = ctx->fetch<Transaction>(last, &error);
        if (error.code != 0)
            return std::nullopt;
        if (!row.empty() && row.front()->date() && (!newest || *row.front()->date() > *newest))
            newest = row.front()->date();
    }
    if (!newest)
        return std::nullopt;
    constexpr double kDay = 86400;
    const std::vector<std::shared_ptr<ManagedObject>> owners(accounts.begin(), accounts.end());
    const Predicate ofAccounts = Predicate::inObjects(QStringLiteral("account"), owners);
    std::vector<std::shared_ptr<Transaction>> found;
    OptionalDate to;
    double span = kFirstSliceFirstDays;
    while (!filter.isCancelled()) {
        const Date from(newest->timeIntervalSince1970() - span * kDay);
        Predicate dated = ofAccounts && Predicate::compare(QStringLiteral("date"), Predicate::Ge, from);
        if (to)
            dated = dated && Predicate::compare(QStringLiteral("date"), Predicate::Lt, *to);
        const auto rows = ctx->fetch<Transaction>(FetchRequest(Transaction::entityName(), dated && *narrowed), &error);
        if (error.code != 0)
            return std::nullopt;
        for (auto& t : filter.searchTransactions(rows))
            found.push_back(std::move(t));
        if (found.size() >= size_t(kFirstSliceRows))
            return std::make_pair(from, std::move(found));
        // The span the rows let through so far say a slice needs, and a
        // little more.
        const double needed = found.empty() ? 2 * kFirstSliceSpanDays : span * double(kFirstSliceRows) / double(found.size()) * 1.25;
        const double next = std::max(span * 2, needed);
        if (next > kFirstSliceSpanDays)
            return std::nullopt;
        to = from;
        span = next;
    }
    return std::nullopt;
}

// A first slice from its first day and its rows in the answer's order.
SearchFirstSlice sliceOf(const Date& from, const std::vector<std::shared_ptr<Transaction>>& rows)
{
    SearchFirstSlice slice;
    slice.from = from;
    slice.rows.reserve(rows.size());
    for (const auto& t : rows)
        slice.rows.push_back(t->objectID());
    return slice;
}

// Whether an account search whose delegate takes light rows will answer
// with them: the account can be read so and holds enough saved rows (the
// store counts them by the account's index).
bool answersAsLightRows(ManagedObjectContext& context, const std::shared_ptr<TLAccount>& account)
{
    if (!TransactionRowTable::canRead({account}))
        return false;
    const Predicate ofAccount = Predicate::compare(QStringLiteral("account"), Predicate::Eq, account);
    const qint64 rows = context.countForFetchRequest(FetchRequest(Transaction::entityName(), ofAccount));
    return rows > 0 && size_t(rows) >= SearchThreadsManager::lightRowsFrom();
}

} // namespace

size_t& SearchThreadsManager::lightRowsFrom()
{
    static size_t rows = 20000;
    return rows;
}

void SearchThreadsManager::sortResult(std::vector<std::shared_ptr<Transaction>>& list, const QString& field, bool asc, bool allAccounts)
{
    if (const SortFieldRow* row = typedSortField(field))
        return TransactionSort::sortTransactions(list, row->field, asc);
    if (!allAccounts) {
        if (field == QLatin1String("date"))
            return TransactionSort::sortTransactions(list, TransactionSort::Field::Date, asc);
        return sortByKeys(list, {{field, asc}, {QStringLiteral("GID"), asc}});
    }
    if (field == QLatin1String("account"))
        return sortByKeys(list, {{QStringLiteral("account.name"), asc}, {QStringLiteral("GID"), asc}});
    return sortByKeys(list, {{field, asc}, {QStringLiteral("GID"), asc}});
}

void SearchThreadsManager::sortBudgetResult(std::vector<std::shared_ptr<Transaction>>& list, const QString& field, bool asc)
{
    if (field == QLatin1String("amount"))
        return;  // the order of the budget's links, set before filtering
    if (const SortFieldRow* row = typedSortField(field))
        return TransactionSort::sortTransactions(list, row->field, asc);
    return sortByKeys(list, {{field, asc}, {QStringLiteral("GID"), asc}});
}

void SearchThreadsManager::sortScheduledResult(std::vector<std::shared_ptr<ScheduledTransactionHandler>>& list, const QString& field,
                                               bool asc)
{
    if (const SortFieldRow* row = typedSortField(field); row && row->scheduled)
        return TransactionSort::sortTransactions(list, row->field, asc);
    if (field.isEmpty())
        return;
    std::vector<ScheduledKeyedElement> elements;
    elements.reserve(list.size());
    for (auto& s : list)
        elements.push_back({s});
    elements = ArraySortHelper::sortArray(elements, field, asc);
    for (size_t i = 0; i < list.size(); ++i)
        list[i] = std::move(elements[i].s);
}

void SearchThreadHandler::deliver(SearchThreadDelegate& delegate)
{
    if (auto light = std::exchange(searchThreadLightRows, nullptr)) {
        const std::shared_ptr<TLAccount>& subject = account ? account : (accountsArray.empty() ? account : accountsArray.front());
        ManagedObjectContext* context = subject ? subject->managedObjectContext() : nullptr;
        if (context && light->attach(*context))
            return delegate.searchThreadLightResult(std::move(light), searchThreadIsEmptySearch);
        // An account went since its rows were read: the objects' search
        // answers instead.
        lightRowsRequested = false;
        searchTransactions();
    }
    if (searchThreadWindowFrom)
        delegate.searchThreadWindow(*searchThreadWindowFrom, searchThreadRowsBeforeWindow);
    if (std::exchange(allAccountsBalancesFollow, false))
        delegate.searchThreadAllAccountsBalancesFollow();
    // The rows are the delegate's from here on.
    if (!searchThreadBalanceOrder.empty())
        delegate.searchThreadTakingRunningBalanceRows(std::exchange(searchThreadBalanceOrder, {}));
    delegate.searchThreadTakingResult(std::exchange(searchThreadResultArray, {}), searchThreadIsEmptySearch);
}

bool SearchThreadHandler::answerWithLightRows(const std::vector<std::shared_ptr<TLAccount>>& accounts)
{
    ManagedObjectContext* ctx = accounts.empty() ? nullptr : accounts.front()->managedObjectContext();
    if (!lightRowsRequested || !filter || !filter->searchString().isEmpty() || searchThreadArgDict.value(kSortField).toString() != QLatin1String("date")
        || !ctx || ctx->hasChanges() || !TransactionRowTable::canRead(accounts))
        return false;
    auto table = TransactionRowTable::read(*ctx, accounts, SearchThreadsManager::lightRowsFrom());
    if (!table)
        return false;
    table->workOutBalances(accounts);
    table->keepAccepted(filter->typeMask(), filter->transactionStatusMask(), filter->transReconcile());
    table->sortByDate();
    searchThreadIsEmptySearch = false;
    searchThreadLightRows = std::move(table);
    return true;
}

void SearchThreadHandlerScheduledTransactions::deliver(SearchThreadDelegate& delegate)
{
    delegate.searchThread(nullptr, searchThreadScheduledResultArray, searchThreadIsEmptySearch);
}

void SearchThreadHandlerBudgetTransactions::searchTransactions()
{
    searchThreadResultArray.clear();
    if (!budget) {
        searchThreadIsEmptySearch = true;
        return;
    }
    const QString field = searchThreadArgDict.value(kSortField).toString();
    const bool asc = searchThreadArgDict.value(kSortAsc).toBool();
    std::vector<std::shared_ptr<Transaction>> source;
    if (field == QLatin1String("amount")) {
        // By what each transaction counts against the budget, read once per link.
        std::vector<std::pair<double, std::shared_ptr<Transaction>>> rows;
        for (const auto& link : budget->transactionsLinks())
            if (auto t = link->transaction())
                rows.emplace_back(planning_reads::expensesOnTransaction(*budget, *link).value_or(0.0), std::move(t));
        std::stable_sort(rows.begin(), rows.end(), [asc](const auto& a, const auto& b) { return asc ? a.first < b.first : a.first > b.first; });
        source.reserve(rows.size());
        for (auto& r : rows)
            source.push_back(std::move(r.second));
    } else if (TalloraManager* facade = platform::isMainThread() ? TalloraManager::existingSharedManager() : nullptr) {
        source = facade->transactionsForBudget(budget);
    } else {
        source = planning_reads::transactionsOfBudget(*budget);
    }
    // The filter made on the main thread, where it read the user's switches.
    if (!filter)
        filter = makeFilter(searchThreadArgDict);
    const QString currency = searchThreadArgDict.contains(kBudgetCurrency) ? searchThreadArgDict.value(kBudgetCurrency).toString()
                                                                           : planning_reads::budgetCurrency(*budget);
    auto found = filter->searchTransactions(source, currency);
    SearchThreadsManager::sortBudgetResult(found, field, asc);
    searchThreadIsEmptySearch = source.empty();
    searchThreadResultArray = std::move(found);
}

void SearchThreadHandlerScheduledTransactions::searchTransactions()
{
    searchThreadScheduledResultArray.clear();
    const QVariant dateValue = searchThreadArgDict.value(kSearchDate);
    OptionalDate date;
    if (dateValue.isValid() && !dateValue.isNull())
        date = Date(dateValue.toDouble());
    std::vector<std::shared_ptr<ScheduledTransactionHandler>> source;
    // The worker reads its own copy of the user; the facade belongs to the
    // main thread.
    TalloraManager* facade = platform::isMainThread() ? TalloraManager::existingSharedManager() : nullptr;
    if (facade) {
        source = date ? facade->scheduledTransactionsHandlersArrayForDate(*date) : facade->scheduledTransactionsHandlersArray();
    } else {
        std::shared_ptr<User> owner = user;
        if (!owner && platform::isMainThread())
            if (FacadeServices* services = FacadeServices::shared())
                owner = services->getUser();
        for (auto& s : planning_reads::scheduledTransactionsOfUser(owner))
            if (!date || planning_reads::isScheduledOnDate(*s, *date))
                source.push_back(std::move(s));
    }
    if (!filter)
        filter = makeFilter(searchThreadArgDict);
    // Scheduled transactions have no status to filter by.
    filter->setTransactionStatusMask(storedValue(TransactionStatus::Any));
    auto found = filter->searchScheduledTransactions(source);
    SearchThreadsManager::sortScheduledResult(found, searchThreadArgDict.value(kSortField).toString(),
                                              searchThreadArgDict.value(kSortAsc).toBool());
    searchThreadIsEmptySearch = source.empty();
    searchThreadScheduledResultArray = std::move(found);
}

void SearchThreadHandlerAccountTransactions::searchTransactions()
{
    searchThreadResultArray.clear();
    if (isGone(account)) {
        searchThreadIsEmptySearch = true;
        return;
    }
    if (!filter)
        filter = makeFilter(searchThreadArgDict);
    bool sourceEmpty = true;
    bool whole = false;
    const QVariant window = searchThreadArgDict.value(kWindowFrom);
    searchThreadWindowFrom.reset();
    searchThreadRowsBeforeWindow = false;
    std::vector<std::shared_ptr<Transaction>> source;
    if (window.isValid() && filter->searchString().isEmpty()) {
        // The window's rows are the whole source, for balances too.
        searchThreadWindowFrom = Date(window.toDouble());
        source = windowSource(*filter, account, *searchThreadWindowFrom, &sourceEmpty, &searchThreadRowsBeforeWindow);
        whole = true;
    } else {
        if (firstSliceReady && filter->searchString().isEmpty() && searchThreadArgDict.value(kSortField).toString() == QLatin1String("date")
            && !searchThreadArgDict.value(kSortAsc).toBool())
            handFirstSlice();
        // The first slice shows meanwhile: the light rows replace it.
        if (answerWithLightRows({account}))
            return;
        source = searchSource(*filter, {account}, &sourceEmpty, &whole);
    }
    auto found = filter->searchTransactions(source);
    SearchThreadsManager::sortResult(found, searchThreadArgDict.value(kSortField).toString(), searchThreadArgDict.value(kSortAsc).toBool(), false);
    searchThreadIsEmptySearch = sourceEmpty;
    searchThreadResultArray = std::move(found);
    searchThreadBalanceOrder.clear();
    if (computesRunningBalances && whole) {
        // The whole account is in hand: its balances need no second read of
        // every row on the main thread.
        searchThreadBalanceOrder = inDateOrder(source, searchThreadResultArray, searchThreadArgDict.value(kSortField).toString(),
                                               searchThreadArgDict.value(kSortAsc).toBool());
    }
}

void SearchThreadHandlerAccountTransactions::handFirstSlice()
{
    auto newest = newestRows(account);
    if (!newest)
        return;
    auto& [from, rows] = *newest;
    auto found = filter->searchTransactions(rows);
    if (found.empty())
        return;
    SearchThreadsManager::sortResult(found, QStringLiteral("date"), false, false);
    SearchFirstSlice slice = sliceOf(from, found);
    if (computesRunningBalances)
        for (const auto& t : inDateOrder(rows, found, QStringLiteral("date"), false))
            slice.ascending.push_back(t->objectID());
    firstSliceReady(std::move(slice));
}

void SearchThreadHandlerAllAccountsTransactions::handFirstSlice(const std::vector<std::shared_ptr<TLAccount>>& accounts)
{
    auto newest = newestSearchedRows(*filter, accounts);
    if (!newest)
        return;
    auto& [from, found] = *newest;
    SearchThreadsManager::sortResult(found, QStringLiteral("date"), false, true);
    firstSliceReady(sliceOf(from, found));
}

void SearchThreadHandlerAllAccountsTransactions::searchTransactions()
{
    std::vector<std::shared_ptr<TLAccount>> live;
    for (const auto& a : accountsArray)
        if (!isGone(a))
            live.push_back(a);
    if (!filter)
        filter = makeFilter(searchThreadArgDict);
    searchThreadWindowFrom.reset();
    searchThreadRowsBeforeWindow = false;
    bool sourceEmpty = true;
    std::vector<std::shared_ptr<Transaction>> source;
    const QVariant window = searchThreadArgDict.value(kWindowFrom);
    if (window.isValid() && filter->searchString().isEmpty()) {
        // Each account's rows of the window, read by its date index: the
        // rest of a big book is never made objects.
        searchThreadWindowFrom = Date(window.toDouble());
        for (const auto& a : live) {
            if (filter->isCancelled())
                break;
            bool empty = true, before = false;
            auto rows = windowSource(*filter, a, *searchThreadWindowFrom, &empty, &before);
            source.insert(source.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
            sourceEmpty = sourceEmpty && empty;
            searchThreadRowsBeforeWindow = searchThreadRowsBeforeWindow || before;
        }
    } else {
        if (firstSliceReady && !filter->searchString().isEmpty() && searchThreadArgDict.value(kSortField).toString() == QLatin1String("date")
            && !searchThreadArgDict.value(kSortAsc).toBool())
            handFirstSlice(live);
        if (answerWithLightRows(live))
            return;
        source = searchSource(*filter, live, &sourceEmpty);
    }
    auto found = filter->searchTransactions(source);
    SearchThreadsManager::sortResult(found, searchThreadArgDict.value(kSortField).toString(), searchThreadArgDict.value(kSortAsc).toBool(), true);
    searchThreadIsEmptySearch = sourceEmpty;
    searchThreadResultArray = std::move(found);
}

namespace {

// The answer of askWhetherAccountHasRowsMarkedNewSince: the delegate is held
// by its handler, so it lives as long as the search does.
struct AccountNewRowsAnswer : SearchThreadDelegate {
    std::function<void(bool)> answer;
    void searchThread(std::nullptr_t, const std::vector<std::shared_ptr<Transaction>>&, bool isEmptySource) override
    {
        if (answer)
            answer(!isEmptySource);
    }
};

class AccountNewRowsHandler : public SearchThreadHandlerAccountTransactions {
public:
    Date since;
    std::shared_ptr<AccountNewRowsAnswer> answerer = std::make_shared<AccountNewRowsAnswer>();
    // isEmptySource: no row of the account was marked new after `since`.
    void searchTransactions() override
    {
        searchThreadResultArray.clear();
        searchThreadIsEmptySearch = true;
        ManagedObjectContext* ctx = isGone(account) ? nullptr : account->managedObjectContext();
        if (!ctx)
            return;
        FetchRequest request(Transaction::entityName(), Predicate::compare(QStringLiteral("account"), Predicate::Eq, account)
                                                            && Predicate::compare(QStringLiteral("markedAsNewSinceDate"), Predicate::Gt, since));
        request.fetchLimit = 1;
        searchThreadIsEmptySearch = ctx->countForFetchRequest(request) == 0;
    }
};

} // namespace

void askWhetherAccountHasRowsMarkedNewSince(SearchThreadsManager& searches, const std::shared_ptr<TLAccount>& account, const Date& since,
                                            std::function<void(bool)> answer)
{
    if (!account)
        return;
    auto handler = std::make_shared<AccountNewRowsHandler>();
    handler->account = account;
    handler->since = since;
    handler->answerer->answer = std::move(answer);
    const std::shared_ptr<SearchThreadDelegate> delegate = handler->answerer;
    searches.startThreadWithDelegate(delegate, handler, {}, false);
}

// ---------------------------------------------------------------------------
// The worker

namespace {

const char kSearchThreadName[] = "[Tallora] Search";

// The rows made main-context objects in one turn of the main loop: the turn
// ends after this long, so that a long result never holds the loop up (a
// step of rows read together may run past it by a few milliseconds).
constexpr qint64 kHandOverSliceNs = 5'000'000;
constexpr size_t kHandOverRowsPerStep = 100;

// Rows the main context's connection has written since it opened: the main
// thread is the store's one writer, so an unchanged count means the saved
// rows are as they were.
qint64 rowsWrittenBy(const ManagedObjectContext& context)
{
    const auto& store = context.persistentStore();
    return store && store->db() ? qint64(sqlite3_total_changes64(store->db())) : -1;
}

bool isSearchableFile(const ManagedObjectContext* context)
{
    if (!context || !context->persistentStore() || context->isReadOnly())
        return false;
    const QString& path = context->persistentStore()->path();
    return !path.isEmpty() && !path.startsWith(QLatin1Char(':')) && QFileInfo(path).isFile();
}

std::vector<std::shared_ptr<TLAccount>> accountsIn(ManagedObjectContext& context, const std::vector<std::shared_ptr<TLAccount>>& accounts)
{
    std::vector<ObjectID> ids;
    for (const auto& a : accounts)
        if (a && !a->objectID().isTemporary())
            ids.push_back(a->objectID());
    std::vector<std::shared_ptr<TLAccount>> out;
    for (const auto& o : StoreRows::objectsWithIDs(context, ids))
        if (auto a = std::dynamic_pointer_cast<TLAccount>(o))
            out.push_back(std::move(a));
    return out;
}

} // namespace

ManagedObjectContext* SearchThreadHandlerAccountTransactions::workerSourceContext() const
{
    return account && !account->objectID().isTemporary() ? account->managedObjectContext() : nullptr;
}

bool SearchThreadHandlerAccountTransactions::moveSubjectToContext(ManagedObjectContext& context)
{
    auto moved = accountsIn(context, {account});
    account = moved.empty() ? nullptr : moved.front();
    return account != nullptr;
}

ManagedObjectContext* SearchThreadHandlerAllAccountsTransactions::workerSourceContext() const
{
    ManagedObjectContext* context = nullptr;
    for (const auto& a : accountsArray) {
        if (isGone(a))
            continue;
        // A new account has no stored row for the worker to find.
        if (a->objectID().isTemporary() || (context && a->managedObjectContext() != context))
            return nullptr;
        context = a->managedObjectContext();
    }
    return context;
}

namespace {

template <typename T>
ManagedObjectContext* storedContextOf(const std::shared_ptr<T>& subject)
{
    return subject && !subject->isDeleted() && !subject->objectID().isTemporary() ? subject->managedObjectContext() : nullptr;
}

template <typename T>
std::shared_ptr<T> objectIn(ManagedObjectContext& context, const std::shared_ptr<T>& subject)
{
    if (!subject || subject->objectID().isTemporary())
        return nullptr;
    auto found = StoreRows::objectsWithIDs(context, {subject->objectID()});
    return found.empty() ? nullptr : std::dynamic_pointer_cast<T>(found.front());
}

} // namespace

ManagedObjectContext* SearchThreadHandlerBudgetTransactions::workerSourceContext() const
{
    return storedContextOf(budget);
}

bool SearchThreadHandlerBudgetTransactions::moveSubjectToContext(ManagedObjectContext& context)
{
    budget = objectIn(context, budget);
    return budget != nullptr;
}

ManagedObjectContext* SearchThreadHandlerScheduledTransactions::workerSourceContext() const
{
    return storedContextOf(user);
}

bool SearchThreadHandlerScheduledTransactions::moveSubjectToContext(ManagedObjectContext& context)
{
    user = objectIn(context, user);
    return user != nullptr;
}

bool SearchThreadHandlerAllAccountsTransactions::moveSubjectToContext(ManagedObjectContext& context)
{
    std::vector<std::shared_ptr<TLAccount>> live;
    for (const auto& a : accountsArray)
        if (!isGone(a))
            live.push_back(a);
    accountsArray = accountsIn(context, live);
    return accountsArray.size() == live.size();
}

// How far the main thread has read the searched account's rows, in
// row-key order; touched on the main thread only.
struct AccountRowsRead {
    ObjectID after;
    bool done = false;
};

// One search for the worker: the handler (its subject and filter made on the
// main thread), the main-context subjects to put back, and its number.
struct SearchJob {
    std::shared_ptr<SearchThreadHandler> handler;
    std::shared_ptr<TLAccount> mainAccount;
    std::vector<std::shared_ptr<TLAccount>> mainAccounts;
    std::shared_ptr<Budget> mainBudget;
    std::shared_ptr<User> mainUser;
    QString path;
    std::shared_ptr<const ManagedObjectModel> model;
    quint64 number = 0;
    // Set when a newer search of the same list (or the end of everything)
    // silences this one: its delegate hears nothing.
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    // Set once the delegate heard the answer or the search was dropped; the
    // main thread's read-ahead of the account's rows stops then.
    std::shared_ptr<std::atomic<bool>> over = std::make_shared<std::atomic<bool>>(false);
    // Taken by the one side that answers: the worker's hand-over, or the
    // main thread once its read-ahead has every row.
    std::shared_ptr<std::atomic<bool>> claimed = std::make_shared<std::atomic<bool>>(false);
    // Set once the job is counted off the unanswered searches: whichever of
    // the answer, the drop from the queue or the end comes first.
    std::shared_ptr<std::atomic<bool>> countedOff = std::make_shared<std::atomic<bool>>(false);
    // Shared with the read-ahead, when there is one: the hand-over goes on
    // reading the account's rows where it stopped.
    std::shared_ptr<AccountRowsRead> accountRows;
    // The delegate hears a first slice before the answer.
    bool firstSlice = false;
};

// What the worker hands to the main thread: the identities of the rows found
// (in order), then those of the account's rows in date order, and the
// main-context objects made of them so far.
struct HandOverRows {
    std::vector<ObjectID> ids;
    size_t resultCount = 0;
    // The rows found are scheduled transactions, not transactions.
    bool scheduled = false;
    size_t from = 0;
    bool claimed = false;
    // The main-context objects as they are made, in the order of ids (a row
    // gone since leaves no object): the first resultCount objects are the
    // answer, the rest the account's rows in date order for its balances.
    size_t taken = 0;
    std::vector<std::shared_ptr<Transaction>> results;
    std::vector<std::shared_ptr<ScheduledTransactionHandler>> scheduledResults;
    std::vector<std::shared_ptr<Transaction>> balanceOrder;
    // Every object after the answer's a transaction.
    bool orderHolds = true;
    // Every object of one entity is of one class: the entity last seen and
    // whether its objects are transactions spare a cast per row.
    const EntityDescription* lastEntity = nullptr;
    bool lastIsTransaction = false;
    // The answer as light rows, instead of the identities above.
    TransactionRowTablePtr light;
    // Every account's running balances come after the answer.
    bool balancesFollow = false;
    std::shared_ptr<Transaction> asTransaction(ManagedObjectPtr o)
    {
        if (!o)
            return nullptr;
        if (o->entity() != lastEntity || !lastEntity) {
            lastEntity = o->entity();
            lastIsTransaction = dynamic_cast<const Transaction*>(o.get()) != nullptr;
        }
        return lastIsTransaction ? std::static_pointer_cast<Transaction>(std::move(o)) : nullptr;
    }
    void take(ManagedObjectPtr o)
    {
        if (taken++ < resultCount) {
            if (scheduled) {
                if (auto s = std::dynamic_pointer_cast<ScheduledTransactionHandler>(std::move(o)))
                    scheduledResults.push_back(std::move(s));
            } else if (auto t = asTransaction(std::move(o))) {
                results.push_back(std::move(t));
            }
        } else if (orderHolds) {
            auto t = asTransaction(std::move(o));
            orderHolds = t != nullptr;
            balanceOrder.push_back(std::move(t));
        }
    }
};

ManagedObjectContext* mainContextOf(const SearchJob& job)
{
    if (job.mainAccount)
        return job.mainAccount->managedObjectContext();
    if (!job.mainAccounts.empty())
        return job.mainAccounts.front()->managedObjectContext();
    if (job.mainBudget)
        return job.mainBudget->managedObjectContext();
    if (job.mainUser)
        return job.mainUser->managedObjectContext();
    return nullptr;
}

// Puts the main-context subjects back into the handler.
void restoreSubjects(SearchThreadHandler& h, const SearchJob& job)
{
    h.account = job.mainAccount;
    h.accountsArray = job.mainAccounts;
    h.budget = job.mainBudget;
    h.user = job.mainUser;
}

// The worker's state, shared with the hand-overs queued on the main thread
// (they hold it weakly and do nothing once the manager is gone).
struct SearchThreadsManager::Worker : std::enable_shared_from_this<SearchThreadsManager::Worker> {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<SearchJob> queue;
    // The running search's filter, so that a newer search can stop it, and
    // the flag that says it was silenced.
    std::shared_ptr<TransactionSearchHelper> running;
    std::shared_ptr<std::atomic<bool>> runningCancelled;
    bool stopping = false;
    std::thread thread;
    std::atomic<quint64> lastNumber{0};
    std::atomic<int> unanswered{0};
    // The searches not yet answered or dropped, with the list each answers.
    struct Started {
        quint64 number = 0;
        std::weak_ptr<SearchThreadDelegate> delegate;
        std::shared_ptr<std::atomic<bool>> cancelled;
        std::shared_ptr<std::atomic<bool>> countedOff;
    };
    std::vector<Started> started;

    // Every job is counted off once, however many ways it ends.
    void countOff(const std::shared_ptr<std::atomic<bool>>& countedOff)
    {
        if (countedOff && !countedOff->exchange(true))
            --unanswered;
    }

    void noteStarted(const SearchJob& job, const std::weak_ptr<SearchThreadDelegate>& delegate)
    {
        std::lock_guard lock(mutex);
        std::erase_if(started, [](const Started& s) { return s.countedOff->load(); });
        started.push_back({job.number, delegate, job.cancelled, job.countedOff});
    }

    // Silences the searches started before `number` that answer the same
    // delegate (one list searching again) or whose delegate has gone (a list
    // that was replaced): the others go on and are answered. With no
    // delegate, every search started before `number`.
    void cancelOlder(quint64 number, const SearchThreadDelegate* delegate, bool everyList)
    {
        std::deque<SearchJob> dropped;
        {
            std::lock_guard lock(mutex);
            for (auto it = started.begin(); it != started.end();) {
                if (it->countedOff->load()) {
                    it = started.erase(it);
                    continue;
                }
                if (it->number < number) {
                    const auto d = it->delegate.lock();
                    if (everyList || !d || d.get() == delegate)
                        it->cancelled->store(true);
                }
                ++it;
            }
            for (auto it = queue.begin(); it != queue.end();) {
                if (it->cancelled->load()) {
                    dropped.push_back(std::move(*it));
                    it = queue.erase(it);
                } else {
                    ++it;
                }
            }
            if (running && runningCancelled && runningCancelled->load())
                running->cancel();
        }
        for (const auto& job : dropped)
            countOff(job.countedOff);
    }
    void cancelEverything() { cancelOlder(lastNumber.load() + 1, nullptr, true); }

    void enqueue(SearchJob job)
    {
        std::lock_guard lock(mutex);
        if (!thread.joinable())
            thread = std::thread([self = shared_from_this()] { self->run(); });
        queue.push_back(std::move(job));
        wake.notify_one();
    }

    void run();
    // Runs the job; answers what the main thread is to do with its result.
    std::function<void()> search(SearchJob job, std::unique_ptr<ManagedObjectContext>& context);
    // What the last search left for this thread once its answer is on its
    // way, inside its read snapshot.
    std::function<void()> afterAnswer;
    // Every saved transaction of the accounts (the worker's) as light rows
    // with their running balances; null when they cannot be read so.
    // The read stops once nobody waits for them.
    static TransactionRowTablePtr readBalancesOf(const std::vector<std::shared_ptr<TLAccount>>& accounts, const std::function<bool()>& unwanted);
    // Whom they go to: nothing of the job, which the answer lets go of.
    struct BalancesHandOver {
        std::weak_ptr<SearchThreadDelegate> delegate;
        std::shared_ptr<std::atomic<bool>> cancelled;
        // An account of the main context.
        std::weak_ptr<TLAccount> mainAccount;
    };
    // Gives them to the search's delegate on the main thread.
    static void handOverBalances(const std::weak_ptr<Worker>& weak, const BalancesHandOver& to, TransactionRowTablePtr rows);
    static void handOver(const std::weak_ptr<Worker>& weak, std::shared_ptr<SearchJob> job, std::shared_ptr<HandOverRows> rows);
    // Reads the searched account's rows into the main context, one slice a
    // turn, until they are all there or the search is over.
    struct ReadAhead {
        std::shared_ptr<TLAccount> account;
        quint64 number = 0;
        std::shared_ptr<std::atomic<bool>> cancelled;
        std::shared_ptr<std::atomic<bool>> over;
        std::shared_ptr<std::atomic<bool>> claimed;
        std::shared_ptr<std::atomic<bool>> countedOff;
        std::vector<ObjectID> ids;
        std::shared_ptr<AccountRowsRead> rowsRead;
        // What the search is, to answer it here once every row is read.
        std::weak_ptr<SearchThreadDelegate> delegate;
        QVariantMap args;
        bool withBalanceRows = false;
        // The worker's filter: stopped once this side has answered.
        std::shared_ptr<TransactionSearchHelper> workerFilter;
        // The main connection's written rows when the keys were read.
        qint64 writtenAtStart = -1;
    };
    // Answers the search from the rows the read-ahead brought, when they
    // are all there before the worker is done: the same filter and order
    // over the same saved rows, in one turn of the main loop.
    static bool answerFromReadAhead(const std::shared_ptr<Worker>& worker, ReadAhead& state, ManagedObjectContext& context);
    static void readAhead(const std::weak_ptr<Worker>& weak, std::shared_ptr<ReadAhead> state);
    // Reads the account's rows on from where `read` stands for the rest of
    // the slice `spent` is timing.
    static void readAccountRows(ManagedObjectContext& context, const TLAccount& account, AccountRowsRead& read, const QElapsedTimer& spent);
    static void finish(const std::weak_ptr<Worker>& weak, SearchJob& job);
    // Makes the first slice's rows main-context objects and tells the
    // delegate, unless the search is over or silenced by then.
    static void handOverFirstSlice(const std::weak_ptr<Worker>& weak, const SearchJob& job, const SearchFirstSlice& slice);
    // Claims the answer for the worker's side; false when the main thread
    // answered already (the job is let go then, counted off before).
    static bool claimForWorker(SearchJob& job);
};

void SearchThreadsManager::Worker::run()
{
    if (QThread* t = QThread::currentThread())
        t->setObjectName(QString::fromUtf8(kSearchThreadName));
    pthread_setname_np(pthread_self(), QByteArray(kSearchThreadName).left(15).constData());
    std::unique_ptr<ManagedObjectContext> context;
    // Whether a search let go of its objects since the memory was last given back.
    bool freed = false;
    for (;;) {
        SearchJob job;
        {
            std::unique_lock lock(mutex);
            const auto ready = [this] { return stopping || !queue.empty(); };
            if (freed && !wake.wait_for(lock, kGiveBackAfterIdle, ready)) {
                lock.unlock();
                returnFreedMemory();
                freed = false;
                continue;
            }
            wake.wait(lock, ready);
            if (stopping)
                break;
            job = std::move(queue.front());
            queue.pop_front();
            running = job.handler->filter;
            runningCancelled = job.cancelled;
        }
        std::function<void()> answer = search(std::move(job), context);
        {
            std::lock_guard lock(mutex);
            running.reset();
            runningCancelled.reset();
        }
        loop_turns::afterTimers(std::move(answer));
        if (auto after = std::exchange(afterAnswer, nullptr))
            after();
        // The main thread takes the answer while this thread lets go of the
        // objects it searched.
        if (context && context->persistentStore()->hasReadSnapshot()) {
            context->reset();
            context->persistentStore()->endReadSnapshot();
            freed = true;
        }
    }
    context.reset();
}

std::function<void()> SearchThreadsManager::Worker::search(SearchJob job, std::unique_ptr<ManagedObjectContext>& context)
{
    const std::weak_ptr<Worker> weak = weak_from_this();
    auto shared = std::make_shared<SearchJob>(std::move(job));
    if (shared->cancelled->load())
        return [weak, shared] {
            if (claimForWorker(*shared))
                finish(weak, *shared);
        };
    if (!context || context->persistentStore()->path() != shared->path) {
        Error error;
        context = ManagedObjectContext::openReadOnly(shared->path, shared->model, &error);
        if (!context)
            logMessage("General", LogLevel::Warning, "Search on the calling thread: %@", error.message);
    }
    Error error;
    if (!context || !context->persistentStore()->beginReadSnapshot(&error)) {
        // The main thread searches its own objects instead.
        return [weak, shared] {
            if (!claimForWorker(*shared))
                return;
            auto worker = weak.lock();
            if (!worker || shared->cancelled->load())
                return finish(weak, *shared);
            SearchThreadHandler& h = *shared->handler;
            restoreSubjects(h, *shared);
            h.searchTransactions();
            if (auto d = h.searchThreadDelegate.lock())
                h.deliver(*d);
            finish(weak, *shared);
        };
    }
    SearchThreadHandler& h = *shared->handler;
    auto rows = std::make_shared<HandOverRows>();
    if (h.moveSubjectToContext(*context)) {
        if (shared->firstSlice)
            h.firstSliceReady = [weak, shared](SearchFirstSlice slice) {
                loop_turns::afterTimers(
                    [weak, shared, slice = std::move(slice)] { handOverFirstSlice(weak, *shared, slice); });
            };
        h.searchTransactions();
        h.firstSliceReady = nullptr;
        rows->ids.reserve(h.searchThreadResultArray.size() + h.searchThreadScheduledResultArray.size() + h.searchThreadBalanceOrder.size());
        rows->scheduled = dynamic_cast<SearchThreadHandlerScheduledTransactions*>(&h) != nullptr;
        for (const auto& t : h.searchThreadResultArray)
            rows->ids.push_back(t->objectID());
        for (const auto& s : h.searchThreadScheduledResultArray)
            rows->ids.push_back(s->objectID());
        rows->resultCount = rows->ids.size();
        for (const auto& t : h.searchThreadBalanceOrder)
            rows->ids.push_back(t->objectID());
        rows->light = std::move(h.searchThreadLightRows);
        if (h.allAccountsBalancesRequested && !rows->light) {
            // Every account's balances once the answer is on its way, in
            // the same snapshot: the main thread then makes no object for
            // a row the answer does not show.
            rows->balancesFollow = true;
            BalancesHandOver to{h.searchThreadDelegate, shared->cancelled, {}};
            if (!shared->mainAccounts.empty())
                to.mainAccount = shared->mainAccounts.front();
            afterAnswer = [weak, to = std::move(to), accounts = h.accountsArray] {
                // A newer search of the list lets go of the delegate that
                // waits for them.
                const auto unwanted = [&to] { return to.cancelled->load() || to.delegate.expired(); };
                handOverBalances(weak, to, unwanted() ? nullptr : readBalancesOf(accounts, unwanted));
            };
        }
    } else {
        h.searchThreadIsEmptySearch = true;
    }
    // Nothing of the worker's context leaves this thread; the context itself
    // is emptied once the answer is on its way.
    h.searchThreadResultArray.clear();
    h.searchThreadScheduledResultArray.clear();
    h.searchThreadBalanceOrder.clear();
    h.account.reset();
    h.accountsArray.clear();
    h.budget.reset();
    h.user.reset();
    if (rows->scheduled)
        rows->scheduledResults.reserve(rows->resultCount);
    else
        rows->results.reserve(rows->resultCount);
    rows->balanceOrder.reserve(rows->ids.size() - rows->resultCount);
    return [weak, shared = std::move(shared), rows]() mutable { handOver(weak, std::move(shared), rows); };
}

void SearchThreadsManager::Worker::handOver(const std::weak_ptr<Worker>& weak, std::shared_ptr<SearchJob> job, std::shared_ptr<HandOverRows> rows)
{
    auto worker = weak.lock();
    ManagedObjectContext* context = mainContextOf(*job);
    if (!rows->claimed && !claimForWorker(*job))
        return;
    rows->claimed = true;
    if (!worker || job->cancelled->load() || !context)
        return finish(weak, *job);
    if (rows->light) {
        SearchThreadHandler& h = *job->handler;
        restoreSubjects(h, *job);
        h.searchThreadLightRows = std::move(rows->light);
        if (auto d = h.searchThreadDelegate.lock())
            h.deliver(*d);
        return finish(weak, *job);
    }
    QElapsedTimer spent;
    spent.start();
    // The rest of the account's rows by ranges of its index, as the
    // read-ahead did; the keys below then find them in memory.
    if (job->accountRows && !job->accountRows->done && job->mainAccount && !context->hasChanges()) {
        readAccountRows(*context, *job->mainAccount, *job->accountRows, spent);
        if (!job->accountRows->done) {
            loop_turns::afterTimers([weak, job = std::move(job), rows]() mutable { handOver(weak, std::move(job), rows); });
            return;
        }
    }
    const std::vector<ObjectID>& ids = rows->ids;
    const size_t startedAt = rows->from;
    while (rows->from < ids.size() && spent.nsecsElapsed() < kHandOverSliceNs) {
        const size_t to = std::min(ids.size(), rows->from + kHandOverRowsPerStep);
        const std::vector<ObjectID> slice(ids.begin() + qsizetype(rows->from), ids.begin() + qsizetype(to));
        for (auto& o : StoreRows::objectsWithIDs(*context, slice))
            rows->take(std::move(o));
        rows->from = to;
    }
    if (rows->from < ids.size() || (rows->from > startedAt && spent.nsecsElapsed() > kHandOverSliceNs / 2)) {
        // The delegate hears the answer in a turn of its own once the
        // objects took a good part of this one.
        loop_turns::afterTimers([weak, job = std::move(job), rows]() mutable { handOver(weak, std::move(job), rows); });
        return;
    }
    SearchThreadHandler& h = *job->handler;
    restoreSubjects(h, *job);
    h.searchThreadResultArray = std::move(rows->results);
    h.searchThreadScheduledResultArray = std::move(rows->scheduledResults);
    h.allAccountsBalancesFollow = rows->balancesFollow;
    // The account's rows in date order hold only while every one of them
    // is still there.
    h.searchThreadBalanceOrder.clear();
    if (rows->orderHolds && rows->taken > rows->resultCount)
        h.searchThreadBalanceOrder = std::move(rows->balanceOrder);
    rows->balanceOrder.clear();
    // A window may hold no row at all: its balances are still the window's.
    const bool emptyWindow = h.searchThreadWindowFrom && h.computesRunningBalances && rows->ids.empty();
    if (!h.searchThreadBalanceOrder.empty() || emptyWindow) {
        // The rows for balances in this turn, the answer in the next.
        if (auto d = h.searchThreadDelegate.lock()) {
            if (h.searchThreadWindowFrom)
                d->searchThreadWindow(*h.searchThreadWindowFrom, h.searchThreadRowsBeforeWindow);
            d->searchThreadTakingRunningBalanceRows(std::exchange(h.searchThreadBalanceOrder, {}));
        }
        h.searchThreadBalanceOrder.clear();
        loop_turns::afterTimers([weak, job = std::move(job)]() mutable {
            auto w = weak.lock();
            if (w && !job->cancelled->load())
                if (auto d = job->handler->searchThreadDelegate.lock())
                    job->handler->deliver(*d);
            finish(weak, *job);
        });
        return;
    }
    if (auto d = h.searchThreadDelegate.lock())
        h.deliver(*d);
    finish(weak, *job);
}

TransactionRowTablePtr SearchThreadsManager::Worker::readBalancesOf(const std::vector<std::shared_ptr<TLAccount>>& accounts, const std::function<bool()>& unwanted)
{
    std::vector<std::shared_ptr<TLAccount>> live;
    for (const auto& a : accounts)
        if (!isGone(a))
            live.push_back(a);
    ManagedObjectContext* ctx = live.empty() ? nullptr : live.front()->managedObjectContext();
    if (!ctx || ctx->hasChanges() || !TransactionRowTable::canRead(live))
        return nullptr;
    auto table = TransactionRowTable::read(*ctx, live, 0, unwanted);
    if (table && !unwanted())
        table->workOutBalances(live);
    else
        table.reset();
    return table;
}

void SearchThreadsManager::Worker::handOverBalances(const std::weak_ptr<Worker>& weak, const BalancesHandOver& to, TransactionRowTablePtr rows)
{
    loop_turns::afterTimers([weak, to, rows = std::move(rows)]() mutable {
        if (!weak.lock() || to.cancelled->load())
            return;
        // Read in the search's snapshot: they hold while the main context
        // has no change of its own.
        const std::shared_ptr<TLAccount> account = to.mainAccount.lock();
        ManagedObjectContext* context = account ? account->managedObjectContext() : nullptr;
        if (rows && !(context && !context->hasChanges() && rows->attach(*context)))
            rows.reset();
        if (auto d = to.delegate.lock())
            d->searchThreadAllAccountsBalances(std::move(rows));
    });
}

void SearchThreadsManager::Worker::readAhead(const std::weak_ptr<Worker>& weak, std::shared_ptr<ReadAhead> state)
{
    auto worker = weak.lock();
    ManagedObjectContext* context = state->account ? state->account->managedObjectContext() : nullptr;
    // A context with unsaved changes may be mid-way through an edit: the
    // hand-over reads what it still needs then.
    if (!worker || state->over->load() || state->cancelled->load() || !context || context->hasChanges())
        return;
    QElapsedTimer spent;
    spent.start();
    const bool readBefore = state->rowsRead->done;
    readAccountRows(*context, *state->account, *state->rowsRead, spent);
    // The answer takes a turn of its own once the last rows took a good part
    // of this one.
    if (!state->rowsRead->done || (!readBefore && spent.nsecsElapsed() > kHandOverSliceNs / 2))
        loop_turns::afterTimers([weak, state = std::move(state)]() mutable { readAhead(weak, std::move(state)); });
    else
        answerFromReadAhead(worker, *state, *context);
}

void SearchThreadsManager::Worker::readAccountRows(ManagedObjectContext& context, const TLAccount& account, AccountRowsRead& read,
                                                   const QElapsedTimer& spent)
{
    // One range of the account's index a step rather than a look-up by key
    // for each row; the answer still takes exactly the keys read at start.
    while (!read.done && spent.nsecsElapsed() < kHandOverSliceNs)
        read.done = StoreRows::readStoredMembersAfter(context, account, QStringLiteral("transactionsHistory"), read.after, kHandOverRowsPerStep)
                    < kHandOverRowsPerStep;
}

bool SearchThreadsManager::Worker::answerFromReadAhead(const std::shared_ptr<Worker>& worker, ReadAhead& state, ManagedObjectContext& context)
{
    // A save since the keys were read may have added rows they miss.
    if (state.writtenAtStart < 0 || rowsWrittenBy(context) != state.writtenAtStart)
        return false;
    std::vector<std::shared_ptr<Transaction>> source;
    source.reserve(state.ids.size());
    for (auto& o : StoreRows::objectsWithIDs(context, state.ids)) {
        auto t = std::dynamic_pointer_cast<Transaction>(o);
        // A row that is gone or has moved since: the worker's answer holds.
        if (!t || t->account() != state.account)
            return false;
        source.push_back(std::move(t));
    }
    if (state.delegate.expired() || state.claimed->exchange(true))
        return false;
    state.over->store(true);
    if (state.workerFilter)
        state.workerFilter->cancel();
    auto filter = makeFilter(state.args);
    auto found = std::make_shared<std::vector<std::shared_ptr<Transaction>>>(filter->searchTransactions(source));
    const QString field = state.args.value(kSortField).toString();
    const bool asc = state.args.value(kSortAsc).toBool();
    SearchThreadsManager::sortResult(*found, field, asc, false);
    auto ordered = std::make_shared<std::vector<std::shared_ptr<Transaction>>>();
    if (state.withBalanceRows && !source.empty())
        *ordered = inDateOrder(source, *found, field, asc);
    // The delegate hears the rows for balances and then the answer, each in
    // a turn of its own, so that no turn holds the loop up long.
    const bool empty = source.empty();
    const std::weak_ptr<Worker> weak = worker;
    if (!ordered->empty())
        loop_turns::afterTimers([weak, delegate = state.delegate, cancelled = state.cancelled, ordered] {
            auto w = weak.lock();
            if (auto d = delegate.lock(); w && d && !cancelled->load())
                d->searchThreadTakingRunningBalanceRows(std::move(*ordered));
        });
    loop_turns::afterTimers([weak, delegate = state.delegate, cancelled = state.cancelled, found, empty, countedOff = state.countedOff] {
        auto w = weak.lock();
        if (!w)
            return;
        w->countOff(countedOff);
        if (auto d = delegate.lock(); d && !cancelled->load())
            d->searchThreadTakingResult(std::move(*found), empty);
    });
    return true;
}

void SearchThreadsManager::Worker::handOverFirstSlice(const std::weak_ptr<Worker>& weak, const SearchJob& job, const SearchFirstSlice& slice)
{
    auto worker = weak.lock();
    ManagedObjectContext* context = mainContextOf(job);
    // The answer is on its way or in (or the list searched again): it
    // holds everything the slice would show.
    if (!worker || job.cancelled->load() || job.claimed->load() || !context || context->hasChanges())
        return;
    auto d = job.handler ? job.handler->searchThreadDelegate.lock() : nullptr;
    if (!d)
        return;
    auto transactionsOf = [context](const std::vector<ObjectID>& ids, std::vector<std::shared_ptr<Transaction>>& out) {
        out.reserve(ids.size());
        for (auto& o : StoreRows::objectsWithIDs(*context, ids))
            if (auto t = std::dynamic_pointer_cast<Transaction>(o))
                out.push_back(std::move(t));
        // A row gone since the worker read it: the whole answer tells.
        return out.size() == ids.size();
    };
    std::vector<std::shared_ptr<Transaction>> rows, ascending;
    if (!transactionsOf(slice.rows, rows) || !transactionsOf(slice.ascending, ascending))
        return;
    d->searchThreadFirstSlice(slice.from, ascending, rows);
}

void SearchThreadsManager::Worker::finish(const std::weak_ptr<Worker>& weak, SearchJob& job)
{
    job.over->store(true);
    job.handler.reset();
    if (auto worker = weak.lock())
        worker->countOff(job.countedOff);
}

bool SearchThreadsManager::Worker::claimForWorker(SearchJob& job)
{
    if (!job.claimed->exchange(true)) {
        // The hand-over reads what the read-ahead has not yet.
        job.over->store(true);
        return true;
    }
    job.over->store(true);
    job.handler.reset();
    return false;
}

SearchThreadsManager::SearchThreadsManager()
    : m_worker(std::make_shared<Worker>())
{
}

SearchThreadsManager::~SearchThreadsManager()
{
    m_worker->cancelEverything();
    {
        std::lock_guard lock(m_worker->mutex);
        m_worker->stopping = true;
        m_worker->wake.notify_one();
    }
    if (m_worker->thread.joinable())
        m_worker->thread.join();
}

void SearchThreadsManager::cancelAllThreads()
{
    m_worker->cancelEverything();
}

int SearchThreadsManager::runningSearchCount() const
{
    return m_worker->unanswered.load();
}

bool SearchThreadsManager::waitUntilIdle(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (m_worker->unanswered.load() > 0 && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return m_worker->unanswered.load() == 0;
}

void SearchThreadsManager::startThreadWithDelegate(const std::shared_ptr<SearchThreadDelegate>& delegate,
                                                   std::shared_ptr<SearchThreadHandler> handler, const QVariantMap& args, bool cancelPrevSearch)
{
    handler->searchThreadDelegate = delegate;
    handler->searchThreadArgDict = args;
    const quint64 number = ++m_worker->lastNumber;
    if (cancelPrevSearch)
        m_worker->cancelOlder(number, delegate.get(), false);
    ManagedObjectContext* context = handler->workerSourceContext();
    if (!platform::isMainThread() || !QCoreApplication::instance() || !isSearchableFile(context) || context->hasChanges()) {
        handler->searchTransactions();
        if (auto d = handler->searchThreadDelegate.lock())
            handler->deliver(*d);
        return;
    }
    handler->filter = makeFilter(args);
    if (auto d = handler->searchThreadDelegate.lock(); d && handler->account) {
        handler->computesRunningBalances = d->wantsRunningBalances();
        handler->firstSliceRequested = !args.contains(kWindowFrom) && args.value(kSearch).toString().isEmpty() && d->wantsFirstSlice();
    } else if (d && !handler->accountsArray.empty()) {
        handler->firstSliceRequested = !args.value(kSearch).toString().isEmpty() && d->wantsFirstSlice();
        handler->allAccountsBalancesRequested = d->wantsAllAccountsBalances();
    }
    if (auto d = handler->searchThreadDelegate.lock())
        handler->lightRowsRequested = d->wantsLightRows();
    SearchJob job;
    job.mainAccount = handler->account;
    job.mainAccounts = handler->accountsArray;
    job.mainBudget = handler->budget;
    job.mainUser = handler->user;
    job.path = context->persistentStore()->path();
    job.model = context->modelPtr();
    job.number = number;
    job.firstSlice = handler->firstSliceRequested;
    job.handler = std::move(handler);
    std::shared_ptr<Worker::ReadAhead> ahead;
    // A windowed search reads a period's rows once, on the worker: reading
    // the whole account ahead here would cost the main thread what the
    // window spares.
    // A search that hands over a first slice leaves every row to the
    // worker: the slice comes sooner than the main thread could read ahead.
    // An answer that will come as light rows is read on the worker alone:
    // the read-ahead would make an object of every row here.
    if (job.mainAccount && args.value(kSearch).toString().isEmpty() && !args.contains(kWindowFrom) && !job.firstSlice
        && !dynamic_cast<const AccountNewRowsHandler*>(job.handler.get())
        && !job.mainAccount->isTransactionsHistoryInMemory()
        && !(job.handler->lightRowsRequested && answersAsLightRows(*context, job.mainAccount))) {
        ahead = std::make_shared<Worker::ReadAhead>();
        ahead->account = job.mainAccount;
        ahead->number = number;
        ahead->cancelled = job.cancelled;
        ahead->over = job.over;
        ahead->claimed = job.claimed;
        ahead->countedOff = job.countedOff;
        ahead->writtenAtStart = rowsWrittenBy(*context);
        ahead->ids = StoreRows::storedMemberIDs(*context, *job.mainAccount, QStringLiteral("transactionsHistory"));
        ahead->delegate = job.handler->searchThreadDelegate;
        ahead->args = args;
        ahead->withBalanceRows = job.handler->computesRunningBalances;
        ahead->workerFilter = job.handler->filter;
        ahead->rowsRead = std::make_shared<AccountRowsRead>();
        job.accountRows = ahead->rowsRead;
    } else if (job.firstSlice && job.mainAccount
               && !job.mainAccount->isTransactionsHistoryInMemory()) {
        // The answer holds every row of the account: its hand-over reads
        // them by ranges of the account's index, once the worker is done.
        job.accountRows = std::make_shared<AccountRowsRead>();
    }
    ++m_worker->unanswered;
    m_worker->noteStarted(job, job.handler->searchThreadDelegate);
    m_worker->enqueue(std::move(job));
    if (ahead && !ahead->ids.empty())
        loop_turns::afterTimers([weak = std::weak_ptr<Worker>(m_worker), ahead]() mutable { Worker::readAhead(weak, std::move(ahead)); });
}

namespace {

QVariantMap searchArgs(qint32 type, qint32 status, const QString& sortBy, const QString& search, bool asc)
{
    QVariantMap args;
    args.insert(kType, type);
    args.insert(kStatus, status);
    args.insert(kSortField, sortBy);
    args.insert(kSortAsc, asc);
    args.insert(kSearch, search.isNull() ? QStringLiteral("") : search);
    return args;
}

} // namespace

void SearchThreadsManager::startSearchThreadForAccountTransactions(const std::shared_ptr<TLAccount>& account, qint32 type, qint32 status,
                                                                   const QString& sortBy, const QString& search, bool asc,
                                                                   const std::shared_ptr<SearchThreadDelegate>& delegate, bool cancel,
                                                                   const OptionalDate& windowFrom)
{
    if (!account)
        return;
    auto handler = std::make_shared<SearchThreadHandlerAccountTransactions>();
    handler->account = account;
    QVariantMap args = searchArgs(type, status, sortBy, search, asc);
    if (windowFrom && args.value(kSearch).toString().isEmpty())
        args.insert(kWindowFrom, windowFrom->timeIntervalSince1970());
    startThreadWithDelegate(delegate, handler, args, cancel);
}

void SearchThreadsManager::startSearchThreadForAccountTransactionsV2(const std::shared_ptr<TLAccount>& account, qint32 type, qint32 status,
                                                                     const QString& sortBy, qint32 reconcile, const QString& search, bool asc,
                                                                     const std::shared_ptr<SearchThreadDelegate>& delegate, bool cancel)
{
    if (!account)
        return;
    auto handler = std::make_shared<SearchThreadHandlerAccountTransactions>();
    handler->account = account;
    QVariantMap args = searchArgs(type, status, sortBy, search, asc);
    args.insert(kReconcile, reconcile);
    startThreadWithDelegate(delegate, handler, args, cancel);
}

void SearchThreadsManager::startSearchThreadForAllAccountsTransactions(const std::vector<std::shared_ptr<TLAccount>>& accounts, qint32 type,
                                                                       qint32 status, const QString& sortBy, const QString& search, bool asc,
                                                                       const std::shared_ptr<SearchThreadDelegate>& delegate, bool cancel,
                                                                       const OptionalDate& windowFrom)
{
    if (accounts.empty())
        return;
    auto handler = std::make_shared<SearchThreadHandlerAllAccountsTransactions>();
    handler->accountsArray = accounts;
    QVariantMap args = searchArgs(type, status, sortBy, search, asc);
    if (windowFrom && args.value(kSearch).toString().isEmpty())
        args.insert(kWindowFrom, windowFrom->timeIntervalSince1970());
    startThreadWithDelegate(delegate, handler, args, cancel);
}

void SearchThreadsManager::startSearchThreadForAllAccountsTransactionsV2(const std::vector<std::shared_ptr<TLAccount>>& accounts, qint32 type,
                                                                         qint32 status, const QString& sortBy, qint32 reconcile,
                                                                         const QString& search, bool asc,
                                                                         const std::shared_ptr<SearchThreadDelegate>& delegate, bool cancel)
{
    if (accounts.empty())
        return;
    auto handler = std::make_shared<SearchThreadHandlerAllAccountsTransactions>();
    handler->accountsArray = accounts;
    QVariantMap args = searchArgs(type, status, sortBy, search, asc);
    args.insert(kReconcile, reconcile);
    startThreadWithDelegate(delegate, handler, args, cancel);
}

void SearchThreadsManager::startSearchThreadForBudgetTransactions(const std::shared_ptr<Budget>& budget, qint32 type, qint32 status,
                                                                  const QString& sortBy, const QString& search, bool asc,
                                                                  const std::shared_ptr<SearchThreadDelegate>& delegate, bool cancel)
{
    if (!budget)
        return;
    auto handler = std::make_shared<SearchThreadHandlerBudgetTransactions>();
    handler->budget = budget;
    QVariantMap args = searchArgs(type, status, sortBy, search, asc);
    args.insert(kBudgetCurrency, planning_reads::budgetCurrency(*budget));
    startThreadWithDelegate(delegate, handler, args, cancel);
}

void SearchThreadsManager::startSearchThreadForScheduledTransactionsType(qint32 type, const OptionalDate& date, const QString& sortBy,
                                                                         const QString& search, bool asc,
                                                                         const std::shared_ptr<SearchThreadDelegate>& delegate, bool cancel)
{
    QVariantMap args;
    args.insert(kType, type);
    args.insert(kSortField, sortBy.isNull() ? QStringLiteral("") : sortBy);
    args.insert(kSortAsc, asc);
    args.insert(kSearch, search.isNull() ? QStringLiteral("") : search);
    if (date)
        args.insert(kSearchDate, date->timeIntervalSince1970());
    auto handler = std::make_shared<SearchThreadHandlerScheduledTransactions>();
    if (FacadeServices* services = FacadeServices::shared())
        handler->user = services->getUser();
    startThreadWithDelegate(delegate, handler, args, cancel);
}
