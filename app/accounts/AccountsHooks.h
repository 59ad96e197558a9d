#pragma once
// What the account screens open that other parts of the program build: the
// new-transaction window and its forms, multi-edit, the scheduled form, the
// receipt preview, the account wizard, the online-bank refresh and problem
// report, and the transaction list of each type. Each hook has a default
// (one that logs and does nothing where this program has no such part); the
// parts that build these replace the hooks at start.
#include "app/transactions/lists/TransactionChooserDelegates.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Object.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace platform::ui {
class View;
class Window;
} // namespace platform::ui
class Budget;
class TLAccount;
class Transaction;
class TLBaseTransactionTableViewController;
class TLModalWindowController;

// Type codes of the new-transaction window.
enum class TransactionFormType : int {
    Expense = 0,
    Income = 1,
    Transfer = 2,
    Refund = 3,
    RefundFromIncome = 4,
    BalanceAdjustment = 5,
    BudgetTransfer = 6,
    InvestmentSell = 7,
    InvestmentBuy = 8,
};

struct TransactionFormRequest {
    enum class Purpose { Create, Edit, Duplicate, Refund, RefundFromIncome };
    Purpose purpose = Purpose::Create;
    TransactionFormType type = TransactionFormType::Expense;
    // The account the form opens for (none in the all-transactions mode).
    std::shared_ptr<TLAccount> account;
    // The transaction edited, duplicated or refunded.
    std::shared_ptr<Transaction> transaction;
    // An edit or duplicate made in the budget's form rather than the account's.
    std::shared_ptr<Budget> budget;
    // The form does not take the defaults of a preselected account.
    bool ignoreAccountSettings = false;
    // Presented as a modal window of the screen (else shown above its window).
    bool modal = false;
    platform::ui::Window* window = nullptr;
};

// The register's column headers ask the screen to sort.
using TransactionsSortDelegate = TransactionsSortSelectorViewControllerDelegate;

// The filter popover's answers (integer masks of the transaction lists).
using TransactionFiltersDelegate = TransactionFiltersViewControllerDelegate;

struct TransactionFilterState {
    qint32 type = 127, period = 3, status = 3;
    bool transactionUnclearing = true;
};

// The advanced reconcile panel above the register, as the accounts screen
// drives it.
class AdvancedReconcilePanel;
class AdvancedReconcilePanelDelegate {
public:
    virtual ~AdvancedReconcilePanelDelegate() = default;
    virtual void tlAdvancedReconcileVCDateRangeChanged(AdvancedReconcilePanel*, const OptionalDate& from, const OptionalDate& to) = 0;
    virtual void tlAdvancedReconcileVCShowReconciledOptionChanged(AdvancedReconcilePanel*, bool showReconciled, bool showUnReconciled) = 0;
};

class AdvancedReconcilePanel {
public:
    virtual ~AdvancedReconcilePanel() = default;
    // The panel's view: the screen places it and takes it out again; the
    // panel deletes it (when it still exists) as it goes.
    virtual platform::ui::View* view() = 0;
    virtual void setDelegate(AdvancedReconcilePanelDelegate* delegate) = 0;
    // What the panel's Done button does.
    virtual void setDoneAction(std::function<void()> done) = 0;
    // Derives the opening and closing dates from the transactions.
    virtual void setupOpeningClosingDatesForTransactions(const std::vector<std::shared_ptr<Transaction>>& transactions) = 0;
    virtual OptionalDate openingDate() const = 0;
    virtual OptionalDate closingDate() const = 0;
    virtual void setTransactionsToDisplay(const std::vector<std::shared_ptr<Transaction>>& transactions) = 0;
    virtual void setAccountToReconcile(const std::shared_ptr<TLAccount>& account) = 0;
};

struct OnlineBankErrorReport {
    long code = 0;
    QString serviceId, customerId, refreshItemId, accountId, bankId, reportedFrom;
};

struct AccountsHooks {
    using AccountPtr = std::shared_ptr<TLAccount>;
    using TransactionPtr = std::shared_ptr<Transaction>;

    std::function<void(const TransactionFormRequest&)> openTransactionForm;
    // Answers whether a multi-edit form opened.
    std::function<bool(const std::vector<TransactionPtr>&, TransactionFormType, platform::ui::Window*)> openMultiEdit;
    std::function<void(const TransactionPtr&)> convertTransactionToScheduled;
    // The one-time help after a transaction was set back to pending.
    std::function<void(platform::ui::Window*)> showPendingTransactionHelpOnce;
    std::function<void(const TransactionPtr&, int imageNum)> viewTransactionImages;
    // The account wizard in edit mode.
    std::function<void(const AccountPtr&, platform::ui::Window*)> openAccountEditor;
    std::function<void(const AccountPtr&)> refreshOnlineBankAccount;
    std::function<void(const OnlineBankErrorReport&)> reportOnlineBankError;
    // The filter popover anchored on the view, preset to the state.
    std::function<void(platform::ui::View* anchor, const TransactionFilterState&, TransactionFiltersDelegate*)> openTransactionFilters;
    // A new reconcile panel, or none while the program has no panel.
    std::function<std::unique_ptr<AdvancedReconcilePanel>()> makeReconcilePanel;
    // Runs a sheet over the window (the program's own modal machinery by default).
    std::function<void(TLModalWindowController*, platform::ui::Window* parent)> runSheet;
    // A transaction list of the type (0 the grouped list, else the register).
    std::function<std::unique_ptr<TLBaseTransactionTableViewController>(int tableType, TransactionsSortDelegate* sortDelegate)> makeTransactionList;

    static AccountsHooks& shared();
    // Every hook back to its default.
    static void reset();
    // Whether the filter popover and the reconcile panel hooks are set.
    static bool providesTransactionFilters();
    static bool providesReconcilePanel();
};
