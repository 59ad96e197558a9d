#include "platform/store/ManagedObjectContext.h"

#include "platform/foundation/LogSink.h"
#include "platform/foundation/Notification.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <algorithm>
#include <map>
#include <sqlite3.h>
#include <unordered_set>

namespace {

QString quoted(const QString& identifier)
{
    QString s = identifier;
    s.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

Error storeError(int code, const QString& message)
{
    return Error(StoreErrorDomain, code, message);
}

QVariant readColumn(sqlite3_stmt* st, int col, AttributeType type)
{
    const int t = sqlite3_column_type(st, col);
    if (t == SQLITE_NULL)
        return {};
    switch (type) {
    case AttributeType::Integer:
        return QVariant(qlonglong(sqlite3_column_int64(st, col)));
    case AttributeType::Boolean:
        return QVariant(sqlite3_column_int64(st, col) != 0);
    case AttributeType::Double:
    case AttributeType::Date:
        return QVariant(sqlite3_column_double(st, col));
    case AttributeType::String: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
        return QVariant(QString::fromUtf8(p, sqlite3_column_bytes(st, col)));
    }
    case AttributeType::StringList: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
        QJsonDocument d = QJsonDocument::fromJson(QByteArray(p, sqlite3_column_bytes(st, col)));
        QStringList l;
        for (const auto& v : d.array())
            l << v.toString();
        return QVariant(l);
    }
    case AttributeType::Binary: {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(st, col));
        return QVariant(QByteArray(p, sqlite3_column_bytes(st, col)));
    }
    }
    return {};
}

