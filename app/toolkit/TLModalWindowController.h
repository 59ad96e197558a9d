#pragma once
// Forms, editors and dialogs shown in a window of their own in front of a
// parent window: application-modal over the dimmed parent (started on the
// next turn of the main loop), or as a sheet on the parent; taken down with
// an optional shrink-and-fade.
#include "app/toolkit/TLImageButton.h"
#include "app/toolkit/TLViewController.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Window.h"

#include <QPointer>
#include <memory>
#include <optional>

class TLModalWindowController;

class TLModalWindowControllerDelegate {
public:
    virtual ~TLModalWindowControllerDelegate() = default;
    virtual void windowWillClose(platform::ui::Window* window, TLModalWindowController* controller) = 0;
};

// The borderless panel of modal windows and alerts: centres over its parent,
// hands key presses to the shown controller first and can be dragged by its
// background in the transparent style.
class TLModalWindow : public platform::ui::Window {
    Q_OBJECT
public:
    explicit TLModalWindow(const Rect& contentRect = {0, 0, 400, 300});

    platform::ui::Window* tlParentWindow() const { return tlParent_; }
    void setTlParentWindow(platform::ui::Window* w) { tlParent_ = w; }
    bool isSheetKindOfWindow() const { return sheetKind_; }
    Point initialLocation() const { return initialLocation_; }

    void showAlertTitleBar();
    void makeTransparentBackgroundStyle();
    void center() override;
    bool worksWhenModal() const override { return true; }
    bool canBecomeKeyWindow() const override { return true; }
    bool canBecomeMainWindow() const override { return false; }
    bool preprocessEvent(QEvent* event) override;
    void closePopoversIfAppropriate();
    void backgroundMouseDown(Point p) override;
    void backgroundMouseDragged(Point p) override;

    // How popovers attached to a modal window are closed (installed by the popover registry).
    static void setClosePopoverHandler(std::function<bool(platform::ui::Window* child, platform::ui::Window* modal)> fn);

protected:
    void widgetResized() override;

private:
    QPointer<platform::ui::Window> tlParent_;
    // The hairline edge, drawn over the content: a borderless panel shown in
    // front of a white list otherwise reads as part of it.
    QWidget* edge_ = nullptr;
    Point initialLocation_;
    bool sheetKind_ = true;
};

class TLModalWindowController : public platform::ui::WindowController {
    Q_OBJECT
public:
    enum Mode { ModeNone = 0, ModeSheet = 1, ModeWindow = 2 };

    explicit TLModalWindowController(const QString& nibName = QStringLiteral("TLModalWindowController"));
    ~TLModalWindowController() override;

    static std::unique_ptr<TLModalWindowController> create();
    static std::unique_ptr<TLModalWindowController> createWithViewController(TLViewController* controller);
    // Whether a window-style modal session runs anywhere in the process.
    static bool isModalStillOpened();
    static int openModalCount();
    // Runs fn once no window-style modal session is open: on the next turn of
    // the main loop when none is, else right after the last one closes.
    static void performWhenLastModalWindowClosed(std::function<void()> fn);

    TLModalWindowControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(TLModalWindowControllerDelegate* d) { delegate_ = d; }
    platform::ui::Window* parentWindow() const { return parentWindow_; }
    void setParentWindow(platform::ui::Window* w);
    TLViewController* childController() const { return childController_; }
    void setChildController(TLViewController* c) { childController_ = c; }
    bool animateClose() const { return animateClose_; }
    void setAnimateClose(bool a) { animateClose_ = a; }
    int modalMode() const { return mode_; }
    bool isClosing() const { return closing_; }

    void setContentView(View* v);
    void runModalOverWindow(platform::ui::Window* parent);
    void stopModal();

    // Hooks
    virtual bool runAsSheet() const { return false; }
    virtual void modalWillStart() {}
    virtual void modalDidEnd() {}

    void windowWillClose(platform::ui::Window* w) override;

protected:
    std::unique_ptr<platform::ui::Window> loadWindow() override;
    void windowDidLoad() override;

private:
    void runModalWindow();
    void runModalSheet();
    void didEndSheet(int code);
    void stopModalWindow(bool animated);
    void setupWindowToShowAsModalWindow();

    TLModalWindowControllerDelegate* delegate_ = nullptr;
    QPointer<platform::ui::Window> parentWindow_;
    // The window a running sheet dims.
    QPointer<platform::ui::Window> sheetParent_;
    QPointer<TLViewController> childController_;
    int mode_ = ModeNone;
    bool closing_ = false;
    bool animateClose_ = false;
    std::unique_ptr<platform::ui::ViewAnimation> closeAnimation_;
    QPointer<View> closePicture_;
    std::optional<Rect> savedFrame_;
};

// The common base of the scrolling forms shown in modal windows: a title, a
// scrolling content area and a done button. It adds no behaviour.
class ModalScrollViewController : public TLViewController {
    Q_OBJECT
public:
    using TLViewController::TLViewController;
    TextField* titleLabel() { view(); return titleLabel_; }
    platform::ui::ScrollView* contentScrollView() { view(); return contentScrollView_; }
    TLImageButton* doneButton() { view(); return doneButton_; }

protected:
    View* buildView() override;

private:
    TextField* titleLabel_ = nullptr;
    platform::ui::ScrollView* contentScrollView_ = nullptr;
    TLImageButton* doneButton_ = nullptr;
};
