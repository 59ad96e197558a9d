#pragma once
// The application's popovers: a view controller shown in a popover panel,
// the registry-facing delegate, the side and key-window choices, and the key
// routing that drives the list a popover shows from the keyboard (arrows,
// Tab, Space, Return, Escape).
#include "app/toolkit/FloePopoverWindowController.h"
#include "app/toolkit/GuardedDelegate.h"
#include "app/toolkit/TLViewController.h"

#include <QPointer>
#include <memory>

class TLPopoverController;
class TLTableViewController;

// Arrow directions as owners pass them: 1 up (popover below the anchor),
// 2 right (popover to its left), 3 down (popover above), 4 left (popover to its right).
enum TLPopoverArrowDirection : int {
    TLPopoverArrowDirectionUp = 1,
    TLPopoverArrowDirectionRight = 2,
    TLPopoverArrowDirectionDown = 3,
    TLPopoverArrowDirectionLeft = 4,
};
int floePositionForArrowDirection(int direction);

// Told of the dismissal when the fade-out starts, which may be after its owner
// has gone: the popover then tells no one.
class TLPopoverControllerDelegate : public GuardedDelegate {
public:
    virtual ~TLPopoverControllerDelegate() = default;
    virtual void popoverControllerDidDismissPopover(TLPopoverController*) {}
    virtual bool popoverControllerShouldDismissPopover(TLPopoverController*) { return true; }
};

// Content controllers whose popover routes keys into a list say so here.
class TLPopoverKeyRouting {
public:
    virtual ~TLPopoverKeyRouting() = default;
    // The list the keys drive (null: none).
    virtual TLTableViewController* popoverRoutingList() = 0;
    // A consumed Space key-up also types a space into the popover's next responder.
    virtual bool popoverRoutingTypesThrough() const { return false; }
    // Tab, Space and Return also reach the panel's own views (a search field).
    virtual bool popoverRoutingPassesTextKeys() const { return false; }
    // Only Escape is routed (the calendar).
    virtual bool popoverRoutingDatePickerMode() const { return false; }
};

class TLPopoverWindow : public FloePopoverWindow {
    Q_OBJECT
public:
    using FloePopoverWindow::FloePopoverWindow;
};

class TLPopoverController : public FloePopoverWindowController {
    Q_OBJECT
public:
    explicit TLPopoverController(std::unique_ptr<TLViewController> content);
    TLPopoverController(std::unique_ptr<TLViewController> content, std::unique_ptr<TLPopoverWindow> window);
    ~TLPopoverController() override;

    TLPopoverControllerDelegate* delegate() const { return delegate_.get(); }
    void setDelegate(TLPopoverControllerDelegate* d) { delegate_ = d; }
    TLViewController* contentViewController() const { return content_.get(); }
    Size popoverContentSize() const { return contentSize_; }
    void setPopoverContentSize(Size s, bool animated = false)
    {
        (void)animated;
        contentSize_ = s;
    }

    // The popover that shows the controller, or null.
    static TLPopoverController* popoverControllerFor(const TLViewController* c);

    void setPopoverPosition(int arrowDirection);
    static int upDownDirection(Point point, const View* view);
    void setWindowCanBecomeKey(bool can);

    void closePopover(QObject* sender) override;
    bool windowShouldClose(platform::ui::Window* w) override;
    void windowWillClose(platform::ui::Window* w) override;

    bool routeKeyEvent(QKeyEvent* event, bool isKeyUp) override;
    QObject* keyRoutingTarget() const override;

    // Set on a content controller whose view follows the panel's size.
    static constexpr const char* kFollowsPanelSizeProperty = "tallora.followsPopoverPanelSize";

protected:
    // The list the keys drive; CustomPopoverController adds its child.
    virtual TLTableViewController* routingList() const;
    TLPopoverKeyRouting* routingContent() const;

private:
    void install(std::unique_ptr<TLPopoverWindow> window);
    std::unique_ptr<TLViewController> content_;
    WeakDelegate<TLPopoverControllerDelegate> delegate_;
    Size contentSize_;
    bool shownOnce_ = false;
    bool dismissReported_ = false;
};
