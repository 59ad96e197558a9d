// The sync date text and the calendar day arithmetic, under several zones and locales.
#include "DateTestSupport.h"

#include "core/foundation/DateHelper.h"
#include "core/foundation/SyncDateText.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/CalendarHelper.h"
#include "platform/foundation/DateExtensions.h"

#include <gtest/gtest.h>
#include <thread>
#include <unicode/locid.h>

namespace {

// 2016-03-05 13:30:00 UTC
constexpr double kMarch5 = 1457184600.0;

} // namespace

// The locale may change neither digits nor layout, while the zone decides both clock and offset.
// Each text is also read back, so writer and reader are held to the same form.
TEST(DateHelperSyncText, WritesWallClockAndOffsetOfTheUserZoneInAnyLocale)
{
    struct Case { const char* zone; double t; const char* text; };
    // One instant can fall on different days: 13:30 UTC on 5 March is 00:30 on 6 March in Sydney,
    // 11 hours ahead. The July rows need the offset of the instant itself, not the zone's current
    // or standard one.
    const Case cases[] = {
        {"Europe/Berlin", kMarch5 + 3600, "2016-03-05 15:30:00 +0100"},
        {"Europe/Berlin", kMarch5, "2016-03-05 14:30:00 +0100"},
        {"UTC", kMarch5, "2016-03-05 13:30:00 +0000"},
        {"Asia/Tokyo", kMarch5, "2016-03-05 22:30:00 +0900"},
        {"Australia/Sydney", kMarch5, "2016-03-06 00:30:00 +1100"},
        {"America/New_York", kMarch5, "2016-03-05 08:30:00 -0500"},
        // Summer time in Berlin, winter in Sydney.
        {"Europe/Berlin", 1467379800.0, "2016-07-01 15:30:00 +0200"},
        {"Australia/Sydney", 1467379800.0, "2016-07-01 23:30:00 +1000"},
    };
    for (const char* locale : kTestLocales) {
        for (const Case& c : cases) {
            ScopedRegion region(QString::fromLatin1(locale), QString::fromLatin1(c.zone));
            EXPECT_EQ(DateHelper::dateToSyncString(Date(c.t)), QString::fromLatin1(c.text)) << locale << " " << c.zone;
            const OptionalDate back = DateHelper::dateFromSyncString(QString::fromLatin1(c.text));
            ASSERT_TRUE(back.has_value()) << locale << " " << c.zone;
            EXPECT_EQ(back->timeIntervalSince1970(), c.t) << locale << " " << c.zone;
        }
    }
}

// The expected text comes from a formatter with fixed settings, so any difference in rounding,
// year width or offset between the two ways of writing shows up.
TEST(DateHelperSyncText, TheTextWrittenWithoutTheFormatterIsTheFormatters)
{
    // Zones of half and three-quarter hours, summer times either side of the
    // equator, and zones whose old offsets had seconds (local mean time).
    const char* const zones[] = {"UTC",           "Europe/Berlin",  "America/St_Johns", "Asia/Kathmandu", "Australia/Lord_Howe",
                                 "Pacific/Kiritimati", "America/Sao_Paulo", "Africa/Monrovia", "Europe/Amsterdam", "Asia/Kolkata"};
    // Midnights and the last second of days, fractions either side of a
    // second before and after 1970, leap days, the first and last years the
    // text is written without the formatter and years beyond them.
    const double instants[] = {0.0,          -0.25,         -1.0,          0.999,        -86400.5,     951782400.0,  951868799.75,
                               1457184600.0, 1467379800.0,  1477785599.0,  1477789200.5, -2208988800.0, -1000000000.0, 63000000.0,
                               -11676096000.0, -11676096000.0 + 86399.0, 253402300799.0, 253402300800.0, -12000000000.0, 4102444800.0};
    for (const char* zone : zones) {
        // In Thailand's customary calendar 2016 is the year 2559, so a calendar taken from the
        // region would be visible at once.
        ScopedRegion region(QStringLiteral("th_TH"), QString::fromLatin1(zone));
        DateFormatter formatter;
        formatter.setLocale(QStringLiteral("US"));
        formatter.setCalendar(Calendar::Gregorian);
        // The zone is read after the region is set; built earlier, the formatter would write
        // another zone's clock.
        formatter.setTimeZone(TimeZone::systemTimeZone());
        formatter.setDateFormat(DateHelper::kSyncDateFormat);
        // An instant such as -0.25 lies in the last second of 1969 in UTC. Cutting its fraction
        // toward zero would move it to 1970.
        for (double t : instants) {
            const Date d(t);
            EXPECT_EQ(DateHelper::dateToSyncString(d), formatter.stringFromDate(d)) << zone << " " << t;
        }
    }
    const double march5 = kMarch5;
    // An offset of -12600 seconds is 3 hours 30 minutes back, which turns 13:30 into 10:00. The
    // 0.75 is dropped, not rounded up to the next second.
    EXPECT_EQ(writtenSyncTextOf(Date(march5 + 0.75), -12600), QStringLiteral("2016-03-05 10:00:00 -0330"));
    // A year of other width and an offset of seconds are left to the formatter.
    EXPECT_FALSE(writtenSyncTextOf(Date(-11676096001.0), 0));
    // This is the first second of the year 10000, one past the last instant with a four-digit
    // year. The line above is one second before 1600.
    EXPECT_FALSE(writtenSyncTextOf(Date(253402300800.0), 0));
    // 1172 seconds are 19 minutes 32 seconds, and the offset field has only hours and minutes.
    EXPECT_FALSE(writtenSyncTextOf(Date(march5), 1172));
}

