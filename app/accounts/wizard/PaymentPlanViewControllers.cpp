/*
 * Builds three stacked pages for editing a loan's payment plan: the plan settings, the schedule of
 * instalments and the details of one instalment. The settings page writes each pick straight into
 * a shared PaymentPlanOptions. The schedule page works on its own copy of the plan and puts it
 * back only on Done. The details page edits one element of that copy through a pointer, holding
 * its numbers apart until Done, after which the schedule sorts and redraws itself. The schedule
 * and details pages are given their data before they are pushed. The settings page keeps one
 * popover at a time, tracked by popover_ and purpose_ together.
 */
#include "app/accounts/wizard/PaymentPlanViewControllers.h"

#include "app/accounts/wizard/AccountWizardAlerts.h"
#include "app/toolkit/SheetKeys.h"
#include "app/toolkit/CustomPopoverController.h"
#include "app/toolkit/PopoversManager.h"
#include "app/toolkit/fields/CustomDateControl.h"
#include "core/foundation/CurrenciesHelper.h"
#include "core/model/DataValidatorHelper.h"
#include "core/foundation/DateExt.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/model/StringsHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/User.h"

#include <QKeyEvent>
#include <QTimer>
#include <algorithm>
#include <cmath>

using platform::ui::Button;

namespace {

// The leading spaces keep the text off the edge of the button, since addButton aligns titles to
// the left.
QString choiceTitle(const QString& text) { return QStringLiteral("   %1").arg(text); }

// Gives null for a null controller or one that is not on a navigation stack. Callers test for that
// and then simply skip the push or pop.
TLNavigationController* stackOf(TLViewController* c)
{
    return c ? qobject_cast<TLNavigationController*>(c->navigationController()) : nullptr;
}

QString money(double v, const QString& currency) { return NumberFormatHelper::stringFromCurrencyNumber(v, currency); }

// The handler drops the sender argument, so an action has to capture whatever it needs, here
// usually the controller that owns the page.
Button* addButton(View* parent, const Rect& frame, std::function<void()> action)
{
    auto* b = new Button(frame);
    b->setAlignment(Qt::AlignLeft);
    b->setHandler([action](platform::ui::Control*) { action(); });
    parent->addSubview(b);
    return b;
}

// The size the pages are laid out at. The frames below are computed from it, with y growing
// upwards: kH - 40 is near the top and 14 near the bottom. The schedule and details pages are
// resized to the navigation view just before they are pushed.
constexpr double kW = 760, kH = 560;

// The sheet's Back button at the bottom left and Done at the bottom right.
void addBackAndDone(View* parent, std::function<void()> back, std::function<void()> done)
{
    // Both buttons keep a margin of 20: Done starts at 760 - 110 = 650 and, being 90 wide, ends at
    // 740.
    const std::pair<Rect, std::pair<const char*, std::function<void()>>> buttons[] = {
        {Rect(20, 14, 90, 30), {"BTN_BACK", std::move(back)}},
        {Rect(kW - 110, 14, 90, 30), {"BTN_DONE", std::move(done)}},
    };
    for (const auto& [frame, titled] : buttons) {
        Button* b = addButton(parent, frame, titled.second);
        // Replaces the left alignment that addButton sets for the choice buttons.
        b->setAlignment(Qt::AlignHCenter);
        b->setTitle(LSTR(QString::fromLatin1(titled.first)));
    }
}

TextField* addLabel(View* parent, const Rect& frame, const QString& key)
{
    auto* l = TextField::label(LSTR(key), frame);
    parent->addSubview(l);
    return l;
}

} // namespace

// ---------------------------------------------------------------------------
// Plan settings

PaymentPlanFieldsViewController::PaymentPlanFieldsViewController() : TLViewController(QStringLiteral("PaymentPlanFieldsViewController")) {}

// An open popover has this controller as its delegate, so it must be gone before the controller
// is.
PaymentPlanFieldsViewController::~PaymentPlanFieldsViewController()
{
    closePopover();
}

View* PaymentPlanFieldsViewController::buildView()
{
    auto* root = new TLView(Rect(0, 0, kW, kH));
    root->setBackgroundColor(QColor(236, 238, 241));
    title_ = TextField::label(LSTR(QStringLiteral("LBL_PAYMENT_PLAN")), Rect(20, kH - 40, kW - 40, 26));
    title_->setFont(platform::ui::systemFont(15, true));
    title_->setAlignment(Qt::AlignHCenter);
    root->addSubview(title_);
    const char* keys[] = {"LABEL_ACCOUNT_USED_FOR_PAYMENTS", "LABEL_CATEGORY_PRINCIPAL", "LABEL_CATEGORY_INTEREST", "BTN_PAYEE",
                          "LABEL_PLAN_TYPE", "LBL_PAYMENT_SCHEDULE"};
    // The labels and the controls are placed in two passes that must agree. Both start at kH - 100
    // = 460 and go down by 44, giving 460, 416, 372, 328, 284 and 240. A new row needs a key in
    // the list above and a control at the same position in the second pass.
    double y = kH - 100;
    for (const char* k : keys) {
        labels_.push_back(addLabel(root, Rect(60, y + 5, 240, 20), QString::fromLatin1(k)));
        y -= 44;
    }
    y = kH - 100;
    accountButton_ = addButton(root, Rect(310, y, 340, 28), [this] { tapAccount(); });
    y -= 44;
    principalButton_ = addButton(root, Rect(310, y, 340, 28), [this] { tapPrincipalCategory(); });
    y -= 44;
    interestButton_ = addButton(root, Rect(310, y, 340, 28), [this] { tapInterestCategory(); });
    y -= 44;
    payeeField_ = new TextField(Rect(310, y + 2, 340, 24));
    root->addSubview(payeeField_);
    y -= 44;
    planTypeButton_ = addButton(root, Rect(310, y, 340, 28), [this] { tapPlanType(); });
    y -= 44;
    scheduleButton_ = addButton(root, Rect(310, y, 340, 28), [this] { tapSchedule(); });
    addBackAndDone(root, [this] { tapBack(); }, [this] { tapDone(); });
    return root;
}

