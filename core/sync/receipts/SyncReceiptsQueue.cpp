/*
 * Keeps a persistent list of receipt files to upload, download or delete, and works it off against
 * the signed-in storage. syncReceiptsQueue() checks the preconditions, takes the process-wide
 * guard and starts runWorker() on its own thread. The worker handles a copy of the list one entry
 * at a time, sending each storage call and model access to the main thread and waiting for the
 * result. RunState carries that exchange and the cancel flag. A run takes entries off the file
 * only after its loop, so a run cut short loses no work.
 */
#include "core/sync/receipts/SyncReceiptsQueue.h"

#include "core/foundation/FSHelper.h"
#include "core/foundation/Logging.h"
#include "core/manager/FacadeModelAccess.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AppSettings.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/Transaction.h"
#include "core/model/User.h"
#include "core/sync/receipts/SyncReceiptsService.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/ValueObject.h"
#include "platform/system/WiFiSecurity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSet>
#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace tallora_events;

namespace {

// The name under which existing queues lie on disk, so its spelling has to stay. The leading slash
// joins it to the directory.
const QString kQueueFileName = QStringLiteral("/recepitsSyncQueue.dat");

// One lock for every change of a queue file, held from the load to the save.
std::mutex gQueueFileLock;
// One run at a time in the process.
std::atomic<bool> gRunGuard{false};

QString imagesFolder()
{
    return QDir(Image::imagesDirectory()).absolutePath();
}

// A receipt file lies directly in the images folder under a plain name.
bool isReceiptPath(const QString& path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
    const QFileInfo info(QDir::cleanPath(path));
    return Image::isPlainFileName(info.fileName()) && QDir::cleanPath(info.absolutePath()) == QDir::cleanPath(imagesFolder());
}

// Missing and unreadable files both give an empty queue. The callers hold gQueueFileLock.
ReceiptsQueue readQueueFile(const QString& path)
{
    ReceiptsQueue queue;
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return queue;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject()) {
        logMessage("General", LogLevel::Warning, "The receipts queue %@ does not read; it starts empty", path);
        return queue;
    }
    const QJsonObject entries = doc.object();
    for (auto it = entries.begin(); it != entries.end(); ++it)
        if (it.value().isDouble())
            queue.insert(it.key(), quint32(it.value().toInteger()));
    return queue;
}

// QSaveFile writes to a temporary file and replaces the old one in commit(), so a failed write
// leaves the former queue whole. The callers hold gQueueFileLock.
bool writeQueueFile(const QString& path, const ReceiptsQueue& queue)
{
    if (path.isEmpty())
        return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QJsonObject entries;
    for (auto it = queue.begin(); it != queue.end(); ++it)
        entries.insert(it.key(), qint64(it.value()));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(entries).toJson(QJsonDocument::Compact));
    return file.commit();
}

// A load, a change and a save under the queue-file lock.
void changeQueueFile(const QString& path, const std::function<void(ReceiptsQueue&)>& change)
{
    if (path.isEmpty())
        return;
    // The mutex is not recursive: change must not call a function that takes it again, such as
    // loadReceiptsSyncQueue().
    std::lock_guard lock(gQueueFileLock);
    ReceiptsQueue queue = readQueueFile(path);
    change(queue);
    if (!writeQueueFile(path, queue))
        logMessage("General", LogLevel::Error, "The receipts queue %@ could not be written", path);
}

QString fileNameOf(const QString& path)
{
    return QFileInfo(path).fileName();
}

// The file paths of the images of every transaction of the user.
void collectReceiptFiles(const std::shared_ptr<User>& user, QStringList& present, QStringList& missing)
{
    if (!user)
        return;
    // Walks live model objects, which is why the worker has this run on the main thread.
    for (const auto& account : user->accounts())
        for (const auto& transaction : account->transactionsHistory())
            for (const QUrl& url : transaction->imagesURLsArray()) {
                const QString path = url.toLocalFile();
                if (path.isEmpty())
                    continue;
                (QFileInfo::exists(path) ? present : missing) << path;
            }
}

} // namespace

// What a run shares with the main-thread steps it queues: they check the
// cancel flag before touching anything, so a step that comes after the
// queue object went does nothing.
struct SyncReceiptsQueue::RunState {
    std::mutex lock;
    std::condition_variable changed;
    bool cancelled = false;
    bool compare = false;
    // Taken at the start, so the run keeps to one user's queue even if another user signs in
    // meanwhile.
    QString queueFile;
    std::shared_ptr<SyncReceiptsService> service;
    std::function<void()> complete;
    std::function<void(const Error&)> error;
    std::function<void(double)> progress;

