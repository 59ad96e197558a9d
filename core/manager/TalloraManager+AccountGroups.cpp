// Account groups: created with name-derived GIDs, renamed, ordered, folded
// and deleted; the hidden group; and the shared display-order renumbering of
// accounts and groups.
#include "core/foundation/Logging.h"
#include "core/foundation/MD5Addition.h"
#include "core/foundation/StringExtensions.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AccountGroup.h"
#include "core/model/FetchHelper.h"
#include "core/model/User.h"

#include <algorithm>
#include <limits>

namespace {

const QString& kGroupCreated = tallora_events::AccountGroupCreated;
const QString& kGroupChanged = tallora_events::AccountGroupChanged;
const QString& kGroupDeleted = tallora_events::AccountGroupDeleted;
const QString kHiddenGroupName = QStringLiteral("PREDEFINED_HIDDEN_GROUP_NAME");

// Strict ordering for std::stable_sort: display order first, then name without regard to case.
// With a null on either side the result is simply whether b exists, so nulls sort before real
// entries, two nulls count as equal, and neither pointer is dereferenced.
template <typename T>
bool orderThenName(const std::shared_ptr<T>& a, const std::shared_ptr<T>& b)
{
    if (!a || !b)
        return static_cast<bool>(b);
    if (a->displayOrder() != b->displayOrder())
        return a->displayOrder() < b->displayOrder();
    return a->name().compare(b->name(), Qt::CaseInsensitive) < 0;
}

// The ordered objects are accounts or account groups.
qint64 orderOf(const std::shared_ptr<SyncObject>& o)
{
    // The concrete type is tried in turn. Null, or an object of another type, matches neither cast
    // and counts as order 0.
    if (auto a = std::dynamic_pointer_cast<TLAccount>(o))
        return a->displayOrder();
    if (auto g = std::dynamic_pointer_cast<TLAccountGroup>(o))
        return g->displayOrder();
    return 0;
}

// Counterpart of orderOf. An object that is neither an account nor a group is left as it is, so
// renumber can pass its items without checking their type.
void setOrderOf(const std::shared_ptr<SyncObject>& o, qint64 order)
{
    if (auto a = std::dynamic_pointer_cast<TLAccount>(o))
        a->setDisplayOrder(order);
    else if (auto g = std::dynamic_pointer_cast<TLAccountGroup>(o))
        g->setDisplayOrder(order);
}

QString nameOf(const std::shared_ptr<SyncObject>& o)
{
    if (auto a = std::dynamic_pointer_cast<TLAccount>(o))
        return a->name();
    if (auto g = std::dynamic_pointer_cast<TLAccountGroup>(o))
        return g->name();
    return QString();
}

// A vector of shared_ptr<T> does not convert to a vector of shared_ptr<SyncObject>, so the
// pointers are copied one by one. Both vectors then share ownership of the same objects.
template <typename T>
std::vector<std::shared_ptr<SyncObject>> asSyncObjects(const std::vector<std::shared_ptr<T>>& items)
{
    return std::vector<std::shared_ptr<SyncObject>>(items.begin(), items.end());
}

} // namespace

// ---- Lookups --------------------------------------------------------------

std::function<bool(const std::shared_ptr<TLAccountGroup>&, const std::shared_ptr<TLAccountGroup>&)> TalloraManager::groupsComparator()
{
    return [](const std::shared_ptr<TLAccountGroup>& a, const std::shared_ptr<TLAccountGroup>& b) { return orderThenName(a, b); };
}

std::shared_ptr<TLAccountGroup> TalloraManager::hiddenGroup()
{
    return m_fetchHelper ? m_fetchHelper->fetchAccountGroupById(TLAccountGroup::kHiddenGroupId, getUser()) : nullptr;
}

