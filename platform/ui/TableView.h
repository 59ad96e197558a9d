#pragma once
// Table views with virtual rows: a flipped view as tall as its rows, whose
// geometry (row heights, the rectangle of a row, the rows in a rectangle) is
// computed from the delegate's heights without making anything per row.
// Rows are shown by views that the code above supplies (see the toolkit's
// dynamic table) or by the table's own drawing of cell texts. The table keeps
// the selection, draws the selected rows unless told not to, and inserts,
// removes and reloads rows with the row-animation options 0 none, 1 fade and
// 16 slide up.
#include "platform/ui/View.h"

#include <QString>
#include <QVariant>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

namespace platform::ui {

class TableView;
class ScrollView;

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

class TableColumn {
public:
    explicit TableColumn(const QString& identifier) : identifier_(identifier) {}
    QString identifier() const { return identifier_; }
    double width() const { return width_; }
    void setWidth(double w) { width_ = std::clamp(w, minWidth_, maxWidth_); }
    double minWidth() const { return minWidth_; }
    void setMinWidth(double w) { minWidth_ = w; }
    double maxWidth() const { return maxWidth_; }
    void setMaxWidth(double w) { maxWidth_ = w; }
    enum ResizingMask : unsigned { NoResizing = 0, AutoresizingMask = 1, UserResizingMask = 2 };
    unsigned resizingMask() const { return resizing_; }
    void setResizingMask(unsigned m) { resizing_ = m; }
    QString title() const { return title_; }
    void setTitle(const QString& t) { title_ = t; }

private:
    QString identifier_;
    QString title_;
    double width_ = 100;
    double minWidth_ = 10;
    double maxWidth_ = 1e12;
    unsigned resizing_ = AutoresizingMask;
};

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual long numberOfRowsInTableView(TableView*) { return 0; }
    // The value the table's own drawing shows in a cell when no row view covers it.
    virtual QVariant objectValueForTableColumn(TableView*, TableColumn*, long) { return {}; }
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
    Rect rectOfColumn(long column) const;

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
    bool hasHeaderView() const { return false; }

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
    bool mouseDown(const MouseEvent& e) override;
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
};

// A table whose rows are the expanded items of a tree. Items are handles that
// the data source gives out (null is the root).
class OutlineView;

class OutlineViewDataSource {
public:
    virtual ~OutlineViewDataSource() = default;
    virtual long numberOfChildrenOfItem(OutlineView*, const void* item) = 0;
    virtual const void* childOfItem(OutlineView*, long index, const void* item) = 0;
    virtual bool isItemExpandable(OutlineView*, const void*) { return false; }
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

private:
    long numberOfRowsInTableView(TableView*) override { return long(flat_.size()); }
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
