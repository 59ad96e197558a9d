/*
 * Finds interface strings by key in JSON tables, one folder per language code. The files of a
 * folder are merged into one table, which is cached for the process and shared read-only. A
 * StringsLocalizer holds the table of the current language and the English one;
 * setLocalizationCode replaces both together, and localizedString tries them in that order before
 * it returns the key itself. setupCurrentLanguage chooses the code from the language switcher or
 * the stored preference. LSTRLANG and LSTRLANGSHOWN read the cached tables directly and do not
 * depend on the current language.
 */
#include "core/foundation/StringsLocalizer.h"

#include "core/foundation/LanguageSwitcherManager.h"
#include "core/foundation/Logging.h"
#include "core/foundation/TLUtils.h"
#include "platform/foundation/Resources.h"
#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <map>

namespace {

const QString kEnglish = QStringLiteral("en");

std::mutex gCacheMutex;
// Hold gCacheMutex while using the returned map; the function itself takes no lock.
std::map<QString, std::shared_ptr<const StringsLocalizer::Table>>& tableCache()
{
    static std::map<QString, std::shared_ptr<const StringsLocalizer::Table>> c;
    return c;
}

std::shared_ptr<const StringsLocalizer::Table> loadFolder(const QString& folder)
{
    auto table = std::make_shared<StringsLocalizer::Table>();
    // Files are read in name order and insert replaces an existing key, so on a duplicate key the
    // later file name wins.
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QString& name : files) {
        const QString path = folder + QLatin1Char('/') + name;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            logMessage("NSLog", LogLevel::Error, "Localisation table '%@' cannot be read: %@", path, f.errorString());
            // A file that cannot be read or parsed is logged and skipped; the others still fill
            // the table.
            continue;
        }
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
        if (err.error != QJsonParseError::NoError || !doc.isObject()) {
            logMessage("NSLog", LogLevel::Error, "Localisation table '%@' is not a JSON object: %@", path, err.errorString());
            continue;
        }
        const QJsonObject o = doc.object();
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (it.value().isString())
                table->insert(it.key(), it.value().toString());
        }
    }
    return table;
}

} // namespace

QString StringsLocalizer::tableFolderForCode(const QString& code)
{
    // The code becomes a folder name, so path separators and a leading dot are refused: the result
    // can only be a direct subfolder of localization. An empty result means there are no tables
    // for the code.
    if (code.isEmpty() || code.contains(QLatin1Char('/')) || code.contains(QLatin1Char('\\')) || code.startsWith(QLatin1Char('.')))
        return {};
    const QString folder = platform::resourcePath(QStringLiteral("localization/") + code);
    return QFileInfo(folder).isDir() ? folder : QString();
}

std::shared_ptr<const StringsLocalizer::Table> StringsLocalizer::tableForCode(const QString& code)
{
    // Unknown codes share this one empty table, so the result is never null and callers search it
    // without a check.
    static const auto empty = std::make_shared<const Table>();
    const QString folder = tableFolderForCode(code);
    if (folder.isEmpty())
        return empty;
    // The lock is held while the folder loads, so threads asking for the same language at once
    // read its files only once.
    std::lock_guard<std::mutex> lock(gCacheMutex);
    auto& cache = tableCache();
    auto it = cache.find(folder);
    if (it != cache.end())
        return it->second;
    auto table = loadFolder(folder);
    cache.emplace(folder, table);
    return table;
}

void StringsLocalizer::clearTableCache()
{
    std::lock_guard<std::mutex> lock(gCacheMutex);
    // Drops only the cache's references; a localizer keeps the tables it already holds.
    tableCache().clear();
}

StringsLocalizer* StringsLocalizer::sharedStringsLocalizer()
{
    static StringsLocalizer* shared = new StringsLocalizer();  // lives for the whole process
    return shared;
}

StringsLocalizer::StringsLocalizer()
{
    if (!setLocalizationCode(kEnglish))
        logMessage("NSLog", LogLevel::Error, "No English localisation tables in '%@'", platform::resourcesDirectory());
}

