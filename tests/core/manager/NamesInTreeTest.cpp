// Names the system speaks are defined once, and these tests read core/ and
// app/ to keep it so:
// - every event name and notification key is spelled only in
//   core/foundation/TalloraEvents.h: a copy elsewhere would keep compiling after
//   the name changed, and the event would silently stop arriving;
// - stored codes (transaction statuses and kinds, report, budget and
//   scheduled codes) are compared by name, never as bare integers;
// - core's folders include downwards only: foundation <- model <- manager <-
//   the subsystems (planning, investments, reports, import, online, sync,
//   dashboards). The upward includes left today are listed, one a line, in
//   UpwardIncludes.txt beside this test; a new one fails, and a listed one
//   that is gone must leave the list.
// - outside app/shell (and the program's main.cpp) no source includes the
//   shell's concrete classes (main window, application delegate, content
//   area, side bar): a screen reaches the shell through
//   app/toolkit/ApplicationHost.h, so it builds and is tested without it. The
//   includes still waiting to move are listed in ShellIncludes.txt.
// - every text key the code hands to the localiser has an English text: a
//   missing one shows the raw key to the user (other languages fall back to
//   English, so English alone must be complete).
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <gtest/gtest.h>

#include <optional>

namespace {

const QString kSourceRoot = QStringLiteral(TALLORA_SOURCE_DIR);
const QString kEventsHeader = QStringLiteral("core/foundation/TalloraEvents.h");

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

// Calls `visit(relative path, lines)` for every source of core/ and app/.
template <typename Visit>
void forEachSource(Visit visit)
{
    for (const QString& folder : {QStringLiteral("core"), QStringLiteral("app")}) {
        QDirIterator it(kSourceRoot + QLatin1Char('/') + folder, {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            visit(path.mid(kSourceRoot.size() + 1), readAll(path).split(QLatin1Char('\n')));
        }
    }
}

// Calls `visit(relative path, line number, code)` for every line of core/ and
// app/, comments left out.
template <typename Visit>
void forEachSourceLine(Visit visit)
{
    forEachSource([&](const QString& relative, const QStringList& lines) {
        for (int i = 0; i < lines.size(); ++i)
            visit(relative, i + 1, codeOf(lines[i]));
    });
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
        {"kind compared with a number", QRegularExpression(QStringLiteral("\\btype\\(\\)\\s*[!=]=\\s*\\d"))},
        {"display mode compared with a number",
         QRegularExpression(QStringLiteral("DisplayMode\\(\\)(\\.value_or\\(0\\))?\\s*[!=]=\\s*\\d"))},
        {"report code compared with a number",
         QRegularExpression(QStringLiteral("\\b(predefinedReportType|chartType|mainDataType|breakdownPeriod)\\(\\)\\s*[!=]=\\s*\\d"))},
        {"period unit compared with a number", QRegularExpression(QStringLiteral("\\bdurationUnits(\\(\\))?\\s*[!=]=\\s*\\d"))},
    };
    QStringList found;
    forEachSourceLine([&](const QString& file, int line, const QString& text) {
        for (const Case& c : cases)
            if (c.pattern.match(text).hasMatch())
                found << QStringLiteral("%1:%2: %3: %4").arg(file).arg(line).arg(QString::fromLatin1(c.what), text.trimmed());
    });
    EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
}

namespace {

// The layer of a folder of core/, lowest first; nullopt outside core/.
std::optional<int> coreLayer(const QString& path)
{
    static const QHash<QString, int> layers = {
        {QStringLiteral("foundation"), 0}, {QStringLiteral("model"), 1},       {QStringLiteral("manager"), 2},
        {QStringLiteral("planning"), 3},   {QStringLiteral("investments"), 3}, {QStringLiteral("reports"), 3},
        {QStringLiteral("import"), 3},     {QStringLiteral("online"), 3},      {QStringLiteral("sync"), 3},
        {QStringLiteral("dashboards"), 3},
    };
    const QStringList parts = path.split(QLatin1Char('/'));
    if (parts.size() < 3 || parts[0] != QLatin1String("core"))
        return std::nullopt;
    const auto it = layers.find(parts[1]);
    if (it == layers.end())
        return std::nullopt;
    return *it;
}

bool reachesUp(const QString& from, const QString& included)
{
    const auto a = coreLayer(from);
    const auto b = coreLayer(included);
    return a && b && *b > *a;
}

// "file included" for every include of core/ that reaches a higher layer.
QStringList upwardIncludes()
{
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*\"(core/[^\"]+)\""));
    QStringList found;
    forEachSourceLine([&](const QString& file, int, const QString& text) {
        const auto m = include.match(text);
        if (!m.hasMatch())
            return;
        if (reachesUp(file, m.captured(1)))
            found << file + QLatin1Char(' ') + m.captured(1);
    });
    return found;
}

// The shell's concrete classes, which only the shell and main.cpp may include.
const QStringList kConcreteShellHeaders{
    QStringLiteral("app/shell/macTalloraViewController.h"), QStringLiteral("app/shell/macTalloraAppDelegate.h"),
    QStringLiteral("app/shell/QuenvaleMainWindow.h"),       QStringLiteral("app/shell/MainContentViewController.h"),
    QStringLiteral("app/shell/MainSideBarViewController.h"),
};