// Binds a value; text and blobs are copied by SQLite.
int bindValue(sqlite3_stmt* st, int idx, const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return sqlite3_bind_null(st, idx);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return sqlite3_bind_int(st, idx, v.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return sqlite3_bind_int64(st, idx, v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(st, idx, v.toDouble());
    case QMetaType::QByteArray: {
        QByteArray b = v.toByteArray();
        return sqlite3_bind_blob64(st, idx, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
    }
    case QMetaType::QStringList: {
        QByteArray j = QJsonDocument(QJsonArray::fromStringList(v.toStringList())).toJson(QJsonDocument::Compact);
        return sqlite3_bind_text64(st, idx, j.constData(), sqlite3_uint64(j.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    default: {
        QByteArray u = v.toString().toUtf8();
        return sqlite3_bind_text64(st, idx, u.constData(), sqlite3_uint64(u.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    }
}

// Normalises an attribute value to the stored type before binding.
QVariant storedForm(const QVariant& v, AttributeType type)
{
    if (!v.isValid() || v.isNull())
        return {};
    switch (type) {
    case AttributeType::Integer:
        return QVariant(v.toLongLong());
    case AttributeType::Boolean:
        return QVariant(v.toBool());
    case AttributeType::Double:
    case AttributeType::Date:
        return QVariant(v.toDouble());
    case AttributeType::String:
        return QVariant(v.toString());
    case AttributeType::StringList:
        return QVariant(v.toStringList());
    case AttributeType::Binary:
        return QVariant(v.toByteArray());
    }
    return v;
}

} // namespace

// ---------------------------------------------------------------------------
// SQL text of predicates. Values never enter the text: each one becomes a
// "?" with its value appended to the bindings.

class SqlTranslator {
public:
    SqlTranslator(const PersistentStore& store, std::vector<QVariant>& binds) : m_store(store), m_binds(binds) {}

    QString translate(const Predicate& p, const EntityDescription* e, const QString& alias)
    {
        const auto& n = p.node();
        if (!n)
            return QStringLiteral("1");
        switch (n->kind) {
        case Predicate::Node::True:
            return QStringLiteral("1");
        case Predicate::Node::False:
            return QStringLiteral("0");
        case Predicate::Node::And:
        case Predicate::Node::Or: {
            QStringList parts;
            for (const auto& c : n->children)
                parts << QLatin1Char('(') + translate(c, e, alias) + QLatin1Char(')');
            return parts.join(n->kind == Predicate::Node::And ? QStringLiteral(" AND ") : QStringLiteral(" OR "));
        }
        case Predicate::Node::Not:
            return QStringLiteral("NOT (") + translate(n->children.front(), e, alias) + QLatin1Char(')');
        case Predicate::Node::EntityIs: {
            const EntityDescription* target = m_store.model().entity(n->keyPath);
            if (!target)
                return fail(QStringLiteral("unknown entity ") + n->keyPath);
            return alias + QStringLiteral(".Z_ENT IN (") + entityIds(target->selfAndDescendants()) + QLatin1Char(')');
        }
        case Predicate::Node::Any:
            return translateAny(*n, e, alias);
        case Predicate::Node::Compare:
            return translateCompare(*n, e, alias, n->keyPath.split(QLatin1Char('.')));
        }
        return QStringLiteral("0");
    }

    bool ok() const { return m_ok; }
    QString nextAlias() { return QStringLiteral("t") + QString::number(++m_aliasCounter); }

private:
    QString fail(const QString& why)
    {
        logMessage("Store", LogLevel::Warning, "Predicate not understood: %@", why);
        m_ok = false;
        return QStringLiteral("0");
    }

    QString bind(const QVariant& v)
    {
        m_binds.push_back(v);
        return QStringLiteral("?");
    }

    QString entityIds(const std::vector<const EntityDescription*>& entities, int table = -1)
    {
        QStringList ids;
        for (const EntityDescription* x : entities)
            if (!x->isAbstract() && (table < 0 || x->tableIndex() == table))
                ids << QString::number(m_store.storedEntityId(x->index()));
        return ids.isEmpty() ? QStringLiteral("NULL") : ids.join(QLatin1Char(','));
    }

    QString objectMatch(const QString& pkExpr, const QString& entExpr, const ManagedObject* o)
    {
        if (!o)
            return pkExpr + QStringLiteral(" IS NULL");
        if (o->objectID().isTemporary() || !o->entity())
            return QStringLiteral("0");
        // Two parameters: bind them in their textual order.
        const QString pkParam = bind(QVariant(qlonglong(o->objectID().pk)));
        const QString entParam = bind(QVariant(m_store.storedEntityId(o->entity()->index())));
        return QLatin1Char('(') + pkExpr + QStringLiteral(" = ") + pkParam + QStringLiteral(" AND ") + entExpr + QStringLiteral(" = ") + entParam
               + QLatin1Char(')');
    }

    QString translateCompare(const Predicate::Node& n, const EntityDescription* e, const QString& alias, const QStringList& path)
    {
        const QString& key = path.front();
        const bool ci = n.options & Predicate::CaseInsensitive;
        if (key == QLatin1String("self")) {
            if (!n.objectOperand)
                return fail(QStringLiteral("self compared with a value"));
            return objectOperandSql(n, alias + QStringLiteral(".Z_PK"), alias + QStringLiteral(".Z_ENT"));
        }
        if (const RelationshipDescription* r = e->relationship(key)) {
            if (r->toMany)
                return fail(QStringLiteral("to-many key ") + key + QStringLiteral(" outside any()"));
            const QString pkExpr = alias + QLatin1Char('.') + quoted(r->name);
            const QString entExpr = alias + QLatin1Char('.') + quoted(r->name + QStringLiteral("_ent"));
            if (path.size() == 1) {
                if (n.objectOperand)
                    return objectOperandSql(n, pkExpr, entExpr);
                if (!n.value.isValid() || n.value.isNull())
                    return pkExpr + (n.op == Predicate::Ne ? QStringLiteral(" IS NOT NULL") : QStringLiteral(" IS NULL"));
                return fail(QStringLiteral("relationship ") + key + QStringLiteral(" compared with a value"));
            }
            // A chain: the row key must be among the destination rows matching the rest.
            QStringList parts;
            const QStringList rest = path.mid(1);
            for (int table : r->destination->familyTables()) {
                const QString a = nextAlias();
                const QString inner = translateCompare(n, r->destination, a, rest);
                parts << QLatin1Char('(') + entExpr + QStringLiteral(" IN (") + entityIds(r->destination->selfAndDescendants(), table)
                             + QStringLiteral(") AND ") + pkExpr + QStringLiteral(" IN (SELECT ") + a + QStringLiteral(".Z_PK FROM ")
                             + quoted(m_store.model().tables()[size_t(table)].name) + QLatin1Char(' ') + a + QStringLiteral(" WHERE ")
                             + inner + QStringLiteral("))");
            }
            return parts.isEmpty() ? QStringLiteral("0") : QLatin1Char('(') + parts.join(QStringLiteral(" OR ")) + QLatin1Char(')');
        }
        const AttributeDescription* attr = e->attribute(key);
        if (!attr)
            return fail(QStringLiteral("unknown key ") + key + QStringLiteral(" of ") + e->name());
        if (path.size() > 1)
            return fail(QStringLiteral("key path through attribute ") + key);
        if (n.objectOperand)
            return fail(QStringLiteral("attribute ") + key + QStringLiteral(" compared with an object"));
        QString col = alias + QLatin1Char('.') + quoted(attr->name);
        const bool isText = attr->type == AttributeType::String;
        const bool fold = ci && isText;
        auto valueOf = [&](const QVariant& v) {
            QVariant s = storedForm(v, attr->type);
            if (fold && s.isValid())
                s = QVariant(s.toString().toCaseFolded());
            return s;
        };
        if (fold) {
            const bool hasFold = attr->flags & FoldedIndex;
            col = (hasFold && (n.op == Predicate::Eq || n.op == Predicate::In))
                      ? alias + QLatin1Char('.') + quoted(attr->name + QStringLiteral("_fold"))
                      : QStringLiteral("TLFOLD(") + col + QLatin1Char(')');
        }
        switch (n.op) {
        case Predicate::Eq:
            if (!n.value.isValid() || n.value.isNull())
                return col + QStringLiteral(" IS NULL");
            return col + QStringLiteral(" = ") + bind(valueOf(n.value));
        case Predicate::Ne:
            if (!n.value.isValid() || n.value.isNull())
                return col + QStringLiteral(" IS NOT NULL");
            return col + QStringLiteral(" IS NOT ") + bind(valueOf(n.value));
        case Predicate::Lt:
            return col + QStringLiteral(" < ") + bind(valueOf(n.value));
        case Predicate::Le:
            return col + QStringLiteral(" <= ") + bind(valueOf(n.value));
        case Predicate::Gt:
            return col + QStringLiteral(" > ") + bind(valueOf(n.value));
        case Predicate::Ge:
            return col + QStringLiteral(" >= ") + bind(valueOf(n.value));
        case Predicate::BeginsWith:
        case Predicate::EndsWith:
        case Predicate::Contains: {
            const int op = n.op == Predicate::BeginsWith ? 0 : n.op == Predicate::EndsWith ? 1 : 2;
            QString raw = alias + QLatin1Char('.') + quoted(attr->name);
            return QStringLiteral("TLMATCH(%1, %2, ").arg(op).arg(ci ? 1 : 0) + raw + QStringLiteral(", ")
                   + bind(QVariant(n.value.toString())) + QStringLiteral(") = 1");
        }
        case Predicate::In: {
            QStringList qs;
            for (const QVariant& v : n.value.toList())
                if (v.isValid() && !v.isNull())
                    qs << bind(valueOf(v));
            if (qs.isEmpty())
                return QStringLiteral("0");
            return col + QStringLiteral(" IN (") + qs.join(QLatin1Char(',')) + QLatin1Char(')');
        }
        }
        return QStringLiteral("0");
    }

    QString objectOperandSql(const Predicate::Node& n, const QString& pkExpr, const QString& entExpr)
    {
        QStringList parts;
        for (const auto& o : n.objects)
            parts << objectMatch(pkExpr, entExpr, o.get());
        QString any = parts.isEmpty() ? QStringLiteral("0") : QLatin1Char('(') + parts.join(QStringLiteral(" OR ")) + QLatin1Char(')');
        switch (n.op) {
        case Predicate::Eq:
        case Predicate::In:
            return any;
        case Predicate::Ne:
            return QStringLiteral("NOT ") + any;
        default:
            return fail(QStringLiteral("objects compared by order"));
        }
    }

    QString translateAny(const Predicate::Node& n, const EntityDescription* e, const QString& alias)
    {
        const RelationshipDescription* r = e->relationship(n.keyPath);
        if (!r || !r->toMany)
            return fail(QStringLiteral("any() of a key that is not to-many: ") + n.keyPath);
        const Predicate& member = n.children.front();
        QStringList parts;
        if (r->inverse && !r->inverse->toMany) {
            for (int table : r->destination->familyTables()) {
                const QString a = nextAlias();
                parts << QStringLiteral("EXISTS (SELECT 1 FROM ") + quoted(m_store.model().tables()[size_t(table)].name) + QLatin1Char(' ') + a
                             + QStringLiteral(" WHERE ") + a + QLatin1Char('.') + quoted(r->inverse->name) + QStringLiteral(" = ") + alias
                             + QStringLiteral(".Z_PK AND ") + a + QLatin1Char('.') + quoted(r->inverse->name + QStringLiteral("_ent"))
                             + QStringLiteral(" = ") + alias + QStringLiteral(".Z_ENT AND (") + translate(member, r->destination, a)
                             + QStringLiteral("))");
            }
        } else if (r->joinTable >= 0) {
            const auto& jt = m_store.model().joinTables()[size_t(r->joinTable)];
            const int table = r->destination->familyTables().front();
            const QString j = nextAlias();
            const QString a = nextAlias();
            const QString mine = r->joinOwner ? QStringLiteral("Z_SRC") : QStringLiteral("Z_DST");
            const QString theirs = r->joinOwner ? QStringLiteral("Z_DST") : QStringLiteral("Z_SRC");
            parts << QStringLiteral("EXISTS (SELECT 1 FROM ") + quoted(jt.name) + QLatin1Char(' ') + j + QStringLiteral(" JOIN ")
                         + quoted(m_store.model().tables()[size_t(table)].name) + QLatin1Char(' ') + a + QStringLiteral(" ON ") + a
                         + QStringLiteral(".Z_PK = ") + j + QLatin1Char('.') + theirs + QStringLiteral(" WHERE ") + j + QLatin1Char('.') + mine
                         + QStringLiteral(" = ") + alias + QStringLiteral(".Z_PK AND (") + translate(member, r->destination, a)
                         + QStringLiteral("))");
        }
        return parts.isEmpty() ? QStringLiteral("0") : QLatin1Char('(') + parts.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    }

    const PersistentStore& m_store;
    std::vector<QVariant>& m_binds;
    bool m_ok = true;
    int m_aliasCounter = 0;
};

// ---------------------------------------------------------------------------
// Change journal

struct ManagedObjectContext::ChangeJournal {
    using Key = std::pair<const ManagedObject*, int>;
    struct Value {
        ManagedObjectPtr object;
        int slot = -1;
        QVariant old;
        bool overwritten = false;  // changed again outside the recording
    };
    struct Link {
        ManagedObjectPtr object;
        int slot = -1;
        ManagedObjectPtr old;
        bool overwritten = false;
    };
    struct SetChange {
        ManagedObjectPtr owner;
        int slot = -1;
        ManagedObjectPtr member;
        bool added = false;
    };
    struct Deletion {
        ManagedObjectPtr object;
        uint8_t flags = 0;
    };

    int recording = 0;
    std::vector<ManagedObjectPtr> inserted;
    std::unordered_set<const ManagedObject*> insertedSet;
    std::vector<Value> values;
    std::map<Key, size_t> valueIndex;
    std::vector<Link> links;
    std::map<Key, size_t> linkIndex;
    std::vector<SetChange> sets;
    std::vector<Deletion> deletions;
};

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
    m_journal.reset();
}

bool ManagedObjectContext::isRecording() const
{
    return m_journal && m_journal->recording > 0;
}

void ManagedObjectContext::noteAttributeChange(ManagedObject* o, int slot, const QVariant& old)
{
    if (!m_journal || m_journal->insertedSet.count(o))
        return;
    noteSlot(m_journal->values, m_journal->valueIndex, isRecording(), o, slot, old);
}

void ManagedObjectContext::noteToOneChange(ManagedObject* o, int slot, const ManagedObjectPtr& old)
{
    if (!m_journal || m_journal->insertedSet.count(o))
        return;
    noteSlot(m_journal->links, m_journal->linkIndex, isRecording(), o, slot, old);
}

void ManagedObjectContext::noteSetChange(ManagedObject* owner, int slot, const ManagedObjectPtr& member, bool added)
{
    if (!isRecording() || m_journal->insertedSet.count(owner))
        return;
    m_journal->sets.push_back({sharedObject(owner), slot, member, added});
}

void ManagedObjectContext::noteDelete(const ManagedObjectPtr& o)
{
    if (!isRecording() || m_journal->insertedSet.count(o.get()))
        return;
    m_journal->deletions.push_back({o, o->m_flags});
}

void ManagedObjectContext::undoChangeJournal()
{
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
        } else if (!set.members.count(it->member.get())) {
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
        e.object->m_values[size_t(e.slot)] = e.old;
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
    // Deleted objects come back, newest first.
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
            o->m_flags = it->flags;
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
                                        if (!j->insertedSet.count(o.get()))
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
    for (auto& [k, o] : m_registered) {
        const auto& rels = o->m_entity->toManyRelationships();
        for (size_t i = 0; i < o->m_toMany.size(); ++i) {
            auto& set = o->m_toMany[i];
            if (set && !set->dirty && rels[i]->inverse && !rels[i]->inverse->toMany)
                set.reset();
        }
    }
}

// ---------------------------------------------------------------------------

ManagedObjectContext::ManagedObjectContext(std::shared_ptr<PersistentStore> store, std::shared_ptr<const ManagedObjectModel> model)
    : m_store(std::move(store)), m_model(m_store ? m_store->modelPtr() : std::move(model))
{
}

ManagedObjectContext::~ManagedObjectContext()
{
    detachAll();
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
    m_journal.reset();
    for (auto& [k, o] : m_registered)
        o->detach();
    for (auto& o : m_inserted)
        o->detach();
    for (auto& o : m_deleted)
        o->detach();
    m_registered.clear();
    m_inserted.clear();
    m_updated.clear();
    clearPendingCounts();
    m_deleted.clear();
}

void ManagedObjectContext::reset()
{
    detachAll();
}

void ManagedObjectContext::refreshAllObjects()
{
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
    for (const auto* list : {&m_inserted, &m_updated, &m_deleted})
        for (const auto& o : *list)
            keepWithLinks(o.get());
    std::vector<ManagedObjectPtr> dropped;
    for (auto it = m_registered.begin(); it != m_registered.end();) {
        if (keep.count(it->second.get())) {
            ++it;
            continue;
        }
        dropped.push_back(it->second);
        it = m_registered.erase(it);
    }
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
    for (auto& [k, o] : m_registered)
        unresolve(o.get());
    for (auto& o : m_inserted)
        unresolve(o.get());
    for (auto& o : dropped)
        o->detach();
}

bool ManagedObjectContext::hasChanges() const
{
    return !m_inserted.empty() || !m_updated.empty() || !m_deleted.empty();
}

std::vector<ManagedObjectPtr> ManagedObjectContext::updatedObjects() const
{
    return m_updated;
}

std::vector<ManagedObjectPtr> ManagedObjectContext::deletedObjects() const
{
    return m_deleted;
}

void ManagedObjectContext::markUpdated(ManagedObject* o)
{
    if (o->m_flags & (ManagedObject::kInserted | ManagedObject::kDeleted | ManagedObject::kUpdated))
        return;
    o->m_flags |= ManagedObject::kUpdated;
    m_updated.push_back(std::static_pointer_cast<ManagedObject>(o->shared_from_this()));
    countPending(o, 1);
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
    return o;
}

ManagedObjectPtr ManagedObjectContext::existingObjectWithID(const ObjectID& id)
{
    if (id.isTemporary() || id.table < 0 || !m_store)
        return nullptr;
    auto it = m_registered.find(id);
    if (it != m_registered.end())
        return it->second;
    std::vector<QVariant> binds{QVariant(qlonglong(id.pk))};
    auto rows = fetchRows(id.table, QStringLiteral("t0.Z_PK = ?"), binds, {}, nullptr);
    return rows.empty() ? nullptr : rows.front();
}

ManagedObjectPtr ManagedObjectContext::objectForRow(int entityIndex, qint64 pk)
{
    const EntityDescription* e = m_model->entities()[size_t(entityIndex)].get();
    auto it = m_registered.find(ObjectID{e->tableIndex(), pk});
    if (it != m_registered.end())
        return it->second;
    return nullptr;
}

std::vector<ManagedObjectPtr> ManagedObjectContext::fetchRows(int table, const QString& where, const std::vector<QVariant>& binds,
                                                              const QString& orderLimit, Error* error)
{
    std::vector<ManagedObjectPtr> out;
    if (!m_store)
        return out;
    const TableDescription& t = m_model->tables()[size_t(table)];
    const QString sql = QStringLiteral("SELECT ") + m_store->selectList(table, QStringLiteral("t0")) + QStringLiteral(" FROM ")
                        + quoted(t.name) + QStringLiteral(" t0 WHERE ") + where + orderLimit;
    sqlite3_stmt* st = m_store->statement(sql, error);
    if (!st)
        return out;
    for (size_t i = 0; i < binds.size(); ++i)
        bindValue(st, int(i + 1), binds[i]);
    std::vector<ManagedObjectPtr> fresh;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const qint64 pk = sqlite3_column_int64(st, 0);
        const int ent = m_store->entityIndexForStoredId(sqlite3_column_int(st, 1));
        if (ent < 0)
            continue;
        if (ManagedObjectPtr existing = objectForRow(ent, pk)) {
            out.push_back(existing);
            continue;
        }
        const EntityDescription* e = m_model->entities()[size_t(ent)].get();
        if (!e->factory())
            continue;
        ManagedObjectPtr o = e->factory()();
        o->prepare(e, this);
        o->m_pk = pk;
        o->m_flags = ManagedObject::kFetched;
        readRow(o.get(), st);
        m_registered.emplace(ObjectID{e->tableIndex(), pk}, o);
        fresh.push_back(o);
        out.push_back(o);
    }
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

void ManagedObjectContext::readRow(ManagedObject* o, sqlite3_stmt* st) const
{
    const EntityDescription* e = o->m_entity;
    for (const AttributeDescription* a : e->attributes())
        o->m_values[size_t(a->slot)] = readColumn(st, e->attributeColumn(a->slot) + 2, a->type);
    for (const RelationshipDescription* r : e->toOneRelationships()) {
        const int c = e->toOneColumn(r->slot) + 2;
        auto& s = o->m_toOne[size_t(r->slot)];
        s = ManagedObject::ToOneSlot();
        if (sqlite3_column_type(st, c) == SQLITE_NULL) {
            s.resolved = true;
        } else {
            s.pk = sqlite3_column_int64(st, c);
            s.entity = m_store->entityIndexForStoredId(sqlite3_column_int(st, c + 1));
            s.resolved = s.entity < 0;
        }
    }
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
    m_journal.reset();
    // New objects leave the context as if they had never been inserted.
    std::vector<ManagedObjectPtr> inserted;
    inserted.swap(m_inserted);
    for (auto& o : inserted) {
        o->detach();
        o->m_flags = ManagedObject::kDeleted;
    }
    // Changed and deleted objects take their stored values again.
    std::vector<ManagedObjectPtr> changed;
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
    for (auto& [k, o] : m_registered)
        for (auto& s : o->m_toMany)
            s.reset();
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
        for (auto& o : m_inserted)
            consider(o);
        for (auto& o : m_updated)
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
} // namespace

std::vector<ManagedObjectPtr> ManagedObjectContext::executeFetchRequest(const FetchRequest& request, Error* error)
{
    std::vector<ManagedObjectPtr> out;
    FamilyInfo fam;
    if (!m_model || !buildFamily(*m_model, request, fam))
        return out;
    auto member = [&](const ManagedObject* o) { return fam.inFamily[size_t(o->m_entity->index())] != 0; };
    bool pending = false;
    for (const auto* list : {&m_inserted, &m_updated, &m_deleted})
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
    if (m_store) {
        for (int table : tables) {
            std::vector<QVariant> binds;
            SqlTranslator tr(*m_store, binds);
            QStringList ids;
            for (const EntityDescription* x : fam.entity->selfAndDescendants())
                if (fam.inFamily[size_t(x->index())] && !x->isAbstract() && x->tableIndex() == table)
                    ids << QString::number(m_store->storedEntityId(x->index()));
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
            for (auto& o : fetchRows(table, where, binds, orderLimit, error)) {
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
        for (const auto* list : {&m_inserted, &m_updated})
            for (const auto& o : *list)
                if (member(o.get()) && !o->isDeleted() && !seen.count(o.get()) && evaluatePredicate(request.predicate, o.get())) {
                    seen.insert(o.get());
                    out.push_back(o);
                }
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

namespace {
enum class Aggregate { Count, Sum };
}

static double aggregateImpl(ManagedObjectContext& ctx, const PersistentStore* store, const ManagedObjectModel& model,
                            const std::vector<ManagedObjectPtr>& inserted, const std::vector<ManagedObjectPtr>& updated,
                            const std::vector<ManagedObjectPtr>& deleted, const FetchRequest& request, Aggregate kind,
                            const QString& attribute, Error* error)
{
    FamilyInfo fam;
    if (!buildFamily(model, request, fam))
        return 0;
    const AttributeDescription* attr = nullptr;
    if (kind == Aggregate::Sum) {
        attr = fam.entity->attribute(attribute);
        if (!attr) {
            logMessage("Store", LogLevel::Warning, "Sum of an unknown attribute %@ of %@", attribute, request.entityName);
            return 0;
        }
    }
    auto member = [&](const ManagedObject* o) { return fam.inFamily[size_t(o->entity()->index())] != 0; };
    // Saved rows that the context has changed or deleted are counted from memory.
    std::vector<std::vector<qint64>> excluded(model.tables().size());
    size_t excludedCount = 0;
    for (const auto* list : {&updated, &deleted})
        for (const auto& o : *list)
            if (member(o.get()) && o->objectID().pk > 0) {
                excluded[size_t(o->entity()->tableIndex())].push_back(o->objectID().pk);
                ++excludedCount;
            }
    if (excludedCount > 500) {
        // Too many to exclude by parameters: evaluate the objects instead.
        double total = 0;
        for (const auto& o : ctx.executeFetchRequest(request, error))
            total += kind == Aggregate::Count ? 1.0 : o->primitiveValue(attr->slot).toDouble();
        return total;
    }
    double total = 0;
    if (store) {
        for (int table : fam.entity->familyTables()) {
            std::vector<QVariant> binds;
            SqlTranslator tr(*store, binds);
            QStringList ids;
            for (const EntityDescription* x : fam.entity->selfAndDescendants())
                if (fam.inFamily[size_t(x->index())] && !x->isAbstract() && x->tableIndex() == table)
                    ids << QString::number(store->storedEntityId(x->index()));
            if (ids.isEmpty())
                continue;
            QString where = entityCondition(model, table, fam.inFamily, ids, !request.predicate.isEmpty()) + QStringLiteral(" AND (")
                            + tr.translate(request.predicate, fam.entity, QStringLiteral("t0")) + QLatin1Char(')');
            if (!tr.ok())
                return 0;
            const auto& ex = excluded[size_t(table)];
            if (!ex.empty()) {
                QStringList qs;
                for (qint64 pk : ex) {
                    qs << QStringLiteral("?");
                    binds.push_back(QVariant(qlonglong(pk)));
                }
                where += QStringLiteral(" AND t0.Z_PK NOT IN (") + qs.join(QLatin1Char(',')) + QLatin1Char(')');
            }
            const QString what = kind == Aggregate::Count ? QStringLiteral("count(*)") : QStringLiteral("total(t0.") + quoted(attr->name) + QLatin1Char(')');
            const QString sql = QStringLiteral("SELECT ") + what + QStringLiteral(" FROM ") + quoted(model.tables()[size_t(table)].name)
                                + QStringLiteral(" t0 WHERE ") + where;
            sqlite3_stmt* st = const_cast<PersistentStore*>(store)->statement(sql, error);
            if (!st)
                return 0;
            for (size_t i = 0; i < binds.size(); ++i)
                bindValue(st, int(i + 1), binds[i]);
            if (sqlite3_step(st) == SQLITE_ROW)
                total += sqlite3_column_double(st, 0);
            sqlite3_reset(st);
        }
    }
    for (const auto* list : {&inserted, &updated})
        for (const auto& o : *list)
            if (member(o.get()) && !o->isDeleted() && evaluatePredicate(request.predicate, o.get()))
                total += kind == Aggregate::Count ? 1.0 : o->primitiveValue(attr->slot).toDouble();
    return total;
}

qint64 ManagedObjectContext::countForFetchRequest(const FetchRequest& request, Error* error)
{
    if (!m_model)
        return 0;
    return qint64(aggregateImpl(*this, m_store.get(), *m_model, m_inserted, m_updated, m_deleted, request, Aggregate::Count, {}, error));
}

double ManagedObjectContext::sumForFetchRequest(const FetchRequest& request, const QString& attribute, Error* error)
{
    if (!m_model)
        return 0;
    return aggregateImpl(*this, m_store.get(), *m_model, m_inserted, m_updated, m_deleted, request, Aggregate::Sum, attribute, error);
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
            auto it = std::find(m_updated.begin(), m_updated.end(), object);
            if (it != m_updated.end()) {
                m_updated.erase(it);
                countPending(object.get(), -1);
            }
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
    if (!m_store) {
        if (error)
            *error = storeError(StoreErrorNoStore, QStringLiteral("there is no store to save to"));
        return false;
    }
    if (!hasChanges())
        return true;
    if (m_store->isReadOnly()) {
        if (error)
            *error = storeError(StoreErrorReadOnly, QStringLiteral("the store is read-only in this context"));
        return false;
    }
    Error e;
    if (!m_store->exec("BEGIN IMMEDIATE", &e)) {
        if (error)
            *error = storeError(StoreErrorSave, e.message);
        return false;
    }
    if (!writeChanges(&e)) {
        m_store->exec("ROLLBACK");
        for (auto& o : m_inserted)
            o->m_pk = 0;
        logMessage("Store", LogLevel::Warning, "Save failed: %@", e.message);
        if (error)
            *error = storeError(StoreErrorSave, e.message);
        return false;
    }
    if (!m_store->exec("COMMIT", &e)) {
        m_store->exec("ROLLBACK");
        for (auto& o : m_inserted)
            o->m_pk = 0;
        if (error)
            *error = storeError(StoreErrorSave, e.message);
        return false;
    }
    // Committed: the context now matches the file.
    auto clean = [](ManagedObject* o) {
        for (auto& s : o->m_toMany)
            if (s)
                s->dirty = false;
    };
    for (auto& o : m_inserted) {
        o->m_flags = ManagedObject::kFetched;
        clean(o.get());
        m_registered.emplace(o->objectID(), o);
    }
    for (auto& o : m_updated) {
        o->m_flags = ManagedObject::kFetched;
        clean(o.get());
    }
    for (auto& o : m_deleted) {
        m_registered.erase(o->objectID());
        o->detach();
    }
    m_inserted.clear();
    m_updated.clear();
    clearPendingCounts();
    m_deleted.clear();
    return true;
}

bool ManagedObjectContext::writeChanges(Error* error)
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
                sqlite3_stmt* st = store.statement(QStringLiteral("SELECT coalesce(max(Z_PK), 0) FROM ") + quoted(m_model->tables()[size_t(table)].name), error);
                if (!st || sqlite3_step(st) != SQLITE_ROW)
                    return failed(QStringLiteral("row keys"));
                next[size_t(table)] = sqlite3_column_int64(st, 0);
                sqlite3_reset(st);
            }
            o->m_pk = ++next[size_t(table)];
        }
    }
    auto bindRow = [&](sqlite3_stmt* st, ManagedObject* o, int& idx) {
        const EntityDescription* e = o->m_entity;
        for (const AttributeDescription* a : e->attributes()) {
            QVariant v = storedForm(o->m_values[size_t(a->slot)], a->type);
            bindValue(st, idx++, v);
            if (e->foldedColumn(a->slot) >= 0)
                bindValue(st, idx++, v.isValid() ? QVariant(v.toString().toCaseFolded()) : QVariant());
        }
        for (const RelationshipDescription* r : e->toOneRelationships()) {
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
                sqlite3_bind_int64(st, idx++, pk);
                sqlite3_bind_int(st, idx++, ent);
            } else {
                sqlite3_bind_null(st, idx++);
                sqlite3_bind_null(st, idx++);
            }
        }
    };
    auto columnList = [&](const EntityDescription* e) {
        QStringList cols;
        for (const AttributeDescription* a : e->attributes()) {
            cols << quoted(a->name);
            if (e->foldedColumn(a->slot) >= 0)
                cols << quoted(a->name + QStringLiteral("_fold"));
        }
        for (const RelationshipDescription* r : e->toOneRelationships())
            cols << quoted(r->name) << quoted(r->name + QStringLiteral("_ent"));
        return cols;
    };
    std::vector<QString> insertSql(m_model->entities().size()), updateSql(m_model->entities().size());
    for (auto& o : m_inserted) {
        const EntityDescription* e = o->m_entity;
        QString& sql = insertSql[size_t(e->index())];
        if (sql.isEmpty()) {
            QStringList cols = columnList(e);
            QStringList qs(cols.size() + 2, QStringLiteral("?"));
            sql = QStringLiteral("INSERT INTO ") + quoted(m_model->tables()[size_t(e->tableIndex())].name) + QStringLiteral(" (Z_PK, Z_ENT")
                  + (cols.isEmpty() ? QString() : QStringLiteral(", ") + cols.join(QStringLiteral(", "))) + QStringLiteral(") VALUES (")
                  + qs.join(QLatin1Char(',')) + QLatin1Char(')');
        }
        sqlite3_stmt* st = store.statement(sql, error);
        if (!st)
            return false;
        int idx = 1;
        sqlite3_bind_int64(st, idx++, o->m_pk);
        sqlite3_bind_int(st, idx++, store.storedEntityId(e->index()));
        bindRow(st, o.get(), idx);
        if (sqlite3_step(st) != SQLITE_DONE)
            return failed(QStringLiteral("insert into ") + e->name());
        sqlite3_reset(st);
    }
    for (auto& o : m_updated) {
        const EntityDescription* e = o->m_entity;
        QString& sql = updateSql[size_t(e->index())];
        if (sql.isEmpty()) {
            QStringList cols = columnList(e);
            if (cols.isEmpty())
                continue;
            for (auto& c : cols)
                c += QStringLiteral(" = ?");
            sql = QStringLiteral("UPDATE ") + quoted(m_model->tables()[size_t(e->tableIndex())].name) + QStringLiteral(" SET ")
                  + cols.join(QStringLiteral(", ")) + QStringLiteral(" WHERE Z_PK = ?");
        }
        sqlite3_stmt* st = store.statement(sql, error);
        if (!st)
            return false;
        int idx = 1;
        bindRow(st, o.get(), idx);
        sqlite3_bind_int64(st, idx, o->m_pk);
        if (sqlite3_step(st) != SQLITE_DONE)
            return failed(QStringLiteral("update of ") + e->name());
        sqlite3_reset(st);
    }
    for (auto& o : m_deleted) {
        const EntityDescription* e = o->m_entity;
        sqlite3_stmt* st = store.statement(QStringLiteral("DELETE FROM ") + quoted(m_model->tables()[size_t(e->tableIndex())].name) + QStringLiteral(" WHERE Z_PK = ?"), error);
        if (!st)
            return false;
        sqlite3_bind_int64(st, 1, o->m_pk);
        if (sqlite3_step(st) != SQLITE_DONE)
            return failed(QStringLiteral("delete from ") + e->name());
        sqlite3_reset(st);
        for (const RelationshipDescription* r : e->toManyRelationships()) {
            if (r->joinTable < 0)
                continue;
            const auto& jt = m_model->joinTables()[size_t(r->joinTable)];
            st = store.statement(QStringLiteral("DELETE FROM ") + quoted(jt.name) + (r->joinOwner ? QStringLiteral(" WHERE Z_SRC = ?") : QStringLiteral(" WHERE Z_DST = ?")), error);
            if (!st)
                return false;
            sqlite3_bind_int64(st, 1, o->m_pk);
            if (sqlite3_step(st) != SQLITE_DONE)
                return failed(QStringLiteral("join rows of ") + e->name());
            sqlite3_reset(st);
        }
    }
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
            sqlite3_stmt* st = store.statement(QStringLiteral("DELETE FROM ") + quoted(jt.name) + QStringLiteral(" WHERE Z_SRC = ?"), error);
            if (!st)
                return false;
            sqlite3_bind_int64(st, 1, o->m_pk);
            if (sqlite3_step(st) != SQLITE_DONE)
                return failed(QStringLiteral("join rows"));
            sqlite3_reset(st);
            for (const auto& m : s->items) {
                if (m->isDeleted() || m->m_context != this || m->m_pk <= 0)
                    continue;
                st = store.statement(QStringLiteral("INSERT OR IGNORE INTO ") + quoted(jt.name) + QStringLiteral(" (Z_SRC, Z_DST) VALUES (?, ?)"), error);
                if (!st)
                    return false;
                sqlite3_bind_int64(st, 1, o->m_pk);
                sqlite3_bind_int64(st, 2, m->m_pk);
                if (sqlite3_step(st) != SQLITE_DONE)
                    return failed(QStringLiteral("join rows"));
                sqlite3_reset(st);
            }
        }
        return true;
    };
    for (auto& o : m_inserted)
        if (!writeJoins(o.get()))
            return false;
    for (auto& o : m_updated)
        if (!writeJoins(o.get()))
            return false;
    return true;
}
