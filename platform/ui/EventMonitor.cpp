#include "platform/ui/EventMonitor.h"

#include "platform/ui/Window.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace platform::ui {

int keyCodeOf(const QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Return: return KeyCodeReturn;
    case Qt::Key_Enter: return KeyCodeKeypadEnter;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return KeyCodeTab;
    case Qt::Key_Space: return KeyCodeSpace;
    case Qt::Key_Backspace: return KeyCodeDelete;
    case Qt::Key_Escape: return KeyCodeEscape;
    case Qt::Key_Left: return KeyCodeLeftArrow;
    case Qt::Key_Right: return KeyCodeRightArrow;
    case Qt::Key_Down: return KeyCodeDownArrow;
    case Qt::Key_Up: return KeyCodeUpArrow;
    default: return KeyCodeUnknown;
    }
}

unsigned modifierFlagsOf(const QKeyEvent* e)
{
    unsigned f = 0;
    const Qt::KeyboardModifiers m = e->modifiers();
    if (m & Qt::ShiftModifier)
        f |= ModifierShift;
    // The command key of the desktop is Ctrl here; the control key is Meta.
    if (m & Qt::ControlModifier)
        f |= ModifierCommand;
    if (m & Qt::MetaModifier)
        f |= ModifierControl;
    if (m & Qt::AltModifier)
        f |= ModifierOption;
    if (m & Qt::KeypadModifier)
        f |= ModifierNumericPad;
    switch (e->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
        f |= ModifierNumericPad | ModifierFunction;
        break;
    default:
        break;
    }
    if (e->key() == Qt::Key_Backtab)
        f |= ModifierShift;
    return f;
}

bool isShiftAlone(const QKeyEvent* e)
{
    return (modifierFlagsOf(e) & DeviceIndependentModifierMask) == ModifierShift;
}

namespace {

int gMonitorCount = 0;

class MonitorFilter : public QObject {
public:
    MonitorFilter(unsigned mask, KeyEventMonitor::Handler h) : mask_(mask), handler_(std::move(h)) { ++gMonitorCount; }
    // Removed: the handler is dropped at once; the object goes on the next turn
    // of the loop, since it may be removed from inside its own handler.
    void retire()
    {
        if (retired_)
            return;
        retired_ = true;
        --gMonitorCount;
        if (qApp)
            qApp->removeEventFilter(this);
        deleteLater();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type t = event->type();
        const bool down = t == QEvent::KeyPress, up = t == QEvent::KeyRelease;
        if (retired_ || (!down && !up) || !watched->isWidgetType())
            return false;
        if ((down && !(mask_ & KeyEventMonitor::KeyDown)) || (up && !(mask_ & KeyEventMonitor::KeyUp)))
            return false;
        // A key goes to the focus widget first and then up its parents: only
        // the first delivery counts.
        auto* w = static_cast<QWidget*>(watched);
        QWidget* focus = QApplication::focusWidget();
        QWidget* target = focus ? focus : w->window();
        if (w != target)
            return false;
        // Copy: the handler may remove this monitor.
        auto handler = handler_;
        return handler(static_cast<QKeyEvent*>(event), Window::windowForWidget(w), up);
    }

private:
    unsigned mask_;
    KeyEventMonitor::Handler handler_;
    bool retired_ = false;
};

} // namespace

KeyEventMonitor::Token::~Token()
{
    if (filter_)
        static_cast<MonitorFilter*>(filter_.data())->retire();
}

std::unique_ptr<KeyEventMonitor::Token> KeyEventMonitor::addLocalMonitor(unsigned mask, Handler handler)
{
    auto* f = new MonitorFilter(mask, std::move(handler));
    if (qApp)
        qApp->installEventFilter(f);
    return std::unique_ptr<Token>(new Token(f));
}

int KeyEventMonitor::monitorCount()
{
    return gMonitorCount;
}

} // namespace platform::ui
