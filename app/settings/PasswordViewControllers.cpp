/*
 * Runs three keyboard-driven PIN screens, for entering, creating and changing a PIN, and draws the
 * dots that stand for typed digits. Each root view takes the focus so that keys reach keyDown,
 * which sorts them with pinKeyOf and edits strings held in the controller; the dots are told only
 * a length. Entering and changing ask ShellFacade whether an entry matches, and since the answer
 * comes through a callback they compare it with what is typed by then. Creating just compares two
 * entries. The outcome goes to the delegate, and saving a PIN is left to it.
 */
#include "app/settings/PasswordViewControllers.h"

#include "app/shell/ShellFacade.h"
#include "app/toolkit/BaseViews.h"
#include "app/toolkit/IOSCompatibility.h"
#include "app/toolkit/TLAlertView.h"
#include "core/foundation/StringsLocalizer.h"
#include "platform/ui/Controls.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>

namespace {

// Sets the number of dots, the longest entry kept and the digit that submits or moves on, so these
// change together.
constexpr int kPinLength = 4;

void beep()
{
    QApplication::beep();
}

// The key is localized here, and the action is moved into the handler because it has to last as
// long as the button.
Button* makeButton(View* parent, const QString& key, const Rect& frame, std::function<void()> action)
{
    auto* b = new Button(frame);
    b->setTitle(LSTR(key));
    b->setHandler([action = std::move(action)](platform::ui::Control*) { action(); });
    parent->addSubview(b);
    return b;
}

TextField* makeLabel(View* parent, const QString& text, const Rect& frame, int size, bool bold, const QColor& color)
{
    TextField* l = TextField::label(text, frame);
    l->setFont(platform::ui::systemFont(size, bold));
    l->setAlignment(Qt::AlignHCenter);
    l->setTextColor(color);
    parent->addSubview(l);
    return l;
}

// A root view that takes the keyboard focus, so that keys reach its
// controller (the view's next responder).
TLView* focusRoot(const Rect& frame, const QColor& background)
{
    auto* root = new TLView(frame);
    root->setBackgroundColor(background);
    root->setFocusPolicy(Qt::StrongFocus);
    return root;
}

void centreRow(View* row, const View* in)
{
    // The cast to int drops half points and y stays as it was: a 160-point row goes to x 90 in a
    // view 340 wide, and also in one 341 wide.
    row->setFrameOrigin({double(int((in->width() - row->width()) / 2)), row->frame().origin.y});
}

} // namespace

// Sorts a key by its code first and by its text second. The digit is written only when the result
// is Digit, and the pointer may be null.
PinKey pinKeyOf(const QKeyEvent* event, QChar* digit)
{
    switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        return PinKey::Backspace;
    case Qt::Key_Enter:
    case Qt::Key_Return:
        return PinKey::Enter;
    case Qt::Key_Escape:
        return PinKey::Escape;
    default:
        break;
    }
    // Keys not known by code may still carry a control character: 8 and 127 count as Backspace, 3
    // and 13 as Enter, 27 as Escape. Text of more than one character is Other.
    const QString text = event->text();
    if (text.size() == 1) {
        const QChar c = text.front();
        if (c.unicode() == 8 || c.unicode() == 127)
            return PinKey::Backspace;
        if (c.unicode() == 3 || c.unicode() == 13)
            return PinKey::Enter;
        if (c.unicode() == 27)
            return PinKey::Escape;
        if (c.isDigit()) {
            // isDigit also accepts decimal digits of other scripts, so the value is rewritten as 0
            // to 9: an Arabic-Indic three becomes '3'. Otherwise the same PIN typed on another
            // keyboard layout would be a different string.
            if (digit)
                *digit = QChar(u'0' + c.digitValue());
            return PinKey::Digit;
        }
    }
    return PinKey::Other;
}

// ---------------------------------------------------------------------------
// Dots

