/*
 * Shows one connect page at a time and turns what its web view reports into calls to the owner.
 * loadConnectPage fixes the admitted origin and makes a fresh web view; a finished load then
 * records the origin shown, and reports and returns count while the two are equal. A report or
 * return address can arrive as a navigation request or as a load start, and both ways end in
 * handleCallbackURL or offerReturn. Failures from several signals meet in reportFailure, which
 * passes on one for a load.
 */
#include "app/onlinebanking/SEWebView.h"

#include "core/foundation/Logging.h"
#include "core/online/saltedge/SEURLAdditions.h"
#include "platform/web/WebView.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonValue>
#include <QResizeEvent>

namespace {

const QString kCallbackScheme = QStringLiteral("saltbridge");
// The platform's code of a JSON text that does not read.
constexpr int kJSONReadErrorCode = 3840;

QString originOf(const QUrl& url)
{
    // What is left is scheme, host and a port if one is written, in lower case, so that two
    // origins can be compared as plain text.
    return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString(QUrl::FullyEncoded).toLower();
}

// What the log may say of an address: scheme and host.
QString forLog(const QUrl& url)
{
    return url.scheme() + QStringLiteral("://") + url.host();
}

bool isLoopback(const QString& host)
{
    // A host name that is not a numeric address gives a null QHostAddress and no lookup is made,
    // so of the names only "localhost" passes.
    const QHostAddress address(host);
    return host == QLatin1String("localhost") || (!address.isNull() && address.isLoopback());
}

} // namespace

// The delegate is a borrowed pointer: an owner that goes first must clear it with
// setStateDelegate(nullptr).
SEWebView::SEWebView(const platform::ui::Rect& frame, SEWebViewDelegate* stateDelegate) : View(frame), delegate_(stateDelegate) {}

SEWebView::~SEWebView()
{
    delegate_ = nullptr;
}

QString SEWebView::userAgent()
{
    QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty())
        version = QStringLiteral("1");
    return QStringLiteral("iTallora/") + version;
}

QString SEWebView::connectOriginOf(const QUrl& url)
{
    // User information is refused too, because text before an "@" can make an address look like
    // that of another host. The empty result means refused.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return {};
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopback(url.host())))
        return originOf(url);
    return {};
}

void SEWebView::loadConnectPage(const QUrl& url)
{
    // The state of the page before is cleared first, so that an old shown origin cannot vouch for
    // reports of the new page and a new failure is reported again.
    origin_ = connectOriginOf(url);
    shownOrigin_.clear();
    offeredReturn_.clear();
    failed_ = false;
    if (web_)
        web_->deleteLater();
    web_ = nullptr;
    // After a refusal web_ stays null, and stopLoading and runScript do nothing.
    if (origin_.isEmpty()) {
        logMessage("SaltEdge", LogLevel::Warning, "SEWebView: connect page %@ refused (not HTTPS)", forLog(url));
        reportFailure(QStringLiteral("connect address not allowed"));
        return;
    }
    platform::web::NavigationPolicy policy;
    policy.allowedRemoteOrigins = {origin_};
    policy.allowsNavigation = true;
    policy.onNavigationRequest = [this](const QUrl& u, int type, bool isMainFrame) { return onNavigation(u, type, isMainFrame); };
    web_ = new platform::web::WebView(std::move(policy), this);
    web_->setUserAgent(userAgent());
    web_->setGeometry(0, 0, int(width()), int(height()));
    web_->show();
    connect(web_, &platform::web::WebView::loadFailed, this, [this](quint64, const QString& reason) { reportFailure(reason); });
    connect(web_, &platform::web::WebView::mainFrameLoadStarted, this, [this](const QUrl& u) {
        // This engine starts an unknown scheme's load without asking the
        // navigation policy: the main frame's report shows up here.
        if (u.scheme().compare(kCallbackScheme, Qt::CaseInsensitive) == 0) {
            handleCallbackURL(u, true);
            return;
        }
        if (u.scheme().compare(returnScheme(), Qt::CaseInsensitive) == 0) {
            // The page leaves through its return address: the owner decides, nothing loads.
            offerReturn(u);
            return;
        }
        // Only a real load rearms the failure report; the report and return addresses above leave
        // before this line.
        failed_ = false;
        logMessage("SaltEdge", LogLevel::Info, "SEWebView: loading %@", forLog(u));
    });
    connect(web_, &platform::web::WebView::mainFrameLoadSucceeded, this, [this](const QUrl& u) {
        // Set when a load has succeeded, so a report that comes before the first finished page is
        // dropped. It precedes the delegate call, which may ask for shownOrigin().
        shownOrigin_ = originOf(u);
        if (delegate_)
            delegate_->webViewDidFinishLoad(this);
    });
    connect(web_, &platform::web::WebView::mainFrameLoadFailed, this, [this](const QUrl& u, const QString& reason) {
        // Report and return addresses are not meant to load, so their failed load says nothing
        // about the page.
        if (u.scheme().compare(kCallbackScheme, Qt::CaseInsensitive) != 0 && u.scheme().compare(returnScheme(), Qt::CaseInsensitive) != 0)
            reportFailure(reason);
    });
    logMessage("SaltEdge", LogLevel::Info, "SEWebView: connect page %@", forLog(url));
    web_->loadUrl(url);
}

