// Locale and time zone from the environment, overrides, and the week setters.
#include "DateTestSupport.h"

#include "core/foundation/DateHelper.h"
#include "platform/foundation/CalendarHelper.h"
#include "platform/foundation/DateExtensions.h"

#include <QByteArray>
#include <gtest/gtest.h>

// TZ and LC_ALL belong to the whole process, so the test saves them, changes them and puts them
// back. Each change is followed by the two resets, which make the new values take effect; leaving
// out the last pair would leave Tokyo and German for later tests.
TEST(DateSettings, LocaleAndZoneComeFromTheEnvironment)
{
    // The encoding and the @euro modifier are dropped, but a calendar keyword is kept because it
    // selects the calendar system. C and POSIX name no region and become en_US.
    EXPECT_EQ(Locale::identifierFromPosixName("de_DE.UTF-8"), QStringLiteral("de_DE"));
    EXPECT_EQ(Locale::identifierFromPosixName("fr_FR.UTF-8@euro"), QStringLiteral("fr_FR"));
    EXPECT_EQ(Locale::identifierFromPosixName("ja_JP@calendar=japanese"), QStringLiteral("ja_JP@calendar=japanese"));
    EXPECT_EQ(Locale::identifierFromPosixName("C"), QStringLiteral("en_US"));
    EXPECT_EQ(Locale::identifierFromPosixName("POSIX"), QStringLiteral("en_US"));

    const QByteArray oldTz = qgetenv("TZ");
    const QByteArray oldAll = qgetenv("LC_ALL");
    // The leading colon is a form that POSIX allows in TZ; it must not end up in the zone's name.
    qputenv("TZ", ":Asia/Tokyo");
    qputenv("LC_ALL", "de_DE.UTF-8");
    TimeZone::resetSystemTimeZone();
    Locale::resetCurrentLocale();
    EXPECT_EQ(TimeZone::systemTimeZone().name(), QStringLiteral("Asia/Tokyo"));
    EXPECT_EQ(Locale::currentLocaleIdentifier(), QStringLiteral("de_DE"));
    // Weekdays count from Sunday as 1, so 2 is the German Monday and the 1 below is the American
    // Sunday.
    EXPECT_EQ(CalendarHelper::currentCalendar().firstWeekday(), 2);
    EXPECT_EQ(DateHelper::dateToSyncString(Date(1457184600.0)), QStringLiteral("2016-03-05 22:30:00 +0900"));
    {
        // An override wins over the environment while it is set.
        ScopedRegion region(QStringLiteral("en_US"), QStringLiteral("UTC"));
        EXPECT_EQ(DateHelper::dateToSyncString(Date(1457184600.0)), QStringLiteral("2016-03-05 13:30:00 +0000"));
        EXPECT_EQ(CalendarHelper::currentCalendar().firstWeekday(), 1);
    }
    // The end of the override uncovers Tokyo again without another reset.
    EXPECT_EQ(DateHelper::dateToSyncString(Date(1457184600.0)), QStringLiteral("2016-03-05 22:30:00 +0900"));
    qputenv("TZ", oldTz);
    // A null value means the variable was not set, so it is removed rather than set to an empty
    // text.
    if (oldAll.isNull())
        qunsetenv("LC_ALL");
    else
        qputenv("LC_ALL", oldAll);
    TimeZone::resetSystemTimeZone();
    Locale::resetCurrentLocale();

    // An unknown name gives no zone instead of falling back to another. The offset below is -12600
    // seconds, or -03:30.
    EXPECT_FALSE(TimeZone::timeZoneWithName(QStringLiteral("Nowhere/Special")));
    EXPECT_EQ(TimeZone::timeZoneForSecondsFromGMT(-12600).secondsFromGMT(Date()), -12600);
}

TEST(DateSettings, ExplicitCalendarSystemIsHonoured)
{
    ScopedRegion region(QStringLiteral("ja_JP@calendar=japanese"), QStringLiteral("Asia/Tokyo"));
    const Date d = DateHelper::dateWithYear(30, 1, 15);  // year 30 of the current era
    // A year without an era belongs to the era of today, so 30 does not mean 2018 here. Comparing
    // with now() avoids naming that era.
    EXPECT_EQ(era(d), era(Date::now()));
    // Start-of-month keeps the era; sync texts stay Gregorian.
    const Date heisei = DateHelper::dateFromSyncString(QStringLiteral("2018-01-15 10:00:00 +0900")).value();
    // 2018 is year 30 of Heisei, an earlier era than the one dateWithYear assumes.
    EXPECT_EQ(DateHelper::yearFromDate(heisei), 30);
    EXPECT_EQ(DateHelper::dateToSyncString(dateMonthStart(heisei)), QStringLiteral("2018-01-01 00:00:00 +0900"));
}

TEST(DateSettings, WeekSetters)
{
    ScopedRegion region(QStringLiteral("de_DE"), QStringLiteral("Europe/Berlin"));
    const Date wed = DateHelper::dateWithYear(2016, 3, 9, 10, 30, 0);  // week 10 of 2016
    EXPECT_EQ(weekOfYear(wed), 10);
    // Wednesday is 4 although the week starts on Monday here: the numbering is fixed, only the
    // week's limits follow the region.
    EXPECT_EQ(weekday(wed), 4);
    EXPECT_EQ(dateBySettingWeekOfYear(wed, 12), DateHelper::dateWithYear(2016, 3, 23, 10, 30, 0));
    // The day moves within the same Monday-to-Sunday week and keeps its time: 2 goes back to
    // Monday 7 March, 7 goes forward to Saturday 12 March.
    EXPECT_EQ(dateBySettingWeekday(wed, 2), DateHelper::dateWithYear(2016, 3, 7, 10, 30, 0));
    EXPECT_EQ(dateBySettingWeekday(wed, 7), DateHelper::dateWithYear(2016, 3, 12, 10, 30, 0));
    EXPECT_EQ(dateBySettingWeekOfMonth(wed, weekOfMonth(wed) + 1), DateHelper::dateWithYear(2016, 3, 16, 10, 30, 0));
    EXPECT_EQ(dateByAddingWeek(wed, -2), DateHelper::dateWithYear(2016, 2, 24, 10, 30, 0));
    EXPECT_EQ(dateByAddingHour(wed, 1, 30, 30), DateHelper::dateWithYear(2016, 3, 9, 12, 0, 30));
    const DateComponents c = dateComponentsWeek(wed);
    EXPECT_EQ(c.yearForWeekOfYear, 2016);
    EXPECT_EQ(c.weekOfYear, 10);
    // Only the week fields are filled; the month stays unset and must not be read as a number.
    EXPECT_FALSE(DateComponents::isSet(c.month));
    EXPECT_EQ(dateComponentsDate(wed), dateComponentsWith(2016, 3, 9));
    EXPECT_EQ(dateComponents(wed, CalendarUnitQuarter).quarter, 1);

    Calendar& before = CalendarHelper::currentCalendar();
    Calendar& fresh = CalendarHelper::currentCalendarNoCache();
    // The calendar from currentCalendarNoCache is also the one that currentCalendar returns from
    // then on.
    EXPECT_EQ(&fresh, &CalendarHelper::currentCalendar());
    (void)before;
}
