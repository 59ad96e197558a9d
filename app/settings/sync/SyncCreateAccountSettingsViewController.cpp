/*
 * Collects what a new sync account needs and asks the service to make it. buildView and
 * viewDidLoad set up the fields and two question choosers, which refillQuestions keeps from
 * offering each other's choice. tapCreate normalises the e-mail and passwords, has validateFields
 * check the input and sends the request; the answer is matched to its attempt number, so a
 * cancelled or destroyed sheet ignores it. On success the delegate receives the same e-mail and
 * password that were sent.
 */
#include "app/settings/sync/SyncCreateAccountSettingsViewController.h"

#include "app/settings/sync/SyncChangePasswordSettingsViewController.h"
#include "core/foundation/MailChimpHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "platform/ui/Controls.h"
#include "platform/ui/PopUpButton.h"

#include <QPointer>

using platform::ui::PopUpButton;

namespace {
// Numbers count from 1 and are clamped before indexing, so 3 reads keys[2], while 0 reads keys[0]
// and 9 reads keys[6] instead of running outside the array.
QString question(int n)
{
    static const QString keys[] = {
        QStringLiteral("SYNC_SECURITY_QUESTION1"), QStringLiteral("SYNC_SECURITY_QUESTION2"), QStringLiteral("SYNC_SECURITY_QUESTION3"),
        QStringLiteral("SYNC_SECURITY_QUESTION4"), QStringLiteral("SYNC_SECURITY_QUESTION5"), QStringLiteral("SYNC_SECURITY_QUESTION6"),
        QStringLiteral("SYNC_SECURITY_QUESTION7"),
    };
    return LSTR(keys[std::clamp(n, 1, 7) - 1]);
}
} // namespace

std::unique_ptr<SyncCreateAccountSettingsViewController> SyncCreateAccountSettingsViewController::create()
{
    auto c = std::make_unique<SyncCreateAccountSettingsViewController>();
    c->view();
    return c;
}

QString SyncCreateAccountSettingsViewController::titleString() const
{
    return LSTR(QStringLiteral("BTN_SIGN_UP"));
}

// Compares translated texts, not numbers, so the argument must be a title as question() gives it.
// Leaving out question(2) yields 7, 6, 5, 4, 3, 1; a text that matches none leaves the list at
// seven.
QStringList SyncCreateAccountSettingsViewController::questionsExcept(const QString& otherQuestion)
{
    QStringList out;
    for (int n = kQuestionCount; n >= 1; --n)
        if (question(n) != otherQuestion)
            out << question(n);
    return out;
}

View* SyncCreateAccountSettingsViewController::buildView()
{
    View* v = buildSheet(520, 560, &titleLabel_);
    emailTextField_ = addField(v, 56, &emailLabel_, false);
    passwordTextField_ = addField(v, 110, &passwordLabel_, true);
    passwordConfirmTextField_ = addField(v, 164, &passwordConfirmLabel_, true);
    passwordStrength_ = new Button({380, 110, 110, 20}, Button::Type::MomentaryPushIn, false);
    passwordStrength_->setHidden(true);
    v->addSubview(passwordStrength_);
    question1Button_ = new PopUpButton({30, 222, 460, 28});
    v->addSubview(question1Button_);
    // The choosers and the newsletter box are not made by addField, so each is entered in inputs_
    // by hand; a new control built this way needs the same step.
    inputs_.push_back(question1Button_);
    answer1TextField_ = addField(v, 252, &answer1Label_, false);
    question2Button_ = new PopUpButton({30, 312, 460, 28});
    v->addSubview(question2Button_);
    inputs_.push_back(question2Button_);
    answer2TextField_ = addField(v, 342, &answer2Label_, false);
    answer1Label_->setHidden(true);
    answer2Label_->setHidden(true);
    newsletterSwitch_ = new Button({30, 404, 460, 22}, Button::Type::Switch);
    v->addSubview(newsletterSwitch_);
    inputs_.push_back(newsletterSwitch_);
    addFooter(v, 436);
    for (TextField* f : {passwordTextField_, passwordConfirmTextField_})
        f->setTextDidChange([this](TextField*) { showPasswordStrength(passwordStrength_, passwordTextField_->stringValue()); });
    question1Button_->setHandler([this](Control*) { refillQuestions(); });
    question2Button_->setHandler([this](Control*) { refillQuestions(); });
    return v;
}

