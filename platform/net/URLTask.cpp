/*
 * Carries out one request on the calling thread and reports its progress through the caller's
 * handlers. After the URL and cancellation checks it sends the request without cookies or cache,
 * then waits in runReply, which passes on the body and polls for cancellation. The response and
 * upload handlers are called from the reply's own signals during that wait. The finished reply is
 * then copied into the result.
 */
#include "platform/net/URLTask.h"

#include "platform/net/ReplyLimits.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

URLResult URLTask::run(const URLRequest& request, const URLTaskHandlers& handlers)
{
    const URLConnection::InFlight underWay;
    URLResult result;
    const QUrl& url = request.url();
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty()) {
        result.error = Error(URLConnection::kErrorDomain, URLConnection::BadURL, QStringLiteral("unsupported URL"));
        return result;
    }
    // Asked once before sending, so a task already cancelled opens no connection.
    if (handlers.isCancelled && handlers.isCancelled()) {
        result.error = Error(URLConnection::kErrorDomain, URLConnection::Cancelled, QStringLiteral("cancelled"));
        return result;
    }

    QNetworkAccessManager manager;
    manager.setCookieJar(nullptr);
    QNetworkRequest q(url);
    platform::net::applySharedSettings(q);
    q.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    q.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    q.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    platform::net::applyHeadersAndTls(q, request);

    QNetworkReply* reply = manager.sendCustomRequest(q, request.HTTPMethod(), request.HTTPBody());
    // These lambdas capture locals by reference, which holds because the reply is deleted before
    // the function returns.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
        if (!handlers.didReceiveResponse)
            return;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        handlers.didReceiveResponse(length.isValid() ? length.toLongLong() : -1);
    });
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [&](qint64 sent, qint64 total) {
        // Qt also signals a total of 0 for an empty body or -1 for an unknown size; neither is
        // passed on.
        if (handlers.didSendBodyData && total > 0)
            handlers.didSendBodyData(sent, total);
    });
    const platform::net::ReplyRun run = platform::net::runReply(reply, request, result.data, handlers.didReceiveData, handlers.isCancelled);

    result.response.url = reply->url();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The status stays 0 when no status line arrived, as after an early cancellation.
    result.response.statusCode = status.isValid() ? status.toInt() : 0;
    for (const auto& pair : reply->rawHeaderPairs())
        result.response.headerFields.append(pair);
    result.error = platform::net::replyError(reply, request, run);
    delete reply;
    return result;
}
