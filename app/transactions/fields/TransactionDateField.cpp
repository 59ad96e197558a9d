/*
 * Edits one or two dates and keeps the title, the parts shown in the controls and the calendar in
 * step with three flags. setShowDate, setShowTime and setShowReceiveSection each store a flag and
 * refresh what depends on it. A calendar button records in isReceiveSelection_ which row it serves
 * before showMiniCalendar opens the popover. The picked date comes back through
 * selectDateCalendarViewControllerDidSelectDate, which writes to that row and notifies the host;
 * edits made in a control take the shorter path through dateSelected.
 */
#include "app/transactions/fields/TransactionDateField.h"

#include "app/toolkit/PopoversManager.h"
#include "app/transactions/fields/FieldControls.h"
#include "core/foundation/StringsLocalizer.h"

#include <QCalendarWidget>
#include <cmath>
#include <QKeyEvent>
#include <QTimer>

using namespace platform::ui;

namespace {
constexpr double kRow = 35;

// Return in the calendar closes it on the date it shows.
class CalendarReturn : public QObject {
public:
    CalendarReturn(QObject* parent, std::function<void()> done) : QObject(parent), done_(std::move(done)) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress)
            return false;
        auto* k = static_cast<QKeyEvent*>(e);
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && done_) {
            // Runs once this key event is over, since done_ closes the popover holding the widget
            // that is handling the key. With the parent as context, the call is dropped if that
            // widget is destroyed first.
            QTimer::singleShot(0, parent(), done_);
            return true;
        }
        return false;
    }

private:
    std::function<void()> done_;
};
} // namespace

TransactionDateField::TransactionDateField() : TransactionDataSelectorField({0, 0, 400, 70}) {}

void TransactionDateField::buildLayout()
{
    const double w = width();
    addTitleLabel();
    QPointer<TransactionDateField> self(this);
    // Builds either row. y is relative to the parent, so the receive row passes 0 inside its
    // section; receive is copied into the button's handler and decides which tap method it calls.
    auto makeRow = [&](View* parent, double y, QPointer<DateEntryControl>& control, QPointer<Button>& button, bool receive) {
        auto* c = new DateEntryControl({130, y + 4, w - 130 - 12 - 40, kRow - 8});
        c->setAutoresizingMask(WidthSizable);
        parent->addSubview(c);
        control = c;
        auto* b = new FieldPopUpButton({w - 12 - 36, y, 36, kRow});
        b->setAutoresizingMask(MinXMargin);
        b->setTag(1010);  // the date control takes the keyboard; the button is for the mouse
        b->setFocusPolicy(Qt::NoFocus);
        parent->addSubview(b);
        button = b;
        c->setDateChangeHandler([self](DateEntryControl* sender) {
            if (self)
                self->dateSelected(sender);
        });
        b->setHandler([self, receive](Control* sender) {
            if (!self)
                return;
            if (receive)
                self->tapRecieveCalendar(sender);
            else
                self->tapMiniCalendar(sender);
        });
    };
    makeRow(this, 0, dateControl_, calendarBtn_, false);
    auto* section = new TLView({0, kRow, w, kRow});
    // Flipped like the field, so y runs downwards here too and the row's offsets mean the same.
    section->setFlipped(true);
    section->setAutoresizingMask(WidthSizable);
    addSubview(section);
    receiveSection_ = section;
    auto* rt = TextField::label(QString(), {12, 0, 110, kRow});
    rt->setTextColor(QColor(90, 90, 90));
    rt->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    section->addSubview(rt);
    receiveTitle_ = rt;
    makeRow(section, 0, receiveControl_, receiveCalendarBtn_, true);
    section->setHidden(true);
}

void TransactionDateField::awakeFromCreate()
{
    // One reading of the clock serves both rows, so they start equal and a receive row shown
    // straight away is valid.
    const Date now = Date::now();
    setReceiveDate(now);
    setDate(now);
}

