// Named periods, repeat units, whole-period counts and the month grid.
#include "core/foundation/DateHelper.h"

#include "core/foundation/StringsLocalizer.h"
#include "platform/foundation/CalendarHelper.h"
#include "platform/foundation/DateExtensions.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

// Turns numeric period codes into start and end dates, counts whole repeat periods between two
// dates, finds the first day shown in a month grid, and maps codes and units to localized labels.
// Overloads without a now argument pass Date::now() to the ones that take it, and those do the
// work. Most period ends are built by stepping whole months from the 1st or by giving build a
// field outside its normal range, such as month 13 or second -1, which the calendar carries into
// the neighbouring field. Codes without a case give nullopt or an empty string, so callers must
// test the result.
constexpr unsigned kYMD = CalendarUnitYear | CalendarUnitMonth | CalendarUnitDay;

Calendar& cal()
{
    return CalendarHelper::currentCalendar();
}

QString localized(const char* key)
{
    return StringsLocalizer::sharedStringsLocalizer()->localizedString(QString::fromLatin1(key));
}

// Fields may lie outside their usual range: year 2024, month 13, day 1, second -1 means 31
// December 2024 23:59:59. If the calendar can't form a date, the result is a default Date, so a
// failure is not visible to the caller.
Date build(int year, int month, int day, int second = 0)
{
    DateComponents c;
    c.year = year;
    c.month = month;
    c.day = day;
    c.second = second;
    return cal().dateFromComponents(c).value_or(Date());
}

// The 1st of now's month at midnight, and now's year.
struct Now {
    Date now;
    Date monthStart;
    int year;
    int month;
    int day;

    explicit Now(const Date& n) : now(n)
    {
        const DateComponents c = cal().components(kYMD, n);
        year = c.year;
        month = c.month;
        day = c.day;
        monthStart = build(year, month, 1);
    }

    // Counting from the 1st keeps month steps exact. Counted from 31 January, one month later
    // would have no matching day and would have to be shortened.
    Date monthsFromStart(int months) const { return cal().dateByAddingUnit(CalendarUnitMonth, months, monthStart); }
    // Gives an inclusive end: passing the first midnight after a period yields its last second,
    // 23:59:59 of the day before.
    static Date lastSecondBefore(const Date& d) { return cal().dateByAddingUnit(CalendarUnitSecond, -1, d); }
};

// Indexed directly by report period code, so the order here must follow the numbering of the
// ReportPeriod constants. A new code needs its key at the same position, and the range checks in
// the two lookup functions must still fit.
const char* const kReportPeriodKeys[] = {
    "THIS_MONTH", "LAST_MONTH", "LAST_3_MONTHS", "LAST_6_MONTHS", "LAST_12_MONTHS", "THIS_YEAR", "CUSTOM_PERIOD",
    "ALL_TIME", "NEXT_MONTH", "NEXT_3_MONTHS", "NEXT_6_MONTHS", "NEXT_12_MONTHS", "LAST_YEAR", "THIS_MONTH",
};

// Indexed directly by the TimePeriod code, in the order of those constants. There is no key for
// today, which timePeriodString keeps out with its lower bound.
const char* const kTimePeriodKeys[] = {
    "THIS_WEEK", "THIS_MONTH", "THIS_YEAR", "NEXT_WEEK", "NEXT_MONTH", "NEXT_3_MONTHS", "NEXT_YEAR", "LBL_OVERDUE", "LBL_AFTER_NOW",
};

} // namespace

// ---- Report periods --------------------------------------------------------

OptionalDate DateHelper::startDateForPeriod(int period) { return startDateForPeriod(period, Date::now()); }
// The clock is read separately for the start and for the end. Passing one now to both two-argument
// overloads keeps a pair on the same day.
OptionalDate DateHelper::endDateForPeriod(int period) { return endDateForPeriod(period, Date::now()); }