    // Takes the lock itself, so it must not be called with the lock held.
    bool isCancelled()
    {
        std::lock_guard l(lock);
        return cancelled;
    }

    // Runs fn on the main thread and waits for it; false when the run was
    // cancelled (fn then never runs).
    bool onMain(std::function<void()> fn, const std::shared_ptr<RunState>& self)
    {
        // Shared with the queued step, which can still come up after a cancel has let the worker
        // leave this function.
        auto done = std::make_shared<bool>(false);
        platform::performOnMainThread(
            [self, fn = std::move(fn), done] {
                if (!self->isCancelled())
                    fn();
                {
                    // Set under the lock so that the waiting worker cannot miss the change between
                    // its test and its sleep.
                    std::lock_guard l(self->lock);
                    *done = true;
                }
                self->changed.notify_all();
            },
            false);
        std::unique_lock l(lock);
        // No deadline here: the wait ends when the main thread has run the step or the run is
        // cancelled.
        changed.wait(l, [&] { return *done || cancelled; });
        return !cancelled;
    }

    struct Answer {
        bool done = false;
        bool ok = false;
        QVariant value;
        Error error;
    };
    using Finish = std::function<void(bool ok, const QVariant& value, const Error& error)>;
    // The storage's success and failure callbacks; either ends the step asked.
    static auto succeeded(const Finish& finish)
    {
        return [finish](const SyncReceiptsService::Ptr&, const QVariant& v) { finish(true, v, {}); };
    }
    static auto failed(const Finish& finish)
    {
        return [finish](const SyncReceiptsService::Ptr&, const Error& e) { finish(false, {}, e); };
    }

    // Starts a provider operation on the main thread and waits for its one
    // callback, up to the deadline; a late callback is ignored.
    Answer ask(const char* what, std::function<void(Finish)> start, const std::shared_ptr<RunState>& self)
    {
        // Outlives this call if needed, because the storage may keep the callback past the
        // deadline.
        auto answer = std::make_shared<Answer>();
        Finish finish = [self, answer](bool ok, const QVariant& value, const Error& error) {
            {
                std::lock_guard l(self->lock);
                // The first callback wins; a second one, or one after the deadline, changes
                // nothing.
                if (answer->done)
                    return;
                answer->done = true;
                answer->ok = ok;
                answer->value = value;
                answer->error = error;
            }
            self->changed.notify_all();
        };
        // start runs without the lock held, so a storage that calls back at once can enter finish
        // without a deadlock.
        if (!onMain([start = std::move(start), finish] { start(finish); }, self))
            return {};
        std::unique_lock l(lock);
        // The time counts from the moment the operation was started, not from when it was queued.
        const bool answered = changed.wait_for(l, std::chrono::duration<double>(providerTimeoutSeconds()),
                                               [&] { return answer->done || cancelled; });
        // A cancelled step returns an answer with ok false and no error, so callers that report
        // errors look at isCancelled() first.
        if (cancelled)
            return {};
        if (!answered) {
            answer->done = true;
            logMessage("General", LogLevel::Warning, "The receipts storage did not answer in time (%@)", QString::fromLatin1(what));
            // A queue entry whose step ends this way stays queued for the next run.
            return {true, false, {}, Error(TLErrorDomain, 0, QStringLiteral("The receipts storage did not answer in time."))};
        }
        return *answer;
    }
};

SyncReceiptsQueue::SyncReceiptsQueue(TalloraManager& facade) : m_facade(facade)
{
}

// The flag is set and the worker woken before the join. A worker waiting for the main thread would
// otherwise never end when the main thread is the one that waits here. The join also keeps
// m_facade and the other members valid for as long as the worker uses them.
SyncReceiptsQueue::~SyncReceiptsQueue()
{
    if (m_run) {
        {
            std::lock_guard l(m_run->lock);
            m_run->cancelled = true;
        }
        m_run->changed.notify_all();
    }
    if (m_worker.joinable())
        m_worker.join();
}

double SyncReceiptsQueue::providerTimeoutSeconds()
{
    const auto text = platform::configurationValue(QStringLiteral("ReceiptsProviderTimeout"));
    bool ok = false;
    // A missing, unreadable, zero or negative setting falls back to the default: "2.5" gives 2.5
    // seconds, "0" or "abc" the default.
    const double seconds = text ? text->toDouble(&ok) : 0;
    return ok && seconds > 0 ? seconds : kDefaultProviderTimeout;
}

