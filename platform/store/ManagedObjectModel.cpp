/*
 * Builds an in-memory description of a persistent object schema and derives a relational layout
 * from it. Declarations arrive through the chained builder calls, which only append raw,
 * name-based records to an entity. Finalizing the model then turns names into pointers, gives
 * properties their slots, maps entities to tables, columns and join tables, and computes a digest
 * of the result. Those steps run in a fixed order because later ones read what earlier ones filled
 * in, so lookups by property name or slot give useful answers only afterwards. The registry at the
 * end collects declaration callbacks per model name, to be replayed in a chosen order onto a
 * model.
 */
#include "platform/store/ManagedObjectModel.h"

#include "platform/foundation/LogSink.h"

#include <QCryptographicHash>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

namespace {

// Gives each constructed model its own serial number; being atomic, it lets models be constructed
// on several threads at once.
std::atomic<unsigned> gModelSerial{1};

QString sqlTypeOf(AttributeType t)
{
    // There is no default case, so compilers can warn when a new enumerator is left unmapped; the
    // return after the switch catches only values outside the listed ones.
    switch (t) {
    case AttributeType::Integer:
    case AttributeType::Boolean:
        return QStringLiteral("INTEGER");
    case AttributeType::Double:
    case AttributeType::Date:
        return QStringLiteral("REAL");
    case AttributeType::String:
    case AttributeType::StringList:
        return QStringLiteral("TEXT");
    case AttributeType::Binary:
        return QStringLiteral("BLOB");
    }
    return QStringLiteral("BLOB");
}

} // namespace

// ---------------------------------------------------------------------------

const AttributeDescription* EntityDescription::attribute(const QString& name) const
{
    // The map is filled by finalize() and starts as a copy of the parent's, so inherited
    // attributes are found too. An unknown name gives nullptr.
    return m_attrByName.value(name, nullptr);
}

const RelationshipDescription* EntityDescription::relationship(const QString& name) const
{
    return m_relByName.value(name, nullptr);
}

// Returns the position in the entity's attribute list, or -1 for an unknown name. An inherited
// attribute has the same slot in parent and child.
int EntityDescription::attributeSlot(const QString& name) const
{
    const auto* a = attribute(name);
    return a ? a->slot : -1;
}

// To-one and to-many relationships are numbered separately, so slot 0 can exist in both lists.
// Asking here for a to-many name gives -1 rather than a slot of the other list.
int EntityDescription::toOneSlot(const QString& name) const
{
    const auto* r = relationship(name);
    return r && !r->toMany ? r->slot : -1;
}

int EntityDescription::toManySlot(const QString& name) const
{
    const auto* r = relationship(name);
    return r && r->toMany ? r->slot : -1;
}

// Walks up the parent chain starting at the entity itself, so an entity is a kind of itself.
// Entities are compared by address, so equally named entities of two models do not match, and a
// null argument gives false.
bool EntityDescription::isKindOf(const EntityDescription* other) const
{
    for (const EntityDescription* e = this; e; e = e->m_super)
        if (e == other)
            return true;
    return false;
}

// ---------------------------------------------------------------------------

EntityBuilder& EntityBuilder::attribute(const QString& name, AttributeType type, unsigned flags)
{
    // A null entity means the declaration was rejected or left out of this version; each builder
    // call then does nothing, so a chain can run to its end.
    if (!m_entity)
        return *this;
    auto a = std::make_unique<AttributeDescription>();
    a->name = name;
    a->type = type;
    a->flags = flags;
    a->declaringEntity = m_entity;
    m_entity->m_ownAttributes.push_back(std::move(a));
    m_last = Last::Attribute;
    return *this;
}

EntityBuilder& EntityBuilder::toOne(const QString& name, const QString& destination, const QString& inverse, DeleteRule rule)
{
    if (!m_entity)
        return *this;
    auto r = std::make_unique<RelationshipDescription>();
    r->name = name;
    r->destinationName = destination;
    r->inverseName = inverse;
    r->toMany = false;
    r->deleteRule = rule;
    r->declaringEntity = m_entity;
    m_entity->m_ownRelationships.push_back(std::move(r));
    m_last = Last::Relationship;
    return *this;
}

