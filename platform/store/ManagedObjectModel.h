#pragma once
// The data model of the object store: entities with single inheritance,
// typed attributes, to-one and to-many relationships with their inverses and
// delete rules, and the model version. The schema of the SQLite file and the
// code that loads and saves rows are driven entirely by this description.
//
// A model is declared in code with the builder calls below and then frozen
// with finalize(); after that it is immutable and may be shared by threads.
// See ManagedObject.h for how an entity class is declared.
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class ManagedObject;

enum class AttributeType {
    Integer,     // qint64
    Double,      // double
    Boolean,     // bool
    String,      // QString
    Date,        // seconds since 1970 (double); OptionalDate in accessors
    StringList,  // QStringList, kept as one transformable value (JSON text)
    Binary,      // QByteArray
};

enum class DeleteRule {
    Nullify,   // the other side forgets the deleted object
    Cascade,   // the objects on the other side are deleted too
    Deny,      // the delete is refused while the relationship is not empty
    NoAction,  // nothing is done on the other side
};

// Attribute flags.
enum AttributeFlag : unsigned {
    NoAttributeFlags = 0,
    Indexed = 1,      // an index on the column
    FoldedIndex = 2,  // an extra case-folded column with an index, for case-insensitive equality
};

struct AttributeDescription {
    QString name;
    AttributeType type = AttributeType::String;
    unsigned flags = 0;
    int slot = -1;                // index in the object's attribute storage
    const class EntityDescription* declaringEntity = nullptr;
};

struct RelationshipDescription {
    QString name;
    QString destinationName;
    QString inverseName;
    bool toMany = false;
    DeleteRule deleteRule = DeleteRule::Nullify;
    const class EntityDescription* declaringEntity = nullptr;
    const class EntityDescription* destination = nullptr;
    const RelationshipDescription* inverse = nullptr;
    int slot = -1;        // index in the object's to-one or to-many storage
    int joinTable = -1;   // many-to-many: index of the join table
    bool joinOwner = false;  // many-to-many: this side's rows are the join table's first column
};

using ObjectFactory = std::function<std::shared_ptr<ManagedObject>()>;

class ManagedObjectModel;

class EntityDescription {
public:
    const QString& name() const { return m_name; }
    const EntityDescription* superentity() const { return m_super; }
    const std::vector<const EntityDescription*>& subentities() const { return m_subs; }
    bool isAbstract() const { return m_abstract; }
    const ManagedObjectModel* model() const { return m_model; }
    int index() const { return m_index; }

    // Every attribute and relationship, inherited ones first.
    const std::vector<const AttributeDescription*>& attributes() const { return m_attributes; }
    const std::vector<const RelationshipDescription*>& toOneRelationships() const { return m_toOne; }
    const std::vector<const RelationshipDescription*>& toManyRelationships() const { return m_toMany; }

    const AttributeDescription* attribute(const QString& name) const;
    const RelationshipDescription* relationship(const QString& name) const;

    // The slot of a property in the storage of its kind; -1 when unknown.
    int attributeSlot(const QString& name) const;
    int toOneSlot(const QString& name) const;
    int toManySlot(const QString& name) const;

    bool isKindOf(const EntityDescription* other) const;
    // This entity and every entity below it.
    const std::vector<const EntityDescription*>& selfAndDescendants() const { return m_family; }
    // The table holding this entity's rows; -1 for an abstract root, whose
    // rows live in the tables of the entities below it.
    int tableIndex() const { return m_table; }
    // The tables that hold rows of this entity or of an entity below it.
    const std::vector<int>& familyTables() const { return m_familyTables; }
    // Column of an attribute / of a to-one's row key (its entity column
    // follows it) in this entity's table, counted after Z_PK and Z_ENT.
    int attributeColumn(int slot) const { return m_attrColumns[size_t(slot)]; }
    int foldedColumn(int slot) const { return m_foldColumns[size_t(slot)]; }
    int toOneColumn(int slot) const { return m_toOneColumns[size_t(slot)]; }
    const ObjectFactory& factory() const { return m_factory; }

private:
    friend class ManagedObjectModel;
    friend class EntityBuilder;
    QString m_name;
    QString m_superName;
    const EntityDescription* m_super = nullptr;
    std::vector<const EntityDescription*> m_subs;
    std::vector<const EntityDescription*> m_family;
    bool m_abstract = false;
    const ManagedObjectModel* m_model = nullptr;
    int m_index = -1;
    int m_table = -1;
    std::vector<int> m_familyTables;
    std::vector<int> m_attrColumns, m_foldColumns, m_toOneColumns;
    int m_since = 1;
    ObjectFactory m_factory;
    std::vector<std::unique_ptr<AttributeDescription>> m_ownAttributes;
    std::vector<std::unique_ptr<RelationshipDescription>> m_ownRelationships;
    std::vector<QStringList> m_ownCoveringIndexes;
    QStringList m_ownTextSearchColumns;
    std::vector<const AttributeDescription*> m_attributes;
    std::vector<const RelationshipDescription*> m_toOne;
    std::vector<const RelationshipDescription*> m_toMany;
    QHash<QString, const AttributeDescription*> m_attrByName;
    QHash<QString, const RelationshipDescription*> m_relByName;
};

