// The Salt Edge connect screen against the test proxy: the customer made on
// the first connection, the token request of each use, the stages the
// connect page reports, leaving and cleaning up, and the web view's rules
// for what counts as a report.
#include "ConnectScreenTestSupport.h"

#include "app/onlinebanking/OnlineBankConnectVCManager.h"
#include "app/onlinebanking/SaltEdgeConnectWebVC.h"
#include "app/onlinebanking/SelectOnlineAccountToCreateVC.h"
#include "app/shell/ShellServices.h"
#include "core/foundation/CrossPlatformHelper.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/TalloraManager.h"
#include "core/model/User.h"
#include "core/online/saltedge/SEAPIRequestManager.h"
#include "platform/web/WebView.h"
#include "support/AlertAnswerer.h"
#include "support/FacadeFixture.h"
#include "support/SaltEdgeTestServer.h"
#include "support/NavigationWait.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The fixture uses this id to create screens, to fill in the bank and to unregister the page, so
// the three stay in step.
const QString kSE = SaltEdgeBankService::serviceIdentifier();

// Appends one string per callback to a single list, so a test can compare the number and order of
// outcomes in one check. The flags are written as digits: "failed 1 0" means shown was true and
// dismissed was false.
class RecordingConnectDelegate : public OnlineBankConnectVCDelegate {
public:
    QStringList calls;
    void onlineBankConnectVCDidFinishedWithSuccess(OnlineBankConnectVC*) override { calls << QStringLiteral("success"); }
    void onlineBankConnectVCCalnceled(OnlineBankConnectVC*) override { calls << QStringLiteral("cancelled"); }
    void onlineBankConnectVC(OnlineBankConnectVC*, const Error&, bool shown, bool dismissed) override
    {
        calls << QStringLiteral("failed %1 %2").arg(shown).arg(dismissed);
    }
};

