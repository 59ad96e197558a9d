/*
 * Checks the text escaping used for URLs and XML, the two kinds of POST request built from a map
 * of parameters, and the lookup of nested values by a dotted path. The escaping tests pair each
 * encoder with its decoder where there is one and show which inputs come back unchanged. The
 * request tests rely on the same escaping, since the form body is made of escaped values. No
 * request is sent; the finished objects are inspected.
 */
#include "core/foundation/URLHelper.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {
// Literals are read as UTF-8, which the accented and Japanese samples need to arrive as the
// intended characters.
QString S(const char* s) { return QString::fromUtf8(s); }
}

TEST(URLHelper, HttpSpecialCharacters)
{
    const QString specials = URLHelper::httpSpecialCharactersString();
    EXPECT_EQ(specials.size(), 26);
    EXPECT_EQ(specials, S(" $&`:<>[]{}\"+#%@/;=?\\^|~',"));
    // Every special character is escaped, as are characters a URL cannot hold.
    for (QChar c : specials)
        EXPECT_TRUE(URLHelper::addHTTPSpecialChars(QString(c)).startsWith(QLatin1Char('%'))) << QString(c).toStdString();
    EXPECT_EQ(URLHelper::addHTTPSpecialChars(S("x y")), S("x%20y"));
    EXPECT_EQ(URLHelper::addHTTPSpecialChars(S("1&2")), S("1%262"));
    EXPECT_EQ(URLHelper::addHTTPSpecialChars(S("100%")), S("100%25"));
    // These marks are outside the special set and stay as they are. escapeNonLatinChars is
    // stricter and turns the hyphen into %2D.
    EXPECT_EQ(URLHelper::addHTTPSpecialChars(S("a-b_c.d!*()")), S("a-b_c.d!*()"));
    // Escaping works on UTF-8 bytes, so é becomes two escapes, C3 and A9, while the line feed
    // becomes one.
    EXPECT_EQ(URLHelper::addHTTPSpecialChars(S("é\n")), S("%C3%A9%0A"));
}

TEST(URLHelper, LatinEscapingAndUnescaping)
{
    EXPECT_EQ(URLHelper::escapeNonLatinChars(S("Tag1")), S("Tag1"));
    EXPECT_EQ(URLHelper::escapeNonLatinChars(S("é")), S("%C3%A9"));
    EXPECT_EQ(URLHelper::escapeNonLatinChars(S("a b-c")), S("a%20b%2Dc"));
    EXPECT_EQ(&URLHelper::latinCharsAndNumsCharacterSet(), &URLHelper::latinCharsAndNumsCharacterSet());
    for (const char* text : {"Tag1", "é", "Ferien 2024 / Spanien", "日本", "100%"})
        EXPECT_EQ(URLHelper::unEscapeChars(URLHelper::escapeNonLatinChars(S(text))).value_or(S("<none>")), S(text));
    EXPECT_EQ(URLHelper::unEscapeChars(S("plain")).value_or(QString()), S("plain"));
    // A percent sign needs two hex digits after it. A single bad escape fails the whole text
    // instead of passing through as typed.
    for (const char* bad : {"%", "%4", "%zz", "abc%G1", "%C3"})  // the last is not UTF-8
        EXPECT_FALSE(URLHelper::unEscapeChars(S(bad)).has_value()) << bad;
}

