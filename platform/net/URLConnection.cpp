/*
 * Carries out HTTP and HTTPS requests, each with a network manager of its own on the thread that
 * sends it. The synchronous call checks the URL, prepares the Qt request, waits in runReply's
 * event loop and turns the finished reply into a URLResult. The asynchronous call takes that same
 * path on a pool thread and hands the result to the main thread. The threads share one cookie
 * store, guarded by its mutex, and an atomic count of requests under way.
 */
#include "platform/net/URLConnection.h"

#include "platform/foundation/LogSink.h"
#include "platform/foundation/MainThread.h"
#include "platform/net/ReplyLimits.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslError>
#include <QThreadPool>
#include <atomic>
#include <memory>
#include <mutex>

namespace {

std::atomic<int> gRequestsInFlight{0};

// The process's one cookie store, used by the cookie jar of every request.
class CookieStore : public QNetworkCookieJar {
public:
    QList<QNetworkCookie> cookiesFor(const QUrl& url)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return QNetworkCookieJar::cookiesForUrl(url);
    }
    bool store(const QList<QNetworkCookie>& cookies, const QUrl& url)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return QNetworkCookieJar::setCookiesFromUrl(cookies, url);
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        setAllCookies({});
    }

private:
    // Requests on different threads reach the store at once, and QNetworkCookieJar does no locking
    // of its own.
    std::mutex m_mutex;
};

CookieStore& cookieStore()
{
    static CookieStore* store = new CookieStore();  // lives for the whole process
    return *store;
}

// One is made per request, because a network manager owns its jar and deletes it; the cookies
// outlive it in the shared store.
class SharedCookieJar : public QNetworkCookieJar {
public:
    QList<QNetworkCookie> cookiesForUrl(const QUrl& url) const override { return cookieStore().cookiesFor(url); }
    bool setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url) override
    {
        return cookieStore().store(cookies, url);
    }
};

// At most 16 requests run here at once and a 17th waits in the queue; a thread idle for 30 seconds
// ends.
QThreadPool& requestPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool();
        p->setMaxThreadCount(16);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *pool;
}

} // namespace

QByteArray HTTPURLResponse::valueForHTTPHeaderField(const QByteArray& field) const
{
    for (const auto& h : headerFields) {
        if (h.first.compare(field, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

URLConnection::InFlight::InFlight()
{
    gRequestsInFlight.fetch_add(1, std::memory_order_acq_rel);
}

URLConnection::InFlight::~InFlight()
{
    gRequestsInFlight.fetch_sub(1, std::memory_order_acq_rel);
}

int URLConnection::requestsInFlight()
{
    return gRequestsInFlight.load(std::memory_order_acquire);
}

URLResult URLConnection::sendSynchronousRequest(const URLRequest& request)
{
    const InFlight underWay;
    URLResult result;
    const QUrl& url = request.url();
    const QString scheme = url.scheme().toLower();
    // A relative address or an ftp one ends here, before any network object exists.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty()) {
        result.error = Error(kErrorDomain, BadURL, QStringLiteral("unsupported URL"));
        return result;
    }

    QNetworkAccessManager manager;
    manager.setCookieJar(new SharedCookieJar());
    QNetworkRequest q(url);
    platform::net::applySharedSettings(q);
    if (request.cachePolicy() != URLRequest::CachePolicy::UseProtocolCachePolicy)
        q.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // Manual keeps Qt from adding stored cookies and from saving those of the answer, although the
    // jar is set.
    if (!request.HTTPShouldHandleCookies()) {
        q.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        q.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    }
    platform::net::applyHeadersAndTls(q, request);

    const QByteArray& pin = request.pinnedCertificateDER();
    if (!pin.isEmpty())
        q.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    QNetworkReply* reply = manager.sendCustomRequest(q, request.HTTPMethod(), request.HTTPBody());
    // The handlers are connected after sending, yet in time: the handshake goes on in the event
    // loop that runReply starts below. They hold this flag by reference, so the reply has to be
    // deleted before the function returns.
    bool pinFailed = false;
    if (!pin.isEmpty()) {
        // Both run on this thread inside the handshake, before the request is
        // written: a chain the system does not trust is accepted only for the
        // pinned leaf, and every finished handshake is checked once more.
        auto leafMatches = [reply, &pin] {
            // The leaf comes first in the chain. Its whole DER form is compared, so a renewed
            // certificate fails even with the same key, and a missing one never matches.
            const QList<QSslCertificate> chain = reply->sslConfiguration().peerCertificateChain();
            const QSslCertificate leaf = chain.isEmpty() ? reply->sslConfiguration().peerCertificate() : chain.first();
            return !leaf.isNull() && leaf.toDer() == pin;
        };
        QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply, leafMatches, &pinFailed](const QList<QSslError>&) {
            if (leafMatches()) {
                reply->ignoreSslErrors();
            } else {
                pinFailed = true;
                reply->abort();
            }
        }, Qt::DirectConnection);
        // A chain the system trusts raises no sslErrors, so this check is what stops a valid
        // certificate that is not the pinned one.
        QObject::connect(reply, &QNetworkReply::encrypted, reply, [reply, leafMatches, &pinFailed] {
            if (!leafMatches()) {
                pinFailed = true;
                reply->abort();
            }
        }, Qt::DirectConnection);
    }
    const platform::net::ReplyRun run = platform::net::runReply(reply, request, result.data);

    result.response.url = reply->url();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    result.response.statusCode = status.isValid() ? status.toInt() : 0;
    for (const auto& pair : reply->rawHeaderPairs())
        result.response.headerFields.append(pair);
    // The flag is asked before replyError because the handlers' abort would otherwise be reported
    // as a plain transport failure.
    if (pinFailed) {
        result.error = Error(kErrorDomain, CertificatePinMismatch, QStringLiteral("The server's certificate is not the pinned certificate."));
        result.data.clear();
        logMessage("General", LogLevel::Warning, "Request to %@ stopped: the server's certificate is not the pinned one", url.host());
    } else {
        result.error = platform::net::replyError(reply, request, run);
    }
    delete reply;
    return result;
}

void URLConnection::sendAsynchronousRequest(const URLRequest& request, std::function<void(const URLResult&)> completion)
{
    // Under way from here until the completion has run.
    auto underWay = std::make_shared<InFlight>();
    // The request is copied, as the caller's may be gone before a worker is free. InFlight cannot
    // be copied, so the lambdas share it through a pointer.
    requestPool().start([request, completion = std::move(completion), underWay]() mutable {
        URLResult result = sendSynchronousRequest(request);
        // The guard travels with the result, which keeps the count up until this function object
        // is destroyed, after the completion.
        platform::performOnMainThread([completion = std::move(completion), result = std::move(result), underWay = std::move(underWay)] {
            if (completion)
                completion(result);
        });
    });
}

void URLConnection::clearCookies()
{
    cookieStore().clear();
}
