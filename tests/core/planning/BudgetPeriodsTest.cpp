// Periods, the active period, the three ranges and the days left of a budget.
#include "BudgetsFixture.h"

namespace {

// Checks how a budget derives its periods, ranges and days left from its start date and its
// duration or end date, against a "now" that the tests set by hand. All but the last test build
// the budget field by field through bare(), so nothing but the stored dates and units feeds the
// results. The last test uses the fixture's monthly() and spend() instead, because it needs real
// per-period arrays that it can damage before it wakes the budget again.
class BudgetPeriodsTest : public BudgetsFixture {
protected:
    // The two kinds use different fields: a repeatable budget ignores end, and a one-time budget
    // ignores duration and units. That is why the case tables pass {} for the one and zeros for
    // the other.
    std::shared_ptr<Budget> bare(bool repeatable, const Date& start, qint64 duration, unsigned units, const Date& end = Date())
    {
        auto b = facade->dataAccessor()->createManagedObject<Budget>();
        b->setIsRepeatable(repeatable);
        b->setStartDate(start);
        if (repeatable) {
            b->setDuration(duration);
            // An older client's week unit is stored as it came.
            if (units == 256)
                b->setValueForKey(QStringLiteral("durationUnits"), QVariant(qlonglong(256)));
            else
                b->setDurationUnits(units);
        } else {
            b->setEndDate(end);
        }
        return b;
    }
};

TEST_F(BudgetPeriodsTest, ActivePeriodAndRangesFollowTheStartDate)
{
    struct Case {
        const char* name;
        bool repeatable;
        Date start;
        qint64 duration;
        unsigned units;
        Date end;
        Date now;
        Date activeStart;
        Date activeEnd;
        qint64 period;
    };
    // Period numbers count from 0. With ten-day periods from 1 January the starts are 1, 11, 21
    // and 31 January, so the 25th lies in number 2. With two-month periods from 31 January the
    // starts are 31 January, 31 March and 31 May, so 10 April lies in number 1. Before a future
    // start, period 0 is already the active one.
    const Case cases[] = {
        {"one-time before", false, day(2026, 3, 1), 0, 0, day(2026, 4, 1), day(2026, 2, 10), day(2026, 3, 1), day(2026, 4, 1), 0},
        {"one-time during", false, day(2026, 3, 1), 0, 0, day(2026, 4, 1), day(2026, 3, 10), day(2026, 3, 1), day(2026, 4, 1), 0},
        {"one-time after", false, day(2026, 3, 1), 0, 0, day(2026, 4, 1), day(2026, 5, 10), day(2026, 3, 1), day(2026, 4, 1), 0},
        {"monthly from 15 Jan on 3 Mar", true, day(2026, 1, 15), 1, 8, {}, day(2026, 3, 3), day(2026, 2, 15), day(2026, 3, 15), 1},
        {"two months from 31 Jan, in April", true, day(2026, 1, 31), 2, 8, {}, day(2026, 4, 10), day(2026, 3, 31), day(2026, 5, 31), 1},
        {"future start", true, day(2026, 6, 1), 1, 8, {}, day(2026, 3, 3), day(2026, 6, 1), day(2026, 7, 1), 0},
        {"old week unit 256", true, day(2026, 3, 2), 1, 256, {}, day(2026, 3, 10, 12), day(2026, 3, 9), day(2026, 3, 16), 1},
        {"days of 10", true, day(2026, 1, 1), 10, 16, {}, day(2026, 1, 25), day(2026, 1, 21), day(2026, 1, 31), 2},
        {"yearly", true, day(2024, 7, 1), 1, 4, {}, day(2026, 3, 3), day(2025, 7, 1), day(2026, 7, 1), 1},
    };
    for (const Case& c : cases) {
        setNow(c.now);
        auto b = bare(c.repeatable, c.start, c.duration, c.units, c.end);
        EXPECT_EQ(b->activeStartDate(), c.activeStart) << c.name;
        EXPECT_EQ(b->activeEndDate(), c.activeEnd) << c.name;
        EXPECT_EQ(b->currentPeriodNumber(), c.period) << c.name;
        // The end is exclusive: it belongs to the next period, and the budget's range stops at the
        // end of the active period.
        EXPECT_FALSE(b->isDateInBudgetRange(c.activeEnd)) << c.name;
        EXPECT_TRUE(b->isDateInBudgetActiveRange(c.activeStart)) << c.name;
        if (!c.repeatable) {
            // A one-time budget has a single period, so nothing in it counts as past, not even on
            // 10 May when it ended on 1 April.
            EXPECT_FALSE(b->isDateInBudgetPastRange(c.start)) << c.name;
        }
    }
}

// Period n starts n durations after the start date: 31 January plus 2 x 2 months is 31 May. The
// end of period 0 is the same date as the start of period 1, so periods leave no gap.
TEST_F(BudgetPeriodsTest, PeriodStartsComeFromTheStartDateNotFromThePreviousEnd)
{
    auto b = bare(true, day(2026, 1, 31), 2, 8);
    EXPECT_EQ(b->startDateForPeriodNum(1), day(2026, 3, 31));
    EXPECT_EQ(b->startDateForPeriodNum(2), day(2026, 5, 31));
    EXPECT_EQ(b->endDateForPeriodNum(0), day(2026, 3, 31));
    EXPECT_EQ(b->durationUnits(), 8u);
    auto week = bare(true, day(2026, 1, 1), 1, 256);
    // The getter translates the old week value that bare() wrote by key, so code that compares
    // units sees 8192 for weeks and needs no case for 256.
    EXPECT_EQ(week->durationUnits(), 8192u);
}

// On 3 March the active period runs from 15 February, so the past range covers 15 January up to
// that day. 23:00 on 14 February is its last hour, and 14 January precedes the budget altogether.
TEST_F(BudgetPeriodsTest, PastRangeAndPeriodNumbersOfAMonthlyBudget)
{
    setNow(day(2026, 3, 3));
    auto b = bare(true, day(2026, 1, 15), 1, 8);
    const Date lateFeb14 = day(2026, 2, 14, 23);
    EXPECT_TRUE(b->isDateInBudgetPastRange(lateFeb14));
    EXPECT_EQ(b->periodNumberForDate(lateFeb14), 0);
    EXPECT_FALSE(b->isDateInBudgetPastRange(day(2026, 1, 14)));
    EXPECT_FALSE(b->isDateInBudgetRange(day(2026, 1, 14)));
}

TEST_F(BudgetPeriodsTest, DaysLeftRoundUpToWholeDays)
{
    auto b = bare(false, day(2026, 3, 1), 0, 0, day(2026, 3, 10));
    setNow(day(2026, 3, 8, 23));  // 25 hours left
    EXPECT_EQ(b->budgetDaysLeft(), 2);
    setNow(day(2026, 3, 9));  // exactly 24 hours
    EXPECT_EQ(b->budgetDaysLeft(), 1);
    auto future = bare(true, day(2026, 6, 1), 1, 8);
    setNow(day(2026, 3, 3));
    // For a budget that has not begun, the count is the length of its first period, 1 June to 1
    // July, and not the 120 days from now to its end.
    EXPECT_EQ(future->budgetDaysLeft(), 30);
}

// A step of 0 or -3 months can never move forward to now, so the period number has to stay at 0,
// and hasValidPeriod() tells callers that the duration is unusable.
TEST_F(BudgetPeriodsTest, ARepeatingBudgetWithoutAUsableDurationStaysInItsFirstPeriod)
{
    // A record from another device may carry a duration of 0.
    for (qint64 duration : {0, -3}) {
        auto b = bare(true, day(2025, 1, 1), duration, 8);
        EXPECT_EQ(b->currentPeriodNumber(), 0) << duration;
        EXPECT_EQ(b->activeStartDate(), day(2025, 1, 1)) << duration;
        EXPECT_FALSE(b->hasValidPeriod()) << duration;
    }
}

TEST_F(BudgetPeriodsTest, IconNameDropsExtensionAndScale)
{
    auto b = bare(false, day(2026, 3, 1), 0, 0, day(2026, 4, 1));
    b->setIconFileName(QStringLiteral("tl2_category_icon_012@2x.png"));
    EXPECT_EQ(b->iconFileName(), QStringLiteral("tl2_category_icon_012"));
    b->setIconFileName(QStringLiteral("house.jpg"));
    EXPECT_EQ(b->iconFileName(), QStringLiteral("house"));
}

TEST_F(BudgetPeriodsTest, LoadRebuildsArraysThatDoNotFitTheCurrentPeriod)
{
    setNow(day(2026, 3, 3, 12));
    auto b = monthly("Food", 100, day(2026, 1, 1), {eur}, {food});
    spend(eur, 30, day(2026, 1, 10), {food}, {30});
    spend(eur, 20, day(2026, 3, 2), {food}, {20}, 1);
    const auto good = array(b);
    ASSERT_EQ(good, (std::vector<double>{30, 0, 20}));
    struct Case {
        const char* name;
        std::optional<std::vector<double>> all;
        std::optional<std::vector<double>> cleared;
    };
    // On 3 March a budget from 1 January is in period 2 and needs three entries. The last row has
    // two arrays of equal length, so only the comparison with the current period can find them too
    // short.
    const Case cases[] = {
        {"cleared-only array missing", good, std::nullopt},
        {"arrays of different lengths", good, std::vector<double>{30, 0}},
        {"arrays ending before the current period", std::vector<double>{30, 0}, std::vector<double>{30, 0}},
    };
    for (const Case& c : cases) {
        b->setPastPeriodsExpensesArray(c.all);
        b->setPastPeriodsClearedOnlyExpensesArray(c.cleared);
        // Called by hand to run the check made on load. The 20 of March was spent with status 1,
        // so the rebuilt cleared-only array holds 0 for that month.
        b->awakeFromFetch();
        EXPECT_EQ(array(b), good) << c.name;
        EXPECT_EQ(clearedArray(b), (std::vector<double>{30, 0, 0})) << c.name;
    }
}

} // namespace
