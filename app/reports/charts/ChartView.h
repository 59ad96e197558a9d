#pragma once
// The base of the report charts. Each chart is a page of resources/charts
// drawn by Chart.js in the program's web view and fed in three steps: the
// chart's prelude (its data as JSON variables), the libraries (Chart.js and
// "tl-extensions"), the page's own script.
//
// The view lays the web view over its whole frame with two small buttons in
// its lower left corner (full screen, pin), reloads once a live resize has
// been still for a moment (never during the full-screen animation), and after
// every "rendered" of its page keeps a picture of the canvas for export and
// print (ReportChartSnapshot). A reload that fails keeps the previous chart
// on screen and its picture, and says why in the log.
#include "app/toolkit/FullScreenViewController.h"
#include "core/reports/output/BaseChartView.h"
#include "core/reports/output/ReportExporter.h"
#include "platform/ui/View.h"

#include <QImage>
#include <QSizeF>
#include <QStringList>

class QTimer;
class QShortcut;
class TLImageButton;
class ChartView;
namespace platform::ui {
class Button;
}
namespace platform::web {
class WebView;
struct NavigationPolicy;
}

class ChartViewPinDelegate {
public:
    virtual ~ChartViewPinDelegate() = default;
    virtual void pin(platform::ui::Button* button) = 0;
    virtual void chartViewResized(ChartView*, const Rect& /*frame*/, double /*delta*/) {}
};

class ChartView : public View,
                  public BaseChartView,
                  public FullScreenViewControllerDelegate,
                  public FullScreenPresentable,
                  public ReportChartSnapshot {
    Q_OBJECT
public:
    // How long a resize must be still before the chart reloads.
    static constexpr int kResizeSettleMsec = 100;

    explicit ChartView(const Rect& frame = {});
    ~ChartView() override;

    // Rebuilds the chart from the data source; the base does nothing.
    virtual void reloadData() {}

    void setFrame(const Rect& frame) override;
    bool isFlipped() const override { return true; }
    void viewDidMoveToWindow() override;

    TLImageButton* pinButton() const { return m_pinButton; }
    TLImageButton* dismissFullScreenButton() const { return m_fullScreenButton; }
    bool isPinned() const { return m_isPinned; }
    ChartViewPinDelegate* pinDelegate() const { return m_pinDelegate; }
    void setPinDelegate(ChartViewPinDelegate* d) { m_pinDelegate = d; }
    bool isFullScreen() const { return m_isFullScreen; }
    void setIsFullScreen(bool v) { m_isFullScreen = v; }
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& c) { m_backgroundColor = c; }
    bool isFullScreenAnimationInProgress() const { return m_animationInProgress; }
    void setIsFullScreenAnimationInProgress(bool v) override;
    double chartHeight() const { return m_chartHeight; }
    void setChartHeight(double h) { m_chartHeight = h; }
    bool alwaysHidePinButton() const { return m_alwaysHidePinButton; }
    void setAlwaysHidePinButton(bool hide);

    // The web view that renders the page; made on the first load.
    platform::web::WebView* webView() const { return m_webView; }

    void tapFullScreenChart();
    void tapPinChart();
    void fullScreenViewControllerDidEnterFullScreen(FullScreenViewController*) override;
    void fullScreenViewControllerDidDismissFullScreen(FullScreenViewController*) override;

    // ReportChartSnapshot: the canvas of the last "rendered", on white, and
    // the chart's size then.
    QImage lastSnapshotImage() const override { return m_snapshot; }
    QSizeF bounds() const override { return m_snapshotBounds; }
    // Whether the picture is that of the current load.
    bool isSnapshotReady() const;
    // Waits (running the event loop) for the current load's picture; false
    // when the time limit passed first or the load failed.
    bool waitForSnapshot(int timeoutMsec);
    // Reloads so far, for the checks of the tests and the benchmark.
    int reloadCount() const { return m_reloadCount; }
    // The reason of the last failed load (empty after a good one).
    QString lastFailure() const { return m_lastFailure; }

    // Where the charts' files are: our pages and Debian's Chart.js.
    static QString chartsDirectory();
    static QString chartLibraryPath();
    // The charts' navigation policy: their two roots, no navigation.
    static platform::web::NavigationPolicy chartNavigationPolicy();

signals:
    // The page of the current load reported "rendered" and its picture is kept.
    void snapshotReady();
    // The current load failed; the previous chart stays.
    void chartLoadFailed(const QString& reason);

protected:
    // Loads the page (a file name of resources/charts without ".html") and
    // feeds it the prelude, the libraries and the page's script (a name
    // without ".js").
    void loadChartPage(const QString& page, const QString& prelude, const QString& script);
    // The size the page is laid out for.
    int chartPixelWidth() const;
    int chartPixelHeight() const;
    // Called when the buttons were laid out (subclasses place their own).
    virtual void layoutChartButtons(double /*width*/, double /*height*/) {}
    void resizeEvent(QResizeEvent* e) override;
    // A wheel turn the page did not use scrolls the views around the chart.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ensureWebView();
    void layoutSubviews();
    void myFrameChanged();
    void myViewDidResize();
    void onPageMessage(quint64 generation, const QString& message);
    void onLoadFailed(quint64 generation, const QString& reason);
    void takeSnapshot(quint64 generation);
    void setFallbackShown(bool shown);

    platform::web::WebView* m_webView = nullptr;
    View* m_fallback = nullptr;  // the last picture, over a page that failed
    TLImageButton* m_fullScreenButton = nullptr;
    TLImageButton* m_pinButton = nullptr;
    QTimer* m_resizeTimer = nullptr;
    QShortcut* m_escapeShortcut = nullptr;
    QShortcut* m_fullScreenShortcut = nullptr;
    ChartViewPinDelegate* m_pinDelegate = nullptr;
    bool m_isPinned = true;
    bool m_isFullScreen = false;
    bool m_animationInProgress = false;
    bool m_alwaysHidePinButton = false;
    QColor m_backgroundColor;
    double m_chartHeight = 0;
    Size m_loadedSize;
    QImage m_snapshot;
    QSizeF m_snapshotBounds;
    quint64 m_snapshotGeneration = 0;
    bool m_failed = false;
    QString m_lastFailure;
    // A failed load is tried once more before it counts (the web engine's
    // renderer or GPU channel can fail for a moment); again after a success.
    bool m_retryTaken = false;
    bool m_fullLoadNext = false;
    // What the last load showed, to feed the same page in place.
    QString m_loadedPage;
    QString m_loadedScript;
    QString m_loadedPrelude;
    int m_reloadCount = 0;

};

// Charts with axes.
class PointsChartView : public ChartView {
    Q_OBJECT
public:
    using ChartView::ChartView;

    QFont axisTitleFont() const { return m_axisTitleFont; }
    void setAxisTitleFont(const QFont& f) { m_axisTitleFont = f; }
    QString xAxisTitle() const { return m_xAxisTitle; }
    void setXAxisTitle(const QString& t) { m_xAxisTitle = t; }
    QString yAxisTitle() const { return m_yAxisTitle; }
    void setYAxisTitle(const QString& t) { m_yAxisTitle = t; }
    Rect graphRect() const { return {}; }

private:
    QFont m_axisTitleFont{QStringLiteral("Sans Serif"), 12};
    QString m_xAxisTitle = QStringLiteral("X Axis Title");
    QString m_yAxisTitle = QStringLiteral("Y Axis Title");
};