TEST(URLHelper, XmlEscapingRoundTrip)
{
    EXPECT_EQ(URLHelper::addXMLSpecialChars(S("a&b<c>d\"e'f")), S("a&amp;b&lt;c&gt;d&quot;e&apos;f"));
    // CR and LF together give one &#10;, the tab is kept, and the control character 0x01 is
    // dropped because XML 1.0 cannot hold it.
    EXPECT_EQ(URLHelper::addXMLSpecialChars(S("line1\r\nline2\tx\x01y")), S("line1&#10;line2\txy"));
    // Text that already looks escaped is escaped again; otherwise decoding would turn the typed
    // &lt; into a bare <.
    EXPECT_EQ(URLHelper::addXMLSpecialChars(S("&lt;")), S("&amp;lt;"));
    // A text with nothing to escape comes back as it is, one bad character anywhere is still taken out.
    for (const char* text : {"", "Caf\xc3\xa9 12.50\tx", "\x7f~"})
        EXPECT_EQ(URLHelper::addXMLSpecialChars(S(text)), S(text)) << text;
    EXPECT_EQ(URLHelper::addXMLSpecialChars(S("ab\x01")), S("ab"));
    EXPECT_EQ(URLHelper::addXMLSpecialChars(S("\nab")), S("&#10;ab"));
    // Decoding happens in one pass: what the user typed comes back as typed.
    EXPECT_EQ(URLHelper::replaceXMLSpecialChars(S("&amp;lt;")), S("&lt;"));
    EXPECT_EQ(URLHelper::replaceXMLSpecialChars(S("&quot;&amp;&apos;&lt;&gt;")), S("\"&'<>"));
    // The five named entities are decoded. Numeric references, unknown names and an entity without
    // its semicolon stay as text, so a line break written as &#10; does not come back through this
    // call.
    EXPECT_EQ(URLHelper::replaceXMLSpecialChars(S("&#10; & &unknown; &amp")), S("&#10; & &unknown; &amp"));
    for (const char* text : {"&lt;", "Tom & Jerry's <b>", "&amp;amp;", "\"quoted\""})
        EXPECT_EQ(URLHelper::replaceXMLSpecialChars(URLHelper::addXMLSpecialChars(S(text))), S(text)) << text;
}

TEST(URLHelper, RequestShapes)
{
    const URLRequest form = URLHelper::postUrlRequestWithBaseAddress(
        S("https://sync.invalid/api"), QVariantMap{{S("b"), S("1&2")}, {S("a"), S("x y")}}, S("Agent/2"));
    EXPECT_EQ(form.HTTPMethod(), QByteArray("POST"));
    // QVariantMap is ordered by key, so a precedes b although b was listed first. The length is
    // counted after escaping: 7 bytes for each pair plus the ampersand make 15.
    EXPECT_EQ(form.HTTPBody(), QByteArray("a=x%20y&b=1%262"));
    EXPECT_EQ(form.valueForHTTPHeaderField("content-length"), QByteArray("15"));
    EXPECT_EQ(form.timeoutInterval(), 1200);
    EXPECT_EQ(form.cachePolicy(), URLRequest::CachePolicy::ReloadIgnoringLocalAndRemoteCacheData);
    EXPECT_EQ(form.valueForHTTPHeaderField("User-Agent"), QByteArray("Agent/2"));
    EXPECT_TRUE(URLHelper::postUrlRequestWithBaseAddress(S("https://x.invalid"), QVariantMap{}).valueForHTTPHeaderField("User-Agent").isNull());

    const URLRequest multi = URLHelper::postUrlRequestWithBaseAddressBoundary(
        S("https://sync.invalid/api"), QVariantMap{{S("ratio"), 0.1}, {S("on"), true}});
    EXPECT_EQ(multi.timeoutInterval(), 30);
    EXPECT_FALSE(multi.HTTPShouldHandleCookies());
    EXPECT_EQ(multi.cachePolicy(), URLRequest::CachePolicy::ReloadIgnoringLocalCacheData);
    // In the multipart form the values are not percent-escaped; a number is written in its short
    // form and true becomes 1.
    EXPECT_TRUE(multi.HTTPBody().contains("name=\"ratio\"\r\n\r\n0.1\r\n"));
    EXPECT_TRUE(multi.HTTPBody().contains("name=\"on\"\r\n\r\n1\r\n"));
}

TEST(DictionaryHelper, ObjectForPath)
{
    const QVariantMap d{{S("a"), QVariantMap{{S("b"), QVariantMap{{S("c"), 3}}}, {S("list"), QVariantList{1, 2}}}},
                        {S("top"), S("t")}};
    EXPECT_EQ(objectForPath(d, S("a.b.c")).toInt(), 3);
    EXPECT_EQ(objectForPath(d, S("top")).toString(), S("t"));
    // An unknown step gives an invalid QVariant. So does a path that goes on below a list or a
    // plain value, while a list at the end of the path is returned whole.
    EXPECT_FALSE(objectForPath(d, S("a.x")).isValid());
    EXPECT_FALSE(objectForPath(d, S("a.list.b")).isValid());  // a step meets a list
    EXPECT_FALSE(objectForPath(d, S("top.more")).isValid());
    EXPECT_EQ(objectForPath(d, S("a.list")).toList().size(), 2);
}
