/*
 * Sends one JSON request per handler object and reports the outcome through one of two callbacks.
 * The static senders create a handler and call sendRequest, which fails early on the calling
 * thread or places the parameters in the query or the body and hands the request to a pool thread.
 * That worker adds the TLS settings, blocks until the answer arrives and calls finish, which sorts
 * the result into success or failure and posts the callback to the main thread. The handler's
 * members are filled before the worker starts, and the captured shared pointers keep the handler
 * alive until the callback has run.
 */
#include "core/online/saltedge/SERequestHandler.h"

#include "core/foundation/Logging.h"
#include "core/online/saltedge/SEAPIRequestManager.h"
#include "platform/foundation/MainThread.h"
#include "platform/net/URLConnection.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QThreadPool>
#include <QUrl>
#include <cmath>

namespace {

// Turns a JSON value into query text. Null and undefined values give an empty text, so such a key
// is still sent as "key=". Arrays and objects are written as compact JSON.
QString valueText(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // The smallest 64-bit integer serves as the "not a whole number" mark: 5.0 comes back as 5
        // and prints "5", while 2.5 returns the mark and goes on to the floating-point form.
        const qint64 whole = v.toInteger(std::numeric_limits<qint64>::min());
        if (whole != std::numeric_limits<qint64>::min())
            return QString::number(whole);
        // Seventeen significant digits are enough to read back the same double, at the price of
        // longer texts: 0.1 becomes "0.10000000000000001".
        return QString::number(d, 'g', 17);
    }
    case QJsonValue::String: return v.toString();
    case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object: return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    default: return {};
    }
}

// Uses the keys of an API error answer, so the failure callback can read a local failure and a
// server error in the same way.
QJsonObject errorObject(const QString& errorClass, const QString& message, const QJsonValue& request)
{
    return {{QStringLiteral("error_class"), errorClass}, {QStringLiteral("error_message"), message}, {QStringLiteral("request"), request}};
}

QString userAgent()
{
    QString version = QCoreApplication::applicationVersion();
    // An application without a version would leave the text ending in a bare "/".
    if (version.isEmpty())
        version = QStringLiteral("1");
    return QStringLiteral("iTallora/") + version;
}

// The address as it may appear in a log line: no query, no user part.
QString logAddress(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

} // namespace

std::shared_ptr<SERequestHandler> SERequestHandler::handler()
{
    // The constructor is private, so make_shared cannot reach it. The object must be owned by a
    // shared pointer from the start because sendRequest and finish call shared_from_this.
    return std::shared_ptr<SERequestHandler>(new SERequestHandler());
}

void SERequestHandler::sendGETRequestWithURL(const QString& url, const QJsonObject* parameters, const SEHeaders& headers, SESuccessBlock success,
                                             SEFailureBlock failure)
{
    // The temporary pointer dies with this statement; from then on only the worker's capture holds
    // the handler.
    handler()->sendRequest(GET, url, parameters, headers, std::move(success), std::move(failure));
}

void SERequestHandler::sendPOSTRequestWithURL(const QString& url, const QJsonObject* parameters, const SEHeaders& headers, SESuccessBlock success,
                                              SEFailureBlock failure)
{
    handler()->sendRequest(POST, url, parameters, headers, std::move(success), std::move(failure));
}

void SERequestHandler::sendPUTRequestWithURL(const QString& url, const QJsonObject* parameters, const SEHeaders& headers, SESuccessBlock success,
                                             SEFailureBlock failure)
{
    handler()->sendRequest(PUT, url, parameters, headers, std::move(success), std::move(failure));
}

void SERequestHandler::sendDELETERequestWithURL(const QString& url, const QJsonObject* parameters, const SEHeaders& headers, SESuccessBlock success,
                                                SEFailureBlock failure)
{
    handler()->sendRequest(DELETE, url, parameters, headers, std::move(success), std::move(failure));
}

QString SERequestHandler::stringForMethod(int method)
{
    switch (method) {
    case DELETE: return QStringLiteral("DELETE");
    case GET: return QStringLiteral("GET");
    case POST: return QStringLiteral("POST");
    case PUT: return QStringLiteral("PUT");
    default: return {};
    }
}

// handleParameters uses this list to choose between the query and the body.
QStringList SERequestHandler::HTTPMethodsWithoutBody()
{
    return {QStringLiteral("GET"), QStringLiteral("DELETE")};
}

