// Start-up to the first painted main window: the application delegate's
// launch (states, main window, side bar, content area with its first screens,
// restored section) until the window's first paint has run.
//
// Two kinds of book:
//   - a stand-in with N accounts and budgets, which measures the shell alone
//     (warm, in this process: it reads no store);
//   - real stored books of 10k, 100k and 1M transactions over five accounts
//     whose dates end today (bench/StoredBook.h, kept on disk between runs),
//     each start in a new process of this program (FreshProcess.h): from the
//     launch to the selected account's first painted rows of the default
//     period (the last 90 days), with the longest main-loop stall up to then
//     and the objects the store's context holds, and the main thread's CPU
//     time up to the launch's end and to the rows ("launch_cpu_ms",
//     "first_cpu_ms": what a loaded machine's waits leave out); then the user's first
//     change, an expense in that account ("first_change_ms"). Beside them,
//     plain SQLite reading the same rows on a new connection. The 1M start
//     should stay within 1.2x of the 10k one: the first screen shows the
//     same rows.
#include "FreshProcess.h"
#include "MainLoopStall.h"
#include "OpenList.h"
#include "ProcessMemory.h"
#include "StoredBook.h"
#include "app/shell/ShellFacade.h"
#include "app/accounts/TLAccountsViewController.h"
#include "app/accounts/investments/TLInvestmentAccountsViewController.h"
#include "app/dashboard/TLDashboardViewController.h"
#include "app/planning/bills/TLBillsViewController.h"
#include "app/planning/budgets/TLBudgetsViewController.h"
#include "app/reports/TLReportsViewController.h"
#include "app/shell/MainContentViewController.h"
#include "app/shell/macTalloraAppDelegate.h"
#include "app/shell/macTalloraViewController.h"
#include "app/transactions/lists/TLBaseTransactionTableViewController.h"
#include "core/foundation/FSHelper.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/SearchManager.h"
#include "core/manager/TalloraManager.h"
#include "core/model/DataAccessor.h"
#include "core/model/Transaction.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTemporaryDir>
#include <QWidget>
#include <benchmark/benchmark.h>

namespace {

struct Entity : Object {
    explicit Entity(QString g) : gid(std::move(g)) {}
    QString gid;
};

class BookFacade : public ShellFacade {
public:
    explicit BookFacade(int n)
    {
        for (int i = 0; i < n; ++i) {
            accounts.push_back(std::make_shared<Entity>(QStringLiteral("a%1").arg(i)));
            budgets.push_back(std::make_shared<Entity>(QStringLiteral("b%1").arg(i)));
        }
        if (!accounts.empty())
            stored = accounts.back();
        ShellFacade::setShared(this);
    }
    ~BookFacade() override { ShellFacade::setShared(nullptr); }
    bool isNeedMigration() override { return false; }
    void migrateWithCompletion(std::function<void(bool)> done) override { done(true); }
    void startFacade() override {}
    bool userHasPin() override { return false; }
    void checkProtectionPassword(const QString&, QObject*, std::function<void(bool)> done) override { done(true); }
    void setProtectionPassword(const QString&, QObject*, std::function<void(bool)> done) override { done(true); }
    bool removeProtectionPassword() override { return true; }
    std::vector<ObjectPtr> userAccounts() override { return accounts; }
    std::vector<ObjectPtr> userBudgets() override { return budgets; }
    bool userHasAccounts() override { return !accounts.empty(); }
    bool userHasBudgets() override { return !budgets.empty(); }
    ObjectPtr selectedAccount() override { return stored; }
    void setSelectedAccount(const ObjectPtr& a) override { stored = a; }
    ObjectPtr selectedBudget() override { return nullptr; }
    void setSelectedBudget(const ObjectPtr&) override {}
    bool saveData() override { return true; }
    QString gidOf(const ObjectPtr& o) override { return static_cast<Entity*>(o.get())->gid; }
    bool isInvestmentAccount(const ObjectPtr&) override { return false; }
    bool isLive(const ObjectPtr& o) override { return o != nullptr; }
    void addObserver(const void* o, const QString& e, Handler h) override { bus.addObserver(o, e, std::move(h)); }
    void removeObserver(const void* o) override { bus.removeObserver(o); }

    std::vector<ObjectPtr> accounts, budgets;
    ObjectPtr stored;
    NotificationCenter bus;
};

class PaintWatch : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

} // namespace

