/*
 * Wraps the caller's content in a frame view, created on first need, and turns changes of size,
 * side or band into new panel frames. The frame view holds the metrics and converts between
 * content and frame rectangles; the panel moves itself so that the attachment point stays put on
 * screen. Coordinates run upwards from the bottom left, so a panel that grows downwards lowers its
 * origin. Setters create the frame view, while getters answer a fixed default until there is one.
 * Keys arrive through a handler set in the constructor.
 */
#include "app/toolkit/FloePopoverWindow.h"

#include "app/toolkit/FloePopoverWindowController.h"
#include "app/toolkit/PopoverTabWalk.h"
#include "core/foundation/Logging.h"

#include <QKeyEvent>
#include <exception>

using namespace platform::ui;

FloePopoverWindow::FloePopoverWindow(const Rect& contentRect) : PopoverPanel(contentRect)
{
    setAlphaValue(1.0);
    setKeyEventHandler([this](QKeyEvent* e, bool up) { return filterKeyEvent(e, up); });
}

FloePopoverWindow::~FloePopoverWindow() = default;

void FloePopoverWindow::ensureFrameView()
{
    if (frameView_)
        return;
    frameView_ = new FloePopoverWindowFrame(Rect());
    // The base class call is named outright, since this class's own setContentView installs the
    // caller's view inside the frame view.
    Window::setContentView(frameView_);
}

void FloePopoverWindow::setContentView(View* view)
{
    // Null does not clear the content, and the view already installed is left as it is.
    if (!view || view == content_)
        return;
    ensureFrameView();
    const Rect fr = frameView_->frameRectForContentRect(view->frame());
    // The panel takes its size from the view's present frame and goes to the origin 0, 0, so it
    // has to be placed afterwards.
    Window::setFrame({0, 0, fr.width(), fr.height()}, false);
    if (content_) {
        content_->removeFromSuperview();
        // The replaced content is destroyed here, on a later turn of the event loop; callers must
        // not keep using it.
        content_->deleteLater();
    }
    content_ = view;
    const Size s = contentSize();
    view->setFrame(frameView_->contentRectForFrameRect({0, 0, s.width, s.height}));
    view->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    frameView_->addSubview(view);
}

void FloePopoverWindow::setContentViewNoResize(View* view)
{
    setContentView(view);
    // The mask is set after setContentView, which has just made the content sizable. Passing null
    // or the current view still fixes the size of the content already there.
    if (content_)
        content_->setAutoresizingMask(View::NotSizable);
}

void FloePopoverWindow::setContentSize(Size size, bool preserve)
{
    ensureFrameView();
    const Rect nf = frameView_->frameRectForContentRect({0, 0, size.width, size.height});
    // Without preserving, only the size counts: the panel moves to 0, 0 and the caller places it
    // again.
    if (!preserve) {
        Window::setFrame({0, 0, nf.width(), nf.height()}, false);
        return;
    }
    const Rect old = frame();
    const Point oldA = frameView_->attachmentPointForRect({0, 0, old.width(), old.height()});
    const Point newA = frameView_->attachmentPointForRect({0, 0, nf.width(), nf.height()});
    // The origin shifts by the difference of the two tips. If the tip lies at (50, 100) in the old
    // panel and at (100, 160) in the new one, the origin moves by (-50, -60) and the tip keeps its
    // screen position.
    Window::setFrame({old.x() + oldA.x - newA.x, old.y() + oldA.y - newA.y, nf.width(), nf.height()}, true);
}

Rect FloePopoverWindow::contentRectForFrameRect(const Rect& r) const
{
    return frameView_ ? frameView_->contentRectForFrameRect(r) : Rect();
}

Rect FloePopoverWindow::frameRectForContentRect(const Rect& r) const
{
    return frameView_ ? frameView_->frameRectForContentRect(r) : Rect();
}

int FloePopoverWindow::popoverPosition() const
{
    return frameView_ ? frameView_->popoverPosition() : FloePopoverPositionBelow;
}

