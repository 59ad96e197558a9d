#pragma once
// The preferences window: a toolbar of seven panes over a scrolling area that
// shows the chosen one. The pane last shown is remembered ("PreferencePane")
// and so is the window's frame; Escape and Ctrl+W close the window, which only
// hides it, and every pane made so far stays alive with its state.
//
// Each pane is one registration (registerPane) with a factory; a pane nobody
// registered keeps its toolbar item, disabled with a tooltip.
#include "app/settings/BaseSettingsViewController.h"
#include "platform/ui/Window.h"

#include <array>
#include <functional>
#include <memory>

namespace platform::ui {
class ScrollView;
class Toolbar;
}

inline const QString kPreferencePaneKey = QStringLiteral("PreferencePane");
inline const QString kPreferencesPanelFrameAutosaveName = QStringLiteral("PreferencesPanelFrameAutosaveName");

// The pane numbers, which are also the toolbar items' tags.
enum class PreferencePane : int {
    Categories = 0,
    Payees = 1,
    Tags = 2,
    Currencies = 3,
    General = 4,
    Backup = 5,
    CustomForms = 6,
};
inline constexpr int kPreferencePaneCount = 7;

// What a pane factory makes: the controller whose view the window shows, and
// the pane that gives the title and size (the same one unless the pane sits in
// a navigation host).
struct PreferencePaneInstance {
    std::unique_ptr<TLViewController> shown;
    BaseSettingsViewController* pane = nullptr;
};
using PreferencePaneFactory = std::function<PreferencePaneInstance()>;

// Escape closes the window even while a pane's field has the focus.
class TLPreferenceWindow : public platform::ui::Window {
    Q_OBJECT
public:
    using Window::Window;
    bool preprocessEvent(QEvent* event) override;
};

class TLPreferencePanelController : public platform::ui::WindowController {
    Q_OBJECT
public:
    TLPreferencePanelController();
    ~TLPreferencePanelController() override;

    // One registration adds a pane; a later one for the same number replaces it.
    static void registerPane(PreferencePane pane, PreferencePaneFactory factory);
    static bool isPaneRegistered(int pane);
    // Registers the panes built in this folder and the window with the shell.
    static void registerWithShell();
    // The window controller the shell opens, made on first use.
    static TLPreferencePanelController* shared();
    // Drops the shared window (tests, and the end of the process).
    static void resetShared();

    static QString itemIdentifier(int pane);

    // Shows the window on the remembered pane, or on the given one (>= 0).
    void openPreferencePanel(int pane = -1);
    // Switches to a pane; the view where the first key view is sought, or null.
    View* activatePane(int pane);
    void changePanes(long tag) { activatePane(int(tag)); }

    BaseSettingsViewController* currentPane() const { return currentPane_; }
    TLViewController* currentViewController() const { return current_; }
    // The pane of the number when it was made already, else null.
    BaseSettingsViewController* paneIfLoaded(int pane) const;
    platform::ui::Toolbar* toolbar() { window(); return toolbar_; }
    platform::ui::ScrollView* scrollView() { window(); return scrollView_; }
    View* documentView() const;
    // The first view below v (v included) that takes keyboard focus.
    static QWidget* firstResponder(QWidget* v);

    void windowDidResize(platform::ui::Window* w) override;
    void windowWillClose(platform::ui::Window* w) override;

protected:
    std::unique_ptr<platform::ui::Window> loadWindow() override;
    void windowDidLoad() override;

private:
    void setPrefView(TLViewController* shown);
    void frameChanged();
    void saveFrame();

    platform::ui::Toolbar* toolbar_ = nullptr;
    platform::ui::ScrollView* scrollView_ = nullptr;
    TLViewController* current_ = nullptr;
    BaseSettingsViewController* currentPane_ = nullptr;
    std::array<PreferencePaneInstance, kPreferencePaneCount> panes_;
    bool restoringFrame_ = false;
};
