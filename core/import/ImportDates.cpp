/*
 * Reads dates written as plain digits without running a pattern reader on each text. The
 * constructor of PlainDateReader turns a pattern into three fields, two separators and a strict
 * calendar; read then walks a text by that plan and lets the calendar find the day.
 * TwoDigitYearDateReader builds on it: it works out the century of a two-digit year once, rewrites
 * the text as yyyy-MM-dd for the plain reader and leaves the rest to DateHelper. Reading changes
 * state in both, the calendar's fields in one and the year tables in the other.
 */
#include "core/import/ImportDates.h"

#include "core/foundation/DateHelper.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/Locale.h"

#include <unicode/calendar.h>

#include <algorithm>

PlainDateReader::PlainDateReader(const QString& pattern)
    : PlainDateReader(pattern, Calendar::currentCalendarIdentifier(), Locale::currentLocaleIdentifier(), TimeZone::systemTimeZone())
{
}

PlainDateReader::PlainDateReader(const QString& pattern, const QString& calendarIdentifier, const QString& localeIdentifier,
                                 const TimeZone& zone)
{
    // Each early return from here on leaves m_calendar null, which marks the pattern as unusable;
    // fields stored by then are not looked at.
    if (calendarIdentifier != Calendar::Gregorian)
        return;
    qsizetype at = 0;
    bool seen[4] = {false, false, false, false};
    // For "MM/dd/yyyy" the rounds store Month and '/', Day and '/', then Year, and end at 10, the
    // pattern's size. As seen refuses a repeated field, three full rounds give one year, one month
    // and one day.
    for (int k = 0; k < 3; ++k) {
        if (at >= pattern.size())
            return;
        const QChar letter = pattern.at(at);
        qsizetype run = 0;
        while (at + run < pattern.size() && pattern.at(at + run) == letter)
            ++run;
        Field field = Field::None;
        if (letter == QLatin1Char('y') && (run == 1 || run == 2 || run == 4))
            field = Field::Year;
        else if (letter == QLatin1Char('M') && run <= 2)
            field = Field::Month;
        else if (letter == QLatin1Char('d') && run <= 2)
            field = Field::Day;
        if (field == Field::None || seen[int(field)])
            return;
        seen[int(field)] = true;
        m_fields[k] = field;
        at += run;
        if (k == 2)
            break;
        if (at >= pattern.size())
            return;
        const QChar sep = pattern.at(at++);
        if (sep.isLetterOrNumber() || sep.isSpace() || sep == QLatin1Char('\''))
            return;
        m_separators[k] = sep;
    }
    if (at != pattern.size())
        return;
    m_calendar = std::make_unique<Calendar>(calendarIdentifier, localeIdentifier, zone);
    // Strict, so that getTime reports 31 February as an error instead of rolling on into March.
    m_calendar->icuCalendar().setLenient(false);
}

PlainDateReader::~PlainDateReader() = default;

