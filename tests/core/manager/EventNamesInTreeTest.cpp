// Every event name and notification key is spelled once, in
// core/manager/TalloraEvents.h. A copy of the text elsewhere would keep
// compiling after the name changed, and the event would silently stop
// arriving; this test reads the tree and names any copy it finds.
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

// A path fixed at compile time and read at run time, so the source tree must still be there when
// the test runs.
const QString kSourceRoot = QStringLiteral(TALLORA_SOURCE_DIR);
const QString kEventsHeader = QStringLiteral("core/manager/TalloraEvents.h");

// A file that cannot be opened gives an empty string, the same as an empty file, so callers have
// to check for missing content themselves.
QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QStringList namesInHeader()
{
    QStringList names;
    // Captures the text between the quotes of QStringLiteral("..."). A name written in another
    // form in the header would not be collected and so not be searched for.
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
    // The set drops repeated texts, so the sizes differ as soon as one occurs twice.
    EXPECT_EQ(names.size(), QSet<QString>(names.begin(), names.end()).size()) << "a text is defined twice";
}

TEST(EventNamesInTree, NoCopyOfANameInCoreOrApp)
{
    const QStringList names = namesInHeader();
    // With no names to look for, the search below would find nothing and pass.
    ASSERT_FALSE(names.isEmpty());
    QStringList copies;
    for (const QString& folder : {QStringLiteral("core"), QStringLiteral("app")}) {
        QDirIterator it(kSourceRoot + QLatin1Char('/') + folder, {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The extra 1 skips the slash after the root: "/src/core/a.h" with root "/src" becomes
            // "core/a.h", the form kEventsHeader has.
            const QString relative = path.mid(kSourceRoot.size() + 1);
            if (relative == kEventsHeader)
                continue;
            const QStringList lines = readAll(path).split(QLatin1Char('\n'));
            // The quotes are part of the search, so a name inside a longer literal does not count,
            // but a quoted one in a comment does. Lines are reported from 1.
            for (int i = 0; i < lines.size(); ++i)
                for (const QString& name : names)
                    if (lines[i].contains(QLatin1Char('"') + name + QLatin1Char('"')))
                        copies << QStringLiteral("%1:%2: \"%3\"").arg(relative).arg(i + 1).arg(name);
        }
    }
    EXPECT_TRUE(copies.isEmpty()) << "event names spelled outside " << kEventsHeader.toStdString() << ":\n"
                                  << copies.join(QLatin1Char('\n')).toStdString();
}
