#include "platform/ui/TableView.h"

#include "platform/ui/ScrollView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <algorithm>

namespace platform::ui {

namespace {
constexpr const char* kIdentifierProperty = "tallora.viewIdentifier";
}

void setViewIdentifier(View* view, const QString& identifier)
{
    if (view)
        view->setProperty(kIdentifierProperty, identifier);
}

QString viewIdentifier(const View* view)
{
    return view ? view->property(kIdentifierProperty).toString() : QString();
}

bool hasViewIdentifier(const View* view)
{
    return view && view->property(kIdentifierProperty).isValid();
}

TableView::TableView(const Rect& frame) : View(frame)
{
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(false);
}

TableView::~TableView()
{
    disconnect(scrollConnection_);
}

// ---------------------------------------------------------------------------
// Columns

void TableView::addTableColumn(std::unique_ptr<TableColumn> column)
{
    if (!column)
        return;
    columns_.push_back(std::move(column));
    sizeLastColumnToFit();
    update();
}

TableColumn* TableView::tableColumnWithIdentifier(const QString& id) const
{
    for (const auto& c : columns_) {
        if (c->identifier() == id)
            return c.get();
    }
    return nullptr;
}

void TableView::sizeLastColumnToFit()
{
    if (columns_.empty() || columnStyle_ == ColumnAutoresizingStyle::None)
        return;
    double others = 0;
    for (size_t i = 0; i + 1 < columns_.size(); ++i)
        others += columns_[i]->width();
    TableColumn* last = columns_.back().get();
    if (last->resizingMask() & TableColumn::AutoresizingMask)
        last->setWidth(std::max(last->minWidth(), width() - others));
}

Rect TableView::rectOfColumn(long column) const
{
    if (column < 0 || column >= numberOfColumns())
        return {};
    double x = 0;
    for (long i = 0; i < column; ++i)
        x += columns_[size_t(i)]->width();
    ensureGeometry();
    return {x, 0, columns_[size_t(column)]->width(), std::max(height(), offsets_.back())};
}

// ---------------------------------------------------------------------------
// Row geometry

long TableView::numberOfRows() const
{
    if (rows_ < 0)
        rows_ = dataSource_ ? std::max(0L, dataSource_->numberOfRowsInTableView(const_cast<TableView*>(this))) : 0;
    return rows_;
}

void TableView::ensureGeometry() const
{
    if (heightsValid_)
        return;
    const long n = numberOfRows();
    offsets_.assign(size_t(n) + 1, 0.0);
    double y = 0;
    auto* self = const_cast<TableView*>(this);
    for (long r = 0; r < n; ++r) {
        offsets_[size_t(r)] = y;
        double h = delegate_ ? delegate_->tableViewHeightOfRow(self, r) : -1;
        if (h < 0)
            h = rowHeight_;
        y += std::max(0.0, h);
    }
    offsets_[size_t(n)] = y;
    heightsValid_ = true;
}

void TableView::invalidateRows()
{
    rows_ = -1;
    heightsValid_ = false;
}

void TableView::invalidateHeights()
{
    heightsValid_ = false;
}

Rect TableView::rectOfRow(long row) const
{
    if (row < 0 || row >= numberOfRows())
        return {};
    ensureGeometry();
    const double top = offsets_[size_t(row)];
    return {0, top, width(), offsets_[size_t(row) + 1] - top};
}

RowRange TableView::rowsInRect(const Rect& r) const
{
    const long n = numberOfRows();
    if (n == 0 || r.isEmpty())
        return {0, 0};
    ensureGeometry();
    const auto begin = offsets_.begin(), end = offsets_.end();
    long first = long(std::upper_bound(begin, end, r.minY()) - begin) - 1;
    first = std::clamp(first, 0L, n);
    long last = long(std::lower_bound(begin, end, r.maxY()) - begin);
    last = std::min(last, n);
    if (last <= first)
        return {0, 0};
    return {(unsigned long)first, (unsigned long)(last - first)};
}

long TableView::rowAtPoint(Point p) const
{
    const long n = numberOfRows();
    if (n == 0 || p.y < 0)
        return -1;
    ensureGeometry();
    const long row = long(std::upper_bound(offsets_.begin(), offsets_.end(), p.y) - offsets_.begin()) - 1;
    return row >= 0 && row < n ? row : -1;
}

ScrollView* TableView::enclosingScrollView() const
{
    return ScrollView::enclosingScrollView(this);
}

Rect TableView::visibleRect() const
{
    ScrollView* sv = enclosingScrollView();
    if (sv && sv->documentView() == this)
        return sv->documentVisibleRect();
    return bounds();
}

void TableView::scrollRowToVisible(long row)
{
    if (row < 0 || row >= numberOfRows())
        return;
    ScrollView* sv = enclosingScrollView();
    if (sv && sv->documentView() == this)
        sv->scrollRectToVisible(rectOfRow(row));
}

void TableView::tile()
{
    if (tiling_)
        return;
    tiling_ = true;
    ensureGeometry();
    double w = width(), minH = 0;
    if (ScrollView* sv = enclosingScrollView(); sv && sv->documentView() == this) {
        w = sv->contentSize().width;
        minH = sv->contentSize().height;
    }
    const double h = std::max(offsets_.back(), minH);
    if (w != width() || h != height())
        setFrameSize({w, h});
    sizeLastColumnToFit();
    tiling_ = false;
    setNeedsViewWillDraw();
}

void TableView::setFrame(const Rect& f)
{
    const bool resized = f.size != frame().size;
    View::setFrame(f);
    if (resized)
        setNeedsViewWillDraw();
}

void TableView::viewDidMoveToSuperview()
{
    disconnect(scrollConnection_);
    if (ScrollView* sv = enclosingScrollView(); sv && sv->documentView() == this) {
        scrollConnection_ = connect(sv, &ScrollView::boundsDidChange, this, [this] {
            tile();
            viewWillDraw();
            willDrawScheduled_ = false;
        });
    }
    tile();
}

// ---------------------------------------------------------------------------
// Data changes

void TableView::reloadData()
{
    invalidateRows();
    const long n = numberOfRows();
    IndexSet kept;
    for (long r : selection_) {
        if (r < n)
            kept.insert(r);
    }
    tile();
    update();
    setSelection(std::move(kept));
}

void TableView::noteNumberOfRowsChanged()
{
    reloadData();
}

void TableView::noteHeightOfRowsWithIndexesChanged(const IndexSet&)
{
    invalidateHeights();
    tile();
    update();
}

void TableView::reloadDataForRowIndexes(const IndexSet& rows, const IndexSet&)
{
    for (long r : rows) {
        const Rect rr = rectOfRow(r);
        if (!rr.isEmpty())
            update(toQtRect(rr, height(), true));
    }
    setNeedsViewWillDraw();
}

void TableView::beginUpdates()
{
    ++updateDepth_;
}

void TableView::endUpdates()
{
    if (updateDepth_ > 0)
        --updateDepth_;
    if (updateDepth_ == 0 && pendingTile_) {
        pendingTile_ = false;
        tile();
        update();
    }
}

void TableView::insertRowsAtIndexes(const IndexSet& rows, unsigned animation)
{
    if (rows.empty())
        return;
    long n = numberOfRows();
    std::vector<long> sel(selection_.begin(), selection_.end());
    for (long at : rows) {
        if (at < 0 || at > n)
            continue;
        ++n;
        for (long& s : sel) {
            if (s >= at)
                ++s;
        }
    }
    rows_ = n;
    heightsValid_ = false;
    lastAnimation_ = animation;
    selection_ = IndexSet(sel.begin(), sel.end());  // a shift is no change of the chosen rows
    if (updateDepth_ > 0) {
        pendingTile_ = true;
    } else {
        tile();
        update();
    }
}

void TableView::removeRowsAtIndexes(const IndexSet& rows, unsigned animation)
{
    const long n = numberOfRows();
    IndexSet gone;
    for (long r : rows) {
        if (r >= 0 && r < n)
            gone.insert(r);
    }
    if (gone.empty())
        return;
    bool lostSelected = false;
    IndexSet sel;
    for (long s : selection_) {
        if (gone.count(s)) {
            lostSelected = true;
            continue;
        }
        const long below = long(std::distance(gone.begin(), gone.lower_bound(s)));
        sel.insert(s - below);
    }
    rows_ = n - long(gone.size());
    heightsValid_ = false;
    lastAnimation_ = animation;
    if (updateDepth_ > 0) {
        pendingTile_ = true;
    } else {
        tile();
        update();
    }
    if (lostSelected)
        setSelection(std::move(sel));
    else
        selection_ = std::move(sel);
}

// ---------------------------------------------------------------------------
// Selection

void TableView::setSelection(IndexSet rows)
{
    if (rows == selection_)
        return;
    selection_ = std::move(rows);
    update();
    selectionDidChange();
    if (delegate_)
        delegate_->tableViewSelectionDidChange(this);
}

void TableView::selectRowIndexes(const IndexSet& rows, bool extend)
{
    const long n = numberOfRows();
    IndexSet valid;
    for (long r : rows) {
        if (r >= 0 && r < n)
            valid.insert(r);
    }
    IndexSet next = extend ? selection_ : IndexSet{};
    next.insert(valid.begin(), valid.end());
    if (!multiple_ && next.size() > 1)
        next = valid.empty() ? IndexSet{*next.begin()} : IndexSet{*valid.rbegin()};
    if (!valid.empty())
        anchorRow_ = *valid.rbegin();
    setSelection(std::move(next));
}

void TableView::deselectRow(long row)
{
    if (!selection_.count(row))
        return;
    IndexSet next = selection_;
    next.erase(row);
    setSelection(std::move(next));
}

void TableView::deselectAll()
{
    setSelection({});
}

// ---------------------------------------------------------------------------
// Placement scheduling

void TableView::setNeedsViewWillDraw()
{
    if (willDrawScheduled_)
        return;
    willDrawScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        if (!willDrawScheduled_)
            return;
        willDrawScheduled_ = false;
        viewWillDraw();
    });
}

