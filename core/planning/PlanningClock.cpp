/*
 * Picks the clock anew on each call; a date equal to now is not yet past.
 */
#include "core/planning/PlanningClock.h"

#include "core/manager/TalloraManager.h"

namespace planning {

Date now()
{
    if (auto* facade = TalloraManager::existingSharedManager())
        return facade->clock().currentDate();
    return Date::now();
}

bool isPast(const Date& date)
{
    return date < now();
}

} // namespace planning
