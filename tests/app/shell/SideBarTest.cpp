// The side bar over a real store: its lists, badges and summary follow the
// library's events with no extra call; the shared list space animates on the
// manual clock; sections, stepping, the summary toggle, the sync box and the
// delete confirmations behave as the user expects.
#include "SideBarFixture.h"

#include "app/shell/sidebar/SideBarBudgetsTableViewCell.h"
#include "app/toolkit/ProgressViews.h"

#include "core/foundation/DateExt.h"
#include "core/model/TransactionCodes.h"
#include "core/model/TransactionKinds.h"
#include "core/planning/TalloraManagerST.h"
#include "core/investments/InvestmentTransactionDTO.h"
#include "core/reports/CustomReport.h"
#include "core/reports/ReportRecords.h"
#include "core/foundation/TalloraEvents.h"
#include "core/model/TransactionKinds.h"
#include "platform/foundation/ValueObject.h"

#include <QCoreApplication>
#include <QMenu>
#include <QTimer>

namespace {

// Builds a side bar on a live store, changes that store through the facade or the side bar's own
// actions, and reads the outcome back from labels, rows, frames and the recorded delegate calls.
// The class adds nothing of its own: the user, facade, clock, shell flags, delegate log and alert
// log come from the fixture. Rows are laid out with placeRows before their cells are read, and
// timed effects happen when advance moves the manual clock. Alerts are collected in a list and
// answered with the value set beforehand, so a test sets the answer and clears the logs before the
// step it measures.
class SideBarTest : public SideBarFixture {};

// Creates two accounts, then compares reload counters around one withdrawal, so the test sees how
// the list refreshed as well as what it shows.
TEST_F(SideBarTest, RowsShowTheBookAndOneBalanceChangeReloadsOnlyItsRow)
{
    auto checking = cash(QStringLiteral("Checking"), 100);
    auto savings = cash(QStringLiteral("Savings"), 2500);
    auto* s = buildSideBar();
    auto* list = s->sideBarAccountsController();
    ASSERT_EQ(list->accounts().size(), 2u);
    // The cells exist for reading only after the rows are placed, so this comes before each look
    // at a cell.
    placeRows();
    ASSERT_NE(accountCell(0), nullptr);
    EXPECT_EQ(accountCell(0)->textLabel()->stringValue(), QStringLiteral("Checking"));
    EXPECT_TRUE(accountCell(0)->amountLabel()->stringValue().contains(QStringLiteral("100"))) << (accountCell(0)->amountLabel()->stringValue()).toStdString();
    EXPECT_TRUE(accountCell(1)->amountLabel()->stringValue().contains(QStringLiteral("2,500")));
    const QString netBefore = s->sideBarMiniView()->networthAmountLabel()->stringValue();
    // The summary adds both accounts: 100 + 2,500 = 2,600.
    EXPECT_TRUE(netBefore.contains(QStringLiteral("2,600"))) << (netBefore).toStdString();

    // Building the side bar reloads the list too, so the counters are taken as a baseline and only
    // differences are compared.
    const int full = list->fullReloadCount(), rows = list->rowReloadCount();
    spend(checking, 30);
    placeRows();
    EXPECT_EQ(list->fullReloadCount(), full) << "a balance change must not rebuild the list";
    // A lower bound, because one withdrawal may reload its row more than once; the full reload
    // count above has to stay exactly the same.
    EXPECT_GE(list->rowReloadCount(), rows + 1);
    EXPECT_TRUE(accountCell(0)->amountLabel()->stringValue().contains(QStringLiteral("70"))) << (accountCell(0)->amountLabel()->stringValue()).toStdString();
    EXPECT_TRUE(accountCell(1)->amountLabel()->stringValue().contains(QStringLiteral("2,500")));
    // 100 - 30 leaves 70 in Checking, and 70 + 2,500 gives 2,570.
    EXPECT_TRUE(s->sideBarMiniView()->networthAmountLabel()->stringValue().contains(QStringLiteral("2,570")));

    // A new account and a deleted one rebuild the list.
    cash(QStringLiteral("Wallet"), 5);
    EXPECT_EQ(list->accounts().size(), 3u);
    ASSERT_TRUE(facade->deleteAccount(savings));
    EXPECT_EQ(list->accounts().size(), 2u);
    // A negative row means the account is not in the list.
    EXPECT_LT(list->rowOfAccount(savings), 0);
    // What remains is Checking with 70 and Wallet with 5, so 75.
    EXPECT_TRUE(s->sideBarMiniView()->networthAmountLabel()->stringValue().contains(QStringLiteral("75")));
}

// One net worth: a checking account and an investment account (cash and
// shares at their last price) give the same figure in the side bar, the
// facade, the totals panel, a group's total and the net worth report.
TEST_F(SideBarTest, NetWorthIsOneFigureWithAnInvestmentAccount)
{
    auto checking = cash(QStringLiteral("Checking"), 2500);
    // The account opens with 1,050 in cash; the purchase below moves part of it into shares.
    auto brokerage = facade->createInvestmentAccountForUser(user, QStringLiteral("Brokerage"), QString(), 1050, clock->currentDate(),
                                                            QStringLiteral("USD"), -1, true, false, true, QString(), {});
    ASSERT_TRUE(checking && brokerage);
    // Ten shares at 10 cost 100, so the cash falls from 1,050 to 950 while the account's worth
    // stays 1,050.
    ASSERT_TRUE(facade->buyInvestmentsShares(brokerage, QString(), QStringLiteral("Shares"), QStringLiteral("Stocks"), QStringLiteral("Stock"),
                                             QString(), clock->currentDate(), QStringLiteral("ACME"), 10, 10, 0));
    ASSERT_DOUBLE_EQ(brokerage->ballance(), 950.0) << "the cash after the purchase";

    auto* s = buildSideBar();
    const QString shown = s->sideBarMiniView()->networthAmountLabel()->stringValue();
    // 2,500 in Checking + 950 in cash + 100 in shares = 3,550. Counting only the brokerage cash
    // would show 3,450.
    EXPECT_TRUE(shown.contains(QStringLiteral("3,550.00"))) << shown.toStdString();
    EXPECT_DOUBLE_EQ(facade->calculateNetWorthWithAccounts(std::nullopt), 3550.0);
    EXPECT_DOUBLE_EQ(facade->calculateTotalNetwoth(), 3550.0);

    auto report = facade->createNetworthReportForUser(user, 2, std::nullopt, std::nullopt, false);
    ASSERT_TRUE(report);
    double reportEnd = 0;
    // The report may leave either end of its period open; the distant dates then stand for that
    // end so the calculation still gets a full range.
    const Date from = report->fromDate().value_or(Date::distantPast()), to = report->toDate().value_or(Date::distantFuture());
    // The balances of the returned records are summed, and a record without a balance counts as 0.
    for (const auto& record : report->calculateForecastTransactions({checking, brokerage}, from, to))
        reportEnd += record->balance.value_or(0);
    EXPECT_DOUBLE_EQ(reportEnd, 3550.0);

    // An account left out of net worth leaves every figure alike.
    brokerage->setIncludeInNetworth(false);
    // The brokerage drops out as a whole, its 950 in cash together with its 100 in shares, leaving
    // the 2,500 in Checking.
    EXPECT_DOUBLE_EQ(facade->calculateNetWorthWithAccounts(std::nullopt), 2500.0);
    EXPECT_DOUBLE_EQ(facade->calculateTotalNetwoth(), 2500.0);
}

// Runs the same spend and delete once for each of two statuses, because the status decides which
// deletion call is used. Both must bring the row back to its starting amount.
TEST_F(SideBarTest, ADeletedTransactionLeavesTheBalanceAsACreatedOneChangesIt)
{
    auto* s = buildSideBar();
    auto* list = s->sideBarAccountsController();
    // Deleted as the accounts screen deletes: the plain way while uncleared.
    for (int status : {1, 2}) {
        auto account = cash(QStringLiteral("Account %1").arg(status), 136);
        account->setBalanceDisplayMode(1);
        placeRows();
        // The account from the first pass stays in the list, so the row is looked up instead of
        // being taken as 0.
        const long row = list->rowOfAccount(account);
        ASSERT_GE(row, 0);
        auto t = spend(account, 5);
        ASSERT_TRUE(t);
        t->setStatus(TransactionStatus(status));
        // The status was set on the transaction itself, not through the facade. The cached balance
        // is therefore dropped and the event posted by hand, so the row is computed again with the
        // new status.
        account->invalidateBalanceCache();
        facade->postNotificationName(tallora_events::AccountBallanceChanged, account);
        placeRows();
        // 136 - 5 = 131. Checking this first proves the row moved, so the 136 expected at the end
        // is a real return and not a row that never changed.
        ASSERT_TRUE(accountCell(row)->amountLabel()->stringValue().contains(QStringLiteral("131"))) << status;
        // An uncleared transaction is deleted the plain way; any other status goes through the
        // deletion that recalculates the balance.
        if (t->status() == TransactionStatus::Uncleared)
            facade->deleteTransaction(t);
        else
            facade->deleteTransactionWithBalanceRecalculation(t);
        placeRows();
        EXPECT_TRUE(accountCell(row)->amountLabel()->stringValue().contains(QStringLiteral("136")))
            << "status " << status << ": " << accountCell(row)->amountLabel()->stringValue().toStdString();
    }
}

// Spends 80 against a budget of 50 and follows that one overrun through the row, the badge on the
// section button and the three totals.
TEST_F(SideBarTest, ABudgetGoingOverMovesItsRowTheBadgeAndTheTotals)
{
    auto checking = cash(QStringLiteral("Checking"), 1000);
    auto food = category(QStringLiteral("Food"));
    auto budget = monthlyBudget(QStringLiteral("Groceries"), 50, checking, food);
    ASSERT_NE(budget, nullptr);
    auto* s = buildSideBar();
    s->setAppMode(AppModeBudgets, false, false);
    auto* list = s->sideBarBudgetsController();
    ASSERT_EQ(list->budgets().size(), 1u);
    // Nothing is spent yet, so no budget is over and the badge is hidden.
    EXPECT_FALSE(s->budgetsButton()->isBudgeShown());
    auto* mini = s->sideBarMiniView();
    EXPECT_TRUE(mini->budgetedAmountLabel()->stringValue().contains(QStringLiteral("50")));

    const int full = list->fullReloadCount();
    // Both baselines are read after the switch to the budgets section, so reloads and updates
    // caused by opening it are not counted.
    const int totals = mini->budgetsUpdates();
    // The withdrawal counts against the budget because it uses both the account and the category
    // the budget watches.
    spend(checking, 80, {food});
    placeRows();
    // The totals follow on the next turn, counted once for the operation's many events.
    QCoreApplication::processEvents();
    // The totals are refreshed from the event loop, so they are checked only after it has run.
    // Exactly one more update shows that the operation's events were merged.
    EXPECT_EQ(mini->budgetsUpdates(), totals + 1);
    EXPECT_TRUE(s->budgetsButton()->isBudgeShown());
    // The badge counts budgets that are over, not the money: one budget is 30 over, so it reads 1.
    EXPECT_EQ(s->budgetsButton()->budgeLabel()->stringValue(), QStringLiteral("1"));
    EXPECT_EQ(list->fullReloadCount(), full);
    EXPECT_GE(list->rowReloadCount(), 1);
    ASSERT_NE(budgetCell(0), nullptr);
    EXPECT_EQ(budgetCell(0)->textLabel()->stringValue(), QStringLiteral("Groceries"));
    // The period's money on the right, the used amount below and a full bar: nothing is left.
    EXPECT_TRUE(budgetCell(0)->amountLabel()->stringValue().contains(QStringLiteral("50"))) << (budgetCell(0)->amountLabel()->stringValue()).toStdString();
    // The used amount and the progress bar belong to the budget cell type, so the cell has to be
    // cast before they can be read.
    auto* row = dynamic_cast<SideBarBudgetsTableViewCell*>(budgetCell(0));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->budgetUsedLabel()->stringValue().contains(QStringLiteral("80"))) << row->budgetUsedLabel()->stringValue().toStdString();
    // 80 of 50 would be 1.6; the bar stops at 1.0.
    EXPECT_DOUBLE_EQ(row->budgetProgressView()->progress(), 1.0);
    // Overspent together: the remaining total shows 0, spent the full amount.
    EXPECT_TRUE(mini->spentAmountLabel()->stringValue().contains(QStringLiteral("80"))) << (mini->spentAmountLabel()->stringValue()).toStdString();
    // 50 - 80 is -30, yet the total stops at zero. The next check makes sure no minus sign is
    // shown either.
    EXPECT_TRUE(mini->remainingAmountLabel()->stringValue().contains(QStringLiteral("0.00"))) << (mini->remainingAmountLabel()->stringValue()).toStdString();
    EXPECT_FALSE(mini->remainingAmountLabel()->stringValue().contains(QLatin1Char('-')));
}

