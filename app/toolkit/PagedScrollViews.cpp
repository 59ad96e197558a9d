/*
 * Turns wheel, scroller and drag input into page snaps, swipe reports and file drops. Each
 * boundsDidChange of the scroll view leads to PagingScroller::sync, which updates the bar, and to
 * adjustScroll, which updates the speed. When the bar is let go, trackingEnded calls the document
 * view's scollingEnded, which picks a page from offset and speed and glides there. awakeFromNib
 * makes these connections, so it has to run once the document view is inside its scroll view.
 * DragAndDropView and TLScrollView stand on their own and answer to their delegates.
 */
#include "app/toolkit/PagedScrollViews.h"

#include "platform/ui/UiClock.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>

using platform::ui::ClockAnimation;
using platform::ui::ScrollView;
using platform::ui::UiClock;

namespace {
// The offset x under which the scroll view shows; Qt scroll phases stand for
// the platform's gesture phases (4 changed, 8 ended).
QPointF wheelDelta(const QWheelEvent* e)
{
    // Pixel deltas are used as they come. Wheels without them report 120 per notch, which becomes
    // 12 units: an angle delta of 240 gives 24.
    const QPoint px = e->pixelDelta();
    if (!px.isNull())
        return px;
    return QPointF(e->angleDelta()) / 120.0 * 12.0;
}
} // namespace

PagingScroller::PagingScroller(const Rect& frame) : View(frame), bar_(new QScrollBar(Qt::Horizontal, this))
{
    bar_->setGeometry(rect());
    connect(bar_, &QScrollBar::valueChanged, this, [this](int v) {
        // Changes made by sync must not scroll the view again: the bar holds whole numbers, so the
        // view would lose the fraction of its offset.
        if (syncing_ || !scrollView_)
            return;
        scrollView_->scrollToOffset({static_cast<double>(v), scrollView_->scrollOffset().y});
    });
    // Let go of the knob, or of an arrow (a press that did not drag).
    connect(bar_, &QScrollBar::sliderReleased, this, [this] { trackingEnded(); });
    // Qt emits actionTriggered before the new value is applied, so the end of tracking is queued
    // and the delegate then sees the offset already moved. Drags are left out here because
    // sliderReleased reports them.
    connect(bar_, &QScrollBar::actionTriggered, this, [this](int action) {
        if (action != QAbstractSlider::SliderMove && !bar_->isSliderDown())
            QMetaObject::invokeMethod(this, [this] { trackingEnded(); }, Qt::QueuedConnection);
    });
}

void PagingScroller::resizeEvent(QResizeEvent* e)
{
    View::resizeEvent(e);
    bar_->setGeometry(rect());
}

void PagingScroller::attachToScrollView(ScrollView* sv)
{
    scrollView_ = sv;
    if (sv)
        connect(sv, &ScrollView::boundsDidChange, this, [this] { sync(); });
    sync();
}

void PagingScroller::sync()
{
    if (!scrollView_)
        return;
    // The flag covers the range as well as the value, since narrowing the range can change the
    // value and emit valueChanged.
    syncing_ = true;
    const double doc = scrollView_->documentView() ? scrollView_->documentView()->width() : 0;
    const double clip = scrollView_->contentSize().width;
    // A document 1200 wide in a clip of 300 gives the range 0 to 900; one that fits gives 0 to 0.
    bar_->setRange(0, static_cast<int>(std::max(0.0, doc - clip)));
    bar_->setPageStep(static_cast<int>(clip));
    bar_->setValue(static_cast<int>(scrollView_->scrollOffset().x));
    syncing_ = false;
}

void PagingScroller::trackingEnded()
{
    if (delegate_)
        delegate_->scollingEnded(this);
}

ConstrainedScrollDocumentView::ConstrainedScrollDocumentView(const Rect& frame) : View(frame) {}

ConstrainedScrollDocumentView::~ConstrainedScrollDocumentView() = default;

ScrollView* ConstrainedScrollDocumentView::scrollView() const
{
    return ScrollView::enclosingScrollView(this);
}

void ConstrainedScrollDocumentView::awakeFromNib(PagingScroller* scroller)
{
    // scrollView() looks for the enclosing scroll view, so it finds nothing to attach to until
    // this view has been placed in one.
    if (scroller) {
        scroller->setDelegate(this);
        scroller->attachToScrollView(scrollView());
    }
    if (ScrollView* sv = scrollView())
        connect(sv, &ScrollView::boundsDidChange, this, [this, sv] { adjustScroll(sv->documentVisibleRect()); });
}

double ConstrainedScrollDocumentView::verticalScrollerWidth() const
{
    // A negative value means that no width was set, and the visible scroller is measured instead.
    // A set width of 0 is respected.
    if (verticalScrollerWidth_ >= 0)
        return verticalScrollerWidth_;
    ScrollView* sv = scrollView();
    return sv && sv->verticalScroller() && sv->verticalScroller()->isVisible() ? sv->verticalScroller()->width() : 0;
}