// Changes the side while the size stays the same. The old attachment point must be read before the
// frame view learns the new position, since both points come from the same rectangle.
void FloePopoverWindow::setPopoverPosition(int position)
{
    ensureFrameView();
    if (position == frameView_->popoverPosition())
        return;
    const Rect f = frame();
    const Rect local{0, 0, f.width(), f.height()};
    const Point oldA = frameView_->attachmentPointForRect(local);
    frameView_->setPopoverPosition(position);
    const Point newA = frameView_->attachmentPointForRect(local);
    const bool wasVisible = isVisible();
    // Read before ordering out, so that the panel can come back as key window if it was one.
    const bool wasKey = isKeyWindow();
    if (wasVisible)
        orderOut();
    if (content_)
        content_->setFrame(frameView_->contentRectForFrameRect(local));
    frameView_->setNeedsDisplay();
    Window::setFrame({f.x() + oldA.x - newA.x, f.y() + oldA.y - newA.y, f.width(), f.height()}, true);
    if (wasVisible) {
        if (wasKey)
            makeKeyAndOrderFront();
        else
            orderFront();
    }
}

// Distance and arrow height change the band on the arrow side only.
void FloePopoverWindow::adjustForArrowSideChange(double delta, bool)
{
    // Needs a frame view that still has the old metric, because the content rectangle is taken
    // from it and then shifted by hand. The edge with the arrow stays in place: with the arrow on
    // top and delta 5, a panel at y 100 and 80 high goes to y 95 and 85 high, its top still at
    // 180.
    Rect f = frame();
    Rect c = frameView_->contentRectForFrameRect({0, 0, f.width(), f.height()});
    switch (floeArrowEdge(frameView_->popoverPosition())) {
    case FloeArrowEdge::Top: f.origin.y -= delta; f.size.height += delta; break;
    case FloeArrowEdge::Left: f.size.width += delta; c.origin.x += delta; break;
    case FloeArrowEdge::Bottom: f.size.height += delta; c.origin.y += delta; break;
    case FloeArrowEdge::Right: f.origin.x -= delta; f.size.width += delta; break;
    case FloeArrowEdge::None: break;
    }
    if (content_)
        content_->setFrame(c);
    Window::setFrame(f, true);
}

// Border width and margin grow the panel on every side, away from the arrow.
void FloePopoverWindow::adjustForBandChange(double delta)
{
    // Runs after the frame view has the new metric, as the content rectangle below is computed
    // from it. The panel grows by delta on each side and then moves so that the arrow's edge
    // stays: with the arrow on top and delta 2, y 100 and height 80 become 98 and 84, then y 96,
    // the top still at 180. Without an arrow edge it grows evenly about its centre.
    Rect f = frame().insetBy(-delta, -delta);
    switch (floeArrowEdge(frameView_->popoverPosition())) {
    case FloeArrowEdge::Top: f.origin.y -= delta; break;
    case FloeArrowEdge::Left: f.origin.x += delta; break;
    case FloeArrowEdge::Bottom: f.origin.y += delta; break;
    case FloeArrowEdge::Right: f.origin.x -= delta; break;
    case FloeArrowEdge::None: break;
    }
    Window::setFrame(f, true);
    if (content_)
        content_->setFrame(frameView_->contentRectForFrameRect({0, 0, f.width(), f.height()}));
}

double FloePopoverWindow::distance() const { return frameView_ ? frameView_->distance() : 0; }
void FloePopoverWindow::setDistance(double d)
{
    ensureFrameView();
    const double delta = d - frameView_->distance();
    if (delta == 0)
        return;
    // The panel is resized before the frame view takes the new distance; the content is then laid
    // out again from the new metrics.
    adjustForArrowSideChange(delta, true);
    frameView_->setDistance(d);
    if (content_) {
        const Size s = contentSize();
        content_->setFrame(frameView_->contentRectForFrameRect({0, 0, s.width, s.height}));
    }
}

