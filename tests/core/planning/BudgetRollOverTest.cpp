// The periodic new-period check, driven by the facade's timers on a manual
// clock while the budgets' "now" is moved by hand.
#include "BudgetsFixture.h"

namespace {

class BudgetRollOverTest : public BudgetsFixture {
protected:
    // Runs the passes the timers make in the next 10 seconds (one of each series).
    void runPasses() { clock->advance(10); }
    int started(const std::shared_ptr<Budget>& b) const
    {
        return int(testsupport::countEvents(events, QStringLiteral("Budget new period started"), b));
    }
};

TEST_F(BudgetRollOverTest, AMonthlyBudgetRollsOverAtTheFirstPassOfTheNewMonth)
{
    nowValue = day(2026, 1, 20, 12);
    auto b = monthly("Food", 100, day(2026, 1, 1), {eur}, {food});
    auto january = spend(eur, 30, day(2026, 1, 10), {food}, {30});
    runPasses();
    EXPECT_EQ(started(b), 0);

    nowValue = day(2026, 1, 31, 18);
    runPasses();
    EXPECT_EQ(started(b), 0);
    b->setLastPeriodCheckDate(nowValue);

    nowValue = day(2026, 2, 1, 8);
    clearEvents();
    runPasses();
    EXPECT_EQ(started(b), 1);
    EXPECT_EQ(b->transactionsLinksCount(), 0u);
    EXPECT_EQ(b->pastPeriodsTransactionsLinksCount(), 1u);
    EXPECT_EQ(array(b), (std::vector<double>{30, 0}));
    EXPECT_EQ(b->lastPeriodCheckDate().value_or(Date()), nowValue);
    EXPECT_EQ(testsupport::countEvents(events, QStringLiteral("Budgets exceeded count changed")), 1);
    EXPECT_TRUE(saved());

    // Nothing more is due in February.
    clearEvents();
    const int commits = commitsDuring([&] { runPasses(); });
    EXPECT_EQ(started(b), 0);
    EXPECT_EQ(commits, 0);
}

TEST_F(BudgetRollOverTest, MissedMonthsAreCaughtUpInOnePass)
{
    nowValue = day(2026, 1, 20, 12);
    auto b = monthly("Food", 100, day(2026, 1, 1), {eur}, {food}, true);
    spend(eur, 30, day(2026, 1, 10), {food}, {30});
    nowValue = day(2026, 4, 5, 12);
    clearEvents();
    runPasses();
    EXPECT_EQ(started(b), 1);
    EXPECT_EQ(array(b), (std::vector<double>{30, 0, 0, 0}));
    EXPECT_EQ(clearedArray(b), (std::vector<double>{30, 0, 0, 0}));
    EXPECT_DOUBLE_EQ(b->activePeriodBalanceWithTransfers(), 400 - 30);
    EXPECT_EQ(b->pastPeriodsTransactionsLinksCount(), 1u);
}

TEST_F(BudgetRollOverTest, AFutureBudgetIsNotDueBeforeItStarts)
{
    nowValue = day(2026, 3, 3, 12);
    auto b = monthly("Later", 100, day(2026, 5, 1), {eur}, {food});
    b->setLastPeriodCheckDate(day(2026, 3, 1));
    runPasses();
    EXPECT_EQ(started(b), 0);
    nowValue = day(2026, 5, 1, 1);
    runPasses();
    EXPECT_EQ(started(b), 1);
}

TEST_F(BudgetRollOverTest, SettingTheClockBackRebuildsTheBudget)
{
    nowValue = day(2026, 3, 20, 12);
    auto b = monthly("Food", 100, day(2026, 1, 1), {eur}, {food});
    spend(eur, 30, day(2026, 3, 10), {food}, {30});
    spend(eur, 15, day(2026, 2, 10), {food}, {15});
    // The clock goes back into February: March's expense lies in the future.
    nowValue = day(2026, 2, 20, 12);
    clearEvents();
    runPasses();
    EXPECT_EQ(started(b), 1);
    EXPECT_EQ(array(b), (std::vector<double>{0, 15}));
    EXPECT_EQ(b->transactionsLinksCount(), 1u);
    EXPECT_EQ(b->pastPeriodsTransactionsLinksCount(), 0u);

    // A small step back inside the same period rebuilds too, and appends nothing.
    nowValue = day(2026, 2, 20, 11);
    clearEvents();
    runPasses();
    EXPECT_EQ(started(b), 1);
    EXPECT_EQ(array(b), (std::vector<double>{0, 15}));
}

TEST_F(BudgetRollOverTest, OneTimeBudgetsAreNeverTouched)
{
    nowValue = day(2026, 3, 3, 12);
    auto b = oneTime("Trip", 100, day(2026, 1, 1), day(2026, 2, 1), {eur}, {food});
    b->setLastPeriodCheckDate(day(2025, 1, 1));
    runPasses();
    EXPECT_EQ(started(b), 0);
}

TEST_F(BudgetRollOverTest, StoredBalanceAfterARollOverThatMovesTheLinks)
{
    struct Case {
        const char* name;
        bool carryOver;
        double balance;
    };
    const Case cases[] = {{"with carry-over", true, 350}, {"without carry-over", false, 150}};
    for (const Case& c : cases) {
        nowValue = day(2026, 2, 20, 12);
        auto f = fields(c.name, 100, day(2026, 1, 1), {eur}, {food});
        f.carriedBalance = 50;
        f.transferUnusedMoney = c.carryOver;
        auto b = budgets->createRepeatableBudgetForUser(user, f);
        EXPECT_DOUBLE_EQ(b->balance(), c.carryOver ? 50 : 150) << c.name << ": as filled";
        nowValue = day(2026, 3, 2, 12);
        budgets->updateBudgetForNewPeriod(b);
        EXPECT_DOUBLE_EQ(b->balance(), c.balance) << c.name;
        budgets->deleteBudget(b);
    }
}

} // namespace
