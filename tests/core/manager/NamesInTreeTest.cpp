// Names the system speaks are defined once, and these tests read core/ and
// app/ to keep it so:
// - every event name and notification key is spelled only in
//   core/manager/TalloraEvents.h: a copy elsewhere would keep compiling after
//   the name changed, and the event would silently stop arriving;
// - stored codes (transaction statuses and kinds) are compared by name, never
//   as bare integers.
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

const QString kSourceRoot = QStringLiteral(TALLORA_SOURCE_DIR);
const QString kEventsHeader = QStringLiteral("core/manager/TalloraEvents.h");

QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The code of a line, without a trailing comment: comments may quote a name
// to say what a function posts.
QString codeOf(const QString& line)
{
    const qsizetype comment = line.indexOf(QLatin1String("//"));
    return comment < 0 ? line : line.left(comment);
}

// Calls `visit(relative path, line number, code)` for every line of core/ and
// app/, comments left out.
template <typename Visit>
void forEachSourceLine(Visit visit)
{
    for (const QString& folder : {QStringLiteral("core"), QStringLiteral("app")}) {
        QDirIterator it(kSourceRoot + QLatin1Char('/') + folder, {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString relative = path.mid(kSourceRoot.size() + 1);
            const QStringList lines = readAll(path).split(QLatin1Char('\n'));
            for (int i = 0; i < lines.size(); ++i)
                visit(relative, i + 1, codeOf(lines[i]));
        }
    }
}

QStringList namesInHeader()
{
    QStringList names;
    static const QRegularExpression literal(QStringLiteral("QStringLiteral\\(\"([^\"]+)\"\\)"));
    auto it = literal.globalMatch(readAll(kSourceRoot + QLatin1Char('/') + kEventsHeader));
    while (it.hasNext())
        names << it.next().captured(1);
    return names;
}

} // namespace

TEST(EventNamesInTree, HeaderHoldsTheNames)
{
    const QStringList names = namesInHeader();
    EXPECT_TRUE(names.contains(QStringLiteral("Account ballance changed")));
    EXPECT_TRUE(names.contains(QStringLiteral("statusBeforeChange")));
    EXPECT_EQ(names.size(), QSet<QString>(names.begin(), names.end()).size()) << "a text is defined twice";
}

TEST(EventNamesInTree, NoCopyOfANameInCoreOrApp)
{
    const QStringList names = namesInHeader();
    ASSERT_FALSE(names.isEmpty());
    QStringList copies;
    forEachSourceLine([&](const QString& file, int line, const QString& text) {
        if (file == kEventsHeader)
            return;
        for (const QString& name : names)
            if (text.contains(QLatin1Char('"') + name + QLatin1Char('"')))
                copies << QStringLiteral("%1:%2: \"%3\"").arg(file).arg(line).arg(name);
    });
    EXPECT_TRUE(copies.isEmpty()) << "event names spelled outside " << kEventsHeader.toStdString() << ":\n"
                                  << copies.join(QLatin1Char('\n')).toStdString();
}

TEST(StoredCodesInTree, NoBareStatusOrKindComparison)
{
    struct Case {
        const char* what;
        QRegularExpression pattern;
    };
    const Case cases[] = {
        {"status compared with a number", QRegularExpression(QStringLiteral("status\\(\\)\\s*[!=]=\\s*\\d"))},
        {"status set to a number", QRegularExpression(QStringLiteral("setStatus\\(\\d"))},
        {"kind compared with a number", QRegularExpression(QStringLiteral("->type\\(\\)\\s*[!=]=\\s*\\d"))},
        {"display mode compared with a number", QRegularExpression(QStringLiteral("DisplayMode\\(\\)\\.value_or\\(0\\)\\s*[!=]=\\s*\\d"))},
    };
    QStringList found;
    forEachSourceLine([&](const QString& file, int line, const QString& text) {
        for (const Case& c : cases)
            if (c.pattern.match(text).hasMatch())
                found << QStringLiteral("%1:%2: %3: %4").arg(file).arg(line).arg(QString::fromLatin1(c.what), text.trimmed());
    });
    EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
}
