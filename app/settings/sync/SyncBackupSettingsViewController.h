#pragma once
// The controller behind the Sync menu: the account status item and the
// titles and enabled state of the account items, and every sync-account
// sheet on the main window (log-in, privacy page and sign-up, password
// change, receipts storage), chained as sign-up then log-in. The account work is the
// facade's. The shell reaches it as its SyncAccountScreens.
#include "app/settings/sync/InitialSyncProgressViewController.h"
#include "app/settings/sync/ReceiptsSyncSettingsViewController.h"
#include "app/settings/sync/SyncChangePasswordSettingsViewController.h"
#include "app/settings/sync/SyncCreateAccountSettingsViewController.h"
#include "app/settings/sync/SyncLoginToAccountSettingsViewController.h"
#include "app/settings/sync/TLOnlinePrivacyPolicyAcceptViewController.h"
#include "app/shell/ShellPeers.h"

#include <memory>

class SyncBackupSettingsViewController : public SyncAccountScreens,
                                         public SyncLoginToAccountSettingsViewControllerDelegate,
                                         public SyncCreateAccountSettingsViewControllerDelegate,
                                         public SyncChangePasswordSettingsViewControllerDelegate,
                                         public TLOnlinePrivacyPolicyAcceptViewControllerDelegate,
                                         public ReceiptsSyncSettingsViewControllerDelegate,
                                         public TLModalWindowControllerDelegate {
public:
    // The tag of the separator under the status item, hidden while logged out.
    static constexpr long kStatusSeparatorTag = 690069;

    static std::unique_ptr<SyncBackupSettingsViewController> createWithWindow(platform::ui::Window* window);
    // Makes the program's controller on the main window and hands it to the shell.
    static void registerWithShell();
    // Takes the program's controller and its sheets down (before the application object goes).
    static void resetShared();
    ~SyncBackupSettingsViewController() override;

    // Menu actions.
    void tapCreateAccount();
    void toggleLogin();
    void tapChangePassword();
    // The receipts storage sheet; it shares the log-in sheet's window controller.
    void tapAdvanced();
    void toggleLoginWithFilled(const QString& email) override;
    QString updateLastSyncDate() const;

    // ---- SyncAccountScreens
    bool validateSyncMenuItem(platform::ui::MenuItem* item) override;
    void performSyncMenuAction(const QString& action) override;
    void closeLoginSheet() override;
    void showInitialSyncProgress(platform::ui::Window* over) override;
    void setInitialSyncProgressValue(double value) override;
    void setInitialSyncProgressMessage(const QString& text) override;
    void dismissInitialSyncProgress() override;
    void askForPasswordNotKept(const QString& login) override;

    // ---- the sheets' delegates
    void showLogout(SyncLoginToAccountSettingsViewController*) override {}
    void closeLoginController(SyncLoginToAccountSettingsViewController* sheet) override;
    void closeCreateAccountController(SyncCreateAccountSettingsViewController* sheet) override;
    void didCreateSyncAccount(SyncCreateAccountSettingsViewController* sheet, const QString& email, const QString& password,
                              bool newsletter) override;
    void closeChangePasswordController(SyncChangePasswordSettingsViewController* sheet) override;
    void didAcceptPrivacyPolicy(TLOnlinePrivacyPolicyAcceptViewController* sheet) override;
    void didRejectPrivacyPolicy(TLOnlinePrivacyPolicyAcceptViewController* sheet) override;
    void windowWillClose(platform::ui::Window*, TLModalWindowController*) override {}
    void doneButtonWasPressed(ReceiptsSyncSettingsViewController* sheet) override;

    // The sheets now open (for the tests and the shell), or none.
    SyncLoginToAccountSettingsViewController* loginSheet() const { return loginSheet_.get(); }
    SyncCreateAccountSettingsViewController* createAccountSheet() const { return createSheet_.get(); }
    TLOnlinePrivacyPolicyAcceptViewController* privacySheet() const { return privacySheet_.get(); }
    SyncChangePasswordSettingsViewController* changePasswordSheet() const { return changeSheet_.get(); }
    ReceiptsSyncSettingsViewController* receiptsSheet() const { return receiptsSheet_.get(); }
    InitialSyncProgressViewController* initialSyncProgress() const { return progress_.get(); }
    // Whether the last sign-up left a password here (it goes once the log-in took it).
    bool holdsCreatedPassword() const { return !accountCreatedPassword_.isEmpty(); }

private:
    explicit SyncBackupSettingsViewController(platform::ui::Window* window);
    template <typename Sheet>
    void runSheet(std::unique_ptr<Sheet>& sheet, std::unique_ptr<AppSettingsModalWindowController>& controller, bool titled,
                  bool resizable = true);
    template <typename Sheet>
    void closeSheet(std::unique_ptr<Sheet>& sheet, std::unique_ptr<AppSettingsModalWindowController>& controller);
    void openLogin(const QString& reason = {});
    // Closes whichever sheet the log-in window controller holds.
    void closeLoginWindowController();
    bool isLoggedIn() const;
    bool isLocked() const;

    QPointer<platform::ui::Window> window_;
    std::unique_ptr<SyncLoginToAccountSettingsViewController> loginSheet_;
    // Holds the log-in sheet's or the receipts sheet's window controller.
    std::unique_ptr<AppSettingsModalWindowController> loginWindowController_;
    std::unique_ptr<ReceiptsSyncSettingsViewController> receiptsSheet_;
    std::unique_ptr<TLOnlinePrivacyPolicyAcceptViewController> privacySheet_;
    std::unique_ptr<AppSettingsModalWindowController> privatePolicyWindowController_;
    std::unique_ptr<SyncCreateAccountSettingsViewController> createSheet_;
    std::unique_ptr<AppSettingsModalWindowController> createAccountWindowController_;
    std::unique_ptr<SyncChangePasswordSettingsViewController> changeSheet_;
    std::unique_ptr<AppSettingsModalWindowController> changePasswordWindowController_;
    std::unique_ptr<InitialSyncProgressViewController> progress_;
    QString accountCreatedLogin_;
    QString accountCreatedPassword_;
    bool forceNewsletter_ = false;
    QString prefilledEmail_;
};
