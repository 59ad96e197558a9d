#pragma once
// What the account field needs of an account picker, so that the field
// works with whichever picker the program provides: the accounts screen's
// picker plugs in through setFactory; until it does, the plain list below
// (every account of the user with a tick mark, and a multiple-selection
// switch) serves. A picker is a view controller that also answers this
// interface.
#include "app/toolkit/TLPopoverController.h"
#include "app/toolkit/TLTableViewController.h"

#include <functional>
#include <memory>
#include <vector>

class TLAccount;
class AccountChooser;
class SwitchField;

class AccountChooserDelegate {
public:
    virtual ~AccountChooserDelegate() = default;
    // After a click on an account: in single selection the picker ticks the
    // clicked account alone, in multiple selection it toggles its tick.
    virtual void accountsTableViewController(AccountChooser* picker, const std::shared_ptr<TLAccount>& account) = 0;
};

class AccountChooser {
public:
    using AccountList = std::vector<std::shared_ptr<TLAccount>>;
    virtual ~AccountChooser() = default;

    virtual TLViewController* chooserViewController() = 0;
    // Lists only these accounts, unticking any ticked account not among them.
    virtual void setAccounts(const AccountList& accounts) = 0;
    // Ticks exactly these accounts.
    virtual void checkAccounts(const AccountList& accounts) = 0;
    virtual void setAccountsMultiselectAllowed(bool allowed) = 0;
    virtual bool accountsMultiselectAllowed() const = 0;
    virtual void setShowMultiSelectSwitchView(bool show) = 0;
    virtual AccountList selectedAccounts() const = 0;
    virtual float currentPopOverHeightSelected() const = 0;

    // A new picker view controller (that answers AccountChooser).
    using Factory = std::function<std::unique_ptr<TLViewController>(AccountChooserDelegate* delegate)>;
    // Null puts the plain list back.
    static void setFactory(Factory factory);
    static std::unique_ptr<TLViewController> createWithDelegate(AccountChooserDelegate* delegate);
    static AccountChooser* chooserOf(TLViewController* controller);
};

// The plain list: the user's accounts by name with tick marks, a switch row
// on top for multiple selection and a select-all row in multiple selection.
class PlainAccountChooser : public TLTableViewController, public AccountChooser, public TLPopoverKeyRouting {
    Q_OBJECT
public:
    explicit PlainAccountChooser(AccountChooserDelegate* delegate);
    ~PlainAccountChooser() override;

    TLViewController* chooserViewController() override { return this; }
    void setAccounts(const AccountList& accounts) override;
    void checkAccounts(const AccountList& accounts) override;
    void setAccountsMultiselectAllowed(bool allowed) override;
    bool accountsMultiselectAllowed() const override { return multi_; }
    void setShowMultiSelectSwitchView(bool show) override;
    bool showMultiSelectSwitchView() const { return showSwitch_; }
    AccountList selectedAccounts() const override;
    float currentPopOverHeightSelected() const override;
    const AccountList& listedAccounts() const { return accounts_; }

    // The row of an account in the table, or -1.
    long rowOfAccount(const std::shared_ptr<TLAccount>& account) const;
    // A click on the row (also Space and Return on the keyboard row).
    void clickRow(long row);

    long tableViewNumberOfRowsInSection(platform::ui::TableView* table, long section) override;
    QString identifierForRow(long row) override;
    View* createTableCellViewForRow(long row, const QString& identifier) override;
    void updateCellViewForDisplay(View* cell, const IndexPath& path) override;
    double tableViewHeightForRowAtIndexPath(platform::ui::TableView* table, const IndexPath& path) override;
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView* table, const IndexPath& path) override;
    void processRowSelection(long row) override;
    TLTableViewController* popoverRoutingList() override { return this; }

    void viewDidLoad() override;

private:
    bool hasSwitchRow() const;
    bool hasSelectAllRow() const;
    long firstAccountRow() const;
    void resize();

    AccountChooserDelegate* delegate_;
    AccountList accounts_;
    AccountList ticked_;
    bool multi_ = false;
    bool showSwitch_ = false;
};
