#pragma once
// Locale and time zone for one test: set on construction, the environment's
// settings back on destruction.
#include "platform/foundation/Locale.h"
#include "platform/foundation/TimeZone.h"

#include <QString>

class ScopedRegion {
public:
    ScopedRegion(const QString& locale, const QString& zone)
    {
        Locale::setCurrentLocaleOverride(locale);
        TimeZone::setSystemTimeZoneOverride(zone);
    }
    ~ScopedRegion()
    {
        Locale::setCurrentLocaleOverride(QString());
        TimeZone::setSystemTimeZoneOverride(QString());
    }
    ScopedRegion(const ScopedRegion&) = delete;
    ScopedRegion& operator=(const ScopedRegion&) = delete;
};

inline const char* const kTestZones[] = {"UTC", "Europe/Berlin", "Australia/Sydney", "Asia/Tokyo", "America/New_York"};
inline const char* const kTestLocales[] = {"en_US", "de_DE", "fr_FR", "th_TH", "ja_JP"};
