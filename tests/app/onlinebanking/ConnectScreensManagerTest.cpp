// The connect screens' base and their manager: finding a provider's screen,
// the three uses, the keys, and what the manager does with each outcome.
#include "ConnectScreenTestSupport.h"

#include "app/onlinebanking/OnlineBankConnectVCManager.h"
#include "app/toolkit/TLNavigationController.h"
#include "core/foundation/CrossPlatformHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/User.h"
#include "support/AlertAnswerer.h"
#include "support/FacadeFixture.h"
#include "support/NavigationWait.h"
#include "support/TestSupport.h"

#include <QKeyEvent>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Gives each test its own manager, so the records of one test cannot show up in another. Logins
// and accounts are real objects made through the facade; only the provider is fake.
class ConnectManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        facade = testsupport::startSharedFacade(QStringLiteral("connect-manager"));
        user = facade->getUser();
        manager = std::make_shared<OnlineBankConnectVCManager>();
        root = std::make_unique<TLViewController>();
        nav = std::make_unique<TLNavigationController>(root.get());
        nav->view()->setFrame(Rect(0, 0, 760, 560));
    }
    void TearDown() override
    {
        // The manager goes first, since it holds screens that were pushed onto the navigation
        // controller. The controller follows, then its root, and the spin lets queued work run
        // while the facade is still up.
        manager.reset();
        nav.reset();
        root.reset();
        testsupport::spinFor(10ms);
        testsupport::stopSharedFacade();
    }

    // A login of the fake provider with one linked account.
    std::shared_ptr<TLAccount> linkedAccount(const QString& bankUserId, const QString& name)
    {
        // Builds the three parts a finished connection would deliver: the bank, the login and the
        // account. Their ids come from the arguments, so "u1" and "Checking" give the bank
        // "bank-u1" and the account "acc-Checking", and different arguments give separate logins.
        auto info = std::make_shared<OnlineBankInfo>();
        info->serviceId = kFakeServiceId;
        info->code = QStringLiteral("bank-") + bankUserId;
        info->name = QStringLiteral("Bank ") + bankUserId;
        auto connection = std::make_shared<OnlineBankConnectionInfo>();
        connection->bankInfo = info;
        connection->loginHash = bankUserId;
        connection->bankUserInfo = std::make_shared<OnlineBankUserInfo>();
        connection->bankUserInfo->userId = bankUserId;
        auto account = std::make_shared<OnlineBankAccountInfo>();
        account->id = QStringLiteral("acc-") + name;
        account->name = name;
        account->className = QStringLiteral("BankChequeAccount");
        account->currencyName = QStringLiteral("EUR");
        return facade->createOnlineBankAccountForUser(user, connection, account, -1);
    }
    static std::shared_ptr<OnlineBankUser> bankUserOf(const std::shared_ptr<TLAccount>& a)
    {
        // An account without an online part, or no account at all, gives null, so a test can check
        // the result instead of crashing on the way to it.
        return a && a->onlineBankAccount() ? a->onlineBankAccount()->onlineUser() : nullptr;
    }
    static void press(OnlineBankConnectVC* screen, int key)
    {
        // Sent straight to the screen's handler, so the test depends on neither focus nor a shown
        // window.
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
        screen->processKeyPressing(&e);
    }

    // Declared first so that it is destroyed last, after the manager and any screens it still
    // holds.
    FakeProvider provider;
    TalloraManager* facade = nullptr;
    std::shared_ptr<User> user;
    std::shared_ptr<OnlineBankConnectVCManager> manager;
    std::unique_ptr<TLViewController> root;
    std::unique_ptr<TLNavigationController> nav;
};

} // namespace

