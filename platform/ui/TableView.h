#pragma once
// Table views with virtual rows: a flipped view as tall as its rows, whose
// geometry (row heights, the rectangle of a row, the rows in a rectangle) is
// computed from the delegate's heights without making anything per row.
// Rows are shown by views that the code above supplies (see the toolkit's
// dynamic table) or painted by the table itself: each column has one data
// cell (text, button or check box) that is set up for a row — its value from
// the data source, then the delegate's willDisplayCell — and drawn, so that a
// painted table makes nothing per row or per cell. A data source may let a
// cell span several columns (spanForTableColumn). The table keeps the
// selection, draws the selected rows unless told not to, and inserts,
// removes and reloads rows with the row-animation options 0 none, 1 fade and
// 16 slide up. A header view (TableHeaderView) shows the column titles, sort
// indicators and the header menu, and lets the user click, move and resize
// columns; a table with an autosave name keeps order, widths and hidden
// columns in the user defaults.
#include "platform/ui/View.h"

#include <QFont>
#include <QImage>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

class QMimeData;

namespace platform::ui {

class TableView;
class TableHeaderView;
class ScrollView;
class Menu;
struct MouseEvent;

using IndexSet = std::set<long>;

// The identifier of a view (the reuse identifier of row views); empty when
// none was given. Kept on the view itself.
void setViewIdentifier(View* view, const QString& identifier);
QString viewIdentifier(const View* view);
bool hasViewIdentifier(const View* view);

// The platform's not-found marker, the largest signed 64-bit value.
inline constexpr long NotFound = std::numeric_limits<long>::max();

// A run of rows: the first row and the count.
struct RowRange {
    unsigned long location = NotFound;
    unsigned long length = 0;
    bool operator==(const RowRange&) const = default;
    bool contains(long row) const { return location != (unsigned long)NotFound && row >= long(location) && row < long(location + length); }
};

enum TableViewAnimationOptions : unsigned {
    TableViewAnimationNone = 0,
    TableViewAnimationEffectFade = 1,
    TableViewAnimationEffectGap = 2,
    TableViewAnimationSlideUp = 16,
    TableViewAnimationSlideDown = 32,
};

enum TableViewGridStyle : unsigned {
    TableViewGridNone = 0,
    TableViewSolidVerticalGridLine = 1,
    TableViewSolidHorizontalGridLine = 2,
};

enum class TableViewSelectionHighlightStyle : int { None = -1, Regular = 0 };

// The drawing of one cell of a painted table. One object per column serves
// every row: the table sets it up for a row and draws it.
class TableCell {
public:
    enum class Kind { Text, Button, CheckBox };
    explicit TableCell(Kind kind = Kind::Text) : kind_(kind) {}
    virtual ~TableCell() = default;

    Kind kind() const { return kind_; }
    QVariant objectValue() const { return value_; }
    void setObjectValue(const QVariant& v) { value_ = v; }
    QString stringValue() const { return value_.toString(); }
    void setStringValue(const QString& s) { value_ = s; }
    // The colour the cell is drawn with (subclasses may answer another while highlighted).
    virtual QColor textColor() const { return textColor_; }
    void setTextColor(const QColor& c) { textColor_ = c; }
    Qt::Alignment alignment() const { return alignment_; }
    void setAlignment(Qt::Alignment a) { alignment_ = a; }
    // Clipping or truncating at the tail with an ellipsis.
    enum class LineBreak { Clipping, TruncatingTail };
    LineBreak lineBreakMode() const { return lineBreak_; }
    void setLineBreakMode(LineBreak m) { lineBreak_ = m; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }
    // Set while the cell is drawn in a selected row.
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h) { highlighted_ = h; }
    QFont font() const { return font_; }
    void setFont(const QFont& f) { font_ = f; }
    // Buttons and check boxes: the state (0 off, 1 on), the images for off
    // and on, and a title over the image.
    int state() const { return state_; }
    void setState(int s) { state_ = s; }
    QImage image() const { return image_; }
    void setImage(const QImage& i) { image_ = i; }
    QImage alternateImage() const { return alternateImage_; }
    void setAlternateImage(const QImage& i) { alternateImage_ = i; }
    QString title() const { return title_; }
    void setTitle(const QString& t) { title_ = t; }
    QColor titleColor() const { return titleColor_; }
    void setTitleColor(const QColor& c) { titleColor_ = c; }
    bool isBordered() const { return bordered_; }
    void setBordered(bool b) { bordered_ = b; }

