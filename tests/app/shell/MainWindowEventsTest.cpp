// The main window over a real store: operations made through the facade
// and events posted on its bus give the window's alerts, in order, with the
// buttons' effects; badges and help views follow accounts and budgets.
#include "support/AlertAnswerer.h"
#include "app/shell/ShellFacade.h"
#include "app/shell/ShellServices.h"
#include "app/shell/macTalloraViewController.h"
#include "app/shell/sidebar/SideBarAccountsTableViewController.h"
#include "app/toolkit/TLModalWindowController.h"
#include "app/toolkit/TLViewController.h"
#include "core/foundation/LanguageSwitcherManager.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/BalanceSnapshot.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AccountGroup.h"
#include "core/model/User.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/ValueObject.h"
#include "support/FacadeFixture.h"
#include "support/OperationFieldsBuilder.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
namespace ev = tallora_events;

namespace {

// The smallest controller that can be shown as a modal form: a plain 300 by 200 view, with no
// content of its own, so a test can hold a modal session open and end it with dismissAnimated().
class Form : public TLViewController {
protected:
    View* buildView() override { return new TLView(Rect(0, 0, 300, 200)); }
};

class MainWindowEventsTest : public ::testing::Test {
protected:
    // The order matters: defaults are emptied first so that flags and selections left by an
    // earlier test are not read, the shared facade is started next, and the window, which works on
    // that facade, is built last.
    void SetUp() override
    {
        UserDefaults::standardUserDefaults()->removeAllObjects();
        ShellFacade::setShared(nullptr);
        facade = testsupport::startSharedFacade(QStringLiteral("shell-events"));
        user = facade->getUser();
        // If this fails, GoogleTest skips the test body but still runs TearDown(). The controller
        // is then an empty pointer, on which reset() does nothing.
        ASSERT_NE(user, nullptr);
        controller = std::make_unique<macTalloraViewController>();
        controller->showWindow();
    }
    void TearDown() override
    {
        // The loop runs for 150 ms while the window still exists, so an alert due 0.1 s later
        // fires with its controller alive. The window then goes before the shared facade it was
        // built over, with a short spin between them for work its destruction leaves queued.
        testsupport::spinFor(150ms);
        controller.reset();
        testsupport::spinFor(5ms);
        testsupport::stopSharedFacade();
    }
    // An account that clears at creation and shows its cleared balance: the
    // library compares that balance before and after an expense.
    std::shared_ptr<TLAccount> account(const QString& name, double opening)
    {
        return testsupport::AccountEntry().name(name).currency(QStringLiteral("USD")).balanceDisplayMode(0).openingBalance(opening)
            .autoclear(true).createCash(*facade, user);
    }
    void expense(const std::shared_ptr<TLAccount>& in, double amount)
    {
        // The assertion is fatal to this helper only: on failure it returns from expense(), the
        // test is marked failed and its body goes on with the next statement.
        ASSERT_NE(testsupport::TransactionEntry().account(in).description(QStringLiteral("Rent")).amount(amount).date(Date::now())
                      .createWithdraw(*facade),
                  nullptr);
    }
    static QString negativeText(const QString& name)
    {
        // The expected text is built from the same localized string the program uses, so the
        // comparison holds in whichever language the tests run.
        return fillPlaceholders(LSTR(QStringLiteral("ALERT_ACCOUNT_A_BECOME_NEGATIVE")), {name});
    }
    // Lets alerts due 0.1 s later come and be answered.
    void settle(std::chrono::milliseconds t = 400ms) { testsupport::spinFor(t); }

    // Declared first, so it is constructed before the other members and destroyed after them. It
    // records the alerts in seen, runs onAlert when one comes, and presses the buttons named in
    // answers.
    AlertAnswerer answerer;
    TalloraManager* facade = nullptr;
    std::shared_ptr<User> user;
    std::unique_ptr<macTalloraViewController> controller;
};

} // namespace

