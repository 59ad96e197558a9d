#pragma once
// Deferred steps of the screens: a call run later on the main loop (also
// while a modal window or alert runs its own loop), or repeatedly. The time
// comes from one clock that tests replace with a manual one, so that a 0.2 s
// click delay is checked by moving the clock, never by sleeping.
#include "core/manager/FacadeClock.h"

#include <functional>
#include <memory>

struct TLDelayedPerform {
    // The clock every deferred step runs on; the main loop until replaced.
    static FacadeClock& clock();
    // Null puts the main loop back.
    static void setClock(std::shared_ptr<FacadeClock> clock);

    // Runs fn once, seconds from now; the timer stops it when invalidated.
    static FacadeTimerPtr perform(double seconds, std::function<void()> fn);
    // Runs fn every interval seconds until the timer is invalidated.
    static FacadeTimerPtr repeating(double interval, std::function<void()> fn);
};
