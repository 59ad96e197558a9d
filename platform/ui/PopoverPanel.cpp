/*
 * Puts a borderless window with a clear background on screen, alone or as a child of another, and
 * lets one handler see its key events first. A local key monitor calls the handler and drops what
 * it answers true for. The handler's side can hand an event back through sendKeyEventToViews,
 * which raises delivering_ so that the monitor lets that copy pass. An event filter on the panel's
 * widget turns Qt's activation changes into the key signals.
 */
#include "platform/ui/PopoverPanel.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>

namespace platform::ui {

PopoverPanel::PopoverPanel(const Rect& contentRect) : Window(contentRect, Borderless, Kind::Panel)
{
    setOpaque(false);
    setBackgroundColor(QColor(0, 0, 0, 0));
    if (widget())
        widget()->installEventFilter(this);
    monitor_ = KeyEventMonitor::addLocalMonitor(KeyEventMonitor::KeyDown | KeyEventMonitor::KeyUp,
                                                [this](QKeyEvent* e, Window* w, bool up) {
                                                    if (w != this || delivering_ || !keyHandler_)
                                                        return false;
                                                    // Calls a copy, so a handler that replaces or clears
                                                    // keyHandler_ while it runs does not destroy the
                                                    // function being executed.
                                                    auto h = keyHandler_;
                                                    return h(e, up);
                                                });
}

PopoverPanel::~PopoverPanel()
{
    // The monitor's callback captures this, so it goes before the rest of the panel.
    monitor_.reset();
    if (widget())
        widget()->removeEventFilter(this);
}

bool PopoverPanel::sendKeyEventToViews(QKeyEvent* event)
{
    // Without a focused widget inside, the panel's own widget gets the event; with no widget at
    // all the answer is false.
    QWidget* target = widget() ? widget()->focusWidget() : nullptr;
    if (!target)
        target = widget();
    if (!target)
        return false;
    delivering_ = true;
    QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat(), ushort(event->count()));
    const bool r = QApplication::sendEvent(target, &copy);
    delivering_ = false;
    return r;
}

void PopoverPanel::showAttachedTo(Window* parent)
{
    if (parent)
        parent->addChildWindow(this);
    if (canBecomeKey_)
        makeKeyAndOrderFront();
    else
        orderFront();
}

void PopoverPanel::detachAndOrderOut()
{
    if (Window* p = parentWindow())
        p->removeChildWindow(this);
    orderOut();
}

bool PopoverPanel::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // The panel's own widget is known by its type, not through widget(): a
    // parent window going takes the panel's widget down with it, and the
    // widget's last events (a hide, a deactivation) come from ~QWidget, when
    // it is no longer a WindowWidget.
    if ((type == QEvent::WindowDeactivate || type == QEvent::WindowActivate) && watched->isWidgetType()
        && windowForWidget(static_cast<QWidget*>(watched)) == this) {
        if (type == QEvent::WindowDeactivate)
            emit didResignKey();
        else
            emit didBecomeKey();
    }
    return Window::eventFilter(watched, event);
}

} // namespace platform::ui
