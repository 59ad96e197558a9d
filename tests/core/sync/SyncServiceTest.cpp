// The sync client against the sync test service on 127.0.0.1 over HTTPS.
#include "support/SyncServerSuite.h"
#include "support/SyncTestServer.h"
#include "support/TestSupport.h"
#include "core/foundation/Logging.h"
#include "core/foundation/XMLReader.h"
#include "core/sync/client/SyncService.h"
#include "platform/foundation/Configuration.h"
#include "platform/net/URLConnection.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <unistd.h>

namespace sync_service_test {
namespace {

// Runs the sync client's calls against a live local HTTPS server and checks both sides: what the
// client handed back, and what the server logged or stored. The server outlives a single test,
// while the account and the client service are made anew for each fixture test. Many tests first
// make a plain call to obtain tokens and the current revision, then plant a forced answer on the
// server, then make the call that meets it. Log counts are relative to the last clearing of the
// server's log, so the order of clearing, forcing and calling matters throughout.
constexpr int kCreate = 0, kUpdate = 1, kDelete = 2, kFull = 0, kDiff = 1;

// Holds one account and one client per test. The helpers wrap the server's command interface on
// one side and the client's calls on the other, so a test can compare a returned result with the
// stored objects.
class SyncServiceTest : public testsupport::SyncServerSuite {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(s_server->isRunning());
        // The fixture's server stays; its settings may have been changed by a test.
        pointClientAtServer();
        // Puts back the values that some tests change: a token lifetime of 1 and an application
        // version of 270 would otherwise leak into the next test.
        s_server->call({{"cmd", "set"}, {"expire", 3600}, {"app_version", 265}});
        // The running counter gives each test an account no other test has touched, so it starts
        // at revision 0 with no objects. Tests rely on this when they compare exact revisions and
        // object lists.
        m_login = QStringLiteral("user%1@example.com").arg(++s_accounts);
        m_key = s_server->addAccount(m_login, m_password).value("key").toString();
        service = SyncService::syncServiceWithVersion(1, "en");
        s_server->clearLog();
    }

    // Gives each logged request as "action:CommandType". An action without a command type keeps
    // its colon, so a plain log-in reads "Auth:" in the expected lists.
    QStringList actions()
    {
        QStringList out;
        for (const QJsonValue& v : s_server->log())
            out << v.toObject().value("action").toString() + QStringLiteral(":") + v.toObject().value("plain").toObject().value("CommandType").toString();
        return out;
    }
    int count(const QString& action) { return int(s_server->requests(action).size()); }

    // Another device's commit of full records, enciphered with the account key.
    int seed(const QJsonArray& commands)
    {
        // One call is one commit however many commands it carries, and the revision returned is
        // the one the account reached with it.
        return s_server->call({{"cmd", "seed"}, {"email", m_login}, {"commands", commands}}).value("revision").toInt();
    }
    QJsonObject objects() { return s_server->account(m_login).value("objects").toObject(); }

    // Takes its arguments in another order than the DTO's constructor: order, kind, gid, xml. The
    // defaults describe a full record of type 1, so only a diff or another type has to be spelled
    // out.
    static SyncCommandDTO command(int order, int kind, const QString& gid, const QString& xml, int dataType = kFull, int type = 1)
    {
        return SyncCommandDTO(0, order, kind, type, gid, dataType, xml);
    }
    // Makes one whole cycle, download and then upload of the queue, from the given base revision.
    // An empty optional means success; updates and newRevision are filled through the references.
    // The queue is taken by value, so a test can send the same one again after a failure.
    std::optional<Error> exchange(std::vector<SyncCommandDTO> queue, int revision, std::vector<SyncCommandDTO>& updates, int& newRevision)
    {
        TalloraSyncConflictsSolver solver;
        return service->syncLogin(m_login, m_password, false, std::move(queue), revision, solver, updates, newRevision);
    }

    // Forces the hook on the action's next answer and makes the call that
    // meets it, from the service's current revision: the log-in (tokens
    // dropped first), the revision check (which must leave the revision
    // untouched), or an exchange with the queue given (the download, and
    // the upload when the queue holds something), whose new revision must
    // not be the one a bad answer names.
    std::optional<Error> callMeeting(const QString& action, const QJsonObject& hook, const std::vector<SyncCommandDTO>& queue = {})
    {
        int revision = 0;
        // Must come before the hook is planted. It fetches the tokens, so that a later exchange
        // starts with its own action, and it would itself use up a hook meant for the revision
        // check.
        EXPECT_FALSE(service->getAccountRevisionLogin(m_login, m_password, revision));
        if (action == QLatin1String("Auth"))
            service->invalidateAccessTokens();
        s_server->force(action, hook);
        if (action == QLatin1String("Auth"))
            return service->checkUserAuthorityWithLogin(m_login, m_password);
        if (action == QLatin1String("CheckRevision")) {
            // A value the server would not answer with, so an unchanged -7 proves that a failed
            // check leaves the caller's revision alone.
            int answered = -7;
            auto e = service->getAccountRevisionLogin(m_login, m_password, answered);
            EXPECT_EQ(answered, -7);
            return e;
        }
        std::vector<SyncCommandDTO> updates;
        int newRevision = -5;
        auto e = exchange(queue, revision, updates, newRevision);
        EXPECT_NE(newRevision, 999);
        return e;
    }

