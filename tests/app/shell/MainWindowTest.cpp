// The main window built offscreen: sections switched with setAppMode, the
// mode stored and restored, help views, selection, covers.
#include "FakeShellFacade.h"
#include "app/shell/MainContentViewController.h"
#include "app/shell/MainSideBarViewController.h"
#include "app/shell/macTalloraViewController.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/ValueObject.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// A section screen that counts what the content area tells it.
class CountingScreen : public TLContentBaseViewController {
public:
    using TLContentBaseViewController::TLContentBaseViewController;
    // Counts the calls to setSelectedAccount(), which lets a test tell a screen that was given an
    // account again from one that was left alone.
    int pointed = 0;
    QStringList actions;
    // The call is counted and then passed to the base class, which keeps the selection; without
    // that, selectedAccount() would not follow what the content area sets.
    void setSelectedAccount(const ObjectPtr& a) override
    {
        ++pointed;
        TLContentBaseViewController::setSelectedAccount(a);
    }
};

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::standardUserDefaults()->removeAllObjects();
        // Factories for these two screens are registered under their names before any window is
        // built, so the content area creates counting screens in their place. The budgets,
        // scheduled, reports and dashboard screens are left as they are.
        for (const char* name : {"TLAccountsViewController", "TLInvestmentAccountsViewController"}) {
            const QString n = QString::fromLatin1(name);
            SectionScreens::registerScreen(n, [this, n] {
                auto s = std::make_unique<CountingScreen>(n, QStringLiteral("SECTION_ACCOUNTS"));
                // The action adds the screen's name to sent, so a test can see which screen
                // received the command. The name is captured by copy because n lasts for one turn
                // of the loop.
                s->registerAction(QStringLiteral("tapCreateWithdrawTransactionButton:"), [n, this](platform::ui::Responder*) { sent << n; });
                return s;
            });
        }
    }
    void TearDown() override
    {
        // The registered factories hold this fixture's pointer, so they have to be taken out
        // before the fixture is destroyed.
        SectionScreens::unregisterScreen(QStringLiteral("TLAccountsViewController"));
        SectionScreens::unregisterScreen(QStringLiteral("TLInvestmentAccountsViewController"));
    }
    std::unique_ptr<macTalloraViewController> build()
    {
        auto c = std::make_unique<macTalloraViewController>();
        c->showWindow();
        return c;
    }
    static QString visibleName(macTalloraViewController* c)
    {
        auto* s = c->mainContentViewController()->visibleScreen();
        return s ? s->nibName() : QString();
    }
    // As a member it exists before SetUp() runs and outlives the windows, which are locals of the
    // test bodies.
    FakeShellFacade facade;
    QStringList sent;
};

} // namespace

TEST_F(MainWindowTest, AnEmptyBookOpensOnAccountsWithTheHelpInPlaceOfTheContent)
{
    auto c = build();
    EXPECT_EQ(macTalloraViewController::sharedMacTalloraViewController(), c.get());
    EXPECT_TRUE(c->window()->isVisible());
    EXPECT_EQ(c->appMode(), AppModeAccounts);
    EXPECT_EQ(c->mainSideBarController()->selectedMode(), AppModeAccounts);
    EXPECT_FALSE(c->helpPortraitView()->hidden());
    EXPECT_TRUE(c->contentFrameView()->hidden());
    // Investments, scheduled, reports and dashboard come on first use only
    // (the budgets screen is made when the stored budget selection is handed
    // to it at start).
    auto* content = c->mainContentViewController();
    // The screens are looked at before any switch of section, so a pointer that is set here was
    // made during start-up, and a null one is still waiting for its first use.
    EXPECT_NE(content->accountsScreen(), nullptr);
    EXPECT_EQ(content->investmentScreen(), nullptr);
    EXPECT_EQ(content->scheduledController(), nullptr);
    EXPECT_EQ(content->reportsController(), nullptr);
    EXPECT_EQ(content->dashboardViewController(), nullptr);
    c->setAppMode(AppModeDashboard);
    EXPECT_NE(content->dashboardViewController(), nullptr);
    c->setAppMode(AppModeScheduled);
    ASSERT_NE(content->scheduledController(), nullptr);
    // Leaving a section hides its screen and does not destroy it: the dashboard made a step
    // earlier is still there, with its view hidden.
    EXPECT_FALSE(content->scheduledController()->view()->hidden());
    EXPECT_TRUE(content->dashboardViewController()->view()->hidden());
    c->setAppMode(AppModeAccounts);
    EXPECT_TRUE(content->dashboardViewController()->view()->hidden());
    EXPECT_TRUE(content->scheduledController()->view()->hidden());
    // The panes fill the window and follow its size.
    c->window()->setContentSize({1300, 800});
    // For a window of 1300 by 800 the side bar takes the full height of 800, and the content gets
    // whatever width the side bar leaves.
    EXPECT_EQ(c->sideBarHolder()->frame().height(), 800);
    EXPECT_EQ(c->contentFrameView()->frame().width(), 1300 - c->sideBarHolder()->frame().width());
}

