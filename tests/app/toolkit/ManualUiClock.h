#pragma once
// The shared UI clock in manual time for one test: animations move only when
// the test steps the clock.
#include "platform/ui/UiClock.h"

struct ManualUiClock {
    ManualUiClock() { platform::ui::UiClock::shared().setManual(true); }
    ~ManualUiClock() { platform::ui::UiClock::shared().setManual(false); }
    ManualUiClock(const ManualUiClock&) = delete;
    ManualUiClock& operator=(const ManualUiClock&) = delete;
    void advance(double seconds) { platform::ui::UiClock::shared().advance(seconds); }
    double now() const { return platform::ui::UiClock::shared().now(); }
};
