#pragma once
// The category page of the preferences window, shown as a sheet: a name, a
// parent chosen in the category check popover, the icon grid, Done and
// Cancel. Done validates the name among the chosen parent's children (a
// change of letter case alone is allowed), refuses a parent below the edited
// category, asks before the chosen parent's own transactions move to its
// "Other" child, saves, and keeps budgets right: a new child joins the
// budgets that watch all of its siblings, and a parent's first child hands
// the parent's budgets over to the parent's "Other" child. All of it is one
// save.
#include "app/categories/CategoriesFlatCheckTableViewController.h"
#include "app/categories/CategoriesIconsController.h"
#include "app/settings/BaseSettingsViewController.h"
#include "app/toolkit/TLPopoverController.h"

#include <memory>

class CategoryCreateSettingsViewControllerDelegate;
class TLCategory;
class TLImageButton;

using CategoryList = std::vector<std::shared_ptr<TLCategory>>;

// The single-choice category popover of the category pages, opened at the
// anchor: categories of the mask, parents choosable or not, a first row
// "LBL_NO_PARENT" that stands for none, and the excluded categories left out.
std::shared_ptr<TLPopoverController> openCategoryChoicePopover(CategoriesFlatCheckTableViewControllerDelegate* delegate, int mask,
                                                               bool parentsChoosable, const CategoryList& excluded, View* anchor,
                                                               int arrowDirection);

class CategoryCreateSettingsViewController : public BaseSettingsViewController,
                                             public TLPopoverControllerDelegate,
                                             public CategoriesFlatCheckTableViewControllerDelegate,
                                             public CategoriesIconsControllerDelegate {
    Q_OBJECT
public:
    CategoryCreateSettingsViewController();
    ~CategoryCreateSettingsViewController() override;
    static std::unique_ptr<CategoryCreateSettingsViewController> create();

    void setCreateModeForParentCategory(const std::shared_ptr<TLCategory>& parent, int categoryType);
    void setEditModeForCategory(const std::shared_ptr<TLCategory>& category);
    QString titleString() const override;
    void clearCreateCategoryView();
    void setupParentCategoryButtonWithCategory(const std::shared_ptr<TLCategory>& category);

    void tapDone();
    void tapCancel();
    void tapCategoryParentButton();

    // Parent chooser, icon grid.
    void categoryDidSelected(const ObjectPtr& category) override;
    void optionalValueDidSelected(const QVariant& value) override;
    void popoverControllerDidDismissPopover(TLPopoverController* popover) override;
    void categoryIconDidSelected(const QString& name) override;

    std::shared_ptr<TLCategory> selectedParentCategory() const { return selectedParent_; }
    void setSelectedParentCategory(const std::shared_ptr<TLCategory>& c) { selectedParent_ = c; }
    QString selectedIconFileName() const { return selectedIconFileName_; }
    bool isEditMode() const { return isEditMode_; }
    std::shared_ptr<TLCategory> categoryToEdit() const { return categoryToEdit_; }
    int categoryType() const { return categoryType_; }
    CategoryCreateSettingsViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(CategoryCreateSettingsViewControllerDelegate* d) { delegate_ = d; }
    TLPopoverController* selectParenCategoryPopover() const { return parentPopover_.get(); }

    TextField* categoryNameTextField() { view(); return nameField_; }
    TLImageButton* categoryParentButton() { view(); return parentButton_; }
    TextField* titleText() { view(); return titleText_; }
    CategoriesIconsController* categoriesIconsController() { view(); return icons_.get(); }
    TLImageButton* doneButton() { view(); return doneButton_; }
    TLImageButton* cancelButton() { view(); return cancelButton_; }
    // The category the last Done saved.
    std::shared_ptr<TLCategory> savedCategory() const { return saved_; }

protected:
    View* buildView() override;
    void viewDidLoad() override;

private:
    bool nameIsInvalid(const QString& name) const;
    void save(const QString& name);
    void close();

    TextField* nameField_ = nullptr;
    TLImageButton* parentButton_ = nullptr;
    TextField* titleText_ = nullptr;
    TLImageButton* doneButton_ = nullptr;
    TLImageButton* cancelButton_ = nullptr;
    std::unique_ptr<CategoriesIconsController> icons_;
    std::shared_ptr<TLCategory> selectedParent_;
    QString selectedIconFileName_;
    std::shared_ptr<TLCategory> categoryToEdit_;
    std::shared_ptr<TLCategory> saved_;
    std::shared_ptr<TLPopoverController> parentPopover_;
    CategoryCreateSettingsViewControllerDelegate* delegate_ = nullptr;
    int categoryType_ = 1;
    bool isEditMode_ = false;
    bool userAllowTransactionsRelocation_ = false;
    bool validationAlertShown_ = false;
};
