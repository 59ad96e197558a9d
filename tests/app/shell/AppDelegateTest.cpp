// The application's states at launch and during the run, the migration
// window and the failure status of the main loop.
#include "support/AlertAnswerer.h"
#include "FakeShellFacade.h"
#include "app/settings/PinProtectionMenuController.h"
#include "app/shell/RootStartNotice.h"
#include "app/shell/ShellPeers.h"
#include "core/foundation/TLDefaultsStorage.h"
#include "core/manager/FacadeClock.h"
#include "platform/system/IdleTime.h"
#include "app/shell/macTalloraAppDelegate.h"
#include "app/toolkit/ApplicationHost.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/SyncClientConfig.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/ValueObject.h"
#include "platform/ui/Application.h"
#include "support/TestSupport.h"

#include <QEventLoop>
#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QTextDocument>
#include <QToolTip>
#include <QLineEdit>
#include <QTimer>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace std::chrono_literals;
using platform::ui::Application;

namespace {

class AppDelegateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::standardUserDefaults()->removeAllObjects();
        delegate = std::make_unique<macTalloraAppDelegate>();
        Application::shared()->setDelegate(delegate.get());
        Application::shared()->setExitHandler([this](int status) { exits.push_back(status); });
    }
    void TearDown() override
    {
        Application::shared()->setExitHandler(nullptr);
        delegate.reset();
    }
    FakeShellFacade facade;
    std::unique_ptr<macTalloraAppDelegate> delegate;
    std::vector<int> exits;
};

} // namespace

TEST_F(AppDelegateTest, ANormalLaunchShowsTheMainInterface)
{
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(delegate->appState(), AppStateMainInterface);
    EXPECT_TRUE(facade.started);
    ASSERT_NE(delegate->mainWindowController(), nullptr);
    EXPECT_TRUE(delegate->mainWindowController()->window()->isVisible());
    EXPECT_FALSE(delegate->mainWindowController()->isPasswordScreenVisible());
    EXPECT_EQ(delegate->migrationWizardViewController(), nullptr);
    EXPECT_TRUE(UserDefaults::standardUserDefaults()->boolForKey(QStringLiteral("isHttpsEnabled")));
    EXPECT_EQ(macTalloraAppDelegate::sharedDelegate(), delegate.get());
    EXPECT_EQ(Application::shared()->mainWindow(), delegate->mainWindowController()->window());
    // The dock icon in state 4 without a PIN changes nothing.
    EXPECT_TRUE(delegate->applicationShouldHandleReopen());
    EXPECT_EQ(delegate->appState(), AppStateMainInterface);
}

