/*
 * Keeps a list of one account's, every account's or a budget's transactions in step with the
 * store. A search fills the rows, and events then patch them in place, go into a copied table of
 * light rows, or start another search, depending on what the list shows. Running balances come
 * with the search's answer where possible and are otherwise worked out after a short delay.
 * Requests made close together share one run on the next turn of the main loop, and updates of the
 * rows are held off during a sync or an import. Row actions go to the delegate or the facade.
 */
#include "app/transactions/lists/TLBaseTransactionTableViewController.h"

#include "app/toolkit/ApplicationHost.h"
#include "app/toolkit/CustomPopoverController.h"
#include "app/toolkit/PopoversManager.h"
#include "app/toolkit/TLDelayedPerform.h"
#include "app/toolkit/TLModalWindowController.h"
#include "app/transactions/TransactionAlerts.h"
#include "app/transactions/forms/TransactionBaseVC.h"
#include "app/transactions/lists/TLTransactionViewCell.h"
#include "app/transactions/lists/TransactionListsWarmUp.h"
#include "core/foundation/Logging.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/SearchManager.h"
#include "core/manager/AccountNewRows.h"
#include "core/manager/TalloraManager.h"
#include "core/manager/TransactionSearchFilter.h"
#include "core/model/Account.h"
#include "core/model/AccountCodes.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "core/model/Budget.h"
#include "core/model/Category.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/ValueObject.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/StoreRows.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>

namespace {

// Asks for the facade that already exists instead of making one. It may be null, so callers test
// the result.
TalloraManager* listFacade() { return TalloraManager::existingSharedManager(); }

// The search text as searched: one character narrows nothing yet.
QString searchedText(const QString& text)
{
    return text.size() == 1 ? QString() : text;
}

int appMode()
{
    return int(UserDefaults::standardUserDefaults()->integerForKey(kAppModeSettingsKey));
}

} // namespace

// Forwards the balance table's reloads to the list while it lives.
class TLBaseTransactionTableViewController::BalancesReceiver : public TransactionsBalanceResultsDelegate {
public:
    // Kept by shared pointer and handed to the balance tables as their delegate, so the list
    // itself is not tied to their lifetime.
    explicit BalancesReceiver(TLBaseTransactionTableViewController* list) : m_list(list) {}
    void balancesUpdated(TransactionsBalanceResults&) override
    {
        if (m_list)
            m_list->balancesUpdated();
    }
    bool balancesReadAgainLater(TransactionsBalanceResults&) override { return m_list && m_list->readBalancesAgainLater(); }

private:
    // Becomes null when the list is destroyed: a balance table that still holds the receiver then
    // reaches nobody.
    QPointer<TLBaseTransactionTableViewController> m_list;
};

TLBaseTransactionTableViewController::TLBaseTransactionTableViewController(const QString& nibName) : TransactionsTableViewController(nibName)
{
    commonInit();
}

TLBaseTransactionTableViewController::~TLBaseTransactionTableViewController()
{
    // Events stop first, then the timers, so nothing calls into the list while it is being taken
    // apart.
    removeNotifications();
    if (m_visibleAccountTimer)
        m_visibleAccountTimer->invalidate();
    if (m_lastViewedTimer)
        m_lastViewedTimer->invalidate();
    for (const auto& t : m_balanceTimers)
        t->invalidate();
    // The popover has this list as its delegate, so it closes along with it, without an animation.
    if (m_optionsPopover)
        PopoversManager::sharedPopoverManager()->dismissPopover(m_optionsPopover.get(), false);
}

void TLBaseTransactionTableViewController::commonInit()
{
    m_allowWarningRow = true;
    m_balancesReceiver = std::make_shared<BalancesReceiver>(this);
    addNotifications();
}

void TLBaseTransactionTableViewController::viewDidLoad()
{
    TransactionsTableViewController::viewDidLoad();
    // The rows' first-use costs, paid while the list waits for its account.
    transaction_lists::warmUpFirstRowsOnIdleTurns();
    // The order goes into the model before the search starts, since the rows of the answer are
    // laid out through it.
    transactionsModel().setIsSortByDate(sortByFieldName() == QLatin1String("date"));
    transactionsModel().setIsAscending(isAscending());
    updateTransactionsArray();
}

// ---------------------------------------------------------------------------
// What the list shows

void TLBaseTransactionTableViewController::setAccount(const std::shared_ptr<TLAccount>& account)
{
    m_account = account;
    // The balances of an account no longer shown hold every one of its rows:
    // they go now rather than when the next account's balances arrive.
    if (m_balances && !m_balances->isAllAccounts() && m_balances->account() != account)
        m_balances.reset();
    // This only sets a timer, while the search below starts at once. If the search is still out
    // when the timer fires, the balances wait for its answer.
    reloadShowBalanceArray();
    updateTransactionsArray();
    // Marked as viewed once it has been on screen a moment: the store count
    // behind it would otherwise hold up the first paint of its rows.
    if (m_lastViewedTimer)
        m_lastViewedTimer->invalidate();
    // The weak pointer lets the delayed call do nothing if the list has gone by then; a second
    // account chosen within 0.3 s has already cancelled the first one's timer.
    QPointer<TLBaseTransactionTableViewController> self(this);
    m_lastViewedTimer = TLDelayedPerform::perform(0.3, [self] {
        if (self)
            self->updateAccountLastViewedByUserDate();
    });
    TLAccount::setContentViewVisibleAccount(account);
}

void TLBaseTransactionTableViewController::setBudget(const std::shared_ptr<Budget>& budget)
{
    // A budget takes precedence over the account and over all accounts when
    // updateTransactionsArray picks what to search.
    m_budget = budget;
    reloadShowBalanceArray();
    updateTransactionsArray();
}

void TLBaseTransactionTableViewController::setTransactionSearchInAllAccounts(bool all)
{
    // Setting the value the list already has starts no search and keeps the selection.
    if (all == m_searchInAllAccounts)
        return;
    m_searchInAllAccounts = all;
    updateCheckbookTableColumn();
    updateTransactionsArray();
}

void TLBaseTransactionTableViewController::setAllowShowIncompleteTransactionsListLabel(bool allow)
{
    // Allowing the row does not add it here: the queued report decides whether the list is cut at
    // all. Forbidding it removes the row at once.
    m_allowWarningRow = allow;
    if (allow)
        notifyDelegateAboutSearchThreadChange();
    else
        hideIncompleteTransactionsListLabel();
}

// ---------------------------------------------------------------------------
// Searching and reporting

void TLBaseTransactionTableViewController::updateTransactionsArray()
{
    // Nothing is searched while updates are disabled. The handlers for the end of a sync or an
    // import enable them and then call this method again.
    if (transactionArrayUpdateDisabled())
        return;
    // This search answers for one that is still queued: runOnceNextTurn finds its flag cleared and
    // drops the run.
    m_searchAgainQueued = false;
    const QString text = searchedText(searchString());
    if (m_delegate)
        m_delegate->transactionsTableViewControllerDidStartSearch(this);
    TalloraManager* f = listFacade();
    if (!f)
        return;
    if (m_budget) {
        // A budget shows everything it holds; the masks say so.
        storeMasks(127, 3);
        ++m_searchCount;
        f->startSearchThreadForBudgetTransactions(m_budget, 127, 3, sortByFieldName(), text, isAscending(), newSearchReceiver());
    } else {
        // With the option on, a typed text is looked for among all types and statuses, using the
        // same masks, 127 and 3, as a budget's list.
        const bool widened = ignoreFiltersOnSearch() && !searchString().isEmpty();
        const qint32 type = widened ? 127 : transactionFilterTypeMask();
        const qint32 status = widened ? 3 : transactionFilterStatusMask();
        if (m_searchInAllAccounts) {
            auto user = f->getUser();
            const auto accounts = user ? user->accounts() : std::vector<std::shared_ptr<TLAccount>>{};
            // A user without accounts has nothing to search, so no search is counted or started.
            if (!accounts.empty()) {
                ++m_searchCount;
                if (SearchThreadsManager* searches = f->searchThreadsManager())
                    searches->startSearchThreadForAllAccountsTransactions(accounts, type, status, sortByFieldName(), text, isAscending(),
                                                                          newSearchReceiver(), true, searchWindowFrom());
            }
        } else if (m_account) {
            ++m_searchCount;
            if (SearchThreadsManager* searches = f->searchThreadsManager())
                searches->startSearchThreadForAccountTransactions(m_account, type, status, sortByFieldName(), text, isAscending(), newSearchReceiver(),
                                                                  true, searchWindowFrom());
        }
    }
    // The selected indexes belong to the rows before this search. Callers that want the selection
    // back have marked it by key beforehand.
    if (TLDynamicTableView* table = tableView())
        table->selectRowIndexes({}, false);
}

void TLBaseTransactionTableViewController::notifyDelegateAboutSearchThreadChange()
{
    // One report per turn of the loop, after the change that asked for it.
    if (m_reportQueued)
        return;
    // Raised before the call is queued: further requests in this turn return above and share its
    // report.
    m_reportQueued = true;
    QPointer<TLBaseTransactionTableViewController> self(this);
    platform::performOnMainThread(
        [self] {
            if (self) {
                self->m_reportQueued = false;
                self->reportToDelegate();
            }
        },
        false);
}