Rect ConstrainedScrollDocumentView::frameForPage(long page) const
{
    ScrollView* sv = scrollView();
    if (!sv)
        return {};
    Rect f = sv->contentView()->frame();
    // With a clip view 300 wide, page 2 starts at x = 600. The page is not checked against the
    // document's width.
    f.origin.x = page * f.size.width;
    return f;
}

long ConstrainedScrollDocumentView::currentPage() const
{
    ScrollView* sv = scrollView();
    if (!sv || sv->contentView()->width() <= 0)
        return 0;
    return std::lround(sv->scrollOffset().x / sv->contentView()->width());
}

long ConstrainedScrollDocumentView::pageForCurrentPos() const
{
    ScrollView* sv = scrollView();
    if (!sv)
        return 0;
    const double w = sv->contentView()->width();
    if (w <= 0)
        return 0;
    const double x = sv->scrollOffset().x;
    double ahead = w * 0.5;
    // adjustScroll stores either 0 or a speed above 500 in size, so these tests only tell the
    // direction of a flick. With w = 400 and x = 450, a slow drag gives floor(650 / 400) = page 1
    // and a flick to higher x gives floor(800 / 400) = page 2. A flick to lower x from page 2
    // reaches page 1 once x is under 750.
    if (lastVelocity_ < -1)
        ahead = w * 0.125;
    else if (lastVelocity_ > 1)
        ahead = w * 7 * 0.125;
    return static_cast<long>(std::floor((x + ahead) / w));
}

void ConstrainedScrollDocumentView::setContentOffsetX(double x, double y, bool animated)
{
    ScrollView* sv = scrollView();
    if (!sv)
        return;
    if (!animated) {
        sv->scrollToOffset({x, y});
        return;
    }
    const Point from = sv->scrollOffset();
    // The glide may outlive the scroll view, so each frame checks the pointer first. Assigning
    // glide_ destroys the previous glide, which leaves one at a time.
    QPointer<ScrollView> guard(sv);
    glide_ = std::make_unique<ClockAnimation>(0.2);
    glide_->setFrame([guard, from, x, y](double p) {
        if (guard)
            guard->scrollToOffset({from.x + (x - from.x) * p, from.y + (y - from.y) * p});
    });
    glide_->start();
}

void ConstrainedScrollDocumentView::setPage(long page, bool animate)
{
    const Rect f = frameForPage(page);
    // With pages 300 wide and a vertical scroller of 15, page 2 lies at 600 + 30 = 630.
    setContentOffsetX(f.origin.x + page * verticalScrollerWidth(), f.origin.y, animate);
}

void ConstrainedScrollDocumentView::scollingEnded(PagingScroller*)
{
    const Rect f = frameForPage(pageForCurrentPos());
    setContentOffsetX(f.origin.x, scrollView() ? scrollView()->scrollOffset().y : 0, true);
}

Rect ConstrainedScrollDocumentView::adjustScroll(const Rect& proposed)
{
    const double now = UiClock::shared().now();
    const double x = proposed.origin.x;
    // Two reports at the same clock time would divide by zero, so they count as standing still.
    if (now == lastTime_) {
        lastVelocity_ = 0;
    } else {
        const double dt = now - lastTime_;
        // A sample two seconds old or more says nothing about the present gesture.
        if (std::fabs(dt) >= 2.0) {
            lastVelocity_ = 0;
        } else if (x != lastPoint_.x) {
            // 30 units in 0.05 s is 600 and is kept; 20 units in that time is 400 and leaves the
            // earlier speed in place, as does a report with unchanged x. A flick is thus still
            // known when the movement slows just before the release.
            const double v = (x - lastPoint_.x) / dt;
            if (std::fabs(v) > 500)
                lastVelocity_ = v;
        }
    }
    lastTime_ = now;
    lastPoint_ = proposed.origin;
    return proposed;
}

void ConstrainedScrollDocumentView::wheelEvent(QWheelEvent* e)
{
    const QPointF d = wheelDelta(e);
    ScrollView* sv = scrollView();
    if (!sv) {
        e->ignore();
        return;
    }
    if (d.x() == 0 && d.y() != 0) {
        // Vertical movement belongs to the scroll view (and those around it).
        QCoreApplication::sendEvent(sv, e);
        return;
    }
    // Momentum and the end of a gesture are dropped: the snap decides where to stop.
    if (e->phase() == Qt::ScrollMomentum || e->phase() == Qt::ScrollEnd) {
        e->accept();
        return;
    }
    // A positive delta lowers the offset, and the vertical offset stays as it is.
    sv->scrollToOffset({sv->scrollOffset().x - d.x(), sv->scrollOffset().y});
    e->accept();
}

