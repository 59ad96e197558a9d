#pragma once
// The PIN screen as the application delegate drives it: shown over the
// covered main window, it sends pinProtectionLoginComplete once the entered
// PIN was accepted.
#include "app/toolkit/IOSCompatibility.h"
#include "platform/ui/Window.h"

#include <memory>

class PinProtectionMenuControllerDelegate {
public:
    virtual ~PinProtectionMenuControllerDelegate() = default;
    virtual void pinProtectionLoginComplete() = 0;
};

class PinProtectionPresenter {
public:
    virtual ~PinProtectionPresenter() = default;
    virtual void setDelegate(PinProtectionMenuControllerDelegate* d) = 0;
    virtual void showPasswordView(platform::ui::Window* mainWindow) = 0;
    virtual void hidePasswordView() = 0;
    virtual void updatePasswordMenus() {}
    virtual bool isShowing() const = 0;
    // The PIN timers: lock after the stored idle time while active, lock once
    // the stored timeout has passed (after deactivation or minimising), cancel both.
    virtual void scheduleSetProtectionAppStateForActiveState() {}
    virtual void scheduleSetProtectionAppStateAfterTimeout() {}
    virtual void cancelPreviousScheduledSetProtectionAppStateAction() {}
};

// The program's PIN controller (the PIN submenu, its sheets and the lock
// screen); made by the settings code.
std::unique_ptr<PinProtectionPresenter> makePinProtectionController();
