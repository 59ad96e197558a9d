// The facade's report operations: the predefined creates, the general
// create, the background computation, saving and deleting.
#include "core/manager/TalloraManager.h"

#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/Payee.h"
#include "core/model/Tag.h"
#include "core/model/User.h"
#include "core/model/Budget.h"
#include "core/reports/CustomReport.h"
#include "core/reports/ReportBackgroundComputation.h"
#include "platform/foundation/MainThread.h"
#include "platform/store/ManagedObjectContext.h"

#include <QThread>
#include <algorithm>
#include <sstream>

namespace {

// Collects the GIDs in list order. Null entries are skipped, so the result can be shorter than the
// input, while duplicates are kept. An empty input gives an empty list, not a null one.
template <typename T>
QVariantList gidsOf(const std::vector<std::shared_ptr<T>>& objects)
{
    QVariantList out;
    for (const auto& o : objects)
        if (o)
            out << o->GID();
    return out;
}

// F is the filter class and has to be named by the caller; T is deduced from the list, which is
// why F comes first in the template parameters. The filter holds GIDs, not the objects, and keeps
// the order it is handed, so any sorting has to happen before this call.
template <typename F, typename T>
TransactionsFilterPtr filterOf(const std::vector<std::shared_ptr<T>>& objects)
{
    auto f = TransactionsFilter::transactionFilter<F>();
    f->setFilterObjectsArray(gidsOf(objects));
    return f;
}

// A categories filter: the GIDs in order (the uncategorised entry's is the
// empty text), then "none" once when the uncategorised entry is among them.
TransactionsFilterPtr categoriesFilterOf(const std::vector<ObjectPtr>& categories)
{
    QVariantList gids;
    bool none = false;
    // The uncategorised entry is recognised by its localised display name, not by its GID, so this
    // label has to be the same string the entry's name() returns.
    const QString uncategorised = LSTR(QStringLiteral("LBL_UNCAT_TRANSACTIONS"));
    for (const auto& o : categories) {
        // The list holds generic objects. Anything that is null or does not implement
        // CategoryInterface fails the cast and is left out without an error.
        auto c = std::dynamic_pointer_cast<CategoryInterface>(o);
        if (!c)
            continue;
        gids << c->GID();
        // The flag only remembers that a match was seen, so two uncategorised entries still add
        // one marker. For GIDs "a", "" (uncategorised) and "b", the filter gets "a", "", "b" and
        // then the marker.
        none = none || c->name() == uncategorised;
    }
    if (none)
        gids << TransactionsFilterByCategories::noneMarker();
    auto f = TransactionsFilter::transactionFilter<TransactionsFilterByCategories>();
    f->setFilterObjectsArray(gids);
    return f;
}

// Appends the caller's extra filters after the report's own ones, so the report's own filters keep
// the leading positions. The first list is taken by value, which lets callers pass a braced list
// and leaves nothing shared with them.
FiltersList with(FiltersList filters, const ReportFiltersList& additional)
{
    filters.insert(filters.end(), additional.begin(), additional.end());
    return filters;
}

// Works on its own copy, so the caller's list keeps its order. Upper and lower case are ignored:
// "Bank", "ATM", "apple" becomes "apple", "ATM", "Bank". Names that differ only in case compare
// equal and stay in the order given. Entries must not be null, because the comparison reads their
// names before gidsOf has a chance to skip nulls.
template <typename T>
std::vector<std::shared_ptr<T>> sortedByName(std::vector<std::shared_ptr<T>> list)
{
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a->name().compare(b->name(), Qt::CaseInsensitive) < 0; });
    return list;
}

// Orders a copy by ascending displayOrder. Accounts sharing a value keep their incoming order, so
// orders 3, 1, 1 come out as the two 1s in their original sequence, then 3. As with the name sort,
// entries must not be null.
std::vector<std::shared_ptr<TLAccount>> sortedByDisplayOrder(std::vector<std::shared_ptr<TLAccount>> list)
{
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a->displayOrder() < b->displayOrder(); });
    return list;
}

