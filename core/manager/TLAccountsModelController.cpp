/*
 * Rebuilds the rows of an account list from the current user's accounts and groups.
 * updateAccountsArray fills two lists side by side: the rows of the base class, which may leave
 * out accounts of a collapsed group, and m_real, which holds the accounts those rows stand for and
 * which count() measures. Changing one of the display switches here rebuilds at once, while
 * changing the exclusion list waits for the next updateAccountsArray. The selection is a third
 * list that a rebuild does not touch, so it can still name accounts that are no longer shown.
 */
#include "core/manager/TLAccountsModelController.h"

#include "core/foundation/FacadeServices.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AccountGroup.h"
#include "core/model/User.h"

#include <algorithm>

TLAccountsModelController::TLAccountsModelController() = default;
TLAccountsModelController::~TLAccountsModelController() = default;

namespace {

// The user's groups by display order, then name ignoring case: the facade's
// answer when there is one, else the same order over the user's groups.
std::vector<std::shared_ptr<TLAccountGroup>> groupsOf(const std::shared_ptr<User>& user)
{
    if (TalloraManager* facade = TalloraManager::existingSharedManager())
        return facade->getAccountGroups(user);
    std::vector<std::shared_ptr<TLAccountGroup>> groups;
    // With neither a facade nor a user the list stays empty, so the rebuild simply finds no groups
    // to walk.
    if (user)
        groups = user->groups();
    std::stable_sort(groups.begin(), groups.end(), TalloraManager::groupsComparator());
    return groups;
}

} // namespace

void TLAccountsModelController::updateAccountsArray()
{
    // Held back for the whole rebuild, because the calls below fire changes of their own. The
    // nested disable and enable inside addObjectsFromArray only move the counter between 1 and 2,
    // so their closing fireChanges is dropped too.
    disableNotifications();
    FacadeServices* facade = FacadeServices::shared();
    const std::shared_ptr<User> user = facade ? facade->getUser() : nullptr;
    clear();
    {
        // clear() empties the rows alone, so the represented accounts need this separate step;
        // without it accounts from an earlier build would still be counted.
        std::lock_guard lock(m_monitor);
        m_real.clear();
    }
    std::vector<std::shared_ptr<TLAccount>> remaining;
    if (user)
        for (auto& a : user->accountsArray())
            if (std::find(m_exculded.begin(), m_exculded.end(), a) == m_exculded.end())
                remaining.push_back(std::move(a));

    // Each group takes its accounts out of remaining, so what is left after the loop belongs to
    // none of the listed groups. An account whose group is not in the list therefore still
    // appears, as an ungrouped one.
    for (const auto& group : groupsOf(user)) {
        std::vector<std::shared_ptr<TLAccount>> members;
        for (auto it = remaining.begin(); it != remaining.end();) {
            if ((*it)->groupID() == group->groupId()) {
                members.push_back(*it);
                it = remaining.erase(it);
            } else {
                ++it;
            }
        }
        if (m_showGroups && (m_showEmptyGroups || !members.empty()))
            addObject(TLModelItem(ObjectPtr(group)));
        // A collapsed group hides its accounts only while group rows are shown, since otherwise no
        // row would stand for them. With A and C in a collapsed group G and B in no group, the
        // rows become B, G; with group rows off they become B, A, C. The count is 3 in both cases.
        const bool collapsed = m_useTemporaryCollapsedGroupValue ? group->temporaryCollapsed() : group->isCollapsed();
        if (!collapsed || !m_showGroups || m_isAlwaysExpanded)
            addObjectsFromArray(members);
        for (const auto& a : members)
            addObjectForce(a);
        // The number covers the members that passed the exclusion list, whether or not their rows
        // are shown.
        group->setCount(quint64(members.size()));
    }

    // Ungrouped accounts go above the groups but are known only now, so the grouped rows are set
    // aside, the rows cleared and both parts added again in display order. m_real keeps the order
    // of discovery, grouped accounts first, and so can differ from the row order.
    const std::vector<TLModelItem> grouped = objects();
    clear();
    if (!remaining.empty()) {
        addObjectsFromArray(remaining);
        for (const auto& a : remaining)
            addObjectForce(a);
    }
    addObjectsFromArray(grouped);
    enableNotifications();
}

