#pragma once
// Queries of the store: a small predicate tree and sort orders. They are
// translated to SQL with every value bound as a parameter (no value ever
// becomes SQL text) and can also be evaluated on objects in memory, which is
// how unsaved changes of a context take part in its fetches.
//
//     auto p = Predicate::compare("account", Predicate::Eq, account)
//            && Predicate::compare("date", Predicate::Ge, Date(...))
//            && Predicate::compare("desc", Predicate::Contains, text, Predicate::CaseInsensitive);
//     FetchRequest r("Transaction", p, {SortDescriptor("date", false)});
//
// Key paths are attribute names, to-one relationship names (compared with an
// object or with nothing), or to-one chains ending in an attribute
// ("account.GID"). Predicate::any("tags", p) holds when a member of a to-many
// relationship matches p; Predicate::contains("tags", tag) when tag is one.
#include "platform/foundation/Date.h"
#include "platform/foundation/Object.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <memory>
#include <vector>

class ManagedObject;

class Predicate {
public:
    enum Op { Eq, Ne, Lt, Le, Gt, Ge, BeginsWith, EndsWith, Contains, In };
    // DiacriticInsensitive (Contains only): neither case nor marks count, in
    // the user's locale, as the searches of the transaction lists match text.
    enum Options { None = 0, CaseInsensitive = 1, DiacriticInsensitive = 2 };

    Predicate() = default;  // the empty predicate: every object matches
    bool isEmpty() const { return !m_node; }

    static Predicate compare(const QString& keyPath, Op op, const QVariant& value, int options = None);
    static Predicate compare(const QString& keyPath, Op op, const Date& value);
    static Predicate compareObject(const QString& keyPath, Op op, const std::shared_ptr<ManagedObject>& object);
    template <typename T>
    static Predicate compare(const QString& keyPath, Op op, const std::shared_ptr<T>& object)
    {
        return compareObject(keyPath, op, std::static_pointer_cast<ManagedObject>(object));
    }
    static Predicate isNull(const QString& keyPath);
    static Predicate notNull(const QString& keyPath);
    static Predicate in(const QString& keyPath, const QVariantList& values, int options = None);
    static Predicate inObjects(const QString& keyPath, const std::vector<std::shared_ptr<ManagedObject>>& objects);
    // The object's entity is the given one or below it.
    static Predicate entityIs(const QString& entityName);
    static Predicate any(const QString& toManyKey, const Predicate& member);
    static Predicate containsObject(const QString& toManyKey, const std::shared_ptr<ManagedObject>& member);
    template <typename T>
    static Predicate contains(const QString& toManyKey, const std::shared_ptr<T>& member)
    {
        return containsObject(toManyKey, std::static_pointer_cast<ManagedObject>(member));
    }
    static Predicate truePredicate();
    static Predicate falsePredicate();

    Predicate operator&&(const Predicate& o) const;
    Predicate operator||(const Predicate& o) const;
    Predicate operator!() const;

    struct Node;
    const std::shared_ptr<const Node>& node() const { return m_node; }

private:
    explicit Predicate(std::shared_ptr<const Node> n) : m_node(std::move(n)) {}
    std::shared_ptr<const Node> m_node;
};

struct Predicate::Node {
    enum Kind { Compare, And, Or, Not, Any, True, False, EntityIs } kind = True;
    QString keyPath;
    Op op = Eq;
    int options = 0;
    QVariant value;                                   // attribute value, or list for In
    std::vector<std::shared_ptr<ManagedObject>> objects;  // object operands (null entry = nothing)
    bool objectOperand = false;
    std::vector<Predicate> children;
    // Where a plain key sits in the entity last asked about (filled when
    // first evaluated in memory; see Predicate.cpp).
    mutable std::atomic<uint64_t> keySlot{0};
};

// Evaluates a predicate on an object in memory, with the same meaning as
// its SQL form.
bool evaluatePredicate(const Predicate& predicate, const ManagedObject* object);

struct SortDescriptor {
    QString key;
    bool ascending = true;
    bool caseInsensitive = false;
    SortDescriptor() = default;
    SortDescriptor(QString k, bool asc = true, bool ci = false) : key(std::move(k)), ascending(asc), caseInsensitive(ci) {}
};

struct FetchRequest {
    QString entityName;
    Predicate predicate;
    std::vector<SortDescriptor> sortDescriptors;
    int fetchLimit = 0;          // 0: no limit
    bool includesSubentities = true;
    // Reads the table's rows in their stored order instead of looking them
    // up through an index: faster when the indexed terms keep most of the
    // rows and the others few (a text sought in every account's rows).
    bool scansTable = false;

    FetchRequest() = default;
    explicit FetchRequest(QString entity, Predicate p = {}, std::vector<SortDescriptor> sort = {})
        : entityName(std::move(entity)), predicate(std::move(p)), sortDescriptors(std::move(sort)) {}
};

// Orders two objects by the sort descriptors: negative, 0 or positive.
int compareObjects(const ManagedObject* a, const ManagedObject* b, const std::vector<SortDescriptor>& sort);
// Orders two values of one descriptor's key path as compareObjects does, for
// a sort that reads each object's value once.
int compareSortValues(const QVariant& a, const QVariant& b, const SortDescriptor& sort);
// The value of a key path ("account.name") on an object: an attribute value,
// or an ObjectPtr for a relationship; invalid when a link is missing.
QVariant valueForKeyPath(const ManagedObject* object, const QString& keyPath);
