#pragma once
// Calendar operations on Date: components, start and end of a day, week, month
// and year, setting and adding components, comparisons. All of them work in
// the user's calendar (the calling thread's CalendarHelper::currentCalendar()).
//
// Building a date from components is lenient: unset components take their
// smallest value, out-of-range values roll over (day 0 is the last day of the
// previous month). Adding months or years clamps the day to the target month.
#include "platform/foundation/Calendar.h"
#include "platform/foundation/Date.h"

// Components
DateComponents dateComponentsDate(const Date& d);      // year, month, day
DateComponents dateComponentsTime(const Date& d);      // hour, minute, second
DateComponents dateComponentsDateTime(const Date& d);  // both of the above
DateComponents dateComponentsWeekday(const Date& d);   // year, month, day, weekday
DateComponents dateComponentsWeek(const Date& d);      // year, weekday, week of month/year, year for week of year
DateComponents dateComponentsWeekTime(const Date& d);  // the week set plus hour, minute, second
DateComponents dateComponentsEra(const Date& d);
DateComponents dateComponents(const Date& d, unsigned units);

// Component getters
int era(const Date& d);
int year(const Date& d);
int month(const Date& d);
int day(const Date& d);
int hour(const Date& d);
int minute(const Date& d);
int second(const Date& d);
int weekday(const Date& d);  // 1 (Sunday) - 7 (Saturday)
int weekOfMonth(const Date& d);
int weekOfYear(const Date& d);

// Start and end of a unit (each a midnight)
Date dateToday(const Date& d);
Date dateYesterday(const Date& d);
Date dateTomorrow(const Date& d);
Date timelessDate(const Date& d);
Date dateWithoutTime(const Date& d);
Date dateMonthStart(const Date& d);
Date dateMonthEnd(const Date& d);  // the start of the month's last day
Date dateYearStart(const Date& d);
Date dateYearEnd(const Date& d);   // 31 December at midnight
// The first day (at midnight) of the week that holds the date, the week
// beginning on the first weekday of the user's region.
Date dateWeekStart(const Date& d);
Date dateWeekEnd(const Date& d);   // dateWeekStart + 6 days

// Setting a component; the others stay, out-of-range values roll over
Date dateBySettingYear(const Date& d, int value);
Date dateBySettingMonth(const Date& d, int value);
Date dateBySettingDay(const Date& d, int value);
Date dateBySettingHour(const Date& d, int value);
Date dateBySettingMinute(const Date& d, int value);
Date dateBySettingSecond(const Date& d, int value);
Date dateBySettingHour(const Date& d, int hour, int minute, int second);
Date dateBySettingWeekOfYear(const Date& d, int value);
Date dateBySettingWeekOfMonth(const Date& d, int value);
Date dateBySettingWeekday(const Date& d, int value);

// Calendar addition (negative counts go back)
Date dateByAddingYear(const Date& d, int count);
Date dateByAddingMonth(const Date& d, int count);
Date dateByAddingWeek(const Date& d, int count);
Date dateByAddingDays(const Date& d, int count);
Date dateByAddingHour(const Date& d, int count);
Date dateByAddingMinute(const Date& d, int count);
Date dateByAddingSecond(const Date& d, int count);
Date dateByAddingHour(const Date& d, int hours, int minutes, int seconds);
Date dateYearAgo(const Date& d);
Date dateYearAhead(const Date& d);
Date dateMonthAgo(const Date& d);
Date dateMonthAhead(const Date& d);
Date dateWeekAgo(const Date& d);
Date dateWeekAhead(const Date& d);

// Comparisons and intervals
bool isEqualToDay(const Date& d, const Date& other);
bool isEqualToTime(const Date& d, const Date& other);
bool isLessDate(const Date& d, const Date& other);
bool isGreaterDate(const Date& d, const Date& other);
bool isLessOrEqualToDate(const Date& d, const Date& other);
bool isGreaterOrEqualToDate(const Date& d, const Date& other);
bool isEarlierThanDate(const Date& d, const Date& other);
bool isEarlierOrSameAsDate(const Date& d, const Date& other);
bool isLaterThanDate(const Date& d, const Date& other);
bool isLaterOrSameAsDate(const Date& d, const Date& other);
bool isInPastMoreThan(const Date& d, double seconds);
bool isInFutureMoreThan(const Date& d, double seconds);
double timeIntervalBeforeDate(const Date& d, const Date& other);  // other - d
double timeIntervalBeforeNow(const Date& d);                     // now - d

// Builders
Date dateWithYear(int year, int month, int day);
Date dateWithYear(int year, int month, int day, int hour, int minute, int second);
DateComponents dateComponentsWith(int year, int month, int day);
