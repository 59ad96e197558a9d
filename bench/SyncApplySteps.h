#pragma once
// The environment the sync benchmarks apply an update in: each command a
// main-thread step run at once and timed (the longest kept), never
// cancelled, no pauses.
#include "core/sync/apply/SyncUpdateApplier.h"

#include <QElapsedTimer>
#include <algorithm>
#include <functional>

namespace bench_sync {

inline SyncUpdateEnvironment timedStepsEnvironment(double& longestMs)
{
    SyncUpdateEnvironment env;
    env.callMainThread = [&longestMs](const std::function<void()>& fn, bool) {
        QElapsedTimer t;
        t.start();
        fn();
        longestMs = std::max(longestMs, double(t.nsecsElapsed()) / 1e6);
    };
    env.isCancelled = [] { return false; };
    env.sleep = [](double) {};
    return env;
}

} // namespace bench_sync
