// Tokens, errors, dates, the resend rule, parameters, the session, the
// records read from answers, the login-name marks and the cobrand password
// scrambling: values and rules without a server.
#include "core/online/LoginNameMarks.h"
#include "core/online/yodlee/YIAPIRequestManager.h"
#include "core/online/yodlee/YIRecords.h"
#include "core/online/yodlee/YIRequestHandler.h"
#include "platform/foundation/Configuration.h"
#include "support/YodleeTestServer.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QTimeZone>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

// 2016-03-05 10:00:00 UTC.
constexpr double kMarch5 = 1457172000.0;

// Malformed text, or text that is not an object, yields an empty object instead of a failure. A
// typo in a literal therefore shows up later as fields read at their absent values.
QJsonObject valuesJson(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

} // namespace

// The clock is handed in as now, so the edge can be tested exactly. A token whose date equals now
// is still good, and one second past it is not. A token without a date counts as expired, and so
// does an empty token with 100 seconds left.
TEST(YodleeValuesTest, TokensExpireAtTheirDateAndWhenEmpty)
{
    const Date now(kMarch5);
    struct Case {
        const char* token;
        std::optional<double> expiresIn;
        bool expired;
    } cases[] = {{"t", 1, false}, {"t", 0, false}, {"t", -1, true}, {"t", std::nullopt, true}, {"", 100, true}};
    for (const auto& c : cases) {
        YIToken t;
        t.token = QString::fromLatin1(c.token);
        if (c.expiresIn)
            t.expireDate = now.dateByAddingTimeInterval(*c.expiresIn);
        // The -999 only labels the case without a date in the failure text.
        EXPECT_EQ(t.isExpired(now), c.expired) << c.token << " " << c.expiresIn.value_or(-999);
    }
}

TEST(YodleeValuesTest, StatusCodeTextsComeFromTheTable)
{
    EXPECT_TRUE(YIErrorCodeToErrorDescription(0)->startsWith(QStringLiteral("Your account has been successfully added.")));
    // An unknown code gives no text at all rather than a general one, so callers must test the
    // result before reading it.
    EXPECT_FALSE(YIErrorCodeToErrorDescription(999));
    EXPECT_EQ(*YIErrorCodeToErrorDescription(418), *YIErrorCodeToErrorDescription(425));
    EXPECT_EQ(*YIErrorCodeToErrorDescription(434), *YIErrorCodeToErrorDescription(435));
    // The text for 402 holds a no-break space and the one for 526 does not. Tidying the white
    // space of the table would change texts that are meant to stay exact.
    EXPECT_TRUE(YIErrorCodeToErrorDescription(402)->contains(QChar(0x00A0)));
    EXPECT_FALSE(YIErrorCodeToErrorDescription(526)->contains(QChar(0x00A0)));
    YIError e(YILocalErrorDomain, 0, QStringLiteral("Server send bad response status."));
    // The HTTP status is a separate field, and description() adds it at the end of the message
    // when asked.
    e.responseStatus = 503;
    EXPECT_TRUE(e.description().endsWith(QStringLiteral("RESPONSE: 503")));
}

// The offset is subtracted to reach UTC: 10:00 at -0800 is 18:00 UTC, hence the 8 * 3600 seconds
// added. A day without a time is refused, and 30 February is refused too instead of rolling over
// into March.
TEST(YodleeValuesTest, DateTextsReadAndWriteInUtc)
{
    struct Read {
        const char* text;
        std::optional<double> at;
    } reads[] = {{"2016-03-05T10:00:00-0800", kMarch5 + 8 * 3600}, {"2016-03-05T10:00:00+0000", kMarch5}, {"2016-03-05T10:00:00Z", kMarch5},
                 {"2016-03-05", std::nullopt}, {"2016-02-30T10:00:00-0000", std::nullopt}, {"", std::nullopt}};
    for (const auto& r : reads) {
        const auto d = yi_dates::yiDate(QString::fromLatin1(r.text));
        // This must be an ASSERT: the comparison below reads *r.at as soon as d holds a date,
        // which is valid only if both agree on having one.
        ASSERT_EQ(d.has_value(), r.at.has_value()) << r.text;
        if (d) {
            EXPECT_DOUBLE_EQ(d->timeIntervalSince1970(), *r.at) << r.text;
        }
    }
    // The timestamp is text counting whole seconds. Zero and negative numbers read as no date,
    // just like text that is no number, so 1970-01-01 cannot be expressed this way.
    EXPECT_DOUBLE_EQ(yi_dates::yiTimestampDate(QString::number(qint64(kMarch5)))->timeIntervalSince1970(), kMarch5);
    for (const char* none : {"0", "-5", "abc", ""})
        EXPECT_FALSE(yi_dates::yiTimestampDate(QString::fromLatin1(none))) << none;
    // 23:30 UTC stays 5 March whatever the device's zone.
    EXPECT_EQ(yi_dates::yiStringMMDDYYYY(Date(kMarch5 + 13.5 * 3600)), QStringLiteral("03-05-2016"));
}

