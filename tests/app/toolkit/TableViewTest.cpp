// Lists: row recycling in a bounded pool, the selection rule, the keyboard
// cursor and its key monitor, index-path row operations.
#include "app/toolkit/TLTableViewCell.h"
#include "app/toolkit/TLTableViewController.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

// Checks that a long list keeps few row views, reports selections properly and follows the
// keyboard. The controller below supplies rows and cells and records the callbacks, while this
// cell records its highlight. Data changes take effect through reloadData, and a display pass then
// places the row views, so the tests reload, run a pass and only then look at cells. Rows that
// scroll away give their views to a pool from which later rows are served. The last tests limit
// how many views a pass may make.
class CountingCell : public TLTableViewCell {
public:
    explicit CountingCell(double h = 20) : TLTableViewCell({0, 0, 300, h}) {}
    bool highlighted = false;
    int selectedCalls = 0;
    void setSelected(bool s, bool a) override
    {
        ++selectedCalls;
        TLTableViewCell::setSelected(s, a);
    }
    void changeBackgroundColor(bool on) override
    {
        highlighted = on;
        TLTableViewCell::changeBackgroundColor(on);
    }
};

// Acts as the list's controller and as the test's recorder. Selections made through the table end
// in selected, and Return ends in returned, so a test can tell which route a key took.
class ListController : public TLTableViewController {
public:
    // A test that changes this after the table has loaded must call reloadData, or the table keeps
    // the old count.
    long rows = 10000;
    // The height of a created cell becomes the row height of the whole list, so it has to be set
    // before the table is created.
    double cellHeight = 20;
    std::vector<long> selected;
    std::vector<long> returned;
    // Makes cell creation return null, which leaves the table no prototype to measure.
    bool makeNone = false;
    long tableViewNumberOfRowsInSection(TableView*, long) override { return rows; }
    View* createTableCellViewForRow(long, const QString&) override { return makeNone ? nullptr : new CountingCell(cellHeight); }
    void tableViewDidSelectRowAtIndexPath(TableView*, const IndexPath& p) override { selected.push_back(p.row); }
    void processRowSelection(long row) override { returned.push_back(row); }
    // As the lists do: the cursor row shows the keyboard highlight.
    void updateCellViewForDisplay(View* cell, const IndexPath& p) override
    {
        // Passing false matters as much as passing true, because a recycled view may still carry
        // the highlight of its former row. The cast relies on this controller creating no other
        // kind of cell.
        static_cast<CountingCell*>(cell)->changeBackgroundColor(p.row == selectedKeyboardRow());
    }
};

// A view 600 high over rows of 20 shows exactly 30 rows, the number the tests below count with.
struct ListFixture : ::testing::Test {
    Window window{{0, 0, 320, 600}};
    ListController list;
    ScrollView* scroll = nullptr;

    void SetUp() override
    {
        scroll = list.createScrollViewAndTableView();
        scroll->setFrame({0, 0, 320, 600});
        window.contentView()->addSubview(scroll);
        list.tableView()->setAllowsMultipleSelection(true);
        // Reloading alone puts no views in place; the display pass after it does. Both run here so
        // that each test starts with its visible rows filled.
        list.tableView()->reloadData();
        list.tableView()->displayIfNeeded();
    }
    TLDynamicTableView* table() { return list.tableView(); }
    void pass() { table()->displayIfNeeded(); }
};

// Sends just the release, which is the half of a key press the list's monitor acts on. sendEvent
// delivers at once, so the result can be checked on the next line.
void keyUp(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent e(QEvent::KeyRelease, key, mods);
    QApplication::sendEvent(w, &e);
}

} // namespace

