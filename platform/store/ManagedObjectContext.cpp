#include "platform/store/ManagedObjectContext.h"

#include "platform/foundation/LogSink.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Notification.h"
#include "platform/store/ChangeJournal.h"
#include "platform/store/HeldWriteSteps.h"
#include "platform/store/KeptTotals.h"
#include "platform/store/RowsReadAhead.h"
#include "platform/store/SqlTranslator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <sqlite3.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace {

Error storeError(int code, const QString& message)
{
    return Error(StoreErrorDomain, code, message);
}

} // namespace

// What the saves inside a held save wrote, in order.
struct ManagedObjectContext::HeldSave {
    std::vector<ManagedObjectPtr> inserted;
    std::vector<ManagedObjectPtr> updated;
    std::vector<ManagedObjectPtr> deleted;
    // Every object of the three, let go of a slice at a time after the commit.
    std::vector<ManagedObjectPtr> written;
    // Objects written by the steps since their pages last went to the log.
    size_t unflushed = 0;
    // The steps' pages go to the log as they are written (HeldPages).
    bool flushes = true;
    // The steps are written on the store's worker.
    bool onWorker = false;
    // For those steps: the last row key of each table after the steps so far
    // (-1: ask the file). Nothing but this context writes the file while it
    // holds a save, and a step that deletes from a table sends the next one
    // to the file again (the largest key may have gone).
    std::vector<qint64> lastKeys;
    // Whether the file keeps totals (KeptTotals::isKept), once asked.
    int totalsKept = -1;
    // The remembered totals this held save has put into the file (or found
    // there): while its table is left alone, the file keeps such a total, so
    // a step that does not write its table need not ask the file for it.
    QSet<QString> totalsInFile;
    // The values and runs of the last step on the worker: the next one, of
    // a like size mostly, takes room for as many at once.
    size_t lastStepValues = 0;
    size_t lastStepRuns = 0;
};

struct ManagedObjectContext::PrefetchedValues {
    const EntityDescription* entity = nullptr;
    const AttributeDescription* attribute = nullptr;
    // By case-folded value: the saved objects holding it, in the order of
    // the entity's tables and then of their row keys (the order SQL gives).
    std::unordered_map<QString, std::vector<ManagedObjectPtr>> saved;
};

struct ManagedObjectContext::ValueCensus {
    const EntityDescription* entity = nullptr;
    const AttributeDescription* attribute = nullptr;
    std::unordered_set<QString> values;  // case folded
};

namespace {

// The steps of a held save send their changed pages to the log once they
// have written this many objects between them: the commit then writes only
// a few steps' pages, and a page that every step changes (an index's last
// leaf) is not written out again for every small step.
constexpr size_t kHeldObjectsPerFlush = 10000;

} // namespace

using storesql::bindValue;
using storesql::quoted;
using storesql::readColumn;
using storesql::storedForm;

