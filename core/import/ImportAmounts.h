#pragma once
// Reading amount texts of imported files. Kept free of any locale: an amount
// text is reduced to its digits, signs and one decimal separator before it is
// read, so the result never depends on the machine's number format.
#include <QString>
#include <optional>

namespace import_amounts {

// The amount characters of a text: only ",.+-0123456789" stay, in order. An
// accounting negative "(12.50)" reads as "-12.50". Empty for an empty text.
QString amountCharacters(const QString& text);

// Keeps the separator (when not null), the digits, "+", "-" and the en dash,
// and reads what stays: an optional sign, digits, at most one separator;
// "(12.50)" reads as -12.50.
// Nothing when that does not read.
std::optional<double> filteredNumber(const QString& text, QChar separator);

// The leading decimal number of a text ("." as the point): "1,234.50" gives 1,
// "-0.5x" gives -0.5, a text without a leading number 0.
double plainDecimalValue(const QString& text);

// The leading decimal integer of a text: "07" 7, "2021-03" 2021, "x" 0.
long long leadingInteger(const QString& text);

// The amount written with the decimal separator (no grouping), as the split
// step prints changed records; "%f" when no separator is known.
QString printAmount(double value, const QString& decimalSeparator);

} // namespace import_amounts
