// Report outputs: the line chart's resampling of 10 series x 100k points
// (all series on the same dates, or each on dates of its own), CSV and PDF
// exports of 10k and 100k table rows (time and the export's peak resident
// memory), the statistics widget's figures over a stored book of 100k
// transactions, and a burst of 1,000 "Transaction created" reaching the
// dashboards model's listener.
#include "StoredBook.h"

#include "core/dashboards/TLDashboardModel.h"
#include "core/foundation/DateHelper.h"
#include "core/foundation/FSHelper.h"
#include "core/manager/FacadeClock.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/DataAccessor.h"
#include "core/model/User.h"
#include "core/model/LinkedEntities.h"
#include "core/reports/output/ChartDataSources.h"
#include "core/reports/output/ReportExporterCVS.h"
#include "core/reports/output/ReportExporterPDF.h"
#include "platform/foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Made on the first call and shared by the whole process; the folder goes with its contents when
// the static is destroyed at exit. The book's initializer calls this, so the folder is complete
// before the book and outlives it.
QTemporaryDir& benchDir()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tallora-outputsbench-XXXXXX"));
    return dir;
}

// The process's peak resident memory since the last reset, in MiB.
void resetPeak()
{
    // Writing 5 to clear_refs makes Linux lower VmHWM to the current resident size. Memory already
    // held, such as the table rows, therefore still counts in the next peak; only earlier,
    // released peaks are forgotten.
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}
double peakMiB()
{
    // The line reads like "VmHWM:   204800 kB"; simplified() folds the padding to single spaces,
    // so field 1 is the number and 204800 / 1024 gives 200 MiB. Where the file can't be opened the
    // result is 0.
    QFile f(QStringLiteral("/proc/self/status"));
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.simplified().split(' ').value(1).toDouble() / 1024.0;
    return 0;
}

std::vector<ChartViewDataSeriesPtr> lineSeries(bool sharedDates)
{
    std::vector<ChartViewDataSeriesPtr> out;
    for (int s = 0; s < 10; ++s) {
        auto series = ChartViewDataSeries::dataSeriesWithName(QStringLiteral("Account %1").arg(s), QStringLiteral("USD"));
        series->seriesXValue.reserve(100000);
        series->seriesYValue.reserve(100000);
        double balance = 0;
        for (int i = 0; i < 100000; ++i) {
            // Points lie 600 s apart. Unshared series shift by 7 s each, at most 63 s for the
            // tenth, so no two series have a date in common: a million distinct dates instead of
            // 100,000.
            const double t = 1.6e9 + i * 600.0 + (sharedDates ? 0 : s * 7.0);
            // A repeatable walk without a random generator: each step lies between -100 and 100.
            // For series 0 the first step is -100 and the second (7919 % 2001 - 1000) / 10 = 91.6,
            // leaving -8.4. The largest product sum is about 793 million, which still fits an int.
            balance += ((i * 7919 + s * 104729) % 2001 - 1000) / 10.0;
            series->seriesXValue.append(QVariant::fromValue(Date(t)));
            series->seriesYValue.append(balance);
        }
        out.push_back(series);
    }
    return out;
}

void BM_LineResampling(benchmark::State& state)
{
    const auto series = lineSeries(state.range(0) == 1);
    size_t points = 0;
    for (auto _ : state) {
        const auto thinned = CustomReportGraphChartViewDataSource::smoothChartViewData(series, 500);
        points = size_t(thinned[0]->seriesXValue.size());
        benchmark::DoNotOptimize(thinned);
    }
    state.counters["points_out_per_series"] = double(points);
}
BENCHMARK(BM_LineResampling)->Arg(1)->Arg(0)->ArgName("shared")->Unit(benchmark::kMillisecond);

// Brings up the shared manager for one benchmark and tears it down after. Folder, defaults and
// clock are set before sharedManager() is called. Benchmarks declare it as their first local, so
// reports, widgets and models made later are released before the manager is destroyed.
struct Facade {
    TalloraManager* facade = nullptr;
    explicit Facade(const QString& folder)
    {
        FSHelper::setApplicationDataDirectory(folder);
        UserDefaults::setStorageDirectory(benchDir().filePath(QStringLiteral("defaults")));
        TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
        facade = TalloraManager::sharedManager();
    }
    ~Facade()
    {
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        FSHelper::setApplicationDataDirectory(QString());
    }
};

// One group header, then the transactions, then the total marker, hence the two extra places
// reserved. The group's names and values pair up by index, and its figures are fixed, not summed
// from the rows.
std::vector<TLModelItem> tableRows(int count)
{
    std::vector<TLModelItem> rows;
    rows.reserve(size_t(count) + 2);
    auto g = TransactionsGroup::groupWithName(QStringLiteral("Food"), {});
    g->groupValuesNamesArray = {QStringLiteral("AMOUNT"), QStringLiteral("CURRENCY_NAME"), QStringLiteral("AMOUNT_PERCENTS")};
    g->groupValuesArray = {-1234.5, QStringLiteral("USD"), 100.0};
    rows.emplace_back(ObjectPtr(g));
    for (int i = 0; i < count; ++i) {
        auto t = std::make_shared<TransactionDTO>();
        t->setType(2);
        t->desc = QStringLiteral("Groceries at the corner shop %1").arg(i);
        t->payeeName = QStringLiteral("Corner shop");
        // Runs from -0.25 to -996.25 and repeats every 997 rows, so no amount is zero; row 1000
        // gets -3.25.
        t->amount = -(i % 997) - 0.25;
        t->date = Date(1.6e9 + i * 3600.0);
        t->accountName = QStringLiteral("Cash");
        t->accountCurrencyName = QStringLiteral("USD");
        rows.emplace_back(ObjectPtr(t));
    }
    rows.emplace_back(QStringLiteral("total"));
    return rows;
}

