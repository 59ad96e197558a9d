// Painted tables: cells that span columns, hidden columns, the grid, cells
// set up for drawing, clicks on button and check-box cells, the header's
// click, column move and live resize, kept column state, the context menu
// and rows dragged out.
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Menu.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

struct Cells : TableViewDataSource, TableViewDelegate {
    long rows = 5;
    // Row -> span of every column of that row (absent: no answer).
    std::map<long, long> spans;
    std::vector<std::tuple<QString, long, QVariant>> setValues;
    QStringList events;
    long numberOfRowsInTableView(TableView*) override { return rows; }
    QVariant objectValueForTableColumn(TableView*, platform::ui::TableColumn* c, long row) override
    {
        if (c->identifier() == QLatin1String("check"))
            return row % 2 == 0;
        return QStringLiteral("%1-%2").arg(c->identifier()).arg(row);
    }
    long spanForTableColumn(TableView*, platform::ui::TableColumn* c, long row) override
    {
        if (c->isHidden())
            return 0;
        auto it = spans.find(row);
        return it == spans.end() ? 1 : it->second;
    }
    void setObjectValue(TableView*, const QVariant& v, platform::ui::TableColumn* c, long row) override { setValues.emplace_back(c->identifier(), row, v); }
    bool writeRowsWithIndexes(TableView*, const IndexSet& rows, QMimeData* data) override
    {
        QStringList list;
        for (long r : rows)
            list << QString::number(r);
        data->setText(list.join(QLatin1Char(',')));
        return true;
    }
    void willDisplayCell(TableView*, TableCell* cell, platform::ui::TableColumn* c, long row) override
    {
        if (c->identifier() == QLatin1String("b") && row == 1)
            cell->setTextColor(Qt::red);
    }
    void didClickTableColumn(TableView*, platform::ui::TableColumn* c) override { events << QStringLiteral("click:") + c->identifier(); }
    void didDragTableColumn(TableView*, platform::ui::TableColumn* c) override { events << QStringLiteral("drag:") + c->identifier(); }
    void columnIsResizing(TableView*, long column) override { events << QStringLiteral("resize:%1").arg(column); }
};

struct MenuTable : TableView {
    Menu menu;
    int asked = 0;
    bool give = true;
    Menu* menuForEvent(const MouseEvent&) override
    {
        ++asked;
        return give ? &menu : nullptr;
    }
};

struct PaintedTable : ::testing::Test {
    Window window{{0, 0, 600, 300}};
    ScrollView* scroll = nullptr;
    TableView* table = nullptr;
    TableHeaderView* header = nullptr;
    Cells cells;

    void SetUp() override
    {
        UserDefaults::standardUserDefaults()->removeAllObjects();
        header = new TableHeaderView({0, 278, 600, 22});
        scroll = new ScrollView({0, 0, 600, 278});
        window.contentView()->addSubview(scroll);
        window.contentView()->addSubview(header);
        table = new TableView({0, 0, 600, 0});
        table->setColumnAutoresizingStyle(TableView::ColumnAutoresizingStyle::None);
        for (const char* id : {"a", "b", "c", "d", "check"}) {
            auto c = std::make_unique<platform::ui::TableColumn>(QString::fromLatin1(id));
            c->setWidth(100);
            c->setTitle(QString::fromLatin1(id).toUpper());
            if (QLatin1String(id) == QLatin1String("check"))
                c->setDataCell(std::make_unique<TableCell>(TableCell::Kind::CheckBox));
            table->addTableColumn(std::move(c));
        }
        table->setDataSource(&cells);
        table->setDelegate(&cells);
        table->setAllowsMultipleSelection(true);
        scroll->setDocumentView(table);
        header->setTableView(table);
        table->reloadData();
    }

    void press(QWidget* w, Point p, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        const QPointF at(p.x, p.y);
        QMouseEvent down(QEvent::MouseButtonPress, at, w->mapToGlobal(at), button, button, mods);
        QApplication::sendEvent(w, &down);
    }
    void move(QWidget* w, Point p)
    {
        const QPointF at(p.x, p.y);
        QMouseEvent m(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &m);
    }
    void release(QWidget* w, Point p)
    {
        const QPointF at(p.x, p.y);
        QMouseEvent up(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &up);
    }
};

} // namespace

