// Chart data sources over reports whose chart data the test sets by hand:
// resampling of the line source, the bar and spreadsheet lists, and the pie
// sources' sign rule and parent indexes.
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/DataAccessor.h"
#include "core/model/User.h"
#include "core/reports/output/ChartDataSources.h"
#include "core/reports/output/PieChartDataSources.h"

#include "support/FacadeFixture.h"

#include <gtest/gtest.h>
#include <cmath>

namespace {

// Points are appended in the order given and not sorted here, so callers list them by ascending
// date. Date and amount go in together, which keeps index k of the two value lists the same point.
// The currency is USD throughout, and the tests read it back as an attribute.
ChartViewDataSeriesPtr series(const QString& name, const std::vector<std::pair<double, double>>& points)
{
    auto s = ChartViewDataSeries::dataSeriesWithName(name, QStringLiteral("USD"));
    for (const auto& [t, v] : points) {
        s->seriesXValue.append(QVariant::fromValue(Date(t)));
        s->seriesYValue.append(v);
    }
    return s;
}

// Each test gets a facade started before its body and stopped after it, so reports made by the
// helper belong to that facade's user and must not be kept beyond the test.
class ChartDataSourcesTest : public ::testing::Test {
protected:
    void SetUp() override { facade = testsupport::startSharedFacade(QStringLiteral("chart-sources")); }
    void TearDown() override { testsupport::stopSharedFacade(); }

    // Wraps hand-made series in a report without running a report engine, so a test decides
    // exactly what the sources read. The two type numbers choose the sign and ordering rules in
    // the sources, and tests of those rules pass their own.
    CustomReportPtr report(std::vector<ChartViewDataSeriesPtr> list, qint64 mainDataType = 1, qint64 predefined = 0)
    {
        auto r = facade->dataAccessor()->createCustomReport();
        r->setUser(facade->getUser());
        r->setMainDataType(mainDataType);
        r->setPredefinedReportType(predefined);
        r->setChartViewData(ChartViewData::chartViewDataWithSeries(std::move(list)));
        return r;
    }

    TalloraManager* facade = nullptr;
};

TEST_F(ChartDataSourcesTest, LineSourceKeepsEachCellsExtremesAndBothEnds)
{
    // 100 cells over 0..10000 s; a spike and a trough inside one cell must
    // both survive, in date order, together with the cell's last point.
    std::vector<std::pair<double, double>> p;
    // Steps of 10 s put time t at index t / 10, which is why index 501 is second 5010 and index
    // 503 is second 5030.
    for (int t = 0; t <= 10000; t += 10)
        p.emplace_back(t, 1.0);
    p[501].second = 99.0;   // t 5010, maximum of cell (5000, 5100]
    p[503].second = -99.0;  // t 5030, minimum of the same cell
    // A span of 10000 s over 100 cells makes each cell 100 s wide, so ten input points compete for
    // every cell.
    const auto out = CustomReportGraphChartViewDataSource::smoothChartViewData({series(QStringLiteral("A"), p)}, 100);
    ASSERT_EQ(out.size(), 1u);
    // Dates go back to plain seconds here so that a point can be searched for as an exact pair.
    // The inputs are whole numbers that a double holds exactly, so equality needs no tolerance.
    std::vector<std::pair<double, double>> got;
    for (qsizetype k = 0; k < out[0]->seriesXValue.size(); ++k)
        got.emplace_back(chartDateSeconds(out[0]->seriesXValue[k]), out[0]->seriesYValue[k].toDouble());

    EXPECT_EQ(got.front(), std::make_pair(0.0, 1.0));
    EXPECT_EQ(got.back(), std::make_pair(10000.0, 1.0));
    const auto spike = std::find(got.begin(), got.end(), std::make_pair(5010.0, 99.0));
    const auto trough = std::find(got.begin(), got.end(), std::make_pair(5030.0, -99.0));
    // Both must be found before the next lines compare and dereference the iterators, hence the
    // fatal form of the check.
    ASSERT_NE(spike, got.end());
    ASSERT_NE(trough, got.end());
    // Comparing iterators compares positions in the output: the spike at 5010 has to be written
    // before the trough at 5030, although one is a maximum and the other a minimum.
    EXPECT_LT(spike, trough);
    EXPECT_EQ(*(trough + 1), std::make_pair(5100.0, 1.0));  // the cell's last point
    // A cell gives at most its minimum, maximum and last point, and the series adds its start and
    // end: 100 * 3 + 2 = 302 points from 1001.
    EXPECT_LE(got.size(), size_t(100 * 3 + 2));
    // Equal neighbouring dates pass this check, as they must: the start and end points may repeat
    // a date that a cell also kept.
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end(), [](auto a, auto b) { return a.first < b.first; }));
}

