/*
 * Converts between amounts and text by the rules of the user's locale, using two shared ICU
 * formatters. One, with the locale's own minus sign, serves parsing and plain numbers; the other
 * writes a plain "-" and serves amounts shown with a currency's number of digits. Both are created
 * together on first use and change their digit settings during calls, so formatting and parsing
 * through them happen under the formatter's own mutex. Input text goes through
 * stripNumberFormatFromString, then a quick parser, then ICU. The screen formats at the end only
 * choose signs, zero handling and currency marks.
 */
#include "core/foundation/NumberFormatHelper.h"

#include "core/foundation/CurrenciesHelper.h"
#include "core/foundation/FacadeServices.h"
#include "core/foundation/Logging.h"
#include "core/model/TransactionCodes.h"

#include "platform/foundation/Locale.h"
#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>
#include <unicode/decimfmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/numfmt.h>

namespace {

QString toQString(const icu::UnicodeString& s)
{
    // Both classes hold UTF-16, so the units are copied as they are; the length is passed because
    // the ICU buffer need not end in a null.
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(s.getBuffer()), s.length());
}

icu::UnicodeString toUnicode(const QString& s)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(s.utf16()), static_cast<int32_t>(s.size()));
}

QString currentLocaleId()
{
    return Locale::currentLocaleIdentifier();
}

bool isSpaceLike(QChar c)
{
    // Besides the plain space these are the no-break, narrow no-break, thin and figure spaces,
    // which locales and pasted text use between thousands.
    return c == QLatin1Char(' ') || c == QChar(0x00A0) || c == QChar(0x202F) || c == QChar(0x2009) || c == QChar(0x2007);
}

constexpr QChar kEnDash(0x2013);

// The shared formatters. Created under the mutex the first time either is
// asked for; replaced only by resetFormattersForLocale.
std::mutex gCreateMutex;
// These two own the current formatters and are touched only under gCreateMutex.
std::unique_ptr<CurrencyNumberFormatter> gCurrencyFormatter;
std::unique_ptr<CurrencyNumberFormatter> gDisplayFormatter;
// Copies of the owners' pointers that can be read without the mutex, which keeps each lookup after
// the first cheap.
std::atomic<CurrencyNumberFormatter*> gCurrencyFormatterPtr{nullptr};
std::atomic<CurrencyNumberFormatter*> gDisplayFormatterPtr{nullptr};

double clampToZero(double x, int digits)
{
    // Up to half of the smallest unit becomes a positive zero, so that rounding cannot leave a
    // minus in front of zeros. With 2 digits the limit is 0.005: -0.004 gives 0.0 and -0.006
    // stays.
    return std::fabs(x) <= 0.5 * std::pow(10.0, -digits) ? 0.0 : x;
}

int digitsOf(const QString& code)
{
    return CurrenciesHelper::numberOfDigitsForCurrencyCode(code);
}

bool showMinusSignForNegative()
{
    FacadeServices* f = FacadeServices::shared();
    // Without a FacadeServices instance the answer is false.
    return f && f->showMinusSignForNegative();
}

// Formats with the display formatter at exactly n digits. Caller holds its lock.
QString displayText(CurrencyNumberFormatter& fmt, double x, int n)
{
    // The digits stay set after the call. A caller that formats again under the same lock gets the
    // same number of digits.
    fmt.setMinimumFractionDigits(n);
    fmt.setMaximumFractionDigits(n);
    return fmt.stringFromNumber(x);
}

} // namespace

// ---------------------------------------------------------------------------

