/*
 * Checks how amounts become text and text becomes amounts, across locales, currencies and facade
 * settings. The formatters are shared by the whole process, so a test first picks a locale, which
 * resets them, and the fixture goes back to en_US at the end. Formatting, the zero and sign tests,
 * text editing and rounding each follow their own rule near a limit, and the tables pin those
 * limits down. The last test parses on several threads while the main thread keeps formatting.
 */
#include "MoneyTestFacade.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/foundation/StringExtensions.h"

#include <gtest/gtest.h>
#include <atomic>
#include <bit>
#include <cmath>
#include <thread>
#include <vector>

namespace {

// Non-breaking and narrow no-break spaces as ICU's French data writes them.
const QString kNarrowNbsp = QString(QChar(0x202F));

class NumberFormatHelperTest : public ::testing::Test {
protected:
    void useLocale(const char* id) { NumberFormatHelper::resetFormattersForLocale(QString::fromLatin1(id)); }
    void TearDown() override { NumberFormatHelper::resetFormattersForLocale(QStringLiteral("en_US")); }
    // Each test gets a new fixture and with it a new facade, so minusSign and symbols start as
    // false.
    MoneyTestFacade facade;
};

struct FormatCase {
    const char* locale;
    double amount;
    const char* code;
    QString expected;
};

TEST_F(NumberFormatHelperTest, CurrencyTextHasTheCurrencyDigitsAndClampsNearZero)
{
    // The digits depend on the currency: none for JPY, three for KWD, eight for BTC. A tie goes to
    // the even digit, so 0.125 becomes 0.12, 0.135 becomes 0.14 and 1234.5 yen becomes 1,234. The
    // clamp keeps -0.004 from showing as -0.00, while -0.006 lies beyond it and shows as -0.01.
    const FormatCase cases[] = {
        {"en_US", 1234567.891, "USD", "1,234,567.89"},
        {"en_US", 0.004, "USD", "0.00"},
        {"en_US", -0.004, "USD", "0.00"},
        {"en_US", 0.005, "USD", "0.00"},  // the clamp is inclusive
        {"en_US", -0.006, "USD", "-0.01"},
        {"en_US", -0.0, "USD", "0.00"},
        {"en_US", 0.125, "USD", "0.12"},  // display rounding is half to even
        {"en_US", 0.135, "USD", "0.14"},
        {"en_US", 1234.5, "JPY", "1,234"},
        {"en_US", 1234.5, "KWD", "1,234.500"},
        {"en_US", 1.5, "BTC", "1.50000000"},
        {"en_US", 1.5, "ZZZ", "1.50"},  // in neither list: two digits
        {"de_DE", 1234567.891, "EUR", "1.234.567,89"},
        {"de_DE", -12.5, "EUR", "-12,50"},
        {"fr_FR", 1234567.891, "EUR", "1" + kNarrowNbsp + "234" + kNarrowNbsp + "567,89"},
        {"fr_FR", -0.006, "EUR", "-0,01"},
    };
    for (const FormatCase& c : cases) {
        useLocale(c.locale);
        EXPECT_EQ(NumberFormatHelper::stringFromCurrencyNumber(c.amount, QString::fromLatin1(c.code)), c.expected)
            << c.locale << " " << c.amount << " " << c.code;
    }
    // The result for a missing number must be a null string, which an empty but non-null one would
    // not satisfy.
    EXPECT_TRUE(NumberFormatHelper::stringFromCurrencyNumber(std::nullopt, QStringLiteral("USD")).isNull());
    useLocale("en_US");
    EXPECT_EQ(NumberFormatHelper::stringFromCurrencyNumberAbs(-1234.5, QStringLiteral("USD")), "1,234.50");
}

TEST_F(NumberFormatHelperTest, SignedTextShowsMinusOnlyForNonZeroTextAndPlusOnRequest)
{
    useLocale("en_US");
    const QString usd = QStringLiteral("USD");
    // The third argument asks for a plus and the fourth for a minus; without the fourth a negative
    // amount loses its sign.
    EXPECT_EQ(NumberFormatHelper::stringFromCurrencyNumber(-12.5, usd, false, false), "12.50");
    EXPECT_EQ(NumberFormatHelper::stringFromCurrencyNumber(-12.5, usd, false, true), "-12.50");
    // The minus depends on the text and the plus on the number: -0.004 shows as 0.00 without a
    // sign, but 0.001 still gets its plus. An exact zero gets neither.
    EXPECT_EQ(NumberFormatHelper::stringFromCurrencyNumber(-0.004, usd, true, true), "0.00");
    EXPECT_EQ(NumberFormatHelper::stringFromCurrencyNumber(0.001, usd, true, true), "+0.00");
    EXPECT_EQ(NumberFormatHelper::stringFromCurrencyNumber(3.0, usd, false, true), "3.00");
    EXPECT_EQ(NumberFormatHelper::stringFromCurrencyNumber(0.0, usd, true, true), "0.00");

    // The setting governs the cell amount only; the running balance keeps its minus either way.
    facade.minusSign = false;
    EXPECT_EQ(NumberFormatHelper::formatTransactionCellAmount(-5.0, usd), "5.00");
    EXPECT_EQ(NumberFormatHelper::formatTransactionCellAmount(5.0, usd), "5.00");
    EXPECT_EQ(NumberFormatHelper::formatTransactionRuningBalance(-5.0, usd), "-5.00");
    facade.minusSign = true;
    EXPECT_EQ(NumberFormatHelper::formatTransactionCellAmount(-5.0, usd), "-5.00");
    EXPECT_EQ(NumberFormatHelper::formatTransactionCellAmount(5.0, usd, true), "+5.00 USD");
    EXPECT_EQ(NumberFormatHelper::formatTransactionRuningBalance(5.0, usd), "5.00") << "only negative balances change";
    EXPECT_EQ(NumberFormatHelper::formatTransactionRuningBalance(-5.0, usd), "-5.00");

    // The last argument picks the sign: 1 gives a plus here, 2 a minus, and 3 none, even though
    // minusSign is still on.
    EXPECT_EQ(NumberFormatHelper::formatScheduledTransactionCellAmount(5.0, usd, 1), "+5.00");
    EXPECT_EQ(NumberFormatHelper::formatScheduledTransactionCellAmount(-5.0, usd, 2), "-5.00");
    EXPECT_EQ(NumberFormatHelper::formatScheduledTransactionCellAmount(-5.0, usd, 3), "5.00");
}

TEST_F(NumberFormatHelperTest, ZeroTestUsesAWholeLastDigitUnit)
{
    useLocale("en_US");
    const QString usd = QStringLiteral("USD");
    // Here anything smaller than one unit of the last digit counts as zero, so 0.009 gives 0.00
    // although rounding would give 0.01. The side bar does not use this rule and shows 0.01.
    EXPECT_EQ(NumberFormatHelper::formatBottomPanelBalance(0.009, usd), "0.00");
    EXPECT_EQ(NumberFormatHelper::formatForecastBalance(-0.009, usd), "0.00");
    EXPECT_EQ(NumberFormatHelper::formatSideBarBalance(0.009, usd), "0.01");
    EXPECT_TRUE(NumberFormatHelper::isCurrencyNumberZero(0.009, usd));
    EXPECT_FALSE(NumberFormatHelper::isCurrencyNumberZero(0.01, usd));
    EXPECT_FALSE(NumberFormatHelper::isCurrencyNumberZero(1.0, usd));
    // The limit for negative is half a unit, not a whole one: 0.005 for USD and 0.5 for JPY. An
    // amount such as -0.006 is therefore negative although its size is below the limit of the zero
    // test.
    EXPECT_TRUE(NumberFormatHelper::isCurrencyNumberNegative(-0.006, usd));
    EXPECT_FALSE(NumberFormatHelper::isCurrencyNumberNegative(-0.005, usd));
    EXPECT_TRUE(NumberFormatHelper::isCurrencyNumberNegative(-0.6, QStringLiteral("JPY")));
    EXPECT_FALSE(NumberFormatHelper::isCurrencyNumberNegative(-0.4, QStringLiteral("JPY")));
}

TEST_F(NumberFormatHelperTest, FractionDigitVariantsRestoreTheFormatter)
{
    useLocale("en_US");
    // With true the digit count is only a maximum and trailing zeros go; with false it is also the
    // minimum.
    EXPECT_EQ(NumberFormatHelper::stringFromCurrencyNumber(12.5, 2, true), "12.5");
    EXPECT_EQ(NumberFormatHelper::stringFromCurrencyNumber(12.0, 2, true), "12");
    EXPECT_EQ(NumberFormatHelper::stringFromCurrencyNumber(12.0, 2, false), "12.00");
    EXPECT_EQ(NumberFormatHelper::stringFromCurrencyNumber(1234.0, 3, false), "1,234.000");
    EXPECT_EQ(NumberFormatHelper::stringFromCurrencyNumber(-0.004, 2, false), "0.00");
    EXPECT_EQ(NumberFormatHelper::stringFromCurrencyNumber(1.5, QStringLiteral("BTC"), true), "1.5");
    EXPECT_EQ(NumberFormatHelper::stringFromCurrencyNumber(2.345, 1), "2.3");
    EXPECT_EQ(NumberFormatHelper::stringFromCurrencyNumber(1234.5), "1,234.5");

    CurrencyNumberFormatter& display = NumberFormatHelper::currencyNumberFormatter2();
    // Neither call below works with 1 and 4 digits, so a call that forgot to restore the formatter
    // would show.
    display.setMinimumFractionDigits(1);
    display.setMaximumFractionDigits(4);
    NumberFormatHelper::stringFromCurrencyNumber(3.0, 2, false);
    NumberFormatHelper::stringFromCurrencyNumber(3.25, 2, true);
    EXPECT_EQ(display.minimumFractionDigits(), 1);
    EXPECT_EQ(display.maximumFractionDigits(), 4);

    EXPECT_EQ(NumberFormatHelper::formatNumber(0.91234567, 4), "0.9123");
    EXPECT_EQ(NumberFormatHelper::formatNumber(0.9, 4), "0.9");
    EXPECT_EQ(NumberFormatHelper::formatNumber(0.9, 4, false), "0.9000");
    // The calls with four digits must not leave their settings on this formatter either.
    EXPECT_EQ(NumberFormatHelper::currencyNumberFormatter().maximumFractionDigits(), 2);
    EXPECT_EQ(NumberFormatHelper::currencyNumberFormatter().minimumFractionDigits(), 0);
}

TEST_F(NumberFormatHelperTest, CurrencySignGoesAfterTheSignOrTheAmount)
{
    useLocale("en_US");
    const QString usd = QStringLiteral("USD");
    facade.symbols = true;
    EXPECT_EQ(NumberFormatHelper::getSignFromCurrencyCode(usd), "$");
    EXPECT_EQ(NumberFormatHelper::getSignFromCurrencyCode(QString()), "");
    // The sign goes between a leading minus or plus and the digits: -12.50 becomes -$12.50. A
    // currency without a sign is written as its code after the amount.
    EXPECT_EQ(NumberFormatHelper::formatAmountWithCurrency(QStringLiteral("-12.50"), usd), "-$12.50");
    EXPECT_EQ(NumberFormatHelper::formatAmountWithCurrency(QStringLiteral("+3.00"), usd), "+$3.00");
    EXPECT_EQ(NumberFormatHelper::formatAmountWithCurrency(QStringLiteral("7.00"), usd), "$7.00");
    EXPECT_EQ(NumberFormatHelper::formatAmountWithCurrency(QStringLiteral("7.00"), QStringLiteral("CHF")), "7.00 CHF");
    // A listed currency without a sign of its own shows its code.
    EXPECT_EQ(NumberFormatHelper::formatAmountWithCurrency(QStringLiteral("1.5"), QStringLiteral("BTC")), "1.5 BTC");
    // With symbols off even USD falls back to the code after the amount.
    facade.symbols = false;
    EXPECT_EQ(NumberFormatHelper::formatAmountWithCurrency(QStringLiteral("7.00"), usd), "7.00 USD");
    EXPECT_EQ(NumberFormatHelper::formatAmountWithCurrency(QStringLiteral("7.00"), QStringLiteral("ZZZ")), "7.00 ZZZ");
}

struct ParseCase {
    const char* locale;
    QString text;
    // Empty means the text must be refused, which is not the same as reading it as 0.
    std::optional<double> expected;
};

TEST_F(NumberFormatHelperTest, ParsingReadsTheDecimalSeparatorFromTheText)
{
    const QString nbsp(QChar(0x00A0));
    // A mark that comes once is judged by the digits after it. In de_DE the dot in 1.234 stands
    // before three digits and groups them, giving 1234, while the one in 12.50 has two behind it
    // and is the decimal point. A mark that repeats is taken as grouping, so 1.2.3 reads as 123.
    // An en dash counts as a minus.
    const ParseCase cases[] = {
        {"en_US", "1,234.56", 1234.56},
        {"en_US", "-12", -12.0},
        {"en_US", QString(QChar(0x2013)) + "12", -12.0},
        {"en_US", "1234.5", 1234.5},
        {"en_US", "1,234", 1234.0},      // the locale's grouping before three digits
        {"en_US", "12,5", 12.5},         // a single comma before one digit is a decimal comma
        {"en_US", "1,234,567", 1234567.0},
        {"en_US", "1.234,56", 1234.56},  // both marks: the later one is the decimal point
        {"en_US", "abc", std::nullopt},
        {"en_US", "", std::nullopt},
        {"en_US", "12abc", std::nullopt},
        {"en_US", "1.2.3", 123.0},
        {"de_DE", "12.50", 12.5},        // never 1250
        {"de_DE", "1.234", 1234.0},
        {"de_DE", "1.234,56", 1234.56},
        {"de_DE", "1,5", 1.5},
        {"de_DE", "-1.234.567,89", -1234567.89},
        {"fr_FR", "1 234.5", 1234.5},
        {"fr_FR", "1" + nbsp + "234,5", 1234.5},
        {"fr_FR", "1" + kNarrowNbsp + "234,5", 1234.5},
        {"fr_FR", "12.50", 12.5},
    };
    for (const ParseCase& c : cases) {
        useLocale(c.locale);
        const std::optional<double> got = NumberFormatHelper::currencyNumberFromString(c.text);
        // Has to stop the test on a mismatch, because c.expected is read below whenever there is a
        // result.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.locale << " '" << c.text.toStdString() << "'";
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.expected) << c.locale << " '" << c.text.toStdString() << "'";
        }
    }
    useLocale("en_US");
    EXPECT_TRUE(NumberFormatHelper::isCurrencyNumber(QStringLiteral("12.5")));
    EXPECT_FALSE(NumberFormatHelper::isCurrencyNumber(QStringLiteral("twelve")));
}