// The codes are chosen one by one and not as a range: -1005 is sent again while its neighbour
// -1004 is not. Among HTTP statuses, 500 and 599 check both ends of the server errors, and a few
// statuses from the 400s are let through by themselves, with 400, 404 and 499 refused.
TEST(YodleeValuesTest, OnlyTransientFailuresAreSentAgain)
{
    for (int code : {-1001, -1005, -1009, -1200, 3840})
        EXPECT_TRUE(YIRequestHandler::canResendRequestAfterError(code)) << code;
    for (int code : {-1004, -1003, 0, 1})
        EXPECT_FALSE(YIRequestHandler::canResendRequestAfterError(code)) << code;
    for (int status : {408, 409, 418, 423, 456, 500, 503, 599})
        EXPECT_TRUE(YIRequestHandler::canResendRequestAfterHttpStatusCode(status)) << status;
    for (int status : {400, 404, 499, 200})
        EXPECT_FALSE(YIRequestHandler::canResendRequestAfterHttpStatusCode(status)) << status;
    // What changes state at Yodlee is never sent twice after a time-out.
    for (const char* path : {"register3", "putMFARequest", "startRefresh7", "removeItem"})
        EXPECT_FALSE(YIRequestHandler::isResentAfterTimeout(QStringLiteral("https://h/x/y/") + QLatin1String(path))) << path;
    // The same host and leading path give the opposite answer here, so it is the name of the call
    // that decides.
    EXPECT_TRUE(YIRequestHandler::isResentAfterTimeout(QStringLiteral("https://h/x/y/isItemRefreshing")));
}

// The query is parsed back and fully decoded, so the test fixes what the receiver reads and not
// how the escapes are spelled. Without encoding, the & in a value would start a new parameter.
TEST(YodleeValuesTest, EachParameterNameAndValueIsEncodedOnItsOwn)
{
    YIParameters p{{QStringLiteral("login"), QStringLiteral("a&b=c+d e")}, {QStringLiteral("n&m"), QStringLiteral("é/?")}};
    // Setting an existing name must neither append a second pair nor move the first, which is why
    // two items are expected below with login still in front.
    p.set(QStringLiteral("login"), QStringLiteral("x&y=z+"));  // replaces in place
    const QUrlQuery q(QString::fromLatin1(p.urlQuery()));
    const auto items = q.queryItems(QUrl::FullyDecoded);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items.at(0).first, QStringLiteral("login"));
    EXPECT_EQ(items.at(0).second, QStringLiteral("x&y=z+"));
    EXPECT_EQ(items.at(1).first, QStringLiteral("n&m"));
    EXPECT_EQ(items.at(1).second, QStringLiteral("é/?"));
}

// The session token belongs to one login and password. Setting the same password again keeps it,
// while a different password or login discards it, so a token cannot outlive the consumer it was
// issued for.
TEST(YodleeValuesTest, ChangingTheConsumerDropsItsSession)
{
    YISession s;
    s.setConsLogin(QStringLiteral("a"));
    s.setConsPassword(QStringLiteral("p"));
    s.consSessionToken = std::make_shared<YIToken>();
    s.setConsPassword(QStringLiteral("p"));
    EXPECT_TRUE(s.consSessionToken);
    s.setConsPassword(QStringLiteral("q"));
    EXPECT_FALSE(s.consSessionToken);
    // The token has to be put back first. The password change already dropped it, and the check
    // after setConsLogin would pass without proving anything.
    s.consSessionToken = std::make_shared<YIToken>();
    s.setConsLogin(QStringLiteral("b"));
    EXPECT_FALSE(s.consSessionToken);
}

