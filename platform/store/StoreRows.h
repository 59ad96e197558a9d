#pragma once
// What the store can tell about an object's rows without loading them: the
// code above the store asks it whether a relationship is already in memory,
// so that it can answer from an aggregate instead of loading the set.
#include "platform/store/ManagedObject.h"
#include "platform/store/RowsReadAhead.h"

#include <map>
#include <vector>

class ManagedObjectContext;

class StoreRows {
    static std::vector<StoreQuery> memberQueryForOwners(const RelationshipDescription& r, int ownerStoredEntity, const std::vector<QVariant>& ownerPks);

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

    // The context's objects with those identities, in the same order: those
    // in memory as they are, the others read a few hundred rows per query
    // rather than one query each. An identity with no stored row, or whose
    // object is deleted in the context, gives no object.
    static std::vector<ManagedObjectPtr> objectsWithIDs(ManagedObjectContext& context, const std::vector<ObjectID>& ids);

    // Loads the named to-many set of each owner that has not loaded it yet,
    // a few hundred owners per query, rather than one query per owner when
    // each is first used (deleting an account touches every set of each of
    // its transactions). The sets hold exactly what loading them one by one
    // gives. Nothing is read while the context holds unsaved objects of the
    // members' kind: those sets then load one by one as before.
    static void prefetchToMany(ManagedObjectContext& context, const std::vector<ManagedObjectPtr>& owners, const QString& relationship);
    // Reads the rows that the named to-one link of each object names and that
    // are not in memory yet, a few hundred per query, so that following the
    // links afterwards finds every object in memory. The links resolve as
    // they would one by one; objects without that link are passed over.
    static void prefetchToOne(ManagedObjectContext& context, const std::vector<ManagedObjectPtr>& objects, const QString& relationship);

    // The identities of the stored members of an owner's one-to-many set, in
    // row-key order, read from the owner's foreign-key index alone: neither
    // the members nor the set are loaded. Unsaved changes of the context
    // take no part. Empty for a new owner or another kind of relationship.
    static std::vector<ObjectID> storedMemberIDs(ManagedObjectContext& context, const ManagedObject& owner, const QString& relationship);
    // A value that changes whenever the members of the object's named set
    // change (and when the set is loaded again), loading it first: code that
    // keeps something derived from a set knows when to derive it again. 0
    // for no such set.
    static uint32_t toManyChangeStamp(const ManagedObject& object, const QString& relationship);

    // An object in memory as a row without values (RowsReadAhead): its
    // entity and its to-one links as they are now.
    static StoredRow heldRowOf(const ManagedObject& object);
    // The queries objectsWithIDs reads the rows it lacks with: by table, a
    // few hundred row keys a query, in the order given.
    static std::vector<StoreQuery> rowQueries(const std::map<int, std::vector<qint64>>& pksByTable);
    // The queries prefetchToMany reads the members of a one-to-many set
    // with, for owners of one kind (stored entity number) in their order: a
    // few hundred owners a query, each of the members' tables. None for
    // another kind of relationship.
    static std::vector<StoreQuery> memberQueries(const RelationshipDescription& r, int ownerStoredEntity, const std::vector<qint64>& ownerPks);

    // Takes the objects out of the sets in memory that their named to-one
    // link puts them in, one pass per set, and leaves the links as they are:
    // the caller sets each link anew before anything else reads those sets.
    // Setting the links one by one then finds nothing left to take out, so
    // moving thousands of members out of one large set costs one pass over
    // it instead of one search and one shift of the set per member.
    static void leaveInverseSets(const std::vector<ManagedObjectPtr>& objects, const QString& relationship);

    // Reads into the context up to `limit` stored members of an owner's
    // one-to-many set that come after `after` in row-key order, by one range
    // of the owner's foreign-key index, and moves `after` past the last one
    // read. Fewer than `limit` means the set is read to its end. Members in
    // memory stay as they are; neither the set nor unsaved changes take part.
    // Start from a default identity.
    static size_t readStoredMembersAfter(ManagedObjectContext& context, const ManagedObject& owner, const QString& relationship, ObjectID& after,
                                         size_t limit);
};