TEST_F(AppDelegateTest, APinLocksTheWindowUntilTheRightPinIsEntered)
{
    facade.pin = QStringLiteral("2468");
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(delegate->appState(), AppStatePinScreen);
    auto* pin = static_cast<PinProtectionMenuController*>(delegate->pinProtectionController());
    ASSERT_TRUE(pin->isShowing());
    EXPECT_TRUE(delegate->mainWindowController()->isPasswordScreenVisible());
    EXPECT_TRUE(delegate->mainWindowController()->sideBarHolder()->hidden());
    View* entry = pin->passwordViewController()->view();
    auto type = [&](const QString& digits) {
        for (QChar c : digits) {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_0 + c.digitValue(), Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(entry, &key);
        }
    };
    type(QStringLiteral("1111"));
    ASSERT_TRUE(testsupport::spinUntil([&] { return !pin->passwordViewController()->isChecking(); }, 10s));
    EXPECT_EQ(delegate->appState(), AppStatePinScreen);
    EXPECT_EQ(pin->passwordViewController()->enteredLength(), 0);
    // A wrong PIN is said, until the next digit.
    EXPECT_EQ(pin->passwordViewController()->lblEnterPIN()->stringValue(), LSTR(QStringLiteral("LBL_WRONG_PIN")));
    type(QStringLiteral("2"));
    EXPECT_EQ(pin->passwordViewController()->lblEnterPIN()->stringValue(), LSTR(QStringLiteral("LBL_ENTER_PIN_PASSWORD")));
    QKeyEvent back(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QCoreApplication::sendEvent(entry, &back);
    ASSERT_TRUE(testsupport::spinUntil([&] { return !pin->passwordViewController()->isChecking(); }, 10s));
    EXPECT_EQ(pin->passwordViewController()->enteredLength(), 0);
    // Escape cannot leave the lock screen.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
    QCoreApplication::sendEvent(entry, &escape);
    EXPECT_EQ(delegate->appState(), AppStatePinScreen);
    // The right PIN unlocks at its fourth digit; the lock screen goes once
    // its own answer has returned.
    type(QStringLiteral("2468"));
    ASSERT_TRUE(testsupport::spinUntil([&] { return delegate->appState() == AppStateMainInterface; }, 10s));
    testsupport::spinFor(50ms);
    EXPECT_FALSE(pin->isShowing());
    EXPECT_FALSE(delegate->mainWindowController()->isPasswordScreenVisible());

    // Locking again by the PIN timers.
    delegate->setProtectionAppState();
    EXPECT_EQ(delegate->appState(), AppStatePinScreen);
    // A PIN removed on another device unlocks; one set there locks at once; a
    // change made on this computer leaves the state alone.
    facade.pin.clear();
    facade.bus.postNotificationName(QStringLiteral("User protection password changed"), ValueObject::make(true));
    EXPECT_EQ(delegate->appState(), AppStateMainInterface);
    facade.pin = QStringLiteral("1357");
    facade.bus.postNotificationName(QStringLiteral("User protection password changed"), ValueObject::make(false));
    EXPECT_EQ(delegate->appState(), AppStateMainInterface);
    facade.bus.postNotificationName(QStringLiteral("User protection password changed"), ValueObject::make(true));
    EXPECT_EQ(delegate->appState(), AppStatePinScreen);
    // The PIN removed in the settings while the PIN screen shows.
    facade.pin.clear();
    facade.bus.postNotificationName(QStringLiteral("User settings changed"));
    EXPECT_EQ(delegate->appState(), AppStateMainInterface);
}

// The lock's PIN entry takes the keys whenever the locked window becomes
// active, even when something else of the window took the focus while it was not.
TEST_F(AppDelegateTest, ThePinEntryHasTheKeysWhenTheLockedWindowBecomesActive)
{
    facade.pin = QStringLiteral("2468");
    delegate->applicationDidFinishLaunching();
    ASSERT_EQ(delegate->appState(), AppStatePinScreen);
    auto* pin = static_cast<PinProtectionMenuController*>(delegate->pinProtectionController());
    QWidget* entry = pin->passwordViewController()->view();
    QWidget* main = delegate->mainWindowController()->window()->widget();
    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(testsupport::spinUntil([&] { return QApplication::activeWindow() == &other; }, 10s));
    // Something of the main window asks for the focus while the window is not active.
    QWidget stray(main);
    stray.setGeometry(0, 0, 10, 10);
    stray.show();
    stray.setFocus(Qt::OtherFocusReason);
    ASSERT_NE(main->focusWidget(), entry);
    main->activateWindow();
    ASSERT_TRUE(testsupport::spinUntil([&] { return QApplication::activeWindow() == main; }, 10s));
    EXPECT_TRUE(testsupport::spinUntil([&] { return QApplication::focusWidget() == entry; }, 10s));
    QKeyEvent key(QEvent::KeyPress, Qt::Key_2, Qt::NoModifier, QStringLiteral("2"));
    QCoreApplication::sendEvent(QApplication::focusWidget(), &key);
    EXPECT_EQ(pin->passwordViewController()->enteredLength(), 1);
}

TEST_F(AppDelegateTest, TheSyncFlagFollowsTheEventNames)
{
    delegate->applicationDidFinishLaunching();
    struct Step {
        const char* event;
        bool after;
    };
    // A lost "started" or a doubled "ended" must not leave the flag inverted.
    const Step steps[] = {{"Sync update started", true}, {"Sync update ended", false}, {"Sync update ended", false},
                          {"Sync update started", true}, {"Sync update started", true}, {"Sync update ended", false}};
    for (const Step& s : steps) {
        facade.bus.postNotificationName(QString::fromLatin1(s.event), ValueObject::make(false));
        EXPECT_EQ(delegate->syncInProgress(), s.after) << s.event;
    }
}

TEST_F(AppDelegateTest, AStoreToMigrateShowsOnlyTheMigrationWindowThenTheMainInterface)
{
    facade.needsMigration = true;
    facade.pin = QStringLiteral("1234");
    delegate->applicationDidFinishLaunching();
    // Only the migration window; the facade is not asked for the user yet.
    EXPECT_EQ(delegate->appState(), AppStateMigration);
    EXPECT_EQ(delegate->mainWindowController(), nullptr);
    EXPECT_FALSE(facade.started);
    ASSERT_NE(delegate->migrationWizardViewController(), nullptr);
    auto* m = delegate->migrationWizardViewController();
    EXPECT_TRUE(m->window()->isVisible());
    EXPECT_EQ(m->titleLabel()->stringValue(), QStringLiteral("Updating your data"));
    EXPECT_TRUE(m->activityIndicatorView()->isAnimating());
    // The outcome arrives on the next turn of the main loop; a user with a PIN
    // goes straight to the PIN screen.
    ASSERT_TRUE(testsupport::spinUntil([&] { return delegate->appState() == AppStatePinScreen; }, 10s));
    EXPECT_EQ(facade.migrations, 1);
    EXPECT_TRUE(facade.started);
    EXPECT_EQ(delegate->migrationWizardViewController(), nullptr);
    EXPECT_TRUE(delegate->mainWindowController()->isPasswordScreenVisible());
    EXPECT_TRUE(exits.empty());
}

TEST_F(AppDelegateTest, AFailedMigrationEndsTheProgramWithAnError)
{
    facade.needsMigration = true;
    facade.migrationSucceeds = false;
    QString message;
    // The failure alert runs its own modal loop: close it with Escape.
    std::function<void()> closeAlert = [&] {
        platform::ui::Window* w = Application::shared()->modalWindow();
        if (!w) {
            QTimer::singleShot(20, qApp, closeAlert);
            return;
        }
        if (auto* alert = qobject_cast<TLAlertView*>(w->windowController()))
            message = alert->informativeLabel()->stringValue();
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(w->widget(), &esc);
    };
    QTimer::singleShot(20, qApp, closeAlert);
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(testsupport::spinUntil([&] { return !exits.empty(); }, 5s));
    EXPECT_EQ(exits, std::vector<int>{255});
    EXPECT_TRUE(message.endsWith(QStringLiteral(TALLORA_VERSION))) << message.toStdString();
    EXPECT_EQ(delegate->appState(), AppStateMigration);
    EXPECT_EQ(delegate->mainWindowController(), nullptr);
}

TEST_F(AppDelegateTest, ClosingTheMainWindowQuits)
{
    delegate->applicationDidFinishLaunching();
    delegate->mainWindowController()->window()->performClose();
    ASSERT_TRUE(testsupport::spinUntil([&] { return !exits.empty(); }, 10s));
    EXPECT_EQ(exits, std::vector<int>{0});
    EXPECT_GE(facade.saves, 1);  // the book is saved on the way out
}

TEST(ProgramEntry, TheSyncClientGetsVersion265AndItsUserAgent)
{
    FakeShellFacade facade;
    facade.initSyncServiceConfig();
    const SyncClientConfig c = syncClientConfig();
    EXPECT_EQ(c.clientVersion, 265);
    EXPECT_EQ(c.userAgent, QStringLiteral("iTallora/") + QStringLiteral(TALLORA_VERSION));
    EXPECT_FALSE(c.deviceType.isEmpty());
}

TEST(ProgramEntry, AnExceptionEscapingTheLoopEndsItWithAFailureStatus)
{
    QEventLoop loop;
    QTimer::singleShot(0, qApp, [] { platform::ui::deliverGuarded([]() -> bool { throw std::runtime_error("boom"); }); });
    EXPECT_EQ(loop.exec(), 1);
    EXPECT_EQ(platform::ui::GuiApplication::lastFailure(), QStringLiteral("boom"));
    // The ending stays marked on the thread, so that every loop started later
    // (the next tests' modal alerts) would return at once; a pass through the
    // application loop clears the mark.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    QEventLoop after;
    QTimer::singleShot(0, &after, [&after] { after.exit(7); });
    EXPECT_EQ(after.exec(), 7);
}

TEST_F(AppDelegateTest, CtrlWOnTheMainWindowQuits)
{
    delegate->applicationDidFinishLaunching();
    QKeyEvent ctrlW(QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier);
    QCoreApplication::sendEvent(delegate->mainWindowController()->window()->widget(), &ctrlW);
    // Through the quit check; the window stays until the quit is granted.
    ASSERT_TRUE(testsupport::spinUntil([&] { return !exits.empty(); }, 10s));
    EXPECT_EQ(exits, std::vector<int>{0});
}

TEST_F(AppDelegateTest, ActivationBeforeTheLaunchDecidedChangesNothing)
{
    delegate->applicationDidBecomeActive();
    delegate->applicationShouldHandleReopen();
    EXPECT_EQ(delegate->appState(), AppStateLaunching);
    EXPECT_EQ(delegate->mainWindowController(), nullptr);
}

TEST_F(AppDelegateTest, AHandOverBringsTheWindowForwardAndKeepsItsURLAndFile)
{
    AlertAnswerer answerer;
    // Before the main interface shows, the link and the file wait.
    const QString file = testsupport::freshFolder(QStringLiteral("handover-file")) + QStringLiteral("/bank export.qif");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    delegate->applicationDidReceiveHandOver({QStringLiteral("tallora://expense"), file, QStringLiteral("/home/me/missing.qif")});
    EXPECT_EQ(delegate->quickAction(), QStringLiteral("tallora://expense"));
    EXPECT_EQ(delegate->importURL(), QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded));
    // The launch hands both over once (the import asks for an account first).
    delegate->applicationDidFinishLaunching();
    EXPECT_TRUE(delegate->quickAction().isEmpty());
    EXPECT_TRUE(delegate->importURL().isEmpty());
    EXPECT_TRUE(delegate->mainWindowController()->window()->isVisible());
    ASSERT_TRUE(testsupport::spinUntil([&] { return !answerer.seen.empty(); }, 10s));
    EXPECT_EQ(answerer.messages(), QStringList{LSTR(QStringLiteral("ALERT_NEED_ACCOUNTS_FOR_IMPORT"))});

    // Behind the PIN screen no file is taken.
    facade.pin = QStringLiteral("2468");
    delegate->setImportURL(QString());
    delegate->setProtectionAppState();
    ASSERT_EQ(delegate->appState(), AppStatePinScreen);
    EXPECT_FALSE(delegate->applicationOpenFile(QStringLiteral("/home/me/other.qif")));
    EXPECT_TRUE(delegate->importURL().isEmpty());
}

