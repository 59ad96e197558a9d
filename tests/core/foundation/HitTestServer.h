#pragma once
// The analytics and newsletter tests' server: records whole requests and
// answers each with the status the test chose.
#include "support/LocalHttpServer.h"

using RecordedRequest = HttpRequest;

class HitTestServer {
public:
    // The status for a request (by its position among all requests, from 0).
    using StatusFor = std::function<int(int index, const RecordedRequest&)>;

    explicit HitTestServer(StatusFor status = {}) { setStatus(std::move(status)); }

    QUrl baseUrl() const { return m_server.baseUrl(); }
    QList<RecordedRequest> requests() const { return m_server.requests(); }
    int requestCount() const { return m_server.requestCount(); }
    void setStatus(StatusFor status)
    {
        m_server.setResponder([status = std::move(status)](int index, const HttpRequest& r) -> std::optional<QByteArray> {
            return LocalHttpServer::response(status ? status(index, r) : 200);
        });
    }

private:
    LocalHttpServer m_server;
};