TEST(YodleeValuesTest, RecordsReadTheirAbsentValues)
{
    // An empty answer still yields a record. Its numbers fall back to differing values, -1 for two
    // of them and 0 for responseCodeTypeId, so a caller cannot use one common test for absence.
    const auto empty = YIRefreshInfo::refreshInfoFromYIResponseDict(QJsonObject());
    EXPECT_EQ(empty->nextUpdateTime.timeIntervalSince1970(), 0);
    EXPECT_EQ(empty->refreshType, -1);
    EXPECT_EQ(empty->userActionRequiredCode, -1);
    EXPECT_EQ(empty->responseCodeTypeId, 0);
    // The status code stays unset instead of becoming 0, because 0 is a real code whose text
    // reports success.
    EXPECT_FALSE(empty->statusCode);
    // One answer mixes both date forms: plain seconds for lastUpdatedTime and text inside
    // lastDataUpdateAttempt. The nested objects are flattened into fields of the record, and a
    // refreshRequestTime of 0 reads as no date.
    const auto r = YIRefreshInfo::refreshInfoFromYIResponseDict(valuesJson(
        R"({"itemId":7,"statusCode":402,"refreshRequestTime":0,"lastUpdatedTime":1457172000,"lastDataUpdateAttempt":{"date":"2016-03-05T10:00:00-0000","status":{"name":"SUCCESS"}},"refreshMode":"MFA","responseCodeType":{"responseCodeTypeId":3}})"));
    EXPECT_EQ(*r->statusCode, 402);
    EXPECT_FALSE(r->refreshRequestTime);
    EXPECT_DOUBLE_EQ(r->lastUpdatedTime->timeIntervalSince1970(), kMarch5);
    EXPECT_DOUBLE_EQ(r->lastDataUpdateAttemptDate->timeIntervalSince1970(), kMarch5);
    EXPECT_EQ(r->lastDataUpdateAttemptStatus, QStringLiteral("SUCCESS"));
    EXPECT_EQ(r->refreshMode, QStringLiteral("MFA"));
    EXPECT_EQ(r->responseCodeTypeId, 3);

    // An answer without an errorCode must not look like the 0 that the next answer really carries,
    // hence -1.
    EXPECT_EQ(YIMFAResponse::mfaResponseWithYIResponseDict(valuesJson(R"({"itemId":7})"))->errorCode, -1);
    const auto mfa = YIMFAResponse::mfaResponseWithYIResponseDict(valuesJson(R"({"itemId":7,"errorCode":0,"isMessageAvailable":true,"timeOutTime":90000})"));
    EXPECT_EQ(mfa->errorCode, 0);
    EXPECT_TRUE(mfa->isMessageAvailable);
    // The number is kept as sent, with no change of unit.
    EXPECT_EQ(mfa->timeOutTime, 90000);
}

// The tests count on the marks being configured once SetUp has run, and one of them overwrites
// that configuration. Each test therefore gets a server of its own.
class LoginMarksTest : public ::testing::Test {
protected:
    void SetUp() override { server = std::make_unique<YodleeTestServer>(); }
    void TearDown() override { server.reset(); }
    std::unique_ptr<YodleeTestServer> server;
};

