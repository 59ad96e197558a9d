/*
 * Brings the shared facade up on empty folders with a manual clock, and takes it down with a check
 * of the stored totals. Each start needs a matching stop, because the folders, clock and
 * subsystems are global state.
 */
#include "support/FacadeFixture.h"

#include "core/foundation/FSHelper.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/TalloraManager.h"
#include "platform/foundation/UserDefaults.h"
#include "core/model/DataAccessor.h"
#include "support/StoreChecks.h"
#include "support/TestSupport.h"

#include <QFileInfo>

namespace testsupport {

// Folders and clock are set before sharedManager() is asked for, so the facade starts on them.
TalloraManager* startSharedFacade(const QString& name, std::shared_ptr<ManualClock> clock)
{
    FSHelper::setApplicationDataDirectory(freshFolder(name + QStringLiteral("-data")));
    UserDefaults::setStorageDirectory(freshFolder(name + QStringLiteral("-defaults")));
    TalloraManager::setClockForSharedManager(clock ? std::move(clock) : std::make_shared<ManualClock>());
    return TalloraManager::sharedManager();
}

void stopSharedFacade()
{
    // Read first, because the data folder is reset further down and the check needs this test's
    // path.
    const QString store = DataAccessor::persistentStoreURL();
    TalloraManager::destroySharedManagerForTesting();
    // Whatever the test did to the book, the totals its file keeps for the
    // balances are those of its rows.
    if (QFileInfo::exists(store))
        expectKeptTotalsMatchTheirRows(store, true);
    TalloraManager::setClockForSharedManager(nullptr);
    FacadeSubsystems::reset();
    FSHelper::setApplicationDataDirectory(QString());
    UserDefaults::setStorageDirectory(QString());
}

} // namespace testsupport
