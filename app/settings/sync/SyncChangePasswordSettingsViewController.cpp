/*
 * Runs the sheet that replaces the current user's sync password. Typing feeds the strength button
 * through controlTextDidChange; the Change button ends in tapDone, which trims the fields, lets
 * validateData compare them with the stored password and hands an attempt number to
 * changePassword. That number ties the service's later answer to the tap that caused it, so an
 * answer after Cancel or after the sheet is gone is ignored. A wrong old password uncovers the
 * forgot-password button, whose service calls follow the same scheme.
 */
#include "app/settings/sync/SyncChangePasswordSettingsViewController.h"

#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/User.h"
#include "platform/ui/Controls.h"

#include <QPointer>

// The lower-cased verdict of checkPasswordStrength serves twice, as the title and as the key for
// strengthColor, so a change to its case also reaches the colour.
void showPasswordStrength(Button* strength, const QString& password)
{
    if (!strength)
        return;
    if (password.isEmpty()) {
        strength->setHidden(true);
        return;
    }
    const QString title = TalloraManager::checkPasswordStrength(password).toLower();
    strength->setTitle(title);
    strength->setTitleColor(sync_sheets::strengthColor(title));
    strength->setHidden(false);
}

std::unique_ptr<SyncChangePasswordSettingsViewController> SyncChangePasswordSettingsViewController::create()
{
    // Asking for the view here builds the widgets at once. tapDone and validateData use the field
    // pointers without calling view() first, and those pointers are null until buildView has run.
    auto c = std::make_unique<SyncChangePasswordSettingsViewController>();
    c->view();
    return c;
}

QString SyncChangePasswordSettingsViewController::staticTitleString()
{
    return LSTR(QStringLiteral("BTN_CHANGE_PASSWORD"));
}

View* SyncChangePasswordSettingsViewController::buildView()
{
    View* v = buildSheet(460, 360, &titleLabel_);
    oldPasswordTextField_ = addField(v, 60, &oldPasswordLabel_, true);
    passwordTextField_ = addField(v, 114, &passwordLabel_, true);
    confirmNewPasswordTextField_ = addField(v, 168, &confirmNewPasswordLabel_, true);
    passwordStrength_ = new Button({330, 114, 100, 20}, Button::Type::MomentaryPushIn, false);
    passwordStrength_->setHidden(true);
    v->addSubview(passwordStrength_);
    forgotPasswordButton_ = addExtraButton(v, 30, 308, 130);
    forgotPasswordButton_->setHidden(true);
    forgotPasswordButton_->setHandler([this](Control*) { tapForgotPassword(); });
    addFooter(v, 252);
    for (TextField* f : {oldPasswordTextField_, passwordTextField_, confirmNewPasswordTextField_})
        f->setTextDidChange([this](TextField*) { controlTextDidChange(); });
    return v;
}

void SyncChangePasswordSettingsViewController::viewDidLoad()
{
    titleLabel_->setStringValue(staticTitleString());
    oldPasswordLabel_->setStringValue(LSTR(QStringLiteral("LBL_OLD_PASSWORD")));
    oldPasswordTextField_->setPlaceholder(LSTR(QStringLiteral("LBL_OLD_PASSWORD")));
    passwordLabel_->setStringValue(LSTR(QStringLiteral("LBL_NEW_PASSWORD")));
    passwordTextField_->setPlaceholder(LSTR(QStringLiteral("LBL_NEW_PASSWORD")));
    confirmNewPasswordLabel_->setStringValue(LSTR(QStringLiteral("LBL_CONFIRM_NEW_PASSWORD")));
    confirmNewPasswordTextField_->setPlaceholder(LSTR(QStringLiteral("LBL_CONFIRM_NEW_PASSWORD")));
    forgotPasswordButton_->setTitle(LSTR(QStringLiteral("BTN_FORGOT_PASSWORD")));
    defaultButton()->setTitle(LSTR(QStringLiteral("BTN_CHANGE")));
    cancelButton()->setTitle(LSTR(QStringLiteral("BTN_CANCEL")));
    resultLabel()->setHidden(true);
}

void SyncChangePasswordSettingsViewController::controlTextDidChange()
{
    showPasswordStrength(passwordStrength_, passwordTextField_->stringValue());
}

