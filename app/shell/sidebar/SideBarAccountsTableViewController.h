#pragma once
// The side bar's account list: one row per account of the current user with
// its name and balance, over the store. It follows the library's events: a
// balance or info change reloads that account's row only; a new or deleted
// account, a user switch or the end of an import reloads the list. While an
// import runs nothing moves.
#include "app/shell/sidebar/SideBarRowCell.h"
#include "app/toolkit/TLTableViewController.h"
#include "platform/foundation/Notification.h"

#include <memory>
#include <vector>

class SideBarAccountsTableViewControllerDelegate {
public:
    virtual ~SideBarAccountsTableViewControllerDelegate() = default;
    virtual void accountDidSelectedFromSideBar(const ObjectPtr& account) = 0;
    virtual void editAccountFromSideBar(const ObjectPtr& account) = 0;
    virtual void deleteAccountFromSideBar(const ObjectPtr& account) = 0;
    virtual void adjustAccountBalanceFromSideBar(const ObjectPtr& account) = 0;
    virtual void createTransactionFromSideBar(const ObjectPtr& account) = 0;
    virtual void createBuyTransactionFromSideBar(const ObjectPtr& account) = 0;
    virtual void createSellTransactionFromSideBar(const ObjectPtr& account) = 0;
    virtual void advancedReconcileFromSideBar(const ObjectPtr& account) = 0;
};

class SideBarAccountsTableViewController : public TLTableViewController {
    Q_OBJECT
public:
    SideBarAccountsTableViewController();
    ~SideBarAccountsTableViewController() override;

    // The list with its view loaded.
    static std::unique_ptr<SideBarAccountsTableViewController> create();

    SideBarAccountsTableViewControllerDelegate* sidebardelegate() const { return sidebardelegate_; }
    void setSidebardelegate(SideBarAccountsTableViewControllerDelegate* d) { sidebardelegate_ = d; }

    void reloadData();
    // Selects the account's row without reporting it; clears the selection when it is not listed.
    void selectAccount(const ObjectPtr& account);
    void deselectSelectedAccount();
    ObjectPtr selectedAccount() const;

    const std::vector<ObjectPtr>& accounts() const { return accounts_; }
    long rowOfAccount(const ObjectPtr& account) const;
    // The context menu of a row, as a right click shows it.
    std::shared_ptr<platform::ui::Menu> menuForAccount(const ObjectPtr& account);
    // Full reloads and single-row reloads so far.
    int fullReloadCount() const { return fullReloads_; }
    int rowReloadCount() const { return rowReloads_; }

    long tableViewNumberOfRowsInSection(platform::ui::TableView* table, long section) override;
    View* createTableCellViewForRow(long row, const QString& identifier) override;
    void updateCellViewForDisplay(View* cell, const IndexPath& path) override;
    double tableViewHeightForRowAtIndexPath(platform::ui::TableView* table, const IndexPath& path) override;
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView* table, const IndexPath& path) override;
    void keyPressed_Enter() override;

protected:
    void viewDidLoad() override;

private:
    void observe();
    void reloadAccountRow(const ObjectPtr& account);
    void reloadAfterImport();
    SideBarAccountsTableViewControllerDelegate* sidebardelegate_ = nullptr;
    std::vector<ObjectPtr> accounts_;
    ObjectPtr selected_;
    bool staleDuringImport_ = false;
    int fullReloads_ = 0;
    int rowReloads_ = 0;
};