CurrencyNumberFormatter::CurrencyNumberFormatter(const QString& localeId, bool displayMinus)
    : m_localeId(localeId)
{
    const icu::Locale locale(localeId.toLatin1().constData());
    UErrorCode status = U_ZERO_ERROR;
    // Read what the locale uses for money...
    std::unique_ptr<icu::NumberFormat> currencyStyle(icu::NumberFormat::createCurrencyInstance(locale, status));
    // These values stand when ICU has no usable currency format for the locale.
    int maxFraction = 2;
    icu::UnicodeString decimal(u".");
    icu::UnicodeString grouping(u",");
    if (auto* df = dynamic_cast<icu::DecimalFormat*>(currencyStyle.get()); U_SUCCESS(status) && df) {
        maxFraction = df->getMaximumFractionDigits();
        decimal = df->getDecimalFormatSymbols()->getSymbol(icu::DecimalFormatSymbols::kMonetarySeparatorSymbol);
        grouping = df->getDecimalFormatSymbols()->getSymbol(icu::DecimalFormatSymbols::kMonetaryGroupingSeparatorSymbol);
    }
    m_decimalSeparator = toQString(decimal);
    m_groupingSeparator = toQString(grouping);
    logMessage("General", LogLevel::Info, "Create currency number formatter:");
    logMessage("General", LogLevel::Info, "maxFractionDigits:%li", static_cast<long>(maxFraction));
    logMessage("General", LogLevel::Info, "decimalSeparator:%@", m_decimalSeparator);
    logMessage("General", LogLevel::Info, "groupingSeparator:%@", m_groupingSeparator);

    // ...then switch to decimal style with those values.
    status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> decimalStyle(icu::NumberFormat::createInstance(locale, UNUM_DECIMAL, status));
    auto* df = dynamic_cast<icu::DecimalFormat*>(decimalStyle.get());
    // If the locale's decimal format cannot be made, the US one takes its place; the separators
    // read above are still applied to it.
    if (U_FAILURE(status) || !df) {
        status = U_ZERO_ERROR;
        decimalStyle.reset(icu::NumberFormat::createInstance(icu::Locale::getUS(), UNUM_DECIMAL, status));
        df = dynamic_cast<icu::DecimalFormat*>(decimalStyle.get());
    }
    decimalStyle.release();
    m_format.reset(df);
    icu::DecimalFormatSymbols symbols(*m_format->getDecimalFormatSymbols());
    // The money separators replace the ordinary ones, because in some locales the two differ. The
    // monetary symbols are set to the same values.
    symbols.setSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol, decimal);
    symbols.setSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol, grouping);
    symbols.setSymbol(icu::DecimalFormatSymbols::kMonetarySeparatorSymbol, decimal);
    symbols.setSymbol(icu::DecimalFormatSymbols::kMonetaryGroupingSeparatorSymbol, grouping);
    // Some locales write a minus other than "-". The display formatter needs the plain one because
    // formatAmountWithCurrency looks for that character.
    if (displayMinus)
        symbols.setSymbol(icu::DecimalFormatSymbols::kMinusSignSymbol, icu::UnicodeString(u"-"));
    m_format->setDecimalFormatSymbols(symbols);
    m_format->setMaximumFractionDigits(maxFraction);
    m_format->setMinimumFractionDigits(0);
    m_format->setGroupingUsed(true);
    m_format->setDecimalSeparatorAlwaysShown(false);
    // Ties go to the even neighbour: 0.125 at 2 digits gives 0.12 and 0.375 gives 0.38.
    // roundDouble treats ties differently.
    m_format->setRoundingMode(icu::DecimalFormat::kRoundHalfEven);
    m_format->setLenient(false);
    // An "E" ends the number here, so "1E5" is not read whole and numberFromString refuses it.
    m_format->setParseNoExponent(true);
}

CurrencyNumberFormatter::~CurrencyNumberFormatter() = default;

int CurrencyNumberFormatter::minimumFractionDigits() const { return m_format->getMinimumFractionDigits(); }
int CurrencyNumberFormatter::maximumFractionDigits() const { return m_format->getMaximumFractionDigits(); }

void CurrencyNumberFormatter::setMinimumFractionDigits(int n)
{
    // An unchanged value is not set again, which spares ICU the work of applying its properties
    // anew.
    if (m_format->getMinimumFractionDigits() != n)
        m_format->setMinimumFractionDigits(n);
}

