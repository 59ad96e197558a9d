#pragma once
// What the store can tell about an object's rows without loading them: the
// code above the store asks it whether a relationship is already in memory,
// so that it can answer from an aggregate instead of loading the set.
#include "platform/store/ManagedObject.h"

class StoreRows {
public:
    // Whether the to-many set is complete in memory: loaded, or the object's
    // sets are complete from the start (new, or outside any context).
    static bool isToManyInMemory(const ManagedObject& object, int slot)
    {
        if (slot < 0 || size_t(slot) >= object.m_toMany.size())
            return false;
        const auto& p = object.m_toMany[size_t(slot)];
        return (p && p->loaded) || !object.m_context || object.m_pk == 0 || object.isInserted();
    }
};
