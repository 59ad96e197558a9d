/*
 * Carries one request from its parameters to a single success or failure callback. send builds the
 * request once, and startTry then runs each try on a pool thread and brings the outcome back to
 * the main thread. There finishTry sorts it, and resendAfter may start another try on the same
 * request. The handler's counters and callbacks are touched on the main thread after send, so they
 * need no lock. No one outside holds the handler: the closures of the running try or pause keep it
 * alive through their shared pointer.
 */
#include "core/online/yodlee/YIRequestHandler.h"

#include "core/foundation/Logging.h"
#include "core/manager/FacadeClock.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/MainThread.h"
#include "platform/net/TlsTrust.h"
#include "platform/net/URLConnection.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QThreadPool>
#include <QUrl>
#include <atomic>

namespace {

// Not owned: whoever sets it must keep it alive while requests may still pause on it, or set null
// to return to the fallbacks.
FacadeClock* sClock = nullptr;

// Shares the local error domain and the resend rule with the transport codes. It must differ from
// 0, which finishTry takes as parsed.
constexpr int kJsonParseErrorCode = 3840;

// QUrl drops the query first, so "/v1/register3?x=1" gives "register3". A path ending in a slash
// gives an empty text.
QString lastPathComponent(const QString& url)
{
    const QString path = QUrl(url).path();
    return path.section(QLatin1Char('/'), -1);
}

} // namespace

// --- parameters ---------------------------------------------------------------

YIParameters::YIParameters(std::initializer_list<QPair<QString, QString>> list)
{
    // Going through set keeps names unique: a name listed twice holds its first position and its
    // last value.
    for (const auto& p : list)
        set(p.first, p.second);
}

void YIParameters::set(const QString& name, const QString& value)
{
    for (auto& p : m_items) {
        if (p.first == name) {
            p.second = value;
            return;
        }
    }
    m_items.append({name, value});
}

void YIParameters::merge(const YIParameters& other)
{
    // On a shared name the other side's value wins but the position here stays; new names go to
    // the end in their own order.
    for (const auto& p : other.m_items)
        set(p.first, p.second);
}

QString YIParameters::value(const QString& name) const
{
    for (const auto& p : m_items) {
        if (p.first == name)
            return p.second;
    }
    // A missing name and an empty value look the same here; contains tells them apart.
    return {};
}

bool YIParameters::contains(const QString& name) const
{
    for (const auto& p : m_items) {
        if (p.first == name)
            return true;
    }
    return false;
}

QByteArray YIParameters::urlQuery() const
{
    QByteArray out;
    for (const auto& p : m_items) {
        if (!out.isEmpty())
            out += '&';
        // Encoding each side before joining keeps separators inside values apart from the real
        // ones: the value "a&b=c+d" becomes "a%26b%3Dc%2Bd".
        out += QUrl::toPercentEncoding(p.first) + '=' + QUrl::toPercentEncoding(p.second);
    }
    return out;
}

// The map sorts by name, so the order of setting is lost. It serves error reports, while the
// request itself uses urlQuery.
QVariantMap YIParameters::toMap() const
{
    QVariantMap m;
    for (const auto& p : m_items)
        m.insert(p.first, p.second);
    return m;
}

// --- handler ------------------------------------------------------------------

void YIRequestHandler::setClock(FacadeClock* clock)
{
    sClock = clock;
}

// Chosen anew on each call, so a clock set or a facade created later takes effect from the next
// pause.
FacadeClock& YIRequestHandler::clock()
{
    if (sClock)
        return *sClock;
    if (auto* f = TalloraManager::existingSharedManager())
        return f->clock();
    static MainLoopClock* fallback = new MainLoopClock();  // lives for the process
    return *fallback;
}

QByteArray YIRequestHandler::userAgent()
{
    return QByteArrayLiteral("iTallora/") + QByteArrayLiteral(TALLORA_VERSION);
}

