#include "app/shell/macTalloraAppDelegate.h"
#include "app/shell/PreferencesOpener.h"

#include "app/shell/AboutWindowController.h"
#include "app/shell/ShellFacade.h"
#include "app/shell/ShellApplicationHost.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TLUtils.h"
#include "core/foundation/TalloraEvents.h"
#include "core/model/DataAccessor.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/ValueObject.h"
#include "platform/ui/FocusRingStyle.h"

#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <QFileInfo>
#include <QPalette>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QUrl>

using platform::ui::Application;

namespace {

// Tool tips carry names from banks and files (payees, accounts, bills): Qt
// would take one that looks like markup as rich text. Every tool tip of the
// program shows its text as it is.
class PlainToolTips : public QObject {
public:
    // Installed on the application object, so it sees the events of every object in the main
    // thread and has to let go quickly of whatever is not a widget's tool tip. Returning true
    // keeps the widget from showing its own tip as well.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ToolTip || !watched->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(watched);
        const QString tip = w->toolTip();
        // Plain tips are left to Qt's normal handling; only text Qt might read as markup is
        // replaced.
        if (tip.isEmpty() || !Qt::mightBeRichText(tip))
            return false;
        // The text is escaped and wrapped in a real paragraph, so "<b>Shop</b>" appears with its
        // tags as typed. pre-wrap keeps the line breaks and runs of spaces that rich text would
        // otherwise collapse.
        const QString shown = QStringLiteral("<p style='white-space:pre-wrap'>%1</p>").arg(tip.toHtmlEscaped());
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), shown, w, QRect(), w->toolTipDuration());
        return true;
    }
};

void showToolTipsAsPlainText()
{
    static PlainToolTips* filter = nullptr;
    // One filter per process, even if a second delegate is built. Without an application object
    // nothing is recorded, so a later call can still install it.
    if (filter || !qApp)
        return;
    filter = new PlainToolTips;
    qApp->installEventFilter(filter);
}

} // namespace

macTalloraAppDelegate::macTalloraAppDelegate() : pin_(makePinProtectionController())
{
    showToolTipsAsPlainText();
    shell::installApplicationHost();
    pin_->setDelegate(this);
    registerMenuActions();
}

// Takes back what was registered elsewhere: the store callbacks and the facade observers, whose
// lambdas hold this pointer and must not run after the object is gone.
macTalloraAppDelegate::~macTalloraAppDelegate()
{
    if (presenterInstalled_) {
        DataAccessor::setErrorPresenter({});
        DataAccessor::setTerminator({});
    }
    ShellFacade::shared()->removeObserver(this);
    // The application may have been given another delegate in the meantime; that one is left in
    // place.
    if (Application::shared()->delegate() == this)
        Application::shared()->setDelegate(nullptr);
}

// Gives null when no delegate is set or when it is of another type, so callers have to check the
// result.
macTalloraAppDelegate* macTalloraAppDelegate::sharedDelegate()
{
    return dynamic_cast<macTalloraAppDelegate*>(Application::shared()->delegate());
}

bool macTalloraAppDelegate::appKitVersionLionOrHigher()
{
    // The fraction is dropped before comparing: 1038.9 becomes 1038 and gives false, while 1039.0
    // gives true.
    return std::floor(TLUtils::appKitVersionNumber()) > 1038;
}

// Replacing the presenter destroys the old one. Null is allowed, which is why the uses of pin_
// after construction test it first.
void macTalloraAppDelegate::setPinProtectionController(std::unique_ptr<PinProtectionPresenter> p)
{
    pin_ = std::move(p);
    if (pin_)
        pin_->setDelegate(this);
}

// Has to run before the launch writes any setting, since the clearing below would wipe it again.
void macTalloraAppDelegate::fixDefaultsIfNeeded()
{
    // A missing preferences file: start from an empty one rather than from
    // whatever a cache still holds.
    auto defaults = UserDefaults::standardUserDefaults();
    const QString path = defaults->filePath();
    if (path.isEmpty() || QFileInfo::exists(path))
        return;
    // Written with the start's other settings (held until the first window).
    defaults->removeAllObjects();
    defaults->setValuesForKeys({});
}