void PaymentPlanFieldsViewController::viewDidLoad()
{
    TLViewController::viewDidLoad();
    setInitialFirstResponder(accountButton_);
}

// The options object is shared with the caller, so picks made on this page are visible there at
// once. Asking for view() first makes sure the buttons exist before firstShow sets their titles.
// firstShow runs on the first call only.
void PaymentPlanFieldsViewController::setPaymentPlanOptions(const std::shared_ptr<PaymentPlanOptions>& o)
{
    options_ = o;
    view();
    if (!shown_) {
        shown_ = true;
        firstShow();
    }
}

void PaymentPlanFieldsViewController::viewWillAppear(bool animated)
{
    TLViewController::viewWillAppear(animated);
}

void PaymentPlanFieldsViewController::firstShow()
{
    if (!options_)
        return;
    // An unset type is stored as 0 here, so the options agree with the title showChoices displays
    // for a missing type.
    if (!options_->planType)
        options_->planType = 0;
    showChoices();
    scheduleButton_->setTitle(choiceTitle(LSTR(QStringLiteral("LBL_PAYMENT_SCHEDULE"))));
    scheduleButton_->setTitleColor(Qt::darkGray);
    payeeField_->setPlaceholder(LSTR(QStringLiteral("BTN_NONE")));
    payeeField_->setStringValue(options_->payeeName.value_or(QString()));
    // A plan exists from the first display on, even if the user never opens the schedule. One that
    // is already there is kept, because regenerating would drop instalments edited by hand.
    if (!options_->paymentPlan)
        options_->regeneratePlan();
}

// Rewrites all four choice titles from options_, so each setter can call it without knowing which
// title changed. It dereferences options_ unchecked: callers must have tested it.
void PaymentPlanFieldsViewController::showChoices()
{
    const PaymentPlanOptions& o = *options_;
    planTypeButton_->setTitle(choiceTitle(PaymentPlan::planTypeNameForPlanType(unsigned(o.planType.value_or(0)))));
    accountButton_->setTitle(choiceTitle(o.accountForPayment ? StringsHelper::buttonExTitleFromAccountsArray({o.accountForPayment})
                                                             : LSTR(QStringLiteral("BTN_NONE"))));
    principalButton_->setTitle(choiceTitle(o.categoryForPrincipal ? StringsHelper::buttonExTitleFromCategoriesArray({o.categoryForPrincipal})
                                                                  : LSTR(QStringLiteral("BTN_NONE"))));
    interestButton_->setTitle(choiceTitle(o.categoryForInterest ? StringsHelper::buttonExTitleFromCategoriesArray({o.categoryForInterest})
                                                                : LSTR(QStringLiteral("BTN_NONE"))));
}

// Lists the user's accounts that may pay the loan. The account being edited is left out by
// comparing pointers, so a loan cannot be chosen to pay itself. Without a manager or a user the
// list is empty.
std::vector<std::shared_ptr<TLAccount>> PaymentPlanFieldsViewController::payingAccounts() const
{
    std::vector<std::shared_ptr<TLAccount>> out;
    TalloraManager* m = TalloraManager::sharedManager();
    auto user = m ? m->getUser() : nullptr;
    if (!user)
        return out;
    for (const auto& a : user->accountsArray())
        if (a && a != editingAccount_)
            out.push_back(a);
    return out;
}

void PaymentPlanFieldsViewController::closePopover()
{
    if (popover_) {
        // The member is cleared before the dismissal and the local copy keeps the popover alive
        // through it. If the dismissal calls popoverControllerDidDismissPopover, that method finds
        // no match and does nothing.
        auto p = popover_;
        popover_.reset();
        valueList_ = nullptr;
        PopoversManager::sharedPopoverManager()->dismissPopover(p.get(), false);
    }
    purpose_.clear();
}

// Answers for the principal and the interest picker alike, since both show the same kind of list.
// Any other popover content fails the casts and gives null.
CategoriesFlatCheckTableViewController* PaymentPlanFieldsViewController::openCategoryList() const
{
    auto* custom = dynamic_cast<CustomPopoverController*>(popover_.get());
    return custom ? qobject_cast<CategoriesFlatCheckTableViewController*>(custom->controller()) : nullptr;
}

