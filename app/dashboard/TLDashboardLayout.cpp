/*
 * Arranges dashboard widgets in rows from left to right, starting a new row where the next widget
 * would cross the container's width. The base class keeps the ordered list of views and the
 * spacing; changes made through its methods lead to relayout(), which runs the pass unless it is
 * suspended. The subclass places views through animateView(), which records each destination, and
 * remembers the last placed order so that an insertion or removal re-places only the views from
 * just before the change on. During a drag, onDragedView() reorders the list and slides the
 * neighbours; onDragedViewStop() then places everything and sizes the scroll document.
 */
#include "app/dashboard/TLDashboardLayout.h"

#include "app/dashboard/TLDashboardWidget.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ScrollView.h"

#include <algorithm>

using platform::ui::ScrollView;
using platform::ui::ViewAnimation;

// ---------------------------------------------------------------------------
// TLLayout

TLLayout::TLLayout() = default;

TLLayout::~TLLayout()
{
    // The list holds guarded pointers, so a view destroyed elsewhere reads as null here and is
    // skipped.
    for (const QPointer<View>& v : views_)
        if (v)
            v->removeFromSuperview();
}

void TLLayout::setOffsets(Point offsets)
{
    if (offsets == offsets_)
        return;
    offsets_ = offsets;
    relayout();
}

void TLLayout::setStartOffset(Point start)
{
    if (start == startOffset_)
        return;
    startOffset_ = start;
    relayout();
}

void TLLayout::setContentSize(Size size)
{
    if (size == contentSize_)
        return;
    contentSize_ = size;
    relayout();
}

// While suspended_ is above zero the setters still store their values and the list still changes;
// the next unsuspended pass picks all of it up.
void TLLayout::relayout()
{
    if (suspended_ == 0)
        layout();
}

long TLLayout::indexOfView(const View* view) const
{
    for (size_t i = 0; i < views_.size(); ++i)
        if (views_[i] == view)
            return long(i);
    return kNotFound;
}

void TLLayout::insertSubView(View* view)
{
    insertSubView(view, kNotFound);
    relayout();
}

// Inserts a view or moves one already listed. The index counts positions before the view is taken
// out: moving A to 2 in [A, B, C] erases slot 0, lowers the index to 1 and gives [B, A, C].
// kNotFound or an index past the end appends; other negative values go to the front.
void TLLayout::insertSubView(View* view, long index)
{
    if (!view)
        return;
    if (index < 0 && index != kNotFound)
        index = 0;
    const long old = indexOfView(view);
    if (old != kNotFound) {
        views_.erase(views_.begin() + old);
        if (index != kNotFound && old < index)
            --index;
    }
    if (index == kNotFound || index > long(views_.size()))
        index = long(views_.size());
    views_.insert(views_.begin() + index, view);
    // The largest size seen so far; the dashboard uses its height for every row. Removing a view
    // does not shrink it.
    maxSize_.width = std::max(maxSize_.width, view->width());
    maxSize_.height = std::max(maxSize_.height, view->height());
    relayout();
    // Only a newcomer joins the container; a view moved within the list is already there.
    if (old == kNotFound && this->view())
        this->view()->addSubview(view);
}

void TLLayout::removeSubView(View* view) { removeSubViewForIndex(indexOfView(view)); }

void TLLayout::removeSubViewForIndex(long index)
{
    if (index < 0 || index >= long(views_.size()))
        return;
    if (View* v = views_[size_t(index)])
        v->removeFromSuperview();
    // The slot goes even when its view is already destroyed, so the list can be cleared of dead
    // entries by index.
    views_.erase(views_.begin() + index);
    relayout();
}

void TLLayout::removeAllSubviews()
{
    disableLayout();
    for (const QPointer<View>& v : views_)
        if (v)
            v->removeFromSuperview();
    views_.clear();
    enableLayout();
    relayout();
}

std::vector<View*> TLLayout::subviews() const
{
    std::vector<View*> out;
    out.reserve(views_.size());
    // Destroyed views stay in the result as null, which keeps its indexes equal to those of the
    // list; callers must check each entry.
    for (const QPointer<View>& v : views_)
        out.push_back(v.data());
    return out;
}

// ---------------------------------------------------------------------------
// TLDashboardLayout

namespace {

// The width the rows fill: the clip area of a scroll view, else the container's width.
double rowWidth(View* content)
{
    if (auto* scroll = qobject_cast<ScrollView*>(content))
        return scroll->contentSize().width;
    return content ? content->width() : 0;
}

Size containerSize(View* content)
{
    if (auto* scroll = qobject_cast<ScrollView*>(content))
        return scroll->contentSize();
    return content ? content->frame().size : Size();
}

} // namespace

TLDashboardLayout::TLDashboardLayout() = default;

