#pragma once
// One SQLite store file opened for one model: the connection (WAL mode,
// prepared statements only), the schema made from the model, the model
// version recorded in the file and the inferred migration of an older file.
//
// Migration keeps copies of the store files (each path followed by
// ".backup") until the migrated store has been committed; when anything
// fails the copies are put back and the open reports the error.
#include "platform/foundation/Error.h"
#include "platform/store/ManagedObjectModel.h"

#include <QHash>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
struct HeldWriteStep;
class HeldStepsProgress;
class HeldStepWriter;
namespace textsearch {
class IndexFill;
}

inline const QString StoreErrorDomain = QStringLiteral("TLStoreErrorDomain");

enum StoreErrorCode {
    StoreErrorOpen = 1,           // the file cannot be opened as SQLite
    StoreErrorNotAStore = 2,      // the file is not a store of this program
    StoreErrorIncompatible = 3,   // another model version, and it cannot be migrated here
    StoreErrorMigration = 4,      // migration failed; the files were restored
    StoreErrorSave = 5,           // a save failed; nothing was written
    StoreErrorReadOnly = 6,       // a save on a read-only store; a file this user cannot write, opened to write
    StoreErrorNoStore = 7,        // the context has no store
    StoreErrorBackup = 8,         // the copies for a migration could not be made
};

struct StoreMetadata {
    QString modelName;
    int modelVersion = 0;
    QString versionIdentifier;
    QString versionHash;
};

class PersistentStore {
public:
    enum class Mode { ReadWrite, ReadOnly };

    ~PersistentStore();
    PersistentStore(const PersistentStore&) = delete;
    PersistentStore& operator=(const PersistentStore&) = delete;

    // Opens (creating when missing, read-write only) and migrates the store
    // at path. migrated, when given, tells whether an older version was
    // converted. Answers null with the error filled on failure; the file is
    // then as it was before the call.
    //
    // newStoreTemplate, when given, is a store of the same model that this
    // code made and closed (no log beside it): a store made here starts as a
    // copy of it instead of building its schema, which is most of a new
    // store's open. A template that cannot be read, is of another model
    // version or is damaged is passed over with a log line, and the schema
    // is built as without one.
    static std::shared_ptr<PersistentStore> open(const QString& path, std::shared_ptr<const ManagedObjectModel> model,
                                                 Mode mode, Error* error = nullptr, bool* migrated = nullptr,
                                                 const QString& newStoreTemplate = QString());

    // The version recorded in a store file; none when there is no file or it
    // cannot be read as a store.
    static std::optional<StoreMetadata> metadataForStoreAtPath(const QString& path, Error* error = nullptr);
    static bool isModelCompatible(const ManagedObjectModel& model, const StoreMetadata& metadata);

    // The store file's companions and the copies kept during a migration.
    static QStringList storeFilePaths(const QString& path);  // path, path-wal, path-shm
    // Copies each existing store file to its path followed by ".backup"
    // (a stale copy without its source is removed). Answers false, leaving
    // the files themselves untouched, when a copy cannot be made.
    static bool backupStoreFiles(const QString& path, QString* failure = nullptr);
    // Puts the copies back in place of the store files (a file that had no
    // copy is removed) and removes the copies.
    static bool restoreStoreFiles(const QString& path);
    static void removeStoreBackups(const QString& path);

    // While one exists, the stores the main thread opens for writing commit
    // without waiting for the disk: each commit is whole in the log or not
    // there at all, and a power loss can take back the last commits, never a
    // part of one or the file. When the last one ends, each of those stores
    // syncs its log once and every commit after that waits for the disk
    // again. For the commits a start makes before its first window, which
    // the next start makes again when they were lost. Main thread only.
    class UnsyncedCommits {
    public:
        UnsyncedCommits();
        ~UnsyncedCommits();
        UnsyncedCommits(const UnsyncedCommits&) = delete;
        UnsyncedCommits& operator=(const UnsyncedCommits&) = delete;
    };
    // Syncs now the logs of the stores that commit without waiting for the
    // disk, which wait for it from then on: for an exit that skips the
    // holds' ends.
    static void syncUnsyncedCommits();
    // Whether this store's commits wait for the disk (none held, see above).
    bool commitsWaitForDisk() const { return !m_commitsUnsynced; }