// A bank connect that ended in the user's browser comes back as a link: it
// goes to the connect screens, before and after the launch, never becomes a
// quick action, and its login secret never reaches the log.
TEST_F(AppDelegateTest, ABankConnectsReturnGoesToTheConnectScreensUnlogged)
{
    struct Screens : OnlineBankConnectScreens {
        QList<QUrl> opened;
        bool handleOpenURL(const QUrl& url) override
        {
            opened << url;
            return true;
        }
    } screens;
    OnlineBankConnectScreens* before = OnlineBankConnectScreens::shared();
    OnlineBankConnectScreens::setShared(&screens);
    const QString address = QStringLiteral("tallora://connect/new?state=5f0c&login_secret=SECRET-OF-THE-LOGIN");
    QByteArray log;
    {
        testsupport::StderrCapture capture(true);
        delegate->applicationDidReceiveHandOver({address});
        delegate->applicationDidFinishLaunching();
        delegate->applicationDidReceiveHandOver({address});
        log = capture.text();
    }
    EXPECT_EQ(screens.opened, (QList<QUrl>{QUrl(address), QUrl(address)}));
    EXPECT_TRUE(delegate->quickAction().isEmpty());
    EXPECT_TRUE(log.contains("tallora://connect"));
    EXPECT_FALSE(log.contains("SECRET-OF-THE-LOGIN"));
    OnlineBankConnectScreens::setShared(before);
}