void TLBaseTransactionTableViewController::reportToDelegate()
{
    m_reportQueued = false;
    // Rows of the answer still going in count as shown.
    long count = long(rowsStillToFill());
    // m_rows may also hold the warning row, which must not count as a transaction shown.
    for (const auto& r : m_rows)
        if (isTransactionRow(r))
            ++count;
    // A windowed result holds the period's rows only; the search said
    // whether rows before it pass, and the store says it again after a
    // change that may have taken the last of them away.
    const bool windowed = resultWindowFrom().has_value();
    // The store is asked only when a change left the answer in doubt; the flag is taken down with
    // the same step, so one doubt costs one question.
    if (windowed && std::exchange(m_rowsBeforeWindowUnsure, false))
        m_rowsBeforeWindow = anyAcceptedRowBeforeWindow();
    const size_t allTime = allTimeCount();
    // With 120 rows accepted for all time and 30 of them shown, the list is cut and gets the
    // warning row. With none shown it gets no row, and the flag for an empty period below says so
    // instead. A windowed answer cannot be compared this way, since its all-time rows stop at the
    // window.
    const bool cut = windowed ? (hasRowsBeforeWindow() && count != 0) : (allTime != 0 && count != 0 && size_t(count) != allTime);
    if (cut)
        showIncompleteTransactionsListLabel();
    else
        hideIncompleteTransactionsListLabel();
    // Tells a list with nothing in it at all from one that its filters have emptied. The account's
    // own count is asked only when the search found nothing, which spares a store query in the
    // usual case.
    bool noTransactionsToSearch = true;
    if (m_account)
        noTransactionsToSearch = allTime == 0 && !accountHasTransactions(m_account);
    else if (m_budget)
        noTransactionsToSearch = m_budget->transactionsLinksCount() == 0;
    else if (m_searchInAllAccounts)
        noTransactionsToSearch = allTime == 0;
    // Transactions exist but none falls in the period: either the all-time rows or the rows before
    // the window prove it.
    const bool noTransactionsInPeriod = (allTime != 0 || (windowed && hasRowsBeforeWindow())) && count == 0;
    if (m_delegate)
        m_delegate->transactionsTableViewControllerSearchResultChanged(this, m_rows, noTransactionsToSearch, noTransactionsInPeriod);
}

OptionalDate TLBaseTransactionTableViewController::searchWindowFrom() const
{
    // One account's list, or a list of every account's rows (which shows no
    // running balance).
    if ((!m_account && !m_searchInAllAccounts) || m_budget || !isPeriodApplied())
        return std::nullopt;
    // Just the three short periods are read in a window; with another period the search reads the
    // whole history.
    const qint32 period = transactionFilterPeriodMask();
    if (period != qint32(TransactionFilterPeriod::Last7Days) && period != qint32(TransactionFilterPeriod::Last30Days)
        && period != qint32(TransactionFilterPeriod::Last90Days))
        return std::nullopt;
    // Each of these options needs more than the window's rows or a different choice of them:
    // unreconciled rows older than the period, for example, would be missing from a windowed
    // answer.
    if (transactionFilterIgnoreFromDateForUnreconciledTransactions() || !transactionFilterShowReconciled() || !transactionFilterShowUnReconciled()
        || isReadOnly())
        return std::nullopt;
    // A loan's balance counts a transfer's principal part only, which the
    // store cannot sum: its rows are read whole.
    if (!m_searchInAllAccounts && m_account->entity() && m_account->entity()->name() == QLatin1String("LoanAccount"))
        return std::nullopt;
    // The start of the period is the start of the window, so the rows read are those that the
    // period shows.
    return Transaction::fromDateForPeriod(period);
}

bool TLBaseTransactionTableViewController::anyAcceptedRowBeforeWindow() const
{
    const OptionalDate& from = resultWindowFrom();
    std::optional<Predicate> owners;
    ManagedObjectContext* context = nullptr;
    // The rows are looked up by owner: this account, or any of the user's accounts when the list
    // shows them all.
    if (m_account && !m_searchInAllAccounts) {
        context = m_account->managedObjectContext();
        owners = Predicate::compare(QStringLiteral("account"), Predicate::Eq, m_account);
    } else if (TalloraManager* f = m_searchInAllAccounts ? listFacade() : nullptr; f && f->getUser()) {
        const auto accounts = f->getUser()->accounts();
        context = accounts.empty() ? nullptr : accounts.front()->managedObjectContext();
        owners = Predicate::inObjects(QStringLiteral("account"), std::vector<std::shared_ptr<ManagedObject>>(accounts.begin(), accounts.end()));
    }
    // Without a window, a context or an owner there is nothing to ask, and the list does not count
    // as cut.
    if (!from || !context || !owners)
        return false;
    // Rows without a date count as lying before the window, as the comparison alone would leave
    // them out.
    const Predicate before = *owners && (Predicate::compare(QStringLiteral("date"), Predicate::Lt, *from) || Predicate::isNull(QStringLiteral("date")));
    // The list's filters are applied to the objects and not in the store's query, which is why
    // rows have to be fetched and tested here.
    auto acceptedAmong = [this](const std::vector<std::shared_ptr<Transaction>>& rows) {
        return std::any_of(rows.begin(), rows.end(), [this](const std::shared_ptr<Transaction>& t) { return acceptedBySearch(*t); });
    };
    // A few rows first: with the usual filters the first one passes.
    constexpr int kFirstRows = 64;
    FetchRequest first(QStringLiteral("Transaction"), before);
    first.fetchLimit = kFirstRows;
    const auto rows = context->fetch<Transaction>(first);
    if (acceptedAmong(rows))
        return true;
    // Fewer than 64 rows means that all of them were tested: ten rows with none accepted end here.
    // A full 64 without a match leads to a second fetch without a limit.
    return rows.size() == size_t(kFirstRows) && acceptedAmong(context->fetch<Transaction>(FetchRequest(QStringLiteral("Transaction"), before)));
}

bool TLBaseTransactionTableViewController::accountHasTransactions(const std::shared_ptr<TLAccount>& account)
{
    if (!account)
        return false;
    // A history already in memory is counted there, as is that of an account outside a context.
    // Otherwise the store counts, which loads no transactions.
    ManagedObjectContext* context = account->managedObjectContext();
    if (!context || account->isTransactionsHistoryInMemory())
        return account->transactionsHistoryCount() > 0;
    return context->countForFetchRequest(FetchRequest(QStringLiteral("Transaction"), Predicate::compare(QStringLiteral("account"), Predicate::Eq, account)))
           > 0;
}

long TLBaseTransactionTableViewController::numberOfRowsInTableView(platform::ui::TableView*)
{
    // Table rows and indexes into m_rows differ by this offset, so the code converts with
    // tableRowForRowIndex and rowIndexForTableRow when it crosses from one to the other.
    return long(m_rows.size()) + tableRowOffset();
}

// ---------------------------------------------------------------------------
// The warning row

void TLBaseTransactionTableViewController::showIncompleteTransactionsListLabel()
{
    // The warning row is the last one and there is at most one; the other methods look for it only
    // at the end of m_rows.
    if ((!m_rows.empty() && isWarningRow(m_rows.back())) || !m_allowWarningRow)
        return;
    // The row goes into m_rows before the table is told, so the count the table asks for already
    // includes it.
    m_rows.push_back(TransactionListWarningRow{});
    if (TLDynamicTableView* table = tableView()) {
        table->beginUpdates();
        table->appendRowsAtIndexes({tableRowForRowIndex(long(m_rows.size()) - 1)});
        table->endUpdates();
    }
}

void TLBaseTransactionTableViewController::hideIncompleteTransactionsListLabel()
{
    if (m_rows.empty() || !isWarningRow(m_rows.back()))
        return;
    m_rows.pop_back();
    if (TLDynamicTableView* table = tableView()) {
        table->beginUpdates();
        // After the removal the size is the index the row had: 31 rows shrink to 30, and the row
        // that goes is number 30.
        table->removeRowsAtIndexes({tableRowForRowIndex(long(m_rows.size()))}, platform::ui::TableViewAnimationNone);
        table->endUpdates();
    }
}

// ---------------------------------------------------------------------------
// Running balances

void TLBaseTransactionTableViewController::reloadShowBalanceArray()
{
    // Calls close together make one recomputation, 0.1 s after the last.
    QPointer<TLBaseTransactionTableViewController> self(this);
    for (const auto& t : m_balanceTimers)
        t->invalidate();
    m_balanceTimers.clear();
    m_balanceTimers.push_back(TLDelayedPerform::perform(0.1, [self] {
        if (self)
            self->reloadShowBalanceArrayDelayed();
    }));
}

void TLBaseTransactionTableViewController::reloadShowBalanceArrayDelayed()
{
    // Looked at when the timer fires and not when it is set, since a search may have started or
    // ended in that tenth of a second.
    if (searchInFlight()) {
        // The search is reading the same rows; balances follow its answer
        // instead of loading them a second time on this thread.
        m_balancesWaitForSearch = true;
        return;
    }
    // Light rows come with their balances.
    if (lightRows()) {
        // A table of balances beside light rows would be a second copy of the same figures, so it
        // is let go.
        m_balances.reset();
        return;
    }
    m_balances = TransactionsBalanceResults::createWithAccount(m_account);
    // Set before a load is started, so that a load that is done at once is still reported to the
    // list.
    m_balances->setDelegate(m_balancesReceiver);
    // Three ranges: every account, the rows of the search's window, or the account's whole
    // history. The window is used only if the answer on show was itself read in one.
    if (m_searchInAllAccounts)
        m_balances->loadAllAccounts();
    else if (resultWindowFrom() && wantsSearchBalances())
        m_balances->loadWindow(*resultWindowFrom());
    else
        m_balances->load();
}

bool TLBaseTransactionTableViewController::wantsSearchBalances() const
{
    // Whether a search's own rows are enough to work out the balances: true for one account's
    // list, not for a budget's or for all accounts.
    return m_account && !m_searchInAllAccounts && !m_budget;
}