TEST_F(ChartDataSourcesTest, LineSourceEdgeSeries)
{
    // A single point: the start, the cell that holds it and every later
    // cell, and the end. A series without points stays empty.
    const auto out = CustomReportGraphChartViewDataSource::smoothChartViewData(
        {series(QStringLiteral("one"), {{500, 7}}), series(QStringLiteral("none"), {}), series(QStringLiteral("two"), {{0, 1}, {1000, 2}})}, 10);
    // The series without points still takes its place in the result, so indexes into the output
    // match those of the input.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0]->seriesName, QStringLiteral("one"));
    EXPECT_EQ(out[0]->currencyName, QStringLiteral("USD"));
    // Grid 0,100,...,1000: cells 5..10 each repeat the point, plus start and end.
    EXPECT_EQ(out[0]->seriesXValue.size(), 1 + 6 + 1);
    for (const QVariant& y : out[0]->seriesYValue)
        EXPECT_EQ(y.toDouble(), 7.0);
    EXPECT_TRUE(out[1]->seriesXValue.isEmpty());
    EXPECT_TRUE(out[1]->seriesYValue.isEmpty());
    EXPECT_TRUE(CustomReportGraphChartViewDataSource::smoothChartViewData({}, 500).empty());
}

TEST_F(ChartDataSourcesTest, SharedDatesBecomeCellBoundsOfEverySeries)
{
    // Both series post on day 333, which no even cell bound hits: it becomes
    // a bound, so each series' point of that date closes a cell of its own.
    const auto out = CustomReportGraphChartViewDataSource::smoothChartViewData(
        {series(QStringLiteral("A"), {{0, 0}, {330, 5}, {333, 50}, {336, 6}, {1000, 0}}),
         series(QStringLiteral("B"), {{0, 0}, {333, -50}, {1000, 0}})},
        1);
    // One cell would give start, min, max, last, end; the shared date splits it.
    const auto dates = [&](int i) {
        std::vector<double> d;
        for (const QVariant& x : out[size_t(i)]->seriesXValue)
            d.push_back(chartDateSeconds(x));
        return d;
    };
    // Start 0; cell up to 333 keeps 0 (minimum) and 333 (maximum and last), dropping 330; the next
    // cell keeps 336 (maximum 6) and 1000 (minimum and last); then the end 1000. In one undivided
    // cell the value 6 at 336 would be no extreme and would vanish.
    EXPECT_EQ(dates(0), (std::vector<double>{0, 0, 333, 336, 1000, 1000}));
    // Here 333 is a minimum of -50 and closes the first cell. The second cell holds nothing but
    // the point at 1000, which is written once for the cell and once as the end.
    EXPECT_EQ(dates(1), (std::vector<double>{0, 0, 333, 1000, 1000}));
}