TEST_F(SideBarTest, AfterTheDefaultCurrencyChangesAllFourFiguresUseIt)
{
    cash(QStringLiteral("Checking"), 10);
    auto* s = buildSideBar();
    auto* mini = s->sideBarMiniView();
    EXPECT_TRUE(mini->networthAmountLabel()->stringValue().contains(QStringLiteral("USD")));
    // The setting is changed directly on the user's settings, so the currency event is posted by
    // hand afterwards to tell the side bar.
    user->appSettings()->setDefaultCurrency(QStringLiteral("EUR"));
    facade->postNotificationName(tallora_events::LocalCurrencyChanged, nullptr);
    // Lets work that was put off to the event loop finish before the labels are read.
    QCoreApplication::processEvents();
    // There are no budgets here, so the three budget totals are zero and must still carry the new
    // currency.
    for (TextField* f : {mini->networthAmountLabel(), mini->budgetedAmountLabel(), mini->spentAmountLabel(), mini->remainingAmountLabel()})
        EXPECT_TRUE(f->stringValue().contains(QStringLiteral("EUR"))) << f->stringValue().toStdString();
}

// With no budget to add up, the totals must read as a formatted zero and not stay blank.
TEST_F(SideBarTest, AUserWithoutBudgetsShowsZeroTotals)
{
    cash(QStringLiteral("Checking"), 10);
    auto* s = buildSideBar();
    for (TextField* f : {s->sideBarMiniView()->budgetedAmountLabel(), s->sideBarMiniView()->spentAmountLabel(),
                         s->sideBarMiniView()->remainingAmountLabel()})
        EXPECT_TRUE(f->stringValue().contains(QStringLiteral("0.00"))) << (f->stringValue()).toStdString();
}

