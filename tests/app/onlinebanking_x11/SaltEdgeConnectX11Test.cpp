// The Salt Edge connect page in the real web engine on an X display (run
// under Xvfb), against the test proxy's connect page: the page's stages
// reach the screen only from its main frame, a frame's fake report is
// dropped, the account choice lists the new login's accounts and makes two
// of them in a group named after the bank, and a page that cannot load
// shows its error with Back. With TALLORA_SCREENSHOT_DIR set, pictures of
// the page and the account choice are written there.
#include "app/accounts/wizard/CreateAccountWizardPageViewController.h"
#include "app/onlinebanking/ConnectScreenTestSupport.h"
#include "app/onlinebanking/SelectOnlineBankDataProviderVC.h"
#include "platform/ui/SearchField.h"
#include "app/onlinebanking/SaltEdgeConnectWebVC.h"
#include "app/onlinebanking/SelectOnlineAccountToCreateVC.h"
#include "core/foundation/CrossPlatformHelper.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AccountGroup.h"
#include "core/model/LinkedEntities.h"
#include "core/model/User.h"
#include "core/online/saltedge/SEAPIRequestManager.h"
#include "platform/web/WebView.h"
#include "support/FacadeFixture.h"
#include "support/SaltEdgeTestServer.h"
#include "support/NavigationWait.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLineEdit>
#include <QScreen>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

const QString kSE = SaltEdgeBankService::serviceIdentifier();

// Taken from the screen: rendering a widget tree that holds a web engine
// view into an image is not safe while the engine changes its page.
void saveShot(QWidget* w, const QString& name)
{
    const QString dir = qEnvironmentVariable("TALLORA_SCREENSHOT_DIR");
    if (!dir.isEmpty() && w && QGuiApplication::primaryScreen())
        QGuiApplication::primaryScreen()->grabWindow(w->window()->winId()).save(dir + QLatin1Char('/') + name);
}


class RecordingOutcomes : public OnlineBankConnectVCDelegate {
public:
    QStringList calls;
    void onlineBankConnectVCDidFinishedWithSuccess(OnlineBankConnectVC*) override { calls << QStringLiteral("success"); }
    void onlineBankConnectVC(OnlineBankConnectVC*, const Error&, bool shown, bool dismissed) override
    {
        calls << QStringLiteral("failed %1 %2").arg(shown).arg(dismissed);
    }
};

class SaltEdgeConnectX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isRunning());
        SEAPIRequestManager::resetForTesting();
        SEAPIRequestManager::setSSLPinningMode(SEPinningMode::Certificate);
        facade = testsupport::startSharedFacade(QStringLiteral("se-connect-x11"));
        OnlineBankServicesFactory::registerServiceClassForTesting(QStringLiteral("SaltEdgeBankService"),
                                                                  [] { return std::make_shared<SaltEdgeBankService>(); });
        SaltEdgeConnectWebVC::registerPage();
        root = std::make_unique<TLViewController>();
        nav = std::make_unique<TLNavigationController>(root.get());
        nav->view()->setFrame(Rect(0, 0, 760, 560));
        nav->view()->show();
        bank = std::make_shared<OnlineBankInfo>();
        bank->serviceId = kSE;
        bank->name = QStringLiteral("Fake Bank");
        bank->code = QStringLiteral("fakebank_xf");
        bank->countriesCodes = {QStringLiteral("XF")};
    }
    void TearDown() override
    {
        screen.reset();
        nav.reset();
        root.reset();
        testsupport::spinFor(50ms);
        OnlineBankConnectVC::unregisterPageForService(kSE);
        OnlineBankServicesFactory::unregisterServiceClassForTesting(QStringLiteral("SaltEdgeBankService"));
        testsupport::stopSharedFacade();
        SEAPIRequestManager::resetForTesting();
    }
    SaltEdgeConnectWebVC* open()
    {
        screen = OnlineBankConnectVC::createForOnlineService(kSE, nav.get());
        screen->setOnlineBankInfo(bank);
        screen->setDelegate(&wizard);
        screen->setOnlineBankConnectDelegate(&outcomes);
        screen->view()->setFrame(nav->view()->bounds());
        nav->pushViewController(screen.get(), false);
        return static_cast<SaltEdgeConnectWebVC*>(screen.get());
    }
    static QJsonObject step(const char* stage, const char* secret) { return {{"stage", stage}, {"secret", secret}}; }

    SaltEdgeTestServer server;
    TalloraManager* facade = nullptr;
    std::unique_ptr<TLViewController> root;
    std::unique_ptr<TLNavigationController> nav;
    std::shared_ptr<OnlineBankInfo> bank;
    OnlineBankConnectVC::ScreenPtr screen;
    RecordingWizard wizard;
    RecordingOutcomes outcomes;
};

} // namespace

TEST_F(SaltEdgeConnectX11Test, APageThatCannotLoadShowsItsErrorWithBack)
{
    // The proxy's HTTPS page is signed by a CA the engine does not know.
    server.call({{"cmd", "connect_script"}, {"http", false}});
    auto* page = open();
    ASSERT_TRUE(testsupport::spinUntil([&] { return page->isShowingFailure(); }, 20s));
    EXPECT_FALSE(page->progressIndicator()->isAnimating());
    EXPECT_TRUE(page->backButton()->isEnabled());
    EXPECT_FALSE(page->nextButton()->isEnabled());
    // The screen is taken once the window has repainted.
    testsupport::spinFor(500ms);
    saveShot(nav->view(), QStringLiteral("saltedge-load-failed.png"));
    page->backButton()->performClick();
    EXPECT_TRUE(testsupport::settlesOn(*nav, root.get()));
}

