#include "app/transactions/fields/DateEntryControl.h"

#include "platform/foundation/DateFormatter.h"

#include "app/toolkit/fields/CustomDateControl.h"

#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLineEdit>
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
    edit_->setDateRange(QDate(CustomDateControl::kFirstYear, 1, 1), QDate(CustomDateControl::kLastYear, 12, 31));
    edit_->installEventFilter(this);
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

namespace {

// An ICU date pattern as the editor's display format: the same fields and
// literals, every year with four digits (they read better in a form than
// the short style's two), weekdays and day periods in the editor's letters.
QString editorFormatOf(const QString& pattern)
{
    QString out;
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('\'')) {
            // A quoted literal ('' is a quote) passes through whole.
            qsizetype j = i + 1;
            while (j < pattern.size()) {
                if (pattern.at(j) == QLatin1Char('\'')) {
                    if (j + 1 < pattern.size() && pattern.at(j + 1) == QLatin1Char('\'')) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            out += pattern.mid(i, j - i + 1);
            i = j + 1;
            continue;
        }
        qsizetype n = 1;
        while (i + n < pattern.size() && pattern.at(i + n) == c)
            ++n;
        const QString run = pattern.mid(i, n);
        i += n;
        switch (c.unicode()) {
        case 'y': case 'Y': case 'u': out += QStringLiteral("yyyy"); break;
        case 'M': case 'L': out += QString(n, QLatin1Char('M')); break;
        case 'd': case 'H': case 'h': case 'm': case 's': out += run; break;
        case 'K': out += QString(n, QLatin1Char('h')); break;
        case 'k': out += QString(n, QLatin1Char('H')); break;
        case 'E': case 'c': case 'e': out += n >= 4 ? QStringLiteral("dddd") : QStringLiteral("ddd"); break;
        case 'a': case 'b': case 'B': out += QStringLiteral("AP"); break;
        default:
            // Other fields (era, zone) have no place in an entry; a letter
            // outside quotes would be read as one, so only the rest is kept.
            if (!c.isLetter())
                out += run;
            break;
        }
    }
    return out.trimmed();
}

QString icuPattern(DateFormatter::Style date, DateFormatter::Style time)
{
    DateFormatter f;
    f.setDateStyle(date);
    f.setTimeStyle(time);
    return f.dateFormat();
}

} // namespace

QString DateEntryControl::displayFormatFor(unsigned elements)
{
    using S = DateFormatter::Style;
    // The system's own short styles in the user's locale, as every other
    // date text is written, so a form never shows a date another way.
    const bool date = (elements & YearMonthDay) == YearMonthDay;
    const bool time = (elements & HourMinute) == HourMinute;
    if (date && time)
        return editorFormatOf(icuPattern(S::ShortStyle, S::ShortStyle));
    if (time)
        return editorFormatOf(icuPattern(S::NoStyle, S::ShortStyle));
    if (date)
        return editorFormatOf(icuPattern(S::ShortStyle, S::NoStyle));
    return {};
}

void DateEntryControl::setDatePickerElements(unsigned e)
{
    elements_ = e;
    const QString format = displayFormatFor(e);
    settingInCode_ = true;
    edit_->setDisplayFormat(format.isEmpty() ? displayFormatFor(YearMonthDay) : format);
    edit_->setDateTime(QDateTime::fromMSecsSinceEpoch(qint64(value_.timeIntervalSince1970() * 1000.0)));
    edit_->setVisible(!format.isEmpty());
    settingInCode_ = false;
}

bool DateEntryControl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != edit_)
        return Control::eventFilter(watched, event);
    // Before the editor's own focus-out handling, which puts a year it could
    // not read back unseen.
    if (event->type() == QEvent::FocusOut) {
        refusesTypedYear();
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        // A refused year keeps the Return: the form is not saved past it.
        return refusesTypedYear();
    }
    const QString text = key->text();
    if (text.size() == 1 && text.at(0).isDigit() && edit_->currentSection() == QDateTimeEdit::YearSection) {
        // A digit typed into a whole year starts a new year, wherever the
        // caret stands in it: the editor would refuse it unseen.
        const QLineEdit* line = edit_->findChild<QLineEdit*>();
        if (line && !line->hasSelectedText() && edit_->sectionText(QDateTimeEdit::YearSection).size() >= 4)
            edit_->setSelectedSection(QDateTimeEdit::YearSection);
    }
    return false;
}

bool DateEntryControl::refusesTypedYear()
{
    if ((elements_ & YearMonthDay) != YearMonthDay)
        return false;
    const QDateTime kept = QDateTime::fromMSecsSinceEpoch(qint64(value_.timeIntervalSince1970() * 1000.0));
    bool read = false;
    const int typed = edit_->sectionText(QDateTimeEdit::YearSection).toInt(&read);
    if (read && typed == kept.date().year())
        return false;
    // A part of a year, or one outside the years taken: the date keeps its
    // year and says so.
    settingInCode_ = true;
    edit_->setDateTime(kept);
    settingInCode_ = false;
    CustomDateControl::refuseTypedYear(this);
    return true;
}

void DateEntryControl::resizeEvent(QResizeEvent* e)
{
    Control::resizeEvent(e);
    const int h = std::min(e->size().height(), 26);
    edit_->setGeometry(0, (e->size().height() - h) / 2, e->size().width(), h);
}
