/*
 * Takes connections on a loopback port, gathers the bytes of each until a whole request is there,
 * and then passes the parsed request to the responder. It works entirely through Qt signals, so
 * the thread that owns the server has to run its event loop while a client waits. A test may
 * replace the responder before sending and look at the received list afterwards.
 */
#pragma once
// A small HTTP server on 127.0.0.1 for the network tests: it records every
// request as it arrived on the wire and answers with a canned response.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>

struct ReceivedRequest {
    QByteArray requestLine;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Names match in any letter case and the first match wins. A missing header and an empty one
    // both give an empty array; headerCount tells them apart.
    QByteArray header(const QByteArray& name) const
    {
        for (const auto& h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        return {};
    }
    int headerCount(const QByteArray& name) const
    {
        int n = 0;
        for (const auto& h : headers)
            n += h.first.compare(name, Qt::CaseInsensitive) == 0;
        return n;
    }
};

class LocalHttpServer : public QObject {
public:
    LocalHttpServer()
    {
        // Port 0 lets the system pick a free one, which baseUrl then reports, so several servers
        // can run side by side.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                // A request may arrive in several pieces, so the bytes are kept per connection.
                // The buffer lives until the socket disconnects.
                auto* buffer = new QByteArray();
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
                    *buffer += s->readAll();
                    tryAnswer(s, *buffer);
                });
                QObject::connect(s, &QTcpSocket::disconnected, s, [s, buffer] {
                    delete buffer;
                    s->deleteLater();
                });
            }
        });
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

    QList<ReceivedRequest> received;
    // The whole response sent for each request; empty: answer nothing (hang).
    std::function<QByteArray(const ReceivedRequest&)> responder = [](const ReceivedRequest&) {
        return QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    };

private:
    void tryAnswer(QTcpSocket* s, QByteArray& buffer)
    {
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        ReceivedRequest r;
        // Splitting at the line feed leaves a carriage return on the lines, which trimming
        // removes.
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        r.requestLine = lines.value(0).trimmed();
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const int colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            r.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
            if (line.left(colon).trimmed().compare("Content-Length", Qt::CaseInsensitive) == 0)
                length = line.mid(colon + 1).trimmed().toLongLong();
        }
        // With the blank line found at 100 and a body of 5 bytes, 109 bytes are needed; until then
        // the next read tries again.
        if (buffer.size() < end + 4 + length)
            return;
        r.body = buffer.mid(end + 4, length);
        buffer.remove(0, end + 4 + length);
        // Recorded before the responder runs, so a request that gets no answer is listed too.
        received.append(r);
        const QByteArray response = responder(r);
        if (!response.isEmpty()) {
            s->write(response);
            s->flush();
            // Qt sends what is still waiting before it closes, so the response is not cut short.
            s->disconnectFromHost();
        }
    }

    QTcpServer m_server;
};
