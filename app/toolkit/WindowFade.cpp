/*
 * Dims a window by fading a black view over its content, with one FadeState per window in a static
 * map. fadeIn and fadeOut first settle a running opposite fade, then put the overlay on top and
 * start a new animation. Its end handler is finishIn, which leaves overlay and state in place for
 * a later fadeOut, or finishOut, which deletes both. Either call may come first, since stateFor
 * makes the state on demand.
 */
#include "app/toolkit/WindowFade.h"

#include "platform/ui/Animation.h"
#include "platform/foundation/MainThread.h"

#include <QHash>
#include <QPointer>
#include <memory>

using platform::ui::View;
using platform::ui::ViewAnimation;
using platform::ui::Window;

namespace {

class FadeOverlay : public View {
public:
    using View::View;
    bool mouseDown(const platform::ui::MouseEvent&) override { return true; }

protected:
    // int(0.3 * 255) is 76, the alpha at full fade; the view's own alpha, from 0 to 1, scales it
    // down while the fade runs.
    void drawRect(const platform::ui::Rect&, platform::ui::DrawContext& ctx) override { ctx.fillRect(bounds(), QColor(0, 0, 0, int(0.3 * 255))); }
};

struct FadeState {
    QPointer<FadeOverlay> overlay;
    std::unique_ptr<ViewAnimation> in, out;
    FadeCompletion inDone, outDone;
};

QHash<Window*, std::shared_ptr<FadeState>>& states()
{
    static QHash<Window*, std::shared_ptr<FadeState>> s;
    return s;
}

std::shared_ptr<FadeState> stateFor(Window* w)
{
    auto& all = states();
    auto it = all.find(w);
    if (it != all.end())
        return it.value();
    auto st = std::make_shared<FadeState>();
    all.insert(w, st);
    QObject::connect(w, &QObject::destroyed, [w] {
        // The window is already being destroyed here, so w serves as a map key and is not
        // dereferenced.
        auto s = states().take(w);
        if (s) {
            if (s->in)
                s->in->stopAnimation();
            if (s->out)
                s->out->stopAnimation();
        }
    });
    return st;
}

FadeOverlay* ensureOverlay(Window* w, FadeState& st)
{
    View* content = w->contentView();
    if (!st.overlay) {
        st.overlay = new FadeOverlay(content->bounds());
        st.overlay->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
        st.overlay->setAlpha(0);
    }
    // The overlay has to be the last subview to lie over the others. The superview test comes
    // first, so back() runs on a list that holds at least the overlay.
    if (st.overlay->superview() != content || content->subviews().back() != st.overlay)
        content->addSubview(st.overlay);
    st.overlay->setFrame(content->bounds());
    return st.overlay;
}

void finishIn(Window* w)
{
    auto st = states().value(w);
    if (!st)
        return;
    // This runs inside the animation's own end signal: let it go afterwards.
    if (st->in)
        st->in.release()->deleteLater();
    auto done = std::move(st->inDone);
    // A moved-from std::function has an unspecified value, so it is cleared by hand.
    st->inDone = nullptr;
    if (done) {
        QPointer<Window> pw(w);
        platform::performOnMainThread([pw, done] {
            if (pw)
                done(pw);
        });
    }
}

void finishOut(Window* w)
{
    // Taking the state out of the map first means that a completion which starts a new fade gets a
    // fresh state and overlay.
    auto st = states().take(w);
    if (!st)
        return;
    if (st->overlay) {
        st->overlay->removeFromSuperview();
        delete st->overlay.data();
    }
    auto done = std::move(st->outDone);
    if (st->out)
        st->out.release()->deleteLater();
    if (done)
        done(w);
}

} // namespace

void fadeIn(Window* w, FadeCompletion done)
{
    if (!w)
        return;
    auto st = stateFor(w);
    st->inDone = std::move(done);
    double from = 0;
    if (st->out && st->out->isAnimating()) {
        // A fade-out interrupted at alpha 0.4 makes the new fade start at 0.4, without a jump.
        // With the overlay gone the level comes from the progress: 0.75 done leaves 0.25.
        from = st->overlay ? st->overlay->alpha() : 1.0 - st->out->currentProgress();
        st->out->stopAnimation();
        st->out.reset();
        auto outDone = std::move(st->outDone);
        st->outDone = nullptr;
        if (outDone)
            outDone(w);
    } else if (st->overlay) {
        from = st->overlay->alpha();
    }
    FadeOverlay* overlay = ensureOverlay(w, *st);
    if (st->in)
        st->in->stopAnimation();
    st->in = std::make_unique<ViewAnimation>();
    ViewAnimation::Target t;
    t.view = overlay;
    t.effect = ViewAnimation::Effect::FadeIn;
    t.startAlpha = from;
    st->in->setTargets({t});
    st->in->setDuration(0.3);
    st->in->setDidEnd([w](ViewAnimation*) { finishIn(w); });
    st->in->startAnimation();
}

void fadeOut(Window* w, FadeCompletion done)
{
    if (!w)
        return;
    auto st = stateFor(w);
    st->outDone = std::move(done);
    double from = 1;
    if (st->in && st->in->isAnimating()) {
        from = st->overlay ? st->overlay->alpha() : st->in->currentProgress();
        st->in->stopAnimation();
        st->in.reset();
        auto inDone = std::move(st->inDone);
        st->inDone = nullptr;
        if (inDone)
            inDone(w);
    } else if (st->overlay) {
        from = st->overlay->alpha();
    } else {
        // Nothing is dimmed yet: the fade still runs, from 0, so that done is reached through
        // finishOut.
        from = 0;
    }
    FadeOverlay* overlay = ensureOverlay(w, *st);
    if (st->out)
        st->out->stopAnimation();
    st->out = std::make_unique<ViewAnimation>();
    ViewAnimation::Target t;
    t.view = overlay;
    t.effect = ViewAnimation::Effect::FadeOut;
    t.startAlpha = from;
    st->out->setTargets({t});
    st->out->setDuration(0.5);
    st->out->setDidEnd([w](ViewAnimation*) { finishOut(w); });
    st->out->startAnimation();
}

double fadeLevel(Window* w)
{
    // value() leaves the map alone, so asking about a window creates no state for it.
    auto st = states().value(w);
    if (!st || !st->overlay || st->overlay->hidden())
        return 0;
    return st->overlay->alpha() * 0.3;
}

bool isFading(Window* w)
{
    auto st = states().value(w);
    return st && ((st->in && st->in->isAnimating()) || (st->out && st->out->isAnimating()));
}
