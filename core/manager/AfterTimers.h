#pragma once
// Work split over loop turns. A queued call would do for one step, but the
// loop runs queued calls posted while it works through them before it gets
// to its timers, so steps chained that way ran two or three back to back and
// held the window's timers (animations, repaints, frame tickers) and input as
// long. Several chains each stepped by a timer of its own fare no better: the
// timers fall due together and fire in one pass.
//
// So every step goes through one queue on the main thread, driven by one
// zero-interval timer: a pass of the loop's timers runs one step, the first
// one queued, and the next waits for the next pass, after the timers that
// fell due during this one (its timer is started again once the step is
// done). A step that spins the loop itself (a nested wait) lets the next
// step run inside it, as a queued call would.
#include <functional>

namespace loop_turns {

// Runs fn on the main thread in a turn of its own, once the loop has run its
// due timers (and delayMs has passed), after the steps queued before it.
// Callable from any thread; without an application, fn is queued the plain
// way (or run at once, as platform::performOnMainThread does then).
void afterTimers(std::function<void()> fn, int delayMs = 0);

// Runs fn in a turn of its own once no step queued by afterTimers waits:
// work that may as well wait (warming caches, making views ahead) never
// holds up one queued after it. These run in the order queued too.
void whenIdle(std::function<void()> fn);

// The steps queued and not yet run, either kind (main thread).
int stepsWaiting();

} // namespace loop_turns
