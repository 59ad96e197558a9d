#pragma once
// The base of the modal "create" forms (the budget form, the report forms):
// a scrolling modal form with a button that opens a multiple-choice popover
// of expense categories. Closing the popover takes its ticked categories;
// the button's title names them.
#include "app/categories/CategoriesFlatCheckTableViewController.h"
#include "app/toolkit/TLModalWindowController.h"
#include "app/toolkit/TLPopoverController.h"

#include <memory>
#include <vector>

class TLCategory;

class BaseCreateController : public ModalScrollViewController,
                             public TLPopoverControllerDelegate,
                             public CategoriesFlatCheckTableViewControllerDelegate {
    Q_OBJECT
public:
    using CategoryList = std::vector<std::shared_ptr<TLCategory>>;
    using ModalScrollViewController::ModalScrollViewController;
    ~BaseCreateController() override;

    const CategoryList& categoriesArray() const { return categories_; }
    // Replaces the chosen categories and retitles the categories button.
    void setCategoriesArray(const CategoryList& categories);
    TLImageButton* categoriesToMonitorButton() const { return categoriesButton_; }
    void setCategoriesToMonitorButton(TLImageButton* button) { categoriesButton_ = button; }

    // Opens the category popover at the categories button, or closes it when open.
    void tapCategories();
    bool isCategoriesPopoverOpen() const { return bool(categoriesPopover_); }
    // Closes the open category popover, taking its choice first.
    void closeCategoriesPopover();
    // The check list of the open popover, else none.
    CategoriesFlatCheckTableViewController* categoriesSelectController() const { return categoriesList_; }

    void popoverControllerDidDismissPopover(TLPopoverController* popover) override;

protected:
    // The category types offered (expense by default).
    virtual int categoryTypeMask() const { return 1; }
    // The button's title for the chosen categories.
    virtual QString categoriesButtonTitle() const;

private:
    void takeCheckedCategories();

    CategoryList categories_;
    QPointer<TLImageButton> categoriesButton_;
    std::shared_ptr<TLPopoverController> categoriesPopover_;
    QPointer<CategoriesFlatCheckTableViewController> categoriesList_;
};