// The wallet goes 10, 6, -44, -49. Only the step from 6 to -44 crosses zero, so just that expense
// may bring an alert.
TEST_F(MainWindowEventsTest, ARealExpenseBelowZeroTellsOfTheNegativeBalanceOnce)
{
    auto wallet = account(QStringLiteral("Wallet"), 10);
    expense(wallet, 4);  // still above zero
    // That no alert came can be judged only after waiting longer than the 0.1 s delay, hence the
    // 400 ms here before the list is expected to be empty.
    settle();
    EXPECT_TRUE(answerer.seen.empty());
    expense(wallet, 50);
    ASSERT_TRUE(testsupport::spinUntil([&] { return !answerer.seen.empty(); }, 5s));
    // The wait above ends at the first alert. This further one gives a duplicate time to arrive,
    // so the comparison of the whole message list proves there was exactly one.
    settle();
    EXPECT_EQ(answerer.messages(), QStringList{negativeText(QStringLiteral("Wallet"))});
    EXPECT_EQ(answerer.seen[0].buttons, QStringList{LSTR(QStringLiteral("BTN_OK"))});
    // Already below zero: a further expense is no news.
    expense(wallet, 5);
    settle();
    EXPECT_EQ(answerer.seen.size(), 1u);
    // The flag marks a negative balance still to be told, as the budget warning test reads it
    // while its alert is held back. Once the alert has been answered it must be false again.
    EXPECT_FALSE(UserDefaults::standardUserDefaults()->boolForKey(kIsAccountBalanceNegativeKey));
}

TEST_F(MainWindowEventsTest, DuringASyncCycleNoBalanceAlertShows)
{
    auto wallet = account(QStringLiteral("Wallet"), 10);
    facade->postNotificationName(ev::SyncUpdateStarted, ValueObject::make(false));
    EXPECT_TRUE(macTalloraViewController::isSyncInProgress());
    // The same step from 10 to -40 would bring an alert outside a sync cycle; here the cycle was
    // opened first and is still open when the wait ends.
    expense(wallet, 50);
    settle();
    EXPECT_TRUE(answerer.seen.empty());
    facade->postNotificationName(ev::SyncUpdateEnded, ValueObject::make(false));
    EXPECT_FALSE(macTalloraViewController::isSyncInProgress());
    // SetUp() removed the stored defaults, so a valid value under this key must have been written
    // during this test.
    EXPECT_TRUE(UserDefaults::standardUserDefaults()->objectForKey(kLastUpdateDateKey).isValid());
}

TEST_F(MainWindowEventsTest, ABudgetWarningHoldsBackTheNegativeBalanceUntilItIsClosed)
{
    auto wallet = account(QStringLiteral("Wallet"), 10);
    auto food = account(QStringLiteral("Food"), 1);
    auto fun = account(QStringLiteral("Fun"), 1);
    auto warning = std::make_shared<BudgetsWarningObject>();
    // The names are listed in the order given here and joined by a comma without a space, which is
    // why the expected text below holds "Food,Fun".
    warning->lowBudgets = {food, fun};
    warning->exceededBudgets = {wallet};
    bool negativeWhileWarningOpen = false;
    answerer.onAlert = [&](TLAlertView*) {
        // The callback runs before its alert is added to seen, so the list is empty for the first
        // alert only. The second alert passes by this branch and no further expense is made.
        if (answerer.seen.empty()) {
            // While the warning shows, a real expense takes the wallet below zero.
            expense(wallet, 50);
            // The flag is read straight after the expense, while the warning is still open: the
            // negative balance has been noted in the defaults although its own alert has not been
            // shown.
            negativeWhileWarningOpen = UserDefaults::standardUserDefaults()->boolForKey(kIsAccountBalanceNegativeKey);
        }
    };
    facade->postNotificationName(ev::BudgetsWarning, warning);
    ASSERT_TRUE(testsupport::spinUntil([&] { return answerer.seen.size() == 2; }, 5s));
    const QString low = fillPlaceholders(LSTR(QStringLiteral("ALERT_FOLLOWING_BUDGETS_LOW_A")), {QStringLiteral("Food,Fun")});
    const QString exceeded = fillPlaceholders(LSTR(QStringLiteral("ALERT_FOLLOWING_BUDGETS_EXCIDED_A")), {QStringLiteral("Wallet")});
    // Low and exceeded budgets share one alert, divided by a line break, and the negative balance
    // follows as a second one. The exact list also proves the order.
    EXPECT_EQ(answerer.messages(), (QStringList{low + QLatin1Char('\n') + exceeded, negativeText(QStringLiteral("Wallet"))}));
    EXPECT_TRUE(negativeWhileWarningOpen);
    auto d = UserDefaults::standardUserDefaults();
    EXPECT_FALSE(d->boolForKey(kIsShowingBudgetWarningKey));
    EXPECT_FALSE(d->boolForKey(kIsAccountBalanceNegativeKey));
    // With the held alert shown, the controller must let go of the account it kept for it;
    // otherwise the same balance could be told again when the next window closes.
    EXPECT_EQ(controller->negativeAccount(), nullptr);
}