// The "last N months" periods include the current month, so they step back N - 1 months. On 15 May
// 2024 the last 3 months start on 1 March and the last 12 on 1 June 2023. The "next" periods start
// at now itself, with its time of day.
OptionalDate DateHelper::startDateForPeriod(int period, const Date& now)
{
    const Now n(now);
    switch (period) {
    case ReportPeriodThisMonth: return n.monthStart;
    case ReportPeriodLastMonth: return n.monthsFromStart(-1);
    case ReportPeriodLast3Months: return n.monthsFromStart(-2);
    case ReportPeriodLast6Months: return n.monthsFromStart(-5);
    case ReportPeriodLast12Months: return n.monthsFromStart(-11);
    case ReportPeriodThisYear: return build(n.year, 1, 1);
    case ReportPeriodAllTime: return n.monthStart;
    case ReportPeriodNextMonth:
    case ReportPeriodNext3Months:
    case ReportPeriodNext6Months:
    case ReportPeriodNext12Months: return n.now;
    case ReportPeriodLastYear: return build(n.year - 1, 1, 1);
    default: return std::nullopt;
    }
}

// Ends are inclusive: either now or the last second of a month or year. They are meant to be
// paired with startDateForPeriod for the same code and the same now.
OptionalDate DateHelper::endDateForPeriod(int period, const Date& now)
{
    const Now n(now);
    switch (period) {
    case ReportPeriodThisMonth: return Now::lastSecondBefore(n.monthsFromStart(1));
    case ReportPeriodLastMonth: return Now::lastSecondBefore(n.monthStart);
    case ReportPeriodLast3Months:
    case ReportPeriodLast6Months:
    case ReportPeriodLast12Months:
    case ReportPeriodAllTime: return n.now;
    case ReportPeriodThisYear: return build(n.year + 1, 1, 1, -1);
    // The "next N months" ends step N + 1 months from the start of this month, because the rest of
    // the current month comes on top. On 15 May 2024 the next month ends on 30 June at 23:59:59
    // and the next 3 months on 31 August at 23:59:59.
    case ReportPeriodNextMonth: return Now::lastSecondBefore(n.monthsFromStart(2));
    case ReportPeriodNext3Months: return Now::lastSecondBefore(n.monthsFromStart(4));
    case ReportPeriodNext6Months: return Now::lastSecondBefore(n.monthsFromStart(7));
    case ReportPeriodNext12Months: return Now::lastSecondBefore(n.monthsFromStart(13));
    case ReportPeriodLastYear: return build(n.year, 1, 1, -1);
    default: return std::nullopt;
    }
}

QString DateHelper::periodNameForPeriodType(int period)
{
    if (period < 0 || period > ReportPeriodThisMonthUndated)
        return QString();
    return localized(kReportPeriodKeys[period]);
}

// Shares its table with periodNameForPeriodType but stops at ReportPeriodNext12Months, so codes
// above that give an empty string here.
QString DateHelper::reportTimePeriodString(int period)
{
    if (period < 0 || period > ReportPeriodNext12Months)
        return QString();
    return localized(kReportPeriodKeys[period]);
}

OptionalDate DateHelper::timePeriodForecastStartDate(int period) { return timePeriodForecastStartDate(period, Date::now()); }
OptionalDate DateHelper::timePeriodForecastEndDate(int period) { return timePeriodForecastEndDate(period, Date::now()); }

// Differs from startDateForPeriod in that this year starts at now, leaving out the part already
// past, and next month starts on its 1st instead of at now. The "last" periods have no case and
// give nullopt.
OptionalDate DateHelper::timePeriodForecastStartDate(int period, const Date& now)
{
    const Now n(now);
    switch (period) {
    case ReportPeriodThisMonth: return n.monthStart;
    case ReportPeriodThisYear:
    case ReportPeriodNext3Months:
    case ReportPeriodNext6Months:
    case ReportPeriodNext12Months: return n.now;
    case ReportPeriodNextMonth: return n.monthsFromStart(1);
    default: return std::nullopt;
    }
}

OptionalDate DateHelper::timePeriodForecastEndDate(int period, const Date& now)
{
    const Now n(now);
    switch (period) {
    case ReportPeriodThisMonth: return Now::lastSecondBefore(n.monthsFromStart(1));
    // Month 13 carries to 1 January of the next year, and second -1 then steps back to 31 December
    // 23:59:59.
    case ReportPeriodThisYear: return build(n.year, 13, 1, -1);
    case ReportPeriodNextMonth: return Now::lastSecondBefore(n.monthsFromStart(2));
    case ReportPeriodNext3Months: return Now::lastSecondBefore(n.monthsFromStart(4));
    case ReportPeriodNext6Months: return Now::lastSecondBefore(n.monthsFromStart(7));
    case ReportPeriodNext12Months: return Now::lastSecondBefore(n.monthsFromStart(13));
    default: return std::nullopt;
    }
}

// ---- Scheduled-list periods ------------------------------------------------

