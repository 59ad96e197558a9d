/*
 * Draws a table of rows and columns, a tree shown as such a table, and the header strip above
 * them. Values come from a data source and are put into reusable cells just before drawing; a
 * delegate may supply cells, row heights and selection vetoes. Row tops sit in a cached offset
 * array shared by hit testing, drawing and tiling, so a change to rows must invalidate or patch it
 * before tile() resizes the view. The tree flattens its expanded items into a row list and serves
 * as its own data source, while the header reads column geometry from the table and writes widths
 * and order back.
 */
#include "platform/ui/TableView.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/ui/FontTextCache.h"
#include "platform/ui/Menu.h"
#include "platform/ui/ScrollView.h"

#include <QApplication>
#include <QDrag>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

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

// Tells "never set" from "set to an empty string": a property holding an empty QString is still a
// valid QVariant, so this returns true for it while viewIdentifier() returns an empty string in
// both cases.
bool hasViewIdentifier(const View* view)
{
    return view && view->property(kIdentifierProperty).isValid();
}

// ---------------------------------------------------------------------------
// Cells and columns

void TableCell::prepareForReuse()
{
    // One cell serves many rows, so what belonged to the previous row is dropped here. State,
    // title, images and the enabled flag are not reset, so a delegate that changes one of them for
    // some row has to set it for the other rows too.
    value_ = QVariant();
    highlighted_ = false;
}

QString TableCell::displayedText(double width) const
{
    const QString text = stringValue();
    if (lineBreak_ == LineBreak::Clipping || text.isEmpty())
        return text;
    // A table draws the same texts on every paint (many rows share a date, a
    // payee, a status), and eliding shapes the whole text to measure it.
    thread_local FontTextCache<QPair<QString, double>, QString> elided(4096, 8);
    // The room is part of the cache key, so one text shown in two columns of different widths
    // takes two entries. Negative widths collapse to 0 and share one.
    const double room = std::max(0.0, width);
    return elided.of(font_, {text, room}, [&] { return QFontMetricsF(font_).elidedText(text, Qt::ElideRight, room); });
}

// Works out the same string drawWithFrame() will draw: both take 4 off each side, so a frame 100
// wide gives 92 for the text. If the two margins drifted apart, the elided text prepared here
// would no longer be the one drawn.
void TableCell::prepareToDrawWithFrame(const Rect& frame, const QWidget& in)
{
    if (kind_ != Kind::Text)
        return;
    const QString shown = displayedText(std::max(0.0, frame.width() - 8));
    if (!shown.isEmpty())
        DrawContext::prepareText(shown, font_, in);
}

void TableCell::drawImage(const QImage& image, const Rect& frame, DrawContext& ctx)
{
    if (image.isNull() || frame.isEmpty())
        return;
    // Scaled down proportionally into the cell, centred.
    const double scale = std::min({1.0, frame.width() / image.width(), frame.height() / image.height()});
    // The 1.0 in the minimum keeps small images at their own size. A 40 x 20 image in a 20 x 16
    // cell gets a scale of min(1, 0.5, 0.8) = 0.5, so it is drawn 20 x 10 and starts 3 below the
    // frame's top.
    const double w = image.width() * scale, h = image.height() * scale;
    ctx.drawImage(image, {frame.x() + (frame.width() - w) / 2, frame.y() + (frame.height() - h) / 2, w, h});
}

void TableCell::drawWithFrame(const Rect& frame, DrawContext& ctx)
{
    switch (kind_) {
    case Kind::Text: {
        const Rect inner{frame.x() + 4, frame.y(), std::max(0.0, frame.width() - 8), frame.height()};
        ctx.painter().save();
        // Clips to the whole frame, not to the inner rectangle. Text in Clipping mode comes back
        // unshortened from displayedText() and would otherwise run on into the next cell; the save
        // and restore keep the clip from reaching later cells.
        ctx.painter().setClipRect(ctx.toQt(frame));
        // Disabled text is paled except on a highlighted row, where textColor() is used as it is.
        ctx.drawText(displayedText(inner.width()), inner, font_, enabled_ || highlighted_ ? textColor() : textColor().lighter(160), alignment_);
        ctx.painter().restore();
        break;
    }
    case Kind::Button:
        // The alternate image needs both a set state and an image to show; without one the normal
        // image stands for both states. drawImage() skips a null image, so a button with just a
        // title works too.
        drawImage(state_ ? (alternateImage_.isNull() ? image_ : alternateImage_) : image_, frame, ctx);
        if (!title_.isEmpty())
            ctx.drawText(title_, frame, font_, titleColor_, Qt::AlignCenter);
        break;
    case Kind::CheckBox: {
        // A disabled cell without a value (a heading row) shows no box.
        if (!enabled_ && !objectValue().isValid() && !state_)
            break;
        // At most 14, and 1 clear on each side in a tight cell: a 30 x 12 frame gives a side of
        // 10, placed 10 from the left and 1 from the top.
        const double side = std::min(14.0, std::min(frame.width(), frame.height()) - 2);
        const Rect box{frame.x() + std::round((frame.width() - side) / 2), frame.y() + std::round((frame.height() - side) / 2), side, side};
        ctx.fillRoundedRect(box, 3, Qt::white);
        ctx.strokeRect(box, QColor(150, 150, 150));
        // Either source ticks the box: the value from the data source, or a state set on the cell
        // itself.
        if (objectValue().toBool() || state_) {
            QPainter& p = ctx.painter();
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(QColor(40, 100, 200), 2));
            const QRectF q = ctx.toQt(box).adjusted(3, 3, -3, -3);
            p.drawPolyline(QPolygonF({QPointF(q.left(), q.center().y()), QPointF(q.center().x() - 1, q.bottom()), QPointF(q.right(), q.top())}));
            p.restore();
        }
        break;
    }
    }
}

void TableColumn::setWidth(double w)
{
    // Needs minWidth_ <= maxWidth_, as std::clamp is undefined otherwise.
    const double next = std::clamp(w, minWidth_, maxWidth_);
    // tile() refits the last column each time it runs, mostly to the width it already has.
    // Stopping here spares those calls a notification, and with it a repaint of table and header.
    if (next == width_)
        return;
    width_ = next;
    if (table_)
        table_->columnWidthDidChange(this);
}

void TableColumn::setTitle(const QString& t)
{
    title_ = t;
    if (table_)
        table_->columnsDidChange();
}

void TableColumn::setHidden(bool h)
{
    if (h == hidden_)
        return;
    hidden_ = h;
    if (table_)
        table_->columnsDidChange();
}

void TableColumn::setIndicatorImage(const QString& name)
{
    indicator_ = name;
    if (table_)
        table_->columnsDidChange();
}

// ---------------------------------------------------------------------------

TableView::TableView(const Rect& frame) : View(frame)
{
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(false);
    // Rows stay where they are when the table grows or shrinks below them:
    // a taller table paints only what comes into view, not the rows shown
    // (a change of width repaints everything, see setFrame).
    setAttribute(Qt::WA_StaticContents);
}

TableView::~TableView()
{
    // Qt would drop this connection by itself, but only in the QObject destructor, after this
    // class's members are gone. Cutting it first means the scroll handler cannot run on a
    // half-destroyed table.
    disconnect(scrollConnection_);
}

// ---------------------------------------------------------------------------
// Columns

void TableView::addTableColumn(std::unique_ptr<TableColumn> column)
{
    if (!column)
        return;
    // The table owns the column from here on. The back pointer is set before the fit below, so
    // that a width change made there is reported to this table.
    column->table_ = this;
    columns_.push_back(std::move(column));
    // The new column becomes the last one, so the column that was stretched until now goes back to
    // its own width here.
    sizeLastColumnToFit();
    columnsDidChange();
}

