/*
 * Shows web pages through an engine module loaded on demand and decides by the navigation policy
 * what each page may request or navigate to. loadPage and loadUrl check the address and hand it to
 * startLoad; when the engine reports the end of the load, the scripts run one after another until
 * scriptsEvaluated or loadFailed is emitted. Loads, feeds and stops raise m_generation, and a
 * script result that carries an older generation is dropped. The engine's view sits in this widget
 * while it is visible; a load or feed made while it is hidden puts that view in an offscreen host
 * window.
 */
#include "platform/web/WebView.h"

#include "platform/foundation/LogSink.h"
#include "platform/system/ModuleEntry.h"
#include "platform/web/WebEngineBackend.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHostAddress>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>

namespace platform::web {

namespace {

// The canonical form of a local path; empty when it does not exist.
QString canonicalPath(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

bool isUnder(const QString& path, const QString& root)
{
    // A file or root that does not exist has an empty canonical path and must match nothing: an
    // empty root would otherwise become "/" below and take in every absolute path.
    if (path.isEmpty() || root.isEmpty())
        return false;
    if (path == root)
        return true;
    // The separator keeps siblings out: with the root /data/page, /data/page/a.js is inside but
    // /data/page-old/a.js is not. The root "/" already ends in one and gets no second.
    return path.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
}

// What the log may say of a refused address: never its path or query, which
// may carry names or tokens.
QString addressForLog(const QUrl& url)
{
    return url.scheme() + QStringLiteral("://") + url.host();
}

} // namespace

// Outside local files, https may name any host and http only a loopback one, and in both cases the
// origin must also be listed.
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
    // Both sides are canonical, so ".." and symbolic links are resolved first: a link inside a
    // root that points outside it is judged by its target.
    const QString path = canonicalPath(url.toLocalFile());
    for (const QString& root : allowedLocalRoots)
        if (isUnder(path, canonicalPath(root)))
            return true;
    return false;
}

bool NavigationPolicy::isIntercepted(const QUrl& url) const
{
    // Without the empty check, an address with no scheme would equal an unset interceptedScheme
    // and be swallowed.
    return !interceptedScheme.isEmpty() && url.scheme().compare(interceptedScheme, Qt::CaseInsensitive) == 0;
}

namespace {

// The engine module's entry, loaded once, from beside this process's
// libTalloraPlatform.so; none (and one log line) when it cannot be.
MakeWebEngineBackend engineMaker()
{
    // A null result is kept too, so after a failed load later views do not try again in this
    // process.
    static const auto make = reinterpret_cast<MakeWebEngineBackend>(
        platform::moduleEntry(platform::platformModulePath(QStringLiteral("libTalloraWebEngine.so")), kMakeWebEngineBackendSymbol, "Web"));
    return make;
}

} // namespace

// The hooks hold a bare this, so the engine must not outlive the view. Without an engine the view
// still exists, and an allowed load ends in loadFailed.
WebView::WebView(NavigationPolicy policy, QWidget* parent) : QWidget(parent), m_policy(std::move(policy))
{
    WebEngineHooks hooks;
    hooks.blocksRequest = [this](const QUrl& url) { return blocksRequest(url); };
    hooks.acceptsNavigation = [this](const QUrl& url, int type, bool isMainFrame, bool typed) {
        return acceptsNavigation(url, type, isMainFrame, typed);
    };
    hooks.consoleMessage = [this](const QString& message, bool isError, int line, const QString& source) {
        consoleMessage(message, isError, line, source);
    };
    hooks.loadFinished = [this](bool ok) { onLoadFinished(ok); };
    hooks.loadingChanged = [this](WebEngineHooks::Load state, const QUrl& url, const QString& reason) {
        switch (state) {
        case WebEngineHooks::Load::Started:
            emit mainFrameLoadStarted(url);
            break;
        case WebEngineHooks::Load::Succeeded:
            emit mainFrameLoadSucceeded(url);
            break;
        case WebEngineHooks::Load::Failed:
            emit mainFrameLoadFailed(url, reason);
            break;
        }
    };
    if (const MakeWebEngineBackend make = engineMaker())
        m_engine.reset(make(this, std::move(hooks)));
    if (QWidget* view = engineWidget())
        view->setGeometry(rect());
}

WebView::~WebView()
{
    // The QPointer guards in the script callbacks are still set at this point; the changed
    // generation is what makes a callback run during the teardown do nothing.
    m_generation = 0;
    // The engine goes before the host, because its view may be the host's child and would be
    // deleted with it while m_engine still refers to it.
    m_engine.reset();
    m_host.reset();
}

QWidget* WebView::engineWidget() const
{
    return m_engine ? m_engine->widget() : nullptr;
}

QWebEngineView* WebView::engineView() const
{
    return m_engine ? m_engine->engineView() : nullptr;
}

// Interception comes first: such a request is blocked whether or not a callback is set, and is not
// recorded as refused.
bool WebView::blocksRequest(const QUrl& url)
{
    if (m_policy.isIntercepted(url)) {
        if (m_policy.onInterceptedUrl)
            m_policy.onInterceptedUrl(url);
        return true;
    }
    if (m_policy.allowsUrl(url))
        return false;
    refuse(url, "request outside the page's local roots");
    return true;
}

// The order matters. The view's own page passes even when allowsNavigation is off, since its
// address was checked before the load. onNavigationRequest can veto without a log line, but its
// consent is not enough: the policy must still allow both navigation and the address.
bool WebView::acceptsNavigation(const QUrl& url, int navigationType, bool isMainFrame, bool typed)
{
    if (m_policy.isIntercepted(url)) {
        if (m_policy.onInterceptedUrl)
            m_policy.onInterceptedUrl(url);
        return false;
    }
    // The page the view itself loads.
    if (isMainFrame && typed && url == m_pageUrl)
        return true;
    if (m_policy.onNavigationRequest && !m_policy.onNavigationRequest(url, navigationType, isMainFrame))
        return false;
    if (m_policy.allowsNavigation && m_policy.allowsUrl(url))
        return true;
    refuse(url, "navigation not allowed");
    return false;
}

void WebView::consoleMessage(const QString& message, bool isError, int line, const QString& source)
{
    // Console lines with the prefix are the page's channel to the program; they go out without the
    // prefix, under the current generation, and are not logged.
    if (message.startsWith(messagePrefix())) {
        emit pageMessage(m_generation, message.mid(messagePrefix().size()));
        return;
    }
    if (isError)
        logMessage("Web", LogLevel::Warning, "Page script error at %@:%@: %@", QFileInfo(QUrl(source).path()).fileName(), qint64(line), message);
}

void WebView::setUserAgent(const QString& userAgent)
{
    if (m_engine)
        m_engine->setUserAgent(userAgent);
}

QString WebView::userAgent() const
{
    return m_engine ? m_engine->userAgent() : QString();
}

QWebEnginePage* WebView::page() const
{
    return m_engine ? m_engine->page() : nullptr;
}

bool WebView::isHostedOffscreen() const
{
    QWidget* view = engineWidget();
    return m_host && view && view->parentWidget() == m_host.get();
}

quint64 WebView::loadPage(const QString& filePath, const QStringList& scripts)
{
    // Raised before the check, so even a refused page makes pending script results stale. On
    // refusal loadFailed is emitted before the caller has the returned number.
    ++m_generation;
    const QUrl url = QUrl::fromLocalFile(QFileInfo(filePath).absoluteFilePath());
    if (!m_policy.allowsUrl(url)) {
        m_pageReady = false;
        refuse(url, "page outside the local roots");
        emit loadFailed(m_generation, QStringLiteral("page %1 is not an allowed local file").arg(QFileInfo(filePath).fileName()));
        return m_generation;
    }
    return startLoad(url, scripts);
}

// Runs new scripts in the page already loaded, without reloading it; 0 means there is none. A
// script of the earlier list that is still running may finish, but its result is ignored and its
// successors do not start.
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
    // Local files are refused here even under an allowed root; they go through loadPage.
    if (url.isLocalFile() || !m_policy.allowsUrl(url)) {
        m_pageReady = false;
        refuse(url, "outside page of an origin not allowed");
        emit loadFailed(m_generation, QStringLiteral("page %1 is not of an allowed origin").arg(url.host()));
        return m_generation;
    }
    return startLoad(url, {});
}

