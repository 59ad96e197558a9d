#pragma once
// The receipts queue of the current user and its runner.
//
// Each local event about a receipt file (attached, deleted, needed but
// missing) puts the file's path into the user's queue file with what must
// happen to it at the signed-in storage; a run works through the queue one
// file at a time and takes out the entries that succeeded. The queue file
// ("recepitsSyncQueue.dat" in the user's data folder, a JSON object of path
// to operation) is written whole, and every change of it is a load, a change
// and a save under one process-wide lock. Only a user with a sync login has
// a queue.
//
// Threads. Operations are called on the main thread. A run works on a
// worker thread of its own: every provider operation is started on the main
// thread and the worker waits for its callback (which comes on the main
// thread) up to a deadline (the setting "ReceiptsProviderTimeout", seconds);
// events and the caller's callbacks are delivered on the main thread. The
// main thread never waits for a run, except when the queue object goes,
// which cancels the run first.
#include "core/model/ReceiptCodes.h"
#include "platform/foundation/Error.h"

#include <QMap>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

class TalloraManager;
class Transaction;
class User;

namespace tallora_events {
// A run of the receipts queue: begun, the share of its entries handled (a
// number from 0 to 1), ended. Posted on the main thread.
inline const QString SyncReceiptsSyncUpdateStarted = QStringLiteral("TLM_SYNC_RECEIPTS_SYNC_UPDATE_STARTED");
inline const QString SyncReceiptsSyncUpdateProgress = QStringLiteral("TLM_SYNC_RECEIPTS_SYNC_UPDATE_PROGRESS");
inline const QString SyncReceiptsSyncUpdateEnded = QStringLiteral("TLM_SYNC_RECEIPTS_SYNC_UPDATE_ENDED");
} // namespace tallora_events

// Path of a receipt file to the operation's stored value.
using ReceiptsQueue = QMap<QString, quint32>;

class SyncReceiptsQueue {
public:
    // Run errors, in TLErrorDomain.
    static constexpr int kErrorNoService = 1;
    static constexpr int kErrorWiFi = 2;
    static constexpr int kErrorInProgress = 3;
    static constexpr double kDefaultProviderTimeout = 300.0;

    explicit SyncReceiptsQueue(TalloraManager& facade);
    // Cancels a run of this queue and waits for its worker to end.
    ~SyncReceiptsQueue();
    SyncReceiptsQueue(const SyncReceiptsQueue&) = delete;
    SyncReceiptsQueue& operator=(const SyncReceiptsQueue&) = delete;

    static QString receiptsSyncQueueFilePathForUser(const std::shared_ptr<User>& user);
    // The current user's queue: empty when the file is missing or unreadable,
    // none when the user has no sync login.
    std::optional<ReceiptsQueue> loadReceiptsSyncQueue();
    // False without a sync login or when the file cannot be written.
    bool saveReceiptsSyncQueue(const ReceiptsQueue& queue);
    // Sets the path's operation (a later one replaces an earlier one). A path
    // that is not a file directly inside the images folder is refused.
    void addReceiptToSyncQueue(const QString& absolutePath, ReceiptSyncOperation operation);

    // Starts a run; with compare, the local files are first compared with
    // the storage's folder. Every callback may be empty and is called on the
    // main thread. anyNetwork: the user has just agreed to transfer off
    // Wi-Fi, so the Wi-Fi-only rule does not hold this run back.
    void syncReceiptsQueue(bool compare, std::function<void()> complete, std::function<void(const Error&)> error,
                           std::function<void(double)> progress, bool anyNetwork = false);
    // A run of the timer: no comparison, no callbacks.
    void onSyncReceiptsTimer();
    // Runs may start: the user allows any network, or a Wi-Fi link is up.
    bool isSyncReceiptsWiFiSettingsOk();

    // Removes the local image files of every transaction of the current
    // user; nothing is queued. A file still queued for upload exists nowhere
    // else: it stays, and the number of files kept is answered.
    int deleteLocalReceiptsFiles();
    // Removes the transaction's image files here and queues their deletion
    // at the storage.
    void deleteTransactionsReceiptsFiles(const std::shared_ptr<Transaction>& transaction);

    // A run of any queue is under way in this process.
    static bool isRunInProgress();
    // The deadline of one provider operation.
    static double providerTimeoutSeconds();

    struct RunState;

private:
    QString queuePath() const;
    void runWorker(std::shared_ptr<RunState> run);

    TalloraManager& m_facade;
    std::shared_ptr<RunState> m_run;
    std::thread m_worker;
};