// Reuses toOne() and then flips the flag on the record just appended. This also leaves the
// last-declared marker on the relationship, so a following since() removes the right thing.
EntityBuilder& EntityBuilder::toMany(const QString& name, const QString& destination, const QString& inverse, DeleteRule rule)
{
    toOne(name, destination, inverse, rule);
    if (m_entity)
        m_entity->m_ownRelationships.back()->toMany = true;
    return *this;
}

// Leaves out whatever was declared last when the model is older than the given version. In a
// version 3 model since(4) removes it and since(3) keeps it. For a property it must directly
// follow the declaration, because it pops the newest record of that kind.
EntityBuilder& EntityBuilder::since(int version)
{
    if (!m_entity || version <= m_model->version())
        return *this;
    switch (m_last) {
    case Last::Entity:
        m_entity->m_since = version;
        m_entity = nullptr;  // the entity is dropped at finalize; later calls do nothing
        break;
    case Last::Attribute:
        m_entity->m_ownAttributes.pop_back();
        break;
    case Last::Relationship:
        m_entity->m_ownRelationships.pop_back();
        break;
    }
    return *this;
}

EntityBuilder& EntityBuilder::abstract()
{
    if (m_entity)
        m_entity->m_abstract = true;
    return *this;
}

EntityBuilder& EntityBuilder::coveringIndex(const QStringList& keys)
{
    // Keys are stored as names and checked in finalize(), which fails if one of them was removed
    // by since() or is a to-many relationship.
    if (m_entity && !keys.isEmpty())
        m_entity->m_ownCoveringIndexes.push_back(keys);
    return *this;
}

EntityBuilder& EntityBuilder::textSearchIndex(const QStringList& attributes)
{
    if (m_entity)
        m_entity->m_ownTextSearchColumns << attributes;
    return *this;
}

// ---------------------------------------------------------------------------

ManagedObjectModel::ManagedObjectModel(QString name, int version)
    : m_name(std::move(name)), m_version(version), m_serial(gModelSerial.fetch_add(1))
{
}

ManagedObjectModel::~ManagedObjectModel() = default;

QString ManagedObjectModel::versionIdentifier() const
{
    // Versions up to 1 use the bare name; a model "Notes" of version 3 gives "Notes 3".
    return m_version <= 1 ? m_name : QStringLiteral("%1 %2").arg(m_name).arg(m_version);
}

// The parent is kept as a name and resolved in finalize(), so it may be declared after its
// children. An empty parent makes a root entity. For a repeated name the first declaration stays
// and the returned builder ignores its calls.
EntityBuilder ManagedObjectModel::addEntity(const QString& name, const QString& parent, ObjectFactory factory)
{
    if (m_finalized || m_byName.contains(name)) {
        logMessage("Store", LogLevel::Error, "Entity %@ declared twice or after the model was finalised", name);
        return EntityBuilder(this, nullptr);
    }
    auto e = std::make_unique<EntityDescription>();
    e->m_name = name;
    e->m_superName = parent;
    e->m_factory = std::move(factory);
    e->m_model = this;
    // The raw pointer stays valid while the vector grows, because the entity itself lives on the
    // heap and only its unique_ptr moves.
    EntityDescription* raw = e.get();
    m_byName.insert(name, raw);
    m_entities.push_back(std::move(e));
    return EntityBuilder(this, raw);
}

const EntityDescription* ManagedObjectModel::entity(const QString& name) const
{
    return m_byName.value(name, nullptr);
}

