#pragma once
// The sync subsystem: the change recorder and its queue, the sync thread
// with its cycle, the update of the store from downloaded commands and the
// upkeep when an update ends. Plugged into the facade as its SyncSubsystem.
//
// Threads. The sync thread of the signed-in user (one at a time: starting
// one asks the one before to stop) runs cycles back to back:
// wait until sync operations are allowed, take the sync-process, exclusive
// and report locks (released exactly once on every exit), check the account,
// exchange the queued local changes for the other devices' ones, apply them
// (one transaction), release the locks, announce the end, pause 15 s. Every
// read or change of the store runs on the main thread through the facade's
// sync call and is waited for; the network calls run on the sync thread.
// The main thread never waits for a sync lock.
//
// Time. Pauses and the cycle's clock go through SyncThreadClock, so tests
// run the cycle's rules without sleeping; the thread starts 2 s after it is
// asked for, on the facade's clock.
#include "core/manager/FacadeSubsystems.h"
#include "core/sync/client/SyncCommandDTO.h"
#include "core/sync/client/SyncService.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class SyncCommitQueue;
class SyncThread;
class SyncUpdateApplier;
class SyncReceiptsQueue;
class TalloraManager;
class User;

// The sync thread's clock: its pauses and the cycle's time.
class SyncThreadClock {
public:
    virtual ~SyncThreadClock() = default;
    virtual double secondsSince1970() = 0;
    // Sleeps the calling (sync) thread.
    virtual void sleep(double seconds) = 0;
};

// The clock of the running program.
class SystemSyncThreadClock : public SyncThreadClock {
public:
    double secondsSince1970() override;
    void sleep(double seconds) override;
};

// What one cycle ended with, and the pause it asks for before the next.
enum class SyncCycleOutcome {
    Cancelled,         // the thread was asked to stop
    SkippedOpenWiFi,   // the user does not sync over open Wi-Fi
    AuthRefused,       // the service refused the login (26)
    LoggedOut,         // the third refusal in a row: the user was logged out
    BadVersion,        // the service expects a newer client, or the check failed
    ExchangeFailed,    // the exchange failed; nothing changed here
    MissingObjects,    // the service lacks objects: they were queued again
    NothingMissing,    // a missing-objects check found everything in place
    Updated,           // exchanged and applied
    UpdateFailed,      // exchanged, but the update was not saved
    TimedOut,          // a call did not end within its time-out; nothing changed here
    SecureConnectionFailed,  // the TLS connection to the service failed; nothing changed here
    UnreadableRecords, // the download held records that do not read; nothing was applied
};

struct SyncCyclePause {
    double seconds = 0;
    bool wakeOnCancel = true;
};

struct SyncCycleResult {
    SyncCycleOutcome outcome = SyncCycleOutcome::Cancelled;
    SyncCyclePause pause;
    int errorCode = 0;
};

class SyncEngine : public SyncSubsystem, public std::enable_shared_from_this<SyncEngine> {
public:
    // Constants of the cycle.
    static constexpr double kPollInterval = 0.015;
    static constexpr double kPauseAfterCycle = 15.0;
    static constexpr double kPauseAfterVersionProblem = 20.0;
    // After a refusal of a password this device has replaced meanwhile.
    static constexpr double kPauseAfterReplacedPassword = 1.0;
    static constexpr int kAuthFailuresToLogOut = 3;
    static constexpr double kThreadStartDelay = 2.0;
    static constexpr int kStatusAuthRefused = 26;
    static constexpr int kStatusObjectsMissing = 37;
    // Cycles in a row a downloaded record may fail to read before the user
    // is told (the Sync menu's status shows it until the record reads).
    static constexpr int kUnreadableCyclesToReport = 3;

    explicit SyncEngine(std::shared_ptr<SyncThreadClock> clock = nullptr);
    ~SyncEngine() override;

    // The engine plugged into the facade, or none.
    static std::shared_ptr<SyncEngine> shared();

    // ---- SyncSubsystem
    void initSyncServiceConfig() override;
    void setSyncServiceVersion(int version) override;
    void setUserLocale(const QString& languageCode) override;
    void invalidateAccessTokenForLogin(const QString& login) override;
    void authorizeSyncAccountEmail(const QString& email, const QString& password, std::function<void(SyncCredentialCheck)> done) override;
    void startSyncThreadForUser(const std::shared_ptr<User>& user) override;
    void stopSyncThreadForUser(const std::shared_ptr<User>& user) override;
    void enableSync() override;
    void disableSync() override;
    void logOutFromSyncAccount() override;
    void setupSyncNotificationsObservers(TalloraManager& facade) override;
    // Receipts: the files go here and their deletion is queued for the
    // storage; the timer's run works through the current user's queue.
    void deleteTransactionsReceiptsFiles(const ObjectPtr& transaction) override;
    bool isReceiptStorageSignedIn() override;
    void processReceiptQueue() override;
    void addReceiptToSyncQueue(const QString& absolutePath, ReceiptSyncOperation operation) override;
    void syncOnPaymentPlanCreated(const Notification& event) override;
    void syncOnPaymentPlanChanged(const Notification& event) override;
    void facadeWillClose(TalloraManager& facade) override;

