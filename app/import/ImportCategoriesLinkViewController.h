#pragma once
// The categories link page: for every category of the file, link it to one
// of the user's categories of the same kind, create it, or leave it
// unlinked. Categories linked by an earlier import (or whose path names an
// existing category) are linked again; names that mean none start as
// "don't link"; every other category starts as "create".
//
// Also here: the category picker the payee-to-category page shares.
#include "app/categories/CategoriesFlatCheckViewControllerViewController.h"
#include "app/import/ImportWizardPageViewController.h"

class TLCategory;
class ImportCategoriesLinkTableViewCell;

// The category picker of a link row: a single choice among the categories
// of a kind mask, with option rows; a second tap on the button closes it.
class ImportCategoryPicker : public CategoriesFlatCheckTableViewControllerDelegate, public ImportAnchoredPopover<TLPopoverController> {
public:
    struct Setup {
        int typeMask = 0xFFFF;
        bool parentsSelectable = false;
        QVariantList optionValues;
        QStringList optionLabels;
        std::shared_ptr<TLCategory> checked;
        double extraHeight = 25;
    };
    std::function<void(const std::shared_ptr<TLCategory>&)> categoryChosen;
    std::function<void(qint32)> optionChosen;

    void toggle(View* anchor, const Setup& setup);
    CategoriesFlatCheckTableViewController* list() const;
    // The popover height for the list's wanted height.
    static double popoverHeight(double wanted);

    void categoryDidSelected(const ObjectPtr& category) override;
    void optionalValueDidSelected(const QVariant& value) override;
};

class ImportCategoriesLinkTableViewCellDelegate {
public:
    virtual ~ImportCategoriesLinkTableViewCellDelegate() = default;
    virtual void importCategoriesLinkTableViewCell(ImportCategoriesLinkTableViewCell* cell, const std::shared_ptr<TLCategory>& didSelectLinkedCategory,
                                                   const FDICategoryPtr& forImportCategory) = 0;
    virtual void importCategoriesLinkTableViewCell(ImportCategoriesLinkTableViewCell* cell, qint32 didSelectLinkedOption,
                                                   const FDICategoryPtr& forImportCategory) = 0;
};

class ImportCategoriesLinkTableViewCell : public ImportLinkRowCell {
    Q_OBJECT
public:
    ImportCategoriesLinkTableViewCell();
    ImportCategoriesLinkTableViewCellDelegate* delegate() const { return delegate_; }
    void setDelegate(ImportCategoriesLinkTableViewCellDelegate* d) { delegate_ = d; }
    void setImportCategory(const FDICategoryPtr& category, const std::shared_ptr<TLCategory>& linkedCategory, const IndexPath& forIndex);
    void setImportCategory(const FDICategoryPtr& category, qint32 linkOption, const IndexPath& forIndex);
    const FDICategoryPtr& importCategory() const { return importCategory_; }
    const IndexPath& indexPath() const { return indexPath_; }
    TextField* importAccountLabel() const { return nameLabel(); }
    TLImageButton* linkedAccountButton() const { return choiceButton(); }
    ImportCategoryPicker& categoriesSelectPopoverMain() { return picker_; }
    // Whether an existing category of the same kind already carries this category's link.
    static bool hasLinkedCategory(const FDICategoryPtr& category);
    void tapLinkedCategoryButton();

private:
    void show(const FDICategoryPtr& category, const IndexPath& path);
    ImportCategoriesLinkTableViewCellDelegate* delegate_ = nullptr;
    IndexPath indexPath_;
    FDICategoryPtr importCategory_;
    ImportCategoryPicker picker_;
};

class ImportCategoriesLinkTableView : public ImportFixedRowsTableView, public ImportCategoriesLinkTableViewCellDelegate {
    Q_OBJECT
public:
    ImportCategoriesLinkTableView();
    void setImporter(const FinanceDataImporterBasePtr& importer);
    const std::vector<FDICategoryPtr>& importCategoriesArray() const;
    const std::vector<ImportLinkValue>& linkedCategoriesArray() const { return linkedCategoriesArray_; }

    long tableViewNumberOfRowsInSection(platform::ui::TableView* table, long section) override;
    View* createTableCellViewForRow(long row, const QString& identifier) override;
    void updateCellViewForDisplay(View* cell, const IndexPath& path) override;

    void importCategoriesLinkTableViewCell(ImportCategoriesLinkTableViewCell* cell, const std::shared_ptr<TLCategory>& category,
                                           const FDICategoryPtr& importCategory) override;
    void importCategoriesLinkTableViewCell(ImportCategoriesLinkTableViewCell* cell, qint32 option, const FDICategoryPtr& importCategory) override;

private:
    void setupCategoriesLinks();
    long indexOf(const FDICategoryPtr& category) const;
    FinanceDataImporterBasePtr importer_;
    std::vector<ImportLinkValue> linkedCategoriesArray_;
};

class ImportCategoriesLinkViewController : public ImportTablePageViewController<ImportCategoriesLinkTableView> {
    Q_OBJECT
public:
    ImportCategoriesLinkViewController();
    ~ImportCategoriesLinkViewController() override;
    ImportWizardPage pageKind() const override { return ImportWizardPage::CategoriesLink; }
    ImportCategoriesLinkTableView* importCategoriesLinkTableView() { view(); return table_.get(); }
    const std::vector<ImportLinkValue>& linkedCategoriesArray() const { return table_->linkedCategoriesArray(); }

    void setImporter(const FinanceDataImporterBasePtr& importer) override;
    void tapNext() override;

protected:
    void setUpPage() override;

};
