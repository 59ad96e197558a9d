// The small XML tree: writing, escaping once, reading back, and failing as a
// whole on a broken text.
#include "core/dashboards/TLXMLNode.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// The declaration and its newline come from fullXML() alone; xml() writes just the elements. The
// single-quoted attributes checked here are why an apostrophe in a value has to be escaped.
TEST(XMLTreeTest, WritesElementsOnOneLine)
{
    TLXMLDocument doc;
    EXPECT_EQ(doc.fullXML(), QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"));
    TLXMLNode* a = doc.openTag(QStringLiteral("a"));
    // An attribute name is kept once per node: the second call replaces 37 with 38, so
    // attributes() later counts one entry.
    a->addAttributeInteger(QStringLiteral("n"), 37)->addAttribute(QStringLiteral("n"), QStringLiteral("38"));
    // A null name adds nothing but still returns the node, so a call chain can go on.
    EXPECT_EQ(a->addAttribute(QString(), QStringLiteral("x")), a);
    // closeTag() returns the parent, which makes "t" a sibling of "empty" and not its child.
    a->openTag(QStringLiteral("empty"))->closeTag()->openTag(QStringLiteral("t"))->addInnearText(QStringLiteral("hi"));
    doc.openTag(QStringLiteral("b"))->addAttribute(QStringLiteral("missing"), std::nullopt);
    EXPECT_EQ(doc.xml(), QStringLiteral("<a n='38'><empty/><t>hi</t></a><b missing=''/>"));
    EXPECT_EQ(a->attributes().size(), 1u);
    EXPECT_EQ(a->closeTag(), &doc);
    // The document has no parent to go up to, so closing it returns the document itself.
    EXPECT_EQ(doc.closeTag(), &doc);
}

TEST(XMLTreeTest, ValuesAreEscapedOnceAndRoundTrip)
{
    // The text holds all five characters XML reserves, plus a newline. The newline has to be
    // written as &#10;, because an XML reader turns a literal one inside an attribute into a
    // space.
    const QString nasty = QStringLiteral("O'Brien & <Sons> \"Ltd\"\nline two");
    TLXMLDocument doc;
    TLXMLNode* e = doc.openTag(QStringLiteral("objectData"));
    e->addAttribute(QStringLiteral("name"), nasty);
    e->openTag(QStringLiteral("note"))->addInnearText(nasty);
    const QString xml = doc.xml();
    EXPECT_TRUE(xml.contains(QStringLiteral("O&apos;Brien &amp; &lt;Sons&gt; &quot;Ltd&quot;&#10;line two")));
    // This sequence would appear if the ampersand that begins an escape were itself escaped again.
    EXPECT_FALSE(xml.contains(QStringLiteral("&amp;amp;")));

    const auto back = TLXMLDocument::parse(xml);
    ASSERT_TRUE(back);
    const auto roots = back->nodeByName(QStringLiteral("objectData"));
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(roots[0]->attributeByName(QStringLiteral("name"))->value(), nasty);
    EXPECT_EQ(roots[0]->nodeByName(QStringLiteral("note")).at(0)->data(), nasty);
    // Written again, the record is the same text: nothing is escaped twice.
    EXPECT_EQ(back->xml(), xml);
}

TEST(XMLTreeTest, ParsingKeepsTheNesting)
{
    const auto doc = TLXMLDocument::parse(QStringLiteral("<a><b><c/><c/></b><d/></a>"));
    ASSERT_TRUE(doc);
    const TLXMLNode* a = doc->nodes().at(0);
    ASSERT_EQ(a->nodes().size(), 2u);
    EXPECT_EQ(a->nodes()[0]->name(), QStringLiteral("b"));
    EXPECT_EQ(a->nodes()[1]->name(), QStringLiteral("d"));
    EXPECT_EQ(a->nodes()[0]->nodeByName(QStringLiteral("c")).size(), 2u);
    // Direct children only.
    EXPECT_TRUE(a->nodeByName(QStringLiteral("c")).empty());
    // The parent pointers must be set while reading too, since closeTag() and upward walks depend
    // on them.
    EXPECT_EQ(a->nodes()[0]->parent(), a);
}

TEST(XMLTreeTest, BrokenTextsGiveNoDocument)
{
    // Each text breaks in its own way: nothing at all, a tag cut off, a wrong closing tag, an
    // apostrophe that ends the value early, and an entity nobody declared. The result is null with
    // a filled error, never a partial tree.
    for (const char* text : {"", "<objectData order='37'", "<a><b></a>", "<a x='it's'/>", "<a>&undefined;</a>"}) {
        QString error;
        EXPECT_EQ(TLXMLDocument::parse(QString::fromUtf8(text), &error), nullptr) << text;
        EXPECT_FALSE(error.isEmpty()) << text;
    }
}

TEST(XMLTreeTest, TypedReadersTakeTheLeadingNumber)
{
    struct Case {
        std::optional<QString> value;
        qint64 integer;
        float number;
    };
    // Reading stops at the first character that does not fit: "12abc" gives 12, and "1.500000"
    // gives 1 as an integer but 1.5 as a float. Text without a leading number and a missing value
    // both give 0.
    const Case cases[] = {
        {QStringLiteral("37"), 37, 37.0f}, {QStringLiteral("12abc"), 12, 12.0f}, {QStringLiteral("abc"), 0, 0.0f},
        {QStringLiteral("1.500000"), 1, 1.5f}, {QStringLiteral("-4"), -4, -4.0f}, {std::nullopt, 0, 0.0f},
    };
    for (const Case& c : cases) {
        const TLXMLAttribute a(QStringLiteral("v"), c.value);
        EXPECT_EQ(a.valueInteger(), c.integer) << c.value.value_or(QStringLiteral("(none)")).toStdString();
        EXPECT_EQ(a.valueFloat(), c.number) << c.value.value_or(QStringLiteral("(none)")).toStdString();
    }
    // Floats are written with six decimals, and a missing number becomes an empty value while the
    // attribute itself stays.
    EXPECT_EQ(TLXMLAttribute::withFloat(QStringLiteral("f"), 1.5f).value(), QStringLiteral("1.500000"));
    EXPECT_EQ(TLXMLAttribute::withNumber(QStringLiteral("f"), std::nullopt).xml(), QStringLiteral("f=''"));
}

TEST(XMLTreeTest, RecordsPassXmllint)
{
    TLXMLDocument doc;
    doc.openTag(QStringLiteral("objectData"))->addAttribute(QStringLiteral("v"), QStringLiteral("a'b&c<d>\"e\"\n"));
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("record.xml")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(doc.fullXML().toUtf8());
    f.close();
    QProcess lint;
    lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), f.fileName()});
    // A machine without the tool skips the test; only a started xmllint can make it fail, through
    // a nonzero exit code.
    if (!lint.waitForStarted())
        GTEST_SKIP() << "xmllint is not installed";
    lint.waitForFinished();
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();
}

} // namespace
