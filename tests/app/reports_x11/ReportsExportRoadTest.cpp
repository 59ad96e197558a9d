// The road that used to crash, on a real X display, twenty times: a forecast
// report opened, saved with the Save Report sheet, printed to a PDF file,
// then exported as PDF from the export options form, every press a real
// click delivered by Qt into the modal windows. Each round the sheet and
// the form come down, the files are written (the printed one small) and the
// report keeps its name. TALLORA_SCREENSHOT_DIR=<dir> keeps the pictures.
#include "app/reports/print/QtReportPrinter.h"
#include "app/reports/ReportsFixture.h"

#include "app/reports/ReportsFormsHooks.h"
#include "app/reports/TLReportsViewController.h"
#include "app/reports/forms/ReportExportOptionsViewController.h"
#include "app/reports/forms/ReportsForms.h"
#include "app/shell/ShellServices.h"
#include "app/toolkit/TLAlertView.h"
#include "app/toolkit/TLModalWindowController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <deque>

using namespace reports;
using namespace reports_test;

namespace reports_export_road_test {

// A left click as the X server would deliver it: press and release.
void click(QWidget* w)
{
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent down(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &up);
}

// A control's own widget: a bordered button's push button, else the control.
QWidget* pressable(platform::ui::Button* b)
{
    return b->qtButton() ? static_cast<QWidget*>(b->qtButton()) : b;
}

platform::ui::Window* formWindow(TLViewController* form)
{
    return form && form->windowController() ? form->windowController()->window() : nullptr;
}

bool shown(TLViewController* form)
{
    platform::ui::Window* w = formWindow(form);
    return w && w->isVisible() && TLModalWindowController::openModalCount() == 1;
}

bool nothingModal()
{
    return TLModalWindowController::openModalCount() == 0 && !platform::ui::Application::shared()->modalWindow();
}

} // namespace reports_export_road_test

using namespace reports_export_road_test;

TEST_F(ReportsFixture, SavePrintToFileAndExportPdfTwentyTimes)
{
    const FormsRegistered forms;
    const QString folder = testsupport::freshFolder(QStringLiteral("reports-export-road"));
    const auto report = facade->createForecastReportForUser(user, {cash, bank}, storedValue(ReportDatesPeriod::Custom), day(2025, 1, 1),
                                                           day(2025, 6, 1), false);
    ASSERT_TRUE(report);
    compute(report);

    ShownScreen onDisplay;
    TLReportsViewController& screen = onDisplay.screen;
    QWidget* w = onDisplay.widget();
    ASSERT_TRUE(spinUntil([&] { return onDisplay.exposed(); }));
    screen.showCustomReport(report, false);
    ASSERT_TRUE(screen.isReportViewShown());

    // Print to file: the print dialog's choice of a PDF file, without the dialog.
    QString printedTo;
    TLReportsViewController::setPdfPrinter([&](const QByteArray& pdf, QWidget*) {
        QtReportPrinter printer;
        printer.printer().setOutputFormat(QPrinter::PdfFormat);
        printer.printer().setOutputFileName(printedTo);
        EXPECT_TRUE(TLReportsViewController::printPdf(pdf, printer));
    });
    QString exportTo;
    const shell::SavePanelRunner oldPanel = shell::setSavePanelRunner([&](const shell::SavePanelRequest&, std::function<void(bool, const QString&)> done) {
        QTimer::singleShot(0, [done, exportTo] { done(true, exportTo); });
    });
    // Each alert answered by a click on its first button.
    AlertAnswers alerts([](platform::ui::Button* b) { click(pressable(b)); });

    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        printedTo = folder + QStringLiteral("/printed-%1.pdf").arg(round);
        exportTo = folder + QStringLiteral("/exported-%1.pdf").arg(round);
        const QString name = QStringLiteral("Forecast %1").arg(round);
        const int alertsBefore = alerts.answered();
        Steps road;
        // Save Report: the sheet, a name, Save.
        road.add([] { return nothingModal(); }, [&] { screen.reportViewControllerDidTapSaveReport(nullptr, report); });
        road.add([&] { return shown(screen.saveForm()); }, [&] {
            if (round == 0)
                saveShot(formWindow(screen.saveForm())->widget(), QStringLiteral("export-road-save-sheet.png"));
            screen.saveForm()->reportNameTextField()->setStringValue(name);
            click(pressable(screen.saveForm()->doneButton()));
        });
        // Print to file.
        road.add([&] { return nothingModal() && alerts.answered() > alertsBefore; }, [&] { screen.printReport(report); });
        // Export…: PDF ticked, Export.
        road.add([] { return nothingModal(); }, [&] { screen.reportViewControllerWantExportOptionsReport(nullptr, report); });
        road.add([&] { return shown(ReportsForms::lastOpenedForm()); }, [&] {
            auto* form = dynamic_cast<ReportExportOptionsViewController*>(ReportsForms::lastOpenedForm());
            ASSERT_TRUE(form);
            click(pressable(form->pdfButton()));
            form->setQuality(1);
            if (round == 0)
                saveShot(formWindow(form)->widget(), QStringLiteral("export-road-options.png"));
            click(pressable(form->exportButton()));
        });
        road.start();
        ASSERT_TRUE(spinUntil([&] { return road.left() == 0 && nothingModal() && QFileInfo::exists(exportTo) && alerts.answered() >= alertsBefore + 2; },
                              60000))
            << road.left() << " steps left";
        EXPECT_EQ(report->name(), name);
        EXPECT_TRUE(report->isReportSaved());
        EXPECT_EQ(ReportsForms::openFormsCount(), 0);
        const qint64 printed = QFileInfo(printedTo).size();
        EXPECT_GT(printed, 0);
        EXPECT_LT(printed, 300 * 1024);
        QFile exported(exportTo);
        ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
        EXPECT_TRUE(exported.read(5).startsWith("%PDF"));
    }
    saveShot(w, QStringLiteral("export-road-report.png"));
    shell::setSavePanelRunner(oldPanel);
    TLReportsViewController::setPdfPrinter(nullptr);
}
