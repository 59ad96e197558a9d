/*
 * Keeps one process-wide set of replaceable functions through which the account screens open
 * windows, popovers, sheets and lists. The set is filled with defaults on first use, and other
 * code then assigns its own functions to single members. Some defaults only log a warning, while
 * those for filters, reconciling, sheets and lists do real work. Callers go through shared() at
 * the time of the call, so a replacement takes effect from the next call on.
 */
#include "app/accounts/AccountsHooks.h"

#include "app/toolkit/ApplicationHost.h"
#include "app/toolkit/CustomPopoverController.h"
#include "app/toolkit/PopoversManager.h"
#include "app/toolkit/TLModalWindowController.h"
#include "app/transactions/lists/TLAdvancedReconcileVC.h"
#include "app/transactions/lists/TLTransactionListTableViewController.h"
#include "app/transactions/lists/TLTransactionTableViewController.h"
#include "app/transactions/lists/TransactionFiltersViewController.h"
#include "core/foundation/Logging.h"

namespace {

void logMissing(const char* what)
{
    logMessage("General", LogLevel::Warning, "Accounts: no %s is available in this program", what);
}

// Builds a fresh set on each call, so reset() does not depend on what was assigned to the shared
// one before.
AccountsHooks defaults()
{
    AccountsHooks h;
    h.openTransactionForm = [](const TransactionFormRequest& r) {
        logMessage("General", LogLevel::Warning, "Accounts: no transaction window is available (form type %d)", int(r.type));
    };
    h.openMultiEdit = [](const std::vector<AccountsHooks::TransactionPtr>&, TransactionFormType, platform::ui::Window*) {
        logMissing("multi-edit form");
        return false;
    };
    h.convertTransactionToScheduled = [](const AccountsHooks::TransactionPtr&) { logMissing("scheduled-transaction form"); };
    h.showPendingTransactionHelpOnce = [](platform::ui::Window*) {};
    h.viewTransactionImages = [](const AccountsHooks::TransactionPtr&, int) { logMissing("receipt preview"); };
    h.openAccountEditor = [](const AccountsHooks::AccountPtr&, platform::ui::Window*) { logMissing("account wizard"); };
    h.refreshOnlineBankAccount = [](const AccountsHooks::AccountPtr&) { logMissing("online-bank refresh"); };
    h.reportOnlineBankError = [](const OnlineBankErrorReport&) { logMissing("problem report"); };
    h.openTransactionFilters = [](platform::ui::View* anchor, const TransactionFilterState& state, TransactionFiltersDelegate* delegate) {
        if (ApplicationHost* host = ApplicationHost::shared())
            host->setFiltersShowOnlyTypeFiltersPopup(false);
        // Created without a delegate; the caller's delegate is set only once the controller proves
        // to be of the expected type and there is an anchor to present from.
        auto popover = TransactionFiltersViewController::createPopoverWithDelegate(nullptr);
        auto* filters = qobject_cast<TransactionFiltersViewController*>(popover->controller());
        if (!filters || !anchor)
            return;
        filters->setDelegate(delegate);
        // The state goes in before contentSize() is read for the window, and the popover is
        // presented only after both.
        filters->setCurrentButtonsStateType(state.type, state.period, state.status, state.transactionUnclearing);
        popover->popoverWindow()->setContentSize(filters->contentSize());
        PopoversManager::sharedPopoverManager()->presentPopover(popover, anchor, anchor, TLPopoverArrowDirectionUp);
        filters->focusChosenKind();
    };
    h.makeReconcilePanel = []() -> std::unique_ptr<AdvancedReconcilePanel> { return TLAdvancedReconcileVC::create(); };
    h.runSheet = [](TLModalWindowController* controller, platform::ui::Window* parent) {
        // Both pointers are needed: with either one null the sheet is not run and only the warning
        // is logged.
        if (controller && parent)
            controller->runModalOverWindow(parent);
        else
            logMessage("General", LogLevel::Warning, "Accounts: a sheet has no window to show over");
    };
    // Type 0 is the grouped list, any other type the register.
    h.makeTransactionList = [](int type, TransactionsSortDelegate* sortDelegate) -> std::unique_ptr<TLBaseTransactionTableViewController> {
        // The grouped list takes no sort delegate, so sortDelegate goes unused for type 0.
        if (type == 0)
            return std::make_unique<TLAccountsListTableViewController>();
        auto list = std::make_unique<TLTransactionTableViewController>();
        list->setSortDelegate(sortDelegate);
        return list;
    };
    return h;
}

} // namespace

AccountsHooks& AccountsHooks::shared()
{
    static AccountsHooks hooks = defaults();
    return hooks;
}

void AccountsHooks::reset()
{
    // Assigns into the existing object, so references obtained from shared() earlier stay valid
    // and see the defaults too. Replacements made by other code are lost and must be assigned
    // again.
    shared() = defaults();
}

// The defaults are the program's own popover and panel, so a hook is there
// unless a part of the program took it away.
bool AccountsHooks::providesTransactionFilters()
{
    // A std::function is true while it holds a target, so assigning nullptr to the hook turns this
    // answer to false.
    return bool(shared().openTransactionFilters);
}

bool AccountsHooks::providesReconcilePanel()
{
    // Tells only that the hook is set; the hook itself may still return a null panel.
    return bool(shared().makeReconcilePanel);
}
