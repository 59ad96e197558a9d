// The Sync menu and the sync-account sheets on real widgets, against the sync
// test service on 127.0.0.1: menu titles and state both ways, the log-in
// sheet's checks (nothing sent for bad input), its log-in without freezing
// and its Cancel, the data question, the password change, the privacy
// page's address rule and the first-sync sheet's Cancel.
#include "SheetPictures.h"
#include "support/AlertAnswerer.h"
#include "support/SyncServerSuite.h"
#include "support/FacadeFixture.h"
#include "support/TestSupport.h"
#include "app/settings/sync/SyncBackupSettingsViewController.h"
#include "core/foundation/FSHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/FacadeSubsystems.h"
#include "support/OperationFieldsBuilder.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/User.h"
#include "core/model/DataAccessor.h"
#include "platform/store/ManagedObjectContext.h"
#include "core/sync/engine/SyncEngine.h"
#include "platform/foundation/Configuration.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Menu.h"
#include "platform/ui/PopUpButton.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"

#include <QDir>
#include <QFile>
#include <QDirIterator>
#include <QJsonArray>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using platform::ui::Menu;
using platform::ui::MenuItem;

namespace {

// Each test gets its own account on the test service shared by the suite, its own book, a window
// and the controller under test. A small menu built by hand stands in for the program's Sync menu,
// so titles and states can be read without opening it. The tests click through the controls and
// read the result at once where the code answers directly. Where an answer has to come back from
// the service they spin the event loop until a condition holds. The sheets belong to the
// controller: the pointers it hands out are borrowed and must not be used once the sheet has
// closed.
class SyncScreensTest : public testsupport::SyncServerSuite {
protected:
    // The service has to be up and the client pointed at it before an account is added or the
    // facade starts. A failed ASSERT here makes gtest skip the test body but still run TearDown,
    // which may then find the window and the controller null.
    void SetUp() override
    {
        ASSERT_TRUE(s_server->isRunning());
        pointClientAtServer();
        s_server->call({{"cmd", "set"}, {"app_version", 265}});
        login = addFreshAccount(QStringLiteral("screens"));
        // The running test's name goes into the name given to the facade, so two tests of this
        // suite do not ask for the same one.
        facade = testsupport::startSharedFacade(QStringLiteral("sync-screens-") +
                                                QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        mainWindow = std::make_unique<platform::ui::Window>(Rect{0, 0, 1000, 700});
        mainWindow->makeKeyAndOrderFront();
        screens = SyncBackupSettingsViewController::createWithWindow(mainWindow.get());
        SyncAccountScreens::setShared(screens.get());
        menu = std::make_unique<Menu>(QStringLiteral("Sync"));
        // A null action marks the separator. The other items get a tag and an action but an empty
        // title, so a title read later can only have come from validation.
        for (auto [tag, action] : std::vector<std::pair<long, const char*>>{{690068, "tapCreateAccount:"}, {0, nullptr},
                                                                           {690070, "toggleLogin:"}, {690071, "tapChangePassword:"},
                                                                           {690072, "tapAdvanced:"}}) {
            if (!action) {
                menu->addItem(MenuItem::separatorItem());
                // The separator is tagged after it is added, through its place in the menu: with
                // one item before it the count is now 2, so it is found at index 1. The tests look
                // it up as 690069.
                menu->itemAtIndex(menu->numberOfItems() - 1)->setTag(SyncBackupSettingsViewController::kStatusSeparatorTag);
                continue;
            }
            auto item = std::make_unique<MenuItem>(QString(), QString::fromLatin1(action));
            item->setTag(tag);
            menu->addItem(std::move(item));
        }
    }
    void TearDown() override
    {
        // The controller was given a bare pointer to the window, so it goes first. The short spin
        // lets events still queued from both run while the facade is there, and the facade stops
        // last.
        screens.reset();
        mainWindow.reset();
        testsupport::spinFor(20ms);
        testsupport::stopSharedFacade();
    }

    MenuItem* item(long tag) { return menu->itemWithTag(tag); }
    // Validation does two jobs: it returns whether the item is enabled and it rewrites the item's
    // title. Call it before reading a title, or the text is that of the last validation. The
    // separator is not validated itself; its hidden state is read after 690068 has been.
    bool validate(long tag) { return screens->validateSyncMenuItem(item(tag)); }

    // Works only while logged out. With sync on, the same toggleLogin() asks the log-out question
    // instead of opening this sheet.
    SyncLoginToAccountSettingsViewController* openLogin()
    {
        screens->toggleLogin();
        return screens->loginSheet();
    }
    // Returns straight after the click, with the request possibly still running. Callers look at
    // isBusy() to see whether one was started, and spin for its end.
    void typeAndLogIn(SyncLoginToAccountSettingsViewController* sheet, const QString& email, const QString& password)
    {
        sheet->emailTextField()->setStringValue(email);
        sheet->passwordTextField()->setStringValue(password);
        sheet->defaultButton()->performClick();
    }
    // Logs this computer in to the test account through the sheet.
    void logInThroughTheSheet()
    {
        auto* sheet = openLogin();
        ASSERT_TRUE(sheet);
        typeAndLogIn(sheet, login, QStringLiteral("secret1"));
        // Waits for sync to be on, not for the sheet to close, so a test that opens another sheet
        // next closes this one itself. A failed ASSERT leaves only this helper, which is why
        // callers check HasFatalFailure() afterwards.
        ASSERT_TRUE(testsupport::spinUntil([&] { return facade->isSyncEnabled(); }, 20s));
    }

    QString login;
    // Borrowed from startSharedFacade() and ended by stopSharedFacade(); not to be deleted here.
    TalloraManager* facade = nullptr;
    std::unique_ptr<platform::ui::Window> mainWindow;
    std::unique_ptr<SyncBackupSettingsViewController> screens;
    std::unique_ptr<Menu> menu;
};

// Walks the same items through logged out, logged in and logged out again. Logged in, the sign-up
// item becomes a disabled status line with the login and the last update, and the separator shows.
TEST_F(SyncScreensTest, TheSyncMenuBothWays)
{
    EXPECT_TRUE(validate(690068));
    EXPECT_EQ(item(690068)->title(), LSTR(QStringLiteral("BTN_SIGN_UP")));
    EXPECT_TRUE(item(690069)->isHidden());
    EXPECT_TRUE(validate(690070));
    EXPECT_EQ(item(690070)->title(), LSTR(QStringLiteral("BTN_LOGIN")));
    EXPECT_FALSE(validate(690071));
    EXPECT_FALSE(validate(690072));  // no receipts storage is configured
    EXPECT_TRUE(screens->updateLastSyncDate().endsWith(LSTR(QStringLiteral("LBL_NEVER"))));

    logInThroughTheSheet();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(validate(690068));
    EXPECT_TRUE(item(690068)->title().contains(login)) << item(690068)->title().toStdString();
    EXPECT_TRUE(item(690068)->title().contains(LSTR(QStringLiteral("LBL_LAST_UPDATE_A"))));
    EXPECT_FALSE(item(690069)->isHidden());
    EXPECT_TRUE(validate(690070));
    EXPECT_EQ(item(690070)->title(), LSTR(QStringLiteral("BTN_LOG_OUT")));
    EXPECT_TRUE(validate(690071));

    // Log-out asks; Cancel keeps the account, the other button leaves it.
    AlertAnswerer answers;
    // The answers are used up in order, one for each alert, so the first toggleLogin() meets
    // Cancel and the second Log Out. Both calls return with the question already answered, so the
    // state can be checked without spinning.
    answers.answers = {LSTR(QStringLiteral("BTN_CANCEL")), LSTR(QStringLiteral("BTN_LOG_OUT"))};
    screens->toggleLogin();
    EXPECT_TRUE(facade->isSyncEnabled());
    screens->toggleLogin();
    EXPECT_FALSE(facade->isSyncEnabled());
    ASSERT_EQ(answers.seen.size(), 2u);
    EXPECT_EQ(answers.seen[0].message, LSTR(QStringLiteral("ALERT_SYNC_LOGOUT")));
}

// Records the sync keeps failing to read stop every update; the Sync menu's
// status line says so until they read.
TEST_F(SyncScreensTest, TheStatusLineSaysWhenRecordsCannotBeRead)
{
    logInThroughTheSheet();
    ASSERT_FALSE(HasFatalFailure());
    const auto engine = SyncEngine::shared();
    ASSERT_TRUE(engine);
    // One record is put into the account so that a cycle has something to read; the "1" filled
    // into the expected text below is this record.
    s_server->call({{"cmd", "seed"}, {"email", login},
                    {"commands", QJsonArray{QJsonObject{{"command", 0}, {"gid", "screens-remote-1"}, {"type", 8},
                                                        {"plain", QStringLiteral("<objectData objectGID='screens-remote-1' name='Baker'></objectData>")}}}}});
    const QString said = fillPlaceholders(LSTR(QStringLiteral("LBL_SYNC_RECORDS_UNREADABLE_A")), {QStringLiteral("1")});
    // The bad reply is forced for exactly as many checkouts as the loop makes. The cycle after the
    // loop therefore gets a proper reply, and the last part of the test depends on that.
    s_server->force(QStringLiteral("Checkout"), {{"mode", "wrong_key"}}, SyncEngine::kUnreadableCyclesToReport);
    // The title is checked before each cycle, so pass i sees the state after i failures. Were the
    // limit 3, the passes would check after 0, 1 and 2 failures and expect no notice, and the
    // check below the loop would come after the third, when it must appear.
    for (int i = 0; i < SyncEngine::kUnreadableCyclesToReport; ++i) {
        validate(690068);
        EXPECT_FALSE(item(690068)->title().contains(said)) << i;
        EXPECT_EQ(engine->cycleNow(facade->getUser()).outcome, SyncCycleOutcome::UnreadableRecords) << i;
    }
    EXPECT_FALSE(validate(690068));
    EXPECT_TRUE(item(690068)->title().contains(login));
    EXPECT_TRUE(item(690068)->title().contains(said)) << item(690068)->title().toStdString();
    const QString pictures = qEnvironmentVariable("TALLORA_SCREENSHOT_DIR");
    if (!pictures.isEmpty()) {
        // The menu as it shows, taken once it is on screen.
        QTimer taker;
        // Polls because the menu may not be up at the first tick. The timer stops before the
        // picture is taken, so it is taken once, and cancelTracking() then lets the pop-up call
        // below return.
        QObject::connect(&taker, &QTimer::timeout, [&] {
            QMenu* shown = menu->trackingMenu();
            if (!shown || !shown->isVisible())
                return;
            taker.stop();
            QDir().mkpath(pictures);
            shown->grab().save(pictures + QStringLiteral("/sync-menu-unreadable.png"));
            menu->cancelTracking();
        });
        // Must start before the pop-up call, which holds control while the menu is tracked;
        // started after it, nothing would take the picture or close the menu.
        taker.start(20);
        menu->popUpMenuPositioningItem(item(690068), {20, 20}, nullptr);
    }

    // The forced replies are used up, so this cycle reads the record. One good cycle is enough to
    // take the notice away at the next validation.
    EXPECT_EQ(engine->cycleNow(facade->getUser()).outcome, SyncCycleOutcome::Updated);
    validate(690068);
    EXPECT_FALSE(item(690068)->title().contains(said)) << item(690068)->title().toStdString();
}

TEST_F(SyncScreensTest, BadInputIsRefusedBeforeAnythingIsSent)
{
    auto* sheet = openLogin();
    ASSERT_TRUE(sheet);
    keepPicture(sheet->view(), QStringLiteral("sync-login"));
    // The field may have no line edit of its own, which is accepted; if it has one, it must hide
    // what is typed.
    EXPECT_TRUE(sheet->passwordTextField()->lineEdit() == nullptr ||
                sheet->passwordTextField()->lineEdit()->echoMode() == QLineEdit::Password);
    s_server->clearLog();
    // 250 letters and the 12 characters of "@example.com" make 262. The address is well formed
    // otherwise, so its length is what gets it refused.
    const QString longAddress = QString(250, QLatin1Char('a')) + QStringLiteral("@example.com");
    struct Case {
        QString email;
        QString password;
        // How many fields validateFields() must report: 1 when the address or the password alone
        // is bad, 2 when both are empty. Three spaces count as no password.
        size_t invalid;
    };
    for (const Case& c : {Case{QStringLiteral("not an address"), QStringLiteral("secret1"), 1},
                          Case{longAddress, QStringLiteral("secret1"), 1},
                          Case{login, QStringLiteral("   "), 1},
                          Case{QString(), QString(), 2}}) {
        typeAndLogIn(sheet, c.email, c.password);
        EXPECT_FALSE(sheet->isBusy());
        EXPECT_EQ(sheet->validateFields().size(), c.invalid) << c.email.left(40).toStdString();
    }
    // Gives a request that was wrongly queued the time to reach the service before its log is
    // read; without the wait an empty log would prove little.
    testsupport::spinFor(50ms);
    EXPECT_EQ(s_server->log().size(), 0);
    EXPECT_FALSE(facade->dataAccessor()->managedObjectContext()->hasChanges());
    EXPECT_FALSE(facade->isSyncEnabled());
    EXPECT_FALSE(sync_sheets::isValidEmail(longAddress));
    EXPECT_TRUE(sync_sheets::isValidEmail(sync_sheets::normalizedEmail(QStringLiteral("  Ann.Lee+x@Example.COM \n"))));
}

TEST_F(SyncScreensTest, LogInRunsWithoutFreezingShowsTheReasonAndKeepsThePasswordOutOfTheBook)
{
    auto* sheet = openLogin();
    ASSERT_TRUE(sheet);
    // A refusal: the service's reason in the result line, the forgot button shown.
    typeAndLogIn(sheet, QStringLiteral("  ") + login.toUpper(), QStringLiteral("wrong-one"));
    // The address went in with leading spaces and in capitals. The sheet writes the trimmed,
    // lower-case form back into the field at the click, before any answer has come.
    EXPECT_EQ(sheet->emailTextField()->stringValue(), login);
    // These states last only while the request runs, so they are read before the event loop is
    // spun. Cancel has to stay usable for the user to get out of a slow log-in.
    EXPECT_TRUE(sheet->isBusy());
    EXPECT_FALSE(sheet->defaultButton()->isEnabled());
    EXPECT_TRUE(sheet->cancelButton()->isEnabled());
    keepPicture(sheet->view(), QStringLiteral("sync-login-busy"));
    ASSERT_TRUE(testsupport::spinUntil([&] { return !sheet->isBusy(); }, 20s));
    EXPECT_EQ(sheet->resultLabel()->stringValue(), QStringLiteral("Wrong e-mail or password"));  // the service's own words
    EXPECT_FALSE(sheet->forgotPasswordButton()->isHidden());
    EXPECT_FALSE(facade->isSyncEnabled());
    keepPicture(sheet->view(), QStringLiteral("sync-login-refused"));

    typeAndLogIn(sheet, login, QStringLiteral("secret1"));
    ASSERT_TRUE(testsupport::spinUntil([&] { return facade->isSyncEnabled(); }, 20s));
    // The running program can still get at the password, while the user's stored field stays
    // empty. The file search below checks the same on disk.
    EXPECT_EQ(facade->getUser()->syncPassword(), QStringLiteral("secret1"));
    EXPECT_TRUE(facade->getUser()->storedSyncPassword().isEmpty());
    // Saved first, so that the search reads the book as it is after the log-in.
    facade->saveData();
    // Neither the book, its journal nor the settings files hold the password.
    QDirIterator files(FSHelper::applicationRootDirectory(), QDir::Files, QDirIterator::Subdirectories);
    int looked = 0;
    while (files.hasNext()) {
        QFile f(files.next());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // Files that cannot be opened are skipped, so the count shows that at least one was really
        // read and the search did not pass on an empty folder.
        ++looked;
        EXPECT_FALSE(f.readAll().contains("secret1")) << f.fileName().toStdString();
    }
    EXPECT_GT(looked, 0);
}

TEST_F(SyncScreensTest, CancelDropsARunningLogIn)
{
    auto* sheet = openLogin();
    ASSERT_TRUE(sheet);
    typeAndLogIn(sheet, login, QStringLiteral("secret1"));
    // The log-in must still be running here, or Cancel would have nothing to drop and the test
    // would prove nothing.
    ASSERT_TRUE(sheet->isBusy());
    sheet->cancelButton()->performClick();
    EXPECT_EQ(screens->loginSheet(), nullptr);
    // Long enough for the service's answer to the dropped log-in to arrive; arriving late, it must
    // not turn sync on.
    testsupport::spinFor(1500ms);
    EXPECT_FALSE(facade->isSyncEnabled());
}

TEST_F(SyncScreensTest, ADeviceWithABookIsAskedAndKeepsItAsALocalUser)
{
    // The account already holds data of another device.
    s_server->call({{"cmd", "seed"}, {"email", login},
                    {"commands", QJsonArray{QJsonObject{{"command", 0}, {"gid", "remote-1"}, {"type", 8},
                                                        {"plain", QStringLiteral("<objectData objectGID='remote-1' name='Baker'></objectData>")}}}}});
    // Kept so that the user from before the log-in can still be compared and looked into once
    // another user has become the current one. The cash account added next gives this computer
    // data of its own, so both sides have something and the question comes up.
    auto local = facade->getUser();
    ASSERT_TRUE(testsupport::AccountEntry().name(QStringLiteral("Wallet")).currency(QStringLiteral("USD")).createCash(*facade, local));
    AlertAnswerer answers;
    answers.answers = {LSTR(QStringLiteral("BTN_KEEP_FOR_LOCAL_USER"))};
    answers.onAlert = [](TLAlertView* alert) { keepPicture(alert->window()->contentView(), QStringLiteral("sync-data-question")); };
    logInThroughTheSheet();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0].message, LSTR(QStringLiteral("AlERT_WHAT_TO_DO_WITH_EXIST_DATA")));
    EXPECT_NE(facade->getUser(), local);
    EXPECT_EQ(local->accounts().size(), 1u);  // kept here, as the local user's
}

