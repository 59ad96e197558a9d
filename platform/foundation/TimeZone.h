#pragma once
// A time zone value over ICU's zone data. The system time zone comes from the
// environment (TZ, else the host's zone) unless a process-wide override is set.
#include "platform/foundation/Date.h"

#include <QString>
#include <memory>
#include <optional>

#include <unicode/uversion.h>
U_NAMESPACE_BEGIN class TimeZone; U_NAMESPACE_END

class TimeZone {
public:
    // UTC.
    TimeZone();

    // The user's zone.
    static TimeZone systemTimeZone();
    static TimeZone utc();
    // The zone of an Olson name ("Europe/Berlin") or abbreviation ICU knows
    // ("EST", "GMT"); nothing for an unknown name.
    static std::optional<TimeZone> timeZoneWithName(const QString& name);
    // A fixed zone that many seconds east of Greenwich.
    static TimeZone timeZoneForSecondsFromGMT(int seconds);

    // Replaces the zone read from the environment (empty to go back to it).
    static void setSystemTimeZoneOverride(const QString& name);
    // Reads TZ again (after the environment changed).
    static void resetSystemTimeZone();

    QString name() const;
    // Offset from UTC at that moment, daylight-saving time included.
    int secondsFromGMT(const Date& at) const;
    int secondsFromGMT() const { return secondsFromGMT(Date::now()); }
    bool isDaylightSavingTime(const Date& at) const;

    const icu::TimeZone& icuZone() const { return *m_zone; }
    std::unique_ptr<icu::TimeZone> createICUZone() const;

    bool operator==(const TimeZone& other) const;

private:
    explicit TimeZone(std::shared_ptr<const icu::TimeZone> zone) : m_zone(std::move(zone)) {}
    std::shared_ptr<const icu::TimeZone> m_zone;
};
