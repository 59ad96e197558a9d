#pragma once
// The searches behind the transaction lists: a subject (one account, all
// accounts, a budget, the scheduled transactions), type and status masks, a
// reconcile filter, a search text, a sort field and a direction.
//
// Where a search runs:
// - A search whose context holds no unsaved change (of an account, all
//   accounts, a budget or the user's scheduled transactions) runs on the
//   manager's worker thread ("[Tallora] Search"), in a read-only
//   context of its own on the same store file, inside one read snapshot. The
//   start operation returns at once. The worker hands the identities of the
//   rows it found, in order, to the main thread. There they become the main
//   context's objects, a few hundred rows per turn of the main loop, and the
//   delegate hears the array on the main thread.
// - While the worker searches one account without a search text, the main
//   thread reads that account's saved rows into its own context a few
//   hundred per turn. Whichever side has every row first answers, once: the
//   worker's hand-over then finds the rows in place, or the main thread runs
//   the same filter and order over them in one turn (it holds the same saved
//   rows) and the worker's answer is dropped.
// - A delegate that wants running balances hears the whole account's
//   transactions in date order just before the array.
// - An account search without a search text may ask for a window: only the
//   account's rows dated at or after a day (what a list of a period shows)
//   are read, on the worker and never ahead on the main thread; the
//   delegate hears the window, and whether any row before it passes the
//   filter, before the rows for balances (the window's) and the array.
// - An all-accounts search with a search text, by date, newest first, whose
//   delegate asks for it hands over a first slice too: every row that
//   passes dated within the newest days that hold a screenful of them,
//   read through each account's date index, in the answer's order.
// - An account search of every date without a search text, newest first,
//   whose delegate asks for it hands over a first slice before the whole
//   answer: the worker reads the account's newest rows (a screenful and
//   those sharing the last one's date), filters and orders them, and the
//   delegate hears them as the answer's first rows, with the rows for their
//   balances, while the worker goes on. The main thread then reads nothing
//   ahead: the whole answer follows from the worker.
// - Searches over a context with unsaved changes (those changes must take
//   part), or of a subject not saved yet, run on the calling thread. The
//   delegate hears the array before the start operation returns.
// - Once no search has come for a second, the worker gives the memory its
//   searches let go of back to the system.
// A search started with cancelPrevSearch silences the older ones of its list (same delegate, or one let go): the worker stops
// after its current row and they hear nothing. Other lists' searches (another screen, the side bar) are still answered.
// Missing subjects are never answered.
#include "platform/foundation/Date.h"
#include "platform/foundation/Object.h"
#include "platform/store/ManagedObject.h"
#include "core/manager/TransactionRowTable.h"

#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <vector>

class Budget;
class ManagedObjectContext;
class ScheduledTransactionHandler;
class Transaction;
class TransactionSearchHelper;
class TLAccount;
class User;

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
    // Whether an account search on the worker also hands over every
    // transaction of the account in date order, for running balances.
    virtual bool wantsRunningBalances() const { return false; }
    // Every transaction of the searched account in date order (oldest
    // first), heard just before the result; not heard when the worker saw
    // only a search text's candidates or a row has gone since.
    virtual void searchThreadRunningBalanceRows(const std::vector<std::shared_ptr<Transaction>>& ascending) { (void)ascending; }
    // The same two, handed over for keeps (the search has no further use
    // for the rows): a delegate that holds on to them takes them without a
    // copy. Heard as the two above unless a delegate says otherwise.
    virtual void searchThreadTakingResult(std::vector<std::shared_ptr<Transaction>>&& result, bool isEmptySource)
    {
        searchThread(nullptr, result, isEmptySource);
    }
    virtual void searchThreadTakingRunningBalanceRows(std::vector<std::shared_ptr<Transaction>>&& ascending)
    {
        searchThreadRunningBalanceRows(ascending);
    }
    // A search read in a window: the rows it answers (and those for
    // balances) are the account's dated at or after `from`. rowsBefore: a
    // row dated before the window, or undated, passes the search's filter.
    virtual void searchThreadWindow(const Date& from, bool rowsBefore)
    {
        (void)from;
        (void)rowsBefore;
    }
    // Whether an account search of every date, newest first, hands over its
    // first slice early (asked once, when the search starts).
    virtual bool wantsFirstSlice() const { return false; }
    // The first rows of the answer still to come: every row it holds dated at
    // or after `from`, in its order, and the account's rows of those dates in
    // date order (oldest first) for their balances. Heard before the answer
    // on the main thread; not heard when the answer is ready first.
    virtual void searchThreadFirstSlice(const Date& from, const std::vector<std::shared_ptr<Transaction>>& ascending,
                                        const std::vector<std::shared_ptr<Transaction>>& rows)
    {
        (void)from;
        (void)ascending;
        (void)rows;
    }
    // Whether a long answer of an account or all-accounts search on the
    // worker without a search text, by date, may come as light rows (asked
    // once, when the search starts; an account search read in a window
    // answers with objects).
    virtual bool wantsLightRows() const { return false; }
    // Such an answer: the accepted rows in the date order (oldest first),
    // each with its running balance, attached to the main context. Heard
    // instead of the result.
    virtual void searchThreadLightResult(TransactionRowTablePtr rows, bool isEmptySource)
    {
        (void)rows;
        (void)isEmptySource;
    }
    // Whether an all-accounts search on the worker that answers with
    // objects also hands over the running balances of every account (asked
    // once, when the search starts).
    virtual bool wantsAllAccountsBalances() const { return false; }
    // Heard just before the result of such a search: the balances follow
    // it, read on the worker once the answer is on its way.
    virtual void searchThreadAllAccountsBalancesFollow() {}
    // Those balances, in a later turn: every saved transaction of the
    // searched accounts as a light row with its running balance, in row-key
    // order, read in the search's snapshot and attached to the main context;
    // null when they cannot be read so (a loan account, a read error) or the
    // main context has changed since.
    virtual void searchThreadAllAccountsBalances(TransactionRowTablePtr rows) { (void)rows; }
};

