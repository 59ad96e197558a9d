/*
 * Turns Date values into calendar components and back, always through the calling thread's current
 * calendar. The functions that find the start or end of a unit take a date apart, change some
 * fields and rebuild it, leaning on the calendar's rollover of out-of-range values. The adding
 * functions hand the whole step to the calendar instead, which is why the two ways can differ at
 * the end of a month. The ordering comparisons use the instants alone and need no calendar.
 */
#include "platform/foundation/DateExtensions.h"

#include "platform/foundation/CalendarHelper.h"

namespace {

constexpr unsigned kDate = CalendarUnitYear | CalendarUnitMonth | CalendarUnitDay;
constexpr unsigned kTime = CalendarUnitHour | CalendarUnitMinute | CalendarUnitSecond;
// Holds neither month nor day, so that a date rebuilt from this set can be placed by its week
// number and weekday.
constexpr unsigned kWeek = CalendarUnitYear | CalendarUnitWeekday | CalendarUnitWeekOfMonth | CalendarUnitWeekOfYear
                           | CalendarUnitYearForWeekOfYear;

// Fetched anew on each use instead of being stored, so that a change of the region settings is
// picked up and no replaced calendar is touched.
Calendar& cal()
{
    return CalendarHelper::currentCalendar();
}

// When the calendar can make no date of the components, the fallback comes back. The functions
// that change a date pass the original, so a failure leaves the date as it was.
Date build(const DateComponents& c, const Date& fallback)
{
    return cal().dateFromComponents(c).value_or(fallback);
}

// The units asked for stop at the second, so a fraction of a second in d is not carried over. The
// change is a plain function pointer, which means the lambdas passed in cannot capture anything;
// the new value travels as a separate argument.
Date withDateTime(const Date& d, void (*change)(DateComponents&, int), int value)
{
    DateComponents c = cal().components(kDate | kTime, d);
    change(c, value);
    return build(c, d);
}

} // namespace

DateComponents dateComponentsDate(const Date& d) { return cal().components(kDate, d); }
DateComponents dateComponentsTime(const Date& d) { return cal().components(kTime, d); }
DateComponents dateComponentsDateTime(const Date& d) { return cal().components(kDate | kTime, d); }
DateComponents dateComponentsWeekday(const Date& d) { return cal().components(kDate | CalendarUnitWeekday, d); }
DateComponents dateComponentsWeek(const Date& d) { return cal().components(kWeek, d); }
DateComponents dateComponentsWeekTime(const Date& d) { return cal().components(kWeek | kTime, d); }
DateComponents dateComponentsEra(const Date& d) { return cal().components(CalendarUnitEra, d); }
DateComponents dateComponents(const Date& d, unsigned units) { return cal().components(units, d); }

int era(const Date& d) { return cal().component(CalendarUnitEra, d); }
int year(const Date& d) { return cal().component(CalendarUnitYear, d); }
int month(const Date& d) { return cal().component(CalendarUnitMonth, d); }
int day(const Date& d) { return cal().component(CalendarUnitDay, d); }
int hour(const Date& d) { return cal().component(CalendarUnitHour, d); }
int minute(const Date& d) { return cal().component(CalendarUnitMinute, d); }
int second(const Date& d) { return cal().component(CalendarUnitSecond, d); }
int weekday(const Date& d) { return cal().component(CalendarUnitWeekday, d); }
int weekOfMonth(const Date& d) { return cal().component(CalendarUnitWeekOfMonth, d); }
int weekOfYear(const Date& d) { return cal().component(CalendarUnitWeekOfYear, d); }

// The start of d's own day, not of the current day: leaving out the time units makes the rebuilt
// date a midnight.
Date dateToday(const Date& d) { return build(cal().components(kDate, d), d); }

Date dateYesterday(const Date& d)
{
    DateComponents c = cal().components(kDate, d);
    // On the first of a month this gives day 0, which rolls back to the last day of the month
    // before.
    c.day -= 1;
    return build(c, d);
}

Date dateTomorrow(const Date& d)
{
    DateComponents c = cal().components(kDate, d);
    c.day += 1;
    return build(c, d);
}

Date timelessDate(const Date& d) { return dateToday(d); }
// Asks the calendar for the start of the day directly, where timelessDate() rebuilds the date from
// year, month and day.
Date dateWithoutTime(const Date& d) { return CalendarHelper::currentCalendar().startOfDay(d); }

Date dateMonthStart(const Date& d)
{
    DateComponents c = cal().components(kDate, d);
    c.day = 1;
    return build(c, d);
}

