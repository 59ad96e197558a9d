#pragma once
// The searches behind the transaction lists: a subject (one account, all
// accounts, a budget, the scheduled transactions), type and status masks, a reconcile filter, a search text, a sort
// field and a direction. The search runs to its end on the calling thread
// inside the start operation, and the delegate hears the filtered, sorted
// array before the start operation returns.
#include "platform/foundation/Date.h"
#include "platform/foundation/Object.h"

#include <QString>
#include <QVariantMap>
#include <memory>
#include <vector>

class Budget;
class ScheduledTransactionHandler;
class Transaction;
class TLAccount;

class SearchThreadDelegate {
public:
    virtual ~SearchThreadDelegate() = default;
    // thread: always none. isEmptySource: the searched source held no
    // transactions at all (or the account was missing or deleted).
    virtual void searchThread(std::nullptr_t thread, const std::vector<std::shared_ptr<Transaction>>& result, bool isEmptySource) = 0;
    // The result of a search of the scheduled transactions.
    virtual void searchThread(std::nullptr_t thread, const std::vector<std::shared_ptr<ScheduledTransactionHandler>>& result,
                              bool isEmptySource)
    {
        (void)thread;
        (void)result;
        (void)isEmptySource;
    }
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
    std::shared_ptr<Budget> budget;
    std::vector<std::shared_ptr<Transaction>> searchThreadResultArray;
    // The result of a scheduled search.
    std::vector<std::shared_ptr<ScheduledTransactionHandler>> searchThreadScheduledResultArray;
    bool searchThreadIsEmptySearch = true;
    // Tells the delegate of the result.
    virtual void deliver(SearchThreadDelegate& delegate);
};

class SearchThreadHandlerAccountTransactions : public SearchThreadHandler {
public:
    void searchTransactions() override;
};

class SearchThreadHandlerAllAccountsTransactions : public SearchThreadHandler {
public:
    void searchTransactions() override;
};

class SearchThreadHandlerBudgetTransactions : public SearchThreadHandler {
public:
    void searchTransactions() override;
};

class SearchThreadHandlerScheduledTransactions : public SearchThreadHandler {
public:
    void searchTransactions() override;
    void deliver(SearchThreadDelegate& delegate) override;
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
    void startSearchThreadForBudgetTransactions(const std::shared_ptr<Budget>& budget, qint32 transactionsType, qint32 transactionsStatus,
                                                const QString& transactionsSortBy, const QString& searchString, bool searchIsAsc,
                                                const std::shared_ptr<SearchThreadDelegate>& delegate, bool cancelPrevSearch = true);
    // With a date, only the scheduled transactions scheduled on that date.
    void startSearchThreadForScheduledTransactionsType(qint32 transactionsType, const OptionalDate& dateToSearch,
                                                       const QString& transactionsSortBy, const QString& searchString, bool searchIsAsc,
                                                       const std::shared_ptr<SearchThreadDelegate>& delegate, bool cancelPrevSearch = true);
    // Runs the handler on the calling thread and calls the delegate.
    void startThreadWithDelegate(const std::shared_ptr<SearchThreadDelegate>& delegate, std::shared_ptr<SearchThreadHandler> handler,
                                 const QVariantMap& threadSearchArgs, bool cancelPrevSearch);
    // No search outlives its start operation: returns at once.
    void cancelAllThreads() {}

    // Sorts a search result the way the account register ("account") or the
    // all-accounts list ("allAccounts") orders the field.
    static void sortResult(std::vector<std::shared_ptr<Transaction>>& list, const QString& field, bool ascending, bool allAccounts);
    // The budget list's order ("amount" is ordered before filtering).
    static void sortBudgetResult(std::vector<std::shared_ptr<Transaction>>& list, const QString& field, bool ascending);
    static void sortScheduledResult(std::vector<std::shared_ptr<ScheduledTransactionHandler>>& list, const QString& field, bool ascending);
};