static void useLightAppearance()
{
    platform::ui::installApplicationStyle();
    // setColor without a group writes the active, inactive and disabled colours together, so the
    // disabled greys have to be set after the general ones or they would be overwritten.
    QPalette p;
    p.setColor(QPalette::Window, QColor(236, 237, 240));
    p.setColor(QPalette::WindowText, QColor(30, 32, 36));
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(246, 247, 249));
    p.setColor(QPalette::Text, QColor(30, 32, 36));
    p.setColor(QPalette::Button, QColor(246, 247, 249));
    p.setColor(QPalette::ButtonText, QColor(30, 32, 36));
    p.setColor(QPalette::Highlight, QColor(64, 132, 214));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::PlaceholderText, QColor(150, 154, 162));
    // A disabled control, tab or menu item reads as one: its text is greyed.
    for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, r, QColor(164, 168, 176));
    QApplication::setPalette(p);
}

void macTalloraAppDelegate::prepareAppearance()
{
    if (appearancePrepared_)
        return;
    appearancePrepared_ = true;
    fixDefaultsIfNeeded();
    useLightAppearance();
}

void macTalloraAppDelegate::showMainWindowFrame(MigrationQuestion* migrationAsked)
{
    if (appState_ != AppStateLaunching || frame_ || mainWindowController_)
        return;
    prepareAppearance();
    // A store to migrate: the migration window is the first and only one.
    const std::optional<bool> early = migrationAsked ? migrationAsked->answer() : std::nullopt;
    if (early ? *early : ShellFacade::shared()->isNeedMigration())
        return;
    frame_ = std::make_unique<macTalloraViewController>(QStringLiteral("MainWindow"));
    frame_->showWindowFrame();
}

void macTalloraAppDelegate::applicationDidFinishLaunching()
{
    prepareAppearance();
    ShellFacade* f = ShellFacade::shared();
    f->startBackupManager();
    PreferencesOpener::startBackupManager();
    auto defaults = UserDefaults::standardUserDefaults();
    defaults->setBool(true, QStringLiteral("isHttpsEnabled"));
    defaults->synchronize();
    f->saveBoolValueForHttpOrHttps();
    f->beginAnalytics(QStringLiteral("Tallora for Mac"), QStringLiteral(TALLORA_VERSION));
    syncInProgress_ = false;
    // Store failures later in the run reach the user as alerts (and end the
    // program when the store says so, once the alert was read); the launch
    // reports its own (the migration window, or the alert before quitting).
    // Both come on a later turn of the main loop, never inside the store's call.
    presenterInstalled_ = true;
    DataAccessor::setErrorPresenter([](const Error& e) {
        platform::performOnMainThread([e] {
            if (macTalloraAppDelegate* d = sharedDelegate())
                d->presentStoreError(e);
        });
    });
    DataAccessor::setTerminator([](int status) {
        platform::performOnMainThread([status] {
            if (macTalloraAppDelegate* d = sharedDelegate())
                d->endAfterStoreError(status);
        });
    });
    int first = AppStateMainInterface;
    // A frame shows only for a store that needed no migration.
    if (!frame_ && f->isNeedMigration()) {
        first = AppStateMigration;
    } else {
        if (!startLibrary())
            return;
        first = f->userHasPin() ? AppStatePinScreen : AppStateMainInterface;
    }
    setAppState(first);
    QThread::currentThread()->setPriority(QThread::HighPriority);
    // Updates come from the system's package manager: no updater runs here.
}

// startFacade() returns no result, so success is read from storeOpenError(). On false the failure
// has been shown and the exit requested, and callers must return without changing state.
bool macTalloraAppDelegate::startLibrary()
{
    ShellFacade* f = ShellFacade::shared();
    f->startFacade();
    const std::optional<Error> error = f->storeOpenError();
    if (!error)
        return true;
    endLaunchWithStoreFailure(*error);
    return false;
}