void PaymentPlanFieldsViewController::tapAccount()
{
    // A second click on the same button closes its list. If another picker is open, purpose_
    // differs, so that one is closed and this list opens instead.
    if (popover_ && purpose_ == QLatin1String("account")) {
        closePopover();
        return;
    }
    closePopover();
    // The list of accounts in single selection, with a "none" row on top.
    auto popover = TLAccountsTableViewController::createPopoverWithDelegate(this);
    popover->setDelegate(this);
    // popover_ and purpose_ must both be set before openAccountList is called, because it checks
    // the purpose and then casts the popover.
    popover_ = popover;
    purpose_ = QStringLiteral("account");
    if (TLAccountsTableViewController* list = openAccountList()) {
        list->view();
        list->setAccountsMultiselectAllowed(false);
        list->setShowMultiSelectSwitchView(false);
        list->setShowSelectAllButton(false);
        // The extra row carries an empty value. Picking it arrives through
        // accountsTableViewControllerDidSelectOptionValue, which clears the paying account.
        list->setOptionalValues({QString()}, {LSTR(QStringLiteral("BTN_NONE"))});
        list->setAccounts(payingAccounts());
        if (options_ && options_->accountForPayment)
            list->checkAccounts({options_->accountForPayment});
        else
            list->checkOptions({LSTR(QStringLiteral("BTN_NONE"))});
        // The height depends on the rows, so it is taken only after the accounts and the extra row
        // are loaded, and before the popover is presented.
        popover->popoverWindow()->setContentSize({TLAccountsTableViewController::kPopoverWidth, double(list->currentPopOverHeightSelected())});
    }
    PopoversManager::sharedPopoverManager()->presentPopover(popover, accountButton_, accountButton_, TLPopoverArrowDirectionLeft);
}

TLAccountsTableViewController* PaymentPlanFieldsViewController::openAccountList() const
{
    auto* custom = purpose_ == QLatin1String("account") ? dynamic_cast<CustomPopoverController*>(popover_.get()) : nullptr;
    return custom ? qobject_cast<TLAccountsTableViewController*>(custom->controller()) : nullptr;
}

void PaymentPlanFieldsViewController::accountsTableViewControllerAccountDidSelected(TLAccountsTableViewController* list,
                                                                                    const std::shared_ptr<TLAccount>& account)
{
    // Ignores a list that is no longer the open one, so a late event cannot change the options.
    if (!list || list != openAccountList())
        return;
    chooseAccountForPayments(account);
    closeAccountListSoon();
}

void PaymentPlanFieldsViewController::accountsTableViewControllerDidSelectOptionValue(TLAccountsTableViewController* list, const QVariant&)
{
    if (!list || list != openAccountList())
        return;
    chooseAccountForPayments(nullptr);
    closeAccountListSoon();
}

void PaymentPlanFieldsViewController::closeAccountListSoon()
{
    // The list is still handling the click that picked: it closes after it.
    QPointer<TLAccountsTableViewController> list(openAccountList());
    // The timer runs once control is back in the event loop. Giving it this as context cancels it
    // if the controller is destroyed first. The QPointer turns null if the list is destroyed, and
    // the comparison leaves alone any other popover opened in the meantime.
    QTimer::singleShot(0, this, [this, list] {
        if (list && list == openAccountList())
            closePopover();
    });
}

// A null account means that none is chosen, and the button then shows the "none" title.
void PaymentPlanFieldsViewController::chooseAccountForPayments(const std::shared_ptr<TLAccount>& account)
{
    if (!options_)
        return;
    options_->accountForPayment = account;
    showChoices();
}

// The flag selects which of the two category fields is assigned. A null category clears that
// field.
void PaymentPlanFieldsViewController::chooseCategory(bool principal, const std::shared_ptr<TLCategory>& category)
{
    if (!options_)
        return;
    (principal ? options_->categoryForPrincipal : options_->categoryForInterest) = category;
    showChoices();
}

void PaymentPlanFieldsViewController::choosePlanType(qint64 type)
{
    if (!options_)
        return;
    // A change of type keeps the instalments.
    options_->planType = type;
    showChoices();
}

void PaymentPlanFieldsViewController::tapPrincipalCategory()
{
    toggleCategoryPicker(QStringLiteral("principal"), options_ ? options_->categoryForPrincipal : nullptr, principalButton_);
}

void PaymentPlanFieldsViewController::tapInterestCategory()
{
    toggleCategoryPicker(QStringLiteral("interest"), options_ ? options_->categoryForInterest : nullptr, interestButton_);
}

// Serves both category buttons. The purpose string is kept while the list is open and is the only
// thing that later tells categoryDidSelected which field the pick belongs to, so the strings here
// and there must match.
void PaymentPlanFieldsViewController::toggleCategoryPicker(const QString& purpose, const std::shared_ptr<TLCategory>& current,
                                                           platform::ui::Button* anchor)
{
    if (popover_ && purpose_ == purpose) {
        closePopover();
        return;
    }
    closePopover();
    // This setting belongs to the class and not to one list, so it is made each time before the
    // list is created.
    CategoriesFlatCheckTableViewController::setClassCategoryTypeMask(1);
    auto popover = CategoriesFlatCheckTableViewController::createPopoverWithDelegate(this);
    popover->setDelegate(this);
    popover_ = popover;
    purpose_ = purpose;
    if (auto* list = openCategoryList()) {
        list->setShowSelectAllButton(false);
        list->setMultiselect(false);
        list->setCategoriesReportMode(false);
        list->setCheckNoneCategory(false);
        if (current)
            list->checkCategories({current});
        list->processAllEvents();
    }
    PopoversManager::sharedPopoverManager()->presentPopover(popover, anchor, anchor, TLPopoverArrowDirectionLeft);
}