// Plain numbers are read without the formatter; what they come to must be
// what the formatter reads, to the bit (the sign of a zero included).
TEST_F(NumberFormatHelperTest, PlainNumbersReadAsTheFormatterReadsThem)
{
    // The reference reading: the text goes through the formatter itself, so that the quicker path
    // can be compared with it.
    auto byFormatter = [](const QString& text) -> std::optional<double> {
        const QString normalized = NumberFormatHelper::stripNumberFormatFromString(text);
        const CurrencyNumberFormatter& fmt = NumberFormatHelper::currencyNumberFormatter();
        if (auto v = fmt.numberFromString(normalized))
            return v;
        // A locale may write its minus differently, as sv_SE does with U+2212, and refuse the
        // plain hyphen. Then the rest is read and negated, which also turns "-0" into -0.0. The
        // length check keeps a lone "-" from being tried as empty text.
        if (normalized.size() >= 2 && normalized.startsWith(QLatin1Char('-')))
            if (auto v = fmt.numberFromString(normalized.mid(1)))
                return -*v;
        return std::nullopt;
    };
    // Chosen for the edges: 0.1 and 2.675 have no exact binary form, 9007199254740993 is 2^53 + 1
    // and does not fit a double, and shapes such as "1.", ".5", "1e5" and "--5" must be read or
    // refused alike by both ways.
    const char* texts[] = {"0", "-0", "-0.00", "7", "0012.30", "-12.5", "12,5", "1.5", "0.1", "0.3", "2.675", "-1234.56",
                           "999999999999999", "123456789012345", "1234567890123456", "12345678901234.5", "0.000000000000001",
                           "1.", "-1.", ".5", "-.5", "-", "+5", "1e5", "1 234,5", "12-3", "--5", "9007199254740993"};
    for (const char* locale : {"en_US", "de_DE", "fr_FR", "sv_SE", "de_CH", "hi_IN"}) {
        useLocale(locale);
        for (const char* t : texts) {
            const QString text = QString::fromLatin1(t);
            const std::optional<double> got = NumberFormatHelper::currencyNumberFromString(text);
            const std::optional<double> expected = byFormatter(text);
            ASSERT_EQ(got.has_value(), expected.has_value()) << locale << " '" << t << "'";
            if (got) {
                // Compares the bits because == takes 0.0 and -0.0 as equal.
                EXPECT_EQ(std::bit_cast<quint64>(*got), std::bit_cast<quint64>(*expected)) << locale << " '" << t << "' " << *got;
            }
        }
    }
}

