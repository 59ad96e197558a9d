// The chart pages in the real web engine under Xvfb: what each page drew
// (read back through Chart.getChart), the no-data text, refused remote
// requests, the pictures kept for export (also of charts in no window),
// resizing, full screen by keyboard and the pin.
#include "ChartGallery.h"

#include "app/accounts/investments/InvestmentSharesPricesChartView.h"
#include "app/charts/ChartFakes.h"
#include "app/reports/charts/DateNumberChartView.h"
#include "app/reports/charts/DrilldownBarChartView.h"
#include "app/reports/charts/GroupedPieChartView.h"
#include "app/toolkit/TLImageButton.h"
#include "core/foundation/StringsLocalizer.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"
#include "support/LocalHttpServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>
#include <memory>

namespace {

using platform::ui::Window;

// Limit for one page load, so a test that loads ten charts may wait this long for each of them.
constexpr int kLoadLimitMsec = 30000;

// Reads the datasets through JSON text, keeping label and data only. If the script gives no result
// in time, the invalid value becomes an empty string, which parses to an empty array, so callers
// check for emptiness before they index into it.
QJsonArray datasetsOf(ChartView* chart)
{
    const QVariant v = evaluateOnChart(
        chart, QStringLiteral("JSON.stringify(Chart.getChart('tl-canvas').data.datasets.map(function (d) {"
                              " return {label: d.label, data: d.data}; }))"));
    return QJsonDocument::fromJson(v.toString().toUtf8()).array();
}

// A label that is not a JSON string comes out empty, so a pie ring's expected "0" must reach the
// page as text and not as a number.
QStringList labelsOf(const QJsonArray& datasets)
{
    QStringList out;
    for (const QJsonValue& d : datasets)
        out << d.toObject().value("label").toString();
    return out;
}

// The share of pixels that are not white.
double inkShare(const QImage& image)
{
    // A missing picture counts as blank, so it fails every check for a least share of ink.
    if (image.isNull())
        return 0;
    // Sampling down to 200 by 100 makes the share independent of the picture's size and scale: of
    // 20000 samples, a limit of 0.02 asks for more than 400 and a limit of 0.001 for more than 20.
    // The fast transformation picks existing pixels without blending, so it adds no off-white
    // shades at edges.
    const QImage small = image.scaled(200, 100, Qt::IgnoreAspectRatio, Qt::FastTransformation).convertToFormat(QImage::Format_RGB32);
    int ink = 0;
    for (int y = 0; y < small.height(); ++y)
        for (int x = 0; x < small.width(); ++x)
            if (small.pixel(x, y) != qRgb(255, 255, 255))
                ++ink;
    return double(ink) / (small.width() * small.height());
}

// Empty when the variable is not set, which callers take as "save no pictures".
QString shotsFolder()
{
    return qEnvironmentVariable("TALLORA_CHART_SHOTS");
}

// Gives each test a fresh window on screen. A shown chart belongs to that window; the tests still
// delete theirs at the end, and one left behind by a failed ASSERT goes with the window in
// TearDown.
class ChartsOnScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<Window>(Rect{0, 0, 1000, 760});
        window->setTitle(QStringLiteral("Charts"));
        window->makeKeyAndOrderFront();
    }
    void TearDown() override { window.reset(); }

    // Sets the frame before the first load, so the page is fed at its final size. The load is only
    // started here: the caller must wait with waitForSnapshot before it asks the page anything.
    ChartView* show(ChartView* chart, const Rect& frame = {10, 10, 900, 380})
    {
        chart->setFrame(frame);
        window->contentView()->addSubview(chart);
        chart->reloadData();
        return chart;
    }

    // The first chart of the gallery (one account), shown and rendered.
    ChartView* showRenderedLineChart(const Rect& frame = {10, 10, 600, 300})
    {
        std::vector<GalleryChart> charts = makeGalleryCharts({0, 0, frame.size.width, frame.size.height});
        // The gallery builds all its charts at once, and those that are never shown have no window
        // to own them, so they are deleted here.
        for (size_t i = 1; i < charts.size(); ++i)
            delete charts[i].view;
        ChartView* chart = show(charts.front().view, frame);
        // An ASSERT cannot be used in a function that returns a value. After a failed load the
        // test is marked as failed but still gets the chart back and goes on.
        EXPECT_TRUE(chart->waitForSnapshot(kLoadLimitMsec)) << chart->lastFailure().toStdString();
        return chart;
    }

    std::unique_ptr<Window> window;
};

} // namespace

