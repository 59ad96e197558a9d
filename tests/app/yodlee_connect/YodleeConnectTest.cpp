// The first aggregator's connect screen on the offscreen platform, against
// the proxy stand-in: its states, the login and multi-factor forms with
// their Tab order, the error frame, Back, and the reconnect use.
#include "app/onlinebanking/SelectOnlineAccountToCreateVC.h"
#include "app/onlinebanking/YodleeConnectVC.h"
#include "app/toolkit/TLNavigationController.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/LinkedEntities.h"
#include "core/model/OnlineBankCodes.h"
#include "core/online/yodlee/OnlineBankLoginFormsManager.h"
#include "core/online/yodlee/YodleeBankService.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/PopUpButton.h"
#include "platform/ui/UiClock.h"
#include "support/ClockPump.h"
#include "support/FacadeFixture.h"
#include "support/TestSupport.h"
#include "support/YodleeTestServer.h"

#include <QApplication>
#include <QMouseEvent>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using State = YodleeConnectVC::State;

namespace {

// Text that does not parse, or whose top level is not an object, gives an empty object and no
// error, so a slip in one of the literals below shows up later as missing fields.
QJsonObject obj(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// A user name, a choice of password or PIN, and a composed date of birth.
const char* kLoginForm = R"({
  "conjunctionOp": {"conjuctionOp": 1},
  "componentList": [
    {"valueIdentifier": "LOGIN", "name": "LOGIN", "displayName": "User name", "fieldType": {"typeName": "IF_LOGIN"}},
    {"fieldInfoList": [
       {"valueIdentifier": "PASSWORD", "name": "PASSWORD", "displayName": "Password", "fieldType": {"typeName": "IF_PASSWORD"}},
       {"valueIdentifier": "PIN", "name": "PIN", "displayName": "PIN", "fieldType": {"typeName": "TEXT"}, "isOptional": true}]},
    {"valueIdentifiers": ["DAY", "YEAR"], "name": "DOB", "displayName": "Born", "isOptional": true,
     "fieldTypes": [{"typeName": "TEXT"}, {"typeName": "TEXT"}], "sizes": [2, 4]},
    {"valueIdentifier": "REGION", "name": "REGION", "displayName": "Region", "fieldType": {"typeName": "OPTIONS"},
     "validValues": ["n", "s"], "displayValidValues": ["North", "South"]},
    {"valueIdentifier": "NOTE", "name": "NOTE", "displayName": "Note", "fieldType": {"typeName": "UNKNOWN_KIND"}}
  ]})";

// Two required questions of different kinds: the first has a free text answer, the second a fixed
// list of options. The form shows them as a line edit and a pop-up button.
const char* kQuestion = R"({"isMessageAvailable": true, "fieldInfo": {"questionAndAnswerValues": [
    {"question": "Name of your first pet?", "metaData": "Q1", "responseFieldType": "text", "questionFieldType": "label", "isRequired": "true"},
    {"question": "Favourite colour?", "metaData": "Q2", "responseFieldType": "Radio", "answerOptions": ["red", "blue"], "isRequired": "true"}]}})";

// Gives null for a widget of another class, which the tests also use to tell an input's kind: the
// region's pop-up yields null where a text box yields itself.
QLineEdit* edit(QWidget* w)
{
    return qobject_cast<QLineEdit*>(w);
}

} // namespace

