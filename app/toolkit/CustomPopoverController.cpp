/*
 * Fits a child controller's view into a container of the child's popover size, and takes the two
 * apart again at the end. The popover owns both controllers, while the container merely watches
 * the child.
 */
#include "app/toolkit/CustomPopoverController.h"

#include "app/toolkit/TLTableViewController.h"

using namespace platform::ui;

void CustomPopoverContentViewController::placeChild(const std::function<void()>& setupFrame)
{
    if (!child_)
        return;
    View* root = view();
    const Size s = child_->contentSizeForViewInPopover();
    TLViewController::setContentSizeForViewInPopover(s);
    root->setFrame({0, 0, s.width, s.height});
    View* cv = child_->view();
    // A child with its own frame setup positions its view itself; any other child fills the
    // container and follows its size.
    if (setupFrame) {
        setupFrame();
    } else {
        cv->setFrame(root->frame());
        cv->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    }
    root->addSubview(cv);
}

void CustomPopoverContentViewController::viewDidLoad()
{
    TLViewController::viewDidLoad();
    if (child_) {
        const Size s = child_->contentSizeForViewInPopover();
        TLViewController::setContentSizeForViewInPopover(s);
        view()->setFrame({0, 0, s.width, s.height});
    }
}

CustomPopoverController::CustomPopoverController(std::unique_ptr<CustomPopoverContentViewController> container,
                                                 std::unique_ptr<TLViewController> child, std::unique_ptr<TLPopoverWindow> window)
    : TLPopoverController(std::move(container), std::move(window)), child_(std::move(child))
{
}

// The child is a member of this class, so it is destroyed before the base class lets go of the
// container. Asking isViewLoaded first avoids loading a view merely to detach it.
CustomPopoverController::~CustomPopoverController()
{
    // The child's view lives in the container's view, which goes with the container.
    if (child_ && child_->isViewLoaded())
        child_->view()->setParent(nullptr);
}

TLTableViewController* CustomPopoverController::routingList() const
{
    if (auto* list = qobject_cast<TLTableViewController*>(child_.get()))
        return list;
    return TLPopoverController::routingList();
}