// Creates a scheduled withdrawal whose first date is long past, runs the manager's timer handler,
// and compares the badge with the manager's own waiting count.
TEST_F(SideBarTest, TheScheduledBadgeFollowsTheWaitingCount)
{
    auto checking = cash(QStringLiteral("Checking"), 100);
    auto rent = category(QStringLiteral("Rent"));
    auto* s = buildSideBar();
    EXPECT_FALSE(s->scheduledButton()->isBudgeShown());
    auto st = TalloraManagerST::shared();
    ASSERT_TRUE(st);
    ScheduledTransactionFields f;
    f.account = checking;
    f.isRepeatable = true;
    // A hundred days back, so the transaction is already due when the handler runs.
    f.executeDate = clock->currentDate().dateByAddingTimeInterval(-86400.0 * 100);
    f.duration = 1;
    f.durationUnits = 8;
    f.desc = QStringLiteral("Rent");
    f.categories = {rent};
    // The amounts run parallel to the categories, and the single -50 here equals the whole amount
    // below.
    f.categoriesMoney = {-50};
    f.amount = -50;
    f.currencyName = QStringLiteral("USD");
    ASSERT_TRUE(st->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, f));
    // Called directly, so the test does not have to wait for a timer to fire.
    st->onScheduledTransactionsHandlerTimer();
    const int waiting = st->scheduledTransactionsWaitingToExecuteTotalCount();
    // With nothing waiting the badge would be hidden and the checks below would say nothing, so
    // the test stops here in that case.
    ASSERT_GT(waiting, 0);
    EXPECT_TRUE(s->scheduledButton()->isBudgeShown());
    // The expected text comes from the manager, so the test does not depend on how many runs fall
    // within the hundred days.
    EXPECT_EQ(s->scheduledButton()->budgeLabel()->stringValue(), QString::number(waiting));
}

// Changes the store while the import flag is up and checks that neither the figures nor the
// counters move, then that one event brings the side bar up to date.
TEST_F(SideBarTest, DuringAnImportNothingMovesUntilImportEnded)
{
    auto checking = cash(QStringLiteral("Checking"), 100);
    auto* s = buildSideBar();
    auto* list = s->sideBarAccountsController();
    auto* mini = s->sideBarMiniView();
    const QString before = mini->networthAmountLabel()->stringValue();
    const int full = list->fullReloadCount(), rows = list->rowReloadCount();
    // The update count is kept besides the text, since a needless recalculation could produce the
    // same text and go unnoticed.
    const int netUpdates = mini->networthUpdates();
    shell.importing = true;
    spend(checking, 40);
    cash(QStringLiteral("Imported"), 7);
    EXPECT_EQ(mini->networthAmountLabel()->stringValue(), before);
    EXPECT_EQ(mini->networthUpdates(), netUpdates);
    EXPECT_EQ(list->fullReloadCount(), full);
    EXPECT_EQ(list->rowReloadCount(), rows);
    // The store already holds two accounts; the list still shows the one it had before the import.
    EXPECT_EQ(list->accounts().size(), 1u);
    // The flag has to go down before the event is posted, because events that arrive while it is
    // up leave the side bar as it was.
    shell.importing = false;
    facade->postNotificationName(tallora_events::ImportEnded, nullptr);
    EXPECT_EQ(list->accounts().size(), 2u);
    // 100 - 40 = 60 in Checking, plus 7 in the imported account, makes 67.
    EXPECT_TRUE(mini->networthAmountLabel()->stringValue().contains(QStringLiteral("67"))) << (mini->networthAmountLabel()->stringValue()).toStdString();
}

