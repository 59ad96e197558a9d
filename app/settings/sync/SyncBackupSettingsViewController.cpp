/*
 * Serves the sync menu and runs the account sheets over one main window. A menu action either acts
 * on the account or builds a sheet, makes this object its delegate and passes it to runSheet; the
 * sheet's delegate call comes back here and closeSheet takes it down. Each sheet is owned beside
 * its window controller, but the log-in and receipts sheets share one, so opening either closes
 * the other first. Closed objects leave their members at once and are destroyed later from the
 * event loop. Accepting the privacy page leads to sign-up, and a created account leads straight to
 * a log-in with the new credentials.
 */
#include "app/settings/sync/SyncBackupSettingsViewController.h"

#include "app/shell/ShellServices.h"
#include "app/toolkit/ApplicationHost.h"
#include "app/toolkit/TLAlertView.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/User.h"
#include "core/sync/engine/SyncEngine.h"
#include "core/sync/receipts/SyncReceiptsService.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Menu.h"

#include <QTimer>

namespace {

// Sheets are released on the next turn: a sheet may be closing itself from
// inside one of its own handlers.
template <typename T>
void releaseLater(std::unique_ptr<T> object)
{
    // Closing before opening is the usual pattern here, so an empty pointer is common and
    // schedules nothing.
    if (!object)
        return;
    // Shared ownership lets the lambda be copied, which a captured unique_ptr would prevent. The
    // timer's functor then holds the last reference, and the object dies with it once control is
    // back in the event loop.
    std::shared_ptr<T> held(std::move(object));
    QTimer::singleShot(0, [held] {});
}

bool syncServiceConfigured()
{
    // A missing value and one of only spaces both count as not configured: "  " trims to an empty
    // string and gives false.
    return !platform::configurationValue(QStringLiteral("SyncServiceBaseURL")).value_or(QString()).trimmed().isEmpty();
}

// Looks at the stored login, not at the sync-enabled flag that isLoggedIn() reads, so the two can
// differ. The receipts sheet depends on this one.
bool hasSyncLogin()
{
    TalloraManager* f = TalloraManager::sharedManager();
    return f && f->getUser() && !f->getUser()->syncLogin().isEmpty();
}

// A provider whose app key and addresses are configured.
bool receiptsProviderConfigured()
{
    const auto service = SyncReceiptsServicesFactory::getService(SyncReceiptsService::kDropboxProvider);
    return service && service->isAvailable();
}

// Owner of the single program-wide controller. It returns a reference so that registerWithShell
// can replace the object and resetShared can destroy it.
std::unique_ptr<SyncBackupSettingsViewController>& programController()
{
    static std::unique_ptr<SyncBackupSettingsViewController> controller;
    return controller;
}

} // namespace

SyncBackupSettingsViewController::SyncBackupSettingsViewController(platform::ui::Window* window) : window_(window) {}

SyncBackupSettingsViewController::~SyncBackupSettingsViewController()
{
    // Clears the shell's pointer only if it still points here, so destroying another instance does
    // not unhook the current one.
    if (SyncAccountScreens::shared() == this)
        SyncAccountScreens::setShared(nullptr);
}

std::unique_ptr<SyncBackupSettingsViewController> SyncBackupSettingsViewController::createWithWindow(platform::ui::Window* window)
{
    // The constructor is private, so make_unique could not call it.
    return std::unique_ptr<SyncBackupSettingsViewController>(new SyncBackupSettingsViewController(window));
}

void SyncBackupSettingsViewController::registerWithShell()
{
    SyncAccountScreens::setFactory([](platform::ui::Window* mainWindow) {
        // The order matters when the factory runs again: this assignment destroys the previous
        // controller, whose destructor sets the shared pointer to null, and only then is the new
        // one registered.
        programController() = createWithWindow(mainWindow);
        SyncAccountScreens::setShared(programController().get());
    });
}

void SyncBackupSettingsViewController::resetShared()
{
    programController().reset();
}

bool SyncBackupSettingsViewController::isLoggedIn() const
{
    TalloraManager* f = TalloraManager::sharedManager();
    return f && f->isSyncEnabled();
}

bool SyncBackupSettingsViewController::isLocked() const
{
    ApplicationHost* host = ApplicationHost::shared();
    // With no application host the answer is "not locked".
    return host && host->isPasswordScreenVisible();
}

QString SyncBackupSettingsViewController::updateLastSyncDate() const
{
    QString when = LSTR(QStringLiteral("LBL_NEVER"));
    const QVariant stored = UserDefaults::standardUserDefaults()->objectForKey(kLastUpdateDateKey);
    // The date shows only while logged in; a missing value, or one that is not a date, also leaves
    // the "never" text.
    if (stored.isValid() && stored.canConvert<Date>() && isLoggedIn()) {
        DateFormatter formatter;
        formatter.setDateStyle(DateFormatter::MediumStyle);
        formatter.setTimeStyle(DateFormatter::ShortStyle);
        when = formatter.stringFromDate(stored.value<Date>());
    }
    return LSTR(QStringLiteral("LBL_LAST_UPDATE_A")) + QStringLiteral(": ") + when;
}

