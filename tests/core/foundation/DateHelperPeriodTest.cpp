// Month, week and year boundaries, named periods, repeat units and the month grid.
#include "DateTestSupport.h"

#include "core/foundation/DateHelper.h"
#include "platform/foundation/CalendarHelper.h"
#include "platform/foundation/DateExtensions.h"

#include <gtest/gtest.h>

namespace {

// Builds the instant from wall-clock fields in the zone in force at the call, so it has to run
// after the ScopedRegion of its block is set up. Clock fields left out are zero: ymd(2016, 3, 5)
// is midnight.
Date ymd(int y, int m, int d, int h = 0, int mi = 0, int s = 0)
{
    return DateHelper::dateWithYear(y, m, d, h, mi, s);
}

} // namespace

// Month and year ends are the midnight that opens the last day, not its last second: a February
// 2016 date at 13:00 gives 29 February 00:00. The whole-month report periods further down end at
// 23:59:59 instead, so the two kinds of end cannot be swapped.
TEST(DateExtensionsCalendar, MonthYearAndDayBoundaries)
{
    for (const char* zone : kTestZones) {
        for (const char* locale : kTestLocales) {
            ScopedRegion region(QString::fromLatin1(locale), QString::fromLatin1(zone));
            // d runs 1, 8, 15, 22, 29, so the last pass starts on the month's own last day, which
            // must not move on into March.
            for (int d = 1; d <= 29; d += 7)
                EXPECT_EQ(dateMonthEnd(ymd(2016, 2, d, 13)), ymd(2016, 2, 29)) << locale << " " << zone;
            EXPECT_EQ(dateYearEnd(ymd(2015, 7, 4, 8)), ymd(2015, 12, 31));
            EXPECT_EQ(dateYearStart(ymd(2015, 7, 4, 8)), ymd(2015, 1, 1));
            EXPECT_EQ(dateMonthStart(ymd(2015, 7, 4, 8)), ymd(2015, 7, 1));
            // Stepping by a day drops the clock, so 08:00 becomes midnight, unlike the month steps
            // below, which keep 10:30.
            EXPECT_EQ(dateTomorrow(ymd(2015, 12, 31, 8)), ymd(2016, 1, 1));
            EXPECT_EQ(dateYesterday(ymd(2016, 3, 1, 8)), ymd(2016, 2, 29));
            EXPECT_EQ(dateWithoutTime(ymd(2016, 3, 1, 23, 59, 59)), ymd(2016, 3, 1));
            // Adding months clamps, setting a month rolls over.
            EXPECT_EQ(dateByAddingMonth(ymd(2016, 1, 31, 10, 30), 1), ymd(2016, 2, 29, 10, 30));
            EXPECT_EQ(dateByAddingMonth(ymd(2015, 1, 31, 10, 30), 1), ymd(2015, 2, 28, 10, 30));
            // Day 31 is kept when the month changes. February 2016 has 29 days, so 31 runs 2 days
            // over, to 2 March; February 2015 has 28, which makes it 3 March.
            EXPECT_EQ(dateBySettingMonth(ymd(2016, 1, 31, 10, 30), 2), ymd(2016, 3, 2, 10, 30));
            EXPECT_EQ(dateBySettingMonth(ymd(2015, 1, 31, 10, 30), 2), ymd(2015, 3, 3, 10, 30));
            EXPECT_EQ(dateBySettingDay(ymd(2016, 1, 15), 32), ymd(2016, 2, 1));
            // Second -1 of midnight on 1 January borrows through minute, hour, day, month and
            // year.
            EXPECT_EQ(dateBySettingSecond(ymd(2016, 1, 1), -1), ymd(2015, 12, 31, 23, 59, 59));
            EXPECT_EQ(dateByAddingYear(ymd(2016, 2, 29), 1), ymd(2017, 2, 28));
            EXPECT_EQ(dateBySettingHour(ymd(2016, 1, 15, 10, 11, 12), 7, 8, 9), ymd(2016, 1, 15, 7, 8, 9));
            EXPECT_TRUE(isEqualToDay(ymd(2016, 1, 15, 0, 0, 0), ymd(2016, 1, 15, 23, 59, 59)));
            EXPECT_FALSE(isEqualToDay(ymd(2016, 1, 15), ymd(2017, 1, 15)));
        }
    }
}

