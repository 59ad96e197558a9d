#pragma once
// One drag of category rows in the category tree: whether a proposed drop is
// allowed, and the drop itself. A drop between rows reorders a level or
// moves the dragged categories under another parent at that place; a drop
// onto a row makes them its last children; a drop at the top makes them
// top-level categories. A moved category's new parent makes room for its own
// transactions first (they go to its "Other" child, after a question), the
// destination level is renumbered in the order of the drop, and the budgets
// that watched all the destination's other children watch the dragged
// category too. The whole drop is one save.
#include <memory>
#include <vector>

class Budget;
class TLCategory;

using CategoryList = std::vector<std::shared_ptr<TLCategory>>;

class CategoryDragAndDrop {
public:
    static constexpr int kDragOperationNone = 0;
    static constexpr int kDragOperationMove = 16;

    static std::unique_ptr<CategoryDragAndDrop> createWithCategories(const CategoryList& categories, int categoryTypeMask);

    // Move (16) when every dragged category may go under the destination
    // (none: the top level), none (0) otherwise.
    int validateDropToParent(const std::shared_ptr<TLCategory>& destination, long proposedChildIndex) const;
    // Carries the drop out; false when it was refused or cancelled (moves
    // made before are kept) or could not be saved (then nothing is kept).
    bool acceptDropOnParent(const std::shared_ptr<TLCategory>& destination, long index);
    bool isUserDraggingActionAcceptableWithDestinationCategory(const std::shared_ptr<TLCategory>& destination) const;
    static bool isDraggedCategory(const std::shared_ptr<TLCategory>& dragged, const std::shared_ptr<TLCategory>& destination);
    std::shared_ptr<TLCategory> draggedCategory() const;
    const CategoryList& draggingCategories() const { return dragging_; }
    int categoryTypeMask() const { return mask_; }

private:
    // Adds the first dragged category to the budgets to extend, then forgets them.
    void addCreatedCategoryToBudgetAlertView();

    CategoryList dragging_;
    std::vector<std::shared_ptr<Budget>> budgetsToAddCategoryArray_;
    int mask_ = 0;
};
