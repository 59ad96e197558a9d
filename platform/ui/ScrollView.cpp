/*
 * Shows a clipped part of a document view and keeps its position in offset_, a distance from the
 * document's top left whichever way its own y runs. The wheel, the bars and the scroll calls go
 * through scrollToOffset, which clamps; size changes go through tile, which also decides on the
 * bars and the clip's frame. Both end in applyOffset, which places the document at minus the
 * offset and sets the bars. tiling_ is up meanwhile, so that the bars' valueChanged and the
 * document's resize events do not start the work again.
 */
#include "platform/ui/ScrollView.h"

#include <QEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

namespace platform::ui {

namespace {
constexpr double kScrollerWidth = 12;
constexpr double kWheelLine = 40;  // points per wheel notch (120 eighths of a degree)
// A document's widget beyond Qt's widget size covers a band this tall around
// the shown part; the band's top moves in whole steps, when the shown part
// leaves it, so that its Qt geometry changes once in millions of pixels.
constexpr int kDocumentBandHeight = 1 << 23;
constexpr int kDocumentBandStep = 1 << 21;

// The toolkit's own look draws the thumb near white on a grey track, so the
// grey left over reads as the thumb, at the other end. A dark thumb on a clear
// track shows where the shown part is.
void styleScroller(QScrollBar* bar)
{
    bar->setStyleSheet(QStringLiteral(
        "QScrollBar { background: rgba(0, 0, 0, 10); border: none; margin: 0; }"
        "QScrollBar::handle { background: rgba(0, 0, 0, 110); border-radius: 4px; margin: 2px; }"
        "QScrollBar::handle:hover, QScrollBar::handle:pressed { background: rgba(0, 0, 0, 150); }"
        "QScrollBar::handle:vertical { min-height: 24px; }"
        "QScrollBar::handle:horizontal { min-width: 24px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: none; }"));
}
} // namespace

ScrollView::ScrollView(const Rect& frame) : View(frame)
{
    clip_ = new ClipView({0, 0, frame.width(), frame.height()});
    clip_->setAutoresizingMask(WidthSizable | HeightSizable);
    addSubview(clip_);
    vbar_ = new QScrollBar(Qt::Vertical, this);
    vbar_->setSingleStep(20);
    styleScroller(vbar_);
    connect(vbar_, &QScrollBar::valueChanged, this, [this](int v) {
        // The bar holds whole numbers: at an offset of 10.6 it stands at 10, and a report of 10
        // must not cut the offset to 10.0.
        if (tiling_ || int(offset_.y) == v)
            return;
        scrollToOffset({offset_.x, double(v)});
    });
    hbar_ = new QScrollBar(Qt::Horizontal, this);
    hbar_->setSingleStep(20);
    styleScroller(hbar_);
    hbar_->setVisible(false);
    connect(hbar_, &QScrollBar::valueChanged, this, [this](int v) {
        if (tiling_ || int(offset_.x) == v)
            return;
        scrollToOffset({double(v), offset_.y});
    });
    tile();
}

ScrollView::~ScrollView()
{
    // Keeps the document's later events from reaching this object once its ScrollView part is
    // gone.
    if (document_)
        document_->removeEventFilter(this);
}

void ScrollView::setDocumentView(View* v)
{
    // The scroll view owns its document: setting another one, or null, deletes the old one, while
    // setting the same one again keeps it and its offset.
    if (v == document_)
        return;
    if (document_) {
        document_->removeEventFilter(this);
        document_->removeFromSuperview();
        delete document_;
    }
    document_ = v;
    offset_ = {0, 0};
    if (v) {
        clip_->addSubview(v);
        v->installEventFilter(this);
    }
    tile();
    emit boundsDidChange();
}

Size ScrollView::contentSize() const
{
    return clip_->frame().size;
}

Rect ScrollView::documentVisibleRect() const
{
    if (!document_)
        return {};
    const Size clip = contentSize();
    const Size doc = document_->frame().size;
    // What is left of the document past the offset, at most the clip's size: a document 100 tall
    // at offset 0 in a clip of 300 gives 100.
    const double w = std::min(clip.width, std::max(0.0, doc.width - offset_.x));
    const double h = std::min(clip.height, std::max(0.0, doc.height - offset_.y));
    if (document_->isFlipped())
        return {offset_.x, offset_.y, w, h};
    // Here y counts from the document's bottom: 1000 tall, scrolled by 200 with 300 shown, gives y
    // = 500.
    return {offset_.x, doc.height - offset_.y - h, w, h};
}

void ScrollView::scrollToOffset(Point o)
{
    const Size clip = contentSize();
    const Size doc = document_ ? document_->frame().size : Size{};
    // A document smaller than the clip has no room to scroll, so its limit is 0; the inner max
    // also keeps clamp's upper bound from falling below its lower one.
    o.x = std::clamp(o.x, 0.0, std::max(0.0, doc.width - clip.width));
    o.y = std::clamp(o.y, 0.0, std::max(0.0, doc.height - clip.height));
    if (o == offset_)
        return;
    offset_ = o;
    applyOffset();
    emit boundsDidChange();
}

void ScrollView::scrollRectToVisible(const Rect& r)
{
    if (!document_)
        return;
    const Size clip = contentSize();
    const double docH = document_->frame().height();
    // The rectangle's distance from the document's top.
    const double top = document_->isFlipped() ? r.y() : docH - r.maxY();
    // A rectangle above the shown part brings its top to the clip's top, one below brings its
    // bottom to the clip's bottom. If it is taller than the clip, min favours its top: top 500,
    // height 400, clip 300 and offset 0 give 500, not 600. The x axis works the same way.
    double y = offset_.y;
    if (top < y)
        y = top;
    else if (top + r.height() > y + clip.height)
        y = std::min(top, top + r.height() - clip.height);
    double x = offset_.x;
    if (r.x() < x)
        x = r.x();
    else if (r.maxX() > x + clip.width)
        x = std::min(r.x(), r.maxX() - clip.width);
    scrollToOffset({x, y});
}

void ScrollView::scrollToBottom()
{
    // Asks for more than the limit and leaves it to scrollToOffset to clamp.
    if (document_)
        scrollToOffset({offset_.x, document_->frame().height()});
}

void ScrollView::scrollByWheel(double dx, double dy)
{
    scrollToOffset({offset_.x - dx, offset_.y - dy});
}

void ScrollView::setHasVerticalScroller(bool v)
{
    hasVertical_ = v;
    tile();
}

void ScrollView::setAutohidesScrollers(bool v)
{
    autohides_ = v;
    tile();
}

// Settles the bars first, then the clip, then the ranges and the offset, since each depends on the
// one before. The horizontal bar is judged against the full width, the vertical one against the
// height left above it.
void ScrollView::tile()
{
    if (tiling_)
        return;
    tiling_ = true;
    const Size me = frame().size;
    const Size doc = document_ ? document_->frame().size : Size{};
    // A wider document shows a horizontal bar (when asked for) along the bottom.
    const bool needsHBar = doc.width > me.width + 0.5;
    const bool showHBar = hasHorizontal_ && (!autohides_ || needsHBar);
    const double barH = showHBar ? kScrollerWidth : 0;
    // The half point keeps a rounding difference from bringing up a bar: at a height of 300
    // without a horizontal bar, a document of 300.4 needs none.
    const bool needsBar = doc.height > me.height - barH + 0.5;
    const bool showBar = hasVertical_ && (!autohides_ || needsBar);
    const double barW = showBar ? kScrollerWidth : 0;
    const Rect clipFrame{0, 0, std::max(0.0, me.width - barW), std::max(0.0, me.height - barH)};
    // A scroller that came or went changes the shown part's size, as a new frame does.
    const bool clipResized = clip_->frame() != clipFrame;
    if (clipResized)
        clip_->setFrame(clipFrame);
    vbar_->setVisible(showBar);
    if (showBar)
        vbar_->setGeometry(int(me.width - barW), 0, int(barW), int(me.height - barH));
    hbar_->setVisible(showHBar);
    if (showHBar)
        hbar_->setGeometry(0, int(me.height - barH), int(me.width - barW), int(barH));
    const double maxY = std::max(0.0, doc.height - clipFrame.height());
    const double maxX = std::max(0.0, doc.width - clipFrame.width());
    // Rounded up so that the bar can reach a fractional end: a maxY of 100.4 gives a range up to
    // 101, which scrollToOffset clamps back to 100.4.
    vbar_->setRange(0, int(std::ceil(maxY)));
    vbar_->setPageStep(std::max(1, int(clipFrame.height())));
    hbar_->setRange(0, int(std::ceil(maxX)));
    hbar_->setPageStep(std::max(1, int(clipFrame.width())));
    // A document that shrank, or a clip that grew, can leave the offset past the new end.
    const Point clamped{std::clamp(offset_.x, 0.0, maxX), std::clamp(offset_.y, 0.0, maxY)};
    const bool moved = clamped != offset_;
    offset_ = clamped;
    applyOffset();
    // Lowered before the signal, so that a listener can lay out again without tile returning at
    // once.
    tiling_ = false;
    if (moved || clipResized)
        emit boundsDidChange();
}

void ScrollView::applyOffset()
{
    // tile comes here with the flag up, scrollToOffset usually with it down; putting the old value
    // back suits both.
    const bool old = tiling_;
    tiling_ = true;
    if (document_) {
        // Also entered while a band is still set, so that a document that shrank to within Qt's
        // limit gives it up.
        if (document_->frame().height() > QWIDGETSIZE_MAX || document_->qtBandHeight() > 0)
            placeDocumentBand();
        const Rect f = document_->frame();
        const Rect nf{-offset_.x, -offset_.y, f.width(), f.height()};
        if (nf != f) {
            // Moving the document is no size change: no re-tile from the filter.
            document_->setFrame(nf);
        }
    }
    vbar_->setValue(int(offset_.y));
    hbar_->setValue(int(offset_.x));
    tiling_ = old;
}

void ScrollView::placeDocumentBand()
{
    if (document_->frame().height() <= QWIDGETSIZE_MAX) {
        document_->setQtBand(0, 0);
        return;
    }
    const double shownTop = offset_.y, shownBottom = offset_.y + contentSize().height;
    const int top = document_->qtBandTop();
    // A height of 0 means no band yet; otherwise the band stays as long as it holds the whole
    // shown part.
    if (document_->qtBandHeight() > 0 && shownTop >= top && shownBottom <= double(top) + kDocumentBandHeight)
        return;
    // The band's middle near the shown part's, on a whole step.
    const double wanted = std::max(0.0, (shownTop + shownBottom - kDocumentBandHeight) / 2);
    // For example, a shown part from 20000000 to 20001000 wants a top of 15806196, which goes down
    // to 7 steps, 14680064; the band then ends at 23068672, well past the shown part.
    document_->setQtBand(int(std::floor(wanted / kDocumentBandStep)) * kDocumentBandStep, kDocumentBandHeight);
}

void ScrollView::resizeSubviewsWithOldSize(Size oldSize)
{
    View::resizeSubviewsWithOldSize(oldSize);
    tile();
    emit boundsDidChange();
}

void ScrollView::drawRect(const Rect&, DrawContext& ctx)
{
    if (drawsBackground_)
        ctx.fillRect(bounds(), background_);
}

void ScrollView::wheelEvent(QWheelEvent* e)
{
    const QPoint px = e->pixelDelta();
    const QPoint ang = e->angleDelta();
    // Pixel deltas are taken as they are; without them a notch of 120 makes 40 points.
    // scrollByWheel subtracts the result, so a positive delta moves toward the top.
    const double dy = !px.isNull() ? px.y() : ang.y() / 120.0 * kWheelLine;
    const double dx = !px.isNull() ? px.x() : ang.x() / 120.0 * kWheelLine;
    const Point before = offset_;
    scrollByWheel(hasHorizontal_ ? dx : 0, dy);
    if (before == offset_)
        e->ignore();  // at an end: the enclosing view may scroll
    else
        e->accept();
}

void ScrollView::documentSizeDidChange()
{
    if (tiling_)
        return;
    tile();
    // Sent even when offset and clip stay the same, because the visible rectangle of an unflipped
    // document changes with its height alone.
    emit boundsDidChange();
}

bool ScrollView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == document_ && event->type() == QEvent::Resize)
        documentSizeDidChange();
    return View::eventFilter(watched, event);
}

ScrollView* ScrollView::enclosingScrollView(const View* v)
{
    // Starts at the superview, so a scroll view passed in finds the one around it and not itself.
    for (const View* p = v ? v->superview() : nullptr; p; p = p->superview()) {
        if (auto* c = qobject_cast<const ClipView*>(p)) {
            if (auto* s = qobject_cast<ScrollView*>(c->superview()))
                return s;
        }
    }
    return nullptr;
}

} // namespace platform::ui
