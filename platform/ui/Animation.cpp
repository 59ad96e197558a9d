/*
 * Moves and fades views and windows by turning a running progress value into frames and alphas.
 * startAnimation fills in the start values a target lacks, then lets a QVariantAnimation run from
 * the present progress to 1, and its values go through apply, which writes them to the targets.
 * The end handler runs after the final values are in place. The one-shot helpers at the end use a
 * ViewAnimation for frames but a bare QVariantAnimation for alpha, both owned by the view.
 */
#include "platform/ui/Animation.h"

#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <QEasingCurve>

namespace platform::ui {

ViewAnimation::ViewAnimation(QObject* parent) : QObject(parent)
{
    anim_.setStartValue(0.0);
    anim_.setEndValue(1.0);
    connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { apply(v.toDouble()); });
    connect(&anim_, &QVariantAnimation::finished, this, [this] {
        apply(1.0);
        // Copied before the call, since the handler may call setDidEnd and so replace the very
        // function that is running.
        auto fn = didEnd_;
        if (fn)
            fn(this);
    });
}

ViewAnimation::~ViewAnimation()
{
    // Blocked so that stopping cannot reach apply or the end handler during destruction.
    anim_.blockSignals(true);
    anim_.stop();
}

static double lerp(double a, double b, double t) { return a + (b - a) * t; }

void ViewAnimation::startAnimation()
{
    // Resolve the start values now.
    for (Target& t : targets_) {
        // The resolved frame is stored in the target, so a later start of the same targets begins
        // from it again and not from where the view is then.
        if (!t.startFrame) {
            if (t.view)
                t.startFrame = t.view->frame();
            else if (t.window)
                t.startFrame = t.window->frame();
        }
        // A fade without a given start alpha begins at 0 or 1, whatever alpha the target has at
        // the moment.
        if (t.startAlpha < 0) {
            if (t.effect == Effect::FadeIn)
                t.startAlpha = 0;
            else if (t.effect == Effect::FadeOut)
                t.startAlpha = 1;
            else
                t.startAlpha = t.view ? t.view->alpha() : (t.window ? t.window->alphaValue() : 1);
        }
        // Has to happen here because apply only ever hides. apply(from) below sets the first alpha
        // within the same call.
        if (t.effect == Effect::FadeIn) {
            if (t.view)
                t.view->setHidden(false);
            if (t.window && !t.window->isVisible())
                t.window->orderFront();
        }
    }
    QEasingCurve::Type type = QEasingCurve::InOutQuad;
    switch (curve_) {
    case Curve::EaseIn: type = QEasingCurve::InQuad; break;
    case Curve::EaseOut: type = QEasingCurve::OutQuad; break;
    case Curve::Linear: type = QEasingCurve::Linear; break;
    default: break;
    }
    // A finished animation starts over from 0; a partial one gets just its remaining share of the
    // duration. Progress 0.5 with a duration of 0.5 s runs for 250 ms.
    const double from = progress_ >= 1.0 ? 0.0 : progress_;
    anim_.stop();
    anim_.setEasingCurve(type);
    anim_.setStartValue(from);
    anim_.setEndValue(1.0);
    anim_.setDuration(std::max(1, int((1.0 - from) * duration_ * 1000.0)));
    apply(from);
    anim_.start();
}

void ViewAnimation::stopAnimation()
{
    anim_.blockSignals(true);
    anim_.stop();
    anim_.blockSignals(false);
}

bool ViewAnimation::isAnimating() const
{
    return anim_.state() == QAbstractAnimation::Running;
}

void ViewAnimation::setCurrentProgress(double p)
{
    progress_ = std::clamp(p, 0.0, 1.0);
}

// Needed because a target holds its window as a plain pointer, which does not clear itself as the
// view's QPointer does.
void ViewAnimation::forgetWindow(Window* w)
{
    for (Target& t : targets_) {
        if (t.window == w)
            t.window = nullptr;
    }
}

void ViewAnimation::apply(double p)
{
    progress_ = p;
    for (Target& t : targets_) {
        // Stays negative for a target without a fade, whose alpha is then left alone. A fade-in
        // from 0.2 at progress 0.5 gives 0.2 + 0.8 * 0.5 = 0.6.
        double alpha = -1;
        if (t.effect == Effect::FadeIn)
            alpha = lerp(t.startAlpha, 1.0, p);
        else if (t.effect == Effect::FadeOut)
            alpha = lerp(t.startAlpha, 0.0, p);
        Rect f;
        const bool moves = t.startFrame && t.endFrame;
        if (moves) {
            const Rect& a = *t.startFrame;
            const Rect& b = *t.endFrame;
            f = Rect(lerp(a.x(), b.x(), p), lerp(a.y(), b.y(), p), lerp(a.width(), b.width(), p), lerp(a.height(), b.height(), p));
        }
        if (t.view) {
            if (moves)
                t.view->setFrame(f);
            if (alpha >= 0)
                t.view->setAlpha(alpha);
            if (p >= 1.0 && t.effect == Effect::FadeOut)
                t.view->setHidden(true);
        } else if (t.window) {
            if (moves)
                t.window->setFrame(f, true);
            if (alpha >= 0)
                t.window->setAlphaValue(alpha);
            if (p >= 1.0 && t.effect == Effect::FadeOut)
                t.window->orderOut();
        }
    }
}

namespace {
// A negative alphaTo selects the frame move; otherwise only the alpha is animated and the frame is
// not touched. If the view is destroyed first, its child animation goes with it and done does not
// run.
void runOneShot(View* view, std::optional<Rect> to, double alphaTo, double seconds, std::function<void()> done)
{
    auto* a = new ViewAnimation(view);  // owned by the view; deleted when it ends
    ViewAnimation::Target t;
    t.view = view;
    if (to) {
        t.startFrame = view->frame();
        t.endFrame = to;
    }
    a->setTargets({t});
    a->setDuration(seconds);
    if (alphaTo >= 0) {
        // Alpha as a plain interpolation from the current value.
        const double from = view->alpha();
        QPointer<View> v(view);
        auto* va = new QVariantAnimation(view);
        va->setStartValue(from);
        va->setEndValue(alphaTo);
        va->setDuration(std::max(1, int(seconds * 1000)));
        QObject::connect(va, &QVariantAnimation::valueChanged, view, [v](const QVariant& x) {
            if (v)
                v->setAlpha(x.toDouble());
        });
        QObject::connect(va, &QVariantAnimation::finished, view, [va, v, alphaTo, done] {
            if (v)
                v->setAlpha(alphaTo);
            va->deleteLater();
            if (done)
                done();
        });
        delete a;
        va->start();
        return;
    }
    // The handler runs inside a signal of the animation's own member, so the object is deleted
    // later and not on the spot.
    a->setDidEnd([done](ViewAnimation* self) {
        self->deleteLater();
        if (done)
            done();
    });
    a->startAnimation();
}
} // namespace

void animateAlpha(View* view, double to, double seconds, std::function<void()> done)
{
    // Without a view, done is not called either.
    if (!view)
        return;
    runOneShot(view, std::nullopt, std::clamp(to, 0.0, 1.0), seconds, std::move(done));
}

void animateFrame(View* view, const Rect& to, double seconds, std::function<void()> done)
{
    if (!view)
        return;
    runOneShot(view, to, -1, seconds, std::move(done));
}

} // namespace platform::ui
