// The first aggregator's reconnect screen in a real modal window on an X
// display (run under Xvfb), keyboard only: the login form typed and Tabbed
// through, Return, the bank's security question answered, Return again,
// against the proxy stand-in. With TALLORA_SCREENSHOT_DIR set, pictures of
// both forms are written there.
#include "app/onlinebanking/YodleeConnectVC.h"
#include "app/toolkit/TLModalWindowController.h"
#include "app/toolkit/TLNavigationController.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/TalloraManager.h"
#include "core/model/LinkedEntities.h"
#include "core/model/OnlineBankCodes.h"
#include "core/online/yodlee/YodleeBankService.h"
#include "platform/ui/PopUpButton.h"
#include "support/FacadeFixture.h"
#include "support/TestSupport.h"
#include "support/YodleeTestServer.h"

#include <QApplication>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLineEdit>
#include <QTimer>
#include <QtTest/QTest>
#include <deque>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using State = YodleeConnectVC::State;

namespace {

// Parses a JSON literal into an object. QJsonDocument gives a null document for malformed text and
// object() then returns an empty one, so a slip in a raw string shows up later as an empty form or
// reply, not as an error here.
QJsonObject obj(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Grabs the whole window that holds the widget, not just the widget. Without the variable or the
// widget it does nothing, and the result of save() is ignored, so a folder that can't be written
// doesn't fail the test.
void saveShot(QWidget* w, const QString& name)
{
    const QString dir = qEnvironmentVariable("TALLORA_SCREENSHOT_DIR");
    if (!dir.isEmpty() && w)
        w->window()->grab().toImage().save(dir + QLatin1Char('/') + name);
}

// Null when nothing has the focus or when the focused widget is no line edit; the steps below use
// that as part of their readiness check.
QLineEdit* focusedEdit()
{
    return qobject_cast<QLineEdit*>(QApplication::focusWidget());
}

// Sends the key to whatever holds the focus, as a user's keyboard would. With no focus the key is
// dropped without an error, and the test then stalls in a later step until its timeout names it.
void key(int k)
{
    if (QWidget* w = QApplication::focusWidget())
        QTest::keyClick(w, Qt::Key(k));
}

void typeText(const QString& text)
{
    if (QWidget* w = QApplication::focusWidget())
        QTest::keyClicks(w, text);
}

} // namespace

TEST(YodleeConnectOnX, AReconnectThroughTheLoginFormAndASecurityQuestionByKeyboard)
{
    // Checked before the server and the shared facade start, so a skip leaves nothing to stop.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    YodleeTestServer server;
    ASSERT_TRUE(server.isRunning());
    // Time moves for the facade when the test advances this clock, so the waits between polls cost
    // little real time.
    auto clock = std::make_shared<ManualClock>();
    TalloraManager* facade = testsupport::startSharedFacade(QStringLiteral("yodlee-connect-x11"), clock);
    ASSERT_TRUE(YodleeBankService::registerIfConfigured());
    YodleeBankService::resetProcessStateForTesting();
    server.addConsumer(YodleeTestServer::kConsumerLogin, YodleeTestServer::kConsumerPassword);
    server.call({{"cmd", "login_form"},
                 {"bank", "202"},
                 {"form", obj(R"({"conjunctionOp": {"conjuctionOp": 1}, "componentList": [
                     {"valueIdentifier": "LOGIN", "displayName": "User name", "fieldType": {"typeName": "IF_LOGIN"}},
                     {"valueIdentifier": "PASSWORD", "displayName": "Password", "fieldType": {"typeName": "IF_PASSWORD"}}]})")}});
    // The id "4712" has to agree in three places: this item on the server, the bank user and the
    // connection's itemId. The "mfa" list holds the form with both questions first and a bare
    // errorCode 0 reply second.
    server.item(QStringLiteral("4712"),
                {{"consumer", YodleeTestServer::kConsumerLogin},
                 {"startStatus", 4},
                 {"mfa", QJsonArray{obj(R"({"isMessageAvailable": true, "fieldInfo": {"questionAndAnswerValues": [
                     {"question": "Name of your first pet?", "metaData": "Q1", "responseFieldType": "text", "isRequired": "true"},
                     {"question": "Favourite colour?", "metaData": "Q2", "responseFieldType": "dropdown", "answerOptions": ["red", "blue"], "isRequired": "true"}]}})"),
                                    obj(R"({"errorCode": 0})")}}});
    auto bank = facade->createOnlineBankForUser(facade->getUser(), YodleeBankService::classServiceId(), QStringLiteral("202"), QStringLiteral("Question Bank"));
    auto bankUser = facade->createOnlineBankUserForBank(bank, QStringLiteral("4712"), QString());
    auto connection = std::make_shared<YIBankConnectionInfo>();
    connection->consLogin = YodleeTestServer::kConsumerLogin;
    connection->consPassword = YodleeTestServer::kConsumerPassword;
    connection->itemId = QStringLiteral("4712");
    // The screen is built from the bank user alone, so the login, password and item id have to be
    // packed into its fetch info before the screen is created.
    bankUser->setProviderFetchInfo(YodleeBankService().onlineDataFetchInfoForConnection(connection));

    auto screen = YodleeConnectVC::createToReconnectBankUser(bankUser);
    screen->showAboveWindow(nullptr);

    // Each step acts once its condition holds; the clock moves on while
    // a step waits, so the proxy's polls come round.
    struct Step {
        // Used in the failure message, to tell which step the test was stuck in.
        const char* name;
        std::function<bool()> ready;
        std::function<void()> act;
    };
    // Remembers the first field, so that the next step can tell that Tab has really moved the
    // focus and not that the old field still has it.
    QWidget* loginField = nullptr;
    std::deque<Step> steps = {
        {"login form focused", [&] { return screen->state() == State::LoginForm && !screen->isRequestRunning() && focusedEdit(); },
         [&] {
             loginField = focusedEdit();
             EXPECT_EQ(focusedEdit()->placeholderText(), QStringLiteral("User name"));
             typeText(QStringLiteral("me"));
             key(Qt::Key_Tab);
         }},
        {"password", [&] { return focusedEdit() && focusedEdit() != loginField; },
         [&] {
             // The masked echo mode proves that Tab landed on the password field before the secret
             // is typed.
             EXPECT_EQ(focusedEdit()->echoMode(), QLineEdit::Password);
             typeText(QStringLiteral("s3cret"));
             saveShot(screen->view(), QStringLiteral("yodlee-x11-login.png"));
             key(Qt::Key_Return);
         }},
        {"security question", [&] { return screen->state() == State::MFAForm && focusedEdit(); },
         [&] {
             EXPECT_EQ(focusedEdit()->placeholderText(), QStringLiteral("Name of your first pet?"));
             typeText(QStringLiteral("Rex"));
             key(Qt::Key_Tab);
         }},
        {"colour choice", [&] { return dynamic_cast<platform::ui::PopUpButton*>(QApplication::focusWidget()) != nullptr; },
         [&] {
             saveShot(screen->view(), QStringLiteral("yodlee-x11-question.png"));
             // No option is picked before Return, so the pop-up keeps its first one; that is why
             // "red" is expected in the answers below.
             key(Qt::Key_Return);
         }},
    };
    bool done = false;
    QTimer timer;
    timer.setInterval(40);
    int idle = 0;
    // Runs at most one step per tick, so the event loop can deliver the effects of the keys before
    // the next condition is tested.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (steps.empty()) {
            // After the last key the test still has to wait for the server: it is done when the
            // answers have arrived there and the screen has no request under way.
            done = server.itemState(QStringLiteral("4712")).contains("mfaAnswers") && !screen->isRequestRunning();
            if (!done && ++idle % 5 == 0)
                clock->advance(1);
            return;
        }
        if (steps.front().ready()) {
            steps.front().act();
            steps.pop_front();
            idle = 0;
        } else if (++idle % 5 == 0) {
            // Five idle ticks of 40 ms make 200 ms of real time per clock advance. Each finished
            // step sets the count back to 0, so a step that is ready at once doesn't move the
            // clock.
            clock->advance(1);
        }
    });
    timer.start();
    const bool finished = testsupport::spinUntil([&] { return done; }, 40s);
    timer.stop();
    // An EXPECT, not an ASSERT, so that after a timeout the screen and the facade are still taken
    // down below.
    EXPECT_TRUE(finished) << (steps.empty() ? "after the last key" : steps.front().name);
    const QJsonObject item = server.itemState(QStringLiteral("4712"));
    // One update means that the typed login was sent exactly once.
    EXPECT_EQ(item.value("credentialsUpdated").toInt(), 1);
    const QJsonObject answers = item.value("mfaAnswers").toArray().first().toObject();
    EXPECT_EQ(answers.value("userResponse.quesAnsDetailArray[0].answer").toString(), QStringLiteral("Rex"));
    EXPECT_EQ(answers.value("userResponse.quesAnsDetailArray[1].answer").toString(), QStringLiteral("red"));
    // A missing window controller counts as closed too. The result is not checked: after 3 s the
    // test goes on with the cleanup.
    testsupport::spinUntil([&] { return !screen->windowController() || screen->windowController()->modalMode() == 0; }, 3s);
    testsupport::spinFor(300ms);
    // The screen goes before the facade whose bank user it was made from.
    screen.reset();
    testsupport::stopSharedFacade();
}