// One SQLite table: the rows of one entity hierarchy (an entity whose parent
// is abstract, or that has no parent, together with every entity below it).
struct TableColumn {
    QString name;
    QString sqlType;
};

struct TableDescription {
    QString name;
    const EntityDescription* root = nullptr;
    std::vector<TableColumn> columns;  // after Z_PK and Z_ENT
    QStringList indexedColumns;
    // Indexes over several columns, each the columns in order. They hold no
    // data of their own, so they are not part of the schema digest: a file
    // gains a missing one when it is opened for writing.
    std::vector<QStringList> coveringIndexes;
    // The text columns whose contains searches a trigram index serves
    // (TextSearchIndex.h). Derived from the rows and kept by triggers, so not
    // part of the digest either.
    QStringList textSearchColumns;
};

struct JoinTableDescription {
    QString name;  // columns "Z_SRC" (owner side row key) and "Z_DST"
    const RelationshipDescription* owner = nullptr;
};

// Chained declaration of one entity's properties.
class EntityBuilder {
public:
    EntityBuilder& attribute(const QString& name, AttributeType type, unsigned flags = NoAttributeFlags);
    EntityBuilder& toOne(const QString& name, const QString& destination, const QString& inverse = {},
                         DeleteRule rule = DeleteRule::Nullify);
    EntityBuilder& toMany(const QString& name, const QString& destination, const QString& inverse = {},
                          DeleteRule rule = DeleteRule::Nullify);
    // The previous property (or, right after addEntity, the entity) exists only
    // from this model version on.
    EntityBuilder& since(int version);
    EntityBuilder& abstract();
    // An index over the entity's table on these keys, in order: attribute
    // names, and to-one names (their row key and entity columns). For queries
    // that read only those columns, such as the sums of one account's rows.
    EntityBuilder& coveringIndex(const QStringList& keys);
    // Searches for rows whose text attributes contain a text, ignoring case,
    // read these attributes through a trigram index of the entity's table.
    EntityBuilder& textSearchIndex(const QStringList& attributes);

private:
    friend class ManagedObjectModel;
    EntityBuilder(ManagedObjectModel* m, EntityDescription* e) : m_model(m), m_entity(e) {}
    ManagedObjectModel* m_model;
    EntityDescription* m_entity;
    enum class Last { Entity, Attribute, Relationship } m_last = Last::Entity;
};

class ManagedObjectModel {
public:
    // name: the model's name ("TalloraDataModel"); version: the version number
    // being built (1 = the first version). Declarations marked since() a later
    // version are left out.
    ManagedObjectModel(QString name, int version);
    ~ManagedObjectModel();
    ManagedObjectModel(const ManagedObjectModel&) = delete;
    ManagedObjectModel& operator=(const ManagedObjectModel&) = delete;

    // Declares an entity. The factory makes the object of its class; an entity
    // without one uses its parent's.
    EntityBuilder addEntity(const QString& name, const QString& parent = {}, ObjectFactory factory = {});
    // Resolves parents, inverses and the storage layout. Answers false (and
    // logs) when the declaration is inconsistent.
    bool finalize();
    bool isFinalized() const { return m_finalized; }

    const QString& name() const { return m_name; }
    int version() const { return m_version; }
    // The version's identifier: "<name>" for version 1, "<name> <n>" after.
    QString versionIdentifier() const;
    // A digest of the schema: equal digests mean the same tables and columns.
    const QString& versionHash() const { return m_hash; }
    // Unique per model object for the life of the process.
    unsigned serial() const { return m_serial; }

    const EntityDescription* entity(const QString& name) const;
    const std::vector<std::unique_ptr<EntityDescription>>& entities() const { return m_entities; }
    const std::vector<TableDescription>& tables() const { return m_tables; }
    const std::vector<JoinTableDescription>& joinTables() const { return m_joinTables; }

    // Builds the model of a version from a declaring function.
    static std::shared_ptr<ManagedObjectModel> build(const QString& name, int version,
                                                     const std::function<void(ManagedObjectModel&)>& declare);

private:
    friend class EntityBuilder;
    QString m_name;
    int m_version;
    unsigned m_serial;
    bool m_finalized = false;
    QString m_hash;
    std::vector<std::unique_ptr<EntityDescription>> m_entities;
    QHash<QString, EntityDescription*> m_byName;
    std::vector<TableDescription> m_tables;
    std::vector<JoinTableDescription> m_joinTables;
};

// Declarations of a named model collected from the entity sources at load
// time, so that an entity is added to the model by its own source file.
class ModelRegistry {
public:
    using Declaration = void (*)(ManagedObjectModel&);
    // order: declarations run in ascending order (parents before children
    // is not required; it only fixes the layout).
    static bool add(const QString& modelName, int order, Declaration declaration);
    // Runs every declaration of the model for the given version.
    static void declareAll(const QString& modelName, ManagedObjectModel& model);
};