TEST_F(NumberFormatHelperTest, ImportedAmountCells)
{
    useLocale("de_DE");
    // A currency code after the number is ignored, but a text that begins with letters gives 0.0
    // even if digits follow. Failure is 0.0 here, where currencyNumberFromString gives no value.
    EXPECT_DOUBLE_EQ(amountValue(QStringLiteral("12.50")), 12.5);
    EXPECT_DOUBLE_EQ(amountValue(QStringLiteral("1,5")), 1.5);
    EXPECT_DOUBLE_EQ(amountValue(QStringLiteral("1.234,56 EUR")), 1234.56);
    EXPECT_DOUBLE_EQ(amountValue(QStringLiteral("-7,25")), -7.25);
    EXPECT_DOUBLE_EQ(amountValue(QStringLiteral("EUR 3")), 0.0);
    EXPECT_DOUBLE_EQ(amountValue(QVariant(4.25)), 4.25);
    EXPECT_DOUBLE_EQ(amountValue(QVariant(QStringLiteral("4,25"))), 4.25);
    useLocale("en_US");
    EXPECT_DOUBLE_EQ(amountValue(QStringLiteral("12.50 USD")), 12.5);
    EXPECT_DOUBLE_EQ(amountValue(QStringLiteral("")), 0.0);
    EXPECT_EQ(numberValue(QStringLiteral("3.5")), std::optional<double>(3.5));
}

