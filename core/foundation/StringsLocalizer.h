#pragma once
// Resolves localisation keys into the texts of the interface language.
//
// Tables: resources/localization/<code>/*.json, each a flat JSON object of
// key -> text; every file of a language folder is merged (files in name
// order, a later file wins on a clash). A language without a table folder
// cannot be chosen; a key missing from the chosen language falls back to the
// English table, then to the key itself.
//
// The language is chosen once at start-up on the main thread; afterwards
// localizedString and LSTRLANG only read and may be called from any thread.
#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>

class StringsLocalizer {
public:
    using Table = QHash<QString, QString>;

    // The shared localiser, created on first use with the language "en".
    static StringsLocalizer* sharedStringsLocalizer();

    // False for an empty code or a code without a table folder (nothing
    // changes); true when the code is in use afterwards.
    bool setLocalizationCode(const QString& code);

    // Chooses the interface language from the language switcher's stored or
    // detected choice. Called once at start-up, before anything is shown.
    void setupCurrentLanguage();

    // The text of the key in the interface language; the key itself when no
    // table has it.
    QString localizedString(const QString& key) const;

    // The language code in use.
    QString locale() const;
    QString locCode() const { return locale(); }

    // The table folder of a language code; empty when there is none.
    static QString tableFolderForCode(const QString& code);
    // The merged table of a language (empty when it has no folder). Tables are
    // read once per folder and kept.
    static std::shared_ptr<const Table> tableForCode(const QString& code);
    // Forgets every table read (tests that change the resource folder).
    static void clearTableCache();

    StringsLocalizer();

private:
    mutable std::mutex m_mutex;
    QString m_locCode;
    std::shared_ptr<const Table> m_table;     // of m_locCode
    std::shared_ptr<const Table> m_fallback;  // English
};

// The text of key in the given language; the key itself when that language
// has no table folder or no entry for the key (no fallback to English).
QString LSTRLANG(const QString& key, const QString& languageCode);

// The text of key to show in the given language: that language's table, then
// the table of its language without the region ("en-GB" reads "en"), then
// English; the key itself only when English has no text for it either. For
// texts shown to the user; LSTRLANG is for recognising a text of one table.
QString LSTRLANGSHOWN(const QString& key, const QString& languageCode);

// The text of key in the interface language.
inline QString LSTR(const QString& key)
{
    return StringsLocalizer::sharedStringsLocalizer()->localizedString(key);
}

// Fills the "%@" placeholders of a localised text, in order, with the values.
// A value is never scanned for placeholders itself; placeholders beyond the
// values stay as they are.
QString fillPlaceholders(const QString& format, const QStringList& values);
