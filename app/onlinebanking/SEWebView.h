#pragma once
// The Salt Edge connect page in the program's web view. The page reports its
// stages by navigating its main frame to "saltbridge://connect/<JSON>"; the
// view hands each such report to its owner and never loads it.
//
// Policy, on top of the web view's own locking down:
// - only the connect page's origin loads (HTTPS; plain HTTP only on the
//   loopback host, for local test pages); the page may move within it;
// - a report counts only when the main frame asks for it while the page
//   shown is on that origin, and its JSON is an object whose "data" holds a
//   "stage" and a login reference; anything else is dropped (a frame of
//   another origin cannot fake a stage);
// - a main-frame move to an address of the program's own scheme ("tallora",
//   the return address the page leaves through) is never loaded: it is
//   offered to the owner like any navigation;
// - every failed load, also one that fails before any data arrives, reaches
//   the owner;
// - the log gets the scheme and host of a navigation only, never its path,
//   query or a report's content (they carry the connect token and secrets).
//
// Every request carries the user agent "iTallora/" and the build version.
#include "platform/foundation/Error.h"
#include "platform/ui/View.h"
#include "platform/web/WebView.h"

#include <QJsonObject>
#include <QPointer>
#include <QUrl>

class SEWebView;

class SEWebViewDelegate {
public:
    virtual ~SEWebViewDelegate() = default;
    virtual void webViewReceivedCallbackWithResponse(SEWebView*, const QJsonObject& /*callback*/) {}
    virtual void webViewReceivedCallbackWithError(SEWebView*, const Error& /*error*/) {}
    virtual void webViewDidFinishLoad(SEWebView*) {}
    virtual void webViewDidFailLoadWithError(SEWebView*, const Error& /*error*/) {}
    // Navigations of the page's main frame to another address; false keeps it from loading.
    virtual bool webViewShouldStartLoadWithRequest(SEWebView*, const QUrl& /*url*/, int /*navigationType*/) { return true; }
};

class SEWebView : public platform::ui::View {
    Q_OBJECT
public:
    explicit SEWebView(const platform::ui::Rect& frame = {}, SEWebViewDelegate* stateDelegate = nullptr);
    ~SEWebView() override;

    SEWebViewDelegate* stateDelegate() const { return delegate_; }
    void setStateDelegate(SEWebViewDelegate* d) { delegate_ = d; }

    // Shows the connect page; its origin becomes the one the view admits.
    // An address that is not HTTPS (or HTTP on the loopback host) fails at once.
    void loadConnectPage(const QUrl& url);
    void stopLoading();
    // Runs a script in the page shown (the connect page's own form).
    void runScript(const QString& script);

    // The user agent of every request.
    static QString userAgent();
    // The origin a connect address admits ("https://host[:port]"); empty when
    // the address may not be shown.
    static QString connectOriginOf(const QUrl& url);
    // Handles a report address as the main frame's navigation (also for tests).
    void handleCallbackURL(const QUrl& url, bool isMainFrame);

    platform::web::WebView* webView() const { return web_; }
    // The origin of the page shown; empty while none is.
    QString shownOrigin() const { return shownOrigin_; }
    // The origin of the connect page asked for; empty before one.
    QString connectOrigin() const { return origin_; }
    // The program's own scheme, that of the return addresses.
    static QString returnScheme() { return QStringLiteral("tallora"); }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void reportFailure(const QString& reason);
    bool onNavigation(const QUrl& url, int type, bool isMainFrame);
    void offerReturn(const QUrl& url);

    SEWebViewDelegate* delegate_ = nullptr;
    QPointer<platform::web::WebView> web_;
    QString origin_;       // the connect page's origin
    QString shownOrigin_;  // the origin of the page the main frame shows
    bool failed_ = false;  // the current load's failure was reported
    QUrl offeredReturn_;   // the return address last offered to the owner
};
