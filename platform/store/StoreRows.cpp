/*
 * Reads rows and relationship sets in batches, so that many objects cost a few queries instead of
 * one each. Row keys are cut into chunks, turned into queries with bound placeholders and run
 * through the context's fetchRows, after which the objects are looked up among those the context
 * has registered. The prefetch functions build on this: they collect what is not in memory yet,
 * read it, and for to-many sets hand each member to its owner. Unsaved state in memory takes
 * precedence over what the rows say. The last function works the other way and takes members out
 * of loaded sets in bulk.
 */
#include "platform/store/StoreRows.h"

#include "platform/store/ManagedObjectContext.h"
#include "platform/store/SqlTranslator.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <sqlite3.h>
#include <unordered_map>
#include <unordered_set>

namespace {

// Rows per query: far below SQLite's limit on bound parameters, and large
// enough that a long list costs a few hundred queries at most.
constexpr size_t kRowsPerQuery = 500;

// Gives the inside of an IN list: 3 becomes "?,?,?" and 0 an empty text.
QString placeholders(size_t n)
{
    QString out;
    out.reserve(qsizetype(n * 2));
    for (size_t i = 0; i < n; ++i)
        out += i ? QStringLiteral(",?") : QStringLiteral("?");
    return out;
}

} // namespace

StoredRow StoreRows::heldRowOf(const ManagedObject& object)
{
    StoredRow row;
    row.pk = object.m_pk;
    row.entity = object.m_entity ? object.m_entity->index() : -1;
    row.hasValues = false;
    row.toOne.resize(object.m_toOne.size());
    for (size_t slot = 0; slot < object.m_toOne.size(); ++slot) {
        const auto& s = object.m_toOne[slot];
        StoredRow::Link& link = row.toOne[slot];
        if (!s.resolved) {
            // An unresolved link already holds the target's key and entity, so they are copied
            // without loading the target.
            link = {.pk = s.pk, .entity = int(s.entity), .null = false, .resolved = false};
        } else if (const ManagedObject* to = s.object.get(); to && to->m_entity) {
            link = {.pk = to->m_pk, .entity = to->m_entity->index(), .null = false, .resolved = true};
        }
    }
    return row;
}

// Each table's keys are cut separately, because one query reads one table: 1200 keys of one table
// give queries of 500, 500 and 200. The last chunk is simply what remains, and a table without
// keys gives no query.
std::vector<StoreQuery> StoreRows::rowQueries(const std::map<int, std::vector<qint64>>& pksByTable)
{
    std::vector<StoreQuery> queries;
    for (const auto& [table, pks] : pksByTable)
        for (size_t from = 0; from < pks.size(); from += kRowsPerQuery) {
            const size_t n = std::min(kRowsPerQuery, pks.size() - from);
            StoreQuery q;
            q.table = table;
            q.where = QStringLiteral("t0.Z_PK IN (") + placeholders(n) + QLatin1Char(')');
            q.binds.reserve(n);
            for (size_t i = 0; i < n; ++i)
                q.binds.emplace_back(qlonglong(pks[from + i]));
            queries.push_back(std::move(q));
        }
    return queries;
}

// Asks from the members' side: a one-to-many set is not stored with its owner, but each member's
// row names the owner's key and entity. This works only when the inverse is a to-one, so other
// relationships give no queries. The caller keeps ownerPks within one chunk; nothing is cut here.
std::vector<StoreQuery> StoreRows::memberQueryForOwners(const RelationshipDescription& r, int ownerStoredEntity, const std::vector<QVariant>& ownerPks)
{
    const RelationshipDescription* inv = r.inverse;
    std::vector<StoreQuery> queries;
    if (!inv || inv->toMany)
        return queries;
    // The order must follow the text of the condition: first the owners' keys for the IN list,
    // then the entity number for the last "?".
    std::vector<QVariant> binds = ownerPks;
    binds.emplace_back(ownerStoredEntity);
    const QString where = QStringLiteral("t0.") + storesql::quoted(inv->name) + QStringLiteral(" IN (") + placeholders(ownerPks.size())
                          + QStringLiteral(") AND t0.") + storesql::quoted(inv->name + QStringLiteral("_ent")) + QStringLiteral(" = ?");
    // Members may be spread over several tables of the destination's family, so the same condition
    // is asked of each one. The order by row key holds within a table, not across them.
    for (int table : r.destination->familyTables())
        queries.push_back(StoreQuery{table, where, binds, QStringLiteral(" ORDER BY t0.Z_PK")});
    return queries;
}

