/*
 * Carries out a widget's settings change in a fixed order of snapshot, change, announcement and
 * save, and offers two smaller reports beside it. Everything in apply hangs on the facade: without
 * it the change is not even run.
 */
#include "app/dashboard/DashboardChange.h"

#include "core/foundation/AnalyticsHelper.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/LinkedEntities.h"
#include "platform/foundation/NotificationCenter.h"

#include <exception>

namespace dashboard_change {

void apply(const std::shared_ptr<TLDashboard>& record, const std::function<void()>& change, bool save)
{
    TalloraManager* facade = TalloraManager::existingSharedManager();
    if (!record || !facade)
        return;
    // Must come before change(), or the snapshot would already hold the new values.
    record->saveObjectDataXML();
    if (change)
        change();
    {
        // The pause lasts for this block only, so it has ended before the save below begins.
        ExternalNotificationsPause pause(*facade);
        facade->postNotificationName(tallora_events::DashboardChanged, record);
    }
    if (save)
        facade->saveData();
}

void postLocally(const std::shared_ptr<TLDashboard>& record)
{
    NotificationCenter::defaultCenter().postNotificationName(tallora_events::DashboardChanged, record);
}

void recordAction(const QString& action, const QString& label)
{
    try {
        AnalyticsHelper::sharedInstance().recordCachedEventWithCategory(QStringLiteral("Dashboard Actions"), action, label);
    } catch (const std::exception&) {
        // Usage analytics never stand in the way of the user.
    }
}

} // namespace dashboard_change
