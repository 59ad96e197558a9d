// The side bar's creation, editing and deletion actions: the forms it opens
// (through the forms registry), the budget form's hand-over to the library
// 0.1 s after the form answers, the delete confirmations, and the account
// actions passed on to the main window controller.
#include "app/shell/MainSideBarViewController.h"

#include "app/shell/ShellFacade.h"
#include "app/shell/SideBarForms.h"
#include "app/shell/macTalloraAppDelegate.h"
#include "app/shell/sidebar/SideBarAlerts.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "platform/ui/Window.h"

#include <algorithm>

using platform::ui::UiClock;

namespace {
// Null when the view is missing or not yet in a window; the form is then created without a parent.
QWidget* parentWidgetOf(View* v)
{
    platform::ui::Window* w = v ? v->window() : nullptr;
    return w ? w->widget() : nullptr;
}
} // namespace

// The registry may return no form for a class name, and prepare is then skipped.
void MainSideBarViewController::showForm(const QString& className, const std::function<void(QWidget*)>& prepare)
{
    QWidget* form = SideBarForms::create(className, parentWidgetOf(view()));
    if (form && prepare)
        prepare(form);
}

void MainSideBarViewController::openCreateAccountWizard()
{
    showForm(QStringLiteral("CreateAccountWizardViewController"));
}

void MainSideBarViewController::openEditSheetForAccount(const ObjectPtr& account)
{
    // The wizard that creates accounts also edits them: passing the account as the third argument
    // makes the difference.
    SideBarForms::create(QStringLiteral("CreateAccountWizardViewController"), parentWidgetOf(view()), account);
}

void MainSideBarViewController::openCreateGroup()
{
    QWidget* form = SideBarForms::create(QStringLiteral("TLAccountGroupEditViewController"), parentWidgetOf(view()));
    if (!form)
        return;
    // A new group shows in the list once its window has gone.
    QPointer<MainSideBarViewController> self(this);
    // The reload hangs on the form's destruction, so it happens whether the user saved or
    // cancelled. With this object as the connection's context, Qt drops the connection if the side
    // bar goes first.
    QObject::connect(form, &QObject::destroyed, this, [self] {
        if (self)
            self->sideBarAccountsController_->reloadData();
    });
}

void MainSideBarViewController::openCreateBudgetWizard()
{
    // A budget needs at least one account, so without any the user gets a message with a single
    // button and no form opens.
    if (!ShellFacade::shared()->userHasAccounts()) {
        SideBarAlert a;
        a.message = LSTR(QStringLiteral("WRN_NEED_ACCOUNT_TO_CREATE_BUDGET"));
        a.otherButton = LSTR(QStringLiteral("BTN_CANCEL"));
        a.window = view()->window();
        SideBarAlerts::show(a);
        return;
    }
    // Remembered so that dismissModalViewControllerAnimated can close this form once it answers.
    currentViewController_ = SideBarForms::create(QStringLiteral("CreateBudgetController"), parentWidgetOf(view()));
}

void MainSideBarViewController::editBudgetFromSideBar(const ObjectPtr& budget)
{
    currentViewController_ = SideBarForms::create(QStringLiteral("CreateBudgetController"), parentWidgetOf(view()), budget);
}

void MainSideBarViewController::dismissModalViewControllerAnimated(bool)
{
    if (!currentViewController_)
        return;
    QWidget* form = currentViewController_;
    // Cleared before close(), so a second dismissal triggered while the form is closing finds
    // nothing left to do.
    currentViewController_ = nullptr;
    form->close();
}