void TableView::displayIfNeeded()
{
    willDrawScheduled_ = false;
    viewWillDraw();
}

// ---------------------------------------------------------------------------
// Drawing and events

void TableView::drawBackgroundInClipRect(const Rect& clip, DrawContext& ctx)
{
    if (background_.alpha() > 0)
        ctx.fillRect(clip, background_);
}

void TableView::drawRect(const Rect& dirty, DrawContext& ctx)
{
    drawBackgroundInClipRect(dirty, ctx);
    const RowRange range = rowsInRect(dirty);
    static const QColor highlight(200, 220, 245);
    for (unsigned long i = 0; i < range.length; ++i) {
        const long r = long(range.location + i);
        const Rect rr = rectOfRow(r);
        if (highlight_ == TableViewSelectionHighlightStyle::Regular && isRowSelected(r))
            ctx.fillRect(rr, highlight);
        if (dataSource_ && !columns_.empty()) {
            double x = 0;
            for (const auto& c : columns_) {
                const QVariant v = dataSource_->objectValueForTableColumn(this, c.get(), r);
                if (v.isValid())
                    ctx.drawText(v.toString(), {x + 4, rr.y(), c->width() - 8, rr.height()}, font(), QColor(30, 30, 30));
                x += c->width();
            }
        }
        if (grid_ & TableViewSolidHorizontalGridLine)
            ctx.fillRect({0, rr.maxY() - 1, width(), 1}, gridColor_);
    }
    if (grid_ & TableViewSolidVerticalGridLine) {
        double x = 0;
        for (const auto& c : columns_) {
            x += c->width();
            ctx.fillRect({x - 1, dirty.y(), 1, dirty.height()}, gridColor_);
        }
    }
}

