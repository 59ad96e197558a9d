// The File menu's export: the export form over the main window, the report
// laid out in an off-screen report view, the exporter of the chosen format,
// a save dialog, the file written whole, and the confirmation.
#include "app/shell/ShellServices.h"
#include "app/shell/macTalloraViewController.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"

#include <QFileInfo>
#include <QSaveFile>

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
    std::shared_ptr<ReportExporter> exporter = ReportExporterFactory::reportExporterForFormat(exportInfo_);
    if (!exporter) {
        logMessage("General", LogLevel::Error, "Export: no exporter for the chosen format");
        if (sender)
            sender->dismiss();
        return;
    }
    if (!reportViewController_)
        showReport(report, false);
    ReportViewController* view = reportViewController_.get();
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
    exporter->setData(exporter->exportCustomReport(view->customReport() ? view->customReport() : report, view->reportChartView(),
                                                   view->exportUserData()));
    if (sender)
        sender->dismiss();
    exportReportToLocal(exporter);
}

void macTalloraViewController::exportReportToLocal(std::shared_ptr<ReportExporter> exporter)
{
    if (!exporter)
        return;
    const QString ext = exporter->exportFileExt();
    std::weak_ptr<bool> alive = alive_;
    shell::SavePanelRequest request{LSTR(QStringLiteral("REPORT_FILE_SAVE_PROMPT")), ext, QString()};
    shell::runSavePanel(request, [this, alive, exporter, ext](bool ok, const QString& chosen) {
        if (!ok || chosen.isEmpty() || alive.expired())
            return;
        QString path = chosen;
        if (QFileInfo(path).suffix().isEmpty() && !ext.isEmpty())
            path += QLatin1Char('.') + ext;
        QSaveFile file(path);
        QString reason;
        if (!file.open(QIODevice::WriteOnly))
            reason = file.errorString();
        else if (file.write(exporter->data()) != exporter->data().size())
            reason = file.errorString();
        else if (!file.commit())
            reason = file.errorString();
        if (!reason.isEmpty()) {
            file.cancelWriting();
            logMessage("General", LogLevel::Error, "Export could not be written: %@", reason);
            AlertViewHelper::showAlertViewWithMessage(fillPlaceholders(LSTR(QStringLiteral("ALERT_EXPORT_NOT_WRITTEN")), {path, reason}),
                                                      LSTR(QStringLiteral("BTN_OK")));
            return;
        }
        content_->setTitle(QStringLiteral("%1.%2 (%3)").arg(QFileInfo(path).completeBaseName(), ext, LSTR(QStringLiteral("LBL_REPORT_SAVED2"))));
        AlertViewHelper::showAlertViewWithMessage(LSTR(QStringLiteral("LBL_REPORT_SAVED")), LSTR(QStringLiteral("BTN_OK")));
    });
}