class YodleeConnectTest : public ::testing::Test {
protected:
    // The server outlives the single test, so what one test leaves in it is there for the next
    // unless SetUp replaces it.
    static void SetUpTestSuite() { server = new YodleeTestServer(); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(server->isRunning());
        // The facade gets a clock that stands still by itself. Time moves on through pump(), which
        // lets waits between polls pass without real delay.
        clock = std::make_shared<ManualClock>();
        facade = testsupport::startSharedFacade(QStringLiteral("yodlee-connect"), clock);
        ASSERT_TRUE(YodleeBankService::registerIfConfigured());
        // The service keeps state in the process, such as the unused item of a bank, and the
        // server keeps its tokens. Both are reset, so that a test does not depend on those before
        // it.
        YodleeBankService::resetProcessStateForTesting();
        server->call({{"cmd", "expire_tokens"}});
        server->addConsumer(YodleeTestServer::kConsumerLogin, YodleeTestServer::kConsumerPassword);
        // Both bank codes get the same form, so the focus positions used in the tests hold for
        // either bank.
        server->call({{"cmd", "login_form"}, {"bank", "101"}, {"form", obj(kLoginForm)}});
        server->call({{"cmd", "login_form"}, {"bank", "202"}, {"form", obj(kLoginForm)}});
        // Sets how the next added item behaves. A test that needs another course sends its own
        // next_item before it submits the form.
        server->call({{"cmd", "next_item"}, {"data", QJsonObject{{"startStatus", 6}}}});
        // Cleared after the set-up commands, so that soapCalls() does not count requests from
        // earlier tests.
        server->clearLog();
        // The user's consumer exists already.
        YodleeTestServer::giveUserTheConsumer(facade);
        // The navigation controller is given a plain pointer to the root, so the root has to
        // outlive it.
        root = std::make_unique<TLViewController>();
        nav = std::make_unique<TLNavigationController>(root.get());
        nav->view()->setFrame(Rect(0, 0, 760, 560));
    }
    void TearDown() override
    {
        // Taken down from the outside in: the screens, then the controller they were pushed on,
        // then its root. The shared facade is stopped last, after a short spin for work still
        // queued by the screens.
        screens.clear();
        nav.reset();
        root.reset();
        testsupport::spinFor(50ms);
        testsupport::stopSharedFacade();
    }

