#pragma once
// Pop-up buttons placed in forms: CategoriesPopUpButton lists the current
// user's categories of a type mask depth first, PayeesSelectPopUpButton the
// payees its owner gives; both append the owner's optional items after the
// entries. A pick goes to the delegate. The category button follows the
// store on its own; the payee button drops a payee deleted from the store
// and shows a renamed one under its new name.
#include "app/categories/PayeesSelectViewController.h"
#include "app/categories/PickerSupport.h"
#include "platform/ui/PopUpButton.h"

#include <QVariant>

class TLCategory;
class Payee;

class CategoriesPopUpButtonDelegate {
public:
    virtual ~CategoriesPopUpButtonDelegate() = default;
    virtual void categoryDidSelected(const std::shared_ptr<TLCategory>& category) = 0;
    virtual void optionalValueDidSelected(const QVariant&) {}
};

class CategoriesPopUpButton : public platform::ui::PopUpButton {
    Q_OBJECT
public:
    explicit CategoriesPopUpButton(const Rect& frame = {});
    ~CategoriesPopUpButton() override;

    CategoriesPopUpButtonDelegate* delegate() const { return delegate_; }
    void setDelegate(CategoriesPopUpButtonDelegate* d) { delegate_ = d; }
    int categoryTypeMask() const { return categoryTypeMask_; }
    void setCategoryTypeMask(int mask);
    // Shown from the next rebuild (a new mask, a change of the categories).
    void setOptionalValues(const QVariantList& values, const QStringList& labels);
    void reloadData();
    void menuItemSelected(platform::ui::MenuItem* item);
    // No operation sets it; a pick goes only to the delegate.
    std::shared_ptr<TLCategory> selectedCategory() const { return nullptr; }
    const std::vector<std::shared_ptr<TLCategory>>& categoriesArray() const { return categoriesArray_; }

private:
    void setupMenuWithCategories();
    void setupMenuWithOptionalValues();

    std::vector<std::shared_ptr<TLCategory>> categoriesArray_;
    QStringList optionalLabelsArray_;
    QVariantList optionalValuesArray_;
    CategoriesPopUpButtonDelegate* delegate_ = nullptr;
    int categoryTypeMask_ = 0xffff;
    std::unique_ptr<pickers::ReferenceDataWatch> watch_;
};

class PayeesSelectPopUpButton : public platform::ui::PopUpButton {
    Q_OBJECT
public:
    explicit PayeesSelectPopUpButton(const Rect& frame = {});
    ~PayeesSelectPopUpButton() override;

    PayeesSelectViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(PayeesSelectViewControllerDelegate* d) { delegate_ = d; }
    void setPayeesArray(const std::vector<std::shared_ptr<Payee>>& payees);
    const std::vector<std::shared_ptr<Payee>>& payeesArray() const { return payeesArray_; }
    void setOptionalValues(const QVariantList& values, const QStringList& labels);
    void reloadData();
    void menuItemSelected(platform::ui::MenuItem* item);

private:
    void setUpMenuWithPayees();
    void setupMenuWithOptionalValues();

    PayeesSelectViewControllerDelegate* delegate_ = nullptr;
    std::vector<std::shared_ptr<Payee>> payeesArray_;
    QStringList optionalLabelsArray_;
    QVariantList optionalValuesArray_;
    std::unique_ptr<pickers::ReferenceDataWatch> watch_;
};