namespace {

// The largest row key of a table in the file; -1 when the query failed.
qint64 largestRowKey(PersistentStore& store, const QString& table, Error* error)
{
    sqlite3_stmt* st = store.statement(QStringLiteral("SELECT coalesce(max(Z_PK), 0) FROM ") + quoted(table), error);
    if (!st || sqlite3_step(st) != SQLITE_ROW)
        return -1;
    const qint64 key = sqlite3_column_int64(st, 0);
    sqlite3_reset(st);
    return key;
}

// Where a save's SQL goes (ManagedObjectContext::writeChanges): straight to
// the connection, one statement after another.
class ConnectionWriteSink {
public:
    using Handle = sqlite3_stmt*;
    explicit ConnectionWriteSink(PersistentStore& store) : m_store(store) {}
    qint64 lastRowKey(int, const QString& table, Error* error) { return largestRowKey(m_store, table, error); }
    Handle prepare(const QString& sql, const QString&, Error* error) { return m_store.statement(sql, error); }
    void bindNull(Handle st, int i) { sqlite3_bind_null(st, i); }
    void bindInt64(Handle st, int i, qint64 v) { sqlite3_bind_int64(st, i, v); }
    void bindInt(Handle st, int i, int v) { sqlite3_bind_int(st, i, v); }
    void bindDouble(Handle st, int i, double v) { sqlite3_bind_double(st, i, v); }
    void bindText(Handle st, int i, QByteArray&& u)
    {
        sqlite3_bind_text64(st, i, u.constData(), sqlite3_uint64(u.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    void bindVariant(Handle st, int i, const QVariant& v) { bindValue(st, i, v); }
    bool run(Handle st)
    {
        if (sqlite3_step(st) != SQLITE_DONE)
            return false;
        sqlite3_reset(st);
        return true;
    }

private:
    PersistentStore& m_store;
};

// The same SQL taken as the values of a step for the store's worker. Nothing
// runs here but the look-up of a table's last row key the steps so far do
// not tell (it waits for them).
class StepWriteSink {
public:
    using Handle = int;  // the statement's number in the step, from 1
    StepWriteSink(PersistentStore& store, HeldWriteStep& step, std::vector<qint64>& lastKeys)
        : m_store(store), m_step(step), m_lastKeys(lastKeys)
    {
    }
    qint64 lastRowKey(int tableIndex, const QString& table, Error* error)
    {
        qint64& last = m_lastKeys[size_t(tableIndex)];
        if (last < 0)
            last = largestRowKey(m_store, table, error);
        return last;
    }
    Handle prepare(const QString& sql, const QString& what, Error*)
    {
        const auto it = m_numbers.constFind(sql);
        if (it != m_numbers.constEnd())
            return *it;
        m_step.statements.push_back({sql, what});
        const int number = int(m_step.statements.size());
        m_numbers.insert(sql, number);
        return number;
    }
    void bindNull(Handle, int i) { value(HeldWriteStep::Value::Kind::Null, i); }
    void bindInt64(Handle, int i, qint64 v) { value(HeldWriteStep::Value::Kind::Integer, i).integer = v; }
    void bindInt(Handle, int i, int v) { value(HeldWriteStep::Value::Kind::Integer, i).integer = v; }
    void bindDouble(Handle, int i, double v) { value(HeldWriteStep::Value::Kind::Real, i).real = v; }
    void bindText(Handle, int i, QByteArray&& u) { value(HeldWriteStep::Value::Kind::Text, i).bytes = std::move(u); }
    // As storesql::bindValue binds it.
    void bindVariant(Handle h, int i, const QVariant& v)
    {
        struct ToStep {
            StepWriteSink& sink;
            Handle h;
            int i;
            void null() const { sink.bindNull(h, i); }
            void integer(qint64 n) const { sink.bindInt64(h, i, n); }
            void real(double d) const { sink.bindDouble(h, i, d); }
            void blob(QByteArray b) const { sink.value(HeldWriteStep::Value::Kind::Blob, i).bytes = std::move(b); }
            void text(QByteArray u) const { sink.bindText(h, i, std::move(u)); }
        };
        storesql::bindAs(v, ToStep{*this, h, i});
    }
    bool run(Handle st)
    {
        m_step.runs.push_back({st - 1, m_step.values.size(), false});
        return true;
    }
    // One total kept in the file, as KeptTotals::write writes it.
    void keepTotal(const QString& key, const QString& table, const CompensatedSum& total)
    {
        const Handle st = prepare(KeptTotals::writeStatement(), QStringLiteral("kept total"), nullptr);
        bindText(st, 1, key.toUtf8());
        bindText(st, 2, table.toUtf8());
        bindDouble(st, 3, total.sum);
        bindDouble(st, 4, total.compensation);
        m_step.runs.push_back({st - 1, m_step.values.size(), true});
    }

private:
    HeldWriteStep::Value& value(HeldWriteStep::Value::Kind kind, int index)
    {
        HeldWriteStep::Value& v = m_step.values.emplace_back();
        v.kind = kind;
        v.index = index;
        return v;
    }
    PersistentStore& m_store;
    HeldWriteStep& m_step;
    std::vector<qint64>& m_lastKeys;
    QHash<QString, int> m_numbers;
};

} // namespace

// ---------------------------------------------------------------------------

ManagedObjectContext::ManagedObjectContext(std::shared_ptr<PersistentStore> store, std::shared_ptr<const ManagedObjectModel> model)
    : m_store(std::move(store)), m_model(m_store ? m_store->modelPtr() : std::move(model))
{
}

ManagedObjectContext::~ManagedObjectContext()
{
    if (m_readAhead)
        m_readAhead->m_context = nullptr;
    settleCommit();
    if (m_held) {
        m_held.reset();
        m_store->exec("ROLLBACK");
        m_store->endDeferredLogCopy(false);
    }
    detachAll();
    m_releaseTimer.reset();
    m_releasing.clear();
    m_endedJournals.clear();
    m_releasingPrefetched.reset();
}

std::unique_ptr<ManagedObjectContext> ManagedObjectContext::openReadOnly(const QString& path, std::shared_ptr<const ManagedObjectModel> model,
                                                                         Error* error)
{
    auto store = PersistentStore::open(path, std::move(model), PersistentStore::Mode::ReadOnly, error);
    if (!store)
        return nullptr;
    return std::make_unique<ManagedObjectContext>(std::move(store));
}

void ManagedObjectContext::detachAll()
{
    settleCommit();
    if (m_held) {
        // What the held save wrote leaves the file with the objects.
        for (auto& o : m_held->deleted)
            o->detach();
        m_held.reset();
        m_store->exec("ROLLBACK");
        m_store->endDeferredLogCopy(false);
        m_savedAggregates.forget();
    }
    m_heldFailure.reset();
    m_journal.reset();
    m_census.reset();
    m_registered.forEach([](const ManagedObjectPtr& o) { o->detach(); });
    for (auto& o : m_inserted)
        o->detach();
    for (auto& o : m_deleted)
        o->detach();
    m_registered.clear();
    m_inserted.clear();
    dropInsertedIndex();
    m_updated.clear();
    m_changedColumns.clear();
    m_updatedDropped = 0;
    clearPendingCounts();
    m_deleted.clear();
}

void ManagedObjectContext::reset()
{
    detachAll();
}

std::vector<ManagedObjectPtr> ManagedObjectContext::takeOutAllBut(const std::unordered_set<const ManagedObject*>& keep)
{
    std::vector<ManagedObjectPtr> out;
    m_registered.eraseIf([&](const ManagedObjectPtr& o) {
        if (keep.count(o.get()))
            return false;
        out.push_back(o);
        return true;
    });
    return out;
}

void ManagedObjectContext::refreshAllObjects()
{
    settleCommit();
    // Inside a held save the written objects are the only record of changes
    // the file may yet lose.
    if (m_held)
        return;
    // Kept: every changed object and everything a change refers to.
    std::unordered_set<const ManagedObject*> keep;
    auto keepWithLinks = [&](const ManagedObject* o) {
        keep.insert(o);
        for (const auto& s : o->m_toOne)
            if (s.object)
                keep.insert(s.object.get());
        for (const auto& s : o->m_toMany)
            if (s && s->dirty)
                for (const auto& m : s->items)
                    keep.insert(m.get());
    };
    for (const auto* list : {&std::as_const(m_inserted), &updatedList(), &std::as_const(m_deleted)})
        for (const auto& o : *list)
            keepWithLinks(o.get());
    std::vector<ManagedObjectPtr> dropped = takeOutAllBut(keep);
    // Links of the kept objects that name a dropped one fault again later.
    std::unordered_set<const ManagedObject*> gone;
    for (const auto& o : dropped)
        gone.insert(o.get());
    auto unresolve = [&](ManagedObject* o) {
        for (auto& s : o->m_toOne)
            if (s.object && gone.count(s.object.get())) {
                s.pk = s.object->m_pk;
                s.entity = s.object->m_entity->index();
                s.object.reset();
                s.resolved = false;
            }
        for (auto& s : o->m_toMany)
            if (s && !s->dirty)
                s.reset();
    };
    m_registered.forEach([&](const ManagedObjectPtr& o) { unresolve(o.get()); });
    for (auto& o : m_inserted)
        unresolve(o.get());
    for (auto& o : dropped)
        o->detach();
    letGoOfPrefetched();
}

size_t ManagedObjectContext::forgetUnheldObjects(const std::function<bool(const ManagedObject&)>& keep)
{
    settleCommit();
    if (m_held)
        return 0;
    // The references the context's own objects hold, by object: what a use
    // count holds beyond the table's one and these is someone outside.
    std::unordered_map<const ManagedObject*, long> inner;
    auto countLinks = [&](const ManagedObject* o) {
        for (const auto& s : o->m_toOne)
            if (s.object)
                ++inner[s.object.get()];
        for (const auto& s : o->m_toMany)
            if (s)
                for (const auto& m : s->items)
                    ++inner[m.get()];
    };
    m_registered.forEach([&](const ManagedObjectPtr& o) { countLinks(o.get()); });
    for (const auto& o : m_inserted)
        countLinks(o.get());
    // Held from outside, changed or kept: held, with everything they reach.
    std::unordered_set<const ManagedObject*> held;
    std::vector<const ManagedObject*> reach;
    auto hold = [&](const ManagedObject* o) {
        if (held.insert(o).second)
            reach.push_back(o);
    };
    m_registered.forEach([&](const ManagedObjectPtr& o) {
        const auto it = inner.find(o.get());
        const long links = it == inner.end() ? 0 : it->second;
        bool dirty = o->hasChanges();
        for (const auto& s : o->m_toMany)
            dirty = dirty || (s && s->dirty);
        if (dirty || o.use_count() > 1 + links || (keep && keep(*o)))
            hold(o.get());
    });
    for (const auto* list : {&std::as_const(m_inserted), &updatedList(), &std::as_const(m_deleted), &std::as_const(m_pendingAwake)})
        for (const auto& o : *list)
            hold(o.get());
    while (!reach.empty()) {
        const ManagedObject* o = reach.back();
        reach.pop_back();
        for (const auto& s : o->m_toOne)
            if (s.object)
                hold(s.object.get());
        for (const auto& s : o->m_toMany)
            if (s)
                for (const auto& m : s->items)
                    hold(m.get());
    }
    // No held object reaches the others: nothing outside them names them.
    std::vector<ManagedObjectPtr> dropped = takeOutAllBut(held);
    if (dropped.empty())
        return 0;
    // Their links to each other go, so that they go too.
    for (auto& o : dropped)
        o->detach();
    return dropped.size();
}

bool ManagedObjectContext::hasChanges() const
{
    return !m_inserted.empty() || m_updated.size() > m_updatedDropped || !m_deleted.empty();
}

std::vector<ManagedObjectPtr> ManagedObjectContext::updatedObjects() const
{
    return updatedList();
}

const std::vector<ManagedObjectPtr>& ManagedObjectContext::updatedList() const
{
    if (m_updatedDropped > 0) {
        m_updated.erase(std::remove_if(m_updated.begin(), m_updated.end(),
                                       [](const ManagedObjectPtr& o) { return !(o->m_flags & ManagedObject::kUpdated); }),
                        m_updated.end());
        m_updatedDropped = 0;
    }
    return m_updated;
}

std::vector<ManagedObjectPtr> ManagedObjectContext::deletedObjects() const
{
    return m_deleted;
}

void ManagedObjectContext::markUpdated(ManagedObject* o)
{
    o->m_flags &= uint8_t(~ManagedObject::kColumnsKnown);
    if (o->m_flags & (ManagedObject::kInserted | ManagedObject::kDeleted | ManagedObject::kUpdated))
        return;
    o->m_flags |= ManagedObject::kUpdated;
    m_updated.push_back(std::static_pointer_cast<ManagedObject>(o->shared_from_this()));
    countPending(o, 1);
}

void ManagedObjectContext::markColumnUpdated(ManagedObject* o, bool link, int slot)
{
    if (slot < 0 || slot >= 64) {
        markUpdated(o);
        return;
    }
    if (o->m_flags & (ManagedObject::kInserted | ManagedObject::kDeleted))
        return;
    const uint64_t bit = uint64_t(1) << slot;
    if (!(o->m_flags & ManagedObject::kUpdated)) {
        markUpdated(o);
        o->m_flags |= ManagedObject::kColumnsKnown;
        m_changedColumns[o] = link ? ChangedColumns{0, bit} : ChangedColumns{bit, 0};
        return;
    }
    if (!(o->m_flags & ManagedObject::kColumnsKnown))
        return;
    ChangedColumns& changed = m_changedColumns[o];
    (link ? changed.links : changed.attributes) |= bit;
}

void ManagedObjectContext::countPending(const ManagedObject* o, int delta)
{
    if (!o->m_entity)
        return;
    const size_t i = size_t(o->m_entity->index());
    if (m_pendingByEntity.size() <= i)
        m_pendingByEntity.resize(i + 1, 0);
    m_pendingByEntity[i] += delta;
}

bool ManagedObjectContext::hasPendingOfKind(const EntityDescription* entity) const
{
    for (const EntityDescription* x : entity->selfAndDescendants()) {
        const size_t i = size_t(x->index());
        if (i < m_pendingByEntity.size() && m_pendingByEntity[i] > 0)
            return true;
    }
    return false;
}

ManagedObjectPtr ManagedObjectContext::insertNewObject(const QString& entityName)
{
    const EntityDescription* e = m_model ? m_model->entity(entityName) : nullptr;
    if (!e || e->isAbstract() || !e->factory()) {
        logMessage("Store", LogLevel::Warning, "Can't insert an object of entity '%@'", entityName);
        return nullptr;
    }
    ManagedObjectPtr o = e->factory()();
    if (!o)
        return nullptr;
    o->prepare(e, this);
    o->m_flags = ManagedObject::kInserted;
    m_inserted.push_back(o);
    countPending(o.get(), 1);
    if (isRecording()) {
        m_journal->inserted.push_back(o);
        m_journal->insertedSet.insert(o.get());
    }
    o->awakeFromInsert();
    if (m_insertedIndexBuilt)
        indexInsertedObject(o);
    return o;
}

ManagedObjectPtr ManagedObjectContext::existingObjectWithID(const ObjectID& id)
{
    settleCommit();
    if (id.isTemporary() || id.table < 0 || !m_store)
        return nullptr;
    if (const ManagedObjectPtr* known = m_registered.find(id))
        return *known;
    std::vector<QVariant> binds{QVariant(qlonglong(id.pk))};
    auto rows = fetchRows(id.table, QStringLiteral("t0.Z_PK = ?"), binds, {}, nullptr);
    return rows.empty() ? nullptr : rows.front();
}

ManagedObjectPtr ManagedObjectContext::objectForRow(int entityIndex, qint64 pk)
{
    const EntityDescription* e = m_model->entities()[size_t(entityIndex)].get();
    const ManagedObjectPtr* known = m_registered.find(ObjectID{e->tableIndex(), pk});
    return known ? *known : nullptr;
}

QString ManagedObjectContext::rowsSql(const ManagedObjectModel& model, const QString& selectList, int table, const QString& where,
                                     const QString& orderLimit, bool scansTable)
{
    return QStringLiteral("SELECT ") + selectList + QStringLiteral(" FROM ") + quoted(model.tables()[size_t(table)].name)
           + (scansTable ? QStringLiteral(" t0 NOT INDEXED WHERE ") : QStringLiteral(" t0 WHERE ")) + where + orderLimit;
}

std::vector<ManagedObjectPtr> ManagedObjectContext::fetchRows(int table, const QString& where, const std::vector<QVariant>& binds,
                                                              const QString& orderLimit, Error* error, bool scansTable)
{
    std::vector<ManagedObjectPtr> out;
    if (!m_store)
        return out;
    std::vector<ManagedObjectPtr> fresh;
    // A row held in memory already stays as it is; another becomes an object.
    auto takeRow = [&](qint64 pk, int ent, const auto& fill) {
        if (ent < 0)
            return;
        if (ManagedObjectPtr existing = objectForRow(ent, pk)) {
            out.push_back(existing);
            return;
        }
        const EntityDescription* e = m_model->entities()[size_t(ent)].get();
        if (!e->factory())
            return;
        ManagedObjectPtr o = e->factory()();
        o->prepare(e, this);
        o->m_pk = pk;
        o->m_flags = ManagedObject::kFetched;
        fill(o.get());
        m_registered.insert(ObjectID{e->tableIndex(), pk}, o);
        fresh.push_back(o);
        out.push_back(o);
    };
    // An answer read ahead, unless a row it has without values is no longer held.
    auto usable = [this](const std::vector<StoredRow>& rows) {
        return std::all_of(rows.begin(), rows.end(), [this](const StoredRow& r) { return r.hasValues || r.entity < 0 || objectForRow(r.entity, r.pk); });
    };
    if (m_readAhead && !scansTable)
        if (auto rows = m_readAhead->take(StoreQuery{table, where, binds, orderLimit}); rows && usable(*rows)) {
            for (StoredRow& row : *rows)
                takeRow(row.pk, row.entity, [&](ManagedObject* o) { takeStoredRow(o, row); });
            m_readAhead->giveBack(std::move(*rows));
            for (auto& o : fresh)
                o->awakeFromFetch();
            return out;
        }
    const QString sql = rowsSql(*m_model, m_store->selectList(table, QStringLiteral("t0")), table, where, orderLimit, scansTable);
    sqlite3_stmt* st = m_store->statement(sql, error);
    if (!st)
        return out;
    for (size_t i = 0; i < binds.size(); ++i)
        bindValue(st, int(i + 1), binds[i]);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        takeRow(sqlite3_column_int64(st, 0), m_store->entityIndexForStoredId(sqlite3_column_int(st, 1)),
                [&](ManagedObject* o) { readRow(o, st); });
    if (rc != SQLITE_DONE) {
        logMessage("Store", LogLevel::Warning, "Fetch failed: %@", m_store->lastErrorMessage());
        if (error)
            *error = storeError(StoreErrorSave, m_store->lastErrorMessage());
    }
    sqlite3_reset(st);
    for (auto& o : fresh)
        o->awakeFromFetch();
    return out;
}

void ManagedObjectContext::readStoredRow(const PersistentStore& store, const EntityDescription& e, sqlite3_stmt* st, StoredRow& row, bool values)
{
    row.values.assign(values ? e.attributes().size() : 0, QVariant());
    if (values)
        for (const AttributeDescription* a : e.attributes())
            row.values[size_t(a->slot)] = readColumn(st, e.attributeColumn(a->slot) + 2, a->type);
    row.toOne.assign(e.toOneRelationships().size(), StoredRow::Link());
    for (const RelationshipDescription* r : e.toOneRelationships()) {
        const int c = e.toOneColumn(r->slot) + 2;
        if (sqlite3_column_type(st, c) == SQLITE_NULL)
            continue;
        StoredRow::Link& link = row.toOne[size_t(r->slot)];
        link.null = false;
        link.pk = sqlite3_column_int64(st, c);
        link.entity = store.entityIndexForStoredId(sqlite3_column_int(st, c + 1));
    }
}

void ManagedObjectContext::takeStoredRow(ManagedObject* o, StoredRow& row) const
{
    o->takeRowValues(row.values);
    for (size_t slot = 0; slot < row.toOne.size() && slot < o->m_toOne.size(); ++slot) {
        const StoredRow::Link& link = row.toOne[slot];
        auto& s = o->m_toOne[slot];
        s = ManagedObject::ToOneSlot();
        if (link.null) {
            s.resolved = true;
        } else {
            s.pk = link.pk;
            s.entity = link.entity;
            s.resolved = link.entity < 0;
        }
    }
}

void ManagedObjectContext::readRow(ManagedObject* o, sqlite3_stmt* st) const
{
    // One row's values, reused from row to row.
    thread_local StoredRow row;
    readStoredRow(*m_store, *o->m_entity, st, row);
    takeStoredRow(o, row);
}

bool ManagedObjectContext::reloadRow(const ManagedObjectPtr& o)
{
    if (!m_store || !o->m_entity || o->m_pk == 0)
        return false;
    const int table = o->m_entity->tableIndex();
    const TableDescription& t = m_model->tables()[size_t(table)];
    const QString sql = QStringLiteral("SELECT ") + m_store->selectList(table, QStringLiteral("t0")) + QStringLiteral(" FROM ") + quoted(t.name)
                        + QStringLiteral(" t0 WHERE t0.Z_PK = ?");
    sqlite3_stmt* st = m_store->statement(sql, nullptr);
    if (!st)
        return false;
    sqlite3_bind_int64(st, 1, o->m_pk);
    bool found = false;
    if (sqlite3_step(st) == SQLITE_ROW) {
        readRow(o.get(), st);
        found = true;
    }
    sqlite3_reset(st);
    return found;
}

void ManagedObjectContext::rollback()
{
    rollbackHeldSave();
    m_journal.reset();
    // New objects leave the context as if they had never been inserted.
    std::vector<ManagedObjectPtr> inserted;
    inserted.swap(m_inserted);
    dropInsertedIndex();
    for (auto& o : inserted) {
        o->detach();
        o->m_flags = ManagedObject::kDeleted;
    }
    // Changed and deleted objects take their stored values again.
    std::vector<ManagedObjectPtr> changed;
    updatedList();
    changed.swap(m_updated);
    clearPendingCounts();
    changed.insert(changed.end(), m_deleted.begin(), m_deleted.end());
    m_deleted.clear();
    for (auto& o : changed) {
        o->m_flags = ManagedObject::kFetched;
        o->m_context = this;
        if (!reloadRow(o)) {
            m_registered.erase(o->objectID());
            o->detach();
        }
    }
    // Sets may hold new members or miss removed ones: each loads again.
    std::vector<ManagedObjectPtr> reverted;
    reverted.reserve(m_registered.size());
    m_registered.forEach([&reverted](const ManagedObjectPtr& o) {
        for (auto& s : o->m_toMany)
            s.reset();
        reverted.push_back(o);
    });
    // Told once every object is back: working something out may read
    // another object, or load a set.
    for (const auto& o : reverted)
        if (o->m_context == this && !o->isDeleted())
            o->didRevertToStoredValues();
}

void ManagedObjectContext::loadToMany(const ManagedObject* owner, int slot)
{
    auto& set = *owner->m_toMany[size_t(slot)];
    const RelationshipDescription* r = owner->m_entity->toManyRelationships()[size_t(slot)];
    if (!m_store || owner->m_pk == 0)
        return;
    std::vector<ManagedObjectPtr> rows;
    if (r->inverse && !r->inverse->toMany) {
        const RelationshipDescription* inv = r->inverse;
        const int ownerEnt = m_store->storedEntityId(owner->m_entity->index());
        for (int table : r->destination->familyTables()) {
            std::vector<QVariant> binds{QVariant(qlonglong(owner->m_pk)), QVariant(ownerEnt)};
            auto part = fetchRows(table, QStringLiteral("t0.") + quoted(inv->name) + QStringLiteral(" = ? AND t0.") + quoted(inv->name + QStringLiteral("_ent")) + QStringLiteral(" = ?"),
                                  binds, QStringLiteral(" ORDER BY t0.Z_PK"), nullptr);
            rows.insert(rows.end(), part.begin(), part.end());
        }
        for (auto& o : rows) {
            if (o->isDeleted() || !o->m_entity->isKindOf(r->destination))
                continue;
            const auto& s = o->m_toOne[size_t(inv->slot)];
            if (s.resolved && s.object.get() != owner)
                continue;  // moved elsewhere in memory
            set.add(o);
        }
        // Unsaved objects that point here.
        if (!hasPendingOfKind(r->destination))
            return;
        auto consider = [&](const ManagedObjectPtr& o) {
            if (o->isDeleted() || !o->m_entity->isKindOf(r->destination))
                return;
            const auto& s = o->m_toOne[size_t(inv->slot)];
            if (s.resolved && s.object.get() == owner)
                set.add(o);
        };
        if (const PendingLinks* links = pendingLinksTo(owner))
            for (const auto& [o, linkSlot] : *links)
                if (linkSlot == inv->slot && (o->m_flags & (ManagedObject::kInserted | ManagedObject::kUpdated)))
                    consider(o);
        return;
    }
    if (r->joinTable < 0)
        return;
    const auto& jt = m_model->joinTables()[size_t(r->joinTable)];
    const QString mine = r->joinOwner ? QStringLiteral("Z_SRC") : QStringLiteral("Z_DST");
    const QString theirs = r->joinOwner ? QStringLiteral("Z_DST") : QStringLiteral("Z_SRC");
    const int table = r->destination->familyTables().front();
    std::vector<QVariant> binds{QVariant(qlonglong(owner->m_pk))};
    rows = fetchRows(table, QStringLiteral("t0.Z_PK IN (SELECT ") + theirs + QStringLiteral(" FROM ") + quoted(jt.name) + QStringLiteral(" WHERE ") + mine + QStringLiteral(" = ?)"),
                     binds, QStringLiteral(" ORDER BY t0.Z_PK"), nullptr);
    for (auto& o : rows)
        if (!o->isDeleted())
            set.add(o);
}

// ---------------------------------------------------------------------------

namespace {
// The entity condition of a query on one table: none when every entity of the
// table is wanted; kept out of the index choice when the predicate has its own
// terms (a folded GID is far more selective than the entity).
QString entityCondition(const ManagedObjectModel& model, int table, const std::vector<char>& inFamily, const QStringList& ids,
                        bool hasPredicate)
{
    bool all = true;
    for (const EntityDescription* x : model.tables()[size_t(table)].root->selfAndDescendants())
        if (!x->isAbstract() && !inFamily[size_t(x->index())])
            all = false;
    if (all)
        return QStringLiteral("1");
    return (hasPredicate ? QStringLiteral("+t0.Z_ENT IN (") : QStringLiteral("t0.Z_ENT IN (")) + ids.join(QLatin1Char(',')) + QLatin1Char(')');
}

struct FamilyInfo {
    const EntityDescription* entity = nullptr;
    std::vector<char> inFamily;  // by entity index
};

bool buildFamily(const ManagedObjectModel& model, const FetchRequest& r, FamilyInfo& f)
{
    f.entity = model.entity(r.entityName);
    if (!f.entity) {
        logMessage("Store", LogLevel::Warning, "Fetch of an unknown entity '%@'", r.entityName);
        return false;
    }
    f.inFamily.assign(model.entities().size(), 0);
    if (r.includesSubentities) {
        for (const EntityDescription* x : f.entity->selfAndDescendants())
            f.inFamily[size_t(x->index())] = 1;
    } else {
        f.inFamily[size_t(f.entity->index())] = 1;
    }
    return true;
}

// The stored entity ids of the family's concrete members kept in table.
QStringList storedIdsInTable(const PersistentStore& store, const FamilyInfo& fam, int table)
{
    QStringList ids;
    for (const EntityDescription* x : fam.entity->selfAndDescendants())
        if (fam.inFamily[size_t(x->index())] && !x->isAbstract() && x->tableIndex() == table)
            ids << QString::number(store.storedEntityId(x->index()));
    return ids;
}
} // namespace

std::vector<ManagedObjectPtr> ManagedObjectContext::executeFetchRequest(const FetchRequest& request, Error* error)
{
    // A commit running on the store's worker ends first, so that the fetch
    // sees the objects as that commit leaves them.
    settleCommit();
    std::vector<ManagedObjectPtr> out;
    FamilyInfo fam;
    if (!m_model || !buildFamily(*m_model, request, fam))
        return out;
    auto member = [&](const ManagedObject* o) { return fam.inFamily[size_t(o->m_entity->index())] != 0; };
    bool pending = false;
    for (const auto* list : {&std::as_const(m_inserted), &updatedList(), &std::as_const(m_deleted)})
        for (const auto& o : *list)
            if (member(o.get())) {
                pending = true;
                break;
            }
    const auto& tables = fam.entity->familyTables();
    bool sortInMemory = pending || tables.size() > 1;
    for (const auto& s : request.sortDescriptors)
        if (s.key.contains(QLatin1Char('.')) || !fam.entity->attribute(s.key))
            sortInMemory = true;
    std::unordered_set<const ManagedObject*> seen;
    if (const std::vector<ManagedObjectPtr>* known = prefetchedSaved(request, fam.entity)) {
        // The saved rows of the value are in memory already, in the order of
        // the asked entity's tables; a request on an entity below it keeps
        // the order of its own tables, which is the same.
        for (const auto& o : *known)
            if (member(o.get()) && !o->isDeleted() && evaluatePredicate(request.predicate, o.get()) && seen.insert(o.get()).second)
                out.push_back(o);
        sortInMemory = true;  // the limit is applied below
    } else if (m_store) {
        for (int table : tables) {
            std::vector<QVariant> binds;
            SqlTranslator tr(*m_store, binds);
            if (request.scansTable)
                tr.setScannedAlias(QStringLiteral("t0"));
            const QStringList ids = storedIdsInTable(*m_store, fam, table);
            if (ids.isEmpty())
                continue;
            QString where = entityCondition(*m_model, table, fam.inFamily, ids, !request.predicate.isEmpty()) + QStringLiteral(" AND (")
                            + tr.translate(request.predicate, fam.entity, QStringLiteral("t0")) + QLatin1Char(')');
            if (!tr.ok()) {
                if (error)
                    *error = storeError(StoreErrorSave, QStringLiteral("predicate not understood"));
                return {};
            }
            QString orderLimit;
            if (!sortInMemory) {
                QStringList keys;
                for (const auto& s : request.sortDescriptors) {
                    const AttributeDescription* a = fam.entity->attribute(s.key);
                    keys << QStringLiteral("t0.") + quoted(a->name)
                                + (s.caseInsensitive && a->type == AttributeType::String ? QStringLiteral(" COLLATE TLNOCASE") : QString())
                                + (s.ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC"));
                }
                keys << QStringLiteral("t0.Z_PK");
                orderLimit = QStringLiteral(" ORDER BY ") + keys.join(QStringLiteral(", "));
                if (request.fetchLimit > 0)
                    orderLimit += QStringLiteral(" LIMIT ") + QString::number(request.fetchLimit);
            }
            for (auto& o : fetchRows(table, where, binds, orderLimit, error, request.scansTable)) {
                if (o->isDeleted())
                    continue;
                if (o->isUpdated() && !evaluatePredicate(request.predicate, o.get()))
                    continue;
                if (seen.insert(o.get()).second)
                    out.push_back(o);
            }
        }
    }
    if (pending) {
        auto take = [&](const ManagedObjectPtr& o) {
            if (member(o.get()) && !o->isDeleted() && !seen.count(o.get()) && evaluatePredicate(request.predicate, o.get())) {
                seen.insert(o.get());
                out.push_back(o);
            }
        };
        std::vector<ManagedObjectPtr> candidates;
        if (insertedCandidates(request.predicate, fam.entity, candidates)) {
            for (const auto& o : candidates)
                if (o->isInserted() && o->m_context == this)
                    take(o);
        } else {
            for (const auto& o : m_inserted)
                take(o);
        }
        for (const auto& o : updatedList())
            take(o);
    }
    if (sortInMemory) {
        if (!request.sortDescriptors.empty())
            std::stable_sort(out.begin(), out.end(), [&](const ManagedObjectPtr& a, const ManagedObjectPtr& b) {
                return compareObjects(a.get(), b.get(), request.sortDescriptors) < 0;
            });
        if (request.fetchLimit > 0 && out.size() > size_t(request.fetchLimit))
            out.resize(size_t(request.fetchLimit));
    }
    return out;
}

// One table's share of a count or sum: the saved rows that match, less the
// saved rows the context has changed or deleted (those count from memory),
// plus the context's inserted and changed objects that match.
struct ManagedObjectContext::AggregatePart {
    int table = -1;
    QString key;  // the saved rows' query; empty when it cannot be remembered
    CompensatedSum saved;
    CompensatedSum correction;
};

bool ManagedObjectContext::aggregateParts(const FetchRequest& request, SavedAggregates::Kind kind, const QString& attribute,
                                          std::vector<AggregatePart>& parts, Error* error)
{
    FamilyInfo fam;
    if (!buildFamily(*m_model, request, fam))
        return false;
    const AttributeDescription* attr = nullptr;
    if (kind == SavedAggregates::Kind::Sum) {
        attr = fam.entity->attribute(attribute);
        if (!attr) {
            logMessage("Store", LogLevel::Warning, "Sum of an unknown attribute %@ of %@", attribute, request.entityName);
            return false;
        }
    }
    auto member = [&](const ManagedObject* o) { return fam.inFamily[size_t(o->entity()->index())] != 0; };
    auto valueOf = [&](const ManagedObject* o) { return kind == SavedAggregates::Kind::Count ? 1.0 : o->primitiveValue(attr->slot).toDouble(); };
    std::vector<std::vector<qint64>> excluded(m_model->tables().size());
    for (const auto* list : {&updatedList(), &std::as_const(m_deleted)})
        for (const auto& o : *list)
            if (member(o.get()) && o->objectID().pk > 0)
                excluded[size_t(o->entity()->tableIndex())].push_back(o->objectID().pk);
    const QString what = kind == SavedAggregates::Kind::Count ? QStringLiteral("count(*)")
                                                              : QStringLiteral("total(t0.") + (attr ? quoted(attr->name) : QString()) + QLatin1Char(')');
    auto run = [&](const QString& sql, const std::vector<QVariant>& binds, double* out) {
        sqlite3_stmt* st = m_store->statement(sql, error);
        if (!st)
            return false;
        for (size_t i = 0; i < binds.size(); ++i)
            bindValue(st, int(i + 1), binds[i]);
        const int rc = sqlite3_step(st);
        *out = rc == SQLITE_ROW ? sqlite3_column_double(st, 0) : 0.0;
        sqlite3_reset(st);
        if (rc != SQLITE_ROW && error)
            *error = storeError(StoreErrorSave, m_store->lastErrorMessage());
        return rc == SQLITE_ROW;
    };
    for (int table : fam.entity->familyTables()) {
        AggregatePart part;
        part.table = table;
        if (m_store) {
            std::vector<QVariant> binds;
            SqlTranslator tr(*m_store, binds);
            const QStringList ids = storedIdsInTable(*m_store, fam, table);
            if (ids.isEmpty())
                continue;
            const QString where = entityCondition(*m_model, table, fam.inFamily, ids, !request.predicate.isEmpty()) + QStringLiteral(" AND (")
                                  + tr.translate(request.predicate, fam.entity, QStringLiteral("t0")) + QLatin1Char(')');
            if (!tr.ok())
                return false;
            const QString sql = QStringLiteral("SELECT ") + what + QStringLiteral(" FROM ") + quoted(m_model->tables()[size_t(table)].name)
                                + QStringLiteral(" t0 WHERE ") + where;
            // A condition on other tables' rows can change without a write to
            // this one: only conditions on the table's own columns are kept.
            if (!where.contains(QLatin1String("SELECT")))
                part.key = SavedAggregates::keyOf(sql, binds);
            const CompensatedSum* known = part.key.isEmpty() ? nullptr : m_savedAggregates.find(*m_store, part.key);
            if (known) {
                part.saved = *known;
            } else if (auto kept = part.key.isEmpty() ? std::nullopt : KeptTotals::find(*m_store, part.key)) {
                part.saved = *kept;
                m_savedAggregates.remember(*m_store, part.key, {request, kind, attribute, table, part.saved});
            } else {
                double all = 0;
                if (!run(sql, binds, &all))
                    return false;
                part.saved.add(all);
                if (!part.key.isEmpty())
                    m_savedAggregates.remember(*m_store, part.key, {request, kind, attribute, table, part.saved});
            }
            // The saved rows that memory answers for, a bounded number of
            // parameters at a time, looked up by their keys: an index on the
            // predicate's columns would walk every row it matches instead
            // (all of an account's transactions for a few changed ones).
            const QString changedSql = QStringLiteral("SELECT ") + what + QStringLiteral(" FROM ") + quoted(m_model->tables()[size_t(table)].name)
                                       + QStringLiteral(" t0 NOT INDEXED WHERE ") + where;
            const auto& ex = excluded[size_t(table)];
            constexpr size_t kChunk = 500;
            for (size_t from = 0; from < ex.size(); from += kChunk) {
                std::vector<QVariant> chunkBinds = binds;
                QStringList qs;
                for (size_t i = from; i < std::min(ex.size(), from + kChunk); ++i) {
                    qs << QStringLiteral("?");
                    chunkBinds.push_back(QVariant(qlonglong(ex[i])));
                }
                double changed = 0;
                if (!run(changedSql + QStringLiteral(" AND t0.Z_PK IN (") + qs.join(QLatin1Char(',')) + QLatin1Char(')'), chunkBinds, &changed))
                    return false;
                part.correction.add(-changed);
            }
        }
        for (const auto* list : {&std::as_const(m_inserted), &updatedList()})
            for (const auto& o : *list)
                if (member(o.get()) && o->entity()->tableIndex() == table && !o->isDeleted() && evaluatePredicate(request.predicate, o.get()))
                    part.correction.add(valueOf(o.get()));
        parts.push_back(std::move(part));
    }
    return true;
}

double ManagedObjectContext::aggregate(const FetchRequest& request, SavedAggregates::Kind kind, const QString& attribute, Error* error)
{
    settleCommit();
    if (!m_model)
        return 0;
    std::vector<AggregatePart> parts;
    if (!aggregateParts(request, kind, attribute, parts, error))
        return 0;
    CompensatedSum total;
    for (const AggregatePart& p : parts) {
        total.add(p.saved);
        total.add(p.correction);
    }
    return total.value();
}

qint64 ManagedObjectContext::countForFetchRequest(const FetchRequest& request, Error* error)
{
    return qint64(aggregate(request, SavedAggregates::Kind::Count, {}, error));
}

double ManagedObjectContext::sumForFetchRequest(const FetchRequest& request, const QString& attribute, Error* error)
{
    return aggregate(request, SavedAggregates::Kind::Sum, attribute, error);
}

namespace {

std::vector<std::pair<QString, const SavedAggregates::Entry*>> everyTotal(const SavedAggregates& aggregates, const ManagedObjectModel& model)
{
    return aggregates.entriesOfTables(std::vector<char>(model.tables().size(), 1));
}

// Inside a save's transaction, after its rows: the carried totals go back
// into the file (the rows' triggers dropped those of the tables written),
// with every other remembered total the file lacks (its table was not
// written, so it still holds). A failed write leaves the file keeping one
// total fewer, never a wrong one.
void keepTotalsInFile(PersistentStore& store, const SavedAggregates& aggregates, const ManagedObjectModel& model,
                      const std::vector<std::pair<QString, CompensatedSum>>& carried)
{
    if (!KeptTotals::isKept(store))
        return;
    QHash<QString, const SavedAggregates::Entry*> entries;
    for (const auto& [key, entry] : everyTotal(aggregates, model))
        entries.insert(key, entry);
    for (const auto& [key, total] : carried)
        if (const SavedAggregates::Entry* entry = entries.take(key))
            KeptTotals::write(store, key, entry->table, total);
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it)
        if (!KeptTotals::contains(store, it.key()))
            KeptTotals::write(store, it.key(), it.value()->table, it.value()->total);
}

// A save with nothing to write keeps the totals summed since the last one,
// in a short transaction of their own, so that the next process reads them
// instead of summing the rows again: only while the file is as the totals
// saw it and no other write is open on the connection.
void keepSummedTotals(PersistentStore& store, SavedAggregates& aggregates, const ManagedObjectModel& model, bool holding)
{
    if (store.isReadOnly() || holding || aggregates.isEmpty() || !sqlite3_get_autocommit(store.db()) || !KeptTotals::isKept(store)
        || !aggregates.isCurrent(store))
        return;
    std::vector<std::pair<QString, const SavedAggregates::Entry*>> missing;
    for (const auto& [key, entry] : everyTotal(aggregates, model))
        if (!KeptTotals::contains(store, key))
            missing.emplace_back(key, entry);
    if (missing.empty() || !store.exec("BEGIN IMMEDIATE"))
        return;
    bool written = true;
    for (const auto& [key, entry] : missing)
        written = written && KeptTotals::write(store, key, entry->table, entry->total);
    if (!written || !store.exec("COMMIT")) {
        store.exec("ROLLBACK");
        return;
    }
    aggregates.commitSave(store, {});  // the file is as they saw it again
}

} // namespace

bool ManagedObjectContext::carrySavedAggregates(std::vector<std::pair<QString, CompensatedSum>>& carried)
{
    if (!m_store || !m_savedAggregates.isCurrent(*m_store))
        return false;
    std::vector<char> tables(m_model->tables().size(), 0);
    for (const auto* list : {&std::as_const(m_inserted), &updatedList(), &std::as_const(m_deleted)})
        for (const auto& o : *list)
            tables[size_t(o->entity()->tableIndex())] = 1;
    // Copied first: working a total out can find the kept ones out of date
    // (the worker's steps settled meanwhile) and drop them all.
    std::vector<std::pair<QString, SavedAggregates::Entry>> entries;
    for (const auto& [key, entry] : m_savedAggregates.entriesOfTables(tables))
        entries.emplace_back(key, *entry);
    for (const auto& [key, entry] : entries) {
        std::vector<AggregatePart> parts;
        const int table = entry.table;
        if (!aggregateParts(entry.request, entry.kind, entry.attribute, parts, nullptr))
            return false;
        auto it = std::find_if(parts.begin(), parts.end(), [&](const AggregatePart& p) { return p.table == table; });
        if (it == parts.end() || it->key != key)
            return false;
        CompensatedSum after = it->saved;
        after.add(it->correction);
        carried.emplace_back(key, after);
    }
    return true;
}

// ---------------------------------------------------------------------------

bool ManagedObjectContext::deleteObject(const ManagedObjectPtr& object)
{
    if (!object || object->m_context != this || object->isDeleted())
        return false;
    const EntityDescription* e = object->m_entity;
    // Deny rules refuse the whole delete.
    for (const RelationshipDescription* r : e->toOneRelationships())
        if (r->deleteRule == DeleteRule::Deny && object->toOneValue(r->slot)) {
            logMessage("Store", LogLevel::Warning, "Delete of %@ denied by %@", object->description(), r->name);
            return false;
        }
    for (const RelationshipDescription* r : e->toManyRelationships())
        if (r->deleteRule == DeleteRule::Deny && object->toManyCount(r->slot) > 0) {
            logMessage("Store", LogLevel::Warning, "Delete of %@ denied by %@", object->description(), r->name);
            return false;
        }
    object->prepareForDeletion();
    if (m_journal)
        noteDelete(object);
    // Fault in what the rules need before the object leaves.
    std::vector<ManagedObjectPtr> cascade;
    for (const RelationshipDescription* r : e->toOneRelationships()) {
        ManagedObjectPtr target = object->toOneValue(r->slot);
        if (!target)
            continue;
        if (r->deleteRule == DeleteRule::Cascade)
            cascade.push_back(target);
        if (r->deleteRule != DeleteRule::NoAction && r->inverse) {
            if (r->inverse->toMany)
                target->rawRemoveToMany(r->inverse->slot, object.get());
            else if (target->toOneValue(r->inverse->slot) == object)
                target->rawSetToOne(r->inverse->slot, nullptr);
        }
    }
    for (const RelationshipDescription* r : e->toManyRelationships()) {
        if (r->deleteRule == DeleteRule::NoAction && r->deleteRule != DeleteRule::Cascade)
            continue;
        std::vector<ManagedObjectPtr> members = object->toManyValue(r->slot);
        for (auto& m : members) {
            if (r->deleteRule == DeleteRule::Cascade)
                cascade.push_back(m);
            if (r->inverse) {
                if (r->inverse->toMany) {
                    ManagedObject::ToManySlot& theirs = m->faultedToMany(r->inverse->slot);
                    if (theirs.remove(object.get())) {
                        if (m_journal)
                            noteSetChange(m.get(), r->inverse->slot, object, false);
                        theirs.dirty = true;
                        m->markUpdated();
                    }
                } else if (m->toOneValue(r->inverse->slot) == object) {
                    m->rawSetToOne(r->inverse->slot, nullptr);
                }
            }
        }
    }
    if (object->isInserted()) {
        auto it = std::find(m_inserted.begin(), m_inserted.end(), object);
        if (it != m_inserted.end()) {
            m_inserted.erase(it);
            countPending(object.get(), -1);
        }
        object->m_flags = ManagedObject::kDeleted;
        object->m_context = nullptr;
    } else {
        if (object->isUpdated()) {
            ++m_updatedDropped;
            countPending(object.get(), -1);
        }
        object->m_flags = (object->m_flags & ManagedObject::kFetched) | ManagedObject::kDeleted;
        m_deleted.push_back(object);
    }
    for (auto& c : cascade)
        if (!c->isDeleted() && c->m_context == this)
            deleteObject(c);
    return true;
}

// ---------------------------------------------------------------------------

bool ManagedObjectContext::save(Error* error)
{
    settleCommit();
    if (!m_store) {
        if (error)
            *error = storeError(StoreErrorNoStore, QStringLiteral("there is no store to save to"));
        return false;
    }
    // The held save was lost to a step the worker could not write: what
    // changed since its start must not reach the file in part.
    if (m_heldFailure) {
        if (error)
            *error = *m_heldFailure;
        return false;
    }
    if (!hasChanges()) {
        keepSummedTotals(*m_store, m_savedAggregates, *m_model, m_held != nullptr);
        return true;
    }
    if (m_store->isReadOnly()) {
        if (error)
            *error = storeError(StoreErrorReadOnly, QStringLiteral("the store is read-only in this context"));
        return false;
    }
    if (m_held && m_held->onWorker) {
        std::vector<std::pair<QString, CompensatedSum>> carried;
        const bool carry = carrySavedAggregates(carried);
        // A remembered total of a table the step leaves alone goes to the
        // file only when the file lacks it, which the file must tell: here,
        // unless this held save has already put it there.
        if (!carry || leavesOnlyTotalsInFile(carried))
            return saveStepOnWorker(carry, carried, error);
        m_store->waitForCommit();
        // A step that failed meanwhile left the held save to be taken back:
        // nothing is written over what it left.
        settleCommit();
        if (m_heldFailure) {
            if (error)
                *error = *m_heldFailure;
            return false;
        }
    }
    // The remembered totals the save changes, as they will stand after it.
    std::vector<std::pair<QString, CompensatedSum>> carried;
    const bool carry = carrySavedAggregates(carried);
    Error e;
    // Inside a held save each save is a savepoint of the held transaction:
    // a failed one takes back only its own writes.
    const bool held = m_held != nullptr;
    if (held && m_held->onWorker)
        std::fill(m_held->lastKeys.begin(), m_held->lastKeys.end(), -1);
    if (!m_store->exec(held ? "SAVEPOINT held_step" : "BEGIN IMMEDIATE", &e)) {
        if (error)
            *error = storeError(StoreErrorSave, e.message);
        return false;
    }
    ConnectionWriteSink sink(*m_store);
    if (!writeChanges(sink, &e)) {
        m_store->exec(held ? "ROLLBACK TO held_step; RELEASE held_step" : "ROLLBACK");
        for (auto& o : m_inserted)
            o->m_pk = 0;
        logMessage("Store", LogLevel::Warning, "Save failed: %@", e.message);
        if (error)
            *error = storeError(StoreErrorSave, e.message);
        return false;
    }
    if (carry)
        keepTotalsInFile(*m_store, m_savedAggregates, *m_model, carried);
    if (!m_store->exec(held ? "RELEASE held_step" : "COMMIT", &e)) {
        m_store->exec(held ? "ROLLBACK TO held_step; RELEASE held_step" : "ROLLBACK");
        for (auto& o : m_inserted)
            o->m_pk = 0;
        if (error)
            *error = storeError(StoreErrorSave, e.message);
        return false;
    }
    // A total whose write failed is one the file keeps fewer, never a wrong one.
    if (held && carry)
        for (const auto& [key, entry] : everyTotal(m_savedAggregates, *m_model))
            m_held->totalsInFile.insert(key);
    // Committed: the context now matches the file.
    endSave(held, false, carry, carried);
    return true;
}

bool ManagedObjectContext::leavesOnlyTotalsInFile(const std::vector<std::pair<QString, CompensatedSum>>& carried) const
{
    if (qsizetype(carried.size()) == m_savedAggregates.size())
        return true;
    QSet<QString> carriedKeys;
    for (const auto& [key, total] : carried)
        carriedKeys.insert(key);
    for (const auto& [key, entry] : everyTotal(m_savedAggregates, *m_model))
        if (!carriedKeys.contains(key) && !m_held->totalsInFile.contains(key))
            return false;
    return true;
}

bool ManagedObjectContext::saveStepOnWorker(bool carry, const std::vector<std::pair<QString, CompensatedSum>>& carried, Error* error)
{
    auto step = std::make_unique<HeldWriteStep>();
    step->values.reserve(m_held->lastStepValues);
    step->runs.reserve(m_held->lastStepRuns);
    StepWriteSink sink(*m_store, *step, m_held->lastKeys);
    Error e;
    const bool taken = writeChanges(sink, &e);
    // The carried totals after the rows, as keepTotalsInFile writes them.
    if (taken && carry) {
        if (m_held->totalsKept < 0)
            m_held->totalsKept = KeptTotals::isKept(*m_store) ? 1 : 0;
        if (m_held->totalsKept) {
            QHash<QString, const SavedAggregates::Entry*> entries;
            for (const auto& [key, entry] : everyTotal(m_savedAggregates, *m_model))
                entries.insert(key, entry);
            for (const auto& [key, total] : carried)
                if (const SavedAggregates::Entry* entry = entries.value(key); entry && entry->table >= 0 && size_t(entry->table) < m_model->tables().size())
                    sink.keepTotal(key, m_model->tables()[size_t(entry->table)].name, total);
        }
        step->expectedChanges = m_savedAggregates.expectedChangesBeforeStep();
    }
    step->flushAfter = m_held->flushes && m_held->unflushed + m_inserted.size() + updatedList().size() + m_deleted.size() >= kHeldObjectsPerFlush;
    m_held->lastStepValues = step->values.size();
    m_held->lastStepRuns = step->runs.size();
    if (!taken || !m_store->queueHeldWriteStep(std::move(step))) {
        for (auto& o : m_inserted)
            o->m_pk = 0;
        if (taken)
            e.message = QStringLiteral("the store's worker cannot write");
        logMessage("Store", LogLevel::Warning, "Save failed: %@", e.message);
        if (error)
            *error = storeError(StoreErrorSave, e.message);
        return false;
    }
    if (carry)
        for (const auto& [key, total] : carried)
            m_held->totalsInFile.insert(key);
    for (const auto& o : m_inserted) {
        qint64& last = m_held->lastKeys[size_t(o->m_entity->tableIndex())];
        last = std::max(last, o->m_pk);
    }
    for (const auto& o : m_deleted)
        m_held->lastKeys[size_t(o->m_entity->tableIndex())] = -1;
    // Handed over: the context is as after a save here, and the connection
    // shows the step to this thread once the worker wrote it.
    endSave(true, true, carry, carried);
    return true;
}

void ManagedObjectContext::endSave(bool held, bool onWorker, bool carry, const std::vector<std::pair<QString, CompensatedSum>>& carried)
{
    addSavedToCensus();
    if (held) {
        m_held->unflushed += m_inserted.size() + updatedList().size() + m_deleted.size();
        noteHeldWrite();
        // The steps' changed pages go to the log now, uncommitted, so that
        // the held save's commit writes only what its last steps changed
        // (a step on the worker sends them itself).
        if (m_held->flushes && m_held->unflushed >= kHeldObjectsPerFlush) {
            if (!onWorker)
                sqlite3_db_cacheflush(m_store->db());
            m_held->unflushed = 0;
        }
    }
    if (carry && onWorker)
        m_savedAggregates.commitStepOnWorker(carried);
    else if (carry)
        m_savedAggregates.commitSave(*m_store, carried);
    else
        m_savedAggregates.forget();
    auto clean = [](ManagedObject* o) {
        for (auto& s : o->m_toMany)
            if (s)
                s->dirty = false;
    };
    for (auto& o : m_inserted) {
        o->m_flags = ManagedObject::kFetched;
        clean(o.get());
        m_registered.insert(o->objectID(), o);
    }
    for (auto& o : updatedList()) {
        o->m_flags = ManagedObject::kFetched;
        clean(o.get());
    }
    m_changedColumns.clear();
    if (!held) {
        for (auto& o : m_deleted) {
            m_registered.erase(o->objectID());
            o->detach();
        }
    }
    // A step of a held save keeps the values known in bulk, carried to what
    // the step wrote: the long stretch of work that holds the save asks for
    // each value once, not again after each of its steps.
    std::unique_ptr<PrefetchedValues> known;
    if (held && m_prefetched) {
        known = std::move(m_prefetched);
        carryPrefetchedOverStep(*known);
    }
    m_inserted.clear();
    dropInsertedIndex();
    m_prefetched = std::move(known);
    m_updated.clear();
    m_updatedDropped = 0;
    clearPendingCounts();
    m_deleted.clear();
}

// Nothing but this context writes the file while it holds a save, so the
// saved rows of a known value after a step are the known ones, less those the
// step deleted, plus those it inserted or changed to that value (in the
// order SQL gives: the entity's tables, then row keys). A known object whose
// value the step changed away stays listed: every fetch tests its candidates
// against the predicate.
void ManagedObjectContext::carryPrefetchedOverStep(PrefetchedValues& known)
{
    const auto& tables = known.entity->familyTables();
    const int slot = known.attribute->slot;
    auto place = [&](const ManagedObject* o) {
        return size_t(std::find(tables.begin(), tables.end(), o->m_entity->tableIndex()) - tables.begin());
    };
    auto entryOf = [&](const ManagedObject* o) -> std::vector<ManagedObjectPtr>* {
        if (!o->m_entity || !o->m_entity->isKindOf(known.entity))
            return nullptr;
        const QVariant v = storedForm(o->primitiveValue(slot), AttributeType::String);
        if (!v.isValid())
            return nullptr;
        const auto it = known.saved.find(storesql::folded(v.toString()));
        return it == known.saved.end() ? nullptr : &it->second;
    };
    auto add = [&](const ManagedObjectPtr& o) {
        std::vector<ManagedObjectPtr>* entry = entryOf(o.get());
        if (!entry || std::find(entry->begin(), entry->end(), o) != entry->end())
            return;
        const size_t at = place(o.get());
        const auto pos = std::find_if(entry->begin(), entry->end(), [&](const ManagedObjectPtr& x) {
            const size_t p = place(x.get());
            return p > at || (p == at && x->m_pk > o->m_pk);
        });
        entry->insert(pos, o);
    };
    for (const auto& o : m_inserted)
        add(o);
    for (const auto& o : updatedList())
        add(o);
    for (const auto& o : m_deleted)
        if (std::vector<ManagedObjectPtr>* entry = entryOf(o.get()))
            entry->erase(std::remove(entry->begin(), entry->end(), o), entry->end());
}

void ManagedObjectContext::noteHeldWrite()
{
    HeldSave& held = *m_held;
    held.inserted.insert(held.inserted.end(), m_inserted.begin(), m_inserted.end());
    const auto& updated = updatedList();
    held.updated.insert(held.updated.end(), updated.begin(), updated.end());
    held.deleted.insert(held.deleted.end(), m_deleted.begin(), m_deleted.end());
    held.written.insert(held.written.end(), m_inserted.begin(), m_inserted.end());
    held.written.insert(held.written.end(), updated.begin(), updated.end());
    held.written.insert(held.written.end(), m_deleted.begin(), m_deleted.end());
}

bool ManagedObjectContext::beginHeldSave(Error* error, HeldSteps steps, HeldPages pages)
{
    settleCommit();
    if (m_heldFailure) {
        if (error)
            *error = *m_heldFailure;
        return false;
    }
    if (m_held) {
        if (error)
            *error = storeError(StoreErrorSave, QStringLiteral("a held save is already running"));
        return false;
    }
    if (!m_store || m_store->isReadOnly()) {
        if (error)
            *error = storeError(m_store ? StoreErrorReadOnly : StoreErrorNoStore, QStringLiteral("the store cannot be written in this context"));
        return false;
    }
    Error e;
    if (!m_store->beginDeferredLogCopy(&e) || !m_store->exec("BEGIN IMMEDIATE", &e)) {
        m_store->endDeferredLogCopy(false);
        if (error)
            *error = storeError(StoreErrorSave, e.message);
        return false;
    }
    m_held = std::make_unique<HeldSave>();
    // The connection may be lent to the worker only when SQLite allows it.
    m_held->onWorker = steps == HeldSteps::OnWorker && sqlite3_threadsafe();
    m_held->flushes = pages == HeldPages::FlushedAsWritten;
    if (m_held->onWorker) {
        // Read now, while the connection is free: a step that first writes a
        // table later would otherwise wait for the steps before it to ask.
        m_held->lastKeys.assign(m_model->tables().size(), -1);
        for (size_t t = 0; t < m_held->lastKeys.size(); ++t)
            m_held->lastKeys[t] = largestRowKey(*m_store, m_model->tables()[t].name, nullptr);
    }
    return true;
}

void ManagedObjectContext::loseHeldSaveToFailedStep()
{
    const std::optional<Error> failure = m_store->takeHeldWriteStepFailure();
    if (!failure)
        return;
    logMessage("Store", LogLevel::Warning, "Save failed: %@", failure->message);
    if (!m_held)
        return;
    logMessage("Store", LogLevel::Warning, "A held save is taken back: one of its steps could not be written");
    takeBackHeldSave();
    m_heldFailure = storeError(StoreErrorSave, failure->message);
}

bool ManagedObjectContext::waitForHeldSteps(Error* error)
{
    if (m_store && m_store->isWritingHeldSteps())
        m_store->waitForCommit();
    settleCommit();
    if (!m_heldFailure) {
        // The totals carried over the steps take the file's state now, while
        // the held save still keeps every other writer out of the file.
        if (m_store)
            m_savedAggregates.isCurrent(*m_store);
        return true;
    }
    if (error)
        *error = *m_heldFailure;
    return false;
}

bool ManagedObjectContext::commitHeldSave(Error* error)
{
    settleCommit();
    if (!m_held && !m_heldFailure)
        return save(error);
    // A failure answered here is answered once: the held save ends with it.
    if (!save(error) || !waitForHeldSteps(error)) {
        rollbackHeldSave();
        return false;
    }
    Error e;
    const bool committed = m_store->commitHeldWrite(&e);
    return endHeldCommit(committed, e, error);
}

void ManagedObjectContext::commitHeldSaveInBackground(std::function<void(bool committed, const Error& error)> done)
{
    settleCommit();
    auto answer = [done = std::move(done)](bool committed, const Error& error) {
        if (done)
            platform::performOnMainThread([done, committed, error] { done(committed, error); });
    };
    Error e;
    if (!m_held && !m_heldFailure) {
        const bool saved = save(&e);
        answer(saved, e);
        return;
    }
    if (!save(&e) || !waitForHeldSteps(&e)) {
        rollbackHeldSave();
        answer(false, e);
        return;
    }
    const bool started = m_store->startHeldWriteCommit([this, answer](bool committed, const Error& commitError) {
        Error e;
        const bool ended = endHeldCommit(committed, commitError, &e);
        answer(ended, e);
    });
    if (started)
        return;
    const bool committed = m_store->commitHeldWrite(&e);
    Error ended;
    const bool ok = endHeldCommit(committed, e, &ended);
    answer(ok, ended);
}

bool ManagedObjectContext::endHeldCommit(bool committed, const Error& commitError, Error* error)
{
    if (!committed) {
        logMessage("Store", LogLevel::Warning, "Commit of a held save failed: %@", commitError.message);
        rollbackHeldSave();
        if (error)
            *error = storeError(StoreErrorSave, commitError.message);
        return false;
    }
    m_store->endDeferredLogCopy(true);
    letGoOfPrefetched();
    const std::unique_ptr<HeldSave> held = std::move(m_held);
    for (auto& o : held->deleted) {
        m_registered.erase(o->objectID());
        o->detach();
    }
    releaseInSlices(held->written);
    return true;
}

// Letting go of tens of thousands of objects at once (the deleted ones end
// here) would hold the thread for as long as a large write took to commit.
void ManagedObjectContext::releaseInSlices(std::vector<ManagedObjectPtr>& objects)
{
    if (m_releasing.empty())
        m_releasing.swap(objects);
    else
        m_releasing.insert(m_releasing.end(), std::make_move_iterator(objects.begin()), std::make_move_iterator(objects.end()));
    objects.clear();
    if (m_releasing.empty() && m_endedJournals.empty() && !m_releasingPrefetched)
        return;
    if (!m_releaseTimer) {
        m_releaseTimer = std::make_unique<QTimer>();
        m_releaseTimer->setInterval(0);
        QObject::connect(m_releaseTimer.get(), &QTimer::timeout, [this] { releaseSlice(); });
    }
    if (!m_releaseTimer->isActive())
        m_releaseTimer->start();
}

size_t ManagedObjectContext::objectsWaitingForRelease() const
{
    return m_releasing.size() + m_endedJournals.size() + (m_releasingPrefetched ? m_releasingPrefetched->saved.size() : 0);
}

// The values looked up in bulk over a long held save are many: let go of a
// slice at a time too.
void ManagedObjectContext::letGoOfPrefetched()
{
    if (!m_prefetched)
        return;
    if (m_prefetched->saved.size() <= kReleaseSlice || m_releasingPrefetched) {
        m_prefetched.reset();
        return;
    }
    m_releasingPrefetched = std::move(m_prefetched);
    std::vector<ManagedObjectPtr> none;
    releaseInSlices(none);
}

void ManagedObjectContext::releaseSlice()
{
    size_t budget = kReleaseSlice;
    const size_t objects = std::min(budget, m_releasing.size());
    m_releasing.erase(m_releasing.end() - std::ptrdiff_t(objects), m_releasing.end());
    budget -= objects;
    while (budget > 0 && !m_endedJournals.empty()) {
        const size_t shed = m_endedJournals.back()->shed(budget);
        budget -= shed;
        if (shed == 0 || budget > 0)
            m_endedJournals.pop_back();
    }
    if (m_releasingPrefetched) {
        auto& saved = m_releasingPrefetched->saved;
        for (; budget > 0 && !saved.empty(); --budget)
            saved.erase(saved.begin());
        if (saved.empty())
            m_releasingPrefetched.reset();
    }
    if (m_releasing.empty() && m_endedJournals.empty() && !m_releasingPrefetched) {
        m_releasing.shrink_to_fit();
        m_releaseTimer->stop();
    }
}

void ManagedObjectContext::rollbackHeldSave()
{
    settleCommit();
    m_heldFailure.reset();
    takeBackHeldSave();
}

void ManagedObjectContext::takeBackHeldSave()
{
    if (!m_held)
        return;
    const std::unique_ptr<HeldSave> held = std::move(m_held);
    m_store->exec("ROLLBACK");
    m_store->endDeferredLogCopy(false);
    m_savedAggregates.forget();
    dropInsertedIndex();
    // The objects the held saves inserted are new again; those deleted since
    // go as a new object's delete goes.
    std::unordered_set<const ManagedObject*> inserted;
    for (const auto& o : held->inserted)
        inserted.insert(o.get());
    updatedList();
    auto wasInserted = [&](const ManagedObjectPtr& o) { return inserted.count(o.get()) > 0; };
    m_updated.erase(std::remove_if(m_updated.begin(), m_updated.end(), wasInserted), m_updated.end());
    m_deleted.erase(std::remove_if(m_deleted.begin(), m_deleted.end(), wasInserted), m_deleted.end());
    std::vector<ManagedObjectPtr> again;
    for (const auto& o : held->inserted) {
        if (o->m_context != this)
            continue;
        m_registered.erase(o->objectID());
        o->m_pk = 0;
        if (o->isDeleted()) {
            o->m_flags = ManagedObject::kDeleted;
            o->m_context = nullptr;
            continue;
        }
        o->m_flags = ManagedObject::kInserted;
        again.push_back(o);
    }
    m_inserted.insert(m_inserted.begin(), again.begin(), again.end());
    // The objects they changed or deleted differ from the file again.
    for (const auto& o : held->updated)
        if (!wasInserted(o) && o->m_context == this)
            markUpdated(o.get());
    for (const auto& o : held->deleted)
        if (!wasInserted(o))
            m_deleted.push_back(o);
    // Their many-to-many rows are written again.
    auto joinsDirty = [](ManagedObject* o) {
        for (const RelationshipDescription* r : o->m_entity->toManyRelationships()) {
            auto& set = o->m_toMany[size_t(r->slot)];
            if (r->joinTable >= 0 && r->joinOwner && set)
                set->dirty = true;
        }
    };
    for (const auto* list : {&held->inserted, &held->updated})
        for (const auto& o : *list)
            if (o->m_context == this && !o->isDeleted())
                joinsDirty(o.get());
    clearPendingCounts();
    for (const auto& o : m_inserted)
        countPending(o.get(), 1);
    for (const auto& o : updatedList())
        countPending(o.get(), 1);
    dropInsertedIndex();
}

template <typename Sink>
bool ManagedObjectContext::writeChanges(Sink& sink, Error* error)
{
    PersistentStore& store = *m_store;
    auto failed = [&](const QString& what) {
        if (error)
            *error = storeError(StoreErrorSave, what + QStringLiteral(": ") + store.lastErrorMessage());
        return false;
    };
    // Row keys for the new objects.
    if (!m_inserted.empty()) {
        std::vector<qint64> next(m_model->tables().size(), -1);
        for (auto& o : m_inserted) {
            const int table = o->m_entity->tableIndex();
            if (next[size_t(table)] < 0) {
                next[size_t(table)] = sink.lastRowKey(table, m_model->tables()[size_t(table)].name, error);
                if (next[size_t(table)] < 0)
                    return failed(QStringLiteral("row keys"));
            }
            o->m_pk = ++next[size_t(table)];
        }
    }
    // With changed columns, only theirs are bound (and listed).
    auto bindRow = [&](typename Sink::Handle st, ManagedObject* o, int& idx, const ChangedColumns* only = nullptr) {
        const EntityDescription* e = o->m_entity;
        for (const AttributeDescription* a : e->attributes()) {
            if (only && !(only->attributes & (uint64_t(1) << a->slot)))
                continue;
            const bool folded = e->foldedColumn(a->slot) >= 0;
            // Texts and numbers go to SQL straight from the stored value
            // (what storedForm and bindValue would make of it, without
            // their copies); the other kinds through both.
            if (a->type == AttributeType::String || (!folded && (a->type == AttributeType::Double || a->type == AttributeType::Date
                                                                 || a->type == AttributeType::Integer || a->type == AttributeType::Boolean))) {
                const QVariant raw = o->primitiveValue(a->slot);
                if (!raw.isValid() || raw.isNull()) {
                    sink.bindNull(st, idx++);
                    if (folded)
                        sink.bindNull(st, idx++);
                    continue;
                }
                switch (a->type) {
                case AttributeType::Double:
                case AttributeType::Date:
                    sink.bindDouble(st, idx++, raw.toDouble());
                    break;
                case AttributeType::Integer:
                    sink.bindInt64(st, idx++, raw.toLongLong());
                    break;
                case AttributeType::Boolean:
                    sink.bindInt(st, idx++, raw.toBool() ? 1 : 0);
                    break;
                default: {
                    const QString text = raw.toString();
                    sink.bindText(st, idx++, text.toUtf8());
                    if (folded)
                        sink.bindText(st, idx++, storesql::folded(text).toUtf8());
                }
                }
                continue;
            }
            QVariant v = storedForm(o->primitiveValue(a->slot), a->type);
            sink.bindVariant(st, idx++, v);
            if (folded)
                sink.bindVariant(st, idx++, v.isValid() ? QVariant(storesql::folded(v.toString())) : QVariant());
        }
        for (const RelationshipDescription* r : e->toOneRelationships()) {
            if (only && !(only->links & (uint64_t(1) << r->slot)))
                continue;
            const auto& s = o->m_toOne[size_t(r->slot)];
            qint64 pk = 0;
            int ent = -1;
            if (s.resolved) {
                const ManagedObject* t = s.object.get();
                if (t && !t->isDeleted() && t->m_context == this && t->m_pk > 0) {
                    pk = t->m_pk;
                    ent = store.storedEntityId(t->m_entity->index());
                }
            } else if (s.pk > 0 && s.entity >= 0) {
                pk = s.pk;
                ent = store.storedEntityId(s.entity);
            }
            if (pk > 0) {
                sink.bindInt64(st, idx++, pk);
                sink.bindInt(st, idx++, ent);
            } else {
                sink.bindNull(st, idx++);
                sink.bindNull(st, idx++);
            }
        }
    };
    auto columnList = [&](const EntityDescription* e, const ChangedColumns* only = nullptr) {
        QStringList cols;
        for (const AttributeDescription* a : e->attributes()) {
            if (only && !(only->attributes & (uint64_t(1) << a->slot)))
                continue;
            cols << quoted(a->name);
            if (e->foldedColumn(a->slot) >= 0)
                cols << quoted(a->name + QStringLiteral("_fold"));
        }
        for (const RelationshipDescription* r : e->toOneRelationships())
            if (!only || (only->links & (uint64_t(1) << r->slot)))
                cols << quoted(r->name) << quoted(r->name + QStringLiteral("_ent"));
        return cols;
    };
    // The columns an update writes when its object named them: those, and
    // every link the full row would write empty although it names an object
    // (one deleted, or of another context); none when every column is to go.
    auto changedColumnsOf = [&](const ManagedObject* o) -> std::optional<ChangedColumns> {
        if (!(o->m_flags & ManagedObject::kColumnsKnown))
            return std::nullopt;
        const auto found = m_changedColumns.find(o);
        if (found == m_changedColumns.end())
            return std::nullopt;
        ChangedColumns columns = found->second;
        for (const RelationshipDescription* r : o->m_entity->toOneRelationships()) {
            const auto& link = o->m_toOne[size_t(r->slot)];
            const ManagedObject* t = link.resolved ? link.object.get() : nullptr;
            if (t && (t->isDeleted() || t->m_context != this || t->m_pk <= 0))
                columns.links |= uint64_t(1) << r->slot;
        }
        if (columns.attributes == 0 && columns.links == 0)
            return std::nullopt;
        return columns;
    };
    constexpr size_t kMostColumnUpdateStatements = 48;
    // One statement per entity for the whole save, looked up once: every
    // row binds each of its parameters, so a row needs no more than the
    // reset after its step.
    std::vector<typename Sink::Handle> insertStatements(m_model->entities().size(), typename Sink::Handle{});
    std::vector<typename Sink::Handle> updateStatements(m_model->entities().size(), typename Sink::Handle{});
    // The rows go table by table (each table's in the order of their keys):
    // a table's pages and its indexes' are then at hand for its next row.
    std::vector<ManagedObject*> insertOrder;
    insertOrder.reserve(m_inserted.size());
    for (auto& o : m_inserted)
        insertOrder.push_back(o.get());
    std::stable_sort(insertOrder.begin(), insertOrder.end(),
                     [](const ManagedObject* a, const ManagedObject* b) { return a->m_entity->tableIndex() < b->m_entity->tableIndex(); });
    for (ManagedObject* o : insertOrder) {
        const EntityDescription* e = o->m_entity;
        typename Sink::Handle& st = insertStatements[size_t(e->index())];
        if (!st) {
            QStringList cols = columnList(e);
            QStringList qs(cols.size() + 2, QStringLiteral("?"));
            const QString sql = QStringLiteral("INSERT INTO ") + quoted(m_model->tables()[size_t(e->tableIndex())].name) + QStringLiteral(" (Z_PK, Z_ENT")
                                + (cols.isEmpty() ? QString() : QStringLiteral(", ") + cols.join(QStringLiteral(", "))) + QStringLiteral(") VALUES (")
                                + qs.join(QLatin1Char(',')) + QLatin1Char(')');
            st = sink.prepare(sql, QStringLiteral("insert into ") + e->name(), error);
            if (!st)
                return false;
        }
        int idx = 1;
        sink.bindInt64(st, idx++, o->m_pk);
        sink.bindInt(st, idx++, store.storedEntityId(e->index()));
        bindRow(st, o, idx);
        if (!sink.run(st))
            return failed(QStringLiteral("insert into ") + e->name());
    }
    std::vector<bool> nothingToUpdate(m_model->entities().size(), false);
    std::map<std::tuple<int, uint64_t, uint64_t>, typename Sink::Handle> columnUpdateStatements;
    for (auto& o : updatedList()) {
        const EntityDescription* e = o->m_entity;
        // A change of a few columns writes those: an update of every column
        // also rewrites the entries of every index over them.
        if (const std::optional<ChangedColumns> changed = changedColumnsOf(o.get())) {
            const auto key = std::make_tuple(e->index(), changed->attributes, changed->links);
            auto sql = m_columnUpdateSql.find(key);
            if (sql == m_columnUpdateSql.end() && m_columnUpdateSql.size() < kMostColumnUpdateStatements) {
                QStringList cols = columnList(e, &*changed);
                for (auto& c : cols)
                    c += QStringLiteral(" = ?");
                sql = m_columnUpdateSql
                          .emplace(key, QStringLiteral("UPDATE ") + quoted(m_model->tables()[size_t(e->tableIndex())].name) + QStringLiteral(" SET ")
                                            + cols.join(QStringLiteral(", ")) + QStringLiteral(" WHERE Z_PK = ?"))
                          .first;
            }
            if (sql != m_columnUpdateSql.end()) {
                typename Sink::Handle& columnSt = columnUpdateStatements[key];
                if (!columnSt)
                    columnSt = sink.prepare(sql->second, QStringLiteral("update of ") + e->name(), error);
                if (!columnSt)
                    return false;
                int idx = 1;
                bindRow(columnSt, o.get(), idx, &*changed);
                sink.bindInt64(columnSt, idx, o->m_pk);
                if (!sink.run(columnSt))
                    return failed(QStringLiteral("update of ") + e->name());
                continue;
            }
        }
        typename Sink::Handle& st = updateStatements[size_t(e->index())];
        if (!st) {
            if (nothingToUpdate[size_t(e->index())])
                continue;
            QStringList cols = columnList(e);
            if (cols.isEmpty()) {
                nothingToUpdate[size_t(e->index())] = true;
                continue;
            }
            for (auto& c : cols)
                c += QStringLiteral(" = ?");
            const QString sql = QStringLiteral("UPDATE ") + quoted(m_model->tables()[size_t(e->tableIndex())].name) + QStringLiteral(" SET ")
                                + cols.join(QStringLiteral(", ")) + QStringLiteral(" WHERE Z_PK = ?");
            st = sink.prepare(sql, QStringLiteral("update of ") + e->name(), error);
            if (!st)
                return false;
        }
        int idx = 1;
        bindRow(st, o.get(), idx);
        sink.bindInt64(st, idx, o->m_pk);
        if (!sink.run(st))
            return failed(QStringLiteral("update of ") + e->name());
    }
    // Deleted rows go a few hundred per statement, table by table in key
    // order, and their join rows after them: one statement per row (and per
    // join table) cost more than the rows themselves in a large deletion.
    std::vector<std::vector<qint64>> deletedKeys(m_model->tables().size());
    std::vector<std::vector<qint64>> deletedJoinKeys(m_model->joinTables().size() * 2);
    for (auto& o : m_deleted) {
        const EntityDescription* e = o->m_entity;
        deletedKeys[size_t(e->tableIndex())].push_back(o->m_pk);
        for (const RelationshipDescription* r : e->toManyRelationships())
            if (r->joinTable >= 0)
                deletedJoinKeys[size_t(r->joinTable) * 2 + (r->joinOwner ? 0 : 1)].push_back(o->m_pk);
    }
    auto deleteKeys = [&](const QString& head, std::vector<qint64>& keys, const QString& what) {
        constexpr size_t kChunk = 400;
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        QString fullSql;
        for (size_t at = 0; at < keys.size(); at += kChunk) {
            const size_t n = std::min(kChunk, keys.size() - at);
            QString partSql;
            QString& sql = n == kChunk ? fullSql : partSql;
            if (sql.isEmpty()) {
                sql.reserve(head.size() + int(n) * 2 + 8);
                sql = head + QStringLiteral(" IN (?");
                for (size_t i = 1; i < n; ++i)
                    sql += QStringLiteral(",?");
                sql += QLatin1Char(')');
            }
            const typename Sink::Handle st = sink.prepare(sql, what, error);
            if (!st)
                return false;
            for (size_t i = 0; i < n; ++i)
                sink.bindInt64(st, int(i) + 1, keys[at + i]);
            if (!sink.run(st))
                return failed(what);
        }
        return true;
    };
    for (size_t t = 0; t < deletedKeys.size(); ++t)
        if (!deletedKeys[t].empty()
            && !deleteKeys(QStringLiteral("DELETE FROM ") + quoted(m_model->tables()[t].name) + QStringLiteral(" WHERE Z_PK"), deletedKeys[t],
                           QStringLiteral("delete from ") + m_model->tables()[t].name))
            return false;
    for (size_t j = 0; j < deletedJoinKeys.size(); ++j)
        if (!deletedJoinKeys[j].empty()
            && !deleteKeys(QStringLiteral("DELETE FROM ") + quoted(m_model->joinTables()[j / 2].name)
                               + (j % 2 == 0 ? QStringLiteral(" WHERE Z_SRC") : QStringLiteral(" WHERE Z_DST")),
                           deletedJoinKeys[j], QStringLiteral("join rows of ") + m_model->joinTables()[j / 2].name))
            return false;
    // Many-to-many rows, written from the owning side.
    auto writeJoins = [&](ManagedObject* o) {
        const EntityDescription* e = o->m_entity;
        for (const RelationshipDescription* r : e->toManyRelationships()) {
            if (r->joinTable < 0 || !r->joinOwner)
                continue;
            auto& s = o->m_toMany[size_t(r->slot)];
            if (!s || !s->dirty)
                continue;
            const auto& jt = m_model->joinTables()[size_t(r->joinTable)];
            const QString what = QStringLiteral("join rows");
            typename Sink::Handle st = sink.prepare(QStringLiteral("DELETE FROM ") + quoted(jt.name) + QStringLiteral(" WHERE Z_SRC = ?"), what, error);
            if (!st)
                return false;
            sink.bindInt64(st, 1, o->m_pk);
            if (!sink.run(st))
                return failed(what);
            for (const auto& m : s->items) {
                if (m->isDeleted() || m->m_context != this || m->m_pk <= 0)
                    continue;
                st = sink.prepare(QStringLiteral("INSERT OR IGNORE INTO ") + quoted(jt.name) + QStringLiteral(" (Z_SRC, Z_DST) VALUES (?, ?)"), what, error);
                if (!st)
                    return false;
                sink.bindInt64(st, 1, o->m_pk);
                sink.bindInt64(st, 2, m->m_pk);
                if (!sink.run(st))
                    return failed(what);
            }
        }
        return true;
    };
    for (auto& o : m_inserted)
        if (!writeJoins(o.get()))
            return false;
    for (auto& o : updatedList())
        if (!writeJoins(o.get()))
            return false;
    return true;
}

// ---------------------------------------------------------------------------
// The inserted objects by indexed text value

namespace {

bool isIndexedText(const AttributeDescription* a)
{
    return a && a->type == AttributeType::String && (a->flags & (Indexed | FoldedIndex));
}

QString insertedIndexKey(const QString& attribute, const QVariant& value)
{
    return attribute + QChar(0x1F) + storesql::folded(value.toString());
}

} // namespace

void ManagedObjectContext::dropInsertedIndex()
{
    letGoOfPrefetched();
    m_insertedByText.clear();
    m_insertedIndexBuilt = false;
    m_pendingLinks.clear();
    m_pendingLinksBuilt = false;
}

const ManagedObjectContext::PendingLinks* ManagedObjectContext::pendingLinksTo(const ManagedObject* owner)
{
    if (!m_pendingLinksBuilt) {
        m_pendingLinks.clear();
        for (const auto* list : {&std::as_const(m_inserted), &updatedList()})
            for (const auto& o : *list)
                for (size_t slot = 0; slot < o->m_toOne.size(); ++slot) {
                    const auto& s = o->m_toOne[slot];
                    // A link not resolved is the stored one: the set's own query finds it.
                    if (s.resolved && s.object)
                        m_pendingLinks[s.object.get()].emplace_back(o, int(slot));
                }
        m_pendingLinksBuilt = true;
    }
    const auto it = m_pendingLinks.find(owner);
    return it == m_pendingLinks.end() ? nullptr : &it->second;
}

void ManagedObjectContext::notePendingLink(ManagedObject* o, int slot, const ManagedObjectPtr& target)
{
    if (m_pendingLinksBuilt && target)
        m_pendingLinks[target.get()].emplace_back(std::static_pointer_cast<ManagedObject>(o->shared_from_this()), slot);
}

void ManagedObjectContext::indexInsertedObject(const ManagedObjectPtr& o)
{
    for (const AttributeDescription* a : o->m_entity->attributes())
        if (isIndexedText(a)) {
            const QVariant v = o->primitiveValue(a->slot);
            if (v.isValid() && !v.isNull())
                m_insertedByText[insertedIndexKey(a->name, v)].push_back(o);
        }
}

void ManagedObjectContext::noteInsertedValue(ManagedObject* o, int slot, const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return;
    for (const AttributeDescription* a : o->m_entity->attributes())
        if (a->slot == slot) {
            if (isIndexedText(a))
                m_insertedByText[insertedIndexKey(a->name, value)].push_back(
                    std::static_pointer_cast<ManagedObject>(o->shared_from_this()));
            return;
        }
}

bool ManagedObjectContext::insertedCandidates(const Predicate& predicate, const EntityDescription* entity,
                                              std::vector<ManagedObjectPtr>& out)
{
    const Predicate::Node* n = predicate.node().get();
    if (!n || !entity)
        return false;
    if (n->kind == Predicate::Node::And) {
        for (const Predicate& child : n->children)
            if (insertedCandidates(child, entity, out))
                return true;
        return false;
    }
    if (n->kind != Predicate::Node::Compare || n->op != Predicate::Eq || n->objectOperand || !n->value.isValid() ||
        n->value.isNull() || !isIndexedText(entity->attribute(n->keyPath)))
        return false;
    if (!m_insertedIndexBuilt) {
        m_insertedByText.clear();
        for (const auto& o : m_inserted)
            indexInsertedObject(o);
        m_insertedIndexBuilt = true;
    }
    const auto it = m_insertedByText.find(insertedIndexKey(n->keyPath, n->value));
    if (it != m_insertedByText.end())
        out = it->second;
    return true;
}

// ---------------------------------------------------------------------------
// Saved objects by value, asked for in bulk

namespace {

// Keys, and values where SQLite has no JSON, go to SQL in groups of a few
// sizes, so that a few prepared statements serve every group (a short group
// repeats its last value). A statement costs about as much again for each
// table it reads as for its values: a large look-up goes in large groups.
constexpr int kPrefetchGroup = 64;
constexpr int kValueGroups[] = {16, 64, 256};

int valueGroupFor(qsizetype remaining)
{
    for (int size : kValueGroups)
        if (remaining <= size)
            return size;
    return kValueGroups[std::size(kValueGroups) - 1];
}

QString groupMarks(int size)
{
    QString marks;
    for (int i = 1; i <= size; ++i)
        marks += (i > 1 ? QStringLiteral(",?") : QStringLiteral("?")) + QString::number(i);
    return marks;
}

} // namespace

size_t ManagedObjectContext::prefetchedValueCount() const
{
    return m_prefetched ? m_prefetched->saved.size() : 0;
}

bool ManagedObjectContext::prefetchByValue(const QString& entityName, const QString& attribute, const QStringList& values, Error* error)
{
    const EntityDescription* entity = m_model ? m_model->entity(entityName) : nullptr;
    const AttributeDescription* attr = entity ? entity->attribute(attribute) : nullptr;
    if (!m_store || !attr || attr->type != AttributeType::String || !(attr->flags & FoldedIndex)) {
        m_prefetched.reset();
        return false;
    }
    if (!m_prefetched || m_prefetched->entity != entity || m_prefetched->attribute != attr) {
        m_prefetched = std::make_unique<PrefetchedValues>();
        m_prefetched->entity = entity;
        m_prefetched->attribute = attr;
    }
    PrefetchedValues& known = *m_prefetched;
    // A value outside the census of saved values has no saved row: it is
    // known so without asking.
    const ValueCensus* census = m_census && m_census->entity == entity && m_census->attribute == attr ? m_census.get() : nullptr;
    QStringList asked;
    for (const QString& v : values) {
        if (v.isEmpty())
            continue;
        QString folded = storesql::folded(v);
        if (known.saved.count(folded))
            continue;
        known.saved.emplace(folded, std::vector<ManagedObjectPtr>());
        if (!census || census->values.count(folded))
            asked << std::move(folded);
    }
    if (asked.isEmpty())
        return true;

    // One statement over every table of the entity: the table's place, the
    // row key, the stored entity and the stored value of each matching row.
    const auto& tables = entity->familyTables();
    // Every value at once, as one JSON array: a statement with a mark for
    // each value of each table costs more to prepare than to run. The
    // values are read from the array once, then looked up in each table's
    // index: an IN over the array made a sorted copy of it for every table.
    // An SQLite without JSON takes the values in groups.
    static const bool withJson = sqlite3_compileoption_used("OMIT_JSON") == 0;
    QStringList parts;
    for (size_t place = 0; place < tables.size(); ++place) {
        const int table = tables[place];
        QStringList ids;
        for (const EntityDescription* x : entity->selfAndDescendants())
            if (!x->isAbstract() && x->tableIndex() == table)
                ids << QString::number(m_store->storedEntityId(x->index()));
        if (ids.isEmpty())
            continue;
        // The column of the attribute is the same for every entity of a table.
        const EntityDescription* any = nullptr;
        for (const EntityDescription* x : entity->selfAndDescendants())
            if (x->tableIndex() == table) {
                any = x;
                break;
            }
        const QString column = m_model->tables()[size_t(table)].columns[size_t(any->attributeColumn(attr->slot))].name;
        const QString head = QStringLiteral("SELECT %1, t0.Z_PK, t0.Z_ENT, t0.%2 ").arg(QString::number(place), quoted(column));
        const QString name = quoted(m_model->tables()[size_t(table)].name), fold = quoted(attr->name + QStringLiteral("_fold"));
        if (withJson)
            parts << head + QStringLiteral("FROM asked CROSS JOIN %1 t0 ON t0.%2 = asked.value WHERE +t0.Z_ENT IN (%3)").arg(name, fold, ids.join(QLatin1Char(',')));
        else
            parts << head + QStringLiteral("FROM %1 t0 WHERE +t0.Z_ENT IN (%2) AND t0.%3 IN (%4)").arg(name, ids.join(QLatin1Char(',')), fold, QStringLiteral("%1"));
    }
    if (parts.isEmpty())
        return true;
    const QString sqlPattern = parts.join(QStringLiteral(" UNION ALL ")) + QStringLiteral(" ORDER BY 1, 2");

    struct Row {
        size_t place;
        qint64 pk;
        int entity;
        QString folded;
    };
    std::vector<Row> rows;
    // Reads the matching rows of one run of st; false on a failure.
    auto readRows = [&](sqlite3_stmt* st) {
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            const int ent = m_store->entityIndexForStoredId(sqlite3_column_int(st, 2));
            if (ent < 0 || sqlite3_column_type(st, 3) == SQLITE_NULL)
                continue;
            const QString text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 3)), sqlite3_column_bytes(st, 3));
            rows.push_back({size_t(sqlite3_column_int64(st, 0)), sqlite3_column_int64(st, 1), ent, storesql::folded(text)});
        }
        sqlite3_reset(st);
        if (rc == SQLITE_DONE)
            return true;
        logMessage("Store", LogLevel::Warning, "Fetch failed: %@", m_store->lastErrorMessage());
        if (error)
            *error = storeError(StoreErrorSave, m_store->lastErrorMessage());
        m_prefetched.reset();
        return false;
    };
    if (withJson) {
        // The asked values are distinct, so the join gives each row once, as IN does.
        sqlite3_stmt* st = m_store->statement(QStringLiteral("WITH asked(value) AS MATERIALIZED (SELECT value FROM json_each(?1)) ") + sqlPattern, error);
        if (!st) {
            m_prefetched.reset();
            return false;
        }
        QJsonArray list;
        for (const QString& v : std::as_const(asked))
            list.append(v);
        const QByteArray json = QJsonDocument(list).toJson(QJsonDocument::Compact);
        sqlite3_bind_text64(st, 1, json.constData(), sqlite3_uint64(json.size()), SQLITE_STATIC, SQLITE_UTF8);
        const bool read = readRows(st);
        sqlite3_clear_bindings(st);
        if (!read)
            return false;
    } else {
        for (qsizetype from = 0; from < asked.size();) {
            const int group = valueGroupFor(asked.size() - from);
            sqlite3_stmt* grouped = m_store->statement(sqlPattern.arg(groupMarks(group)), error);
            if (!grouped) {
                m_prefetched.reset();
                return false;
            }
            for (int i = 0; i < group; ++i)
                bindValue(grouped, i + 1, QVariant(asked[std::min(from + i, asked.size() - 1)]));
            from += group;
            if (!readRows(grouped))
                return false;
        }
    }
    // Rows not in memory yet are read whole, a group of keys a query.
    std::vector<std::vector<qint64>> missing(tables.size());
    for (const Row& r : rows)
        if (!objectForRow(r.entity, r.pk))
            missing[r.place].push_back(r.pk);
    for (size_t place = 0; place < tables.size(); ++place) {
        auto& keys = missing[place];
        for (size_t from = 0; from < keys.size(); from += kPrefetchGroup) {
            std::vector<QVariant> binds;
            QString where = QStringLiteral("t0.Z_PK IN (") + groupMarks(kPrefetchGroup) + QLatin1Char(')');
            for (size_t i = 0; i < size_t(kPrefetchGroup); ++i)
                binds.emplace_back(qlonglong(keys[std::min(from + i, keys.size() - 1)]));
            fetchRows(tables[place], where, binds, {}, error);
        }
    }
    for (const Row& r : rows) {
        auto it = known.saved.find(r.folded);
        if (it == known.saved.end())
            continue;  // a value folded otherwise in SQL than here: never answered from memory
        if (ManagedObjectPtr o = objectForRow(r.entity, r.pk))
            it->second.push_back(std::move(o));
    }
    return true;
}

