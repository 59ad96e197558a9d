/*
 * Keeps secrets in a map for the current run and, while a secret service can be used, in that
 * service as well. A read asks the map first and the service only for a key the map knows nothing
 * about; a write or removal changes the map first and then the service. Service calls run on a
 * worker thread with an event loop while the calling thread waits for a limited time. The
 * asynchronous forms queue this blocking work on a second, single thread and post the answer to
 * the main thread. Once the service is found to be unavailable, the map alone serves the rest of
 * the run.
 */
#include "platform/crypto/SecretStore.h"

#include "platform/crypto/KeychainJob.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/MainThread.h"
#include "platform/system/ModuleEntry.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QEventLoop>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <future>
#include <map>
#include <mutex>

namespace platform::crypto {

namespace {

const QString kServiceName = QStringLiteral("Tallora");
// Set for the whole process and not cleared again; serviceUsable and isPersistent combine it with
// the store's own persistent flag.
std::atomic<bool> sRunOnly{false};
QString sKeychainModule;

using JobKind = KeychainCall;
using JobOutcome = KeychainOutcome;

// QtKeychain's calls, from the module loaded on the first one; null (logged
// once) when the module is absent or broken.
StartKeychainJob keychainModule()
{
    const QString module = sKeychainModule.isEmpty() ? platformModulePath(QStringLiteral("libTalloraKeychain.so")) : sKeychainModule;
    return reinterpret_cast<StartKeychainJob>(moduleEntry(module, kStartKeychainJobSymbol, "SecretStore"));
}

JobOutcome unavailableOutcome()
{
    JobOutcome outcome;
    outcome.unavailable = true;
    return outcome;
}

} // namespace

struct SecretStore::Impl {
    // Guards the map, the persistent flag and the making of the worker. It is not held while a
    // service call is waited for, so other threads can still read known values meanwhile. It is
    // not recursive: the methods below lock it themselves and must be called without it.
    mutable std::mutex mutex;
    // What this run knows: a read value, a written one, or nothing (removed
    // or known missing).
    std::map<QString, std::optional<QByteArray>> known;
    bool persistent = true;
    QThread* worker = nullptr;
    QObject* workerContext = nullptr;

    bool serviceUsable()
    {
        std::lock_guard lock(mutex);
        if (!persistent || sRunOnly)
            return false;
        return true;
    }

    void markUnavailable(const QString& reason)
    {
        std::lock_guard lock(mutex);
        // Only the first reason is logged, and nothing sets the flag back to true.
        if (!persistent)
            return;
        persistent = false;
        logMessage("SecretStore", LogLevel::Warning,
                   "No secret service (%@): secrets are kept for this run only", reason);
    }

    void ensureWorker()
    {
        std::lock_guard lock(mutex);
        if (worker)
            return;
        worker = new QThread;
        worker->setObjectName(QStringLiteral("SecretStore"));
        // The context object lives on the worker thread, so calls invoked on it run there, inside
        // the event loop the keychain job needs. It is deleted through the finished signal when
        // the thread ends.
        workerContext = new QObject;
        workerContext->moveToThread(worker);
        QObject::connect(worker, &QThread::finished, workerContext, &QObject::deleteLater);
        worker->start();
    }

    // Runs one keychain job on the worker thread and waits for it.
    JobOutcome runJob(JobKind kind, const QString& key, const QByteArray& data)
    {
        // The bus and the module are checked before the worker is made, so a run without either
        // starts no thread. Both failures are lasting: they switch the store to memory only.
        if (!QDBusConnection::sessionBus().isConnected()) {
            markUnavailable(QStringLiteral("no session bus"));
            return unavailableOutcome();
        }
        const StartKeychainJob start = keychainModule();
        if (!start) {
            markUnavailable(QStringLiteral("the keyring module is missing"));
            return unavailableOutcome();
        }
        ensureWorker();
        // Shared between the waiting caller and the job's callback. A caller that times out
        // leaves, and an answer that arrives later still finds a live promise to set.
        auto promise = std::make_shared<std::promise<JobOutcome>>();
        auto future = promise->get_future();
        QMetaObject::invokeMethod(workerContext, [start, kind, key, data, promise] {
            start(kind, kServiceName, key, data, [promise](const JobOutcome& outcome) {
                if (!outcome.error.isEmpty())
                    logMessage("SecretStore", LogLevel::Warning, "Secret service call failed: %@", outcome.error);
                promise->set_value(outcome);
            });
        });
        // A timeout counts as unavailable for this call only. The persistent flag stays as it is,
        // so the next call tries the service again, unlike an unavailable outcome reported by the
        // job itself.
        if (future.wait_for(std::chrono::seconds(kServiceTimeoutSeconds)) != std::future_status::ready) {
            logMessage("SecretStore", LogLevel::Warning, "Secret service did not answer in %@ s",
                       kServiceTimeoutSeconds);
            return unavailableOutcome();
        }
        JobOutcome outcome = future.get();
        if (outcome.unavailable)
            markUnavailable(QStringLiteral("no backend"));
        return outcome;
    }