TEST_F(AppDelegateTest, AHandOverShowsAWindowThatWasMinimisedOrHidden)
{
    delegate->applicationDidFinishLaunching();
    platform::ui::Window* w = delegate->mainWindowController()->window();
    ASSERT_TRUE(w->isVisible());
    struct Case {
        const char* name;
        std::function<void()> away;
    };
    const Case cases[] = {
        {"minimised", [w] { w->miniaturize(); }},
        {"hidden", [w] { w->orderOut(); }},
        {"minimised, then hidden", [w] {
             w->miniaturize();
             w->orderOut();
         }},
    };
    for (const Case& c : cases) {
        c.away();
        delegate->applicationDidReceiveHandOver({});
        EXPECT_TRUE(w->isVisible()) << c.name;
        EXPECT_FALSE(w->isMiniaturized()) << c.name;
    }
}

TEST_F(AppDelegateTest, AQuitOverAnUnsavedFormAsksFirst)
{
    delegate->applicationDidFinishLaunching();
    bool unsaved = true;
    UnsavedWork::setProbe([&unsaved] { return unsaved; });
    AlertAnswerer answerer;
    answerer.answers = {LSTR(QStringLiteral("BTN_DONT_QUIT")), LSTR(QStringLiteral("MENU_TITLE_QUIT_TALLORA"))};
    Application::shared()->terminate();
    ASSERT_TRUE(testsupport::spinUntil([&] { return answerer.seen.size() == 1 && !delegate->isQuitPending(); }, 10s));
    EXPECT_EQ(answerer.messages(), QStringList{LSTR(QStringLiteral("ALERT_QUIT_WITH_UNSAVED_TRANSACTION"))});
    testsupport::spinFor(50ms);
    EXPECT_TRUE(exits.empty()) << "the program kept running";
    Application::shared()->terminate();
    ASSERT_TRUE(testsupport::spinUntil([&] { return !exits.empty(); }, 10s));
    EXPECT_EQ(answerer.seen.size(), 2u);
    // Nothing typed: no question.
    UnsavedWork::setProbe(nullptr);
}

