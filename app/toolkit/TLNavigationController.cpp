/*
 * Keeps a stack of view controllers and shows the top one in the navigation view, either at once
 * or by sliding pictures of the views involved. For an animated push or pop, runTransition takes
 * the pictures, hides the incoming view and lets a clock animation drive the slide view;
 * finishTransition then reveals the real view and has the did-steps sent. The transition members
 * serve one slide at a time, so push and pop finish a running slide before they change the stack.
 * The wizard variant swaps its root through the same push and pop.
 */
#include "app/toolkit/TLNavigationController.h"

#include "core/foundation/Logging.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/UiClock.h"

#include <QKeyEvent>

using platform::ui::ClockAnimation;

void TLNavigationAnimationDelegate::animationDidStop(bool)
{
    // Either pointer can be null: popping the last controller leaves nothing to appear, and a
    // QPointer clears itself when its controller is destroyed during the slide.
    if (appearingViewController)
        appearingViewController->viewDidAppear(true);
    if (disappearingViewController)
        disappearingViewController->viewDidDisappear(true);
}

TLNavigationSlideView::TLNavigationSlideView(const Rect& frame, const QImage& outgoing, const QImage& incoming, bool fromRight)
    : View(frame), outgoing_(outgoing), incoming_(incoming), fromRight_(fromRight)
{
    setAutoresizingMask(WidthSizable | HeightSizable);
}

void TLNavigationSlideView::setProgress(double p)
{
    progress_ = p;
    update();
}

Rect TLNavigationSlideView::outgoingFrame() const
{
    const double w = width();
    // The two frames share an edge at every step. With width 400, fromRight and progress 0.25, the
    // outgoing picture starts at -100 and the incoming one at 300, exactly 400 further right.
    return {fromRight_ ? -w * progress_ : w * progress_, 0, w, height()};
}

Rect TLNavigationSlideView::incomingFrame() const
{
    const double w = width();
    return {fromRight_ ? w * (1 - progress_) : -w * (1 - progress_), 0, w, height()};
}

void TLNavigationSlideView::drawRect(const Rect&, platform::ui::DrawContext& ctx)
{
    QPainter& p = ctx.painter();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    auto draw = [&](const QImage& img, const Rect& r) {
        if (img.isNull())
            return;
        // The picture is drawn at its own logical size, not stretched to the frame: 800 pixels at
        // a device pixel ratio of 2 cover 400 units.
        const QSizeF logical = img.deviceIndependentSize();
        const QRectF target = ctx.toQt(r);
        p.drawImage(QRectF(target.topLeft(), logical), img);
    };
    draw(outgoing_, outgoingFrame());
    draw(incoming_, incomingFrame());
}

TLNavigationController::TLNavigationController(const QString& nibName) : TLViewController(nibName)
{
    commonInit();
}

TLNavigationController::TLNavigationController(TLViewController* root) : TLViewController(QStringLiteral("TLNavigationController"))
{
    commonInit();
    if (!root)
        return;
    auto* v = new TLView(root->view()->frame());
    v->setAutoresizesSubviews(true);
    setView(v);
    pushViewController(root, false);
}

// Defined here because unique_ptr needs the complete ClockAnimation type to destroy it, and the
// header only forward-declares it.
TLNavigationController::~TLNavigationController() = default;

void TLNavigationController::commonInit()
{
    stack_.reserve(1);
}

TLViewController* TLNavigationController::navigationController() const
{
    return const_cast<TLNavigationController*>(this);
}

TLViewController* TLNavigationController::topViewController() const
{
    // Entries whose controller was destroyed are skipped. The result is this object when no live
    // entry remains, so push and pop compare against this before treating it as a page.
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it)
        if (*it)
            return *it;
    return const_cast<TLNavigationController*>(this);
}

std::vector<TLViewController*> TLNavigationController::viewControllers() const
{
    std::vector<TLViewController*> out;
    for (const auto& c : stack_)
        if (c)
            out.push_back(c);
    return out;
}

void TLNavigationController::disableBackButton()
{
    logMessage("General", LogLevel::Info, "%s unimplemented", "-[TLNavigationController disableBackButton]");
}

void TLNavigationController::pushViewController(TLViewController* c, bool animated)
{
    if (!c)
        return;
    // A slide still running ends first, so the stack and the views agree.
    if (animation_)
        finishTransition();
    TLViewController* p = stack_.empty() ? nullptr : topViewController();
    if (p == this)
        p = nullptr;
    c->setParentViewController(p ? p : this);
    // The stack holds QPointers and does not own the controllers, so a pushed one must be kept
    // alive elsewhere.
    stack_.emplace_back(c);
    View* nav = view();
    View* cv = c->view();
    // With nothing beneath there is no view to slide away, so a first push is placed directly even
    // when animated; viewDidAppear still receives the caller's flag.
    if (animated && p) {
        cv->setFrame(nav->bounds());
        runTransition(c, p, true);
        return;
    }
    cv->setFrame(nav->bounds());
    cv->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    if (p && p->isViewLoaded() && p->view()->superview() == nav) {
        p->view()->removeFromSuperview();
        // Without a Qt parent the covered view is not deleted along with the navigation view, and
        // a later pop can add it again.
        p->view()->setParent(nullptr);
    }
    if (p)
        p->viewDidDisappear(false);
    nav->addSubview(cv);
    cv->setHidden(false);
    c->viewDidAppear(animated);
}

