/*
 * Logs this computer in to an existing sync account through a chain of service calls. tapLogin
 * checks the credentials, checkVersion may ask about the service's version, finishLoginToAccount
 * fetches the account's revision, decide settles what becomes of local data, and
 * loginToSyncAccount joins. One attempt number runs through the chain and is tested after each
 * answer and each question, so Cancel or the end of the sheet stops it at the next step.
 * syncRevision_ and hasLocalUser_, set halfway, carry what was known of the local user to the
 * later steps.
 */
#include "app/settings/sync/SyncLoginToAccountSettingsViewController.h"

#include "app/toolkit/TLAlertView.h"
#include "core/foundation/MailChimpHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AppSettings.h"
#include "core/model/User.h"
#include "core/sync/engine/SyncAccountJoin.h"
#include "platform/ui/Controls.h"

#include <QPointer>

std::unique_ptr<SyncLoginToAccountSettingsViewController> SyncLoginToAccountSettingsViewController::create()
{
    auto c = std::make_unique<SyncLoginToAccountSettingsViewController>();
    c->view();
    return c;
}

QString SyncLoginToAccountSettingsViewController::titleString() const
{
    return LSTR(QStringLiteral("LBL_SETTINGS_TITLE_SYNC")) + QStringLiteral(" ") + LSTR(QStringLiteral("BTN_LOGIN"));
}

View* SyncLoginToAccountSettingsViewController::buildView()
{
    View* v = buildSheet(460, 340, &titleLabel_);
    reasonLabel_ = TextField::label(QString(), {30, 50, 400, 34});
    reasonLabel_->setHidden(true);
    v->addSubview(reasonLabel_);
    emailTextField_ = addField(v, 86, &emailLabel_, false);
    passwordTextField_ = addField(v, 140, &passwordLabel_, true);
    newsletterSwitch_ = new Button({30, 198, 400, 22}, Button::Type::Switch);
    v->addSubview(newsletterSwitch_);
    inputs_.push_back(newsletterSwitch_);
    forgotPasswordButton_ = addExtraButton(v, 30, 288, 130);
    forgotPasswordButton_->setHandler([this](Control*) { tapForgotPassword(); });
    forgotPasswordButton_->setHidden(true);
    addFooter(v, 232);
    return v;
}

void SyncLoginToAccountSettingsViewController::viewDidLoad()
{
    titleLabel_->setStringValue(titleString());
    emailLabel_->setStringValue(LSTR(QStringLiteral("LBL_EMAIL")));
    emailTextField_->setPlaceholder(LSTR(QStringLiteral("LBL_EMAIL")));
    passwordLabel_->setStringValue(LSTR(QStringLiteral("LBL_PASSWORD")));
    passwordTextField_->setPlaceholder(LSTR(QStringLiteral("LBL_PASSWORD")));
    newsletterSwitch_->setTitle(LSTR(QStringLiteral("LBL_JOIN_NEWSLETTER")));
    newsletterSwitch_->setState(Button::Off);
    if (!MailChimpHelper::isConfigured()) {
        newsletterSwitch_->setEnabled(false);
        newsletterSwitch_->setToolTip(LSTR(QStringLiteral("LBL_NEWSLETTER_NOT_CONFIGURED")));
    }
    forgotPasswordButton_->setTitle(LSTR(QStringLiteral("BTN_FORGOT_PASSWORD")));
    defaultButton()->setTitle(LSTR(QStringLiteral("BTN_LOGIN")));
    cancelButton()->setTitle(LSTR(QStringLiteral("BTN_CANCEL")));
    setResult(QString(), false);
}

void SyncLoginToAccountSettingsViewController::setReasonText(const QString& text)
{
    // Makes sure the label exists before it is used, since the view may not be built yet. An empty
    // text hides the label again.
    view();
    reasonLabel_->setStringValue(text);
    reasonLabel_->setHidden(text.isEmpty());
}

// Puts the values in the fields and presses the button for the user, so they pass the same
// normalising and checks as typed ones.
void SyncLoginToAccountSettingsViewController::loginWithEmail(const QString& email, const QString& password, bool newsletter)
{
    view();
    emailTextField_->setStringValue(email);
    passwordTextField_->setStringValue(password);
    newsletterSwitch_->setState(newsletter ? Button::On : Button::Off);
    tapLogin();
}

std::vector<TextField*> SyncLoginToAccountSettingsViewController::validateFields()
{
    std::vector<TextField*> invalid;
    if (!sync_sheets::isValidEmail(emailTextField_->stringValue()))
        invalid.push_back(emailTextField_);
    if (passwordTextField_->stringValue().isEmpty())
        invalid.push_back(passwordTextField_);
    return invalid;
}

