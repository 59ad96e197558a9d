// The budgets screen and its balance panels over a real store: the figures
// and modes of the panels, the display-mode marks, the add menu, the list
// style shared with the accounts screen, the remembered selection, partial
// rows and the side bar's totals.
#include "BudgetsFixture.h"

#include "app/planning/budgets/TLBalancePanelViewController.h"
#include "app/planning/budgets/TLBudgetsViewController.h"
#include "app/shell/sidebar/SideBarBudgetsTableViewController.h"
#include "app/shell/ShellFacade.h"
#include "app/toolkit/TLIndicatorView.h"
#include "app/transactions/lists/TransactionsTableStyle.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/model/AppSettings.h"
#include "platform/foundation/NotificationCenter.h"

#include <QDir>

namespace {

// Budgets and expenses go straight into the store here, with no form in between, so each test
// starts from known figures. The screens list owns the screens a test opens, and every date is
// counted from one today taken in SetUp.
class BudgetsScreenTest : public BudgetsFixture {
protected:
    void SetUp() override
    {
        BudgetsFixture::SetUp();
        // The list style is a stored user default that outlives a test. Without this removal, a
        // test that switched to the expert list would decide the style the next one starts in.
        UserDefaults::standardUserDefaults()->removeObjectForKey(kTransactionsTableTypeKey);
        today = DateHelper::timelessDateFromDate(Date::now());
    }
    void TearDown() override
    {
        // Screens go while the store still stands. The presenter is static and may hold a lambda
        // that refers to a finished test's locals, so it is reset for every test.
        screens.clear();
        TLBudgetsViewController::setWindowPresenter(nullptr);
        BudgetsFixture::TearDown();
    }
    // Creates a monthly budget on checking that started five days ago, so an expense dated today
    // falls into its first period. The start is cut to a day again because subtracting whole
    // 86400-second days across a clock change can miss midnight.
    std::shared_ptr<Budget> budget(const QString& name, const std::vector<std::shared_ptr<TLCategory>>& categories, double amount = 300,
                                   const QString& currency = QStringLiteral("USD"))
    {
        BudgetFields f;
        f.name = name;
        f.balance = amount;
        f.currencyName = currency;
        f.accountsToMonitor = {checking};
        f.categoriesToMonitor = categories;
        f.startDate = DateHelper::timelessDateFromDate(today.dateByAddingTimeInterval(-86400.0 * 5));
        f.duration = 1;
        f.durationUnits = 8;
        return budgets->createRepeatableBudgetForUser(user, f);
    }
    // The two lists run in parallel: money[i] is the part of the amount that goes to
    // categories[i]. Both empty makes an expense without a category.
    std::shared_ptr<WithdrawTransaction> spend(double amount, const std::vector<std::shared_ptr<TLCategory>>& categories,
                                               const std::vector<double>& money)
    {
        return testsupport::TransactionEntry().account(checking).amount(amount).date(today).split(categories, money).createWithdraw(*facade);
    }
    // Calling view() starts the loading, but the panels may come later, hence the wait for panel1.
    // The returned pointer is owned by the screens list and is good until TearDown.
    TLBudgetsViewController* screen()
    {
        screens.push_back(std::make_unique<TLBudgetsViewController>());
        TLBudgetsViewController* s = screens.back().get();
        s->view();
        EXPECT_TRUE(testsupport::spinUntil([s] { return s->panel1() != nullptr; }));
        return s;
    }
    // Keeps only the title keys, since the std::function beside each of them has no comparison
    // that a test could use.
    static std::vector<QString> keysOf(const std::vector<std::pair<QString, std::function<void()>>>& items)
    {
        std::vector<QString> out;
        for (const auto& i : items)
            out.push_back(i.first);
        return out;
    }
    Date today;
    std::vector<std::unique_ptr<TLBudgetsViewController>> screens;
};

} // namespace