TEST_F(MainWindowEventsTest, ANegativeBalanceWaitsForTheOpenFormToClose)
{
    auto wallet = account(QStringLiteral("Wallet"), 10);
    auto* parent = controller->window();
    Form form;
    bool formWasOpen = false;
    // It starts as true so that the false expected below can come only from the callback having
    // run with no modal session open.
    bool formOpenAtAlert = true;
    answerer.onAlert = [&](TLAlertView*) { formOpenAtAlert = TLModalWindowController::isModalStillOpened(); };
    // The form's session runs inside the loop that serves these: the expense
    // is made while the form is open, and the form closes a little later.
    QTimer::singleShot(300, qApp, [&] {
        formWasOpen = TLModalWindowController::isModalStillOpened();
        expense(wallet, 50);
    });
    // The form closes 600 ms after the expense. That is well beyond the 0.1 s alert delay, so an
    // alert that did not wait for the form would come while it is open and leave formOpenAtAlert
    // true.
    QTimer::singleShot(900, qApp, [&] { form.dismissAnimated(false); });
    // Both timers are armed before this call because the form's session runs from here, and the
    // expense and the dismissal have to happen inside it.
    form.showAboveWindow(parent);
    ASSERT_TRUE(testsupport::spinUntil([&] { return !answerer.seen.empty(); }, 5s));
    EXPECT_TRUE(formWasOpen);
    EXPECT_FALSE(formOpenAtAlert);
    EXPECT_EQ(answerer.messages(), QStringList{negativeText(QStringLiteral("Wallet"))});
}

TEST_F(MainWindowEventsTest, ATransferBetweenAccountsNotShownOffersToOpenEither)
{
    auto a = account(QStringLiteral("Checking"), 500);
    auto b = account(QStringLiteral("Savings"), 0);
    auto c = account(QStringLiteral("Cash"), 0);
    // Cash is selected so that neither side of the transfer is on the screen, which is the case
    // where the alert is offered.
    controller->mainContentViewController()->selectAccount(c);
    // The answer names the button to press by its full title, the localized word for opening
    // followed by a space and the account's name.
    answerer.answers = {LSTR(QStringLiteral("BTN_OPEN")) + QStringLiteral(" Savings")};
    ASSERT_NE(testsupport::TransferEntry().from(a).to(b).amount(100).date(Date::now()).create(*facade), nullptr);
    ASSERT_TRUE(testsupport::spinUntil([&] { return !answerer.seen.empty(); }, 5s));
    const SeenAlert& s = answerer.seen[0];
    EXPECT_EQ(s.message, fillPlaceholders(LSTR(QStringLiteral("ALERT_SUCCESSFUL_TRANSFER_A_B")), {QStringLiteral("Checking"), QStringLiteral("Savings")}));
    EXPECT_TRUE(s.buttons.contains(LSTR(QStringLiteral("BTN_OK"))));
    EXPECT_TRUE(s.buttons.contains(LSTR(QStringLiteral("BTN_OPEN")) + QStringLiteral(" Checking")));
    settle();
    // Pressing the Savings button has selected b. That also sets up the next step: a second
    // transfer between the same accounts now touches the one on the screen.
    EXPECT_EQ(controller->mainContentViewController()->selectedAccount(), ObjectPtr(b));

    // Now one of the two shows: no alert.
    ASSERT_NE(testsupport::TransferEntry().from(a).to(b).amount(10).date(Date::now()).create(*facade), nullptr);
    settle();
    EXPECT_EQ(answerer.seen.size(), 1u);
}

