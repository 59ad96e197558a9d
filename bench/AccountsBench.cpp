// The accounts area on a stored book of 100k transactions over five accounts
// (20k in "Account 1"), the side-bar account list and the accounts screen in
// one window, all dates shown: a side-bar click opening the 20k account to
// the painted list, a scroll step of the screen's list, and one created
// transaction reaching the list and the side-bar balance. Then, on a book of
// 200 accounts in 30 groups, 100 "Transaction created" events reaching the
// side bar beside one full rebuild of its account model.
#include "StoredBook.h"

#include "app/accounts/TLAccountsViewController.h"
#include "app/shell/sidebar/SideBarAccountsTableViewController.h"
#include "app/transactions/lists/TLTransactionListTableViewController.h"
#include "core/foundation/FSHelper.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/SearchManager.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/AccountGroup.h"
#include "core/model/DataAccessor.h"
#include "core/model/TransactionKinds.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

// Times the account screens as a user meets them, with each benchmark building a Shown that opens
// the shared facade on a folder and puts the side bar and the screen in one window. A row selected
// in the side bar travels through the shell delegate to the screen, which searches for that
// account's transactions. paint() then waits for the answer and draws, so a timed step ends with
// pixels and not with a queued request. Facade, clock and data folder are process-wide, so only
// one Shown may exist at a time, and a book must be closed before another is opened.
constexpr int kBookTransactions = 100000;

const bench_book::StoredBook& book()
{
    return bench_book::processBook(QStringLiteral("accountsbench"), kBookTransactions);
}

// Forwards only the selection, since the benchmarks use no other side-bar action. The screen
// pointer is not owned and must be set before a row is selected.
struct SideBarShell : SideBarAccountsTableViewControllerDelegate {
    TLAccountsViewController* screen = nullptr;
    void accountDidSelectedFromSideBar(const ObjectPtr& a) override { screen->setSelectedAccount(a); }
    void editAccountFromSideBar(const ObjectPtr&) override {}
    void deleteAccountFromSideBar(const ObjectPtr&) override {}
    void adjustAccountBalanceFromSideBar(const ObjectPtr&) override {}
    void createTransactionFromSideBar(const ObjectPtr&) override {}
    void createBuyTransactionFromSideBar(const ObjectPtr&) override {}
    void createSellTransactionFromSideBar(const ObjectPtr&) override {}
    void advancedReconcileFromSideBar(const ObjectPtr&) override {}
};

// The facade on a folder, the side bar and the screen in a window.
struct Shown {
    TalloraManager* facade = nullptr;
    std::unique_ptr<platform::ui::Window> window;
    std::unique_ptr<SideBarAccountsTableViewController> sideBar;
    std::unique_ptr<TLAccountsViewController> screen;
    // The side bar holds this delegate by raw pointer. As the last member it would be destroyed
    // first, so the destructor body resets the side bar while the shell is still alive.
    SideBarShell shell;

    explicit Shown(const QString& folder)
    {
        // Folder and clock are set before sharedManager() is called, so the facade is made with
        // them.
        FSHelper::setApplicationDataDirectory(folder);
        TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
        facade = TalloraManager::sharedManager();
        // Both defaults are written before the screen is built, so its list does not start from
        // values left by something else.
        UserDefaults::standardUserDefaults()->setInteger(3, kTransactionFilterPeriodKey);
        UserDefaults::standardUserDefaults()->setInteger(0, kTransactionsTableTypeKey);
        window = std::make_unique<platform::ui::Window>(platform::ui::Rect{0, 0, 1100, 720});
        sideBar = SideBarAccountsTableViewController::create();
        screen = std::make_unique<TLAccountsViewController>();
        shell.screen = screen.get();
        sideBar->setSidebardelegate(&shell);
        // The two frames fill the window side by side: 240 + 860 = 1100 wide, both 720 high.
        sideBar->view()->setFrame({0, 0, 240, 720});
        window->contentView()->addSubview(sideBar->view());
        screen->view()->setFrame({240, 0, 860, 720});
        window->contentView()->addSubview(screen->view());
        window->makeKeyAndOrderFront();
        QCoreApplication::processEvents();
    }
    // Views leave the window before it is destroyed, and the controllers go before the facade they
    // work with. Clearing the clock and the folder last lets the next fixture open another book.
    ~Shown()
    {
        sideBar->view()->removeFromSuperview();
        delete sideBar->view();
        sideBar.reset();
        screen->view()->removeFromSuperview();
        screen.reset();
        window.reset();
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        FSHelper::setApplicationDataDirectory(QString());
    }
    std::shared_ptr<TLAccount> accountNamed(const QString& name)
    {
        // Entries that are not accounts fail the cast and are skipped; the first account with the
        // name wins. A missing name ends the program through qFatal, so callers need no null
        // check.
        for (const ObjectPtr& o : sideBar->accounts())
            if (auto a = std::dynamic_pointer_cast<TLAccount>(o); a && a->name() == name)
                return a;
        qFatal("no account");
        return nullptr;
    }
    // The searches answered and both tables painted.
    void paint()
    {
        // The order matters: the wait lets the search workers finish, the event turn then delivers
        // their answers to the main thread, and only after that do the tables have the new rows to
        // draw.
        facade->searchThreadsManager()->waitUntilIdle(10000);
        QCoreApplication::processEvents();
        sideBar->tableView()->displayIfNeeded();
        if (auto* list = screen->transactionsTableViewController())
            list->tableView()->displayIfNeeded();
        // repaint() draws at once, where update() would only queue a paint that falls outside the
        // timed step.
        window->widget()->repaint();
    }
};

} // namespace

