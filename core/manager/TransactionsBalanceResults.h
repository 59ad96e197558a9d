#pragma once
// The running balance beside each transaction of a register: the balance of
// its account just after it, in the account's display mode (cleared only, or
// cleared and uncleared) and, for credit cards shown as available credit,
// with the credit limit added.
//
// The table keeps each account's transactions in date order (the order of
// TransactionSort's date field, oldest first) with the balance after each.
// A load fills it whole; a created, changed or deleted transaction moves or
// takes out its one row and the balances are worked out again from the
// earlier of its old and new places on. An account whose values change
// (opening balance, display mode, credit limit) is worked out again from its
// first row, without reading its rows again; one whose row count no longer
// matches its transactions in memory is loaded again. An edit of an account
// that leaves those values as they were (its name, its last price update)
// costs nothing: the table neither reads nor sums a row for it. The delegate is told once
// per load and once per change that touched the table.
//
// A windowed table holds only the account's transactions dated at or after
// a day (what a list of a period shows). The balance before its first row is
// the opening balance plus what the whole account adds in its mode (the
// store's sum over the index of the account's amounts, unsaved changes
// included) less what the window's rows add, worked out again whenever the
// run is (a change outside the window moves the rows inside it), so the rows
// before the window are never read. The lists do not window a loan, whose
// transfers count their principal part only.
//
// A table of every account may instead come as light rows (read and worked
// out on a search's worker, in row-key order): a row's balance is then
// found by its key, no transaction is made an object for it, and a change
// is put in a copy of the rows (TransactionRowTable::withChanges). A change
// the rows cannot take (an unsaved transaction, an account they were not
// read for) loads the table of objects as above, unless the delegate reads
// the rows again once the change is saved; until they come, the rows of the
// change's account from its date on have no balance (theirs would be the
// balances before it).
#include "core/manager/SearchManager.h"

#include <QHash>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

class TransactionsBalanceResults;
class QElapsedTimer;
struct Notification;

class TransactionsBalanceResultsDelegate {
public:
    virtual ~TransactionsBalanceResultsDelegate() = default;
    virtual void balancesUpdated(TransactionsBalanceResults& results) = 0;
    // A change the light rows cannot take yet (a transaction not saved):
    // whether the delegate reads them again once it is saved. If so, the
    // table keeps its rows until then instead of loading every account's
    // objects.
    virtual bool balancesReadAgainLater(TransactionsBalanceResults& results)
    {
        (void)results;
        return false;
    }
};

class TransactionsBalanceResults : public Object, public SearchThreadDelegate {
public:
    static std::shared_ptr<TransactionsBalanceResults> createWithAccount(const std::shared_ptr<TLAccount>& account);
    explicit TransactionsBalanceResults(std::shared_ptr<TLAccount> account);
    ~TransactionsBalanceResults() override;