bool ManagedObjectContext::beginValueCensus(const QString& entityName, const QString& attribute, size_t maxValues, Error* error)
{
    m_census.reset();
    settleCommit();
    const EntityDescription* entity = m_model ? m_model->entity(entityName) : nullptr;
    const AttributeDescription* attr = entity ? entity->attribute(attribute) : nullptr;
    if (!m_store || !attr || attr->type != AttributeType::String || !(attr->flags & FoldedIndex))
        return false;
    auto census = std::make_unique<ValueCensus>();
    census->entity = entity;
    census->attribute = attr;
    const QString column = quoted(attr->name + QStringLiteral("_fold"));
    for (int table : entity->familyTables()) {
        // The folded column is the same for every entity of a table; a row
        // of an entity outside the family only adds a value.
        const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %1 IS NOT NULL LIMIT %3")
                                .arg(column, quoted(m_model->tables()[size_t(table)].name), QString::number(qulonglong(maxValues) + 1));
        sqlite3_stmt* st = m_store->statement(sql, error);
        if (!st)
            return false;
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            census->values.insert(
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), sqlite3_column_bytes(st, 0)));
            if (census->values.size() > maxValues)
                break;
        }
        sqlite3_reset(st);
        if (census->values.size() > maxValues)
            return false;
        if (rc != SQLITE_DONE) {
            if (error)
                *error = storeError(StoreErrorSave, m_store->lastErrorMessage());
            return false;
        }
    }
    // What is unsaved now is written by a later save, which adds it.
    m_census = std::move(census);
    return true;
}

