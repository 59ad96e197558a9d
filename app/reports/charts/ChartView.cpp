/*
 * Draws charts by loading a local HTML page into an embedded web view, together with a prelude of
 * data, Chart.js, shared helpers and the page's own script. A changed size restarts a settle
 * timer, and reloadData follows once it runs out; loadChartPage then either feeds new data to the
 * page already there or loads it whole. When the page reports that it has rendered, its canvas is
 * fetched as a PNG and kept as the snapshot. A failed load is tried once more, and after that the
 * last good snapshot covers the page. The web view's generation number ties messages, snapshots
 * and retries to the load they belong to.
 */
#include "app/reports/charts/ChartView.h"

#include "app/reports/charts/ChartPreludes.h"
#include "app/toolkit/TLImageButton.h"
#include "core/foundation/ImageManipulationHelper.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "platform/foundation/Resources.h"
#include "platform/ui/ScrollView.h"
#include "platform/web/WebView.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QShortcut>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <utility>

namespace {

const QColor kTeal(41, 156, 173);

// The view that shows the last picture over a page whose reload failed.
class SnapshotImageView : public View {
public:
    using View::View;
    void setImage(const QImage& image)
    {
        m_image = image;
        update();
    }
    bool isFlipped() const override { return true; }

protected:
    // White goes down first, so a null image leaves a plain white view. The picture is drawn into
    // the full bounds, also when the view has changed size since it was taken.
    void drawRect(const Rect&, platform::ui::DrawContext& ctx) override
    {
        ctx.fillRect(View::bounds(), Qt::white);
        if (!m_image.isNull())
            ctx.drawImage(m_image, View::bounds());
    }

private:
    QImage m_image;
};

// The small monochrome glyphs of the chart buttons (recoloured on use); a
// picture of that name among the resources wins.
QImage chartGlyph(const QString& name)
{
    const QImage shipped = imageNamed(name);
    if (!shipped.isNull())
        return shipped;
    // Drawn at twice the final size and scaled down at the end for smoother edges: the 4 pixel pen
    // ends up as a 2 pixel line.
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    if (name == QLatin1String("button_pin")) {
        QPainterPath head;
        head.addRoundedRect(QRectF(12, 4, 16, 6), 2, 2);
        p.fillPath(head, Qt::black);
        QPolygonF body({QPointF(15, 10), QPointF(25, 10), QPointF(30, 24), QPointF(10, 24)});
        p.setBrush(Qt::black);
        p.drawPolygon(body);
        p.drawLine(QPointF(20, 24), QPointF(20, 36));
    } else if (name == QLatin1String("button_merge")) {
        p.drawLine(QPointF(6, 10), QPointF(18, 20));
        p.drawLine(QPointF(6, 30), QPointF(18, 20));
        p.drawLine(QPointF(18, 20), QPointF(34, 20));
    } else {
        // A magnifier: the full-screen button.
        p.drawEllipse(QRectF(6, 6, 20, 20));
        p.setPen(QPen(Qt::black, 6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(24, 24), QPointF(34, 34));
    }
    // The painter must let go of the image before it is scaled.
    p.end();
    return image.scaled(20, 20, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// The normal and the alternate picture are the same glyph in two colours. The origin in frame is
// only a start value, since layoutSubviews moves both buttons.
TLImageButton* makeChartButton(const Rect& frame, const QString& glyph)
{
    auto* button = new TLImageButton(frame);
    button->setImage(ImageManipulationHelper::filledImageFrom(chartGlyph(glyph), kTeal));
    button->setAlternateImage(ImageManipulationHelper::filledImageFrom(chartGlyph(glyph), Qt::darkGray));
    button->setAutoresizingMask(View::MaxXMargin | View::MaxYMargin);
    return button;
}

// An unreadable file and an empty one both give an empty string, which the callers treat as
// missing.
QString readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The library texts, read once per process: Chart.js, and the shared helpers
// ("tl-extensions") evaluated after it.
struct ChartLibraryTexts {
    QString chartJs;
    QString extensions;
    // Empty when both texts were read; otherwise the reason passed on to onLoadFailed.
    QString failure;
};

// Filled on the first call and kept until the program ends, so a library file that was missing
// then still counts as missing if it appears later. Chart.js is checked first, so its message is
// the one reported when both are absent.
const ChartLibraryTexts& chartLibraryTexts()
{
    static const ChartLibraryTexts texts = [] {
        ChartLibraryTexts t;
        t.chartJs = readText(ChartView::chartLibraryPath());
        t.extensions = readText(ChartView::chartsDirectory() + QStringLiteral("/tl-extensions.js"));
        if (t.chartJs.isEmpty())
            t.failure = QStringLiteral("Chart.js is missing at %1 (package libjs-chart.js)").arg(ChartView::chartLibraryPath());
        else if (t.extensions.isEmpty())
            t.failure = QStringLiteral("tl-extensions.js is missing");
        return t;
    }();
    return texts;
}

// Sets the variables of an earlier prelude back to undefined, so a page fed
// again reads none of them unless the new prelude sets it. The names are the
// prelude writer's own identifiers.
QString forgetPrelude(const QString& prelude)
{
    // Only plain identifiers may go into the generated script, because the name is pasted behind
    // "window." unquoted. A prelude line "var width = 300;" gives "window.width = undefined;".
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_$][A-Za-z0-9_$]*$"));
    QString out;
    for (const QString& name : ChartPrelude::parse(prelude).keys())
        if (identifier.match(name).hasMatch())
            out += QStringLiteral("window.") + name + QStringLiteral(" = undefined;\n");
    return out;
}

// Each script is read from disk on its first use and then served from the cache. An empty result
// is cached too, so a script that could not be read is not looked for again.
QString pageScript(const QString& name)
{
    static QHash<QString, QString> cache;
    auto it = cache.find(name);
    if (it == cache.end())
        it = cache.insert(name, readText(ChartView::chartsDirectory() + QLatin1Char('/') + name + QStringLiteral(".js")));
    return *it;
}

} // namespace

QString ChartView::chartsDirectory()
{
    return platform::resourcePath(QStringLiteral("charts"));
}

QString ChartView::chartLibraryPath()
{
    return QStringLiteral("/usr/share/javascript/chart.js/chart.min.js");
}

// The list of local roots holds just the charts directory and the Chart.js file, and navigation is
// switched off: a chart page is replaced through loadChartPage, not by following links.
platform::web::NavigationPolicy ChartView::chartNavigationPolicy()
{
    platform::web::NavigationPolicy policy;
    policy.allowedLocalRoots = {chartsDirectory(), chartLibraryPath()};
    policy.allowsNavigation = false;
    return policy;
}

ChartView::ChartView(const Rect& frame) : View(frame)
{
    setAutoresizesSubviews(true);
    // Qt does not clear the background of a widget with this attribute, so painting has to cover
    // the whole area.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The defaults of every chart.
    setTitleColor(Qt::darkGray);
    setAxisLineWidth(1.5);
    setChartLineWidth(1.0);
    setAxisTextColor(QColor(185, 182, 182));
    setAxisColor(QColor(115, 112, 112));
    setAxisUserLineColor(QColor(253, 2, 0));
    setAxisMilestoneLinesColor(QColor(185, 182, 182));
    m_backgroundColor = QColor(238, 238, 238);

    m_fullScreenButton = makeChartButton({10, 27, 20, 20}, QStringLiteral("icon_search"));
    m_fullScreenButton->setToolTip(LSTR(QStringLiteral("LBL_CHART_FULL_SCREEN")));
    m_fullScreenButton->setHandler([this](platform::ui::Control*) { tapFullScreenChart(); });
    addSubview(m_fullScreenButton);
    m_pinButton = makeChartButton({10, 5, 20, 20}, QStringLiteral("button_pin"));
    m_pinButton->setToolTip(LSTR(QStringLiteral("LBL_CHART_PIN")));
    m_pinButton->setHandler([this](platform::ui::Control*) { tapPinChart(); });
    addSubview(m_pinButton);

    // Single shot, and start() begins the interval afresh: a stream of size changes ends in one
    // timeout.
    m_resizeTimer = new QTimer(this);
    m_resizeTimer->setSingleShot(true);
    m_resizeTimer->setInterval(kResizeSettleMsec);
    connect(m_resizeTimer, &QTimer::timeout, this, &ChartView::myViewDidResize);

    // Ctrl+Shift+F shows the chart full screen and back; Escape leaves.
    m_fullScreenShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), this);
    m_fullScreenShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(m_fullScreenShortcut, &QShortcut::activated, this, &ChartView::tapFullScreenChart);
    m_escapeShortcut = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    m_escapeShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    // Off until the chart is full screen, so that Escape keeps its usual meaning in the window
    // around a small chart.
    m_escapeShortcut->setEnabled(false);
    connect(m_escapeShortcut, &QShortcut::activated, this, [this] {
        if (m_isFullScreen && !m_animationInProgress)
            tapFullScreenChart();
    });
    // Puts the buttons in their real places; the web view does not exist yet and is made by the
    // first load.
    layoutSubviews();
}

