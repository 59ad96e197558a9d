/*
 * Readers ask for series by index, and the answers come from the report's current chart data on
 * every call, not from a private copy. The line source therefore writes its thinned series back
 * into the report in setReport(), after which the ordinary accessors return them. The bar source
 * instead works out its period settings in setReport(), so that call must come before its
 * attributes are read. Its first two series may also trade places on the way out, while period and
 * limit lists come from fixed positions.
 */
#include "core/reports/output/ChartDataSources.h"

#include "core/foundation/DateHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/User.h"
#include "core/model/Budget.h"

#include <algorithm>
#include <limits>

double chartDateSeconds(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<Date>())
        return value.value<Date>().timeIntervalSince1970();
    return value.toDouble();
}

// Returns a copy of the list whose pointers still refer to the report's own series, so changing an
// element through it would change the report.
std::vector<ChartViewDataSeriesPtr> ChartViewDataSource::seriesList() const
{
    if (!m_report)
        return {};
    const ChartViewDataPtr data = m_report->chartViewData();
    return data ? data->seriesArray : std::vector<ChartViewDataSeriesPtr>{};
}

// Looks up one series without copying the list. The negative test has to come before the cast to
// size_t, which would turn -1 into a huge index.
ChartViewDataSeriesPtr ChartViewDataSource::seriesAt(qint64 i) const
{
    if (!m_report || i < 0)
        return nullptr;
    const ChartViewDataPtr data = m_report->chartViewData();
    if (!data || i >= qint64(data->seriesArray.size()))
        return nullptr;
    return data->seriesArray[size_t(i)];
}

QVariantList ChartViewDataSource::xValuesAt(qint64 i) const
{
    const auto s = seriesAt(i);
    return s ? s->seriesXValue : QVariantList{};
}

QVariantList ChartViewDataSource::yValuesAt(qint64 i) const
{
    const auto s = seriesAt(i);
    return s ? s->seriesYValue : QVariantList{};
}

// ---- line charts ------------------------------------------------------------