// The rows of an account search's first slice: the answer's first rows and
// the rows for their balances, by identity, and the slice's first day.
struct SearchFirstSlice {
    Date from;
    std::vector<ObjectID> rows;
    std::vector<ObjectID> ascending;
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
    // The user whose scheduled transactions a scheduled search reads.
    std::shared_ptr<User> user;
    std::vector<std::shared_ptr<Transaction>> searchThreadResultArray;
    // The result of a scheduled search.
    std::vector<std::shared_ptr<ScheduledTransactionHandler>> searchThreadScheduledResultArray;
    bool searchThreadIsEmptySearch = true;
    // Set for a worker search whose delegate wants running balances: the
    // account's transactions in date order (left empty when the source was
    // narrowed to a search text's candidates).
    bool computesRunningBalances = false;
    std::vector<std::shared_ptr<Transaction>> searchThreadBalanceOrder;
    // Set by a windowed account search (see above).
    OptionalDate searchThreadWindowFrom;
    // Set on the worker for a search whose delegate wants a first slice: the
    // account search hands it the slice before it reads the whole account.
    std::function<void(SearchFirstSlice)> firstSliceReady;
    // Whether the delegate asked for a first slice (account searches only).
    bool firstSliceRequested = false;
    bool searchThreadRowsBeforeWindow = false;
    // Set on the worker for a search whose delegate takes light rows; an
    // account or all-accounts search then answers a long answer by date
    // with them.
    bool lightRowsRequested = false;
    TransactionRowTablePtr searchThreadLightRows;
    // Set for an all-accounts search on the worker whose delegate wants
    // every account's balances; and once the worker reads them after the
    // answer.
    bool allAccountsBalancesRequested = false;
    bool allAccountsBalancesFollow = false;
    // The filter, made on the main thread (it reads the user's field
    // switches there); searchTransactions makes one when none is set.
    std::shared_ptr<TransactionSearchHelper> filter;
    // Tells the delegate of the result.
    virtual void deliver(SearchThreadDelegate& delegate);
    // Answers a search by date without a search text, whose delegate takes
    // light rows, with the accounts' saved rows as light values: read in one
    // statement, balanced, filtered and ordered here. False, with nothing
    // set, when the search or the accounts do not allow it or the accounts
    // hold fewer rows than lightRowsFrom.
    bool answerWithLightRows(const std::vector<std::shared_ptr<TLAccount>>& accounts);
    // The context whose saved rows a worker can search instead; none when
    // the search runs on the calling thread.
    virtual ManagedObjectContext* workerSourceContext() const { return nullptr; }
    // Puts the objects of context in place of the subject's; false when the
    // subject has no stored row there.
    virtual bool moveSubjectToContext(ManagedObjectContext& context)
    {
        (void)context;
        return false;
    }
};

