#pragma once
// The user's locale: the language and region that texts, calendars and
// formats follow. It comes from the environment (LC_ALL, LC_TIME, LANG) unless
// a process-wide override is set (the settings screen's choice, or a test).
#include <QString>

#include <unicode/locid.h>

class Locale {
public:
    // The identifier of the user's locale, ICU style ("de_DE", "ja_JP").
    static QString currentLocaleIdentifier();
    // The ICU locale of currentLocaleIdentifier().
    static icu::Locale currentICULocale();
    // The ICU locale for an identifier such as "en_AU", "de_DE.UTF-8" or
    // "th_TH@calendar=buddhist"; the empty identifier is the root locale and
    // "US" (the fixed locale of sync texts) the POSIX English one.
    static icu::Locale icuLocale(const QString& identifier);

    // Replaces the locale read from the environment (empty to go back to it).
    static void setCurrentLocaleOverride(const QString& identifier);
    // Reads the environment again (after it changed).
    static void resetCurrentLocale();

    // Turns a POSIX locale name ("de_DE.UTF-8@euro", "C") into an ICU identifier.
    static QString identifierFromPosixName(const QByteArray& posixName);

    // A number that changes whenever the locale or the time zone settings
    // change; per-thread calendars and formatters rebuild themselves when it
    // differs from the one they were made under.
    static unsigned regionSettingsGeneration();
    static void noteRegionSettingsChanged();
};