OptionalDate DateHelper::timePeriodStartDate(int period) { return timePeriodStartDate(period, Date::now()); }
OptionalDate DateHelper::timePeriodEndDate(int period) { return timePeriodEndDate(period, Date::now()); }

// Works from midnight today, so apart from TimePeriodAfterNow, which returns now unchanged, the
// time of day has no influence. In December, month + 1 is 13 and carries into January of the next
// year.
OptionalDate DateHelper::timePeriodStartDate(int period, const Date& now)
{
    const Date today = timelessDateFromDate(now);
    const Now n(today);
    switch (period) {
    case TimePeriodToday: return today;
    case TimePeriodThisWeek: return dateWeekStart(today);
    case TimePeriodThisMonth: return build(n.year, n.month, 1);
    case TimePeriodThisYear: return build(n.year, 1, 1);
    case TimePeriodNextWeek: return dateByAddingDays(dateWeekStart(today), 7);
    case TimePeriodNextMonth:
    case TimePeriodNext3Months: return build(n.year, n.month + 1, 1);
    case TimePeriodNextYear: return build(n.year + 1, 1, 1);
    case TimePeriodOverdue: return Date::distantPast();
    case TimePeriodAfterNow: return now;
    default: return std::nullopt;
    }
}

// Unlike the report periods, week, month and year ends here are the first midnight after the
// period. On 15 May 2024 this month ends on 1 June at 00:00, and the next 3 months run from 1 June
// to 1 September. Today is different: it ends at 23:59:59. Code comparing against these dates has
// to allow for both kinds.
OptionalDate DateHelper::timePeriodEndDate(int period, const Date& now)
{
    const Date today = timelessDateFromDate(now);
    const Now n(today);
    switch (period) {
    case TimePeriodToday: return build(n.year, n.month, n.day + 1, -1);
    case TimePeriodThisWeek: return dateByAddingDays(dateWeekStart(today), 7);
    case TimePeriodThisMonth: return build(n.year, n.month + 1, 1);
    case TimePeriodThisYear: return build(n.year + 1, 1, 1);
    // Fourteen days from the start of this week is the end of the next one, which itself starts at
    // day 7.
    case TimePeriodNextWeek: return dateByAddingDays(dateWeekStart(today), 14);
    case TimePeriodNextMonth: return build(n.year, n.month + 2, 1);
    case TimePeriodNext3Months: return build(n.year, n.month + 4, 1);
    case TimePeriodNextYear: return build(n.year + 2, 1, 1);
    case TimePeriodOverdue: return now;
    case TimePeriodAfterNow: return Date::distantFuture();
    default: return std::nullopt;
    }
}

QString DateHelper::timePeriodString(int period)
{
    if (period < TimePeriodThisWeek || period > TimePeriodAfterNow)
        return QString();
    return localized(kTimePeriodKeys[period]);
}

// ---- Repeat units ------------------------------------------------------------

Date DateHelper::dateWithStartDate(const Date& date, unsigned repeateUnits, int repeatUnitsCount)
{
    // The unit is compared as a whole value, so a mask combining several units matches no case and
    // the date comes back unchanged.
    switch (repeateUnits) {
    case CalendarUnitYear:
    case CalendarUnitMonth:
    case CalendarUnitDay:
    case CalendarUnitWeekOfYear: return cal().dateByAddingUnit(repeateUnits, repeatUnitsCount, date);
    default: return date;
    }
}

// Drops the time of day before stepping, so the result counts from midnight of the start date. A
// unit without a case gives that midnight itself.
Date DateHelper::timePeriodEndDateWithStartDate(const Date& date, unsigned repeateUnits, int repeatUnitsCount)
{
    const Date midnight = timelessDateFromDate(date);
    switch (repeateUnits) {
    case CalendarUnitYear:
    case CalendarUnitMonth:
    case CalendarUnitDay: return cal().dateByAddingUnit(repeateUnits, repeatUnitsCount, midnight);
    default: return midnight;
    }
}