// Returns the first match or -1. Saved column state is matched through this lookup, so identifiers
// have to be unique within a table for a restore to find the right column.
long TableView::columnWithIdentifier(const QString& id) const
{
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i]->identifier() == id)
            return long(i);
    return -1;
}

// The target is the column's index in the finished order, because the column is taken out before
// it is put back. With A B C D, moving 0 to 2 leaves B C D and then gives B C A D. Indexes out of
// range are ignored.
void TableView::moveColumn(long from, long to)
{
    const long n = numberOfColumns();
    if (from < 0 || from >= n || to < 0 || to >= n || from == to)
        return;
    auto c = std::move(columns_[size_t(from)]);
    columns_.erase(columns_.begin() + from);
    columns_.insert(columns_.begin() + to, std::move(c));
    columnsDidChange();
}

// Column changes meet here to retile, repaint and save. tile() itself changes widths and so comes
// back to this method; tiling_ stops that from recursing. restoringColumns_ holds back the save
// while widths are set by a fit or a restore.
void TableView::columnsDidChange()
{
    // Shown columns and widths decide the table's width beside a horizontal scroller.
    if (!tiling_)
        if (ScrollView* sv = enclosingScrollView(); sv && sv->documentView() == this && sv->hasHorizontalScroller())
            tile();
    update();
    if (header_)
        header_->update();
    if (!restoringColumns_)
        saveColumnState();
}

// Fitting and restoring raise restoringColumns_ before they set widths, so a stretched width is
// not mistaken here for one the column was given.
void TableView::columnWidthDidChange(const TableColumn* column)
{
    // A width given to the fitted column while it is the last is its own.
    if (!restoringColumns_ && column->identifier() == fittedColumn_)
        fittedOwnWidth_ = column->width();
    columnsDidChange();
}

// The result runs from the first to the last column met and counts hidden ones in between. With
// widths 50, hidden, 50 and a rectangle from x 40 to 60, the range is 0 with length 3, so callers
// still have to skip hidden columns.
RowRange TableView::columnsInRect(const Rect& r) const
{
    long first = -1, count = 0;
    double x = 0;
    for (long i = 0; i < numberOfColumns(); ++i) {
        const TableColumn* c = columns_[size_t(i)].get();
        const double w = c->isHidden() ? 0 : c->width();
        if (w > 0 && x < r.maxX() && x + w > r.minX()) {
            if (first < 0)
                first = i;
            count = i - first + 1;
        }
        x += w;
    }
    if (first < 0)
        return {0, 0};
    return {(unsigned long)first, (unsigned long)count};
}

// Each column owns its left edge but not its right one, so a point on a shared border belongs to
// the column on the right. Just the x of the point counts.
long TableView::columnAtPoint(Point p) const
{
    double x = 0;
    for (long i = 0; i < numberOfColumns(); ++i) {
        const TableColumn* c = columns_[size_t(i)].get();
        const double w = c->isHidden() ? 0 : c->width();
        if (w > 0 && p.x >= x && p.x < x + w)
            return i;
        x += w;
    }
    return -1;
}

// How the callers here read the answer: 0 means the cell is covered by another and has no frame, 2
// or more means it reaches over the following columns, and 1 or a negative value means an ordinary
// cell.
long TableView::spanOfCell(long column, long row) const
{
    if (!dataSource_ || column < 0 || column >= numberOfColumns())
        return -1;
    return dataSource_->spanForTableColumn(const_cast<TableView*>(this), columns_[size_t(column)].get(), row);
}

Rect TableView::standardFrameOfCell(long column, long row) const
{
    const Rect c = rectOfColumn(column), r = rectOfRow(row);
    if (c.isEmpty() || r.isEmpty())
        return {};
    return {c.x(), r.y(), c.width(), r.height()};
}

Rect TableView::frameOfCellAtColumn(long column, long row) const
{
    const long span = spanOfCell(column, row);
    if (span == 0)
        return {};
    if (span < 2)
        return standardFrameOfCell(column, row);
    Rect out = standardFrameOfCell(column, row);
    // Hidden columns inside the span add nothing: a span of 3 over widths 50, hidden, 30 gives a
    // frame 80 wide. A span reaching past the last column is cut there.
    for (long c = column + 1; c < column + span && c < numberOfColumns(); ++c) {
        const Rect f = standardFrameOfCell(c, row);
        if (f.isEmpty())
            continue;
        // The starting column may itself be hidden and give an empty frame. The first shown column
        // then starts the union; joining it with the empty rectangle would stretch the result to
        // the origin.
        out = out.isEmpty() ? f : Rect(std::min(out.minX(), f.minX()), std::min(out.minY(), f.minY()),
                                       std::max(out.maxX(), f.maxX()) - std::min(out.minX(), f.minX()),
                                       std::max(out.maxY(), f.maxY()) - std::min(out.minY(), f.minY()));
    }
    return out;
}

// Readies a cell for one row: the delegate's cell or else the column's own, reset, then given its
// value and highlight. The same cell object can be handed out for the next row, so use the result
// before calling this again.
TableCell* TableView::preparedCellAtColumn(long column, long row)
{
    if (column < 0 || column >= numberOfColumns() || row < 0 || row >= numberOfRows())
        return nullptr;
    TableColumn* c = columns_[size_t(column)].get();
    TableCell* cell = delegate_ ? delegate_->dataCellForTableColumn(this, c, row) : nullptr;
    if (!cell)
        cell = c->dataCell();
    cell->prepareForReuse();
    if (dataSource_)
        cell->setObjectValue(dataSource_->objectValueForTableColumn(this, c, row));
    cell->setHighlighted(highlight_ == TableViewSelectionHighlightStyle::Regular && isRowSelected(row));
    // Runs last so that the delegate can override the value and highlight set above.
    if (delegate_)
        delegate_->willDisplayCell(this, cell, c, row);
    return cell;
}

// This and TableHeaderView::setTableView() call each other so that either may be used to join the
// two. Each stores its pointer before checking the other's, which ends the exchange after one
// round.
void TableView::setHeaderView(TableHeaderView* header)
{
    header_ = header;
    if (header_ && header_->tableView() != this)
        header_->setTableView(this);
}

// Setting the name restores the saved layout at once, so the columns have to be added first: saved
// entries without a matching column are skipped. If nothing is saved under the name yet, the
// present layout becomes the saved one.
void TableView::setAutosaveName(const QString& name)
{
    autosaveName_ = name;
    applyColumnState();
}

void TableView::saveColumnState() const
{
    if (autosaveName_.isEmpty() || columns_.empty())
        return;
    QVariantList list;
    for (const auto& c : columns_) {
        // The stretched column is saved with its own width. A column of 80 filling the table at
        // 300 is stored as 80; storing 300 would make the stretch permanent once another column
        // becomes the last.
        const double own = c->identifier() == fittedColumn_ ? fittedOwnWidth_ : c->width();
        list << QVariantMap{{QStringLiteral("id"), c->identifier()}, {QStringLiteral("width"), own}, {QStringLiteral("hidden"), c->isHidden()}};
    }
    UserDefaults::standardUserDefaults()->setObject(list, autosaveKey(autosaveName_));
}