    QString m_login;
    QString m_password = QStringLiteral("s3cret-Pass");
    QString m_key;
    std::unique_ptr<SyncService> service;
};

// Builds an objectData element whose attributes are the record's fields: record("B1",
// "amount='2'") gives <objectData objectGID='B1' amount='2'></objectData>. The separating space is
// added only when there are attributes. Values stand between single quotes and are not escaped, so
// they must not contain one.
QString record(const QString& gid, const QString& attrs = {})
{
    return QStringLiteral("<objectData objectGID='%1'%2></objectData>").arg(gid, attrs.isEmpty() ? QString() : QStringLiteral(" ") + attrs);
}

// Gives the attributes of the objectData element as a map. Text that does not parse gives an empty
// map, so a broken record shows up as a failed comparison with an empty string rather than as a
// crash.
QVariantMap root(const QString& xml)
{
    return XMLReader::dictionaryForXMLString(xml).value_or(QVariantMap()).value("objectData").toMap();
}

} // namespace

TEST(SyncEncipherment, Base64AndAESFollowTheirVectors)
{
    // RFC 4648, section 10.
    const std::pair<const char*, const char*> b64[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
                                                       {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& [plain, coded] : b64) {
        EXPECT_EQ(SyncService::base64EncodedLines(plain), coded) << plain;
        EXPECT_EQ(SyncService::base64Decoded(coded), QByteArray(plain)) << plain;
    }
    // A line break inside the coded text is skipped by the decoder, which the encoder's own
    // wrapped output depends on.
    EXPECT_EQ(SyncService::base64Decoded("Zm9v\r\nYmFy"), "foobar");

    // Padding is added even to empty text: one block of 16 bytes, which base64 turns into 24
    // characters.
    EXPECT_EQ(SyncService::encryptString("", "k").size(), 24);
    // 49 bytes are padded up to the next multiple of 16, which is 64. Those 64 bytes make 88
    // base64 characters, so the first line holds 64 and the second 24. The single line break sits
    // at index 64 and none follows the last line.
    const QString long49 = SyncService::encryptString(QString(49, 'x'), "key");
    EXPECT_EQ(SyncService::base64Decoded(long49).size(), 64);
    EXPECT_EQ(long49.indexOf("\r\n"), 64);
    EXPECT_EQ(long49.count("\r\n"), 1);
    // Keys: a short one is filled with zero bytes, a long one cut at 16 bytes.
    EXPECT_EQ(SyncService::decryptString(SyncService::encryptString("abc", "0123456789abcdefXYZ"), "0123456789abcdef"), "abc");
    // The five characters of the short key and eleven zero characters make 16, so the written-out
    // key deciphers what the short one enciphered.
    EXPECT_EQ(SyncService::decryptString(SyncService::encryptString("abc", "short"), QString("short") + QString(11, QChar(0))), "abc");
    EXPECT_FALSE(SyncService::decryptString(SyncService::encryptString("abc", "one"), "two").has_value());
    EXPECT_FALSE(SyncService::decryptString("not base64 !!", "two").has_value());
}

TEST_F(SyncServiceTest, TokensAreCachedUntilTheyExpire)
{
    int revision = -1;
    ASSERT_FALSE(service->getAccountRevisionLogin(m_login, m_password, revision));
    EXPECT_EQ(revision, 0);
    // The full chain for a client without tokens: an application token, then the log-in that uses
    // it, then the action itself. With both tokens cached only the last step remains.
    EXPECT_EQ(actions(), (QStringList{"GetToken:", "Auth:", "CheckRevision:"}));
    s_server->clearLog();
    ASSERT_FALSE(service->getAccountRevisionLogin(m_login, m_password, revision));
    EXPECT_EQ(actions(), (QStringList{"CheckRevision:"}));

    s_server->call({{"cmd", "set"}, {"expire", 1}});
    // The cached tokens were issued with the long lifetime and would stay valid. Dropping them
    // makes the next call fetch tokens that carry the new lifetime of one second, which the 1.2
    // second sleep then outlasts.
    service->invalidateAccessTokens();
    ASSERT_FALSE(service->getAccountRevisionLogin(m_login, m_password, revision));
    QThread::msleep(1200);
    s_server->clearLog();
    ASSERT_FALSE(service->getAccountRevisionLogin(m_login, m_password, revision));
    EXPECT_EQ(actions(), (QStringList{"GetToken:", "Auth:", "CheckRevision:"}));

    // The user id is always read from a fresh log-in.
    s_server->call({{"cmd", "set"}, {"expire", 3600}});
    qint64 id = -1;
    // The login in upper case must find the same account, so its case does not matter to the
    // log-in.
    ASSERT_FALSE(service->getUserSyncIdLogin(m_login.toUpper(), m_password, id));
    ASSERT_FALSE(service->getUserSyncIdLogin(m_login, m_password, id));
    EXPECT_GT(id, 0);
    // The log was last cleared before the revision check that followed the sleep. That check made
    // one token request and one log-in, and each of the two user id calls made another of both,
    // which gives 3.
    EXPECT_EQ(count("GetToken"), 3);
    EXPECT_EQ(count("Auth"), 3);

    // Every parameter but the application's identity travels enciphered.
    for (const QJsonValue& v : s_server->requests("Auth")) {
        const QJsonObject params = v.toObject().value("params").toObject();
        // The params hold what travelled and plain holds what the server read from it. Checking
        // both shows that the password was hidden on the way and still arrived intact.
        EXPECT_NE(params.value("Password").toString(), m_password);
        EXPECT_EQ(v.toObject().value("plain").toObject().value("Password").toString(), m_password);
        EXPECT_TRUE(v.toObject().value("ua").toString().startsWith("iTallora/"));
    }
}

TEST_F(SyncServiceTest, AnEmptyTokenIsRefused)
{
    // The forced answer reports success but carries no token, so the client has to cope with a
    // missing value and not with an error status.
    s_server->force("GetToken", {{"status", 0}});
    int revision = -1;
    const auto e = service->getAccountRevisionLogin(m_login, m_password, revision);
    ASSERT_TRUE(e);
    // The application token stayed empty, so the log-in failed at the service.
    EXPECT_EQ(e->code, -2);
    EXPECT_EQ(revision, -1);
    // The hook served one answer only. This call succeeds only if the empty token was not kept as
    // a valid one, so the client recovers without any call to invalidate its tokens.
    EXPECT_FALSE(service->getAccountRevisionLogin(m_login, m_password, revision));
}

TEST_F(SyncServiceTest, AccountActions)
{
    // The mixed case matters: the account is looked up below under its lower-case name, which is
    // how the server files it.
    const QString fresh = QStringLiteral("New.") + m_login;
    EXPECT_FALSE(service->createAccountWithLogin(fresh, "pass12"));
    EXPECT_FALSE(s_server->account(fresh.toLower()).value("missing").toBool());
    // Creating the same account twice shows how a refusal by the service arrives: its status
    // becomes the error's code and its reason the error's domain.
    const auto again = service->createAccountWithLogin(fresh, "pass12");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->code, 10);
    EXPECT_EQ(again->domain, "Account exists");

    bool exists = true;
    EXPECT_FALSE(service->checkAccountExistanceLogin("nobody@example.com", exists));
    EXPECT_FALSE(exists);
    EXPECT_FALSE(service->checkAccountExistanceLogin(m_login.toUpper(), exists));
    EXPECT_TRUE(exists);

    const auto refused = service->checkUserAuthorityWithLogin(m_login, "wrong-password");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, kSyncErrorAuthorisation);
    EXPECT_FALSE(service->checkUserAuthorityWithLogin(m_login, m_password));

    // From here on the calls must use the new password. The stored password is read back from the
    // server, so the check does not rest on the client's word alone.
    EXPECT_FALSE(service->changePasswordForUser(m_login, m_password, "n3w-Pass"));
    EXPECT_EQ(s_server->account(m_login).value("password").toString(), "n3w-Pass");
    const auto old = service->changePasswordForUser(m_login, "wrong", "x");
    ASSERT_TRUE(old);  // the log-in with the wrong old password is refused

    EXPECT_FALSE(service->requestForgotenPasswordForLogin(m_login));
    qint64 version = 0;
    s_server->call({{"cmd", "set"}, {"app_version", 270}});
    EXPECT_FALSE(service->getClientAppVersionLogin(m_login, "n3w-Pass", version));
    EXPECT_EQ(version, 270);
    EXPECT_FALSE(service->setLocaleId("de", m_login, "n3w-Pass"));
    EXPECT_EQ(s_server->account(m_login).value("locale").toString(), "de");
    EXPECT_FALSE(service->lockAccountLogin(m_login, "n3w-Pass"));
    EXPECT_EQ(s_server->requests("Lock")[0].toObject().value("plain").toObject().value("CommandType").toString(), "lock");

    // An empty locale falls back to "en". The version given here is 2, where the fixture's service
    // uses 1, and the locale call below is refused because of it.
    auto other = SyncService::syncServiceWithVersion(2, "");
    EXPECT_EQ(other->userLocale(), "en");
    const auto wrong = other->setLocaleId("de", m_login, "n3w-Pass");
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->domain, "ZEPHlink received wrong version call.");
}

