#include "app/transactions/lists/TransactionsTableViewController.h"

#include "core/foundation/TLDefaultsStorage.h"
#include "core/manager/AfterTimers.h"
#include "core/manager/SearchManager.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionKinds.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"

#include <QElapsedTimer>
#include <QPointer>
#include <utility>

// Rebuilds the rows whenever the month model announces a change.
class TransactionsTableViewController::ModelListener : public TLListener {
public:
    explicit ModelListener(TransactionsTableViewController* list) : m_list(list) {}
    void onChanged(TLNotifications&) override
    {
        if (m_list)
            m_list->onModelChanged();
    }
    bool isMainThreadNotify() const override { return true; }

private:
    QPointer<TransactionsTableViewController> m_list;
};

// Hands one search's result to the list, unless a newer search replaced it
// or the list has gone.
class TransactionsTableViewController::SearchReceiver : public SearchThreadDelegate {
public:
    SearchReceiver(TransactionsTableViewController* list, quint64 generation) : m_list(list), m_generation(generation) {}
    void searchThread(std::nullptr_t, const std::vector<std::shared_ptr<Transaction>>& result, bool isEmptySource) override
    {
        if (m_list && m_list->m_searchGeneration == m_generation)
            m_list->searchFinished(result, isEmptySource);
    }
    bool wantsRunningBalances() const override { return m_list && m_list->wantsSearchBalances(); }
    void searchThreadRunningBalanceRows(const std::vector<std::shared_ptr<Transaction>>& ascending) override
    {
        if (m_list && m_list->m_searchGeneration == m_generation)
            m_list->m_searchBroughtBalances = m_list->takeSearchBalances(ascending);
    }
    // The rows of a large account are kept by the list without a copy.
    void searchThreadTakingResult(std::vector<std::shared_ptr<Transaction>>&& result, bool isEmptySource) override
    {
        if (m_list && m_list->m_searchGeneration == m_generation)
            m_list->searchFinished(std::move(result), isEmptySource);
    }
    void searchThreadTakingRunningBalanceRows(std::vector<std::shared_ptr<Transaction>>&& ascending) override
    {
        if (m_list && m_list->m_searchGeneration == m_generation)
            m_list->m_searchBroughtBalances = m_list->takeSearchBalances(std::move(ascending));
    }
    bool wantsAllAccountsBalances() const override { return m_list && m_list->wantsAllAccountsSearchBalances(); }
    // The answer shows without loading balances; this receiver is kept
    // until they come.
    void searchThreadAllAccountsBalancesFollow() override
    {
        if (m_list && m_list->m_searchGeneration == m_generation) {
            m_list->m_searchBroughtBalances = true;
            m_list->m_receiverAwaitingBalances = m_list->m_searchReceiver;
        }
    }
    void searchThreadAllAccountsBalances(TransactionRowTablePtr rows) override
    {
        if (m_list && m_list->m_searchGeneration == m_generation && !m_list->takeAllAccountsSearchBalances(std::move(rows)))
            m_list->reloadShowBalanceArrayNow();
    }
    bool wantsFirstSlice() const override { return m_list && m_list->wantsFirstSlice(); }
    void searchThreadFirstSlice(const Date& from, const std::vector<std::shared_ptr<Transaction>>& ascending,
                                const std::vector<std::shared_ptr<Transaction>>& rows) override
    {
        if (m_list && m_list->m_searchGeneration == m_generation)
            m_list->showFirstSlice(from, ascending, rows);
    }
    bool wantsLightRows() const override { return m_list && m_list->wantsLightRows(); }
    void searchThreadLightResult(TransactionRowTablePtr rows, bool) override
    {
        if (m_list && m_list->m_searchGeneration == m_generation) {
            m_list->m_searchReceiver.reset();
            std::optional<ShownPlace> keep;
            if (std::exchange(m_list->m_placeKeptForSearch, 0) == m_generation)
                keep = m_list->shownPlace();
            m_list->showLightResult(std::move(rows), keep);
        }
    }
    void searchThreadWindow(const Date& from, bool rowsBefore) override
    {
        if (m_list && m_list->m_searchGeneration == m_generation) {
            m_list->m_searchWindowFrom = from;
            m_list->m_searchRowsBeforeWindow = rowsBefore;
        }
    }

private:
    QPointer<TransactionsTableViewController> m_list;
    quint64 m_generation;
};

TransactionsTableViewController::TransactionsTableViewController(const QString& nibName)
    : TLTableViewController(nibName), m_model(std::make_shared<TLTransactionsByMonthModelController>())
{
    m_modelListener = std::make_shared<ModelListener>(this);
    m_model->addListener(m_modelListener);
    loadFilters();
    // The saved sort field is taken only when the view loads.
    m_model->setIsSortByDate(false);
    m_model->setIsAscending(false);
    onModelChanged();
}

