#pragma once
// The base of every preferences pane and sync-account sheet: a title for the
// window, a step before each showing, the smallest size the pane keeps (the
// window scrolls rather than squeezing it) and the navigation host that shows
// it, when it is shown inside one.
#include "app/toolkit/TLModalWindowController.h"
#include "app/toolkit/TLViewController.h"

class AppSettingsNavigationViewController;

class BaseSettingsViewController : public TLViewController {
    Q_OBJECT
public:
    using TLViewController::TLViewController;

    // Sent each time the window switches to the pane, before its view is first loaded.
    virtual void prepareDisplay() {}
    virtual QString titleString() const;
    // Asked by the navigation host before its back button pops this page.
    virtual bool canBePoped() { return true; }
    // (-1, -1): no minimum.
    virtual Size defaultSize() const { return {-1, -1}; }

    AppSettingsNavigationViewController* appSettingsNavigationController() const { return navigationHost_; }
    void setAppSettingsNavigationController(AppSettingsNavigationViewController* host) { navigationHost_ = host; }

protected:
    // A flipped white page to lay the pane's controls on, top to bottom.
    View* buildView() override;

private:
    // The host that shows this page; it outlives its pages.
    AppSettingsNavigationViewController* navigationHost_ = nullptr;
};

// The window controller of every settings and sync-account sheet: the page
// as the content of a sheet on the preferences window. With an autosave name
// the sheet's frame is kept in the settings and comes back the next time.
class AppSettingsModalWindowController : public TLModalWindowController {
    Q_OBJECT
public:
    using TLModalWindowController::TLModalWindowController;
    static std::unique_ptr<AppSettingsModalWindowController> createWithViewController(TLViewController* page);
    bool runAsSheet() const override { return true; }
    void setFrameAutosaveName(const QString& name);
};
