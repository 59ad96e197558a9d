/*
 * Each operation loads a date or a set of fields into the one ICU calendar the object owns, lets
 * ICU compute, and converts the result back. That ICU object is working space: even the const
 * methods change it, and a result must be read before the next operation starts. Dates count in
 * seconds and ICU in milliseconds since 1970, so values cross through `toUDate` and `fromUDate`.
 * When ICU reports a failure, building a date gives nothing, while adding and `startOfDay` return
 * the date they were given.
 */
#include "platform/foundation/Calendar.h"

#include "platform/foundation/Locale.h"

#include <cmath>
#include <unicode/calendar.h>

namespace {

constexpr double kMsPerSecond = 1000.0;

UDate toUDate(const Date& d)
{
    return d.timeIntervalSince1970() * kMsPerSecond;
}

Date fromUDate(UDate u)
{
    return Date(u / kMsPerSecond);
}

// ICU picks the calendar system from the locale's "calendar" keyword, while the rest of the locale
// still decides the week rules.
icu::Locale localeWithCalendar(const QString& localeIdentifier, const QString& calendarIdentifier)
{
    icu::Locale loc = Locale::icuLocale(localeIdentifier);
    UErrorCode status = U_ZERO_ERROR;
    loc.setKeywordValue("calendar", calendarIdentifier.toLatin1().constData(), status);
    return loc;
}

} // namespace

QString Calendar::currentCalendarIdentifier()
{
    const icu::Locale loc = Locale::currentICULocale();
    char value[64] = {0};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = loc.getKeywordValue("calendar", value, sizeof value, status);
    // A locale without the keyword gives length 0 and so Gregorian. A locale such as
    // th_TH@calendar=buddhist gives "buddhist".
    if (U_SUCCESS(status) && n > 0)
        return QString::fromLatin1(value, n);
    return Gregorian;
}

std::unique_ptr<Calendar> Calendar::currentCalendar()
{
    return std::make_unique<Calendar>(currentCalendarIdentifier(), Locale::currentLocaleIdentifier(), TimeZone::systemTimeZone());
}

Calendar::Calendar(const QString& calendarIdentifier, const QString& localeIdentifier, const TimeZone& zone)
    : m_identifier(calendarIdentifier.isEmpty() ? Gregorian : calendarIdentifier)
    , m_localeIdentifier(localeIdentifier)
    , m_zone(zone)
{
    UErrorCode status = U_ZERO_ERROR;
    // ICU takes ownership of the zone, hence `release`; the second attempt below needs a zone of
    // its own.
    m_cal.reset(icu::Calendar::createInstance(zone.createICUZone().release(), localeWithCalendar(localeIdentifier, m_identifier), status));
    if (U_FAILURE(status) || !m_cal) {
        // ICU calls do nothing when handed a failed status, so it must be reset before the retry.
        status = U_ZERO_ERROR;
        m_cal.reset(icu::Calendar::createInstance(zone.createICUZone().release(), icu::Locale::getRoot(), status));
    }
    m_cal->setLenient(true);
}

Calendar::Calendar(const Calendar& other)
    : m_identifier(other.m_identifier)
    , m_localeIdentifier(other.m_localeIdentifier)
    , m_zone(other.m_zone)
    , m_cal(other.m_cal->clone())
{
}

Calendar& Calendar::operator=(const Calendar& other)
{
    if (this != &other) {
        m_identifier = other.m_identifier;
        m_localeIdentifier = other.m_localeIdentifier;
        m_zone = other.m_zone;
        m_cal.reset(other.m_cal->clone());
    }
    return *this;
}

// Defined here because the header only declares icu::Calendar, and the unique_ptr needs the full
// type to delete it.
Calendar::~Calendar() = default;

void Calendar::setTimeZone(const TimeZone& zone)
{
    // Both must change together: `timeZone` answers from `m_zone`, while the calculations use the
    // zone inside `m_cal`.
    m_zone = zone;
    m_cal->adoptTimeZone(zone.createICUZone().release());
}

int Calendar::firstWeekday() const
{
    return int(m_cal->getFirstDayOfWeek());
}

int Calendar::minimumDaysInFirstWeek() const
{
    return int(m_cal->getMinimalDaysInFirstWeek());
}

// Loads the date after wiping the fields an earlier call may have set. The zone and week rules
// survive `clear`.
void Calendar::prepare(const Date& date) const
{
    UErrorCode status = U_ZERO_ERROR;
    m_cal->clear();
    m_cal->setLenient(true);
    m_cal->setTime(toUDate(date), status);
}