// Each test gets its own proxy, facade, navigation stack and outcome list. The tests drive a
// screen by calling its web view callbacks directly and then check what reached the proxy, the
// delegate and the navigation stack.
class SaltEdgePageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(server.isRunning());
        SEAPIRequestManager::resetForTesting();
        SEAPIRequestManager::setSSLPinningMode(SEPinningMode::Certificate);
        clock = std::make_shared<ManualClock>();
        facade = testsupport::startSharedFacade(QStringLiteral("se-connect"), clock);
        user = facade->getUser();
        OnlineBankServicesFactory::registerServiceClassForTesting(QStringLiteral("SaltEdgeBankService"),
                                                                  [] { return std::make_shared<SaltEdgeBankService>(); });
        SaltEdgeConnectWebVC::registerPage();
        // The list of unused logins can hold entries from earlier work. They have to go first,
        // because the abandoned-login test ends by expecting the list to be empty.
        for (const QString& s : SaltEdgeBankService::loginsSecretsFromUnusedList())
            SaltEdgeBankService::removeLoginSecretFromUnusedList(s);
        root = std::make_unique<TLViewController>();
        // The navigation controller is given a raw pointer to root, so TearDown resets nav before
        // root.
        nav = std::make_unique<TLNavigationController>(root.get());
        nav->view()->setFrame(Rect(0, 0, 760, 560));
        bank = std::make_shared<OnlineBankInfo>();
        bank->serviceId = kSE;
        bank->name = QStringLiteral("Fake Bank");
    }
    void TearDown() override
    {
        // The order matters: screens were created with a pointer to nav, so they go first, then
        // nav, then root. The short spin lets events still queued run while the facade and the
        // registered classes exist; only after that are those taken down.
        screens.clear();
        nav.reset();
        root.reset();
        testsupport::spinFor(20ms);
        OnlineBankConnectVC::unregisterPageForService(kSE);
        OnlineBankServicesFactory::unregisterServiceClassForTesting(QStringLiteral("SaltEdgeBankService"));
        testsupport::stopSharedFacade();
        SEAPIRequestManager::resetForTesting();
    }

    // A new-connection screen as the bank list makes it, pushed.
    SaltEdgeConnectWebVC* newConnection()
    {
        auto screen = OnlineBankConnectVC::createForOnlineService(kSE, nav.get());
        // The bank is the fixture's shared object. A test that wants another code or country list
        // changes it before calling this again.
        screen->setOnlineBankInfo(bank);
        screen->setOnlineBankConnectDelegate(&outcomes);
        screen->view()->setFrame(nav->view()->bounds());
        nav->pushViewController(screen.get(), false);
        screens.push_back(screen);
        // The cast holds because SetUp registered the Salt Edge page before any screen is created.
        return static_cast<SaltEdgeConnectWebVC*>(screen.get());
    }
    // The count is of all token requests since the server started, not of new ones. A test that
    // opens a second screen must therefore wait for 2, or the first screen's request would satisfy
    // the wait at once.
    bool tokenRequested(int count = 1)
    {
        return testsupport::spinUntil([&] { return server.requests(QStringLiteral("/api/v4/tokens/create")).size() >= count; }, 15s);
    }
    // Reads the newest request on the path and unwraps the "data" object from its JSON body. With
    // no request it returns an empty object, so the comparisons in the test fail instead of
    // reading past the end of the array.
    QJsonObject lastTokenData(const QString& path = QStringLiteral("/api/v4/tokens/create"))
    {
        const QJsonArray r = server.requests(path);
        return r.isEmpty() ? QJsonObject()
                           : QJsonDocument::fromJson(r.last().toObject().value("body").toString().toUtf8()).object().value("data").toObject();
    }
    // Builds what the connect page would send. For example, report("fetching", "L-1") gives
    // {"data":{"stage":"fetching","secret":"L-1"}}; without a secret the key is left out rather
    // than sent empty.
    static QJsonObject report(const QString& stage, const QString& secret = {})
    {
        QJsonObject data{{"stage", stage}};
        if (!secret.isEmpty())
            data.insert("secret", secret);
        return {{"data", data}};
    }
    // A linked Salt Edge account of a login on the proxy.
    std::shared_ptr<TLAccount> linkedAccount(const QString& loginSecret)
    {
        // The login's id at the proxy, 777, is the same as the userId given to the bank user
        // below.
        server.call({{"cmd", "add_login"}, {"secret", loginSecret}, {"id", "777"}});
        // A copy, so that setting the code here does not change the bank that newConnection hands
        // out.
        auto info = std::make_shared<OnlineBankInfo>(*bank);
        info->code = QStringLiteral("fakebank_xf");
        auto c = std::make_shared<SaltEdgeBankConnectionInfo>();
        c->bankInfo = info;
        // The tests that use this account add a customer with this same secret at the proxy before
        // they open the reconnect screen.
        c->customerSecret = QStringLiteral("CUST-SECRET-LINKED");
        c->loginSecret = loginSecret;
        // The hash is set equal to the secret, the same pairing the screen itself makes when a
        // "fetching" report arrives.
        c->loginHash = loginSecret;
        c->bankUserInfo = std::make_shared<OnlineBankUserInfo>();
        c->bankUserInfo->userId = QStringLiteral("777");
        auto a = std::make_shared<OnlineBankAccountInfo>();
        a->id = QStringLiteral("9001");
        a->name = QStringLiteral("Current");
        a->className = QStringLiteral("BankChequeAccount");
        a->currencyName = QStringLiteral("EUR");
        return facade->createOnlineBankAccountForUser(user, c, a, -1);
    }

    SaltEdgeTestServer server;
    std::shared_ptr<ManualClock> clock;
    TalloraManager* facade = nullptr;
    std::shared_ptr<User> user;
    std::unique_ptr<TLViewController> root;
    std::unique_ptr<TLNavigationController> nav;
    std::shared_ptr<OnlineBankInfo> bank;
    std::vector<OnlineBankConnectVC::ScreenPtr> screens;
    // Screens hold a plain pointer to this object, and as the last member it is destroyed before
    // the screens vector. Clearing the screens in TearDown ensures that no screen outlives its
    // delegate.
    RecordingConnectDelegate outcomes;
};

} // namespace

