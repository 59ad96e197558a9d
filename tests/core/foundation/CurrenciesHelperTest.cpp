/*
 * Checks currency lookups by code, the choice of a rate parser, the match from locale ids to
 * currencies, and display signs. The fixture cases build a CurrenciesHelper from two small JSON
 * lists, one fiat and one crypto; codes found in both matter most, because the two lists give
 * different answers for them. The last case turns to the shared instance instead and holds its
 * fiat entries against ICU.
 */
#include "core/foundation/CurrenciesHelper.h"
#include "core/foundation/CurrencyParser.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <unicode/ucurr.h>

namespace {

// The data folder macro has to be a string literal, since it is joined to the subfolder at compile
// time; only the Latin-1 file name is added at run time.
QString fixture(const char* name)
{
    return QStringLiteral(TALLORA_TEST_DATA_DIR "/currency-lists/") + QString::fromLatin1(name);
}

class CurrenciesHelperTest : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture object for each case, so no case sees lists that another one
    // has used.
    CurrenciesHelper lists{fixture("fiat.json"), fixture("crypto.json")};
};

TEST_F(CurrenciesHelperTest, LookupsPreferTheFiatListExceptForBitcoin)
{
    EXPECT_EQ(lists.digitsForCode(QStringLiteral("USD")), 2);
    EXPECT_EQ(lists.digitsForCode(QStringLiteral("ETH")), 8);
    EXPECT_EQ(lists.digitsForCode(QStringLiteral("DUP")), 1);      // fiat entry wins
    EXPECT_EQ(lists.digitsForCode(QStringLiteral("BTC")), 3);      // digits as text are read too
    EXPECT_EQ(lists.digitsForCode(QStringLiteral("XQQ")), 0);      // entry without digits
    // An unlisted code gets 2 digits, whereas a listed entry that has no digits, as above, gets 0.
    EXPECT_EQ(lists.digitsForCode(QStringLiteral("NOPE")), 2);

    EXPECT_FALSE(lists.isCrypto(QStringLiteral("DUP")));
    EXPECT_TRUE(lists.isCrypto(QStringLiteral("BTC")));
    EXPECT_TRUE(lists.isCrypto(QStringLiteral("ETH")));
    EXPECT_FALSE(lists.isCrypto(QStringLiteral("NOPE")));

    // Stops the case on null, because the next line dereferences the result.
    ASSERT_TRUE(lists.getCurrencyForCurrencyCode(QStringLiteral("DUP")));
    EXPECT_EQ(lists.getCurrencyForCurrencyCode(QStringLiteral("DUP"))->sign(), "D");
    EXPECT_EQ(lists.getCurrencyForCurrencyCode(QStringLiteral("ETH"))->coinMarketCapId(), "ethereum");
    // The crypto-only lookup reaches the coin entry that the fiat one hides in the general lookup.
    EXPECT_EQ(lists.getCryptoCurrencyForCryptoCurrencyCode(QStringLiteral("DUP"))->coinMarketCapId(), "dup-coin");
    EXPECT_FALSE(lists.getCurrencyForCurrencyCode(QStringLiteral("NOPE")));

    // dynamic_cast gives null for another parser type, so these lines pin the choice: a code that
    // isCrypto accepts gets the ticker parser, and a fiat or unlisted one gets the CSV parser.
    EXPECT_TRUE(dynamic_cast<CoinMarketCapCurrencyParser*>(lists.getParserFor(QStringLiteral("BTC")).get()));
    EXPECT_TRUE(dynamic_cast<CSVCurrencyParser*>(lists.getParserFor(QStringLiteral("DUP")).get()));
    EXPECT_TRUE(dynamic_cast<CSVCurrencyParser*>(lists.getParserFor(QStringLiteral("NOPE")).get()));
}

TEST_F(CurrenciesHelperTest, DescriptorsKeepFileOrderAndNames)
{
    // File order has to be kept because the locale lookup can fall back to the first matching
    // entry. The size check also guards front() and back(), which are undefined on an empty
    // vector.
    ASSERT_EQ(lists.fiatCurrencies().size(), 8u);
    EXPECT_EQ(lists.fiatCurrencies().front()->code(), "USD");
    EXPECT_EQ(lists.fiatCurrencies().back()->code(), "EUR");
    EXPECT_EQ(lists.cryptoCurrencies().at(2)->code(), "ETH");
    EXPECT_EQ(lists.getCurrencyForCurrencyCode(QStringLiteral("$$$"))->desc(), "money");
    EXPECT_EQ(lists.getCurrencyForCurrencyCode(QStringLiteral("XQQ"))->desc(), "Quux money");  // no locale name
    EXPECT_EQ(lists.getCurrencyForCurrencyCode(QStringLiteral("USD"))->desc(), "US Dollar");
    EXPECT_EQ(lists.getCurrencyForCurrencyCode(QStringLiteral("USD"))->country(), "United States");

    // Neither file yields an entry, yet the helper stays usable: JPY gets the 2 digits of an
    // unlisted code, and BTC is no longer crypto.
    CurrenciesHelper broken(fixture("broken.json"), fixture("missing.json"));
    EXPECT_TRUE(broken.fiatCurrencies().empty());
    EXPECT_TRUE(broken.cryptoCurrencies().empty());
    EXPECT_EQ(broken.digitsForCode(QStringLiteral("JPY")), 2);
    EXPECT_FALSE(broken.isCrypto(QStringLiteral("BTC")));
    EXPECT_TRUE(dynamic_cast<CSVCurrencyParser*>(broken.getParserFor(QStringLiteral("BTC")).get()));
}