TransactionsTableViewController::~TransactionsTableViewController()
{
    releaseFirstPaint();
    prepareForRemove();
    if (TLDynamicTableView* table = tableView()) {
        table->setDelegate(nullptr);
        table->setDataSource(nullptr);
    }
}

void TransactionsTableViewController::viewDidLoad()
{
    m_sortByFieldName = TLDefaultsStorage::loadTransactionSortField();
    m_isAscending = TLDefaultsStorage::loadTransactionSortIsAscending();
    TLTableViewController::viewDidLoad();
}

bool TransactionsTableViewController::saveFilters()
{
    if (m_isReadOnly || m_isReadonlySettings)
        return false;
    auto defaults = UserDefaults::standardUserDefaults();
    defaults->setInteger(m_typeMask, kTransactionFilterTypeKey);
    defaults->setInteger(m_statusMask, kTransactionFilterStatusKey);
    // Custom dates belong to one screen's own date fields and are never kept.
    if (m_periodMask != qint32(TransactionFilterPeriod::Custom))
        defaults->setInteger(m_periodMask, kTransactionFilterPeriodKey);
    defaults->synchronize();
    return true;
}

bool TransactionsTableViewController::loadFilters()
{
    auto defaults = UserDefaults::standardUserDefaults();
    const bool hasType = defaults->hasKey(kTransactionFilterTypeKey);
    if (hasType) {
        m_typeMask = qint32(defaults->integerForKey(kTransactionFilterTypeKey));
        // The mask of all kinds before budget transfers and investments existed.
        if (m_typeMask == 31)
            m_typeMask = 127;
    }
    if (defaults->hasKey(kTransactionFilterStatusKey))
        m_statusMask = qint32(defaults->integerForKey(kTransactionFilterStatusKey));
    if (defaults->hasKey(kTransactionFilterPeriodKey))
        m_periodMask = qint32(defaults->integerForKey(kTransactionFilterPeriodKey));
    if (m_periodMask == qint32(TransactionFilterPeriod::Custom))
        m_periodMask = qint32(TransactionFilterPeriod::AllTime);
    defaults->synchronize();
    return hasType;
}

void TransactionsTableViewController::setSortByFieldName(const QString& field)
{
    finishRowFill();
    const QString f = field.isNull() ? QStringLiteral("date") : field;
    m_model->setIsSortByDate(f == QLatin1String("date"));
    m_sortByFieldName = f;
    updateTransactionsArray();
}

void TransactionsTableViewController::setIsAscending(bool ascending)
{
    finishRowFill();
    m_model->setIsAscending(ascending);
    if (ascending == m_isAscending)
        return;
    m_isAscending = ascending;
    updateTransactionsArray();
}

void TransactionsTableViewController::setSearchString(const QString& text)
{
    m_searchString = text;
    updateTransactionsArray();
}

void TransactionsTableViewController::setTransactionFilterTypeMask(qint32 mask)
{
    m_typeMask = mask;
    saveFilters();
    updateTransactionsArray();
}

void TransactionsTableViewController::setTransactionFilterStatusMask(qint32 mask)
{
    m_statusMask = mask;
    saveFilters();
    updateTransactionsArray();
}

void TransactionsTableViewController::setTransactionFilterPeriodMask(qint32 period)
{
    m_periodMask = period;
    saveFilters();
    updateTransactionsArray();
}

void TransactionsTableViewController::setTransactionFilterPeriodCustomFromDate(const OptionalDate& d)
{
    m_customFrom = d;
    updateTransactionsArray();
}

void TransactionsTableViewController::setTransactionFilterPeriodCustomToDate(const OptionalDate& d)
{
    m_customTo = d;
    updateTransactionsArray();
}

void TransactionsTableViewController::setTransactionFilterShowReconciled(bool v)
{
    m_showReconciled = v;
    updateTransactionsArray();
}

void TransactionsTableViewController::setTransactionFilterShowUnReconciled(bool v)
{
    m_showUnReconciled = v;
    updateTransactionsArray();
}

void TransactionsTableViewController::setTransactionFilterIgnoreFromDateForUnreconciledTransactions(bool v)
{
    m_ignoreFromDateForUnreconciled = v;
    updateTransactionsArray();
}

std::shared_ptr<SearchThreadDelegate> TransactionsTableViewController::newSearchReceiver()
{
    // The search holds its delegate weakly and may answer from the worker
    // later, so the list keeps its newest receiver alive until then.
    m_searchReceiver = std::make_shared<SearchReceiver>(this, ++m_searchGeneration);
    m_receiverAwaitingBalances.reset();
    // Balances (and a window) an older search brought belong to its answer,
    // not this one's.
    m_searchBroughtBalances = false;
    m_searchWindowFrom.reset();
    m_searchRowsBeforeWindow = false;
    return m_searchReceiver;
}