TEST_F(ListFixture, TenThousandRowsScrollWithABoundedNumberOfRowViews)
{
    EXPECT_EQ(list.measuredRowHeight(), 20);
    // A row range is a start and a count, not a start and an end.
    EXPECT_EQ(table()->visibleRows(), (RowRange{0, 30}));
    EXPECT_EQ(table()->visibleCells().size(), 30u);
    long maxViews = 0;
    // 137 is no multiple of 20, so most stops cut through a row at the edges. The last few steps
    // lie beyond the largest offset, 200000 - 600 = 199400, which tests scrolling past the end as
    // well.
    for (double y = 0; y <= table()->height(); y += 137) {
        scroll->scrollToOffset({0, y});
        pass();
        maxViews = std::max(maxViews, table()->rowViewCount());
        ASSERT_LE(table()->pooledViewCount(), table()->poolLimit());
    }
    scroll->scrollToBottom();
    pass();
    EXPECT_EQ(table()->visibleRows(), (RowRange{9970, 30}));
    // Views are taken from the pool: far fewer made than rows passed.
    EXPECT_LE(list.createdCellCount(), 40);
    // The bound is the 30 rows in view plus a full pool, however far the list was scrolled.
    EXPECT_LE(maxViews, 30 + table()->poolLimit());
    auto* last = dynamic_cast<CountingCell*>(table()->cellForRowAtIndex(9999));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->frame(), table()->rectOfRow(9999));
    EXPECT_EQ(table()->indexPathForCell(last).row, 9999);
    // Asking for a row past the end gives null, as does asking for a row that has no view.
    EXPECT_EQ(table()->cellForRowAtIndex(10000), nullptr);
    EXPECT_EQ(table()->cellForRowAtIndex(0), nullptr);  // scrolled away, in the pool
}

// The all-accounts list of a book of a million transactions: far taller
// than Qt lets a widget be.
struct TallListFixture : ListFixture {
    void SetUp() override
    {
        // Both values must be in place before the base SetUp, which creates the table and measures
        // the row height.
        list.rows = 1'000'000;
        list.cellHeight = 45;
        ListFixture::SetUp();
        // Qt reports an empty visible region for a widget that is not shown, so the window has to
        // be on screen for the check on visibleRegion.
        window.makeKeyAndOrderFront();
    }
};

TEST_F(TallListFixture, RowViewsShowInTheClipAllTheWayDown)
{
    // A million rows of 45 are 45,000,000 high, against Qt's limit of 16,777,215.
    ASSERT_GT(table()->height(), double(QWIDGETSIZE_MAX));
    const double bottom = table()->height() - scroll->contentSize().height;
    // The second offset starts 100 before Qt's limit, so the rows in view lie on both sides of it.
    // The offsets are taken as jumps, with no small steps between them.
    const struct {
        const char* name;
        double offset;
    } cases[] = {{"bottom", bottom}, {"past Qt's widget size", double(QWIDGETSIZE_MAX) - 100}, {"middle", 22'500'000}, {"top", 0}};
    QWidget* clip = scroll->contentView();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scroll->scrollToOffset({0, c.offset});
        pass();
        const Rect vis = scroll->documentVisibleRect();
        const std::vector<View*> cells = table()->visibleCells();
        ASSERT_FALSE(cells.empty());
        for (View* cell : cells) {
            const long row = table()->indexPathForCell(cell).row;
            // frame() is the place in the full list, while geometry() is where Qt has the widget.
            // So far down the two cannot be the same, so each is checked by itself.
            EXPECT_EQ(cell->frame(), table()->rectOfRow(row));
            // Where Qt puts it: inside the table's widget, at its place on the clip.
            EXPECT_TRUE(static_cast<QWidget*>(table())->rect().contains(cell->geometry())) << row;
            // At the bottom the view starts at 45,000,000 - 600 = 44,999,400. Row 999,986 starts
            // at 44,999,370, so it must appear at -30 on the clip.
            EXPECT_EQ(cell->mapTo(clip, QPoint(0, 0)).y(), int(cell->frame().y() - vis.y())) << row;
            EXPECT_FALSE(cell->visibleRegion().isEmpty()) << row;
        }
    }
    scroll->scrollToBottom();
    pass();
    EXPECT_NE(table()->cellForRowAtIndex(list.rows - 1), nullptr);
}

