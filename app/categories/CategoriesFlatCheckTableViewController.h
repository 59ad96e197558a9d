#pragma once
// The category chooser of forms and filters: the category tree of one type
// as a flat, indented list with expand buttons, check marks and a few
// special rows (an invisible first row, the single/multiple switch, select
// all, labelled extra values, and a row that creates a category from the
// search text). Single or multiple choice, parents choosable or not, an
// optional shown-only set, and a search text that opens the branches that
// lead to a match. Rows:
//
//   0                      invisible (1 high)
//   1            (S)       the single/multiple switch (40 high)
//   1+S          (A)       select all
//   1+S+A ... T-1          optional rows (L of them)
//   T ... T+E-1            category rows, T = 1+S+A+L
//   T+E          (C)       create a category from the search text
//
// The list follows the store: a category created, changed or deleted while
// it is open shows at its place on the next turn of the loop.
#include "app/categories/PickerSupport.h"
#include "app/toolkit/TLImageButton.h"
#include "app/toolkit/TLTableViewCell.h"
#include "app/toolkit/TLTableViewController.h"

#include <QPointer>
#include <QVariant>
#include <memory>
#include <unordered_map>

class CustomPopoverController;

// One shown category row.
class ExpandedCategory {
public:
    explicit ExpandedCategory(const ObjectPtr& c) : category(c) {}
    std::weak_ptr<Object> category;
    bool isExpanded = false;
};

class CategoriesFlatCheckTableViewControllerDelegate {
public:
    virtual ~CategoriesFlatCheckTableViewControllerDelegate() = default;
    // The chosen category, or null when single choice unchecked it.
    virtual void categoryDidSelected(const ObjectPtr&) {}
    virtual void optionalValueDidSelected(const QVariant&) {}
    virtual void clickReceived() {}
};

class CategoriesFlatCheckTableViewCell : public TLTableViewCell {
    Q_OBJECT
public:
    explicit CategoriesFlatCheckTableViewCell(const Rect& frame = {0, 0, 300, 25});
    static CategoriesFlatCheckTableViewCell* create();

    void setCategory(const ExpandedCategory& record, const IndexPath& path);
    void setOptionalLabel(const QString& label, const IndexPath& path);
    void showCheckmark(bool show);
    void showCategoryIconAsGreen(const ExpandedCategory& record);
    void showCategoryIconAsRed(const ExpandedCategory& record);

    ImageView* checkmarkImageView() const { return checkmark_; }
    TLImageButton* btnExpand() const { return btnExpand_; }
    IndexPath indexPath() const { return indexPath_; }
    bool isExpanding() const { return isExpanding_; }
    bool isCheckmarkShown() const { return checkmark_ && !checkmark_->hidden(); }

private:
    QPointer<ImageView> checkmark_;
    QPointer<TLImageButton> btnExpand_;
    IndexPath indexPath_;
    bool isExpanding_ = false;
};

class CategoriesFlatCheckTableViewController : public TLTableViewController {
    Q_OBJECT
public:
    CategoriesFlatCheckTableViewController();
    ~CategoriesFlatCheckTableViewController() override;

    // The mask every list takes when its view loads (1 at start).
    static void setClassCategoryTypeMask(int mask);
    static int classCategoryTypeMask();
    // A new list with its view loaded.
    static std::unique_ptr<CategoriesFlatCheckTableViewController> create();
    static std::shared_ptr<CustomPopoverController> createPopoverWithDelegate(CategoriesFlatCheckTableViewControllerDelegate* delegate);

    CategoriesFlatCheckTableViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(CategoriesFlatCheckTableViewControllerDelegate* d) { delegate_ = d; }

    int categoryTypeMask() const { return categoryTypeMask_; }
    void setCategoryTypeMask(int mask);
    bool multiselect() const { return multiselect_; }
    void setMultiselect(bool m);
    bool showSelectAllButton() const { return showSelectAllButton_; }
    void setShowSelectAllButton(bool s);
    bool showMultiSelectSwitchView() const { return showMultiSelectSwitchView_; }
    void setShowMultiSelectSwitchView(bool s);
    bool isParentCategoriesSelectable() const { return isParentCategoriesSelectable_; }
    void setIsParentCategoriesSelectable(bool s) { isParentCategoriesSelectable_ = s; }
    bool categoriesReportMode() const { return categoriesReportMode_; }
    void setCategoriesReportMode(bool r) { categoriesReportMode_ = r; }
    bool checkNoneCategory() const { return checkNoneCategory_; }
    void setCheckNoneCategory(bool c) { checkNoneCategory_ = c; }
    void setOptionalValues(const QVariantList& values, const QStringList& labels);
    void showOnlyCategories(const std::vector<ObjectPtr>& categories);
    void excludeFromDisplayedCategoriesTheNextCategories(const std::vector<ObjectPtr>& categories);
    void setForcedCategoriesToShow(const std::vector<ObjectPtr>& categories);
    const std::vector<ObjectPtr>& unselectableCategories() const { return unselectableCategories_; }
    void setUnselectableCategories(const std::vector<ObjectPtr>& c) { unselectableCategories_ = c; }

