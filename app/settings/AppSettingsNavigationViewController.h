#pragma once
// A navigation host for a settings pane that walks down and up levels of its
// own: a title line with a back button over the page stack. The back button is
// invisible and inert while only the root page shows.
#include "app/settings/BaseSettingsViewController.h"

#include <functional>
#include <memory>
#include <vector>

class TLNavigationController;

class AppSettingsNavigationViewController : public TLViewController {
    Q_OBJECT
public:
    AppSettingsNavigationViewController();
    ~AppSettingsNavigationViewController() override;

    // A host with the pane the factory makes as its root.
    static std::unique_ptr<AppSettingsNavigationViewController> createAppSettingsNavigationControllerWithClass(
        const std::function<std::unique_ptr<BaseSettingsViewController>()>& makeRoot);

    BaseSettingsViewController* basicSettingsViewController() const;
    void pushSettingsPage(std::unique_ptr<BaseSettingsViewController> page, bool animated);

    TextField* titleLabel() { view(); return titleLabel_; }
    Button* backButton() { view(); return backButton_; }
    void enableBackButton();
    void disableBackButton();
    void tapBack();
    void setTranslatedText();
    Size defaultSize() const { return {-1, -1}; }

protected:
    View* buildView() override;
    void viewDidLoad() override;

private:
    TextField* titleLabel_ = nullptr;
    Button* backButton_ = nullptr;
    View* navControllerFrameView_ = nullptr;
    std::unique_ptr<TLNavigationController> navController_;
    std::vector<std::unique_ptr<BaseSettingsViewController>> pages_;
};