bool SyncReceiptsQueue::isRunInProgress()
{
    return gRunGuard.load();
}

QString SyncReceiptsQueue::receiptsSyncQueueFilePathForUser(const std::shared_ptr<User>& user)
{
    return FSHelper::userDataDirectory(user) + kQueueFileName;
}

// Empty without a user or a sync login; the callers take that as having no queue.
QString SyncReceiptsQueue::queuePath() const
{
    auto user = m_facade.getUser();
    if (!user || user->syncLogin().isEmpty())
        return {};
    return receiptsSyncQueueFilePathForUser(user);
}

// No value means the present user has no queue at all; an empty queue means there is nothing in it
// or its file is not yet written.
std::optional<ReceiptsQueue> SyncReceiptsQueue::loadReceiptsSyncQueue()
{
    const QString path = queuePath();
    if (path.isEmpty())
        return std::nullopt;
    std::lock_guard lock(gQueueFileLock);
    return readQueueFile(path);
}

bool SyncReceiptsQueue::saveReceiptsSyncQueue(const ReceiptsQueue& queue)
{
    const QString path = queuePath();
    if (path.isEmpty())
        return false;
    std::lock_guard lock(gQueueFileLock);
    return writeQueueFile(path, queue);
}

void SyncReceiptsQueue::addReceiptToSyncQueue(const QString& absolutePath, ReceiptSyncOperation operation)
{
    if (!isReceiptPath(absolutePath)) {
        logMessage("General", LogLevel::Warning, "A receipt path outside the images folder was not queued: %@", absolutePath);
        return;
    }
    const QString path = QDir::cleanPath(absolutePath);
    // There is one entry for each cleaned path, so the latest operation wins: an Upload followed
    // by a Delete leaves the Delete.
    changeQueueFile(queuePath(), [&](ReceiptsQueue& queue) { queue.insert(path, quint32(operation)); });
}

bool SyncReceiptsQueue::isSyncReceiptsWiFiSettingsOk()
{
    auto settings = std::dynamic_pointer_cast<AppSettings>(facade_model::appSettingsOf(m_facade.getUser()));
    // Without settings the stricter choice applies, Wi-Fi only.
    const bool wifiOnly = settings ? settings->syncReceiptsAndAttachmentsOnWiFiOnly() : true;
    if (!wifiOnly)
        return true;
    // An unknown link state counts as no Wi-Fi.
    const auto link = platform::currentWiFiLinkState();
    return link && link->reachable;
}

void SyncReceiptsQueue::onSyncReceiptsTimer()
{
    syncReceiptsQueue(false, nullptr, nullptr, nullptr);
}

void SyncReceiptsQueue::syncReceiptsQueue(bool compare, std::function<void()> complete, std::function<void(const Error&)> error,
                                          std::function<void(double)> progress, bool anyNetwork)
{
    // Refusals are posted to the main thread without waiting, from whichever thread the call came.
    auto report = [error](int code, const QString& text) {
        if (error)
            platform::performOnMainThread([error, e = Error(TLErrorDomain, code, text)] { error(e); }, false);
    };
    bool expected = false;
    // Exactly one caller turns the flag from false to true. From here until the worker starts, a
    // return has to clear it, or no later run could start.
    if (!gRunGuard.compare_exchange_strong(expected, true)) {
        logMessage("General", LogLevel::Info, "FAILED to start receipts sync - another sync is in progress.");
        report(kErrorInProgress, QStringLiteral("Receipts sync lready in progress."));
        return;
    }
    logMessage("General", LogLevel::Info, "SUCCESS to start receipts sync - task id %@.", QString::number(QRandomGenerator::global()->generate()));
    auto service = SyncReceiptsServicesFactory::getLoggedInService();
    if (!service) {
        gRunGuard = false;
        report(kErrorNoService, QStringLiteral("There are no connected receipts sync services."));
        return;
    }
    if (!anyNetwork && !isSyncReceiptsWiFiSettingsOk()) {
        gRunGuard = false;
        report(kErrorWiFi, QStringLiteral("Can't sync receipts because of wifi settings."));
        return;
    }
    // The worker of the previous run has released the guard: it is ending.
    if (m_worker.joinable())
        m_worker.join();
    auto run = std::make_shared<RunState>();
    run->compare = compare;
    run->queueFile = queuePath();
    run->service = std::move(service);
    run->complete = std::move(complete);
    run->error = std::move(error);
    run->progress = std::move(progress);
    m_run = run;
    // The join above is needed for this assignment: giving a new thread to a std::thread that is
    // still joinable ends the program.
    m_worker = std::thread([this, run] { runWorker(run); });
}