PinDotsView::PinDotsView(const Rect& frame, bool dark) : View(frame), dark_(dark) {}

void PinDotsView::setFilled(int n)
{
    // Counts outside 0 to 4 are pulled into range, so 6 fills all four dots.
    filled_ = std::clamp(n, 0, kPinLength);
    update();
}

void PinDotsView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ring = dark_ ? QColor(235, 235, 240) : QColor(90, 96, 110);
    // At 160 by 36 a cell is 40 wide, the centres lie at 20, 60, 100 and 140, and the radius is
    // 0.22 of the smaller side, 7.92.
    const double cell = width() / kPinLength;
    const double r = std::min(cell, double(height())) * 0.22;
    for (int i = 0; i < kPinLength; ++i) {
        const QPointF c(cell * (i + 0.5), height() / 2.0);
        p.setPen(QPen(ring, 1.5));
        p.setBrush(i < filled_ ? QBrush(ring) : Qt::NoBrush);
        p.drawEllipse(c, r, r);
    }
}

// ---------------------------------------------------------------------------
// Forgotten PIN

void askForForgottenPin()
{
    ShellFacade* shell = ShellFacade::shared();
    const bool syncs = shell->isSyncEnabled();
    // The login is read once, before the asynchronous steps, and travels through them by value.
    // With sync off it stays empty, which ends in the same alert as an unknown account.
    const QString email = syncs ? shell->syncLogin().trimmed().toLower() : QString();
    // The steps are nested because each needs the answer before it: online, login present, account
    // exists, then send. The callbacks capture no controller, so they can still report after the
    // PIN screen has closed.
    shell->isInternetAvailableWithMaxTimeout([email](bool online) {
        if (!online) {
            AlertViewHelper::showAlertViewWithMessage(LSTR(QStringLiteral("ALERT_NEED_INTERNET_FOR_THIS_FEATURE")), LSTR(QStringLiteral("BTN_CANCEL")));
            return;
        }
        if (email.isEmpty()) {
            AlertViewHelper::showAlertViewWithMessage(LSTR(QStringLiteral("ALERT_EMAIL_NOT_REGISTERED")), LSTR(QStringLiteral("BTN_CANCEL")));
            return;
        }
        ShellFacade::shared()->checkSyncAccountEmailExistance(email, [email](bool exists) {
            if (!exists) {
                AlertViewHelper::showAlertViewWithMessage(LSTR(QStringLiteral("ALERT_EMAIL_NOT_REGISTERED")), LSTR(QStringLiteral("BTN_CANCEL")));
                return;
            }
            ShellFacade::shared()->sendPasswordForSyncAccount(email, [](bool sent) {
                AlertViewHelper::showAlertViewWithMessage(
                    LSTR(sent ? QStringLiteral("ALERT_PASSWORD_EMAILED") : QStringLiteral("ALERT_CANT_RESTORE_PASSWORD_NOW")), LSTR(QStringLiteral("BTN_OK")));
            });
        });
    });
}

// ---------------------------------------------------------------------------
// PIN entry

PasswordViewController::PasswordViewController() : PasswordViewController(false, false) {}

// The initial form is dark, has no title or Cancel button and answers Escape with a beep. The
// second flag picks the name handed to the base class.
PasswordViewController::PasswordViewController(bool initial, bool disableSheet)
    : TLViewController(disableSheet ? QStringLiteral("PasswordDisableViewController") : QStringLiteral("PasswordViewController")),
      initial_(initial),
      disableSheet_(disableSheet)
{
}

std::unique_ptr<PasswordViewController> PasswordViewController::create()
{
    std::unique_ptr<PasswordViewController> c(new PasswordViewController(true, false));
    c->setModalPresentationStyle(0);
    // The view is built before the controller is handed out, since keyDown and check use its label
    // and dots directly.
    c->view();
    return c;
}