// Runs once; after success further calls return true at once. A false result leaves the model
// partly filled in, which is why build() discards it.
bool ManagedObjectModel::finalize()
{
    if (m_finalized)
        return true;
    // Entities left out of this version, and everything below them.
    QSet<QString> dropped;
    // Repeats until a pass drops nothing, since a child may be declared before its parent. If the
    // child comes first and only the parent is too new, pass one drops the parent, pass two the
    // child, and pass three ends the loop.
    bool changed = true;
    while (changed) {
        changed = false;
        for (const auto& e : m_entities) {
            if (dropped.contains(e->m_name))
                continue;
            if (e->m_since > m_version || (!e->m_superName.isEmpty() && dropped.contains(e->m_superName))) {
                dropped.insert(e->m_name);
                changed = true;
            }
        }
    }
    if (!dropped.isEmpty()) {
        m_entities.erase(std::remove_if(m_entities.begin(), m_entities.end(),
                                        [&](const auto& e) { return dropped.contains(e->m_name); }),
                         m_entities.end());
        // The name map holds raw pointers, some of them to entities just destroyed, so it is
        // rebuilt from the survivors.
        m_byName.clear();
        for (const auto& e : m_entities)
            m_byName.insert(e->m_name, e.get());
    }

    // Parents.
    for (size_t i = 0; i < m_entities.size(); ++i) {
        EntityDescription* e = m_entities[i].get();
        // Indexes are assigned after dropping, so they run without gaps from 0 in declaration
        // order.
        e->m_index = int(i);
        if (!e->m_superName.isEmpty()) {
            EntityDescription* s = m_byName.value(e->m_superName, nullptr);
            if (!s) {
                logMessage("Store", LogLevel::Error, "Entity %@: unknown parent %@", e->m_name, e->m_superName);
                return false;
            }
            e->m_super = s;
            s->m_subs.push_back(e);
        }
    }
    // Guard against a parent loop in the declaration.
    for (const auto& e : m_entities) {
        // A chain without a loop has at most as many steps as there are entities. With A and B as
        // each other's parent, the third step exceeds 2 and is reported. This has to come before
        // the steps below, whose walks along parents and children would not end on a loop.
        int depth = 0;
        for (const EntityDescription* p = e.get(); p; p = p->m_super)
            if (++depth > int(m_entities.size())) {
                logMessage("Store", LogLevel::Error, "Entity %@: parent loop", e->m_name);
                return false;
            }
    }
    // Relationships whose destination was left out of this version go too.
    for (const auto& e : m_entities) {
        // Only destinations dropped for this version are forgiven here. A destination that was
        // never declared stays in the list and makes finalize() fail further down.
        auto& rels = e->m_ownRelationships;
        rels.erase(std::remove_if(rels.begin(), rels.end(),
                                  [&](const auto& r) { return dropped.contains(r->destinationName); }),
                   rels.end());
    }

    // Property layout, parents first so that inherited slots keep their place.
    std::function<void(EntityDescription*)> layout = [&](EntityDescription* e) {
        // Starting from a copy of the parent's lists makes them a prefix of the child's. With
        // title in slot 0 and date in slot 1 of the parent, a child's own rating gets slot 2, and
        // the inherited slots are valid for both. The parent must therefore be complete before its
        // children are visited.
        if (e->m_super) {
            e->m_attributes = e->m_super->m_attributes;
            e->m_toOne = e->m_super->m_toOne;
            e->m_toMany = e->m_super->m_toMany;
            e->m_attrByName = e->m_super->m_attrByName;
            e->m_relByName = e->m_super->m_relByName;
        }
        for (auto& a : e->m_ownAttributes) {
            // Attributes and relationships share one set of names, inherited ones included. The
            // earlier property keeps the name; the repeated one is logged and gets no slot.
            if (e->m_attrByName.contains(a->name) || e->m_relByName.contains(a->name)) {
                logMessage("Store", LogLevel::Error, "Entity %@: property %@ declared twice", e->m_name, a->name);
                continue;
            }
            a->slot = int(e->m_attributes.size());
            e->m_attributes.push_back(a.get());
            e->m_attrByName.insert(a->name, a.get());
        }
        for (auto& r : e->m_ownRelationships) {
            if (e->m_attrByName.contains(r->name) || e->m_relByName.contains(r->name)) {
                logMessage("Store", LogLevel::Error, "Entity %@: property %@ declared twice", e->m_name, r->name);
                continue;
            }
            // The flag picks the list and so the numbering: to-one owner, to-many items, to-one
            // folder get slots 0, 0 and 1.
            auto& list = r->toMany ? e->m_toMany : e->m_toOne;
            r->slot = int(list.size());
            list.push_back(r.get());
            e->m_relByName.insert(r->name, r.get());
        }
        for (const EntityDescription* s : e->m_subs)
            layout(const_cast<EntityDescription*>(s));
    };
    for (auto& e : m_entities)
        if (!e->m_super)
            layout(e.get());

    // Factories are inherited.
    for (auto& e : m_entities)
        if (!e->m_factory)
            for (const EntityDescription* p = e->m_super; p && !e->m_factory; p = p->m_super)
                e->m_factory = p->m_factory;

    // Families.
    for (auto& e : m_entities) {
        // Collects the entity itself first and then all its descendants, depth first. The inverse
        // lookup, the column layout and the table lists below all walk this family.
        std::function<void(const EntityDescription*)> collect = [&](const EntityDescription* x) {
            e->m_family.push_back(x);
            for (const EntityDescription* s : x->m_subs)
                collect(s);
        };
        collect(e.get());
    }

    // Destinations and inverses.
    for (auto& e : m_entities) {
        for (auto& r : e->m_ownRelationships) {
            EntityDescription* d = m_byName.value(r->destinationName, nullptr);
            if (!d) {
                logMessage("Store", LogLevel::Error, "Relationship %@.%@: unknown destination %@", e->m_name, r->name, r->destinationName);
                return false;
            }
            r->destination = d;
            if (!r->inverseName.isEmpty()) {
                // Finds inherited relationships as well, because the property layout is already
                // done.
                const RelationshipDescription* inv = d->relationship(r->inverseName);
                if (!inv) {
                    // The inverse may be declared by an entity below the destination.
                    for (const EntityDescription* x : d->m_family)
                        if ((inv = x->relationship(r->inverseName)))
                            break;
                }
                // A named inverse has to exist in this version of the model. If since() removed
                // one side of a pair, the other side needs the same limit, or finalize() fails
                // here.
                if (!inv || inv->destinationName.isEmpty()) {
                    logMessage("Store", LogLevel::Error, "Relationship %@.%@: unknown inverse %@", e->m_name, r->name, r->inverseName);
                    return false;
                }
                r->inverse = inv;
            }
        }
    }

    // Tables: one per entity hierarchy below an abstract entity (or without a parent).
    std::function<const EntityDescription*(const EntityDescription*)> tableRoot = [&](const EntityDescription* e) {
        // Climbs until the next parent is abstract or absent. With abstract Base above Note, and
        // Memo below Note, both Note and Memo end at Note and share table Z_Note, while another
        // child Folder of Base gets Z_Folder.
        const EntityDescription* r = e;
        while (r->m_super && !r->m_super->m_abstract)
            r = r->m_super;
        return r;
    };
    QHash<const EntityDescription*, int> tableOfRoot;
    for (auto& e : m_entities) {
        // An abstract entity with no concrete parent gets no table, marked by -1. An abstract
        // entity directly below a concrete one shares that parent's table instead.
        if (e->m_abstract && (!e->m_super || e->m_super->m_abstract)) {
            e->m_table = -1;
            continue;
        }
        const EntityDescription* root = tableRoot(e.get());
        auto it = tableOfRoot.find(root);
        if (it == tableOfRoot.end()) {
            TableDescription t;
            t.name = QStringLiteral("Z_") + root->m_name;
            t.root = root;
            m_tables.push_back(t);
            it = tableOfRoot.insert(root, int(m_tables.size() - 1));
        }
        e->m_table = *it;
    }
    // Columns of each table: the union of the properties of its hierarchy.
    for (size_t ti = 0; ti < m_tables.size(); ++ti) {
        TableDescription& t = m_tables[ti];
        QHash<QString, int> columnOf;
        // Returns the index of the named column, adding it on first use. Inherited properties come
        // by again for each descendant, and siblings may use the same name; they all share the one
        // column, which keeps the type it was first given.
        auto addColumn = [&](const QString& name, const QString& type, bool indexed) {
            auto it = columnOf.find(name);
            if (it != columnOf.end())
                return *it;
            t.columns.push_back({name, type});
            int c = int(t.columns.size() - 1);
            columnOf.insert(name, c);
            if (indexed)
                t.indexedColumns << name;
            return c;
        };
        for (const EntityDescription* e : t.root->m_family) {
            auto* me = const_cast<EntityDescription*>(e);
            // Slots and columns are different numberings: a slot counts within one entity, a
            // column within the table shared by the hierarchy. These vectors translate the first
            // into the second, and -1 means no column, as for an attribute without a folded index.
            me->m_attrColumns.assign(e->m_attributes.size(), -1);
            me->m_foldColumns.assign(e->m_attributes.size(), -1);
            me->m_toOneColumns.assign(e->m_toOne.size(), -1);
            for (const AttributeDescription* a : e->m_attributes) {
                me->m_attrColumns[size_t(a->slot)] = addColumn(a->name, sqlTypeOf(a->type), a->flags & Indexed);
                if (a->flags & FoldedIndex)
                    me->m_foldColumns[size_t(a->slot)] = addColumn(a->name + QStringLiteral("_fold"), QStringLiteral("TEXT"), true);
            }
            for (const RelationshipDescription* r : e->m_toOne) {
                // A to-one takes two neighbouring columns, and only the first index is stored, so
                // the "_ent" column has to sit at c + 1. An owner relationship stored at column 4
                // has owner_ent at column 5.
                int c = addColumn(r->name, QStringLiteral("INTEGER"), true);
                addColumn(r->name + QStringLiteral("_ent"), QStringLiteral("INTEGER"), false);
                if (t.columns[size_t(c) + 1].name != r->name + QStringLiteral("_ent")) {
                    logMessage("Store", LogLevel::Error, "Table %@: column %@ clashes with a relationship", t.name, r->name);
                    return false;
                }
                me->m_toOneColumns[size_t(r->slot)] = c;
            }
        }
    }
    // Covering indexes: each key becomes its column (a to-one its two).
    for (auto& e : m_entities) {
        if (e->m_table < 0)
            continue;
        TableDescription& t = m_tables[size_t(e->m_table)];
        for (const QStringList& keys : e->m_ownCoveringIndexes) {
            // Key order is kept, and a to-one expands in place: the keys owner, date become the
            // columns owner, owner_ent, date.
            QStringList columns;
            for (const QString& k : keys) {
                if (e->m_attrByName.contains(k)) {
                    columns << k;
                } else if (const RelationshipDescription* r = e->m_relByName.value(k); r && !r->toMany) {
                    columns << k << k + QStringLiteral("_ent");
                } else {
                    logMessage("Store", LogLevel::Error, "Index of %@: no attribute or to-one %@", e->m_name, k);
                    return false;
                }
            }
            t.coveringIndexes.push_back(columns);
        }
        for (const QString& k : e->m_ownTextSearchColumns) {
            const AttributeDescription* a = e->m_attrByName.value(k);
            // Only String attributes qualify; a StringList is refused although its column is TEXT
            // as well.
            if (!a || a->type != AttributeType::String) {
                logMessage("Store", LogLevel::Error, "Text index of %@: no text attribute %@", e->m_name, k);
                return false;
            }
            // Entities sharing a table add to a single list, so a column named by two of them is
            // entered once.
            if (!t.textSearchColumns.contains(k))
                t.textSearchColumns << k;
        }
    }
    for (auto& e : m_entities) {
        if (e->m_attrColumns.size() != e->m_attributes.size()) {  // an abstract root without a table
            e->m_attrColumns.assign(e->m_attributes.size(), -1);
            e->m_foldColumns.assign(e->m_attributes.size(), -1);
            e->m_toOneColumns.assign(e->m_toOne.size(), -1);
        }
        // Lists each table holding instances of the entity or its descendants once. An abstract
        // Base over Note and Folder gets both their tables, while Note and its child Memo
        // contribute just one.
        QSet<int> seen;
        for (const EntityDescription* x : e->m_family)
            if (x->m_table >= 0 && !seen.contains(x->m_table)) {
                seen.insert(x->m_table);
                e->m_familyTables.push_back(x->m_table);
            }
    }
    // Join tables for many-to-many relationships and to-many ones without an inverse.
    for (auto& e : m_entities) {
        for (auto& r : e->m_ownRelationships) {
            // To-one relationships have their own columns, and a to-many with a to-one inverse is
            // represented by the columns of that inverse, so neither needs a join table.
            if (!r->toMany || (r->inverse && !r->inverse->toMany))
                continue;
            if (r->destination->m_familyTables.size() != 1 || e->m_familyTables.size() != 1) {
                logMessage("Store", LogLevel::Error, "Relationship %@.%@: a many-to-many side spans several tables", e->m_name, r->name);
                return false;
            }
            QString mine = e->m_name + QLatin1Char('_') + r->name;
            bool owner = true;
            if (r->inverse) {
                QString theirs = r->inverse->declaringEntity->m_name + QLatin1Char('_') + r->inverse->name;
                // Both sides of a pair compare the same two strings and so agree on one owner
                // regardless of declaration order. For Item.tags and Tag.items, "Item_tags" sorts
                // before "Tag_items", so Item.tags owns the table Z_Item_tags. Without an inverse
                // the relationship is its own owner.
                owner = mine < theirs;
            }
            r->joinOwner = owner;
            if (owner) {
                m_joinTables.push_back({QStringLiteral("Z_") + mine, r.get()});
                r->joinTable = int(m_joinTables.size() - 1);
            }
        }
    }
    // Needs a pass of its own, since the owning side may be declared later and has its join table
    // index only once the loop above has finished.
    for (auto& e : m_entities)
        for (auto& r : e->m_ownRelationships)
            if (r->toMany && r->inverse && r->inverse->toMany && !r->joinOwner)
                r->joinTable = r->inverse->joinTable;

    // The schema digest, independent of declaration order.
    QStringList canonLines;
    // Each fact becomes one text line, such as "C Z_Note.title TEXT" for a column. Covering
    // indexes, text search columns and the model's name and version are not part of it, so
    // changing only those leaves the digest the same.
    for (const auto& t : m_tables) {
        for (const auto& c : t.columns)
            canonLines << QStringLiteral("C %1.%2 %3").arg(t.name, c.name, c.sqlType);
        for (const auto& i : t.indexedColumns)
            canonLines << QStringLiteral("I %1.%2").arg(t.name, i);
        canonLines << QStringLiteral("T %1").arg(t.name);
    }
    for (const auto& j : m_joinTables)
        canonLines << QStringLiteral("J %1").arg(j.name);
    for (const auto& e : m_entities)
        canonLines << QStringLiteral("E %1 %2").arg(e->m_name, e->m_superName);
    // Sorting removes the influence of the order in which tables, columns and entities were laid
    // out.
    canonLines.sort();
    QByteArray canon = canonLines.join(QLatin1Char('\n')).toUtf8();
    m_hash = QString::fromLatin1(QCryptographicHash::hash(canon, QCryptographicHash::Sha256).toHex());
    // Set only after every step has succeeded; from here on addEntity() refuses new entities.
    m_finalized = true;
    return true;
}