TEST_F(SyncScreensTest, PasswordChangeChecksTheOldOneThenChangesItOnTheService)
{
    logInThroughTheSheet();
    ASSERT_FALSE(HasFatalFailure());
    // The log-in helper stops waiting as soon as sync is on, so the sheet is closed here before
    // the next one opens.
    screens->closeLoginSheet();
    ASSERT_TRUE(validate(690071));
    screens->tapChangePassword();
    auto* sheet = screens->changePasswordSheet();
    ASSERT_TRUE(sheet);
    AlertAnswerer answers;
    s_server->clearLog();
    struct Case {
        QString old, fresh, confirm, alert;
    };
    // Each case breaks one rule and expects its own alert. "Secret1" differs from the real
    // password in one capital, so the comparison minds case; "short" has 5 characters. As
    // neighbouring cases expect different alerts, a case that raised none would find the previous
    // message and fail.
    for (const Case& c : {Case{QStringLiteral("Secret1"), QStringLiteral("newpass1"), QStringLiteral("newpass1"),
                               QStringLiteral("ALERT_INCORRECT_PASSWORD_TRY_AGAIN")},
                          Case{QStringLiteral("secret1"), QString(), QString(), QStringLiteral("ALERT_FILL_ALL_FIELDS")},
                          Case{QStringLiteral("secret1"), QStringLiteral("short"), QStringLiteral("short"), QStringLiteral("ALERT_PASSWORD_6_CHARS")},
                          Case{QStringLiteral("secret1"), QStringLiteral("newpass1"), QStringLiteral("newpass2"),
                               QStringLiteral("PASSWORD_DOES_NOT_MATCH")}}) {
        sheet->oldPasswordTextField()->setStringValue(c.old);
        sheet->passwordTextField()->setStringValue(c.fresh);
        sheet->confirmNewPasswordTextField()->setStringValue(c.confirm);
        sheet->defaultButton()->performClick();
        ASSERT_FALSE(answers.seen.empty());
        EXPECT_EQ(answers.seen.back().message, LSTR(c.alert));
        EXPECT_FALSE(sheet->isBusy());
    }
    EXPECT_EQ(s_server->log().size(), 0);  // each refused here, nothing sent
    EXPECT_EQ(facade->getUser()->syncPassword(), QStringLiteral("secret1"));
    EXPECT_FALSE(sheet->forgotPasswordButton()->isHidden());
    sheet->passwordTextField()->setStringValue(QStringLiteral("abcdef"));
    // Called by hand to stand for the user's typing, after the text was set from code; the
    // strength display is expected to show after it.
    sheet->controlTextDidChange();
    EXPECT_FALSE(sheet->passwordStrength()->isHidden());
    keepPicture(sheet->view(), QStringLiteral("sync-change-password"));

    // The spaces around the old password are put there on purpose: they must not make it count as
    // wrong.
    sheet->oldPasswordTextField()->setStringValue(QStringLiteral(" secret1 "));
    sheet->passwordTextField()->setStringValue(QStringLiteral("newpass1"));
    sheet->confirmNewPasswordTextField()->setStringValue(QStringLiteral("newpass1"));
    sheet->defaultButton()->performClick();
    // The sheet closes itself once the change has gone through, so the borrowed pointer is not
    // used after this. The new password is then checked both on the service and in the running
    // program.
    ASSERT_TRUE(testsupport::spinUntil([&] { return screens->changePasswordSheet() == nullptr; }, 20s));
    EXPECT_EQ(s_server->account(login).value("password").toString(), QStringLiteral("newpass1"));
    EXPECT_EQ(facade->getUser()->syncPassword(), QStringLiteral("newpass1"));
}

