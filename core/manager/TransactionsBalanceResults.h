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
// matches its transactions in memory is loaded again. The delegate is told once
// per load and once per change that touched the table.
#include "core/manager/SearchManager.h"

#include <QHash>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

class TransactionsBalanceResults;
struct Notification;

class TransactionsBalanceResultsDelegate {
public:
    virtual ~TransactionsBalanceResultsDelegate() = default;
    virtual void balancesUpdated(TransactionsBalanceResults& results) = 0;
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
    // Loads the account from its transactions already put in date order
    // elsewhere (by the search worker); a load as usual when they are not
    // all of the account's.
    void loadInOrder(const std::vector<std::shared_ptr<Transaction>>& ascending);
    // The balance after the transaction; 0 for a deleted one; none when the
    // table has no entry for it.
    std::optional<double> balanceForTransaction(const Transaction& transaction) const;
    void searchThread(std::nullptr_t thread, const std::vector<std::shared_ptr<Transaction>>& result, bool isEmptySource) override;

    void onTransactionChange(const Notification& notification);
    void onAccountChange(const Notification& notification);

    // The rows worked out again by the last change or load (how far back a
    // change reached).
    size_t lastRecomputedRowCount() const { return m_lastRecomputed; }

    // The table for transactions in their order (the computation alone).
    static QHash<QString, double> computeBalances(const std::vector<std::shared_ptr<Transaction>>& transactions);

    QString description() const override { return QStringLiteral("<TransactionsBalanceResults>"); }

private:
    struct Run;
    Run& runFor(const std::shared_ptr<TLAccount>& account);
    void fill(const std::vector<std::shared_ptr<Transaction>>& ascending);
    void recompute(Run& run, size_t from);
    void reindex(Run& run, size_t from);
    // Takes a held transaction out of its run; the run and the row it stood at.
    std::pair<Run*, size_t> takeOut(const Transaction* t);
    // Whether a run's rows still match the account's stored transactions.
    bool isComplete(const Run& run) const;
    void tell();

    mutable std::mutex m_tableLock;
    std::vector<std::unique_ptr<Run>> m_runs;
    std::unordered_map<const Transaction*, std::pair<Run*, size_t>> m_index;
    std::shared_ptr<TLAccount> m_account;
    bool m_allAccounts = false;
    size_t m_lastRecomputed = 0;
    std::weak_ptr<TransactionsBalanceResultsDelegate> m_delegate;
};
