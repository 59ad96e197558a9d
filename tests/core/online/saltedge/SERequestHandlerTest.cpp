// The request handler on the wire (a local HTTP server) and the certificate
// pin against the HTTPS test proxy.
#include "core/online/saltedge/SEAPIRequestManager.h"
#include "core/online/saltedge/SERequestHandler.h"
#include "support/LocalHttpServer.h"
#include "support/SaltEdgeTestServer.h"
#include "support/TestSupport.h"
#include "platform/foundation/Configuration.h"

#include <QFile>
#include <QJsonDocument>
#include <QSslCertificate>
#include <gtest/gtest.h>

namespace {

// done is set by either callback, while success tells which of them ran. If neither runs before
// the wait ends, both stay false.
struct Outcome {
    bool done = false;
    bool success = false;
    QJsonValue value;
    QJsonObject error;
};

// Turns the event loop until one of the callbacks has run, so callers can treat a request as a
// plain call. The outcome is shared with both callbacks because an answer that comes after the
// wait has given up would otherwise write to a dead local.
std::shared_ptr<Outcome> send(int method, const QString& url, const QJsonObject* params, const SEHeaders& headers = {})
{
    auto out = std::make_shared<Outcome>();
    SERequestHandler::handler()->sendRequest(
        method, url, params, headers,
        [out](const QJsonValue& v) {
            // A request must end once: a second callback, of either kind, finds done already set
            // and fails the test.
            EXPECT_FALSE(out->done);
            *out = {true, true, v, {}};
        },
        [out](const QJsonObject& e) {
            EXPECT_FALSE(out->done);
            *out = {true, false, {}, e};
        });
    testsupport::spinUntil([out] { return out->done; });
    return out;
}

class SERequestHandlerTest : public ::testing::Test {
protected:
    // The local server speaks plain HTTP and has no certificate to compare, so pinning is off here
    // and the pin test turns it on itself. The mode is static and would carry over into later
    // tests without the reset in TearDown.
    void SetUp() override { SEAPIRequestManager::setSSLPinningMode(SEPinningMode::None); }
    void TearDown() override { SEAPIRequestManager::resetForTesting(); }
};

} // namespace

TEST_F(SERequestHandlerTest, QueryIsEncodedPerKeyAndValue)
{
    // The separators inside keys and values are escaped: "1&2" becomes 1%262 and the key "b=c"
    // becomes b%3Dc, while the "=" and "&" between pairs stay plain. A query already in the
    // address is kept in front and the parameters are joined to it with "&".
    const struct {
        const char* url;
        const char* expectedTarget;
    } cases[] = {
        {"/api/v4/providers", "/api/v4/providers?a=1%262&b%3Dc=x%3Dy"},
        {"/api/v4/providers?page=2", "/api/v4/providers?page=2&a=1%262&b%3Dc=x%3Dy"},
    };
    for (const auto& c : cases) {
        // A new server for each case, so the count of one and requests()[0] belong to this case
        // alone.
        LocalHttpServer server([](int, const HttpRequest&) { return LocalHttpServer::response(200, R"({"data": {}})", "application/json"); });
        const QJsonObject params{{"a", "1&2"}, {"b=c", "x=y"}};
        auto out = send(SERequestHandler::GET, server.baseUrl().toString() + QString::fromLatin1(c.url), &params);
        ASSERT_TRUE(out->success);
        ASSERT_EQ(server.requestCount(), 1);
        EXPECT_EQ(server.requests()[0].target, QString::fromLatin1(c.expectedTarget));
        EXPECT_TRUE(server.requests()[0].body.isEmpty());
    }
    // The pairs come out in key order because QJsonObject keeps its keys sorted, so "flag"
    // precedes "from_id" whatever the order in the literal.
    EXPECT_EQ(SERequestHandler::urlQueryFormatForParameters({{"from_id", 42}, {"flag", true}}), QStringLiteral("flag=true&from_id=42"));
}

