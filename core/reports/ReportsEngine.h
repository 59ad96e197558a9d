#pragma once
// The report engine as the facade sees it at start-up and when a sync user
// turns local.
#include "core/manager/FacadeSubsystems.h"

class ReportsEngine : public ReportsSubsystem {
public:
    // Deletes every user's reports that were never saved (the facade saves).
    void deleteUnsavedReports() override;
    // Rewrites the category GIDs of the category filters of the user's reports.
    void rewriteCategoryFilterGIDs(const std::shared_ptr<User>& user, const std::function<QString(QString)>& rewrite) override;
};