TEST_F(LoginMarksTest, SixPositionsAreMarkedAndTheRestKept)
{
    ASSERT_TRUE(login_marks::isConfigured());
    const QString name(32, QLatin1Char('a'));
    // The value r selects where the marks go and runs from 0 to 3. Each is tried with and without
    // an address.
    for (int r = 0; r < 4; ++r) {
        for (const std::optional<QString>& ip : {std::optional<QString>(), std::optional<QString>(QStringLiteral("10.0.0.7"))}) {
            const auto marked = login_marks::markedName(name, r, ip);
            ASSERT_TRUE(marked);
            EXPECT_EQ(marked->size(), 32);
            int changed = 0;
            for (int i = 0; i < 32; ++i)
                changed += marked->at(i) != name.at(i) ? 1 : 0;
            // A mark may equal the letter it replaces; at most six change.
            EXPECT_LE(changed, 6);
            // The letter at index r itself is the marker, here z, whatever the address. The name
            // holds only the letter a, so a z there can come only from marking.
            EXPECT_EQ(marked->at(r), QLatin1Char('z'));
        }
    }
    // Without an address the marks depend on r only: two names get the
    // same letters at the marked places and keep their own elsewhere.
    const auto m1 = *login_marks::markedName(name, 2, std::nullopt);
    const auto m2 = *login_marks::markedName(QString(32, QLatin1Char('c')), 2, std::nullopt);
    int marks = 0;
    for (int i = 0; i < 32; ++i) {
        // A place is unmarked only if both names kept their own letter. Should a mark happen to be
        // a, the first name looks unchanged there, but the second shows a instead of c and the
        // place is still counted.
        if (m1.at(i) == QLatin1Char('a') && m2.at(i) == QLatin1Char('c'))
            continue;
        EXPECT_EQ(m1.at(i), m2.at(i)) << i;
        ++marks;
    }
    EXPECT_LE(marks, 6);
    // One character short of 32 is refused outright instead of being marked in part.
    EXPECT_FALSE(login_marks::markedName(QString(31, QLatin1Char('a')), 0, std::nullopt));
    EXPECT_TRUE(login_marks::verifyUsername(name, std::nullopt));
}

TEST_F(LoginMarksTest, AnUnconfiguredOrUnboundedSchemeMarksNothing)
{
    const QString name(32, QLatin1Char('a'));
    // The setting is read again when asked, so emptying it takes effect at once although the
    // server has already been set up.
    platform::setConfigurationValue(QStringLiteral("OnlineBankingLoginNameMarks"), QString());
    EXPECT_FALSE(login_marks::isConfigured());
    EXPECT_FALSE(login_marks::verifyUsername(name, std::nullopt));
    // posD inside the moving range of baseB + r.
    platform::setConfigurationValue(QStringLiteral("OnlineBankingLoginNameMarks"),
                                    QStringLiteral(R"({"alphabet":"qwertyuiopasdfghjklzxcvbnm","marker":"z","modulus":4,"posA":30,"baseB":4,)"
                                                   R"("indexB":20,"baseC":9,"posD":6,"posE":17,"digitsModulus":5,"factor":3,"defaultDigits":"7777"})"));
    // With baseB 4 and modulus 4, that mark moves over places 4 to 7. At r = 2 it would fall on
    // posD 6, and two marks would compete for one place.
    EXPECT_FALSE(login_marks::isConfigured());
}

TEST_F(LoginMarksTest, TheCobrandPasswordIsScrambledWithAnEightCharacterTail)
{
    const QString alphabet = QStringLiteral("+=!#$%()*,-./:;?@^_~abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    QSet<QString> seen;
    for (int i = 0; i < 20; ++i) {
        const auto s = YIAPIRequestManager::scrambledCobrandPassword(YodleeTestServer::kCobrandPassword);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->size(), YodleeTestServer::kCobrandPassword.size() + 8);
        const QString tail = s->right(8);
        // The alphabet has 82 characters: 20 signs at 0 to 19, small letters at 20 to 45, capitals
        // at 46 to 71 and digits from 72. An index below 62 therefore allows signs, small letters
        // and A to P, but no digit.
        EXPECT_LT(alphabet.indexOf(tail.at(2)), 62);
        EXPECT_LT(alphabet.indexOf(tail.at(5)), 62);
        seen.insert(*s);
    }
    // Asking for just two different results among twenty keeps the test from failing by chance.
    EXPECT_GT(seen.size(), 1);  // drawn from the random source
    // A character beyond the alphabet's reach cannot be sent.
    EXPECT_FALSE(YIAPIRequestManager::scrambledCobrandPassword(QStringLiteral("pass9")));
    EXPECT_EQ(YIAPIRequestManager::convertStringToArray(QStringLiteral("abc")), (QStringList{"a", "b", "c"}));
}
