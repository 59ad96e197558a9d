/*
 * Moves a view onto a black backdrop over its window's content, scales it step by step and later
 * returns it to its parent. Presenting runs from the backdrop's fade through startScaleAnimation
 * and repeated onAnimTimer calls to enterFullScreenAnimationDidStop; dismissal uses the same
 * steps, then fades and ends in finalizeDismissAnimation. isFullScreenAnim_ tells onAnimTimer
 * which of the two ends to take. The views are held in QPointers, since they may be destroyed
 * between timer calls, and the placeholder remembers the view's place and frame.
 */
#include "app/toolkit/FullScreenViewController.h"

#include "platform/ui/Animation.h"
#include "platform/ui/UiClock.h"

using platform::ui::UiClock;

namespace {
// Serves both the alpha animation and the timer that follows it, so the next stage starts when the
// fade is due to end.
const double kFadeSeconds = 0.15;
// Computed in single precision, as the step interval always was.
const double kStepSeconds = double(0.2f / float(FullScreenViewController::kStepsCount));
} // namespace

FullScreenViewController::FullScreenViewController() : TLViewController(QStringLiteral("FullScreenViewController")) {}

FullScreenViewController::~FullScreenViewController()
{
    if (timer_)
        UiClock::shared().cancel(timer_);
}

FullScreenViewController* FullScreenViewController::sharedController()
{
    static FullScreenViewController* shared = [] {
        auto* c = new FullScreenViewController();
        c->view();
        return c;
    }();
    return shared;
}

View* FullScreenViewController::buildView()
{
    auto* backdrop = new TLView({0, 0, 400, 400});
    backdrop->setBackgroundColor(QColor(0, 0, 0, 255));
    backdrop->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    placeHolderView_ = new View(Rect());
    return backdrop;
}

// Interpolates linearly in single precision. Step 0 gives the start frame and step 6 the end
// frame; at step 3 a width going from 200 to 800 is 500.
Rect FullScreenViewController::stepFrame(const Rect& s, const Rect& e, int n)
{
    const float t = float(n) / float(kStepsCount);
    auto at = [t](double a, double b) { return double(float(a) + (float(b) - float(a)) * t); };
    return {at(s.x(), e.x()), at(s.y(), e.y()), at(s.width(), e.width()), at(s.height(), e.height())};
}

void FullScreenViewController::tellView(bool inProgress)
{
    if (auto* p = dynamic_cast<FullScreenPresentable*>(presentedView_.data()))
        p->setIsFullScreenAnimationInProgress(inProgress);
}

void FullScreenViewController::redrawIfCaching()
{
    auto* p = dynamic_cast<FullScreenPresentable*>(presentedView_.data());
    if (p && p->cachesGraphDotsImage())
        presentedView_->setNeedsDisplay();
}

void FullScreenViewController::presentFullScreenView(View* v, bool animated)
{
    // The view must already be in a window and have a parent to return to; otherwise nothing
    // changes and the delegate hears nothing.
    if (!v || !v->window() || !v->superview())
        return;
    if (delegate_)
        delegate_->fullScreenViewControllerWillEnterFullScreen(this);
    platform::ui::Window* w = v->window();
    View* content = w->contentView();
    presentedView_ = v;
    presentedParentView_ = v->superview();
    View* backdrop = view();
    backdrop->setAlpha(0);
    backdrop->setFrame(content->bounds());
    content->addSubview(backdrop);
    // Must be computed before the view leaves its parent, because its frame is relative to that
    // parent.
    const Rect s = presentedParentView_->convertRectToView(v->frame(), nullptr);
    if (!placeHolderView_)
        placeHolderView_ = new View(Rect());
    placeHolderView_->setFrame(v->frame());
    placeHolderView_->setAutoresizingMask(v->autoresizingMask());
    // The placeholder takes the view's place among its siblings.
    presentedParentView_->addSubview(placeHolderView_, View::Order::Below, v);
    v->removeFromSuperview();
    v->setFrame(s);
    backdrop->addSubview(v);
    if (animated) {
        startFrame_ = s;
        endFrame_ = content->bounds();
        QPointer<FullScreenViewController> self(this);
        platform::ui::animateAlpha(backdrop, 1.0, kFadeSeconds);
        timer_ = UiClock::shared().schedule(kFadeSeconds, [self] {
            if (self)
                self->startScaleAnimation(true);
        });
    } else {
        v->setFrame(content->bounds());
        backdrop->setAlpha(1);
        if (delegate_)
            delegate_->fullScreenViewControllerDidEnterFullScreen(this);
    }
}

