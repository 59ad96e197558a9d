/*
 * Checks how the shared manager delivers notifications through its internal and external centres.
 * Observers registered in class form go to one or the other depending on whether the observer is
 * the manager itself or a screen. A post reaches the internal side first, and a pause object can
 * hold back the external side. The manager is global state, so the fixture builds it for each test
 * and destroys it afterwards.
 */
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/TalloraManager.h"
#include "platform/foundation/ValueObject.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

class SharedFacadeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The manual clock is handed over before the manager is asked for, and is taken away again
        // only after the manager has been destroyed.
        clock = std::make_shared<ManualClock>();
        TalloraManager::setClockForSharedManager(clock);
        facade = TalloraManager::sharedManager();
    }
    void TearDown() override
    {
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        FacadeSubsystems::reset();
    }
    std::shared_ptr<ManualClock> clock;
    TalloraManager* facade = nullptr;
};

// Stands in for a user interface observer: being unrelated to the manager is what sends it to the
// external centre. The log it points to must outlive its registration.
struct Screen {
    std::vector<QString>* log;
    void onEvent(const Notification& n) { log->push_back("screen:" + n.name); }
};

} // namespace

TEST_F(SharedFacadeTest, ClassFormRoutesFacadesInternallyAndScreensExternally)
{
    std::vector<QString> log;
    Screen screen{&log};
    // The facade's own listeners (the change recorder among them) come first.
    const int ownListeners = facade->getInternalNotificationCenter().observerCount("Payee created");
    TalloraManager::addObserver(&screen, "Payee created", &Screen::onEvent);
    TalloraManager::addObserver(facade, "Payee created", [&](const Notification& n) { log.push_back("facade:" + n.name); });
    EXPECT_EQ(facade->getExternalNotificationCenter().observerCount("Payee created"), 1);
    EXPECT_EQ(facade->getInternalNotificationCenter().observerCount("Payee created"), ownListeners + 1);

    facade->postNotificationName("Payee created", nullptr);
    // The screen registered first but is told second, so the order comes from the two centres and
    // not from the order of registration.
    EXPECT_EQ(log, (std::vector<QString>{"facade:Payee created", "screen:Payee created"}));

    // Removal works without a name for the screen and with one for the manager, whose own
    // listeners must stay.
    TalloraManager::removeObserver(&screen);
    TalloraManager::removeObserver(facade, "Payee created");
    log.clear();
    facade->postNotificationName("Payee created", nullptr);
    EXPECT_TRUE(log.empty());
}

TEST_F(SharedFacadeTest, SyncProgressRelayPostsMessageThenProgressEvenDuringBulkWork)
{
    std::vector<QString> log;
    std::vector<QVariant> objects;
    Screen screen{&log};
    auto record = [&](const Notification& n) { log.push_back(n.name); objects.push_back(objectValue(n.object)); };
    TalloraManager::addObserver(&screen, "Sync update progress message", record);
    TalloraManager::addObserver(&screen, "Sync update progress", record);
    // External delivery is off from here to the end of the test, and the relayed progress has to
    // arrive all the same.
    ExternalNotificationsPause pause(*facade);
    ASSERT_TRUE(pause.switchedOff());

    std::thread syncThread([] {
        NotificationCenter::defaultCenter().postNotificationName("Sync notification commit progress", ValueObject::make(0.5));
    });
    // The post comes from a second thread, so both entries are waited for and not expected at
    // once.
    ASSERT_TRUE(testsupport::spinUntil([&] { return log.size() == 2; }));
    syncThread.join();
    EXPECT_EQ(log, (std::vector<QString>{"Sync update progress message", "Sync update progress"}));
    // The first object is a text to show, the second the fraction 0.5 passed on unchanged.
    EXPECT_FALSE(objects[0].toString().isEmpty());
    EXPECT_DOUBLE_EQ(objects[1].toDouble(), 0.5);
}

TEST_F(SharedFacadeTest, NestedPausesSwitchExternalDeliveryBackOnlyAtTheOuterEnd)
{
    {
        ExternalNotificationsPause outer(*facade);
        {
            ExternalNotificationsPause inner(*facade);
            // The inner pause finds delivery already off and reports that it switched nothing, so
            // its end must not switch delivery back on.
            EXPECT_FALSE(inner.switchedOff());
        }
        EXPECT_TRUE(facade->isExternalNotificationsDisabled());
    }
    EXPECT_FALSE(facade->isExternalNotificationsDisabled());
}
