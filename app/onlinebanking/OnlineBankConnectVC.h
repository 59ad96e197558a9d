#pragma once
// The connect screen of a bank-data provider: the wizard page through which
// the user logs in to a bank. One screen serves three uses, told apart by
// its fields: reconnect (onlineBankUserToReconnect set), refresh
// (accountToRefresh set) and a new connection (neither).
//
// How a provider's screen plugs in:
//   1. Derive from OnlineBankConnectVC. Give it the three class factories
//      createWithNavController (new connection, continue-in-background
//      hidden), createToReconnectBankUser and createToRefreshAccount (both
//      show that button), each answering a std::shared_ptr to the screen.
//   2. Build the view in buildView() on buildConnectPage(): it gives the
//      title, the bottom bar (Back, Next, Continue in background), the spinner
//      and the failure panel; the screen lays its own content into
//      contentFrame(). Implement tapBack() and tapNext(); Return and Escape
//      and the buttons reach them through the base, and Next does nothing
//      while a request runs (showActivityIndicator .. hideActivityIndicator).
//   3. Register the screen under its provider's service id once, before the
//      first connect: registerPage<YourScreen>(YourService::serviceId()),
//      from app/main.cpp. createForOnlineService() then finds it; an id with
//      no registered screen gives none.
//   4. Report the outcome to onlineBankConnectDelegate() (the manager, for
//      screens it presented): success before moving on or closing, cancel
//      after closing, failure with the two flags (shown an alert, closed).
//      A screen that failed to load shows showFailure(): spinner off, the
//      message, Back.
//   5. Hold the machine awake through holdKeepAwake(): one hold per screen,
//      released by releaseKeepAwake(), by the screen's end and by Back.
//
// Everything runs on the main thread.
#include "app/toolkit/TLNavigationController.h"
#include "platform/foundation/Error.h"
#include "platform/ui/Controls.h"

#include <QPointer>
#include <functional>
#include <map>
#include <memory>

class OnlineBankService;
class OnlineBankConnectionInfo;
class OnlineBankInfo;
class OnlineBankUser;
class TLAccount;
class CreateAccountWizardPageViewControllerDelegate;
class OnlineBankConnectVC;

// Who hears a screen's outcome: the manager, for the screens it presents.
// Every callback is optional (the defaults do nothing).
class OnlineBankConnectVCDelegate {
public:
    virtual ~OnlineBankConnectVCDelegate() = default;
    // The user pressed Continue in background.
    virtual void onlineBankConnectVCWantContinueInGB(OnlineBankConnectVC*) {}
    // The login, reconnect or refresh succeeded; sent before the screen closes or moves on.
    virtual void onlineBankConnectVCDidFinishedWithSuccess(OnlineBankConnectVC*) {}
    // The user went back; the screen has already closed itself.
    virtual void onlineBankConnectVCCalnceled(OnlineBankConnectVC*) {}
    // A step failed: didShowAlert, the screen showed the error itself;
    // isDismissed, the screen closed itself.
    virtual void onlineBankConnectVC(OnlineBankConnectVC*, const Error&, bool /*didShowAlert*/, bool /*isDismissed*/) {}
};

class OnlineBankConnectVC : public WizardPageViewController {
    Q_OBJECT
public:
    enum class Use { NewConnection, Reconnect, Refresh };

    using ScreenPtr = std::shared_ptr<OnlineBankConnectVC>;
    // A provider's three factories.
    struct Page {
        std::function<ScreenPtr(TLNavigationController*)> createWithNavController;
        std::function<ScreenPtr(const std::shared_ptr<OnlineBankUser>&)> createToReconnectBankUser;
        std::function<ScreenPtr(const std::shared_ptr<TLAccount>&)> createToRefreshAccount;
    };

    explicit OnlineBankConnectVC(const QString& nibName = {});
    ~OnlineBankConnectVC() override;

    // ---- Registry of provider screens, keyed by service id
    static void registerPageForService(const QString& serviceId, Page page);
    template <typename Screen>
    static void registerPage(const QString& serviceId)
    {
        registerPageForService(serviceId, Page{&Screen::createWithNavController, &Screen::createToReconnectBankUser,
                                               &Screen::createToRefreshAccount});
    }
    static void unregisterPageForService(const QString& serviceId);
    static bool hasPageForService(const QString& serviceId);

    // ---- Factories by service id; none for an id without a registered screen
    // A new connection; onlineBankService is set to a fresh service of the id.
    static ScreenPtr createForOnlineService(const QString& serviceId, TLNavigationController* navController);
    static ScreenPtr createForOnlineService(const QString& serviceId, const std::shared_ptr<OnlineBankUser>& bankUser);
    static ScreenPtr createForOnlineService(const QString& serviceId, const std::shared_ptr<TLAccount>& account);