TEST_F(SideBarTest, BadgeFramesFollowTheNumber)
{
    auto* s = buildSideBar();
    SidebarButton* b = s->scheduledButton();
    // One number with the frames it should give. Only the size of the label rectangle is compared;
    // its place is checked through the centre of the picture.
    struct Case {
        int number;
        bool shown;
        Rect picture, label;
        const char* name;
    };
    const Case cases[] = {
        {0, false, {}, {}, "zero hides"},
        {1, true, {1, 4, 19, 19}, {1, 1, 19, 19}, "one digit"},
        {9, true, {1, 4, 19, 19}, {1, 1, 19, 19}, "nine"},
        {10, true, {1, 1, 33, 21}, {1, 1, 33, 16}, "two digits"},
        {250, true, {1, 1, 33, 21}, {1, 1, 33, 16}, "three digits"},
    };
    // The same button takes the numbers in turn, so each case also tests the change from the one
    // before. The step from 9 to 10 is where the badge widens from 19 to 33.
    for (const Case& c : cases) {
        b->setBudgeNumber(c.number);
        EXPECT_EQ(b->isBudgeShown(), c.shown) << c.name;
        EXPECT_EQ(!b->budgeLabel()->hidden(), c.shown) << c.name;
        // A hidden badge has no frames worth checking.
        if (!c.shown)
            continue;
        EXPECT_EQ(b->budgeIconImageView()->frame(), c.picture) << c.name;
        // The number is centred on the picture.
        EXPECT_EQ(b->budgeLabel()->center(), b->budgeIconImageView()->center()) << c.name;
        // With two digits the picture is 33 by 21 at (1, 1), so its centre is (17.5, 11.5); a
        // label 16 high around that centre starts at y 3.5, not at the 1 given in the table.
        EXPECT_EQ(b->budgeLabel()->frame().size, c.label.size) << c.name;
    }
    // A centre given earlier holds only until the next number.
    b->setBudgeCenterPos({40, 20});
    EXPECT_EQ(b->budgeIconImageView()->center(), Point(40, 20));
    // Setting a number lays the badge out afresh, so the picture returns from the centre (40, 20)
    // to its one-digit frame.
    b->setBudgeNumber(3);
    EXPECT_EQ(b->budgeIconImageView()->frame(), Rect(1, 4, 19, 19));
    // Highlighting changes the button state and the cell flag together, and both must go back when
    // it is taken off.
    b->setHighlighted(true);
    EXPECT_EQ(b->state(), Button::On);
    EXPECT_TRUE(b->isCellHighlighted());
    b->setHighlighted(false);
    EXPECT_EQ(b->state(), Button::Off);
    EXPECT_FALSE(b->isCellHighlighted());
}

// The accounts and budgets lists share one space, and the budgets button slides between its top
// and bottom. The test fixes the resting frames first, then samples a switch halfway, at its end
// and when interrupted.
TEST_F(SideBarTest, TheSharedListSpaceGeometryAndItsAnimation)
{
    cash(QStringLiteral("Checking"), 1);
    auto* s = buildSideBar(640);
    View* accounts = s->sideBarAccountsController()->view();
    View* budgets = s->sideBarBudgetsController()->view();
    const Rect A = s->accountsButton()->frame(), B = s->budgetsButton()->frame(), S = s->scheduledButton()->frame();
    const double W = s->leftSideFrameView()->width();
    // The room for the open list: the gap between the bottom of the scheduled button and the top
    // of the accounts button, less the height of the budgets button, which lies in the same gap.
    const double H = A.y() - S.y() - S.height() - B.height();
    // Laid out with the accounts list open.
    EXPECT_EQ(B, Rect(0, std::trunc(S.y() + S.height() - 1), W, B.height()));
    EXPECT_EQ(accounts->frame(), Rect(0, B.y() + B.height(), W, H));
    EXPECT_FALSE(accounts->hidden());
    EXPECT_TRUE(budgets->hidden());
    // With budgets open the button sits at the other end of the gap, overlapping the top of the
    // accounts button by one point.
    EXPECT_EQ(s->budgetButtonRect(true), Rect(0, std::trunc(A.y() - B.height() + 1), W, B.height()));
    // A closed list keeps its width but has no height: accounts folds onto the top of its button,
    // budgets onto the bottom edge of the scheduled button.
    EXPECT_EQ(s->closedAccountsTableRect(), Rect(0, A.y(), W, 0));
    EXPECT_EQ(s->closedBudgetTableRect(), Rect(0, S.y() + S.height(), W, 0));

    // Budgets, animated: 0.6 s over still pictures; halfway both move.
    s->setAppMode(AppModeBudgets, true, true);
    // The call only starts the animation; nothing moves further until the manual clock is
    // advanced.
    ASSERT_TRUE(s->isListAnimationRunning());
    EXPECT_TRUE(s->sideBarBudgetsController()->isShowingStaticImage());
    EXPECT_TRUE(s->sideBarAccountsController()->isShowingStaticImage());
    advance(0.3);
    const double midButton = s->budgetsButton()->y();
    // Only a position strictly between start and end is asked for, so the check does not depend on
    // the pace of the movement.
    EXPECT_GT(midButton, B.y());
    EXPECT_LT(midButton, s->budgetButtonRect(true).y());
    // A switch while it runs: the delegate hears it, the open list does not change.
    delegate.calls.clear();
    s->setAppMode(AppModeAccounts, true, true);
    EXPECT_EQ(delegate.calls.count(QStringLiteral("setAppMode")), 1);
    // 0.3 + 0.31 = 0.61 s, just past the 0.6 s the animation lasts.
    advance(0.31);
    EXPECT_FALSE(s->isListAnimationRunning());
    EXPECT_FALSE(s->sideBarBudgetsController()->isShowingStaticImage());
    // The running animation finishes what it began: budgets is open, although accounts was asked
    // for in the meantime.
    EXPECT_TRUE(s->sideBarAccountsController()->view()->hidden());
    EXPECT_FALSE(s->sideBarBudgetsController()->view()->hidden());
    EXPECT_EQ(s->sideBarBudgetsController()->view()->frame(), s->budgetTableRect());
    EXPECT_EQ(s->budgetsButton()->frame(), s->budgetButtonRect(true));
    EXPECT_EQ(s->scheduledButton()->backgroundImageName(), QStringLiteral("sidebar_button"));
    // The buttons light 0.001 s after each switch: the last one asked was accounts.
    advance(0.01);
    // The lit button follows the mode asked for last, so here it differs from the list that is
    // open. While lit, the accounts button does not take clicks.
    EXPECT_TRUE(s->accountsButton()->isCellHighlighted());
    EXPECT_FALSE(userInteractionEnabled(s->accountsButton()));

    // Back to accounts, animated: the scheduled button loses its top line.
    s->setAppMode(AppModeAccounts, true, true);
    advance(0.61);
    EXPECT_FALSE(s->sideBarAccountsController()->view()->hidden());
    EXPECT_TRUE(s->sideBarBudgetsController()->view()->hidden());
    // Opened by the animation, the list reaches down from the accounts button.
    EXPECT_EQ(s->sideBarAccountsController()->view()->frame(), Rect(0, A.y() - H, W, H));
    EXPECT_EQ(s->scheduledButton()->backgroundImageName(), QStringLiteral("sidebar_button_notopline"));
    // Accounts again while open: no animation, the delegate is told.
    delegate.calls.clear();
    s->setAppMode(AppModeAccounts, true, true);
    EXPECT_FALSE(s->isListAnimationRunning());
    // The whole log is compared, so a second call to the delegate would fail as well.
    EXPECT_EQ(delegate.calls, QStringList{QStringLiteral("setAppMode")});
    // Without animation both backgrounds stay plain.
    s->setAppMode(AppModeBudgets, false, false);
    EXPECT_EQ(s->scheduledButton()->backgroundImageName(), QStringLiteral("sidebar_button"));
    EXPECT_EQ(s->budgetsButton()->frame(), s->budgetButtonRect(true));
    EXPECT_FALSE(s->sideBarBudgetsController()->view()->hidden());
}

