/*
 * Builds the language list afresh from the environment on each call, unless a pinned list is set,
 * which is then returned as it is, even when empty. Each locale name goes through
 * languageCodeFromPosixLocale; names that give no code and codes already in the list are dropped.
 * The mutex guards the pinned list alone.
 */
#include "platform/system/SystemLanguages.h"

#include <QLocale>
#include <mutex>

namespace platform {

namespace {
std::mutex gLanguagesMutex;
// Callers hold gLanguagesMutex for as long as they use the reference.
std::optional<QStringList>& overrideList()
{
    static std::optional<QStringList> l;
    return l;
}
} // namespace

void setSystemPreferredLanguagesOverride(std::optional<QStringList> languages)
{
    std::lock_guard<std::mutex> lock(gLanguagesMutex);
    overrideList() = std::move(languages);
}

QString languageCodeFromPosixLocale(const QString& posixName)
{
    QString name = posixName.trimmed();
    const int dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    const int at = name.indexOf(QLatin1Char('@'));
    if (at >= 0)
        name.truncate(at);
    if (name.isEmpty() || name == QLatin1String("C") || name == QLatin1String("POSIX"))
        return {};
    name.replace(QLatin1Char('_'), QLatin1Char('-'));
    const QStringList parts = name.split(QLatin1Char('-'));
    // Only a bare language and region gain a script: "zh_HK.UTF-8" is cut to "zh_HK" and gives
    // "zh-Hant-HK", while "zh" alone stays "zh".
    if (parts.first().compare(QLatin1String("zh"), Qt::CaseInsensitive) == 0 && parts.size() == 2) {
        const QString region = parts.at(1).toUpper();
        const bool traditional = region == QLatin1String("TW") || region == QLatin1String("HK") || region == QLatin1String("MO");
        return QStringLiteral("zh-%1-%2").arg(traditional ? QStringLiteral("Hant") : QStringLiteral("Hans"), region);
    }
    return name;
}

QStringList systemPreferredLanguages()
{
    {
        std::lock_guard<std::mutex> lock(gLanguagesMutex);
        if (overrideList())
            return *overrideList();
    }
    QStringList out;
    auto add = [&out](const QString& posix) {
        const QString code = languageCodeFromPosixLocale(posix);
        if (!code.isEmpty() && !out.contains(code))
            out.append(code);
    };
    // The first variable that is not empty decides alone, so LC_ALL=C hides LANG=de_DE and the
    // list comes out empty.
    QString primary = qEnvironmentVariable("LC_ALL");
    if (primary.isEmpty())
        primary = qEnvironmentVariable("LC_MESSAGES");
    if (primary.isEmpty())
        primary = qEnvironmentVariable("LANG");
    // As gettext does: LANGUAGE counts only when a locale other than C is set.
    if (!languageCodeFromPosixLocale(primary).isEmpty()) {
        for (const QString& l : qEnvironmentVariable("LANGUAGE").split(QLatin1Char(':'), Qt::SkipEmptyParts))
            add(l);
    }
    // Added last, so LANGUAGE outranks it: LANGUAGE=de:en with LANG=de_DE.UTF-8 gives de, en,
    // de-DE.
    add(primary);
    return out;
}

} // namespace platform
