/*
 * Tests free functions for text: trimming, counting, splitting delimited lines, detecting and
 * decoding encodings, searching without regard to case or accents, and escaping for scripts.
 * Tables pair an input with its expected result, and a failing case prints its input or name.
 * Several encoding samples are built from one text, so detection and decoding are checked against
 * the same characters. Search is tested by two routes that must agree: direct comparison, and
 * matching texts folded beforehand.
 */
#include "core/foundation/StringExtensions.h"

#include <gtest/gtest.h>

namespace {

TEST(StringExtensions, TrimCountAndImageNames)
{
    EXPECT_EQ(trimWhitespace(QStringLiteral(" \t a b \r\n")), "a b");
    // No-break space and the line separator U+2028 count as white space too.
    EXPECT_EQ(trimWhitespace(QString(QChar(0x00A0)) + "x" + QChar(0x2028)), "x");
    EXPECT_EQ(countOccurencesOfString(QStringLiteral("aXbXc"), QStringLiteral("X")), 2);
    // An empty search text counts as 0 matches, not one at each position.
    EXPECT_EQ(countOccurencesOfString(QStringLiteral("aXbXc"), QString()), 0);
    EXPECT_EQ(countOccurencesOfString(QStringLiteral("ababab"), QStringLiteral("ab")), 3);
    EXPECT_EQ(imageBaseFileName(QStringLiteral("icon_bank@2x.png")), "icon_bank");
    // The extension is taken out even when it isn't at the end: "a.jpgb" loses ".jpg" and keeps
    // the b.
    EXPECT_EQ(imageBaseFileName(QStringLiteral("a.jpgb")), "ab");
}

struct SplitCase {
    QString line;
    QStringList fields;
};

TEST(StringExtensions, SplittingFollowsQuotedFieldRules)
{
    // Spaces around unquoted fields are dropped. A separator at the end adds an empty field, so
    // "a,b," has three, but an empty line has none. A quote left open runs to the end of the line
    // and takes in the separators.
    const SplitCase cases[] = {
        {"a,\"b,c\",d", {"a", "b,c", "d"}},
        {"a,,b", {"a", "", "b"}},
        {"a,b,", {"a", "b", ""}},
        {"", {}},
        {" a , b ", {"a", "b"}},
        {"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},   // "" inside quotes is one quote
        {"\"\"\"\"", {"\""}},
        {"\"\",z", {"", "z"}},
        {"\"unterminated,x", {"unterminated,x"}},
        {"one", {"one"}},
    };
    for (const SplitCase& c : cases)
        EXPECT_EQ(splitStringByCharacter(QLatin1Char(','), c.line), c.fields) << c.line.toStdString();
    EXPECT_EQ(splitStringByCharacter(QLatin1Char(';'), QStringLiteral("1;\"2;3\";4")), QStringList({"1", "2;3", "4"}));
    // Two tabs in a row hold an empty field between them, so the separator must not be trimmed
    // away as white space.
    EXPECT_EQ(splitStringByCharacter(QLatin1Char('\t'), QStringLiteral("a\t\tb")), QStringList({"a", "", "b"}));
}

TEST(StringExtensions, EncodingDetection)
{
    const QString text = QStringLiteral("Caf\u00e9 cr\u00e8me br\u00fbl\u00e9e, 12,50");
    struct Case {
        QByteArray data;
        TextEncoding expected;
    };
    QByteArray utf16le("\xFF\xFE", 2);
    // utf16() gives the string's units in the machine's byte order, two bytes each, so this sample
    // is little-endian on a little-endian machine.
    utf16le += QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    QByteArray utf16be("\xFE\xFF", 2);
    // Writes the high byte first on any machine: U+00E9 becomes 00 E9.
    for (QChar c : text) {
        utf16be += char(c.unicode() >> 8);
        utf16be += char(c.unicode() & 0xFF);
    }
    const QByteArray latin1 = text.toLatin1();
    // 0x80, 0x93 and 0x94 are control codes in Latin-1 but printable in Windows-1252.
    QByteArray cp1252 = latin1 + "\x80 \x93quoted\x94";  // euro sign and curly quotes
    const QByteArray eucjp = decodeTextData(QByteArray(), TextEncoding::UTF8).toUtf8();  // empty
    // The ISO-2022-JP sample has only 7-bit bytes and so is valid UTF-8 as well; its escape
    // sequences have to be noticed before UTF-8 is accepted.
    const Case cases[] = {
        {QByteArray("\xEF\xBB\xBF") + text.toUtf8(), TextEncoding::UTF8},
        {utf16le, TextEncoding::UTF16LittleEndian},
        {utf16be, TextEncoding::UTF16BigEndian},
        {text.toUtf8(), TextEncoding::UTF8},
        {QByteArray("plain ascii, 1.5"), TextEncoding::UTF8},
        {cp1252, TextEncoding::WindowsCP1252},
        {latin1, TextEncoding::WindowsCP1252},  // the same characters in both
        {QByteArray("\x1b$B$3$s$K$A$O\x1b(B abc"), TextEncoding::ISO2022JP},
        {QByteArray("caf\x8e \x81"), TextEncoding::MacOSRoman},  // bytes Windows-1252 leaves undefined
    };
    for (const Case& c : cases)
        EXPECT_EQ(detectEncodingForData(c.data), c.expected) << c.data.toHex().toStdString();
    EXPECT_TRUE(eucjp.isEmpty());

    // Japanese in EUC-JP: long enough for the detector to be sure.
    const QByteArray euc = QByteArray::fromHex(
        "c6fccbdcb8eccee3cabfa1a2a4b3a4f3a4cba4c1a4cfa1a3c5ecb5fea4cfc6fccbdca4cec3d3b3a4c5d4bbd4a4c7a4b9a1a3"
        "b6e4b9d4a4ceb8fdbaa6a4cbc6fecbdca4b7a4dea4b7a4bfa1a3bbd9a4a4a4cfc5ecb5fea4c7a4b9a1a3");
    EXPECT_EQ(detectEncodingForData(euc), TextEncoding::EUCJP);

    // The byte order mark is not part of the decoded text.
    EXPECT_EQ(decodeTextData(utf16le, TextEncoding::UTF16LittleEndian), text);
    EXPECT_EQ(decodeTextData(utf16be, TextEncoding::UTF16BigEndian), text);
    EXPECT_EQ(decodeTextData(QByteArray("\xEF\xBB\xBF") + text.toUtf8(), TextEncoding::UTF8), text);
    // Windows-1252 uses one byte per character, so the first text.size() characters are the shared
    // text, before the added euro sign and quotes.
    EXPECT_EQ(decodeTextData(cp1252, TextEncoding::WindowsCP1252).left(text.size()), text);
    // 0xC3 opens a two-byte sequence and 0x28 can't continue it; this invalid input gives a null
    // string instead of replacement characters.
    EXPECT_TRUE(decodeTextData(QByteArray("\xC3\x28"), TextEncoding::UTF8).isNull());
}

TEST(StringExtensions, ContainmentIgnoresCaseAndAccents)
{
    EXPECT_TRUE(containSubStringDecomposed(QStringLiteral("Caf\u00e9"), QStringLiteral("cafe")));
    EXPECT_TRUE(containSubStringDecomposed(QStringLiteral("caf\u00e9"), QStringLiteral("CAF")));
    EXPECT_TRUE(containSubStringDecomposed(QStringLiteral("Cafe\u0301 noir"), QStringLiteral("CAF\u00c9")));  // decomposed e
    EXPECT_TRUE(containSubStringDecomposed(QStringLiteral("M\u00fcller GmbH"), QStringLiteral("muller")));
    EXPECT_TRUE(containSubStringDecomposed(QStringLiteral("\uff21\uff22\uff23 store"), QStringLiteral("abc")));  // full-width
    EXPECT_FALSE(containSubStringDecomposed(QStringLiteral("Caf\u00e9"), QStringLiteral("tea")));
    // An empty needle is found even in an empty text.
    EXPECT_TRUE(containSubStringDecomposed(QString(), QString()));
    EXPECT_TRUE(containSubStringDecomposed(QStringLiteral("x"), QString()));
    EXPECT_FALSE(containSubStringDecomposed(QString(), QStringLiteral("x")));
}

// Lists fold their names once and match in memory; the folded match must
// answer as the collator-based one does for the spellings users type.
TEST(StringExtensions, FoldedContainmentAgreesWithTheDecomposedOne)
{
    struct Case {
        const char* name;
        QString text, needle;
        bool found;
    };
    const Case cases[] = {
        {"accent blind", QStringLiteral("Caf\u00e9"), QStringLiteral("cafe"), true},
        {"upper accented", QStringLiteral("CAF\u00c9"), QStringLiteral("cafe"), true},
        {"decomposed text", QStringLiteral("Cafe\u0301 noir"), QStringLiteral("CAF\u00c9"), true},
        {"composed needle", QStringLiteral("cafe\u0301"), QStringLiteral("caf\u00e9"), true},
        {"umlaut", QStringLiteral("M\u00fcller GmbH"), QStringLiteral("muller"), true},
        {"full width", QStringLiteral("\uff21\uff22\uff23 store"), QStringLiteral("abc"), true},
        {"ligature fi", QStringLiteral("\ufb01nance"), QStringLiteral("fi"), true},
        {"ligature needle", QStringLiteral("Office"), QStringLiteral("o\ufb03"), true},
        {"sharp s", QStringLiteral("Stra\u00dfe"), QStringLiteral("STRASSE"), true},
        {"other word", QStringLiteral("Caf\u00e9"), QStringLiteral("tea"), false},
        {"empty needle", QStringLiteral("x"), QString(), true},
        {"empty text", QString(), QStringLiteral("x"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(containSubStringDecomposed(c.text, c.needle), c.found) << c.name;
        // Both sides are folded before matching. The sharp s has to fold to the same text as "SS",
        // and a ligature has to open into its letters for "fi" to be found.
        EXPECT_EQ(containFoldedSubString(foldedForDecomposedSearch(c.text), foldedForDecomposedSearch(c.needle)), c.found) << c.name;
    }
}

TEST(StringExtensions, ScriptEscape)
{
    EXPECT_EQ(stringEscapedForJavasacript(QStringLiteral("it's")), "it\\'s");
    EXPECT_EQ(stringEscapedForJavasacript(QStringLiteral("say \"hi\"")), "say \\\"hi\\\"");
    EXPECT_EQ(stringEscapedForJavasacript(QStringLiteral("a\\b")), "a\\\\b");
    // A newline becomes a numeric escape with four uppercase hex digits, 000A, not the short form.
    EXPECT_EQ(stringEscapedForJavasacript(QStringLiteral("a\nb")), "a\\u000Ab");
    EXPECT_EQ(stringEscapedForJavasacript(QStringLiteral("caf\u00e9")), "caf\\u00E9");
    EXPECT_EQ(stringEscapedForJavasacript(QStringLiteral("</script>")), "</script>");
    // A character beyond U+FFFF is two UTF-16 units, and each gets its own escape.
    EXPECT_EQ(stringEscapedForJavasacript(QString::fromUtf8("\xF0\x9F\x92\xB0")), "\\uD83D\\uDCB0");
}

} // namespace