std::vector<StoreQuery> StoreRows::memberQueries(const RelationshipDescription& r, int ownerStoredEntity, const std::vector<qint64>& ownerPks)
{
    std::vector<StoreQuery> queries;
    for (size_t from = 0; from < ownerPks.size(); from += kRowsPerQuery) {
        const size_t n = std::min(kRowsPerQuery, ownerPks.size() - from);
        std::vector<QVariant> pks;
        pks.reserve(n);
        for (size_t i = 0; i < n; ++i)
            pks.emplace_back(qlonglong(ownerPks[from + i]));
        for (StoreQuery& q : memberQueryForOwners(r, ownerStoredEntity, pks))
            queries.push_back(std::move(q));
    }
    return queries;
}

std::vector<ManagedObjectPtr> StoreRows::objectsWithIDs(ManagedObjectContext& context, const std::vector<ObjectID>& ids)
{
    // Rows held already are answered from the first look (the usual case:
    // a list's answer is mostly what it shows); the others are read, then
    // looked up again.
    std::vector<ManagedObjectPtr> out;
    out.reserve(ids.size());
    std::map<int, std::vector<qint64>> missing;
    // Each identity adds one slot to out, filled or empty, so positions in out and ids stay
    // matched. prefetchToMany relies on this to pair members with owners by index.
    for (const ObjectID& id : ids) {
        const ManagedObjectPtr* known = context.m_registered.find(id);
        if (known) {
            // A deleted object leaves an empty slot and is not queued for reading, as its row may
            // still be in the file.
            out.push_back((*known)->isDeleted() ? nullptr : *known);
            continue;
        }
        out.emplace_back();
        // Temporary identities and table numbers outside the model have no row to ask for; their
        // slots stay empty.
        if (!id.isTemporary() && id.table >= 0 && size_t(id.table) < context.model().tables().size())
            missing[id.table].push_back(id.pk);
    }
    if (missing.empty())
        return out;
    // The fetched objects are not taken from the result, which comes in the file's order; fetching
    // registers them and the loop below finds them by identity. An identity given twice is thus
    // filled in both places. Without a store the gaps remain.
    if (context.persistentStore())
        for (const StoreQuery& q : rowQueries(missing))
            context.fetchRows(q.table, q.where, q.binds, q.orderLimit, nullptr);
    for (size_t i = 0; i < ids.size(); ++i) {
        if (out[i])
            continue;
        const ManagedObjectPtr* known = context.m_registered.find(ids[i]);
        if (known && !(*known)->isDeleted())
            out[i] = *known;
    }
    return out;
}

