#pragma once
// The interface language: the list of languages offered, the user's choice
// and its storage, and the detection of the language to use.
//
// The choice lives in the shared defaults suite "group.com.tallora.mac":
// "languageIsAutoDetected" (true when the language follows the system) and,
// while a language is pinned, "AppleLanguages" = (pinned code, "en").
// A new choice takes effect in the interface at the next start.
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>
#include <optional>

class UserDefaults;

class LanguageSwitcherManager {
public:
    // The shared instance; creating it stores auto-detection when the suite
    // holds no choice yet.
    static LanguageSwitcherManager* sharedManager();
    // The first of the operating system's preferred languages ("" when none).
    static QString systemPrefLanguageCode();
    // True for codes of at least three characters beginning with "en-".
    static bool isEnglishDialectCode(const QString& code);

    bool isAutodetectON() const;
    QString autoDetectedLanguageCode() const;
    QString autoDetectedLanguageDialectedCode() const;
    QString localEnglishCode() const;

    // Nothing while auto-detection is on; else the stored list with English
    // dialects written as "en".
    std::optional<QStringList> applicationPreferredLanguages() const;
    // The pinned language; empty while auto-detection is on.
    QString getCurrentLanguageCode() const;
    // The language in use: the pinned one, else the detected one.
    QString getCurrentTLLocaleIdentifier() const;
    QString getCurrentLanguage() const;
    int getCurrentLanguageIndex() const;
    QString autoDetectedLanguage() const;
    QStringList getCurrentLanguagesTitles() const;
    QVariantList getCurrentLanguagesValues() const;
    QStringList getCurrentCodesTitles() const;
    QStringList supportedEnglishDialects() const { return m_supportedEnglishDialects; }

    // Menu index 0 (or none) chooses auto-detection, any other the code at that index.
    void setLanguageInPreferences(std::optional<int> index);
    // No or an empty code chooses auto-detection.
    void setLanguageInPreferencesByCode(const QString& code);
    // Grows when the stored choice may have changed (by this process or
    // another): what was derived from the choice is taken again then.
    quint64 choiceChangeCount() const;

    const QStringList& codesArray() const { return m_codes; }
    const QStringList& languagesArray() const { return m_titles; }

    static inline const QString kAutoDetectedKey = QStringLiteral("languageIsAutoDetected");
    static inline const QString kLanguagesKey = QStringLiteral("AppleLanguages");

    LanguageSwitcherManager();

private:
    std::shared_ptr<UserDefaults> suite() const;
    QString titleForCode(const QString& code) const;

    QStringList m_supportedEnglishDialects;
    QStringList m_codes;
    QStringList m_titles;
};