bool TableView::mouseDown(const MouseEvent& e)
{
    setFocus(Qt::MouseFocusReason);
    const long row = rowAtPoint(e.locationInView);
    clickedRow_ = row;
    if (row < 0) {
        if (allowsEmpty_)
            deselectAll();
        return true;
    }
    if (delegate_ && !delegate_->tableViewShouldSelectRow(this, row))
        return true;
    if (multiple_ && (e.modifiers & Qt::ControlModifier)) {
        if (isRowSelected(row)) {
            if (allowsEmpty_ || selection_.size() > 1)
                deselectRow(row);
        } else {
            selectRowIndexes({row}, true);
        }
    } else if (multiple_ && (e.modifiers & Qt::ShiftModifier) && anchorRow_ >= 0) {
        IndexSet range;
        for (long r = std::min(anchorRow_, row); r <= std::max(anchorRow_, row); ++r)
            range.insert(r);
        const long anchor = anchorRow_;
        selectRowIndexes(range, false);
        anchorRow_ = anchor;
    } else {
        selectRowIndexes({row}, false);
    }
    if (delegate_)
        delegate_->tableViewClickedRow(this, row);
    return true;
}

void TableView::mouseDoubleClickEvent(QMouseEvent* e)
{
    const long row = rowAtPoint(fromQtPoint(e->position(), height(), true));
    clickedRow_ = row;
    if (row >= 0 && delegate_)
        delegate_->tableViewDoubleClickRow(this, row);
}

