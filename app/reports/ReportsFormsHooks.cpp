/*
 * Builds the shared hooks on first use; they start empty.
 */
#include "app/reports/ReportsFormsHooks.h"

namespace reports {

ReportsFormsHooks& reportsFormsHooks()
{
    static ReportsFormsHooks hooks;
    return hooks;
}

} // namespace reports
