#include "platform/store/ManagedObject.h"

#include "platform/foundation/LogSink.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/StoreRows.h"

#include <algorithm>

namespace {
const QVariant kNoValue;

int cachedSlot(std::atomic<uint64_t>& cache, const EntityDescription* e, const char* name, int kind)
{
    if (!e)
        return -1;
    const uint64_t serial = e->model()->serial();
    const uint64_t c = cache.load(std::memory_order_relaxed);
    if ((c >> 32) == serial)
        return int(uint32_t(c & 0xffffffffu)) - 1;
    const QString n = QString::fromLatin1(name);
    int slot = kind == 0 ? e->attributeSlot(n) : kind == 1 ? e->toOneSlot(n) : e->toManySlot(n);
    if (slot < 0)
        logMessage("Store", LogLevel::Error, "Entity %@ has no property %@", e->name(), n);
    cache.store((serial << 32) | uint32_t(slot + 1), std::memory_order_relaxed);
    return slot;
}
} // namespace

ManagedObject::~ManagedObject() = default;

void ManagedObject::ToManySlot::add(const std::shared_ptr<ManagedObject>& o)
{
    if (members.insert(o.get()).second)
        items.push_back(o);
}

bool ManagedObject::ToManySlot::remove(const ManagedObject* o)
{
    if (!members.erase(o))
        return false;
    auto it = std::find_if(items.begin(), items.end(), [o](const auto& p) { return p.get() == o; });
    if (it != items.end())
        items.erase(it);
    return true;
}

void ManagedObject::prepare(const EntityDescription* entity, ManagedObjectContext* context)
{
    m_entity = entity;
    m_context = context;
    m_values.assign(entity->attributes().size(), QVariant());
    m_toOne.assign(entity->toOneRelationships().size(), ToOneSlot());
    m_toMany.clear();
    m_toMany.resize(entity->toManyRelationships().size());
}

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

const QVariant& ManagedObject::primitiveValue(int slot) const
{
    if (slot < 0 || size_t(slot) >= m_values.size())
        return kNoValue;
    return m_values[size_t(slot)];
}

void ManagedObject::markUpdated()
{
    if (m_context)
        m_context->markUpdated(this);
}

void ManagedObject::setPrimitiveValue(int slot, const QVariant& value)
{
    if (slot < 0 || size_t(slot) >= m_values.size())
        return;
    QVariant& v = m_values[size_t(slot)];
    if (v.isValid() == value.isValid() && v == value && v.typeId() == value.typeId())
        return;
    if (m_context && m_context->m_journal)
        m_context->noteAttributeChange(this, slot, v);
    v = value;
    if (m_context && (m_flags & kInserted) && m_context->m_insertedIndexBuilt)
        m_context->noteInsertedValue(this, slot, value);
    markUpdated();
}

OptionalDate ManagedObject::dateAt(int slot) const
{
    const QVariant& v = primitiveValue(slot);
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    return Date(v.toDouble());
}

void ManagedObject::setDateAt(int slot, const OptionalDate& d)
{
    setPrimitiveValue(slot, d ? QVariant(d->timeIntervalSince1970()) : QVariant());
}

void ManagedObject::resolveToOne(int slot) const
{
    ToOneSlot& s = m_toOne[size_t(slot)];
    if (s.resolved)
        return;
    s.resolved = true;
    if (s.pk == 0 || s.entity < 0 || !m_context)
        return;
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

void ManagedObject::rawSetToOne(int slot, const std::shared_ptr<ManagedObject>& value)
{
    resolveToOne(slot);
    ToOneSlot& s = m_toOne[size_t(slot)];
    if (s.object == value)
        return;
    if (m_context && m_context->m_journal)
        m_context->noteToOneChange(this, slot, s.object);
    s.object = value;
    s.pk = 0;
    s.entity = -1;
    markUpdated();
}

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

void ManagedObject::setToOneValue(int slot, const std::shared_ptr<ManagedObject>& valueIn)
{
    if (slot < 0 || size_t(slot) >= m_toOne.size())
        return;
    std::shared_ptr<ManagedObject> value = valueIn;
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

std::shared_ptr<ManagedObject> ManagedObject::lastToManyObject(int slot) const
{
    if (slot < 0 || size_t(slot) >= m_toMany.size())
        return nullptr;
    const auto& items = faultedToMany(slot).items;
    return items.empty() ? nullptr : items.back();
}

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
        if (StoreRows::isToManyInMemory(*this, slot))
            faultedToMany(slot).add(value);
        return;
    }
    ToManySlot& mine = faultedToMany(slot);
    if (mine.members.count(value.get()))
        return;
    mine.add(value);
    mine.dirty = true;
    markUpdated();
    if (m_context && m_context->m_journal)
        m_context->noteSetChange(this, slot, value, true);
    if (r->inverse) {
        ToManySlot& theirs = value->faultedToMany(r->inverse->slot);
        if (!theirs.members.count(this) && m_context && m_context->m_journal)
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
        if (journal && theirs.members.count(this))
            m_context->noteSetChange(value.get(), r->inverse->slot, std::static_pointer_cast<ManagedObject>(shared_from_this()), false);
        theirs.remove(this);
        theirs.dirty = true;
        value->markUpdated();
    }
}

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

void ManagedObject::setValueForKey(const QString& key, const QVariant& value)
{
    if (!m_entity)
        return;
    if (const AttributeDescription* a = m_entity->attribute(key)) {
        setPrimitiveValue(a->slot, value);
        return;
    }
    if (const RelationshipDescription* r = m_entity->relationship(key); r && !r->toMany)
        setToOneValue(r->slot, std::dynamic_pointer_cast<ManagedObject>(value.value<ObjectPtr>()));
}