void SEWebView::stopLoading()
{
    if (web_)
        web_->stop();
}

void SEWebView::runScript(const QString& script)
{
    if (web_)
        web_->evaluate(web_->generation(), script);
}

bool SEWebView::onNavigation(const QUrl& url, int type, bool isMainFrame)
{
    // This comes before the test for the main frame, so that a report from an inner frame is
    // stopped as well; handleCallbackURL then drops it.
    if (url.scheme().compare(kCallbackScheme, Qt::CaseInsensitive) == 0) {
        handleCallbackURL(url, isMainFrame);
        return false;
    }
    if (!isMainFrame)
        return true;
    if (url.scheme().compare(returnScheme(), Qt::CaseInsensitive) == 0) {
        offerReturn(url);
        return false;
    }
    logMessage("SaltEdge", LogLevel::Info, "SEWebView: navigation to %@", forLog(url));
    // Without a delegate the move is allowed here.
    return !delegate_ || delegate_->webViewShouldStartLoadWithRequest(this, url, type);
}

void SEWebView::offerReturn(const QUrl& url)
{
    // The engine may report one move both as a navigation and as a load start.
    if (url == offeredReturn_)
        return;
    // A repeat of this address is ignored until loadConnectPage clears it.
    offeredReturn_ = url;
    logMessage("SaltEdge", LogLevel::Info, "SEWebView: return to %@", forLog(url));
    // The delegate's answer is not used: the address does not load either way.
    if (delegate_ && !origin_.isEmpty() && shownOrigin_ == origin_)
        delegate_->webViewShouldStartLoadWithRequest(this, url, 0);
}

void SEWebView::handleCallbackURL(const QUrl& url, bool isMainFrame)
{
    // Only the connect page itself reports: its main frame, while it shows the connect origin.
    if (!isMainFrame || origin_.isEmpty() || shownOrigin_ != origin_) {
        logMessage("SaltEdge", LogLevel::Warning, "SEWebView: report dropped (not from the connect page)");
        return;
    }
    if (!se_isCallbackURL(url)) {
        // Another host of the scheme: an ordinary navigation, which never loads.
        if (delegate_)
            delegate_->webViewShouldStartLoadWithRequest(this, url, 0);
        return;
    }
    QString jsonError;
    const std::optional<QJsonValue> value = se_callbackParametersWithError(url, &jsonError);
    // No value and no error text means there is nothing to tell, and the report is dropped without
    // a call.
    if (!value) {
        if (!jsonError.isEmpty() && delegate_)
            delegate_->webViewReceivedCallbackWithError(this, Error(QStringLiteral("SEErrorDomain"), kJSONReadErrorCode, jsonError));
        return;
    }
    // toObject gives an empty object for a value of another type, so the fields can be read before
    // isObject is tested below.
    const QJsonObject callback = value->toObject();
    const QJsonObject data = callback.value(QStringLiteral("data")).toObject();
    // "secret" has to be a string, whereas the two ids count by being there, whatever their JSON
    // type.
    const bool hasLogin = data.value(QStringLiteral("secret")).isString() || data.contains(QStringLiteral("login_id")) ||
                          data.contains(QStringLiteral("duplicated_login_id"));
    if (!value->isObject() || !data.value(QStringLiteral("stage")).isString() || !hasLogin) {
        logMessage("SaltEdge", LogLevel::Info, "SEWebView: report without stage or login dropped");
        return;
    }
    if (delegate_)
        delegate_->webViewReceivedCallbackWithResponse(this, callback);
}

void SEWebView::reportFailure(const QString& reason)
{
    // One failed load can raise both loadFailed and mainFrameLoadFailed; the first one wins.
    if (failed_)
        return;
    failed_ = true;
    // The reason names no address (the web view's own texts name files and hosts only).
    logMessage("SaltEdge", LogLevel::Warning, "SEWebView: connect page failed: %@", reason);
    if (delegate_)
        delegate_->webViewDidFailLoadWithError(this, Error(QStringLiteral("SEErrorDomain"), -1, reason));
}

void SEWebView::resizeEvent(QResizeEvent* e)
{
    // The web view has no layout of its own here, so it is given the new size by hand.
    View::resizeEvent(e);
    if (web_)
        web_->setGeometry(0, 0, int(width()), int(height()));
}