TEST_F(MainWindowTest, SwitchingSectionsShowsOneScreenStoresTheModeAndRestoresIt)
{
    // One account and no budgets: the accounts help stays away in all five sections, while the
    // budgets help has a reason to show in the budgets section.
    facade.accounts = {std::make_shared<FakeEntity>(QStringLiteral("a1"))};
    struct Case {
        int mode;
        const char* screen;
        bool accountsHelp, budgetsHelp;
    };
    // Accounts is the mode a window opens in by default, so it comes last; by then the switch to
    // it is a real change from the dashboard.
    const Case cases[] = {
        {AppModeBudgets, "TLBudgetsViewController", false, true},  // accounts but no budgets
        {AppModeScheduled, "TLBillsViewController", false, false},
        {AppModeReports, "TLReportsViewController", false, false},
        {AppModeDashboard, "TLDashboardViewController", false, false},
        {AppModeAccounts, "TLAccountsViewController", false, false},
    };
    {
        auto c = build();
        for (const Case& k : cases) {
            c->setAppMode(k.mode);
            EXPECT_EQ(visibleName(c.get()), QString::fromLatin1(k.screen)) << k.mode;
            // The mode is written at the switch itself, not when the window closes, and has to
            // agree with the controller and the side bar.
            EXPECT_EQ(UserDefaults::standardUserDefaults()->integerForKey(kAppModeSettingsKey), k.mode);
            EXPECT_EQ(c->appMode(), k.mode);
            EXPECT_EQ(c->mainSideBarController()->selectedMode(), k.mode);
            EXPECT_EQ(!c->helpPortraitView()->hidden(), k.accountsHelp) << k.mode;
            EXPECT_EQ(!c->budgetsHelpPortraitView()->hidden(), k.budgetsHelp) << k.mode;
            EXPECT_EQ(c->contentFrameView()->hidden(), k.accountsHelp || k.budgetsHelp) << k.mode;
            // Subviews that are not hidden are counted, because comparing the visible screen's
            // name alone would not notice an earlier screen left showing beneath it.
            int visible = 0;
            for (View* v : c->mainContentViewController()->view()->subviews())
                visible += v->hidden() ? 0 : 1;
            EXPECT_EQ(visible, 1) << k.mode;
        }
        // A click on a side-bar button goes through the controller too.
        c->mainSideBarController()->sectionButton(AppModeReports)->performClick();
        EXPECT_EQ(visibleName(c.get()), QStringLiteral("TLReportsViewController"));
        EXPECT_EQ(c->mainContentViewController()->reportsController()->titleHeader()->stringValue(), QStringLiteral("Reports"));
    }
    // The next start opens where this one ended.
    auto again = build();
    // The first window was destroyed at the end of the block above, so Reports can reach this one
    // only through the stored defaults.
    EXPECT_EQ(again->appMode(), AppModeReports);
    EXPECT_EQ(again->mainSideBarController()->selectedMode(), AppModeReports);
    EXPECT_EQ(visibleName(again.get()), QStringLiteral("TLReportsViewController"));
}

