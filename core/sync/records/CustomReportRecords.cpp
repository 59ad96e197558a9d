// Saved report records: the report's settings as attributes and its filters
// as a list of filter elements. A change made on another device reaches an
// existing report too (filters included), so a saved report stays the same
// everywhere. Filter classes come only from the report engine's fixed table.
#include "core/foundation/Logging.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/DataAccessor.h"
#include "core/model/User.h"
#include "core/reports/CustomReport.h"
#include "core/reports/TransactionsFilter.h"
#include "core/sync/engine/SyncCommitQueue.h"
#include "core/sync/records/EntityRecords.h"
#include "core/sync/records/RecordSupport.h"

namespace sync_records {
namespace {

// The report type older clients wrote for a chart they no longer offer, and what it becomes.
constexpr qint64 kRetiredReportType = 10;
constexpr qint64 kReplacementReportType = 7;
constexpr qint64 kReplacementChartType = 2;

void applyReportRecord(SyncApplyContext& context, const SyncCommandDTO& command, const std::shared_ptr<CustomReport>& report)
{
    const auto r = readerOf(context, command);
    qint64 type = r.integer(QStringLiteral("predefinedReportType"));
    qint64 chart = r.integer(QStringLiteral("chartType"));
    if (type == kRetiredReportType) {
        type = kReplacementReportType;
        chart = kReplacementChartType;
        addToForceResync(context, command.objectGID);
    }
    report->setUser(context.user);
    report->setCreationDate(r.date(QStringLiteral("creationDate")));
    report->setName(r.textOrEmpty(QStringLiteral("name")));
    report->setCurrencyName(r.textOrEmpty(QStringLiteral("currencyName")));
    report->setPredefinedReportType(type);
    report->setMainDataType(r.integer(QStringLiteral("mainDataType")));
    report->setFiltersArray(CustomReport::parseFiltersFromReportXML(command.objectDataXML));
    report->setChartType(chart);
    report->setChartOptions(r.integer(QStringLiteral("chartOptions")));
    report->setPredefinedDatesPeriod(r.integer(QStringLiteral("predefinedDatesPeriod")));
    report->setBreakdownPeriod(r.integer(QStringLiteral("breakdownPeriod")));
    report->setFromDate(r.date(QStringLiteral("fromDate")));
    report->setToDate(r.date(QStringLiteral("toDate")));
    report->setIncludeSheduledTransactions(r.boolean(QStringLiteral("includeSheduledTransactions")));
    report->setReportSortingType(r.text(QStringLiteral("reportSortingType")));
    report->setIsReportSaved(true);
}

bool createReport(SyncApplyContext& context, SyncCommandDTO& command)
{
    auto report = context.facade.dataAccessor()->createCustomReport();
    if (!report)
        return false;
    applyReportRecord(context, command, report);
    context.facade.postNotificationName(tallora_events::ReportSaved, report);
    report->setGID(command.objectGID);
    return true;
}

bool editReport(SyncApplyContext& context, SyncCommandDTO& command, const std::shared_ptr<SyncObject>& object)
{
    auto report = std::dynamic_pointer_cast<CustomReport>(object);
    if (!report)
        return false;
    applyReportRecord(context, command, report);
    context.facade.postNotificationName(tallora_events::ReportSaved, report);
    return true;
}

bool deleteReport(SyncApplyContext& context, const std::shared_ptr<SyncObject>& object)
{
    auto report = std::dynamic_pointer_cast<CustomReport>(object);
    return report && context.facade.deleteCustomReport(report);
}

} // namespace

bool processUpdateCommandCustomReport(SyncApplyContext& context, SyncCommandDTO& command)
{
    return processWithFrame(context, command, false, &createReport, &editReport, &deleteReport);
}

} // namespace sync_records
