#pragma once
// The side bar's account list: the account chooser's rows (accounts under
// their groups, groups collapsed by a click, reordering by drag, group
// sheet and deletions) with the side bar's own rows: 55 points high, with
// the balance, a spinner while an online link downloads and a warning when
// it has not been refreshed for a day; transactions dropped on a row move
// into its account after a question.
//
// It follows the library's events: a balance, info or transaction change
// reloads the rows of the account (and of its group) only; a new or deleted
// account, a user switch, a group change or the end of an import rebuilds
// the list. While an import runs nothing moves. Arrow keys stop at the ends.
#include "app/accounts/SideBarAccountsTableViewCell.h"
#include "app/accounts/TLAccountsTableViewController.h"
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

class SideBarAccountsTableViewController : public TLAccountsTableViewController, public SideBarAccountsTableViewCellDelegate {
    Q_OBJECT
public:
    SideBarAccountsTableViewController();
    ~SideBarAccountsTableViewController() override;

    // The list with its view loaded.
    static std::unique_ptr<SideBarAccountsTableViewController> create();

    SideBarAccountsTableViewControllerDelegate* sidebardelegate() const { return sidebardelegate_; }
    void setSidebardelegate(SideBarAccountsTableViewControllerDelegate* d) { sidebardelegate_ = d; }

    void reloadData() override;
    // Selects the account's row without reporting it; clears the selection when it is not listed.
    void selectAccount(const ObjectPtr& account);
    void deselectSelectedAccount();
    ObjectPtr selectedAccount() const;
    bool showSelection() const { return showSelection_; }

    // The accounts the rows show, in row order.
    std::vector<ObjectPtr> accounts() const;
    long rowOfAccount(const ObjectPtr& account) const;
    // The context menu of a row, as a right click shows it.
    std::shared_ptr<platform::ui::Menu> menuForAccount(const ObjectPtr& account);
    // Full reloads and single-row reloads so far.
    int fullReloadCount() const { return fullReloads_; }
    int rowReloadCount() const { return rowReloads_; }

    View* createTableCellViewForRow(long row, const QString& identifier) override;
    double tableViewHeightForRowAtIndexPath(platform::ui::TableView* table, const IndexPath& path) override;
    bool tableViewShouldSelectRow(platform::ui::TableView* table, long row) override;
    void tableViewSelectionDidChange(platform::ui::TableView* table) override;
    void setupMenuForAccountCell(TLAccountsTableViewCell* cell) override;
    void singleClick(long clickedRow) override;
    void doubleClick(long row) override;
    void keyPressed_ArrowDown() override;
    void keyPressed_ArrowUp() override;
    void keyPressed_Enter() override;
    void onEditAccount(const AccountPtr& account) override;
    void onDeleteAccount(const AccountPtr& account) override;

    // The rows' menu requests, passed on to the side bar.
    void adjustAccountBalanceFromCell(const std::shared_ptr<TLAccount>& a) override;
    void advancedReconcileFromCell(const std::shared_ptr<TLAccount>& a) override;
    void createTransactionFromCell(const std::shared_ptr<TLAccount>& a) override;
    void createBuyTransactionFromCell(const std::shared_ptr<TLAccount>& a) override;
    void createSellTransactionFromCell(const std::shared_ptr<TLAccount>& a) override;

protected:
    void updateAccountCell(TLAccountsTableViewCell* cell) override;
    void updateGroupCell(TLGroupTableViewCell* cell) override;

private:
    // The keyboard row moves to the row and selects what it holds (an
    // account, or a group without showing it).
    void moveKeyboardRowTo(long k);
    void observe();
    void selectRow(long row, bool tell);
    void reloadAccountRow(const ObjectPtr& object);
    void onNewAccount(const Notification& n);
    void onAccountDeleted(const Notification& n);
    void onDisplayOrderChanged(const Notification& n);
    void onSettingsChanged(const Notification& n);
    void reloadAfterImport();
    bool importing() const;

    SideBarAccountsTableViewControllerDelegate* sidebardelegate_ = nullptr;
    ObjectPtr selected_;
    bool showSelection_ = true;
    bool quiet_ = false;
    bool staleDuringImport_ = false;
    int fullReloads_ = 0;
    int rowReloads_ = 0;
};
