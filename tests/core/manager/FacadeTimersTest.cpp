/*
 * Checks when the facade's start-up timers call the subsystems, and how the real main loop runs
 * timers and queued steps. The facade tests plug in fakes that share one Calls record, create the
 * facade on a ManualClock and advance that clock, so ten minutes of timer calls are compared as
 * exact virtual seconds. The MainLoopClock and LoopTurns tests use real time instead: they spin
 * the loop until a condition holds and then check order and counts.
 */
#include "core/manager/AfterTimers.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/TalloraManager.h"

#include "support/QuietSubsystems.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <iterator>
#include <map>
#include <thread>

namespace {

// Records the (virtual) time of every call the start-up timers make.
struct Calls {
    // Has to be set before any fake is called, since hit() reads the time from it.
    std::shared_ptr<ManualClock> clock;
    std::map<QString, std::vector<double>> at;
    // Calls are appended as they happen, so each list is in time order.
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

// Records both steps of receipt handling: the question whether the storage is signed in, and the
// queue run that depends on a yes.
struct FakeSync : testsupport::QuietSync {
    Calls* calls;
    bool signedIn = true;
    explicit FakeSync(Calls* c) : calls(c) {}
    bool isReceiptStorageSignedIn() override { calls->hit("receipts check"); return signedIn; }
    void processReceiptQueue() override { calls->hit("receipts queue"); }
};

class FacadeTimersTest : public ::testing::Test {
protected:
    // The facade goes first, while its clock and the fakes still exist. The reset then lets go of
    // the fakes, which hold a plain pointer to this fixture's calls and must not be used after it.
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
        // The clock must be in place before sharedManager() creates the facade, or the start-up
        // timers would not run on virtual time.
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
    // Gives 0.5, 10.5 and so on up to 600.5, which is 61 passes; the next, at 610.5, lies beyond
    // the 610 s advanced.
    for (double t = 0.5; t <= 610; t += 10)
        budgetPasses.push_back(t);
    // The second series runs from 5 to 605, another 61 passes, so 122 are expected in all.
    for (double t = 5; t <= 610; t += 10)
        budgetPasses.push_back(t);
    // The two series were appended one after the other, but the calls were recorded in time order,
    // so the expected times need sorting.
    std::sort(budgetPasses.begin(), budgetPasses.end());
    EXPECT_EQ(calls.at["budgets"], budgetPasses);
    EXPECT_EQ(calls.at["scheduled counts"], (Times{1}));
    EXPECT_EQ(calls.at["scheduled pass"], (Times{60, 120, 180, 240, 300, 360, 420, 480, 540, 600}));
    // The first call comes early, at 3 s, and doesn't shift the later ones: they fall on 300 and
    // 600, not on 303 and 603.
    EXPECT_EQ(calls.at["bank users"], (Times{3, 300, 600}));
    // Only the first three calls and the last are pinned. The early call at 7 s again leaves the
    // later ones on round times, 15 and 30.
    const Times& accounts = calls.at["bank accounts"];
    ASSERT_GE(accounts.size(), 3u);
    EXPECT_EQ((Times{accounts[0], accounts[1], accounts[2]}), (Times{7, 15, 30}));
    EXPECT_EQ(accounts.back(), 600);
    EXPECT_EQ(calls.at["receipts check"], (Times{3}));
    // The queue starts 30 s after the check at 3 s and repeats every 30 s: from 33 to 603 is 19
    // intervals, so 20 calls.
    const Times& receipts = calls.at["receipts queue"];
    ASSERT_EQ(receipts.size(), 20u);
    EXPECT_EQ(receipts.front(), 33);
    EXPECT_EQ(receipts.back(), 603);
}

TEST_F(FacadeTimersTest, ReceiptQueueDoesNotRunWithoutASignedInStorage)
{
    start(false);
    // Long enough to tell: with a signed-in storage the queue would have run at 33, 63 and 93 s.
    calls.clock->advance(120);
    EXPECT_EQ(calls.at["receipts check"], (Times{3}));
    // A name that was never hit has no entry; operator[] adds an empty list for it, so this reads
    // as no calls.
    EXPECT_TRUE(calls.at["receipts queue"].empty());
}

TEST_F(FacadeTimersTest, AbsentSubsystemsAreSkippedAndTimersStopWithTheFacade)
{
    calls.clock = std::make_shared<ManualClock>();
    TalloraManager::setClockForSharedManager(calls.clock);
    TalloraManager::sharedManager();
    calls.clock->advance(100);  // nothing plugged in: nothing to call, nothing crashes
    // The timers are armed even with no subsystem present, which gives the zero after the facade's
    // end its meaning.
    EXPECT_GT(calls.clock->pendingCount(), 0);
    TalloraManager::destroySharedManagerForTesting();
    EXPECT_EQ(calls.clock->pendingCount(), 0);
    // A timer that outlived the facade would fire here and call into a destroyed object.
    calls.clock->advance(1000);
}

TEST(MainLoopClock, FiresOnTheRealLoopAndStopsWhenInvalidated)
{
    MainLoopClock clock;
    int once = 0, repeated = 0;
    clock.singleShot(0.01, [&] { ++once; });
    auto timer = clock.repeating(0.01, [&] { ++repeated; });
    // Waiting for two repeats shows that the timer goes on after its first shot, before it is
    // stopped.
    ASSERT_TRUE(testsupport::spinUntil([&] { return once == 1 && repeated >= 2; }, std::chrono::seconds(5)));
    timer->invalidate();
    const int seen = repeated;
    // Five times the 10 ms interval, so a timer still running would have raised the count by now.
    testsupport::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(repeated, seen);
    EXPECT_EQ(once, 1);
}

// Steps split over loop turns: in the order queued (from the main thread
// and from another), one a pass of the loop's timers, with a timer that is
// due getting its turn between two steps; a step that spins the loop lets
// the next one run inside it; a delayed step waits its delay.
TEST(LoopTurns, StepsRunInOrderOneATurnWithDueTimersBetween)
{
    std::vector<QString> log;
    QTimer ticker;
    // A zero interval makes the ticker due on every pass of the loop, so it can show up between
    // any two steps.
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // Ticks in a row are logged as one, so the log holds just what matters: whether a tick
        // came between two steps.
        if (log.empty() || log.back() != QLatin1String("tick"))
            log.push_back(QStringLiteral("tick"));
    });
    ticker.start();
    for (int i = 0; i < 3; ++i)
        loop_turns::afterTimers([&log, i] { log.push_back(QStringLiteral("main %1").arg(i)); });
    std::thread worker([&log] {
        for (int i = 0; i < 3; ++i)
            loop_turns::afterTimers([&log, i] { log.push_back(QStringLiteral("worker %1").arg(i)); });
    });
    // All six steps are queued before the loop turns, the main thread's three first, which makes
    // the expected order fixed.
    worker.join();
    auto steps = [&log] {
        std::vector<QString> out;
        std::copy_if(log.begin(), log.end(), std::back_inserter(out), [](const QString& s) { return s != QLatin1String("tick"); });
        return out;
    };
    ASSERT_TRUE(testsupport::spinUntil([&] { return steps().size() == 6; }, std::chrono::seconds(5)));
    ticker.stop();
    EXPECT_EQ(steps(), (std::vector<QString>{"main 0", "main 1", "main 2", "worker 0", "worker 1", "worker 2"}));
    // Two neighbours that are both steps mean that no tick came between them, so they ran in one
    // turn.
    for (size_t i = 1; i < log.size(); ++i)
        EXPECT_FALSE(log[i] != QLatin1String("tick") && log[i - 1] != QLatin1String("tick")) << "two steps in one turn: " << log[i - 1].toStdString()
                                                                                               << ", " << log[i].toStdString();
    EXPECT_EQ(loop_turns::stepsWaiting(), 0);

