#pragma once
// The reports section: the main page (thumbnails, type picker, saved
// reports) and the report view of one report, swapped with a slide of the
// two pages' pictures. Opening a report computes it first in the engine's
// background job (the open buttons are disabled meanwhile); only the newest
// open request is shown, and Back or a user switch cancels a pending one.
// The section's bars: back and edit above, sort, expand all and the save,
// export and print menu below. While a report shows, Ctrl+S saves it and
// Ctrl+P prints it.
#include "app/reports/ReportViewController.h"
#include "app/reports/ReportsMainViewController.h"
#include "app/shell/TLContentBaseViewController.h"

class ReportPrinter;
class QShortcut;

namespace reports {

class TLReportsViewController : public TLContentBaseViewController,
                                public ReportsMainViewControllerDelegate,
                                public ReportViewControllerDelegate,
                                public SaveReportControllerDelegate {
    Q_OBJECT
public:
    TLReportsViewController();
    ~TLReportsViewController() override;
    // Makes this the reports section's screen and the shell's report view.
    static void registerInReportsSection();

    ReportsMainViewController* reportsMainViewController() const { return m_main.get(); }
    ReportViewController* reportViewController() const { return m_report.get(); }
    ReportViewController* current() const { return m_current; }
    bool isReportViewShown() const;
    SaveReportController* saveForm() const { return m_saveForm.get(); }
    // The report waiting for its computation before it is shown, if any.
    CustomReportPtr pendingReport() const { return m_pending; }

    void showCustomReport(const CustomReportPtr& report, bool animated);
    void showReportViewAnimated(bool animated);
    void hideReportView(bool animated);
    void onReportStateChanged(const CustomReportPtr& report, quint64 request);
    void onUserSwitched();
    bool fullScreenModeDemanded() const override;
    // Print: the report as the PDF exporter writes it, through the print dialog.
    void printReport(const CustomReportPtr& report);
    // The PDF the print would send (the same the exporter writes).
    QByteArray printData(const CustomReportPtr& report);
    // The shown report in the chosen format, from the rows its table shows,
    // in their order; empty when the format has no exporter or no report shows.
    QByteArray exportData(const CustomReportPtr& report, const QVariantMap& options);
    // Export: asks where first, then writes the file whole. The book and the
    // report stay as they are (no save, no new name).
    void exportReport(const CustomReportPtr& report, const QVariantMap& options);
    // Where print sends the PDF: by default the print dialog and the printer.
    using PdfPrinter = std::function<void(const QByteArray& pdf, QWidget* parent)>;
    static void setPdfPrinter(PdfPrinter printer);
    // Prints the PDF on the printer the print dialog set up; printed to a
    // PDF file, the file is the PDF itself. Answers whether it was printed.
    static bool printPdf(const QByteArray& pdf, ReportPrinter& printer);
    // Tests name another print module (the dialog and the printer, loaded
    // on the first print; see ReportPrinter.h); empty: the one beside
    // libTalloraPlatform.so.
    static void setPrintModulePathForTesting(const QString& path);

    // Bars.
    void onBackView(TLTopBarViewController*) override;
    void onEditView(TLTopBarViewController*) override;
    void onBottomViewClick(TLBottomBarViewController*, int button) override;

    void reportsMainViewControllerWantOpenReport(ReportsMainViewController*, const CustomReportPtr& report) override;

    void reportViewControllerDidTapSaveReport(ReportViewController*, const CustomReportPtr& report) override;
    void reportViewControllerWantEditReport(ReportViewController*, const CustomReportPtr& report) override;
    void reportViewControllerWantExportOptionsReport(ReportViewController*, const CustomReportPtr& report) override;
    void reportViewControllerWantPrintOptionsReport(ReportViewController*, const CustomReportPtr& report) override;
    TLContentBaseViewController* reportViewBaseViewController() override { return this; }
    void reportViewControllerCurrent(ReportViewController* v) override { m_current = v; }

    void saveReportControllerDidSaveReport(SaveReportController*, const CustomReportPtr& report) override;
    void saveReportControllerDidCanceled(SaveReportController*) override;

protected:
    void loadView() override;

private:
    class OpenReceiver;
    void updateBarsForReport();
    std::unique_ptr<ReportExporter> exporterFor(const QVariantMap& options) const;
    void slide(View* from, View* to, bool forward);

    std::unique_ptr<ReportsMainViewController> m_main;
    std::unique_ptr<ReportViewController> m_report;
    ReportViewController* m_current = nullptr;
    std::unique_ptr<SaveReportController> m_saveForm;
    std::shared_ptr<OpenReceiver> m_receiver;
    CustomReportPtr m_pending;
    quint64 m_openRequest = 0;
    QShortcut* m_saveShortcut = nullptr;
    QShortcut* m_printShortcut = nullptr;
    QShortcut* m_backShortcut = nullptr;
};

} // namespace reports
