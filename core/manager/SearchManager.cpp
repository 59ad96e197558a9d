#include "core/manager/SearchManager.h"

#include "core/foundation/ArraySortHelper.h"
#include "core/foundation/FacadeServices.h"
#include "core/manager/PlanningReads.h"
#include "core/manager/TalloraManager.h"
#include "core/manager/TransactionSearchFilter.h"
#include "core/manager/TransactionSort.h"
#include "core/model/Account.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionCodes.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/StoreRows.h"

#include <algorithm>
#include <atomic>

namespace {

const QString kType = QStringLiteral("TRANSACTION_TYPE");
const QString kStatus = QStringLiteral("TRANSACTION_STATUS");
const QString kSortField = QStringLiteral("TRANSACTION_SORT_FIELD_NAME");
const QString kSortAsc = QStringLiteral("TRANSACTION_SORT_IS_ASC");
const QString kSearch = QStringLiteral("TRANSACTION_SEARCH_STRING");
const QString kReconcile = QStringLiteral("TRANSACTION_RECONCILE");
const QString kSearchDate = QStringLiteral("TRANSACTION_SEARCH_DATE");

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

std::unique_ptr<TransactionSearchHelper> makeFilter(const QVariantMap& args)
{
    const QString text = args.value(kSearch).toString();
    std::unique_ptr<TransactionSearchHelper> filter;
    if (!text.isEmpty() && text.at(0) == QLatin1Char('~'))
        filter = std::make_unique<TransactionSearchByRangeHelper>();
    else
        filter = std::make_unique<TransactionSearchHelper>();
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

bool isGone(const std::shared_ptr<TLAccount>& account)
{
    return !account || account->isDeleted();
}

// The source of an account search: the accounts' transactions, or, when their
// sets are not in memory and the text narrows the rows, only the rows the
// store finds for the filter (it then tests each of them as usual). Reading
// a whole ledger into memory for a few matches is what this spares.
std::vector<std::shared_ptr<Transaction>> searchSource(TransactionSearchHelper& filter, const std::vector<std::shared_ptr<TLAccount>>& accounts,
                                                       bool* sourceEmpty)
{
    std::vector<std::shared_ptr<Transaction>> source;
    ManagedObjectContext* ctx = accounts.empty() ? nullptr : accounts.front()->managedObjectContext();
    static std::atomic<uint64_t> slotCache{0};
    const bool inMemory = std::all_of(accounts.begin(), accounts.end(), [](const std::shared_ptr<TLAccount>& a) {
        return StoreRows::isToManyInMemory(*a, a->toManySlot(slotCache, "transactionsHistory"));
    });
    std::optional<Predicate> narrowed;
    if (ctx && ctx->persistentStore() && !inMemory)
        narrowed = filter.storeCandidatesPredicate(*ctx);
    if (narrowed) {
        std::vector<std::shared_ptr<ManagedObject>> owners(accounts.begin(), accounts.end());
        const Predicate ofAccounts = Predicate::inObjects(QStringLiteral("account"), owners);
        Error error;
        source = ctx->fetch<Transaction>(FetchRequest(Transaction::entityName(), ofAccounts && *narrowed), &error);
        if (error.code == 0) {
            *sourceEmpty = !source.empty() ? false : ctx->countForFetchRequest(FetchRequest(Transaction::entityName(), ofAccounts)) == 0;
            return source;
        }
        source.clear();
    }
    for (const auto& a : accounts) {
        auto list = a->transactionsHistory();
        source.insert(source.end(), list.begin(), list.end());
    }
    *sourceEmpty = source.empty();
    return source;
}

} // namespace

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
    delegate.searchThread(nullptr, searchThreadResultArray, searchThreadIsEmptySearch);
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
    } else if (TalloraManager* facade = TalloraManager::existingSharedManager()) {
        source = facade->transactionsForBudget(budget);
    } else {
        source = planning_reads::transactionsOfBudget(*budget);
    }
    auto filter = makeFilter(searchThreadArgDict);
    auto found = filter->searchTransactions(source, planning_reads::budgetCurrency(*budget));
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
    TalloraManager* facade = TalloraManager::existingSharedManager();
    if (facade) {
        source = date ? facade->scheduledTransactionsHandlersArrayForDate(*date) : facade->scheduledTransactionsHandlersArray();
    } else {
        FacadeServices* services = FacadeServices::shared();
        for (auto& s : planning_reads::scheduledTransactionsOfUser(services ? services->getUser() : nullptr))
            if (!date || planning_reads::isScheduledOnDate(*s, *date))
                source.push_back(std::move(s));
    }
    QVariantMap args = searchThreadArgDict;
    args.insert(kStatus, storedValue(TransactionStatus::Any));
    auto filter = makeFilter(args);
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
    auto filter = makeFilter(searchThreadArgDict);
    bool sourceEmpty = true;
    const auto source = searchSource(*filter, {account}, &sourceEmpty);
    auto found = filter->searchTransactions(source);
    SearchThreadsManager::sortResult(found, searchThreadArgDict.value(kSortField).toString(), searchThreadArgDict.value(kSortAsc).toBool(), false);
    searchThreadIsEmptySearch = sourceEmpty;
    searchThreadResultArray = std::move(found);
}

void SearchThreadHandlerAllAccountsTransactions::searchTransactions()
{
    std::vector<std::shared_ptr<TLAccount>> live;
    for (const auto& a : accountsArray)
        if (!isGone(a))
            live.push_back(a);
    auto filter = makeFilter(searchThreadArgDict);
    bool sourceEmpty = true;
    const auto source = searchSource(*filter, live, &sourceEmpty);
    auto found = filter->searchTransactions(source);
    SearchThreadsManager::sortResult(found, searchThreadArgDict.value(kSortField).toString(), searchThreadArgDict.value(kSortAsc).toBool(), true);
    searchThreadIsEmptySearch = sourceEmpty;
    searchThreadResultArray = std::move(found);
}

void SearchThreadsManager::startThreadWithDelegate(const std::shared_ptr<SearchThreadDelegate>& delegate,
                                                   std::shared_ptr<SearchThreadHandler> handler, const QVariantMap& args, bool)
{
    handler->searchThreadDelegate = delegate;
    handler->searchThreadArgDict = args;
    handler->searchTransactions();
    if (auto d = handler->searchThreadDelegate.lock())
        handler->deliver(*d);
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
                                                                   const std::shared_ptr<SearchThreadDelegate>& delegate, bool cancel)
{
    if (!account)
        return;
    auto handler = std::make_shared<SearchThreadHandlerAccountTransactions>();
    handler->account = account;
    startThreadWithDelegate(delegate, handler, searchArgs(type, status, sortBy, search, asc), cancel);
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
                                                                       const std::shared_ptr<SearchThreadDelegate>& delegate, bool cancel)
{
    if (accounts.empty())
        return;
    auto handler = std::make_shared<SearchThreadHandlerAllAccountsTransactions>();
    handler->accountsArray = accounts;
    startThreadWithDelegate(delegate, handler, searchArgs(type, status, sortBy, search, asc), cancel);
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
    startThreadWithDelegate(delegate, handler, searchArgs(type, status, sortBy, search, asc), cancel);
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
    startThreadWithDelegate(delegate, std::make_shared<SearchThreadHandlerScheduledTransactions>(), args, cancel);
}