    std::shared_ptr<TransactionsBalanceResultsDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<TransactionsBalanceResultsDelegate>& delegate) { m_delegate = delegate; }
    const std::shared_ptr<TLAccount>& account() const { return m_account; }
    // Whether the table holds every account of the user (loadAllAccounts).
    bool isAllAccounts() const { return m_allAccounts; }

    void load();
    void loadAllAccounts();
    // The table of every account from their saved rows with their running
    // balances, in row-key order, attached to the accounts' context.
    void loadAllAccountsFromRows(TransactionRowTablePtr rows);
    // Whether the table is such rows (until a change they cannot take).
    bool holdsRows() const;
    // Loads the account from its transactions already put in date order
    // elsewhere (by the search worker); a load as usual when they are not
    // all of the account's.
    void loadInOrder(std::vector<std::shared_ptr<Transaction>> ascending);
    // The same for the account's transactions dated at or after `from`
    // only; loadWindow reads them itself (they are in memory after the
    // list's search, so the read makes no new objects).
    void loadWindowInOrder(const Date& from, std::vector<std::shared_ptr<Transaction>> ascending);
    void loadWindow(const Date& from);
    // The window's first day; none when the table holds whole accounts.
    const OptionalDate& windowFrom() const { return m_windowFrom; }
    // The balance after the transaction; 0 for a deleted one; none when the
    // table has no entry for it.
    std::optional<double> balanceForTransaction(const Transaction& transaction) const;
    void searchThread(std::nullptr_t thread, const std::vector<std::shared_ptr<Transaction>>& result, bool isEmptySource) override;

    void onTransactionChange(const Notification& notification);
    void onAccountChange(const Notification& notification);
    // "Account info changed": the same, when the account's own values moved.
    void onAccountInfoChange(const Notification& notification);

    // Whether a large load (more rows than one turn takes) is still being
    // worked out over loop turns; the table answers as it did before the
    // load until the delegate hears that it is in. A change heard meanwhile
    // finishes the load first.
    bool isLoading() const;
    static constexpr size_t kRowsInOneTurn = 4096;

    // The rows worked out again by the last change or load (how far back a
    // change reached).
    size_t lastRecomputedRowCount() const { return m_lastRecomputed; }

    // The table for transactions in their order (the computation alone).
    static QHash<QString, double> computeBalances(const std::vector<std::shared_ptr<Transaction>>& transactions);
    // The balances after each of an account's rows in date order (oldest
    // first), from the values a row adds by: the same sums in the same
    // order as the table works out for the account's transactions.
    struct RowValues {
        qint64 status = 0;
        double realAmount = 0;
    };
    // What the account's balances start from, read on its context's thread;
    // the rows can then be worked out on any thread.
    static BalanceStart balanceStartOf(TLAccount& account);
    static void workOutRowValues(const BalanceStart& start, const std::vector<RowValues>& ascending, std::vector<double>& out);

    QString description() const override { return QStringLiteral("<TransactionsBalanceResults>"); }

private:
    struct Run;
    struct Pending;
    // The longest a slice of a large load holds the loop.
    static constexpr qint64 kPendingSliceNs = 6'000'000;
    void startPending(const OptionalDate& from, std::vector<std::shared_ptr<Transaction>> ascending);
    // Works the load on until the clock passes a slice (none: to the end);
    // answers whether it is over (in, or given up for a plain load).
    bool stepPending(const QElapsedTimer* clock);
    void continuePending(quint64 generation);
    void schedulePending();
    void finishPending();
    Run& runFor(const std::shared_ptr<TLAccount>& account);
    void fill(const std::vector<std::shared_ptr<Transaction>>& ascending);
    // The table of the list's account alone, from its rows in date order
    // (the window's, with a day).
    void takeInOrder(const OptionalDate& from, std::vector<std::shared_ptr<Transaction>> ascending);
    void takeRun(const OptionalDate& from, std::vector<std::shared_ptr<Transaction>> ascending);
    void recompute(Run& run, size_t from);
    void reindex(Run& run, size_t from);
    // Takes a held transaction out of its run; the run and the row it stood at.
    std::pair<Run*, size_t> takeOut(const Transaction* t);
    // Whether a run's rows still match the account's stored transactions.
    bool isComplete(const Run& run) const;
    // Reads the table again the way it was read (whole, all accounts, or a window).
    void reload();
    // Works a window's run out again if the balance before it has changed.
    void checkBeforeWindowSoon();
    void checkBeforeWindow();
    void tell();
    // Puts a change in the light rows; false when they cannot take it.
    bool changeRows(const Transaction& t);
    // A change the light rows wait for (read again once it is saved): the
    // balances of its account from its date on show none until then.
    void markUnknownFrom(const Transaction& t);
    bool isMarkedUnknown(const Transaction& t) const;

    mutable std::mutex m_tableLock;
    std::vector<std::unique_ptr<Run>> m_runs;
    std::unordered_map<const Transaction*, std::pair<Run*, size_t>> m_index;
    std::shared_ptr<TLAccount> m_account;
    bool m_allAccounts = false;
    OptionalDate m_windowFrom;
    bool m_beforeWindowCheckQueued = false;
    size_t m_lastRecomputed = 0;
    std::weak_ptr<TransactionsBalanceResultsDelegate> m_delegate;
    std::unique_ptr<Pending> m_pending;
    TransactionRowTablePtr m_rows;
    // Beside the light rows: each account with changes they wait for, and
    // the earliest date of those (none: undated, every row of the account).
    struct UnknownFrom {
        const TLAccount* account = nullptr;
        OptionalDate from;
    };
    std::vector<UnknownFrom> m_unknownFrom;
};
