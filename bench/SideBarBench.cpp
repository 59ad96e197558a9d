// The side bar on a stored book of 100k transactions over 50 accounts: the
// reaction to one balance change (the account's row and the summary's net
// worth, painted), beside the facade's own net-worth call that the summary
// makes; and a section switch through the side bar, the first one (which
// builds the section's screen) and repeated ones, each painted.
#include "StoredBook.h"

#include "app/shell/MainContentViewController.h"
#include "app/shell/ShellFacade.h"
#include "app/shell/macTalloraViewController.h"
#include "core/foundation/FSHelper.h"
#include "core/manager/FacadeClock.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/DataAccessor.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Window.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

constexpr int kBookTransactions = 100000;
constexpr int kBookAccounts = 50;

const bench_book::StoredBook& book()
{
    return bench_book::processBook(QStringLiteral("sidebarbench"), kBookTransactions, kBookAccounts);
}

// The facade on the book and the main window over it.
struct Shown {
    // Not owned: the pointer is dead once the destructor has destroyed the shared manager.
    TalloraManager* facade = nullptr;
    std::unique_ptr<macTalloraViewController> main;

    Shown()
    {
        FSHelper::setApplicationDataDirectory(book().folder);
        TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
        // Written before open(), so the window is built with this preference already on.
        UserDefaults::standardUserDefaults()->setBool(true, QStringLiteral("kPreferenceKeySideBarMiniViewVisible"));
        ShellFacade::setShared(nullptr);
        facade = TalloraManager::sharedManager();
        open();
    }
    ~Shown()
    {
        main.reset();
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        FSHelper::setApplicationDataDirectory(QString());
    }
    // Replaces the window with a new one that starts from stored mode 0, whatever section the last
    // one was left in. The facade stays, so only the window's own state is new.
    void open()
    {
        // Without this the assignment below would build the new window while the old one is still
        // alive.
        main.reset();
        UserDefaults::standardUserDefaults()->setInteger(0, kAppModeSettingsKey);
        main = std::make_unique<macTalloraViewController>();
        main->showWindow();
        QCoreApplication::processEvents();
        paint();
    }
    // repaint() paints a visible widget before it returns, where update() would only queue the
    // work, so the painting falls inside the timed pass.
    void paint() { main->window()->widget()->repaint(); }
    MainSideBarViewController* sideBar() const { return main->mainSideBarController(); }
};

} // namespace

static void BM_BalanceChangeToPaintedRowAndSummary(benchmark::State& state)
{
    Shown s;
    auto accounts = s.facade->getUser()->accounts();
    // An empty list would make the modulo in the loop divide by zero.
    if (accounts.empty())
        qFatal("no accounts");
    auto* list = s.sideBar()->sideBarAccountsController();
    // Taken before the loop, so the counter shows only the reloads that the posted events cause,
    // not those from building the window.
    const int fullBefore = list->fullReloadCount();
    size_t i = 0;
    for (auto _ : state) {
        // Goes round the accounts: with 50 of them, passes 0 and 50 both take the first.
        const auto& a = accounts[i++ % accounts.size()];
        // Only the event is posted; no balance is altered here, so the time is that of the
        // reaction and not of a change to the book.
        s.facade->postNotificationName(tallora_events::AccountBallanceChanged, a);
        s.paint();
    }
    state.counters["accounts"] = double(list->accounts().size());
    state.counters["fullReloads"] = double(list->fullReloadCount() - fullBefore);
}
BENCHMARK(BM_BalanceChangeToPaintedRowAndSummary)->Unit(benchmark::kMillisecond);

static void BM_FacadeNetWorthAlone(benchmark::State& state)
{
    // The window is up here too, though never repainted in the loop, so the call runs under the
    // same conditions as in the benchmark above.
    Shown s;
    for (auto _ : state)
        benchmark::DoNotOptimize(s.facade->calculateNetWorthWithAccounts(std::nullopt, QStringLiteral("USD")));
}
BENCHMARK(BM_FacadeNetWorthAlone)->Unit(benchmark::kMillisecond);

static void BM_FirstSwitchToReports(benchmark::State& state)
{
    Shown s;
    for (auto _ : state) {
        state.PauseTiming();
        // Each pass needs a new window, since a second switch in the same one would find the
        // screen already built. Building it is kept out of the time.
        s.open();
        state.ResumeTiming();
        s.sideBar()->setAppMode(AppModeReports, false, true);
        s.paint();
    }
}
BENCHMARK(BM_FirstSwitchToReports)->Unit(benchmark::kMillisecond)->Iterations(5);

static void BM_RepeatedSectionSwitch(benchmark::State& state)
{
    Shown s;
    // Visits both sections before timing so their screens exist, and ends on Accounts. As the flag
    // starts false, the passes go Scheduled, Accounts, Scheduled and so on, and each one really
    // changes section.
    s.sideBar()->setAppMode(AppModeScheduled, false, true);
    s.sideBar()->setAppMode(AppModeAccounts, false, true);
    bool accounts = false;
    for (auto _ : state) {
        s.sideBar()->setAppMode(accounts ? AppModeAccounts : AppModeScheduled, false, true);
        accounts = !accounts;
        s.paint();
    }
}
BENCHMARK(BM_RepeatedSectionSwitch)->Unit(benchmark::kMillisecond);