TEST_F(ListFixture, PlacementAsksOnlyForNewRowsAndReloadsRecycle)
{
    // Logs every request for a row view and every change of the visible range. Row 3 is logged
    // before it is refused, so it counts as asked although it gets no view.
    struct Watch : ListController {
        std::vector<long> asked;
        std::vector<std::pair<RowRange, RowRange>> ranges;
        View* dynamicTableViewViewForRow(TLDynamicTableView* t, long r) override
        {
            asked.push_back(r);
            return r == 3 ? nullptr : ListController::dynamicTableViewViewForRow(t, r);
        }
        void dynamicTableViewChangedVisibleRows(TLDynamicTableView*, RowRange a, RowRange b) override { ranges.emplace_back(a, b); }
    } w;
    w.rows = 100;
    ScrollView* sv = w.createScrollViewAndTableView();
    sv->setFrame({0, 0, 320, 200});
    window.contentView()->addSubview(sv);
    w.tableView()->displayIfNeeded();
    // The first placement is dropped from the logs, leaving just what the reload causes.
    w.ranges.clear();
    w.asked.clear();
    w.tableView()->reloadData();
    w.tableView()->displayIfNeeded();
    ASSERT_EQ(w.ranges.size(), 1u);
    // A reload forgets the old range, so the change is reported as going from no rows to the ten
    // that fit in 200.
    EXPECT_EQ(w.ranges[0].first, (RowRange{(unsigned long)NotFound, 0}));
    EXPECT_EQ(w.ranges[0].second, (RowRange{0, 10}));
    EXPECT_EQ(w.asked.size(), 10u);
    EXPECT_EQ(w.tableView()->cellForRowAtIndex(3), nullptr);
    // A refused row leaves a gap and does not stop the rows after it from being placed.
    EXPECT_EQ(w.tableView()->visibleCells().size(), 9u);

    w.asked.clear();
    w.tableView()->displayIfNeeded();  // nothing changed
    EXPECT_TRUE(w.asked.empty());

    const long made = w.createdCellCount();
    View* row0 = w.tableView()->cellForRowAtIndex(0);
    // Scrolling by one row height takes row 0 out and brings row 10 in. Row 3 is still in view
    // without a cell, yet it is not asked for again.
    sv->scrollToOffset({0, 20});
    w.tableView()->displayIfNeeded();
    EXPECT_EQ(w.asked, std::vector<long>{10});
    // Row 0's view went to the pool and came back for row 10.
    EXPECT_EQ(w.tableView()->cellForRowAtIndex(10), row0);
    EXPECT_EQ(w.createdCellCount(), made);

    w.asked.clear();
    w.tableView()->reloadData();
    // Rows 1 to 10 were in view and row 3 had no cell, so the reload returns nine views to the
    // pool.
    EXPECT_EQ(w.tableView()->pooledViewCount(), 9);
    View* pooled = w.tableView()->dequeueReusableCellWithIdentifier("DEFAULT");
    EXPECT_NE(pooled, nullptr);
    // Dequeuing does not use a view up: until a row takes it, a second call gives the same one. An
    // identifier that no pooled view carries gives null.
    EXPECT_EQ(pooled, w.tableView()->dequeueReusableCellWithIdentifier("DEFAULT"));
    EXPECT_EQ(w.tableView()->dequeueReusableCellWithIdentifier("OTHER"), nullptr);
    w.tableView()->displayIfNeeded();
    EXPECT_EQ(w.asked.size(), 10u);  // every visible row again
    EXPECT_EQ(w.createdCellCount(), made);  // from the pool
    EXPECT_TRUE(pooled->hidden() || pooled->superview() == w.tableView());
}

