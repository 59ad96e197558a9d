#pragma once
// An object of the store: one row of an entity, owned by its context.
//
// Declaring an entity
// -------------------
// 1. The class derives from ManagedObject (or from an entity class such as
//    SyncObject) and names its entity with TL_ENTITY. Its properties are
//    declared with the accessor macros, which give the getter `name()` and
//    the setter `setName(v)`:
//
//        class Payee : public SyncObject {
//        public:
//            TL_ENTITY(Payee, "Payee")
//            TL_STRING(name, setName)
//            TL_STRINGLIST(importLinkIDArray, setImportLinkIDArray)
//            TL_TO_ONE(User, user, setUser)
//            TL_TO_MANY(Transaction, transactions, Transactions)   // transactions(), addTransactionsObject(t), removeTransactionsObject(t)
//        };
//
// 2. Its source file declares the entity in the model once and registers the
//    declaration (TL_REGISTER_ENTITY, core/model/TalloraDataModel.h):
//
//        namespace {
//        void declarePayee(ManagedObjectModel& m)
//        {
//            m.addEntity("Payee", "SyncObject", makeObject<Payee>())
//                .attribute("name", AttributeType::String)
//                .attribute("importLinkIDArray", AttributeType::StringList)
//                .toOne("user", "User", "payees")
//                .toMany("transactions", "Transaction", "payee");
//        }
//        } // namespace
//        TL_REGISTER_ENTITY(declarePayee)
//
//    Every relationship names its inverse on both sides (the other side
//    declares it too); the delete rule is the fourth argument (Nullify unless
//    told). `.since(n)` after a property, or right after addEntity, makes it
//    part of model version n and later; raise TalloraDataModel::kCurrentVersion
//    when a change needs a new version (older files then migrate on open).
//    An entity whose parent is abstract (SyncObject) gets a table of its own
//    shared with its kinds; a fetch of an entity returns its kinds too.
//    A property that needs more than the plain accessor (a default, a sign
//    rule) is written by hand with primitiveValue/setPrimitiveValue and a
//    cached slot, as SyncObject::GID does.
//
// Relationship getters are templates so that a header may name a class it
// only declares: `t->payee()` needs Payee.h only where it is called.
// To-many getters answer a copy of the set in its own (insertion) order.
#include "platform/foundation/Date.h"
#include "platform/foundation/Object.h"
#include "platform/store/ManagedObjectModel.h"

#include <QByteArray>
#include <QSet>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class ManagedObjectContext;

// The identity of a stored object inside one store: its table and row key.
// A newly inserted object has row key 0 until it is saved.
struct ObjectID {
    int table = -1;
    qint64 pk = 0;
    bool isTemporary() const { return pk == 0; }
    bool operator==(const ObjectID&) const = default;
};

class ManagedObject : public Object {
public:
    ManagedObject() = default;
    ~ManagedObject() override;
    ManagedObject(const ManagedObject&) = delete;
    ManagedObject& operator=(const ManagedObject&) = delete;

    static QString entityName() { return QStringLiteral("ManagedObject"); }

    const EntityDescription* entity() const { return m_entity; }
    // The owning context; null once the context is gone or the object was
    // removed from it.
    ManagedObjectContext* managedObjectContext() const { return m_context; }
    ObjectID objectID() const { return {m_entity ? m_entity->tableIndex() : -1, m_pk}; }
    bool isInserted() const { return m_flags & kInserted; }
    bool isUpdated() const { return m_flags & kUpdated; }
    bool isDeleted() const { return m_flags & kDeleted; }
    bool hasChanges() const { return m_flags & (kInserted | kUpdated | kDeleted); }

    // Runs once when a new object is inserted into a context.
    virtual void awakeFromInsert() {}
    // Runs once when an object is loaded from the store.
    virtual void awakeFromFetch() {}
    // Runs after a rollback of its context gave the object its stored values
    // again and its sets load anew: what the object keeps worked out of
    // them is worked out again.
    virtual void didRevertToStoredValues() {}
    // Runs when the object is about to be marked deleted, its relationships
    // still in place (a cascade runs it for each object it deletes).
    virtual void prepareForDeletion() {}

    QString description() const override;

    // Key-value access by property name (attributes as QVariant; a to-one as
    // an ObjectPtr inside the QVariant). Unknown keys answer an invalid value.
    QVariant valueForKey(const QString& key) const;
    void setValueForKey(const QString& key, const QVariant& value);

    // Slot access used by the accessor macros.
    // The value in the slot; invalid when it holds none.
    QVariant primitiveValue(int slot) const;
    void setPrimitiveValue(int slot, const QVariant& value);
    std::shared_ptr<ManagedObject> toOneValue(int slot) const;
    void setToOneValue(int slot, const std::shared_ptr<ManagedObject>& value);
    std::vector<std::shared_ptr<ManagedObject>> toManyValue(int slot) const;
    size_t toManyCount(int slot) const;
    // The member added last (members keep the order they were added or
    // loaded in); null for an empty set.
    std::shared_ptr<ManagedObject> lastToManyObject(int slot) const;
    void addToManyObject(int slot, const std::shared_ptr<ManagedObject>& value);
    void removeToManyObject(int slot, const std::shared_ptr<ManagedObject>& value);

