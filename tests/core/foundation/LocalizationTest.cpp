/*
 * Checks how the interface language is chosen and how a text is then found for a key. The switcher
 * turns the system's language list, the region and a pinned choice in the user defaults into a
 * language code, and StringsLocalizer loads the table of that code and falls back to English. The
 * environment, the table cache, the defaults and the system language override are shared by the
 * whole program, so the fixture sets them before each test and restores or clears them afterwards.
 * The tests at the end do without the fixture and cover the shipped tables, POSIX locale names and
 * placeholder filling.
 */
#include "core/foundation/LanguageSwitcherManager.h"
#include "core/foundation/StringsLocalizer.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/SystemLanguages.h"

#include "support/TestSupport.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {

// Points the resources at a fixture folder with tables for en, en-AU, pt-PT
// and a partial de, and starts every test from a fresh installation.
class Localization : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The shared instances are made from the shipped tables first, so that
        // other tests of this program keep seeing those.
        StringsLocalizer::sharedStringsLocalizer();
        LanguageSwitcherManager::sharedManager();
        m_savedResources = qgetenv("TALLORA_RESOURCES");
        // From here on tables are looked up in the fixture folder. The cache has to be cleared as
        // well, or tables read earlier from the shipped folder would still be served.
        qputenv("TALLORA_RESOURCES", QByteArray(TALLORA_TEST_DATA_DIR) + "/fixtures");
        StringsLocalizer::clearTableCache();
        UserDefaults::sharedUserDefaults()->removeAllObjects();
        UserDefaults::standardUserDefaults()->removeAllObjects();
        // The region decides which English dialect is chosen, so it is fixed here and does not
        // depend on the machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override
    {
        // qgetenv gives an empty value for an unset variable too, so an empty one is removed and
        // not set back to an empty text.
        if (m_savedResources.isEmpty())
            qunsetenv("TALLORA_RESOURCES");
        else
            qputenv("TALLORA_RESOURCES", m_savedResources);
        StringsLocalizer::clearTableCache();
        platform::setSystemPreferredLanguagesOverride(std::nullopt);
        QLocale::setDefault(QLocale::c());
        UserDefaults::sharedUserDefaults()->removeAllObjects();
    }
    // Sets both inputs of the language choice. The locale's own language stays English in every
    // case, since only its region is meant to vary.
    static void system(const QStringList& languages, QLocale::Territory region)
    {
        platform::setSystemPreferredLanguagesOverride(languages);
        QLocale::setDefault(QLocale(QLocale::English, region));
    }
    QByteArray m_savedResources;
};

// The expected titles hold letters outside ASCII, such as "Français", so the literals are read as
// UTF-8.
QString S(const char* s) { return QString::fromUtf8(s); }

} // namespace

TEST_F(Localization, KeysResolveFromMergedTablesWithFallbacks)
{
    StringsLocalizer loc;
    // A new localizer starts in English without being told to.
    EXPECT_EQ(loc.locale(), S("en"));
    EXPECT_EQ(loc.localizedString(S("BTN_OK")), S("OK"));
    EXPECT_EQ(loc.localizedString(S("LBL_DATE")), S("Date"));               // second file of the folder
    EXPECT_EQ(loc.localizedString(S("LBL_COLOR")), S("Colour (b wins)"));   // later file wins
    // A key without a text is returned as it is.
    EXPECT_EQ(loc.localizedString(S("NO_SUCH_KEY")), S("NO_SUCH_KEY"));

    // A language with a partial table (and a broken file that is skipped)
    // falls back to English per key.
    ASSERT_TRUE(loc.setLocalizationCode(S("de")));
    EXPECT_EQ(loc.localizedString(S("BTN_OK")), S("Gut"));
    EXPECT_EQ(loc.localizedString(S("LBL_DATE")), S("Date"));
    // The value in the table is not a text, so the key counts as missing, and since English has no
    // text for it either, the key itself comes back.
    EXPECT_EQ(loc.localizedString(S("LBL_BROKEN")), S("LBL_BROKEN"));  // not a text value

    // Codes without a table folder, empty codes and path tricks change nothing.
    for (const char* bad : {"fr", "", "../fixtures", "en/../de"})
        EXPECT_FALSE(loc.setLocalizationCode(S(bad))) << bad;
    // A refused code leaves the language chosen before in place. The result tells whether the code
    // has a table and not whether anything changed, so choosing "de" a second time still gives
    // true.
    EXPECT_EQ(loc.locale(), S("de"));
    EXPECT_TRUE(loc.setLocalizationCode(S("de")));
}