// An unknown id gives null, except for kHiddenGroupId, whose group is then found by name or
// created. A lookup with that id can therefore change and save data; code that must only read,
// such as the account comparators, searches user->groups() itself.
std::shared_ptr<TLAccountGroup> TalloraManager::groupByGroupId(qint64 groupId)
{
    auto user = getUser();
    if (!user)
        return nullptr;
    for (const auto& g : user->groups())
        if (g && g->groupId() == groupId)
            return g;
    if (groupId != TLAccountGroup::kHiddenGroupId)
        return nullptr;
    // The hidden group is made on demand. It is returned at once: a caller
    // asking for it must not be told it is missing right after it was made.
    std::shared_ptr<TLAccountGroup> hidden;
    // A group may already carry the hidden name under another id. Adopting it, and giving it the
    // reserved id below, avoids making a second one.
    for (const auto& g : user->groups())
        if (g && g->name().compare(kHiddenGroupName, Qt::CaseInsensitive) == 0) {
            hidden = g;
            break;
        }
    if (!hidden)
        hidden = createAccountGroupWithName(kHiddenGroupName, user, QString());
    if (!hidden)
        return nullptr;
    // createAccountGroupWithName sets a GID but no groupId, so the reserved id is set here.
    // Without it the next lookup by id would miss the group and fall through to the name search
    // again.
    hidden->setGroupId(TLAccountGroup::kHiddenGroupId);
    hidden->setName(kHiddenGroupName);
    saveData();
    return hidden;
}

// Writes only when something is missing: if the hidden group exists with the reserved id, the call
// is a plain lookup and can be repeated before each sort.
std::shared_ptr<TLAccountGroup> TalloraManager::createHiddenGroupForUser(const std::shared_ptr<User>& user)
{
    auto hidden = hiddenGroup();
    if (!hidden)
        hidden = createAccountGroupWithName(localizedText(kHiddenGroupName), user, QString());
    if (!hidden)
        return nullptr;
    if (hidden->groupId() != TLAccountGroup::kHiddenGroupId) {
        hidden->setGroupId(TLAccountGroup::kHiddenGroupId);
        // Saved, so that the group does not come back with a random id.
        saveData();
    }
    return hidden;
}

std::vector<std::shared_ptr<TLAccount>> TalloraManager::accountsFromGroup(const std::shared_ptr<TLAccountGroup>& group)
{
    if (!group)
        return {};
    return accountsFromGroupById(group->groupId());
}

std::vector<std::shared_ptr<TLAccount>> TalloraManager::accountsFromGroupById(std::optional<qint64> groupIdIn)
{
    // -1 is the id updateAccount stores for an account without a group, so an absent id lists the
    // ungrouped accounts.
    const qint64 groupId = groupIdIn.value_or(-1);
    std::vector<std::shared_ptr<TLAccount>> out;
    if (auto user = getUser())
        for (const auto& a : user->accounts())
            if (a && a->groupID() == groupId)
                out.push_back(a);
    std::stable_sort(out.begin(), out.end(), orderThenName<TLAccount>);
    return out;
}

std::shared_ptr<TLAccountGroup> TalloraManager::getAccountGroupById(qint64 groupId, const std::shared_ptr<User>& user)
{
    return m_fetchHelper ? m_fetchHelper->fetchAccountGroupById(groupId, user) : nullptr;
}

std::vector<std::shared_ptr<TLAccountGroup>> TalloraManager::getAccountGroups(const std::shared_ptr<User>& user)
{
    if (!m_fetchHelper)
        return {};
    auto groups = m_fetchHelper->fetchAccountGroupsuser(user);
    // The sort is relied on by createAccountGroupWithName, which takes the last element as the one
    // with the highest display order.
    std::stable_sort(groups.begin(), groups.end(), orderThenName<TLAccountGroup>);
    return groups;
}

std::vector<std::shared_ptr<TLAccountGroup>> TalloraManager::getAccountGroups()
{
    return getAccountGroups(getUser());
}

std::shared_ptr<TLAccountGroup> TalloraManager::getAccountGroupWithName(const QString& name, const std::shared_ptr<User>& user)
{
    // Names are trimmed here as they are when stored, so " Food " finds the group "Food".
    return m_fetchHelper ? m_fetchHelper->fetchAccountGroupWithName(trimWhitespace(name), user) : nullptr;
}

std::shared_ptr<TLAccountGroup> TalloraManager::getAccountGroupWithGID(const QString& gid, const std::shared_ptr<User>&)
{
    for (const auto& g : getAccountGroups())
        if (g->GID() == gid)
            return g;
    return nullptr;
}

// ---- Changes ----------------------------------------------------------------

