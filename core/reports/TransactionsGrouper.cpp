/*
 * Sorts a report's transactions into groups by account, budget, payee, tag, category or date
 * range. The account, payee, tag and flat category groupers share one path: addValueToDictionary
 * gathers transactions under the GID of their object, transactionsGroupsFromDictionary turns the
 * entries into groups, and the grouper then replaces the GID with a display name. The budget and
 * date range groupers make their groups first and file transactions into them, so a group that
 * receives none still appears. The category tree grouper indexes the transactions once and passes
 * callbacks to category_tree, which take each category's transactions from that index. The choices
 * in groupByObjects and groupByDates have to be in place before groupTransactions runs.
 */
#include "core/reports/TransactionsGrouper.h"

#include "core/reports/CategoryTree.h"

#include "core/foundation/DateHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "platform/foundation/DateFormatter.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/Payee.h"
#include "core/model/Tag.h"
#include "core/model/Transaction.h"
#include "core/model/Budget.h"

#include <algorithm>
#include <optional>
#include <set>

namespace {

template <typename T>
QString gidOf(const ObjectPtr& o)
{
    auto t = std::dynamic_pointer_cast<T>(o);
    return t ? t->GID() : QString();
}

// GIDs of the chosen objects, for membership tests.
std::set<QString> chosenGIDs(const std::vector<ObjectPtr>& objects)
{
    // Objects that are not a SyncObject, null included, are skipped. An empty choice gives an
    // empty set, so the tag and category groupers then return no groups.
    std::set<QString> out;
    for (const auto& o : objects)
        if (auto s = std::dynamic_pointer_cast<SyncObject>(o))
            out.insert(s->GID());
    return out;
}

} // namespace

// The base has no way to group and answers no value, which differs from the empty list a grouper
// returns when nothing matched.
std::optional<std::vector<TransactionsGroupPtr>> TransactionsGrouper::groupTransactions(const TransactionsList&)
{
    return std::nullopt;
}

// The vector holds the entries in order of first appearance, and the index maps a key to its
// position there. Keys B, A, B give entry 0 for B with two transactions and entry 1 for A with
// one. Both containers must start empty together and grow only through here, or the positions stop
// matching.
void TransactionsGrouper::addValueToDictionary(KeyedGroups& dictionary, std::map<QString, size_t>& index, const QString& key,
                                               const ObjectPtr& object, const std::shared_ptr<Transaction>& value)
{
    auto it = index.find(key);
    if (it == index.end()) {
        // The size before the push is the position the new entry is about to take, so this has to
        // come first.
        index.emplace(key, dictionary.size());
        dictionary.push_back({key, KeyedTransactions{object, {value}}});
        return;
    }
    dictionary[it->second].second.transactions.push_back(value);
}

// The first matching kind decides. The SyncObject test stands after the named kinds, since placed
// earlier it would answer a GID for any of them that is also a SyncObject. Null gives an empty
// text.
QString TransactionsGrouper::keyName(const ObjectPtr& object)
{
    if (auto a = std::dynamic_pointer_cast<TLAccount>(object))
        return a->name();
    if (auto b = std::dynamic_pointer_cast<Budget>(object))
        return b->name();
    if (auto p = std::dynamic_pointer_cast<Payee>(object))
        return p->name();
    if (auto t = std::dynamic_pointer_cast<Tag>(object))
        return t->name();
    if (auto c = std::dynamic_pointer_cast<TLCategory>(object))
        return c->name();
    if (auto s = std::dynamic_pointer_cast<SyncObject>(object))
        return s->GID();
    return object ? object->description() : QString();
}

std::vector<TransactionsGroupPtr> TransactionsGrouper::transactionsGroupsFromDictionary(const KeyedGroups& dictionary)
{
    std::vector<TransactionsGroupPtr> out;
    out.reserve(dictionary.size());
    for (const auto& [key, entry] : dictionary) {
        // The group is named with the key for now, which is a GID for the groupers here. Keying by
        // GID keeps two objects with the same name in separate groups.
        auto g = TransactionsGroup::groupWithName(key, {entry.transactions.begin(), entry.transactions.end()});
        g->setGroupObject(entry.object);
        out.push_back(g);
    }
    return out;
}

std::optional<std::vector<TransactionsGroupPtr>> TransactionsGrouperByAccounts::groupTransactions(const TransactionsList& transactions)
{
    KeyedGroups dict;
    std::map<QString, size_t> index;
    for (const auto& t : transactions) {
        // A transaction without account cannot be told apart: it is left out.
        auto account = t->account();
        if (!account)
            continue;
        addValueToDictionary(dict, index, account->GID(), account, t);
    }
    auto groups = transactionsGroupsFromDictionary(dict);
    for (auto& g : groups) {
        // The object is the account stored with the entry above, so the cast result is used
        // without a null test.
        auto account = std::dynamic_pointer_cast<TLAccount>(g->groupObject());
        g->groupName = account->name();
        g->groupIconFilename = account->iconFileName();
    }
    return groups;
}

