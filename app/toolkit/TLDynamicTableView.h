#pragma once
// The table of every list: each visible row is shown by one row view that
// the delegate supplies. Before each drawing the table places views in the
// visible rows, hides the views of rows that scrolled away and keeps them in
// a bounded reuse pool, from which the delegate takes a view again by its
// identifier. Row views hear setSelected as the selection moves.
#include "app/toolkit/TLTableView.h"

#include <QPointer>
#include <algorithm>
#include <deque>
#include <map>

class TLDynamicTableView;

class TLDynamicTableViewDelegate : public platform::ui::TableViewDelegate {
public:
    // The view for the row, or null for none.
    virtual platform::ui::View* dynamicTableViewViewForRow(TLDynamicTableView* table, long row) = 0;
    // Before views are placed, whenever the visible rows differ from the last pass.
    virtual void dynamicTableViewChangedVisibleRows(TLDynamicTableView*, platform::ui::RowRange, platform::ui::RowRange) {}
    // A drag that moves a row; lists that reorder rows call it themselves.
    virtual bool tableViewAcceptDropFromRow(TLDynamicTableView*, long, long) { return false; }
};

class TLDynamicTableView : public TLTableView {
    Q_OBJECT
public:
    explicit TLDynamicTableView(const platform::ui::Rect& frame = {});
    ~TLDynamicTableView() override;

    // The platform table here never makes row views itself: rows are always
    // placed by this class.
    bool superclassSupportsCellViews() const { return false; }
    bool viewBased() const { return viewBased_; }
    void setViewBased(bool v) { viewBased_ = v; }
    bool drawsBackground() const { return drawsBackground_; }
    void setDrawsBackground(bool d) { drawsBackground_ = d; update(); }
    bool shouldPassScrollEventToParent() const { return passScroll_; }
    void setShouldPassScrollEventToParent(bool p) { passScroll_ = p; }
    bool controllerKeyProcessing() const { return controllerKeys_; }
    void setControllerKeyProcessing(bool c) { controllerKeys_ = c; }

    TLDynamicTableViewDelegate* dynamicDelegate() const;

    // The first pooled view with the identifier; it stays in the pool until a
    // placement pass puts it into a row.
    platform::ui::View* dequeueReusableCellWithIdentifier(const QString& identifier) const;
    platform::ui::View* cellForRowAtIndex(long row) const;
    platform::ui::View* cellForRowAtIndexPath(const IndexPath& p) const { return cellForRowAtIndex(p.row); }
    // The row holding the view, or NotFound.
    IndexPath indexPathForCell(const platform::ui::View* view) const;
    std::vector<platform::ui::View*> visibleCells() const;
    platform::ui::RowRange visibleRows() const { return visibleRows_; }

    // The pool: views kept for reuse, at most poolLimit (the larger of 20 and
    // twice the rows that show); the oldest go first beyond that.
    long pooledViewCount() const { return long(pool_.size()); }
    // A row view made ahead (a list readies its views before its first rows
    // arrive): kept hidden in the pool until a row takes it.
    void addReusableView(platform::ui::View* v);
    long poolLimit() const;
    // The row views the table holds now: placed ones and pooled ones.
    long rowViewCount() const;

    void reloadData() override;
    void noteHeightOfRowsWithIndexesChanged(const platform::ui::IndexSet& rows) override;
    void reloadDataForRowIndexes(const platform::ui::IndexSet& rows, const platform::ui::IndexSet& columns) override;
    void insertRowsAtIndexes(const platform::ui::IndexSet& rows, unsigned animation) override;
    // Rows put in below every row that holds a view, changing nothing of the
    // rows before them (the rest of a list's answer, a note at its end): the
    // views placed keep their rows and what they show, and only rows that
    // come into view get views. Rows at or above a placed one go in as
    // insertRowsAtIndexes puts them.
    void appendRowsAtIndexes(const platform::ui::IndexSet& rows);
    void removeRowsAtIndexes(const platform::ui::IndexSet& rows, unsigned animation) override;
    void selectRowIndexes(const platform::ui::IndexSet& rows, bool extend) override;
    void deselectRow(long row) override;
    void setFrame(const platform::ui::Rect& frame) override;
    bool performKeyEquivalent(QKeyEvent* event) override;
    bool needsPanelToBecomeKey() const { return false; }

    // The placement pass.
    void viewWillDraw() override;
    // At most this many rows get a view in one pass (0: every row in view),
    // and, with a time budget, none after the budget is spent (one at
    // least); the next pass goes on with the rest. A list holding its first
    // paint makes its row views over several turns that way.
    void setRowViewsPerPass(long count, qint64 budgetNs = 0)
    {
        rowViewsPerPass_ = std::max(0L, count);
        rowViewsPassBudgetNs_ = count > 0 ? std::max<qint64>(0, budgetNs) : 0;
    }
    long rowViewsPerPass() const { return rowViewsPerPass_; }
    // While held, a pass places the views its rows hold and makes no new
    // one: the rows in view without a view wait for a pass after the hold
    // (a list takes its first rows in a turn of their own that way).
    void setNewRowViewsHeld(bool held) { newRowViewsHeld_ = held; }
    bool newRowViewsHeld() const { return newRowViewsHeld_; }
    // Whether rows in view are still to get their views.
    bool hasRowsLeftToPlace() const { return rowsLeftToPlace_; }

    // Remembers the pressed row, for a row drag that may follow.
    bool mouseDown(const platform::ui::MouseEvent& e) override;

protected:
    void drawBackgroundInClipRect(const platform::ui::Rect& clip, platform::ui::DrawContext& ctx) override;
    void wheelEvent(QWheelEvent* e) override;
    // The row a drag starts from: the pressed row, once the mouse has moved
    // the desktop's drag distance from the press; -1 before that, and after
    // it was answered once for the press.
    long rowToDrag(const platform::ui::MouseEvent& e);
    // Runs a drag of the data under the type from this table.
    void runRowDrag(const QString& type, const QByteArray& data, Qt::DropActions actions, Qt::DropAction defaultAction);

private:
    void releaseRow(long row);
    void releaseAll();
    void addToPool(platform::ui::View* v);
    void trimPool();
    void takeFromPool(platform::ui::View* v);

    platform::ui::Point dragPressAt_;
    long dragPressRow_ = -1;
    bool viewBased_ = true;
    bool drawsBackground_ = false;
    bool passScroll_ = false;
    bool controllerKeys_ = false;
    platform::ui::RowRange visibleRows_{(unsigned long)platform::ui::NotFound, 0};
    // Row -> placed view; a null pointer stands for a row that holds no view.
    std::unique_ptr<std::map<long, QPointer<platform::ui::View>>> held_;
    std::deque<QPointer<platform::ui::View>> pool_;
    bool viewsNeedUpdate_ = false;
    bool inPass_ = false;
    long rowViewsPerPass_ = 0;
    qint64 rowViewsPassBudgetNs_ = 0;
    bool newRowViewsHeld_ = false;
    bool rowsLeftToPlace_ = false;
    // A row change to animate in the next pass.
    unsigned pendingAnimation_ = 0;
    platform::ui::IndexSet animatedRows_;
    double slideDistance_ = 0;
};
