/*
 * Sends real requests through the HTTP clients to a server on the loopback and compares what
 * arrived, byte for byte, with what the request builders should have produced. Synchronous
 * requests go through a worker thread, because the local server lives on the test's thread and can
 * answer only while that thread runs its events. The limits on time, size and redirects are tried
 * on both clients with the same cases. Cookies, the deadline limit and the configuration values
 * belong to the whole process, so tests that change them clear them again. The last test covers
 * the reachability answer.
 */
#include "core/foundation/URLHelper.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/MainThread.h"
#include "platform/net/Reachability.h"
#include "platform/net/URLConnection.h"
#include "platform/net/URLTask.h"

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
    // The result is written before the flag is set and read after the join, so the two threads do
    // not touch it at the same time.
    URLResult result;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        result = URLConnection::sendSynchronousRequest(request);
        done = true;
    });
    testsupport::spinUntil([&] { return done.load(); }, std::chrono::seconds(20));
    // The join is needed even after the spin has ended, since the worker writes to locals of this
    // function.
    worker.join();
    return result;
}
} // namespace

TEST(URLConnection, UrlEncodedBodyArrivesByteExact)
{
    LocalHttpServer server;
    // The values are chosen for the characters that matter in a form body: a space, the separator
    // "&", a plus, a slash, and letters of two and three UTF-8 bytes.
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
    // A space becomes %20 and not "+", while a real plus becomes %2B, so the two cannot be
    // confused. The euro sign turns into its three bytes, %E2%82%AC.
    const QByteArray expected("a=x%20y&b=1%262&name=Zo%C3%AB%2B%C3%9Cnal%2F%E2%82%AC");
    EXPECT_EQ(r.body, expected);
    // The length counts the encoded body, 53 bytes here, not the characters of the original
    // values. It must also be sent just once, which the next line checks.
    EXPECT_EQ(r.header("Content-Length"), QByteArray::number(expected.size()));
    EXPECT_EQ(r.headerCount("Content-Length"), 1);
    EXPECT_EQ(r.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    EXPECT_EQ(r.header("User-Agent"), QByteArray("Tallora/1.0"));
}

TEST(URLConnection, MultipartBodyArrivesByteExact)
{
    LocalHttpServer server;
    // Holds a zero byte, a byte that is not valid UTF-8, and a line break followed by the start of
    // the boundary. Code that treats the part as text, or that looks for a shortened boundary,
    // would spoil it.
    const QByteArray binary("\x00\xff\r\n--vs98\x01", 10);
    // The map is sorted by key, which fixes the order of the parts as action, count, file, note.
    // The number is sent as decimal text, the byte array as it is and the string as UTF-8.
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
    // Multipart requests are sent without the shared cookies; the cookie test below shows the same
    // with a cookie actually stored.
    EXPECT_EQ(r.headerCount("Cookie"), 0);
}

TEST(URLConnection, EmptyParameters)
{
    LocalHttpServer server;
    sendFromWorker(URLHelper::postUrlRequestWithBaseAddress(server.baseUrl().toString(), QVariantMap{}));
    sendFromWorker(URLHelper::postUrlRequestWithBaseAddressBoundary(server.baseUrl().toString(), QVariantMap{}));
    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_TRUE(server.requests()[0].body.isEmpty());
    // An empty form still announces its length, as 0, so the server knows that no body follows.
    EXPECT_EQ(server.requests()[0].header("Content-Length"), QByteArray("0"));
    // With no parts at all the multipart body is just the closing boundary line.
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
    // Called straight from the main thread, since the call returns at once. The callback writes to
    // locals of this test, which stays here until the result has come.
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
    // An empty optional means no response, so the request can end only through its time-out of 0.3
    // seconds.
    server.setResponder([](int, const HttpRequest&) { return std::optional<QByteArray>(); });  // never answers
    URLRequest slow(QUrl(server.baseUrl().toString() + QStringLiteral("/slow")));
    slow.setTimeoutInterval(0.3);
    const URLResult timedOut = sendFromWorker(slow);
    ASSERT_TRUE(timedOut.error.has_value());
    EXPECT_EQ(timedOut.error->code, URLConnection::TimedOut);

    // A port nobody listens on.
    QTcpServer probe;
    // Port 0 yields a port that was free a moment ago. Once the probe is closed, connecting to it
    // is refused at once, which must be reported differently from a time-out.
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    const URLResult refused = sendFromWorker(URLRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port))));
    ASSERT_TRUE(refused.error.has_value());
    EXPECT_EQ(refused.error->code, URLConnection::CannotConnectToHost);

    // A scheme other than HTTP is turned down as a bad URL. No server takes part, so this call
    // needs no worker thread.
    const URLResult bad = URLConnection::sendSynchronousRequest(URLRequest(QUrl(QStringLiteral("file:///etc/passwd"))));
    ASSERT_TRUE(bad.error.has_value());
    EXPECT_EQ(bad.error->code, URLConnection::BadURL);
}

