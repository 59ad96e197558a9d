/*
 * Shows a popover panel at a point of a parent window, fades it in and out, and closes it on
 * request or when it loses the key or the application goes inactive. Showing picks a side,
 * attaches the arrow tip to the point, corrects the place against the window and screen, and then
 * starts the fade. Closing runs the other way: closePopover starts a fade whose end reaches
 * finishClose through animationDidStop, or it acts at once when not animated. Everything reaches
 * the panel through popoverWindow, which answers null once the window is released.
 */
#include "app/toolkit/FloePopoverWindowController.h"

#include <functional>

#include <QGuiApplication>
#include <QTimer>

using namespace platform::ui;

namespace {
// Shared by all controllers and read when a fade starts, so a change leaves a running fade alone.
double gFadeSeconds = 0.2;
}

double FloePopoverWindowController::fadeDuration()
{
    return gFadeSeconds;
}

void FloePopoverWindowController::setFadeDuration(double seconds)
{
    gFadeSeconds = seconds;
}

FloePopoverWindowController::FloePopoverWindowController(std::unique_ptr<FloePopoverWindow> window)
{
    adoptWindow(std::move(window));
    appState_ = connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s != Qt::ApplicationActive)
            applicationDidResignActive();
    });
}

void FloePopoverWindowController::adoptWindow(std::unique_ptr<FloePopoverWindow> window)
{
    // Taken before the move, which empties the pointer; the connection below still needs the
    // panel.
    FloePopoverWindow* w = window.get();
    if (!w)
        return;
    setWindow(std::move(window));
    connect(w, &PopoverPanel::didResignKey, this, [this] { windowDidResignKey(); });
}

FloePopoverWindowController::~FloePopoverWindowController()
{
    disconnect(appState_);
    if (fade_)
        fade_->stop();
    if (FloePopoverWindow* w = popoverWindow())
        w->detachAndOrderOut();
}

FloePopoverWindow* FloePopoverWindowController::popoverWindow() const
{
    // Asking first whether a window is loaded keeps a mere query from going on to window().
    if (released_ || !isWindowLoaded())
        return nullptr;
    return static_cast<FloePopoverWindow*>(const_cast<FloePopoverWindowController*>(this)->window());
}

namespace {

// A popover stays inside its parent window and the screen: a side without
// room turns to the opposite one (the arrow on the turned point, else still
// on the point), and what still sticks out moves in, as far as the popover
// fits at all.
void keepInside(FloePopoverWindow* w, Window* parent, const std::function<void(bool turned)>& attachAt)
{
    // With a parent, the popover has to fit the part of the parent's frame that is on screen.
    Rect bounds = parent ? parent->screenVisibleFrame() : w->screenVisibleFrame();
    if (parent)
        bounds = bounds.intersected(parent->frame());
    if (bounds.width() <= 0 || bounds.height() <= 0)
        return;
    // Half a point of tolerance keeps rounding from counting as sticking out.
    auto outVertically = [&] { return w->frame().maxY() > bounds.maxY() + 0.5 || w->frame().minY() < bounds.minY() - 0.5; };
    auto outHorizontally = [&] { return w->frame().maxX() > bounds.maxX() + 0.5 || w->frame().minX() < bounds.minX() - 0.5; };
    // Indexed by the position value, so the entries must stay in the order of the position
    // constants.
    static const int opposite[] = {FloePopoverPositionRight,          FloePopoverPositionAbove,          FloePopoverPositionLeft,
                                   FloePopoverPositionBelow,          FloePopoverPositionRightUpward,    FloePopoverPositionRightDownward,
                                   FloePopoverPositionLeftUpward,     FloePopoverPositionLeftDownward,   FloePopoverPositionBelowLeftward,
                                   FloePopoverPositionBelowRightward, FloePopoverPositionAboveLeftward,  FloePopoverPositionAboveRightward};
    const int position = w->popoverPosition();
    const bool vertical = floeArrowEdge(position) == FloeArrowEdge::Top || floeArrowEdge(position) == FloeArrowEdge::Bottom;
    // Only an overflow along the arrow's axis turns the popover; one across it is left to the
    // shift below.
    if (position >= 0 && position < 12 && (vertical ? outVertically() : outHorizontally())) {
        w->setPopoverPosition(opposite[position]);
        attachAt(true);
        // The opposite side has no room either, so the first choice and its point come back.
        if (vertical ? outVertically() : outHorizontally()) {
            w->setPopoverPosition(position);
            attachAt(false);
        }
    }
    // The upper limits come first, so the left and bottom edges win when the popover is too large:
    // in bounds from 0 to 300, a width of 400 gives x -100 and then 0.
    Rect f = w->frame();
    if (f.maxX() > bounds.maxX())
        f.origin.x = bounds.maxX() - f.width();
    if (f.minX() < bounds.minX())
        f.origin.x = bounds.minX();
    if (f.maxY() > bounds.maxY())
        f.origin.y = bounds.maxY() - f.height();
    if (f.minY() < bounds.minY())
        f.origin.y = bounds.minY();
    if (f.origin.x != w->frame().x() || f.origin.y != w->frame().y())
        w->setFrameOrigin(f.origin);
}

} // namespace

