#pragma once
// The shape of a category report's groups, whatever fills them: one group
// per chosen category and per parent of one, nested as the categories are
// (children by display order), the tops by display order, then the group of
// uncategorised rows when asked for. `fill(group, category)` and
// `fillUncategorised(group)` give each group its rows once the group has its
// name, object and icon.
#include "core/foundation/StringsLocalizer.h"
#include "core/model/Category.h"
#include "core/reports/TransactionsGroup.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace category_tree {

// The chosen categories with their parents, each once, in the order met.
inline std::vector<std::shared_ptr<TLCategory>> withParents(const std::vector<ObjectPtr>& chosen)
{
    std::vector<std::shared_ptr<TLCategory>> out;
    auto addOnce = [&out](const std::shared_ptr<TLCategory>& c) {
        if (c && std::find(out.begin(), out.end(), c) == out.end())
            out.push_back(c);
    };
    for (const auto& o : chosen) {
        auto c = std::dynamic_pointer_cast<TLCategory>(o);
        addOnce(c);
        if (c)
            for (const auto& p : c->parentsArray())
                addOnce(p);
    }
    return out;
}

template <typename Fill>
TransactionsGroupPtr groupFor(const std::shared_ptr<TLCategory>& category, const std::vector<std::shared_ptr<TLCategory>>& withParents, Fill& fill)
{
    auto g = TransactionsGroup::groupWithName(category->fullName(), {});
    g->setGroupObject(category);
    g->groupIconFilename = category->imageFileName();
    fill(*g, category);
    std::vector<TransactionsGroupPtr> children;
    for (const auto& child : category->subcategriesSortedByDisplayOrder())
        if (std::find(withParents.begin(), withParents.end(), child) != withParents.end())
            children.push_back(groupFor(child, withParents, fill));
    g->setSubGroupesArray(std::move(children));
    return g;
}

template <typename Fill, typename FillUncategorised>
std::vector<TransactionsGroupPtr> groups(const std::vector<ObjectPtr>& chosen, bool withoutCategoryPresent, Fill fill, FillUncategorised fillUncategorised)
{
    const auto all = withParents(chosen);
    std::vector<std::shared_ptr<TLCategory>> tops;
    for (const auto& c : all)
        if (!c->parentCategory())
            tops.push_back(c);
    std::stable_sort(tops.begin(), tops.end(), [](const auto& a, const auto& b) { return a->displayOrder() < b->displayOrder(); });
    std::vector<TransactionsGroupPtr> out;
    for (const auto& top : tops)
        out.push_back(groupFor(top, all, fill));
    if (withoutCategoryPresent) {
        const QString name = LSTR(QStringLiteral("LBL_UNCAT_TRANSACTIONS"));
        auto fake = std::make_shared<CategoryFake>();
        fake->setName(name);
        fake->setDisplayOrder(0);
        fake->setType(65535);
        auto g = TransactionsGroup::groupWithName(name, {});
        g->setGroupObject(fake);
        g->groupIconFilename = fake->imageFileName();
        fillUncategorised(*g);
        out.push_back(g);
    }
    return out;
}

// Whether a row of that kind code counts among the uncategorised rows of a
// tree of expense (1) or income (2) categories; any other tree has none.
inline bool countsUncategorised(int categoriesType, int kind)
{
    const bool expense = kind == 2 || kind == 8;
    return (categoriesType == 1 && expense) || (categoriesType == 2 && kind == 1);
}

} // namespace category_tree