TEST_F(NumberFormatHelperTest, EditFieldTextAndGrouping)
{
    useLocale("en_US");
    // While a user is still typing, the mark at the end of "12." has to stay; with true as the
    // last argument it is dropped.
    EXPECT_EQ(NumberFormatHelper::formatStringNumber(QStringLiteral("12."), 2, false), "12.");
    EXPECT_EQ(NumberFormatHelper::formatStringNumber(QStringLiteral("12."), 2, true), "12");
    EXPECT_EQ(NumberFormatHelper::formatStringNumber(QStringLiteral("1.23456"), 2, false), "1.23");
    // Zero digits means no limit: the text comes back uncut.
    EXPECT_EQ(NumberFormatHelper::formatStringNumber(QStringLiteral("1.23456"), 0, false), "1.23456");
    // The text ends before a second decimal mark, unlike in parsing, where 1.2.3 reads as 123.
    EXPECT_EQ(NumberFormatHelper::formatStringNumber(QStringLiteral("1.2.3"), 2, false), "1.2");
    EXPECT_EQ(NumberFormatHelper::formatStringNumber(QString(), 2, false), "");

    EXPECT_EQ(NumberFormatHelper::insertThousandsToNumberStr(QStringLiteral("-1234567.5"), false), "-1,234,567.5");
    EXPECT_EQ(NumberFormatHelper::insertThousandsToNumberStr(QString(QChar(0x2013)) + "1234", false), "-1,234");
    EXPECT_EQ(NumberFormatHelper::insertThousandsToNumberStr(QStringLiteral("123"), false), "123");
    // With true trailing zeros after the decimal mark go, but the mark itself stays: 1000.00
    // becomes "1,000.".
    EXPECT_EQ(NumberFormatHelper::insertThousandsToNumberStr(QStringLiteral("123456.500"), true), "123,456.5");
    EXPECT_EQ(NumberFormatHelper::insertThousandsToNumberStr(QStringLiteral("1000.00"), true), "1,000.");
    EXPECT_TRUE(NumberFormatHelper::insertThousandsToNumberStr(QString(), false).isNull());

    useLocale("de_DE");
    // Extra digits are cut off, not rounded; rounding would give 3,46.
    EXPECT_EQ(NumberFormatHelper::formatStringNumber(QStringLiteral("3,456"), 2, false), "3,45");
    EXPECT_EQ(NumberFormatHelper::insertThousandsToNumberStr(QStringLiteral("1234567,5"), false), "1.234.567,5");
}