// All-time dates come from the named entities, when their answer holds two dates.
void allTimeDates(qint64 period, const std::optional<std::vector<Date>>& answer, OptionalDate& from, OptionalDate& to)
{
    // Three cases leave the caller's dates untouched: another period, no answer, and an answer
    // without exactly two entries. With the all-time period and an answer of 1 January and 31
    // March, from becomes 1 January and to becomes 31 March, replacing whatever was passed in.
    if (period != storedValue(ReportDatesPeriod::AllTime) || !answer || answer->size() != 2)
        return;
    from = (*answer)[0];
    to = (*answer)[1];
}

// Picks the expense or the income variant of a main data type and returns it in the stored integer
// form that CustomReportFields carries.
qint64 side(bool isExpenses, ReportMainData expense, ReportMainData income)
{
    return storedValue(isExpenses ? expense : income);
}

// A std::thread::id offers no conversion to a string, only stream output, so the text goes through
// a string stream. Its format is up to the standard library and is fit for logs, not for comparing
// or parsing.
QString threadText(std::thread::id id)
{
    std::ostringstream s;
    s << id;
    return QString::fromStdString(s.str());
}

} // namespace

// All the predefined creates end here. The order is: make the managed object, copy the fields onto
// it, save, calculate if asked, save again, then announce it. Returns null, with no notification,
// when there is no data accessor, no context or no new report object. The results of both saves
// are ignored, so a returned report is not proof that it was stored.
std::shared_ptr<CustomReport> TalloraManager::createReportForUser(const CustomReportFields& fields)
{
    ManagedObjectContext* context = m_dataAccessor ? m_dataAccessor->managedObjectContext() : nullptr;
    auto report = m_dataAccessor ? m_dataAccessor->createCustomReport() : nullptr;
    if (!report || !context)
        return nullptr;
    report->setTransactionsRootGroup(fields.oldRootGroup);
    report->setDelegate(fields.delegate);
    // The user may come from another context of the same store.
    auto user = fields.user ? std::dynamic_pointer_cast<User>(context->existingObjectWithID(fields.user->objectID())) : nullptr;
    // The user is null when none was given, or when the lookup in this context finds no User for
    // the object ID. The report is still created in that case, just without an owner.
    report->setUser(user);
    report->setPredefinedReportType(fields.predefinedReportType);
    report->setMainDataType(fields.mainDataType);
    report->setFiltersArray(fields.filters);
    report->setChartType(fields.chartType);
    report->setChartOptions(fields.chartOptions);
    report->setPredefinedDatesPeriod(fields.predefinedDatesPeriod);
    report->setBreakdownPeriod(fields.chartBreakPeriod);
    report->setFromDate(fields.fromDate);
    report->setToDate(fields.toDate);
    // A forecast includes scheduled transactions whatever the caller asked for: include = false
    // with the Forecast type still stores true. For the other types the caller's flag is stored as
    // it is.
    report->setIncludeSheduledTransactions(fields.includeScheduledTransactions ||
                                           fields.predefinedReportType == storedValue(PredefinedReportType::Forecast));
    // This first save stores the report's settings before any calculation starts; the second one
    // below picks up what the calculation and the state change left on the report.
    saveData();
    // Records the thread that creates the report. It is set before the calculation, so the value
    // is already in place when calculateReportData runs.
    report->setReportThread(std::this_thread::get_id());
    logMessage("General", LogLevel::Info, "%@ ___ %@", threadText(std::this_thread::get_id()),
               platform::isMainThread() ? threadText(std::this_thread::get_id()) : QStringLiteral("main"));
    if (fields.calculateData) {
        // The state is set before the calculation is called, so that code reading the state during
        // the calculation already sees it as populating. When calculateData is false, neither the
        // state nor the data is touched here.
        report->setState(int(ReportState::PopulatingAsync));
        report->calculateReportData();
    }
    saveData();
    // Posted after the second save, so observers receive a report that is fully configured and has
    // been through the calculation call if one was requested.
    postNotificationName(tallora_events::ReportCreated, report);
    return report;
}