void TransactionDateField::localize()
{
    setTitle(LSTR(QStringLiteral("LBL_SCHD_INCOME_LBL6")));
    if (receiveTitle_)
        receiveTitle_->setStringValue(LSTR(QStringLiteral("LBL_TRANSFER_LBL10")));
}

Date TransactionDateField::date() const { return dateControl_ ? dateControl_->dateValue() : Date(); }

void TransactionDateField::setDate(const Date& d)
{
    if (dateControl_)
        dateControl_->setDateValue(d);
}

Date TransactionDateField::receiveDate() const
{
    // While hidden, the receive control may still hold another date; callers get the main date
    // instead.
    if (!showReceive_)
        return date();
    return receiveControl_ ? receiveControl_->dateValue() : date();
}

void TransactionDateField::setReceiveDate(const Date& d)
{
    if (receiveControl_)
        receiveControl_->setDateValue(d);
}

void TransactionDateField::setShowReceiveSection(bool show)
{
    showReceive_ = show;
    if (receiveSection_)
        receiveSection_->setHidden(!show);
    updateTitleLblText();
}

void TransactionDateField::setShowDate(bool show)
{
    showDate_ = show;
    applyElements();
    updateTitleLblText();
}

void TransactionDateField::setShowTime(bool show)
{
    showTime_ = show;
    applyElements();
    updateTitleLblText();
}

void TransactionDateField::applyElements()
{
    unsigned e = DateEntryControl::None;
    if (showDate_ && showTime_)
        e = DateEntryControl::DateAndTime;
    else if (showTime_)
        e = DateEntryControl::HourMinute;
    else if (showDate_)
        e = DateEntryControl::YearMonthDay;
    // The hidden receive row gets the same parts, so it is already right when it is shown.
    for (DateEntryControl* c : {dateControl_.data(), receiveControl_.data()})
        if (c)
            c->setDatePickerElements(e);
}

void TransactionDateField::updateTitleLblText()
{
    // The receive row outranks the other flags; with no flag set the title stays as it was.
    if (showReceive_)
        setTitle(LSTR(QStringLiteral("LBL_TRANSFER_LBL8")));
    else if (showDate_ && showTime_)
        setTitle(LSTR(QStringLiteral("LBL_SCHD_INCOME_LBL6")));
    else if (showTime_)
        setTitle(LSTR(QStringLiteral("BTN_TIME")));
    else if (showDate_)
        setTitle(LSTR(QStringLiteral("BTN_DATE")));
}

bool TransactionDateField::isValid() const
{
    if (!showReceive_)
        return true;
    // Only a strictly earlier receive date fails; an equal one passes.
    return !(receiveDate() < date());
}

void TransactionDateField::swapDates()
{
    // Both values are read before either is written. The receive control is read directly because
    // receiveDate() answers the main date while the row is hidden, and the stored one would be
    // lost.
    const Date d = date();
    const Date r = receiveControl_ ? receiveControl_->dateValue() : d;
    setDate(r);
    setReceiveDate(d);
}

float TransactionDateField::expectedHeight()
{
    return showReceive_ ? 70 : 35;
}

std::vector<View*> TransactionDateField::firstResponderCapableFields()
{
    // Built anew on each call, so the receive control joins the tab order only while its row
    // shows; the list stored in the base class is not consulted.
    std::vector<View*> out{dateControl_.data()};
    if (showReceive_)
        out.push_back(receiveControl_.data());
    return out;
}

void TransactionDateField::tapMiniCalendar(QObject* sender)
{
    isReceiveSelection_ = false;
    showMiniCalendar(qobject_cast<View*>(sender), date());
}

void TransactionDateField::tapRecieveCalendar(QObject* sender)
{
    isReceiveSelection_ = true;
    showMiniCalendar(qobject_cast<View*>(sender), receiveControl_ ? receiveControl_->dateValue() : date());
}

