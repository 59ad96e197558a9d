// A backup of a data folder with a saved book and 1,000 receipt pictures,
// made by the backup manager on its worker while the main loop keeps
// turning (the longest turn is reported), beside zip -r of the same folder
// by itself. A frame is 16 ms.
#include "app/settings/TLBackupManager.h"
#include "core/foundation/FSHelper.h"
#include "core/foundation/TLDefaultsStorage.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/TalloraManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/ZipArchive.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

namespace {

struct Folder {
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/tallora-backup-bench-XXXXXX")};
    QString data, backups;
    TalloraManager* facade = nullptr;
    Folder()
    {
        data = dir.path() + QStringLiteral("/data");
        backups = dir.path() + QStringLiteral("/backups");
        FSHelper::setApplicationDataDirectory(data);
        UserDefaults::setStorageDirectory(dir.path() + QStringLiteral("/defaults"));
        TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
        facade = TalloraManager::sharedManager();
        facade->enableShowAccountBalanceRunning(true);
        facade->saveData();
        QDir().mkpath(data + QStringLiteral("/Images"));
        const QByteArray picture(40 * 1024, 'j');
        for (int i = 0; i < 1000; ++i) {
            QFile f(QStringLiteral("%1/Images/receipt-%2.jpg").arg(data).arg(i));
            f.open(QIODevice::WriteOnly);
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

void BM_BackupOnTheWorker(benchmark::State& state)
{
    Folder& f = folder();
    TLBackupManager* m = TLBackupManager::sharedInstance();
    m->setShowsProgressWindow(false);
    m->setFailureHandler([](const QString&) {});
    double longestTurnMs = 0;
    int progressCalls = 0;
    m->setProgressHandler([&](double) { ++progressCalls; });
    for (auto _ : state) {
        bool ended = false;
        m->setBackupEndedHandler([&](const BackupOutcome&) { ended = true; });
        m->doBackup();
        QElapsedTimer turn;
        turn.start();
        while (!ended) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            longestTurnMs = std::max(longestTurnMs, double(turn.nsecsElapsed()) / 1e6);
            turn.restart();
        }
    }
    state.counters["longest_main_loop_turn_ms"] = longestTurnMs;
    state.counters["progress_updates"] = progressCalls;
    (void)f;
}
BENCHMARK(BM_BackupOnTheWorker)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ZipAloneOfTheSameFolder(benchmark::State& state)
{
    Folder& f = folder();
    const QString out = f.dir.path() + QStringLiteral("/plain.zip");
    for (auto _ : state) {
        QFile::remove(out);
        QString why;
        platform::ZipArchive::zipFolder(QFileInfo(f.data).absolutePath(), QFileInfo(f.data).fileName(), out, &why);
    }
}
BENCHMARK(BM_ZipAloneOfTheSameFolder)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