Point FloePopoverWindowController::toScreen(Window* parent, Point p) const
{
    // Without a parent that has a content view, the point is taken as a screen point already.
    if (!parent || !parent->contentView())
        return p;
    const Rect f = parent->frame();
    // Content coordinates run from the bottom left of the window's content area.
    return {f.x() + p.x, f.y() + p.y};
}

void FloePopoverWindowController::displayPopoverInWindow(Window* parent, Point point, bool chooseBest, std::optional<Point> turnedPoint)
{
    FloePopoverWindow* w = popoverWindow();
    // A popover already showing is not moved; movePopoverToPoint does that.
    if (!w || w->isVisible())
        return;
    if (chooseBest)
        w->setPopoverPosition(bestPositionInWindow(parent, point));
    const Point p = toScreen(parent, point);
    const Point turned = turnedPoint ? toScreen(parent, *turnedPoint) : p;
    // Reads the attachment point afresh on each call, because keepInside changes the side between
    // calls.
    auto attachAt = [w, p, turned](bool isTurned) {
        FloePopoverWindowFrame* fv = w->popoverWindowFrame();
        const Point a = fv ? fv->attachmentPoint() : Point{};
        const Point at = isTurned ? turned : p;
        w->setFrameOrigin({at.x - a.x, at.y - a.y});
    };
    attachAt(false);
    keepInside(w, parent, attachAt);
    // Made transparent before it is shown, so that it does not flash up before the fade.
    if (animates_)
        w->setAlphaValue(0);
    w->showAttachedTo(parent);
    if (animates_)
        fadeTo(1.0, false);
}

int FloePopoverWindowController::bestPositionInWindow(Window* parent, Point point) const
{
    FloePopoverWindow* w = popoverWindow();
    if (!w)
        return FloePopoverPositionBelow;
    const Rect s = parent ? parent->screenVisibleFrame() : w->screenVisibleFrame();
    const Point p = toScreen(parent, point);
    const double pw = w->frame().width(), ph = w->frame().height(), aH = w->arrowHeight();
    int side;
    // Tries below, right, left and above in that order, and falls back to below. For a panel 200
    // by 100 with an arrow of 16 on a screen from 0, 0 to 1000, 800, the point (500, 300) gives
    // below, as 300 - 116 is 184; at (500, 60) that is -56, and right is taken since 716 is under
    // 1000.
    if (!(s.minY() > p.y - ph - aH))
        side = 1;
    else if (p.x + pw + aH < s.maxX())
        side = 2;
    else if (!(s.minX() > p.x - pw - aH))
        side = 0;
    else if (p.y + ph + aH < s.maxY())
        side = 3;
    else
        side = 1;
    const Rect r = parent ? parent->frame() : s;
    // The least distance from the tip to the panel's near corner: an arrow 20 wide and a radius of
    // 6 give 16.
    const double e = w->arrowWidth() / 2 + (w->drawRoundCornerBesideArrow() ? w->cornerRadius() : 0);
    if (side == 1 || side == 3) {
        // A centred panel would cross the window's left edge, so it extends to the right if the
        // screen has room. With that edge at 100, a point at x 150 and a width of 200, the centred
        // panel would start at 50.
        if (r.minX() > p.x - pw / 2 && s.maxX() > p.x + pw - e)
            return side == 1 ? 11 : 9;
        if (p.x + pw / 2 >= r.maxX() && p.x - pw + e >= s.minX())
            return side == 1 ? 10 : 8;
    } else {
        // The same choice for the side positions, here upwards and below that downwards.
        if (r.minY() > p.y - ph / 2 && s.maxY() > p.y + ph - e)
            return side == 2 ? 6 : 4;
        if (p.y - ph + e >= s.minY() && p.y + ph / 2 >= r.maxY())
            return side == 2 ? 7 : 5;
    }
    return side;
}