void TLNavigationController::popViewControllerAnimated(bool animated)
{
    if (stack_.empty())
        return;
    if (animation_)
        finishTransition();
    QPointer<TLViewController> q = stack_.back();
    stack_.pop_back();
    if (!q)
        return;
    q->setParentViewController(nullptr);
    TLViewController* r = stack_.empty() ? nullptr : topViewController();
    if (r == this)
        r = nullptr;
    q->viewWillDisappear(animated);
    if (r)
        r->viewWillAppear(animated);
    View* nav = view();
    if (animated) {
        if (r)
            r->view()->setFrame(nav->bounds());
        runTransition(r, q, false);
        return;
    }
    if (q->isViewLoaded() && q->view()->superview() == nav) {
        q->view()->removeFromSuperview();
        q->view()->setParent(nullptr);
    }
    q->viewDidDisappear(false);
    if (r) {
        r->view()->setFrame(nav->bounds());
        nav->addSubview(r->view());
        r->view()->setHidden(false);
        r->viewDidAppear(false);
    }
}

void TLNavigationController::runTransition(TLViewController* appearing, TLViewController* disappearing, bool fromRight)
{
    View* nav = view();
    // The outgoing picture has to be taken before the view is detached further down.
    const QImage outgoing = disappearing && disappearing->isViewLoaded() ? platform::ui::snapshotOfView(disappearing->view()) : QImage();
    QImage incoming;
    if (appearing) {
        View* iv = appearing->view();
        // The incoming view is drawn off screen in its place for its picture.
        if (iv->superview() != nav)
            nav->addSubview(iv);
        iv->setHidden(false);
        incoming = platform::ui::snapshotOfView(iv);
        // Hidden again so that only its picture moves during the slide; finishTransition unhides
        // it through pendingView_.
        iv->setHidden(true);
        pendingView_ = iv;
    }
    if (disappearing && disappearing->isViewLoaded() && disappearing->view()->superview() == nav) {
        disappearing->view()->removeFromSuperview();
        disappearing->view()->setParent(nullptr);
    }
    slide_ = new TLNavigationSlideView(nav->bounds(), outgoing, incoming, fromRight);
    nav->addSubview(slide_);
    animationDelegate_ = std::make_unique<TLNavigationAnimationDelegate>();
    animationDelegate_->appearingViewController = appearing;
    animationDelegate_->disappearingViewController = disappearing;
    animation_ = std::make_unique<ClockAnimation>(kTransitionSeconds);
    animation_->setFrame([this](double p) {
        if (slide_)
            slide_->setProgress(p);
    });
    animation_->setDidEnd([this] { finishTransition(); });
    animation_->start();
}

void TLNavigationController::finishTransition()
{
    if (!animation_)
        return;
    // Read before stop() changes the state, so a slide cut short by another push or pop counts as
    // unfinished.
    const bool finished = !animation_->isRunning();
    animation_->stop();
    // The animation object is released after this turn: its end call is on the stack.
    animation_.release()->deleteLater();
    if (slide_) {
        slide_->removeFromSuperview();
        slide_->deleteLater();
        slide_ = nullptr;
    }
    if (pendingView_) {
        pendingView_->setFrame(view()->bounds());
        pendingView_->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
        pendingView_->setHidden(false);
    }
    pendingView_ = nullptr;
    // The delegate is moved to a local because a did-step may push or pop again; a new slide would
    // otherwise replace animationDelegate_ while its method is still running.
    auto delegate = std::move(animationDelegate_);
    if (delegate)
        delegate->animationDidStop(finished);
}

TLWizardNavigationController::TLWizardNavigationController(TLViewController* root)
    : TLNavigationController(QStringLiteral("TLWizardNavigationController"))
{
    setRootViewController(root);
}

View* TLWizardNavigationController::buildView()
{
    auto* v = new TLView(Rect(0, 0, 640, 440));
    v->setAutoresizesSubviews(true);
    return v;
}

void TLWizardNavigationController::setRootViewController(TLViewController* root)
{
    root_ = root;
    if (!root)
        return;
    view();
    // Each pop removes one entry, whether its controller is alive or destroyed, so the loop ends.
    while (!viewControllers().empty())
        popViewControllerAnimated(false);
    pushViewController(root, false);
}

std::optional<bool> WizardPageViewController::answerPageKey(const QKeyEvent& event, const std::function<void()>& back,
                                                            const std::function<void()>& done)
{
    switch (event.key()) {
    case Qt::Key_Escape:
        back();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Keypad Enter carries the keypad modifier, which is masked out. Shift+Return gives false,
        // a firm refusal, while nullopt further down tells the page that the key is not one of the
        // shared ones.
        if (event.modifiers() & ~Qt::KeypadModifier)
            return false;
        done();
        return true;
    default:
        return std::nullopt;
    }
}