TEST_F(NumberFormatHelperTest, RoundingIsHalfAwayFromZeroOnTheDoubleProduct)
{
    EXPECT_EQ(NumberFormatHelper::roundDouble(2.5, 0), 3.0);
    EXPECT_EQ(NumberFormatHelper::roundDouble(-2.5, 0), -3.0);
    // The product decides: 1.005 * 100 comes to just under 100.5 as a double, so it rounds to 100
    // and the result is 1.0.
    EXPECT_EQ(NumberFormatHelper::roundDouble(1.005, 2), 1.0);
    // The product is exactly -12.5 and goes away from zero to -13. Display text rounds ties to
    // even instead, so 0.125 shows as 0.12 there.
    EXPECT_EQ(NumberFormatHelper::roundDouble(-0.125, 2), -0.13);
    EXPECT_EQ(NumberFormatHelper::roundDouble(12.3456, QStringLiteral("USD")), 12.35);
    EXPECT_EQ(NumberFormatHelper::roundDouble(12.5, QStringLiteral("JPY")), 13.0);
    EXPECT_EQ(NumberFormatHelper::roundDouble(0.123456789, QStringLiteral("BTC")), 0.12345679);
    EXPECT_EQ(NumberFormatHelper::roundDouble(1e300, 2), 1e300);  // beyond 64-bit units: unchanged
    // NaN is not equal to itself, so EXPECT_EQ could not check this.
    EXPECT_TRUE(std::isnan(NumberFormatHelper::roundDouble(std::nan(""), 2)));
}

} // namespace

