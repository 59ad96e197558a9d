// The widget layer's tables, scroll views, menus and popover panels.
#include "platform/ui/Menu.h"
#include "platform/ui/PopoverPanel.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

// Drives table, outline, menu and panel widgets the way a program and its user would, then checks
// geometry, selection, callbacks and what is drawn. The table fixtures put a table inside a scroll
// view inside a window, with one object serving as both data source and delegate. Tests change
// that object first and then tell the table, which works out its rows, height and selection again.
// The tall fixture goes on to compare the document's coordinates with Qt's by drawing and
// clicking. Menu tests act from a timer while the menu is open.
struct Rows : TableViewDataSource, TableViewDelegate {
    long count = 100;
    std::function<double(long)> height;
    int selectionChanges = 0;
    long numberOfRowsInTableView(TableView*) override { return count; }
    // Returning -1 leaves the height to the table: 20 in the plain fixture, 45 where setRowHeight
    // was called.
    double tableViewHeightOfRow(TableView*, long r) override { return height ? height(r) : -1; }
    void tableViewSelectionDidChange(TableView*) override { ++selectionChanges; }
};

struct TableFixture : ::testing::Test {
    Window window{{0, 0, 300, 200}};
    ScrollView* scroll = nullptr;
    TableView* table = nullptr;
    Rows rows;

    void SetUp() override
    {
        scroll = new ScrollView({0, 0, 300, 200});
        window.contentView()->addSubview(scroll);
        // The height starts at 0, and reloadData below makes the table as tall as its rows.
        table = new TableView({0, 0, 300, 0});
        table->setDataSource(&rows);
        table->setDelegate(&rows);
        table->setAllowsMultipleSelection(true);
        scroll->setDocumentView(table);
        table->reloadData();
    }
};

} // namespace

TEST_F(TableFixture, RowGeometryFollowsHeightsAndTheScrolledArea)
{
    EXPECT_EQ(table->height(), 100 * 20);
    EXPECT_EQ(table->rectOfRow(3), Rect(0, 60, table->width(), 20));
    // A RowRange is a first row and a count: 200 points of view over rows of 20 show rows 0 to 9.
    EXPECT_EQ(table->rowsInRect(table->visibleRect()), (RowRange{0, 10}));
    scroll->scrollToOffset({0, 20});
    EXPECT_EQ(table->rowsInRect(table->visibleRect()), (RowRange{1, 10}));
    scroll->scrollToOffset({0, 30});  // half rows at both ends show
    // The view covers 30 to 230, so it cuts row 1 (20 to 40) and row 11 (220 to 240). Both count,
    // which makes 11 rows.
    EXPECT_EQ(table->rowsInRect(table->visibleRect()), (RowRange{1, 11}));
    scroll->scrollToBottom();
    EXPECT_EQ(table->rowsInRect(table->visibleRect()), (RowRange{90, 10}));
    EXPECT_EQ(table->rowAtPoint({5, 1999}), 99);
    // A row's lower edge belongs to the next row: 1999 is in row 99, while 2000 is past the end
    // and gives -1.
    EXPECT_EQ(table->rowAtPoint({5, 2000}), -1);
    EXPECT_EQ(table->rectOfRow(100), Rect());

    // Each pair of rows now takes 10 + 40 = 50, so a hundred rows take 2500. Only index 0 is
    // reported as changed, yet the expected total needs every height to be asked for again.
    rows.height = [](long r) { return r % 2 ? 40.0 : 10.0; };
    table->noteHeightOfRowsWithIndexesChanged({0});
    EXPECT_EQ(table->height(), 50 * 50);
    EXPECT_EQ(table->rectOfRow(3).y(), 10 + 40 + 10);
    scroll->scrollRectToVisible(table->rectOfRow(0));
    EXPECT_EQ(scroll->scrollOffset().y, 0);
    // Row 20 lies below ten pairs, at 500 to 510, outside the 0 to 200 now shown. The checks ask
    // that it be wholly visible, not that it sit at a given offset.
    table->scrollRowToVisible(20);
    const Rect vis = table->visibleRect();
    EXPECT_GE(table->rectOfRow(20).y(), vis.y());
    EXPECT_LE(table->rectOfRow(20).maxY(), vis.maxY());
}