static void BM_SideBarClickOpensTheAccount(benchmark::State& state)
{
    Shown s(book().folder);
    auto big = s.accountNamed(QStringLiteral("Account 1"));
    auto other = s.accountNamed(QStringLiteral("Account 2"));
    TLDynamicTableView* side = s.sideBar->tableView();
    const int searchesBefore = s.screen->transactionsTableViewController()->searchCount();
    for (auto _ : state) {
        // The other account is opened and painted off the clock, so each timed click is a real
        // change of selection and not a click on the row already selected.
        state.PauseTiming();
        side->selectRowIndexes({s.sideBar->rowOfAccount(other)}, false);
        s.paint();
        state.ResumeTiming();
        side->selectRowIndexes({s.sideBar->rowOfAccount(big)}, false);
        s.paint();
    }
    state.counters["rows"] = double(s.screen->transactionsTableViewController()->rows().size());
    // Divided by two openings per iteration, the paused one included: 5 iterations make 10
    // openings, so 10 searches would give 1.0.
    state.counters["searchesPerOpen"] =
        double(s.screen->transactionsTableViewController()->searchCount() - searchesBefore) / double(2 * state.iterations());
}
BENCHMARK(BM_SideBarClickOpensTheAccount)->Unit(benchmark::kMillisecond)->Iterations(5);

static void BM_ScreenListScrollFrame(benchmark::State& state)
{
    Shown s(book().folder);
    s.sideBar->tableView()->selectRowIndexes({s.sideBar->rowOfAccount(s.accountNamed(QStringLiteral("Account 1")))}, false);
    s.paint();
    TLDynamicTableView* table = s.screen->transactionsTableViewController()->tableView();
    platform::ui::ScrollView* scroll = table->enclosingScrollView();
    // The largest offset that still fills the view. With a bottom of 1000 the steps go to 450, 900
    // and back to 0, since 1350 is past it; a list shorter than the view stays at 0.
    const double bottom = table->height() - scroll->documentVisibleRect().height();
    double y = 0;
    for (auto _ : state) {
        y += 450;
        if (y > bottom)
            y = 0;
        scroll->scrollToOffset({0, y});
        table->displayIfNeeded();
        s.window->widget()->repaint();
    }
}
BENCHMARK(BM_ScreenListScrollFrame)->Unit(benchmark::kMillisecond);

static void BM_CreatedTransactionToListAndSideBar(benchmark::State& state)
{
    Shown s(book().folder);
    auto big = s.accountNamed(QStringLiteral("Account 1"));
    s.sideBar->tableView()->selectRowIndexes({s.sideBar->rowOfAccount(big)}, false);
    s.paint();
    // Read after the account is open and painted, so the counter holds only full reloads caused by
    // the new transactions. It is a total over the 20 iterations, not a figure per transaction.
    const int fullBefore = s.sideBar->fullReloadCount();
    int i = 0;
    for (auto _ : state) {
        auto t = s.facade->createWithdrawTransactionForAccount(big, QString(), QStringLiteral("Bench %1").arg(++i), QString(), QString(), 0,
                                                             std::nullopt, 12.5, 0, Date::now(), {}, {}, QString(), {}, QString(), {}, QString());
        s.paint();
        benchmark::DoNotOptimize(t);
    }
    state.counters["sideBarFullReloads"] = double(s.sideBar->fullReloadCount() - fullBefore);
}
BENCHMARK(BM_CreatedTransactionToListAndSideBar)->Unit(benchmark::kMillisecond)->Iterations(20);