void CurrencyNumberFormatter::setMaximumFractionDigits(int n)
{
    if (m_format->getMaximumFractionDigits() != n)
        m_format->setMaximumFractionDigits(n);
}

QString CurrencyNumberFormatter::stringFromNumber(double value) const
{
    // The result depends on the digits set last, so the caller holds the formatter's mutex from
    // setting them until this returns.
    icu::UnicodeString out;
    m_format->format(value, out);
    return toQString(out);
}

std::optional<double> CurrencyNumberFormatter::numberFromString(const QString& text) const
{
    if (text.isEmpty())
        return std::nullopt;
    const icu::UnicodeString u = toUnicode(text);
    icu::Formattable result;
    icu::ParsePosition pos(0);
    m_format->parse(u, result, pos);
    // ICU stops quietly at the first character it cannot use. Requiring the whole text to be
    // consumed refuses input such as "12abc", which would otherwise read as 12.
    if (pos.getIndex() != u.length() || pos.getErrorIndex() >= 0)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // getDouble also converts results that ICU parsed as integers; infinities and NaN are refused
    // below.
    const double d = result.getDouble(status);
    if (U_FAILURE(status) || !std::isfinite(d))
        return std::nullopt;
    return d;
}

// ---------------------------------------------------------------------------

namespace {

void createFormatters(const QString& localeId)
{
    // The caller holds gCreateMutex, which also guards the retired list. Both formatters are
    // complete before either pointer is published.
    auto cur = std::make_unique<CurrencyNumberFormatter>(localeId, false);
    auto disp = std::make_unique<CurrencyNumberFormatter>(localeId, true);
    gCurrencyFormatterPtr.store(cur.get());
    gDisplayFormatterPtr.store(disp.get());
    // Replaced formatters are kept: a caller on another thread may still be
    // using the one it looked up.
    static std::vector<std::unique_ptr<CurrencyNumberFormatter>> retired;
    if (gCurrencyFormatter)
        retired.push_back(std::move(gCurrencyFormatter));
    if (gDisplayFormatter)
        retired.push_back(std::move(gDisplayFormatter));
    gCurrencyFormatter = std::move(cur);
    gDisplayFormatter = std::move(disp);
}

CurrencyNumberFormatter& ensureFormatter(std::atomic<CurrencyNumberFormatter*>& slot)
{
    // The acquire load makes sure that a thread that sees the pointer also sees the finished
    // formatter behind it.
    if (CurrencyNumberFormatter* f = slot.load(std::memory_order_acquire))
        return *f;
    std::lock_guard lock(gCreateMutex);
    // Another thread may have created the formatters while this one waited for the mutex, so the
    // slot is looked at again.
    if (!slot.load())
        createFormatters(currentLocaleId());
    return *slot.load();
}

} // namespace

CurrencyNumberFormatter& NumberFormatHelper::currencyNumberFormatter() { return ensureFormatter(gCurrencyFormatterPtr); }
CurrencyNumberFormatter& NumberFormatHelper::currencyNumberFormatter2() { return ensureFormatter(gDisplayFormatterPtr); }

void NumberFormatHelper::resetFormattersForLocale(const QString& localeId)
{
    std::lock_guard lock(gCreateMutex);
    // An empty identifier means the current locale. References obtained earlier remain usable but
    // keep the old locale's settings.
    createFormatters(localeId.isEmpty() ? currentLocaleId() : localeId);
}

QString NumberFormatHelper::stringFromCurrencyNumber(Amount amount, const QString& currencyName)
{
    if (!amount)
        return {};
    // The number of digits is looked up before the lock is taken, so the formatter is not held
    // during the currency lookup.
    const int d = digitsOf(currencyName);
    CurrencyNumberFormatter& fmt = currencyNumberFormatter2();
    std::lock_guard lock(fmt.mutex());
    return displayText(fmt, clampToZero(*amount, d), d);
}