TEST_F(ChartDataSourcesTest, LineSourceReplacesTheReportsSeriesAndAnswersByIndex)
{
    // 20000 points a minute apart, far more than the source may keep, so the size limit below
    // really tests the resampling.
    std::vector<std::pair<double, double>> p;
    for (int t = 0; t < 20000; ++t)
        p.emplace_back(t * 60.0, std::sin(t / 50.0));
    auto r = report({series(QStringLiteral("Cash"), p)});
    CustomReportGraphChartViewDataSource source;
    source.setReport(r);
    EXPECT_EQ(source.dataSourcesCount(), 1);
    // The bound is that of 500 cells: three points for each plus both ends, 1502 at most.
    EXPECT_LE(source.datesArray(0).size(), 3 * 500 + 2);
    // The resampled series is written back into the report's own chart data, so after setReport
    // the original 20000 points are no longer there to read.
    EXPECT_EQ(r->chartViewData()->seriesArray[0]->seriesXValue.size(), source.datesArray(0).size());
    const QVariantMap a = source.dataSourcesAttributes(0);
    EXPECT_EQ(a.value(kChartAttrCurrencyName).toString(), QStringLiteral("USD"));
    EXPECT_EQ(a.value(kChartAttrAccountName).toString(), QStringLiteral("Cash"));
    EXPECT_EQ(a.value(kChartAttrIsDataSourceEmpty), QVariant(false));
    // One past the last index and a negative index both answer with an empty container, so a
    // caller may ask without checking the count first.
    EXPECT_TRUE(source.datesArray(1).isEmpty());
    EXPECT_TRUE(source.dataSourcesAttributes(-1).isEmpty());

    CustomReportGraphChartViewDataSource empty;
    empty.setReport(report({}));
    EXPECT_EQ(empty.dataSourcesCount(), 0);
}

TEST_F(ChartDataSourcesTest, BarSourceListsAndAttributes)
{
    // The third series carries the period captions: its y values are the texts and its x values
    // the dates of the periods.
    auto labels = ChartViewDataSeries::dataSeriesWithName(QStringLiteral("labels"));
    labels->seriesXValue = {QVariant::fromValue(Date(0)), QVariant::fromValue(Date(86400))};
    labels->seriesYValue = {QStringLiteral("Jan"), QStringLiteral("Feb")};
    auto r = report({series(QStringLiteral("left"), {{0, 10}, {86400, 20}}), series(QStringLiteral("used"), {{0, 3}, {86400, 4}}), labels}, 2);
    r->setBreakdownPeriod(8);
    r->setFromDate(Date(0));
    r->setToDate(Date(86400 * 60));
    CustomReportBarChartViewDataSource source;
    source.setReport(r);
    EXPECT_EQ(source.dataSourcesCount(), 3);
    // The source appends a closing zero to the amounts, so the list is one longer than the dates.
    // Code that pairs the two must stop at the end of the dates.
    EXPECT_EQ(source.numbersArray(0), (QVariantList{10.0, 20.0, 0.0}));
    EXPECT_EQ(source.numbersArray(0).size(), source.datesArray(0).size() + 1);
    // The index plays no part in the answer: the limits come from the second series even for index
    // 7, which no series has.
    EXPECT_EQ(source.limitsArray(7), (QVariantList{3.0, 4.0}));
    EXPECT_EQ(source.periodLabelsArray(0), (QVariantList{QStringLiteral("Jan"), QStringLiteral("Feb")}));
    EXPECT_EQ(source.periodDatesArray(0).size(), 2);
    const QVariantMap a = source.dataSourcesAttributes(1);
    EXPECT_EQ(a.value(kChartAttrInfoPanelLabelFormat).toString(), QString());
    // Looking up a missing key also yields an empty string, so the line above cannot tell an empty
    // format from an absent one; this check can.
    EXPECT_TRUE(a.contains(kChartAttrInfoPanelLabelFormat));
    EXPECT_EQ(a.value(kChartAttrBreakDownPeriod).toULongLong(), 8u);
    EXPECT_FALSE(a.value(kChartAttrPeriodsDateFormat).toString().isEmpty());
    EXPECT_EQ(source.stackNamesArray().size(), 2);
    // Beyond the last series there is no closing zero either; the list is wholly empty.
    EXPECT_TRUE(source.numbersArray(3).isEmpty());

    // A cash-flow report has two series: the limits are the second one's.
    CustomReportBarChartViewDataSource flow;
    flow.setReport(report({series(QStringLiteral("INCOMES"), {{0, 5}}), series(QStringLiteral("EXPENSES"), {{0, -2}})}, 1, 4));
    EXPECT_EQ(flow.limitsArray(0), (QVariantList{-2.0}));
    // With two series there is no third one to take captions from, so the labels are empty.
    EXPECT_TRUE(flow.periodLabelsArray(0).isEmpty());

    // The engine writes a cash flow's expenses first; the legend, which names
    // the first series "Incomes" and draws it green, gets the incomes there.
    CustomReportBarChartViewDataSource trends;
    auto cash = report({series(QStringLiteral("EXPENSES"), {{0, 7}}), series(QStringLiteral("INCOMES"), {{0, 3}})}, 2, 4);
    trends.setReport(cash);
    EXPECT_EQ(trends.stackNamesArray(), (QStringList{LSTR(QStringLiteral("BTN_INCOMES")), LSTR(QStringLiteral("BTN_EXPENSES"))}));
    // Index 0 now answers with the series stored second: the incomes' 3 and the closing zero.
    // Names and numbers have to swap together, or the legend would label the wrong bars.
    EXPECT_EQ(trends.numbersArray(0), (QVariantList{3.0, 0.0}));
    EXPECT_EQ(trends.numbersArray(1), (QVariantList{7.0, 0.0}));
    // With stack names of its own a report's series keep their order.
    cash->chartViewData()->stackNamesArray = {QStringLiteral("A"), QStringLiteral("B")};
    EXPECT_EQ(trends.numbersArray(0), (QVariantList{7.0, 0.0}));
}