bool TransactionsTableViewController::passesListFilters(const Transaction& t) const
{
    if (m_isReadOnly && !dynamic_cast<const WithdrawTransaction*>(&t))
        return false;
    if (!m_showReconciled && t.reconciled())
        return false;
    if (!m_showUnReconciled && !t.reconciled())
        return false;
    return true;
}

bool TransactionsTableViewController::isPeriodApplied() const
{
    if (m_periodMask == qint32(TransactionFilterPeriod::AllTime))
        return false;
    return !(m_ignoreFiltersOnSearch && !m_searchString.isEmpty());
}

namespace {

// Row views made and filled in one turn while a list's first paint waits:
// a few, and none more once the turn has spent the budget on them (the
// first views of a list read fonts, pictures and relations still cold).
constexpr long kFirstRowViewsPerTurn = 6;
constexpr qint64 kFirstRowViewsBudgetNs = 2'000'000;

// The shown period's first day and the day after it, worked out once for a
// pass over many rows (today's midnight is a time zone look-up).
struct PeriodBounds {
    OptionalDate start;
    OptionalDate end;
};

PeriodBounds periodBounds(qint32 period, const OptionalDate& customFrom, const OptionalDate& customTo)
{
    if (period == qint32(TransactionFilterPeriod::Custom))
        return {customFrom, customTo};
    return {Transaction::fromDateForPeriod(period), std::nullopt};
}

bool insidePeriod(const OptionalDate& date, bool reconciled, const PeriodBounds& bounds, bool ignoreFromDateForUnreconciled)
{
    const bool afterStart = (ignoreFromDateForUnreconciled && !reconciled) || !bounds.start || (date && *date >= *bounds.start);
    const bool beforeEnd = !bounds.end || (date && *date < *bounds.end);
    return afterStart && beforeEnd;
}

// The most month groups rows in the date order fall in: the months from
// the first dated row to the last, and one for undated rows.
size_t monthsSpanned(const TransactionRowTable& table)
{
    size_t firstDated = 0;
    while (firstDated < table.size() && !table.at(firstDated).hasDate())
        ++firstDated;
    if (firstDated == table.size())
        return firstDated == 0 ? 0 : 1;
    constexpr double kShortestMonth = 28 * 86400.0;
    const double days = table.at(table.size() - 1).date - table.at(firstDated).date;
    return size_t(std::max(0.0, days) / kShortestMonth) + 2 + (firstDated > 0 ? 1 : 0);
}

bool insidePeriod(const Transaction& t, const PeriodBounds& bounds, bool ignoreFromDateForUnreconciled)
{
    return insidePeriod(t.date(), t.reconciled(), bounds, ignoreFromDateForUnreconciled);
}

} // namespace

bool TransactionsTableViewController::isInsideShownPeriod(const Transaction& t) const
{
    if (!isPeriodApplied())
        return true;
    return insidePeriod(t, periodBounds(m_periodMask, m_customFrom, m_customTo), m_ignoreFromDateForUnreconciled);
}

bool TransactionsTableViewController::isInsideResultWindow(const Transaction& t) const
{
    if (!m_windowFrom)
        return true;
    const OptionalDate date = t.date();
    return date && *date >= *m_windowFrom;
}

void TransactionsTableViewController::searchFinished(std::vector<std::shared_ptr<Transaction>> result, bool)
{
    m_searchReceiver.reset();
    showResult(std::move(result));
}

void TransactionsTableViewController::showFirstSlice(const Date& from, const std::vector<std::shared_ptr<Transaction>>& ascending,
                                                     const std::vector<std::shared_ptr<Transaction>>& rows)
{
    // No row before the slice is known yet: no warning row for it.
    m_searchWindowFrom = from;
    m_searchRowsBeforeWindow = false;
    m_searchBroughtBalances = takeSearchBalances(ascending);
    showResult(rows);
}

void TransactionsTableViewController::putLightRows(std::vector<TransactionListRow>& out, LightRowsCursor& at, size_t count) const
{
    const TransactionRowTable& table = *m_light;
    const bool names = rowsShowMonthNames();
    const bool periodApplied = isPeriodApplied();
    const PeriodBounds bounds = periodApplied ? periodBounds(m_periodMask, m_customFrom, m_customTo) : PeriodBounds{};
    // The month groups as the model makes them: the rows in the date order
    // (the other direction its exact reverse), each month's name before its
    // first row, undated rows in a group of their own.
    const qint64 today = TLTransactionsByMonthModelController::monthKey(Date::now());
    const TLTransactionGroupPtr undated = TLTransactionGroupByMonthModel::unknown();
    const size_t n = table.size(), end = std::min(n, at.next + count);
    const bool ascending = m_model->isAscending();
    for (; at.next < end; ++at.next) {
        const auto i = uint32_t(ascending ? at.next : n - 1 - at.next);
        const TransactionRowValues& v = table.at(i);
        if (periodApplied && !insidePeriod(v.optionalDate(), v.reconciled, bounds, m_ignoreFromDateForUnreconciled))
            continue;
        if (names) {
            const qint64 key = v.hasDate() ? TLTransactionsByMonthModelController::monthKey(Date(v.date)) : undated->number();
            if (key != at.group) {
                at.group = key;
                out.emplace_back(TransactionListMonthRow{v.hasDate() ? TLTransactionsByMonthModelController::monthName(key, today) : undated->name()});
            }
        }
        out.emplace_back(TransactionListLightRow{m_light, i});
    }
}

