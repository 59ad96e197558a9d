// The computation of a report: its date range, the projection of scheduled
// transactions, its currency, the generator, the sorting of the results and
// the collapsed marks carried over from the previous results.
#include "core/reports/CustomReport.h"
#include "core/reports/ReportGeneratorSupport.h"
#include "core/reports/ReportGenerators.h"

#include "core/foundation/CrossPlatformHelper.h"
#include "core/foundation/CurrencyConverter.h"
#include "core/foundation/DateHelper.h"
#include "core/foundation/Logging.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AppSettings.h"
#include "core/model/Category.h"
#include "core/model/DataAccessor.h"
#include "core/model/Payee.h"
#include "core/model/Tag.h"
#include "core/model/TransactionCodes.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "core/model/Budget.h"
#include "core/planning/FacadeBudgets.h"
#include "core/model/ScheduledTransactionHandler.h"
#include "platform/store/ManagedObjectContext.h"

#include <algorithm>
#include <map>
#include <mutex>

// ---------------------------------------------------------------------------
// The generator table

namespace {

// The mutex guards both the map and the spreadsheet sorter. Reports are computed on a worker
// thread, so a lookup there can coincide with a replacement made elsewhere. The constructor fills
// in the defaults, each a thin lambda that calls one member of the report it is given.
struct GeneratorTable {
    std::mutex mutex;
    std::map<ReportGenerator, ReportGenerators::Generator> generators;
    ReportGenerators::Sorter spreadsheetSorter;
    GeneratorTable()
    {
        generators[ReportGenerator::Categories] = [](CustomReport& r) { r.generateReportForMainDataTypeCategories(); };
        generators[ReportGenerator::Accounts] = [](CustomReport& r) { r.generateReportForMainDataTypeAccounts(); };
        generators[ReportGenerator::Budgets] = [](CustomReport& r) { r.generateReportForMainDataTypeBudgets(); };
        generators[ReportGenerator::Payees] = [](CustomReport& r) { r.generateReportForMainDataTypePayees(); };
        generators[ReportGenerator::Tags] = [](CustomReport& r) { r.generateReportForMainDataTypeTags(); };
        generators[ReportGenerator::Spreadsheet] = [](CustomReport& r) { r.generatePredefinedSpreadSheetReport(); };
        generators[ReportGenerator::Statistics] = [](CustomReport& r) { r.generatePredefinedStatisticsReport(); };
        generators[ReportGenerator::ProfitAndLoss] = [](CustomReport& r) { r.generatePredefinedProfitAndLossReport(); };
        spreadsheetSorter = [](CustomReport& r, const QString& key) { r.sortSpreadSheetReportData(key); };
    }
};

// The local static is built on the first call, and C++ guarantees that this happens once even when
// two threads arrive together. No lock is needed to reach the table, only to read or change what
// it holds.
GeneratorTable& table()
{
    static GeneratorTable t;
    return t;
}

} // namespace

// Maps a report to the kind of generator that fills it. An empty result is a normal answer:
// calculateReportData then generates nothing, but still goes on to the sorting and the final
// state.
std::optional<ReportGenerator> ReportGenerators::generatorForReport(const CustomReport& report)
{
    const qint64 type = report.predefinedReportType();
    // A predefined type decides alone, and the main data type is read only for custom reports.
    // Predefined type 8 gives Payees whatever the main data type says, and an unknown predefined
    // type gives nothing instead of falling through to the second switch.
    if (type != storedValue(PredefinedReportType::Custom)) {
        switch (type) {
        case 1: case 2: case 3: case 4: return ReportGenerator::Accounts;
        case 5: case 6: return ReportGenerator::Budgets;
        case 7: case 10: case 11: return ReportGenerator::Categories;
        case 8: case 12: return ReportGenerator::Payees;
        case 9: return ReportGenerator::Statistics;
        case 13: return ReportGenerator::ProfitAndLoss;
        case 14: case 15: return ReportGenerator::Tags;
        case 16: case 17: case 18: case 19: case 20: case 21: return ReportGenerator::Spreadsheet;
        default: return std::nullopt;
        }
    }
    // The values are powers of two but are compared whole, not as bits. 4 or 8 gives Categories,
    // while a combined value such as 5 (1 and 4) matches no case and gives no generator.
    switch (report.mainDataType()) {
    case 1: return ReportGenerator::Accounts;
    case 2: return ReportGenerator::Budgets;
    case 4: case 8: return ReportGenerator::Categories;
    case 16: case 32: return ReportGenerator::Payees;
    case 64: case 128: return ReportGenerator::Tags;
    case 256: case 512: return ReportGenerator::Spreadsheet;
    default: return std::nullopt;
    }
}

