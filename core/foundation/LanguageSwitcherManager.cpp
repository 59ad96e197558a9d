/*
 * Keeps the user's language choice in UserDefaults and works out the language to use from it, or
 * from the system's preferred languages when nothing is pinned. m_codes and m_titles are parallel
 * lists whose row 0 stands for auto-detection, so lookups accept only indices above 0. A choice
 * goes in through the two setters and comes back through applicationPreferredLanguages, on which
 * the getCurrent methods build. English may be stored as a dialect such as "en-GB" but is read
 * back as "en", the one English code in the table.
 */
#include "core/foundation/LanguageSwitcherManager.h"

#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TLUtils.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/SystemLanguages.h"

#include <QLocale>

namespace {
const QString kEnglish = QStringLiteral("en");
}

LanguageSwitcherManager* LanguageSwitcherManager::sharedManager()
{
    static LanguageSwitcherManager* shared = new LanguageSwitcherManager();  // lives for the whole process
    return shared;
}

LanguageSwitcherManager::LanguageSwitcherManager()
    : m_supportedEnglishDialects{QStringLiteral("en-GB"), QStringLiteral("en-AU"), QStringLiteral("en-CA"), QStringLiteral("en-US")}
{
    // The row order is the menu order, and a row's position is the index that
    // setLanguageInPreferences takes. The stored choice is a code, not an index.
    static const struct { const char* code; const char* title; } kTable[] = {
        {"", nullptr},
        {"be", "Беларуская"}, {"bg", "Български"}, {"ca", "Català"}, {"cs", "Čeština"},
        {"de", "Deutsch"}, {"en", "English"}, {"es", "Español"}, {"zh-Hant", "繁體中文"},
        {"fr", "Français"}, {"ko", "한국어"}, {"id", "Bahasa Indonesia"}, {"it", "Italiano"},
        {"zh-Hans", "简体中文"}, {"hu", "Magyar"}, {"nl", "Nederlands"}, {"ja", "日本語"},
        {"pl", "Polski"}, {"pt", "Português (Brazil)"}, {"pt-PT", "Português (Portugal)"},
        {"ro", "Română"}, {"ru", "Русский"}, {"sv", "Svenska"}, {"tr", "Türkçe"}, {"uk", "Українська"},
    };
    for (const auto& row : kTable) {
        m_codes.append(QString::fromUtf8(row.code));
        // Row 0 gets a fallback title here; getCurrentLanguagesTitles puts the language detected
        // at that moment in its place.
        m_titles.append(row.title ? QString::fromUtf8(row.title)
                                  : QStringLiteral("%1 (%2)").arg(LSTR(QStringLiteral("LBL_AUTO_DETECTED")), QStringLiteral("English")));
    }
    auto defaults = suite();
    // With no stored flag, auto-detection is written down and any pinned list under the same suite
    // is dropped, so that the two keys agree.
    if (!defaults->hasKey(kAutoDetectedKey)) {
        defaults->setBool(true, kAutoDetectedKey);
        defaults->removeObjectForKey(kLanguagesKey);
        defaults->synchronize();
    }
}

std::shared_ptr<UserDefaults> LanguageSwitcherManager::suite() const
{
    return TLUtils::isMacOS9AndHigher() ? UserDefaults::sharedUserDefaults() : UserDefaults::standardUserDefaults();
}

quint64 LanguageSwitcherManager::choiceChangeCount() const
{
    return suite()->changeCount();
}

QString LanguageSwitcherManager::systemPrefLanguageCode()
{
    const QStringList langs = platform::systemPreferredLanguages();
    return langs.isEmpty() ? QString() : langs.first();
}

bool LanguageSwitcherManager::isEnglishDialectCode(const QString& code)
{
    return code.size() >= 3 && code.startsWith(QLatin1String("en-"));
}

bool LanguageSwitcherManager::isAutodetectON() const
{
    // A missing flag counts as on, the same state the constructor stores.
    auto defaults = suite();
    if (!defaults->hasKey(kAutoDetectedKey))
        return true;
    return defaults->boolForKey(kAutoDetectedKey);
}

QString LanguageSwitcherManager::autoDetectedLanguageCode() const
{
    // The system's list comes first; the stored list serves only when the system names no
    // language.
    QStringList langs = platform::systemPreferredLanguages();
    if (langs.isEmpty())
        langs = suite()->stringArrayForKey(kLanguagesKey);
    for (const QString& code : langs) {
        if (m_supportedEnglishDialects.contains(code))
            return kEnglish;
        // Longer prefixes are tried first so that the script or region wins over the bare
        // language: "zh-Hant-TW" matches "zh-Hant" at 7, "pt-PT" matches at 5, and "pt-BR" falls
        // through to "pt" at 2. A code without a match passes the turn to the next preferred
        // language.
        for (int n : {7, 5, 2}) {
            if (code.size() >= n) {
                const QString head = code.left(n);
                if (m_codes.indexOf(head) > 0)
                    return head;
            }
        }
    }
    return kEnglish;
}

