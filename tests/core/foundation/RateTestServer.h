#pragma once
// The exchange-rate tests' server: answers each request's path (with its
// query) with the handler's JSON body, or an empty 200 answer without one.
#include "support/LocalHttpServer.h"

#include <QStringList>

class RateTestServer {
public:
    using Handler = std::function<std::optional<QByteArray>(const QString& pathAndQuery)>;

    explicit RateTestServer(Handler handler) { setHandler(std::move(handler)); }

    QUrl baseUrl() const { return m_server.baseUrl(); }
    QStringList requests() const
    {
        QStringList out;
        for (const HttpRequest& r : m_server.requests())
            out << r.target;
        return out;
    }
    int requestCount() const { return m_server.requestCount(); }
    void clearRequests() { m_server.clearRequests(); }
    void setHandler(Handler handler)
    {
        m_server.setResponder([handler = std::move(handler)](int, const HttpRequest& r) -> std::optional<QByteArray> {
            const std::optional<QByteArray> body = handler ? handler(r.target) : std::nullopt;
            return body ? LocalHttpServer::response(200, *body, "application/json") : LocalHttpServer::response(200, {});
        });
    }

private:
    LocalHttpServer m_server;
};