TEST_F(ConnectManagerTest, ScreensComeFromTheRegistryOfTheirServiceId)
{
    auto account = linkedAccount(QStringLiteral("u1"), QStringLiteral("Checking"));
    auto bankUser = bankUserOf(account);
    ASSERT_NE(bankUser, nullptr);

    // The type of the second argument chooses the use: a navigation controller means a new
    // connection, a bank user a reconnect and an account a refresh.
    auto created = OnlineBankConnectVC::createForOnlineService(kFakeServiceId, nav.get());
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->use(), OnlineBankConnectVC::Use::NewConnection);
    EXPECT_EQ(created->navController(), nav.get());
    ASSERT_NE(created->onlineBankService(), nullptr);
    EXPECT_EQ(created->onlineBankService()->serviceId(), kFakeServiceId);
    // A new connection cannot be sent to the background, so the button is hidden.
    EXPECT_TRUE(created->continueInBackgroundButton()->isHiddenOrHasHiddenAncestor());

    auto reconnect = OnlineBankConnectVC::createForOnlineService(kFakeServiceId, bankUser);
    ASSERT_NE(reconnect, nullptr);
    EXPECT_EQ(reconnect->use(), OnlineBankConnectVC::Use::Reconnect);
    auto refresh = OnlineBankConnectVC::createForOnlineService(kFakeServiceId, account);
    ASSERT_NE(refresh, nullptr);
    EXPECT_EQ(refresh->use(), OnlineBankConnectVC::Use::Refresh);
    // The screen was given only the account and finds the login through it. The manager needs that
    // login to recognize a running screen.
    EXPECT_EQ(refresh->bankUserOfScreen(), bankUser);

    // An id no screen is registered for gives none, in every use and through the manager.
    const QString unknown = QStringLiteral("test.tallora.nobody");
    EXPECT_EQ(OnlineBankConnectVC::createForOnlineService(unknown, nav.get()), nullptr);
    EXPECT_EQ(OnlineBankConnectVC::createForOnlineService(unknown, bankUser), nullptr);
    EXPECT_EQ(OnlineBankConnectVC::createForOnlineService(unknown, account), nullptr);
    // Takes the fake screen away so that the manager meets an id without a screen while the login
    // and the account stay real. It must pass the null on, not record it.
    OnlineBankConnectVC::unregisterPageForService(kFakeServiceId);
    EXPECT_EQ(manager->getOrCreateOnlineBankConnectVCForBankUserReconnect(bankUser), nullptr);
    EXPECT_EQ(manager->getOrCreateOnlineBankConnectVCForAccountRefresh(account), nullptr);
    // Restores the state FakeProvider set up, which its destructor will undo.
    OnlineBankConnectVC::registerPage<FakeConnectVC>(kFakeServiceId);
}

TEST_F(ConnectManagerTest, ARunningScreenIsFoundForItsLoginEarliestFirst)
{
    auto account = linkedAccount(QStringLiteral("u1"), QStringLiteral("Checking"));
    // A second login that never gets a screen, to show that the lookup goes by login and does not
    // just return whatever is running.
    auto other = linkedAccount(QStringLiteral("u2"), QStringLiteral("Savings"));
    auto bankUser = bankUserOf(account);

    // Not tracked before it is presented.
    auto first = manager->getOrCreateOnlineBankConnectVCForAccountRefresh(account);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(manager->getOnlineBankConnectVCForBankUser(bankUser), nullptr);
    manager->presentOnlineBankConnectVC(first, nav.get());
    // Made directly, because the manager would hand back the first screen for this login. This is
    // how two screens for one login come about.
    auto second = OnlineBankConnectVC::createForOnlineService(kFakeServiceId, bankUser);
    manager->presentOnlineBankConnectVC(second, nav.get());

    // Both records belong to u1, and the one presented first wins.
    EXPECT_EQ(manager->getOnlineBankConnectVCForBankUser(bankUser), first);
    // The first screen was made for a refresh, yet a reconnect gets it as well: a running screen
    // for the login is reused whatever its use.
    EXPECT_EQ(manager->getOrCreateOnlineBankConnectVCForBankUserReconnect(bankUser), first);
    EXPECT_EQ(manager->getOrCreateOnlineBankConnectVCForAccountRefresh(account), first);
    EXPECT_EQ(manager->getOnlineBankConnectVCForBankUser(bankUserOf(other)), nullptr);
    EXPECT_EQ(manager->onlineBankConnectControllersInfoArray().size(), 2u);
    // Presenting makes the manager the screen's connect delegate, which is how outcomes get back
    // to it.
    EXPECT_EQ(first->onlineBankConnectDelegate(), manager.get());
    // Presenting again keeps one record.
    manager->presentOnlineBankConnectVC(first, nav.get());
    EXPECT_EQ(manager->onlineBankConnectControllersInfoArray().size(), 2u);
}

