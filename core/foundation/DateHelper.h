#pragma once
// Dates as the whole system speaks of them: calendar days in the user's
// calendar, the sync date text, dates read and written with patterns, named
// periods and repeat units, and date ranges cut into chart or budget periods.
//
// Every operation may be called on any thread. Each uses the calling thread's
// own calendar (CalendarHelper::currentCalendar()) and formatters, which are
// never shared and are set up before every use.
#include "platform/foundation/Calendar.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/TimeZone.h"

#include <QString>
#include <vector>

// The budget period (not a calendar unit of its own) that a report can be broken down by.
inline constexpr unsigned kCalendarUnitBudgetPeriod = 2097152;

// Report period codes, stored by reports.
enum ReportPeriodType : int {
    ReportPeriodThisMonth = 0,
    ReportPeriodLastMonth = 1,
    ReportPeriodLast3Months = 2,
    ReportPeriodLast6Months = 3,
    ReportPeriodLast12Months = 4,
    ReportPeriodThisYear = 5,
    ReportPeriodCustom = 6,
    ReportPeriodAllTime = 7,
    ReportPeriodNextMonth = 8,
    ReportPeriodNext3Months = 9,
    ReportPeriodNext6Months = 10,
    ReportPeriodNext12Months = 11,
    ReportPeriodLastYear = 12,
    ReportPeriodThisMonthUndated = 13,
};

// Scheduled-list period codes (scheduled transactions, their balance panel, dashboard statistics).
enum TimePeriodType : int {
    TimePeriodToday = -1,
    TimePeriodThisWeek = 0,
    TimePeriodThisMonth = 1,
    TimePeriodThisYear = 2,
    TimePeriodNextWeek = 3,
    TimePeriodNextMonth = 4,
    TimePeriodNext3Months = 5,
    TimePeriodNextYear = 6,
    TimePeriodOverdue = 7,
    TimePeriodAfterNow = 8,
};

// What range splitting reads of a budget: how many units one budget period
// lasts and the unit code (4 year, 8 month, 16 day, 8192 week).
struct BudgetPeriodLength {
    double duration = 0;
    double durationUnits = 0;
};

class DateHelper {
public:
    // ---- Calendar primitives --------------------------------------------
    static Date timelessDateFromDate(const Date& date);
    static OptionalDate timelessDateFromDate(const OptionalDate& date);
    static Date endDayDateFromDate(const Date& date);
    static OptionalDate endDayDateFromDate(const OptionalDate& date);
    static Date dateWithYear(int year, int month, int day);
    static Date dateWithYear(int year, int month, int day, int hours, int minutes, int seconds);
    static Date dateWithYear(int year, int month, int day, int hours, int minutes, int seconds, const TimeZone& timeZone);
    static int yearFromDate(const Date& date);
    static int monthFromDate(const Date& date);
    static int dayFromDate(const Date& date);
    static Date dateWithDate(const Date& date, int hours, int minutes);

    // isDate:earlierThanDate: and its siblings; a before b, a not after b, ...
    static bool isDate(const Date& a, const Date& b) { return isDateEarlierThanDate(a, b); }
    static bool isDateEarlierThanDate(const Date& a, const Date& b);
    static bool isDateEarlierOrSameAsDate(const Date& a, const Date& b);
    static bool isDateLaterThanDate(const Date& a, const Date& b);
    static bool isDateLaterOrSameAsDate(const Date& a, const Date& b);
    // Same day (ignoreHourMinutes) or same day, hour and minute; NO when either is missing.
    static bool isDate(const OptionalDate& a, const OptionalDate& b, bool ignoreHourMinutes);
    static bool isDateSameAsDate(const OptionalDate& a, const OptionalDate& b, bool ignoreHourMinutes)
    {
        return isDate(a, b, ignoreHourMinutes);
    }
    // from <= date < to.
    static bool isDateFrom(const Date& from, const Date& to, const Date& date);
    static bool isPastDate(const Date& date);
    static bool isTodayDate(const Date& date);
    static bool isYesterdayDate(const Date& date);
    // The moment whose wall clock in UTC shows what the date's wall clock shows
    // in the user's calendar.
    static Date convertDateToUTC(const Date& date);

    // ---- Sync date text: "yyyy-MM-dd HH:mm:ss Z" in the "US" locale -------
    static inline const QString kSyncDateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss Z");
    static DateFormatter& syncDateFormatter();
    static QString dateToSyncString(const Date& date);
    static QString dateToSyncString(const OptionalDate& date);  // null text for no date
    static OptionalDate dateFromSyncString(const QString& text);

private:
    static OptionalDate readSyncTextFallbacks(DateFormatter& formatter, const QString& text);
};
