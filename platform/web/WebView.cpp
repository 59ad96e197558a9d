#include "platform/web/WebView.h"

#include "platform/foundation/LogSink.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHostAddress>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

namespace platform::web {

namespace {

// The canonical form of a local path; empty when it does not exist.
QString canonicalPath(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

bool isUnder(const QString& path, const QString& root)
{
    if (path.isEmpty() || root.isEmpty())
        return false;
    if (path == root)
        return true;
    return path.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
}

// What the log may say of a refused address: never its path or query, which
// may carry names or tokens.
QString addressForLog(const QUrl& url)
{
    return url.scheme() + QStringLiteral("://") + url.host();
}

} // namespace

bool NavigationPolicy::allowsUrl(const QUrl& url) const
{
    if (!url.isLocalFile()) {
        const QString scheme = url.scheme().toLower();
        const QHostAddress address(url.host());
        const bool loopback = url.host() == QLatin1String("localhost") || (!address.isNull() && address.isLoopback());
        if (url.host().isEmpty() || !(scheme == QLatin1String("https") || (scheme == QLatin1String("http") && loopback)))
            return false;
        const QString origin = url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
                                   .toString(QUrl::FullyEncoded).toLower();
        return allowedRemoteOrigins.contains(origin, Qt::CaseInsensitive) && url.userInfo().isEmpty();
    }
    const QString path = canonicalPath(url.toLocalFile());
    for (const QString& root : allowedLocalRoots)
        if (isUnder(path, canonicalPath(root)))
            return true;
    return false;
}

bool NavigationPolicy::isIntercepted(const QUrl& url) const
{
    return !interceptedScheme.isEmpty() && url.scheme().compare(interceptedScheme, Qt::CaseInsensitive) == 0;
}

class RequestFilter : public QWebEngineUrlRequestInterceptor {
public:
    explicit RequestFilter(WebView* owner) : m_owner(owner) {}

    // Runs on the main thread (the engine calls interceptors there).
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QUrl url = info.requestUrl();
        const NavigationPolicy& policy = m_owner->policy();
        if (policy.isIntercepted(url)) {
            info.block(true);
            if (policy.onInterceptedUrl)
                policy.onInterceptedUrl(url);
            return;
        }
        if (policy.allowsUrl(url))
            return;
        info.block(true);
        m_owner->refuse(url, "request outside the page's local roots");
    }

private:
    WebView* m_owner;
};

class WebPage : public QWebEnginePage {
public:
    WebPage(QWebEngineProfile* profile, WebView* owner) : QWebEnginePage(profile, owner), m_owner(owner)
    {
        connect(this, &QWebEnginePage::featurePermissionRequested, this,
                [this](const QUrl& origin, QWebEnginePage::Feature feature) {
                    setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
                });
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        const NavigationPolicy& policy = m_owner->policy();
        if (policy.isIntercepted(url)) {
            if (policy.onInterceptedUrl)
                policy.onInterceptedUrl(url);
            return false;
        }
        // The page the view itself loads.
        if (isMainFrame && type == NavigationTypeTyped && url == m_owner->m_pageUrl)
            return true;
        if (policy.onNavigationRequest && !policy.onNavigationRequest(url, int(type), isMainFrame))
            return false;
        if (policy.allowsNavigation && policy.allowsUrl(url))
            return true;
        m_owner->refuse(url, "navigation not allowed");
        return false;
    }

    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override
    {
        if (message.startsWith(WebView::messagePrefix())) {
            emit m_owner->pageMessage(m_owner->m_generation, message.mid(WebView::messagePrefix().size()));
            return;
        }
        if (level == ErrorMessageLevel)
            logMessage("Web", LogLevel::Warning, "Page script error at %@:%@: %@", QFileInfo(QUrl(source).path()).fileName(),
                       qint64(line), message);
    }

private:
    WebView* m_owner;
};

WebView::WebView(NavigationPolicy policy, QWidget* parent) : QWidget(parent), m_policy(std::move(policy))
{
    // A profile without a storage name keeps everything in memory.
    m_profile = new QWebEngineProfile(this);
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    m_profile->setSpellCheckEnabled(false);
    m_filter = std::make_unique<RequestFilter>(this);
    m_profile->setUrlRequestInterceptor(m_filter.get());

    QWebEngineSettings* settings = m_profile->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    settings->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
    settings->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    settings->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);

    m_page = new WebPage(m_profile, this);
    m_page->setBackgroundColor(Qt::white);
    connect(m_page, &QWebEnginePage::loadFinished, this, &WebView::onLoadFinished);
    connect(m_page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus:
            emit mainFrameLoadStarted(info.url());
            break;
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            emit mainFrameLoadSucceeded(info.url());
            break;
        case QWebEngineLoadingInfo::LoadFailedStatus:
            emit mainFrameLoadFailed(info.url(), QStringLiteral("load failed (%1 %2)").arg(int(info.errorDomain())).arg(info.errorCode()));
            break;
        case QWebEngineLoadingInfo::LoadStoppedStatus:
            break;
        }
    });

    m_view = new QWebEngineView(this);
    m_view->setPage(m_page);
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    m_view->setAcceptDrops(false);
    m_view->setGeometry(rect());
}

WebView::~WebView()
{
    m_generation = 0;
    // The page must go before its profile, the view before its page.
    delete m_view;
    m_view = nullptr;
    delete m_page;
    m_host.reset();
}

void WebView::setUserAgent(const QString& userAgent)
{
    m_profile->setHttpUserAgent(userAgent);
}