DateComponents Calendar::components(unsigned units, const Date& date) const
{
    prepare(date);
    UErrorCode status = U_ZERO_ERROR;
    DateComponents c;
    auto get = [&](UCalendarDateFields f) { return int(m_cal->get(f, status)); };
    // Outside the Gregorian calendar a year means nothing without its era, so
    // the era comes along with it.
    if ((units & CalendarUnitEra) || ((units & CalendarUnitYear) && m_identifier != Gregorian))
        c.era = get(UCAL_ERA);
    if (units & CalendarUnitYear) c.year = get(UCAL_YEAR);
    if (units & (CalendarUnitMonth | CalendarUnitQuarter)) {
        // ICU counts months from 0. For May it gives 4, so the month is 5 and the quarter (5 - 1)
        // / 3 + 1 = 2.
        const int month = get(UCAL_MONTH) + 1;
        if (units & CalendarUnitMonth) c.month = month;
        if (units & CalendarUnitQuarter) c.quarter = (month - 1) / 3 + 1;
    }
    if (units & CalendarUnitDay) c.day = get(UCAL_DATE);
    if (units & CalendarUnitHour) c.hour = get(UCAL_HOUR_OF_DAY);
    if (units & CalendarUnitMinute) c.minute = get(UCAL_MINUTE);
    if (units & CalendarUnitSecond) c.second = get(UCAL_SECOND);
    if (units & CalendarUnitWeekday) c.weekday = get(UCAL_DAY_OF_WEEK);
    if (units & CalendarUnitWeekOfMonth) c.weekOfMonth = get(UCAL_WEEK_OF_MONTH);
    if (units & CalendarUnitWeekOfYear) c.weekOfYear = get(UCAL_WEEK_OF_YEAR);
    // The year the week belongs to, which can differ from the calendar year around New Year.
    if (units & CalendarUnitYearForWeekOfYear) c.yearForWeekOfYear = get(UCAL_YEAR_WOY);
    return c;
}

int Calendar::component(unsigned unit, const Date& date) const
{
    const DateComponents c = components(unit, date);
    // Expects exactly one flag; or-ed flags match no case and give Undefined.
    switch (unit) {
    case CalendarUnitEra: return c.era;
    case CalendarUnitYear: return c.year;
    case CalendarUnitMonth: return c.month;
    case CalendarUnitDay: return c.day;
    case CalendarUnitHour: return c.hour;
    case CalendarUnitMinute: return c.minute;
    case CalendarUnitSecond: return c.second;
    case CalendarUnitWeekday: return c.weekday;
    case CalendarUnitQuarter: return c.quarter;
    case CalendarUnitWeekOfMonth: return c.weekOfMonth;
    case CalendarUnitWeekOfYear: return c.weekOfYear;
    case CalendarUnitYearForWeekOfYear: return c.yearForWeekOfYear;
    default: return DateComponents::Undefined;
    }
}

OptionalDate Calendar::dateFromComponents(const DateComponents& c) const
{
    m_cal->clear();
    m_cal->setLenient(true);
    // Later fields win when ICU resolves conflicting ones, so the week fields
    // come after the day of month and the weekday last of the date fields.
    if (DateComponents::isSet(c.era)) m_cal->set(UCAL_ERA, c.era);
    if (DateComponents::isSet(c.year)) m_cal->set(UCAL_YEAR, c.year);
    // Lenient mode rolls excess over: month 13 of 2024 is passed as 12 and becomes January 2025.
    if (DateComponents::isSet(c.month)) m_cal->set(UCAL_MONTH, c.month - 1);
    if (DateComponents::isSet(c.day)) m_cal->set(UCAL_DATE, c.day);
    if (DateComponents::isSet(c.weekOfMonth)) m_cal->set(UCAL_WEEK_OF_MONTH, c.weekOfMonth);
    if (DateComponents::isSet(c.weekOfYear)) m_cal->set(UCAL_WEEK_OF_YEAR, c.weekOfYear);
    if (DateComponents::isSet(c.yearForWeekOfYear)) m_cal->set(UCAL_YEAR_WOY, c.yearForWeekOfYear);
    if (DateComponents::isSet(c.weekday)) m_cal->set(UCAL_DAY_OF_WEEK, c.weekday);
    // With nothing naming a day or week, the first of the month is taken: year 2024 and month 3
    // give 1 March 2024, 00:00.
    if (!DateComponents::isSet(c.day) && !DateComponents::isSet(c.weekday) && !DateComponents::isSet(c.weekOfYear)
        && !DateComponents::isSet(c.weekOfMonth))
        m_cal->set(UCAL_DATE, 1);
    m_cal->set(UCAL_HOUR_OF_DAY, DateComponents::isSet(c.hour) ? c.hour : 0);
    m_cal->set(UCAL_MINUTE, DateComponents::isSet(c.minute) ? c.minute : 0);
    m_cal->set(UCAL_SECOND, DateComponents::isSet(c.second) ? c.second : 0);
    m_cal->set(UCAL_MILLISECOND, 0);
    UErrorCode status = U_ZERO_ERROR;
    const UDate t = m_cal->getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return fromUDate(t);
}