void TableView::applyColumnState()
{
    if (autosaveName_.isEmpty())
        return;
    const QVariantList list = UserDefaults::standardUserDefaults()->objectForKey(autosaveKey(autosaveName_)).toList();
    if (list.isEmpty()) {
        saveColumnState();
        return;
    }
    // Each setWidth(), setHidden() and moveColumn() below reports a change. Without this flag the
    // first of them would overwrite the saved list with a half-restored layout.
    restoringColumns_ = true;
    // The widths that come back are the columns' own; the last is fitted anew.
    fittedColumn_.clear();
    long at = 0;
    for (const QVariant& v : list) {
        const QVariantMap m = v.toMap();
        // Looked up afresh for each entry, because the moves made for earlier entries shift the
        // indexes.
        const long index = columnWithIdentifier(m.value(QStringLiteral("id")).toString());
        if (index < 0)
            continue;  // kept for a column this table no longer has
        TableColumn* c = columns_[size_t(index)].get();
        const double w = m.value(QStringLiteral("width")).toDouble();
        // A missing or unreadable width converts to 0 and leaves the column as it is. Others still
        // pass through the column's own limits in setWidth().
        if (std::isfinite(w) && w > 0)
            c->setWidth(w);
        c->setHidden(m.value(QStringLiteral("hidden")).toBool());
        // Builds the saved order from the left. With columns A B C and a saved list of C, A, the
        // first move gives C A B, A is already in slot 1, and B, which the list does not know,
        // ends up behind them.
        moveColumn(index, at++);
    }
    restoringColumns_ = false;
    columnsDidChange();
}

Menu* TableView::menuForEvent(const MouseEvent&)
{
    return nullptr;
}

QImage TableView::dragImageForRows(const IndexSet&)
{
    // With a null image mouseDragged() starts the drag without a picture of the rows.
    return {};
}

TableColumn* TableView::tableColumnWithIdentifier(const QString& id) const
{
    for (const auto& c : columns_) {
        if (c->identifier() == id)
            return c.get();
    }
    return nullptr;
}

// Stretches the last shown column over the width the others leave. fittedColumn_ names the
// stretched column and fittedOwnWidth_ remembers what it was before, so that it can be given back
// when another column becomes the last.
void TableView::sizeLastColumnToFit()
{
    if (columns_.empty() || columnStyle_ == ColumnAutoresizingStyle::None)
        return;
    long lastShown = long(columns_.size()) - 1;
    // Stops at column 0 even if that one is hidden too, so there is always a column to work on
    // below.
    while (lastShown > 0 && columns_[size_t(lastShown)]->isHidden())
        --lastShown;
    double others = 0;
    for (long i = 0; i < lastShown; ++i)
        others += columns_[size_t(i)]->isHidden() ? 0 : columns_[size_t(i)]->width();
    TableColumn* last = columns_[size_t(lastShown)].get();
    // Not changes the autosave keeps: the widths follow the table's.
    const bool restoring = std::exchange(restoringColumns_, true);
    if (!fittedColumn_.isEmpty() && fittedColumn_ != last->identifier()) {
        // No longer the last: back to its own width, before the others are summed.
        if (TableColumn* was = tableColumnWithIdentifier(fittedColumn_)) {
            // The sum above counted this column at its stretched width. In a table 500 wide with A
            // at 100 and B stretched from 80 to 400, adding C gives 500 for the others; 80 - 400
            // corrects that to 180, and C gets 320. A hidden column was not in the sum, so it
            // needs no correction.
            if (!was->isHidden())
                others += fittedOwnWidth_ - was->width();
            was->setWidth(fittedOwnWidth_);
        }
        fittedColumn_.clear();
    }
    if (last->resizingMask() & TableColumn::AutoresizingMask) {
        // The own width is noted once, when the column is first stretched. Noting it on later fits
        // would record the stretched width instead.
        if (fittedColumn_.isEmpty()) {
            fittedColumn_ = last->identifier();
            fittedOwnWidth_ = last->width();
        }
        // The column's minimum wins when the others leave too little, and the columns then run
        // past the table's right edge.
        last->setWidth(std::max(last->minWidth(), width() - others));
    }
    // Put back instead of simply lowered: applyColumnState() can reach this through tile() with
    // the flag already up, and the rest of its restore still needs it.
    restoringColumns_ = restoring;
}

Rect TableView::rectOfColumn(long column) const
{
    if (column < 0 || column >= numberOfColumns())
        return {};
    if (columns_[size_t(column)]->isHidden())
        return {};
    double x = 0;
    for (long i = 0; i < column; ++i)
        x += columns_[size_t(i)]->isHidden() ? 0 : columns_[size_t(i)]->width();
    // ensureGeometry() leaves at least one entry in offsets_, even with no rows, so back() may be
    // read after it.
    ensureGeometry();
    return {x, 0, columns_[size_t(column)]->width(), std::max(height(), offsets_.back())};
}

// ---------------------------------------------------------------------------
// Row geometry

long TableView::numberOfRows() const
{
    // A negative rows_ means "not asked yet". The data source is asked once and the answer kept,
    // so a change in its rows stays unnoticed until the table is told through a reload, insert or
    // remove. Negative answers count as 0.
    if (rows_ < 0)
        rows_ = dataSource_ ? std::max(0L, dataSource_->numberOfRowsInTableView(const_cast<TableView*>(this))) : 0;
    return rows_;
}

void TableView::ensureGeometry() const
{
    if (heightsValid_)
        return;
    const long n = numberOfRows();
    // One entry more than there are rows: entry r is the top of row r and the last entry is the
    // total height. Heights of 20, 30 and 20 give 0, 20, 50, 70, so a row's height is the
    // difference of two neighbours.
    offsets_.assign(size_t(n) + 1, 0.0);
    double y = 0;
    auto* self = const_cast<TableView*>(this);
    for (long r = 0; r < n; ++r) {
        offsets_[size_t(r)] = y;
        // A negative height from the delegate asks for the default rowHeight_; 0 is taken
        // literally and gives a row that takes no space.
        double h = delegate_ ? delegate_->tableViewHeightOfRow(self, r) : -1;
        if (h < 0)
            h = rowHeight_;
        y += std::max(0.0, h);
    }
    offsets_[size_t(n)] = y;
    heightsValid_ = true;
}

// The two go together because offsets_ is sized by the row count; a new count with old offsets
// would be indexed past its end.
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
    // Finds the last row starting at or above the rectangle's top. With offsets 0, 20, 50, 70 and
    // a rectangle from y 20 to 50, first is 1 and last is 2, so row 1 alone is returned: rows that
    // merely touch an edge are left out.
    long first = long(std::upper_bound(begin, end, r.minY()) - begin) - 1;
    // A rectangle starting above the table gives -1 here, which becomes row 0. One starting below
    // the rows gives n, and the comparison further down turns that into an empty range.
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
    // With offsets 0, 20, 50, 70 a y of 20 hits row 1, and a y of 70 gives 3, which is no row, so
    // the answer is -1. A row of height 0 shares its offset with the next one and is passed over.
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

// Sizes the table to its rows and its scroll view, then fits the last column. Call it after a
// change to rows, heights or column widths; it also asks for another viewWillDraw() pass.
void TableView::tile()
{
    // Setting the frame or tiling the scroll view below can move the bounds, and the handler for
    // that calls tile() again. The flag turns such nested calls into nothing.
    if (tiling_)
        return;
    tiling_ = true;
    ensureGeometry();
    double w = width(), minH = 0;
    if (ScrollView* sv = enclosingScrollView(); sv && sv->documentView() == this) {
        w = sv->contentSize().width;
        minH = sv->contentSize().height;
        // With a horizontal scroller the table is as wide as its columns need
        // (the last one at its least), and scrolls sideways under its header.
        if (sv->hasHorizontalScroller()) {
            long last = long(columns_.size()) - 1;
            while (last > 0 && columns_[size_t(last)]->isHidden())
                --last;
            // The last resizable column counts with its minimum, not its present width, which may
            // be stretched. With 100, 200 and a last column of minimum 50 stretched to 400, 350 is
            // needed; counting 400 would keep the table from ever narrowing with its scroll view.
            double needed = 0;
            for (long i = 0; i <= last; ++i)
                if (!columns_[size_t(i)]->isHidden())
                    needed += i == last && (columns_[size_t(i)]->resizingMask() & TableColumn::AutoresizingMask)
                                  ? columns_[size_t(i)]->minWidth()
                                  : columns_[size_t(i)]->width();
            w = std::max(w, needed);
        }
    }
    // At least as tall as the scroll view's content area, so that the space below a short list
    // still belongs to the table and a click there reaches mouseDown(), which clears the
    // selection.
    const double h = std::max(offsets_.back(), minH);
    if (w != width() || h != height()) {
        setFrameSize({w, h});
        // The scroll view places its bars for the new size now, shown or not.
        if (ScrollView* sv = enclosingScrollView(); sv && sv->documentView() == this)
            sv->tile();
    }
    // Comes after the resize because the fit reads width(), and before tiling_ drops because the
    // fit reports its width change to columnsDidChange(), which would tile again.
    sizeLastColumnToFit();
    tiling_ = false;
    setNeedsViewWillDraw();
}

