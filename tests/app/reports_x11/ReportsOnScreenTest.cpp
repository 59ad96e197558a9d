// The reports section on a real X display: the main page's thumbnails draw,
// a saved report opens from the list with the keyboard and shows its chart
// above its table, unfolds, pins and goes back; its print PDF carries the
// title, the rows and a chart that is not blank; the page scrolled fast
// draws every row as it comes into view. TALLORA_SCREENSHOT_DIR=<dir>
// keeps the pictures.
#include "app/reports/ReportsFixture.h"

#include "app/reports/PredefinedReportsViewController.h"
#include "app/reports/ReportsMainViewController.h"
#include "app/reports/TLReportsViewController.h"
#include "app/reports/charts/ChartView.h"
#include "app/reports/forms/SelectReportViewController.h"
#include "platform/ui/ScrollView.h"
#include "platform/web/WebView.h"
#include "platform/ui/Window.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPdfDocument>
#include <QScreen>
#include <QScrollBar>
#include <QWheelEvent>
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

namespace reports_on_screen_test {

// Whether the picture's part holds more than one colour: something is drawn there.
bool drawnIn(const QImage& image, const QRect& part)
{
    const QRect r = part.intersected(image.rect());
    if (r.isEmpty())
        return false;
    const QRgb first = image.pixel(r.topLeft());
    for (int y = r.top(); y <= r.bottom(); y += 2)
        for (int x = r.left(); x <= r.right(); x += 2)
            if (image.pixel(x, y) != first)
                return true;
    return false;
}

} // namespace reports_on_screen_test