    // Runs the main loop until done, moving the manual clock on while idle.
    bool pump(const std::function<bool()>& done, double step = 1.0) { return testsupport::pumpAdvancing(*clock, done, step); }
    // The service and the bank are set before the push, since the push puts the screen on show and
    // it needs both to fetch the login form. The controller is handed a plain pointer, so the
    // shared pointer is also kept in screens until TearDown.
    std::shared_ptr<YodleeConnectVC> newConnection(const QString& bank)
    {
        auto screen = YodleeConnectVC::createWithNavController(nav.get());
        screen->setOnlineBankService(OnlineBankServicesFactory::serviceById(YodleeBankService::classServiceId()));
        auto info = std::make_shared<OnlineBankInfo>();
        info->code = bank;
        info->name = QStringLiteral("Bank ") + bank;
        screen->setOnlineBankInfo(info);
        nav->pushViewController(screen.get(), false);
        screens.push_back(screen);
        return screen;
    }
    // Waits for the state and for the end of the request together, because a state can hold while
    // its request is still running, as SubmittingLogin does.
    bool reaches(const std::shared_ptr<YodleeConnectVC>& s, State state)
    {
        return pump([&] { return s->state() == state && !s->isRequestRunning(); });
    }
    // QLineEdit sends textEdited for typing but not for setText(), so the signal is emitted by
    // hand to make the change count as the user's.
    static void type(QWidget* w, const QString& text)
    {
        ASSERT_TRUE(edit(w));
        edit(w)->setText(text);
        emit edit(w)->textEdited(text);
    }
    // With TALLORA_SCREENSHOT_DIR set, keeps a picture of the screen.
    static void shot(const std::shared_ptr<YodleeConnectVC>& s, const char* name)
    {
        const QByteArray dir = qgetenv("TALLORA_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            s->view()->renderToImage().save(QString::fromUtf8(dir) + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
    }
    // Counts the server's log entries for one call by name. Entries without a "soap" value read as
    // an empty string and do not match.
    int soapCalls(const char* name)
    {
        int n = 0;
        for (const QJsonValue& v : server->log())
            n += v.toObject().value("soap").toString() == QLatin1String(name);
        return n;
    }

    static inline YodleeTestServer* server = nullptr;
    std::shared_ptr<ManualClock> clock;
    TalloraManager* facade = nullptr;
    std::unique_ptr<TLViewController> root;
    std::unique_ptr<TLNavigationController> nav;
    // Keeps each screen alive for the length of the test, also those that were never pushed on the
    // navigation controller.
    std::vector<std::shared_ptr<YodleeConnectVC>> screens;
    // The connection the account-choice page was opened with, once it shows.
    YIBankConnectionInfoPtr linked() const
    {
        // Null until the account choice is the top page, and also when that page holds another
        // kind of connection. Tests can therefore poll it for the end of the login, or expect it
        // to be null.
        auto* page = dynamic_cast<SelectOnlineAccountToCreateVC*>(nav->topViewController());
        return page ? std::dynamic_pointer_cast<YIBankConnectionInfo>(page->onlineBankConnectionInfo()) : nullptr;
    }
};

// Follows a first login from the empty form through a refused Next and a running request to the
// account choice, then looks at what was sent and what was remembered.
TEST_F(YodleeConnectTest, ANewConnectionLogsInAndMovesOnToTheAccountChoice)
{
    auto screen = newConnection(QStringLiteral("101"));
    ASSERT_TRUE(reaches(screen, State::LoginForm));
    EXPECT_EQ(screen->userReportInfoTextField()->stringValue(), YodleeTestServer::kConsumerLogin);
    EXPECT_FALSE(screen->isErrorFrameShown());

    // Tab order: the inputs as the tree lists them (the unknown kind has
    // none), then Next and Back.
    const auto chain = screen->focusChain();
    // Eight stops: user name, password, PIN, two parts of the date and the region make six, and
    // Next and Back bring it to eight.
    ASSERT_EQ(chain.size(), 8u);
    EXPECT_EQ(edit(chain[0])->placeholderText(), QStringLiteral("User name"));
    EXPECT_EQ(edit(chain[1])->echoMode(), QLineEdit::Password);
    EXPECT_EQ(edit(chain[2])->placeholderText(), QStringLiteral("PIN"));
    EXPECT_TRUE(edit(chain[3]) && edit(chain[4]));  // the date's parts
    EXPECT_FALSE(edit(chain[5]));                    // the region's pop-up
    EXPECT_EQ(chain[6], screen->nextButton()->qtButton());
    EXPECT_EQ(chain[7], screen->backButton()->qtButton());

    // Next with a required field empty sends nothing.
    screen->tapNext(true);
    // The check comes straight after the tap with no pumping, so a request started by mistake
    // would still be seen as running.
    EXPECT_EQ(screen->state(), State::LoginForm);
    EXPECT_FALSE(screen->isRequestRunning());

    // The ampersand has to come back unchanged in the remembered value at the end.
    type(chain[0], QStringLiteral("me & you"));
    type(chain[1], QStringLiteral("hunter2"));
    // The PIN and the year stay empty. The PIN is the other choice beside the password and the
    // date is optional, so the form can be sent like this.
    type(chain[3], QStringLiteral("05"));
    testsupport::spinFor(900ms);  // the invalid fields' blink ends
    shot(screen, "yodlee-login-form");
    screen->tapNext(true);
    // Nothing has been pumped since the tap, so Next itself must change the state and lock the
    // inputs before it returns.
    EXPECT_EQ(screen->state(), State::SubmittingLogin);
    EXPECT_TRUE(screen->isRequestRunning());
    EXPECT_FALSE(chain[0]->isEnabled());  // inputs wait with the request
    // Next again while the request runs changes nothing.
    screen->tapNext(true);
    EXPECT_EQ(screen->state(), State::SubmittingLogin);
    EXPECT_TRUE(screen->isRequestRunning());

    ASSERT_TRUE(pump([&] { return linked() != nullptr; }));
    // A single call shows that the second Next during the request was ignored and not queued.
    EXPECT_EQ(soapCalls("addItemForContentService1"), 1);
    EXPECT_FALSE(linked()->itemId.isEmpty());
    EXPECT_EQ(linked()->consLogin, YodleeTestServer::kConsumerLogin);
    EXPECT_EQ(linked()->bankInfo->code, QStringLiteral("101"));
    EXPECT_EQ(screen->yodleeService()->connectionInfo(), linked());
    // Only the plain fields are remembered under the new item.
    const auto remembered = OnlineBankLoginFormsManager::sharedManager()->restoreLoginFormFieldsWithFormId(linked()->itemId);
    ASSERT_TRUE(remembered.has_value());
    // The password is left out, and so are the PIN and the year, which were empty. The region is
    // there though nobody touched it: its pop-up starts on "North", and the value kept is "n", not
    // the title.
    EXPECT_EQ(*remembered, (QVariantMap{{"LOGIN", "me & you"}, {"DAY", "05"}, {"REGION", "n"}}));
}

// The item asks a question before the login is complete, so the screen swaps the login form for a
// second one and carries on with the same item.
TEST_F(YodleeConnectTest, ASecurityQuestionIsAnsweredInItsOwnForm)
{
    // Replaces the item behaviour from SetUp. The mfa list is played in order: first the question,
    // then an answer with errorCode 0 and no further question.
    server->call({{"cmd", "next_item"}, {"data", QJsonObject{{"startStatus", 4}, {"mfa", QJsonArray{obj(kQuestion), obj(R"({"errorCode": 0})")}}}}});
    auto screen = newConnection(QStringLiteral("202"));
    ASSERT_TRUE(reaches(screen, State::LoginForm));
    type(screen->focusChain()[0], QStringLiteral("me"));
    type(screen->focusChain()[1], QStringLiteral("secret"));
    screen->tapNext(true);
    ASSERT_TRUE(reaches(screen, State::MFAForm));
    EXPECT_TRUE(screen->loginFormView()->hidden());
    EXPECT_FALSE(screen->mfaFormView()->hidden());
    // The item exists at the proxy before the question is answered, and its id is used below to
    // look up the answers there.
    EXPECT_FALSE(screen->itemIdToRefresh().isEmpty());
    const auto chain = screen->focusChain();
    ASSERT_EQ(chain.size(), 4u);  // the answer, the colour choice, Next, Back
    EXPECT_EQ(edit(chain[0])->placeholderText(), QStringLiteral("Name of your first pet?"));
    auto* colours = dynamic_cast<platform::ui::PopUpButton*>(chain[1]);
    ASSERT_TRUE(colours);
    EXPECT_EQ(colours->titleOfSelectedItem(), QStringLiteral("red"));

    shot(screen, "yodlee-security-question");
    screen->tapNext(true);  // the answer is required
    EXPECT_EQ(screen->state(), State::MFAForm);
    type(chain[0], QStringLiteral("Rex"));
    // Index 1 of "red" and "blue" moves the choice off the preselected "red", so the answer
    // checked below cannot come from the default.
    colours->selectItemAtIndex(1);
    screen->tapNext(true);
    ASSERT_TRUE(pump([&] { return linked() != nullptr; }));
    // The number in each key is the position of the question in the form, so the pet's name must
    // be under 0 and the colour under 1.
    const QJsonObject answers = server->itemState(screen->itemIdToRefresh()).value("mfaAnswers").toArray().first().toObject();
    EXPECT_EQ(answers.value("userResponse.quesAnsDetailArray[0].answer").toString(), QStringLiteral("Rex"));
    EXPECT_EQ(answers.value("userResponse.quesAnsDetailArray[1].answer").toString(), QStringLiteral("blue"));
}

// Shows what becomes of an item whose login failed: the same screen uses it again, and after Back
// a later screen for the bank clears it away.
TEST_F(YodleeConnectTest, AFailedAddRetriesAsAnUpdateAndBackLeavesTheItemForTheNextScreen)
{
    server->call({{"cmd", "next_item"}, {"data", QJsonObject{{"startStatus", 3}}}});
    auto screen = newConnection(QStringLiteral("101"));
    ASSERT_TRUE(reaches(screen, State::LoginForm));
    type(screen->focusChain()[0], QStringLiteral("me"));
    type(screen->focusChain()[1], QStringLiteral("wrong"));
    screen->tapNext(true);
    // The screen is back in LoginForm after a failure, the state it also had before the attempt,
    // so the error frame is what shows that the attempt is over.
    ASSERT_TRUE(pump([&] { return screen->isErrorFrameShown(); }));
    EXPECT_EQ(screen->state(), State::LoginForm);
    EXPECT_EQ(screen->errorText(), LSTR(QStringLiteral("LBL_LOGIN_ERROR_UNEXPECTED")) + QStringLiteral(" (-1)"));
    EXPECT_FALSE(screen->isErrorReportButtonShown());
    shot(screen, "yodlee-error");
    const QString item = screen->itemIdToRefresh();
    // The add created an item at the proxy although the login failed. Its id has to be kept, or
    // the next attempt would create a second one.
    ASSERT_FALSE(item.isEmpty());
    EXPECT_FALSE(screen->loginFormView()->hidden());

    // The next attempt updates the item the first one created.
    screen->tapNext(true);
    // Waits for the update in the server's log as well as for the request to end, so an idle
    // screen that sent nothing does not pass.
    ASSERT_TRUE(pump([&] { return soapCalls("updateCredentialsForItem1") == 1 && !screen->isRequestRunning(); }));
    // Still the one add from the first attempt.
    EXPECT_EQ(soapCalls("addItemForContentService1"), 1);
    EXPECT_EQ(server->itemState(item).value("credentialsUpdated").toInt(), 1);

    // Back: nothing is linked, and the item is left for the next screen of
    // this bank, which removes it at the proxy.
    screen->tapBack();
    EXPECT_FALSE(linked());
    // The id is filed under the bank's code and not with the screen, which is how another screen
    // for bank 101 can find it.
    EXPECT_EQ(YodleeBankService::unusedItemIdForBankCode(QStringLiteral("101")), item);
    auto next = newConnection(QStringLiteral("101"));
    ASSERT_TRUE(pump([&] { return YodleeBankService::unusedItemIdForBankCode(QStringLiteral("101")).isEmpty(); }));
    // An empty state means that the server no longer knows the item, so it was removed there and
    // not just forgotten here.
    EXPECT_TRUE(server->itemState(item).isEmpty());
    ASSERT_TRUE(reaches(next, State::LoginForm));
}

// Hands errors to the screen directly, without the server, and then tests the click counter that
// brings up the report button.
TEST_F(YodleeConnectTest, ErrorTextsByCodeAndTheTenClickReport)
{
    auto screen = newConnection(QStringLiteral("101"));
    ASSERT_TRUE(reaches(screen, State::LoginForm));
    // One row per error code: the text expected in the frame and whether the report button comes
    // with it. For 500 the code is filled into the text and the button shows. The other rows have
    // the code added in brackets, as in " (402)", and no button.
    struct Case {
        int code;
        QString text;
        bool button;
    } cases[] = {
        {500, fillPlaceholders(LSTR(QStringLiteral("LBL_CANT_PROCESS_YOUR_ACCOUNT_DUE_TO_ERROR")), {QStringLiteral("500")}), true},
        {402, LSTR(QStringLiteral("LBL_LOGIN_ERROR_INVALID_CREDENTIALS")) + QStringLiteral(" (402)"), false},
        {427, LSTR(QStringLiteral("LBL_LOGIN_ERROR_VISIT_BANK_SITE")) + QStringLiteral(" (427)"), false},
        {523, LSTR(QStringLiteral("LBL_LOGIN_ERROR_INVALID_MFA_USER_RESPONSE")) + QStringLiteral(" (523)"), false},
        {0, LSTR(QStringLiteral("LBL_LOGIN_ERROR_UNEXPECTED")) + QStringLiteral(" (0)"), false},
    };
    for (const auto& c : cases) {
        screen->moveToErrorState(Error(YIServerErrorDomain, c.code));
        EXPECT_EQ(screen->errorText(), c.text) << c.code;
        EXPECT_EQ(screen->isErrorReportButtonShown(), c.button) << c.code;
        EXPECT_EQ(screen->state(), State::LoginForm) << c.code;
        // A text that still begins with LBL_ would be the key itself and not its translation.
        EXPECT_FALSE(screen->errorText().startsWith(QLatin1String("LBL_"))) << c.code;
    }
    // Ten clicks within 10 s offer the report for the last error (code 0);
    // a click after 10 s starts the count again.
    auto& uiClock = platform::ui::UiClock::shared();
    // The clicks are timed by a clock shared across the process. Manual mode lets the test jump 11
    // s at once, and it has to be switched off again below so that later users of the clock see
    // time pass.
    uiClock.setManual(true);
    auto* frame = screen->errorFrameView();
    // Sends the press straight to the frame and returns once it is handled. There is no release,
    // so the counter must go by the press alone.
    auto click = [frame] {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(frame, &press);
    };
    for (int i = 0; i < 9; ++i)
        click();
    // Nine clicks are on the count when 11 s pass. The next would be the tenth, but it falls
    // outside the 10 s and becomes number 1. Nine more without a further advance make ten, and the
    // report is offered.
    uiClock.advance(11);
    click();  // the count restarts here
    EXPECT_EQ(frame->clicksCount(), 1);
    EXPECT_FALSE(screen->isErrorReportButtonShown());
    for (int i = 0; i < 9; ++i)
        click();
    uiClock.setManual(false);
    EXPECT_TRUE(screen->disableErrorReportingValidation());
    EXPECT_TRUE(screen->isErrorReportButtonShown());
    // The offer adds the button and leaves the text of the last error, code 0, in place.
    EXPECT_EQ(screen->errorText(), LSTR(QStringLiteral("LBL_LOGIN_ERROR_UNEXPECTED")) + QStringLiteral(" (0)"));
    shot(screen, "yodlee-error-report");
}

// Builds a bank login that was linked earlier, both at the server and in the store, and reconnects
// it. The item must be updated under its old id and not added again.
TEST_F(YodleeConnectTest, AReconnectFillsTheRememberedLoginAndUpdatesTheKnownItem)
{
    server->item(QStringLiteral("4711"), {{"consumer", YodleeTestServer::kConsumerLogin}, {"startStatus", 4}});
    auto bank = facade->createOnlineBankForUser(facade->getUser(), YodleeBankService::classServiceId(), QStringLiteral("101"), QStringLiteral("First bank"));
    auto bankUser = facade->createOnlineBankUserForBank(bank, QStringLiteral("4711"), QString());
    auto connection = std::make_shared<YIBankConnectionInfo>();
    connection->consLogin = YodleeTestServer::kConsumerLogin;
    connection->consPassword = YodleeTestServer::kConsumerPassword;
    connection->itemId = QStringLiteral("4711");
    // The connection is stored on the bank user in the service's own format, from which the
    // reconnecting screen gets the item id and the consumer.
    bankUser->setProviderFetchInfo(YodleeBankService().onlineDataFetchInfoForConnection(connection));
    // A password is put among the remembered values on purpose, to show that the form leaves it
    // out even when one is stored.
    UserDefaults::standardUserDefaults()->setObject(QVariantMap{{"LOGIN", "remembered"}, {"PASSWORD", "never"}},
                                                    OnlineBankLoginFormsManager::defaultsKeyForFormId(QStringLiteral("4711")));

    // This screen is not pushed on the navigation controller, so the entry in screens is what
    // keeps it until TearDown.
    auto screen = YodleeConnectVC::createToReconnectBankUser(bankUser);
    screens.push_back(screen);
    EXPECT_FALSE(screen->continueInBackgroundButton()->hidden());
    ASSERT_TRUE(reaches(screen, State::LoginForm));
    const auto chain = screen->focusChain();
    EXPECT_EQ(edit(chain[0])->text(), QStringLiteral("remembered"));
    EXPECT_EQ(edit(chain[1])->text(), QString());  // a password is never filled in
    // The remembered user name is enough for the first field, so typing the password alone must
    // let Next go through.
    type(chain[1], QStringLiteral("new password"));
    screen->tapNext(true);
    ASSERT_TRUE(pump([&] { return server->itemState(QStringLiteral("4711")).value("credentialsUpdated").toInt() == 1 && !screen->isRequestRunning(); }));
    EXPECT_EQ(soapCalls("addItemForContentService1"), 0);
    EXPECT_FALSE(screen->isErrorFrameShown());
    EXPECT_FALSE(linked());  // a reconnect closes instead of choosing accounts
}

// Refreshes a linked account in two cases where the user is needed. Both end at the login form,
// but just the item that is gone at the provider costs the account its link and shows an error.
TEST_F(YodleeConnectTest, ARefreshThatNeedsTheUserAsksForTheLoginOrUnlinksAGoneItem)
{
    // item is the state given to the server, summaryHook an answer forced on one of its calls,
    // state where the screen must come to rest, and unlinked whether the account must lose its
    // online link.
    struct Case {
        const char* name;
        QString itemId;
        QJsonObject item;
        QJsonObject summaryHook;  // forced answer of the item summary, when set
        State state;
        bool unlinked;
    } cases[] = {
        {"credentials rejected", "4801", {{"startStatus", 4}, {"statusCode", 402}}, {}, State::LoginForm, false},
        {"item gone at the provider", "4802", {}, {{"body", obj(R"({"Error": [{"errorDetail": "Argument value not found: 4802"}]})")}}, State::LoginForm, true},
    };
    for (const auto& c : cases) {
        QJsonObject state = c.item;
        // The item is entered under the same consumer that the stored connection logs in with.
        state.insert("consumer", YodleeTestServer::kConsumerLogin);
        server->item(c.itemId, state);
        // Just the second case has a hook. Its forced error text names item 4802, the id being
        // refreshed.
        if (!c.summaryHook.isEmpty())
            server->force(QStringLiteral("jsonsdk/DataService/getItemSummaryForItem1"), c.summaryHook);
        auto bank = facade->onlineBankForOnlineBankingServiceId(YodleeBankService::classServiceId(), QStringLiteral("101"));
        // Both cases run on one store, so the second finds the bank made by the first and adds its
        // own user to it.
        if (!bank)
            bank = facade->createOnlineBankForUser(facade->getUser(), YodleeBankService::classServiceId(), QStringLiteral("101"), QStringLiteral("First bank"));
        auto bankUser = facade->createOnlineBankUserForBank(bank, c.itemId, QString());
        auto connection = std::make_shared<YIBankConnectionInfo>();
        connection->consLogin = YodleeTestServer::kConsumerLogin;
        connection->consPassword = YodleeTestServer::kConsumerPassword;
        connection->itemId = c.itemId;
        bankUser->setProviderFetchInfo(YodleeBankService().onlineDataFetchInfoForConnection(connection));
        auto account = facade->createAccountOfClass(QStringLiteral("BankChequeAccount"), facade->getUser(), QStringLiteral("Linked ") + c.itemId, QString(), 0,
                                                    QStringLiteral("USD"), 1, 0, true, false, {}, true, QString(), {}, std::nullopt, true);
        auto online = facade->createOnlineBankAccountForBankUser(bankUser);
        // The link is set from both sides, on the online account and on the account itself. The
        // second is the one read below to see whether it was removed.
        online->setAccount(account);
        account->setOnlineBankAccount(online);

        auto screen = YodleeConnectVC::createToRefreshAccount(account);
        screens.push_back(screen);
        ASSERT_TRUE(pump([&] { return screen->state() == c.state && !screen->isRequestRunning(); })) << c.name;
        // Compares two truth values, so one line covers both cases: the link must be gone in the
        // second and still there in the first. The account itself must survive either way.
        EXPECT_EQ(account->onlineBankAccount() == nullptr, c.unlinked) << c.name;
        EXPECT_FALSE(account->isDeleted()) << c.name;
        if (!c.unlinked) {
            // The login is asked for again, with no error shown.
            EXPECT_TRUE(screen->loginFormRootField() != nullptr) << c.name;
            EXPECT_FALSE(screen->isErrorFrameShown()) << c.name;
        } else {
            // With the item gone the form is shown together with an error, unlike the plain
            // request to log in again.
            EXPECT_TRUE(screen->isErrorFrameShown()) << c.name;
        }
    }
}