size_t TransactionsTableViewController::lightRowsRoom() const
{
    return m_light->size() + (rowsShowMonthNames() ? monthsSpanned(*m_light) : 0) + 1;
}

std::vector<TransactionListRow> TransactionsTableViewController::rowsFromLightAnswer() const
{
    std::vector<TransactionListRow> out;
    if (!m_light)
        return out;
    out.reserve(lightRowsRoom());
    LightRowsCursor at;
    putLightRows(out, at, m_light->size());
    return out;
}

size_t TransactionsTableViewController::lightRowsStillToFill() const
{
    if (!m_lightFilling || !m_light)
        return 0;
    const size_t n = m_light->size();
    if (!isPeriodApplied())
        return n - std::min(n, m_lightFill.next);
    const PeriodBounds bounds = periodBounds(m_periodMask, m_customFrom, m_customTo);
    const bool ascending = m_model->isAscending();
    size_t left = 0;
    for (size_t k = m_lightFill.next; k < n; ++k) {
        const TransactionRowValues& v = m_light->at(ascending ? k : n - 1 - k);
        left += insidePeriod(v.optionalDate(), v.reconciled, bounds, m_ignoreFromDateForUnreconciled);
    }
    return left;
}

void TransactionsTableViewController::showLightResult(TransactionRowTablePtr rows, std::optional<ShownPlace> keep)
{
    cancelRowFill();
    const size_t rowsBefore = m_rows.size();
    // The model holds no row of a light answer; its direction is the rows'.
    m_applyingRowChange = true;
    m_model->setIsAscending(m_isAscending);
    m_model->setIsSortByDate(true);
    m_model->clear();
    m_applyingRowChange = false;
    // The objects of an answer shown before (a first slice) go at the next
    // change of the rows in view, once nobody holds them.
    const bool objectsShown = !m_allTime.empty();
    m_allTime.clear();
    m_light = std::move(rows);
    m_letGoAbove = m_light->context() && !objectsShown ? m_light->context()->registeredObjectCount() + objectsBetweenLetGo() : 0;
    // A large answer goes in in parts, as one of objects does.
    const RowFillSizes& sizes = rowFillSizes();
    const bool inParts = m_light->size() >= sizes.inPartsFrom;
    letGoOfRows(m_rows);
    if (inParts) {
        m_rows.reserve(lightRowsRoom());
        m_lightFill = {};
        putLightRows(m_rows, m_lightFill, sizes.firstPart);
        m_lightFilling = m_lightFill.next < m_light->size();
        ++m_fillNumber;
    } else {
        m_rows = rowsFromLightAnswer();
    }
    m_windowFrom.reset();
    m_searchWindowFrom.reset();
    m_rowsBeforeWindow = false;
    m_searchRowsBeforeWindow = false;
    m_rowsBeforeWindowUnsure = false;
    m_selectedCellRowIndex.clear();
    ++m_answersShown;
    // The balances came with the rows.
    m_searchBroughtBalances = false;
    m_balancesWaitForSearch = false;
    lightResultShown();
    if (rowsBefore == 0 && !m_rows.empty())
        holdFirstPaint();
    if (TLDynamicTableView* table = tableView())
        table->reloadData();
    if (keep)
        keepPlace(*keep);
    selectMarkedRows();
    if (m_lightFilling)
        scheduleRowFill();
    notifyDelegateAboutSearchThreadChange();
}

namespace {

// The row key of a transaction row (0 for any other row).
qint64 keyOfRow(const TransactionListRow& row)
{
    if (const auto* l = lightRowOf(row))
        return l->table->at(l->index).pk;
    if (const auto* t = std::get_if<std::shared_ptr<Transaction>>(&row); t && *t)
        return (*t)->objectID().pk;
    return 0;
}

} // namespace