// Creates a model, lets the callback declare its entities and finalizes it. The caller gets either
// a finalized model or nullptr, with the cause in the log. The callback must not be empty, as
// calling an empty std::function throws.
std::shared_ptr<ManagedObjectModel> ManagedObjectModel::build(const QString& name, int version,
                                                             const std::function<void(ManagedObjectModel&)>& declare)
{
    auto m = std::make_shared<ManagedObjectModel>(name, version);
    declare(*m);
    if (!m->finalize())
        return nullptr;
    return m;
}

// ---------------------------------------------------------------------------

namespace {
struct RegistryEntry {
    int order;
    ModelRegistry::Declaration declaration;
};
// A function-local static is created on first use, so registrations made from static initialisers
// in other translation units find the mutex ready whatever the initialisation order. The registry
// map below relies on the same rule.
std::mutex& registryMutex()
{
    static std::mutex m;
    return m;
}
std::map<QString, std::vector<RegistryEntry>>& registry()
{
    static std::map<QString, std::vector<RegistryEntry>> r;
    return r;
}
} // namespace

// The result is always true, which lets a call serve as the initialiser of a static variable.
bool ModelRegistry::add(const QString& modelName, int order, Declaration declaration)
{
    std::lock_guard<std::mutex> lock(registryMutex());
    registry()[modelName].push_back({order, declaration});
    return true;
}

void ModelRegistry::declareAll(const QString& modelName, ManagedObjectModel& model)
{
    // Works on a copy so that the lock is released before the callbacks run. A callback may then
    // call add() itself, which would otherwise lock the non-recursive mutex twice; such an
    // addition takes effect from the next call on. A model name without registrations declares
    // nothing.
    std::vector<RegistryEntry> entries;
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        entries = registry()[modelName];
    }
    // The stable sort keeps registration order among equal values: orders 10, 0, 10 run as the
    // second, first and third entry. The sequence matters because the first declaration of an
    // entity name is the one kept.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.order < b.order; });
    for (const auto& e : entries)
        e.declaration(model);
}