void macTalloraAppDelegate::endLaunchWithStoreFailure(const Error& error)
{
    logStartupFailure(QStringLiteral("Cannot open the data store, quitting: %1 (%2 %3)").arg(error.message, error.domain).arg(error.code));
    TLAlertView alert(QString(), error.message, nullptr, LSTR(QStringLiteral("BTN_EXIT_NOW")), QStringList());
    if (migration_)
        alert.setParentWindow(migration_->window());
    else if (frame_)
        alert.setParentWindow(frame_->windowFrame());
    alert.show();
    // However the alert was closed, the program cannot go on without its store.
    Application::shared()->exitWithStatus(kStoreFailureExitStatus);
}

// Shows a store error once the program is past its launch, and carries out an exit that was asked
// for while the alert was open.
void macTalloraAppDelegate::presentStoreError(const Error& error)
{
    logMessage("General", LogLevel::Error, "Store error: %@", error.message);
    if (appState_ != AppStatePinScreen && appState_ != AppStateMainInterface)
        return;
    TLAlertView alert(QString(), error.message, nullptr, LSTR(QStringLiteral("BTN_OK")), QStringList());
    storeAlertShowing_ = true;
    alert.show();
    storeAlertShowing_ = false;
    // Example: an error is followed by a request to end with status 3. The request arrives during
    // show(), endAfterStoreError stores the 3, and the exit happens here after the user has closed
    // the alert.
    if (pendingExitStatus_) {
        const int status = *pendingExitStatus_;
        pendingExitStatus_.reset();
        Application::shared()->exitWithStatus(status);
    }
}

void macTalloraAppDelegate::endAfterStoreError(int status)
{
    // During the launch the failure is reported, and the program ended, by the launch itself.
    if (appState_ != AppStatePinScreen && appState_ != AppStateMainInterface)
        return;
    if (storeAlertShowing_) {
        pendingExitStatus_ = status;
        return;
    }
    Application::shared()->exitWithStatus(status);
}

// The one place that moves between states. Launching leads to the migration, PIN or main state,
// the migration leads to PIN or main, and PIN and main lead to each other; anything else is
// logged, asserts in debug builds and returns false. Asking for the current state succeeds and
// does nothing, so callers need not check first.
bool macTalloraAppDelegate::setAppState(int n)
{
    const int c = appState_;
    if (n == c)
        return true;
    if (c == AppStateLaunching && n == AppStateMigration) {
        showMigrationWizardView();
        // Returns without commonTail: there is no main window yet, and held files and links have
        // to wait.
        appState_ = AppStateMigration;
        return true;
    }
    if ((c == AppStateLaunching || c == AppStateMigration) && (n == AppStatePinScreen || n == AppStateMainInterface)) {
        if (c == AppStateMigration)
            hideMigrationWizard();
        // The main window is built for the PIN state too, with its content hidden, because the
        // password view needs a window to attach to.
        initAndShowMainAppViewShowPassword(n == AppStatePinScreen);
        if (n == AppStatePinScreen)
            showPasswordView();
    } else if (c == AppStatePinScreen && n == AppStateMainInterface) {
        hidePasswordView();
        mainWindowController_->showAll();
    } else if (c == AppStateMainInterface && n == AppStatePinScreen) {
        mainWindowController_->hideAll();
        showPasswordView();
    } else {
        logMessage("General", LogLevel::Error, "Wrong state transition %d -> %d", c, n);
        Q_ASSERT_X(false, "setAppState", "Wrong state transition");
        return false;
    }
    // Set after the views have changed and before commonTail, which reads it to decide whether
    // held work may be delivered.
    appState_ = n;
    commonTail();
    return true;
}

