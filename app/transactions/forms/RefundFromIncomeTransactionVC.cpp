/*
 * Turns an income into the refund of an expense the user picks from an embedded transaction list.
 * The search box and the list's sort menu report to the form as their delegate, and the form
 * passes each report on to the list. Saving hands the income and the one selected expense to the
 * facade and keeps the refund it returns. An alert then offers to show that refund, and either
 * answer closes the form after a short delay. The income may arrive before or after the list
 * exists, as both paths give the list its account.
 */
#include "app/transactions/forms/RefundFromIncomeTransactionVC.h"

#include "app/toolkit/PopoverHelpTextController.h"
#include "app/toolkit/PopoversManager.h"
#include "app/toolkit/TLDelayedPerform.h"
#include "app/transactions/TransactionAlerts.h"
#include "app/transactions/forms/TransactionFormHooks.h"
#include "app/transactions/lists/TLTransactionTableViewController.h"
#include "app/transactions/lists/TransactionsSortSelectMenuController.h"
#include "core/foundation/AnalyticsHelper.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/TransactionKinds.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Menu.h"
#include "platform/ui/SearchField.h"

#include <QPointer>

namespace {

// Expenses only, cleared or not, the last 90 days.
constexpr qint32 kExpensesMask = 2;
constexpr qint32 kAnyStatusMask = 3;
constexpr qint32 kLast90DaysPeriod = 2;

} // namespace

// ---- the search box ------------------------------------------------------------------------------

TransactionsSearchBox::TransactionsSearchBox(const Rect& frame) : TLView(frame)
{
    optionsButton_ = new platform::ui::Button({0, 0, 140, frame.size.height});
    optionsButton_->setHandler([this](platform::ui::Control*) { tapSearchOptions(); });
    addSubview(optionsButton_);
    // The field starts 6 units after the 140 wide button. In the form's box of 520 (560 - 40) it
    // is 374 wide at first.
    searchField_ = new platform::ui::SearchField({146, 0, frame.size.width - 146, frame.size.height});
    searchField_->setAutoresizingMask(View::WidthSizable);
    searchField_->setPlaceholder(LSTR(QStringLiteral("LBL_SEARCH")));
    // The delegate is looked up at each change, so it may be set after construction, as the form
    // does.
    searchField_->setTextDidChange([this](TextField* f) {
        if (delegate_)
            delegate_->transactionSearchBoxSearchTextChanged(this, f->stringValue());
    });
    addSubview(searchField_);
    retitle();
}

TransactionsSearchBox::~TransactionsSearchBox()
{
    delegate_ = nullptr;
}

void TransactionsSearchBox::retitle()
{
    optionsButton_->setTitle(LSTR(searchOptions_ == 1 ? QStringLiteral("MENU_SEARCH_ALL_ACCOUNTS") : QStringLiteral("MENU_SEARCH_THIS_ACCOUNT")));
}

// The scope and title are updated before the delegate is told, so a delegate that reads
// searchOptions() sees the new value. Choosing the current scope again is reported too.
void TransactionsSearchBox::setAllAccountsSearchOption(bool all)
{
    searchOptions_ = all ? 1 : 0;
    retitle();
    if (delegate_)
        delegate_->transactionSearchBoxDidSelectOption(this, searchOptions_);
}

void TransactionsSearchBox::tapSearchOptions()
{
    // The member keeps the menu alive after this call returns; the next tap replaces it with a new
    // one.
    menu_ = TransactionSearchOptionMenuController::createPopupMenuWithDelegate(this);
    menu_->setAllAccountsSearchOption(searchOptions_ == 1);
    menu_->enableValue(true, true);
    menu_->enableValue(false, true);
    menu_->showInView(optionsButton_);
}

// ---- the form ------------------------------------------------------------------------------------

RefundFromIncomeTransactionVC::RefundFromIncomeTransactionVC() = default;

RefundFromIncomeTransactionVC::~RefundFromIncomeTransactionVC()
{
    // The list's view sits inside the form's view tree, so it is taken out before the list
    // controller goes. Asking isViewLoaded() first avoids building a view only to remove it.
    if (list_ && list_->isViewLoaded() && list_->view()->superview())
        list_->view()->removeFromSuperview();
}