namespace {

// Packs the arguments into the struct that createReportForUser takes. Five of them are plain
// qint64 (mainData, chartType, chartOptions, breakdown, period), so swapping two still compiles;
// in a call ending in "kBar, 0, breakdown, period" the 0 is the chart options. Members not
// assigned here, such as oldRootGroup, delegate and calculateData, keep the defaults of
// CustomReportFields.
CustomReportFields reportFields(const std::shared_ptr<User>& user, PredefinedReportType type, qint64 mainData, FiltersList filters,
                                qint64 chartType, qint64 chartOptions, qint64 breakdown, qint64 period, const OptionalDate& from,
                                const OptionalDate& to, bool include)
{
    CustomReportFields f;
    f.user = user;
    f.predefinedReportType = storedValue(type);
    f.mainDataType = mainData;
    f.filters = std::move(filters);
    f.chartType = chartType;
    f.chartOptions = chartOptions;
    f.chartBreakPeriod = breakdown;
    f.predefinedDatesPeriod = period;
    f.fromDate = from;
    f.toDate = to;
    f.includeScheduledTransactions = include;
    return f;
}

// Chart types in stored integer form, ready for reportFields. Creates that let the caller choose
// the chart pass their chartType argument instead.
constexpr qint64 kLine = storedValue(ReportChartType::Line);
constexpr qint64 kBar = storedValue(ReportChartType::Bar);
constexpr qint64 kPie = storedValue(ReportChartType::Pie);

} // namespace

// Covers the given accounts, filtered in display order, as a line chart with no breakdown. The
// date range is also derived from these accounts when the period is all-time.
std::shared_ptr<CustomReport> TalloraManager::createAccountBalanceReportForUser(const std::shared_ptr<User>& user,
                                                                                const std::vector<std::shared_ptr<TLAccount>>& accounts, qint64 period,
                                                                                const OptionalDate& fromDate, const OptionalDate& toDate, bool include)
{
    // The parameters are const references, so local copies are needed for allTimeDates to
    // overwrite. The min/max query runs for every period, but its answer is used only for the
    // all-time one.
    OptionalDate from = fromDate, to = toDate;
    allTimeDates(period, getMinMaxDatesFromAccounts(accounts), from, to);
    return createReportForUser(reportFields(user, PredefinedReportType::AccountBalance, storedValue(ReportMainData::Accounts),
                                            {filterOf<TransactionsFilterByAccounts>(sortedByDisplayOrder(accounts))}, kLine, 0, 0, period, from, to, include));
}

// Built like the account balance report and differing only in its type. That type matters further
// on: createReportForUser turns scheduled transactions on for it, so passing include = false has
// no effect.
std::shared_ptr<CustomReport> TalloraManager::createForecastReportForUser(const std::shared_ptr<User>& user,
                                                                          const std::vector<std::shared_ptr<TLAccount>>& accounts, qint64 period,
                                                                          const OptionalDate& fromDate, const OptionalDate& toDate, bool include)
{
    OptionalDate from = fromDate, to = toDate;
    allTimeDates(period, getMinMaxDatesFromAccounts(accounts), from, to);
    return createReportForUser(reportFields(user, PredefinedReportType::Forecast, storedValue(ReportMainData::Accounts),
                                            {filterOf<TransactionsFilterByAccounts>(sortedByDisplayOrder(accounts))}, kLine, 0, 0, period, from, to, include));
}

// Takes no account list, but gathers the accounts from the user. A null user gives an account
// filter with an empty list, not a report without a filter.
std::shared_ptr<CustomReport> TalloraManager::createNetworthReportForUser(const std::shared_ptr<User>& user, qint64 period, const OptionalDate& fromDate,
                                                                          const OptionalDate& toDate, bool include)
{
    std::vector<std::shared_ptr<TLAccount>> accounts, all;
    if (user)
        for (const auto& a : user->accounts()) {
            // Two lists are kept on purpose. The filter uses only accounts flagged for net worth,
            // while the all-time range is taken from every account. With accounts A (flagged) and
            // B (not flagged), the report filters on A, but its dates can reach back to B's first
            // one.
            all.push_back(a);
            if (a->includeInNetworth())
                accounts.push_back(a);
        }
    OptionalDate from = fromDate, to = toDate;
    allTimeDates(period, getMinMaxDatesFromAccounts(all), from, to);
    // The accounts stay in the order user->accounts() yields them; unlike the account balance
    // report, no display order sort is applied.
    return createReportForUser(reportFields(user, PredefinedReportType::Networth, storedValue(ReportMainData::Accounts),
                                            {filterOf<TransactionsFilterByAccounts>(accounts)}, kLine, 1, 0, period, from, to, include));
}