TEST_F(ConnectManagerTest, ContinueInBackgroundHidesOnlyReconnectAndRefreshScreens)
{
    auto account = linkedAccount(QStringLiteral("u1"), QStringLiteral("Checking"));
    // A new connection stays at the bottom of this test's stack, so there is a screen to return to
    // once the refresh is hidden.
    auto fresh = OnlineBankConnectVC::createForOnlineService(kFakeServiceId, nav.get());
    manager->presentOnlineBankConnectVC(fresh, nav.get());
    ASSERT_TRUE(testsupport::settlesOn(*nav, fresh.get()));
    // Calls the handler directly, since the button is hidden on this screen. The manager must
    // ignore the request: the screen stays on top and its record still says it is presented.
    fresh->tapContinueRefreshOnBackground();
    EXPECT_TRUE(testsupport::settlesOn(*nav, fresh.get()));
    EXPECT_TRUE(manager->getOnlineBankConnectVCInfoForConnectVC(fresh.get())->isPresented);

    auto refresh = manager->getOrCreateOnlineBankConnectVCForAccountRefresh(account);
    manager->presentOnlineBankConnectVC(refresh, nav.get());
    EXPECT_TRUE(testsupport::settlesOn(*nav, refresh.get()));
    // Here the button is visible, so the real click is used and the path from button to manager is
    // covered too.
    refresh->continueInBackgroundButton()->performClick();
    EXPECT_TRUE(testsupport::settlesOn(*nav, fresh.get()));
    auto record = manager->getOnlineBankConnectVCInfoForConnectVC(refresh.get());
    ASSERT_NE(record, nullptr);
    // The record stays and only its flag changes. That flag later decides whether a failure needs
    // an alert.
    EXPECT_FALSE(record->isPresented);
    // It keeps working and is found again for its login.
    EXPECT_EQ(manager->getOnlineBankConnectVCForBankUser(bankUserOf(account)), refresh);
}

TEST_F(ConnectManagerTest, FinishedScreensLeaveTheListAndGoASecondLater)
{
    auto account = linkedAccount(QStringLiteral("u1"), QStringLiteral("Checking"));
    struct Case {
        const char* name;
        std::function<void(FakeConnectVC*)> end;
    };
    // Three endings with the same effect. A failure counts as an ending only when the screen has
    // also closed itself; one that is still open keeps its record, as the next test shows.
    const std::vector<Case> cases = {
        {"success", [](FakeConnectVC* s) { s->succeed(); }},
        {"cancel", [](FakeConnectVC* s) { s->cancel(); }},
        {"failed and closed itself", [](FakeConnectVC* s) { s->fail(true, true); }},
    };
    for (const Case& c : cases) {
        // Watches the screen without keeping it alive. The inner block drops the test's own
        // pointer and the pop takes the screen off the stack, so what keeps it afterwards is the
        // manager.
        std::weak_ptr<OnlineBankConnectVC> weak;
        {
            auto screen = OnlineBankConnectVC::createForOnlineService(kFakeServiceId, bankUserOf(account));
            weak = screen;
            manager->presentOnlineBankConnectVC(screen, nav.get());
            nav->popViewControllerAnimated(false);
        }
        ASSERT_FALSE(weak.expired()) << c.name;
        // The locked pointer lasts until the end of this statement, so the screen is alive
        // throughout the callback.
        c.end(static_cast<FakeConnectVC*>(weak.lock().get()));
        // The record goes at once, although the object lives on. A lookup made during that second
        // no longer finds the finished screen.
        EXPECT_TRUE(manager->onlineBankConnectControllersInfoArray().empty()) << c.name;
        // Well short of the second, so the screen must still be there. The wait after it allows up
        // to ten seconds, so a slow machine does not fail the test.
        testsupport::spinFor(300ms);
        EXPECT_FALSE(weak.expired()) << c.name << ": held until a second has passed";
        EXPECT_TRUE(testsupport::spinUntil([&] { return weak.expired(); }, 10s)) << c.name;
    }
}

