#pragma once
// A calendar over icu::Calendar: components of a date in a calendar system and
// time zone, dates built leniently from components (out-of-range values roll
// over), calendar addition (months clamp the day), and differences in units.
//
// A Calendar object belongs to one thread; every operation sets the ICU
// calendar up afresh, so nothing one call leaves behind changes the next.
#include "platform/foundation/Date.h"
#include "platform/foundation/TimeZone.h"

#include <QString>
#include <climits>
#include <memory>

#include <unicode/uversion.h>
U_NAMESPACE_BEGIN class Calendar; U_NAMESPACE_END

// Calendar unit codes. They are bit flags (or-ed to ask for several components),
// and budgets, scheduled transactions and reports store them, so the values are fixed.
enum CalendarUnit : unsigned {
    CalendarUnitEra = 2,
    CalendarUnitYear = 4,
    CalendarUnitMonth = 8,
    CalendarUnitDay = 16,
    CalendarUnitHour = 32,
    CalendarUnitMinute = 64,
    CalendarUnitSecond = 128,
    CalendarUnitWeekday = 512,
    CalendarUnitQuarter = 2048,
    CalendarUnitWeekOfMonth = 4096,
    CalendarUnitWeekOfYear = 8192,
    CalendarUnitYearForWeekOfYear = 16384,
};

// A set of calendar components; a field left at Undefined is not set.
struct DateComponents {
    static constexpr int Undefined = INT_MAX;

    int era = Undefined;
    int year = Undefined;
    int month = Undefined;  // 1-12
    int day = Undefined;
    int hour = Undefined;
    int minute = Undefined;
    int second = Undefined;
    int weekday = Undefined;  // 1 (Sunday) - 7 (Saturday)
    int quarter = Undefined;  // 1-4, read only
    int weekOfMonth = Undefined;
    int weekOfYear = Undefined;
    int yearForWeekOfYear = Undefined;

    static bool isSet(int v) { return v != Undefined; }
    bool operator==(const DateComponents&) const = default;
};

class Calendar {
public:
    // Calendar systems by their ICU names.
    static inline const QString Gregorian = QStringLiteral("gregorian");
    static inline const QString Japanese = QStringLiteral("japanese");
    static inline const QString Buddhist = QStringLiteral("buddhist");

    // The user's calendar: the system time zone, the first weekday and minimum
    // days in the first week of the user's region, and the calendar system the
    // user's locale names with its "calendar" keyword (Gregorian when it names
    // none: callers everywhere pass Gregorian years).
    static std::unique_ptr<Calendar> currentCalendar();
    // The calendar system of the user's calendar.
    static QString currentCalendarIdentifier();

    Calendar(const QString& calendarIdentifier, const QString& localeIdentifier, const TimeZone& zone);
    Calendar(const Calendar& other);
    Calendar& operator=(const Calendar& other);
    ~Calendar();

    QString calendarIdentifier() const { return m_identifier; }
    QString localeIdentifier() const { return m_localeIdentifier; }
    TimeZone timeZone() const { return m_zone; }
    void setTimeZone(const TimeZone& zone);

    // 1 (Sunday) - 7 (Saturday).
    int firstWeekday() const;
    int minimumDaysInFirstWeek() const;

    // The components named by the unit flags.
    DateComponents components(unsigned units, const Date& date) const;
    // One component (a single unit code).
    int component(unsigned unit, const Date& date) const;
    // The date the components name; unset components take their smallest value.
    OptionalDate dateFromComponents(const DateComponents& components) const;
    // Calendar addition, largest unit first; adding months or years clamps the day.
    Date dateByAddingComponents(const DateComponents& components, const Date& date) const;
    Date dateByAddingUnit(unsigned unit, int value, const Date& date) const;
    // The difference from one date to another broken into the units named
    // (each the whole count left after the larger units; negative when to < from).
    DateComponents componentsFromDateToDate(unsigned units, const Date& from, const Date& to) const;
    // Midnight of the date's day.
    Date startOfDay(const Date& date) const;

    icu::Calendar& icuCalendar() const { return *m_cal; }

private:
    void prepare(const Date& date) const;

    QString m_identifier;
    QString m_localeIdentifier;
    TimeZone m_zone;
    std::unique_ptr<icu::Calendar> m_cal;
};