// Same account filter and all-time handling as the account balance report, but drawn as bars and
// split by the breakdown the caller chooses.
std::shared_ptr<CustomReport> TalloraManager::createTrendsReportForUser(const std::shared_ptr<User>& user,
                                                                        const std::vector<std::shared_ptr<TLAccount>>& accounts, qint64 breakdown,
                                                                        qint64 period, const OptionalDate& fromDate, const OptionalDate& toDate,
                                                                        bool include)
{
    OptionalDate from = fromDate, to = toDate;
    allTimeDates(period, getMinMaxDatesFromAccounts(accounts), from, to);
    return createReportForUser(reportFields(user, PredefinedReportType::Trends, storedValue(ReportMainData::Accounts),
                                            {filterOf<TransactionsFilterByAccounts>(sortedByDisplayOrder(accounts))}, kBar, 0, breakdown, period, from, to,
                                            include));
}

// Reports on a single budget as a bar chart. The breakdown is not a parameter: it is fixed to the
// budget's own period.
std::shared_ptr<CustomReport> TalloraManager::createBudgetBalanceReportForUser(const std::shared_ptr<User>& user, const std::shared_ptr<Budget>& budget,
                                                                               qint64 period, const OptionalDate& fromDate, const OptionalDate& toDate,
                                                                               bool include)
{
    std::vector<std::shared_ptr<Budget>> budgets;
    // A budget without a GID cannot be matched by a filter, so it is left out and the filter list
    // stays empty. The date lookup below still uses such a budget; only a null one skips the
    // lookup, which leaves the caller's dates in place.
    if (budget && !budget->GID().isEmpty())
        budgets.push_back(budget);
    OptionalDate from = fromDate, to = toDate;
    allTimeDates(period, budget ? getMinMaxDatesFromBudgets({budget}) : std::nullopt, from, to);
    return createReportForUser(reportFields(user, PredefinedReportType::BudgetBalance, storedValue(ReportMainData::Budgets),
                                            {filterOf<TransactionsFilterByBudgets>(budgets)}, kBar, 0, storedValue(ReportBreakdown::BudgetPeriod), period,
                                            from, to, include));
}

// Compares the given budgets in a pie chart, in the order the caller lists them, since budgets are
// not sorted here.
std::shared_ptr<CustomReport> TalloraManager::createCompareBudgetsReportForUser(const std::shared_ptr<User>& user,
                                                                                const std::vector<std::shared_ptr<Budget>>& budgets, qint64 period,
                                                                                const OptionalDate& fromDate, const OptionalDate& toDate, bool include)
{
    OptionalDate from = fromDate, to = toDate;
    allTimeDates(period, getMinMaxDatesFromBudgets(budgets), from, to);
    return createReportForUser(reportFields(user, PredefinedReportType::CompareBudgets, storedValue(ReportMainData::Budgets),
                                            {filterOf<TransactionsFilterByBudgets>(budgets)}, kPie, 0, 0, period, from, to, include));
}

// The chart type is the caller's choice. Dates are passed through unchanged even for the all-time
// period, as there is no min/max lookup for categories here. The categories keep the caller's
// order.
std::shared_ptr<CustomReport> TalloraManager::createCompareCategoriesReportForUser(const std::shared_ptr<User>& user, bool isExpenses,
                                                                                   const std::vector<ObjectPtr>& categories,
                                                                                   const ReportFiltersList& additional, qint64 chartType, qint64 period,
                                                                                   const OptionalDate& from, const OptionalDate& to, bool include)
{
    return createReportForUser(reportFields(user, PredefinedReportType::CompareCategories,
                                            side(isExpenses, ReportMainData::ExpenseCategories, ReportMainData::IncomeCategories),
                                            with({categoriesFilterOf(categories)}, additional), chartType, 0, 0, period, from, to, include));
}