TEST_F(SyncServiceTest, RepliesMapToResults)
{
    struct Case {
        const char* name;
        QJsonObject hook;
        int code;
        QString message;
        bool dropsTokens;
    };
    // Statuses 2 and 3 become a connection error and cost the client its tokens. Status 27 has the
    // same code, -2, but keeps the service's reason and the tokens. Other statuses pass through as
    // the code, with the reason or "Undefined error" as the message. A body that cannot be read
    // counts as a connection error and leaves the tokens in place.
    const Case cases[] = {
        {"status 3", {{"status", 3}}, -2, "ZEPHlink connection error.", true},
        {"status 2", {{"status", 2}}, -2, "ZEPHlink connection error.", true},
        {"status 27 with reason", {{"status", 27}, {"reason", "Service busy"}}, -2, "Service busy", false},
        {"status 26", {{"status", 26}, {"reason", "Not allowed"}}, 26, "Not allowed", false},
        {"status 45 without reason", {{"status", 45}}, 45, "Undefined error", false},
        {"garbage", {{"mode", "garbage"}}, -2, "ZEPHlink connection error.", false},
        {"cut off", {{"mode", "cutoff"}}, -2, "ZEPHlink connection error.", false},
    };
    int revision = 0;
    for (const Case& c : cases) {
        // Makes sure tokens are cached before the failing call. The log is cleared after it, so
        // this call's own log-in is not counted below.
        ASSERT_FALSE(service->getAccountRevisionLogin(m_login, m_password, revision)) << c.name;
        s_server->force("CheckRevision", c.hook);
        s_server->clearLog();
        revision = -7;
        const auto e = service->getAccountRevisionLogin(m_login, m_password, revision);
        ASSERT_TRUE(e) << c.name;
        EXPECT_EQ(e->code, c.code) << c.name;
        EXPECT_EQ(e->domain, c.message) << c.name;
        EXPECT_EQ(revision, -7) << c.name;
        // The next call after a failure must work. As the failing call already had tokens, a
        // log-in in the log shows that they were dropped: one "Auth" after status 3, none after
        // status 27.
        ASSERT_FALSE(service->getAccountRevisionLogin(m_login, m_password, revision)) << c.name;
        EXPECT_EQ(count("Auth") == 1, c.dropsTokens) << c.name;
    }

    // White space before, inside and after the document must not disturb the reading of the
    // status.
    const SyncCallActionResult ok = service->callResultFromActionResponseData("\n  <xml>\n <Status>0</Status>\n</xml>\n\t ");
    EXPECT_TRUE(ok.status);
    EXPECT_EQ(ok.statusCode, 0);
    // Without a status element the status code is -1, so the answer cannot pass for a success with
    // status 0, and the reason is still carried over.
    const SyncCallActionResult none = service->callResultFromActionResponseData("<xml><Reason>Why</Reason></xml>");
    EXPECT_EQ(none.statusCode, -1);
    ASSERT_TRUE(none.statusError);
    EXPECT_EQ(none.statusError->domain, "Why");
}

