// The occurrence arithmetic of schedules, in three time zones (one with a
// half-hour daylight-saving shift): occurrence dates from the anchor, the
// range searches, the day test and installments.
#include "core/foundation/DateHelper.h"
#include "core/foundation/ScheduledOccurrences.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/TimeZone.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const char* const kZones[] = {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe"};

// Runs each test once per zone. The dates in the tables are wall-clock times built after SetUp has
// set the zone, so one table serves all of them although the moments behind it differ.
class OccurrenceRuleTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { TimeZone::setSystemTimeZoneOverride(QString::fromLatin1(GetParam())); }
    void TearDown() override { TimeZone::setSystemTimeZoneOverride(QString()); }

    // Reads the override that SetUp puts in place, so it must not be used for static or global
    // dates.
    static Date day(int y, int m, int d, int h = 0, int mi = 0) { return DateHelper::dateWithYear(y, m, d, h, mi, 0); }
    // A repeating rule; without a last date it has no end.
    static OccurrenceRule rule(const Date& first, qint64 duration, unsigned units, OptionalDate last = std::nullopt)
    {
        OccurrenceRule r;
        r.firstExecuteDate = first;
        r.isRepeatable = true;
        r.duration = duration;
        r.durationUnits = units;
        r.lastExecuteDate = last;
        return r;
    }
    // Goes into the failure messages, because the same case runs in each zone.
    std::string zone() const { return GetParam(); }
};