// The payee counterpart of the category comparison: the same pass-through of dates and chart type,
// but payees are sorted by name first, so the caller's order does not carry over to the filter.
std::shared_ptr<CustomReport> TalloraManager::createComparePayeesReportForUser(const std::shared_ptr<User>& user, bool isExpenses,
                                                                               const std::vector<std::shared_ptr<Payee>>& payees,
                                                                               const ReportFiltersList& additional, qint64 chartType, qint64 period,
                                                                               const OptionalDate& from, const OptionalDate& to, bool include)
{
    return createReportForUser(reportFields(user, PredefinedReportType::ComparePayees,
                                            side(isExpenses, ReportMainData::ExpensePayees, ReportMainData::IncomePayees),
                                            with({filterOf<TransactionsFilterByPayees>(sortedByName(payees))}, additional), chartType, 0, 0, period,
                                            from, to, include));
}

// Carries no main data type and no chart of its own, hence the None value and the zeros. Accounts
// go into the filter in the order given, without the display order sort.
std::shared_ptr<CustomReport> TalloraManager::createStatisticsReportForUser(const std::shared_ptr<User>& user,
                                                                            const std::vector<std::shared_ptr<TLAccount>>& accounts, qint64 period,
                                                                            const OptionalDate& fromDate, const OptionalDate& toDate, bool include)
{
    OptionalDate from = fromDate, to = toDate;
    allTimeDates(period, getMinMaxDatesFromAccounts(accounts), from, to);
    FiltersList filters;
    // No accounts means no account filter at all, which is different from a filter holding an
    // empty list. The other account reports in this group add their filter even when the list is
    // empty.
    if (!accounts.empty())
        filters.push_back(filterOf<TransactionsFilterByAccounts>(accounts));
    return createReportForUser(reportFields(user, PredefinedReportType::Statistics, storedValue(ReportMainData::None), filters, 0, 0, 0, period, from,
                                            to, include));
}

std::shared_ptr<CustomReport> TalloraManager::createStatisticsReportForUser(const std::shared_ptr<User>& user, qint64 period,
                                                                            const OptionalDate& from, const OptionalDate& to, bool include)
{
    // Fills in the user's own accounts and hands over to the overload above. A null user, or one
    // without accounts, gives an empty list and so a report without an account filter.
    return createStatisticsReportForUser(user, user ? user->accountsArray() : std::vector<std::shared_ptr<TLAccount>>{}, period, from, to, include);
}

// Set up like the category comparison, but with its own report type and a fixed bar chart.
std::shared_ptr<CustomReport> TalloraManager::createCategoriesDrilldownReportForUser(const std::shared_ptr<User>& user, bool isExpenses,
                                                                                     const std::vector<ObjectPtr>& categories,
                                                                                     const ReportFiltersList& additional, qint64 period,
                                                                                     const OptionalDate& from, const OptionalDate& to, bool include)
{
    return createReportForUser(reportFields(user, PredefinedReportType::CategoriesDrilldown,
                                            side(isExpenses, ReportMainData::ExpenseCategories, ReportMainData::IncomeCategories),
                                            with({categoriesFilterOf(categories)}, additional), kBar, 0, 0, period, from, to, include));
}

// Adds a breakdown to the category filter so that the data is split over time. The breakdown goes
// only into the report's field here; the spreadsheet version also needs it as a filter.
std::shared_ptr<CustomReport> TalloraManager::createCategoriesOverTimeReportForUser(const std::shared_ptr<User>& user, bool isExpenses,
                                                                                    const std::vector<ObjectPtr>& categories,
                                                                                    const ReportFiltersList& additional, qint64 breakdown, qint64 period,
                                                                                    const OptionalDate& from, const OptionalDate& to, bool include)
{
    return createReportForUser(reportFields(user, PredefinedReportType::CategoriesOverTime,
                                            side(isExpenses, ReportMainData::ExpenseCategories, ReportMainData::IncomeCategories),
                                            with({categoriesFilterOf(categories)}, additional), kBar, 0, breakdown, period, from, to, include));
}

