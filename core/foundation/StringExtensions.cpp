/*
 * Converts raw bytes to text, and text to fields, amounts, search forms and escaped literals.
 * Encoding detection works by trial: apart from byte-order marks and the final fallback, a
 * candidate is accepted only when the strict ICU conversions succeed with it. decodeTextData then
 * maps the chosen code to a converter name and runs the same strict decoder. Trimming is the
 * common first step of field splitting and amount parsing. For repeated searches, text and needle
 * both have to pass through foldedForDecomposedSearch before containFoldedSubString compares them,
 * since that comparison is a plain substring search.
 */
#include "core/foundation/StringExtensions.h"

#include "core/foundation/NumberFormatHelper.h"

#include "platform/foundation/Collation.h"
#include "platform/foundation/Locale.h"

#include <memory>
#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>
#include <unicode/unistr.h>

namespace {

bool isWhitespaceOrNewline(QChar c)
{
    // isSpace also accepts the no-break space U+00A0, so trimming removes that too.
    return c.isSpace() || c == QChar(0x0085) || c == QChar(0x2028) || c == QChar(0x2029);
}

// A field's text: trimmed, enclosing quotes dropped and "" turned into ".
QString unquoteField(const QString& raw)
{
    // White space outside the enclosing quotes goes first, so that the quotes stand at the ends of
    // the text.
    const QString t = trimWhitespace(raw);
    QString out;
    out.reserve(t.size());
    bool inQuotes = false;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (c == QLatin1Char('"')) {
            // A doubled quote is literal only inside quotes; outside, the two just open and close
            // an empty quoted part. The field "a ""b""" opens, copies a and the space, turns each
            // inner pair into one quote around b, then closes, giving a "b".
            if (inQuotes && i + 1 < t.size() && t.at(i + 1) == QLatin1Char('"')) {
                out += QLatin1Char('"');
                ++i;
            } else {
                inQuotes = !inQuotes;
            }
        } else {
            out += c;
        }
    }
    // Removing the quotes can expose white space that stood inside them: " x " in quotes becomes
    // x.
    return trimWhitespace(out);
}

// Decodes and checks that encoding the text again gives the same bytes.
bool roundTrips(const QByteArray& data, const char* converter)
{
    const std::optional<QString> text = decodeTextStrictly(data, converter);
    if (!text)
        return false;
    // Strict decoding alone proves too little: where two byte sequences decode to the same
    // character, encoding gives back only one of them. Comparing the bytes rejects a converter
    // that could not restore the data.
    const std::optional<QByteArray> back = encodeTextStrictly(*text, converter);
    return back && *back == data;
}

bool looksLikeIso2022Jp(const QByteArray& data)
{
    // ISO-2022-JP is a 7-bit encoding, so one byte with the high bit set rules it out.
    for (unsigned char c : data)
        if (c >= 0x80)
            return false;
    // An escape sequence is required because plain ASCII would also decode as ISO-2022-JP, and the
    // caller asks this before it tries UTF-8.
    return data.contains("\x1b$B") || data.contains("\x1b$@") || data.contains("\x1b(J");
}

// The name of ICU's best guess among the encodings it knows, or "".
QByteArray detectorGuess(const QByteArray& data)
{
    UErrorCode status = U_ZERO_ERROR;
    UCharsetDetector* det = ucsdet_open(&status);
    if (U_FAILURE(status))
        return {};
    // Closes the detector on every return below. The match belongs to the detector and must not be
    // used after that.
    std::unique_ptr<UCharsetDetector, void (*)(UCharsetDetector*)> guard(det, ucsdet_close);
    ucsdet_setText(det, data.constData(), static_cast<int32_t>(data.size()), &status);
    const UCharsetMatch* match = ucsdet_detect(det, &status);
    if (U_FAILURE(status) || !match)
        return {};
    const char* name = ucsdet_getName(match, &status);
    const int32_t confidence = ucsdet_getConfidence(match, &status);
    // ICU rates its confidence from 0 to 100; a guess below 10 counts as none.
    if (U_FAILURE(status) || !name || confidence < 10)
        return {};
    return QByteArray(name);
}

} // namespace