class SearchThreadHandlerAccountTransactions : public SearchThreadHandler {
public:
    void searchTransactions() override;
    ManagedObjectContext* workerSourceContext() const override;
    bool moveSubjectToContext(ManagedObjectContext& context) override;

private:
    // Reads, filters and orders the account's newest rows and hands them to
    // firstSliceReady; nothing when the account has too few rows for it.
    void handFirstSlice();
};

class SearchThreadHandlerAllAccountsTransactions : public SearchThreadHandler {
public:
    void searchTransactions() override;
    ManagedObjectContext* workerSourceContext() const override;
    bool moveSubjectToContext(ManagedObjectContext& context) override;

private:
    // Reads the accounts' newest rows that pass the search text through
    // their date indexes and hands them, ordered, to firstSliceReady;
    // nothing when they are too few for a slice.
    void handFirstSlice(const std::vector<std::shared_ptr<TLAccount>>& accounts);
};

class SearchThreadHandlerBudgetTransactions : public SearchThreadHandler {
public:
    void searchTransactions() override;
    ManagedObjectContext* workerSourceContext() const override;
    bool moveSubjectToContext(ManagedObjectContext& context) override;
};

class SearchThreadHandlerScheduledTransactions : public SearchThreadHandler {
public:
    void searchTransactions() override;
    void deliver(SearchThreadDelegate& delegate) override;
    ManagedObjectContext* workerSourceContext() const override;
    bool moveSubjectToContext(ManagedObjectContext& context) override;
};

class SearchThreadsManager : public Object {
public:
    SearchThreadsManager();
    // Cancels every search and waits for the worker to stop.
    ~SearchThreadsManager() override;
    // windowFrom: read only the rows dated at or after it (ignored with a
    // search text).
    void startSearchThreadForAccountTransactions(const std::shared_ptr<TLAccount>& account, qint32 transactionsType, qint32 transactionsStatus,
                                                 const QString& transactionsSortBy, const QString& searchString, bool searchIsAsc,
                                                 const std::shared_ptr<SearchThreadDelegate>& delegate, bool cancelPrevSearch = true,
                                                 const OptionalDate& windowFrom = std::nullopt);
    void startSearchThreadForAccountTransactionsV2(const std::shared_ptr<TLAccount>& account, qint32 transactionsType, qint32 transactionsStatus,
                                                   const QString& transactionsSortBy, qint32 reconcileFilter, const QString& searchString,
                                                   bool searchIsAsc, const std::shared_ptr<SearchThreadDelegate>& delegate,
                                                   bool cancelPrevSearch = true);
    // windowFrom as for one account: the accounts' rows dated from then on
    // are the whole source (no search text).
    void startSearchThreadForAllAccountsTransactions(const std::vector<std::shared_ptr<TLAccount>>& accounts, qint32 transactionsType,
                                                     qint32 transactionsStatus, const QString& transactionsSortBy, const QString& searchString,
                                                     bool searchIsAsc, const std::shared_ptr<SearchThreadDelegate>& delegate,
                                                     bool cancelPrevSearch = true, const OptionalDate& windowFrom = std::nullopt);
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
    // Runs the handler on the worker or on the calling thread (see above)
    // and calls the delegate on the main thread.
    void startThreadWithDelegate(const std::shared_ptr<SearchThreadDelegate>& delegate, std::shared_ptr<SearchThreadHandler> handler,
                                 const QVariantMap& threadSearchArgs, bool cancelPrevSearch);
    // No search started so far answers its delegate, whatever its list; returns at once.
    void cancelAllThreads();
    // Searches started and not yet answered or dropped.
    int runningSearchCount() const;
    // Runs the main loop until no search is running or the time is up.
    bool waitUntilIdle(int timeoutMs);

    // Sorts a search result the way the account register ("account") or the
    // all-accounts list ("allAccounts") orders the field.
    static void sortResult(std::vector<std::shared_ptr<Transaction>>& list, const QString& field, bool ascending, bool allAccounts);
    // The fewest rows of the searched accounts for which an answer comes as
    // light rows; tests make it small.
    static size_t& lightRowsFrom();
    // The budget list's order ("amount" is ordered before filtering).
    static void sortBudgetResult(std::vector<std::shared_ptr<Transaction>>& list, const QString& field, bool ascending);
    static void sortScheduledResult(std::vector<std::shared_ptr<ScheduledTransactionHandler>>& list, const QString& field, bool ascending);

private:
    struct Worker;
    std::shared_ptr<Worker> m_worker;
};