// Payees over time, with the payees sorted by name and the chart fixed to bars. The all-time
// period does not replace the dates passed in.
std::shared_ptr<CustomReport> TalloraManager::createPayeesOverTimeReportForUser(const std::shared_ptr<User>& user, bool isExpenses,
                                                                                const std::vector<std::shared_ptr<Payee>>& payees,
                                                                                const ReportFiltersList& additional, qint64 breakdown, qint64 period,
                                                                                const OptionalDate& from, const OptionalDate& to, bool include)
{
    return createReportForUser(reportFields(user, PredefinedReportType::PayeesOverTime,
                                            side(isExpenses, ReportMainData::ExpensePayees, ReportMainData::IncomePayees),
                                            with({filterOf<TransactionsFilterByPayees>(sortedByName(payees))}, additional), kBar, 0, breakdown,
                                            period, from, to, include));
}

// Needs two category filters of the same class, expenses first and income second. Nothing else
// passed along says which is which, so their order must be kept, and the additional filters have
// to stay behind them. There is no isExpenses flag because both sides are in the one report.
std::shared_ptr<CustomReport> TalloraManager::createProfitAndLossReportForUser(const std::shared_ptr<User>& user,
                                                                               const std::vector<ObjectPtr>& expenseCategories,
                                                                               const std::vector<ObjectPtr>& incomeCategories,
                                                                               const ReportFiltersList& additional, qint64 period,
                                                                               const OptionalDate& from, const OptionalDate& to, bool include)
{
    return createReportForUser(reportFields(user, PredefinedReportType::ProfitAndLoss, storedValue(ReportMainData::Accounts),
                                            with({categoriesFilterOf(expenseCategories), categoriesFilterOf(incomeCategories)}, additional), 0, 0, 0,
                                            period, from, to, include));
}

// Unlike the category and payee comparisons, this one does look up an all-time range. The lookup
// also takes isExpenses, so the range belongs to the side being reported: the same tags can yield
// different dates for expenses and for income.
std::shared_ptr<CustomReport> TalloraManager::createCompareTagsReportForUser(const std::shared_ptr<User>& user, bool isExpenses,
                                                                             const std::vector<std::shared_ptr<Tag>>& tags,
                                                                             const ReportFiltersList& additional, qint64 chartType, qint64 period,
                                                                             const OptionalDate& fromDate, const OptionalDate& toDate, bool include)
{
    OptionalDate from = fromDate, to = toDate;
    allTimeDates(period, getMinMaxDatesFromTags(tags, isExpenses), from, to);
    return createReportForUser(reportFields(user, PredefinedReportType::CompareTags,
                                            side(isExpenses, ReportMainData::ExpenseTags, ReportMainData::IncomeTags),
                                            with({filterOf<TransactionsFilterByTags>(sortedByName(tags))}, additional), chartType, 0, 0, period, from,
                                            to, include));
}

// Tags sorted by name, bars, split by the caller's breakdown. In contrast to the tag comparison,
// the dates are used as passed, even for the all-time period.
std::shared_ptr<CustomReport> TalloraManager::createTagsOverTimeReportForUser(const std::shared_ptr<User>& user, bool isExpenses,
                                                                              const std::vector<std::shared_ptr<Tag>>& tags,
                                                                              const ReportFiltersList& additional, qint64 breakdown, qint64 period,
                                                                              const OptionalDate& from, const OptionalDate& to, bool include)
{
    return createReportForUser(reportFields(user, PredefinedReportType::TagsOverTime,
                                            side(isExpenses, ReportMainData::ExpenseTags, ReportMainData::IncomeTags),
                                            with({filterOf<TransactionsFilterByTags>(sortedByName(tags))}, additional), kBar, 0, breakdown, period,
                                            from, to, include));
}

