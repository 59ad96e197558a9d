/*
 * Checks and carries out one drag of categories in the tree. A drag is created with its categories
 * and type mask, validation answers whether a proposed parent can take them, and the accepting
 * method then moves them one after another inside one save bracket. The parent and index are
 * carried from one category to the next, because a move can change both. After a move to another
 * parent, budgets are adjusted through the budget facade.
 */
#include "app/categories/CategoryDragAndDrop.h"

#include "app/categories/CategoriesTableViewController.h"
#include "app/categories/CategoryAlerts.h"
#include "app/categories/CategorySaveBracket.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/User.h"
#include "core/model/Category.h"
#include "core/model/Budget.h"
#include "core/planning/FacadeBudgets.h"

#include <algorithm>

namespace {

QString otherName()
{
    return LSTR(QStringLiteral("CATEGORY_NAME_Other"));
}

// Compares by GID, so two objects standing for one category match; a null on either side matches
// nothing.
bool sameGID(const std::shared_ptr<TLCategory>& a, const std::shared_ptr<TLCategory>& b)
{
    return a && b && a->GID() == b->GID();
}

} // namespace

// The mask later selects which siblings are listed, and a drop index counts positions in that
// list.
std::unique_ptr<CategoryDragAndDrop> CategoryDragAndDrop::createWithCategories(const CategoryList& categories, int categoryTypeMask)
{
    auto d = std::make_unique<CategoryDragAndDrop>();
    d->dragging_ = categories;
    d->mask_ = categoryTypeMask;
    return d;
}

std::shared_ptr<TLCategory> CategoryDragAndDrop::draggedCategory() const
{
    return dragging_.empty() ? nullptr : dragging_.front();
}

// Walks from the destination up to the top level, so a category also counts as dragged when an
// ancestor is. With Food > Fruit, dragging Food onto Fruit fails on Fruit, then matches Food and
// gives true. A null destination gives false, which leaves the top level open.
bool CategoryDragAndDrop::isDraggedCategory(const std::shared_ptr<TLCategory>& dragged, const std::shared_ptr<TLCategory>& destination)
{
    for (auto d = destination; d; d = d->parentCategory())
        if (sameGID(d, dragged))
            return true;
    return false;
}

bool CategoryDragAndDrop::isUserDraggingActionAcceptableWithDestinationCategory(const std::shared_ptr<TLCategory>& destination) const
{
    return std::none_of(dragging_.begin(), dragging_.end(), [&](const auto& c) { return isDraggedCategory(c, destination); });
}

int CategoryDragAndDrop::validateDropToParent(const std::shared_ptr<TLCategory>& destination, long) const
{
    TalloraManager* facade = TalloraManager::existingSharedManager();
    if (dragging_.empty() || !facade)
        return kDragOperationNone;
    for (const auto& c : dragging_) {
        if (!c || c->isDeleted() || (destination && (destination == c || destination->subcategoryOf(c))))
            return kDragOperationNone;
        // A namesake under the destination (ignoring case) would make two of a kind.
        const auto existing = facade->getCategoryUser(c->user(), c->name(), destination, int(c->type()));
        // Finding the category itself is no clash, so reordering within its own parent passes.
        if (existing && existing != c)
            return kDragOperationNone;
    }
    return kDragOperationMove;
}

// The list is emptied even when nothing could be added, so no budget is carried over to a later
// move.
void CategoryDragAndDrop::addCreatedCategoryToBudgetAlertView()
{
    auto budgets = FacadeBudgets::shared();
    if (budgets && draggedCategory())
        for (const auto& b : budgetsToAddCategoryArray_)
            budgets->updateBudgetAddNewCategoriesToMonitor(b, {draggedCategory()});
    budgetsToAddCategoryArray_.clear();
}

