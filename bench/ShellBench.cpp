// The main window's shell on a stored book of 100k transactions over five
// accounts: validating every item of the menu bar, as opening each menu
// does (beside it, the plain SQL count of the user's accounts that the
// enabling rules need); and a tallora:// link handed by a second start of
// the program to a running one, measured as the second process's whole run.
#include "StoredBook.h"

#include "app/shell/ShellFacade.h"
#include "app/shell/macTalloraViewController.h"
#include "core/foundation/FSHelper.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/TalloraManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Menu.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <thread>

namespace {

constexpr int kBookTransactions = 100000;

// The menu and SQL benchmarks both take their book from here, so the two figures describe the same
// data.
const bench_book::StoredBook& book()
{
    return bench_book::processBook(QStringLiteral("shellbench"), kBookTransactions);
}

// The constructor changes process-wide state (data folder, clock, shared facade) and the
// destructor clears it, so only one of these may be alive at a time.
struct Shown {
    std::unique_ptr<macTalloraViewController> controller;
    Shown()
    {
        // Folder and clock are set before sharedManager() is called, so a manager created by that
        // call starts on this book with the manual clock.
        FSHelper::setApplicationDataDirectory(book().folder);
        TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
        // Null selects the library's own facade instead of one installed by other code.
        ShellFacade::setShared(nullptr);
        TalloraManager::sharedManager();
        controller = std::make_unique<macTalloraViewController>();
        controller->showWindow();
        // Handles what showing the window has queued, which would otherwise run inside the timed
        // loop.
        QCoreApplication::processEvents();
    }
    ~Shown()
    {
        // The window goes while the manager still exists; clock and folder are cleared only after
        // the manager is gone.
        controller.reset();
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        FSHelper::setApplicationDataDirectory(QString());
    }
};

// Counts enabled items depth first; menu must not be null. An item with a submenu counts itself
// too: an enabled one over three enabled entries adds 4. Submenus of disabled items are walked as
// well.
int validateAll(platform::ui::Menu* menu)
{
    int n = 0;
    menu->update();
    for (platform::ui::MenuItem* item : menu->itemArray()) {
        n += item->isEnabled() ? 1 : 0;
        if (item->submenu())
            n += validateAll(item->submenu());
    }
    return n;
}

} // namespace

static void BM_ValidateEveryMenuItem(benchmark::State& state)
{
    Shown s;
    int enabled = 0;
    for (auto _ : state) {
        // Restarted in each pass, so the counter reports one walk of the menus and not a sum over
        // passes.
        enabled = 0;
        for (platform::ui::MenuItem* top : s.controller->mainMenu()->itemArray())
            enabled += validateAll(top->submenu());
        benchmark::DoNotOptimize(enabled);
    }
    state.counters["enabled"] = enabled;
}
BENCHMARK(BM_ValidateEveryMenuItem)->Unit(benchmark::kMicrosecond);

static void BM_PlainSqlCountOfAccounts(benchmark::State& state)
{
    const QByteArray path = book().path.toUtf8();
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM Z_Account", -1, &st, nullptr);
    long count = 0;
    for (auto _ : state) {
        // Rewinds the statement so that each pass runs the count again. Without it, the step after
        // a row would only return SQLITE_DONE.
        sqlite3_reset(st);
        if (sqlite3_step(st) == SQLITE_ROW)
            count = sqlite3_column_int64(st, 0);
        benchmark::DoNotOptimize(count);
    }
    // The statement is finalized first, because sqlite3_close refuses a connection that still has
    // one open.
    sqlite3_finalize(st);
    sqlite3_close(db);
    state.counters["accounts"] = double(count);
}
BENCHMARK(BM_PlainSqlCountOfAccounts)->Unit(benchmark::kMicrosecond);

static void BM_LinkHandedToTheRunningProgram(benchmark::State& state)
{
    QTemporaryDir data(QDir::tempPath() + QStringLiteral("/tallora-handover-XXXXXX"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The running program, the probes and the timed starts all get this same folder.
    env.insert(QStringLiteral("TALLORA_DATA_DIR"), data.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess running;
    running.setProcessEnvironment(env);
    running.start(QStringLiteral(TALLORA_PROGRAM_PATH), {});
    running.waitForStarted();
    // Ready once a second start is told to end (the first try may come before the lock).
    for (int i = 0; i < 100; ++i) {
        QProcess probe;
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral(TALLORA_PROGRAM_PATH), {QStringLiteral("tallora://nothing")});
        probe.waitForFinished(10000);
        if (probe.exitCode() == 0 && running.state() == QProcess::Running)
            break;
        // A hundred tries give about 5 s of pauses, plus the time the probes themselves take.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (auto _ : state) {
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(QStringLiteral(TALLORA_PROGRAM_PATH), {QStringLiteral("tallora://income")});
        second.waitForFinished(10000);
        if (second.exitCode() != 0)
            state.SkipWithError("the second start did not hand over");
    }
    running.terminate();
    running.waitForFinished(10000);
}
// The library would otherwise choose the pass count from this process's CPU time, of which waiting
// for a child uses very little.
BENCHMARK(BM_LinkHandedToTheRunningProgram)->Unit(benchmark::kMillisecond)->Iterations(10);