Date dateMonthEnd(const Date& d)
{
    DateComponents c = cal().components(kDate, d);
    // Day 0 of the next month is the last day of this one, whatever its length: 15 March becomes
    // month 4, day 0, which is 31 March. In December the month becomes 13 and rolls into the next
    // year before day 0 steps back.
    c.month += 1;
    c.day = 0;
    return build(c, d);
}

Date dateYearStart(const Date& d)
{
    DateComponents c = cal().components(kDate, d);
    c.day = 1;
    c.month = 1;
    return build(c, d);
}

Date dateYearEnd(const Date& d)
{
    DateComponents c = cal().components(kDate, d);
    // Day 0 of January in the following year: 10 May 2024 becomes year 2025, month 1, day 0, which
    // is 31 December 2024.
    c.day = 0;
    c.month = 1;
    c.year += 1;
    return build(c, d);
}

Date dateWeekStart(const Date& d)
{
    Calendar& calendar = cal();
    DateComponents c = calendar.components(kDate | CalendarUnitWeekday, d);
    // Days since the week began: 0 on the first weekday, 6 on the day before it.
    const int daysIntoWeek = (c.weekday - calendar.firstWeekday() + 7) % 7;
    // With Monday (2) as first weekday, a Sunday (1) gives (1 - 2 + 7) % 7 = 6, so the week began
    // six days earlier. Adding 7 keeps the remainder from going negative. A day below 1 rolls into
    // the previous month.
    c.day -= daysIntoWeek;
    // The weekday read above belongs to d and no longer fits the changed day, so it is cleared and
    // year, month and day alone decide the result.
    c.weekday = DateComponents::Undefined;
    return build(c, d);
}

Date dateWeekEnd(const Date& d)
{
    Calendar& calendar = cal();
    DateComponents c = calendar.components(kDate | CalendarUnitWeekday, d);
    const int daysIntoWeek = (c.weekday - calendar.firstWeekday() + 7) % 7;
    // With Monday first, a Wednesday (4) is 2 days into its week, so 4 days are added and the
    // result is Sunday.
    c.day += 6 - daysIntoWeek;
    c.weekday = DateComponents::Undefined;
    return build(c, d);
}

// These setters roll over where the adding functions clamp: 31 January with its month set to 2
// lands in early March, while dateByAddingMonth(d, 1) stops at the last day of February.
Date dateBySettingYear(const Date& d, int v) { return withDateTime(d, [](DateComponents& c, int x) { c.year = x; }, v); }
Date dateBySettingMonth(const Date& d, int v) { return withDateTime(d, [](DateComponents& c, int x) { c.month = x; }, v); }
Date dateBySettingDay(const Date& d, int v) { return withDateTime(d, [](DateComponents& c, int x) { c.day = x; }, v); }
Date dateBySettingHour(const Date& d, int v) { return withDateTime(d, [](DateComponents& c, int x) { c.hour = x; }, v); }
Date dateBySettingMinute(const Date& d, int v) { return withDateTime(d, [](DateComponents& c, int x) { c.minute = x; }, v); }
Date dateBySettingSecond(const Date& d, int v) { return withDateTime(d, [](DateComponents& c, int x) { c.second = x; }, v); }

Date dateBySettingHour(const Date& d, int h, int m, int s)
{
    DateComponents c = cal().components(kDate | kTime, d);
    c.hour = h;
    c.minute = m;
    c.second = s;
    return build(c, d);
}

Date dateBySettingWeekOfYear(const Date& d, int value)
{
    DateComponents c = cal().components(kWeek | kTime, d);
    c.weekOfYear = value;
    // The week number, the year it belongs to and the weekday now place the date. The calendar
    // year must go as well because it can differ from the week's year: by ISO weeks, 30 December
    // 2024 lies in week 1 of 2025.
    c.weekOfMonth = DateComponents::Undefined;
    c.year = DateComponents::Undefined;
    return build(c, d);
}

Date dateBySettingWeekOfMonth(const Date& d, int value)
{
    DateComponents c = cal().components(kWeek | kTime, d);
    // Moves the week of the year by as many weeks as the week of the month is to move. From week 2
    // of the month and week 19 of the year, a value of 4 gives 4 + 19 - 2 = 21, two weeks later.
    c.weekOfYear = value + c.weekOfYear - c.weekOfMonth;
    c.weekOfMonth = DateComponents::Undefined;
    c.year = DateComponents::Undefined;
    return build(c, d);
}

