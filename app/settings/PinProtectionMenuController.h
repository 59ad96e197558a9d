#pragma once
// When the program locks behind the PIN, and what the user works with around
// the lock: the scheduler arms the lock after the program was left (or its
// main window minimised) and checks, once a second while it is active, how
// long no input came; the menu controller owns the PIN submenu, the sheets
// that create, change and remove the PIN, and the lock screen, which hides
// every other window of the program until the right PIN is typed.
#include "app/settings/PasswordViewControllers.h"
#include "app/shell/PinProtection.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Responder.h"

#include <QColor>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

class FacadeClock;
class FacadeTimer;
class TLModalWindowController;
namespace platform {
class IdleTimeSource;
}

class ShowPinProtectionPanelScheduler {
public:
    static ShowPinProtectionPanelScheduler& sharedInstance();

    // Where the timers and the idle time come from; by default the shell's
    // facade clock (else the main loop) and the desktop's idle time.
    void setClock(FacadeClock* clock) { clock_ = clock; }
    void setIdleTimeSource(std::shared_ptr<platform::IdleTimeSource> source) { idle_ = std::move(source); }
    // What a due lock does; by default it asks the application delegate.
    void setLockRequest(std::function<void()> lock) { lock_ = std::move(lock); }

    void scheduleSetProtectionAppStateAfterLocalySavedByUserTimeoutForThisMac();
    void scheduleSetProtectionAppStateForActiveState();
    void cancelPreviousScheduledSetProtectionAppStateAction();
    void setProtectionAppState();
    void checkIdle();
    double systemIdleTime() const;

    bool hasLockTimer() const;
    bool hasIdleTimer() const;

private:
    FacadeClock& clock();

    FacadeClock* clock_ = nullptr;
    std::unique_ptr<FacadeClock> ownClock_;
    std::shared_ptr<platform::IdleTimeSource> idle_;
    std::function<void()> lock_;
    std::shared_ptr<FacadeTimer> idleTimer_;
    std::shared_ptr<FacadeTimer> protectionAppStateTimer_;
};

class PinProtectionMenuController : public PinProtectionPresenter,
                                    public platform::ui::Responder,
                                    public platform::ui::MenuItemValidation,
                                    public PasswordViewControllerDelegate,
                                    public NewPasswordViewControllerDelegate,
                                    public EditPasswordViewControllerDelegate {
public:
    static constexpr long kPinMenuTag = 22332;
    // The lock timeouts the submenu offers, in its order.
    static const std::vector<std::pair<const char*, int>>& timeoutItems();
    // The backdrop laid over the main window's content under the PIN view.
    static QColor backdropColor() { return QColor(28, 30, 36); }

    PinProtectionMenuController();
    ~PinProtectionMenuController() override;

    // PinProtectionPresenter
    void setDelegate(PinProtectionMenuControllerDelegate* d) override { delegate_ = d; }
    void showPasswordView(platform::ui::Window* mainWindow) override;
    void hidePasswordView() override;
    void updatePasswordMenus() override;
    bool isShowing() const override { return passwordViewController_ != nullptr; }
    void scheduleSetProtectionAppStateForActiveState() override;
    void scheduleSetProtectionAppStateAfterTimeout() override;
    void cancelPreviousScheduledSetProtectionAppStateAction() override;

    // The submenu it fills: the main menu's item with the PIN tag; tests may
    // hand another menu.
    void setMainMenu(platform::ui::Menu* menu) { menu_ = menu; }
    // The window the sheets sit on: the application's main window; tests may
    // hand another.
    void setMainWindow(platform::ui::Window* window) { window_ = window; }
    bool validateMenuItem(platform::ui::MenuItem* item) override;

    void enablePasswordProtection();
    void editPassword();
    void disablePasswordProtection();
    void setTimeout(int seconds);

    PasswordViewController* passwordViewController() const { return passwordViewController_.get(); }
    PasswordViewController* disableProtectionPasswordController() const { return disableController_.get(); }
    NewPasswordViewController* newPasswordViewController() const { return newController_.get(); }
    EditPasswordViewController* editPasswordViewController() const { return editController_.get(); }
    // The windows the lock hid; they show again when it goes.
    std::vector<QWidget*> hiddenWindows() const;

    // Delegate answers of the views
    void passwordDidCreated(const QString& pin) override;
    void passwordCreateViewDidCanceled() override;
    void passwordDidUpdated(const QString& pin, const QString& oldPin) override;
    void passwordEditViewDidCanceled() override;
    void passwordViewControllerDidAcceptPassword(PasswordViewController* controller, const QString& pin) override;
    void passwordViewControllerDidCanceled(PasswordViewController* controller) override;

private:
    platform::ui::Menu* pinMenuItemOwner() const;
    platform::ui::Window* mainWindow() const;
    template <typename Controller>
    void runSheet(std::unique_ptr<Controller>& controller, std::unique_ptr<TLModalWindowController>& window);
    void endSheet(std::unique_ptr<TLModalWindowController>& window);
    void setFocusOnPasswordField();

    PinProtectionMenuControllerDelegate* delegate_ = nullptr;
    platform::ui::Menu* menu_ = nullptr;
    QPointer<platform::ui::Window> window_;
    std::unique_ptr<PasswordViewController> passwordViewController_;
    std::unique_ptr<PasswordViewController> disableController_;
    std::unique_ptr<NewPasswordViewController> newController_;
    std::unique_ptr<EditPasswordViewController> editController_;
    std::unique_ptr<TLModalWindowController> disableWindow_, newWindow_, editWindow_;
    QPointer<View> effectsView_;
    std::vector<QPointer<QWidget>> hidden_;
};
