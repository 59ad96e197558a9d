#pragma once
// The PIN screen as the application delegate drives it: shown over the
// covered main window, it sends pinProtectionLoginComplete once the entered
// PIN was accepted. The settings work replaces the plain form below with the
// full PIN protection controller.
#include "app/toolkit/IOSCompatibility.h"
#include "platform/ui/Window.h"

#include <QPointer>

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

class SimplePinProtectionController : public PinProtectionPresenter {
public:
    void setDelegate(PinProtectionMenuControllerDelegate* d) override { delegate_ = d; }
    void showPasswordView(platform::ui::Window* mainWindow) override;
    void hidePasswordView() override;
    bool isShowing() const override { return panel_ != nullptr; }
    TextField* pinField() const { return field_; }
    // Checks the entered PIN; clears the field and says so when it is wrong.
    void submit();

private:
    PinProtectionMenuControllerDelegate* delegate_ = nullptr;
    QPointer<View> panel_;
    TextField* field_ = nullptr;
    TextField* message_ = nullptr;
};
