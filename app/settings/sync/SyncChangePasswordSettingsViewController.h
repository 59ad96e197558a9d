#pragma once
// The sheet that changes the sync account's password: the old one, the new
// one twice with its strength, change, Cancel and forgot password. The
// service takes the new password first; only then is it kept here.
#include "app/settings/sync/SyncSheetSupport.h"

#include <memory>

class SyncChangePasswordSettingsViewController;

class SyncChangePasswordSettingsViewControllerDelegate {
public:
    virtual ~SyncChangePasswordSettingsViewControllerDelegate() = default;
    virtual void closeChangePasswordController(SyncChangePasswordSettingsViewController* sheet) = 0;
};

class SyncChangePasswordSettingsViewController : public SyncSheetViewController {
    Q_OBJECT
public:
    static std::unique_ptr<SyncChangePasswordSettingsViewController> create();
    static QString staticTitleString();
    QString titleString() const override { return staticTitleString(); }

    void setDelegate(SyncChangePasswordSettingsViewControllerDelegate* d) { delegate_ = d; }
    TextField* oldPasswordTextField() { view(); return oldPasswordTextField_; }
    TextField* passwordTextField() { view(); return passwordTextField_; }
    TextField* confirmNewPasswordTextField() { view(); return confirmNewPasswordTextField_; }
    Button* passwordStrength() { view(); return passwordStrength_; }
    Button* forgotPasswordButton() { view(); return forgotPasswordButton_; }

    void tapDone();
    void tapForgotPassword();
    void tapDefault() override { tapDone(); }
    void tapCancel() override;
    void controlTextDidChange();
    // The fields to flash, empty when the input is valid; shows the alert of the first rule broken.
    std::vector<TextField*> validateData();

protected:
    View* buildView() override;
    void viewDidLoad() override;

private:
    void changePassword(quint64 attempt);

    SyncChangePasswordSettingsViewControllerDelegate* delegate_ = nullptr;
    TextField* titleLabel_ = nullptr;
    TextField* oldPasswordLabel_ = nullptr;
    TextField* passwordLabel_ = nullptr;
    TextField* confirmNewPasswordLabel_ = nullptr;
    TextField* oldPasswordTextField_ = nullptr;
    TextField* passwordTextField_ = nullptr;
    TextField* confirmNewPasswordTextField_ = nullptr;
    Button* passwordStrength_ = nullptr;
    Button* forgotPasswordButton_ = nullptr;
};

// Shows the password's strength as the button's coloured title; hidden
// while the password is empty (shared with the sign-up sheet).
void showPasswordStrength(Button* strength, const QString& password);
