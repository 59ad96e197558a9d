#pragma once
// Base of every view controller of the application: a life cycle with load,
// appear and disappear steps, presentation in a modal window or sheet above
// another window, a preferred popover size, and a still picture that can
// stand in for the live view while something animates.
#include "app/toolkit/BaseViews.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <QKeyEvent>
#include <QPointer>
#include <memory>

class TLModalWindowController;
class TLImageView;

class TLViewController : public platform::ui::ViewController {
    Q_OBJECT
public:
    // An empty name means the layout named after the class.
    explicit TLViewController(const QString& nibName = {});
    ~TLViewController() override;

    // Life cycle; the base versions do nothing except viewDidAppear (focus).
    virtual void viewWillLoad() {}
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool) {}
    virtual void viewDidAppear(bool animated);
    virtual void viewWillDisappear(bool) {}
    virtual void viewDidDisappear(bool) {}

    // The window controller that shows this controller modally.
    virtual std::unique_ptr<TLModalWindowController> createModalWindowController();
    TLModalWindowController* windowController() const { return windowController_.get(); }

    void showAboveWindow(platform::ui::Window* parent);
    void showAboveWindow(platform::ui::Window* parent, Point screenOrigin);
    void presentModalViewController(TLViewController* controller, bool animated);
    void dismissAnimated(bool animated);
    void dismiss() { dismissAnimated(false); }
    void dismissModalViewControllerAnimated(bool animated) { dismissAnimated(animated); }

    // Key hooks a modal window asks first; answer YES when handled.
    virtual bool processKeyPressing(QKeyEvent*) { return false; }
    // Ctrl+Return; answer YES to take it (the window then ignores it).
    virtual bool handleSpecilaKeyStroke(QKeyEvent*) { return false; }

    View* initialFirstResponder() const { return initialFirstResponder_; }
    void setInitialFirstResponder(View* v) { initialFirstResponder_ = v; }
    Size contentSizeForViewInPopover();
    void setContentSizeForViewInPopover(Size s);
    bool clearsSelectionOnViewWillAppear() const { return clearsSelection_; }
    void setClearsSelectionOnViewWillAppear(bool c) { clearsSelection_ = c; }
    long modalPresentationStyle() const { return presentationStyle_; }
    void setModalPresentationStyle(long s) { presentationStyle_ = s; }

    TLViewController* parentViewController() const { return parent_; }
    void setParentViewController(TLViewController* p) { parent_ = p; }
    // The navigation stack this controller belongs to, or null.
    virtual TLViewController* navigationController() const;

    // Still picture in place of the live view.
    void setToStaticImageWithView(View* v);
    void setToStaticImage();
    void returnToDynamicViewResetFrame(bool resetFrame);
    bool isShowingStaticImage() const { return cachedView_ != nullptr; }

    // Image views below the view stop taking dropped pictures.
    static void unregisterAllImageViewsInView(View* v);

protected:
    // Runs viewWillLoad, builds the view (the registered layout or buildView), then viewDidLoad.
    void loadView() override;
    // Builds the view in code when no layout of the name is registered.
    virtual View* buildView();

private:
    std::unique_ptr<TLModalWindowController> windowController_;
    QPointer<View> initialFirstResponder_;
    Size popoverSize_;
    bool clearsSelection_ = false;
    long presentationStyle_ = 0;
    QPointer<TLViewController> parent_;
    QPointer<View> cachedView_;
};

// Creates a controller of the class, named after the class.
template <typename T, typename... Args>
std::unique_ptr<T> createFromNibFile(Args&&... args)
{
    return std::make_unique<T>(std::forward<Args>(args)...);
}
