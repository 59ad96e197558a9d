// The re-encoding test with its resume and mark rules, the byte scanners,
// and the similar-payee proposals, as tables of cases.
#include "core/import/SimilarPayeesDetector.h"
#include "core/import/TextEncodingDetector.h"

#include <gtest/gtest.h>

namespace {

// Writes each 16-bit unit with its low byte first, so é (U+00E9) becomes E9 00. With mark set, FF
// FE comes first, which is the byte order mark in the same order.
QByteArray utf16le(const QString& s, bool mark)
{
    QByteArray out = mark ? QByteArray("\xFF\xFE", 2) : QByteArray();
    for (QChar c : s) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

TEST(TextEncodingDetection, CandidatesResumeAndMarkRule)
{
    // The accented letters give each encoding different bytes, while the semicolons and the comma
    // look like the fields of an import file.
    const QString cafe = QString::fromUtf8("Caf\xc3\xa9;M\xc3\xbcller;12,50");
    struct Case {
        const char* name;
        QByteArray bytes;
        // The search takes up the candidate list just after this encoding, and None starts it at
        // the top. That lets a caller reject a result and ask for the next one. An encoding that
        // is last in the list, or not in it at all, leaves no candidate, and the answer is None.
        TextEncoding after;
        TextEncoding expected;
    } cases[] = {
        {"empty file passes the first candidate", QByteArray(), TextEncoding::None, TextEncoding::ASCII},
        {"plain ASCII", "a,b,c\n", TextEncoding::None, TextEncoding::ASCII},
        {"UTF-8 without mark", cafe.toUtf8(), TextEncoding::None, TextEncoding::UTF8},
        {"UTF-8 with mark: the mark rule", QByteArray("\xEF\xBB\xBF") + cafe.toUtf8(), TextEncoding::None, TextEncoding::UTF8},
        {"Windows-1252", QByteArray("Caf\xE9;Preis \x80;1\n"), TextEncoding::None, TextEncoding::WindowsCP1252},
        {"UTF-16LE with mark: the units without mark lose it, the marked form keeps it", utf16le(cafe, true), TextEncoding::None,
         TextEncoding::UTF16},
        {"UTF-16LE without mark", utf16le(QString::fromUtf8("\xe2\x82\xac"), false), TextEncoding::None, TextEncoding::UTF16LittleEndian},
        {"UTF-16 with mark on resume after it", utf16le(cafe, true), TextEncoding::UTF16, TextEncoding::WindowsCP1252},
        {"Latin 1 text that is not Shift_JIS", QByteArray("Caf\xE9 M\xFCller"), TextEncoding::None, TextEncoding::WindowsCP1252},
        {"resume after the last real candidate", "abc", TextEncoding::ISOLatin1, TextEncoding::None},
        {"resume after a number not in the list", "abc", TextEncoding::WindowsCP1250, TextEncoding::None},
        {"8-bit text resumed after Mac OS Roman", QByteArray("\xE9\xFF"), TextEncoding::MacOSRoman, TextEncoding::ISOLatin1},
    };
    // A candidate passes when decoding and encoding again gives back the same bytes. That is why
    // UTF-16 text with a mark ends at UTF16, which writes the mark again, and why the euro sign
    // without a mark, bytes AC 20, ends at the little-endian form.
    for (const auto& c : cases)
        EXPECT_EQ(TextEncodingDetector::detectEncoding(c.bytes, c.after), c.expected) << c.name;

    // The mark helps to choose the encoding but is not part of the text handed on; otherwise the
    // first field of an import would begin with an invisible character.
    const auto withMark = TextEncodingDetector::detectText(QByteArray("\xEF\xBB\xBF") + cafe.toUtf8(), TextEncoding::None);
    EXPECT_EQ(withMark.text, cafe);
    EXPECT_EQ(TextEncodingDetector::detectText(utf16le(cafe, true), TextEncoding::None).text, cafe);
    EXPECT_EQ(TextEncodingDetector::encode(cafe, TextEncoding::UTF16), utf16le(cafe, true));  // the mark written back
    // Strict converters: what a candidate cannot map fails it instead of being replaced.
    EXPECT_FALSE(TextEncodingDetector::reencodingTest(QByteArray("\xC3\x28"), TextEncoding::UTF8));
    // ASCII ends at 0x7F, so this byte already fails it.
    EXPECT_FALSE(TextEncodingDetector::reencodingTest(QByteArray("\x80"), TextEncoding::ASCII));
}

TEST(TextEncodingDetection, ByteScannersAsOneTable)
{
    const QList<quint64> all{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 21, 30};
    // Empty data gives no detector a reason to refuse, so the complete list comes back, in this
    // order.
    EXPECT_EQ(NSStringEncodingDetector::validEncodingsForData(QByteArray()), all);
    // A line feed among plain letters is enough to rule out the others; at most number 10, the
    // UTF-16 detector, may remain.
    const auto withLineFeed = NSStringEncodingDetector::validEncodingsForData(QByteArray("ab\ncd"));
    EXPECT_TRUE(withLineFeed.isEmpty() || withLineFeed == QList<quint64>{10});
    // 16 is missing from the list above, so there is no detector to return.
    EXPECT_FALSE(NSStringEncodingDetector::detectorWithData("x", 16));

    // Samples with zero bytes pass their length, because a plain literal would end at the first
    // zero. The sample that goes on with ab is split into two literals, since a and b are hex
    // digits and would be drawn into the escape before them.
    struct Case {
        const char* name;
        quint64 encoding;
        QByteArray bytes;
        // True means that the detector got through all the bytes without a refusal. A sequence
        // left open at the end also counts as refused, as with the lone UTF-8 lead byte C3.
        bool accepted;
    } cases[] = {
        {"UTF-16 mark FE FF is a noncharacter on its second step", 10, QByteArray("\xFE\xFF\x41\x00", 4), false},
        {"UTF-16 little-endian with mark", 10, QByteArray("\xFF\xFE\x41\x00\x42\x00", 6), true},
        {"ISO-2022-JP: ASCII escape while in ASCII", 21, QByteArray("\x1B\x28\x42" "ab"), false},
        {"ISO-2022-JP: kanji in and out", 21, QByteArray("a\x1B\x24\x42\x30\x21\x1B\x28\x42z"), true},
        {"Shift_JIS needs pairs", 8, QByteArray("\x82\xA0"), true},
        {"Shift_JIS rejects ASCII", 8, QByteArray("a"), false},
        {"Windows-1252 gap 0x81", 12, QByteArray("a\x81"), false},
        {"Latin 1 rejects C1 controls", 5, QByteArray("\x85"), false},
        {"UTF-8 lead byte without its trail", 4, QByteArray("\xC3"), false},
        {"UTF-8 two-byte sequence", 4, QByteArray("\xC3\xA9"), true},
    };
    // The returned detector is used without a test for null, so a new row must name an encoding
    // from the list above.
    for (const auto& c : cases)
        EXPECT_EQ(NSStringEncodingDetector::detectorWithData(c.bytes, c.encoding)->acceptData(), c.accepted) << c.name;
}

TEST(SimilarPayees, WorkedExamples)
{
    auto& detector = SimilarPayeesDetector::sharedInstance();
    // Unrelated names that make the shared part rare. With them, one of the four names other than
    // the raw one begins with the shared part and it is proposed; without them it is one of one,
    // and the part is too common to tell payees apart.
    const QStringList others{QStringLiteral("SHELL 12"), QStringLiteral("REWE MARKT"), QStringLiteral("DB BAHN")};
    // The stored name has a no-break space where the raw name has a plain one. The two must match,
    // and the proposal comes back with the plain space.
    const QString nbsp = QStringLiteral("CORNER") + QChar(0x00A0) + QStringLiteral("SHOP");
    struct Case {
        const char* name;
        QString raw;
        QStringList file;
        QStringList db;
        // An empty optional means that there is no proposal. The lower-case row shows that the
        // shared prefix is found regardless of case and is cut from the raw name, in its spelling;
        // 21 shared characters are enough there and 19 are not.
        std::optional<QString> expected;
    } cases[] = {
        {"existing name contained", "IKEA STORE 123", {}, {"IKEA"}, QStringLiteral("IKEA")},
        {"short existing name as a whole word", "BP 4711 HAMBURG", {}, {"BP"}, QStringLiteral("BP")},
        {"short existing name inside a word", "BPX STATION", {}, {"BP"}, std::nullopt},
        {"longer existing names first", "AMAZON MARKETPLACE DE", {}, {"AMAZON", "AMAZON MARKETPLACE"}, QStringLiteral("AMAZON MARKETPLACE")},
        {"no-break space folded", "CORNER SHOP 17", {}, {nbsp}, QStringLiteral("CORNER SHOP")},
        {"trailing numbers differ", "AMAZON MKTPLACE 4821", QStringList{"AMAZON MKTPLACE 4821", "AMAZON MKTPLACE 9007"} + others, {},
         QStringLiteral("AMAZON MKTPLACE")},
        {"most other names begin with the part", "AMAZON MKTPLACE 4821", {"AMAZON MKTPLACE 4821", "AMAZON MKTPLACE 9007"}, {}, std::nullopt},
        {"long shared prefix", "ABCDEFGHIJKLMNOPQRSTU-XYZ1", {}, {"abcdefghijklmnopqrstu+QQQ2"}, QStringLiteral("ABCDEFGHIJKLMNOPQRSTU")},
        {"prefix of 19 is not enough", "ABCDEFGHIJKLMNOPQRS-XYZ12", {}, {"ABCDEFGHIJKLMNOPQRS+QQQ22"}, std::nullopt},
        {"the raw name never matches itself", "SOLO PAYEE 1", {"SOLO PAYEE 1"}, {}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(detector.nilOrCommonPartOfPayeeName(c.raw, c.file, c.db), c.expected) << c.name;
    // This variant gives back the raw name when nothing is found, so its caller always has a name
    // to use.
    EXPECT_EQ(detector.theSamePayeeNameOrCommonPartOfPayeeName(QStringLiteral("NOTHING ALIKE"), {}, {QStringLiteral("IKEA")}),
              QStringLiteral("NOTHING ALIKE"));

    // Positions count the pieces between spaces: A, 12, B, 3. The last piece that is not a number
    // is B at 2, so the numbers after it begin at 3; the 12 before it does not count.
    EXPECT_EQ(detector.indexOfFirstDigitSubstringAfterLastNonDigitSubstringInString(QStringLiteral("A 12 B 3")), 3);
    EXPECT_EQ(detector.indexOfFirstDigitSubstringAfterLastNonDigitSubstringInString(QStringLiteral("A")), SimilarPayeesDetector::NSNotFound);
    // NSNotFound from the search above can be passed on directly and gives no text, instead of
    // being taken as a huge count.
    EXPECT_EQ(detector.stringFormedFromFirstSeparatedBySpaceSubstringsCount(SimilarPayeesDetector::NSNotFound, QStringLiteral("A B")),
              std::nullopt);
    // Both trailing pieces go, so #4 counts as a number despite its sign.
    EXPECT_EQ(detector.commonPartOfPayeeNameWithoutAllDigitSubstringsFromLastNonDigitSubstring(QStringLiteral("SHOP 12 #4")),
              QStringLiteral("SHOP"));
    EXPECT_TRUE(detector.isDigitString(QStringLiteral("1.234,50")));
    // Splitting at spaces drops empty pieces, so doubled or outer spaces do not shift the
    // positions. Splitting at another separator keeps them, because there an empty piece is an
    // empty field.
    EXPECT_EQ(SimilarPayeesDetector::componentsOfString(QStringLiteral(" a  b "), QStringLiteral(" ")), (QStringList{"a", "b"}));
    EXPECT_EQ(SimilarPayeesDetector::componentsOfString(QStringLiteral("a,,b"), QStringLiteral(",")), (QStringList{"a", "", "b"}));
}

} // namespace