TEST(DateExtensionsCalendar, WeekStartIsTheFirstDayOfTheWeekHoldingTheDate)
{
    for (const char* zone : kTestZones) {
        {
            // Monday first.
            ScopedRegion region(QStringLiteral("de_DE"), QString::fromLatin1(zone));
            // 9 March 2016 is a Wednesday. The week end is the midnight that opens Sunday 13
            // March, the last day inside the week, whereas timePeriodEndDate gives the Monday
            // after it.
            EXPECT_EQ(dateWeekStart(ymd(2016, 3, 9, 15)), ymd(2016, 3, 7));
            EXPECT_EQ(dateWeekEnd(ymd(2016, 3, 9, 15)), ymd(2016, 3, 13));
            // Sunday is weekday 1 and the week starts on weekday 2, so the way back is (1 - 2 + 7)
            // % 7 = 6 days, to 7 March. Without the wrap the result would be 14 March, later than
            // the date itself.
            EXPECT_EQ(dateWeekStart(ymd(2016, 3, 13, 15)), ymd(2016, 3, 7)) << zone;
            EXPECT_EQ(dateWeekEnd(ymd(2016, 3, 13, 15)), ymd(2016, 3, 13));
            EXPECT_EQ(dateWeekStart(ymd(2016, 3, 7)), ymd(2016, 3, 7));
            // Across the spring change in Europe.
            EXPECT_EQ(dateWeekStart(ymd(2016, 3, 27, 12)), ymd(2016, 3, 21));
        }
        {
            // Sunday first.
            ScopedRegion region(QStringLiteral("en_US"), QString::fromLatin1(zone));
            // The same Sunday that closed the German week opens the American one, so the first
            // weekday has to come from the region.
            EXPECT_EQ(dateWeekStart(ymd(2016, 3, 13, 15)), ymd(2016, 3, 13));
            EXPECT_EQ(dateWeekStart(ymd(2016, 3, 12, 15)), ymd(2016, 3, 6));
            EXPECT_EQ(dateWeekEnd(ymd(2016, 3, 12, 15)), ymd(2016, 3, 12));
        }
    }
}

// The current time is passed in, which keeps the expected dates independent of the day the test
// runs.
TEST(DateHelperPeriods, ReportPeriodsForAFixedNow)
{
    for (const char* zone : kTestZones) {
        for (const char* locale : kTestLocales) {
            ScopedRegion region(QString::fromLatin1(locale), QString::fromLatin1(zone));
            // 14:00 is neither a midnight nor a last second, so a period that runs to or from now
            // cannot be mistaken for one cut at a day boundary.
            const Date now = ymd(2016, 3, 15, 14);
            struct Case { int code; Date start; Date end; };
            // Codes 0, 1, 5 and 12 are whole months or years, 2, 3, 4 and 7 stop at now, and 8 to
            // 11 start at now. The backward periods count the current month: code 3 starts on 1
            // October, which makes six months with March. The forward ones do not: code 9 ends on
            // 30 June, three months after March.
            const Case cases[] = {
                {0, ymd(2016, 3, 1), ymd(2016, 3, 31, 23, 59, 59)},
                {1, ymd(2016, 2, 1), ymd(2016, 2, 29, 23, 59, 59)},
                {2, ymd(2016, 1, 1), now},
                {3, ymd(2015, 10, 1), now},
                {4, ymd(2015, 4, 1), now},
                {5, ymd(2016, 1, 1), ymd(2016, 12, 31, 23, 59, 59)},
                {7, ymd(2016, 3, 1), now},
                {8, now, ymd(2016, 4, 30, 23, 59, 59)},
                {9, now, ymd(2016, 6, 30, 23, 59, 59)},
                {10, now, ymd(2016, 9, 30, 23, 59, 59)},
                {11, now, ymd(2017, 3, 31, 23, 59, 59)},
                {12, ymd(2015, 1, 1), ymd(2015, 12, 31, 23, 59, 59)},
            };
            for (const Case& c : cases) {
                EXPECT_EQ(DateHelper::startDateForPeriod(c.code, now), c.start) << c.code << " " << locale << " " << zone;
                EXPECT_EQ(DateHelper::endDateForPeriod(c.code, now), c.end) << c.code << " " << locale << " " << zone;
            }
            // Codes without a range give an empty result for both ends. Code 13 is among them
            // although periodNameForPeriodType has a name for it.
            for (int code : {6, 13, 14, -1}) {
                EXPECT_FALSE(DateHelper::startDateForPeriod(code, now)) << code;
                EXPECT_FALSE(DateHelper::endDateForPeriod(code, now)) << code;
            }
            EXPECT_EQ(DateHelper::timePeriodForecastStartDate(0, now), ymd(2016, 3, 1));
            EXPECT_EQ(DateHelper::timePeriodForecastEndDate(5, now), ymd(2016, 12, 31, 23, 59, 59));
            // For code 8 the forecast starts with the next month, 1 April, while
            // startDateForPeriod starts the same code at now. Code 9 starts at now in both.
            EXPECT_EQ(DateHelper::timePeriodForecastStartDate(8, now), ymd(2016, 4, 1));
            EXPECT_EQ(DateHelper::timePeriodForecastEndDate(8, now), ymd(2016, 4, 30, 23, 59, 59));
            EXPECT_EQ(DateHelper::timePeriodForecastStartDate(9, now), now);
            // Codes 2 and 12 reach back from now in the report periods, and the forecast has no
            // dates for them.
            EXPECT_FALSE(DateHelper::timePeriodForecastStartDate(2, now));
            EXPECT_FALSE(DateHelper::timePeriodForecastEndDate(12, now));
        }
    }
}