// Returns a copy made under the lock, so the caller runs the generator after the lock is released.
// A long generation therefore blocks no other lookup, and a replacement made meanwhile affects
// only later lookups. An unregistered kind gives an empty function, which the caller must test
// before calling.
ReportGenerators::Generator ReportGenerators::generator(ReportGenerator kind)
{
    std::lock_guard<std::mutex> lock(table().mutex);
    auto it = table().generators.find(kind);
    return it == table().generators.end() ? Generator() : it->second;
}

// Replaces the entry for this kind, or adds it if there is none. Setting an empty function
// switches the generation of that kind off, because calculateReportData tests the function before
// it calls it.
void ReportGenerators::setGenerator(ReportGenerator kind, Generator generator)
{
    std::lock_guard<std::mutex> lock(table().mutex);
    table().generators[kind] = std::move(generator);
}

// Hands out a copy under the lock, as generator() does. The sorter may be empty, in which case
// sortReportData leaves the spreadsheet results in the order they have.
ReportGenerators::Sorter ReportGenerators::spreadsheetSorter()
{
    std::lock_guard<std::mutex> lock(table().mutex);
    return table().spreadsheetSorter;
}

void ReportGenerators::setSpreadsheetSorter(Sorter sorter)
{
    std::lock_guard<std::mutex> lock(table().mutex);
    table().spreadsheetSorter = std::move(sorter);
}

// ---------------------------------------------------------------------------
// Helpers

namespace {

// Collects the objects named by gids, in the order of gids and not of all. With objects A, B and
// gids B, X, A the result is B, A: the unknown X is passed over. A gid listed twice yields its
// object twice, since the inner search starts afresh for each gid and stops at the first match.
template <typename T>
std::vector<std::shared_ptr<T>> byGIDs(const std::vector<std::shared_ptr<T>>& all, const QStringList& gids)
{
    std::vector<std::shared_ptr<T>> out;
    if (all.empty())
        return out;
    for (const QString& gid : gids)
        for (const auto& o : all)
            if (o->GID() == gid) {
                out.push_back(o);
                break;
            }
    return out;
}

// Adds both ends of a range or neither, so firsts and lasts stay equal in length. A missing range,
// or one with fewer than two dates, leaves no trace in the minimum and maximum taken later.
void addRange(const std::optional<TalloraManager::DateRange>& range, std::vector<Date>& firsts, std::vector<Date>& lasts)
{
    if (range && range->size() >= 2) {
        firsts.push_back((*range)[0]);
        lasts.push_back((*range)[1]);
    }
}

// The device-sleep counter is raised for the whole computation.
struct SleepGuard {
    SleepGuard() { CrossPlatformHelper::disableDeviceSleep(); }
    // Being a destructor, this balances the constructor on every way out of the computation,
    // including the early refusal and a caught exception.
    ~SleepGuard() { CrossPlatformHelper::enableDeviceSleep(); }
};

} // namespace

// ---------------------------------------------------------------------------
// Dates of an all-time report