TEST(DateHelperSyncText, ReadsTheOffsetWrittenOnAnotherDevice)
{
    ScopedRegion region(QStringLiteral("ja_JP"), QStringLiteral("Asia/Tokyo"));
    // Read in the device's zone, 14:30 in Tokyo would be 05:30 UTC, eight hours too early. The
    // offset in the text has to win.
    const OptionalDate d = DateHelper::dateFromSyncString(QStringLiteral("2016-03-05 14:30:00 +0100"));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->timeIntervalSince1970(), kMarch5);
    const OptionalDate ny = DateHelper::dateFromSyncString(QStringLiteral("2016-03-05 08:30:00 -0500"));
    ASSERT_TRUE(ny);
    EXPECT_EQ(ny->timeIntervalSince1970(), kMarch5);
}

TEST(DateHelperSyncText, RoundTripsInstantsAcrossDaylightSavingChanges)
{
    // Around both Berlin changes of 2016 (27 March, 30 October) and Sydney's
    // (3 April, 2 October), every 15 minutes, in every test locale.
    const double starts[] = {1459036800.0 - 7200, 1477785600.0 - 7200, 1459612800.0 - 7200 - 36000, 1475337600.0 - 7200 - 36000};
    // Both zones go through all four windows, so each also meets the other's dates.
    for (const char* zone : {"Europe/Berlin", "Australia/Sydney"}) {
        for (const char* locale : kTestLocales) {
            ScopedRegion region(QString::fromLatin1(locale), QString::fromLatin1(zone));
            for (double start : starts) {
                // 24 steps of 900 seconds cover 5 hours 45 minutes from the first instant to the
                // last.
                for (int i = 0; i < 24; ++i) {
                    const Date d(start + i * 900.0);
                    const QString text = DateHelper::dateToSyncString(d);
                    const OptionalDate back = DateHelper::dateFromSyncString(text);
                    ASSERT_TRUE(back) << text.toStdString();
                    // On 30 October Berlin's clock shows 02:15 twice. Only +0200 against +0100
                    // tells the two instants apart, so the offset must be taken at the instant
                    // being written.
                    EXPECT_EQ(*back, d) << zone << " " << locale << " " << text.toStdString();
                }
            }
        }
    }
}