    // Sets the per-row values back before the cell is set up for a row.
    virtual void prepareForReuse();
    virtual void drawWithFrame(const Rect& frame, DrawContext& ctx);
    // Draws the button's image into the cell (buttons and check boxes).
    virtual void drawImage(const QImage& image, const Rect& frame, DrawContext& ctx);
    // Works out what drawing the cell in the frame of the view needs,
    // drawing nothing.
    virtual void prepareToDrawWithFrame(const Rect& frame, const QWidget& in);
    // The text as drawn in the width (clipped or cut with an ellipsis).
    QString displayedText(double width) const;

private:
    Kind kind_;
    QVariant value_;
    QColor textColor_ = QColor(0, 0, 0);
    QColor titleColor_ = QColor(0, 0, 0);
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
    LineBreak lineBreak_ = LineBreak::TruncatingTail;
    bool enabled_ = true;
    bool highlighted_ = false;
    bool bordered_ = false;
    int state_ = 0;
    QFont font_;
    QImage image_, alternateImage_;
    QString title_;
};

class TableColumn {
public:
    explicit TableColumn(const QString& identifier) : identifier_(identifier), cell_(std::make_unique<TableCell>()) {}
    QString identifier() const { return identifier_; }
    double width() const { return width_; }
    void setWidth(double w);
    double minWidth() const { return minWidth_; }
    void setMinWidth(double w) { minWidth_ = w; }
    double maxWidth() const { return maxWidth_; }
    void setMaxWidth(double w) { maxWidth_ = w; }
    enum ResizingMask : unsigned { NoResizing = 0, AutoresizingMask = 1, UserResizingMask = 2 };
    unsigned resizingMask() const { return resizing_; }
    void setResizingMask(unsigned m) { resizing_ = m; }
    // The header's title.
    QString title() const { return title_; }
    void setTitle(const QString& t);
    bool isHidden() const { return hidden_; }
    void setHidden(bool h);
    bool isEditable() const { return editable_; }
    void setEditable(bool e) { editable_ = e; }
    // The header's sort indicator: "NSAscendingSortIndicator",
    // "NSDescendingSortIndicator" or empty for none.
    QString indicatorImage() const { return indicator_; }
    void setIndicatorImage(const QString& name);
    // The cell that draws this column's rows.
    TableCell* dataCell() const { return cell_.get(); }
    void setDataCell(std::unique_ptr<TableCell> cell) { cell_ = cell ? std::move(cell) : std::make_unique<TableCell>(); }
    TableView* tableView() const { return table_; }

private:
    friend class TableView;
    QString identifier_;
    QString title_;
    QString indicator_;
    double width_ = 100;
    double minWidth_ = 10;
    double maxWidth_ = 1e12;
    unsigned resizing_ = AutoresizingMask | UserResizingMask;
    bool hidden_ = false;
    bool editable_ = true;
    std::unique_ptr<TableCell> cell_;
    TableView* table_ = nullptr;
};

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual long numberOfRowsInTableView(TableView*) { return 0; }
    // The value the table's own drawing shows in a cell when no row view covers it.
    virtual QVariant objectValueForTableColumn(TableView*, TableColumn*, long) { return {}; }
    // How many columns the cell covers: 1 its own, 0 none (it is not drawn),
    // n its own and the n - 1 to its right. Negative: the data source does
    // not say, and the table lays the row out as a plain table.
    virtual long spanForTableColumn(TableView*, TableColumn*, long) { return -1; }
    // A click on a button or check-box cell of an editable column.
    virtual void setObjectValue(TableView*, const QVariant&, TableColumn*, long) {}
    // Rows dragged out of the table: the data to carry; false refuses the drag.
    virtual bool writeRowsWithIndexes(TableView*, const IndexSet&, QMimeData*) { return false; }
};

