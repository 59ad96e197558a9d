/*
 * Adapts the grouped account list to the account field's chooser interface. The chooser is its own
 * list delegate: the base class reports a pick to it, the pick waits in m_picked, and the field
 * hears of it after the base class has returned. Each setter that changes which rows show ends in
 * fitRows, which reloads the list and resizes the popover around it.
 */
#include "app/accounts/TLAccountsChooser.h"

#include "platform/ui/View.h"

#include <algorithm>

TLAccountsChooser::TLAccountsChooser(AccountChooserDelegate* delegate) : m_chooserDelegate(delegate)
{
    setDelegate(this);
    // The list fills the popover, whatever size it is given.
    setProperty(TLPopoverController::kFollowsPanelSizeProperty, true);
    view();
}

TLAccountsChooser::~TLAccountsChooser()
{
    setDelegate(nullptr);
}

void TLAccountsChooser::registerAsAccountChooser()
{
    AccountChooser::setFactory([](AccountChooserDelegate* delegate) -> std::unique_ptr<TLViewController> {
        return std::make_unique<TLAccountsChooser>(delegate);
    });
}

void TLAccountsChooser::setAccounts(const AccountList& accounts)
{
    TLAccountsTableViewController::setAccounts(accounts);
    fitRows();
}

void TLAccountsChooser::checkAccounts(const AccountList& accounts)
{
    TLAccountsTableViewController::checkAccounts(accounts);
}

void TLAccountsChooser::setAccountsMultiselectAllowed(bool allowed)
{
    TLAccountsTableViewController::setAccountsMultiselectAllowed(allowed);
    if (!allowed) {
        // Single selection keeps the first ticked account only.
        const AccountList ticked = selectedAccounts();
        // ticked follows list order, not the order of ticking: with B ticked before A and A listed
        // first, A is kept.
        if (ticked.size() > 1)
            TLAccountsTableViewController::checkAccounts({ticked.front()});
    }
    fitRows();
}

void TLAccountsChooser::setShowMultiSelectSwitchView(bool show)
{
    // The base class may refuse the switch, for example for a user with one account. The next step
    // therefore reads the switch's state back instead of trusting the argument.
    TLAccountsTableViewController::setShowMultiSelectSwitchView(show);
    // The select-all row stands in for the switch only without it.
    setShowSelectAllButton(accountsMultiselectAllowed() && !showMultiSelectSwitchView());
    fitRows();
}

TLAccountsChooser::AccountList TLAccountsChooser::selectedAccounts() const
{
    AccountList out;
    for (const auto& a : model().realObjects())
        if (isChecked(a))
            out.push_back(a);
    return out;
}

void TLAccountsChooser::keyPressed_Enter()
{
    // Space does the picking of an account row. Other rows go to the base class, which opens or
    // closes a group and ignores the rest.
    const long row = selectedKeyboardRow();
    if (rowKind(row) == AccountsRowKind::Account)
        keyPressed_Space();
    else
        TLAccountsTableViewController::keyPressed_Enter();
}

void TLAccountsChooser::tableViewDidSelectRowAtIndexPath(platform::ui::TableView* table, const IndexPath& path)
{
    // A leftover pick is cleared first, so a click on a group or an option reports no account.
    m_picked.reset();
    TLAccountsTableViewController::tableViewDidSelectRowAtIndexPath(table, path);
    std::shared_ptr<TLAccount> picked = std::move(m_picked);
    if (picked && m_chooserDelegate)
        m_chooserDelegate->accountsTableViewController(this, picked);  // may end this list: nothing after it
}

void TLAccountsChooser::accountsTableViewControllerAccountDidSelected(TLAccountsTableViewController*, const std::shared_ptr<TLAccount>& account)
{
    m_picked = account;
}

void TLAccountsChooser::fitRows()
{
    reloadData();
    // updateSize wants the index of the last row: 5 rows give 4, and rows 0 to 4 are summed. An
    // empty list gives 0, which still leaves the height of one row.
    updateSize(std::max(0L, rowCount() - 1));
    if (TLPopoverController* pc = TLPopoverController::popoverControllerFor(this))
        if (FloePopoverWindow* w = pc->popoverWindow())
            w->setContentSize({kPopoverWidth, double(currentPopOverHeightSelected())});
}