TEST_F(AppDelegateTest, AFailedSaveIsShownWithItsReasonAndAQuitOverItAsks)
{
    delegate->applicationDidFinishLaunching();
    const QString reason = QStringLiteral("database or disk is full");
    facade.saveFailure = reason;
    AlertAnswerer answerer;
    const QString dontQuit = LSTR(QStringLiteral("BTN_DONT_QUIT"));
    const QString loseThem = LSTR(QStringLiteral("BTN_QUIT_AND_LOSE_CHANGES"));
    answerer.answers = {LSTR(QStringLiteral("BTN_OK")), dontQuit, loseThem};
    // Two saves of one turn (a screen's edit and its follow-up): one alert.
    facade.saveData();
    facade.saveData();
    ASSERT_TRUE(testsupport::spinUntil([&] { return answerer.seen.size() == 1; }, 10s));
    EXPECT_EQ(answerer.seen[0].message, fillPlaceholders(LSTR(QStringLiteral("ALERT_DATA_SAVE_FAILED")), {reason}));

    const QString question = fillPlaceholders(LSTR(QStringLiteral("ALERT_QUIT_WITH_UNSAVED_CHANGES")), {reason});
    Application::shared()->terminate();
    ASSERT_TRUE(testsupport::spinUntil([&] { return answerer.seen.size() == 2 && !delegate->isQuitPending(); }, 10s));
    EXPECT_EQ(answerer.seen[1].message, question);
    // Return keeps the program: the first button is the one to stay.
    EXPECT_EQ(answerer.seen[1].buttons, (QStringList{dontQuit, loseThem}));
    EXPECT_TRUE(exits.empty()) << "the program kept running";

    Application::shared()->terminate();
    ASSERT_TRUE(testsupport::spinUntil([&] { return !exits.empty(); }, 10s));
    ASSERT_EQ(answerer.seen.size(), 3u) << "the quit's own failed saves show no alert besides its question";
    EXPECT_EQ(answerer.seen[2].message, question);
    EXPECT_EQ(exits, std::vector<int>{0});
}