// A new connection slides onto the wizard's stack; against the local proxy
// its login form is built before the slide ends, and must still have the
// keys once the page is on view.
TEST(YodleeConnectOnX, ANewConnectionSlidInTakesTheKeysInItsLoginForm)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    YodleeTestServer server;
    ASSERT_TRUE(server.isRunning());
    TalloraManager* facade = testsupport::startSharedFacade(QStringLiteral("yodlee-connect-x11-new"));
    ASSERT_TRUE(YodleeBankService::registerIfConfigured());
    YodleeBankService::resetProcessStateForTesting();
    server.addConsumer(YodleeTestServer::kConsumerLogin, YodleeTestServer::kConsumerPassword);
    server.call({{"cmd", "login_form"},
                 {"bank", "101"},
                 {"form", obj(R"({"conjunctionOp": {"conjuctionOp": 1}, "componentList": [
                     {"valueIdentifier": "LOGIN", "displayName": "User name", "fieldType": {"typeName": "IF_LOGIN"}},
                     {"valueIdentifier": "PASSWORD", "displayName": "Password", "fieldType": {"typeName": "IF_PASSWORD"}}]})")}});
    YodleeTestServer::giveUserTheConsumer(facade);

    TLViewController root;
    TLNavigationController nav(&root);
    nav.view()->setFrame(Rect(0, 0, 760, 560));
    std::shared_ptr<YodleeConnectVC> first, screen;
    // Service and bank are set before the page goes onto the stack. The stack gets a raw pointer,
    // so the caller has to keep the returned shared pointer for as long as the page may be shown.
    auto push = [&](bool animated) {
        auto s = YodleeConnectVC::createWithNavController(&nav);
        s->setOnlineBankService(OnlineBankServicesFactory::serviceById(YodleeBankService::classServiceId()));
        auto info = std::make_shared<OnlineBankInfo>();
        info->code = QStringLiteral("101");
        info->name = QStringLiteral("First Test Bank");
        s->setOnlineBankInfo(info);
        nav.pushViewController(s.get(), animated);
        return s;
    };
    QWidget* focused = nullptr;
    bool looked = false;
    QTimer timer;
    timer.setInterval(40);
    // Walks through three stages, told apart by what is set: no first screen yet, a first but no
    // second, then both. Ticks that come too early return and try again 40 ms later.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!first) {
            // Qt reports no focus widget for an inactive window, so nothing is pushed until the
            // window is active.
            if (!nav.view()->window() || !nav.view()->window()->widget()->isActiveWindow())
                return;
            // A first screen signs in; the next one then only asks for the
            // form, which comes back while its page still slides in.
            first = push(false);
            return;
        }
        if (!screen) {
            if (first->state() != State::LoginForm || first->isRequestRunning())
                return;
            // Popped without animation, so that the slide under test is the one of the second
            // page.
            nav.popViewControllerAnimated(false);
            screen = push(true);
            return;
        }
        if (looked || screen->state() != State::LoginForm || screen->isRequestRunning() || !screen->view()->isVisible())
            return;
        testsupport::spinFor(200ms);  // whatever else the slide's end does
        // Taken before dismiss(), because closing the window moves the focus away. Later the
        // pointer is compared and not dereferenced.
        focused = QApplication::focusWidget();
        saveShot(screen->view(), QStringLiteral("yodlee-x11-new-connection.png"));
        looked = true;
        nav.dismiss();
    });
    timer.start();
    nav.showAboveWindow(nullptr);
    ASSERT_TRUE(testsupport::spinUntil([&] { return looked; }, 30s));
    timer.stop();
    ASSERT_FALSE(screen->focusChain().empty());
    EXPECT_EQ(focused, screen->focusChain().front());
    // By now the stack has been dismissed, so having no focused edit is fine; if one still has the
    // focus, it has to be the login field.
    EXPECT_TRUE(focusedEdit() == nullptr || focusedEdit()->placeholderText() == QStringLiteral("User name"));
    testsupport::spinUntil([&] { return !nav.windowController() || nav.windowController()->modalMode() == 0; }, 3s);
    testsupport::spinFor(300ms);
    screen.reset();
    first.reset();
    testsupport::stopSharedFacade();
}