namespace {

// The grid bounds: N + 1 evenly spaced dates from the smallest to the largest,
// plus every date that several points share (except the two ends), ascending.
std::vector<double> resamplingGrid(const std::vector<ChartViewDataSeriesPtr>& series, int cells)
{
    // Every date once per point, merged series by series: each series is
    // already in date order, so a run of merges keeps the whole list sorted.
    std::vector<double> all;
    size_t total = 0;
    for (const auto& s : series)
        total += size_t(s->seriesXValue.size());
    all.reserve(total);
    for (const auto& s : series) {
        const auto mid = all.size();
        for (const QVariant& x : s->seriesXValue)
            all.push_back(chartDateSeconds(x));
        // inplace_merge needs both halves sorted. Checking first spares a sort in the usual case,
        // and sorting touches only this list of numbers, never the series.
        if (!std::is_sorted(all.begin() + qsizetype(mid), all.end()))
            std::sort(all.begin() + qsizetype(mid), all.end());
        std::inplace_merge(all.begin(), all.begin() + qsizetype(mid), all.end());
    }
    // The smallest starts after every real date, the largest at 1970.
    double smallest = Date::distantFuture().timeIntervalSince1970();
    double largest = 0;
    if (!all.empty()) {
        smallest = std::min(smallest, all.front());
        largest = std::max(largest, all.back());
    }
    // Equal dates are neighbours in the sorted list, so comparing with the previous entry finds
    // them. The test on shared.back() records a date once however many points have it: 10, 10, 10,
    // 20 gives just 10. A date repeated inside a single series counts as shared too.
    std::vector<double> shared;
    for (size_t i = 1; i < all.size(); ++i)
        if (all[i] == all[i - 1] && (shared.empty() || shared.back() != all[i]))
            shared.push_back(all[i]);

    std::vector<double> grid;
    grid.reserve(size_t(cells) + 1 + shared.size());
    // With dates from 0 to 1000 and 4 cells the step is 250 and the bounds are 0, 250, 500, 750
    // and 1000. The upper end is pushed as it stands rather than computed, so rounding cannot
    // leave the last point beyond the final bound.
    const double step = (largest - smallest) / cells;
    grid.push_back(smallest);
    for (int i = 1; i < cells; ++i)
        grid.push_back(smallest + i * step);
    grid.push_back(largest);
    std::vector<double> extra;
    // Shared dates that are already bounds are left out so that no bound is entered twice. In the
    // example above a shared date of 300 splits the cell from 250 to 500 in two.
    for (double d : shared) {
        if (d == grid.front() || d == grid.back())
            continue;
        if (!std::binary_search(grid.begin(), grid.end(), d))
            extra.push_back(d);
    }
    std::vector<double> merged;
    merged.reserve(grid.size() + extra.size());
    std::merge(grid.begin(), grid.end(), extra.begin(), extra.end(), std::back_inserter(merged));
    // Only a grid without dates (no series has points) runs backwards.
    std::sort(merged.begin(), merged.end());
    return merged;
}

// Walks the series once with a cursor that moves forward through the cells, collecting indexes of
// points to keep, then copies those points with their original variants. The points must be in
// ascending date order, as nothing here sorts them.
void resampleSeries(const ChartViewDataSeries& in, const std::vector<double>& grid, ChartViewDataSeries& out)
{
    // Surplus x or y values without a partner are ignored. With no pairs, out stays empty but
    // still takes its place in the list, so series positions do not shift.
    const qsizetype m = std::min(in.seriesXValue.size(), in.seriesYValue.size());
    if (m == 0)
        return;
    std::vector<double> dates(static_cast<size_t>(m));
    std::vector<double> values(static_cast<size_t>(m));
    for (qsizetype k = 0; k < m; ++k) {
        dates[size_t(k)] = chartDateSeconds(in.seriesXValue[k]);
        values[size_t(k)] = in.seriesYValue[k].toDouble();
    }
    std::vector<qsizetype> picked;
    picked.reserve(size_t(std::min<qsizetype>(m, qsizetype(grid.size()) * 3 + 2)));
    // The first and last points are kept whatever the cells choose. A cell may choose them as
    // well, so an index can occur more than once and the reserved size is only an estimate.
    picked.push_back(0);
    constexpr double kLargestFloat = 3.4028234663852886e38;
    qsizetype cursor = 0;
    for (size_t cell = 1; cell < grid.size(); ++cell) {
        const double bound = grid[cell];
        // The next unread point lies beyond this cell, so the cell is empty and adds nothing; no
        // points are invented for gaps.
        if (dates[size_t(cursor)] > bound)
            continue;
        double minValue = kLargestFloat, maxValue = -kLargestFloat;
        qsizetype minAt = -1, maxAt = -1, last = -1;
        qsizetype j = cursor;
        // The upper bound belongs to the cell it closes. A point on a shared date is thus at the
        // end of its cell in each series that has it, and adding the cell's last point below
        // preserves it. The strict comparisons keep the first of several equal extremes.
        for (; j < m && dates[size_t(j)] <= bound; ++j) {
            if (values[size_t(j)] < minValue) {
                minValue = values[size_t(j)];
                minAt = j;
            }
            if (values[size_t(j)] > maxValue) {
                maxValue = values[size_t(j)];
                maxAt = j;
            }
            last = j;
        }
        // At the end of the series the cursor stays on the last point.
        cursor = j < m ? j : m - 1;
        qsizetype added = -1;
        auto add = [&](qsizetype k) {
            if (k >= 0) {
                picked.push_back(k);
                added = k;
            }
        };
        // Extremes are added in date order so that the line does not run backwards. Values 5, 9,
        // 2, 4 on successive dates keep 9, 2 and then 4 as the last point. A flat cell 7, 7, 7 has
        // one index for both extremes and keeps its first and last points.
        if (minAt == maxAt) {
            add(minAt);
        } else if (maxAt >= 0 && minAt >= 0 && dates[size_t(maxAt)] < dates[size_t(minAt)]) {
            add(maxAt);
            add(minAt);
        } else {
            add(minAt);
            add(maxAt);
        }
        if (last >= 0 && last != added)
            add(last);
    }
    picked.push_back(m - 1);
    out.seriesXValue.reserve(qsizetype(picked.size()));
    out.seriesYValue.reserve(qsizetype(picked.size()));
    for (qsizetype k : picked) {
        out.seriesXValue.append(in.seriesXValue[k]);
        out.seriesYValue.append(in.seriesYValue[k]);
    }
}

} // namespace

