// What a person finishes on a shown report: the Save Report sheet comes down
// with Cancel, Escape and after a save; an export writes its file and changes
// nothing in the book; print to a PDF file writes the report's own PDF; and
// the charts show the user's currency sign when the switch is on.
#include "app/reports/ReportsFixture.h"

#include "app/reports/ReportsMainViewController.h"
#include "app/reports/ReportTables.h"
#include "app/reports/ReportViewController.h"
#include "app/reports/print/QtReportPrinter.h"
#include "app/reports/ReportsFormsHooks.h"
#include "app/reports/TLReportsViewController.h"
#include "app/reports/charts/ChartPreludes.h"
#include "app/shell/ShellServices.h"
#include "app/shell/macTalloraViewController.h"
#include "app/toolkit/TLAlertView.h"
#include "app/toolkit/TLModalWindowController.h"
#include "core/investments/InvestmentTransactionDTO.h"
#include "core/reports/output/PieChartDataSources.h"
#include "core/reports/output/ReportExporter.h"
#include "platform/system/ModuleEntry.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <deque>

using namespace reports;
using namespace reports_test;

namespace reports_export_test {

// Gives null while the form or its window controller does not exist, so callers can poll it before
// the sheet opens and after it has gone.
platform::ui::Window* saveSheetWindow(TLReportsViewController& screen)
{
    SaveReportController* form = screen.saveForm();
    return form && form->windowController() ? form->windowController()->window() : nullptr;
}

// The modal count must be exactly one: a visible window that is not modal, or a second modal on
// top of it, does not count as the sheet being shown.
bool saveSheetShown(TLReportsViewController& screen)
{
    platform::ui::Window* w = saveSheetWindow(screen);
    return w && w->isVisible() && TLModalWindowController::openModalCount() == 1;
}

enum class Leave { Cancel, Escape, Save };

} // namespace reports_export_test

using namespace reports_export_test;

TEST_F(ReportsFixture, SaveReportSheetComesDownWithCancelEscapeAndAfterSave)
{
    struct Road {
        const char* name;
        Leave leave;
    };
    // Each road gets its own report and screen, so a sheet left up or a report saved on one road
    // cannot stand in for the result of the next.
    for (const Road& road : {Road{"Cancel", Leave::Cancel}, Road{"Escape", Leave::Escape}, Road{"Save", Leave::Save}}) {
        SCOPED_TRACE(road.name);
        const auto report = categoriesReport(4);
        compute(report);
        ShownScreen shown(report);
        ASSERT_TRUE(shown.screen.isReportViewShown());
        // Taken anew on each road, so the checks below look at the change in the list and not at
        // its absolute size.
        const size_t savedBefore = shown.screen.reportsMainViewController()->reportsTableViewController()->reportsArray().size();
        AlertAnswers alerts;
        Steps steps;
        steps.add([] { return true; }, [&] { shown.screen.reportViewControllerDidTapSaveReport(nullptr, report); });
        // This step acts only once the sheet is really up; pressing a button or key earlier would
        // find no form or reach the wrong window.
        steps.add([&] { return saveSheetShown(shown.screen); }, [&] {
            SaveReportController* form = shown.screen.saveForm();
            switch (road.leave) {
            case Leave::Cancel:
                form->cancelButton()->qtButton()->click();
                break;
            case Leave::Escape: {
                QWidget* sheet = saveSheetWindow(shown.screen)->widget();
                // The key goes to the widget that has the focus inside the sheet, usually a text
                // field, because that is where a typed Escape lands. The sheet itself is used when
                // nothing in it has the focus.
                QWidget* focus = sheet->focusWidget() ? sheet->focusWidget() : sheet;
                QTest::keyClick(focus, Qt::Key_Escape);
                break;
            }
            case Leave::Save:
                // The name is entered before Done is clicked, and the report must carry it
                // afterwards.
                form->reportNameTextField()->setStringValue(QStringLiteral("Kept spending"));
                form->doneButton()->qtButton()->click();
                break;
            }
        });
        steps.start();
        // All the conditions are needed: the sheet is also hidden before it opens, so without
        // steps.done() the wait could end before anything was tried.
        ASSERT_TRUE(spinUntil([&] { return steps.done() && !saveSheetShown(shown.screen) && TLModalWindowController::openModalCount() == 0; }, 20000));
        platform::ui::Window* sheet = saveSheetWindow(shown.screen);
        // The window may be gone altogether or only hidden; both count as down.
        EXPECT_TRUE(!sheet || !sheet->isVisible());
        // The report's window takes clicks and keys again.
        EXPECT_EQ(platform::ui::Application::shared()->modalWindow(), nullptr);
        auto* list = shown.screen.reportsMainViewController()->reportsTableViewController();
        if (road.leave == Leave::Save) {
            EXPECT_TRUE(report->isReportSaved());
            EXPECT_EQ(report->name(), QStringLiteral("Kept spending"));
            // The list and the alert may follow the save through the event loop, so both are
            // waited for rather than read at once.
            EXPECT_TRUE(spinUntil([&] { return list->reportsArray().size() == savedBefore + 1; }));
            EXPECT_TRUE(spinUntil([&] { return alerts.messages.contains(LSTR(QStringLiteral("LBL_REPORT_SAVED"))); }));
        } else {
            // Leaving without saving must touch neither the report's saved state nor the list.
            EXPECT_FALSE(report->isReportSaved());
            EXPECT_EQ(list->reportsArray().size(), savedBefore);
        }
    }
}

