#pragma once
// The date-format page: when the wizard cannot settle how the file's date
// texts are read, the user picks the format among those that read every
// date of the file, with up to ten sample transactions showing their date
// texts as the file has them. Next recalculates every date with the chosen
// format; a format that fails on one date keeps the page up with its
// message.
#include "app/import/ImportWizardPageViewController.h"

class ImportTransactionDateFormatSampleTableViewCell : public TLTableViewCell {
    Q_OBJECT
public:
    ImportTransactionDateFormatSampleTableViewCell();
    void setImportTransaction(const FDITransactionPtr& transaction, const IndexPath& forIndex);
    const FDITransactionPtr& transaction() const { return transaction_; }
    TextField* descLabel() const { return descLabel_; }
    TextField* dateLabel() const { return dateLabel_; }
    TextField* amountLabel() const { return amountLabel_; }
    // The amount as shown: the plain number, since no account is linked yet.
    static QString amountText(double amount);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void layOut();
    IndexPath indexPath_;
    FDITransactionPtr transaction_;
    TextField* descLabel_ = nullptr;
    TextField* dateLabel_ = nullptr;
    TextField* amountLabel_ = nullptr;
};

class ImportTransactionDateFormatSampleTableViewController : public ImportWizardTableView {
    Q_OBJECT
public:
    ImportTransactionDateFormatSampleTableViewController();
    // Picks the samples (at most ten, evenly spread) and reloads.
    void setImporter(const FinanceDataImporterBasePtr& importer);
    const std::vector<FDITransactionPtr>& transactionsArray() const { return transactionsArray_; }
    void reloadData() { reloadTable(); }

    long tableViewNumberOfRowsInSection(platform::ui::TableView* table, long section) override;
    View* createTableCellViewForRow(long row, const QString& identifier) override;
    void updateCellViewForDisplay(View* cell, const IndexPath& path) override;
    double tableViewHeightForRowAtIndexPath(platform::ui::TableView*, const IndexPath&) override { return 30; }
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView*, const IndexPath&) override {}

private:
    FinanceDataImporterBasePtr importer_;
    std::vector<FDITransactionPtr> transactionsArray_;
};

class ImportDateFormatSelectViewController : public ImportWizardPageViewController {
    Q_OBJECT
public:
    ImportDateFormatSelectViewController();
    ~ImportDateFormatSelectViewController() override;
    ImportWizardPage pageKind() const override { return ImportWizardPage::DateFormat; }

    ImportTransactionDateFormatSampleTableViewController* transactionsSamplesTableView() { view(); return samples_.get(); }
    TLImageButton* dateFormatButton() { view(); return dateFormatButton_; }
    TextField* msg1Label() { return lblHelpMessage(); }
    TextField* msg2Label() { view(); return msg2Label_; }
    const QString& dateFormat() const { return dateFormat_; }
    ImportChoicePopover& dateFormatSelectPopover() { return popover_; }

    void setImporter(const FinanceDataImporterBasePtr& importer) override;
    void reloadData() override;
    void dateFormatDidSelected(const QString& format);
    void tapDateFormat();
    void tapNext() override;

protected:
    void viewDidLoad() override;

private:
    void showBadFormat();
    std::unique_ptr<ImportTransactionDateFormatSampleTableViewController> samples_;
    QPointer<TLImageButton> dateFormatButton_;
    QPointer<TextField> msg2Label_;
    QString dateFormat_;
    ImportChoicePopover popover_;
};