OptionalDate PlainDateReader::read(const QString& text, bool atNoon) const
{
    if (!m_calendar)
        return std::nullopt;
    int values[3] = {0, 0, 0};
    qsizetype at = 0;
    for (int k = 0; k < 3; ++k) {
        const qsizetype start = at;
        int value = 0;
        // At most four digits are taken, so value stays below 10000; a fifth digit of a year then
        // fails as a wrong separator or as leftover text.
        while (at < text.size() && at - start < 4 && isDecimalDigit(text.at(at)))
            value = value * 10 + (text.at(at++).unicode() - '0');
        const qsizetype digits = at - start;
        if (m_fields[k] == Field::Year ? digits != 4 : (digits < 1 || digits > 2))
            return std::nullopt;
        values[k] = value;
        if (k < 2) {
            if (at >= text.size() || text.at(at) != m_separators[k])
                return std::nullopt;
            ++at;
        }
    }
    if (at != text.size())
        return std::nullopt;
    icu::Calendar& cal = m_calendar->icuCalendar();
    // The calendar is reused, so the fields of the previous text, a noon hour included, must go
    // first.
    cal.clear();
    for (int k = 0; k < 3; ++k) {
        const int value = values[k];
        switch (m_fields[k]) {
        case Field::Year:
            if (value < kFirstYear || value > kLastYear)
                return std::nullopt;
            cal.set(UCAL_YEAR, value);
            break;
        case Field::Month:
            if (value < 1 || value > 12)
                return std::nullopt;
            // ICU counts months from 0: March, written 03, is set as 2.
            cal.set(UCAL_MONTH, value - 1);
            break;
        case Field::Day:
            if (value < 1 || value > 31)
                return std::nullopt;
            cal.set(UCAL_DATE, value);
            break;
        case Field::None:
            return std::nullopt;
        }
    }
    if (atNoon) {
        cal.set(UCAL_HOUR_OF_DAY, 12);
        cal.set(UCAL_MINUTE, 0);
        cal.set(UCAL_AM_PM, UCAL_PM);
    }
    UErrorCode status = U_ZERO_ERROR;
    const UDate t = cal.getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return Date(t / 1000.0);
}

namespace {

const QString kTwoDigitYearPattern = QStringLiteral("yyMMdd");

// "yyyy-MM-dd" of a full year and the month and day of a text "yyMMdd".
QString fourDigitYearText(int year, QStringView monthAndDay)
{
    QString text = QString::number(year);
    text.append(QLatin1Char('-')).append(monthAndDay.first(2)).append(QLatin1Char('-')).append(monthAndDay.sliced(2, 2));
    return text;
}

} // namespace

TwoDigitYearDateReader::TwoDigitYearDateReader() : m_plain(QStringLiteral("yyyy-MM-dd")) {}

int TwoDigitYearDateReader::centuryYear(int yy) const
{
    const QString year = QString::number(yy).rightJustified(2, QLatin1Char('0'));
    const OptionalDate first = DateHelper::dateFromString(year + QStringLiteral("0101"), kTwoDigitYearPattern);
    const OptionalDate last = DateHelper::dateFromString(year + QStringLiteral("1231"), kTwoDigitYearPattern);
    if (!first || !last)
        return -1;
    // For yy 21 the loop tries 1921, 2021 and 2121; the last lies past kLastYear, so the plain
    // reader refuses it and its absent date cannot equal first. Both ends must match, or a year
    // split between two centuries would be given just one of them.
    for (int century = PlainDateReader::kFirstYear / 100 * 100; century <= PlainDateReader::kLastYear; century += 100) {
        const int full = century + yy;
        if (m_plain.read(fourDigitYearText(full, u"0101"), false) == first && m_plain.read(fourDigitYearText(full, u"1231"), false) == last)
            return full;
    }
    return -1;
}

OptionalDate TwoDigitYearDateReader::read(const QString& text)
{
    if (m_plain.isUsable() && text.size() == 6 && std::all_of(text.begin(), text.end(), isDecimalDigit)) {
        const int yy = (text.at(0).unicode() - '0') * 10 + (text.at(1).unicode() - '0');
        // centuryYear gives a full year or -1 and never 0, so each two-digit year is looked up
        // once.
        if (m_years[size_t(yy)] == 0)
            m_years[size_t(yy)] = centuryYear(yy);
        if (m_years[size_t(yy)] > 0) {
            if (const OptionalDate quick = m_plain.read(fourDigitYearText(m_years[size_t(yy)], QStringView(text).sliced(2)), false)) {
                if (m_checked.test(size_t(yy)))
                    return quick;
                m_checked.set(size_t(yy));
                const OptionalDate read = DateHelper::dateFromString(text, kTwoDigitYearPattern);
                // From here on -1 sends the texts of this year to the pattern reader, whose answer
                // is also the one returned now.
                if (read != quick)
                    m_years[size_t(yy)] = -1;
                return read;
            }
        }
    }
    return DateHelper::dateFromString(text, kTwoDigitYearPattern);
}
