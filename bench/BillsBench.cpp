// The bills screen on a real store: 200 weekly schedules with a year of
// executed dates each. Switching to the section (the screen built, four
// month calendars and the cards painted), one "Scheduled transaction changed"
// to the repainted screen, both beside the occurrence queries the four
// calendars ask alone; a card scroll frame over 999 schedules (live card
// views counted: they stay bounded by what shows); and the balance forecast
// over 20 accounts.
#include "app/planning/bills/BillsCalendarModel.h"
#include "app/planning/bills/TLBillsViewController.h"
#include "app/planning/bills/TLTransactionTileViewController.h"
#include "core/foundation/FSHelper.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/SearchManager.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/DataAccessor.h"
#include "core/model/User.h"
#include "core/planning/FacadeBudgets.h"
#include "core/model/ScheduledTransactionHandler.h"
#include "core/planning/TalloraManagerST.h"
#include "platform/foundation/CalendarHelper.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Negative counts reach into the past, so -364 gives a day 52 weeks back. The current time is read
// afresh on each call, so two calls with the same count can differ by the time that passed between
// them.
Date daysFromNow(int days)
{
    return CalendarHelper::currentCalendar().dateByAddingUnit(CalendarUnitDay, days, Date::now());
}

// A book with `schedules` weekly bills spread over `accounts` accounts, each
// begun a year ago with every week since executed.
struct Book {
    // Declared first, so it is destroyed last: the temporary directory is removed only after the
    // destructor body has shut the manager down and the other members are gone.
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/tallora-billsbench-XXXXXX")};
    TalloraManager* facade = nullptr;
    std::vector<std::shared_ptr<TLAccount>> accounts;
    std::vector<std::shared_ptr<ScheduledTransactionHandler>> all;

    // The order matters: both storage directories and the clock are set before the shared manager
    // is first fetched, so it starts on this book's own store. With any schedules at all,
    // accountsCount must be at least 1, because the account is picked by a remainder over the
    // accounts.
    Book(int schedules, int accountsCount)
    {
        FSHelper::setApplicationDataDirectory(dir.filePath(QStringLiteral("data")));
        UserDefaults::setStorageDirectory(dir.filePath(QStringLiteral("defaults")));
        TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
        facade = TalloraManager::sharedManager();
        DataAccessor& data = *facade->dataAccessor();
        for (int a = 0; a < accountsCount; ++a) {
            auto account = data.createManagedObject<TLAccount>();
            account->setName(QStringLiteral("Account %1").arg(a + 1));
            account->setCurrencyName(QStringLiteral("USD"));
            facade->getUser()->addAccountsObject(account);
            accounts.push_back(account);
        }
        for (int i = 0; i < schedules; ++i) {
            // The remainder spreads the start days over one week, so the bills don't all fall due
            // on the same day.
            const Date first = daysFromNow(-364 + i % 7);
            auto s = data.createScheduledWithdrawTransactionHandlerIsRepeatable(true, first, 7, 16, QStringLiteral("Bill %1").arg(i),
                                                                                QString(), {}, {}, -10 - i % 50, 0, QStringLiteral("USD"),
                                                                                false);
            // Deals the bills out in turn: 200 schedules over 5 accounts give each account 40.
            s->setAccount(accounts[size_t(i) % accounts.size()]);
            std::vector<Date> executed;
            Date d = first;
            // Collects the past occurrences and leaves d on the first one not executed. For i = 1
            // the start is 363 days ago, the 52 dates run up to 6 days ago, and d ends on
            // tomorrow, which becomes the execute date below.
            while (d < daysFromNow(-1)) {
                executed.push_back(d);
                d = CalendarHelper::currentCalendar().dateByAddingUnit(CalendarUnitDay, 7, d);
            }
            s->setExecutedTransactionsDatesArray(executed);
            // Kept equal to the length of the date list, so the count and the dates agree.
            s->setExecutesCount(long(executed.size()));
            s->setExecuteDate(d);
            all.push_back(s);
        }
        facade->saveData();
    }
    // The shared manager is process-wide, so it has to go before the next Book sets up its own. It
    // is destroyed while its clock and directory are still in place. Benchmarks declare the Book
    // before the Shown, so the screen is gone by then.
    ~Book()
    {
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        FSHelper::setApplicationDataDirectory(QString());
    }
};