// Runs after each completed move into the PIN or main state. The menus are refreshed for both;
// focus and held work are for the main state.
void macTalloraAppDelegate::commonTail()
{
    if (pin_)
        pin_->updatePasswordMenus();
    if (appState_ != AppStateMainInterface || !mainWindowController_)
        return;
    mainWindowController_->focusWhereAPersonStarts();
    // What arrived before the main interface showed, once each.
    if (!importURL_.isEmpty()) {
        // Copied and cleared before the import starts, so a state change during the import cannot
        // deliver the same file again.
        const QUrl url(importURL_);
        importURL_.clear();
        mainWindowController_->importFileURL(url);
    }
    if (!quickAction_.isEmpty())
        performQuickAction();
}

void macTalloraAppDelegate::initAndShowMainAppViewShowPassword(bool hidden)
{
    // A frame that shows already is built into: nothing of what is built
    // reaches the screen before the window is whole (or, with a PIN, covered).
    QWidget* shown = frame_ ? frame_->windowFrame()->widget() : nullptr;
    mainWindowController_ = frame_ ? std::move(frame_) : std::make_unique<macTalloraViewController>(QStringLiteral("MainWindow"));
    if (shown)
        shown->setUpdatesEnabled(false);
    platform::ui::Window* w = mainWindowController_->window();
    if (hidden)
        mainWindowController_->hideAll();
    // Placed again once the menu bar is in: a frame shown in the last run's
    // place keeps it, a first start's is centred with its bar.
    w->center();
    mainWindowController_->restoreWindowFrame();
    mainWindowController_->showWindow();
    if (shown)
        shown->setUpdatesEnabled(true);
    if (observersRegistered_)
        return;
    observersRegistered_ = true;
    ShellFacade* f = ShellFacade::shared();
    f->addObserver(this, tallora_events::UserSettingsChanged, [this](const Notification& n) { onAppSettingsChanged(n); });
    f->addObserver(this, tallora_events::UserProtectionPasswordChanged, [this](const Notification& n) { onProtectionPasswordChanged(n); });
    f->addObserver(this, tallora_events::UserSwitched, [this](const Notification& n) { onUserSwitched(n); });
    f->addObserver(this, tallora_events::SyncUpdateStarted, [this](const Notification& n) { switchIsSyncing(n); });
    f->addObserver(this, tallora_events::SyncUpdateEnded, [this](const Notification& n) { switchIsSyncing(n); });
    f->addObserver(this, tallora_events::DataSaveFailed, [this](const Notification& n) { onDataSaveFailed(n); });
}

void macTalloraAppDelegate::onDataSaveFailed(const Notification& n)
{
    // Stored before the pending test, so the alert names the latest reason: two failures in one
    // turn, first A and then B, give one alert showing B. The quit's save question reads the same
    // field.
    saveFailureReason_ = n.userInfo.value(tallora_events::DataSaveFailedReasonKey).toString();
    logMessage("General", LogLevel::Error, "The book could not be saved: %@", saveFailureReason_);
    // Never inside the store's call, and one alert for the saves of one turn.
    if (saveFailureAlertPending_)
        return;
    saveFailureAlertPending_ = true;
    // Passing this as context drops the call if the delegate is destroyed before the timer fires.
    QTimer::singleShot(0, this, [this] { showSaveFailure(); });
}

void macTalloraAppDelegate::showSaveFailure()
{
    // Cleared before the alert opens, so a failure that happens while it is on screen gets an
    // alert of its own.
    saveFailureAlertPending_ = false;
    // A quit under way asks its own question about the changes.
    if (terminated_ || quitPending_ || appState_ != AppStateMainInterface)
        return;
    TLAlertView alert(QString(), fillPlaceholders(LSTR(QStringLiteral("ALERT_DATA_SAVE_FAILED")), {saveFailureReason_}), nullptr,
                      LSTR(QStringLiteral("BTN_OK")), QStringList());
    if (mainWindowController_)
        alert.setParentWindow(mainWindowController_->window());
    alert.show();
}

void macTalloraAppDelegate::showMigrationWizardView()
{
    migration_ = MigrationWizardWindowController::create();
    migration_->setDelegate(this);
    migration_->showWindow();
}

