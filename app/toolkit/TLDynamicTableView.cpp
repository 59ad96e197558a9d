/*
 * Lays row views from the delegate over the rows in view and recycles them. viewWillDraw is the
 * pass: it compares the rows in view with the last pass, pools the views of rows that left, then
 * asks the delegate for each row without an entry in held_. Most row changes place nothing
 * themselves; they empty held_ and forget visibleRows_, so that the next pass starts over. Pooled
 * views stay hidden children of the table, which makes taking one back cheap.
 */
#include "app/toolkit/TLDynamicTableView.h"

#include "app/toolkit/TLTableCell.h"
#include "core/foundation/Logging.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ScrollView.h"

#include <QApplication>
#include <QDrag>
#include <QElapsedTimer>
#include <QMimeData>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

using namespace platform::ui;

namespace {
constexpr long kMinimumPool = 20;
constexpr double kRowAnimationSeconds = 0.2;

void tellSelected(View* v, bool selected)
{
    if (auto* cell = dynamic_cast<TLTableCell*>(v))
        cell->setSelected(selected, false);
}
} // namespace

TLDynamicTableView::TLDynamicTableView(const Rect& frame) : TLTableView(frame)
{
    // Row views draw their own selected look.
    setSelectionHighlightStyle(TableViewSelectionHighlightStyle::None);
}

TLDynamicTableView::~TLDynamicTableView() = default;

TLDynamicTableViewDelegate* TLDynamicTableView::dynamicDelegate() const
{
    return dynamic_cast<TLDynamicTableViewDelegate*>(delegate());
}

View* TLDynamicTableView::dequeueReusableCellWithIdentifier(const QString& identifier) const
{
    // The search runs from the oldest entry and removes nothing, so two calls without a placement
    // in between give the same view.
    for (const auto& v : pool_) {
        if (v && hasViewIdentifier(v) && viewIdentifier(v) == identifier)
            return v;
    }
    return nullptr;
}

View* TLDynamicTableView::cellForRowAtIndex(long row) const
{
    if (row < 0 || row >= numberOfRows() || !held_)
        return nullptr;
    auto it = held_->find(row);
    return it == held_->end() ? nullptr : it->second.data();
}

IndexPath TLDynamicTableView::indexPathForCell(const View* view) const
{
    if (held_ && view) {
        for (const auto& [row, v] : *held_) {
            if (v == view)
                return IndexPath{row};
        }
    }
    return IndexPath{NotFound};
}

std::vector<View*> TLDynamicTableView::visibleCells() const
{
    std::vector<View*> out;
    if (held_) {
        for (const auto& [row, v] : *held_) {
            if (v)
                out.push_back(v);
        }
    }
    return out;
}

long TLDynamicTableView::poolLimit() const
{
    const long shown = visibleRows_.location == (unsigned long)NotFound ? 0 : long(visibleRows_.length);
    // With 15 rows showing the limit is 30; with 8, or right after a reload when no range is
    // known, it is 20.
    return std::max(kMinimumPool, 2 * shown);
}

long TLDynamicTableView::rowViewCount() const
{
    long n = 0;
    for (const auto& v : pool_)
        n += v ? 1 : 0;
    if (held_) {
        for (const auto& [row, v] : *held_)
            n += v ? 1 : 0;
    }
    return n;
}

// ---------------------------------------------------------------------------
// Pool

void TLDynamicTableView::addToPool(View* v)
{
    if (!v)
        return;
    // A dequeued view is still in the pool, so one may arrive twice; a second entry would count it
    // double against the limit.
    if (std::find(pool_.begin(), pool_.end(), v) == pool_.end())
        pool_.emplace_back(v);
    v->setHidden(true);
}

void TLDynamicTableView::addReusableView(View* v)
{
    if (!v)
        return;
    if (v->superview() != this)
        addSubview(v);
    addToPool(v);
    trimPool();
}

void TLDynamicTableView::takeFromPool(View* v)
{
    pool_.erase(std::remove(pool_.begin(), pool_.end(), v), pool_.end());
}

