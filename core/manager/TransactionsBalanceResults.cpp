#include "core/manager/TransactionsBalanceResults.h"

#include "core/foundation/FacadeServices.h"
#include "core/manager/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/manager/TransactionSort.h"
#include "core/model/Account.h"
#include "core/model/AccountCodes.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionCodes.h"
#include "core/model/User.h"

#include <cmath>
#include <unordered_set>

namespace {

double cleaned(double v)
{
    return std::fabs(v) * 1000 <= 0.1 ? 0.0 : v;
}

} // namespace

std::shared_ptr<TransactionsBalanceResults> TransactionsBalanceResults::createWithAccount(const std::shared_ptr<TLAccount>& account)
{
    return std::make_shared<TransactionsBalanceResults>(account);
}

TransactionsBalanceResults::TransactionsBalanceResults(std::shared_ptr<TLAccount> account) : m_account(std::move(account))
{
    using namespace tallora_events;
    for (const QString& e : {TransactionCreated, TransactionChanged, TransactionDeleted})
        TalloraManager::addObserver(this, e, &TransactionsBalanceResults::onTransactionChange);
    TalloraManager::addObserver(this, tallora_events::AccountBallanceChanged, &TransactionsBalanceResults::onAccountChange);
}

TransactionsBalanceResults::~TransactionsBalanceResults()
{
    TalloraManager::removeObserver(this);
}

void TransactionsBalanceResults::load()
{
    std::vector<std::shared_ptr<Transaction>> list;
    if (m_account)
        list = m_account->transactionsHistory();
    TransactionSort::sortTransactions(list, TransactionSort::Field::Date, true);
    searchThread(nullptr, list, list.empty());
}

void TransactionsBalanceResults::loadAllAccounts()
{
    std::vector<std::shared_ptr<Transaction>> list;
    std::unordered_set<const Transaction*> seen;
    FacadeServices* facade = FacadeServices::shared();
    if (auto user = facade ? facade->getUser() : nullptr)
        for (const auto& a : user->accounts())
            for (auto& t : a->transactionsHistory())
                if (seen.insert(t.get()).second)
                    list.push_back(std::move(t));
    TransactionSort::sortTransactions(list, TransactionSort::Field::Date, true);
    searchThread(nullptr, list, list.empty());
}

QHash<QString, double> TransactionsBalanceResults::computeBalances(const std::vector<std::shared_ptr<Transaction>>& transactions)
{
    // One walk: each account keeps its own running value.
    struct Running {
        bool credit = false;
        bool clearedOnly = false;
        double limit = 0;
        double r = 0;
    };
    std::unordered_map<const TLAccount*, Running> accounts;
    std::vector<std::pair<Running*, const Transaction*>> rows;
    rows.reserve(transactions.size());
    for (const auto& t : transactions) {
        auto account = t ? t->account() : nullptr;
        if (!account)
            continue;
        auto [it, isNew] = accounts.try_emplace(account.get());
        Running& run = it->second;
        if (isNew) {
            // An account without a stored mode shows cleared transactions only,
            // as its own balance does.
            run.clearedOnly = account->balanceDisplayMode().value_or(0) == BalanceDisplayMode::ClearedOnly;
            auto card = std::dynamic_pointer_cast<CreditCardAccount>(account);
            run.credit = card && card->infoDisplayMode().value_or(0) == CreditInfoDisplayMode::AvailableCredit;
            if (run.credit) {
                run.limit = card->creditLimit().value_or(0);
                run.r = account->ballance();
            } else {
                run.r = account->openingBalance().value_or(0);
            }
        }
        if (run.credit && t->status() == TransactionStatus::Cleared)
            run.r -= t->realAmount();
        rows.emplace_back(&run, t.get());
    }
    QHash<QString, double> table;
    table.reserve(qsizetype(rows.size()));
    for (const auto& [run, t] : rows) {
        const bool cleared = t->status() == TransactionStatus::Cleared;
        if (run->credit) {
            if (t->status() == TransactionStatus::Uncleared && run->clearedOnly) {
                table.insert(t->GID(), cleaned(run->limit + run->r));
            } else {
                table.insert(t->GID(), cleaned(run->limit + run->r + t->realAmount()));
                run->r += t->realAmount();
            }
        } else {
            if (cleared || !run->clearedOnly)
                run->r += t->realAmount();
            run->r = cleaned(run->r);
            table.insert(t->GID(), run->r);
        }
    }
    return table;
}

void TransactionsBalanceResults::searchThread(std::nullptr_t, const std::vector<std::shared_ptr<Transaction>>& result, bool)
{
    QHash<QString, double> table = computeBalances(result);
    {
        std::lock_guard lock(m_tableLock);
        m_transactionBalances = std::move(table);
    }
    if (auto d = m_delegate.lock())
        d->balancesUpdated(*this);
}

std::optional<double> TransactionsBalanceResults::balanceForTransaction(const Transaction& transaction) const
{
    if (transaction.isDeleted() || !transaction.managedObjectContext())
        return 0.0;
    std::lock_guard lock(m_tableLock);
    auto it = m_transactionBalances.constFind(transaction.GID());
    if (it == m_transactionBalances.constEnd())
        return std::nullopt;
    return *it;
}

void TransactionsBalanceResults::onTransactionChange(const Notification& notification)
{
    auto t = std::dynamic_pointer_cast<Transaction>(notification.object);
    if (!t || !m_account)
        return;
    // The transaction's account, or (once a deletion cut the link) the
    // account it remembers; and a transaction this table holds that has
    // moved to another account.
    auto account = t->account();
    bool ours = account ? account.get() == m_account.get() : t->accountGID() == m_account->GID();
    if (!ours) {
        std::lock_guard lock(m_tableLock);
        ours = m_transactionBalances.contains(t->GID());
    }
    if (ours)
        load();
}

void TransactionsBalanceResults::onAccountChange(const Notification& notification)
{
    if (m_account && notification.object.get() == static_cast<const Object*>(m_account.get()))
        load();
}