void SyncCreateAccountSettingsViewController::viewDidLoad()
{
    titleLabel_->setStringValue(LSTR(QStringLiteral("LBL_SETTINGS_TITLE_SYNC")) + QStringLiteral(" ") + LSTR(QStringLiteral("BTN_SIGN_UP")));
    newsletterSwitch_->setTitle(LSTR(QStringLiteral("LBL_JOIN_NEWSLETTER")));
    defaultButton()->setTitle(LSTR(QStringLiteral("BTN_SIGN_UP")));
    cancelButton()->setTitle(LSTR(QStringLiteral("BTN_CANCEL")));
    emailLabel_->setStringValue(LSTR(QStringLiteral("LBL_EMAIL")));
    emailTextField_->setPlaceholder(LSTR(QStringLiteral("LBL_EMAIL")));
    passwordLabel_->setStringValue(LSTR(QStringLiteral("LBL_PASSWORD")));
    passwordTextField_->setPlaceholder(LSTR(QStringLiteral("LBL_PASSWORD")));
    passwordConfirmLabel_->setStringValue(LSTR(QStringLiteral("LBL_ACCOUNT_MSG1")));
    passwordConfirmTextField_->setPlaceholder(LSTR(QStringLiteral("LBL_ACCOUNT_MSG1")));
    answer1TextField_->setPlaceholder(LSTR(QStringLiteral("SYNC_SECURITY_ANSWER_PLACEHOLDER")));
    answer2TextField_->setPlaceholder(LSTR(QStringLiteral("SYNC_SECURITY_ANSWER_PLACEHOLDER")));
    setResult(LSTR(QStringLiteral("ALERT_SIGNUP_TO_ZEPHLINK_FROM_PROPER_DEVICE")), false);
    const bool newsletter = MailChimpHelper::isConfigured();
    newsletterSwitch_->setState(newsletter ? Button::On : Button::Off);
    if (!newsletter) {
        newsletterSwitch_->setEnabled(false);
        newsletterSwitch_->setToolTip(LSTR(QStringLiteral("LBL_NEWSLETTER_NOT_CONFIGURED")));
    }
    // Filling and selecting may run the choosers' handler, and refillQuestions would then work on
    // half-filled lists; the flag makes it return at once.
    refilling_ = true;
    for (const QString& q : questionsExcept(question(2)))
        question1Button_->addItemWithTitle(q);
    question1Button_->selectItemWithTitle(question(1));
    for (const QString& q : questionsExcept(question(1)))
        question2Button_->addItemWithTitle(q);
    question2Button_->selectItemWithTitle(question(2));
    refilling_ = false;
}

// Rebuilds both lists after either choice changes. If the first goes from question 1 to 3 while
// the second holds 2, the first is offered 7, 6, 5, 4, 3, 1 and the second 7, 6, 5, 4, 2, 1, so
// question 1 becomes free for the second and 3 is withdrawn.
void SyncCreateAccountSettingsViewController::refillQuestions()
{
    if (refilling_)
        return;
    refilling_ = true;
    // Both titles must be read before removeAllItems, which takes the selection with the items;
    // they are selected again afterwards. Each stays available, because a list leaves out just the
    // other chooser's title.
    const QString first = question1Button_->titleOfSelectedItem();
    const QString second = question2Button_->titleOfSelectedItem();
    question1Button_->removeAllItems();
    for (const QString& q : questionsExcept(second))
        question1Button_->addItemWithTitle(q);
    question1Button_->selectItemWithTitle(first);
    question2Button_->removeAllItems();
    for (const QString& q : questionsExcept(first))
        question2Button_->addItemWithTitle(q);
    question2Button_->selectItemWithTitle(second);
    refilling_ = false;
}

