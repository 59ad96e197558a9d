// The plan sections at start-up: the program's start on a book saved by an
// earlier run. The main window is built in start-up order (side bar, the
// accounts screen and its lists, the bills and budgets screens), so every
// screen's first search runs on the worker at once. Opened in the scheduled
// section, the cards show every schedule of the book; opened in the budgets
// section of a book that never selected a budget, the screen and the side
// bar show the side bar's first budget, and it is kept as the selection. The
// keyboard starts on the register's list, or the scheduled screen's search.
#include "app/accounts/TLAccountsViewController.h"
#include "app/accounts/investments/TLInvestmentAccountsViewController.h"
#include "app/planning/bills/TLBillsViewController.h"
#include "app/planning/bills/TLTransactionTileViewController.h"
#include "app/planning/budgets/BudgetForms.h"
#include "app/planning/budgets/TLBalancePanelViewController.h"
#include "app/planning/budgets/TLBudgetsViewController.h"
#include "app/shell/MainContentViewController.h"
#include "app/shell/ShellFacade.h"
#include "app/shell/macTalloraAppDelegate.h"
#include "app/shell/macTalloraViewController.h"
#include "core/foundation/DateHelper.h"
#include "core/foundation/FSHelper.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/SearchManager.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/DataAccessor.h"
#include "core/model/User.h"
#include "app/shell/MainSideBarViewController.h"
#include "app/shell/sidebar/SideBarBudgetsTableViewController.h"
#include "app/toolkit/TLDynamicTableView.h"
#include "core/model/AppSettings.h"
#include "core/model/Budget.h"
#include "core/planning/FacadeBudgets.h"
#include "core/model/ScheduledTransactionHandler.h"
#include "core/planning/TalloraManagerST.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "support/OperationFieldsBuilder.h"
#include "support/PlanEntries.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using platform::ui::Application;

namespace {

constexpr int kSchedules = 5;

std::shared_ptr<ManualClock> clockOnMarch14()
{
    auto clock = std::make_shared<ManualClock>();
    clock->setStartDate(DateHelper::dateWithYear(2031, 3, 14, 12, 0, 0));
    return clock;
}

class BillsStartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ShellFacade::setShared(nullptr);  // the library-backed facade
        FSHelper::setApplicationDataDirectory(testsupport::freshFolder(QStringLiteral("bills-startup-data")));
        UserDefaults::setStorageDirectory(testsupport::freshFolder(QStringLiteral("bills-startup-defaults")));
        TLAccountsViewController::registerInAccountsSection();
        TLInvestmentAccountsViewController::registerInAccountsSection();
        TLBillsViewController::registerInScheduledSection();
        BudgetForms::registerWithSideBar();
        TLBudgetsViewController::registerInBudgetsSection();
    }
    void TearDown() override
    {
        Application::shared()->setDelegate(nullptr);
        delegate.reset();
        testsupport::spinFor(20ms);
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        FacadeSubsystems::reset();
        FSHelper::setApplicationDataDirectory(QString());
        UserDefaults::setStorageDirectory(QString());
    }

    // The earlier run: accounts with transactions, the schedules, two
    // budgets never selected, and the section last shown; saved and closed.
    void writeBookOfAnEarlierRun(int appMode)
    {
        TalloraManager::setClockForSharedManager(clockOnMarch14());
        TalloraManager* facade = TalloraManager::sharedManager();
        ASSERT_TRUE(facade);
        auto user = facade->getUser();
        auto checking = testsupport::AccountEntry().name(QStringLiteral("Checking")).currency(QStringLiteral("USD")).openingBalance(500)
                            .createCash(*facade, user);
        auto savings = testsupport::AccountEntry().name(QStringLiteral("Savings")).currency(QStringLiteral("USD")).openingBalance(900)
                           .createCash(*facade, user);
        ASSERT_TRUE(checking && savings);
        auto rent = facade->createCategoryForUser(user, QStringLiteral("Rent"), QString(), nullptr, 1);
        for (int i = 0; i < 60; ++i)
            ASSERT_TRUE(testsupport::TransactionEntry().account(i % 2 ? checking : savings).description(QStringLiteral("Entry %1").arg(i))
                            .amount(5 + i).date(DateHelper::dateWithYear(2031, 1, 1 + i % 28, 9, 0, 0)).split({rent}, {5.0 + i})
                            .createWithdraw(*facade));
        auto part = TalloraManagerST::shared();
        ASSERT_TRUE(part);
        for (int i = 0; i < kSchedules; ++i)
            ASSERT_TRUE(part->createScheduledTransaction(TalloraManagerST::Kind::Withdraw,
                                                         testsupport::monthlyBill(checking, rent, QStringLiteral("Bill %1").arg(i), -20.0 - i,
                                                                                  DateHelper::dateWithYear(2031, 3, 16 + i, 9, 0, 0))));
        auto budgets = FacadeBudgets::shared();
        ASSERT_TRUE(budgets);
        for (const char* name : {"Household", "Holidays"})
            ASSERT_TRUE(budgets->createBudgetForUser(
                user, testsupport::monthlyBudget(QString::fromLatin1(name), checking, rent, DateHelper::dateWithYear(2031, 3, 1, 0, 0, 0))));
        ASSERT_FALSE(user->appSettings()->selectedBudget());
        ASSERT_TRUE(facade->saveData());
        TalloraManager::destroySharedManagerForTesting();
        FacadeSubsystems::reset();
        UserDefaults::standardUserDefaults()->setInteger(appMode, kAppModeSettingsKey);
    }
    // The start as the program makes it, on the book of the earlier run.
    macTalloraViewController* start()
    {
        TalloraManager::setClockForSharedManager(clockOnMarch14());
        delegate = std::make_unique<macTalloraAppDelegate>();
        Application::shared()->setDelegate(delegate.get());
        delegate->applicationDidFinishLaunching();
        testsupport::spinUntil([&] { return delegate->mainWindowController() != nullptr; }, 10s);
        return delegate->mainWindowController();
    }

    std::unique_ptr<macTalloraAppDelegate> delegate;
};

} // namespace

