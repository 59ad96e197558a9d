#pragma once
// The single registry of open popovers: it records each popover it shows,
// stands in as its delegate so that it can tell the owner of the dismissal
// once and forget the record, and closes one or all of them (newest first).
#include "app/toolkit/TLPopoverController.h"

#include <QPointer>
#include <memory>
#include <vector>

class PopoverInfo {
public:
    std::shared_ptr<TLPopoverController> popoverController;
    QPointer<TLViewController> popoverContentViewController;
    WeakDelegate<TLPopoverControllerDelegate> popoverDelegate;  // the owner
    QPointer<View> popoverRectViewLandscape;
    QPointer<View> popoverRectViewPortrait;
    int popoverArrowsDirection = 0;

    // The owner, or null once it has gone.
    TLPopoverControllerDelegate* owner() const;
};

class PopoversManager : public TLPopoverControllerDelegate {
public:
    static PopoversManager* sharedPopoverManager();

    void presentPopover(const std::shared_ptr<TLPopoverController>& popover, View* rectViewLandscape, View* rectViewPortrait,
                        int arrowDirections);
    void dismissPopover(TLPopoverController* popover, bool animated = true);
    void dismissAllPopovers();
    PopoverInfo* popoverInfoForPopoverController(const TLPopoverController* popover);
    long numberOfPopovers() const { return long(popovers_.size()); }

    void popoverControllerDidDismissPopover(TLPopoverController* popover) override;
    bool popoverControllerShouldDismissPopover(TLPopoverController* popover) override;

    // The point a popover with the direction is shown at, in the anchor's own coordinates.
    static Point anchorPointForDirection(const View* anchor, int direction);

private:
    PopoversManager() = default;
    void removeRecord(const TLPopoverController* popover);
    std::vector<std::unique_ptr<PopoverInfo>> popovers_;
};