void TableView::keyPressEvent(QKeyEvent* e)
{
    const long n = numberOfRows();
    if ((e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) && n > 0 && !(e->modifiers() & ~Qt::KeypadModifier)) {
        long cur = selectedRow();
        long next = e->key() == Qt::Key_Down ? (cur < 0 ? 0 : std::min(n - 1, cur + 1)) : (cur < 0 ? 0 : std::max(0L, cur - 1));
        if (!delegate_ || delegate_->tableViewShouldSelectRow(this, next)) {
            selectRowIndexes({next}, false);
            scrollRowToVisible(next);
        }
        return;
    }
    View::keyPressEvent(e);
}

// ---------------------------------------------------------------------------
// OutlineView

OutlineView::OutlineView(const Rect& frame) : TableView(frame)
{
    setDataSource(this);
}

void OutlineView::setOutlineDataSource(OutlineViewDataSource* s)
{
    outlineSource_ = s;
    reloadData();
}

void OutlineView::appendChildren(const void* parent, long level)
{
    if (!outlineSource_)
        return;
    const long n = outlineSource_->numberOfChildrenOfItem(this, parent);
    for (long i = 0; i < n; ++i) {
        const void* child = outlineSource_->childOfItem(this, i, parent);
        flat_.push_back({child, parent, level});
        if (expanded_.count(child) && outlineSource_->isItemExpandable(this, child))
            appendChildren(child, level + 1);
    }
}

void OutlineView::rebuild()
{
    flat_.clear();
    appendChildren(nullptr, 0);
}

void OutlineView::reloadData()
{
    rebuild();
    TableView::reloadData();
}

void OutlineView::expandItem(const void* item, bool children)
{
    if (!item || !outlineSource_ || !outlineSource_->isItemExpandable(this, item))
        return;
    expanded_.insert(item);
    if (children) {
        const long n = outlineSource_->numberOfChildrenOfItem(this, item);
        for (long i = 0; i < n; ++i)
            expandItem(outlineSource_->childOfItem(this, i, item), true);
    }
    reloadData();
}

void OutlineView::collapseItem(const void* item)
{
    if (expanded_.erase(item))
        reloadData();
}

const void* OutlineView::itemAtRow(long row) const
{
    return row >= 0 && row < long(flat_.size()) ? flat_[size_t(row)].item : nullptr;
}

long OutlineView::rowForItem(const void* item) const
{
    for (size_t i = 0; i < flat_.size(); ++i) {
        if (flat_[i].item == item)
            return long(i);
    }
    return -1;
}

long OutlineView::levelForRow(long row) const
{
    return row >= 0 && row < long(flat_.size()) ? flat_[size_t(row)].level : -1;
}

const void* OutlineView::parentForItem(const void* item) const
{
    const long r = rowForItem(item);
    return r >= 0 ? flat_[size_t(r)].parent : nullptr;
}

void OutlineView::removeItemsAtIndexes(const IndexSet& indexes, const void* parent, unsigned animation)
{
    long start = 0, parentLevel = -1;
    if (parent) {
        const long pr = rowForItem(parent);
        if (pr < 0 || !expanded_.count(parent))
            return;
        start = pr + 1;
        parentLevel = flat_[size_t(pr)].level;
    }
    IndexSet rows;
    long childIndex = -1;
    bool inRemoved = false;
    for (long r = start; r < long(flat_.size()); ++r) {
        const long level = flat_[size_t(r)].level;
        if (level <= parentLevel)
            break;
        if (level == parentLevel + 1) {
            ++childIndex;
            inRemoved = indexes.count(childIndex) > 0;
        }
        if (inRemoved)
            rows.insert(r);
    }
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        expanded_.erase(flat_[size_t(*it)].item);
        flat_.erase(flat_.begin() + *it);
    }
    removeRowsAtIndexes(rows, animation);
}

} // namespace platform::ui
