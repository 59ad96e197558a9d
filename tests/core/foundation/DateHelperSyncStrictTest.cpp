// Sync texts that name no real instant give no date; every text the program
// writes reads back as the instant it was written from.
#include "DateTestSupport.h"

#include "core/foundation/DateHelper.h"
#include "core/foundation/SyncDateText.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/DateFormatter.h"

#include <gtest/gtest.h>

// A reader that rolls fields over would turn 30 February into 1 March and hour 24 into the next
// midnight, storing a date nobody wrote. Such texts must give an empty result instead.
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
    // The text carries its own offset, so the zone of the device must not decide whether it is
    // accepted. The row without an offset must not fall back to that zone either.
    for (const char* zone : {"UTC", "Europe/Berlin", "Asia/Tokyo"}) {
        ScopedRegion region(QStringLiteral("en_US"), QString::fromLatin1(zone));
        for (const Case& c : cases) {
            const OptionalDate d = DateHelper::dateFromSyncString(QString::fromLatin1(c.text));
            // The instant is printed only when there is one; the conditional keeps the message
            // from reading an empty optional.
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
    // The offsets include half and three-quarter hours and reach from -11 to +14 hours.
    // Amsterdam's old local time was 19 minutes 32 seconds ahead of UTC, which four offset digits
    // cannot hold.
    const char* zones[] = {"UTC",           "Europe/Berlin",  "Europe/Amsterdam", "Europe/Dublin", "Asia/Kolkata", "Asia/Kathmandu",
                           "America/St_Johns", "Pacific/Kiritimati", "Pacific/Pago_Pago", "Asia/Manila", "America/New_York", "Australia/Sydney"};
    for (const char* zone : zones) {
        ScopedRegion region(QStringLiteral("de_DE"), QString::fromLatin1(zone));
        for (double t : instants) {
            // The steps move each instant to one second short of an hour and to just past twelve
            // hours, so other minutes, seconds and halves of the day are written too.
            for (double step : {0.0, 3599.0, 43201.0}) {
                const Date d(t + step);
                const QString text = DateHelper::dateToSyncString(d);
                const OptionalDate back = DateHelper::dateFromSyncString(text);
                ASSERT_TRUE(back.has_value()) << zone << " " << text.toStdString();
                // Exact equality is possible because the instants and steps are whole seconds; the
                // text has no place for a fraction.
                EXPECT_EQ(*back, d) << zone << " " << text.toStdString();
            }
        }
    }
}

// Texts in the form the program writes are read without the formatter; over
// every kind of field at and past its edges, in several zones, the answer
// must be the one the formatter and the field check give.
TEST(DateHelperSyncText, TextsInTheWrittenFormReadAsTheFormatterReadsThem)
{
    QStringList texts;
    const char* days[] = {"01", "28", "29", "30", "31", "00", "32"};
    const char* months[] = {"01", "02", "04", "12", "00", "13"};
    // 1700, 1900 and 2100 are common years although divisible by 4, while 1600, 2000 and 2400 are
    // leap years. 1599 and 1582 lie before the first year read without the formatter.
    const char* years[] = {"1600", "1700", "1899", "1900", "1970", "2000", "2016", "2100", "2400", "9999", "1599", "1582"};
    const char* clocks[] = {"00:00:00", "23:59:59", "12:30:45", "24:00:00", "10:60:00", "10:00:60"};
    const char* offsets[] = {"+0000", "-0000", "+0100", "-0330", "+0545", "+1400", "-1200", "+1800", "-1800", "+1801", "+0160", "+2400"};
    // This gives 12 x 6 x 7 = 504 texts. Clock and offset are picked by the list size before the
    // append, so each offset meets just one clock: the offset index modulo 12 fixes the clock
    // index modulo 6.
    for (const char* y : years)
        for (const char* m : months)
            for (const char* d : days)
                texts << QStringLiteral("%1-%2-%3 %4 %5").arg(QLatin1String(y), QLatin1String(m), QLatin1String(d), QLatin1String(clocks[texts.size() % 6]),
                                                              QLatin1String(offsets[texts.size() % 12]));
    // Here each clock meets each offset on one valid date, 72 texts, which supplies the pairs the
    // cycling above leaves out.
    for (const char* c : clocks)
        for (const char* o : offsets)
            texts << QStringLiteral("2016-02-29 %1 %2").arg(QLatin1String(c), QLatin1String(o));
    // Near the form: each left to the formatter.
    texts << QStringLiteral("2016-3-05 14:30:00 +0100") << QStringLiteral("2016-03-05 14:30:00 +01:00") << QStringLiteral("2016-03-05  14:30:00 +0100")
          << QStringLiteral("2016-03-05 14:30:00 +0100 ") << QStringLiteral("2016-03-05T14:30:00 +0100") << QStringLiteral("2016-03-05 02:30:00 PM +0100")
          << QStringLiteral("２016-03-05 14:30:00 +0100") << QStringLiteral("12016-03-05 14:30:00 +0100");
    // Counts the texts that were really compared. Without it the test would pass if
    // dateOfWrittenSyncText declined everything.
    int readWithout = 0;
    for (const char* zone : {"UTC", "Europe/Berlin", "America/St_Johns"}) {
        ScopedRegion region(QStringLiteral("de_DE"), QString::fromLatin1(zone));
        // The reference reader is built anew inside each region, because it takes the system zone.
        // US locale and Gregorian calendar are set explicitly so that de_DE has no say.
        DateFormatter formatter;
        formatter.setTimeZone(TimeZone::systemTimeZone());
        formatter.setCalendar(Calendar::Gregorian);
        formatter.setLocale(QStringLiteral("US"));
        formatter.setDateFormat(DateHelper::kSyncDateFormat);
        for (const QString& text : texts) {
            const OptionalDate fast = dateOfWrittenSyncText(text);
            // An empty result means the text is left to the formatter, so there is nothing to
            // compare.
            if (!fast)
                continue;
            ++readWithout;
            OptionalDate read = formatter.dateFromString(text);
            // The formatter's answer counts only if syncTextNamesDate finds that the text names
            // that date; otherwise the expected result is empty.
            if (read && !syncTextNamesDate(text, *read))
                read.reset();
            EXPECT_EQ(fast, read) << zone << " " << text.toStdString();
            EXPECT_EQ(DateHelper::dateFromSyncString(text), fast) << zone << " " << text.toStdString();
        }
    }
    EXPECT_GT(readWithout, 0);
    // Well-formed texts are read so, at the edges of the years and offsets taken.
    struct Case {
        const char* text;
        double instant;
    };
    // The last second of 9999 at -1800 lies 64800 seconds later in UTC, already in the year 10000,
    // so the year limit applies to the written fields and not to the instant. 1 March 1900 follows
    // 28 February, as 1900 has no leap day.
    const Case cases[] = {
        {"2016-02-29 14:30:00 +0100", 1456752600.0},   {"1600-03-01 00:00:00 +0000", -11670912000.0},
        {"9999-12-31 23:59:59 -1800", 253402365599.0}, {"2000-02-29 12:00:00 -0330", 951838200.0},
        {"1900-03-01 00:00:00 +0545", -2203911900.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dateOfWrittenSyncText(QString::fromLatin1(c.text)), OptionalDate(Date(c.instant))) << c.text;
}