bool YIRequestHandler::applyTrust(URLRequest& request)
{
    const auto c = platform::net::verifyingTlsConfiguration(
        platform::configurationValue(QStringLiteral("YodleeCACertificatesPath")).value_or(QString()), platform::net::ExtraTrust::Only);
    // On false the request is left unchanged and the caller must not send it, as it would go out
    // without the intended trust settings.
    if (!c)
        return false;
    request.setSslConfiguration(*c);
    return true;
}

// Compares the last path component exactly, including letter case: "/v1/removeItem" gives false. A
// new call that changes state must be added to this list to get the same treatment.
bool YIRequestHandler::isResentAfterTimeout(const QString& url)
{
    static const QStringList once = {QStringLiteral("register3"), QStringLiteral("putMFARequest"), QStringLiteral("startRefresh7"),
                                     QStringLiteral("removeItem")};
    return !once.contains(lastPathComponent(url));
}

QString YIRequestHandler::stringForMethod(int method)
{
    switch (method) {
    case DELETE_: return QStringLiteral("DELETE");
    case GET: return QStringLiteral("GET");
    case POST: return QStringLiteral("POST");
    case PUT: return QStringLiteral("PUT");
    default: return {};
    }
}

// Each sender creates its own handler. The constructor is private, so make_shared cannot be used,
// and the handler must be owned by a shared pointer before send calls shared_from_this.
#define YI_SEND_AS(Name, Code)                                                                                                   \
    void YIRequestHandler::Name(const QString& url, const YIParameters& params, const QList<QPair<QByteArray, QByteArray>>& headers, \
                                YISuccess success, YIFailure failure)                                                            \
    {                                                                                                                            \
        std::shared_ptr<YIRequestHandler> h(new YIRequestHandler());                                                             \
        h->send(Code, url, params, headers, std::move(success), std::move(failure));                                             \
    }
YI_SEND_AS(sendDELETERequestWithURL, DELETE_)
YI_SEND_AS(sendGETRequestWithURL, GET)
YI_SEND_AS(sendPOSTRequestWithURL, POST)
YI_SEND_AS(sendPUTRequestWithURL, PUT)
#undef YI_SEND_AS

QString YIRequestHandler::pathForLog() const
{
    return QUrl(m_url).path();
}

void YIRequestHandler::send(int method, const QString& url, const YIParameters& params, const QList<QPair<QByteArray, QByteArray>>& headers,
                            YISuccess success, YIFailure failure)
{
    m_url = url;
    m_params = params.toMap();
    // The callbacks are stored before the first check, because the empty-URL failure below already
    // needs them.
    m_success = std::move(success);
    m_failure = std::move(failure);
    if (url.isEmpty()) {
        YIError e(YILocalErrorDomain, 0, QStringLiteral("Cannot send a request to an empty URL."));
        e.requestParams = m_params;
        auto self = shared_from_this();
        // Delivered through the main thread like the other outcomes, so a caller gets its callback
        // there whatever thread it sent from.
        platform::performOnMainThread([self, e] { self->fail(e); });
        return;
    }
    const QString name = stringForMethod(method);
    logMessage("NSLog", LogLevel::Error, "Yodlee - Send request (0x%lX) (%@): %@, %lu parameters", reinterpret_cast<quintptr>(this), name,
               pathForLog(), static_cast<unsigned long>(params.items().size()));

    QUrl target(url);
    m_request = std::make_shared<URLRequest>();
    m_request->setHTTPMethod(name.toLatin1());
    m_request->setValueForHTTPHeaderField(userAgent(), "User-Agent");
    // Each pair holds name then value, while the setter takes the value first.
    for (const auto& h : headers)
        m_request->setValueForHTTPHeaderField(h.second, h.first);
    m_request->setCachePolicy(URLRequest::CachePolicy::ReloadIgnoringLocalCacheData);
    m_request->setHTTPShouldHandleCookies(false);
    m_request->setTimeoutInterval(kTryTimeout);
    if (!params.isEmpty()) {
        if (method == GET || method == DELETE_) {
            // New parameters follow a query already in the address: "a=1" with b=2 becomes
            // "a=1&b=2". The text is fully encoded by then, so StrictMode is used and QUrl does
            // not try to correct it.
            QString query = target.query(QUrl::FullyEncoded);
            query += (query.isEmpty() ? QString() : QStringLiteral("&")) + QString::fromLatin1(params.urlQuery());
            target.setQuery(query, QUrl::StrictMode);
        } else {
            // POST and PUT carry the same encoded pairs in the body. Without parameters neither a
            // body nor a Content-Type is set.
            m_request->setHTTPBody(params.urlQuery());
            m_request->setValueForHTTPHeaderField("application/x-www-form-urlencoded", "Content-Type");
        }
    }
    m_request->setURL(target);
    startTry(0);
}