bool TLBaseTransactionTableViewController::wantsFirstSlice() const
{
    // The all-accounts list shows a searched text's newest rows before the
    // rest of a long answer is made objects.
    if (m_searchInAllAccounts && !m_budget)
        return !isPeriodApplied();
    // For one account the quick first part is wanted without a period and only when the list is
    // empty or still holds another account's rows. If it already shows this account, the answer
    // can replace its rows in one go.
    if (!wantsSearchBalances() || isPeriodApplied())
        return false;
    // Light rows name the accounts they were read for, so a table of several accounts does not
    // pass for this one's.
    if (const TransactionRowTable* light = lightRows().get())
        return light->accounts().size() != 1 || light->accounts().front() != m_account;
    return m_allTime.empty() || m_allTime.front()->account() != m_account;
}

bool TLBaseTransactionTableViewController::takeSearchBalances(std::vector<std::shared_ptr<Transaction>> ascending)
{
    // A window's balances may hold no row; an account's hold all of them.
    if (!wantsSearchBalances() || (ascending.empty() && !m_searchWindowFrom) || (!ascending.empty() && ascending.front()->account() != m_account))
        return false;
    // The answer brings the rows the balances are made of, so the waiting recomputation is
    // dropped; it would go through the same history a second time.
    for (const auto& t : m_balanceTimers)
        t->invalidate();
    m_balanceTimers.clear();
    m_balancesWaitForSearch = false;
    // The account's table is kept: a large load is worked out over several
    // turns, and until it is in, the rows it already holds (a first slice's)
    // keep their balances.
    if (!m_balances || m_balances->isAllAccounts() || m_balances->account() != m_account)
        m_balances = TransactionsBalanceResults::createWithAccount(m_account);
    // The result that follows reloads the rows; nothing to repaint before it.
    m_balances->setDelegate(nullptr);
    // The rows are moved in, oldest first. With a window they are only part of the history, so the
    // table is also told where they start.
    if (const OptionalDate& window = m_searchWindowFrom)
        m_balances->loadWindowInOrder(*window, std::move(ascending));
    else
        m_balances->loadInOrder(std::move(ascending));
    // Attached again after the load was started, so later changes and the remaining parts of a
    // large load reach the list.
    m_balances->setDelegate(m_balancesReceiver);
    return true;
}

bool TLBaseTransactionTableViewController::wantsAllAccountsSearchBalances() const
{
    // A budget excludes this even with all accounts chosen, since its search takes another path.
    return m_searchInAllAccounts && !m_budget;
}

bool TLBaseTransactionTableViewController::takeAllAccountsSearchBalances(TransactionRowTablePtr rows)
{
    // False leaves m_balances and any waiting recomputation untouched.
    if (!wantsAllAccountsSearchBalances() || !rows)
        return false;
    for (const auto& t : m_balanceTimers)
        t->invalidate();
    m_balanceTimers.clear();
    m_balancesWaitForSearch = false;
    // Made anew for each answer, with no account; one account's table, by contrast, is kept when
    // it still fits.
    m_balances = TransactionsBalanceResults::createWithAccount(nullptr);
    // The result that follows reloads the rows; nothing to repaint before it.
    m_balances->loadAllAccountsFromRows(std::move(rows));
    m_balances->setDelegate(m_balancesReceiver);
    return true;
}

bool TLBaseTransactionTableViewController::readBalancesAgainLater()
{
    // Only the list of every account gets its balances from the search's worker, so only that list
    // can promise to read them later.
    if (!wantsAllAccountsSearchBalances())
        return false;
    // The search's worker reads them with its answer; until they come the
    // list shows the balances it has.
    markSelectionToSelectAgain();
    runOnceNextTurn(&TLBaseTransactionTableViewController::m_searchAgainQueued, &TLBaseTransactionTableViewController::searchAgainKeepingPlace);
    return true;
}

void TLBaseTransactionTableViewController::searchAgainAfterChange()
{
    // A search of every account whose balances came from its worker is made
    // again the same way: searched in place while the change is unsaved, it
    // would hold the window and bring no balances, which every account's
    // objects would then be loaded for.
    const bool onWorker = lightRows() || (wantsAllAccountsSearchBalances() && m_balances && m_balances->holdsRows());
    // Rows that are held as objects can be searched again straight away, inside the event.
    if (!onWorker)
        return updateTransactionsArray();
    // The change is saved once the operation that made it is over: the
    // search then runs on the worker and answers with light rows (or the
    // balances' rows) again. The rows meanwhile read the changed objects.
    // Changes close together make one search.
    // The selected rows are selected again in the answer.
    markSelectionToSelectAgain();
    runOnceNextTurn(&TLBaseTransactionTableViewController::m_searchAgainQueued, &TLBaseTransactionTableViewController::searchAgainKeepingPlace);
}

void TLBaseTransactionTableViewController::searchAgainKeepingPlace()
{
    updateTransactionsArray();
    // Comes second because the place is to be kept in the answer to the search just started.
    keepPlaceInNewestAnswer();
}

void TLBaseTransactionTableViewController::runOnceNextTurn(bool TLBaseTransactionTableViewController::*queued,
                                                          void (TLBaseTransactionTableViewController::*run)())
{
    if (this->*queued)
        return;
    // The flag is a member chosen by the caller, so different jobs queue independently while
    // repeated calls for one job collapse into a single run.
    this->*queued = true;
    QPointer<TLBaseTransactionTableViewController> self(this);
    platform::performOnMainThread(
        [self, queued, run] {
            // The flag is taken down before the job runs, which lets the job queue itself again. A
            // flag already cleared by someone else, as updateTransactionsArray does, cancels the
            // run.
            if (self && std::exchange(self.data()->*queued, false))
                (self.data()->*run)();
        },
        false);
}

void TLBaseTransactionTableViewController::markSelectionToSelectAgain()
{
    TLDynamicTableView* table = tableView();
    if (!table)
        return;
    // Row numbers change with a new answer, so the selection is remembered by the rows' store
    // keys. Rows that are not light rows are passed over. The keys add up until
    // takeRowsToSelectAgain uses them.
    for (long r : table->selectedRowIndexes()) {
        const long i = rowIndexForTableRow(r);
        if (const auto* l = i >= 0 && size_t(i) < m_rows.size() ? lightRowOf(m_rows[size_t(i)]) : nullptr)
            m_reselect.insert(l->table->objectID(l->index).pk);
    }
}

void TLBaseTransactionTableViewController::queueLightChange(const std::shared_ptr<Transaction>& t)
{
    // The change is saved once the operation that made it is over: it goes
    // into the rows in the next turn, with those close to it. The rows
    // meanwhile read the changed objects.
    m_lightChanges.push_back(t);
    runOnceNextTurn(&TLBaseTransactionTableViewController::m_lightChangesQueued, &TLBaseTransactionTableViewController::takeLightChanges);
}

// Returned by reference, so the limit can be changed while the program runs. It decides whether
// takeLightChangesInPlace copies the table itself or leaves that to a worker.
size_t& TLBaseTransactionTableViewController::mostRowsForChangesInOneTurn()
{
    // Copying the table and laying out every row again holds the window
    // for up to a frame at a hundred thousand rows, past it on a loaded
    // machine; at half that it stays well inside one.
    static size_t rows = 50000;
    return rows;
}

void TLBaseTransactionTableViewController::takeLightChanges()
{
    // Changes heard while the rows of one are made wait for them.
    if (m_lightChangeOnWorker)
        return;
    // The list is emptied before the work begins, so a change heard during it starts a new batch
    // and is not lost.
    const std::vector<std::shared_ptr<Transaction>> changes = std::exchange(m_lightChanges, {});
    // When the changes cannot be put into the rows one by one, a new search picks them all up.
    if (!changes.empty() && !takeLightChangesInPlace(changes))
        searchAgainAfterChange();
}

bool TLBaseTransactionTableViewController::takeLightChangesInPlace(const std::vector<std::shared_ptr<Transaction>>& changes)
{
    const TransactionRowTablePtr& light = lightRows();
    ManagedObjectContext* context = light ? light->context() : nullptr;
    TLDynamicTableView* table = tableView();
    // The table holds saved values, so unsaved changes in the context rule the short way out. So
    // does a search on its way, which will read the changes itself, or a list whose settings no
    // longer call for light rows.
    if (!context || !table || m_searchAgainQueued || searchInFlight() || context->hasChanges() || !wantsLightRows())
        return false;
    std::vector<TransactionRowTable::Change> taken;
    taken.reserve(changes.size());
    for (const std::shared_ptr<Transaction>& t : changes) {
        // A transaction that was deleted or moved to another account leaves the rows; it is passed
        // on as a key without an object.
        const bool stays = !t->isDeleted() && belongsToList(*t);
        const qint64 pk = t->objectID().pk;
        // Rows are matched by key, so a change without one cannot be placed. A transaction that
        // stays in the list but no longer passes its filters also sends the whole batch to a new
        // search.
        if (pk == 0 || (stays && !passesListFilters(*t)))
            return false;
        taken.push_back({pk, stays ? t.get() : nullptr});
    }
    // At the default limit 50,000 rows are still copied in this turn and 50,001 go to a worker.
    if (light->size() > mostRowsForChangesInOneTurn()) {
        // The values are read off the objects here; the copy of the rows is
        // made on a worker from the table, which no one changes, and goes
        // in as an answer does, a part a turn.
        std::optional<TransactionRowTable::ReadChanges> read = light->readChanges(taken);
        if (!read)
            return false;
        // From here until putRowsMadeOnWorker runs, new changes gather in m_lightChanges. Two
        // copies made from the same table would each lack the other's changes.
        m_lightChangeOnWorker = true;
        // The keys of the rows that leave are kept for later: they tell whether the row at the
        // user's place is among them.
        std::vector<qint64> gone;
        for (const TransactionRowTable::Change& c : taken)
            if (!c.now)
                gone.push_back(c.pk);
        QPointer<TLBaseTransactionTableViewController> self(this);
        // The worker gets the table and the values already read, not the transactions, which
        // belong to this thread. Its own shared pointer keeps the table alive if the list moves on
        // to another answer.
        QThreadPool::globalInstance()->start([self, from = light, read = std::move(*read), gone = std::move(gone)]() mutable {
            TransactionRowTablePtr made = from->withChanges(std::move(read));
            // The tables go back to this thread, which lets go of them.
            platform::performOnMainThread(
                [self, from = std::move(from), made = std::move(made), gone = std::move(gone)] {
                    if (self)
                        self->putRowsMadeOnWorker(from, made, gone);
                },
                false);
        });
        // The changes count as taken although the rows follow later; if the copy fails,
        // putRowsMadeOnWorker starts the search instead.
        return true;
    }
    TransactionRowTablePtr next = light->withChanges(taken);
    // The copy could not be made, and nothing on screen has been touched yet, so the caller can
    // still search.
    if (!next)
        return false;
    // Rows still going in belong to the old table, so they are finished before that table is
    // replaced.
    finishRowFill();
    // The selected rows are selected again among the new ones; none when
    // they are all gone.
    const bool hadSelection = !table->selectedRowIndexes().empty();
    // Selection and place are read from the old rows and have to be taken before m_rows changes.
    markSelectionToSelectAgain();
    const std::optional<ShownPlace> place = shownPlace();
    m_light = std::move(next);
    m_rows = rowsFromLightAnswer();
    setSelectedCellRowIndex({});
    // Forces the related objects to be read again: the new rows may lie at the same address as the
    // old ones and would otherwise look already covered.
    m_relationsFor = nullptr;
    table->reloadData();
    // Scrolling back needs the new rows in the table, so it follows the reload.
    if (place)
        keepPlace(*place);
    const platform::ui::IndexSet again = takeRowsToSelectAgain();
    if (again.empty() && hadSelection)
        table->deselectAll();
    // Calls the base class on purpose. This class's own version would ask for the marked keys
    // again, and they have just been taken.
    TransactionsTableViewController::selectMarkedRows();
    if (!again.empty())
        table->selectRowIndexes(again, false);
    notifyDelegateAboutSearchThreadChange();
    return true;
}