TEST_F(SyncServiceTest, OnlyHTTPSWithTrustedCertificatesIsSpoken)
{
    int revision = 0;
    // Only the scheme differs from the working address, so the failure can come from nothing else.
    // The next test's SetUp points the client back at the server.
    platform::setConfigurationValue(sync_config::BaseURL, QStringLiteral("http://127.0.0.1:%1/sync/").arg(s_server->port()));
    auto e = service->getAccountRevisionLogin(m_login, m_password, revision);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, -2);
    EXPECT_EQ(count(""), 0);  // nothing was sent

    platform::setConfigurationValue(sync_config::BaseURL, QStringLiteral("https://127.0.0.1:%1/sync/").arg(s_server->port()));
    // Removing the setting leaves the client with the system's own certificates, which do not
    // vouch for the test server. The failure must then have its own code and not the general -2.
    platform::setConfigurationValue(sync_config::CACertificatesPath, std::nullopt);
    testsupport::StderrCapture capture(true);
    e = service->getAccountRevisionLogin(m_login, m_password, revision);
    const QByteArray log = capture.text();
    ASSERT_TRUE(e);  // the test CA is not trusted by the system: named as a TLS failure
    EXPECT_EQ(e->code, kSyncErrorSecureConnection);
    EXPECT_TRUE(e->domain.contains("certificate")) << e->domain.toStdString();
    EXPECT_TRUE(log.contains("TLS handshake failed")) << log.constData();
    EXPECT_EQ(count(""), 0);
}

// A downloaded record that does not decipher fails the whole exchange:
// nothing is handed back, nothing is uploaded, the log names the record.
// Once the service sends it readable, it arrives.
TEST_F(SyncServiceTest, ARecordThatDoesNotDecipherFailsTheExchange)
{
    seed({QJsonObject{{"command", kCreate}, {"gid", "W1"}, {"type", 1}, {"plain", record("W1", "a='1'")}},
          QJsonObject{{"command", kCreate}, {"gid", "W2"}, {"type", 1}, {"plain", record("W2", "a='2'")}}});
    // Applies to the next download only, so the second exchange below receives the same records in
    // readable form.
    s_server->force("Checkout", {{"mode", "wrong_key"}});
    std::vector<SyncCommandDTO> updates;
    int newRevision = -5;
    testsupport::StderrCapture capture(true);
    const auto e = exchange({command(1, kCreate, "Q1", record("Q1"))}, 0, updates, newRevision);
    const QByteArray log = capture.text();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, kSyncErrorUnreadableRecords);
    // The error lists every record that failed, not just the first, so a caller can name them all.
    EXPECT_EQ(e->userInfo.value(SyncService::kUnreadableObjectsKey).toStringList(), (QStringList{"W1", "W2"}));
    EXPECT_TRUE(updates.empty());
    EXPECT_TRUE(log.contains("W1 does not decipher")) << log.constData();
    EXPECT_EQ(count("Commit"), 0);
    EXPECT_FALSE(objects().contains("Q1"));

    // The same queue and the same base revision 0 are used again. That works because the failed
    // exchange neither stored Q1 nor moved the revision. Just the two seeded records come back;
    // the client's own Q1 is not among the updates.
    ASSERT_FALSE(exchange({command(1, kCreate, "Q1", record("Q1"))}, 0, updates, newRevision));
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(root(updates[0].objectDataXML).value("a").toString(), "1");
    EXPECT_TRUE(objects().contains("Q1"));
}

// A redirect from the service to another origin (the same host on another
// port, with a certificate the client trusts) is not followed: the log-in
// and the upload fail, and nothing reaches the other origin.
TEST_F(SyncServiceTest, ARedirectToAnotherOriginIsNotFollowed)
{
    struct Case {
        const char* name;
        const char* action;
        int http;
    };
    // Statuses 307 and 308 ask a client to repeat the request with the same method and body, so
    // following one would carry the log-in data or the records to the other origin.
    const Case cases[] = {{"log-in, 307", "Auth", 307}, {"upload, 307", "Commit", 307}, {"upload, 308", "Commit", 308}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto e = callMeeting(c.action, {{"mode", "redirect"}, {"http", c.http}}, {command(1, kCreate, "R1", record("R1"))});
        ASSERT_TRUE(e);
        EXPECT_EQ(s_server->call({{"cmd", "decoy"}}).value("log").toArray().size(), 0);
        EXPECT_FALSE(objects().contains("R1"));
    }
}