std::vector<Date> CustomReport::calculateMinMaxDatesForAllTimeAllFiltersObjects()
{
    // Sorts the objects named by the report's filters into one list per type, asks for the date
    // range of each list and joins the ranges. Without a user all lists stay empty, and both
    // returned dates are the current moment.
    auto u = user();
    const bool isExpense = reportTypeOptions() == ReportSide::Expense;
    std::vector<std::shared_ptr<TLAccount>> accounts;
    std::vector<std::shared_ptr<Budget>> budgets;
    std::vector<std::shared_ptr<TLCategory>> categories;
    std::vector<std::shared_ptr<Payee>> payees;
    std::vector<std::shared_ptr<Tag>> tags;
    if (u) {
        for (const auto& f : filtersArray()) {
            const QStringList gids = f->filterObjectsTexts();
            auto append = [](auto& list, auto found) { list.insert(list.end(), found.begin(), found.end()); };
            // Both account filters feed the same list, so an account named by both appears in it
            // twice. Filters of a class not tested here add nothing to the range.
            if (dynamic_cast<TransactionsFilterByAccounts*>(f.get()) || dynamic_cast<TransactionsFilterByAccountBalanceDisplayMode*>(f.get()))
                append(accounts, byGIDs(u->accounts(), gids));
            else if (dynamic_cast<TransactionsFilterByBudgets*>(f.get()))
                append(budgets, byGIDs(u->budgets(), gids));
            else if (dynamic_cast<TransactionsFilterByCategories*>(f.get()))
                append(categories, byGIDs(u->categories(), gids));
            else if (dynamic_cast<TransactionsFilterByPayees*>(f.get()))
                append(payees, byGIDs(u->payees(), gids));
            else if (dynamic_cast<TransactionsFilterByTags*>(f.get()))
                append(tags, byGIDs(u->tags(), gids));
        }
    }
    std::vector<Date> firsts, lasts;
    if (!accounts.empty())
        addRange(TalloraManager::getMinMaxDatesFromAccounts(accounts), firsts, lasts);
    if (!budgets.empty())
        addRange(TalloraManager::getMinMaxDatesFromBudgets(budgets, true), firsts, lasts);
    if (!payees.empty())
        addRange(TalloraManager::getMinMaxDatesFromPayees(payees, isExpense), firsts, lasts);
    if (!tags.empty())
        addRange(TalloraManager::getMinMaxDatesFromTags(tags, isExpense), firsts, lasts);
    // The category search is also given the accounts collected above, which may be an empty list.
    // This is why the filters are all read before the first range is asked for.
    if (!categories.empty())
        addRange(TalloraManager::getMinMaxDatesFromCategories(accounts, categories, isExpense), firsts, lasts);
    // The range covers every list's data: from the earliest first date to the
    // latest last date (the earliest last date would cut off the others).
    const Date now = Date::now();
    // If accounts span 3 January to 10 March and payees 1 February to 5 May, the result is 3
    // January to 5 May. The current moment was read once, so without any range the two dates are
    // exactly equal.
    const Date from = firsts.empty() ? now : *std::min_element(firsts.begin(), firsts.end());
    const Date to = lasts.empty() ? now : *std::max_element(lasts.begin(), lasts.end());
    return {from, to};
}

// ---------------------------------------------------------------------------
// Projection of scheduled transactions