QString NumberFormatHelper::stringFromCurrencyNumberAbs(Amount amount, const QString& currencyName)
{
    if (!amount)
        return {};
    return stringFromCurrencyNumber(std::fabs(*amount), currencyName);
}

QString NumberFormatHelper::stringFromCurrencyNumber(Amount amount, const QString& currencyName, bool showPlus, bool showMinus)
{
    if (!amount)
        return {};
    const double x = *amount;
    const int d = digitsOf(currencyName);
    CurrencyNumberFormatter& fmt = currencyNumberFormatter2();
    std::lock_guard lock(fmt.mutex());
    // The absolute value is formatted and the sign added by hand, so each sign can be switched on
    // or off by itself.
    const QString absText = displayText(fmt, std::fabs(x), d);
    if (x < 0) {
        if (!showMinus)
            return absText;
        // The digits set by displayText are still in force, so this compares with zero in the same
        // form. With 2 digits -0.004 gives "0.00", which gets no minus.
        if (absText == fmt.stringFromNumber(0.0))
            return absText;
        return QLatin1Char('-') + absText;
    }
    // An amount of exactly zero gets no plus.
    if (showPlus && x > 0)
        return QLatin1Char('+') + absText;
    return absText;
}

QString NumberFormatHelper::stringFromCurrencyNumber(Amount amount, const QString& currencyName, bool trimEmptyFractions)
{
    return stringFromCurrencyNumber(amount, digitsOf(currencyName), trimEmptyFractions);
}

QString NumberFormatHelper::stringFromCurrencyNumber(Amount amount, int fractionDigits, bool trimEmptyFractions)
{
    if (!amount)
        return {};
    const int n = std::max(0, fractionDigits);
    const double x = clampToZero(*amount, n);
    CurrencyNumberFormatter& fmt = currencyNumberFormatter2();
    std::lock_guard lock(fmt.mutex());
    // The shared formatter's digits are remembered and put back before the lock is released.
    const int oldMin = fmt.minimumFractionDigits();
    const int oldMax = fmt.maximumFractionDigits();
    QString text;
    const double whole = std::trunc(x);
    // A whole number is formatted without a fraction and the zeros are appended: with 2 digits and
    // US separators 1234 gives "1,234" + "." + "00". The small tolerance lets a value such as
    // 1234.0000000001 take this way too.
    if (n > 0 && !trimEmptyFractions && std::fabs(x - whole) < 1e-9) {
        fmt.setMinimumFractionDigits(0);
        fmt.setMaximumFractionDigits(0);
        text = fmt.stringFromNumber(whole) + fmt.decimalSeparator() + QString(n, QLatin1Char('0'));
    } else {
        // With trimming, the minimum of 0 makes ICU leave out trailing zeros: 12.5 at 2 digits
        // gives "12.5" and 12 gives "12".
        fmt.setMinimumFractionDigits(trimEmptyFractions ? 0 : n);
        fmt.setMaximumFractionDigits(n);
        text = fmt.stringFromNumber(x);
    }
    fmt.setMaximumFractionDigits(oldMax);
    fmt.setMinimumFractionDigits(oldMin);
    return text;
}

QString NumberFormatHelper::stringFromCurrencyNumber(Amount amount, int fractionDigits)
{
    if (!amount)
        return {};
    // A negative digit count is treated as 0. All n digits are shown, trailing zeros included.
    const int n = std::max(0, fractionDigits);
    CurrencyNumberFormatter& fmt = currencyNumberFormatter2();
    std::lock_guard lock(fmt.mutex());
    return displayText(fmt, *amount, n);
}