TEST_F(ReportsFixture, ExportWritesTheFileAndChangesNothingInTheBook)
{
    struct Case {
        const char* name;
        long format;  // 1 PDF, 2 CSV
        bool saved;
    };
    const QString folder = testsupport::freshFolder(QStringLiteral("reports-export"));
    // The book lasts through all the cases, so this total runs on: 1 for the CSV case, 2 for the
    // saved PDF, and still 2 for the new report, which is never saved.
    size_t savedSoFar = 0;
    for (const Case& c : {Case{"CSV of a saved report", 2, true}, Case{"PDF of a saved report", 1, true}, Case{"PDF of a new report", 1, false}}) {
        SCOPED_TRACE(c.name);
        const auto report = categoriesReport(2);
        compute(report);
        if (c.saved) {
            ASSERT_TRUE(facade->saveCustomReport(report, QStringLiteral("Spending %1").arg(c.format)));
            ++savedSoFar;
        }
        ShownScreen shown(report);
        auto* list = shown.screen.reportsMainViewController()->reportsTableViewController();
        // The list must have caught up with the book first, or the size check after the export
        // could be comparing a list that was still filling.
        ASSERT_TRUE(spinUntil([&] { return list->reportsArray().size() == savedSoFar; }));
        // The name and the title on screen are noted before the export, so one that renames or
        // retitles the report is caught.
        const QString nameBefore = report->name();
        const QString titleBefore = shown.screen.topBar()->titleHeader()->stringValue();
        const QString path = folder + QStringLiteral("/cashflow-%1.%2").arg(c.format).arg(c.format == 1 ? "pdf" : "csv");

        shell::SavePanelRequest asked;
        // Stands in for the save dialog: it records what was asked and answers with a fixed path.
        // The runner is shared by the whole program, so the old one is kept and put back after the
        // wait.
        const shell::SavePanelRunner old = shell::setSavePanelRunner([&](const shell::SavePanelRequest& r, std::function<void(bool, const QString&)> done) {
            asked = r;
            // The answer comes on a later turn of the event loop, after the call has returned, so
            // the exporter must cope with a panel that does not reply on the spot.
            QTimer::singleShot(0, [done, path] { done(true, path); });
        });
        AlertAnswers alerts;
        // The hook has to be installed before it can be called, so its absence stops the test
        // here.
        ASSERT_TRUE(bool(reportsFormsHooks().exportWithOptions));
        reportsFormsHooks().exportWithOptions(report, {{kReportExporterFormatKey, qlonglong(c.format)}});
        // Any alert ends the wait, also one about a failure; which message it was is checked at
        // the end.
        EXPECT_TRUE(spinUntil([&] { return !alerts.messages.isEmpty(); }, 20000));
        shell::setSavePanelRunner(old);

        EXPECT_EQ(asked.extension, c.format == 1 ? QStringLiteral("pdf") : QStringLiteral("csv"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        // A PDF is known by its signature, a CSV by a category name that must be among its rows.
        EXPECT_TRUE(c.format == 1 ? written.startsWith("%PDF") : written.contains("Rent"));
        // The book and the report are as they were.
        EXPECT_EQ(report->isReportSaved(), c.saved);
        EXPECT_EQ(report->name(), nameBefore);
        EXPECT_EQ(shown.screen.topBar()->titleHeader()->stringValue(), titleBefore);
        // Lets a late change to the list happen before the size is compared; otherwise a report
        // added just afterwards would go unseen.
        spin(50);
        EXPECT_EQ(list->reportsArray().size(), savedSoFar);
        // Comparing the whole list demands exactly one alert. It names the file without its
        // folder, for example cashflow-2.csv.
        EXPECT_EQ(alerts.messages, QStringList{fillPlaceholders(LSTR(QStringLiteral("LBL_REPORT_EXPORTED")), {QFileInfo(path).fileName()})});
    }
}

// File ▸ Export from the main window: the file is chosen first, the rows the
// laid-out report shows go out, and nothing in the book changes.
TEST_F(ReportsFixture, MainWindowExportWritesTheFileAndChangesNothingInTheBook)
{
    const QString folder = testsupport::freshFolder(QStringLiteral("main-window-export"));
    const auto report = categoriesReport(2);
    compute(report);
    ASSERT_TRUE(facade->saveCustomReport(report, QStringLiteral("Spending")));
    const QString nameBefore = report->name();
    // Read from the user's saved reports themselves, so the check does not depend on a screen
    // having refreshed.
    const size_t savedBefore = facade->getUser()->savedCustomReports().size();
    // As at the program's start: the main window lays reports out in the real view.
    TLReportsViewController::registerInReportsSection();
    macTalloraViewController main;
    main.showWindow();
    main.mainContentViewController()->setTitle(QStringLiteral("Spending"));
    // The title is given a known value first, and the export must leave it alone.
    const QString titleBefore = main.mainContentViewController()->reportsController()->titleHeader()->stringValue();
    const QString path = folder + QStringLiteral("/spending");  // the extension is added

    // Starts as true, so the check fails as well when the panel is never asked.
    bool madeBeforeAsked = true;
    shell::SavePanelRequest asked;
    const shell::SavePanelRunner old = shell::setSavePanelRunner([&](const shell::SavePanelRequest& r, std::function<void(bool, const QString&)> done) {
        asked = r;
        // Looks for the finished file, extension included, at the moment the panel is asked: a
        // file already there would mean that writing came before the choice.
        madeBeforeAsked = QFileInfo::exists(path + QStringLiteral(".csv"));
        QTimer::singleShot(0, [done, path] { done(true, path); });
    });
    AlertAnswers alerts;
    // The format, 2 for CSV, has to be set before the export starts, since the export call itself
    // carries no options.
    main.setExportInfo({{kReportExporterFormatKey, 2}});
    // The exported rows come from the laid-out report, so it is shown before the export is
    // started.
    main.showReport(report, false);
    main.exportReportBackground(report, nullptr);
    EXPECT_TRUE(spinUntil([&] { return !alerts.messages.isEmpty(); }, 20000));
    shell::setSavePanelRunner(old);

    EXPECT_FALSE(madeBeforeAsked);
    EXPECT_EQ(asked.extension, QStringLiteral("csv"));
    // The panel answered with a path that has no extension, so the file is found here only if the
    // export added ".csv" itself.
    QFile file(path + QStringLiteral(".csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    EXPECT_TRUE(written.contains("Rent")) << written.toStdString();
    EXPECT_TRUE(report->isReportSaved());
    EXPECT_EQ(report->name(), nameBefore);
    EXPECT_EQ(main.mainContentViewController()->reportsController()->titleHeader()->stringValue(), titleBefore);
    EXPECT_EQ(facade->getUser()->savedCustomReports().size(), savedBefore);
    EXPECT_EQ(alerts.messages, QStringList{fillPlaceholders(LSTR(QStringLiteral("LBL_REPORT_EXPORTED")), {QStringLiteral("spending.csv")})});
}

TEST_F(ReportsFixture, PrintToAPdfFileWritesTheReportsOwnPdf)
{
    const auto report = categoriesReport(4);
    compute(report);
    ShownScreen shown(report);
    // These bytes are the reference: the same data is handed to the printer and compared with the
    // file it leaves.
    const QByteArray pdf = shown.screen.printData(report);
    ASSERT_TRUE(pdf.startsWith("%PDF"));
    const QString path = testsupport::freshFolder(QStringLiteral("reports-print")) + QStringLiteral("/printed.pdf");
    QtReportPrinter printer;
    printer.printer().setOutputFormat(QPrinter::PdfFormat);
    printer.printer().setOutputFileName(path);
    ASSERT_TRUE(TLReportsViewController::printPdf(pdf, printer));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Equality byte for byte means the PDF was passed through as it is; pages drawn again by the
    // printer would give a different file.
    EXPECT_EQ(file.readAll(), pdf);
    // As the file equals the report's own PDF, this also bounds that PDF, at 307200 bytes for a
    // report made with categoriesReport(4).
    EXPECT_LT(QFileInfo(path).size(), 300 * 1024);
}

TEST_F(ReportsFixture, ChartPagesShowTheCurrencySignWhileTheSwitchIsOn)
{
    user->appSettings()->setDefaultCurrency(QStringLiteral("GBP"));
    // No slices are needed, because only the currency name in the page's data is read.
    const PieSlices slices{};
    struct Case {
        bool on;
        QString expected;
    };
    // On comes first and off second, so the second pass also shows that an earlier sign does not
    // stick.
    for (const Case& c : {Case{true, QStringLiteral("£")}, Case{false, QStringLiteral("GBP")}}) {
        facade->enableShowCurrencySymbol(c.on);
        EXPECT_EQ(facade->showCurrencySymbol(), c.on);
        // Built after the switch is set, so that the page reflects this case and not the one
        // before.
        const ChartEnvironment env = ChartEnvironment::current(600, 400, day(2025, 1, 1), day(2025, 3, 1));
        const QJsonObject page = ChartPrelude::parse(pieChartPrelude(slices, QStringLiteral("GBP"), env).text());
        EXPECT_EQ(page.value(QStringLiteral("currency_name")).toString(), c.expected);
    }
}

namespace reports_export_test {

// One CSV line's fields: quoted fields with doubled inner quotes.
QStringList csvFields(const QString& line, QChar separator)
{
    QStringList out;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        // Tested before the single quote, or a doubled one would close and reopen the field and be
        // lost. With ';' as separator, "a ""b""";c gives the fields a "b" and c.
        if (quoted && c == QLatin1Char('"') && i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
            field += c;
            ++i;
        } else if (c == QLatin1Char('"')) {
            // A lone quote only switches the state and is not kept; while it is on, separators
            // belong to the field.
            quoted = !quoted;
        } else if (c == separator && !quoted) {
            out << field;
            field.clear();
        } else {
            field += c;
        }
    }
    // No separator follows the last field, so it is added here: two separators give three fields,
    // and an empty line gives one empty field.
    out << field;
    return out;
}

// Brings the texts of screen, CSV and PDF to one form: the true minus sign becomes a hyphen, and
// no-break spaces, wide or narrow, become plain ones. Without it, equal amounts could differ only
// in such characters.
QString plainMinus(QString s)
{
    return s.replace(QChar(0x2212), QLatin1Char('-')).replace(QChar(0x00A0), QLatin1Char(' ')).replace(QChar(0x202F), QLatin1Char(' ')).trimmed();
}

} // namespace reports_export_test

TEST_F(ReportsFixture, CashFlowScreenCsvAndPdfCarryTheSameHeadingsAndRowsInTheSameOrder)
{
    // Trades in the book, in an account of the report: they count in no period.
    auto broker = facade->createInvestmentAccountForUser(user, QStringLiteral("Broker"), QString(), 100, day(2024, 12, 1), QStringLiteral("USD"), -1,
                                                         true, false, true, QString(), {});
    ASSERT_TRUE(broker);
    // Both trades fall inside the report's range, 1 January to 1 March 2025, and in one of its
    // accounts, so their dates cannot be the reason they are left out.
    ASSERT_TRUE(facade->buyInvestmentsShares(broker, QString(), QStringLiteral("Buy"), QString(), QString(), QString(), day(2025, 1, 20),
                                             QStringLiteral("ACME"), 10, 5, 0));
    ASSERT_TRUE(facade->sellInvestmentsShares(broker, QString(), QStringLiteral("Sell"), QString(), QString(), QString(), day(2025, 2, 20),
                                              QStringLiteral("ACME"), 4, 6, 0));
    ASSERT_TRUE(facade->saveData());
    const auto report = facade->createTrendsReportForUser(user, {cash, bank, broker}, storedValue(ReportBreakdown::Month),
                                                         storedValue(ReportDatesPeriod::Custom), day(2025, 1, 1), day(2025, 3, 1), false);
    compute(report);
    ShownScreen shown(report);
    reports::ReportViewController* view = shown.screen.reportViewController();
    // Transactions are rows of the table only under an expanded period, so everything is opened
    // before the rows are counted.
    view->expandAll();
    CustomReportTableViewController* table = view->reportDataTableView();
    const ReportTableRows& rows = table->rows();
    // The screen's headings, shown above the rows.
    ASSERT_TRUE(table->headingView());
    EXPECT_TRUE(!table->headingView()->hidden() && table->headingView()->isVisible());
    // Equal widths keep the headings over the columns they name.
    EXPECT_EQ(table->headingView()->width(), table->view()->width());
    const QStringList screenHeadings = table->headingView()->titles();
    EXPECT_EQ(screenHeadings, (QStringList{LSTR(QStringLiteral("LBL_CASH_ACCOUNT_TEXT1")), LSTR(QStringLiteral("BTN_EXPENSES")),
                                           LSTR(QStringLiteral("BTN_INCOMES")), LSTR(QStringLiteral("LBL_BALANCE"))}));
    // The screen's group rows as drawn, left to right.
    std::vector<QStringList> screenGroups;
    long screenTransactions = 0;
    // One cell, never shown, is filled with each group in turn; its texts are what a drawn row
    // would hold, without scrolling every row into view.
    TLTransactionHeaderCellView probe;
    for (long r = 0; r < rows.count(); ++r) {
        if (rows.kindAt(r) == ReportTableRows::Kind::Group) {
            probe.setDataFromTransactionsGroup(rows.groupAt(r));
            QStringList texts;
            for (const QString& t : probe.shownTexts())
                if (!t.isEmpty())
                    texts << plainMinus(t);
            screenGroups.push_back(texts);
        } else if (rows.kindAt(r) == ReportTableRows::Kind::Transaction) {
            ++screenTransactions;
            const int kind = rows.transactionAt(r)->type();
            EXPECT_NE(kind, storedValue(TransactionKind::InvestmentBuy)) << "a trade counts in no period";
            EXPECT_NE(kind, storedValue(TransactionKind::InvestmentSell)) << "a trade counts in no period";
        }
    }
    table->tableView()->displayIfNeeded();
    saveShot(shown.window.widget(), QStringLiteral("cashflow-headings.png"));
    // At least two periods are needed for their order to mean anything.
    ASSERT_GE(screenGroups.size(), 2u);
    ASSERT_EQ(screenGroups.front().size(), 4) << "name, expenses, incomes, balance";
    // Keeps the later comparison of transaction counts from passing with zero on both sides.
    ASSERT_GT(screenTransactions, 0);

    // The CSV, read back: the headings of the group columns, then each
    // period's texts under them, in the screen's order.
    const QByteArray csv = shown.screen.exportData(report, {{kReportExporterFormatKey, 2},
                                                            {kReportExporterCSVEncodingKey, 1},
                                                            {kReportExporterCSVSeparatorKey, 1},
                                                            {kReportExporterCSVDateFormatterKey, 1}});
    // The byte order mark has to go first, since it would stand before "sep=" and make the check
    // of the first line fail.
    QStringList lines = QString::fromUtf8(csv).remove(QChar(0xFEFF)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GT(lines.size(), 2);
    ASSERT_TRUE(lines.front().startsWith(QStringLiteral("sep=")));
    // The character after "sep=" is the separator, so "sep=;" gives ';'. The rest of the file is
    // read with it, whichever was chosen.
    const QChar sep = lines.takeFirst().at(4);
    const QStringList header = csvFields(lines.takeFirst(), sep);
    // The first four columns belong to the periods and must match the screen; the columns after
    // them are not compared by name.
    EXPECT_EQ(header.mid(0, 4), screenHeadings);
    std::vector<QStringList> csvGroups;
    long csvTransactions = 0;
    for (const QString& line : lines) {
        const QStringList f = csvFields(line, sep);
        EXPECT_EQ(f.size(), header.size()) << line.toStdString();
        // A period's line has text in its first column, while a transaction's line leaves it
        // empty, which is how the two are told apart.
        if (!f.value(0).isEmpty()) {
            QStringList texts;
            for (const QString& t : f.mid(0, 4))
                texts << plainMinus(t);
            csvGroups.push_back(texts);
        } else {
            ++csvTransactions;
        }
    }
    // Vectors compare element by element, so the same periods in another order would fail too.
    EXPECT_EQ(csvGroups, screenGroups);
    EXPECT_EQ(csvTransactions, screenTransactions);

    // The PDF's text: every period's texts, in the screen's order.
    const QByteArray pdf = shown.screen.exportData(report, {{kReportExporterFormatKey, 1}, {kReportExporterPDFQualityKey, 1}});
    const QString text = plainMinus(pdfText(pdf));
    ASSERT_FALSE(text.isEmpty());
    // The headings are looked for once, ahead of the first period.
    std::vector<QStringList> inOrder{screenHeadings};
    inOrder.insert(inOrder.end(), screenGroups.begin(), screenGroups.end());
    // The search resumes behind the last match, so a text counts only if it follows the one
    // before. Two periods with the same amount therefore need two places in the PDF.
    qsizetype at = 0;
    for (const QStringList& group : inOrder)
        for (const QString& t : group) {
            const qsizetype found = text.indexOf(t, at);
            EXPECT_GE(found, 0) << t.toStdString() << " after " << at << " in " << text.toStdString();
            // A missing text leaves the position where it was, so one gap is reported without
            // upsetting the search for the texts after it.
            if (found >= 0)
                at = found + t.size();
        }
}

// The print dialog and the printer sit in a module beside the platform
// library: without one that loads and has the entry, a print shows no dialog
// and prints nothing, and the log says which module and why.
TEST_F(ReportsFixture, WithoutAPrintModuleThatLoadsNothingPrintsAndTheLogSaysWhy)
{
    // The real module must load and have the entry first; otherwise the failures below would prove
    // nothing about the broken ones.
    ASSERT_TRUE(platform::moduleEntry(platform::platformModulePath(QStringLiteral("libTalloraPrint.so")), kAskReportPrinterSymbol, "Reports"));
    const auto report = categoriesReport(4);
    compute(report);
    ShownScreen shown(report);
    for (const testsupport::BrokenModule& c : testsupport::brokenModules(platform::platformModulePath(QStringLiteral("libTalloraPlatform.so")))) {
        SCOPED_TRACE(c.name);
        TLReportsViewController::setPrintModulePathForTesting(c.path);
        // Capturing starts before the print, because the message is written to the error output
        // while printReport runs.
        testsupport::StderrCapture capture(true);
        shown.screen.printReport(report);
        const QByteArray printed = capture.text();
        // Exactly one mention of the module's path: silence would hide the cause, and a second
        // would mean that the failure was logged twice.
        EXPECT_EQ(printed.count("the module " + QFile::encodeName(c.path)), 1) << printed.constData();
        EXPECT_TRUE(printed.contains(c.logged)) << printed.constData();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    // The path is a static setting that outlives this screen, so the last broken module must not
    // be left in place for later tests.
    TLReportsViewController::setPrintModulePathForTesting(QString());
}
