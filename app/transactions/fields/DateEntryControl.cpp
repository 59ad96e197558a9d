#include "app/transactions/fields/DateEntryControl.h"

#include <QDateTimeEdit>
#include <QLocale>
#include <QResizeEvent>

using namespace platform::ui;

DateEntryControl::DateEntryControl(const Rect& frame) : Control(frame), edit_(new QDateTimeEdit(this))
{
    edit_->setCalendarPopup(false);
    edit_->setFrame(true);
    edit_->setKeyboardTracking(true);
    edit_->setAccelerated(true);
    edit_->setFocusPolicy(Qt::StrongFocus);
    edit_->setGeometry(rect());
    setFocusProxy(edit_);
    setDatePickerElements(YearMonthDay);
    setDateValue(Date::now());
    connect(edit_, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& shown) {
        if (settingInCode_)
            return;
        // Only the parts the editor shows change.
        QDateTime current = QDateTime::fromMSecsSinceEpoch(qint64(value_.timeIntervalSince1970() * 1000.0));
        if ((elements_ & YearMonthDay) == YearMonthDay)
            current.setDate(shown.date());
        if ((elements_ & HourMinute) == HourMinute)
            current.setTime(QTime(shown.time().hour(), shown.time().minute(), current.time().second(), current.time().msec()));
        value_ = Date(double(current.toMSecsSinceEpoch()) / 1000.0);
        if (changed_)
            changed_(this);
        sendAction();
    });
}

Date DateEntryControl::dateValue() const
{
    return value_;
}

void DateEntryControl::setDateValue(const Date& d)
{
    value_ = d;
    settingInCode_ = true;
    edit_->setDateTime(QDateTime::fromMSecsSinceEpoch(qint64(d.timeIntervalSince1970() * 1000.0)));
    settingInCode_ = false;
}

void DateEntryControl::setDatePickerElements(unsigned e)
{
    elements_ = e;
    const QLocale locale;
    const QString date = locale.dateFormat(QLocale::ShortFormat);
    // Four-digit years read better in a form than the short format's two.
    QString fullYearDate = date;
    if (!fullYearDate.contains(QLatin1String("yyyy")))
        fullYearDate.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    const QString time = locale.timeFormat(QLocale::ShortFormat);
    QString format;
    if ((e & YearMonthDay) == YearMonthDay && (e & HourMinute) == HourMinute)
        format = fullYearDate + QStringLiteral("  ") + time;
    else if ((e & HourMinute) == HourMinute)
        format = time;
    else if ((e & YearMonthDay) == YearMonthDay)
        format = fullYearDate;
    settingInCode_ = true;
    edit_->setDisplayFormat(format.isEmpty() ? fullYearDate : format);
    edit_->setDateTime(QDateTime::fromMSecsSinceEpoch(qint64(value_.timeIntervalSince1970() * 1000.0)));
    edit_->setVisible(!format.isEmpty());
    settingInCode_ = false;
}

void DateEntryControl::resizeEvent(QResizeEvent* e)
{
    Control::resizeEvent(e);
    const int h = std::min(e->size().height(), 26);
    edit_->setGeometry(0, (e->size().height() - h) / 2, e->size().width(), h);
}