namespace {

// The filter the builder's option matrix makes for one option over the list.
template <typename T>
TransactionsFilterPtr optionFilter(ReportOption option, const std::vector<std::shared_ptr<T>>& objects)
{
    // The list is stored under the option's bit, and the builder is then asked for the filter of
    // that same bit; the two must agree for it to find the list. Copying into ObjectPtr elements
    // lets payees, tags and categories share this path. Nothing is sorted and null entries are not
    // removed here, unlike with filterOf.
    ReportSelectedOptions selected;
    selected[optionBit(option)] = std::vector<ObjectPtr>(objects.begin(), objects.end());
    return CustomReport::filterForReportVisibleOption(optionBit(option), selected);
}

// Carries the time split of a spreadsheet as a filter. The period is stored unsigned, so breakdown
// has to be a non-negative value; a negative one would wrap to a large number.
TransactionsFilterPtr periodFilter(qint64 breakdown)
{
    auto f = TransactionsFilter::transactionFilter<TransactionsFilterBySpreadSheetPeriod>();
    f->setPeriod(unsigned(breakdown));
    return f;
}

// Spreadsheets use one main data type per side, whether they list categories, payees or tags. What
// they list is told by the report type and the filters instead.
qint64 spreadsheetSide(bool isExpenses)
{
    return side(isExpenses, ReportMainData::ExpenseSpreadsheet, ReportMainData::IncomeSpreadsheet);
}

} // namespace

// The first filter selects the categories and the second carries the time split, with any
// additional filters after them. The same breakdown goes into both the period filter and the
// report's own field, so a change to one has to be made to the other.
std::shared_ptr<CustomReport> TalloraManager::createCategoriesOverTimeSpreadsheetReportForUser(const std::shared_ptr<User>& user, bool isExpenses,
                                                                                               const std::vector<ObjectPtr>& categories,
                                                                                               const ReportFiltersList& additional, qint64 breakdown,
                                                                                               qint64 period, const OptionalDate& from,
                                                                                               const OptionalDate& to, bool include)
{
    return createReportForUser(reportFields(user, PredefinedReportType::CategoriesOverTimeSpreadsheet, spreadsheetSide(isExpenses),
                                            with({optionFilter(ReportOption::Categories, categories), periodFilter(breakdown)}, additional), kBar, 0,
                                            breakdown, period, from, to, include));
}

// The payee version of the spreadsheet over time. The payees go in as the caller ordered them,
// without the name sort used for the payee charts.
std::shared_ptr<CustomReport> TalloraManager::createPayeesOverTimeSpreadsheetReportForUser(const std::shared_ptr<User>& user, bool isExpenses,
                                                                                           const std::vector<std::shared_ptr<Payee>>& payees,
                                                                                           const ReportFiltersList& additional, qint64 breakdown,
                                                                                           qint64 period, const OptionalDate& from,
                                                                                           const OptionalDate& to, bool include)
{
    return createReportForUser(reportFields(user, PredefinedReportType::PayeesOverTimeSpreadsheet, spreadsheetSide(isExpenses),
                                            with({optionFilter(ReportOption::Payees, payees), periodFilter(breakdown)}, additional), kBar, 0,
                                            breakdown, period, from, to, include));
}

// The tag version, with the same pairing of an option filter and a period filter. Tags are not
// sorted by name here, unlike in the tag charts.
std::shared_ptr<CustomReport> TalloraManager::createTagsOverTimeSpreadsheetReportForUser(const std::shared_ptr<User>& user, bool isExpenses,
                                                                                         const std::vector<std::shared_ptr<Tag>>& tags,
                                                                                         const ReportFiltersList& additional, qint64 breakdown,
                                                                                         qint64 period, const OptionalDate& from, const OptionalDate& to,
                                                                                         bool include)
{
    return createReportForUser(reportFields(user, PredefinedReportType::TagsOverTimeSpreadsheet, spreadsheetSide(isExpenses),
                                            with({optionFilter(ReportOption::Tags, tags), periodFilter(breakdown)}, additional), kBar, 0, breakdown,
                                            period, from, to, include));
}

// Crosses two entity lists, so the second filter is the categories and not a period, and the
// breakdown field is 0. The filters follow the order in the report's name: payees, then
// categories.
std::shared_ptr<CustomReport> TalloraManager::createPayeesOverCategoriesSpreadsheetReportForUser(const std::shared_ptr<User>& user, bool isExpenses,
                                                                                                 const std::vector<std::shared_ptr<Payee>>& payees,
                                                                                                 const std::vector<ObjectPtr>& categories,
                                                                                                 const ReportFiltersList& additional, qint64 period,
                                                                                                 const OptionalDate& from, const OptionalDate& to,
                                                                                                 bool include)
{
    return createReportForUser(reportFields(user, PredefinedReportType::PayeesOverCategoriesSpreadsheet, spreadsheetSide(isExpenses),
                                            with({optionFilter(ReportOption::Payees, payees), optionFilter(ReportOption::Categories, categories)},
                                                 additional),
                                            kBar, 0, 0, period, from, to, include));
}