// Matches the gallery's charts with the table by position. The table's names appear only in
// failure messages, so a chart added to or moved in makeGalleryCharts needs the same change here.
TEST_F(ChartsOnScreen, EachPageGivesBackItsDatasets)
{
    struct Expected {
        const char* name;
        QStringList labels;
        // Number of points in the first dataset only; the other datasets are checked by label
        // alone.
        int firstCount;
    };
    // The merged line holds 366 points, which is 3 × 122, the count of a single account's line. In
    // the two rings the dataset labelled "1" comes first, so the 6 is the count of that ring and
    // not of "0".
    const std::vector<Expected> expected{
        {"one-account", {"Checking"}, 122},
        {"three-accounts", {"Checking", "Savings \"Rainy day\"", QString::fromUtf8("Visa – Café card")}, 122},
        {"merged", {LSTR("LBL_MERGED_ACCOUNTS")}, 366},
        {"net-worth", {"Checking"}, 122},
        {"forecast", {"Checking", "Savings \"Rainy day\""}, 122},
        {"trends", {"Incomes", "Expenses"}, 7},
        {"stacked", {"Home", "Food", "Travel", "Health"}, 6},
        {"flat-pie", {"0"}, 5},
        {"two-rings", {"1", "0"}, 6},
        {"drill-down", {LSTR("SETTINGS_TITLE_CATEGORIES")}, 5},
    };
    std::vector<GalleryChart> charts = makeGalleryCharts({0, 0, 900, 380});
    // Fatal, because the loop below uses one index for both lists.
    ASSERT_EQ(charts.size(), expected.size());
    for (size_t i = 0; i < charts.size(); ++i) {
        ChartView* chart = show(charts[i].view);
        ASSERT_TRUE(chart->waitForSnapshot(kLoadLimitMsec)) << charts[i].name.toStdString() << " " << chart->lastFailure().toStdString();
        const QJsonArray datasets = datasetsOf(chart);
        EXPECT_EQ(labelsOf(datasets), expected[i].labels) << expected[i].name;
        // Stops before at(0), which must not be called on an empty array.
        ASSERT_FALSE(datasets.isEmpty()) << expected[i].name;
        EXPECT_EQ(datasets.at(0).toObject().value("data").toArray().size(), expected[i].firstCount) << expected[i].name;
        // All charts are shown at the same frame, so each leaves the window before the next one
        // comes in.
        delete chart;
    }
}

