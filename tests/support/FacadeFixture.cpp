#include "support/FacadeFixture.h"

#include "core/foundation/FSHelper.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/TalloraManager.h"
#include "platform/foundation/UserDefaults.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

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

bool pumpAdvancing(ManualClock& clock, const std::function<bool()>& done, double step)
{
    QElapsedTimer wall;
    wall.start();
    while (!done() && wall.elapsed() < 30000) {
        for (int i = 0; i < 15 && !done(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(3);
        }
        if (!done() && step > 0)
            clock.advance(step);
    }
    return done();
}

} // namespace testsupport
