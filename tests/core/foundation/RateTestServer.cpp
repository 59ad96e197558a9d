/*
 * Runs a local HTTP server on its own thread and answers requests with the JSON its handler
 * returns for the path and query. The constructor blocks until the server listens, so baseUrl()
 * has its port from the start. Each request with complete headers goes through answer(), which
 * records the target and calls the handler on the server thread. The request list and the handler
 * are shared with the test's thread under m_mutex.
 */
#include "RateTestServer.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>

RateTestServer::RateTestServer(Handler handler)
    : m_handler(std::move(handler))
{
    m_thread.start();
    auto* server = new QTcpServer;
    server->moveToThread(&m_thread);
    m_server = server;
    // Blocks the caller until m_port is set; port 0 lets the system choose a free one.
    QMetaObject::invokeMethod(server, [this, server] {
        server->listen(QHostAddress::LocalHost, 0);
        m_port = server->serverPort();
        QObject::connect(server, &QTcpServer::newConnection, server, [this, server] {
            while (QTcpSocket* socket = server->nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    // A request can arrive in pieces, so bytes gather until the blank line that
                    // ends the headers.
                    if (!buffer->contains("\r\n\r\n"))
                        return;
                    const QList<QByteArray> requestLine = buffer->left(buffer->indexOf("\r\n")).split(' ');
                    const QString target = requestLine.size() > 1 ? QString::fromUtf8(requestLine.at(1)) : QString();
                    const std::optional<QByteArray> body = answer(target);
                    if (body) {
                        QByteArray response = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                            + QByteArray::number(body->size()) + "\r\n\r\n" + *body;
                        socket->write(response);
                    } else {
                        socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
                    }
                    socket->flush();
                    socket->disconnectFromHost();
                });
            }
        });
    }, Qt::BlockingQueuedConnection);
}

RateTestServer::~RateTestServer()
{
    // The server must be deleted on its own thread while that thread's event loop still runs;
    // after quit() no loop would be left to carry out this blocking call.
    QMetaObject::invokeMethod(m_server, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

QUrl RateTestServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

QStringList RateTestServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void RateTestServer::setHandler(Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

void RateTestServer::clearRequests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

std::optional<QByteArray> RateTestServer::answer(const QString& pathAndQuery)
{
    Handler handler;
    {
        std::lock_guard lock(m_mutex);
        m_requests << pathAndQuery;
        handler = m_handler;
    }
    // Called without the lock, so a handler may itself call requests() without a deadlock.
    return handler ? handler(pathAndQuery) : std::nullopt;
}