// An answer over its call's cap fails, the download's (128 MiB) as the
// others' (64 MiB); one that does not announce its length is not read to
// its end.
TEST_F(SyncServiceTest, AnAnswerOverItsCapFails)
{
    struct Case {
        const char* name;
        const char* action;
        qint64 bytes;
        bool announce;
    };
    // The download goes one byte over its cap and says so in advance. The revision check sends 96
    // MiB, which is over the 64 MiB cap but under the download's 128 MiB, and gives no length, so
    // the client must count the bytes while it reads.
    const Case cases[] = {
        {"download, announced", "Checkout", SyncService::kUpdateDownloadMaximumBytes + 1, true},
        {"revision check, unannounced", "CheckRevision", qint64(96) << 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_server->clearLog();
        const auto e = callMeeting(c.action, {{"mode", "oversize"}, {"bytes", double(c.bytes)}, {"announce", c.announce}});
        ASSERT_TRUE(e);
        EXPECT_EQ(e->code, kSyncErrorAnswerTooLarge);
        if (!c.announce) {
            // The service could not write it all: the client hung up past the cap.
            QJsonObject entry;
            // The server adds "sent" to its log entry only once it stops writing, which may be
            // after the client has returned, hence the polling. The last entry is the one wanted,
            // because callMeeting makes an ordinary revision check first.
            ASSERT_TRUE(testsupport::spinUntil([&] {
                const QJsonArray r = s_server->requests(c.action);
                entry = r.isEmpty() ? QJsonObject() : r.last().toObject();
                return entry.contains("sent");
            }, std::chrono::seconds(60)));
            EXPECT_LT(qint64(entry.value("sent").toDouble()), c.bytes);
        }
    }
}

// A call whose answer trickles fails as timed out at its deadline (here the
// process's limit, shorter than the calls' 30 s and 1200 s).
TEST_F(SyncServiceTest, ATricklingAnswerTimesOut)
{
    for (const char* action : {"Checkout", "Auth"}) {
        SCOPED_TRACE(action);
        // The limit holds for the whole process. It is lifted right after the call and before the
        // assertions, since a failed ASSERT leaves the test and would pass the short limit on to
        // later ones.
        URLConnection::setDeadlineLimit(4.0);
        const auto e = callMeeting(action, {{"mode", "trickle"}, {"interval", 2}});
        URLConnection::setDeadlineLimit(std::nullopt);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->code, kSyncErrorTimedOut);
    }
}

TEST_F(SyncServiceTest, AFirstExchangeTakesTheServersObjectsAndUploadsTheQueue)
{
    // B1 is created and then updated in the same commit, so the client must hand back one update
    // for it, holding the later amount of 2.
    const int seeded = seed({QJsonObject{{"command", kCreate}, {"gid", "A1"}, {"type", 0}, {"plain", record("A1", "name='Cash'")}},
                             QJsonObject{{"command", kCreate}, {"gid", "B1"}, {"type", 1}, {"plain", record("B1", "amount='1'")}},
                             QJsonObject{{"command", kUpdate}, {"gid", "B1"}, {"type", 1}, {"plain", record("B1", "amount='2'")}}});
    seed({QJsonObject{{"command", kDelete}, {"gid", "Z9"}, {"type", 1}}});
    std::vector<SyncCommandDTO> updates;
    int newRevision = -1;
    // The queue is listed out of order on purpose: the create has order 1 and the diff order 2.
    // Applied by order, they give one record with note 'b' from the diff and amount '5' kept from
    // the create.
    std::vector<SyncCommandDTO> queue{command(2, kUpdate, "L1", "<objectData note='b'/>", kDiff), command(1, kCreate, "L1", record("L1", "note='a' amount='5'"))};
    ASSERT_FALSE(exchange(queue, 0, updates, newRevision));
    // The commit that deletes Z9 takes the account to seeded + 1, and the upload of the client's
    // queue adds one more.
    EXPECT_EQ(newRevision, seeded + 2);
    ASSERT_EQ(updates.size(), 2u);  // one per object; no delete on a first exchange
    for (const auto& u : updates) {
        EXPECT_FALSE(u.isObjectDataInvalid());
        EXPECT_NE(u.objectGID, "Z9");
    }
    // Searched by id, because the test does not depend on the order in which the updates are
    // handed back.
    const auto b1 = std::find_if(updates.begin(), updates.end(), [](const auto& u) { return u.objectGID == "B1"; });
    ASSERT_NE(b1, updates.end());
    EXPECT_EQ(root(b1->objectDataXML).value("amount").toString(), "2");

    const QJsonObject objs = objects();
    ASSERT_TRUE(objs.contains("L1"));
    const QVariantMap l1 = root(objs.value("L1").toObject().value("plain").toString());
    EXPECT_EQ(l1.value("note").toString(), "b");
    EXPECT_EQ(l1.value("amount").toString(), "5");
    EXPECT_EQ(s_server->requests("Checkout")[0].toObject().value("form").toString(), "urlencoded");

    // Nothing new: the revision stays.
    s_server->clearLog();
    updates.clear();
    int again = -1;
    ASSERT_FALSE(exchange({}, newRevision, updates, again));
    EXPECT_EQ(again, newRevision);
    EXPECT_TRUE(updates.empty());
    EXPECT_EQ(count("Commit"), 0);
}

