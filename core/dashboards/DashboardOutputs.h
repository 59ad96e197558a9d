#pragma once
// The dashboards' part of the facade's subsystems: deleting a widget goes
// through the facade's Dashboards operations (event "Dashboard deleted", save).
#include "core/manager/FacadeSubsystems.h"

class DashboardOutputs : public ReportOutputsSubsystem {
public:
    void deleteDashboard(const ObjectPtr& dashboard) override;
};