TEST_F(Localization, LstrlangReadsOneLanguageWithoutFallback)
{
    EXPECT_EQ(LSTRLANG(S("BTN_OK"), S("pt-PT")), S("Aceitar"));
    // Neither a key missing from the table nor a language without a folder leads to English here:
    // both give back the key.
    EXPECT_EQ(LSTRLANG(S("LBL_DATE"), S("pt-PT")), S("LBL_DATE"));
    EXPECT_EQ(LSTRLANG(S("BTN_OK"), S("fr")), S("BTN_OK"));
    EXPECT_EQ(LSTRLANG(S("LBL_COLOR"), S("en-AU")), S("Colour"));
}

TEST_F(Localization, ShownTextsInALanguageNeverShowARawKey)
{
    struct Case { const char* key; const char* code; const char* shown; };
    const Case cases[] = {
        {"BTN_OK", "pt-PT", "Aceitar"},
        {"LBL_DATE", "pt-PT", "Date"},              // missing from pt-PT: English
        {"LBL_DATE", "de", "Date"},
        {"LBL_COLOR", "en-AU", "Colour"},
        {"LBL_COLOR", "en-GB", "Colour (b wins)"},  // no en-GB folder: its language's table
        {"BTN_OK", "fr", "OK"},                      // no folder at all: English
        {"BTN_OK", "", "OK"},
        {"NO_SUCH_KEY", "de", "NO_SUCH_KEY"},        // English lacks it too
    };
    // The search goes from the table of the full code to that of its language, then to English,
    // and only then to the key. "en-GB" has no folder, so "en" answers; "pt-PT" lacks LBL_DATE and
    // no "pt" folder exists, so English answers.
    for (const Case& c : cases)
        EXPECT_EQ(LSTRLANGSHOWN(S(c.key), S(c.code)), S(c.shown)) << c.key << " " << c.code;
}

TEST_F(Localization, FirstStartAutoDetects)
{
    system({S("fr-FR")}, QLocale::France);
    // Making the manager on a fresh installation already stores that detection is on. No language
    // list is stored, because a stored list would stand for a pinned language.
    LanguageSwitcherManager m;
    auto suite = UserDefaults::sharedUserDefaults();
    EXPECT_TRUE(suite->hasKey(S("languageIsAutoDetected")));
    EXPECT_TRUE(suite->boolForKey(S("languageIsAutoDetected")));
    EXPECT_FALSE(suite->hasKey(S("AppleLanguages")));
    EXPECT_TRUE(m.isAutodetectON());
    EXPECT_EQ(m.getCurrentLanguageIndex(), 0);
    EXPECT_EQ(m.getCurrentLanguageCode(), QString());
    EXPECT_FALSE(m.applicationPreferredLanguages().has_value());
    // Detection goes by the languages of the menu and not by the tables at hand: the fixture
    // folder has no "fr" table, yet "fr" is reported.
    EXPECT_EQ(m.getCurrentTLLocaleIdentifier(), S("fr"));
    EXPECT_EQ(m.autoDetectedLanguage(), S("Auto-detected (Français)"));
    EXPECT_EQ(m.getCurrentLanguage(), S("Auto-detected (Français)"));
    const QStringList titles = m.getCurrentLanguagesTitles();
    // Entry 0 is auto-detection and 24 languages follow, so the values run from 0 to 24 and match
    // the positions in the list.
    ASSERT_EQ(titles.size(), 25);
    EXPECT_EQ(titles[0], S("Auto-detected (Français)"));
    EXPECT_EQ(titles[24], S("Українська"));
    EXPECT_EQ(m.getCurrentCodesTitles().size(), 25);
    EXPECT_EQ(m.getCurrentLanguagesValues().last().toInt(), 24);
}

TEST_F(Localization, AutoDetectionTable)
{
    struct Case { QStringList system; const char* detected; };
    // The system's languages are tried in order, each by its most exact menu entry first. "sr" is
    // not in the menu, so "pt-BR" is next and shortens to "pt", while "pt-PT" has an entry of its
    // own and keeps its region. If nothing matches, the result is "en".
    const Case cases[] = {
        {{S("en-GB"), S("fr")}, "en"},
        {{S("sr"), S("pt-BR")}, "pt"},
        {{S("zh-Hant-TW")}, "zh-Hant"},
        {{S("zh-Hans-CN")}, "zh-Hans"},
        {{S("pt-PT")}, "pt-PT"},
        {{S("de-AT")}, "de"},
        {{S("en-IN")}, "en"},
        {{S("sr"), S("xx")}, "en"},
    };
    LanguageSwitcherManager m;
    for (const Case& c : cases) {
        platform::setSystemPreferredLanguagesOverride(c.system);
        EXPECT_EQ(m.autoDetectedLanguageCode(), S(c.detected)) << c.system.join(',').toStdString();
    }
    // No system list: the stored list is asked instead.
    platform::setSystemPreferredLanguagesOverride(QStringList{});
    UserDefaults::sharedUserDefaults()->setObject(QStringList{S("it-IT")}, S("AppleLanguages"));
    EXPECT_EQ(m.autoDetectedLanguageCode(), S("it"));
}