void TLBaseTransactionTableViewController::putRowsMadeOnWorker(const TransactionRowTablePtr& from, TransactionRowTablePtr made,
                                                               const std::vector<qint64>& gone)
{
    // Lowered before anything else, so that changes heard from now on are no longer held back.
    m_lightChangeOnWorker = false;
    // A search started since then reads the change itself, and another
    // answer shown came from one.
    const bool searchComing = m_searchAgainQueued || searchInFlight();
    // The copy is of use only while the table it was made from is still the one shown; otherwise
    // it would bring back outdated rows.
    if (made && !searchComing && m_light == from && wantsLightRows()) {
        // The selected rows are selected again among the new ones, as after
        // a search; none when they are all gone.
        markSelectionToSelectAgain();
        // The user's place shows again once its rows are in.
        std::optional<ShownPlace> place = shownPlace();
        // Notes whether the row the user was looking at is itself one of those removed, so the
        // place is not sought by a key that no longer exists.
        if (place)
            place->gone = std::find(gone.begin(), gone.end(), place->pk) != gone.end();
        showLightResult(std::move(made), place);
    } else if (!searchComing && m_light == from) {
        // The copy failed or light rows are no longer wanted, and no search is coming that would
        // show the change, so one is started.
        searchAgainAfterChange();
    }
    // Changes that gathered while the worker was busy get their turn now.
    if (!m_lightChanges.empty())
        runOnceNextTurn(&TLBaseTransactionTableViewController::m_lightChangesQueued, &TLBaseTransactionTableViewController::takeLightChanges);
}

bool TLBaseTransactionTableViewController::wantsLightRows() const
{
    // One account's list read in a window holds the window's rows only.
    const bool subject = m_searchInAllAccounts || (m_account && TransactionRowTable::canRead({m_account}) && !searchWindowFrom());
    // Light rows serve the plain case: sorted by date, no text, both reconciled and unreconciled
    // rows, not read-only and no budget. In the other cases the search answers with objects.
    return showsLightRows() && subject && !m_budget && sortByFieldName() == QLatin1String("date") && searchString().isEmpty() && !isReadOnly()
        && transactionFilterShowReconciled() && transactionFilterShowUnReconciled();
}

void TLBaseTransactionTableViewController::selectMarkedRows()
{
    // The base class marks its rows first; the remembered selection is set after it.
    TransactionsTableViewController::selectMarkedRows();
    const platform::ui::IndexSet rows = takeRowsToSelectAgain();
    if (TLDynamicTableView* table = tableView(); table && !rows.empty())
        table->selectRowIndexes(rows, false);
}

platform::ui::IndexSet TLBaseTransactionTableViewController::takeRowsToSelectAgain()
{
    // Rows still to come may hold them: they are kept until the last part.
    const std::unordered_set<qint64> keys = isFillingRows() ? m_reselect : std::exchange(m_reselect, {});
    platform::ui::IndexSet rows;
    // An answer without light rows has no keys to match. Once it is complete, the remembered keys
    // are already dropped, so they cannot select anything in a later answer.
    if (keys.empty() || !lightRows())
        return rows;
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (const auto* l = lightRowOf(m_rows[i]); l && keys.count(l->table->at(l->index).pk))
            rows.insert(tableRowForRowIndex(long(i)));
    return rows;
}

void TLBaseTransactionTableViewController::lightResultShown()
{
    // The rows now carry their own balances, so both a waiting recomputation and the table kept so
    // far are done with.
    for (const auto& t : m_balanceTimers)
        t->invalidate();
    m_balanceTimers.clear();
    m_balances.reset();
}

void TLBaseTransactionTableViewController::balancesFollowChange()
{
    // A balance table that matches what is shown is left to follow the change by itself. Only a
    // missing one, or one for another account, is worked out anew.
    const bool current = m_balances
                         && (m_searchInAllAccounts ? m_balances->isAllAccounts() : (!m_balances->isAllAccounts() && m_balances->account() == m_account));
    if (!current)
        reloadShowBalanceArray();
}

void TLBaseTransactionTableViewController::balancesUpdated()
{
    reloadVisibleCells();
}

void TLBaseTransactionTableViewController::reloadVisibleCells()
{
    TLDynamicTableView* table = tableView();
    if (!table)
        return;
    // Only the rows on screen show balances; the rest are filled when they appear.
    const platform::ui::RowRange shown = table->visibleRows();
    // Before the table has a layout no row counts as visible, so it is reloaded whole.
    if (shown.location == (unsigned long)platform::ui::NotFound || shown.length == 0) {
        table->reloadData();
        return;
    }
    platform::ui::IndexSet rows;
    for (unsigned long r = shown.location; r < shown.location + shown.length; ++r)
        rows.insert(long(r));
    // Only the first column of the visible rows is drawn again, which leaves the selection and the
    // scroll position alone.
    table->reloadDataForRowIndexes(rows, {0});
}

void TLBaseTransactionTableViewController::deselectCellAtIndex(long tableRow)
{
    TLDynamicTableView* table = tableView();
    if (!table)
        return;
    table->deselectRowAtIndexPath(IndexPath::indexPathForRow(tableRow), true);
    table->beginUpdates();
    table->endUpdates();
}

// ---------------------------------------------------------------------------
// Rows

long TLBaseTransactionTableViewController::selectedTransactionWithId(const QString& gid) const
{
    // The result is an index into m_rows, not a table row, and -1 when there is no match. The loop
    // runs to the end, so the last match counts.
    long found = -1;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (!isTransactionRow(m_rows[i]))
            continue;
        if (TransactionRowReader(m_rows[i]).GID() == gid)
            found = long(i);
    }
    if (found < 0 && isFillingRows()) {
        // Perhaps among the rows still to come: they go in now.
        const_cast<TLBaseTransactionTableViewController*>(this)->finishRowFill();
        return selectedTransactionWithId(gid);
    }
    return found;
}

QString TLBaseTransactionTableViewController::selectedTransactionWithIndex(long index) const
{
    // An empty text for an index out of range and for rows that are not transactions, such as the
    // warning row.
    if (index < 0 || size_t(index) >= m_rows.size() || !isTransactionRow(m_rows[size_t(index)]))
        return QString();
    return TransactionRowReader(m_rows[size_t(index)]).GID();
}

bool TLBaseTransactionTableViewController::isTransactionRowIndex(long index) const
{
    // True for a row that holds a transaction object or a light row, the two kinds whose
    // transaction storedTransactionOf is asked for.
    return index >= 0 && size_t(index) < m_rows.size()
        && (std::holds_alternative<std::shared_ptr<Transaction>>(m_rows[size_t(index)]) || lightRowOf(m_rows[size_t(index)]));
}

bool TLBaseTransactionTableViewController::relationsReadNear(long row) const
{
    // The range counts only for the rows it was read for. A new vector can land at the old
    // address, so the number of rows and the number of the answer must match as well.
    return row >= m_relationsFrom && row < m_relationsTo && m_relationsFor == static_cast<const void*>(m_rows.data())
           && m_relationsRows == m_rows.size() && m_relationsAnswer == m_answersShown;
}

