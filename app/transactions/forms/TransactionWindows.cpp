/*
 * Turns a screen's request into a shown TransactionsVC. The openers share one path: refuse input
 * or a kind that cannot be served, build the window with its forms, hand it the transaction if
 * there is one, then give it to TransactionsVC::present, which takes ownership and answers a plain
 * pointer. The start-up registration installs probes that look at the open windows and the form
 * registry when they are called, and side bar factories that end in the same present call. No
 * state is kept here; the registry and the window list live in TransactionsVC.
 */
#include "app/transactions/forms/TransactionWindows.h"

#include "app/shell/ShellFeatures.h"
#include "app/shell/ShellPeers.h"
#include "app/transactions/forms/TransactionStepsVC.h"
#include "app/transactions/forms/TransactionsVC.h"
#include "core/foundation/Logging.h"
#include "core/model/Account.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionKinds.h"
#include "core/model/Budget.h"

#if __has_include("app/shell/SideBarForms.h")
#include "app/shell/SideBarForms.h"
// Chooses the branch in registerWithSideBar, so the program also builds when the side bar's header
// does not exist.
#define TALLORA_HAS_SIDEBAR_FORMS 1
#endif

TransactionsVC* TransactionWindows::openNew(platform::ui::Window* over, const std::shared_ptr<TLAccount>& account, int kind)
{
    // Tested first because createWithAccount builds a window even when no form can be made, and
    // present would show it empty.
    if (!TransactionsVC::hasFormFactory(kind)) {
        logMessage("General", LogLevel::Info, "No form for transaction kind %d yet", kind);
        return nullptr;
    }
    return TransactionsVC::present(TransactionsVC::createWithAccount(account, false, kind), over);
}

namespace {

// A budget wins over the transaction's account. t is read only without a budget, so callers must
// have ruled out a null t.
std::unique_ptr<TransactionsVC> formFor(const std::shared_ptr<Transaction>& t, const std::shared_ptr<Budget>& budget, int kind)
{
    return budget ? TransactionsVC::createWithBudget(budget, kind) : TransactionsVC::createWithAccount(t->account(), false, kind);
}

} // namespace

TransactionsVC* TransactionWindows::openEdit(platform::ui::Window* over, const std::shared_ptr<Transaction>& t,
                                             const std::shared_ptr<Budget>& budget)
{
    // A null t fails every cast in kindForTransaction and comes back as Expense, so the kind alone
    // cannot reveal it and !t is tested as well.
    const int kind = TransactionsVC::kindForTransaction(t);
    if (!t || !TransactionsVC::hasFormFactory(kind)) {
        logMessage("General", LogLevel::Info, "No form edits transaction kind %d yet", kind);
        return nullptr;
    }
    auto window = formFor(t, budget, kind);
    window->setTransactionToEdit(t);
    return TransactionsVC::present(std::move(window), over);
}

TransactionsVC* TransactionWindows::openDuplicate(platform::ui::Window* over, const std::shared_ptr<Transaction>& t,
                                                  const std::shared_ptr<Budget>& budget)
{
    const int kind = TransactionsVC::kindForTransaction(t);
    if (!t || !TransactionsVC::hasFormFactory(kind)) {
        logMessage("General", LogLevel::Info, "No form duplicates transaction kind %d yet", kind);
        return nullptr;
    }
    auto window = formFor(t, budget, kind);
    // Unlike an edit, this takes the forms out of edit mode.
    window->setTransactionToDuplicate(t);
    return TransactionsVC::present(std::move(window), over);
}

TransactionsVC* TransactionWindows::openRefund(platform::ui::Window* over, const std::shared_ptr<TLAccount>& account,
                                              const std::shared_ptr<Transaction>& expense)
{
    // One cast covers both null and a transaction that is not a WithdrawTransaction.
    auto refunded = std::dynamic_pointer_cast<WithdrawTransaction>(expense);
    if (!refunded || refunded->isDeleted())
        return nullptr;
    // The kind has to be Refund: refundTransaction ignores a window of another kind.
    auto window = TransactionsVC::createWithAccount(account ? account : refunded->account(), false, TransactionsVC::Refund);
    window->refundTransaction(refunded);
    return TransactionsVC::present(std::move(window), over);
}