TEST_F(MainWindowTest, SelectionIsStoredAndAnAccountThatWentIsReplaced)
{
    auto a1 = std::make_shared<FakeEntity>(QStringLiteral("a1"));
    auto a2 = std::make_shared<FakeEntity>(QStringLiteral("a2"));
    // The second argument makes this an investment account, which is why selecting it below brings
    // up the investment screen.
    auto inv = std::make_shared<FakeEntity>(QStringLiteral("i1"), true);
    facade.accounts = {a1, a2, inv};
    facade.storedAccount = a2;
    auto c = build();
    auto* content = c->mainContentViewController();
    EXPECT_EQ(content->selectedAccount(), a2);
    // The stored account a2 was selected during start-up; writing it back would be counted as a
    // save.
    EXPECT_EQ(facade.saves, 0);  // restoring stores nothing

    int modeNotes = 0;
    // The observer watches for the request to change mode that selecting an account sends. The
    // count's address is its key, used again to remove it.
    NotificationCenter::defaultCenter().addObserver(&modeNotes, kChangeAppModeNotification, [&](const Notification& n) {
        EXPECT_EQ(objectValue(n.object).toInt(), 0);
        ++modeNotes;
    });
    c->setAppMode(AppModeDashboard);
    // Selected from the dashboard on purpose: the account has to be stored, saved once, and the
    // section changed to accounts, since an account cannot show on the dashboard.
    c->selectAccount(inv);
    EXPECT_EQ(facade.storedAccount, inv);
    EXPECT_EQ(facade.saves, 1);
    // The notification switched to accounts, where the investment screen shows.
    EXPECT_EQ(c->appMode(), AppModeAccounts);
    EXPECT_EQ(visibleName(c.get()), QStringLiteral("TLInvestmentAccountsViewController"));
    // The cast is valid because the factory registered in SetUp() under this screen's name makes a
    // CountingScreen.
    auto* invScreen = static_cast<CountingScreen*>(content->investmentScreen());
    const int pointed = invScreen->pointed;
    c->selectAccount(inv);  // the same account again: not re-pointed, still announced
    EXPECT_EQ(invScreen->pointed, pointed);
    // Two selections gave two notifications, though the second named the same account and the
    // screen's own count did not move.
    EXPECT_EQ(modeNotes, 2);
    c->selectAccount(a1);
    EXPECT_EQ(visibleName(c.get()), QStringLiteral("TLAccountsViewController"));
    // accountController() follows the account on show: with the ordinary account a1 it is the
    // accounts screen again, no longer the investment one.
    EXPECT_EQ(content->accountController(), content->accountsScreen());
    content->createExpenseTransactionForMode(AppModeAccounts);
    content->createInvestmentBuyTransactionForMode(AppModeAccounts);  // investment screen hidden: nothing
    EXPECT_EQ(sent, QStringList{QStringLiteral("TLAccountsViewController")});
    NotificationCenter::defaultCenter().removeObserver(&modeNotes);

    // The stored account is deleted: the next start picks another one.
    c.reset();
    // The stored a2 is no longer among the accounts, so start-up falls back to a1, the first one
    // left.
    facade.accounts = {a1, inv};
    facade.storedAccount = a2;
    auto next = build();
    EXPECT_EQ(next->mainContentViewController()->selectedAccount(), a1);
    facade.accounts.clear();
    next->restoreAppState();
    // With no accounts left the state can still be restored, and the selection becomes null
    // instead of keeping the a1 shown before.
    EXPECT_EQ(next->mainContentViewController()->selectedAccount(), nullptr);
}

TEST_F(MainWindowTest, ABudgetSelectionSwitchesToBudgetsAndNoneDoesNot)
{
    facade.accounts = {std::make_shared<FakeEntity>(QStringLiteral("a1"))};
    auto b = std::make_shared<FakeEntity>(QStringLiteral("b1"));
    facade.budgets = {b};
    auto c = build();
    c->setAppMode(AppModeScheduled);
    // Passing null clears the budget without asking for the budgets section, so the window stays
    // on Scheduled.
    c->selectBudget(nullptr);
    EXPECT_EQ(c->appMode(), AppModeScheduled);
    c->selectBudget(b);
    EXPECT_EQ(c->appMode(), AppModeBudgets);
    EXPECT_EQ(c->mainContentViewController()->budgetsController()->budget(), b);
    // The book holds one budget, so the budgets section opens with its content and not with the
    // help, unlike in the test with accounts alone.
    EXPECT_TRUE(c->budgetsHelpPortraitView()->hidden());
}