// The limits every request is held to, by both clients: the synchronous
// one on a worker and the task on the calling thread.
struct RequestClient {
    const char* name;
    std::function<URLResult(const URLRequest&)> send;
};

// The name labels a failure through the trace, so it is clear which client broke which case.
std::vector<RequestClient> requestClients()
{
    return {{"URLConnection", [](const URLRequest& r) { return sendFromWorker(r); }},
            {"URLTask", [](const URLRequest& r) { return URLTask::run(r); }}};
}

// A trickling answer (one byte every 100 ms of a 200-byte body: 20 s, each
// byte well within any idle time-out) fails as timed out at the request's
// own time-out, or at the process's deadline limit where that is shorter.
TEST(RequestLimits, TheTimeOutCountsForTheWholeRequest)
{
    LocalHttpServer server([](int, const HttpRequest&) -> std::optional<QByteArray> {
        return LocalHttpServer::response(200, QByteArray(200, 'x'));
    });
    server.setWritePace(1, 100);
    struct Case {
        const char* name;
        double timeout;
        std::optional<double> limit;
    };
    // Both cases must end after about one second: the first by its own time-out with no limit set,
    // the second because the limit of 1 is shorter than the 60 asked for. A time-out that started
    // afresh with every byte would let the answer run its full 20 seconds.
    const Case cases[] = {{"the request's time-out", 1.0, std::nullopt}, {"the deadline limit", 60.0, 1.0}};
    for (const RequestClient& client : requestClients()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(client.name) + ", " + c.name);
            URLConnection::setDeadlineLimit(c.limit);
            URLRequest request(QUrl(server.baseUrl().toString() + QStringLiteral("/slow")));
            request.setTimeoutInterval(c.timeout);
            const URLResult result = client.send(request);
            // The limit holds for the whole process, so it is lifted before the checks, which may
            // leave the test early.
            URLConnection::setDeadlineLimit(std::nullopt);
            ASSERT_TRUE(result.error.has_value());
            EXPECT_EQ(result.error->code, URLConnection::TimedOut);
            // The bytes that had trickled in by then are dropped, so a caller cannot take a part
            // for the whole answer.
            EXPECT_TRUE(result.data.isEmpty());
        }
    }
    // Requests that were given up must not stay in the count of those under way.
    EXPECT_EQ(URLConnection::requestsInFlight(), 0);
}

// An answer over the request's cap fails, whether its length was announced
// (nothing of it is read) or it runs until the connection closes (it stops
// once the cap is passed); an answer of exactly the cap is taken.
TEST(RequestLimits, AnAnswerOverTheCapFails)
{
    constexpr int kCap = 4096;
    struct Case {
        const char* name;
        int bytes;
        bool announced;
        bool fails;
    };
    // The sizes are 4097 bytes, one over the cap, 81920 bytes, far over it, and twice exactly
    // 4096. The last two show that the cap itself is still allowed, with and without an announced
    // length.
    const Case cases[] = {
        {"announced over the cap", kCap + 1, true, true},
        {"unannounced, over the cap", 20 * kCap, false, true},
        {"exactly the cap", kCap, true, false},
        {"unannounced, exactly the cap", kCap, false, false},
    };
    for (const RequestClient& client : requestClients()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(client.name) + ", " + c.name);
            LocalHttpServer server([&c](int, const HttpRequest&) -> std::optional<QByteArray> {
                const QByteArray body(c.bytes, 'b');
                if (c.announced)
                    return LocalHttpServer::response(200, body);
                // With no Content-Length the client learns the size only when the connection
                // closes, so it has to count while it reads.
                return QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n") + body;
            });
            URLRequest request(QUrl(server.baseUrl().toString() + QStringLiteral("/big")));
            request.setMaximumAnswerBytes(kCap);
            const URLResult result = client.send(request);
            if (c.fails) {
                ASSERT_TRUE(result.error.has_value());
                EXPECT_EQ(result.error->code, URLConnection::AnswerTooLarge);
                // An answer that is too large gives no data at all, not the first 4096 bytes.
                EXPECT_TRUE(result.data.isEmpty());
            } else {
                ASSERT_FALSE(result.error.has_value()) << result.error->message.toStdString();
                EXPECT_EQ(result.data.size(), kCap);
            }
        }
    }
}