TEST_F(ConnectManagerTest, ABackgroundFailureAsksAndDetailsBringsTheScreenBack)
{
    // In place before the first failure, so that no alert is left waiting for a user.
    AlertAnswerer answerer;
    auto account = linkedAccount(QStringLiteral("u1"), QStringLiteral("Checking"));
    auto screen = manager->getOrCreateOnlineBankConnectVCForAccountRefresh(account);
    auto* fake = static_cast<FakeConnectVC*>(screen.get());
    manager->presentOnlineBankConnectVC(screen, nav.get());
    ASSERT_TRUE(testsupport::settlesOn(*nav, screen.get()));

    // On view, a failure the screen shows itself raises nothing.
    fake->fail(false, false);
    // Gives an alert that might come late time to appear before checking that there is none.
    testsupport::spinFor(100ms);
    EXPECT_TRUE(answerer.seen.empty());

    fake->tapContinueRefreshOnBackground();
    ASSERT_TRUE(testsupport::settles(*nav));
    // Set before the failure, because the alert is raised and answered inside that call: the next
    // line already counts it.
    answerer.answers = {LSTR(QStringLiteral("BTN_DETAILS"))};
    fake->fail(false, false);
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].message, LSTR(QStringLiteral("LBL_LOGIN_ERROR_UNEXPECTED")));
    EXPECT_EQ(answerer.seen[0].buttons.size(), 2);
    // Details puts the same screen back on top and marks its record as presented again, so it
    // returns to the state it had before going to the background.
    EXPECT_TRUE(testsupport::settlesOn(*nav, fake));
    auto record = manager->getOnlineBankConnectVCInfoForConnectVC(fake);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->isPresented);

    // Shown again, a later failure raises no alert.
    fake->fail(false, false);
    testsupport::spinFor(100ms);
    // The count is still the one from the background failure, since the screen is on view again
    // and can show the error itself.
    EXPECT_EQ(answerer.seen.size(), 1u);

    // In the background again, Cancel of the alert drops the record.
    fake->tapContinueRefreshOnBackground();
    ASSERT_TRUE(testsupport::settles(*nav));
    answerer.answers = {LSTR(QStringLiteral("BTN_CANCEL"))};
    fake->fail(false, false);
    // Two alerts in all for four failures: only those that came while the screen was in the
    // background asked.
    EXPECT_EQ(answerer.seen.size(), 2u);
    // Cancel gives the screen up, so its login has no running screen any more and a later refresh
    // would get a new one.
    EXPECT_TRUE(manager->onlineBankConnectControllersInfoArray().empty());
}

TEST_F(ConnectManagerTest, OutcomesOfScreensItNeverPresentedAreIgnored)
{
    AlertAnswerer answerer;
    auto loose = OnlineBankConnectVC::createForOnlineService(kFakeServiceId, nav.get());
    // Set by hand, since presenting would also create a record. The outcomes therefore do reach
    // the manager, which has nothing on file for this screen.
    loose->setOnlineBankConnectDelegate(manager.get());
    auto* fake = static_cast<FakeConnectVC*>(loose.get());
    fake->fail(false, false);
    fake->fail(true, true);
    fake->succeed();
    fake->tapContinueRefreshOnBackground();
    testsupport::spinFor(100ms);
    // None of the four calls may raise an alert or add a record, not even the failure that would
    // ask if a recorded screen were in the background.
    EXPECT_TRUE(answerer.seen.empty());
    EXPECT_TRUE(manager->onlineBankConnectControllersInfoArray().empty());
}