void CustomReport::autoExecuteSTUntilDate(const Date& end)
{
    // Turns each planned run of each scheduled transaction up to the end date into a forecast
    // transaction, so that the generators, which run afterwards, find them beside the real ones.
    auto u = user();
    ManagedObjectContext* context = managedObjectContext();
    if (!u || !context)
        return;
    // Forecast transactions exist only in this computation's context, which
    // can never be saved; they are made directly, without the facade's
    // bookkeeping, events or sync records.
    DataAccessor accessor(context);
    const qint64 forecast = storedValue(TransactionStatus::Forecast);
    // The projected transactions count in this context's budgets too.
    const auto budgetsPart = FacadeBudgets::shared();
    const auto budgets = u->budgetsArray();
    for (const auto& account : u->accountsArray()) {
        // Recalculation stays off while this account's forecasts are added one by one. It must be
        // switched on again at the end of the pass, so a new early exit from this loop body has to
        // keep the pair intact.
        account->disableBalanceRecalculate();
        for (const auto& s : account->scheduledTransactions()) {
            // A one-off that has already run is finished and must not be counted again. A
            // repeatable one goes on whatever its count.
            if (!s->isRepeatable() && s->executesCount() > 0)
                continue;
            // A default-constructed Date stands for "no date" here. The date of the run still
            // waiting is preferred, then the first execution date, and the default date is the
            // last resort.
            const Date start = s->firstWaitingExecuteDate() != Date() ? s->firstWaitingExecuteDate() : s->firstExecuteDate().value_or(Date());
            const qint64 first = s->firstExecuteDateNumFromDate(start, end);
            const qint64 last = s->lastExecuteDateNumFromDate(start, end);
            // A negative number means that no run falls between start and end. Equal numbers pass
            // the test, since they stand for exactly one run.
            if (first < 0 || last < 0 || last < first)
                continue;
            const auto categories = s->categoriesArray();
            const auto money = s->categoriesMoneyArray();
            // Both ends are included: first 2 and last 4 make three transactions. Categories and
            // their amounts were read before the loop because they are the same for every run.
            for (qint64 n = first; n <= last; ++n) {
                const Date when = s->isRepeatable() ? s->nextExecuteDateAfterFirstExecuteDate(n) : s->executeDate().value_or(start);
                const QString currency = s->currencyName().isEmpty() ? account->currencyName() : s->currencyName();
                // If no conversion can be made, the scheduled amount is used as it stands, so the
                // run still appears in the forecast.
                const double amount = CurrencyConverter::convertCurrency(account->currencyName(), currency, s->amount()).value_or(s->amount());
                std::shared_ptr<Transaction> made;
                // A transfer needs a transaction on each account, with opposite amounts: for -50
                // on the one side the other gets 50. Only the withdrawal side is kept in made, so
                // the category lines, payee, tags and budget update below apply to that side
                // alone.
                if (auto recipient = s->recipientAccountOrNone()) {
                    auto out = accessor.createTransferWithdrawTransactionForAccount(account, recipient, s->desc(), s->notes(), amount, 1.0,
                                                                                    s->fee(), when);
                    auto in = accessor.createTransferDepositTransactionForAccount(recipient, account, s->desc(), s->notes(), -amount, 0, when);
                    if (out && in) {
                        out->setRecipientTransaction(in);
                        in->setStatus(forecast);
                        // The recipient may be an account whose pass in the outer loop is already
                        // over, so the invalidation at the end of the current pass would not reach
                        // it.
                        recipient->invalidateBalanceCache();
                    }
                    made = out;
                } else if (s->type() == int(TransactionKind::Deposit)) {
                    made = accessor.createDepositTransactionForAccount(account, s->desc(), s->notes(), currency, 1.0, s->amount(), amount, s->fee(), when);
                } else {
                    made = accessor.createWithdrawTransactionForAccount(account, s->desc(), s->notes(), currency, s->amount(), 1.0, amount, s->fee(), when);
                }
                if (!made)
                    continue;
                // Amounts are matched to categories by position, and a category without an amount
                // of its own takes the amount of the whole transaction. A single category with an
                // empty money list thus gets the full sum.
                for (size_t i = 0; i < categories.size(); ++i)
                    if (auto line = accessor.createCategoryAssigmentForCategory(categories[i], i < money.size() ? money[i] : amount, qint64(i)))
                        made->addCategoriesAssigmentsObject(line);
                if (auto payee = s->payee())
                    made->setPayee(payee);
                for (const auto& tag : s->tags())
                    made->addTagsObject(tag);
                made->setFlags(1);
                made->setStatus(forecast);
                // This comes last for each run, so the budgets are given a transaction that
                // already has its categories, payee, tags and forecast status.
                if (budgetsPart && !budgets.empty())
                    budgetsPart->updateBudgetsForCreatedForecastedTransaction(made, budgets, accessor);
            }
        }
        // The cached balance is dropped before recalculation is switched on again, as it dates
        // from before the forecasts were added.
        account->invalidateBalanceCache();
        account->enableBalanceRecalculate();
    }
}