std::shared_ptr<TLAccountGroup> TalloraManager::createAccountGroupWithName(const QString& nameIn, const std::shared_ptr<User>& user,
                                                                           const QString& currency, bool returnDuplicate)
{
    const QString name = trimWhitespace(nameIn);
    if (!m_dataAccessor)
        return nullptr;
    // With returnDuplicate set, an existing group of that name is handed back without an event or
    // a save. Otherwise a second group with the same name is made, and the loop below gives it a
    // GID of its own.
    if (auto existing = getAccountGroupWithName(name, user); existing && returnDuplicate) {
        logMessage("General", LogLevel::Info, "AccountGroup with same name already exist.");
        return existing;
    }
    const auto first = TLAccountGroup::generateGIDForGroupName(name);
    if (!first)
        return nullptr;
    QString candidate = *first;
    QString oldStyle = TLAccountGroup::generateOldStyleGIDForGroupName(name).value_or(QString());
    // The GID is derived from the name, so equal names collide. If the plain GID X is taken, X-1
    // is tried, then X-2, until a candidate is unused; the suffix is added to *first each time,
    // not to the last candidate.
    for (int n = 1; fetchSyncObjectWithGID(candidate) || (!oldStyle.isEmpty() && fetchSyncObjectWithGID(oldStyle)); ++n) {
        candidate = QStringLiteral("%1-%2").arg(*first).arg(n);
        if (!oldStyle.isEmpty())
            oldStyle = QStringLiteral("%1-%2").arg(oldStyle).arg(n);
    }

    const auto groups = getAccountGroups();
    // A new group goes last: existing orders 0, 1 and 4 give 5, and the first group gets 1. Gaps
    // do no harm, because only the relative order counts until the next renumbering closes them.
    const qint64 displayOrder = groups.empty() ? 1 : groups.back()->displayOrder() + 1;

    auto group = m_dataAccessor->createAccountGroup();
    if (!group)
        return nullptr;
    group->setGID(candidate);
    group->setUser(user);
    group->setName(name);
    group->setGroupCurrency(currency);
    group->setDisplayOrder(displayOrder);
    // Stored directly: the group is announced once, as created, and not as
    // changed before anyone was told it exists.
    group->storeIsCollapsed(false);
    postNotificationName(kGroupCreated, group);
    return saveData() ? group : nullptr;
}

std::shared_ptr<TLAccountGroup> TalloraManager::updateAccountGroup(const std::shared_ptr<TLAccountGroup>& group, const QString& name,
                                                                   const QString& currency)
{
    if (!group)
        return nullptr;
    // Called before the setters, so it still sees the old name and currency.
    group->saveObjectDataXML();
    group->setName(trimWhitespace(name));
    group->setGroupCurrency(currency);
    const bool saved = saveData();
    // Renames are announced as creations: listeners re-read the group.
    postNotificationName(kGroupCreated, group);
    return saved ? group : nullptr;
}

std::shared_ptr<TLAccountGroup> TalloraManager::updateAccountGroup(const std::shared_ptr<TLAccountGroup>& group, qint64 displayOrder)
{
    if (!group)
        return nullptr;
    // The siblings may include the group itself; it is taken out before being inserted at its new
    // place. With A, B, C at 0, 1, 2, moving A to 2 gives B, C, A.
    updateObjectWithDisplayOrderIndex(group, displayOrder, asSyncObjects(getAccountGroups()), kGroupChanged);
    return saveData() ? group : nullptr;
}

void TalloraManager::accountGroupShowDetails(const std::shared_ptr<TLAccountGroup>& group, bool hideIt)
{
    if (!group)
        return;
    group->setIsCollapsed(hideIt);
    saveData();
}

void TalloraManager::deleteAccountGroup(const std::shared_ptr<TLAccountGroup>& group)
{
    // Predefined groups cannot be deleted; the call returns without an event or a save.
    if (!group || group->isPredefined() || !m_dataAccessor)
        return;
    group->setUser(nullptr);
    // Posted before the accessor deletes the group, so listeners receive an object that is already
    // detached from its user but not yet deleted.
    postNotificationName(kGroupDeleted, group);
    m_dataAccessor->deleteAccountGroup(group);
    std::vector<std::shared_ptr<SyncObject>> rest;
    for (const auto& g : getAccountGroups())
        if (g != group)
            rest.push_back(g);
    // With no object to place, the index has no effect and the call only closes the gap. After B
    // is deleted from A, B, C at 0, 1, 2, only C changes, to 1, and only C is announced.
    updateObjectWithDisplayOrderIndex(nullptr, std::numeric_limits<qint64>::max(), rest, kGroupChanged);
    saveData();
}

