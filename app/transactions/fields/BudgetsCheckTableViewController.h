#pragma once
// The check list of the user's budgets, in a popover: any number of budgets
// ticked, an optional first row whose button ticks or unticks them all, a
// keyboard row moved with the arrows and Tab that never lands on that first
// row, Space ticking the budget under it. The budgets are read when the view
// loads; callers preset the ticks with checkBudgets() and read
// checkedBudgetsArray() when the popover closes.
#include "app/toolkit/TLImageButton.h"
#include "app/toolkit/TLTableViewCell.h"
#include "app/toolkit/TLTableViewController.h"

#include <QPointer>
#include <memory>
#include <vector>

class Budget;
class CustomPopoverController;
class TLPopoverControllerDelegate;

class BudgetsCheckTableViewCell : public TLTableViewCell {
    Q_OBJECT
public:
    explicit BudgetsCheckTableViewCell(const Rect& frame = {0, 0, 300, 25});
    static BudgetsCheckTableViewCell* create() { return TLTableViewCell::create<BudgetsCheckTableViewCell>(); }

    void setBudget(const std::shared_ptr<Budget>& budget, const IndexPath& path);
    void showCheckmark(bool show);
    bool isCheckmarkShown() const { return checkmark_ && !checkmark_->hidden(); }
    IndexPath indexPath() const { return indexPath_; }

private:
    IndexPath indexPath_;
    QPointer<ImageView> checkmark_;
};

class BudgetsCheckTableViewController : public TLTableViewController {
    Q_OBJECT
public:
    BudgetsCheckTableViewController();
    ~BudgetsCheckTableViewController() override;
    // A new list with its view loaded (so sized with the select-all row).
    static std::unique_ptr<BudgetsCheckTableViewController> create();
    static std::shared_ptr<CustomPopoverController> createPopoverWithDelegate(TLPopoverControllerDelegate* delegate);

    const std::vector<std::shared_ptr<Budget>>& budgetsArray() const { return budgets_; }
    const std::vector<std::shared_ptr<Budget>>& checkedBudgetsArray() const { return checked_; }
    void checkBudgets(const std::vector<std::shared_ptr<Budget>>& budgets);
    bool showSelectAllButton() const { return showSelectAllButton_; }
    void setShowSelectAllButton(bool show);
    TLImageButton* selectAllButton() const { return selectAllButton_; }
    bool isAllBudgetsChecked() const { return checked_.size() == budgets_.size(); }

    void reloadData();
    void tapSelectAllButton();
    void keyPressed_ArrowDown() override;
    void keyPressed_ArrowUp() override;
    void keyPressed_TAB() override;
    void keyPressed_Enter() override {}

    long tableViewNumberOfRowsInSection(platform::ui::TableView* table, long section) override;
    QString identifierForRow(long row) override;
    View* createTableCellViewForRow(long row, const QString& identifier) override;
    void updateCellViewForDisplay(View* cell, const IndexPath& path) override;
    double tableViewHeightForRowAtIndexPath(platform::ui::TableView* table, const IndexPath& path) override;
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView* table, const IndexPath& path) override;
    void viewDidLoad() override;

private:
    long selectAllRows() const { return showSelectAllButton_ ? 1 : 0; }
    bool isChecked(const std::shared_ptr<Budget>& b) const;
    void updateSelectAllTitle();
    void moveKeyboardRow(long row);

    std::vector<std::shared_ptr<Budget>> budgets_;
    std::vector<std::shared_ptr<Budget>> checked_;
    QPointer<TLImageButton> selectAllButton_;
    bool showSelectAllButton_ = true;
};
