/*
 * Builds a fixed set of chart views over made-up data and runs scripts in their pages.
 * makeGalleryCharts creates each view for the given frame, gives it a period of one year and a
 * data source from the helpers above it, and returns it with a name. The data is computed or
 * written out, without random numbers, so each run feeds the views the same values.
 * evaluateOnChart turns the asynchronous script call of a view into a blocking one by running a
 * local event loop until the answer or a timeout comes.
 */
#include "ChartGallery.h"

#include "app/charts/ChartFakes.h"
#include "app/reports/charts/DateNumberBarChartView.h"
#include "app/reports/charts/DateNumberChartView.h"
#include "app/reports/charts/DrilldownBarChartView.h"
#include "app/reports/charts/GroupedPieChartView.h"
#include "core/foundation/ImageManipulationHelper.h"
#include "platform/web/WebView.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <cmath>

namespace {

// In seconds, the unit Date is built from in this code.
constexpr double kDay = 86400;
const double kStart = 1704067200;  // 2024-01-01 UTC

// A balance that moves every few days over a year.
void addBalanceLine(FakeDateNumberSource& source, const QString& name, double start, double drift, double swing, int seed)
{
    FakeDateNumberSource::Line line;
    line.attributes.insert(kChartAttrAccountName, name);
    line.attributes.insert(kChartAttrCurrencyName, QStringLiteral("USD"));
    double value = start;
    // One point every third day, 122 in all, the last on day 363.
    for (int d = 0; d < 365; d += 3) {
        // The seed shifts the phase of the wave, so lines with different seeds do not move
        // together. Every 30 days two swings are added on top. The first point of Checking is 2400
        // + 12 + 0 + 360 = 2772, so a line does not begin exactly at its start value.
        value += drift + swing * std::sin(d * 0.11 + seed) + (d % 30 == 0 ? swing * 2 : 0);
        line.dates << QVariant::fromValue(Date(kStart + d * kDay));
        // Rounds to cents; the running value itself keeps its full precision.
        line.numbers << std::round(value * 100) / 100;
    }
    source.lines.push_back(line);
}

// Returns the type it was given, so the setters of the concrete view can still be called on the
// result.
template <typename T>
T* withPeriod(T* view)
{
    view->setFromDate(Date(kStart));
    // 2024 has 366 days, so 365 days after January 1 is December 31.
    view->setToDate(Date(kStart + 365 * kDay));
    return view;
}

// The count may be at most 3, the length of the tables below.
std::shared_ptr<FakeDateNumberSource> accounts(int count)
{
    auto source = std::make_shared<FakeDateNumberSource>();
    const char* names[] = {"Checking", "Savings \"Rainy day\"", "Visa – Café card"};
    const double starts[] = {2400, 12000, -800};
    const double drifts[] = {12, 45, -9};
    for (int i = 0; i < count; ++i)
        addBalanceLine(*source, QString::fromUtf8(names[i]), starts[i], drifts[i], 180 + 60 * i, i);
    return source;
}

// The subgroups add up to their parent: 510 + 350 = 860 for Groceries, and 860 + 380 = 1240 for
// Food. Other occurs under both Home and Travel, so the drill-down has two groups of one name to
// keep apart.
std::shared_ptr<FakeDrilldownSource> categoryTree()
{
    auto source = std::make_shared<FakeDrilldownSource>();
    auto food = group("Food", 1240, predefinedColor(1));
    auto groceries = group("Groceries", 860, predefinedColor(1));
    groceries->subSeries = {group("Market", 510, predefinedColor(1)), group("Bakery", 350, predefinedColor(1))};
    food->subSeries = {groceries, group("Restaurants", 380, predefinedColor(2))};
    auto home = group("Home", 2100, predefinedColor(3));
    home->subSeries = {group("Rent", 1800, predefinedColor(3)), group("Other", 300, predefinedColor(4))};
    auto travel = group("Travel", 640, predefinedColor(5));
    travel->subSeries = {group("Trains", 240, predefinedColor(5)), group("Other", 400, predefinedColor(6))};
    source->setSeries({home, food, travel, group("Kids' toys", 210, predefinedColor(7)), group("Health", 150, predefinedColor(8))});
    return source;
}

// The arrays run in parallel: one index describes one slice in all of them, and a parent is an
// index into the same arrays.
class FakePieSource : public PieChartViewDataSource {
public:
    PieSlices slices;
    QStringList titlesArray() const override { return slices.titles; }
    std::vector<double> numbersArray() const override { return slices.values; }
    std::vector<double> anglesArray() const override { return slices.angles; }
    std::vector<QColor> colorsArray() const override { return slices.colors; }
    std::vector<qint64> parentsArray() const override { return slices.parents; }
    std::vector<double> percentsArray() const override { return slices.percents; }
    QVariantMap attributes() const override { return {{kChartAttrCurrencyName, QStringLiteral("EUR")}}; }
};

std::shared_ptr<FakePieSource> pie(bool rings)
{
    auto source = std::make_shared<FakePieSource>();
    struct S {
        const char* title;
        double amount;
        qint64 parent;
    };
    const std::vector<S> flat{{"Home", 2100, -1}, {"Food", 1240, -1}, {"Travel", 640, -1}, {"Kids' toys", 210, -1}, {"Health", 150, -1}};
    // Parents are positions in this list, so 3 means Food. Inserting an entry shifts the entries
    // behind it and the parent numbers have to follow.
    const std::vector<S> tree{{"Home", 2100, -1}, {"Rent", 1800, 0}, {"Utilities", 300, 0}, {"Food", 1240, -1},
                              {"Groceries", 860, 3}, {"Restaurants", 380, 3}, {"Travel", 640, -1}, {"Health", 150, -1}};
    const auto& list = rings ? tree : flat;
    double total = 0;
    for (const S& s : list)
        if (s.parent < 0)
            total += s.amount;
    int colour = 0;
    for (const S& s : list) {
        source->slices.titles << QString::fromUtf8(s.title);
        // Amounts and percentages are stored as negative numbers, while the angle stays positive.
        source->slices.values.push_back(-s.amount);
        source->slices.angles.push_back(s.amount / total * 2 * M_PI);
        source->slices.colors.push_back(predefinedColor(colour++));
        source->slices.parents.push_back(s.parent);
        source->slices.percents.push_back(-s.amount / total * 100);
    }
    return source;
}

} // namespace