void TableView::setFrame(const Rect& f)
{
    // Compared before the base call, after which frame() already returns the new rectangle.
    const bool resized = f.size != frame().size;
    const bool widthChanged = f.size.width != frame().size.width;
    View::setFrame(f);
    if (widthChanged)
        update();
    if (resized)
        setNeedsViewWillDraw();
}

void TableView::viewDidMoveToSuperview()
{
    // The table may have moved from one scroll view to another; a leftover connection would keep
    // reacting to the old one.
    disconnect(scrollConnection_);
    if (ScrollView* sv = enclosingScrollView(); sv && sv->documentView() == this) {
        headerDrawnAtX_ = sv->scrollOffset().x;
        scrollConnection_ = connect(sv, &ScrollView::boundsDidChange, this, [this, sv] {
            tile();
            viewWillDraw();
            // tile() has just raised this flag and queued a timer. As viewWillDraw() has now run,
            // lowering it makes that timer return without doing the work twice. Lowering it before
            // the call would lose that effect for requests made during it.
            willDrawScheduled_ = false;
            // The header draws its titles at the table's horizontal position:
            // it is drawn again when that moves (a table growing by rows
            // leaves it where it is; column changes redraw it themselves).
            const double x = sv->scrollOffset().x;
            if (header_ && x != std::exchange(headerDrawnAtX_, x))
                header_->update();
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
        // The selection is kept by row number, not by what the row shows; numbers past the new end
        // are dropped.
        if (r < n)
            kept.insert(r);
    }
    tile();
    update();
    // Left until the geometry is current, so that a delegate told of the change finds the table
    // already tiled. If no selected row was dropped, the delegate hears nothing.
    setSelection(std::move(kept));
}

void TableView::noteNumberOfRowsChanged()
{
    reloadData();
}

void TableView::noteHeightOfRowsWithIndexesChanged(const IndexSet&)
{
    // The given indexes are not used: a changed height moves the rows below it, so the offsets are
    // computed again as a whole.
    invalidateHeights();
    tile();
    update();
}

void TableView::reloadDataForRowIndexes(const IndexSet& rows, const IndexSet&)
{
    // Repaints the full rows, whichever columns are named, and does not ask for heights or the row
    // count again.
    for (long r : rows) {
        const Rect rr = rectOfRow(r);
        if (!rr.isEmpty())
            setNeedsDisplayInRect(rr);
    }
    setNeedsViewWillDraw();
}

void TableView::beginUpdates()
{
    // Calls may be nested; the table is tiled by the endUpdates() that brings the depth back to 0.
    // An unmatched endUpdates() is ignored.
    ++updateDepth_;
}

void TableView::endUpdates()
{
    if (updateDepth_ > 0)
        --updateDepth_;
    // Insertions and removals update the row count and selection at once, even inside a group;
    // what they leave for this point is the tiling and the repaint.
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
    // Indexes are positions in the finished table and are taken in ascending order, with n growing
    // as each is accepted. With rows 1 and 2 selected, inserting at 1 and 3 first moves the
    // selection to 2 and 3, then to 2 and 4.
    for (long at : rows) {
        if (at < 0 || at > n)
            continue;
        ++n;
        for (long& s : sel) {
            if (s >= at)
                ++s;
        }
    }
    // One run of new rows (a list filling in below its rows): the heights
    // known stay, the new rows' are asked for, the rows after move down.
    const long first = *rows.begin(), count = long(rows.size());
    // In a set without duplicates, last - first + 1 equals the count just when there are no gaps:
    // 3, 4, 5 gives 3 for 3 entries, while 3, 5 gives 3 for 2 and takes the slower path.
    const bool oneRun = *rows.rbegin() - first + 1 == count && first >= 0 && first + count <= n;
    std::optional<double> dirtyFrom;
    // The size test checks that offsets_ still describes the table as it was before the insertion.
    // It fails if some index was skipped above, and the heights are then all asked for again.
    if (heightsValid_ && oneRun && offsets_.size() == size_t(n - count) + 1) {
        dirtyFrom = offsets_[size_t(first)];
        rows_ = n;
        std::vector<double> added(static_cast<size_t>(count));
        double y = offsets_[size_t(first)];
        for (long r = first; r < first + count; ++r) {
            added[size_t(r - first)] = y;
            double h = delegate_ ? delegate_->tableViewHeightOfRow(this, r) : -1;
            if (h < 0)
                h = rowHeight_;
            y += std::max(0.0, h);
        }
        const double shift = y - offsets_[size_t(first)];
        for (size_t i = size_t(first); i < offsets_.size(); ++i)
            offsets_[i] += shift;
        // With offsets 0, 20, 50 and a row of height 10 inserted at 1, the added top is 20 and the
        // shift 10. The old entries from index 1 on become 30 and 60, and the result is 0, 20, 30,
        // 60.
        offsets_.insert(offsets_.begin() + first, added.begin(), added.end());
    } else {
        rows_ = n;
        heightsValid_ = false;
    }
    lastAnimation_ = animation;
    selection_ = IndexSet(sel.begin(), sel.end());  // a shift is no change of the chosen rows
    if (updateDepth_ > 0) {
        pendingTile_ = true;
    } else if (dirtyFrom) {
        // Only the new rows and those below them change.
        tile();
        // Rounded down so that with fractional row heights the repainted strip still includes the
        // whole unit in which the first new row starts.
        const double top = std::floor(*dirtyFrom);
        if (top < height())
            setNeedsDisplayInRect({0, top, width(), height() - top});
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
        // Unknown indexes are sorted out first, since the new row count and the selection shift
        // both depend on how many rows really go.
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
        // A surviving row moves up by the number of removed rows above it. With 2 and 5 selected
        // and 1 and 2 removed, row 2 is lost and 5 becomes 3.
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
    // Losing a selected row is a change the delegate must hear of, so it goes through
    // setSelection(). If the selected rows merely moved up, the same rows are still chosen and the
    // numbers are replaced quietly.
    if (lostSelected)
        setSelection(std::move(sel));
    else
        selection_ = std::move(sel);
}

// ---------------------------------------------------------------------------
// Selection

void TableView::setSelection(IndexSet rows)
{
    // An equal set ends here without a repaint or a notification. Otherwise selection_ is replaced
    // first, then selectionDidChange() runs and the delegate comes last, so both already see the
    // new rows.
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
    // Without extend and with no valid row, this clears the selection whatever allowsEmpty_ says;
    // mouseDown() applies that rule itself.
    IndexSet next = extend ? selection_ : IndexSet{};
    next.insert(valid.begin(), valid.end());
    // In a single-selection table the highest newly given row wins: extending a selection of 5 by
    // 3 leaves 3. If no given row was valid, the first row already selected stays.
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
    // Many requests within one pass of the event loop end in a single viewWillDraw().
    if (willDrawScheduled_)
        return;
    willDrawScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        // The flag may have been lowered in the meantime by displayIfNeeded() or by a scroll,
        // which did the work already. With this as the timer's context, Qt does not run the lambda
        // once the table is destroyed.
        if (!willDrawScheduled_)
            return;
        willDrawScheduled_ = false;
        viewWillDraw();
    });
}

void TableView::displayIfNeeded()
{
    // Lowered before the call, so that a request made while viewWillDraw() runs is kept and served
    // by a later pass.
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
    for (unsigned long i = 0; i < range.length; ++i) {
        const long r = long(range.location + i);
        const Rect rr = rectOfRow(r);
        if (highlight_ == TableViewSelectionHighlightStyle::Regular && isRowSelected(r))
            ctx.fillRect(rr, selectionColor_);
        if (dataSource_ && !columns_.empty())
            drawRow(r, dirty, ctx);
    }
    // Drawn after the rows, as a selected row's fill would cover the lines.
    if (grid_ != TableViewGridNone)
        drawGridInClipRect(dirty, ctx);
}

void TableView::drawRow(long row, const Rect& clip, DrawContext& ctx)
{
    // The override point for a whole row: OutlineView adds its triangle here after the cells.
    drawCellsOfRow(row, clip, ctx);
}

void TableView::drawCellsOfRow(long row, const Rect& clip, DrawContext& ctx)
{
    // Every cell whose frame (widened over its span) meets the clip is drawn
    // whole, so that a cell spanning into the clip from the left shows.
    for (long c = 0; c < numberOfColumns(); ++c) {
        if (columns_[size_t(c)]->isHidden())
            continue;
        const Rect frame = frameOfCellAtColumn(c, row);
        if (frame.isEmpty() || !frame.intersects(clip))
            continue;
        TableCell* cell = preparedCellAtColumn(c, row);
        // The value is known only after the cell is prepared, so this test cannot come earlier. It
        // spares empty text cells the painter save, clip and restore. A cell covered by a span was
        // already passed over above through its empty frame.
        if (!cell || (cell->kind() == TableCell::Kind::Text && cell->stringValue().isEmpty()))
            continue;
        cell->drawWithFrame(frame, ctx);
    }
}

// Walks the cells as drawCellsOfRow() does, with the same frames and visibility tests, so that
// what gets prepared is what a later paint asks for. The delegate's willDisplayCell() runs here as
// well, for cells that are not being painted yet.
void TableView::prepareCellsInRect(const Rect& rect)
{
    if (!dataSource_ || columns_.empty())
        return;
    const RowRange range = rowsInRect(rect);
    if (range.location == (unsigned long)NotFound)
        return;
    for (unsigned long i = 0; i < range.length; ++i) {
        const long row = long(range.location + i);
        for (long c = 0; c < numberOfColumns(); ++c) {
            if (columns_[size_t(c)]->isHidden())
                continue;
            const Rect frame = frameOfCellAtColumn(c, row);
            if (frame.isEmpty() || !frame.intersects(rect))
                continue;
            if (TableCell* cell = preparedCellAtColumn(c, row))
                cell->prepareToDrawWithFrame(frame, *this);
        }
    }
}

void TableView::drawGridInClipRect(const Rect& clip, DrawContext& ctx)
{
    const RowRange range = rowsInRect(clip);
    const long n = numberOfColumns();
    for (unsigned long i = 0; i < range.length; ++i) {
        const long r = long(range.location + i);
        const Rect R = rectOfRow(r);
        if (grid_ & TableViewSolidHorizontalGridLine)
            ctx.fillRect({R.x(), R.maxY() - 1, R.width(), 1}, gridColor_);
        if (!(grid_ & TableViewSolidVerticalGridLine) || n == 0)
            continue;
        // One line at each edge of a drawn cell; a shared edge gets one line.
        double lastEdge = -1;
        for (long c = 0; c < n;) {
            long s = spanOfCell(c, r);
            if (s < 0)
                s = 1;
            if (s == 0 || columns_[size_t(c)]->isHidden()) {
                ++c;
                continue;
            }
            const Rect F = frameOfCellAtColumn(c, r);
            if (!F.isEmpty()) {
                // For cells from 0 to 50 and 50 to 120, the first draws a line at 49 and the
                // second finds its left edge equal to lastEdge and draws just the one at 119. A
                // left line appears where the cell before did not end at the same place, and never
                // at the table's own left edge.
                const double L = std::floor(F.x()), E = std::floor(F.maxX());
                if (L != lastEdge && L > 0)
                    ctx.fillRect({L - 1, F.y(), 1, F.height()}, gridColor_);
                ctx.fillRect({E - 1, F.y(), 1, F.height()}, gridColor_);
                lastEdge = E;
            }
            // Jumps over the columns the span covers, so no line is drawn through a spanning cell.
            c += s;
        }
    }
}

bool TableView::mouseUp(const MouseEvent&)
{
    // Completes a plain click inside a multiple selection that did not turn into a drag. The row
    // is checked again because rows may have gone between press and release.
    if (selectOnUp_ >= 0 && selectOnUp_ < numberOfRows())
        selectRowIndexes({selectOnUp_}, false);
    selectOnUp_ = -1;
    pressRow_ = -1;
    return true;
}

bool TableView::mouseDown(const MouseEvent& e)
{
    setFocus(Qt::MouseFocusReason);
    selectOnUp_ = -1;
    const long row = rowAtPoint(e.locationInView);
    clickedRow_ = row;
    pressAt_ = e.locationInView;
    pressRow_ = row;
    if (row < 0) {
        if (allowsEmpty_)
            deselectAll();
        return true;
    }
    // A refused row keeps the selection as it was, and no cell is toggled. pressRow_ is already
    // set, so the row can still be dragged.
    if (delegate_ && !delegate_->tableViewShouldSelectRow(this, row))
        return true;
    if (multiple_ && (e.modifiers & Qt::ControlModifier)) {
        if (isRowSelected(row)) {
            // When an empty selection is not allowed, a Control click leaves the last selected row
            // selected.
            if (allowsEmpty_ || selection_.size() > 1)
                deselectRow(row);
        } else {
            selectRowIndexes({row}, true);
        }
    } else if (multiple_ && (e.modifiers & Qt::ShiftModifier) && anchorRow_ >= 0) {
        IndexSet range;
        for (long r = std::min(anchorRow_, row); r <= std::max(anchorRow_, row); ++r)
            range.insert(r);
        // selectRowIndexes() moves the anchor to the end of the range, so it is put back. With the
        // anchor at 5, a Shift click on 8 selects 5 to 8; a further one on 3 must give 3 to 5, not
        // 3 to 8.
        const long anchor = anchorRow_;
        selectRowIndexes(range, false);
        anchorRow_ = anchor;
    } else if (isRowSelected(row) && selection_.size() > 1) {
        // A plain click inside a multiple selection keeps it until the button
        // comes up without a drag, so that the rows can be dragged together.
        selectOnUp_ = row;
    } else {
        selectRowIndexes({row}, false);
    }
    // Clicks with Control or Shift change the selection alone and do not toggle a check box or
    // button.
    if (!(e.modifiers & (Qt::ControlModifier | Qt::ShiftModifier)))
        clickCell(columnAtPoint(e.locationInView), row);
    if (delegate_)
        delegate_->tableViewClickedRow(this, row);
    return true;
}

void TableView::clickCell(long column, long row)
{
    if (column < 0 || row < 0 || !dataSource_)
        return;
    TableColumn* c = columns_[size_t(column)].get();
    // A click on the covered part of a spanning cell lands on a column with span 0 and is dropped
    // here.
    if (!c->isEditable() || spanOfCell(column, row) == 0)
        return;
    TableCell* cell = preparedCellAtColumn(column, row);
    if (!cell || cell->kind() == TableCell::Kind::Text || !cell->isEnabled())
        return;
    // A check box flips its value; a button flips between 0 and 1 from the state set on the cell.
    const QVariant next = cell->kind() == TableCell::Kind::CheckBox ? QVariant(!cell->objectValue().toBool()) : QVariant(cell->state() ? 0 : 1);
    dataSource_->setObjectValue(this, next, c, row);
    // The new value is not put into the cell. The repaint fetches it again from the data source,
    // so the row shows whatever the data source made of it.
    reloadDataForRowIndexes({row}, {column});
}

bool TableView::mouseDragged(const MouseEvent& e)
{
    if (pressRow_ < 0 || !dataSource_)
        return false;
    // Movement is measured from the press in both directions together, so a slightly shaky click
    // does not start a drag.
    if (std::hypot(e.locationInView.x - pressAt_.x, e.locationInView.y - pressAt_.y) < QApplication::startDragDistance())
        return false;
    // Dragging a selected row takes the whole selection along; dragging any other takes that row
    // alone and leaves the selection as it is.
    const IndexSet rows = isRowSelected(pressRow_) ? selection_ : IndexSet{pressRow_};
    auto mime = std::make_unique<QMimeData>();
    // On a refusal the press stays in force, so the data source is asked again at the next
    // movement.
    if (!dataSource_->writeRowsWithIndexes(this, rows, mime.get()))
        return false;
    // exec() does not return until the drag is over. The press is forgotten first, so that a
    // release does not reduce the selection to one row.
    pressRow_ = -1;
    selectOnUp_ = -1;
    auto* drag = new QDrag(this);
    // QDrag takes ownership of the data, hence the release(). Qt deletes the QDrag object itself
    // after the drag.
    drag->setMimeData(mime.release());
    const QImage image = dragImageForRows(rows);
    if (!image.isNull())
        drag->setPixmap(QPixmap::fromImage(image));
    // A refused or cancelled drag ends where it is: nothing slides back.
    drag->exec(Qt::DropActions(dragOperations_) | Qt::CopyAction, Qt::CopyAction);
    return true;
}

bool TableView::rightMouseDown(const MouseEvent& e)
{
    Menu* menu = menuForEvent(e);
    if (!menu)
        return false;
    menu->popUpMenuPositioningItem(nullptr, e.locationInView, this);
    return true;
}

void TableView::mouseDoubleClickEvent(QMouseEvent* e)
{
    const long row = rowAtPoint(pointFromQt(e->position()));
    // The base handler is not called, so from here the second press neither changes the selection
    // nor toggles a cell.
    clickedRow_ = row;
    if (row >= 0 && delegate_)
        delegate_->tableViewDoubleClickRow(this, row);
}

void TableView::keyPressEvent(QKeyEvent* e)
{
    const long n = numberOfRows();
    // Keypad is allowed through because some platforms set it for the arrow keys. With any other
    // modifier the key goes to the base class.
    if ((e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) && n > 0 && !(e->modifiers() & ~Qt::KeypadModifier)) {
        long cur = selectedRow();
        // With nothing selected, both keys go to row 0; at either end the selection stays put.
        long next = e->key() == Qt::Key_Down ? (cur < 0 ? 0 : std::min(n - 1, cur + 1)) : (cur < 0 ? 0 : std::max(0L, cur - 1));
        // A row the delegate refuses is not skipped over: the selection stays where it is and the
        // key still counts as handled.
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
    // The base class asks its data source for rows and values; the outline answers those questions
    // itself and takes its items from a separate outline source.
    setDataSource(this);
}

void OutlineView::setOutlineDataSource(OutlineViewDataSource* s)
{
    outlineSource_ = s;
    reloadData();
}

// Goes depth first, so an item's shown descendants follow it directly with higher levels. The
// methods that look for parents, siblings or the end of a subtree depend on that order. A null
// parent stands for the invisible root.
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
    // The flat list has to be current before the base reloads, since the base asks for the row
    // count in the course of it.
    rebuild();
    TableView::reloadData();
}

void OutlineView::expandItem(const void* item, bool children)
{
    if (!item || !outlineSource_ || !outlineSource_->isItemExpandable(this, item))
        return;
    // Items are remembered by pointer, so the outline source must return the same pointer for the
    // same item each time for it to stay expanded.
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
    // Expanded descendants keep their mark and open again together with this item. An item that
    // was not expanded causes no reload.
    if (expanded_.erase(item))
        reloadData();
}

const void* OutlineView::itemAtRow(long row) const
{
    return row >= 0 && row < long(flat_.size()) ? flat_[size_t(row)].item : nullptr;
}

// Searches the shown rows, so an item inside a collapsed parent gives -1.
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

// Null means either a top-level item or one that is not shown at the moment.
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
        // If the parent is collapsed or not shown, its children have no rows to remove.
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
        // The first row no deeper than the parent ends its subtree. For the root, parentLevel is
        // -1, so the walk goes to the end of the list.
        if (level <= parentLevel)
            break;
        // Direct children are counted, and deeper rows inherit the decision made for the child
        // above them. If the rows are A, A1 below it, and B, index 0 removes A and A1, and B
        // counts as child 1.
        if (level == parentLevel + 1) {
            ++childIndex;
            inRemoved = indexes.count(childIndex) > 0;
        }
        if (inRemoved)
            rows.insert(r);
    }
    // Goes from the bottom up so that the row numbers still to come stay valid. The expanded mark
    // goes too, since a new item created at the same address would otherwise appear expanded.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        expanded_.erase(flat_[size_t(*it)].item);
        flat_.erase(flat_.begin() + *it);
    }
    removeRowsAtIndexes(rows, animation);
}

