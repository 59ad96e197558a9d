/*
 * Finds interface texts by key in JSON tables, which are read from a language's resource folder
 * the first time it is asked for and then kept in gTables. A lookup tries gLanguage, then English,
 * then hands back the key. Changing the language empties gTables, so the next lookup reads from
 * disk again.
 */
#include "app/toolkit/UiText.h"

#include "core/foundation/Logging.h"
#include "platform/foundation/Resources.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString gLanguage = QStringLiteral("en");
QHash<QString, QHash<QString, QString>> gTables;

// The reference points into gTables: do not hold it across another load or a call to
// setUiLanguage.
const QHash<QString, QString>& tableFor(const QString& lang)
{
    auto it = gTables.find(lang);
    if (it != gTables.end())
        return it.value();
    QHash<QString, QString> table;
    const QDir dir(platform::resourcePath(QStringLiteral("localization/") + lang));
    // Files come in name order, so for a key found in two of them the later file wins.
    for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
        if (err.error != QJsonParseError::NoError || !doc.isObject()) {
            logMessage("General", 1, "Localisation table %@ unreadable: %@", name, err.errorString());
            continue;
        }
        const QJsonObject o = doc.object();
        for (auto k = o.begin(); k != o.end(); ++k)
            table.insert(k.key(), k.value().toString());
    }
    // A language without files is stored too, as an empty table, which spares a new directory scan
    // at the next lookup.
    return gTables.insert(lang, table).value();
}

} // namespace

QString uiText(const QString& key)
{
    const auto& t = tableFor(gLanguage);
    auto it = t.constFind(key);
    if (it != t.constEnd())
        return it.value();
    if (gLanguage != QLatin1String("en")) {
        const auto& en = tableFor(QStringLiteral("en"));
        auto e = en.constFind(key);
        if (e != en.constEnd())
            return e.value();
    }
    return key;
}

void setUiLanguage(const QString& code)
{
    QString c = code.trimmed();
    if (c.isEmpty() || c == QLatin1String("en") || c.startsWith(QLatin1String("en-")) || c.startsWith(QLatin1String("en_")))
        c = QStringLiteral("en");
    gLanguage = c;
    gTables.clear();
}

QString uiLanguage()
{
    return gLanguage;
}