TEST_F(Localization, LocalEnglishCode)
{
    struct Case { QStringList system; QLocale::Territory region; const char* expected; };
    // The first English entry of the system list decides if it names a dialect, even against the
    // region: "en-US" wins in Australia. With plain "en" or no English at all the region decides,
    // and a region without a dialect of its own, such as Germany, gives "en".
    const Case cases[] = {
        {{S("en-GB"), S("fr")}, QLocale::UnitedStates, "en-GB"},
        {{S("en")}, QLocale::Canada, "en-CA"},
        {{S("fr"), S("en-US")}, QLocale::Australia, "en-US"},
        {{S("en"), S("en-GB")}, QLocale::Australia, "en-AU"},   // plain "en" comes first: the region decides
        {{S("de")}, QLocale::UnitedKingdom, "en-GB"},
        {{S("de")}, QLocale::Germany, "en"},
    };
    LanguageSwitcherManager m;
    for (const Case& c : cases) {
        system(c.system, c.region);
        EXPECT_EQ(m.localEnglishCode(), S(c.expected)) << c.system.join(',').toStdString();
    }
    EXPECT_TRUE(LanguageSwitcherManager::isEnglishDialectCode(S("en-AU")));
    EXPECT_FALSE(LanguageSwitcherManager::isEnglishDialectCode(S("en")));
    // Starting with "en" is not enough to be a dialect.
    EXPECT_FALSE(LanguageSwitcherManager::isEnglishDialectCode(S("eng")));
}

TEST_F(Localization, PinningAndUnpinning)
{
    system({S("en-AU")}, QLocale::Australia);
    LanguageSwitcherManager m;
    auto suite = UserDefaults::sharedUserDefaults();

    m.setLanguageInPreferences(6);  // "English"
    EXPECT_FALSE(suite->boolForKey(S("languageIsAutoDetected")));
    // Pinned English is stored with the local dialect in front, here "en-AU" from the system list,
    // but the current code and index still report the plain "en" that was chosen.
    EXPECT_EQ(suite->stringArrayForKey(S("AppleLanguages")), (QStringList{S("en-AU"), S("en")}));
    EXPECT_EQ(m.getCurrentLanguageCode(), S("en"));
    EXPECT_EQ(m.getCurrentLanguageIndex(), 6);
    EXPECT_EQ(m.getCurrentLanguage(), S("English"));

    m.setLanguageInPreferencesByCode(S("pt-PT"));
    // Any other pinned language is followed by English as the second choice.
    EXPECT_EQ(suite->stringArrayForKey(S("AppleLanguages")), (QStringList{S("pt-PT"), S("en")}));
    EXPECT_EQ(m.getCurrentTLLocaleIdentifier(), S("pt-PT"));
    EXPECT_EQ(m.getCurrentLanguageIndex(), 19);

    m.setLanguageInPreferences(0);
    EXPECT_TRUE(suite->boolForKey(S("languageIsAutoDetected")));
    // Index 0 removes the stored list as well as setting the flag, so nothing of the earlier pin
    // is left to be read.
    EXPECT_FALSE(suite->hasKey(S("AppleLanguages")));
    EXPECT_TRUE(m.isAutodetectON());
    EXPECT_EQ(m.getCurrentLanguageIndex(), 0);

    // A pinned code outside the table: index 0, title of the detected language.
    m.setLanguageInPreferencesByCode(S("eo"));
    EXPECT_EQ(m.getCurrentLanguageIndex(), 0);
    EXPECT_EQ(m.getCurrentLanguage(), S("Auto-detected (English)"));
}