namespace {
constexpr double kDisclosureSize = 14;
constexpr double kDisclosureGap = 4;
} // namespace

Rect OutlineView::disclosureRectOfRow(long row) const
{
    const void* item = itemAtRow(row);
    if (!item || !outlineSource_ || !outlineSource_->isItemExpandable(const_cast<OutlineView*>(this), item))
        return {};
    const Rect r = rectOfRow(row);
    // With an indentation_ of 16, a row of level 2 has its arrow at x 34. An empty rectangle,
    // returned above, is how callers see that a row has no arrow.
    return {r.x() + 2 + indentation_ * double(levelForRow(row)), r.midY() - kDisclosureSize / 2, kDisclosureSize, kDisclosureSize};
}

Rect OutlineView::frameOfCellAtColumn(long column, long row) const
{
    Rect f = TableView::frameOfCellAtColumn(column, row);
    if (column != 0 || f.isEmpty() || row < 0 || row >= long(flat_.size()))
        return f;
    // The outline column makes room for the level's indent and the arrow.
    const double inset = std::min(f.width(), 2 + indentation_ * double(flat_[size_t(row)].level) + kDisclosureSize + kDisclosureGap);
    return {f.x() + inset, f.y(), f.width() - inset, f.height()};
}

void OutlineView::drawRow(long row, const Rect& clip, DrawContext& ctx)
{
    TableView::drawRow(row, clip, ctx);
    const Rect d = disclosureRectOfRow(row);
    if (d.isEmpty())
        return;
    // A small triangle: pointing right when collapsed, down when expanded.
    QPainter& p = ctx.painter();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(isRowSelected(row) ? QColor(70, 70, 70) : QColor(120, 120, 120));
    const QRectF box = ctx.toQt(d).adjusted(3, 3, -3, -3);
    QPolygonF tri;
    if (isItemExpanded(itemAtRow(row)))
        tri << box.topLeft() << box.topRight() << QPointF(box.center().x(), box.bottom());
    else
        tri << box.topLeft() << box.bottomLeft() << QPointF(box.right(), box.center().y());
    p.drawPolygon(tri);
    p.restore();
}