// The presenter is shared and may outlive this chart, so it must not keep a pointer to it. Another
// chart may have become the delegate meanwhile, and that one is left alone.
ChartView::~ChartView()
{
    auto* presenter = FullScreenViewController::sharedController();
    if (presenter->delegate() == this)
        presenter->setDelegate(nullptr);
    if (m_webView)
        m_webView->stop();
}

void ChartView::setFrame(const Rect& frame)
{
    const Size old = this->frame().size;
    View::setFrame(frame);
    layoutSubviews();
    // A move without a change of size needs no new chart, only the layout above.
    if (old != frame.size)
        myFrameChanged();
}

void ChartView::resizeEvent(QResizeEvent* e)
{
    View::resizeEvent(e);
    layoutSubviews();
}

// Also runs while some subviews do not exist yet, hence the null checks. With a height of 200 and
// a pin button 20 high, the pin goes to y = 175 and the full-screen button to y = 153, which
// leaves 2 pixels between them.
void ChartView::layoutSubviews()
{
    const double w = width();
    const double h = height();
    if (m_pinButton)
        m_pinButton->setFrameOrigin({10, h - m_pinButton->height() - 5});
    if (m_fullScreenButton && m_pinButton)
        m_fullScreenButton->setFrameOrigin({10, h - m_pinButton->height() - 27});
    if (m_webView)
        m_webView->setGeometry(0, 0, int(w), int(h));
    if (m_fallback)
        m_fallback->setFrame({0, 0, w, h});
    layoutChartButtons(w, h);
}

