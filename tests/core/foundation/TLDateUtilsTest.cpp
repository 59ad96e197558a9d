// Import date utilities: format test, OFX date-times, short date order and separator.
#include "DateTestSupport.h"

#include "core/foundation/DateHelper.h"
#include "core/foundation/TLDateUtils.h"

#include <gtest/gtest.h>

// With a separator given, the text is first cut into pieces and held against the pieces of the
// format; after that the whole text must still read as a real date. Both stages matter: 25/11/2019
// has the right shape for MM/dd/yyyy and fails because there is no month 25.
TEST(TLDateUtilsImport, FormatTestChecksPiecesThenReads)
{
    ScopedRegion region(QStringLiteral("en_US"), QStringLiteral("Europe/Berlin"));
    EXPECT_TRUE(TLDateUtils::isDateFormatAcceptable(QStringLiteral("dd/MM/yyyy"), QStringLiteral("/"), QStringLiteral("05/11/2019")));
    // The length of the year must agree in both directions: 2019 is refused for yy here, and 19 is
    // refused for yyyy two checks further down.
    EXPECT_FALSE(TLDateUtils::isDateFormatAcceptable(QStringLiteral("dd/MM/yy"), QStringLiteral("/"), QStringLiteral("05/11/2019")));
    EXPECT_TRUE(TLDateUtils::isDateFormatAcceptable(QStringLiteral("dd/MM/yy"), QStringLiteral("/"), QStringLiteral("05/11/19")));
    EXPECT_FALSE(TLDateUtils::isDateFormatAcceptable(QStringLiteral("dd/MM/yyyy"), QStringLiteral("/"), QStringLiteral("05/11/19")));
    // The separator has to occur in the format as well as in the text. Cutting yyyy-MM-dd at a
    // slash gives one piece against the three of the text.
    EXPECT_FALSE(TLDateUtils::isDateFormatAcceptable(QStringLiteral("yyyy-MM-dd"), QStringLiteral("/"), QStringLiteral("2019/11/05")));
    EXPECT_FALSE(TLDateUtils::isDateFormatAcceptable(QStringLiteral("MM/dd/yyyy"), QStringLiteral("/"), QStringLiteral("25/11/2019")));
    EXPECT_FALSE(TLDateUtils::isDateFormatAcceptable(QString(), QString(), QStringLiteral("05/11/2019")));
    // Without a separator the reading alone decides, so a real day passes and month 13 below does
    // not.
    EXPECT_TRUE(TLDateUtils::isDateFormatAcceptable(QStringLiteral("yyyy-MM-dd"), QString(), QStringLiteral("2019-11-05")));
    EXPECT_FALSE(TLDateUtils::isDateFormatAcceptable(QStringLiteral("yyyy-MM-dd"), QString(), QStringLiteral("2019-13-05")));
}

