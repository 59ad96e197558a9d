#pragma once
// Windows and panels of the widget layer. A window's frame is in screen
// coordinates with the origin at the bottom left of the primary screen; its
// content view fills the content area. Windows can carry child windows kept
// above them, run application-modal (Application::runModalForWindow) or as a
// sheet on a parent window with an end callback.
#include "platform/ui/View.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

namespace platform::ui {

class Window;
class WindowController;
class Menu;
class MenuItem;

class WindowDelegate {
public:
    virtual ~WindowDelegate() = default;
    virtual bool windowShouldClose(Window*) { return true; }
    virtual void windowWillClose(Window*) {}
    virtual void windowDidResize(Window*) {}
    virtual void windowDidBecomeKey(Window*) {}
    virtual void windowWillMiniaturize(Window*) {}
    virtual void windowDidDeminiaturize(Window*) {}
};

// The Qt top-level widget behind a window.
class WindowWidget : public QWidget {
    Q_OBJECT
public:
    explicit WindowWidget(Window* owner);
    Window* owner() const { return owner_; }
    void detach() { owner_ = nullptr; }

protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    Window* owner_;
};

class Window : public QObject, public Responder {
    Q_OBJECT
public:
    enum StyleMask : unsigned {
        Borderless = 0,
        Titled = 1,
        Closable = 2,
        Miniaturizable = 4,
        Resizable = 8,
    };
    enum class Kind { Document, Panel };

    explicit Window(const Rect& contentRect = {0, 0, 480, 360}, unsigned style = Titled | Closable | Miniaturizable | Resizable,
                    Kind kind = Kind::Document);
    ~Window() override;

    static Window* windowForWidget(QWidget* w);

    QWidget* widget() const { return widget_.data(); }

    // Content
    View* contentView() const { return content_; }
    void setContentView(View* v);
    void setContentSize(Size s);
    Size contentSize() const;

    // Frame in screen coordinates (bottom-left origin of the primary screen).
    Rect frame() const;
    void setFrame(const Rect& frame, bool display = true);
    void setFrameOrigin(Point p);
    static double screenHeight();
    // The visible area of the screen the window is on (or the primary screen).
    Rect screenVisibleFrame() const;
    // Centres the window on its screen; subclasses centre over a parent.
    virtual void center();
    void setMinSize(Size s);

    // Style and look
    unsigned styleMask() const { return style_; }
    void setStyleMask(unsigned style);
    Kind kind() const { return kind_; }
    QString title() const;
    void setTitle(const QString& t);
    QColor backgroundColor() const { return background_; }
    void setBackgroundColor(const QColor& c);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool o);
    double alphaValue() const;
    void setAlphaValue(double a);
    bool hasShadow() const { return true; }
    void setIgnoresMouseEvents(bool v);

    // Ordering
    void makeKeyAndOrderFront();
    void orderFront();
    void orderOut();
    bool isVisible() const;
    bool isKeyWindow() const;
    bool isMiniaturized() const;
    void miniaturize();
    void deminiaturize();
    // Asks the delegate, then closes (performClose) / closes without asking (close).
    void performClose();
    void close();
    bool isReleasedWhenClosed() const { return false; }

    // Child windows move with their parent and stay above it.
    void addChildWindow(Window* child);
    void removeChildWindow(Window* child);
    std::vector<Window*> childWindows() const;
    Window* parentWindow() const { return parent_; }

    // Keyboard
    View* initialFirstResponder() const { return initialFirstResponder_; }
    void setInitialFirstResponder(View* v) { initialFirstResponder_ = v; }
    bool makeFirstResponder(View* v);
    QWidget* firstResponderWidget() const;
    // Keys that no control took: key equivalents of the content, then the chain.
    virtual bool keyDown(QKeyEvent* event) override;
    // Every key and mouse press inside the window passes here first; answer YES to drop it.
    virtual bool preprocessEvent(QEvent* event);
    // Presses and drags on the window's background (no view took them), in window coordinates.
    virtual void backgroundMouseDown(Point) {}
    virtual void backgroundMouseDragged(Point) {}
    virtual bool canBecomeKeyWindow() const { return true; }
    virtual bool canBecomeMainWindow() const { return kind_ == Kind::Document; }
    virtual bool worksWhenModal() const { return kind_ == Kind::Panel; }

    // Delegate and controller
    WindowDelegate* delegate() const { return delegate_; }
    void setDelegate(WindowDelegate* d) { delegate_ = d; }
    WindowController* windowController() const { return controller_; }
    void setWindowController(WindowController* c) { controller_ = c; }
    Responder* nextResponder() const override;

    // Sheets: the sheet is shown modal to this window only; the handler hears
    // the code given to endSheet once the sheet has been taken down.
    void beginSheet(Window* sheet, std::function<void(int)> handler);
    void endSheet(Window* sheet, int returnCode = 0);
    Window* attachedSheet() const { return sheet_; }
    Window* sheetParent() const { return sheetParent_; }

    // The window's menu bar (null: none; the window does not own it). The
    // items of its submenus are the bar's menus; their key equivalents (a
    // character, taken with Ctrl; an upper-case one also with Shift) are the window's.
    Menu* mainMenu() const;
    void setMainMenu(Menu* menu);
    // The item of the menu (or its submenus) whose key equivalent the key is.
    static MenuItem* itemForKey(Menu* menu, int qtKey, Qt::KeyboardModifiers mods);
    // Rebuilds the menu bar after the menu changed.
    void updateMainMenu();

    // The picture of the content as it is drawn now.
    QImage snapshot() const;

signals:
    void didClose();

protected:
    friend class WindowWidget;
    friend class Application;
    virtual void widgetResized();
    virtual void widgetMoved();
    virtual void widgetPaint(QPainter& p);
    void applyFlags();

private:
    QPointer<WindowWidget> widget_;
    View* content_ = nullptr;
    unsigned style_;
    Kind kind_;
    QColor background_;
    bool opaque_ = true;
    WindowDelegate* delegate_ = nullptr;
    WindowController* controller_ = nullptr;
    Window* parent_ = nullptr;
    std::vector<Window*> children_;
    QPointer<View> initialFirstResponder_;
    Window* sheet_ = nullptr;
    Window* sheetParent_ = nullptr;
    std::function<void(int)> sheetHandler_;
    bool closing_ = false;
    bool everShown_ = false;
    QPoint lastPos_;
    QPointer<Menu> mainMenu_;
    QPointer<QWidget> menuBar_;
    int menuBarHeight() const;
};

// The controller of one window: owns it, loads it on first use, and stands
// after it in the responder chain.
class WindowController : public QObject, public Responder, public WindowDelegate {
    Q_OBJECT
public:
    explicit WindowController(const QString& layoutName = {});
    ~WindowController() override;

    QString windowNibName() const { return nibName_; }
    // Loads the window on first use (the registered layout of the name, or loadWindow).
    Window* window();
    bool isWindowLoaded() const { return window_ != nullptr; }
    void setWindow(std::unique_ptr<Window> w);
    virtual void showWindow();
    void close();

    Responder* nextResponder() const override;

protected:
    // Builds the window when no layout of the name is registered.
    virtual std::unique_ptr<Window> loadWindow();
    virtual void windowWillLoad() {}
    virtual void windowDidLoad() {}

private:
    QString nibName_;
    std::unique_ptr<Window> window_;
    bool loading_ = false;
};

} // namespace platform::ui
