// The second half of the application delegate: quitting with the check for
// a running sync with unsent changes, quick-action links, the actions of the
// application and Help menus, and the preview toggle screens use.
#include "app/shell/AboutWindowController.h"
#include "app/shell/ShellFacade.h"
#include "app/shell/ShellFeatures.h"
#include "app/shell/ShellPeers.h"
#include "app/shell/ShellServices.h"
#include "app/shell/macTalloraAppDelegate.h"
#include "app/shell/PreferencesOpener.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "app/shell/PreviewWindowController.h"
#include "core/foundation/TLUserNotificationsManager.h"
#include "platform/foundation/MainThread.h"
#include "platform/ui/Application.h"

#include <QFileInfo>

using platform::ui::Application;

namespace {
// Longest argument taken from the command line or a later start.
constexpr qsizetype kMaxArgumentLength = 4096;
} // namespace

// Gate for the arguments applicationDidReceiveHandOver passes on: a string gets through either as
// a tallora link or as the path of an existing file.
bool macTalloraAppDelegate::isAcceptableArgument(const QString& a)
{
    // The limit itself is allowed: 4096 characters pass this test, 4097 do not.
    if (a.isEmpty() || a.size() > kMaxArgumentLength)
        return false;
    if (a.startsWith(QLatin1String("tallora://"), Qt::CaseInsensitive))
        return !a.contains(QLatin1Char('\n')) && !a.contains(QLatin1Char('\r'));
    // A relative path such as "docs/a.csv" is refused, because it would depend on the working
    // directory of whichever process received it. Folders and paths that don't exist fail
    // isFile().
    const QFileInfo info(a);
    return info.isAbsolute() && info.isFile();
}

// Binds the action names to this object's methods. The names must match the menu items' action
// strings exactly, colon included; the sender is ignored, and openPreferences() uses its default
// pane.
void macTalloraAppDelegate::registerMenuActions()
{
    registerAction(QStringLiteral("openAboutBox:"), [this](platform::ui::Responder*) { openAboutBox(); });
    registerAction(QStringLiteral("openPreferences:"), [this](platform::ui::Responder*) { openPreferences(); });
    registerAction(QStringLiteral("showHelpEmail:"), [this](platform::ui::Responder*) { showHelpEmail(); });
    registerAction(QStringLiteral("showHelp:"), [this](platform::ui::Responder*) { showHelp(); });
}

// ---- Quit ---------------------------------------------------------------------

bool macTalloraAppDelegate::applicationShouldTerminate()
{
    // The second pass, after the answer was yes.
    if (replyingYes_)
        return true;
    // One question at a time; a second request waits for the first answer.
    if (quitPending_)
        return false;
    // Stays set until replyToApplicationShouldTerminate clears it, so each path below must end in
    // that call or later quit requests would be refused. This first pass returns false in any
    // case; the real end comes from the terminate() call made there.
    quitPending_ = true;
    if (UnsavedWork::exists()) {
        unsavedWorkAlert_ = std::make_unique<TLAlertView>(QString(), LSTR(QStringLiteral("ALERT_QUIT_WITH_UNSAVED_TRANSACTION")), this,
                                                          LSTR(QStringLiteral("BTN_DONT_QUIT")),
                                                          QStringList{LSTR(QStringLiteral("MENU_TITLE_QUIT_TALLORA"))});
        unsavedWorkAlert_->show();
    } else {
        closeAppWithSaveCheck();
    }
    TLUserNotificationsManager::sharedInstance().reScheduleNotifications();
    return false;
}

// Second stage of the quit, reached directly or after the unsaved-work question was answered with
// quit.
void macTalloraAppDelegate::closeAppWithSaveCheck()
{
    // The save is attempted in the main state alone; in another state the || skips saveData() and
    // the quit goes straight to the sync check. A failed save stops here and asks, quoting the
    // last reason onDataSaveFailed stored.
    if (appState_ != AppStateMainInterface || ShellFacade::shared()->saveData()) {
        closeAppWithSyncCheck();
        return;
    }
    // Return keeps the program running: losing the changes takes the other button.
    unsavedChangesAlert_ = std::make_unique<TLAlertView>(
        QString(), fillPlaceholders(LSTR(QStringLiteral("ALERT_QUIT_WITH_UNSAVED_CHANGES")), {saveFailureReason_}), this,
        LSTR(QStringLiteral("BTN_QUIT_AND_LOSE_CHANGES")), QStringList{LSTR(QStringLiteral("BTN_DONT_QUIT"))});
    unsavedChangesAlert_->show();
}

void macTalloraAppDelegate::closeAppWithSyncCheck()
{
    ShellFacade* f = ShellFacade::shared();
    // Both must hold before the user is asked: changes still to upload and a sync running now.
    // With either one missing the quit is answered yes at once.
    if (f->isDataSyncUploadNeededForUser() && syncInProgress_) {
        quitAlert_ = std::make_unique<TLAlertView>(QString(), LSTR(QStringLiteral("ALERT_ONGOING_SYNC")), this,
                                                   LSTR(QStringLiteral("BTN_DONT_QUIT")),
                                                   QStringList{LSTR(QStringLiteral("MENU_TITLE_QUIT_TALLORA"))});
        quitAlert_->show();
        return;
    }
    replyToApplicationShouldTerminate(true);
}