QString NumberFormatHelper::stringFromCurrencyNumber(Amount amount)
{
    if (!amount)
        return {};
    // This overload sets no digits and relies on those from the constructor: none required, and at
    // most as many as the locale's currency has. Code that changes them on this formatter must
    // therefore restore them.
    CurrencyNumberFormatter& fmt = currencyNumberFormatter();
    std::lock_guard lock(fmt.mutex());
    return fmt.stringFromNumber(*amount);
}

QString NumberFormatHelper::formatNumber(Amount number, int maxFractionLength, bool trimFractionTrailingZeros)
{
    if (!number)
        return {};
    const int n = std::max(0, maxFractionLength);
    CurrencyNumberFormatter& fmt = currencyNumberFormatter();
    std::lock_guard lock(fmt.mutex());
    const int oldMin = fmt.minimumFractionDigits();
    const int oldMax = fmt.maximumFractionDigits();
    fmt.setMaximumFractionDigits(n);
    // Without trimming 1.5 at 3 digits gives "1.500", with trimming "1.5".
    fmt.setMinimumFractionDigits(trimFractionTrailingZeros ? 0 : n);
    const QString text = fmt.stringFromNumber(*number);
    // Restoring matters to the overload above, which formats with whatever digits it finds.
    fmt.setMaximumFractionDigits(oldMax);
    fmt.setMinimumFractionDigits(oldMin);
    return text;
}

QString NumberFormatHelper::formatStringNumber(const QString& text, int maxFractionLength, bool trimLastDot)
{
    // Null becomes an empty text that is not null.
    if (text.isNull())
        return QStringLiteral("");
    const QString sep = currencyNumberFormatter().decimalSeparator();
    const bool endsWithSeparator = text.endsWith(sep);
    // Only the first two pieces are used: "1.2.3" gives "1.2" where the separator is a point.
    const QStringList pieces = text.split(sep);
    const QString integerPart = pieces.value(0);
    QString fraction = pieces.size() > 1 ? pieces.at(1) : QString();
    // The fraction is cut, not rounded: "12.349" at 2 gives "12.34". A limit of 0 or less leaves
    // the fraction whole.
    if (maxFractionLength > 0 && fraction.size() > maxFractionLength)
        fraction.truncate(maxFractionLength);
    if (!fraction.isEmpty())
        return integerPart + sep + fraction;
    // A text that ends in the separator, such as "12.", keeps it unless the caller asks for it to
    // go.
    if (endsWithSeparator && !trimLastDot)
        return integerPart + sep;
    return integerPart;
}

QString NumberFormatHelper::insertThousandsToNumberStr(const QString& text, bool trim)
{
    if (text.isNull())
        return {};
    const CurrencyNumberFormatter& fmt = currencyNumberFormatter();
    const QString decimal = fmt.decimalSeparator();
    const QString grouping = fmt.groupingSeparator();
    // The text must use the locale's decimal separator and hold no grouping marks yet, because
    // each character of the integer part counts as a digit below.
    const QStringList pieces = text.split(decimal);
    QString integerPart = pieces.value(0);
    bool negative = false;
    // The sign is set aside so that it does not count as a digit; an en dash comes back as a plain
    // "-".
    if (integerPart.startsWith(QLatin1Char('-')) || integerPart.startsWith(kEnDash)) {
        negative = true;
        integerPart.remove(0, 1);
    }
    QString grouped;
    grouped.reserve(integerPart.size() + integerPart.size() / 3 * grouping.size());
    int counted = 0;
    // Characters are taken from the right, with a mark before every further group of three:
    // "1234567" becomes "1,234,567" with a comma. Testing counted > 0 keeps a mark from landing at
    // the right end.
    for (qsizetype i = integerPart.size() - 1; i >= 0; --i) {
        if (counted > 0 && counted % 3 == 0)
            grouped.prepend(grouping);
        grouped.prepend(integerPart.at(i));
        ++counted;
    }
    if (pieces.size() > 1) {
        QString fraction = pieces.at(1);
        // Only zeros at the end of the fraction go: "500" becomes "5", while "05" stays.
        if (trim)
            while (fraction.endsWith(QLatin1Char('0')))
                fraction.chop(1);
        grouped += decimal + fraction;
    }
    if (negative)
        grouped.prepend(QLatin1Char('-'));
    return grouped;
}