TEST_F(AppDelegateTest, ToolTipsShowTextFromOutsideAsItIs)
{
    QWidget tile;
    tile.resize(120, 40);
    tile.show();
    struct Case {
        const char* what;
        QString tip;
    };
    const Case cases[] = {
        {"a bill's title from a bank", QStringLiteral("<b>ACME</b> <img src=\"file:///etc/logo.png\"> & Co")},
        {"a payee from a file", QStringLiteral("<a href=\"https://example.org\">Pay here</a>\nline two")},
    };
    for (const Case& c : cases) {
        tile.setToolTip(c.tip);
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), tile.mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(&tile, &help);
        QTextDocument shown;
        shown.setHtml(QToolTip::text());
        EXPECT_EQ(shown.toPlainText(), c.tip) << c.what;
        for (const char* tag : {"<b>", "<img", "<a "})
            EXPECT_FALSE(QToolTip::text().contains(QLatin1String(tag))) << c.what << " " << tag;
        QToolTip::hideText();
    }
}

TEST_F(AppDelegateTest, TheLastWorkBeforeTheEndRunsOnceHoweverTheProgramEnds)
{
    delegate->applicationDidFinishLaunching();
    const int before = facade.saves;
    // A quit request, then the main loop's own end, then a signal.
    delegate->applicationWillTerminate();
    delegate->applicationWillTerminate();
    delegate->applicationWillTerminate();
    EXPECT_EQ(facade.saves, before + 1);
}

namespace {
struct StillIdle : platform::IdleTimeSource {
    double seconds = 0;
    double idleSeconds() const override { return seconds; }
};
} // namespace