    const QString& path() const { return m_path; }
    const ManagedObjectModel& model() const { return *m_model; }
    std::shared_ptr<const ManagedObjectModel> modelPtr() const { return m_model; }
    bool isReadOnly() const { return m_mode == Mode::ReadOnly; }
    // The connection, once a commit running on a worker has ended (see
    // startHeldWriteCommit): every use of it from this thread goes through
    // db(), statement(), exec() or the calls below, and each waits first.
    sqlite3* db() const
    {
        waitForCommit();
        return m_db;
    }

    // A cached prepared statement, reset and with its bindings cleared.
    sqlite3_stmt* statement(const QString& sql, Error* error = nullptr);
    bool exec(const char* sql, Error* error = nullptr);
    QString lastErrorMessage() const;

    // One read transaction held open: every read until endReadSnapshot sees
    // the file as it was at its start, while other connections go on
    // writing (WAL). For workers that must read one consistent state.
    bool beginReadSnapshot(Error* error = nullptr);
    void endReadSnapshot();
    bool hasReadSnapshot() const { return m_readSnapshot; }

    // One long write (a held save) commits without waiting for the disk and
    // without copying the log into the main file on the committing thread:
    // beginDeferredLogCopy before its BEGIN, endDeferredLogCopy after its
    // COMMIT or ROLLBACK. After a commit a worker with a connection of its
    // own copies the log into the main file, syncing the log first, which
    // makes the commit durable. A crash of the program loses nothing; a power
    // loss before that copy takes back the whole write, never a part of it.
    bool beginDeferredLogCopy(Error* error = nullptr);
    // Commits that write; when it fails, the caller rolls it back.
    bool commitHeldWrite(Error* error = nullptr);
    // The same COMMIT on a worker thread, so that the main loop keeps turning
    // while SQLite writes the log. The worker uses the connection for that
    // one statement only; until it ends the store is committing, and any use
    // of the connection from the owning thread waits for it. settled runs on
    // the owning thread exactly once, after the COMMIT, with its result (on a
    // failure the caller rolls back, as after commitHeldWrite): from a queued
    // call, or earlier inside the first call that had to wait, before that
    // call goes on. Answers false, starting nothing, when the connection
    // cannot be handed to another thread (SQLite built without threads, no
    // event loop to bring the result back): then commit with commitHeldWrite.
    bool startHeldWriteCommit(std::function<void(bool committed, const Error& error)> settled);
    bool isCommitting() const { return m_commit != nullptr; }
    // Waits for the held-write steps queued on the store's worker, then for
    // a commit running on a worker, and settles it (at once when neither runs).
    void waitForCommit() const;

    // The steps of a held write, each the SQL of one save taken as values on
    // the owning thread (HeldWriteSteps.h), written in turn on one worker of
    // the store while the owning thread goes on: every use of the connection
    // from that thread waits for them first, as for a commit. Answers false,
    // queuing nothing, when the connection cannot be handed to another
    // thread (SQLite built without threads); the caller then writes here.
    bool queueHeldWriteStep(std::unique_ptr<HeldWriteStep> step);
    bool isWritingHeldSteps() const;
    // How far the worker is with the queued steps, for another thread that
    // waits on it (HeldStepsProgress); none before the first step.
    std::shared_ptr<const HeldStepsProgress> heldWriteStepsProgress() const;
    // A queued step failed (known without waiting): its savepoint was taken
    // back and the steps after it were dropped unwritten.
    bool hasFailedHeldWriteStep() const;
    // Waits for the queued steps; the failure of one, forgotten once answered.
    std::optional<Error> takeHeldWriteStepFailure();
    // Kept totals carried by the steps (HeldWriteSteps.h): whether the
    // connection was written otherwise between them (take: waits, then
    // forgets it), and its change count after the last step (after a wait).
    bool heldStepsSawOtherWrites() const;
    bool takeHeldStepsSawOtherWrites();
    qint64 changesAfterHeldSteps() const;
    void endDeferredLogCopy(bool committed);
    bool isCopyingLogInBackground() const { return m_logCopyRunning.load(); }
    // Waits for the worker's copy to end (before a full checkpoint or a close).
    void waitForBackgroundLogCopy();