TEST_F(BudgetsScreenTest, PanelFiguresFollowTheirModeAndTheEvents)
{
    auto b = budget(QStringLiteral("Food"), {food});
    spend(40, {food}, {40});
    // Declared before the panels, which are given their addresses: locals are destroyed in reverse
    // order, so the indicators outlive the panels.
    TLIndicatorView indicator1, indicator2;
    TLBalancePanelViewController p1, p2;
    p1.setPanel(&indicator1);
    p2.setPanel(&indicator2);
    p1.setViewTag(0);
    p2.setViewTag(1);
    p1.setBudgetToDisplay(b);
    p2.setBudgetToDisplay(b);
    // A user who never chose: "used" first (and stored), the hint second.
    EXPECT_EQ(p1.mode(), TLBalancePanelViewController::Used);
    EXPECT_EQ(user->appSettings()->budgetTransactionsPanel1Mode(), 1);
    EXPECT_EQ(indicator2.title(), LSTR(QStringLiteral("LBL_CLICK_TO_SET_BUDGET_PANEL_MODE")));
    EXPECT_TRUE(indicator2.value().isEmpty());
    EXPECT_TRUE(indicator1.value().contains(QStringLiteral("40"))) << indicator1.value().toStdString();

    // The days left depend on the length of the month, so they are read from the budget. They must
    // be above zero because the per-day figure below divides by them.
    const int days = b->budgetDaysLeft();
    ASSERT_GT(days, 0);
    struct Case {
        int mode;
        QString titleKey;
        QString value;
    };
    // With 40 of 300 spent, Remaining has to show 260.
    const Case cases[] = {
        {TLBalancePanelViewController::Remaining, QStringLiteral("LBL_BUDGETS_REMAINING"), QStringLiteral("260")},
        {TLBalancePanelViewController::DaysLeft, QStringLiteral("LBL_BUDGETS_BALANCE_LBL3"), QString::number(days)},
    };
    for (const Case& c : cases) {
        p2.setMode(c.mode);
        EXPECT_EQ(indicator2.title(), LSTR(c.titleKey));
        EXPECT_TRUE(indicator2.value().contains(c.value)) << indicator2.value().toStdString();
    }
    EXPECT_EQ(user->appSettings()->budgetTransactionsPanel2Mode(), TLBalancePanelViewController::DaysLeft);
    EXPECT_FALSE(indicator2.value().contains(QStringLiteral("$"))) << "days are a plain number";
    // The expected text takes the same two formatting steps with 260 / days, so rounding and
    // currency sign agree whatever the day count is. figure() is static and needs neither a panel
    // nor a mode change.
    const QString perDay = NumberFormatHelper::formatAmountWithCurrency(NumberFormatHelper::formatSideBarBalance(260.0 / days, QStringLiteral("USD")),
                                                                        QStringLiteral("USD"));
    EXPECT_EQ(TLBalancePanelViewController::figure(TLBalancePanelViewController::RemainingPerDay, *b).second, perDay);

    // An expense in a watched category moves the figure at once.
    spend(60, {food}, {60});
    // 40 + 60 = 100, with no call on the panel and no waiting: the refresh has to be done by the
    // time spend() returns.
    EXPECT_TRUE(indicator1.value().contains(QStringLiteral("100"))) << indicator1.value().toStdString();
}

TEST_F(BudgetsScreenTest, TheTwoPanelsNeverOfferTheSameFigure)
{
    // Neither panel is handed the other, a budget or an indicator. The mode set on one must still
    // disable that entry in the other's menu, in both directions.
    TLBalancePanelViewController p1, p2;
    p1.setViewTag(0);
    p2.setViewTag(1);
    p1.setMode(TLBalancePanelViewController::Remaining);
    p2.selectMode(nullptr);
    ASSERT_TRUE(p2.modeMenu());
    EXPECT_FALSE(p2.modeMenu()->menuById(int(TLBalancePanelViewController::Remaining))->isEnabled());
    EXPECT_TRUE(p2.modeMenu()->menuById(int(TLBalancePanelViewController::Used))->isEnabled());
    // Stands for a click on the menu entry: the panel gets the choice as the menu's delegate.
    p2.buttonsGroupControllerDidPressButton(p2.modeMenu(), int(TLBalancePanelViewController::DaysLeft), 2);
    EXPECT_EQ(p2.mode(), TLBalancePanelViewController::DaysLeft);
    p1.selectMode(nullptr);
    EXPECT_FALSE(p1.modeMenu()->menuById(int(TLBalancePanelViewController::DaysLeft))->isEnabled());
}

