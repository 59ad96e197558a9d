// The report charts (run under Xvfb: xvfb-run -a bash scripts/bench.sh bench_ChartsBench):
// reloadData of a loaded chart until its page says "rendered" and the picture
// is kept, for 10 lines of 1,500 points, a 200-slice two-ring pie and a
// three-level drill-down, beside building the prelude alone; the first web
// view of the process apart; and how many reloads a 2-second live resize gives.
#include "app/reports/charts/ChartPreludes.h"
#include "app/reports/charts/DateNumberChartView.h"
#include "app/reports/charts/DrilldownBarChartView.h"
#include "app/reports/charts/GroupedPieChartView.h"
#include "core/foundation/ImageManipulationHelper.h"
#include "core/reports/ReportRecords.h"
#include "core/reports/output/ChartDataSources.h"
#include "core/reports/output/PieChartDataSources.h"
#include "platform/foundation/Date.h"
#include "platform/ui/Window.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>

namespace {

// Upper bound in milliseconds on each waitForSnapshot call, so that a page which never renders
// ends the wait instead of hanging the run.
constexpr int kLimitMsec = 30000;

class LinesSource : public DateNumberChartViewDataSource {
public:
    LinesSource(int lines, int points)
    {
        for (int l = 0; l < lines; ++l) {
            QVariantList dates, numbers;
            double v = 1000 * (l + 1);
            for (int p = 0; p < points; ++p) {
                v += 50 * std::sin(p * 0.05 + l);
                // Points are 86,400 apart, one day in seconds, and every line gets the same dates.
                dates << QVariant::fromValue(Date(1.6e9 + p * 86400.0));
                numbers << v;
            }
            // Wrapping in QVariant keeps one entry per line; streaming the bare QVariantList would
            // append its points one by one and flatten the nesting.
            m_dates << QVariant(dates);
            m_numbers << QVariant(numbers);
        }
    }
    int dataSourcesCount() const override { return int(m_dates.size()); }
    // An index out of range gives an invalid QVariant, and so an empty list.
    QVariantList datesArray(int i) const override { return m_dates.value(i).toList(); }
    QVariantList numbersArray(int i) const override { return m_numbers.value(i).toList(); }
    QVariantMap dataSourcesAttributes(int i) const override
    {
        return {{kChartAttrCurrencyName, QStringLiteral("USD")}, {kChartAttrAccountName, QStringLiteral("Account %1").arg(i)}};
    }

private:
    QVariantList m_dates, m_numbers;
};

class SlicesSource : public PieChartViewDataSource {
public:
    // With 50 parents each group spans 2π/50, about 0.126 rad or 2 percent, and each child a third
    // of that. Groups and children each fill a whole circle, so the percents of all slices add up
    // to 200.
    explicit SlicesSource(int parents)
    {
        // Each parent with three children: 4 x parents slices.
        const double angle = 2 * M_PI / parents;
        for (int p = 0; p < parents; ++p) {
            // Read before add() grows the lists, this is the index the group is about to take: 0,
            // 4, 8 and so on. The children store it as their parent.
            const qint64 parentIndex = qint64(m_titles.size());
            // A parent of -1 marks a slice of the top level. Its 300 equals the sum of its three
            // children of 100.
            add(QStringLiteral("Group %1").arg(p), 300, angle, -1, p);
            for (int c = 0; c < 3; ++c)
                add(QStringLiteral("Item %1.%2").arg(p).arg(c), 100, angle / 3, parentIndex, p);
        }
    }
    QStringList titlesArray() const override { return m_titles; }
    std::vector<double> numbersArray() const override { return m_numbers; }
    std::vector<double> anglesArray() const override { return m_angles; }
    std::vector<QColor> colorsArray() const override { return m_colors; }
    std::vector<qint64> parentsArray() const override { return m_parents; }
    std::vector<double> percentsArray() const override { return m_percents; }
    QVariantMap attributes() const override { return {{kChartAttrCurrencyName, QStringLiteral("EUR")}}; }

private:
    // The only place that appends, so the six lists stay equally long and one index describes one
    // slice in all of them.
    void add(const QString& t, double n, double a, qint64 parent, int colour)
    {
        m_titles << t;
        m_numbers.push_back(n);
        m_angles.push_back(a);
        m_colors.push_back(predefinedColor(colour));
        m_parents.push_back(parent);
        m_percents.push_back(a / (2 * M_PI) * 100);
    }
    QStringList m_titles;
    std::vector<double> m_numbers, m_angles, m_percents;
    std::vector<QColor> m_colors;
    std::vector<qint64> m_parents;
};

// Builds 12 groups of 8 subs of 5 leaves, 480 leaves in all. The totals are written by hand, not
// summed: 5 x 30 = 150 and 8 x 150 = 1200, so changing a count or a leaf value means changing the
// levels above too.
std::shared_ptr<DrilldownViewDataSource> threeLevels()
{
    auto source = std::make_shared<DrilldownViewDataSource>();
    std::vector<ChartViewDataSeriesPtr> top;
    for (int a = 0; a < 12; ++a) {
        auto s = ChartViewDataSeries::dataSeriesWithName(QStringLiteral("Group %1").arg(a));
        s->seriesColor = predefinedColor(a);
        s->seriesYValue = {1200.0};
        for (int b = 0; b < 8; ++b) {
            auto c = ChartViewDataSeries::dataSeriesWithName(QStringLiteral("Sub %1").arg(b));
            c->seriesColor = predefinedColor(b);
            c->seriesYValue = {150.0};
            for (int d = 0; d < 5; ++d) {
                auto leaf = ChartViewDataSeries::dataSeriesWithName(QStringLiteral("Leaf %1").arg(d));
                leaf->seriesColor = predefinedColor(d);
                leaf->seriesYValue = {30.0};
                c->subSeries.push_back(leaf);
            }
            s->subSeries.push_back(c);
        }
        top.push_back(s);
    }
    source->setChartData(ChartViewData::chartViewDataWithSeries(top));
    return source;
}

// SkipWithError records the failure and returns normally, so the caller still reaches its delete.
// When the warm-up before a loop fails, the loop is not entered.
void reloadUntilRendered(ChartView* chart, benchmark::State& state)
{
    chart->reloadData();
    if (!chart->waitForSnapshot(kLimitMsec))
        state.SkipWithError("the chart did not render");
}

// One window for every measured chart.
platform::ui::Window* hostWindow()
{
    // Created on the first call and kept until the process ends, so whichever benchmark shows a
    // chart first also pays for the window.
    static auto* window = [] {
        auto* w = new platform::ui::Window({0, 0, 900, 420});
        w->makeKeyAndOrderFront();
        return w;
    }();
    return window;
}

// Returns the concrete type so that callers can go on to set its data source. The benchmarks
// delete the chart themselves, while the window stays for the next one.
template <typename View>
View* shownChart(View* chart)
{
    chart->setFrame({0, 0, 880, 400});
    hostWindow()->contentView()->addSubview(chart);
    return chart;
}

void BM_FirstWebViewOfTheProcess(benchmark::State& state)
{
    for (auto _ : state) {
        // Static, so it outlasts the call: a repetition in the same process is skipped, since the
        // start-up cost is already paid. The break is needed because SkipWithError does not leave
        // a range-for loop.
        static bool done = false;
        if (done) {
            state.SkipWithError("measured once per process");
            break;
        }
        done = true;
        auto* chart = shownChart(new DateNumberChartView());
        // Ten points keep the data's share small beside the start of the web view.
        chart->setDataSource(std::make_shared<LinesSource>(1, 10));
        reloadUntilRendered(chart, state);
        delete chart;
    }
}
// Real time, because the wait for the page would hardly show in this thread's CPU time.
BENCHMARK(BM_FirstWebViewOfTheProcess)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LinePreludeOnly(benchmark::State& state)
{
    // Same 10 x 1,500 points as BM_LineReloadToRendered, and below the same 880 x 400 size, so the
    // two times can be compared.
    LinesSource source(10, 1500);
    ChartEnvironment env;
    env.width = 880;
    env.height = 400;
    for (auto _ : state)
        benchmark::DoNotOptimize(lineChartPrelude(source, 0, false, QString(), env).prelude.text());
}
BENCHMARK(BM_LinePreludeOnly)->Unit(benchmark::kMillisecond);

void BM_LineReloadToRendered(benchmark::State& state)
{
    auto* chart = shownChart(new DateNumberChartView());
    chart->setDataSource(std::make_shared<LinesSource>(10, 1500));
    // An untimed first reload takes the view's start-up out of the measured ones.
    reloadUntilRendered(chart, state);
    for (auto _ : state)
        reloadUntilRendered(chart, state);
    delete chart;
}
BENCHMARK(BM_LineReloadToRendered)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PiePreludeOnly(benchmark::State& state)
{
    SlicesSource source(50);
    ChartEnvironment env;
    for (auto _ : state)
        benchmark::DoNotOptimize(pieChartPrelude(pieSlicesOf(source), "EUR", env).text());
}
BENCHMARK(BM_PiePreludeOnly)->Unit(benchmark::kMillisecond);

void BM_TwoRingPieReloadToRendered(benchmark::State& state)
{
    auto* chart = shownChart(new GroupedPieChartView());
    chart->setDataSource(std::make_shared<SlicesSource>(50));  // 200 slices
    reloadUntilRendered(chart, state);
    for (auto _ : state)
        reloadUntilRendered(chart, state);
    delete chart;
}
BENCHMARK(BM_TwoRingPieReloadToRendered)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DrilldownPreludeOnly(benchmark::State& state)
{
    // The same tree as BM_DrilldownReloadToRendered, built once outside the timing.
    auto source = threeLevels();
    ChartEnvironment env;
    for (auto _ : state)
        benchmark::DoNotOptimize(drilldownChartPrelude(*source, "USD", env).text());
}
BENCHMARK(BM_DrilldownPreludeOnly)->Unit(benchmark::kMillisecond);

void BM_DrilldownReloadToRendered(benchmark::State& state)
{
    auto* chart = shownChart(new DrilldownBarChartView());
    chart->setDataSource(threeLevels());
    reloadUntilRendered(chart, state);
    for (auto _ : state)
        reloadUntilRendered(chart, state);
    delete chart;
}
BENCHMARK(BM_DrilldownReloadToRendered)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 2-second live resize, one new size every 16 ms: the reloads it causes.
void BM_LiveResizeReloads(benchmark::State& state)
{
    auto* chart = shownChart(new DateNumberChartView());
    chart->setDataSource(std::make_shared<LinesSource>(3, 400));
    reloadUntilRendered(chart, state);
    for (auto _ : state) {
        // Taken after the warm-up, so its reload is left out of the count.
        const int before = chart->reloadCount();
        QElapsedTimer clock;
        clock.start();
        int step = 0;
        while (clock.elapsed() < 2000) {
            // Widths climb from 600 by 7 to 873, then drop back to 600, so each step differs from
            // the one before.
            chart->setFrame({0, 0, 600.0 + (step++ % 40) * 7, 400});
            // A nested loop rather than a sleep, so that timers and page events are handled
            // between sizes.
            QEventLoop loop;
            QTimer::singleShot(16, &loop, &QEventLoop::quit);
            loop.exec();
        }
        // The reload once the size has been still.
        QEventLoop settle;
        // Waits three settle periods, leaving room for the reload that follows the last size
        // before the count is read.
        QTimer::singleShot(ChartView::kResizeSettleMsec * 3, &settle, &QEventLoop::quit);
        settle.exec();
        chart->waitForSnapshot(kLimitMsec);
        state.counters["reloads"] = chart->reloadCount() - before;
    }
    delete chart;
}
// The counter is assigned, not summed, so it describes a single iteration; the reported time is
// mostly the fixed resize and settle waits.
BENCHMARK(BM_LiveResizeReloads)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
