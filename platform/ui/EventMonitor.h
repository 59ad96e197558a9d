#pragma once
// Application-wide monitors of key events, and the key facts the toolkit's
// keyboard handling reads: the desktop key codes (Return 36, Tab 48, Space
// 49, Escape 53, keypad Enter 76, Down 125, Up 126) and modifier flags whose
// device-independent part is the upper 16 bits (Shift 0x20000, Control
// 0x40000, Option 0x80000, Command 0x100000, numeric pad 0x200000, function
// key 0x800000). Arrow keys carry the numeric-pad and function-key flags.
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class QKeyEvent;
class QWidget;

namespace platform::ui {

class Window;

enum KeyCode : int {
    KeyCodeReturn = 36,
    KeyCodeTab = 48,
    KeyCodeSpace = 49,
    KeyCodeDelete = 51,
    KeyCodeEscape = 53,
    KeyCodeKeypadEnter = 76,
    KeyCodeLeftArrow = 123,
    KeyCodeRightArrow = 124,
    KeyCodeDownArrow = 125,
    KeyCodeUpArrow = 126,
    KeyCodeUnknown = -1,
};

enum ModifierFlag : unsigned {
    ModifierShift = 0x20000,
    ModifierControl = 0x40000,
    ModifierOption = 0x80000,
    ModifierCommand = 0x100000,
    ModifierNumericPad = 0x200000,
    ModifierFunction = 0x800000,
    DeviceIndependentModifierMask = 0xFFFF0000,
};

// The desktop key code of a Qt key event (KeyCodeUnknown for keys the toolkit
// does not name).
int keyCodeOf(const QKeyEvent* event);
// The modifier flags of a key event in the desktop's encoding.
unsigned modifierFlagsOf(const QKeyEvent* event);
// Shift held and nothing else (arrow keys never match: they carry more flags).
bool isShiftAlone(const QKeyEvent* event);

// A local monitor of key events. The handler sees each key event of the
// application once, on its way to the focus widget, with the window it is
// for (null outside our windows) and whether it is a key-up; answering true
// drops the event. The monitor is removed when its token goes.
class KeyEventMonitor {
public:
    enum Mask : unsigned { KeyDown = 1024, KeyUp = 2048 };
    using Handler = std::function<bool(QKeyEvent* event, Window* window, bool isKeyUp)>;

    class Token {
    public:
        ~Token();
        Token(const Token&) = delete;
        Token& operator=(const Token&) = delete;

    private:
        friend class KeyEventMonitor;
        explicit Token(QObject* filter) : filter_(filter) {}
        QPointer<QObject> filter_;
    };

    static std::unique_ptr<Token> addLocalMonitor(unsigned mask, Handler handler);
    // The number of installed monitors (for diagnostics and tests).
    static int monitorCount();
};

} // namespace platform::ui