View* RefundFromIncomeTransactionVC::buildView()
{
    View* root = TransactionBaseVC::buildView();
    // No field of the other forms: the list takes their place.
    inputFieldsScrollView()->setHidden(true);
    const double w = kFormWidth, h = kFormHeight;
    captionLabel_ = TextField::label(QString(), {20, h - 64, w - 40, 20});
    captionLabel_->setAutoresizingMask(View::WidthSizable | View::MinYMargin);
    step1View()->addSubview(captionLabel_);
    searchBox_ = new TransactionsSearchBox({20, h - 96, w - 40, 26});
    searchBox_->setAutoresizingMask(View::WidthSizable | View::MinYMargin);
    searchBox_->setDelegate(this);
    step1View()->addSubview(searchBox_);
    // With a height of 560 the frame spans 52 to 456, ending 8 units below the search box at 464.
    // It takes up changes in height, while the caption and search box keep their distance from the
    // top.
    listFrame_ = new TLView({20, 52, w - 40, h - 96 - 8 - 52});
    listFrame_->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    step1View()->addSubview(listFrame_);
    return root;
}

void RefundFromIncomeTransactionVC::viewDidLoad()
{
    TransactionBaseVC::viewDidLoad();
    titleLabel_->setStringValue(LSTR(QStringLiteral("LBL_CONVERT_TO_REFUND")));
    captionLabel_->setStringValue(LSTR(QStringLiteral("LBL_SELECT_ORIGINAL_EXPENSE")));
    cancelButton_->setTitle(LSTR(QStringLiteral("BTN_CANCEL")));
    doneButton_->setTitle(LSTR(QStringLiteral("BTN_SAVE")));
    doneButton_->setKeyEquivalent(QStringLiteral("\r"));
    doneButton_->setHandler([this](platform::ui::Control*) { tapDone(); });
    setupTableViewController();
    setInitialFirstResponder(searchBox_->searchTextField());
}

// Needs the search box and list frame from buildView. It copies the box's current text and scope,
// so anything set there before the list existed still takes effect.
void RefundFromIncomeTransactionVC::setupTableViewController()
{
    list_ = std::make_unique<TLTransactionTableViewController>(QStringLiteral("TLTransactionTableViewController"));
    View* v = list_->view();
    const Rect b = listFrame_->bounds();
    // One unit larger on every side: in a frame of 520 by 404 the list is 522 by 406 and starts at
    // -1, -1.
    v->setFrame({b.origin.x - 1, b.origin.y - 1, b.size.width + 2, b.size.height + 2});
    v->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    listFrame_->addSubview(v);
    list_->setSearchString(searchBox_->searchTextField()->stringValue());
    list_->setIsReadOnly(true);
    list_->setSortDelegate(this);
    list_->setTransactionFilterTypeMask(kExpensesMask);
    list_->setTransactionFilterStatusMask(kAnyStatusMask);
    const QVariant period = UserDefaults::standardUserDefaults()->objectForKey(kTransactionFilterPeriodKey);
    // The default applies only when no period is stored. A stored 0 is still a valid value and is
    // used.
    list_->setTransactionFilterPeriodMask(period.isValid() ? period.toInt() : kLast90DaysPeriod);
    if (income_)
        list_->setAccount(income_->account());
    // After the account: a new account chooses the list's column set anew.
    list_->showAsCompactView();
    list_->setTransactionSearchInAllAccounts(searchBox_->searchOptions() == 1);
    list_->reloadShowBalanceArrayDelayed();
}

// Before the view is loaded there is no list, and setupTableViewController picks up the account
// later. Afterwards the list is switched here, again with the compact view set after the account.
// A null income leaves the list as it is, and tapDone then stops.
void RefundFromIncomeTransactionVC::setTransactionToEdit(const std::shared_ptr<Transaction>& income)
{
    transactionToEdit_ = income;
    income_ = income;
    if (income && list_) {
        list_->setAccount(income->account());
        list_->showAsCompactView();
    }
}

void RefundFromIncomeTransactionVC::transactionSearchBoxDidSelectOption(TransactionsSearchBox*, int scope)
{
    if (list_)
        list_->setTransactionSearchInAllAccounts(scope == 1);
}

void RefundFromIncomeTransactionVC::transactionSearchBoxSearchTextChanged(TransactionsSearchBox*, const QString& text)
{
    if (list_)
        list_->setSearchString(text);
}

void RefundFromIncomeTransactionVC::sortFieldNameDidSelected(const QString& field)
{
    if (list_)
        list_->setSortByFieldName(field);
}

