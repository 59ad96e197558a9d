/*
 * Builds trees of conditions, evaluates them on objects in memory and orders objects by sort keys.
 * The factories and the &&, || and ! operators make the nodes; evaluatePredicate walks a tree
 * recursively and hands a Compare node to evalCompare, which reads the object's value through
 * keyPlace or valueForKeyPath. A predicate without a node is empty and matches everything, and the
 * operators keep to that meaning. Conditions and sorting share compareValues and isNothing, so
 * they agree on how values rank and on what counts as missing. Evaluation changes nothing in a
 * node but its cached key place.
 */
#include "platform/foundation/Collation.h"
#include "platform/foundation/Notification.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectModel.h"

#include <optional>

namespace {

std::shared_ptr<Predicate::Node> makeNode(Predicate::Node::Kind k)
{
    auto n = std::make_shared<Predicate::Node>();
    n->kind = k;
    return n;
}

// Bool counts as a number, so true compares equal to an integer 1.
bool isNumeric(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// An invalid variant and a typed null both count as missing. Callers test this first, because
// compareValues expects two present values.
bool isNothing(const QVariant& v)
{
    return !v.isValid() || v.isNull();
}

// Three-way comparison of two present values; none when they cannot be compared.
std::optional<int> compareValues(const QVariant& a, const QVariant& b, bool ci)
{
    if (isNumeric(a) && isNumeric(b)) {
        double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    // One string is enough to compare both sides as text: the number 10 against the string "9"
    // gives -1, because "1" sorts before "9".
    if (a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString) {
        int c = a.toString().compare(b.toString(), ci ? Qt::CaseInsensitive : Qt::CaseSensitive);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    // Other types have no order here: unequal values answer none, which evalCompare turns into
    // false for Lt to Ge and true for Ne.
    if (a == b)
        return 0;
    return std::nullopt;
}

// Null when the variant holds no object or one that is not a ManagedObject; a list of objects
// gives null too.
const ManagedObject* objectIn(const QVariant& v)
{
    return dynamic_cast<const ManagedObject*>(v.value<ObjectPtr>().get());
}

// What a condition's key names in the object's entity. Conditions are
// evaluated on every unsaved object of a large save, so the answer is kept
// in the node for the last entity asked: model serial (24 bits), entity
// index (16), then the kind plus one (2) and the slot plus one (22).
enum class KeyKind { Attribute, ToOne, Other };
struct KeyPlace {
    KeyKind kind = KeyKind::Other;
    int slot = -1;
};

KeyPlace keyPlace(const Predicate::Node& n, const ManagedObject* o)
{
    const EntityDescription* e = o ? o->entity() : nullptr;
    if (!e || !e->model())
        return {};
    // Tag and answer share one 64-bit word, so a relaxed load can never pair one entity's tag with
    // another's slot, even when threads evaluate the same node.
    const uint64_t tag = (uint64_t(e->model()->serial() & 0xffffffu) << 40) | (uint64_t(uint32_t(e->index()) & 0xffffu) << 24);
    // A stored kind is at least 1, so low bits of zero mean that no answer was kept. A to-one in
    // slot 4 is kept as 2 in the kind bits and 5 in the slot bits, and read back as kind 1 (ToOne)
    // and slot 4.
    const uint64_t cached = n.keySlot.load(std::memory_order_relaxed);
    if ((cached & ~uint64_t(0xffffff)) == tag && (cached & 0xffffff) != 0)
        return {KeyKind(int((cached >> 22) & 3) - 1), int(cached & 0x3fffff) - 1};
    KeyPlace place;
    // Dotted paths, "self", to-many relationships and unknown keys stay Other with slot -1 and are
    // read by valueForKeyPath. That answer is cached as well, so the lookup by name is not
    // repeated for them.
    if (!n.keyPath.contains(QLatin1Char('.')) && n.keyPath != QLatin1String("self")) {
        if (const AttributeDescription* a = e->attribute(n.keyPath))
            place = {KeyKind::Attribute, a->slot};
        else if (const RelationshipDescription* r = e->relationship(n.keyPath); r && !r->toMany)
            place = {KeyKind::ToOne, r->slot};
    }
    // A slot too large for its 22 bits would spill into the kind, so it is returned uncached and
    // looked up again next time.
    if (place.slot + 1 < 0x3fffff)
        n.keySlot.store(tag | (uint64_t(int(place.kind) + 1) << 22) | uint64_t(place.slot + 1), std::memory_order_relaxed);
    return place;
}

bool evalCompare(const Predicate::Node& n, const ManagedObject* o)
{
    const bool ci = n.options & Predicate::CaseInsensitive;
    const KeyPlace place = keyPlace(n, o);
    if (n.objectOperand) {
        const ManagedObject* target = nullptr;
        // Owns the to-one object while target points at it.
        std::shared_ptr<ManagedObject> held;
        if (n.keyPath == QLatin1String("self"))
            target = o;
        else if (place.kind == KeyKind::ToOne)
            target = (held = o->toOneValue(place.slot)).get();
        else
            target = objectIn(valueForKeyPath(o, n.keyPath));
        // The same stored row is the same object, as in SQL (which compares
        // keys): a request kept from before its objects were let go and
        // fetched again still matches the rows it names.
        bool found = false;
        // A null operand matches an absent target, so Eq with a null object finds objects whose
        // to-one is empty. Temporary IDs are not compared: unsaved objects match by address only.
        for (const auto& x : n.objects)
            if (x.get() == target || (x && target && !x->objectID().isTemporary() && x->objectID() == target->objectID())) {
                found = true;
                break;
            }
        switch (n.op) {
        case Predicate::Eq:
        case Predicate::In:
            return found;
        case Predicate::Ne:
            return !found;
        // Objects have no order or text, so the other operators match nothing.
        default:
            return false;
        }
    }
    const QVariant v = place.kind == KeyKind::Attribute ? o->primitiveValue(place.slot) : valueForKeyPath(o, n.keyPath);
    switch (n.op) {
    case Predicate::Eq:
    case Predicate::Ne: {
        bool eq;
        // Two missing values are equal and a missing one differs from any present one. Unlike NULL
        // in plain SQL, a missing value therefore passes Ne 5.
        if (isNothing(v) || isNothing(n.value))
            eq = isNothing(v) && isNothing(n.value);
        else
            eq = compareValues(v, n.value, ci) == 0;
        return n.op == Predicate::Eq ? eq : !eq;
    }
    case Predicate::Lt:
    case Predicate::Le:
    case Predicate::Gt:
    case Predicate::Ge: {
        // A missing value is neither below nor above anything, so Lt and Ge are both false for it.
        // Negating Lt is thus not the same as Ge: !(x < 5) matches a missing x.
        if (isNothing(v) || isNothing(n.value))
            return false;
        auto c = compareValues(v, n.value, ci);
        if (!c)
            return false;
        return n.op == Predicate::Lt ? *c < 0 : n.op == Predicate::Le ? *c <= 0 : n.op == Predicate::Gt ? *c > 0 : *c >= 0;
    }
    case Predicate::BeginsWith:
    case Predicate::EndsWith:
    case Predicate::Contains: {
        if (isNothing(v) || isNothing(n.value))
            return false;
        const QString s = v.toString(), p = n.value.toString();
        // Only Contains looks at DiacriticInsensitive, and it then ignores case too, whether or
        // not CaseInsensitive is set.
        if (n.op == Predicate::Contains && (n.options & Predicate::DiacriticInsensitive))
            return platform::containsIgnoringCaseAndMarks(s, p);
        const auto cs = ci ? Qt::CaseInsensitive : Qt::CaseSensitive;
        return n.op == Predicate::BeginsWith ? s.startsWith(p, cs) : n.op == Predicate::EndsWith ? s.endsWith(p, cs) : s.contains(p, cs);
    }
    case Predicate::In: {
        // A missing value is in no list, not even one with a null element; the loop skips such
        // elements. An empty list matches nothing.
        if (isNothing(v))
            return false;
        for (const QVariant& x : n.value.toList())
            if (!isNothing(x) && compareValues(v, x, ci) == 0)
                return true;
        return false;
    }
    }
    return false;
}

} // namespace

Predicate Predicate::compare(const QString& keyPath, Op op, const QVariant& value, int options)
{
    // A variant holding an object must become an object operand, since evalCompare matches objects
    // by address or ID and not by value. The options are dropped, as they only concern text.
    if (value.canConvert<ObjectPtr>() && value.typeId() == qMetaTypeId<ObjectPtr>())
        return compareObject(keyPath, op, std::dynamic_pointer_cast<ManagedObject>(value.value<ObjectPtr>()));
    auto n = makeNode(Node::Compare);
    n->keyPath = keyPath;
    n->op = op;
    n->options = options;
    n->value = value;
    return Predicate(n);
}

Predicate Predicate::compare(const QString& keyPath, Op op, const Date& value)
{
    // The date becomes seconds as a double, so it takes the numeric branch of compareValues.
    return compare(keyPath, op, QVariant(value.timeIntervalSince1970()));
}

Predicate Predicate::compareObject(const QString& keyPath, Op op, const std::shared_ptr<ManagedObject>& object)
{
    auto n = makeNode(Node::Compare);
    n->keyPath = keyPath;
    n->op = op;
    n->objectOperand = true;
    n->objects.push_back(object);
    return Predicate(n);
}

Predicate Predicate::isNull(const QString& keyPath)
{
    // Works because evalCompare treats two missing values as equal; notNull is the exact opposite
    // through Ne.
    return compare(keyPath, Eq, QVariant());
}

Predicate Predicate::notNull(const QString& keyPath)
{
    return compare(keyPath, Ne, QVariant());
}

Predicate Predicate::in(const QString& keyPath, const QVariantList& values, int options)
{
    auto n = makeNode(Node::Compare);
    n->keyPath = keyPath;
    n->op = In;
    n->options = options;
    n->value = values;
    return Predicate(n);
}

Predicate Predicate::inObjects(const QString& keyPath, const std::vector<std::shared_ptr<ManagedObject>>& objects)
{
    auto n = makeNode(Node::Compare);
    n->keyPath = keyPath;
    n->op = In;
    n->objectOperand = true;
    n->objects = objects;
    return Predicate(n);
}

Predicate Predicate::entityIs(const QString& entityName)
{
    auto n = makeNode(Node::EntityIs);
    // For this kind of node keyPath carries the entity's name, not a key.
    n->keyPath = entityName;
    return Predicate(n);
}

Predicate Predicate::any(const QString& toManyKey, const Predicate& member)
{
    auto n = makeNode(Node::Any);
    n->keyPath = toManyKey;
    // The member condition is evaluated on the objects of the set, so its key paths start at a
    // member and not at the owner.
    n->children.push_back(member);
    return Predicate(n);
}

Predicate Predicate::containsObject(const QString& toManyKey, const std::shared_ptr<ManagedObject>& member)
{
    return any(toManyKey, compareObject(QStringLiteral("self"), Eq, member));
}

Predicate Predicate::truePredicate()
{
    return Predicate(makeNode(Node::True));
}

Predicate Predicate::falsePredicate()
{
    return Predicate(makeNode(Node::False));
}

Predicate Predicate::operator&&(const Predicate& o) const
{
    // An empty side restricts nothing, so the other side alone is the whole condition.
    if (isEmpty())
        return o;
    if (o.isEmpty())
        return *this;
    auto n = makeNode(Node::And);
    n->children = {*this, o};
    return Predicate(n);
}

Predicate Predicate::operator||(const Predicate& o) const
{
    // One side that matches everything makes the whole match everything, so the result is empty
    // and the other side is dropped.
    if (isEmpty() || o.isEmpty())
        return Predicate();
    auto n = makeNode(Node::Or);
    n->children = {*this, o};
    return Predicate(n);
}

Predicate Predicate::operator!() const
{
    auto n = makeNode(Node::Not);
    // An empty operand becomes an explicit True node, so its negation matches nothing instead of
    // staying empty.
    n->children = {isEmpty() ? truePredicate() : *this};
    return Predicate(n);
}

// Walks a dotted path one key at a time: "a.b.c" reads a, then b of that object, then c. The value
// is invalid when a step before the last yields no single object. For "self" the object must be
// owned by a shared_ptr, as shared_from_this requires.
QVariant valueForKeyPath(const ManagedObject* object, const QString& keyPath)
{
    // A plain key (most conditions) needs no splitting.
    if (!keyPath.contains(QLatin1Char('.'))) {
        if (!object)
            return {};
        if (keyPath == QLatin1String("self"))
            return QVariant::fromValue(ObjectPtr(std::const_pointer_cast<Object>(object->shared_from_this())));
        return object->valueForKey(keyPath);
    }
    const ManagedObject* o = object;
    const QStringList parts = keyPath.split(QLatin1Char('.'));
    QVariant v;
    for (int i = 0; i < parts.size(); ++i) {
        if (!o)
            return {};
        if (parts[i] == QLatin1String("self"))
            v = QVariant::fromValue(ObjectPtr(std::const_pointer_cast<Object>(o->shared_from_this())));
        else
            v = o->valueForKey(parts[i]);
        // o does not own its object; v keeps it alive until the next key has been read from it.
        if (i + 1 < parts.size())
            o = objectIn(v);
    }
    return v;
}

// And and Or stop at the first child that decides, so a cheap condition placed first spares the
// later ones. With no children And would be true and Or false. o must not be null for EntityIs and
// Any, which read it directly.
bool evaluatePredicate(const Predicate& predicate, const ManagedObject* o)
{
    const auto& n = predicate.node();
    if (!n)
        return true;
    switch (n->kind) {
    case Predicate::Node::True:
        return true;
    case Predicate::Node::False:
        return false;
    case Predicate::Node::And:
        for (const auto& c : n->children)
            if (!evaluatePredicate(c, o))
                return false;
        return true;
    case Predicate::Node::Or:
        for (const auto& c : n->children)
            if (evaluatePredicate(c, o))
                return true;
        return false;
    case Predicate::Node::Not:
        return !evaluatePredicate(n->children.front(), o);
    case Predicate::Node::EntityIs: {
        // Climbs to the root entity, so an object of a subentity matches its ancestors' names too.
        const EntityDescription* e = o->entity();
        for (; e; e = e->superentity())
            if (e->name() == n->keyPath)
                return true;
        return false;
    }
    case Predicate::Node::Any: {
        const QVariant v = o->valueForKey(n->keyPath);
        // An empty set matches nothing, and elements that are not managed objects are skipped.
        for (const QVariant& m : v.toList())
            if (const ManagedObject* mo = objectIn(m))
                if (evaluatePredicate(n->children.front(), mo))
                    return true;
        return false;
    }
    case Predicate::Node::Compare:
        return evalCompare(*n, o);
    }
    return false;
}

int compareSortValues(const QVariant& x, const QVariant& y, const SortDescriptor& s)
{
    int c;
    // Missing values sort before present ones, and two missing ones tie. The sign is flipped last,
    // so a descending sort puts them at the end.
    if (isNothing(x) || isNothing(y))
        c = isNothing(x) == isNothing(y) ? 0 : isNothing(x) ? -1 : 1;
    else
        c = compareValues(x, y, s.caseInsensitive).value_or(0);
    return s.ascending ? c : -c;
}

// The first key that differs decides. A result of 0 means a tie on all keys, so any further order
// is up to the caller's sort.
int compareObjects(const ManagedObject* a, const ManagedObject* b, const std::vector<SortDescriptor>& sort)
{
    for (const SortDescriptor& s : sort)
        if (const int c = compareSortValues(valueForKeyPath(a, s.key), valueForKeyPath(b, s.key), s); c != 0)
            return c;
    return 0;
}
