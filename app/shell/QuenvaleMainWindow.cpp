/*
 * Turns key presses into numbered commands for the main window's controller and applies one Ctrl-W
 * rule to the whole program. A press that arrives at the main window goes through preprocessEvent,
 * which maps it with keyCodeForEvent and lets the controller's answer decide whether the event is
 * used up. The Ctrl-W rule works one level higher, as an event filter on the application object,
 * so it sees a key before the widget it is meant for. Both rely on the same modifier helpers.
 */
#include "app/shell/QuenvaleMainWindow.h"

#include "app/shell/macTalloraAppDelegate.h"
#include "app/shell/macTalloraViewController.h"
#include "app/toolkit/TLModalWindowController.h"
#include "core/foundation/Logging.h"
#include "platform/ui/Application.h"

#include <QApplication>
#include <QKeyEvent>

using platform::ui::Application;
using platform::ui::Window;

namespace {

Qt::KeyboardModifiers significant(Qt::KeyboardModifiers m)
{
    // Qt also reports the keypad as a modifier; without this mask Ctrl with a keypad key would not
    // count as Ctrl alone.
    return m & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

bool exactlyCommand(Qt::KeyboardModifiers m)
{
    return significant(m) == Qt::ControlModifier;
}

bool commandAndShift(Qt::KeyboardModifiers m)
{
    // Further modifiers are let through here, unlike in exactlyCommand: Ctrl+Shift+Alt+W still
    // gives 7.
    return (m & Qt::ControlModifier) && (m & Qt::ShiftModifier);
}

} // namespace

QuenvaleMainWindow::QuenvaleMainWindow(const platform::ui::Rect& contentRect) : Window(contentRect) {}

int QuenvaleMainWindow::keyCodeForEvent(int key, Qt::KeyboardModifiers m)
{
    const bool up = key == Qt::Key_Up, down = key == Qt::Key_Down;
    // The rows in the order they are tried: 2, 1, 7, 9, 8, 10, 11, 13, 12, 14, 4, 3.
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        return 2;
    if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && exactlyCommand(m))
        return 1;
    if (key == Qt::Key_W && commandAndShift(m))
        return 7;
    if (key == Qt::Key_F && commandAndShift(m))
        return 9;
    if (key == Qt::Key_H && commandAndShift(m))
        return 8;
    if (up && commandAndShift(m))
        return 10;
    if (down && commandAndShift(m))
        return 11;
    if (key == Qt::Key_Right && commandAndShift(m))
        return 13;
    if (key == Qt::Key_Left && commandAndShift(m))
        return 12;
    // Shift does not rule this row out, but Ctrl+Shift+Meta+F has already left with 9 above.
    if (key == Qt::Key_F && (m & Qt::ControlModifier) && (m & Qt::MetaModifier))
        return 14;
    // This row has to stay below the Ctrl+Shift rows, because it takes Down with anything but
    // Shift alone: Ctrl+Shift+Down would give 4 instead of 11. Shift+Down falls through to 0 and
    // stays with the focused control.
    if (down && significant(m) != Qt::ShiftModifier)
        return 4;
    if (up && significant(m) != Qt::ShiftModifier)
        return 3;
    return 0;
}

bool QuenvaleMainWindow::preprocessEvent(QEvent* event)
{
    if (event->type() != QEvent::KeyPress || TLModalWindowController::isModalStillOpened())
        return Window::preprocessEvent(event);
    auto* key = static_cast<QKeyEvent*>(event);
    macTalloraViewController* controller = macTalloraViewController::sharedMacTalloraViewController();
    if (!controller)
        return false;
    if (QWidget* first = firstResponderWidget())
        logMessage("General", LogLevel::Detail, "First responder:%@", QString::fromLatin1(first->metaObject()->className()));
    // Tried before the pin screen check and outside the table. When the search field does not take
    // the focus, the press goes on and ends with code 0, as Ctrl+F alone has no row.
    if (exactlyCommand(key->modifiers()) && key->key() == Qt::Key_F && controller->focusOnSearchField())
        return true;
    macTalloraAppDelegate* d = macTalloraAppDelegate::sharedDelegate();
    // On the pin screen the keys belong to the focused control, so Return is not turned into code
    // 2 there.
    if (d && d->appState() == AppStatePinScreen)
        return false;
    const int code = keyCodeForEvent(key->key(), key->modifiers());
    if (code == 0)
        return false;
    return controller->keyPressedOnWindow(code);
}

void QuenvaleMainWindow::performCMDQ()
{
    Application::shared()->terminate();
}

QuenvaleApplication::QuenvaleApplication()
{
    // A filter on the application object sees the events of all its widgets, so the QApplication
    // must exist before this object is made.
    qApp->installEventFilter(this);
}

QuenvaleApplication::~QuenvaleApplication()
{
    // qApp is null once the application object is gone, so this object may outlive it.
    if (qApp)
        qApp->removeEventFilter(this);
}

bool QuenvaleApplication::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_W || !exactlyCommand(key->modifiers()) || !watched->isWidgetType())
        return false;
    // Each key event reaches the filter once per widget on its way: act on
    // the press delivered to the window that has the focus.
    auto* widget = static_cast<QWidget*>(watched);
    if (widget != QApplication::focusWidget() && widget != widget->window())
        return false;
    // Qt asks with ShortcutOverride before it looks for a matching shortcut. Accepting it makes Qt
    // deliver Ctrl-W as an ordinary KeyPress, which then comes back through this filter and is
    // acted on below.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return false;
    }
    if (TLModalWindowController::isModalStillOpened() && Application::shared()->modalWindow())
        return false;
    Window* keyWindow = Application::shared()->keyWindow();
    // Without a key window the condition fails as well, so Ctrl-W then quits just as it does in
    // the main window.
    if (keyWindow && !qobject_cast<QuenvaleMainWindow*>(keyWindow)) {
        keyWindow->performClose();
        return true;
    }
    Application::shared()->terminate();
    return true;
}