bool CategoryDragAndDrop::acceptDropOnParent(const std::shared_ptr<TLCategory>& destination, long index)
{
    TalloraManager* facade = TalloraManager::existingSharedManager();
    if (!facade)
        return false;
    auto budgets = FacadeBudgets::shared();
    // Opened before the first change and committed after the loop, so all the moves share one
    // save.
    CategorySaveBracket bracket;
    std::shared_ptr<TLCategory> d = destination;
    long i = index;
    bool completed = true;
    // Taken by copy: c may be replaced by the object the facade returns while the drag's own list
    // stays as it was.
    for (auto c : dragging_) {
        const auto oldParent = c->parentCategory();
        // Tests d rather than the original destination, since an earlier move may have changed the
        // parent.
        if (!isUserDraggingActionAcceptableWithDestinationCategory(d)) {
            completed = false;
            break;
        }
        if (d && !d->transactionsArray().empty()) {
            const QString message = fillPlaceholders(LSTR(QStringLiteral("ALERT_RELOCATE_CATEGORY_TRANSACTIONS")), {d->name(), otherName()});
            // Any answer but 1 ends the loop; moves already made still reach the commit, yet the
            // result is false.
            if (CategoryAlerts::ask({message, QStringLiteral("BTN_CANCEL"), {QStringLiteral("BTN_CONTINUE")}}) != 1) {
                completed = false;
                break;
            }
        }
        CategoryList siblings = CategoriesTableViewController::displayArrayForParent(d, mask_);
        long b = i;
        if (d == oldParent) {
            // A reorder: the index counted the dragged row in its old place.
            const auto at = std::find(siblings.begin(), siblings.end(), c);
            const long p = at == siblings.end() ? -1 : long(at - siblings.begin());
            if (at != siblings.end())
                siblings.erase(at);
            // Removing the row shifts later places down by one. In A, B, C, D with A dropped at 3,
            // p is 0, b becomes 2 and the level reads B, C, A, D.
            const bool before = p >= 0 && (i < 0 || p < i);
            if (before)
                b = i < 0 ? -2 : i - 1;
        }
        // A negative or too large index means the end of the level.
        if (b < 0 || b > long(siblings.size()))
            siblings.push_back(c);
        else
            siblings.insert(siblings.begin() + b, c);
        i = b;
        // Kept from before the move, because the update may rename d; comparing names afterwards
        // shows whether that happened.
        const QString nameBefore = d ? d->name() : QString();
        if (d != oldParent) {
            auto moved = facade->updateCategory(c, c->name(), c->imageFileName(), d);
            if (moved) {
                // Puts the returned object in the sibling list so that the renumbering below acts
                // on it.
                std::replace(siblings.begin(), siblings.end(), c, moved);
                c = moved;
            }
        }
        std::shared_ptr<TLCategory> newParent = d;
        if (!d || d->name() == nameBefore) {
            // Orders run from 0 and are written only where they differ, except for the moved
            // category, which is written regardless.
            for (size_t k = 0; k < siblings.size(); ++k)
                if (siblings[k]->displayOrder() != qint64(k) || siblings[k] == c)
                    facade->updateCategory(siblings[k], qint64(k));
        } else if (d->name() == otherName()) {
            // The destination became the "Other" child of a new category in its place.
            newParent = d->parentCategory();
        }
        if (d != oldParent && newParent && budgets) {
            // The moved category is left out, so only budgets watching its new siblings are looked
            // up.
            CategoryList others;
            for (const auto& s : newParent->subcategriesSortedByDisplayOrder())
                if (s != c)
                    others.push_back(s);
            const auto watchers = others.empty() ? FacadeBudgets::Budgets{} : budgets->budgetsMonitoredCategories(others);
            if (!watchers.empty()) {
                budgetsToAddCategoryArray_ = watchers;
                addCreatedCategoryToBudgetAlertView();
            } else if (newParent->childCategories().size() == 1) {
                // The parent's first child: a budget that watched the parent alone watches its Other child.
                const auto owners = budgets->budgetsMonitoredCategories({newParent});
                if (owners.size() == 1) {
                    if (auto other = facade->createOthersCategoryInCategory(newParent)) {
                        // Other is added before the parent is removed, so the budget still watches
                        // something between the two steps.
                        budgets->updateBudgetAddNewCategoriesToMonitor(owners.front(), {other});
                        budgets->updateBudgetRemoveCategoriesToMonitor(owners.front(), {newParent});
                    }
                }
                budgetsToAddCategoryArray_.clear();
            }
        }
        // Later categories in the drag follow to the new parent instead of landing under its Other
        // child.
        d = newParent;
    }
    // Also reached after a break, which is how the moves made before a refusal are kept.
    const bool saved = bracket.commit(QStringLiteral("ALERT_CATEGORY_CHANGE_FAILED"));
    return completed && saved;
}
