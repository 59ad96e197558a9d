// Payment plan, dashboard widget and investment holding records.
//
// A plan carries its schedule lines inside its record; a change replaces
// them whole (the lines it takes off are deleted, nothing else refers to
// them). A widget reads its own record. A holding is made through the
// investments subsystem: while that is absent, holding records fail the
// update so that they come again once it is there.
#include "core/foundation/Logging.h"
#include "core/model/InvestmentEntities.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/LinkedEntities.h"
#include "core/model/LoanAccount.h"
#include "core/model/Payee.h"
#include "core/model/User.h"
#include "core/sync/client/SyncCommandDTO.h"
#include "core/sync/records/EntityRecords.h"
#include "core/sync/records/RecordSupport.h"

namespace sync_records {
namespace {

// ---------------------------------------------------------------------------
// Payment plans

void deleteLines(SyncApplyContext& context, const std::shared_ptr<PaymentPlan>& plan)
{
    // Takes each line off the plan before deleting it, so the plan does not go on listing a
    // deleted line. Used for the old lines of a changed plan, for a loan's replaced plan and for a
    // plan being deleted.
    for (const auto& line : plan->paymentPlanItems()) {
        plan->removePaymentPlanItemsObject(line);
        context.facade.dataAccessor()->deleteManagedObject(line);
    }
}

// Shared by createPlan and editPlan; the caller saves. It writes the plain fields, then the
// references, then rebuilds the schedule lines, and last ties the plan to its loan and removes the
// plan it displaces there. The order matters for the loan: its earlier plan must be read before
// the links change.
void setPlanFields(SyncApplyContext& context, const SyncCommandDTO& command, const std::shared_ptr<PaymentPlan>& plan)
{
    const auto r = readerOf(context, command);
    plan->setApr(r.real(QStringLiteral("apr")));
    plan->setDurationMonths(r.integer(QStringLiteral("durationMonths")));
    plan->setFirstDueDate(r.date(QStringLiteral("firstDueDate")));
    // The record carries a yes/no value while the model holds a number, so true becomes 1 and
    // false or a missing field becomes 0.
    plan->setPlanType(r.boolean(QStringLiteral("planType")) ? 1 : 0);
    plan->setPrincipalAmount(r.real(QStringLiteral("principalAmount")));
    plan->setStartDate(r.date(QStringLiteral("startDate")));
    // For this and the references below, a GID that finds nothing, or finds an object of another
    // type, gives null after the cast, and the null is stored: the plan is kept without that link.
    plan->setPayee(std::dynamic_pointer_cast<Payee>(r.reference(QStringLiteral("payeeGID"))));
    plan->setCategoryPrincipal(std::dynamic_pointer_cast<TLCategory>(r.reference(QStringLiteral("categoryPrincipalGID"))));
    plan->setCategoryInterest(std::dynamic_pointer_cast<TLCategory>(r.reference(QStringLiteral("categoryInterestGID"))));
    plan->setAccountPayments(std::dynamic_pointer_cast<TLAccount>(r.reference(QStringLiteral("accountPaymentsGID"))));
    auto loan = std::dynamic_pointer_cast<LoanAccount>(r.reference(QStringLiteral("loanAccountGID")));
    // Read now, before any link changes, because the clean-up at the end needs to know which plan
    // the loan had. Null when there is no loan.
    auto previous = loan ? loan->paymentPlan() : nullptr;
    plan->setLoanAccount(loan);

    deleteLines(context, plan);
    // The entries' own currency is not read: each line takes the loan's currency, or an empty name
    // when the plan has no loan.
    const QString currency = loan ? loan->currencyName() : QString();
    // The new lines get no GID from the record, so they cannot be paired with the old ones; that
    // is why the list is rebuilt rather than compared. A record with no entries leaves the plan
    // without lines.
    for (const QVariant& entry : SyncCommandDTO::propertiesDictsArrayForPath(QStringLiteral("paymentPlanItems.paymentPlanItem"), command.objectDataDict())) {
        const QVariantMap values = entry.toMap();
        const SyncRecordReader item(values, context.facade, context.user);
        auto line = context.facade.dataAccessor()->createManagedObject<PaymentPlanItem>();
        // One line that cannot be made is passed over, and the rest of the schedule is still
        // built.
        if (!line)
            continue;
        line->setDate(item.date(QStringLiteral("date")));
        line->setLastP(item.real(QStringLiteral("lastP")));
        line->setPrincipalAmount(item.real(QStringLiteral("principalAmount")));
        line->setPaid(item.boolean(QStringLiteral("paid")));
        line->setPaymentAmount(item.real(QStringLiteral("paymentAmount")));
        line->setInterestAmount(item.real(QStringLiteral("interestAmount")));
        line->setCurrencyName(currency);
        line->setPaymentPlan(plan);
    }
    // Without a loan there is nothing to tie or replace. The plan keeps its fields and lines, and
    // a later change of the record can find the loan and finish the link.
    if (!loan)
        return;
    // The plan a loan's own operation made before this record came is not
    // used by anything: it goes.
    loan->setPaymentPlan(plan);
    // On an ordinary edit the loan's plan is this very plan, so without the second test the plan
    // just filled would be deleted. The third test avoids deleting a plan that is already gone.
    // The replaced plan loses its lines first, as in deletePlan.
    if (previous && previous != plan && !previous->isDeleted()) {
        deleteLines(context, previous);
        context.facade.dataAccessor()->deleteManagedObject(previous);
    }
}

// Gives the plan its GID before the fields are filled, so it already has its lasting identity when
// the loan is tied to it. A single save at the end covers the plan, its lines and any plan they
// replaced.
bool createPlan(SyncApplyContext& context, SyncCommandDTO& command)
{
    auto plan = context.facade.dataAccessor()->createManagedObject<PaymentPlan>();
    if (!plan)
        return false;
    plan->setGID(command.objectGID);
    setPlanFields(context, command, plan);
    context.facade.saveData();
    return true;
}

bool editPlan(SyncApplyContext& context, SyncCommandDTO& command, const std::shared_ptr<SyncObject>& object)
{
    auto plan = std::dynamic_pointer_cast<PaymentPlan>(object);
    if (!plan)
        return false;
    setPlanFields(context, command, plan);
    context.facade.saveData();
    return true;
}

// The lines go first, while the plan can still list them; once the plan is deleted there would be
// no sure way to reach them.
bool deletePlan(SyncApplyContext& context, const std::shared_ptr<SyncObject>& object)
{
    auto plan = std::dynamic_pointer_cast<PaymentPlan>(object);
    if (!plan)
        return false;
    deleteLines(context, plan);
    context.facade.dataAccessor()->deleteManagedObject(plan);
    context.facade.saveData();
    return true;
}

// ---------------------------------------------------------------------------
// Dashboard widgets

bool createDashboard(SyncApplyContext& context, SyncCommandDTO& command)
{
    // The type is checked before anything is created, so a widget kind this device does not know
    // is logged and leaves no half-made object behind.
    const int type = int(readerOf(context, command).integer(QStringLiteral("type")));
    if (TLDashboard::classByType(type).isEmpty()) {
        logMessage("Sync", LogLevel::Warning, "Dashboard record of unknown type %@ skipped. GID='%@'", QString::number(type), command.objectGID);
        return false;
    }
    std::shared_ptr<TLDashboard> widget;
    {
        // Creation runs with notifications off, because at that moment the widget has neither the
        // record's GID nor its contents. The single DashboardCreated event is posted below, once
        // both are in place.
        context.facade.disableNotifications();
        widget = context.facade.createDashboard(type);
        if (widget) {
            widget->setGID(command.objectGID);
            widget->updateFromXMLString(command.objectDataXML);
        }
        // Reached for a null widget too: the null check stands after this line on purpose, since
        // returning earlier would leave notifications switched off.
        context.facade.enableNotifications();
    }
    if (!widget)
        return false;
    context.facade.postNotificationName(tallora_events::DashboardCreated, widget);
    context.facade.saveData();
    return true;
}

// The widget reads its own XML, so this step needs no knowledge of the fields each widget type
// has. The event follows the read, so listeners see the new contents.
bool editDashboard(SyncApplyContext& context, SyncCommandDTO& command, const std::shared_ptr<SyncObject>& object)
{
    auto widget = std::dynamic_pointer_cast<TLDashboard>(object);
    if (!widget)
        return false;
    widget->setGID(command.objectGID);
    widget->updateFromXMLString(command.objectDataXML);
    context.facade.postNotificationName(tallora_events::DashboardChanged, widget);
    context.facade.saveData();
    return true;
}

bool deleteDashboard(SyncApplyContext& context, const std::shared_ptr<SyncObject>& object)
{
    auto widget = std::dynamic_pointer_cast<TLDashboard>(object);
    if (!widget)
        return false;
    context.facade.deleteDashboard(widget);
    return true;
}

// ---------------------------------------------------------------------------
// Investment holdings

ManualPrices manualPrices(const SyncCommandDTO& command, SyncApplyContext& context)
{
    // Builds the complete price table from the record, keyed by date. An entry without a readable
    // date has no key to be stored under, so it is logged and dropped while the others are kept.
    ManualPrices prices;
    for (const QVariant& entry :
         SyncCommandDTO::propertiesDictsArrayForPath(QStringLiteral("manualHistoricalPricesPerShare.pricePerShare"), command.objectDataDict())) {
        const QVariantMap values = entry.toMap();
        const SyncRecordReader price(values, context.facade, context.user);
        const auto date = price.date(QStringLiteral("date"));
        if (!date) {
            logMessage("NSLog", LogLevel::Error, "%@", QStringLiteral("A manual price without a readable date skipped (holding %1)").arg(command.objectGID));
            continue;
        }
        // Two entries for one date leave the later one: 10.5 followed by 11 for the same day ends
        // as 11.
        prices[*date] = price.real(QStringLiteral("price"));
    }
    return prices;
}

// Holds the fields that the subsystem's creation call does not take, so createHolding and
// editHolding both use it. It neither saves nor notifies; the callers do that once the whole
// holding is filled.
void setHoldingFields(SyncApplyContext& context, const SyncCommandDTO& command, const std::shared_ptr<InvestmentHolding>& holding)
{
    const auto r = readerOf(context, command);
    holding->setIsFromOnlineBanking(r.boolean(QStringLiteral("isFromOnlineBanking")));
    // Once the quote service is known to price the symbol, a record does not take that back.
    if (!holding->isPricePerShareAvailableOnline())
        holding->setIsPricePerShareAvailableOnline(r.boolean(QStringLiteral("isPricePerShareAvailableOnline")));
    holding->setCostBasisOfMissingOBShares(r.real(QStringLiteral("costBasisOfMissingOBShares")));
    // The table replaces the stored one whole, so a price missing from the record disappears here
    // as well.
    holding->setManualHistoricalPricesPerShare(manualPrices(command, context));
}

// Two kinds of failure are kept apart. A missing subsystem fails the whole update, so that the
// record comes again; a missing investment account, or a creation that returns nothing, is logged
// as a warning and ends this record alone with false.
bool createHolding(SyncApplyContext& context, SyncCommandDTO& command)
{
    auto investments = FacadeSubsystems::investments();
    if (!investments) {
        context.failUpdate(QStringLiteral("investment holdings cannot be applied without the investments subsystem"));
        return false;
    }
    const auto r = readerOf(context, command);
    auto account = std::dynamic_pointer_cast<InvestmentAccount>(r.reference(QStringLiteral("accountGID")));
    if (!account) {
        logMessage("Sync", LogLevel::Warning, "Investment holding record without its investment account skipped. GID='%@'", command.objectGID);
        return false;
    }
    std::shared_ptr<InvestmentHolding> holding;
    {
        // As for widgets, notifications stay off until the GID and the remaining fields are set,
        // and they are switched on again before the null check so that a failed creation cannot
        // leave them off.
        context.facade.disableNotifications();
        holding = investments->createInvestmentHoldingForAccount(
            account, r.textOrEmpty(QStringLiteral("assetClass")), r.textOrEmpty(QStringLiteral("holdingType")), r.textOrEmpty(QStringLiteral("desc")),
            r.textOrEmpty(QStringLiteral("cusip")), r.textOrEmpty(QStringLiteral("symbol")), r.real(QStringLiteral("numberOfShares")),
            r.real(QStringLiteral("pricePerShare")));
        if (holding) {
            holding->setGID(command.objectGID);
            setHoldingFields(context, command, holding);
        }
        context.facade.enableNotifications();
    }
    if (!holding) {
        logMessage("Sync", LogLevel::Warning, "Investment holding record not applied. GID='%@'", command.objectGID);
        return false;
    }
    context.facade.postNotificationName(tallora_events::InvestmentHoldingCreated, holding);
    context.facade.saveData();
    return true;
}

// Works on the holding directly and so, unlike creation and deletion, does not need the
// investments subsystem. The fields that creation passes as arguments are set one by one here, and
// the rest go through setHoldingFields. Texts missing from the record become empty.
bool editHolding(SyncApplyContext& context, SyncCommandDTO& command, const std::shared_ptr<SyncObject>& object)
{
    auto holding = std::dynamic_pointer_cast<InvestmentHolding>(object);
    if (!holding)
        return false;
    const auto r = readerOf(context, command);
    holding->setAssetClass(r.textOrEmpty(QStringLiteral("assetClass")));
    holding->setHoldingType(r.textOrEmpty(QStringLiteral("holdingType")));
    holding->setDesc(r.textOrEmpty(QStringLiteral("desc")));
    holding->setCusip(r.textOrEmpty(QStringLiteral("cusip")));
    holding->setSymbol(r.textOrEmpty(QStringLiteral("symbol")));
    holding->setNumberOfShares(r.real(QStringLiteral("numberOfShares")));
    holding->setPricePerShare(r.real(QStringLiteral("pricePerShare")));
    setHoldingFields(context, command, holding);
    context.facade.postNotificationName(tallora_events::InvestmentHoldingChanged, holding);
    context.facade.saveData();
    return true;
}

// The object is passed on without a cast, so checking its type is left to the subsystem, and true
// is returned whatever the call did.
bool deleteHolding(SyncApplyContext& context, const std::shared_ptr<SyncObject>& object)
{
    auto investments = FacadeSubsystems::investments();
    if (!investments) {
        context.failUpdate(QStringLiteral("investment holdings cannot be deleted without the investments subsystem"));
        return false;
    }
    // Its trades stay.
    investments->deleteInvestmentHolding(object, false);
    return true;
}

} // namespace

// Pairs the payment plan steps with the common frame; the order of the pointers is create, edit,
// delete, as for the two families below.
bool processUpdateCommandPaymentPlan(SyncApplyContext& context, SyncCommandDTO& command)
{
    return processWithFrame(context, command, false, &createPlan, &editPlan, &deletePlan);
}

bool processUpdateCommandDashboard(SyncApplyContext& context, SyncCommandDTO& command)
{
    return processWithFrame(context, command, false, &createDashboard, &editDashboard, &deleteDashboard);
}

bool processUpdateCommandInvestmentHolding(SyncApplyContext& context, SyncCommandDTO& command)
{
    return processWithFrame(context, command, false, &createHolding, &editHolding, &deleteHolding);
}

} // namespace sync_records
