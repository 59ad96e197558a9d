// Sync texts that name no real instant give no date; every text the program
// writes reads back as the instant it was written from.
#include "DateTestSupport.h"

#include "core/foundation/DateHelper.h"

#include <gtest/gtest.h>

TEST(DateHelperSyncText, MalformedTextsGiveNoDate)
{
    struct Case {
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {"30 February", "2016-02-30 14:30:00 +0100"},
        {"29 February of a common year", "2015-02-29 14:30:00 +0100"},
        {"31 April", "2016-04-31 10:00:00 +0000"},
        {"day 0", "2016-03-00 10:00:00 +0000"},
        {"day 32", "2016-01-32 10:00:00 +0000"},
        {"month 0", "2016-00-10 10:00:00 +0000"},
        {"month 13", "2016-13-01 10:00:00 +0000"},
        {"hour 24", "2016-03-05 24:00:00 +0000"},
        {"hour 25", "2016-03-05 25:00:00 +0000"},
        {"minute 60", "2016-03-05 14:60:00 +0000"},
        {"second 60", "2016-03-05 14:30:60 +0000"},
        {"second 61", "2016-03-05 14:30:61 +0000"},
        {"offset of a whole day", "2016-03-05 14:30:00 +2400"},
        {"offset beyond any zone", "2016-03-05 14:30:00 -1900"},
        {"offset minute 60", "2016-03-05 14:30:00 +0160"},
        {"twelve-hour hour 13 with AM", "2016-03-05 25:30:00 AM +0100"},
        {"trailing words", "2016-03-05 14:30:00 +0100 tomorrow"},
        {"no offset", "2016-03-05 14:30:00"},
        {"letters in the date", "2016-O3-05 14:30:00 +0100"},
    };
    for (const char* zone : {"UTC", "Europe/Berlin", "Asia/Tokyo"}) {
        ScopedRegion region(QStringLiteral("en_US"), QString::fromLatin1(zone));
        for (const Case& c : cases) {
            const OptionalDate d = DateHelper::dateFromSyncString(QString::fromLatin1(c.text));
            EXPECT_FALSE(d.has_value()) << c.name << " in " << zone << " read as " << (d ? d->timeIntervalSince1970() : 0);
        }
        // A well-formed text after a rejected one still reads.
        EXPECT_EQ(DateHelper::dateFromSyncString(QStringLiteral("2016-02-29 14:30:00 +0100")), OptionalDate(Date(1456752600.0))) << zone;
    }
}

TEST(DateHelperSyncText, WrittenTextsRoundTripInManyZones)
{
    // Instants of today, of leap days, of old local mean times whose offsets
    // carry seconds, of a pre-Gregorian year and of the far future.
    const double instants[] = {
        1457184600.0,    // 2016-03-05 13:30 UTC
        1456752600.0,    // 2016-02-29
        951782400.0,     // 2000-02-29
        -2208988800.0,   // 1900-01-01
        -2524521600.0,   // 1890-01-01
        -1577923200.0,   // 1920-01-01
        -14831769600.0,  // 1500-01-01
        4102444799.0,    // 2099-12-31 23:59:59
    };
    const char* zones[] = {"UTC",           "Europe/Berlin",  "Europe/Amsterdam", "Europe/Dublin", "Asia/Kolkata", "Asia/Kathmandu",
                           "America/St_Johns", "Pacific/Kiritimati", "Pacific/Pago_Pago", "Asia/Manila", "America/New_York", "Australia/Sydney"};
    for (const char* zone : zones) {
        ScopedRegion region(QStringLiteral("de_DE"), QString::fromLatin1(zone));
        for (double t : instants) {
            for (double step : {0.0, 3599.0, 43201.0}) {
                const Date d(t + step);
                const QString text = DateHelper::dateToSyncString(d);
                const OptionalDate back = DateHelper::dateFromSyncString(text);
                ASSERT_TRUE(back.has_value()) << zone << " " << text.toStdString();
                EXPECT_EQ(*back, d) << zone << " " << text.toStdString();
            }
        }
    }
}