// Finds out which of the three quit alerts was closed by comparing pointers, then moves on to the
// next stage or calls the quit off. An alert that is none of them is ignored.
void macTalloraAppDelegate::alertViewDidDismissWithButtonIndex(TLAlertView* alert, long index)
{
    if (unsavedWorkAlert_ && alert == unsavedWorkAlert_.get()) {
        // Dropped after its own call has returned.
        auto* a = unsavedWorkAlert_.release();
        platform::performOnMainThread([a] { delete a; });
        if (index == 1)
            closeAppWithSaveCheck();
        else
            replyToApplicationShouldTerminate(false);
        return;
    }
    if (unsavedChangesAlert_ && alert == unsavedChangesAlert_.get()) {
        auto* a = unsavedChangesAlert_.release();
        platform::performOnMainThread([a] { delete a; });
        // The buttons are the other way round from the other two alerts: index 0 quits and loses
        // the changes, and any other index keeps the program running.
        if (index == 0)
            closeAppWithSyncCheck();
        else
            replyToApplicationShouldTerminate(false);
        return;
    }
    if (!quitAlert_ || alert != quitAlert_.get())
        return;
    // Only the quit button ends the program; the cancel and close buttons keep it running.
    replyToApplicationShouldTerminate(index == 1);
}

// Ends the question opened by applicationShouldTerminate. A no merely clears the pending state, so
// the next quit request starts again from the first check.
void macTalloraAppDelegate::replyToApplicationShouldTerminate(bool quit)
{
    if (!quitPending_)
        return;
    quitPending_ = false;
    if (quitAlert_) {
        // Dropped after its own call has returned.
        auto* a = quitAlert_.release();
        platform::performOnMainThread([a] { delete a; });
    }
    if (!quit)
        return;
    // A backup due at quit is made first, behind its progress window.
    if (quitBackupRunning_)
        return;
    // quitPending_ is already false while the backup runs, so another quit request can pass
    // through all the checks again; this flag stops it from starting a second backup.
    quitBackupRunning_ = true;
    PreferencesOpener::backupBeforeQuit([this] {
        quitBackupRunning_ = false;
        // terminate() asks applicationShouldTerminate again, and this flag makes that pass return
        // true. It is reset afterwards in case terminate() returns.
        replyingYes_ = true;
        Application::shared()->terminate();
        replyingYes_ = false;
    });
}

// ---- Quick actions ---------------------------------------------------------------

void macTalloraAppDelegate::performQuickAction()
{
    // Copied and cleared before anything opens, so one link is carried out at most once, even when
    // it is dropped for want of a main window.
    const QString action = quickAction_;
    quickAction_.clear();
    if (!mainWindowController_)
        return;
    if (action.startsWith(QLatin1String("tallora://expense"))) {
        mainWindowController_->createExpenseTransaction();
    } else if (action.startsWith(QLatin1String("tallora://income"))) {
        // A link cannot be greyed: without the form the user is told what is missing.
        if (ShellFeatures::isAvailable(ShellFeature::IncomeForm)) {
            mainWindowController_->createIncomeTransaction();
        } else {
            logMessage("General", LogLevel::Info, "Quick action for an income: no income form in this program");
            AlertViewHelper::showAlertViewWithMessage(ShellFeatures::unavailableToolTip(ShellFeature::IncomeForm),
                                                      mainWindowController_->window(), nullptr, LSTR(QStringLiteral("BTN_OK")));
        }
    } else {
        logMessage("General", LogLevel::Info, "Unknown quick action ignored");
    }
}

void macTalloraAppDelegate::showPasswordViewTouchId()
{
    logMessage("NSLog", LogLevel::Error, "\n");
    logMessage("NSLog", LogLevel::Error, "showTouchId - try to show...");
    logMessage("NSLog", LogLevel::Error, "showTouchId - try to show declined. Skip.");
}

// ---- Menu actions ----------------------------------------------------------------

void macTalloraAppDelegate::openPreferences(int pane)
{
    if (!PreferencesOpener::open(pane))
        logMessage("General", LogLevel::Info, "Preferences pane %d not available", pane);
}

void macTalloraAppDelegate::openAboutBox()
{
    // Created on first use and kept, so later calls bring the same window forward.
    if (!about_)
        about_ = std::make_unique<AboutWindowController>();
    about_->showWindow();
    about_->window()->makeKeyAndOrderFront();
}

void macTalloraAppDelegate::showHelpEmail()
{
    shell::openSupportMail(LSTR(QStringLiteral("HELLO_QUENVALE")), ShellFacade::shared()->systemInformationString());
}

void macTalloraAppDelegate::showHelp()
{
    shell::openURL(QUrl(shell::configured(kSupportPageURLKey)));
}

bool macTalloraAppDelegate::validateMenuItem(platform::ui::MenuItem* item)
{
    if (!item)
        return false;
    // While the password screen is up, actions shaped like "open...Preferences:" are disabled:
    // "openPreferences:" is greyed, whereas "openAboutBox:" goes on to the feature check below.
    const bool locked = mainWindowController_ && mainWindowController_->isPasswordScreenVisible();
    if (locked && item->action().startsWith(QLatin1String("open")) && item->action().endsWith(QLatin1String("Preferences:")))
        return false;
    return ShellFeatures::actionAvailable(item->action());
}

void macTalloraAppDelegate::togglePreviewPanel(const ObjectPtr& transaction, int imageNum)
{
    if (!mainWindowController_)
        return;
    // A showing preview is closed and its images are left as they are, whichever transaction was
    // passed in.
    if (PreviewWindowController* p = mainWindowController_->previewWindow()) {
        if (p->isShowing()) {
            p->closePreview();
            return;
        }
    }
    // The images are loaded before the window is toggled, so it opens on this transaction's
    // pictures and not on those of an earlier one.
    mainWindowController_->reloadQPImagesArray(transaction, imageNum);
    mainWindowController_->togglePreviewWindow();
}
