/*
 * Runs the user's sync with the service on background threads and holds the parts the cycles
 * share: the commit queue, the update applier and the receipts queue. A cycling thread waits until
 * sync is allowed, runs one cycle, pauses as the cycle's result says and repeats until cancelled.
 * A cycle takes three locks, copies the user's login values on the main thread, checks log-in and
 * client version, copies the queue, exchanges it for updates and hands those to the applier. Model
 * objects are reached through main-thread calls, while network calls and sleeps stay on the sync
 * thread. Cancelling is cooperative: long steps are followed by a check of the thread's flag.
 */
#include "core/sync/engine/SyncEngine.h"

#include "core/foundation/FSHelper.h"
#include "core/foundation/LanguageSwitcherManager.h"
#include "core/foundation/Logging.h"
#include "core/foundation/SyncClientConfig.h"
#include "core/foundation/TLDefaultsStorage.h"
#include "core/manager/FacadeModelAccess.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/AppSettings.h"
#include "core/model/LinkedEntities.h"
#include "core/model/StoredSecrets.h"
#include "core/model/SyncCommand.h"
#include "core/model/SyncObject.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/Transaction.h"
#include "core/model/User.h"
#include "core/sync/apply/SyncApplierTable.h"
#include "core/sync/apply/SyncUpdateApplier.h"
#include "core/sync/engine/SyncCommitQueue.h"
#include "core/sync/engine/SyncThread.h"
#include "core/sync/receipts/DropboxCloudService.h"
#include "core/sync/receipts/SyncReceiptsQueue.h"
#include "core/sync/receipts/SyncReceiptsService.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/ValueObject.h"
#include "platform/system/WiFiSecurity.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QSaveFile>
#include <QThreadPool>
#include <chrono>
#include <thread>

// Shared by the cycles of the process: runCycle swaps in true, and the cycle that finds false logs
// the version problem and posts the event. Later cycles that meet the same problem stay silent.
std::atomic<bool> SyncEngine::s_badVersionAnnounced{false};

namespace {

// The leading slash is needed because resyncMissingListPath appends this name straight to the data
// directory.
const QString kResyncListFile = QStringLiteral("/users_to_resync_missing.dat");
const QString kResyncListKey = QStringLiteral("logins");
// The key of the gid list inside a missing-objects error. runCycle reads it the same way whether
// the service returned the error or the cycle built it from its own comparison.
const QString kMissingObjectsKey = QStringLiteral("MISSING_OBJECTS");
const QString kMissingObjectsDomain = QStringLiteral("TL156 server missing objects fix.");

// The three cycle locks, taken in order and released once, in reverse, on
// whichever way the cycle leaves.
class CycleLocks {
public:
    explicit CycleLocks(TalloraManager& facade) : m_facade(facade)
    {
        // Blocks until all three are held, so a second cycle waits here for the first. Code that
        // takes more than one of these locks has to keep this order, or two threads could each
        // wait for a lock the other holds.
        m_facade.syncProcessLock().lock();
        m_facade.apnSyncExclusiveLock().lock();
        m_facade.reportGenerateThreadLock().lock();
    }
    ~CycleLocks() { release(); }
    CycleLocks(const CycleLocks&) = delete;
    CycleLocks& operator=(const CycleLocks&) = delete;
    void release()
    {
        // The flag lets a cycle release early, before it posts events or handles a refused log-in,
        // and still leave through the destructor, which then does nothing.
        if (!m_held)
            return;
        m_held = false;
        m_facade.reportGenerateThreadLock().unlock();
        m_facade.apnSyncExclusiveLock().unlock();
        m_facade.syncProcessLock().unlock();
    }

private:
    TalloraManager& m_facade;
    bool m_held = true;
};

bool userIsAlive(const std::shared_ptr<User>& user)
{
    // False for a null user, for one marked deleted and for one that no longer belongs to a
    // context. The order matters, as the later tests call the object. Work that reaches the main
    // thread late asks this first, because the user may have gone since it was handed over.
    return user && !user->isDeleted() && user->managedObjectContext();
}

// The outcome that names a failed call's kind, where it has one.
SyncCycleOutcome outcomeOfFailure(int code, SyncCycleOutcome otherwise)
{
    switch (code) {
    case kSyncErrorTimedOut: return SyncCycleOutcome::TimedOut;
    case kSyncErrorSecureConnection: return SyncCycleOutcome::SecureConnectionFailed;
    case kSyncErrorUnreadableRecords: return SyncCycleOutcome::UnreadableRecords;
    default: return otherwise;
    }
}

// A call that timed out, or whose TLS connection failed, ends the cycle
// where it happened: the next call would wait as long again or meet the
// same certificate, while the cycle holds the sync locks.
std::optional<SyncCycleResult> endedByTransport(const Error& error, const char* step, SyncCyclePause pause)
{
    // An empty answer tells the caller that the failure was of another kind and that it decides
    // itself. A timed-out log-in check thus gives TimedOut with the caller's pause, while some
    // other log-in failure gives nothing and the cycle goes on to the next step.
    const SyncCycleOutcome outcome = outcomeOfFailure(error.code, SyncCycleOutcome::ExchangeFailed);
    if (outcome == SyncCycleOutcome::TimedOut)
        logMessage("Sync", LogLevel::Error, "Sync cycle ended at the %@: the sync service did not answer within the call's time-out",
                   QString::fromLatin1(step));
    else if (outcome == SyncCycleOutcome::SecureConnectionFailed)
        logMessage("Sync", LogLevel::Error, "Sync cycle ended at the %@: the TLS connection to the sync service failed (%@)",
                   QString::fromLatin1(step), error.message);
    else
        return std::nullopt;
    return SyncCycleResult{outcome, pause, error.code};
}

} // namespace

