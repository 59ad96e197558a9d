// The budget reports: one budget over its periods (A), several budgets over
// the periods of the first (B), budgets side by side (C) and budget shares
// (D); the budget's periods laid over the report's range and its balance at
// a date.
#include "core/reports/CustomReport.h"
#include "core/reports/ReportGeneratorSupport.h"
#include "core/reports/ReportGenerators.h"

#include "core/foundation/DateHelper.h"
#include "core/foundation/ImageManipulationHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TransactionSort.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionCodes.h"
#include "core/model/User.h"
#include "core/model/Budget.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <set>

using report_support::convertOrZero;
using report_support::kFullCircle;

namespace {

// Builds the budget report in four shapes from one entry point,
// generateReportForMainDataTypeBudgets, which resolves the filter's budgets, picks a layout,
// groups the transactions, turns them into rows and then publishes a chart and a root group.
// Layouts A and B group by date ranges, with datesArrayForBudgetPeriods usually supplying the
// bounds; C and D group by budget. Rows must be converted before amounts are calculated, and
// amounts calculated before chart values are read from the groups. The chart lists are parallel:
// entry i of X, used, balance and label describes the same period or budget.
constexpr qint64 kBudgetPeriod = storedValue(ReportBreakdown::BudgetPeriod);
constexpr int kBudgetTransfer = storedValue(TransactionKind::BudgetTransfer);

enum class Layout { A, B, C, D };

// The start counts and the end does not, so a date on the border of two adjoining ranges falls in
// the later one, and a range with equal ends holds nothing.
bool isInHalfOpen(const Date& d, const Date& from, const Date& to)
{
    return !(d < from) && d < to;
}

// The categories of the row that the budget monitors.
std::vector<CategoryDTOPtr> monitoredRowCategories(const TransactionDTO& row, const Transaction& t, const Budget& b)
{
    // The row holds DTOs while the budget returns model categories, so the two are matched by full
    // name. The result keeps the row's order.
    std::set<QString> names;
    for (const auto& c : b.monitoredCategoriesFromArray(t.categoriesArray()))
        names.insert(c->fullName());
    std::vector<CategoryDTOPtr> out;
    for (const auto& c : row.categoriesArray)
        if (names.count(c->fullName))
            out.push_back(c);
    return out;
}

// Gives an empty text for a date outside the budget's life, which layout A later uses to leave
// idle periods out of the chart. For a budget that does not repeat, the end date itself already
// counts as outside, as does any date when no end is set. Period indexes start at 0, so index 0 is
// labelled "1".
QString periodLabel(const Budget& b, const Date& d, bool dateMode, const QString& format)
{
    const OptionalDate start = b.startDate();
    if (!start || d < *start)
        return QString();
    if (!b.isRepeatable()) {
        const OptionalDate end = b.endDate();
        if (!end || !(d < *end))
            return QString();
    }
    return dateMode ? DateHelper::dateToString(d, format) : QString::number(b.periodNumberForDate(d) + 1);
}

void setPeriodValues(TransactionsGroup& g, double used, double balance, const QString& currency)
{
    g.groupTableViewCellStyle = 3;
    // Names and values are matched by position, so both lists must keep the same order and length;
    // the currency appears twice because it follows each of the two amounts.
    g.groupValuesNamesArray = {QStringLiteral("EXPENSES"), QStringLiteral("CURRENCY_NAME"), QStringLiteral("BUDGET_BALANCE"),
                               QStringLiteral("CURRENCY_NAME")};
    g.groupValuesArray = {used, currency, balance, currency};
}

// Balance, used and label series sharing one X list, named after one budget.
void setBarChart(CustomReport& report, const Budget& b, const QVariantList& xs, const QVariantList& used, const QVariantList& balances,
                 const QVariantList& labels)
{
    const QString currency = report.currencyName();
    auto balance = ChartViewDataSeries::dataSeriesWithName(b.name(), b.currencyName());
    balance->seriesXValue = xs;
    balance->seriesYValue = balances;
    auto usedSeries = ChartViewDataSeries::dataSeriesWithName(b.name(), b.currencyName());
    usedSeries->seriesXValue = xs;
    usedSeries->seriesYValue = used;
    // Unlike the other two series, this one gets a sort name and is switched to the report's
    // currency.
    usedSeries->seriesSortName = usedSeries->seriesName;
    usedSeries->currencyName = currency;
    auto labelSeries = ChartViewDataSeries::dataSeriesWithName(b.name(), b.currencyName());
    labelSeries->seriesXValue = xs;
    labelSeries->seriesYValue = labels;
    for (auto* s : {balance.get(), usedSeries.get(), labelSeries.get()})
        s->seriesColor = predefinedColor(0);
    auto chart = ChartViewData::chartViewDataWithSeries({balance, usedSeries, labelSeries});
    // Two stack names for three series: the third carries the period labels and is not a stack of
    // its own.
    chart->stackNamesArray = {LSTR(QStringLiteral("LBL_BALANCE")), LSTR(QStringLiteral("LBL_USED"))};
    report.setChartViewData(chart);
}

QVariantList groupNames(const TransactionsGroup& root)
{
    QVariantList out;
    for (const auto& g : root.subGroupesArray())
        out << g->groupName;
    return out;
}

// Drops groups dated before the budget's start as well as groups without a date; if the budget has
// no start, nothing is kept. The kept groups stay in their order.
void keepPeriodsFromStart(TransactionsGroup& root, const Budget& b)
{
    const OptionalDate start = b.startDate();
    std::vector<TransactionsGroupPtr> kept;
    for (const auto& g : root.subGroupesArray()) {
        const auto d = g->groupObjectDate();
        if (d && start && !(*d < *start))
            kept.push_back(g);
    }
    root.setSubGroupesArray(std::move(kept));
}

} // namespace