// {"page": 2, "q": "a&b"} gives "page=2&q=a%26b". An empty object gives an empty text, which
// urlWithQuery takes as a sign to leave the address alone.
QString SERequestHandler::urlQueryFormatForParameters(const QJsonObject& parameters)
{
    QStringList pairs;
    for (auto it = parameters.begin(); it != parameters.end(); ++it) {
        pairs << QString::fromLatin1(QUrl::toPercentEncoding(it.key())) + QLatin1Char('=') +
                     QString::fromLatin1(QUrl::toPercentEncoding(valueText(it.value())));
    }
    return pairs.join(QLatin1Char('&'));
}

QString SERequestHandler::urlWithQuery(const QString& url, const QJsonObject& parameters)
{
    const QString query = urlQueryFormatForParameters(parameters);
    if (query.isEmpty())
        return url;
    return url + (QUrl(url).hasQuery() ? QLatin1Char('&') : QLatin1Char('?')) + query;
}

// Returns false only when the address with its new query is not a valid URL; the body path cannot
// fail. An empty object still produces the body "{}", whereas a null parameter pointer never gets
// here and sets no body.
bool SERequestHandler::handleParameters(const QJsonObject& parameters, URLRequest& request)
{
    if (HTTPMethodsWithoutBody().contains(QString::fromLatin1(request.HTTPMethod()).toUpper())) {
        // The address is taken fully encoded and parsed strictly, so escapes such as "%26" made
        // for the values survive the round trip and a malformed result is reported as invalid
        // instead of being silently repaired.
        request.setURL(QUrl(urlWithQuery(request.url().toString(QUrl::FullyEncoded), parameters), QUrl::StrictMode));
        return request.url().isValid();
    }
    request.setHTTPBody(QJsonDocument(parameters).toJson(QJsonDocument::Compact));
    return true;
}

void SERequestHandler::sendRequest(int method, const QString& url, const QJsonObject* parameters, const SEHeaders& headers, SESuccessBlock success,
                                   SEFailureBlock failure)
{
    // A missing parameter object becomes an explicit JSON null in the error objects below. Those
    // objects carry the real parameters back to the caller, so they must not be logged whole.
    const QJsonValue params = parameters ? QJsonValue(*parameters) : QJsonValue(QJsonValue::Null);
    // Nothing is stored in the members yet, so the caller's failure block is called directly.
    if (url.isEmpty()) {
        if (failure)
            failure(errorObject(QStringLiteral("SEEmptyURLError"), QStringLiteral("Cannot send a request to an empty URL."),
                                QJsonObject{{QStringLiteral("parameters"), params}}));
        return;
    }
    const QString methodText = stringForMethod(method);
    URLRequest request{QUrl(url)};
    request.setHTTPMethod(methodText.toLatin1());
    // finish reads these members on the worker without a lock, which works because they are all
    // set before the worker is started and the handler serves a single request.
    m_method = method;
    m_logURL = logAddress(request.url());
    m_success = std::move(success);
    m_failure = std::move(failure);
    logMessage("NSLog", LogLevel::Error, "SaltEdge (%p) - %@ %@", static_cast<const void*>(this), methodText, m_logURL);

    request.setValueForHTTPHeaderField(userAgent().toUtf8(), "User-Agent");
    for (const auto& h : headers)
        request.setValueForHTTPHeaderField(h.second.toUtf8(), h.first.toUtf8());
    if (parameters && !handleParameters(*parameters, request)) {
        logMessage("NSLog", LogLevel::Error, "SaltEdge (%p) - could not place the parameters of %@", static_cast<const void*>(this), m_logURL);
        // The block is moved out and the success block dropped before the call, so the handler
        // holds no callback afterwards.
        auto fail = std::move(m_failure);
        m_success = nullptr;
        if (fail)
            fail(errorObject(QStringLiteral("SEBadRequestParametersError"), QStringLiteral("Could not handle parameters assignment in request."),
                             QJsonObject{{QStringLiteral("parameters"), params}}));
        return;
    }
    // The answer must come from the server itself, not from a stored copy of an earlier one.
    request.setCachePolicy(URLRequest::CachePolicy::ReloadIgnoringLocalAndRemoteCacheData);
    request.setHTTPShouldHandleCookies(false);

    // This pointer keeps the handler alive once the static sender's temporary is gone. The request
    // is copied into the worker, and the pinning switch is read here, so a later change of the
    // switch does not affect a request already started.
    auto self = shared_from_this();
    // The worker sets the trust and the pin (reading a certificate starts the
    // TLS library the first time, which takes tens of milliseconds), sends,
    // waits and decodes; only the callback reaches the main thread.
    QThreadPool::globalInstance()->start([self, request, pinned = SEAPIRequestManager::SSLPinningEnabled()]() mutable {
        if (auto ssl = SEAPIRequestManager::sslConfiguration())
            request.setSslConfiguration(*ssl);
        if (pinned) {
            const QByteArray pin = SEAPIRequestManager::pinnedCertificateDER();
            if (pin.isEmpty()) {
                // No pinned certificate to compare with: nothing may be sent.
                URLResult refused;
                refused.error = Error(URLConnection::kErrorDomain, URLConnection::CertificatePinMismatch,
                                      QStringLiteral("No pinned certificate is configured."));
                // The refusal takes the same road as a network error, so the caller gets its
                // failure on the main thread and the log shows a pin mismatch.
                self->finish(refused);
                return;
            }
            request.setPinnedCertificateDER(pin);
        }
        // Blocks this pool thread until the answer or an error is there.
        self->finish(URLConnection::sendSynchronousRequest(request));
    });
}