TEST_F(SyncServiceTest, ALargeQueueGoesAsASplitCommit)
{
    struct Case {
        int commands;
        QStringList requests;
        std::vector<int> chunkSizes;
    };
    // Up to 100 commands travel in a single batch request. One more switches to an open request,
    // chunks of at most 100 and a close: 101 gives chunks of 100 and 1, and 250 gives 100, 100 and
    // 50.
    const Case cases[] = {
        {100, {"Commit:batch"}, {100}},
        {101, {"Commit:open", "Commit:commit", "Commit:commit", "Commit:close"}, {100, 1}},
        {250, {"Commit:open", "Commit:commit", "Commit:commit", "Commit:commit", "Commit:close"}, {100, 100, 50}},
    };
    int revision = 0;
    for (const Case& c : cases) {
        std::vector<SyncCommandDTO> queue;
        for (int i = 0; i < c.commands; ++i)
            queue.push_back(command(i, kCreate, QStringLiteral("G%1-%2").arg(c.commands).arg(i), record(QStringLiteral("G%1-%2").arg(c.commands).arg(i), "n='1'")));
        // A command with an empty record is still sent and still counted in its chunk, but the
        // server stores null for its object, as checked below.
        queue.back().objectDataXML.clear();  // sent without its record
        ASSERT_FALSE(service->getAccountRevisionLogin(m_login, m_password, revision));
        s_server->clearLog();
        int newRevision = -1;
        ASSERT_FALSE(service->commitDataLogin(m_login, m_password, queue, revision, newRevision)) << c.commands;
        QStringList got;
        std::vector<int> sizes;
        for (const QJsonValue& v : s_server->requests("Commit")) {
            const QJsonObject plain = v.toObject().value("plain").toObject();
            got << "Commit:" + plain.value("CommandType").toString();
            int n = 0;
            // Counts the commands of one request by probing Data[0], Data[1] and so on until an
            // index is missing. Open and close requests carry none and so add no size.
            while (plain.contains(QStringLiteral("Data[%1][GID]").arg(n)))
                ++n;
            if (n > 0) {
                sizes.push_back(n);
                EXPECT_TRUE(plain.contains("Data[0][OrderId]"));  // positions restart in every chunk
            }
        }
        EXPECT_EQ(got, c.requests) << c.commands;
        EXPECT_EQ(sizes, c.chunkSizes) << c.commands;
        // However many chunks it takes, a split commit raises the revision by exactly one, just as
        // a single batch does.
        EXPECT_EQ(newRevision, revision + 1) << c.commands;
        const QJsonObject objs = objects();
        EXPECT_TRUE(objs.contains(QStringLiteral("G%1-0").arg(c.commands)));
        EXPECT_TRUE(objs.value(QStringLiteral("G%1-%2").arg(c.commands).arg(c.commands - 1)).toObject().value("plain").isNull());
        revision = newRevision;
    }
}

TEST_F(SyncServiceTest, DiffsOfObjectsMissingOnTheServerNameThem)
{
    seed({QJsonObject{{"command", kCreate}, {"gid", "K1"}, {"type", 1}, {"plain", record("K1", "a='1' b='2'")}}});
    int revision = 0;
    ASSERT_FALSE(service->getAccountRevisionLogin(m_login, m_password, revision));
    std::vector<SyncCommandDTO> updates;
    int newRevision = -1;
    // K1 stands between two unknown objects to show that just the unknown ones are reported. One
    // missing object stops the whole queue, so the valid diff of K1 is not uploaded either.
    const auto e = exchange({command(1, kUpdate, "M1", "<objectData a='1'/>", kDiff), command(2, kUpdate, "K1", "<objectData b='3'/>", kDiff),
                             command(3, kUpdate, "M2", "<objectData a='1'/>", kDiff)},
                            revision, updates, newRevision);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 37);
    EXPECT_EQ(e->userInfo.value("MISSING_OBJECTS").toStringList(), (QStringList{"M1", "M2"}));
    EXPECT_EQ(count("Commit"), 0);

    // A diff of a known object is made full from the server's record.
    ASSERT_FALSE(exchange({command(2, kUpdate, "K1", "<objectData b='3'/>", kDiff)}, revision, updates, newRevision));
    // The diff names b alone. The value of a can only come from the server's record, which shows
    // that the two were merged before the upload.
    const QVariantMap k1 = root(objects().value("K1").toObject().value("plain").toString());
    EXPECT_EQ(k1.value("a").toString(), "1");
    EXPECT_EQ(k1.value("b").toString(), "3");

    QStringList gids;
    ASSERT_FALSE(service->getGIDsListLogin(m_login, m_password, gids));
    // M1 and M2 must be absent: the refused exchange left no trace of them on the server.
    EXPECT_EQ(gids, QStringList{"K1"});
}