    // The outer optional says whether this run knows the key, the inner one whether a secret is
    // kept. After a removal the result is an engaged outer value holding nothing; for a key not
    // yet asked for, the outer one is empty.
    std::optional<std::optional<QByteArray>> knownValue(const QString& key)
    {
        std::lock_guard lock(mutex);
        auto it = known.find(key);
        if (it == known.end())
            return std::nullopt;
        return it->second;
    }

    void remember(const QString& key, std::optional<QByteArray> value)
    {
        std::lock_guard lock(mutex);
        known[key] = std::move(value);
    }

    // A write or removal, at the secret service only (what this run knows
    // was set by the caller).
    bool keepInService(JobKind kind, const QString& key, const QByteArray& secret)
    {
        if (!serviceUsable())
            return true;
        JobOutcome outcome = runJob(kind, key, secret);
        // An unreachable service still gives true, because the secret is held for this run. False
        // is left for a service that answered and refused.
        return outcome.ok || outcome.unavailable;
    }
};

SecretStore::SecretStore() : d(std::make_unique<Impl>()) {}

SecretStore::~SecretStore()
{
    if (d->worker) {
        // The event loop has to end and the thread has to finish before the QThread object may be
        // deleted.
        d->worker->quit();
        d->worker->wait();
        delete d->worker;
    }
}

SecretStore& SecretStore::shared()
{
    static SecretStore store;
    return store;
}

void SecretStore::setKeychainModulePathForTesting(const QString& path)
{
    sKeychainModule = path;
}

void SecretStore::useRunOnlyStore()
{
    sRunOnly = true;
}

bool SecretStore::isPersistent() const
{
    std::lock_guard lock(d->mutex);
    return d->persistent && !sRunOnly;
}

std::optional<QByteArray> SecretStore::read(const QString& key)
{
    // A key known to be missing also ends here, with an empty result and no call to the service.
    if (auto value = d->knownValue(key))
        return *value;
    if (!d->serviceUsable())
        return std::nullopt;
    JobOutcome outcome = d->runJob(JobKind::Read, key, {});
    if (outcome.ok) {
        d->remember(key, outcome.data);
        return outcome.data;
    }
    // Only a definite absence is remembered. After a refusal or a timeout the key stays unknown,
    // so a later read asks again.
    if (outcome.missing)
        d->remember(key, std::nullopt);
    return std::nullopt;
}

bool SecretStore::write(const QString& key, const QByteArray& secret)
{
    d->remember(key, secret);
    return d->keepInService(JobKind::Write, key, secret);
}

bool SecretStore::remove(const QString& key)
{
    d->remember(key, std::nullopt);
    return d->keepInService(JobKind::Remove, key, {});
}

namespace {

std::mutex sHookMutex;
std::function<void(SecretStore::Call, const QString&)> sBeforeQueuedCall;

// The one thread of the asynchronous calls: they run one after another in
// the order they were made, so that a slow write never lands after a later
// removal of its key. It lives as long as the program.
QThreadPool& queuedCalls()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool();
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

template <typename Result, typename Work>
void answerOnMain(SecretStore::Call kind, const QString& key, Work work, std::function<void(Result)> done)
{
    // The lambda is mutable so that the callback and the result can be moved on to the main thread
    // rather than copied.
    queuedCalls().start([kind, key, work = std::move(work), done = std::move(done)]() mutable {
        std::function<void(SecretStore::Call, const QString&)> hook;
        {
            std::lock_guard lock(sHookMutex);
            // Copied under the lock and called outside it, so a slow hook does not block a thread
            // that sets another one.
            hook = sBeforeQueuedCall;
        }
        if (hook)
            hook(kind, key);
        Result result = work();
        platform::performOnMainThread([done = std::move(done), result = std::move(result)] {
            if (done)
                done(result);
        });
    });
}

} // namespace

void SecretStore::setBeforeQueuedCallForTesting(std::function<void(Call, const QString&)> hook)
{
    std::lock_guard lock(sHookMutex);
    sBeforeQueuedCall = std::move(hook);
}

void SecretStore::readAsync(const QString& key, std::function<void(std::optional<QByteArray>)> done)
{
    // The map is consulted when the queue reaches this read, not when it was asked for: a write
    // made in between is already visible to it.
    answerOnMain<std::optional<QByteArray>>(Call::Read, key, [this, key] { return read(key); }, std::move(done));
}

void SecretStore::writeAsync(const QString& key, const QByteArray& secret, std::function<void(bool)> done)
{
    d->remember(key, secret);
    // The queued part calls keepInService and not write, which would remember the secret a second
    // time. With a write of A followed at once by a removal, the late write would otherwise put A
    // back into the map after the removal had cleared it.
    answerOnMain<bool>(Call::Write, key, [this, key, secret] { return d->keepInService(JobKind::Write, key, secret); }, std::move(done));
}

void SecretStore::removeAsync(const QString& key, std::function<void(bool)> done)
{
    // Remembering the absence at once keeps a read from fetching the old secret while the service
    // still holds it.
    d->remember(key, std::nullopt);
    answerOnMain<bool>(Call::Remove, key, [this, key] { return d->keepInService(JobKind::Remove, key, {}); }, std::move(done));
}

} // namespace platform::crypto
