#pragma once
// A small HTTP server on 127.0.0.1 for tests of network clients. It runs on a
// thread of its own, so synchronous clients on any thread (the main thread
// included) reach it. Every request is recorded as it arrived on the wire; the
// responder decides the whole answer.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QThread>
#include <QUrl>
#include <functional>
#include <mutex>
#include <optional>

class QTcpServer;

struct HttpRequest {
    QByteArray requestLine;
    QByteArray method;
    QString target;  // path and query
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const;
    int headerCount(const QByteArray& name) const;
};

class LocalHttpServer {
public:
    // The raw response for a request (by its position among all requests,
    // from 0), or nothing to leave the request unanswered (the connection
    // stays open until the client gives up).
    using Responder = std::function<std::optional<QByteArray>(int index, const HttpRequest&)>;

    explicit LocalHttpServer(Responder responder = {});
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    // A complete response with the status, a body and "Connection: close".
    static QByteArray response(int status, const QByteArray& body = "ok",
                               const QByteArray& contentType = "text/plain",
                               const QList<QPair<QByteArray, QByteArray>>& extraHeaders = {});

    // Writes each answer in pieces of `bytes`, one every `intervalMs`, as a
    // server that trickles does; 0 bytes (the default) writes it at once.
    void setWritePace(int bytes, int intervalMs);

    QUrl baseUrl() const;
    QList<HttpRequest> requests() const;
    int requestCount() const;
    void clearRequests();
    void setResponder(Responder responder);

private:
    std::optional<QByteArray> answer(const HttpRequest& request);  // server thread

    QThread m_thread;
    QTcpServer* m_server = nullptr;  // lives on m_thread
    quint16 m_port = 0;
    mutable std::mutex m_mutex;
    Responder m_responder;
    int m_paceBytes = 0;
    int m_paceIntervalMs = 0;
    QList<HttpRequest> m_requests;
};
