// The report view over a 100k-transaction book (five accounts, twelve
// categories): from the open command of a saved category report to the
// first paint of its chart and table, with the engine's own computation and
// the hand-over-to-paint share apart, and the longest stall of the main
// thread meanwhile (a 5 ms timer's largest gap). Then expand all of a group
// of 20k rows.
#include "StoredBook.h"

#include "app/reports/ReportViewController.h"
#include "core/foundation/FSHelper.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Category.h"
#include "core/model/User.h"
#include "core/reports/CustomReport.h"
#include "core/reports/ReportBackgroundComputation.h"
#include "platform/foundation/UserDefaults.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

namespace {

QTemporaryDir& benchDir()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tallora-reportscreensbench-XXXXXX"));
    return dir;
}

const bench_book::StoredBook& book()
{
    static const bench_book::StoredBook b = bench_book::writeStoredBook(benchDir().filePath(QStringLiteral("book")), 100000);
    return b;
}

class Done : public TLReportStateDelegate {
public:
    void onReportStateChanged(const std::shared_ptr<CustomReport>&) override { ++calls; }
    int calls = 0;
};

// The largest gap between ticks of a 5 ms timer while it runs.
class StallMeter {
public:
    StallMeter()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const double now = double(m_clock.nsecsElapsed()) / 1e6;
            m_max = std::max(m_max, now - m_last);
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }
    double maxGapMs() const { return m_max; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_last = 0, m_max = 0;
};

struct OpenBook {
    TalloraManager* facade = nullptr;
    std::shared_ptr<CustomReport> report;
    OpenBook()
    {
        FSHelper::setApplicationDataDirectory(book().folder);
        UserDefaults::setStorageDirectory(benchDir().filePath(QStringLiteral("defaults")));
        TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
        facade = TalloraManager::sharedManager();
        std::vector<ObjectPtr> categories;
        for (const auto& c : facade->getUser()->categoriesFlatArray())
            categories.push_back(c);
        report = facade->createCompareCategoriesReportForUser(facade->getUser(), true, categories, {}, 4, storedValue(ReportDatesPeriod::Custom),
                                                              Date(1.0e9), Date(2.0e9), false);
        facade->saveCustomReport(report, QStringLiteral("Spending"));
    }
    ~OpenBook()
    {
        ReportBackgroundComputation::waitUntilIdle(60000);
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        FSHelper::setApplicationDataDirectory(QString());
    }
};

void waitFor(const Done& delegate, int before)
{
    while (delegate.calls == before)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

// The engine alone: call to delegate.
void BM_EngineCallToDelegate100k(benchmark::State& state)
{
    OpenBook open;
    auto delegate = std::make_shared<Done>();
    for (auto _ : state) {
        open.report->setState(0);
        const int before = delegate->calls;
        open.facade->calculateDataForReportAsync(open.report, delegate);
        waitFor(*delegate, before);
    }
}
BENCHMARK(BM_EngineCallToDelegate100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The screen's road: open command, computation, the view built and both
// panes painted once.
void BM_OpenSavedReportToFirstPaint100k(benchmark::State& state)
{
    OpenBook open;
    auto delegate = std::make_shared<Done>();
    double computeMs = 0, paintMs = 0, stallMs = 0, handOverMs = 0, computeStallMs = 0;
    for (auto _ : state) {
        StallMeter stalls;
        QElapsedTimer clock;
        clock.start();
        open.report->setState(0);
        const int before = delegate->calls;
        open.facade->calculateDataForReportAsync(open.report, delegate);
        waitFor(*delegate, before);
        const double computed = double(clock.nsecsElapsed()) / 1e6;
        computeStallMs = std::max(computeStallMs, stalls.maxGapMs());
        auto view = reports::ReportViewController::createWithDelegate(nullptr);
        view->setFrame({0, 0, 1200, 800});
        view->setCustomReport(open.report);
        benchmark::DoNotOptimize(view->tablePane()->grab());
        benchmark::DoNotOptimize(view->chartPane()->grab());
        const double painted = double(clock.nsecsElapsed()) / 1e6;
        computeMs += computed;
        handOverMs += ReportBackgroundComputation::lastHandOverSeconds() * 1000;
        paintMs += painted - computed;
        QCoreApplication::processEvents();
        stallMs = std::max(stallMs, stalls.maxGapMs());
    }
    const double n = double(state.iterations());
    state.counters["computeMs"] = computeMs / n;
    state.counters["handOverToPaintMs"] = paintMs / n;
    state.counters["maxMainThreadStallMs"] = stallMs;
    state.counters["maxStallWhileComputingMs"] = computeStallMs;
    state.counters["engineHandOverMs"] = handOverMs / n;
}
BENCHMARK(BM_OpenSavedReportToFirstPaint100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Expand all of one group of 20k rows, the table's own insertion included.
void BM_ExpandAll20kRows(benchmark::State& state)
{
    OpenBook open;
    std::vector<ObjectPtr> rows;
    for (int i = 0; i < 20000; ++i) {
        auto dto = std::make_shared<TransactionDTO>();
        dto->GID = QString::number(i);
        dto->date = Date(1.0e9 + i * 600.0);
        dto->amount = -double(i % 97);
        dto->desc = QStringLiteral("Row %1").arg(i);
        rows.push_back(dto);
    }
    auto group = TransactionsGroup::groupWithName(QStringLiteral("All"), rows);
    auto root = TransactionsGroup::groupWithName(QString(), {});
    root->setSubGroupesArray({group});
    open.report->setTransactionsRootGroup(root);
    reports::CustomReportTableViewController table;
    table.view()->setFrame({0, 0, 1000, 700});
    table.setReport(open.report);
    long expanded = 0;
    for (auto _ : state) {
        table.expandAll();
        state.PauseTiming();
        expanded = table.rows().count();
        table.collapseAll();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(expanded);
}
BENCHMARK(BM_ExpandAll20kRows)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
