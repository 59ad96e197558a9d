#pragma once
// A small HTTP server on 127.0.0.1 for the exchange-rate tests, running on a
// thread of its own so that synchronous clients on any thread reach it.
// Every request's path (with its query) is recorded; the handler decides the
// answer: a body with status 200, or no body at all (connection closed).
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QUrl>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QTcpServer;

class RateTestServer {
public:
    // The body to answer with, or nothing to close the connection silently.
    using Handler = std::function<std::optional<QByteArray>(const QString& pathAndQuery)>;

    explicit RateTestServer(Handler handler);
    ~RateTestServer();

    QUrl baseUrl() const;
    QStringList requests() const;
    int requestCount() const { return static_cast<int>(requests().size()); }
    void setHandler(Handler handler);
    void clearRequests();

    // Runs on the server thread.
    std::optional<QByteArray> answer(const QString& pathAndQuery);

private:
    QThread m_thread;
    QTcpServer* m_server = nullptr;  // lives on m_thread
    quint16 m_port = 0;
    mutable std::mutex m_mutex;
    Handler m_handler;
    QStringList m_requests;
};
