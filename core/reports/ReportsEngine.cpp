/*
 * Deletes reports that were never saved and rewrites the category GIDs held in the filters of a
 * user's reports. The first job fetches and deletes through the shared facade's data accessor; the
 * second works only on the user handed in and the caller's rewrite function. Neither method issues
 * a save itself.
 */
#include "core/reports/ReportsEngine.h"

#include "core/foundation/Logging.h"
#include "core/foundation/FacadeServices.h"
#include "core/model/DataAccessor.h"
#include "core/model/User.h"
#include "core/reports/CustomReport.h"
#include "platform/store/ManagedObjectContext.h"

void ReportsEngine::deleteUnsavedReports()
{
    // Called while the shared facade starts, which has made itself the
    // model's facade already.
    FacadeServices* facade = FacadeServices::shared();
    // A missing facade or accessor falls through to a null context, and then nothing is deleted.
    DataAccessor* accessor = facade ? facade->dataAccessor() : nullptr;
    ManagedObjectContext* context = accessor ? accessor->managedObjectContext() : nullptr;
    if (!context)
        return;
    for (const auto& report : context->fetch<CustomReport>(FetchRequest(CustomReport::entityName()))) {
        if (report->isReportSaved())
            continue;
        logMessage("General", LogLevel::Info, "Delete unsaved report: %@ (%@)", report->titleName(), report->GID());
        accessor->deleteManagedObject(report);
    }
}

void ReportsEngine::rewriteCategoryFilterGIDs(const std::shared_ptr<User>& user, const std::function<QString(QString)>& rewrite)
{
    if (!user || !rewrite)
        return;
    for (const auto& report : user->customReports()) {
        auto filters = report->filtersArray();
        bool changed = false;
        for (const auto& f : filters) {
            // A report with no category filter is never written back.
            if (!dynamic_cast<TransactionsFilterByCategories*>(f.get()))
                continue;
            QVariantList objects = f->filterObjectsArray();
            // The none marker is not a GID, so it must stay as it is.
            for (QVariant& v : objects)
                if (v.typeId() == QMetaType::QString && v.toString() != TransactionsFilterByCategories::noneMarker())
                    v = rewrite(v.toString());
            f->setFilterObjectsArray(objects);
            changed = true;
        }
        if (changed)
            report->setFiltersArray(filters);
    }
}