std::optional<TransactionsTableViewController::ShownPlace> TransactionsTableViewController::shownPlace() const
{
    if (m_keptPlace)
        return m_keptPlace->place;
    TLDynamicTableView* table = tableView();
    if (!table || !table->enclosingScrollView() || m_rows.empty())
        return std::nullopt;
    const double top = table->visibleRect().origin.y;
    if (top <= 0)
        return std::nullopt;
    for (long r = std::max(0L, table->rowAtPoint({0, top})); r < table->numberOfRows(); ++r) {
        const long i = rowIndexForTableRow(r);
        if (i < 0 || size_t(i) >= m_rows.size())
            continue;
        if (const qint64 pk = keyOfRow(m_rows[size_t(i)]))
            return ShownPlace{pk, i, table->rectOfRow(r).origin.y - top};
    }
    return std::nullopt;
}

void TransactionsTableViewController::keepPlace(const ShownPlace& place)
{
    dropKeptPlace();
    m_keptPlace = KeptPlace{place};
    followKeptPlace();
}

void TransactionsTableViewController::keepPlaceInNewestAnswer()
{
    if (searchInFlight())
        m_placeKeptForSearch = m_searchGeneration;
}

void TransactionsTableViewController::followKeptPlace()
{
    if (!m_keptPlace)
        return;
    KeptPlace& kept = *m_keptPlace;
    TLDynamicTableView* table = tableView();
    platform::ui::ScrollView* scroll = table ? table->enclosingScrollView() : nullptr;
    if (!scroll || m_rows.empty())
        return dropKeptPlace();
    // Only the rows put in since the last look are looked through.
    if (!kept.place.gone)
        for (; kept.found < 0 && kept.looked < m_rows.size(); ++kept.looked)
            if (keyOfRow(m_rows[kept.looked]) == kept.place.pk)
                kept.found = long(kept.looked);
    // A transaction not found yet may still come; one gone leaves its index.
    const bool filling = isFillingRows();
    const long row = kept.found >= 0 ? kept.found : (kept.place.gone || !filling ? std::min(kept.place.row, long(m_rows.size()) - 1) : -1);
    if (row >= 0) {
        const double top = table->rectOfRow(tableRowForRowIndex(row)).origin.y - kept.place.below;
        const long last = table->numberOfRows() - 1;
        // Until rows fill the view below it, the offset would be clamped.
        if (!filling || table->rectOfRow(last).maxY() >= top + scroll->contentSize().height) {
            // Held paints wait for the place's row views, made a few a turn
            // as a first paint's are: the scroll makes none at once.
            if (std::exchange(m_keptPlace, std::nullopt)->paintsHeld)
                paintOnceRowViewsPlaced();
            scroll->scrollToOffset({scroll->scrollOffset().x, std::max(0.0, top)});
            return;
        }
    }
    View* shown = isViewLoaded() ? view() : nullptr;
    if (!kept.paintsHeld && shown && shown->updatesEnabled()) {
        kept.paintsHeld = true;
        shown->setUpdatesEnabled(false);
    }
}

void TransactionsTableViewController::dropKeptPlace()
{
    const bool held = m_keptPlace && m_keptPlace->paintsHeld;
    m_keptPlace.reset();
    // Taking paints again repaints the whole view.
    if (held && isViewLoaded())
        view()->setUpdatesEnabled(true);
}

size_t& TransactionsTableViewController::objectsBetweenLetGo()
{
    static size_t objects = 4096;
    return objects;
}

void TransactionsTableViewController::letGoOfUnheldObjects()
{
    ManagedObjectContext* context = m_light ? m_light->context() : nullptr;
    if (!context || context->registeredObjectCount() < m_letGoAbove)
        return;
    // A selection mark lives on its object alone.
    context->forgetUnheldObjects([](const ManagedObject& o) {
        const auto* t = dynamic_cast<const Transaction*>(&o);
        return t && t->isSelected();
    });
    m_letGoAbove = context->registeredObjectCount() + objectsBetweenLetGo();
}