std::unique_ptr<PasswordViewController> PasswordViewController::createDisablePassword()
{
    std::unique_ptr<PasswordViewController> c(new PasswordViewController(false, true));
    c->setModalPresentationStyle(0);
    c->view();
    return c;
}

View* PasswordViewController::buildView()
{
    const QColor text = initial_ ? QColor(240, 240, 245) : QColor(40, 44, 52);
    TLView* root = focusRoot({0, 0, 340, 230}, initial_ ? QColor(38, 41, 50) : QColor(248, 249, 251));
    lblTitle_ = makeLabel(root, LSTR(QStringLiteral("LBL_DISABLE_PIN_PROTECTION")), {20, 190, 300, 24}, 15, true, text);
    lblTitle_->setHidden(initial_);
    lblEnterPIN_ = makeLabel(root, LSTR(QStringLiteral("LBL_ENTER_PIN_PASSWORD")), {20, 160, 300, 22}, 13, false, text);
    dots_ = new PinDotsView({90, 110, 160, 36}, initial_);
    root->addSubview(dots_);
    ShellFacade* shell = ShellFacade::shared();
    const bool syncs = shell && shell->isSyncEnabled();
    // The login takes the place of the %@ in the localized text; with sync off the label is made
    // empty and hidden.
    loggedAs_ = makeLabel(root, syncs ? LSTR(QStringLiteral("LBL_LOGED_IN_AS_A")).replace(QStringLiteral("%@"), shell->syncLogin()) : QString(),
                          {20, 84, 300, 18}, 11, false, text);
    loggedAs_->setHidden(!syncs);
    forgot_ = makeButton(root, QStringLiteral("LBL_FORGOT_PIN_PASSWORD"), {90, 56, 160, 24}, [this] { tapForgotPassword(); });
    forgot_->setTitleColor(QColor(170, 170, 176));
    forgot_->setHidden(!syncs);
    // Lies on the same frame as forgot_ but without the grey title colour; fail shows it after a
    // refusal when sync is on.
    forgot2_ = makeButton(root, QStringLiteral("LBL_FORGOT_PIN_PASSWORD"), {90, 56, 160, 24}, [this] { tapForgotPassword(); });
    forgot2_->setHidden(true);
    cancelButton_ = makeButton(root, QStringLiteral("BTN_CANCEL"), {50, 14, 110, 30}, [this] { tapCancel(); });
    done_ = makeButton(root, QStringLiteral("BTN_ENTER"), {180, 14, 110, 30}, [this] { tapDone(); });
    if (initial_) {
        cancelButton_->setHidden(true);
        // With Cancel gone the 110-point button is centred in the 340-point view: (340 - 110) / 2
        // = 115.
        done_->setFrameOrigin({115, 14});
    }
    // Keys reach keyDown through the focused root view, so it has to be the first responder.
    setInitialFirstResponder(root);
    return root;
}

void PasswordViewController::hideCancelButton()
{
    cancelButton()->setHidden(true);
}

void PasswordViewController::setPassword(const QString& entry)
{
    // Keeps the entry and the dots in step and cuts longer text: "123456" becomes "1234" with four
    // dots.
    password_ = entry.left(kPinLength);
    dots()->setFilled(int(password_.size()));
}

bool PasswordViewController::keyDown(QKeyEvent* event)
{
    QChar digit;
    switch (pinKeyOf(event, &digit)) {
    case PinKey::Digit:
        // A full entry is still waiting for its answer, so a fifth digit is refused instead of
        // replacing anything.
        if (password_.size() >= kPinLength) {
            beep();
            break;
        }
        // Takes back the wrong-PIN text that fail may have left in the prompt.
        lblEnterPIN_->setStringValue(LSTR(QStringLiteral("LBL_ENTER_PIN_PASSWORD")));
        setPassword(password_ + digit);
        // Four digits submit; a shorter entry that already is the PIN (one
        // set elsewhere) is taken as soon as the check says so.
        check(password_, password_.size() == kPinLength);
        break;
    case PinKey::Backspace:
        if (password_.isEmpty())
            beep();
        else
            setPassword(password_.left(password_.size() - 1));
        break;
    case PinKey::Enter:
        tapDone();
        break;
    case PinKey::Escape:
        if (initial_)
            beep();
        else
            tapCancel();
        break;
    case PinKey::Other:
        beep();
        break;
    }
    return true;
}

