// The File menu's export: the export form over the main window, the report
// laid out in an off-screen report view, the save dialog, then the exporter
// of the chosen format, the file written whole and the confirmation.
#include "app/shell/ShellServices.h"
#include "app/shell/macTalloraViewController.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"


namespace {

// Of the export formats only PDF (1) draws the report's chart.
bool exportDrawsChart(const QVariantMap& exportInfo)
{
    return exportInfo.value(kReportExporterFormatKey).toLongLong() == 1;
}

} // namespace

void macTalloraViewController::tapExport()
{
    exportForm_ = ExportAccountsViewController::createWithDelegate(this);
    if (exportForm_)
        exportForm_->showAboveWindow(window());
}

void macTalloraViewController::createReportControllerDidCreateReport(ExportAccountsViewController*, const CustomReportPtr& report)
{
    showReport(report, false);
}

void macTalloraViewController::createReportControllerDidCanceled(ExportAccountsViewController* form)
{
    if (form)
        form->dismiss();
}

void macTalloraViewController::showReport(const CustomReportPtr& report, bool)
{
    reportViewController_.reset();
    reportViewController_ = ReportViewController::create();
    const Rect content = contentFrameView_ ? contentFrameView_->frame() : Rect();
    // Beside the content area, the same size; never in a window.
    reportViewController_->setFrame(Rect(content.size.width, 0, content.size.width, content.size.height));
    // A CSV export never waits for the web engine to start for a chart it does not write.
    reportViewController_->setShowsChart(exportDrawsChart(exportInfo_));
    reportViewController_->setCustomReport(report);
}

const ReportChartSnapshot* macTalloraViewController::exportedReportChart() const
{
    return reportViewController_ ? reportViewController_->reportChartView() : nullptr;
}

void macTalloraViewController::exportReportBackground(const CustomReportPtr& report, ExportAccountsViewController* sender)
{
    if (sender)
        sender->dismiss();
    const QVariantMap options = exportInfo_;
    std::shared_ptr<ReportExporter> probe = ReportExporterFactory::reportExporterForFormat(options);
    if (!probe) {
        logMessage("General", LogLevel::Error, "Export: no exporter for the chosen format");
        return;
    }
    if (!reportViewController_)
        showReport(report, false);
    const QString ext = probe->exportFileExt();
    const QString suggested = report ? report->titleName() + QLatin1Char('.') + ext : QString();
    std::weak_ptr<bool> alive = alive_;
    // The file is chosen first; the export is then made from the rows the
    // report view lays out, in its order. Nothing in the book changes.
    shell::exportToChosenFile(
        {LSTR(QStringLiteral("REPORT_FILE_SAVE_PROMPT")), ext, suggested},
        [this, alive, report, options]() -> QByteArray {
            if (alive.expired() || !reportViewController_)
                return {};
            return exportedReportData(report, options);
        },
        [alive] { return !alive.expired(); });
}

QByteArray macTalloraViewController::exportedReportData(const CustomReportPtr& report, const QVariantMap& options)
{
    std::shared_ptr<ReportExporter> exporter = ReportExporterFactory::reportExporterForFormat(options);
    ReportViewController* view = reportViewController_.get();
    if (!exporter || !view)
        return {};
    try {
        QString sort = view->sortByFieldName();
        if (sort == QLatin1String("payee.name"))
            sort = QStringLiteral("payeeName");
        exporter->sortAttr = sort;
        exporter->sortIsAsc = view->isAscending();
    } catch (...) {
        exporter->sortAttr = QStringLiteral("date");
        exporter->sortIsAsc = true;
    }
    view->expandAll();
    return exporter->exportCustomReport(view->customReport() ? view->customReport() : report,
                                        exportDrawsChart(options) ? view->reportChartView() : nullptr, view->exportUserData());
}