void TransactionsTableViewController::showResult(std::vector<std::shared_ptr<Transaction>> result)
{
    // This answer replaces the one still going in.
    cancelRowFill();
    m_light.reset();
    m_model->setIsAscending(m_isAscending);
    m_model->setIsSortByDate(m_sortByFieldName == QLatin1String("date"));
    // By date the model lays the answer over the rows it holds and moves
    // only what changed; the rows below follow it when it does.
    const bool overlay = m_model->isSortByDate();
    const size_t rowsBefore = m_rows.size();
    if (overlay) {
        if (!m_rows.empty() && (isNullGroupRow(m_rows.back()) || isWarningRow(m_rows.back())))
            m_rows.pop_back();
    } else {
        letGoOfRows(m_rows);
        m_model->clear();
    }

    std::vector<std::shared_ptr<Transaction>> filtered = std::move(result);
    // With every row let through, the rows are not looked at one by one.
    if (m_isReadOnly || !m_showReconciled || !m_showUnReconciled)
        std::erase_if(filtered, [this](const std::shared_ptr<Transaction>& t) { return !t || !passesListFilters(*t); });
    else
        std::erase(filtered, nullptr);

    std::vector<std::shared_ptr<Transaction>> inPeriod;
    const bool periodApplied = isPeriodApplied();
    if (periodApplied) {
        inPeriod.reserve(filtered.size());
        const PeriodBounds bounds = periodBounds(m_periodMask, m_customFrom, m_customTo);
        for (const auto& t : filtered)
            if (insidePeriod(*t, bounds, m_ignoreFromDateForUnreconciled))
                inPeriod.push_back(t);
    }
    const std::vector<std::shared_ptr<Transaction>>& shown = periodApplied ? inPeriod : filtered;
    // Rows, places and number as shown already: only what the rows on
    // screen show (an amount, a text) may differ.
    bool sameRows = false;
    // A large answer the model does not hold already (a first slice at
    // most) goes in in parts: its first rows now, in their places, the rest
    // after them in the turns that follow.
    const size_t held = size_t(m_model->count());
    const RowFillSizes& sizes = rowFillSizes();
    const bool inParts = overlay && shown.size() >= sizes.inPartsFrom && held + std::max<size_t>(32, shown.size() / 16) < shown.size();
    const size_t firstPart = inParts ? std::min(shown.size(), std::max(sizes.firstPart, std::min(held, shown.size() / 4))) : shown.size();
    if (inParts) {
        m_model->reserveRows(shown.size());
        m_rows.reserve(shown.size() + 2);
    }
    if (overlay)
        sameRows = !m_model->replaceObjects(std::span<const std::shared_ptr<Transaction>>(shown).first(firstPart)) && m_rows.size() == rowsBefore;
    else
        m_model->addObjectsFromArray(shown);
    std::vector<std::shared_ptr<Transaction>> periodRows;
    if (inParts && periodApplied)
        periodRows = std::move(inPeriod);
    m_allTime = std::move(filtered);
    if (inParts)
        startRowFill(std::move(periodRows), firstPart);
    m_windowFrom = std::exchange(m_searchWindowFrom, std::nullopt);
    m_rowsBeforeWindow = std::exchange(m_searchRowsBeforeWindow, false);
    m_rowsBeforeWindowUnsure = false;

    m_selectedCellRowIndex.clear();
    ++m_answersShown;
    // Balances put off for this answer are due now, before the rows paint,
    // unless the search brought them.
    const bool broughtBalances = std::exchange(m_searchBroughtBalances, false);
    const bool balancesDue = std::exchange(m_balancesWaitForSearch, false) && !broughtBalances;
    if (balancesDue)
        reloadShowBalanceArrayNow();
    // Rows come to a list that showed none: their first paint waits.
    const bool firstRows = rowsBefore == 0 && !m_rows.empty();
    if (firstRows)
        holdFirstPaint();
    if (TLDynamicTableView* table = tableView()) {
        const platform::ui::RowRange shownRows = table->visibleRows();
        if (sameRows && table->numberOfRows() == long(m_rows.size()) + tableRowOffset() && shownRows.location != (unsigned long)platform::ui::NotFound) {
            // Every row keeps its place and height: the rows on screen are
            // filled again, the others when they come into view.
            platform::ui::IndexSet rows;
            for (unsigned long r = shownRows.location; r < shownRows.location + shownRows.length; ++r)
                rows.insert(long(r));
            table->reloadDataForRowIndexes(rows, {0});
        } else {
            table->reloadData();
        }
    }
    selectMarkedRows();
    if (m_sortByFieldName == QLatin1String("date") && !balancesDue && !broughtBalances)
        reloadShowBalanceArray();
    notifyDelegateAboutSearchThreadChange();
}

void TransactionsTableViewController::holdFirstPaint()
{
    View* shown = isViewLoaded() ? view() : nullptr;
    if (m_firstPaintHeld || !shown || !shown->isVisible() || !shown->updatesEnabled())
        return;
    shown->setUpdatesEnabled(false);
    paintOnceRowViewsPlaced();
}

void TransactionsTableViewController::paintOnceRowViewsPlaced()
{
    m_firstPaintHeld = true;
    // The row views come a few a turn, from the turn after this one (this
    // one places the rows); a view made and filled for the first time reads
    // fonts, pictures and formatters still cold. A table that draws cells
    // has no row views to wait for.
    if (TLDynamicTableView* table = tableView(); table && table->viewBased()) {
        table->setRowViewsPerPass(kFirstRowViewsPerTurn, kFirstRowViewsBudgetNs);
        table->setNewRowViewsHeld(true);
    }
    continueFirstPaint();
}

