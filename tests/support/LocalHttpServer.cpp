/*
 * Serves canned HTTP answers from a thread of its own and keeps a record of what came in. Bytes
 * from a socket gather in a buffer for that connection until takeRequest can cut a whole request
 * off it; answer() then records the request and asks the responder, and the reply is written at
 * once or in timed pieces. The mutex guards the record, the responder and the pace, which the
 * test's thread and the server thread share.
 */
#include "LocalHttpServer.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

// Names match without regard to case and the first match wins. A missing header and one with an
// empty value both give an empty result.
QByteArray HttpRequest::header(const QByteArray& name) const
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

// Lets a test notice a header that was sent twice, which header() would hide.
int HttpRequest::headerCount(const QByteArray& name) const
{
    int n = 0;
    for (const auto& h : headers)
        n += h.first.compare(name, Qt::CaseInsensitive) == 0;
    return n;
}

namespace {
// Takes one whole request off the front of the buffer, if it has arrived.
std::optional<HttpRequest> takeRequest(QByteArray& buffer)
{
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return std::nullopt;
    HttpRequest r;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    r.requestLine = lines.value(0).trimmed();
    const QList<QByteArray> parts = r.requestLine.split(' ');
    r.method = parts.value(0);
    r.target = QString::fromUtf8(parts.value(1));
    // Without a Content-Length header the body counts as empty.
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        // Skips lines with no colon or with nothing before it.
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        r.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            length = value.toLongLong();
    }
    // The 4 is the blank-line marker. With headEnd at 40 and a length of 10, 54 bytes are needed;
    // at 53 the buffer is left as it is, and parsing starts over when more data arrives.
    if (buffer.size() < headEnd + 4 + length)
        return std::nullopt;
    r.body = buffer.mid(headEnd + 4, length);
    // Bytes of a following request stay at the front of the buffer for the next call.
    buffer.remove(0, headEnd + 4 + length);
    return r;
}
} // namespace

LocalHttpServer::LocalHttpServer(Responder responder)
    : m_responder(std::move(responder))
{
    // The thread must be running before the blocking call below, which waits for its event loop to
    // do the work.
    m_thread.start();
    auto* server = new QTcpServer;
    server->moveToThread(&m_thread);
    m_server = server;
    // Listening happens on the server's own thread, and the wait means m_port is set by the time
    // the constructor returns. Port 0 lets the system pick a free one.
    QMetaObject::invokeMethod(server, [this, server] {
        server->listen(QHostAddress::LocalHost, 0);
        m_port = server->serverPort();
        QObject::connect(server, &QTcpServer::newConnection, server, [this, server] {
            while (QTcpSocket* socket = server->nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    while (auto request = takeRequest(*buffer)) {
                        const std::optional<QByteArray> reply = answer(*request);
                        // The request is already recorded; the socket stays open and the loop
                        // looks for another request in the buffer.
                        if (!reply)
                            continue;
                        int paceBytes = 0, paceMs = 0;
                        {
                            // The pace is copied under the lock, so a later setWritePace does not
                            // change a reply already under way.
                            std::lock_guard lock(m_mutex);
                            paceBytes = m_paceBytes;
                            paceMs = m_paceIntervalMs;
                        }
                        if (paceBytes <= 0) {
                            socket->write(*reply);
                            socket->flush();
                            // Closes only after the pending bytes are written.
                            socket->disconnectFromHost();
                            return;
                        }
                        // The timer lives with the socket and stops when the client goes.
                        auto* timer = new QTimer(socket);
                        auto left = std::make_shared<QByteArray>(*reply);
                        // The first piece goes out after one interval. A reply of 1000 bytes at
                        // 400 per tick leaves as 400, 400 and 200, and the last tick closes the
                        // connection.
                        QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, left, paceBytes] {
                            if (socket->state() != QAbstractSocket::ConnectedState) {
                                timer->stop();
                                return;
                            }
                            socket->write(left->left(paceBytes));
                            left->remove(0, paceBytes);
                            socket->flush();
                            if (left->isEmpty()) {
                                timer->stop();
                                socket->disconnectFromHost();
                            }
                        });
                        timer->start(paceMs);
                        return;
                    }
                });
            }
        });
    }, Qt::BlockingQueuedConnection);
}

LocalHttpServer::~LocalHttpServer()
{
    // The server and its child sockets must be deleted on the thread they live on, and before its
    // event loop quits. The blocking call would deadlock if this destructor ran on that same
    // thread.
    QMetaObject::invokeMethod(m_server, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

// Content-Length is the body's size in bytes. Extra headers are added after the standard ones and
// do not replace them.
QByteArray LocalHttpServer::response(int status, const QByteArray& body, const QByteArray& contentType,
                                     const QList<QPair<QByteArray, QByteArray>>& extraHeaders)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + (status >= 200 && status < 300 ? " OK" : " Error")
                     + "\r\nContent-Type: " + contentType + "\r\nConnection: close\r\nContent-Length: "
                     + QByteArray::number(body.size()) + "\r\n";
    for (const auto& h : extraHeaders)
        out += h.first + ": " + h.second + "\r\n";
    return out + "\r\n" + body;
}

void LocalHttpServer::setWritePace(int bytes, int intervalMs)
{
    std::lock_guard lock(m_mutex);
    m_paceBytes = bytes;
    m_paceIntervalMs = intervalMs;
}

QUrl LocalHttpServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

QList<HttpRequest> LocalHttpServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

int LocalHttpServer::requestCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_requests.size());
}

void LocalHttpServer::clearRequests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

void LocalHttpServer::setResponder(Responder responder)
{
    std::lock_guard lock(m_mutex);
    m_responder = std::move(responder);
}

// The index is the record's size before the request is added, so clearRequests() makes it start
// from 0 again. The responder is copied and called outside the lock, which lets it call requests()
// or setResponder() without a deadlock. With no responder set, the answer is a plain 200.
std::optional<QByteArray> LocalHttpServer::answer(const HttpRequest& request)
{
    Responder responder;
    int index = 0;
    {
        std::lock_guard lock(m_mutex);
        index = static_cast<int>(m_requests.size());
        m_requests.append(request);
        responder = m_responder;
    }
    return responder ? responder(index, request) : std::optional<QByteArray>(response(200));
}
