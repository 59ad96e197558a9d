// Dates read and written with patterns, names, display texts, pattern conversion.
#include "DateTestSupport.h"

#include "core/foundation/DateExt.h"
#include "core/foundation/DateHelper.h"
#include "platform/foundation/DateExtensions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

// Each text is read in nine regions, three zones by three locales, because the meaning of an H
// year must not depend on the user's settings.
TEST(DateHelperText, ReadsJapaneseEraDates)
{
    for (const char* zone : {"Asia/Tokyo", "UTC", "Europe/Berlin"}) {
        for (const char* locale : {"ja_JP", "en_US", "de_DE"}) {
            ScopedRegion region(QString::fromLatin1(locale), QString::fromLatin1(zone));
            // Built after the region is set, so it is 15 January in the zone under test. One value
            // made outside the loop would be a different instant from the one read in Tokyo or
            // Berlin.
            const Date jan15 = DateHelper::dateWithYear(2018, 1, 15);
            struct Case { const char* text; const char* format; };
            // H30 is 1988 + 30 = 2018, while four digits after the H are taken as the plain year.
            // In the third case the text's year-first order wins over the pattern: read by
            // dd/MM/yy, 30 would be the day and 15 the year. The last two spell the era in the
            // pattern, as a kanji or as GGGGG.
            for (const Case& c : {Case{"H30/01/15", "yyyy/MM/dd"}, Case{"H2018/01/15", "yyyy/MM/dd"},
                                  Case{"H30/01/15", "dd/MM/yy"}, Case{"\u5E7330/01/15", "\u5E73yy/MM/dd"},
                                  Case{"H30/01/15", "GGGGGyy/MM/dd"}}) {
                const OptionalDate d = DateHelper::dateFromString(QString::fromUtf8(c.text), QString::fromUtf8(c.format));
                // Stops the test before the next line dereferences an empty optional.
                ASSERT_TRUE(d) << c.text << " " << c.format << " " << locale;
                EXPECT_EQ(*d, jan15) << c.text << " " << c.format << " " << locale << " " << zone;
            }
            // Heisei 1 is 1989; an impossible day is no date.
            EXPECT_EQ(DateHelper::dateFromString(QStringLiteral("H1/02/01"), QStringLiteral("yyyy/MM/dd")), DateHelper::dateWithYear(1989, 2, 1));
            // 30 February is refused rather than rolled over into 2 March.
            EXPECT_FALSE(DateHelper::dateFromString(QStringLiteral("H30/02/30"), QStringLiteral("yyyy/MM/dd")));
            // With GGGGG in the pattern the text must carry an era mark, so bare digits give no
            // date. With the kanji in the pattern, as on the next line, the mark may be missing
            // and 30 still counts as an era year, 2018.
            EXPECT_FALSE(DateHelper::dateFromString(QStringLiteral("30/01/15"), QStringLiteral("GGGGGyy/MM/dd")));
            EXPECT_EQ(DateHelper::dateFromString(QStringLiteral("30/01/15"), QString::fromUtf8("\u5E73yy/MM/dd")), jan15);
            // A three-digit era year is refused; it does not become 1988 + 118 = 2106.
            EXPECT_FALSE(DateHelper::dateFromString(QStringLiteral("H118/01/15"), QStringLiteral("yyyy/MM/dd")));
        }
    }
}

// Both sides of each comparison are worked out under the same region, so the test asks that
// pattern reading and dateWithYear agree in all 25 pairs of zone and locale.
TEST(DateHelperText, ReadsImportPatternsInTheUserZone)
{
    for (const char* zone : kTestZones) {
        for (const char* locale : kTestLocales) {
            ScopedRegion region(QString::fromLatin1(locale), QString::fromLatin1(zone));
            // Day 5 and month 3 would also make a valid date when swapped, 3 May, so only the
            // comparison with the exact day shows that the pattern's order was followed.
            EXPECT_EQ(DateHelper::dateFromString(QStringLiteral("05/03/2016"), QStringLiteral("dd/MM/yyyy")),
                      DateHelper::dateWithYear(2016, 3, 5)) << locale << " " << zone;
            EXPECT_EQ(DateHelper::dateFromString(QStringLiteral("2016-03-05"), QStringLiteral("yyyy-MM-dd")),
                      DateHelper::dateWithYear(2016, 3, 5)) << locale << " " << zone;
            EXPECT_EQ(DateHelper::dateFromString(QStringLiteral("14:30 05.03.2016"), QStringLiteral("HH:mm dd.MM.yyyy")),
                      DateHelper::dateWithYear(2016, 3, 5, 14, 30, 0)) << locale << " " << zone;
            EXPECT_FALSE(DateHelper::dateFromString(QStringLiteral("31/02/2016"), QStringLiteral("dd/MM/yyyy")));
            EXPECT_FALSE(DateHelper::dateFromString(QStringLiteral("not a date"), QStringLiteral("dd/MM/yyyy")));
            // A null text gives an empty result, just like an unreadable one.
            EXPECT_FALSE(DateHelper::dateFromString(QString(), QStringLiteral("dd/MM/yyyy")));
            // The sync pattern reads from any locale.
            EXPECT_EQ(DateHelper::dateFromString(QStringLiteral("2016-03-05 14:30:00 +0100"), DateHelper::kSyncDateFormat),
                      Date(1457184600.0));
            // The expected text is computed, not written out, since it carries the region's own
            // offset: 1457184600 is 13:30 UTC, which is 14:30 +0100 in Berlin and 22:30 +0900 in
            // Tokyo.
            EXPECT_EQ(DateHelper::dateToString(Date(1457184600.0), DateHelper::kSyncDateFormat),
                      DateHelper::dateToSyncString(Date(1457184600.0)));
        }
    }
}

