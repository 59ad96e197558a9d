#include "platform/store/StoreCheckpoint.h"

#include "platform/foundation/LogSink.h"
#include "platform/store/PersistentStore.h"

#include <QFile>
#include <QThreadPool>
#include <sqlite3.h>

bool checkpointStoreIntoMainFile(PersistentStore& store, Error* error)
{
    if (store.isReadOnly() || !store.db())
        return true;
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

void setStoreWritesLongTransaction(PersistentStore& store, bool on)
{
    if (store.isReadOnly() || !store.db())
        return;
    // The store's own settings otherwise: a commit copies a long log into
    // the main file itself and waits for the disk. While on, the commit
    // leaves the disk to the background checkpoint, which syncs the log
    // before it copies: a kill keeps the commit, and a power cut can only
    // take it back whole. (Pages go to the log as the cache fills either way.)
    store.exec(on ? "PRAGMA wal_autocheckpoint=0" : "PRAGMA wal_autocheckpoint=1000");
    store.exec(on ? "PRAGMA synchronous=NORMAL" : "PRAGMA synchronous=FULL");
}

void checkpointStoreFileInBackground(const QString& path)
{
    QThreadPool::globalInstance()->start([path] {
        sqlite3* db = nullptr;
        int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_busy_timeout(db, 2000);
            rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        }
        if (rc != SQLITE_OK)
            logMessage("Store", LogLevel::Info, "The log of %@ stays for the next checkpoint: %@", path,
                       db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc)));
        sqlite3_close_v2(db);
    });
}