// ---------------------------------------------------------------------------
// Currency

QString CustomReport::calculateReportCurrencyFromFilters(const FiltersList& filters) const
{
    // Gathers the distinct currencies of the accounts and budgets named in the filters; other
    // filters have no say. EUR twice gives EUR, while EUR with USD, or no currency at all, leads
    // to the default currency of the settings.
    auto u = user();
    QStringList codes;
    if (u) {
        for (const auto& f : filters) {
            const QStringList gids = f->filterObjectsTexts();
            if (dynamic_cast<TransactionsFilterByAccounts*>(f.get())) {
                for (const auto& a : byGIDs(u->accounts(), gids))
                    if (!codes.contains(a->currencyName()))
                        codes << a->currencyName();
            } else if (dynamic_cast<TransactionsFilterByBudgets*>(f.get())) {
                for (const auto& b : byGIDs(u->budgets(), gids))
                    if (!codes.contains(b->currencyName()))
                        codes << b->currencyName();
            }
        }
    }
    if (codes.size() == 1)
        return codes.first();
    // Without a user or settings the result is an empty string, which calculateReportData stores
    // as the report's currency like any other.
    auto settings = u ? u->appSettings() : nullptr;
    return settings ? settings->defaultCurrency() : QString();
}

// ---------------------------------------------------------------------------
// Sorting

namespace {

// A missing series, or one without values, counts as 0, so it is sorted among the others instead
// of breaking the comparison.
double firstY(const ChartViewDataSeriesPtr& s)
{
    return s && !s->seriesYValue.isEmpty() ? s->seriesYValue.first().toDouble() : 0.0;
}

void sortSeries(std::vector<ChartViewDataSeriesPtr>& list, const std::function<bool(const ChartViewDataSeriesPtr&, const ChartViewDataSeriesPtr&)>& less)
{
    std::stable_sort(list.begin(), list.end(), less);
}

// The series by their first value, read once per series.
void sortSeriesByFirstY(std::vector<ChartViewDataSeriesPtr>& list, bool descending)
{
    // The descending order has a comparison of its own instead of reversing an ascending result,
    // because a reversal would also turn round series with equal values. Both comparisons are
    // strict, as a stable sort requires.
    report_support::stableSortByKey(list, firstY, [descending](double a, double b) { return descending ? a > b : a < b; });
}

} // namespace