TEST_F(MainWindowEventsTest, AccountsMadeAndDeletedSwapTheHelpViews)
{
    EXPECT_FALSE(controller->helpPortraitView()->hidden());
    auto a = account(QStringLiteral("Checking"), 5);
    // There is no spin between creating the account and this check, so the help view has to be
    // swapped during the call itself. The same holds for the deletion below.
    EXPECT_TRUE(controller->helpPortraitView()->hidden());
    EXPECT_FALSE(controller->contentFrameView()->hidden());
    ASSERT_TRUE(facade->deleteAccount(a));
    EXPECT_FALSE(controller->helpPortraitView()->hidden());
    EXPECT_TRUE(controller->contentFrameView()->hidden());
    EXPECT_TRUE(controller->budgetsHelpPortraitView()->hidden());
}

TEST_F(MainWindowEventsTest, BadgeCountsReachTheDefaultsAndNothingElseDoes)
{
    auto d = UserDefaults::standardUserDefaults();
    facade->postNotificationName(ev::ScheduledTransactionWaitingExecutesTotalCountChanged, ValueObject::make(3));
    EXPECT_EQ(d->integerForKey(kDockTileBadgeNumberKey), 3);
    // Not a number: nothing changes.
    facade->postNotificationName(ev::ScheduledTransactionWaitingExecutesTotalCountChanged, ValueObject::make(QStringLiteral("many")));
    // A value that is not a number must leave the stored count at 3, and not turn it into 0 as a
    // plain conversion of "many" to an integer would.
    EXPECT_EQ(d->integerForKey(kDockTileBadgeNumberKey), 3);
    facade->postNotificationName(ev::AllDataDeleted);
    // The 3 stored earlier makes this check meaningful: the count has to be brought back to 0 by
    // the notification, which carries no object.
    EXPECT_EQ(d->integerForKey(kDockTileBadgeNumberKey), 0);
    EXPECT_EQ(controller->appMode(), AppModeAccounts);
}

TEST_F(MainWindowEventsTest, OnlineAccountMessagesAndLanguageAlertsShowOnlyWithNews)
{
    // Two forms of no news are tried: the message key present with an empty string, and the key
    // missing altogether. Neither may open an alert.
    facade->postNotificationName(ev::OnlineAccountSyncEnded, nullptr, {{ev::OnlineAccountSyncMessageKey, QString()}});
    facade->postNotificationName(ev::OnlineAccountSyncEnded, nullptr, {});
    settle();
    EXPECT_TRUE(answerer.seen.empty());
    facade->postNotificationName(ev::OnlineAccountSyncEnded, nullptr, {{ev::OnlineAccountSyncMessageKey, QStringLiteral("Balance differs")}});
    ASSERT_TRUE(testsupport::spinUntil([&] { return !answerer.seen.empty(); }, 10s));
    EXPECT_EQ(answerer.messages(), QStringList{QStringLiteral("Balance differs")});
}


// Choosing another language tells, in that language and in the present one,
// that a restart brings it; a text that language's table lacks reads in
// English, never as its key.
TEST_F(MainWindowEventsTest, TheLanguageAlertSpeaksBothLanguagesAndNeverShowsAKey)
{
    const QString key = QStringLiteral("LBL_USE_PROGRAM_IN_LANGUAGE_ALERT");
    facade->postNotificationName(ev::CurrentLanguageChanged, ValueObject::make(QStringLiteral("de")), {});
    ASSERT_TRUE(testsupport::spinUntil([&] { return !answerer.seen.empty(); }, 10s));
    const QString deutsch = QStringLiteral("Deutsch");
    // The German text comes first, then a blank line, then the text in the present language. Both
    // halves take the language's own name, Deutsch, as their placeholder.
    EXPECT_EQ(answerer.seen[0].message, fillPlaceholders(LSTRLANG(key, QStringLiteral("de")), {deutsch}) + QStringLiteral("\n\n") +
                                            fillPlaceholders(LSTR(key), {deutsch}));
    // A lookup that finds nothing could hand back the key itself, and the comparison above would
    // then pass with the key on both sides. This line rules that out for German.
    EXPECT_NE(LSTRLANG(key, QStringLiteral("de")), key);
    for (const SeenAlert& a : answerer.seen)
        EXPECT_FALSE(a.message.contains(QStringLiteral("LBL_"))) << a.message.toStdString();
    // The language choice is cleared at the end so that it does not carry over to tests that run
    // later in the same process.
    LanguageSwitcherManager::sharedManager()->setLanguageInPreferences(std::nullopt);
}

