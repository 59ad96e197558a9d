/*
 * Turns amounts written in imported text into numbers, and numbers back into text. filteredNumber
 * drops characters it does not know, while readAmount refuses text whose currency, sign or
 * grouping does not fit the given AmountFormat. Both build a plain string of sign, digits and one
 * point, then pass it to strtod. amountCharacters only strips text down to amount characters, and
 * the two short readers take a leading number and ignore what follows it.
 */
#include "core/import/ImportAmounts.h"

#include <QVarLengthArray>

#include <cmath>
#include <cstdlib>

namespace import_amounts {

namespace {

// ASCII digits only. QChar::isDigit would also accept digits of other scripts, which do not
// survive the cast to char that the readers make.
bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

// Keeps digits, separators and signs in their order, without checking that they form a number:
// "(EUR 1.234,50)" becomes "-1.234,50".
QString amountCharacters(const QString& text)
{
    if (text.isEmpty())
        return QString(QLatin1String(""));
    QString source = text;
    bool negative = false;
    const QString trimmed = text.trimmed();
    if (trimmed.size() >= 2 && trimmed.startsWith(QLatin1Char('(')) && trimmed.endsWith(QLatin1Char(')'))) {
        // Accounting notation: brackets mean money out.
        source = trimmed.mid(1, trimmed.size() - 2);
        negative = true;
    }
    QString out;
    out.reserve(source.size() + 1);
    for (const QChar c : source)
        if (isDigit(c) || c == QLatin1Char(',') || c == QLatin1Char('.') || c == QLatin1Char('+') || c == QLatin1Char('-'))
            out.append(c);
    // Brackets with no amount characters inside stay empty instead of becoming a lone "-". "(+5)"
    // loses its plus and becomes "-5"; "(-5)" keeps its single minus.
    if (negative && !out.isEmpty() && !out.startsWith(QLatin1Char('-'))) {
        if (out.startsWith(QLatin1Char('+')))
            out.remove(0, 1);
        out.prepend(QLatin1Char('-'));
    }
    return out;
}

// The given separator becomes the point, and other punctuation, blanks and letters vanish:
// "1.234,50" with "," is read as 1234.5. Returns nullopt when what is left is no number, for
// instance with a sign between digits or a second point.
std::optional<double> filteredNumber(const QString& text, QChar separator)
{
    // An amount's characters fit on the stack.
    QVarLengthArray<char, 64> kept;
    const QString trimmed = text.trimmed();
    QStringView source(text);
    if (trimmed.size() >= 2 && trimmed.startsWith(QLatin1Char('(')) && trimmed.endsWith(QLatin1Char(')'))) {
        // Accounting notation: brackets mean money out.
        kept.append('-');
        source = QStringView(trimmed).mid(1, trimmed.size() - 2);
    }
    for (QChar c : source) {
        if (!separator.isNull() && c == separator)
            kept.append('.');
        else if (isDigit(c))
            kept.append(char(c.unicode()));
        else if (c == QLatin1Char('+') || c == QLatin1Char('-'))
            kept.append(char(c.unicode()));
        else if (c == QChar(0x2013))
            kept.append('-');
    }
    // An optional sign, digits, at most one point, at least one digit.
    if (kept.size() >= 2 && kept[0] == '-' && (kept[1] == '-' || kept[1] == '+'))
        kept.remove(1);  // "(-5)" is still money out
    int i = 0;
    if (i < kept.size() && (kept[i] == '+' || kept[i] == '-'))
        ++i;
    int digits = 0;
    int points = 0;
    for (; i < kept.size(); ++i) {
        if (kept[i] == '.') {
            if (++points > 1)
                return std::nullopt;
        } else if (kept[i] >= '0' && kept[i] <= '9') {
            ++digits;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0)
        return std::nullopt;
    // strtod needs a terminated string, and the array does not add a terminator itself.
    kept.append('\0');
    return std::strtod(kept.constData(), nullptr);
}

// The grouping mark is the opposite of the decimal separator. With any other separator there is no
// decimal mark, and both "," and "." can group: "1,234" and "1.234" are each 1234, while "1,23" is
// refused.
AmountFormat AmountFormat::withDecimalSeparator(QChar separator)
{
    if (separator == QLatin1Char('.'))
        return {separator, QLatin1Char(','), false};
    if (separator == QLatin1Char(','))
        return {separator, QLatin1Char('.'), false};
    return {QChar(), QChar(), true};
}

// Peels off brackets, sign and currency, then checks the digits one by one. With "," as decimal
// mark, "EUR -1 234,50" loses the four characters "EUR ", then the minus, and "1 234,50" is kept
// as "-1234.50". Anything unexpected gives nullopt, not a partial value.
std::optional<double> readAmount(QStringView text, AmountFormat format)
{
    QStringView s = text.trimmed();
    bool negative = false;
    if (s.size() >= 2 && s.front() == QLatin1Char('(') && s.back() == QLatin1Char(')')) {
        negative = true;
        s = s.sliced(1, s.size() - 2).trimmed();
    }
    // A currency written before or after the number ("EUR -1 234,50",
    // "-$5.00", "12,50 kr"): currency signs, and words of two letters or
    // more ("1e" is no amount), apart from blanks.
    auto affixLength = [](QStringView t, bool fromEnd) {
        // Counts the affix characters from one end, or returns -1 when a word has just one letter.
        // The letter count restarts at each blank or currency sign, so every word is judged by
        // itself.
        qsizetype n = 0, letters = 0;
        while (n < t.size()) {
            const QChar c = fromEnd ? t.at(t.size() - 1 - n) : t.at(n);
            if (c.isLetter()) {
                ++letters;
            } else if (c.isSpace() || c.category() == QChar::Symbol_Currency) {
                if (letters == 1)
                    return qsizetype(-1);
                letters = 0;
            } else {
                break;
            }
            ++n;
        }
        return letters == 1 ? qsizetype(-1) : n;
    };
    auto isSign = [](QChar c) { return c == QLatin1Char('+') || c == QLatin1Char('-') || c == QChar(0x2013); };
    QChar sign;
    // Called before and after the currency is removed, to allow both "-$5" and "$-5". Only one
    // sign is taken; in "-$-5" the second one stays and the digit loop refuses it.
    auto takeSign = [&] {
        if (sign.isNull() && !s.isEmpty() && isSign(s.front())) {
            sign = s.front();
            s = s.sliced(1);
        }
    };
    takeSign();
    const qsizetype prefix = affixLength(s, false);
    const qsizetype suffix = prefix < 0 ? -1 : affixLength(s.sliced(prefix), true);
    if (prefix < 0 || suffix < 0)
        return std::nullopt;
    s = s.sliced(prefix, s.size() - prefix - suffix);
    takeSign();
    if (!sign.isNull()) {
        // Inside brackets only a minus: "(-5)" is still money out.
        if (negative && sign == QLatin1Char('+'))
            return std::nullopt;
        // Any sign but plus is a minus here, including the en dash.
        negative = negative || sign != QLatin1Char('+');
    }
    const bool groups = format.eitherGrouping || !format.grouping.isNull();
    // Blanks, no-break spaces and apostrophes can group in any format that allows grouping,
    // besides the format's own mark.
    auto isGroupingMark = [&](QChar c) {
        if (!groups)
            return false;
        if (c == QLatin1Char(' ') || c == QChar(0x00a0) || c == QChar(0x202f) || c == QLatin1Char('\'') || c == QChar(0x2019))
            return true;
        return format.eitherGrouping ? c == QLatin1Char(',') || c == QLatin1Char('.') : c == format.grouping;
    };
    // The digits as strtod reads them, an amount's worth on the stack.
    QVarLengthArray<char, 64> kept;
    if (negative)
        kept.append('-');
    // The first grouping mark fixes the one allowed for the whole number, so "1 234'567" is
    // refused.
    QChar groupedBy;
    qsizetype group = -1;  // digits since the last grouping mark; -1 before the first
    qsizetype leading = 0;  // digits before the first grouping mark
    qsizetype digits = 0;
    bool inFraction = false;
    for (const QChar c : s) {
        if (isDigit(c)) {
            kept.append(char(c.unicode()));
            ++digits;
            if (inFraction)
                continue;
            if (group >= 0)
                ++group;
            else
                ++leading;
            continue;
        }
        // The last group before the decimal mark must be complete: with "." as decimal mark,
        // "1,234.5" passes and "1,23.5" does not.
        if (!inFraction && !format.decimal.isNull() && c == format.decimal) {
            if (group >= 0 && group != 3)
                return std::nullopt;
            inFraction = true;
            kept.append('.');
            continue;
        }
        if (inFraction || !isGroupingMark(c) || (!groupedBy.isNull() && c != groupedBy))
            return std::nullopt;
        // A first group of one to three digits, then groups of three.
        if (group >= 0 ? group != 3 : (leading < 1 || leading > 3))
            return std::nullopt;
        groupedBy = c;
        group = 0;
    }
    // A number without a fraction has its last group checked only here, which refuses "1,23" and
    // "1,".
    if (digits == 0 || (!inFraction && group >= 0 && group != 3))
        return std::nullopt;
    kept.append('\0');
    const double value = std::strtod(kept.constData(), nullptr);
    // Written as a negated "less than" so that infinity, which strtod returns for a number too
    // large, is refused as well.
    if (!(std::abs(value) < kLargestAmount))
        return std::nullopt;
    return value;
}

// Reads the number at the start and ignores the rest: "12.5 kr" gives 12.5. Text without one gives
// 0, which callers cannot tell from a real zero.
double plainDecimalValue(const QString& text)
{
    const QByteArray bytes = text.trimmed().toLatin1();
    return std::strtod(bytes.constData(), nullptr);
}

long long leadingInteger(const QString& text)
{
    long long value = 0;
    int i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    for (; i < text.size() && isDigit(text[i]); ++i) {
        // Digits are added only while the value has at most 14 digits, so it ends with 15 at most
        // and cannot overflow. Later digits are skipped.
        if (value < 100000000000000LL)
            value = value * 10 + (text[i].unicode() - '0');
    }
    return negative ? -value : value;
}

// An empty separator gives six fixed decimals, so 5 prints as "5.000000". Otherwise 1234.5 goes
// from "1234.500" to "1234.5".
QString printAmount(double value, const QString& decimalSeparator)
{
    if (decimalSeparator.isEmpty())
        return QString::asprintf("%f", value);
    // A decimal-style number: at most three fraction digits, no trailing zeros.
    QString s = QString::number(value, 'f', 3);
    // The point stops this loop, so whole numbers keep their own zeros: "100.000" becomes "100."
    // and then "100".
    while (s.endsWith(QLatin1Char('0')))
        s.chop(1);
    if (s.endsWith(QLatin1Char('.')))
        s.chop(1);
    // A small negative such as -0.0001 rounds to "-0.000" and is trimmed to "-0"; it prints
    // without the sign.
    if (s == QLatin1String("-0"))
        s = QStringLiteral("0");
    // Done last, because the trimming above looks for the "." that QString::number writes in every
    // locale.
    s.replace(QLatin1Char('.'), decimalSeparator.at(0));
    return s;
}

} // namespace import_amounts