void TLBaseTransactionTableViewController::loadRelationsNear(long row, long firstShown, long shown, const RowRelations& what)
{
    if (relationsReadNear(row))
        return;
    // A table not laid out yet shows no rows: a screenful of a usual height.
    constexpr long kRowsWithoutScreen = 40;
    long first = shown > 0 ? firstShown : row;
    const long screen = shown > 0 ? shown : kRowsWithoutScreen;
    // A row asked for outside the visible part, while scrolling for example, becomes the start of
    // the range itself.
    if (row < first || row >= first + screen)
        first = row;
    const long rows = long(m_rows.size()) + tableRowOffset();
    // One screen before and two from the first row on: with 20 rows visible from row 100, rows 80
    // to 139 are read. The ends are cut to the table's own rows.
    m_relationsFrom = std::max(0L, first - screen);
    m_relationsTo = std::min(rows, first + 2 * screen);
    // Remembered before anything is read, so neighbouring cells do not ask again even if this
    // range holds no stored transaction.
    m_relationsFor = m_rows.data();
    m_relationsRows = m_rows.size();
    m_relationsAnswer = m_answersShown;

    ManagedObjectContext* context = nullptr;
    std::vector<ManagedObjectPtr> owners;
    owners.reserve(size_t(m_relationsTo - m_relationsFrom));
    for (long r = m_relationsFrom; r < m_relationsTo; ++r) {
        const long index = rowIndexForTableRow(r);
        auto t = isTransactionRowIndex(index) ? storedTransactionOf(m_rows[size_t(index)]) : nullptr;
        if (!t || !t->managedObjectContext())
            continue;
        // The reads below go to one context. The first transaction sets it, and rows from another
        // context are left to their cells.
        if (!context)
            context = t->managedObjectContext();
        if (t->managedObjectContext() == context)
            owners.push_back(t);
    }
    if (!context || owners.empty())
        return;
    // Related objects are read for the whole range at once instead of row by row, and only the
    // kinds the caller asked for.
    if (what.tags)
        StoreRows::prefetchToMany(*context, owners, QStringLiteral("tags"));
    if (what.payee)
        StoreRows::prefetchToOne(*context, owners, QStringLiteral("payee"));
    if (what.images)
        StoreRows::prefetchToMany(*context, owners, QStringLiteral("images"));
    if (what.lines) {
        StoreRows::prefetchToMany(*context, owners, QStringLiteral("categoriesAssigments"));
        // Lines still unread (the context holds unsaved ones) are left to
        // the cells, which read only the rows on screen.
        static std::atomic<uint64_t> linesSlot{0};
        std::vector<ManagedObjectPtr> lines;
        for (const auto& o : owners)
            if (StoreRows::isToManyInMemory(*o, o->toManySlot(linesSlot, "categoriesAssigments")))
                for (const auto& l : std::static_pointer_cast<Transaction>(o)->categoriesAssigments())
                    lines.push_back(l);
        // The categories hang on the lines and not on the transactions, so the lines have to be in
        // memory first.
        StoreRows::prefetchToOne(*context, lines, QStringLiteral("category"));
    }
    if (what.accounts) {
        StoreRows::prefetchToOne(*context, owners, QStringLiteral("recipientAccount"));
        StoreRows::prefetchToOne(*context, owners, QStringLiteral("senderAccount"));
    }
    if (what.budgetLinks)
        StoreRows::prefetchToMany(*context, owners, QStringLiteral("budgetsLinks"));
}

std::shared_ptr<Transaction> TLBaseTransactionTableViewController::transactionAtRowIndex(long index) const
{
    if (index < 0 || size_t(index) >= m_rows.size())
        return nullptr;
    const TransactionRowReader reader(m_rows[size_t(index)]);
    // A row that holds its object gives it directly; one that holds only a snapshot is looked up
    // by its identifier. Other rows, and an index out of range, give null.
    if (reader.stored())
        return reader.stored();
    if (reader.snapshot() && listFacade())
        return listFacade()->getTransactionWithGID(reader.GID());
    return nullptr;
}

// ---------------------------------------------------------------------------
// The account the user is looking at

void TLBaseTransactionTableViewController::viewDidAppear(bool animated)
{
    TransactionsTableViewController::viewDidAppear(animated);
    // The view may appear again without having disappeared, and a second timer must not run beside
    // the first.
    if (m_visibleAccountTimer)
        m_visibleAccountTimer->invalidate();
    QPointer<TLBaseTransactionTableViewController> self(this);
    m_visibleAccountTimer = TLDelayedPerform::repeating(1.0, [self] {
        if (self)
            self->onUpdateContentVisibleAccountTimer();
    });
    // The first tick is a second away, so the account on screen is announced at once.
    onUpdateContentVisibleAccountTimer();
    updateAccountLastViewedByUserDate();
}

void TLBaseTransactionTableViewController::viewWillDisappear(bool animated)
{
    TransactionsTableViewController::viewWillDisappear(animated);
    if (m_visibleAccountTimer)
        m_visibleAccountTimer->invalidate();
    m_visibleAccountTimer.reset();
    // With the list gone the user is looking at no account, and the stopped timer can no longer
    // announce this one.
    TLAccount::setContentViewVisibleAccount(nullptr);
    updateAccountLastViewedByUserDate();
}

void TLBaseTransactionTableViewController::onUpdateContentVisibleAccountTimer()
{
    // Asked again each second because the mode is read from the settings and may change while the
    // list stays on screen. Outside the accounts mode no account counts as visible.
    TLAccount::setContentViewVisibleAccount(appMode() == AppModeAccounts ? m_account : nullptr);
}

void TLBaseTransactionTableViewController::updateAccountLastViewedByUserDate()
{
    if (appMode() != AppModeAccounts || !m_account || m_account->isDeleted() || !listFacade())
        return;
    const OptionalDate lastViewed = m_account->lastViewedByUserDate();
    // An account not viewed before gets its date straight away, with no need to count new rows.
    if (!lastViewed) {
        listFacade()->updateAccountLastViewedByUserDate(m_account, Date::now());
        return;
    }
    SearchThreadsManager* searches = listFacade()->searchThreadsManager();
    if (!searches)
        return;
    // The count reads every row of the account: the search worker asks it,
    // so that the list on screen keeps scrolling meanwhile.
    QPointer<TLBaseTransactionTableViewController> self(this);
    const std::shared_ptr<TLAccount> account = m_account;
    // The answer comes later: the date is written only if there are rows marked new and the list
    // still shows that account. A visit without new rows therefore changes nothing in the store.
    askWhetherAccountHasRowsMarkedNewSince(*searches, account, *lastViewed, [self, account](bool markedNew) {
        if (markedNew && self && self->m_account == account && !account->isDeleted())
            if (TalloraManager* f = listFacade())
                f->updateAccountLastViewedByUserDate(account, Date::now());
    });
}

// ---------------------------------------------------------------------------
// Events

void TLBaseTransactionTableViewController::addNotifications()
{
    // Lists live inside a running program: without a facade there is nothing to follow.
    TalloraManager* f = listFacade();
    // A list made without a facade stays without events for its whole life, as registration
    // happens only in the constructor.
    if (!f)
        return;
    using namespace tallora_events;
    using L = TLBaseTransactionTableViewController;
    f->addObserverForEventSelector(this, TransactionCreated, &L::onTransactionCreated);
    f->addObserverForEventSelector(this, TransactionChanged, &L::onTransactionChanged);
    f->addObserverForEventSelector(this, TransactionDeleted, &L::onTransactionDeleted);
    f->addObserverForEventSelector(this, TransactionBulkDelete, &L::onTransactionBulkDeleted);
    f->addObserverForEventSelector(this, TransactionBulkEdited, &L::onTransactionBulkEdited);
    f->addObserverForEventSelector(this, AccountDeleted, &L::onAccountDeleted);
    f->addObserverForEventSelector(this, AccountInfoChanged, &L::onAccountChanged);
    f->addObserverForEventSelector(this, BudgetChanged, &L::onBudgetChanged);
    f->addObserverForEventSelector(this, BudgetDeleted, &L::onBudgetDeleted);
    f->addObserverForEventSelector(this, SyncUpdateStarted, &L::onSyncUpdateStarted);
    f->addObserverForEventSelector(this, SyncUpdateEnded, &L::onSyncUpdateEnded);
    f->addObserverForEventSelector(this, ImportStarted, &L::onImportStarted);
    f->addObserverForEventSelector(this, ImportEnded, &L::onImportEnded);
    f->addObserverForEventSelector(this, CategoryUpdated, &L::onCategoryUpdated);
    for (const QString& e : {PayeeChanged, PayeeDeleted, UserSettingsChanged})
        f->addObserverForEventSelector(this, e, &L::onUsersSettingsChanged);
    f->addObserverForEventSelector(this, CustomSettingsOptionChanged, &L::onCustomOptionChanged);
    f->addObserverForEventSelector(this, UserSettingsTransactionWithdrawDepositChanged, &L::onUsersSettingsTransactionShowedChanged);
}

void TLBaseTransactionTableViewController::removeNotifications()
{
    // Ends all the registrations made in addNotifications in one call.
    TalloraManager::removeObserver(this);
}

bool TLBaseTransactionTableViewController::belongsToList(const Transaction& t) const
{
    if (m_searchInAllAccounts)
        return true;
    // Compared by address, so the list and the transaction must refer to the same account object.
    // A list without an account owns no transaction.
    auto account = t.account();
    return m_account && account && account.get() == m_account.get();
}

// Tells whether a change may be patched into the rows. A budget, a searched text, another order
// than by date or a missing table all lead to a new search.
bool TLBaseTransactionTableViewController::appliesChangesInPlace() const
{
    // While a search is still out on the worker its answer predates this
    // change, so the list searches again rather than patching rows the
    // answer will replace.
    // Light rows take a change through takeLightChange, or search again.
    return !m_budget && !searchInFlight() && !lightRows() && sortByFieldName() == QLatin1String("date") && searchedText(searchString()).isEmpty()
        && tableView() != nullptr;
}

bool TLBaseTransactionTableViewController::acceptedBySearch(const Transaction& t) const
{
    // The period is not tested here: callers ask isInsideResultWindow and isInsideShownPeriod
    // separately, because a row outside the period still counts among the all-time rows.
    if (t.isDeleted() || !belongsToList(t) || !passesListFilters(t))
        return false;
    TransactionSearchHelper filter;
    filter.setTypeMask(transactionFilterTypeMask());
    filter.setTransactionStatusMask(transactionFilterStatusMask());
    return filter.isTransactionAccepted(t);
}