// Closes the form, drops the window's budget selection and saves a moment later. The new budget is
// found by comparing the budget lists from before and after the save.
void MainSideBarViewController::createBudgetControllerWantCreateBudgetWithParams(const QVariantMap& params)
{
    dismissModalViewControllerAnimated(true);
    if (delegate_)
        delegate_->selectBudget(nullptr);
    QPointer<MainSideBarViewController> self(this);
    // The id is kept in scheduled_ so that the destructor can cancel a save that has not run yet.
    // The parameters are captured by value because the caller's map may be gone by then.
    scheduled_.push_back(UiClock::shared().schedule(0.1, [self, params] {
        ShellFacade* f = ShellFacade::shared();
        // This snapshot must be taken before the save. If it held A and B and the list afterwards
        // holds A, B and C, then C is the one selected.
        const auto before = f->userBudgets();
        if (auto error = f->createBudgetWithParams(params)) {
            if (self)
                self->tellBudgetNotSaved(*error);
            return;
        }
        // The new budget is the one the user looks at next: selected in the list and shown.
        for (const ObjectPtr& b : f->userBudgets())
            if (std::find(before.begin(), before.end(), b) == before.end()) {
                if (self) {
                    // Two separate steps: the first marks the row in the list, the second tells
                    // the main window to show the budget.
                    self->selectBudget(b);
                    self->budgetDidSelectedFromSideBar(b);
                }
                break;
            }
    }));
}

void MainSideBarViewController::createBudgetControllerWantUpdateBudget(const ObjectPtr&, const QVariantMap& params)
{
    dismissModalViewControllerAnimated(true);
    // The budget travels in the dictionary ("BUDGET_TO_EDIT").
    QPointer<MainSideBarViewController> self(this);
    scheduled_.push_back(UiClock::shared().schedule(0.1, [self, params] {
        // The update runs regardless of self; just the error message needs a living side bar to
        // attach to.
        if (auto error = ShellFacade::shared()->updateBudgetWithParams(params); error && self)
            self->tellBudgetNotSaved(*error);
    }));
}

void MainSideBarViewController::tellBudgetNotSaved(const Error& error)
{
    SideBarAlert a;
    a.message = error.message;
    a.otherButton = LSTR(QStringLiteral("BTN_OK"));
    a.window = view()->window();
    SideBarAlerts::show(a);
}

void MainSideBarViewController::createBudgetControllerDidFinish() { dismissModalViewControllerAnimated(true); }

// ---------------------------------------------------------------------------
// Deletions

QString MainSideBarViewController::informativeTextForDeletingAccount(const ObjectPtr& account) const
{
    // The text grows with the facts. An account with transactions and transfers gets the warning,
    // the transfer note and the no-undo sentence, separated by spaces; an empty account gets the
    // last one alone.
    const ShellFacade::AccountDeletionFacts facts = ShellFacade::shared()->accountDeletionFacts(account);
    QString text;
    if (facts.hasTransactions || facts.hasScheduledTransactions)
        text += LSTR(QStringLiteral("ALERT_BEWARE_DELETE_TRANSACTIONS")) + QLatin1Char(' ');
    if (facts.hasTransfers)
        text += LSTR(QStringLiteral("ALERT_THIS_INCLUDE_TRANSFER_TRANSACTIONS")) + QLatin1Char(' ');
    text += LSTR(QStringLiteral("ALERT_THERE_IS_NO_UNDO"));
    return text;
}

namespace {
// A deletion the library refused: the row stays and the user hears why.
void tellDeleteFailed(const Error& error, platform::ui::Window* window)
{
    // Logged with its code as well, since the alert shows the message alone.
    logMessage("General", LogLevel::Error, "Deletion failed: %@ (%@)", error.message, QString::number(error.code));
    SideBarAlert a;
    // An error without text still gives the user a sentence to read.
    a.message = error.message.isEmpty() ? LSTR(QStringLiteral("ALERT_DELETE_FAILED")) : error.message;
    a.otherButton = LSTR(QStringLiteral("BTN_OK"));
    a.window = window;
    SideBarAlerts::show(a);
}
} // namespace