TransactionsVC* TransactionWindows::openRefundFromIncome(platform::ui::Window* over, const std::shared_ptr<Transaction>& income)
{
    // The cast fails on null, so isDeleted is not reached through a null income.
    if (!std::dynamic_pointer_cast<DepositTransaction>(income) || income->isDeleted())
        return nullptr;
    auto window = TransactionsVC::createWithAccount(income->account(), false, TransactionsVC::RefundFromIncome);
    window->setTransactionToEdit(income);
    return TransactionsVC::present(std::move(window), over);
}

TransactionsVC* TransactionWindows::openMultiEdit(platform::ui::Window* over, const std::vector<std::shared_ptr<Transaction>>& list, int kind)
{
    // Null comes back for fewer than two transactions or a kind other than Expense and Income.
    auto window = TransactionsVC::editTransactions(list, kind);
    if (!window) {
        logMessage("General", LogLevel::Info, "No multi-edit form for %d transactions of kind %d", int(list.size()), kind);
        return nullptr;
    }
    return TransactionsVC::present(std::move(window), over);
}

void TransactionWindows::registerWithSideBar()
{
    // An open transaction window holds what was typed so far: a quit asks first.
    UnsavedWork::setProbe([] {
        // A window without a controller is passed over. A controller that is not a
        // TransactionStepsVC cannot report hasSaved and counts as unsaved.
        for (TransactionsVC* w : TransactionsVC::openWindows()) {
            auto* form = qobject_cast<TransactionStepsVC*>(w->genericController());
            if (w->genericController() && !(form && form->hasSaved()))
                return true;
        }
        return false;
    });
    // The shell's controls for these forms follow the form registry.
    auto formOf = [](int kind) { return [kind] { return TransactionsVC::hasFormFactory(kind); }; };
    ShellFeatures::setProbe(ShellFeature::IncomeForm, formOf(TransactionsVC::Income));
    ShellFeatures::setProbe(ShellFeature::TransferForm, formOf(TransactionsVC::Transfer));
    ShellFeatures::setProbe(ShellFeature::BalanceAdjustmentForm, formOf(TransactionsVC::BalanceAdjustment));
    // The investment window has a buy and a sell tab, so one form without the other is not enough.
    // Neither is in the built-in table; both must be registered.
    ShellFeatures::setProbe(ShellFeature::InvestmentTradeForms, [] {
        return TransactionsVC::hasFormFactory(TransactionsVC::InvestmentBuy) && TransactionsVC::hasFormFactory(TransactionsVC::InvestmentSell);
    });
#ifdef TALLORA_HAS_SIDEBAR_FORMS
    // The side bar names the window by class; with a budget it asks for a
    // transfer between budgets, with an account for a new expense in it.
    SideBarForms::registerObjectFactory(QStringLiteral("TransactionsVC"), [](QWidget* parent, const ObjectPtr& object) -> QWidget* {
        platform::ui::Window* over = parent ? platform::ui::Window::windowForWidget(parent) : nullptr;
        TransactionsVC* shown = nullptr;
        // An object that is neither budget nor account, null included, falls through to openNew
        // with a null account.
        if (auto budget = std::dynamic_pointer_cast<Budget>(object)) {
            if (!TransactionsVC::hasFormFactory(TransactionsVC::BudgetTransfer)) {
                logMessage("General", LogLevel::Info, "No form for transfers between budgets yet");
                return nullptr;
            }
            shown = TransactionsVC::present(TransactionsVC::createWithBudget(budget, TransactionsVC::BudgetTransfer), over);
        } else {
            shown = TransactionWindows::openNew(over, std::dynamic_pointer_cast<TLAccount>(object), TransactionsVC::Expense);
        }
        return shown ? shown->view() : nullptr;
    });
    SideBarForms::registerFactory(QStringLiteral("TransactionsVC"), [](QWidget* parent) -> QWidget* {
        platform::ui::Window* over = parent ? platform::ui::Window::windowForWidget(parent) : nullptr;
        TransactionsVC* shown = TransactionWindows::openNew(over, nullptr, TransactionsVC::Expense);
        return shown ? shown->view() : nullptr;
    });
#else
    logMessage("General", LogLevel::Info, "The side bar has no form registry yet; its \"+\" menu opens no transaction window");
#endif
}
