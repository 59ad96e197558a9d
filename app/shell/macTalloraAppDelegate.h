#pragma once
// The application delegate: decides at launch what the user sees first (the
// migration window, the PIN screen or the main interface) and moves between
// them for the whole run through one small state machine.
#include "app/shell/MigrationWizardWindowController.h"
#include "app/shell/PinProtection.h"
#include "app/shell/macTalloraViewController.h"
#include "app/toolkit/TLAlertView.h"
#include "platform/ui/Menu.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Notification.h"
#include "platform/ui/Application.h"

#include <QObject>
#include <memory>
#include <optional>

enum AppState : int {
    AppStateLaunching = 0,
    AppStateMigration = 2,
    AppStatePinScreen = 3,
    AppStateMainInterface = 4,
};

class MigrationQuestion;
class AboutWindowController;

class macTalloraAppDelegate : public QObject,
                              public platform::ui::ApplicationDelegate,
                              public platform::ui::Responder,
                              public MigrationWizardWindowControllerDelegate,
                              public PinProtectionMenuControllerDelegate,
                              public TLAlertViewDelegate,
                              public platform::ui::MenuItemValidation {
    Q_OBJECT
public:
    macTalloraAppDelegate();
    ~macTalloraAppDelegate() override;

    // The status the program ends with when its store cannot be opened.
    static constexpr int kStoreFailureExitStatus = 1;

    static macTalloraAppDelegate* sharedDelegate();
    static bool appKitVersionLionOrHigher();

    int appState() const { return appState_; }
    // Asks for a transition; answers whether it was one of the allowed ones.
    bool setAppState(int state);

    macTalloraViewController* mainWindowController() const { return mainWindowController_.get(); }
    MigrationWizardWindowController* migrationWizardViewController() const { return migration_.get(); }
    PinProtectionPresenter* pinProtectionController() const { return pin_.get(); }
    void setPinProtectionController(std::unique_ptr<PinProtectionPresenter> p);
    bool filtersShowOnlyTypeFiltersPopup() const { return filtersShowOnlyTypeFiltersPopup_; }
    void setFiltersShowOnlyTypeFiltersPopup(bool v) { filtersShowOnlyTypeFiltersPopup_ = v; }
    bool syncInProgress() const { return syncInProgress_; }

    // Before the launch, when the book will open in the main window (no
    // store to migrate): the main window shows at once, with its title and
    // nothing of the book, and the launch builds into it (the menu bar
    // comes with the content). A launch without it builds and shows the
    // window itself. A question asked beforehand gives the migration
    // answer; when it has none, the facade is asked.
    void showMainWindowFrame(MigrationQuestion* migrationAsked = nullptr);
    // The main window that shows before the launch built it, else null.
    platform::ui::Window* mainWindowFrame() const { return frame_ ? frame_->windowFrame() : nullptr; }

    // ApplicationDelegate
    void applicationDidFinishLaunching() override;
    void applicationDidBecomeActive() override;
    void applicationWillResignActive() override;
    void applicationWillTerminate() override;
    platform::ui::Responder* delegateResponder() override { return this; }
    // The dock icon (the launcher) was activated again.
    bool applicationShouldHandleReopen();

    void fixDefaultsIfNeeded();
    void initAndShowMainAppViewShowPassword(bool hidden);
    void showMigrationWizardView();
    void hideMigrationWizard();
    void showPasswordView();
    void hidePasswordView();
    void setProtectionAppState();
    void pinProtectionLoginComplete() override;
    void migrationWizardViewControllerDidFinishMigration(MigrationWizardWindowController* controller) override;

    void onAppSettingsChanged(const Notification& n);
    void onProtectionPasswordChanged(const Notification& n);
    void onUserSwitched(const Notification& n);
    void switchIsSyncing(const Notification& n);
    // "Data save failed": one alert with the reason on a later turn (the
    // changes stay in the program; the next save writes them).
    void onDataSaveFailed(const Notification& n);

    // A URL the system handed to the program ("tallora://expense", ...): kept
    // as the pending quick action.
    void handleURLEvent(const QString& url);
    // A file to import: refused while the PIN screen shows, else kept as the
    // pending import. Answers whether it was taken.
    bool applicationOpenFile(const QString& path);
    const QString& quickAction() const { return quickAction_; }
    void setQuickAction(const QString& action) { quickAction_ = action; }
    const QString& importURL() const { return importURL_; }
    void setImportURL(const QString& url) { importURL_ = url; }
    // A later start of the program on the same data folder handed its
    // arguments over: the window comes forward and takes the URLs and files.
    void applicationDidReceiveHandOver(const QStringList& arguments);

    // Quit: the request is answered later, exactly once (terminate-later).
    bool applicationShouldTerminate() override;
    // Saves first; a book that cannot be saved asks before its changes are thrown away.
    void closeAppWithSaveCheck();
    void closeAppWithSyncCheck();
    void replyToApplicationShouldTerminate(bool quit);
    bool isQuitPending() const { return quitPending_; }
    void alertViewDidDismissWithButtonIndex(TLAlertView* alert, long index) override;
    // Opens the form the pending quick action names; it runs once.
    void performQuickAction();
    // Touch ID has no counterpart here: logged and declined.
    void showPasswordViewTouchId();
    // Menu actions of the application menu and the Help menu.
    void openPreferences(int pane = -1);
    void openAboutBox();
    void showHelpEmail();
    void showHelp();
    bool validateMenuItem(platform::ui::MenuItem* item) override;
    AboutWindowController* aboutWindowController() const { return about_.get(); }
    // Shows the preview of the transaction's images, or closes it when it shows.
    void togglePreviewPanel(const ObjectPtr& transaction, int imageNum);
    // What a hand-over or the command line may carry: a "tallora://" URL or
    // an existing file, each of bounded length; anything else is logged and dropped.
    static bool isAcceptableArgument(const QString& argument);

    // A store failure reported by the library after launch: an alert over the main window.
    void presentStoreError(const Error& error);
    // The store asked to end the program: after the alert of its error, if one shows.
    void endAfterStoreError(int status);

private:
    void commonTail();
    // Creates the facade (which opens the store); when the store cannot be
    // opened, tells the user and ends the program instead of showing an empty book.
    bool startLibrary();
    void endLaunchWithStoreFailure(const Error& error);
    // The settings' repair and the look of the widgets, once, before any window.
    void prepareAppearance();
    int appState_ = AppStateLaunching;
    bool appearancePrepared_ = false;
    // The controller of the shown frame, until the launch builds into it.
    std::unique_ptr<macTalloraViewController> frame_;
    std::unique_ptr<macTalloraViewController> mainWindowController_;
    std::unique_ptr<MigrationWizardWindowController> migration_;
    std::unique_ptr<PinProtectionPresenter> pin_;
    bool filtersShowOnlyTypeFiltersPopup_ = false;
    bool syncInProgress_ = false;
    bool observersRegistered_ = false;
    bool presenterInstalled_ = false;
    bool storeAlertShowing_ = false;
    bool terminated_ = false;
    QString quickAction_;
    QString importURL_;
    bool quitPending_ = false;
    bool replyingYes_ = false;
    bool quitBackupRunning_ = false;
    std::unique_ptr<TLAlertView> quitAlert_;
    // The question before a quit loses an unsaved form.
    std::unique_ptr<TLAlertView> unsavedWorkAlert_;
    // The question before a quit loses changes the book could not save.
    std::unique_ptr<TLAlertView> unsavedChangesAlert_;
    QString saveFailureReason_;
    bool saveFailureAlertPending_ = false;
    void showSaveFailure();
    std::unique_ptr<AboutWindowController> about_;
    void registerMenuActions();
    std::optional<int> pendingExitStatus_;
};