DragAndDropView::DragAndDropView(const Rect& frame) : View(frame)
{
    registerForDraggedTypes(true, false);
}

QCursor DragAndDropView::customArrowCursor()
{
    QImage img = platform::ui::imageNamed(QStringLiteral("drag_drop_mouse_pointer"));
    if (img.isNull()) {
        // Without the picture: an arrow with a small plus badge.
        img = QImage(24, 24, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath arrow;
        arrow.moveTo(1, 1);
        arrow.lineTo(1, 17);
        arrow.lineTo(5, 13);
        arrow.lineTo(8, 20);
        arrow.lineTo(10, 19);
        arrow.lineTo(7, 12);
        arrow.lineTo(12, 12);
        arrow.closeSubpath();
        p.setPen(QPen(Qt::white, 1.2));
        p.setBrush(Qt::black);
        p.drawPath(arrow);
        p.setBrush(QColor(40, 170, 70));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(12, 12, 11, 11));
        p.setPen(QPen(Qt::white, 2));
        p.drawLine(QPointF(17.5, 14.5), QPointF(17.5, 20.5));
        p.drawLine(QPointF(14.5, 17.5), QPointF(20.5, 17.5));
    }
    // The hot spot (1, 1) is the tip of the arrow drawn above.
    return QCursor(QPixmap::fromImage(img), 1, 1);
}

bool DragAndDropView::isImageOrPdf(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return false;
    // MatchExtension goes by the file name and does not read the contents.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    return type.name().startsWith(QLatin1String("image/")) || type.inherits(QStringLiteral("application/pdf"));
}

bool DragAndDropView::draggingEntered(const platform::ui::DraggingInfo& info)
{
    if (!info.sourceAllowsCopy)
        return false;
    setCursor(customArrowCursor());
    if (delegate_)
        delegate_->dragFileEntered();
    return true;
}

void DragAndDropView::draggingExited()
{
    unsetCursor();
    if (delegate_)
        delegate_->dragFileExited();
}

bool DragAndDropView::performDragOperation(const platform::ui::DraggingInfo& info)
{
    unsetCursor();
    if (info.fileNames.isEmpty()) {
        if (delegate_)
            delegate_->dragFileFinished(QString());
        return false;
    }
    // Only the first file of a drop counts.
    const QString path = info.fileNames.first();
    // A file of another kind still completes the drop; the delegate learns of the refusal from the
    // empty path.
    if (delegate_)
        delegate_->dragFileFinished(isImageOrPdf(path) ? path : QString());
    return true;
}

TLScrollView::TLScrollView(const Rect& frame) : ScrollView(frame)
{
    // While the base constructor runs, this class's setFrame is not yet in force, so it is called
    // here to set the thresholds.
    setFrame(frame);
}

void TLScrollView::setFrame(const Rect& frame)
{
    ScrollView::setFrame(frame);
    hThreshold_ = static_cast<double>(kThresholdFactor) * frame.size.width;
    vThreshold_ = static_cast<double>(kThresholdFactor) * frame.size.height;
}

qint64 TLScrollView::directionFor(double dx, double dy) const
{
    qint64 d;
    if (dx > hThreshold_)
        d = TLSwipeDirectionRight;
    else if (dx < -hThreshold_)
        d = TLSwipeDirectionLeft;
    else
        return TLSwipeDirectionNone;
    if (dy > vThreshold_)
        d += TLSwipeDirectionUp;
    else if (dy < -vThreshold_)
        d += TLSwipeDirectionDown;
    return d;
}

bool TLScrollView::scrollWheel(QWheelEvent* e)
{
    if (!delegate_ || !delegate_->scrollViewShouldRespondToSwipeGestures(this))
        return false;
    qint64 result = TLSwipeDirectionNone;
    if (e->phase() == Qt::ScrollUpdate && delegate_->answersDetectedSwipe()) {
        const QPointF d = wheelDelta(e);
        const qint64 dir = directionFor(d.x(), d.y());
        if (dir != TLSwipeDirectionNone) {
            if (delegate_->answersDetectedSwipeWithEvent())
                delegate_->scrollViewDetectedSwipeInDirection(this, dir, e);
            else
                delegate_->scrollViewDetectedSwipeInDirection(this, dir);
            result = dir;
        }
    }
    // Bit 0 is set in TLSwipeDirectionNone and in directions with an up part. The base class
    // therefore scrolls when no swipe was reported or the swipe went up, but not for a level or
    // downward one.
    if (defaultScroll_ && (result & 1)) {
        const Point before = scrollOffset();
        ScrollView::wheelEvent(e);
        return scrollOffset() != before;
    }
    return false;
}

void TLScrollView::wheelEvent(QWheelEvent* e)
{
    scrollWheel(e);
    // Accepted whatever came of it, so the event does not travel on to the parent widgets.
    e->accept();
}
