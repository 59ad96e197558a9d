#pragma once
// What the shared main offers the benchmark programs.
#include <functional>

namespace bench_main {

// Runs the step after the last benchmark, while the application object and
// its windows still exist: a fixture kept for the whole run (a main window
// over a big book) is taken down there, not by the static destructors that
// run once the application object is gone. Steps run in reverse order.
void beforeApplicationEnds(std::function<void()> step);

} // namespace bench_main