// ---------------------------------------------------------------------------
// Clocks and the thread object

double SystemSyncThreadClock::secondsSince1970()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

void SystemSyncThreadClock::sleep(double seconds)
{
    // A zero or negative time returns at once.
    if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

SyncThread::SyncThread(SyncEngine& engine, std::shared_ptr<User> user, Mode mode)
    : m_engine(engine), m_user(std::move(user)), m_mode(mode), m_flag(SyncCancellation::makeFlag())
{
    setObjectName(QStringLiteral("[Tallora] Sync thread"));
}

void SyncThread::cancel()
{
    // Both signals are set because isCurrentThreadCancelled accepts either one. This returns at
    // once; the thread leaves at its next check.
    m_flag->store(true);
    requestInterruption();
}

void SyncThread::run()
{
    // Ties this thread's flag to the running thread for as long as run() lasts, so code without
    // the thread object can still ask whether it was cancelled.
    SyncCancellation::Scope scope(m_flag);
    if (m_mode == Mode::OneCycle) {
        // Stored before the thread ends; cycleNow reads it after wait(), so the two threads do not
        // touch it at the same time.
        result = m_engine.runCycle(m_user);
        return;
    }
    m_engine.syncThreadFunc(*this);
}

// ---------------------------------------------------------------------------
// The engine and its parts

SyncEngine::SyncEngine(std::shared_ptr<SyncThreadClock> clock)
    : m_clock(clock ? std::move(clock) : std::make_shared<SystemSyncThreadClock>())
{
    SyncApplierTable::registerBuiltInAppliers();
    DropboxCloudService::registerClass();
}

SyncEngine::~SyncEngine()
{
    // All threads are cancelled before the first wait, so they wind down side by side. Each wait
    // is limited to 5000 ms.
    for (const auto& t : m_threads)
        t->cancel();
    for (const auto& t : m_threads)
        t->wait(5000);
}

std::shared_ptr<SyncEngine> SyncEngine::shared()
{
    return std::dynamic_pointer_cast<SyncEngine>(FacadeSubsystems::sync());
}

TalloraManager* SyncEngine::facade() const
{
    return dynamic_cast<TalloraManager*>(FacadeServices::shared());
}

void SyncEngine::ensureParts()
{
    // The parts keep a reference to the facade they were built for, so they are rebuilt when the
    // facade is another one. They go in reverse order of their making, because the applier refers
    // to the queue. Without a facade they stay empty, so receipts(), queue() and applier() may be
    // called only while there is one.
    TalloraManager* f = facade();
    if (m_queue && m_partsFacade == f)
        return;
    m_partsFacade = f;
    m_receipts.reset();
    m_applier.reset();
    m_queue.reset();
    if (!f)
        return;
    m_queue = std::make_unique<SyncCommitQueue>(*f);
    m_applier = std::make_unique<SyncUpdateApplier>(*f, *m_queue);
    m_receipts = std::make_unique<SyncReceiptsQueue>(*f);
}

SyncReceiptsQueue& SyncEngine::receipts()
{
    ensureParts();
    return *m_receipts;
}

SyncCommitQueue& SyncEngine::queue()
{
    ensureParts();
    return *m_queue;
}

SyncUpdateApplier& SyncEngine::applier()
{
    ensureParts();
    return *m_applier;
}

void SyncEngine::callMain(const std::function<void()>& fn, bool callIfCancelled)
{
    // Callers pass lambdas that capture locals by reference and read those locals on the next
    // line, so the call must not return before fn has run or been dropped. Without a facade fn is
    // dropped and the locals keep their first values; that is why flags such as alive and enabled
    // start as false. Clean-up passes true for callIfCancelled, so that it also runs for a
    // cancelled thread.
    if (auto* f = facade())
        f->syncCallMainThread(fn, callIfCancelled);
}

bool SyncEngine::isCurrentThreadCancelled()
{
    return SyncCancellation::isCurrentThreadCancelled() || QThread::currentThread()->isInterruptionRequested();
}

// ---------------------------------------------------------------------------
// SyncSubsystem

void SyncEngine::initSyncServiceConfig()
{
    // Fills in just what is unset, a version of 0 or less and an empty user agent, so values
    // configured earlier survive.
    SyncClientConfig config = syncClientConfig();
    if (config.clientVersion <= 0)
        config.clientVersion = SyncService::kClientVersion;
    if (config.userAgent.isEmpty())
        config.userAgent = SyncClientConfig::userAgentForVersion(QStringLiteral(TALLORA_VERSION));
    setSyncClientConfig(config);
}

void SyncEngine::setSyncServiceVersion(int version)
{
    SyncService::sharedSyncService().setSyncServiceVersion(version);
}

void SyncEngine::setUserLocale(const QString& languageCode)
{
    SyncService::sharedSyncService().setUserLocale(languageCode);
}

void SyncEngine::invalidateAccessTokenForLogin(const QString& login)
{
    SyncService::sharedSyncService().invalidateAccessTokenForLogin(login);
}

void SyncEngine::authorizeSyncAccountEmail(const QString& email, const QString& password, std::function<void(SyncCredentialCheck)> done)
{
    const QString login = email.trimmed().toLower();
    // The check runs on a pool thread so the caller does not wait for the network, and the answer
    // is brought back to the main thread. An explicit refusal alone counts as wrong credentials; a
    // time-out or other failure gives Unavailable, so the user is not told that a good password is
    // wrong.
    QThreadPool::globalInstance()->start([login, password, done = std::move(done)] {
        const auto error = SyncService::sharedSyncService().checkUserAuthorityWithLogin(login, password);
        const SyncCredentialCheck answer = !error ? SyncCredentialCheck::Accepted
                                           : error->code == kStatusAuthRefused ? SyncCredentialCheck::WrongCredentials
                                                                               : SyncCredentialCheck::Unavailable;
        platform::performOnMainThread([done, answer] {
            if (done)
                done(answer);
        });
    });
}

void SyncEngine::startSyncThreadForUser(const std::shared_ptr<User>& user)
{
    TalloraManager* f = facade();
    if (!f || !user)
        return;
    reapFinishedThreads();
    // One cycling thread at a time: one started before (for this user or
    // another) leaves at its next check. Left running, it would go on with
    // the values it copied, a password since replaced among them.
    cancelCyclingThreads();
    // Switched on before the thread exists, so changes made during the start delay are already
    // queued for the first cycle.
    queue().enableSyncCommandsTracking();
    auto thread = std::make_shared<SyncThread>(*this, user, SyncThread::Mode::Cycles);
    m_current = thread;
    m_threads.push_back(thread);
    // The timer holds a weak pointer, so it does not keep a dropped thread alive. If sync is
    // started twice within the delay, the second call cancels the first thread; the first timer
    // then finds it cancelled and does nothing, and the second thread alone starts.
    std::weak_ptr<SyncThread> weak = thread;
    f->clock().singleShot(kThreadStartDelay, [weak] {
        auto t = weak.lock();
        if (!t || t->isCancelled() || t->isRunning() || t->isFinished())
            return;
        t->start(QThread::LowestPriority);
    });
}

void SyncEngine::stopSyncThreadForUser(const std::shared_ptr<User>&)
{
    // The user argument is not looked at: all cycling threads are cancelled, while one-cycle
    // threads go on. The call does not wait, so a cycle may still be running when it returns.
    if (m_queue)
        m_queue->disableSyncCommandsTracking();
    cancelCyclingThreads();
}

void SyncEngine::enableSync()
{
    TalloraManager* f = facade();
    if (!f)
        return;
    f->postNotificationName(tallora_events::SyncEnabled, nullptr);
    startSyncThreadForUser(f->getUser());
}

void SyncEngine::disableSync()
{
    if (TalloraManager* f = facade())
        disableSyncForUser(f->getUser());
}

void SyncEngine::disableSyncForUser(const std::shared_ptr<User>& user)
{
    // Tracking is off and the threads are cancelled before the event goes out, so its observers
    // already find recording stopped.
    stopSyncThreadForUser(user);
    if (TalloraManager* f = facade())
        f->postNotificationName(tallora_events::SyncDisabled, nullptr);
}

void SyncEngine::logOutFromSyncAccount()
{
    TalloraManager* f = facade();
    if (!f)
        return;
    f->logOutFromSyncAccount();
}

void SyncEngine::setupSyncNotificationsObservers(TalloraManager& f)
{
    ensureParts();
    registerHandlers(f);
    // The hook may outlive the engine or the parts, so it holds the engine weakly and compares the
    // facade. A save on a facade other than the one the parts were built for does not reach the
    // applier.
    f.setBeforeSaveHook([weak = weak_from_this(), facade = &f] {
        auto engine = weak.lock();
        if (engine && engine->m_applier && engine->m_partsFacade == facade)
            engine->m_applier->beforeSave();
    });
}

void SyncEngine::deleteTransactionsReceiptsFiles(const ObjectPtr& object)
{
    if (auto transaction = std::dynamic_pointer_cast<Transaction>(object))
        receipts().deleteTransactionsReceiptsFiles(transaction);
}

bool SyncEngine::isReceiptStorageSignedIn()
{
    return SyncReceiptsServicesFactory::getLoggedInService() != nullptr;
}

void SyncEngine::processReceiptQueue()
{
    receipts().onSyncReceiptsTimer();
}

void SyncEngine::addReceiptToSyncQueue(const QString& absolutePath, ReceiptSyncOperation operation)
{
    if (!facade())
        return;
    receipts().addReceiptToSyncQueue(absolutePath, operation);
}

void SyncEngine::syncOnPaymentPlanCreated(const Notification& event)
{
    queue().handle(SyncRecordingRule::Created, syncTypeCode(SyncObjectType::PaymentPlan), event);
}

void SyncEngine::syncOnPaymentPlanChanged(const Notification& event)
{
    // Sends the full record even when there is a snapshot to compare with, unlike the plain
    // Changed rule.
    queue().handle(SyncRecordingRule::ChangedFull, syncTypeCode(SyncObjectType::PaymentPlan), event);
}

void SyncEngine::facadeWillClose(TalloraManager& f)
{
    // Comes first because a running cycle uses the facade, its locks and the parts. Only when no
    // thread is left may the hook and the parts go.
    stopAllSyncThreadsAndWait();
    m_ownPasswordChanges = 0;
    f.setBeforeSaveHook(nullptr);
    // Parts that belong to another facade are left alone.
    if (m_partsFacade == &f) {
        m_receipts.reset();
        m_applier.reset();
        m_queue.reset();
        m_partsFacade = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Threads

bool SyncEngine::hasRunningThread() const
{
    for (const auto& t : m_threads)
        if (t->isRunning())
            return true;
    return false;
}

void SyncEngine::reapFinishedThreads()
{
    std::erase_if(m_threads, [](const auto& t) { return t->isFinished(); });
}

void SyncEngine::cancelCyclingThreads()
{
    for (const auto& t : m_threads)
        if (t->mode() == SyncThread::Mode::Cycles)
            t->cancel();
}

int SyncEngine::liveCyclingThreadCount() const
{
    int count = 0;
    // A thread still waiting for its start delay counts as live: it is neither cancelled nor
    // finished.
    for (const auto& t : m_threads)
        if (t->mode() == SyncThread::Mode::Cycles && !t->isCancelled() && !t->isFinished())
            ++count;
    return count;
}

void SyncEngine::stopAllSyncThreadsAndWait()
{
    if (m_queue)
        m_queue->disableSyncCommandsTracking();
    for (const auto& t : m_threads)
        t->cancel();
    // The threads' last main-thread calls (their undo, save and goodbye) are
    // served here as they come, so waiting neither blocks nor delays them; the
    // loop ends when the thread does.
    for (const auto& t : m_threads) {
        QEventLoop loop;
        // Connected before the running test, and queued, so an end that falls between the test and
        // exec() is not lost: the quit waits as an event and ends the loop as soon as it starts. A
        // direct quit before exec() would have no effect.
        QObject::connect(t.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        if (t->isRunning())
            loop.exec();
        // The finished signal is sent shortly before the thread really ends, so the wait closes
        // that gap before the list lets go of the objects. For a thread that was not started it
        // returns at once.
        t->wait();
    }
    m_threads.clear();
    m_current.reset();
}

void SyncEngine::cancelAllSyncThreads()
{
    // Unlike stopAllSyncThreadsAndWait this returns without waiting, and unlike
    // stopSyncThreadForUser it also cancels one-cycle threads.
    if (m_queue)
        m_queue->disableSyncCommandsTracking();
    for (const auto& t : m_threads)
        t->cancel();
}

bool SyncEngine::isSyncInProgress()
{
    TalloraManager* f = facade();
    if (!f)
        return false;
    // Probes the lock a cycle holds from start to end and gives it back at once. The answer
    // describes that instant: a cycle may start or end right after. A lock taken through
    // tryLockSyncThread also reads as a sync in progress.
    if (f->syncProcessLock().try_lock()) {
        f->syncProcessLock().unlock();
        return false;
    }
    return true;
}

bool SyncEngine::tryLockSyncThread()
{
    TalloraManager* f = facade();
    // After true the caller holds the lock, cycles wait, and unlockSyncThread must follow. False
    // means that the lock is taken or that there is no facade, and then nothing is to be unlocked.
    return f && f->syncProcessLock().try_lock();
}

void SyncEngine::unlockSyncThread()
{
    if (TalloraManager* f = facade())
        f->syncProcessLock().unlock();
}

void SyncEngine::sleepForTimeInterval(double seconds, bool wakeOnCancel)
{
    if (!wakeOnCancel) {
        m_clock->sleep(seconds);
        return;
    }
    // The pause is cut into 20 equal sleeps with a check before each. A pause of 60 s becomes 20
    // sleeps of 3 s, so a cancelled thread leaves within about 3 s. Without wakeOnCancel the whole
    // time is slept in one piece.
    for (int i = 0; i < 20; ++i) {
        if (isCurrentThreadCancelled())
            return;
        m_clock->sleep(seconds / 20.0);
    }
}

void SyncEngine::syncThreadFunc(SyncThread& thread)
{
    const auto user = thread.user();
    while (!isCurrentThreadCancelled()) {
        // W: wait until the user allows sync operations.
        bool enabled = false;
        while (!isCurrentThreadCancelled()) {
            // The user is read on the main thread at every poll, so switching sync on takes effect
            // within one poll interval. A deleted user reads as not enabled, and the thread then
            // polls until it is cancelled.
            callMain([&] { enabled = userIsAlive(user) && user->syncOperationsEnabled(); });
            if (enabled)
                break;
            m_clock->sleep(kPollInterval);
        }
        if (isCurrentThreadCancelled())
            break;
        const SyncCycleResult result = runCycle(user);
        if (result.outcome == SyncCycleOutcome::Cancelled)
            break;
        sleepForTimeInterval(result.pause.seconds, result.pause.wakeOnCancel);
    }
    // E: the last save, then the engine forgets the thread.
    callMain([this] {
        // Passed with true because being cancelled is the usual way out of the loop above;
        // otherwise this last save would be skipped just when it is needed.
        if (TalloraManager* f = facade())
            f->saveData();
    },
             true);
    SyncThread* self = &thread;
    callMain([this, self] {
        self->forgetUser();
        // startSyncThreadForUser may already have put a newer thread here while this one was
        // leaving. The comparison keeps the old thread from clearing its successor.
        if (m_current.get() == self)
            m_current.reset();
    },
             true);
}

SyncCycleResult SyncEngine::cycleNow(const std::shared_ptr<User>& user)
{
    auto thread = std::make_shared<SyncThread>(*this, user, SyncThread::Mode::OneCycle);
    m_threads.push_back(thread);
    // The loop waits for its next event, as the program's own loop does: a
    // call the sync thread hands to the main thread is served at once, and
    // the thread's end is one such event.
    QEventLoop loop;
    // Queued for the same reason as in stopAllSyncThreadsAndWait: a cycle that ends before exec()
    // still ends the loop.
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    thread->start();
    if (!thread->isFinished())
        loop.exec();
    thread->wait();
    // Lets work the cycle left for the main thread, such as its last notifications, run before the
    // caller gets the result.
    QCoreApplication::processEvents();
    reapFinishedThreads();
    return thread->result;
}

// ---------------------------------------------------------------------------
// One cycle

SyncCycleResult SyncEngine::afterAuthRefusal(const std::shared_ptr<User>& user, const QString& refusedPassword, double pause,
                                             bool wakeOnCancel)
{
    // Callers release the cycle locks first, so a log-out on the main thread meets none of them
    // held. There are three ways out: a password replaced here counts nothing, a refusal below the
    // limit is counted, and one at the limit logs out. With a limit of 3, two refusals in a row
    // return AuthRefused and the third LoggedOut; an accepted log-in in between sets the count
    // back to 0.
    int failures = 0;
    bool replaced = false;
    callMain([&] {
        if (!userIsAlive(user))
            return;
        // This device changed the password since the cycle took its copy (or
        // is changing it now): the service refused the old one, as it should.
        replaced = m_ownPasswordChanges > 0 || user->syncPassword().value_or(QString()) != refusedPassword;
        if (replaced)
            return;
        user->setSyncAuthErrorsCount(user->syncAuthErrorsCount() + 1);
        failures = user->syncAuthErrorsCount();
    },
             true);
    if (replaced) {
        logMessage("Sync", LogLevel::Info, "Sync login refused for a password replaced on this device; the next cycle takes the new one");
        return {SyncCycleOutcome::AuthRefused, {kPauseAfterReplacedPassword, true}, kStatusAuthRefused};
    }
    if (failures >= kAuthFailuresToLogOut) {
        platform::performOnMainThread(
            [this, user] {
                TalloraManager* f = facade();
                // logOutFromSyncAccount takes no user and acts on the facade's own, so the refused
                // user must still be the current one, or another account would be logged out.
                if (!f || !userIsAlive(user) || f->getUser() != user)
                    return;
                f->logOutFromSyncAccount();
                f->postNotificationName(tallora_events::LogoutSyncPasswordChanged, user);
            },
            true);
        return {SyncCycleOutcome::LoggedOut, {kPauseAfterCycle, true}, kStatusAuthRefused};
    }
    return {SyncCycleOutcome::AuthRefused, {pause, wakeOnCancel}, kStatusAuthRefused};
}

SyncCycleResult SyncEngine::runCycle(const std::shared_ptr<User>& user)
{
    TalloraManager* f = facade();
    if (!f || !user || isCurrentThreadCancelled())
        return {};
    SyncService& service = SyncService::sharedSyncService();

    // Waiting for the locks does not react to a cancel, so the cycle checks again once it has them
    // and has made its copy.
    CycleLocks locks(*f);  // C1

    // C2: the copies of the user's values this cycle works with.
    Copy copy;
    bool alive = false;
    callMain([&] {
        alive = userIsAlive(user);
        if (!alive)
            return;
        // The network calls below use these copies, not the user. The password copy also lets
        // afterAuthRefusal tell whether the refused password is still the present one. Revision 0
        // marks the first sync.
        copy.login = user->syncLogin();
        copy.password = user->syncPassword().value_or(QString());
        copy.revision = int(user->syncRevision());
        if (auto settings = std::dynamic_pointer_cast<AppSettings>(facade_model::appSettingsOf(user)))
            copy.language = settings->currentSelectedLanguage();
        copy.migrationState = user->syncMigrationState();
        logMessage("Sync", LogLevel::Detail, "Sync for login '%@', revision %@", copy.login, QString::number(copy.revision));
    });
    if (!alive || isCurrentThreadCancelled())
        return {};

    // C3, C4: an open Wi-Fi network, when the user asked not to sync over one.
    bool avoidOpenWiFi = false;
    {
        // The switch's first read stores its default: the file is written
        // here, not in the main thread's turn.
        const UserDefaults::HeldWrites heldDefaults;
        platform::performOnMainThread(
            [&] {
                if (auto settings = std::dynamic_pointer_cast<AppSettings>(facade_model::appSettingsOf(user)))
                    avoidOpenWiFi = settings->doNotSyncWhenUsingUnsecuredWiFiCheckBox();
            },
            true);
    }
    if (avoidOpenWiFi) {
        // The cycle is skipped only when the link state is known, reachable and open. An unknown
        // state lets the sync go on.
        const auto wifi = platform::currentWiFiLinkState();
        if (wifi && wifi->reachable && wifi->open)
            return {SyncCycleOutcome::SkippedOpenWiFi, {kPauseAfterCycle, true}, 0};
    }

    // C5: the interface language, sent once.
    if (!TLDefaultsStorage::loadLocaleSendedToSyncService()) {
        // The language chosen in the settings comes first, then the one the interface uses, then
        // the detected one. The flag is saved on success alone, so after a failure the next cycle
        // sends the language again. A refused log-in is not judged here; the next step does that.
        QString language = copy.language;
        if (language.isEmpty())
            language = LanguageSwitcherManager::sharedManager()->getCurrentLanguageCode();
        if (language.isEmpty())
            language = LanguageSwitcherManager::sharedManager()->autoDetectedLanguageCode();
        if (const auto error = service.setLocaleId(language, copy.login, copy.password)) {
            if (isCurrentThreadCancelled())
                return {};
            if (auto ended = endedByTransport(*error, "language", {kPauseAfterCycle, true})) {
                locks.release();
                return *ended;
            }
        } else {
            TLDefaultsStorage::saveLocaleSendedToSyncService(true);
        }
    }

    // C6: the login. Only an explicit refusal counts; any other failure
    // leaves it to the exchange to tell.
    if (auto error = service.checkUserAuthorityWithLogin(copy.login, copy.password)) {
        // Asked before the error is judged, so a refusal that arrives while the thread is being
        // stopped does not count towards the log-out.
        if (isCurrentThreadCancelled())
            return {};
        if (error->code == kStatusAuthRefused) {
            locks.release();
            return afterAuthRefusal(user, copy.password, kPauseAfterCycle, true);
        }
        if (auto ended = endedByTransport(*error, "log-in", {kPauseAfterCycle, true})) {
            locks.release();
            return *ended;
        }
    } else {
        callMain([&] { user->setSyncAuthErrorsCount(0); });
        // The account's key, learnt for the first time this run (or changed):
        // bank logins sealed under another key go up sealed under it.
        QString recordKey;
        // The key call reports an error when it fails, so the left side means success; the right
        // side is true when the key is new or changed. Resealing comes before the queue is copied
        // below, so commands it brings about can go up in this same exchange.
        if (!service.accountRecordKeyLogin(copy.login, copy.password, recordKey) &&
            stored_secrets::rememberAccountRecordKey(copy.login, recordKey))
            callMain([&] { resealOnlineSecrets(user); });
    }

    // C7: the client version the service expects.
    qint64 version = 0;
    if (auto error = service.getClientAppVersionLogin(copy.login, copy.password, version)) {
        if (isCurrentThreadCancelled())
            return {};
        // Released before the error is judged, as each branch below ends the cycle. These pauses
        // do not wake on cancel, unlike those after the log-in step.
        locks.release();
        if (error->code == kStatusAuthRefused)
            return afterAuthRefusal(user, copy.password, kPauseAfterVersionProblem, false);
        if (auto ended = endedByTransport(*error, "version check", {kPauseAfterVersionProblem, false}))
            return *ended;
        return {SyncCycleOutcome::BadVersion, {kPauseAfterVersionProblem, false}, error->code};
    }
    // Only a newer version stops the cycle. If this client were version 5, an answer of 5 or 4
    // would pass and 6 would end here.
    if (version > SyncService::kClientVersion) {
        locks.release();
        if (!s_badVersionAnnounced.exchange(true)) {
            logMessage("Sync", LogLevel::Error, "Bad sync app verision. Server appVersion=%i", int(version));
            platform::performOnMainThread([this] {
                if (TalloraManager* facadeNow = facade())
                    facadeNow->postNotificationName(tallora_events::SyncLowClientAppVersion, nullptr);
            });
        }
        return {SyncCycleOutcome::BadVersion, {kPauseAfterVersionProblem, false}, 0};
    }
    // Also reached when the log-in check failed for a reason other than a refusal. The service has
    // now answered a call made with this login, so earlier refusals no longer count.
    callMain([&] { user->setSyncAuthErrorsCount(0); });

    // C8-C11
    const bool initial = copy.revision == 0;
    bool externalOff = false;
    if (initial) {
        logMarker("Initial sync");
        // The answer is kept so that endEvents switches the notifications back on only if this
        // cycle switched them off.
        callMain([&] { externalOff = f->disableExternalNotifications(); }, true);
    }
    const double started = m_clock->secondsSince1970();
    auto initialFlag = ValueObject::make(initial);
    if (copy.migrationState == 0)
        callMain([&] { f->postNotificationName(tallora_events::SyncUpdateStarted, initialFlag); }, true);
    // From here on, whichever way the cycle leaves, it has to forget the queue's copy and call
    // endEvents, or observers would see a start without an end. The refusal branch and the common
    // end both do so.
    callMain([&] { queue().populateSyncCommandsArray(user); });
    std::vector<SyncCommandDTO> commits;
    callMain([&] { commits = queue().syncCommandsArray(); });

    // C12-C15
    int newRevision = -1;
    std::vector<SyncCommandDTO> updates;
    std::optional<Error> cycleError;
    bool ownCheck = false;
    bool nothingMissing = false;
    // A login on this list gets a comparison instead of an exchange: its local gids against those
    // the service holds. With a, b and c here and a and c there, b is missing.
    if (resyncMissingLogins().contains(copy.login)) {
        QStringList serverGIDs;
        cycleError = service.getGIDsListLogin(copy.login, copy.password, serverGIDs);
        if (!cycleError) {
            QStringList local;
            platform::performOnMainThread([&] { local = userIsAlive(user) ? f->allGIDsForUser(user) : QStringList(); }, true);
            const QSet<QString> onServer(serverGIDs.begin(), serverGIDs.end());
            QStringList missing;
            for (const QString& gid : local)
                if (!onServer.contains(gid))
                    missing << gid;
            if (!missing.isEmpty()) {
                // Built in the shape of the service's own missing-objects answer, so one branch
                // below handles both. ownCheck marks this case, because only then does the login
                // leave the list.
                cycleError = Error(kMissingObjectsDomain, kStatusObjectsMissing, {}, {{kMissingObjectsKey, missing}});
                ownCheck = true;
            } else {
                // Nothing was exchanged in this cycle. With the login off the list, the next cycle
                // does the normal exchange.
                removeLoginFromResyncMissing(copy.login);
                nothingMissing = true;
            }
        }
    } else if (!isCurrentThreadCancelled()) {
        TalloraSyncConflictsSolver solver;
        // Skipped when cancelled; cycleError then stays empty and the chain below ends in its
        // Cancelled branch. On success the service fills updates and newRevision, which go to the
        // applier together.
        cycleError = service.syncLogin(copy.login, copy.password, false, commits, copy.revision, solver, updates, newRevision);
    }

    SyncCycleResult result{SyncCycleOutcome::Updated, {kPauseAfterCycle, true}, 0};
    auto endEvents = [&] {
        if (externalOff)
            callMain([&] { f->enableExternalNotifications(); }, true);
        // Cleared so that a second call could not switch the notifications on twice.
        externalOff = false;
        if (copy.migrationState == 0)
            callMain([&] { f->postNotificationName(tallora_events::SyncUpdateEnded, initialFlag); }, true);
    };

    if (nothingMissing) {
        result.outcome = SyncCycleOutcome::NothingMissing;
    } else if (cycleError) {
        logMessage("Sync", LogLevel::Error, "Can't make sync. Error: %@ (%i)", cycleError->domain, cycleError->code);
        result.errorCode = cycleError->code;
        if (cycleError->code == kStatusAuthRefused && !isCurrentThreadCancelled()) {
            // The locks go first, so neither the observers of the end event nor the log-out run
            // while this cycle holds them.
            locks.release();
            endEvents();
            callMain([&] { queue().forgetSyncCommandsArray(); }, true);
            return afterAuthRefusal(user, copy.password, kPauseAfterCycle, true);
        }
        if (cycleError->code == kStatusObjectsMissing) {
            const QStringList missing = cycleError->userInfo.value(kMissingObjectsKey).toStringList();
            // Nothing is applied in this cycle. The objects are queued again here, and the next
            // exchange sends them.
            platform::performOnMainThread([&] { forceSyncObjectsCommit(missing, user); }, true);
            if (ownCheck)
                removeLoginFromResyncMissing(copy.login);
            result.outcome = SyncCycleOutcome::MissingObjects;
        } else {
            if (cycleError->code == kSyncErrorUnreadableRecords)
                noteUnreadableRecords(copy.login, cycleError->userInfo.value(SyncService::kUnreadableObjectsKey).toStringList());
            result.outcome = outcomeOfFailure(cycleError->code, SyncCycleOutcome::ExchangeFailed);
        }
    } else if (isCurrentThreadCancelled()) {
        // Cancelled after the exchange: the queue, the store and the
        // revision stay as they were; the next cycle sends and fetches again.
        result.outcome = SyncCycleOutcome::Cancelled;
    } else {
        // The applier gets its threading through these functions: main-thread calls, the cancel
        // check and the engine's clock, so its sleeps follow the same clock as the cycle.
        SyncUpdateEnvironment environment;
        environment.callMainThread = [this](const std::function<void()>& fn, bool ifCancelled) { callMain(fn, ifCancelled); };
        environment.isCancelled = [] { return isCurrentThreadCancelled(); };
        environment.sleep = [this](double s) { m_clock->sleep(s); };
        environment.commandApplied = m_commandApplied;
        if (applier().syncUpdateDataWithSyncCommands(std::move(updates), user, copy.revision, newRevision, true, environment)) {
            // An empty list ends the count of every record noted for this login, since a cycle has
            // now read them all.
            noteUnreadableRecords(copy.login, {});
            callMain([&] {
                user->setSyncAuthErrorsCount(0);
                user->setIsDataSyncedAfterStartup(true);
                user->setSuccessfulSyncsCountAfterStartup(user->successfulSyncsCountAfterStartup() + 1);
            });
        } else {
            logMessage("Sync", LogLevel::Error, "Can't make sync update.");
            result.outcome = isCurrentThreadCancelled() ? SyncCycleOutcome::Cancelled : SyncCycleOutcome::UpdateFailed;
        }
    }
    // Kept until now because the applier clears the queue by this copy. It is dropped after
    // failures and cancels too, so no later clear works from an old copy.
    callMain([&] { queue().forgetSyncCommandsArray(); }, true);

    // C18
    if (initial)
        logMessage("Sync", LogLevel::Info, "Initial sync done: %@ sec", QString::number(m_clock->secondsSince1970() - started, 'f', 3));
    // Before the end events, so their observers can start work that needs one of these locks.
    locks.release();
    endEvents();
    if (initial) {
        platform::performOnMainThread([this, user] {
            if (TalloraManager* facadeNow = facade(); facadeNow && userIsAlive(user))
                facadeNow->postNotificationName(tallora_events::UserSwitched, user);
        });
    }
    // Outweighs even a successful update, so that syncThreadFunc leaves its loop instead of
    // pausing first.
    if (isCurrentThreadCancelled())
        result.outcome = SyncCycleOutcome::Cancelled;
    return result;
}

// ---------------------------------------------------------------------------
// Records that do not read

void SyncEngine::noteUnreadableRecords(const QString& login, const QStringList& gids)
{
    std::lock_guard lock(m_unreadableLock);
    if (login != m_unreadableLogin) {
        m_unreadableLogin = login;
        m_unreadableCycles.clear();
    }
    // The new map takes just the gids of this cycle, with counts read from the old one, so a
    // record that reads again loses its count. After cycles with a and b, then a, then b, the
    // counts are a 1 and b 1, then a 2, then b 1. A gid listed twice in one cycle still counts
    // once.
    QHash<QString, int> cycles;
    for (const QString& gid : gids) {
        const int n = m_unreadableCycles.value(gid) + 1;
        cycles.insert(gid, n);
        // Equality, not at least, so the message is logged once per unbroken run, while
        // reportedUnreadableRecords keeps listing the record.
        if (n == kUnreadableCyclesToReport)
            logMessage("Sync", LogLevel::Error, "The record of %@ has not read for %@ cycles in a row; the user is told", gid,
                       QString::number(n));
    }
    m_unreadableCycles = std::move(cycles);
}

QStringList SyncEngine::reportedUnreadableRecords(const QString& login) const
{
    // Locked because the counts are written on the sync thread. An empty login, or one other than
    // the last noted, gives an empty list. The result is sorted because the hash has no fixed
    // order.
    std::lock_guard lock(m_unreadableLock);
    QStringList out;
    if (login.isEmpty() || login != m_unreadableLogin)
        return out;
    for (auto it = m_unreadableCycles.cbegin(); it != m_unreadableCycles.cend(); ++it)
        if (it.value() >= kUnreadableCyclesToReport)
            out << it.key();
    out.sort();
    return out;
}

// ---------------------------------------------------------------------------
// Bank logins sealed under the account's key

void SyncEngine::resealOnlineSecrets(const std::shared_ptr<User>& user)
{
    TalloraManager* f = facade();
    if (!f || !userIsAlive(user))
        return;
    bool changed = false;
    for (const auto& bank : facade_model::toMany(user, "onlineBanks"))
        for (const auto& login : facade_model::toMany<OnlineBankUser>(bank, "onlineBankUsers")) {
            // Logins and their accounts are resealed separately, and an event is posted only for
            // those that changed. One save at the end covers them all and is left out when nothing
            // changed.
            if (login->resealSecretsForAccount()) {
                f->postNotificationName(tallora_events::OnlineBankUserChanged, login);
                changed = true;
            }
            for (const auto& account : facade_model::toMany<OnlineBankAccount>(login, "onlineBankAccounts"))
                if (account->resealSecretsForAccount()) {
                    f->postNotificationName(tallora_events::OnlineBankAccountChanged, account);
                    changed = true;
                }
        }
    if (changed)
        f->saveData();
}

// ---------------------------------------------------------------------------
// Forced re-commit and the resync-missing list

void SyncEngine::forceSyncObjectsCommit(const QStringList& gids, const std::shared_ptr<User>& user)
{
    TalloraManager* f = facade();
    auto* data = f ? f->dataAccessor() : nullptr;
    if (!data || !userIsAlive(user))
        return;
    for (const QString& gid : gids) {
        auto object = f->fetchSyncObjectWithGID(gid);
        std::shared_ptr<SyncCommand> command;
        // The app-lock record is made from the user's own fields, so the fetch by gid may find no
        // object for it. It is recognised by its gid before a missing object is taken for a
        // deleted one.
        if (!object && gid == user->protectinoPasswordSettingsGID())
            command = data->createSyncCommand(int(SyncCommandKind::Update), syncTypeCode(SyncObjectType::ProtectionSettings), gid,
                                              user->protectinoPasswordSettingsDataXML());
        else if (object)
            command = data->createSyncCommand(int(SyncCommandKind::Update), object->syncObjectType(), gid, object->objectDataXML());
        else
            command = data->createSyncCommand(int(SyncCommandKind::Delete), syncTypeCode(SyncObjectType::Account), gid, QString());
        if (!command)
            continue;
        // The service lacks the object, so a difference would have nothing to build on; the full
        // record is needed.
        command->setObjectXMLDataType(int(SyncDataType::Full));
        command->setRevision(user->syncRevision());
        // The count is read before setUser puts the row in the queue, so it is the next free
        // number: with rows 0, 1 and 2 queued, two forced commands become 3 and 4.
        command->setOrder(qint64(user->syncCommandsCount()));
        command->setUser(user);
    }
    f->saveData();
}

QString SyncEngine::resyncMissingListPath()
{
    return FSHelper::applicationDataDirectory() + kResyncListFile;
}

namespace {

// Takes no lock itself, so callers must hold m_resyncLock. A file that is absent or cannot be read
// gives an empty set, which means that no login needs the comparison.
QSet<QString> readResyncMissing()
{
    QSet<QString> out;
    const auto archive = KeyedArchive::unarchiveObjectWithFile(SyncEngine::resyncMissingListPath());
    if (!archive)
        return out;
    for (const QString& login : archive->value(kResyncListKey).toStringList())
        out.insert(login);
    return out;
}

} // namespace

QSet<QString> SyncEngine::resyncMissingLogins()
{
    std::lock_guard lock(m_resyncLock);
    return readResyncMissing();
}

void SyncEngine::writeResyncMissing(const QSet<QString>& logins)
{
    // Called with the lock held. Sorting gives the same file content for the same logins, whatever
    // order the set returns them in.
    QStringList list(logins.begin(), logins.end());
    list.sort();
    if (!KeyedArchive::archiveRootObject({{kResyncListKey, list}}, resyncMissingListPath()))
        logMessage("Sync", LogLevel::Warning, "The list of users to check for missing objects could not be written");
}

// Both changes read, change and write the file under the one lock, so the
// main thread and the sync thread never undo each other's change.
void SyncEngine::addLoginToResyncMissing(const QString& login)
{
    std::lock_guard lock(m_resyncLock);
    // Uses the plain reader rather than resyncMissingLogins(), which would take the lock a second
    // time. Adding a login that is already listed leaves the list as it was.
    QSet<QString> logins = readResyncMissing();
    logins.insert(login);
    writeResyncMissing(logins);
}

void SyncEngine::removeLoginFromResyncMissing(const QString& login)
{
    std::lock_guard lock(m_resyncLock);
    QSet<QString> logins = readResyncMissing();
    // Writes only if the login was listed, so removing an absent one leaves the file untouched.
    if (logins.remove(login))
        writeResyncMissing(logins);
}