void TLAccountsModelController::setShowGroups(bool on)
{
    const bool changed = on != m_showGroups;
    m_showGroups = on;
    if (changed)
        updateAccountsArray();
}

void TLAccountsModelController::setShowNetworth(bool on)
{
    const bool changed = on != m_showNetworth;
    m_showNetworth = on;
    if (changed)
        updateAccountsArray();
}

void TLAccountsModelController::setIsAlwaysExpanded(bool on)
{
    const bool changed = on != m_isAlwaysExpanded;
    m_isAlwaysExpanded = on;
    if (changed)
        updateAccountsArray();
}

// Replaces the whole list rather than adding to it. A null account leaves the former exclusions in
// force, and the rows follow at the next updateAccountsArray.
void TLAccountsModelController::excludeAccount(const std::shared_ptr<TLAccount>& account)
{
    if (account)
        m_exculded = {account};
}

// No value means no change, while an empty list lifts every exclusion.
void TLAccountsModelController::excludeAccounts(const std::optional<std::vector<std::shared_ptr<TLAccount>>>& accounts)
{
    if (accounts)
        m_exculded = *accounts;
}

// Records an account as represented without adding a row or telling a listener. A repeated account
// is ignored, so count() cannot count it twice.
void TLAccountsModelController::addObjectForce(const std::shared_ptr<TLAccount>& account)
{
    if (!account)
        return;
    std::lock_guard lock(m_monitor);
    if (std::find(m_real.begin(), m_real.end(), account) == m_real.end())
        m_real.push_back(account);
}

void TLAccountsModelController::removeObjectForce(const std::shared_ptr<TLAccount>& account)
{
    if (!account)
        return;
    std::lock_guard lock(m_monitor);
    m_real.erase(std::remove(m_real.begin(), m_real.end(), account), m_real.end());
}

std::vector<std::shared_ptr<TLAccount>> TLAccountsModelController::realObjects() const
{
    std::lock_guard lock(m_monitor);
    return m_real;
}

qint64 TLAccountsModelController::count() const
{
    std::lock_guard lock(m_monitor);
    return qint64(m_real.size());
}

// Leaves m_real as it is. updateAccountsArray relies on this when it clears the rows a second
// time, after the grouped accounts have been recorded.
void TLAccountsModelController::clear()
{
    TLModelController::clear();
}

// The first selection turns "no selection was ever set" into a list. Selecting the same account
// twice stores it twice; deselectAccount removes all its entries and leaves an empty list, not
// none.
void TLAccountsModelController::selectAccount(const std::shared_ptr<TLAccount>& account)
{
    if (!account)
        return;
    if (!m_selectedAccounts)
        m_selectedAccounts.emplace();
    m_selectedAccounts->push_back(account);
}

void TLAccountsModelController::deselectAccount(const std::shared_ptr<TLAccount>& account)
{
    if (!account || !m_selectedAccounts)
        return;
    auto& list = *m_selectedAccounts;
    list.erase(std::remove(list.begin(), list.end(), account), list.end());
}

void TLAccountsModelController::setSelectedAccounts(const std::optional<std::vector<std::shared_ptr<TLAccount>>>& accounts)
{
    m_selectedAccounts = accounts;
}

std::optional<std::vector<std::shared_ptr<TLAccount>>> TLAccountsModelController::selectedAccounts() const
{
    if (!m_selectedAccounts)
        return std::nullopt;
    auto sorted = *m_selectedAccounts;
    const auto byName = TalloraManager::accountsComparatorByName();
    // The comparator answers a three-way number, so it is tested against 0 to give the ordering
    // the sort needs. Sorting works on a copy and the stored selection keeps the order in which it
    // was made.
    std::stable_sort(sorted.begin(), sorted.end(), [&](const auto& a, const auto& b) { return byName(a, b) < 0; });
    return sorted;
}