TEST_F(Localization, StartUpChoosesTheInterfaceLanguage)
{
    auto* switcher = LanguageSwitcherManager::sharedManager();
    struct Case {
        QStringList system;
        QLocale::Territory region;
        const char* pinned;  // nullptr: auto-detect
        const char* expected;
    };
    // The code comes from the pin or else from detection, and English is then narrowed to the
    // local dialect. If the resulting code has no table, the localizer stays with the English it
    // started with.
    const Case cases[] = {
        {{S("en")}, QLocale::Australia, nullptr, "en-AU"},   // the en-AU table exists
        {{S("en")}, QLocale::Canada, nullptr, "en"},         // no en-CA table: stays en
        {{S("pt-PT")}, QLocale::Portugal, nullptr, "pt-PT"},
        {{S("fr")}, QLocale::France, nullptr, "en"},         // no fr table
        {{S("de")}, QLocale::Australia, "pt-PT", "pt-PT"},
        {{S("de")}, QLocale::Australia, "en", "en-AU"},      // a stored en becomes the local dialect
        {{S("de")}, QLocale::Germany, "de", "de"},
    };
    for (const Case& c : cases) {
        system(c.system, c.region);
        // Preferences last from one case to the next, so every case has to set its pin or remove
        // the previous one.
        if (c.pinned)
            switcher->setLanguageInPreferencesByCode(S(c.pinned));
        else
            switcher->setLanguageInPreferences(std::nullopt);
        // A new localizer for each case, so that a code without a table cannot leave the language
        // of the case before in place.
        StringsLocalizer loc;
        loc.setupCurrentLanguage();
        EXPECT_EQ(loc.locale(), S(c.expected)) << c.system.join(',').toStdString() << " " << (c.pinned ? c.pinned : "-");
    }
}

TEST(ShippedTables, EnglishTablesShipWithTheProgram)
{
    // Without the fixture the resources are the shipped ones. Clearing the cache makes sure that
    // the tables are read from there and not left over from another test.
    StringsLocalizer::clearTableCache();
    StringsLocalizer loc;
    EXPECT_EQ(loc.locale(), S("en"));
    EXPECT_EQ(LSTR(S("BTN_CANCEL")), S("Cancel"));
    EXPECT_EQ(loc.localizedString(S("LBL_AUTO_DETECTED")), S("Auto-detected"));
    EXPECT_EQ(loc.localizedString(S("BTN_CANCEL")), S("Cancel"));
}

TEST(SystemLanguages, PosixLocaleNames)
{
    struct Case { const char* posix; const char* code; };
    // Encoding and modifier are cut off and the underscore becomes a hyphen. "C" and "POSIX" name
    // no language and give an empty code. Chinese gets its script from the region, "Hant" for TW
    // and "Hans" for CN, which auto-detection needs to find "zh-Hant" or "zh-Hans" in the menu.
    const Case cases[] = {
        {"pt_BR.UTF-8", "pt-BR"}, {"de_AT@euro", "de-AT"}, {"fr", "fr"}, {"C", ""}, {"POSIX", ""}, {"C.UTF-8", ""},
        {"zh_TW.UTF-8", "zh-Hant-TW"}, {"zh_CN", "zh-Hans-CN"}, {"en_GB", "en-GB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::languageCodeFromPosixLocale(S(c.posix)), S(c.code)) << c.posix;
}

TEST(FillPlaceholders, FillsInOrderAndNeverRescansAValue)
{
    struct Case {
        const char* name;
        QString format;
        QStringList values;
        QString expected;
    };
    // The search goes on behind each inserted value. In the third case the first value is itself
    // "%@": replacing the first placeholder found again and again would put "noon" into it and
    // give "noon at %@". Placeholders without a value stay in the text, and values left over are
    // ignored.
    const Case cases[] = {
        {"one placeholder", QStringLiteral("Transfer to %@"), {QStringLiteral("Savings")}, QStringLiteral("Transfer to Savings")},
        {"in order", QStringLiteral("Transfer from %@ to %@"), {QStringLiteral("A"), QStringLiteral("B")}, QStringLiteral("Transfer from A to B")},
        {"value holding a placeholder", QStringLiteral("%@ at %@"), {QStringLiteral("%@"), QStringLiteral("noon")}, QStringLiteral("%@ at noon")},
        {"fewer values", QStringLiteral("%@ and %@"), {QStringLiteral("A")}, QStringLiteral("A and %@")},
        {"more values", QStringLiteral("only %@"), {QStringLiteral("A"), QStringLiteral("B")}, QStringLiteral("only A")},
        {"no placeholder", QStringLiteral("plain"), {QStringLiteral("A")}, QStringLiteral("plain")},
        {"placeholder at the ends", QStringLiteral("%@-%@"), {QStringLiteral("1"), QStringLiteral("2")}, QStringLiteral("1-2")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fillPlaceholders(c.format, c.values), c.expected) << c.name;
}