// Walks one table of steps twice, first without accounts and then with one, so the same moves are
// seen refused and carried out.
TEST_F(SideBarTest, SectionsAndSteppingWithAndWithoutAccounts)
{
    auto* s = buildSideBar();
    // A null alert key marks a step whose target opens without any account.
    struct Step {
        int from;
        bool next;
        int to;
        const char* alertKey;
    };
    // Going back visits five sections in a ring: accounts, dashboard, reports, scheduled, budgets
    // and accounts again. Going forward leaves the dashboard out, since reports leads straight to
    // accounts.
    const Step steps[] = {
        {AppModeAccounts, true, AppModeBudgets, "WRN_NEED_ACCOUNT_TO_CREATE_BUDGET"},
        {AppModeBudgets, true, AppModeScheduled, "ALERT_NEED_ACCOUNT_TO_ACCESS_ST"},
        {AppModeScheduled, true, AppModeReports, "ALERT_NEED_ACCOUNT_TO_ACCESS_REPORT"},
        {AppModeReports, true, AppModeAccounts, nullptr},
        {AppModeDashboard, true, AppModeAccounts, nullptr},
        {AppModeAccounts, false, AppModeDashboard, "WRN_NEED_ACCOUNT_TO_CREATE_DASHBOARD"},
        {AppModeBudgets, false, AppModeAccounts, nullptr},
        {AppModeScheduled, false, AppModeBudgets, "WRN_NEED_ACCOUNT_TO_CREATE_BUDGET"},
        {AppModeReports, false, AppModeScheduled, "ALERT_NEED_ACCOUNT_TO_ACCESS_ST"},
        {AppModeDashboard, false, AppModeReports, "ALERT_NEED_ACCOUNT_TO_ACCESS_REPORT"},
    };
    // Without accounts only the accounts section opens; the others explain why.
    for (const Step& st : steps) {
        // Both logs are emptied before each step, so the sizes checked below belong to that step
        // alone.
        delegate.modes.clear();
        alerts.clear();
        st.next ? s->nextSectionForAppMode(st.from) : s->prevSectionForAppMode(st.from);
        if (st.alertKey) {
            ASSERT_EQ(alerts.size(), 1u) << st.from << " " << st.next;
            EXPECT_EQ(alerts[0].message, LSTR(QString::fromLatin1(st.alertKey)));
            EXPECT_EQ(alerts[0].otherButton, LSTR(QStringLiteral("BTN_CANCEL")));
            EXPECT_TRUE(delegate.modes.empty());
        } else {
            EXPECT_TRUE(alerts.empty());
            EXPECT_EQ(delegate.modes, std::vector<int>{st.to});
        }
    }
    // With an account every step goes through to the delegate.
    cash(QStringLiteral("Checking"), 1);
    for (const Step& st : steps) {
        delegate.modes.clear();
        alerts.clear();
        st.next ? s->nextSectionForAppMode(st.from) : s->prevSectionForAppMode(st.from);
        // Longer than the 0.6 s animation, so no step begins while the lists are still moving from
        // the one before.
        advance(0.7);
        EXPECT_TRUE(alerts.empty());
        EXPECT_EQ(delegate.modes, std::vector<int>{st.to}) << st.from << " " << st.next;
    }
    // Reports, scheduled and dashboard stay clickable while lit.
    s->setAppMode(AppModeReports, false, false);
    // The button lights shortly after the switch, so the clock has to move before it is checked.
    advance(0.01);
    EXPECT_TRUE(s->reportsButton()->isCellHighlighted());
    EXPECT_TRUE(userInteractionEnabled(s->reportsButton()));
    // The accounts button takes clicks again now that it is no longer the lit one.
    EXPECT_TRUE(userInteractionEnabled(s->accountsButton()));
    EXPECT_EQ(s->controllerForAppMode(AppModeAccounts), s->sideBarAccountsController());
    EXPECT_EQ(s->controllerForAppMode(AppModeBudgets), s->sideBarBudgetsController());
    // Only the two sections with a list in the side bar have a controller there; reports gives
    // null.
    EXPECT_EQ(s->controllerForAppMode(AppModeReports), nullptr);
}

// Posts the mode change as a notification, the way another part of the program would, and checks
// that the side bar follows without reporting it back.
TEST_F(SideBarTest, AModeChangedElsewhereFollowsWithoutTellingTheDelegate)
{
    auto a = cash(QStringLiteral("Checking"), 1);
    auto* s = buildSideBar();
    // An account is selected first so that the loss of the selection can be seen at the end.
    s->sideBarAccountsController()->selectAccount(a);
    delegate.calls.clear();
    // The mode travels as a boxed integer in the notification's object.
    NotificationCenter::defaultCenter().postNotificationName(kChangeAppModeNotification, ValueObject::make(qlonglong(AppModeScheduled)));
    EXPECT_EQ(s->selectedMode(), AppModeScheduled);
    EXPECT_TRUE(delegate.calls.isEmpty());
    EXPECT_TRUE(s->sideBarAccountsController()->tableView()->selectedRowIndexes().empty());
}