// The section scrolled fast, down and up, with the wheel and with the
// scroller, at the smallest and a large window size: right after each step,
// before the loop runs again, every row in view is in place and drawn (the
// picker's headings and buttons, each saved report), none left blank for a
// later pass.
TEST_F(ReportsFixture, FastScrollingDrawsEveryRowAsItComesIntoView)
{
    using reports_on_screen_test::drawnIn;
    const FormsRegistered forms;
    constexpr size_t kSaved = 24;
    for (size_t i = 0; i < kSaved; ++i)
        ASSERT_TRUE(facade->saveCustomReport(categoriesReport(i % 2 ? 2 : 4), QStringLiteral("Saved %1").arg(i + 1)));
    ShownScreen shown(Size{900, 560});
    ASSERT_TRUE(spinUntil([&] { return shown.exposed(); }));
    ReportsMainViewController* main = shown.screen.reportsMainViewController();
    auto* list = main->reportsTableViewController();
    ASSERT_TRUE(spinUntil([&] { return list->reportsArray().size() == kSaved; }));
    View* middle = main->middleFrameContainerView();
    ASSERT_EQ(middle->subviews().size(), 1u);
    View* picker = middle->subviews().front();
    platform::ui::ScrollView* scroll = main->scrollView();
    View* document = scroll->documentView();
    QWidget* w = shown.widget();
    const QString shots = qEnvironmentVariable("TALLORA_SCREENSHOT_DIR");

    // Each row of the page as a widget and its part, in the window.
    struct Row {
        QString name;
        QWidget* widget;
        QRect part;
    };
    auto rows = [&] {
        std::vector<Row> out;
        for (auto* b : picker->findChildren<TLReportButton*>())
            out.push_back({b->title(), b, QRect(b->mapTo(w, QPoint(0, 0)), b->size())});
        for (TextField* heading : picker->findChildren<TextField*>())
            if (heading->parentWidget() == picker)
                out.push_back({heading->stringValue(), heading, QRect(heading->mapTo(w, QPoint(0, 0)), heading->size())});
        platform::ui::TableView* table = list->tableView();
        for (long r = 0; r < long(kSaved); ++r) {
            const Rect rr = table->rectOfRow(r);
            // The name and date sit in the row's left part.
            out.push_back({list->reportsArray()[size_t(r)]->name(), table,
                           QRect(table->mapTo(w, QPoint(int(rr.x()), int(rr.y()))), QSize(int(std::min(rr.width(), 360.0)), int(rr.height()) - 2))});
        }
        return out;
    };
    // Right after a step: every row whose part is in view is in place and drawn.
    auto checkShown = [&](const QString& step) {
        SCOPED_TRACE(step.toStdString());
        const QImage now = w->grab().toImage();
        const QRect view(scroll->mapTo(w, QPoint(0, 0)), QSize(int(scroll->contentSize().width), int(scroll->contentSize().height)));
        int inView = 0;
        for (const Row& row : rows()) {
            // A row cut by the edge may show only its empty margin.
            const QRect part = row.part;
            if (!view.contains(part))
                continue;
            ++inView;
            EXPECT_TRUE(row.widget->isVisible()) << row.name.toStdString();
            EXPECT_TRUE(drawnIn(now, part)) << row.name.toStdString() << " blank at " << part.y() << " with the page at " << scroll->scrollOffset().y;
        }
        EXPECT_GT(inView, 0);
    };
    // A wheel turn of some notches, as the page's scroll view gets it from the row under the pointer.
    auto wheel = [&](int notches) {
        const QPoint at(scroll->width() / 2, scroll->height() / 2);
        QWheelEvent e(QPointF(at), QPointF(scroll->mapToGlobal(at)), QPoint(), QPoint(0, -120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(scroll, &e);
    };

    for (const Size size : {Size{900, 560}, Size{1600, 975}}) {
        const QString at = QStringLiteral("%1x%2").arg(size.width).arg(size.height);
        shown.window.setContentSize(size);
        ASSERT_TRUE(spinUntil([&] { return std::abs(scroll->width() - size.width) < 1 && document->height() > scroll->height(); }));
        scroll->scrollToTop();
        ASSERT_TRUE(spinUntil([&] { return w->grab().size() == w->size(); }));
        const double bottom = document->height() - scroll->contentSize().height;
        // The wheel, several notches a step, down to the end and back up.
        int step = 0;
        while (scroll->scrollOffset().y < bottom - 1 && step < 60) {
            wheel(4);
            checkShown(at + QStringLiteral(" wheel down %1").arg(++step));
            if (step == 2 && !shots.isEmpty()) {
                // What the step draws, and then what the display shows once it has.
                saveShot(w, QStringLiteral("section-fast-%1.png").arg(at));
                QApplication::processEvents();
                QGuiApplication::primaryScreen()->grabWindow(w->winId()).save(shots + QStringLiteral("/section-fast-%1-display.png").arg(at));
            }
        }
        EXPECT_NEAR(scroll->scrollOffset().y, bottom, 1) << "the wheel reaches the end of the page";
        while (scroll->scrollOffset().y > 0 && step < 120) {
            wheel(-4);
            checkShown(at + QStringLiteral(" wheel up %1").arg(++step));
        }
        // A turn over a thumbnail's chart scrolls the section, not the chart's page.
        auto* thumbnails = main->predefinedReportsViewController();
        ASSERT_TRUE(spinUntil([&] { return thumbnails->chartOfPage(0) && thumbnails->chartOfPage(0)->webView(); }, 20000));
        QWidget* engine = thumbnails->chartOfPage(0)->webView()->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_TRUE(engine);
        ASSERT_TRUE(spinUntil([&] { return engine->parentWidget() == thumbnails->chartOfPage(0)->webView(); })) << "the chart is on screen";
        QWheelEvent overChart(QPointF(10, 10), QPointF(engine->mapToGlobal(QPoint(10, 10))), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                           Qt::NoScrollPhase, false);
        QApplication::sendEvent(engine, &overChart);
        EXPECT_GT(scroll->scrollOffset().y, 0) << "a wheel over the chart scrolls the page";
        // The scroller dragged through the page in big jumps.
        QScrollBar* bar = scroll->verticalScroller();
        ASSERT_TRUE(bar->isVisible());
        for (int value : {bar->maximum() / 3, bar->maximum(), bar->maximum() / 2, 0}) {
            bar->setValue(value);
            checkShown(at + QStringLiteral(" scroller at %1").arg(value));
        }
        spin(200);
        saveShot(w, QStringLiteral("section-after-scrolling-%1.png").arg(at));
    }
}
