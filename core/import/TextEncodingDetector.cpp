/*
 * Settles the encoding of a file's bytes in two separate ways. The first decodes the bytes with a
 * candidate encoding, encodes the text again and compares; detectText returns the first candidate
 * that passes together with its text, so the caller need not decode again. The second walks the
 * bytes with a scanner chosen from a fixed table, where advance moves over one sequence at a time
 * and stops at the first it refuses. A scanner carries its position and shift state along, so each
 * instance serves one pass over one buffer.
 */
#include "core/import/TextEncodingDetector.h"

#include <array>
#include <bitset>
#include <unicode/uchar.h>
#include <unicode/ucsdet.h>

namespace {

// Whether ICU's charset detector also takes the bytes for Shift_JIS. Most
// 8-bit European text pairs into valid Shift_JIS characters and would pass
// the re-encoding test as Japanese mojibake.
bool detectorAgreesOnShiftJIS(const QByteArray& data)
{
    UErrorCode status = U_ZERO_ERROR;
    UCharsetDetector* det = ucsdet_open(&status);
    if (U_FAILURE(status))
        return false;
    // The match and its name belong to the detector, so it has to stay open until the comparison
    // is done; the guard closes it on every return from here on.
    std::unique_ptr<UCharsetDetector, void (*)(UCharsetDetector*)> guard(det, ucsdet_close);
    ucsdet_setText(det, data.constData(), int32_t(data.size()), &status);
    const UCharsetMatch* match = ucsdet_detect(det, &status);
    if (U_FAILURE(status) || !match)
        return false;
    const char* name = ucsdet_getName(match, &status);
    return U_SUCCESS(status) && name && qstrcmp(name, "Shift_JIS") == 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Re-encoding test

const std::vector<TextEncoding>& TextEncodingDetector::csvCandidateEncodings()
{
    static const std::vector<TextEncoding> list{TextEncoding::ASCII,        TextEncoding::UTF8,          TextEncoding::ShiftJIS,
                                                TextEncoding::UTF16LittleEndian, TextEncoding::UTF16,     TextEncoding::WindowsCP1252,
                                                TextEncoding::EUCJP,        TextEncoding::ISO2022JP,     TextEncoding::MacOSRoman,
                                                TextEncoding::ISOLatin1,    TextEncoding::None};
    return list;
}

std::optional<QString> TextEncodingDetector::decode(const QByteArray& data, TextEncoding encoding)
{
    if (encoding == TextEncoding::UTF16) {
        // The mark is cut off before decoding, since a converter with a fixed byte order would
        // hand it on as U+FEFF: FF FE 41 00 becomes 41 00 and reads as A.
        if (data.startsWith("\xFF\xFE"))
            return decodeTextStrictly(data.mid(2), "UTF-16LE");
        if (data.startsWith("\xFE\xFF"))
            return decodeTextStrictly(data.mid(2), "UTF-16BE");
        return decodeTextStrictly(data, "UTF-16BE");
    }
    const char* converter = icuConverterNameForEncoding(encoding);
    if (!converter)
        return std::nullopt;
    std::optional<QString> text = decodeTextStrictly(data, converter);
    if (text && encoding == TextEncoding::UTF8 && text->startsWith(QChar(0xFEFF)))
        text->remove(0, 1);
    return text;
}

std::optional<QByteArray> TextEncodingDetector::encode(const QString& text, TextEncoding encoding)
{
    if (encoding == TextEncoding::UTF16) {
        // The units are written low byte first whatever order the source had. A file FE FF 00 41
        // therefore decodes to A but encodes to FF FE 41 00, and does not pass the comparison in
        // reencodingTest.
        auto units = encodeTextStrictly(text, "UTF-16LE");
        if (!units)
            return std::nullopt;
        return QByteArray("\xFF\xFE", 2) + *units;
    }
    const char* converter = icuConverterNameForEncoding(encoding);
    if (!converter)
        return std::nullopt;
    return encodeTextStrictly(text, converter);
}

std::optional<QString> TextEncodingDetector::reencodingTest(const QByteArray& data, TextEncoding encoding)
{
    // 7-bit bytes read the same in ASCII and UTF-8 and encode back to
    // themselves: the test passes without the converters.
    if ((encoding == TextEncoding::ASCII || encoding == TextEncoding::UTF8) && !data.isEmpty()
        && QtPrivate::isAscii(QLatin1StringView(data)))
        return QString::fromLatin1(data);
    std::optional<QString> text = decode(data, encoding);
    if (!text)
        return std::nullopt;
    if (encoding == TextEncoding::ShiftJIS && !data.isEmpty() && !detectorAgreesOnShiftJIS(data))
        return std::nullopt;
    const std::optional<QByteArray> back = encode(*text, encoding);
    if (!back)
        return std::nullopt;
    // A successful decoding alone is not enough, because two byte sequences can stand for the same
    // character in one encoding; equal bytes show that nothing was lost.
    if (*back == data)
        return text;
    // A UTF-8 mark does not survive decoding: the text without it still stands for the file.
    if (data.size() > 3 && data.startsWith("\xEF\xBB\xBF") && back->size() == data.size() - 3)
        return text;
    return std::nullopt;
}

TextEncodingDetector::Detected TextEncodingDetector::detectText(const QByteArray& data, TextEncoding continueAfter,
                                                                const std::vector<TextEncoding>& candidates)
{
    // The loop tests nothing until it has passed continueAfter, and that candidate itself is
    // skipped too: after UTF8 in the CSV list, the next one tested is ShiftJIS.
    bool skipping = continueAfter != TextEncoding::None;
    for (TextEncoding candidate : candidates) {
        if (skipping) {
            skipping = candidate != continueAfter;
            continue;
        }
        if (auto text = reencodingTest(data, candidate))
            return {candidate, *text};
    }
    return {};
}

// ---------------------------------------------------------------------------
// Byte scanners

struct NSStringEncodingDetector::Rule {
    enum Kind { Bytes, UTF8, ShiftJIS, Unicode, ISO2022JP };
    quint64 encoding;
    Kind kind;
    std::bitset<256> valid;  // Bytes: the bytes that stand alone
};

namespace {

using Rule = NSStringEncodingDetector::Rule;

// Both ends of a range are included, and the exceptions are taken out after all ranges are set.
// The counter is an int because a byte counter could not get past 0xFF and the loop would not end.
std::bitset<256> bytesFrom(std::initializer_list<std::pair<int, int>> ranges, std::initializer_list<int> except = {})
{
    std::bitset<256> set;
    for (const auto& [from, to] : ranges)
        for (int b = from; b <= to; ++b)
            set.set(size_t(b));
    for (int b : except)
        set.reset(size_t(b));
    return set;
}

const std::vector<Rule>& scannerTable()
{
    // Built once and never changed, because each scanner keeps a reference to its row. The row
    // order is also the order of the numbers validEncodingsForData returns. No set reaches below
    // 0x20, so a tab or line break makes a Bytes scanner refuse.
    static const std::vector<Rule> table = [] {
        const auto from20 = bytesFrom({{0x20, 0xFF}});
        return std::vector<Rule>{
            {1, Rule::Bytes, from20},
            {2, Rule::Bytes, from20},
            {3, Rule::Bytes, bytesFrom({{0x20, 0x7F}, {0xA1, 0xFE}})},
            {4, Rule::UTF8, {}},
            {5, Rule::Bytes, bytesFrom({{0x20, 0x7E}, {0xA1, 0xFF}})},
            {6, Rule::Bytes, bytesFrom({{0x20, 0xFE}})},
            {7, Rule::Bytes, from20},
            {8, Rule::ShiftJIS, {}},
            {9, Rule::Bytes, bytesFrom({{0x20, 0x7F}, {0xA0, 0xFF}})},
            {10, Rule::Unicode, {}},
            {11, Rule::Bytes, bytesFrom({{0x20, 0xFF}}, {0x98})},
            {12, Rule::Bytes, bytesFrom({{0x20, 0xFF}}, {0x81, 0x8D, 0x8F, 0x90, 0x9D})},
            {13, Rule::Bytes,
             bytesFrom({{0x20, 0xFF}}, {0x81, 0x88, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x98, 0x9A, 0x9C, 0x9D, 0x9E, 0x9F, 0xAA, 0xD2, 0xFF})},
            {14, Rule::Bytes, bytesFrom({{0x20, 0xFF}}, {0x81, 0x8D, 0x8E, 0x8F, 0x90, 0x9D, 0x9E})},
            {15, Rule::Bytes, bytesFrom({{0x20, 0xFF}}, {0x81, 0x83, 0x88, 0x90, 0x98})},
            {21, Rule::ISO2022JP, {}},
            {30, Rule::Bytes, from20},
        };
    }();
    return table;
}

// Gives the number of bytes that follow a lead byte: 0xE3 is above 0xDF and not above 0xEF, so 2
// follow and the character takes 3 bytes.
int utf8TrailingCount(uchar b)
{
    if (b <= 0xBF)
        return 0;
    if (b <= 0xDF)
        return 1;
    if (b <= 0xEF)
        return 2;
    if (b <= 0xF7)
        return 3;
    if (b <= 0xFB)
        return 4;
    return 5;
}

} // namespace

NSStringEncodingDetector::NSStringEncodingDetector(const QByteArray& data, quint64 encoding, const Rule& rule)
    : m_encoding(encoding), m_data(data), m_rule(rule), m_eofPos(data.size())
{
}

std::unique_ptr<NSStringEncodingDetector> NSStringEncodingDetector::detectorWithData(const QByteArray& data, quint64 encoding)
{
    for (const auto& rule : scannerTable())
        if (rule.encoding == encoding)
            return std::unique_ptr<NSStringEncodingDetector>(new NSStringEncodingDetector(data, encoding, rule));
    return nullptr;
}

QList<quint64> NSStringEncodingDetector::validEncodingsForData(const QByteArray& data)
{
    QList<quint64> out;
    // Each row gets a fresh scanner, as the position and shift state of one scan would spoil the
    // next. The number comes from the table itself, so detectorWithData finds a row and the
    // pointer is not null.
    for (const auto& rule : scannerTable())
        if (detectorWithData(data, rule.encoding)->acceptData())
            out.append(rule.encoding);
    return out;
}

bool NSStringEncodingDetector::advance(bool* endReached)
{
    // The flag is set here but never cleared, so the caller has to start it as false, as
    // acceptData does.
    if (m_position >= m_eofPos) {
        *endReached = true;
        return false;
    }
    qsizetype skip = 0;
    const auto* p = reinterpret_cast<const uchar*>(m_data.constData()) + m_position;
    if (!isValidSequence(p, m_eofPos - m_position, &skip))
        return false;
    m_position += skip;
    return true;
}

bool NSStringEncodingDetector::acceptData()
{
    bool end = false;
    while (advance(&end)) {
    }
    return end;
}

bool NSStringEncodingDetector::isValidSequence(const uchar* p, qsizetype maxLength, qsizetype* toSkip)
{
    const uchar b = p[0];
    switch (m_rule.kind) {
    case Rule::Bytes:
        *toSkip = 1;
        return m_rule.valid.test(b);
    case Rule::UTF8: {
        if (b < 0x20)
            return false;
        const int n = utf8TrailingCount(b);
        // Checked before the trailing bytes are read, so a character cut off at the end is refused
        // without reading beyond the buffer: E3 81 alone needs 3 bytes and has 2.
        if (maxLength < n + 1)
            return false;
        for (int i = 1; i <= std::min(n, 4); ++i)
            if (!(p[i] & 0x80))
                return false;
        *toSkip = n + 1;
        return true;
    }
    case Rule::ShiftJIS:
        if (maxLength < 2)
            return false;
        if (!((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF)))
            return false;
        if (p[1] < 0x40 || p[1] > 0xFC || (b == 0xEF && p[1] > 0x9E))
            return false;
        *toSkip = 2;
        return true;
    case Rule::Unicode:
        return isValidUnicode(p, maxLength, toSkip);
    case Rule::ISO2022JP:
        return isValidISO2022JP(p, maxLength, toSkip);
    }
    return false;
}

bool NSStringEncodingDetector::isValidUnicode(const uchar* p, qsizetype maxLength, qsizetype* toSkip)
{
    if (maxLength < 2)
        return false;
    // A mark counts only at the very start, so this block runs once. FF FE opens 16-bit units and
    // FF FE 00 00 opens 32-bit ones; without a mark the first bytes fall through and are read as
    // an ordinary unit.
    if (!m_swapTested) {
        m_swapTested = true;
        if (p[0] == 0xFF) {
            if (maxLength < 4) {
                *toSkip = 2;
                return p[1] == 0xFE;
            }
            if (p[2] == 0 && p[3] == 0) {
                m_isUTF32 = true;
                *toSkip = 4;
            } else {
                *toSkip = 2;
            }
            return true;
        }
        if (p[0] == 0xFE) {
            m_swapBytes = true;
            *toSkip = 0;
            return p[1] == 0xFF;
        }
        if (p[0] == 0 && p[1] == 0) {
            if (maxLength < 4 || p[2] != 0xFE || p[3] != 0xFF)
                return false;
            m_isUTF32 = true;
            *toSkip = 4;
            return true;
        }
    }
    const int width = m_isUTF32 ? 4 : 2;
    if (maxLength < width)
        return false;
    UChar32 unit = 0;
    // The low byte comes first, so assembly starts at the last byte: 42 30 gives 0x3042.
    for (int i = width - 1; i >= 0; --i)
        unit = (unit << 8) | p[i];
    // A 32-bit unit with its top bit set turns negative, hence the lower bound. A surrogate half
    // has a category of its own in ICU and is not unassigned, so it passes.
    if (unit < 0 || unit > 0x10FFFF || u_charType(unit) == U_UNASSIGNED)
        return false;
    *toSkip = width;
    return true;
}

// Follows the escape sequences that switch the character set. 1B 24 42 sets the state to 3, after
// which bytes are taken in pairs from 0x21 to 0x7E, and 1B 28 42 sets it back to 0, where one byte
// is one character.
bool NSStringEncodingDetector::isValidISO2022JP(const uchar* p, qsizetype maxLength, qsizetype* toSkip)
{
    const uchar b = p[0];
    if (b >= 0x20) {
        if (m_currentEscEncoding <= 1) {
            *toSkip = 1;
            return true;
        }
        if (maxLength < 2 || b < 0x21 || b > 0x7E || p[1] < 0x21 || p[1] > 0x7E)
            return false;
        *toSkip = 2;
        return true;
    }
    if (b != 0x1B || maxLength < 3)
        return false;
    const bool inKanji = m_currentEscEncoding >= 2;
    quint32 next = 0;
    if (p[1] == 0x28 && (p[2] == 0x4A || p[2] == 0x42) && inKanji)
        next = p[2] == 0x4A ? 1 : 0;
    else if (p[1] == 0x24 && (p[2] == 0x40 || p[2] == 0x42) && !inKanji)
        next = p[2] == 0x40 ? 2 : 3;
    else
        return false;
    m_currentEscEncoding = next;
    *toSkip = 3;
    return true;
}
