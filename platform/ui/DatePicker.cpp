/*
 * Keeps a calendar and a clock in step with one stored instant. A day clicked or a time changed
 * replaces just that part of the stored local date and time. The result passes through the
 * delegate, which may alter it, before both widgets are refreshed and the action is sent. A date
 * set from code refreshes the widgets without delegate or action. The element flags decide which
 * widgets show, and the layout runs again when flags or size change.
 */
#include "platform/ui/DatePicker.h"

#include <QCalendarWidget>
#include <QFontMetrics>
#include <QLocale>
#include <QDateTime>
#include <QTimeEdit>

#include <algorithm>

namespace platform::ui {

namespace {
// Rounds to whole milliseconds, so 1.2346 s becomes 1235 ms. The result is in the local time zone,
// which lets the callers swap the day or the time as the user sees it.
QDateTime toLocal(const Date& d)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(d.timeIntervalSince1970() * 1000.0)));
}
Date fromLocal(const QDateTime& t)
{
    return Date(double(t.toMSecsSinceEpoch()) / 1000.0);
}
} // namespace

DatePicker::DatePicker(const Rect& frame) : Control(frame)
{
    calendar_ = new QCalendarWidget(this);
    calendar_->setGridVisible(false);
    calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    clock_ = new QTimeEdit(this);
    clock_->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    connect(calendar_, &QCalendarWidget::clicked, this, [this](QDate day) {
        if (updating_)
            return;
        QDateTime t = toLocal(date_);
        t.setDate(day);
        userPickedDate(fromLocal(t));
    });
    connect(clock_, &QTimeEdit::timeChanged, this, [this](QTime time) {
        if (updating_)
            return;
        QDateTime t = toLocal(date_);
        t.setTime(time);
        userPickedDate(fromLocal(t));
    });
    layoutParts();
    showDate();
}

void DatePicker::setDateValue(const Date& d)
{
    date_ = d;
    showDate();
}

void DatePicker::setDatePickerElements(unsigned e)
{
    elements_ = e;
    layoutParts();
}

void DatePicker::userPickedDate(const Date& d)
{
    Date proposed = d;
    double interval = 0;
    if (delegate_)
        delegate_->datePickerCellValidateProposedDateValue(this, proposed, interval);
    date_ = proposed;
    showDate();
    sendAction();
}

void DatePicker::showDate()
{
    // The clock reports a time set from code just like an edit; without this flag, showing a date
    // would count as a user's pick and send the action again.
    updating_ = true;
    const QDateTime t = toLocal(date_);
    calendar_->setSelectedDate(t.date());
    clock_->setTime(t.time());
    updating_ = false;
}

Size DatePicker::fittingSize(const Size& atLeast) const
{
    // One shared bit with 192 is enough for the calendar, so 224 qualifies; likewise 14 & 12 is
    // nonzero and shows the clock.
    const bool hasDate = (elements_ & YearMonthDayElements) == YearMonthDayElements || (elements_ & YearMonthElements);
    const bool hasClock = (elements_ & HourMinuteElements) != 0;
    double w = 0, h = 0;
    if (hasDate) {
        const QSize grid = calendar_->minimumSizeHint().expandedTo(calendar_->sizeHint());
        w = grid.width();
        h = grid.height();
    }
    if (hasClock) {
        // The clock takes the right half beside a calendar, the whole width alone.
        const QSize clock = clock_->sizeHint();
        // The 16 is the clock's margin of 8 on either side in layoutParts, which splits the width
        // in equal halves: a grid of 200 and a clock of 80 need 2 * max(200, 96) = 400.
        w = hasDate ? 2 * std::max(w, double(clock.width() + 16)) : std::max(w, double(clock.width() + 16));
        h = std::max(h, double(clock.height()));
    }
    return {std::max(w, atLeast.width), std::max(h, atLeast.height)};
}

void DatePicker::layoutParts()
{
    const bool hasDate = (elements_ & YearMonthDayElements) == YearMonthDayElements || (elements_ & YearMonthElements);
    const bool hasClock = (elements_ & HourMinuteElements) != 0;
    calendar_->setVisible(hasDate);
    clock_->setVisible(hasClock);
    const int w = QWidget::width(), h = QWidget::height();
    if (hasDate && hasClock) {
        calendar_->setGeometry(0, 0, w / 2, h);
        clock_->setGeometry(w / 2 + 8, (h - 24) / 2, w / 2 - 16, 24);
    } else if (hasDate) {
        calendar_->setGeometry(0, 0, w, h);
    } else if (hasClock) {
        clock_->setGeometry(8, (h - 24) / 2, w - 16, 24);
    }
    // The weekday headers in the longest form the columns hold whole.
    if (hasDate) {
        const QFontMetrics metrics(calendar_->font());
        const QLocale locale = calendar_->locale();
        int widest = 0;
        for (int day = 1; day <= 7; ++day)
            widest = std::max(widest, metrics.horizontalAdvance(locale.dayName(day, QLocale::ShortFormat)));
        // At a width of 152 a column gets 21 pixels, so short names are kept while the widest
        // takes at most 15.
        const int column = calendar_->width() / 7;
        calendar_->setHorizontalHeaderFormat(widest + 6 <= column ? QCalendarWidget::ShortDayNames : QCalendarWidget::SingleLetterDayNames);
    }
}

void DatePicker::resizeEvent(QResizeEvent* e)
{
    Control::resizeEvent(e);
    layoutParts();
}

} // namespace platform::ui