void PasswordViewController::tapDone()
{
    // An empty entry is refused without asking the shell, while a shorter one is submitted as it
    // stands.
    if (password_.isEmpty()) {
        fail();
        return;
    }
    check(password_, true);
}

// A submit that doesn't match is refused openly through fail, while a check made in passing stays
// silent. After typing 1 and 2, an answer about "1" is dropped because the entry is "12" by then.
void PasswordViewController::check(const QString& entry, bool submit)
{
    ++checks_;
    // Turns null if the controller is destroyed before the answer arrives.
    QPointer<PasswordViewController> self(this);
    ShellFacade::shared()->checkProtectionPassword(entry, this, [self, entry, submit](bool matches) {
        if (!self)
            return;
        // Counted down before the tests below, so that dropped answers leave the count too.
        --self->checks_;
        // A later key changed the entry: this answer is about an old one,
        // unless it was a submit, which the user meant.
        if (!submit && self->password_ != entry)
            return;
        if (matches) {
            // The entry is cleared before the delegate is told, and the delegate gets the captured
            // copy. Its call comes last because it may close this screen.
            self->password_.clear();
            self->dots_->setFilled(0);
            if (self->delegate_)
                self->delegate_->passwordViewControllerDidAcceptPassword(self, entry);
            return;
        }
        // If the user has gone on typing since the submit, the refusal must not wipe the newer
        // entry: with "1234" submitted and then cut to "123", the "123" stays.
        if (submit && self->password_ == entry)
            self->fail();
    });
}

void PasswordViewController::fail()
{
    ShellFacade* shell = ShellFacade::shared();
    // The offer to recover the PIN needs a sync login, so it appears only with sync on.
    forgot2_->setHidden(!(shell && shell->isSyncEnabled()));
    setPassword(QString());
    // Said, not only beeped: the prompt reads as the refusal until the next digit.
    if (lblEnterPIN_)
        lblEnterPIN_->setStringValue(LSTR(QStringLiteral("LBL_WRONG_PIN")));
    beep();
}

void PasswordViewController::tapCancel()
{
    if (delegate_)
        delegate_->passwordViewControllerDidCanceled(this);
}

void PasswordViewController::tapForgotPassword()
{
    askForForgottenPin();
}

// ---------------------------------------------------------------------------
// Creation

NewPasswordViewController::NewPasswordViewController() : TLViewController(QStringLiteral("NewPasswordViewController")) {}

std::unique_ptr<NewPasswordViewController> NewPasswordViewController::create()
{
    auto c = std::make_unique<NewPasswordViewController>();
    c->setModalPresentationStyle(0);
    c->view();
    return c;
}

View* NewPasswordViewController::buildView()
{
    const QColor text(40, 44, 52);
    TLView* root = focusRoot({0, 0, 340, 200}, QColor(248, 249, 251));
    title_ = makeLabel(root, LSTR(QStringLiteral("LBL_ENABLE_PIN_PROTECTION")), {20, 160, 300, 24}, 15, true, text);
    help_ = makeLabel(root, QString(), {20, 130, 300, 22}, 13, false, text);
    // Both rows start on the same frame; showStep1 and showStep2 decide which one is in view.
    newDots_ = new PinDotsView({90, 80, 160, 36}, false);
    confirmDots_ = new PinDotsView({90, 80, 160, 36}, false);
    root->addSubview(newDots_);
    root->addSubview(confirmDots_);
    // There is no Enter button, because the fourth digit moves on by itself in both steps.
    cancel_ = makeButton(root, QStringLiteral("BTN_CANCEL"), {115, 14, 110, 30}, [this] { tapCancel(); });
    setInitialFirstResponder(root);
    return root;
}

