#pragma once
// The engine behind a WebView. It lives in a module of its own
// (libTalloraWebEngine.so, beside libTalloraPlatform.so) that the first web
// view loads: until a page is shown, the web engine's libraries, its OpenGL
// context and its set-up cost a start nothing. The view keeps every rule
// (the navigation policy, load generations, scripts in order); the engine
// only asks it (WebEngineHooks) and does what it is told. Main thread.
#include <QString>
#include <QUrl>
#include <QVariant>
#include <functional>

class QWidget;
class QWebEnginePage;
class QWebEngineView;

namespace platform::web {

struct WebEngineHooks {
    // A request of the page: true blocks it.
    std::function<bool(const QUrl& url)> blocksRequest;
    // A navigation the page starts (typed: the view's own load of a page):
    // true lets it go on.
    std::function<bool(const QUrl& url, int navigationType, bool isMainFrame, bool typed)> acceptsNavigation;
    // A console message of the page; isError for the engine's error level.
    std::function<void(const QString& message, bool isError, int line, const QString& source)> consoleMessage;
    std::function<void(bool ok)> loadFinished;
    // The main frame's loads: started, succeeded, or failed with a reason.
    enum class Load { Started, Succeeded, Failed };
    std::function<void(Load state, const QUrl& url, const QString& reason)> loadingChanged;
};

class WebEngineBackend {
public:
    virtual ~WebEngineBackend() = default;
    // The engine's view (a child of the parent given at creation), as a
    // widget to place and as the engine's own class.
    virtual QWidget* widget() const = 0;
    virtual QWebEngineView* engineView() const = 0;
    virtual QWebEnginePage* page() const = 0;
    virtual void load(const QUrl& url) = 0;
    virtual void stop() = 0;
    virtual void runJavaScript(const QString& script, std::function<void(const QVariant&)> done) = 0;
    virtual void setUserAgent(const QString& userAgent) = 0;
    virtual QString userAgent() const = 0;
};

// The module's one entry point, by this name.
using MakeWebEngineBackend = WebEngineBackend* (*)(QWidget* parent, WebEngineHooks hooks);
inline constexpr const char kMakeWebEngineBackendSymbol[] = "tallora_make_web_engine_backend";

} // namespace platform::web
