// The side bar's budget rows over a real store: bar and days-left marker,
// reordering by a drop between rows, and the arrow keys.
#include "BudgetsFixture.h"

#include "app/shell/ShellFacade.h"
#include "app/shell/sidebar/SideBarBudgetsTableViewController.h"
#include "app/toolkit/ProgressViews.h"
#include "platform/ui/ScrollView.h"

namespace {

// Only selections are kept. The edit, delete and transfer callbacks do nothing, so an empty list
// here says nothing about those three.
struct Picks : SideBarBudgetsTableViewControllerDelegate {
    std::vector<ObjectPtr> picked;
    void budgetDidSelectedFromSideBar(const ObjectPtr& b) override { picked.push_back(b); }
    void editBudgetFromSideBar(const ObjectPtr&) override {}
    void deleteBudgetFromSideBar(const ObjectPtr&) override {}
    void budgetTransferFromSideBar(const ObjectPtr&) override {}
};

// Puts a shell that lives inside the fixture behind the shared ShellFacade for the length of a
// test. The list is built over it by makeList, so a test must call that before it uses names.
class SideBarBudgetsTest : public BudgetsFixture {
protected:
    void SetUp() override
    {
        BudgetsFixture::SetUp();
        ShellFacade::setShared(&shell);
        manual = dynamic_cast<ManualClock*>(&facade->clock());
        // setNow dereferences this pointer, and the cast gives null when the fixture's clock is of
        // another type. Stopping here is clearer than a crash later.
        ASSERT_TRUE(manual);
    }
    void TearDown() override
    {
        // The list goes first, while the shared shell is still set. Left to the member destructors
        // it would be destroyed after the pointer had been cleared.
        list.reset();
        ShellFacade::setShared(nullptr);
        BudgetsFixture::TearDown();
    }
    // Sets the start to d less the clock's current reading, so that start plus reading lands on d.
    // With a reading of 10, the start goes in 10 before d.
    void setNow(const Date& d) { manual->setStartDate(d.dateByAddingTimeInterval(-manual->now())); }
    std::shared_ptr<Budget> monthly(const QString& name, double amount, const Date& start)
    {
        BudgetFields f;
        f.name = name;
        f.balance = amount;
        f.currencyName = QStringLiteral("USD");
        // The withdrawals in the first test use this same account and category. With a different
        // pair here they would not count towards the budget.
        f.accountsToMonitor = {checking};
        f.categoriesToMonitor = {food};
        f.startDate = start;
        return budgets->createRepeatableBudgetForUser(user, f);
    }
    // Replaces the previous list, so a pointer returned by an earlier call dangles after the next
    // one. The width of 220 is the side bar width the popover test measures its rows against.
    SideBarBudgetsTableViewController* makeList()
    {
        list = SideBarBudgetsTableViewController::create();
        list->setDelegate(&picks);
        list->view()->setFrameSize({220, 400});
        return list.get();
    }
    std::vector<QString> names()
    {
        std::vector<QString> out;
        for (const auto& b : list->budgets())
            out.push_back(shell.nameOf(b));
        return out;
    }
    static Date at(int y, int m, int d, int h = 0) { return DateHelper::dateWithYear(y, m, d, h, 0, 0); }

    // ShellFacade holds the bare address of this member between SetUp and TearDown, so it has to
    // outlive the list that is built over it.
    LibraryShellFacade shell;
    ManualClock* manual = nullptr;
    Picks picks;
    std::unique_ptr<SideBarBudgetsTableViewController> list;
};

} // namespace

