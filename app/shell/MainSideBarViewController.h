#pragma once
// The main window's side bar: the section buttons (accounts, budgets,
// scheduled, reports, dashboard) with their badges, the account list and the
// budget list sharing one space where exactly one is open, the sync box, the
// "+" menu and the summary of net worth and budget totals at the bottom.
//
// It never switches sections itself: every section change and selection goes
// to its delegate (the main window controller), which tells the content area
// and then drives the side bar back with setAppMode(mode, animated, notify NO).
// Geometry inside leftSideFrameView is y-up. Main thread only.
#include "app/shell/sidebar/CreateBudgetControllerDelegate.h"
#include "app/shell/sidebar/SideBarAccountsTableViewController.h"
#include "app/shell/sidebar/SideBarBudgetsTableViewController.h"
#include "app/shell/sidebar/SideBarMiniView.h"
#include "app/shell/sidebar/SidebarButton.h"
#include "app/toolkit/TLImageButton.h"
#include "app/toolkit/TLPopupMenuController.h"
#include "app/toolkit/TLViewController.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/ui/UiClock.h"

#include <QPointer>
#include <QVariantMap>
#include <memory>

inline const QString kPreferenceKeySideBarMiniViewVisible = QStringLiteral("kPreferenceKeySideBarMiniViewVisible");
inline const QString kSideBarOpenAccountsAnimation = QStringLiteral("kOpenAccountsAnimation");
inline const QString kSideBarOpenBudgetsAnimation = QStringLiteral("kOpenBudgetsAnimation");

class MainSideBarViewControllerDelegate {
public:
    virtual ~MainSideBarViewControllerDelegate() = default;
    virtual void setAppMode(int mode, bool animated) = 0;
    virtual void selectDashboard() = 0;
    virtual void selectAccount(const ObjectPtr& account) = 0;
    virtual void selectBudget(const ObjectPtr& budget) = 0;
    virtual void showAllTransactions() = 0;
    // The account the accounts screen shows, and whether it shows every
    // account's transactions: the side bar's selection follows the screen.
    virtual ObjectPtr accountShownOnScreen() { return nullptr; }
    virtual bool allTransactionsShownOnScreen() { return false; }
    // The account list's context actions; the defaults only log.
    virtual void adjustAccountBalance(const ObjectPtr& account);
    virtual void createTransactionInAccount(const ObjectPtr& account);
    virtual void createBuyTransactionInAccount(const ObjectPtr& account);
    virtual void createSellTransactionInAccount(const ObjectPtr& account);
    virtual void advancedReconcileAccount(const ObjectPtr& account);
    // The sync box without sync: sign up (with accounts) or log in, through the sync-account screens.
    virtual void signUp();
    virtual void login();
    virtual void openPreferences();
    // A transfer between budgets (form type 6) for the budget; the default only logs.
    virtual void createBudgetTransfer(const ObjectPtr& budget);
};