TEST_F(ChartDataSourcesTest, SpreadsheetSourceAnswersEmptyOutsideItsSeries)
{
    auto row = ChartViewDataSeries::dataSeriesWithName(QStringLiteral("Food"), QStringLiteral("EUR"));
    row->seriesXValue = {QStringLiteral("Jan"), QStringLiteral("Feb")};
    row->seriesYValue = {1.0, 2.0};
    row->seriesColor = QColor(1, 2, 3);
    auto other = ChartViewDataSeries::dataSeriesWithName(QStringLiteral("Rent"), QStringLiteral("EUR"));
    CustomReportSpreadSheetBarChartViewDataSource source;
    // The same empty series is passed twice, which shows below that names are listed once per
    // series and duplicates are not merged.
    source.setReport(report({row, other, other}, 256));
    EXPECT_EQ(source.datesArray(0), row->seriesXValue);
    EXPECT_EQ(source.dataSourcesColor(0), QColor(1, 2, 3));
    // The labels are the names of the series, whatever index is asked for; 9 is outside the list
    // on purpose.
    EXPECT_EQ(source.periodLabelsArray(9), (QVariantList{QStringLiteral("Food"), QStringLiteral("Rent"), QStringLiteral("Rent")}));
    EXPECT_TRUE(source.datesArray(5).isEmpty());
    EXPECT_TRUE(source.numbersArray(5).isEmpty());
    EXPECT_TRUE(source.periodDatesArray(5).isEmpty());
    // A missing colour is an optional without a value, so it cannot be mistaken for a real colour.
    EXPECT_FALSE(source.dataSourcesColor(5).has_value());
    EXPECT_EQ(source.dataSourcesAttributes(0).value(kChartAttrCurrencyName).toString(), QStringLiteral("EUR"));
}

