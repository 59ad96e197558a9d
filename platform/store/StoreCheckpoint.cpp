#include "platform/store/StoreCheckpoint.h"

#include "platform/foundation/LogSink.h"
#include "platform/store/PersistentStore.h"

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
