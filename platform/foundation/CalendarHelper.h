#pragma once
// The per-thread calendars: the user's calendar and a UTC twin of it (same
// calendar system, time zone "UTC"). Each thread makes its own on first use and
// keeps it; a calendar is never handed to another thread. When the locale or
// time zone settings change (Locale/TimeZone overrides) a thread's calendars
// are made again on their next use.
#include "platform/foundation/Calendar.h"

class CalendarHelper {
public:
    // The calling thread's cached copy of the user's calendar.
    static Calendar& currentCalendar();
    // A fresh copy of the user's calendar, which also replaces the thread's cached one.
    static Calendar& currentCalendarNoCache();
    // The calling thread's cached UTC calendar.
    static Calendar& utcCalendar();
};
