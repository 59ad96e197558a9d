/*
 * Declares the pane as a view controller that is also the delegate of its trees and of the two
 * sheet pages, so selections and close requests all arrive at one object. The pane owns the trees
 * in stack_ and the current sheet with its page. The button and tab accessors call view() first,
 * because those pointers are null until buildView() has run. The tap and select methods do what
 * the controls do, so the pane can also be driven without a click.
 */
#pragma once
// The categories pane of the preferences window: the category tree of one
// type (expenses or incomes, on two tabs) with drag and drop, and New, Edit
// and Delete. New and Edit open the category page as a sheet; Delete decides
// from what uses the chosen categories between refusing, a plain confirmed
// deletion through the tree, and the delete-and-merge page (a sheet too).
#include "app/categories/CategoriesTableViewController.h"
#include "app/settings/BaseSettingsViewController.h"

#include <memory>
#include <vector>

class AppSettingsModalWindowController;
class CategoryCreateSettingsViewController;
class CategoryDeleteSettingsViewController;
class TLImageButton;

// Lets the create and edit page ask for its sheet to be closed; the pane, not the page, owns the
// sheet.
class CategoryCreateSettingsViewControllerDelegate {
public:
    virtual ~CategoryCreateSettingsViewControllerDelegate() = default;
    virtual void closeCategoryCreateSettingsView() = 0;
};

class CategoryDeleteSettingsViewControllerDelegate {
public:
    virtual ~CategoryDeleteSettingsViewControllerDelegate() = default;
    virtual void closeCategoryDeleteSettingsView() = 0;
};

class CategoriesRearrangeSettingsViewController : public BaseSettingsViewController,
                                                  public CategoriesTableViewControllerDelegate,
                                                  public CategoryCreateSettingsViewControllerDelegate,
                                                  public CategoryDeleteSettingsViewControllerDelegate {
    Q_OBJECT
public:
    CategoriesRearrangeSettingsViewController();
    ~CategoriesRearrangeSettingsViewController() override;
    static std::unique_ptr<CategoriesRearrangeSettingsViewController> create();

    QString titleString() const override;
    bool canBePoped() override;
    Size defaultSize() const override { return {520, 380}; }

    void setCategoryType(int type);
    int categoryType() const { return categoryType_; }
    // The types are the tab index plus one and also serve as the tree's type mask.
    void tapExpensesButton() { setCategoryType(1); }
    void tapIncomesButton() { setCategoryType(2); }
    // The tab of the index: 0 expenses, 1 incomes.
    void selectTab(int index);

    void pushCategoriesTableViewControllerForCategory(const std::shared_ptr<TLCategory>& root);
    void popCategoriesTableViewCntroller();
    void popAllCategoriesTableViewControllers();
    void updateNavigationController();
    // The top of the stack, or null when it is empty; the pane keeps ownership.
    CategoriesTableViewController* currentTree() const;

    std::shared_ptr<TLCategory> getSingleSelectedCategoryFromCurrentTableView();
    std::shared_ptr<TLCategory> getSelectedCategoryFromCurrentTableView() const;
    CategoryList getSelectedCategoriesFromCurrentTableView() const;

    void tapCreateCategory();
    void tapEditCategory();
    void tapDeleteCategory();

    // Tree delegate.
    void editCategory(const std::shared_ptr<TLCategory>& category) override;
    void categoryDidSelected(const std::shared_ptr<TLCategory>& category) override;
    void deleteCategories(const CategoryList& categories) override;

    // Needs a current tree. onlyMerge is true when plans use the categories.
    void removeCategoriesWithUsingOfMergeDeletePanel(const CategoryList& categories, bool onlyMerge);
    static bool categoryIsUsedByBudgetOrTransaction(const std::shared_ptr<TLCategory>& category);
    static bool someOfCategoriesIsUsedByBudgetOrTransaction(const CategoryList& categories);

    void closeCategoryCreateSettingsView() override;
    void closeCategoryDeleteSettingsView() override;

    // The open sheet's page, when it is one of these.
    CategoryCreateSettingsViewController* openCreatePage() const;
    CategoryDeleteSettingsViewController* openDeletePage() const;
    // Null when no sheet is held; a closed sheet is no longer returned, although it still lives
    // for a moment.
    AppSettingsModalWindowController* openSheet() const { return sheet_.get(); }

    TLImageButton* newCategoryButton() { view(); return newButton_; }
    TLImageButton* editCategoryButton() { view(); return editButton_; }
    TLImageButton* deleteCategoryButton() { view(); return deleteButton_; }
    Button* expensesTab() { view(); return tabs_[0]; }
    Button* incomesTab() { view(); return tabs_[1]; }

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

protected:
    View* buildView() override;
    void viewDidLoad() override;

private:
    void openSheetWithPage(std::unique_ptr<BaseSettingsViewController> page, const QString& autosaveName);
    void setTranslatedText();

    View* categoriesTableFrameView_ = nullptr;
    // The last tree is the visible one; those before it stay hidden in the table area until popped
    // back to.
    std::vector<std::unique_ptr<CategoriesTableViewController>> stack_;
    // 0 matches neither tab and stands until viewDidLoad() chooses one.
    int categoryType_ = 0;
    TLImageButton* newButton_ = nullptr;
    TLImageButton* editButton_ = nullptr;
    TLImageButton* deleteButton_ = nullptr;
    Button* tabs_[2] = {nullptr, nullptr};
    // Members are destroyed in reverse order: the sheet first, then its page, then the trees. The
    // page is shown by the sheet and the delete page is given a pointer to a tree, so this order
    // must stay.
    std::unique_ptr<BaseSettingsViewController> sheetPage_;
    std::unique_ptr<AppSettingsModalWindowController> sheet_;
};
