#include "core/manager/FacadeSubsystems.h"
#include "core/manager/TalloraManager.h"

#include "support/QuietSubsystems.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

// Records the (virtual) time of every call the start-up timers make.
struct Calls {
    std::shared_ptr<ManualClock> clock;
    std::map<QString, std::vector<double>> at;
    void hit(const QString& what) { at[what].push_back(clock->now()); }
};

struct FakeBudgets : testsupport::QuietBudgets {
    Calls* calls;
    explicit FakeBudgets(Calls* c) : calls(c) {}
    void checkBudgetsNewPeriod() override { calls->hit("budgets"); }
    bool deleteBudget(const ObjectPtr&) override { return true; }
};

struct FakeScheduled : testsupport::QuietScheduledTransactions {
    Calls* calls;
    explicit FakeScheduled(Calls* c) : calls(c) {}
    void updateDueCounts() override { calls->hit("scheduled counts"); }
    void onScheduledTransactionsHandlerTimer() override { calls->hit("scheduled pass"); }
};

struct FakeBanking : OnlineBankingSubsystem {
    Calls* calls;
    explicit FakeBanking(Calls* c) : calls(c) {}
    void syncAllOnlineBankUsersInfo() override { calls->hit("bank users"); }
    void syncAllOnlineBankAccounts() override { calls->hit("bank accounts"); }
};

struct FakeSync : testsupport::QuietSync {
    Calls* calls;
    bool signedIn = true;
    explicit FakeSync(Calls* c) : calls(c) {}
    bool isReceiptStorageSignedIn() override { calls->hit("receipts check"); return signedIn; }
    void processReceiptQueue() override { calls->hit("receipts queue"); }
};

class FacadeTimersTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        FacadeSubsystems::reset();
    }
    void start(bool receiptsSignedIn)
    {
        calls.clock = std::make_shared<ManualClock>();
        FacadeSubsystems::setBudgets(std::make_shared<FakeBudgets>(&calls));
        FacadeSubsystems::setScheduledTransactions(std::make_shared<FakeScheduled>(&calls));
        FacadeSubsystems::setOnlineBanking(std::make_shared<FakeBanking>(&calls));
        auto sync = std::make_shared<FakeSync>(&calls);
        sync->signedIn = receiptsSignedIn;
        FacadeSubsystems::setSync(sync);
        TalloraManager::setClockForSharedManager(calls.clock);
        TalloraManager::sharedManager();
    }
    Calls calls;
};

using Times = std::vector<double>;

} // namespace

TEST_F(FacadeTimersTest, HandlersRunAtTheirFirstDelaysAndThenAtTheirIntervals)
{
    start(true);
    calls.clock->advance(610);
    // Two series of new-period passes, each pass arming the next 10 s later.
    Times budgetPasses;
    for (double t = 0.5; t <= 610; t += 10)
        budgetPasses.push_back(t);
    for (double t = 5; t <= 610; t += 10)
        budgetPasses.push_back(t);
    std::sort(budgetPasses.begin(), budgetPasses.end());
    EXPECT_EQ(calls.at["budgets"], budgetPasses);
    EXPECT_EQ(calls.at["scheduled counts"], (Times{1}));
    EXPECT_EQ(calls.at["scheduled pass"], (Times{60, 120, 180, 240, 300, 360, 420, 480, 540, 600}));
    EXPECT_EQ(calls.at["bank users"], (Times{3, 300, 600}));
    const Times& accounts = calls.at["bank accounts"];
    ASSERT_GE(accounts.size(), 3u);
    EXPECT_EQ((Times{accounts[0], accounts[1], accounts[2]}), (Times{7, 15, 30}));
    EXPECT_EQ(accounts.back(), 600);
    EXPECT_EQ(calls.at["receipts check"], (Times{3}));
    const Times& receipts = calls.at["receipts queue"];
    ASSERT_EQ(receipts.size(), 20u);
    EXPECT_EQ(receipts.front(), 33);
    EXPECT_EQ(receipts.back(), 603);
}

TEST_F(FacadeTimersTest, ReceiptQueueDoesNotRunWithoutASignedInStorage)
{
    start(false);
    calls.clock->advance(120);
    EXPECT_EQ(calls.at["receipts check"], (Times{3}));
    EXPECT_TRUE(calls.at["receipts queue"].empty());
}

TEST_F(FacadeTimersTest, AbsentSubsystemsAreSkippedAndTimersStopWithTheFacade)
{
    calls.clock = std::make_shared<ManualClock>();
    TalloraManager::setClockForSharedManager(calls.clock);
    TalloraManager::sharedManager();
    calls.clock->advance(100);  // nothing plugged in: nothing to call, nothing crashes
    EXPECT_GT(calls.clock->pendingCount(), 0);
    TalloraManager::destroySharedManagerForTesting();
    EXPECT_EQ(calls.clock->pendingCount(), 0);
    calls.clock->advance(1000);
}

TEST(MainLoopClock, FiresOnTheRealLoopAndStopsWhenInvalidated)
{
    MainLoopClock clock;
    int once = 0, repeated = 0;
    clock.singleShot(0.01, [&] { ++once; });
    auto timer = clock.repeating(0.01, [&] { ++repeated; });
    ASSERT_TRUE(testsupport::spinUntil([&] { return once == 1 && repeated >= 2; }, std::chrono::seconds(5)));
    timer->invalidate();
    const int seen = repeated;
    testsupport::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(repeated, seen);
    EXPECT_EQ(once, 1);
}
