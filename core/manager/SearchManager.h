#pragma once
// The searches behind the transaction lists: a subject (one account, all
// accounts), type and status masks, a reconcile filter, a search text, a sort
// field and a direction. The search runs to its end on the calling thread
// inside the start operation, and the delegate hears the filtered, sorted
// array before the start operation returns.
#include "platform/foundation/Object.h"

#include <QString>
#include <QVariantMap>
#include <memory>
#include <vector>

class Transaction;
class TLAccount;

class SearchThreadDelegate {
public:
    virtual ~SearchThreadDelegate() = default;
    // thread: always none. isEmptySource: the searched source held no
    // transactions at all (or the account was missing or deleted).
    virtual void searchThread(std::nullptr_t thread, const std::vector<std::shared_ptr<Transaction>>& result, bool isEmptySource) = 0;
};

// The state of one search.
class SearchThreadHandler : public Object {
public:
    ~SearchThreadHandler() override = default;
    virtual void searchTransactions() {}

    std::weak_ptr<SearchThreadDelegate> searchThreadDelegate;
    QVariantMap searchThreadArgDict;
    std::shared_ptr<TLAccount> account;
    std::vector<std::shared_ptr<TLAccount>> accountsArray;
    std::vector<std::shared_ptr<Transaction>> searchThreadResultArray;
    bool searchThreadIsEmptySearch = true;
};

class SearchThreadHandlerAccountTransactions : public SearchThreadHandler {
public:
    void searchTransactions() override;
};

class SearchThreadHandlerAllAccountsTransactions : public SearchThreadHandler {
public:
    void searchTransactions() override;
};

class SearchThreadsManager : public Object {
public:
    void startSearchThreadForAccountTransactions(const std::shared_ptr<TLAccount>& account, qint32 transactionsType, qint32 transactionsStatus,
                                                 const QString& transactionsSortBy, const QString& searchString, bool searchIsAsc,
                                                 const std::shared_ptr<SearchThreadDelegate>& delegate, bool cancelPrevSearch = true);
    void startSearchThreadForAccountTransactionsV2(const std::shared_ptr<TLAccount>& account, qint32 transactionsType, qint32 transactionsStatus,
                                                   const QString& transactionsSortBy, qint32 reconcileFilter, const QString& searchString,
                                                   bool searchIsAsc, const std::shared_ptr<SearchThreadDelegate>& delegate,
                                                   bool cancelPrevSearch = true);
    void startSearchThreadForAllAccountsTransactions(const std::vector<std::shared_ptr<TLAccount>>& accounts, qint32 transactionsType,
                                                     qint32 transactionsStatus, const QString& transactionsSortBy, const QString& searchString,
                                                     bool searchIsAsc, const std::shared_ptr<SearchThreadDelegate>& delegate,
                                                     bool cancelPrevSearch = true);
    void startSearchThreadForAllAccountsTransactionsV2(const std::vector<std::shared_ptr<TLAccount>>& accounts, qint32 transactionsType,
                                                       qint32 transactionsStatus, const QString& transactionsSortBy, qint32 reconcileFilter,
                                                       const QString& searchString, bool searchIsAsc,
                                                       const std::shared_ptr<SearchThreadDelegate>& delegate, bool cancelPrevSearch = true);
    // Runs the handler on the calling thread and calls the delegate.
    void startThreadWithDelegate(const std::shared_ptr<SearchThreadDelegate>& delegate, std::shared_ptr<SearchThreadHandler> handler,
                                 const QVariantMap& threadSearchArgs, bool cancelPrevSearch);
    // No search outlives its start operation: returns at once.
    void cancelAllThreads() {}

    // Sorts a search result the way the account register ("account") or the
    // all-accounts list ("allAccounts") orders the field.
    static void sortResult(std::vector<std::shared_ptr<Transaction>>& list, const QString& field, bool ascending, bool allAccounts);
};