bool mayIncludeConcreteShell(const QString& from, const QString& included)
{
    if (!kConcreteShellHeaders.contains(included))
        return true;
    return from.startsWith(QLatin1String("app/shell/")) || from == QLatin1String("app/main.cpp");
}

// "file included" for every include of a concrete shell class from outside the shell.
QStringList concreteShellIncludes()
{
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*[\"<](app/[^\">]+)[\">]"));
    QStringList found;
    forEachSourceLine([&](const QString& file, int, const QString& text) {
        const auto m = include.match(text);
        if (m.hasMatch() && !mayIncludeConcreteShell(file, m.captured(1)))
            found << file + QLatin1Char(' ') + m.captured(1);
    });
    return found;
}

// The lines of a list beside this test, without blank and "#" comment lines.
QStringList listedLines(const QString& text)
{
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!line.trimmed().isEmpty() && !line.trimmed().startsWith(QLatin1Char('#')))
            lines << line.trimmed();
    return lines;
}

// What the tree holds beyond a list (added) and what the list holds that
// the tree no longer does (gone).
struct ListDifference {
    QStringList added, gone;
};

ListDifference differenceFromList(const QStringList& listed, const QStringList& found)
{
    const QSet<QString> known(listed.begin(), listed.end());
    const QSet<QString> present(found.begin(), found.end());
    ListDifference d;
    for (const QString& f : found)
        if (!known.contains(f))
            d.added << f;
    for (const QString& l : listed)
        if (!present.contains(l))
            d.gone << l;
    return d;
}

// Keys the code builds at run time, so no literal in the tree names them.
const QStringList kKeysBuiltAtRunTime{};

// The localiser's call forms: LSTR and LSTRLANG, the localiser's own
// localizedString, and the one-line wrappers some files keep (L, localized,
// localizedText) for keys kept as C strings.
const QRegularExpression kLocaliserCall(QStringLiteral("(?<![\\w])(LSTR|LSTRLANG|localizedString|L|localized|localizedText)\\s*\\("));
// Keys of the tables' label families, wherever the code spells them (helpers
// that take a key and localise it later).
const QRegularExpression kLabelLiteral(QStringLiteral("\"((?:LBL|BTN|ALERT|MENU|TEXT|ERR|WRN|MSG|SORT)_[A-Z0-9_]+)\""));
const QRegularExpression kStringLiteral(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\""));

// The argument text of the call whose "(" ends at open (up to its matching ")").
QString callArguments(const QString& code, qsizetype open)
{
    int depth = 1;
    qsizetype i = open;
    for (; i < code.size() && depth > 0; ++i) {
        const QChar c = code.at(i);
        if (c == QLatin1Char('"')) {
            for (++i; i < code.size() && code.at(i) != QLatin1Char('"'); ++i)
                if (code.at(i) == QLatin1Char('\\'))
                    ++i;
        } else if (c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char(')')) {
            --depth;
        }
    }
    return code.mid(open, i - open - 1);
}

// Every key of core/ and app/ with the places that pass it.
QHash<QString, QStringList> keysInTree()
{
    QHash<QString, QStringList> keys;
    forEachSource([&](const QString& file, const QStringList& lines) {
        QStringList code;
        for (const QString& line : lines)
            code << codeOf(line);
        const QString text = code.join(QLatin1Char('\n'));
        auto place = [&](qsizetype at) { return QStringLiteral("%1:%2").arg(file).arg(text.left(at).count(QLatin1Char('\n')) + 1); };
        auto calls = kLocaliserCall.globalMatch(text);
        while (calls.hasNext()) {
            const auto call = calls.next();
            QString args = callArguments(text, call.capturedEnd());
            if (call.captured(1) == QLatin1String("LSTRLANG"))
                args = args.section(QLatin1Char(','), 0, 0);
            auto literals = kStringLiteral.globalMatch(args);
            while (literals.hasNext())
                keys[literals.next().captured(1)] << place(call.capturedStart());
        }
        auto labels = kLabelLiteral.globalMatch(text);
        while (labels.hasNext()) {
            const auto label = labels.next();
            keys[label.captured(1)] << place(label.capturedStart());
        }
    });
    for (const QString& key : kKeysBuiltAtRunTime)
        keys[key] << QStringLiteral("built at run time");
    return keys;
}

// The keys of every English table.
QSet<QString> englishKeys()
{
    QSet<QString> keys;
    QDirIterator it(kSourceRoot + QStringLiteral("/resources/localization/en"), {QStringLiteral("*.json")}, QDir::Files);
    while (it.hasNext()) {
        const QJsonObject table = QJsonDocument::fromJson(readAll(it.next()).toUtf8()).object();
        for (auto entry = table.begin(); entry != table.end(); ++entry)
            keys.insert(entry.key());
    }
    return keys;
}

} // namespace