void CustomReport::sortReportData(const QString& kind)
{
    // The stored sorting type serves only as a gate: without one nothing is sorted, whatever kind
    // was passed. The order itself follows kind, and a kind not handled below leaves groups and
    // series as they are.
    const auto stored = reportSortingType();
    if (!stored || stored->isEmpty())
        return;
    const qint64 main = mainDataType();
    // Spreadsheet results go to their own sorter and never reach the group and series sorting
    // below. The choice rests on the main data type, not on the predefined type that
    // generatorForReport looks at first.
    if (main == 256 || main == 512) {
        if (auto sorter = ReportGenerators::spreadsheetSorter())
            sorter(*this, kind);
        return;
    }
    auto root = transactionsRootGroup();
    auto chart = chartViewData();
    auto sortChart = [&chart](const std::function<bool(const ChartViewDataSeriesPtr&, const ChartViewDataSeriesPtr&)>& less) {
        if (!chart)
            return;
        // The top-level list belongs to the chart and to no series, so it is sorted here by
        // itself. The walk that follows sorts the sub-series of each series it visits.
        sortSeries(chart->seriesArray, less);
        chart->enumerateSeriesRecursiveUsingBlock([&less](ChartViewDataSeries& s) { sortSeries(s.subSeries, less); });
    };
    if (kind == QLatin1String("groupName") || kind == QLatin1String("default")) {
        if (root)
            root->enumerateGroupsRecursiveUsingBlock([](TransactionsGroup& g) {
                // This is a copy, so the group keeps its old order until the sorted list is handed
                // back through the setter.
                auto list = g.subGroupesArray();
                if (list.empty())
                    return;
                // The first group decides for the whole list whether dates or names are compared,
                // because one sort needs one rule. In a list sorted by date, a group without a
                // date is placed as if it had the default date.
                if (list.front()->groupObjectDate())
                    report_support::stableSortByKey(list, [](const TransactionsGroupPtr& g) { return g->groupObjectDate().value_or(Date()); });
                else
                    std::stable_sort(list.begin(), list.end(),
                                     [](const TransactionsGroupPtr& a, const TransactionsGroupPtr& b) { return a->groupName < b->groupName; });
                g.setSubGroupesArray(std::move(list));
            });
        sortChart([](const ChartViewDataSeriesPtr& a, const ChartViewDataSeriesPtr& b) { return a->seriesSortName < b->seriesSortName; });
    } else if (kind == QLatin1String("groupAmount")) {
        if (root)
            root->enumerateGroupsRecursiveUsingBlock([](TransactionsGroup& g) {
                // Amounts rise from the smallest, so -120 comes before -30 and 45, and the largest
                // negative sums lead.
                auto list = g.subGroupesArray();
                std::stable_sort(list.begin(), list.end(),
                                 [](const TransactionsGroupPtr& a, const TransactionsGroupPtr& b) { return a->groupAmount < b->groupAmount; });
                g.setSubGroupesArray(std::move(list));
            });
        // A pie is sorted upwards and a bar chart downwards by first value: 5, 9, 2 becomes 2, 5,
        // 9 in a pie and 9, 5, 2 in bars. Series of other chart types keep the generator's order.
        const bool pie = chartType() == storedValue(ReportChartType::Pie);
        if ((pie || chartType() == storedValue(ReportChartType::Bar)) && chart) {
            sortSeriesByFirstY(chart->seriesArray, !pie);
            chart->enumerateSeriesRecursiveUsingBlock([pie](ChartViewDataSeries& s) { sortSeriesByFirstY(s.subSeries, !pie); });
        }
    }
}

std::vector<TransactionsGroupPtr> CustomReport::buildGroupsFromGroupers(const std::vector<TransactionsGrouperPtr>& groupers,
                                                                        const TransactionsList& transactions)
{
    // Ends the recursion. Each call uses up the first grouper and passes the rest on, so two
    // groupers give groups with one level of subgroups, and the order of the groupers sets the
    // nesting.
    if (groupers.empty())
        return {};
    auto groups = groupers.front()->groupTransactions(transactions).value_or(std::vector<TransactionsGroupPtr>{});
    const std::vector<TransactionsGrouperPtr> rest(groupers.begin() + 1, groupers.end());
    for (auto& g : groups) {
        // The group's transactions are copied out before its own list is cleared, since the next
        // grouper splits exactly this set. Objects in the list that are not transactions are left
        // out.
        TransactionsList own;
        for (const auto& o : g->transactionsArray)
            if (auto t = std::dynamic_pointer_cast<Transaction>(o))
                own.push_back(t);
        g->setSubGroupesArray(buildGroupsFromGroupers(rest, own));
        g->transactionsArray.clear();
    }
    return groups;
}

// ---------------------------------------------------------------------------
// The computation

