#pragma once
// "Now" for everything that plans ahead: the scheduled pass, due and waiting
// dates, the periods of the bills panels, early execution, budget periods and
// the balance forecast. It is the shared facade's clock, so a test that hands
// the facade a ManualClock moves all of them together with the facade's
// timers; without a facade it is the system time.
#include "platform/foundation/Date.h"

namespace planning {

Date now();
// The date lies before now.
bool isPast(const Date& date);

} // namespace planning
