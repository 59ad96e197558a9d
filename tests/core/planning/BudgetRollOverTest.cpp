// The periodic new-period check, driven by the facade's timers on a manual
// clock while the budgets' "now" is moved by hand.
#include "BudgetsFixture.h"

#include <QRegularExpression>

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
    setNow(day(2026, 1, 20, 12));
    auto b = monthly("Food", 100, day(2026, 1, 1), {eur}, {food});
    auto january = spend(eur, 30, day(2026, 1, 10), {food}, {30});
    runPasses();
    EXPECT_EQ(started(b), 0);

    setNow(day(2026, 1, 31, 18));
    runPasses();
    EXPECT_EQ(started(b), 0);
    b->setLastPeriodCheckDate(now());

    setNow(day(2026, 2, 1, 8));
    clearEvents();
    runPasses();
    EXPECT_EQ(started(b), 1);
    EXPECT_EQ(b->transactionsLinksCount(), 0u);
    EXPECT_EQ(b->pastPeriodsTransactionsLinksCount(), 1u);
    EXPECT_EQ(array(b), (std::vector<double>{30, 0}));
    // Checked by the pass that rolled it over, on the facade's clock.
    EXPECT_FALSE(b->lastPeriodCheckDate().value_or(Date()) < day(2026, 2, 1, 8));
    EXPECT_FALSE(now() < b->lastPeriodCheckDate().value_or(Date()));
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
    setNow(day(2026, 1, 20, 12));
    auto b = monthly("Food", 100, day(2026, 1, 1), {eur}, {food}, true);
    spend(eur, 30, day(2026, 1, 10), {food}, {30});
    setNow(day(2026, 4, 5, 12));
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
    setNow(day(2026, 3, 3, 12));
    auto b = monthly("Later", 100, day(2026, 5, 1), {eur}, {food});
    b->setLastPeriodCheckDate(day(2026, 3, 1));
    runPasses();
    EXPECT_EQ(started(b), 0);
    setNow(day(2026, 5, 1, 1));
    runPasses();
    EXPECT_EQ(started(b), 1);
}

TEST_F(BudgetRollOverTest, SettingTheClockBackRebuildsTheBudget)
{
    setNow(day(2026, 3, 20, 12));
    auto b = monthly("Food", 100, day(2026, 1, 1), {eur}, {food});
    spend(eur, 30, day(2026, 3, 10), {food}, {30});
    spend(eur, 15, day(2026, 2, 10), {food}, {15});
    // The clock goes back into February: March's expense lies in the future.
    setNow(day(2026, 2, 20, 12));
    clearEvents();
    runPasses();
    EXPECT_EQ(started(b), 1);
    EXPECT_EQ(array(b), (std::vector<double>{0, 15}));
    EXPECT_EQ(b->transactionsLinksCount(), 1u);
    EXPECT_EQ(b->pastPeriodsTransactionsLinksCount(), 0u);

    // A small step back inside the same period rebuilds too, and appends nothing.
    setNow(day(2026, 2, 20, 11));
    clearEvents();
    runPasses();
    EXPECT_EQ(started(b), 1);
    EXPECT_EQ(array(b), (std::vector<double>{0, 15}));
}

TEST_F(BudgetRollOverTest, OneTimeBudgetsAreNeverTouched)
{
    setNow(day(2026, 3, 3, 12));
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
    // Filled in February: the carried balance and both months with carry-over.
    const double filled[] = {250, 150};
    size_t i = 0;
    for (const Case& c : cases) {
        setNow(day(2026, 2, 20, 12));
        auto f = fields(c.name, 100, day(2026, 1, 1), {eur}, {food});
        f.carriedBalance = 50;
        f.transferUnusedMoney = c.carryOver;
        auto b = budgets->createRepeatableBudgetForUser(user, f);
        EXPECT_DOUBLE_EQ(b->balance(), filled[i++]) << c.name << ": as filled";
        setNow(day(2026, 3, 2, 12));
        budgets->updateBudgetForNewPeriod(b);
        EXPECT_DOUBLE_EQ(b->balance(), c.balance) << c.name;
        budgets->deleteBudget(b);
    }
}

} // namespace

// The move and the rebuild are two ways to the same state: a roll-over with
// earlier periods behind it moves the links (it does not rebuild), and the
// stored balance and the sync record then equal those a rebuild gives.
TEST_F(BudgetRollOverTest, MoveAndRebuildStoreTheSameBalanceAndRecord)
{
    for (const bool carry : {false, true}) {
        SCOPED_TRACE(carry ? "carry-over" : "no carry-over");
        setNow(day(2026, 1, 20, 12));
        const auto category = carry ? fun : food;
        auto b = monthly(carry ? QStringLiteral("Carry") : QStringLiteral("Plain"), 100, day(2026, 1, 1), {eur}, {category}, carry);
        spend(eur, 30, day(2026, 1, 10), {category}, {30});
        setNow(day(2026, 2, 10, 12));
        runPasses();
        ASSERT_EQ(b->pastPeriodsTransactionsLinksCount(), 1u);
        auto januaryLink = b->pastPeriodsTransactionsLinks().front();
        spend(eur, 20, day(2026, 2, 12), {category}, {20});
        setNow(day(2026, 3, 5, 12));
        clearEvents();
        runPasses();
        EXPECT_EQ(started(b), 1);
        EXPECT_FALSE(januaryLink->isDeleted()) << "the links were moved, not rebuilt";
        EXPECT_EQ(b->pastPeriodsTransactionsLinksCount(), 2u);
        EXPECT_EQ(array(b), (std::vector<double>{30, 20, 0}));
        EXPECT_DOUBLE_EQ(b->balance(), carry ? 300 : 100);
        EXPECT_DOUBLE_EQ(b->remainingAmount(), carry ? 300 - 50 : 100);
        // The record without the check time (the rebuild runs a moment later).
        auto record = [&b] { return b->objectDataXML().remove(QRegularExpression(QStringLiteral(" lastPeriodCheckDate='[^']*'"))); };
        const double moved = b->balance();
        const QString movedRecord = record();

        budgets->clearAndRecalculateBudgetTransactionsAndPeriods(b);
        EXPECT_DOUBLE_EQ(b->balance(), moved);
        EXPECT_EQ(record(), movedRecord);
        EXPECT_EQ(array(b), (std::vector<double>{30, 20, 0}));
        EXPECT_DOUBLE_EQ(b->remainingAmount(), carry ? 300 - 50 : 100);
    }
}

// Days left, the period and the roll-over follow the facade's clock alone.
TEST_F(BudgetRollOverTest, DaysLeftAndPeriodFollowTheFacadeClock)
{
    setNow(day(2026, 3, 3, 12));
    auto b = monthly("Food", 100, day(2026, 1, 1), {eur}, {food});
    EXPECT_EQ(b->activeStartDate(), day(2026, 3, 1));
    const int before = b->budgetDaysLeft();
    setNow(day(2026, 3, 5, 12));
    EXPECT_EQ(b->budgetDaysLeft(), before - 2);
    clearEvents();
    setNow(day(2026, 4, 2, 12));
    EXPECT_EQ(b->activeStartDate(), day(2026, 4, 1));
    runPasses();
    EXPECT_EQ(started(b), 1);
    EXPECT_FALSE(b->lastPeriodCheckDate().value_or(Date()) < day(2026, 4, 1));
}