QString NumberFormatHelper::stripNumberFormatFromString(const QString& text)
{
    if (text.isNull())
        return {};
    const CurrencyNumberFormatter& fmt = currencyNumberFormatter();
    const QString decimal = fmt.decimalSeparator();
    const QString grouping = fmt.groupingSeparator();
    QString t = text;
    // Grouping marks that cannot be a decimal point go first; a locale that
    // groups with a (no-break) space accepts any kind of space.
    const bool spaceGrouping = grouping.size() == 1 && isSpaceLike(grouping.at(0));
    // A grouping mark of "." or "," is left in place here, because the text may use that character
    // as its decimal point.
    if (spaceGrouping)
        t.removeIf([](QChar c) { return isSpaceLike(c); });
    else if (!grouping.isEmpty() && grouping != QLatin1String(".") && grouping != QLatin1String(","))
        t.remove(grouping);

    // Which of "." and "," is the decimal point is read from the text itself.
    const qsizetype lastDot = t.lastIndexOf(QLatin1Char('.'));
    const qsizetype lastComma = t.lastIndexOf(QLatin1Char(','));
    // Without either mark there is nothing more to decide.
    if (lastDot < 0 && lastComma < 0)
        return t;
    QChar mark;
    if (lastDot >= 0 && lastComma >= 0) {
        // When both occur, the later one is the decimal point and the other groups thousands:
        // "1.234,56" and "1,234.56" both keep 56 as the fraction, whatever the locale.
        mark = lastDot > lastComma ? QLatin1Char('.') : QLatin1Char(',');
        t.remove(mark == QLatin1Char('.') ? QLatin1Char(',') : QLatin1Char('.'));
    } else {
        const QChar candidate = lastDot >= 0 ? QLatin1Char('.') : QLatin1Char(',');
        const qsizetype pos = lastDot >= 0 ? lastDot : lastComma;
        const bool once = t.count(candidate) == 1;
        qsizetype digitsAfter = 0;
        while (pos + 1 + digitsAfter < t.size() && t.at(pos + 1 + digitsAfter).isDigit())
            ++digitsAfter;
        // A lone kind of mark groups thousands if it occurs more than once, as in "1,234,567", or
        // if it is the locale's grouping mark with exactly three digits after it at the end. Where
        // the comma groups, "1,234" becomes 1234 but "1,23" keeps its fraction; where the point
        // groups, "1,234" keeps its fraction too.
        const bool groupsThousands = !once
            || (grouping == QString(candidate) && digitsAfter == 3 && pos + 1 + digitsAfter == t.size());
        if (groupsThousands) {
            t.remove(candidate);
            return t;
        }
        mark = candidate;
    }
    // The parsers that follow know only the locale's separator, so "1.5" becomes "1,5" where the
    // comma is the decimal separator.
    if (QString(mark) != decimal)
        t.replace(mark, decimal);
    return t;
}