TEST_F(MainWindowEventsTest, TheFirstAccountOfAnEmptyBookOpensOnTheScreenAndItsDeletionEmptiesIt)
{
    auto* content = controller->mainContentViewController();
    auto* list = controller->mainSideBarController()->sideBarAccountsController();
    // The shown account is looked up anew at each call and compared by its identifier; no account
    // controller and no selection both give an empty string.
    auto shownGid = [&] {
        const ObjectPtr shown = content->accountController() ? content->accountController()->selectedAccount() : nullptr;
        return shown ? ShellFacade::shared()->gidOf(shown) : QString();
    };
    // The second round begins from a book emptied by a deletion instead of a new one, so state
    // left behind by the first account would show up under the name "Again".
    for (const QString& name : {QStringLiteral("Checking"), QStringLiteral("Again")}) {
        SCOPED_TRACE(name.toStdString());
        // The facade call the account wizard makes; it posts "New account created".
        auto a = account(name, 5);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(shownGid(), a->GID());
        EXPECT_EQ(content->visibleScreen(), content->accountsScreen());
        EXPECT_TRUE(controller->helpPortraitView()->hidden());
        EXPECT_FALSE(controller->contentFrameView()->hidden());
        ASSERT_NE(list->tableView(), nullptr);
        // Both the table's highlighted row and the controller's own selection are checked, since
        // one could move without the other.
        EXPECT_EQ(list->tableView()->selectedRow(), list->rowOfAccount(a));
        EXPECT_EQ(list->selectedAccount(), a);

        ASSERT_TRUE(facade->deleteAccount(a));
        EXPECT_EQ(shownGid(), QString());
        EXPECT_FALSE(controller->helpPortraitView()->hidden());
        EXPECT_TRUE(controller->contentFrameView()->hidden());
        EXPECT_EQ(list->selectedAccount(), nullptr);
    }
}

TEST_F(MainWindowEventsTest, AFirstAccountMadeInAClosedGroupStillOpensOnTheScreen)
{
    // The side bar lists the group's row only and selects nothing.
    auto group = facade->createAccountGroupWithName(QStringLiteral("Family"), user, QStringLiteral("USD"));
    ASSERT_NE(group, nullptr);
    // The group is closed and saved before the account is made, so the side bar has no row for it
    // at the moment of creation.
    group->setIsCollapsed(true);
    ASSERT_TRUE(facade->saveData());
    auto a = testsupport::AccountEntry().name(QStringLiteral("Shared")).currency(QStringLiteral("USD")).group(group->groupId())
                 .createCash(*facade, user);
    ASSERT_NE(a, nullptr);
    auto* list = controller->mainSideBarController()->sideBarAccountsController();
    // A negative row means the account is not listed. This is the premise of the test, so it is
    // asserted before the screen is looked at.
    ASSERT_LT(list->rowOfAccount(a), 0);
    const ObjectPtr shown = controller->mainContentViewController()->accountController()->selectedAccount();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(ShellFacade::shared()->gidOf(shown), a->GID());
    EXPECT_TRUE(controller->helpPortraitView()->hidden());
}

TEST_F(MainWindowEventsTest, AShownAccountTheSideBarDoesNotHoldIsReplacedWhenDeleted)
{
    auto checking = account(QStringLiteral("Checking"), 5);
    auto wallet = account(QStringLiteral("Wallet"), 5);
    auto* content = controller->mainContentViewController();
    auto* list = controller->mainSideBarController()->sideBarAccountsController();
    // The screen shows Wallet while the side bar holds Checking.
    content->selectAccount(wallet);
    list->selectAccount(checking);
    // The deleted account is the one on the screen but not the one the side bar holds, so the side
    // bar's selection has no reason to change and the screen must find its replacement, Checking,
    // by itself.
    ASSERT_TRUE(facade->deleteAccount(wallet));
    const ObjectPtr shown = content->accountController()->selectedAccount();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(ShellFacade::shared()->gidOf(shown), checking->GID());
    EXPECT_EQ(list->tableView()->selectedRow(), list->rowOfAccount(checking));
    EXPECT_TRUE(controller->helpPortraitView()->hidden());
}