void TransactionsTableViewController::continueFirstPaint()
{
    // Steps of their own, after the timers and input that fall due.
    QPointer<TransactionsTableViewController> self(this);
    loop_turns::afterTimers([self] {
        if (!self || !self->m_firstPaintHeld)
            return;
        TLDynamicTableView* table = self->tableView();
        if (table)
            table->setNewRowViewsHeld(false);
        if (table && table->hasRowsLeftToPlace()) {
            table->viewWillDraw();
            self->continueFirstPaint();
            return;
        }
        if (table)
            table->setRowViewsPerPass(0);
        self->prepareFirstPaint();
        loop_turns::afterTimers([self] {
            if (self)
                self->releaseFirstPaint();
        });
    });
}

void TransactionsTableViewController::releaseFirstPaint()
{
    if (!std::exchange(m_firstPaintHeld, false))
        return;
    if (TLDynamicTableView* table = tableView()) {
        table->setRowViewsPerPass(0);
        table->setNewRowViewsHeld(false);
        if (table->hasRowsLeftToPlace())
            table->viewWillDraw();
    }
    // Taking paints again repaints the whole view.
    if (isViewLoaded())
        view()->setUpdatesEnabled(true);
}

TransactionsTableViewController::RowFillSizes& TransactionsTableViewController::rowFillSizes()
{
    static RowFillSizes sizes;
    return sizes;
}

void TransactionsTableViewController::startRowFill(std::vector<std::shared_ptr<Transaction>> periodRows, size_t from)
{
    m_fillFromAllTime = periodRows.empty();
    m_fillRows = std::move(periodRows);
    m_fillNext = from;
    ++m_fillNumber;
    scheduleRowFill();
}

void TransactionsTableViewController::cancelRowFill()
{
    dropKeptPlace();
    m_lightFilling = false;
    m_fillFromAllTime = false;
    m_fillRows.clear();
    m_fillNext = 0;
    ++m_fillNumber;
}

void TransactionsTableViewController::scheduleRowFill()
{
    // A part a turn of its own, after the timers and input that fell due
    // while the last one went in.
    QPointer<TransactionsTableViewController> self(this);
    const quint64 number = m_fillNumber;
    loop_turns::afterTimers([self, number] {
        if (self && self->m_fillNumber == number && self->isFillingRows())
            self->fillRows(rowFillSizes().sliceNs);
    });
}

void TransactionsTableViewController::finishRowFill()
{
    if (isFillingRows())
        fillRows(0);
}

void TransactionsTableViewController::fillRows(qint64 sliceNs)
{
    QElapsedTimer spent;
    spent.start();
    if (m_lightFilling) {
        // At least one part a turn, however short the slice.
        for (bool first = true; m_lightFill.next < m_light->size() && (first || sliceNs == 0 || spent.nsecsElapsed() < sliceNs); first = false) {
            std::vector<TransactionListRow> rows;
            putLightRows(rows, m_lightFill, sliceNs == 0 ? m_light->size() : std::max<size_t>(1, rowFillSizes().partRows));
            putPartRows(std::move(rows));
        }
        if (m_lightFill.next < m_light->size()) {
            followKeptPlace();
            scheduleRowFill();
        } else {
            endRowFill();
        }
        return;
    }
    TLDynamicTableView* table = tableView();
    const auto& source = fillSource();
    std::vector<TLModelItem> appended;
    // At least one part a turn, however short the slice.
    for (bool first = true; m_fillNext < source.size() && (first || sliceNs == 0 || spent.nsecsElapsed() < sliceNs); first = false) {
        const size_t from = m_fillNext;
        const size_t to = sliceNs == 0 ? source.size() : std::min(source.size(), from + std::max<size_t>(1, rowFillSizes().partRows));
        m_fillNext = to;
        m_applyingRowChange = true;
        const bool atEnd = m_model->appendObjects(std::span<const std::shared_ptr<Transaction>>(source).subspan(from, to - from), &appended);
        m_applyingRowChange = false;
        if (!atEnd) {
            // A row of the part belongs further up: the model placed the
            // part where its rows go, the rest go in with it, and the rows
            // are made again from the model.
            m_applyingRowChange = true;
            m_model->addObjectsFromArray(std::vector<ObjectPtr>(source.begin() + qsizetype(to), source.end()));
            m_applyingRowChange = false;
            m_fillNext = source.size();
            onModelChanged();
            if (table)
                table->reloadData();
            break;
        }
        std::vector<TransactionListRow> rows;
        rows.reserve(appended.size());
        const bool names = rowsShowMonthNames();
        size_t next = from;
        for (const auto& item : appended) {
            if (const QString* name = std::get_if<QString>(&item)) {
                if (names)
                    rows.emplace_back(TransactionListMonthRow{*name});
            } else {
                rows.emplace_back(source[next++]);
            }
        }
        putPartRows(std::move(rows));
    }
    if (isFillingRows())
        scheduleRowFill();
    else
        endRowFill();
}

