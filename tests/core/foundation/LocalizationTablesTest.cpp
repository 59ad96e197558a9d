// The shipped localisation tables: every language of the language menu has
// the English tables' keys with the same placeholders, every key the code asks
// for has an English text, and the system's language picks its table.
#include "core/foundation/LanguageSwitcherManager.h"
#include "core/foundation/StringsLocalizer.h"
#include "platform/foundation/Resources.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/SystemLanguages.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <map>

namespace {

QString S(const char* s) { return QString::fromUtf8(s); }

QString localizationFolder() { return platform::resourcePath(S("localization")); }

using FileTable = std::map<QString, QString>;  // key -> text, in key order

// Every file of a language folder; a file that is not a JSON object of texts
// is reported and left out.
std::map<QString, FileTable> readFolder(const QString& code, QStringList& problems)
{
    std::map<QString, FileTable> files;
    const QDir dir(localizationFolder() + QLatin1Char('/') + code);
    for (const QString& name : dir.entryList({S("*.json")}, QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly)) {
            problems << code + S("/") + name + S(": cannot be read");
            continue;
        }
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
        if (err.error != QJsonParseError::NoError || !doc.isObject()) {
            problems << code + S("/") + name + S(": not a JSON object: ") + err.errorString();
            continue;
        }
        FileTable& table = files[name];
        const QJsonObject o = doc.object();
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (!it.value().isString() || it.value().toString().trimmed().isEmpty())
                problems << code + S("/") + name + S(": ") + it.key() + S(" has no text");
            else
                table[it.key()] = it.value().toString();
        }
    }
    return files;
}

// The placeholders of a text in order: "%@", "%li", "%1", "%d", ... ("%)" and
// "100 %" hold none).
QStringList placeholders(const QString& text)
{
    static const QRegularExpression rx(S(R"(%(?:\d+\$)?(?:@|l{0,2}[diux]|[sfc])|%\d+)"));
    QStringList out;
    for (auto it = rx.globalMatch(text); it.hasNext();)
        out << it.next().captured(0);
    return out;
}

std::vector<QString> menuLanguages()
{
    std::vector<QString> codes;
    for (const QString& code : LanguageSwitcherManager::sharedManager()->codesArray()) {
        if (!code.isEmpty() && code != QLatin1String("en"))
            codes.push_back(code);
    }
    return codes;
}

