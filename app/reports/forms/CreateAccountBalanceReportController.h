#pragma once
// The account-balance report form: the accounts, a period (this month to
// all time, or custom dates) and the file options of the base. Done closes
// an open list first and tries again 0.55 s later, checks the choices,
// creates the report and has it computed; the computed report goes to the
// delegate through the base.
#include "app/reports/forms/CreateReportController.h"
#include "app/transactions/fields/AccountChooser.h"
#include "core/manager/FacadeClock.h"

class TLAccount;

namespace reports {

class CreateAccountBalanceReportController : public CreateReportController, public AccountChooserDelegate {
    Q_OBJECT
public:
    using AccountList = std::vector<std::shared_ptr<TLAccount>>;

    explicit CreateAccountBalanceReportController(const QString& nibName = QStringLiteral("CreateAccountBalanceReportController"));
    ~CreateAccountBalanceReportController() override;
    static std::unique_ptr<CreateAccountBalanceReportController> createWithDelegate(CreateReportControllerDelegate* delegate);

    // The periods of this form, in their order.
    static const std::vector<int>& periods();

    void setAccountsArray(const AccountList& accounts);
    const AccountList& accountsArray() const { return accounts_; }

    void tapAccount();
    void tapPeriod();
    void tapDone();
    void tapCancel();
    // The controls to highlight; empty when the choices are complete.
    std::vector<View*> validateBudgetInfo();
    void doneAfterDelay();

    void accountsTableViewController(AccountChooser*, const std::shared_ptr<TLAccount>&) override {}
    void popoverControllerDidDismissPopover(TLPopoverController* popover) override;
    AccountChooser* accountsPicker() const;

protected:
    void viewDidLoad() override;
    void valueListDidSelect(const QString& purpose, const QVariant& value) override;
    // The title of the form (an export form reads "MENU_ITEM_EXPORT").
    virtual QString formTitle() const;

private:
    void takeAccountsChoice();
    AccountList accounts_;
    FacadeTimerPtr retry_;
};

} // namespace reports