namespace {

// A plain number as the formatter's parse would read it: an optional "-",
// digits, then optionally the decimal separator and more digits, fifteen
// digits at most. Such a text names a decimal that the formatter turns into
// the nearest double, as from_chars does; anything else goes to the formatter.
std::optional<double> plainNumber(const QString& text, const QString& decimal)
{
    constexpr qsizetype kMostDigits = 15;
    const qsizetype size = text.size();
    // The two extra characters allow for a minus and a separator; a longer text cannot qualify and
    // needs no scan.
    if (size == 0 || size > kMostDigits + 2 || decimal.size() != 1)
        return std::nullopt;
    const char16_t point = decimal.at(0).unicode();
    // Each character of the text adds at most one byte, so the 17 allowed above fit. from_chars
    // takes an end pointer and needs no terminating null.
    char bytes[kMostDigits + 3];
    qsizetype i = 0, out = 0, before = 0, after = 0;
    bool seenPoint = false;
    if (text.at(0) == QLatin1Char('-'))
        bytes[out++] = '-', ++i;
    for (; i < size; ++i) {
        const char16_t c = text.at(i).unicode();
        // Only ASCII digits are taken; digits of other scripts are left to the formatter.
        if (c >= u'0' && c <= u'9') {
            bytes[out++] = char(c);
            ++(seenPoint ? after : before);
        } else if (c == point && !seenPoint && (point < u'0' || point > u'9')) {
            bytes[out++] = '.';
            seenPoint = true;
        } else {
            return std::nullopt;
        }
    }
    // Digits are required on both sides of a separator, so ".5" and "5." go to the formatter, as
    // does a lone "-".
    if (before == 0 || (seenPoint && after == 0) || before + after > kMostDigits)
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(bytes, bytes + out, value);
    if (error != std::errc() || end != bytes + out)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<double> NumberFormatHelper::currencyNumberFromString(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QString normalized = stripNumberFormatFromString(text);
    const CurrencyNumberFormatter& fmt = currencyNumberFormatter();
    // This way needs no lock, because it reads only the separator and not the ICU object.
    if (auto v = plainNumber(normalized, fmt.decimalSeparator()))
        return v;
    std::lock_guard lock(fmt.mutex());
    if (auto v = fmt.numberFromString(normalized))
        return v;
    // The formatter parses with the locale's own minus sign, so a leading "-" or en dash may be
    // unknown to it. The rest is then parsed alone and negated: an en dash followed by 12 gives
    // -12.
    if (normalized.size() >= 2 && (normalized.startsWith(QLatin1Char('-')) || normalized.startsWith(kEnDash))) {
        if (auto v = fmt.numberFromString(normalized.mid(1)))
            return -*v;
    }
    return std::nullopt;
}

bool NumberFormatHelper::isCurrencyNumber(const QString& text)
{
    return currencyNumberFromString(text).has_value();
}

bool NumberFormatHelper::isCurrencyNumberNegative(Amount amount, const QString& currencyName)
{
    // Negative means below minus half of the smallest unit: with 2 digits -0.006 counts and -0.004
    // does not. No amount is not negative.
    return amount && *amount < -0.5 * std::pow(10.0, -digitsOf(currencyName));
}

bool NumberFormatHelper::isCurrencyNumberZero(Amount amount, const QString& currencyName)
{
    if (!amount)
        return false;
    // Zero here means less than one whole smallest unit, a wider band than clampToZero uses: with
    // 2 digits 0.009 counts as zero.
    const double a = std::fabs(*amount);
    if (a >= 1.0)
        return false;
    // Rounding to eight decimals first absorbs floating-point residue, so 0.00999999999 is taken
    // as 0.01 and is not zero.
    return std::round(a * 1e8) / 1e8 < std::pow(10.0, -digitsOf(currencyName));
}

double NumberFormatHelper::roundDouble(double value, int fractionsCount)
{
    const double f = std::pow(10.0, fractionsCount);
    // Adding or subtracting a half before the cast, which drops the fraction, rounds ties away
    // from zero: 1.25 at 1 digit gives 1.3 and -1.25 gives -1.3.
    const double y = value >= 0 ? value * f + 0.5 : value * f - 0.5;
    // Outside the range of 64-bit smallest units (and for NaN) there is
    // nothing to round at this precision.
    constexpr double kLimit = 9223372036854775807.0;
    // The test is written as a negated "less than" because each comparison with NaN is false; NaN
    // thus returns unchanged instead of reaching the integer cast.
    if (!(std::fabs(y) < kLimit))
        return value;
    return static_cast<double>(static_cast<long long>(y)) / f;
}

double NumberFormatHelper::roundDouble(double value, const QString& fractionsCurrency)
{
    return roundDouble(value, digitsOf(fractionsCurrency));
}

// ---------------------------------------------------------------------------
// Screen formats.

QString NumberFormatHelper::formatSideBarBalance(Amount amount, const QString& currencyName)
{
    return stringFromCurrencyNumber(amount, currencyName);
}

QString NumberFormatHelper::formatTextFieldNumber(Amount amount, const QString& currencyName)
{
    return stringFromCurrencyNumber(amount, currencyName);
}

QString NumberFormatHelper::formatBottomPanelBalance(Amount amount, const QString& currencyName)
{
    // This widens the zero: with 2 digits 0.009 shows as "0.00", while the plain format would
    // round it to "0.01". A missing amount stays missing.
    if (amount && isCurrencyNumberZero(amount, currencyName))
        amount = 0.0;
    return stringFromCurrencyNumber(amount, currencyName);
}

QString NumberFormatHelper::formatForecastBalance(Amount amount, const QString& currencyName)
{
    return formatBottomPanelBalance(amount, currencyName);
}

QString NumberFormatHelper::formatTransactionCellAmount(Amount amount, const QString& currencyName)
{
    // One setting governs both signs: either movements carry a plus or a minus, or both kinds are
    // shown without any.
    const bool sign = showMinusSignForNegative();
    return stringFromCurrencyNumber(amount, currencyName, sign, sign);
}

QString NumberFormatHelper::formatTransactionCellAmount(Amount amount, const QString& currencyName, bool showCurrency)
{
    const QString text = formatTransactionCellAmount(amount, currencyName);
    // A missing amount gives a null text, which is returned without a currency behind it.
    if (!showCurrency || text.isNull())
        return text;
    return text + QLatin1Char(' ') + currencyName;
}

QString NumberFormatHelper::formatTransactionRuningBalance(Amount amount, const QString& currencyName)
{
    // A balance is a level, not a movement: a minus when negative, never a plus.
    return stringFromCurrencyNumber(amount, currencyName, false, true);
}

QString NumberFormatHelper::formatScheduledTransactionCellAmount(Amount amount, const QString& currencyName, int forTransactionType)
{
    const bool deposit = forTransactionType == TransactionKind::Deposit;
    const bool withdraw = forTransactionType == TransactionKind::Withdraw;
    // The type decides which sign may appear and the amount whether it does: a deposit of 50 shows
    // "+50.00" and a withdrawal of -50 shows "-50.00", while a withdrawal stored as 50 shows no
    // sign. Other types show the absolute value.
    if (deposit || withdraw)
        return stringFromCurrencyNumber(amount, currencyName, deposit, withdraw);
    return stringFromCurrencyNumberAbs(amount, currencyName);
}

QString NumberFormatHelper::getSignFromCurrencyCode(const QString& currencyName)
{
    // The facade's answer has precedence; the currency helper is asked only when no facade exists.
    if (FacadeServices* f = FacadeServices::shared())
        return f->getSignFromCurrencyCode(currencyName);
    return CurrenciesHelper::sharedCurrenciesHelper()->signForCurrencyCode(currencyName, false);
}

QString NumberFormatHelper::formatAmountWithCurrency(const QString& amountText, const QString& currencyName)
{
    const QString s = getSignFromCurrencyCode(currencyName);
    // Marks of two or more characters go behind the amount after a space, as in "12.00 CHF".
    if (s.size() >= 2)
        return amountText + QLatin1Char(' ') + s;
    QString t = amountText;
    // A short mark goes between the sign and the digits: "-12.00" with "$" becomes "-$12.00" and
    // "+12.00" becomes "+$12.00". Without a sign it simply goes in front.
    if (t.contains(QLatin1Char('-')))
        return t.replace(QLatin1String("-"), QLatin1Char('-') + s);
    if (t.contains(QLatin1Char('+')))
        return t.replace(QLatin1String("+"), QLatin1Char('+') + s);
    return s + t;
}
