/*
 * Builds a view on first request and makes its controller the next responder, so the chain runs
 * from view to controller, then to the superview or window. The pointer clears itself when Qt
 * deletes the view, so the destructor releases only a view that still exists without a parent.
 */
#include "platform/ui/ViewController.h"

#include "platform/ui/Application.h"
#include "platform/ui/LayoutRegistry.h"
#include "platform/ui/Window.h"

namespace platform::ui {

ViewController::ViewController(const QString& nibName) : nibName_(nibName) {}

ViewController::~ViewController()
{
    // A view that no superview owns goes with its controller.
    if (view_ && !view_->parentWidget()) {
        if (view_->nextResponderIs(this))
            view_->setNextResponder(nullptr);
        ActionDispatch::release(view_.data());
    }
    else if (view_ && view_->nextResponderIs(this))
        view_->setNextResponder(nullptr);
}

View* ViewController::view()
{
    // A call made from inside loadView gets the current pointer, possibly null, instead of loading
    // again.
    if (!view_ && !loading_) {
        loading_ = true;
        loadView();
        loading_ = false;
        if (!view_)
            setView(new View({0, 0, 100, 100}));
    }
    return view_.data();
}

void ViewController::setView(View* v)
{
    if (view_ == v)
        return;
    view_ = v;
    if (v)
        v->setNextResponder(this);
}

void ViewController::loadView()
{
    if (!nibName_.isEmpty() && LayoutRegistry::shared().hasViewLayout(nibName_)) {
        if (View* v = LayoutRegistry::shared().buildView(nibName_, this))
            setView(v);
    }
}

Responder* ViewController::nextResponder() const
{
    if (Responder* r = Responder::nextResponder())
        return r;
    // Answering the view itself would loop, since its next responder is this controller.
    if (view_)
        if (View* sv = view_->superview())
            return sv;
    if (view_)
        return view_->window();
    return nullptr;
}

} // namespace platform::ui