TEST_F(CurrenciesHelperTest, LocaleToCurrency)
{
    // The locale's own currency first, even when another entry lists the locale.
    EXPECT_EQ(lists.currencyForLocaleId(QStringLiteral("de_DE"))->code(), "EUR");
    EXPECT_EQ(lists.currencyForLocaleId(QStringLiteral("en_US"))->code(), "USD");
    // CHF is not in the fixture: the first entry with a locale id ending in CH.
    EXPECT_EQ(lists.currencyForLocaleId(QStringLiteral("de_CH"))->code(), "CHX");
    // A language without a country matches nothing, and no default currency is substituted.
    EXPECT_FALSE(lists.currencyForLocaleId(QStringLiteral("en")));
    EXPECT_FALSE(lists.currencyForLocaleId(QStringLiteral("ja_JP")));
}

TEST_F(CurrenciesHelperTest, SignsFollowTheSymbolSwitch)
{
    EXPECT_EQ(lists.signForCurrencyCode(QStringLiteral("USD"), true), "$");
    EXPECT_EQ(lists.signForCurrencyCode(QStringLiteral("USD"), false), "USD");
    // With the switch on, ETH and even an unlisted code come back as the code itself.
    EXPECT_EQ(lists.signForCurrencyCode(QStringLiteral("ETH"), true), "ETH");
    EXPECT_EQ(lists.signForCurrencyCode(QStringLiteral("NOPE"), true), "NOPE");
    EXPECT_EQ(lists.signForCurrencyCode(QString(), true), "");
}

// The shipped fiat list is ICU's currency data: every entry agrees with ICU,
// and the well-known currencies are there with their digits.
TEST(ShippedCurrencyLists, FiatListMatchesIcuAndCryptoHasEightDigits)
{
    CurrenciesHelper* shared = CurrenciesHelper::sharedCurrenciesHelper();
    ASSERT_GE(shared->fiatCurrencies().size(), 150u);
    for (const CurrencyPtr& c : shared->fiatCurrencies()) {
        const std::u16string code = c->code().toStdU16String();
        // ICU functions return early when the status already holds a failure, so it starts afresh
        // for each entry.
        UErrorCode status = U_ZERO_ERROR;
        EXPECT_EQ(c->numberOfDigits(), ucurr_getDefaultFractionDigits(reinterpret_cast<const UChar*>(code.c_str()), &status))
            << c->code().toStdString();
        EXPECT_FALSE(c->sign().isEmpty()) << c->code().toStdString();
    }
    const std::pair<const char*, int> known[] = {{"USD", 2}, {"EUR", 2}, {"JPY", 0}, {"KWD", 3}, {"CHF", 2}, {"GBP", 2}, {"BHD", 3}};
    // These digits are written out, so they would catch an error that the list and ICU had in
    // common.
    for (const auto& [code, digits] : known)
        EXPECT_EQ(CurrenciesHelper::numberOfDigitsForCurrencyCode(QString::fromLatin1(code)), digits) << code;
    EXPECT_EQ(shared->getCurrencyForCurrencyCode(QStringLiteral("EUR"))->sign(), QString(QChar(0x20AC)));

    ASSERT_FALSE(shared->cryptoCurrencies().empty());
    for (const CurrencyPtr& c : shared->cryptoCurrencies()) {
        EXPECT_EQ(c->numberOfDigits(), 8) << c->code().toStdString();
        EXPECT_FALSE(c->coinMarketCapId().isEmpty()) << c->code().toStdString();
    }
    EXPECT_TRUE(CurrenciesHelper::isCryptoCurrency(QStringLiteral("BTC")));
    EXPECT_FALSE(CurrenciesHelper::isCryptoCurrency(QStringLiteral("EUR")));
    EXPECT_EQ(CurrenciesHelper::currencyForLocale(QStringLiteral("de_DE"))->code(), "EUR");
    EXPECT_EQ(CurrenciesHelper::currenciesCodesArray().size(), static_cast<qsizetype>(shared->fiatCurrencies().size()));
}

} // namespace