void TLDynamicTableView::trimPool()
{
    // Views deleted elsewhere leave empty handles behind.
    pool_.erase(std::remove_if(pool_.begin(), pool_.end(), [](const QPointer<View>& v) { return v.isNull(); }), pool_.end());
    // Releasing rows does not trim, so the pool may exceed the limit during a pass. The pass trims
    // at its end, once its rows have taken the views they reuse.
    const long limit = poolLimit();
    while (long(pool_.size()) > limit) {
        QPointer<View> oldest = pool_.front();
        pool_.pop_front();
        delete oldest.data();
    }
}

void TLDynamicTableView::releaseRow(long row)
{
    // Set even if the row has no entry: the next pass must run although the visible range is the
    // same.
    viewsNeedUpdate_ = true;
    if (!held_)
        return;
    auto it = held_->find(row);
    if (it == held_->end())
        return;
    addToPool(it->second);
    held_->erase(it);
}

void TLDynamicTableView::releaseAll()
{
    if (!held_)
        return;
    for (auto& [row, v] : *held_) {
        if (v) {
            addToPool(v);
            logMessage("General", LogLevel::Info, "TLDynamicTable: remove cell from superview");
        }
    }
    // The map is dropped rather than cleared, because a null held_ is how a running pass learns
    // that the delegate reloaded the table.
    held_.reset();
}

// ---------------------------------------------------------------------------
// Changes that drop the placed views

void TLDynamicTableView::reloadData()
{
    releaseAll();
    visibleRows_ = {(unsigned long)NotFound, 0};
    TLTableView::reloadData();
}

void TLDynamicTableView::noteHeightOfRowsWithIndexesChanged(const IndexSet& rows)
{
    releaseAll();
    visibleRows_ = {(unsigned long)NotFound, 0};
    TLTableView::noteHeightOfRowsWithIndexesChanged(rows);
    if (!animatedRowChangesAvailable())
        viewWillDraw();
}

void TLDynamicTableView::reloadDataForRowIndexes(const IndexSet& rows, const IndexSet& columns)
{
    for (long r : rows)
        releaseRow(r);
    TLTableView::reloadDataForRowIndexes(rows, columns);
}

void TLDynamicTableView::insertRowsAtIndexes(const IndexSet& rows, unsigned animation)
{
    // Row numbers move: every placed view is placed again.
    releaseAll();
    visibleRows_ = {(unsigned long)NotFound, 0};
    // The whole animation value is kept if it has the fade bit; otherwise 0, and the new rows
    // appear at once.
    pendingAnimation_ = animation & TableViewAnimationEffectFade ? animation : 0;
    animatedRows_ = rows;
    slideDistance_ = 0;
    TLTableView::insertRowsAtIndexes(rows, animation);
}

void TLDynamicTableView::appendRowsAtIndexes(const IndexSet& rows)
{
    if (rows.empty())
        return;
    // With views placed down to row 9, rows from 10 on leave them alone, while an insert at 9
    // would shift a placed row and takes the full path. Entries without a view count as placed
    // too.
    const bool belowPlaced = !held_ || held_->empty() || held_->rbegin()->first < *rows.begin();
    if (!belowPlaced || pendingAnimation_) {
        insertRowsAtIndexes(rows, TableViewAnimationNone);
        return;
    }
    // The next pass places views in the rows that come into view.
    visibleRows_ = {(unsigned long)NotFound, 0};
    viewsNeedUpdate_ = true;
    TLTableView::insertRowsAtIndexes(rows, TableViewAnimationNone);
}

void TLDynamicTableView::removeRowsAtIndexes(const IndexSet& rows, unsigned animation)
{
    double gone = 0;
    // Heights are summed before the base class removes the rows, while rectOfRow still answers for
    // them.
    for (long r : rows)
        gone += rectOfRow(r).height();
    releaseAll();
    visibleRows_ = {(unsigned long)NotFound, 0};
    pendingAnimation_ = animation & TableViewAnimationSlideUp ? animation : 0;
    // The first removed index is enough: after the removal, the rows from there down are the ones
    // that moved up.
    animatedRows_ = rows.empty() ? IndexSet{} : IndexSet{*rows.begin()};
    slideDistance_ = gone;
    TLTableView::removeRowsAtIndexes(rows, animation);
}