// The root group stays empty because the exporters receive their rows as a separate argument.
CustomReportPtr categoryReport(TalloraManager* facade)
{
    auto r = facade->dataAccessor()->createCustomReport();
    r->setUser(facade->getUser());
    r->setMainDataType(4);
    r->setPredefinedReportType(7);
    r->setChartType(4);
    r->setCurrencyName(QStringLiteral("USD"));
    r->setTransactionsRootGroup(TransactionsGroup::groupWithName(QStringLiteral("root"), {}));
    return r;
}

void BM_CSVExport(benchmark::State& state)
{
    Facade f(benchDir().filePath(QStringLiteral("csv")));
    const auto rows = tableRows(int(state.range(0)));
    const auto report = categoryReport(f.facade);
    double peak = 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        // Reset on each pass so that the peak belongs to this export and not to building the rows;
        // the counter keeps the highest pass.
        resetPeak();
        ReportExporterCVS exporter(1, 1, 1);
        bytes = exporter.exportCustomReport(report, nullptr, rows).size();
        peak = std::max(peak, peakMiB());
    }
    state.counters["bytes"] = double(bytes);
    state.counters["peak_MiB"] = peak;
}
BENCHMARK(BM_CSVExport)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PDFExport(benchmark::State& state)
{
    Facade f(benchDir().filePath(QStringLiteral("pdf")));
    const auto rows = tableRows(int(state.range(0)));
    const auto report = categoryReport(f.facade);
    // A blank ready-made image stands for the chart, so drawing a real one adds nothing to the
    // time or the peak.
    QImage chart(800, 400, QImage::Format_RGB32);
    chart.fill(Qt::white);
    const FixedChartSnapshot snapshot(chart, QSizeF(800, 400));
    double peak = 0;
    int pages = 0;
    for (auto _ : state) {
        resetPeak();
        ReportExporterPDF exporter(2);
        benchmark::DoNotOptimize(exporter.exportCustomReport(report, &snapshot, rows));
        // Read from the same exporter after its export has run.
        pages = exporter.pageCount();
        peak = std::max(peak, peakMiB());
    }
    state.counters["pages"] = pages;
    state.counters["peak_MiB"] = peak;
}
BENCHMARK(BM_PDFExport)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Written once, on the first call. Callers reach it while constructing their Facade, before the
// timed loop, so writing 100,000 transactions isn't measured.
const bench_book::StoredBook& book()
{
    static const bench_book::StoredBook b = bench_book::writeStoredBook(benchDir().filePath(QStringLiteral("book-100000")), 100000);
    return b;
}

void BM_StatisticsWidgetRefresh(benchmark::State& state)
{
    Facade f(book().folder);
    // Created once outside the loop; the cast is needed because the figures are read through the
    // derived type.
    auto widget = std::dynamic_pointer_cast<TLStatisticDashboard>(f.facade->createDashboard(1));
    for (auto _ : state) {
        benchmark::DoNotOptimize(widget->networth());
        benchmark::DoNotOptimize(widget->liabilities());
        benchmark::DoNotOptimize(widget->amountExpensesToday());
        benchmark::DoNotOptimize(widget->amountExpensesWeek());
        benchmark::DoNotOptimize(widget->amountExpensesMonth());
        benchmark::DoNotOptimize(widget->amountIncomesMonth());
    }
}
BENCHMARK(BM_StatisticsWidgetRefresh)->Unit(benchmark::kMillisecond);

class CountingScreen : public TLListener {
public:
    void onSoftChanged(TLNotifications&) override { ++refreshes; }
    int refreshes = 0;
};

void BM_TransactionCreatedBurst(benchmark::State& state)
{
    Facade f(book().folder);
    auto model = std::make_shared<TLDashboardModel>();
    auto screen = std::make_shared<CountingScreen>();
    model->addListener(screen);
    const auto accounts = f.facade->getUser()->accounts();
    // Needs at least one account with a non-empty history, since both front() calls take the first
    // element unchecked.
    const auto history = accounts.front()->transactionsHistory();
    const ObjectPtr transaction = history.front();
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i)
            f.facade->postNotificationName(tallora_events::TransactionCreated, transaction);
        // Runs the work the posts left in the event queue inside the same iteration, so deferred
        // refreshes are timed and counted with their own burst.
        QCoreApplication::processEvents();
    }
    // Near 1000 means a refresh for every post, near 1 means the burst was merged into one.
    state.counters["refreshes_per_burst"] = double(screen->refreshes) / double(state.iterations());
}
// The time is for a whole burst: 5000 µs would be 5 µs per notification.
BENCHMARK(BM_TransactionCreatedBurst)->Unit(benchmark::kMicrosecond);

} // namespace
