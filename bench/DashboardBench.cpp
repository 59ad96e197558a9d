// The dashboard over a stored book of 100k transactions: opening the screen
// with eight widgets (two of each kind) to its first paint, beside the
// figures the statistics widgets ask of the facade; one refresh of every
// widget after a data event; a burst of 1,000 "Transaction created" ending
// in one refresh; and one frame of a drag over twelve widgets. The refreshes
// report the main thread's CPU time apart from the searches' own on their
// worker. A long answer fills its list over later turns: the refreshes
// last until every list has all its rows.
#include "MainLoopStall.h"
#include "StoredBook.h"

#include "app/dashboard/DashboardWidgets.h"
#include "app/dashboard/TLDashboardLayout.h"
#include "app/dashboard/TLDashboardViewController.h"
#include "app/dashboard/TLDashboardWidget.h"
#include "core/foundation/FSHelper.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/SearchManager.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/LinkedEntities.h"
#include "core/model/User.h"
#include "platform/ui/Window.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <benchmark/benchmark.h>

namespace {

constexpr int kBookTransactions = 100000;
constexpr double kBookNow = 1.7e9;

struct Book {
    TalloraManager* facade = nullptr;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    Book(int widgets)
    {
        const auto book = bench_book::writeStoredBook(bench_book::benchFolder(QStringLiteral("dashboardbench")).filePath(QStringLiteral("book")), kBookTransactions);
        FSHelper::setApplicationDataDirectory(book.folder);
        clock->setStartDate(Date(kBookNow));
        TalloraManager::setClockForSharedManager(clock);
        facade = TalloraManager::sharedManager();
        for (const auto& d : facade->getUser()->dashboards())
            facade->deleteDashboard(d);
        for (int i = 0; i < widgets; ++i) {
            auto d = facade->createDashboard(i % 4 + 1);
            if (auto s = std::dynamic_pointer_cast<TLStatisticDashboard>(d)) {
                s->setShowNetworth(1);
                s->setShowLiabilities(1);
            }
        }
        facade->saveData();
    }
    ~Book()
    {
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        FSHelper::setApplicationDataDirectory(QString());
    }
    // Until every search has answered, the loop sleeping between events so
    // that the main thread's CPU time is the screens' and the hand-overs'.
    // Each answer comes as an event; the timer only makes sure of the count
    // now and then (waking every few milliseconds would add the loop's own
    // wake-ups, for as long as the worker searches, to the main thread's time).
    // A long answer goes into a list by parts over later turns: with
    // `filling`, until no list still puts one in.
    void settle(const std::function<bool()>& filling = {})
    {
        if (auto* m = facade->searchThreadsManager()) {
            QTimer wake;
            wake.start(100);
            QElapsedTimer t;
            t.start();
            while ((!m->waitUntilIdle(0) || (filling && filling())) && t.elapsed() < 60000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        QCoreApplication::processEvents();
    }
};

struct Screen {
    platform::ui::Window window{Rect(0, 0, 1200, 800)};
    std::unique_ptr<TLDashboardViewController> screen = std::make_unique<TLDashboardViewController>();
    Screen()
    {
        View* v = screen->view();
        v->setFrame(window.contentView()->bounds());
        window.contentView()->addSubview(v);
        (void)v->grab();
    }
    ~Screen() { screen->view()->removeFromSuperview(); }
    // Whether a pending widget's list is still putting its answer in.
    bool filling() const
    {
        for (const auto& frame : screen->dashboards())
            if (frame)
                if (auto* pending = dynamic_cast<TLPendingDashboardViewController*>(frame->main()))
                    if (pending->table() && pending->table()->isFillingRows())
                        return true;
        return false;
    }
};

// The time is the screen made and painted once; the widgets' rows arrive
// later from the searches ("rowsFilledMs"), the main thread's CPU time over
// the whole apart.
void BM_OpenWithEightWidgetsToFirstPaint(benchmark::State& state)
{
    Book book(8);
    double filledMs = 0, cpuMs = 0;
    bench_stall::LongestStall longest;
    for (auto _ : state) {
        bench_stall::MainLoopStall stall;
        stall.start();
        const double cpu = bench_stall::threadCpuMs();
        QElapsedTimer t;
        t.start();
        auto s = std::make_unique<Screen>();
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        book.settle([&s] { return s->filling(); });
        filledMs += double(t.nsecsElapsed()) / 1e6;
        cpuMs += bench_stall::threadCpuMs() - cpu;
        stall.stop();
        longest.take(stall);
        benchmark::DoNotOptimize(s->screen->dashboards().size());
    }
    const double n = double(state.iterations());
    state.counters["rowsFilledMs"] = filledMs / n;
    state.counters["mainThreadCpuMs"] = cpuMs / n;
    state.counters["maxStallMs"] = longest.ms;
    state.counters["maxStallCpuMs"] = longest.cpuMs;
}
BENCHMARK(BM_OpenWithEightWidgetsToFirstPaint)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_FacadeFiguresOfEightWidgets(benchmark::State& state)
{
    Book book(8);
    for (auto _ : state) {
        for (const auto& d : book.facade->getUser()->dashboards())
            if (auto s = std::dynamic_pointer_cast<TLStatisticDashboard>(d)) {
                benchmark::DoNotOptimize(s->networth());
                benchmark::DoNotOptimize(s->liabilities());
            }
    }
}
BENCHMARK(BM_FacadeFiguresOfEightWidgets)->Unit(benchmark::kMillisecond)->Iterations(5);

// Until every widget has its new rows; the main thread's CPU time in it
// (the widgets' own turns and the searches' hand-overs) and the longest stall.
// The CPU time is taken without the stall probe, whose ticks every couple of
// milliseconds would count in it for as long as the searches run; the
// longest stall comes from as many runs again with the probe, after the
// measured ones.
void measureMainThread(benchmark::State& state, Book& book, const Screen& screen, const std::function<void()>& event)
{
    const auto filling = [&screen] { return screen.filling(); };
    double cpuMs = 0;
    for (auto _ : state) {
        const double cpu = bench_stall::threadCpuMs();
        event();
        book.settle(filling);
        cpuMs += bench_stall::threadCpuMs() - cpu;
    }
    bench_stall::LongestStall longest;
    for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) {
        bench_stall::MainLoopStall stall;
        stall.start();
        event();
        book.settle(filling);
        stall.stop();
        longest.take(stall);
    }
    state.counters["mainThreadCpuMs"] = cpuMs / double(state.iterations());
    state.counters["maxStallMs"] = longest.ms;
    state.counters["maxStallCpuMs"] = longest.cpuMs;
}

void BM_OneRefreshOfEveryWidget(benchmark::State& state)
{
    Book book(8);
    Screen s;
    book.settle([&s] { return s.filling(); });
    measureMainThread(state, book, s, [&] { s.screen->onSoftChanged(); });
}
BENCHMARK(BM_OneRefreshOfEveryWidget)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BurstOfThousandTransactionEvents(benchmark::State& state)
{
    Book book(8);
    Screen s;
    book.settle([&s] { return s.filling(); });
    measureMainThread(state, book, s, [&] {
        for (int i = 0; i < 1000; ++i)
            book.facade->postNotificationName(tallora_events::TransactionCreated, nullptr);
    });
}
BENCHMARK(BM_BurstOfThousandTransactionEvents)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DragFrameOverTwelveWidgets(benchmark::State& state)
{
    Book book(12);
    Screen s;
    book.settle([&s] { return s.filling(); });
    TLDashboardLayout* layout = s.screen->layout();
    auto frames = layout->subviews();
    View* dragged = frames.front();
    layout->onDragedViewStart(dragged);
    bool forward = true;
    for (auto _ : state) {
        // Back and forth over the second widget's centre: one move per frame.
        const auto list = layout->subviews();
        View* target = forward ? list[1] : list[0];
        dragged->setFrame(Rect(target->x() + 5, target->y() + 5, dragged->width(), dragged->height()));
        layout->onDragedView(dragged, dragged->frame(), dragged->frame().origin);
        forward = !forward;
    }
    layout->onDragedViewStop(dragged, dragged->frame());
}
BENCHMARK(BM_DragFrameOverTwelveWidgets)->Unit(benchmark::kMicrosecond)->Iterations(200);

} // namespace
