#pragma once
// What a screen may ask of the application around it, without knowing the
// main window or the application delegate: the window its sheets and menus
// belong to, the state of the run (the PIN screen, a sync, a sign-up), the
// accounts screen in use and the few main-window actions a screen starts.
//
// The shell implements it and installs its host when it starts; a test of a
// screen registers a stand-in with setShared. With neither, shared() is null
// and a screen carries on as it would with no main window. Every answer of
// the defaults below is that of a run with no main window. Main thread only.
#include <QString>
#include <QVariantMap>
#include <memory>

namespace platform::ui {
class Menu;
class Window;
}
class CustomReport;
class Transaction;
class TLViewController;
class CreateBudgetControllerDelegate;

// The sections of the main window; the stored app mode is one of these.
enum AppMode : int {
    AppModeAccounts = 0,
    AppModeBudgets = 1,
    AppModeScheduled = 2,
    AppModeReports = 3,
    AppModeDashboard = 4,
};

// The standard defaults key of the section shown (an AppMode).
inline const QString kAppModeSettingsKey = QStringLiteral("AppModeSettingsKey");
// Posted with the AppMode to show (a number object): the main window moves there.
inline const QString kChangeAppModeNotification = QStringLiteral("CHANGE_APP_MODE_NOTIFICATION");

class ApplicationHost {
public:
    virtual ~ApplicationHost() = default;

    // The stand-in a test registered, else the shell's host, else null.
    static ApplicationHost* shared() { return registered_ ? registered_ : shellHost_; }
    // A stand-in (tests); null goes back to the shell's host.
    static void setShared(ApplicationHost* host) { registered_ = host; }
    // The shell's own host, installed when the shell starts.
    static void setShellHost(ApplicationHost* host) { shellHost_ = host; }

    // ---- The state of the run
    // The application shows its PIN screen instead of the book.
    virtual bool isPinScreenShown() const { return false; }
    // The main window's data is covered (the PIN screen or the minimised cover).
    virtual bool isPasswordScreenVisible() const { return false; }
    // Locks the application behind its PIN screen, when the user has a PIN.
    virtual void setProtectionAppState() {}
    // Between the start and the end of a sync update.
    virtual bool isSyncInProgress() const { return false; }
    // A sync account was just created: the log-in that follows is its first.
    virtual void setSignUpProcess(bool /*on*/) {}
    // Whether the transaction filters popover opens with its kind buttons alone.
    virtual bool filtersShowOnlyTypeFiltersPopup() const { return false; }
    virtual void setFiltersShowOnlyTypeFiltersPopup(bool /*on*/) {}

    // ---- The main window
    virtual platform::ui::Window* mainWindow() const { return nullptr; }
    // The application's menu bar.
    virtual platform::ui::Menu* mainMenu() const { return nullptr; }
    // The accounts screen in use (the plain or the investment one), or none.
    virtual TLViewController* accountScreenInUse() const { return nullptr; }
    // What hears the budget form's outcome (the side bar's budget list), or none.
    virtual CreateBudgetControllerDelegate* budgetFormDelegate() const { return nullptr; }

    // ---- Main-window actions
    // Exports the computed report with the export form's options: laid out
    // off screen, then offered in the save dialog.
    virtual void exportReport(const std::shared_ptr<CustomReport>& /*report*/, const QVariantMap& /*options*/) {}
    // Moves to the scheduled section with its form prefilled from the
    // transaction (a list's "Make scheduled").
    virtual void scheduleTransaction(const std::shared_ptr<Transaction>& /*transaction*/) {}
    // Sends the problem report of an online-bank error (from the connect screen).
    virtual void reportOnlineBankError(qint64 /*code*/, const QString& /*serviceId*/, const QString& /*customerId*/,
                                       const QString& /*refreshItemId*/, const QString& /*accountId*/, const QString& /*bankId*/,
                                       const QString& /*reportedFrom*/)
    {
    }

private:
    static inline ApplicationHost* registered_ = nullptr;
    static inline ApplicationHost* shellHost_ = nullptr;
};