void ChartView::viewDidMoveToWindow()
{
    setMouseTracking(true);
}

void ChartView::myFrameChanged()
{
    if (m_animationInProgress)
        return;
    // A live resize reloads once it has been still for a moment.
    m_resizeTimer->start();
}

// Does nothing while the chart is out of sight or being animated. A drag from 300 x 200 to 320 x
// 200 and back within the settle time ends at the loaded size and causes no reload, unless the
// last load failed: then the timeout serves as another try.
void ChartView::myViewDidResize()
{
    if (m_animationInProgress || isHiddenOrHasHiddenAncestor() || !window() || !isVisible())
        return;
    if (m_webView && m_loadedSize == frame().size && !m_failed)
        return;
    reloadData();
    update();
}

// myFrameChanged drops every size change during the animation, so the timer is started at its end
// to catch up with the final size.
void ChartView::setIsFullScreenAnimationInProgress(bool v)
{
    m_animationInProgress = v;
    if (!v)
        m_resizeTimer->start();
}

void ChartView::setAlwaysHidePinButton(bool hide)
{
    m_alwaysHidePinButton = hide;
    // Full screen hides the pin whatever the caller asks for; the stored flag decides whether it
    // comes back afterwards.
    m_pinButton->setHidden(hide || m_isFullScreen);
}

