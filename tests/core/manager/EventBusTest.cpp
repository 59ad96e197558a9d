/*
 * Checks who hears an event posted on the bus, in what order and on which thread. Most tests
 * register two internal and two external observers through listen(), post, and compare the shared
 * log, so a full delivery adds four entries and an internal one two. The switches tested differ in
 * kind: a counter that silences the whole bus, an on/off switch for external observers, and
 * filters for single events.
 */
#include "core/manager/EventBus.h"
#include "core/foundation/TalloraEvents.h"
#include "platform/foundation/MainThread.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

class EventBusTest : public ::testing::Test {
protected:
    EventBus bus;
    std::vector<QString> log;
    // These serve as observer identities through their addresses; the values are not read.
    int internal1 = 0, internal2 = 0, external1 = 0, external2 = 0;

    void listen(const QString& name)
    {
        // Registered out of order on purpose: externals before internals.
        bus.addObserver(&external1, name, record("ext1"), false);
        bus.addObserver(&internal1, name, record("int1"), true);
        bus.addObserver(&external2, name, record("ext2"), false);
        bus.addObserver(&internal2, name, record("int2"), true);
    }
    NotificationCenter::Handler record(const QString& who)
    {
        return [this, who](const Notification& n) { log.push_back(who + ":" + n.name); };
    }
};

} // namespace

TEST_F(EventBusTest, InternalObserversHearFirstThenExternalEachInRegistrationOrder)
{
    listen("Transaction created");
    bus.postNotificationName("Transaction created");
    EXPECT_EQ(log, (std::vector<QString>{"int1:Transaction created", "int2:Transaction created",
                                         "ext1:Transaction created", "ext2:Transaction created"}));
}

TEST_F(EventBusTest, PostsAreDroppedUnlessTheCounterIsExactlyZero)
{
    listen("E");
    struct Step { int disables; int enables; bool delivered; };
    // Cumulative: each row applies its calls, then posts once.
    const Step steps[] = {
        {2, 1, false},  // counter 1
        {0, 1, true},   // counter 0
        {0, 1, false},  // counter -1: an extra enable also silences the bus
        {1, 0, true},   // back to 0
    };
    // The counter carries over from row to row: 2 disables and 1 enable leave 1, one more enable
    // gives 0, another gives -1, and a disable returns it to 0.
    for (const auto& s : steps) {
        for (int i = 0; i < s.disables; ++i) bus.disableNotifications();
        for (int i = 0; i < s.enables; ++i) bus.enableNotifications();
        log.clear();
        bus.postNotificationName("E");
        EXPECT_EQ(!log.empty(), s.delivered) << "counter " << bus.notificationsEnablesCount();
    }
}

TEST_F(EventBusTest, ExternalSwitchLetsOnlyPassThroughEventsReachTheScreens)
{
    using namespace tallora_events;
    const QString names[] = {SyncUpdateStarted, SyncUpdateProgress, SyncUpdateProgressMessage, SyncUpdateEnded,
                             UserSwitched, TransactionCreated, "Account ballance changed"};
    for (const QString& n : names)
        listen(n);
    ASSERT_TRUE(bus.disableExternalNotifications());
    for (const QString& n : names) {
        log.clear();
        bus.postNotificationName(n);
        // The expectation comes from the bus's own predicate, so this test proves that delivery
        // agrees with it, not which names belong to the group.
        const bool passes = EventBus::isPassThroughEvent(n);
        if (passes)
            EXPECT_EQ(log.size(), 4u) << n.toStdString();
        else
            EXPECT_EQ(log, (std::vector<QString>{"int1:" + n, "int2:" + n})) << n.toStdString();
    }
}

TEST_F(EventBusTest, NestedExternalSwitchOffIsUndoneOnlyByTheCallThatMadeIt)
{
    EXPECT_TRUE(bus.disableExternalNotifications());   // outer bulk operation
    // False tells the inner operation that the switch is not its own to undo. Nothing is counted:
    // a single enable call turns the external observers on again after two disable calls, so an
    // inner caller that ignored the result would end the outer silence too early.
    EXPECT_FALSE(bus.disableExternalNotifications());  // inner one: already off
    EXPECT_TRUE(bus.isExternalNotificationsDisabled());
    bus.enableExternalNotifications();
    EXPECT_FALSE(bus.isExternalNotificationsDisabled());
}

TEST_F(EventBusTest, FiltersDropTheirEventOnBothCentres)
{
    using namespace tallora_events;
    listen(BudgetsWarning);
    listen(AccountBallanceBecomeNegative);
    bus.disableBudgetWarningNotification();
    bus.disableSyncAccountNegativeBalanceNotification();
    bus.postNotificationName(BudgetsWarning);
    bus.postNotificationName(AccountBallanceBecomeNegative);
    EXPECT_TRUE(log.empty());
    bus.enableBudgetWarningNotification();
    bus.postNotificationName(BudgetsWarning);
    bus.postNotificationName(AccountBallanceBecomeNegative);
    // Four entries, all from the budget warning: its filter is lifted while the other one still
    // holds. The log is not cleared, so the last post brings it to 8.
    EXPECT_EQ(log.size(), 4u);
    bus.enableSyncAccountNegativeBalanceNotification();
    bus.postNotificationName(AccountBallanceBecomeNegative);
    EXPECT_EQ(log.size(), 8u);
}

TEST_F(EventBusTest, PostFromWorkerThreadIsDeliveredLaterOnMainThreadInternalFirst)
{
    std::atomic<int> offMain{0};
    std::vector<QString> order;
    // The external observer is registered first, so hearing the internal one first cannot be due
    // to registration order.
    bus.addObserver(&external1, "E", [&](const Notification&) { order.push_back("ext"); offMain += !platform::isMainThread(); }, false);
    bus.addObserver(&internal1, "E", [&](const Notification&) { order.push_back("int"); offMain += !platform::isMainThread(); }, true);

    std::thread worker([&] { bus.postNotificationName("E"); });
    worker.join();
    // The worker has finished posting, yet nothing has arrived: delivery waits until the main
    // thread processes its events.
    EXPECT_TRUE(order.empty());
    // The decision to deliver externally was taken at the moment of the post.
    bus.disableExternalNotifications();
    // Waiting for both entries also matters for lifetime, as the handlers refer to local variables
    // of this test.
    ASSERT_TRUE(testsupport::spinUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<QString>{"int", "ext"}));
    EXPECT_EQ(offMain.load(), 0);
}