class MainSideBarViewController : public TLViewController,
                                  public SideBarAccountsTableViewControllerDelegate,
                                  public SideBarBudgetsTableViewControllerDelegate,
                                  public CreateBudgetControllerDelegate {
    Q_OBJECT
public:
    MainSideBarViewController();
    ~MainSideBarViewController() override;

    MainSideBarViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(MainSideBarViewControllerDelegate* d) { delegate_ = d; }

    // Mode switch: setAppMode(m) is (m, NO, YES); notify tells the delegate first.
    void setAppMode(int mode);
    void setAppMode(int mode, bool animated);
    void setAppMode(int mode, bool animated, bool notify);
    int selectedMode() const { return mode_; }
    // The section as shown, from the main window controller: no delegate call.
    void showSelectedMode(int mode);
    void selectAccount(const ObjectPtr& account);
    void selectBudget(const ObjectPtr& budget);
    // The list the keyboard goes to for the mode (accounts 0, budgets 1), else null.
    TLTableViewController* controllerForAppMode(int mode) const;
    void nextSectionForAppMode(int mode);
    void prevSectionForAppMode(int mode);

    void loadSideBar();
    // Buttons and menu items that open a part not in the program are disabled.
    void updateFeatureControls();
    bool validateAction(const QString& action) const override;
    void updateZEPHlinkSection();
    void animateSyncProgress();
    void stopSyncProgressAnimation();
    bool isSyncRingRotating() const { return ringTicker_ != 0; }
    void showSideBarMiniView(bool animated);
    void hideSideBarMiniView(bool animated);
    bool isSideBarMiniViewShown() const;

    // Section and toolbar actions (a nil sender is fine).
    void tapSideBarExpandAccounts();
    void tapSideBarExpandBudgets();
    void tapSideBarExpandScheduled();
    void tapSideBarExpandReports();
    void doOpenDashboard();
    void showAllTransactionsAction();
    void tapSideBarPreferencesButton();
    void tapSideBarPlusButton();
    void tapSideBarNetworthButton();
    void tapSideBarZEPHLink();

    // Creation actions of the menus.
    void openCreateAccountWizard();
    void openEditSheetForAccount(const ObjectPtr& account);
    void openCreateGroup();
    void openCreateBudgetWizard();
    void askToDeleteAccount(const ObjectPtr& account);
    void askToDeleteBudget(const ObjectPtr& budget);
    // What the delete confirmation of an account says below its question.
    QString informativeTextForDeletingAccount(const ObjectPtr& account) const;

    // Answers of the budget form (its dictionary keys are the form's).
    void createBudgetControllerWantCreateBudgetWithParams(const QVariantMap& params) override;
    void createBudgetControllerWantUpdateBudget(const ObjectPtr& budget, const QVariantMap& params) override;
    void createBudgetControllerDidFinish() override;
    void dismissModalViewControllerAnimated(bool animated);
    QWidget* currentViewController() const { return currentViewController_; }

    // SideBarAccountsTableViewControllerDelegate
    void accountDidSelectedFromSideBar(const ObjectPtr& account) override;
    void editAccountFromSideBar(const ObjectPtr& account) override;
    void deleteAccountFromSideBar(const ObjectPtr& account) override;
    void adjustAccountBalanceFromSideBar(const ObjectPtr& account) override;
    void createTransactionFromSideBar(const ObjectPtr& account) override;
    void createBuyTransactionFromSideBar(const ObjectPtr& account) override;
    void createSellTransactionFromSideBar(const ObjectPtr& account) override;
    void advancedReconcileFromSideBar(const ObjectPtr& account) override;
    // SideBarBudgetsTableViewControllerDelegate
    void budgetDidSelectedFromSideBar(const ObjectPtr& budget) override;
    void editBudgetFromSideBar(const ObjectPtr& budget) override;
    void deleteBudgetFromSideBar(const ObjectPtr& budget) override;
    void budgetTransferFromSideBar(const ObjectPtr& budget) override;

    // Geometry of the shared list space (leftSideFrameView coordinates).
    Rect budgetButtonRect(bool open) const;
    Rect accountsTableRect() const;
    Rect budgetTableRect() const;
    Rect closedAccountsTableRect() const;
    Rect closedBudgetTableRect() const;
    bool isListAnimationRunning() const { return currentViewAnimation_ != nullptr; }
    void expandAccountsAnimated(bool animated);
    void expandBudgetsAnimated(bool animated);

    // Parts, for the main window and the tests.
    SideBarAccountsTableViewController* sideBarAccountsController() const { return sideBarAccountsController_.get(); }
    SideBarBudgetsTableViewController* sideBarBudgetsController() const { return sideBarBudgetsController_.get(); }
    SidebarButton* accountsButton() const { return accountsButton_; }
    SidebarButton* budgetsButton() const { return budgetsButton_; }
    SidebarButton* scheduledButton() const { return scheduledButton_; }
    SidebarButton* reportsButton() const { return reportsButton_; }
    SidebarButton* dashboardButton() const { return dashboardButton_; }
    TLImageButton* sectionButton(int mode) const;
    TLImageButton* btnCreateNew() const { return btnCreateNew_; }
    Button* leftSideToggleButton() const { return leftSideToggleButton_; }
    Button* settingsButtonLandscape() const { return settingsButtonLandscape_; }
    Button* showAllTransactionsButton() const { return showAllTransactions_; }
    View* leftSideFrameView() const { return leftSideFrameView_; }
    View* leftSideNetworthFrameView() const { return leftSideNetworthFrameView_; }
    SideBarMiniView* sideBarMiniView() const { return miniView_; }
    ImageView* avatarImage() const { return avatarImage_; }
    ImageView* avatarBorder() const { return avatarBorder_; }
    TextField* zephlinkUsername() const { return zephlinkUsername_; }
    TextField* zephlinkLastSyncTime() const { return zephlinkLastSyncTime_; }
    // The "+" menu as the last tap built it.
    TLPopupMenuController* plusMenu() const { return plusMenu_.get(); }

    void viewWillAppear(bool animated) override;

protected:
    View* buildView() override;
    void viewDidLoad() override;

private:
    // A budget the library refused: the user hears why.
    void tellBudgetNotSaved(const Error& error);
    ObjectPtr accountToSelect() const;
    void commonInit();
    void selectAppModeButtonForAppMode(int mode);
    void deselectAppModeButtons(int mode);
    void expandScheduledAnimated(bool animated);
    void expandReportsAnimated(bool animated);
    void expandDashboardAnimated(bool animated);
    void animationDidEnd(const QString& kind);
    bool userHasAccountsOrAlert(const QString& messageKey);
    void recordSection(const QString& action);
    void changeModeNotification(int mode);
    void showForm(const QString& className, const std::function<void(QWidget*)>& prepare = {});
    void setMiniViewHeights(bool shown, bool animated);

    std::unique_ptr<SideBarAccountsTableViewController> sideBarAccountsController_;
    std::unique_ptr<SideBarBudgetsTableViewController> sideBarBudgetsController_;
    SidebarButton* accountsButton_ = nullptr;
    SidebarButton* budgetsButton_ = nullptr;
    SidebarButton* scheduledButton_ = nullptr;
    SidebarButton* reportsButton_ = nullptr;
    SidebarButton* dashboardButton_ = nullptr;
    TLImageButton* btnCreateNew_ = nullptr;
    View* leftSideFrameView_ = nullptr;
    Button* leftSideToggleButton_ = nullptr;
    ImageView* avatarImage_ = nullptr;
    TextField* zephlinkUsername_ = nullptr;
    TextField* zephlinkLastSyncTime_ = nullptr;
    ImageView* avatarBorder_ = nullptr;
    QPointer<QWidget> currentViewController_;
    View* leftSideNetworthFrameView_ = nullptr;
    std::unique_ptr<platform::ui::ClockAnimation> currentViewAnimation_;
    Button* settingsButtonLandscape_ = nullptr;
    platform::ui::MenuItem* newBudgetItem_ = nullptr;
    bool changingMode_ = false;
    MainSideBarViewControllerDelegate* delegate_ = nullptr;
    View* sideToolBar_ = nullptr;
    Button* showAllTransactions_ = nullptr;
    View* framesHolder_ = nullptr;
    SideBarMiniView* miniView_ = nullptr;
    std::unique_ptr<TLPopupMenuController> plusMenu_;
    int mode_ = -1;
    int ringTicker_ = 0;
    double ringAngle_ = 0;
    std::vector<int> scheduled_;
};