static void BM_StartupToFirstPaintedMainWindow(benchmark::State& state)
{
    BookFacade facade(int(state.range(0)));
    for (auto _ : state) {
        UserDefaults::standardUserDefaults()->setInteger(0, QStringLiteral("AppModeSettingsKey"));
        PaintWatch watch;
        QElapsedTimer t;
        t.start();
        auto delegate = std::make_unique<macTalloraAppDelegate>();
        platform::ui::Application::shared()->setDelegate(delegate.get());
        delegate->applicationDidFinishLaunching();
        QWidget* w = delegate->mainWindowController()->window()->widget();
        w->installEventFilter(&watch);
        while (!watch.painted && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        state.PauseTiming();
        w->removeEventFilter(&watch);
        platform::ui::Application::shared()->setDelegate(nullptr);
        delegate.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        if (!watch.painted)
            state.SkipWithError("the main window was never painted");
    }
}
BENCHMARK(BM_StartupToFirstPaintedMainWindow)->Arg(0)->Arg(100)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

namespace {

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

bench_fresh::Figures finishStart(bench_fresh::Figures f, std::unique_ptr<macTalloraAppDelegate> delegate)
{
    platform::ui::Application::shared()->setDelegate(nullptr);
    delegate.reset();
    TalloraManager::destroySharedManagerForTesting();
    TalloraManager::setClockForSharedManager(nullptr);
    FSHelper::setApplicationDataDirectory(QString());
    return f;
}

// One start of the program on the book in folder, as a user meets it: the
// section screens the program registers at start, then its launch.
bench_fresh::Figures startToFirstRows(const QString& folder, bool thenAll)
{
    bench_fresh::Figures f;
    TLAccountsViewController::registerInAccountsSection();
    TLInvestmentAccountsViewController::registerInAccountsSection();
    TLBillsViewController::registerInScheduledSection();
    TLBudgetsViewController::registerInBudgetsSection();
    reports::TLReportsViewController::registerInReportsSection();
    TLDashboardViewController::registerInDashboardSection();
    ShellFacade::setShared(nullptr);  // the library's facade
    FSHelper::setApplicationDataDirectory(folder);
    TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
    UserDefaults::standardUserDefaults()->setInteger(0, QStringLiteral("AppModeSettingsKey"));
    bench_stall::MainLoopStall stall;
    stall.start();
    QElapsedTimer t;
    t.start();
    const double cpuAtStart = bench_stall::threadCpuMs();
    auto delegate = std::make_unique<macTalloraAppDelegate>();
    platform::ui::Application::shared()->setDelegate(delegate.get());
    delegate->applicationDidFinishLaunching();
    f[QStringLiteral("launch_ms")] = msSince(t);
    f[QStringLiteral("launch_cpu_ms")] = bench_stall::threadCpuMs() - cpuAtStart;
    macTalloraViewController* main = delegate->mainWindowController();
    auto* screen = main ? dynamic_cast<TLAccountsViewController*>(main->mainContentViewController()->accountsScreen()) : nullptr;
    auto list = [screen] { return screen ? screen->transactionsTableViewController() : nullptr; };
    // The rows are there once the list holds them and no search is left.
    auto rowsShown = [&] {
        TLBaseTransactionTableViewController* l = list();
        return l && bench_book::transactionRowsOf(*l) > 0 && TalloraManager::sharedManager()->searchThreadsManager()->runningSearchCount() == 0;
    };
    while (screen && !rowsShown() && t.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (TLBaseTransactionTableViewController* l = list()) {
        l->tableView()->displayIfNeeded();
        main->window()->widget()->repaint();
    }
    f[QStringLiteral("first_ms")] = msSince(t);
    f[QStringLiteral("first_cpu_ms")] = bench_stall::threadCpuMs() - cpuAtStart;
    stall.stop();
    f[QStringLiteral("longestStallMs")] = stall.longestGapMs();
    const TLBaseTransactionTableViewController* l = list();
    f[QStringLiteral("rows")] = l ? double(bench_book::transactionRowsOf(*l)) : 0.0;
    ManagedObjectContext* ctx = TalloraManager::sharedManager()->dataAccessor()->managedObjectContext();
    f[QStringLiteral("objects")] = double(ctx->registeredObjectCount());
    f[QStringLiteral("peak_MiB")] = procStatusMB("VmHWM:");
    // "All" in the side bar once the first rows show: from the click to the
    // list's first painted rows of every account, with the memory it adds.
    if (thenAll && l) {
        const double rssBefore = procStatusMB("VmRSS:");
        resetPeakMemory();
        bench_stall::MainLoopStall allStall;
        allStall.start();
        QElapsedTimer all;
        all.start();
        main->mainContentViewController()->showAllTransactions();
        // Rows of another account than the one shown before say the list
        // holds the new answer.
        const auto before = l->account();
        auto allShown = [&] {
            TLBaseTransactionTableViewController* shown = list();
            if (!shown || shown->account() || shown->isFillingRows()
                || TalloraManager::sharedManager()->searchThreadsManager()->runningSearchCount() != 0)
                return false;
            const long n = long(shown->rows().size());
            for (long i = 0; i < n; ++i)
                if (auto t = shown->transactionAtRowIndex(i); t && t->account() != before)
                    return true;
            return false;
        };
        while (!allShown() && all.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (TLBaseTransactionTableViewController* shown = list()) {
            shown->tableView()->displayIfNeeded();
            main->window()->widget()->repaint();
            f[QStringLiteral("all_rows")] = double(bench_book::transactionRowsOf(*shown));
        }
        f[QStringLiteral("all_ms")] = msSince(all);
        allStall.stop();
        f[QStringLiteral("all_longestStallMs")] = allStall.longestGapMs();
        f[QStringLiteral("all_added_MiB")] = procStatusMB("VmHWM:") - rssBefore;
        // The count questions the screens and reminders ask of the book.
        QElapsedTimer count;
        count.start();
        const qint64 counted = TalloraManager::sharedManager()->transactionsCountOfCurrentUser();
        f[QStringLiteral("count_ms")] = msSince(count);
        count.restart();
        TalloraManager::sharedManager()->currentUserHasAtLeast50TransactionsAndAtLeastOneOfThemIs14DaysOldAndUserIsNotLoggedWithSyncAccount();
        f[QStringLiteral("promotion_ms")] = msSince(count);
        f[QStringLiteral("counted")] = double(counted);
        if (!allShown())
            f[QStringLiteral("failure")] = QStringLiteral("All showed no rows");
        return finishStart(f, std::move(delegate));
    }
    // The user's first change once the rows show: an expense in the shown
    // account, through the facade with its balance snapshot and save.
    if (l && l->account()) {
        QElapsedTimer change;
        change.start();
        const auto made = TalloraManager::sharedManager()->createWithdrawTransactionForAccount(
            l->account(), QString(), QStringLiteral("First change"), QStringLiteral("Payee 3"), QStringLiteral("USD"), 12.5, 1.0, 12.5, 0.0,
            Date::now(), {}, {}, QString(), {}, QString(), {}, QString());
        f[QStringLiteral("first_change_ms")] = msSince(change);
        if (!made)
            f[QStringLiteral("failure")] = QStringLiteral("the first change was not made");
    }
    if (!screen)
        f[QStringLiteral("failure")] = QStringLiteral("the accounts screen was not built");
    else if (!l || bench_book::transactionRowsOf(*l) == 0)
        f[QStringLiteral("failure")] = QStringLiteral("the selected account showed no rows");
    return finishStart(f, std::move(delegate));
}

const bool kStartMeasure = bench_fresh::registerMeasure("start-to-rows", [](const QString& folder) { return startToFirstRows(folder, false); });
const bool kStartThenAllMeasure = bench_fresh::registerMeasure("start-then-all", [](const QString& folder) { return startToFirstRows(folder, true); });

// A start writes to its book (the selected section, repairs): each one runs
// on a copy of the day's book.
QString freshCopyOf(int transactions)
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tallora-startupbench-XXXXXX"));
    return bench_book::copyOfBook(bench_book::cachedStoredBook(transactions), dir.filePath(QStringLiteral("book"))).folder;
}

} // namespace

static void BM_StartupToFirstPaintedRows(benchmark::State& state)
{
    const int transactions = int(state.range(0));
    bench_fresh::runFresh(state, "start-to-rows", [transactions] { return freshCopyOf(transactions); });
}
BENCHMARK(BM_StartupToFirstPaintedRows)->Arg(10000)->Arg(100000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// "All" in the side bar right after the start: "all_ms" from the click to the
// first painted rows of every account, "all_added_MiB" the peak memory it adds.
static void BM_StartupThenAll(benchmark::State& state)
{
    const int transactions = int(state.range(0));
    bench_fresh::runFresh(state, "start-then-all", [transactions] { return freshCopyOf(transactions); });
}
BENCHMARK(BM_StartupThenAll)->Arg(100000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The floor: the selected account's rows of the last 90 days read by SQLite
// on a new connection, with the store's own indexes, newest first.
static void BM_PlainSqlOfTheFirstRows(benchmark::State& state)
{
    const bench_book::StoredBook& book = bench_book::cachedStoredBook(int(state.range(0)));
    bench_book::openWithStoreIndexes(book);
    const double from = double(QDateTime(QDate::currentDate().addDays(-90), QTime(0, 0)).toSecsSinceEpoch());
    long rows = 0;
    for (auto _ : state)
        rows = bench_book::readAccountRowsWithPlainSql(book, "GID", book.selectedAccountGID.toUtf8(), from);
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_PlainSqlOfTheFirstRows)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