void CustomReport::calculateReportData()
{
    SleepGuard sleep;
    // Held by a shared pointer for the whole run, because a generator may put a new root in place
    // while the collapsed marks of the old tree are still needed at the end.
    const auto previous = transactionsRootGroup();

    // A computation changes objects of its context (display modes, forecast
    // transactions); only a context that can never be saved may hold them.
    ManagedObjectContext* context = managedObjectContext();
    if (!context || !context->isReadOnly()) {
        logMessage("General", LogLevel::Info, "Report population: %@",
                   QStringLiteral("refused: a report is computed only in a read-only context of its own"));
        // The refusal comes before any date, currency or result is changed, so the failed state is
        // all it leaves on the report.
        setState(int(ReportState::PopulatingAsyncFailed));
        return;
    }

    const qint64 period = predefinedDatesPeriod();
    if (period == storedValue(ReportDatesPeriod::AllTime)) {
        std::vector<Date> dates;
        // A statistics report takes its range from the accounts filter alone, while the other
        // types consider all their filters. Without that filter or a user the account list stays
        // empty.
        if (predefinedReportType() == storedValue(PredefinedReportType::Statistics)) {
            std::vector<std::shared_ptr<TLAccount>> accounts;
            auto u = user();
            if (auto f = getTransactionFilterOfClass<TransactionsFilterByAccounts>(); f && u) {
                const QStringList gids = f->filterObjectsTexts();
                for (const auto& a : u->accountsArray())
                    if (gids.contains(a->GID()))
                        accounts.push_back(a);
            }
            dates = TalloraManager::getMinMaxDatesFromAccounts(accounts);
        } else {
            dates = calculateMinMaxDatesForAllTimeAllFiltersObjects();
        }
        // A missing start becomes the distant past and a missing end the distant future, which
        // leaves that side open. The dates must be settled here, since the projection below runs
        // up to the end date.
        setFromDate(dates.empty() ? Date::distantPast() : dates[0]);
        setToDate(dates.size() < 2 ? Date::distantFuture() : dates[1]);
    } else if (period != storedValue(ReportDatesPeriod::Custom)) {
        // A custom period never gets here and keeps the dates already on the report. Of the
        // others, the Forecast report and custom reports that include scheduled transactions take
        // the forecast window of the period; the rest take its ordinary start and end.
        const bool isForecast = (predefinedReportType() == storedValue(PredefinedReportType::Custom) && includeSheduledTransactions()) ||
                                predefinedReportType() == storedValue(PredefinedReportType::Forecast);
        const int p = int(period);
        setFromDate(isForecast ? DateHelper::timePeriodForecastStartDate(p) : DateHelper::startDateForPeriod(p));
        setToDate(isForecast ? DateHelper::timePeriodForecastEndDate(p) : DateHelper::endDateForPeriod(p));
    }

    try {
        // The display mode is set before the projection and the generators run, so that every
        // credit card is already in balance mode when they read it.
        if (auto u = user())
            for (const auto& account : u->accounts())
                if (auto card = std::dynamic_pointer_cast<CreditCardAccount>(account))
                    card->setInfoDisplayMode(storedValue(CreditInfoDisplayMode::Balance));
        // The projection is skipped when the report says it was already done, as a second pass
        // would add the same forecasts again. Without an end date there is nothing to run up to.
        if (includeSheduledTransactions() && toDate() && !scheduledTransactionsProjected())
            autoExecuteSTUntilDate(*toDate());
        setCurrencyName(calculateReportCurrencyFromFilters(filtersArray()));
        if (auto kind = ReportGenerators::generatorForReport(*this))
            if (auto generate = ReportGenerators::generator(*kind))
                generate(*this);
        // sortReportData does nothing without a stored type, so a report that has none is given
        // the first one it supports. This follows the generation and must precede the sort.
        if (!reportSortingType()) {
            const QStringList offered = supportedGroupSortingAttributes();
            if (!offered.isEmpty())
                setReportSortingTypeOnly(offered.first());
        }
        // Sorted once: every sort of a kind is stable, so a second one by
        // the same kind would leave the results as they are.
        if (const auto kind = reportSortingType())
            sortReportData(*kind);
        // The marks are carried over once the new tree is complete and sorted. On a first
        // computation there is no previous tree and a null pointer is passed.
        if (auto root = transactionsRootGroup())
            root->updateCollapsedStateFrom(previous.get());
        // Set last, so the report does not count as done while sorting or collapsed marks are
        // outstanding. A standard exception from any step in this block skips it and leads to the
        // failed state instead.
        setState(int(ReportState::PopulateDone));
    } catch (const std::exception& e) {
        logMessage("General", LogLevel::Info, "Report population: %@", QString::fromUtf8(e.what()));
        setState(int(ReportState::PopulatingAsyncFailed));
    }
}