// The result is the opening balance of the period that contains the date, so two dates within one
// period give the same value. A missing budget, a missing start or a date before the start gives
// 0.
double CustomReport::budgetBalance(const std::shared_ptr<Budget>& budget, const Date& date)
{
    if (!budget || !budget->startDate() || date < *budget->startDate())
        return 0;
    return budget->startBalanceForPeriodIndex(budget->periodNumberForDate(date));
}

// Returns the borders that cut the report's range into budget periods, clipped to that range. It
// is empty if the budget, its start or either end of the range is missing, or if the range ends
// before the budget starts.
std::vector<Date> CustomReport::datesArrayForBudgetPeriods(const std::shared_ptr<Budget>& budget) const
{
    std::vector<Date> out;
    if (!budget || !budget->startDate() || !fromDate() || !toDate())
        return out;
    const Date F = *fromDate(), T = *toDate(), S = *budget->startDate();
    if (T < S)
        return out;
    if (budget->isRepeatable()) {
        // Counting begins at the period reached by the range's start, so a long-running budget is
        // not walked from its first period. A range that starts before the budget begins at period
        // 0.
        const qint64 n = F < S ? 0 : DateHelper::numberOfPeriodsFromStartDate(S, F, budget->durationUnits(), int(budget->duration()));
        if (!(F < S))
            out.push_back(F);
        // Adds the period starts strictly between the two ends of the range. For a monthly budget
        // from 1 January and a range of 15 February to 10 April, the borders are 15 February, 1
        // March, 1 April and 10 April. The cap of 100000 steps ends the loop even if the period
        // dates never reach the range's end.
        for (qint64 k = n; k < n + 100000; ++k) {
            const Date d = budget->startDateForPeriodNum(k);
            if (!(d < T))
                break;
            if (F < d)
                out.push_back(d);
        }
        out.push_back(T);
        std::sort(out.begin(), out.end());
        // Removes the repeated border that appears when the range starts and ends on the same
        // date; unique needs the sort before it.
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }
    // A single-run budget yields at most two borders: the later of the two starts and the earlier
    // of the two ends. A budget over 1–31 March with a range of 10 March to 20 April gives 10 and
    // 31 March. One that ended before the range gives none.
    const Date E = budget->endDate().value_or(S);
    if (isInHalfOpen(S, F, T))
        out.push_back(S);
    else if (isInHalfOpen(F, S, E))
        out.push_back(F);
    if (isInHalfOpen(E, F, T) || T == E)
        out.push_back(E);
    else if (isInHalfOpen(T, S, E))
        out.push_back(T);
    return out;
}

