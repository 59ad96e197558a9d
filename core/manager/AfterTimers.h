#pragma once
// Work split over loop turns, each step started from a zero-interval timer of
// its own. A queued call would do for one step, but the loop runs queued calls
// posted while it works through them before it gets to its timers, so steps
// chained that way ran two or three back to back and held the window's timers
// (animations, repaints, frame tickers) as long.
#include "platform/foundation/MainThread.h"

#include <QCoreApplication>
#include <QTimer>
#include <functional>

namespace loop_turns {

// Runs fn on the main thread once the loop has run its due timers (and
// delayMs has passed); off the main thread, or without an application, as a
// queued call.
inline void afterTimers(std::function<void()> fn, int delayMs = 0)
{
    if (!QCoreApplication::instance() || !platform::isMainThread())
        return platform::performOnMainThread(std::move(fn));
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setSingleShot(true);
    timer->setInterval(delayMs);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, fn = std::move(fn)] {
        timer->deleteLater();
        fn();
    });
    timer->start();
}

} // namespace loop_turns
