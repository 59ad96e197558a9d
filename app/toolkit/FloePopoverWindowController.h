#pragma once
// The controller of a popover panel: shows it as a child window of a parent
// window at a point (optionally on the side with the most room), fades it in
// and out, and closes it when it stops being the key window or when the
// application is deactivated, as configured.
#include "app/toolkit/FloePopoverWindow.h"
#include "platform/ui/Window.h"

#include <QPointer>
#include <QVariantAnimation>
#include <memory>
#include <optional>

class FloePopoverWindowController : public platform::ui::WindowController {
    Q_OBJECT
public:
    explicit FloePopoverWindowController(std::unique_ptr<FloePopoverWindow> window);
    ~FloePopoverWindowController() override;

    bool animates() const { return animates_; }
    void setAnimates(bool a) { animates_ = a; }
    bool closesWhenPopoverResignsKey() const { return closesOnResignKey_; }
    void setClosesWhenPopoverResignsKey(bool c) { closesOnResignKey_ = c; }
    bool closesWhenApplicationBecomesInactive() const { return closesOnInactive_; }
    void setClosesWhenApplicationBecomesInactive(bool c) { closesOnInactive_ = c; }
    bool hidesOnClose() const { return hidesOnClose_; }
    void setHidesOnClose(bool h) { hidesOnClose_ = h; }
    // The panel; null once it has closed and been let go.
    FloePopoverWindow* popoverWindow() const;

    // The point is in the parent window's content coordinates, or in screen
    // coordinates without a parent. `turnedPoint`, in the same coordinates, is
    // where the arrow goes when the popover has to turn to the opposite side:
    // the far edge of the control it came from, so that it never covers it.
    void displayPopoverInWindow(platform::ui::Window* parent, platform::ui::Point point, bool chooseBestLocation = false,
                                std::optional<platform::ui::Point> turnedPoint = std::nullopt);
    int bestPositionInWindow(platform::ui::Window* parent, platform::ui::Point point) const;
    void movePopoverToPoint(platform::ui::Point point);
    virtual void closePopover(QObject* sender);

    virtual void windowDidResignKey();
    virtual void applicationDidResignActive();

    // The list routing of key events in the panel; the base routes nothing.
    virtual bool routeKeyEvent(QKeyEvent*, bool) { return false; }
    // The list the routing drives (null when it drives none).
    virtual QObject* keyRoutingTarget() const { return nullptr; }

    // The length of the fades, in seconds.
    static double fadeDuration();
    static void setFadeDuration(double seconds);

signals:
    // After the panel was taken off the screen and closed.
    void popoverDidClose();

protected:
    // Takes the panel as this controller's window.
    void adoptWindow(std::unique_ptr<FloePopoverWindow> window);
    // The end of the fade-out.
    void animationDidStop(bool finished);
    // Lets the panel go (after it closed for good).
    void releaseWindow();

private:
    platform::ui::Point toScreen(platform::ui::Window* parent, platform::ui::Point p) const;
    void fadeTo(double alpha, bool closing);
    void finishClose(QObject* sender);

    bool animates_ = true;
    bool closesOnResignKey_ = false;
    bool closesOnInactive_ = false;
    bool hidesOnClose_ = false;
    bool released_ = false;
    QPointer<QVariantAnimation> fade_;
    QMetaObject::Connection appState_;
};
