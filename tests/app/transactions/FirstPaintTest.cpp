// The first rows of a list in a shown window: the turn that hands them over
// does not paint them; the grouped list makes its row views over the turns
// that follow, and the rows paint once every row in view is ready, showing
// what they show without the wait.
#include "ListFixture.h"

#include "app/transactions/lists/TLTransactionTableViewController.h"
#include "platform/ui/Window.h"

#include <QCoreApplication>
#include <QEvent>

namespace {

// Notes each paint of the table that showed rows: whether the list still
// held its first paint then, and how many rows in view had no view.
class PaintProbe : public QObject {
public:
    PaintProbe(TLBaseTransactionTableViewController& list) : m_list(list) { list.tableView()->installEventFilter(this); }
    ~PaintProbe() override
    {
        if (m_list.tableView())
            m_list.tableView()->removeEventFilter(this);
    }
    int paintsWithRows = 0;
    int paintsWhileHeld = 0;
    int paintsMissingViews = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() != QEvent::Paint || m_list.rows().empty())
            return false;
        ++paintsWithRows;
        if (m_list.isFirstPaintHeld())
            ++paintsWhileHeld;
        if (m_list.tableView()->hasRowsLeftToPlace())
            ++paintsMissingViews;
        return false;
    }

private:
    TLBaseTransactionTableViewController& m_list;
};

// Notes whether the list held its paint when it first reported rows.
struct FirstRowsHost : HostRecorder {
    bool heldAtFirstRows = false;
    bool reported = false;
    void transactionsTableViewControllerSearchResultChanged(TLBaseTransactionTableViewController* list, const std::vector<TransactionListRow>& rows,
                                                            bool noSearch, bool noPeriod) override
    {
        if (!reported && !rows.empty()) {
            reported = true;
            heldAtFirstRows = list->isFirstPaintHeld();
        }
        HostRecorder::transactionsTableViewControllerSearchResultChanged(list, rows, noSearch, noPeriod);
    }
};

class FirstPaintTest : public ListFixture, public ::testing::WithParamInterface<bool> {
protected:
    FirstRowsHost host;
    bool isRegister() const { return GetParam(); }
    std::unique_ptr<TLBaseTransactionTableViewController> makeShown(platform::ui::Window& window)
    {
        std::unique_ptr<TLBaseTransactionTableViewController> list;
        if (isRegister())
            list = std::make_unique<TLTransactionTableViewController>();
        else
            list = std::make_unique<TLAccountsListTableViewController>();
        list->setDelegate(&host);
        View* v = list->view();
        v->setFrame(window.contentView()->bounds());
        window.contentView()->addSubview(v);
        window.makeKeyAndOrderFront();
        testsupport::spinFor(10ms);
        return list;
    }
};

} // namespace

TEST_P(FirstPaintTest, RowsPaintOnceEveryRowInViewIsReady)
{
    for (int i = 0; i < 40; ++i)
        expense(10 + i, daysAgo(i % 25), QStringLiteral("Row %1").arg(i));
    platform::ui::Window window({0, 0, 900, 600});
    auto list = makeShown(window);
    PaintProbe probe(*list);
    list->setAccount(account);
    ASSERT_TRUE(testsupport::spinUntil([&] { return !list->rows().empty() && !list->isFirstPaintHeld() && probe.paintsWithRows > 0; }));
    // The turn that handed the rows over told the host with the paint held.
    EXPECT_TRUE(host.heldAtFirstRows);
    EXPECT_EQ(probe.paintsWhileHeld, 0);
    EXPECT_EQ(probe.paintsMissingViews, 0);
    EXPECT_TRUE(list->view()->updatesEnabled());
    EXPECT_TRUE(list->tableView()->updatesEnabled());

    TLDynamicTableView* table = list->tableView();
    const platform::ui::RowRange shown = table->visibleRows();
    ASSERT_GT(shown.length, 10u);
    EXPECT_FALSE(table->hasRowsLeftToPlace());
    EXPECT_EQ(table->rowViewsPerPass(), 0);
    if (isRegister()) {
        // The cells read as they are drawn.
        auto* reg = static_cast<TLTransactionTableViewController*>(list.get());
        QStringList texts;
        for (unsigned long i = 0; i < shown.length; ++i)
            texts << reg->textOfCell(QStringLiteral("desc"), long(shown.location + i));
        EXPECT_TRUE(texts.contains(QStringLiteral("Row 0"))) << texts.join(QLatin1Char('|')).toStdString();
    } else {
        // Every transaction row in view holds its view, in its place.
        for (unsigned long i = 0; i < shown.length; ++i) {
            const long r = long(shown.location + i);
            View* v = table->cellForRowAtIndex(r);
            ASSERT_NE(v, nullptr) << r;
            EXPECT_EQ(table->indexPathForCell(v).row, r);
            EXPECT_EQ(v->frame(), table->rectOfRow(r));
        }
    }

    // Later answers paint as they come (nothing is held for them).
    expense(99, daysAgo(0), QStringLiteral("Later"));
    ASSERT_TRUE(testsupport::spinUntil([&] { return rowTextsNow(*list).contains(QStringLiteral("T:Later")); }));
    EXPECT_FALSE(list->isFirstPaintHeld());
}

TEST_P(FirstPaintTest, AListGoneBeforeItsFirstPaintLeavesNothingHeld)
{
    for (int i = 0; i < 20; ++i)
        expense(10 + i, daysAgo(i), QStringLiteral("Row %1").arg(i));
    platform::ui::Window window({0, 0, 900, 600});
    auto list = makeShown(window);
    list->setAccount(account);
    ASSERT_TRUE(testsupport::spinUntil([&] { return !list->rows().empty(); }));
    list.reset();
    // The steps still queued find no list.
    testsupport::spinFor(50ms);
    SUCCEED();
}

TEST_P(FirstPaintTest, AListNotShownHoldsNothing)
{
    expense(10, daysAgo(1));
    std::unique_ptr<TLBaseTransactionTableViewController> list;
    if (isRegister())
        list = std::make_unique<TLTransactionTableViewController>();
    else
        list = std::make_unique<TLAccountsListTableViewController>();
    list->setDelegate(&host);
    list->view()->setFrameSize({600, 400});
    list->setAccount(account);
    ASSERT_TRUE(testsupport::spinUntil([&] { return !list->rows().empty(); }));
    EXPECT_FALSE(list->isFirstPaintHeld());
    EXPECT_EQ(list->tableView()->rowViewsPerPass(), 0);
}

INSTANTIATE_TEST_SUITE_P(Lists, FirstPaintTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Register" : "GroupedList"; });