void PaymentPlanFieldsViewController::categoryDidSelected(const ObjectPtr& category)
{
    // Read before closePopover, which clears purpose_. With any other purpose the event does not
    // come from a category picker and is ignored.
    const bool principal = purpose_ == QLatin1String("principal");
    if (!principal && purpose_ != QLatin1String("interest"))
        return;
    // A null object, or one that is not a TLCategory, becomes a null pointer here and clears the
    // category.
    chooseCategory(principal, std::dynamic_pointer_cast<TLCategory>(category));
    closePopover();
}

void PaymentPlanFieldsViewController::tapPlanType()
{
    if (popover_ && purpose_ == QLatin1String("planType")) {
        closePopover();
        return;
    }
    closePopover();
    auto popover = CustomPopoverCustomValues::createPopoverWithDelegate(this);
    popover->setDelegate(this);
    popover_ = popover;
    purpose_ = QStringLiteral("planType");
    // Kept so that optionalCustomValueDidSelected can tell this list from others. It is only an
    // alias into the popover's content, so it is cleared wherever popover_ is reset.
    valueList_ = qobject_cast<CustomPopoverCustomValues*>(popover->controller());
    popover->popoverWindow()->setContentSize({300, 47});
    PopoversManager::sharedPopoverManager()->presentPopover(popover, planTypeButton_, planTypeButton_, TLPopoverArrowDirectionLeft);
    if (valueList_) {
        // Names and values are matched by position: the second name goes with 1, which comes back
        // in the selection call and is stored as the plan type.
        valueList_->loadCustomItems({PaymentPlan::planTypeNameForPlanType(0), PaymentPlan::planTypeNameForPlanType(1)}, {0, 1});
        valueList_->processAllEvents();
    }
}

void PaymentPlanFieldsViewController::optionalCustomValueDidSelected(const QVariant& value, CustomPopoverCustomValues* list)
{
    if (!list || list != valueList_)
        return;
    if (purpose_ == QLatin1String("planType")) {
        choosePlanType(value.toLongLong());
    }
    closePopover();
}

void PaymentPlanFieldsViewController::popoverControllerDidDismissPopover(TLPopoverController* popover)
{
    // Reached when a popover goes away without closePopover, for instance when it is dismissed
    // from outside. Only the current popover counts: a late notice from an earlier one must not
    // wipe the state of the one opened after it.
    if (popover && popover == popover_.get()) {
        popover_.reset();
        valueList_ = nullptr;
        purpose_.clear();
    }
}

void PaymentPlanFieldsViewController::tapSchedule()
{
    if (!options_)
        return;
    closePopover();
    // Instalments confirmed on the schedule page earlier are kept unless shouldUpdate_ asks for a
    // fresh plan.
    if (!options_->paymentPlan || shouldUpdate_) {
        options_->regeneratePlan();
        shouldUpdate_ = false;
    }
    // The previous page may still be finishing events or its closing animation, so it is handed to
    // the event loop for deletion. Assigning the new page directly would destroy the old one on
    // the spot.
    if (scheduleOwner_)
        scheduleOwner_.release()->deleteLater();
    scheduleOwner_ = std::make_unique<PaymentPlanViewController>();
    schedule_ = scheduleOwner_.get();
    schedule_->setPaymentPlan(options_);
    schedule_->setEqualPayments(options_->equalPayments());
    // What is passed is the loan's principal. The schedule page compares the sum of the principal
    // parts with it on Done.
    schedule_->setPaymentAmount(options_->principalAmount.value_or(0.0));
    if (TLNavigationController* nav = stackOf(this)) {
        schedule_->view()->setFrame(nav->view()->bounds());
        nav->pushViewController(schedule_, true);
    }
}

void PaymentPlanFieldsViewController::tapBack()
{
    closePopover();
    if (delegate_)
        delegate_->paymentPlanFieldsViewControllerDidCancel(this);
    if (TLNavigationController* nav = stackOf(this))
        nav->popViewControllerAnimated(true);
}

void PaymentPlanFieldsViewController::tapDone()
{
    closePopover();
    // The payee is the one setting read only on Done, as the pickers store their choices at once.
    // An empty field stores an empty text, not an unset value.
    if (options_)
        options_->payeeName = payeeField_->stringValue();
    if (delegate_)
        delegate_->paymentPlanFieldsViewControllerDidChangePaymentPlan(this);
    if (TLNavigationController* nav = stackOf(this))
        nav->popViewControllerAnimated(true);
}