quint64 WebView::startLoad(const QUrl& url, const QStringList& scripts)
{
    m_pageReady = false;
    if (!m_engine) {
        emit loadFailed(m_generation, QStringLiteral("the web engine is not available"));
        return m_generation;
    }
    placeEngineView();
    // Set before load() because acceptsNavigation compares against m_pageUrl, and m_loading
    // likewise so that a prompt finish is not ignored.
    m_pageUrl = url;
    m_scripts = scripts;
    m_loading = true;
    m_engine->load(url);
    return m_generation;
}

void WebView::stop()
{
    // The state changes before the engine is told, so a finish it reports because of the stop is
    // ignored and no loadFailed follows.
    ++m_generation;
    m_loading = false;
    m_pageReady = false;
    m_scripts.clear();
    if (m_engine)
        m_engine->stop();
}

void WebView::onLoadFinished(bool ok)
{
    // Only the first finish after startLoad counts; later ones, such as from navigations within
    // the page, do not run the scripts again.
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

// With two scripts, index 0 runs, its answer starts index 1, and that answer calls with index 2,
// which equals the size and emits scriptsEvaluated. An empty list emits it at once; a failure ends
// the chain.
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
    m_engine->runJavaScript(wrapped, [self, generation, index](const QVariant& result) {
        if (!self || generation != self->m_generation)
            return;
        const QString text = result.toString();
        // Anything but the marker is a failure, including an empty result, as a script that does
        // not parse never reaches the catch.
        if (text != QLatin1String("tallora-ok")) {
            // The file name and the text are filled in by one arg call, so a "%3" within the name
            // is not taken for a placeholder.
            emit self->loadFailed(generation, QStringLiteral("script %1 of %2 failed: %3")
                                                  .arg(index + 1)
                                                  .arg(self->m_pageUrl.fileName(),
                                                       text.isEmpty() ? QStringLiteral("no result") : text));
            return;
        }
        self->evaluateNext(generation, index + 1);
    });
}

