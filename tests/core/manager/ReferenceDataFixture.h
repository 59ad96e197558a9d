/*
 * Prepares and clears the process-wide state that tests of payees, tags and categories run on.
 * Set-up plugs in the reference-data operations, starts the facade on a manual clock and then
 * registers one observer, which appends to the events list that tests read and clear. Teardown
 * undoes this, because the manager, its clock, the subsystems and the storage directories would
 * otherwise carry over into the next test.
 */
#pragma once
// A shared facade over a fresh store with the facade's own reference-data
// operations plugged in, recording every event it delivers to screens.
#include "core/foundation/FSHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/FacadeReferenceData.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Category.h"
#include "core/model/User.h"
#include "platform/foundation/UserDefaults.h"

#include "support/StoreChecks.h"
#include "support/FacadeFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

class ReferenceDataFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come before the facade starts, so the operations are in place from its first use
        // of them.
        FacadeSubsystems::setReferenceData(std::make_shared<FacadeReferenceData>());
        clock = std::make_shared<ManualClock>();
        facade = testsupport::startSharedFacade("refdata", clock);
        user = facade->getUser();
        // The empty name asks for events of any name. The address of screen identifies the
        // observer when it is removed again.
        TalloraManager::addObserver(&screen, QString(), [this](const Notification& n) {
            events.emplace_back(n.name, n.object);
        });
    }
    void TearDown() override
    {
        // Goes first, because the callback writes into this fixture, which is about to be
        // destroyed.
        TalloraManager::removeObserver(&screen);
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        FacadeSubsystems::reset();
        FSHelper::setApplicationDataDirectory(QString());
        UserDefaults::setStorageDirectory(QString());
    }
    ManagedObjectContext& context() { return *facade->dataAccessor()->managedObjectContext(); }
    std::vector<QString> eventNames() const { return testsupport::eventNames(events); }
    std::vector<QString> eventNamesFor(const ObjectPtr& object) const { return testsupport::eventNamesFor(events, object); }
    std::shared_ptr<TLCategory> byGID(const QString& gid) { return facade->getCategoryWithGID(gid); }

    std::shared_ptr<ManualClock> clock;
    // Not owned; it dangles once TearDown has destroyed the shared manager.
    TalloraManager* facade = nullptr;
    std::shared_ptr<User> user;
    // Its value is not used, just its address.
    int screen = 0;
    // In order of delivery; the object can be null.
    std::vector<std::pair<QString, ObjectPtr>> events;
};