TEST_F(TableFixture, SelectionIsReportedOncePerChange)
{
    table->selectRowIndexes({4}, false);
    table->selectRowIndexes({4}, false);  // no change
    EXPECT_EQ(rows.selectionChanges, 1);
    // True adds to the selection instead of replacing it. This is the second reported change, and
    // selectedRow stays at 4 rather than moving to the row just added.
    table->selectRowIndexes({9}, true);
    EXPECT_EQ(table->selectedRowIndexes(), (IndexSet{4, 9}));
    EXPECT_EQ(table->selectedRow(), 4);
    // Clearing the selection this way counts as the third change. Deselecting row 5 afterwards
    // reports nothing, because it was not selected.
    table->selectRowIndexes({200}, false);  // beyond the rows: nothing selected
    EXPECT_EQ(table->numberOfSelectedRows(), 0);
    EXPECT_EQ(rows.selectionChanges, 3);
    table->deselectRow(5);
    EXPECT_EQ(rows.selectionChanges, 3);

    table->setAllowsMultipleSelection(false);
    // With multiple selection off, the highest index of the set is the one that stays.
    table->selectRowIndexes({2, 6}, false);
    EXPECT_EQ(table->selectedRowIndexes(), (IndexSet{6}));

    // A click on a row selects it.
    window.makeKeyAndOrderFront();
    // Row 1 spans 20 to 40, so the press lands at y 30. It goes straight to the table, in the
    // table's own coordinates.
    const Rect r = table->rectOfRow(1);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, r.midY()), QPointF(10, r.midY()), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table, &press);
    EXPECT_EQ(table->selectedRow(), 1);
}

TEST_F(TableFixture, InsertAndRemoveKeepTheSelectedRowsAndSettleOnceInABatch)
{
    table->selectRowIndexes({5}, false);
    // The count is taken after the first selection, so later checks see just what inserting and
    // removing rows report.
    const int before = rows.selectionChanges;
    rows.count = 102;
    table->beginUpdates();
    table->insertRowsAtIndexes({0, 1}, TableViewAnimationEffectFade);
    EXPECT_EQ(table->height(), 100 * 20);  // settles at the end of the batch
    table->endUpdates();
    EXPECT_EQ(table->numberOfRows(), 102);
    EXPECT_EQ(table->height(), 102 * 20);
    // Two rows went in above row 5, so the same row is now number 7. A selection that merely
    // shifts is not reported as a change.
    EXPECT_EQ(table->selectedRowIndexes(), (IndexSet{7}));
    EXPECT_EQ(table->lastRowAnimation(), unsigned(TableViewAnimationEffectFade));
    EXPECT_EQ(rows.selectionChanges, before);

    rows.count = 100;
    // Outside a batch the removal takes effect at once, and the selected row moves back from 7 to
    // 5.
    table->removeRowsAtIndexes({0, 1}, TableViewAnimationSlideUp);
    EXPECT_EQ(table->selectedRowIndexes(), (IndexSet{5}));
    EXPECT_EQ(rows.selectionChanges, before);
    rows.count = 99;
    // Here the selected row itself goes. The selection becomes empty, and that is reported once.
    table->removeRowsAtIndexes({5}, TableViewAnimationSlideUp);
    EXPECT_EQ(table->numberOfSelectedRows(), 0);
    EXPECT_EQ(rows.selectionChanges, before + 1);
}

namespace {

// A list of the all-accounts kind on a book of a million transactions: a
// document far taller than Qt lets a widget be.
struct TallRows : Rows {
    // -1 stands for no double click so far, since 0 is a real row.
    long doubleClicked = -1;
    void tableViewDoubleClickRow(TableView*, long r) override { doubleClicked = r; }
};

struct TallTableFixture : ::testing::Test {
    static constexpr long kRows = 1'000'000;
    static constexpr double kRowHeight = 45;
    Window window{{0, 0, 300, 240}};
    ScrollView* scroll = nullptr;
    TableView* table = nullptr;
    TallRows rows;

    void SetUp() override
    {
        rows.count = kRows;
        scroll = new ScrollView({0, 0, 300, 240});
        window.contentView()->addSubview(scroll);
        table = new TableView({0, 0, 300, 0});
        // Set before reloadData, so that the first layout already uses it: 1,000,000 rows of 45
        // make 45,000,000.
        table->setRowHeight(kRowHeight);
        table->setDataSource(&rows);
        table->setDelegate(&rows);
        scroll->setDocumentView(table);
        table->reloadData();
        // Qt's childAt finds visible widgets, so the window has to be shown before any click is
        // sent.
        window.makeKeyAndOrderFront();
    }

    QWidget* top() const { return window.widget(); }
    // The clip's point in the window's Qt coordinates.
    QPoint inTop(QPoint inClip) const { return scroll->contentView()->mapTo(top(), inClip); }