// The first four rules are a chain, so one at most applies, but the two answers are checked every
// time and added to its result. A good address with "abcdef" and "abcdeg" and a blank first answer
// returns both password fields and the first answer field. An invalid address or a blank answer
// shows no alert here; the returned fields are the sign.
std::vector<TextField*> SyncCreateAccountSettingsViewController::validateFields()
{
    std::vector<TextField*> out;
    const QString email = emailTextField_->stringValue();
    const QString password = passwordTextField_->stringValue();
    const QString confirm = passwordConfirmTextField_->stringValue();
    if (email.isEmpty() || password.isEmpty() || confirm.isEmpty()) {
        sync_sheets::showAlert(QStringLiteral("ALERT_FILL_ALL_FIELDS"), QStringLiteral("BTN_OK"));
        out = {emailTextField_, passwordTextField_, passwordConfirmTextField_};
    } else if (!sync_sheets::isValidEmail(email)) {
        out.push_back(emailTextField_);
        focus(emailTextField_);
    } else if (password != confirm) {
        out = {passwordTextField_, passwordConfirmTextField_};
        sync_sheets::showAlert(QStringLiteral("PASSWORD_DOES_NOT_MATCH"), QStringLiteral("BTN_OK"));
        passwordConfirmTextField_->setStringValue(QString());
        focus(passwordConfirmTextField_);
    } else if (password.size() < sync_sheets::kMinimumPasswordLength) {
        out = {passwordTextField_, passwordConfirmTextField_};
        sync_sheets::showAlert(QStringLiteral("ALERT_PASSWORD_6_CHARS"), QStringLiteral("BTN_OK"));
        passwordTextField_->setStringValue(QString());
        passwordConfirmTextField_->setStringValue(QString());
        showPasswordStrength(passwordStrength_, QString());
        focus(passwordTextField_);
    }
    if (answer1TextField_->stringValue().trimmed().isEmpty())
        out.push_back(answer1TextField_);
    if (answer2TextField_->stringValue().trimmed().isEmpty())
        out.push_back(answer2TextField_);
    return out;
}

void SyncCreateAccountSettingsViewController::tapCreate()
{
    TalloraManager* facade = TalloraManager::sharedManager();
    if (isBusy() || !facade)
        return;
    // Cleaned values are written back to the fields, so validateFields judges what is sent. The
    // answers stay as typed in their fields and are trimmed both in the check and in the request.
    emailTextField_->setStringValue(sync_sheets::normalizedEmail(emailTextField_->stringValue()));
    passwordTextField_->setStringValue(passwordTextField_->stringValue().trimmed());
    passwordConfirmTextField_->setStringValue(passwordConfirmTextField_->stringValue().trimmed());
    const quint64 attempt = beginCheckedCall([this] { return validateFields(); });
    if (!attempt)
        return;
    // Copies are taken so that the callback passes on the values the account was made with,
    // whatever the fields hold by then.
    const QString email = emailTextField_->stringValue();
    const QString password = passwordTextField_->stringValue();
    QPointer<SyncCreateAccountSettingsViewController> self(this);
    facade->createSyncAccountEmail(email, password, question1Button_->titleOfSelectedItem(), answer1TextField_->stringValue().trimmed(),
                                   question2Button_->titleOfSelectedItem(), answer2TextField_->stringValue().trimmed(),
                                   [self, attempt, email, password](OptionalError error) {
                                       if (!self || !self->isCurrentCall(attempt))
                                           return;
                                       self->setBusy(false);
                                       if (error) {
                                           self->setResult(sync_sheets::errorText(*error), true);
                                           return;
                                       }
                                       self->setResult(QString(), false);
                                       if (self->newsletterSwitch_->isEnabled() && self->newsletterSwitch_->state() == Button::On)
                                           MailChimpHelper::subscribeForNewsList(email);
                                       // The last argument is false because the newsletter was
                                       // dealt with just above. An opener that passed true on to
                                       // loginWithEmail would tick the box there and ask for a
                                       // second subscription.
                                       if (self->delegate_)
                                           self->delegate_->didCreateSyncAccount(self, email, password, false);
                                   });
}

void SyncCreateAccountSettingsViewController::tapCancel()
{
    // The attempt is dropped before the delegate hears of it, so a late answer can't report a
    // created account to an opener that has closed the sheet.
    dropRunningCall();
    if (delegate_)
        delegate_->closeCreateAccountController(this);
}