TEST_F(SyncServiceTest, ACommitSlippedInBeforeTheUploadIsRefusedAndNothingIsLost)
{
    seed({QJsonObject{{"command", kCreate}, {"gid", "T1"}, {"type", 1}, {"plain", record("T1", "amount='1' note='x'")}}});
    std::vector<SyncCommandDTO> updates;
    int revision = -1;
    // Brings the client level with the seeded record, so that the revision used below is a true
    // base and the planted commit is the only change beyond it.
    ASSERT_FALSE(exchange({}, 0, updates, revision));

    // Plants a foreign commit that lands between the client's download and its upload. It changes
    // T1's amount, while the client's diff changes T1's note, so a correct merge must keep both.
    s_server->call({{"cmd", "slip"}, {"email", m_login},
                    {"commands", QJsonArray{QJsonObject{{"command", kUpdate}, {"gid", "T1"}, {"type", 1}, {"plain", record("T1", "amount='7' note='x'")}},
                                            QJsonObject{{"command", kCreate}, {"gid", "T2"}, {"type", 1}, {"plain", record("T2", "amount='3'")}}}}});
    const std::vector<SyncCommandDTO> queue{command(1, kUpdate, "T1", "<objectData note='mine'/>", kDiff),
                                            command(2, kCreate, "T3", record("T3", "amount='4'"))};
    int refused = -1;
    const auto e = exchange(queue, revision, updates, refused);
    ASSERT_TRUE(e);
    // When the upload is refused, the server's status number arrives as text in the error's
    // domain; a forced status 26 on an upload reads "26" in the same way.
    EXPECT_EQ(e->domain, "30");

    // The next cycle downloads the slipped change and uploads the same queue.
    int after = -1;
    ASSERT_FALSE(exchange(queue, revision, updates, after));
    EXPECT_GT(after, revision);
    const QJsonObject objs = objects();
    const QVariantMap t1 = root(objs.value("T1").toObject().value("plain").toString());
    EXPECT_EQ(t1.value("amount").toString(), "7");
    EXPECT_EQ(t1.value("note").toString(), "mine");
    EXPECT_TRUE(objs.contains("T2"));
    EXPECT_TRUE(objs.contains("T3"));
    // T1 comes back as an update although it was also in the queue, because the server's copy had
    // changed. Without it the device would keep its old amount.
    const auto t1Update = std::find_if(updates.begin(), updates.end(), [](const auto& u) { return u.objectGID == "T1"; });
    ASSERT_NE(t1Update, updates.end());
    EXPECT_EQ(root(t1Update->objectDataXML).value("note").toString(), "mine");  // the device applies the merged record
}

TEST_F(SyncServiceTest, AFailureAtAnyStepIsAnErrorNeverARevision)
{
    struct Case {
        const char* name;
        const char* action;
        QJsonObject hook;
    };
    const Case cases[] = {
        {"download status 26", "Checkout", {{"status", 26}}},
        {"download garbage", "Checkout", {{"mode", "garbage"}}},
        {"download cut off", "Checkout", {{"mode", "cutoff"}}},
        {"log-in garbage", "Auth", {{"mode", "garbage"}}},
        {"upload garbage", "Commit", {{"mode", "garbage"}}},
        {"upload cut off", "Commit", {{"mode", "cutoff"}}},
        {"upload status 26", "Commit", {{"status", 26}}},
        {"upload without revision", "Commit", {{"status", 0}}},
        // The service stored nothing: a revision not above the base is no success.
        {"upload naming revision 0", "Commit", {{"status", 0}, {"values", QJsonObject{{"RevisionId", 0}}}}},
        {"diff fetch garbage", "Checkout", {{"mode", "garbage"}}},
    };
    // D1 must exist on the server for the diff case. A diff of an unknown object fails as a
    // missing object, and the case would then pass without reaching the record fetch.
    seed({QJsonObject{{"command", kCreate}, {"gid", "D1"}, {"type", 1}, {"plain", record("D1", "a='1'")}}});
    int revision = 0;
    {
        std::vector<SyncCommandDTO> updates;
        ASSERT_FALSE(exchange({}, 0, updates, revision));
    }
    for (const Case& c : cases) {
        // True for names that begin with "diff". The action alone cannot tell this case from the
        // download cases, as all of them use Checkout.
        const bool diffFetch = std::string(c.name).rfind("diff", 0) == 0;
        ASSERT_FALSE(service->getAccountRevisionLogin(m_login, m_password, revision)) << c.name;
        if (std::string(c.action) == "Auth")
            service->invalidateAccessTokens();
        if (diffFetch) {
            // The first Checkout (the download) passes; the record fetch fails.
            s_server->force(c.action, {}, 1);
        }
        s_server->force(c.action, c.hook);
        std::vector<SyncCommandDTO> updates;
        int newRevision = -5;
        // The diff case has to queue a diff of D1, since a full record needs no second Checkout
        // and the forced answer would not be met. The other cases queue a new object, N1.
        const std::vector<SyncCommandDTO> queue{command(1, diffFetch ? kUpdate : kCreate, diffFetch ? "D1" : "N1",
                                                        diffFetch ? "<objectData a='2'/>" : record("N1"), diffFetch ? kDiff : kFull)};
        const auto e = exchange(queue, revision, updates, newRevision);
        EXPECT_TRUE(e) << c.name;
        // An answer without a revision and one whose revision is not above the base count as the
        // same failure, even though both carry status 0.
        if (e && (std::string(c.name) == "upload without revision" || std::string(c.name) == "upload naming revision 0")) {
            EXPECT_EQ(e->domain, "Wrong server response");
        }

        if (e && std::string(c.name) == "upload status 26") {
            EXPECT_EQ(e->domain, "26");
        }
    }
}