// Starts one try, at once or after the given seconds. A new try begins only after finishTry has
// handled the one before, so a single worker at a time uses m_request.
void YIRequestHandler::startTry(double delay)
{
    auto self = shared_from_this();
    auto run = [self] {
        // The try, its JSON reading and the body's size live on a worker; the
        // main thread only hears the outcome.
        QThreadPool::globalInstance()->start([self] {
            // The trust is set here too: the first one starts the TLS
            // library, which takes tens of milliseconds.
            if (!applyTrust(*self->m_request)) {
                // Reported straight through fail, past finishTry, so missing trust is neither
                // counted as a failed try nor sent again.
                platform::performOnMainThread([self] {
                    logMessage("General", LogLevel::Info, "Yodlee - no CA certificate could be read from the configured file; nothing sent.");
                    YIError e(YILocalErrorDomain, URLConnection::SecureConnectionFailed, QStringLiteral("The server's certificate cannot be checked."));
                    e.request = self->m_url;
                    e.requestParams = self->m_params;
                    self->fail(e);
                });
                return;
            }
            // Blocks this pool thread until the try ends, which is why it must not run on the main
            // thread.
            const URLResult r = URLConnection::sendSynchronousRequest(*self->m_request);
            QJsonParseError pe{};
            QJsonValue json;
            if (!r.error) {
                // An empty body does not parse, so even a 200 answer without content ends as a
                // parse failure. After a transport error nothing is parsed and the parse code
                // stays 0.
                const QJsonDocument doc = QJsonDocument::fromJson(r.data, &pe);
                if (pe.error == QJsonParseError::NoError)
                    json = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
            }
            const bool failed = r.error.has_value();
            const int code = failed ? r.error->code : 0;
            const QString text = failed ? r.error->localizedDescription() : QString();
            const int parse = pe.error == QJsonParseError::NoError ? 0 : kJsonParseErrorCode;
            // The result is local to the worker, so the closure takes its own copies of what
            // finishTry needs.
            platform::performOnMainThread([self, failed, code, text, status = r.response.statusCode, body = r.data, json, parse] {
                self->finishTry(failed, code, text, status, body, json, parse);
            });
        });
    };
    if (delay <= 0)
        platform::performOnMainThread(run);
    else
        clock().singleShot(delay, run);
}

// Returns true when another try has been scheduled; the caller must then return without reporting,
// or the request would have two outcomes. Transport, parse and status failures share one counter.
bool YIRequestHandler::resendAfter(int code, bool isStatus)
{
    ++m_failedTries;
    const bool transient = isStatus ? canResendRequestAfterHttpStatusCode(code) : canResendRequestAfterError(code);
    // The counter was just raised, so failures 1 and 2 may be followed by a new try and failure 3
    // ends the request. Three tries idle for 35 s each and two pauses of 3 s make 111 s.
    if (!transient || m_failedTries > kMaxFailedTries)
        return false;
    // After a time-out the server may already have done the work, and a second register3 or
    // removeItem would repeat it.
    if (!isStatus && code == URLConnection::TimedOut && !isResentAfterTimeout(m_url))
        return false;
    logMessage("NSLog", LogLevel::Error, "Yodlee - Resend request (0x%lX). Failed tries count %i (%i retries left).",
               reinterpret_cast<quintptr>(this), m_failedTries, kMaxFailedTries - m_failedTries);
    startTry(kResendDelay);
    return true;
}

