/*
 * Ties together a cell for one pair, a table that lists the pairs and the wizard page around them.
 * The page owns the table through its template base and passes it the importer on each reload. The
 * table is also the delegate of the cells it makes, so a cell knows nothing of the importer: it
 * only reports the option picked and its two transactions. Table and page share one importer,
 * which makes a choice visible to the import without a separate save.
 */
#pragma once
// The duplicates page, the last of the wizard: each pair of a file
// transaction and an existing transaction that look like one payment, with
// what the import does with it — clear and reconcile the existing one
// instead of importing (the default), skip the file's, or import it anyway.
// The choices go straight into the importer's list; Done starts the import.
#include "app/import/ImportWizardPageViewController.h"

class Transaction;
class ImportTransactionsDuplicatesTableViewCell;

class ImportTransactionsDuplicatesTableViewCellDelegate {
public:
    virtual ~ImportTransactionsDuplicatesTableViewCellDelegate() = default;
    // Called after the cell has taken on the new option. It carries the transactions and no row
    // number, so the receiver has to find the pair itself.
    virtual void importTransactionsDuplicaesTableViewCell(ImportTransactionsDuplicatesTableViewCell* cell, qint32 didSelectOption,
                                                          const FDITransactionPtr& forImportTransaction,
                                                          const std::shared_ptr<Transaction>& forDuplicateTransaction) = 0;
};

// Holds one pair at a time and can be refilled with another through setImportTransaction, which
// replaces the transactions, the option and the button's title together.
class ImportTransactionsDuplicatesTableViewCell : public TLTableViewCell {
    Q_OBJECT
public:
    ImportTransactionsDuplicatesTableViewCell();
    ImportTransactionsDuplicatesTableViewCellDelegate* delegate() const { return delegate_; }
    // The delegate is not owned and has to outlive its use by the cell. With none set, a choice
    // changes only the cell.
    void setDelegate(ImportTransactionsDuplicatesTableViewCellDelegate* d) { delegate_ = d; }
    // The file side is shown in the currency of the account it goes into.
    void setImportTransaction(const FDITransactionPtr& importTransaction, const std::shared_ptr<Transaction>& tlTransaction,
                              qint32 importOption, const QString& importCurrency, const IndexPath& forIndex);
    qint32 importOption() const { return importOption_; }
    TextField* importTransactionLabel() const { return importDesc_; }
    TextField* importTransactionDateLabel() const { return importDate_; }
    TextField* importTransactionAmountLabel() const { return importAmount_; }
    TextField* duplicateTransactionLabel() const { return storedDesc_; }
    TextField* duplicateTransactionDateLabel() const { return storedDate_; }
    TextField* duplicateTransactionAmountLabel() const { return storedAmount_; }
    TLImageButton* importOptionButton() const { return button_; }
    ImportChoicePopover& importOptionPopoverController() { return popover_; }

    // Serves both the button's title and the entries of the list, so the two cannot differ.
    static QString optionLabel(qint32 option);
    void tapImportOptionButton();
    // Takes the option directly, so a choice can also be made without opening the list.
    void importOptionDidSelected(qint32 option);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void layOut();
    ImportTransactionsDuplicatesTableViewCellDelegate* delegate_ = nullptr;
    FDITransactionPtr importTransaction_;
    std::shared_ptr<Transaction> duplicateTransaction_;
    // Starts at 0, clear and reconcile, the same value the table uses for a pair without a stored
    // option.
    qint32 importOption_ = 0;
    IndexPath indexPath_;
    TextField *importDesc_ = nullptr, *importDate_ = nullptr, *importAmount_ = nullptr;
    TextField *storedDesc_ = nullptr, *storedDate_ = nullptr, *storedAmount_ = nullptr;
    TLImageButton* button_ = nullptr;
    // Belongs to the cell, so an open list is dismissed when the cell is destroyed.
    ImportChoicePopover popover_;
};

// Being the delegate of its own cells, it both reads the importer's arrays for display and writes
// the options back.
class ImportTransactionsDuplicatesTableView : public ImportFixedRowsTableView, public ImportTransactionsDuplicatesTableViewCellDelegate {
    Q_OBJECT
public:
    ImportTransactionsDuplicatesTableView();
    void setImporter(const FinanceDataImporterBasePtr& importer);

    long tableViewNumberOfRowsInSection(platform::ui::TableView* table, long section) override;
    View* createTableCellViewForRow(long row, const QString& identifier) override;
    void updateCellViewForDisplay(View* cell, const IndexPath& path) override;

    void importTransactionsDuplicaesTableViewCell(ImportTransactionsDuplicatesTableViewCell* cell, qint32 option,
                                                  const FDITransactionPtr& importTransaction,
                                                  const std::shared_ptr<Transaction>& duplicateTransaction) override;

private:
    // The same object the page holds, not a copy: options written through it are what the import
    // sees.
    FinanceDataImporterBasePtr importer_;
};

class ImportTransactionsDuplicatesViewController : public ImportTablePageViewController<ImportTransactionsDuplicatesTableView> {
    Q_OBJECT
public:
    ImportTransactionsDuplicatesViewController();
    ~ImportTransactionsDuplicatesViewController() override;
    ImportWizardPage pageKind() const override { return ImportWizardPage::Duplicates; }
    // Loads the view first, so the table returned is already embedded in the page.
    ImportTransactionsDuplicatesTableView* importTransactionsDuplicatesTableView() { view(); return table_.get(); }

    void setImporter(const FinanceDataImporterBasePtr& importer) override;
    void tapNext() override;

protected:
    void setUpPage() override;

private:
    QPointer<TextField> middleHeading_;
};
