/*
 * Keeps a date as three integers and shows them in three segments, whose places on screen come
 * from the locale through positions_. Typing is filtered by shouldChangeSegment and stored by
 * acceptNewValueInSelectedCell; arrow keys and the stepper have their own handlers. Whichever way
 * a value changes, updateCells then writes the integers back into the segments and the open
 * editor. dayMax_ is derived from month and year and limits what may be typed as a day.
 */
#include "app/toolkit/fields/CustomDateControl.h"

#include "app/toolkit/FieldRefusal.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/DataValidatorHelper.h"
#include "core/foundation/TLDateUtils.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/Locale.h"

#include <QPointer>
#include <QTimer>
#include <cmath>

using platform::ui::Rect;
using platform::ui::Size;

namespace {
constexpr int kDaysOfMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Format characters such as U+200F are invisible and would make a useless separator.
bool isDirectionMark(QChar c)
{
    return c.category() == QChar::Other_Format;
}
} // namespace

// The century rule in numbers: February has 29 days in 2024 and 2000 but 28 in 1900. The range
// check has to stand before the table, which is indexed by month - 1.
int numberofDayInMonthForYear(int month, int year)
{
    if (month == 0)
        return 31;
    if (month < 1 || month > 12)
        return 0;
    if (month == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0))
        return 29;
    return kDaysOfMonth[month - 1];
}

QString dateSeparatorForControl()
{
    QString sep = TLDateUtils::getLocalShortDateFormatDelimiter();
    if (!sep.isEmpty() && !isDirectionMark(sep.at(0)))
        return sep;
    // A direction mark stands before the real separator ("d\u200F/M\u200F/y"):
    // take the first visible character between the fields instead.
    DateFormatter& f = TLDateUtils::sharedDateFormatter();
    // The formatter is shared, so settings left by another user of it are cleared before the
    // styles are set.
    f.reset();
    f.setDateStyle(DateFormatter::ShortStyle);
    f.setTimeStyle(DateFormatter::NoStyle);
    const QString format = f.dateFormat();
    bool seenField = false;
    for (QChar c : format) {
        if (c.isLetter()) {
            seenField = true;
            continue;
        }
        if (seenField && !isDirectionMark(c) && c != QLatin1Char('\''))
            return QString(c);
    }
    return QStringLiteral("/");
}

// The order matters: interiorDesign measures the separator and sizes the segments by positions_,
// both of which determineDateFormatInfo sets.
CustomDateControl::CustomDateControl(const Rect& frame) : SegmentedFieldControl(frame)
{
    setAlignStepper(true);
    determineDateFormatInfo();
    interiorDesign();
}

void CustomDateControl::determineDateFormatInfo()
{
    logMessage("NSLog", LogLevel::Detail, "Current user locale = %@", Locale::currentLocaleIdentifier());
    setSeparatorText(dateSeparatorForControl());
    // positions_ is indexed by Kind and holds the place on screen. For year-day-month that gives
    // Day 1, Month 2, Year 0; an order not listed falls to month-day-year.
    switch (TLDateUtils::getLocalShortDateFormat()) {
    case ShortDateOrderDayMonthYear: positions_[Day] = 0; positions_[Month] = 1; positions_[Year] = 2; break;
    case ShortDateOrderYearMonthDay: positions_[Day] = 2; positions_[Month] = 1; positions_[Year] = 0; break;
    case ShortDateOrderYearDayMonth: positions_[Day] = 1; positions_[Month] = 2; positions_[Year] = 0; break;
    default: positions_[Day] = 1; positions_[Month] = 0; positions_[Year] = 2; break;
    }
}

// Searches positions_ backwards, from place to kind. A place outside 0 to 2 matches nothing and
// counts as Day.
CustomDateControl::Kind CustomDateControl::kindAt(int position) const
{
    for (int k = 0; k < 3; ++k)
        if (positions_[k] == position)
            return static_cast<Kind>(k);
    return Day;
}

