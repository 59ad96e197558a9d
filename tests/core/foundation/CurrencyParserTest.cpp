/*
 * Tests the rate parsers against two local servers: fiat pairs with a mirror, crypto tickers, and
 * a currency's own rate document. Results are units per US dollar, so a price quoted in dollars is
 * inverted. The servers record what they were asked, which lets a case check the rate as well as
 * the number and order of requests. The parsers take the service addresses from the global
 * configuration, so that has to be set before they run. The end covers unusable rates and the
 * generated crypto list.
 */
#include "RateTestServer.h"
#include "core/foundation/CurrenciesHelper.h"
#include "core/foundation/CurrencyParser.h"
#include "support/TestSupport.h"
#include "platform/foundation/Configuration.h"

#include <QFile>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace {

Currency currency(const char* code, const char* coinId = "")
{
    Currency c;
    c.setCode(QString::fromLatin1(code));
    c.setCoinMarketCapId(QString::fromLatin1(coinId));
    return c;
}

// Two servers: the exchange-rate service (also the crypto service) and its mirror.
class CurrencyParserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::setConfigurationValue(QStringLiteral("ExchangeRateServiceURL"), service.baseUrl().toString());
        platform::setConfigurationValue(QStringLiteral("ExchangeRateMirrorURL"), mirror.baseUrl().toString());
        // Fiat and crypto requests can share a server because their paths differ, /api/convert/
        // against /v1/ticker/.
        platform::setConfigurationValue(QStringLiteral("CryptoPriceServiceURL"), service.baseUrl().toString());
        platform::setConfigurationValue(QStringLiteral("ExchangeRateAppID"), QStringLiteral("0123456789abcdef0123456789abcdef"));
    }
    void TearDown() override
    {
        // NoConfiguredServiceSendsNothing runs without this fixture and relies on these settings
        // being gone.
        for (const char* key : {"ExchangeRateServiceURL", "ExchangeRateMirrorURL", "CryptoPriceServiceURL", "ExchangeRateAppID"})
            platform::setConfigurationValue(QString::fromLatin1(key), std::nullopt);
    }

    static RateTestServer::Handler answers(std::map<QString, QByteArray> byPath)
    {
        return [byPath](const QString& target) -> std::optional<QByteArray> {
            // Cuts off the query, so the map keys need no app id:
            // /api/convert/1/USD/EUR?app_id=... is looked up as /api/convert/1/USD/EUR.
            const QString path = target.section(QLatin1Char('?'), 0, 0);
            const auto it = byPath.find(path);
            // An unlisted path counts as silence, which is not the same as a bad body: silence
            // sends the fiat parser to the mirror, a bad body to the reversed pair.
            if (it == byPath.end())
                return std::nullopt;
            return it->second;
        };
    }

    // With a null handler a server still records requests but gives no answer.
    RateTestServer service{nullptr};
    RateTestServer mirror{nullptr};
};

TEST_F(CurrencyParserTest, FiatRateFromTheFirstPair)
{
    service.setHandler(answers({{"/api/convert/1/USD/EUR", R"({"response": 0.9})"}}));
    CSVCurrencyParser parser;
    EXPECT_EQ(parser.getExchangeRate(currency("EUR")), std::optional<double>(0.9));
    ASSERT_EQ(service.requestCount(), 1);
    EXPECT_EQ(service.requests().front(), "/api/convert/1/USD/EUR?app_id=0123456789abcdef0123456789abcdef");
    EXPECT_EQ(mirror.requestCount(), 0);
}

TEST_F(CurrencyParserTest, FiatRateFromTheReversedPair)
{
    // The first answer lacks the expected field, so the parser asks for the opposite pair and
    // inverts it: 1.1 dollars per euro become 1 / 1.1, about 0.909 euros per dollar.
    service.setHandler(answers({{"/api/convert/1/USD/EUR", R"({"other": 1})"}, {"/api/convert/1/EUR/USD", R"({"response": 1.1})"}}));
    const ExchangeRate rate = CSVCurrencyParser().parse(currency("EUR"));
    ASSERT_TRUE(rate);
    EXPECT_DOUBLE_EQ(*rate, 1 / 1.1);
    EXPECT_EQ(service.requestCount(), 2);
}