TEST_P(OccurrenceRuleTest, OccurrencesComeFromTheAnchorInOneStep)
{
    struct Case {
        const char* name;
        Date first;
        qint64 duration;
        unsigned units;
        qint64 n;
        Date expected;
    };
    // Occurrences are numbered from 0 and reckoned from the anchor, never from the one before: 31
    // January plus two months is 31 March, while a step from the clamped 28 February would end on
    // 28 March. Three steps of 2 weeks are 42 days, from 6 January to 17 February.
    const Case cases[] = {
        {"occurrence 0 is the anchor itself", day(2025, 1, 31, 9, 30), 1, 8, 0, day(2025, 1, 31, 9, 30)},
        {"month-end anchor clamps in February", day(2025, 1, 31, 9, 30), 1, 8, 1, day(2025, 2, 28, 9, 30)},
        {"and is back on the 31st in March", day(2025, 1, 31, 9, 30), 1, 8, 2, day(2025, 3, 31, 9, 30)},
        {"leap-day anchor, yearly", day(2024, 2, 29, 12), 1, 4, 1, day(2025, 2, 28, 12)},
        {"leap-day anchor, four years on", day(2024, 2, 29, 12), 1, 4, 4, day(2028, 2, 29, 12)},
        {"daily across the spring change keeps the wall time", day(2025, 3, 1, 12), 1, 16, 60, day(2025, 4, 30, 12)},
        {"stored week unit 256 counts as weeks", day(2025, 1, 6, 8), 2, 256, 3, day(2025, 2, 17, 8)},
        {"week of year 8192", day(2025, 1, 6, 8), 1, 8192, 52, day(2026, 1, 5, 8)},
        {"an unknown unit stays on the anchor", day(2025, 1, 6, 8), 1, 32, 5, day(2025, 1, 6, 8)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rule(c.first, c.duration, c.units).dateOfOccurrence(c.n), c.expected) << zone() << ": " << c.name;
}

TEST_P(OccurrenceRuleTest, RangeSearchesHonourTheHalfOpenRangeAndTheEnd)
{
    const Date first = day(2025, 1, 10, 10);
    const OccurrenceRule monthly = rule(first, 1, 8);
    // Ends exactly on occurrence 2, which still belongs to the series.
    const OccurrenceRule threeOnly = rule(first, 1, 8, day(2025, 3, 10, 10));
    struct Case {
        const char* name;
        // A reference, so the rules above must outlive the table.
        const OccurrenceRule& r;
        Date from, to;
        qint64 first, last;
    };
    // The start of a range is included and its end is not; -1 means nothing was found. From
    // January 2025 to May 2100 are 75 years and 4 months, 904 steps, and July is 906.
    const Case cases[] = {
        {"range before the anchor", monthly, day(2024, 1, 1), day(2024, 12, 1), -1, -1},
        {"from at the anchor", monthly, first, day(2025, 4, 1), 0, 2},
        {"to equal to an occurrence excludes it", monthly, day(2025, 2, 1), day(2025, 4, 10, 10), 1, 2},
        {"far in the series", monthly, day(2100, 5, 1), day(2100, 8, 1), 904, 906},
        {"a range past the end is cut at the end", threeOnly, day(2025, 2, 1), day(2026, 1, 1), 1, 2},
        {"a range after the end holds nothing", threeOnly, day(2025, 4, 1), day(2026, 1, 1), -1, -1},
        {"an empty gap between two occurrences", monthly, day(2025, 2, 11), day(2025, 3, 9), -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.r.firstNumInRange(c.from, c.to), c.first) << zone() << ": " << c.name;
        EXPECT_EQ(c.r.lastNumInRange(c.from, c.to), c.last) << zone() << ": " << c.name;
    }
}

TEST_P(OccurrenceRuleTest, ARangeSearchOverAThirtyYearDailySeriesCostsAFewDozenDates)
{
    const OccurrenceRule daily = rule(day(2000, 1, 1, 7), 1, 16);
    // The counter keeps running across searches, so only the difference from here on is compared.
    const quint64 before = OccurrenceRule::dateComputations();
    // The range holds a single occurrence, number 10,957. A walk from the anchor would compute
    // about that many dates, against the 80 allowed below.
    const qint64 n = daily.firstNumInRange(day(2029, 12, 31), day(2030, 1, 1));
    EXPECT_EQ(daily.dateOfOccurrence(n), day(2029, 12, 31, 7)) << zone();
    EXPECT_LT(OccurrenceRule::dateComputations() - before, 80u) << zone();
}

// The range searches against a walk over every occurrence, for ranges that
// start and end on occurrences, between them, before the anchor and past the
// end, in every unit; and a search deep in a series costs a handful of dates.
TEST_P(OccurrenceRuleTest, RangeSearchesAgreeWithAWalkOverTheSeries)
{
    const Date jan31 = day(2021, 1, 31, 9, 30);
    // Days, weeks, months and years, with single and longer steps. The last two rules end exactly
    // on an occurrence: 31 May 2022 is 16 months after the anchor, and 12 September 2021 is 32
    // weeks after it.
    const OccurrenceRule rules[] = {
        rule(jan31, 1, 16),           rule(jan31, 3, 16), rule(jan31, 1, 8192), rule(jan31, 2, 8192),
        rule(jan31, 1, 8),            rule(jan31, 2, 8),  rule(day(2020, 2, 29, 12), 1, 4),
        rule(jan31, 1, 8, day(2022, 5, 31, 9, 30)), rule(jan31, 1, 8192, day(2021, 9, 12, 9, 30)),
    };
    // Seconds from the January anchor, from 40 days before it to four years after, including one
    // second on either side.
    const double offsets[] = {-40 * 86400.0, -1, 0, 1, 3600, 86400 * 17.5, 86400 * 200.25, 86400 * 700.0, 86400 * 1460.0};
    const double spans[] = {1, 86400, 86400 * 9, 86400 * 42, 86400 * 400};
    for (const OccurrenceRule& r : rules) {
        std::vector<Date> series;
        // 2,000 occurrences are enough even for the daily rule: the latest range ends 1,460 + 400
        // = 1,860 days after the anchor. installments() is asked only when there is an end, since
        // it gives 0 for an endless rule.
        for (qint64 n = 0; n < 2000 && (r.lastExecuteDate ? n < r.installments() : true); ++n)
            series.push_back(r.dateOfOccurrence(n));
        std::vector<Date> probes;
        for (double o : offsets)
            probes.push_back(jan31.dateByAddingTimeInterval(o));
        // These ranges start exactly on an occurrence. The monthly rule with an end has 17
        // occurrences, so the size check leaves out its number 30.
        for (size_t n : {size_t(1), size_t(7), size_t(30)})
            if (n < series.size())
                probes.push_back(series[n]);
        for (const Date& from : probes)
            for (double span : spans) {
                const Date to = from.dateByAddingTimeInterval(span);
                qint64 first = -1, last = -1;
                // first keeps the earliest hit and last moves on to the latest. With no hit both
                // stay at -1, which is what the searches return for an empty range.
                for (size_t n = 0; n < series.size(); ++n)
                    if (!(series[n] < from) && series[n] < to) {
                        if (first < 0)
                            first = qint64(n);
                        last = qint64(n);
                    }
                const QString what = QStringLiteral("every %1 of unit %2 from %3 for %4 s")
                                         .arg(r.duration)
                                         .arg(r.durationUnits)
                                         .arg(from.timeIntervalSince1970())
                                         .arg(span);
                EXPECT_EQ(r.firstNumInRange(from, to), first) << zone() << ": " << what.toStdString();
                EXPECT_EQ(r.lastNumInRange(from, to), last) << zone() << ": " << what.toStdString();
            }
    }
    const OccurrenceRule weekly = rule(jan31, 1, 8192);
    const quint64 before = OccurrenceRule::dateComputations();
    // 526 weeks after 31 January 2021 is 2 March 2031, the first occurrence in the range; number
    // 525 falls on 23 February.
    EXPECT_EQ(weekly.firstNumInRange(day(2031, 3, 1), day(2031, 4, 12)), 526) << zone();
    EXPECT_LT(OccurrenceRule::dateComputations() - before, 10u) << zone();
}

TEST_P(OccurrenceRuleTest, TheDayTestFindsEveryOccurrenceDayAndNoOther)
{
    struct Case {
        const char* name;
        OccurrenceRule r;
        Date asked;
        bool expected;
    };
    const Date jan15 = day(2024, 1, 15, 18);
    const Date jan31 = day(2025, 1, 31, 9);
    // The asked dates are midnights while the occurrences come later in the day, so the day has to
    // match and not the time. Every 5 months from January 2024 gives June and, 15 months on, April
    // 2025, but not January 2025, as 12 is no multiple of 5. From 20 March to 7 April are 18 days,
    // six steps of 3.
    const Case cases[] = {
        {"the anchor's day", rule(jan15, 5, 8), day(2024, 1, 15), true},
        {"the day before the anchor", rule(jan15, 5, 8), day(2024, 1, 14), false},
        {"every 5 months: June", rule(jan15, 5, 8), day(2024, 6, 15), true},
        {"every 5 months: the next April (15 months on)", rule(jan15, 5, 8), day(2025, 4, 15), true},
        {"every 5 months: not 12 months on", rule(jan15, 5, 8), day(2025, 1, 15), false},
        {"every 5 months: not the day after", rule(jan15, 5, 8), day(2024, 6, 16), false},
        {"month-end anchor, February's last day", rule(jan31, 1, 8), day(2025, 2, 28), true},
        {"month-end anchor, March 31", rule(jan31, 1, 8), day(2025, 3, 31), true},
        {"month-end anchor, not March 28", rule(jan31, 1, 8), day(2025, 3, 28), false},
        {"every 3 days across the spring change", rule(day(2025, 3, 20, 23, 30), 3, 16), day(2025, 4, 7), true},
        {"every 3 days, off by one", rule(day(2025, 3, 20, 23, 30), 3, 16), day(2025, 4, 8), false},
        {"every 2 weeks (8192)", rule(day(2025, 3, 3, 8), 2, 8192), day(2025, 4, 28), true},
        {"every 2 weeks, odd week", rule(day(2025, 3, 3, 8), 2, 8192), day(2025, 4, 21), false},
        {"yearly leap-day anchor in a common year", rule(day(2024, 2, 29, 12), 1, 4), day(2025, 2, 28), true},
        {"after the end", rule(jan15, 1, 8, day(2024, 3, 15, 18)), day(2024, 4, 15), false},
        {"the end's own day", rule(jan15, 1, 8, day(2024, 3, 15, 18)), day(2024, 3, 15), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.r.isScheduledForDay(c.asked), c.expected) << zone() << ": " << c.name;

    OccurrenceRule once = rule(jan15, 1, 8);
    // The period of one month stays set but must be ignored, so February no longer matches.
    once.isRepeatable = false;
    EXPECT_TRUE(once.isScheduledForDay(day(2024, 1, 15))) << zone();
    EXPECT_FALSE(once.isScheduledForDay(day(2024, 2, 15))) << zone();
}

TEST_P(OccurrenceRuleTest, InstallmentsAreCountedFromTheEndDate)
{
    OccurrenceRule r = rule(day(2025, 5, 10, 9), 1, 8);
    // Without an end date there is nothing to count, and the answer is 0.
    EXPECT_EQ(r.installments(), 0) << zone();
    // The anchor is the first installment, so three of them take two steps: 10 May, June and July.
    r.lastExecuteDate = r.lastDateForInstallments(3);
    ASSERT_TRUE(r.lastExecuteDate);
    EXPECT_EQ(*r.lastExecuteDate, day(2025, 7, 10, 9)) << zone();
    EXPECT_EQ(r.installments(), 3) << zone();
    EXPECT_FALSE(r.lastDateForInstallments(0)) << zone();

    // Twelve installments are 11 steps of 14 days, from 1 January to 4 June. Each of the zones
    // changes its clocks in between, so counting by elapsed seconds would not come out even.
    OccurrenceRule fortnightly = rule(day(2025, 1, 1, 9), 14, 16);
    fortnightly.lastExecuteDate = fortnightly.lastDateForInstallments(12);
    EXPECT_EQ(fortnightly.installments(), 12) << zone();
}

TEST_P(OccurrenceRuleTest, ARuleWithoutAValidPeriodHasOnlyItsAnchor)
{
    // Neither a zero nor a negative duration can move forward, so the rule must count as not
    // repeating.
    for (qint64 duration : {qint64(0), qint64(-3)}) {
        const OccurrenceRule bad = rule(day(2025, 1, 10, 10), duration, 8);
        EXPECT_FALSE(bad.repeats());
        // The anchor lies before this range, so nothing is found; the wider range below includes
        // it and finds number 0.
        EXPECT_EQ(bad.firstNumInRange(day(2025, 2, 1), day(2030, 1, 1)), -1) << zone();
        EXPECT_EQ(bad.lastNumInRange(day(2024, 1, 1), day(2030, 1, 1)), 0) << zone();
    }
    // The duration is valid here but the unit is not known, so no occurrence leaves the anchor and
    // the search must still come to an end.
    const OccurrenceRule unknownUnit = rule(day(2025, 1, 10, 10), 1, 2048);
    EXPECT_EQ(unknownUnit.firstNumInRange(day(2025, 2, 1), day(2030, 1, 1)), -1) << zone();
}

// The test names end in the zone's index in kZones, so a name ending in /2 ran in
// Australia/Lord_Howe.
INSTANTIATE_TEST_SUITE_P(Zones, OccurrenceRuleTest, ::testing::ValuesIn(kZones));

} // namespace
