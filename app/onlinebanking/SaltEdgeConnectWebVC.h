#pragma once
// The Salt Edge connect screen: asks the provider (through its client) for a
// one-time connect address, shows the provider's connect page in an
// SEWebView and follows the stages the page reports: "fetching" gives the
// login secret, "success" moves on to the account choice (new connection)
// or closes the screen (reconnect, refresh), "error" keeps the failed login
// for the clean-up on Back. The user's Salt Edge customer lives on the
// provider's placeholder bank; it is made on the first connection.
//
// Logins a new connection made at Salt Edge that no account took (the user
// left before choosing) are deleted there when a connect screen opens or
// shows again. Secrets and the page's reports never reach the log.
//
// A bank whose login page may not be shown inside the program: when the
// connect page moves on to an HTTPS page of another host, that page opens in
// the user's browser and the screen waits. The connect then ends at the
// screen's return address ("tallora://connect/<use>?state=<the screen's
// own>"), which the desktop hands to the program; the program passes it to
// handleOpenedURL(). Only a screen that waits for the browser takes it, and
// only with its own use and state; anything else is dropped with a log line.
#include "app/onlinebanking/OnlineBankConnectVC.h"
#include "app/onlinebanking/SEWebView.h"
#include "core/online/saltedge/SaltEdgeBankService.h"

class SaltEdgeConnectWebVC : public OnlineBankConnectVC, public SEWebViewDelegate {
    Q_OBJECT
public:
    static ScreenPtr createWithNavController(TLNavigationController* nav);
    static ScreenPtr createToReconnectBankUser(const std::shared_ptr<OnlineBankUser>& bankUser);
    static ScreenPtr createToRefreshAccount(const std::shared_ptr<TLAccount>& account);
    // Registers the screen under the Salt Edge service's id.
    static void registerPage();

    SaltEdgeConnectWebVC();
    ~SaltEdgeConnectWebVC() override;

    // The return addresses of the three uses, where the connect page goes
    // when it ends or the user leaves it; they name no host. The token
    // carries returnAddress(): the use's, with the screen's state.
    static QString newConnectionReturnAddress() { return QStringLiteral("tallora://connect/new"); }
    static QString refreshReturnAddress() { return QStringLiteral("tallora://connect/refresh"); }
    static QString reconnectReturnAddress() { return QStringLiteral("tallora://connect/reconnect"); }
    QString returnAddress() const;
    // Whether the address is this screen's return address (its use's, with
    // its state; the provider may add its own query entries).
    bool isOwnReturnAddress(const QUrl& url) const;

    // An opened "tallora://connect/..." address: handed to the screen that
    // waits for the browser with that use and state, which reads its
    // "login_secret" or "error_message". False when no screen took it.
    static bool handleOpenedURL(const QUrl& url);
    // The connect went on in the user's browser; the screen waits for its return.
    bool isWaitingForBrowser() const { return waitingForBrowser_; }
    // The script behind Next: presses the page's first submit button.
    static QString submitScript();

    const SaltEdgeBankConnectionInfoPtr& onlineBankConnectionInfo() const { return connection_; }
    SEWebView* connectWebView() { view(); return webView_; }
    // The token request's parameters for this screen's use.
    QJsonObject tokenParameters() const;

    void requestToken();
    void removeUnusedLoginSecrets();
    void loadConnectPageWithURLString(const QString& address);

    void tapBack() override;
    void tapNext(bool fromButton) override;
    void viewWillAppear(bool animated) override;

    // SEWebViewDelegate
    void webViewReceivedCallbackWithResponse(SEWebView*, const QJsonObject& callback) override;
    void webViewReceivedCallbackWithError(SEWebView*, const Error& error) override;
    void webViewDidFinishLoad(SEWebView*) override;
    void webViewDidFailLoadWithError(SEWebView*, const Error& error) override;
    bool webViewShouldStartLoadWithRequest(SEWebView*, const QUrl& url, int navigationType) override;

    // The customer secret of the user's placeholder bank; empty without one.
    static QString customerSecretOfPlaceholderBank();

protected:
    View* buildView() override;
    void viewDidLoad() override;

private:
    class BrowserReturn;
    std::shared_ptr<SaltEdgeBankService> seService() const;
    void continueInBrowser(const QUrl& url);
    void stopWaitingForBrowser();
    void takeBrowserReturn(const QUrl& url);
    void browserLoginFinished(const SELoginPtr& login);
    void browserLoginFailed(const QString& message);
    // The stages' endings, from the page or from the browser's return.
    void finishWithSuccess();
    void finishWithError();
    void requestTokenWithCustomerSecret(const QString& customerSecret);
    void tokenRequestFailed(const SEErrorPtr& error);
    void closeScreen();
    void pushAccountChoice();
    QString languageCode() const;

    SaltEdgeBankConnectionInfoPtr connection_;
    QPointer<SEWebView> webView_;
    QString failedLoginSecret_;
    QString failedCustomerSecret_;
    std::shared_ptr<TLViewController> nextPage_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool finished_ = false;
    // The state in the return address: the screen's own, unguessable.
    QString state_;
    bool waitingForBrowser_ = false;
    QPointer<platform::ui::TextField> browserNote_;
    std::shared_ptr<BrowserReturn> browserReturn_;
    std::shared_ptr<SEAPIRequestManager> browserPoll_;
};