// Builds new series and leaves the given ones unchanged. One grid serves them all, and the output
// has the same order and count as the input. From the old series only the name, the currency and
// the chosen points are carried over.
std::vector<ChartViewDataSeriesPtr> CustomReportGraphChartViewDataSource::smoothChartViewData(const std::vector<ChartViewDataSeriesPtr>& series,
                                                                                              int cells)
{
    std::vector<ChartViewDataSeriesPtr> out;
    out.reserve(series.size());
    if (series.empty())
        return out;
    // At least one cell is needed, because the grid divides the date span by this number.
    const std::vector<double> grid = resamplingGrid(series, std::max(1, cells));
    for (const auto& s : series) {
        auto n = ChartViewDataSeries::dataSeriesWithName(s->seriesName, s->currencyName);
        resampleSeries(*s, grid, *n);
        out.push_back(std::move(n));
    }
    return out;
}

void CustomReportGraphChartViewDataSource::setReport(const CustomReportPtr& report)
{
    ChartViewDataSource::setReport(report);
    if (!report)
        return;
    const ChartViewDataPtr data = report->chartViewData();
    if (!data)
        return;
    auto thinned = smoothChartViewData(data->seriesArray, kGridCells);
    auto replaced = ChartViewData::chartViewDataWithSeries(std::move(thinned));
    // The replacement is built from the series alone, so the stack names must be copied before it
    // takes the old data's place.
    replaced->stackNamesArray = data->stackNamesArray;
    report->setChartViewData(replaced);
}

int CustomReportGraphChartViewDataSource::dataSourcesCount() const
{
    return seriesCount();
}

QVariantList CustomReportGraphChartViewDataSource::datesArray(int i) const
{
    return xValuesAt(i);
}

QVariantList CustomReportGraphChartViewDataSource::numbersArray(int i) const
{
    return yValuesAt(i);
}

QVariantMap CustomReportGraphChartViewDataSource::dataSourcesAttributes(int i) const
{
    const auto s = seriesAt(i);
    if (!s)
        return {};
    QVariantMap a;
    // The test is for null, not empty: an empty but non-null name is still passed on.
    if (!s->currencyName.isNull())
        a.insert(kChartAttrCurrencyName, s->currencyName);
    if (!s->seriesName.isNull())
        a.insert(kChartAttrAccountName, s->seriesName);
    a.insert(kChartAttrIsDataSourceEmpty, false);
    return a;
}

// ---- bar charts ---------------------------------------------------------------

void CustomReportBarChartViewDataSource::setReport(const CustomReportPtr& report)
{
    // Both formats are cleared before the null check so that removing the report does not leave
    // those of the previous one behind.
    ChartViewDataSource::setReport(report);
    m_breakDownPeriodsDateFormat.clear();
    m_infoPanelLabelFormat.clear();
    if (!report)
        return;
    std::optional<BudgetPeriodLength> budgetLength;
    // Only a report filtered by budgets supplies a period length. When several budgets are chosen,
    // the first match in the user's own list decides, whatever the order in the filter.
    if (auto filter = report->getTransactionFilterOfClass<TransactionsFilterByBudgets>()) {
        QStringList gids;
        for (const QVariant& v : filter->filterObjectsArray())
            gids << v.toString();
        if (auto user = report->user())
            for (const auto& b : user->budgets())
                if (gids.contains(b->GID())) {
                    budgetLength = BudgetPeriodLength{double(b->duration()), double(b->durationUnits())};
                    break;
                }
    }
    unsigned unit = unsigned(report->breakdownPeriod());
    // A missing start or end date is treated as an open range, reaching to the distant past or
    // future.
    DateHelper::calculateApropriateDatesFromDate(report->fromDate().value_or(Date::distantPast()), report->toDate().value_or(Date::distantFuture()),
                                                 budgetLength, unit, &m_breakDownPeriodsDateFormat);
    m_breakDownPeriod = unit;
}

// Dates, numbers and attributes all go through this mapping, so they stay matched for a given i.
// With EXPENSES first and INCOMES second, 0 becomes 1 and 1 becomes 0; any other layout keeps its
// order. Indexes outside the list pass through and are answered as empty by seriesAt().
qint64 CustomReportBarChartViewDataSource::seriesIndex(int i) const
{
    if (i != 0 && i != 1)
        return i;
    const ChartViewDataPtr data = report() ? report()->chartViewData() : nullptr;
    if (!data || !data->stackNamesArray.isEmpty() || data->seriesArray.size() < 2)
        return i;
    const auto& first = data->seriesArray[0];
    const auto& second = data->seriesArray[1];
    if (first && second && first->seriesName == QLatin1String("EXPENSES") && second->seriesName == QLatin1String("INCOMES"))
        return 1 - i;
    return i;
}

