#include "support/FacadeFixture.h"

#include "core/foundation/FSHelper.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/TalloraManager.h"
#include "platform/foundation/UserDefaults.h"
#include "support/TestSupport.h"

namespace testsupport {

TalloraManager* startSharedFacade(const QString& name, std::shared_ptr<ManualClock> clock)
{
    FSHelper::setApplicationDataDirectory(freshFolder(name + QStringLiteral("-data")));
    UserDefaults::setStorageDirectory(freshFolder(name + QStringLiteral("-defaults")));
    TalloraManager::setClockForSharedManager(clock ? std::move(clock) : std::make_shared<ManualClock>());
    return TalloraManager::sharedManager();
}

void stopSharedFacade()
{
    TalloraManager::destroySharedManagerForTesting();
    TalloraManager::setClockForSharedManager(nullptr);
    FacadeSubsystems::reset();
    FSHelper::setApplicationDataDirectory(QString());
    UserDefaults::setStorageDirectory(QString());
}

} // namespace testsupport