TEST_F(SaltEdgePageTest, TheFirstConnectionMakesTheCustomerOnceThenAsksForTheToken)
{
    auto* first = newConnection();
    EXPECT_TRUE(first->progressIndicator()->isAnimating());
    // The token request comes after the customer has been made, so once it is seen the customer
    // count and the stored secret below are settled and need no wait of their own.
    ASSERT_TRUE(tokenRequested());
    EXPECT_EQ(server.requests(QStringLiteral("/api/v4/customers")).size(), 1);
    // The customer secret is kept under a placeholder bank with one user, which is where later
    // connections find it.
    auto dummy = facade->onlineBankForOnlineBankingServiceId(kSE, kOnlineBankDummyId);
    ASSERT_NE(dummy, nullptr);
    EXPECT_EQ(dummy->bankName(), QStringLiteral("Dummy bank"));
    ASSERT_EQ(dummy->onlineBankUsers().size(), 1u);
    EXPECT_FALSE(SaltEdgeConnectWebVC::customerSecretOfPlaceholderBank().isEmpty());
    EXPECT_EQ(first->onlineBankConnectionInfo()->customerSecret, SaltEdgeConnectWebVC::customerSecretOfPlaceholderBank());
    // The stored fetch information is sealed: the secret is not in the record in the clear.
    EXPECT_FALSE(dummy->onlineBankUsers().front()->onlineDataFetchInfo().contains(QStringLiteral("CUST-SECRET")));

    // No code and no country: both sent empty.
    const QJsonObject data = lastTokenData();
    EXPECT_EQ(data.value("return_to").toString(), first->returnAddress());
    EXPECT_TRUE(first->returnAddress().startsWith(SaltEdgeConnectWebVC::newConnectionReturnAddress() + QStringLiteral("?state=")));
    // The default "x" tells a missing key from an empty one: a missing key would give "x" and
    // fail, while a key sent as "" passes.
    EXPECT_EQ(data.value("allowed_countries").toString("x"), QString());
    EXPECT_EQ(data.value("provider_code").toString("x"), QString());
    EXPECT_EQ(data.value("fetch_scopes").toArray(), (QJsonArray{"accounts", "transactions"}));
    EXPECT_TRUE(data.value("daily_refresh").toBool());
    EXPECT_TRUE(data.value("show_consent_confirmation").toBool());
    EXPECT_EQ(data.value("javascript_callback_type").toString(), QStringLiteral("iframe"));

    // A second connection reuses the stored customer.
    bank->code = QStringLiteral("fakebank_xf");
    // Two countries are set but the request is expected to carry just the first, "XF".
    bank->countriesCodes = {QStringLiteral("XF"), QStringLiteral("XG")};
    newConnection();
    ASSERT_TRUE(tokenRequested(2));
    // Still 1 after the second token request, which shows that no second customer was made.
    EXPECT_EQ(server.requests(QStringLiteral("/api/v4/customers")).size(), 1);
    EXPECT_EQ(lastTokenData().value("provider_code").toString(), QStringLiteral("fakebank_xf"));
    EXPECT_EQ(lastTokenData().value("allowed_countries").toString(), QStringLiteral("XF"));
}

