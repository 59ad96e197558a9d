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

// The largest amount an import stores, exclusive: every amount below it with
// cents keeps its decimal digits through the store's double (15 significant
// digits). A text beyond it is a record error, never a rounded amount.
constexpr double kLargestAmount = 1e13;

// How a file writes its amounts: its decimal mark (null: whole amounts
// only), and the mark that groups the digits before it in threes (null:
// none; for a file of whole amounts "," or ".", one of them per text).
struct AmountFormat {
    QChar decimal;
    QChar grouping;
    bool eitherGrouping = false;
    // The file's decimal separator ("." or ","; null when none was found),
    // the other of the two grouping.
    static AmountFormat withDecimalSeparator(QChar separator);
    // One decimal mark and no grouping (OFX, MT940).
    static AmountFormat ungrouped(QChar decimal) { return {decimal, QChar(), false}; }
};

// An amount text read strictly: blanks around it; a sign ("+", "-", the en
// dash) or accounting brackets ("(12.50)", "(-12.50)" money out); digits,
// grouping marks (the format's, or a blank or an apostrophe where the format
// groups at all) only between a first group of one to three digits and
// groups of three before the decimal mark, at most one decimal mark, and
// nothing else: no exponent, no second sign, no letter, no mark out of its
// place. Nothing when the text does not read that way or its amount is not
// below kLargestAmount.
std::optional<double> readAmount(QStringView text, AmountFormat format);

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
