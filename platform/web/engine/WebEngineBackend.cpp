// The web engine module: the locked-down profile, page and view of one
// WebView, over Qt WebEngine. See platform/web/WebEngineBackend.h.
#include "platform/web/WebEngineBackend.h"

#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <QPointer>
#include <memory>

namespace platform::web {

namespace {

// Keeps a reference to the hooks instead of a copy, so the owner must keep them alive for as long
// as the engine can still send requests here.
class RequestFilter : public QWebEngineUrlRequestInterceptor {
public:
    explicit RequestFilter(const WebEngineHooks& hooks) : m_hooks(hooks) {}

    // Runs on the main thread (the engine calls interceptors there).
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        // Without a blocksRequest hook every request is blocked, so a backend built with empty
        // hooks loads nothing from anywhere.
        if (!m_hooks.blocksRequest || m_hooks.blocksRequest(info.requestUrl()))
            info.block(true);
    }

private:
    const WebEngineHooks& m_hooks;
};

class Page : public QWebEnginePage {
public:
    // Passing the profile picks the base constructor that takes one and leaves the page without a
    // QObject parent, so the owner's unique_ptr alone decides when it is deleted.
    Page(QWebEngineProfile* profile, const WebEngineHooks& hooks) : QWebEnginePage(profile), m_hooks(hooks)
    {
        // Every feature request is denied as soon as it comes in, for any origin, and no hook is
        // asked.
        connect(this, &QWebEnginePage::featurePermissionRequested, this,
                [this](const QUrl& origin, QWebEnginePage::Feature feature) {
                    setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
                });
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        // A missing hook refuses all navigation. The last argument is true for URLs loaded
        // explicitly, as load() does, so the hook can tell them from links and redirects.
        return m_hooks.acceptsNavigation && m_hooks.acceptsNavigation(url, int(type), isMainFrame, type == NavigationTypeTyped);
    }

    // With no page to put it in, the engine drops the request for a new window, so a link that
    // targets one opens nothing.
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line, const QString& source) override
    {
        // Only the error level sets the flag; warnings and plain messages both arrive as false.
        if (m_hooks.consoleMessage)
            m_hooks.consoleMessage(message, level == ErrorMessageLevel, line, source);
    }

private:
    const WebEngineHooks& m_hooks;
};

// Owns the profile, filter and page, while the view also belongs to the parent widget. The filter,
// the page and the signal lambdas point back into this object, so it must stay at one address.
class Backend : public WebEngineBackend {
public:
    Backend(QWidget* parent, WebEngineHooks hooks) : m_hooks(std::move(hooks))
    {
        // A profile without a storage name keeps everything in memory.
        m_profile = std::make_unique<QWebEngineProfile>();
        m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        m_profile->setSpellCheckEnabled(false);
        m_filter = std::make_unique<RequestFilter>(m_hooks);
        // The profile does not take ownership of the interceptor. It is installed before the page
        // exists, so even the first request passes through it.
        m_profile->setUrlRequestInterceptor(m_filter.get());

        // Pages made on the profile inherit these settings, so they are set once here, ahead of
        // the page.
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

        m_page = std::make_unique<Page>(m_profile.get(), m_hooks);
        m_page->setBackgroundColor(Qt::white);
        // The connection has no context object and lasts as long as the page. That is enough for
        // the captured this, because the destructor deletes the page while the hooks still exist.
        QObject::connect(m_page.get(), &QWebEnginePage::loadFinished, [this](bool ok) {
            if (m_hooks.loadFinished)
                m_hooks.loadFinished(ok);
        });
        QObject::connect(m_page.get(), &QWebEnginePage::loadingChanged, [this](const QWebEngineLoadingInfo& info) {
            if (!m_hooks.loadingChanged)
                return;
            switch (info.status()) {
            case QWebEngineLoadingInfo::LoadStartedStatus:
                m_hooks.loadingChanged(WebEngineHooks::Load::Started, info.url(), {});
                break;
            case QWebEngineLoadingInfo::LoadSucceededStatus:
                m_hooks.loadingChanged(WebEngineHooks::Load::Succeeded, info.url(), {});
                break;
            case QWebEngineLoadingInfo::LoadFailedStatus:
                // The text carries the numeric error domain and code: domain 2 with code -105
                // reads "load failed (2 -105)".
                m_hooks.loadingChanged(WebEngineHooks::Load::Failed, info.url(),
                                       QStringLiteral("load failed (%1 %2)").arg(int(info.errorDomain())).arg(info.errorCode()));
                break;
            // A stopped load is not passed on, so a Started may be followed by neither Succeeded
            // nor Failed.
            case QWebEngineLoadingInfo::LoadStoppedStatus:
                break;
            }
        });

        m_view = new QWebEngineView(parent);
        m_view->setPage(m_page.get());
        m_view->setContextMenuPolicy(Qt::NoContextMenu);
        m_view->setAcceptDrops(false);
    }

    // If the parent widget was destroyed first, it took the view with it and the QPointer is null,
    // which makes the delete a no-op.
    ~Backend() override
    {
        // The view goes before its page, the page before its profile.
        delete m_view.data();
        m_page.reset();
        // Reset by hand because members are destroyed in reverse order, which would delete the
        // filter while the profile still pointed to it.
        m_profile.reset();
    }

    QWidget* widget() const override { return m_view; }
    QWebEngineView* engineView() const override { return m_view; }
    QWebEnginePage* page() const override { return m_page.get(); }
    void load(const QUrl& url) override { m_page->load(url); }
    void stop() override { m_page->triggerAction(QWebEnginePage::Stop); }
    void runJavaScript(const QString& script, std::function<void(const QVariant&)> done) override
    {
        // The script runs asynchronously, so done is called after this returns.
        m_page->runJavaScript(script, std::move(done));
    }
    void setUserAgent(const QString& userAgent) override { m_profile->setHttpUserAgent(userAgent); }
    QString userAgent() const override { return m_profile->httpUserAgent(); }

private:
    // Declared first, so it is built before the filter and page that refer to it and destroyed
    // after them.
    WebEngineHooks m_hooks;
    std::unique_ptr<QWebEngineProfile> m_profile;
    std::unique_ptr<RequestFilter> m_filter;
    std::unique_ptr<Page> m_page;
    QPointer<QWebEngineView> m_view;  // a child of the view or its host; deleted here first
};

} // namespace

} // namespace platform::web

// C linkage keeps the exported name unmangled, so it can be looked up as a plain string. The
// caller owns the returned object.
extern "C" Q_DECL_EXPORT platform::web::WebEngineBackend* tallora_make_web_engine_backend(QWidget* parent, platform::web::WebEngineHooks hooks)
{
    return new platform::web::Backend(parent, std::move(hooks));
}