namespace {

// Importers parse on their own threads while the main thread formats and
// reconfigures the shared formatters.
TEST_F(NumberFormatHelperTest, ParsingOnWorkersWhileTheMainThreadFormats)
{
    // The locale is set before any worker starts and stays the same until all have ended.
    useLocale("en_US");
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&wrong, w] {
            for (int i = 0; i < 2000; ++i) {
                // The fraction .25 is exact in binary, so the results can be compared without a
                // tolerance. Each worker has its own range, for example 20007.25 for w = 2 and i =
                // 7, so a value mixed up between threads would show.
                const double expected = w * 10000 + i + 0.25;
                const QString text = QStringLiteral("%1.25").arg(w * 10000 + i);
                if (NumberFormatHelper::currencyNumberFromString(text) != std::optional<double>(expected))
                    ++wrong;
            }
        });
    for (int i = 0; i < 2000; ++i) {
        // BTC needs eight digits and the next call five, so the digit settings keep changing while
        // the workers parse.
        if (NumberFormatHelper::stringFromCurrencyNumber(1234.5, QStringLiteral("BTC")) != "1,234.50000000")
            ++wrong;
        NumberFormatHelper::formatNumber(0.123456, 5);
    }
    // All workers must have ended before the count is read and before TearDown resets the
    // formatters.
    for (std::thread& t : workers)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
