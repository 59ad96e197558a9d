/*
 * Keeps the values and links of one stored object in memory and carries each change to the linked
 * objects and to the context. Up to 64 attributes are packed into one block that two bit masks
 * describe; a larger entity gets one QVariant per slot. To-one links and to-many sets are loaded
 * on first use, through the context. The public setters validate, update the inverse side, then
 * call raw setters that touch one side only, so a raw setter called alone leaves a relationship
 * half changed. An object must be prepared with its entity before it takes values, and must be
 * owned by a shared_ptr before its relationships change.
 */
#include "platform/store/ManagedObject.h"

#include "platform/foundation/LogSink.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/StoreRows.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <new>
#include <optional>

namespace {

// Finds a property's slot by name once per model and remembers it in the caller's cache word: the
// model's serial in the upper 32 bits, slot + 1 in the lower. Slot 4 in model 3 is kept as
// 0x300000005. The key is the model, not the entity, so one cache must serve only entities that
// give the name the same slot.
int cachedSlot(std::atomic<uint64_t>& cache, const EntityDescription* e, const char* name, int kind)
{
    if (!e)
        return -1;
    const uint64_t serial = e->model()->serial();
    // Relaxed order is enough because the whole answer travels in one 64-bit word: a thread sees
    // either an old pair or a new one, never a mix.
    const uint64_t c = cache.load(std::memory_order_relaxed);
    if ((c >> 32) == serial)
        return int(uint32_t(c & 0xffffffffu)) - 1;
    const QString n = QString::fromLatin1(name);
    int slot = kind == 0 ? e->attributeSlot(n) : kind == 1 ? e->toOneSlot(n) : e->toManySlot(n);
    if (slot < 0)
        logMessage("Store", LogLevel::Error, "Entity %@ has no property %@", e->name(), n);
    // A failed look-up is kept too, as 0 in the lower half, which reads back as -1, so the error
    // is logged when the name is looked up and not on each cached answer.
    cache.store((serial << 32) | uint32_t(slot + 1), std::memory_order_relaxed);
    return slot;
}
} // namespace

ManagedObject::~ManagedObject()
{
    // The block is raw bytes, so freeing it runs no destructors; the QVariants inside must be
    // ended by hand first.
    releaseValues();
}

namespace {

// Members up to which a set is looked through rather than indexed.
constexpr size_t kUnindexedMembers = 16;

} // namespace

bool ManagedObject::ToManySlot::contains(const ManagedObject* o) const
{
    if (index)
        return index->contains(o);
    return std::any_of(items.begin(), items.end(), [o](const auto& p) { return p.get() == o; });
}

