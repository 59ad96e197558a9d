#include "core/manager/StoreClosing.h"

#include "core/foundation/Logging.h"
#include "core/manager/TalloraManager.h"
#include "core/model/DataAccessor.h"
#include "platform/store/StoreCheckpoint.h"

bool closeStoreOfAccessor(DataAccessor* accessor)
{
    if (!accessor || !accessor->persistentStore())
        return true;
    // The checkpoint first: the store may outlive the accessor's hold on it
    // (a context kept elsewhere), and the main file must be whole either way.
    Error error;
    const bool whole = checkpointStoreIntoMainFile(*accessor->persistentStore(), &error);
    accessor->resetDatabase();
    logMessage("General", LogLevel::Info, whole ? "Store closed." : "Store closed; its log stays beside it.");
    return whole;
}

bool closeSharedStore()
{
    TalloraManager* m = TalloraManager::existingSharedManager();
    return !m || closeStoreOfAccessor(m->dataAccessor());
}