TEST(DateHelperSyncText, ReadsTwelveHourFormsAndRejectsGarbage)
{
    ScopedRegion region(QStringLiteral("en_US"), QStringLiteral("UTC"));
    // A null string and an empty one are both no date, and so is a date without a clock.
    EXPECT_FALSE(DateHelper::dateFromSyncString(QString()));
    EXPECT_FALSE(DateHelper::dateFromSyncString(QStringLiteral("")));
    EXPECT_FALSE(DateHelper::dateFromSyncString(QStringLiteral("yesterday")));
    EXPECT_FALSE(DateHelper::dateFromSyncString(QStringLiteral("2016-03-05")));
    // Texts from devices with a 12-hour clock keep their hour.
    for (const char* text : {"2016-03-05 02:30:00 PM +0100", "2016-03-05 2:30:00 PM +0100", "2016-03-05 14:30:00 PM +0100"}) {
        // The three texts name the same instant. PM adds twelve hours to 2:30, with or without a
        // leading zero, but must not add them again to an hour already written as 14.
        const OptionalDate pm = DateHelper::dateFromSyncString(QString::fromLatin1(text));
        ASSERT_TRUE(pm) << text;
        EXPECT_EQ(pm->timeIntervalSince1970(), kMarch5) << text;
    }
    const OptionalDate am = DateHelper::dateFromSyncString(QStringLiteral("2016-03-05 12:30:00 AM +0000"));
    ASSERT_TRUE(am);
    // 12:30 AM is 00:30, which is 13 hours before 13:30. Taking the 12 as it stands would give
    // half past noon.
    EXPECT_EQ(am->timeIntervalSince1970(), kMarch5 - 13 * 3600.0);
    // After a read that needed a fallback the next text is the sync form again.
    EXPECT_EQ(DateHelper::dateToSyncString(Date(kMarch5)), QStringLiteral("2016-03-05 13:30:00 +0000"));
    // An empty date becomes a null string, matching the read side, where a null string gives no
    // date.
    EXPECT_TRUE(DateHelper::dateToSyncString(OptionalDate()).isNull());
}

// Four threads write and read at the same time. A formatter shared without a lock could mix their
// settings or fields, and a round trip would then return another instant.
TEST(DateHelperSyncText, EachThreadUsesItsOwnFormatter)
{
    // The region is set before the first thread starts and stays until all have been joined, so
    // the settings do not change under them.
    ScopedRegion region(QStringLiteral("de_DE"), QStringLiteral("Europe/Berlin"));
    std::vector<std::thread> threads;
    // Several threads may count a failure at once, hence the atomic; the expectation itself is
    // checked once, on the main thread.
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        // t is copied because the loop goes on changing it, while failures is shared by reference
        // and outlives the threads through the join below.
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 500; ++i) {
                // Steps of 3607 seconds, an hour and seven seconds, change the hour and the
                // seconds each time, so a mix-up between threads is unlikely to go unnoticed.
                const Date d(kMarch5 + t * 100000.0 + i * 3607.0);
                const OptionalDate back = DateHelper::dateFromSyncString(DateHelper::dateToSyncString(d));
                if (!back || *back != d)
                    ++failures;
            }
        });
    }
    // Joining is required before the vector goes away, since destroying a joinable std::thread
    // ends the program. It also makes the count final before it is read.
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(DateHelperCalendar, DayArithmeticInTheUserZone)
{
    for (const char* zone : kTestZones) {
        for (const char* locale : kTestLocales) {
            ScopedRegion region(QString::fromLatin1(locale), QString::fromLatin1(zone));
            const Date d = DateHelper::dateWithYear(2016, 3, 5, 10, 0, 0);
            EXPECT_EQ(DateHelper::yearFromDate(d), 2016) << locale;
            EXPECT_EQ(DateHelper::monthFromDate(d), 3);
            EXPECT_EQ(DateHelper::dayFromDate(d), 5);
            EXPECT_EQ(DateHelper::timelessDateFromDate(d), DateHelper::dateWithYear(2016, 3, 5));
            // The end of a day is its last whole second, 23:59:59, and not the next midnight.
            EXPECT_EQ(DateHelper::endDayDateFromDate(d), DateHelper::dateWithYear(2016, 3, 5, 23, 59, 59)) << zone;
            EXPECT_EQ(DateHelper::dateWithDate(d, 7, 45), DateHelper::dateWithYear(2016, 3, 5, 7, 45, 0));
            // The first 19 characters are date and clock. The offset after them differs from zone
            // to zone and is left out of the comparison.
            EXPECT_EQ(DateHelper::dateToSyncString(DateHelper::dateWithYear(2016, 3, 5, 10, 0, 0)).left(19),
                      QStringLiteral("2016-03-05 10:00:00"));
        }
    }
    // An empty date passes through as an empty result.
    EXPECT_FALSE(DateHelper::timelessDateFromDate(OptionalDate()));
    EXPECT_FALSE(DateHelper::endDayDateFromDate(OptionalDate()));
}

