#include "support/ClockPump.h"

#include "core/manager/FacadeClock.h"
#include "platform/net/URLConnection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace testsupport {

bool pumpAdvancing(ManualClock& clock, const std::function<bool()>& done, double step)
{
    QElapsedTimer wall;
    wall.start();
    while (!done() && wall.elapsed() < 30000) {
        // Idle means no request was under way at any point of the moment: a
        // slow answer must not let the clock run ahead of it.
        bool idle = URLConnection::requestsInFlight() == 0;
        for (int i = 0; i < 15 && !done(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(3);
            idle = idle && URLConnection::requestsInFlight() == 0;
        }
        if (!done() && step > 0 && idle)
            clock.advance(step);
    }
    return done();
}

} // namespace testsupport
