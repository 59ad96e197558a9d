#pragma once
// The list of accounts as the account field's picker: the grouped list
// answering the field's AccountChooser interface, so that every form picks
// accounts in the one list of the program. AccountForms registers it.
//
// Only what the interface asks is translated: a pick goes on to the field's
// delegate, selected accounts come back in list order, and the popover
// height follows the rows shown after each change of mode.
#include "app/accounts/TLAccountsTableViewController.h"
#include "app/toolkit/TLPopoverController.h"
#include "app/transactions/fields/AccountChooser.h"

class TLAccountsChooser : public TLAccountsTableViewController,
                          public AccountChooser,
                          public TLAccountsTableViewControllerDelegate,
                          public TLPopoverKeyRouting {
    Q_OBJECT
public:
    explicit TLAccountsChooser(AccountChooserDelegate* delegate);
    ~TLAccountsChooser() override;

    // Makes the field open this list.
    static void registerAsAccountChooser();

    TLViewController* chooserViewController() override { return this; }
    void setAccounts(const AccountList& accounts) override;
    void checkAccounts(const AccountList& accounts) override;
    void setAccountsMultiselectAllowed(bool allowed) override;
    bool accountsMultiselectAllowed() const override { return TLAccountsTableViewController::accountsMultiselectAllowed(); }
    void setShowMultiSelectSwitchView(bool show) override;
    AccountList selectedAccounts() const override;
    float currentPopOverHeightSelected() const override { return TLAccountsTableViewController::currentPopOverHeightSelected(); }

    // Return picks the keyboard row's account, as Space and a click do.
    void keyPressed_Enter() override;
    TLTableViewController* popoverRoutingList() override { return this; }

    // The field hears of a pick only once the list has finished with it: in
    // single selection the field closes the popover, which ends this list.
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView* table, const IndexPath& path) override;
    void accountsTableViewControllerAccountDidSelected(TLAccountsTableViewController* list, const std::shared_ptr<TLAccount>& account) override;

private:
    void fitRows();

    AccountChooserDelegate* m_chooserDelegate;
    std::shared_ptr<TLAccount> m_picked;
};