void SyncReceiptsQueue::runWorker(std::shared_ptr<RunState> run)
{
    // Declared first so that the guard is released on each way out, cancelled runs included.
    struct GuardRelease {
        ~GuardRelease() { gRunGuard = false; }
    } release;
    using Finish = RunState::Finish;
    const auto service = run->service;

    if (!run->onMain(
            [&] {
                m_facade.postNotificationName(SyncReceiptsSyncUpdateStarted, nullptr);
                m_facade.postNotificationName(SyncReceiptsSyncUpdateProgress, ValueObject::make(0.0));
            },
            run))
        return;

    // The run works on a copy, so the lock is free during the transfers and new entries can be
    // queued meanwhile.
    ReceiptsQueue copy;
    if (!run->queueFile.isEmpty()) {
        std::lock_guard lock(gQueueFileLock);
        copy = readQueueFile(run->queueFile);
    }

    if (run->compare) {
        QStringList present, missing;
        if (!run->onMain([&] { collectReceiptFiles(m_facade.getUser(), present, missing); }, run))
            return;
        // Without any receipt in the transactions there is nothing to compare, and the storage is
        // not asked.
        if (!present.isEmpty() || !missing.isEmpty()) {
            const auto listed = run->ask(
                "list",
                [service](Finish finish) {
                    service->downloadFilesList([finish](const QStringList& names) { finish(true, names, {}); },
                                               RunState::failed(finish));
                },
                run);
            if (run->isCancelled())
                return;
            // A failed listing ends the run before any entry is handled; the run leaves the queue
            // file as it was.
            if (!listed.ok) {
                run->onMain(
                    [&] {
                        if (run->error)
                            run->error(listed.error);
                    },
                    run);
                return;
            }
            const QStringList names = listed.value.toStringList();
            const QSet<QString> remote(names.begin(), names.end());
            ReceiptsQueue added;
            // Files are matched by name. With a.jpg here but not in the storage an Upload is
            // added; with b.jpg missing here but listed there, a Download. A file present on both
            // sides or on neither adds nothing.
            for (const QString& p : present)
                if (!remote.contains(fileNameOf(p)))
                    added.insert(QDir::cleanPath(p), quint32(ReceiptSyncOperation::Upload));
            for (const QString& p : missing)
                if (remote.contains(fileNameOf(p)))
                    added.insert(QDir::cleanPath(p), quint32(ReceiptSyncOperation::Download));
            // A found difference replaces an operation already queued for the same path.
            for (auto it = added.begin(); it != added.end(); ++it)
                copy.insert(it.key(), it.value());
            // Written to the file as well, so the findings outlast a run that is cancelled.
            changeQueueFile(run->queueFile, [&](ReceiptsQueue& queue) {
                for (auto it = added.begin(); it != added.end(); ++it)
                    queue.insert(it.key(), it.value());
            });
        }
    }

    const QString folder = imagesFolder();
    // Collects the paths to take off the queue at the end. Until then the file keeps them, so a
    // cancelled run repeats them next time.
    QStringList finished;
    const qint64 total = copy.size();
    qint64 handled = 0;
    for (auto it = copy.begin(); it != copy.end(); ++it) {
        if (run->isCancelled())
            return;
        const QString path = it.key();
        const QString name = fileNameOf(path);
        if (!isReceiptPath(path)) {
            // Nothing outside the images folder is read, written or sent.
            logMessage("General", LogLevel::Warning, "A queued receipt path outside the images folder was dropped: %@", path);
            finished << path;
        } else {
            switch (ReceiptSyncOperation(it.value())) {
            case ReceiptSyncOperation::Delete: {
                const auto a = run->ask(
                    "delete",
                    [service, name](Finish finish) {
                        service->deleteFile(name, RunState::succeeded(finish),
                                            RunState::failed(finish));
                    },
                    run);
                if (a.ok)
                    finished << path;
                break;
            }
            case ReceiptSyncOperation::Download: {
                // Built from the images folder and the plain name, so the download lands directly
                // in that folder.
                const QString destination = folder + QLatin1Char('/') + name;
                // A file already here is not overwritten; its entry counts as done.
                if (QFileInfo::exists(destination)) {
                    finished << path;
                    break;
                }
                QDir().mkpath(folder);
                const auto a = run->ask(
                    "download",
                    [service, destination](Finish finish) {
                        service->downloadFile(
                            destination, RunState::succeeded(finish), nullptr,
                            RunState::failed(finish));
                    },
                    run);
                if (a.ok)
                    finished << path;
                break;
            }
            case ReceiptSyncOperation::Upload: {
                QString file = path;
                if (!QFileInfo::exists(file))
                    file = folder + QLatin1Char('/') + name;
                if (!QFileInfo::exists(file)) {
                    // Nothing to send.
                    finished << path;
                    break;
                }
                // Asked first so that a file the storage already has is not sent again, for
                // instance after a cancelled run.
                const auto known = run->ask(
                    "check",
                    [service, file](Finish finish) {
                        service->isFileUploaded(file, RunState::succeeded(finish),
                                                RunState::failed(finish));
                    },
                    run);
                // No answer to the check means no upload: the entry stays for the next run.
                if (!known.ok)
                    break;
                if (known.value.toInt() == 1) {
                    finished << path;
                    break;
                }
                const auto sent = run->ask(
                    "upload",
                    [service, file](Finish finish) {
                        service->uploadFile(
                            file, RunState::succeeded(finish), nullptr,
                            RunState::failed(finish));
                    },
                    run);
                if (sent.ok)
                    finished << path;
                break;
            }
            // An unknown operation code is left in the queue.
            default:
                break;
            }
        }
        if (run->isCancelled())
            return;
        // Failed entries count too, so with 4 entries the shares are 0.25, 0.5, 0.75 and 1
        // whatever their outcome.
        ++handled;
        const double share = double(handled) / double(total);
        if (!run->onMain(
                [&] {
                    m_facade.postNotificationName(SyncReceiptsSyncUpdateProgress, ValueObject::make(share));
                    if (run->progress)
                        run->progress(share);
                },
                run))
            return;
    }

    logMessage("General", LogLevel::Info, "Receipts sync completed - %@/%@ sync commands succedded, %@ sync commands failed",
               QString::number(finished.size()), QString::number(total), QString::number(total - finished.size()));
    // A fresh load: entries added while the run worked stay.
    changeQueueFile(run->queueFile, [&](ReceiptsQueue& queue) {
        for (const QString& p : finished)
            queue.remove(p);
    });
    // Reached with failed entries as well and with an empty queue: complete means the run is over,
    // not that each file went through.
    run->onMain(
        [&] {
            m_facade.postNotificationName(SyncReceiptsSyncUpdateProgress, ValueObject::make(1.0));
            if (run->progress)
                run->progress(1.0);
            m_facade.postNotificationName(SyncReceiptsSyncUpdateEnded, nullptr);
            if (run->complete)
                run->complete();
        },
        run);
}