bool OutlineView::mouseDown(const MouseEvent& e)
{
    const long row = rowAtPoint(e.locationInView);
    const Rect d = disclosureRectOfRow(row);
    // The arrow reacts 2 beyond each side and over the full height of the row, as y is not
    // compared. Such a press returns before the base sees it, so it does not change the selection
    // by a click or begin a drag.
    if (!d.isEmpty() && e.locationInView.x >= d.x() - 2 && e.locationInView.x <= d.maxX() + 2) {
        const void* item = itemAtRow(row);
        if (isItemExpanded(item))
            collapseItem(item);
        else
            expandItem(item);
        return true;
    }
    return TableView::mouseDown(e);
}

void OutlineView::keyPressEvent(QKeyEvent* e)
{
    const long row = selectedRow();
    const void* item = itemAtRow(row);
    if (item && !(e->modifiers() & ~Qt::KeypadModifier)) {
        // Right on a leaf or an already expanded item falls through to the base class.
        if (e->key() == Qt::Key_Right && !isItemExpanded(item) && outlineSource_ && outlineSource_->isItemExpandable(this, item)) {
            expandItem(item);
            return;
        }
        // Left first closes an expanded item; on any other it selects the parent. At the top level
        // it does nothing, but the key still counts as handled.
        if (e->key() == Qt::Key_Left) {
            if (isItemExpanded(item)) {
                collapseItem(item);
            } else if (const void* parent = parentForItem(item)) {
                const long pr = rowForItem(parent);
                if (pr >= 0)
                    selectRowIndexes({pr}, false);
            }
            return;
        }
    }
    TableView::keyPressEvent(e);
}