void macTalloraAppDelegate::hideMigrationWizard()
{
    if (!migration_)
        return;
    // The delegate is cut off before close(), so closing the window cannot call back into this
    // object and start another state change.
    migration_->setDelegate(nullptr);
    migration_->close();
    // Dropped on the next turn: this may run inside the controller's own callback.
    auto* m = migration_.release();
    platform::performOnMainThread([m] { delete m; });
}

void macTalloraAppDelegate::showPasswordView()
{
    // An open modal view is dismissed first, without animation, so that it does not stay in front
    // of the password view.
    if (mainWindowController_ && mainWindowController_->mainContentViewController())
        mainWindowController_->mainContentViewController()->dismissModalViewControllerAnimated(false);
    if (pin_ && mainWindowController_)
        pin_->showPasswordView(mainWindowController_->window());
}

void macTalloraAppDelegate::hidePasswordView()
{
    if (pin_)
        pin_->hidePasswordView();
}

void macTalloraAppDelegate::setProtectionAppState()
{
    // Locks from the main state alone and only if a PIN exists; without one the user would face a
    // password screen that nothing could unlock.
    if (ShellFacade::shared()->userHasPin() && appState_ == AppStateMainInterface)
        setAppState(AppStatePinScreen);
}

void macTalloraAppDelegate::pinProtectionLoginComplete()
{
    // Besides unlocking, this move runs commonTail, which delivers a file or link that arrived
    // before the login.
    setAppState(AppStateMainInterface);
}

void macTalloraAppDelegate::migrationWizardViewControllerDidFinishMigration(MigrationWizardWindowController*)
{
    ShellFacade* f = ShellFacade::shared();
    // The wizard is closed later, by setAppState, so a store failure here still has its window to
    // show the alert on.
    if (!startLibrary())
        return;
    setAppState(f->userHasPin() ? AppStatePinScreen : AppStateMainInterface);
}

void macTalloraAppDelegate::applicationDidBecomeActive()
{
    // Before the launch has decided (state 0) and during the migration there is nothing to do.
    if (appState_ != AppStatePinScreen && appState_ != AppStateMainInterface)
        return;
    if (ShellFacade::shared()->userHasPin()) {
        if (pin_)
            pin_->scheduleSetProtectionAppStateForActiveState();
    } else {
        // Without a PIN this does nothing in the main state, and it leaves a PIN screen whose PIN
        // has since been removed.
        setAppState(AppStateMainInterface);
    }
}

void macTalloraAppDelegate::applicationWillResignActive()
{
    if (appState_ != AppStateMainInterface)
        return;
    // The lock is left to the presenter's timeout, so a brief switch to another program need not
    // lock at once.
    if (ShellFacade::shared()->userHasPin() && pin_)
        pin_->scheduleSetProtectionAppStateAfterTimeout();
}

bool macTalloraAppDelegate::applicationShouldHandleReopen()
{
    if (appState_ == AppStateMigration || appState_ == AppStateLaunching)
        return true;
    if (ShellFacade::shared()->userHasPin()) {
        if (pin_)
            pin_->scheduleSetProtectionAppStateForActiveState();
    } else {
        setAppState(AppStateMainInterface);
    }
    NotificationCenter::defaultCenter().postNotificationName(QStringLiteral("Application_did_resume"));
    return true;
}

void macTalloraAppDelegate::applicationWillTerminate()
{
    // Every way of ending reaches this; the last work runs once.
    if (terminated_)
        return;
    // Set before the last save: if that save fails, showSaveFailure sees the flag and opens no
    // alert during shutdown.
    terminated_ = true;
    if (mainWindowController_) {
        mainWindowController_->deleteTempPreviewImages();
        mainWindowController_->saveWindowFrame();
    }
    if (appState_ != AppStatePinScreen && appState_ != AppStateLaunching && appState_ != AppStateMigration)
        ShellFacade::shared()->saveData();
}

