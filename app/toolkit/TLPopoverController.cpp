/*
 * Ties a content controller to a popover window: it installs the content's view, reports the
 * dismissal to the delegate and steers keys to the list the content names. install hands the
 * window over to the controller, becomes its delegate and enters the content in a process-wide
 * table that popoverControllerFor reads. When the window closes, windowWillClose takes down the
 * list's key listeners before releasing the window. routeKeyEvent asks the content through
 * TLPopoverKeyRouting what it wants and answers whether the key was used up.
 */
#include "app/toolkit/TLPopoverController.h"

#include "app/toolkit/TLTableViewController.h"
#include "core/foundation/Logging.h"
#include "platform/ui/Controls.h"

#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <exception>

using namespace platform::ui;

namespace {
// The keys are plain addresses, removed in the destructor; the values are QPointers, so a lookup
// gives null rather than a destroyed popover.
QHash<const QObject*, QPointer<TLPopoverController>>& backReferences()
{
    static QHash<const QObject*, QPointer<TLPopoverController>> refs;
    return refs;
}
} // namespace

int floePositionForArrowDirection(int direction)
{
    switch (direction) {
    case 1: return FloePopoverPositionBelow;
    case 2: return FloePopoverPositionLeft;
    case 3: return FloePopoverPositionAbove;
    case 4: return FloePopoverPositionRight;
    default: return FloePopoverPositionAbove;
    }
}

TLPopoverController::TLPopoverController(std::unique_ptr<TLViewController> content)
    : TLPopoverController(std::move(content), std::make_unique<TLPopoverWindow>(Rect(0, 0, 100, 100)))
{
}

TLPopoverController::TLPopoverController(std::unique_ptr<TLViewController> content, std::unique_ptr<TLPopoverWindow> window)
    : FloePopoverWindowController(nullptr), content_(std::move(content))
{
    install(std::move(window));
}

void TLPopoverController::install(std::unique_ptr<TLPopoverWindow> window)
{
    TLPopoverWindow* w = window.get();
    if (w) {
        if (w->delegate())
            logMessage("General", LogLevel::Info, "Program error TLPopoverController Window delegate %@ already set", QStringLiteral("(delegate)"));
        adoptWindow(std::move(window));
        w->setDelegate(this);
    }
    if (content_) {
        // Entered before view() is called, so content that asks for its popover while its view is
        // being built already gets an answer.
        backReferences().insert(content_.get(), this);
        if (w) {
            View* v = content_->view();
            if (content_->property(kFollowsPanelSizeProperty).toBool())
                w->setContentView(v);
            else
                w->setContentViewNoResize(v);
        }
    }
    setClosesWhenPopoverResignsKey(true);
}

TLPopoverController::~TLPopoverController()
{
    if (content_)
        backReferences().remove(content_.get());
    if (FloePopoverWindow* w = popoverWindow()) {
        if (w->delegate() == this)
            w->setDelegate(nullptr);
        // The content view belongs to its controller, which goes first.
        if (View* v = w->contentView()) {
            if (content_ && content_->isViewLoaded() && content_->view() == v)
                v->setParent(nullptr);
        }
    }
}

TLPopoverController* TLPopoverController::popoverControllerFor(const TLViewController* c)
{
    return backReferences().value(c).data();
}

void TLPopoverController::setPopoverPosition(int arrowDirection)
{
    FloePopoverWindow* w = popoverWindow();
    if (!w)
        return;
    const int position = floePositionForArrowDirection(arrowDirection);
    const bool same = w->popoverPosition() == position;
    w->setPopoverPosition(position);
    // The content is laid out from the panel's size here even when the side
    // stays, so that a panel sized before presenting shows its content whole.
    if (same && w->contentView() && w->popoverWindowFrame()) {
        // The frame's origin is dropped and only its size kept: a panel at (300, 200) sized 250 by
        // 180 passes (0, 0, 250, 180).
        const Rect f = w->frame();
        w->contentView()->setFrame(w->contentRectForFrameRect({0, 0, f.width(), f.height()}));
    }
}

int TLPopoverController::upDownDirection(Point p, const View* view)
{
    if (!view)
        return 3;
    const Rect v = view->bounds();
    // y grows upward in an unflipped view and downward in a flipped one. At height 200, a point at
    // y 150 is in the top half when unflipped and gives 1, which maps to the position below; when
    // flipped it is in the bottom half and gives 3, above.
    const bool upper = p.y > v.y() + v.height() / 2;
    if (view->isFlipped())
        return upper ? 3 : 1;
    return upper ? 1 : 3;
}

void TLPopoverController::setWindowCanBecomeKey(bool can)
{
    if (FloePopoverWindow* w = popoverWindow())
        w->setCanBecomeKeyWindow(can);
}

