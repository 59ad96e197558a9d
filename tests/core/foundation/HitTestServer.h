#pragma once
// A small HTTP server on 127.0.0.1 on a thread of its own that records whole
// requests (method, target, headers, body) and answers each with the status
// the test chose, for the analytics and newsletter tests.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QThread>
#include <QUrl>
#include <functional>
#include <mutex>

class QTcpServer;

struct RecordedRequest {
    QByteArray method;
    QString target;  // path and query
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QByteArray header(const QByteArray& name) const;
};

class HitTestServer {
public:
    // The status for a request (by its position among all requests, from 0).
    using StatusFor = std::function<int(int index, const RecordedRequest&)>;

    explicit HitTestServer(StatusFor status = {});
    ~HitTestServer();

    QUrl baseUrl() const;
    QList<RecordedRequest> requests() const;
    int requestCount() const;
    void setStatus(StatusFor status);

    int answer(const RecordedRequest& request);  // server thread

private:
    QThread m_thread;
    QTcpServer* m_server = nullptr;
    quint16 m_port = 0;
    mutable std::mutex m_mutex;
    StatusFor m_status;
    QList<RecordedRequest> m_requests;
};