void RefundFromIncomeTransactionVC::sortOrderDidSelected(bool ascending)
{
    if (list_)
        list_->setIsAscending(ascending);
}

std::shared_ptr<Transaction> RefundFromIncomeTransactionVC::selectedExpense() const
{
    // Without a list this counts as no selection. Two or more selected rows also give null,
    // because a refund belongs to a single expense.
    const auto picked = list_ ? list_->selectedTransactions() : std::vector<std::shared_ptr<Transaction>>{};
    return picked.size() == 1 ? picked.front() : nullptr;
}

void RefundFromIncomeTransactionVC::tapDone()
{
    // Stays set after a successful conversion, so another press while the alert is open cannot
    // convert twice. Only a refused conversion clears it.
    if (converting_)
        return;
    recordCreateTransactionEvent(QStringLiteral("Create Transaction / Refund From Income"));
    // The cast gives null both for no selection and for a transaction that is not a withdrawal, so
    // one check below covers both.
    auto expense = std::dynamic_pointer_cast<WithdrawTransaction>(selectedExpense());
    auto* facade = TalloraManager::sharedManager();
    if (!expense || !income_ || !facade)
        return;
    // Runs before converting_ is set, so the form stays usable after this stop.
    if (stopsForTransactionsGoneElsewhere({income_, expense}))
        return;
    converting_ = true;
    doneButton_->setEnabled(false);
    created_ = facade->convertDepositTransactionToRefund(income_, expense);
    if (!created_) {
        // Nothing was changed: the user may pick again or cancel.
        logMessage("General", LogLevel::Warning, "Income not converted to a refund");
        converting_ = false;
        doneButton_->setEnabled(true);
        showNotSavedAlert(QStringLiteral("ALERT_REFUND_NOT_SAVED"));
        return;
    }
    // The refund has taken the income's place, so the form lets go of the old transaction.
    transactionToEdit_ = nullptr;
    income_ = nullptr;
    // The alert's handlers may run after the form is gone; the guarded pointer then turns them
    // into no-ops.
    QPointer<RefundFromIncomeTransactionVC> self(this);
    TransactionAlert alert;
    alert.messageKey = QStringLiteral("ALERT_INCOME_CONVERTED_TO_REFUND");
    alert.cancelKey = QStringLiteral("BTN_DISMISS");
    alert.actionKey = QStringLiteral("BTN_SHOW");
    alert.window = isViewLoaded() ? view()->window() : nullptr;
    // Both handlers share this flag so that one answer is reported once. After Show it is true and
    // a following dismissal is ignored; after Dismiss it is still false and the form hears false.
    auto answered = std::make_shared<bool>(false);
    alert.action = [self, answered] {
        *answered = true;
        if (self)
            self->conversionAnswered(true);
    };
    alert.dismissed = [self, answered] {
        if (!*answered && self)
            self->conversionAnswered(false);
    };
    TransactionAlerts::show(alert);
}

void RefundFromIncomeTransactionVC::conversionAnswered(bool show)
{
    QPointer<RefundFromIncomeTransactionVC> self(this);
    if (show) {
        // The delay lets the alert's handler return before the form closes, and the form is
        // checked again when the time is up.
        TLDelayedPerform::perform(0.1, [self] {
            if (self)
                self->dismissAndShowRefund();
        });
        return;
    }
    // Captures nothing of the form, because it runs at 1.0 s, well after the dismissal at 0.1 s.
    TLDelayedPerform::perform(1.0, [] { TransactionFormHooks::showOtherPlatformsReminder(); });
    TLDelayedPerform::perform(0.1, [self] {
        if (self)
            self->dismiss();
    });
}

void RefundFromIncomeTransactionVC::dismissAndShowRefund()
{
    // The local copy keeps the refund alive should closing destroy the form; no member is used
    // after dismiss().
    auto refund = created_;
    dismiss();
    TransactionFormHooks::showTransactionEditor(refund);
}

void RefundFromIncomeTransactionVC::tapTitleHelpButton(View* anchor)
{
    PopoversManager::sharedPopoverManager()->presentPopover(
        PopoverHelpTextController::createPopoverWithText(LSTR(QStringLiteral("TEXT_CONVERT_TO_REFUND_TRANSACTION_HELP"))), anchor, anchor, 4);
}
