/*
 * Hands a widget to the facade for deletion; other objects, null or an absent facade make it do
 * nothing.
 */
#include "core/dashboards/DashboardOutputs.h"

#include "core/manager/TalloraManager.h"
#include "core/model/LinkedEntities.h"

void DashboardOutputs::deleteDashboard(const ObjectPtr& dashboard)
{
    auto* facade = TalloraManager::existingSharedManager();
    if (auto widget = std::dynamic_pointer_cast<TLDashboard>(dashboard); widget && facade)
        facade->deleteDashboard(widget);
}
