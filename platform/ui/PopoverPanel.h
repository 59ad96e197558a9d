#pragma once
// Borderless floating panels for popovers: a transparent, shadowed panel
// that is shown as a child window of a parent window (it moves with the
// parent and stays above it), may or may not take the keyboard, works while
// a modal window is up, and offers every key-down and key-up meant for it to
// a handler before its views see it.
#include "platform/ui/EventMonitor.h"
#include "platform/ui/Window.h"

#include <functional>
#include <memory>

namespace platform::ui {

class PopoverPanel : public Window {
    Q_OBJECT
public:
    explicit PopoverPanel(const Rect& contentRect = {0, 0, 100, 100});
    ~PopoverPanel() override;

    bool canBecomeKeyWindow() const override { return canBecomeKey_; }
    void setCanBecomeKeyWindow(bool v) { canBecomeKey_ = v; }
    bool canBecomeMainWindow() const override { return false; }
    bool worksWhenModal() const override { return true; }

    // Key events of this panel (down and up) pass the handler first; answering
    // true drops them.
    using KeyHandler = std::function<bool(QKeyEvent* event, bool isKeyUp)>;
    void setKeyEventHandler(KeyHandler h) { keyHandler_ = std::move(h); }
    // Delivers a key event as the window system would (used by the handler's
    // callers to hand an event on to the panel's views).
    bool sendKeyEventToViews(QKeyEvent* event);

    // Shows the panel above the parent (as its child window), or on its own
    // without a parent; takes the keyboard when it can.
    void showAttachedTo(Window* parent);
    // Takes the panel off the screen and away from its parent.
    void detachAndOrderOut();

signals:
    void didResignKey();
    void didBecomeKey();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool canBecomeKey_ = true;
    KeyHandler keyHandler_;
    std::unique_ptr<KeyEventMonitor::Token> monitor_;
    bool delivering_ = false;
};

} // namespace platform::ui
