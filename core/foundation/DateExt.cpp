/*
 * Turns dates into display texts with formatters that are kept per thread, so no locking is
 * needed. Each text function goes through display(), which drops the whole set when the region
 * settings generation changes, and then builds the formatters it lacks. Date-only texts try up to
 * three formatters in turn. sharedDateFormatter() is a separate object that its users reconfigure,
 * is24HourOn() among them.
 */
#include "core/foundation/DateExt.h"

#include "platform/foundation/CalendarHelper.h"
#include "platform/foundation/Locale.h"

#include <QHash>
#include <QPair>

#include <cmath>
#include <memory>

namespace {

struct ThreadFormatter {
    DateFormatter formatter;
    // Read at construction, so a thread's first use does not reset a formatter that is already
    // fresh.
    unsigned generation = Locale::regionSettingsGeneration();
};

// Display formatters, one set per thread, made again when the region
// settings change.
struct DisplayFormatters {
    unsigned generation = 0;
    std::unique_ptr<DateFormatter> debug, value, time, dateTime;
    std::unique_ptr<DateFormatter> dateA, dateB, dateC;
    // The texts dateA..C gave, by the date's day and offset from UTC in
    // dateA's zone (their texts name the day alone): a list paints the days
    // of its rows again on every refresh, and each text is read back to be
    // sure of it. Bounded; emptied with the formatters.
    QHash<QPair<qint64, int>, QString> dateTexts;
    // The locale that localeA to localeC were built for; only one locale is held at a time.
    QString withLocale;
    std::unique_ptr<DateFormatter> localeA, localeB, localeC;
};

std::unique_ptr<DateFormatter> styled(DateFormatter::Style date, DateFormatter::Style time, const QString& locale = QString())
{
    auto f = std::make_unique<DateFormatter>();
    if (!locale.isEmpty())
        f->setLocale(locale);
    f->setDateStyle(date);
    f->setTimeStyle(time);
    return f;
}

std::unique_ptr<DateFormatter> patterned(const QString& pattern, const QString& locale = QString())
{
    auto f = std::make_unique<DateFormatter>();
    if (!locale.isEmpty())
        f->setLocale(locale);
    f->setDateFormat(pattern);
    return f;
}

DisplayFormatters& display()
{
    thread_local DisplayFormatters d;
    const unsigned generation = Locale::regionSettingsGeneration();
    if (d.generation != generation) {
        // Formatters and cached texts go together, so no text outlives its settings. The
        // assignment also zeroes the generation, which is why it is stored afterwards.
        d = DisplayFormatters();
        d.generation = generation;
    }
    return d;
}

// A formatter passes for a date when its text reads back to a date whose
// year in UTC is not 1969-1971 (a text that lost its year reads as 1970).
bool passes(const DateFormatter& f, const QString& text)
{
    const OptionalDate back = f.dateFromString(text);
    if (!back)
        return false;
    // Midnight on 1 January 1970 at +0100 is still 1969 in UTC, so testing for 1970 alone would
    // miss it.
    const int y = CalendarHelper::utcCalendar().component(CalendarUnitYear, *back);
    return y < 1969 || y > 1971;
}

QString dateOnlyText(const Date& date, DateFormatter& a, DateFormatter& b, DateFormatter& c)
{
    QString t = a.stringFromDate(date);
    if (!passes(a, t)) {
        t = b.stringFromDate(date);
        // The last formatter's text is not tested: a real 1970 date fails both checks and ends
        // here.
        if (!passes(b, t))
            t = c.stringFromDate(date);
    }
    if (t.isEmpty()) {
        // The zone stays changed after the return, so stringDateValue has to compare offsets again
        // before it caches.
        a.setTimeZone(TimeZone::utc());
        return a.stringFromDate(date);
    }
    return t;
}

} // namespace

DateFormatter& sharedDateFormatter()
{
    thread_local ThreadFormatter shared;
    const unsigned generation = Locale::regionSettingsGeneration();
    if (shared.generation != generation) {
        shared.formatter.reset();
        shared.generation = generation;
    }
    return shared.formatter;
}