// Covers both directions: a row picked in the table and a menu entry reach the delegate, while a
// selection made from outside does not.
TEST_F(SideBarTest, PickingRowsAndTheirMenusReachTheDelegate)
{
    auto checking = cash(QStringLiteral("Checking"), 1);
    auto food = category(QStringLiteral("Food"));
    auto budget = monthlyBudget(QStringLiteral("Groceries"), 50, checking, food);
    auto* s = buildSideBar();
    s->sideBarAccountsController()->tableView()->selectRowIndexes({0}, false);
    EXPECT_EQ(delegate.calls.last(), QStringLiteral("selectAccount"));
    // The delegate log keeps a plain Object pointer, so the account is cast to the same type
    // before the two are compared.
    EXPECT_EQ(delegate.lastObject, std::static_pointer_cast<Object>(checking));
    // Selecting from outside reports nothing back.
    delegate.calls.clear();
    s->selectAccount(checking);
    s->selectBudget(budget);
    EXPECT_TRUE(delegate.calls.isEmpty());
    EXPECT_EQ(s->sideBarBudgetsController()->selectedBudget(), std::static_pointer_cast<Object>(budget));

    auto menu = s->sideBarAccountsController()->menuForAccount(checking);
    // Edit, Delete, -, adjust, reconcile, -, new transaction (the side-bar account list's menu).
    const std::vector<std::pair<int, QString>> wanted{{3, QStringLiteral("adjustAccountBalance")},
                                                      {4, QStringLiteral("advancedReconcileAccount")},
                                                      {6, QStringLiteral("createTransactionInAccount")}};
    // Separators take an index too, so the entries after Edit and Delete sit at 3, 4 and 6, with
    // lines at 2 and 5.
    for (const auto& [index, call] : wanted) {
        menu->itemAtIndex(index)->performAction();
        EXPECT_EQ(delegate.calls.last(), call);
    }
    // Edit, Delete; a second budget adds -, transfer.
    EXPECT_EQ(s->sideBarBudgetsController()->menuForBudget(budget)->numberOfItems(), 2);
    monthlyBudget(QStringLiteral("Fuel"), 20, checking, food);
    auto budgetMenu = s->sideBarBudgetsController()->menuForBudget(budget);
    ASSERT_EQ(budgetMenu->numberOfItems(), 4);
    // The order is now Edit 0, Delete 1, separator 2 and transfer 3.
    budgetMenu->itemAtIndex(3)->performAction();
    EXPECT_EQ(delegate.calls.last(), QStringLiteral("createBudgetTransfer"));
    s->showAllTransactionsAction();
    EXPECT_EQ(delegate.calls.last(), QStringLiteral("showAllTransactions"));
    // Showing the transactions of the whole book also drops the selected account.
    EXPECT_EQ(s->sideBarAccountsController()->selectedAccount(), nullptr);
}

// Clicks the toggle, waits for the summary to slide in, and then builds a second side bar to show
// that the choice was stored and not just kept in the object.
TEST_F(SideBarTest, TheSummaryTogglesAndIsRemembered)
{
    auto* s = buildSideBar();
    // The key missing: hidden, toggle off.
    EXPECT_FALSE(s->isSideBarMiniViewShown());
    EXPECT_EQ(s->leftSideToggleButton()->state(), Button::Off);
    const double holder = s->leftSideFrameView()->superview()->height();
    // While the summary is hidden, the list part fills the full height of its holder.
    EXPECT_EQ(s->leftSideFrameView()->frame(), Rect(0, 0, s->leftSideFrameView()->width(), holder));
    s->leftSideToggleButton()->performClick();
    // This wait runs on real time and not on the manual clock. It returns as soon as both views
    // have reached their place and gives up after five seconds.
    ASSERT_TRUE(testsupport::spinUntil([&] { return s->leftSideNetworthFrameView()->height() == 100 && s->leftSideFrameView()->y() == 100; },
                                       std::chrono::seconds(5)));
    EXPECT_TRUE(UserDefaults::standardUserDefaults()->boolForKey(kPreferenceKeySideBarMiniViewVisible));
    EXPECT_EQ(s->leftSideNetworthFrameView()->height(), 100);
    EXPECT_EQ(s->leftSideFrameView()->frame().y(), 100);
    // The summary takes 100 at the top, so the list part moves down by 100 and loses the same
    // amount of height.
    EXPECT_EQ(s->leftSideFrameView()->height(), holder - 100);
    // A new side bar starts as the user left it.
    destroySideBar();
    s = buildSideBar();
    EXPECT_TRUE(s->isSideBarMiniViewShown());
    EXPECT_EQ(s->leftSideToggleButton()->state(), Button::On);
}

// Goes through the box in three states: no account at all, a local account only, and a user with a
// sync login.
TEST_F(SideBarTest, TheSyncBoxWithoutASyncAccount)
{
    auto* s = buildSideBar();
    EXPECT_EQ(s->zephlinkUsername()->stringValue(), LSTR(QStringLiteral("LBL_SETTINGS_TITLE_SYNC")));
    EXPECT_TRUE(s->zephlinkLastSyncTime()->stringValue().isEmpty());
    EXPECT_FALSE(s->avatarImage()->image().isNull());
    // Without accounts a tap leads to logging in; once the book holds an account, the same tap
    // below offers signing up.
    s->tapSideBarZEPHLink();
    EXPECT_EQ(delegate.calls.last(), QStringLiteral("login"));
    cash(QStringLiteral("Checking"), 1);
    s->tapSideBarZEPHLink();
    EXPECT_EQ(delegate.calls.last(), QStringLiteral("signUp"));
    // With a sync account: the login and the time of the last sync.
    user->setSyncUserId(7);
    user->setSyncLogin(QStringLiteral("me@example.org"));
    const Date last = Date(1765000000);
    UserDefaults::standardUserDefaults()->setDate(last, QStringLiteral("LAST_UPDATE_DATE"));
    // The user and the stored date were changed directly, so the section is refreshed by hand
    // before its labels are read.
    s->updateZEPHlinkSection();
    EXPECT_EQ(s->zephlinkUsername()->stringValue(), QStringLiteral("me@example.org"));
    // The expected text is made from the same date by stringValue, so the test does not fix a date
    // format of its own.
    EXPECT_EQ(s->zephlinkLastSyncTime()->stringValue(), stringValue(last));
    s->animateSyncProgress();
    EXPECT_TRUE(s->isSyncRingRotating());
    s->stopSyncProgressAnimation();
    EXPECT_FALSE(s->isSyncRingRotating());
}