// Toggles by what the shared presenter shows, and ignores the tap while it is animating. The
// delegate is set before presenting or dismissing so that the callbacks reach this chart;
// m_isFullScreen changes only in those callbacks.
void ChartView::tapFullScreenChart()
{
    auto* presenter = FullScreenViewController::sharedController();
    if (presenter->isFullScreenAnim())
        return;
    presenter->setDelegate(this);
    if (presenter->presentedView()) {
        presenter->dismissFullScreen(true);
        if (!m_alwaysHidePinButton)
            m_pinButton->setHidden(false);
    } else {
        presenter->presentFullScreenView(this, true);
        m_pinButton->setHidden(true);
    }
}

void ChartView::fullScreenViewControllerDidEnterFullScreen(FullScreenViewController*)
{
    m_isFullScreen = true;
    m_escapeShortcut->setEnabled(true);
    setShowTitle(true);
    setAxisLineWidth(2.0);
    setChartLineWidth(2.0);
    update();
}

void ChartView::fullScreenViewControllerDidDismissFullScreen(FullScreenViewController*)
{
    m_isFullScreen = false;
    m_escapeShortcut->setEnabled(false);
    setShowTitle(false);
    setAxisLineWidth(1.5);
    setChartLineWidth(2.0);
    update();
}

void ChartView::tapPinChart()
{
    // Flipped before the delegate is called, so the delegate already finds the new state. The
    // delegate is optional.
    m_isPinned = !m_isPinned;
    m_pinButton->setImage(ImageManipulationHelper::filledImageFrom(chartGlyph(QStringLiteral("button_pin")),
                                                                   m_isPinned ? kTeal : QColor(Qt::darkGray)));
    if (m_pinDelegate)
        m_pinDelegate->pin(m_pinButton);
}

// The fraction is cut off and a negative width becomes 0.
int ChartView::chartPixelWidth() const
{
    return std::max(int(width()), 0);
}

int ChartView::chartPixelHeight() const
{
    return std::max(int(height()), 0);
}

// Makes the web view and the snapshot view above it on the first load; later calls return at once.
// The stacking matters: page at the bottom, snapshot over it, buttons on top, so the buttons stay
// usable while a snapshot covers a failed page.
void ChartView::ensureWebView()
{
    if (m_webView)
        return;
    m_webView = new platform::web::WebView(chartNavigationPolicy(), this);
    // Wheel turns over the chart reach the engine's views through here.
    for (QWidget* engine : m_webView->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // The filter goes on the engine's widgets because they receive the wheel events
        // themselves, ahead of this view. Widgets added later are caught by the ChildAdded branch
        // of eventFilter.
        engine->installEventFilter(this);
        for (QWidget* input : engine->findChildren<QWidget*>())
            input->installEventFilter(this);
    }
    connect(m_webView, &platform::web::WebView::pageMessage, this, &ChartView::onPageMessage);
    connect(m_webView, &platform::web::WebView::loadFailed, this, &ChartView::onLoadFailed);
    m_webView->show();
    m_fallback = new SnapshotImageView(View::bounds());
    addSubview(m_fallback);
    m_fallback->setHidden(true);
    layoutSubviews();
    // The buttons stay in front of the page.
    m_fallback->raise();
    m_fullScreenButton->raise();
    m_pinButton->raise();
}

