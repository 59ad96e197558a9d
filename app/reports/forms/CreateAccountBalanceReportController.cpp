/*
 * Collects accounts and a period and asks the manager for an account balance report. Choices made
 * in popovers come back to the form through takeAccountsChoice or valueListDidSelect. Done closes
 * an open popover first and runs again shortly after, then validates, creates the report and hands
 * it to populateCreatedReport. While this runs the buttons are disabled, and each exit that fails
 * enables them again.
 */
#include "app/reports/forms/CreateAccountBalanceReportController.h"

#include "app/reports/forms/ReportPickers.h"
#include "app/toolkit/TLDelayedPerform.h"
#include "app/toolkit/fields/CustomDateControl.h"
#include "core/model/DataValidatorHelper.h"
#include "core/model/StringsHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/User.h"

namespace reports {

CreateAccountBalanceReportController::CreateAccountBalanceReportController(const QString& nibName) : CreateReportController(nibName) {}

CreateAccountBalanceReportController::~CreateAccountBalanceReportController()
{
    // Cancels a Done that is still waiting to run again.
    if (retry_)
        retry_->invalidate();
}

std::unique_ptr<CreateAccountBalanceReportController> CreateAccountBalanceReportController::createWithDelegate(
    CreateReportControllerDelegate* delegate)
{
    auto form = std::make_unique<CreateAccountBalanceReportController>();
    form->view();
    form->setDelegate(delegate);
    return form;
}

// The list order is the order of the period menu; the static vector keeps the returned reference
// valid.
const std::vector<int>& CreateAccountBalanceReportController::periods()
{
    static const std::vector<int> p{PeriodThisMonth, PeriodLastMonth, PeriodLast3Months, PeriodLast6Months, PeriodLast12Months,
                                    PeriodThisYear,  PeriodLastYear,  PeriodAllTime,     PeriodCustom};
    return p;
}

QString CreateAccountBalanceReportController::formTitle() const
{
    return QStringLiteral("%1: %2").arg(LSTR(QStringLiteral("LBL_GENERATE_REPORT")), LSTR(QStringLiteral("LBL_REPORT_ACCOUNT_BALANCE")));
}

void CreateAccountBalanceReportController::viewDidLoad()
{
    CreateReportController::viewDidLoad();
    accountButton()->setHandler([this](platform::ui::Control*) { tapAccount(); });
    periodButton()->setHandler([this](platform::ui::Control*) { tapPeriod(); });
    cancelButton()->setHandler([this](platform::ui::Control*) { tapCancel(); });
    doneButton()->setHandler([this](platform::ui::Control*) { tapDone(); });
    setPeriod(PeriodLast3Months);
    accountButton()->setTitle(LSTR(QStringLiteral("BTN_NONE")));
    TalloraManager* facade = TalloraManager::existingSharedManager();
    auto user = facade ? facade->getUser() : nullptr;
    // Without a user or accounts the button keeps its "none" title and accounts_ stays empty,
    // which validateBudgetInfo then reports.
    if (user && !user->accountsArray().empty())
        setAccountsArray(user->accountsArray());
    setText(lblButton1(), LSTR(QStringLiteral("LBL_RECONCILE_LBL1")));
    setText(titleLabel(), formTitle());
}

// Replaces the whole selection, skipping null entries, and retitles the button from what was kept.
void CreateAccountBalanceReportController::setAccountsArray(const AccountList& accounts)
{
    view();
    accounts_.clear();
    for (const auto& a : accounts)
        if (a)
            accounts_.push_back(a);
    accountButton()->setTitle(StringsHelper::buttonExTitleFromAccountsArray(accounts_));
}

// Null unless the open popover is the accounts one, so callers also use it to test whether that
// picker is showing.
AccountChooser* CreateAccountBalanceReportController::accountsPicker() const
{
    if (!openPopover() || openPopoverPurpose() != QLatin1String("accounts"))
        return nullptr;
    return AccountChooser::chooserOf(openPopover()->contentViewController());
}

void CreateAccountBalanceReportController::takeAccountsChoice()
{
    if (AccountChooser* picker = accountsPicker())
        setAccountsArray(picker->selectedAccounts());
}

void CreateAccountBalanceReportController::tapAccount()
{
    // A second tap on the button closes the picker; the choice is read first, while the popover is
    // still open.
    if (accountsPicker()) {
        takeAccountsChoice();
        closePopover();
        return;
    }
    // Any other popover is closed before the accounts one opens, since the form tracks a single
    // open popover.
    closePopover();
    TalloraManager* facade = TalloraManager::existingSharedManager();
    auto user = facade ? facade->getUser() : nullptr;
    presentPopover(makeAccountsPopover(this, user ? user->accountsArray() : AccountList{}, accounts_), QStringLiteral("accounts"),
                   accountButton());
}

void CreateAccountBalanceReportController::tapPeriod()
{
    QStringList titles;
    QVariantList values;
    for (int p : periods()) {
        // Titles and values are paired by index, so both must grow together.
        titles << periodTitle(p);
        values << p;
    }
    toggleValueList(QStringLiteral("period"), periodButton(), titles, values);
}

void CreateAccountBalanceReportController::valueListDidSelect(const QString& purpose, const QVariant& value)
{
    if (purpose == QLatin1String("period"))
        setPeriod(value.toInt());
}

void CreateAccountBalanceReportController::popoverControllerDidDismissPopover(TLPopoverController* popover)
{
    // The choice is taken before the base class handles the dismissal, while openPopover() can
    // still be compared with the popover being dismissed.
    if (popover && popover == openPopover())
        takeAccountsChoice();
    CreateReportController::popoverControllerDidDismissPopover(popover);
}

// Returns the views to highlight; an empty result means the form can be submitted. The period is
// not checked here because viewDidLoad already sets one.
std::vector<View*> CreateAccountBalanceReportController::validateBudgetInfo()
{
    std::vector<View*> invalid;
    if (accounts_.empty())
        invalid.push_back(accountButton());
    for (View* v : missingExportOptions())
        invalid.push_back(v);
    return invalid;
}

void CreateAccountBalanceReportController::tapDone()
{
    view();
    setButtonsEnabled(false);
    static const QStringList order{QStringLiteral("accounts"), QStringLiteral("period"), QStringLiteral("encoding"),
                                   QStringLiteral("separator"), QStringLiteral("dateFormat"), QStringLiteral("quality")};
    // With one of these popovers open, Done keeps its choice, closes it and tries again 0.55
    // seconds later with the buttons still disabled. The second pass finds no popover and goes on
    // to validation.
    if (openPopover() && order.contains(openPopoverPurpose())) {
        takeAccountsChoice();
        closePopover();
        // Only one retry may be pending, so an earlier one is cancelled before it is replaced.
        if (retry_)
            retry_->invalidate();
        // The guarded pointer becomes null if the form is deleted during the wait, and the retry
        // then does nothing.
        QPointer<CreateAccountBalanceReportController> self(this);
        retry_ = TLDelayedPerform::perform(0.55, [self] {
            if (self)
                self->tapDone();
        });
        return;
    }
    const std::vector<View*> invalid = validateBudgetInfo();
    if (!invalid.empty()) {
        DataValidatorHelper::highlightInvalidDataViewArray<View>(invalid);
        setButtonsEnabled(true);
        return;
    }
    activityIndicator()->startAnimation();
    doneAfterDelay();
}

// Creates the report at once when called; the only wait is the one in tapDone. A missing manager,
// user or report stops the indicator and enables the buttons so that Done can be pressed again. On
// success both are left as they are and the report is passed on.
void CreateAccountBalanceReportController::doneAfterDelay()
{
    TalloraManager* facade = TalloraManager::existingSharedManager();
    auto user = facade ? facade->getUser() : nullptr;
    if (!facade || !user) {
        activityIndicator()->stopAnimation();
        setButtonsEnabled(true);
        return;
    }
    auto report = facade->createAccountBalanceReportForUser(user, accounts_, period(), reportFromDate(), reportToDate(), false);
    if (!report) {
        activityIndicator()->stopAnimation();
        setButtonsEnabled(true);
        return;
    }
    populateCreatedReport(report);
}

// The form does not close itself: the delegate is told and decides, and without a delegate nothing
// happens.
void CreateAccountBalanceReportController::tapCancel()
{
    if (delegate())
        delegate()->createReportControllerDidCanceled(this);
}

} // namespace reports
