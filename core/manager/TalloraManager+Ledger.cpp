// The facade's search start operations and the planning reads the searches
// use. Each start operation is a plain forward to the search manager.
#include "core/manager/PlanningReads.h"
#include "core/manager/SearchManager.h"
#include "core/manager/TalloraManager.h"
#include "core/model/ReferencedEntities.h"

// Forwards search requests to a lazily built search manager and answers planning reads about
// budgets and scheduled transactions. Each start operation first asks searchThreadsManager() for
// the manager and does nothing when it gets null, which is what a secondary facade returns. The
// first successful request also registers the callback that cancels running searches. The reads
// bypass that manager: they call the planning_reads helpers directly and hand back vectors.
SearchThreadsManager* TalloraManager::searchThreadsManager()
{
    // A secondary facade never creates a manager, so its searches are dropped without a call to
    // the delegate from here.
    if (m_secondary)
        return nullptr;
    if (!m_searchThreadsManager) {
        m_searchThreadsManager = std::make_shared<SearchThreadsManager>();
        // The callback holds a weak pointer, so registering it does not prolong the manager's
        // life. If the manager is gone when the callback runs, lock() yields null and nothing is
        // cancelled.
        std::weak_ptr<SearchThreadsManager> manager = m_searchThreadsManager;
        setCancelAllSearches([manager] {
            if (auto m = manager.lock())
                m->cancelAllThreads();
        });
    }
    return m_searchThreadsManager.get();
}

void TalloraManager::startSearchThreadForAccountTransactions(const std::shared_ptr<TLAccount>& account, qint32 type, qint32 status,
                                                             const QString& sortBy, const QString& search, bool asc,
                                                             const std::shared_ptr<SearchThreadDelegate>& delegate)
{
    // The raw pointer is used only for this call; m_searchThreadsManager keeps ownership.
    if (auto m = searchThreadsManager())
        m->startSearchThreadForAccountTransactions(account, type, status, sortBy, search, asc, delegate, true);
}

void TalloraManager::startSearchThreadForAccountTransactionsV2(const std::shared_ptr<TLAccount>& account, qint32 type, qint32 status,
                                                               const QString& sortBy, const QString& search, bool asc,
                                                               const std::shared_ptr<SearchThreadDelegate>& delegate, qint32 reconcile)
{
    // The argument order changes here: reconcile comes last in the facade's signature but sits
    // between sortBy and search in the manager's. Keep that in mind when adding a parameter.
    if (auto m = searchThreadsManager())
        m->startSearchThreadForAccountTransactionsV2(account, type, status, sortBy, reconcile, search, asc, delegate, true);
}

void TalloraManager::startSearchThreadForAllAccountsTransactions(const std::vector<std::shared_ptr<TLAccount>>& accounts, qint32 type,
                                                                 qint32 status, const QString& sortBy, const QString& search, bool asc,
                                                                 const std::shared_ptr<SearchThreadDelegate>& delegate)
{
    if (auto m = searchThreadsManager())
        m->startSearchThreadForAllAccountsTransactions(accounts, type, status, sortBy, search, asc, delegate, true);
}

void TalloraManager::startSearchThreadForAllAccountsTransactionsV2(const std::vector<std::shared_ptr<TLAccount>>& accounts, qint32 type,
                                                                   qint32 status, const QString& sortBy, const QString& search, bool asc,
                                                                   const std::shared_ptr<SearchThreadDelegate>& delegate, qint32 reconcile)
{
    // As in the single-account V2 call, reconcile moves ahead of search.
    if (auto m = searchThreadsManager())
        m->startSearchThreadForAllAccountsTransactionsV2(accounts, type, status, sortBy, reconcile, search, asc, delegate, true);
}

void TalloraManager::startSearchThreadForBudgetTransactions(const std::shared_ptr<Budget>& budget, qint32 type, qint32 status,
                                                            const QString& sortBy, const QString& search, bool asc,
                                                            const std::shared_ptr<SearchThreadDelegate>& delegate)
{
    if (auto m = searchThreadsManager())
        m->startSearchThreadForBudgetTransactions(budget, type, status, sortBy, search, asc, delegate, true);
}

void TalloraManager::startSearchThreadForScheduledTransactionsType(qint32 type, const OptionalDate& date, const QString& sortBy,
                                                                   const QString& search, bool asc,
                                                                   const std::shared_ptr<SearchThreadDelegate>& delegate)
{
    // An empty date is passed through as it is, which is how the overload without a date arrives
    // here.
    if (auto m = searchThreadsManager())
        m->startSearchThreadForScheduledTransactionsType(type, date, sortBy, search, asc, delegate, true);
}

void TalloraManager::startSearchThreadForScheduledTransactionsType(qint32 type, const QString& sortBy, const QString& search, bool asc,
                                                                   const std::shared_ptr<SearchThreadDelegate>& delegate)
{
    // Passing std::nullopt makes six arguments, so this resolves to the overload above and not to
    // itself.
    startSearchThreadForScheduledTransactionsType(type, std::nullopt, sortBy, search, asc, delegate);
}

std::vector<std::shared_ptr<Transaction>> TalloraManager::transactionsForBudget(const std::shared_ptr<Budget>& budget)
{
    // A null budget gives an empty result before the lock is taken; the read below dereferences
    // it.
    if (!budget)
        return {};
    // The monitor is held until the result has been built and returned.
    std::lock_guard lock(m_monitor);
    return planning_reads::transactionsOfBudget(*budget);
}

std::vector<std::shared_ptr<ScheduledTransactionHandler>> TalloraManager::scheduledTransactionsHandlersArray()
{
    return planning_reads::scheduledTransactionsOfUser(getUser());
}

std::vector<std::shared_ptr<ScheduledTransactionHandler>> TalloraManager::scheduledTransactionsHandlersArrayForDate(const Date& date)
{
    std::vector<std::shared_ptr<ScheduledTransactionHandler>> out;
    // The vector is this call's own copy, so matching handlers can be moved out of it. Their order
    // is kept, and entries must not be null because each is dereferenced for the date test.
    for (auto& s : scheduledTransactionsHandlersArray())
        if (planning_reads::isScheduledOnDate(*s, date))
            out.push_back(std::move(s));
    return out;
}