// Returns whether the item is enabled and refreshes its title on the way. Unknown actions are
// disabled.
bool SyncBackupSettingsViewController::validateSyncMenuItem(platform::ui::MenuItem* item)
{
    if (!item)
        return false;
    const bool loggedIn = isLoggedIn();
    // Leaves before any title or separator is touched, so a locked program keeps the previous
    // texts with the items disabled.
    if (isLocked())
        return false;
    const QString action = item->action();
    // This item has two roles: a disabled status line while logged in, the sign-up command while
    // logged out. The separator below it follows the same state.
    if (action == QLatin1String("tapCreateAccount:")) {
        if (platform::ui::Menu* menu = item->menu())
            if (platform::ui::MenuItem* separator = menu->itemWithTag(kStatusSeparatorTag))
                separator->setHidden(!loggedIn);
        if (loggedIn) {
            TalloraManager* f = TalloraManager::sharedManager();
            const QString login = f && f->getUser() ? f->getUser()->syncLogin() : QString();
            QString first = LSTR(QStringLiteral("LBL_LOGED_IN_AS_A"));
            // The text may hold line breaks, which are flattened so the title stays on one line.
            first.replace(QLatin1Char('\n'), QLatin1Char(' '));
            QString status = fillPlaceholders(first, {login}) + QStringLiteral(" \u2014 ") + updateLastSyncDate();
            // Records the sync keeps failing to read stop every update: said here until they read.
            const auto engine = SyncEngine::shared();
            // Without an engine the count is 0 and the title has two parts, login and last update.
            // With 3 unreadable records a third part carrying "3" is added after another dash.
            const qsizetype unreadable = engine ? engine->reportedUnreadableRecords(login).size() : 0;
            if (unreadable > 0)
                status += QStringLiteral(" \u2014 ") + fillPlaceholders(LSTR(QStringLiteral("LBL_SYNC_RECORDS_UNREADABLE_A")),
                                                                         {QString::number(unreadable)});
            item->setTitle(status);
            return false;
        }
        item->setTitle(LSTR(QStringLiteral("BTN_SIGN_UP")));
        return true;
    }
    if (action == QLatin1String("toggleLogin:")) {
        item->setTitle(LSTR(loggedIn ? QStringLiteral("BTN_LOG_OUT") : QStringLiteral("BTN_LOGIN")));
        return true;
    }
    if (action == QLatin1String("tapChangePassword:")) {
        item->setTitle(LSTR(QStringLiteral("BTN_CHANGE_PASSWORD")));
        return loggedIn;
    }
    if (action == QLatin1String("tapAdvanced:")) {
        item->setTitle(LSTR(QStringLiteral("LBL_RECEIPTS_SYNC")));
        // The title is set even if the item ends up disabled. It needs both a login and a usable
        // provider, not the sync-enabled flag.
        return hasSyncLogin() && receiptsProviderConfigured();
    }
    return false;
}

// The strings must match those tested in validateSyncMenuItem; any other action is ignored.
void SyncBackupSettingsViewController::performSyncMenuAction(const QString& action)
{
    if (action == QLatin1String("tapCreateAccount:"))
        tapCreateAccount();
    else if (action == QLatin1String("toggleLogin:"))
        toggleLogin();
    else if (action == QLatin1String("tapChangePassword:"))
        tapChangePassword();
    else if (action == QLatin1String("tapAdvanced:"))
        tapAdvanced();
}

// Shows a sheet that the caller has already created and stored. Ownership stays with the caller's
// member, since the window controller gets only a raw pointer.
template <typename Sheet>
void SyncBackupSettingsViewController::runSheet(std::unique_ptr<Sheet>& sheet, std::unique_ptr<AppSettingsModalWindowController>& controller,
                                                bool titled, bool resizable)
{
    auto wc = AppSettingsModalWindowController::createWithViewController(sheet.get());
    wc->setDelegate(this);
    if (titled)
        wc->window()->setTitle(sheet->titleString());
    // Clears the one resizable bit and keeps the rest of the style.
    if (!resizable)
        wc->window()->setStyleMask(wc->window()->styleMask() & ~unsigned(platform::ui::Window::Resizable));
    // The old controller may still be running the handler that led here, so it is released later,
    // not destroyed by the assignment below.
    releaseLater(std::move(controller));
    controller = std::move(wc);
    // The main window is held weakly and may be gone; the sheet then exists but is not shown.
    if (window_)
        controller->runModalOverWindow(window_);
}

