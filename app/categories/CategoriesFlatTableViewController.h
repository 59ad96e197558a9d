#pragma once
// A popover list for picking one category: optional leading rows (choices
// that are no category), then the current user's category tree depth first,
// each category indented by its depth, limited to a type mask. It follows the
// store: a category created, renamed, moved or deleted anywhere shows at its
// place on the next turn of the loop.
#include "app/categories/PickerSupport.h"
#include "app/toolkit/TLTableViewCell.h"
#include "app/toolkit/TLTableViewController.h"

#include <QVariant>

class CustomPopoverController;
class CategoriesFlatTableViewController;
class TLCategory;

class CategoriesFlatTableViewControllerDelegate {
public:
    virtual ~CategoriesFlatTableViewControllerDelegate() = default;
    virtual void categoryDidSelected(const std::shared_ptr<TLCategory>& category, CategoriesFlatTableViewController* list) = 0;
    virtual void optionalValueDidSelected(const QVariant& value, CategoriesFlatTableViewController* list) = 0;
};

class CategoriesFlatTableViewCell : public TLTableViewCell {
    Q_OBJECT
public:
    explicit CategoriesFlatTableViewCell(const Rect& frame = {0, 0, 200, 44});
    static CategoriesFlatTableViewCell* create() { return TLTableViewCell::create<CategoriesFlatTableViewCell>(); }
    // Null shows the no-parent entry.
    void setCategory(const std::shared_ptr<TLCategory>& category, const IndexPath& path);
    void setOptionalLabel(const QString& label, const IndexPath& path);
};

class CategoriesFlatTableViewController : public TLTableViewController {
    Q_OBJECT
public:
    CategoriesFlatTableViewController();
    ~CategoriesFlatTableViewController() override;

    static std::unique_ptr<CategoriesFlatTableViewController> create();
    static std::shared_ptr<CustomPopoverController> createPopoverWithDelegate(CategoriesFlatTableViewControllerDelegate* delegate,
                                                                              int categoryTypeMask);

    CategoriesFlatTableViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(CategoriesFlatTableViewControllerDelegate* d) { delegate_ = d; }
    int categoryTypeMask() const { return categoryTypeMask_; }
    void setCategoryTypeMask(int mask);
    void setOptionalValues(const QVariantList& values, const QStringList& labels);
    void reloadData();
    std::shared_ptr<TLCategory> selectedCategory() const { return selectedCategory_; }
    const std::vector<std::shared_ptr<TLCategory>>& categoriesArray() const { return categoriesArray_; }

    long tableViewNumberOfRowsInSection(platform::ui::TableView* table, long section) override;
    View* createTableCellViewForRow(long row, const QString& identifier) override;
    void updateCellViewForDisplay(View* cell, const IndexPath& path) override;
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView* table, const IndexPath& path) override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    std::vector<std::shared_ptr<TLCategory>> categoriesArray_;
    QStringList optionalLabelsArray_;
    QVariantList optionalValuesArray_;
    CategoriesFlatTableViewControllerDelegate* delegate_ = nullptr;
    std::shared_ptr<TLCategory> selectedCategory_;
    int categoryTypeMask_ = 0xffff;
    std::unique_ptr<pickers::ReferenceDataWatch> watch_;
};
