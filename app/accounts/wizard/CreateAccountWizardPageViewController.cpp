/*
 * Gives the wizard's account pages their button bar, the switch between create and edit mode, the
 * confirmed deletion of the edited account and the questions about budgets tied to an account. The
 * buttons are built without titles; viewDidLoad titles them and applies the stored mode, so the
 * mode may be set before or after the buttons exist. Outcomes leave through the delegate pointer,
 * which may be null and is checked before use. The budget queries read the current user's data and
 * change nothing.
 */
#include "app/accounts/wizard/CreateAccountWizardPageViewController.h"

#include "app/accounts/wizard/AccountWizardAlerts.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/LinkedEntities.h"
#include "core/model/User.h"
#include "core/model/Budget.h"

#include <QKeyEvent>
#include <algorithm>

using platform::ui::Button;

CreateAccountWizardPageViewController::CreateAccountWizardPageViewController(const QString& nibName) : WizardPageViewController(nibName) {}

void CreateAccountWizardPageViewController::buildButtonBar(View* root)
{
    // The right-hand buttons are placed from the current width and then held there by their masks.
    // For a width of 600, Cancel starts at 390 and Done at 490, which leaves a margin of 20.
    const double w = root->width();
    backButton_ = new Button(Rect(20, 14, 90, 30));
    backButton_->setAutoresizingMask(View::MaxXMargin | View::MaxYMargin);
    backButton_->setHandler([this](platform::ui::Control*) { tapBack(); });
    root->addSubview(backButton_);
    // Kept because edit mode moves Cancel into Back's place.
    backFrame_ = backButton_->frame();
    deleteButton_ = new Button(Rect(120, 14, 90, 30));
    deleteButton_->setAutoresizingMask(View::MaxXMargin | View::MaxYMargin);
    deleteButton_->setHandler([this](platform::ui::Control*) { tapDeleteAccount(); });
    deleteButton_->setHidden(true);
    root->addSubview(deleteButton_);
    cancelEditButton_ = new Button(Rect(w - 210, 14, 90, 30));
    cancelEditButton_->setAutoresizingMask(View::MinXMargin | View::MaxYMargin);
    cancelEditButton_->setHandler([this](platform::ui::Control*) { tapCancelEdit(); });
    root->addSubview(cancelEditButton_);
    doneButton_ = new Button(Rect(w - 110, 14, 90, 30));
    doneButton_->setAutoresizingMask(View::MinXMargin | View::MaxYMargin);
    doneButton_->setKeyEquivalent(QStringLiteral("\r"));
    doneButton_->setHandler([this](platform::ui::Control*) { tapDone(); });
    root->addSubview(doneButton_);
}

void CreateAccountWizardPageViewController::viewDidLoad()
{
    WizardPageViewController::viewDidLoad();
    if (backButton_)
        backButton_->setTitle(LSTR(QStringLiteral("BTN_BACK")));
    if (cancelEditButton_)
        cancelEditButton_->setTitle(LSTR(QStringLiteral("BTN_CANCEL")));
    if (doneButton_)
        doneButton_->setTitle(LSTR(QStringLiteral("BTN_DONE")));
    if (deleteButton_)
        deleteButton_->setTitle(LSTR(QStringLiteral("BTN_DELETE")));
    // The button bar does not make this switch, so it is titled only on a page that has set it.
    if (includeInNetworthSwitch_)
        includeInNetworthSwitch_->setTitle(LSTR(QStringLiteral("INCLUDE_IN_NETWORTH_CALCULATIONS")));
    // Applies a mode that was chosen before the buttons existed. The call is virtual, so a
    // subclass's override runs here too.
    setIsEditMode(editMode_);
}

void CreateAccountWizardPageViewController::setIsEditMode(bool edit)
{
    // Stored before the check below, so that a call made too early is not lost: viewDidLoad
    // repeats it.
    editMode_ = edit;
    // Back stands for the whole bar, since buildButtonBar makes the four buttons together.
    if (!backButton_)
        return;
    if (!edit) {
        backButton_->setHidden(false);
        cancelEditButton_->setHidden(true);
        deleteButton_->setHidden(true);
        return;
    }
    doneButton_->setTitle(LSTR(QStringLiteral("BTN_DONE")));
    cancelEditButton_->setHidden(false);
    // Back is hidden in the next step, so the two buttons do not overlap on the shared frame.
    cancelEditButton_->setFrame(backFrame_);
    backButton_->setHidden(true);
    deleteButton_->setHidden(false);
}

void CreateAccountWizardPageViewController::tapCancelEdit()
{
    if (delegate_)
        delegate_->accountEditionDidCanceled();
}

