#pragma once
// The controller of the application's one main window: side bar on the
// left, content area on the right, the section (app mode) and selection of
// the last run restored at start, and the covers that hide the user's data
// while the PIN screen shows or the window is minimised with a PIN.
#include "app/shell/MainContentViewController.h"
#include "app/shell/MainSideBarViewController.h"
#include "app/toolkit/BaseViews.h"
#include "app/toolkit/TLImageButton.h"
#include "platform/ui/Window.h"

#include <QPointer>
#include <memory>

inline const QString kAppModeSettingsKey = QStringLiteral("AppModeSettingsKey");

class macTalloraViewController : public platform::ui::WindowController, public MainSideBarViewControllerDelegate {
    Q_OBJECT
public:
    explicit macTalloraViewController(const QString& nibName = QStringLiteral("MainWindow"));
    ~macTalloraViewController() override;

    static macTalloraViewController* sharedMacTalloraViewController();
    // Between "Sync update started" and "Sync update ended", as the main
    // window heard them.
    static bool isSyncInProgress();
    static void setSyncInProgress(bool inProgress);

    int appMode() const;
    void setAppMode(int mode) { setAppMode(mode, false); }
    void setAppMode(int mode, bool animated) override;
    void saveMode(int mode);
    void selectDashboard() override;
    void showAllTransactions() override;
    void showAllTransactionsAction();
    void restoreAppState();
    void selectAccount(const ObjectPtr& account) override;
    void selectBudget(const ObjectPtr& budget) override;
    void accountDidSelectedFromSideBar(const ObjectPtr& account);

    void hideAll();
    void showAll();
    void showBlank();
    void hideBlank();
    bool isPasswordScreenVisible() const;

    void showContentFrameView(bool show);
    void showAccountsHelpImage(bool show);
    void showBudgetsHelpImage(bool show);
    void loadHelpImage();

    MainContentViewController* mainContentViewController() const { return content_.get(); }
    MainSideBarViewController* mainSideBarController() const { return sideBar_.get(); }
    View* sideBarHolder() const { return sideBarHolder_; }
    View* contentFrameView() const { return contentFrameView_; }
    View* helpPortraitView() const { return helpPortraitView_; }
    View* budgetsHelpPortraitView() const { return budgetsHelpPortraitView_; }

    bool keyDown(QKeyEvent* event) override;

    // Window delegate
    void windowWillClose(platform::ui::Window* w) override;
    void windowWillMiniaturize(platform::ui::Window* w) override;
    void windowDidDeminiaturize(platform::ui::Window* w) override;

protected:
    std::unique_ptr<platform::ui::Window> loadWindow() override;
    void windowDidLoad() override;

private:
    void viewDidLoad();
    void loadContentViewControllers();
    void loadSideBar();
    View* makeHelpView(const QString& textKey, const QString& buttonKey, TextField*& label, TLImageButton*& button, bool budgets);
    void coverWith(QPointer<FilteredView>& cover);

    std::unique_ptr<MainContentViewController> content_;
    std::unique_ptr<MainSideBarViewController> sideBar_;
    View* sideBarHolder_ = nullptr;
    View* contentFrameView_ = nullptr;
    View* helpPortraitView_ = nullptr;
    View* budgetsHelpPortraitView_ = nullptr;
    TLImageButton* btnHelpScreenAddAccount_ = nullptr;
    TLImageButton* btnHelpScreenAddBudget_ = nullptr;
    TextField* lblInlineHelpAddAccount_ = nullptr;
    TextField* lblInlineHelpAddBudget_ = nullptr;
    QPointer<FilteredView> blankView_, backgroundImageView_;
    int appModeField_ = 0;
    bool terminating_ = false;
};