void TransactionDateField::showMiniCalendar(View* anchor, const Date& d)
{
    // The last argument is false only when the time alone is shown; with neither flag set it is
    // still true.
    miniCalendarPopover_ = SelectDateCalendarViewController::createPopoverWithDelegate(this, d, showTime_, showDate_ || !showTime_);
    miniCalendarPopover_->setDelegate(this);
    miniCalendarPopover_->setWindowCanBecomeKey(true);
    // The calendar takes the arrows at once; Return closes it.
    if (auto* calendar = qobject_cast<SelectDateCalendarViewController*>(miniCalendarPopover_->contentViewController())) {
        if (calendar->pickerDate() && calendar->pickerDate()->calendarWidget()) {
            QCalendarWidget* widget = calendar->pickerDate()->calendarWidget();
            widget->setFocus(Qt::OtherFocusReason);
            // Room for the month and the clock side by side.
            if (FloePopoverWindow* panel = miniCalendarPopover_->popoverWindow()) {
                // Comes down to both flags being set; for a date or a time alone the panel keeps
                // its own size.
                if (showTime_ && (showDate_ || !showTime_))
                    panel->setContentSize({420, 190});
                QPointer<QCalendarWidget> target(widget);
                // The setFocus above runs before the popover is presented, so the focus is asked
                // for again once its window has become key.
                connect(panel, &platform::ui::PopoverPanel::didBecomeKey, widget, [target] {
                    if (target)
                        target->setFocus(Qt::OtherFocusReason);
                });
            }
            QPointer<TransactionDateField> self(this);
            // Fixed at opening for the Return handler, so the keyboard goes back to the row this
            // calendar was opened from.
            const bool receive = isReceiveSelection_;
            // Days reached with the arrow keys count as picked, as clicked ones do.
            connect(widget, &QCalendarWidget::selectionChanged, this, [self, target = QPointer<QCalendarWidget>(widget), calendar] {
                if (!self || !target)
                    return;
                const Date current = self->isReceiveSelection_ ? self->receiveDate() : self->date();
                // Only the day changes; the time of day is carried over. The 14th at 09:30 with
                // the 20th selected gives the 20th at 09:30. Going through whole milliseconds
                // drops less than 0.001 s, which the tolerance in the receiving method is there to
                // absorb.
                QDateTime t = QDateTime::fromMSecsSinceEpoch(qint64(current.timeIntervalSince1970() * 1000.0));
                t.setDate(target->selectedDate());
                self->selectDateCalendarViewControllerDidSelectDate(calendar, Date(double(t.toMSecsSinceEpoch()) / 1000.0));
            });
            auto filter = new CalendarReturn(widget, [self, receive] {
                if (!self || !self->miniCalendarPopover_)
                    return;
                PopoversManager::sharedPopoverManager()->dismissPopover(self->miniCalendarPopover_.get(), true);
                fields::returnKeyboardTo(receive ? self->receiveControl_.data() : self->dateControl_.data());
            });
            widget->installEventFilter(filter);
            // An event filter sees only the events of the object it is installed on, and the
            // keyboard focus may sit in one of the calendar's inner widgets.
            for (QWidget* child : widget->findChildren<QWidget*>())
                child->installEventFilter(filter);
        }
    }
    PopoversManager::sharedPopoverManager()->presentPopover(miniCalendarPopover_, anchor, anchor, TLPopoverArrowDirectionRight);
}

void TransactionDateField::selectDateCalendarViewControllerDidSelectDate(SelectDateCalendarViewController*, const Date& d)
{
    // The calendar reports a date it moves to more than once.
    const Date current = isReceiveSelection_ ? (receiveControl_ ? receiveControl_->dateValue() : date()) : date();
    // Repeats stop here, so the host hears of each move once. A difference of 0.0004 s counts as
    // the same date, one of a minute does not.
    if (std::abs(current.timeIntervalSinceDate(d)) < 0.001)
        return;
    if (isReceiveSelection_)
        setReceiveDate(d);
    else
        setDate(d);
    delegateNotifyDidChanged();
}

void TransactionDateField::dateSelected(QObject*)
{
    delegateNotifyDidChanged();
}