TEST_F(SyncScreensTest, SignUpNeedsAConfiguredHttpsPrivacyPage)
{
    struct Case {
        QString url;
        bool ok;
    };
    // The refused addresses are none at all, plain http, another path, and one with a user name
    // before the host. The last case differs from each of those in that one point and is accepted.
    for (const Case& c : {Case{QString(), false}, Case{QStringLiteral("http://example.com/support/privacy-policy/"), false},
                          Case{QStringLiteral("https://example.com/other/"), false},
                          Case{QStringLiteral("https://user@example.com/support/privacy-policy/"), false},
                          Case{QStringLiteral("https://example.com/support/privacy-policy/"), true}}) {
        platform::setConfigurationValue(QStringLiteral("SyncPrivacyPolicyURL"), c.url);
        EXPECT_EQ(TLOnlinePrivacyPolicyAcceptViewController::privacyPolicyURL().isValid(), c.ok) << c.url.toStdString();
    }
    // None configured: sign-up says so and opens nothing.
    platform::setConfigurationValue(QStringLiteral("SyncPrivacyPolicyURL"), QString());
    AlertAnswerer answers;
    screens->tapCreateAccount();
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0].message, LSTR(QStringLiteral("LBL_SYNC_SIGNUP_NOT_CONFIGURED")));
    EXPECT_EQ(screens->privacySheet(), nullptr);

    // Configured: the privacy sheet allows that origin alone, then sign-up follows.
    platform::setConfigurationValue(QStringLiteral("SyncPrivacyPolicyURL"), QStringLiteral("https://127.0.0.1:1/support/privacy-policy/"));
    screens->tapCreateAccount();
    auto* privacy = screens->privacySheet();
    ASSERT_TRUE(privacy);
    // A reference into the privacy sheet's web view, so it is read only before the sheet is
    // accepted below. The page itself need not load, as the rules are asked directly.
    const auto& policy = privacy->privacyPolicyWebView()->policy();
    EXPECT_FALSE(policy.allowsNavigation);
    EXPECT_TRUE(policy.allowsUrl(QUrl(QStringLiteral("https://127.0.0.1:1/support/privacy-policy/"))));
    EXPECT_FALSE(policy.allowsUrl(QUrl(QStringLiteral("https://example.org/"))));
    keepPicture(privacy->view(), QStringLiteral("sync-privacy"));
    privacy->defaultButton()->performClick();
    EXPECT_EQ(screens->privacySheet(), nullptr);
    auto* signUp = screens->createAccountSheet();
    ASSERT_TRUE(signUp);
    // The two choosers never offer the same question.
    EXPECT_FALSE(SyncCreateAccountSettingsViewController::questionsExcept(signUp->question2Button()->titleOfSelectedItem())
                     .contains(signUp->question2Button()->titleOfSelectedItem()));
    EXPECT_EQ(signUp->question1Button()->titleOfSelectedItem(), LSTR(QStringLiteral("SYNC_SECURITY_QUESTION1")));
    EXPECT_EQ(signUp->question2Button()->titleOfSelectedItem(), LSTR(QStringLiteral("SYNC_SECURITY_QUESTION2")));
    keepPicture(signUp->view(), QStringLiteral("sync-sign-up"));

    // Bad input is refused here: nothing reaches the service.
    s_server->clearLog();
    struct Bad {
        QString email, password, confirm, answer;
    };
    // One fault a case: a malformed address, passwords that differ, a password of 5 characters,
    // and an answer of spaces alone. The second answer is always good, so it cannot be what causes
    // a refusal.
    for (const Bad& b : {Bad{QStringLiteral("not an address"), QStringLiteral("longpass1"), QStringLiteral("longpass1"), QStringLiteral("Rex")},
                         Bad{QStringLiteral("ann@example.com"), QStringLiteral("longpass1"), QStringLiteral("longpass2"), QStringLiteral("Rex")},
                         Bad{QStringLiteral("ann@example.com"), QStringLiteral("short"), QStringLiteral("short"), QStringLiteral("Rex")},
                         Bad{QStringLiteral("ann@example.com"), QStringLiteral("longpass1"), QStringLiteral("longpass1"), QStringLiteral("  ")}}) {
        signUp->emailTextField()->setStringValue(b.email);
        signUp->passwordTextField()->setStringValue(b.password);
        signUp->passwordConfirmTextField()->setStringValue(b.confirm);
        signUp->answer1TextField()->setStringValue(b.answer);
        signUp->answer2TextField()->setStringValue(QStringLiteral("Leeds"));
        signUp->defaultButton()->performClick();
        // The confirmation is printed too, since three of the cases share one address.
        EXPECT_FALSE(signUp->isBusy()) << b.email.toStdString() << " " << b.confirm.toStdString();
    }
    testsupport::spinFor(50ms);
    EXPECT_EQ(s_server->log().size(), 0);
    EXPECT_FALSE(facade->isSyncEnabled());

    // A sign-up that the service takes logs in at once; the password is not kept here afterwards.
    const QString fresh = QStringLiteral("fresh%1@example.com").arg(++s_accounts);
    signUp->emailTextField()->setStringValue(fresh);
    signUp->passwordTextField()->setStringValue(QStringLiteral("longpass1"));
    signUp->passwordConfirmTextField()->setStringValue(QStringLiteral("longpass1"));
    signUp->answer1TextField()->setStringValue(QStringLiteral("Rex"));
    signUp->answer2TextField()->setStringValue(QStringLiteral("Leeds"));
    signUp->defaultButton()->performClick();
    ASSERT_TRUE(testsupport::spinUntil([&] { return facade->isSyncEnabled(); }, 20s));
    EXPECT_EQ(facade->getUser()->syncLogin(), fresh);
    EXPECT_FALSE(screens->holdsCreatedPassword());
}