std::optional<std::vector<TransactionsGroupPtr>> TransactionsGrouperByBudgets::groupTransactions(const TransactionsList& transactions)
{
    std::vector<TransactionsGroupPtr> groups;
    std::map<QString, size_t> index;
    // Groups follow the order of the chosen budgets, not that of the transactions.
    for (const auto& o : groupByObjects) {
        auto budget = std::dynamic_pointer_cast<Budget>(o);
        if (!budget)
            continue;
        auto g = TransactionsGroup::groupWithName(budget->name(), {});
        g->setGroupObject(budget);
        g->groupIconFilename = budget->iconFileName();
        // An existing key is left alone: if a budget is listed twice, its transactions go to the
        // first of its groups.
        index.emplace(budget->GID(), groups.size());
        groups.push_back(g);
    }
    for (const auto& t : transactions)
        for (const auto& link : t->budgetsLinks()) {
            // The past periods budget is consulted only when the link has no current one. Links to
            // budgets that were not chosen find no index entry and are passed over.
            auto b = link->budget();
            if (!b)
                b = link->pastPeriodsBudget();
            if (!b)
                continue;
            auto it = index.find(b->GID());
            if (it != index.end())
                groups[it->second]->transactionsArray.push_back(t);
        }
    return groups;
}

std::optional<std::vector<TransactionsGroupPtr>> TransactionsGrouperByPayee::groupTransactions(const TransactionsList& transactions)
{
    KeyedGroups dict;
    std::map<QString, size_t> index;
    // groupByObjects plays no part here: every payee met gets a group, and transactions without a
    // payee are left out.
    for (const auto& t : transactions) {
        auto payee = t->payee();
        if (!payee)
            continue;
        addValueToDictionary(dict, index, payee->GID(), payee, t);
    }
    auto groups = transactionsGroupsFromDictionary(dict);
    for (auto& g : groups)
        g->groupName = std::dynamic_pointer_cast<Payee>(g->groupObject())->name();
    return groups;
}

std::optional<std::vector<TransactionsGroupPtr>> TransactionsGrouperByTags::groupTransactions(const TransactionsList& transactions)
{
    const auto chosen = chosenGIDs(groupByObjects);
    KeyedGroups dict;
    std::map<QString, size_t> index;
    // A transaction with two chosen tags is listed in both groups, so the group sizes can add up
    // to more than the number of transactions. A chosen tag that no transaction carries gets no
    // group.
    for (const auto& t : transactions)
        for (const auto& tag : t->tags())
            if (chosen.count(tag->GID()))
                addValueToDictionary(dict, index, tag->GID(), tag, t);
    auto groups = transactionsGroupsFromDictionary(dict);
    for (auto& g : groups)
        g->groupName = std::dynamic_pointer_cast<Tag>(g->groupObject())->name();
    return groups;
}

std::optional<std::vector<TransactionsGroupPtr>> TransactionsGrouperByCategories::groupTransactions(const TransactionsList& transactions)
{
    const auto chosen = chosenGIDs(groupByObjects);
    KeyedGroups dict;
    std::map<QString, size_t> index;
    for (const auto& t : transactions)
        for (const auto& c : t->categoriesArray())
            if (chosen.count(c->GID()))
                addValueToDictionary(dict, index, c->GID(), c, t);
    auto groups = transactionsGroupsFromDictionary(dict);
    for (auto& g : groups) {
        auto c = std::dynamic_pointer_cast<TLCategory>(g->groupObject());
        g->groupName = c->fullName();
        g->groupIconFilename = c->imageFileName();
    }
    // Sorting has to wait until the full names are set, as the groups carry GIDs before that.
    // Names that differ only in case keep their order of first appearance.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const TransactionsGroupPtr& a, const TransactionsGroupPtr& b) { return a->groupName.compare(b->groupName, Qt::CaseInsensitive) < 0; });
    return groups;
}

std::vector<TransactionsGroupPtr> TransactionsGrouperByDatesRanges::periodGroups(const std::vector<Date>& bounds, bool named)
{
    std::vector<TransactionsGroupPtr> groups;
    // Two bounds are needed to enclose one period. Returning here also keeps the size minus one
    // below from wrapping around on an empty list.
    if (bounds.size() < 2)
        return groups;
    // One formatter for every name: making one costs more than a name (a
    // year of weeks makes 53).
    std::optional<DateFormatter> names;
    if (named) {
        names.emplace();
        names->setDateStyle(DateFormatter::MediumStyle);
        names->setTimeStyle(DateFormatter::ShortStyle);
    }
    groups.reserve(bounds.size() - 1);
    // Group k runs from bound k to bound k + 1 and has its start as object, so 13 bounds make 12
    // groups.
    for (size_t k = 0; k + 1 < bounds.size(); ++k) {
        auto g = TransactionsGroup::groupWithName(names ? names->stringFromDate(bounds[k]) : QString(), {});
        g->setGroupObject(std::make_shared<DateGroupObject>(bounds[k]));
        groups.push_back(std::move(g));
    }
    return groups;
}