void SyncLoginToAccountSettingsViewController::tapLogin()
{
    TalloraManager* facade = TalloraManager::sharedManager();
    if (isBusy() || !facade)
        return;
    emailTextField_->setStringValue(sync_sheets::normalizedEmail(emailTextField_->stringValue()));
    passwordTextField_->setStringValue(passwordTextField_->stringValue().trimmed());
    const quint64 attempt = beginCheckedCall([this] { return validateFields(); });
    if (!attempt)
        return;
    const QString email = emailTextField_->stringValue();
    const QString password = passwordTextField_->stringValue();
    QPointer<SyncLoginToAccountSettingsViewController> self(this);
    // local is the account's user if this computer already holds one, else null; it is passed
    // along the chain until finishLoginToAccount takes from it what is needed.
    facade->canLogInToSyncAccountEmail(email, password, [self, attempt, email, password](OptionalError error, int, std::shared_ptr<User> local) {
        if (!self || !self->current(attempt))
            return;
        if (error) {
            self->failed(sync_sheets::errorText(*error));
            return;
        }
        self->checkVersion(attempt, email, password, std::move(local));
    });
}

void SyncLoginToAccountSettingsViewController::checkVersion(quint64 attempt, const QString& email, const QString& password,
                                                            std::shared_ptr<User> local)
{
    QPointer<SyncLoginToAccountSettingsViewController> self(this);
    TalloraManager::sharedManager()->getSyncAccountServerAppVersion(
        email, password, [self, attempt, email, password, local](OptionalError error, qint64 version) {
            if (!self || !self->current(attempt))
                return;
            if (error) {
                self->failed(sync_sheets::errorText(*error));
                return;
            }
            // Versions from 1 to kClientVersion - 1 need the user's consent. Any other value, such
            // as 0 or kClientVersion itself, goes straight on.
            if (version >= 1 && version < kClientVersion) {
                TLAlertView ask(QString(), LSTR(QStringLiteral("ALERT_UPGRADE_ZEPHLINK_CONFIRM")), nullptr,
                                LSTR(QStringLiteral("BTN_DISMISS")), {LSTR(QStringLiteral("BTN_CONTINUE"))});
                // show() returns once the user has chosen, and meanwhile the sheet may have been
                // cancelled or destroyed, so the attempt is tested again. Answer 1 is Continue,
                // the first button in the list; anything else ends the attempt without an error
                // text.
                const long answer = ask.show();
                if (!self || !self->current(attempt))
                    return;
                if (answer != 1) {
                    self->setBusy(false);
                    return;
                }
            }
            self->finishLoginToAccount(attempt, email, password, local);
        });
}

void SyncLoginToAccountSettingsViewController::finishLoginToAccount(quint64 attempt, const QString& email, const QString& password,
                                                                    std::shared_ptr<User> local)
{
    // Two values are kept because revision 0 is ambiguous: it stands for no local user as well as
    // for one whose own revision is 0. decide needs to know which, while loginToSyncAccount looks
    // at the revision.
    syncRevision_ = local ? local->syncRevision() : 0;
    hasLocalUser_ = bool(local);
    QPointer<SyncLoginToAccountSettingsViewController> self(this);
    TalloraManager::sharedManager()->getSyncAccountRevision(email, password, [self, attempt, email, password](OptionalError error, qint64 revision) {
        if (!self || !self->current(attempt))
            return;
        if (self->newsletterSwitch_->state() == Button::On && self->newsletterSwitch_->isEnabled())
            MailChimpHelper::subscribeForNewsList(email);
        // -1 marks a revision that couldn't be fetched. For a user with accounts it must stay
        // apart from 0, or decide would join them without asking to an account whose state is
        // unknown.
        self->decide(attempt, email, password, error ? -1 : revision);
    });
}

// Sets syncLocal and deleteLocal for the join. With accounts here, revision 0 gives true and true
// without a question, while revision 12 asks the user. With no accounts and no local user,
// revision 0 also gives true and true, but revision 12 gives false and false.
void SyncLoginToAccountSettingsViewController::decide(quint64 attempt, const QString& email, const QString& password, qint64 revision)
{
    TalloraManager* facade = TalloraManager::sharedManager();
    auto user = facade ? facade->getUser() : nullptr;
    const bool hasAccounts = user && !user->accounts().empty();
    if (!hasAccounts) {
        // This computer already holds the account's user, or the account
        // holds data: nothing of here moves. A new account takes the (empty) book.
        const bool fresh = !hasLocalUser_ && revision <= 0;
        loginToSyncAccount(attempt, email, password, fresh, fresh);
        return;
    }
    if (revision == 0) {
        loginToSyncAccount(attempt, email, password, true, true);
        return;
    }
    TLAlertView ask(QString(), LSTR(QStringLiteral("AlERT_WHAT_TO_DO_WITH_EXIST_DATA")), nullptr, LSTR(QStringLiteral("BTN_CANCEL")),
                    {LSTR(QStringLiteral("BTN_KEEP_FOR_LOCAL_USER")), LSTR(QStringLiteral("BTN_DELETE_FROM_DEVICE"))});
    QPointer<SyncLoginToAccountSettingsViewController> self(this);
    const long answer = ask.show();
    if (!self || !current(attempt))
        return;
    // Keep is answer 1 and leaves both flags off; Delete is answer 2 and sets deleteLocal.
    // syncLocal is false for both, because the account has data of its own or its revision
    // couldn't be read. Any other answer, Cancel included, ends the attempt.
    if (answer == 1)
        loginToSyncAccount(attempt, email, password, false, false);
    else if (answer == 2)
        loginToSyncAccount(attempt, email, password, false, true);
    else
        setBusy(false);
}

