#include "core/foundation/SyncDateText.h"

#include "platform/foundation/Calendar.h"

#include <QRegularExpression>
#include <optional>

namespace {

// The fields of a sync text as written: the wall clock, whether a day-period
// marker follows the time, and the offset from UTC.
struct SyncTextFields {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool dayPeriod = false;
    int offsetSeconds = 0;
};

// Offsets of real zones stay within 18 hours (local mean times included).
constexpr int kLargestOffset = 18 * 3600;

std::optional<SyncTextFields> syncTextFields(const QString& text)
{
    static const QRegularExpression re(QStringLiteral(
        "^\\s*(\\d{4,})-(\\d{1,2})-(\\d{1,2})\\s+(\\d{1,2}):(\\d{1,2}):(\\d{1,2})(\\s+[^\\s\\d+-][^\\s]*)?\\s+"
        "([+-])(\\d{2}):?(\\d{2})(?::?(\\d{2}))?\\s*$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    SyncTextFields f;
    f.year = m.captured(1).toInt();
    f.month = m.captured(2).toInt();
    f.day = m.captured(3).toInt();
    f.hour = m.captured(4).toInt();
    f.minute = m.captured(5).toInt();
    f.second = m.captured(6).toInt();
    f.dayPeriod = m.capturedLength(7) > 0;
    const int oh = m.captured(9).toInt(), om = m.captured(10).toInt(), os = m.captured(11).toInt();
    if (om > 59 || os > 59)
        return std::nullopt;
    f.offsetSeconds = oh * 3600 + om * 60 + os;
    if (f.offsetSeconds > kLargestOffset)
        return std::nullopt;
    if (m.captured(8) == QLatin1String("-"))
        f.offsetSeconds = -f.offsetSeconds;
    return f;
}

// The instant of the fields with the given hour, when they name one: a day the
// month has, a clock within the day (a leap second is not kept by any clock
// this program reads).
OptionalDate instantOfFields(const SyncTextFields& f, int hour)
{
    if (f.month < 1 || f.month > 12 || f.day < 1 || hour < 0 || hour > 23 || f.minute > 59 || f.second > 59)
        return std::nullopt;
    thread_local Calendar utc(Calendar::Gregorian, QStringLiteral("en_US_POSIX"), TimeZone::utc());
    DateComponents c;
    c.year = f.year;
    c.month = f.month;
    c.day = f.day;
    c.hour = hour;
    c.minute = f.minute;
    c.second = f.second;
    const OptionalDate wall = utc.dateFromComponents(c);
    // The calendar rolls a day the month lacks over into the next month.
    if (!wall || utc.components(CalendarUnitYear | CalendarUnitMonth | CalendarUnitDay, *wall).day != f.day)
        return std::nullopt;
    return wall->dateByAddingTimeInterval(-double(f.offsetSeconds));
}

} // namespace

// The readers are lenient, so the fields are checked here.
bool syncTextNamesDate(const QString& text, const Date& read)
{
    const std::optional<SyncTextFields> f = syncTextFields(text);
    if (!f)
        return false;
    int hours[] = {f->hour, -1, -1};
    if (f->dayPeriod) {
        hours[1] = f->hour + 12;
        hours[2] = f->hour == 12 ? 0 : -1;
    }
    for (int h : hours) {
        if (h < 0)
            continue;
        const OptionalDate named = instantOfFields(*f, h);
        if (named && *named == read)
            return true;
    }
    return false;
}