void macTalloraAppDelegate::handleURLEvent(const QString& url)
{
    if (OnlineBankConnectScreens::isConnectReturnURL(url)) {
        // A bank connect's return: its query carries the login's secret, never logged.
        logMessage("NSLog", LogLevel::Error, "URL: tallora://connect (a bank connect's return)");
        OnlineBankConnectScreens* screens = OnlineBankConnectScreens::shared();
        if (!screens || !screens->handleOpenURL(QUrl(url)))
            logMessage("General", LogLevel::Info, "A bank connect's return came with no connect waiting: dropped");
        return;
    }
    logMessage("NSLog", LogLevel::Error, "URL: %@", url);
    quickAction_ = url;
    if (appState_ == AppStateMainInterface)
        performQuickAction();
}

bool macTalloraAppDelegate::applicationOpenFile(const QString& path)
{
    // A file is refused while the password screen is visible; before the main window exists it is
    // held instead and reported as accepted.
    if (mainWindowController_ && mainWindowController_->isPasswordScreenVisible())
        return false;
    const QUrl url = QUrl::fromLocalFile(path);
    if (mainWindowController_ && appState_ == AppStateMainInterface) {
        mainWindowController_->importFileURL(url);
        return true;
    }
    importURL_ = url.toString(QUrl::FullyEncoded);
    return true;
}

// Handles what a later start of the program hands to this one. An unusable argument is skipped and
// the rest still run; the log gets its length, not its text.
void macTalloraAppDelegate::applicationDidReceiveHandOver(const QStringList& arguments)
{
    for (const QString& a : arguments) {
        if (!isAcceptableArgument(a)) {
            logMessage("General", LogLevel::Info, "Ignored an argument that is neither a tallora link nor a file (%d characters)",
                       int(a.size()));
            continue;
        }
        if (a.startsWith(QLatin1String("tallora://"), Qt::CaseInsensitive))
            handleURLEvent(a);
        else
            applicationOpenFile(a);
    }
    // Chosen after the arguments were handled, since they may have changed which window exists.
    // During a migration the wizard comes forward in place of the main window.
    platform::ui::Window* w = mainWindowController_ ? mainWindowController_->window()
                                                    : (migration_ ? migration_->window() : nullptr);
    if (w)
        w->makeKeyAndOrderFront();
    // A window that holds a modal session (the account wizard waiting for a
    // bank connect's return) stays in front of the main window and keeps
    // the keys; with no window manager nothing else would put it back.
    if (platform::ui::Window* modal = Application::shared()->modalWindow(); modal && modal != w)
        modal->makeKeyAndOrderFront();
}

void macTalloraAppDelegate::onAppSettingsChanged(const Notification&)
{
    // If the PIN was removed while its screen was up, the screen has to go, because there is no
    // longer a PIN to enter.
    if (!ShellFacade::shared()->userHasPin() && appState_ == AppStatePinScreen)
        setAppState(AppStateMainInterface);
    if (pin_)
        pin_->updatePasswordMenus();
}

void macTalloraAppDelegate::onProtectionPasswordChanged(const Notification& n)
{
    if (!objectValue(n.object).toBool())
        return;  // changed on this computer: the PIN controller deals with it
    // For a change made elsewhere the screen follows the new setting: a removed PIN opens the main
    // interface, a new one locks it. If the PIN was merely replaced, the current state stays.
    const bool hasPin = ShellFacade::shared()->userHasPin();
    if (!hasPin && appState_ == AppStatePinScreen)
        setAppState(AppStateMainInterface);
    else if (hasPin && appState_ == AppStateMainInterface)
        setAppState(AppStatePinScreen);
}

void macTalloraAppDelegate::onUserSwitched(const Notification&)
{
    if (pin_)
        pin_->updatePasswordMenus();
}

// Keeps the flag that closeAppWithSyncCheck reads when deciding whether to ask about a running
// sync.
void macTalloraAppDelegate::switchIsSyncing(const Notification& n)
{
    // Set from the event itself, so a lost or doubled event cannot leave it inverted.
    if (n.name == tallora_events::SyncUpdateStarted)
        syncInProgress_ = true;
    else if (n.name == tallora_events::SyncUpdateEnded)
        syncInProgress_ = false;
}
