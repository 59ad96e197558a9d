#pragma once
// The single-pick list of the user's budgets, in a popover: optional label
// rows on top, then one row per budget by display order. A click, Space or
// Return on a budget row hands the budget to the delegate; an option row
// hands nothing. The budget field of the transaction forms opens it.
#include "app/toolkit/CustomPopoverController.h"
#include "app/toolkit/TLTableViewCell.h"
#include "app/toolkit/TLTableViewController.h"

#include <QVariant>
#include <memory>
#include <vector>

class Budget;

// A row of the budget lists: a budget's name, or an option's label.
class BudgetsTableViewCell : public TLTableViewCell {
    Q_OBJECT
public:
    explicit BudgetsTableViewCell(const Rect& frame = {0, 0, 300, 25});
    static BudgetsTableViewCell* create() { return TLTableViewCell::create<BudgetsTableViewCell>(); }

    void setBudget(const std::shared_ptr<Budget>& budget, const IndexPath& path);
    // The value is kept by the list, not shown.
    void setOptionValue(const QVariant& value, const QString& label, const IndexPath& path);
    IndexPath indexPath() const { return indexPath_; }

private:
    IndexPath indexPath_;
};

class BudgetsTableViewControllerDelegate {
public:
    virtual ~BudgetsTableViewControllerDelegate() = default;
    virtual void budgetDidSelected(const std::shared_ptr<Budget>& budget) = 0;
};

class BudgetsTableViewController : public TLTableViewController {
    Q_OBJECT
public:
    BudgetsTableViewController();
    // A new list with its view loaded, sized by the class-wide values below.
    static std::unique_ptr<BudgetsTableViewController> create();
    // A popover with a new list of the current user's budgets; the delegate is the list's.
    static std::shared_ptr<CustomPopoverController> createPopoverWithDelegate(BudgetsTableViewControllerDelegate* delegate);
    // Rows the next list counts into its height beyond the budgets.
    static void setExtraCellsCount(long count);
    // The next list is one row shorter: its caller leaves one budget out.
    static void prepearForTransferToAccountsShow();
    // The current user's budgets by display order, as every budget picker lists them.
    static std::vector<std::shared_ptr<Budget>> userBudgets();

    BudgetsTableViewControllerDelegate* delegate() const;
    void setDelegate(BudgetsTableViewControllerDelegate* d);

    const std::vector<std::shared_ptr<Budget>>& budgetsArray() const { return budgets_; }
    // Leaves the budget out of the list (a budget not listed only reloads).
    void excludeBudget(const std::shared_ptr<Budget>& budget);
    void setOptionalValues(const QVariantList& values, const QStringList& labels);
    long optionRowCount() const { return long(optionalLabels_.size()); }

    long tableViewNumberOfRowsInSection(platform::ui::TableView* table, long section) override;
    long numberOfRowsInTableView(platform::ui::TableView* table) override;
    QString identifierForRow(long row) override;
    View* createTableCellViewForRow(long row, const QString& identifier) override;
    void updateCellViewForDisplay(View* cell, const IndexPath& path) override;
    double tableViewHeightForRowAtIndexPath(platform::ui::TableView* table, const IndexPath& path) override;
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView* table, const IndexPath& path) override;
    void processRowSelection(long row) override;
    void viewDidLoad() override;

private:
    void reloadTable();

    std::vector<std::shared_ptr<Budget>> budgets_;
    QStringList optionalLabels_;
    QVariantList optionalValues_;
    BudgetsTableViewControllerDelegate* delegate_ = nullptr;
    QPointer<QObject> delegateObject_;
    bool delegateIsObject_ = false;
};
