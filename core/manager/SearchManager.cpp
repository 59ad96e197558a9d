#include "core/manager/SearchManager.h"

#include "core/foundation/ArraySortHelper.h"
#include "core/manager/TransactionSearchFilter.h"
#include "core/manager/TransactionSort.h"
#include "core/model/Account.h"
#include "core/model/Transaction.h"
#include "platform/store/FetchRequest.h"

namespace {

const QString kType = QStringLiteral("TRANSACTION_TYPE");
const QString kStatus = QStringLiteral("TRANSACTION_STATUS");
const QString kSortField = QStringLiteral("TRANSACTION_SORT_FIELD_NAME");
const QString kSortAsc = QStringLiteral("TRANSACTION_SORT_IS_ASC");
const QString kSearch = QStringLiteral("TRANSACTION_SEARCH_STRING");
const QString kReconcile = QStringLiteral("TRANSACTION_RECONCILE");

struct KeyedElement {
    std::shared_ptr<Transaction> t;
    QVariant valueForKeyPath(const QString& keyPath) const { return ::valueForKeyPath(t.get(), keyPath); }
};

void sortByKeys(std::vector<std::shared_ptr<Transaction>>& list, const std::vector<std::pair<QString, bool>>& keys)
{
    std::vector<KeyedElement> elements;
    elements.reserve(list.size());
    for (auto& t : list)
        elements.push_back({t});
    elements = ArraySortHelper::sortArrayByAttrNameAndAsc(elements, keys);
    for (size_t i = 0; i < list.size(); ++i)
        list[i] = std::move(elements[i].t);
}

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

bool isGone(const std::shared_ptr<TLAccount>& account)
{
    return !account || account->isDeleted();
}

} // namespace

void SearchThreadsManager::sortResult(std::vector<std::shared_ptr<Transaction>>& list, const QString& field, bool asc, bool allAccounts)
{
    using Field = TransactionSort::Field;
    if (field == QLatin1String("amount"))
        return TransactionSort::sortTransactions(list, Field::AbsAmount, asc);
    if (field == QLatin1String("payee.name"))
        return TransactionSort::sortTransactions(list, Field::PayeeName, asc);
    if (field == QLatin1String("desc"))
        return TransactionSort::sortTransactions(list, Field::Description, asc);
    if (field == QLatin1String("mainCategory.displayOrder"))
        return TransactionSort::sortTransactions(list, Field::CategoryName, asc);
    if (!allAccounts) {
        if (field == QLatin1String("checkbookNumber"))
            return TransactionSort::sortTransactions(list, Field::CheckbookNumber, asc);
        if (field == QLatin1String("date"))
            return TransactionSort::sortTransactions(list, Field::Date, asc);
        return sortByKeys(list, {{field, asc}, {QStringLiteral("GID"), asc}});
    }
    if (field == QLatin1String("checkbookNumber")) {
        // Finder-style number order, then GID, both in the asked direction:
        // the register's check-number order with the absent numbers first.
        return TransactionSort::sortTransactions(list, Field::CheckbookNumber, asc);
    }
    if (field == QLatin1String("account"))
        return sortByKeys(list, {{QStringLiteral("account.name"), asc}, {QStringLiteral("GID"), asc}});
    return sortByKeys(list, {{field, asc}, {QStringLiteral("GID"), asc}});
}

void SearchThreadHandlerAccountTransactions::searchTransactions()
{
    searchThreadResultArray.clear();
    if (isGone(account)) {
        searchThreadIsEmptySearch = true;
        return;
    }
    const auto source = account->transactionsHistory();
    auto filter = makeFilter(searchThreadArgDict);
    auto found = filter->searchTransactions(source);
    SearchThreadsManager::sortResult(found, searchThreadArgDict.value(kSortField).toString(), searchThreadArgDict.value(kSortAsc).toBool(), false);
    searchThreadIsEmptySearch = source.empty();
    searchThreadResultArray = std::move(found);
}

void SearchThreadHandlerAllAccountsTransactions::searchTransactions()
{
    std::vector<std::shared_ptr<Transaction>> source;
    for (const auto& a : accountsArray)
        if (!isGone(a)) {
            auto list = a->transactionsHistory();
            source.insert(source.end(), list.begin(), list.end());
        }
    auto filter = makeFilter(searchThreadArgDict);
    auto found = filter->searchTransactions(source);
    SearchThreadsManager::sortResult(found, searchThreadArgDict.value(kSortField).toString(), searchThreadArgDict.value(kSortAsc).toBool(), true);
    searchThreadIsEmptySearch = source.empty();
    searchThreadResultArray = std::move(found);
}

void SearchThreadsManager::startThreadWithDelegate(const std::shared_ptr<SearchThreadDelegate>& delegate,
                                                   std::shared_ptr<SearchThreadHandler> handler, const QVariantMap& args, bool)
{
    handler->searchThreadDelegate = delegate;
    handler->searchThreadArgDict = args;
    handler->searchTransactions();
    if (auto d = handler->searchThreadDelegate.lock())
        d->searchThread(nullptr, handler->searchThreadResultArray, handler->searchThreadIsEmptySearch);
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