QString WebView::userAgent() const
{
    return m_profile->httpUserAgent();
}

QWebEnginePage* WebView::page() const
{
    return m_page;
}

bool WebView::isHostedOffscreen() const
{
    return m_host && m_view && m_view->parentWidget() == m_host.get();
}

quint64 WebView::loadPage(const QString& filePath, const QStringList& scripts)
{
    ++m_generation;
    const QUrl url = QUrl::fromLocalFile(QFileInfo(filePath).absoluteFilePath());
    if (!m_policy.allowsUrl(url)) {
        m_pageReady = false;
        refuse(url, "page outside the local roots");
        emit loadFailed(m_generation, QStringLiteral("page %1 is not an allowed local file").arg(QFileInfo(filePath).fileName()));
        return m_generation;
    }
    placeEngineView();
    m_pageUrl = url;
    m_scripts = scripts;
    m_loading = true;
    m_pageReady = false;
    m_page->load(url);
    return m_generation;
}

quint64 WebView::feedPage(const QStringList& scripts)
{
    if (!hasLoadedPage())
        return 0;
    ++m_generation;
    placeEngineView();
    m_scripts = scripts;
    evaluateNext(m_generation, 0);
    return m_generation;
}

quint64 WebView::loadUrl(const QUrl& url)
{
    ++m_generation;
    if (url.isLocalFile() || !m_policy.allowsUrl(url)) {
        m_pageReady = false;
        refuse(url, "outside page of an origin not allowed");
        emit loadFailed(m_generation, QStringLiteral("page %1 is not of an allowed origin").arg(url.host()));
        return m_generation;
    }
    placeEngineView();
    m_pageUrl = url;
    m_scripts.clear();
    m_loading = true;
    m_pageReady = false;
    m_page->load(url);
    return m_generation;
}

void WebView::stop()
{
    ++m_generation;
    m_loading = false;
    m_pageReady = false;
    m_scripts.clear();
    m_page->triggerAction(QWebEnginePage::Stop);
}

void WebView::onLoadFinished(bool ok)
{
    if (!m_loading)
        return;
    m_loading = false;
    const quint64 generation = m_generation;
    if (!ok) {
        emit loadFailed(generation, QStringLiteral("page %1 did not load").arg(m_pageUrl.fileName()));
        return;
    }
    m_pageReady = true;
    evaluateNext(generation, 0);
}

void WebView::evaluateNext(quint64 generation, int index)
{
    if (generation != m_generation)
        return;
    if (index >= m_scripts.size()) {
        emit scriptsEvaluated(generation);
        return;
    }
    // A thrown error comes back as text instead of going unnoticed. The
    // script's own var and function declarations stay global.
    const QString wrapped = QStringLiteral("try {\n") + m_scripts.at(index) +
                            QStringLiteral("\n;'tallora-ok';} catch (e) { 'tallora-error: ' + e; }");
    QPointer<WebView> self(this);
    m_page->runJavaScript(wrapped, [self, generation, index](const QVariant& result) {
        if (!self || generation != self->m_generation)
            return;
        const QString text = result.toString();
        if (text != QLatin1String("tallora-ok")) {
            emit self->loadFailed(generation, QStringLiteral("script %1 of %2 failed: %3")
                                                  .arg(index + 1)
                                                  .arg(self->m_pageUrl.fileName(),
                                                       text.isEmpty() ? QStringLiteral("no result") : text));
            return;
        }
        self->evaluateNext(generation, index + 1);
    });
}

void WebView::evaluate(quint64 generation, const QString& script, std::function<void(const QVariant&)> done)
{
    if (generation != m_generation)
        return;
    QPointer<WebView> self(this);
    m_page->runJavaScript(script, [self, generation, done = std::move(done)](const QVariant& result) {
        if (self && generation == self->m_generation && done)
            done(result);
    });
}

void WebView::refuse(const QUrl& url, const char* why)
{
    m_refused << url;
    logMessage("Web", LogLevel::Warning, "Refused %@: %s", addressForLog(url), why);
}

void WebView::placeEngineView()
{
    if (!m_view)
        return;
    if (isVisible()) {
        if (m_view->parentWidget() != this) {
            m_view->setParent(this);
            m_view->setGeometry(rect());
            m_view->show();
        }
        return;
    }
    if (!m_host) {
        // The engine paints only a view inside a mapped window, so the host is
        // mapped; it must still never be seen nor take a click or the focus:
        // no window manager places it, input passes through it, and it lies
        // beyond the top left of every screen (placeHost).
        m_host = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                                                        Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
        m_host->setAttribute(Qt::WA_DontShowOnScreen);
        m_host->setAttribute(Qt::WA_ShowWithoutActivating);
    }
    placeHost(size());
    if (m_view->parentWidget() != m_host.get()) {
        m_view->setParent(m_host.get());
        m_view->setGeometry(m_host->rect());
        m_view->show();
    }
    m_host->show();
}

void WebView::placeHost(const QSize& size)
{
    const QSize s = size.expandedTo(QSize(1, 1));
    QPoint beyond(0, 0);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        beyond = screen->virtualGeometry().topLeft();
    m_host->setGeometry(QRect(beyond - QPoint(s.width() + 64, s.height() + 64), s));
}

void WebView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    if (isHostedOffscreen())
        placeHost(size());
    if (m_view)
        m_view->setGeometry(QRect(QPoint(0, 0), m_view->parentWidget() == this ? size() : m_host->size()));
}

void WebView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (isHostedOffscreen()) {
        placeEngineView();
        m_host->hide();
    }
}

} // namespace platform::web
