/*
 * Hands each delayed or repeating call to the one installed clock and returns that clock's timer.
 */
#include "app/toolkit/TLDelayedPerform.h"

namespace {

std::shared_ptr<FacadeClock>& installed()
{
    static std::shared_ptr<FacadeClock> clock;
    return clock;
}

} // namespace

FacadeClock& TLDelayedPerform::clock()
{
    auto& c = installed();
    // A null left by setClock is filled here through the reference, so the next use builds a fresh
    // clock.
    if (!c)
        c = std::make_shared<MainLoopClock>();
    return *c;
}

void TLDelayedPerform::setClock(std::shared_ptr<FacadeClock> clock)
{
    installed() = std::move(clock);
}

FacadeTimerPtr TLDelayedPerform::perform(double seconds, std::function<void()> fn)
{
    return clock().singleShot(seconds, std::move(fn));
}

FacadeTimerPtr TLDelayedPerform::repeating(double interval, std::function<void()> fn)
{
    return clock().repeating(interval, std::move(fn));
}