    // The slot of a property for this object's model, cached per call site.
    int attributeSlot(std::atomic<uint64_t>& cache, const char* name) const;
    int toOneSlot(std::atomic<uint64_t>& cache, const char* name) const;
    int toManySlot(std::atomic<uint64_t>& cache, const char* name) const;

    template <typename T>
    std::shared_ptr<T> sharedAs() const
    {
        return std::dynamic_pointer_cast<T>(std::const_pointer_cast<Object>(shared_from_this()));
    }

    // Typed attribute reads: nothing reads as 0, false, an empty text or no date.
    QString stringAt(int slot) const { return primitiveValue(slot).toString(); }
    qint64 integerAt(int slot) const { return primitiveValue(slot).toLongLong(); }
    double doubleAt(int slot) const { return primitiveValue(slot).toDouble(); }
    bool boolAt(int slot) const { return primitiveValue(slot).toBool(); }
    OptionalDate dateAt(int slot) const;
    // Moves on whenever an attribute value of this object is written or read
    // again from the store: a reader that noted the stamp with values it
    // derived knows they still hold while it has not moved.
    uint32_t valueStamp() const { return m_valueStamp; }
    QStringList stringListAt(int slot) const { return primitiveValue(slot).toStringList(); }
    QByteArray binaryAt(int slot) const { return primitiveValue(slot).toByteArray(); }
    void setDateAt(int slot, const OptionalDate& d);

private:
    friend class ManagedObjectContext;
    friend class StoreRows;
    // kColumnsKnown: every change since the object was last written went
    // through a setter that named its column (the context keeps which), so
    // the update writes those columns only.
    enum : uint8_t { kInserted = 1, kUpdated = 2, kDeleted = 4, kFetched = 8, kColumnsKnown = 16 };

    // 24 bytes: a loaded book holds several per row. Row keys are given out
    // one above the largest, far below the 47 bits kept here.
    struct ToOneSlot {
        std::shared_ptr<ManagedObject> object;
        qint64 pk : 47 = 0;      // the row key read from the store, while not yet resolved
        qint64 entity : 16 = -1; // the model entity index of that row
        bool resolved : 1 = true;
    };
    static_assert(sizeof(ToOneSlot) == 24);
    struct ToManySlot {
        bool loaded = false;
        bool dirty = false;
        // Taken anew from a process-wide counter by every change of the
        // members and by a new slot (it sits in room the flags leave).
        uint32_t stamp = nextStamp();
        std::vector<std::shared_ptr<ManagedObject>> items;
        static uint32_t nextStamp();
        // Past a few members an index answers whether an object is one; a
        // small set (a transaction's category lines or tags) is looked
        // through in place and costs no index.
        std::unique_ptr<QSet<const ManagedObject*>> index;
        bool contains(const ManagedObject* o) const;
        void add(const std::shared_ptr<ManagedObject>& o);
        bool remove(const ManagedObject* o);
        void clear()
        {
            items.clear();
            index.reset();
            stamp = nextStamp();
        }
    };

    void prepare(const EntityDescription* entity, ManagedObjectContext* context);
    void markUpdated();
    // A change of one column: attribute slot, or to-one slot when link.
    void markColumnUpdated(bool link, int slot);
    ToManySlot& faultedToMany(int slot) const;
    void resolveToOne(int slot) const;
    // Inverse upkeep without touching the other side's inverse again.
    void rawSetToOne(int slot, const std::shared_ptr<ManagedObject>& value);
    void rawAddToMany(int slot, const std::shared_ptr<ManagedObject>& value);
    void rawRemoveToMany(int slot, const ManagedObject* value);
    void detach();
    // Puts the value in the slot; an invalid value empties it.
    void putValue(int slot, QVariant value);
    // Takes a whole row's values, one per slot, in slot order.
    void takeRowValues(std::vector<QVariant>& row);
    // The attribute value storage (see m_block).
    union Number {
        double d;
        qint64 i;
    };
    bool fitsInPlace(int slot, const QVariant& value) const;
    size_t otherCount() const;
    QVariant* others() const { return reinterpret_cast<QVariant*>(m_block.get()); }
    Number* numbers() const { return reinterpret_cast<Number*>(m_block.get() + sizeof(QVariant) * otherCount()); }
    QVariant numberValue(int slot, Number n) const;
    void releaseValues();
    // Lays the values out again for new masks; value goes to slot (the
    // others keep theirs).
    void relayValues(uint64_t present, uint64_t inPlace, int slot, QVariant value);

