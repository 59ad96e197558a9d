#pragma once
// One change queued for the sync service, and the store-wide row naming the
// current user. Neither is a synchronised object.
#include "core/model/TalloraDataModel.h"
#include "platform/store/ManagedObject.h"

class User;

class SyncCommand : public ManagedObject {
public:
    TL_ENTITY(SyncCommand, "SyncCommand")
    TL_INTEGER(commandId, setCommandId)
    TL_INTEGER(objectType, setObjectType)
    TL_STRING(objectGID, setObjectGID)
    TL_STRING(objectXMLData, setObjectXMLData)
    TL_INTEGER(objectXMLDataType, setObjectXMLDataType)
    TL_INTEGER(revision, setRevision)
    TL_INTEGER(order, setOrder)
    TL_BOOL(isPending, setIsPending)
    TL_TO_ONE(User, user, setUser)
};

class CommonSettings : public ManagedObject {
public:
    TL_ENTITY(CommonSettings, "CommonSettings")
    TL_TO_ONE(User, currentUser, setCurrentUser)
};
