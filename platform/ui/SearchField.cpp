/*
 * Offers a text field's plain up, down and tab keys to a handler as named commands before the line
 * edit sees them. The filter on the line edit maps the key and calls doCommandBySelector; true
 * consumes the key press, false lets it go on.
 */
#include "platform/ui/SearchField.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace platform::ui {

SearchField::SearchField(const Rect& frame) : TextField(frame, true)
{
    setDrawsBackground(false);
    if (QLineEdit* edit = lineEdit()) {
        edit->setClearButtonEnabled(true);
        edit->installEventFilter(this);
    }
}

bool SearchField::doCommandBySelector(const QString& selector)
{
    if (!commandHandler_)
        return false;
    auto handler = commandHandler_;
    return handler(this, selector);
}

bool SearchField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lineEdit() && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Arrow keys can carry the keypad flag, as on macOS, so it is masked out; with Shift or
        // Control held, no command is sent.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if (mods == Qt::NoModifier) {
            switch (key->key()) {
            case Qt::Key_Up: return doCommandBySelector(QStringLiteral("moveUp:"));
            case Qt::Key_Down: return doCommandBySelector(QStringLiteral("moveDown:"));
            case Qt::Key_Tab: return doCommandBySelector(QStringLiteral("insertTab:"));
            default: break;
            }
        }
    }
    return TextField::eventFilter(watched, event);
}

} // namespace platform::ui