TEST_F(SaltEdgePageTest, StagesFetchingSuccessAndOthers)
{
    auto* screen = newConnection();
    ASSERT_TRUE(tokenRequested());
    // The count is not tied to one screen, so the test takes a starting value and checks
    // differences from it instead of absolute numbers.
    const int awake = CrossPlatformHelper::deviceSleepDisableCount();

    // An unknown stage changes nothing, not even the keep-awake count.
    screen->webViewReceivedCallbackWithResponse(screen->connectWebView(), report(QStringLiteral("start"), QStringLiteral("L-1")));
    EXPECT_EQ(CrossPlatformHelper::deviceSleepDisableCount(), awake);
    EXPECT_TRUE(screen->onlineBankConnectionInfo()->loginSecret.isEmpty());

    // "fetching" twice holds one keep-awake and lists the new login as unused.
    screen->webViewReceivedCallbackWithResponse(screen->connectWebView(), report(QStringLiteral("fetching"), QStringLiteral("L-1")));
    screen->webViewReceivedCallbackWithResponse(screen->connectWebView(), report(QStringLiteral("fetching"), QStringLiteral("L-1")));
    EXPECT_EQ(CrossPlatformHelper::deviceSleepDisableCount(), awake + 1);
    EXPECT_EQ(screen->onlineBankConnectionInfo()->loginSecret, QStringLiteral("L-1"));
    EXPECT_EQ(screen->onlineBankConnectionInfo()->loginHash, QStringLiteral("L-1"));
    EXPECT_TRUE(SaltEdgeBankService::loginsSecretsFromUnusedList().contains(QStringLiteral("L-1")));

    // Next never moves on by itself; "success" does, and lets the machine sleep.
    screen->webViewReceivedCallbackWithResponse(screen->connectWebView(), report(QStringLiteral("success"), QStringLiteral("L-1")));
    EXPECT_EQ(CrossPlatformHelper::deviceSleepDisableCount(), awake);
    // Comparing the whole list also proves that neither "fetching" nor the unknown stage reported
    // anything to the delegate.
    EXPECT_EQ(outcomes.calls, QStringList{QStringLiteral("success")});
    // Waits for both the new top screen and the end of the transition, since the top controller
    // can change while the animation still runs.
    ASSERT_TRUE(testsupport::spinUntil([&] { return dynamic_cast<SelectOnlineAccountToCreateVC*>(nav->topViewController()) && !nav->transitionView(); }));
    auto* choice = dynamic_cast<SelectOnlineAccountToCreateVC*>(nav->topViewController());
    ASSERT_NE(choice, nullptr);
    EXPECT_FALSE(choice->checkAlreadyConnectedBankUsers());
    // The chooser has to work on the connection info that this screen filled in, including the
    // login secret.
    EXPECT_EQ(choice->onlineBankConnectionInfo(), screen->onlineBankConnectionInfo());
}

TEST_F(SaltEdgePageTest, BackAfterAnErrorDeletesTheFailedLoginOfANewConnection)
{
    // The login must exist at the proxy beforehand, otherwise its deletion could not be observed
    // as "gone" below.
    server.call({{"cmd", "add_login"}, {"secret", "L-FAILED"}, {"id", "640"}});
    auto* screen = newConnection();
    ASSERT_TRUE(tokenRequested());
    const int awake = CrossPlatformHelper::deviceSleepDisableCount();
    screen->webViewReceivedCallbackWithResponse(screen->connectWebView(), report(QStringLiteral("fetching"), QStringLiteral("L-FAILED")));
    screen->webViewReceivedCallbackWithResponse(screen->connectWebView(), report(QStringLiteral("error"), QStringLiteral("L-FAILED")));
    EXPECT_EQ(outcomes.calls, QStringList{QStringLiteral("failed 0 0")});
    EXPECT_EQ(CrossPlatformHelper::deviceSleepDisableCount(), awake);
    // The error clears the secret from the connection info, yet Back must still delete that login.
    // The screen therefore cannot rely on the connection info alone to know what to clean up.
    EXPECT_TRUE(screen->onlineBankConnectionInfo()->loginSecret.isEmpty());
    // The screen stays; Back deletes the login at the proxy and unlists it.
    EXPECT_EQ(nav->topViewController(), screen);
    screen->tapBack();
    // Deletion at the proxy and removal from the local list are waited for separately, because the
    // list may change only after the proxy has answered.
    ASSERT_TRUE(testsupport::spinUntil([&] { return server.call({{"cmd", "login"}, {"secret", "L-FAILED"}}).value("gone").toBool(); }, 15s));
    EXPECT_TRUE(testsupport::spinUntil([] { return !SaltEdgeBankService::loginsSecretsFromUnusedList().contains(QStringLiteral("L-FAILED")); }, 5s));
    // Checks just the last entry, as "failed 0 0" from the error report is still in the list.
    EXPECT_EQ(outcomes.calls.last(), QStringLiteral("cancelled"));
}