namespace {

// 200 accounts in 30 groups (and a few ungrouped), one transaction each.
QString manyAccountsBook()
{
    // The static initializer builds the book on the first call and later calls return the same
    // folder. It uses the shared facade itself, so no Shown may be alive then; passed as the
    // constructor's argument, it runs before the fixture opens anything.
    static const QString folder = [] {
        const QString f = bench_book::benchFolder(QStringLiteral("accountsbench")).filePath(QStringLiteral("many"));
        QDir().mkpath(f);
        FSHelper::setApplicationDataDirectory(f);
        TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
        TalloraManager* facade = TalloraManager::sharedManager();
        auto user = facade->getUser();
        std::vector<std::shared_ptr<TLAccountGroup>> groups;
        for (int g = 0; g < 30; ++g)
            groups.push_back(facade->createAccountGroupWithName(QStringLiteral("Group %1").arg(g), user, QString(), false));
        for (int a = 0; a < 200; ++a) {
            // Accounts 0 to 189 are dealt round the 30 groups, so groups 0 to 9 get seven and the
            // others six; accounts 190 to 199 get -1 and stay ungrouped.
            const qint64 group = a < 190 ? groups[size_t(a % 30)]->groupId() : -1;
            auto account = facade->createCashAccountForUser(user, QStringLiteral("Account %1").arg(a), QString(), 100.0 + a, QStringLiteral("USD"), 0,
                                                            group, true, false, {}, true, QString(), {}, std::nullopt, false);
            facade->createWithdrawTransactionForAccount(account, QString(), QStringLiteral("Seed"), QString(), QString(), 0, std::nullopt, 1.0, 0,
                                                        Date::now(), {}, {}, QString(), {}, QString(), {}, QString());
        }
        // The facade is closed here so that the fixture can open the finished book with one of its
        // own.
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        FSHelper::setApplicationDataDirectory(QString());
        return f;
    }();
    return folder;
}

} // namespace

static void BM_HundredCreatedEventsInTheSideBar(benchmark::State& state)
{
    Shown s(manyAccountsBook());
    // One stored transaction per account, to be named in the events. Posting these again creates
    // nothing, so the loop times the observers and not a save.
    std::vector<std::shared_ptr<Transaction>> seeds;
    for (const ObjectPtr& o : s.sideBar->accounts())
        if (auto a = std::dynamic_pointer_cast<TLAccount>(o))
            if (auto t = a->transactionsHistory(); !t.empty())
                seeds.push_back(t.front());
    s.paint();
    const int fullBefore = s.sideBar->fullReloadCount();
    for (auto _ : state) {
        // With 200 seeds the 100 events name 100 different accounts; with fewer the index wraps,
        // but the list must not be empty. The table is drawn once after the whole batch, so the
        // reported time is for 100 events.
        for (int i = 0; i < 100; ++i)
            s.facade->postNotificationName(tallora_events::TransactionCreated, seeds[size_t(i) % seeds.size()]);
        s.sideBar->tableView()->displayIfNeeded();
    }
    state.counters["accounts"] = double(seeds.size());
    state.counters["fullReloads"] = double(s.sideBar->fullReloadCount() - fullBefore);
}
BENCHMARK(BM_HundredCreatedEventsInTheSideBar)->Unit(benchmark::kMillisecond);

static void BM_OneFullSideBarModelRebuild(benchmark::State& state)
{
    Shown s(manyAccountsBook());
    s.paint();
    for (auto _ : state) {
        // Rebuilds the model with nothing changed in the book, as the yardstick for the hundred
        // events above.
        s.sideBar->reloadData();
        s.sideBar->tableView()->displayIfNeeded();
    }
    state.counters["rows"] = double(s.sideBar->rowCount());
}
BENCHMARK(BM_OneFullSideBarModelRebuild)->Unit(benchmark::kMillisecond);
