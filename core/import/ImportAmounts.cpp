#include "core/import/ImportAmounts.h"

#include <QVarLengthArray>

#include <cstdlib>

namespace import_amounts {

namespace {

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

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
    if (negative && !out.isEmpty() && !out.startsWith(QLatin1Char('-'))) {
        if (out.startsWith(QLatin1Char('+')))
            out.remove(0, 1);
        out.prepend(QLatin1Char('-'));
    }
    return out;
}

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
    kept.append('\0');
    return std::strtod(kept.constData(), nullptr);
}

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
        if (value < 100000000000000LL)
            value = value * 10 + (text[i].unicode() - '0');
    }
    return negative ? -value : value;
}

QString printAmount(double value, const QString& decimalSeparator)
{
    if (decimalSeparator.isEmpty())
        return QString::asprintf("%f", value);
    // A decimal-style number: at most three fraction digits, no trailing zeros.
    QString s = QString::number(value, 'f', 3);
    while (s.endsWith(QLatin1Char('0')))
        s.chop(1);
    if (s.endsWith(QLatin1Char('.')))
        s.chop(1);
    if (s == QLatin1String("-0"))
        s = QStringLiteral("0");
    s.replace(QLatin1Char('.'), decimalSeparator.at(0));
    return s;
}

} // namespace import_amounts