TEST_F(PaintedTable, SpansWidenCellsAndHiddenColumnsTakeNoRoom)
{
    cells.spans[2] = 3;   // every cell of row 2 covers three columns
    cells.spans[3] = 0;   // row 3 draws nothing
    EXPECT_EQ(table->frameOfCellAtColumn(1, 0), Rect(100, 0, 100, 20));
    EXPECT_EQ(table->frameOfCellAtColumn(0, 2), Rect(0, 40, 300, 20));
    EXPECT_EQ(table->frameOfCellAtColumn(3, 2), Rect(300, 40, 200, 20)) << "columns past the last add nothing";
    EXPECT_TRUE(table->frameOfCellAtColumn(1, 3).isEmpty());

    table->tableColumnWithIdentifier(QStringLiteral("b"))->setHidden(true);
    EXPECT_TRUE(table->rectOfColumn(1).isEmpty());
    EXPECT_EQ(table->rectOfColumn(2), Rect(100, 0, 100, table->rectOfColumn(2).height()));
    EXPECT_EQ(table->columnAtPoint({150, 5}), 2);
    EXPECT_EQ(table->columnsInRect({50, 0, 100, 10}), (RowRange{0, 3})) << "the hidden column lies inside the run";
    EXPECT_EQ(table->frameOfCellAtColumn(0, 2), Rect(0, 40, 200, 20)) << "a span over a hidden column skips it";
}

TEST_F(PaintedTable, CellsAreSetUpForTheirRowAndTheGridFollowsSpans)
{
    TableCell* cell = table->preparedCellAtColumn(1, 1);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->stringValue(), QStringLiteral("b-1"));
    EXPECT_EQ(cell->textColor(), QColor(Qt::red));
    EXPECT_EQ(table->preparedCellAtColumn(0, 1), table->tableColumns()[0]->dataCell()) << "one cell per column serves every row";
    EXPECT_EQ(table->preparedCellAtColumn(9, 1), nullptr);

    // The grid: one vertical line per drawn edge, none inside a span.
    cells.spans[0] = 2;
    table->setGridStyleMask(TableViewSolidVerticalGridLine);
    table->setGridColor(QColor(255, 0, 0));
    table->setBackgroundColor(Qt::white);
    table->setFrameSize({600, 100});
    QImage img = table->grab().toImage();
    auto redAt = [&](int x, int y) { return img.pixelColor(x, y) == QColor(255, 0, 0); };
    EXPECT_TRUE(redAt(199, 10)) << "the outer edge of the spanning cell of row 0";
    EXPECT_FALSE(redAt(99, 10)) << "no line inside the span";
    EXPECT_TRUE(redAt(99, 30)) << "row 1 has no span";
}

TEST_F(PaintedTable, ClicksOnCheckBoxesAndDragsGoToTheDataSource)
{
    table->setFrameSize({600, 100});
    // A click on an editable check-box cell sends the flipped value.
    press(table, {450, 10});
    release(table, {450, 10});
    ASSERT_EQ(cells.setValues.size(), 1u);
    EXPECT_EQ(std::get<0>(cells.setValues[0]), QStringLiteral("check"));
    EXPECT_EQ(std::get<2>(cells.setValues[0]).toBool(), false);
    // A non-editable column sends nothing; text cells never do.
    table->tableColumnWithIdentifier(QStringLiteral("check"))->setEditable(false);
    press(table, {450, 30});
    release(table, {450, 30});
    press(table, {50, 30});
    release(table, {50, 30});
    EXPECT_EQ(cells.setValues.size(), 1u);

    // Shift-click widens; a plain press inside the selection keeps it until release.
    press(table, {50, 10});
    release(table, {50, 10});
    press(table, {50, 50}, Qt::LeftButton, Qt::ShiftModifier);
    release(table, {50, 50});
    EXPECT_EQ(table->selectedRowIndexes(), (IndexSet{0, 1, 2}));
    press(table, {50, 30});
    EXPECT_EQ(table->selectedRowIndexes(), (IndexSet{0, 1, 2}));
    release(table, {50, 30});
    EXPECT_EQ(table->selectedRowIndexes(), (IndexSet{1}));

    // The data written for a drag names the selected rows.
    QMimeData data;
    table->selectRowIndexes({1, 3}, false);
    EXPECT_TRUE(cells.writeRowsWithIndexes(table, table->selectedRowIndexes(), &data));
    EXPECT_EQ(data.text(), QStringLiteral("1,3"));
}