TEST_F(ConnectManagerTest, SharedManagerServesTheShellsRefreshEntry)
{
    auto account = linkedAccount(QStringLiteral("u1"), QStringLiteral("Checking"));
    // The shared manager is a setting for the whole process, so the test has to take it back at
    // the end.
    OnlineBankConnectVCManager::setSharedManager(manager);
    EXPECT_EQ(OnlineBankConnectVCManager::sharedManager(), manager.get());
    // The shell knows only this interface, so the rest goes through it and not through the
    // manager's own type.
    OnlineBankConnectScreens* shell = OnlineBankConnectScreens::shared();
    EXPECT_EQ(shell, static_cast<OnlineBankConnectScreens*>(manager.get()));
    TLViewController* made = shell->getOrCreateOnlineBankConnectVCForAccountRefresh(account);
    ASSERT_NE(made, nullptr);
    // As with the manager itself, a screen that was made but not presented is not yet found for
    // its login.
    EXPECT_EQ(shell->getOnlineBankConnectVCForBankUser(bankUserOf(account)), nullptr);
    // An unknown object gives no screen.
    EXPECT_EQ(shell->getOrCreateOnlineBankConnectVCForAccountRefresh(user), nullptr);
    // Without this, the shared entry would still lead to this test's manager in the tests that
    // follow.
    OnlineBankConnectVCManager::setSharedManager(nullptr);
    EXPECT_NE(OnlineBankConnectScreens::shared(), static_cast<OnlineBankConnectScreens*>(manager.get()));
}

TEST_F(ConnectManagerTest, KeysAndBusyStatesOfTheBasePage)
{
    // Neither presented nor pushed: the keys and the busy state belong to the page itself and need
    // no manager.
    auto screen = OnlineBankConnectVC::createForOnlineService(kFakeServiceId, nav.get());
    auto* fake = static_cast<FakeConnectVC*>(screen.get());
    press(fake, Qt::Key_Return);
    press(fake, Qt::Key_Escape);
    EXPECT_EQ(fake->taps, (QStringList{QStringLiteral("next"), QStringLiteral("back")}));

    // Next while a request runs changes nothing; the spinner turns.
    fake->taps.clear();
    // While busy, Next is blocked both as a key and as a button, so a second request cannot start
    // on top of the first.
    fake->showActivityIndicator();
    EXPECT_TRUE(fake->progressIndicator()->isAnimating());
    press(fake, Qt::Key_Return);
    fake->nextButton()->performClick();
    EXPECT_TRUE(fake->taps.isEmpty());
    // Next works again once the request is over, which shows that the busy state, and nothing
    // else, held it back.
    fake->hideActivityIndicator();
    fake->nextButton()->performClick();
    EXPECT_EQ(fake->taps, QStringList{QStringLiteral("next")});

    // A failure stops the spinner and leaves only Back.
    fake->taps.clear();
    fake->showActivityIndicator();
    // Called without hiding the activity first: showing a failure ends the busy state on its own.
    fake->showFailure(QStringLiteral("No connection"));
    EXPECT_FALSE(fake->progressIndicator()->isAnimating());
    EXPECT_TRUE(fake->isShowingFailure());
    EXPECT_EQ(fake->failureMessage(), QStringLiteral("No connection"));
    // Return is ignored while the failure shows and Escape still works, so only "back" is noted.
    press(fake, Qt::Key_Return);
    press(fake, Qt::Key_Escape);
    EXPECT_EQ(fake->taps, QStringList{QStringLiteral("back")});
}

TEST_F(ConnectManagerTest, OneKeepAwakeHoldPerScreenReleasedWhenItGoes)
{
    // The count is shared by the whole process and need not start at zero, so the checks compare
    // with this value.
    const int before = CrossPlatformHelper::deviceSleepDisableCount();
    {
        auto screen = OnlineBankConnectVC::createForOnlineService(kFakeServiceId, nav.get());
        // The second hold adds nothing and the second release takes nothing away: the count goes
        // to before + 1, stays there, and then returns to before. A screen can therefore call
        // either one without keeping track.
        screen->holdKeepAwake();
        screen->holdKeepAwake();
        EXPECT_EQ(CrossPlatformHelper::deviceSleepDisableCount(), before + 1);
        screen->releaseKeepAwake();
        screen->releaseKeepAwake();
        EXPECT_EQ(CrossPlatformHelper::deviceSleepDisableCount(), before);
        // Left held on purpose: when the block ends the screen is destroyed, and that alone must
        // give the hold back.
        screen->holdKeepAwake();
    }
    EXPECT_EQ(CrossPlatformHelper::deviceSleepDisableCount(), before);
}
