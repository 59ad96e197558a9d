// The reports section laid out for the window's present size: every row of
// the main page (the thumbnails, the type picker's headings and buttons, the
// saved reports) inside the scroll area's content at the smallest and a
// large window size and after resizing between them; and the report view's
// split of the chart above the table, whose divider the user drags and whose
// chart pane keeps its height when the view resizes. TALLORA_SCREENSHOT_DIR
// keeps pictures of the section at each size.
#include "app/reports/ReportsFixture.h"

#include "app/reports/PredefinedReportsViewController.h"
#include "app/reports/ReportsMainViewController.h"
#include "app/reports/ReportViewController.h"
#include "app/reports/ReportsFormsHooks.h"
#include "app/reports/TLReportsViewController.h"
#include "app/reports/forms/ReportsForms.h"
#include "app/reports/forms/SelectReportViewController.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QSplitter>
#include <QWindowStateChangeEvent>

using namespace reports;

namespace reports_layout_test {

// A widget's rectangle in the document's own (top-down) coordinates.
QRect inDocument(QWidget* w, QWidget* document)
{
    return QRect(w->mapTo(document, QPoint(0, 0)), w->size());
}

void drag(QWidget* handle, int dy)
{
    const QPoint from(handle->width() / 2, handle->height() / 2);
    const QPoint to = from + QPoint(0, dy);
    QMouseEvent down(QEvent::MouseButtonPress, from, handle->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &down);
    QMouseEvent move(QEvent::MouseMove, to, handle->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &move);
    QMouseEvent up(QEvent::MouseButtonRelease, to, handle->mapToGlobal(to), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &up);
}

} // namespace reports_layout_test

using namespace reports_layout_test;
using namespace reports_test;

TEST_F(ReportsFixture, EveryRowOfTheSectionIsLaidOutInsideTheContentAtEverySize)
{
    const FormsRegistered forms;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(facade->saveCustomReport(categoriesReport(i == 1 ? 2 : 4), QStringLiteral("Saved %1").arg(i + 1)));
    ShownScreen shown(Size{900, 560});
    platform::ui::Window& window = shown.window;
    TLReportsViewController& screen = shown.screen;
    ReportsMainViewController* main = screen.reportsMainViewController();
    ASSERT_TRUE(spinUntil([&] { return main->reportsTableViewController()->reportsArray().size() == 3; }));
    View* middle = main->middleFrameContainerView();
    ASSERT_EQ(middle->subviews().size(), 1u) << "the type picker sits in the middle block";
    View* picker = middle->subviews().front();
    const auto buttons = picker->findChildren<TLReportButton*>();
    ASSERT_GT(buttons.size(), 20);

    struct Step {
        const char* name;
        Size size;
    };
    for (const Step& step : {Step{"smallest", {900, 560}}, Step{"large", {1600, 975}}, Step{"smallest again", {900, 560}},
                             Step{"restored frame", {1120, 739}}}) {
        SCOPED_TRACE(step.name);
        window.setContentSize(step.size);
        platform::ui::ScrollView* scroll = main->scrollView();
        View* document = scroll->documentView();
        ASSERT_TRUE(spinUntil([&] { return std::abs(scroll->width() - step.size.width) < 1; }));
        const double w = document->width();
        const double h = document->height();
        EXPECT_GE(w, scroll->contentSize().width - 2);
        EXPECT_EQ(document->QWidget::height(), int(h)) << "the content's widget is as tall as its frame";
        // The picker is as wide as the page and as tall as its rows need.
        EXPECT_EQ(picker->width(), w);
        EXPECT_EQ(picker->QWidget::width(), int(w));
        EXPECT_EQ(picker->height(), middle->height());
        EXPECT_EQ(picker->QWidget::height(), int(middle->height()));
        // The predefined charts fill the top block, and the tiles' first row
        // starts right below it: no blank band between them.
        View* top = main->topFrameContainerView();
        PredefinedReportsViewController* charts = main->predefinedReportsViewController();
        EXPECT_EQ(middle->frame().origin.y, top->frame().origin.y + top->height());
        EXPECT_EQ(charts->view()->QWidget::geometry(), QRect(0, 0, int(top->width()), int(top->height())));
        const QRect pages = charts->chartsScrollView()->QWidget::geometry();
        EXPECT_EQ(pages.width(), int(top->width()));
        EXPECT_EQ(pages.height(), int(top->height()) - 30) << "the page dots' strip takes the rest";
        std::vector<QWidget*> rows(buttons.begin(), buttons.end());
        for (TextField* heading : picker->findChildren<TextField*>())
            if (heading->parentWidget() == picker)
                rows.push_back(heading);
        // The saved reports' list, one row a report, last.
        View* saved = main->reportsTableViewController()->view();
        EXPECT_GE(saved->QWidget::height(), int(3 * ReportsTableViewController::kRowHeight));
        rows.push_back(saved);
        for (QWidget* row : rows) {
            ASSERT_TRUE(row);
            const QRect g = inDocument(row, document);
            EXPECT_GE(g.top(), 0) << row->metaObject()->className();
            EXPECT_LE(g.bottom(), int(h)) << row->metaObject()->className() << " at " << g.y();
            EXPECT_LE(g.right(), int(w)) << row->metaObject()->className() << " at " << g.x();
        }
        saveShot(window.widget(), QStringLiteral("reports-section-%1x%2.png").arg(step.size.width).arg(step.size.height));
        // The last saved report is reached by scrolling.
        QWidget* last = rows.back();
        const QRect g = inDocument(last, document);
        scroll->scrollRectToVisible({double(g.x()), double(g.y()), double(g.width()), double(g.height())});
        const Rect shown = scroll->documentVisibleRect();
        EXPECT_GE(g.top(), int(shown.y()) - 1);
        EXPECT_LE(g.bottom(), int(shown.y() + shown.height()) + 1);
        saveShot(window.widget(), QStringLiteral("reports-section-%1x%2-scrolled.png").arg(step.size.width).arg(step.size.height));
        scroll->scrollToTop();
    }
}