TEST(CoreLayersInTree, NoNewUpwardInclude)
{
    QStringList listed = readAll(QStringLiteral(TALLORA_TEST_DATA_DIR "/UpwardIncludes.txt")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(listed.isEmpty()) << "UpwardIncludes.txt not read";
    const auto [added, gone] = differenceFromList(listed, upwardIncludes());
    EXPECT_TRUE(added.isEmpty()) << "includes of a higher layer of core/ (move the header down, or reach the subsystem "
                                    "through core/manager/FacadeSubsystems.h):\n"
                                 << added.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(gone.isEmpty()) << "listed in UpwardIncludes.txt but no longer in the tree; remove the lines:\n"
                                << gone.join(QLatin1Char('\n')).toStdString();
}

TEST(CoreLayersInTree, DirectionOfAnInclude)
{
    struct Case {
        const char* from;
        const char* included;
        bool up;
    };
    const Case cases[] = {
        {"core/foundation/NumberFormatHelper.cpp", "core/model/Account.h", true},
        {"core/model/LinkedEntities.h", "core/reports/CustomReport.h", true},
        {"core/model/StringsHelper.cpp", "core/model/Account.h", false},
        {"core/model/ReferencedEntities.h", "core/model/Budget.h", false},
        {"core/manager/TalloraManager.cpp", "core/sync/engine/SyncEngine.h", true},
        {"core/planning/Budget.cpp", "core/model/Account.h", false},
        {"core/reports/ReportsEngine.cpp", "core/model/Budget.h", false},
        {"core/manager/TalloraManager.cpp", "core/manager/FacadeSubsystems.h", false},
        {"app/shell/ShellFacade.cpp", "core/sync/engine/SyncEngine.h", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reachesUp(QString::fromLatin1(c.from), QString::fromLatin1(c.included)), c.up) << c.from << " -> " << c.included;
}

TEST(ShellInTree, ScreensIncludeNoConcreteShellClass)
{
    const QString text = readAll(QStringLiteral(TALLORA_TEST_DATA_DIR "/ShellIncludes.txt"));
    ASSERT_FALSE(text.isEmpty()) << "ShellIncludes.txt not read";
    const auto [added, gone] = differenceFromList(listedLines(text), concreteShellIncludes());
    EXPECT_TRUE(added.isEmpty()) << "includes of the shell's main window, application delegate, content area or side bar "
                                    "outside app/shell (reach the shell through app/toolkit/ApplicationHost.h):\n"
                                 << added.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(gone.isEmpty()) << "listed in ShellIncludes.txt but no longer in the tree; remove the lines:\n"
                                << gone.join(QLatin1Char('\n')).toStdString();
}

TEST(ShellInTree, WhoMayIncludeAConcreteShellClass)
{
    struct Case {
        const char* from;
        const char* included;
        bool allowed;
    };
    const Case cases[] = {
        {"app/shell/ShellApplicationHost.h", "app/shell/macTalloraViewController.h", true},
        {"app/shell/sidebar/SideBarRowCell.cpp", "app/shell/MainSideBarViewController.h", true},
        {"app/main.cpp", "app/shell/QuenvaleMainWindow.h", true},
        {"app/accounts/AccountForms.cpp", "app/shell/macTalloraViewController.h", false},
        {"app/reports/forms/ReportsForms.cpp", "app/shell/macTalloraAppDelegate.h", false},
        {"app/planning/bills/TLBillsViewController.cpp", "app/shell/MainContentViewController.h", false},
        {"app/dashboard/TLDashboardViewController.cpp", "app/shell/MainSideBarViewController.h", false},
        {"app/main.h", "app/shell/macTalloraAppDelegate.h", false},
        {"app/shellish/Screen.cpp", "app/shell/macTalloraAppDelegate.h", false},
        // The shell's interfaces and the toolkit's host are for everyone.
        {"app/accounts/AccountForms.cpp", "app/shell/SideBarForms.h", true},
        {"app/settings/PinProtectionMenuController.cpp", "app/toolkit/ApplicationHost.h", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mayIncludeConcreteShell(QString::fromLatin1(c.from), QString::fromLatin1(c.included)), c.allowed)
            << c.from << " -> " << c.included;
}

TEST(TextKeysInTree, EveryKeyTheCodeLocalisesHasAnEnglishText)
{
    const QSet<QString> english = englishKeys();
    ASSERT_GT(english.size(), 100);
    const QHash<QString, QStringList> keys = keysInTree();
    // The scan sees the forms it is meant to see.
    EXPECT_TRUE(keys.contains(QStringLiteral("UNNAMED_TRANSACTION")));
    EXPECT_TRUE(keys.contains(QStringLiteral("LBL_REPORT_STAT_TOP_INCOME_PAYEE")));
    QStringList missing;
    for (auto it = keys.begin(); it != keys.end(); ++it)
        if (!english.contains(it.key()))
            missing << QStringLiteral("%1 (%2)").arg(it.key(), it.value().first());
    missing.sort();
    EXPECT_TRUE(missing.isEmpty()) << "keys without an English text:\n" << missing.join(QLatin1Char('\n')).toStdString();
}