// The deletion happens in the alert's callback, after this method may have returned. The account
// is captured by value so that it is still at hand when the answer comes.
void MainSideBarViewController::askToDeleteAccount(const ObjectPtr& account)
{
    ShellFacade* f = ShellFacade::shared();
    SideBarAlert a;
    a.message = fillPlaceholders(LSTR(QStringLiteral("ALERT_SURE_YOU_WANT_TO_DELETE_ACCOUNTNAME_ACCOUNT")), {f->nameOf(account)});
    a.informativeText = informativeTextForDeletingAccount(account);
    a.defaultButton = LSTR(QStringLiteral("BTN_DELETE"));
    a.otherButton = LSTR(QStringLiteral("BTN_CANCEL"));
    a.window = view()->window();
    QPointer<MainSideBarViewController> self(this);
    a.done = [self, account](int code) {
        // Code 1 alone confirms; any other answer leaves the account alone.
        if (code != 1)
            return;
        if (auto error = ShellFacade::shared()->deleteAccount(account)) {
            if (self) {
                // After a refusal the list is read again so that it matches the library, where the
                // account still exists. Success triggers no reload here.
                self->sideBarAccountsController_->reloadData();
                tellDeleteFailed(*error, self->view()->window());
            }
        }
    };
    SideBarAlerts::show(a);
}

// Follows askToDeleteAccount, but the informative text is fixed because no facts about the
// budget's contents are gathered.
void MainSideBarViewController::askToDeleteBudget(const ObjectPtr& budget)
{
    SideBarAlert a;
    a.message = LSTR(QStringLiteral("ALERT_DELETE_BUDGET"));
    a.informativeText = LSTR(QStringLiteral("ALERT_THERE_IS_NO_UNDO"));
    a.defaultButton = LSTR(QStringLiteral("BTN_DELETE"));
    a.otherButton = LSTR(QStringLiteral("BTN_CANCEL"));
    a.window = view()->window();
    QPointer<MainSideBarViewController> self(this);
    a.done = [self, budget](int code) {
        if (code != 1)
            return;
        if (auto error = ShellFacade::shared()->deleteBudget(budget)) {
            if (self) {
                // Brings the list back in line with the library, which still holds the budget.
                self->sideBarBudgetsController_->reloadData();
                tellDeleteFailed(*error, self->view()->window());
            }
        }
    };
    SideBarAlerts::show(a);
}

// ---------------------------------------------------------------------------
// Requests of the lists

void MainSideBarViewController::accountDidSelectedFromSideBar(const ObjectPtr& account)
{
    // The delegate is optional, here and in the requests that follow; without one the request is
    // dropped silently.
    if (delegate_)
        delegate_->selectAccount(account);
}

// Editing and deleting are handled by the side bar itself, while balance, transaction and
// reconcile requests go to the main window.
void MainSideBarViewController::editAccountFromSideBar(const ObjectPtr& account) { openEditSheetForAccount(account); }
void MainSideBarViewController::deleteAccountFromSideBar(const ObjectPtr& account) { askToDeleteAccount(account); }

void MainSideBarViewController::adjustAccountBalanceFromSideBar(const ObjectPtr& account)
{
    if (delegate_)
        delegate_->adjustAccountBalance(account);
}

void MainSideBarViewController::createTransactionFromSideBar(const ObjectPtr& account)
{
    if (delegate_)
        delegate_->createTransactionInAccount(account);
}

void MainSideBarViewController::createBuyTransactionFromSideBar(const ObjectPtr& account)
{
    if (delegate_)
        delegate_->createBuyTransactionInAccount(account);
}

void MainSideBarViewController::createSellTransactionFromSideBar(const ObjectPtr& account)
{
    if (delegate_)
        delegate_->createSellTransactionInAccount(account);
}

void MainSideBarViewController::advancedReconcileFromSideBar(const ObjectPtr& account)
{
    if (delegate_)
        delegate_->advancedReconcileAccount(account);
}

void MainSideBarViewController::budgetDidSelectedFromSideBar(const ObjectPtr& budget)
{
    if (delegate_)
        delegate_->selectBudget(budget);
}

void MainSideBarViewController::deleteBudgetFromSideBar(const ObjectPtr& budget) { askToDeleteBudget(budget); }

void MainSideBarViewController::budgetTransferFromSideBar(const ObjectPtr& budget)
{
    // Nothing opens over the PIN screen.
    macTalloraAppDelegate* d = macTalloraAppDelegate::sharedDelegate();
    // Without an application delegate there is no PIN state to ask about, and the transfer goes
    // ahead.
    if (d && d->appState() == AppStatePinScreen)
        return;
    if (delegate_)
        delegate_->createBudgetTransfer(budget);
}