// Counts from Sunday as 1 whatever the region's first weekday is: from a Wednesday (4), the value
// 1 goes back three days to the Sunday before, and 7 goes forward three days to Saturday.
Date dateBySettingWeekday(const Date& d, int value)
{
    return cal().dateByAddingUnit(CalendarUnitDay, value - weekday(d), d);
}

Date dateByAddingYear(const Date& d, int n) { return cal().dateByAddingUnit(CalendarUnitYear, n, d); }
Date dateByAddingMonth(const Date& d, int n) { return cal().dateByAddingUnit(CalendarUnitMonth, n, d); }
Date dateByAddingWeek(const Date& d, int n) { return cal().dateByAddingUnit(CalendarUnitWeekOfYear, n, d); }
Date dateByAddingDays(const Date& d, int n) { return cal().dateByAddingUnit(CalendarUnitDay, n, d); }
Date dateByAddingHour(const Date& d, int n) { return cal().dateByAddingUnit(CalendarUnitHour, n, d); }
Date dateByAddingMinute(const Date& d, int n) { return cal().dateByAddingUnit(CalendarUnitMinute, n, d); }
Date dateByAddingSecond(const Date& d, int n) { return cal().dateByAddingUnit(CalendarUnitSecond, n, d); }

// The three counts are amounts to add, not a time of day to set as in dateBySettingHour() with the
// same parameters.
Date dateByAddingHour(const Date& d, int h, int m, int s)
{
    DateComponents c;
    c.hour = h;
    c.minute = m;
    c.second = s;
    return cal().dateByAddingComponents(c, d);
}

Date dateYearAgo(const Date& d) { return dateByAddingYear(d, -1); }
Date dateYearAhead(const Date& d) { return dateByAddingYear(d, 1); }
Date dateMonthAgo(const Date& d) { return dateByAddingMonth(d, -1); }
Date dateMonthAhead(const Date& d) { return dateByAddingMonth(d, 1); }
Date dateWeekAgo(const Date& d) { return dateByAddingWeek(d, -1); }
Date dateWeekAhead(const Date& d) { return dateByAddingWeek(d, 1); }

bool isEqualToDay(const Date& d, const Date& other)
{
    return cal().components(kDate, d) == cal().components(kDate, other);
}

// Compares the time of day alone, down to the second, so 09:30:15 on two different days counts as
// equal.
bool isEqualToTime(const Date& d, const Date& other)
{
    return cal().components(kTime, d) == cal().components(kTime, other);
}

bool isLessDate(const Date& d, const Date& other) { return d < other; }
bool isGreaterDate(const Date& d, const Date& other) { return d > other; }
bool isLessOrEqualToDate(const Date& d, const Date& other) { return d <= other; }
bool isGreaterOrEqualToDate(const Date& d, const Date& other) { return d >= other; }
// The interval runs from d to other, so a positive one means d comes first: with d at 100 and
// other at 160 it is 60.
bool isEarlierThanDate(const Date& d, const Date& other) { return other.timeIntervalSinceDate(d) > 0; }
bool isEarlierOrSameAsDate(const Date& d, const Date& other) { return other.timeIntervalSinceDate(d) >= 0; }
bool isLaterThanDate(const Date& d, const Date& other) { return other.timeIntervalSinceDate(d) < 0; }
bool isLaterOrSameAsDate(const Date& d, const Date& other) { return other.timeIntervalSinceDate(d) <= 0; }
// The interval since now is negative for a past date, hence the sign change: a date 90 seconds ago
// gives 90, which is more than 60 but not more than 90.
bool isInPastMoreThan(const Date& d, double seconds) { return -d.timeIntervalSinceNow() > seconds; }
bool isInFutureMoreThan(const Date& d, double seconds) { return d.timeIntervalSinceNow() > seconds; }
double timeIntervalBeforeDate(const Date& d, const Date& other) { return other.timeIntervalSinceDate(d); }
double timeIntervalBeforeNow(const Date& d) { return -d.timeIntervalSinceNow(); }

Date dateWithYear(int y, int m, int d)
{
    // There is no original date to fall back on here, so components that make no date give the
    // start of 1970.
    return build(dateComponentsWith(y, m, d), Date());
}

// Rolls over like the setters: 30 February 2023 becomes 2 March 2023 at the given time.
Date dateWithYear(int y, int m, int d, int h, int mi, int s)
{
    DateComponents c = dateComponentsWith(y, m, d);
    c.hour = h;
    c.minute = mi;
    c.second = s;
    return build(c, Date());
}

DateComponents dateComponentsWith(int y, int m, int d)
{
    DateComponents c;
    c.year = y;
    c.month = m;
    c.day = d;
    return c;
}