void TLPopoverController::closePopover(QObject* sender)
{
    FloePopoverWindow* w = popoverWindow();
    // Visibility is read first because the base call may hide the window; the QPointer then tells
    // whether this object survived that call.
    const bool wasVisible = w && w->isVisible();
    QPointer<TLPopoverController> self(this);
    FloePopoverWindowController::closePopover(sender);
    if (!self)
        return;
    // The owner hears of the dismissal once per showing: at the start of the
    // fade-out, or at once when the popover closes without one.
    if (wasVisible && !dismissReported_) {
        // Set before the delegate runs, so a close made from inside the callback is not reported a
        // second time.
        dismissReported_ = true;
        if (auto* d = delegate())
            d->popoverControllerDidDismissPopover(this);
    }
}

bool TLPopoverController::windowShouldClose(Window*)
{
    auto* d = delegate();
    return d ? d->popoverControllerShouldDismissPopover(this) : true;
}

void TLPopoverController::windowWillClose(Window*)
{
    // The list's key monitor goes with the popover.
    if (TLTableViewController* list = routingList())
        list->removeListenerForKeyboardEvents();
    if (content_) {
        // The content can itself be a list without being the routing list, so its listener is
        // removed separately.
        if (auto* list = qobject_cast<TLTableViewController*>(content_.get()))
            list->removeListenerForKeyboardEvents();
    }
    releaseWindow();
}

TLPopoverKeyRouting* TLPopoverController::routingContent() const
{
    // The cast gives null for content that does not implement the routing interface, and
    // routeKeyEvent then leaves every key alone.
    return dynamic_cast<TLPopoverKeyRouting*>(content_.get());
}

TLTableViewController* TLPopoverController::routingList() const
{
    if (TLPopoverKeyRouting* r = routingContent())
        return r->popoverRoutingList();
    return nullptr;
}

QObject* TLPopoverController::keyRoutingTarget() const
{
    return routingList();
}

bool TLPopoverController::routeKeyEvent(QKeyEvent* e, bool up)
{
    TLPopoverKeyRouting* content = routingContent();
    TLTableViewController* list = routingList();
    // Date mode counts only when there is no list, and the one key it takes is the Escape press.
    const bool dateMode = !list && content && content->popoverRoutingDatePickerMode();
    if (!list && !dateMode)
        return false;
    const int code = keyCodeOf(e);
    if (isShiftAlone(e) && code != KeyCodeDownArrow && code != KeyCodeUpArrow)
        return false;
    if (code == KeyCodeEscape) {
        if (up)
            return false;
        closePopover(this);
        return true;
    }
    if (dateMode)
        return false;
    FloePopoverWindow* panel = popoverWindow();
    const bool passText = content && content->popoverRoutingPassesTextKeys();
    switch (code) {
    case KeyCodeDownArrow:
        // The list moves on the press only, yet the release is claimed too, so both halves of the
        // keystroke get the same answer.
        if (!up)
            list->keyPressed_ArrowDown();
        return true;
    case KeyCodeUpArrow:
        if (!up)
            list->keyPressed_ArrowUp();
        return true;
    case KeyCodeTab:
        // Content that passes text keys gets both press and release of Tab in the panel's views,
        // and the list is not told; otherwise the list acts on the press.
        if (passText) {
            if (panel)
                panel->sendKeyEventToViews(e);
        } else if (!up) {
            list->keyPressed_TAB();
        }
        return true;
    case KeyCodeSpace:
    case KeyCodeReturn:
    case KeyCodeKeypadEnter:
        if (!up) {
            if (code == KeyCodeSpace)
                list->keyPressed_Space();
            else if (code == KeyCodeReturn)
                list->keyPressed_Enter();
        }
        // Unlike Tab, these keys can reach both the list and the panel's views.
        if (passText && panel)
            panel->sendKeyEventToViews(e);
        // The space is typed on release, so a held key adds nothing while it repeats as presses. A
        // line edit inserts it at the cursor, replacing any selection; a field without one gets it
        // appended, so "ab" becomes "ab ".
        if (up && code == KeyCodeSpace && content && content->popoverRoutingTypesThrough()) {
            try {
                if (auto* field = dynamic_cast<TextField*>(nextResponder())) {
                    if (QLineEdit* edit = field->lineEdit())
                        edit->insert(QStringLiteral(" "));
                    else
                        field->setStringValue(field->stringValue() + QStringLiteral(" "));
                }
            } catch (const std::exception& ex) {
                logMessage("General", LogLevel::Info, "%@", QString::fromUtf8(ex.what()));
            }
        }
        return true;
    default:
        return false;
    }
}