    void checkCategories(const std::vector<ObjectPtr>& categories);
    void selectAllCategories();
    void deselectAllCategories();
    bool isAllCategoriesSelected() const;
    void doSearch(const QString& text);
    void reloadData();
    void refreshTable();

    const std::vector<ObjectPtr>& categoriesArray() const { return categoriesArray_; }
    const std::vector<ObjectPtr>& checkedCategoriesArray() const { return checkedCategoriesArray_; }
    const std::vector<std::shared_ptr<ExpandedCategory>>& expandedCategoriesArray() const { return expandedCategoriesArray_; }
    QString currentSearchString() const { return currentSearchString_; }
    // The search text without a rebuild of the rows.
    void setCurrentSearchString(const QString& s);
    float currentPopOverHeightSelected() const { return currentPopOverHeightSelected_; }
    void setCurrentPopOverHeightSelected(float h) { currentPopOverHeightSelected_ = h; }
    ObjectPtr withoutCategoryCat() const { return withoutCategoryCat_; }
    TLImageButton* selectAllButton() const { return selectAllButton_; }
    Button* showMultiSelectSwitchField() const { return showMultiSelectSwitchField_; }
    // The first category row (T) and whether the create row shows.
    long firstCategoryRow() const;
    bool showsCreateRow() const { return createRowShown_; }

    // Actions
    void doExpandCategory(Button* sender);
    void tapSelectAllButton();
    void fieldDidChanged(Button* field);
    void keyPressed_ArrowDown() override;
    void keyPressed_ArrowUp() override;
    void keyPressed_TAB() override;
    void processRowSelection(long row) override;

    // Table hooks
    long tableViewNumberOfRowsInSection(platform::ui::TableView* table, long section) override;
    QString identifierForRow(long row) override;
    double tableViewHeightForRowAtIndexPath(platform::ui::TableView* table, const IndexPath& path) override;
    View* createTableCellViewForRow(long row, const QString& identifier) override;
    void updateCellViewForDisplay(View* cell, const IndexPath& path) override;
    bool tableViewShouldSelectRow(platform::ui::TableView* table, long row) override;
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView* table, const IndexPath& path) override;
    void viewDidLoad() override;

private:
    long switchRows() const { return showMultiSelectSwitchView_ ? 1 : 0; }
    long selectAllRows() const { return showSelectAllButton_ ? 1 : 0; }
    long rowCount() const;
    bool isChecked(const ObjectPtr& c) const { return pickers::containsEntry(checkedCategoriesArray_, c); }
    bool isShownOnly(const ObjectPtr& c) const { return pickers::containsEntry(forcedBudgetsToShowArray_, c); }
    const QString& foldedName(const ObjectPtr& c);
    bool nameContainsSearch(const ObjectPtr& c);
    bool matchesSearch(const ObjectPtr& c);
    bool hasShownOnlyDescendant(const ObjectPtr& c) const;
    std::vector<ObjectPtr> rowChildren(const ObjectPtr& c) const;
    long rowOfCategory(const ObjectPtr& c) const;
    void appendRecordOnce(const std::shared_ptr<ExpandedCategory>& r);
    void addCategories(const std::vector<ObjectPtr>& categories);
    void loadMainCategories();
    void automaticExpandCategoryLevels(const ObjectPtr& parent, bool expandAll);
    void loadWithChecked();
    void updateCreateRow();
    void expandOrCollapseRecord(long index);
    void retagExpandButtons();
    void invalidateExpandButtons();
    void updateSelectAllTitle();
    void scheduleRefresh(int milliseconds);
    CategoriesFlatCheckTableViewCell* cellAtRow(long row) const;

    CategoriesFlatCheckTableViewControllerDelegate* delegate_ = nullptr;
    std::vector<ObjectPtr> categoriesArray_;
    std::vector<ObjectPtr> checkedCategoriesArray_;
    std::vector<std::shared_ptr<ExpandedCategory>> expandedCategoriesArray_;
    QStringList optionalLabelsArray_;
    QVariantList optionalValuesArray_;
    std::vector<ObjectPtr> forcedCategoriesToShowArray_;
    int categoryTypeMask_ = 1;
    bool showMultiSelectSwitchView_ = false;
    bool multiselect_ = false;
    bool isParentCategoriesSelectable_ = false;
    bool showSelectAllButton_ = false;
    QPointer<TLTableViewCell> searchCell_;
    QPointer<Button> showMultiSelectSwitchField_;
    QPointer<TLImageButton> selectAllButton_;
    QString currentSearchString_;
    QString foldedSearch_;
    std::vector<ObjectPtr> forcedBudgetsToShowArray_;
    float currentPopOverHeightSelected_ = 0;
    bool showOnlySpecifiedCategories_ = false;
    ObjectPtr withoutCategoryCat_;
    bool categoriesReportMode_ = false;
    bool hasExpandedUsingButton_ = false;
    bool checkNoneCategory_ = true;
    std::vector<ObjectPtr> unselectableCategories_;

    // The top-level categories of the last full reload, and every name
    // folded once for matching, so that a keystroke filters in memory.
    std::vector<ObjectPtr> topCategories_;
    std::unordered_map<const Object*, QString> foldedNames_;
    bool createRowShown_ = false;
    ObjectPtr createRowCategory_;
    std::unique_ptr<pickers::ReferenceDataWatch> watch_;
};
