#pragma once
// The one web view of the program: a local page shown in a locked-down web
// engine view. Each kind of page (charts, the bank connect page, the privacy
// page) gives its own navigation policy.
//
// Locked down whatever the policy: an off-the-record profile of its own (no
// cache, cookies or storage on disk), every request checked against the
// policy's local roots, no new windows, no context menu, no plugins, no
// permission granted, no error pages.
//
// A load is numbered (its generation). The scripts handed with it are
// evaluated in order once that load has finished; a feed, a script result or
// a page message meant for an older load is dropped.
//
// A view that is in no visible window still loads and runs its page: until it
// is shown, its engine view sits in a hidden host window of its own size.
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>

class QWebEngineView;
class QWebEnginePage;
class QWebEngineProfile;

namespace platform::web {

class WebEngineBackend;

struct NavigationPolicy {
    // Folders, or single files, whose file: addresses the page may load.
    // Compared after symbolic links and ".." are resolved.
    QStringList allowedLocalRoots;
    // Origins ("https://host" or "https://host:port"; plain http only for a
    // loopback host) whose addresses an outside page shown in the view may
    // load. Anything else, other hosts of the page included, stays out.
    QStringList allowedRemoteOrigins;
    // Whether the page may move on from the loaded page to another allowed
    // address (a link, a form, a script setting the location).
    bool allowsNavigation = false;
    // Addresses of this scheme are never loaded; each is handed to the hook.
    QString interceptedScheme;
    std::function<void(const QUrl&)> onInterceptedUrl;
    // Asked first about every navigation the page starts itself (not the
    // view's own loads), with the engine's navigation type and whether it
    // is the main frame's: false keeps it from loading, without a refusal.
    std::function<bool(const QUrl&, int navigationType, bool isMainFrame)> onNavigationRequest;

    // Whether a request for the address may go out.
    bool allowsUrl(const QUrl& url) const;
    bool isIntercepted(const QUrl& url) const;
};

class WebView : public QWidget {
    Q_OBJECT
public:
    explicit WebView(NavigationPolicy policy, QWidget* parent = nullptr);
    ~WebView() override;

    const NavigationPolicy& policy() const { return m_policy; }

    // Loads the local page (it must lie under an allowed root), then evaluates
    // the scripts in order. Supersedes every earlier load; answers the new
    // load's generation.
    quint64 loadPage(const QString& filePath, const QStringList& scripts);
    // Evaluates the scripts in order on the page already loaded, as a new
    // load would after it finishes, without loading the page again. Answers
    // the new generation, or 0 (and does nothing) while no page has finished
    // loading.
    quint64 feedPage(const QStringList& scripts);
    bool hasLoadedPage() const { return m_pageReady && !m_loading; }
    // Loads an outside page (its origin must be allowed); no scripts are evaluated on it.
    quint64 loadUrl(const QUrl& url);
    quint64 generation() const { return m_generation; }
    bool isLoading() const { return m_loading; }
    void stop();

    // Evaluates a script on the page of the given load; done gets its result,
    // unless a later load has started by then.
    void evaluate(quint64 generation, const QString& script, std::function<void(const QVariant&)> done = {});

    // The user agent of every request of the view's page.
    void setUserAgent(const QString& userAgent);
    QString userAgent() const;

    // Addresses refused since creation (for the checks of the tests and the log).
    QList<QUrl> refusedUrls() const { return m_refused; }

    // The engine's own view and page; none when the engine module could not
    // be loaded (every load then fails, with the reason in the log).
    QWebEngineView* engineView() const;
    QWebEnginePage* page() const;
    // Whether the engine view currently sits in the hidden host window.
    bool isHostedOffscreen() const;

    // Prefix of console messages that a page sends to its host.
    static QString messagePrefix() { return QStringLiteral("tallora:"); }

signals:
    // The page's scripts of the load have all been evaluated without error.
    void scriptsEvaluated(quint64 generation);
    // A message the page sent ("tallora:<message>" on its console).
    void pageMessage(quint64 generation, const QString& message);
    // The load or one of its scripts failed; the reason is for the log.
    void loadFailed(quint64 generation, const QString& reason);
    // The main frame's own loads, also those the page starts itself: started
    // (an address of an unknown scheme shows up here only, the engine asks
    // no navigation policy for it), finished, failed (also before any data
    // arrived; the reason names no address).
    void mainFrameLoadStarted(const QUrl& url);
    void mainFrameLoadSucceeded(const QUrl& url);
    void mainFrameLoadFailed(const QUrl& url, const QString& reason);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    // Loads an allowed address of the current generation with its scripts.
    quint64 startLoad(const QUrl& url, const QStringList& scripts);
    void onLoadFinished(bool ok);
    void evaluateNext(quint64 generation, int index);
    void refuse(const QUrl& url, const char* why);
    void placeEngineView();
    void placeHost(const QSize& size);
    QWidget* engineWidget() const;
    bool blocksRequest(const QUrl& url);
    bool acceptsNavigation(const QUrl& url, int navigationType, bool isMainFrame, bool typed);
    void consoleMessage(const QString& message, bool isError, int line, const QString& source);

    NavigationPolicy m_policy;
    std::unique_ptr<WebEngineBackend> m_engine;
    std::unique_ptr<QWidget> m_host;
    quint64 m_generation = 0;
    bool m_loading = false;
    bool m_pageReady = false;  // the last load finished and its page is up
    QUrl m_pageUrl;
    QStringList m_scripts;
    QList<QUrl> m_refused;
};

} // namespace platform::web
