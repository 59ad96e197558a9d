/*
 * Builds a small titled window, starts the store migration as soon as it is shown, and routes the
 * result one of two ways. showWindow gives ShellFacade a completion that hops to the main thread
 * and calls migrationHelperDidCompleteMigration there. Success goes to the delegate; failure is
 * logged and shown in an alert whose dismissal exits the process.
 */
#include "app/shell/MigrationWizardWindowController.h"

#include "app/shell/ShellFacade.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "platform/foundation/MainThread.h"
#include "platform/ui/Application.h"

using platform::ui::Window;

void logStartupFailure(const QString& text)
{
    if (isLogsEnabled())
        logMessage("General", LogLevel::Error, "%@", text);
    else
        tallora_log::writeLine(text);
}

MigrationWizardWindowController::MigrationWizardWindowController() : WindowController(QStringLiteral("MigrationWizardWindowController")) {}

MigrationWizardWindowController::~MigrationWizardWindowController()
{
    *alive_ = false;
}

std::unique_ptr<MigrationWizardWindowController> MigrationWizardWindowController::create()
{
    return std::make_unique<MigrationWizardWindowController>();
}

std::unique_ptr<Window> MigrationWizardWindowController::loadWindow()
{
    auto w = std::make_unique<Window>(Rect(0, 0, 440, 170), Window::Titled);
    View* c = w->contentView();
    titleLabel_ = TextField::label(QString(), {24, 118, 392, 26});
    titleLabel_->setFont(platform::ui::systemFont(14, true));
    c->addSubview(titleLabel_);
    textLabel_ = TextField::label(QString(), {24, 66, 392, 44});
    textLabel_->setTextColor(QColor(90, 96, 108));
    c->addSubview(textLabel_);
    // The x of 204 centres the 32 wide indicator in the 440 wide window: (440 - 32) / 2.
    indicator_ = new ProgressIndicator({204, 20, 32, 32});
    c->addSubview(indicator_);
    return w;
}

// Showing the window is also what starts the migration, so call it once, with the delegate already
// set: success is reported nowhere else.
void MigrationWizardWindowController::showWindow()
{
    Window* w = window();
    w->center();
    WindowController::showWindow();
    const QString title = LSTR(QStringLiteral("LBL_MIGRATION_ASSISTANT"));
    w->setTitle(title);
    setText(titleLabel_, title);
    setText(textLabel_, LSTR(QStringLiteral("LBL_MIGRATION_WAIT")));
    startAnimating(indicator_);
    w->setOpaque(false);
    // Only a weak pointer goes into the completion, since the captured this says nothing about
    // whether the controller still exists.
    std::weak_ptr<bool> alive = alive_;
    ShellFacade::shared()->migrateWithCompletion([this, alive](bool ok) {
        // Reported on the main thread; the controller may be gone by then.
        platform::performOnMainThread([this, alive, ok] {
            if (auto a = alive.lock(); a && *a)
                migrationHelperDidCompleteMigration(ok);
        });
    });
}

void MigrationWizardWindowController::migrationHelperDidCompleteMigration(bool ok)
{
    if (ok) {
        if (delegate_)
            delegate_->migrationWizardViewControllerDidFinishMigration(this);
        return;
    }
    logStartupFailure(QStringLiteral("The data store could not be converted to this version; quitting (the previous file was kept)"));
    const QString message = QStringLiteral("%1 %2").arg(LSTR(QStringLiteral("ALERT_MIGRATION_FAIL")), QStringLiteral(TALLORA_VERSION));
    // Kept in a member so that the alert outlives this call and its dismissal can be recognised by
    // pointer. Exit is its only button.
    failedAlert_ = std::make_unique<TLAlertView>(QString(), message, this, LSTR(QStringLiteral("BTN_EXIT_NOW")), QStringList());
    failedAlert_->setParentWindow(window());
    failedAlert_->show();
}

void MigrationWizardWindowController::alertViewDidDismissWithButtonIndex(TLAlertView* alert, long)
{
    if (alert != failedAlert_.get())
        return;
    // However the alert was closed, the program cannot go on with this store.
    platform::ui::Application::shared()->exitWithStatus(kFailureExitStatus);
}