// First checks how the warning is put together from what an account holds, then runs the same
// deletion three times: cancelled, refused by the library and carried out.
TEST_F(SideBarTest, DeleteConfirmationsSayWhatGoesAndHonourTheAnswer)
{
    auto plain = cash(QStringLiteral("Plain"), 0);
    auto busy = cash(QStringLiteral("Busy"), 100);
    auto other = cash(QStringLiteral("Other"), 0);
    spend(busy, 5);
    // Gives Busy a transfer besides its plain withdrawal, which is what adds the transfer sentence
    // to its warning.
    ASSERT_TRUE(facade->createTransferTransactionFromAccount(busy, other, QStringLiteral("Move"), QString(), 10, std::nullopt, 0,
                                                             clock->currentDate(), clock->currentDate(), {}, {}, QString(), {}, QString(), {}));
    auto* s = buildSideBar();
    const QString beware = LSTR(QStringLiteral("ALERT_BEWARE_DELETE_TRANSACTIONS"));
    const QString transfer = LSTR(QStringLiteral("ALERT_THIS_INCLUDE_TRANSFER_TRANSACTIONS"));
    const QString noUndo = LSTR(QStringLiteral("ALERT_THERE_IS_NO_UNDO"));
    // An account without transactions gets only the sentence about undo.
    EXPECT_EQ(s->informativeTextForDeletingAccount(plain), noUndo);
    // Only scheduled transactions: the warning, no transfer text.
    auto planned = cash(QStringLiteral("Planned"), 0);
    ScheduledTransactionFields f;
    f.account = planned;
    f.isRepeatable = true;
    f.executeDate = clock->currentDate().dateByAddingTimeInterval(86400.0 * 10);
    f.duration = 1;
    f.durationUnits = 8;
    f.desc = QStringLiteral("Rent");
    f.amount = -50;
    f.currencyName = QStringLiteral("USD");
    ASSERT_TRUE(TalloraManagerST::shared()->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, f));
    EXPECT_EQ(s->informativeTextForDeletingAccount(planned), beware + QLatin1Char(' ') + noUndo);
    // Removed again, so the list counts below start from three accounts: Plain, Busy and Other.
    ASSERT_TRUE(facade->deleteAccount(planned));
    // The parts come in a fixed order, joined by single spaces: transactions, transfers, then
    // undo.
    EXPECT_EQ(s->informativeTextForDeletingAccount(busy), beware + QLatin1Char(' ') + transfer + QLatin1Char(' ') + noUndo);

    // Cancel keeps everything.
    answer = 0;
    s->deleteAccountFromSideBar(plain);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_TRUE(alerts[0].message.contains(QStringLiteral("Plain")));
    EXPECT_EQ(alerts[0].defaultButton, LSTR(QStringLiteral("BTN_DELETE")));
    EXPECT_EQ(alerts[0].otherButton, LSTR(QStringLiteral("BTN_CANCEL")));
    EXPECT_FALSE(plain->isDeleted());
    EXPECT_EQ(s->sideBarAccountsController()->accounts().size(), 3u);
    // A deletion the library refuses keeps the row and says why.
    answer = 1;
    // Makes the library refuse the deletion although the user confirms it.
    shell.failDeletes = true;
    alerts.clear();
    s->deleteAccountFromSideBar(plain);
    // Two alerts: the question, which is confirmed, and then the message about the failure.
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[1].message, LSTR(QStringLiteral("ALERT_DELETE_ACCOUNT_FAILED")));
    EXPECT_TRUE(alerts[1].defaultButton.isEmpty());
    EXPECT_FALSE(plain->isDeleted());
    EXPECT_GE(s->sideBarAccountsController()->rowOfAccount(plain), 0);
    // Confirmed: gone from the store and the list.
    shell.failDeletes = false;
    alerts.clear();
    s->deleteAccountFromSideBar(plain);
    // Only the question this time, since the deletion went through.
    EXPECT_EQ(alerts.size(), 1u);
    EXPECT_LT(s->sideBarAccountsController()->rowOfAccount(plain), 0);
    EXPECT_EQ(s->sideBarAccountsController()->accounts().size(), 2u);
}

// Asks twice for the same budget, first answered with cancel and then with delete, so the second
// run starts from an untouched budget.
TEST_F(SideBarTest, ABudgetDeletedOnlyWhenConfirmed)
{
    auto checking = cash(QStringLiteral("Checking"), 1);
    auto budget = monthlyBudget(QStringLiteral("Fun"), 20, checking, category(QStringLiteral("Fun")));
    auto* s = buildSideBar();
    answer = 0;
    s->deleteBudgetFromSideBar(budget);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, LSTR(QStringLiteral("ALERT_DELETE_BUDGET")));
    EXPECT_EQ(alerts[0].informativeText, LSTR(QStringLiteral("ALERT_THERE_IS_NO_UNDO")));
    EXPECT_EQ(s->sideBarBudgetsController()->budgets().size(), 1u);
    answer = 1;
    s->deleteBudgetFromSideBar(budget);
    EXPECT_TRUE(s->sideBarBudgetsController()->budgets().empty());
    EXPECT_TRUE(budget->isDeleted());
}

// Hands over values as the budget form would and steps the clock around the 0.1 s delay, first for
// a new budget and then for an edited one.
TEST_F(SideBarTest, TheBudgetFormsValuesReachTheLibraryATenthOfASecondLater)
{
    auto checking = cash(QStringLiteral("Checking"), 1);
    auto food = category(QStringLiteral("Food"));
    auto* s = buildSideBar();
    QVariantMap p;
    p[QStringLiteral("BUDGET_IS_REPEATABLE")] = true;
    p[QStringLiteral("BUDGET_NAME")] = QStringLiteral("Weekly food");
    p[QStringLiteral("BUDGET_BALANCE")] = 120.0;
    p[QStringLiteral("BUDGET_CARRIED_BALANCE")] = 0.0;
    p[QStringLiteral("BUDGET_CURRENCY")] = QStringLiteral("USD");
    // Accounts and categories travel in the map as lists of Object pointers, so each is cast to
    // that type before it is wrapped.
    p[QStringLiteral("BUDGET_ACCOUNTS_TO_MONITOR")] = QVariantList{QVariant::fromValue(std::static_pointer_cast<Object>(checking))};
    p[QStringLiteral("BUDGET_CATEGORIES_TO_MONITOR")] = QVariantList{QVariant::fromValue(std::static_pointer_cast<Object>(food))};
    // The start date is passed as a number of seconds, not as a date object.
    p[QStringLiteral("BUDGET_START_DATE")] = clock->currentDate().timeIntervalSince1970();
    p[QStringLiteral("BUDGET_DURATION")] = 1;
    p[QStringLiteral("BUDGET_DURATION_UNIT")] = 8;
    p[QStringLiteral("BUDGET_IS_TRANSFER_MONEY")] = true;
    p[QStringLiteral("BUDGET_IS_TRANSFER_MONEY_FROM_PREV_PERIODS")] = false;
    s->createBudgetControllerWantCreateBudgetWithParams(p);
    // The main window's selection is cleared first; the budget comes later.
    EXPECT_EQ(delegate.calls.last(), QStringLiteral("selectBudget"));
    // The delegate is told to select nothing, and the log notes that null separately from an
    // object it was given.
    EXPECT_TRUE(delegate.lastObjectWasNull);
    EXPECT_EQ(user->budgetsCount(), 0u);
    // 0.05 s is still inside the delay, so the budget must not exist yet; the next 0.06 s bring
    // the total to 0.11 s and past it.
    advance(0.05);
    EXPECT_EQ(user->budgetsCount(), 0u);
    advance(0.06);
    ASSERT_EQ(user->budgetsCount(), 1u);
    auto created = user->budgets().front();
    EXPECT_EQ(created->name(), QStringLiteral("Weekly food"));
    EXPECT_EQ(s->sideBarBudgetsController()->budgets().size(), 1u);
    // The new budget is selected in the list and shown.
    EXPECT_EQ(s->sideBarBudgetsController()->selectedBudget(), std::static_pointer_cast<Object>(created));
    EXPECT_EQ(delegate.calls.last(), QStringLiteral("selectBudget"));
    EXPECT_EQ(delegate.lastObject, std::static_pointer_cast<Object>(created));

    // Updating does not touch the selection and passes both carry-over switches.
    delegate.calls.clear();
    // The same map is used again, so the values not set here stay as they were for the new budget.
    p[QStringLiteral("BUDGET_TO_EDIT")] = QVariant::fromValue(std::static_pointer_cast<Object>(created));
    p[QStringLiteral("BUDGET_NAME")] = QStringLiteral("Food");
    p[QStringLiteral("BUDGET_IS_TRANSFER_MONEY")] = false;
    p[QStringLiteral("BALANCE_DISPLAY_MODE")] = 0;
    s->createBudgetControllerWantUpdateBudget(created, p);
    // The update is still pending at this point; the log shows only that asking for it leaves the
    // selection alone.
    EXPECT_TRUE(delegate.calls.isEmpty());
    advance(0.11);
    EXPECT_EQ(created->name(), QStringLiteral("Food"));
    // The budget was created with this switch on, so a false here can only come from the edited
    // values.
    EXPECT_FALSE(created->isPeriodMoneyTransferEnabled());
}

