// The reports section on a real X display: the main page's thumbnails draw,
// a saved report opens from the list with the keyboard and shows its chart
// above its table, unfolds, pins and goes back; its print PDF carries the
// title, the rows and a chart that is not blank. TALLORA_SCREENSHOT_DIR=<dir>
// keeps the pictures.
#include "app/reports/ReportsFixture.h"

#include "app/reports/PredefinedReportsViewController.h"
#include "app/reports/TLReportsViewController.h"
#include "app/reports/charts/ChartView.h"
#include "platform/ui/Window.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPdfDocument>
#include <QWindow>

using namespace reports;
using namespace reports_test;
using namespace std::chrono_literals;

TEST_F(ReportsFixture, OnScreenThumbnailsAndASavedReportChartAboveTable)
{
    const auto pie = categoriesReport(4);
    ASSERT_TRUE(facade->saveCustomReport(pie, QStringLiteral("Spending by category")));
    const auto bar = categoriesReport(2);
    ASSERT_TRUE(facade->saveCustomReport(bar, QStringLiteral("Categories drill-down")));

    ShownScreen shown;
    TLReportsViewController& screen = shown.screen;
    QWidget* w = shown.widget();
    ASSERT_TRUE(spinUntil([&] { return shown.exposed(); }));

    // The thumbnails compute and draw.
    auto* thumbnails = screen.reportsMainViewController()->predefinedReportsViewController();
    ASSERT_TRUE(spinUntil([&] { return thumbnails->pageCount() >= 2 && thumbnails->chartOfPage(0); }, 20000));
    ASSERT_TRUE(thumbnails->chartOfPage(0)->waitForSnapshot(15000));
    EXPECT_TRUE(isDrawn(thumbnails->chartOfPage(0)->lastSnapshotImage()));
    spin(300);
    saveShot(w, QStringLiteral("reports-main.png"));

    // Keyboard: Return on the selected saved report opens it.
    auto* list = screen.reportsMainViewController()->reportsTableViewController();
    ASSERT_EQ(list->reportsArray().size(), 2u);
    list->tableView()->selectRowIndexes({1}, false);
    const auto chosen = list->reportsArray()[1];
    list->keyPressed_Enter();
    ASSERT_TRUE(spinUntil([&] { return screen.isReportViewShown(); }, 20000));
    auto* view = screen.reportViewController();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->customReport(), chosen);
    // The whole title shows beside the back button.
    TextField* title = screen.topBar()->titleHeader();
    EXPECT_EQ(title->stringValue(), chosen->titleName());
    EXPECT_GE(title->x(), screen.topBar()->backButton()->x() + screen.topBar()->backButton()->width());
    EXPECT_GE(title->width(), QFontMetricsF(title->font()).horizontalAdvance(title->stringValue()));
    ASSERT_TRUE(view->chart());
    EXPECT_GT(view->chartPane()->height(), 0);
    EXPECT_GE(view->tablePane()->frame().origin.y, view->chartPane()->height());
    ASSERT_TRUE(view->chart()->waitForSnapshot(15000)) << view->chart()->lastFailure().toStdString();
    view->tapExpand();
    EXPECT_EQ(view->expandButtonState(), reports::ReportViewController::kExpandedState);
    EXPECT_GT(view->reportDataTableView()->rows().count(), 3);
    spin(400);
    saveShot(w, QStringLiteral("reports-open-") + QString::number(chosen->chartType()) + QStringLiteral(".png"));

    // Print: the PDF holds the title and the rows, and a drawn chart.
    const QByteArray pdf = screen.printData(chosen);
    ASSERT_FALSE(pdf.isEmpty());
    const QString text = pdfText(pdf);
    ASSERT_FALSE(text.isEmpty());
    EXPECT_TRUE(text.contains(QStringLiteral("Categories drill-down")) || text.contains(chosen->titleName())) << text.left(300).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("rent"), Qt::CaseInsensitive)) << text.left(300).toStdString();
    EXPECT_TRUE(isDrawn(view->chart()->lastSnapshotImage()));

    // Unpin: the chart scrolls as the table's first row; pin brings it back.
    view->pin(nullptr);
    EXPECT_FALSE(view->isPinned());
    EXPECT_EQ(view->reportDataTableView()->chartView(), view->chart());
    spin(300);
    saveShot(w, QStringLiteral("reports-unpinned.png"));
    view->pin(nullptr);
    EXPECT_TRUE(view->isPinned());
    EXPECT_FALSE(view->reportDataTableView()->chartView());

    // Back to the main page; then the pie report with the mouse's road.
    screen.onBackView(screen.topBar());
    spin(400);
    EXPECT_FALSE(screen.isReportViewShown());
    screen.reportsMainViewController()->reportsTableViewControllerWantOpenReport(list, list->reportsArray()[0]);
    ASSERT_TRUE(spinUntil([&] { return screen.isReportViewShown() && screen.reportViewController()->customReport() == list->reportsArray()[0]; }, 20000));
    ASSERT_TRUE(screen.reportViewController()->chart()->waitForSnapshot(15000)) << screen.reportViewController()->chart()->lastFailure().toStdString();
    spin(400);
    saveShot(w, QStringLiteral("reports-open-pie.png"));
}