    // Nested: the outer step waits on the loop for the step queued after it.
    bool inner = false, outerSawInner = false;
    loop_turns::afterTimers([&] { outerSawInner = testsupport::spinUntil([&] { return inner; }, std::chrono::seconds(5)); });
    loop_turns::afterTimers([&] { inner = true; });
    ASSERT_TRUE(testsupport::spinUntil([&] { return inner; }, std::chrono::seconds(5)));
    // inner turns true inside the outer step's own wait, before that step has stored its result,
    // so the result needs a wait of its own.
    testsupport::spinUntil([&] { return outerSawInner; }, std::chrono::seconds(5));
    EXPECT_TRUE(outerSawInner);

    QElapsedTimer since;
    since.start();
    // Starts at -1 because an elapsed time of 0 would be a valid reading; any value from 0 up
    // means the step ran.
    qint64 ranAfter = -1;
    loop_turns::afterTimers([&] { ranAfter = since.elapsed(); }, 40);
    ASSERT_TRUE(testsupport::spinUntil([&] { return ranAfter >= 0; }, std::chrono::seconds(5)));
    // A coarse timer may fire a little early.
    EXPECT_GE(ranAfter, 36);
}

// Idle steps wait while other steps are queued, one queued during an idle
// step included, and keep their own order.
TEST(LoopTurns, IdleStepsWaitForTheOthers)
{
    std::vector<QString> order;
    auto note = [&order](const char* what) { return [&order, what] { order.push_back(QString::fromLatin1(what)); }; };
    // Both idle steps are queued first, yet must come last. Idle 1 then queues an ordinary step,
    // which has to overtake idle 2 although idle 2 has waited longer.
    loop_turns::whenIdle([&] {
        order.push_back(QStringLiteral("idle 1"));
        loop_turns::afterTimers([&order] { order.push_back(QStringLiteral("queued in idle 1")); });
    });
    loop_turns::whenIdle(note("idle 2"));
    loop_turns::afterTimers(note("step 1"));
    loop_turns::afterTimers(note("step 2"));
    ASSERT_TRUE(testsupport::spinUntil([&] { return order.size() == 5; }, std::chrono::seconds(5)));
    EXPECT_EQ(order, (std::vector<QString>{"step 1", "step 2", "idle 1", "queued in idle 1", "idle 2"}));
    EXPECT_EQ(loop_turns::stepsWaiting(), 0);
}