TEST_F(CurrencyParserTest, SilentServiceFallsBackToTheMirror)
{
    mirror.setHandler(answers({{"/api/convert/1/USD/EUR", R"({"response": 0.8})"}}));
    EXPECT_EQ(CSVCurrencyParser().parse(currency("EUR")), std::optional<double>(0.8));
    EXPECT_EQ(mirror.requests(), QStringList{"/api/convert/1/USD/EUR?app_id=0123456789abcdef0123456789abcdef"});

    // Both silent: no rate, and the second pair is not tried.
    mirror.setHandler(nullptr);
    // The request logs accumulate, so they are cleared before the counts below.
    service.clearRequests();
    mirror.clearRequests();
    EXPECT_EQ(CSVCurrencyParser().parse(currency("EUR")), std::nullopt);
    EXPECT_EQ(service.requestCount(), 1);
    EXPECT_EQ(mirror.requestCount(), 1);
}

TEST_F(CurrencyParserTest, FiatSpecialCodesAndBadBodies)
{
    service.setHandler(answers({{"/api/convert/1/USD/BYN", R"({"response": 3.2})"},
                                {"/api/convert/1/USD/USD", R"(garbage)"},
                                {"/api/convert/1/USD/GBP", R"([1, 2])"},
                                {"/api/convert/1/USD/JPY", R"({"response": 0})"},
                                {"/api/convert/1/JPY/USD", R"({"response": 0})"}}));
    // BYR is requested as BYN and scaled up, one new rouble being 10000 old ones: 3.2 * 10000 =
    // 32000.
    EXPECT_EQ(CSVCurrencyParser().parse(currency("BYR")), std::optional<double>(32000.0));
    // The dollar is 1 by definition, whatever the server says about it.
    EXPECT_EQ(CSVCurrencyParser().parse(currency("USD")), std::optional<double>(1.0));
    // The first body is an array and the reversed pair has no answer, so no rate is left.
    EXPECT_EQ(CSVCurrencyParser().parse(currency("GBP")), std::nullopt);
    // A zero from the first pair leads to the second, whose zero is inverted to infinity. The
    // optional is therefore filled, and a caller has to test isUnknown() as well.
    const ExchangeRate zero = CSVCurrencyParser().parse(currency("JPY"));
    ASSERT_TRUE(zero);
    EXPECT_TRUE(isUnknown(*zero));  // 1/0 from the second pair
}

TEST_F(CurrencyParserTest, CryptoPrices)
{
    service.setHandler(answers({{"/v1/ticker/bitcoin", R"([{"symbol": "BTC", "price_usd": "50000.0"}])"},
                                {"/v1/ticker/nocoin", R"({"error": "id not found"})"},
                                {"/v1/ticker/wrong", R"([{"symbol": "XXX", "price_usd": "2"}])"}}));
    // The price comes as text in dollars per coin, so the rate is its inverse: 1 / 50000 = 0.00002
    // BTC per dollar.
    EXPECT_EQ(CoinMarketCapCurrencyParser().parse(currency("BTC", "bitcoin")), std::optional<double>(1 / 50000.0));
    EXPECT_EQ(service.requests(), QStringList{"/v1/ticker/bitcoin"});

    service.clearRequests();
    EXPECT_EQ(CoinMarketCapCurrencyParser().parse(currency("NOC", "nocoin")), std::nullopt);
    EXPECT_EQ(service.requestCount(), 1);

    service.clearRequests();
    // A list without the wanted symbol is requested five times in all and ends as 0.0, while the
    // error object above ends the attempt after one request with no value.
    EXPECT_EQ(CoinMarketCapCurrencyParser().parse(currency("WRG", "wrong")), std::optional<double>(0.0));
    EXPECT_EQ(service.requestCount(), 5);

    service.clearRequests();
    EXPECT_EQ(CoinMarketCapCurrencyParser().parse(currency("USD")), std::optional<double>(1.0));
    // The coin id becomes part of the request path, so one that climbs out of it is refused before
    // anything is sent.
    EXPECT_EQ(CoinMarketCapCurrencyParser().parse(currency("EVL", "../api/convert")), std::nullopt);
    EXPECT_EQ(service.requestCount(), 0);
}

