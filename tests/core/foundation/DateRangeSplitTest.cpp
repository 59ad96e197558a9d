// Date ranges cut into chart, report and budget periods.
#include "DateTestSupport.h"

#include "core/foundation/DateHelper.h"

#include <gtest/gtest.h>

namespace {

// Works in the zone that is current at the call, so it has to be called after the ScopedRegion is
// set up. Without h and mi it gives midnight, which is where period boundaries are expected.
Date ymd(int y, int m, int d, int h = 0, int mi = 0)
{
    return DateHelper::dateWithYear(y, m, d, h, mi, 0);
}

// Both ends are included, and the list is empty when from lies after to. The steps are 3600
// elapsed seconds, so an hour skipped by a clock change does not appear: a spring day in Berlin
// gives 23 entries.
std::vector<Date> everyHour(Date from, Date to)
{
    std::vector<Date> out;
    for (Date d = from; d <= to; d = d.dateByAddingTimeInterval(3600))
        out.push_back(d);
    return out;
}

} // namespace

// No unit is passed in: the function picks one from the length of the range and reports it through
// unit and label, which the next call overwrites. The expected lists start with the exact start
// and close with the exact end, with the period starts between them.
TEST(DateRangeSplit, UnitChosenFromTheLengthOfTheRange)
{
    for (const char* zone : {"UTC", "Europe/Berlin", "Australia/Sydney"}) {
        for (const char* locale : {"en_US", "de_DE"}) {
            ScopedRegion region(QString::fromLatin1(locale), QString::fromLatin1(zone));
            unsigned unit = 0;
            QString label;
            // A little over two years is cut at each 1 January, and the first and last pieces are
            // shorter than a year.
            EXPECT_EQ(DateHelper::calculateApropriateDatesPeriodsFromDate(ymd(2015, 1, 10), ymd(2017, 3, 20), unit, label),
                      (std::vector<Date>{ymd(2015, 1, 10), ymd(2016, 1, 1), ymd(2017, 1, 1), ymd(2017, 3, 20)}));
            EXPECT_EQ(unit, 4u);
            EXPECT_EQ(label, QStringLiteral("yyyy"));

            // These 65 days are cut by month, while the 36 days of the next range are cut by week,
            // so the switch between the two lies somewhere in between.
            EXPECT_EQ(DateHelper::calculateApropriateDatesPeriodsFromDate(ymd(2016, 1, 15), ymd(2016, 3, 20), unit, label),
                      (std::vector<Date>{ymd(2016, 1, 15), ymd(2016, 2, 1), ymd(2016, 3, 1), ymd(2016, 3, 20)}));
            EXPECT_EQ(unit, 8u);
            EXPECT_EQ(label, QStringLiteral("MMM"));

            const auto weeks = DateHelper::calculateApropriateDatesPeriodsFromDate(ymd(2016, 1, 15), ymd(2016, 2, 20), unit, label);
            EXPECT_EQ(unit, 8192u);
            EXPECT_EQ(label, QStringLiteral("w"));
            // Guards the access to weeks[1] below.
            ASSERT_GE(weeks.size(), 3u);
            // 15 January 2016 is a Friday: the next week begins on Sunday 17th
            // (United States) or Monday 18th (Germany).
            EXPECT_EQ(weeks[1], QString::fromLatin1(locale) == QStringLiteral("en_US") ? ymd(2016, 1, 17) : ymd(2016, 1, 18));
            EXPECT_EQ(weeks.back(), ymd(2016, 2, 20));

            // Starting the day before Europe's spring change: 23-hour day included.
            std::vector<Date> hours{ymd(2016, 3, 26, 10)};
            // The whole list has 48 instants in UTC and Sydney but 47 in Berlin, where 02:00 on 27
            // March does not exist. The start and the end are added by hand around the full hours.
            for (const Date& d : everyHour(ymd(2016, 3, 26, 11), ymd(2016, 3, 28, 8)))
                hours.push_back(d);
            hours.push_back(ymd(2016, 3, 28, 9));
            EXPECT_EQ(DateHelper::calculateApropriateDatesPeriodsFromDate(ymd(2016, 3, 26, 10), ymd(2016, 3, 28, 9), unit, label), hours);
            EXPECT_EQ(unit, 32u);
            EXPECT_EQ(label, QStringLiteral("HH"));

            const Date same = ymd(2016, 3, 5, 10, 30);
            // A range of no length still gets one month boundary, 1 April, between its two equal
            // ends, so this list is not in ascending order. The label is MM here, not the MMM of
            // the month split above.
            EXPECT_EQ(DateHelper::calculateApropriateDatesPeriodsFromDate(same, same, unit, label),
                      (std::vector<Date>{same, ymd(2016, 4, 1), same}));
            EXPECT_EQ(unit, 8u);
            EXPECT_EQ(label, QStringLiteral("MM"));
        }
    }
}