void FullScreenViewController::startScaleAnimation(bool growing)
{
    isFullScreenAnim_ = growing;
    stepNum_ = 0;
    tellView(true);
    QPointer<FullScreenViewController> self(this);
    timer_ = UiClock::shared().schedule(kStepSeconds, [self] {
        if (self)
            self->onAnimTimer();
    });
}

// Sets the frame for the current step and schedules the next one. Steps 0 to 5 each schedule
// another call; step 6 sets the end frame and finishes, which makes seven frames. If the view has
// been destroyed, the chain stops here.
void FullScreenViewController::onAnimTimer()
{
    // This timer has fired, so its number is cleared to keep the destructor from cancelling it.
    timer_ = 0;
    if (!presentedView_)
        return;
    presentedView_->setFrame(stepFrame(startFrame_, endFrame_, stepNum_));
    if (stepNum_ < kStepsCount) {
        ++stepNum_;
        QPointer<FullScreenViewController> self(this);
        timer_ = UiClock::shared().schedule(kStepSeconds, [self] {
            if (self)
                self->onAnimTimer();
        });
        return;
    }
    if (isFullScreenAnim_) {
        enterFullScreenAnimationDidStop();
        return;
    }
    QPointer<FullScreenViewController> self(this);
    view()->setAlpha(1);
    platform::ui::animateAlpha(view(), 0.0, kFadeSeconds);
    timer_ = UiClock::shared().schedule(kFadeSeconds, [self] {
        if (self)
            self->finalizeDismissAnimation();
    });
}

// The progress flag is cleared before the delegate call and the redraw, so both find the view at
// rest.
void FullScreenViewController::enterFullScreenAnimationDidStop()
{
    tellView(false);
    if (delegate_)
        delegate_->fullScreenViewControllerDidEnterFullScreen(this);
    redrawIfCaching();
}

void FullScreenViewController::dismissFullScreen(bool animated)
{
    if (!presentedView_)
        return;
    if (delegate_)
        delegate_->fullScreenViewControllerWillDismissFullScreen(this);
    // If the old parent is gone there is nothing to shrink towards, so the dismissal finishes at
    // once.
    if (animated && presentedParentView_) {
        startFrame_ = presentedView_->frame();
        endFrame_ = presentedParentView_->convertRectToView(presentedParentView_->bounds(), nullptr);
        startScaleAnimation(false);
    } else {
        finalizeDismissAnimation();
    }
}

void FullScreenViewController::finalizeDismissAnimation()
{
    timer_ = 0;
    View* v = presentedView_;
    tellView(false);
    changeWebViewSize();
    view()->removeFromSuperview();
    if (v) {
        v->removeFromSuperview();
        if (presentedParentView_ && placeHolderView_) {
            // The placeholder carries the view's autoresizing mask, so its frame can follow
            // changes in the parent's size during full screen. It has to stay in the parent until
            // the view has been inserted next to it.
            v->setFrame(placeHolderView_->frame());
            presentedParentView_->addSubview(v, View::Order::Above, placeHolderView_);
            placeHolderView_->removeFromSuperview();
        }
    }
    if (delegate_)
        delegate_->fullScreenViewControllerDidDismissFullScreen(this);
    redrawIfCaching();
    // Cleared last, because redrawIfCaching needs the view and the delegate may still ask for it.
    presentedView_ = nullptr;
    presentedParentView_ = nullptr;
}
