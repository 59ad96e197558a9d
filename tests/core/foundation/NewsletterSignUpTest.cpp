/*
 * Runs the newsletter sign-up against a local test server and checks both the request it receives
 * and the result the caller gets. The fixture writes the server's address, key and list into the
 * process-wide configuration and clears them afterwards. The answer comes through the event loop,
 * so the tests spin until the callback has run. Calls that must send nothing are checked by their
 * return value and the server's request count.
 */
#include "HitTestServer.h"
#include "support/TestSupport.h"
#include "core/foundation/MailChimpHelper.h"
#include "platform/foundation/Configuration.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

// The part after the dash names the data centre: us7 takes the place of {dc} in the configured
// address, which gives the /us7/ in the request target.
const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef-us7");

class NewsletterSignUpTest : public ::testing::Test {
protected:
    void configure(const QUrl& base, const std::optional<QString>& key = kKey)
    {
        platform::setConfigurationValue(QStringLiteral("MailingListAPIURL"), base.toString() + QStringLiteral("/{dc}/"));
        platform::setConfigurationValue(QStringLiteral("MailingListAPIKey"), key);
        platform::setConfigurationValue(QStringLiteral("NewsletterListIdentifier"), QStringLiteral("a1b2c3d4e5"));
    }
    void TearDown() override
    {
        for (const char* k : {"MailingListAPIURL", "MailingListAPIKey", "NewsletterListIdentifier"})
            platform::setConfigurationValue(QString::fromLatin1(k), std::nullopt);
    }
};

} // namespace

TEST_F(NewsletterSignUpTest, SubscribesTheLowerCasedAddressThroughTheKeysDataCentre)
{
    HitTestServer server;
    configure(server.baseUrl());
    // Empty means no answer yet, which a plain bool could not tell from a refusal.
    std::optional<bool> accepted;
    EXPECT_EQ(MailChimpHelper::subscribeForNewsList(QStringLiteral(" Jane.Doe+News@Example.COM "), [&](bool ok) { accepted = ok; }),
              MailChimpHelper::SubscribeResult::Sent);
    // Must be an ASSERT, since the value is read right after it.
    ASSERT_TRUE(testsupport::spinUntil([&] { return accepted.has_value(); }));
    EXPECT_TRUE(*accepted);
    ASSERT_EQ(server.requestCount(), 1);
    const RecordedRequest r = server.requests().first();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, QStringLiteral("/us7/1.3/?method=listSubscribe"));
    // The body is the parameters as JSON, escaped as a whole (no raw JSON punctuation).
    for (char c : QByteArray("{}\":,@+")) {
        if (c) {
            EXPECT_FALSE(r.body.contains(c)) << c;
        }
    }
    // Percent decoding leaves a plus sign alone, so the one in the address must have arrived as an
    // escape.
    const QJsonObject params = QJsonDocument::fromJson(QByteArray::fromPercentEncoding(r.body)).object();
    EXPECT_EQ(params.value("email_address").toString(), QStringLiteral("jane.doe+news@example.com"));
    EXPECT_EQ(params.value("id").toString(), QStringLiteral("a1b2c3d4e5"));
    EXPECT_EQ(params.value("apikey").toString(), kKey);
    // toString() gives an empty text for a JSON boolean, so the parameter has to be the string
    // "true".
    EXPECT_EQ(params.value("double_optin").toString(), QStringLiteral("true"));
    EXPECT_EQ(params.value("update_existing").toString(), QStringLiteral("true"));
}

TEST_F(NewsletterSignUpTest, ARefusalIsReportedAsNotAccepted)
{
    HitTestServer server([](int, const RecordedRequest&) { return 401; });
    configure(server.baseUrl());
    std::optional<bool> accepted;
    MailChimpHelper::subscribeForNewsList(QStringLiteral("a@b.c"), [&](bool ok) { accepted = ok; });
    ASSERT_TRUE(testsupport::spinUntil([&] { return accepted.has_value(); }));
    EXPECT_FALSE(*accepted);
}

TEST_F(NewsletterSignUpTest, WithoutAWellFormedKeyNothingIsSent)
{
    HitTestServer server;
    // Absent, empty, without a data centre, and with dots and a slash after us7, which would
    // change the address instead of naming a data centre.
    for (const std::optional<QString>& key : {std::optional<QString>(), std::optional<QString>(QString()),
                                              std::optional<QString>(QStringLiteral("not-a-key")),
                                              std::optional<QString>(QStringLiteral("0123456789abcdef0123456789abcdef-us7.evil.example/x"))}) {
        configure(server.baseUrl(), key);
        EXPECT_FALSE(MailChimpHelper::isConfigured());
        EXPECT_EQ(MailChimpHelper::subscribeForNewsList(QStringLiteral("a@b.c")), MailChimpHelper::SubscribeResult::NotConfigured);
    }
    // With a good key in place, only the blank address can be the reason for the refusal.
    configure(server.baseUrl());
    EXPECT_EQ(MailChimpHelper::subscribeForNewsList(QStringLiteral("   ")), MailChimpHelper::SubscribeResult::InvalidAddress);
    // Gives a request sent by mistake time to arrive before the count is read.
    testsupport::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(server.requestCount(), 0);
}

TEST(LocalAuthenticationTest, BiometricUnlockIsNotAvailable)
{
    EXPECT_FALSE(LocalAuthenticationHelper::isTouchIDAuthAvailable());
    EXPECT_FALSE(LocalAuthenticationHelper::isFaceIDAuthAvailable());
    EXPECT_FALSE(LocalAuthenticationHelper::isBiometryAuthAvailable());
    // Compares addresses: both calls must return the same object.
    EXPECT_EQ(&LocalAuthenticationHelper::sharedInstance(), &LocalAuthenticationHelper::sharedInstance());
}
