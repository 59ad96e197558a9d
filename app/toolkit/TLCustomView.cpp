/*
 * Lays out a panel with a content area, two buttons and a strip for resizing, and reports each
 * drag step to a delegate instead of resizing itself. The strip's tracking area and cursor are
 * registered on the window's content view, so they are renewed when the panel's frame, window or
 * visibility changes and dropped before it goes. Hovering sets isResizing_, which decides whether
 * a later drag is reported.
 */
#include "app/toolkit/TLCustomView.h"

#include "platform/ui/TrackingAreas.h"
#include "platform/ui/Window.h"

#include <QCursor>
#include <QMouseEvent>

using platform::ui::TrackingAreas;

namespace {
// Shared by all panels, and read only by mouseMovedTo. Turning it off lasts until some panel next
// registers its strip, as updateTrakingArea turns it on again.
bool gNeedMouseTracking = true;
}

void TLCustomView::setNeedMouseTracking(bool on) { gNeedMouseTracking = on; }
bool TLCustomView::isNeedMouseTracking() { return gNeedMouseTracking; }

TLCustomView::TLCustomView(const Rect& frame) : TLView(frame)
{
    setMouseTracking(true);
    const double w = frame.width(), h = frame.height();
    contentView_ = new View({0, kStripHeight, w, std::max(0.0, h - kStripHeight)});
    contentView_->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    addSubview(contentView_);
    pinButton_ = new TLImageButton({w - 48, h - 20, 18, 18});
    pinButton_->setBordered(false);
    pinButton_->setAutoresizingMask(View::MinXMargin | View::MinYMargin);
    addSubview(pinButton_);
    fullButton_ = new TLImageButton({w - 24, h - 20, 18, 18});
    fullButton_->setBordered(false);
    fullButton_->setTitle(QStringLiteral("⤢"));
    fullButton_->setAutoresizingMask(View::MinXMargin | View::MinYMargin);
    addSubview(fullButton_);
    myViewDidResize();
}

TLCustomView::~TLCustomView()
{
    // The registrations name this view as their owner but live on the content view, which may
    // outlast it.
    dropTracking();
}

void TLCustomView::setFrame(const Rect& frame)
{
    TLView::setFrame(frame);
    updateTrakingArea();
    if (contentView_) {
        const double w = frame.width(), h = std::max(0.0, frame.height() - kStripHeight);
        contentView_->setFrame(isFlipped() ? Rect(0, 0, w, h) : Rect(0, kStripHeight, w, h));
    }
    myViewDidResize();
}

void TLCustomView::viewDidMoveToWindow()
{
    TLView::viewDidMoveToWindow();
    updateTrakingArea();
}

void TLCustomView::setHidden(bool hidden)
{
    TLView::setHidden(hidden);
    if (hidden)
        dropTracking();
    else
        updateTrakingArea();
}

void TLCustomView::removeFromSuperviewAndTracking()
{
    dropTracking();
    removeFromSuperview();
}

void TLCustomView::dropTracking()
{
    // A content view that is closing (this view goes with it, as its child)
    // is no longer a View, and its areas go with it.
    if (View* content = qobject_cast<View*>(trackedContent_.data())) {
        TrackingAreas::removeTrackingArea(content, trackingId_);
        // Other panels may have cursor areas on the same content view, so only those owned by this
        // one are removed.
        for (const auto& c : TrackingAreas::cursorRects(content)) {
            if (c.owner == this)
                TrackingAreas::removeCursorRect(content, c.id);
        }
    }
    trackingId_ = 0;
    trackedContent_ = nullptr;
}

void TLCustomView::updateTrakingArea()
{
    dropTracking();
    platform::ui::Window* w = window();
    View* content = w ? w->contentView() : nullptr;
    if (!content || hidden())
        return;
    gNeedMouseTracking = true;
    // Along the top edge in both orientations; it follows the visible part
    // of the content view, so its moves concern the whole window.
    const double y = isFlipped() ? 0 : height() - kStripHeight;
    // The first 40 points are left out: a panel 400 wide gets a strip from x 40 that is 360 wide.
    const Rect local{40, y, std::max(0.0, width() - 40), kStripHeight};
    trackingRect_ = convertRectToView(local, content);
    trackingId_ = TrackingAreas::addTrackingArea(content, trackingRect_, this);
    TrackingAreas::addCursorRect(content, trackingRect_, Qt::SizeVerCursor, this);
    trackedContent_ = content;
}

double TLCustomView::localY(Point windowPoint) const
{
    return float(convertPointFromView(windowPoint, nullptr).y);
}

void TLCustomView::setResizeCursor(bool on)
{
    resizeCursor_ = on;
    setCursor(on ? Qt::SizeVerCursor : Qt::ArrowCursor);
}

// Entering anywhere arms the drag; the next mouseMovedTo disarms it again if the pointer is
// outside the strip.
void TLCustomView::mouseEntered()
{
    if (resizable_)
        isResizing_ = true;
}

void TLCustomView::mouseExited()
{
    if (!resizable_)
        return;
    isResizing_ = false;
    setResizeCursor(false);
}

void TLCustomView::mouseMovedTo(Point windowPoint)
{
    if (!gNeedMouseTracking || !resizable_)
        return;
    const double y = localY(windowPoint);
    if (y > 0 && y <= kStripHeight) {
        setResizeCursor(true);
        isResizing_ = true;
        current_ = y;
    } else {
        setResizeCursor(false);
        isResizing_ = false;
    }
}

void TLCustomView::mouseDownAt(Point windowPoint)
{
    if (!resizable_)
        return;
    if (isResizing_)
        setResizeCursor(true);
    // Drags are measured in window coordinates, because the panel's own origin can move while it
    // is resized. This replaces the local y left by mouseMovedTo.
    current_ = windowPoint.y;
}

// The delta covers one step, not the whole drag. Going from y 300 to 310 gives 10, and a height of
// 200 is proposed as 190. current_ advances even when nothing is resized, so a later step does not
// jump.
void TLCustomView::mouseDraggedTo(Point windowPoint)
{
    const double y = windowPoint.y;
    const double old = current_;
    current_ = y;
    if (isResizing_) {
        const double delta = float(y - old);
        Rect proposed = frame();
        proposed.size.height = float(proposed.height() - delta);
        if (delegate_)
            delegate_->customViewResized(this, proposed, delta);
    }
    if (View* s = superview())
        s->setNeedsDisplay();
    setNeedsDisplay();
}

bool TLCustomView::mouseDown(const platform::ui::MouseEvent& e)
{
    if (!resizable_)
        return false;
    mouseDownAt(convertPointToView(e.locationInView, nullptr));
    return true;
}

bool TLCustomView::mouseDragged(const platform::ui::MouseEvent& e)
{
    mouseDraggedTo(convertPointToView(e.locationInView, nullptr));
    return true;
}

void TLCustomView::mouseMoveEvent(QMouseEvent* e)
{
    // Hover handling is skipped while the left button is down, since it would overwrite current_
    // with a local y and spoil the next drag delta.
    if (!(e->buttons() & Qt::LeftButton))
        mouseMovedTo(convertPointToView(mouseEventFrom(e).locationInView, nullptr));
    TLView::mouseMoveEvent(e);
}

void TLCustomView::enterEvent(QEnterEvent* e)
{
    mouseEntered();
    TLView::enterEvent(e);
}

void TLCustomView::leaveEvent(QEvent* e)
{
    mouseExited();
    TLView::leaveEvent(e);
}