// The screen in a window of the size people use.
struct Shown {
    std::unique_ptr<platform::ui::Window> window;
    std::unique_ptr<TLBillsViewController> screen;

    // Milliseconds of the last open's steps: building, the search's answer, painting.
    double buildMs = 0, answerMs = 0, paintMs = 0;

    // One timer runs through all the steps, and each figure is the elapsed time less the earlier
    // steps. Readings of 30, 50 and 65 ms give 30 for building, 20 for the answer and 15 for
    // painting. The window is made before the timer starts, so its cost is in none of the three.
    void open()
    {
        window = std::make_unique<platform::ui::Window>(platform::ui::Rect{0, 0, 1600, 1000});
        window->makeKeyAndOrderFront();
        QElapsedTimer t;
        t.start();
        screen = std::make_unique<TLBillsViewController>();
        View* v = screen->view();
        v->setFrame(window->contentView()->bounds());
        window->contentView()->addSubview(v);
        screen->transactionsScrollViewController()->reloadScrollViewData();
        screen->layoutCalendars();
        buildMs = double(t.nsecsElapsed()) / 1e6;
        settle();
        answerMs = double(t.nsecsElapsed()) / 1e6 - buildMs;
        paint();
        paintMs = double(t.nsecsElapsed()) / 1e6 - buildMs - answerMs;
    }
    // The screen goes first, while the window that holds its view still exists.
    void close()
    {
        screen.reset();
        window.reset();
    }
    // Waits for the search worker first, then runs the main loop so that what the worker posted is
    // handled. Several passes are made because handling one event can queue another.
    static void settle()
    {
        if (auto* m = TalloraManager::sharedManager()->searchThreadsManager())
            m->waitUntilIdle(60000);
        for (int k = 0; k < 3; ++k)
            QCoreApplication::processEvents();
    }
    void paint() { screen->view()->repaint(); }
};