TEST_F(SaltEdgePageTest, LeavingThePageGoesBackOnlyBeforeALoginExists)
{
    auto* screen = newConnection();
    ASSERT_TRUE(tokenRequested());
    // The navigation rules compare against the connect page's origin, so the test waits until the
    // page has one. The allowed address below is built from it.
    ASSERT_TRUE(testsupport::spinUntil([&] { return !screen->connectWebView()->connectOrigin().isEmpty(); }, 15s));
    const QUrl leave(screen->returnAddress());
    EXPECT_TRUE(screen->webViewShouldStartLoadWithRequest(screen->connectWebView(),
                                                          QUrl(screen->connectWebView()->connectOrigin() + QStringLiteral("/connect/step2")), 0));
    // From here on this screen knows a login, which is what changes the effect of its return
    // address.
    screen->webViewReceivedCallbackWithResponse(screen->connectWebView(), report(QStringLiteral("fetching"), QStringLiteral("L-2")));
    // The return address never loads; with a login known it no longer leaves.
    EXPECT_FALSE(screen->webViewShouldStartLoadWithRequest(screen->connectWebView(), leave, 0));
    // Gives a pop that was wrongly queued time to run before the top screen is checked.
    testsupport::spinFor(100ms);
    EXPECT_EQ(nav->topViewController(), screen);

    // Pushed on top of the first screen, so going back from it must land on the first one.
    auto* other = newConnection();
    ASSERT_TRUE(tokenRequested(2));
    // Another screen's return address (its state differs) does not take this one back.
    EXPECT_FALSE(other->webViewShouldStartLoadWithRequest(other->connectWebView(), leave, 0));
    EXPECT_TRUE(testsupport::settlesOn(*nav, other));
    // The state matches and no login is known, so this goes back. The extra error_class parameter
    // does not stop the address from being recognised, and the load itself is still refused.
    EXPECT_FALSE(other->webViewShouldStartLoadWithRequest(other->connectWebView(), QUrl(other->returnAddress() + QStringLiteral("&error_class=x")), 0));
    EXPECT_TRUE(testsupport::settlesOn(*nav, screen));
    EXPECT_EQ(outcomes.calls.last(), QStringLiteral("cancelled"));
}

TEST_F(SaltEdgePageTest, AnAbandonedLoginIsDeletedWhenTheNextScreenOpens)
{
    auto* first = newConnection();
    ASSERT_TRUE(tokenRequested());
    // Added before the report, so that the proxy knows the login by the time the next screen asks
    // to delete it.
    server.call({{"cmd", "add_login"}, {"secret", "L-ABANDONED"}, {"id", "650"}});
    first->webViewReceivedCallbackWithResponse(first->connectWebView(), report(QStringLiteral("fetching"), QStringLiteral("L-ABANDONED")));
    ASSERT_TRUE(SaltEdgeBankService::loginsSecretsFromUnusedList().contains(QStringLiteral("L-ABANDONED")));
    // The first screen is neither closed nor finished. Opening another one is enough to start the
    // deletion of logins listed as unused.
    newConnection();
    ASSERT_TRUE(testsupport::spinUntil([&] { return server.call({{"cmd", "login"}, {"secret", "L-ABANDONED"}}).value("gone").toBool(); }, 15s));
    EXPECT_TRUE(testsupport::spinUntil([] { return SaltEdgeBankService::loginsSecretsFromUnusedList().isEmpty(); }, 5s));
}

TEST_F(SaltEdgePageTest, AReconnectOfALoginGoneAtTheProviderDetachesItsAccounts)
{
    auto account = linkedAccount(QStringLiteral("L-GONE"));
    ASSERT_NE(account, nullptr);
    // Fetched now, because the account's onlineBankAccount() is null once the failure has detached
    // it.
    auto bankUser = account->onlineBankAccount()->onlineUser();
    server.call({{"cmd", "add_customer"}, {"secret", "CUST-SECRET-LINKED"}});
    server.call({{"cmd", "set_login"}, {"secret", "L-GONE"}, {"gone", true}});
    // This overload takes the bank user instead of a navigation controller, and the screen is not
    // pushed. The delegate is set after creation, which works because the outcome arrives later,
    // during the spin below.
    auto screen = OnlineBankConnectVC::createForOnlineService(kSE, bankUser);
    ASSERT_NE(screen, nullptr);
    EXPECT_FALSE(screen->continueInBackgroundButton()->isHiddenOrHasHiddenAncestor());
    screen->setOnlineBankConnectDelegate(&outcomes);
    screens.push_back(screen);
    ASSERT_TRUE(testsupport::spinUntil([&] { return !outcomes.calls.isEmpty(); }, 15s));
    // Here the first flag is 1, unlike the "failed 0 0" that an "error" stage gives.
    EXPECT_EQ(outcomes.calls, QStringList{QStringLiteral("failed 1 0")});
    EXPECT_EQ(lastTokenData(QStringLiteral("/api/v4/tokens/reconnect")).value("return_to").toString(),
              static_cast<SaltEdgeConnectWebVC*>(screen.get())->returnAddress());
    EXPECT_EQ(account->onlineBankAccount(), nullptr);
    EXPECT_TRUE(screen->isShowingFailure());
    EXPECT_FALSE(screen->progressIndicator()->isAnimating());
}