class TableViewDelegate {
public:
    virtual ~TableViewDelegate() = default;
    // The height of one row; answer a negative value to use the table's rowHeight.
    virtual double tableViewHeightOfRow(TableView*, long) { return -1; }
    virtual bool tableViewShouldSelectRow(TableView*, long) { return true; }
    // After every change of the selected rows, once per change.
    virtual void tableViewSelectionDidChange(TableView*) {}
    // A double click on a row.
    virtual void tableViewDoubleClickRow(TableView*, long) {}
    // A single click on a row, after the selection followed it.
    virtual void tableViewClickedRow(TableView*, long) {}
    // The cell that draws the column in the row; null for the column's own.
    virtual TableCell* dataCellForTableColumn(TableView*, TableColumn*, long) { return nullptr; }
    // Just before a painted cell is drawn, after its value was set.
    virtual void willDisplayCell(TableView*, TableCell*, TableColumn*, long) {}
    // Header clicks and moves, and each step of a column the user resizes.
    virtual void didClickTableColumn(TableView*, TableColumn*) {}
    virtual void didDragTableColumn(TableView*, TableColumn*) {}
    virtual void columnIsResizing(TableView*, long column) { (void)column; }
};

class TableView : public View {
    Q_OBJECT
public:
    explicit TableView(const Rect& frame = {});
    ~TableView() override;

    bool isFlipped() const override { return true; }

    TableViewDataSource* dataSource() const { return dataSource_; }
    void setDataSource(TableViewDataSource* d) { dataSource_ = d; invalidateRows(); }
    TableViewDelegate* delegate() const { return delegate_; }
    void setDelegate(TableViewDelegate* d) { delegate_ = d; invalidateHeights(); }

    // Columns
    void addTableColumn(std::unique_ptr<TableColumn> column);
    const std::vector<std::unique_ptr<TableColumn>>& tableColumns() const { return columns_; }
    long numberOfColumns() const { return long(columns_.size()); }
    TableColumn* tableColumnWithIdentifier(const QString& id) const;
    enum class ColumnAutoresizingStyle { None = 0, Uniform = 1, Sequential = 2, ReverseSequential = 3, LastColumnOnly = 4, FirstColumnOnly = 5 };
    ColumnAutoresizingStyle columnAutoresizingStyle() const { return columnStyle_; }
    void setColumnAutoresizingStyle(ColumnAutoresizingStyle s) { columnStyle_ = s; }
    void sizeLastColumnToFit();
    // A hidden column has an empty rectangle and takes no width.
    Rect rectOfColumn(long column) const;
    // The index of the column with the identifier, or -1.
    long columnWithIdentifier(const QString& id) const;
    // Moves a column to another index (the header's drag does this).
    void moveColumn(long from, long to);
    // The columns that meet the rectangle: the first index and the count.
    RowRange columnsInRect(const Rect& r) const;
    // The column under the point, or -1.
    long columnAtPoint(Point p) const;
    // The frame a cell is drawn in: the row's part of its column, widened
    // over the columns a span covers; empty for a span of 0.
    virtual Rect frameOfCellAtColumn(long column, long row) const;
    Rect standardFrameOfCell(long column, long row) const;
    // The span the data source gives (negative when it does not say).
    long spanOfCell(long column, long row) const;
    // The cell that draws the column in the row, set up as for drawing: the
    // delegate's or the column's own cell, with its value and willDisplayCell.
    TableCell* preparedCellAtColumn(long column, long row);
    // Sets up the cells of the rows in the rectangle as a paint of it would,
    // drawing nothing: what their texts come to is ready for the paint then.
    void prepareCellsInRect(const Rect& rect);
    // Called by the columns when a title, width, indicator or visibility changed.
    void columnsDidChange();
    // A column's width changed: as columnsDidChange, and a change not made by
    // the fitting is the fitted column's own width.
    void columnWidthDidChange(const TableColumn* column);

    // The header (placed above the table by whoever builds it).
    TableHeaderView* headerView() const { return header_; }
    void setHeaderView(TableHeaderView* header);
    // Keeps column order, widths and hidden columns under the name in the
    // user defaults; setting a name applies what was kept under it.
    QString autosaveName() const { return autosaveName_; }
    void setAutosaveName(const QString& name);
    void saveColumnState() const;
    static QString autosaveKey(const QString& name) { return QStringLiteral("TableView Columns ") + name; }

