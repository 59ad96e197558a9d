// The side-bar account list and the accounts screen in a real window on an X
// display (run under Xvfb), driven with real X input through xdotool: the
// arrow keys move through the side bar and open accounts, the all-
// transactions mode, a group made through the group sheet by typing, the
// row menu, and transactions dragged from the list onto another account's
// row and moved after the question; and the refresh button's spinner turning
// while an online account downloads. With TALLORA_SCREENSHOT_DIR set,
// pictures are written there.
#include "app/accounts/AccountForms.h"
#include "app/accounts/AccountsAlerts.h"
#include "app/accounts/AccountsHooks.h"
#include "app/accounts/TLAccountsViewController.h"
#include "app/shell/SideBarForms.h"
#include "app/shell/sidebar/SideBarAccountsTableViewController.h"
#include "app/transactions/lists/TLTransactionListTableViewController.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AccountGroup.h"
#include "core/model/DataAccessor.h"
#include "core/model/LinkedEntities.h"
#include "core/model/User.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Window.h"
#include "support/FacadeFixture.h"
#include "support/OperationFieldsBuilder.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// grab() renders the widget itself, so whatever covers the window on the display stays out of the
// picture. Without the variable nothing is written, and a failed save is ignored, so pictures
// never decide a test's result.
void saveShot(QWidget* w, const QString& name)
{
    const QString dir = qEnvironmentVariable("TALLORA_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        w->grab().toImage().save(dir + QLatin1Char('/') + name);
}

// Blocks until the tool exits, and a tool that can't be started or crashes gives false as well.
// The test's event loop stands still meanwhile, so the input takes effect only in the spinUntil
// that follows.
bool xdotool(const QStringList& args)
{
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

// xdotool takes screen positions while rows are measured inside their table, hence the mapping.
// QRect rounds down: a 240 by 40 rectangle at 0,0 has its centre at 119,19.
QPoint centreOf(QWidget* w, const QRect& local)
{
    return w->mapToGlobal(local.center());
}

QRect rowRect(TLDynamicTableView* t, long row)
{
    const platform::ui::Rect r = t->rectOfRow(row);
    return QRect(int(r.x()), int(r.y()), int(r.width()), int(r.height()));
}

// Opens the account the side bar picks on the screen, as the shell does.
struct Shell : SideBarAccountsTableViewControllerDelegate {
    // Must be set before the side bar can pick an account, since the pick goes straight through
    // this pointer.
    TLAccountsViewController* screen = nullptr;
    void accountDidSelectedFromSideBar(const ObjectPtr& a) override { screen->setSelectedAccount(a); }
    // This and the overrides below do nothing: the test only follows selection, so other side bar
    // requests end here.
    void editAccountFromSideBar(const ObjectPtr&) override {}
    void deleteAccountFromSideBar(const ObjectPtr&) override {}
    void adjustAccountBalanceFromSideBar(const ObjectPtr&) override {}
    void createTransactionFromSideBar(const ObjectPtr&) override {}
    void createBuyTransactionFromSideBar(const ObjectPtr&) override {}
    void createSellTransactionFromSideBar(const ObjectPtr&) override {}
    void advancedReconcileFromSideBar(const ObjectPtr&) override {}
};

} // namespace

// One continuous story on one book: the keys leave Checking open, the drags take transactions out
// of its list, and the final counts depend on both.
TEST(AccountsOnScreen, KeysMenusGroupSheetAndATransactionDrop)
{
    // Checked before the facade starts, so a skipped run has nothing to take down.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    TalloraManager* facade = testsupport::startSharedFacade(QStringLiteral("accounts-x11"));
    auto user = facade->getUser();
    ASSERT_NE(user, nullptr);
    UserDefaults::standardUserDefaults()->removeAllObjects();
    std::vector<QString> questions;
    // Notes each question's key and answers it at once, so a drop goes through without waiting for
    // a person.
    AccountsAlerts::setPresenter([&questions](const std::shared_ptr<AccountsAlertRequest>& r) {
        questions.push_back(r->alert().messageKey);
        r->answer(1);  // "BTN_MOVE"
    });
    AccountsHooks::reset();
    AccountForms::registerForms();

    auto everyday = facade->createAccountGroupWithName(QStringLiteral("Everyday"), user, QString(), false);
    // The group id shapes the side bar: Savings, given -1, stands by itself, while Checking and
    // Wallet come under Everyday. The row count and the number of Down presses below rely on this.
    auto make = [&](const QString& name, qint64 group) {
        return testsupport::AccountEntry().name(name).currency(QStringLiteral("USD")).openingBalance(500).autoclear(true).group(group)
            .createCash(*facade, user);
    };
    auto savings = make(QStringLiteral("Savings"), -1);
    auto checking = make(QStringLiteral("Checking"), everyday->groupId());
    auto wallet = make(QStringLiteral("Wallet"), everyday->groupId());
    // Puts a withdrawal on Checking the given number of days back, at 86400 seconds a day: 2 gives
    // now minus 172800 seconds.
    auto spend = [&](const QString& desc, double amount, int daysAgo) {
        return testsupport::TransactionEntry().account(checking).description(desc).amount(amount)
            .date(Date::now().dateByAddingTimeInterval(-86400.0 * daysAgo)).createWithdraw(*facade);
    };
    // Lunch and Fuel are kept because they are dragged later; Books stays behind, so Checking must
    // end with one transaction.
    auto lunch = spend(QStringLiteral("Lunch"), 12, 1);
    auto fuel = spend(QStringLiteral("Fuel"), 45, 2);
    spend(QStringLiteral("Books"), 30, 3);

    {
        // The inner block makes the window and the screens go away before the facade they read
        // from is stopped.
        platform::ui::Window window({0, 0, 1100, 680});
        View* content = window.contentView();
        auto sideBar = SideBarAccountsTableViewController::create();
        TLAccountsViewController screen;
        Shell shell;
        shell.screen = &screen;
        sideBar->setSidebardelegate(&shell);
        sideBar->view()->setFrame({0, 0, 240, 680});
        sideBar->view()->setAutoresizingMask(View::HeightSizable);
        content->addSubview(sideBar->view());
        screen.view()->setFrame({240, 0, 860, 680});
        screen.view()->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
        content->addSubview(screen.view());
        window.setFrameOrigin({0, 0});
        window.makeKeyAndOrderFront();
        QWidget* w = window.widget();
        // X maps a window in its own time, and the native handle may not exist at first. Input
        // sent before the window is exposed could be lost.
        ASSERT_TRUE(testsupport::spinUntil([&] { return w->windowHandle() && w->windowHandle()->isExposed(); }, 5s));
        testsupport::spinFor(200ms);
        TLDynamicTableView* sideTable = sideBar->tableView();
        ASSERT_EQ(sideBar->rowCount(), 4);  // Savings, Everyday, Checking, Wallet

        // Keyboard: the arrows move through the side bar and open accounts.
        w->activateWindow();
        sideTable->setFocus();
        ASSERT_TRUE(testsupport::spinUntil([&] { return w->isActiveWindow(); })) << "the window has the keyboard";
        const QString win = QString::number(w->winId());
        // Naming the window sends the key to it directly, instead of to whichever window holds the
        // X focus.
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("--window"), win, QStringLiteral("Down")}));
        ASSERT_TRUE(testsupport::spinUntil([&] { return sideTable->selectedRow() >= 0; }, 10s)) << "the arrow key reached the side bar";
        // Presses Down again only after two seconds without Checking open. If the first press
        // picked Savings in row 0, Everyday is next and Checking is the second further press,
        // which leaves one spare.
        for (int i = 0; i < 3 && !testsupport::spinUntil([&] { return screen.selectedTLAccount() == checking; }, 2s); ++i) {
            const long before = sideTable->selectedRow();
            xdotool({QStringLiteral("key"), QStringLiteral("--window"), win, QStringLiteral("Down")});
            // Waits for the press to be handled before looking again; otherwise a slow one could
            // be followed by another and the selection would run past Checking.
            testsupport::spinUntil([&] { return sideTable->selectedRow() != before; }, 10s);
        }
        EXPECT_EQ(screen.selectedTLAccount(), checking);
        EXPECT_EQ(screen.titleHeader()->stringValue(), QStringLiteral("Checking"));
        // Searches run on worker threads: first they finish, then the event loop gets time to lay
        // their answers out. The drag loop below does the same.
        TalloraManager::sharedManager()->searchThreadsManager()->waitUntilIdle(5000);
        testsupport::spinFor(300ms);
        saveShot(w, QStringLiteral("accounts-sidebar.png"));

        // All transactions, then back to the account.
        screen.setShowAllTransactions(true);
        screen.setSelectedAccount(nullptr);
        EXPECT_EQ(screen.titleHeader()->stringValue(), LSTR(QStringLiteral("LBL_ALL_TRANSACTIONS")));
        // The drags below look for Lunch and Fuel in the open list, so Checking has to be selected
        // again.
        screen.setSelectedAccount(checking);

        // The row menu of an account, opened with the right button and closed
        // with Escape once it is up (its loop runs inside the press).
        const QPoint walletAt = centreOf(sideTable, rowRect(sideTable, sideBar->rowOfAccount(wallet)));
        // Lets Escape go out once only. The timer ticks every 20 ms, and further Escapes sent
        // while the menu closes would reach the window behind it.
        bool escaped = false;
        QTimer menuCloser;
        menuCloser.setInterval(20);
        QObject::connect(&menuCloser, &QTimer::timeout, [&escaped] {
            if (!escaped && QApplication::activePopupWidget()) {
                escaped = true;
                // Started detached because this runs inside the menu's own loop, and waiting for
                // the tool would hold that loop up.
                QProcess::startDetached(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
            }
        });
        menuCloser.start();
        xdotool({QStringLiteral("mousemove"), QString::number(walletAt.x()), QString::number(walletAt.y()), QStringLiteral("click"), QStringLiteral("3")});
        // Both conditions are needed: no popup on its own would also be true if the menu had never
        // opened.
        EXPECT_TRUE(testsupport::spinUntil([&] { return escaped && !QApplication::activePopupWidget(); }, 10s)) << "the menu came up and went";
        menuCloser.stop();
        auto* walletRow = dynamic_cast<SideBarAccountsTableViewCell*>(sideTable->cellForRowAtIndex(sideBar->rowOfAccount(wallet)));
        ASSERT_NE(walletRow, nullptr);
        ASSERT_NE(walletRow->menu(), nullptr);
        EXPECT_EQ(walletRow->menu()->numberOfItems(), 7);

        // A group made through the sheet by typing its name once its field
        // holds the keys, and Return once the name is in (the sheet's loop
        // runs inside this one).
        QPointer<QLineEdit> field;
        // 0 waits for the sheet's field, 1 waits for the typed name to be complete, and 2 means
        // Return is sent and later ticks do nothing.
        int typing = 0;
        QTimer typist;
        typist.setInterval(20);
        QObject::connect(&typist, &QTimer::timeout, [&] {
            auto* focused = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            // The focused field must belong to another window than the main one, and that window
            // must be active, or the letters would be typed elsewhere.
            if (typing == 0 && focused && focused->window() != w && focused->window()->isActiveWindow()) {
                field = focused;
                typing = 1;
                QProcess::startDetached(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("Travel")});
            } else if (typing == 1 && field && field->text() == QStringLiteral("Travel")) {
                typing = 2;
                QProcess::startDetached(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
            }
        });
        // Has to run before the sheet is made, because the call below may not return until the
        // sheet is closed.
        typist.start();
        QWidget* sheet = SideBarForms::create(QStringLiteral("TLAccountGroupEditViewController"), w);
        ASSERT_NE(sheet, nullptr);
        EXPECT_TRUE(testsupport::spinUntil([&] { return facade->getAccountGroupWithName(QStringLiteral("Travel"), user) != nullptr; }, 15s));
        EXPECT_TRUE(testsupport::spinUntil([&] { return sideBar->rowCount() == 5; })) << "the new group shows in the side bar";
        typist.stop();

        // Two transactions dragged from the list onto Wallet's row, one after the other.
        auto* list = dynamic_cast<TLTransactionListTableViewController*>(screen.transactionsTableViewController());
        ASSERT_NE(list, nullptr);
        TLDynamicTableView* listTable = list->tableView();
        for (const auto& t : {lunch, fuel}) {
            TalloraManager::sharedManager()->searchThreadsManager()->waitUntilIdle(5000);
            testsupport::spinFor(300ms);
            long row = -1;
            // A table row and an index into the list are numbered separately, so each row is
            // translated before its transaction is compared. The search is repeated for each drag,
            // as moving Lunch changes the rows.
            for (long r = 0; r < listTable->numberOfRows(); ++r)
                if (list->transactionAtRowIndex(list->rowIndexForTableRow(r)) == std::static_pointer_cast<Transaction>(t))
                    row = r;
            ASSERT_GE(row, 0) << t->desc().toStdString();
            const QPoint from = centreOf(listTable, rowRect(listTable, row));
            const QPoint to = centreOf(sideTable, rowRect(sideTable, sideBar->rowOfAccount(wallet)));
            // The short first move, 30 across and 10 down, turns the press into a drag; the pauses
            // let each step be handled. From 600,200 to 120,100 the pointer passes 630,210 and
            // 360,100 before it reaches the row and lets go.
            const QString script = QStringLiteral("sleep 0.2; xdotool mousemove %1 %2 mousedown 1; sleep 0.2; xdotool mousemove %3 %4; sleep 0.2; "
                                                  "xdotool mousemove %5 %6; sleep 0.3; xdotool mousemove %7 %8; sleep 0.3; xdotool mouseup 1")
                                       .arg(from.x()).arg(from.y()).arg(from.x() + 30).arg(from.y() + 10).arg((from.x() + to.x()) / 2).arg(to.y())
                                       .arg(to.x()).arg(to.y());
            // The script runs beside the test, which must keep handling events while the button is
            // held; its first pause gives the test time to start waiting.
            QProcess::startDetached(QStringLiteral("sh"), {QStringLiteral("-c"), script});
            EXPECT_TRUE(testsupport::spinUntil([&] { return t->account() == wallet; }, 10s)) << t->desc().toStdString();
        }
        // One question for each drop. Of Checking's three transactions two have moved, which gives
        // the counts 1 and 2 below.
        EXPECT_EQ(std::count(questions.begin(), questions.end(), QStringLiteral("ALERT_MOVE_SINGLE_TRANSACTION")), 2);
        EXPECT_EQ(checking->transactionsHistoryCount(), 1u);
        EXPECT_EQ(wallet->transactionsHistoryCount(), 2u);
        testsupport::spinFor(300ms);
        saveShot(w, QStringLiteral("accounts-after-drop.png"));
        sideBar->view()->removeFromSuperview();
        screen.view()->removeFromSuperview();
        delete sideBar->view();
        // Released by hand because sideBar is declared before shell: at the end of the block it
        // would outlive the delegate it points to.
        sideBar.reset();
    }
    // The presenter refers to the local questions list, so it is removed before that list goes out
    // of scope.
    AccountsAlerts::setPresenter(nullptr);
    AccountsHooks::reset();
    testsupport::stopSharedFacade();
}

