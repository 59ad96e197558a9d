#pragma once
// What the main window hands to screens that other parts of the program
// build: the import wizard, the online-bank connection screens, the export
// form and the off-screen report view. Each is an interface with a factory
// the owning part registers; until one is registered the default logs the
// request and does nothing, so the shell works without it.
#include "core/manager/TLListenerRegistry.h"
#include "core/reports/CustomReport.h"
#include "core/reports/output/ReportExporter.h"
#include "platform/foundation/Object.h"
#include "platform/ui/Geometry.h"

#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <vector>

namespace platform::ui {
class Window;
class MenuItem;
class View;
}
class TLViewController;

// ---- Import wizard ----------------------------------------------------------
// Without a registered factory create() answers null and the shell's
// import commands are disabled.
class ImportWizardSheetControllerDelegate {
public:
    virtual ~ImportWizardSheetControllerDelegate() = default;
};

class ImportWizardSheetController {
public:
    using Factory = std::function<std::unique_ptr<ImportWizardSheetController>()>;
    virtual ~ImportWizardSheetController() = default;
    static std::unique_ptr<ImportWizardSheetController> create();
    static void setFactory(Factory factory);
    static bool hasFactory();

    virtual void setDelegate(ImportWizardSheetControllerDelegate* d) { delegate_ = d; }
    ImportWizardSheetControllerDelegate* delegate() const { return delegate_; }
    // Asks for a file in a dialog over the window, then runs the wizard as a sheet.
    virtual void beginImportWithWindow(platform::ui::Window* window) = 0;
    // Runs the wizard for that file.
    virtual void beginImportWithWindowFileURL(platform::ui::Window* window, const QUrl& fileURL) = 0;

private:
    ImportWizardSheetControllerDelegate* delegate_ = nullptr;
};

// ---- Online-bank connection screens ---------------------------------------------
// The reconnect and refresh screens of the refresh entry. The connect
// screens' manager (app/onlinebanking) registers itself; until then nothing
// is shown.
class OnlineBankConnectScreens {
public:
    virtual ~OnlineBankConnectScreens() = default;
    static OnlineBankConnectScreens* shared();
    // Null: none.
    static void setShared(OnlineBankConnectScreens* screens);

    // The running connection screen of that bank login, or none.
    virtual TLViewController* getOnlineBankConnectVCForBankUser(const ObjectPtr& /*bankUser*/) { return nullptr; }
    virtual TLViewController* getOrCreateOnlineBankConnectVCForBankUserReconnect(const ObjectPtr& /*bankUser*/) { return nullptr; }
    virtual TLViewController* getOrCreateOnlineBankConnectVCForAccountRefresh(const ObjectPtr& /*account*/) { return nullptr; }
    // Shows the screen modally over the main content (root).
    virtual void presentOnlineBankConnectVC(TLViewController* /*screen*/, TLViewController* /*root*/) {}
    // The address a bank connect in the user's browser returned to
    // ("tallora://connect/..."); false when no connect screen took it.
    virtual bool handleOpenURL(const QUrl& /*url*/) { return false; }
    // Whether an opened address is a bank connect's return rather than a quick action.
    static bool isConnectReturnURL(const QString& url) { return url.startsWith(QLatin1String("tallora://connect"), Qt::CaseInsensitive); }
};

// ---- Export form and report view ----------------------------------------------
class ExportAccountsViewController;

class CreateReportControllerDelegate {
public:
    virtual ~CreateReportControllerDelegate() = default;
    virtual void createReportControllerDidCreateReport(ExportAccountsViewController* form, const CustomReportPtr& report) = 0;
    virtual void createReportControllerDidCanceled(ExportAccountsViewController* form) = 0;
    // The form's exporter options, set before the report is delivered.
    virtual void setExportInfo(const QVariantMap& /*options*/) {}
    // The chart of the report laid out for the export, or none.
    virtual const ReportChartSnapshot* exportedReportChart() const { return nullptr; }
    // Exports the delivered report; the form (when given) is dismissed.
    virtual void exportReportBackground(const CustomReportPtr& /*report*/, ExportAccountsViewController* /*sender*/) {}
};

// The account-export form: shown over the main window; sets the exporter
// options on its delegate, delivers the report, and 1.5 s later asks the
// delegate to export it.
class ExportAccountsViewController {
public:
    using Factory = std::function<std::unique_ptr<ExportAccountsViewController>(CreateReportControllerDelegate*)>;
    virtual ~ExportAccountsViewController() = default;
    static std::unique_ptr<ExportAccountsViewController> createWithDelegate(CreateReportControllerDelegate* delegate);
    static void setFactory(Factory factory);
    static bool hasFactory();
    virtual void showAboveWindow(platform::ui::Window* window) = 0;
    virtual void dismiss() = 0;
};

// The report view the export lays the report out in, off screen.
class ReportViewController {
public:
    using Factory = std::function<std::unique_ptr<ReportViewController>()>;
    virtual ~ReportViewController() = default;
    static std::unique_ptr<ReportViewController> create();
    static void setFactory(Factory factory);

