/*
 * Builds and runs the form that creates a budget or edits an existing one, and hands the result to
 * the delegate as a parameter map. buildView lays out the controls, viewDidLoad fills in defaults,
 * and setEditBudget replaces them with a stored budget's values, provided setEditMode(true) came
 * first. Switch handlers, pickers and loading code share setters that keep a control and its
 * member in step. The pickers opened here share one slot, popover_, and popoverPurpose_ tells
 * which is open. Done runs from tapDone through validateBudgetInfo and handOver to sendParams,
 * pausing for an alert when a new start would delete transfers.
 */
#include "app/planning/budgets/CreateBudgetController.h"

#include "app/toolkit/BaseViews.h"
#include "app/toolkit/CustomPopoverController.h"
#include "app/toolkit/FieldRefusal.h"
#include "app/toolkit/FloePopoverWindow.h"
#include "app/toolkit/PopoversManager.h"
#include "app/toolkit/fields/CustomDateControl.h"
#include "app/toolkit/fields/TLNumberField.h"
#include "app/transactions/TransactionAlerts.h"
#include "app/transactions/fields/FieldControls.h"
#include "app/transactions/fields/TransactionTagsField.h"
#include "core/model/DataValidatorHelper.h"
#include "core/foundation/DateHelper.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/model/StringsHelper.h"
#include "core/foundation/StringExtensions.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TagsPredicate.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AppSettings.h"
#include "core/model/Category.h"
#include "core/model/User.h"
#include "core/model/Budget.h"
#include "core/planning/BudgetFormParams.h"
#include "core/planning/FacadeBudgets.h"
#include "core/planning/PlanningClock.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/CalendarHelper.h"

#include <QEvent>

namespace {

namespace keys = budget_params;

// Captions run from 20 to 150 and controls from 160 to 490, inside the scrolled content, which is
// 500 wide (kWidth - 20). Widening a column means checking that 490 still stays below 500.
const double kWidth = 520;
const double kHeight = 600;
const double kRow = 36;
const double kLabelX = 20;
const double kLabelW = 130;
const double kControlX = 160;
const double kControlW = 330;

// The period units as plain unsigned values, the form in which repeatPeriod_, the period list and
// the parameter map carry them.
const unsigned kDay = unsigned(BudgetPeriodUnit::Day);
const unsigned kWeek = unsigned(BudgetPeriodUnit::Week);
const unsigned kMonth = unsigned(BudgetPeriodUnit::Month);
const unsigned kYear = unsigned(BudgetPeriodUnit::Year);

TalloraManager* facade() { return TalloraManager::existingSharedManager(); }

// Null when there is no manager yet or it has no user. The form still opens then, with USD as its
// currency and no accounts to monitor.
std::shared_ptr<User> currentUser()
{
    TalloraManager* f = facade();
    return f ? f->getUser() : nullptr;
}

// The start of the day after the one holding the date, whatever the length of that day.
Date nextDayStart(const Date& date)
{
    // 36 hours after midnight falls inside the next day whether this one has 23, 24 or 25 hours:
    // at 13:00, 12:00 or 11:00. Cutting that back to its day gives the next midnight. A flat 24
    // hours would end at 23:00 of the same day when the clocks go back.
    const Date day = DateHelper::timelessDateFromDate(date);
    return DateHelper::timelessDateFromDate(day.dateByAddingTimeInterval(36 * 3600));
}

// Takes a localization key and the top of the row. The label starts 6 below that top, which puts
// its 20-high box level with the controls beside it.
TextField* caption(View* parent, const QString& key, double y)
{
    auto* l = TextField::label(LSTR(key), Rect(kLabelX, y + 6, kLabelW, 20));
    parent->addSubview(l);
    return l;
}

// A button that opens a picker: boxed, a Tab stop, opened by Space or Down;
// Return stays the form's Create or Done.
FieldPopUpButton* choiceButton(View* parent, const Rect& frame, std::function<void()> action, bool chevron = true)
{
    auto* b = new FieldPopUpButton(frame);
    b->setShowsChevron(chevron);
    b->setOpensOnReturn(false);
    b->setHandler([action](platform::ui::Control*) { action(); });
    parent->addSubview(b);
    return b;
}

// A null field or one without a number counts as 0, and a fraction is cut off. So 0 can reach the
// wording of the period titles, while validateBudgetInfo keeps it out of a repeating budget that
// is handed over.
int durationOf(const TLNumberField* field)
{
    const std::optional<double> v = field ? field->numberValue() : std::nullopt;
    return v ? int(*v) : 0;
}

} // namespace

CreateBudgetController::CreateBudgetController() : BaseCreateController(QStringLiteral("CreateBudgetController")) {}

CreateBudgetController::~CreateBudgetController()
{
    // A pending second run of tapDone has no form left to work on, so its timer is stopped first.
    if (resend_)
        resend_->invalidate();
    // The delegate is cleared before the popover is dismissed, so the dismissal does not call back
    // into a form that is being destroyed.
    if (popover_) {
        popover_->setDelegate(nullptr);
        PopoversManager::sharedPopoverManager()->dismissPopover(popover_.get(), false);
    }
}

std::unique_ptr<CreateBudgetController> CreateBudgetController::createWithDelegate(CreateBudgetControllerDelegate* delegate)
{
    // The view is loaded before the delegate is set, so the caller gets a form whose controls
    // exist and whose default values are in place.
    auto form = std::make_unique<CreateBudgetController>();
    form->view();
    form->setDelegate(delegate);
    return form;
}

std::unique_ptr<TLModalWindowController> CreateBudgetController::createModalWindowController()
{
    return std::make_unique<TLModalWindowController>(QStringLiteral("CreateBudgetWindowController"));
}

