// Start-up to the first painted main window: the application delegate's
// launch (states, main window, side bar, content area with its first screens,
// restored section) until the window's first paint has run.
//
// Two books: a stand-in with N accounts and budgets, which measures the shell
// alone; and a real stored book of 0, 10k or 100k transactions opened through
// the library (the facade's start, its repairs and the main window's first
// screen). Both must cost the same whatever N is, since the first screen
// shows only what it needs; "objects" counts what the store's context holds
// once the window has been painted.
#include "StoredBook.h"
#include "app/shell/ShellFacade.h"
#include "app/shell/macTalloraAppDelegate.h"
#include "core/foundation/FSHelper.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/TalloraManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTemporaryDir>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <map>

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

QTemporaryDir& storedBooksDir()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tallora-startupbench-XXXXXX"));
    return dir;
}

// One book per size, written on first use in the run.
const bench_book::StoredBook& storedBook(int transactions)
{
    static std::map<int, bench_book::StoredBook> books;
    auto it = books.find(transactions);
    if (it == books.end())
        it = books.emplace(transactions, bench_book::writeStoredBook(storedBooksDir().filePath(QString::number(transactions)), transactions)).first;
    return it->second;
}

} // namespace

static void BM_StartupOnStoredBook(benchmark::State& state)
{
    const bench_book::StoredBook& book = storedBook(int(state.range(0)));
    ShellFacade::setShared(nullptr);  // the library's facade
    FSHelper::setApplicationDataDirectory(book.folder);
    TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
    double objects = 0, launchMs = 0;
    for (auto _ : state) {
        UserDefaults::standardUserDefaults()->setInteger(0, QStringLiteral("AppModeSettingsKey"));
        PaintWatch watch;
        QElapsedTimer t;
        t.start();
        auto delegate = std::make_unique<macTalloraAppDelegate>();
        platform::ui::Application::shared()->setDelegate(delegate.get());
        delegate->applicationDidFinishLaunching();
        launchMs += double(t.nsecsElapsed()) / 1e6;
        if (!delegate->mainWindowController()) {
            state.SkipWithError("the main window was not built");
            break;
        }
        QWidget* w = delegate->mainWindowController()->window()->widget();
        w->installEventFilter(&watch);
        while (!watch.painted && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        state.PauseTiming();
        auto* content = delegate->mainWindowController()->mainContentViewController();
        if (!content->selectedAccount() || ShellFacade::shared()->gidOf(content->selectedAccount()) != book.selectedAccountGID)
            state.SkipWithError("the selected account was not restored");
        ManagedObjectContext* ctx = TalloraManager::sharedManager()->dataAccessor()->managedObjectContext();
        objects = double(ctx->registeredObjectCount());
        if (ctx->countForFetchRequest(FetchRequest(QStringLiteral("Transaction"))) != book.transactions)
            state.SkipWithError("the book does not hold its transactions");
        w->removeEventFilter(&watch);
        platform::ui::Application::shared()->setDelegate(nullptr);
        delegate.reset();
        TalloraManager::destroySharedManagerForTesting();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        if (!watch.painted)
            state.SkipWithError("the main window was never painted");
    }
    state.counters["objects"] = objects;
    // The launch itself (facade, store, main window built), before the first paint.
    state.counters["launch_ms"] = benchmark::Counter(launchMs, benchmark::Counter::kAvgIterations);
    TalloraManager::setClockForSharedManager(nullptr);
    FSHelper::setApplicationDataDirectory(QString());
}
BENCHMARK(BM_StartupOnStoredBook)->Arg(0)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);