    // The context menu of a right click (none by default); the table pops it up.
    virtual Menu* menuForEvent(const MouseEvent& e);
    // The image shown under the pointer while rows are dragged.
    virtual QImage dragImageForRows(const IndexSet& rows);
    // Drags out of a table are copies unless the table says otherwise.
    int draggingSourceOperations() const { return dragOperations_; }
    void setDraggingSourceOperations(int ops) { dragOperations_ = ops; }

    // Rows
    long numberOfRows() const;
    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double h) { rowHeight_ = h; invalidateHeights(); }
    Rect rectOfRow(long row) const;
    // The rows whose rectangles meet the rectangle.
    RowRange rowsInRect(const Rect& r) const;
    // The row under the point, or -1.
    long rowAtPoint(Point p) const;
    // The row of the last mouse click, or -1.
    long clickedRow() const { return clickedRow_; }
    // The part of the table that shows (its bounds outside a scroll view).
    Rect visibleRect() const;
    ScrollView* enclosingScrollView() const;
    void scrollRowToVisible(long row);

    virtual void reloadData();
    virtual void noteNumberOfRowsChanged();
    virtual void noteHeightOfRowsWithIndexesChanged(const IndexSet& rows);
    virtual void reloadDataForRowIndexes(const IndexSet& rows, const IndexSet& columns);

    // Row changes; inside beginUpdates/endUpdates the table settles once at the end.
    virtual void beginUpdates();
    virtual void endUpdates();
    virtual void insertRowsAtIndexes(const IndexSet& rows, unsigned animation);
    virtual void removeRowsAtIndexes(const IndexSet& rows, unsigned animation);
    int updateDepth() const { return updateDepth_; }
    // The options of the last insert or removal (what row views animate with).
    unsigned lastRowAnimation() const { return lastAnimation_; }

    // Selection
    IndexSet selectedRowIndexes() const { return selection_; }
    // The lowest selected row, or -1.
    long selectedRow() const { return selection_.empty() ? -1 : *selection_.begin(); }
    long numberOfSelectedRows() const { return long(selection_.size()); }
    bool isRowSelected(long row) const { return selection_.count(row) > 0; }
    virtual void selectRowIndexes(const IndexSet& rows, bool extend);
    virtual void deselectRow(long row);
    void deselectAll();
    bool allowsMultipleSelection() const { return multiple_; }
    void setAllowsMultipleSelection(bool m) { multiple_ = m; }
    bool allowsEmptySelection() const { return allowsEmpty_; }
    void setAllowsEmptySelection(bool e) { allowsEmpty_ = e; }
    TableViewSelectionHighlightStyle selectionHighlightStyle() const { return highlight_; }
    void setSelectionHighlightStyle(TableViewSelectionHighlightStyle s) { highlight_ = s; update(); }

    // Look
    unsigned gridStyleMask() const { return grid_; }
    void setGridStyleMask(unsigned m) { grid_ = m; update(); }
    QColor backgroundColor() const { return background_; }
    void setBackgroundColor(const QColor& c) { background_ = c; update(); }
    QColor gridColor() const { return gridColor_; }
    void setGridColor(const QColor& c) { gridColor_ = c; update(); }
    bool hasHeaderView() const { return header_ != nullptr; }
    // The fill of selected rows.
    QColor selectionColor() const { return selectionColor_; }
    void setSelectionColor(const QColor& c) { selectionColor_ = c; update(); }

    // Runs before the table is drawn and whenever the shown rows may have
    // changed; subclasses place their row views here.
    virtual void viewWillDraw() {}
    // Runs the pending viewWillDraw now.
    void displayIfNeeded();
    // Asks for a viewWillDraw on the next turn of the loop (coalesced).
    void setNeedsViewWillDraw();

    bool acceptsFirstResponder() const override { return true; }
    void setFrame(const Rect& frame) override;

    // Lays the table out again: its height from the rows, its width from the
    // enclosing clip view, the last column to the width.
    void tile();

