/*
 * Keeps one pair of calendars per thread and makes each again when Locale's settings generation
 * has moved on since it was made. The returned references point into that pair, so a caller must
 * not keep one across a later call, which may replace the object behind it.
 */
#include "platform/foundation/CalendarHelper.h"

#include "platform/foundation/Locale.h"

namespace {

struct ThreadCalendars {
    std::unique_ptr<Calendar> user;
    unsigned userGeneration = 0;
    std::unique_ptr<Calendar> utc;
    unsigned utcGeneration = 0;
};

ThreadCalendars& threadCalendars()
{
    thread_local ThreadCalendars calendars;
    return calendars;
}

} // namespace

Calendar& CalendarHelper::currentCalendar()
{
    auto& c = threadCalendars();
    const unsigned generation = Locale::regionSettingsGeneration();
    if (!c.user || c.userGeneration != generation) {
        c.user = Calendar::currentCalendar();
        c.userGeneration = generation;
    }
    return *c.user;
}

Calendar& CalendarHelper::currentCalendarNoCache()
{
    // Replaces the cached calendar even when the generation is unchanged, so references from an
    // earlier currentCalendar() on this thread end here. The generation is stored too, otherwise
    // the next currentCalendar() could make the calendar again.
    auto& c = threadCalendars();
    c.user = Calendar::currentCalendar();
    c.userGeneration = Locale::regionSettingsGeneration();
    return *c.user;
}

Calendar& CalendarHelper::utcCalendar()
{
    auto& c = threadCalendars();
    const unsigned generation = Locale::regionSettingsGeneration();
    if (!c.utc || c.utcGeneration != generation) {
        c.utc = std::make_unique<Calendar>(Calendar::currentCalendarIdentifier(), Locale::currentLocaleIdentifier(), TimeZone::utc());
        c.utcGeneration = generation;
    }
    return *c.utc;
}