void NewPasswordViewController::viewDidLoad()
{
    // The rows are placed against the view's width, so only once it exists.
    showStep1();
}

void NewPasswordViewController::setPasswordString(const QString& s)
{
    first_ = s.left(kPinLength);
    passwordNewTextField()->setFilled(int(first_.size()));
}

void NewPasswordViewController::setPasswordConfirmString(const QString& s)
{
    confirm_ = s.left(kPinLength);
    passwordConfirmTextField()->setFilled(int(confirm_.size()));
}

// Only moves and hides the rows. A caller that starts over has to clear both entries first.
void NewPasswordViewController::showStep1()
{
    confirmStep_ = false;
    View* root = view();
    confirmDots_->setFrameOrigin({root->width(), confirmDots_->frame().origin.y});
    confirmDots_->setHidden(true);
    centreRow(newDots_, root);
    newDots_->setHidden(false);
    setText(help_, LSTR(QStringLiteral("LBL_ENTER_PIN_PASSWORD")));
}

void NewPasswordViewController::showStep2()
{
    confirmStep_ = true;
    View* root = view();
    // The finished row leaves to the left, at x -160 for a row 160 wide, while in step 1 the
    // confirmation row waits at the right edge.
    newDots_->setFrameOrigin({double(-int(newDots_->width())), newDots_->frame().origin.y});
    newDots_->setHidden(true);
    // Takes the y of the first row so that both steps show their dots at the same height;
    // centreRow then sets x.
    confirmDots_->setFrameOrigin({0.0, newDots_->frame().origin.y});
    centreRow(confirmDots_, root);
    confirmDots_->setHidden(false);
    setText(help_, LSTR(QStringLiteral("LBL_CONFIRM_PIN_PASSWORD")));
}

bool NewPasswordViewController::keyDown(QKeyEvent* event)
{
    QChar digit;
    switch (pinKeyOf(event, &digit)) {
    case PinKey::Digit:
        if (!confirmStep_) {
            setPasswordString(first_ + digit);
            if (first_.size() == kPinLength)
                showStep2();
        } else {
            setPasswordConfirmString(confirm_ + digit);
            // The fourth confirming digit compares at once, so Enter isn't needed and only beeps.
            if (confirm_.size() == kPinLength)
                tapDone();
        }
        break;
    case PinKey::Backspace:
        if (!confirm_.isEmpty())
            setPasswordConfirmString(confirm_.left(confirm_.size() - 1));
        else if (!first_.isEmpty())
            setPasswordString(first_.left(first_.size() - 1));
        break;
    case PinKey::Escape:
        tapCancel();
        break;
    case PinKey::Enter:
    case PinKey::Other:
        beep();
        break;
    }
    return true;
}

void NewPasswordViewController::tapDone()
{
    // keyDown gets here with a full confirmation, but a direct call may find an entry empty.
    if (first_.isEmpty() || confirm_.isEmpty()) {
        AlertViewHelper::showAlertViewWithMessage(LSTR(QStringLiteral("ALERT_FILL_ALL_FIELDS")), LSTR(QStringLiteral("BTN_OK")));
        return;
    }
    if (first_ == confirm_) {
        const QString pin = first_;
        if (delegate_)
            delegate_->passwordDidCreated(pin);
        return;
    }
    AlertViewHelper::showAlertViewWithMessage(LSTR(QStringLiteral("PIN_PASSWORDS_DO_NOT_MATCH")), LSTR(QStringLiteral("BTN_OK")));
    // Both entries have to go before step 1 returns. With first_ still full, the next digit would
    // be cut off and the length of four would jump straight to step 2.
    setPasswordString(QString());
    setPasswordConfirmString(QString());
    showStep1();
}

void NewPasswordViewController::tapCancel()
{
    if (delegate_)
        delegate_->passwordCreateViewDidCanceled();
}