bool StringsLocalizer::setLocalizationCode(const QString& code)
{
    if (code.isEmpty())
        return false;
    {
        // This lock ends before any table is loaded, so lookups on other threads do not wait for
        // file access.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (code == m_locCode)
            return true;
    }
    // tableForCode would answer an unknown code with an empty table, so the folder is checked
    // first; on failure the current language stays in place.
    if (tableFolderForCode(code).isEmpty())
        return false;
    auto table = tableForCode(code);
    auto fallback = tableForCode(kEnglish);
    // Both tables are ready by now, and the three members change under one lock, so a reader never
    // sees the code of one language with the table of another.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_locCode = code;
    m_table = std::move(table);
    m_fallback = std::move(fallback);
    return true;
}

void StringsLocalizer::setupCurrentLanguage()
{
    LanguageSwitcherManager* switcher = LanguageSwitcherManager::sharedManager();
    QString code;
    if (switcher->isAutodetectON()) {
        code = switcher->autoDetectedLanguageCode();
    } else {
        auto defaults = TLUtils::isMacOS9AndHigher() ? UserDefaults::sharedUserDefaults()
                                                     : UserDefaults::standardUserDefaults();
        const QStringList stored = defaults->stringArrayForKey(QStringLiteral("AppleLanguages"));
        if (!stored.isEmpty())
            code = stored.first();
    }
    // No code, plain English and its dialects all go through the switcher's choice of local
    // English.
    if (code.isEmpty() || code == kEnglish || LanguageSwitcherManager::isEnglishDialectCode(code))
        code = switcher->localEnglishCode();
    if (!setLocalizationCode(code))
        logMessage("General", LogLevel::Info, "No localisation tables for '%@'; the interface stays in '%@'", code, locale());
}

QString StringsLocalizer::localizedString(const QString& key) const
{
    std::shared_ptr<const Table> table, fallback;
    {
        // Only the pointers are copied under the lock. The copies keep both tables alive during
        // the search, even if another thread changes the language meanwhile.
        std::lock_guard<std::mutex> lock(m_mutex);
        table = m_table;
        fallback = m_fallback;
    }
    if (table) {
        auto it = table->constFind(key);
        if (it != table->constEnd())
            return it.value();
    }
    if (fallback) {
        auto it = fallback->constFind(key);
        if (it != fallback->constEnd())
            return it.value();
    }
    return key;
}

QString StringsLocalizer::locale() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_locCode.isEmpty() ? kEnglish : m_locCode;
}

// Has no English fallback: a key missing from that language's table comes back as the key itself.
QString LSTRLANG(const QString& key, const QString& languageCode)
{
    const auto table = StringsLocalizer::tableForCode(languageCode);
    auto it = table->constFind(key);
    return it != table->constEnd() ? it.value() : key;
}

QString LSTRLANGSHOWN(const QString& key, const QString& languageCode)
{
    // Goes from the exact code to its base language to English: "pt-BR" tries pt-BR, pt, en. The
    // cut is at the first dash, so "zh-Hans-CN" goes straight to zh.
    QStringList codes{languageCode};
    const qsizetype dash = languageCode.indexOf(QLatin1Char('-'));
    if (dash > 0)
        codes.append(languageCode.left(dash));
    codes.append(kEnglish);
    for (const QString& code : codes) {
        const auto table = StringsLocalizer::tableForCode(code);
        auto it = table->constFind(key);
        if (it != table->constEnd())
            return it.value();
    }
    return key;
}

QString fillPlaceholders(const QString& format, const QStringList& values)
{
    static const QLatin1String placeholder("%@");
    QString out;
    out.reserve(format.size());
    qsizetype from = 0;
    // The search position moves only through format, so a placeholder inside an inserted value is
    // not filled. "%@ of %@" with 3 and 10 gives "3 of 10"; with 3 alone it gives "3 of %@", and
    // surplus values are ignored.
    for (const QString& value : values) {
        const qsizetype at = format.indexOf(placeholder, from);
        if (at < 0)
            break;
        out += QStringView(format).mid(from, at - from);
        out += value;
        from = at + placeholder.size();
    }
    out += QStringView(format).mid(from);
    return out;
}
