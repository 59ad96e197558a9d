/*
 * Holds one process-wide slot for each subsystem interface, behind a single mutex. Setters fill
 * the slots and getters hand out shared pointers, null while a slot is empty, so callers must test
 * what they get. A new subsystem needs a slot, a getter and a setter, and a line in both missing()
 * and reset().
 */
#include "core/manager/FacadeSubsystems.h"

#include <mutex>

namespace {

struct Registry {
    // Guards every slot below. It isn't recursive, so code that holds it must not call get() or
    // put().
    std::mutex mutex;
    std::shared_ptr<BudgetsSubsystem> budgets;
    std::shared_ptr<ScheduledTransactionsSubsystem> scheduled;
    std::shared_ptr<InvestmentsSubsystem> investments;
    std::shared_ptr<ReportsSubsystem> reports;
    std::shared_ptr<ReportOutputsSubsystem> reportOutputs;
    std::shared_ptr<ImportSubsystem> import;
    std::shared_ptr<OnlineBankingSubsystem> onlineBanking;
    std::shared_ptr<SyncSubsystem> sync;
    std::shared_ptr<ReferenceDataSubsystem> referenceData;
};

Registry& registry()
{
    // Built on first use, which C++ makes thread-safe, so plugging in works even during the
    // start-up of other static objects.
    static Registry r;
    return r;
}

// The member pointer picks the slot and T follows from it. The pointer is copied under the lock,
// so a caller's subsystem stays alive even when another thread replaces or resets the slot
// meanwhile; the lock doesn't cover the calls made on it.
template <typename T>
std::shared_ptr<T> get(std::shared_ptr<T> Registry::*field)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.*field;
}

template <typename T>
void put(std::shared_ptr<T> Registry::*field, std::shared_ptr<T> value)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // If this drops the last reference to the earlier subsystem, its destructor runs with the
    // mutex held, so it must not use the registry.
    r.*field = std::move(value);
}

} // namespace

std::shared_ptr<BudgetsSubsystem> FacadeSubsystems::budgets() { return get(&Registry::budgets); }
std::shared_ptr<ScheduledTransactionsSubsystem> FacadeSubsystems::scheduledTransactions() { return get(&Registry::scheduled); }
std::shared_ptr<InvestmentsSubsystem> FacadeSubsystems::investments() { return get(&Registry::investments); }
std::shared_ptr<ReportsSubsystem> FacadeSubsystems::reports() { return get(&Registry::reports); }
std::shared_ptr<ReportOutputsSubsystem> FacadeSubsystems::reportOutputs() { return get(&Registry::reportOutputs); }
std::shared_ptr<ImportSubsystem> FacadeSubsystems::import() { return get(&Registry::import); }
std::shared_ptr<OnlineBankingSubsystem> FacadeSubsystems::onlineBanking() { return get(&Registry::onlineBanking); }
std::shared_ptr<SyncSubsystem> FacadeSubsystems::sync() { return get(&Registry::sync); }
std::shared_ptr<ReferenceDataSubsystem> FacadeSubsystems::referenceData() { return get(&Registry::referenceData); }

// Passing null empties the slot again, and missing() then lists it.
void FacadeSubsystems::setBudgets(std::shared_ptr<BudgetsSubsystem> s) { put(&Registry::budgets, std::move(s)); }
void FacadeSubsystems::setScheduledTransactions(std::shared_ptr<ScheduledTransactionsSubsystem> s) { put(&Registry::scheduled, std::move(s)); }
void FacadeSubsystems::setInvestments(std::shared_ptr<InvestmentsSubsystem> s) { put(&Registry::investments, std::move(s)); }
void FacadeSubsystems::setReports(std::shared_ptr<ReportsSubsystem> s) { put(&Registry::reports, std::move(s)); }
void FacadeSubsystems::setReportOutputs(std::shared_ptr<ReportOutputsSubsystem> s) { put(&Registry::reportOutputs, std::move(s)); }
void FacadeSubsystems::setImport(std::shared_ptr<ImportSubsystem> s) { put(&Registry::import, std::move(s)); }
void FacadeSubsystems::setOnlineBanking(std::shared_ptr<OnlineBankingSubsystem> s) { put(&Registry::onlineBanking, std::move(s)); }
void FacadeSubsystems::setSync(std::shared_ptr<SyncSubsystem> s) { put(&Registry::sync, std::move(s)); }
void FacadeSubsystems::setReferenceData(std::shared_ptr<ReferenceDataSubsystem> s) { put(&Registry::referenceData, std::move(s)); }

QStringList FacadeSubsystems::missing()
{
    // Reads the slots directly under one lock: the getters would lock the same mutex again, and
    // the list shows a single moment.
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    QStringList out;
    if (!r.budgets) out << QStringLiteral("budgets");
    if (!r.scheduled) out << QStringLiteral("scheduled transactions");
    if (!r.investments) out << QStringLiteral("investments");
    if (!r.reports) out << QStringLiteral("reports");
    // These are texts for the log and can differ from the slot names, so don't use them as keys.
    if (!r.reportOutputs) out << QStringLiteral("dashboards");
    if (!r.import) out << QStringLiteral("file import");
    if (!r.onlineBanking) out << QStringLiteral("online banking");
    if (!r.sync) out << QStringLiteral("sync and receipts");
    if (!r.referenceData) out << QStringLiteral("reference data (account deletion, category names)");
    return out;
}

void FacadeSubsystems::reset()
{
    // One lock covers the whole clearing, so no other thread sees the registry half emptied.
    // Subsystems still held elsewhere live on; those that aren't are destroyed here, under the
    // mutex, in the order of these lines.
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.budgets.reset();
    r.scheduled.reset();
    r.investments.reset();
    r.reports.reset();
    r.reportOutputs.reset();
    r.import.reset();
    r.onlineBanking.reset();
    r.sync.reset();
    r.referenceData.reset();
}
