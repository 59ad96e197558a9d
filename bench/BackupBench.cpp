// A backup of a data folder with the stored 100k book and 1,000 receipt
// pictures of 40 KB, made by the backup manager on its worker while the main
// loop runs, beside what the same copy takes by hand: "sqlite3 .backup" of
// the store plus "zip -r" of the folder. Reported with the backup: the
// longest main-loop stall ("longest_stall_ms", a timer probe; target 50 ms)
// and the longest wait between two moves of the bar ("longest_bar_wait_ms"),
// and the probe alone on an idle loop for the machine's own share of it.
#include "MainLoopStall.h"
#include "StoredBook.h"

#include "app/settings/TLBackupManager.h"
#include "core/foundation/FSHelper.h"
#include "core/foundation/TLDefaultsStorage.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/TalloraManager.h"
#include "platform/foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <benchmark/benchmark.h>

namespace {

constexpr int kTransactions = 100000;
constexpr int kReceipts = 1000;

struct Folder {
    QString data, backups, scratch;
    TalloraManager* facade = nullptr;
    Folder()
    {
        QTemporaryDir& dir = bench_book::benchFolder(QStringLiteral("backupbench"));
        const bench_book::StoredBook book = bench_book::processBook(QStringLiteral("backupbench"), kTransactions);
        data = book.folder;
        backups = dir.filePath(QStringLiteral("backups"));
        scratch = dir.filePath(QStringLiteral("scratch"));
        FSHelper::setApplicationDataDirectory(data);
        UserDefaults::setStorageDirectory(dir.filePath(QStringLiteral("defaults")));
        TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
        facade = TalloraManager::sharedManager();
        facade->saveData();
        QDir().mkpath(data + QStringLiteral("/Images"));
        const QByteArray picture(40 * 1024, 'j');
        for (int i = 0; i < kReceipts; ++i) {
            QFile f(QStringLiteral("%1/Images/receipt-%2.jpg").arg(data).arg(i));
            if (f.open(QIODevice::WriteOnly))
                f.write(picture);
        }
        TLDefaultsStorage::setBackupsFolderPath(backups);
        TLDefaultsStorage::setNumberOfBackupsToKeep(1);
    }
};

Folder& folder()
{
    static Folder f;
    return f;
}

QString storeFileIn(const QString& dataFolder)
{
    const QStringList stores = QDir(dataFolder).entryList({QStringLiteral("*.sqlite")}, QDir::Files);
    return stores.isEmpty() ? QString() : QDir(dataFolder).filePath(stores.front());
}

void BM_BackupOnTheWorker(benchmark::State& state)
{
    Folder& f = folder();
    TLBackupManager* m = TLBackupManager::sharedInstance();
    m->setShowsProgressWindow(false);
    QString failure;
    m->setFailureHandler([&](const QString& text) { failure = text; });
    bench_stall::MainLoopStall probe;
    double longestStall = 0, longestBarWait = 0;
    int moves = 0;
    QElapsedTimer sinceMove;
    m->setProgressHandler([&](double) {
        longestBarWait = std::max(longestBarWait, double(sinceMove.nsecsElapsed()) / 1e6);
        sinceMove.restart();
        ++moves;
    });
    for (auto _ : state) {
        bool ended = false;
        m->setBackupEndedHandler([&](const BackupOutcome&) { ended = true; });
        probe.start();
        sinceMove.start();
        m->doBackup();
        while (!ended)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        longestBarWait = std::max(longestBarWait, double(sinceMove.nsecsElapsed()) / 1e6);
        probe.stop();
        longestStall = std::max(longestStall, probe.longestGapMs());
    }
    if (!failure.isEmpty())
        state.SkipWithError(failure.toUtf8().constData());
    state.counters["longest_stall_ms"] = longestStall;
    state.counters["longest_bar_wait_ms"] = longestBarWait;
    state.counters["bar_moves"] = benchmark::Counter(double(moves) / double(state.iterations()));
    (void)f;
}
BENCHMARK(BM_BackupOnTheWorker)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The backup a quit waits for ("Backup on quit" chosen), as the quit runs
// it: behind its progress window, the program ending in its completion.
// Beside the time to the end: the longest main-loop stall from the quit's
// call to its completion ("longest_stall_ms"), and how long the user saw
// nothing of it (from the call to the first turn with the progress window
// up, "to_progress_window_ms").
void BM_QuitBackupBehindItsWindow(benchmark::State& state)
{
    Folder& f = folder();
    TLBackupManager* m = TLBackupManager::sharedInstance();
    m->setShowsProgressWindow(true);
    QString failure;
    m->setFailureHandler([&](const QString& text) { failure = text; });
    m->setProgressHandler({});
    TLDefaultsStorage::setBackupsCreationIsEnabled(true);
    TLDefaultsStorage::setBackupsCreationFrequency(0);
    bench_stall::MainLoopStall probe;
    double longestStall = 0, toWindow = 0;
    for (auto _ : state) {
        bool done = false;
        m->setBackupEndedHandler({});
        probe.start();
        QElapsedTimer call;
        call.start();
        m->doBackupOnWillQuitAppActionIfNecessary([&] { done = true; });
        // The window is up once a turn has run with it shown.
        QCoreApplication::processEvents();
        toWindow = std::max(toWindow, m->progressWindowIsShown() ? double(call.nsecsElapsed()) / 1e6 : -1.0);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        probe.stop();
        longestStall = std::max(longestStall, probe.longestGapMs());
    }
    if (!failure.isEmpty())
        state.SkipWithError(failure.toUtf8().constData());
    state.counters["longest_stall_ms"] = longestStall;
    state.counters["to_progress_window_ms"] = toWindow;
    TLDefaultsStorage::setBackupsCreationIsEnabled(false);
    (void)f;
}
BENCHMARK(BM_QuitBackupBehindItsWindow)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The probe alone on an idle loop for as long as a backup takes: what the
// machine's own load makes of the stall figure above.
void BM_IdleLoopStall(benchmark::State& state)
{
    bench_stall::MainLoopStall probe;
    double longest = 0;
    for (auto _ : state) {
        probe.start();
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        probe.stop();
        longest = std::max(longest, probe.longestGapMs());
    }
    state.counters["longest_stall_ms"] = longest;
}
BENCHMARK(BM_IdleLoopStall)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same by hand: the store copied with sqlite3's .backup into a copy of
// the folder's other files, then zip -r of that copy.
void BM_SqliteBackupPlusZipOfTheSameFolder(benchmark::State& state)
{
    Folder& f = folder();
    const QString copy = f.scratch + QStringLiteral("/book");
    const QString archive = f.scratch + QStringLiteral("/plain.zip");
    const QString store = storeFileIn(f.data);
    for (auto _ : state) {
        state.PauseTiming();
        QDir(f.scratch).removeRecursively();
        QDir().mkpath(copy + QStringLiteral("/Images"));
        state.ResumeTiming();
        QProcess::execute(QStringLiteral("sqlite3"), {store, QStringLiteral(".backup '%1'").arg(copy + QStringLiteral("/book.sqlite"))});
        for (const QString& name : QDir(f.data + QStringLiteral("/Images")).entryList(QDir::Files))
            QFile::copy(f.data + QStringLiteral("/Images/") + name, copy + QStringLiteral("/Images/") + name);
        QProcess zip;
        zip.setWorkingDirectory(f.scratch);
        zip.start(QStringLiteral("zip"), {QStringLiteral("-r"), QStringLiteral("-q"), archive, QStringLiteral("book")});
        zip.waitForFinished(-1);
    }
}
BENCHMARK(BM_SqliteBackupPlusZipOfTheSameFolder)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
