// The reports section walked by keyboard alone on a real X display: seven
// saved reports, one of each kind (line, bar, pie, drill-down, statistics,
// spreadsheet, profit and loss); Tab brings the focus to the saved-reports
// list, the arrows choose a row, Return opens it, and Alt+Left goes back.
// Each report shows its table; a report with a chart (the spreadsheet's
// stacked bars included) draws it above the table, the statistics and the
// profit and loss leave no empty pane. TALLORA_SCREENSHOT_DIR=<dir> keeps
// a picture of each.
#include "app/reports/ReportsFixture.h"

#include "app/reports/ReportViewController.h"
#include "app/reports/ReportsMainViewController.h"
#include "app/reports/TLReportsViewController.h"
#include "app/reports/charts/ChartView.h"
#include "platform/ui/Window.h"

#include <QTest>
#include <QWindow>

using namespace reports;
using namespace reports_test;

TEST_F(ReportsFixture, EveryReportKindOpensAndClosesByKeyboard)
{
    const qint64 custom = storedValue(ReportDatesPeriod::Custom);
    const Date from = day(2025, 1, 1), to = day(2025, 3, 1);
    const std::vector<ObjectPtr> expenses{food, groceries, bakery, rent};
    struct Kind {
        QString name;
        std::shared_ptr<CustomReport> report;
        bool chart;
    };
    std::vector<Kind> kinds{
        {QStringLiteral("line"), facade->createAccountBalanceReportForUser(user, {cash, bank}, custom, from, to, false), true},
        {QStringLiteral("bar"), facade->createTrendsReportForUser(user, {cash, bank}, storedValue(ReportBreakdown::Month), custom, from, to, false), true},
        {QStringLiteral("pie"), categoriesReport(4), true},
        {QStringLiteral("drilldown"), facade->createCategoriesDrilldownReportForUser(user, true, expenses, {}, custom, from, to, false), true},
        {QStringLiteral("statistics"), facade->createStatisticsReportForUser(user, {cash, bank}, custom, from, to, false), false},
        {QStringLiteral("spreadsheet"),
         facade->createCategoriesOverTimeSpreadsheetReportForUser(user, true, expenses, {}, storedValue(ReportBreakdown::Month), custom, from, to, false),
         true},
        {QStringLiteral("profit-and-loss"), facade->createProfitAndLossReportForUser(user, expenses, {salary}, {}, custom, from, to, false), false},
    };
    // Saved oldest first: the list shows the newest first.
    for (auto& k : kinds) {
        ASSERT_TRUE(k.report) << k.name.toStdString();
        ASSERT_TRUE(facade->saveCustomReport(k.report, k.name)) << k.name.toStdString();
        spin(20);
    }

    ShownScreen shown(Size{1200, 860});
    TLReportsViewController& screen = shown.screen;
    QWidget* w = shown.widget();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w->windowHandle(), 5000));
    auto* list = screen.reportsMainViewController()->reportsTableViewController();
    ASSERT_TRUE(spinUntil([&] { return list->reportsArray().size() == kinds.size(); }));
    QWidget* table = list->tableView();

    for (size_t i = 0; i < kinds.size(); ++i) {
        // The window's focus comes back after the report's chart came up.
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w->windowHandle(), 5000));
        // Tab walks the page's controls until the list has the focus.
        for (int tabs = 0; tabs < 80 && !table->hasFocus(); ++tabs)
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w, Qt::Key_Tab);
        ASSERT_TRUE(table->hasFocus()) << "Tab reaches the saved-reports list";
        const auto& arrayNow = list->reportsArray();
        const long row = long(std::find_if(arrayNow.begin(), arrayNow.end(), [&](const auto& r) { return r == kinds[i].report; }) - arrayNow.begin());
        ASSERT_LT(size_t(row), arrayNow.size());
        for (size_t up = 0; up < kinds.size(); ++up)
            QTest::keyClick(table, Qt::Key_Up);
        for (long down = 0; down < row; ++down)
            QTest::keyClick(table, Qt::Key_Down);
        ASSERT_EQ(list->selectedRow(), row) << kinds[i].name.toStdString();
        QTest::keyClick(table, Qt::Key_Return);

        const std::string name = kinds[i].name.toStdString();
        ASSERT_TRUE(spinUntil([&] { return screen.isReportViewShown() && screen.reportViewController()->customReport() == kinds[i].report; }, 30000))
            << name;
        auto* view = screen.reportViewController();
        ASSERT_TRUE(view->reportDataTableView()) << name;
        EXPECT_GT(view->reportDataTableView()->tableView()->numberOfRows(), 0) << name;
        if (kinds[i].chart) {
            ASSERT_TRUE(view->chart()) << name;
            EXPECT_GT(view->chartPane()->height(), 0) << name;
            ASSERT_TRUE(view->chart()->waitForSnapshot(20000)) << name;
            EXPECT_TRUE(isDrawn(view->chart()->lastSnapshotImage())) << name;
        } else {
            EXPECT_TRUE(view->chartPane()->hidden() || view->chartPane()->height() == 0) << name << ": no empty pane above the table";
            EXPECT_EQ(view->tablePane()->frame().origin.y, 0) << name;
        }
        spin(400);
        saveShot(w, QStringLiteral("reports-walk-%1-%2.png").arg(i + 1).arg(kinds[i].name));

        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w->windowHandle(), 5000));
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w, Qt::Key_Left, Qt::AltModifier);
        ASSERT_TRUE(spinUntil([&] { return !screen.isReportViewShown(); }, 3000)) << name << ": Alt+Left goes back";
        spin(300);
    }
}