// Hands the join two callbacks: one takes the outcome, the other tells whether this attempt still
// stands. Both hold a QPointer, since either may be run after the sheet is gone.
void SyncLoginToAccountSettingsViewController::loginToSyncAccount(quint64 attempt, const QString& email, const QString& password,
                                                                  bool syncLocal, bool deleteLocal)
{
    QPointer<SyncLoginToAccountSettingsViewController> self(this);
    sync_join::logInToSyncAccountEmail(
        *TalloraManager::sharedManager(), email, password, syncLocal, deleteLocal,
        [self, attempt](OptionalError error) {
            if (!self || !self->current(attempt))
                return;
            // Comes before the error test, so the settings are configured after a failed join too.
            // The user is fetched afresh, so whoever is current after the join is the one
            // configured.
            if (auto settings = TalloraManager::sharedManager()->getUser()->appSettings())
                settings->configure();
            if (error) {
                self->failed(sync_sheets::errorText(*error));
                return;
            }
            self->setResult(QString(), false);
            self->passwordTextField_->setStringValue(QString());
            // syncRevision_ is the local user's revision from before the join. At 5, say, the
            // sheet closes now; at 0 it stays open and busy. closeLoginController comes last, so
            // nothing touches the sheet once the delegate has closed it.
            if (self->syncRevision_ != 0 && self->delegate_) {
                self->setBusy(false);
                self->delegate_->showLogout(self);
                self->delegate_->closeLoginController(self);
            }
            // Otherwise the sheet waits, spinning, for the first sync to start.
        },
        [self, attempt] { return self && self->current(attempt); });
}

// Ends the attempt with a message: busy is lifted so the user can try again, and the
// forgot-password button appears and stays.
void SyncLoginToAccountSettingsViewController::failed(const QString& text)
{
    setBusy(false);
    setResult(text, true);
    forgotPasswordButton_->setHidden(false);
}

void SyncLoginToAccountSettingsViewController::tapCancel()
{
    // Whatever is still running answers no one.
    dropRunningCall();
    if (delegate_)
        delegate_->closeLoginController(this);
}

// The address is normalised in place and checked first, so a malformed one gets the alert without
// any request to the service.
void SyncLoginToAccountSettingsViewController::tapForgotPassword()
{
    const QString email = sync_sheets::normalizedEmail(emailTextField_->stringValue());
    emailTextField_->setStringValue(email);
    if (email.isEmpty() || !sync_sheets::isValidEmail(email)) {
        sync_sheets::showAlert(QStringLiteral("ALERT_EMAIL_NOT_REGISTERED"), QStringLiteral("BTN_CANCEL"));
        return;
    }
    TalloraManager* facade = TalloraManager::sharedManager();
    const quint64 attempt = beginCall();
    QPointer<SyncLoginToAccountSettingsViewController> self(this);
    facade->checkSyncAccountEmailExistance(email, [self, attempt, email, facade](bool exists) {
        if (!self || !self->current(attempt))
            return;
        if (!exists) {
            self->setBusy(false);
            sync_sheets::showAlert(QStringLiteral("ALERT_EMAIL_NOT_REGISTERED"), QStringLiteral("BTN_CANCEL"));
            return;
        }
        // The second call keeps the attempt number of the first and the sheet stays busy between
        // them, so one Cancel covers both.
        facade->sendPasswordForSyncAccount(email, [self, attempt, facade](bool sent) {
            if (!self || !self->current(attempt))
                return;
            self->setBusy(false);
            if (sent)
                sync_sheets::showAlert(facade->syncServiceVersion() == 1 ? QStringLiteral("ALERT_CHECK_EMAIL_FOR_PASSWORD_CHANGE_LINK")
                                                                          : QStringLiteral("ALERT_PASSWORD_EMAILED"),
                                       QStringLiteral("BTN_OK"));
            else
                sync_sheets::showAlert(QStringLiteral("ALERT_CANT_RESTORE_PASSWORD_NOW"), QStringLiteral("BTN_OK"));
        });
    });
}