namespace {

// The main window opened over a book whose accounts exist before it starts.
class MainWindowStartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::standardUserDefaults()->removeAllObjects();
        ShellFacade::setShared(nullptr);
        facade = testsupport::startSharedFacade(QStringLiteral("shell-start"));
        user = facade->getUser();
        ASSERT_NE(user, nullptr);
        // The order counts: index 1 in accounts is Wallet, and Checking, made first, is expected
        // in the first account row when nothing is stored.
        for (const char* name : {"Checking", "Wallet", "Savings"})
            accounts.push_back(testsupport::AccountEntry().name(QString::fromLatin1(name)).currency(QStringLiteral("USD")).createCash(*facade, user));
    }
    void TearDown() override
    {
        testsupport::spinFor(100ms);
        controller.reset();
        testsupport::spinFor(5ms);
        testsupport::stopSharedFacade();
    }
    void open()
    {
        // The window is built here and not in SetUp(), so that a test can store a selection first.
        // list() and shownGid() use the controller and need this call before them.
        controller = std::make_unique<macTalloraViewController>();
        controller->showWindow();
        testsupport::spinFor(20ms);
    }
    SideBarAccountsTableViewController* list() const { return controller->mainSideBarController()->sideBarAccountsController(); }
    QString shownGid() const
    {
        auto* screen = controller->mainContentViewController()->accountController();
        const ObjectPtr shown = screen ? screen->selectedAccount() : nullptr;
        return shown ? ShellFacade::shared()->gidOf(shown) : QString();
    }
    long firstAccountRow() const
    {
        // Rows that hold no account give null and are passed over; -1 means the list has no
        // account row at all.
        for (long r = 0; r < list()->rowCount(); ++r)
            if (list()->accountAtRow(r))
                return r;
        return -1;
    }

    TalloraManager* facade = nullptr;
    std::shared_ptr<User> user;
    std::vector<std::shared_ptr<TLAccount>> accounts;
    std::unique_ptr<macTalloraViewController> controller;
};

} // namespace

TEST_F(MainWindowStartTest, TheSideBarSelectsTheAccountTheScreenOpensWith)
{
    struct Case {
        const char* what;
        int stored;  // index into accounts, or -1 for none
    };
    for (const Case c : {Case{"nothing stored", -1}, Case{"the second stored", 1}}) {
        SCOPED_TRACE(c.what);
        // The choice is stored and saved before open(), because the window reads it while
        // starting. With stored at -1 the selection is cleared; with 1 it is Wallet.
        ShellFacade::shared()->setSelectedAccount(c.stored < 0 ? nullptr : ObjectPtr(accounts[size_t(c.stored)]));
        ShellFacade::shared()->saveData();
        open();
        ASSERT_NE(list()->tableView(), nullptr);
        const long row = c.stored < 0 ? firstAccountRow() : list()->rowOfAccount(accounts[size_t(c.stored)]);
        ASSERT_GE(row, 0);
        const auto expected = list()->accountAtRow(row);
        EXPECT_EQ(shownGid(), expected->GID());
        EXPECT_EQ(list()->tableView()->selectedRow(), row);
        EXPECT_EQ(list()->selectedAccount(), expected);
        if (c.stored < 0) {
            EXPECT_EQ(expected->name(), QStringLiteral("Checking"));
            // Start-up chooses; it does not store a choice the user never made.
            EXPECT_EQ(ShellFacade::shared()->selectedAccount(), nullptr);
        }
        // Away to another section and back: the row is selected again.
        controller->mainSideBarController()->setAppMode(AppModeBudgets);
        controller->mainSideBarController()->setAppMode(AppModeAccounts);
        EXPECT_EQ(list()->tableView()->selectedRow(), row);
        // The old window must be gone before the next case: open() constructs the new controller
        // before the assignment would release the old one, and two would exist for a moment.
        controller.reset();
        testsupport::spinFor(5ms);
    }
}