    const EntityDescription* m_entity = nullptr;
    ManagedObjectContext* m_context = nullptr;
    qint64 m_pk = 0;
    // Bit s is set when attribute slot s holds a value (entities of up to 64
    // attributes; a larger one keeps a value for every slot, m_dense).
    uint64_t m_present = 0;
    // Bit s is set when the value of slot s is a number of its attribute's
    // own type (a double for a number or a date, a 64-bit integer, a flag),
    // kept in 8 bytes.
    uint64_t m_inPlace = 0;
    uint16_t m_attributeCount = 0;
    uint8_t m_flags = 0;
    bool m_dense = false;
    // In the room the fields above leave before m_block.
    uint32_t m_valueStamp = 0;
    // The values that are there, in one block: first every other value as a
    // QVariant, then the numbers kept in place, each group in slot order. A
    // row leaves most attributes empty, and an empty one then takes no room;
    // a loaded book holds a great many rows. A dense object keeps a QVariant
    // for every slot.
    std::unique_ptr<std::byte[]> m_block;
    mutable std::vector<ToOneSlot> m_toOne;
    mutable std::vector<std::unique_ptr<ToManySlot>> m_toMany;
};

using ManagedObjectPtr = std::shared_ptr<ManagedObject>;

template <typename T>
ObjectFactory makeObject()
{
    return [] { return std::static_pointer_cast<ManagedObject>(std::make_shared<T>()); };
}

// --- declaration macros ------------------------------------------------------

#define TL_ENTITY(Class, EntityNameText) \
    static QString entityName() { return QStringLiteral(EntityNameText); }

#define TL_SLOT_(kind, key) \
    [this]() { static std::atomic<uint64_t> tlCache_{0}; return this->kind##Slot(tlCache_, key); }()

#define TL_STRING(getter, Setter) \
    QString getter() const { return stringAt(TL_SLOT_(attribute, #getter)); } \
    void Setter(const QString& v) { setPrimitiveValue(TL_SLOT_(attribute, #getter), v.isNull() ? QVariant() : QVariant(v)); }

#define TL_INTEGER(getter, Setter) \
    qint64 getter() const { return integerAt(TL_SLOT_(attribute, #getter)); } \
    void Setter(qint64 v) { setPrimitiveValue(TL_SLOT_(attribute, #getter), QVariant(qlonglong(v))); }

#define TL_DOUBLE(getter, Setter) \
    double getter() const { return doubleAt(TL_SLOT_(attribute, #getter)); } \
    void Setter(double v) { setPrimitiveValue(TL_SLOT_(attribute, #getter), QVariant(v)); }

#define TL_BOOL(getter, Setter) \
    bool getter() const { return boolAt(TL_SLOT_(attribute, #getter)); } \
    void Setter(bool v) { setPrimitiveValue(TL_SLOT_(attribute, #getter), QVariant(v)); }

#define TL_DATE(getter, Setter) \
    OptionalDate getter() const { return dateAt(TL_SLOT_(attribute, #getter)); } \
    void Setter(const OptionalDate& v) { setDateAt(TL_SLOT_(attribute, #getter), v); }

#define TL_STRINGLIST(getter, Setter) \
    QStringList getter() const { return stringListAt(TL_SLOT_(attribute, #getter)); } \
    void Setter(const QStringList& v) { setPrimitiveValue(TL_SLOT_(attribute, #getter), QVariant(v)); }

#define TL_BINARY(getter, Setter) \
    QByteArray getter() const { return binaryAt(TL_SLOT_(attribute, #getter)); } \
    void Setter(const QByteArray& v) { setPrimitiveValue(TL_SLOT_(attribute, #getter), v.isNull() ? QVariant() : QVariant(v)); }

#define TL_TO_ONE(Class, getter, Setter) \
    template <typename T = Class> \
    std::shared_ptr<T> getter() const { return std::dynamic_pointer_cast<T>(toOneValue(TL_SLOT_(toOne, #getter))); } \
    template <typename T> \
    void Setter(const std::shared_ptr<T>& v) { setToOneValue(TL_SLOT_(toOne, #getter), std::static_pointer_cast<ManagedObject>(v)); } \
    void Setter(std::nullptr_t) { setToOneValue(TL_SLOT_(toOne, #getter), nullptr); }

#define TL_TO_MANY(Class, getter, Cap) \
    template <typename T = Class> \
    std::vector<std::shared_ptr<T>> getter() const \
    { \
        std::vector<std::shared_ptr<T>> out; \
        for (const auto& o : toManyValue(TL_SLOT_(toMany, #getter))) \
            if (auto t = std::dynamic_pointer_cast<T>(o)) \
                out.push_back(std::move(t)); \
        return out; \
    } \
    size_t getter##Count() const { return toManyCount(TL_SLOT_(toMany, #getter)); } \
    template <typename T> \
    void add##Cap##Object(const std::shared_ptr<T>& v) { addToManyObject(TL_SLOT_(toMany, #getter), std::static_pointer_cast<ManagedObject>(v)); } \
    template <typename T> \
    void remove##Cap##Object(const std::shared_ptr<T>& v) { removeToManyObject(TL_SLOT_(toMany, #getter), std::static_pointer_cast<ManagedObject>(v)); }