int CustomReportBarChartViewDataSource::dataSourcesCount() const
{
    return seriesCount();
}

QVariantList CustomReportBarChartViewDataSource::datesArray(int i) const
{
    return xValuesAt(seriesIndex(i));
}

QVariantList CustomReportBarChartViewDataSource::numbersArray(int i) const
{
    const auto s = seriesAt(seriesIndex(i));
    if (!s)
        return {};
    // The list is a copy, so the extra 0 does not reach the report's series. An index without a
    // series has already returned an empty list, without the 0.
    QVariantList numbers = s->seriesYValue;
    numbers.append(0.0);
    return numbers;
}

QVariantMap CustomReportBarChartViewDataSource::dataSourcesAttributes(int i) const
{
    const auto s = seriesAt(seriesIndex(i));
    if (!s)
        return {};
    QVariantMap a;
    a.insert(kChartAttrPeriodsDateFormat, m_breakDownPeriodsDateFormat);
    a.insert(kChartAttrInfoPanelLabelFormat, QString(QLatin1String("")));
    a.insert(kChartAttrBreakDownPeriod, QVariant::fromValue<quint64>(m_breakDownPeriod));
    if (!s->currencyName.isNull())
        a.insert(kChartAttrCurrencyName, s->currencyName);
    return a;
}

// Reads position 2 directly, bypassing seriesIndex(), and is empty when the report has fewer than
// three series.
QVariantList CustomReportBarChartViewDataSource::periodDatesArray(int) const
{
    return xValuesAt(2);
}

QVariantList CustomReportBarChartViewDataSource::periodLabelsArray(int) const
{
    return yValuesAt(2);
}

QVariantList CustomReportBarChartViewDataSource::limitsArray(int) const
{
    return yValuesAt(1);
}

QStringList CustomReportBarChartViewDataSource::stackNamesArray() const
{
    if (report())
        if (const auto data = report()->chartViewData(); data && !data->stackNamesArray.isEmpty())
            return data->stackNamesArray;
    // Incomes come first here to match the swap in seriesIndex(), which likewise applies only when
    // the report has no stack names. The two conditions must change together.
    return {LSTR(QStringLiteral("BTN_INCOMES")), LSTR(QStringLiteral("BTN_EXPENSES"))};
}

// ---- spreadsheet bar charts -------------------------------------------------------

int CustomReportSpreadSheetBarChartViewDataSource::dataSourcesCount() const
{
    return seriesCount();
}

QVariantList CustomReportSpreadSheetBarChartViewDataSource::datesArray(int i) const
{
    return xValuesAt(i);
}

QVariantList CustomReportSpreadSheetBarChartViewDataSource::numbersArray(int i) const
{
    return yValuesAt(i);
}

QVariantMap CustomReportSpreadSheetBarChartViewDataSource::dataSourcesAttributes(int i) const
{
    const auto s = seriesAt(i);
    if (!s || s->currencyName.isNull())
        return {};
    return {{kChartAttrCurrencyName, s->currencyName}};
}

QVariantList CustomReportSpreadSheetBarChartViewDataSource::periodDatesArray(int i) const
{
    return datesArray(i);
}

// Gives one label per series in list order, so label k names series k, unlike the bar source,
// which takes its labels from the y values of one series.
QVariantList CustomReportSpreadSheetBarChartViewDataSource::periodLabelsArray(int) const
{
    QVariantList names;
    for (const auto& s : seriesList())
        names.append(s->seriesName);
    return names;
}

// No value means there is no such series; for an existing one its stored colour is passed on as it
// is.
std::optional<QColor> CustomReportSpreadSheetBarChartViewDataSource::dataSourcesColor(qint64 i) const
{
    const auto s = seriesAt(i);
    if (!s)
        return std::nullopt;
    return s->seriesColor;
}

QStringList CustomReportSpreadSheetBarChartViewDataSource::stackNamesArray() const
{
    QStringList names;
    for (const auto& s : seriesList())
        names << s->seriesName;
    return names;
}