std::vector<const void*> OutlineView::itemsAtRows(const IndexSet& rows) const
{
    std::vector<const void*> out;
    for (long r : rows)
        if (const void* item = itemAtRow(r))
            out.push_back(item);
    return out;
}

void OutlineView::registerForDraggedType(const QString& type)
{
    draggedType_ = type;
    // An empty type turns dragging off both ways: drops are not accepted, and
    // writeRowsWithIndexes() refuses to start a drag.
    setAcceptDrops(!type.isEmpty());
    setDraggingSourceOperations(Qt::MoveAction);
}

bool OutlineView::writeRowsWithIndexes(TableView*, const IndexSet& rows, QMimeData* data)
{
    if (!outlineSource_ || draggedType_.isEmpty())
        return false;
    const std::vector<const void*> items = itemsAtRows(rows);
    return !items.empty() && outlineSource_->writeItems(this, items, data);
}

OutlineView::DropPlace OutlineView::dropPlaceAtPoint(Point p) const
{
    const long row = rowAtPoint(p);
    // Below the last row the drop goes to the end of the top level.
    if (row < 0 || !outlineSource_) {
        auto* self = const_cast<OutlineView*>(this);
        return {nullptr, outlineSource_ ? outlineSource_->numberOfChildrenOfItem(self, nullptr) : 0};
    }
    const Row& at = flat_[size_t(row)];
    long index = 0;
    // Counts the siblings above by walking up to the first shallower row, which is the parent.
    // Deeper rows on the way belong to earlier siblings and are not counted.
    for (long r = row - 1; r >= 0; --r) {
        if (flat_[size_t(r)].level < at.level)
            break;
        if (flat_[size_t(r)].level == at.level)
            ++index;
    }
    const Rect rect = rectOfRow(row);
    const double into = p.y - rect.y();  // the table is flipped: y runs down
    // On a row 20 high, the top 5 means before the item, the bottom 5 after it and the middle onto
    // it, which is returned as child index -1.
    if (into < rect.height() / 4)
        return {at.parent, index};
    if (into > rect.height() * 3 / 4) {
        // The row just below an expanded item is its first child, so a drop at its lower edge goes
        // in as child 0 and not after the whole subtree.
        if (isItemExpanded(at.item))
            return {at.item, 0};
        return {at.parent, index + 1};
    }
    return {at.item, -1};
}

bool OutlineView::dropAt(const DropPlace& place)
{
    // Asked again at the drop itself, so acceptDrop() is called for a place the source has just
    // agreed to.
    if (!outlineSource_ || outlineSource_->validateDrop(this, place.parent, place.childIndex) == DragOperationNone)
        return false;
    return outlineSource_->acceptDrop(this, place.parent, place.childIndex);
}

bool OutlineView::ownDrag(const QDropEvent* e) const
{
    return !draggedType_.isEmpty() && e->source() == this && e->mimeData() && e->mimeData()->hasFormat(draggedType_);
}

void OutlineView::showDropPlace(bool shown, const DropPlace& place)
{
    // Move events arrive in quick succession while the pointer is over the same place; this saves
    // a repaint for each.
    if (dropShown_ == shown && dropPlace_ == place)
        return;
    dropShown_ = shown;
    dropPlace_ = place;
    update();
}

void OutlineView::dragEnterEvent(QDragEnterEvent* e)
{
    // Accepted without looking at the place, since Qt sends no move events to a widget that
    // ignores the enter. Whether a place will do is settled on each move.
    if (ownDrag(e))
        e->accept();
    else
        e->ignore();
}

void OutlineView::dragMoveEvent(QDragMoveEvent* e)
{
    if (!ownDrag(e) || !outlineSource_) {
        showDropPlace(false, DropPlace());
        e->ignore();
        return;
    }
    const DropPlace place = dropPlaceAtPoint(pointFromQt(e->position()));
    if (outlineSource_->validateDrop(this, place.parent, place.childIndex) == DragOperationNone) {
        showDropPlace(false, DropPlace());
        e->ignore();
        return;
    }
    showDropPlace(true, place);
    e->setDropAction(Qt::MoveAction);
    e->accept();
}

void OutlineView::dragLeaveEvent(QDragLeaveEvent*)
{
    showDropPlace(false, DropPlace());
}

void OutlineView::dropEvent(QDropEvent* e)
{
    // Cleared before acceptDrop() can alter the tree, as dropPlace_ holds an item pointer that
    // need not outlive the change.
    showDropPlace(false, DropPlace());
    if (!ownDrag(e)) {
        e->ignore();
        return;
    }
    if (dropAt(dropPlaceAtPoint(pointFromQt(e->position())))) {
        e->setDropAction(Qt::MoveAction);
        e->accept();
    } else {
        e->ignore();
    }
}

void OutlineView::drawRect(const Rect& dirty, DrawContext& ctx)
{
    TableView::drawRect(dirty, ctx);
    if (!dropShown_)
        return;
    const QColor accent(52, 132, 228);
    const long parentRow = dropPlace_.parent ? rowForItem(dropPlace_.parent) : -1;
    if (dropPlace_.childIndex < 0) {
        if (parentRow >= 0) {
            const Rect r = rectOfRow(parentRow);
            ctx.strokeRect({r.x() + 1, r.y() + 1, r.width() - 2, r.height() - 2}, accent, 2);
        }
        return;
    }
    // A line where the dropped rows will go: above the child now at the
    // index, or below the parent's last shown descendant.
    const long level = dropPlace_.parent ? levelForRow(parentRow) + 1 : 0;
    long count = -1;
    double y = parentRow >= 0 ? rectOfRow(parentRow).maxY() : 0;
    // Leaves y at the bottom of the last row passed, so an index past the last child puts the line
    // below the parent's whole subtree. With A, its child A1, and B at the top level, index 1
    // gives the top of B and index 2 the bottom of B.
    for (long r = parentRow + 1; r < long(flat_.size()); ++r) {
        if (flat_[size_t(r)].level < level)
            break;
        if (flat_[size_t(r)].level == level && ++count == dropPlace_.childIndex) {
            y = rectOfRow(r).y();
            break;
        }
        y = rectOfRow(r).maxY();
    }
    // The same inset as the text of a row at that level, so the line's start shows the depth at
    // which the rows will land.
    const double x = 2 + indentation_ * double(level) + kDisclosureSize + kDisclosureGap;
    ctx.fillRect({x, std::max(0.0, y - 1), std::max(0.0, width() - x - 4), 2}, accent);
}

} // namespace platform::ui