// The order of the checks matters: transport, then JSON, then status, then an error inside a good
// answer. A 503 with an HTML body is thus handled as a parse failure, and the status rule sees
// just answers that parsed.
void YIRequestHandler::finishTry(bool transportFailed, int transportCode, const QString& transportText, int status, const QByteArray& body,
                                 const QJsonValue& json, int parseError)
{
    // A failure carries the request and what the server answered.
    auto failAnswered = [this](YIError e, int answerStatus, const QVariant& response) {
        e.request = m_url;
        e.requestParams = m_params;
        e.responseStatus = answerStatus;
        e.response = response;
        fail(e);
    };
    if (transportFailed) {
        if (resendAfter(transportCode, false))
            return;
        logMessage("NSLog", LogLevel::Error, "Yodlee - Connection failed with error: (0x%lX) %@ %i", reinterpret_cast<quintptr>(this),
                   pathForLog(), transportCode);
        YIError e(YILocalErrorDomain, transportCode, transportText);
        e.userInfo.insert(QStringLiteral("error"), transportCode);
        // This try brought no status, so the last answered one is given: if a 503 was sent again
        // and the next try lost its connection, the error carries 503. It is 0 when no try was
        // answered.
        return failAnswered(e, m_lastStatus, QVariant());
    }
    m_lastStatus = status;
    const bool ok = status >= 200 && status < 300;
    logMessage("NSLog", LogLevel::Error, "Yodlee - Connection finished (0x%lX) %i (%@): %@, %lu bytes%@", reinterpret_cast<quintptr>(this), status,
               QString(ok ? "SUCCESS" : "ERROR"), pathForLog(), static_cast<unsigned long>(body.size()),
               QString(parseError ? ", not JSON" : ""));
    if (parseError) {
        if (resendAfter(parseError, false))
            return;
        YIError e(YILocalErrorDomain, parseError, QStringLiteral("Could not parse server response."));
        e.userInfo.insert(QStringLiteral("error"), parseError);
        // The raw bytes are kept for the caller because there is no parsed form to give.
        return failAnswered(e, status, QVariantMap{{QStringLiteral("plain_response"), body.isNull() ? QVariant() : QVariant(body)}});
    }
    if (!ok) {
        if (resendAfter(status, true))
            return;
        return failAnswered(YIError(YILocalErrorDomain, 0, QStringLiteral("Server send bad response status.")), status, json.toVariant());
    }
    // An answer that is an array skips the error search and goes straight to success.
    if (json.isObject()) {
        const QJsonObject o = json.toObject();
        // Being set marks the failure, not the text: an empty "Error" array or an entry without
        // errorDetail gives an empty detail and still fails. A null "Error" takes the fixed text.
        std::optional<QString> detail;
        if (o.contains(QStringLiteral("Error"))) {
            const QJsonValue err = o.value(QStringLiteral("Error"));
            if (err.isArray())
                detail = err.toArray().at(0).toObject().value(QStringLiteral("errorDetail")).toString();
            else if (err.isObject())
                detail = err.toObject().value(QStringLiteral("errorDetail")).toString();
            else
                detail = QStringLiteral("Can't detect error detail returned by server.");
        } else if (o.value(QStringLiteral("errorOccurred")).toString() == QLatin1String("true")) {
            // The proxy's text member has the name of the core's message key.
            detail = o.value(tallora_events::OnlineAccountSyncMessageKey).toString();
        }
        // These failures have their own domain and are not sent again, since the proxy did answer.
        if (detail)
            return failAnswered(YIError(YIServerErrorDomain, 0, *detail), status, json.toVariant());
    }
    // Both callbacks leave the handler before the call, so a second outcome finds none to run and
    // what they captured is released. An empty one is skipped, as calling an empty std::function
    // throws.
    auto success = std::move(m_success);
    m_failure = nullptr;
    if (success)
        success(json);
}

// The counterpart of the success path, expected on the main thread; it gives up both callbacks
// before running the failure one.
void YIRequestHandler::fail(const YIError& error)
{
    auto failure = std::move(m_failure);
    m_success = nullptr;
    if (failure)
        failure(error);
}
