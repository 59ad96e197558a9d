/*
 * Keeps the registrations through which the shell reaches screens built elsewhere. Factories, the
 * opener and the probe sit in function-local statics, the two shared screen objects in plain
 * pointers. Setting a new one replaces the old, and an empty function or null pointer withdraws
 * it. What a caller gets without a registration differs by part: null, a log line, or a base
 * object.
 */
#include "app/shell/ShellPeers.h"

#include "core/foundation/Logging.h"

namespace {
// Built on first call, so a part may register from its own static initialiser whatever the
// initialisation order between files.
ImportWizardSheetController::Factory& importFactory()
{
    static ImportWizardSheetController::Factory f;
    return f;
}
ExportAccountsViewController::Factory& exportFactory()
{
    static ExportAccountsViewController::Factory f;
    return f;
}
ReportViewController::Factory& reportViewFactory()
{
    static ReportViewController::Factory f;
    return f;
}
// Borrowed, not owned: whoever sets it must call setShared(nullptr) before destroying the object,
// or shared() would hand out a dangling pointer.
OnlineBankConnectScreens* gConnect = nullptr;
} // namespace

std::unique_ptr<ImportWizardSheetController> ImportWizardSheetController::create()
{
    // Null also comes back when a registered factory itself returns null, so a true hasFactory()
    // does not replace checking the result.
    return importFactory() ? importFactory()() : nullptr;
}

void ImportWizardSheetController::setFactory(Factory factory)
{
    importFactory() = std::move(factory);
}

bool ImportWizardSheetController::hasFactory()
{
    return bool(importFactory());
}

OnlineBankConnectScreens* OnlineBankConnectScreens::shared()
{
    // The base class's methods do nothing or answer null or false, so callers can use shared()
    // without a null check.
    static OnlineBankConnectScreens none;
    return gConnect ? gConnect : &none;
}

void OnlineBankConnectScreens::setShared(OnlineBankConnectScreens* screens)
{
    gConnect = screens;
}

std::unique_ptr<ExportAccountsViewController> ExportAccountsViewController::createWithDelegate(CreateReportControllerDelegate* delegate)
{
    if (exportFactory())
        return exportFactory()(delegate);
    logMessage("General", LogLevel::Info, "Export form not available");
    return nullptr;
}

void ExportAccountsViewController::setFactory(Factory factory)
{
    exportFactory() = std::move(factory);
}

bool ExportAccountsViewController::hasFactory()
{
    return bool(exportFactory());
}

namespace {
PreferencesWindow::Opener& preferencesOpener()
{
    static PreferencesWindow::Opener o;
    return o;
}
} // namespace

void PreferencesWindow::setOpener(Opener opener)
{
    preferencesOpener() = std::move(opener);
}

bool PreferencesWindow::isAvailable()
{
    return bool(preferencesOpener());
}

namespace {
std::function<bool()>& unsavedProbe()
{
    static std::function<bool()> p;
    return p;
}
} // namespace

void UnsavedWork::setProbe(std::function<bool()> probe)
{
    unsavedProbe() = std::move(probe);
}

bool UnsavedWork::exists()
{
    // Without a probe the answer is false, and the short circuit keeps the empty function from
    // being called.
    return unsavedProbe() && unsavedProbe()();
}

void PreferencesWindow::open(int pane)
{
    if (preferencesOpener())
        preferencesOpener()(pane);
    else
        logMessage("General", LogLevel::Info, "Preferences window not available (pane %d)", pane);
}

std::unique_ptr<ReportViewController> ReportViewController::create()
{
    // Falls through to the plain view both without a factory and when the factory returns null, so
    // create() never answers null. The plain view keeps its frame and report but exports no rows.
    if (reportViewFactory())
        if (auto v = reportViewFactory()())
            return v;
    return std::make_unique<ReportViewController>();
}

void ReportViewController::setFactory(Factory factory)
{
    reportViewFactory() = std::move(factory);
}

namespace {
SyncAccountScreens* gSyncScreens = nullptr;
}

SyncAccountScreens* SyncAccountScreens::shared()
{
    static SyncAccountScreens none;
    return gSyncScreens ? gSyncScreens : &none;
}

void SyncAccountScreens::setShared(SyncAccountScreens* screens)
{
    gSyncScreens = screens;
}

SyncAccountScreens::Factory& syncScreensFactory()
{
    static SyncAccountScreens::Factory factory;
    return factory;
}

void SyncAccountScreens::setFactory(Factory factory)
{
    syncScreensFactory() = std::move(factory);
}

void SyncAccountScreens::makeForMainWindow(platform::ui::Window* mainWindow)
{
    // The factory returns nothing, so its screens reach shared() only through setShared. It runs
    // on every call and must cope with being repeated.
    if (syncScreensFactory())
        syncScreensFactory()(mainWindow);
}