void FloePopoverWindowController::movePopoverToPoint(Point point)
{
    FloePopoverWindow* w = popoverWindow();
    if (!w || !w->popoverWindowFrame())
        return;
    // Keeps the present side and does not pull the panel back inside the window.
    const Point a = w->popoverWindowFrame()->attachmentPoint();
    const Point p = toScreen(w->parentWindow(), point);
    w->setFrameOrigin({p.x - a.x, p.y - a.y});
}

void FloePopoverWindowController::fadeTo(double alpha, bool closing)
{
    FloePopoverWindow* w = popoverWindow();
    if (!w)
        return;
    if (fade_) {
        // Cut off first, so that a replaced closing fade cannot finish later and close a panel
        // that is fading in again.
        fade_->disconnect(this);
        fade_->stop();
        fade_->deleteLater();
    }
    auto* anim = new QVariantAnimation(this);
    fade_ = anim;
    // Starting from the present alpha lets a fade turn round midway without a jump.
    anim->setStartValue(w->alphaValue());
    anim->setEndValue(alpha);
    // Whole milliseconds, 0.2 giving 200, and at least 1 even for a duration of zero.
    anim->setDuration(std::max(1, int(gFadeSeconds * 1000)));
    QPointer<FloePopoverWindow> pw(w);
    connect(anim, &QVariantAnimation::valueChanged, this, [pw](const QVariant& v) {
        if (pw)
            pw->setAlphaValue(v.toDouble());
    });
    connect(anim, &QVariantAnimation::finished, this, [this, anim, pw, alpha, closing] {
        // Sets the exact end value, since animationDidStop compares the alpha with 0.0.
        if (pw)
            pw->setAlphaValue(alpha);
        anim->deleteLater();
        if (closing)
            animationDidStop(true);
    });
    anim->start();
}

void FloePopoverWindowController::closePopover(QObject* sender)
{
    FloePopoverWindow* w = popoverWindow();
    if (!w || !w->isVisible())
        return;
    // The panel stays visible during the fade, so another call gets here too and fades on from the
    // present alpha.
    if (animates_) {
        fadeTo(0.0, true);
        return;
    }
    // A panel that hides on close just turns transparent: it is not ordered out and
    // popoverDidClose is not emitted.
    if (hidesOnClose_) {
        w->setAlphaValue(0);
        return;
    }
    finishClose(sender);
}

void FloePopoverWindowController::animationDidStop(bool finished)
{
    FloePopoverWindow* w = popoverWindow();
    // An alpha other than zero means that the panel was brought back in the meantime, so the close
    // is dropped.
    if (!finished || !w || w->alphaValue() != 0.0 || hidesOnClose_)
        return;
    finishClose(this);
}

void FloePopoverWindowController::finishClose(QObject*)
{
    FloePopoverWindow* w = popoverWindow();
    if (!w)
        return;
    w->detachAndOrderOut();
    // Restored for the next showing, which may not be animated. The signal comes last, when the
    // panel is already closed.
    w->setAlphaValue(1.0);
    w->close();
    emit popoverDidClose();
}

void FloePopoverWindowController::releaseWindow()
{
    if (released_ || !isWindowLoaded())
        return;
    // Set before the window goes, so that popoverWindow answers null from here on and a second
    // call does nothing.
    released_ = true;
    if (Window* w = window()) {
        if (w->delegate() == this)
            w->setDelegate(nullptr);
    }
    // The panel goes on the next turn of the loop: its close may still be on the stack.
    QTimer::singleShot(0, this, [this] { setWindow(nullptr); });
}

void FloePopoverWindowController::windowDidResignKey()
{
    // Harmless when the panel is already gone, as closePopover ignores one that is not visible.
    if (closesOnResignKey_)
        closePopover(this);
}

void FloePopoverWindowController::applicationDidResignActive()
{
    if (closesOnInactive_)
        closePopover(this);
}
