/*
 * Finds the stored members of an owner's one-to-many set by querying the members' tables for rows
 * that name the owner, so the set itself is not loaded. Both methods apply the same guards, then
 * go through the tables of the destination's family and match the owner's row key together with
 * its stored entity id. The first returns bare identities; the second loads a bounded batch
 * through the context and keeps its place in the caller's identity, which has to be passed back
 * unchanged for the next batch.
 */
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"
#include "platform/store/SqlTranslator.h"
#include "platform/store/StoreRows.h"

#include <algorithm>
#include <limits>
#include <sqlite3.h>

std::vector<ObjectID> StoreRows::storedMemberIDs(ManagedObjectContext& context, const ManagedObject& owner, const QString& relationship)
{
    std::vector<ObjectID> out;
    if (!context.m_store || owner.m_context != &context || owner.m_pk == 0 || !owner.m_entity)
        return out;
    const int slot = owner.m_entity->toManySlot(relationship);
    if (slot < 0)
        return out;
    const RelationshipDescription* r = owner.m_entity->toManyRelationships()[size_t(slot)];
    // A to-one inverse puts the owner's key in a column of the member's own row; a to-many inverse
    // has no such column to query, so the answer stays empty.
    if (!r->inverse || r->inverse->toMany)
        return out;
    const RelationshipDescription* inv = r->inverse;
    // The entity id is matched beside the row key because owners of two entities in different
    // tables can both have key 7.
    const int ownerEnt = context.m_store->storedEntityId(owner.m_entity->index());
    for (int table : r->destination->familyTables()) {
        const QString sql = QStringLiteral("SELECT Z_PK FROM ") + storesql::quoted(context.m_model->tables()[size_t(table)].name) + QStringLiteral(" WHERE ")
                            + storesql::quoted(inv->name) + QStringLiteral(" = ? AND ") + storesql::quoted(inv->name + QStringLiteral("_ent"))
                            + QStringLiteral(" = ?");
        sqlite3_stmt* st = context.m_store->statement(sql, nullptr);
        if (!st)
            continue;
        sqlite3_bind_int64(st, 1, owner.m_pk);
        sqlite3_bind_int(st, 2, ownerEnt);
        while (sqlite3_step(st) == SQLITE_ROW)
            out.push_back(ObjectID{table, sqlite3_column_int64(st, 0)});
        sqlite3_reset(st);
    }
    // Sorted here: an ORDER BY on the row key would walk the whole table in
    // key order instead of the owner's index.
    std::sort(out.begin(), out.end(), [](const ObjectID& a, const ObjectID& b) { return a.table != b.table ? a.table < b.table : a.pk < b.pk; });
    return out;
}

size_t StoreRows::readStoredMembersAfter(ManagedObjectContext& context, const ManagedObject& owner, const QString& relationship, ObjectID& after,
                                         size_t limit)
{
    if (!context.m_store || owner.m_context != &context || owner.m_pk == 0 || !owner.m_entity || limit == 0)
        return 0;
    const int slot = owner.m_entity->toManySlot(relationship);
    if (slot < 0)
        return 0;
    const RelationshipDescription* r = owner.m_entity->toManyRelationships()[size_t(slot)];
    if (!r->inverse || r->inverse->toMany)
        return 0;
    const RelationshipDescription* inv = r->inverse;
    const qlonglong ownerEnt = context.m_store->storedEntityId(owner.m_entity->index());
    // The kind column is left out of the index choice (the unary plus): the
    // owner's own index then gives its rows in row-key order, with no sort.
    const QString where = QStringLiteral("t0.") + storesql::quoted(inv->name) + QStringLiteral(" = ? AND +t0.")
                          + storesql::quoted(inv->name + QStringLiteral("_ent")) + QStringLiteral(" = ? AND t0.Z_PK > ?");
    size_t read = 0;
    std::vector<int> tables(r->destination->familyTables().begin(), r->destination->familyTables().end());
    // Tables below the one in after are passed over, so they must be visited in ascending order;
    // otherwise some would be skipped unread.
    std::sort(tables.begin(), tables.end());
    for (int table : tables) {
        if (table < after.table)
            continue;
        // With after at table 3, key 40, table 3 goes on above 40 while table 5 starts above 0.
        const qlonglong from = table == after.table ? qlonglong(after.pk) : 0;
        const std::vector<QVariant> binds{QVariant(qlonglong(owner.m_pk)), QVariant(ownerEnt), QVariant(from)};
        // The limit spans the tables: if 100 rows are wanted and one table gives 30, the next is
        // asked for 70.
        const auto rows = context.fetchRows(table, where, binds, QStringLiteral(" ORDER BY t0.Z_PK LIMIT ") + QString::number(limit - read), nullptr);
        read += rows.size();
        if (!rows.empty())
            after = ObjectID{table, rows.back()->m_pk};
        // A full batch leaves after on the last row read, even if the table holds no more; the
        // next call then finds none there and moves on.
        if (read >= limit)
            return read;
        // This table is done: the next one starts from its first row.
        after = ObjectID{table, std::numeric_limits<qint64>::max()};
    }
    return read;
}
