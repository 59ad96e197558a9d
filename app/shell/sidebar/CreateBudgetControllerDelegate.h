#pragma once
// How the budget form answers the side bar that opened it. The values come
// as the form's dictionary: "BUDGET_NAME", "BUDGET_IS_REPEATABLE",
// "BUDGET_BALANCE", "BUDGET_START_DATE", ... ("BUDGET_TO_EDIT" and
// "BALANCE_DISPLAY_MODE" only when editing, "BUDGET_TRANSACTIONS_TAGS_PREDICATE"
// only with tags chosen). Dates may be Date values, QDateTime or seconds since 1970.
#include "platform/foundation/Object.h"

#include <QVariantMap>

class CreateBudgetControllerDelegate {
public:
    virtual ~CreateBudgetControllerDelegate() = default;
    virtual void createBudgetControllerWantCreateBudgetWithParams(const QVariantMap& params) = 0;
    virtual void createBudgetControllerWantUpdateBudget(const ObjectPtr& budget, const QVariantMap& params) = 0;
    // Cancelled, or created, updated or deleted by the form itself.
    virtual void createBudgetControllerDidFinish() = 0;
};
