#pragma once
// The one place where money amounts become text, typed or imported text
// becomes numbers again, and amounts are rounded to their currency's digits.
//
// Two process-wide formatters carry the state (both decimal style, with the
// fraction digits and the separators the user's locale uses for money, so
// that amounts use the money separators even where the locale's plain-number
// separators differ):
//   currencyNumberFormatter()   parsing and plain number texts;
//   currencyNumberFormatter2()  display of amounts, minus sign always "-";
//                               every money operation sets its digits itself.
// Both are made on first use for the locale current then (QLocale()), and kept.
//
// An amount of "nil" is an empty optional; a nil text is a null QString.
// Formatting runs on the main thread; parsing may run on any thread.
#include <QString>
#include <memory>
#include <mutex>
#include <optional>

#include <unicode/utypes.h>

U_NAMESPACE_BEGIN
class DecimalFormat;
U_NAMESPACE_END

// One ICU decimal formatter with the settings the money operations change.
// Not thread-safe on its own: NumberFormatHelper serialises its users.
class CurrencyNumberFormatter {
public:
    CurrencyNumberFormatter(const QString& localeId, bool displayMinus);
    ~CurrencyNumberFormatter();
    CurrencyNumberFormatter(const CurrencyNumberFormatter&) = delete;
    CurrencyNumberFormatter& operator=(const CurrencyNumberFormatter&) = delete;

    int minimumFractionDigits() const;
    int maximumFractionDigits() const;
    void setMinimumFractionDigits(int n);
    void setMaximumFractionDigits(int n);
    QString decimalSeparator() const { return m_decimalSeparator; }
    QString groupingSeparator() const { return m_groupingSeparator; }
    QString localeId() const { return m_localeId; }

    QString stringFromNumber(double value) const;
    // Strict parse of the whole text in the locale's form.
    std::optional<double> numberFromString(const QString& text) const;

    // Guards the formatter for a sequence of configure-and-format steps.
    std::recursive_mutex& mutex() const { return m_mutex; }

private:
    std::unique_ptr<icu::DecimalFormat> m_format;
    QString m_decimalSeparator;
    QString m_groupingSeparator;
    QString m_localeId;
    mutable std::recursive_mutex m_mutex;
};

class NumberFormatHelper {
public:
    NumberFormatHelper() = delete;

    using Amount = std::optional<double>;

    static CurrencyNumberFormatter& currencyNumberFormatter();
    static CurrencyNumberFormatter& currencyNumberFormatter2();
    // Replaces both shared formatters with ones for the given locale id
    // ("de_DE"), or for the current locale when empty. For start-up after the
    // interface language is settled, and for tests. The replaced formatters
    // stay alive for callers still holding them.
    static void resetFormattersForLocale(const QString& localeId = {});

    // Exactly the currency's digits; amounts within half a last-digit unit of
    // zero print as zero (never "-0.00").
    static QString stringFromCurrencyNumber(Amount amount, const QString& currencyName);
    static QString stringFromCurrencyNumberAbs(Amount amount, const QString& currencyName);
    // Signed text: "-" only when showMinus and the text is not zero, "+" for
    // positive amounts when showPlus.
    static QString stringFromCurrencyNumber(Amount amount, const QString& currencyName, bool showPlus, bool showMinus);
    static QString stringFromCurrencyNumber(Amount amount, const QString& currencyName, bool trimEmptyFractions);
    static QString stringFromCurrencyNumber(Amount amount, int fractionDigits, bool trimEmptyFractions);
    // Exactly n digits, no zero clamp.
    static QString stringFromCurrencyNumber(Amount amount, int fractionDigits);
    // The parsing formatter as configured (up to the locale's money digits).
    static QString stringFromCurrencyNumber(Amount amount);
    static QString formatNumber(Amount number, int maxFractionLength, bool trimFractionTrailingZeros = true);
    // Edit-field text cut (not rounded) to n fraction digits; n = 0: no limit.
    static QString formatStringNumber(const QString& text, int maxFractionLength, bool trimLastDot);
    static QString insertThousandsToNumberStr(const QString& text, bool trim);
    // Typed or imported text with grouping removed and the decimal separator
    // turned into the locale's. Which of "." and "," is the decimal separator
    // is read from the text: the later of the two when both occur; a mark that
    // occurs more than once groups; a single mark is decimal unless it is the
    // locale's grouping separator followed by exactly three digits.
    static QString stripNumberFormatFromString(const QString& text);
    static std::optional<double> currencyNumberFromString(const QString& text);
    static bool isCurrencyNumber(const QString& text);
    static bool isCurrencyNumberNegative(Amount amount, const QString& currencyName);
    static bool isCurrencyNumberZero(Amount amount, const QString& currencyName);
    // Half away from zero on the double product x·10^n. Values whose smallest
    // units do not fit a signed 64-bit integer come back unchanged.
    static double roundDouble(double value, int fractionsCount);
    static double roundDouble(double value, const QString& fractionsCurrency);

    // Screen formats.
    static QString formatSideBarBalance(Amount amount, const QString& currencyName);
    static QString formatTextFieldNumber(Amount amount, const QString& currencyName);
    static QString formatBottomPanelBalance(Amount amount, const QString& currencyName);
    static QString formatForecastBalance(Amount amount, const QString& currencyName);
    static QString formatTransactionCellAmount(Amount amount, const QString& currencyName);
    static QString formatTransactionCellAmount(Amount amount, const QString& currencyName, bool showCurrency);
    static QString formatTransactionRuningBalance(Amount amount, const QString& currencyName);
    static QString formatScheduledTransactionCellAmount(Amount amount, const QString& currencyName, int forTransactionType);
    // Puts the currency sign (see FacadeServices: the symbol switch) on an
    // already formatted amount: "-$12.50", "+$3.00", "$7.00", "7.00 USD".
    static QString formatAmountWithCurrency(const QString& amountText, const QString& currencyName);
    // The sign shown beside amounts of a code: "" for no code, the listed sign
    // when the user's settings ask for symbols, the code otherwise.
    static QString getSignFromCurrencyCode(const QString& currencyName);
};
