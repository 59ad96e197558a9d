/*
 * Runs a table of short texts through the CSV reader and compares what its delegate hears with an
 * expected transcript. The delegate turns each callback into a few characters of one string, so a
 * single comparison covers the fields, their order, the line starts and the way the parse ended.
 */
#include "platform/foundation/CSVReader.h"

#include <gtest/gtest.h>

namespace {

// What the delegate heard, as one text: "|" before each line, fields in
// brackets, "!" for a failure and "." for the end of the document.
class Transcript : public CSVReaderDelegate {
public:
    QString text;
    void parserDidBeginLine(qint64) override { text += QLatin1Char('|'); }
    void parserDidReadField(const QString& field, qint64 index) override
    {
        // The index restarts at 0 on each line. The field is filled in last, so a percent sign
        // followed by a digit inside it is not taken for a placeholder.
        text += QStringLiteral("%1[%2]").arg(index).arg(field);
    }
    void parserDidFailWithError(const Error&) override { text += QLatin1Char('!'); }
    void parserDidEndDocument() override { text += QLatin1Char('.'); }
};

struct Case {
    const char* name;
    const char* text;
    // For "a\n" this would be "|0[a]|.": a final line end still opens one more line, without
    // fields. An open quote delivers its field, then "!" and no ".".
    const char* heard;
};

// Lines with quotes, escapes and line ends in awkward places.
const Case kCases[] = {
    {"plain fields", "a,b,c", "|0[a]1[b]2[c]."},
    {"empty text", "", "|."},
    {"empty fields", ",,", "|0[]1[]2[]."},
    {"line ends of three kinds", "a\nb\r\nc\rd\n", "|0[a]|0[b]|0[c]|0[d]|."},
    {"quoted delimiter and line end", "\"x,y\",\"1\n2\",z", "|0[x,y]1[1\n2]2[z]."},
    {"doubled quote inside quotes", "\"say \"\"hi\"\"\",b", "|0[say \"hi\"]1[b]."},
    {"quote inside a plain field", "ab\"c\"d,e", "|0[ab\"c\"d]1[e]."},
    {"quoted text then plain text", "\"ab\"cd,e", "|0[abcd]1[e]."},
    {"backslash escapes", "a\\,b,c\\\\d,\"q\\\"r\"", "|0[a,b]1[c\\d]2[q\"r]."},
    {"backslash at the very end", "a,b\\", "|0[a]1[b\\]."},
    {"spaces are kept", " a , b ", "|0[ a ]1[ b ]."},
    {"quote left open", "a,\"bc\nd", "|0[a]1[bc\nd]!"},
    {"escaped line end", "a\\\nb,c\r\n\"d\r\ne\"", "|0[a\nb]1[c]|0[d\r\ne]."},
    {"tab delimiter is text here", "a\tb,c", "|0[a\tb]1[c]."},
    {"long plain field", "0123456789abcdefghij0123456789abcdefghij,x", "|0[0123456789abcdefghij0123456789abcdefghij]1[x]."},
};

} // namespace

TEST(CSVReader, AwkwardLinesReadAsTheySay)
{
    for (const Case& c : kCases) {
        Transcript heard;
        CSVReader reader(QString::fromUtf8(c.text), QLatin1Char(','));
        reader.setDelegate(&heard);
        reader.parse();
        EXPECT_EQ(heard.text, QString::fromUtf8(c.heard)) << c.name;
    }
}
