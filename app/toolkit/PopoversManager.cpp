/*
 * Shows popovers at an anchor view and keeps a record of each until it is dismissed. On
 * presenting, the manager saves the popover's own delegate in the record and takes its place, so
 * questions and reports about dismissal pass through here to the owner. Records are found by
 * controller address. Dropping a record may release the last reference to a popover, so
 * destruction is put off until the event loop runs again.
 */
#include "app/toolkit/PopoversManager.h"

#include "platform/ui/Window.h"

#include <QTimer>

using namespace platform::ui;

TLPopoverControllerDelegate* PopoverInfo::owner() const
{
    return popoverDelegate.get();
}

PopoversManager* PopoversManager::sharedPopoverManager()
{
    static PopoversManager* manager = new PopoversManager();
    return manager;
}

Point PopoversManager::anchorPointForDirection(const View* anchor, int direction)
{
    if (!anchor)
        return {0, 0};
    const double w = anchor->width(), h = anchor->height();
    // A popover below its anchor hangs from the anchor's bottom edge, one above
    // stands on its top edge. In a flipped anchor y runs down, so the same
    // edges have the opposite numbers.
    const bool f = anchor->isFlipped();
    switch (direction) {
    case 1: return {w / 2, f ? h : 0.0};
    case 2: return {0, h / 2};
    case 3: return {w / 2, f ? 0.0 : h};
    case 4: return {w, h / 2};
    default: return {w / 2, h / 2};
    }
}

void PopoversManager::presentPopover(const std::shared_ptr<TLPopoverController>& popover, View* landscape, View* portrait, int direction)
{
    if (!popover)
        return;
    auto info = std::make_unique<PopoverInfo>();
    info->popoverController = popover;
    info->popoverContentViewController = popover->contentViewController();
    // The owner must be read before setDelegate(this) below replaces it; otherwise the record
    // would name the manager and the owner would never be told.
    info->popoverDelegate = popover->delegate();
    info->popoverRectViewLandscape = landscape;
    info->popoverRectViewPortrait = portrait;
    info->popoverArrowsDirection = direction;
    popover->setDelegate(this);
    popover->setPopoverPosition(direction);
    Window* window = landscape ? landscape->window() : nullptr;
    Point p = anchorPointForDirection(landscape, direction);
    // Turned to the other side, the arrow points at the anchor's far edge.
    std::optional<Point> turned;
    // The formula gives the opposite side: 1 becomes 3, 2 becomes 4, 3 becomes 1 and 4 becomes 2.
    // Other directions get no second point.
    if (direction >= 1 && direction <= 4)
        turned = anchorPointForDirection(landscape, (direction + 1) % 4 + 1);
    if (landscape && window) {
        p = landscape->convertPointToView(p, nullptr);
        if (turned)
            turned = landscape->convertPointToView(*turned, nullptr);
    } else if (!window) {
        p = {0, 0};
        turned.reset();
    }
    popover->displayPopoverInWindow(window, p, false, turned);
    popovers_.push_back(std::move(info));
}

PopoverInfo* PopoversManager::popoverInfoForPopoverController(const TLPopoverController* popover)
{
    for (const auto& i : popovers_) {
        if (i->popoverController.get() == popover)
            return i.get();
    }
    return nullptr;
}

void PopoversManager::removeRecord(const TLPopoverController* popover)
{
    for (auto it = popovers_.begin(); it != popovers_.end(); ++it) {
        if ((*it)->popoverController.get() == popover) {
            // The popover may be the caller: it goes on the next turn of the loop.
            std::shared_ptr<PopoverInfo> keep(std::move(*it));
            popovers_.erase(it);
            QTimer::singleShot(0, [keep] {});
            return;
        }
    }
}

void PopoversManager::dismissPopover(TLPopoverController* popover, bool)
{
    if (!popover)
        return;
    // Kept alive through the close, which may drop the record.
    std::shared_ptr<TLPopoverController> hold;
    // A popover without a record is still closed, but then the caller has to keep it alive.
    if (PopoverInfo* info = popoverInfoForPopoverController(popover))
        hold = info->popoverController;
    popover->closePopover(nullptr);
    // Looked up again because the close may already have removed the record. One whose saved
    // delegate is the manager arises when a popover is presented a second time while still
    // registered.
    if (PopoverInfo* info = popoverInfoForPopoverController(popover)) {
        if (info->popoverDelegate.get() == this)
            removeRecord(popover);
    }
}

void PopoversManager::dismissAllPopovers()
{
    // Works on a copy because each dismissal can erase from popovers_, which would invalidate an
    // iterator over it.
    std::vector<std::shared_ptr<TLPopoverController>> copy;
    for (const auto& i : popovers_)
        copy.push_back(i->popoverController);
    for (auto it = copy.rbegin(); it != copy.rend(); ++it)
        dismissPopover(it->get(), true);
}

void PopoversManager::popoverControllerDidDismissPopover(TLPopoverController* popover)
{
    PopoverInfo* info = popoverInfoForPopoverController(popover);
    if (!info)
        return;
    // The test against this stops the manager from calling itself without end. The record is still
    // present while the owner is told, and info is not used after that call.
    if (TLPopoverControllerDelegate* owner = info->owner(); owner && owner != this)
        owner->popoverControllerDidDismissPopover(popover);
    removeRecord(popover);
}

bool PopoversManager::popoverControllerShouldDismissPopover(TLPopoverController* popover)
{
    PopoverInfo* info = popoverInfoForPopoverController(popover);
    if (info) {
        if (TLPopoverControllerDelegate* owner = info->owner(); owner && owner != this)
            return owner->popoverControllerShouldDismissPopover(popover);
    }
    // With no record or no living owner, nobody can object and the popover may close.
    return true;
}