TEST_F(BudgetsScreenTest, ScreenShowsTheBudgetAndSwitchesItsDisplayMode)
{
    auto b = budget(QStringLiteral("Food"), {food});
    auto* s = screen();
    s->setBudget(b);
    EXPECT_EQ(s->selectedBudget(), b);
    EXPECT_EQ(s->panel1()->budgetToDisplay(), b);
    EXPECT_FALSE(s->searchField()->isEnabled()) << "nothing to search yet";
    // With a single budget there is no second one to transfer to, so the menu offers just the
    // expense.
    EXPECT_EQ(keysOf(s->addMenuItems()), std::vector<QString>{QStringLiteral("LBL_EXPENSE_TITLE2")});

    spend(25, {food}, {25});
    // Unlike the panel figure, the search field may be enabled some time after the expense is
    // stored, so this spins.
    EXPECT_TRUE(testsupport::spinUntil([&] { return s->searchField()->isEnabled(); }));

    // Both red marks shown: a click counts only cleared transactions, a second one all again.
    TLIndicatorView* v1 = s->bottomBar()->infoView1();
    TLIndicatorView* v2 = s->bottomBar()->infoView2();
    v1->setIsShowRed(true);
    v2->setIsShowRed(true);
    s->onIndicatorViewClick(v1, 1);
    EXPECT_EQ(b->balanceDisplayMode(), 1);
    // Only the first view was clicked, yet both marks go out: the two views switch one mode kept
    // by the budget, 1 for cleared transactions and 0 for all. The click on the other view
    // therefore switches it back.
    EXPECT_FALSE(v1->isShowRed());
    EXPECT_FALSE(v2->isShowRed());
    s->onIndicatorViewClick(v2, 2);
    EXPECT_EQ(b->balanceDisplayMode(), 0);
    EXPECT_TRUE(v1->isShowRed());

    budget(QStringLiteral("Fuel"), {fuel});
    EXPECT_EQ(keysOf(s->addMenuItems()), (std::vector<QString>{QStringLiteral("LBL_EXPENSE_TITLE2"), QStringLiteral("LBL_BUDGET_TRANSFER")}));
}

TEST_F(BudgetsScreenTest, NewExpenseOpensForTheBudgetWithItsOnlyAccount)
{
    auto b = budget(QStringLiteral("Food"), {food});
    std::vector<std::pair<int, std::shared_ptr<TLAccount>>> opened;
    // The presenter receives the window in place of its being shown. The unique_ptr destroys it
    // when the lambda returns, so type and account are copied out first.
    TLBudgetsViewController::setWindowPresenter([&opened](std::unique_ptr<TransactionsVC> w, platform::ui::Window*) -> TransactionsVC* {
        opened.emplace_back(w->type(), w->transactionAccount());
        return nullptr;
    });
    auto* s = screen();
    s->setBudget(b);
    s->tapCreateWithdrawTransaction();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, int(TransactionsVC::Expense));
    EXPECT_EQ(opened[0].second, checking) << "a budget watching one account presets it";
}

TEST_F(BudgetsScreenTest, ListStyleIsSharedAndKept)
{
    auto b = budget(QStringLiteral("Food"), {food});
    auto* s = screen();
    s->setBudget(b);
    EXPECT_FALSE(s->expertTableIsActive());
    // The switch travels as a notification, so it reaches every open screen; the change back
    // further down is posted once and must arrive at both.
    NotificationCenter::defaultCenter().postNotificationName(kExpertTableSelectNotification);
    EXPECT_TRUE(s->expertTableIsActive());
    EXPECT_EQ(UserDefaults::standardUserDefaults()->integerForKey(kTransactionsTableTypeKey), 1);
    EXPECT_EQ(s->transactionsTableViewController()->budget(), b) << "the new list carries the budget on";
    // A new screen (a restart) starts in the stored style.
    auto* again = screen();
    EXPECT_TRUE(again->expertTableIsActive());
    NotificationCenter::defaultCenter().postNotificationName(kFancyTableSelectNotification);
    EXPECT_FALSE(s->expertTableIsActive());
    EXPECT_FALSE(again->expertTableIsActive());
}