void CustomDateControl::interiorDesign()
{
    // Widths are measured on nines as sample digits, not on the current value, so the layout stays
    // put while values change.
    const QSizeF two = measure(QStringLiteral("99"));
    const QSizeF four = measure(QStringLiteral("9999"));
    const QSizeF sep = measureSeparator(separatorText());
    std::vector<Size> sizes(3);
    for (int pos = 0; pos < 3; ++pos) {
        const QSizeF s = kindAt(pos) == Year ? four : two;
        sizes[static_cast<size_t>(pos)] = {s.width(), s.height()};
    }
    setSegmentTexts({QString(), QString(), QString()});
    layOut(sizes, {true, true, false}, {sep.width(), sep.height()}, 2 * two.width() + four.width() + 2 * sep.width());
    updateCells();
}

QString CustomDateControl::dayString(int v) { return v == 0 ? QStringLiteral("--") : QString::asprintf("%02d", v); }
QString CustomDateControl::monthString(int v) { return v == 0 ? QStringLiteral("--") : QString::asprintf("%02d", v); }
QString CustomDateControl::yearString(int v) { return v == 0 ? QStringLiteral("----") : QString::number(v); }

// Any kind other than Day and Month reads the year, as setValue does when writing.
int CustomDateControl::valueOf(Kind k) const
{
    return k == Day ? day_ : k == Month ? month_ : year_;
}

std::pair<int, int> CustomDateControl::limitsOf(Kind k) const
{
    switch (k) {
    case Day: return {1, dayMax_};
    case Month: return {1, 12};
    case Year: return {kFirstYear, kLastYear};
    }
    return {0, 0};
}

void CustomDateControl::updateCells()
{
    for (int k = 0; k < 3; ++k) {
        const Kind kind = static_cast<Kind>(k);
        const QString t = kind == Day ? dayString(day_) : kind == Month ? monthString(month_) : yearString(year_);
        setSegmentText(positions_[k], t);
    }
    // An open editor holds its own copy of the text and would go on showing the old value without
    // this.
    if (isUsingFieldEditor())
        refreshEditorText(segmentText(selected()));
}

void CustomDateControl::setDay(int d)
{
    // Stored unchecked: typed values have been tested against limitsOf, and the stepper gets its
    // range from updateStepperValue.
    day_ = d;
    updateCells();
}

void CustomDateControl::setMonth(int m)
{
    month_ = m;
    if (m != 0)
        dayMax_ = numberofDayInMonthForYear(m, year_);
    const int days = numberofDayInMonthForYear(m, year_);
    // Going from 31 March to April lowers the day to 30. A day of 0 stays 0, so an empty day is
    // not filled in.
    if (day_ > days)
        day_ = days;
    updateCells();
}

void CustomDateControl::setYear(int y)
{
    year_ = y;
    dayMax_ = numberofDayInMonthForYear(month_, year_);
    // 29 February 2024 turned to 2023 becomes the 28th, since dayMax_ was just worked out for the
    // new year.
    if (day_ > dayMax_)
        day_ = dayMax_;
    updateCells();
}

void CustomDateControl::setDate(const Date& date)
{
    auto cal = Calendar::currentCalendar();
    // The fields are Gregorian even if the user's calendar is another one; locale and time zone
    // still come from the current calendar. date() builds the same calendar, so both directions
    // agree.
    Calendar gregorian(Calendar::Gregorian, cal->localeIdentifier(), cal->timeZone());
    const DateComponents c = gregorian.components(CalendarUnitYear | CalendarUnitMonth | CalendarUnitDay, date);
    // All three at once: the day is never lowered against the month shown before.
    year_ = c.year;
    month_ = c.month;
    day_ = c.day;
    dayMax_ = numberofDayInMonthForYear(month_, year_);
    updateCells();
}

OptionalDate CustomDateControl::date() const
{
    auto cal = Calendar::currentCalendar();
    Calendar gregorian(Calendar::Gregorian, cal->localeIdentifier(), cal->timeZone());
    DateComponents c;
    c.year = year_;
    c.month = month_;
    c.day = day_;
    c.hour = 0;
    c.minute = 0;
    c.second = 0;
    return gregorian.dateFromComponents(c);
}