// Here the caller names the unit, and the label pointer may be left out. Boundaries are midnights
// of the region, even when the range starts at another time of day.
TEST(DateRangeSplit, GivenUnit)
{
    ScopedRegion region(QStringLiteral("de_DE"), QStringLiteral("Europe/Berlin"));
    QString label;
    EXPECT_EQ(DateHelper::calculateApropriateDatesFromDate(ymd(2016, 1, 15), ymd(2016, 4, 15), 8, &label),
              (std::vector<Date>{ymd(2016, 1, 15), ymd(2016, 2, 1), ymd(2016, 3, 1), ymd(2016, 4, 1), ymd(2016, 4, 15)}));
    EXPECT_EQ(label, QStringLiteral("MMM, yyyy"));
    // A range that starts or ends exactly on a boundary lists that date once, not twice.
    EXPECT_EQ(DateHelper::calculateApropriateDatesFromDate(ymd(2016, 2, 1), ymd(2016, 5, 1), 8),
              (std::vector<Date>{ymd(2016, 2, 1), ymd(2016, 3, 1), ymd(2016, 4, 1), ymd(2016, 5, 1)}));

    // Quarter boundaries are calendar quarters, not three-month steps from the start: 10 February
    // is followed by 1 April, not by 10 May.
    EXPECT_EQ(DateHelper::calculateApropriateDatesFromDate(ymd(2016, 2, 10), ymd(2016, 11, 30), 2048, &label),
              (std::vector<Date>{ymd(2016, 2, 10), ymd(2016, 4, 1), ymd(2016, 7, 1), ymd(2016, 10, 1), ymd(2016, 11, 30)}));
    EXPECT_EQ(label, QStringLiteral("QQ"));
    EXPECT_EQ(DateHelper::calculateApropriateDatesFromDate(ymd(2016, 4, 1), ymd(2016, 11, 30), 2048),
              (std::vector<Date>{ymd(2016, 4, 1), ymd(2016, 7, 1), ymd(2016, 10, 1), ymd(2016, 11, 30)}));
    // The quarter after December starts in the next year.
    EXPECT_EQ(DateHelper::calculateApropriateDatesFromDate(ymd(2016, 12, 5), ymd(2017, 5, 1), 2048),
              (std::vector<Date>{ymd(2016, 12, 5), ymd(2017, 1, 1), ymd(2017, 4, 1), ymd(2017, 5, 1)}));

    // 9 March is a Wednesday, so the first boundary is Monday 14 March at midnight. The week from
    // 21 to 28 March holds Berlin's spring change and is 167 hours long; steps of 168 hours would
    // land at 01:00 on the 28th, after the end.
    EXPECT_EQ(DateHelper::calculateApropriateDatesFromDate(ymd(2016, 3, 9, 12), ymd(2016, 3, 28), 8192, &label),
              (std::vector<Date>{ymd(2016, 3, 9, 12), ymd(2016, 3, 14), ymd(2016, 3, 21), ymd(2016, 3, 28)}));
    EXPECT_EQ(label, QStringLiteral("w"));
    // A Sunday start in a Monday-first region: its week ends that day.
    EXPECT_EQ(DateHelper::calculateApropriateDatesFromDate(ymd(2016, 3, 13, 12), ymd(2016, 3, 22), 8192),
              (std::vector<Date>{ymd(2016, 3, 13, 12), ymd(2016, 3, 14), ymd(2016, 3, 21), ymd(2016, 3, 22)}));

    EXPECT_EQ(DateHelper::calculateApropriateDatesFromDate(ymd(2015, 6, 1), ymd(2017, 6, 1), 4, &label),
              (std::vector<Date>{ymd(2015, 6, 1), ymd(2016, 1, 1), ymd(2017, 1, 1), ymd(2017, 6, 1)}));
    EXPECT_EQ(label, QStringLiteral("yyyy"));
    // The midnights of 27 and 28 March are only 23 hours apart here, so the boundaries have to
    // come from calendar days and not from adding 24 hours.
    EXPECT_EQ(DateHelper::calculateApropriateDatesFromDate(ymd(2016, 3, 26, 12), ymd(2016, 3, 28, 6), 16, &label),
              (std::vector<Date>{ymd(2016, 3, 26, 12), ymd(2016, 3, 27), ymd(2016, 3, 28), ymd(2016, 3, 28, 6)}));
    EXPECT_EQ(label, QStringLiteral("dd"));

    // An end before the first boundary, and an unknown unit.
    EXPECT_EQ(DateHelper::calculateApropriateDatesFromDate(ymd(2016, 1, 15), ymd(2016, 1, 31), 8),
              (std::vector<Date>{ymd(2016, 1, 15), ymd(2016, 1, 31)}));
    // A unit the function has no rule for is cut at month starts, but labelled MM instead of the
    // MMM, yyyy that unit 8 gives.
    EXPECT_EQ(DateHelper::calculateApropriateDatesFromDate(ymd(2016, 1, 15), ymd(2016, 3, 5), 512, &label),
              (std::vector<Date>{ymd(2016, 1, 15), ymd(2016, 2, 1), ymd(2016, 3, 1), ymd(2016, 3, 5)}));
    EXPECT_EQ(label, QStringLiteral("MM"));
}