// The rules run in a fixed order and the first broken one returns: old password, empty fields,
// mismatch, length. With the right old password, "abcdef" and "abcdeg" fail as a mismatch, so the
// confirmation is cleared and both new fields are returned. Call it after trimming, since it
// compares the text exactly.
std::vector<TextField*> SyncChangePasswordSettingsViewController::validateData()
{
    TalloraManager* facade = TalloraManager::sharedManager();
    auto user = facade ? facade->getUser() : nullptr;
    // No user and no stored password both end as an empty string. The isEmpty test on the old
    // password below therefore matters: without it, an empty field would equal the empty stored
    // value and pass.
    const QString stored = user ? user->syncPassword().value_or(QString()) : QString();
    const QString old = oldPasswordTextField_->stringValue();
    const QString fresh = passwordTextField_->stringValue();
    const QString confirm = confirmNewPasswordTextField_->stringValue();
    if (old.isEmpty() || old != stored) {
        sync_sheets::showAlert(QStringLiteral("ALERT_INCORRECT_PASSWORD_TRY_AGAIN"), QStringLiteral("BTN_OK"));
        forgotPasswordButton_->setHidden(false);
        oldPasswordTextField_->setStringValue(QString());
        focus(oldPasswordTextField_);
        return {oldPasswordTextField_};
    }
    if (fresh.isEmpty() || confirm.isEmpty()) {
        sync_sheets::showAlert(QStringLiteral("ALERT_FILL_ALL_FIELDS"), QStringLiteral("BTN_OK"));
        std::vector<TextField*> out;
        // When both are empty, the confirmation is handled first so that the second focus call, on
        // the new password, is the one that counts.
        if (confirm.isEmpty()) {
            out.push_back(confirmNewPasswordTextField_);
            focus(confirmNewPasswordTextField_);
        }
        if (fresh.isEmpty()) {
            out.push_back(passwordTextField_);
            focus(passwordTextField_);
        }
        return out;
    }
    if (fresh == confirm) {
        if (fresh.size() >= sync_sheets::kMinimumPasswordLength)
            return {};
        sync_sheets::showAlert(QStringLiteral("ALERT_PASSWORD_6_CHARS"), QStringLiteral("BTN_OK"));
        passwordTextField_->setStringValue(QString());
        confirmNewPasswordTextField_->setStringValue(QString());
        // Brings the strength button in line with the emptied field, which hides it, without
        // counting on setStringValue to run the text handler.
        controlTextDidChange();
        focus(passwordTextField_);
        return {passwordTextField_, confirmNewPasswordTextField_};
    }
    sync_sheets::showAlert(QStringLiteral("PASSWORD_DOES_NOT_MATCH"), QStringLiteral("BTN_OK"));
    confirmNewPasswordTextField_->setStringValue(QString());
    focus(confirmNewPasswordTextField_);
    return {passwordTextField_, confirmNewPasswordTextField_};
}

void SyncChangePasswordSettingsViewController::tapDone()
{
    if (isBusy())
        return;
    // The trimmed text is written back to the fields, so validateData and changePassword read the
    // same value. A field of spaces becomes empty and fails as such.
    for (TextField* f : {oldPasswordTextField_, passwordTextField_, confirmNewPasswordTextField_})
        f->setStringValue(f->stringValue().trimmed());
    if (const quint64 attempt = beginCheckedCall([this] { return validateData(); }))
        changePassword(attempt);
}

void SyncChangePasswordSettingsViewController::changePassword(quint64 attempt)
{
    TalloraManager* facade = TalloraManager::sharedManager();
    QPointer<SyncChangePasswordSettingsViewController> self(this);
    facade->setUserSyncPassword(passwordTextField_->stringValue(), [self, attempt](OptionalError error) {
        // The answer may come after the sheet was destroyed or the attempt dropped. The QPointer
        // turns null in the first case and isCurrentCall covers the second; both must be tested
        // before a member is touched.
        if (!self || !self->isCurrentCall(attempt))
            return;
        self->setBusy(false);
        if (error) {
            self->setResult(sync_sheets::errorText(*error), true);
            self->resultLabel()->setHidden(false);
            return;
        }
        // Empties the passwords before the delegate is told, so they don't linger in the fields of
        // a sheet that is kept for later.
        for (TextField* f : {self->oldPasswordTextField_, self->passwordTextField_, self->confirmNewPasswordTextField_})
            f->setStringValue(QString());
        if (self->delegate_)
            self->delegate_->closeChangePasswordController(self);
        // Uses nothing of the sheet, so it works even if the delegate has destroyed it in the
        // close call above.
        sync_sheets::showAlert(QStringLiteral("ALERT_SYNC_PASSWORD_WAS_CHANGED_SUCCESSFULLY"), QStringLiteral("BTN_OK"));
    });
}

void SyncChangePasswordSettingsViewController::tapCancel()
{
    dropRunningCall();
    if (delegate_)
        delegate_->closeChangePasswordController(this);
}

// The address comes from the user's stored sync login, not from anything typed here. One attempt
// number covers both service calls, and the sheet stays busy until the second has answered, so
// Cancel between them stops the chain.
void SyncChangePasswordSettingsViewController::tapForgotPassword()
{
    TalloraManager* facade = TalloraManager::sharedManager();
    auto user = facade ? facade->getUser() : nullptr;
    const QString email = sync_sheets::normalizedEmail(user ? user->syncLogin() : QString());
    if (email.isEmpty()) {
        sync_sheets::showAlert(QStringLiteral("ALERT_EMAIL_NOT_REGISTERED"), QStringLiteral("BTN_CANCEL"));
        return;
    }
    const quint64 attempt = beginCall();
    QPointer<SyncChangePasswordSettingsViewController> self(this);
    facade->checkSyncAccountEmailExistance(email, [self, attempt, email, facade](bool exists) {
        if (!self || !self->isCurrentCall(attempt))
            return;
        facade->sendPasswordForSyncAccount(email, [self, attempt, exists, facade](bool sent) {
            if (!self || !self->isCurrentCall(attempt))
                return;
            self->setBusy(false);
            if (exists && sent)
                sync_sheets::showAlert(facade->syncServiceVersion() == 1 ? QStringLiteral("ALERT_CHECK_EMAIL_FOR_PASSWORD_CHANGE_LINK")
                                                                          : QStringLiteral("ALERT_PASSWORD_EMAILED"),
                                       QStringLiteral("BTN_OK"));
            else if (exists)
                sync_sheets::showAlert(QStringLiteral("ALERT_CANT_RESTORE_PASSWORD_NOW"), QStringLiteral("BTN_OK"));
            else
                sync_sheets::showAlert(QStringLiteral("ALERT_EMAIL_NOT_REGISTERED"), QStringLiteral("BTN_CANCEL"));
        });
    });
}