TEST_F(MainWindowTest, TheSideBarShowsTheSectionAndTheAccountTheScreenShows)
{
    auto a1 = std::make_shared<FakeEntity>(QStringLiteral("a1"));
    auto a2 = std::make_shared<FakeEntity>(QStringLiteral("a2"));
    facade.accounts = {a1, a2};
    facade.budgets = {std::make_shared<FakeEntity>(QStringLiteral("b1"))};
    facade.storedAccount = a2;
    auto c = build();
    MainSideBarViewController* side = c->mainSideBarController();
    SideBarAccountsTableViewController* list = side->sideBarAccountsController();
    auto* screen = c->mainContentViewController()->accountsScreen();
    // Reads the table's own selected rows, not the controller's remembered account, since the two
    // could differ; -1 stands for no highlighted row.
    auto highlighted = [&]() -> long {
        const auto rows = list->tableView()->selectedRowIndexes();
        return rows.empty() ? -1 : long(*rows.begin());
    };

    // Budgets, then "All": the accounts list opens with no account highlighted.
    side->setAppMode(AppModeBudgets, false);
    side->showAllTransactionsAction();
    EXPECT_EQ(c->appMode(), AppModeAccounts);
    // The stored account was a2, so showing all transactions has to replace that selection on the
    // screen as well as in the side bar.
    EXPECT_TRUE(screen->showAllTransactions());
    EXPECT_FALSE(list->view()->hidden()) << "the accounts list stays collapsed";
    EXPECT_EQ(highlighted(), -1);
    // "Accounts" shows the same: all transactions, nothing highlighted.
    side->setAppMode(AppModeBudgets, false);
    side->setAppMode(AppModeAccounts, false);
    EXPECT_TRUE(screen->showAllTransactions());
    EXPECT_EQ(highlighted(), -1) << "the side bar highlights an account the screen does not show";

    // One account picked: after a trip to budgets the side bar highlights that one.
    side->accountDidSelectedFromSideBar(a1);
    EXPECT_EQ(screen->selectedAccount(), a1);
    side->setAppMode(AppModeBudgets, false);
    // The round trip is the same as before, but now the screen holds a1, so coming back must
    // highlight its row and not fall back to showing all transactions.
    side->setAppMode(AppModeAccounts, false);
    EXPECT_EQ(screen->selectedAccount(), a1);
    EXPECT_EQ(highlighted(), list->rowOfAccount(a1));
}

TEST_F(MainWindowTest, CoversHideTheContentUntilTakenAway)
{
    auto c = build();
    EXPECT_FALSE(c->isPasswordScreenVisible());
    c->hideAll();
    EXPECT_TRUE(c->isPasswordScreenVisible());
    EXPECT_TRUE(c->sideBarHolder()->hidden());
    const QImage covered = c->window()->snapshot();
    // The window is drawn to an image and its middle pixel read, which proves the cover is really
    // painted over the content and not just marked as visible.
    EXPECT_EQ(covered.pixelColor(covered.width() / 2, covered.height() / 2).rgb(), FilteredView::coverColor().rgb());
    c->showBlank();
    // The two covers are separate: hideAll() is undone by showAll() and showBlank() by
    // hideBlank(). The blank one was put up second and is still there, so the screen counts as
    // covered until hideBlank().
    c->showAll();
    EXPECT_TRUE(c->isPasswordScreenVisible());  // the blank cover is still up
    c->hideBlank();
    EXPECT_FALSE(c->isPasswordScreenVisible());
    EXPECT_FALSE(c->sideBarHolder()->hidden());
}

TEST_F(MainWindowTest, SwitchingUsersRestoresTheirSelection)
{
    auto a1 = std::make_shared<FakeEntity>(QStringLiteral("a1"));
    auto other = std::make_shared<FakeEntity>(QStringLiteral("o1"));
    facade.accounts = {a1};
    auto c = build();
    EXPECT_EQ(c->mainContentViewController()->selectedAccount(), a1);
    facade.accounts = {other};
    facade.storedAccount = nullptr;
    // The accounts are exchanged before the event is posted, because the window reads them while
    // handling it. The selection is checked at once, with no spin, and with nothing stored it
    // falls to the new user's first account.
    facade.bus.postNotificationName(QStringLiteral("User switched"));
    EXPECT_EQ(c->mainContentViewController()->selectedAccount(), other);
}