TEST_F(SyncServiceTest, OnlyA2xxAnswerIsASuccessAndTheLogNamesTheStatus)
{
    struct Case {
        const char* name;
        const char* action;
        int http;
    };
    const Case cases[] = {
        {"log-in", "Auth", 500},
        {"download", "Checkout", 503},
        {"upload", "Commit", 500},
        {"upload redirected", "Commit", 302},
    };
    int revision = 0;
    {
        std::vector<SyncCommandDTO> updates;
        ASSERT_FALSE(exchange({}, 0, updates, revision));
    }
    for (const Case& c : cases) {
        if (std::string(c.action) == "Auth")
            service->invalidateAccessTokens();
        // The body reads as a success at a revision far ahead of the service's.
        s_server->force(c.action, {{"status", 0}, {"values", QJsonObject{{"RevisionId", 999}}}, {"http", c.http}});
        testsupport::StderrCapture capture(true);
        std::vector<SyncCommandDTO> updates;
        // Set to neither the base revision nor 999, so the check below can tell whether the
        // revision in the rejected body was taken over.
        int newRevision = -5;
        const auto e = exchange({command(1, kCreate, "H1", record("H1"))}, revision, updates, newRevision);
        const QByteArray log = capture.text();
        ASSERT_TRUE(e) << c.name;
        EXPECT_NE(newRevision, 999) << c.name;
        EXPECT_TRUE(log.contains(QByteArray("HTTP status ") + QByteArray::number(c.http))) << c.name << ": " << log.constData();
        EXPECT_FALSE(objects().contains("H1")) << c.name;
    }
    // After all the failed rounds the server still stands at the base revision, so no request was
    // stored behind a reported error.
    int serverRevision = -1;
    ASSERT_FALSE(service->getAccountRevisionLogin(m_login, m_password, serverRevision));
    EXPECT_EQ(serverRevision, revision);
}

TEST_F(SyncServiceTest, CancellationEndsACallSoon)
{
    struct Case {
        const char* name;
        const char* action;
        int commands;
    };
    // With no commands there is just a download. Five fit one batch, and 150 need two chunks, so
    // the three cases cover a wait in each kind of request.
    const Case cases[] = {
        {"download", "Checkout", 0},
        {"batch upload", "Commit", 5},
        {"chunk upload", "Commit", 150},
    };
    for (const Case& c : cases) {
        int revision = 0;
        ASSERT_FALSE(service->getAccountRevisionLogin(m_login, m_password, revision));
        std::vector<SyncCommandDTO> queue;
        for (int i = 0; i < c.commands; ++i)
            queue.push_back(command(i, kCreate, QStringLiteral("C%1").arg(i), record(QStringLiteral("C%1").arg(i))));
        if (c.commands > 100) {
            s_server->force("Commit", {}, 1);  // open passes
        }
        // The answer is held back for 4 seconds, far longer than the 500 ms allowed after the
        // cancellation. A client that waited for the answer would miss that limit clearly.
        s_server->force(c.action, {{"delay", 4}});
        s_server->clearLog();
        auto flag = SyncCancellation::makeFlag();
        SyncCancellation::Scope scope(flag);
        QElapsedTimer sinceCancel;
        // Sets the flag 300 ms into the call. The timer can fire only if the event loop runs while
        // exchange is blocking, and sinceCancel being valid afterwards proves that it did.
        QTimer::singleShot(300, [&] {
            sinceCancel.start();
            flag->store(true);
        });
        std::vector<SyncCommandDTO> updates;
        int newRevision = -5;
        // Called on the main thread: the call keeps the loop running.
        const auto e = exchange(queue, revision, updates, newRevision);
        ASSERT_TRUE(sinceCancel.isValid()) << c.name;
        EXPECT_LT(sinceCancel.elapsed(), 500) << c.name;
        ASSERT_TRUE(e) << c.name;
        EXPECT_EQ(e->code, kSyncErrorCancelled) << c.name;
        QStringList commits;
        for (const QJsonValue& v : s_server->requests("Commit"))
            commits << v.toObject().value("plain").toObject().value("CommandType").toString();
        // A cancelled split upload must not send its close, the request that completes it.
        EXPECT_FALSE(commits.contains("close")) << c.name;
    }
}

TEST_F(SyncServiceTest, SecretsNeverReachTheLog)
{
    QTemporaryFile capture;
    ASSERT_TRUE(capture.open());
    // Flushed before the switch, so that text buffered earlier goes to the real stderr and not
    // into the capture.
    fflush(stderr);
    const int saved = dup(2);
    ASSERT_GE(dup2(capture.handle(), 2), 0);
    const bool wasOn = isLogsEnabled();
    enableLogs(true);
    int revision = 0;
    (void)service->checkUserAuthorityWithLogin(m_login, "wrong-Pass-123");
    // Failing calls are used because errors are what the client is likeliest to describe in the
    // log: a wrong password, an odd status and an unreadable upload answer.
    s_server->force("CheckRevision", {{"status", 45}, {"reason", "odd"}});
    (void)service->getAccountRevisionLogin(m_login, m_password, revision);
    std::vector<SyncCommandDTO> updates;
    s_server->force("Commit", {{"mode", "garbage"}});
    (void)exchange({command(1, kCreate, "S1", record("S1", "secretNote='top'"))}, revision, updates, revision);
    enableLogs(wasOn);
    // Must come before stderr is put back, or log text still in the buffer would go to the real
    // stderr and escape the search.
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    QFile f(capture.fileName());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    // With an empty capture every search below would succeed without proving anything.
    EXPECT_FALSE(text.isEmpty());
    // Covers the right password, the mistyped one, the account key and an attribute name from the
    // uploaded record, which stands for the record's content.
    for (const QByteArray& secret : {m_password.toUtf8(), QByteArray("wrong-Pass-123"), m_key.toUtf8(), QByteArray("secretNote")})
        EXPECT_FALSE(text.contains(secret)) << secret.constData();
    for (const QJsonValue& v : s_server->log()) {
        const QString token = v.toObject().value("params").toObject().value("Token").toString();
        // Requests without a token are skipped, because an empty string is found in any text and
        // would fail the check.
        if (!token.isEmpty()) {
            EXPECT_FALSE(text.contains(token.toUtf8()));
        }
    }
}

} // namespace sync_service_test
