#pragma once
// The side bar's budget list: one 70-point row per budget of the current
// user (icon, name, the period's money, what is used, a bar with a days-left
// marker), over the store. A changed budget reloads its row only, a
// transaction the rows' figures; a new or deleted budget, a user switch or the
// end of an import reloads the list. While an import runs nothing moves.
// Rows are reordered by dragging them between rows (only rows of this list
// are taken); the arrow keys move the selection without switching the
// budget shown.
#include "app/shell/sidebar/SideBarBudgetsTableViewCell.h"
#include "app/toolkit/TLDynamicTableView.h"
#include "app/toolkit/TLTableViewController.h"
#include "platform/foundation/Notification.h"

#include <QPointer>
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

class SideBarBudgetsTableViewController;

// The private drag format of budget rows: the dragged row number.
inline const QString kTLBudgetPasteBoardType = QStringLiteral("TLBudgetPasteBoardType");

// The list's table: a row dragged out, and drops between rows handed to the list.
class SideBarBudgetsTableView : public TLDynamicTableView {
    Q_OBJECT
public:
    explicit SideBarBudgetsTableView(SideBarBudgetsTableViewController* list);
    // The row a drop at the point goes above (the row count below the last row).
    long dropRowForPoint(Point p) const;

protected:
    bool mouseDragged(const platform::ui::MouseEvent& e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    QPointer<SideBarBudgetsTableViewController> m_list;
};

class SideBarBudgetsTableViewController : public TLTableViewController {
    Q_OBJECT
public:
    SideBarBudgetsTableViewController();
    ~SideBarBudgetsTableViewController() override;

    static std::unique_ptr<SideBarBudgetsTableViewController> create();

    // The list shown in a popover: 270 wide, a 43-point foot and a row per
    // budget, at most 420 high.
    static Size popoverSizeForBudgetCount(size_t count);
    // The frame the list takes in a popover, set as the view loads.
    Rect popoverFrame() const { return popoverFrame_; }
    void setupPopoverFrame();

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
    void keyPressed_ArrowDown() override;
    void keyPressed_ArrowUp() override;

    // A drop of row `from` before row `row` (between rows): the budget moves
    // to its new display position. Rows outside the list change nothing.
    bool acceptDropOfRow(long from, long row);

protected:
    void viewDidLoad() override;
    TLDynamicTableView* createTableView() override;

private:
    void observe();
    void reloadBudgetRow(const ObjectPtr& budget);
    void reloadAllRows();
    void selectKeyboardRow(long k);
    SideBarBudgetsTableViewControllerDelegate* delegate_ = nullptr;
    std::vector<ObjectPtr> budgets_;
    ObjectPtr selected_;
    Rect popoverFrame_;
    int fullReloads_ = 0;
    int rowReloads_ = 0;
};