TEST_F(BudgetsScreenTest, EachBudgetRemembersItsSelectedTransaction)
{
    auto foodBudget = budget(QStringLiteral("Food"), {food});
    auto fuelBudget = budget(QStringLiteral("Fuel"), {fuel});
    auto lunch = spend(12, {food}, {12});
    auto* s = screen();
    s->setBudget(foodBudget);
    // The selection is made only once the rows have arrived, as it would be by a user who clicks
    // one of them.
    ASSERT_TRUE(testsupport::spinUntil([s] { return s->searchReportCount() > 0; })) << "the list's rows are in";
    s->transactionDidSelected(lunch);
    s->setBudget(fuelBudget);
    EXPECT_EQ(s->rememberedTransactionGID(foodBudget), lunch->GID());
    // Nothing was ever selected under the fuel budget, so it must not inherit the lunch from the
    // budget shown before it.
    EXPECT_TRUE(s->rememberedTransactionGID(fuelBudget).isEmpty());
}

TEST_F(BudgetsScreenTest, PartialRowsAreThoseWithSomeSplitCategoriesOutside)
{
    auto b = budget(QStringLiteral("Food"), {food, groceries});
    auto whole = spend(30, {food}, {30});
    auto part = spend(90, {food, groceries, fuel}, {30, 30, 30});
    // An expense with no split lies wholly outside the budget, which is not the same as partly
    // outside, so it must not be marked partial.
    auto none = spend(15, {}, {});
    EXPECT_FALSE(TLBudgetListTableViewController::isBudgetForPartialTransactionAmount(*b, *whole));
    EXPECT_TRUE(TLBudgetListTableViewController::isBudgetForPartialTransactionAmount(*b, *part));
    EXPECT_FALSE(TLBudgetListTableViewController::isBudgetForPartialTransactionAmount(*b, *none));
    // The first line holds the watched share, 30 + 30 = 60, and the second the whole expense, 90.
    const QString text = TLBudgetListTableViewController::partialText(*b, part);
    const QStringList lines = text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("60"))) << text.toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("90"))) << text.toStdString();
    // 30 from the whole expense plus the watched 60 of the split one. Counting the split one in
    // full would give 120.
    EXPECT_NEAR(b->activePeriodExpenses(), 90, 1e-9);
}

// A total that had to leave out a budget without a rate says so.
TEST_F(BudgetsScreenTest, SideBarTotalsWithoutARateSaySo)
{
    budget(QStringLiteral("Food"), {food}, 300, QStringLiteral("USD"));
    LibraryShellFacade shell;
    EXPECT_TRUE(shell.budgetTotalsTexts().budgeted.contains(QStringLiteral("300")));
    // The store has no rate for this currency, so the message replaces the whole text, even though
    // the 300 could still be summed.
    budget(QStringLiteral("Abroad"), {fuel}, 100, QStringLiteral("JPY"));
    EXPECT_EQ(shell.budgetTotalsTexts().budgeted, LSTR(QStringLiteral("LBL_TOTAL_NO_RATE")));
}

TEST_F(BudgetsScreenTest, TheScreenAndTheSideBarListLookRight)
{
    LibraryShellFacade shell;
    ShellFacade::setShared(&shell);
    auto b = budget(QStringLiteral("Food"), {food});
    budget(QStringLiteral("Fuel"), {fuel}, 120);
    spend(40, {food}, {40});
    spend(90, {fuel}, {90});
    TLBudgetsViewController* s = screen();
    s->view()->setFrame({0, 0, 1100, 760});
    s->setBudget(b);
    auto list = SideBarBudgetsTableViewController::create();
    list->view()->setFrameSize({220, 400});
    list->tableView()->viewWillDraw();
    // Two budgets are listed, so the expected height is 43 + 2 * 70 = 183.
    EXPECT_EQ(list->contentSizeForViewInPopover(), (Size{270, 43 + 2 * 70}));
    // Without the variable both pictures are only checked for not being null. With it they are
    // also written, and the folder must exist already because save() does not create one.
    const QString dir = qEnvironmentVariable("TALLORA_SCREENSHOT_DIR");
    const QPixmap screenPicture = s->view()->grab(), listPicture = list->view()->grab();
    EXPECT_FALSE(screenPicture.isNull());
    EXPECT_FALSE(listPicture.isNull());
    if (!dir.isEmpty()) {
        ASSERT_TRUE(screenPicture.save(QDir(dir).filePath(QStringLiteral("budgets-screen.png"))));
        ASSERT_TRUE(listPicture.save(QDir(dir).filePath(QStringLiteral("sidebar-budgets.png"))));
    }
    // The shared pointer refers to a local shell. The list goes first, then the pointer is
    // cleared, so nothing is left pointing at the shell when the test returns.
    list.reset();
    ShellFacade::setShared(nullptr);
}
