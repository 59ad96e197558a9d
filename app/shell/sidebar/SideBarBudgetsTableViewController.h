#pragma once
// The side bar's budget list: one row per budget of the current user with
// its name and remaining amount, over the store. A changed budget reloads its
// row only; a new or deleted budget, a user switch or the end of an import
// reloads the list. While an import runs nothing moves.
#include "app/shell/sidebar/SideBarRowCell.h"
#include "app/toolkit/TLTableViewController.h"
#include "platform/foundation/Notification.h"

#include <memory>
#include <vector>

class SideBarBudgetsTableViewControllerDelegate {
public:
    virtual ~SideBarBudgetsTableViewControllerDelegate() = default;
    virtual void budgetDidSelectedFromSideBar(const ObjectPtr& budget) = 0;
    virtual void editBudgetFromSideBar(const ObjectPtr& budget) = 0;
    virtual void deleteBudgetFromSideBar(const ObjectPtr& budget) = 0;
    virtual void budgetTransferFromSideBar(const ObjectPtr& budget) = 0;
};

class SideBarBudgetsTableViewController : public TLTableViewController {
    Q_OBJECT
public:
    SideBarBudgetsTableViewController();
    ~SideBarBudgetsTableViewController() override;

    static std::unique_ptr<SideBarBudgetsTableViewController> create();

    SideBarBudgetsTableViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(SideBarBudgetsTableViewControllerDelegate* d) { delegate_ = d; }

    void reloadData();
    // Selects the budget's row without reporting it back.
    void selectBudget(const ObjectPtr& budget);
    void deselectSelectedBudget();
    ObjectPtr selectedBudget() const { return selected_; }

    const std::vector<ObjectPtr>& budgets() const { return budgets_; }
    long rowOfBudget(const ObjectPtr& budget) const;
    std::shared_ptr<platform::ui::Menu> menuForBudget(const ObjectPtr& budget);
    int fullReloadCount() const { return fullReloads_; }
    int rowReloadCount() const { return rowReloads_; }

    long tableViewNumberOfRowsInSection(platform::ui::TableView* table, long section) override;
    View* createTableCellViewForRow(long row, const QString& identifier) override;
    void updateCellViewForDisplay(View* cell, const IndexPath& path) override;
    double tableViewHeightForRowAtIndexPath(platform::ui::TableView* table, const IndexPath& path) override;
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView* table, const IndexPath& path) override;

protected:
    void viewDidLoad() override;

private:
    void observe();
    void reloadBudgetRow(const ObjectPtr& budget);
    SideBarBudgetsTableViewControllerDelegate* delegate_ = nullptr;
    std::vector<ObjectPtr> budgets_;
    ObjectPtr selected_;
    int fullReloads_ = 0;
    int rowReloads_ = 0;
};
