#pragma once
// The three views that take a PIN from the keyboard and show it as four
// dots: the PIN entry (lock screen, the sheet that removes the PIN, and the
// check before card details show), the creation of a PIN and its change.
// None of them keeps a PIN beyond the view's life or reads one back: every
// comparison goes to the shell facade's worker check, and no entry or key
// reaches the log.
#include "app/toolkit/TLViewController.h"

#include <QString>
#include <memory>

class CreditCard;
class PasswordViewController;
class PinDotsView;
class TextField;
class Button;

class PasswordViewControllerDelegate {
public:
    virtual ~PasswordViewControllerDelegate() = default;
    virtual void passwordViewControllerDidAcceptPassword(PasswordViewController* controller, const QString& pin) = 0;
    // Never sent: wrong PINs are not counted.
    virtual bool passwordViewControllerDidFailPassword(PasswordViewController*) { return true; }
    virtual void passwordViewControllerDidCanceled(PasswordViewController* controller) = 0;
};

class NewPasswordViewControllerDelegate {
public:
    virtual ~NewPasswordViewControllerDelegate() = default;
    virtual void passwordDidCreated(const QString& pin) = 0;
    virtual void passwordCreateViewDidCanceled() = 0;
};

class EditPasswordViewControllerDelegate {
public:
    virtual ~EditPasswordViewControllerDelegate() = default;
    virtual void passwordDidUpdated(const QString& pin, const QString& oldPin) = 0;
    virtual void passwordEditViewDidCanceled() = 0;
};

// What the PIN keys mean: digits, Backspace (codes 8 and 127), Enter (the
// keypad's, and Return, which laptops have instead), Escape; anything else.
enum class PinKey { Digit, Backspace, Enter, Escape, Other };
PinKey pinKeyOf(const QKeyEvent* event, QChar* digit);

class PasswordViewController : public TLViewController {
    Q_OBJECT
public:
    // A plain one is the sheet-like variant (the card check).
    PasswordViewController();
    // The lock screen over the main window: no cancel, dark dots.
    static std::unique_ptr<PasswordViewController> create();
    // The sheet that removes the PIN.
    static std::unique_ptr<PasswordViewController> createDisablePassword();

    void setDelegate(PasswordViewControllerDelegate* d) { delegate_ = d; }
    PasswordViewControllerDelegate* delegate() const { return delegate_; }
    bool isInitialAppPINScreen() const { return initial_; }

    // The card this request is about (the account wizard's).
    std::shared_ptr<CreditCard> card;

    bool keyDown(QKeyEvent* event) override;
    bool processKeyPressing(QKeyEvent* event) override { return keyDown(event); }
    void tapDone();
    void tapCancel();
    void tapForgotPassword();
    void hideCancelButton();
    void setPassword(const QString& entry);
    int enteredLength() const { return int(password_.size()); }
    // Whether a check of the entry runs on the worker.
    bool isChecking() const { return checks_ > 0; }

    TextField* lblTitle() { view(); return lblTitle_; }
    TextField* lblEnterPIN() { view(); return lblEnterPIN_; }
    Button* cancelButton() { view(); return cancelButton_; }
    Button* forgotPasswordButton() { view(); return forgot_; }
    Button* forgotPasswordButton2() { view(); return forgot2_; }
    TextField* loggedAsUserLabel() { view(); return loggedAs_; }
    PinDotsView* dots() { view(); return dots_; }

protected:
    View* buildView() override;

private:
    explicit PasswordViewController(bool initial, bool disableSheet);
    void check(const QString& entry, bool submit);
    void fail();

    PasswordViewControllerDelegate* delegate_ = nullptr;
    bool initial_ = false;
    bool disableSheet_ = false;
    QString password_;
    int checks_ = 0;
    TextField* lblTitle_ = nullptr;
    TextField* lblEnterPIN_ = nullptr;
    TextField* loggedAs_ = nullptr;
    Button* cancelButton_ = nullptr;
    Button* done_ = nullptr;
    Button* forgot_ = nullptr;
    Button* forgot2_ = nullptr;
    PinDotsView* dots_ = nullptr;
};

class NewPasswordViewController : public TLViewController {
    Q_OBJECT
public:
    NewPasswordViewController();
    static std::unique_ptr<NewPasswordViewController> create();
    void setDelegate(NewPasswordViewControllerDelegate* d) { delegate_ = d; }

    bool keyDown(QKeyEvent* event) override;
    bool processKeyPressing(QKeyEvent* event) override { return keyDown(event); }
    void tapDone();
    void tapCancel();
    void setPasswordString(const QString& s);
    void setPasswordConfirmString(const QString& s);
    void showStep1();
    void showStep2();
    bool isConfirmPassword() const { return confirmStep_; }
    int firstLength() const { return int(first_.size()); }
    int confirmLength() const { return int(confirm_.size()); }
    TextField* helpMessageLabel() { view(); return help_; }
    PinDotsView* passwordNewTextField() { view(); return newDots_; }
    PinDotsView* passwordConfirmTextField() { view(); return confirmDots_; }

protected:
    View* buildView() override;
    void viewDidLoad() override;

private:
    NewPasswordViewControllerDelegate* delegate_ = nullptr;
    bool confirmStep_ = false;
    QString first_, confirm_;
    TextField* title_ = nullptr;
    TextField* help_ = nullptr;
    Button* cancel_ = nullptr;
    PinDotsView* newDots_ = nullptr;
    PinDotsView* confirmDots_ = nullptr;
};

class EditPasswordViewController : public TLViewController {
    Q_OBJECT
public:
    EditPasswordViewController();
    static std::unique_ptr<EditPasswordViewController> create();
    void setDelegate(EditPasswordViewControllerDelegate* d) { delegate_ = d; }

    bool keyDown(QKeyEvent* event) override;
    bool processKeyPressing(QKeyEvent* event) override { return keyDown(event); }
    void addCharToPassword(QChar digit);
    void tapBackspace();
    void tapDone();
    void tapCancel();
    void tapForgotPassword();
    void setState(int state);
    int state() const { return state_; }
    int enteredLength() const;
    bool isChecking() const { return checks_ > 0; }
    TextField* helpMessageLabel() { view(); return help_; }
    TextField* errorMessageLabel() { view(); return error_; }
    Button* forgotPasswordButton() { view(); return forgot_; }

protected:
    View* buildView() override;
    void viewDidLoad() override;

private:
    QString& current();
    void redraw();
    void checkOld(bool submit);

    EditPasswordViewControllerDelegate* delegate_ = nullptr;
    int state_ = 0;
    int checks_ = 0;
    QString old_, new_, confirm_;
    TextField* title_ = nullptr;
    TextField* help_ = nullptr;
    TextField* error_ = nullptr;
    Button* cancel_ = nullptr;
    Button* done_ = nullptr;
    Button* forgot_ = nullptr;
    PinDotsView* rows_[3] = {nullptr, nullptr, nullptr};
};

// The four dots of one entry; filled up to the entry's length.
class PinDotsView : public View {
    Q_OBJECT
public:
    PinDotsView(const Rect& frame, bool dark);
    int filled() const { return filled_; }
    void setFilled(int n);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int filled_ = 0;
    bool dark_ = false;
};

// The forgotten-PIN check shared by the PIN and change views: the network
// first, then whether the sync account exists and the recovery request; all
// answers come back through completions, the main loop never waits.
void askForForgottenPin();
