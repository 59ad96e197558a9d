#include "platform/store/ChangeJournal.h"

#include <algorithm>

namespace {
ManagedObjectPtr sharedObject(ManagedObject* o)
{
    return std::static_pointer_cast<ManagedObject>(o->shared_from_this());
}

// Records the value before the first recorded change of a slot; a change made
// outside the recording marks the entry so that undoing keeps it.
template <typename Entry, typename Old>
void noteSlot(std::vector<Entry>& entries, std::map<std::pair<const ManagedObject*, int>, size_t>& index, bool recording, ManagedObject* o,
              int slot, const Old& old)
{
    const auto key = std::make_pair(static_cast<const ManagedObject*>(o), slot);
    auto it = index.find(key);
    if (!recording) {
        if (it != index.end())
            entries[it->second].overwritten = true;
        return;
    }
    if (it == index.end()) {
        index.emplace(key, entries.size());
        Entry e;
        e.object = sharedObject(o);
        e.slot = slot;
        e.old = old;
        entries.push_back(std::move(e));
    } else if (entries[it->second].overwritten) {
        // Changed by others in between, then by the recorded work again:
        // undoing goes back to the others' value.
        entries[it->second].old = old;
        entries[it->second].overwritten = false;
    }
}
} // namespace

bool ManagedObjectContext::beginChangeJournal()
{
    if (m_journal)
        return false;
    m_journal = std::make_unique<ChangeJournal>();
    return true;
}

void ManagedObjectContext::resumeChangeJournal()
{
    if (m_journal)
        ++m_journal->recording;
}

void ManagedObjectContext::pauseChangeJournal()
{
    if (m_journal && m_journal->recording > 0)
        --m_journal->recording;
}

void ManagedObjectContext::endChangeJournal()
{
    if (!m_journal)
        return;
    m_endedJournals.push_back(std::move(m_journal));
    std::vector<ManagedObjectPtr> none;
    releaseInSlices(none);
}

bool ManagedObjectContext::isRecording() const
{
    return m_journal && m_journal->recording > 0;
}

void ManagedObjectContext::noteAttributeChange(ManagedObject* o, int slot, const QVariant& old)
{
    if (!m_journal || m_journal->insertedSet.contains(o))
        return;
    noteSlot(m_journal->values, m_journal->valueIndex, isRecording(), o, slot, old);
}

void ManagedObjectContext::noteToOneChange(ManagedObject* o, int slot, const ManagedObjectPtr& old)
{
    if (!m_journal || m_journal->insertedSet.contains(o))
        return;
    noteSlot(m_journal->links, m_journal->linkIndex, isRecording(), o, slot, old);
}

void ManagedObjectContext::noteSetChange(ManagedObject* owner, int slot, const ManagedObjectPtr& member, bool added)
{
    if (!isRecording() || m_journal->insertedSet.contains(owner))
        return;
    m_journal->sets.push_back({sharedObject(owner), slot, member, added});
}

void ManagedObjectContext::noteDelete(const ManagedObjectPtr& o)
{
    if (!isRecording() || m_journal->insertedSet.contains(o.get()))
        return;
    m_journal->deletions.push_back({o, o->m_flags});
}

