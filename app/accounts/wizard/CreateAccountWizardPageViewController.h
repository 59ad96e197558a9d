#pragma once
// The base of the wizard's account pages: the delegate protocol through which
// every page reports its outcome to the wizard, the edit mode that chooses
// the buttons, the account deletion of the edit form, and the rule that the
// page's buttons are disabled while one of its messages shows.
#include "app/accounts/wizard/AccountKind.h"
#include "app/toolkit/TLNavigationController.h"
#include "platform/ui/Controls.h"

#include <QPointer>
#include <memory>
#include <vector>

class TLAccount;
class Budget;

class CreateAccountWizardPageViewControllerDelegate {
public:
    virtual ~CreateAccountWizardPageViewControllerDelegate() = default;
    virtual void accountDidCreated(const std::shared_ptr<TLAccount>& account) = 0;
    // Several accounts made at once (from a bank's online accounts): the
    // wizard ends once for all of them.
    virtual void accountsDidCreated(const std::vector<std::shared_ptr<TLAccount>>& accounts) = 0;
    virtual void accountCreationDidCanceled() = 0;
    virtual void backToAccountTypeSelectionDidPressed() = 0;
    virtual void accountDidEdited(const std::shared_ptr<TLAccount>& account) = 0;
    virtual void accountDidDeleted(const std::shared_ptr<TLAccount>& account) = 0;
    virtual void accountEditionDidCanceled() = 0;
};

class CreateAccountWizardPageViewController : public WizardPageViewController {
    Q_OBJECT
public:
    explicit CreateAccountWizardPageViewController(const QString& nibName = {});

    CreateAccountWizardPageViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(CreateAccountWizardPageViewControllerDelegate* d) { delegate_ = d; }
    bool isEditMode() const { return editMode_; }
    virtual void setIsEditMode(bool edit);
    const std::shared_ptr<TLAccount>& accountToEdit() const { return accountToEdit_; }

    platform::ui::Button* backButton() { view(); return backButton_; }
    platform::ui::Button* cancelEditButton() { view(); return cancelEditButton_; }
    platform::ui::Button* doneButton() { view(); return doneButton_; }
    platform::ui::Button* deleteAccountButton() { view(); return deleteButton_; }
    platform::ui::Button* includeInNetworthAccountSwitch() { view(); return includeInNetworthSwitch_; }

    void tapCancelEdit();
    // The edit form's delete command: asks, then tells the wizard and deletes.
    void tapDeleteAccount();
    void disableAllButonsWhileInMessage();
    void enableAllButtons();

    // Budgets that the edited account's current budgets hold, the new list
    // no longer holds, and that monitor the edited account alone.
    std::vector<std::shared_ptr<Budget>> removedBudgetsMonitoredOnlyAccountToEdit(const std::vector<std::shared_ptr<Budget>>& newList) const;
    // Only an account without transactions and scheduled transactions may change currency.
    static bool isCurrencyChangeAllowedForAccount(const std::shared_ptr<TLAccount>& account);

    // The budgets of the current user that monitor the account, and those
    // that monitor it alone.
    static std::vector<std::shared_ptr<Budget>> budgetsForAccount(const std::shared_ptr<TLAccount>& account);
    static std::vector<std::shared_ptr<Budget>> budgetsMonitoredOnlyAccount(const std::shared_ptr<TLAccount>& account);

    // Keys: Escape cancels (edit) or goes back (create); Ctrl+Return is Done.
    bool processKeyPressing(QKeyEvent* event) override;

protected:
    // The bottom bar: Back (left), Delete (edit only), Cancel and Done (right).
    void buildButtonBar(View* root);
    void viewDidLoad() override;
    void setAccountToEditField(const std::shared_ptr<TLAccount>& a) { accountToEdit_ = a; }
    // The subclass's actions of the three buttons.
    virtual void tapBack() {}
    virtual void tapDone() {}

    QPointer<platform::ui::Button> backButton_;
    QPointer<platform::ui::Button> cancelEditButton_;
    QPointer<platform::ui::Button> doneButton_;
    QPointer<platform::ui::Button> deleteButton_;
    QPointer<platform::ui::Button> includeInNetworthSwitch_;

private:
    CreateAccountWizardPageViewControllerDelegate* delegate_ = nullptr;
    bool editMode_ = false;
    std::shared_ptr<TLAccount> accountToEdit_;
    Rect backFrame_;
};