void TLBaseTransactionTableViewController::replaceInModel(const std::shared_ptr<Transaction>& t, bool add)
{
    TLTransactionsByMonthModelController& model = transactionsModel();
    m_applyingRowChange = true;
    // Taken out and put in again even when it only changed, because a new date may give it another
    // position.
    model.removeObject(TLModelItem(std::static_pointer_cast<Object>(t)));
    if (add)
        model.addObject(TLModelItem(std::static_pointer_cast<Object>(t)));
    m_applyingRowChange = false;
}

bool TLBaseTransactionTableViewController::changeTakenWhole(const std::shared_ptr<Transaction>& t)
{
    // True means the change is dealt with and the caller is finished; false means it has to patch
    // the rows itself.
    if (lightRows()) {
        queueLightChange(t);
        return true;
    }
    if (!appliesChangesInPlace()) {
        searchAgainAfterChange();
        return true;
    }
    return false;
}

void TLBaseTransactionTableViewController::applyRowChange(const std::shared_ptr<Transaction>& t, bool add)
{
    // The comparison below needs all the old rows; rows still to come would look like new ones.
    finishRowFill();
    replaceInModel(t, add);

    // The model adjusted its flat list in place; the rows follow over the one
    // run where old and new differ.
    const bool hadWarning = !m_rows.empty() && isWarningRow(m_rows.back());
    // The model knows nothing of the warning row, so it is left out of the comparison and stays in
    // its place at the end.
    const size_t oldN = m_rows.size() - (hadWarning ? 1 : 0);
    std::vector<TransactionListRow> now = rowsFromModel();
    const size_t newN = now.size();
    size_t head = 0;
    // Rows equal at the start and at the end stay untouched. From A B C D to A C D the head is 1
    // and the tail 2, so only index 1 is removed and nothing is inserted.
    while (head < oldN && head < newN && m_rows[head] == now[head])
        ++head;
    size_t tail = 0;
    // The tail may not reach into the head: without these limits equal neighbouring rows could be
    // counted from both sides and the run would get a negative length.
    while (tail < oldN - head && tail < newN - head && m_rows[oldN - 1 - tail] == now[newN - 1 - tail])
        ++tail;
    // m_rows is brought up to date before the table hears of it; the table's steps below repeat
    // the same removal and insertion.
    m_rows.erase(m_rows.begin() + qsizetype(head), m_rows.begin() + qsizetype(oldN - tail));
    m_rows.insert(m_rows.begin() + qsizetype(head), now.begin() + qsizetype(head), now.begin() + qsizetype(newN - tail));

    TLDynamicTableView* table = tableView();
    if (!table)
        return;
    // Removals are numbered in the old rows and insertions in the new ones, so the removal goes
    // first.
    platform::ui::IndexSet removedRows, insertedRows;
    for (size_t i = head; i < oldN - tail; ++i)
        removedRows.insert(tableRowForRowIndex(long(i)));
    for (size_t i = head; i < newN - tail; ++i)
        insertedRows.insert(tableRowForRowIndex(long(i)));
    table->beginUpdates();
    if (!removedRows.empty())
        table->removeRowsAtIndexes(removedRows, platform::ui::TableViewAnimationNone);
    if (!insertedRows.empty())
        table->insertRowsAtIndexes(insertedRows, platform::ui::TableViewAnimationNone);
    // Changed where it stood: its row view shows the new values.
    if (add && removedRows.empty() && insertedRows.empty()) {
        const auto at = std::find(m_rows.begin(), m_rows.end(), TransactionListRow(t));
        if (at != m_rows.end())
            table->reloadDataForRowIndexes({tableRowForRowIndex(long(at - m_rows.begin()))}, {0});
    }
    table->endUpdates();
}

void TLBaseTransactionTableViewController::onTransactionCreated(const Notification& n)
{
    // A change is applied to the whole answer.
    finishRowFill();
    if (transactionArrayUpdateDisabled())
        return;
    auto t = std::dynamic_pointer_cast<Transaction>(n.object);
    // A budget's list does not take new transactions one by one; it is searched again when
    // BudgetChanged comes.
    if (!t || !belongsToList(*t) || m_budget)
        return;
    const int period = transactionFilterPeriodMask();
    const Date start = Transaction::fromDateForPeriod(period);
    const OptionalDate date = t->date();
    // A transaction dated before the period shown will not appear in the list, so the user is told
    // why. With the last 30 days shown, one dated three months back raises the alert; one arriving
    // through a sync does not.
    if (date && *date < start && period != qint32(TransactionFilterPeriod::AllTime)) {
        if (ApplicationHost* host = ApplicationHost::shared(); !host || !host->isSyncInProgress())
            runAlertPastTransaction();
    }
    balancesFollowChange();
    if (changeTakenWhole(t))
        return;
    // Three outcomes: before the window it only marks the list as cut, inside the window but
    // outside the period it joins the all-time rows, and inside the period it is shown as well.
    if (acceptedBySearch(*t)) {
        if (!isInsideResultWindow(*t)) {
            // Before the window: not held, but the list is now cut.
            m_rowsBeforeWindow = true;
            m_rowsBeforeWindowUnsure = false;
        } else {
            // A search may already have brought the new transaction, which must not be counted
            // twice.
            if (std::find(m_allTime.begin(), m_allTime.end(), t) == m_allTime.end())
                m_allTime.push_back(t);
            if (isInsideShownPeriod(*t))
                applyRowChange(t, true);
        }
    }
    notifyDelegateAboutSearchThreadChange();
}

void TLBaseTransactionTableViewController::onTransactionChanged(const Notification& n)
{
    finishRowFill();
    if (transactionArrayUpdateDisabled())
        return;
    auto t = std::dynamic_pointer_cast<Transaction>(n.object);
    if (!t)
        return;
    // Noted before anything is changed, because a transaction that has just moved to another
    // account no longer belongs here but still has a row to remove.
    const bool shown = std::any_of(m_rows.begin(), m_rows.end(), [&t](const TransactionListRow& r) { return rowHoldsTransaction(r, t.get()); });
    const bool held = shown || std::find(m_allTime.begin(), m_allTime.end(), t) != m_allTime.end();
    balancesFollowChange();
    if (lightRows()) {
        // Changes to transactions that are neither in the list nor belong to it do not concern the
        // light rows.
        if (belongsToList(*t) || shown)
            queueLightChange(t);
        return;
    }
    if (!appliesChangesInPlace()) {
        if (belongsToList(*t) || shown) {
            if (shown && !belongsToList(*t)) {
                // Moved to another account: gone from this list at once.
                if (TLDynamicTableView* table = tableView())
                    table->deselectAll();
            }
            searchAgainAfterChange();
        }
        return;
    }
    // A row the window left out may have been what cut the list (it may
    // have moved to another account since): the report asks the store again.
    if (!held && hasRowsBeforeWindow()) {
        m_rowsBeforeWindowUnsure = true;
        notifyDelegateAboutSearchThreadChange();
    }
    if (!held && !belongsToList(*t))
        return;
    const bool accepted = acceptedBySearch(*t);
    // Taken out first and put back only if it still fits, so the all-time rows hold it at most
    // once.
    std::erase(m_allTime, t);
    const bool inWindow = isInsideResultWindow(*t);
    if (accepted && inWindow) {
        m_allTime.push_back(t);
    } else if (accepted) {
        // Its date has moved before the window: the row leaves the list, but its existence still
        // means that the list is cut.
        m_rowsBeforeWindow = true;
        m_rowsBeforeWindowUnsure = false;
    }
    const bool showNow = accepted && inWindow && isInsideShownPeriod(*t);
    if (shown && !showNow) {
        // The row is deselected while it still has an index; afterwards another row would stand in
        // its place.
        const long index = selectedTransactionWithId(t->GID());
        if (TLDynamicTableView* table = tableView(); table && index >= 0 && table->isRowSelected(tableRowForRowIndex(index)))
            table->deselectRow(tableRowForRowIndex(index));
    }
    // Covers all three cases: a row that leaves, one that enters and one that changes or moves.
    if (shown || showNow)
        applyRowChange(t, showNow);
    notifyDelegateAboutSearchThreadChange();
}

void TLBaseTransactionTableViewController::onTransactionDeleted(const Notification& n)
{
    finishRowFill();
    if (transactionArrayUpdateDisabled())
        return;
    auto t = std::dynamic_pointer_cast<Transaction>(n.object);
    // Done before the object is looked at, so the balances are seen to even if the event brings no
    // transaction.
    balancesFollowChange();
    if (!t)
        return;
    if (changeTakenWhole(t))
        return;
    const bool held = std::find(m_allTime.begin(), m_allTime.end(), t) != m_allTime.end();
    std::erase(m_allTime, t);
    // The deleted object is sought by address among the rows, which works without reading it from
    // the store.
    const bool shown = std::any_of(m_rows.begin(), m_rows.end(), [&t](const TransactionListRow& r) { return rowHoldsTransaction(r, t.get()); });
    // Perhaps the last row before the window: the report asks the store.
    if (!held && !shown && hasRowsBeforeWindow())
        m_rowsBeforeWindowUnsure = true;
    // The row is removed only if it was shown; an all-time row outside the period had no place in
    // the table.
    if (shown)
        applyRowChange(t, false);
    notifyDelegateAboutSearchThreadChange();
}