// The converter name must not be null: ucnv_open would then open ICU's default converter instead
// of failing. Callers that take the name from icuConverterNameForEncoding check it first.
std::optional<QString> decodeTextStrictly(const QByteArray& data, const char* converter)
{
    UErrorCode status = U_ZERO_ERROR;
    UConverter* cnv = ucnv_open(converter, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    std::unique_ptr<UConverter, void (*)(UConverter*)> guard(cnv, ucnv_close);
    // ICU's default callback puts a substitution character in place of invalid input. The stop
    // callback turns it into an error status, which is what makes this decoder strict.
    ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    // Two UTF-16 units per input byte, plus a little room for short input. If the result did not
    // fit, ICU would report an overflow error and the call would return nullopt, not cut text.
    std::u16string out(static_cast<size_t>(data.size()) * 2 + 16, u'\0');
    const int32_t n = ucnv_toUChars(cnv, reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                                    data.constData(), static_cast<int32_t>(data.size()), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    return n == 0 ? QStringLiteral("") : QString::fromUtf16(out.data(), n);
}

std::optional<QByteArray> encodeTextStrictly(const QString& text, const char* converter)
{
    UErrorCode status = U_ZERO_ERROR;
    UConverter* cnv = ucnv_open(converter, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    std::unique_ptr<UConverter, void (*)(UConverter*)> guard(cnv, ucnv_close);
    // As in decoding, a character without a mapping has to stop the conversion; a substitute
    // written here would hide the loss from roundTrips.
    ucnv_setFromUCallBack(cnv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    // Four bytes per unit covers every converter used here (ISO-2022-JP's escapes included).
    QByteArray back(text.size() * 4 + 16, '\0');
    const int32_t n = ucnv_fromUChars(cnv, back.data(), static_cast<int32_t>(back.size()),
                                      reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    // The buffer was sized for the worst case; n is the number of bytes really written.
    back.truncate(n);
    return back;
}

const char* icuConverterNameForEncoding(TextEncoding e)
{
    switch (e) {
    case TextEncoding::ASCII: return "US-ASCII";
    case TextEncoding::NEXTSTEP: return "x-NeXTSTEP";  // absent from most ICU builds: then it never decodes
    case TextEncoding::EUCJP: return "EUC-JP";
    case TextEncoding::UTF8: return "UTF-8";
    case TextEncoding::ISOLatin1: return "ISO-8859-1";
    case TextEncoding::ShiftJIS: return "Shift_JIS";
    case TextEncoding::ISOLatin2: return "ISO-8859-2";
    case TextEncoding::WindowsCP1251: return "windows-1251";
    case TextEncoding::WindowsCP1252: return "windows-1252";
    case TextEncoding::WindowsCP1253: return "windows-1253";
    case TextEncoding::WindowsCP1254: return "windows-1254";
    case TextEncoding::WindowsCP1250: return "windows-1250";
    case TextEncoding::ISO2022JP: return "ISO-2022-JP";
    case TextEncoding::MacOSRoman: return "macintosh";
    // ICU's UTF-16 converter reads the byte order from the mark and consumes it, so decodeTextData
    // strips marks only for the two codes with a fixed byte order.
    case TextEncoding::UTF16: return "UTF-16";
    case TextEncoding::UTF16BigEndian: return "UTF-16BE";
    case TextEncoding::UTF16LittleEndian: return "UTF-16LE";
    case TextEncoding::Symbol:
    case TextEncoding::NonLossyASCII:
    case TextEncoding::None: return nullptr;
    }
    return nullptr;
}

QStringView trimWhitespace(QStringView s)
{
    qsizetype start = 0;
    qsizetype end = s.size();
    while (start < end && isWhitespaceOrNewline(s.at(start)))
        ++start;
    // Stopping at start keeps the length from going negative: text that is all white space gives
    // an empty view.
    while (end > start && isWhitespaceOrNewline(s.at(end - 1)))
        --end;
    return s.sliced(start, end - start);
}

QString trimWhitespace(const QString& s)
{
    const QStringView cut = trimWhitespace(QStringView(s));
    // Equal sizes mean nothing was cut, so the original string is returned and shares its data
    // instead of being copied.
    return cut.size() == s.size() ? s : cut.toString();
}

int countOccurencesOfString(const QString& s, const QString& substring)
{
    if (substring.isEmpty())
        return 0;
    return static_cast<int>(s.count(substring));
}

QStringList splitStringByCharacter(QChar separator, const QString& line)
{
    QStringList fields;
    if (line.isEmpty())
        return fields;
    // Each round cuts one field off the front of rest. With a comma as separator, the line a,
    // "b,c", gives a, then b,c because the quoted comma is passed over; rest is then empty and the
    // loop ends. The check after the loop adds the last, empty field.
    QString rest = line;
    bool last = false;
    while (!last) {
        bool inQuotes = false;
        qsizetype cut = -1;
        for (qsizetype i = 0; i < rest.size(); ++i) {
            const QChar c = rest.at(i);
            if (c == QLatin1Char('"'))
                inQuotes = !inQuotes;  // "" toggles twice: stays inside
            else if (c == separator && !inQuotes) {
                cut = i;
                break;
            }
        }
        // No separator outside quotes is left, so everything that remains is the final field.
        if (cut < 0) {
            fields << unquoteField(rest);
            break;
        }
        fields << unquoteField(rest.left(cut));
        // The rest is trimmed, but never of a separator: a tab-separated line
        // keeps its empty fields.
        rest = rest.mid(cut + 1);
        qsizetype from = 0;
        while (from < rest.size() && rest.at(from) != separator && isWhitespaceOrNewline(rest.at(from)))
            ++from;
        qsizetype to = rest.size();
        while (to > from && rest.at(to - 1) != separator && isWhitespaceOrNewline(rest.at(to - 1)))
            --to;
        rest = rest.mid(from, to - from);
        last = rest.isEmpty();
    }
    // The loop ends on an empty rest without adding a field for it, so the field after a trailing
    // separator is added here: "a," gives "a" and "".
    if (line.endsWith(separator))
        fields << QString();
    return fields;
}

TextEncoding detectEncodingForData(const QByteArray& data)
{
    const auto startsWith = [&](const char* bom, int n) { return data.size() >= n && data.left(n) == QByteArray(bom, n); };
    if (startsWith("\xEF\xBB\xBF", 3))
        return TextEncoding::UTF8;
    if (startsWith("\xFF\xFE", 2))
        return TextEncoding::UTF16LittleEndian;
    if (startsWith("\xFE\xFF", 2))
        return TextEncoding::UTF16BigEndian;
    // Has to come before the UTF-8 test: this encoding uses ASCII bytes only, so its data would
    // pass as UTF-8 with the escapes left in the text.
    if (looksLikeIso2022Jp(data) && decodeTextStrictly(data, "ISO-2022-JP"))
        return TextEncoding::ISO2022JP;
    // Empty and pure ASCII data end here. The Windows-1252 bytes of "café" do not: they end in
    // 0xE9, which in UTF-8 must be followed by continuation bytes, so they go on to the legacy
    // checks.
    if (decodeTextStrictly(data, "UTF-8"))
        return TextEncoding::UTF8;
    // Legacy encodings: Japanese text also decodes as Windows-1252, so the
    // detector's opinion comes first for it.
    const QByteArray guess = detectorGuess(data);
    // The detector only proposes; the data must also survive the round trip before the guess is
    // taken.
    if (guess == "EUC-JP" && roundTrips(data, "EUC-JP"))
        return TextEncoding::EUCJP;
    // Windows-1252 leaves five bytes undefined (ICU maps them to controls).
    const bool cp1252Gaps = data.contains('\x81') || data.contains('\x8D') || data.contains('\x8F')
        || data.contains('\x90') || data.contains('\x9D');
    if (!cp1252Gaps && roundTrips(data, "windows-1252"))
        return TextEncoding::WindowsCP1252;
    if (roundTrips(data, "macintosh"))
        return TextEncoding::MacOSRoman;
    return TextEncoding::ISOLatin1;
}

QString decodeTextData(const QByteArray& data, TextEncoding encoding)
{
    QByteArray bytes = data;
    if (encoding == TextEncoding::UTF8 && bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    else if ((encoding == TextEncoding::UTF16LittleEndian && bytes.startsWith("\xFF\xFE"))
             || (encoding == TextEncoding::UTF16BigEndian && bytes.startsWith("\xFE\xFF")))
        bytes.remove(0, 2);
    const char* name = icuConverterNameForEncoding(encoding);
    if (!name)
        return {};
    const std::optional<QString> text = decodeTextStrictly(bytes, name);
    if (!text)
        return {};
    // A null string tells the caller that decoding failed, so valid but empty data has to come
    // back as an empty, non-null string.
    return text->isNull() ? QStringLiteral("") : *text;
}

bool containSubStringDecomposed(const QString& s, const QString& needle)
{
    return platform::containsIgnoringCaseAndMarks(s, needle);
}

QString foldedForDecomposedSearch(const QString& s)
{
    if (s.isEmpty())
        return s;
    // Plain ASCII has nothing to decompose, and its case folding is its
    // lower case: the common case (codes, addresses, most names) skips ICU.
    const char16_t* const units = reinterpret_cast<const char16_t*>(s.utf16());
    const qsizetype n = s.size();
    bool ascii = true;
    for (qsizetype i = 0; i < n && ascii; ++i)
        ascii = units[i] < 0x80;
    if (ascii) {
        QString out(n, Qt::Uninitialized);
        char16_t* o = reinterpret_cast<char16_t*>(out.data());
        // Adding 32 maps A (65) to a (97); the other ASCII characters are copied unchanged.
        for (qsizetype i = 0; i < n; ++i)
            o[i] = (units[i] >= u'A' && units[i] <= u'Z') ? char16_t(units[i] + 32) : units[i];
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    // The normalizer is a shared instance owned by ICU and must not be deleted.
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    // Without the normalizer only case is folded, and diacritics stay in the result.
    if (U_FAILURE(status))
        return s.toCaseFolded();
    const icu::UnicodeString decomposed = nfkd->normalize(icu::UnicodeString(reinterpret_cast<const UChar*>(s.utf16()), int32_t(s.size())), status);
    if (U_FAILURE(status))
        return s.toCaseFolded();
    icu::UnicodeString bare;
    // Walks by code point, not by UTF-16 unit, so that a surrogate pair is classified and copied
    // whole. "Café" decomposes to Cafe plus U+0301; the mark is dropped and the folding below
    // gives "cafe".
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        // Diacritics are combining marks after the decomposition.
        if (u_charType(c) != U_NON_SPACING_MARK)
            bare.append(c);
        i += U16_LENGTH(c);
    }
    bare.foldCase(U_FOLD_CASE_DEFAULT);
    // Copies the text, since the buffer of bare goes away on return.
    return QString(reinterpret_cast<const QChar*>(bare.getBuffer()), bare.length());
}

bool containFoldedSubString(const QString& foldedText, const QString& foldedNeedle)
{
    if (foldedNeedle.isEmpty())
        return true;
    return foldedText.contains(foldedNeedle);
}

QString imageBaseFileName(const QString& s)
{
    QString out = s;
    out.remove(QStringLiteral(".png"));
    out.remove(QStringLiteral(".jpg"));
    out.remove(QStringLiteral("@2x"));
    return out;
}

std::optional<double> numberValue(const QString& s)
{
    return NumberFormatHelper::currencyNumberFromString(s);
}

double amountValue(const QString& s)
{
    const QString t = trimWhitespace(s);
    // The whole text is tried first; the prefix scan below is only for text that does not parse as
    // it stands.
    if (const auto v = numberValue(t))
        return *v;
    // The number the text begins with ("12.50 EUR"), read the same way.
    qsizetype end = 0;
    // One leading sign is accepted, the en dash U+2013 included, as it is often typeset as a
    // minus.
    if (end < t.size() && (t.at(end) == QLatin1Char('-') || t.at(end) == QLatin1Char('+') || t.at(end) == QChar(0x2013)))
        ++end;
    bool digit = false;
    while (end < t.size()) {
        const QChar c = t.at(end);
        if (c.isDigit())
            digit = true;
        else if (c != QLatin1Char('.') && c != QLatin1Char(',') && c != QLatin1Char(' ') && c != QChar(0x00A0)
                 && c != QChar(0x202F) && c != QLatin1Char('\''))
            break;
        ++end;
    }
    // Signs and separators alone make no number. This also guarantees that the trimming loop below
    // stops at a digit.
    if (!digit)
        return 0.0;
    // In "12.50 EUR" the scan stops at E, so the lead is "12.50" after trimming. In "1,200. Total"
    // it is "1,200.", and the loop drops the final point, which belongs to the sentence and not to
    // the number.
    QString lead = trimWhitespace(t.left(end));
    while (!lead.isEmpty() && !lead.back().isDigit())
        lead.chop(1);
    if (lead.startsWith(QLatin1Char('+')))
        lead.remove(0, 1);
    return numberValue(lead).value_or(0.0);
}

double amountValue(const QVariant& cell)
{
    // Strings take the text parser because QVariant's own conversion would refuse a cell such as
    // "12.50 EUR". Other types that cannot convert to a number give 0.
    if (cell.typeId() == QMetaType::QString)
        return amountValue(cell.toString());
    bool ok = false;
    const double d = cell.toDouble(&ok);
    return ok ? d : 0.0;
}

QString stringEscapedForJavasacript(const QString& s)
{
    QString out;
    out.reserve(s.size() + s.size() / 4);
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        if (u == u'"')
            out += QLatin1String("\\\"");
        else if (u == u'\'')
            out += QLatin1String("\\'");
        else if (u == u'\\')
            out += QLatin1String("\\\\");
        else if (u < 32 || u > 126)
            out += QString::asprintf("\\u%04X", static_cast<unsigned>(u));
        else
            out += c;
    }
    return out;
}