    // ---- Fields
    OnlineBankConnectVCDelegate* onlineBankConnectDelegate() const { return connectDelegate_; }
    void setOnlineBankConnectDelegate(OnlineBankConnectVCDelegate* d) { connectDelegate_ = d; }
    const std::shared_ptr<OnlineBankService>& onlineBankService() const { return service_; }
    void setOnlineBankService(const std::shared_ptr<OnlineBankService>& s) { service_ = s; }
    const std::shared_ptr<OnlineBankInfo>& onlineBankInfo() const { return bankInfo_; }
    void setOnlineBankInfo(const std::shared_ptr<OnlineBankInfo>& b) { bankInfo_ = b; }
    const std::shared_ptr<TLAccount>& accountToRefresh() const { return accountToRefresh_; }
    void setAccountToRefresh(const std::shared_ptr<TLAccount>& a) { accountToRefresh_ = a; }
    const std::shared_ptr<OnlineBankUser>& onlineBankUserToReconnect() const { return bankUserToReconnect_; }
    void setOnlineBankUserToReconnect(const std::shared_ptr<OnlineBankUser>& u) { bankUserToReconnect_ = u; }
    CreateAccountWizardPageViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(CreateAccountWizardPageViewControllerDelegate* d) { delegate_ = d; }
    const std::shared_ptr<TLAccount>& accountToConnect() const { return accountToConnect_; }
    void setAccountToConnect(const std::shared_ptr<TLAccount>& a) { accountToConnect_ = a; }
    TLNavigationController* navController() const { return navController_; }
    void setNavController(TLNavigationController* n) { navController_ = n; }
    Use use() const;
    // The bank user whose login this screen renews or refreshes; none for a new connection.
    std::shared_ptr<OnlineBankUser> bankUserOfScreen() const;

    // ---- Actions
    // Continue in background: tells the delegate.
    void tapContinueRefreshOnBackground();
    virtual void tapBack() = 0;
    // fromButton: the user pressed Next (or Return); false: the screen moves on by itself.
    virtual void tapNext(bool fromButton) = 0;

    // ---- Screen operations
    virtual void showActivityIndicator();
    virtual void hideActivityIndicator();
    // A request of the screen runs: Next does nothing meanwhile.
    bool isRequestRunning() const { return requestRunning_; }
    // The toolkit's alert with one "BTN_OK" button.
    virtual void showAlertWithTitle(const QString& title, const QString& message);
    // Closes the screen's modal window (always animated); a pushed screen stays.
    virtual void dismissViewControllerAnimated(bool animated);
    // Whether the screen sits in a modal window of its own.
    bool isShownModally() const;
    // Load failure: spinner off, the message in place of the content, Next
    // disabled; Back stays.
    void showFailure(const QString& message);
    bool isShowingFailure() const;
    QString failureMessage() const;

    // One keep-awake hold per screen.
    void holdKeepAwake();
    void releaseKeepAwake();
    bool holdsKeepAwake() const { return keepAwake_; }

    // Return is Next, Escape is Back.
    bool processKeyPressing(QKeyEvent* event) override;

    // ---- Outlets of the common layout
    platform::ui::Button* backButton() { view(); return backButton_; }
    platform::ui::Button* nextButton() { view(); return nextButton_; }
    platform::ui::Button* continueInBackgroundButton() { view(); return continueButton_; }
    platform::ui::ProgressIndicator* progressIndicator() { view(); return spinner_; }

    // The size of every connect screen.
    static platform::ui::Size pageSize() { return {760, 560}; }
    // The bold title of a connect page, across its top.
    static TLTextField* makeTitleLabel(const QString& text);
    // A connect page's root view, of pageSize() in the pages' colour, with
    // the title label across its top, which becomes the page's.
    static TLView* makePageRoot(WizardPageViewController* page, const QString& title);
    // The bottom bar of the connect wizard's pages (Back on the left, a
    // middle button, Next on the right) and the spinner in the middle, added
    // to a page's root view of pageSize().
    struct PageBar {
        platform::ui::Button* back = nullptr;
        platform::ui::Button* middle = nullptr;
        platform::ui::Button* next = nullptr;
        platform::ui::ProgressIndicator* spinner = nullptr;
    };
    static PageBar addPageBar(View* root, std::function<void()> back, std::function<void()> middle, std::function<void()> next);

protected:
    // The common layout: title, bottom bar, spinner and failure panel.
    View* buildConnectPage(const QString& titleKey);
    // Where the screen's own content goes.
    Rect contentFrame() const;
    View* rootView() const { return root_; }
    void setContinueInBackgroundShown(bool shown);
    // Runs tapNext(true) unless a request runs or the screen shows a failure.
    void nextFromUser();
    // Pushes the choice of the accounts a new connection brings, as the page
    // after this one; null when the screen is in no navigation.
    std::shared_ptr<TLViewController> pushAccountChoice(const std::shared_ptr<OnlineBankService>& service,
                                                        const std::shared_ptr<OnlineBankConnectionInfo>& connection);

private:
    OnlineBankConnectVCDelegate* connectDelegate_ = nullptr;
    std::shared_ptr<OnlineBankService> service_;
    std::shared_ptr<OnlineBankInfo> bankInfo_;
    std::shared_ptr<TLAccount> accountToRefresh_;
    std::shared_ptr<OnlineBankUser> bankUserToReconnect_;
    CreateAccountWizardPageViewControllerDelegate* delegate_ = nullptr;
    std::shared_ptr<TLAccount> accountToConnect_;
    QPointer<TLNavigationController> navController_;

    QPointer<View> root_;
    QPointer<platform::ui::Button> backButton_;
    QPointer<platform::ui::Button> nextButton_;
    QPointer<platform::ui::Button> continueButton_;
    QPointer<platform::ui::ProgressIndicator> spinner_;
    QPointer<platform::ui::TextField> failureLabel_;
    bool continueShown_ = false;
    bool requestRunning_ = false;
    bool keepAwake_ = false;
};
