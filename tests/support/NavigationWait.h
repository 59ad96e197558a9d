#pragma once
// Waiting for a navigation stack's slide to end, for widget tests.
#include "TestSupport.h"
#include "app/toolkit/TLNavigationController.h"

namespace testsupport {

// Spins until nav shows top and no slide is under way (deadline: a hang's).
inline bool settlesOn(const TLNavigationController& nav, const TLViewController* top)
{
    return spinUntil([&] { return nav.topViewController() == top && !nav.transitionView(); });
}

// Spins until no slide of nav is under way.
inline bool settles(const TLNavigationController& nav)
{
    return spinUntil([&] { return !nav.transitionView(); });
}

} // namespace testsupport