QString debugDescription(const Date& date)
{
    DisplayFormatters& d = display();
    if (!d.debug) {
        // Fixed locale and calendar keep the user's region settings from altering the debug text.
        d.debug = patterned(QStringLiteral("yyyy-MM-dd HH:mm:ss Z"), QStringLiteral("US"));
        d.debug->setCalendar(Calendar::Gregorian);
    }
    return d.debug->stringFromDate(date);
}

QString stringValue(const Date& date)
{
    DisplayFormatters& d = display();
    if (!d.value)
        d.value = styled(DateFormatter::MediumStyle, DateFormatter::ShortStyle);
    d.value->setLocale(Locale::currentLocaleIdentifier());
    d.value->setDateStyle(DateFormatter::MediumStyle);
    d.value->setTimeStyle(DateFormatter::ShortStyle);
    return d.value->stringFromDate(date);
}

QString stringDateValue(const Date& date)
{
    DisplayFormatters& d = display();
    if (!d.dateA) {
        d.dateA = styled(DateFormatter::MediumStyle, DateFormatter::NoStyle);
        d.dateB = styled(DateFormatter::ShortStyle, DateFormatter::NoStyle);
        d.dateC = patterned(QStringLiteral("MM/dd/yyyy"));
    }
    const int offset = d.dateA->timeZone().secondsFromGMT(date);
    // The offset is the one in force on that date, so daylight saving is respected. 84600 seconds
    // (23:30 UTC) at offset 3600 make 88200, which is day 1; floor puts -3600 at offset 0 on day
    // -1, where truncation would give 0.
    const QPair<qint64, int> key{qint64(std::floor((date.timeIntervalSince1970() + offset) / 86400.0)), offset};
    if (auto it = d.dateTexts.constFind(key); it != d.dateTexts.constEnd())
        return *it;
    // A full cache is emptied at once; later calls fill it again.
    if (d.dateTexts.size() >= 4096)
        d.dateTexts.clear();
    QString text = dateOnlyText(date, *d.dateA, *d.dateB, *d.dateC);
    // The last way out moves dateA to UTC: the days it keyed were local.
    if (d.dateA->timeZone().secondsFromGMT(date) != offset)
        d.dateTexts.clear();
    else
        d.dateTexts.insert(key, text);
    return text;
}

QString stringDateValueWithLocale(const Date& date, const QString& localeIdentifier)
{
    DisplayFormatters& d = display();
    // The null check matters on first use: an empty identifier equals the initial withLocale, and
    // the formatters would be dereferenced unbuilt.
    if (!d.localeA || d.withLocale != localeIdentifier) {
        d.withLocale = localeIdentifier;
        d.localeA = styled(DateFormatter::MediumStyle, DateFormatter::NoStyle, localeIdentifier);
        d.localeB = styled(DateFormatter::ShortStyle, DateFormatter::NoStyle, localeIdentifier);
        d.localeC = patterned(QStringLiteral("MM/dd/yyyy"), localeIdentifier);
    }
    return dateOnlyText(date, *d.localeA, *d.localeB, *d.localeC);
}

QString stringTimeValue(const Date& date)
{
    DisplayFormatters& d = display();
    // The locale is not set again here; a region change reaches this formatter because display()
    // discards it.
    if (!d.time)
        d.time = styled(DateFormatter::NoStyle, DateFormatter::ShortStyle);
    return d.time->stringFromDate(date);
}

QString stringDateTimeValue(const Date& date)
{
    DisplayFormatters& d = display();
    if (!d.dateTime)
        d.dateTime = styled(DateFormatter::MediumStyle, DateFormatter::ShortStyle);
    return d.dateTime->stringFromDate(date);
}

bool is24HourOn()
{
    DateFormatter& f = sharedDateFormatter();
    f.reset();
    f.setDateStyle(DateFormatter::NoStyle);
    f.setTimeStyle(DateFormatter::ShortStyle);
    const QString now = f.stringFromDate(Date::now());
    const QString am = f.AMSymbol();
    const QString pm = f.PMSymbol();
    // "2:30 PM" contains a marker and gives false, "14:30" gives true. Empty symbols are skipped
    // because every string contains the empty string.
    return !(!am.isEmpty() && now.contains(am)) && !(!pm.isEmpty() && now.contains(pm));
}
