/*
 * Keeps, per facade address, a nesting depth and a hash from folded name to payee, and trusts that
 * hash only while its stamp equals the store's change stamp of the user's payees. find fills it on
 * demand through indexPayees; added carries the stamp forward without a rebuild, and forget zeroes
 * it to force one. A caller takes stampOf before it adds a payee and hands that value to added.
 */
#include "core/manager/PayeeNameIndex.h"

#include "core/model/FetchHelper.h"
#include "core/model/Payee.h"
#include "core/model/User.h"
#include "platform/store/StoreRows.h"

#include <QHash>
#include <unordered_map>

namespace {

const QString kPayeesRelationship = QStringLiteral("payees");

// Both references are weak, so a run keeps neither the user nor a payee alive. Stamp 0 means not
// indexed: find turns away a set whose own stamp is 0, so the two never match by accident.
struct Run {
    int depth = 0;
    std::weak_ptr<User> user;
    uint32_t stamp = 0;
    QHash<QString, std::weak_ptr<Payee>> byName;  // the first payee of each folded name
};

std::unordered_map<const void*, Run>& runs()
{
    static std::unordered_map<const void*, Run> all;
    return all;
}

void indexPayees(Run& run, const std::shared_ptr<User>& user)
{
    run.byName.clear();
    run.user = user;
    for (const auto& p : user->payees()) {
        const QString name = p->name();
        if (name.isEmpty())
            continue;
        const QString folded = FetchHelper::foldedName(name);
        if (!run.byName.contains(folded))
            run.byName.insert(folded, p);
    }
    run.stamp = StoreRows::toManyChangeStamp(*user, kPayeesRelationship);
}

} // namespace

void PayeeNameIndex::beginRun(const void* facade)
{
    // The first call creates the entry with depth 0 and raises it to 1; a nested call raises it
    // further and keeps the index already made.
    ++runs()[facade].depth;
}

void PayeeNameIndex::endRun(const void* facade)
{
    auto it = runs().find(facade);
    // After two begins, the first end goes from 2 to 1 and keeps the index, the second reaches 0
    // and drops it. An end without a begin does nothing.
    if (it != runs().end() && --it->second.depth <= 0)
        runs().erase(it);
}

void PayeeNameIndex::forget(const void* facade)
{
    if (auto it = runs().find(facade); it != runs().end())
        it->second.stamp = 0;
}

std::shared_ptr<Payee> PayeeNameIndex::find(const void* facade, const std::shared_ptr<User>& user, const QString& folded, bool* indexed)
{
    auto it = runs().find(facade);
    *indexed = it != runs().end() && user;
    if (!*indexed)
        return nullptr;
    Run& run = it->second;
    const uint32_t stamp = StoreRows::toManyChangeStamp(*user, kPayeesRelationship);
    if (stamp == 0) {
        // No set to follow: the walk answers.
        *indexed = false;
        return nullptr;
    }
    if (run.user.lock() != user || run.stamp != stamp)
        indexPayees(run, user);
    // A miss is answered without indexing again, so a rename that leaves the stamp alone needs
    // forget before the new name is found.
    const auto found = run.byName.constFind(folded);
    if (found == run.byName.constEnd())
        return nullptr;
    auto payee = found->lock();
    if (payee && !payee->isDeleted() && FetchHelper::foldedNameEquals(payee->name(), folded))
        return payee;
    // Renamed or gone since it was indexed.
    indexPayees(run, user);
    const auto again = run.byName.constFind(folded);
    return again == run.byName.constEnd() ? nullptr : again->lock();
}

uint32_t PayeeNameIndex::stampOf(const std::shared_ptr<User>& user)
{
    return user ? StoreRows::toManyChangeStamp(*user, kPayeesRelationship) : 0;
}

void PayeeNameIndex::added(const void* facade, const std::shared_ptr<User>& user, const std::shared_ptr<Payee>& payee, uint32_t stampBefore)
{
    auto it = runs().find(facade);
    if (it == runs().end() || !user || !payee)
        return;
    Run& run = it->second;
    // With stampBefore 7 and the index at 7, the payee is the only difference and can be slipped
    // in. An index at 6 missed another change, so it stays out of step and the next find rebuilds
    // it.
    if (run.stamp == 0 || run.stamp != stampBefore || run.user.lock() != user)
        return;
    const QString name = payee->name();
    if (!name.isEmpty()) {
        const QString folded = FetchHelper::foldedName(name);
        if (!run.byName.contains(folded))
            run.byName.insert(folded, payee);
    }
    run.stamp = stampOf(user);
}