TEST_F(ListFixture, SelectionReachesTheControllerOnceAndMovesTheSelectedLook)
{
    table()->selectRowIndexes({4}, false);
    // The controller hears of each change once, with the first selected row. Going from {4} to {4,
    // 9} therefore reports 4 a second time and never 9.
    table()->selectRowIndexes({4, 9}, false);
    EXPECT_EQ(list.selected, (std::vector<long>{4, 4}));
    EXPECT_EQ(list.selectedRow(), 4);
    pass();
    auto* four = dynamic_cast<CountingCell*>(table()->cellForRowAtIndex(4));
    ASSERT_NE(four, nullptr);
    EXPECT_TRUE(four->selected());
    EXPECT_TRUE(dynamic_cast<CountingCell*>(table()->cellForRowAtIndex(9))->selected());

    // This silences just the callback. The selected row and the look of the cells still follow the
    // table.
    list.setRespondToSelectionChange(false);
    table()->selectRowIndexes({7}, false);
    EXPECT_EQ(list.selected.size(), 2u);
    EXPECT_EQ(list.selectedRow(), 7);
    pass();
    EXPECT_TRUE(dynamic_cast<CountingCell*>(table()->cellForRowAtIndex(7))->selected());
    EXPECT_FALSE(dynamic_cast<CountingCell*>(table()->cellForRowAtIndex(4))->selected());

    table()->deselectAll();
    EXPECT_EQ(list.selectedRow(), -1);

    // Index-path operations.
    table()->selectRowAtIndexPath(IndexPath::indexPathForRow(500, 3), true, 0);
    // The path was given section 3, but the row alone counts, so the deselection below works
    // without naming a section.
    EXPECT_EQ(table()->indexPathForSelectedRow()->row, 500);
    EXPECT_EQ(scroll->scrollOffset().y, 0);  // selecting does not scroll
    table()->deselectRowAtIndexPath(IndexPath::indexPathForRow(500), false);
    EXPECT_FALSE(table()->indexPathForSelectedRow().has_value());
}

TEST_F(ListFixture, KeyboardCursorFollowsUpDownTabReturnAndSpace)
{
    list.rows = 5;
    table()->reloadData();
    // With no cursor yet, Up puts it on the first row.
    list.keyPressed_ArrowUp();
    EXPECT_EQ(list.selectedKeyboardRow(), 0);
    list.setSelectedKeyboardRow(-1);
    // Without a cursor Return still calls processRowSelection, with -1, so an override has to
    // accept that value. Space does nothing in the same state.
    list.keyPressed_Enter();
    list.keyPressed_Space();
    EXPECT_EQ(list.returned, std::vector<long>{-1});
    EXPECT_TRUE(list.selected.empty());
    // Six steps from no cursor go 0, 1, 2, 3, 4 and then stay on 4, the last of the five rows.
    for (int i = 0; i < 6; ++i)
        list.keyPressed_ArrowDown();
    EXPECT_EQ(list.selectedKeyboardRow(), 4);
    list.setSelectedKeyboardRow(2);
    list.keyPressed_TAB();
    EXPECT_EQ(list.selectedKeyboardRow(), 2);
    // Space goes through the table's selection, so it lands in selected, whereas Return lands in
    // returned.
    list.keyPressed_Space();
    EXPECT_EQ(list.selected, std::vector<long>{2});
    // The highlight is set while cells are prepared for display, so it takes a pass before the
    // cells show the new cursor.
    pass();
    EXPECT_TRUE(dynamic_cast<CountingCell*>(table()->cellForRowAtIndex(2))->highlighted);
    EXPECT_FALSE(dynamic_cast<CountingCell*>(table()->cellForRowAtIndex(1))->highlighted);
}