TEST(DateHelperCalendar, DaysAcrossDaylightSavingChangesAreCalendarDays)
{
    ScopedRegion region(QStringLiteral("de_DE"), QStringLiteral("Europe/Berlin"));
    // 27 March 2016 has 23 hours, 30 October 2016 has 25.
    const Date march26 = DateHelper::dateWithYear(2016, 3, 26, 12, 0, 0);
    EXPECT_EQ(dateByAddingDays(march26, 1), DateHelper::dateWithYear(2016, 3, 27, 12, 0, 0));
    // Noon to noon is 23 hours here, so a day cannot be added as 86400 seconds; that would land on
    // 13:00.
    EXPECT_EQ(dateByAddingDays(march26, 1).timeIntervalSinceDate(march26), 23 * 3600.0);
    const Date oct29 = DateHelper::dateWithYear(2016, 10, 29, 12, 0, 0);
    EXPECT_EQ(dateByAddingDays(oct29, 1).timeIntervalSinceDate(oct29), 25 * 3600.0);
    EXPECT_EQ(DateHelper::endDayDateFromDate(DateHelper::dateWithYear(2016, 3, 27)).timeIntervalSinceDate(DateHelper::dateWithYear(2016, 3, 27)),
              23 * 3600.0 - 1);
    // At 23:00 on the 25-hour day 24 hours have passed since midnight. Taking 23 hours off the
    // instant would give 01:00, so midnight has to come from the calendar fields.
    EXPECT_EQ(DateHelper::timelessDateFromDate(DateHelper::dateWithYear(2016, 10, 30, 23, 0, 0)), DateHelper::dateWithYear(2016, 10, 30));
}

TEST(DateHelperCalendar, Comparisons)
{
    ScopedRegion region(QStringLiteral("en_US"), QStringLiteral("Europe/Berlin"));
    // a and a59 share a minute, while b is one second after a59 in the next minute. The pairs show
    // where a comparison to the minute draws its line.
    const Date a = DateHelper::dateWithYear(2016, 3, 5, 10, 15, 0);
    const Date a59 = DateHelper::dateWithYear(2016, 3, 5, 10, 15, 59);
    const Date b = DateHelper::dateWithYear(2016, 3, 5, 10, 16, 0);
    EXPECT_FALSE(DateHelper::isDateEarlierThanDate(a, a));
    EXPECT_FALSE(DateHelper::isDateLaterThanDate(a, a));
    // The second date is built anew from the seconds of a, so equality rests on the value.
    EXPECT_TRUE(DateHelper::isDateEarlierOrSameAsDate(a, Date(a.timeIntervalSince1970())));
    EXPECT_TRUE(DateHelper::isDateLaterOrSameAsDate(a, a));
    EXPECT_TRUE(DateHelper::isDate(a, b));
    EXPECT_TRUE(DateHelper::isDateLaterThanDate(b, a));
    // With false the dates must agree to the minute: 10:15:00 matches 10:15:59 but not 10:16:00.
    // With true, or with the argument left out, a and b match, as they fall on the same day.
    EXPECT_TRUE(DateHelper::isDate(a, a59, false));
    EXPECT_FALSE(DateHelper::isDate(a, b, false));
    EXPECT_TRUE(DateHelper::isDate(a, b, true));
    EXPECT_TRUE(DateHelper::isDate(a, a59, true));
    EXPECT_FALSE(DateHelper::isDate(a, OptionalDate(), true));
    // The range from a to b includes its start and excludes its end, so neighbouring ranges do not
    // share an instant.
    EXPECT_TRUE(DateHelper::isDateFrom(a, b, a));
    EXPECT_FALSE(DateHelper::isDateFrom(a, b, b));

    const Date today = DateHelper::timelessDateFromDate(Date::now());
    EXPECT_TRUE(DateHelper::isTodayDate(today));
    // Today reaches from its midnight, checked above, to 23:59:59.
    EXPECT_TRUE(DateHelper::isTodayDate(DateHelper::endDayDateFromDate(Date::now())));
    EXPECT_FALSE(DateHelper::isTodayDate(today.dateByAddingTimeInterval(86400)));
    EXPECT_TRUE(DateHelper::isYesterdayDate(today.dateByAddingTimeInterval(-86400)));
    EXPECT_FALSE(DateHelper::isYesterdayDate(today));
    EXPECT_TRUE(DateHelper::isPastDate(Date::now().dateByAddingTimeInterval(-1)));
}