// Counts completed periods; integer division drops an unfinished one. From 15 January 2023 to 20
// March 2024 with a period of 3 months, the span is 1 year and 2 months, so 14 / 3 gives 4.
int DateHelper::numberOfPeriodsFromStartDate(const Date& start, const Date& end, unsigned units, int unitsCount)
{
    // The zero test protects the divisions below, and a start after the end counts as no periods.
    if (unitsCount == 0 || start > end)
        return 0;
    const Date startMidnight = timelessDateFromDate(start);
    switch (units) {
    case CalendarUnitYear:
        return cal().componentsFromDateToDate(CalendarUnitYear, startMidnight, end).year / unitsCount;
    case CalendarUnitMonth: {
        const DateComponents c = cal().componentsFromDateToDate(CalendarUnitYear | CalendarUnitMonth, startMidnight, end);
        return (c.year * 12 + c.month) / unitsCount;
    }
    // Days run from start with its time of day, not from midnight: from 10:00 on the 1st to 09:00
    // on the 3rd is 1 whole day.
    case CalendarUnitDay:
        return cal().componentsFromDateToDate(CalendarUnitDay, start, end).day / unitsCount;
    case CalendarUnitWeekOfYear: {
        // Weeks come from elapsed seconds, cut to whole days and then divided. With 20 days, a
        // period of 1 week gives 20 / 7 = 2 and a period of 2 weeks gives 20 / 14 = 1.
        const double days = std::trunc(end.timeIntervalSinceDate(startMidnight) / 86400.0);
        const auto whole = static_cast<std::int32_t>(days);
        return whole / (7 * unitsCount);
    }
    default:
        return 0;
    }
}

// Asking for the day unit alone makes the calendar express the whole span in days instead of
// moving part of it into months or years. The times of day count, so an incomplete last day is not
// included.
int DateHelper::daysBetweenFromDate(const Date& from, const Date& to)
{
    return cal().componentsFromDateToDate(CalendarUnitDay, from, to).day;
}

int DateHelper::daysBetweenFromDate(const Date& from, const Date& to, bool ignoreHourMinutes)
{
    Q_UNUSED(ignoreHourMinutes);
    return daysBetweenFromDate(from, to);
}

// Finds the day in the top left cell of a month grid: the 1st of the month, or the last day before
// it that falls on the calendar's first weekday. The optional output receives how many days of the
// previous month come before the 1st.
Date DateHelper::startDateForCalendarMonth(int month, int year, unsigned* firstMonthDayOffset)
{
    Calendar& calendar = cal();
    const Date first = build(year, month, 1);
    const int w = calendar.component(CalendarUnitWeekday, first);
    // Subtracting 7 keeps the dividend below zero, and C++ remainders take the sign of the
    // dividend, so the result never points forward. With weeks starting on Monday (2) and a 1st on
    // Wednesday (4), -9 % 7 is -2, two days back. When the 1st is itself a Monday, -7 % 7 is 0.
    const int d = (calendar.firstWeekday() - w - 7) % 7;  // -6 ... 0
    if (firstMonthDayOffset)
        *firstMonthDayOffset = unsigned(std::abs(d));
    // Six hours are added before cutting back to midnight, so a result that a clock change has
    // moved slightly before midnight still lands on the intended day.
    const Date shown = calendar.dateByAddingUnit(CalendarUnitDay, d, first).dateByAddingTimeInterval(21600);
    return timelessDateFromDate(shown);
}

// Expects a single unit. A combined mask, or a unit without a label such as CalendarUnitQuarter,
// gives an empty string; calendarUnitsName does the same for the plural labels.
QString DateHelper::calendarUnitName(unsigned unit)
{
    switch (unit) {
    case CalendarUnitYear: return localized("LBL_YEAR");
    case CalendarUnitMonth: return localized("LBL_MONTH");
    case CalendarUnitDay: return localized("LBL_DAY");
    case CalendarUnitHour: return localized("LBL_HOUR");
    case CalendarUnitMinute: return localized("LBL_MINUT");
    case CalendarUnitSecond: return localized("LBL_SECOND");
    case CalendarUnitWeekOfYear: return localized("LBL_WEEK");
    default: return QString();
    }
}

QString DateHelper::calendarUnitsName(unsigned unit)
{
    switch (unit) {
    case CalendarUnitYear: return localized("LBL_YEARS");
    case CalendarUnitMonth: return localized("LBL_MONTHS");
    case CalendarUnitDay: return localized("LBL_DAYS");
    case CalendarUnitHour: return localized("LBL_HOURS");
    case CalendarUnitMinute: return localized("LBL_MINUTES");
    case CalendarUnitSecond: return localized("LBL_SECONDS");
    case CalendarUnitWeekOfYear: return localized("LBL_WEEKS");
    default: return QString();
    }
}