// ---------------------------------------------------------------------------
// Change

EditPasswordViewController::EditPasswordViewController() : TLViewController(QStringLiteral("EditPasswordViewController")) {}

std::unique_ptr<EditPasswordViewController> EditPasswordViewController::create()
{
    auto c = std::make_unique<EditPasswordViewController>();
    c->setModalPresentationStyle(0);
    c->view();
    return c;
}

View* EditPasswordViewController::buildView()
{
    const QColor text(40, 44, 52);
    TLView* root = focusRoot({0, 0, 340, 230}, QColor(248, 249, 251));
    title_ = makeLabel(root, LSTR(QStringLiteral("LBL_EDIT_PIN_PASSWORD")), {20, 190, 300, 24}, 15, true, text);
    help_ = makeLabel(root, LSTR(QStringLiteral("LBL_OLD_PIN_PASSWORD")), {20, 160, 300, 22}, 13, false, text);
    // The loop variable is a reference to the pointer, so each new row is stored in rows_. The x
    // of 0 is temporary until setState places them.
    for (auto*& row : rows_) {
        row = new PinDotsView({0, 110, 160, 36}, false);
        root->addSubview(row);
    }
    error_ = makeLabel(root, QString(), {20, 84, 300, 18}, 11, false, QColor(200, 40, 40));
    forgot_ = makeButton(root, QStringLiteral("LBL_FORGOT_PIN_PASSWORD"), {90, 56, 160, 24}, [this] { tapForgotPassword(); });
    // Shown once an old PIN has been refused, and only with sync on.
    forgot_->setHidden(true);
    cancel_ = makeButton(root, QStringLiteral("BTN_CANCEL"), {50, 14, 110, 30}, [this] { tapCancel(); });
    done_ = makeButton(root, QStringLiteral("BTN_ENTER"), {180, 14, 110, 30}, [this] { tapDone(); });
    setInitialFirstResponder(root);
    return root;
}

void EditPasswordViewController::viewDidLoad()
{
    // The rows are placed against the view's width, so only once it exists.
    setState(0);
}

// Returns the string of the current step for editing in place: 0 is the old PIN, 1 the new one,
// anything else the confirmation.
QString& EditPasswordViewController::current()
{
    return state_ == 0 ? old_ : (state_ == 1 ? new_ : confirm_);
}

int EditPasswordViewController::enteredLength() const
{
    return int((state_ == 0 ? old_ : (state_ == 1 ? new_ : confirm_)).size());
}

void EditPasswordViewController::redraw()
{
    // All three rows are refreshed, since a step change or a mismatch can also empty entries whose
    // row is hidden.
    rows_[0]->setFilled(int(old_.size()));
    rows_[1]->setFilled(int(new_.size()));
    rows_[2]->setFilled(int(confirm_.size()));
}

// Places the rows and sets the prompt but leaves the entries and the error text alone, so callers
// clear or set those themselves.
void EditPasswordViewController::setState(int state)
{
    View* root = view();
    state_ = state;
    // The current step's row sits in the middle; the others wait outside.
    for (int i = 0; i < 3; ++i) {
        PinDotsView* row = rows_[i];
        if (i == state) {
            centreRow(row, root);
        } else {
            // Finished steps wait on the left and coming ones on the right. In step 1 of a view
            // 340 wide the rows lie at -160, 90 and 340.
            row->setFrameOrigin({i < state ? double(-int(row->width())) : double(root->width()), row->frame().origin.y});
        }
        row->setHidden(i != state);
    }
    static const char* const kHelp[] = {"LBL_OLD_PIN_PASSWORD", "LBL_NEW_PIN_PASSWORD", "LBL_CONFIRM_PIN_PASSWORD"};
    setText(help_, LSTR(QString::fromLatin1(kHelp[std::clamp(state, 0, 2)])));
    redraw();
}