// The counterpart of the test above: the login still exists, so the token request itself is
// examined.
TEST_F(SaltEdgePageTest, AReconnectAsksForItsOwnToken)
{
    auto account = linkedAccount(QStringLiteral("L-LIVE"));
    server.call({{"cmd", "add_customer"}, {"secret", "CUST-SECRET-LINKED"}});
    auto screen = OnlineBankConnectVC::createForOnlineService(kSE, account->onlineBankAccount()->onlineUser());
    screens.push_back(screen);
    ASSERT_TRUE(testsupport::spinUntil([&] { return !server.requests(QStringLiteral("/api/v4/tokens/reconnect")).isEmpty(); }, 15s));
    const QJsonObject r = server.requests(QStringLiteral("/api/v4/tokens/reconnect")).last().toObject();
    // The login to reconnect is named by a request header, not in the body.
    EXPECT_EQ(r.value("headers").toObject().value("Login-secret").toString(), QStringLiteral("L-LIVE"));
    const QJsonObject data = lastTokenData(QStringLiteral("/api/v4/tokens/reconnect"));
    EXPECT_EQ(data.value("return_to").toString(), static_cast<SaltEdgeConnectWebVC*>(screen.get())->returnAddress());
    EXPECT_TRUE(data.value("return_to").toString().startsWith(SaltEdgeConnectWebVC::reconnectReturnAddress() + QStringLiteral("?state=")));
    EXPECT_FALSE(data.contains("provider_code"));
    // The linked connection already has its customer secret, so no customer may be created.
    EXPECT_TRUE(server.requests(QStringLiteral("/api/v4/customers")).isEmpty());
}