// ---- Display order ------------------------------------------------------------

namespace {

// Gives the objects the positions 0, 1, 2 and so on in the order of the vector, which must hold no
// nulls, and saves once at the end. Both display-order methods finish here.
void renumber(TalloraManager& facade, const std::shared_ptr<SyncObject>& object, const std::vector<std::shared_ptr<SyncObject>>& ordered,
              const QString& eventName)
{
    logMessage("General", LogLevel::Info, "Update objects displayOrders:");
    for (size_t i = 0; i < ordered.size(); ++i) {
        const auto& o = ordered[i];
        const qint64 position = qint64(i);
        // The moved object is written and announced even if its number is already right; the
        // others only when their number changes. This keeps events and writes down to what moved.
        if (o == object || int(orderOf(o)) != position) {
            o->saveObjectDataXML();
            setOrderOf(o, position);
            if (!eventName.isEmpty())
                facade.postNotificationName(eventName, o);
            logMessage("General", LogLevel::Info, "*%@:%@", nameOf(o), QString::number(position));
        } else {
            logMessage("General", LogLevel::Info, " %@:%@", nameOf(o), QString::number(position));
        }
    }
    facade.saveData();
}

} // namespace

// Places object at a position among its siblings. Passing null as object only renumbers the
// siblings densely from 0.
void TalloraManager::updateObjectWithDisplayOrderIndex(const std::shared_ptr<SyncObject>& object, qint64 index,
                                                       const std::vector<std::shared_ptr<SyncObject>>& siblings, const QString& eventName)
{
    std::vector<std::shared_ptr<SyncObject>> copy;
    for (const auto& s : siblings)
        if (s && s != object)
            copy.push_back(s);
    std::stable_sort(copy.begin(), copy.end(), [](const auto& a, const auto& b) { return orderOf(a) < orderOf(b); });
    if (quint64(index) > quint64(copy.size()))
        index = qint64(copy.size()) - 1;
    // If there are no siblings, an index above 0 has become -1 by now; raising it to 0 keeps the
    // insertion inside the empty vector.
    if (object)
        copy.insert(copy.begin() + std::max<qint64>(index, 0), object);
    renumber(*this, object, copy, eventName);
}

void TalloraManager::updateObjectWithDisplayOrder(const std::shared_ptr<SyncObject>& object, qint64 newDisplayOrder,
                                                  std::optional<quint64> oldDisplayOrder,
                                                  const std::vector<std::shared_ptr<SyncObject>>& siblings, const QString& eventName)
{
    std::vector<std::shared_ptr<SyncObject>> copy;
    for (const auto& s : siblings)
        if (s)
            copy.push_back(s);
    // An object new to these siblings has no old position among them, so its old order is dropped
    // and it is treated as inserted in front of the item at newDisplayOrder.
    if (object && std::find(copy.begin(), copy.end(), object) == copy.end()) {
        copy.push_back(object);
        oldDisplayOrder.reset();
    }
    const bool towardsEnd = oldDisplayOrder && qint64(*oldDisplayOrder) < newDisplayOrder;
    // The half step decides on which side of the item now holding that order the object lands.
    // With A, B, C, D at 0 to 3, moving B from 1 to 3 gives it key 3.5, after D: A, C, D, B.
    // Moving D from 3 to 1 gives it 0.5, before B: A, D, B, C. In both cases the object ends at
    // the requested number.
    const float objectKey = float(newDisplayOrder) + (towardsEnd ? 0.5f : -0.5f);
    std::vector<std::pair<float, std::shared_ptr<SyncObject>>> keyed;
    for (const auto& o : copy)
        keyed.emplace_back(o == object ? objectKey : float(orderOf(o)), o);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::shared_ptr<SyncObject>> ordered;
    for (const auto& k : keyed)
        ordered.push_back(k.second);
    renumber(*this, object, ordered, eventName);
}