void TLDynamicTableView::selectRowIndexes(const IndexSet& rows, bool extend)
{
    viewsNeedUpdate_ = true;
    IndexSet changed;
    if (viewBased_) {
        for (long r : rows)
            tellSelected(cellForRowAtIndex(r), true);
    }
    changed.insert(rows.begin(), rows.end());
    // The old selection is read before the base class replaces it. Going from row 2 to row 4 gives
    // changed {2, 4}, so both rows have their heights noted again.
    const IndexSet previous = selectedRowIndexes();
    changed.insert(previous.begin(), previous.end());
    if (!extend && viewBased_) {
        for (long r : previous) {
            if (!rows.count(r))
                tellSelected(cellForRowAtIndex(r), false);
        }
    }
    TLTableView::selectRowIndexes(rows, extend);
    // This empties held_, so the cells had to be told above, while cellForRowAtIndex could still
    // find them.
    noteHeightOfRowsWithIndexesChanged(changed);
}

void TLDynamicTableView::deselectRow(long row)
{
    if (viewBased_)
        tellSelected(cellForRowAtIndex(row), false);
    TLTableView::deselectRow(row);
}

void TLDynamicTableView::setFrame(const Rect& f)
{
    // A new size can leave the same rows in view, and the pass would then return early without
    // giving their views new frames.
    if (f.size != frame().size)
        viewsNeedUpdate_ = true;
    TLTableView::setFrame(f);
}

bool TLDynamicTableView::performKeyEquivalent(QKeyEvent* event)
{
    // A list its controller drives takes the keys the controller acts on
    // (arrows, Return, Tab, Space, unmodified); every other key, Ctrl+Q
    // among them, goes on to the menu.
    if (controllerKeys_ && event) {
        // Shift and the keypad flag are left out of the mask, so Shift+Up and the keypad's Enter
        // count as unmodified.
        const Qt::KeyboardModifiers m = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab:
        case Qt::Key_Space:
            if (m == Qt::NoModifier)
                return true;
            break;
        default: break;
        }
    }
    return TLTableView::performKeyEquivalent(event);
}

// ---------------------------------------------------------------------------
// Placement

void TLDynamicTableView::viewWillDraw()
{
    // Delegate calls and frame changes below can lead back here; the nested call returns, and the
    // guard clears the flag on every way out.
    if (inPass_)
        return;
    inPass_ = true;
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{inPass_};

    const RowRange range = rowsInRect(visibleRect());
    const bool changed = !(range == visibleRows_);
    const RowRange previous = visibleRows_;
    if (!changed && !viewsNeedUpdate_ && !rowsLeftToPlace_)
        return;
    rowsLeftToPlace_ = false;
    TLDynamicTableViewDelegate* d = dynamicDelegate();
    if (changed) {
        visibleRows_ = range;
        if (d)
            d->dynamicTableViewChangedVisibleRows(this, previous, range);
    }
    viewsNeedUpdate_ = false;
    if (!d)
        return;
    if (changed && held_) {
        // The rows are collected first because releaseRow erases from the map this loop walks.
        std::vector<long> leaving;
        for (const auto& [row, v] : *held_) {
            if (!range.contains(row))
                leaving.push_back(row);
        }
        for (long r : leaving)
            releaseRow(r);
        // releaseRow has just set the flag; left on, it would make the next pass run for nothing.
        viewsNeedUpdate_ = false;
    }
    if (!held_)
        held_ = std::make_unique<std::map<long, QPointer<View>>>();

    // Taken and cleared before the delegate is asked, so the animation belongs to this pass alone.
    const unsigned animation = pendingAnimation_;
    const IndexSet animated = animatedRows_;
    const double slide = slideDistance_;
    pendingAnimation_ = 0;
    animatedRows_.clear();

    long made = 0;
    QElapsedTimer spent;
    spent.start();
    for (unsigned long i = 0; i < range.length; ++i) {
        const long r = long(range.location + i);
        const Rect rowRect = rectOfRow(r);
        auto it = held_->find(r);
        // An entry without a view also ends here, so the delegate is not asked again for that row
        // until it is released.
        if (it != held_->end()) {
            if (it->second)
                it->second->setFrame(rowRect);
            continue;
        }
        // With a limit of 5, no time budget and 12 rows lacking an entry, successive passes make
        // 5, 5 and 2. The loop goes on after the limit so that rows already holding views still
        // get their frames.
        const bool passFull = rowViewsPerPass_ > 0 &&
                              (made == rowViewsPerPass_ || (made > 0 && rowViewsPassBudgetNs_ > 0 && spent.nsecsElapsed() >= rowViewsPassBudgetNs_));
        if (newRowViewsHeld_ || passFull) {
            rowsLeftToPlace_ = true;
            continue;
        }
        ++made;
        View* v = d->dynamicTableViewViewForRow(this, r);
        if (!held_)  // the delegate reloaded the table from inside
            return;
        if (!v) {
            (*held_)[r] = nullptr;
            continue;
        }
        v->setFrame(rowRect);
        if (v->superview() != this)
            addSubview(v);
        v->setHidden(false);
        v->setNeedsDisplay();
        (*held_)[r] = v;
        // Only now does the view leave the pool; otherwise trimPool at the end could delete a view
        // that is showing.
        takeFromPool(v);
        if ((animation & TableViewAnimationEffectFade) && animated.count(r)) {
            v->setAlpha(0);
            animateAlpha(v, 1.0, kRowAnimationSeconds);
        } else if ((animation & TableViewAnimationSlideUp) && !animated.empty() && r >= *animated.begin() && slide > 0) {
            // The view starts lower by the removed height and slides up: for a row at y 200 with
            // 80 removed, from 280 to 200.
            v->setFrame({rowRect.x(), rowRect.y() + slide, rowRect.width(), rowRect.height()});
            animateFrame(v, rowRect, kRowAnimationSeconds);
        }
    }
    trimPool();
}