// A bank whose own page opens in the user's browser: the screen waits, and
// only its own return address (its use, its state), handed to the program,
// takes it on; the login is polled until it is fetched.
TEST_F(SaltEdgePageTest, AConnectInTheBrowserGoesOnOnlyAtItsOwnReturnAddress)
{
    QList<QUrl> opened;
    // The opener is replaced for the whole program, so the previous one is kept and put back at
    // the end. The lambda holds a reference to opened, which must live as long as the replacement
    // is installed.
    const shell::UrlOpener previous = shell::setUrlOpener([&opened](const QUrl& u) { opened << u; });
    server.call({{"cmd", "add_login"}, {"secret", "L-OAUTH"}, {"id", "660"}});
    auto* screen = newConnection();
    ASSERT_TRUE(tokenRequested());
    ASSERT_TRUE(testsupport::spinUntil([&] { return !screen->connectWebView()->connectOrigin().isEmpty(); }, 15s));
    const int awake = CrossPlatformHelper::deviceSleepDisableCount();

    // An address outside the connect page's origin: the web view refuses it and hands it to the
    // opener instead.
    const QUrl bankPage(QStringLiteral("https://bank.example/oauth/authorize?client_id=1"));
    EXPECT_FALSE(screen->webViewShouldStartLoadWithRequest(screen->connectWebView(), bankPage, 0));
    EXPECT_EQ(opened, QList<QUrl>{bankPage});
    EXPECT_TRUE(screen->isWaitingForBrowser());
    EXPECT_TRUE(screen->connectWebView()->isHidden());
    EXPECT_EQ(CrossPlatformHelper::deviceSleepDisableCount(), awake + 1);

    const QString own = screen->returnAddress();
    // Takes everything after the first "=", which works because state is the first parameter:
    // "...?state=ab12" gives "ab12".
    const QString state = own.mid(own.indexOf(QLatin1Char('=')) + 1);
    const QString login = QStringLiteral("&login_secret=L-OAUTH");
    // Each row spoils one part of the address and keeps the rest right, so a refusal can be put
    // down to that part. All of them carry the login secret, so none is refused for lacking it.
    const struct {
        const char* what;
        QString address;
    } dropped[] = {
        {"another scheme", QStringLiteral("https://connect/new?state=") + state + login},
        {"another host", QStringLiteral("tallora://elsewhere/new?state=") + state + login},
        {"another use", SaltEdgeConnectWebVC::refreshReturnAddress() + QStringLiteral("?state=") + state + login},
        {"another state", SaltEdgeConnectWebVC::newConnectionReturnAddress() + QStringLiteral("?state=0123456789abcdef") + login},
        {"no state", SaltEdgeConnectWebVC::newConnectionReturnAddress() + QStringLiteral("?login_secret=L-OAUTH")},
    };
    OnlineBankConnectVCManager manager;
    for (const auto& d : dropped) {
        EXPECT_FALSE(manager.handleOpenURL(QUrl(d.address))) << d.what;
        EXPECT_TRUE(screen->isWaitingForBrowser()) << d.what;
    }
    // None of the refused addresses may have started the poll for the login.
    EXPECT_TRUE(server.requests(QStringLiteral("/api/v4/login")).isEmpty());

    EXPECT_TRUE(manager.handleOpenURL(QUrl(own + login)));
    EXPECT_FALSE(screen->isWaitingForBrowser());
    // Taken once: the same address again finds no connect waiting.
    EXPECT_FALSE(manager.handleOpenURL(QUrl(own + login)));
    // The poll's next round is due once the last answer is in: the clock
    // moves a round every 300 ms, well inside the poll's deadline.
    QElapsedTimer round;
    round.start();
    // The condition also drives the poll: without the clock being advanced here, the next round
    // would never fall due. At 300 ms a round, the 10 s limit leaves room for about 33 rounds.
    ASSERT_TRUE(testsupport::spinUntil(
        [&] {
            if (round.elapsed() > 300) {
                clock->advance(SEAPIRequestManager::kPollInterval);
                round.restart();
            }
            return dynamic_cast<SelectOnlineAccountToCreateVC*>(nav->topViewController()) != nullptr;
        },
        10s))
        << "polls " << server.requests(QStringLiteral("/api/v4/login")).size() << ", outcomes " << outcomes.calls.join(',').toStdString() << ", "
        << screen->failureMessage().toStdString();
    EXPECT_EQ(outcomes.calls, QStringList{QStringLiteral("success")});
    EXPECT_EQ(screen->onlineBankConnectionInfo()->loginSecret, QStringLiteral("L-OAUTH"));
    // The secret used for polling came from the return address, as no stage report was sent in
    // this test.
    EXPECT_EQ(server.requests(QStringLiteral("/api/v4/login")).last().toObject().value("headers").toObject().value("Login-secret").toString(),
              QStringLiteral("L-OAUTH"));
    // The keep-awake taken when the browser opened has been released.
    EXPECT_EQ(CrossPlatformHelper::deviceSleepDisableCount(), awake);
    shell::setUrlOpener(previous);
}

