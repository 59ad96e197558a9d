#include "support/ClockPump.h"

#include "core/manager/FacadeClock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace testsupport {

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