// Frees the local copies but keeps files still waiting for upload, as the storage may not have
// them yet. The result is the number kept, counted per reference, so a file named by two
// transactions counts twice.
int SyncReceiptsQueue::deleteLocalReceiptsFiles()
{
    auto user = m_facade.getUser();
    if (!user)
        return 0;
    QSet<QString> unsent;
    if (const auto queue = loadReceiptsSyncQueue())
        for (auto it = queue->begin(); it != queue->end(); ++it)
            if (ReceiptSyncOperation(it.value()) == ReceiptSyncOperation::Upload)
                unsent.insert(QDir::cleanPath(it.key()));
    int kept = 0;
    for (const auto& account : user->accounts())
        for (const auto& transaction : account->transactionsHistory())
            for (const QUrl& url : transaction->imagesURLsArray()) {
                const QString path = url.toLocalFile();
                if (path.isEmpty() || !QFileInfo::exists(path))
                    continue;
                // Both sides are cleaned paths, so "/r//a.jpg" and "/r/a.jpg" count as the same
                // file.
                if (unsent.contains(QDir::cleanPath(path))) {
                    ++kept;
                    continue;
                }
                logMessage("Image-sync", LogLevel::Info, "deleteLocalReceiptsFiles: deleting image:%@", path);
                QFile::remove(path);
            }
    return kept;
}

void SyncReceiptsQueue::deleteTransactionsReceiptsFiles(const std::shared_ptr<Transaction>& transaction)
{
    if (!transaction)
        return;
    for (const QUrl& url : transaction->imagesURLsArray()) {
        const QString path = url.toLocalFile();
        if (path.isEmpty())
            continue;
        logMessage("Image-sync", LogLevel::Info, "deleteTransactionsReceiptsFiles: deleting image:%@", path);
        QFile::remove(path);
        // Also takes the place of an Upload still queued for this file, which would find nothing
        // to send.
        addReceiptToSyncQueue(path, ReceiptSyncOperation::Delete);
    }
}