// The other ways a connect in the browser ends: the bank's refusal (its
// message shown, with Back), the user leaving the bank's page (back), and
// Back while waiting (a later return finds nothing).
TEST_F(SaltEdgePageTest, AConnectInTheBrowserThatFailsOrIsLeftEndsOnItsScreen)
{
    // An opener that does nothing, so the test does not start a real browser.
    const shell::UrlOpener previous = shell::setUrlOpener([](const QUrl&) {});
    // The refusal message mixes "+" and "%20" on purpose of coverage: both must turn into spaces,
    // giving "Access denied by the bank". An empty query means that the user came back with the
    // state and nothing else.
    const struct {
        const char* what;
        QString query;  // after the return address; "back": Back first
        bool failure;
        const char* outcome;
    } cases[] = {
        {"refused", QStringLiteral("&error_message=Access+denied%20by%20the%20bank"), true, "failed 0 0"},
        {"left", QString(), false, "cancelled"},
        {"back", QStringLiteral("back"), false, "cancelled"},
    };
    int count = 0;
    for (const auto& c : cases) {
        // The list is shared by the three cases, so what the previous one recorded, including
        // anything from its final Back, is dropped.
        outcomes.calls.clear();
        auto* screen = newConnection();
        // The server's count runs on across the cases, so the wait is for 1, then 2, then 3
        // requests.
        ASSERT_TRUE(tokenRequested(++count)) << c.what;
        ASSERT_TRUE(testsupport::spinUntil([&] { return !screen->connectWebView()->connectOrigin().isEmpty(); }, 15s)) << c.what;
        screen->webViewShouldStartLoadWithRequest(screen->connectWebView(), QUrl(QStringLiteral("https://bank.example/oauth")), 0);
        ASSERT_TRUE(screen->isWaitingForBrowser()) << c.what;
        if (c.query == QLatin1String("back")) {
            screen->tapBack();
            // The address is the right one for this screen, but Back has already ended its wait,
            // so it must be turned down.
            EXPECT_FALSE(SaltEdgeConnectWebVC::handleOpenedURL(QUrl(screen->returnAddress() + QStringLiteral("&login_secret=L-LATE")))) << c.what;
        } else {
            EXPECT_TRUE(SaltEdgeConnectWebVC::handleOpenedURL(QUrl(screen->returnAddress() + c.query))) << c.what;
        }
        EXPECT_TRUE(testsupport::spinUntil([&] { return !outcomes.calls.isEmpty(); })) << c.what;
        EXPECT_EQ(outcomes.calls, QStringList{QString::fromLatin1(c.outcome)}) << c.what;
        EXPECT_EQ(screen->isShowingFailure(), c.failure) << c.what;
        if (c.failure) {
            EXPECT_TRUE(screen->failureMessage().contains(QStringLiteral("Access denied by the bank"))) << c.what;
            // A refusal leaves the screen up to show the message, and it takes Back to leave it.
            // In the other two cases the screen has already gone by now.
            EXPECT_EQ(nav->topViewController(), screen) << c.what;
            screen->tapBack();
        }
        EXPECT_NE(nav->topViewController(), screen) << c.what;
        EXPECT_FALSE(screen->isWaitingForBrowser()) << c.what;
    }
    // No case reached the poll, including the one whose late address carried a login secret.
    EXPECT_TRUE(server.requests(QStringLiteral("/api/v4/login")).isEmpty());
    shell::setUrlOpener(previous);
}

// Uses no fixture, since these rules need neither the proxy nor the facade.
TEST(SEWebViewRulesTest, ConnectOriginsAndReportsOutsideTheConnectPage)
{
    struct Case {
        const char* address;
        const char* origin;
    };
    // An origin is scheme, host and any explicit port, with path and query dropped. https passes
    // for any host listed, plain http just for the local machine; an address with a user name and
    // password, or with another scheme, gives an empty origin.
    const Case cases[] = {
        {"https://connect.example/connect?token=abc", "https://connect.example"},
        {"https://connect.example:8443/x", "https://connect.example:8443"},
        {"http://127.0.0.1:5000/connect", "http://127.0.0.1:5000"},
        {"http://localhost/connect", "http://localhost"},
        {"http://connect.example/connect", ""},
        {"file:///tmp/connect.html", ""},
        {"https://user:pw@connect.example/", ""},
        {"saltbridge://connect/{}", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SEWebView::connectOriginOf(QUrl(QString::fromLatin1(c.address))), QString::fromLatin1(c.origin)) << c.address;

    struct Recorder : SEWebViewDelegate {
        int responses = 0, errors = 0;
        void webViewReceivedCallbackWithResponse(SEWebView*, const QJsonObject&) override { ++responses; }
        void webViewReceivedCallbackWithError(SEWebView*, const Error&) override { ++errors; }
    } recorder;
    // Nothing is loaded into this view, so it has no connect page whose reports could count.
    SEWebView view(Rect(0, 0, 200, 200), &recorder);
    // Before a connect page shows, nothing counts, from any frame.
    const QUrl good(QStringLiteral("saltbridge://connect/") +
                    QString::fromUtf8(QUrl::toPercentEncoding(QStringLiteral("{\"data\":{\"stage\":\"success\",\"secret\":\"S\"}}"))));
    view.handleCallbackURL(good, true);
    view.handleCallbackURL(good, false);
    EXPECT_EQ(recorder.responses, 0);
    // "iTallora/" is nine characters long, so this checks the product prefix and leaves the
    // version after it free.
    EXPECT_EQ(SEWebView::userAgent().left(9), QStringLiteral("iTallora/"));
}
