/*
 * Checks which upkeep the facade does when transaction and budget events are posted, and in what
 * order. Recording doubles for budgets and sync write a line for each call they get, and screen
 * observers write into the same log, so one list shows the order across all of them. Tests post
 * events by name, mostly without an object, and compare the log. The doubles have to be registered
 * before the shared facade is created.
 */
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/TalloraManager.h"
#include "platform/foundation/ValueObject.h"

#include "support/FacadeFixture.h"
#include "support/QuietSubsystems.h"

#include <gtest/gtest.h>

namespace {

// The doubles have no link to the running test, so they write through this pointer. They do not
// check it for null: it has to be set before the facade can call them and stay valid until the
// facade is gone.
std::vector<QString>* gLog = nullptr;

// Logs each budget call, except the two queries and deleteBudget, whose answers steer the facade
// without leaving a line.
struct RecordingBudgets : testsupport::QuietBudgets {
    bool hasBudgets = true;
    // Comes back as the value carried by the announcement, which the log shows as "=2".
    int exceeded = 2;
    bool userHasBudgets(const std::shared_ptr<User>&) override { return hasBudgets; }
    void updateBudgetsForCreatedTransaction(const ObjectPtr&) override { gLog->push_back("budgets:created"); }
    void updateBudgetsForChangedTransaction(const ObjectPtr&, const QVariant& before) override
    {
        // An invalid variant means that the event carried no earlier status. It is logged as
        // "none" to keep it apart from a real value, such as 1, logged as "changed(1)".
        gLog->push_back("budgets:changed(" + (before.isValid() ? before.toString() : QStringLiteral("none")) + ")");
    }
    void updateBudgetsForDeletedTransaction(const ObjectPtr&) override { gLog->push_back("budgets:deleted"); }
    void checkLowAndExceededBudgetsForTransaction(const ObjectPtr&) override { gLog->push_back("budgets:check"); }
    void checkLowAndExceededBudget(const ObjectPtr&) override { gLog->push_back("budgets:checkOne"); }
    int exceededBudgetsCount() override { return exceeded; }
    bool deleteBudget(const ObjectPtr&) override { return true; }
};

// The sync change recorder registers itself on the facade's internal centre.
struct RecordingSync : testsupport::QuietSync {
    void setupSyncNotificationsObservers(TalloraManager& f) override
    {
        auto* facade = &f;
        // The facade is its own observer key here, and the handler captures nothing because it
        // writes through gLog.
        for (const char* name : {"Transaction created", "Transaction changed", "Transaction deleted"})
            facade->addObserverForEventSelector(facade, name, [](const Notification& n) { gLog->push_back("recorder:" + n.name); });
    }
    void deleteTransactionsReceiptsFiles(const ObjectPtr&) override { gLog->push_back("receipts:delete"); }
};

class FacadeObserversTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gLog = &log;
        budgets = std::make_shared<RecordingBudgets>();
        FacadeSubsystems::setBudgets(budgets);
        TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
        facade = TalloraManager::sharedManager();
        // Of the transaction events only the created one is heard by a screen, so changed and
        // deleted ones leave no "screen:Transaction" line.
        TalloraManager::addObserver(&screen, "Transaction created", [this](const Notification& n) { log.push_back("screen:" + n.name); });
        TalloraManager::addObserver(&screen, "Budgets exceeded count changed", [this](const Notification& n) {
            log.push_back("screen:" + n.name + "=" + objectValue(n.object).toString());
        });
    }
    void TearDown() override
    {
        TalloraManager::removeObserver(&screen);
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        FacadeSubsystems::reset();
        // Cleared last, since the doubles may write to the log until the facade is destroyed.
        gLog = nullptr;
    }
    std::vector<QString> log;
    int screen = 0;
    std::shared_ptr<RecordingBudgets> budgets;
    TalloraManager* facade = nullptr;
};

} // namespace

TEST_F(FacadeObserversTest, BudgetUpkeepRunsBeforeScreensAndSetsTheCreatedFlag)
{
    EXPECT_FALSE(facade->isTransactionWasCreatedAfterStartup());
    facade->postNotificationName("Transaction created", nullptr);
    ASSERT_GE(log.size(), 2u);
    // Only the first and last lines are fixed, which leaves room for other upkeep between them.
    EXPECT_EQ(log.front(), "budgets:created");
    EXPECT_EQ(log.back(), "screen:Transaction created");
    EXPECT_TRUE(facade->isTransactionWasCreatedAfterStartup());
}

TEST_F(FacadeObserversTest, ChangedTransactionPassesStatusBeforeChangeAndAnnouncesExceededCount)
{
    facade->postNotificationName("Transaction changed", nullptr, {{"statusBeforeChange", 1}});
    // The whole log is compared, so an extra or repeated call fails as well: first the update,
    // then the check, then the announcement.
    EXPECT_EQ(log, (std::vector<QString>{"budgets:changed(1)", "budgets:check", "screen:Budgets exceeded count changed=2"}));
    log.clear();
    facade->postNotificationName("Transaction changed", nullptr);
    EXPECT_EQ(log.front(), "budgets:changed(none)");
}

TEST_F(FacadeObserversTest, DeletedTransactionUpdatesBudgetsThenNotHeardWithoutBudgets)
{
    facade->postNotificationName("Transaction deleted", nullptr);
    EXPECT_EQ(log, (std::vector<QString>{"budgets:deleted", "budgets:check", "screen:Budgets exceeded count changed=2"}));
    log.clear();
    budgets->hasBudgets = false;
    for (const char* name : {"Transaction created", "Transaction changed", "Transaction deleted"})
        facade->postNotificationName(name, nullptr);
    // With no budgets the three events lead to no budget call and no announcement. What remains is
    // the screen's own line for the created transaction.
    EXPECT_EQ(log, (std::vector<QString>{"screen:Transaction created"}));
}

TEST_F(FacadeObserversTest, BudgetEventsCheckAndAnnounce)
{
    facade->postNotificationName("Budget created", nullptr);
    facade->postNotificationName("Budget changed", nullptr);
    facade->postNotificationName("Budget display mode changed", nullptr);
    facade->postNotificationName("Budget deleted", nullptr);
    // Four events leave just three lines, one check and two announcements, so not every budget
    // event does both.
    EXPECT_EQ(log, (std::vector<QString>{"budgets:checkOne", "screen:Budgets exceeded count changed=2",
                                         "screen:Budgets exceeded count changed=2"}));
}

// A plain test without the fixture, because the fixture's SetUp already creates the facade, and
// the sync double has to be registered before that.
TEST(FacadeObserversOrder, SyncChangeRecorderRunsBeforeBudgetUpkeep)
{
    std::vector<QString> log;
    gLog = &log;
    auto sync = std::make_shared<RecordingSync>();
    FacadeSubsystems::setSync(sync);
    FacadeSubsystems::setBudgets(std::make_shared<RecordingBudgets>());
    TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
    auto* facade = TalloraManager::sharedManager();
    facade->postNotificationName("Transaction deleted", nullptr);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "recorder:Transaction deleted");
    EXPECT_EQ(log[1], "budgets:deleted");
    // The receipt files go last, after both the recorder and the budgets have dealt with the
    // deleted transaction.
    EXPECT_EQ(log.back(), "receipts:delete");
    // The facade is stopped while the local log is still alive; only then is the pointer to it
    // cleared.
    testsupport::stopSharedFacade();
    gLog = nullptr;
}