TEST(TLDateUtilsImport, OfxDateTimes)
{
    // Texts without an offset are local time, so their expected values are built with dateWithYear
    // inside the same region. Texts with an offset name one instant, so their expected seconds
    // since 1970 are fixed numbers that must hold in every zone of the loop.
    for (const char* zone : kTestZones) {
        ScopedRegion region(QStringLiteral("en_US"), QString::fromLatin1(zone));
        // Eight digits give a day without a time, and the result is placed at 11:59 local time.
        EXPECT_EQ(TLDateUtils::dateFromOfxString(QStringLiteral("20190315")), DateHelper::dateWithYear(2019, 3, 15, 11, 59, 0)) << zone;
        EXPECT_EQ(TLDateUtils::dateFromOfxString(QStringLiteral("20190315083000")), DateHelper::dateWithYear(2019, 3, 15, 8, 30, 0));
        EXPECT_EQ(TLDateUtils::dateFromOfxString(QStringLiteral("20190315083000.000")), DateHelper::dateWithYear(2019, 3, 15, 8, 30, 0));
        // 08:30 at five hours west of Greenwich is 13:30 UTC.
        EXPECT_EQ(TLDateUtils::dateFromOfxString(QStringLiteral("20190315083000.000[-5:EST]")), Date(1552656600.0)) << zone;
        // The offset is subtracted to reach UTC, and the abbreviation after the colon may be
        // absent: 08:30 at +2 is 06:30 UTC.
        EXPECT_EQ(TLDateUtils::dateFromOfxString(QStringLiteral("20190315083000[+2]")), Date(1552631400.0)) << zone;
        EXPECT_EQ(TLDateUtils::dateFromOfxString(QStringLiteral("20190315083000[0:GMT]")), Date(1552638600.0)) << zone;
        // An offset may carry a fraction: 08:30 at -3.5 is 12:00 UTC.
        EXPECT_EQ(TLDateUtils::dateFromOfxString(QStringLiteral("20190315083000[-3.5:NST]")), Date(1552651200.0)) << zone;
        // The offset wins over an abbreviation that disagrees with it: Chicago
        // kept summer time on 15 July, the file says six hours.
        EXPECT_EQ(TLDateUtils::dateFromOfxString(QStringLiteral("20190715083000[-6:CST]")), Date(1563201000.0)) << zone;
        // Twelve digits stop short of the seconds. The hour and minute are then ignored and the
        // text reads like a bare day, at 11:59 and not at 08:30.
        EXPECT_EQ(TLDateUtils::dateFromOfxString(QStringLiteral("201903150830")), DateHelper::dateWithYear(2019, 3, 15, 11, 59, 0));
        EXPECT_FALSE(TLDateUtils::dateFromOfxString(QString()));
        // Seven digits cannot fill year, month and day, so the result is empty instead of a guess.
        EXPECT_FALSE(TLDateUtils::dateFromOfxString(QStringLiteral("2019031")));
        EXPECT_FALSE(TLDateUtils::dateFromOfxString(QStringLiteral("garbage")));
        // Texts that name no day or time are no date, never a day rolled over into.
        for (const char* text : {"20210231", "20210229", "00000000", "20211301", "20210100", "99999999999999", "20190315250000",
                                 "20190315086000"})
            EXPECT_FALSE(TLDateUtils::dateFromOfxString(QString::fromLatin1(text))) << text;
        // 2020 is a leap year, so 29 February is accepted here while the same day in 2021 is
        // refused above.
        EXPECT_EQ(TLDateUtils::dateFromOfxString(QStringLiteral("20200229")), DateHelper::dateWithYear(2020, 2, 29, 11, 59, 0));
    }
}

TEST(TLDateUtilsImport, ShortDateOrderAndSeparator)
{
    // The order number tells which part comes first in the short date of the locale: 0 for the
    // day, 1 for the month, 2 for the year.
    struct Case { const char* locale; int order; const char* separator; };
    for (const Case& c : {Case{"en_US", 1, "/"}, Case{"de_DE", 0, "."}, Case{"fr_FR", 0, "/"}, Case{"ja_JP", 2, "/"},
                          Case{"th_TH", 0, "/"}, Case{"sv_SE", 2, "-"}}) {
        ScopedRegion region(QString::fromLatin1(c.locale), QStringLiteral("UTC"));
        EXPECT_EQ(TLDateUtils::getLocalShortDateFormat(), c.order) << c.locale;
        EXPECT_EQ(TLDateUtils::getLocalShortDateFormatDelimiter(), QString::fromLatin1(c.separator)) << c.locale;
    }
}