// One counter serves the sets of all objects, so two changes get different stamps, even in
// different sets, until the 32 bits wrap. The first stamp is 1.
uint32_t ManagedObject::ToManySlot::nextStamp()
{
    static std::atomic<uint32_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Appends a member unless it is already there, so the items keep the order of adding and hold no
// duplicates. The stamp moves only when the set really changes.
void ManagedObject::ToManySlot::add(const std::shared_ptr<ManagedObject>& o)
{
    if (index) {
        // One look-up: a member already there leaves the size as it was.
        const qsizetype before = index->size();
        index->insert(o.get());
        if (index->size() == before)
            return;
    } else if (contains(o.get())) {
        return;
    }
    items.push_back(o);
    stamp = nextStamp();
    // The 17th member brings the index into being, filled from the items. It is not dropped again
    // when the set shrinks, so from then on both containers must be changed together.
    if (!index && items.size() > kUnindexedMembers) {
        index = std::make_unique<QSet<const ManagedObject*>>();
        index->reserve(qsizetype(items.size()));
        for (const auto& p : items)
            index->insert(p.get());
    }
}

// Answers whether the object was a member. With an index, non-members are turned away without a
// scan; a real removal still searches the items and shifts the later ones down, which keeps their
// order.
bool ManagedObject::ToManySlot::remove(const ManagedObject* o)
{
    if (index && !index->remove(o))
        return false;
    auto it = std::find_if(items.begin(), items.end(), [o](const auto& p) { return p.get() == o; });
    if (it == items.end())
        return index != nullptr;
    items.erase(it);
    stamp = nextStamp();
    return true;
}

// Gives the object its entity's layout with no values, no links and no loaded sets. A null entity
// is not allowed here.
void ManagedObject::prepare(const EntityDescription* entity, ManagedObjectContext* context)
{
    // Must come before the new count and m_dense are set: the number of QVariants to destroy is
    // worked out from the old layout.
    releaseValues();
    m_entity = entity;
    m_context = context;
    m_attributeCount = uint16_t(entity->attributes().size());
    // The masks have one bit per slot in 64 bits, so an entity with 65 attributes can't use them.
    // Its block holds a live QVariant for each slot from the start, invalid while unset, and the
    // masks stay zero.
    m_dense = m_attributeCount > 64;
    if (m_dense) {
        m_block.reset(new std::byte[sizeof(QVariant) * m_attributeCount]);
        for (size_t i = 0; i < m_attributeCount; ++i)
            new (others() + i) QVariant();
    }
    m_toOne.assign(entity->toOneRelationships().size(), ToOneSlot());
    m_toMany.clear();
    m_toMany.resize(entity->toManyRelationships().size());
}

// Cuts the object off from its context and drops its references to other objects. Attribute values
// stay readable; links then read as null and sets as empty, since nothing can be loaded without a
// context.
void ManagedObject::detach()
{
    for (auto& s : m_toOne)
        s = ToOneSlot();
    for (auto& s : m_toMany)
        s.reset();
    m_context = nullptr;
}

QString ManagedObject::description() const
{
    return QStringLiteral("<%1 %2>").arg(m_entity ? m_entity->name() : QStringLiteral("?")).arg(m_pk);
}

int ManagedObject::attributeSlot(std::atomic<uint64_t>& cache, const char* name) const
{
    return cachedSlot(cache, m_entity, name, 0);
}

int ManagedObject::toOneSlot(std::atomic<uint64_t>& cache, const char* name) const
{
    return cachedSlot(cache, m_entity, name, 1);
}

int ManagedObject::toManySlot(std::atomic<uint64_t>& cache, const char* name) const
{
    return cachedSlot(cache, m_entity, name, 2);
}

// ---------------------------------------------------------------------------
// Attribute values

bool ManagedObject::fitsInPlace(int slot, const QVariant& value) const
{
    if (m_dense || !value.isValid() || value.isNull())
        return false;
    switch (m_entity->attributes()[size_t(slot)]->type) {
    case AttributeType::Double:
    case AttributeType::Date:
        return value.typeId() == QMetaType::Double;
    case AttributeType::Integer:
        return value.typeId() == QMetaType::LongLong;
    case AttributeType::Boolean:
        return value.typeId() == QMetaType::Bool;
    default:
        return false;
    }
}

// How many live QVariants stand at the front of the block: all slots when dense, otherwise those
// present but not in place. It is right only while the masks match the block.
size_t ManagedObject::otherCount() const
{
    return m_dense ? m_attributeCount : size_t(std::popcount(m_present & ~m_inPlace));
}

QVariant ManagedObject::numberValue(int slot, Number n) const
{
    switch (m_entity->attributes()[size_t(slot)]->type) {
    case AttributeType::Integer:
        return QVariant(qlonglong(n.i));
    case AttributeType::Boolean:
        return QVariant(n.i != 0);
    default:
        return QVariant(n.d);
    }
}

// Destroys the QVariants and frees the block, leaving no values. The masks are cleared last
// because otherCount reads them. A dense object has no block afterwards and needs prepare before
// its values are used again.
void ManagedObject::releaseValues()
{
    ++m_valueStamp;
    if (m_block) {
        QVariant* v = others();
        for (size_t i = 0, n = otherCount(); i < n; ++i)
            v[i].~QVariant();
        m_block.reset();
    }
    m_present = 0;
    m_inPlace = 0;
}

// Rebuilds the block when one slot appears, disappears or changes form. The block holds the
// QVariants in slot order, then the numbers in slot order. With slots 0 and 3 as QVariants and 1
// in place, adding an integer in slot 2 gives present 1111, inPlace 0110, and the block QVariant
// 0, QVariant 3, number 1, number 2. The new masks may differ from the old ones only in the slot's
// bit.
void ManagedObject::relayValues(uint64_t present, uint64_t inPlace, int slot, QVariant value)
{
    // Only the slot's room changes; every other value keeps its form and is
    // moved over bitwise (a QVariant is relocatable), so that an object that
    // gets its values one by one, as a new one does, pays no copy of each.
    static_assert(QTypeInfo<QVariant>::isRelocatable);
    const size_t otherTotal = size_t(std::popcount(present & ~inPlace));
    const size_t numberTotal = size_t(std::popcount(inPlace));
    std::unique_ptr<std::byte[]> block;
    if (otherTotal + numberTotal > 0)
        block.reset(new std::byte[sizeof(QVariant) * otherTotal + sizeof(Number) * numberTotal]);
    auto* newOthers = reinterpret_cast<QVariant*>(block.get());
    auto* newNumbers = reinterpret_cast<Number*>(block.get() + sizeof(QVariant) * otherTotal);
    QVariant* oldOthers = others();
    Number* oldNumbers = numbers();
    size_t oldOther = 0, oldNumber = 0, newOther = 0, newNumber = 0;
    const uint64_t slotBit = uint64_t(1) << slot;
    // Walks the slots from the lowest up, taking the lowest set bit and then clearing it. Old and
    // new masks are joined so that a slot being removed is still visited and its old QVariant
    // destroyed.
    for (uint64_t left = m_present | present; left; left &= left - 1) {
        const uint64_t bit = left & (~left + 1);
        if (bit == slotBit) {
            if (m_present & bit) {
                if (m_inPlace & bit)
                    ++oldNumber;
                else
                    oldOthers[oldOther++].~QVariant();
            }
            if (!(present & bit))
                continue;
            if (inPlace & bit) {
                Number n{};
                const AttributeType type = m_entity->attributes()[size_t(slot)]->type;
                if (type == AttributeType::Double || type == AttributeType::Date)
                    n.d = value.toDouble();
                else
                    n.i = value.toLongLong();
                newNumbers[newNumber++] = n;
            } else {
                new (newOthers + newOther++) QVariant(std::move(value));
            }
            continue;
        }
        // The bytes are now owned by the new block, so the old QVariant must not be destroyed as
        // well; that would release its data twice.
        if (m_inPlace & bit)
            newNumbers[newNumber++] = oldNumbers[oldNumber++];
        else
            std::memcpy(static_cast<void*>(newOthers + newOther++), static_cast<const void*>(oldOthers + oldOther++), sizeof(QVariant));
    }
    // The old block holds nothing alive any more.
    ++m_valueStamp;
    // Frees the old bytes without running destructors, which is right only because each old
    // QVariant was either moved over or destroyed in the loop.
    m_block = std::move(block);
    m_present = present;
    m_inPlace = inPlace;
}

// Stores a value without telling the context or the journal; setPrimitiveValue does that. An
// invalid QVariant removes the slot's value, while a valid but null one is kept as a QVariant.
void ManagedObject::putValue(int slot, QVariant value)
{
    if (slot < 0 || slot >= m_attributeCount)
        return;
    // The stamp rises even when nothing turns out to change, so a new stamp means the values may
    // differ, not that they do.
    ++m_valueStamp;
    if (m_dense) {
        others()[size_t(slot)] = std::move(value);
        return;
    }
    const uint64_t bit = uint64_t(1) << slot;
    const bool inPlace = fitsInPlace(slot, value);
    const uint64_t present = value.isValid() ? (m_present | bit) : (m_present & ~bit);
    const uint64_t placed = inPlace ? (m_inPlace | bit) : (m_inPlace & ~bit);
    if (present == m_present && placed == m_inPlace) {
        if (!(present & bit))
            return;
        // Same room as before: the value is written over the old one.
        if (inPlace) {
            // A value's position is the number of set bits below its own. With m_inPlace 10110 and
            // slot 4, the bits below are 0110, so the number is at index 2.
            Number& n = numbers()[size_t(std::popcount(m_inPlace & (bit - 1)))];
            if (m_entity->attributes()[size_t(slot)]->type == AttributeType::Double || m_entity->attributes()[size_t(slot)]->type == AttributeType::Date)
                n.d = value.toDouble();
            else
                n.i = value.toLongLong();
        } else {
            others()[size_t(std::popcount(m_present & ~m_inPlace & (bit - 1)))] = std::move(value);
        }
        return;
    }
    relayValues(present, placed, slot, std::move(value));
}

// Takes a whole row at once, moving the values out of the caller's vector, and tells neither
// context nor journal. Values past the attribute count are ignored. If the row is shorter, the
// remaining slots end up without a value in the packed form but keep their old one in the dense
// form.
void ManagedObject::takeRowValues(std::vector<QVariant>& row)
{
    ++m_valueStamp;
    if (m_dense) {
        for (size_t i = 0; i < row.size() && i < m_attributeCount; ++i)
            others()[i] = std::move(row[i]);
        return;
    }
    uint64_t present = 0, inPlace = 0;
    for (size_t i = 0; i < row.size() && i < m_attributeCount; ++i)
        if (row[i].isValid()) {
            present |= uint64_t(1) << i;
            if (fitsInPlace(int(i), row[i]))
                inPlace |= uint64_t(1) << i;
        }
    releaseValues();
    const size_t otherTotal = size_t(std::popcount(present & ~inPlace));
    const size_t numberTotal = size_t(std::popcount(inPlace));
    if (otherTotal + numberTotal == 0)
        return;
    // The masks are set only once the block exists: if the allocation throws, the object is left
    // empty instead of claiming values it doesn't have.
    m_block.reset(new std::byte[sizeof(QVariant) * otherTotal + sizeof(Number) * numberTotal]);
    m_present = present;
    m_inPlace = inPlace;
    QVariant* o = others();
    Number* n = numbers();
    for (size_t i = 0; i < row.size() && i < m_attributeCount; ++i) {
        const uint64_t bit = uint64_t(1) << i;
        if (!(present & bit))
            continue;
        if (inPlace & bit) {
            Number x{};
            // The row value's own type is enough to choose the field: fitsInPlace let a Double
            // through only for Double and Date attributes, and LongLong or Bool only for the
            // integer kinds.
            if (row[i].typeId() == QMetaType::Double)
                x.d = row[i].toDouble();
            else
                x.i = row[i].toLongLong();
            *n++ = x;
        } else {
            new (o++) QVariant(std::move(row[i]));
        }
    }
}

// Returns a copy, so later changes to the object don't reach it. An unset slot and one out of
// range both answer an invalid QVariant.
QVariant ManagedObject::primitiveValue(int slot) const
{
    if (slot < 0 || slot >= m_attributeCount)
        return QVariant();
    if (m_dense)
        return others()[size_t(slot)];
    const uint64_t bit = uint64_t(1) << slot;
    if (!(m_present & bit))
        return QVariant();
    if (m_inPlace & bit)
        return numberValue(slot, numbers()[size_t(std::popcount(m_inPlace & (bit - 1)))]);
    return others()[size_t(std::popcount(m_present & ~m_inPlace & (bit - 1)))];
}

void ManagedObject::markUpdated()
{
    if (m_context)
        m_context->markUpdated(this);
}

// With link true the slot counts among the to-one relationships, otherwise among the attributes.
// Nothing happens on a detached object.
void ManagedObject::markColumnUpdated(bool link, int slot)
{
    if (m_context)
        m_context->markColumnUpdated(this, link, slot);
}

// The tracked way to change an attribute: it does nothing for an equal value, otherwise journals
// the old value, stores the new one and marks the column.
void ManagedObject::setPrimitiveValue(int slot, const QVariant& value)
{
    if (slot < 0 || slot >= m_attributeCount)
        return;
    const QVariant v = primitiveValue(slot);
    // The types are compared as well because QVariant equality converts between numbers: 1 and 1.0
    // are equal, yet storing one over the other changes the value's form.
    if (v.isValid() == value.isValid() && v == value && v.typeId() == value.typeId())
        return;
    if (m_context && m_context->m_journal)
        m_context->noteAttributeChange(this, slot, v);
    putValue(slot, value);
    // Runs after putValue, with the new value. Only inserted objects are reported, and only once
    // the context has built its index of them.
    if (m_context && (m_flags & kInserted) && m_context->m_insertedIndexBuilt)
        m_context->noteInsertedValue(this, slot, value);
    markColumnUpdated(false, slot);
}

// An absent or null value and a slot out of range give no date, but a stored 0 is a real date,
// zero seconds from the reference point.
OptionalDate ManagedObject::dateAt(int slot) const
{
    // A number kept in place reads without a QVariant made and dropped: the
    // transaction lists read the dates of every row they hold on a refresh.
    if (!m_dense && slot >= 0 && slot < m_attributeCount) {
        const uint64_t bit = uint64_t(1) << slot;
        if (!(m_present & bit))
            return std::nullopt;
        if (m_inPlace & bit) {
            const Number n = numbers()[size_t(std::popcount(m_inPlace & (bit - 1)))];
            switch (m_entity->attributes()[size_t(slot)]->type) {
            case AttributeType::Integer:
                return Date(double(n.i));
            case AttributeType::Boolean:
                return Date(n.i != 0 ? 1.0 : 0.0);
            default:
                return Date(n.d);
            }
        }
    }
    // Handles what the quick path leaves: dense objects, slots out of range and values kept as
    // QVariants, which are converted to a double.
    const QVariant& v = primitiveValue(slot);
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    return Date(v.toDouble());
}

// No date becomes an invalid QVariant, which removes the stored value.
void ManagedObject::setDateAt(int slot, const OptionalDate& d)
{
    setPrimitiveValue(slot, d ? QVariant(d->timeIntervalSince1970()) : QVariant());
}

// Turns a stored row key into an object, at most once per link. A row that can't be found leaves
// the link null and is not looked up again.
void ManagedObject::resolveToOne(int slot) const
{
    ToOneSlot& s = m_toOne[size_t(slot)];
    if (s.resolved)
        return;
    // Set before the look-up, so that a nested request for the same link returns instead of
    // starting over.
    s.resolved = true;
    if (s.pk == 0 || s.entity < 0 || !m_context)
        return;
    // The slot keeps the entity's position in the model, while an object ID needs its table index,
    // so one is translated into the other.
    const EntityDescription* e = m_context->model().entities()[size_t(s.entity)].get();
    s.object = m_context->existingObjectWithID({e->tableIndex(), s.pk});
}

std::shared_ptr<ManagedObject> ManagedObject::toOneValue(int slot) const
{
    if (slot < 0 || size_t(slot) >= m_toOne.size())
        return nullptr;
    resolveToOne(slot);
    return m_toOne[size_t(slot)].object;
}

// Changes this side of a link only; the caller looks after the inverse and the slot's range. The
// link is resolved first so that the journal receives the real previous object.
void ManagedObject::rawSetToOne(int slot, const std::shared_ptr<ManagedObject>& value)
{
    resolveToOne(slot);
    ToOneSlot& s = m_toOne[size_t(slot)];
    if (s.object == value)
        return;
    if (m_context && m_context->m_journal)
        m_context->noteToOneChange(this, slot, s.object);
    s.object = value;
    // The old row key no longer describes the link, which from now on is the object alone.
    s.pk = 0;
    s.entity = -1;
    if (m_context)
        m_context->notePendingLink(this, slot, value);
    markColumnUpdated(true, slot);
}

// Returns the set, loading it on first use. Without a context, without a primary key or when newly
// inserted, the object has no rows to read, so its set starts out empty and complete.
ManagedObject::ToManySlot& ManagedObject::faultedToMany(int slot) const
{
    auto& p = m_toMany[size_t(slot)];
    if (!p) {
        p = std::make_unique<ToManySlot>();
        if (!m_context || m_pk == 0 || isInserted())
            p->loaded = true;
    }
    if (!p->loaded) {
        p->loaded = true;  // before loading: the load adds through the same slot
        m_context->loadToMany(this, slot);
    }
    return *p;
}

// Keeps a set in step with a member's to-one link. It neither marks the set dirty nor journals it,
// because the change is recorded on the member's link.
void ManagedObject::rawAddToMany(int slot, const std::shared_ptr<ManagedObject>& value)
{
    auto& p = m_toMany[size_t(slot)];
    if (!p && (m_pk == 0 || !m_context)) {
        p = std::make_unique<ToManySlot>();
        p->loaded = true;  // a new object's sets are complete from the start
    }
    if (!p || !p->loaded)
        return;  // not loaded: the next load reads the other side's current state
    p->add(value);
}

void ManagedObject::rawRemoveToMany(int slot, const ManagedObject* value)
{
    auto& p = m_toMany[size_t(slot)];
    if (!p || !p->loaded)
        return;
    p->remove(value);
}

// Moves a link together with its inverse. In a one-to-one relationship with A-B and C-D paired,
// setting A to D clears B's link, then C's, points D at A and finally A at D, leaving B and C
// unlinked.
void ManagedObject::setToOneValue(int slot, const std::shared_ptr<ManagedObject>& valueIn)
{
    if (slot < 0 || size_t(slot) >= m_toOne.size())
        return;
    std::shared_ptr<ManagedObject> value = valueIn;
    // Only a saved object can be found again in this context; a temporary ID gives null, and the
    // link stays as it was.
    if (value && value->m_context != m_context && m_context) {
        // An object of another context stands for the same row here.
        value = value->objectID().isTemporary() ? nullptr : m_context->existingObjectWithID(value->objectID());
        if (!value) {
            logMessage("Store", LogLevel::Warning, "%@: cannot relate to an object of another context", description());
            return;
        }
    }
    const RelationshipDescription* r = m_entity->toOneRelationships()[size_t(slot)];
    if (value && !value->m_entity->isKindOf(r->destination)) {
        logMessage("Store", LogLevel::Error, "%@.%@: wrong destination %@", m_entity->name(), r->name, value->m_entity->name());
        return;
    }
    resolveToOne(slot);
    // Holding a shared_ptr keeps the old partner alive while both sides are being unlinked.
    std::shared_ptr<ManagedObject> old = m_toOne[size_t(slot)].object;
    if (old == value)
        return;
    auto self = std::static_pointer_cast<ManagedObject>(shared_from_this());
    if (const RelationshipDescription* inv = r->inverse) {
        if (old) {
            if (inv->toMany)
                old->rawRemoveToMany(inv->slot, this);
            else
                old->rawSetToOne(inv->slot, nullptr);
        }
        if (value) {
            if (inv->toMany) {
                value->rawAddToMany(inv->slot, self);
            } else {
                // Without this, a partner known only by its row key would be missed and would keep
                // pointing at the value.
                value->resolveToOne(inv->slot);
                std::shared_ptr<ManagedObject> partner = value->m_toOne[size_t(inv->slot)].object;
                if (partner && partner.get() != this)
                    partner->rawSetToOne(slot, nullptr);
                value->rawSetToOne(inv->slot, self);
            }
        }
    }
    rawSetToOne(slot, value);
}

// Returns a copy of the list, so a caller may change the relationship while going through it.
std::vector<std::shared_ptr<ManagedObject>> ManagedObject::toManyValue(int slot) const
{
    if (slot < 0 || size_t(slot) >= m_toMany.size())
        return {};
    return faultedToMany(slot).items;
}

size_t ManagedObject::toManyCount(int slot) const
{
    if (slot < 0 || size_t(slot) >= m_toMany.size())
        return 0;
    return faultedToMany(slot).items.size();
}

// The last in the set's own order, which for members added after loading is the newest. The whole
// set is loaded if needed.
std::shared_ptr<ManagedObject> ManagedObject::lastToManyObject(int slot) const
{
    if (slot < 0 || size_t(slot) >= m_toMany.size())
        return nullptr;
    const auto& items = faultedToMany(slot).items;
    return items.empty() ? nullptr : items.back();
}

// With a to-one inverse the member's link is what changes; otherwise both sets are changed, marked
// dirty and journaled. Adding an existing member has no effect.
void ManagedObject::addToManyObject(int slot, const std::shared_ptr<ManagedObject>& valueIn)
{
    if (slot < 0 || size_t(slot) >= m_toMany.size() || !valueIn)
        return;
    std::shared_ptr<ManagedObject> value = valueIn;
    if (value->m_context != m_context && m_context) {
        value = value->objectID().isTemporary() ? nullptr : m_context->existingObjectWithID(value->objectID());
        if (!value)
            return;
    }
    const RelationshipDescription* r = m_entity->toManyRelationships()[size_t(slot)];
    if (!value->m_entity->isKindOf(r->destination)) {
        logMessage("Store", LogLevel::Error, "%@.%@: wrong destination %@", m_entity->name(), r->name, value->m_entity->name());
        return;
    }
    auto self = std::static_pointer_cast<ManagedObject>(shared_from_this());
    if (r->inverse && !r->inverse->toMany) {
        // The member's link says where it belongs: a set not in memory yet
        // stays so (its load reads that link), so that adding to a large set
        // never reads all of it.
        value->setToOneValue(r->inverse->slot, self);
        // setToOneValue may already have added the member to this set, or may have returned early
        // because the link was in place; add ignores duplicates, so both cases end the same.
        if (StoreRows::isToManyInMemory(*this, slot))
            faultedToMany(slot).add(value);
        return;
    }
    ToManySlot& mine = faultedToMany(slot);
    if (mine.contains(value.get()))
        return;
    mine.add(value);
    mine.dirty = true;
    markUpdated();
    if (m_context && m_context->m_journal)
        m_context->noteSetChange(this, slot, value, true);
    if (r->inverse) {
        ToManySlot& theirs = value->faultedToMany(r->inverse->slot);
        // Membership must be tested before the add below, or the journal would miss the change on
        // the other side.
        if (!theirs.contains(this) && m_context && m_context->m_journal)
            m_context->noteSetChange(value.get(), r->inverse->slot, self, true);
        theirs.add(self);
        theirs.dirty = true;
        value->markUpdated();
    }
}

void ManagedObject::removeToManyObject(int slot, const std::shared_ptr<ManagedObject>& value)
{
    if (slot < 0 || size_t(slot) >= m_toMany.size() || !value)
        return;
    const RelationshipDescription* r = m_entity->toManyRelationships()[size_t(slot)];
    if (r->inverse && !r->inverse->toMany) {
        // The link is cleared only if it points here; otherwise removing a non-member would take
        // it away from its real owner.
        if (value->toOneValue(r->inverse->slot).get() == this)
            value->setToOneValue(r->inverse->slot, nullptr);
        if (StoreRows::isToManyInMemory(*this, slot))
            faultedToMany(slot).remove(value.get());
        return;
    }
    ToManySlot& mine = faultedToMany(slot);
    if (!mine.remove(value.get()))
        return;
    mine.dirty = true;
    markUpdated();
    const bool journal = m_context && m_context->m_journal;
    if (journal)
        m_context->noteSetChange(this, slot, value, false);
    if (r->inverse) {
        ToManySlot& theirs = value->faultedToMany(r->inverse->slot);
        // As when adding, the test comes before the removal, so only a real change on the other
        // side is journaled.
        if (journal && theirs.contains(this))
            m_context->noteSetChange(value.get(), r->inverse->slot, std::static_pointer_cast<ManagedObject>(shared_from_this()), false);
        theirs.remove(this);
        theirs.dirty = true;
        value->markUpdated();
    }
}

// Attributes are looked up before relationships. An unknown key, an unset attribute and an empty
// link all answer an invalid QVariant, while an empty set answers an empty list.
QVariant ManagedObject::valueForKey(const QString& key) const
{
    if (!m_entity)
        return {};
    if (const AttributeDescription* a = m_entity->attribute(key))
        return primitiveValue(a->slot);
    if (const RelationshipDescription* r = m_entity->relationship(key)) {
        if (r->toMany) {
            QVariantList l;
            for (const auto& o : toManyValue(r->slot))
                l << QVariant::fromValue(ObjectPtr(o));
            return l;
        }
        auto o = toOneValue(r->slot);
        return o ? QVariant::fromValue(ObjectPtr(o)) : QVariant();
    }
    return {};
}

// Goes through the tracked setters. Unknown keys and to-many relationships are ignored.
void ManagedObject::setValueForKey(const QString& key, const QVariant& value)
{
    if (!m_entity)
        return;
    if (const AttributeDescription* a = m_entity->attribute(key)) {
        setPrimitiveValue(a->slot, value);
        return;
    }
    // A value that holds no managed object converts to a null pointer, which clears the link.
    if (const RelationshipDescription* r = m_entity->relationship(key); r && !r->toMany)
        setToOneValue(r->slot, std::dynamic_pointer_cast<ManagedObject>(value.value<ObjectPtr>()));
}