// Ends the modal state before giving up the window controller. Both members are null on return, so
// a null sheet pointer means no such sheet is open, and a second call does nothing.
template <typename Sheet>
void SyncBackupSettingsViewController::closeSheet(std::unique_ptr<Sheet>& sheet, std::unique_ptr<AppSettingsModalWindowController>& controller)
{
    if (controller)
        controller->stopModal();
    releaseLater(std::move(controller));
    releaseLater(std::move(sheet));
}

void SyncBackupSettingsViewController::toggleLogin()
{
    if (isLoggedIn()) {
        TLAlertView ask(QString(), LSTR(QStringLiteral("ALERT_SYNC_LOGOUT")), nullptr, LSTR(QStringLiteral("BTN_CANCEL")),
                        {LSTR(QStringLiteral("BTN_LOG_OUT"))});
        // Only the log-out button, reported as 1, ends the session; any other answer leaves the
        // account as it is.
        if (ask.show() == 1)
            if (TalloraManager* f = TalloraManager::sharedManager())
                f->logOutFromSyncAccount();
        return;
    }
    openLogin();
}

// Replaces whatever the shared window controller shows with a new log-in sheet, which carries the
// reason text and any email left in prefilledEmail_.
void SyncBackupSettingsViewController::openLogin(const QString& reason)
{
    if (!syncServiceConfigured()) {
        sync_sheets::showAlert(QStringLiteral("LBL_SYNC_SERVICE_NOT_CONFIGURED"), QStringLiteral("BTN_OK"));
        return;
    }
    closeLoginWindowController();
    loginSheet_ = SyncLoginToAccountSettingsViewController::create();
    loginSheet_->setDelegate(this);
    // The email is used once and then cleared, so a later log-in does not start with it.
    if (!prefilledEmail_.isEmpty()) {
        loginSheet_->emailTextField()->setStringValue(prefilledEmail_);
        prefilledEmail_.clear();
    }
    loginSheet_->setReasonText(reason);
    runSheet(loginSheet_, loginWindowController_, true);
}

void SyncBackupSettingsViewController::toggleLoginWithFilled(const QString& email)
{
    // Stored first because toggleLogin takes no argument; openLogin picks it up from the member.
    prefilledEmail_ = email;
    toggleLogin();
}

void SyncBackupSettingsViewController::askForPasswordNotKept(const QString& login)
{
    // A log-in sheet already open is left alone, so repeated requests do not replace what the user
    // is typing.
    if (loginSheet_)
        return;
    // Without the password the account cannot be used: this computer leaves
    // it (its book stays) and logs in again once the password is given.
    if (TalloraManager* f = TalloraManager::sharedManager(); f && f->isSyncEnabled())
        f->logOutFromSyncAccount();
    prefilledEmail_ = login;
    // Calls openLogin directly, since toggleLogin could stop to ask about logging out.
    openLogin(LSTR(QStringLiteral("LBL_SYNC_PASSWORD_NOT_KEPT")));
}

void SyncBackupSettingsViewController::tapCreateAccount()
{
    // Sign-up needs both the sync service address and a valid privacy page address, because the
    // page is its first step.
    if (!syncServiceConfigured() || !TLOnlinePrivacyPolicyAcceptViewController::privacyPolicyURL().isValid()) {
        sync_sheets::showAlert(QStringLiteral("LBL_SYNC_SIGNUP_NOT_CONFIGURED"), QStringLiteral("BTN_OK"));
        return;
    }
    TalloraManager* f = TalloraManager::sharedManager();
    // No manager, no result and an empty list all let sign-up go on; only a list with duplicated
    // users stops it.
    if (auto duplicated = f ? f->duplicatedUsers() : std::nullopt; duplicated && !duplicated->isEmpty()) {
        TLAlertView alert(QString(), LSTR(QStringLiteral("ALERT_CANNOT_CREATE_SYNC_ACCOUNT_WRONG_DB")), nullptr,
                          LSTR(QStringLiteral("BTN_DISMISS")), {LSTR(QStringLiteral("BTN_CONTACT_US"))});
        alert.show();
        return;
    }
    closeSheet(privacySheet_, privatePolicyWindowController_);
    privacySheet_ = TLOnlinePrivacyPolicyAcceptViewController::create();
    privacySheet_->setDelegate(this);
    runSheet(privacySheet_, privatePolicyWindowController_, true);
}

void SyncBackupSettingsViewController::didAcceptPrivacyPolicy(TLOnlinePrivacyPolicyAcceptViewController*)
{
    // The privacy sheet is the caller here, which is safe because closeSheet defers its
    // destruction.
    closeSheet(privacySheet_, privatePolicyWindowController_);
    closeSheet(createSheet_, createAccountWindowController_);
    createSheet_ = SyncCreateAccountSettingsViewController::create();
    createSheet_->setDelegate(this);
    runSheet(createSheet_, createAccountWindowController_, true);
}