std::vector<GalleryChart> makeGalleryCharts(const Rect& frame)
{
    std::vector<GalleryChart> out;
    // Captures the result list by reference; each call adds one line chart with its own data
    // source.
    auto line = [&](const QString& name, int count, int type, bool merged) {
        auto* view = withPeriod(new DateNumberChartView(frame));
        view->setDataSource(accounts(count));
        view->setReportType(type);
        if (merged)
            view->mergeLines(true);
        out.push_back({name, view});
    };
    line(QStringLiteral("one-account"), 1, 0, false);
    line(QStringLiteral("three-accounts"), 3, 0, false);
    line(QStringLiteral("merged"), 3, 0, true);
    line(QStringLiteral("net-worth"), 1, 1, false);
    line(QStringLiteral("forecast"), 2, 2, false);

    {
        auto source = std::make_shared<FakeDateNumberSource>();
        QVariantList months;
        for (int m = 1; m <= 7; ++m)
            months << dateAt(2024, m, 1);
        source->stackNames = {QStringLiteral("Incomes"), QStringLiteral("Expenses")};
        // The last month is zero in both series, which gives a column without bars at the end of
        // the chart.
        source->addTrend(months, 8, {3200, 3100, 3350, 3200, 4100, 3200, 0}, {2800, 3300, 2950, 3050, 2700, 3600, 0});
        auto* view = withPeriod(new DateNumberBarChartView(frame));
        view->setLogicWasInsideDateNumberBarChartView2(true);
        view->setDataSource(source);
        out.push_back({QStringLiteral("trends"), view});
    }
    {
        auto source = std::make_shared<FakeDateNumberSource>();
        const QStringList columns{"Jan", "Feb", "Mar", "Apr", "May", "Jun"};
        source->addBars("Home", predefinedColor(0), columns, {2100, 2100, 2150, 2100, 2200, 2100});
        source->addBars("Food", predefinedColor(1), columns, {640, 580, 710, 690, 620, 660});
        source->addBars("Travel", predefinedColor(2), columns, {0, 120, 80, 640, 210, 900});
        source->addBars("Health", predefinedColor(3), columns, {45, 80, 30, 150, 60, 20});
        auto* view = withPeriod(new DateNumberBarChartView(frame));
        view->setIsStacked(true);
        view->setDataSource(source);
        out.push_back({QStringLiteral("stacked"), view});
    }
    for (bool rings : {false, true}) {
        auto* view = withPeriod(new GroupedPieChartView(frame));
        view->setDataSource(pie(rings));
        out.push_back({rings ? QStringLiteral("two-rings") : QStringLiteral("flat-pie"), view});
    }
    {
        auto* view = withPeriod(new DrilldownBarChartView(frame));
        view->setDataSource(categoryTree());
        out.push_back({QStringLiteral("drill-down"), view});
    }
    return out;
}

QVariant evaluateOnChart(ChartView* chart, const QString& script, int timeoutMsec)
{
    // A chart without a web view gives an invalid QVariant, the same result as a timeout, so a
    // caller cannot tell the two apart.
    if (!chart->webView())
        return {};
    // Shared with the callback, which may run after this function has returned on a timeout. The
    // QPointer becomes null when the loop is destroyed, so a late answer touches no dead loop.
    struct State {
        QVariant result;
        bool done = false;
        QPointer<QEventLoop> loop;
    };
    auto state = std::make_shared<State>();
    QEventLoop loop;
    state->loop = &loop;
    // The loop is also the timer's context object, so the timer cannot fire once the loop is gone.
    QTimer::singleShot(timeoutMsec, &loop, &QEventLoop::quit);
    chart->webView()->evaluate(chart->webView()->generation(), script, [state](const QVariant& v) {
        state->result = v;
        state->done = true;
        if (state->loop)
            state->loop->quit();
    });
    // The answer may already have come during evaluate. A quit before exec has no effect, so
    // entering the loop then would wait for the whole timeout.
    if (!state->done)
        loop.exec();
    return state->result;
}
