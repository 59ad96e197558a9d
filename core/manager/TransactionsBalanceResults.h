#pragma once
// The running balance beside each transaction of a register: the balance of
// its account just after it, in the account's display mode (cleared only, or
// cleared and uncleared) and, for credit cards shown as available credit,
// with the credit limit added. The table is replaced whole by each load and
// the delegate is told once per load.
#include "core/manager/SearchManager.h"

#include <QHash>
#include <mutex>
#include <optional>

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

    void load();
    void loadAllAccounts();
    // The balance after the transaction; 0 for a deleted one; none when the
    // table has no entry for it.
    std::optional<double> balanceForTransaction(const Transaction& transaction) const;
    void searchThread(std::nullptr_t thread, const std::vector<std::shared_ptr<Transaction>>& result, bool isEmptySource) override;

    void onTransactionChange(const Notification& notification);
    void onAccountChange(const Notification& notification);

    // The table for transactions in their order (the computation alone).
    static QHash<QString, double> computeBalances(const std::vector<std::shared_ptr<Transaction>>& transactions);

    QString description() const override { return QStringLiteral("<TransactionsBalanceResults>"); }

private:
    mutable std::mutex m_tableLock;
    QHash<QString, double> m_transactionBalances;
    std::shared_ptr<TLAccount> m_account;
    std::weak_ptr<TransactionsBalanceResultsDelegate> m_delegate;
};
