#pragma once
// The category field: a button whose title sums up the chosen categories;
// it opens the category check list beside it. Closing the list with nothing
// ticked but a new name typed in its search box may create that category on
// the spot after asking. In multi-edit it can stand for the differing
// categories of several transactions ("various") until the user picks.
// Did-change when the list closes and when a category is created; never
// will-change.
#include "app/categories/CategoriesFlatCheckTableViewController.h"
#include "app/transactions/fields/TransactionDataSelectorField.h"

class TLCategory;
#include "app/transactions/fields/FieldControls.h"

class TransactionCategoryField : public TransactionDataSelectorField, public CategoriesFlatCheckTableViewControllerDelegate {
    Q_OBJECT
public:
    using CategoryList = std::vector<std::shared_ptr<TLCategory>>;

    TransactionCategoryField();
    ~TransactionCategoryField() override;

    // Empty while the field stands for various categories.
    CategoryList selectedCategories() const;
    void setSelectedCategories(const CategoryList& categories);
    const CategoryList& availableCategories() const { return available_; }
    void setAvailableCategories(const CategoryList& categories);
    bool useOnlyAvailable() const { return useOnlyAvailable_; }
    int categoryType() const { return categoryType_; }
    void setCategoryType(int type) { categoryType_ = type; }
    bool allowCreationOfCategoryOnTheGo() const { return allowCreation_; }
    void setAllowCreationOfCategoryOnTheGo(bool allow) { allowCreation_ = allow; }
    bool isMultiEditVarious() const { return various_; }
    void setIsMultiEditVarious(bool various);
    void setPlaceholder(const QString& text);
    QString createNewCategoryName() const { return newName_; }

    FieldPopUpButton* categoryBtn() const { return categoryBtn_; }
    TextField* categoryTitleLbl() const { return titleLabel(); }
    const std::shared_ptr<TLPopoverController>& categoriesPopover() const { return popover_; }
    CategoriesFlatCheckTableViewController* categoriesTable() const { return table_; }

    void localize() override;
    bool isFirstResponder() const override;

    void selectCategoriesTapped(QObject* sender);
    void categoryDidSelected(const ObjectPtr& category) override;
    void optionalValueDidSelected(const QVariant&) override {}
    void clickReceived() override {}
    void popoverControllerDidDismissPopover(TLPopoverController* popover) override;
    // The answer to the creation question: 1 creates, anything else cancels.
    void alertViewDidDismissWithButtonIndex(long index);

protected:
    void buildLayout() override;

private:
    void retitle();

    CategoryList selected_;
    CategoryList available_;
    bool useOnlyAvailable_ = false;
    int categoryType_ = 1;
    bool allowCreation_ = false;
    bool various_ = false;
    QString newName_;
    QPointer<FieldPopUpButton> categoryBtn_;
    std::shared_ptr<TLPopoverController> popover_;
    QPointer<CategoriesFlatCheckTableViewController> table_;
};
