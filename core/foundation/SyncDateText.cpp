#include "core/foundation/SyncDateText.h"

#include "platform/foundation/Calendar.h"

#include <QRegularExpression>
#include <cmath>
#include <cstdlib>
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

namespace {

// Days from 1970-01-01 to a day of the proleptic Gregorian calendar.
qint64 daysFromCivil(int year, int month, int day)
{
    year -= month <= 2;
    const qint64 era = (year >= 0 ? year : year - 399) / 400;
    const int yearOfEra = int(year - era * 400);
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// The day of the proleptic Gregorian calendar that many days from 1970-01-01.
void civilFromDays(qint64 days, int& year, int& month, int& day)
{
    days += 719468;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const int dayOfEra = int(days - era * 146097);
    const int yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int monthFromMarch = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
    month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
    year = int(yearOfEra + era * 400) + (month <= 2);
}

int daysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

} // namespace

OptionalDate dateOfWrittenSyncText(const QString& text)
{
    // yyyy-MM-dd HH:mm:ss +HHMM
    static constexpr char kShape[] = "dddd-dd-dd dd:dd:dd sdddd";
    constexpr int kLength = int(sizeof kShape) - 1;
    if (text.size() != kLength)
        return std::nullopt;
    const QChar* c = text.constData();
    for (int i = 0; i < kLength; ++i) {
        const char16_t ch = c[i].unicode();
        switch (kShape[i]) {
        case 'd':
            if (ch < u'0' || ch > u'9')
                return std::nullopt;
            break;
        case 's':
            if (ch != u'+' && ch != u'-')
                return std::nullopt;
            break;
        default:
            if (ch != char16_t(kShape[i]))
                return std::nullopt;
        }
    }
    auto number = [c](int from, int digits) {
        int n = 0;
        for (int i = from; i < from + digits; ++i)
            n = n * 10 + (c[i].unicode() - u'0');
        return n;
    };
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    const int offsetHours = number(21, 2), offsetMinutes = number(23, 2);
    // Before 1600 the readers' calendar is not the proleptic Gregorian one.
    if (year < 1600 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 || second > 59 ||
        offsetMinutes > 59)
        return std::nullopt;
    int offset = offsetHours * 3600 + offsetMinutes * 60;
    if (offset > kLargestOffset)
        return std::nullopt;
    if (c[20] == u'-')
        offset = -offset;
    const qint64 wall = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return Date(double(wall - offset));
}

std::optional<QString> writtenSyncTextOf(const Date& date, int offsetSeconds)
{
    if (offsetSeconds % 60 != 0 || offsetSeconds > kLargestOffset || offsetSeconds < -kLargestOffset)
        return std::nullopt;
    // The fields as the formatter's calendar makes them: milliseconds of the
    // wall clock, floored to the day and then to the second.
    constexpr double kMsPerDay = 86400000.0;
    const double wallMs = date.timeIntervalSince1970() * 1000.0 + double(offsetSeconds) * 1000.0;
    if (!(wallMs > -1.2e13 && wallMs < 2.6e14))
        return std::nullopt;
    const double days = std::floor(wallMs / kMsPerDay);
    const int secondOfDay = int(qint64(wallMs - days * kMsPerDay) / 1000);
    int year = 0, month = 0, day = 0;
    civilFromDays(qint64(days), year, month, day);
    if (year < 1600 || year > 9999)
        return std::nullopt;
    // yyyy-MM-dd HH:mm:ss +HHMM
    char16_t out[25];
    auto put = [&out](int at, int value, int digits) {
        for (int i = at + digits - 1; i >= at; --i, value /= 10)
            out[i] = char16_t(u'0' + value % 10);
    };
    put(0, year, 4);
    out[4] = u'-';
    put(5, month, 2);
    out[7] = u'-';
    put(8, day, 2);
    out[10] = u' ';
    put(11, secondOfDay / 3600, 2);
    out[13] = u':';
    put(14, secondOfDay / 60 % 60, 2);
    out[16] = u':';
    put(17, secondOfDay % 60, 2);
    out[19] = u' ';
    out[20] = offsetSeconds < 0 ? u'-' : u'+';
    const int offsetMinutes = std::abs(offsetSeconds) / 60;
    put(21, offsetMinutes / 60, 2);
    put(23, offsetMinutes % 60, 2);
    return QString(reinterpret_cast<const QChar*>(out), 25);
}