protected:
    void drawRect(const Rect& dirty, DrawContext& ctx) override;
    virtual void drawBackgroundInClipRect(const Rect& clip, DrawContext& ctx);
    // Draws the painted cells of a row that meet the clip rectangle.
    virtual void drawRow(long row, const Rect& clip, DrawContext& ctx);
    virtual void drawGridInClipRect(const Rect& clip, DrawContext& ctx);
    bool mouseDown(const MouseEvent& e) override;
    bool mouseDragged(const MouseEvent& e) override;
    bool mouseUp(const MouseEvent& e) override;
    bool rightMouseDown(const MouseEvent& e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void viewDidMoveToSuperview() override;
    // Called after the selected rows changed, before the delegate hears of it.
    virtual void selectionDidChange() {}

    void invalidateRows();
    void invalidateHeights();

private:
    void ensureGeometry() const;
    void setSelection(IndexSet rows);
    void drawCellsOfRow(long row, const Rect& clip, DrawContext& ctx);
    // A click on a button or check-box cell: its value goes to the data source.
    void clickCell(long column, long row);
    void applyColumnState();

    TableHeaderView* header_ = nullptr;
    QString autosaveName_;
    QColor selectionColor_ = QColor(200, 220, 245);
    int dragOperations_ = Qt::CopyAction;
    Point pressAt_;
    long pressRow_ = -1;
    long selectOnUp_ = -1;
    bool restoringColumns_ = false;
    // The column last fitted to the table's width and the width it has of
    // its own, given back when another column becomes the last and kept by
    // the autosave in place of the fitted one.
    QString fittedColumn_;
    double fittedOwnWidth_ = 0;

    TableViewDataSource* dataSource_ = nullptr;
    TableViewDelegate* delegate_ = nullptr;
    std::vector<std::unique_ptr<TableColumn>> columns_;
    ColumnAutoresizingStyle columnStyle_ = ColumnAutoresizingStyle::LastColumnOnly;
    double rowHeight_ = 20;
    mutable long rows_ = -1;                 // -1: ask the data source
    mutable std::vector<double> offsets_;    // top of each row, and the total at the end
    mutable bool heightsValid_ = false;
    IndexSet selection_;
    long anchorRow_ = -1;
    long clickedRow_ = -1;
    bool multiple_ = false;
    bool allowsEmpty_ = true;
    TableViewSelectionHighlightStyle highlight_ = TableViewSelectionHighlightStyle::Regular;
    unsigned grid_ = TableViewGridNone;
    QColor background_ = Qt::white;
    QColor gridColor_ = QColor(220, 220, 220);
    int updateDepth_ = 0;
    bool pendingTile_ = false;
    unsigned lastAnimation_ = TableViewAnimationNone;
    bool willDrawScheduled_ = false;
    bool tiling_ = false;
    QMetaObject::Connection scrollConnection_;
    // The horizontal scroll position the header was last drawn for.
    double headerDrawnAtX_ = 0;
};

// The header of a table: one title per shown column with the sort
// indicator, a click that the table's delegate hears, a drag that moves a
// column, a drag on a column's right edge that resizes it (the delegate hears
// every step), and a menu on a right click. It follows the table's columns
// and its horizontal position.
class TableHeaderView : public View {
    Q_OBJECT
public:
    explicit TableHeaderView(const Rect& frame = {});
    bool isFlipped() const override { return true; }

    TableView* tableView() const { return table_; }
    void setTableView(TableView* table);
    // The column being resized, or -1.
    long resizedColumn() const { return resized_; }
    // The column being dragged, or -1.
    long draggedColumn() const { return dragged_; }
    Menu* menu() const { return menu_; }
    void setMenu(Menu* m) { menu_ = m; }
    // The header rectangle of a column (empty for a hidden one).
    Rect headerRectOfColumn(long column) const;
    long columnAtPoint(Point p) const;

protected:
    void drawRect(const Rect& dirty, DrawContext& ctx) override;
    bool mouseDown(const MouseEvent& e) override;
    bool mouseDragged(const MouseEvent& e) override;
    bool mouseUp(const MouseEvent& e) override;
    bool rightMouseDown(const MouseEvent& e) override;

private:
    long resizableEdgeAt(Point p) const;
    TableView* table_ = nullptr;
    Menu* menu_ = nullptr;
    long resized_ = -1;
    long dragged_ = -1;
    long pressed_ = -1;
    bool moved_ = false;
    double pressX_ = 0;
    double startWidth_ = 0;
};

// A table whose rows are the expanded items of a tree. Items are handles that
// the data source gives out (null is the root). Expandable rows show a
// disclosure arrow (a click on it, or Right and Left, expands and collapses).
//
// Rows can be dragged within the outline: the data source writes the dragged
// items under the outline's private type, and a drop is offered to it as a
// parent and a child index (-1: onto the parent itself). Only a drag that
// began in the same outline is offered, so the data source works from what it
// kept when the drag began, never from the dragged data.
class OutlineView;