// Categories come first and tags second, again without a period filter or a breakdown. An empty
// list on either side still adds its option filter call, so both positions are filled before the
// additional filters.
std::shared_ptr<CustomReport> TalloraManager::createCategoriesOverTagsSpreadsheetReportForUser(const std::shared_ptr<User>& user, bool isExpenses,
                                                                                               const std::vector<ObjectPtr>& categories,
                                                                                               const std::vector<std::shared_ptr<Tag>>& tags,
                                                                                               const ReportFiltersList& additional, qint64 period,
                                                                                               const OptionalDate& from, const OptionalDate& to,
                                                                                               bool include)
{
    return createReportForUser(reportFields(user, PredefinedReportType::CategoriesOverTagsSpreadsheet, spreadsheetSide(isExpenses),
                                            with({optionFilter(ReportOption::Categories, categories), optionFilter(ReportOption::Tags, tags)}, additional),
                                            kBar, 0, 0, period, from, to, include));
}

// Payees first, then tags, with the same layout as the other two crossed spreadsheets. The dates
// are passed on as given.
std::shared_ptr<CustomReport> TalloraManager::createPayeesOverTagsSpreadsheetReportForUser(const std::shared_ptr<User>& user, bool isExpenses,
                                                                                           const std::vector<std::shared_ptr<Payee>>& payees,
                                                                                           const std::vector<std::shared_ptr<Tag>>& tags,
                                                                                           const ReportFiltersList& additional, qint64 period,
                                                                                           const OptionalDate& from, const OptionalDate& to, bool include)
{
    return createReportForUser(reportFields(user, PredefinedReportType::PayeesOverTagsSpreadsheet, spreadsheetSide(isExpenses),
                                            with({optionFilter(ReportOption::Payees, payees), optionFilter(ReportOption::Tags, tags)}, additional), kBar,
                                            0, 0, period, from, to, include));
}

// Hands the report to the background computation and returns the same pointer that was passed in,
// so the return value says nothing about whether the calculation has finished; progress is left to
// the delegate. A null report starts nothing and comes back as null.
std::shared_ptr<CustomReport> TalloraManager::calculateDataForReportAsync(const std::shared_ptr<CustomReport>& report,
                                                                          const std::shared_ptr<TLReportStateDelegate>& delegate)
{
    if (report)
        ReportBackgroundComputation::start(*this, report, delegate);
    return report;
}

bool TalloraManager::saveCustomReport(const std::shared_ptr<CustomReport>& report, const QString& name)
{
    if (!report) {
        // A failed request is announced too: observers of ReportSaved can receive a null report
        // and have to check for it.
        postNotificationName(tallora_events::ReportSaved, nullptr);
        return false;
    }
    // Marks an existing report as one the user keeps and names it. The name is stored as given,
    // with no check for an empty or duplicate one.
    report->setIsReportSaved(true);
    report->setName(name);
    // Posted before the store is written, so observers see the new name and flag but cannot take
    // the notification as proof of a successful write. Only the return value tells that.
    postNotificationName(tallora_events::ReportSaved, report);
    return saveData();
}

bool TalloraManager::deleteCustomReport(const std::shared_ptr<CustomReport>& report)
{
    // Unlike saving, a null report is ignored here without a notification.
    if (!report)
        return false;
    // The order matters: the report is first detached from its user, then announced, and only then
    // deleted. Observers are therefore handed a report that no longer has an owner but has not yet
    // been removed from the context. Posting after the deletion would pass them a deleted managed
    // object.
    report->setUser(nullptr);
    postNotificationName(tallora_events::ReportDeleted, report);
    m_dataAccessor->deleteManagedObject(report);
    // The deletion reaches the store with this save, and its result is what the caller gets back.
    return saveData();
}