// The lock timers on a manual clock and a made-up idle time.
TEST(PinLockSchedule, LocksAfterTheTimeoutAwayOrIdleAndOnlyWithAPin)
{
    UserDefaults::setStorageDirectory(testsupport::freshFolder("pin-schedule"));
    FakeShellFacade facade;
    facade.pin = QStringLiteral("2468");
    ManualClock clock;
    auto idle = std::make_shared<StillIdle>();
    auto& s = ShowPinProtectionPanelScheduler::sharedInstance();
    int locks = 0;
    s.setClock(&clock);
    s.setIdleTimeSource(idle);
    s.setLockRequest([&] { ++locks; });

    TLDefaultsStorage::setProtectionTimeout(300);
    // Away for 240 s and back: no lock; the return arms only the idle check.
    s.scheduleSetProtectionAppStateAfterLocalySavedByUserTimeoutForThisMac();
    clock.advance(240);
    s.scheduleSetProtectionAppStateForActiveState();
    EXPECT_FALSE(s.hasLockTimer());
    clock.advance(120);
    EXPECT_EQ(locks, 0);
    // Active with no input for 301 s: the next one-second check locks.
    idle->seconds = 301;
    clock.advance(1);
    EXPECT_EQ(locks, 1);
    // Away past the timeout: locks once.
    s.scheduleSetProtectionAppStateAfterLocalySavedByUserTimeoutForThisMac();
    EXPECT_FALSE(s.hasIdleTimer());
    clock.advance(301);
    EXPECT_EQ(locks, 2);

    // "Immediately": one second after leaving, and no idle lock while active.
    TLDefaultsStorage::setProtectionTimeout(0);
    s.scheduleSetProtectionAppStateForActiveState();
    EXPECT_FALSE(s.hasIdleTimer());
    s.scheduleSetProtectionAppStateAfterLocalySavedByUserTimeoutForThisMac();
    clock.advance(1);
    EXPECT_EQ(locks, 3);

    // Without a PIN the timers fire and nothing happens.
    facade.pin.clear();
    s.scheduleSetProtectionAppStateAfterLocalySavedByUserTimeoutForThisMac();
    clock.advance(5);
    EXPECT_EQ(locks, 3);

    s.cancelPreviousScheduledSetProtectionAppStateAction();
    s.setClock(nullptr);
    s.setIdleTimeSource(nullptr);
    s.setLockRequest(nullptr);
    UserDefaults::setStorageDirectory(QString());
}

TEST_F(AppDelegateTest, ScreensReachTheRunThroughTheApplicationHost)
{
    delegate->applicationDidFinishLaunching();
    ApplicationHost* host = ApplicationHost::shared();
    ASSERT_NE(host, nullptr);
    macTalloraViewController* main = delegate->mainWindowController();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(host->mainWindow(), main->window());
    EXPECT_NE(host->mainMenu(), nullptr);
    EXPECT_EQ(host->mainMenu(), main->mainMenu());
    EXPECT_EQ(host->accountScreenInUse(), main->mainContentViewController()->accountController());
    EXPECT_EQ(host->budgetFormDelegate(), static_cast<CreateBudgetControllerDelegate*>(main->mainSideBarController()));
    EXPECT_FALSE(host->isPinScreenShown());
    EXPECT_FALSE(host->isPasswordScreenVisible());

    host->setFiltersShowOnlyTypeFiltersPopup(true);
    EXPECT_TRUE(delegate->filtersShowOnlyTypeFiltersPopup());
    EXPECT_TRUE(host->filtersShowOnlyTypeFiltersPopup());
    host->setFiltersShowOnlyTypeFiltersPopup(false);
    EXPECT_FALSE(delegate->filtersShowOnlyTypeFiltersPopup());

    macTalloraViewController::setSyncInProgress(true);
    EXPECT_TRUE(host->isSyncInProgress());
    macTalloraViewController::setSyncInProgress(false);
    EXPECT_FALSE(host->isSyncInProgress());

    host->setSignUpProcess(true);
    EXPECT_TRUE(main->signUpProcess());
    main->setSignUpProcess(false);

    // Locking asks the delegate, which locks only a user with a PIN.
    host->setProtectionAppState();
    EXPECT_EQ(delegate->appState(), AppStateMainInterface);
    facade.pin = QStringLiteral("2468");
    host->setProtectionAppState();
    EXPECT_EQ(delegate->appState(), AppStatePinScreen);
    EXPECT_TRUE(host->isPinScreenShown());
    EXPECT_TRUE(host->isPasswordScreenVisible());

    // A stand-in comes before the shell's host, until it is taken away.
    ApplicationHost standIn;
    ApplicationHost::setShared(&standIn);
    EXPECT_EQ(ApplicationHost::shared(), &standIn);
    EXPECT_FALSE(ApplicationHost::shared()->isPinScreenShown());
    EXPECT_EQ(ApplicationHost::shared()->mainWindow(), nullptr);
    ApplicationHost::setShared(nullptr);
    EXPECT_EQ(ApplicationHost::shared(), host);
}