void StoreRows::prefetchToMany(ManagedObjectContext& context, const std::vector<ManagedObjectPtr>& owners, const QString& relationship)
{
    if (!context.m_store)
        return;
    // The owners whose set is still to load, by their entity: the sets of
    // different kinds may sit in different slots.
    struct Pending {
        const RelationshipDescription* r = nullptr;
        std::vector<ManagedObject*> owners;
    };
    std::map<const EntityDescription*, Pending> byEntity;
    for (const auto& o : owners) {
        // A new object has no stored members to read, and a deleted one or one of another context
        // is not this context's to fill.
        if (!o || o->m_context != &context || o->m_pk == 0 || o->isInserted() || o->isDeleted())
            continue;
        const int slot = o->m_entity->toManySlot(relationship);
        if (slot < 0)
            continue;
        const auto& p = o->m_toMany[size_t(slot)];
        if (p && p->loaded)
            continue;
        Pending& pending = byEntity[o->m_entity];
        pending.r = o->m_entity->toManyRelationships()[size_t(slot)];
        pending.owners.push_back(o.get());
    }
    for (auto& [entity, pending] : byEntity) {
        const RelationshipDescription* r = pending.r;
        // Unsaved objects of the members' kind might belong to these sets without having a row
        // that says so, so the whole group is left to load later.
        if (context.hasPendingOfKind(r->destination))
            continue;
        // The row key alone is enough to find an owner here, because the owners of one group share
        // an entity.
        std::unordered_map<qint64, std::pair<const ManagedObject*, ManagedObject::ToManySlot*>> sets;
        for (ManagedObject* o : pending.owners) {
            auto& p = o->m_toMany[size_t(r->slot)];
            if (!p)
                p = std::make_unique<ManagedObject::ToManySlot>();
            // Set before the members arrive, so that an owner without any ends with an empty set
            // that counts as loaded and is not read again.
            p->loaded = true;
            sets.emplace(o->m_pk, std::make_pair(o, p.get()));
        }
        for (size_t from = 0; from < pending.owners.size(); from += kRowsPerQuery) {
            const size_t n = std::min(kRowsPerQuery, pending.owners.size() - from);
            std::vector<QVariant> pks;
            pks.reserve(n);
            for (size_t i = 0; i < n; ++i)
                pks.emplace_back(qlonglong(pending.owners[from + i]->m_pk));
            if (r->inverse && !r->inverse->toMany) {
                // One to many: the members name their owner in a column.
                const RelationshipDescription* inv = r->inverse;
                // The column holds the store's own entity number, so the model's index is
                // translated first.
                for (const StoreQuery& q : memberQueryForOwners(*r, context.m_store->storedEntityId(entity->index()), pks)) {
                    for (const auto& m : context.fetchRows(q.table, q.where, q.binds, q.orderLimit, nullptr)) {
                        // A table can hold several kinds of a family, so rows of a kind outside
                        // the destination are passed over.
                        if (m->isDeleted() || !m->m_entity->isKindOf(r->destination))
                            continue;
                        const auto& link = m->m_toOne[size_t(inv->slot)];
                        // A member moved to another owner in memory belongs there.
                        const ManagedObject* owner = link.resolved ? link.object.get() : nullptr;
                        // The link in memory decides, not the row. If the row names owner 7 but
                        // the link was set to owner 9, key 9 is looked up: the member joins that
                        // set if 9 is among the owners, and otherwise none. A cleared link gives
                        // 0, which no owner here has.
                        auto set = sets.find(link.resolved ? (owner ? owner->m_pk : 0) : link.pk);
                        // Equal keys are not enough for a resolved link: an owner of another
                        // entity may have the same number, so the object itself is compared.
                        if (set == sets.end() || (link.resolved && set->second.first != owner))
                            continue;
                        set->second.second->add(m);
                    }
                }
            } else if (r->joinTable >= 0) {
                // Many to many: the join table pairs the two sides' row keys.
                const auto& jt = context.m_model->joinTables()[size_t(r->joinTable)];
                // The relationship can be seen from either side of the join table; joinOwner tells
                // which column holds this side's keys.
                const QString mine = r->joinOwner ? QStringLiteral("Z_SRC") : QStringLiteral("Z_DST");
                const QString theirs = r->joinOwner ? QStringLiteral("Z_DST") : QStringLiteral("Z_SRC");
                const QString sql = QStringLiteral("SELECT ") + mine + QStringLiteral(", ") + theirs + QStringLiteral(" FROM ")
                                    + storesql::quoted(jt.name) + QStringLiteral(" WHERE ") + mine + QStringLiteral(" IN (") + placeholders(n)
                                    + QStringLiteral(") ORDER BY ") + theirs;
                sqlite3_stmt* st = context.m_store->statement(sql, nullptr);
                if (!st)
                    continue;
                for (size_t i = 0; i < pks.size(); ++i)
                    storesql::bindValue(st, int(i + 1), pks[i]);
                // All pairs are read and the statement is reset before objectsWithIDs runs queries
                // of its own. The ordering in the SQL lets each set receive its members by
                // ascending row key.
                std::vector<std::pair<qint64, ObjectID>> pairs;
                const int table = r->destination->familyTables().front();
                while (sqlite3_step(st) == SQLITE_ROW)
                    pairs.emplace_back(sqlite3_column_int64(st, 0), ObjectID{table, sqlite3_column_int64(st, 1)});
                sqlite3_reset(st);
                std::vector<ObjectID> ids;
                ids.reserve(pairs.size());
                for (const auto& pair : pairs)
                    ids.push_back(pair.second);
                const auto members = objectsWithIDs(context, ids);
                // members[i] belongs to pairs[i], so a member shared by two owners appears twice
                // and goes to both sets. An empty slot, such as a deleted member, is skipped.
                for (size_t i = 0; i < pairs.size(); ++i)
                    if (members[i])
                        if (auto set = sets.find(pairs[i].first); set != sets.end())
                            set->second.second->add(members[i]);
            }
        }
    }
}

