#include "core/foundation/URLHelper.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/MainThread.h"
#include "platform/net/Reachability.h"
#include "platform/net/URLConnection.h"

#include "support/LocalHttpServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include "support/TestSupport.h"

#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {
// Runs the request on a worker thread, as the library's callers do, while
// the main loop serves the local server.
URLResult sendFromWorker(const URLRequest& request)
{
    URLResult result;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        result = URLConnection::sendSynchronousRequest(request);
        done = true;
    });
    testsupport::spinUntil([&] { return done.load(); }, std::chrono::seconds(20));
    worker.join();
    return result;
}
} // namespace

TEST(URLConnection, UrlEncodedBodyArrivesByteExact)
{
    LocalHttpServer server;
    const QList<QPair<QString, QString>> params{{QStringLiteral("a"), QStringLiteral("x y")},
                                                {QStringLiteral("b"), QStringLiteral("1&2")},
                                                {QStringLiteral("name"), QStringLiteral("Zoë+Ünal/€")}};
    const URLRequest request =
        URLHelper::postUrlRequestWithBaseAddress(server.baseUrl().toString() + QStringLiteral("/upload"), params, QStringLiteral("Tallora/1.0"));
    const URLResult result = sendFromWorker(request);
    ASSERT_FALSE(result.error.has_value()) << result.error->message.toStdString();
    EXPECT_EQ(result.response.statusCode, 200);
    EXPECT_EQ(result.data, QByteArray("ok"));
    ASSERT_EQ(server.requestCount(), 1);
    const HttpRequest r = server.requests().first();
    EXPECT_EQ(r.requestLine, QByteArray("POST /upload HTTP/1.1"));
    const QByteArray expected("a=x%20y&b=1%262&name=Zo%C3%AB%2B%C3%9Cnal%2F%E2%82%AC");
    EXPECT_EQ(r.body, expected);
    EXPECT_EQ(r.header("Content-Length"), QByteArray::number(expected.size()));
    EXPECT_EQ(r.headerCount("Content-Length"), 1);
    EXPECT_EQ(r.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    EXPECT_EQ(r.header("User-Agent"), QByteArray("Tallora/1.0"));
}

TEST(URLConnection, MultipartBodyArrivesByteExact)
{
    LocalHttpServer server;
    const QByteArray binary("\x00\xff\r\n--vs98\x01", 10);
    const QVariantMap params{{QStringLiteral("action"), QStringLiteral("commit")},
                             {QStringLiteral("count"), 42},
                             {QStringLiteral("file"), binary},
                             {QStringLiteral("note"), QStringLiteral("Käse")}};
    const URLRequest request = URLHelper::postUrlRequestWithBaseAddressBoundary(server.baseUrl().toString() + QStringLiteral("/api"), params);
    const URLResult result = sendFromWorker(request);
    ASSERT_FALSE(result.error.has_value());
    ASSERT_EQ(server.requestCount(), 1);
    const HttpRequest r = server.requests().first();
    const QByteArray expected = QByteArray("--vs98uq3j4_gdf\r\nContent-Disposition: form-data; name=\"action\"\r\n\r\ncommit\r\n"
                                           "--vs98uq3j4_gdf\r\nContent-Disposition: form-data; name=\"count\"\r\n\r\n42\r\n"
                                           "--vs98uq3j4_gdf\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\n")
                                + binary
                                + QByteArray("\r\n--vs98uq3j4_gdf\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nK\xc3\xa4se\r\n"
                                             "--vs98uq3j4_gdf--\r\n");
    EXPECT_EQ(r.body, expected);
    EXPECT_EQ(r.header("Content-Type"), QByteArray("multipart/form-data; boundary=vs98uq3j4_gdf"));
    EXPECT_EQ(r.header("Connection").toLower(), QByteArray("close"));
    EXPECT_EQ(r.headerCount("Cookie"), 0);
}

TEST(URLConnection, EmptyParameters)
{
    LocalHttpServer server;
    sendFromWorker(URLHelper::postUrlRequestWithBaseAddress(server.baseUrl().toString(), QVariantMap{}));
    sendFromWorker(URLHelper::postUrlRequestWithBaseAddressBoundary(server.baseUrl().toString(), QVariantMap{}));
    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_TRUE(server.requests()[0].body.isEmpty());
    EXPECT_EQ(server.requests()[0].header("Content-Length"), QByteArray("0"));
    EXPECT_EQ(server.requests()[1].body, QByteArray("--vs98uq3j4_gdf--\r\n"));
}

TEST(URLConnection, AsynchronousCompletionRunsOnTheMainThread)
{
    LocalHttpServer server;
    server.setResponder([](int, const HttpRequest&) -> std::optional<QByteArray> {
        return QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 7\r\nConnection: close\r\n\r\nmissing");
    });
    std::optional<URLResult> result;
    bool onMain = false;
    URLConnection::sendAsynchronousRequest(URLRequest(QUrl(server.baseUrl().toString() + QStringLiteral("/x"))), [&](const URLResult& r) {
        onMain = platform::isMainThread();
        result = r;
    });
    ASSERT_TRUE(testsupport::spinUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(onMain);
    // An HTTP error status is an answer, not a transport failure.
    EXPECT_FALSE(result->error.has_value());
    EXPECT_EQ(result->response.statusCode, 404);
    EXPECT_EQ(result->data, QByteArray("missing"));
}

TEST(URLConnection, TransportFailuresAreErrors)
{
    LocalHttpServer server;
    server.setResponder([](int, const HttpRequest&) { return std::optional<QByteArray>(); });  // never answers
    URLRequest slow(QUrl(server.baseUrl().toString() + QStringLiteral("/slow")));
    slow.setTimeoutInterval(0.3);
    const URLResult timedOut = sendFromWorker(slow);
    ASSERT_TRUE(timedOut.error.has_value());
    EXPECT_EQ(timedOut.error->code, URLConnection::TimedOut);

    // A port nobody listens on.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    const URLResult refused = sendFromWorker(URLRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port))));
    ASSERT_TRUE(refused.error.has_value());
    EXPECT_EQ(refused.error->code, URLConnection::CannotConnectToHost);

    const URLResult bad = URLConnection::sendSynchronousRequest(URLRequest(QUrl(QStringLiteral("file:///etc/passwd"))));
    ASSERT_TRUE(bad.error.has_value());
    EXPECT_EQ(bad.error->code, URLConnection::BadURL);
}

TEST(URLConnection, CookiesAreSharedUnlessARequestOptsOut)
{
    URLConnection::clearCookies();
    LocalHttpServer server;
    server.setResponder([](int, const HttpRequest& r) -> std::optional<QByteArray> {
        if (r.requestLine.contains("/login"))
            return LocalHttpServer::response(200, {}, "text/plain", {{"Set-Cookie", "session=abc; Path=/"}});
        return LocalHttpServer::response(200, {});
    });
    sendFromWorker(URLRequest(QUrl(server.baseUrl().toString() + QStringLiteral("/login"))));
    sendFromWorker(URLRequest(QUrl(server.baseUrl().toString() + QStringLiteral("/next"))));
    sendFromWorker(URLHelper::postUrlRequestWithBaseAddressBoundary(server.baseUrl().toString() + QStringLiteral("/multipart"), {}));
    ASSERT_EQ(server.requestCount(), 3);
    EXPECT_EQ(server.requests()[1].header("Cookie"), QByteArray("session=abc"));
    EXPECT_EQ(server.requests()[2].headerCount("Cookie"), 0);
    URLConnection::clearCookies();
}

TEST(Reachability, AnswersWithoutContactingTheHost)
{
    EXPECT_EQ(Reachability::statusForHost(QStringLiteral("127.0.0.1")), Reachability::Status::Reachable);
    EXPECT_EQ(Reachability::statusForHost(QString()), Reachability::Status::NotReachable);
    // The web host is asked first, then the sync service's host; both are
    // settings, pointed at the loopback here so that nothing leaves the machine.
    platform::setConfigurationValue(QStringLiteral("ReachabilityHost"), QString());
    platform::setConfigurationValue(QStringLiteral("SyncServiceAPIHost"), QString());
    EXPECT_FALSE(Reachability::isInternetAvailable());
    platform::setConfigurationValue(QStringLiteral("SyncServiceAPIHost"), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(Reachability::isInternetAvailable());
    platform::setConfigurationValue(QStringLiteral("ReachabilityHost"), QStringLiteral("127.0.0.1"));
    platform::setConfigurationValue(QStringLiteral("SyncServiceAPIHost"), QString());
    EXPECT_TRUE(Reachability::isInternetAvailable());
    platform::setConfigurationValue(QStringLiteral("ReachabilityHost"), std::nullopt);
    platform::setConfigurationValue(QStringLiteral("SyncServiceAPIHost"), std::nullopt);
}