// done is not called when the generation is stale, before or after the script runs, or when there
// is no engine, so callers must not wait for it.
void WebView::evaluate(quint64 generation, const QString& script, std::function<void(const QVariant&)> done)
{
    if (generation != m_generation || !m_engine)
        return;
    QPointer<WebView> self(this);
    m_engine->runJavaScript(script, [self, generation, done = std::move(done)](const QVariant& result) {
        if (self && generation == self->m_generation && done)
            done(result);
    });
}

void WebView::refuse(const QUrl& url, const char* why)
{
    // The list keeps the full address, while the log gets only scheme and host.
    m_refused << url;
    logMessage("Web", LogLevel::Warning, "Refused %@: %s", addressForLog(url), why);
}

void WebView::placeEngineView()
{
    QWidget* m_view = engineWidget();
    if (!m_view)
        return;
    if (isVisible()) {
        if (m_view->parentWidget() != this) {
            m_view->setParent(this);
            m_view->setGeometry(rect());
            // setParent hides a widget, so it has to be shown again after each move.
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
    // A view of 800 by 600 with the screens starting at (0, 0) puts the host at (-864, -664), 64
    // points clear of the corner. An empty size is raised to 1 by 1.
    const QSize s = size.expandedTo(QSize(1, 1));
    QPoint beyond(0, 0);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        beyond = screen->virtualGeometry().topLeft();
    m_host->setGeometry(QRect(beyond - QPoint(s.width() + 64, s.height() + 64), s));
}

void WebView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // The host is resized first because the engine view takes its size from it below.
    if (isHostedOffscreen())
        placeHost(size());
    if (QWidget* m_view = engineWidget())
        m_view->setGeometry(QRect(QPoint(0, 0), m_view->parentWidget() == this ? size() : m_host->size()));
}

// The widget already counts as visible here, so placeEngineView moves the engine view in, and the
// emptied host can be hidden. Hiding the widget does not move it back; the next load or feed does.
void WebView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (isHostedOffscreen()) {
        placeEngineView();
        m_host->hide();
    }
}

} // namespace platform::web
