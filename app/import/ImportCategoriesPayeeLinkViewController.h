/*
 * Carries a category choice from a table row up to the import page. A row cell holds its own
 * category picker and has two delegate calls for a pick, one taking a category and one a numeric
 * option. The table implements that delegate interface and holds the picks as ImportLinkValue
 * entries, which the page exposes through its own accessor. Cells and table hold the importer by
 * shared pointer, so it stays alive as long as they keep it.
 */
#pragma once
// The payee-to-category page, for files without categories of their own:
// each payee that will exist after the import may get a default category,
// which the import gives to its transactions that get no category
// otherwise (when the category's kind fits the amount). A payee that got a
// default category in an earlier import starts with it.
#include "app/import/ImportCategoriesLinkViewController.h"

class ImportCategoriesPayeesLinkTableViewCell;

// Both callbacks pass the payee name along with the cell, so the receiver can find the entry by
// name and need not know the row.
class ImportCategoriesPayeesLinkTableViewCellDelegate {
public:
    virtual ~ImportCategoriesPayeesLinkTableViewCellDelegate() = default;
    virtual void importPayeeCategoryLinkTableViewCell(ImportCategoriesPayeesLinkTableViewCell* cell,
                                                      const std::shared_ptr<TLCategory>& didSelectLinkedCategory, const QString& forImportPayee) = 0;
    // The second argument decides the overload: an integer lands here, while nullptr can only
    // become an empty category pointer and lands in the call above.
    virtual void importPayeeCategoryLinkTableViewCell(ImportCategoriesPayeesLinkTableViewCell* cell, qint32 didSelectLinkedOption,
                                                      const QString& forImportPayee) = 0;
};

class ImportCategoriesPayeesLinkTableViewCell : public ImportLinkRowCell {
    Q_OBJECT
public:
    ImportCategoriesPayeesLinkTableViewCell();
    ImportCategoriesPayeesLinkTableViewCellDelegate* delegate() const { return delegate_; }
    // The pointer is not owned and starts as null, so the delegate has to outlive its use by the
    // cell or be reset with nullptr first.
    void setDelegate(ImportCategoriesPayeesLinkTableViewCellDelegate* d) { delegate_ = d; }
    void setImporter(const FinanceDataImporterBasePtr& importer) { importer_ = importer; }
    // The name and the text to display come in separately, so a row can show something other than
    // the name it stands for.
    void setImportPayee(const QString& name, const QString& displayName, const std::shared_ptr<TLCategory>& linkedCategory,
                        const IndexPath& forIndex);
    void setImportPayee(const QString& name, const QString& displayName, qint32 linkOption, const IndexPath& forIndex);
    const QString& importPayeeName() const { return importPayeeName_; }
    const std::shared_ptr<TLCategory>& linkedCategory() const { return linkedCategory_; }
    TextField* importAccountLabel() const { return nameLabel(); }
    TLImageButton* linkedAccountButton() const { return choiceButton(); }
    ImportCategoryPicker& categoriesSelectPopoverMain() { return picker_; }
    // The kinds of category the payee's transactions need (1 expense, 2 income, 0xFFFF both).
    qint32 typeMask() const;
    void tapLinkedCategoryButton();

private:
    ImportCategoriesPayeesLinkTableViewCellDelegate* delegate_ = nullptr;
    FinanceDataImporterBasePtr importer_;
    IndexPath indexPath_;
    QString importPayeeName_;
    std::shared_ptr<TLCategory> linkedCategory_;
    ImportCategoryPicker picker_;
};

class ImportCategoriesPayeesLinkTableView : public ImportFixedRowsTableView, public ImportCategoriesPayeesLinkTableViewCellDelegate {
    Q_OBJECT
public:
    ImportCategoriesPayeesLinkTableView();
    void setImporter(const FinanceDataImporterBasePtr& importer);
    // The payees that will exist after the import, one row each.
    QStringList uniquePayeesArray() const;
    // Gives a reference to the live member, not a snapshot: a caller that needs the values
    // unchanged across later picks has to copy them.
    const std::vector<ImportLinkValue>& linkedCategoriesArray() const { return linkedCategoriesArray_; }

    long tableViewNumberOfRowsInSection(platform::ui::TableView* table, long section) override;
    View* createTableCellViewForRow(long row, const QString& identifier) override;
    void updateCellViewForDisplay(View* cell, const IndexPath& path) override;

    void importPayeeCategoryLinkTableViewCell(ImportCategoriesPayeesLinkTableViewCell* cell, const std::shared_ptr<TLCategory>& category,
                                              const QString& payee) override;
    void importPayeeCategoryLinkTableViewCell(ImportCategoriesPayeesLinkTableViewCell* cell, qint32 option, const QString& payee) override;

private:
    void setupPayeesLinks();
    FinanceDataImporterBasePtr importer_;
    QStringList payees_;
    std::vector<ImportLinkValue> linkedCategoriesArray_;
};

class ImportCategoriesPayeeLinkViewController : public ImportTablePageViewController<ImportCategoriesPayeesLinkTableView> {
    Q_OBJECT
public:
    ImportCategoriesPayeeLinkViewController();
    ~ImportCategoriesPayeeLinkViewController() override;
    ImportWizardPage pageKind() const override { return ImportWizardPage::PayeeCategoryLink; }
    // view() comes first so that the page's view is loaded before table_ is read; the page keeps
    // ownership of the returned table.
    ImportCategoriesPayeesLinkTableView* importCategoriesLinkTableView() { view(); return table_.get(); }
    // Unlike the accessor above, this does not call view(), so table_ must already exist.
    const std::vector<ImportLinkValue>& linkedCategoriesArray() const { return table_->linkedCategoriesArray(); }

    void tapNext() override;

protected:
    void setUpPage() override;

};