bool EditPasswordViewController::keyDown(QKeyEvent* event)
{
    QChar digit;
    switch (pinKeyOf(event, &digit)) {
    case PinKey::Digit:
        addCharToPassword(digit);
        break;
    case PinKey::Backspace:
        tapBackspace();
        break;
    case PinKey::Escape:
        tapCancel();
        break;
    case PinKey::Enter:
        // Return and keypad Enter are the Enter button here.
        tapDone();
        break;
    case PinKey::Other:
        beep();
        break;
    }
    return true;
}

void EditPasswordViewController::addCharToPassword(QChar digit)
{
    // An error stays on show until the next digit is typed.
    setText(error_, QString());
    QString& entry = current();
    if (entry.size() >= kPinLength)
        return;
    entry += digit;
    redraw();
    // The old PIN is checked after each digit, so a shorter one is accepted as soon as it matches,
    // and the fourth digit submits. The new PIN and its confirmation wait for all four.
    if (state_ == 0)
        checkOld(entry.size() == kPinLength);
    else if (entry.size() == kPinLength)
        tapDone();
}

void EditPasswordViewController::tapBackspace()
{
    // Works on the current step only; an empty entry doesn't lead back to the step before.
    QString& entry = current();
    if (entry.isEmpty())
        return;
    entry.chop(1);
    redraw();
}

void EditPasswordViewController::checkOld(bool submit)
{
    ++checks_;
    // A copy, because old_ may change before the answer arrives.
    const QString entry = old_;
    QPointer<EditPasswordViewController> self(this);
    ShellFacade::shared()->checkProtectionPassword(entry, this, [self, entry, submit](bool matches) {
        if (!self)
            return;
        --self->checks_;
        // An answer counts only for the same entry in the same step, even after a submit. If Enter
        // follows the fourth digit, two checks of "1234" may be pending: the first match moves to
        // step 1 and the second is dropped here.
        if (self->state_ != 0 || self->old_ != entry)
            return;
        if (matches) {
            // old_ is kept, since the delegate receives it together with the new PIN.
            self->setState(1);
            return;
        }
        if (!submit)
            return;
        // Emptied so that the next digit starts a fresh attempt instead of meeting a full entry.
        self->old_.clear();
        self->redraw();
        setText(self->error_, LSTR(QStringLiteral("ALERT_OLD_PIN_IS_INCORRECT")));
        ShellFacade* shell = ShellFacade::shared();
        self->forgot_->setHidden(!(shell && shell->isSyncEnabled()));
    });
}

void EditPasswordViewController::tapDone()
{
    switch (state_) {
    case 0:
        checkOld(true);
        break;
    case 1:
        // A new PIN has four digits; they move on by themselves, so an
        // early Enter only beeps.
        if (new_.size() == kPinLength)
            setState(2);
        else
            beep();
        break;
    default:
        if (new_.size() == kPinLength && new_ == confirm_) {
            // The old PIN was checked on the way in; it goes along so the
            // owner can tell the change apart, and is dropped here.
            const QString pin = new_, oldPin = old_;
            // The members are emptied before the delegate is called; it works from the two local
            // copies.
            old_.clear();
            new_.clear();
            confirm_.clear();
            if (delegate_)
                delegate_->passwordDidUpdated(pin, oldPin);
        } else if (new_ != confirm_) {
            // Leads back to the new PIN, not the old one, which stays accepted. Enter on a short
            // confirmation ends here too: "1234" against "12" clears both and asks for the new PIN
            // again.
            new_.clear();
            confirm_.clear();
            setState(1);
            setText(error_, LSTR(QStringLiteral("PIN_PASSWORDS_DO_NOT_MATCH")));
        }
        break;
    }
}

void EditPasswordViewController::tapCancel()
{
    if (delegate_)
        delegate_->passwordEditViewDidCanceled();
}

void EditPasswordViewController::tapForgotPassword()
{
    askForForgottenPin();
}