class OutlineViewDataSource {
public:
    virtual ~OutlineViewDataSource() = default;
    virtual long numberOfChildrenOfItem(OutlineView*, const void* item) = 0;
    virtual const void* childOfItem(OutlineView*, long index, const void* item) = 0;
    virtual bool isItemExpandable(OutlineView*, const void*) { return false; }
    // Items dragged out of the outline: the data to carry; false refuses the drag.
    virtual bool writeItems(OutlineView*, const std::vector<const void*>&, QMimeData*) { return false; }
    // The drag operation a drop at the place would be (0: refused).
    virtual int validateDrop(OutlineView*, const void* parent, long childIndex) { (void)parent, (void)childIndex; return 0; }
    virtual bool acceptDrop(OutlineView*, const void* parent, long childIndex) { (void)parent, (void)childIndex; return false; }
};

class OutlineView : public TableView, private TableViewDataSource {
    Q_OBJECT
public:
    explicit OutlineView(const Rect& frame = {});

    OutlineViewDataSource* outlineDataSource() const { return outlineSource_; }
    void setOutlineDataSource(OutlineViewDataSource* s);

    void reloadData() override;
    void expandItem(const void* item, bool children = false);
    void collapseItem(const void* item);
    bool isItemExpanded(const void* item) const { return expanded_.count(item) > 0; }
    const void* itemAtRow(long row) const;
    long rowForItem(const void* item) const;
    long levelForRow(long row) const;
    const void* parentForItem(const void* item) const;
    double indentationPerLevel() const { return indentation_; }
    void setIndentationPerLevel(double i) { indentation_ = i; }
    // Removes the children at the indexes of the parent (and their shown
    // descendants) from the rows, as the data source already did.
    void removeItemsAtIndexes(const IndexSet& indexes, const void* parent, unsigned animation);

    // Drag operations answered by validateDrop.
    static constexpr int DragOperationNone = 0;
    static constexpr int DragOperationMove = 16;
    // The private type under which the outline's own rows are dragged; drops
    // of it are accepted from this outline only.
    QString draggedType() const { return draggedType_; }
    void registerForDraggedType(const QString& type);
    struct DropPlace {
        const void* parent = nullptr;
        long childIndex = -1;
        bool operator==(const DropPlace&) const = default;
    };
    // Where a drop at the point goes: above or below a row's middle half it
    // goes between rows, on the middle half onto the row, below every row
    // to the end of the top level.
    DropPlace dropPlaceAtPoint(Point p) const;
    // The place the pointer proposes while a drag hovers, when it is allowed.
    bool isDropPlaceShown() const { return dropShown_; }
    DropPlace shownDropPlace() const { return dropPlace_; }
    // Ends a drag of the outline's own rows at the place: asked first, then done.
    bool dropAt(const DropPlace& place);
    // The items of the rows (dragging, tests).
    std::vector<const void*> itemsAtRows(const IndexSet& rows) const;
    Rect frameOfCellAtColumn(long column, long row) const override;
    // The square of a row's disclosure arrow (empty for a row without children).
    Rect disclosureRectOfRow(long row) const;

protected:
    void drawRect(const Rect& dirty, DrawContext& ctx) override;
    void drawRow(long row, const Rect& clip, DrawContext& ctx) override;
    bool mouseDown(const MouseEvent& e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    long numberOfRowsInTableView(TableView*) override { return long(flat_.size()); }
    bool writeRowsWithIndexes(TableView*, const IndexSet& rows, QMimeData* data) override;
    // Whether the drag is one of this outline's own, over a place the data source allows.
    bool ownDrag(const QDropEvent* e) const;
    void showDropPlace(bool shown, const DropPlace& place);
    QString draggedType_;
    DropPlace dropPlace_;
    bool dropShown_ = false;
    void rebuild();
    void appendChildren(const void* parent, long level);
    struct Row {
        const void* item;
        const void* parent;
        long level;
    };
    OutlineViewDataSource* outlineSource_ = nullptr;
    std::vector<Row> flat_;
    std::set<const void*> expanded_;
    double indentation_ = 16;
};

} // namespace platform::ui