// The investment price chart draws every price inside its axis, with room
// above the highest; a line whose prices all fall on one day (a holding
// bought and sold today) shows as dots on an axis a day wide each side.
TEST_F(ChartsOnScreen, PriceLinesStayInsideTheirAxisAndOneDayShows)
{
    // Equal to 20815 × 86400000, so it falls exactly on a day boundary, and the other days follow
    // by taking away whole multiples of day.
    const double day = 86400000, today = 1798416000000;  // a start of day, in ms
    struct Case {
        const char* name;
        QJsonArray points;
        // The lowest and highest price among the points; the drawn axis must reach down to low and
        // go beyond high.
        double low, high;
        // Whether the points must be drawn as dots, that is, with a point radius above 0.
        bool dots;
    } cases[] = {
        {"one day", QJsonArray{QJsonArray{today, 10}, QJsonArray{today, 10}, QJsonArray{today, 12.5}}, 10, 12.5, true},
        {"three days", QJsonArray{QJsonArray{today - 2 * day, 10}, QJsonArray{today - day, 11}, QJsonArray{today, 12.5}}, 10, 12.5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* chart = new InvestmentSharesPricesChartView({0, 0, 620, 192});
        chart->setSeries(QJsonArray{QJsonObject{{"name", "ACME"}, {"data", c.points}}}, QStringLiteral("USD"));
        show(chart, {10, 10, 620, 192});
        ASSERT_TRUE(chart->waitForSnapshot(kLoadLimitMsec)) << chart->lastFailure().toStdString();
        const QJsonObject drawn = QJsonDocument::fromJson(
            evaluateOnChart(chart, QStringLiteral("(function () { var c = Chart.getChart('tl-canvas');"
                                                  " return JSON.stringify({yMin: c.scales.y.min, yMax: c.scales.y.max,"
                                                  " xMin: c.scales.x.min, xMax: c.scales.x.max,"
                                                  " radius: c.data.datasets[0].pointRadius}); })()"))
                .toString().toUtf8()).object();
        EXPECT_LE(drawn.value("yMin").toDouble(), c.low);
        EXPECT_GT(drawn.value("yMax").toDouble(), c.high) << "room above the highest price";
        // On the single day every point has the same x, so an axis with both ends at today would
        // pass the two checks below; only this strict comparison catches an axis without width.
        EXPECT_LT(drawn.value("xMin").toDouble(), drawn.value("xMax").toDouble());
        EXPECT_LE(drawn.value("xMin").toDouble(), c.points.first().toArray().at(0).toDouble());
        EXPECT_GE(drawn.value("xMax").toDouble(), today);
        // Works both ways: the single day needs a radius above 0, and the three days, which make a
        // real line, need a radius of 0.
        EXPECT_EQ(drawn.value("radius").toDouble() > 0, c.dots);
        // Spaces in the case name become hyphens, so "one day" is saved as prices-one-day.png.
        if (!shotsFolder().isEmpty())
            chart->lastSnapshotImage().save(QStringLiteral("%1/prices-%2.png").arg(shotsFolder(), QString::fromLatin1(c.name).replace(' ', '-')));
        delete chart;
    }
}

TEST_F(ChartsOnScreen, DrillDownToLevelTwoAndBackByKeyboard)
{
    std::vector<GalleryChart> charts = makeGalleryCharts({0, 0, 900, 380});
    // The drill-down chart is the last of the gallery.
    ChartView* chart = show(charts.back().view);
    for (size_t i = 0; i + 1 < charts.size(); ++i)
        delete charts[i].view;
    ASSERT_TRUE(chart->waitForSnapshot(kLoadLimitMsec)) << chart->lastFailure().toStdString();
    // Joins the names of the current level's bars. An empty level gives an empty string.
    const auto barNames = [&] {
        return evaluateOnChart(chart, QStringLiteral("Chart.getChart('tl-canvas').data.labels.join('|')")).toString();
    };
    EXPECT_EQ(barNames(), QStringLiteral("Home|Food|Travel|Kids' toys|Health"));
    // A click on the Food bar (index 1) opens its subgroups.
    evaluateOnChart(chart, QStringLiteral("tl.drill.down(tl.drill.current().data[1].drilldown)"));
    // The script calls the page's own drill functions instead of clicking at a position, so the
    // test does not depend on where the bars lie. From Food the way goes through Groceries, index
    // 0 of this level, down to Market and Bakery.
    EXPECT_EQ(barNames(), QStringLiteral("Groceries|Restaurants"));
    evaluateOnChart(chart, QStringLiteral("tl.drill.down(tl.drill.current().data[0].drilldown)"));
    EXPECT_EQ(barNames(), QStringLiteral("Market|Bakery"));
    EXPECT_EQ(evaluateOnChart(chart, QStringLiteral("document.getElementById('tl-back').hidden")).toBool(), false);
    // Travel's "Other" and Home's "Other" are different groups.
    EXPECT_EQ(evaluateOnChart(chart, QStringLiteral("Object.keys(tl.drill.series).length")).toInt(), 4);

    chart->webView()->setFocus();
    // Key events must go to the widget that really has the focus, which can be a child inside the
    // web view. The web view itself is used only when nothing has the focus.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : chart->webView();
    // Backspace goes up one level, from Market and Bakery to Groceries and Restaurants. The key
    // reaches the page with a delay, so the bars are polled instead of read once.
    QTest::keyClick(target, Qt::Key_Backspace);
    QTRY_COMPARE_WITH_TIMEOUT(barNames(), QStringLiteral("Groceries|Restaurants"), 5000);
    QTest::keyClick(target, Qt::Key_Escape);
    QTRY_COMPARE_WITH_TIMEOUT(barNames(), QStringLiteral("Home|Food|Travel|Kids' toys|Health"), 5000);
    EXPECT_EQ(evaluateOnChart(chart, QStringLiteral("document.getElementById('tl-back').hidden")).toBool(), true);
    delete chart;
}

// A reload of a shown chart feeds its loaded page in place; the page must
// then start as fresh as a loaded one: top level again, no data left over.
TEST_F(ChartsOnScreen, ReloadInPlaceStartsFromAFreshPage)
{
    std::vector<GalleryChart> charts = makeGalleryCharts({0, 0, 900, 380});
    // The cast relies on the gallery's last chart being the drill-down one; the derived type is
    // needed for setDataSource further down.
    auto* chart = static_cast<DrilldownBarChartView*>(show(charts.back().view));
    for (size_t i = 0; i + 1 < charts.size(); ++i)
        delete charts[i].view;
    ASSERT_TRUE(chart->waitForSnapshot(kLoadLimitMsec)) << chart->lastFailure().toStdString();
    const auto barNames = [&] {
        return evaluateOnChart(chart, QStringLiteral("Chart.getChart('tl-canvas').data.labels.join('|')")).toString();
    };
    // The variable lives on the page's window object, so it outlasts a feed in place but would be
    // gone after a new page load. The chart is also moved down one level, so that the reload has
    // something to reset.
    evaluateOnChart(chart, QStringLiteral("window.tl_same_page = 1; tl.drill.down(tl.drill.current().data[1].drilldown)"));
    ASSERT_EQ(barNames(), QStringLiteral("Groceries|Restaurants"));

    chart->reloadData();
    ASSERT_TRUE(chart->waitForSnapshot(kLoadLimitMsec)) << chart->lastFailure().toStdString();
    // An undefined variable would read as 0 here, so 1 proves that the same page was fed again.
    EXPECT_EQ(evaluateOnChart(chart, QStringLiteral("window.tl_same_page")).toInt(), 1);
    EXPECT_EQ(barNames(), QStringLiteral("Home|Food|Travel|Kids' toys|Health"));
    EXPECT_EQ(evaluateOnChart(chart, QStringLiteral("document.getElementById('tl-back').hidden")).toBool(), true);

    // The new source has no data, so bars that stay after this reload could only come from the
    // previous feed.
    chart->setDataSource(std::make_shared<FakeDrilldownSource>());
    chart->reloadData();
    ASSERT_TRUE(chart->waitForSnapshot(kLoadLimitMsec)) << chart->lastFailure().toStdString();
    EXPECT_TRUE(evaluateOnChart(chart, QStringLiteral("tl.state.noData")).toBool());
    EXPECT_EQ(barNames(), QString());
    delete chart;
}

// Covers a line, a pie and a drill-down chart, each with a source to which nothing was added. The
// page must still finish rendering, as the wait for the picture would fail otherwise.
TEST_F(ChartsOnScreen, EmptyReportsShowTheNoDataText)
{
    auto* line = new DateNumberChartView({0, 0, 600, 300});
    line->setDataSource(std::make_shared<FakeDateNumberSource>());
    auto* pie = new GroupedPieChartView({0, 0, 600, 300});
    pie->setDataSource(std::make_shared<FakeDrilldownSource>());
    auto* drill = new DrilldownBarChartView({0, 0, 600, 300});
    drill->setDataSource(std::make_shared<FakeDrilldownSource>());
    for (ChartView* chart : std::vector<ChartView*>{line, pie, drill}) {
        show(chart, {10, 10, 600, 300});
        ASSERT_TRUE(chart->waitForSnapshot(kLoadLimitMsec)) << chart->lastFailure().toStdString();
        EXPECT_TRUE(evaluateOnChart(chart, QStringLiteral("tl.state.noData")).toBool());
        // The text is drawn into the picture.
        EXPECT_GT(inkShare(chart->lastSnapshotImage()), 0.001);
        delete chart;
    }
}

TEST_F(ChartsOnScreen, PlantedRemoteImageScriptAndNavigationAreRefused)
{
    // Answers any request with a script that sets window.planted, so a request that got through
    // would show in the server's count, and a script that ran would show in the page as well.
    LocalHttpServer server([](int, const HttpRequest&) {
        return LocalHttpServer::response(200, "window.planted = true;", "text/javascript");
    });
    ChartView* chart = showRenderedLineChart();

    const QString base = server.baseUrl().toString();
    // Each planted load marks its end, however it ends.
    evaluateOnChart(chart, QStringLiteral("window.plantedEnded = 0; var ended = function () { window.plantedEnded++; };"
                                          "var img = document.createElement('img'); img.id = 'planted'; img.onload = img.onerror = ended;"
                                          "img.src = '%1/pixel.png'; document.body.appendChild(img);"
                                          "var s = document.createElement('script'); s.onload = s.onerror = ended; s.src = '%1/planted.js';"
                                          "document.body.appendChild(s);"
                                          "fetch('%1/fetch').then(ended, ended); 1")
                                   .arg(base));
    // Image, script and fetch each add one whether they load or fail. Reading the server's count
    // before all three have ended could pass only because a request was still on its way.
    QTRY_VERIFY_WITH_TIMEOUT(evaluateOnChart(chart, QStringLiteral("window.plantedEnded")).toInt() == 3, 30000);
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(evaluateOnChart(chart, QStringLiteral("document.getElementById('planted').naturalWidth")).toInt(), 0);
    EXPECT_FALSE(evaluateOnChart(chart, QStringLiteral("window.planted === true")).toBool());

    // A local file outside the charts' roots, and leaving the page.
    const int refusedBefore = int(chart->webView()->refusedUrls().size());
    evaluateOnChart(chart, QStringLiteral("location.href = '%1/away'; 1").arg(base));
    // The planted loads may already have added refusals, so the test waits for the list to grow
    // beyond its earlier size instead of expecting a fixed number.
    QTRY_VERIFY_WITH_TIMEOUT(chart->webView()->refusedUrls().size() > refusedBefore, 30000);
    // A round trip to the page after the refusal: it stayed, and nothing reached the server meanwhile.
    EXPECT_TRUE(evaluateOnChart(chart, QStringLiteral("!!window.tl && tl.state.rendered")).toBool());
    EXPECT_EQ(server.requestCount(), 0);
    delete chart;
}

// Uses no fixture, so the charts never get a window of their own and the engine has to host their
// pages offscreen. This is the situation of a chart drawn only for an export.
TEST(ChartsInNoWindow, EveryChartGivesANonBlankPictureOfItsBounds)
{
    const QString folder = shotsFolder();
    if (!folder.isEmpty())
        QDir().mkpath(folder);
    // Used only in the file names, so that runs at different scales do not overwrite each other's
    // pictures.
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
    std::vector<GalleryChart> charts = makeGalleryCharts({0, 0, 656, 300});
    for (const GalleryChart& g : charts) {
        // These charts are never added to a window, so the loop owns each of them and frees it at
        // the end of its round.
        std::unique_ptr<ChartView> chart(g.view);
        chart->reloadData();
        ASSERT_TRUE(chart->waitForSnapshot(kLoadLimitMsec)) << g.name.toStdString() << " " << chart->lastFailure().toStdString();
        EXPECT_TRUE(chart->webView()->isHostedOffscreen()) << g.name.toStdString();
        // The window the engine paints in is never on the screen nor in the
        // way of a click: such windows lay over the top left of the screen,
        // where the side bar and the Back button took no clicks.
        for (QWindow* w : QGuiApplication::topLevelWindows()) {
            // A hidden window neither covers the screen nor takes clicks, so only visible ones
            // have to meet the two rules below.
            if (!w->isVisible())
                continue;
            // The virtual geometry spans all screens of the desktop, so a window moved off one
            // screen but onto a neighbour would still fail.
            EXPECT_FALSE(w->screen()->virtualGeometry().intersects(w->geometry())) << g.name.toStdString();
            EXPECT_TRUE(w->flags().testFlag(Qt::WindowTransparentForInput)) << g.name.toStdString();
        }
        const QImage picture = chart->lastSnapshotImage();
        EXPECT_EQ(chart->bounds(), QSizeF(656, 300)) << g.name.toStdString();
        // Sharp where the exported report draws it 656 points wide.
        EXPECT_GE(picture.width(), 1312) << g.name.toStdString();
        // The picture must keep the shape of the bounds, about 0.457. At 1312 pixels wide that
        // means a height of 600, give or take about 13.
        EXPECT_NEAR(double(picture.height()) / picture.width(), 300.0 / 656.0, 0.01) << g.name.toStdString();
        EXPECT_GT(inkShare(picture), 0.02) << g.name.toStdString();
        if (!folder.isEmpty())
            picture.save(QStringLiteral("%1/%2-snapshot-x%3.png").arg(folder, g.name, scale));
    }
}

TEST_F(ChartsOnScreen, GalleryWindowShots)
{
    const QString folder = shotsFolder();
    if (folder.isEmpty())
        GTEST_SKIP() << "TALLORA_CHART_SHOTS names no folder";
    QDir().mkpath(folder);
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
    std::vector<GalleryChart> charts = makeGalleryCharts({0, 0, 900, 380});
    for (const GalleryChart& g : charts) {
        // The frame starts at the corner and has the size given to the window's content below, so
        // the saved shot has no margin around the chart.
        ChartView* chart = show(g.view, {0, 0, 900, 380});
        window->setContentSize({900, 380});
        ASSERT_TRUE(chart->waitForSnapshot(kLoadLimitMsec)) << g.name.toStdString();
        QTest::qWait(400);
        // Grabs what the window shows, not the picture that the chart keeps for export, which
        // ChartsInNoWindow saves.
        window->contentView()->grab().save(QStringLiteral("%1/%2-window-x%3.png").arg(folder, g.name, scale));
        delete chart;
    }
}

// Twenty quick size changes must end in a single reload at the last size, not in one reload for
// each step.
TEST_F(ChartsOnScreen, LiveResizeReloadsOnceStill)
{
    ChartView* chart = showRenderedLineChart();
    const int before = chart->reloadCount();
    // A step that comes later than the settle time (a loaded machine, a
    // sanitized build) lets the chart settle in between, which is right.
    int settledBetweenSteps = 0;
    QElapsedTimer sinceLastStep;
    for (int step = 0; step < 20; ++step) {
        // Measured before this step's resize, so it is the gap since the previous one. The first
        // round is left out because the timer has not been started yet.
        if (step > 0 && sinceLastStep.elapsed() >= ChartView::kResizeSettleMsec)
            ++settledBetweenSteps;
        // Widths run from 600 to 600 + 19 × 10 = 790, the width checked at the end.
        chart->setFrame({10, 10, 600.0 + step * 10, 300});
        sinceLastStep.start();
        QTest::qWait(20);
    }
    // Still: the chart's settle timer has run out, and the reload it starts has begun.
    const auto settling = [chart] {
        // Picks out the settle timer by its single shot and its interval. Only direct children are
        // searched, so timers deeper inside, such as in the web view, do not count.
        for (QTimer* t : chart->findChildren<QTimer*>(Qt::FindDirectChildrenOnly))
            if (t->isSingleShot() && t->interval() == ChartView::kResizeSettleMsec && t->isActive())
                return true;
        return false;
    };
    // Both conditions are needed: a reload from a pause between steps can already have raised the
    // count while the timer for the last step is still running.
    QTRY_VERIFY_WITH_TIMEOUT(!settling() && chart->reloadCount() >= before + 1, 30000);
    // Without late steps exactly one reload is allowed; with two late steps, up to three.
    EXPECT_LE(chart->reloadCount(), before + 1 + settledBetweenSteps);
    ASSERT_TRUE(chart->waitForSnapshot(kLoadLimitMsec));
    EXPECT_EQ(chart->bounds(), QSizeF(790, 300));
    delete chart;
}

namespace {
// Counts the calls and ignores the button it is given.
struct CountingPinDelegate : ChartViewPinDelegate {
    int pins = 0;
    void pin(platform::ui::Button*) override { ++pins; }
};
} // namespace

TEST_F(ChartsOnScreen, FullScreenAndBackByKeyboardAndPinToggles)
{
    ChartView* chart = showRenderedLineChart();
    window->makeKeyAndOrderFront();
    chart->webView()->setFocus();
    // Full screen can move the focus, so the target is looked up here and again before the Escape
    // key.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : chart;
    QTest::keyClick(target, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_VERIFY_WITH_TIMEOUT(chart->isFullScreen(), 5000);
    EXPECT_TRUE(chart->showTitle());
    EXPECT_TRUE(chart->pinButton()->hidden());
    // Escape is sent only after the animation into full screen has ended, so the way back starts
    // from a settled state.
    QTRY_VERIFY_WITH_TIMEOUT(!chart->isFullScreenAnimationInProgress(), 5000);
    target = QApplication::focusWidget() ? QApplication::focusWidget() : chart;
    QTest::keyClick(target, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!chart->isFullScreen(), 5000);
    EXPECT_FALSE(chart->pinButton()->hidden());
    // The line width must be back at its normal value after full screen.
    EXPECT_EQ(chart->chartLineWidth(), 2.0);

    CountingPinDelegate delegate;
    // The delegate is a local object, so the chart is deleted at the end of the test while the
    // delegate still exists.
    chart->setPinDelegate(&delegate);
    EXPECT_TRUE(chart->isPinned());
    // A chart starts out pinned, so the first tap unpins it and the second pins it again. The
    // delegate is told both times, which makes the count 2.
    chart->tapPinChart();
    EXPECT_FALSE(chart->isPinned());
    chart->tapPinChart();
    EXPECT_TRUE(chart->isPinned());
    EXPECT_EQ(delegate.pins, 2);
    chart->setAlwaysHidePinButton(true);
    EXPECT_TRUE(chart->pinButton()->hidden());
    delete chart;
}

namespace {
// A line chart whose next page script throws.
class BreakingLineChart : public DateNumberChartView {
public:
    using DateNumberChartView::DateNumberChartView;
    // Read at each reload, so a test can break a chart that already rendered well and then repair
    // it.
    bool broken = false;
    void reloadData() override
    {
        if (!broken)
            return DateNumberChartView::reloadData();
        // Goes through the normal page load but feeds a script that throws, so the error arises
        // inside the page and has to travel back to lastFailure.
        loadChartPage(QStringLiteral("AccountBalance"), QStringLiteral("throw new Error('broken feed');"), QStringLiteral("AccountBalance"));
    }
};
} // namespace

TEST_F(ChartsOnScreen, FailedReloadKeepsThePreviousChartAndSaysWhy)
{
    auto* chart = new BreakingLineChart({0, 0, 600, 300});
    auto source = std::make_shared<FakeDateNumberSource>();
    source->addLine(QStringLiteral("Checking"), QStringLiteral("USD"), {{1704067200, 100.0}, {1706745600, 250.0}});
    chart->setDataSource(source);
    show(chart, {10, 10, 600, 300});
    ASSERT_TRUE(chart->waitForSnapshot(kLoadLimitMsec)) << chart->lastFailure().toStdString();
    // QImage shares its pixels and copies them on a write, so this value stays as it is whatever
    // the chart does with its own picture later.
    const QImage before = chart->lastSnapshotImage();

    chart->broken = true;
    chart->reloadData();
    // The wait must report the failure although an older picture is still there.
    EXPECT_FALSE(chart->waitForSnapshot(kLoadLimitMsec));
    EXPECT_TRUE(chart->lastFailure().contains(QStringLiteral("broken feed"))) << chart->lastFailure().toStdString();
    // The picture for export stays that of the last good chart.
    EXPECT_EQ(chart->lastSnapshotImage(), before);

    // One failure must not be final: the next good reload renders again and clears the failure
    // text.
    chart->broken = false;
    chart->reloadData();
    EXPECT_TRUE(chart->waitForSnapshot(kLoadLimitMsec));
    EXPECT_TRUE(chart->lastFailure().isEmpty());
    delete chart;
}
