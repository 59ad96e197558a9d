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

    // The return addresses that stand for the user leaving the connect page;
    // they name no real host.
    static QString newConnectionReturnAddress() { return QStringLiteral("https://return.tallora.invalid/connect/new"); }
    static QString refreshReturnAddress() { return QStringLiteral("https://return.tallora.invalid/connect/refresh"); }
    static QString reconnectReturnAddress() { return QStringLiteral("https://return.tallora.invalid/connect/reconnect"); }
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
    std::shared_ptr<SaltEdgeBankService> seService() const;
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
};
