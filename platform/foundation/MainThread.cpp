/*
 * Hands work to the thread that owns the QCoreApplication through its event loop, as a queued call
 * or as a timer.
 */
#include "platform/foundation/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

namespace platform {

bool isMainThread()
{
    auto* app = QCoreApplication::instance();
    if (!app)
        return true;
    return QThread::currentThread() == app->thread();
}

void performOnMainThread(std::function<void()> fn, bool waitUntilDone)
{
    auto* app = QCoreApplication::instance();
    if (!app) {
        fn();
        return;
    }
    if (isMainThread()) {
        // A blocking queued call from the main thread to itself would deadlock, so waiting here
        // means calling fn directly.
        if (waitUntilDone)
            fn();
        else
            QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
        return;
    }
    QMetaObject::invokeMethod(app, std::move(fn),
                              waitUntilDone ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

void performAfterDelay(double seconds, std::function<void()> fn)
{
    auto* app = QCoreApplication::instance();
    if (!app)
        return;
    // Rounds to the nearest millisecond: 0.0126 s gives 12.6 + 0.5, cut to 13. Negative delays
    // become 0.
    const int ms = seconds <= 0 ? 0 : static_cast<int>(seconds * 1000.0 + 0.5);
    if (isMainThread()) {
        QTimer::singleShot(ms, app, std::move(fn));
    } else {
        QMetaObject::invokeMethod(app, [ms, fn = std::move(fn)]() mutable {
            QTimer::singleShot(ms, QCoreApplication::instance(), std::move(fn));
        }, Qt::QueuedConnection);
    }
}

} // namespace platform
