#pragma once
// The process's keeper of reconnect and refresh screens: it presents them for
// the refresh entry (over the main window) or on a navigation stack, finds
// the running screen of a bank login so that a second refresh shows it again
// instead of starting anew, lets a screen go on in the background, and raises
// "LBL_LOGIN_ERROR_UNEXPECTED" with Details when a screen fails there.
//
// A tracking record keeps its screen alive; a record that leaves the list
// (success, cancel, a failure after which the screen closed itself, Cancel of
// the background-failure alert) lets go of its screen one second later, so
// that a screen is never destroyed inside its own callback.
//
// Main thread only.
#include "app/onlinebanking/OnlineBankConnectVC.h"
#include "app/shell/ShellPeers.h"

#include <QPointer>
#include <memory>
#include <vector>

class TLNavigationController;

struct OnlineBankConnectedVCInfo {
    std::shared_ptr<OnlineBankConnectVC> onlineBankConnectVC;
    bool isPresented = false;
    QPointer<TLNavigationController> presentedInNavigationViewController;
    QPointer<TLViewController> presentedInViewController;
};
using OnlineBankConnectedVCInfoPtr = std::shared_ptr<OnlineBankConnectedVCInfo>;

class OnlineBankConnectVCManager : public OnlineBankConnectScreens, public OnlineBankConnectVCDelegate {
public:
    OnlineBankConnectVCManager();
    ~OnlineBankConnectVCManager() override;

    // The process's manager: the one set, else one made on first use.
    static OnlineBankConnectVCManager* sharedManager();
    // Sets the process's manager and hands it to the shell's refresh entry
    // (null: none, the shell shows no screens).
    static void setSharedManager(std::shared_ptr<OnlineBankConnectVCManager> manager);

    void presentOnlineBankConnectVC(const std::shared_ptr<OnlineBankConnectVC>& screen, TLNavigationController* navigationController);
    void presentOnlineBankConnectVC(const std::shared_ptr<OnlineBankConnectVC>& screen, TLViewController* rootViewController);

    std::shared_ptr<OnlineBankConnectVC> getOnlineBankConnectVCForBankUser(const std::shared_ptr<OnlineBankUser>& bankUser);
    std::shared_ptr<OnlineBankConnectVC> getOrCreateOnlineBankConnectVCForBankUserReconnect(const std::shared_ptr<OnlineBankUser>& bankUser);
    std::shared_ptr<OnlineBankConnectVC> getOrCreateOnlineBankConnectVCForAccountRefresh(const std::shared_ptr<TLAccount>& account);
    OnlineBankConnectedVCInfoPtr getOnlineBankConnectVCInfoForConnectVC(const OnlineBankConnectVC* screen) const;
    const std::vector<OnlineBankConnectedVCInfoPtr>& onlineBankConnectControllersInfoArray() const { return records_; }

    // Seconds a record that left the list still holds its screen.
    static constexpr int kReleaseDelayMs = 1000;

    // OnlineBankConnectScreens (the shell's refresh entry)
    TLViewController* getOnlineBankConnectVCForBankUser(const ObjectPtr& bankUser) override;
    TLViewController* getOrCreateOnlineBankConnectVCForBankUserReconnect(const ObjectPtr& bankUser) override;
    TLViewController* getOrCreateOnlineBankConnectVCForAccountRefresh(const ObjectPtr& account) override;
    void presentOnlineBankConnectVC(TLViewController* screen, TLViewController* root) override;
    // To the connect screen that waits for the user's browser with that address.
    bool handleOpenURL(const QUrl& url) override;

    // OnlineBankConnectVCDelegate
    void onlineBankConnectVCWantContinueInGB(OnlineBankConnectVC* screen) override;
    void onlineBankConnectVCDidFinishedWithSuccess(OnlineBankConnectVC* screen) override;
    void onlineBankConnectVCCalnceled(OnlineBankConnectVC* screen) override;
    void onlineBankConnectVC(OnlineBankConnectVC* screen, const Error& error, bool didShowAlert, bool isDismissed) override;

private:
    OnlineBankConnectedVCInfoPtr recordFor(const std::shared_ptr<OnlineBankConnectVC>& screen);
    void removeRecord(const OnlineBankConnectedVCInfoPtr& record);
    void showAgain(const OnlineBankConnectedVCInfoPtr& record);
    // A screen made for the shell and not presented yet: held until it is
    // presented or another one is made.
    std::shared_ptr<OnlineBankConnectVC> keepUnpresented(std::shared_ptr<OnlineBankConnectVC> screen);

    std::vector<OnlineBankConnectedVCInfoPtr> records_;
    std::shared_ptr<OnlineBankConnectVC> unpresented_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
