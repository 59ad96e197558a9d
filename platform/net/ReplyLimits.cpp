/*
 * Runs a network reply to its end on the calling thread while holding it to a size cap, a deadline
 * and a cancel check. The request is first prepared by the settings functions; runReply then
 * collects the body and records in a ReplyRun which limit, if one, ended it. replyError needs that
 * same ReplyRun to turn the outcome into an error or none. The process-wide deadline limit is
 * shared by all requests and can only shorten their own timeouts.
 */
#include "platform/net/ReplyLimits.h"

#include "platform/foundation/LogSink.h"
#include "platform/net/URLConnection.h"

#include <QEventLoop>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>

namespace platform::net {

namespace {

// 2 MiB (2 * 1048576 = 2097152 bytes). It also serves as the size above which a body gets room for
// the whole cap, and as the spare capacity tolerated at the end.
constexpr qint64 kReadAheadBytes = qint64(2) << 20;

// Seconds; not a number for no limit.
std::atomic<double> gDeadlineLimit{std::nan("")};

Error transportError(int code, const QString& message)
{
    return Error(URLConnection::kErrorDomain, code, message);
}

} // namespace

void applySharedSettings(QNetworkRequest& q)
{
    // A redirect is followed only while scheme, host and port stay the same, so the request's
    // headers are not carried to another server. replyError reports a refused redirect as
    // RedirectNotFollowed.
    q.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
}

void applyHeadersAndTls(QNetworkRequest& q, const URLRequest& request)
{
    for (const auto& h : request.allHTTPHeaderFields())
        q.setRawHeader(h.first, h.second);
    if (request.sslConfiguration())
        q.setSslConfiguration(*request.sslConfiguration());
}

// The request's own timeout is raised to at least 0.001 s, then cut to the shared limit: 60 s
// under a limit of 5 gives 5, and 0 s without a limit gives 0.001.
double requestDeadline(const URLRequest& request)
{
    double seconds = std::max(0.001, request.timeoutInterval());
    const double limit = gDeadlineLimit.load();
    if (!std::isnan(limit))
        seconds = std::min(seconds, limit);
    return seconds;
}

// Waits in a local event loop, so the handlers below, onChunk and isCancelled run on the calling
// thread before this returns. The connections use the loop as context and end with it, which
// matters because they capture locals by reference.
ReplyRun runReply(QNetworkReply* reply, const URLRequest& request, QByteArray& data, const std::function<void(const QByteArray&)>& onChunk,
                  const std::function<bool()>& isCancelled)
{
    ReplyRun run;
    const qint64 cap = request.maximumAnswerBytes();
    // The network thread reads ahead only this far: without a bound it
    // keeps taking the answer from the socket however slowly this thread
    // takes it in, and the cap would bound only what this thread holds.
    reply->setReadBufferSize(kReadAheadBytes);
    QEventLoop loop;
    // The flag is set before abort() because abort emits finished at once and the readyRead
    // handler tests the flags. A reply that has already finished is left unmarked, so a late timer
    // cannot turn a whole answer into a timeout.
    auto stop = [&](bool& why) {
        if (reply->isFinished())
            return;
        why = true;
        reply->abort();
    };
    // A redirect or a second response starts the body again.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // An announced length over the cap ends the request before its body is taken in; one
        // within it reserves the exact room up front.
        if (length.isValid() && length.toLongLong() > cap)
            stop(run.tooLarge);
        else if (length.isValid() && data.isEmpty())
            data.reserve(qsizetype(length.toLongLong()));
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        if (run.tooLarge || run.timedOut || run.cancelled)
            return;
        const QByteArray chunk = reply->readAll();
        // The sum is tested before appending, so data never grows past the cap: with a cap of 10
        // and 8 bytes held, a chunk of 3 makes 11 and stops the run, while a chunk of 2 is kept.
        const qint64 size = data.size() + chunk.size();
        if (size > cap) {
            stop(run.tooLarge);
            return;
        }
        // A large answer of no announced length gets room for the cap at
        // once: only address space until bytes land, and the buffer is never
        // copied to a larger one (which would hold it twice for a moment).
        if (size > data.capacity() && size > kReadAheadBytes)
            data.reserve(qsizetype(cap));
        data += chunk;
        if (onChunk && !chunk.isEmpty())
            onChunk(chunk);
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);

    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] { stop(run.timedOut); });
    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (isCancelled && isCancelled())
            stop(run.cancelled);
    });
    // A reply that finished earlier will not emit finished again, so waiting for it would last
    // until the deadline; its body is picked up by the readAll after the loop.
    if (!reply->isFinished()) {
        // The timer takes int milliseconds; the bound of 2.0e9 keeps a huge timeout below the int
        // maximum of 2147483647.
        deadline.start(int(std::min(requestDeadline(request) * 1000.0, 2.0e9)));
        if (isCancelled)
            poll.start();
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    deadline.stop();
    poll.stop();
    // Takes bytes no readyRead handler consumed, under the same cap. An aborted reply is closed,
    // hence the isOpen test.
    if (!run.tooLarge && !run.timedOut && !run.cancelled && reply->isOpen()) {
        const QByteArray rest = reply->readAll();
        if (data.size() + rest.size() > cap) {
            run.tooLarge = true;
        } else if (!rest.isEmpty()) {
            data += rest;
            if (onChunk)
                onChunk(rest);
        }
    }
    if (run.tooLarge || run.timedOut)
        data.clear();  // nothing of an answer cut short is read; a cancelled one keeps what came
    else if (data.capacity() - data.size() > kReadAheadBytes)
        data.squeeze();
    return run;
}