// ---------------------------------------------------------------------------
// TableHeaderView

namespace platform::ui {

namespace {
// Reaches this far to both sides of a column's right edge, so the strip that takes hold of it is 6
// wide.
constexpr double kResizeGrip = 3;
const QColor kHeaderTop(250, 250, 250), kHeaderBottom(232, 232, 232), kHeaderLine(200, 200, 200), kHeaderText(60, 60, 60);
} // namespace

TableHeaderView::TableHeaderView(const Rect& frame) : View(frame) {}

void TableHeaderView::setTableView(TableView* table)
{
    table_ = table;
    if (table_ && table_->headerView() != this)
        table_->setHeaderView(this);
    update();
}

Rect TableHeaderView::headerRectOfColumn(long column) const
{
    if (!table_)
        return {};
    const Rect c = table_->rectOfColumn(column);
    if (c.isEmpty())
        return {};
    // The header does not scroll; it subtracts the table's horizontal position. With the table
    // scrolled by 120, a column at 300 is drawn at 180. columnAtPoint() below adds the same amount
    // back.
    return {c.x() - table_->visibleRect().x(), 0, c.width(), height()};
}

long TableHeaderView::columnAtPoint(Point p) const
{
    if (!table_)
        return -1;
    return table_->columnAtPoint({p.x + table_->visibleRect().x(), 0});
}

long TableHeaderView::resizableEdgeAt(Point p) const
{
    if (!table_)
        return -1;
    for (long i = 0; i < table_->numberOfColumns(); ++i) {
        const Rect r = headerRectOfColumn(i);
        if (r.isEmpty())
            continue;
        // Looks at right edges only, so a press just inside the next column's left side still
        // resizes the column before it.
        if (std::abs(p.x - r.maxX()) <= kResizeGrip && (table_->tableColumns()[size_t(i)]->resizingMask() & TableColumn::UserResizingMask))
            return i;
    }
    return -1;
}

void TableHeaderView::drawRect(const Rect& dirty, DrawContext& ctx)
{
    (void)dirty;
    ctx.fillGradient(bounds(), kHeaderTop, kHeaderBottom, 270);
    ctx.fillRect({0, height() - 1, width(), 1}, kHeaderLine);
    if (!table_)
        return;
    QFont font = this->font();
    font.setPointSizeF(11);
    for (long i = 0; i < table_->numberOfColumns(); ++i) {
        const Rect r = headerRectOfColumn(i);
        if (r.isEmpty())
            continue;
        const TableColumn* c = table_->tableColumns()[size_t(i)].get();
        if (i == dragged_)
            ctx.fillRect(r, QColor(215, 215, 215));
        const QString indicator = c->indicatorImage();
        const double indicatorWidth = indicator.isEmpty() ? 0 : 12;
        // 5 on each side and 12 for an indicator: a column 100 wide has 78 for its title when
        // sorted and 90 otherwise.
        const Rect text{r.x() + 5, r.y(), std::max(0.0, r.width() - 10 - indicatorWidth), r.height()};
        ctx.drawText(QFontMetricsF(font).elidedText(c->title(), Qt::ElideRight, text.width()), text, font, kHeaderText);
        if (!indicator.isEmpty()) {
            // A small triangle: up for ascending, down for descending.
            QPainter& p = ctx.painter();
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(110, 110, 110));
            const QRectF box = ctx.toQt(Rect{r.maxX() - 14, r.midY() - 3, 8, 6});
            // Any other indicator name is drawn pointing down.
            const bool up = indicator == QLatin1String("NSAscendingSortIndicator");
            QPolygonF tri;
            if (up)
                tri << QPointF(box.left(), box.bottom()) << QPointF(box.right(), box.bottom()) << QPointF(box.center().x(), box.top());
            else
                tri << QPointF(box.left(), box.top()) << QPointF(box.right(), box.top()) << QPointF(box.center().x(), box.bottom());
            p.drawPolygon(tri);
            p.restore();
        }
        ctx.fillRect({r.maxX() - 1, r.y() + 3, 1, r.height() - 6}, kHeaderLine);
    }
}

bool TableHeaderView::mouseDown(const MouseEvent& e)
{
    moved_ = false;
    pressX_ = e.locationInView.x;
    resized_ = resizableEdgeAt(e.locationInView);
    // An edge takes precedence over the column under it, so a press is either a resize or a
    // possible click or drag, never both.
    pressed_ = resized_ >= 0 ? -1 : columnAtPoint(e.locationInView);
    if (resized_ >= 0)
        startWidth_ = table_->tableColumns()[size_t(resized_)]->width();
    return true;
}

bool TableHeaderView::mouseDragged(const MouseEvent& e)
{
    if (!table_)
        return false;
    const double dx = e.locationInView.x - pressX_;
    if (resized_ >= 0) {
        // Counted from the width at the press, not from the last movement. With a start of 100 and
        // a minimum of 40, moving 80 left gives 40 and coming back to 50 left gives 50, so the
        // edge stays with the pointer.
        table_->tableColumns()[size_t(resized_)]->setWidth(startWidth_ + dx);
        if (table_->delegate())
            table_->delegate()->columnIsResizing(table_, resized_);
        update();
        return true;
    }
    if (pressed_ < 0)
        return false;
    // Too small a movement still counts as a click. Once moved_ is set it stays set, so returning
    // to the starting point does not turn a drag back into one.
    if (!moved_ && std::abs(dx) < QApplication::startDragDistance())
        return true;
    moved_ = true;
    dragged_ = pressed_;
    // The dragged column trades places with a neighbour once the pointer
    // passes that neighbour's middle.
    const long over = columnAtPoint(e.locationInView);
    if (over >= 0 && over != dragged_) {
        // Swapping on entry would flicker with a wide neighbour. Drag A, 50 wide, over B at 50 to
        // 250: a swap at x 60 puts B at 0 to 200, still under the pointer, and the next move would
        // swap back. Waiting until past 150 leaves the pointer beyond B's new middle at 100.
        const Rect r = headerRectOfColumn(over);
        const bool pastMiddle = over > dragged_ ? e.locationInView.x > r.midX() : e.locationInView.x < r.midX();
        if (pastMiddle) {
            table_->moveColumn(dragged_, over);
            // The indexes follow the moved column, so the next movement and the release refer to
            // the same one.
            dragged_ = pressed_ = over;
        }
    }
    update();
    return true;
}

bool TableHeaderView::mouseUp(const MouseEvent&)
{
    TableView* table = table_;
    // The press state is taken and cleared before the delegate is called, so whatever the delegate
    // does finds the header at rest.
    const long resized = std::exchange(resized_, -1);
    const long pressed = std::exchange(pressed_, -1);
    const long dragged = std::exchange(dragged_, -1);
    update();
    if (!table || !table->delegate())
        return true;
    if (resized >= 0) {
        table->sizeLastColumnToFit();
        return true;
    }
    // A column that was dragged is reported as dragged even if it ended where it began, and not as
    // clicked, which would be taken for a request on that column's title.
    if (dragged >= 0)
        table->delegate()->didDragTableColumn(table, table->tableColumns()[size_t(dragged)].get());
    else if (pressed >= 0 && !moved_)
        table->delegate()->didClickTableColumn(table, table->tableColumns()[size_t(pressed)].get());
    return true;
}

bool TableHeaderView::rightMouseDown(const MouseEvent& e)
{
    if (!menu_)
        return false;
    menu_->popUpMenuPositioningItem(nullptr, e.locationInView, this);
    return true;
}

} // namespace platform::ui