TEST(DateHelperText, ReadsTwelveHourTextsInTheirLocale)
{
    ScopedRegion region(QStringLiteral("en_US"), QStringLiteral("America/New_York"));
    EXPECT_EQ(DateHelper::dateFromString(QStringLiteral("03/05/2016 02:30 PM"), QStringLiteral("MM/dd/yyyy hh:mm a")),
              DateHelper::dateWithYear(2016, 3, 5, 14, 30, 0));
    // With no pattern given, a text in year-month-day order with a 24-hour time is still read,
    // even though the region uses a 12-hour clock.
    EXPECT_EQ(DateHelper::dateFromString(QStringLiteral("2016-03-05 02:30:00")), DateHelper::dateWithYear(2016, 3, 5, 2, 30, 0));
    EXPECT_EQ(DateHelper::getPMFormatForLocale(QString(), nullptr), QStringLiteral("PM"));
}

// Months are numbered from 1, but weekdays from 0 with Sunday first, whatever day the region's
// week starts on. The date function weekday() counts from 1 instead, so the two must not be mixed
// without a shift.
TEST(DateHelperText, NamesInTheirLocale)
{
    ScopedRegion region(QStringLiteral("de_DE"), QStringLiteral("Europe/Berlin"));
    EXPECT_EQ(DateHelper::monthName(1), QStringLiteral("Januar"));
    EXPECT_EQ(DateHelper::weekDayName(0), QStringLiteral("Sonntag"));
    // A locale passed in wins over the current one, which is German here.
    EXPECT_EQ(DateHelper::monthName(1, QStringLiteral("en_US")), QStringLiteral("January"));
    EXPECT_EQ(DateHelper::monthName(12, QStringLiteral("fr_FR")), QStringLiteral("d\u00E9cembre"));
    EXPECT_EQ(DateHelper::shortMonthName(3, QStringLiteral("en_US")), QStringLiteral("Mar"));
    EXPECT_EQ(DateHelper::weekDayName(6, QStringLiteral("en_US")), QStringLiteral("Saturday"));
    EXPECT_EQ(DateHelper::shortWeekDayName(1, QStringLiteral("en_US")), QStringLiteral("Mon"));
    EXPECT_EQ(DateHelper::monthName(1, QStringLiteral("ja_JP")), QStringLiteral("1\u6708"));
    // Only asks that a name exists, so the test does not depend on the Thai spelling in the locale
    // data.
    EXPECT_FALSE(DateHelper::monthName(1, QStringLiteral("th_TH")).isEmpty());
}

TEST(DateHelperText, DisplayTexts)
{
    ScopedRegion region(QStringLiteral("en_US"), QStringLiteral("UTC"));
    const Date d = DateHelper::dateWithYear(2016, 3, 5, 14, 30, 0);
    EXPECT_EQ(stringDateValue(d), QStringLiteral("Mar 5, 2016"));
    // Only the beginning is compared, because the words and spaces between date and time come from
    // locale data and may vary. The time check below looks just for 2:30 for the same reason.
    EXPECT_TRUE(stringValue(d).startsWith(QStringLiteral("Mar 5, 2016"))) << stringValue(d).toStdString();
    EXPECT_TRUE(stringTimeValue(d).contains(QStringLiteral("2:30"))) << stringTimeValue(d).toStdString();
    EXPECT_EQ(debugDescription(d), QStringLiteral("2016-03-05 14:30:00 +0000"));
    EXPECT_FALSE(is24HourOn());
    // The locale argument changes the style as well as the language: German gives digits where
    // English gives a month name.
    EXPECT_EQ(stringDateValueWithLocale(d, QStringLiteral("de_DE")), QStringLiteral("05.03.2016"));
    EXPECT_EQ(stringDateValueWithLocale(d, QStringLiteral("en_US")), QStringLiteral("Mar 5, 2016"));
    // A date in 1970 falls through to the short style and then to MM/dd/yyyy.
    EXPECT_EQ(stringDateValue(DateHelper::dateWithYear(1970, 6, 1)), QStringLiteral("06/01/1970"));
    {
        // The instant d stays the same and is 15:30 in Berlin, still 5 March. This block has to
        // come last: the inner region's destructor clears the overrides instead of bringing back
        // en_US and UTC, so a check after it would run under the environment's settings.
        ScopedRegion de(QStringLiteral("de_DE"), QStringLiteral("Europe/Berlin"));
        EXPECT_TRUE(is24HourOn());
        EXPECT_EQ(stringDateValue(d), QStringLiteral("05.03.2016"));
    }
}

