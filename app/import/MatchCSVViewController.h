#pragma once
// The column matching page of a CSV import: every column of the file's
// title row is a row of the page, and the user picks what the column holds
// (date, amount, payee, ...) or no link. It starts from the matching
// remembered from earlier CSV imports (newest first, titles compared
// exactly), completed by the importer's own guess. Every option but "don't
// link" belongs to one column at most, and a signed amount column excludes
// separate expense and income columns (and the reverse).
//
// On Next the importer converts the rows under the matching; only a
// conversion that built transactions remembers the matching.
#include "app/import/ImportWizardPageViewController.h"

class CSVImporter;
class MatchCSVTableViewCell;

class MatchCSVTableViewCellDelegate {
public:
    virtual ~MatchCSVTableViewCellDelegate() = default;
    virtual void matchCSVTableViewCell(MatchCSVTableViewCell* cell, qint32 didSelectOption, const IndexPath& forIndexPath) = 0;
};

class MatchCSVTableViewCell : public ImportLinkRowCell {
    Q_OBJECT
public:
    static constexpr int kOptionsCount = 13;

    MatchCSVTableViewCell();
    MatchCSVTableViewCellDelegate* delegate() const { return delegate_; }
    void setDelegate(MatchCSVTableViewCellDelegate* d) { delegate_ = d; }
    void setImportCSVLine(const QString& title, qint32 linkedOption, const IndexPath& forIndex);
    const IndexPath& indexPath() const { return indexPath_; }
    TextField* importOptionLabel() const { return nameLabel(); }
    TLImageButton* linkedOptionButton() const { return choiceButton(); }
    ImportChoicePopover& periodSelectPopover() { return popover_; }

    // The text shown for an option number (empty for an unknown one).
    static QString translateOptionInString(qint32 option);
    void tapLinkedOptionButton();

private:
    MatchCSVTableViewCellDelegate* delegate_ = nullptr;
    IndexPath indexPath_;
    ImportChoicePopover popover_;
};

class MatchCSVTableView : public ImportWizardTableView, public MatchCSVTableViewCellDelegate {
    Q_OBJECT
public:
    MatchCSVTableView();
    // Builds the initial matching and reloads.
    void setImporter(const std::shared_ptr<CSVImporter>& importer);
    QStringList importCSVArray() const;
    const std::vector<qint32>& linkedCSVArray() const { return linkedCSVArray_; }
    void reloadData() { reloadTable(); }

    long tableViewNumberOfRowsInSection(platform::ui::TableView* table, long section) override;
    View* createTableCellViewForRow(long row, const QString& identifier) override;
    void updateCellViewForDisplay(View* cell, const IndexPath& path) override;
    double tableViewHeightForRowAtIndexPath(platform::ui::TableView*, const IndexPath&) override { return 36; }
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView*, const IndexPath&) override {}

    void matchCSVTableViewCell(MatchCSVTableViewCell* cell, qint32 option, const IndexPath& path) override;
    // The same choice without a cell.
    void selectOption(long row, qint32 option);

private:
    std::shared_ptr<CSVImporter> importer_;
    std::vector<qint32> linkedCSVArray_;
};

class MatchCSVViewController : public ImportWizardPageViewController {
    Q_OBJECT
public:
    MatchCSVViewController();
    ~MatchCSVViewController() override;
    ImportWizardPage pageKind() const override { return ImportWizardPage::MatchCSV; }

    MatchCSVTableView* matchCSVTableView() { view(); return table_.get(); }
    QStringList importCSVArray() const { return table_->importCSVArray(); }
    const std::vector<qint32>& linkedCSVArray() const { return table_->linkedCSVArray(); }

    void reloadData() override;
    void tapNext() override;

protected:
    void viewDidLoad() override;

private:
    std::unique_ptr<MatchCSVTableView> table_;
};