void TLBaseTransactionTableViewController::reloadAfterBulkChange(bool tellNoSelection)
{
    finishRowFill();
    // The event is not asked which transactions it concerns; the list is searched afresh instead
    // of being patched.
    updateTransactionsArray();
    if (TLDynamicTableView* table = tableView()) {
        table->reloadData();
        table->deselectAll();
    }
    // After a bulk edit the delegate is told that nothing is selected, so it does not go on
    // showing a transaction with its former values. A bulk deletion leaves this out.
    if (tellNoSelection && m_delegate)
        m_delegate->transactionDidSelected(nullptr);
    notifyDelegateAboutSearchThreadChange();
    reloadShowBalanceArray();
}

void TLBaseTransactionTableViewController::onTransactionBulkDeleted(const Notification&)
{
    reloadAfterBulkChange(false);
}

void TLBaseTransactionTableViewController::onTransactionBulkEdited(const Notification&)
{
    reloadAfterBulkChange(true);
}

void TLBaseTransactionTableViewController::emptyRows()
{
    // The rows still to come are called off first; a part arriving later would otherwise fill the
    // emptied list again.
    cancelRowFill();
    setSelectedCellRowIndex({});
    // The rows are handed over before the other holders are cleared and before m_rows itself is
    // emptied.
    letGoOfRows(m_rows);
    m_allTime.clear();
    m_light.reset();
    m_windowFrom.reset();
    // Forgotten together with the window, so the next report does not claim earlier rows for a
    // list that has none.
    m_rowsBeforeWindow = false;
    m_rowsBeforeWindowUnsure = false;
    transactionsModel().clear();
    m_rows.clear();
}

void TLBaseTransactionTableViewController::onAccountDeleted(const Notification& n)
{
    // Another account's deletion leaves one account's list alone, while the list of all accounts
    // may have shown its rows.
    if (!m_searchInAllAccounts && !(m_account && n.object.get() == static_cast<const Object*>(m_account.get())))
        return;
    emptyRows();
    if (!m_searchInAllAccounts)
        m_account.reset();
    reloadShowBalanceArray();
    if (TLDynamicTableView* table = tableView())
        table->reloadData();
    // The remaining accounts still have rows to show. One account's list stays empty, as its
    // subject is gone.
    if (m_searchInAllAccounts)
        updateTransactionsArray();
}

void TLBaseTransactionTableViewController::onAccountChanged(const Notification& n)
{
    auto changed = std::dynamic_pointer_cast<TLAccount>(n.object);
    // A budget's list opened for an account follows that account too, if the budget monitors it.
    if (m_budget && m_account) {
        const auto monitored = m_budget->accountsToMonitor();
        if (std::find(monitored.begin(), monitored.end(), m_account) != monitored.end()) {
            updateCheckbookTableColumn();
            if (TLDynamicTableView* table = tableView())
                table->reloadData();
        }
    }
    // Account details can change what the cells show without changing which rows there are, so the
    // table is redrawn and not searched.
    if (m_searchInAllAccounts || (changed && changed == m_account)) {
        balancesFollowChange();
        updateCheckbookTableColumn();
        if (TLDynamicTableView* table = tableView())
            table->reloadData();
    }
    buildMenu();
}

void TLBaseTransactionTableViewController::onBudgetChanged(const Notification& n)
{
    if (m_budget && n.object.get() == static_cast<const Object*>(m_budget.get()))
        updateTransactionsArray();
}

void TLBaseTransactionTableViewController::onBudgetDeleted(const Notification& n)
{
    if (!m_budget || n.object.get() != static_cast<const Object*>(m_budget.get()))
        return;
    // The budget is dropped before the rows are cleared; the list then shows nothing until it is
    // given a new subject.
    m_budget.reset();
    emptyRows();
    if (TLDynamicTableView* table = tableView())
        table->reloadData();
}

namespace {
// The sync events carry a number; zero marks a cycle that changes no rows.
bool nonZeroNumber(const Notification& n)
{
    // A number of 0 gives false and another number true. An event with some other object counts as
    // true, one without an object as false.
    if (auto* number = dynamic_cast<const ValueObject*>(n.object.get()))
        return number->value().toDouble() != 0;
    return n.object != nullptr;
}
} // namespace

void TLBaseTransactionTableViewController::onSyncUpdateStarted(const Notification& n)
{
    // Start and end apply the same test, so each call that disables updates has its counterpart.
    if (nonZeroNumber(n))
        disableTransactionArrayUpdate();
}

void TLBaseTransactionTableViewController::onSyncUpdateEnded(const Notification& n)
{
    if (!nonZeroNumber(n))
        return;
    // Enabling comes first, since updateTransactionsArray returns at once while updates are
    // disabled. The search then catches up with everything that was passed over.
    enableTransactionArrayUpdate();
    updateTransactionsArray();
    reloadShowBalanceArray();
}

void TLBaseTransactionTableViewController::onImportStarted(const Notification&)
{
    disableTransactionArrayUpdate();
}

void TLBaseTransactionTableViewController::onImportEnded(const Notification&)
{
    // As after a sync: enable, search, then the balances, which wait for the search if it is still
    // out.
    enableTransactionArrayUpdate();
    updateTransactionsArray();
    reloadShowBalanceArray();
}

void TLBaseTransactionTableViewController::onCategoryUpdated(const Notification&)
{
    // The rows stay the same and only what the cells read from the category is new, so a redraw is
    // enough.
    if (TLDynamicTableView* table = tableView())
        table->reloadData();
}

void TLBaseTransactionTableViewController::onUsersSettingsChanged(const Notification&)
{
    if (TLDynamicTableView* table = tableView())
        table->reloadData();
    buildMenu();
}

// ---------------------------------------------------------------------------
// The past-transaction alert

void TLBaseTransactionTableViewController::runAlertPastTransaction()
{
    // One alert speaks for several old transactions: while it is open or waiting, further ones are
    // dropped.
    if (m_pastAlertOpen || m_pastAlertWaiting)
        return;
    if (TLModalWindowController::isModalStillOpened()) {
        // Held back until the form in front has closed.
        m_pastAlertWaiting = true;
        QPointer<TLBaseTransactionTableViewController> self(this);
        TLModalWindowController::performWhenLastModalWindowClosed([self] {
            if (!self)
                return;
            // Cleared before the second attempt, which would otherwise return at the test above.
            // That attempt checks for an open form again and can wait once more.
            self->m_pastAlertWaiting = false;
            self->runAlertPastTransaction();
        });
        return;
    }
    m_pastAlertOpen = true;
    QPointer<TLBaseTransactionTableViewController> self(this);
    TransactionAlert alert;
    alert.messageKey = QStringLiteral("ALERT_PAST_TRANSACTION_CREATED");
    alert.cancelKey = QStringLiteral("BTN_DISMISS");
    // Only the dismissal allows the next alert; the weak pointer covers a list closed while the
    // alert is up.
    alert.dismissed = [self] {
        if (self)
            self->m_pastAlertOpen = false;
    };
    TransactionAlerts::show(alert);
}

// ---------------------------------------------------------------------------
// Row actions

std::vector<TransactionRowOptionItem> TLBaseTransactionTableViewController::optionsForRow(const TransactionRowReader& row)
{
    std::vector<TransactionRowOptionItem> items;
    // A row that is not a live transaction has no options, and the caller then opens no popover.
    if (!row.isTransaction())
        return items;
    const TransactionClass kind = row.kind();
    items.push_back({QStringLiteral("BTN_EDIT"), TransactionRowOption::Edit});
    items.push_back({QStringLiteral("BTN_DELETE"), TransactionRowOption::Delete});
    // The title depends on the present state, while the code is the same both ways:
    // voidTransaction turns the flag round.
    if (row.hasChequeNumber() && row.isCanVoidTransaction())
        items.push_back({row.isVoidCheque() ? QStringLiteral("BTN_UNVOID_CHEQUE") : QStringLiteral("BTN_VOID_CHEQUE"), TransactionRowOption::VoidCheque});
    if (kind != TransactionClass::Reconcile && !row.isHeldAtBank()) {
        // Any status other than uncleared offers the way back to pending. Balance adjustments and
        // rows held at the bank get neither choice.
        if (row.status() == TransactionStatus::Uncleared)
            items.push_back({QStringLiteral("BTN_SET_AS_CLEARED"), TransactionRowOption::SetAsCleared});
        else
            items.push_back({QStringLiteral("BTN_SET_AS_PENDING"), TransactionRowOption::SetAsPending});
    }
    if (kind != TransactionClass::Reconcile && kind != TransactionClass::Refund && kind != TransactionClass::TransferBudget)
        items.push_back({QStringLiteral("BTN_MAKE_SCHEDULED"), TransactionRowOption::MakeScheduled});
    // Refunds are offered for money that really went out: an expense of -25 qualifies, one that is
    // zero in its currency does not.
    if (kind == TransactionClass::Withdraw && row.amount() < 0 && !NumberFormatHelper::isCurrencyNumberZero(row.amount(), row.currencyName()) &&
        !row.isHeldAtBank())
        items.push_back({QStringLiteral("LBL_REFUND"), TransactionRowOption::Refund});
    if (kind == TransactionClass::Deposit && row.amount() >= 0)
        items.push_back({QStringLiteral("LBL_CONVERT_TO_REFUND"), TransactionRowOption::ConvertToRefund});
    return items;
}

void TLBaseTransactionTableViewController::doEdit(const std::shared_ptr<Transaction>& t)
{
    const TransactionRowReader row(t);
    if (!row.isTransaction())
        return;
    // Balance adjustments have no form to open, so the request ends in an alert and the delegate
    // does not hear of it.
    if (row.isBalanceAdjustment()) {
        TransactionAlert alert;
        alert.messageKey = QStringLiteral("ALERT_CANT_EDIT_RECONCILE_TRANSACTION");
        alert.cancelKey = QStringLiteral("BTN_DISMISS");
        TransactionAlerts::show(alert);
        return;
    }
    if (m_delegate)
        m_delegate->transactionsTableViewControllerWantEditTransaction(this, t);
}

