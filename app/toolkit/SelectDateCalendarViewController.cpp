/*
 * Implements two popover calendars that report dates to a delegate. Both factories load the view
 * early, so the picker exists before a date is set or the popover is made. The first controller
 * reports from the picker's action and from its validation callback; the second reports only when
 * one of its two buttons is pressed. Neither closes its popover, which is left to others.
 */
#include "app/toolkit/SelectDateCalendarViewController.h"

#include "core/foundation/StringsLocalizer.h"
#include "platform/ui/LayoutRegistry.h"

using namespace platform::ui;

SelectDateCalendarViewController::SelectDateCalendarViewController() : TLViewController(QStringLiteral("SelectDateCalendarViewController")) {}

std::unique_ptr<SelectDateCalendarViewController> SelectDateCalendarViewController::createAndShowClock(bool showClock, bool showDate)
{
    auto c = std::make_unique<SelectDateCalendarViewController>();
    // The flags must be set before view() is called, because viewDidLoad reads them to choose the
    // picker's elements and size.
    c->showClock_ = showClock;
    c->showDate_ = showDate;
    c->view();
    return c;
}

std::shared_ptr<TLPopoverController> SelectDateCalendarViewController::createPopoverWithDelegate(
    SelectDateCalendarViewControllerDelegate* delegate, const Date& currentDate, bool showClock, bool showDate)
{
    auto c = createAndShowClock(showClock, showDate);
    // Ownership moves into the popover on the next line. The raw pointer remains usable because
    // the popover keeps the controller.
    SelectDateCalendarViewController* raw = c.get();
    auto popover = std::make_shared<TLPopoverController>(std::move(c));
    raw->setDelegate(delegate);
    if (raw->picker_)
        raw->picker_->setDateValue(currentDate);
    return popover;
}

View* SelectDateCalendarViewController::buildView()
{
    auto* root = new TLView({0, 0, 152, 140});
    picker_ = new DatePicker({0, 0, 152, 140});
    picker_->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    picker_->setHandler([this](Control* sender) { dateSelected(sender); });
    root->addSubview(picker_);
    return root;
}

SelectDateCalendarViewControllerDelegate* SelectDateCalendarViewController::delegate() const
{
    // Returns null once a delegate that is a QObject has been destroyed. A delegate of another
    // kind cannot be tracked, so it must outlive this controller or be cleared with
    // setDelegate(nullptr).
    return delegateIsObject_ && !delegateObject_ ? nullptr : delegate_;
}

void SelectDateCalendarViewController::setDelegate(SelectDateCalendarViewControllerDelegate* d)
{
    delegate_ = d;
    // A cross-cast from the interface to QObject, which gives null for a null pointer or a class
    // not derived from QObject. The flag below remembers which case held, since the QPointer also
    // becomes null when its object dies.
    delegateObject_ = dynamic_cast<QObject*>(d);
    delegateIsObject_ = delegateObject_ != nullptr;
}

void SelectDateCalendarViewController::viewDidLoad()
{
    TLViewController::viewDidLoad();
    if (!picker_)
        return;
    picker_->setDelegate(this);
    unsigned elements = 0;
    // The two flags combine as bits, so a date with a clock sets both groups and neither flag
    // leaves 0.
    if (showDate_)
        elements |= DatePicker::YearMonthDayElements;
    if (showClock_)
        elements |= DatePicker::HourMinuteSecondElements;
    picker_->setDatePickerElements(elements);
    // The month grid shows whole: its weekday headers need more than the
    // smallest frame in most fonts.
    const Size fit = picker_->fittingSize(showClock_ ? Size{300, 140} : Size{152, 140});
    // View, picker and popover content take the same fitted size; changing just one would clip the
    // calendar or leave a gap.
    view()->setFrameSize(fit);
    picker_->setFrame({0, 0, fit.width, fit.height});
    setContentSizeForViewInPopover(fit);
}

void SelectDateCalendarViewController::tell(const Date& d)
{
    if (auto* del = delegate())
        del->selectDateCalendarViewControllerDidSelectDate(this, d);
}

void SelectDateCalendarViewController::dateSelected(QObject*)
{
    if (picker_)
        tell(picker_->dateValue());
}

void SelectDateCalendarViewController::datePickerCellValidateProposedDateValue(DatePicker*, Date& proposed, double&)
{
    // The proposed date and interval are left unchanged, so this only listens. Repeats are not
    // filtered: a delegate should accept the same date arriving here and again through
    // dateSelected.
    tell(proposed);
}

// ---------------------------------------------------------------------------

DatePickerExController::DatePickerExController() : TLViewController(QStringLiteral("DatePickerExController")) {}

std::unique_ptr<DatePickerExController> DatePickerExController::createWithDelegate(DatePickerExControllerDelegate* delegate)
{
    auto c = std::make_unique<DatePickerExController>();
    c->view();
    c->setDelegate(delegate);
    return c;
}

std::shared_ptr<TLPopoverController> DatePickerExController::createPopoverWithDelegate(DatePickerExControllerDelegate* delegate)
{
    return std::make_shared<TLPopoverController>(createWithDelegate(delegate));
}

View* DatePickerExController::buildView()
{
    auto* root = new TLView({0, 0, 180, 190});
    // The picker starts at 40, clear of the buttons, which occupy 8 to 32 in the same root view.
    picker_ = new DatePicker({0, 40, 180, 150});
    picker_->setAutoresizingMask(View::WidthSizable | View::MinYMargin);
    root->addSubview(picker_);
    today_ = new Button({10, 8, 75, 24});
    today_->setHandler([this](Control* s) { tapToday(s); });
    root->addSubview(today_);
    go_ = new Button({95, 8, 75, 24});
    go_->setHandler([this](Control* s) { tapDone(s); });
    // Return presses the go button, so a date can be confirmed from the keyboard.
    go_->setKeyEquivalent(QStringLiteral("\r"));
    root->addSubview(go_);
    return root;
}

DatePickerExControllerDelegate* DatePickerExController::delegate() const
{
    return delegateIsObject_ && !delegateObject_ ? nullptr : delegate_;
}

void DatePickerExController::setDelegate(DatePickerExControllerDelegate* d)
{
    delegate_ = d;
    delegateObject_ = dynamic_cast<QObject*>(d);
    delegateIsObject_ = delegateObject_ != nullptr;
}

void DatePickerExController::viewDidLoad()
{
    TLViewController::viewDidLoad();
    if (today_)
        today_->setTitle(LSTR(QStringLiteral("BTN_TODAY")));
    if (go_)
        go_->setTitle(LSTR(QStringLiteral("BTN_GO")));
    setContentSizeForViewInPopover(view()->frame().size);
}

Date DatePickerExController::date() const
{
    // Without a picker, before the view is built or after it is gone, the current time stands in.
    return picker_ ? picker_->dateValue() : Date::now();
}

void DatePickerExController::setDate(const std::optional<Date>& d)
{
    if (picker_)
        picker_->setDateValue(d.value_or(Date::now()));
}

void DatePickerExController::tapToday(QObject*)
{
    // The picker is moved first, so date() below reads back the value it now shows.
    if (picker_)
        picker_->setDateValue(Date::now());
    if (auto* del = delegate())
        del->datePickerExControllerDidSelectDate(this, date());
}

void DatePickerExController::tapDone(QObject*)
{
    // The delegate gets a reference to this local copy, so moving the picker during the callback
    // does not change the date it was given.
    const Date copy = date();
    if (auto* del = delegate())
        del->datePickerExControllerDidSelectDate(this, copy);
}
