#include "app/accounts/AccountsHooks.h"

#include "app/toolkit/TLModalWindowController.h"
#include "app/transactions/lists/TLTransactionListTableViewController.h"
#include "core/foundation/Logging.h"

namespace {

void logMissing(const char* what)
{
    logMessage("General", LogLevel::Warning, "Accounts: no %s is available in this program", what);
}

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
    h.openTransactionFilters = [](platform::ui::View*, const TransactionFilterState&, TransactionFiltersDelegate*) {
        logMissing("filter popover");
    };
    h.makeReconcilePanel = []() -> std::unique_ptr<AdvancedReconcilePanel> {
        logMissing("reconcile panel");
        return nullptr;
    };
    h.runSheet = [](TLModalWindowController* controller, platform::ui::Window* parent) {
        if (controller && parent)
            controller->runModalOverWindow(parent);
        else
            logMessage("General", LogLevel::Warning, "Accounts: a sheet has no window to show over");
    };
    // Until the register exists every list type shows the grouped list.
    h.makeTransactionList = [](int, TransactionsSortDelegate*) -> std::unique_ptr<TLBaseTransactionTableViewController> {
        return std::make_unique<TLAccountsListTableViewController>();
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
    shared() = defaults();
}

namespace {
// A hook is replaced when it holds another callable than its default's.
template <typename F>
bool replaced(const F& now, const F& byDefault)
{
    return now && now.target_type() != byDefault.target_type();
}
} // namespace

bool AccountsHooks::providesTransactionFilters()
{
    static const AccountsHooks d = defaults();
    return replaced(shared().openTransactionFilters, d.openTransactionFilters);
}

bool AccountsHooks::providesReconcilePanel()
{
    static const AccountsHooks d = defaults();
    return replaced(shared().makeReconcilePanel, d.makeReconcilePanel);
}
