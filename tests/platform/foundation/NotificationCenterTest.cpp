/*
 * Exercises the posting of named notifications to handlers: who is called, in what order, and on
 * which thread. The tests build a center of their own, so no registration carries over from one to
 * the next. Most handlers come from a Recorder, which appends to one list, so a single comparison
 * checks both the set of calls and their order.
 */
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/MainThread.h"

#include "support/TestSupport.h"

#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

struct Thing : Object {};

// The handler holds a pointer to this recorder, so the recorder must stay in place while posts can
// still reach it. Observer "a" receiving "Ping" is logged as "a:Ping".
struct Recorder {
    std::vector<QString> calls;
    NotificationCenter::Handler as(const QString& who)
    {
        return [this, who](const Notification& n) { calls.push_back(who + ":" + n.name); };
    }
};

} // namespace

TEST(NotificationCenter, CallsObserversInRegistrationOrderIncludingCatchAll)
{
    NotificationCenter c;
    Recorder r;
    // The ints are never read; their addresses serve as distinct observer identities.
    int a, b, d, e;
    c.addObserver(&a, "Ping", r.as("a"));
    // The null name registers for every notification, so this handler logs both Ping and Pong.
    c.addObserver(&b, QString(), r.as("all"));
    c.addObserver(&d, "Ping", r.as("d"));
    c.addObserver(&e, "Pong", r.as("e"));
    c.postNotificationName("Ping");
    c.postNotificationName("Pong");
    EXPECT_EQ(r.calls, (std::vector<QString>{"a:Ping", "all:Ping", "d:Ping", "all:Pong", "e:Pong"}));
}

TEST(NotificationCenter, SenderFilterMatchesOnlyThatObject)
{
    NotificationCenter c;
    Recorder r;
    auto one = std::make_shared<Thing>();
    auto two = std::make_shared<Thing>();
    int o;
    c.addObserver(&o, "Changed", r.as("one"), one.get());
    // Of the three posts, with another sender, the right one and none, just the second may get
    // through.
    c.postNotificationName("Changed", two);
    c.postNotificationName("Changed", one);
    c.postNotificationName("Changed");
    EXPECT_EQ(r.calls, (std::vector<QString>{"one:Changed"}));
}

TEST(NotificationCenter, RemovalByNameAndWhole)
{
    NotificationCenter c;
    Recorder r;
    int o;
    c.addObserver(&o, "A", r.as("o"));
    c.addObserver(&o, "B", r.as("o"));
    c.removeObserver(&o, "A");
    c.postNotificationName("A");
    c.postNotificationName("B");
    EXPECT_EQ(r.calls, (std::vector<QString>{"o:B"}));
    EXPECT_TRUE(c.hasObserver(&o));
    c.removeObserver(&o);
    EXPECT_FALSE(c.hasObserver(&o));
    c.postNotificationName("B");
    EXPECT_EQ(r.calls.size(), 1u);
}

TEST(NotificationCenter, ChangesDuringDeliveryApplyAtOnceForRemovalAndNextPostForAdding)
{
    NotificationCenter c;
    Recorder r;
    int first, second, late;
    c.addObserver(&first, "E", [&](const Notification& n) {
        r.calls.push_back("first:" + n.name);
        // The second observer is registered but not yet reached in this same post, so removing it
        // here must keep it from being called.
        c.removeObserver(&second);
        c.addObserver(&late, "E", r.as("late"));
    });
    c.addObserver(&second, "E", r.as("second"));
    c.postNotificationName("E");
    EXPECT_EQ(r.calls, (std::vector<QString>{"first:E"}));
    // Without this the second post would run the first handler again and add the late observer
    // once more.
    c.removeObserver(&first);
    c.postNotificationName("E");
    EXPECT_EQ(r.calls, (std::vector<QString>{"first:E", "late:E"}));
}

TEST(NotificationCenter, PostOnMainThreadFromWorkerIsDeliveredOnMainThread)
{
    NotificationCenter c;
    std::atomic<bool> delivered{false};
    std::atomic<bool> onMain{false};
    int o;
    c.addObserver(&o, "Work done", [&](const Notification&) {
        // Stored before the delivered flag, so that whoever sees the flag set also sees the thread
        // answer.
        onMain = platform::isMainThread();
        delivered = true;
    });
    std::thread worker([&] { c.postOnMainThread(Notification{"Work done", nullptr, {}}); });
    worker.join();
    // The worker has finished, yet nothing may have arrived: delivery waits until the main thread
    // runs its events in the spin below.
    EXPECT_FALSE(delivered.load());
    ASSERT_TRUE(testsupport::spinUntil([&] { return delivered.load(); }));
    EXPECT_TRUE(onMain.load());
}
