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
#include <QTimer>
#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

struct Rows : TableViewDataSource, TableViewDelegate {
    long count = 100;
    std::function<double(long)> height;
    int selectionChanges = 0;
    long numberOfRowsInTableView(TableView*) override { return count; }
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
    EXPECT_EQ(table->rowsInRect(table->visibleRect()), (RowRange{0, 10}));
    scroll->scrollToOffset({0, 20});
    EXPECT_EQ(table->rowsInRect(table->visibleRect()), (RowRange{1, 10}));
    scroll->scrollToOffset({0, 30});  // half rows at both ends show
    EXPECT_EQ(table->rowsInRect(table->visibleRect()), (RowRange{1, 11}));
    scroll->scrollToBottom();
    EXPECT_EQ(table->rowsInRect(table->visibleRect()), (RowRange{90, 10}));
    EXPECT_EQ(table->rowAtPoint({5, 1999}), 99);
    EXPECT_EQ(table->rowAtPoint({5, 2000}), -1);
    EXPECT_EQ(table->rectOfRow(100), Rect());

    rows.height = [](long r) { return r % 2 ? 40.0 : 10.0; };
    table->noteHeightOfRowsWithIndexesChanged({0});
    EXPECT_EQ(table->height(), 50 * 50);
    EXPECT_EQ(table->rectOfRow(3).y(), 10 + 40 + 10);
    scroll->scrollRectToVisible(table->rectOfRow(0));
    EXPECT_EQ(scroll->scrollOffset().y, 0);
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
    table->selectRowIndexes({9}, true);
    EXPECT_EQ(table->selectedRowIndexes(), (IndexSet{4, 9}));
    EXPECT_EQ(table->selectedRow(), 4);
    table->selectRowIndexes({200}, false);  // beyond the rows: nothing selected
    EXPECT_EQ(table->numberOfSelectedRows(), 0);
    EXPECT_EQ(rows.selectionChanges, 3);
    table->deselectRow(5);
    EXPECT_EQ(rows.selectionChanges, 3);

    table->setAllowsMultipleSelection(false);
    table->selectRowIndexes({2, 6}, false);
    EXPECT_EQ(table->selectedRowIndexes(), (IndexSet{6}));

    // A click on a row selects it.
    window.makeKeyAndOrderFront();
    const Rect r = table->rectOfRow(1);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, r.midY()), QPointF(10, r.midY()), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table, &press);
    EXPECT_EQ(table->selectedRow(), 1);
}

TEST_F(TableFixture, InsertAndRemoveKeepTheSelectedRowsAndSettleOnceInABatch)
{
    table->selectRowIndexes({5}, false);
    const int before = rows.selectionChanges;
    rows.count = 102;
    table->beginUpdates();
    table->insertRowsAtIndexes({0, 1}, TableViewAnimationEffectFade);
    EXPECT_EQ(table->height(), 100 * 20);  // settles at the end of the batch
    table->endUpdates();
    EXPECT_EQ(table->numberOfRows(), 102);
    EXPECT_EQ(table->height(), 102 * 20);
    EXPECT_EQ(table->selectedRowIndexes(), (IndexSet{7}));
    EXPECT_EQ(table->lastRowAnimation(), unsigned(TableViewAnimationEffectFade));
    EXPECT_EQ(rows.selectionChanges, before);

    rows.count = 100;
    table->removeRowsAtIndexes({0, 1}, TableViewAnimationSlideUp);
    EXPECT_EQ(table->selectedRowIndexes(), (IndexSet{5}));
    EXPECT_EQ(rows.selectionChanges, before);
    rows.count = 99;
    table->removeRowsAtIndexes({5}, TableViewAnimationSlideUp);
    EXPECT_EQ(table->numberOfSelectedRows(), 0);
    EXPECT_EQ(rows.selectionChanges, before + 1);
}

TEST(OutlineViewLayer, RemovingChildrenDropsTheirShownDescendants)
{
    // Tree: a(a1, a2(x)), b
    struct Node {
        std::vector<Node*> kids;
    };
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
    outline.expandItem(&a, true);
    EXPECT_EQ(outline.numberOfRows(), 5);
    EXPECT_EQ(outline.levelForRow(3), 2);
    EXPECT_EQ(outline.itemAtRow(3), &x);
    outline.selectRowIndexes({4}, false);  // b
    a.kids.erase(a.kids.begin() + 1);
    outline.removeItemsAtIndexes({1}, &a, TableViewAnimationSlideUp);
    EXPECT_EQ(outline.numberOfRows(), 3);
    EXPECT_EQ(outline.itemAtRow(2), &b);
    EXPECT_EQ(outline.selectedRow(), 2);
}

TEST(MenuLayer, PopUpChoosesThroughTheRealMenuAndValidatesItems)
{
    struct Target : Responder, MenuItemValidation {
        QString last;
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
    auto* three = menu.addItemWithTitle("Three", {});
    int handled = 0;
    three->setHandler([&](MenuItem* i) { handled = int(i->tag()); });
    three->setTag(3);
    menu.update();
    EXPECT_TRUE(one->isEnabled());
    EXPECT_FALSE(two->isEnabled());
    EXPECT_EQ(menu.indexOfItem(three), 3);
    EXPECT_EQ(menu.itemWithTag(2), two);

    Window w({0, 0, 200, 100});
    w.makeKeyAndOrderFront();
    // Choose the fourth entry (past the separator) through the menu Qt shows.
    QTimer::singleShot(50, [&] {
        QMenu* q = menu.trackingMenu();
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q->actions().size(), 4);
        EXPECT_TRUE(q->actions()[1]->isSeparator());
        EXPECT_FALSE(q->actions()[2]->isEnabled());
        q->actions()[3]->trigger();
        q->close();
    });
    EXPECT_TRUE(menu.popUpMenuPositioningItem(three, {50, 50}, w.contentView()));
    EXPECT_EQ(handled, 3);
    EXPECT_FALSE(menu.isTracking());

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
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(int(KeyCodeEscape), false));
    EXPECT_EQ(seen[1], std::make_pair(int(KeyCodeEscape), true));

    QKeyEvent shiftDown(QEvent::KeyPress, Qt::Key_Down, Qt::ShiftModifier);
    QKeyEvent shiftTab(QEvent::KeyPress, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_FALSE(isShiftAlone(&shiftDown));
    EXPECT_TRUE(isShiftAlone(&shiftTab));

    panel.detachAndOrderOut();
    EXPECT_EQ(panel.parentWindow(), nullptr);
    EXPECT_FALSE(panel.isVisible());
}