    // Sends a press and release (or a double click) where the window's point
    // is, to the widget Qt finds there.
    void clickAt(QPoint at, bool twice = false)
    {
        QWidget* hit = top()->childAt(at);
        // A failed assertion leaves this helper, not the calling test.
        ASSERT_NE(hit, nullptr);
        const QPointF local = hit->mapFrom(top(), QPointF(at));
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            // On a release Qt names the button that went up but no longer lists it among those
            // held, hence NoButton.
            QMouseEvent e(type, local, QPointF(at), Qt::LeftButton, type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                          Qt::NoModifier);
            QApplication::sendEvent(hit, &e);
        }
        // Qt delivers a double click in place of the second press, so it follows one full press
        // and release.
        if (twice) {
            QMouseEvent e(QEvent::MouseButtonDblClick, local, QPointF(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(hit, &e);
        }
    }

    // What the user sees wherever the list is scrolled to: the row under
    // the clip's middle drawn there, a click there choosing it, and the
    // layer's conversions agreeing with Qt's placement.
    void expectShownAndHit(const char* name)
    {
        SCOPED_TRACE(name);
        const Rect vis = scroll->documentVisibleRect();
        const Size clip = scroll->contentSize();
        // With the clip 240 high and the list at the top, the middle is y 120, which falls in row
        // 2 (90 to 135).
        const long row = table->rowAtPoint({5, vis.midY()});
        ASSERT_GE(row, 0);
        const Rect rr = table->rectOfRow(row);
        // The row's middle relative to the clip, cut to a whole pixel: row 2 at the top gives
        // 112.5, so 112. The next row is then sampled at 157.
        const int rowMid = int(rr.midY() - vis.y());
        // The neighbour that shows on the clip: below unless the row is the last.
        const int otherMid = row + 1 < kRows ? rowMid + int(kRowHeight) : rowMid - int(kRowHeight);

        table->selectRowIndexes({row}, false);
        const QImage shot = scroll->grab().toImage();
        // Comparing names compares the red, green and blue values as text, whatever form each
        // colour is stored in.
        EXPECT_EQ(shot.pixelColor(10, rowMid).name(), table->selectionColor().name()) << "row " << row << " at " << rowMid;
        EXPECT_EQ(shot.pixelColor(10, otherMid).name(), table->backgroundColor().name());

        // Cleared first, so that the selection found afterwards can only come from the click.
        table->deselectAll();
        clickAt(inTop(QPoint(int(clip.width / 2), int(clip.height / 2))));
        EXPECT_EQ(table->selectedRow(), row);
        // Reset because the cases of a test share this object, and an earlier double click could
        // otherwise pass for this one.
        rows.doubleClicked = -1;
        clickAt(inTop(QPoint(int(clip.width / 2), rowMid)), true);
        EXPECT_EQ(rows.doubleClicked, row);

        const Point mid{20, rr.midY()};
        // The clip's coordinates are the document's less the visible origin. Half points near 45
        // million are exact in a double, so plain equality works.
        EXPECT_EQ(table->convertPointToView(mid, scroll->contentView()), (Point{20 - vis.x(), rr.midY() - vis.y()}));
        // A null view stands for the window. The way back must give exactly the starting point.
        const Point inWindow = table->convertPointToView(mid, nullptr);
        EXPECT_TRUE(scroll->frame().contains(inWindow));
        EXPECT_EQ(table->convertPointFromView(inWindow, nullptr), mid);
    }
};

} // namespace

TEST_F(TallTableFixture, EveryPartOfADocumentBeyondQtsWidgetSizeShowsAndTakesClicks)
{
    ASSERT_EQ(table->height(), kRows * kRowHeight);
    // Guards the test's premise: if the list fitted Qt's limit of 16,777,215, the cases below
    // would prove nothing about tall documents.
    ASSERT_GT(table->height(), double(QWIDGETSIZE_MAX));
    const double bottom = table->height() - scroll->contentSize().height;
    struct Case {
        const char* name;
        std::function<void()> move;
        double offset;  // the shown part's top afterwards
    };
    // The cases run in order, each from where the last one ended. The wheel case relies on that:
    // from the bottom at 44,999,760 it goes up 400 to 44,999,360.
    const Case cases[] = {
        {"to the bottom", [&] { scroll->scrollToBottom(); }, bottom},
        {"wheel up from the bottom", [&] { scroll->scrollByWheel(0, 400); }, bottom - 400},
        {"to just past Qt's widget size", [&] { scroll->scrollToOffset({0, double(QWIDGETSIZE_MAX) + 10}); }, double(QWIDGETSIZE_MAX) + 10},
        {"scroller to the middle", [&] { scroll->verticalScroller()->setValue(22'500'000); }, 22'500'000},
        {"to the top", [&] { scroll->scrollToTop(); }, 0},
        {"keyboard down from the row before the last",
         [&] {
             // The list is at the top here, so the Down key has to select the last row and also
             // scroll it into view, which ends at the bottom offset.
             table->selectRowIndexes({kRows - 2}, false);
             QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
             QApplication::sendEvent(table, &down);
             EXPECT_EQ(table->selectedRow(), kRows - 1);
         },
         bottom},
    };
    for (const Case& c : cases) {
        c.move();
        EXPECT_EQ(scroll->scrollOffset().y, c.offset) << c.name;
        // The scroller counts in the document's own units, and 45,000,000 still fits an int.
        EXPECT_EQ(scroll->verticalScroller()->value(), int(c.offset)) << c.name;
        expectShownAndHit(c.name);
    }
}

TEST_F(TallTableFixture, TheWidgetsBandMovesRarelyAndAShortDocumentHasNone)
{
    // A plain Qt child over a row (a field editor) stays over it as the band moves.
    auto* editor = new QWidget(table);
    // qtRect turns a rectangle of the document into the widget's Qt coordinates, which differ once
    // the band has moved.
    editor->setGeometry(table->qtRect(table->rectOfRow(3)));
    scroll->scrollToOffset({0, 30'000'000});
    // Both sides are read after the scroll: the table has to have moved its child along with the
    // new band.
    EXPECT_EQ(editor->geometry(), table->qtRect(table->rectOfRow(3)));
    const int bandTop = table->qtBandTop();
    EXPECT_GT(table->qtBandHeight(), 0);
    EXPECT_LE(table->qtBandHeight(), QWIDGETSIZE_MAX);
    // A few screens on by the wheel: the band stays where it was.
    for (int i = 0; i < 100; ++i)
        scroll->scrollByWheel(0, -120);
    // A hundred steps of 120 make 12,000 points, fifty clips of 240, without the band moving.
    EXPECT_EQ(table->qtBandTop(), bandTop);
    expectShownAndHit("after the wheel");

    // Rows going until the list is within Qt's size: the widget is the whole table again.
    rows.count = 1000;
    // 1000 rows of 45 make 45,000, well inside Qt's limit. Top and height of 0 then mean that
    // there is no band.
    table->reloadData();
    EXPECT_EQ(table->qtBandTop(), 0);
    EXPECT_EQ(table->qtBandHeight(), 0);
    scroll->scrollToOffset({0, 500});
    // Without a band, scrolling is simply the widget's position: an offset of 500 puts its top at
    // -500 in the clip.
    EXPECT_EQ(table->geometry(), QRect(0, -500, int(table->width()), int(1000 * kRowHeight)));
    expectShownAndHit("short");
}

TEST(OutlineViewLayer, RemovingChildrenDropsTheirShownDescendants)
{
    // Tree: a(a1, a2(x)), b
    struct Node {
        std::vector<Node*> kids;
    };
    // Children are declared before their parents, which hold pointers to them. The root is not a
    // row itself; the source answers with it when asked about a null item.
    Node x, a1, a2{{&x}}, a{{&a1, &a2}}, b, root{{&a, &b}};
    struct Source : OutlineViewDataSource {
        Node* root;
        long numberOfChildrenOfItem(OutlineView*, const void* item) override { return long((item ? (Node*)item : root)->kids.size()); }
        const void* childOfItem(OutlineView*, long i, const void* item) override { return (item ? (Node*)item : root)->kids[size_t(i)]; }
        bool isItemExpandable(OutlineView*, const void* item) override { return !((Node*)item)->kids.empty(); }
    } src;
    src.root = &root;
    OutlineView outline({0, 0, 200, 200});
    outline.setOutlineDataSource(&src);
    EXPECT_EQ(outline.numberOfRows(), 2);
    // True expands the descendants too, giving the rows a, a1, a2, x, b. Row 3 is x, at level 2
    // below a and a2.
    outline.expandItem(&a, true);
    EXPECT_EQ(outline.numberOfRows(), 5);
    EXPECT_EQ(outline.levelForRow(3), 2);
    EXPECT_EQ(outline.itemAtRow(3), &x);
    outline.selectRowIndexes({4}, false);  // b
    // The tree changes first, then the outline is told. The index passed is a2's place among a's
    // children, not a row number.
    a.kids.erase(a.kids.begin() + 1);
    outline.removeItemsAtIndexes({1}, &a, TableViewAnimationSlideUp);
    EXPECT_EQ(outline.numberOfRows(), 3);
    EXPECT_EQ(outline.itemAtRow(2), &b);
    // The rows of a2 and x are both gone, so b moves from row 4 to row 2 and stays selected.
    EXPECT_EQ(outline.selectedRow(), 2);
}

TEST(MenuLayer, PopUpChoosesThroughTheRealMenuAndValidatesItems)
{
    struct Target : Responder, MenuItemValidation {
        QString last;
        // Refuses the item with tag 2, which is how update comes to disable "Two" while "One"
        // stays enabled.
        bool validateMenuItem(MenuItem* item) override { return item->tag() != 2; }
    } target;
    target.registerAction("pick:", [&](Responder*) { target.last = "pick"; });
    Menu menu;
    auto* one = menu.addItemWithTitle("One", "pick:");
    one->setTarget(&target);
    one->setTag(1);
    menu.addItem(MenuItem::separatorItem());
    auto* two = menu.addItemWithTitle("Two", "pick:");
    two->setTarget(&target);
    two->setTag(2);
    // This item has no action and no target, and works through its handler alone.
    auto* three = menu.addItemWithTitle("Three", {});
    int handled = 0;
    three->setHandler([&](MenuItem* i) { handled = int(i->tag()); });
    three->setTag(3);
    menu.update();
    EXPECT_TRUE(one->isEnabled());
    EXPECT_FALSE(two->isEnabled());
    // The separator takes up an index as well, so the third titled item is at 3.
    EXPECT_EQ(menu.indexOfItem(three), 3);
    EXPECT_EQ(menu.itemWithTag(2), two);

    Window w({0, 0, 200, 100});
    w.makeKeyAndOrderFront();
    // Choose the fourth entry (past the separator) through the menu Qt shows.
    QTimer::singleShot(50, [&] {
        // The pop-up call below does not return until the menu closes, so the timer is what acts
        // on the menu while it is open.
        QMenu* q = menu.trackingMenu();
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q->actions().size(), 4);
        EXPECT_TRUE(q->actions()[1]->isSeparator());
        EXPECT_FALSE(q->actions()[2]->isEnabled());
        q->actions()[3]->trigger();
        // Triggering an action from code does not close a Qt menu, so it is closed by hand to let
        // the pop-up call return.
        q->close();
    });
    EXPECT_TRUE(menu.popUpMenuPositioningItem(three, {50, 50}, w.contentView()));
    EXPECT_EQ(handled, 3);
    EXPECT_FALSE(menu.isTracking());