TEST_F(SideBarBudgetsTest, BarAndMarkerFollowTheMoneyAndTheDays)
{
    // The budget starts in January but the clock stands in April, so the marker must come from the
    // current 30-day period and not from the first one, which has 31 days.
    setNow(at(2031, 4, 1, 12));
    auto b = monthly(QStringLiteral("Food"), 100, at(2031, 1, 1));
    ASSERT_TRUE(b);
    auto facts = shell.budgetRowFacts(b);
    EXPECT_DOUBLE_EQ(facts.fill, 0.0) << "nothing spent: an empty bar";
    EXPECT_NEAR(facts.marker, 1.0 / 30, 1e-9) << "first day of a 30-day period";
    setNow(at(2031, 4, 30, 12));
    // The current day counts as used: 1 April gives 1/30 and 30 April gives 30/30, so the marker
    // reaches the end during the last day, not after it.
    EXPECT_DOUBLE_EQ(shell.budgetRowFacts(b).marker, 1.0) << "its last day: the right end";
    testsupport::TransactionEntry().account(checking).amount(25).date(at(2031, 4, 30, 9)).split({food}, {25}).createWithdraw(*facade);
    EXPECT_NEAR(shell.budgetRowFacts(b).fill, 0.25, 1e-9);
    // Spending is now 25 + 90 = 115 against 100. The fill has to stop at 1.0 instead of reporting
    // 1.15.
    testsupport::TransactionEntry().account(checking).amount(90).date(at(2031, 4, 30, 10)).split({food}, {90}).createWithdraw(*facade);
    EXPECT_DOUBLE_EQ(shell.budgetRowFacts(b).fill, 1.0) << "overspent: a full bar";

    // A period with no whole day has nothing to walk: the marker shows its end.
    BudgetFields f;
    f.name = QStringLiteral("Instant");
    f.balance = 10;
    f.currencyName = QStringLiteral("USD");
    f.accountsToMonitor = {checking};
    f.categoriesToMonitor = {food};
    f.startDate = at(2031, 4, 30);
    f.endDate = at(2031, 4, 30);
    auto instant = budgets->createBudgetForUser(user, f);
    ASSERT_TRUE(instant);
    const auto edge = shell.budgetRowFacts(instant);
    // A share of zero days would be 0/0, which is NaN in floating point. This check tells that
    // failure apart from a merely wrong position.
    EXPECT_TRUE(std::isfinite(edge.marker));
    EXPECT_DOUBLE_EQ(edge.marker, 1.0);

    // The row shows what the facts say.
    auto* l = makeList();
    l->tableView()->viewWillDraw();
    auto* row = dynamic_cast<SideBarBudgetsTableViewCell*>(l->tableView()->cellForRowAtIndex(0));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->height(), SideBarBudgetsTableViewCell::kHeight);
    EXPECT_DOUBLE_EQ(row->budgetProgressView()->progress(), 1.0);
    // The bar stops at full, but the label must still give the whole 115. Looking for the digits
    // alone keeps the check free of the currency format.
    EXPECT_TRUE(row->budgetUsedLabel()->stringValue().contains(QStringLiteral("115"))) << row->budgetUsedLabel()->stringValue().toStdString();

    // The icon is drawn in the side bar's icon colour.
    b->setIconFileName(QStringLiteral("tl2_category_icon_260"));
    // The icon name was changed after the row had been filled, so the row needs fresh facts before
    // its image is read.
    row->setFacts(shell.budgetRowFacts(b));
    const QImage icon = row->budgetIconView()->image();
    ASSERT_FALSE(icon.isNull());
    // One nearly opaque pixel of the exact colour is enough, and both loops end at the first.
    // Opacity is tested separately because rgb() reports full alpha whatever the pixel has.
    bool tinted = false;
    for (int y = 0; y < icon.height() && !tinted; ++y)
        for (int x = 0; x < icon.width() && !tinted; ++x)
            tinted = icon.pixelColor(x, y).alpha() > 200 && icon.pixelColor(x, y).rgb() == QColor(41, 156, 173).rgb();
    EXPECT_TRUE(tinted);

    // An empty bar is still seen: its outline is drawn over the row.
    auto* empty = dynamic_cast<SideBarBudgetsTableViewCell*>(l->tableView()->cellForRowAtIndex(1));
    ASSERT_NE(empty, nullptr);
    // The withdrawals are dated 09:00 and 10:00 on 30 April, while this budget's period starts and
    // ends at midnight that day, so none of the 115 belongs to it.
    ASSERT_DOUBLE_EQ(empty->budgetProgressView()->progress(), 0.0);
    const QImage drawn = empty->grab().toImage();
    // A Qt geometry is relative to the parent widget. Using it as a position in the row's picture
    // needs the bar to be a direct child of the row and one image pixel per unit.
    const QRect bar = empty->budgetProgressView()->geometry();
    const QColor under = drawn.pixelColor(bar.center().x(), bar.bottom() + 3);
    const QColor outline = drawn.pixelColor(bar.center().x(), bar.top());
    // The sample below the bar stands for the row's background. Taking the absolute difference
    // lets the outline be either darker or lighter than it.
    EXPECT_GT(std::abs(outline.lightness() - under.lightness()), 20) << "the bar's top edge looks like the row under it";
}