bool PaymentPlanFieldsViewController::processKeyPressing(QKeyEvent* event)
{
    if (!event)
        return false;
    if (event->key() == Qt::Key_Escape) {
        // Escape works in two steps: the first press closes an open popover and the next one
        // leaves the page.
        if (popover_)
            closePopover();
        else
            tapBack();
        return true;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        tapDone();
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Schedule rows

PaymentPlanViewCell::PaymentPlanViewCell(const Rect& frame) : TLTableViewCell(frame)
{
    // The columns run date, interest, principal, payment. The schedule page uses the same cell for
    // its header and its totals, so one layout keeps all of them aligned.
    date_ = TextField::label(QString(), Rect(20, 8, 160, 20));
    interest_ = TextField::label(QString(), Rect(190, 8, 160, 20));
    principal_ = TextField::label(QString(), Rect(360, 8, 160, 20));
    payment_ = TextField::label(QString(), Rect(530, 8, 160, 20));
    for (TextField* t : {interest_, principal_, payment_})
        t->setAlignment(Qt::AlignRight);
    for (TextField* t : {date_, interest_, principal_, payment_})
        addSubview(t);
    setTextLabel(date_);
}

// The arguments come as payment, interest, principal, which is not the order of the columns. All
// of them are doubles, so a swapped pair would compile unnoticed.
void PaymentPlanViewCell::setCellDetails(const QString& dateText, double payment, double interest, double principal, const QString& currencyName)
{
    date_->setStringValue(dateText);
    payment_->setStringValue(money(payment, currencyName));
    interest_->setStringValue(money(interest, currencyName));
    principal_->setStringValue(money(principal, currencyName));
}

void PaymentPlanViewCell::resizeEvent(QResizeEvent* e)
{
    TLTableViewCell::resizeEvent(e);
    // Shares the width among four equal columns. A cell 704 wide gives (704 - 60) / 4 = 161, so
    // the payment column runs from 503 to 664. Below a width of 460 the columns stay at 100 and
    // may run past the right edge.
    const double col = std::max(100.0, (width() - 60) / 4);
    date_->setFrame(Rect(20, 8, col, 20));
    interest_->setFrame(Rect(20 + col, 8, col, 20));
    principal_->setFrame(Rect(20 + 2 * col, 8, col, 20));
    payment_->setFrame(Rect(20 + 3 * col, 8, col, 20));
}

// ---------------------------------------------------------------------------
// Schedule

PaymentPlanViewController::PaymentPlanViewController() : TLTableViewController(QStringLiteral("PaymentPlanViewController")) {}

PaymentPlanViewController::~PaymentPlanViewController() = default;

View* PaymentPlanViewController::buildView()
{
    auto* root = new TLView(Rect(0, 0, kW, kH));
    root->setBackgroundColor(QColor(236, 238, 241));
    auto* title = TextField::label(LSTR(QStringLiteral("LBL_PAYMENT_SCHEDULE")), Rect(20, kH - 40, kW - 40, 26));
    title->setFont(platform::ui::systemFont(15, true));
    title->setAlignment(Qt::AlignHCenter);
    root->addSubview(title);
    // The header row.
    // Header and totals line up with the rows, which leave room for the scroller.
    auto* header = new PaymentPlanViewCell(Rect(20, kH - 80, kW - 40 - 16, 35));
    header->setDateText(LSTR(QStringLiteral("BTN_DATE")));
    header->lblInterest()->setStringValue(LSTR(QStringLiteral("LBL_INTEREST")));
    header->lblPrincipalAmount()->setStringValue(LSTR(QStringLiteral("LBL_PRINCIPAL_AMOUNT")));
    header->setTotalValueText(LSTR(QStringLiteral("LBL_PAYMENT_AMOUNT")));
    for (TextField* t : {header->lblDate(), header->lblInterest(), header->lblPrincipalAmount(), header->lblPaymentAmount()})
        t->setFont(platform::ui::systemFont(12, true));
    root->addSubview(header);
    platform::ui::ScrollView* scroll = createScrollViewAndTableView();
    // The table fills the space between the other two rows: it spans 100 to 478, with the totals
    // ending at 95 and the header starting at 480.
    scroll->setFrame(Rect(20, 100, kW - 40, kH - 182));
    scroll->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    root->addSubview(scroll);
    // The footer: the totals.
    auto* footer = new PaymentPlanViewCell(Rect(20, 60, kW - 40 - 16, 35));
    footer->setDateText(LSTR(QStringLiteral("LBL_TOTAL")));
    // These labels belong to the footer cell and are kept so that updateFooter can rewrite the
    // sums. They are null until the view is built.
    sumInterest_ = footer->lblInterest();
    sumPrincipal_ = footer->lblPrincipalAmount();
    sumPayment_ = footer->lblPaymentAmount();
    for (TextField* t : {footer->lblDate(), sumInterest_, sumPrincipal_, sumPayment_})
        t->setFont(platform::ui::systemFont(12, true));
    root->addSubview(footer);
    addBackAndDone(root, [this] { tapBack(); }, [this] { tapDone(); });
    return root;
}

void PaymentPlanViewController::viewDidLoad()
{
    TLTableViewController::viewDidLoad();
    if (TLDynamicTableView* t = tableView())
        t->setSeparatorStyle(0);
    processAllEvents();
}

// Takes a copy of the plan, so edits and sorting on this page do not reach the options before
// tapDone. No options, or options without a plan, give an empty table. The view is requested
// before the reload so that the table and the footer labels exist.
void PaymentPlanViewController::setPaymentPlan(const std::shared_ptr<PaymentPlanOptions>& options)
{
    options_ = options;
    inner_ = options && options->paymentPlan ? *options->paymentPlan : std::vector<PaymentPlanItemDTO>{};
    view();
    if (TLDynamicTableView* t = tableView())
        t->reloadData();
    updateFooter();
}

double PaymentPlanViewController::interestSum() const
{
    double s = 0;
    for (const auto& i : inner_)
        s += i.interestAmount;
    return s;
}

double PaymentPlanViewController::principalSum() const
{
    double s = 0;
    for (const auto& i : inner_)
        s += i.principalAmount;
    return s;
}

double PaymentPlanViewController::paymentSum() const
{
    double s = 0;
    for (const auto& i : inner_)
        s += i.paymentAmount;
    return s;
}

void PaymentPlanViewController::updateFooter()
{
    if (!sumInterest_)
        return;
    // The totals use the first instalment's currency for the whole plan. An empty plan has none to
    // take, and its sums are 0.
    const QString currency = inner_.empty() ? QString() : inner_.front().currencyName;
    sumInterest_->setStringValue(money(interestSum(), currency));
    sumPrincipal_->setStringValue(money(principalSum(), currency));
    sumPayment_->setStringValue(money(paymentSum(), currency));
}

long PaymentPlanViewController::tableViewNumberOfRowsInSection(platform::ui::TableView*, long)
{
    // The table asks for the row count when it reloads, so the totals are refreshed along with the
    // rows.
    updateFooter();
    return long(inner_.size());
}

QString PaymentPlanViewController::identifierForRow(long)
{
    // One identifier for all rows lets a cell be reused for another row. That is why
    // updateCellViewForDisplay fills in every label, with an empty text for a missing date.
    return QStringLiteral("PaymentPlanViewCell");
}

View* PaymentPlanViewController::createTableCellViewForRow(long, const QString&)
{
    auto* cell = TLTableViewCell::create<PaymentPlanViewCell>();
    cell->setFrameSize({tableView() ? tableView()->width() : kW - 40, 35});
    return cell;
}

void PaymentPlanViewController::updateCellViewForDisplay(View* cell, const IndexPath& path)
{
    auto* c = dynamic_cast<PaymentPlanViewCell*>(cell);
    // tapBack empties inner_ without reloading the table, so a row counted earlier may no longer
    // exist when its cell is drawn.
    if (!c || path.row < 0 || path.row >= long(inner_.size()))
        return;
    const PaymentPlanItemDTO& i = inner_[size_t(path.row)];
    c->setCellDetails(i.date ? stringDateValue(*i.date) : QString(), i.paymentAmount, i.interestAmount, i.principalAmount, i.currencyName);
}

void PaymentPlanViewController::tableViewDidSelectRowAtIndexPath(platform::ui::TableView*, const IndexPath& path)
{
    openDetailsForRow(path.row);
}

void PaymentPlanViewController::openDetailsForRow(long row)
{
    if (row < 0 || row >= long(inner_.size()))
        return;
    // As with the schedule page, the old details page is left to the event loop, since it may
    // still be finishing its own click.
    if (detailsOwner_)
        detailsOwner_.release()->deleteLater();
    detailsOwner_ = std::make_unique<PaymentPlanDetailsViewController>();
    details_ = detailsOwner_.get();
    // The page gets a pointer into inner_. While it can still write through that pointer, inner_
    // must not grow, shrink or be reordered.
    details_->setItem(&inner_[size_t(row)]);
    details_->setEqualPayments(equalPayments_);
    details_->setDelegate(this);
    if (TLNavigationController* nav = stackOf(this)) {
        details_->view()->setFrame(nav->view()->bounds());
        nav->pushViewController(details_, true);
    }
}

void PaymentPlanViewController::paymentPlanDetailsViewControllerDidChange(PaymentPlanDetailsViewController*)
{
    // The date may have been edited, so the order is restored. Instalments with equal dates keep
    // their relative order, and one without a date sorts as Date(0).
    std::stable_sort(inner_.begin(), inner_.end(), [](const PaymentPlanItemDTO& a, const PaymentPlanItemDTO& b) {
        return a.date.value_or(Date(0)) < b.date.value_or(Date(0));
    });
    // Only the alias is dropped. This call comes from inside the page's own tapDone, so
    // detailsOwner_ must keep the object alive until the next page replaces it.
    details_ = nullptr;
    if (TLDynamicTableView* t = tableView())
        t->reloadData();
    updateFooter();
}

void PaymentPlanViewController::tapBack()
{
    // Drops the working copy. The plan in options_ stays as it was when this page opened.
    inner_.clear();
    if (TLNavigationController* nav = stackOf(this))
        nav->popViewControllerAnimated(true);
}

void PaymentPlanViewController::tapDone()
{
    // The principal parts must add up to the loan's principal. The tolerance absorbs rounding in
    // the sum but not a real difference: with a principal of 1000 and parts adding up to 999.99,
    // the gap of 0.01 raises the alert, and the page stays open with its edits.
    if (std::fabs(principalSum() - paymentAmount_) > 0.0001) {
        AccountWizardAlert alert;
        alert.messageKey = QStringLiteral("ALERT_DIFFERENT_PRINCIPAL_AMOUNT");
        alert.cancelKey = QStringLiteral("BTN_DISMISS");
        alert.window = view()->window();
        AccountWizardAlerts::show(alert);
        return;
    }
    if (options_)
        options_->paymentPlan = inner_;
    if (TLNavigationController* nav = stackOf(this))
        nav->popViewControllerAnimated(true);
}

bool PaymentPlanViewController::processKeyPressing(QKeyEvent* event)
{
    if (!event)
        return false;
    if (event->key() == Qt::Key_Escape) {
        tapBack();
        return true;
    }
    // Return counts as Done only together with Control. Without it the key is reported as
    // unhandled.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && (event->modifiers() & Qt::ControlModifier)) {
        tapDone();
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Instalment details

PaymentPlanDetailsViewController::PaymentPlanDetailsViewController() : TLViewController(QStringLiteral("PaymentPlanDetailsViewController")) {}

// The calendar has this page as its delegate and so must not stay open after it.
PaymentPlanDetailsViewController::~PaymentPlanDetailsViewController()
{
    if (calendar_)
        PopoversManager::sharedPopoverManager()->dismissPopover(calendar_.get(), false);
}

View* PaymentPlanDetailsViewController::buildView()
{
    auto* root = new TLView(Rect(0, 0, kW, kH));
    root->setBackgroundColor(QColor(236, 238, 241));
    auto* title = TextField::label(LSTR(QStringLiteral("LBL_MORTGAGE_CALCULATOR_TEXT4")), Rect(20, kH - 40, kW - 40, 26));
    title->setFont(platform::ui::systemFont(15, true));
    title->setAlignment(Qt::AlignHCenter);
    root->addSubview(title);
    double y = kH - 110;
    addLabel(root, Rect(120, y + 5, 200, 20), QStringLiteral("BTN_DATE"));
    picker_ = new CustomDateControl(Rect(330, y + 2, 150, 24));
    root->addSubview(picker_);
    auto* cal = addButton(root, Rect(490, y, 40, 28), [this] { tapCalendar(); });
    cal->setTitle(QStringLiteral("…"));
    y -= 44;
    addLabel(root, Rect(120, y + 5, 200, 20), QStringLiteral("LBL_PRINCIPAL_AMOUNT"));
    principal_ = new TLNumberField(Rect(330, y + 2, 200, 24));
    root->addSubview(principal_);
    y -= 44;
    addLabel(root, Rect(120, y + 5, 200, 20), QStringLiteral("LBL_INTEREST"));
    interest_ = new TLNumberField(Rect(330, y + 2, 200, 24));
    root->addSubview(interest_);
    y -= 44;
    addLabel(root, Rect(120, y + 5, 200, 20), QStringLiteral("LBL_PAYMENT_AMOUNT"));
    payment_ = new TLNumberField(Rect(330, y + 2, 200, 24));
    root->addSubview(payment_);
    // One observer serves the three amounts, and fieldDidChange tells them apart by comparing
    // pointers.
    for (TLNumberField* f : {principal_, interest_, payment_})
        f->setTextDidChangeObserver([this](TLNumberField* field) { fieldDidChange(field); });
    addBackAndDone(root, [this] { tapCancel(); }, [this] { tapDone(); });
    return root;
}

void PaymentPlanDetailsViewController::viewDidLoad()
{
    TLViewController::viewDidLoad();
    setInitialFirstResponder(principal_);
}

// The item stays owned by the caller and must outlive its use here. Requesting the view creates
// the fields that show fills in.
void PaymentPlanDetailsViewController::setItem(PaymentPlanItemDTO* item)
{
    item_ = item;
    view();
    show();
}

void PaymentPlanDetailsViewController::setEqualPayments(bool e)
{
    equalPayments_ = e;
    view();
    // With equal payments the total is fixed, so it cannot be typed and only its split between
    // principal and interest can change.
    payment_->setEnabled(!e);
}

void PaymentPlanDetailsViewController::show()
{
    if (!item_)
        return;
    const QString c = item_->currencyName;
    // A currency with 0 digits loses the decimal point, and a negative count falls back to 2.
    int digits = CurrenciesHelper::numberOfDigitsForCurrencyCode(c);
    if (digits < 0)
        digits = 2;
    for (TLNumberField* f : {principal_, interest_, payment_}) {
        f->setHasMinus(false);
        f->setHasDot(digits > 0);
        f->setCurrency(c);
        f->setFractionDigitsCount(digits);
    }
    // The exact amounts are kept beside the formatted texts. Calculations use these and not the
    // rounded display.
    principalValue_ = item_->principalAmount;
    interestValue_ = item_->interestAmount;
    paymentValue_ = item_->paymentAmount;
    // Without a date the picker is left as it is, and tapDone stores whatever it holds.
    if (item_->date)
        picker_->setDate(*item_->date);
    principal_->setStringValue(money(*principalValue_, c));
    interest_->setStringValue(money(*interestValue_, c));
    payment_->setStringValue(money(*paymentValue_, c));
}

// Keeps payment = principal + interest while the user types. Take 400 + 100 = 500 and change the
// principal to 420: with equal payments the interest becomes 500 - 420 = 80, otherwise the payment
// becomes 420 + 100 = 520. When the payment can be edited, changing it to 600 makes the principal
// 600 - 100 = 500.
void PaymentPlanDetailsViewController::fieldDidChange(TLNumberField* field)
{
    if (!item_)
        return;
    const QString c = item_->currencyName;
    // Text that cannot be read, or a number that is not finite, leaves the edited value unset. It
    // counts as 0 in the sums, so the other field still follows.
    std::optional<double> v = NumberFormatHelper::currencyNumberFromString(field->stringValue());
    if (v && !std::isfinite(*v))
        v.reset();
    auto write = [&](TLNumberField* f, std::optional<double>& slot, double value) {
        slot = value;
        f->setStringValue(money(value, c));
    };
    if (field == principal_) {
        principalValue_ = v;
        if (equalPayments_)
            write(interest_, interestValue_, paymentValue_.value_or(0) - v.value_or(0));
        else
            write(payment_, paymentValue_, v.value_or(0) + interestValue_.value_or(0));
    } else if (field == interest_) {
        interestValue_ = v;
        // The same rule with the roles swapped: the interest is the typed part and the principal
        // takes the rest.
        if (equalPayments_)
            write(principal_, principalValue_, paymentValue_.value_or(0) - v.value_or(0));
        else
            write(payment_, paymentValue_, principalValue_.value_or(0) + v.value_or(0));
    } else if (field == payment_ && !equalPayments_) {
        paymentValue_ = v;
        write(principal_, principalValue_, v.value_or(0) - interestValue_.value_or(0));
    }
}

void PaymentPlanDetailsViewController::tapCalendar()
{
    // An open calendar is replaced by a new one, so that it starts from the picker's present date,
    // or from today if there is none.
    if (calendar_) {
        PopoversManager::sharedPopoverManager()->dismissPopover(calendar_.get(), false);
        calendar_.reset();
    }
    calendar_ = SelectDateCalendarViewController::createPopoverWithDelegate(this, picker_->date().value_or(Date::now()), false);
    calendar_->setDelegate(this);
    calendar_->setWindowCanBecomeKey(true);
    PopoversManager::sharedPopoverManager()->presentPopover(calendar_, picker_, picker_, TLPopoverArrowDirectionLeft);
}

void PaymentPlanDetailsViewController::selectDateCalendarViewControllerDidSelectDate(SelectDateCalendarViewController*, const Date& date)
{
    // Only the picker changes here; the instalment gets the date in tapDone.
    picker_->setDate(date);
}

void PaymentPlanDetailsViewController::popoverControllerDidDismissPopover(TLPopoverController* popover)
{
    if (popover == calendar_.get())
        calendar_.reset();
}

void PaymentPlanDetailsViewController::tapDone()
{
    std::vector<View*> invalid;
    auto bad = [](TLNumberField* f) {
        // Refuses empty, unreadable, non-finite and negative amounts. A negative one can arise
        // without being typed: with an equal payment of 500, a principal of 520 makes the interest
        // -20.
        const std::optional<double> v = NumberFormatHelper::currencyNumberFromString(f->stringValue());
        return f->stringValue().trimmed().isEmpty() || !v || !std::isfinite(*v) || *v < 0;
    };
    for (TLNumberField* f : {principal_, payment_, interest_})
        if (bad(f))
            invalid.push_back(f);
    // Also replaces the previous result, so a successful check leaves the list empty.
    highlighted_ = invalid;
    if (!invalid.empty()) {
        DataValidatorHelper::highlightInvalidDataViewArray(invalid);
        return;
    }
    if (item_) {
        item_->date = picker_->date();
        // The kept values are stored, not the text that was just checked, so formatting does not
        // round them.
        item_->principalAmount = principalValue_.value_or(0);
        item_->interestAmount = interestValue_.value_or(0);
        item_->paymentAmount = paymentValue_.value_or(0);
    }
    if (TLNavigationController* nav = stackOf(this))
        nav->popViewControllerAnimated(true);
    // The item must be complete before this call, because the schedule page then sorts by date.
    // After the sort item_ may point to a different instalment, so nothing may be written through
    // it any more.
    if (delegate_)
        delegate_->paymentPlanDetailsViewControllerDidChange(this);
}

void PaymentPlanDetailsViewController::tapCancel()
{
    // The edits live only in this page's own values and fields, so leaving without a write keeps
    // the instalment unchanged.
    if (TLNavigationController* nav = stackOf(this))
        nav->popViewControllerAnimated(true);
    if (delegate_)
        delegate_->paymentPlanDetailsViewControllerDidCancel(this);
}

bool PaymentPlanDetailsViewController::processKeyPressing(QKeyEvent* event)
{
    return answerSheetKey(event, [this] { tapCancel(); }, [this] { tapDone(); });
}