void ManagedObjectContext::endValueCensus()
{
    m_census.reset();
}

void ManagedObjectContext::addSavedToCensus()
{
    if (!m_census)
        return;
    const int slot = m_census->attribute->slot;
    auto add = [&](const ManagedObjectPtr& o) {
        if (!o->m_entity || !o->m_entity->isKindOf(m_census->entity))
            return;
        const QVariant v = storedForm(o->primitiveValue(slot), AttributeType::String);
        if (v.isValid())
            m_census->values.insert(storesql::folded(v.toString()));
    };
    for (const auto& o : m_inserted)
        add(o);
    for (const auto& o : updatedList())
        add(o);
}

namespace {

// The equality on the attribute, alone or as a term of an "and".
const Predicate::Node* prefetchedEquality(const Predicate::Node* n, const QString& attribute)
{
    if (!n)
        return nullptr;
    if (n->kind == Predicate::Node::And) {
        for (const Predicate& child : n->children)
            if (const Predicate::Node* found = prefetchedEquality(child.node().get(), attribute))
                return found;
        return nullptr;
    }
    if (n->kind == Predicate::Node::Compare && n->op == Predicate::Eq && !n->objectOperand && n->keyPath == attribute &&
        n->value.typeId() == QMetaType::QString)
        return n;
    return nullptr;
}

} // namespace

const std::vector<ManagedObjectPtr>* ManagedObjectContext::prefetchedSaved(const FetchRequest& request, const EntityDescription* entity) const
{
    if (!m_prefetched || !entity || !request.sortDescriptors.empty() || !entity->isKindOf(m_prefetched->entity))
        return nullptr;
    const Predicate::Node* n = prefetchedEquality(request.predicate.node().get(), m_prefetched->attribute->name);
    if (!n)
        return nullptr;
    const auto it = m_prefetched->saved.find(storesql::folded(n->value.toString()));
    return it == m_prefetched->saved.end() ? nullptr : &it->second;
}