// The measured time covers the whole of open(), window included; adding up the figures and closing
// happen while timing is paused. The three counters are averages per iteration.
void BM_BillsSwitchToSectionPainted(benchmark::State& state)
{
    Book book(200, 5);
    Shown shown;
    double build = 0, answer = 0, paint = 0;
    for (auto _ : state) {
        shown.open();
        state.PauseTiming();
        build += shown.buildMs;
        answer += shown.answerMs;
        paint += shown.paintMs;
        shown.close();
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["schedules"] = double(book.all.size());
    state.counters["build_ms"] = build / n;
    state.counters["answer_ms"] = answer / n;
    state.counters["paint_ms"] = paint / n;
}
BENCHMARK(BM_BillsSwitchToSectionPainted)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_BillsOneScheduleChangedToRepainted(benchmark::State& state)
{
    Book book(200, 5);
    Shown shown;
    shown.open();
    TLTransactionTileViewController* cards = shown.screen->transactionsScrollViewController();
    int i = 0;
    for (auto _ : state) {
        // The index uses i before setDesc below increments it, so the first pass renames bill 0 to
        // "Changed 1". With 20 iterations over 200 schedules, no schedule is changed twice.
        auto& s = book.all[size_t(i) % book.all.size()];
        // What an edit through the facade changes: the text and the update count.
        s->setDesc(QStringLiteral("Changed %1").arg(++i));
        s->setUpdatesCount(s->updatesCount() + 1);
        book.facade->saveData();
        // Read before the notification is posted, so a layout that happens during the post is
        // noticed too. The wait below is capped at 1000 rounds, so a layout that never comes can't
        // hang the run.
        const int before = cards->layoutCount();
        book.facade->postNotificationName(tallora_events::ScheduledTransactionChanged, s);
        // The refresh runs later on the main loop and searches on the worker: wait for its layout.
        for (int k = 0; k < 1000 && cards->layoutCount() == before; ++k)
            Shown::settle();
        shown.paint();
    }
    state.counters["layouts"] = double(cards->layoutCount() - 1);
    shown.close();
}
BENCHMARK(BM_BillsOneScheduleChangedToRepainted)->Unit(benchmark::kMillisecond)->Iterations(20);

// What the four calendars ask of the schedules, without any view.
void BM_BillsOccurrenceQueriesOfFourMonths(benchmark::State& state)
{
    Book book(200, 5);
    const Date now = Date::now();
    const auto parts = CalendarHelper::currentCalendar().components(CalendarUnitYear | CalendarUnitMonth, now);
    for (auto _ : state) {
        for (int m = 0; m < 4; ++m) {
            // Counts months from zero so that the year rolls over. From November, m = 2 gives (10
            // + 2) % 12 + 1 = 1, January, and the division on the next line adds 12 / 12 = 1 year.
            const int month = (parts.month - 1 + m) % 12 + 1;
            const int year = parts.year + (parts.month - 1 + m) / 12;
            bills::MonthGrid grid = bills::monthGrid(year, month, 1, now);
            bills::markOccurrences(grid, book.all);
            // Keeps the compiler from dropping work whose result is otherwise unused.
            benchmark::DoNotOptimize(grid.days.data());
        }
        benchmark::DoNotOptimize(bills::schedulesDueOn(now, book.all).size());
    }
}
BENCHMARK(BM_BillsOccurrenceQueriesOfFourMonths)->Unit(benchmark::kMillisecond);

void BM_BillsCardScrollFrameOver999(benchmark::State& state)
{
    Book book(999, 5);
    Shown shown;
    shown.open();
    TLTransactionTileViewController* cards = shown.screen->transactionsScrollViewController();
    platform::ui::ScrollView* scroll = cards->scrollView();
    // The furthest scroll offset: 5000 of content in a 900 high view gives 4100. It is held at 0
    // when the content fits, and then every frame is drawn at the top.
    const double bottom = std::max(0.0, cards->containerView()->height() - scroll->documentVisibleRect().height());
    double y = 0;
    size_t most = 0;
    for (auto _ : state) {
        // Each frame moves 120 down and starts again from the top once past the end. With a bottom
        // of 4100, the frame after 4080 would be 4200, so it goes to 0.
        y += 120;
        if (y > bottom)
            y = 0;
        scroll->scrollToOffset({0, y});
        cards->updateCellsInVisibleRange();
        shown.paint();
        // Cells waiting for reuse count as well as the visible ones, and the highest total of any
        // frame is kept, so a pool that grows only briefly still shows up in card_views.
        most = std::max(most, cards->visibleCells().size() + cards->unusedCellsCount());
    }
    state.counters["card_views"] = double(most);
    state.counters["schedules"] = double(book.all.size());
    shown.close();
}
BENCHMARK(BM_BillsCardScrollFrameOver999)->Unit(benchmark::kMillisecond);

void BM_BillsForecastOverTwentyAccounts(benchmark::State& state)
{
    // Twenty accounts share the 200 bills, 10 each. Building the book happens before the loop and
    // isn't timed.
    Book book(200, 20);
    auto budgets = FacadeBudgets::shared();
    if (!budgets)
        qFatal("no budgets part");
    // Fixed before the loop, so every iteration forecasts to the same date; a weekly bill comes
    // round about 13 times in those 90 days.
    const Date day = daysFromNow(90);
    for (auto _ : state)
        benchmark::DoNotOptimize(budgets->calculateForecastForDate(day, book.accounts));
    state.counters["accounts"] = double(book.accounts.size());
}
BENCHMARK(BM_BillsForecastOverTwentyAccounts)->Unit(benchmark::kMillisecond);

} // namespace