// Tries the creation actions in three situations: without an account, with an account but no
// registered form, and with a form registered by the test.
TEST_F(SideBarTest, ANewBudgetNeedsAnAccountAndMissingFormsAreOnlyLogged)
{
    auto* s = buildSideBar();
    s->openCreateBudgetWizard();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, LSTR(QStringLiteral("WRN_NEED_ACCOUNT_TO_CREATE_BUDGET")));
    EXPECT_EQ(s->currentViewController(), nullptr);
    cash(QStringLiteral("Checking"), 1);
    alerts.clear();
    // No budget form is registered in this program yet: nothing opens, nothing fails.
    s->openCreateBudgetWizard();
    s->openCreateAccountWizard();
    s->openCreateGroup();
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(s->currentViewController(), nullptr);
    // A registered form opens, and the form's answer dismisses it.
    int made = 0;
    SideBarForms::registerFactory(QStringLiteral("CreateBudgetController"), [&made](QWidget*) {
        ++made;
        return new QWidget();
    });
    s->openCreateBudgetWizard();
    EXPECT_EQ(made, 1);
    // The pointer turns null by itself if the widget is destroyed, so the delete at the end is
    // harmless either way.
    QPointer<QWidget> form = s->currentViewController();
    ASSERT_NE(form, nullptr);
    // The form reports that it is done, and the side bar lets go of it as its current controller.
    s->createBudgetControllerDidFinish();
    EXPECT_EQ(s->currentViewController(), nullptr);
    // The factory holds a reference to a local counter, so it has to be taken out of the registry
    // before this test returns.
    SideBarForms::registerFactory(QStringLiteral("CreateBudgetController"), nullptr);
    // The side bar only dismisses the form here, so the test deletes the widget its own factory
    // made.
    delete form.data();
}

// Opens the plus menu for real and picks an entry from inside it, then reads the titles of the
// section menus and calls an action by name.
TEST_F(SideBarTest, ThePlusMenuAndTheSectionMenusOfferWhatCanBeMade)
{
    cash(QStringLiteral("Checking"), 1);
    auto* s = buildSideBar();
    window->makeKeyAndOrderFront();
    QStringList shown;
    int opened = 0;
    // The factory only counts its calls. Returning null means no form is shown, so there is
    // nothing to dismiss afterwards.
    SideBarForms::registerFactory(QStringLiteral("TLAccountGroupEditViewController"), [&opened](QWidget*) {
        ++opened;
        return nullptr;
    });
    // The real menu pops up over the button; the second entry is chosen.
    QTimer::singleShot(30, [&shown] {
        platform::ui::Menu* m = platform::ui::Menu::trackedMenu();
        QMenu* q = m ? m->trackingMenu() : nullptr;
        // If no menu is up, the list of titles stays empty and the comparison after the tap fails.
        if (!q)
            return;
        for (QAction* a : q->actions())
            shown << a->text();
        // Index 1 is the new group entry, which is why the group factory is expected to have been
        // called once.
        q->actions()[1]->trigger();
        // Closing the menu ends its loop and lets the tap return.
        q->close();
    });
    s->tapSideBarPlusButton();
    EXPECT_EQ(shown, (QStringList{LSTR(QStringLiteral("MENU_TITLE_NEW_ACCOUNT")), LSTR(QStringLiteral("BTN_ACCOUNT_GROUP_NAME_NEW")),
                                  LSTR(QStringLiteral("MENU_TITLE_NEW_BUDGET"))}));
    EXPECT_EQ(opened, 1);
    SideBarForms::registerFactory(QStringLiteral("TLAccountGroupEditViewController"), nullptr);
    auto titles = [](platform::ui::Menu* m) {
        QStringList t;
        for (auto* i : m->itemArray())
            t << i->title();
        return t;
    };
    ASSERT_NE(s->accountsButton()->menu(), nullptr);
    // The plus menu's three entries are split by section: account and group belong to accounts,
    // the budget to budgets.
    EXPECT_EQ(titles(s->accountsButton()->menu()),
              (QStringList{LSTR(QStringLiteral("MENU_TITLE_NEW_ACCOUNT")), LSTR(QStringLiteral("BTN_ACCOUNT_GROUP_NAME_NEW"))}));
    EXPECT_EQ(titles(s->budgetsButton()->menu()), QStringList{LSTR(QStringLiteral("MENU_TITLE_NEW_BUDGET"))});
    // The main window reaches the creation actions by name.
    int budgetForms = 0;
    SideBarForms::registerFactory(QStringLiteral("CreateBudgetController"), [&budgetForms](QWidget*) {
        ++budgetForms;
        return nullptr;
    });
    // The action is found by its name, including the trailing colon, and true means the side bar
    // handled it.
    EXPECT_TRUE(s->tryToPerform(QStringLiteral("openCreateBudgetWizard:"), nullptr));
    EXPECT_EQ(budgetForms, 1);
    // Taken out again because the factory refers to a counter that ends with this test.
    SideBarForms::registerFactory(QStringLiteral("CreateBudgetController"), nullptr);
}

} // namespace