TLDashboardLayout::~TLDashboardLayout()
{
    for (auto it = moves_.begin(); it != moves_.end(); ++it)
        if (it.value())
            it.value()->stopAnimation();
}

View* TLDashboardLayout::view() const
{
    if (auto* scroll = qobject_cast<ScrollView*>(content()))
        return scroll->documentView();
    return TLLayout::view();
}

// Places the views first to last, both included, and returns the extent they cover, at least the
// container's size. A zero in start means the start offset on that axis. With start offset and
// gaps of 10, row height 200 and width 650, three 300-wide views land at (10, 10), (320, 10) and,
// as 630 + 300 exceeds 650, (10, 220); the height is then 420.
Size TLDashboardLayout::relayoutFromIndex(long first, long last, Point start, bool animated)
{
    // The running position is single precision, as the placed frames are.
    float x = float(start.x == 0 ? startOffset().x : start.x);
    float y = float(start.y == 0 ? startOffset().y : start.y);
    Size extent(startOffset().x, startOffset().y);
    const double width = rowWidth(content());
    const Size max = maxSize();
    for (long i = std::max(0L, first); i <= last && i < long(views_.size()); ++i) {
        View* v = views_[size_t(i)];
        if (!v)
            continue;
        if (double(x) + v->width() > width) {
            x = float(startOffset().x);
            y = float(double(y) + max.height + offsets().y);
        }
        const Rect target(x, y, v->width(), max.height);
        animateView(v, target, animated);
        x = float(double(x) + target.size.width + offsets().x);
        extent.width = std::max(extent.width, target.maxX());
        // The gap goes between rows, none below the last: widgets that fit
        // the area need no scrolling.
        extent.height = std::max(extent.height, target.maxY());
        if (auto* frame = qobject_cast<TLDashboardWidgetContent*>(v)) {
            frame->setOrder(i);
            // The point is the slot's origin, kept apart from the frame, which may be sliding or
            // under the mouse. Partial passes restart from it.
            frame->setPoint(target.origin);
        }
    }
    const Size box = containerSize(content());
    extent.width = std::max(extent.width, box.width);
    extent.height = std::max(extent.height, box.height);
    return extent;
}

void TLDashboardLayout::layout(bool animated)
{
    const std::vector<QPointer<View>> current = views_;
    Size extent;
    // With an equal count, as after a resize or a reorder, the whole list is placed again.
    if (!hasOld_ || old_.size() == current.size()) {
        extent = relayoutFromIndex(0, long(current.size()) - 1, {0, 0}, animated);
    } else {
        // Only the views from the first difference on move.
        const size_t shorter = std::min(old_.size(), current.size());
        size_t p = 0;
        while (p < shorter && old_[p] == current[p])
            ++p;
        Point start(0, 0);
        long from = 0;
        if (p > 0) {
            // Restarts at the last unchanged view, whose stored point is known, so the running
            // position comes out right for the next one. From [A, B, C] to [A, B, D, C] the first
            // difference is 2, and the pass starts with B at its own point.
            from = long(p) - 1;
            if (auto* frame = qobject_cast<TLDashboardWidgetContent*>(current[p - 1].data()))
                start = frame->point();
        }
        lastPosition_ = start;
        extent = relayoutFromIndex(from, long(current.size()) - 1, start, animated);
        if (from > 0) {
            // The views before the restart keep their places; the extent still covers them.
            for (long i = 0; i < from; ++i) {
                if (View* v = current[size_t(i)]) {
                    // The destination counts, not the current frame, since the view may still be
                    // sliding.
                    const Rect r = targetFrame(v);
                    extent.width = std::max(extent.width, r.maxX());
                    extent.height = std::max(extent.height, r.maxY());
                }
            }
        }
    }
    old_ = current;
    hasOld_ = true;
    if (auto* scroll = qobject_cast<ScrollView*>(content()))
        if (View* doc = scroll->documentView()) {
            doc->setFrameSize(extent);
            // The scroller follows the new extent now, also while the
            // document's resize event waits for the window to show.
            scroll->tile();
        }
}

Rect TLDashboardLayout::targetFrame(View* view) const
{
    if (!view)
        return {};
    auto it = targets_.constFind(view);
    return it != targets_.constEnd() ? it.value() : view->frame();
}

void TLDashboardLayout::stopAnimation(View* view)
{
    auto it = moves_.find(view);
    if (it == moves_.end())
        return;
    if (it.value()) {
        it.value()->stopAnimation();
        it.value()->deleteLater();
    }
    moves_.erase(it);
}