void CreateAccountWizardPageViewController::tapDeleteAccount()
{
    // The local copy, captured by the answer handler, keeps the account alive while the question
    // is open.
    std::shared_ptr<TLAccount> account = accountToEdit_;
    if (!account)
        return;
    disableAllButonsWhileInMessage();
    AccountWizardAlert alert;
    alert.messageKey = QStringLiteral("ALERT_SURE_YOU_WANT_TO_DELETE_ACCOUNTNAME_ACCOUNT");
    alert.messageText = LSTR(alert.messageKey).replace(QStringLiteral("%@"), account->name());
    alert.cancelKey = QStringLiteral("BTN_CANCEL");
    alert.otherKeys = {QStringLiteral("BTN_DELETE")};
    alert.window = view()->window();
    // The answer may come after the page is gone; the weak pointer then ends the handler and
    // nothing is deleted.
    QPointer<CreateAccountWizardPageViewController> self(this);
    alert.answered = [self, account](long index) {
        if (!self)
            return;
        // Either answer gives the buttons back, so this comes before the index is looked at.
        self->enableAllButtons();
        if (index != 1)
            return;
        // The delegate hears of the deletion before the manager carries it out. Nothing after this
        // call uses the page, only the captured account and the shared manager.
        CreateAccountWizardPageViewControllerDelegate* d = self->delegate_;
        if (d)
            d->accountDidDeleted(account);
        if (TalloraManager* m = TalloraManager::sharedManager())
            m->deleteAccount(account);
    };
    AccountWizardAlerts::show(alert);
}

// Disabling Done also stops Ctrl+Return, because processKeyPressing asks whether the button is
// enabled.
void CreateAccountWizardPageViewController::disableAllButonsWhileInMessage()
{
    for (Button* b : {backButton_.data(), cancelEditButton_.data(), doneButton_.data()})
        if (b)
            b->setEnabled(false);
}

void CreateAccountWizardPageViewController::enableAllButtons()
{
    for (Button* b : {backButton_.data(), cancelEditButton_.data(), doneButton_.data()})
        if (b)
            b->setEnabled(true);
}

// The list is empty when there is no manager, no user or no account.
std::vector<std::shared_ptr<Budget>> CreateAccountWizardPageViewController::budgetsForAccount(const std::shared_ptr<TLAccount>& account)
{
    std::vector<std::shared_ptr<Budget>> out;
    TalloraManager* m = TalloraManager::sharedManager();
    auto user = m ? m->getUser() : nullptr;
    if (!user || !account)
        return out;
    for (const auto& b : user->budgetsArray())
        if (b && b->monitorsAccount(account))
            out.push_back(b);
    return out;
}

std::vector<std::shared_ptr<Budget>> CreateAccountWizardPageViewController::budgetsMonitoredOnlyAccount(const std::shared_ptr<TLAccount>& account)
{
    std::vector<std::shared_ptr<Budget>> out;
    for (const auto& b : budgetsForAccount(account)) {
        const auto links = b->accountsLinksToMonitor();
        // Accounts are compared by identity. A budget linked to this account and a second one has
        // two links and is left out.
        if (links.size() == 1 && links.front()->account() == account)
            out.push_back(b);
    }
    return out;
}

// With budget X monitoring only the edited account and Y monitoring two, an empty new list returns
// X alone; a new list that holds X returns nothing. Without an edited account the result is empty.
std::vector<std::shared_ptr<Budget>> CreateAccountWizardPageViewController::removedBudgetsMonitoredOnlyAccountToEdit(
    const std::vector<std::shared_ptr<Budget>>& newList) const
{
    std::vector<std::shared_ptr<Budget>> out;
    if (!accountToEdit_)
        return out;
    const auto only = budgetsMonitoredOnlyAccount(accountToEdit_);
    for (const auto& b : budgetsForAccount(accountToEdit_))
        if (std::find(newList.begin(), newList.end(), b) == newList.end() && std::find(only.begin(), only.end(), b) != only.end())
            out.push_back(b);
    return out;
}

bool CreateAccountWizardPageViewController::isCurrencyChangeAllowedForAccount(const std::shared_ptr<TLAccount>& account)
{
    return account && account->transactionsHistoryCount() == 0 && account->scheduledTransactionsCount() == 0;
}

// True means that the key was used up. Ctrl+Return counts as used even while Done is disabled,
// though it then does nothing.
bool CreateAccountWizardPageViewController::processKeyPressing(QKeyEvent* event)
{
    if (!event)
        return false;
    if (event->key() == Qt::Key_Escape) {
        if (editMode_)
            tapCancelEdit();
        else
            tapBack();
        return true;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && (event->modifiers() & Qt::ControlModifier)) {
        if (doneButton_ && doneButton_->isEnabled())
            tapDone();
        return true;
    }
    return false;
}