void ManagedObjectContext::undoChangeJournal()
{
    // Inserted objects come and go and take back values here: the index of
    // their values is built again when next needed.
    dropInsertedIndex();
    std::unique_ptr<ChangeJournal> j = std::move(m_journal);
    if (!j)
        return;
    // Members added to or removed from many-to-many sets, newest first.
    for (auto it = j->sets.rbegin(); it != j->sets.rend(); ++it) {
        ManagedObject* owner = it->owner.get();
        if (owner->m_context != this)
            continue;
        auto& set = owner->faultedToMany(it->slot);
        bool changed = false;
        if (it->added) {
            changed = set.remove(it->member.get());
        } else if (!set.contains(it->member.get())) {
            set.add(it->member);
            changed = true;
        }
        if (changed) {
            set.dirty = true;
            markUpdated(owner);
        }
    }
    // Attribute values.
    for (auto& e : j->values) {
        if (e.overwritten || e.object->m_context != this)
            continue;
        e.object->putValue(e.slot, e.old);
        markUpdated(e.object.get());
    }
    // To-one links, with the sets on the other side.
    for (auto& e : j->links) {
        ManagedObject* o = e.object.get();
        if (e.overwritten || o->m_context != this)
            continue;
        o->resolveToOne(e.slot);
        auto& s = o->m_toOne[size_t(e.slot)];
        ManagedObjectPtr old = e.old;
        if (old && old->m_context != this && !old->isDeleted())
            old = old->objectID().isTemporary() ? nullptr : existingObjectWithID(old->objectID());
        if (s.object == old)
            continue;
        const RelationshipDescription* r = o->m_entity->toOneRelationships()[size_t(e.slot)];
        if (r->inverse && r->inverse->toMany) {
            if (s.object)
                s.object->rawRemoveToMany(r->inverse->slot, o);
            if (old)
                old->rawAddToMany(r->inverse->slot, e.object);
        }
        s = ManagedObject::ToOneSlot();
        s.object = old;
        markUpdated(o);
    }
    // Deleted objects come back, newest first (the changed list first loses
    // the deleted ones it still holds, so that none is listed twice).
    updatedList();
    for (auto it = j->deletions.rbegin(); it != j->deletions.rend(); ++it) {
        const ManagedObjectPtr& o = it->object;
        if (!o->isDeleted())
            continue;
        if (it->flags & ManagedObject::kInserted) {
            o->m_flags = ManagedObject::kInserted;
            m_inserted.push_back(o);
            countPending(o.get(), 1);
        } else {
            auto d = std::find(m_deleted.begin(), m_deleted.end(), o);
            if (d != m_deleted.end())
                m_deleted.erase(d);
            o->m_flags = it->flags & uint8_t(~ManagedObject::kColumnsKnown);
            if (it->flags & ManagedObject::kUpdated) {
                m_updated.push_back(o);
                countPending(o.get(), 1);
            }
        }
        o->m_context = this;
        for (const RelationshipDescription* r : o->m_entity->toOneRelationships()) {
            const auto& s = o->m_toOne[size_t(r->slot)];
            if (s.resolved && s.object && r->inverse && r->inverse->toMany)
                s.object->rawAddToMany(r->inverse->slot, o);
        }
    }
    // What the recorded work inserted leaves, newest first; links to it from
    // other objects are cleared by the delete rules. The list of new objects
    // loses them in one pass first (one search per object would take time
    // in the square of a large import).
    m_inserted.erase(std::remove_if(m_inserted.begin(), m_inserted.end(),
                                    [&](const ManagedObjectPtr& o) {
                                        if (!j->insertedSet.contains(o.get()))
                                            return false;
                                        countPending(o.get(), -1);
                                        return true;
                                    }),
                     m_inserted.end());
    for (auto it = j->inserted.rbegin(); it != j->inserted.rend(); ++it) {
        const ManagedObjectPtr& o = *it;
        if (o->isDeleted() || o->m_context != this)
            continue;
        deleteObject(o);
        if (o->isInserted() || !o->m_context)
            o->detach();
    }
    // Sets whose members follow a to-one on the other side load again.
    m_registered.forEach([](const ManagedObjectPtr& o) {
        const auto& rels = o->m_entity->toManyRelationships();
        for (size_t i = 0; i < o->m_toMany.size(); ++i) {
            auto& set = o->m_toMany[i];
            if (set && !set->dirty && rels[i]->inverse && !rels[i]->inverse->toMany)
                set.reset();
        }
    });
    // Links and pending objects changed behind the indexes.
    dropInsertedIndex();
}