QString LanguageSwitcherManager::autoDetectedLanguageDialectedCode() const
{
    const QString code = autoDetectedLanguageCode();
    return isEnglishDialectCode(code) ? localEnglishCode() : code;
}

QString LanguageSwitcherManager::localEnglishCode() const
{
    // The first supported dialect in the system's list wins, but a plain "en" met before it ends
    // the search and leaves the decision to the region. With "fr", "en-AU" the result is "en-AU";
    // with "en", "en-AU" it depends on the territory below.
    for (const QString& code : platform::systemPreferredLanguages()) {
        if (m_supportedEnglishDialects.contains(code))
            return code;
        if (code == kEnglish)
            break;
    }
    switch (QLocale().territory()) {
    case QLocale::Canada: return QStringLiteral("en-CA");
    case QLocale::Australia: return QStringLiteral("en-AU");
    case QLocale::UnitedKingdom: return QStringLiteral("en-GB");
    case QLocale::UnitedStates: return QStringLiteral("en-US");
    default: return kEnglish;
    }
}

std::optional<QStringList> LanguageSwitcherManager::applicationPreferredLanguages() const
{
    if (isAutodetectON())
        return std::nullopt;
    auto defaults = suite();
    // Synchronizing before the read lets a choice written by another process be seen.
    defaults->synchronize();
    QStringList langs = defaults->stringArrayForKey(kLanguagesKey);
    // Dialects become "en" because the table has no dialect rows; a stored "en-GB", "en" is
    // returned as "en", "en".
    for (QString& code : langs) {
        if (isEnglishDialectCode(code))
            code = kEnglish;
    }
    return langs;
}

QString LanguageSwitcherManager::getCurrentLanguageCode() const
{
    const auto langs = applicationPreferredLanguages();
    return langs && !langs->isEmpty() ? langs->first() : QString();
}

QString LanguageSwitcherManager::getCurrentTLLocaleIdentifier() const
{
    const QString code = getCurrentLanguageCode();
    return code.isEmpty() ? autoDetectedLanguageCode() : code;
}

QString LanguageSwitcherManager::titleForCode(const QString& code) const
{
    // An empty code is turned away before the search, since it must not find row 0.
    const int i = code.isEmpty() ? -1 : m_codes.indexOf(code);
    return i > 0 ? m_titles.at(i) : QString();
}

QString LanguageSwitcherManager::getCurrentLanguage() const
{
    const QString title = titleForCode(getCurrentLanguageCode());
    return title.isEmpty() ? autoDetectedLanguage() : title;
}

int LanguageSwitcherManager::getCurrentLanguageIndex() const
{
    // Index 0 is returned both for auto-detection and for a stored code that is not in the table.
    const QString code = getCurrentLanguageCode();
    const int i = code.isEmpty() ? -1 : m_codes.indexOf(code);
    return i > 0 ? i : 0;
}

QString LanguageSwitcherManager::autoDetectedLanguage() const
{
    const QString title = titleForCode(autoDetectedLanguageCode());
    if (title.isEmpty())
        return m_titles.first();
    return QStringLiteral("%1 (%2)").arg(LSTR(QStringLiteral("LBL_AUTO_DETECTED")), title);
}

QStringList LanguageSwitcherManager::getCurrentLanguagesTitles() const
{
    // The change is made to a copy, so m_titles keeps its fallback title.
    QStringList titles = m_titles;
    titles[0] = autoDetectedLanguage();
    return titles;
}

QVariantList LanguageSwitcherManager::getCurrentLanguagesValues() const
{
    QVariantList values;
    for (int i = 0; i < m_codes.size(); ++i)
        values.append(i);
    return values;
}

QStringList LanguageSwitcherManager::getCurrentCodesTitles() const
{
    return m_codes;
}

void LanguageSwitcherManager::setLanguageInPreferences(std::optional<int> index)
{
    // No index, 0, a negative one or one past the end all choose auto-detection.
    if (!index || *index <= 0 || *index >= m_codes.size()) {
        setLanguageInPreferencesByCode(QString());
        return;
    }
    setLanguageInPreferencesByCode(m_codes.at(*index));
}

void LanguageSwitcherManager::setLanguageInPreferencesByCode(const QString& code)
{
    auto defaults = suite();
    // The flag and the list must change together: the flag is true exactly when no code is given,
    // and then the list is removed.
    defaults->setBool(code.isEmpty(), kAutoDetectedKey);
    defaults->synchronize();
    if (!code.isEmpty()) {
        // A plain "en" is made specific before it is stored: in a British region without a dialect
        // in the system's list it becomes "en-GB", and the stored list is "en-GB", "en".
        const QString stored = code == kEnglish ? localEnglishCode() : code;
        defaults->setObject(QStringList{stored, kEnglish}, kLanguagesKey);
    } else {
        defaults->removeObjectForKey(kLanguagesKey);
    }
    defaults->synchronize();
}
