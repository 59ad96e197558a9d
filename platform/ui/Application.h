#pragma once
// The application object of the widget layer: the modal loop (run a window
// application-modal until it is stopped or aborted, with nesting), actions
// sent along the responder chain, the key window, the delegate at the end of
// the chain, and termination.
#include "platform/ui/Responder.h"

#include <QApplication>
#include <QObject>
#include <functional>
#include <vector>

class QEventLoop;
class QObject;
class QWidget;

namespace platform::ui {

class Window;

// Return codes of the modal loop.
enum ModalResponse : int {
    ModalResponseStop = -1000,
    ModalResponseAbort = -1001,
    ModalResponseContinue = -1002,
};

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual void applicationWillFinishLaunching() {}
    virtual void applicationDidFinishLaunching() {}
    virtual void applicationDidBecomeActive() {}
    virtual void applicationWillResignActive() {}
    // Answers whether the application may quit now.
    virtual bool applicationShouldTerminate() { return true; }
    virtual void applicationWillTerminate() {}
    virtual Responder* delegateResponder() { return nullptr; }
};

class Application : public QObject, public Responder {
    Q_OBJECT
public:
    static Application* shared();

    ApplicationDelegate* delegate() const { return delegate_; }
    void setDelegate(ApplicationDelegate* d) { delegate_ = d; }

    // Runs the window application-modal in a nested loop until stopModal,
    // stopModalWithCode or abortModal ends it; answers the code.
    int runModalForWindow(Window* window);
    void stopModal() { stopModalWithCode(ModalResponseStop); }
    // Ends the innermost modal session with the code.
    void stopModalWithCode(int code);
    void abortModal() { stopModalWithCode(ModalResponseAbort); }
    // Ends the session of that window (not necessarily the innermost one).
    void stopModalForWindow(Window* window, int code);
    Window* modalWindow() const;
    int modalDepth() const { return int(sessions_.size()); }

    // Sends the action to the target, or with no target along the chain from
    // the key window's first responder (then the main window's); answers
    // whether someone performed it.
    bool sendAction(const QString& action, Responder* target, Responder* sender);
    // The chain starts at a window's first responder; a window without one
    // starts at the sender when the sender is a view of that window.
    Responder* targetForAction(const QString& action, Responder* sender = nullptr);

    Window* keyWindow() const;
    Window* mainWindow() const { return mainWindow_; }
    void setMainWindow(Window* w) { mainWindow_ = w; }
    bool isActive() const;

    // Asks the delegate, then quits the main loop with status 0.
    void terminate();
    // Ends the process with the status at once (after the delegate's last word);
    // tests replace the ending with a handler of their own.
    void exitWithStatus(int status);
    void setExitHandler(std::function<void(int)> handler) { exitHandler_ = std::move(handler); }

    bool respondsToAction(const QString& name) const override;
    bool tryToPerform(const QString& name, Responder* sender) override;

    // Called by windows as they go.
    void windowDestroyed(Window* w);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Application();
    struct Session {
        Window* window;
        QEventLoop* loop;
        int code;
        bool stopped;
    };
    ApplicationDelegate* delegate_ = nullptr;
    Window* mainWindow_ = nullptr;
    std::vector<Session*> sessions_;
    std::function<void(int)> exitHandler_;
};

// The length of one action's dispatch: from a control's or menu item's
// action until it has returned. A window, or a view without a superview, torn
// down meanwhile is hidden at once and freed once the outermost dispatch is
// over, on the next turn of the loop that delivered the event, so the control
// whose action closed its sheet or window never runs on freed memory.
class ActionDispatch {
public:
    ActionDispatch();
    ~ActionDispatch();
    ActionDispatch(const ActionDispatch&) = delete;
    ActionDispatch& operator=(const ActionDispatch&) = delete;
    static bool isRunning();
    // Frees the widget now, or hides it and frees it once no dispatch runs.
    static void release(QWidget* widget);
    // Frees the object on the next turn of the present loop, or once no
    // dispatch runs: for an object whose own code may still be on the stack.
    static void releaseLater(QObject* object);
};

// Runs one event delivery; an exception that escapes it is logged as
// "Exception: ..." and ends every running loop with status 1.
bool deliverGuarded(const std::function<bool()>& deliver);

// Chooses the interface font for a language code ("en", "ja", "zh-Hant", ...):
// DejaVu Sans for the letters it has, then the CJK face of that language
// (Han characters are drawn the way its readers expect); any other letter
// falls back, through fontconfig, to the installed font that holds it.
void useInterfaceFont(const QString& languageCode);
// The interface font's first family, whatever the language.
inline constexpr char kInterfaceFontFamily[] = "DejaVu Sans";

// The program's QApplication: an exception that escapes an event handler is
// logged and ends the main loop with a failure status instead of tearing the
// process down in the middle of Qt.
class GuiApplication : public QApplication {
public:
    GuiApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
    // The message of the last exception that ended the loop (empty when none).
    static QString lastFailure();
};

} // namespace platform::ui