// Runs on the worker. The checks go from transport error to unreadable JSON to HTTP status, and
// each branch posts one callback.
void SERequestHandler::finish(const URLResult& result)
{
    auto self = shared_from_this();
    // Exactly one callback, on the main thread; the handler goes with it.
    auto success = [self](const QJsonValue& v) {
        // The block is moved out and both members are cleared before the call. This frees what the
        // blocks captured on the main thread, and breaks the cycle if one of them holds the
        // handler.
        platform::performOnMainThread([self, v] {
            auto fn = std::move(self->m_success);
            self->m_success = nullptr;
            self->m_failure = nullptr;
            if (fn)
                fn(v);
        });
    };
    auto failure = [self](const QJsonObject& e) {
        platform::performOnMainThread([self, e] {
            auto fn = std::move(self->m_failure);
            self->m_success = nullptr;
            self->m_failure = nullptr;
            if (fn)
                fn(e);
        });
    };
    // Only the method and the address without its query go into the error, so no parameter is
    // repeated here.
    const QJsonObject requestInfo{{QStringLiteral("method"), stringForMethod(m_method)}, {QStringLiteral("url"), m_logURL}};
    if (result.error) {
        if (result.error->code == URLConnection::CertificatePinMismatch) {
            // The logged address still has its scheme and host, which is all this line needs.
            const QUrl u(m_logURL);
            logMessage("NSLog", LogLevel::Error, "*** SSL Pinning FAILED *** Request to %@://%@ cancelled.", u.scheme(), u.host());
        }
        logMessage("NSLog", LogLevel::Error, "SaltEdge (%p) - Connection failed with error: %@ %@ %i", static_cast<const void*>(this), m_logURL,
                   result.error->domain, result.error->code);
        // The error's domain takes the place of the class; its numeric code appears only in the
        // log line above.
        failure(errorObject(result.error->domain, result.error->message, requestInfo));
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(result.data, &parseError);
    const int status = result.response.statusCode;
    // The body is parsed before the status is looked at, so an HTML page sent with status 502 ends
    // here as a reading error and its status is only logged.
    if (parseError.error != QJsonParseError::NoError || doc.isNull()) {
        logMessage("NSLog", LogLevel::Error, "SaltEdge (%p) - Could not read the answer of %@ (status %i)", static_cast<const void*>(this),
                   m_logURL, status);
        failure(errorObject(QStringLiteral("NSCocoaErrorDomain"),
                                result.data.isEmpty() ? QStringLiteral("The answer is empty.") : parseError.errorString(), requestInfo));
        return;
    }
    const QJsonValue value = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
    logMessage("NSLog", LogLevel::Error, "SaltEdge (%p) - Response %i %@", static_cast<const void*>(this), status, m_logURL);
    if (status >= 200 && status <= 299) {
        success(value);
    } else {
        // An error object from the server is passed on untouched. Any other body, such as "[]"
        // with status 500, is replaced by an error with the message "HTTP 500".
        failure(value.isObject() ? value.toObject()
                                 : errorObject(QStringLiteral("SEBadResponseError"), QStringLiteral("HTTP %1").arg(status), requestInfo));
    }
}
