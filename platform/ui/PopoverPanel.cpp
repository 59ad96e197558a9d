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
                                                    auto h = keyHandler_;
                                                    return h(e, up);
                                                });
}

PopoverPanel::~PopoverPanel()
{
    monitor_.reset();
    if (widget())
        widget()->removeEventFilter(this);
}

bool PopoverPanel::sendKeyEventToViews(QKeyEvent* event)
{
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
    if (watched == widget()) {
        if (event->type() == QEvent::WindowDeactivate)
            emit didResignKey();
        else if (event->type() == QEvent::WindowActivate)
            emit didBecomeKey();
    }
    return Window::eventFilter(watched, event);
}

} // namespace platform::ui
