/*
 * Answers which payee or tag of one user bears a name, from two hash maps keyed by the folded
 * name. The first call that needs the maps walks the user's collections once; after that the add
 * and remove methods have to be told of changes. A rename goes in the order remove under the old
 * name, rename, add, because adding reads the name the object has at that moment. The entries are
 * weak pointers and keep no object alive.
 */
#include "core/sync/apply/SyncNameIndex.h"

#include "core/model/FetchHelper.h"
#include "core/model/Payee.h"
#include "core/model/Tag.h"
#include "core/model/User.h"

namespace {

// Folding the object's present name again catches a rename the index was not told of: an entry
// stored under "shop" whose object is now "Market" gives null. The stale entry stays in the map,
// and adding treats its key as free.
template <typename T>
std::shared_ptr<T> checked(const QHash<QString, std::weak_ptr<T>>& index, const QString& key, const std::shared_ptr<User>& user)
{
    auto object = index.value(key).lock();
    if (!object || object->isDeleted() || object->user() != user || FetchHelper::foldedName(object->name()) != key)
        return nullptr;
    return object;
}

} // namespace

SyncNameIndex::SyncNameIndex(std::shared_ptr<User> user) : m_user(std::move(user))
{
}

void SyncNameIndex::build()
{
    if (m_built || !m_user)
        return;
    m_built = true;
    // The first object of a name wins, as in the user's own lookups.
    for (const auto& p : m_user->payees())
        if (p && !p->name().isNull()) {
            const QString key = FetchHelper::foldedName(p->name());
            if (!m_payees.contains(key))
                m_payees.insert(key, p);
        }
    for (const auto& t : m_user->tags())
        if (t && !t->name().isNull()) {
            const QString key = FetchHelper::foldedName(t->name());
            if (!m_tags.contains(key))
                m_tags.insert(key, t);
        }
}

std::shared_ptr<Payee> SyncNameIndex::payee(const QString& name)
{
    if (name.isEmpty())
        return nullptr;
    build();
    return checked(m_payees, FetchHelper::foldedName(name), m_user);
}

std::shared_ptr<Tag> SyncNameIndex::tag(const QString& name)
{
    if (name.isEmpty())
        return nullptr;
    build();
    return checked(m_tags, FetchHelper::foldedName(name), m_user);
}

void SyncNameIndex::addPayee(const std::shared_ptr<Payee>& payee)
{
    build();
    if (!payee || payee->name().isEmpty())
        return;
    const QString key = FetchHelper::foldedName(payee->name());
    // A valid holder of the name keeps its place; only a missing or stale entry is overwritten.
    if (!checked(m_payees, key, m_user))
        m_payees.insert(key, payee);
}

void SyncNameIndex::addTag(const std::shared_ptr<Tag>& tag)
{
    build();
    if (!tag || tag->name().isEmpty())
        return;
    const QString key = FetchHelper::foldedName(tag->name());
    if (!checked(m_tags, key, m_user))
        m_tags.insert(key, tag);
}

void SyncNameIndex::removePayee(const QString& name, const std::shared_ptr<Payee>& payee)
{
    build();
    const QString key = FetchHelper::foldedName(name);
    // Two payees can fold to one key while only the first is indexed. Comparing the pointers keeps
    // the removal of the second from dropping the first.
    if (m_payees.value(key).lock() == payee)
        m_payees.remove(key);
}

void SyncNameIndex::removeTag(const QString& name, const std::shared_ptr<Tag>& tag)
{
    build();
    const QString key = FetchHelper::foldedName(name);
    if (m_tags.value(key).lock() == tag)
        m_tags.remove(key);
}
