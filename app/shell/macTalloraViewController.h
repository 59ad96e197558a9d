#pragma once
// The controller of the application's one main window: side bar on the
// left, content area on the right, the section (app mode) and selection of
// the last run restored at start, and the covers that hide the user's data
// while the PIN screen shows or the window is minimised with a PIN.
#include "app/shell/MainContentViewController.h"
#include "app/shell/MainSideBarViewController.h"
#include "app/shell/ShellPeers.h"
#include "app/toolkit/BaseViews.h"
#include "app/toolkit/TLAlertView.h"
#include "app/toolkit/TLImageButton.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Notification.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Window.h"

#include <QPointer>
#include <QUrl>
#include <atomic>
#include <memory>

class DragOverlayWindow;
class PreviewWindowController;
struct PreviewImageItem;
namespace platform::ui {
class Menu;
class MenuItem;
struct DraggingInfo;
}

inline const QString kMainWindowFrameKey = QStringLiteral("MainWindowFrame");

class macTalloraViewController : public platform::ui::WindowController, public MainSideBarViewControllerDelegate,
                                 public TLAlertViewDelegate, public platform::ui::MenuItemValidation,
                                 public platform::ui::MenuDelegate, public ImportWizardSheetControllerDelegate,
                                 public CreateReportControllerDelegate {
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
    // The side bar's preferences button: the application's preferences window.
    void openPreferences() override;
    void showAllTransactionsAction();
    void restoreAppState();
    void selectAccount(const ObjectPtr& account) override;
    void selectBudget(const ObjectPtr& budget) override;
    // The side bar's "reconcile": the accounts screen with that account and its reconcile panel.
    void advancedReconcileAccount(const ObjectPtr& account) override;
    void accountDidSelectedFromSideBar(const ObjectPtr& account);
    ObjectPtr accountShownOnScreen() override;
    bool allTransactionsShownOnScreen() override;
    // The side bar's row actions: the account is shown, then the accounts
    // screen opens its adjustment or new expense.
    void adjustAccountBalance(const ObjectPtr& account) override;
    void createTransactionInAccount(const ObjectPtr& account) override;
    void createBuyTransactionInAccount(const ObjectPtr& account) override;
    void createSellTransactionInAccount(const ObjectPtr& account) override;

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

    // ---- Library events and alerts (macTalloraViewController+Events.cpp) ----
    void onSyncLogoutPasswordChanged(const Notification& n);
    void onScheduledWaitToExecuteCountChanged(const Notification& n);
    void onScheduledTotalChanged(const Notification& n);
    void onScheduledTransactionChanged(const Notification& n);
    // With no notification: the negative balance parked behind a budget warning.
    void onAccountBalanceBecomeNegative(const Notification* n);
    void onBudgetCreated(const Notification& n);
    void onBudgetDeleted(const Notification& n);
    void onBudgetsWarning(const Notification& n);
    void onBudgetsExceededCountChanged(const Notification& n);
    void onAccountCreated(const Notification& n);
    void onAccountDeleted(const Notification& n);
    void onAccountCountChanged(int count);
    void onTransactionCreated(const Notification& n);
    void onScheduledTransactionWaitingExecTotalChanged(const Notification& n);
    void onAllDataDeleted(const Notification& n);
    void onUserSwitched(const Notification& n);
    void onSyncUpdateStarted(const Notification& n);
    void onSyncUpdateProgress(const Notification& n);
    void onSyncUpdateProgressMessage(const Notification& n);
    void onSyncUpdateEnded(const Notification& n);
    void onBadAppVersion(const Notification& n);
    void languageChanged(const Notification& n);
    void onOnlineAccountSyncEnded(const Notification& n);
    void showSignUpSuccessAlert();
    // A synced user whose password this computer did not keep (no lasting
    // secret store) is asked for it in the log-in sheet.
    void askForSyncPasswordIfNotKept();
    bool signUpProcess() const { return signUpProcess_; }
    void setSignUpProcess(bool on) { signUpProcess_ = on; }
    static bool showTalloraIsAvailableOnManyPlatformsAlertIfNeeded();
    static void showTalloraIsAvailableOnManyPlatformsAlert();
    void alertViewClickedButtonAtIndex(TLAlertView* alert, long index) override;
    void alertViewDidDismissWithButtonIndex(TLAlertView* alert, long index) override;
    ObjectPtr negativeAccount() const { return negativeAccount_; }
    // The side bar's badges and sync animation, through its hooks.
    SideBarHooks* sideBarHooks() const;

    // ---- Main menu and keyboard (macTalloraViewController+Menu.cpp) ----
    // The application's menu bar with the localised titles; built once.
    platform::ui::Menu* mainMenu() const { return mainMenu_.get(); }
    void localizeTopMenu();
    void menuNeedsUpdate(platform::ui::Menu* menu) override;
    bool validateMenuItem(platform::ui::MenuItem* item) override;
    bool validateMenuAction(const QString& action) const;
    bool keyPressedOnWindow(int code);
    bool focusOnSearchField();
    // Where the keyboard starts when the book shows: the screen's list, else
    // its search field (not the first button of its bar).
    void focusWhereAPersonStarts();
    void createExpenseTransaction();
    void createIncomeTransaction();
    void createTransferTransaction();
    void createAdjustBalanceTransaction();
    void createInvestmentBuyTransaction();
    void createInvestmentSellTransaction();
    void forceResync();
    void forceResyncMissingObjects();
    void desyncUser();
    void enableLogsAction();
    void tapLogAll();
    // The modifiers the menu reads (tests set them; null: the keyboard's own).
    static void setModifierSource(std::function<Qt::KeyboardModifiers()> source);

    // ---- Import, preview, badge, connectivity (macTalloraViewController+Import.cpp) ----
    void import();
    void importFileURL(const QUrl& fileURL);
    void importClipboard();
    bool draggingEntered(const platform::ui::DraggingInfo& info);
    void draggingExited();
    bool performDragOperation(const platform::ui::DraggingInfo& info);
    bool isImportableFile(const QString& path) const;
    DragOverlayWindow* dragOverlayWindow() const { return dragOverlay_.get(); }
    ImportWizardSheetController* sheetController() const { return sheetController_.get(); }
    void reloadQPImagesArray(const ObjectPtr& transaction, int imageNum);
    void deleteTempPreviewImages();
    int numberOfPreviewItems() const;
    int qpSelectedImageIndex() const { return qpSelectedImageIndex_; }
    const std::vector<std::shared_ptr<PreviewImageItem>>& previewItems() const { return qpItems_; }
    // Shows the items in the preview window, or closes it when it shows.
    void togglePreviewWindow();
    PreviewWindowController* previewWindow() const { return preview_.get(); }
    // Only a number counts (an event object holding one); anything else changes nothing.
    void updateApplicationIconImage(const ObjectPtr& number);
    // Answers on the main thread whether the internet is reachable (at most 5 s).
    void isInternetAvailableWithMaxTimeout(std::function<void(bool)> completion);

    // ---- Export (macTalloraViewController+Export.cpp) ----
    void tapExport();
    void createReportControllerDidCreateReport(ExportAccountsViewController* form, const CustomReportPtr& report) override;
    void createReportControllerDidCanceled(ExportAccountsViewController* form) override;
    void showReport(const CustomReportPtr& report, bool animated);
    void exportReportBackground(const CustomReportPtr& report, ExportAccountsViewController* sender) override;
    // The report laid out off-screen, in the chosen format, from the rows it
    // shows and in their order; empty without an exporter or a laid-out report.
    QByteArray exportedReportData(const CustomReportPtr& report, const QVariantMap& options);
    const QVariantMap& exportInfo() const { return exportInfo_; }
    void setExportInfo(const QVariantMap& info) override { exportInfo_ = info; }
    const ReportChartSnapshot* exportedReportChart() const override;
    ReportViewController* reportViewController() const { return reportViewController_.get(); }
    ExportAccountsViewController* exportForm() const { return exportForm_.get(); }

    // ---- Online-bank refresh and problem reports (macTalloraViewController+OnlineBank.cpp) ----
    void refreshOnlineBankAccount(const ObjectPtr& account);
    void handleRefreshError(const ObjectPtr& account, const Error& error);
    void reportOBErrorWithCode(qint64 code, const QString& serviceId, const QString& customerId, const QString& refreshItemId,
                               const QString& accountId, const QString& bankId, const QString& reportedFrom);
    void onWrongObAccountBalanceAfterFetch(const Notification& n);
    void reportOBWrongAccountBalance(const ObjectPtr& account, const QString& reportedFrom);

    // The window's frame of the last run (kept in the standard defaults).
    void saveWindowFrame();
    void restoreWindowFrame();

    // Shows the main window before its content (the book is not needed):
    // its title, background, and the place and size of the last run (else
    // centred). The window loads into this frame later, and its menu bar
    // comes with the content (the bar's first text would wait for the fonts).
    void showWindowFrame();
    // The frame that shows while the window is not loaded yet, else null.
    platform::ui::Window* windowFrame() const { return frame_.get(); }

    // Window delegate
    // The close button quits, through the quit check: the window stays until the answer.
    bool windowShouldClose(platform::ui::Window* w) override;
    void windowWillClose(platform::ui::Window* w) override;
    void windowWillMiniaturize(platform::ui::Window* w) override;
    void windowDidDeminiaturize(platform::ui::Window* w) override;

protected:
    std::unique_ptr<platform::ui::Window> loadWindow() override;
    void windowDidLoad() override;

private:
    void registerLibraryEvents();
    void buildMainMenu();
    void showKeptAlert(std::shared_ptr<TLAlertView> alert);
    void runOnBudgetsWarningSelector(const QString& message);
    void showOnAccountBalanceBecomeNegativeSelector(const QString& message);
    void showScheduledTransactionDeleteAllertDelayed(const ObjectPtr& scheduled);
    void observeWrongBalance();
    void installDropTarget();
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
    std::unique_ptr<platform::ui::Window> frame_;

    // Events and alerts
    std::shared_ptr<TLAlertView> onSyncPasswordChangedLogoutAlertView_, transferInvisibleAccountAlertView_,
        deleteNoneRepeatableScheduledAlertView_, budgetAlertView_, talloraIsAvailableOnManyPlatformsAlertView_;
    QString onSyncPasswordChangedLogoutEmail_;
    ObjectPtr transferFromAccount_, transferToAccount_, scheduledTransactionToDelete_, negativeAccount_;
    bool signUpProcess_ = false;
    bool initialSyncProgressShown_ = false;
    bool unlockAfterPasswordAlert_ = false;
    std::unique_ptr<SideBarHooks> defaultSideBarHooks_;
    // Menus
    std::unique_ptr<platform::ui::Menu> mainMenu_;
    // Import, preview, connectivity
    // A new import wizard with this screen as its delegate; false (and the
    // reason told or logged) when the user has no accounts or the wizard is
    // not available.
    bool prepareImportWizard(const QString& asked);
    std::unique_ptr<ImportWizardSheetController> sheetController_;
    std::unique_ptr<DragOverlayWindow> dragOverlay_;
    std::unique_ptr<QObject> dropFilter_;
    std::vector<std::shared_ptr<PreviewImageItem>> qpItems_;
    int qpSelectedImageIndex_ = 0;
    std::unique_ptr<PreviewWindowController> preview_;
    // Export
    QVariantMap exportInfo_;
    std::unique_ptr<ReportViewController> reportViewController_;
    std::unique_ptr<ExportAccountsViewController> exportForm_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
