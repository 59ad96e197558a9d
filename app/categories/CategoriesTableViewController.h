#pragma once
// The category tree: the categories of the types in the mask below a root (none:
// the user's top level), children under their parent, each level by display
// order, one row per category with its icon and name. The tree keeps itself in
// step with the category events, hands edit, delete and selection to its
// delegate, carries out category deletions (with their questions) and takes
// drags of its own rows to reorder and re-parent categories.
//
// A deletion the store cannot save is taken back whole, the rows come back and
// the user is told why.
#include "app/toolkit/TLViewController.h"
#include "platform/ui/TableView.h"

#include <QHash>
#include <memory>
#include <vector>

class CategoryDragAndDrop;
class TLCategory;
class TLOutlineView;
class TalloraManager;
struct Notification;
namespace pickers {
class ReferenceDataWatch;
}
namespace platform::ui {
class Menu;
class ScrollView;
}

using CategoryList = std::vector<std::shared_ptr<TLCategory>>;

class CategoriesTableViewControllerDelegate {
public:
    virtual ~CategoriesTableViewControllerDelegate() = default;
    virtual void editCategory(const std::shared_ptr<TLCategory>& category) = 0;
    virtual void categoryDidSelected(const std::shared_ptr<TLCategory>& category) = 0;
    virtual void deleteCategories(const CategoryList& categories) = 0;
};

// Draws one row: the icon (income icons green) in a 26-point square, then the name.
class CategoriesTableViewCell : public platform::ui::TableCell {
public:
    static std::unique_ptr<CategoriesTableViewCell> create();
    void setCategory(const std::shared_ptr<TLCategory>& category, long row);
    QImage iconImage() const { return icon_; }
    long row() const { return row_; }
    void drawWithFrame(const platform::ui::Rect& frame, platform::ui::DrawContext& ctx) override;

private:
    QImage icon_;
    long row_ = -1;
};

