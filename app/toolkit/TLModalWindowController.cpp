/*
 * Shows a window modally, either in a nested event loop or as a sheet on a parent, and takes it
 * down again. runModalOverWindow picks the style, the parent is dimmed while the session runs, and
 * stopModal leads back through didEndSheet or stopModalWindow, which leaves the window fit to be
 * shown again. Window-style sessions share one counter, and callbacks waiting for the last of them
 * are queued when it reaches zero. Neither the counter nor the waiting list has a lock, so both
 * belong to the main thread.
 */
#include "app/toolkit/TLModalWindowController.h"

#include "app/toolkit/WindowFade.h"
#include "core/foundation/Logging.h"
#include "platform/foundation/MainThread.h"
#include "platform/ui/Application.h"

#include <QKeyEvent>
#include <QPainter>
#include <QMouseEvent>
#include <exception>

using platform::ui::Application;
using platform::ui::Window;

namespace {
// How many window-style sessions are open: nested modal windows keep the
// answer right until the outermost one has ended.
int gOpenModalWindows = 0;

// Waiting for the last modal window to close.
std::vector<std::function<void()>>& lastModalClosedWaiters()
{
    static std::vector<std::function<void()>> waiters;
    return waiters;
}

void runLastModalClosedWaiters()
{
    if (gOpenModalWindows > 0 || lastModalClosedWaiters().empty())
        return;
    // The list is emptied before any callback runs, so a callback that registers another waiter
    // adds to a fresh list and not to the one being walked.
    auto waiters = std::move(lastModalClosedWaiters());
    lastModalClosedWaiters().clear();
    // Queued: the closing session's own loop has ended by the time they run.
    platform::performOnMainThread(
        [waiters = std::move(waiters)] {
            for (const auto& fn : waiters)
                fn();
        },
        false);
}

// Pairs with the increment in runModalWindow and must run once per session. With two nested
// windows the count goes from 2 to 1 and the waiters stay; at 0 they are queued.
void closeOneModalSession()
{
    if (gOpenModalWindows > 0)
        --gOpenModalWindows;
    runLastModalClosedWaiters();
}
// Called with the popover first and the window that holds it second; empty until
// setClosePopoverHandler supplies it.
std::function<bool(Window*, Window*)> gClosePopover;

// A hairline stands where a shadow would be drawn by a compositing desktop;
// it lies over the content, which fills the whole panel.
class ModalEdge : public QWidget {
public:
    // Mouse events pass through, since this widget covers the whole panel and would otherwise take
    // every click meant for the content.
    explicit ModalEdge(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(QColor(150, 154, 162));
        // A one-pixel pen draws a rectangle one pixel larger than its size, so without the
        // adjustment the right and bottom lines would fall outside the widget.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};
}

// ---------------------------------------------------------------------------
// TLModalWindow

TLModalWindow::TLModalWindow(const Rect& contentRect) : Window(contentRect, Borderless, Kind::Panel)
{
    setAlphaValue(1.0);
    setBackgroundColor(QColor(246, 246, 247));
    edge_ = new ModalEdge(widget());
    // A resize during the base constructor cannot reach this override, so the edge gets its first
    // geometry here, after it has been made.
    widgetResized();
}

// The title bar replaces the hairline, which widgetResized hides for any style but Borderless.
// Setting sheetKind_ also stops dragging by the background.
void TLModalWindow::showAlertTitleBar()
{
    setStyleMask(Titled);
    sheetKind_ = true;
    widgetResized();
}

// Runs before each window-style session and makes the window draggable by its background again.
// The background's alpha of 250 out of 255 needs the window to be non-opaque.
void TLModalWindow::makeTransparentBackgroundStyle()
{
    setOpaque(false);
    setBackgroundColor(QColor(246, 246, 247, 250));
    sheetKind_ = false;
}

void TLModalWindow::center()
{
    if (!tlParent_) {
        Window::center();
        return;
    }
    const Rect p = tlParent_->frame();
    const Rect f = frame();
    Point o{p.x() + (p.width() - f.width()) * 0.5, p.y() + (p.height() - f.height()) * 0.5};
    const Rect vis = tlParent_->screenVisibleFrame();
    // The upper limit is never below the lower one, as std::clamp requires. On a screen from 0 to
    // 1000 a window 1200 wide gets the limits 0 and 0, and so sits at the left edge.
    o.x = std::clamp(o.x, vis.minX(), std::max(vis.minX(), vis.maxX() - f.width()));
    o.y = std::clamp(o.y, vis.minY(), std::max(vis.minY(), vis.maxY() - f.height()));
    setFrameOrigin(o);
}

void TLModalWindow::widgetResized()
{
    Window::widgetResized();
    if (!edge_)
        return;
    edge_->setGeometry(widget()->rect());
    edge_->setVisible(styleMask() == Borderless);
    edge_->raise();
}

void TLModalWindow::setClosePopoverHandler(std::function<bool(Window*, Window*)> fn)
{
    gClosePopover = std::move(fn);
}

void TLModalWindow::closePopoversIfAppropriate()
{
    if (!gClosePopover)
        return;
    for (Window* child : childWindows()) {
        // Child windows that cannot become key are taken to be popovers; others stay open.
        if (!child->canBecomeKeyWindow())
            gClosePopover(child, this);
    }
}

// Presses close popovers and then go on to their normal target. Plain keys go to the child
// controller, while of the keys held with Ctrl only Return and Enter do. Without a child
// controller, as after a close, keys are left alone.
bool TLModalWindow::preprocessEvent(QEvent* event)
{
    try {
        if (event->type() == QEvent::MouseButtonPress) {
            closePopoversIfAppropriate();
            return false;
        }
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        auto* wc = qobject_cast<TLModalWindowController*>(windowController());
        TLViewController* child = wc ? wc->childController() : nullptr;
        if (!child)
            return false;
        const bool ctrl = key->modifiers() & Qt::ControlModifier;
        if (!ctrl)
            return child->processKeyPressing(key);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            return child->handleSpecilaKeyStroke(key);
        return false;
    } catch (const std::exception& e) {
        // Qt does not support exceptions passing through its event loop, so they end here and the
        // event counts as handled.
        logMessage("General", LogLevel::Info, "TLModalWindow Exception Handler: %@", QString::fromUtf8(e.what()));
        return true;
    }
}

void TLModalWindow::backgroundMouseDown(Point p)
{
    initialLocation_ = p;
}

void TLModalWindow::backgroundMouseDragged(Point p)
{
    if (sheetKind_)
        return;
    // A start point whose whole parts are both 0 counts as not set, and the drag then begins at
    // the current point.
    if (int(initialLocation_.x) == 0 && int(initialLocation_.y) == 0)
        initialLocation_ = p;
    const Rect f = frame();
    Point o{f.x() + (p.x - initialLocation_.x), f.y() + (p.y - initialLocation_.y)};
    const Rect vis = screenVisibleFrame();
    // Only the top edge is held back: with the visible area ending at 900 and a height of 300, a y
    // of 650 becomes 600.
    if (o.y + f.height() > vis.maxY())
        o.y = vis.maxY() - f.height();
    setFrameOrigin(o);
}

// ---------------------------------------------------------------------------
// TLModalWindowController

TLModalWindowController::TLModalWindowController(const QString& nibName) : WindowController(nibName) {}

// Undoes what a running session has changed outside this object. If runModalWindow is still on the
// stack, its finish step finds the guarded pointer null and leaves the count alone, so the session
// is counted off once.
TLModalWindowController::~TLModalWindowController()
{
    if (closeAnimation_)
        closeAnimation_->stopAnimation();
    if (mode_ == ModeSheet && sheetParent_)
        fadeOut(sheetParent_);
    if (mode_ == ModeWindow) {
        // Going while its session runs: end the session, keep the count right.
        mode_ = ModeNone;
        closeOneModalSession();
    }
}

std::unique_ptr<TLModalWindowController> TLModalWindowController::create()
{
    return std::make_unique<TLModalWindowController>();
}

std::unique_ptr<TLModalWindowController> TLModalWindowController::createWithViewController(TLViewController* controller)
{
    auto wc = create();
    wc->setChildController(controller);
    wc->setAnimateClose(true);
    if (controller)
        wc->setContentView(controller->view());
    return wc;
}

bool TLModalWindowController::isModalStillOpened()
{
    return gOpenModalWindows > 0;
}

int TLModalWindowController::openModalCount()
{
    return gOpenModalWindows;
}

// With no window-style session open, the callback is queued at once; sheets do not count. It must
// not be empty, as calling an empty std::function throws.
void TLModalWindowController::performWhenLastModalWindowClosed(std::function<void()> fn)
{
    lastModalClosedWaiters().push_back(std::move(fn));
    runLastModalClosedWaiters();
}

std::unique_ptr<Window> TLModalWindowController::loadWindow()
{
    return std::make_unique<TLModalWindow>();
}

void TLModalWindowController::windowDidLoad()
{
    window()->setDelegate(this);
}

// Both copies are kept in step: the controller dims its parent, and the window centres itself over
// its own.
void TLModalWindowController::setParentWindow(Window* w)
{
    parentWindow_ = w;
    if (auto* mw = qobject_cast<TLModalWindow*>(window()))
        mw->setTlParentWindow(w);
}

void TLModalWindowController::setContentView(View* v)
{
    if (!v)
        return;
    Window* w = window();
    v->setFrameOrigin({0, 0});
    // The window takes the view's size before the view is added, so this first sizing does not
    // stretch the view through its resizing mask.
    w->setContentSize(v->frame().size);
    v->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    w->contentView()->addSubview(v);
}

// A window-style call returns before the session has begun, so the outcome cannot be read right
// after it.
void TLModalWindowController::runModalOverWindow(Window* parent)
{
    setParentWindow(parent);
    if (runAsSheet()) {
        runModalSheet();
        return;
    }
    // The session starts on the next turn of the main loop, also when that
    // loop is itself running another modal window.
    QPointer<TLModalWindowController> self(this);
    platform::performOnMainThread([self] {
        if (self)
            self->runModalWindow();
    });
}

void TLModalWindowController::setupWindowToShowAsModalWindow()
{
    if (auto* mw = qobject_cast<TLModalWindow*>(window()))
        mw->makeTransparentBackgroundStyle();
}

// Blocks until the modal loop ends. The count and mode are set before modalWillStart, so that hook
// already sees an open session.
void TLModalWindowController::runModalWindow()
{
    ++gOpenModalWindows;
    setupWindowToShowAsModalWindow();
    mode_ = ModeWindow;
    modalWillStart();
    if (parentWindow_)
        fadeIn(parentWindow_);
    QPointer<TLModalWindowController> self(this);
    auto finish = [&] {
        if (!self)
            return;  // the destructor already closed the session
        // The hook runs while this session is still counted, so waiters cannot be queued before
        // it.
        modalDidEnd();
        mode_ = ModeNone;
        closeOneModalSession();
    };
    try {
        Application::shared()->runModalForWindow(window());
    } catch (...) {
        // An exception must also close the session, or the count would stay raised and the waiters
        // would never run.
        finish();
        throw;
    }
    finish();
}

void TLModalWindowController::runModalSheet()
{
    // The window's own parent goes before the controller's. With neither, no sheet starts and the
    // mode stays unchanged.
    Window* parent = parentWindow_;
    if (auto* mw = qobject_cast<TLModalWindow*>(window()); mw && mw->tlParentWindow())
        parent = mw->tlParentWindow();
    if (!parent)
        return;
    mode_ = ModeSheet;
    modalWillStart();
    // The parent is dimmed behind the sheet, as behind a modal window, so the
    // sheet stands out from a parent as light as itself.
    sheetParent_ = parent;
    fadeIn(parent);
    QPointer<TLModalWindowController> self(this);
    parent->beginSheet(window(), [self](int code) {
        if (self)
            self->didEndSheet(code);
    });
}

void TLModalWindowController::didEndSheet(int)
{
    if (sheetParent_)
        fadeOut(sheetParent_);
    sheetParent_ = nullptr;
    modalDidEnd();
    window()->orderOut();
    window()->close();
    childController_ = nullptr;
    mode_ = ModeNone;
}

void TLModalWindowController::stopModal()
{
    if (mode_ == ModeSheet) {
        Window* parent = window()->sheetParent();
        // The parent ends the sheet and its callback leads to didEndSheet, where the rest of the
        // clean-up happens.
        if (parent)
            parent->endSheet(window(), 0);
    } else if (mode_ == ModeWindow) {
        stopModalWindow(animateClose_);
    }
}

void TLModalWindowController::stopModalWindow(bool animated)
{
    if (closing_)
        return;
    // Stays set until the completion has closed the window, so a second stop, or the
    // windowWillClose call caused by that close, returns at once.
    closing_ = true;
    Window* w = window();
    if (animated && w->isVisible()) {
        // The take-down animates a still picture, not the live views.
        const QImage picture = w->snapshot();
        for (View* v : w->contentView()->subviews())
            v->setHidden(true);
        auto* iv = new TLImageView(w->contentView()->bounds());
        iv->setBackgroundImage(picture);
        iv->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
        w->contentView()->addSubview(iv);
        closePicture_ = iv;
        const Rect f = w->frame();
        savedFrame_ = f;
        closeAnimation_ = std::make_unique<platform::ui::ViewAnimation>();
        platform::ui::ViewAnimation::Target t;
        t.window = w;
        t.startFrame = f;
        // Shrinks to 10 by 10 about the centre: a 410 by 210 frame at (100, 100) ends at (300,
        // 200). The starting frame is saved so that the completion can put it back.
        t.endFrame = Rect(f.x() + (f.width() - 10) * 0.5, f.y() + (f.height() - 10) * 0.5, 10, 10);
        t.effect = platform::ui::ViewAnimation::Effect::FadeOut;
        closeAnimation_->setTargets({t});
        closeAnimation_->setDuration(0.3);
        closeAnimation_->setCurve(platform::ui::ViewAnimation::Curve::Linear);
        closeAnimation_->startAnimation();
    } else {
        w->orderOut();
    }
    Application::shared()->stopModalForWindow(w, platform::ui::ModalResponseAbort);
    QPointer<TLModalWindowController> self(this);
    auto completion = [self](Window*) {
        if (!self)
            return;
        Window* win = self->window();
        if (self->delegate_)
            self->delegate_->windowWillClose(win, self);
        // The delegate may delete this controller in its callback, so the guard is checked again
        // before the window or any member is used.
        if (!self)
            return;
        win->orderOut();
        win->close();
        // The window may be shown again: restore its live content.
        if (self->closePicture_) {
            self->closePicture_->removeFromSuperview();
            delete self->closePicture_.data();
        }
        for (View* v : win->contentView()->subviews())
            v->setHidden(false);
        win->setAlphaValue(1.0);
        if (self->savedFrame_)
            win->setFrame(*self->savedFrame_, false);
        self->savedFrame_.reset();
        self->closing_ = false;
        self->closeAnimation_.reset();
        self->childController_ = nullptr;
    };
    // Nothing after this may touch members: without a parent the completion has already run, and
    // the delegate may have deleted the controller.
    if (parentWindow_)
        fadeOut(parentWindow_, completion);
    else
        completion(nullptr);
}

void TLModalWindowController::windowWillClose(Window* w)
{
    if (closing_)
        return;
    // A window closed by another route during its session must still end the modal loop, which
    // stopModal does.
    if (mode_ == ModeWindow)
        stopModal();
    if (delegate_)
        delegate_->windowWillClose(w, this);
}

// ---------------------------------------------------------------------------

View* ModalScrollViewController::buildView()
{
    // The button has the band from 0 to 56, the scroll view 56 to 368 and the title 376 to 400.
    // When the root grows, the scroll view takes the extra height, the title keeps to the high-y
    // edge, and the button keeps to the low-y edge and the right side.
    const double w = 460, h = 420;
    auto* root = new TLView(Rect(0, 0, w, h));
    titleLabel_ = TextField::label(QString(), Rect(20, h - 44, w - 40, 24));
    titleLabel_->setFont(platform::ui::systemFont(13, true));
    titleLabel_->setAutoresizingMask(View::WidthSizable | View::MinYMargin);
    root->addSubview(titleLabel_);
    contentScrollView_ = new platform::ui::ScrollView(Rect(0, 56, w, h - 108));
    contentScrollView_->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    root->addSubview(contentScrollView_);
    doneButton_ = new TLImageButton(Rect(w - 110, 14, 90, 30));
    doneButton_->setAutoresizingMask(View::MinXMargin | View::MaxYMargin);
    root->addSubview(doneButton_);
    return root;
}
