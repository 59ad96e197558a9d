/*
 * Flattens a report's tree of chart series into the slice lists a pie chart reads. Setting a
 * report makes reloadData clear the lists and fill them again from seriesList(). The flat variant
 * keeps the leaves, while the grouped one can keep the inner nodes too and notes each slice's
 * parent by index. Both pass their numbers through addSlice with a sign rule picked from the
 * report's main data type, so that amounts and angles stored below zero come out positive.
 */
#include "core/reports/output/PieChartDataSources.h"

#include "core/foundation/StringsLocalizer.h"

#include <unordered_map>

namespace {

// Two pi: slice angles are in radians.
constexpr double kFullCircle = 6.283185307179586;

// Which stored values a slice shows negated. Expense-side reports store
// their amounts and angles below zero; the percentage is always stored
// negated.
struct SignRule {
    bool amount = false;
    bool angle = false;
};

SignRule flatSignRule(qint64 mainDataType)
{
    switch (mainDataType) {
    case 2:
    case 4:
    case 16:
    case 64:
        return {true, true};
    default:
        return {};
    }
}

// Differs from the flat rule for type 2 alone: the amount keeps its stored sign, and the angle is
// turned only for predefined type 6.
SignRule groupedSignRule(qint64 mainDataType, qint64 predefinedType)
{
    switch (mainDataType) {
    case 4:
    case 16:
    case 64:
        return {true, true};
    case 2:
        return {false, predefinedType == 6};
    default:
        return {};
    }
}

// A value missing from a short list reads as 0, so addSlice needs no length checks of its own.
double at(const QVariantList& list, qsizetype i)
{
    return i < list.size() ? list[i].toDouble() : 0.0;
}

void addSlice(PieSlices& slices, const ChartViewDataSeries& s, SignRule rule)
{
    if (s.seriesYValue.isEmpty()) {
        slices.values.push_back(0.0);
        slices.angles.push_back(kFullCircle);
        return;
    }
    // The first y is the amount, the second the percentage, the first x the angle. With y = {-50,
    // -25}, x = {-1.5} and both flags set, the slice gets 50, 1.5 and 25.
    const double y0 = at(s.seriesYValue, 0), y1 = at(s.seriesYValue, 1), x0 = at(s.seriesXValue, 0);
    slices.values.push_back(rule.amount ? -y0 : y0);
    slices.angles.push_back(rule.angle ? -x0 : x0);
    slices.percents.push_back(-y1);
}

} // namespace

void PieSlices::clear()
{
    titles.clear();
    values.clear();
    angles.clear();
    colors.clear();
    parents.clear();
    percents.clear();
}

// ---- flat ---------------------------------------------------------------------

void CustomReportPieChartViewDataSource::setReport(const CustomReportPtr& report)
{
    ChartViewDataSource::setReport(report);
    reloadData();
}

void CustomReportPieChartViewDataSource::fetchValuesFromSeries(const ChartViewDataSeries& series)
{
    // A series with sub-series only passes the call down and adds no slice itself: A{B, C{D}}
    // yields B and D.
    if (!series.subSeries.empty()) {
        for (const auto& sub : series.subSeries)
            if (sub)
                fetchValuesFromSeries(*sub);
        return;
    }
    m_slices.titles << series.seriesName;
    m_slices.colors.push_back(series.seriesColor);
    addSlice(m_slices, series, flatSignRule(report() ? report()->mainDataType() : 0));
}

void CustomReportPieChartViewDataSource::reloadData()
{
    m_slices.clear();
    for (const auto& s : seriesList())
        if (s)
            fetchValuesFromSeries(*s);
    // Filled last, when the number of titles is known; -1 marks a slice without a parent.
    m_slices.parents.assign(size_t(m_slices.titles.size()), -1);
}

QVariantMap CustomReportPieChartViewDataSource::attributes() const
{
    if (!report())
        return {};
    return {{kChartAttrCurrencyName, report()->currencyName()}};
}