// Nothing is returned and no link is changed here: the targets only become registered, which is
// what a later resolve finds.
void StoreRows::prefetchToOne(ManagedObjectContext& context, const std::vector<ManagedObjectPtr>& objects, const QString& relationship)
{
    std::vector<ObjectID> ids;
    std::map<int, std::unordered_set<qint64>> seen;  // row keys by table: many objects may name one
    const EntityDescription* lastEntity = nullptr;
    int slot = -1;
    for (const auto& o : objects) {
        if (!o || o->m_context != &context)
            continue;
        // The slot is looked up again only when the entity changes, so a run of objects of one
        // kind costs a single look-up by name.
        if (o->m_entity != lastEntity) {
            lastEntity = o->m_entity;
            slot = lastEntity->toOneSlot(relationship);
        }
        if (slot < 0)
            continue;
        const auto& link = o->m_toOne[size_t(slot)];
        if (link.resolved || link.pk == 0 || link.entity < 0)
            continue;
        // The link's entity number picks the entity and through it the table, since an identity is
        // made of table and row key.
        const EntityDescription* e = context.model().entities()[size_t(link.entity)].get();
        const ObjectID id{e->tableIndex(), link.pk};
        // The insert comes first and drops repeats: a thousand objects naming one target ask for
        // it once.
        if (seen[id.table].insert(id.pk).second && !context.m_registered.find(id))
            ids.push_back(id);
    }
    if (!ids.empty())
        objectsWithIDs(context, ids);
}

uint32_t StoreRows::toManyChangeStamp(const ManagedObject& object, const QString& relationship)
{
    if (!object.m_entity)
        return 0;
    const int slot = object.m_entity->toManySlot(relationship);
    if (slot < 0)
        return 0;
    // Loads the set if needed, so even a mere question about change can cost a read.
    return object.faultedToMany(slot).stamp;
}

void StoreRows::leaveInverseSets(const std::vector<ManagedObjectPtr>& objects, const QString& relationship)
{
    std::unordered_map<ManagedObject*, std::pair<int, std::unordered_set<const ManagedObject*>>> leaving;
    for (const auto& o : objects) {
        if (!o || !o->m_entity)
            continue;
        const RelationshipDescription* r = o->m_entity->relationship(relationship);
        if (!r || r->toMany || !r->inverse || !r->inverse->toMany)
            continue;
        // The owner is needed as an object, because its set is what will be changed; an unresolved
        // link has only a key.
        o->resolveToOne(r->slot);
        ManagedObject* owner = o->m_toOne[size_t(r->slot)].object.get();
        if (!owner)
            continue;
        auto& entry = leaving[owner];
        entry.first = r->inverse->slot;
        entry.second.insert(o.get());
    }
    for (auto& [owner, entry] : leaving) {
        auto& p = owner->m_toMany[size_t(entry.first)];
        // A set not in memory has nothing to leave; a small one without an
        // index is searched cheaply member by member when the links are set.
        if (!p || !p->loaded || !p->index)
            continue;
        const auto& members = entry.second;
        // The leaving ones are taken out in one pass that keeps the order.
        // A set that holds each member once (as many as its index counts)
        // holds nothing more to take out once each leaving one is seen: the
        // rest are moved up without a look-up each.
        auto& items = p->items;
        // The count allows an early stop only if the set has no duplicates. Otherwise SIZE_MAX
        // keeps the pass going to the end, so that a second copy of a leaving member is found too.
        size_t left = qsizetype(items.size()) == p->index->size() ? members.size() : SIZE_MAX;
        auto kept = items.begin();
        auto at = items.begin();
        // With items a, b, c, d, e and b and d leaving, left starts at 2: a stays, c moves to the
        // second place, and the loop stops before e with kept at the third place.
        for (; at != items.end() && left > 0; ++at) {
            if (members.count(at->get())) {
                --left;
                continue;
            }
            if (kept != at)
                *kept = std::move(*at);
            ++kept;
        }
        // Moves the unvisited tail down behind the kept ones; in the example e becomes third and
        // the last two places are erased. When kept equals at nothing was taken out, and moving a
        // range onto itself is avoided.
        kept = kept == at ? items.end() : std::move(at, items.end(), kept);
        items.erase(kept, items.end());
        // The index must lose the same members as the list, or it would still report them as
        // present and its size would no longer match.
        for (const ManagedObject* m : members)
            p->index->remove(m);
        // A new stamp tells users of toManyChangeStamp that anything they derived from this set is
        // out of date.
        p->stamp = ManagedObject::ToManySlot::nextStamp();
    }
}