bool ChartView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ChildAdded) {
        // The engine makes the widget that takes the input when the page first shows.
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
            child->installEventFilter(this);
    } else if (event->type() == QEvent::Wheel && static_cast<QWheelEvent*>(event)->angleDelta().x() == 0 &&
               static_cast<QWheelEvent*>(event)->pixelDelta().x() == 0) {
        // An up or down turn over the chart scrolls the views around it
        // first: a thumbnail never holds up the page it sits in. Only where
        // none of them moves does the chart's page get it.
        auto* wheel = static_cast<QWheelEvent*>(event);
        // Walks outward from the chart. A scroll view that ignores the event, for instance at the
        // end of its range, hands the turn to the next one further out; the first to accept it
        // ends the walk, and returning true keeps the event from the page.
        for (QWidget* p = parentWidget(); p; p = p->parentWidget()) {
            auto* scroll = qobject_cast<platform::ui::ScrollView*>(p);
            if (!scroll)
                continue;
            // The position must be in the receiving view's own coordinates, so the event is
            // rebuilt for each scroll view.
            const QPointF at = scroll->mapFromGlobal(wheel->globalPosition());
            QWheelEvent passed(at, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(), wheel->modifiers(),
                               wheel->phase(), wheel->inverted());
            QCoreApplication::sendEvent(scroll, &passed);
            if (passed.isAccepted())
                return true;
        }
    }
    return View::eventFilter(watched, event);
}

// Entry point of every load, the retry included. Data is fed in place only if the same page and
// script are already loaded, the last load did not fail and no full load was requested. A missing
// library or page script is reported before the stored page, prelude and script are replaced.
void ChartView::loadChartPage(const QString& page, const QString& prelude, const QString& script)
{
    ensureWebView();
    ++m_reloadCount;
    // Remembered so that myViewDidResize can tell whether the size really differs from the one
    // drawn.
    m_loadedSize = frame().size;
    // The page of the last load may be fed the new data in place, unless that
    // load failed: loading the page and Chart.js again is most of a reload.
    const bool feedInPlace = !m_failed && !std::exchange(m_fullLoadNext, false) && m_webView->hasLoadedPage() && page == m_loadedPage &&
                             script == m_loadedScript;
    // A new load: the last failure is forgotten once it renders; until then
    // the last good picture stays over the page.
    m_failed = false;
    const ChartLibraryTexts& libraries = chartLibraryTexts();
    const QString own = pageScript(script);
    if (!libraries.failure.isEmpty() || own.isEmpty()) {
        onLoadFailed(m_webView->generation(), libraries.failure.isEmpty() ? QStringLiteral("page script %1 is missing").arg(script)
                                                                           : libraries.failure);
        return;
    }
    // The new prelude is stored for a possible retry, while the old one is still needed to clear
    // the variables it set.
    const QString lastPrelude = std::exchange(m_loadedPrelude, prelude);
    m_loadedPage = page;
    m_loadedScript = script;
    // The helpers are evaluated again on a fed page, so it starts from a
    // fresh state (drill-down path, no-data flag) as a loaded one does.
    if (feedInPlace && m_webView->feedPage({forgetPrelude(lastPrelude) + prelude, libraries.extensions, own}) != 0)
        return;
    // Reached also when feedPage returns 0. The "\n;\n" between the two libraries ends an
    // unfinished last statement or line comment of Chart.js, which would otherwise run into the
    // helpers. A fed page is not sent Chart.js again because it still has it.
    m_webView->loadPage(chartsDirectory() + QLatin1Char('/') + page + QStringLiteral(".html"),
                        {prelude, libraries.chartJs + QStringLiteral("\n;\n") + libraries.extensions, own});
}

// The generations must match: a picture from an earlier load is still held in m_snapshot but does
// not count as ready for the current one.
bool ChartView::isSnapshotReady() const
{
    return m_webView && !m_failed && !m_webView->isLoading() && m_snapshotGeneration == m_webView->generation() &&
           !m_snapshot.isNull();
}

// Blocks the caller in a nested event loop, so other events are handled meanwhile. Returns false
// at once if nothing was ever loaded or the load has already failed for good. A first failure
// emits no signal, so the wait carries on through the retry, within the same timeout.
bool ChartView::waitForSnapshot(int timeoutMsec)
{
    if (isSnapshotReady())
        return true;
    if (!m_webView)
        return false;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &ChartView::snapshotReady, &loop, &QEventLoop::quit);
    connect(this, &ChartView::chartLoadFailed, &loop, &QEventLoop::quit);
    timer.start(timeoutMsec);
    // Checked again after each wake-up, since snapshotReady may have come from a load that has
    // since been replaced. An expired single-shot timer is no longer active, which ends the loop.
    while (!isSnapshotReady() && !m_failed && timer.isActive())
        loop.exec();
    return isSnapshotReady();
}