void SyncBackupSettingsViewController::didRejectPrivacyPolicy(TLOnlinePrivacyPolicyAcceptViewController*)
{
    closeSheet(privacySheet_, privatePolicyWindowController_);
}

void SyncBackupSettingsViewController::closeCreateAccountController(SyncCreateAccountSettingsViewController*)
{
    closeSheet(createSheet_, createAccountWindowController_);
}

// Moves from sign-up to log-in without asking for the credentials again: they are kept in members,
// the sign-up sheet closes, and a new log-in sheet is opened and started with them.
void SyncBackupSettingsViewController::didCreateSyncAccount(SyncCreateAccountSettingsViewController*, const QString& email,
                                                            const QString& password, bool newsletter)
{
    accountCreatedLogin_ = email;
    accountCreatedPassword_ = password;
    forceNewsletter_ = newsletter;
    closeSheet(createSheet_, createAccountWindowController_);
    if (ApplicationHost* host = ApplicationHost::shared())
        host->setSignUpProcess(true);
    closeLoginWindowController();
    loginSheet_ = SyncLoginToAccountSettingsViewController::create();
    loginSheet_->setDelegate(this);
    runSheet(loginSheet_, loginWindowController_, true);
    loginSheet_->loginWithEmail(accountCreatedLogin_, accountCreatedPassword_, forceNewsletter_);
    // The log-in holds what it needs; the password is kept here no longer.
    accountCreatedPassword_.fill(QLatin1Char(' '));
    // Emptying the string is what makes holdsCreatedPassword() turn false; one filled with spaces
    // would still count as held.
    accountCreatedPassword_.clear();
}

void SyncBackupSettingsViewController::tapChangePassword()
{
    // Checked again here because performSyncMenuAction does not ask validateSyncMenuItem first.
    if (!isLoggedIn())
        return;
    closeSheet(changeSheet_, changePasswordWindowController_);
    changeSheet_ = SyncChangePasswordSettingsViewController::create();
    changeSheet_->setDelegate(this);
    runSheet(changeSheet_, changePasswordWindowController_, false);
}

void SyncBackupSettingsViewController::closeChangePasswordController(SyncChangePasswordSettingsViewController*)
{
    closeSheet(changeSheet_, changePasswordWindowController_);
}

void SyncBackupSettingsViewController::closeLoginController(SyncLoginToAccountSettingsViewController*)
{
    closeLoginSheet();
}

void SyncBackupSettingsViewController::closeLoginSheet()
{
    // Stops showing activity before the sheet goes, as the sheet itself lives until the event loop
    // runs again.
    if (loginSheet_)
        loginSheet_->activityIndicator()->setHidden(true);
    closeLoginWindowController();
}

void SyncBackupSettingsViewController::closeLoginWindowController()
{
    // The shared controller is stopped even when loginSheet_ is null, which is the case while the
    // receipts sheet is showing. That sheet is then released on the next line.
    closeSheet(loginSheet_, loginWindowController_);
    releaseLater(std::move(receiptsSheet_));
}

void SyncBackupSettingsViewController::tapAdvanced()
{
    if (!hasSyncLogin())
        return;
    closeLoginWindowController();
    receiptsSheet_ = ReceiptsSyncSettingsViewController::create();
    receiptsSheet_->setDelegate(this);
    // Uses the log-in window controller, with a title but a fixed size.
    runSheet(receiptsSheet_, loginWindowController_, true, false);
}

void SyncBackupSettingsViewController::doneButtonWasPressed(ReceiptsSyncSettingsViewController*)
{
    closeLoginWindowController();
}

// Replaces any progress panel already up, so at most one is held. A null window means the main
// window.
void SyncBackupSettingsViewController::showInitialSyncProgress(platform::ui::Window* over)
{
    if (progress_)
        progress_->dismiss();
    releaseLater(std::move(progress_));
    progress_ = InitialSyncProgressViewController::create();
    progress_->showAboveWindow(over ? over : window_.data());
}

void SyncBackupSettingsViewController::setInitialSyncProgressValue(double value)
{
    // Updates that arrive when no panel is open are dropped.
    if (progress_)
        progress_->setProgressValue(value);
}

void SyncBackupSettingsViewController::setInitialSyncProgressMessage(const QString& text)
{
    if (progress_)
        progress_->progressMessageLabel()->setStringValue(text);
}

void SyncBackupSettingsViewController::dismissInitialSyncProgress()
{
    // Makes repeated calls harmless: the first one empties progress_, and later ones return here.
    if (!progress_)
        return;
    progress_->dismiss();
    releaseLater(std::move(progress_));
}
