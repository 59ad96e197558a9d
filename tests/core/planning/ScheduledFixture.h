/*
 * Sets up a user with two cash accounts and a rent category, ready for creating schedules and
 * watching what they raise. Folders, subsystems and clock are put in place first and the shared
 * manager is fetched after them; TearDown undoes this from the manager outwards. A test fills the
 * fields with the monthly helper, passes them to the scheduled-transactions part and then reads
 * the recorded events, which are emptied after each preparation step.
 */
#pragma once
// The shared facade over a fresh store on a manual clock, with the library's
// own scheduled-transactions part, and a screen that records every event.
#include "core/foundation/DateHelper.h"
#include "core/foundation/FSHelper.h"
#include "core/manager/FacadeReferenceData.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/User.h"
#include "core/foundation/TalloraEvents.h"
#include "core/model/ScheduledTransactionHandler.h"
#include "core/planning/TalloraManagerST.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/CalendarHelper.h"
#include "platform/foundation/UserDefaults.h"

#include "support/QuietSubsystems.h"
#include "support/StoreChecks.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace planning_test {

class ScheduledFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Fresh folders come before the manager is fetched, so no data or settings of an earlier
        // test are read.
        FSHelper::setApplicationDataDirectory(testsupport::freshFolder("scheduled-data"));
        UserDefaults::setStorageDirectory(testsupport::freshFolder("scheduled-defaults"));
        FacadeSubsystems::setScheduledTransactions(part);
        FacadeSubsystems::setSync(std::make_shared<testsupport::QuietSync>());
        clock = std::make_shared<ManualClock>();
        TalloraManager::setClockForSharedManager(clock);
        facade = TalloraManager::sharedManager();
        user = facade->getUser();
        // The address of screen is the observer's identity, and TearDown must pass the same one to
        // remove it. The callback writes into this fixture's own list.
        TalloraManager::addObserver(&screen, QString(), [this](const Notification& n) { events.emplace_back(n.name, n.object); });
        account = cash(QStringLiteral("Cash"));
        other = cash(QStringLiteral("Savings"));
        rent = facade->createCategoryForUser(user, QStringLiteral("Rent"), QString(), nullptr, 1);
        events.clear();
    }
    void TearDown() override
    {
        // The observer goes first, because its callback uses a member of this object. The manager
        // is destroyed next, while its clock, subsystems and folders are still set.
        TalloraManager::removeObserver(&screen);
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        FacadeSubsystems::reset();
        FSHelper::setApplicationDataDirectory(QString());
        UserDefaults::setStorageDirectory(QString());
    }
    std::shared_ptr<TLAccount> cash(const QString& name)
    {
        return facade->createCashAccountForUser(user, name, QString(), 0.0, QStringLiteral("USD"), 0, -1, false, false, {}, true, QString(), {},
                                                std::nullopt, false);
    }
    // n months (and extra days) before now, in the user's calendar.
    static Date monthsAgo(int months, int days = 0)
    {
        // Both parts are negated, so monthsAgo(2, 3) goes back two months and three days. It
        // counts from Date::now(), not from the fixture's clock member.
        DateComponents c;
        c.month = -months;
        c.day = -days;
        return CalendarHelper::currentCalendar().dateByAddingComponents(c, Date::now());
    }
    // A schedule without an end on the first account. The single category carries the whole
    // amount, so the share and the total are the same number.
    ScheduledTransactionFields monthly(const Date& first, double amount = -50)
    {
        ScheduledTransactionFields f;
        f.account = account;
        f.isRepeatable = true;
        f.executeDate = first;
        f.duration = 1;
        f.durationUnits = 8;
        f.desc = QStringLiteral("Rent");
        f.categories = {rent};
        f.categoriesMoney = {amount};
        f.amount = amount;
        f.currencyName = QStringLiteral("USD");
        return f;
    }
    // Drops the events of the creation itself. A test that wants to see those has to call the part
    // directly.
    std::shared_ptr<ScheduledTransactionHandler> create(TalloraManagerST::Kind kind, const ScheduledTransactionFields& f)
    {
        auto s = part->createScheduledTransaction(kind, f);
        events.clear();
        return s;
    }
    std::vector<QString> eventNamesFor(const ObjectPtr& object) const { return testsupport::eventNamesFor(events, object); }
    int countOf(const QString& name) const { return int(testsupport::countEvents(events, name)); }
    // The context belongs to the facade's accessor, so the reference must not be kept beyond
    // TearDown.
    ManagedObjectContext& context() { return *facade->dataAccessor()->managedObjectContext(); }

    // Made together with the fixture object, as SetUp registers it before it fetches the manager.
    std::shared_ptr<TalloraManagerST> part = std::make_shared<TalloraManagerST>();
    std::shared_ptr<ManualClock> clock;
    // Not owned: TearDown destroys the shared manager, and the pointer is of no use after that.
    TalloraManager* facade = nullptr;
    std::shared_ptr<User> user;
    std::shared_ptr<TLAccount> account, other;
    std::shared_ptr<TLCategory> rent;
    int screen = 0;
    testsupport::EventRecord events;
};

} // namespace planning_test
