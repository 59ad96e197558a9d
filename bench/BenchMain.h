#pragma once
// What the shared main offers the benchmark programs.
#include <functional>
#include <memory>

namespace bench_main {

// Runs the step after the last benchmark, while the application object and
// its windows still exist: a fixture kept for the whole run (a main window
// over a big book) is taken down there, not by the static destructors that
// run once the application object is gone. Steps run in reverse order.
void beforeApplicationEnds(std::function<void()> step);

// The one fixture of type T for the whole run, made on first use and taken
// down by beforeApplicationEnds (a function-local static would go after the
// application object, windows and all).
template <typename T>
T& fixtureUntilApplicationEnds()
{
    static std::unique_ptr<T> fixture;
    if (!fixture) {
        fixture = std::make_unique<T>();
        beforeApplicationEnds([] { fixture.reset(); });
    }
    return *fixture;
}

} // namespace bench_main
