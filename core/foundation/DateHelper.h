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
#include <optional>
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

    // ---- Dates read and written with patterns ----------------------------
    // Reads "yyyy-MM-dd hh:mm:ss" in the user's locale and zone.
    static OptionalDate dateFromString(const QString& text);
    // Reads a date typed in an imported file with the pattern the format
    // detection found: 12- and 24-hour clocks, Japanese era dates ("H30/01/15"
    // is Heisei 30, 2018), and the sync pattern with its fallbacks.
    static OptionalDate dateFromString(const QString& text, const QString& format);
    // Sets the formatter (the thread's shared one when null) to the current
    // locale, no date style and the short time style, and answers its PM symbol.
    static QString getPMFormatForLocale(const QString& localeIdentifier, DateFormatter* formatter);
    // Medium date style and short time style in the current locale.
    static QString dateToString(const Date& date);
    // The date in the pattern, in the user's locale (the sync pattern in "US").
    static QString dateToString(const Date& date, const QString& format);
    // Stand-alone names; month 1-12, weekday 0 (Sunday) - 6.
    static QString monthName(int month, const QString& localeIdentifier);
    static QString shortMonthName(int month, const QString& localeIdentifier);
    static QString weekDayName(int weekday, const QString& localeIdentifier);
    static QString shortWeekDayName(int weekday, const QString& localeIdentifier);
    static QString monthName(int month);
    static QString shortMonthName(int month);
    static QString weekDayName(int weekday);
    static QString shortWeekDayName(int weekday);
    // A date pattern in the %-notation of the chart templates.
    static QString phpFormatStringFromiOSOne(const QString& format);
    // The part of text between the first start and the next end after it (the
    // part before the first end for an empty start); null when either is missing.
    static QString stringBetweenString(const QString& start, const QString& end, const QString& text);

    // ---- Periods and repeat units -----------------------------------------
    // Report periods (ReportPeriodType), relative to now; nothing for codes
    // 6, 13 and unknown codes.
    static OptionalDate startDateForPeriod(int period);
    static OptionalDate endDateForPeriod(int period);
    static OptionalDate startDateForPeriod(int period, const Date& now);
    static OptionalDate endDateForPeriod(int period, const Date& now);
    // Localised name; null for an unknown code.
    static QString periodNameForPeriodType(int period);
    static QString reportTimePeriodString(int period);
    // The range the balance forecast runs over for a report period.
    static OptionalDate timePeriodForecastStartDate(int period);
    static OptionalDate timePeriodForecastEndDate(int period);
    static OptionalDate timePeriodForecastStartDate(int period, const Date& now);
    static OptionalDate timePeriodForecastEndDate(int period, const Date& now);
    // Scheduled-list periods (TimePeriodType); the end is the first moment
    // after the period (except for code -1, today, which ends at 23:59:59).
    static OptionalDate timePeriodStartDate(int period);
    static OptionalDate timePeriodEndDate(int period);
    static OptionalDate timePeriodStartDate(int period, const Date& now);
    static OptionalDate timePeriodEndDate(int period, const Date& now);
    static QString timePeriodString(int period);
    // The date plus count repeat units (4 year, 8 month, 16 day, 8192 week),
    // time of day kept; unchanged for any other unit.
    static Date dateWithStartDate(const Date& date, unsigned repeateUnits, int repeatUnitsCount);
    // The date's midnight plus count days, months or years (any other unit: the midnight).
    static Date timePeriodEndDateWithStartDate(const Date& date, unsigned repeateUnits, int repeatUnitsCount);
    // Whole repeat periods from start to end; 0 for a zero count or a start after the end.
    static int numberOfPeriodsFromStartDate(const Date& start, const Date& end, unsigned units, int unitsCount);
    // Whole calendar days (truncated; negative when to is earlier).
    static int daysBetweenFromDate(const Date& from, const Date& to);
    static int daysBetweenFromDate(const Date& from, const Date& to, bool ignoreHourMinutes);
    // The first day shown on the month grid of that month; writes the number
    // of days of the previous month shown before the 1st.
    static Date startDateForCalendarMonth(int month, int year, unsigned* firstMonthDayOffset = nullptr);
    // Localised singular and plural unit labels; null for other codes.
    static QString calendarUnitName(unsigned unit);
    static QString calendarUnitsName(unsigned unit);

    // ---- Date ranges cut into periods --------------------------------------
    // Boundary lists: the start, the period starts between, the end. Period i
    // runs from element i to element i + 1; the label pattern is applied by
    // the caller to each boundary.
    //
    // The unit (and its label pattern) chosen from the length of the range.
    static std::vector<Date> calculateApropriateDatesPeriodsFromDate(const Date& start, const Date& end,
                                                                     unsigned& periodCalendarUnit, QString& periodDateFormat);
    // For a given unit (a calendar unit code, or kCalendarUnitBudgetPeriod).
    static std::vector<Date> calculateApropriateDatesFromDate(const Date& start, const Date& end, unsigned forPeriodCalendarUnit,
                                                              QString* periodDateFormat = nullptr);
    // The same with a budget; for the budget period the unit chosen from the
    // budget's length is written back.
    static std::vector<Date> calculateApropriateDatesFromDate(const Date& start, const Date& end,
                                                              const std::optional<BudgetPeriodLength>& forBudget,
                                                              unsigned& forPeriodCalendarUnit, QString* periodDateFormat = nullptr);

private:
    static OptionalDate readSyncTextFallbacks(DateFormatter& formatter, const QString& text);
};