// The scheduled list numbers its periods differently from the reports: 0 is a week here and a
// month there. Its week, month and year ends are exclusive, the midnight after the last day, while
// code -1 ends at 23:59:59.
TEST(DateHelperPeriods, ScheduledListPeriodsForAFixedNow)
{
    ScopedRegion region(QStringLiteral("de_DE"), QStringLiteral("Europe/Berlin"));
    // A December date makes the month periods cross the year: the month after month 12 must become
    // January 2017.
    const Date dec10 = ymd(2016, 12, 10, 9, 30);
    EXPECT_EQ(DateHelper::timePeriodStartDate(-1, dec10), ymd(2016, 12, 10));
    EXPECT_EQ(DateHelper::timePeriodEndDate(-1, dec10), ymd(2016, 12, 10, 23, 59, 59));
    EXPECT_EQ(DateHelper::timePeriodStartDate(1, dec10), ymd(2016, 12, 1));
    EXPECT_EQ(DateHelper::timePeriodEndDate(1, dec10), ymd(2017, 1, 1));
    EXPECT_EQ(DateHelper::timePeriodEndDate(2, dec10), ymd(2017, 1, 1));
    EXPECT_EQ(DateHelper::timePeriodStartDate(4, dec10), ymd(2017, 1, 1));
    EXPECT_EQ(DateHelper::timePeriodEndDate(4, dec10), ymd(2017, 2, 1));
    EXPECT_EQ(DateHelper::timePeriodEndDate(5, dec10), ymd(2017, 4, 1));
    EXPECT_EQ(DateHelper::timePeriodStartDate(6, dec10), ymd(2017, 1, 1));
    EXPECT_EQ(DateHelper::timePeriodEndDate(6, dec10), ymd(2018, 1, 1));
    EXPECT_EQ(DateHelper::timePeriodStartDate(0, dec10), ymd(2016, 12, 5));
    EXPECT_EQ(DateHelper::timePeriodEndDate(0, dec10), ymd(2016, 12, 12));
    // The next week starts at the very instant the current one ends, 12 December 00:00, so an
    // entry at that midnight belongs to one week only if the end is taken as exclusive.
    EXPECT_EQ(DateHelper::timePeriodStartDate(3, dec10), ymd(2016, 12, 12));
    EXPECT_EQ(DateHelper::timePeriodEndDate(3, dec10), ymd(2016, 12, 19));
    EXPECT_EQ(DateHelper::timePeriodEndDate(7, dec10), dec10);
    EXPECT_EQ(DateHelper::timePeriodStartDate(8, dec10), dec10);
    // The open sides of codes 7 and 8 are real dates far away, not empty results. Only their
    // distance is checked, not the exact value.
    EXPECT_LT(*DateHelper::timePeriodStartDate(7, dec10), ymd(1000, 1, 1));
    EXPECT_GT(*DateHelper::timePeriodEndDate(8, dec10), ymd(3000, 1, 1));
    EXPECT_FALSE(DateHelper::timePeriodStartDate(9, dec10));

    // A Sunday belongs to the week that began the Monday before.
    const Date sunday = ymd(2016, 3, 13, 18);
    EXPECT_EQ(DateHelper::timePeriodStartDate(0, sunday), ymd(2016, 3, 7));
    EXPECT_EQ(DateHelper::timePeriodEndDate(0, sunday), ymd(2016, 3, 14));
    EXPECT_EQ(DateHelper::timePeriodStartDate(3, sunday), ymd(2016, 3, 14));

    // 31 December 2019 lies in the week that is week 1 of 2020.
    const Date dec31 = ymd(2019, 12, 31, 12);
    // Week number and calendar year do not belong together here: week 1 of 2019 began on 31
    // December 2018, a year too early. The week start therefore has to be found from the date
    // itself.
    EXPECT_EQ(weekOfYear(dec31), 1);
    EXPECT_EQ(DateHelper::timePeriodStartDate(0, dec31), ymd(2019, 12, 30));
    EXPECT_EQ(DateHelper::timePeriodEndDate(0, dec31), ymd(2020, 1, 6));
    EXPECT_EQ(DateHelper::timePeriodEndDate(3, dec31), ymd(2020, 1, 13));
}

