/*
 * Answers HTTP requests on a loopback port from a thread of its own, and records them for the test
 * to look at. Each connection gathers bytes until head and body are complete; then answer() stores
 * the request and asks the test's function for the status. The request list and that function are
 * shared between threads under m_mutex.
 */
#include "HitTestServer.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>

// Names match in any case and the first of several wins. A missing header gives an empty value.
QByteArray RecordedRequest::header(const QByteArray& name) const
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

HitTestServer::HitTestServer(StatusFor status)
    : m_status(std::move(status))
{
    m_thread.start();
    auto* server = new QTcpServer;
    server->moveToThread(&m_thread);
    m_server = server;
    // Waits until the server listens, so the port is known when the constructor returns.
    QMetaObject::invokeMethod(server, [this, server] {
        server->listen(QHostAddress::LocalHost, 0);
        m_port = server->serverPort();
        QObject::connect(server, &QTcpServer::newConnection, server, [this, server] {
            // One signal may stand for several waiting connections.
            while (QTcpSocket* socket = server->nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
                    // A request may arrive in pieces; the next readyRead looks at the whole buffer
                    // again.
                    if (headEnd < 0)
                        return;
                    RecordedRequest r;
                    const QList<QByteArray> lines = buffer->left(headEnd).split('\n');
                    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
                    r.method = requestLine.value(0);
                    r.target = QString::fromUtf8(requestLine.value(1));
                    qsizetype length = 0;
                    for (qsizetype i = 1; i < lines.size(); ++i) {
                        const QByteArray line = lines.at(i).trimmed();
                        const qsizetype colon = line.indexOf(':');
                        if (colon <= 0)
                            continue;
                        r.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
                        if (line.left(colon).trimmed().compare("content-length", Qt::CaseInsensitive) == 0)
                            length = line.mid(colon + 1).trimmed().toLongLong();
                    }
                    // The 4 is the blank line's length: a head of 60 bytes and a body of 10 need
                    // 74.
                    if (buffer->size() < headEnd + 4 + length)
                        return;
                    r.body = buffer->mid(headEnd + 4, length);
                    const int status = answer(r);
                    socket->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok");
                    socket->flush();
                    socket->disconnectFromHost();
                });
            }
        });
    }, Qt::BlockingQueuedConnection);
}

HitTestServer::~HitTestServer()
{
    // The server must be deleted on its own thread, and before quit(), because a blocking call to
    // a stopped event loop would never return.
    QMetaObject::invokeMethod(m_server, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

QUrl HitTestServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

QList<RecordedRequest> HitTestServer::requests() const
{
    // The caller gets a copy, so later requests do not change it.
    std::lock_guard lock(m_mutex);
    return m_requests;
}

int HitTestServer::requestCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_requests.size());
}

void HitTestServer::setStatus(StatusFor status)
{
    std::lock_guard lock(m_mutex);
    m_status = std::move(status);
}

int HitTestServer::answer(const RecordedRequest& request)
{
    StatusFor status;
    int index = 0;
    {
        // The lock ends before the status function runs, so that function may itself call
        // requests() or setStatus() without a deadlock. Its index counts from 0, and without a
        // function the status is 200.
        std::lock_guard lock(m_mutex);
        index = static_cast<int>(m_requests.size());
        m_requests.append(request);
        status = m_status;
    }
    return status ? status(index, request) : 200;
}