TEST_F(PaintedTable, HeaderClicksMovesAndResizesReachTheDelegate)
{
    header->setFrameSize({600, 22});
    // A click on a title.
    press(header, {150, 10});
    release(header, {150, 10});
    EXPECT_EQ(cells.events, QStringList{QStringLiteral("click:b")});
    cells.events.clear();

    // A drag past the neighbour's middle moves the column.
    press(header, {50, 10});
    move(header, {90, 10});
    move(header, {160, 10});
    release(header, {160, 10});
    EXPECT_EQ(table->tableColumns()[0]->identifier(), QStringLiteral("b"));
    EXPECT_EQ(table->tableColumns()[1]->identifier(), QStringLiteral("a"));
    EXPECT_EQ(cells.events, QStringList{QStringLiteral("drag:a")});
    cells.events.clear();

    // A drag on a right edge resizes live, step by step.
    press(header, {200, 10});
    move(header, {230, 10});
    move(header, {260, 10});
    release(header, {260, 10});
    EXPECT_EQ(table->tableColumns()[1]->width(), 160);
    EXPECT_EQ(cells.events, (QStringList{QStringLiteral("resize:1"), QStringLiteral("resize:1")}));
}

TEST_F(PaintedTable, WiderColumnsScrollSidewaysAndTheHeaderFollows)
{
    scroll->setHasHorizontalScroller(true);
    table->tableColumnWithIdentifier(QStringLiteral("b"))->setWidth(400);
    // 100 + 400 + 100 + 100 and the last column at its least: wider than the 600 points that show.
    EXPECT_EQ(table->width(), 710);
    ASSERT_TRUE(scroll->horizontalScroller()->isVisibleTo(scroll));
    EXPECT_LT(scroll->contentSize().height, 278) << "the bar takes its room at the bottom";
    EXPECT_EQ(header->headerRectOfColumn(2).x(), 500);

    scroll->horizontalScroller()->setValue(100);
    EXPECT_EQ(scroll->documentVisibleRect().x(), 100);
    EXPECT_EQ(header->headerRectOfColumn(2).x(), 400) << "titles move with the columns";
    EXPECT_EQ(header->columnAtPoint({410, 5}), 2);
    header->repaint();
    const QImage shot = header->grab().toImage();
    EXPECT_FALSE(shot.isNull());

    // Fewer columns than the window: no bar, the table fits the window again.
    table->tableColumnWithIdentifier(QStringLiteral("b"))->setHidden(true);
    EXPECT_EQ(table->width(), scroll->contentSize().width);
    EXPECT_FALSE(scroll->horizontalScroller()->isVisibleTo(scroll));
    EXPECT_EQ(scroll->documentVisibleRect().x(), 0);
    EXPECT_EQ(header->headerRectOfColumn(0).x(), 0);
}

TEST_F(PaintedTable, TheHeaderIsDrawnAgainWhenTheColumnsMoveSidewaysOnly)
{
    struct PaintCount : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            paints += e->type() == QEvent::Paint;
            return false;
        }
    } count;
    scroll->setHasHorizontalScroller(true);
    table->tableColumnWithIdentifier(QStringLiteral("b"))->setWidth(400);
    window.makeKeyAndOrderFront();
    QCoreApplication::processEvents();
    header->installEventFilter(&count);

    // Rows put in grow the table downwards: the titles stay where they are.
    cells.rows = 500;
    table->reloadData();
    QCoreApplication::processEvents();
    EXPECT_EQ(count.paints, 0);
    // Scrolled sideways, or a column wider: the titles move.
    scroll->horizontalScroller()->setValue(100);
    QCoreApplication::processEvents();
    EXPECT_EQ(count.paints, 1);
    table->tableColumnWithIdentifier(QStringLiteral("a"))->setWidth(150);
    QCoreApplication::processEvents();
    EXPECT_EQ(count.paints, 2);
    header->removeEventFilter(&count);
}