void ChartView::onPageMessage(quint64 generation, const QString& message)
{
    if (message == QLatin1String("rendered"))
        takeSnapshot(generation);
}

// The answer arrives later through the callback. Size and generation are therefore captured now,
// so that they describe the chart that was asked for and not whatever is current by then.
void ChartView::takeSnapshot(quint64 generation)
{
    const QSizeF size(width(), height());
    m_webView->evaluate(generation, QStringLiteral("tl.snapshot()"), [this, generation, size](const QVariant& result) {
        const QString url = result.toString();
        // The image data starts behind the comma: in "data:image/png;base64,iVBOR" the comma is at
        // index 21 and decoding starts at 22.
        const qsizetype comma = url.indexOf(QLatin1Char(','));
        QImage canvas;
        if (url.startsWith(QLatin1String("data:image/png;base64,")) && comma > 0)
            canvas.loadFromData(QByteArray::fromBase64(url.mid(comma + 1).toLatin1()), "PNG");
        if (canvas.isNull()) {
            onLoadFailed(generation, QStringLiteral("the page gave no picture of its chart"));
            return;
        }
        // On white, as the chart is shown.
        QImage picture(canvas.size(), QImage::Format_RGB32);
        picture.fill(Qt::white);
        QPainter p(&picture);
        p.drawImage(0, 0, canvas);
        p.end();
        m_snapshot = picture;
        m_snapshotBounds = size;
        m_snapshotGeneration = generation;
        m_failed = false;
        // Only a good picture allows a new retry, so loads that keep failing do not each get a
        // second try.
        m_retryTaken = false;
        m_lastFailure.clear();
        setFallbackShown(false);
        emit snapshotReady();
    });
}

// The first failure of the current load only schedules a retry and leaves m_failed unset, so
// waiting callers keep waiting. A failure after that, or one that cannot be retried, is final: it
// sets m_failed, covers the page with the last snapshot if there is one, and emits
// chartLoadFailed.
void ChartView::onLoadFailed(quint64 generation, const QString& reason)
{
    if (!m_retryTaken && m_webView && generation == m_webView->generation() && !m_loadedPage.isEmpty()) {
        // Loaded again in a moment, whole; until then the chart counts as loading.
        m_retryTaken = true;
        logMessage("Charts", LogLevel::Warning, "Chart load failed, loading it once more: %@", reason);
        // Page, prelude and script are captured by value, so the retry repeats what was stored at
        // the time of the failure.
        QTimer::singleShot(250, this, [this, generation, page = m_loadedPage, prelude = m_loadedPrelude, script = m_loadedScript] {
            // A newer load replaced the one that failed.
            if (!m_webView || m_webView->generation() != generation)
                return;
            // Needed because m_failed is still false here, and loadChartPage could otherwise feed
            // the page that has just failed. The flag is used up by that load.
            m_fullLoadNext = true;
            loadChartPage(page, prelude, script);
        });
        return;
    }
    m_failed = true;
    m_lastFailure = reason;
    logMessage("Charts", LogLevel::Error, "Chart reload failed, the previous chart stays: %@", reason);
    setFallbackShown(!m_snapshot.isNull());
    emit chartLoadFailed(reason);
}

void ChartView::setFallbackShown(bool shown)
{
    if (!m_fallback)
        return;
    // A hidden view is given a null image so that it does not hold on to an old picture;
    // m_snapshot itself is kept for the next failure.
    static_cast<SnapshotImageView*>(m_fallback)->setImage(shown ? m_snapshot : QImage());
    m_fallback->setHidden(!shown);
}
