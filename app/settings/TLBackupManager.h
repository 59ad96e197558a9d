#pragma once
// Backups of the data folder (the book, the rate and quote caches, the
// receipt pictures and the per-user folders), made on a timer or at quit and
// pruned to the chosen number; and the restore of one of them in place of the
// data folder.
//
// A backup is made on a worker: the store is copied with SQLite's online
// backup (never file by file while it is open), the other files are copied
// beside it (the store's log files, the program's lock and temporary files
// left out), the copy is zipped by the system's zip, the archive is tested
// with unzip -t and only then gets its dated name, readable by its owner
// alone. Pruning removes only staging folders this program made whose
// backup no longer runs. A restore checks the archive's listing before anything is unpacked,
// unpacks it into a fresh folder beside the data folder, checks the store in
// it, and only then swaps the folders, with a journal that the next start
// reads to finish or undo a swap a crash cut short.
#include "platform/foundation/Date.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QTimer;
class BackupProgressWindow;

inline const QString kDidChangeBackupSettingsNotification = QStringLiteral("didChangeBackupSettings");

// What one backup attempt did, in words for the user when it failed.
struct BackupOutcome {
    bool ok = false;
    QString path;     // the finished backup
    QString failure;  // the failure text ("ERROR CREATE DIRECTORY FOR BACKUPS - …" and the like)
};

// The work of a backup and of the restore's checks, free of the manager's
// state so that it runs on a worker (and in tests) as it is.
namespace BackupWork {
// "TalloraBackup_2017-03-05_21-07-44+0200.zip" for the date, in the local time zone.
QString backupNameForDate(const Date& date);
// Whether a name in the backups folder is one of this program's backups, and
// its date; the "TalloraBackup_2017-03-05 21:07:44 +0200" of older backups too.
bool isValidRegilarBackupFolderName(const QString& name);
std::optional<Date> dateFromBackupName(const QString& name);

// Makes one backup of dataFolder into backupsFolder; progress runs on the worker (0..1).
BackupOutcome makeBackup(const QString& dataFolder, const QString& backupsFolder, const Date& now,
                         const std::function<void(double)>& progress = {});
// Deletes the oldest backups beyond keep; answers the failures.
QStringList pruneBackups(const QString& backupsFolder, int keep);

// The unpacked and checked book of an archive, waiting beside the data folder.
struct StagedRestore {
    QString stagingFolder;  // root/"Data_Restore-…", removed when done
    QString bookFolder;     // stagingFolder + the archive's one top folder
};
// Checks the listing (no absolute, ".." or link entries, one top folder),
// unpacks into a fresh folder under rootFolder and checks the store there.
bool stageRestore(const QString& archive, const QString& rootFolder, StagedRestore* staged, QString* error);
// The steps of the swap, for tests that cut it short. The journal is
// removed last, after the old book and the staging folder are gone.
enum class SwapStep { JournalWritten = 1, OldSetAside = 2, NewMovedIn = 3, Done = 4 };
// Swaps the staged book in for dataFolder; on failure puts the old one back.
// stopAfter cuts the work short after that step, as a crash would.
bool swapInStagedRestore(const StagedRestore& staged, const QString& dataFolder, QString* error,
                         std::optional<SwapStep> stopAfter = std::nullopt);
// At start, before the data folder is used: finishes a swap that reached the
// new folder, else undoes it; removes what a cut-short restore left.
void finishOrUndoInterruptedRestore(const QString& dataFolder);
QString restoreJournalPath(const QString& dataFolder);
} // namespace BackupWork

class TLBackupManager : public QObject {
    Q_OBJECT
public:
    static TLBackupManager* sharedInstance();
    // The singleton if it was made; never makes it.
    static TLBackupManager* existingInstance();
    // Tests: drops the singleton (a new one is made on the next call).
    static void resetSharedInstance();
    // Registers the launch and quit entries with the shell.
    static void registerWithShell();
    ~TLBackupManager() override;

    // Settings (forwarded to the defaults storage).
    static bool backupsCreationIsEnabled();
    static void setBackupsCreationIsEnabled(bool on);
    static QString backupsFolderPath();
    static void setBackupsFolderPath(const QString& path);
    static int backupsCreationFrequency();
    static void setBackupsCreationFrequency(int code);
    static int numberOfBackupsToKeep();
    static void setNumberOfBackupsToKeep(int n);
    static std::optional<Date> lastDataOfBackupSaving();
    // Seconds between backups for a frequency code; -1 for at quit (and unknown codes).
    static double actualTimeInterval(int frequency);

    QStringList pathesToTalloraRegularBackupFoldersWhichLocatedInGeneralBackupFolder() const;
    int countOfAlreadyCreatedRegularBackups() const;

    // Launch entry: a failure of the quit-time backup is shown once; then the timer.
    void startBackupManagerIfBackupsCreationIsEnabled();
    // Quit entry: with backups at quit, makes one and runs done when it has ended.
    void doBackupOnWillQuitAppActionIfNecessary(std::function<void()> done);
    void didChangeSettings();
    // Starts a backup on the worker; false when one runs already.
    bool doBackup();
    bool isBackupRunning() const { return backupIsCreatingNow_; }
    void startWorking();
    void stopWorking();
    void restart();
    // Prunes the folder to the number to keep, on the backups' worker after
    // any backup that runs.
    void controlNumberOfBackupFiles();
    // Seconds until the pending timer fires, or none.
    std::optional<double> pendingTimerInterval() const;

    // Replaces the data folder with the backup; done runs on the main thread
    // with the outcome (the failure text when it failed). Nothing of the
    // book is touched before the archive and its store have passed their checks.
    bool isRestoring() const { return restoring_; }
    void restoreFromBackup(const QString& archivePath, std::function<void(bool ok, const QString& failure)> done);

    // Where outcomes go: failures (default: the failure alert, or stored for
    // the next launch with backups at quit), progress (0..1, main thread) and
    // the end of every attempt.
    void setFailureHandler(std::function<void(const QString&)> fn) { failureHandler_ = std::move(fn); }
    void setProgressHandler(std::function<void(double)> fn) { progressHandler_ = std::move(fn); }
    void setBackupEndedHandler(std::function<void(const BackupOutcome&)> fn) { endedHandler_ = std::move(fn); }
    void onBackupFailure(const QString& text);
    // Whether a backup nobody watches shows its bar in a small window (on by default).
    void setShowsProgressWindow(bool on) { showsProgressWindow_ = on; }
    // Whether the progress window of a backup no pane asked for is on screen.
    bool progressWindowIsShown() const;
    bool isShowingProgressWindow() const { return progressWindow_ != nullptr; }
    static void showFailureAlertWithDetails(const QString& text);

private:
    TLBackupManager();
    void didBackup(const BackupOutcome& outcome);
    void runBackup(std::function<void()> done);

    std::unique_ptr<QTimer> backupTimer_;
    bool backupIsCreatingNow_ = false;
    bool restoring_ = false;
    bool quitBackup_ = false;
    bool showsProgressWindow_ = true;
    std::unique_ptr<BackupProgressWindow> progressWindow_;
    std::function<void(const QString&)> failureHandler_;
    std::function<void(double)> progressHandler_;
    std::function<void(const BackupOutcome&)> endedHandler_;
    std::shared_ptr<std::atomic<bool>> alive_;
};
