/*
 * Turns a press held in place into a move of the view two levels up. A press starts a single-shot
 * timer; if the press still stands when it fires, the grab offset is fixed, and later mouse moves
 * set the frame from it. Release clears both flags, whether or not a drag had begun.
 */
#include "app/toolkit/TLDraggedView.h"

#include "platform/ui/ScrollView.h"

#include <QTimer>
#include <cmath>

using platform::ui::MouseEvent;
using platform::ui::ScrollView;

TLDraggedView::TLDraggedView(const Rect& frame) : View(frame)
{
    hold_ = new QTimer(this);
    hold_->setSingleShot(true);
    hold_->setInterval(int(kHoldSeconds * 1000));
    connect(hold_, &QTimer::timeout, this, [this] { holdElapsed(); });
}

TLDraggedView::~TLDraggedView() = default;

View* TLDraggedView::draggedView() const
{
    View* s = superview();
    return s ? s->superview() : nullptr;
}

Point TLDraggedView::toDraggedSuperview(Point inSelf) const
{
    View* dragged = draggedView();
    View* parent = dragged ? dragged->superview() : nullptr;
    return parent ? convertPointToView(inSelf, parent) : inSelf;
}

bool TLDraggedView::mouseDown(const MouseEvent& e)
{
    if (e.button != Qt::LeftButton)
        return false;
    pressed_ = true;
    dragging_ = false;
    pressAt_ = e.locationInView;
    hold_->start();
    return true;
}

void TLDraggedView::holdElapsed()
{
    hold_->stop();
    View* dragged = draggedView();
    if (!pressed_ || dragging_ || !dragged || !dragged->superview())
        return;
    dragging_ = true;
    dragged->raise();
    const Point mouse = toDraggedSuperview(pressAt_);
    // With the mouse at y 130 and the view's origin at 100 the offset is 30, so a later mouse y of
    // 150 puts the origin at 120.
    grabOffset_ = {mouse.x - dragged->x(), mouse.y - dragged->y()};
    if (delegate_)
        delegate_->onDragedViewStart(dragged);
}

bool TLDraggedView::mouseDragged(const MouseEvent& e)
{
    if (!pressed_)
        return false;
    if (!dragging_) {
        // Moving before the hold time is up is not a drag.
        if (std::hypot(e.locationInView.x - pressAt_.x, e.locationInView.y - pressAt_.y) > kCancelDistance) {
            hold_->stop();
            // The rest of this press then goes unhandled: further moves return false until the
            // next press.
            pressed_ = false;
        }
        return true;
    }
    View* dragged = draggedView();
    if (!dragged)
        return true;
    // The handle moves with the dragged view, so its own coordinates shift under the mouse;
    // converting before setFrame gives a position that does not.
    const Point mouse = toDraggedSuperview(e.locationInView);
    const Rect moved({mouse.x - grabOffset_.x, mouse.y - grabOffset_.y}, dragged->frame().size);
    if (delegate_)
        delegate_->onDragedView(dragged, moved, mouse);
    dragged->setFrame(moved);
    scrollNearEdges(mouse);
    return true;
}

bool TLDraggedView::mouseUp(const MouseEvent&)
{
    hold_->stop();
    const bool wasDragging = dragging_;
    pressed_ = false;
    dragging_ = false;
    View* dragged = draggedView();
    if (wasDragging && dragged && delegate_)
        delegate_->onDragedViewStop(dragged, dragged->frame());
    return true;
}

void TLDraggedView::scrollNearEdges(Point mouse)
{
    View* dragged = draggedView();
    View* document = dragged ? dragged->superview() : nullptr;
    ScrollView* scroll = document ? ScrollView::enclosingScrollView(document) : nullptr;
    // The edge test compares the mouse with the document's visible rectangle, so both must share
    // coordinates: the dragged view has to lie directly in the document view.
    if (!scroll || scroll->documentView() != document)
        return;
    const Rect visible = scroll->documentVisibleRect();
    // A visible part from y 200, 300 high, gives 215 and 485; in a flipped document a mouse at 490
    // scrolls 15 down.
    const double low = visible.origin.y + kEdgeScrollDistance;
    const double high = visible.origin.y + visible.size.height - kEdgeScrollDistance;
    // The offset counts from the document's top; a flipped document's y does too.
    const bool nearTop = document->isFlipped() ? mouse.y < low : mouse.y > high;
    const bool nearBottom = document->isFlipped() ? mouse.y > high : mouse.y < low;
    Point offset = scroll->scrollOffset();
    if (nearTop)
        offset.y = std::max(0.0, offset.y - kEdgeScrollDistance);
    else if (nearBottom)
        offset.y += kEdgeScrollDistance;
    else
        return;
    scroll->scrollToOffset(offset);
}