TEST(DateHelperPeriods, SundayFirstWeeksInTheUS)
{
    ScopedRegion region(QStringLiteral("en_US"), QStringLiteral("America/New_York"));
    const Date dec31 = ymd(2016, 12, 31, 12);  // a Saturday
    EXPECT_EQ(DateHelper::timePeriodStartDate(0, dec31), ymd(2016, 12, 25));
    EXPECT_EQ(DateHelper::timePeriodEndDate(0, dec31), ymd(2017, 1, 1));
    // The week of the autumn change has 7 calendar days, not 7 x 24 hours.
    EXPECT_EQ(DateHelper::timePeriodEndDate(0, ymd(2016, 11, 2)), ymd(2016, 11, 6));
    // 6 November 2016 has 25 hours in New York. Adding 7 x 24 hours to its midnight would end at
    // 23:00 on 12 November instead of midnight on the 13th.
    EXPECT_EQ(DateHelper::timePeriodEndDate(3, ymd(2016, 11, 2)), ymd(2016, 11, 13));
}

TEST(DateHelperPeriods, NamesAreLocalised)
{
    EXPECT_EQ(DateHelper::periodNameForPeriodType(0), QStringLiteral("This month"));
    // Code 13 shares the name of code 0 but has no start or end date.
    EXPECT_EQ(DateHelper::periodNameForPeriodType(13), QStringLiteral("This month"));
    EXPECT_EQ(DateHelper::periodNameForPeriodType(12), QStringLiteral("Last year"));
    // An unknown code gives a null string, which Qt tells apart from an empty one.
    EXPECT_TRUE(DateHelper::periodNameForPeriodType(14).isNull());
    EXPECT_EQ(DateHelper::reportTimePeriodString(11), QStringLiteral("Next 12 months"));
    EXPECT_EQ(DateHelper::timePeriodString(0), QStringLiteral("This week"));
    EXPECT_EQ(DateHelper::timePeriodString(7), QStringLiteral("Overdue"));
    EXPECT_EQ(DateHelper::timePeriodString(8), QStringLiteral("After now"));
    EXPECT_EQ(DateHelper::calendarUnitName(64), QStringLiteral("Minute"));
    EXPECT_EQ(DateHelper::calendarUnitsName(8192), QStringLiteral("Weeks"));
    EXPECT_TRUE(DateHelper::calendarUnitName(2048).isNull());
}