Date Calendar::dateByAddingComponents(const DateComponents& c, const Date& date) const
{
    prepare(date);
    UErrorCode status = U_ZERO_ERROR;
    auto add = [&](UCalendarDateFields f, int v) {
        // Undefined is INT_MAX, so an unset field must be skipped or it would be added as a huge
        // amount.
        if (DateComponents::isSet(v) && v != 0)
            m_cal->add(f, v, status);
    };
    // The order changes the result. 30 January 2023 plus one month and one day goes to 28
    // February, then 1 March; adding the day first would end on 28 February. The quarter and
    // week-year fields are not read here.
    add(UCAL_ERA, c.era);
    add(UCAL_YEAR, c.year);
    add(UCAL_MONTH, c.month);
    add(UCAL_WEEK_OF_YEAR, c.weekOfYear);
    add(UCAL_WEEK_OF_MONTH, c.weekOfMonth);
    add(UCAL_DATE, c.day);
    add(UCAL_DAY_OF_WEEK, c.weekday);
    add(UCAL_HOUR_OF_DAY, c.hour);
    add(UCAL_MINUTE, c.minute);
    add(UCAL_SECOND, c.second);
    const UDate t = m_cal->getTime(status);
    if (U_FAILURE(status))
        return date;
    // Keep the fraction of a second the date had.
    const double frac = date.timeIntervalSince1970() - std::floor(date.timeIntervalSince1970());
    // Rounding down on both sides also works before 1970: -1.25 splits into -2 and 0.75, which add
    // up to -1.25 again.
    return Date(std::floor(t / kMsPerSecond) + frac);
}

Date Calendar::dateByAddingUnit(unsigned unit, int value, const Date& date) const
{
    DateComponents c;
    switch (unit) {
    case CalendarUnitEra: c.era = value; break;
    case CalendarUnitYear: c.year = value; break;
    case CalendarUnitMonth: c.month = value; break;
    // Quarters are added as months: 2 becomes 6 months, with the same clamping of the day.
    case CalendarUnitQuarter: c.month = value * 3; break;
    case CalendarUnitDay: c.day = value; break;
    case CalendarUnitHour: c.hour = value; break;
    case CalendarUnitMinute: c.minute = value; break;
    case CalendarUnitSecond: c.second = value; break;
    // A weekday step is one day, both week units step by whole weeks, and a week-year steps as a
    // plain year. Combined or unknown flags leave the date unchanged.
    case CalendarUnitWeekday: c.day = value; break;
    case CalendarUnitWeekOfMonth:
    case CalendarUnitWeekOfYear: c.weekOfYear = value; break;
    case CalendarUnitYearForWeekOfYear: c.year = value; break;
    default: return date;
    }
    return dateByAddingComponents(c, date);
}

DateComponents Calendar::componentsFromDateToDate(unsigned units, const Date& from, const Date& to) const
{
    prepare(from);
    UErrorCode status = U_ZERO_ERROR;
    const UDate when = toUDate(to);
    DateComponents c;
    // `fieldDifference` also moves the calendar forward by the amount it returns, so each later
    // call measures only the rest. From 15 January to 20 March, months give 2 and move it to 15
    // March, then days give 5. The units must therefore run from largest to smallest.
    auto diff = [&](UCalendarDateFields f) { return int(m_cal->fieldDifference(when, f, status)); };
    if (units & CalendarUnitEra) c.era = diff(UCAL_ERA);
    if (units & CalendarUnitYear) c.year = diff(UCAL_YEAR);
    if (units & CalendarUnitQuarter) {
        const int months = diff(UCAL_MONTH);
        c.quarter = months / 3;
        // Counting months moved the calendar too far for what follows. With 8 months, 2 quarters
        // are taken, and restarting from `from` plus the years and 6 months leaves 2 for the month
        // field.
        m_cal->setTime(toUDate(from), status);
        m_cal->add(UCAL_YEAR, DateComponents::isSet(c.year) ? c.year : 0, status);
        m_cal->add(UCAL_MONTH, c.quarter * 3, status);
    }
    if (units & CalendarUnitMonth) c.month = diff(UCAL_MONTH);
    if (units & (CalendarUnitWeekOfYear | CalendarUnitWeekOfMonth)) {
        const int weeks = diff(UCAL_WEEK_OF_YEAR);
        // The weeks are counted once, since a second count would find 0. When both week units are
        // asked for, only `weekOfYear` is filled; days and weekdays below work alike.
        if (units & CalendarUnitWeekOfYear) c.weekOfYear = weeks;
        else c.weekOfMonth = weeks;
    }
    if (units & (CalendarUnitDay | CalendarUnitWeekday)) {
        const int days = diff(UCAL_DATE);
        if (units & CalendarUnitDay) c.day = days;
        else c.weekday = days;
    }
    if (units & CalendarUnitHour) c.hour = diff(UCAL_HOUR_OF_DAY);
    if (units & CalendarUnitMinute) c.minute = diff(UCAL_MINUTE);
    if (units & CalendarUnitSecond) c.second = diff(UCAL_SECOND);
    return c;
}

Date Calendar::startOfDay(const Date& date) const
{
    prepare(date);
    // Sets clock fields in the calendar's zone instead of subtracting seconds, so days of 23 or 25
    // hours come out right.
    m_cal->set(UCAL_HOUR_OF_DAY, 0);
    m_cal->set(UCAL_MINUTE, 0);
    m_cal->set(UCAL_SECOND, 0);
    m_cal->set(UCAL_MILLISECOND, 0);
    UErrorCode status = U_ZERO_ERROR;
    const UDate t = m_cal->getTime(status);
    return U_FAILURE(status) ? date : fromUDate(t);
}