TEST_F(SaltEdgeConnectX11Test, TheBankListTakesTheKeysFromItsSearchField)
{
    FakeProvider provider;
    for (int i = 0; i < 40; ++i) {
        auto b = std::make_shared<OnlineBankInfo>();
        b->serviceId = kFakeServiceId;
        b->name = QStringLiteral("%1 Bank %2").arg(i % 2 ? QStringLiteral("Crédit") : QStringLiteral("Sparkasse")).arg(i, 2, 10, QLatin1Char('0'));
        b->code = QStringLiteral("b%1").arg(i);
        b->countriesCodes = {i % 2 ? QStringLiteral("FR") : QStringLiteral("DE")};
        FakeBankService::banks().push_back(b);
    }
    auto list = SelectOnlineBankDataProviderVC::createWithNavController(nav.get());
    list->view()->setFrame(nav->view()->bounds());
    nav->pushViewController(list.get(), false);
    ASSERT_TRUE(testsupport::spinUntil([&] { return list->isLoaded(); }, 10s));
    static_cast<QWidget*>(nav->view())->activateWindow();
    testsupport::spinUntil([&] { return static_cast<QWidget*>(nav->view())->isActiveWindow(); });
    list->viewDidAppear(false);
    list->searchField()->lineEdit()->setFocus();
    QTest::keyClicks(list->searchField()->lineEdit(), QStringLiteral("credit"));
    ASSERT_TRUE(testsupport::spinUntil([&] { return list->shownCount() == 20; }, 5s));
    testsupport::spinFor(300ms);
    saveShot(nav->view(), QStringLiteral("bank-list-search.png"));
    EXPECT_EQ(list->shownBankAt(0)->name, QStringLiteral("Crédit Bank 01"));
    list->searchTextChanged(QString());
    EXPECT_EQ(list->shownCount(), 40);
    nav->popViewControllerAnimated(false);
}

// The made accounts' first fetch is still under way when the facade closes:
// its answers must reach neither the closed facade nor the next one.
TEST_F(SaltEdgeConnectX11Test, TheConnectPageWalksToTheAccountChoiceAndTwoAccountsAreMade)
{
    server.call({{"cmd", "add_login"}, {"secret", "L-X11"}, {"id", "880"}});
    for (const auto& [id, name, currency] : {std::tuple{"4001", "Current", "EUR"}, std::tuple{"4002", "Savings", "EUR"}, std::tuple{"4003", "Card", "USD"}})
        server.call({{"cmd", "add_account"},
                     {"login_secret", "L-X11"},
                     {"account", QJsonObject{{"id", id}, {"name", name}, {"nature", "account"}, {"balance", 100.0}, {"currency_code", currency}}}});
    server.call({{"cmd", "connect_script"},
                 {"http", true},
                 {"fake_frame", true},
                 {"stages", QJsonArray{step("fetching", "L-X11"), step("success", "L-X11")}}});
    auto* page = open();
    ASSERT_TRUE(testsupport::spinUntil([&] { return !server.requests(QStringLiteral("/connect")).isEmpty(); }, 20s));
    ASSERT_TRUE(testsupport::spinUntil([&] { return !page->progressIndicator()->isAnimating(); }, 20s));
    EXPECT_FALSE(page->connectWebView()->isHiddenOrHasHiddenAncestor());
    // The fake frame's report is dropped: no login, nothing moved on.
    testsupport::spinFor(1500ms);
    EXPECT_TRUE(page->onlineBankConnectionInfo()->loginSecret.isEmpty());
    EXPECT_TRUE(outcomes.calls.isEmpty());
    EXPECT_EQ(nav->topViewController(), page);
    // The user agent of the page's requests.
    EXPECT_EQ(page->connectWebView()->webView()->userAgent().left(9), QStringLiteral("iTallora/"));
    saveShot(nav->view(), QStringLiteral("saltedge-connect-page.png"));

    // Next presses the page's own submit button; the page walks its stages.
    page->nextButton()->performClick();
    ASSERT_TRUE(testsupport::spinUntil([&] { return dynamic_cast<SelectOnlineAccountToCreateVC*>(nav->topViewController()) != nullptr; }, 20s));
    EXPECT_EQ(outcomes.calls, QStringList{QStringLiteral("success")});
    EXPECT_EQ(page->onlineBankConnectionInfo()->loginSecret, QStringLiteral("L-X11"));
    auto* choice = static_cast<SelectOnlineAccountToCreateVC*>(nav->topViewController());
    ASSERT_TRUE(testsupport::spinUntil([&] { return !choice->isLoading(); }, 20s));
    ASSERT_EQ(choice->onlineAccounts().size(), 3u);
    testsupport::spinFor(300ms);
    saveShot(nav->view(), QStringLiteral("saltedge-account-choice.png"));
    choice->setRowSelected(2, false);
    choice->doneButton()->performClick();
    EXPECT_EQ(wizard.calls, QStringList{QStringLiteral("created 2")});
    ASSERT_EQ(wizard.created.size(), 2u);
    auto group = facade->getAccountGroupWithName(QStringLiteral("Fake Bank"), facade->getUser());
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->groupCurrency(), QStringLiteral("EUR"));
    for (const auto& a : wizard.created) {
        EXPECT_EQ(a->groupID(), group->groupId());
        ASSERT_NE(a->onlineBankAccount(), nullptr);
    }
    // The login is used: it is no longer listed for deletion.
    EXPECT_FALSE(SaltEdgeBankService::loginsSecretsFromUnusedList().contains(QStringLiteral("L-X11")));

    testsupport::stopSharedFacade();
    facade = testsupport::startSharedFacade(QStringLiteral("se-connect-x11-next"));
    testsupport::spinFor(3s);
    EXPECT_EQ(facade->getAccountGroupWithName(QStringLiteral("Fake Bank"), facade->getUser()), nullptr);
}