TEST_F(SERequestHandlerTest, MethodsBodiesAndUserAgent)
{
    LocalHttpServer server([](int, const HttpRequest&) { return LocalHttpServer::response(200, R"({"data": {"ok": true}})", "application/json"); });
    const QString url = server.baseUrl().toString() + QStringLiteral("/api/v4/login");
    const QJsonObject params{{"x", 1}};
    // DELETE carries its parameters in the address like GET, and PUT carries them as a JSON body.
    // send() waits for the answer each time, so the three requests reach the server in this order
    // and can be checked by index.
    send(SERequestHandler::DELETE, url, &params);
    send(SERequestHandler::POST, url, nullptr);
    // A User-Agent from the caller must replace the default one, not go out beside it; the header
    // count below checks that.
    send(SERequestHandler::PUT, url, &params, {{"User-Agent", "custom/9"}});
    const auto r = server.requests();
    ASSERT_EQ(r.size(), 3);
    EXPECT_EQ(r[0].method, QByteArray("DELETE"));
    EXPECT_EQ(r[0].target, QStringLiteral("/api/v4/login?x=1"));
    EXPECT_TRUE(r[0].body.isEmpty());
    EXPECT_TRUE(r[0].header("User-Agent").startsWith("iTallora/"));
    EXPECT_EQ(r[1].method, QByteArray("POST"));
    EXPECT_TRUE(r[1].body.isEmpty());
    EXPECT_EQ(r[2].body, QByteArray(R"({"x":1})"));
    EXPECT_EQ(r[2].header("User-Agent"), QByteArray("custom/9"));
    EXPECT_EQ(r[2].headerCount("User-Agent"), 1);
    // A number that stands for no method gives an empty name.
    EXPECT_EQ(SERequestHandler::stringForMethod(7), QString());
}

TEST_F(SERequestHandlerTest, AnswersReachTheRightCallback)
{
    // A success status is not enough: the body must also be JSON, so the empty 204 and the HTML
    // page go to the failure callback with NSCocoaErrorDomain as their class. For 404 and 500 the
    // class comes from the server's own answer.
    const struct {
        int status;
        const char* body;
        bool success;
        const char* errorClass;
    } cases[] = {
        {200, R"({"data": {"id": "1"}})", true, ""},
        {204, "", false, "NSCocoaErrorDomain"},
        {200, "<html>", false, "NSCocoaErrorDomain"},
        {404, R"({"error_class": "LoginNotFound", "error_message": "gone", "request": {}})", false, "LoginNotFound"},
        {500, R"({"error_class": "InternalServerError", "error_message": "x"})", false, "InternalServerError"},
    };
    for (const auto& c : cases) {
        // The handler holds c by reference, which works because the server is destroyed at the end
        // of the same round.
        LocalHttpServer server([&c](int, const HttpRequest&) { return LocalHttpServer::response(c.status, c.body, "application/json"); });
        auto out = send(SERequestHandler::GET, server.baseUrl().toString() + QStringLiteral("/api/v4/login"), nullptr);
        ASSERT_TRUE(out->done) << c.status << c.body;
        EXPECT_EQ(out->success, c.success) << c.status << c.body;
        if (!c.success) {
            EXPECT_EQ(out->error.value("error_class").toString(), QString::fromLatin1(c.errorClass)) << c.body;
        }
    }
    // A server's error answer is passed on unchanged.
    LocalHttpServer server([](int, const HttpRequest&) {
        return LocalHttpServer::response(409, R"({"error_class": "A", "error_message": "B", "request": {"q": 1}, "extra": 5})", "application/json");
    });
    auto out = send(SERequestHandler::GET, server.baseUrl().toString(), nullptr);
    EXPECT_EQ(out->error.value("extra").toInt(), 5);
}

TEST_F(SERequestHandlerTest, EmptyAddressFailsAtOnceOnTheCallingThread)
{
    QJsonObject failure;
    bool called = false;
    const QJsonObject params{{"k", "v"}};
    // Called directly and not through send(), because no event loop may be needed: the callback
    // has to run before sendRequest returns. That is also why it can capture the locals by
    // reference.
    SERequestHandler::handler()->sendRequest(
        SERequestHandler::GET, QString(), &params, {}, [](const QJsonValue&) { ADD_FAILURE(); },
        [&](const QJsonObject& e) {
            called = true;
            failure = e;
        });
    ASSERT_TRUE(called);
    EXPECT_EQ(failure.value("error_class").toString(), QStringLiteral("SEEmptyURLError"));
    // The failure carries the parameters of the refused call, although no request was sent.
    EXPECT_EQ(failure.value("request").toObject().value("parameters").toObject().value("k").toString(), QStringLiteral("v"));
}