TEST(DateRangeSplit, BudgetPeriods)
{
    ScopedRegion region(QStringLiteral("en_US"), QStringLiteral("America/New_York"));
    struct Case { double duration; double units; unsigned chosen; const char* label; };
    // The length of a period decides the split: of the periods given in days, 3 is cut by day, 7
    // and 14 by week, 30 by month and 365 by year. Twelve months count as a year, three months
    // stay with months.
    const Case cases[] = {
        {14, 16, 8192, "w"}, {3, 8, 8, "MMM"}, {12, 8, 4, "yyyy"}, {1, 4, 4, "yyyy"}, {2, 8192, 8192, "w"},
        {365, 16, 4, "yyyy"}, {30, 16, 8, "MMM"}, {7, 16, 8192, "w"}, {3, 16, 16, "dd"}, {1, 64, 2097152, "MM"},
    };
    for (const Case& c : cases) {
        // The unit goes in as a request and comes back as the choice, so it has to be set again
        // for every case; otherwise the previous case's answer would be the next request.
        unsigned unit = kCalendarUnitBudgetPeriod;
        QString label;
        const auto dates = DateHelper::calculateApropriateDatesFromDate(ymd(2016, 1, 13), ymd(2016, 3, 1),
                                                                        BudgetPeriodLength{c.duration, c.units}, unit, &label);
        EXPECT_EQ(unit, c.chosen) << c.duration << "/" << c.units;
        EXPECT_EQ(label, QString::fromLatin1(c.label)) << c.duration << "/" << c.units;
        EXPECT_EQ(dates.front(), ymd(2016, 1, 13));
        EXPECT_EQ(dates.back(), ymd(2016, 3, 1));
    }
    unsigned unit = kCalendarUnitBudgetPeriod;
    // A 14-day budget is cut at every week start, Sunday in this region, and not every 14 days: 13
    // January is a Wednesday and the first boundary is the 17th.
    EXPECT_EQ(DateHelper::calculateApropriateDatesFromDate(ymd(2016, 1, 13), ymd(2016, 2, 10), BudgetPeriodLength{14, 16}, unit),
              (std::vector<Date>{ymd(2016, 1, 13), ymd(2016, 1, 17), ymd(2016, 1, 24), ymd(2016, 1, 31), ymd(2016, 2, 7), ymd(2016, 2, 10)}));
    // Without a budget the budget period is split by month.
    unit = kCalendarUnitBudgetPeriod;
    QString label;
    DateHelper::calculateApropriateDatesFromDate(ymd(2016, 1, 13), ymd(2016, 3, 1), std::nullopt, unit, &label);
    // With no length to go by, the request is handed back unchanged.
    EXPECT_EQ(unit, kCalendarUnitBudgetPeriod);
    EXPECT_EQ(label, QStringLiteral("MM"));
    // A day unit with a 7-day budget steps weeks from the start's day.
    unit = 16;
    // The boundaries are the Wednesdays 20 and 27 January, counted from the 13th, instead of the
    // region's Sundays. The start keeps its 09:00, but the steps fall on midnight.
    EXPECT_EQ(DateHelper::calculateApropriateDatesFromDate(ymd(2016, 1, 13, 9), ymd(2016, 2, 1), BudgetPeriodLength{7, 16}, unit, &label),
              (std::vector<Date>{ymd(2016, 1, 13, 9), ymd(2016, 1, 20), ymd(2016, 1, 27), ymd(2016, 2, 1)}));
    EXPECT_EQ(label, QStringLiteral("w"));
}