double FloePopoverWindow::arrowHeight() const { return frameView_ ? frameView_->arrowHeight() : 16; }
void FloePopoverWindow::setArrowHeight(double h)
{
    ensureFrameView();
    const double delta = h - frameView_->arrowHeight();
    if (delta == 0)
        return;
    // Same order as in setDistance: the adjustment relies on the old arrow height.
    adjustForArrowSideChange(delta, true);
    frameView_->setArrowHeight(h);
    if (content_) {
        const Size s = contentSize();
        content_->setFrame(frameView_->contentRectForFrameRect({0, 0, s.width, s.height}));
    }
}

double FloePopoverWindow::borderWidth() const { return frameView_ ? frameView_->borderWidth() : 0; }
void FloePopoverWindow::setBorderWidth(double w)
{
    ensureFrameView();
    const double delta = w - frameView_->borderWidth();
    if (delta == 0)
        return;
    // Stored first, unlike the distance, because adjustForBandChange lays the content out from the
    // new width.
    frameView_->setBorderWidth(w);
    adjustForBandChange(delta);
}

double FloePopoverWindow::viewMargin() const { return frameView_ ? frameView_->viewMargin() : 0; }
void FloePopoverWindow::setViewMargin(double m)
{
    ensureFrameView();
    const double delta = m - frameView_->viewMargin();
    if (delta == 0)
        return;
    // Stored first for the same reason as the border width.
    frameView_->setViewMargin(m);
    adjustForBandChange(delta);
}

QColor FloePopoverWindow::borderColor() const { return frameView_ ? frameView_->borderColor() : QColor(); }
void FloePopoverWindow::setBorderColor(const QColor& c) { ensureFrameView(); frameView_->setBorderColor(c); }
double FloePopoverWindow::cornerRadius() const { return frameView_ ? frameView_->cornerRadius() : 6; }
void FloePopoverWindow::setCornerRadius(double r) { ensureFrameView(); frameView_->setCornerRadius(r); }
bool FloePopoverWindow::drawsArrow() const { return frameView_ ? frameView_->drawsArrow() : true; }
void FloePopoverWindow::setDrawsArrow(bool d) { ensureFrameView(); frameView_->setDrawsArrow(d); }
double FloePopoverWindow::arrowWidth() const { return frameView_ ? frameView_->arrowWidth() : 20; }
void FloePopoverWindow::setArrowWidth(double w) { ensureFrameView(); frameView_->setArrowWidth(w); }
bool FloePopoverWindow::drawRoundCornerBesideArrow() const { return frameView_ && frameView_->drawRoundCornerBesideArrow(); }
void FloePopoverWindow::setDrawRoundCornerBesideArrow(bool d) { ensureFrameView(); frameView_->setDrawRoundCornerBesideArrow(d); }
QColor FloePopoverWindow::popoverBackgroundColor() const { return frameView_ ? frameView_->backgroundColor() : QColor(); }
void FloePopoverWindow::setPopoverBackgroundColor(const QColor& c) { ensureFrameView(); frameView_->setBackgroundColor(c); }

bool FloePopoverWindow::filterKeyEvent(QKeyEvent* e, bool up)
{
    // May be null: the panel also works without a controller of this type, and then skips the
    // routing.
    auto* controller = dynamic_cast<FloePopoverWindowController*>(windowController());
    try {
        if (controller && controller->routeKeyEvent(e, up))
            return true;
        const int code = keyCodeOf(e);
        // Escape is consumed even when no controller is there to close the panel.
        if (code == KeyCodeEscape && !isShiftAlone(e)) {
            if (controller)
                controller->closePopover(this);
            return true;
        }
        // True swallows the key, so Tab goes on to the controls just when the panel lets it walk
        // them.
        if (code == KeyCodeTab)
            return !popoverTabWalksControls(this);
        return false;
    } catch (const std::exception& ex) {
        // An exception must not pass through Qt's event dispatch, so it is logged and the key
        // counts as consumed.
        logMessage("General", LogLevel::Info, "%@", QString::fromUtf8(ex.what()));
        return true;
    }
}