// ---- grouped ----------------------------------------------------------------------

void CustomReportGroupedPieChartViewDataSource::setReport(const CustomReportPtr& report)
{
    ChartViewDataSource::setReport(report);
    reloadData();
}

std::vector<ChartViewDataSeriesPtr> CustomReportGroupedPieChartViewDataSource::unwrapTreeToArray(const std::vector<ChartViewDataSeriesPtr>& series,
                                                                                                 bool childNodesOnly)
{
    std::vector<ChartViewDataSeriesPtr> out;
    auto walk = [&](auto& self, const std::vector<ChartViewDataSeriesPtr>& list) -> void {
        for (const auto& s : list) {
            // Nulls are dropped here, which lets reloadData dereference each node unchecked.
            if (!s)
                continue;
            // A node goes out before its children: A{B, C{D}} gives A, B, C, D, or B, D with
            // childNodesOnly.
            if (!childNodesOnly || s->subSeries.empty())
                out.push_back(s);
            self(self, s->subSeries);
        }
    };
    walk(walk, series);
    return out;
}

qint64 CustomReportGroupedPieChartViewDataSource::parentOfDataSeries(const ChartViewDataSeries* series, const std::vector<ChartViewDataSeriesPtr>& list)
{
    // The list's elements are dereferenced unchecked, so it must hold no null. A miss gives
    // kNotFound, not the -1 that reloadData stores.
    for (size_t i = 0; i < list.size(); ++i)
        for (const auto& sub : list[i]->subSeries)
            if (sub.get() == series)
                return qint64(i);
    return kNotFound;
}

void CustomReportGroupedPieChartViewDataSource::reloadData()
{
    const auto nodes = unwrapTreeToArray(seriesList(), m_flat);
    m_slices.clear();
    const qint64 type = reportMainDataType();
    if (type == 4 || type == 8)
        m_labelUnderChart = LSTR(QStringLiteral("SETTINGS_TITLE_CATEGORIES"));
    else if (type == 16 || type == 32)
        m_labelUnderChart = LSTR(QStringLiteral("SETTINGS_TITLE_PAYEES"));
    else if (type == 64 || type == 128)
        m_labelUnderChart = LSTR(QStringLiteral("LBL_TAGS"));
    const SignRule rule = groupedSignRule(type, report() ? report()->predefinedReportType() : 0);
    // Parents always come before their children in the pre-order list, so one
    // index of the nodes seen so far finds each parent without a scan.
    std::unordered_map<const ChartViewDataSeries*, qint64> parentOf;
    // The position in nodes is also the slice index. For A{B, C} followed by D the parents are -1,
    // 0, 0, -1; with leaves only, each one is -1.
    for (size_t i = 0; i < nodes.size(); ++i) {
        const auto& n = nodes[i];
        m_slices.titles << n->seriesName;
        const auto p = parentOf.find(n.get());
        m_slices.parents.push_back(p == parentOf.end() ? -1 : p->second);
        addSlice(m_slices, *n, rule);
        m_slices.colors.push_back(n->seriesColor);
        for (const auto& sub : n->subSeries)
            parentOf.emplace(sub.get(), qint64(i));
    }
}

QVariantMap CustomReportGroupedPieChartViewDataSource::attributes() const
{
    // The currency comes from the first top-level series here, not from the report as in the flat
    // source.
    const auto first = seriesAt(0);
    if (!first || first->currencyName.isNull())
        return {};
    return {{kChartAttrCurrencyName, first->currencyName}};
}

// ---- drill-down ---------------------------------------------------------------------

void DrilldownViewDataSource::setReport(const CustomReportPtr& report)
{
    // A null report also drops the chart data kept from an earlier one.
    setChartData(report ? report->chartViewData() : nullptr);
    CustomReportGroupedPieChartViewDataSource::setReport(report);
}
