#pragma once
// The sign-up sheet of the sync account: e-mail, the password twice with its
// strength, two different security questions with their answers, and the
// newsletter box. The account is made on the service on a worker; the sheet
// then hands e-mail and password to its opener, which logs in with them.
#include "app/settings/sync/SyncSheetSupport.h"

#include <memory>

namespace platform::ui {
class PopUpButton;
}
class SyncCreateAccountSettingsViewController;

class SyncCreateAccountSettingsViewControllerDelegate {
public:
    virtual ~SyncCreateAccountSettingsViewControllerDelegate() = default;
    virtual void closeCreateAccountController(SyncCreateAccountSettingsViewController* sheet) = 0;
    virtual void didCreateSyncAccount(SyncCreateAccountSettingsViewController* sheet, const QString& email, const QString& password,
                                      bool newsletter) = 0;
};

class SyncCreateAccountSettingsViewController : public SyncSheetViewController {
    Q_OBJECT
public:
    static constexpr int kQuestionCount = 7;

    static std::unique_ptr<SyncCreateAccountSettingsViewController> create();
    QString titleString() const override;
    void setDelegate(SyncCreateAccountSettingsViewControllerDelegate* d) { delegate_ = d; }

    TextField* emailTextField() { view(); return emailTextField_; }
    TextField* passwordTextField() { view(); return passwordTextField_; }
    TextField* passwordConfirmTextField() { view(); return passwordConfirmTextField_; }
    TextField* answer1TextField() { view(); return answer1TextField_; }
    TextField* answer2TextField() { view(); return answer2TextField_; }
    platform::ui::PopUpButton* question1Button() { view(); return question1Button_; }
    platform::ui::PopUpButton* question2Button() { view(); return question2Button_; }
    Button* passwordStrength() { view(); return passwordStrength_; }
    Button* newsletterSwitch() { view(); return newsletterSwitch_; }

    void tapCreate();
    void tapDefault() override { tapCreate(); }
    void tapCancel() override;
    // The fields to flash (alerts as each rule says).
    std::vector<TextField*> validateFields();
    // The questions a chooser offers: all seven, last first, less the other one's.
    static QStringList questionsExcept(const QString& otherQuestion);

protected:
    View* buildView() override;
    void viewDidLoad() override;

private:
    void refillQuestions();

    SyncCreateAccountSettingsViewControllerDelegate* delegate_ = nullptr;
    TextField* titleLabel_ = nullptr;
    TextField* emailLabel_ = nullptr;
    TextField* passwordLabel_ = nullptr;
    TextField* passwordConfirmLabel_ = nullptr;
    TextField* answer1Label_ = nullptr;
    TextField* answer2Label_ = nullptr;
    TextField* emailTextField_ = nullptr;
    TextField* passwordTextField_ = nullptr;
    TextField* passwordConfirmTextField_ = nullptr;
    TextField* answer1TextField_ = nullptr;
    TextField* answer2TextField_ = nullptr;
    platform::ui::PopUpButton* question1Button_ = nullptr;
    platform::ui::PopUpButton* question2Button_ = nullptr;
    Button* passwordStrength_ = nullptr;
    Button* newsletterSwitch_ = nullptr;
    bool refilling_ = false;
};
