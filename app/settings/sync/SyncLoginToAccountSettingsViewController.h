#pragma once
// The log-in sheet of the sync account: e-mail, password, the newsletter
// box, log in, forgot password and Cancel. It checks the credentials and the
// account's version on the service, then decides with the user what becomes
// of this computer's book and logs in (the facade's join). Every call runs
// on a worker; Cancel drops a running log-in before anything changes here.
#include "app/settings/sync/SyncSheetSupport.h"

#include <memory>

class SyncLoginToAccountSettingsViewController;
class TLAlertView;
class User;

class SyncLoginToAccountSettingsViewControllerDelegate {
public:
    virtual ~SyncLoginToAccountSettingsViewControllerDelegate() = default;
    virtual void showLogout(SyncLoginToAccountSettingsViewController* sheet) = 0;
    virtual void closeLoginController(SyncLoginToAccountSettingsViewController* sheet) = 0;
};

class SyncLoginToAccountSettingsViewController : public SyncSheetViewController {
    Q_OBJECT
public:
    // The version of this client; an account last used by an older one asks first.
    static constexpr qint64 kClientVersion = 265;

    static std::unique_ptr<SyncLoginToAccountSettingsViewController> create();
    QString titleString() const override;

    void setDelegate(SyncLoginToAccountSettingsViewControllerDelegate* d) { delegate_ = d; }
    TextField* emailTextField() { view(); return emailTextField_; }
    TextField* passwordTextField() { view(); return passwordTextField_; }
    Button* newsletterSwitch() { view(); return newsletterSwitch_; }
    Button* forgotPasswordButton() { view(); return forgotPasswordButton_; }
    // Why the sheet opened by itself (a password this computer could not keep).
    void setReasonText(const QString& text);

    // Fills the fields and the box, then logs in at once (after a sign-up).
    void loginWithEmail(const QString& email, const QString& password, bool newsletter);
    void tapLogin();
    void tapForgotPassword();
    void tapDefault() override { tapLogin(); }
    void tapCancel() override;
    // The fields to flash: a bad e-mail, an empty password.
    std::vector<TextField*> validateFields();

protected:
    View* buildView() override;
    void viewDidLoad() override;

private:
    void checkVersion(quint64 attempt, const QString& email, const QString& password, std::shared_ptr<User> local);
    void finishLoginToAccount(quint64 attempt, const QString& email, const QString& password, std::shared_ptr<User> local);
    void decide(quint64 attempt, const QString& email, const QString& password, qint64 revision);
    void loginToSyncAccount(quint64 attempt, const QString& email, const QString& password, bool syncLocal, bool deleteLocal);
    void failed(const QString& text);
    bool current(quint64 attempt) const { return isCurrentCall(attempt); }

    SyncLoginToAccountSettingsViewControllerDelegate* delegate_ = nullptr;
    TextField* titleLabel_ = nullptr;
    TextField* emailLabel_ = nullptr;
    TextField* passwordLabel_ = nullptr;
    TextField* emailTextField_ = nullptr;
    TextField* passwordTextField_ = nullptr;
    TextField* reasonLabel_ = nullptr;
    Button* newsletterSwitch_ = nullptr;
    Button* forgotPasswordButton_ = nullptr;
    qint64 syncRevision_ = 0;
    bool hasLocalUser_ = false;
};
