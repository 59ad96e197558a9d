/*
 * Copies the write-ahead log into the store file, either completely through the store's own
 * connection or as far as possible through a short-lived one that does not wait for others.
 */
#include "platform/store/StoreCheckpoint.h"

#include "platform/foundation/LogSink.h"
#include "platform/store/PersistentStore.h"

#include <QFile>
#include <sqlite3.h>

bool checkpointStoreIntoMainFile(PersistentStore& store, Error* error)
{
    if (store.isReadOnly() || !store.db())
        return true;
    // The background copy has to end first, since two checkpoints cannot run at once and this one
    // would report busy, which counts as a failure here.
    store.waitForBackgroundLogCopy();
    int logFrames = 0, copiedFrames = 0;
    const int rc = sqlite3_wal_checkpoint_v2(store.db(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &copiedFrames);
    if (rc == SQLITE_OK)
        return true;
    const QString why = QString::fromUtf8(sqlite3_errmsg(store.db()));
    logMessage("Store", LogLevel::Error, "The log of %@ could not be copied into the store file: %@", store.path(), why);
    if (error)
        *error = Error(StoreErrorDomain, StoreErrorSave, why);
    return false;
}

bool copyLogWithOwnConnection(const QString& path)
{
    sqlite3* db = nullptr;
    const QByteArray file = QFile::encodeName(path);
    // Without SQLITE_OPEN_CREATE a missing file is an error and no empty store appears.
    if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        logMessage("Store", LogLevel::Warning, "The log of %@ could not be copied on a worker: %@", path,
                   QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory"));
        sqlite3_close_v2(db);
        return false;
    }
    // The log is synced before its frames are copied only at this level.
    sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    int logFrames = 0, copiedFrames = 0;
    const int rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copiedFrames);
    // Busy is expected when another checkpoint runs, so it is not logged. Even a true result may
    // leave frames in the log, as a passive checkpoint stops short of those that readers still
    // need.
    if (rc != SQLITE_OK && rc != SQLITE_BUSY)
        logMessage("Store", LogLevel::Warning, "The log of %@ could not be copied on a worker: %@", path, QString::fromUtf8(sqlite3_errmsg(db)));
    sqlite3_close_v2(db);
    return rc == SQLITE_OK;
}