void CustomDateControl::setValue(Kind k, int v)
{
    if (k == Day)
        setDay(v);
    else if (k == Month)
        setMonth(v);
    else
        setYear(v);
}

bool CustomDateControl::shouldChangeSegment(int position, int start, int length, const QString& replacement)
{
    // Only digits: deleting (an empty replacement) and letters are refused.
    if (!isAllDigits(replacement))
        return false;
    const Kind k = kindAt(position);
    const int width = k == Year ? 4 : 2;
    if (start < 0 || start > width - 1 || length > width)
        return false;
    // The length is judged on the text as it would become: "12" with a "3" appended has three
    // characters and is refused for a day, while "3" typed over a selected "12" passes.
    const QString after = textAfterChange(fieldEditor()->text(), start, length, replacement);
    if (after.size() > width)
        return false;
    const auto [mn, mx] = limitsOf(k);
    // The range is not enforced here, because a year on its way to 1999 passes through 1, 19 and
    // 199. acceptNewValueInSelectedCell decides on the finished text.
    followTypedValue(after, mn, mx);
    return true;
}

bool CustomDateControl::acceptNewValueInSelectedCell(const QString& editorText)
{
    const Kind k = kindAt(selected());
    const int v = leadingNumber(editorText);
    const auto [mn, mx] = limitsOf(k);
    // 0 is taken for every kind and means no value, so the segment goes back to dashes. A day or
    // month out of range, such as month 13, is not stored, yet the method still returns true.
    if (v == 0 || (v >= mn && v <= mx)) {
        setValue(k, v);
        updateCells();
    } else if (k == Year) {
        // "18" or "0999": the shown year goes back to the one kept, and the user is told.
        updateCells();
        refuseTypedYear(this);
    }
    return true;
}

void CustomDateControl::refuseTypedYear(platform::ui::View* entry)
{
    logMessage("General", LogLevel::Info, "A typed year outside %@ to %@ was refused", QString::number(kFirstYear), QString::number(kLastYear));
    DataValidatorHelper::highlightInvalidDataView(entry);
    // After the event that ended the typing: a click elsewhere moves the
    // focus before it reaches the window, and would take a note shown now away.
    QPointer<platform::ui::View> guard(entry);
    // With entry as context object the call is dropped if the control is destroyed before the
    // event loop gets to it.
    QTimer::singleShot(0, entry, [guard] {
        if (guard)
            FieldRefusal::show(guard, LSTR(QStringLiteral("LBL_REFUSED_YEAR")));
    });
}

void CustomDateControl::handleKeyUpDown(int step)
{
    const Kind k = kindAt(selected());
    if (k == Year) {
        // The year does not wrap: at 1 a step down changes nothing.
        if (year_ + step > 0)
            year_ += step;
    } else if (k == Month) {
        // Months wrap around: 12 + 1 gives 1 and 1 - 1 gives 12. From an empty month, up gives 1
        // and down gives 12.
        int m = month_ + step;
        if (m > 12)
            m = 1;
        else if (m < 1)
            m = 12;
        month_ = m;
        dayMax_ = numberofDayInMonthForYear(month_, year_);
    } else {
        // Without a month the day runs to 31. Without a year 2000 is passed, a leap year, so that
        // 29 February can be reached.
        const int n = month_ == 0 ? 31 : lastDayOfMonth(month_, year_ <= 0 ? 2000 : year_);
        int d = day_ + step;
        if (d > n)
            d = 1;
        else if (d < 1)
            d = n;
        day_ = d;
    }
    updateCells();
}

void CustomDateControl::updateStepperValue()
{
    const Kind k = kindAt(selected());
    auto [mn, mx] = limitsOf(k);
    // The upper end is worked out anew, because setMonth(0) leaves dayMax_ at the previous month's
    // days while an empty month should allow 31.
    if (k == Day)
        mx = numberofDayInMonthForYear(month_, year_);
    setStepperLimits(mn, mx, valueOf(k));
}

void CustomDateControl::handleStepperValue(int value)
{
    // Going through the setters means that a new month or year also lowers a day that no longer
    // fits.
    setValue(kindAt(selected()), value);
}
