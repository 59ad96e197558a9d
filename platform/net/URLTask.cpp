#include "platform/net/URLTask.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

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
    if (handlers.isCancelled && handlers.isCancelled()) {
        result.error = Error(URLConnection::kErrorDomain, URLConnection::Cancelled, QStringLiteral("cancelled"));
        return result;
    }

    QNetworkAccessManager manager;
    manager.setCookieJar(nullptr);
    QNetworkRequest q(url);
    q.setTransferTimeout(static_cast<int>(std::max(0.001, request.timeoutInterval()) * 1000.0));
    q.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    q.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    q.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    for (const auto& h : request.allHTTPHeaderFields())
        q.setRawHeader(h.first, h.second);
    if (request.sslConfiguration())
        q.setSslConfiguration(*request.sslConfiguration());

    QNetworkReply* reply = manager.sendCustomRequest(q, request.HTTPMethod(), request.HTTPBody());
    bool cancelled = false;
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        if (!handlers.didReceiveResponse)
            return;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        handlers.didReceiveResponse(length.isValid() ? length.toLongLong() : -1);
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        const QByteArray chunk = reply->readAll();
        result.data += chunk;
        if (handlers.didReceiveData && !chunk.isEmpty())
            handlers.didReceiveData(chunk);
    });
    QObject::connect(reply, &QNetworkReply::uploadProgress, &loop, [&](qint64 sent, qint64 total) {
        if (handlers.didSendBodyData && total > 0)
            handlers.didSendBodyData(sent, total);
    });
    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (handlers.isCancelled && handlers.isCancelled()) {
            cancelled = true;
            reply->abort();
        }
    });
    if (!reply->isFinished()) {
        poll.start();
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        poll.stop();
    }

    const QByteArray rest = reply->isOpen() ? reply->readAll() : QByteArray();
    if (!rest.isEmpty()) {
        result.data += rest;
        if (handlers.didReceiveData)
            handlers.didReceiveData(rest);
    }
    result.response.url = reply->url();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    result.response.statusCode = status.isValid() ? status.toInt() : 0;
    for (const auto& pair : reply->rawHeaderPairs())
        result.response.headerFields.append(pair);
    if (cancelled) {
        result.error = Error(URLConnection::kErrorDomain, URLConnection::Cancelled, QStringLiteral("cancelled"));
    } else if (reply->error() != QNetworkReply::NoError
               && (!status.isValid() || reply->error() == QNetworkReply::RemoteHostClosedError
                   || reply->error() == QNetworkReply::TimeoutError || reply->error() == QNetworkReply::OperationCanceledError)) {
        // A reply cut off before its announced end is a failure even with a status line.
        result.error = Error(URLConnection::kErrorDomain,
                             reply->error() == QNetworkReply::RemoteHostClosedError ? URLConnection::NetworkConnectionLost
                             : reply->error() == QNetworkReply::SslHandshakeFailedError ? URLConnection::SecureConnectionFailed
                                                                                       : URLConnection::Unknown,
                             reply->errorString());
    }
    delete reply;
    return result;
}