void TransactionsTableViewController::putPartRows(std::vector<TransactionListRow> rows)
{
    // The part's rows after the rows shown, before a marker row at the end.
    const bool marker = !m_rows.empty() && (isNullGroupRow(m_rows.back()) || isWarningRow(m_rows.back()));
    const size_t at = m_rows.size() - (marker ? 1 : 0);
    const void* rowsBefore = m_rows.data();
    const size_t countBefore = m_rows.size();
    m_rows.insert(m_rows.begin() + qsizetype(at), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    // The currency answer stands for the rows before: it reads the new
    // ones now, within this slice, rather than in the next paint.
    ShownCurrencies& c = m_currencies;
    if (c.rowsFor == rowsBefore && c.rows == countBefore) {
        c.scan.read(m_rows.data() + at, m_rows.data() + at + rows.size());
        c.rowsFor = m_rows.data();
        c.rows = m_rows.size();
    }
    TLDynamicTableView* table = tableView();
    if (table && !rows.empty()) {
        platform::ui::IndexSet inserted;
        for (size_t i = 0; i < rows.size(); ++i)
            inserted.insert(inserted.end(), tableRowForRowIndex(long(at + i)));
        table->appendRowsAtIndexes(inserted);
    }
}

void TransactionsTableViewController::endRowFill()
{
    // Every row is in: a place still kept shows now, wherever its row came.
    std::optional<KeptPlace> kept = std::exchange(m_keptPlace, std::nullopt);
    cancelRowFill();
    m_keptPlace = std::move(kept);
    followKeptPlace();
    selectMarkedRows();
    notifyDelegateAboutSearchThreadChange();
}

bool TransactionsTableViewController::shownRowsHoldSeveralCurrencies() const
{
    ShownCurrencies& c = m_currencies;
    if (c.rowsFor != static_cast<const void*>(m_rows.data()) || c.rows != m_rows.size()) {
        c = ShownCurrencies{};
        c.rowsFor = m_rows.data();
        c.rows = m_rows.size();
        c.scan.read(m_rows.data(), m_rows.data() + m_rows.size());
    }
    return c.scan.several();
}

void TransactionsTableViewController::selectMarkedRows()
{
    TLDynamicTableView* table = tableView();
    if (!table)
        return;
    platform::ui::IndexSet marked;
    // Looked at in place: a refresh passes every row of a long list here,
    // unless no transaction is marked at all.
    if (Transaction::anySelected())
        for (size_t i = 0; i < m_rows.size(); ++i) {
            const auto* t = std::get_if<std::shared_ptr<Transaction>>(&m_rows[i]);
            // A light row is marked through its object, which then exists.
            const auto* l = t ? nullptr : lightRowOf(m_rows[i]);
            const std::shared_ptr<Transaction> held = l ? l->table->heldObject(l->index) : nullptr;
            if ((t && *t && (*t)->isSelected()) || (held && held->isSelected()))
                marked.insert(tableRowForRowIndex(long(i)));
        }
    table->deselectAll();
    if (!marked.empty())
        table->selectRowIndexes(marked, false);
}

TransactionListRow TransactionsTableViewController::rowOfItem(const TLModelItem& item)
{
    if (const QString* name = std::get_if<QString>(&item))
        return TransactionListMonthRow{*name};
    const ObjectPtr o = itemObject(item);
    if (auto t = std::dynamic_pointer_cast<Transaction>(o))
        return t;
    if (auto d = std::dynamic_pointer_cast<TransactionDTO>(o))
        return d;
    return TransactionListNullGroupRow{};
}

std::vector<TransactionListRow> TransactionsTableViewController::rowsFromModel() const
{
    std::vector<TransactionListRow> out;
    const auto items = m_model->clearObjects();
    out.reserve(items.size());
    for (const auto& item : items)
        out.push_back(rowOfItem(item));
    return out;
}

void TransactionsTableViewController::onModelChanged()
{
    if (m_applyingRowChange)
        return;
    // The marker row at the end (both kinds hold nothing) stays there.
    const bool warning = !m_rows.empty() && isWarningRow(m_rows.back());
    const bool hadMarker = warning || (!m_rows.empty() && isNullGroupRow(m_rows.back()));
    // A light answer's rows are made whole: none is still to come.
    m_lightFilling = false;
    letGoOfRows(m_rows);
    m_rows = m_light ? rowsFromLightAnswer() : rowsFromModel();
    if (warning)
        m_rows.emplace_back(TransactionListWarningRow{});
    else if (hadMarker)
        m_rows.emplace_back(TransactionListNullGroupRow{});
}

void TransactionsTableViewController::prepareForRemove()
{
    if (m_model && m_modelListener)
        m_model->removeListener(m_modelListener);
}