std::optional<std::vector<TransactionsGroupPtr>> TransactionsGrouperByDatesRanges::groupTransactions(const TransactionsList& transactions)
{
    std::vector<TransactionsGroupPtr> groups = periodGroups(groupByDates);
    if (groups.empty())
        return groups;
    for (const auto& t : transactions) {
        // The date is dereferenced below, so undated transactions must be dropped first.
        if (t->isVoidCheque() || !t->date())
            continue;
        const Date d = *t->date();
        // Boundaries ascend: the range is the last boundary at or before d.
        auto it = std::upper_bound(groupByDates.begin(), groupByDates.end(), d);
        // With bounds 1 January, 1 February and 1 March, a transaction dated exactly 1 February
        // finds 1 March and gets k = 1, the second period. Anything before 1 January yields begin,
        // and anything from 1 March on yields end; both lie outside the periods and are dropped.
        if (it == groupByDates.begin() || it == groupByDates.end())
            continue;
        const size_t k = size_t(it - groupByDates.begin()) - 1;
        groups[k]->transactionsArray.push_back(t);
    }
    return groups;
}

// ---------------------------------------------------------------------------
// The category tree

TransactionsGrouperByCategoriesRecursive::Index TransactionsGrouperByCategoriesRecursive::indexTransactions(const TransactionsList& transactions)
{
    // The keys are the addresses of category objects, not GIDs, so a lookup succeeds only with the
    // very same object the transactions refer to.
    Index index;
    for (const auto& t : transactions) {
        const auto cats = t->categoriesArray();
        if (cats.empty())
            index.uncategorised.push_back(t);
        // For the categories food, fuel, food, the search at i = 2 stops at position 0 rather than
        // 2, so the third entry is skipped.
        for (size_t i = 0; i < cats.size(); ++i)
            // A transaction with two lines of one category is in its group once.
            if (std::find(cats.begin(), cats.begin() + std::ptrdiff_t(i), cats[i]) == cats.begin() + std::ptrdiff_t(i))
                index.byCategory[cats[i].get()].push_back(t);
    }
    return index;
}

TransactionsGroupPtr TransactionsGrouperByCategoriesRecursive::groupTransactionsForCategory(
    const TransactionsList& transactions, const std::shared_ptr<TLCategory>& category,
    const std::vector<std::shared_ptr<TLCategory>>& categoriesWithParents)
{
    // The temporary index lives until the call returns. To build groups for several categories,
    // make one index and call groupForCategory, which avoids a pass over the transactions each
    // time.
    return groupForCategory(indexTransactions(transactions), category, categoriesWithParents);
}

TransactionsGroupPtr TransactionsGrouperByCategoriesRecursive::groupForCategory(const Index& index, const std::shared_ptr<TLCategory>& category,
                                                                                const std::vector<std::shared_ptr<TLCategory>>& categoriesWithParents)
{
    // Gives the group only the transactions filed directly under its category; a category without
    // an entry leaves the group as it was.
    auto fill = [&index](TransactionsGroup& g, const std::shared_ptr<TLCategory>& c) {
        if (auto own = index.byCategory.find(c.get()); own != index.byCategory.end())
            g.transactionsArray = own->second;
    };
    return category_tree::groupFor(category, categoriesWithParents, fill);
}

std::optional<std::vector<TransactionsGroupPtr>> TransactionsGrouperByCategoriesRecursive::groupTransactions(const TransactionsList& transactions)
{
    const Index index = indexTransactions(transactions);
    auto fill = [&index](TransactionsGroup& g, const std::shared_ptr<TLCategory>& c) {
        if (auto own = index.byCategory.find(c.get()); own != index.byCategory.end())
            g.transactionsArray = own->second;
    };
    // Uncategorised transactions are filtered by their type against categoriesType, so the group
    // may hold fewer than the index collected.
    auto fillUncategorised = [&](TransactionsGroup& g) {
        for (const auto& t : index.uncategorised)
            if (category_tree::countsUncategorised(categoriesType, t->type()))
                g.transactionsArray.push_back(t);
    };
    return category_tree::groups(groupByObjects, withoutCategoryPresent, fill, fillUncategorised);
}