void TLDashboardLayout::animateView(View* view, const Rect& to, bool animated)
{
    if (!view)
        return;
    // Recorded before the slide starts, so targetFrame() already answers with the destination.
    targets_.insert(view, to);
    if (!animated || view->frame() == to) {
        // A slide still running would go on setting frames over the one set here.
        stopAnimation(view);
        view->setFrame(to);
        return;
    }
    if (auto running = moves_.value(view); running && targetFrame(view) == to && running->isAnimating())
        return;
    stopAnimation(view);
    auto* move = new ViewAnimation(this);
    ViewAnimation::Target t;
    t.view = view;
    t.startFrame = view->frame();
    t.endFrame = to;
    move->setTargets({t});
    move->setDuration(kAnimationSeconds);
    QPointer<View> guarded(view);
    move->setDidEnd([this, guarded](ViewAnimation* a) {
        // Only this animation's own entry is removed; another may have been stored for the view
        // since. Deletion is deferred because the animation is still inside its own callback.
        if (guarded && moves_.value(guarded) == a)
            moves_.remove(guarded);
        a->deleteLater();
    });
    moves_.insert(view, move);
    move->startAnimation();
}

void TLDashboardLayout::animateWidgetStartEnd(View* view, double increaseSizePercent, double alpha)
{
    if (!view)
        return;
    (void)increaseSizePercent;  // callers pass 0: the frame keeps its size
    platform::ui::animateAlpha(view, alpha, kAnimationSeconds);
    if (auto* frame = qobject_cast<TLDashboardWidgetContent*>(view)) {
        if (TLDashboardWidgetController* main = frame->main(); main && main->isViewLoaded() && frame->contentFrameView())
            main->view()->setFrame(frame->contentFrameView()->bounds());
    }
}

// Here the target is the final index, unlike in insertSubView(): moving 0 to 2 in [A, B, C] gives
// [B, C, A]. The delegate hears the clamped index. No layout runs; the caller does that.
void TLDashboardLayout::moveView(View* view, long from, long to)
{
    if (views_.empty() || from < 0 || from >= long(views_.size()))
        return;
    to = std::clamp(to, 0L, long(views_.size()) - 1);
    QPointer<View> moved = views_[size_t(from)];
    views_.erase(views_.begin() + from);
    views_.insert(views_.begin() + to, moved);
    if (auto* frame = qobject_cast<TLDashboardWidgetContent*>(view))
        if (frame->delegate() && frame->main())
            frame->delegate()->onDashboardWidgetDragFromTo(*frame->main(), from, to);
}

bool TLDashboardLayout::isInterestPoint(Point, View* moved, View* view, bool)
{
    if (!view || !moved)
        return false;
    // The dragged frame must cover the other view's centre; the mouse position plays no part.
    return moved->frame().contains(view->center());
}

void TLDashboardLayout::onDragedViewStart(View* dragged) { animateWidgetStartEnd(dragged, 0, 0.5); }

void TLDashboardLayout::onDragedView(View* dragged, const Rect&, Point mouse)
{
    const long from = indexOfView(dragged);
    if (from == kNotFound || views_.empty())
        return;
    const Rect current = dragged->frame();
    long to = kNotFound;
    for (size_t i = 0; i < views_.size(); ++i) {
        View* v = views_[i];
        if (v && v != dragged && isInterestPoint(mouse, dragged, v, false)) {
            to = long(i);
            break;
        }
    }
    if (to == kNotFound)
        return;
    // The range starts at the lower of the two slots, and its point is read before moveView() puts
    // another view there. Dragging 1 to 3 places slots 1 to 4, dragging 3 to 1 places slots 1 to
    // 3. Views beyond the range wait for the full pass when the drag stops.
    long first = from, last = to;
    Point start;
    auto pointOf = [this](long i) {
        auto* f = qobject_cast<TLDashboardWidgetContent*>(views_[size_t(i)].data());
        return f ? f->point() : Point();
    };
    if (to > from) {
        last = to + 1;
        start = pointOf(from);
    } else {
        first = to;
        last = from;
        start = pointOf(to);
    }
    moveView(dragged, from, to);
    relayoutFromIndex(first, last, start, true);
    // The new order counts as placed, so the next layout() compares against it.
    old_ = views_;
    hasOld_ = true;
    // The dragged frame stays under the mouse while the others slide.
    stopAnimation(dragged);
    // The pass above also gave the dragged view its new slot's point, which the next reorder
    // starts from; only its frame is put back.
    dragged->setFrame(current);
}

void TLDashboardLayout::onDragedViewStop(View* dragged, const Rect&)
{
    animateWidgetStartEnd(dragged, 0, 1);
    // Runs before the pass, so changes the handler makes to the list are included in it.
    if (dragFinished_)
        dragFinished_(dragged);
    const Size extent = relayoutFromIndex(0, long(views_.size()) - 1, {0, 0}, true);
    old_ = views_;
    hasOld_ = true;
    if (auto* scroll = qobject_cast<ScrollView*>(content()))
        if (View* doc = scroll->documentView()) {
            doc->setFrameSize(extent);
            // The scroller follows the new extent now, also while the
            // document's resize event waits for the window to show.
            scroll->tile();
        }
}