    // Cancelling chooses nothing, so the call returns false. The "pick:" action has run in neither
    // round.
    QTimer::singleShot(50, [&] { menu.cancelTracking(); });
    EXPECT_FALSE(menu.popUpMenuPositioningItem(nullptr, {50, 50}, w.contentView()));
    EXPECT_TRUE(target.last.isEmpty());
}

TEST(PopoverPanelLayer, KeysOfThePanelAloneReachItsHandler)
{
    Window parent({100, 100, 400, 300});
    parent.makeKeyAndOrderFront();
    PopoverPanel panel({0, 0, 120, 80});
    std::vector<std::pair<int, bool>> seen;
    panel.setKeyEventHandler([&](QKeyEvent* e, bool up) {
        seen.emplace_back(keyCodeOf(e), up);
        // True claims the key, which here is done for Escape alone.
        return keyCodeOf(e) == KeyCodeEscape;
    });
    panel.showAttachedTo(&parent);
    EXPECT_EQ(panel.parentWindow(), &parent);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_FALSE(panel.canBecomeMainWindow());
    EXPECT_TRUE(panel.worksWhenModal());

    QKeyEvent down(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(panel.widget(), &down);
    QApplication::sendEvent(panel.widget(), &up);
    QKeyEvent other(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(parent.widget(), &other);  // another window: not the panel's
    // Asserted, because the next lines index into the list. The flag is false for the press and
    // true for the release.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(int(KeyCodeEscape), false));
    EXPECT_EQ(seen[1], std::make_pair(int(KeyCodeEscape), true));

    QKeyEvent shiftDown(QEvent::KeyPress, Qt::Key_Down, Qt::ShiftModifier);
    QKeyEvent shiftTab(QEvent::KeyPress, Qt::Key_Tab, Qt::ShiftModifier);
    // Both events carry just the Shift modifier, so the different answers depend on the key: an
    // arrow key does not count as Shift alone, Tab does.
    EXPECT_FALSE(isShiftAlone(&shiftDown));
    EXPECT_TRUE(isShiftAlone(&shiftTab));

    // Detaching both clears the parent and hides the panel.
    panel.detachAndOrderOut();
    EXPECT_EQ(panel.parentWindow(), nullptr);
    EXPECT_FALSE(panel.isVisible());
}