// Sets one environment variable for a scope, or clears it (nullptr).
class EnvScope {
public:
    EnvScope(const char* name, const char* value) : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~EnvScope()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace

TEST(ShippedTables, EveryLanguageHoldsTheEnglishKeysWithTheirPlaceholders)
{
    EnvScope resources("TALLORA_RESOURCES", nullptr);
    QStringList problems;
    const auto english = readFolder(S("en"), problems);
    ASSERT_GT(english.size(), 0u) << localizationFolder().toStdString();
    // A key may sit in several files of a language (the texts of one area
    // together), always with one text: which file wins is no one's choice.
    struct Entry { QStringList files; QString text; };
    auto merge = [](const QString& code, const std::map<QString, FileTable>& files, QStringList& problems) {
        std::map<QString, Entry> merged;
        for (const auto& [name, table] : files) {
            for (const auto& [key, text] : table) {
                Entry& e = merged[key];
                if (!e.files.isEmpty() && e.text != text)
                    problems << code + S("/") + name + S(": ") + key + S(" has another text in ") + e.files.first();
                e.files << name;
                e.text = text;
            }
        }
        return merged;
    };
    const std::map<QString, Entry> englishKeys = merge(S("en"), english, problems);

    // The menu offers exactly the languages the project keeps tables for.
    const std::vector<QString> menu = menuLanguages();
    ASSERT_EQ(menu.size(), 23u);
    const QStringList folders = QDir(localizationFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& folder : folders) {
        EXPECT_TRUE(folder == QLatin1String("en") || std::find(menu.begin(), menu.end(), folder) != menu.end())
            << "a table folder the language menu does not offer: " << folder.toStdString();
    }

    for (const QString& code : menu) {
        QStringList& missingList = problems;
        if (!folders.contains(code)) {
            missingList << code + S(": no table folder");
            continue;
        }
        const auto files = readFolder(code, problems);
        for (const auto& [name, fileTable] : files) {
            if (!english.count(name))
                problems << code + S("/") + name + S(": a file English does not have");
        }
        for (const auto& [name, englishTable] : english) {
            if (!files.count(name))
                missingList << code + S("/") + name + S(": missing (") + QString::number(englishTable.size()) + S(" keys)");
        }
        const std::map<QString, Entry> table = merge(code, files, missingList);
        for (const auto& [key, entry] : table) {
            auto it = englishKeys.find(key);
            if (it == englishKeys.end()) {
                problems << code + S("/") + entry.files.first() + S(": ") + key + S(" is not an English key");
                continue;
            }
            const QStringList want = placeholders(it->second.text), got = placeholders(entry.text);
            if (want != got)
                problems << code + S("/") + entry.files.first() + S(": ") + key + S(" has placeholders (") + got.join(S(" ")) + S("), English (") + want.join(S(" ")) + S(")");
            // Each key lives in a file of the same name as in English, so that
            // a file of English and its translation are read side by side.
            for (const QString& file : entry.files) {
                if (!it->second.files.contains(file))
                    missingList << code + S("/") + file + S(": ") + key + S(" belongs in ") + it->second.files.join(S(" or "));
            }
        }
        QStringList missingKeys;
        for (const auto& [key, entry] : englishKeys) {
            for (const QString& file : entry.files) {
                if (files.count(file) && !files.at(file).count(key))
                    missingKeys << file + S(":") + key;
            }
        }
        if (!missingKeys.isEmpty())
            missingList << code + S(": lacks ") + missingKeys.join(S(", "));
    }
    EXPECT_TRUE(problems.isEmpty()) << problems.join(S("\n")).toStdString();
}

TEST(ShippedTables, EveryKeyTheCodeAsksForHasAnEnglishText)
{
    EnvScope resources("TALLORA_RESOURCES", nullptr);
    StringsLocalizer::clearTableCache();
    const auto english = StringsLocalizer::tableForCode(S("en"));
    ASSERT_FALSE(english->isEmpty());

    // Keys named where a text is asked for, and key-shaped texts kept in
    // tables of keys or chosen between before the call.
    static const QRegularExpression asked(
        S(R"re(LSTR(?:LANG|LANGSHOWN)?\(\s*(?:QStringLiteral|QLatin1String|QString::fromLatin1|QString::fromUtf8)?\(?\s*"([^"]+)")re"));
    static const QRegularExpression shaped(S(R"re("((?:LBL|BTN|ALERT|MENU|TOOLTIP|WRN|CATEGORY_NAME)_[A-Za-z0-9_/]+)")re"));
    const QString root = QStringLiteral(TALLORA_SOURCE_DIR);
    std::map<QString, QString> missing;  // key -> the first file that asks for it
    int files = 0, keys = 0;
    for (const char* folder : {"core", "app", "platform"}) {
        QDirIterator it(root + QLatin1Char('/') + QLatin1String(folder), {S("*.cpp"), S("*.h")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
            const QString source = QString::fromUtf8(f.readAll());
            ++files;
            for (const QRegularExpression* rx : {&asked, &shaped}) {
                for (auto m = rx->globalMatch(source); m.hasNext();) {
                    const QString key = m.next().captured(1);
                    ++keys;
                    if (!english->contains(key) && !missing.count(key))
                        missing[key] = QDir(root).relativeFilePath(path);
                }
            }
        }
    }
    EXPECT_GT(files, 100);
    EXPECT_GT(keys, 1000);
    QStringList lines;
    for (const auto& [key, path] : missing)
        lines << key + S(" (") + path + S(")");
    EXPECT_TRUE(lines.isEmpty()) << "keys without an English text:\n" << lines.join(S("\n")).toStdString();
}

// The system's language, as LANG gives it, picks the shipped table of that
// language; a language the menu does not offer gives English.
TEST(ShippedTables, TheSystemLanguageChoosesItsTable)
{
    EnvScope resources("TALLORA_RESOURCES", nullptr);
    EnvScope all("LC_ALL", nullptr), messages("LC_MESSAGES", nullptr), language("LANGUAGE", nullptr);
    platform::setSystemPreferredLanguagesOverride(std::nullopt);
    StringsLocalizer::clearTableCache();
    UserDefaults::sharedUserDefaults()->removeAllObjects();
    UserDefaults::standardUserDefaults()->removeAllObjects();
    LanguageSwitcherManager::sharedManager()->setLanguageInPreferences(std::nullopt);

    struct Case { const char* lang; const char* code; const char* key; };
    const Case cases[] = {
        {"it_IT.UTF-8", "it", "BTN_CANCEL"},
        {"ja_JP.UTF-8", "ja", "BTN_CANCEL"},
        {"pt_PT.UTF-8", "pt-PT", "BTN_CANCEL"},
        {"de_AT.UTF-8", "de", "BTN_CANCEL"},
        {"eo.UTF-8", "en", nullptr},     // not offered: English
        {"C.UTF-8", "en", nullptr},
    };
    for (const Case& c : cases) {
        EnvScope lang("LANG", c.lang);
        EXPECT_EQ(LanguageSwitcherManager::sharedManager()->autoDetectedLanguageCode(), S(c.code)) << c.lang;
        StringsLocalizer loc;
        loc.setupCurrentLanguage();
        EXPECT_EQ(loc.locale(), S(c.code)) << c.lang;
        if (c.key) {
            EXPECT_NE(loc.localizedString(S(c.key)), LSTRLANG(S(c.key), S("en"))) << c.lang << ": still English";
            EXPECT_EQ(loc.localizedString(S(c.key)), LSTRLANG(S(c.key), S(c.code))) << c.lang;
        }
    }
    UserDefaults::sharedUserDefaults()->removeAllObjects();
    StringsLocalizer::clearTableCache();
}