    virtual void setFrame(const platform::ui::Rect& frame) { frame_ = frame; }
    platform::ui::Rect frame() const { return frame_; }
    virtual void setCustomReport(const CustomReportPtr& report) { report_ = report; }
    CustomReportPtr customReport() const { return report_; }
    // Whether the reports set afterwards are laid out with their chart: an
    // export whose format has no picture of it builds none.
    virtual void setShowsChart(bool) {}
    // The report table: its sort field and direction, unfolding, and its rows for export.
    virtual QString sortByFieldName() const { return QStringLiteral("date"); }
    virtual bool isAscending() const { return true; }
    virtual void expandAll() {}
    virtual std::vector<TLModelItem> exportUserData() const { return {}; }
    virtual const ReportChartSnapshot* reportChartView() const { return nullptr; }

private:
    platform::ui::Rect frame_;
    CustomReportPtr report_;
};

// ---- Side bar -------------------------------------------------------------------
// What the main window asks of its side bar beyond switching sections: the
// number badges, the sync animation, the sync-account line, the neighbouring
// sections and the lists that take the keyboard. The side bar implements
// it; the default does nothing.
class SideBarHooks {
public:
    virtual ~SideBarHooks() = default;
    virtual void setBudgetsBadgeNumber(int /*n*/) {}
    virtual void setScheduledBadgeNumber(int /*n*/) {}
    virtual void animateSyncProgress() {}
    virtual void stopSyncProgressAnimation() {}
    virtual void updateZEPHlinkSection() {}
    // Switch to the section before / after mode; false: not handled here.
    virtual bool prevSectionForAppMode(int /*mode*/) { return false; }
    virtual bool nextSectionForAppMode(int /*mode*/) { return false; }
    // The side-bar list of the section (accounts in 0, budgets in 1), or none.
    virtual platform::ui::View* controllerForAppMode(int /*mode*/) { return nullptr; }
    // Marks the account as selected in the side bar.
    virtual void selectAccountInSideBar(const ObjectPtr& /*account*/) {}
};

// ---- Section screens ------------------------------------------------------------
// The keys a section screen with a transaction table takes from the main window.
class SectionKeyboard {
public:
    virtual ~SectionKeyboard() = default;
    // The section shows its transaction table (not its list).
    virtual bool expertTableIsActive() const = 0;
    virtual std::vector<int> selectedTransactionRows() const = 0;
    virtual void deleteTransactions(const std::vector<int>& rows) = 0;
    virtual void editTransaction(const std::vector<int>& rows) = 0;
    virtual void onListView() = 0;
    virtual void onTableView() = 0;
};

// ---- Preferences window -----------------------------------------------------------
// The settings window, on a pane (-1: the last one shown). The part that
// builds it registers its opener; until then Settings…, Sync Settings…,
// PIN Settings… and the side bar's settings button are disabled.
struct PreferencesWindow {
    using Opener = std::function<void(int pane)>;
    static void setOpener(Opener opener);
    static bool isAvailable();
    static void open(int pane);
};

// ---- Unsaved work -------------------------------------------------------------------
// Whether a window holds typed work that is not saved (an open transaction
// form): a quit asks before it is lost. The part with such windows sets the probe.
struct UnsavedWork {
    static void setProbe(std::function<bool()> probe);
    static bool exists();
};

// ---- Sync account screens ---------------------------------------------------------
// The sync-account menu items and sheets (app/settings/sync). Until that part
// registers, its menu items are disabled and nothing opens.
class SyncAccountScreens {
public:
    virtual ~SyncAccountScreens() = default;
    static SyncAccountScreens* shared();
    static void setShared(SyncAccountScreens* screens);
    // Made once the main window stands (and again for a new one).
    using Factory = std::function<void(platform::ui::Window* mainWindow)>;
    static void setFactory(Factory factory);
    static void makeForMainWindow(platform::ui::Window* mainWindow);

    virtual void closeLoginSheet() {}
    virtual void showInitialSyncProgress(platform::ui::Window* /*over*/) {}
    virtual void setInitialSyncProgressValue(double /*value*/) {}
    virtual void setInitialSyncProgressMessage(const QString& /*text*/) {}
    virtual void dismissInitialSyncProgress() {}
    // Opens the log-in sheet with the address filled in.
    virtual void toggleLoginWithFilled(const QString& /*login*/) {}
    // The synced user's password was not kept from the last run: the log-in
    // sheet asks for it, the address filled in, and says why.
    virtual void askForPasswordNotKept(const QString& /*login*/) {}
    // The Sync menu's account items ("tapCreateAccount:", "toggleLogin:",
    // "tapChangePassword:", "tapAdvanced:"): titles and enabled state, and their actions.
    virtual bool validateSyncMenuItem(platform::ui::MenuItem* /*item*/) { return false; }
    virtual void performSyncMenuAction(const QString& /*action*/) {}
};