// Display dates are kept per day: every hour of days around clock changes,
// midnights and the years that read back as 1970, asked in both directions,
// reads as the same date formatted afresh.
TEST(DateHelperText, DisplayDatesKeptPerDayReadAsFormattedAfresh)
{
    struct Around {
        int year, month, day;
    };
    // The first two stretches run over Europe's clock changes of 31 March and 27 October 2024, the
    // next two over New Zealand's of 7 April and 29 September. The last one takes in the leap day
    // of 2016.
    const Around days[] = {{2024, 3, 30}, {2024, 10, 26}, {2024, 4, 6}, {2024, 9, 28}, {1971, 12, 31}, {1968, 12, 31}, {2016, 2, 28}};
    for (const char* zone : {"UTC", "Europe/Berlin", "America/New_York", "Pacific/Auckland", "Asia/Kolkata"}) {
        ScopedRegion region(QStringLiteral("en_US"), QString::fromLatin1(zone));
        std::vector<Date> hours;
        for (const Around& a : days) {
            const Date start = DateHelper::dateWithYear(a.year, a.month, a.day, 0, 0, 0);
            // Gives 66 instants per day listed, from 18:30 the evening before to 11:30 two days
            // later when no clock changes. The steps are elapsed seconds, so a 23-hour or 25-hour
            // day is covered without gaps, and the extra 1800 seconds keep the instants off the
            // full hour.
            for (int h = -6; h < 60; ++h)
                hours.push_back(Date(start.timeIntervalSince1970() + h * 3600.0 + 1800.0));
        }
        // The first pass meets each day from its early side, the second from its late side. A text
        // kept for too long a stretch would then show up on a neighbouring day in one of the two
        // directions.
        for (int pass = 0; pass < 2; ++pass) {
            for (const Date& d : hours)
                ASSERT_EQ(stringDateValue(d), stringDateValueWithLocale(d, QStringLiteral("en_US"))) << zone << " " << debugDescription(d).toStdString();
            std::reverse(hours.begin(), hours.end());
        }
    }
}

TEST(DateHelperText, PatternConversionForChartTemplates)
{
    struct Case { const char* in; const char* out; };
    // The expected texts fix the replacement letter by letter: MMM and MMMM both become %B, a
    // single d stays as it is, h stays in h:mm a but becomes %l in h a, and quotes are dropped.
    for (const Case& c : {Case{"dd MMM yyyy", "%d %B %y%y"}, Case{"EEEE, d. MMMM", "%A, d. %B"}, Case{"HH:mm", "%H:%M"},
                          Case{"h:mm a", "h:%M %p"}, Case{"d MMM, h a", "d %B, %l %p"}, Case{"'Q'Q yyyy", "QQ %y%y"}}) {
        EXPECT_EQ(DateHelper::phpFormatStringFromiOSOne(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
    }
}

TEST(DateHelperText, StringBetweenString)
{
    // The arguments are the start mark, the end mark and the text. A null start mark means from
    // the beginning, so the result is what stands before the first slash.
    EXPECT_EQ(DateHelper::stringBetweenString(QString(), QStringLiteral("/"), QStringLiteral("30/01/15")), QStringLiteral("30"));
    EXPECT_EQ(DateHelper::stringBetweenString(QStringLiteral("("), QStringLiteral(")"), QStringLiteral("a(b)c")), QStringLiteral("b"));
    // A missing mark gives a null string, whether it is the start mark or, on the next line, the
    // end mark. The rest of the text is not returned in place of a match.
    EXPECT_TRUE(DateHelper::stringBetweenString(QStringLiteral("["), QStringLiteral("]"), QStringLiteral("a(b)c")).isNull());
    EXPECT_TRUE(DateHelper::stringBetweenString(QStringLiteral("("), QStringLiteral("]"), QStringLiteral("a(b)c")).isNull());
}
