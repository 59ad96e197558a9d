#pragma once
// Text operations many subsystems share: trimming, counting, splitting a
// delimited line with quoted fields, guessing the encoding of raw data,
// accent- and case-blind containment, icon base names, parsing amounts and
// escaping for script string literals. No state; safe on any thread.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

// Text-encoding codes, the values the stored settings and importers use.
enum class TextEncoding : unsigned {
    None = 0,
    ASCII = 1,
    NEXTSTEP = 2,
    EUCJP = 3,
    UTF8 = 4,
    ISOLatin1 = 5,
    Symbol = 6,
    NonLossyASCII = 7,
    ShiftJIS = 8,
    ISOLatin2 = 9,
    UTF16 = 10,                       // with byte-order mark
    WindowsCP1251 = 11,
    WindowsCP1252 = 12,
    WindowsCP1253 = 13,
    WindowsCP1254 = 14,
    WindowsCP1250 = 15,
    ISO2022JP = 21,
    MacOSRoman = 30,
    UTF16BigEndian = 0x90000100,
    UTF16LittleEndian = 0x94000100,
};

// The string without white space and line breaks at both ends.
QString trimWhitespace(const QString& s);
// The same cut of a view, without a copy.
QStringView trimWhitespace(QStringView s);
// How often the substring occurs (without overlaps); 0 for an empty substring.
int countOccurencesOfString(const QString& s, const QString& substring);
// The fields of one delimited line. Fields are trimmed; a separator inside
// double quotes belongs to the field; inside quotes "" is one literal quote
// and the enclosing quotes are dropped (RFC 4180). A line that ends with the
// separator has a last, empty field. An empty line has no fields.
QStringList splitStringByCharacter(QChar separator, const QString& line);
// The encoding raw text data most likely has: a byte-order mark (UTF-8,
// UTF-16 LE/BE) first, then strict UTF-8 (pure ASCII answers UTF-8), then
// ISO-2022-JP escapes, EUC-JP, Windows-1252 and Mac OS Roman, and ISO Latin 1
// (which accepts any bytes) last.
TextEncoding detectEncodingForData(const QByteArray& data);
// Strict conversions through the named ICU converter: input that is invalid
// or has no mapping fails the whole call, nothing is ever substituted.
std::optional<QString> decodeTextStrictly(const QByteArray& data, const char* icuConverterName);
std::optional<QByteArray> encodeTextStrictly(const QString& text, const char* icuConverterName);
// The ICU converter of an encoding; null for None, non-lossy ASCII and Symbol.
const char* icuConverterNameForEncoding(TextEncoding encoding);
// Decodes data in the given encoding (a byte-order mark is skipped); a null
// string when the data is not valid in it.
QString decodeTextData(const QByteArray& data, TextEncoding encoding);
// YES when s contains needle ignoring case and diacritics ("cafe" in "Café");
// an empty needle is always contained, an empty s contains nothing else.
bool containSubStringDecomposed(const QString& s, const QString& needle);
// The form of a text that containSubStringDecomposed compares, made once so
// that a list can match many names per keystroke without the collator:
// compatibility decomposition, combining marks dropped, full case folding.
QString foldedForDecomposedSearch(const QString& s);
// containSubStringDecomposed over texts folded by foldedForDecomposedSearch.
bool containFoldedSubString(const QString& foldedText, const QString& foldedNeedle);
// The name with every ".png", ".jpg" and "@2x" removed.
QString imageBaseFileName(const QString& s);
// The amount in typed or imported text (NumberFormatHelper's parse), or nil.
std::optional<double> numberValue(const QString& s);
// The amount of an imported cell: the text's number when it parses as a
// whole, else the number its text begins with, else 0. A number cell gives
// its own value.
double amountValue(const QString& s);
double amountValue(const QVariant& cell);
// The text escaped for a single- or double-quoted script string literal.
QString stringEscapedForJavasacript(const QString& s);