// A redirect within the origin is followed; one to another origin (here the
// same host on another port) is not, and nothing is sent there.
TEST(RequestLimits, ARedirectToAnotherOriginIsNotFollowed)
{
    // Shared by all cases and emptied before each, so its count at the end belongs to the current
    // case.
    LocalHttpServer elsewhere;
    struct Case {
        const char* name;
        int status;
        bool sameOrigin;
    };
    const Case cases[] = {
        {"307 to another port", 307, false},
        {"302 to another port", 302, false},
        {"307 within the origin", 307, true},
    };
    for (const RequestClient& client : requestClients()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(client.name) + ", " + c.name);
            elsewhere.clearRequests();
            LocalHttpServer server;
            // The address contains the port, so it can be built only once the server exists.
            const QByteArray target = c.sameOrigin ? (server.baseUrl().toString() + QStringLiteral("/moved")).toUtf8()
                                                   : (elsewhere.baseUrl().toString() + QStringLiteral("/api")).toUtf8();
            server.setResponder([&](int, const HttpRequest& r) -> std::optional<QByteArray> {
                // The second step of the redirect within the origin ends here. Without this branch
                // the server would redirect /moved to itself again and again.
                if (r.target == QLatin1String("/moved"))
                    return LocalHttpServer::response(200, "moved here");
                return LocalHttpServer::response(c.status, {}, "text/plain", {{"Location", target}});
            });
            URLRequest request(QUrl(server.baseUrl().toString() + QStringLiteral("/api")));
            // A 307 keeps the method and the body, so following it to the other port would hand
            // this body to a different server.
            request.setHTTPMethod("POST");
            request.setHTTPBody("secret=1");
            const URLResult result = client.send(request);
            if (c.sameOrigin) {
                ASSERT_FALSE(result.error.has_value()) << result.error->message.toStdString();
                EXPECT_EQ(result.data, QByteArray("moved here"));
                // The original request and the one to /moved.
                EXPECT_EQ(server.requestCount(), 2);
            } else {
                ASSERT_TRUE(result.error.has_value());
                EXPECT_EQ(result.error->code, URLConnection::RedirectNotFollowed);
                EXPECT_EQ(server.requestCount(), 1);
            }
            // Checked in every case: it is the server's own count, and not the client's error
            // code, that proves nothing was sent there.
            EXPECT_EQ(elsewhere.requestCount(), 0);
        }
    }
}

TEST(URLConnection, CookiesAreSharedUnlessARequestOptsOut)
{
    // Cookies left by an earlier test would otherwise be sent along and change the headers
    // compared here.
    URLConnection::clearCookies();
    LocalHttpServer server;
    server.setResponder([](int, const HttpRequest& r) -> std::optional<QByteArray> {
        if (r.requestLine.contains("/login"))
            return LocalHttpServer::response(200, {}, "text/plain", {{"Set-Cookie", "session=abc; Path=/"}});
        return LocalHttpServer::response(200, {});
    });
    // The cookie is set for the path "/", so it applies to the two requests that follow on the
    // same host.
    sendFromWorker(URLRequest(QUrl(server.baseUrl().toString() + QStringLiteral("/login"))));
    sendFromWorker(URLRequest(QUrl(server.baseUrl().toString() + QStringLiteral("/next"))));
    sendFromWorker(URLHelper::postUrlRequestWithBaseAddressBoundary(server.baseUrl().toString() + QStringLiteral("/multipart"), {}));
    ASSERT_EQ(server.requestCount(), 3);
    // The plain request carries the cookie back, while the multipart one after it has no Cookie
    // header at all, not even an empty one.
    EXPECT_EQ(server.requests()[1].header("Cookie"), QByteArray("session=abc"));
    EXPECT_EQ(server.requests()[2].headerCount("Cookie"), 0);
    URLConnection::clearCookies();
}

TEST(Reachability, AnswersWithoutContactingTheHost)
{
    EXPECT_EQ(Reachability::statusForHost(QStringLiteral("127.0.0.1")), Reachability::Status::Reachable);
    // An empty host counts as not reachable, which the next steps use to switch one of the two
    // hosts off.
    EXPECT_EQ(Reachability::statusForHost(QString()), Reachability::Status::NotReachable);
    // The web host is asked first, then the sync service's host; both are
    // settings, pointed at the loopback here so that nothing leaves the machine.
    platform::setConfigurationValue(QStringLiteral("ReachabilityHost"), QString());
    platform::setConfigurationValue(QStringLiteral("SyncServiceAPIHost"), QString());
    EXPECT_FALSE(Reachability::isInternetAvailable());
    // From here each host is set alone in turn: one reachable host is enough, whichever of the two
    // it is.
    platform::setConfigurationValue(QStringLiteral("SyncServiceAPIHost"), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(Reachability::isInternetAvailable());
    platform::setConfigurationValue(QStringLiteral("ReachabilityHost"), QStringLiteral("127.0.0.1"));
    platform::setConfigurationValue(QStringLiteral("SyncServiceAPIHost"), QString());
    EXPECT_TRUE(Reachability::isInternetAvailable());
    // Cleared with std::nullopt and not with an empty string, because an empty host is a setting
    // of its own and would make later checks answer "not reachable".
    platform::setConfigurationValue(QStringLiteral("ReachabilityHost"), std::nullopt);
    platform::setConfigurationValue(QStringLiteral("SyncServiceAPIHost"), std::nullopt);
}