TEST_F(BillsStartupTest, TheCardsOfAReopenedBookShowEveryScheduleAtStart)
{
    writeBookOfAnEarlierRun(AppModeScheduled);
    ASSERT_FALSE(HasFatalFailure());
    macTalloraViewController* main = start();
    ASSERT_TRUE(main);
    EXPECT_EQ(main->appMode(), AppModeScheduled);
    auto* bills = dynamic_cast<TLBillsViewController*>(main->mainContentViewController()->scheduledController());
    ASSERT_TRUE(bills);
    TLTransactionTileViewController* cards = bills->transactionsScrollViewController();

    // Every screen's first search is answered, the cards' too.
    testsupport::spinUntil([&] { return cards->result().size() == size_t(kSchedules); }, 10s);
    testsupport::spinFor(100ms);
    EXPECT_EQ(cards->result().size(), size_t(kSchedules)) << "answers laid out: " << cards->layoutCount();
    EXPECT_FALSE(cards->visibleCells().empty());
}

TEST_F(BillsStartupTest, TheBudgetsSectionOfABookThatNeverSelectedABudgetShowsTheFirst)
{
    writeBookOfAnEarlierRun(AppModeBudgets);
    ASSERT_FALSE(HasFatalFailure());
    macTalloraViewController* main = start();
    ASSERT_TRUE(main);
    EXPECT_EQ(main->appMode(), AppModeBudgets);
    auto* budgets = dynamic_cast<TLBudgetsViewController*>(main->mainContentViewController()->budgetsController());
    ASSERT_TRUE(budgets);
    testsupport::spinFor(300ms);

    // The first budget of the side bar, on the screen and in the side bar.
    auto user = TalloraManager::sharedManager()->getUser();
    auto first = std::dynamic_pointer_cast<Budget>(ShellFacade::shared()->sideBarBudgets().front());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name(), QStringLiteral("Household"));
    EXPECT_EQ(budgets->selectedBudget(), first);
    EXPECT_EQ(budgets->titleHeader()->stringValue(), QStringLiteral("Household"));
    ASSERT_TRUE(budgets->panel1() && budgets->panel2());
    EXPECT_EQ(budgets->panel1()->budgetToDisplay(), first);
    EXPECT_EQ(budgets->panel2()->budgetToDisplay(), first);
    SideBarBudgetsTableViewController* list = main->mainSideBarController()->sideBarBudgetsController();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->tableView()->selectedRowIndexes(), std::set<long>{0});
    // Kept as the selection, so the next start opens on it too.
    EXPECT_EQ(user->appSettings()->selectedBudget(), first);
}

// The keyboard starts where a person starts: on the list of the register
// the book opens on, or on the search field of the scheduled screen (which
// shows cards, no list); never on the first button of the bar above them.
TEST_F(BillsStartupTest, TheKeyboardStartsOnTheScreensListOrSearchField)
{
    for (int mode : {int(AppModeAccounts), int(AppModeScheduled)}) {
        SCOPED_TRACE(mode);
        writeBookOfAnEarlierRun(mode);
        ASSERT_FALSE(HasFatalFailure());
        macTalloraViewController* main = start();
        ASSERT_TRUE(main);
        ASSERT_EQ(main->appMode(), mode);
        MainContentViewController* content = main->mainContentViewController();
        TLContentBaseViewController* screen = mode == AppModeAccounts ? content->accountController() : content->scheduledController();
        ASSERT_TRUE(screen);
        QWidget* window = main->window()->widget();
        window->activateWindow();
        ASSERT_TRUE(testsupport::spinUntil([&] { return QApplication::activeWindow() == window; }, 10s));
        QWidget* start = mode == AppModeAccounts ? static_cast<QWidget*>(screen->transactionsTable()) : screen->searchField();
        ASSERT_TRUE(start);
        const auto focusIsThere = [&] {
            for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
                if (w == start)
                    return true;
            return false;
        };
        EXPECT_TRUE(testsupport::spinUntil(focusIsThere, 10s))
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "no focus");
        TearDown();
        SetUp();
    }
}