TEST(DateHelperCalendar, ConvertDateToUTCKeepsTheWallClock)
{
    struct Case { const char* zone; double shift; };
    // The shift is the zone's offset in seconds. Midnight in Tokyo is 15:00 UTC the day before, so
    // UTC midnight of the same date comes 32400 seconds later; for New York it comes 18000 seconds
    // earlier.
    for (const Case& c : {Case{"Europe/Athens", 7200}, Case{"UTC", 0}, Case{"America/New_York", -18000}, Case{"Asia/Tokyo", 32400}}) {
        ScopedRegion region(QStringLiteral("en_US"), QString::fromLatin1(c.zone));
        const Date local = DateHelper::dateWithYear(2016, 3, 5);
        const Date utc = DateHelper::convertDateToUTC(local);
        // The result is a different instant that shows the same date and clock when read in UTC.
        EXPECT_EQ(utc, DateHelper::dateWithYear(2016, 3, 5, 0, 0, 0, TimeZone::utc())) << c.zone;
        EXPECT_EQ(utc.timeIntervalSinceDate(local), c.shift) << c.zone;
    }
}

TEST(DateHelperCalendar, CalendarFollowsTheOverrides)
{
    {
        ScopedRegion region(QStringLiteral("de_DE"), QStringLiteral("Asia/Tokyo"));
        // Weekdays count from Sunday as 1, so Monday is 2. The week starts in the period functions
        // depend on this value.
        EXPECT_EQ(CalendarHelper::currentCalendar().firstWeekday(), 2);
        EXPECT_EQ(CalendarHelper::currentCalendar().timeZone().name(), QStringLiteral("Asia/Tokyo"));
    }
    {
        ScopedRegion region(QStringLiteral("en_US"), QStringLiteral("UTC"));
        EXPECT_EQ(CalendarHelper::currentCalendar().firstWeekday(), 1);
        EXPECT_EQ(CalendarHelper::utcCalendar().timeZone().name(), QStringLiteral("UTC"));
    }
    // Thai users see Gregorian years in calculations unless they ask for
    // another calendar explicitly.
    ScopedRegion region(QStringLiteral("th_TH"), QStringLiteral("Asia/Bangkok"));
    // Building and reading the year must use the same calendar; a mix of Gregorian and Buddhist
    // years would be off by 543.
    EXPECT_EQ(DateHelper::yearFromDate(DateHelper::dateWithYear(2016, 3, 5)), 2016);
    EXPECT_EQ(DateHelper::dateToSyncString(DateHelper::dateWithYear(2016, 3, 5)), QStringLiteral("2016-03-05 00:00:00 +0700"));
}

TEST(DateHelperSyncText, StaysWesternAndGregorianWhateverTheUserUses)
{
    // The ICU default locale belongs to the whole process, so it is kept here and put back at the
    // end for the tests that follow.
    const icu::Locale processDefault = icu::Locale::getDefault();
    // Each locale brings digits, a calendar or both that differ from the sync form: Arabic,
    // Persian or Devanagari digits, and Persian, Buddhist or Japanese years.
    for (const char* locale : {"ar_EG", "fa_IR", "th_TH@calendar=buddhist", "ja_JP@calendar=japanese", "hi_IN@numbers=deva"}) {
        // ICU looks unknown locales up in its default locale: make that the
        // user's too, as LANG would.
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(locale), status);
        ScopedRegion region(QString::fromLatin1(locale), QStringLiteral("Europe/Berlin"));
        EXPECT_EQ(DateHelper::dateToSyncString(Date(kMarch5)), QStringLiteral("2016-03-05 14:30:00 +0100")) << locale;
        // The PM marker has to be read as English, whatever words the user's language has for the
        // halves of the day.
        EXPECT_EQ(DateHelper::dateFromSyncString(QStringLiteral("2016-03-05 02:30:00 PM +0100")), Date(kMarch5)) << locale;
        EXPECT_EQ(DateHelper::dateToString(Date(kMarch5), DateHelper::kSyncDateFormat), QStringLiteral("2016-03-05 14:30:00 +0100"));
    }
    UErrorCode status = U_ZERO_ERROR;
    // The checks in the loop are EXPECT and not ASSERT, so a failed one does not leave the
    // function before the default is restored.
    icu::Locale::setDefault(processDefault, status);
}