TEST(DateHelperPeriods, RepeatUnitsAndWholePeriods)
{
    ScopedRegion region(QStringLiteral("fr_FR"), QStringLiteral("Europe/Berlin"));
    // The unit is a number with one bit set: 4 steps by years, 8 by months, 16 by days and 8192 by
    // weeks. Months clamp as in dateByAddingMonth.
    EXPECT_EQ(DateHelper::dateWithStartDate(ymd(2016, 1, 31, 10, 30), 8, 1), ymd(2016, 2, 29, 10, 30));
    EXPECT_EQ(DateHelper::dateWithStartDate(ymd(2016, 1, 31, 10, 30), 4, 2), ymd(2018, 1, 31, 10, 30));
    // The step crosses the spring change of 27 March, yet the clock stays at 10:30, so 335 hours
    // pass rather than 336.
    EXPECT_EQ(DateHelper::dateWithStartDate(ymd(2016, 3, 20, 10, 30), 8192, 2), ymd(2016, 4, 3, 10, 30));
    EXPECT_EQ(DateHelper::dateWithStartDate(ymd(2016, 3, 26, 10, 30), 16, 1), ymd(2016, 3, 27, 10, 30));
    // Unit 32 is not a repeat step: the start comes back unchanged.
    EXPECT_EQ(DateHelper::dateWithStartDate(ymd(2016, 3, 26, 10, 30), 32, 5), ymd(2016, 3, 26, 10, 30));
    EXPECT_EQ(DateHelper::timePeriodEndDateWithStartDate(ymd(2016, 1, 31, 10, 30), 8, 1), ymd(2016, 2, 29));
    // One week leaves the end on 31 January, a Sunday that closes its week, and not on 7 February.
    // The clock of the start is dropped.
    EXPECT_EQ(DateHelper::timePeriodEndDateWithStartDate(ymd(2016, 1, 31, 10, 30), 8192, 1), ymd(2016, 1, 31));

    struct Case { Date start; Date end; unsigned units; int count; int expected; };
    // Only complete periods count. From 15 January to 14 April the third month is a day short, so
    // 2; 12 months in steps of 3 give 4; 29 full days in steps of 10 give 2. A count of 0, an end
    // before the start and unit 64 all give 0.
    const Case cases[] = {
        {ymd(2016, 1, 15), ymd(2016, 4, 14), 8, 1, 2},
        {ymd(2016, 1, 1), ymd(2017, 1, 1), 8, 3, 4},
        {ymd(2016, 1, 1), ymd(2017, 1, 1), 8, 0, 0},
        {ymd(2017, 1, 1), ymd(2016, 1, 1), 8, 1, 0},
        {ymd(2016, 3, 7, 10), ymd(2016, 3, 20, 9), 8192, 1, 1},
        {ymd(2016, 3, 7, 10), ymd(2016, 3, 21, 10), 8192, 1, 2},
        {ymd(2016, 2, 29), ymd(2020, 2, 28), 4, 1, 3},
        {ymd(2016, 2, 29), ymd(2020, 2, 29), 4, 2, 2},
        {ymd(2016, 3, 1, 12), ymd(2016, 3, 31, 11), 16, 10, 2},
        {ymd(2016, 3, 1), ymd(2016, 3, 31), 64, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DateHelper::numberOfPeriodsFromStartDate(c.start, c.end, c.units, c.count), c.expected)
            << c.units << " x" << c.count;

    // These two noons are 47 hours apart because of the spring change, so dividing by 24 hours
    // would give 1.
    EXPECT_EQ(DateHelper::daysBetweenFromDate(ymd(2016, 3, 26, 12), ymd(2016, 3, 28, 12)), 2);
    EXPECT_EQ(DateHelper::daysBetweenFromDate(ymd(2016, 3, 28, 12), ymd(2016, 3, 26, 12)), -2);
    // With the last argument true the time of day counts: 11:00 is an hour short of the second
    // full day.
    EXPECT_EQ(DateHelper::daysBetweenFromDate(ymd(2016, 3, 26, 12), ymd(2016, 3, 28, 11), true), 1);
}

TEST(DateHelperPeriods, MonthGridStarts)
{
    for (const char* zone : kTestZones) {
        ScopedRegion region(QStringLiteral("de_DE"), QString::fromLatin1(zone));
        struct Case { int month; unsigned offset; Date start; };
        // The offset is the number of cells before the first of the month. 1 March 2016 is a
        // Tuesday, so one cell; 1 May is a Sunday, so six; 1 August is a Monday, so none.
        for (const Case& c : {Case{3, 1, ymd(2016, 2, 29)}, Case{5, 6, ymd(2016, 4, 25)}, Case{8, 0, ymd(2016, 8, 1)}}) {
            // 99 cannot be an offset within a week, so a call that leaves the output unwritten
            // fails even where 0 is expected.
            unsigned offset = 99;
            EXPECT_EQ(DateHelper::startDateForCalendarMonth(c.month, 2016, &offset), c.start) << c.month << " " << zone;
            EXPECT_EQ(offset, c.offset) << c.month;
        }
        EXPECT_EQ(DateHelper::startDateForCalendarMonth(8, 2016), ymd(2016, 8, 1));
    }
    ScopedRegion us(QStringLiteral("en_US"), QStringLiteral("America/New_York"));
    unsigned offset = 99;
    // With Sunday first, 1 May opens its own row, while March now needs two cells, 28 and 29
    // February.
    EXPECT_EQ(DateHelper::startDateForCalendarMonth(5, 2016, &offset), ymd(2016, 5, 1));
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(DateHelper::startDateForCalendarMonth(3, 2016, &offset), ymd(2016, 2, 28));
    EXPECT_EQ(offset, 2u);
}