TEST_F(ListFixture, KeyMonitorActsOnlyOnItsOwnWindowAndGoesWithIt)
{
    list.rows = 5;
    table()->reloadData();
    window.makeKeyAndOrderFront();
    // The count covers all monitors in the process, so it is compared with its starting value and
    // not with zero.
    const int before = KeyEventMonitor::monitorCount();
    list.processAllEvents();
    EXPECT_TRUE(table()->controllerKeyProcessing());
    EXPECT_EQ(KeyEventMonitor::monitorCount(), before + 1);

    // The first Down sets the cursor on row 0 and the second moves it to row 1.
    keyUp(window.widget(), Qt::Key_Down);
    keyUp(window.widget(), Qt::Key_Down, Qt::ControlModifier);  // Command+Down moves too
    EXPECT_EQ(list.selectedKeyboardRow(), 1);
    keyUp(window.widget(), Qt::Key_Down, Qt::ShiftModifier);  // Shift+Down moves
    EXPECT_EQ(list.selectedKeyboardRow(), 2);
    keyUp(window.widget(), Qt::Key_Return, Qt::ShiftModifier);  // Shift alone: ignored
    keyUp(window.widget(), Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_TRUE(list.returned.empty());
    EXPECT_TRUE(list.selected.empty());
    // The same key without Shift does select, which shows that the modifier was the reason it was
    // ignored above.
    keyUp(window.widget(), Qt::Key_Space);
    EXPECT_EQ(list.selected, std::vector<long>{2});
    keyUp(window.widget(), Qt::Key_Escape);  // not one of the list's keys
    EXPECT_EQ(list.selectedKeyboardRow(), 2);

    // Another window's keys leave this list alone.
    Window other({400, 0, 200, 200});
    other.makeKeyAndOrderFront();
    keyUp(other.widget(), Qt::Key_Down);
    EXPECT_EQ(list.selectedKeyboardRow(), 2);

    // Closing the list's window removes the monitor.
    window.close();
    // The list itself is still alive here, so the monitor is gone because the window closed and
    // not because its owner was destroyed.
    EXPECT_FALSE(list.isListeningForKeyboardEvents());
    EXPECT_EQ(KeyEventMonitor::monitorCount(), before);
}

TEST_F(ListFixture, RowHeightsComeFromOnePrototype)
{
    ListController tall;
    tall.cellHeight = 44;
    tall.rows = 3;
    tall.createScrollViewAndTableView();
    tall.tableView()->reloadData();
    // Row 2 starts after two rows of 44, at 88, with no spacing between rows.
    EXPECT_EQ(tall.tableView()->rectOfRow(2), Rect(0, 88, tall.tableView()->width(), 44));
    ListController none;
    none.makeNone = true;
    none.rows = 3;
    none.createScrollViewAndTableView();
    none.tableView()->reloadData();
    // With no prototype cell the row height falls back to 20.
    EXPECT_EQ(none.tableView()->rectOfRow(1).height(), 20);

    // The popover size sets the width of the table and of its first column together, so the column
    // fills the popover.
    none.setContentSizeForViewInPopover({300, 200});
    EXPECT_EQ(none.tableView()->width(), 300);
    EXPECT_EQ(none.tableView()->tableColumns().front()->width(), 300);
}

TEST(TLTableViewRows, WithoutAnimatedChangesABatchReloadsOnceAtItsEnd)
{
    // Counts reloads by overriding reloadData, so it sees the ones the table starts by itself at
    // the end of a batch.
    struct Counting : TLTableView {
        int reloads = 0;
        void reloadData() override
        {
            ++reloads;
            TLTableView::reloadData();
        }
    } table;
    // The switch is static and shared by all tables, so it has to be turned on again below or
    // later tests would run without animated changes.
    TLTableView::setAnimatedRowChangesAvailable(false);
    table.beginUpdates();
    table.insertRowsAtIndexPaths({IndexPath::indexPathForRow(1)}, 1);
    table.insertRowsAtIndexPaths({IndexPath::indexPathForRow(2)}, 1);
    table.deleteRowsAtIndexPaths({IndexPath::indexPathForRow(0)}, 16);
    EXPECT_EQ(table.reloads, 0);
    table.endUpdates();
    EXPECT_EQ(table.reloads, 1);
    // Outside a batch each change reloads at once.
    table.insertRowsAtIndexPaths({IndexPath::indexPathForRow(0)}, 0);
    EXPECT_EQ(table.reloads, 2);
    table.endUpdates();  // no batch open: reloads, depth stays 0
    EXPECT_EQ(table.reloads, 3);
    EXPECT_EQ(table.beginUpdatesCount(), 0);
    TLTableView::setAnimatedRowChangesAvailable(true);

    struct Rows : TableViewDataSource {
        long n = 10;
        long numberOfRowsInTableView(TableView*) override { return n; }
    } rows;
    table.setDataSource(&rows);
    table.reloadData();
    // The data source must already give the new count when the insert is made, as numberOfRows is
    // checked against it right after.
    rows.n = 11;
    table.insertRowsAtIndexPaths({IndexPath::indexPathForRow(4), IndexPath::indexPathForRow(4, 2)}, 1);
    EXPECT_EQ(table.numberOfRows(), 11);  // the same row twice is one row
}

TEST(TLTableViewCells, IndentTopLineAndKeyboardHighlight)
{
    TLTableViewCell cell({0, 0, 300, 44});
    auto* indent = new View({0, 5, 300, 30});
    cell.addSubview(indent);
    cell.setIndentView(indent);
    cell.setIndentationWidth(16);
    cell.setIndentationLevel(2);
    // Two levels of 16 move the view by 32 and take the same 32 off its width, so the right edge
    // stays at 300.
    EXPECT_EQ(indent->frame(), Rect(32, 5, 268, 30));
    cell.setIndentationLevel(0);
    // The indent is worked out from the original frame and does not add up over calls, so level 0
    // restores it exactly.
    EXPECT_EQ(indent->frame(), Rect(0, 5, 300, 30));

    auto* image = new ImageView(Rect(0, 0, 44, 44));
    auto* line = new ImageView(Rect(0, 43, 300, 1));
    cell.addSubview(image);
    cell.addSubview(line);
    cell.setImageView(image);
    cell.setHorizontalLineTop(line);
    cell.setShowHorizontalLineTop(true);
    EXPECT_FALSE(line->hidden());
    // The line is 1 high and the image gives up that much, 44 - 1 = 43, for as long as the line
    // shows.
    EXPECT_EQ(image->height(), 43);
    cell.setShowHorizontalLineTop(false);
    EXPECT_TRUE(line->hidden());
    EXPECT_EQ(image->height(), 44);

    cell.changeBackgroundColor(false);  // none shown: nothing
    cell.changeBackgroundColor(true);
    cell.changeBackgroundColor(true);
    int highlights = 0;
    for (View* v : cell.subviews())
        highlights += dynamic_cast<TLCellHighlightView*>(v) ? 1 : 0;
    // Asking for the highlight twice must not stack a second view on the first.
    EXPECT_EQ(highlights, 1);
    // The highlight comes first among the subviews, ahead of the cell's content, so it does not
    // cover the indent view or the image.
    EXPECT_TRUE(dynamic_cast<TLCellHighlightView*>(cell.subviews().front()));
    cell.changeBackgroundColor(false);
    EXPECT_FALSE(cell.showsKeyboardHighlight());

    cell.setSelected(true, false);
    EXPECT_TRUE(cell.selected());

    TLTableViewCell bare;
    bare.setIndentationLevel(3);  // logs, changes nothing
}

TEST_F(ListFixture, RowViewsComeAFewAPassWhenAsked)
{
    table()->reloadData();
    // The limit is set after the reload and before the pass, so it already applies to the first
    // views placed.
    table()->setRowViewsPerPass(7);
    pass();
    // The first rows in view first; the rest wait for the next passes.
    EXPECT_EQ(table()->visibleCells().size(), 7u);
    EXPECT_NE(table()->cellForRowAtIndex(6), nullptr);
    EXPECT_EQ(table()->cellForRowAtIndex(7), nullptr);
    EXPECT_TRUE(table()->hasRowsLeftToPlace());
    int passes = 1;
    // The upper bound on passes keeps the test from running forever if rows were never finished.
    while (table()->hasRowsLeftToPlace() && passes < 10) {
        pass();
        ++passes;
    }
    // The views add up to 7, 14, 21, 28 and 30, so the fifth pass makes the last two.
    EXPECT_EQ(passes, 5);  // 30 rows in view, 7 a pass
    EXPECT_FALSE(table()->hasRowsLeftToPlace());
    ASSERT_EQ(table()->visibleCells().size(), 30u);
    for (long r = 0; r < 30; ++r) {
        View* v = table()->cellForRowAtIndex(r);
        ASSERT_NE(v, nullptr) << r;
        EXPECT_EQ(v->frame(), table()->rectOfRow(r)) << r;
    }
    // Scrolled with views held: only the ten rows coming into view are
    // made, in two passes.
    const long made = list.createdCellCount();
    scroll->scrollToOffset({0, 200});
    // Scrolling by 200 brings in rows 30 to 39. At 7 a pass that is 7 and then 3, and four passes
    // leave some slack.
    for (int k = 0; k < 4 && table()->hasRowsLeftToPlace(); ++k)
        pass();
    EXPECT_EQ(table()->visibleRows(), (RowRange{10, 30}));
    EXPECT_FALSE(table()->hasRowsLeftToPlace());
    // The count may be lower than ten, because views of the rows that left can be used again.
    EXPECT_LE(list.createdCellCount() - made, 10);
    for (long r = 10; r < 40; ++r)
        EXPECT_NE(table()->cellForRowAtIndex(r), nullptr) << r;
    // Without a bound one pass places every row.
    table()->setRowViewsPerPass(0);
    table()->reloadData();
    pass();
    EXPECT_FALSE(table()->hasRowsLeftToPlace());
    EXPECT_EQ(table()->visibleCells().size(), 30u);
}

TEST_F(ListFixture, RowViewsWaitForAHoldAndStopAtTheirBudget)
{
    // Held: the rows are placed, none gets a view, they all wait.
    table()->setRowViewsPerPass(7, 1);
    // The hold must be set before the reload, so that the next pass finds it in force.
    table()->setNewRowViewsHeld(true);
    table()->reloadData();
    pass();
    EXPECT_TRUE(table()->visibleCells().empty());
    EXPECT_TRUE(table()->hasRowsLeftToPlace());
    // The visible range follows the scroll position and not the views, so it is complete even
    // while no row has one.
    EXPECT_EQ(table()->visibleRows(), (RowRange{0, 30}));
    // A spent budget still makes one view a pass, in row order.
    table()->setNewRowViewsHeld(false);
    // The count limit would allow seven a pass, but the budget of 1 runs out first. Three passes
    // leave rows 0 to 2 with views and 27 waiting.
    for (long r = 0; r < 3; ++r) {
        pass();
        EXPECT_EQ(table()->visibleCells().size(), size_t(r + 1));
        EXPECT_NE(table()->cellForRowAtIndex(r), nullptr) << r;
        EXPECT_TRUE(table()->hasRowsLeftToPlace());
    }
    // A budget without a bound on the count is no bound.
    table()->setRowViewsPerPass(0, 1);
    // One pass now places the 27 remaining rows next to the three that already have views.
    pass();
    EXPECT_FALSE(table()->hasRowsLeftToPlace());
    ASSERT_EQ(table()->visibleCells().size(), 30u);
    for (long r = 0; r < 30; ++r)
        EXPECT_EQ(table()->cellForRowAtIndex(r)->frame(), table()->rectOfRow(r)) << r;
}