TEST_F(ReportsFixture, SplitViewDividerMovesAndTheChartPaneKeepsItsHeight)
{
    const auto report = categoriesReport(4);
    compute(report);
    ShownScreen shown(report);
    platform::ui::Window& window = shown.window;
    reports::ReportViewController* view = shown.screen.reportViewController();
    ASSERT_TRUE(view && view->chart());
    QSplitter* split = view->reportFrameView();
    ASSERT_TRUE(split);
    ASSERT_EQ(split->count(), 2);
    EXPECT_EQ(split->widget(0), view->chartPane());
    EXPECT_EQ(split->widget(1), view->tablePane());
    const double first = view->chartPane()->height();
    EXPECT_GE(first, 220);
    EXPECT_LT(first, view->view()->height() * 0.6);
    EXPECT_EQ(view->chart()->height(), first);

    // The divider moves, and the chart and the table follow it.
    drag(split->handle(1), 70);
    ASSERT_TRUE(spinUntil([&] { return view->chartPane()->height() > first + 40; }));
    const double dragged = view->chartPane()->height();
    EXPECT_EQ(view->chart()->frame().size.height, dragged);
    EXPECT_EQ(view->tablePane()->frame().origin.y, dragged + split->handleWidth());
    EXPECT_EQ(view->reportDataTableView()->view()->height(), view->tablePane()->height());

    // Resized, taller then shorter: the chart pane keeps its height.
    for (const Size s : {Size{1400, 975}, Size{1000, 640}}) {
        window.setContentSize(s);
        ASSERT_TRUE(spinUntil([&] { return std::abs(split->height() - view->view()->height()) < 1 && split->height() > 0; }));
        EXPECT_EQ(view->chartPane()->height(), dragged);
        EXPECT_EQ(view->tablePane()->height(), split->height() - dragged - split->handleWidth());
        EXPECT_EQ(view->reportDataTableView()->view()->width(), split->width());
    }

    // Leaving full screen lays the panes out again: a third for the chart.
    QWindowStateChangeEvent left(Qt::WindowFullScreen);
    QCoreApplication::sendEvent(window.widget(), &left);
    const int total = split->height() - split->handleWidth();
    EXPECT_NEAR(view->chartPane()->height(), total / 3.0, 1.0);
    EXPECT_NEAR(view->tablePane()->height(), total - total / 3.0, 1.0);
}