    // ---- parts (main thread; made for the facade on first use)
    SyncCommitQueue& queue();
    SyncUpdateApplier& applier();
    SyncReceiptsQueue& receipts();
    SyncThreadClock& threadClock() { return *m_clock; }

    // ---- the thread
    void disableSyncForUser(const std::shared_ptr<User>& user);
    bool isSyncInProgress();
    bool tryLockSyncThread();
    void unlockSyncThread();
    bool hasRunningThread() const;
    // Stops every sync thread and waits (serving the main loop) until each
    // has ended; afterwards no sync thread touches the store.
    void stopAllSyncThreadsAndWait();
    // Stops every sync thread without waiting: each leaves at its next check
    // (between two requests, records or slices, a request within its poll);
    // its last main-thread calls (taking back an unfinished update, the end
    // events, the last save) come later through the main loop.
    void cancelAllSyncThreads();
    // The thread body (sync thread).
    void syncThreadFunc(SyncThread& thread);
    // One cycle for the user on the calling (sync) thread, from the locks to
    // the end events; the pause it asks for is not taken.
    SyncCycleResult runCycle(const std::shared_ptr<User>& user);
    // One cycle on a sync thread of its own, the main loop served while it
    // runs; the result once it has ended (the "cycle now" of tests and tools).
    SyncCycleResult cycleNow(const std::shared_ptr<User>& user);
    // This device's own password change, from the request to the service
    // until its answer is stored (main thread): while one runs, or after it,
    // a refusal of the password a cycle took before is no sign of a change
    // made elsewhere and never counts towards the log-out.
    void ownPasswordChangeBegan() { ++m_ownPasswordChanges; }
    void ownPasswordChangeEnded() { m_ownPasswordChanges = std::max(0, m_ownPasswordChanges - 1); }
    // The cycling threads not yet asked to stop (tests).
    int liveCyclingThreadCount() const;
    // The pause: one sleep, or up to 20 slices ended early by cancellation.
    void sleepForTimeInterval(double seconds, bool wakeOnCancel);
    static bool isCurrentThreadCancelled();
    // Test drivers: told on the main thread after each command an update
    // applies, with the number applied so far.
    void setCommandAppliedObserver(std::function<void(qint64 applied)> observer) { m_commandApplied = std::move(observer); }

    // ---- main-thread steps of the cycle
    void forceSyncObjectsCommit(const QStringList& gids, const std::shared_ptr<User>& user);
    // The user's bank logins sealed again under the account's key where they
    // are not yet, each change recorded for the other devices.
    void resealOnlineSecrets(const std::shared_ptr<User>& user);

    // ---- the resync-missing list (our own file, written whole under one lock)
    static QString resyncMissingListPath();
    QSet<QString> resyncMissingLogins();
    void addLoginToResyncMissing(const QString& login);
    void removeLoginFromResyncMissing(const QString& login);

    // ---- wiring and end-of-update upkeep (main thread)
    void onSyncUpdateStarted(const Notification& event);
    void onSyncUpdateEnded(const Notification& event);
    void handleTransfersExchangeRatesForUser(const std::shared_ptr<User>& user);

    // The downloaded records of the login that failed to read in each of
    // the last kUnreadableCyclesToReport cycles or more: the sync error the
    // Sync menu shows (any thread). Empty once an update is applied again.
    QStringList reportedUnreadableRecords(const QString& login) const;

    // Process-wide: the "too old a client" announcement was made.
    static bool wasBadVersionAnnounced() { return s_badVersionAnnounced.load(); }
    static void resetBadVersionAnnouncementForTesting() { s_badVersionAnnounced = false; }

private:
    struct Copy {
        QString login;
        QString password;
        int revision = 0;
        QString language;
        qint64 migrationState = 0;
    };
    TalloraManager* facade() const;
    void ensureParts();
    void registerHandlers(TalloraManager& facade);
    void reapFinishedThreads();
    // Asks every cycling thread to stop (main thread).
    void cancelCyclingThreads();
    // The refused password is the one the cycle copied at its start.
    SyncCycleResult afterAuthRefusal(const std::shared_ptr<User>& user, const QString& refusedPassword, double pause, bool wakeOnCancel);
    void callMain(const std::function<void()>& fn, bool callIfCancelled = false);
    void writeResyncMissing(const QSet<QString>& logins);
    // After an exchange: the records that did not read this cycle (none
    // after an applied update), counted per GID over consecutive cycles.
    void noteUnreadableRecords(const QString& login, const QStringList& gids);

    std::shared_ptr<SyncThreadClock> m_clock;
    TalloraManager* m_partsFacade = nullptr;
    std::unique_ptr<SyncCommitQueue> m_queue;
    std::unique_ptr<SyncUpdateApplier> m_applier;
    std::unique_ptr<SyncReceiptsQueue> m_receipts;
    std::vector<std::shared_ptr<SyncThread>> m_threads;  // main thread
    std::shared_ptr<SyncThread> m_current;
    std::mutex m_resyncLock;
    std::function<void(qint64)> m_commandApplied;
    int m_ownPasswordChanges = 0;  // main thread
    mutable std::mutex m_unreadableLock;  // the two fields below
    QString m_unreadableLogin;
    QHash<QString, int> m_unreadableCycles;  // GID -> cycles in a row it did not read
    static std::atomic<bool> s_badVersionAnnounced;
};
