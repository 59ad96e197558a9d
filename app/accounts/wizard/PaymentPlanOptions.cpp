/*
 * Computes a loan's instalment schedule as plain value copies, and later turns such copies into
 * managed PaymentPlanItem objects. Computing uses a temporary context, so a plan can be
 * regenerated and edited without creating objects in the shared data. Writing goes through the
 * shared services: a copy whose GID finds an existing item updates it, and the other copies get a
 * new object.
 */
#include "app/accounts/wizard/PaymentPlanOptions.h"

#include "core/foundation/FacadeServices.h"
#include "core/model/DataAccessor.h"
#include "core/model/FetchHelper.h"
#include "core/model/TalloraDataModel.h"
#include "platform/store/ManagedObjectContext.h"

#include <cmath>

std::vector<PaymentPlanItemDTO> generatePaymentPlanCopies(double principal, double apr, qint32 months, const Date& start,
                                                          const Date& firstDue, const QString& currencyName)
{
    std::vector<PaymentPlanItemDTO> out;
    if (!std::isfinite(principal) || !std::isfinite(apr) || months < 1)
        return out;
    // A context without a store: its objects can never be saved anywhere.
    ManagedObjectContext scratch(nullptr, TalloraDataModel::current());
    // The items are made in scratch, which ends with this function, so their values are copied out
    // while it is still alive.
    const auto items = LoanAccount::generatePaymentPlan(principal, apr, months, start, firstDue, currencyName, &scratch);
    out.reserve(items.size());
    for (const auto& item : items)
        out.emplace_back(item);
    return out;
}

std::vector<PaymentPlanItemDTO> PaymentPlanOptions::generatePlan() const
{
    // Read once, so that a missing start and a missing first due date get the same value. A
    // missing month count becomes 0, which yields an empty plan.
    const Date today = Date::now();
    return generatePaymentPlanCopies(principalAmount.value_or(0.0), apr.value_or(0.0), qint32(numberOfMonths.value_or(0)),
                                     startDate.value_or(today), firstDueDate.value_or(today), principalCurrency);
}

std::vector<std::shared_ptr<PaymentPlanItem>> PaymentPlanOptions::writeItems(std::vector<std::shared_ptr<PaymentPlanItem>>* created) const
{
    std::vector<std::shared_ptr<PaymentPlanItem>> out;
    if (!paymentPlan)
        return out;
    FacadeServices* f = FacadeServices::shared();
    FetchHelper* helper = f ? f->fetchHelper() : nullptr;
    DataAccessor* accessor = f ? f->dataAccessor() : nullptr;
    if (!accessor)
        return out;
    out.reserve(paymentPlan->size());
    for (const auto& copy : *paymentPlan) {
        std::shared_ptr<PaymentPlanItem> item;
        // A GID that finds nothing, or finds an object of another type, leaves item null and leads
        // to a new object.
        if (helper && !copy.GID.isEmpty())
            item = std::dynamic_pointer_cast<PaymentPlanItem>(helper->fetchSyncObjectWithGID(copy.GID));
        const bool isNew = !item;
        if (isNew)
            item = accessor->createManagedObject<PaymentPlanItem>();
        if (!item)
            continue;
        item->setCurrencyName(copy.currencyName);
        item->setInterestAmount(copy.interestAmount);
        item->setPrincipalAmount(copy.principalAmount);
        item->setPaymentAmount(copy.paymentAmount);
        item->setDate(copy.date);
        item->setPaid(copy.paid);
        item->setLastP(copy.lastP);
        if (isNew && !copy.GID.isEmpty())
            item->setGID(copy.GID);
        // Only new objects are reported here, while out also holds the updated ones.
        if (isNew && created)
            created->push_back(item);
        out.push_back(item);
    }
    return out;
}