TEST_F(SideBarBudgetsTest, ADropBetweenRowsReordersAndAStrayOneChangesNothing)
{
    const Date start = DateHelper::timelessDateFromDate(Date::now());
    for (const char* n : {"A", "B", "C", "D", "E"})
        ASSERT_TRUE(monthly(QString::fromLatin1(n), 10, start));
    makeList();
    ASSERT_EQ(names(), (std::vector<QString>{"A", "B", "C", "D", "E"}));
    // The target is a gap between rows, counted before the dragged row is taken out. Moving down
    // therefore ends at row - 1: from 0 to gap 3 gives position 2.
    struct Case {
        long from, row;
        std::vector<QString> after;
    };
    // The cases build on one another: each starts from the order the previous one left, so they
    // cannot be shuffled or run alone.
    const Case cases[] = {
        {0, 3, {"B", "C", "A", "D", "E"}},  // the first below the third: position 2
        {3, 1, {"B", "D", "C", "A", "E"}},  // the fourth above the second: position 1
        {4, 5, {"B", "D", "C", "A", "E"}},  // the last to the end: where it was
    };
    for (const Case& c : cases) {
        // A drop that leaves the row where it was is still accepted. False is kept for a source
        // row that does not exist, as tested below.
        EXPECT_TRUE(list->acceptDropOfRow(c.from, c.row));
        EXPECT_EQ(names(), c.after);
    }
    for (const auto& b : user->budgets())
        EXPECT_EQ(list->rowOfBudget(b), long(b->displayOrder())) << "stored order and rows agree";
    const auto before = names();
    EXPECT_FALSE(list->acceptDropOfRow(7, 0));
    EXPECT_FALSE(list->acceptDropOfRow(-1, 2));
    EXPECT_EQ(names(), before);
}

TEST_F(SideBarBudgetsTest, ArrowsMoveTheSelectionWithinTheRowsOnly)
{
    const Date start = DateHelper::timelessDateFromDate(Date::now());
    for (const char* n : {"A", "B", "C"})
        ASSERT_TRUE(monthly(QString::fromLatin1(n), 10, start));
    auto* l = makeList();
    l->keyPressed_ArrowDown();
    EXPECT_EQ(l->rowOfBudget(l->selectedBudget()), 0);
    // Four more presses from row 0 go 1, 2, 2, 2, so the last row is pushed against twice and must
    // not wrap to the top.
    for (int i = 0; i < 4; ++i)
        l->keyPressed_ArrowDown();
    EXPECT_EQ(l->rowOfBudget(l->selectedBudget()), 2) << "stops at the last row";
    l->keyPressed_ArrowUp();
    EXPECT_EQ(l->rowOfBudget(l->selectedBudget()), 1);
    EXPECT_TRUE(picks.picked.empty()) << "the keys move the selection; a click shows the budget";
}

TEST_F(SideBarBudgetsTest, ThePopoverSizeFollowsTheBudgetCountAndTheSideBarKeepsItsWidth)
{
    const Date start = DateHelper::timelessDateFromDate(Date::now());
    struct Case {
        int budgets;
        double height;
    };
    // Lives outside the loop because the store keeps its budgets between cases: 0, then 1 more,
    // then 6 more. The counts must therefore rise from case to case.
    int made = 0;
    for (const Case& c : {Case{0, 43}, Case{1, 113}, Case{7, 420}}) {
        for (; made < c.budgets; ++made)
            ASSERT_TRUE(monthly(QStringLiteral("B%1").arg(made), 10, start));
        auto* l = makeList();
        EXPECT_EQ(l->contentSizeForViewInPopover(), (Size{270, c.height})) << c.budgets;
        EXPECT_EQ(l->popoverFrame(), (Rect{0, 0, 270, c.height})) << c.budgets;
        // Laid out in the side bar, the rows take the side bar's width, not the popover's.
        l->tableView()->viewWillDraw();
        auto* scroll = platform::ui::ScrollView::enclosingScrollView(l->tableView());
        ASSERT_TRUE(scroll);
        EXPECT_DOUBLE_EQ(l->tableView()->width(), scroll->contentSize().width) << c.budgets;
        if (c.budgets > 0) {
            auto* row = dynamic_cast<SideBarBudgetsTableViewCell*>(l->tableView()->cellForRowAtIndex(0));
            ASSERT_NE(row, nullptr);
            EXPECT_LE(row->width(), 220) << c.budgets;
        }
    }
    // Acts on the list of the last case, with seven budgets, and replaces the 220 by 400 frame
    // that makeList gave its view.
    list->setupPopoverFrame();
    EXPECT_EQ(list->view()->frame(), (Rect{0, 0, 270, 420}));
}