TEST_F(PaintedTable, AutosavedColumnsComeBackInOrderWithWidthsAndHiddenOnes)
{
    table->setAutosaveName(QStringLiteral("Test"));
    table->moveColumn(3, 0);
    table->tableColumnWithIdentifier(QStringLiteral("b"))->setWidth(77);
    table->tableColumnWithIdentifier(QStringLiteral("c"))->setHidden(true);

    TableView other;
    for (const char* id : {"a", "b", "c", "d", "new"})
        other.addTableColumn(std::make_unique<platform::ui::TableColumn>(QString::fromLatin1(id)));
    other.setColumnAutoresizingStyle(TableView::ColumnAutoresizingStyle::None);
    other.setAutosaveName(QStringLiteral("Test"));
    QStringList order;
    for (const auto& c : other.tableColumns())
        order << c->identifier();
    EXPECT_EQ(order, (QStringList{QStringLiteral("d"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("new")}));
    EXPECT_EQ(other.tableColumnWithIdentifier(QStringLiteral("b"))->width(), 77);
    EXPECT_TRUE(other.tableColumnWithIdentifier(QStringLiteral("c"))->isHidden());
    EXPECT_FALSE(other.tableColumnWithIdentifier(QStringLiteral("new"))->isHidden());
}

// The last shown column takes the width the others leave; once another
// column is last it goes back to its own width, and its own width is what
// the autosave keeps (a register whose later columns showed one by one kept
// its Amount as wide as the window, pushing Balance off the edge).
TEST_F(PaintedTable, AColumnFittedAsTheLastGoesBackToItsOwnWidth)
{
    table->setColumnAutoresizingStyle(TableView::ColumnAutoresizingStyle::LastColumnOnly);
    table->setAutosaveName(QStringLiteral("Fit"));
    auto* b = table->tableColumnWithIdentifier(QStringLiteral("b"));
    auto* d = table->tableColumnWithIdentifier(QStringLiteral("d"));
    b->setResizingMask(platform::ui::TableColumn::AutoresizingMask | platform::ui::TableColumn::UserResizingMask);
    d->setResizingMask(platform::ui::TableColumn::AutoresizingMask | platform::ui::TableColumn::UserResizingMask);
    for (const char* id : {"c", "d", "check"})
        table->tableColumnWithIdentifier(QString::fromLatin1(id))->setHidden(true);
    table->sizeLastColumnToFit();
    EXPECT_EQ(b->width(), 500) << "b, last, takes what a leaves";
    // The columns after b show one after another, as a register's set does.
    for (const char* id : {"c", "d"}) {
        table->tableColumnWithIdentifier(QString::fromLatin1(id))->setHidden(false);
        table->sizeLastColumnToFit();
    }
    EXPECT_EQ(b->width(), 100);
    EXPECT_EQ(d->width(), 300);

    // What comes back: b at its own width, the last one at its own too (and
    // fitted again by its new table).
    b->setWidth(120);
    TableView other;
    other.setColumnAutoresizingStyle(TableView::ColumnAutoresizingStyle::None);
    for (const char* id : {"a", "b", "c", "d", "check"})
        other.addTableColumn(std::make_unique<platform::ui::TableColumn>(QString::fromLatin1(id)));
    other.setAutosaveName(QStringLiteral("Fit"));
    EXPECT_EQ(other.tableColumnWithIdentifier(QStringLiteral("b"))->width(), 120);
    EXPECT_EQ(other.tableColumnWithIdentifier(QStringLiteral("d"))->width(), 100);

    // A width the user gives the last column is its own from then on.
    d->setWidth(260);
    table->tableColumnWithIdentifier(QStringLiteral("check"))->setHidden(false);
    table->sizeLastColumnToFit();
    EXPECT_EQ(d->width(), 260);
}

TEST(PaintedTableMenu, RightClickAsksTheTableForAMenu)
{
    Window window{{0, 0, 300, 200}};
    auto* table = new MenuTable;
    table->setFrame({0, 0, 300, 200});
    window.contentView()->addSubview(table);
    table->give = false;
    const QPointF at(10, 10);
    QMouseEvent down(QEvent::MouseButtonPress, at, table->mapToGlobal(at), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(table, &down);
    EXPECT_EQ(table->asked, 1);
    EXPECT_EQ(Menu::trackedMenu(), nullptr) << "no menu, nothing shows";
}

// A cell's shown text is the text elided to its width in its font, asked
// again in another width or font (the answers are kept between paints).
TEST(TableCellText, ShownTextIsElidedToEachWidthAndFont)
{
    const QString text = QStringLiteral("A payee with a rather long name");
    QFont bold = QApplication::font();
    bold.setBold(true);
    QFont large = QApplication::font();
    large.setPointSizeF(large.pointSizeF() * 2);
    const double whole = QFontMetricsF(QApplication::font()).horizontalAdvance(text);
    struct Case {
        QFont font;
        double width;
    };
    const std::vector<Case> cases{{QApplication::font(), whole + 10}, {QApplication::font(), whole / 2}, {bold, whole / 2},
                                  {large, whole},                     {QApplication::font(), whole / 2}, {QApplication::font(), 0},
                                  {large, whole / 2},                 {QApplication::font(), whole + 10}};
    for (int pass = 0; pass < 2; ++pass)
        for (const Case& c : cases) {
            TableCell cell;
            cell.setFont(c.font);
            cell.setStringValue(text);
            EXPECT_EQ(cell.displayedText(c.width), QFontMetricsF(c.font).elidedText(text, Qt::ElideRight, c.width))
                << c.font.toString().toStdString() << " in " << c.width;
        }
    TableCell clipped;
    clipped.setStringValue(text);
    clipped.setLineBreakMode(TableCell::LineBreak::Clipping);
    EXPECT_EQ(clipped.displayedText(whole / 2), text);
    TableCell empty;
    EXPECT_EQ(empty.displayedText(10), QString());
}