class CategoriesTableViewController : public TLViewController,
                                      public platform::ui::OutlineViewDataSource,
                                      public platform::ui::TableViewDelegate {
    Q_OBJECT
public:
    // The pasteboard type of dragged categories.
    static const QString kDraggedType;
    static constexpr double kRowHeight = 34;

    CategoriesTableViewController();
    ~CategoriesTableViewController() override;
    static std::unique_ptr<CategoriesTableViewController> create();

    // The children of one level (the user's top level for none) whose type
    // shares a bit with the mask, by display order.
    static CategoryList displayArrayForParent(const std::shared_ptr<TLCategory>& parent, int categoryTypeMask);

    void setRootCategory(const std::shared_ptr<TLCategory>& root);
    std::shared_ptr<TLCategory> rootCategory() const { return root_; }
    void setCategoryTypeMask(int mask);
    int categoryTypeMask() const { return mask_; }
    const CategoryList& cachedDisplayArrayForParent(const std::shared_ptr<TLCategory>& parent);
    const CategoryList& categoriesArray() const { return categoriesArray_; }

    void scrollToCategory(const std::shared_ptr<TLCategory>& category);
    // The row of the category, -1 when it has none (a collapsed parent).
    long rowOfCategory(const std::shared_ptr<TLCategory>& category) const;
    std::shared_ptr<TLCategory> categoryAtRow(long row) const;
    void selectCategory(const std::shared_ptr<TLCategory>& category);
    void expandCategory(const std::shared_ptr<TLCategory>& category);
    std::shared_ptr<TLCategory> selectedCategory() const;
    std::shared_ptr<TLCategory> selectedSingleCategory();
    CategoryList selectedCategories() const;

    // The row menu's Delete and Edit, and a double click.
    void deleteCategoryMenu();
    void editCategoryMenu();
    void onTableViewDoubleClicked();

    // Deletes at once; false when the store could not save (the tree then shows the category again).
    bool deleteCategory(const std::shared_ptr<TLCategory>& category, bool deleteAssociatedBudgetsAlso);
    bool finishDeleteCategory(bool proceed, bool deleteAssociatedBudgetsAlso);
    // The plain confirmed deletion of categories nothing uses.
    void beginDeleteCategoriesWhichIsNotConnectedWithAnyBudgetOrCategory(const CategoryList& categories);
    void deleteCategoriesWhichIsNotConnectedWithAnyBudgetOrTransactionCompletelyFromDBAlso(const CategoryList& categories);
    // One category, with the questions about budgets and transactions.
    void beginDeleteCategory(const std::shared_ptr<TLCategory>& category);
    // The category and every ancestor it would leave without a child.
    void recusiveDeleteCategoryWithParent(const std::shared_ptr<TLCategory>& category);
    std::shared_ptr<TLCategory> deletingCategory() const { return deletingCategory_; }

    bool selfDelete() const { return selfDelete_; }
    void setSelfDelete(bool s) { selfDelete_ = s; }
    CategoriesTableViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(CategoriesTableViewControllerDelegate* d) { delegate_ = d; }
    CategoryDragAndDrop* categoryDragAndDrop() const { return drag_.get(); }

    TLOutlineView* outlineView() { view(); return outline_; }
    platform::ui::Menu* contextualMenu() const { return menu_.get(); }
    // The row menu for a right click on the row: only on a selected row.
    platform::ui::Menu* menuForRow(long row);
    CategoriesTableViewCell* cell() const { return cell_.get(); }

    // Outline data source and delegate.
    long numberOfChildrenOfItem(platform::ui::OutlineView*, const void* item) override;
    const void* childOfItem(platform::ui::OutlineView*, long index, const void* item) override;
    bool isItemExpandable(platform::ui::OutlineView*, const void* item) override;
    bool writeItems(platform::ui::OutlineView*, const std::vector<const void*>& items, QMimeData* data) override;
    int validateDrop(platform::ui::OutlineView*, const void* parent, long childIndex) override;
    bool acceptDrop(platform::ui::OutlineView*, const void* parent, long childIndex) override;
    double tableViewHeightOfRow(platform::ui::TableView*, long) override { return kRowHeight; }
    void tableViewSelectionDidChange(platform::ui::TableView*) override;
    void tableViewDoubleClickRow(platform::ui::TableView*, long) override { onTableViewDoubleClicked(); }
    platform::ui::TableCell* dataCellForTableColumn(platform::ui::TableView*, platform::ui::TableColumn*, long row) override;
    void willDisplayCell(platform::ui::TableView*, platform::ui::TableCell* cell, platform::ui::TableColumn*, long row) override;

    // Starts a drag of the categories as the mouse does (tests and the keyboard).
    void beginDragOfCategories(const CategoryList& categories);

protected:
    View* buildView() override;
    void viewDidLoad() override;

private:
    void rebuild();
    std::shared_ptr<TLCategory> categoryOfItem(const void* item) const;
    const CategoryList& childrenOfItem(const void* item);
    void remember(const CategoryList& list);
    void onCategoryEvent(const Notification& n);
    void refreshFromEvents();
    void deletionFailed();

    TLOutlineView* outline_ = nullptr;
    platform::ui::ScrollView* scroll_ = nullptr;
    std::shared_ptr<TLCategory> root_;
    CategoryList categoriesArray_;
    std::unique_ptr<CategoryDragAndDrop> drag_;
    CategoriesTableViewControllerDelegate* delegate_ = nullptr;
    int mask_ = 0;
    std::unique_ptr<CategoriesTableViewCell> cell_;
    QHash<QString, CategoryList> cachedArrays_;
    QHash<const void*, std::shared_ptr<TLCategory>> items_;
    std::shared_ptr<TLCategory> deletingCategory_;
    CategoryList categoriesForRemove_;
    std::unique_ptr<platform::ui::Menu> menu_;
    std::unique_ptr<pickers::ReferenceDataWatch> watch_;
    std::shared_ptr<TLCategory> createdToScroll_;
    bool selfDelete_ = false;
    bool rebuildPending_ = false;
    bool emptyPending_ = false;
};