// A two-level tree: Food (Groceries, Dining), Rent; stored as the expense
// side does it (amounts and angles below zero, percentages negated).
std::vector<ChartViewDataSeriesPtr> categoryTree()
{
    // Layout of a pie slice: x0 is the angle, y0 the amount and y1 the percentage. The sources
    // read by these positions, so the order matters.
    auto leaf = [](const QString& name, double amount, double angle, double percent) {
        auto s = ChartViewDataSeries::dataSeriesWithName(name, QStringLiteral("USD"));
        s->seriesXValue = {angle};
        s->seriesYValue = {amount, percent};
        return s;
    };
    auto food = leaf(QStringLiteral("Food"), -60, -3.0, -60);
    // The two children add up to their parent, 40 + 20 = 60, so counting Food beside them would
    // count those amounts twice.
    food->subSeries = {leaf(QStringLiteral("Groceries"), -40, -4.0, -66), leaf(QStringLiteral("Dining"), -20, -2.0, -33)};
    return {food, leaf(QStringLiteral("Rent"), -40, -2.5, -40)};
}

TEST_F(ChartDataSourcesTest, GroupedSourceGivesPreOrderWithParentIndexes)
{
    CustomReportGroupedPieChartViewDataSource nested;
    nested.setReport(report(categoryTree(), 4));
    EXPECT_EQ(nested.titlesArray(), (QStringList{QStringLiteral("Food"), QStringLiteral("Groceries"), QStringLiteral("Dining"), QStringLiteral("Rent")}));
    // A parent is given as an index into this same list, -1 for a top slice: Groceries and Dining
    // point to 0, Food. Pre-order puts a parent ahead of its children.
    EXPECT_EQ(nested.parentsArray(), (std::vector<qint64>{-1, 0, 0, -1}));
    EXPECT_EQ(nested.numbersArray(), (std::vector<double>{60, 40, 20, 40}));
    EXPECT_EQ(nested.anglesArray(), (std::vector<double>{3.0, 4.0, 2.0, 2.5}));
    EXPECT_EQ(nested.percentsArray(), (std::vector<double>{60, 66, 33, 40}));
    EXPECT_TRUE(nested.labelUnderChart().has_value());
    EXPECT_EQ(nested.attributes().value(kChartAttrCurrencyName).toString(), QStringLiteral("USD"));

    CustomReportGroupedPieChartViewDataSource flat;
    // Set before the report, so the source already knows the representation when the data arrives.
    flat.setFlatDataRepresentation(true);
    flat.setReport(report(categoryTree(), 4));
    // Flat keeps the leaves: Food goes because it has children, while Rent stays as a leaf of the
    // top level. With no parent in the list, each index below is -1.
    EXPECT_EQ(flat.titlesArray(), (QStringList{QStringLiteral("Groceries"), QStringLiteral("Dining"), QStringLiteral("Rent")}));
    EXPECT_EQ(flat.parentsArray(), (std::vector<qint64>{-1, -1, -1}));

    const auto tree = categoryTree();
    const auto all = CustomReportGroupedPieChartViewDataSource::unwrapTreeToArray(tree, false);
    // A slice is looked up by its pointer, so the list must come from the same tree. Rent is a top
    // slice and gives kNotFound.
    EXPECT_EQ(CustomReportGroupedPieChartViewDataSource::parentOfDataSeries(tree[1].get(), all), CustomReportGroupedPieChartViewDataSource::kNotFound);

    CustomReportGroupedPieChartViewDataSource none;
    none.setReport(report({}, 4));
    EXPECT_TRUE(none.titlesArray().isEmpty());
    EXPECT_TRUE(none.attributes().isEmpty());
}

