// Start-up to the first painted main window: the application delegate's
// launch (states, main window, side bar, content area with its first screens,
// restored section) until the window's first paint has run.
//
// The book is a stand-in with N accounts and budgets: the shell must cost the
// same whatever N is, since the first screen shows only what it needs. The run
// against a stored book of 100k transactions joins once the store is wired
// into the shell's facade.
#include "app/shell/ShellFacade.h"
#include "app/shell/macTalloraAppDelegate.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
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
    bool isProtectionPasswordCorrect(const QString&) override { return true; }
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