TEST_F(SyncScreensTest, FirstSyncSheetCancelAsksThenLeavesTheAccount)
{
    logInThroughTheSheet();
    ASSERT_FALSE(HasFatalFailure());
    // The sheet is opened directly and its progress set by hand, so its state does not hang on how
    // fast a real first sync runs.
    screens->showInitialSyncProgress(mainWindow.get());
    auto* progress = screens->initialSyncProgress();
    ASSERT_TRUE(progress);
    screens->setInitialSyncProgressValue(0.4);
    screens->setInitialSyncProgressMessage(QStringLiteral("Receiving changes…"));
    EXPECT_DOUBLE_EQ(progress->progressValue(), 0.4);
    keepPicture(progress->view(), QStringLiteral("sync-first-sync"));
    AlertAnswerer answers;
    // The first tapCancel() is answered with continue and leaves sync on; the second is answered
    // with cancel and logs the account out.
    answers.answers = {LSTR(QStringLiteral("BTN_CONTINUE_SYNC")), LSTR(QStringLiteral("BTN_CANCEL"))};
    progress->tapCancel();
    EXPECT_FALSE(progress->cancelButton()->isEnabled());  // continue: stays off
    EXPECT_TRUE(facade->isSyncEnabled());
    // Turned on by hand, because the continue answer has left the button off.
    progress->cancelButton()->setEnabled(true);
    progress->tapCancel();
    EXPECT_FALSE(facade->isSyncEnabled());
    EXPECT_TRUE(progress->cancelButton()->isEnabled());
    screens->dismissInitialSyncProgress();
}

} // namespace