// The run's flags are read before the reply's own error: abort() leaves OperationCanceledError
// there, which the mapping below would report as TimedOut even for a cancelled or oversized
// answer.
std::optional<Error> replyError(QNetworkReply* reply, const URLRequest& request, const ReplyRun& run)
{
    const QString host = request.url().host();
    if (run.cancelled)
        return transportError(URLConnection::Cancelled, QStringLiteral("cancelled"));
    if (run.timedOut) {
        const QString seconds = QString::number(requestDeadline(request), 'g', 4);
        logMessage("General", LogLevel::Warning, "Request to %@ timed out: no whole answer within %@ s", host, seconds);
        return transportError(URLConnection::TimedOut, QStringLiteral("The request timed out after %1 s.").arg(seconds));
    }
    if (run.tooLarge) {
        const QString cap = QString::number(request.maximumAnswerBytes());
        logMessage("General", LogLevel::Warning, "Request to %@ stopped: the answer is larger than %@ bytes", host, cap);
        return transportError(URLConnection::AnswerTooLarge, QStringLiteral("The answer is larger than %1 bytes.").arg(cap));
    }
    const QNetworkReply::NetworkError e = reply->error();
    if (e == QNetworkReply::NoError)
        return std::nullopt;
    // A status code means an HTTP server replied. A 404 sets an error on the reply too, but yields
    // no error here, leaving the status to the caller.
    const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    switch (e) {
    case QNetworkReply::SslHandshakeFailedError:
        logMessage("General", LogLevel::Warning, "Request to %@ failed: the TLS handshake failed: %@", host, reply->errorString());
        return transportError(URLConnection::SecureConnectionFailed, QStringLiteral("TLS: ") + reply->errorString());
    case QNetworkReply::InsecureRedirectError:
    case QNetworkReply::TooManyRedirectsError:
        logMessage("General", LogLevel::Warning, "Request to %@ stopped: a redirect to another origin is not followed", host);
        return transportError(URLConnection::RedirectNotFollowed, QStringLiteral("A redirect to another server was not followed."));
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::ProtocolFailure:
        // A reply cut off before its announced end is a failure even with a status line.
        break;
    default:
        if (answered)
            return std::nullopt;  // an HTTP error status is an answer
        break;
    }
    int code = URLConnection::Unknown;
    switch (e) {
    case QNetworkReply::TimeoutError:
    // Only a cancellation that did not come from runReply's limits gets this far, and it counts as
    // a timeout.
    case QNetworkReply::OperationCanceledError: code = URLConnection::TimedOut; break;
    case QNetworkReply::HostNotFoundError: code = URLConnection::CannotFindHost; break;
    case QNetworkReply::ConnectionRefusedError: code = URLConnection::CannotConnectToHost; break;
    case QNetworkReply::RemoteHostClosedError: code = URLConnection::NetworkConnectionLost; break;
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError: code = URLConnection::NotConnectedToInternet; break;
    case QNetworkReply::ProtocolUnknownError: code = URLConnection::BadURL; break;
    default: break;
    }
    logMessage("General", LogLevel::Info, "Request to %@ failed: %@", host, reply->errorString());
    return transportError(code, reply->errorString());
}

} // namespace platform::net

// An empty optional is stored as not-a-number, which requestDeadline takes as no limit. A deadline
// timer already started keeps its time.
void URLConnection::setDeadlineLimit(std::optional<double> seconds)
{
    platform::net::gDeadlineLimit.store(seconds ? *seconds : std::nan(""));
}