View* CreateBudgetController::buildView()
{
    // Creates the controls and wires their handlers. The starting values come later, from
    // viewDidLoad, through setters that need all these members to exist.
    View* root = ModalScrollViewController::buildView();
    root->setFrame(Rect(0, 0, kWidth, kHeight));
    if (auto* tl = dynamic_cast<TLView*>(root))
        tl->setBackgroundColor(QColor(247, 248, 250));

    // Room for twelve rows plus 20, so 452. The eight fixed rows begin at 10 and end at 298, the
    // repeat frame takes three rows down to 406, and the refusal band ends at 442. Another row
    // needs a larger count here, or the band falls outside the scrolled content.
    const double contentH = 12 * kRow + 20;
    auto* content = new TLView(Rect(0, 0, kWidth - 20, contentH));
    content->setFlipped(true);
    contentScrollView()->setDocumentView(content);

    // Rows top to bottom, created in Tab order.
    double y = 10;
    caption(content, QStringLiteral("LBL_CASH_ACCOUNT_TEXT1"), y);
    name_ = new TextField(Rect(kControlX, y + 4, kControlW, 26));
    content->addSubview(name_);
    y += kRow;
    caption(content, QStringLiteral("LBL_SORT_TYPE4"), y);
    amount_ = new TLNumberField(Rect(kControlX, y + 4, kControlW - 100, 26));
    content->addSubview(amount_);
    currencyButton_ = choiceButton(content, Rect(kControlX + kControlW - 90, y + 3, 90, 28), [this] { tapCurrency(); });
    y += kRow;
    caption(content, QStringLiteral("LBL_ACCOUNTS"), y);
    accountsButton_ = choiceButton(content, Rect(kControlX, y + 3, kControlW, 28), [this] { tapAccountsToMonitor(); });
    y += kRow;
    caption(content, QStringLiteral("SETTINGS_TITLE_CATEGORIES"), y);
    categoriesButton_ = choiceButton(content, Rect(kControlX, y + 3, kControlW, 28), [this] { tapCategories(); });
    setCategoriesToMonitorButton(categoriesButton_);
    y += kRow;
    tags_ = TransactionDataSelectorField::createWithViewController<TransactionTagsField>(this, nullptr);
    // The field may not have been created, so it is checked here and wherever tags are read or
    // written; without it the form works as if no tags were chosen.
    if (tags_) {
        // The field lays out its own title, box and list button: line them
        // up with the other rows' captions and controls.
        tags_->setFrame(Rect(0, y, kControlX + kControlW, 35));
        content->addSubview(tags_.get());
        if (TextField* title = tags_->titleLabel())
            title->setFrame(Rect(kLabelX, title->y(), kLabelW, title->height()));
        // The list button goes first because the box's width is derived from the button's new x. A
        // button 30 wide moves to 460, and the box then runs from 160 to 454, leaving a gap of 6.
        if (FieldPopUpButton* list = tags_->addTagsBtn()) {
            list->setFrame(Rect(kControlX + kControlW - list->width(), list->y(), list->width(), list->height()));
            if (TokenField* box = tags_->tagsTokenField())
                box->setFrame(Rect(kControlX, box->y(), list->x() - 6 - kControlX, box->height()));
        }
    }
    y += kRow;
    caption(content, QStringLiteral("LBL_ACCOUNT_ICON"), y);
    iconButton_ = choiceButton(content, Rect(kControlX, y + 3, 120, 28), [this] { tapIconButton(); }, false);
    deleteIconButton_ = choiceButton(content, Rect(kControlX + 130, y + 3, 30, 28), [this] { tapDeleteIconButton(); }, false);
    deleteIconButton_->setTitle(QStringLiteral("×"));
    // Nothing to delete yet; setBudgetIconFileName shows this button once an icon is chosen.
    deleteIconButton_->setHidden(true);
    y += kRow;
    caption(content, QStringLiteral("LBL_BUDGETS_LBL6"), y);
    startPicker_ = new CustomDateControl(Rect(kControlX, y + 5, 140, 24));
    content->addSubview(startPicker_);
    choiceButton(content, Rect(kControlX + 150, y + 3, 40, 28), [this] { tapStartDate(); }, false)->setTitle(QStringLiteral("…"));
    y += kRow;
    repeatSwitch_ = new Button(Rect(kControlX, y + 5, kControlW, 22), Button::Type::Switch, false);
    repeatSwitch_->setHandler([this](platform::ui::Control*) { setBudgetIsRepeat(repeatSwitch_->state() == Button::On); });
    content->addSubview(repeatSwitch_);
    y += kRow;

    // Below the last row any setting can show, a free band where a refusal
    // says why without covering a row.
    refusalPlace_ = new TLView(Rect(kLabelX, y + 3 * kRow, kControlX + kControlW - kLabelX, kRow));
    content->addSubview(refusalPlace_);

    // The repeat frame holds either the repeating settings or the end date.
    repeatFrame_ = new TLView(Rect(0, y, kWidth - 20, 3 * kRow));
    static_cast<TLView*>(repeatFrame_)->setFlipped(true);
    content->addSubview(repeatFrame_);
    auto* on = new TLView(Rect(0, 0, kWidth - 20, 3 * kRow));
    on->setFlipped(true);
    repeatOn_ = on;
    caption(on, QStringLiteral("LBL_BUDGETS_LBL8"), 0);
    duration_ = new TLNumberField(Rect(kControlX, 4, 60, 26));
    duration_->setTextDidChange([this](TextField*) { durationTextDidChange(); });
    on->addSubview(duration_);
    periodButton_ = choiceButton(on, Rect(kControlX + 70, 3, kControlW - 70, 28), [this] { tapPeriod(); });
    carryOverSwitch_ = new Button(Rect(kControlX, kRow + 5, kControlW, 22), Button::Type::Switch, false);
    carryOverSwitch_->setHandler([this](platform::ui::Control*) { setTransferMoneyEnabled(carryOverSwitch_->state() == Button::On); });
    on->addSubview(carryOverSwitch_);
    // The carried balance row is a child of the repeating settings. It disappears with them when
    // repeating is off, and setTransferMoneyEnabled hides it separately while they are showing.
    auto* carried = new TLView(Rect(0, 2 * kRow, kWidth - 20, kRow));
    carried->setFlipped(true);
    carriedView_ = carried;
    caption(carried, QStringLiteral("LBL_BUDGET_CARRIED_BALANCE"), 0);
    carried_ = new TLNumberField(Rect(kControlX, 4, kControlW - 100, 26));
    carried->addSubview(carried_);
    carriedCurrency_ = TextField::label(QString(), Rect(kControlX + kControlW - 90, 8, 90, 20));
    carried->addSubview(carriedCurrency_);
    auto* off = new TLView(Rect(0, 0, kWidth - 20, kRow));
    off->setFlipped(true);
    repeatOff_ = off;
    caption(off, QStringLiteral("LBL_BUDGETS_LBL10"), 0);
    endPicker_ = new CustomDateControl(Rect(kControlX, 5, 140, 24));
    off->addSubview(endPicker_);
    choiceButton(off, Rect(kControlX + 150, 3, 40, 28), [this] { tapEndDate(); }, false)->setTitle(QStringLiteral("…"));
    // Both views sit in the frame; the one not in use is hidden (and out of the Tab order).
    repeatFrame_->addSubview(on);
    repeatFrame_->addSubview(off);
    on->addSubview(carried);
    carried->setHidden(true);
    off->setHidden(true);

    // Delete, Cancel and the title bar of the form belong to the root view and not to the scrolled
    // content, so they stay in place while the rows scroll.
    delete_ = new TLImageButton(Rect(20, 14, 90, 30));
    delete_->setHandler([this](platform::ui::Control*) { tapDelete(); });
    delete_->setHidden(true);
    root->addSubview(delete_);
    cancel_ = new TLImageButton(Rect(kWidth - 210, 14, 90, 30));
    cancel_->setHandler([this](platform::ui::Control*) { tapCancel(); });
    // Escape cancels and Return confirms from anywhere in the form. This is why the choice buttons
    // are told not to open on Return.
    cancel_->setKeyEquivalent(QStringLiteral("\x1b"));
    cancel_->setAutoresizingMask(View::MinXMargin | View::MaxYMargin);
    root->addSubview(cancel_);
    doneButton()->setHandler([this](platform::ui::Control*) { tapDone(); });
    doneButton()->setKeyEquivalent(QStringLiteral("\r"));
    setInitialFirstResponder(name_);
    return root;
}