    // Entity numbers stored in the Z_ENT column (stable across versions).
    int storedEntityId(int entityIndex) const { return m_storedIds[size_t(entityIndex)]; }
    int entityIndexForStoredId(int id) const { return m_entityOfId.value(id, -1); }

    // The SELECT list of a table: Z_PK, Z_ENT, then every column.
    const QString& selectList(int table, const QString& alias) const;
    // The same, made anew: for a thread other than the owning one.
    static QString selectListOf(const ManagedObjectModel& model, int table, const QString& alias);

    // What tells whether the file's content, as this connection reads it,
    // may have changed: its row changes and other connections' commits.
    // Two settled stamps that are the same, the first taken with no
    // transaction open, mean that every read between them saw the same
    // content: a change of this connection's counts when it is made,
    // committed or not, and a write transaction open at the second (a held
    // save begun, the only kind a settled stamp allows) keeps other writers
    // out. Not settled while a commit or the worker's steps run, or a read
    // snapshot is held. Owning thread.
    struct ContentStamp {
        bool settled = false;
        bool inTransaction = false;
        qint64 totalChanges = 0;
        qint64 dataVersion = -1;
        bool sameAs(const ContentStamp& other) const
        {
            return settled && other.settled && totalChanges == other.totalChanges && dataVersion == other.dataVersion;
        }
    };
    ContentStamp contentStamp();
    // The connection's "PRAGMA data_version" (it changes when another
    // connection commits); -1 when it cannot be read.
    qint64 dataVersion();
    // A read-only connection of its own on the store's file, with this
    // one's functions and collation, for one worker thread; null (with the
    // error) when it cannot be opened. The caller closes it.
    sqlite3* openReaderConnection(Error* error = nullptr) const;
    // Whether the file holds the whole text index of the table (by index)
    // as this connection reads it now (TextSearchIndex.h): until it does, each
    // call looks again, so an index filled since the open is used from the
    // first read that sees it whole.
    bool hasTextSearchIndex(int table) const;

private:
    PersistentStore() = default;
    bool connect(Mode mode, Error* error);
    bool readEntityIds(Error* error);
    bool createOrMigrate(bool fresh, Error* error, bool* migrated);
    bool applySchema(Error* error);
    // Creates the model's covering indexes that the file lacks.
    bool ensureCoveringIndexes(Error* error);
    bool writeMetadata(Error* error);
    // Runs and releases one bound write of the schema's bookkeeping tables.
    bool stepSchemaRow(sqlite3_stmt* st, Error* error);
    // The COMMIT of a held write inside the log's read-ahead window, on
    // whichever thread holds the connection.
    bool commitInWindow(Error* error);
    bool run(const char* sql, Error* error);
    // The synchronous level a commit outside a held write runs at.
    const char* commitSyncPragma() const;
    // Syncs the log of the commits made while UnsyncedCommits held and puts
    // the connection back to waiting for the disk.
    void endUnsyncedCommits();
    struct PendingCommit;

    QString m_path;
    Mode m_mode = Mode::ReadWrite;
    std::shared_ptr<const ManagedObjectModel> m_model;
    sqlite3* m_db = nullptr;
    QHash<QString, sqlite3_stmt*> m_statements;
    std::vector<int> m_storedIds;
    QHash<int, int> m_entityOfId;
    mutable QHash<QString, QString> m_selectLists;
    bool m_readSnapshot = false;
    mutable std::vector<bool> m_textSearchIndexes;
    // The worker adding a text index's rows, started by the open.
    std::unique_ptr<textsearch::IndexFill> m_textSearchFill;
    // Set while that worker's step holds the file (set once, at the open).
    std::shared_ptr<const std::atomic<bool>> m_textSearchFillInStep;
    // Since when the connection waits for another writer (busy handler).
    std::chrono::steady_clock::time_point m_busySince;
    static int waitForOtherWriter(void* store, int count);
    bool m_logCopyDeferred = false;
    bool m_commitsUnsynced = false;
    std::thread m_logCopyWorker;
    std::atomic<bool> m_logCopyRunning{false};
    // The commit running on a worker; touched on the owning thread only.
    mutable std::shared_ptr<PendingCommit> m_commit;
    // The worker of the held-write steps, started with the first one.
    std::unique_ptr<HeldStepWriter> m_stepWriter;
};