TEST_F(SERequestHandlerTest, PinPassesForTheServersOwnCertificateOnly)
{
    SaltEdgeTestServer server;
    ASSERT_TRUE(server.isRunning());
    const QString url = server.baseURL() + QStringLiteral("/api/v4/providers");
    const SEHeaders headers{{"App-id", SaltEdgeTestServer::kAppId}, {"Secret", SaltEdgeTestServer::kSecret}, {"Content-type", "application/json"}};

    // Pinned to its own certificate: passes, with no CA that trusts it.
    platform::setConfigurationValue(QStringLiteral("SaltEdgeCACertificatesPath"), std::nullopt);
    SEAPIRequestManager::setSSLPinningMode(SEPinningMode::Certificate);
    EXPECT_TRUE(send(SERequestHandler::GET, url, nullptr, headers)->success);
    EXPECT_EQ(server.requests().size(), 1);

    // The first row has the CA configured as well, so its refusal can come from the pin alone: a
    // valid chain must not make up for the wrong certificate. With pinning off the CA decides, and
    // the last two rows differ in nothing else.
    const struct {
        const char* name;
        bool pinning;
        bool otherPin;
        bool trustCA;
        bool success;
    } cases[] = {
        {"pinned to another certificate", true, true, true, false},
        {"pinning off, certificate not trusted", false, false, false, false},
        {"pinning off, trusted by the configured CA", false, false, true, true},
    };
    for (const auto& c : cases) {
        // The request counts below are for one case, so requests logged by earlier ones have to go
        // first.
        server.clearLog();
        platform::setConfigurationValue(QStringLiteral("SaltEdgePinnedCertificate"), c.otherPin ? server.otherPinPath() : server.pinPath());
        platform::setConfigurationValue(QStringLiteral("SaltEdgeCACertificatesPath"), c.trustCA ? std::optional<QString>(server.caPath()) : std::nullopt);
        SEAPIRequestManager::setSSLPinningMode(c.pinning ? SEPinningMode::Certificate : SEPinningMode::None);
        // Has to exist before the request starts, since the checks below need what is logged while
        // it runs.
        testsupport::StderrCapture capture(true);
        auto out = send(SERequestHandler::GET, url, nullptr, headers);
        const QByteArray logText = capture.text();
        EXPECT_EQ(out->success, c.success) << c.name;
        // A failed pin stops before the request: the server read nothing.
        EXPECT_EQ(server.requests().size(), c.success ? 1 : 0) << c.name;
        // The message belongs to the pin only; the unpinned row fails in the ordinary certificate
        // check and is not asked for it.
        if (c.pinning && !c.success) {
            EXPECT_TRUE(logText.contains("*** SSL Pinning FAILED ***")) << c.name;
        }
        // The secret goes out as a header in every row, so neither a success nor a failure may
        // write it to the log.
        EXPECT_FALSE(logText.contains(SaltEdgeTestServer::kSecret.toUtf8())) << c.name;
    }

    // The pinned file is read for each request: replaced in place, the new
    // certificate holds from the next request on, in PEM or in DER.
    auto bytesOf = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // PEM is tried first, and fromData gives an empty list for bytes that hold no PEM block, so
    // the same bytes are then read as DER. Bytes that are neither give a null certificate, which
    // the assertions below catch.
    auto certificateIn = [&](const QString& path) {
        const QByteArray bytes = bytesOf(path);
        const QList<QSslCertificate> pem = QSslCertificate::fromData(bytes, QSsl::Pem);
        return pem.isEmpty() ? QSslCertificate(bytes, QSsl::Der) : pem.first();
    };
    const QSslCertificate own = certificateIn(server.pinPath());
    const QSslCertificate other = certificateIn(server.otherPinPath());
    ASSERT_FALSE(own.isNull());
    ASSERT_FALSE(other.isNull());
    // One path serves all the rows below, so only the contents of the file change between requests
    // and not the configuration.
    const QString replaced = testsupport::freshFolder(QStringLiteral("se-pin")) + QStringLiteral("/pin.crt");
    platform::setConfigurationValue(QStringLiteral("SaltEdgePinnedCertificate"), replaced);
    platform::setConfigurationValue(QStringLiteral("SaltEdgeCACertificatesPath"), std::nullopt);
    SEAPIRequestManager::setSSLPinningMode(SEPinningMode::Certificate);
    // Own and other certificates alternate, so a pin remembered from the row before would give the
    // wrong result. Bytes that hold no certificate must refuse the connection, not turn the pin
    // off.
    const struct {
        const char* name;
        QByteArray bytes;
        bool success;
    } files[] = {
        {"own, PEM", own.toPem(), true},
        {"other, PEM", other.toPem(), false},
        {"own, DER", own.toDer(), true},
        {"other, DER", other.toDer(), false},
        {"not a certificate", QByteArray("garbage"), false},
    };
    for (const auto& f : files) {
        // Truncation matters because the files differ in length: the rest of a longer PEM would
        // otherwise stay behind the new bytes. Closing the file before the request makes sure that
        // they are on disk when the handler reads them.
        QFile out(replaced);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(f.bytes);
        out.close();
        server.clearLog();
        EXPECT_EQ(send(SERequestHandler::GET, url, nullptr, headers)->success, f.success) << f.name;
        EXPECT_EQ(server.requests().size(), f.success ? 1 : 0) << f.name;
    }
}