void CreateBudgetController::viewDidLoad()
{
    BaseCreateController::viewDidLoad();
    // Lets eventFilter see the view's close event, which a host can send without going through
    // Cancel or Done.
    view()->installEventFilter(this);
    // Not tied to a switch in buildView; budgetParams passes it on with a repeating budget.
    transferPrevPeriods_ = true;
    setText(titleLabel(), LSTR(QStringLiteral("LBL_TITLE_NEW_BUDGET")));
    doneButton()->setTitle(LSTR(QStringLiteral("BTN_CREATE")));
    cancel_->setTitle(LSTR(QStringLiteral("BTN_CANCEL")));
    delete_->setTitle(LSTR(QStringLiteral("BTN_DELETE")));
    accountsButton_->setTitle(LSTR(QStringLiteral("LBL_ALL")));
    categoriesButton_->setTitle(LSTR(QStringLiteral("BTN_NONE")));
    iconButton_->setTitle(LSTR(QStringLiteral("BTN_NONE")));
    repeatSwitch_->setTitle(LSTR(QStringLiteral("LBL_BUDGETS_LBL7")));
    carryOverSwitch_->setTitle(LSTR(QStringLiteral("LBL_ROLLOVER")));
    {
        // The switch has no label beside it: a title longer than the control
        // column starts at the labels' edge instead, so it shows whole.
        const Rect column = carryOverSwitch_->frame();
        // sizeToFit serves as the measurement: a title up to 330 wide gets its old frame back, and
        // a longer one gets a frame 470 wide that starts at 20.
        carryOverSwitch_->sizeToFit();
        const bool fits = carryOverSwitch_->width() <= kControlW;
        carryOverSwitch_->setFrame(fits ? column : Rect(kLabelX, column.y(), kControlX + kControlW - kLabelX, column.height()));
    }
    name_->setPlaceholder(LSTR(QStringLiteral("LBL_CASH_ACCOUNT_TEXT1")));
    amount_->setPlaceholder(LSTR(QStringLiteral("LBL_SORT_TYPE4")));
    carried_->setPlaceholder(LSTR(QStringLiteral("LBL_BUDGET_CARRIED_BALANCE")));
    duration_->setPlaceholder(LSTR(QStringLiteral("LBL_BUDGETS_LBL8")));
    if (tags_)
        tags_->setTitle(LSTR(QStringLiteral("LBL_TAGS")));

    // The duration is a whole number of periods above zero, so the dot, the minus sign, zero and
    // number formatting are all turned off. The carried balance below differs: it may be negative,
    // for a period that was overspent.
    duration_->setHasDot(false);
    duration_->setHasMinus(false);
    duration_->setFormatText(false);
    duration_->setAllowsZero(false);
    duration_->setDoNotUsePOSStyle(true);
    amount_->setHasMinus(false);
    amount_->setHasDot(true);
    carried_->setHasDot(true);
    carried_->setHasMinus(true);

    auto user = currentUser();
    auto settings = user ? user->appSettings() : nullptr;
    // The default currency goes in first and the accounts second, because accounts that share one
    // currency replace it. With USD as the default and EUR accounts throughout, the form opens in
    // EUR.
    setBudgetCurrencyName(settings ? settings->defaultCurrency() : QStringLiteral("USD"));
    setAccountToMonitore(user ? user->nonInvestmentAccountsArray() : AccountList{});
    const Date now = planning::now();
    // The full moment is passed, not the bare day: the setter keeps its time of day for
    // budgetStartDate.
    setBudgetStartDate(now);
    // A month from today, shown as its day.
    setBudgetEndDate(DateHelper::dateWithYear(DateHelper::yearFromDate(now), DateHelper::monthFromDate(now) + 1, DateHelper::dayFromDate(now)));
    // The count has to be in the field before the unit is set, since setRepeatPeriod words the
    // button's title from both.
    setText(duration_, QStringLiteral("1"));
    setRepeatPeriod(kMonth);
    setText(carried_, QString());
    repeatSwitch_->setState(Button::On);
    setBudgetIsRepeat(true);
    carryOverSwitch_->setState(Button::Off);
    setTransferMoneyEnabled(false);
}