TEST(TLDateUtilsImport, DaysMonthsAndLanguage)
{
    ScopedRegion region(QStringLiteral("de_DE"), QStringLiteral("Europe/Berlin"));
    // Two minutes lie between these times, yet midnight falls between them, so they count as one
    // day apart. Calendar days are counted, not spans of 24 hours, and the sign follows the order
    // of the arguments.
    const Date late = DateHelper::dateWithYear(2016, 3, 26, 23, 59, 0);
    const Date early = DateHelper::dateWithYear(2016, 3, 27, 0, 1, 0);
    EXPECT_EQ(TLDateUtils::daysBetweenDate(late, early), 1);
    EXPECT_EQ(TLDateUtils::daysBetweenDate(early, late), -1);
    // Summer time begins in Berlin on 27 March 2016, so the elapsed time is 29 days, 23 hours and
    // 1 minute. Dividing seconds by 86400 would give 29 instead of the 31 calendar days.
    EXPECT_EQ(TLDateUtils::daysBetweenDate(late, DateHelper::dateWithYear(2016, 4, 26, 0, 0, 0)), 31);
    EXPECT_EQ(lastDayOfMonth(2, 2020), 29);
    EXPECT_EQ(lastDayOfMonth(2, 2019), 28);
    EXPECT_EQ(lastDayOfMonth(12, 2019), 31);
    // The dash is taken out wherever it stands, so a lone dash leaves nothing. QString compares
    // null and empty as equal, so this check accepts either.
    EXPECT_EQ(TLDateUtils::checkLanguage(QStringLiteral("-")), QString());
    EXPECT_EQ(TLDateUtils::checkLanguage(QStringLiteral("1-234")), QStringLiteral("1234"));
}

TEST(TLDateUtilsImport, DateTextCarriesItsFormats)
{
    ScopedRegion region(QStringLiteral("en_US"), QStringLiteral("UTC"));
    DateText text(QStringLiteral("05/03/2016"));
    EXPECT_FALSE(text.isDate());
    EXPECT_EQ(text.realFormatter(), nullptr);
    // Setting a format adds it to a list. The third call repeats the first one and neither adds a
    // second entry nor moves the existing one to the end.
    text.setDateFormat(QStringLiteral("MM/dd/yyyy"));
    text.setDateFormat(QStringLiteral("dd/MM/yyyy"));
    text.setDateFormat(QStringLiteral("MM/dd/yyyy"));
    EXPECT_EQ(text.dateFormat(), (QStringList{QStringLiteral("MM/dd/yyyy"), QStringLiteral("dd/MM/yyyy")}));
    // The formatter works with the last entry of the list: 05/03/2016 is 5 March under dd/MM/yyyy,
    // where MM/dd/yyyy would make it 3 May.
    DateFormatter* f = text.realFormatter();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->dateFromString(text.text()), DateHelper::dateWithYear(2016, 3, 5));
    EXPECT_FALSE(f->dateFromString(QStringLiteral("30/02/2016")));

    // The year counts within the Heisei era, whose first year was 1989, so H30 is 1988 + 30 =
    // 2018.
    DateText japanese(QStringLiteral("H30/05/01"));
    japanese.setDateFormat(QStringLiteral("GGGGGyy/MM/dd"));
    EXPECT_TRUE(japanese.isJapanFormat());
    EXPECT_EQ(japanese.realFormatter()->dateFromString(japanese.text()), DateHelper::dateWithYear(2018, 5, 1));
    // The era sign at the start of the text is enough to recognise the Japanese form, even with no
    // format set; the same digits without it are not recognised.
    EXPECT_TRUE(DateText(QStringLiteral("\u5E7330/05/01")).isJapanFormat());
    EXPECT_FALSE(DateText(QStringLiteral("30/05/01")).isJapanFormat());
    // Addresses are compared because the calendar for an identifier is created once and then
    // shared between callers.
    EXPECT_EQ(&TLDateUtils::sharedCalendarWithIdentifier(QStringLiteral("japanese")),
              &TLDateUtils::sharedCalendarWithIdentifier(QStringLiteral("japanese")));
    EXPECT_EQ(TLDateUtils::sharedCalendarWithIdentifier(QStringLiteral("japanese")).calendarIdentifier(), QStringLiteral("japanese"));
}
