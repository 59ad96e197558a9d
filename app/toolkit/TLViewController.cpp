/*
 * Loads a controller's view, shows it modally and can swap it for a still picture. loadView tries
 * the registered layout first and falls back to buildView, with the load hooks around both. Modal
 * display creates a window controller that stays in windowController_, where dismissAnimated finds
 * it. While a picture stands in, view() answers the picture and cachedView_ holds the hidden live
 * view; returnToDynamicViewResetFrame reverses the swap.
 */
#include "app/toolkit/TLViewController.h"

#include "app/toolkit/TLModalWindowController.h"
#include "platform/ui/LayoutRegistry.h"

TLViewController::TLViewController(const QString& nibName) : platform::ui::ViewController(nibName) {}

TLViewController::~TLViewController()
{
    // The live view is put back first, so the base destructor finds it and not the picture as the
    // controller's view.
    returnToDynamicViewResetFrame(false);
}

void TLViewController::loadView()
{
    // The class name is known only now: a nameless controller takes its own.
    if (nibName().isEmpty())
        setNibName(QString::fromLatin1(metaObject()->className()));
    viewWillLoad();
    platform::ui::ViewController::loadView();
    if (!isViewLoaded()) {
        if (View* v = buildView())
            setView(v);
    }
    viewDidLoad();
    // This comes after viewDidLoad so that image views added there are covered too.
    if (isViewLoaded())
        unregisterAllImageViewsInView(view());
}

View* TLViewController::buildView()
{
    return new TLView({0, 0, 400, 300});
}

void TLViewController::viewDidAppear(bool)
{
    View* f = initialFirstResponder_;
    if (!f || f->isFirstResponder() || !f->acceptsFirstResponder())
        return;
    if (platform::ui::Window* w = f->window())
        w->makeFirstResponder(f);
}

std::unique_ptr<TLModalWindowController> TLViewController::createModalWindowController()
{
    return TLModalWindowController::create();
}

void TLViewController::showAboveWindow(platform::ui::Window* parent)
{
    windowController_ = createModalWindowController();
    windowController_->setChildController(this);
    windowController_->setContentView(view());
    if (initialFirstResponder_)
        windowController_->window()->setInitialFirstResponder(initialFirstResponder_);
    windowController_->runModalOverWindow(parent);
    viewDidAppear(true);
}

void TLViewController::showAboveWindow(platform::ui::Window* parent, Point screenOrigin)
{
    windowController_ = createModalWindowController();
    windowController_->setChildController(this);
    windowController_->setContentView(view());
    if (initialFirstResponder_)
        windowController_->window()->setInitialFirstResponder(initialFirstResponder_);
    // The origin is set before the modal run begins.
    windowController_->window()->setFrameOrigin(screenOrigin);
    windowController_->runModalOverWindow(parent);
}

void TLViewController::presentModalViewController(TLViewController* controller, bool animated)
{
    if (!controller)
        return;
    controller->viewWillAppear(animated);
    controller->showAboveWindow(view()->window());
    controller->viewDidAppear(animated);
}

void TLViewController::dismissAnimated(bool animated)
{
    if (!windowController_)
        return;
    // The flag must be set before stopModal, which starts the close.
    windowController_->setAnimateClose(animated);
    windowController_->stopModal();
}

Size TLViewController::contentSizeForViewInPopover()
{
    // A zero in either dimension counts as unset, so 300 by 0 falls through to the view's frame.
    // That size is then stored, and later changes of the frame do not alter the answer.
    if (popoverSize_.width != 0 && popoverSize_.height != 0)
        return popoverSize_;
    popoverSize_ = view()->frame().size;
    return popoverSize_;
}

void TLViewController::setContentSizeForViewInPopover(Size s)
{
    popoverSize_ = s;
    view()->setFrameSize(s);
}

TLViewController* TLViewController::navigationController() const
{
    return parent_ ? parent_->navigationController() : nullptr;
}

void TLViewController::setToStaticImageWithView(View* v)
{
    if (cachedView_ || !v)
        return;
    View* live = view();
    auto* picture = new TLImageView(live->frame());
    picture->setScale(false);
    picture->setAutoresizingMask(live->autoresizingMask());
    // The picture is taken before the live view is hidden, since v may be that same view.
    picture->setBackgroundImage(v->renderToImage());
    if (View* sv = live->superview())
        sv->addSubview(picture);
    live->setHidden(true);
    cachedView_ = live;
    setView(picture);
}

void TLViewController::setToStaticImage()
{
    setToStaticImageWithView(view());
}

void TLViewController::returnToDynamicViewResetFrame(bool resetFrame)
{
    if (!cachedView_)
        return;
    View* picture = view();
    View* live = cachedView_;
    // If the picture was moved from x 0 to x 320, true puts the live view at 320 and false leaves
    // it at 0. The resizing mask is carried over either way.
    if (resetFrame)
        live->setFrame(picture->frame());
    live->setAutoresizingMask(picture->autoresizingMask());
    picture->removeFromSuperview();
    // Deletion waits for the event loop, so the picture still exists while setView replaces it.
    picture->deleteLater();
    setView(live);
    live->setHidden(false);
    cachedView_ = nullptr;
}

void TLViewController::unregisterAllImageViewsInView(View* v)
{
    if (!v)
        return;
    // The cast also matches subclasses of ImageView, and the walk goes on below an image view.
    if (auto* iv = qobject_cast<ImageView*>(v))
        iv->unregisterDraggedTypes();
    for (View* s : v->subviews())
        unregisterAllImageViewsInView(s);
}