TEST_F(AppDelegateTest, TheShellsHostAnswersAsWithNoMainWindowOnceTheShellIsGone)
{
    // Installed when the delegate was made.
    ApplicationHost* host = ApplicationHost::shared();
    ASSERT_NE(host, nullptr);
    delegate->applicationDidFinishLaunching();
    EXPECT_NE(host->mainWindow(), nullptr);
    delegate.reset();
    // It stays installed but finds no main window and no delegate.
    EXPECT_EQ(ApplicationHost::shared(), host);
    EXPECT_EQ(host->mainWindow(), nullptr);
    EXPECT_EQ(host->mainMenu(), nullptr);
    EXPECT_EQ(host->accountScreenInUse(), nullptr);
    EXPECT_EQ(host->budgetFormDelegate(), nullptr);
    EXPECT_FALSE(host->isPinScreenShown());
    EXPECT_FALSE(host->isPasswordScreenVisible());
    EXPECT_FALSE(host->filtersShowOnlyTypeFiltersPopup());
    host->setFiltersShowOnlyTypeFiltersPopup(true);
    host->setSignUpProcess(true);
    host->setProtectionAppState();
    host->exportReport(nullptr, {});
    host->scheduleTransaction(nullptr);
    EXPECT_FALSE(host->filtersShowOnlyTypeFiltersPopup());
}

// Started as root, the program says so before anything opens: quitting (or
// closing the alert) ends the start, continuing goes on; not as root, no alert.
TEST(ProgramEntry, StartedAsRootTheUserIsToldAndChooses)
{
    const QString quit = LSTR(QStringLiteral("MENU_TITLE_QUIT_TALLORA")), go = LSTR(QStringLiteral("BTN_CONTINUE"));
    const struct {
        const char* name;
        bool asRoot;
        bool agreedInAdvance;  // TALLORA_ALLOW_ROOT_WITHOUT_SANDBOX=1
        QString answer;
        bool goesOn;
        size_t alerts;
    } cases[] = {
        {"not root", false, false, QString(), true, 0},
        {"root, quit", true, false, quit, false, 1},
        {"root, closed", true, false, QStringLiteral("<close>"), false, 1},
        {"root, continue", true, false, go, true, 1},
        {"root, agreed in advance", true, true, QString(), true, 0},
    };
    const QByteArray runnerSetting = qgetenv("TALLORA_ALLOW_ROOT_WITHOUT_SANDBOX");
    for (const auto& c : cases) {
        if (c.agreedInAdvance)
            qputenv("TALLORA_ALLOW_ROOT_WITHOUT_SANDBOX", "1");
        else
            qunsetenv("TALLORA_ALLOW_ROOT_WITHOUT_SANDBOX");
        AlertAnswerer answerer;
        if (!c.answer.isEmpty())
            answerer.answers = {c.answer};
        EXPECT_EQ(RootStartNotice::confirmStart(c.asRoot), c.goesOn) << c.name;
        ASSERT_EQ(answerer.seen.size(), c.alerts) << c.name;
        if (c.alerts) {
            EXPECT_EQ(answerer.seen[0].title, LSTR(QStringLiteral("ALERT_RUNNING_AS_ROOT_TITLE"))) << c.name;
            EXPECT_EQ(answerer.seen[0].message, LSTR(QStringLiteral("ALERT_RUNNING_AS_ROOT"))) << c.name;
            EXPECT_EQ(answerer.seen[0].buttons, (QStringList{go, quit})) << c.name;
        }
    }
    qputenv("TALLORA_ALLOW_ROOT_WITHOUT_SANDBOX", runnerSetting);
}