// Writes the handlers that merely pass a live transaction on to the delegate. An action that needs
// a question or a check of its own, such as doEdit, is written out by hand.
#define TL_HOST_REQUEST(action, request)                                              \
    void TLBaseTransactionTableViewController::action(const std::shared_ptr<Transaction>& t) \
    {                                                                                  \
        if (m_delegate && TransactionRowReader(t).isTransaction())                     \
            m_delegate->request(this, t);                                              \
    }
TL_HOST_REQUEST(doDuplicate, transactionsTableViewControllerWantDuplicateTransaction)
TL_HOST_REQUEST(doDelete, transactionsTableViewControllerWantDeleteTransaction)
TL_HOST_REQUEST(doClear, transactionsTableViewControllerWantClearTransaction)
TL_HOST_REQUEST(doScheduledTransaction, transactionsTableViewControllerWantMakeScheduledTransaction)
TL_HOST_REQUEST(doRefundTransaction, transactionsTableViewControllerWantMakeRefundTransaction)
TL_HOST_REQUEST(doRefundFromIncome, transactionsTableViewControllerWantMakeRefundFromIncome)
#undef TL_HOST_REQUEST

void TLBaseTransactionTableViewController::doVoidTransaction(const std::shared_ptr<Transaction>& t)
{
    if (!TransactionRowReader(t).isTransaction())
        return;
    // Taking a void back needs no confirmation; only voiding asks first.
    if (t->isVoidCheque()) {
        voidTransaction(t);
        return;
    }
    QPointer<TLBaseTransactionTableViewController> self(this);
    TransactionAlert alert;
    alert.messageKey = QStringLiteral("TXT_ALERT_VOID_CHEQUE");
    alert.cancelKey = QStringLiteral("BTN_CANCEL");
    alert.actionKey = QStringLiteral("BTN_VOID_CHEQUE");
    // The alert keeps the transaction alive but not the list, and voidTransaction tests again
    // whether the transaction still exists.
    alert.action = [self, t] {
        if (self)
            self->voidTransaction(t);
    };
    TransactionAlerts::show(alert);
}

void TLBaseTransactionTableViewController::voidTransaction(const std::shared_ptr<Transaction>& t)
{
    // The transaction may have gone while the question was up.
    if (!TransactionRowReader(t).isTransaction() || !listFacade())
        return;
    // Sets the opposite of the flag as it is now, not as it was when the question was asked.
    listFacade()->updateTransaction(t, !t->voidCheque());
}

void TLBaseTransactionTableViewController::onOptions(int code, const std::shared_ptr<Transaction>& t)
{
    // The codes are those optionsForRow put beside the titles. Cleared and pending share one
    // request to the delegate, and an unknown code does nothing.
    switch (TransactionRowOption(code)) {
    case TransactionRowOption::Edit: doEdit(t); break;
    case TransactionRowOption::Delete: doDelete(t); break;
    case TransactionRowOption::SetAsCleared:
    case TransactionRowOption::SetAsPending: doClear(t); break;
    case TransactionRowOption::MakeScheduled: doScheduledTransaction(t); break;
    case TransactionRowOption::Refund: doRefundTransaction(t); break;
    case TransactionRowOption::ConvertToRefund: doRefundFromIncome(t); break;
    case TransactionRowOption::VoidCheque: doVoidTransaction(t); break;
    default: break;
    }
}

void TLBaseTransactionTableViewController::transactionViewCellOnOptions(TLTransactionViewCell* cell, View* sender)
{
    if (m_optionsPopover) {
        // A second click on an options button closes the open popover.
        PopoversManager::sharedPopoverManager()->dismissPopover(m_optionsPopover.get(), true);
        return;
    }
    if (!cell)
        return;
    // The options come from the cell's row as it is now, so the titles match the state on screen.
    const TransactionRowReader row(cell->transactionRow());
    const auto items = optionsForRow(row);
    if (items.empty())
        return;
    QStringList titles;
    QVariantList values;
    for (const auto& item : items) {
        titles << LSTR(item.titleKey);
        values << int(item.code);
    }
    m_optionsPopover = CustomPopoverCustomValues::createPopoverWithDelegate(this);
    m_optionsPopover->setDelegate(this);
    m_optionsController = qobject_cast<CustomPopoverCustomValues*>(m_optionsPopover->controller());
    // Fetched now and kept, as the row may have been replaced by the time the user chooses. A row
    // without its object is looked up by its identifier.
    m_optionsTransaction = row.stored() ? row.stored() : (listFacade() ? listFacade()->getTransactionWithGID(row.GID()) : nullptr);
    if (m_optionsController)
        m_optionsController->setObject(row.GID());
    // 25 for each option plus a margin of 10: six options make a height of 160.
    m_optionsPopover->popoverWindow()->setContentSize({300, 25.0 * double(items.size()) + 10});
    PopoversManager::sharedPopoverManager()->presentPopover(m_optionsPopover, sender ? sender : cell, sender ? sender : cell,
                                                            TLPopoverArrowDirectionDown);
    if (m_optionsController)
        m_optionsController->loadCustomItems(titles, values);
}

void TLBaseTransactionTableViewController::optionalCustomValueDidSelected(const QVariant& value, CustomPopoverCustomValues* list)
{
    (void)list;
    const int code = value.toInt();
    // Copied before the popover is dismissed, because popoverControllerDidDismissPopover clears
    // the member.
    std::shared_ptr<Transaction> t = m_optionsTransaction;
    if (m_optionsPopover)
        PopoversManager::sharedPopoverManager()->dismissPopover(m_optionsPopover.get(), true);
    // Cleared here as well, so the next click on an options button opens a new popover whether or
    // not the dismissal has been reported yet.
    m_optionsPopover.reset();
    m_optionsController = nullptr;
    m_optionsTransaction.reset();
    // After the popover has gone, so that a form or an alert opens on a clear screen.
    QPointer<TLBaseTransactionTableViewController> self(this);
    TLDelayedPerform::perform(0.35, [self, code, t] {
        if (self)
            self->onOptions(code, t);
    });
}

void TLBaseTransactionTableViewController::popoverControllerDidDismissPopover(TLPopoverController* popover)
{
    // Reports about other popovers are ignored, or they would drop the transaction that the open
    // one belongs to.
    if (popover && popover == m_optionsPopover.get()) {
        m_optionsPopover.reset();
        m_optionsController = nullptr;
        m_optionsTransaction.reset();
    }
}

void TLBaseTransactionTableViewController::transactionViewCellOnStatus(TLTransactionViewCell* cell)
{
    if (!cell)
        return;
    const TransactionRowReader row(cell->transactionRow());
    // Clearing works on the object in the store, so a row that holds only values is first resolved
    // through the facade.
    std::shared_ptr<Transaction> t = row.stored() ? row.stored() : (listFacade() && row.isTransaction() ? listFacade()->getTransactionWithGID(row.GID()) : nullptr);
    if (!t || !listFacade())
        return;
    // Marking as cleared happens without a question; the tests below concern the way back to
    // pending.
    if (t->status() == TransactionStatus::Uncleared) {
        listFacade()->clearTransaction(t);
        return;
    }
    // A balance adjustment can be cleared but not made pending again, so the click is answered
    // with an alert.
    if (row.isBalanceAdjustment()) {
        TransactionAlert alert;
        alert.messageKey = QStringLiteral("ALERT_RECONCILE_TRANSACTION_CANT_BE_PENDING");
        alert.cancelKey = QStringLiteral("BTN_DISMISS");
        TransactionAlerts::show(alert);
        return;
    }
    // Used both directly and as the alert's action, so it tests the transaction and the facade
    // again: either may be gone when the user answers.
    auto makePending = [t] {
        if (!TransactionRowReader(t).isTransaction() || !listFacade())
            return;
        listFacade()->unclearTransaction(t);
        TransactionBaseVC::showPendingTransactionHelpOnceInWindow(nullptr);
    };
    auto account = t->account();
    // Where the displayed balance counts only cleared transactions, making one pending changes
    // that balance, so the user is asked first. An account without a stored mode is treated as
    // mode 0, and a transaction without an account leads to the question.
    if (account && account->balanceDisplayMode().value_or(0) != BalanceDisplayMode::ClearedOnly) {
        makePending();
        return;
    }
    TransactionAlert alert;
    alert.messageKey = QStringLiteral("ALERT_MAKE_TRANSACTION_PENDING");
    alert.cancelKey = QStringLiteral("BTN_CANCEL");
    alert.actionKey = QStringLiteral("BTN_SET_AS_PENDING");
    alert.action = makePending;
    TransactionAlerts::show(alert);
}

void TLBaseTransactionTableViewController::transactionViewCellOnEdit(TLTransactionViewCell* cell)
{
    if (cell)
        doEdit(storedTransactionOf(cell->transactionRow()));
}

void TLBaseTransactionTableViewController::transactionViewCellOnDuplicate(TLTransactionViewCell* cell)
{
    if (cell)
        doDuplicate(storedTransactionOf(cell->transactionRow()));
}

void TLBaseTransactionTableViewController::transactionViewCellOnDelete(TLTransactionViewCell*, const std::shared_ptr<Transaction>& t)
{
    // The cell names the transaction itself, so no row has to be resolved here; doDelete still
    // tests it before the delegate is asked.
    doDelete(t);
}

void TLBaseTransactionTableViewController::transactionViewCellOnImages(TLTransactionViewCell* cell)
{
    if (!cell || !m_delegate)
        return;
    // The test keeps a transaction deleted since the cell was filled from reaching the delegate.
    if (auto t = storedTransactionOf(cell->transactionRow()); TransactionRowReader(t).isTransaction())
        m_delegate->transactionsTableViewControllerWantViewImages(this, t, 0);
}