TEST_F(ChartDataSourcesTest, SignRuleByMainDataTypeAndSource)
{
    struct Case {
        const char* name;
        bool grouped;
        qint64 mainDataType;
        qint64 predefined;
        double amount, angle, percent;  // of a slice stored as (y0 10, x0 1.5, y1 25)
    };
    // The stored slice is positive, so a minus in a row means the source negated that value. The
    // percentage is negated in all eight rows, while amount and angle follow the type; the grouped
    // budget comparison turns the angle but not the amount.
    const Case cases[] = {
        {"flat expense categories", false, 4, 0, -10, -1.5, -25},
        {"flat income categories", false, 8, 0, 10, 1.5, -25},
        {"flat budgets", false, 2, 6, -10, -1.5, -25},
        {"flat expense tags", false, 64, 0, -10, -1.5, -25},
        {"grouped expense payees", true, 16, 0, -10, -1.5, -25},
        {"grouped income tags", true, 128, 0, 10, 1.5, -25},
        {"grouped budget comparison", true, 2, 6, 10, -1.5, -25},
        {"grouped other budget report", true, 2, 5, 10, 1.5, -25},
    };
    for (const Case& c : cases) {
        // A new series for each case, so that nothing done to one report's data can reach the next
        // case.
        auto s = ChartViewDataSeries::dataSeriesWithName(QStringLiteral("x"), QStringLiteral("USD"));
        s->seriesXValue = {1.5};
        s->seriesYValue = {10.0, 25.0};
        std::unique_ptr<PieChartViewDataSource> source;
        if (c.grouped)
            source = std::make_unique<CustomReportGroupedPieChartViewDataSource>();
        else
            source = std::make_unique<CustomReportPieChartViewDataSource>();
        source->setReport(report({s}, c.mainDataType, c.predefined));
        // Guards the [0] below. The case name is printed because the loop runs all rows through
        // the same lines.
        ASSERT_EQ(source->numbersArray().size(), 1u) << c.name;
        EXPECT_EQ(source->numbersArray()[0], c.amount) << c.name;
        EXPECT_EQ(source->anglesArray()[0], c.angle) << c.name;
        EXPECT_EQ(source->percentsArray()[0], c.percent) << c.name;
    }
}

TEST_F(ChartDataSourcesTest, FlatSourceLeavesAndSlicesWithoutAmounts)
{
    auto tree = categoryTree();
    // A slice with a colour but no x or y values, placed last so that the shorter percentage list
    // still lines up with the slices before it.
    auto bare = ChartViewDataSeries::dataSeriesWithName(QStringLiteral("Bare"));
    bare->seriesColor = QColor(9, 9, 9);
    tree.push_back(bare);
    auto r = report(tree, 8);
    // The series say USD; the expected GBP shows that the report's own currency wins in the
    // attributes.
    r->setCurrencyName(QStringLiteral("GBP"));
    CustomReportPieChartViewDataSource source;
    source.setReport(r);
    EXPECT_EQ(source.titlesArray(), (QStringList{QStringLiteral("Groceries"), QStringLiteral("Dining"), QStringLiteral("Rent"), QStringLiteral("Bare")}));
    EXPECT_EQ(source.parentsArray(), (std::vector<qint64>(4, -1)));
    EXPECT_EQ(source.numbersArray().back(), 0.0);
    // Without a stored angle a slice takes the full circle.
    EXPECT_DOUBLE_EQ(source.anglesArray().back(), 2 * M_PI);
    // Four slices but three percentages: a slice without one is left out, not filled with zero, so
    // this list may be shorter than the titles.
    EXPECT_EQ(source.percentsArray().size(), 3u);
    EXPECT_EQ(source.colorsArray().back(), QColor(9, 9, 9));
    EXPECT_EQ(source.attributes().value(kChartAttrCurrencyName).toString(), QStringLiteral("GBP"));

    DrilldownViewDataSource drill;
    drill.setReport(r);
    EXPECT_EQ(drill.chartData(), r->chartViewData());
    // The drill-down lists parents as well as leaves: Food, Groceries, Dining, Rent and Bare make
    // five, against four in the flat source.
    EXPECT_EQ(drill.titlesArray().size(), 5);
}

} // namespace