// No bank is contacted: the link's syncing flag stands for a running download, and a posted
// notification for its end.
TEST(AccountsOnScreen, RefreshButtonTurnsWhileTheAccountDownloads)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    TalloraManager* facade = testsupport::startSharedFacade(QStringLiteral("accounts-x11-refresh"));
    auto user = facade->getUser();
    ASSERT_NE(user, nullptr);
    AccountsHooks::reset();
    auto bankAccount = testsupport::AccountEntry().name(QStringLiteral("Bank")).currency(QStringLiteral("USD")).openingBalance(500).autoclear(true)
                           .createCash(*facade, user);
    testsupport::TransactionEntry().account(bankAccount).description(QStringLiteral("Rent")).amount(700).date(Date::now()).createWithdraw(*facade);
    DataAccessor* data = facade->dataAccessor();
    auto login = data->createOnlineBankUser();
    login->setUserId(QStringLiteral("login-1"));
    auto link = data->createOnlineBankAccount();
    link->setAccountId(QStringLiteral("acc-1"));
    link->setOnlineUser(login);
    // Set before the account is opened, so the screen finds the download already running when it
    // selects the account.
    link->setIsSyncing(true);
    bankAccount->setOnlineBankAccount(link);
    {
        platform::ui::Window window({0, 0, 900, 600});
        TLAccountsViewController screen;
        screen.view()->setFrame({0, 0, 900, 600});
        window.contentView()->addSubview(screen.view());
        window.makeKeyAndOrderFront();
        screen.setSelectedAccount(bankAccount);
        ASSERT_NE(screen.refreshSpinner(), nullptr);
        TLImageButton* button = screen.addNewEntity();
        testsupport::spinFor(300ms);
        // Pictures of the button a moment apart differ: the spinner turns.
        const QImage first = button->grab().toImage();
        // Ends at the first picture that differs; the ten seconds are only the limit for a button
        // that never changes.
        EXPECT_TRUE(testsupport::spinUntil([&] { return button->grab().toImage() != first; }, 10s));
        saveShot(window.contentView(), QStringLiteral("accounts-refresh-spinning.png"));
        // The flag is cleared before the notification goes out, so an observer that reads it sees
        // the download as ended.
        link->setIsSyncing(false);
        facade->postNotificationName(tallora_events::OnlineAccountSyncEnded, bankAccount);
        testsupport::spinFor(100ms);
        // Taken after a short wait for the button to settle. A spinner still turning would make
        // the picture 250 ms later differ from this one.
        const QImage stopped = button->grab().toImage();
        testsupport::spinFor(250ms);
        EXPECT_EQ(stopped, button->grab().toImage()) << "still turning after the download ended";
        saveShot(window.contentView(), QStringLiteral("accounts-refresh-done.png"));
    }
    testsupport::stopSharedFacade();
}