void CustomReport::generateReportForMainDataTypeBudgets()
{
    auto filter = getTransactionFilterOfClass<TransactionsFilterByBudgets>();
    auto u = user();
    std::vector<std::shared_ptr<Budget>> ordered;  // chosen budgets in display order
    if (filter && u) {
        filter->setUser(u);
        const QStringList gids = filter->filterObjectsTexts();
        const std::set<QString> wanted(gids.begin(), gids.end());
        // Walking the user's own list, rather than the filter's, gives the display order and skips
        // ids that match no budget of this user.
        for (const auto& b : u->budgetsArray())
            if (wanted.count(b->GID()))
                ordered.push_back(b);
    }
    // Past this check the filter and the user are known to be set and ordered.front() is valid;
    // the code below relies on all three.
    if (ordered.empty())
        throw ReportGenerationFailure(QStringLiteral("Filters array is empty"));

    // Anything but a bar chart is D. A bar chart with one budget is A whatever the breakdown; with
    // several it is B when broken down by budget period, otherwise C.
    Layout layout = Layout::D;
    if (chartType() == storedValue(ReportChartType::Bar))
        layout = ordered.size() == 1 ? Layout::A : breakdownPeriod() == kBudgetPeriod ? Layout::B : Layout::C;
    const QString currency = currencyName();
    const Date from = fromDate().value_or(Date::distantPast());
    const Date to = toDate().value_or(Date::distantFuture());
    auto inRange = [&](const TransactionsList& list, const Date& a, const Date& b) {
        auto range = TransactionsFilter::transactionFilterForUser<TransactionsFilterByDatesRange>(u);
        range->setFromDate(a);
        range->setToDate(b);
        return range->filterTransactionsFromArray(list);
    };
    auto root = TransactionsGroup::groupWithName(QString(), {});

    // Rows measured against budget b (A, B, C): spending as a positive amount.
    auto barRow = [&](const Budget& b, const std::shared_ptr<Transaction>& t, TransactionDTO& row) {
        // The expense comes in the budget's currency; a transaction for which the budget reports
        // no value counts as 0.
        const double e = b.expensesOnTransaction(t).value_or(0);
        // Budget transfers take the expense unconverted, with opposite signs: an expense of 50
        // gives amount -50 and report amount 50. Layout A reads the negative amount back when it
        // works out the used value.
        if (t->type() == kBudgetTransfer) {
            row.amount = -e;
            row.reportCurrencyAmount = e;
        } else {
            row.amount = convertOrZero(currency, b.currencyName(), -e);
            row.reportCurrencyAmount = convertOrZero(currency, b.currencyName(), e);
        }
        row.categoriesArray = monitoredRowCategories(row, *t, b);
    };

    if (layout == Layout::A || layout == Layout::B) {
        const auto& b = ordered.front();
        TransactionsList transactions;
        std::vector<Date> bounds;
        bool dateMode = false;
        QString format = QStringLiteral("dd/MM/yyyy");
        if (layout == Layout::A) {
            transactions = filter->filterTransactions().value_or(TransactionsList{});
            if (!includeSheduledTransactions())
                transactions = TransactionsFilter::transactionFilterForUser<TransactionsFilterByBudgetBalanceDisplayMode>(u, filter->filterObjectsArray())
                                   ->filterTransactionsFromArray(transactions);
            const auto periods = datesArrayForBudgetPeriods(b);
            // Without periods the list is emptied, which also keeps front() and back() off an
            // empty vector.
            transactions = periods.empty() ? TransactionsList{} : inRange(transactions, periods.front(), periods.back());
            // One-unit and seven-day budgets are labelled with dates, other lengths with period
            // numbers.
            dateMode = b->duration() == 1 || (b->duration() == 7 && BudgetPeriodUnit(b->durationUnits()) == BudgetPeriodUnit::Day);
            unsigned unit = b->durationUnits();
            const BudgetPeriodLength length{double(b->duration()), double(b->durationUnits())};
            // Called for the label format it writes; the returned dates are not used here.
            DateHelper::calculateApropriateDatesFromDate(from, to, length, unit, &format);
            if (breakdownPeriod() == kBudgetPeriod || breakdownPeriod() == qint64(b->durationUnits())) {
                bounds = periods;
            } else {
                // The unit is set back to the budget's own and a copy of the format is passed, so
                // the labels keep the format chosen by the first call.
                unit = b->durationUnits();
                QString again = format;
                bounds = DateHelper::calculateApropriateDatesFromDate(from, to, length, unit, &again);
            }
        } else {
            transactions = inRange(filter->filterTransactionsRemoveTransfers(filter->filterTransactions().value_or(TransactionsList{})), from, to);
            // Here dates are used only if the period is one unit long and the budget starts on day
            // 1; otherwise periods are numbered.
            dateMode = b->duration() == 1 && b->startDate() && DateHelper::dayFromDate(*b->startDate()) == 1;
            bounds = datesArrayForBudgetPeriods(b);
            // With no borders from the first budget, the whole range becomes a single group.
            if (bounds.empty())
                bounds = {from, to};
        }
        TransactionsGrouperByDatesRanges grouper;
        grouper.groupByDates = bounds;
        root->setSubGroupesArray(grouper.groupTransactions(transactions).value_or(std::vector<TransactionsGroupPtr>{}));
        root->convertTransactionsToDTOUsingBlock([&](TransactionsGroup&, const std::shared_ptr<Transaction>& t, TransactionDTO& row) {
            if (layout == Layout::A) {
                barRow(*b, t, row);
                return;
            }
            // In B a row is measured against the first budget the transaction itself lists, and
            // against the first chosen one if it lists none.
            const auto own = t->budgets();
            barRow(own.empty() ? *b : *own.front(), t, row);
        });
        root->calculateTransactionsDTOAmountsAndPercents();
        // A period whose refunds exceed its spending would come out negative; -20 is shown as 0.
        if (layout == Layout::B)
            for (const auto& g : root->subGroupesArray())
                g->groupAmount = std::max(0.0, g->groupAmount);
        // The label series follows the same kept periods as the X list, so
        // label i always names X entry i.
        QVariantList xs, used, balances, labels;
        root->isBudgetGroup = true;
        for (const auto& g : root->subGroupesArray()) {
            g->isBudgetGroup = true;
            const Date first = g->groupObjectDate().value_or(from);
            double balance = 0, usedAmount = g->groupAmount;
            if (layout == Layout::A) {
                balance = budgetBalance(b, first);
                // Adds the negated expense of each transfer, so a transfer expense of 50 lowers
                // the used value by 50. The group's own amount stays as calculated.
                for (const auto& o : g->rowsArray())
                    if (auto row = std::dynamic_pointer_cast<TransactionDTO>(o); row && row->type() == kBudgetTransfer)
                        usedAmount += row->amount.value_or(0);
            } else {
                // Sums the opening balances of all chosen budgets at this date; those not yet
                // started add 0.
                for (const auto& each : ordered)
                    balance += budgetBalance(each, first);
            }
            setPeriodValues(*g, usedAmount, balance, currency);
            g->groupName = periodLabel(*b, first, dateMode, format);
            // Skipping happens before any of the four lists grows, so they stay aligned. A period
            // outside the budget's life that still has an amount is charted, with an empty label.
            if (layout == Layout::A && g->groupName.isEmpty() && std::fabs(g->groupAmount) < DBL_EPSILON)
                continue;
            xs << (dateMode ? QVariant::fromValue(first) : QVariant(QString::number(b->periodNumberForDate(first) + 1)));
            used << usedAmount;
            balances << balance;
            labels << g->groupName;
        }
        setBarChart(*this, *b, xs, used, balances, labels);
        // Trims the groups only after the loop has read them, so the chart's points are not
        // affected.
        keepPeriodsFromStart(*root, *b);
        setTransactionsRootGroup(root);
        return;
    }

    // ---- C and D: one group per chosen budget, in display order
    TransactionsList transactions = inRange(filter->filterTransactionsRemoveTransfers(filter->filterTransactions().value_or(TransactionsList{})), from, to);
    TransactionSort::sortTransactions(transactions, TransactionSort::Field::Date, true);
    TransactionsGrouperByBudgets grouper;
    grouper.groupByObjects = {ordered.begin(), ordered.end()};
    root->setSubGroupesArray(grouper.groupTransactions(transactions).value_or(std::vector<TransactionsGroupPtr>{}));
    root->convertTransactionsToDTOUsingBlock([&](TransactionsGroup& g, const std::shared_ptr<Transaction>& t, TransactionDTO& row) {
        // Rows of a group that stands for no budget are left as they were converted.
        auto b = std::dynamic_pointer_cast<Budget>(g.groupObject());
        if (!b)
            return;
        if (layout == Layout::C) {
            barRow(*b, t, row);
        } else {
            // In D both amounts carry the negated expense, so spending is negative here, unlike
            // the report amount in the bar layouts. The row amount is in the account's currency,
            // or the report's if there is no account.
            const double e = b->expensesOnTransaction(t).value_or(0);
            auto account = t->account();
            const QString accountCurrency = account ? account->currencyName() : currency;
            row.amount = convertOrZero(accountCurrency, b->currencyName(), -e);
            row.accountCurrencyName = accountCurrency;
            row.reportCurrencyAmount = convertOrZero(currency, b->currencyName(), -e);
            row.categoriesArray = monitoredRowCategories(row, *t, *b);
        }
        g.groupName = b->name();
    });
    root->calculateTransactionsDTOAmountsAndPercents();
    root->assignColors();
    setTransactionsRootGroup(root);

    if (layout == Layout::C) {
        QVariantList xs, used, balances;
        for (const auto& g : root->subGroupesArray()) {
            g->isBudgetGroup = true;
            // The group's own budget, not another one of the same name.
            auto b = std::dynamic_pointer_cast<Budget>(g->groupObject());
            // The balance is that of the budget's current period, whatever range the report
            // covers.
            const double balance = b ? b->startBalanceForPeriodIndex(b->currentPeriodNumber()) : 0;
            setPeriodValues(*g, g->groupAmount, balance, currency);
            xs << g->groupName;
            used << g->groupAmount;
            balances << balance;
        }
        // The series take their name and initial currency from the first chosen budget, though
        // each X entry is a different budget; the labels repeat the group names.
        setBarChart(*this, *ordered.front(), xs, used, balances, groupNames(*root));
        return;
    }

    root->groupTableViewCellStyle = 0;
    root->groupValuesNamesArray = {QStringLiteral("EXPENSES_TOTAL"), QStringLiteral("CURRENCY_NAME")};
    root->groupValuesArray = {root->groupAmount, currency};
    double total = 0;
    for (const auto& g : root->subGroupesArray()) {
        report_support::setAmountAndPercentValues(*g, currency);
        g->isBudgetGroup = g->hasRows();
        // Only groups without subgroups count towards the total that the slices are measured
        // against.
        if (g->subGroupesArray().empty())
            total += g->groupAmount;
    }
    std::vector<ChartViewDataSeriesPtr> series;
    for (const auto& g : root->subGroupesArray()) {
        auto s = ChartViewDataSeries::dataSeriesWithName(g->groupName, currency);
        s->seriesSortName = s->seriesName;
        // The slice is the group's share of a full circle, taken from absolute values because
        // spending is negative in D: groups of -30 and -90 get a quarter and three quarters. A
        // zero total would divide by zero, so each group then gets the full circle.
        s->seriesXValue = {total == 0 ? kFullCircle : std::fabs(g->groupAmount) * kFullCircle / std::fabs(total)};
        s->seriesYValue = {g->groupAmount, g->groupAmountPercent};
        s->seriesColor = g->groupColor;
        series.push_back(s);
    }
    setChartViewData(ChartViewData::chartViewDataWithSeries(std::move(series)));
}