void TLDynamicTableView::drawBackgroundInClipRect(const Rect& clip, DrawContext& ctx)
{
    if (drawsBackground_) {
        TLTableView::drawBackgroundInClipRect(clip, ctx);
        return;
    }
    // With drawsBackground_ off, a background colour that is not fully transparent is still filled
    // in.
    if (backgroundColor().alpha() > 0)
        ctx.fillRect(clip, backgroundColor());
}

void TLDynamicTableView::wheelEvent(QWheelEvent* e)
{
    if (!passScroll_) {
        TLTableView::wheelEvent(e);
        return;
    }
    // The wheel scrolls the view that holds this table's scroll view.
    ScrollView* own = enclosingScrollView();
    ScrollView* outer = own ? ScrollView::enclosingScrollView(own) : nullptr;
    if (outer) {
        const QPoint px = e->pixelDelta();
        // Exact pixel deltas are used when the device gives them; otherwise one wheel notch of 120
        // becomes 40.
        const double dy = !px.isNull() ? px.y() : e->angleDelta().y() / 120.0 * 40.0;
        outer->scrollByWheel(0, dy);
    }
    // Accepted even without an outer scroll view, so the event does not travel on to parent
    // widgets.
    e->accept();
}

bool TLDynamicTableView::mouseDown(const platform::ui::MouseEvent& e)
{
    dragPressAt_ = e.locationInView;
    dragPressRow_ = rowAtPoint(e.locationInView);
    return TLTableView::mouseDown(e);
}

long TLDynamicTableView::rowToDrag(const platform::ui::MouseEvent& e)
{
    if (dragPressRow_ < 0)
        return -1;
    if (std::hypot(e.locationInView.x - dragPressAt_.x, e.locationInView.y - dragPressAt_.y) < QApplication::startDragDistance())
        return -1;
    // The row is handed out and replaced by -1 in one step, so later moves of the same press
    // cannot start a second drag.
    return std::exchange(dragPressRow_, -1);
}

void TLDynamicTableView::runRowDrag(const QString& type, const QByteArray& data, Qt::DropActions actions, Qt::DropAction defaultAction)
{
    auto* mime = new QMimeData;
    mime->setData(type, data);
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    // exec returns only when the drag has ended, while events are still delivered, so the table
    // may change in the meantime.
    drag->exec(actions, defaultAction);
}