TEST_F(CurrencyParserTest, OwnRateDocument)
{
    service.setHandler(answers({{"/rates.json", R"([{"code": "EUR", "rate": 1.1}, {"code": "USD", "rate": 4.0}])"},
                                {"/bad.json", R"({"code": "USD"})"}}));
    Currency c = currency("XYZ");
    EXPECT_EQ(JSONCurrency().parse(c), std::nullopt);
    c.setOptionalUrl(service.baseUrl().toString() + "/rates.json");
    // Only the USD entry counts: 4.0 dollars for one unit give 1 / 4.0 = 0.25 units per dollar,
    // and the EUR entry is passed over.
    EXPECT_EQ(JSONCurrency().parse(c), std::optional<double>(0.25));
    c.setOptionalUrl(service.baseUrl().toString() + "/bad.json");
    // The document must be a list; a bare object gives no rate.
    EXPECT_EQ(JSONCurrency().parse(c), std::nullopt);
    // The base parser gives no rate even for a currency that has its own address.
    EXPECT_EQ(CurrencyParser().parse(c), std::nullopt);
}

TEST(ExchangeRateSources, NoConfiguredServiceSendsNothing)
{
    RateTestServer probe{[](const QString&) { return std::optional<QByteArray>(R"({"response": 0.9})"); }};
    EXPECT_EQ(CSVCurrencyParser().parse(currency("EUR")), std::nullopt);
    // Without a configured service the crypto parser returns 0.0 where the fiat one returns
    // nothing, so callers must treat both as no rate.
    EXPECT_EQ(CoinMarketCapCurrencyParser().parse(currency("BTC", "bitcoin")), std::optional<double>(0.0));
    EXPECT_EQ(probe.requestCount(), 0);
}

TEST(ExchangeRateValues, UnusableRates)
{
    // NaN needs its own check, because every ordered comparison with it is false and a test for
    // rate <= 0 would let it through.
    for (double bad : {0.0, -1.0, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), std::nan("")})
        EXPECT_TRUE(isUnknown(bad)) << bad;
    EXPECT_FALSE(isUnknown(0.0001));
    EXPECT_FALSE(isUnknown(1.0));
}

} // namespace

namespace {

TEST_F(CurrencyParserTest, CryptoListGeneratorBuildsTheListForm)
{
    // The second coin has no price, which must not keep it out of the list.
    service.setHandler(answers({{"/v1/ticker/", R"([{"id": "bitcoin", "symbol": "BTC", "name": "Bitcoin", "price_usd": "1"},
                                                   {"id": "ethereum", "symbol": "ETH", "name": "Ethereum"}])"}}));
    const QString text = CurrenciesHelper::downloadAndGenerateCryptoCurrenciesPlist();
    const QString path = testsupport::freshFolder(QStringLiteral("crypto-list")) + QStringLiteral("/crypto.json");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
    f.close();
    // Reading the text back with the list loader proves that the generated form is one the helper
    // accepts.
    const std::vector<CurrencyPtr> coins = CurrenciesHelper::loadCurrenciesFromPlist(path);
    ASSERT_EQ(coins.size(), 2u);
    EXPECT_EQ(coins[1]->code(), "ETH");
    EXPECT_EQ(coins[1]->coinMarketCapId(), "ethereum");
    // The ticker data holds no digits, so the 8 is supplied on the way to the loaded entry.
    EXPECT_EQ(coins[1]->numberOfDigits(), 8);
    EXPECT_TRUE(coins[1]->sign().isEmpty());

    service.setHandler(nullptr);
    // Without an answer the result is still a valid, empty JSON list. simplified() folds the
    // whitespace, so the exact line breaks do not matter.
    EXPECT_EQ(CurrenciesHelper::downloadAndGenerateCryptoCurrenciesPlist().simplified(), "[ ]");
}

} // namespace
