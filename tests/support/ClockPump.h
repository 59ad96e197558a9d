#pragma once
// The main loop of a test on a manual clock: answers from peers on other
// threads arrive while the clock stands, and the clock moves on whenever
// the loop is idle a moment (no request under way), so timers of polls and
// resends come round.
#include <functional>

class ManualClock;

namespace testsupport {

// Runs the main loop until done() (or 30 s of wall time), moving the manual
// clock on by step seconds whenever the loop is idle a moment (0: never).
bool pumpAdvancing(ManualClock& clock, const std::function<bool()>& done, double step = 1.0);

} // namespace testsupport