bool CreateBudgetController::eventFilter(QObject* watched, QEvent* event)
{
    // A host that closes the form's view (the side bar) takes the form down.
    if (watched == view() && event->type() == QEvent::Close) {
        // deleteLater is used because the form is still handling the event here; deleting it at
        // once would pull it away from under the base class call below. A form owned by someone
        // else is dismissed but left for its owner to delete.
        dismissModalViewControllerAnimated(false);
        if (selfOwned_)
            deleteLater();
    }
    return BaseCreateController::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Values

void CreateBudgetController::setEditMode(bool on)
{
    // Call this before setEditBudget, which fills in nothing while the form is not in edit mode.
    // The call to view() makes sure that the Delete button exists.
    editMode_ = on;
    view();
    delete_->setHidden(!on);
}

void CreateBudgetController::setEditBudget(const std::shared_ptr<Budget>& budget)
{
    // Loads a stored budget over the defaults. The title and the Done button change in any case,
    // but the fields are filled only in edit mode and with a budget.
    view();
    budgetToEdit_ = budget;
    setText(titleLabel(), LSTR(QStringLiteral("LBL_TITLE_EDIT_BUDGET")));
    doneButton()->setTitle(LSTR(QStringLiteral("BTN_DONE")));
    if (!editMode_ || !budget)
        return;
    // The currency comes before the amounts, because both are formatted with currency_ and would
    // otherwise follow the default one.
    setBudgetCurrencyName(budget->currencyName());
    setText(name_, budget->name());
    setText(amount_, NumberFormatHelper::formatTextFieldNumber(budget->openingBalance(), currency_));
    setText(carried_, NumberFormatHelper::formatTextFieldNumber(budget->carriedBalance(), currency_));
    // The accounts as chosen, without the currency rule: the budget keeps its own.
    accounts_ = budget->accountsToMonitor();
    accountsButton_->setTitle(StringsHelper::buttonExTitleFromAccountsArray(accounts_));
    setCategoriesArray(budget->categoriesToMonitor());
    categoriesButton_->setTitle(StringsHelper::buttonExTitleFromChildCategoriesArray(categoriesArray(), 1));
    // The budget stores its tags as a predicate string, so the names are read back out of it. If
    // no predicate comes back, the field is emptied.
    if (tags_) {
        auto predicate = TagsPredicate::predicateWithTagNameBasedPredicateString(budget->tagsPredicateToMonitor());
        tags_->setTagsNames(predicate ? predicate->predicateTagsNames() : QStringList{});
    }
    if (auto start = budget->startDate())
        setBudgetStartDate(*start);
    repeatSwitch_->setState(budget->isRepeatable() ? Button::On : Button::Off);
    setBudgetIsRepeat(budget->isRepeatable());
    setBudgetIconFileName(budget->iconFileName());
    if (budget->isRepeatable()) {
        // A whole number of weeks stored as days is shown in weeks: 14 days become 2 weeks, while
        // 10 days stay 10 days. Saving then hands over the week form, 2 with the week unit. As in
        // viewDidLoad, the count is written before the unit so that the title fits it.
        const qint64 d = budget->duration();
        if (budget->durationUnits() == kDay && d > 0 && d % 7 == 0) {
            setText(duration_, QString::number(d / 7));
            setRepeatPeriod(kWeek);
        } else {
            setText(duration_, QString::number(d));
            setRepeatPeriod(budget->durationUnits());
        }
    } else if (auto end = budget->endDate()) {
        // The stored end is the first instant after the last day.
        setBudgetEndDate(end->dateByAddingTimeInterval(-1));
    }
    // Comes after the carried balance was filled in, since turning the carry-over off can reset
    // that field to zero.
    carryOverSwitch_->setState(budget->isPeriodMoneyTransferEnabled() ? Button::On : Button::Off);
    setTransferMoneyEnabled(budget->isPeriodMoneyTransferEnabled());
}

// Puts the code on the button, beside the carried balance and into both number fields, so that
// they agree. It converts no amounts: 100 typed under USD is not recalculated for EUR.
void CreateBudgetController::setBudgetCurrencyName(const QString& code)
{
    view();
    currency_ = code;
    currencyButton_->setTitle(code);
    setText(carriedCurrency_, code);
    amount_->setCurrency(code);
    carried_->setCurrency(code);
}

// Takes over a new choice of accounts, skipping null entries. If all share one currency, the
// budget switches to it: two EUR accounts give EUR, while one EUR and one USD account leave the
// currency alone. An empty choice also leaves it alone. setEditBudget fills accounts_ directly to
// avoid this switch.
void CreateBudgetController::setAccountToMonitore(const AccountList& accounts)
{
    view();
    accounts_.clear();
    for (const auto& a : accounts)
        if (a)
            accounts_.push_back(a);
    accountsButton_->setTitle(StringsHelper::buttonExTitleFromAccountsArray(accounts_));
    if (accounts_.empty())
        return;
    const QString first = accounts_.front()->currencyName();
    for (const auto& a : accounts_)
        if (a->currencyName() != first)
            return;
    setBudgetCurrencyName(first);
}

// The older week unit is turned into the present one, so the rest of the form meets a single value
// for weeks.
void CreateBudgetController::setRepeatPeriod(unsigned unit)
{
    repeatPeriod_ = unit == unsigned(BudgetPeriodUnit::OldWeek) ? kWeek : unit;
    refreshPeriodTitle();
}

// The wording depends on the count as well as the unit, so this runs after a change to either. The
// button may not be built yet, hence the check.
void CreateBudgetController::refreshPeriodTitle()
{
    if (periodButton_)
        periodButton_->setTitle(StringsHelper::labelRepeat(repeatPeriod_, durationOf(duration_)));
}

void CreateBudgetController::durationTextDidChange()
{
    // Three digits at most: 999 periods.
    const QString t = text(duration_);
    // The cut keeps the first three characters: 1234 becomes 123. The title is refreshed even when
    // nothing was cut, because the count may have changed.
    if (t.size() > 3)
        setText(duration_, t.left(3));
    refreshPeriodTitle();
}

// Called by the switch itself and by code that loads values. The switch is written only when it
// disagrees, so a click does not set it a second time.
void CreateBudgetController::setBudgetIsRepeat(bool on)
{
    view();
    isRepeat_ = on;
    if (repeatSwitch_->state() != (on ? Button::On : Button::Off))
        repeatSwitch_->setState(on ? Button::On : Button::Off);
    showRepeatView();
}

// One of the two views in the repeat frame is visible at a time. Hiding leaves the values in the
// fields, so switching back and forth loses neither the duration nor the end date.
void CreateBudgetController::showRepeatView()
{
    repeatOn_->setHidden(!isRepeat_);
    repeatOff_->setHidden(isRepeat_);
}

// Turning the carry-over off hides the balance row and, when the field uses its POS style, sets
// the balance to zero, so a hidden old amount is not sent on. budgetParams sends that field
// whenever it holds a number, even with the switch off.
void CreateBudgetController::setTransferMoneyEnabled(bool on)
{
    view();
    transferMoney_ = on;
    if (carryOverSwitch_->state() != (on ? Button::On : Button::Off))
        carryOverSwitch_->setState(on ? Button::On : Button::Off);
    if (!on && carried_->usesPOSStyle())
        setText(carried_, NumberFormatHelper::formatTextFieldNumber(0.0, currency_));
    carriedView_->setHidden(!on);
}

// The picker is used for the day, and the time of day is kept beside it in seconds: 14:30:05
// becomes 50400 + 1800 + 5 = 52205. Saving an edited budget without touching its start therefore
// does not move it to midnight.
void CreateBudgetController::setBudgetStartDate(const Date& date)
{
    view();
    startPicker_->setDate(date);
    const DateComponents c = CalendarHelper::currentCalendar().components(CalendarUnitHour | CalendarUnitMinute | CalendarUnitSecond, date);
    startTimeOfDay_ = c.hour * 3600 + c.minute * 60 + c.second;
}

// Puts the picked day and the kept time back together. For 52205 the divisions give hour 14,
// minute 870 % 60 = 30 and second 5. Without a day in the picker there is no start, and
// validateBudgetInfo refuses the form.
OptionalDate CreateBudgetController::budgetStartDate() const
{
    const OptionalDate day = startPicker_ ? startPicker_->date() : std::nullopt;
    if (!day)
        return std::nullopt;
    return DateHelper::dateWithYear(DateHelper::yearFromDate(*day), DateHelper::monthFromDate(*day), DateHelper::dayFromDate(*day),
                                    startTimeOfDay_ / 3600, startTimeOfDay_ / 60 % 60, startTimeOfDay_ % 60);
}

// Takes the last day of the budget, not the instant after it. Callers holding a stored end step
// back into that day first, as setEditBudget does with its one second.
void CreateBudgetController::setBudgetEndDate(const Date& date)
{
    view();
    endPicker_->setDate(DateHelper::timelessDateFromDate(date));
}

// The end as it is stored: the start of the day after the one shown. With 30 April in the picker
// this gives 1 May at midnight, so the whole of the 30th belongs to the budget. It is the reverse
// of the step setEditBudget takes, so an unchanged end survives a save.
OptionalDate CreateBudgetController::budgetEndDate() const
{
    const OptionalDate day = endPicker_ ? endPicker_->date() : std::nullopt;
    if (!day)
        return std::nullopt;
    return nextDayStart(*day);
}

// An empty name means no icon: the button goes back to its "none" title and the small delete
// button disappears. With an icon the title is emptied, so the image stands alone.
void CreateBudgetController::setBudgetIconFileName(const QString& name)
{
    view();
    iconName_ = name;
    if (name.isEmpty()) {
        iconButton_->setImage(QImage());
        iconButton_->setTitle(LSTR(QStringLiteral("BTN_NONE")));
        deleteIconButton_->setHidden(true);
        return;
    }
    iconButton_->setTitle(QString());
    iconButton_->setImage(accountIconImage(name));
    deleteIconButton_->setHidden(false);
}

// ---------------------------------------------------------------------------
// Validation and hand-over

std::vector<View*> CreateBudgetController::validateBudgetInfo()
{
    // Collects the controls whose values are refused; an empty result means the form may be handed
    // over. The order of the checks matters, because tapDone explains the first entry. Name and
    // date problems can also raise an alert.
    view();
    std::vector<View*> invalid;
    // Keeps a wrong end date from raising a second alert on top of the one about the name.
    bool alertShown = false;
    auto alert = [this, &alertShown](const QString& key) {
        alertShown = true;
        TransactionAlert a;
        a.messageKey = key;
        a.cancelKey = QStringLiteral("BTN_OK");
        a.window = view()->window();
        // The alert may outlive the form, so its callback holds a guarded pointer and does nothing
        // once the form is gone.
        QPointer<CreateBudgetController> self(this);
        a.dismissed = [self] {
            if (self)
                self->doneButton()->setEnabled(true);
        };
        TransactionAlerts::show(a);
    };
    const QString name = trimWhitespace(text(name_));
    // While editing, the budget's own unchanged name is accepted without a check. Otherwise a
    // budget would be compared with the names in use, its own among them.
    if (editMode_ && budgetToEdit_) {
        if (name != budgetToEdit_->name() && !DataValidatorHelper::validateBudgetName(name))
            invalid.push_back(name_);
    } else if (name.isEmpty()) {
        invalid.push_back(name_);
    } else if (!DataValidatorHelper::validateBudgetName(name)) {
        invalid.push_back(name_);
        alert(QStringLiteral("WRN_BUDGET_WITH_SAME_NAME_EXIST"));
    }
    if (!amount_->numberValue())
        invalid.push_back(amount_);
    if (categoriesArray().empty())
        invalid.push_back(categoriesButton_);
    if (accounts_.empty())
        invalid.push_back(accountsButton_);
    const OptionalDate start = budgetStartDate();
    if (!start)
        invalid.push_back(startPicker_);
    if (!isRepeat_) {
        const OptionalDate end = endPicker_->date();
        if (start && end && DateHelper::daysBetweenFromDate(*start, *end) < 0) {
            invalid.push_back(endPicker_);
            if (!alertShown)
                alert(QStringLiteral("WRN_BUDGET_END_DATE_IS_BEFORE_START_DATE"));
        }
        // The start carries a time of day, so it is cut back to midnight before the comparison. A
        // start on 10 May at 14:30 and an end on 10 May pass this check, which makes one-day
        // budgets possible.
        if (!end || (start && *end < DateHelper::timelessDateFromDate(*start)))
            invalid.push_back(endPicker_);
        // Leaves before the duration and carried balance checks: those fields are hidden for a
        // budget that does not repeat, and the user could not see what was refused.
        return invalid;
    }
    const std::optional<double> d = duration_->numberValue();
    if (!d || int(*d) < 1 || int(*d) > kMaxDuration)
        invalid.push_back(duration_);
    // The carried balance is required only while its row is showing, that is, with the carry-over
    // on.
    if (transferMoney_ && !carried_->numberValue())
        invalid.push_back(carried_);
    return invalid;
}

void CreateBudgetController::showRefusalReason(View* field)
{
    // A name that is filled in but refused gets an empty key and so no text here; for a new budget
    // the alert has already given the reason. The band shows a text only for an empty name.
    const std::pair<View*, QString> reasons[] = {
        {name_, trimWhitespace(text(name_)).isEmpty() ? QStringLiteral("LBL_REFUSED_BUDGET_NAME") : QString()},
        {amount_, QStringLiteral("LBL_REFUSED_BUDGET_AMOUNT")},
        {categoriesButton_, QStringLiteral("LBL_REFUSED_BUDGET_CATEGORIES")},
        {accountsButton_, QStringLiteral("LBL_REFUSED_BUDGET_ACCOUNTS")},
        {startPicker_, QStringLiteral("LBL_REFUSED_BUDGET_START")},
        {endPicker_, QStringLiteral("LBL_REFUSED_BUDGET_END")},
        {duration_, QStringLiteral("LBL_REFUSED_BUDGET_DURATION")},
        {carried_, QStringLiteral("LBL_REFUSED_BUDGET_CARRIED_BALANCE")},
    };
    for (const auto& [view, key] : reasons)
        if (view == field && !key.isEmpty())
            FieldRefusal::show(field, LSTR(key), refusalPlace_);
}

QVariantMap CreateBudgetController::budgetParams() const
{
    // Gathers the form into the map that the delegate receives. Optional values are left out when
    // absent: without an icon or tags their keys are missing, not empty.
    QVariantMap p;
    p.insert(keys::kName, trimWhitespace(text(name_)));
    p.insert(keys::kIsRepeatable, isRepeat_ ? 1 : 0);
    p.insert(keys::kDescription, QStringLiteral("Desc"));
    p.insert(keys::kBalance, amount_->numberValue().value_or(0.0));
    p.insert(keys::kCurrency, currency_);
    QVariantList accounts;
    // QVariant remembers the exact type it was given, so accounts, categories and the edited
    // budget are stored as pointers to Object. Whoever reads the map has to ask for that type and
    // cast down from it.
    for (const auto& a : accounts_)
        accounts << QVariant::fromValue(std::static_pointer_cast<Object>(a));
    p.insert(keys::kAccounts, accounts);
    QVariantList categories;
    for (const auto& c : categoriesArray())
        categories << QVariant::fromValue(std::static_pointer_cast<Object>(c));
    p.insert(keys::kCategories, categories);
    if (const OptionalDate start = budgetStartDate())
        p.insert(keys::kStartDate, QVariant::fromValue(*start));
    if (const std::optional<double> carried = carried_->numberValue())
        p.insert(keys::kCarriedBalance, *carried);
    if (!iconName_.isEmpty())
        p.insert(keys::kIconFileName, iconName_);
    // The chosen names are joined into an OR predicate, so an entry with any one of the tags
    // matches. setEditBudget turns the string back into names.
    const QStringList tags = tags_ ? tags_->tagsNames() : QStringList{};
    if (!tags.isEmpty())
        p.insert(keys::kTagsPredicate, TagsPredicate::ORPredicateStringFromTagsNames(tags));
    if (editMode_ && budgetToEdit_) {
        // The edited budget travels in the map along with its balance display mode. The form has
        // no control for that mode, so the budget's present value is passed through.
        p.insert(keys::kToEdit, QVariant::fromValue(std::static_pointer_cast<Object>(budgetToEdit_)));
        p.insert(keys::kDisplayMode, int(budgetToEdit_->balanceDisplayMode()));
    }
    // A budget has either a duration with its unit or an end date, never both. The choice follows
    // the switch, not what the hidden fields still hold.
    if (isRepeat_) {
        p.insert(keys::kDuration, durationOf(duration_));
        p.insert(keys::kDurationUnit, int(repeatPeriod_));
        p.insert(keys::kTransferMoney, transferMoney_);
        p.insert(keys::kTransferPrevPeriods, transferPrevPeriods_);
    } else if (const OptionalDate end = budgetEndDate()) {
        p.insert(keys::kEndDate, QVariant::fromValue(*end));
    }
    return p;
}

void CreateBudgetController::tapDone()
{
    view();
    // An open choice is taken first; the check follows once its popover has gone.
    const bool accountsOpen = popover_ && popoverPurpose_ == QLatin1String("accounts");
    if (isCategoriesPopoverOpen() || accountsOpen) {
        // Closing the accounts list writes its ticks into accounts_, so validation must wait for
        // it. The button is disabled for the wait of 0.55 seconds, and tapDone then runs again
        // from the top, this time with the list gone.
        doneButton()->setEnabled(false);
        if (isCategoriesPopoverOpen())
            closeCategoriesPopover();
        if (accountsOpen)
            closePopover();
        // Drops an earlier pending run, so that two requests in a row do not hand the budget over
        // twice.
        if (resend_)
            resend_->invalidate();
        QPointer<CreateBudgetController> self(this);
        resend_ = TLDelayedPerform::perform(0.55, [self] {
            if (self)
                self->tapDone();
        });
        return;
    }
    setText(name_, trimWhitespace(text(name_)));
    const std::vector<View*> invalid = validateBudgetInfo();
    // With refused fields the button stays enabled for another try. With none it is disabled,
    // which keeps a second press out while handOver may be waiting for an answer; sendParams or
    // the alert's dismissal enables it again.
    doneButton()->setEnabled(!invalid.empty());
    if (!invalid.empty()) {
        DataValidatorHelper::highlightInvalidDataViewArray<View>(invalid);
        showRefusalReason(invalid.front());
        return;
    }
    handOver();
}

void CreateBudgetController::handOver()
{
    auto budgets = FacadeBudgets::shared();
    const OptionalDate start = budgetStartDate();
    // Compared by day: the time of day is removed from the start before counting the transfers it
    // would delete. tapDone has already checked that there is a start, so the empty Date is a
    // fallback.
    const Date newStart = start ? DateHelper::timelessDateFromDate(*start) : Date();
    if (editMode_ && budgetToEdit_ && budgets && budgets->budgetTransfersDeletedByStartDate(budgetToEdit_, newStart) > 0) {
        // A later start drops the transfers dated before it: the user says so first.
        QPointer<CreateBudgetController> self(this);
        TransactionAlert a;
        a.messageKey = QStringLiteral("ALERT_BUDGET_START_DELETES_TRANSFERS");
        a.cancelKey = QStringLiteral("BTN_CANCEL");
        a.actionKey = QStringLiteral("BTN_CONTINUE");
        a.window = view()->window();
        // Nothing has been sent or deleted at this point. Continue goes on to sendParams with the
        // form as it stands, and Cancel leaves the form open for another start date.
        a.action = [self] {
            if (self)
                self->sendParams();
        };
        a.dismissed = [self] {
            if (self)
                self->doneButton()->setEnabled(true);
        };
        TransactionAlerts::show(a);
        return;
    }
    sendParams();
}

void CreateBudgetController::sendParams()
{
    // The map is built and the button enabled before the delegate is called, and nothing in the
    // form is touched after that call, in which the delegate may close it. Without a delegate the
    // values go nowhere.
    const QVariantMap p = budgetParams();
    doneButton()->setEnabled(true);
    if (!delegate_)
        return;
    if (editMode_ && budgetToEdit_)
        delegate_->createBudgetControllerWantUpdateBudget(budgetToEdit_, p);
    else
        delegate_->createBudgetControllerWantCreateBudgetWithParams(p);
}

void CreateBudgetController::tapCancel()
{
    // The form does not close itself here; it tells the delegate that it is finished, the same
    // call that follows a successful deletion.
    if (delegate_)
        delegate_->createBudgetControllerDidFinish();
}

void CreateBudgetController::tapDelete()
{
    // Only an existing budget opened for editing can be deleted. The budget is removed after the
    // user confirms, not on the press itself.
    if (!editMode_ || !budgetToEdit_)
        return;
    QPointer<CreateBudgetController> self(this);
    TransactionAlert a;
    a.messageKey = QStringLiteral("ALERT_DELETE_BUDGET");
    a.cancelKey = QStringLiteral("BTN_CANCEL");
    a.actionKey = QStringLiteral("BTN_DELETE");
    a.window = view()->window();
    a.action = [self] {
        // The form may have gone while the question was open, so both it and its budget are
        // checked again.
        if (!self || !self->budgetToEdit_)
            return;
        auto budgets = FacadeBudgets::shared();
        // When the deletion fails the form stays open and a second alert says so; the delegate is
        // not told that the form has finished.
        if (!budgets || !budgets->deleteBudget(self->budgetToEdit_)) {
            TransactionAlert failed;
            failed.messageKey = QStringLiteral("ALERT_DELETE_BUDGET_FAILED");
            failed.cancelKey = QStringLiteral("BTN_OK");
            failed.window = self->view()->window();
            TransactionAlerts::show(failed);
            return;
        }
        if (self->delegate_)
            self->delegate_->createBudgetControllerDidFinish();
    };
    a.dismissed = [self] {
        if (self)
            self->doneButton()->setEnabled(true);
    };
    TransactionAlerts::show(a);
}

// ---------------------------------------------------------------------------
// Pickers

void CreateBudgetController::closePopover()
{
    if (!popover_)
        return;
    // The local copy keeps the popover alive until it is dismissed, after the member has been
    // emptied.
    auto p = popover_;
    const bool accounts = popoverPurpose_ == QLatin1String("accounts");
    // The ticked accounts are read first, because accountsPicker needs both popover_ and its
    // purpose, which are cleared just below. As the delegate is removed before the dismissal, the
    // choice is not taken a second time by popoverControllerDidDismissPopover.
    if (accounts)
        if (AccountChooser* picker = accountsPicker())
            setAccountToMonitore(picker->selectedAccounts());
    popover_.reset();
    periodList_ = nullptr;
    popoverPurpose_.clear();
    p->setDelegate(nullptr);
    PopoversManager::sharedPopoverManager()->dismissPopover(p.get(), true);
}

// Fills the shared slot and replaces what was in it without dismissing it. Callers therefore run
// closePopover first, which also saves a choice of accounts still open.
void CreateBudgetController::presentPopover(const std::shared_ptr<TLPopoverController>& popover, const QString& purpose, View* anchor)
{
    popover->setDelegate(this);
    popover_ = popover;
    popoverPurpose_ = purpose;
    PopoversManager::sharedPopoverManager()->presentPopover(popover, anchor, anchor, TLPopoverArrowDirectionLeft);
}

void CreateBudgetController::popoverControllerDidDismissPopover(TLPopoverController* popover)
{
    BaseCreateController::popoverControllerDidDismissPopover(popover);
    // The path for a popover closed by something other than closePopover. One that is not in the
    // slot is left to the base class; for the slot's own, the accounts are taken and the slot is
    // emptied, as closePopover would do.
    if (!popover || popover != popover_.get())
        return;
    if (popoverPurpose_ == QLatin1String("accounts"))
        if (AccountChooser* picker = accountsPicker())
            setAccountToMonitore(picker->selectedAccounts());
    popover_.reset();
    periodList_ = nullptr;
    popoverPurpose_.clear();
}

// Null unless the accounts list is the popover now open, so callers can use the result as the test
// for it.
AccountChooser* CreateBudgetController::accountsPicker() const
{
    if (!popover_ || popoverPurpose_ != QLatin1String("accounts"))
        return nullptr;
    return AccountChooser::chooserOf(popover_->contentViewController());
}

void CreateBudgetController::tapAccountsToMonitor()
{
    // A second press on the button closes the list and keeps its ticks, as any other way of
    // closing does.
    if (popover_ && popoverPurpose_ == QLatin1String("accounts")) {
        closePopover();
        return;
    }
    closePopover();
    std::unique_ptr<TLViewController> content = AccountChooser::createWithDelegate(this);
    // The chooser is looked up before its controller moves into the popover. The move changes the
    // owner, not the object, so the pointer can still be used below.
    AccountChooser* picker = AccountChooser::chooserOf(content.get());
    auto popover = std::make_shared<TLPopoverController>(std::move(content));
    if (picker) {
        auto user = currentUser();
        picker->setAccounts(user ? user->nonInvestmentAccountsArray() : AccountList{});
        picker->setAccountsMultiselectAllowed(true);
        picker->setShowMultiSelectSwitchView(false);
        // The present choice is ticked after the accounts are loaded, and the height is asked for
        // last, when the list knows its rows.
        picker->checkAccounts(accounts_);
        if (FloePopoverWindow* w = popover->popoverWindow())
            w->setContentSize({300, picker->currentPopOverHeightSelected()});
    }
    presentPopover(popover, QStringLiteral("accounts"), accountsButton_);
}

void CreateBudgetController::accountsTableViewController(AccountChooser*, const std::shared_ptr<TLAccount>&)
{
    // Several accounts are ticked in turn; the choice is taken when the list closes.
}

void CreateBudgetController::tapCurrency()
{
    if (popover_ && popoverPurpose_ == QLatin1String("currency")) {
        closePopover();
        return;
    }
    closePopover();
    auto popover = CurrencyTableViewController::createPopoverWithCurrencyDelegate(this);
    // Passes the present currency to the list so that it can show it as the current one.
    if (auto* list = qobject_cast<CurrencyTableViewController*>(popover->controller()))
        list->showCurrentCurrency(currency_);
    presentPopover(popover, QStringLiteral("currency"), currencyButton_);
}

void CreateBudgetController::currencyDidSelected(const QString& code)
{
    // An empty code closes the list and leaves the currency as it was. A picked currency stays
    // until accounts sharing another one are chosen, since setAccountToMonitore sets it again.
    closePopover();
    if (!code.isEmpty())
        setBudgetCurrencyName(code);
}

void CreateBudgetController::tapPeriod()
{
    if (popover_ && popoverPurpose_ == QLatin1String("period")) {
        closePopover();
        return;
    }
    closePopover();
    auto popover = CustomPopoverCustomValues::createPopoverWithDelegate(this);
    QStringList titles;
    QVariantList values;
    // The titles are worded for the count now in the field, so they agree with what the button
    // will say after the choice.
    const int count = durationOf(duration_);
    for (unsigned unit : {kDay, kWeek, kMonth, kYear}) {
        QString title = StringsHelper::labelRepeat(unit, count);
        if (!title.isEmpty())
            title[0] = title[0].toUpper();
        titles << title;
        values << int(unit);
    }
    // Each row takes 25 and the total is reduced by 3, so four units give a height of 97. titles
    // and values are parallel lists: the position of a title decides which unit it returns.
    popover->popoverWindow()->setContentSize({300, 25.0 * double(titles.size()) - 3});
    presentPopover(popover, QStringLiteral("period"), periodButton_);
    periodList_ = qobject_cast<CustomPopoverCustomValues*>(popover->controller());
    if (periodList_)
        periodList_->loadCustomItems(titles, values);
}

void CreateBudgetController::optionalCustomValueDidSelected(const QVariant& value, CustomPopoverCustomValues* list)
{
    // Answers from a list other than the one now open are ignored. This has to be tested before
    // closePopover, which sets periodList_ to null.
    if (!list || list != periodList_)
        return;
    closePopover();
    setRepeatPeriod(unsigned(value.toInt()));
}

void CreateBudgetController::tapIconButton()
{
    if (popover_ && popoverPurpose_ == QLatin1String("icon")) {
        closePopover();
        return;
    }
    closePopover();
    auto grid = std::make_unique<CategoriesIconsController>();
    // Taken before the grid moves into the popover; the popover's size is then read from the
    // grid's own view.
    CategoriesIconsController* g = grid.get();
    auto popover = CustomPopoverController::createPopoverFor(std::move(grid), static_cast<CategoriesIconsControllerDelegate*>(this));
    popover->popoverWindow()->setContentSize(g->view()->frame().size);
    presentPopover(popover, QStringLiteral("icon"), iconButton_);
}

void CreateBudgetController::categoryIconDidSelected(const QString& name)
{
    setBudgetIconFileName(name);
    closePopover();
}

// Goes through the same setter as a choice from the grid, so the image, the title and this button
// change together, and budgetParams then leaves the icon key out.
void CreateBudgetController::tapDeleteIconButton() { setBudgetIconFileName(QString()); }

void CreateBudgetController::tapStartDate()
{
    closePopover();
    // The calendar opens on the budget's present start, or on today when the picker is empty.
    // Unlike the list pickers this one does not toggle: another press closes the calendar and
    // opens a new one.
    auto popover = SelectDateCalendarViewController::createPopoverWithDelegate(this, budgetStartDate().value_or(planning::now()), false);
    popover->setWindowCanBecomeKey(true);
    presentPopover(popover, QStringLiteral("startDate"), startPicker_);
}

void CreateBudgetController::tapEndDate()
{
    closePopover();
    // Uses the day in the picker, not budgetEndDate, which would open the calendar one day too
    // late.
    const OptionalDate end = endPicker_->date();
    auto popover = SelectDateCalendarViewController::createPopoverWithDelegate(this, end.value_or(planning::now()), false);
    popover->setWindowCanBecomeKey(true);
    presentPopover(popover, QStringLiteral("endDate"), endPicker_);
}

void CreateBudgetController::selectDateCalendarViewControllerDidSelectDate(SelectDateCalendarViewController*, const Date& date)
{
    // Both calendars report here, and the purpose of the open popover decides which date is set. A
    // date that arrives after the slot was cleared matches neither and is dropped. The calendar is
    // not closed by this call.
    if (popoverPurpose_ == QLatin1String("startDate"))
        setBudgetStartDate(date);
    else if (popoverPurpose_ == QLatin1String("endDate"))
        setBudgetEndDate(date);
}
