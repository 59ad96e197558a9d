#include "core/foundation/DateHelper.h"

#include "core/foundation/SyncDateText.h"

#include "platform/foundation/CalendarHelper.h"
#include "platform/foundation/DateExtensions.h"
#include "platform/foundation/Locale.h"

#include <cctype>
#include <cstring>
#include <ctime>

namespace {

constexpr unsigned kYMD = CalendarUnitYear | CalendarUnitMonth | CalendarUnitDay;
constexpr unsigned kYMDHMS = kYMD | CalendarUnitHour | CalendarUnitMinute | CalendarUnitSecond;
constexpr double kSecondsPerDay = 86400.0;

const QString kSyncLocale = QStringLiteral("US");

Calendar& cal()
{
    return CalendarHelper::currentCalendar();
}

struct ThreadSyncFormatter {
    DateFormatter formatter;
    // The formatter's zone, asked for the offset of a text written without it.
    TimeZone zone;
    unsigned generation = 0;
};

ThreadSyncFormatter& threadSyncFormatter()
{
    thread_local ThreadSyncFormatter sync;
    return sync;
}

// The sync formatter as every use expects it: sync pattern, "US" locale, the
// system time zone of the current settings.
DateFormatter& preparedSyncFormatter()
{
    ThreadSyncFormatter& s = threadSyncFormatter();
    const unsigned generation = Locale::regionSettingsGeneration();
    if (s.generation != generation) {
        s.zone = TimeZone::systemTimeZone();
        s.formatter.setTimeZone(s.zone);
        // Sync texts are Gregorian whatever calendar the user works in.
        s.formatter.setCalendar(Calendar::Gregorian);
        s.generation = generation;
    }
    s.formatter.setLocale(kSyncLocale);
    s.formatter.setDateFormat(DateHelper::kSyncDateFormat);
    return s.formatter;
}

} // namespace

// ---- Calendar primitives ---------------------------------------------------

Date DateHelper::timelessDateFromDate(const Date& date)
{
    return cal().startOfDay(date);
}

OptionalDate DateHelper::timelessDateFromDate(const OptionalDate& date)
{
    if (!date)
        return std::nullopt;
    return timelessDateFromDate(*date);
}

Date DateHelper::endDayDateFromDate(const Date& date)
{
    DateComponents c = cal().components(kYMD, date);
    c.hour = 23;
    c.minute = 59;
    c.second = 59;
    return cal().dateFromComponents(c).value_or(date);
}

OptionalDate DateHelper::endDayDateFromDate(const OptionalDate& date)
{
    if (!date)
        return std::nullopt;
    return endDayDateFromDate(*date);
}

Date DateHelper::dateWithYear(int year, int month, int day)
{
    return dateWithYear(year, month, day, 0, 0, 0);
}

Date DateHelper::dateWithYear(int year, int month, int day, int hours, int minutes, int seconds)
{
    DateComponents c;
    c.year = year;
    c.month = month;
    c.day = day;
    c.hour = hours;
    c.minute = minutes;
    c.second = seconds;
    return cal().dateFromComponents(c).value_or(Date());
}

Date DateHelper::dateWithYear(int year, int month, int day, int hours, int minutes, int seconds, const TimeZone& timeZone)
{
    Calendar& calendar = cal();
    const TimeZone userZone = calendar.timeZone();
    calendar.setTimeZone(timeZone);
    const Date d = dateWithYear(year, month, day, hours, minutes, seconds);
    calendar.setTimeZone(userZone);
    return d;
}

int DateHelper::yearFromDate(const Date& date)
{
    return cal().component(CalendarUnitYear, date);
}

int DateHelper::monthFromDate(const Date& date)
{
    return cal().component(CalendarUnitMonth, date);
}

int DateHelper::dayFromDate(const Date& date)
{
    return cal().component(CalendarUnitDay, date);
}

Date DateHelper::dateWithDate(const Date& date, int hours, int minutes)
{
    DateComponents c = cal().components(kYMD, date);
    c.hour = hours;
    c.minute = minutes;
    c.second = 0;
    return cal().dateFromComponents(c).value_or(date);
}

bool DateHelper::isDateEarlierThanDate(const Date& a, const Date& b)
{
    return b.timeIntervalSinceDate(a) > 0;
}

bool DateHelper::isDateEarlierOrSameAsDate(const Date& a, const Date& b)
{
    return b.timeIntervalSinceDate(a) >= 0;
}

bool DateHelper::isDateLaterThanDate(const Date& a, const Date& b)
{
    return b.timeIntervalSinceDate(a) < 0;
}

bool DateHelper::isDateLaterOrSameAsDate(const Date& a, const Date& b)
{
    return b.timeIntervalSinceDate(a) <= 0;
}

bool DateHelper::isDate(const OptionalDate& a, const OptionalDate& b, bool ignoreHourMinutes)
{
    if (!a || !b)
        return false;
    const unsigned units = ignoreHourMinutes ? kYMD : (kYMD | CalendarUnitHour | CalendarUnitMinute);
    return cal().components(units, *a) == cal().components(units, *b);
}

bool DateHelper::isDateFrom(const Date& from, const Date& to, const Date& date)
{
    return from.timeIntervalSince1970() <= date.timeIntervalSince1970()
        && date.timeIntervalSince1970() < to.timeIntervalSince1970();
}

bool DateHelper::isPastDate(const Date& date)
{
    return date < Date::now();
}

bool DateHelper::isTodayDate(const Date& date)
{
    const double d = date.timeIntervalSinceDate(timelessDateFromDate(Date::now()));
    return d >= 0 && d < kSecondsPerDay;
}

bool DateHelper::isYesterdayDate(const Date& date)
{
    const double d = date.timeIntervalSinceDate(timelessDateFromDate(Date::now()));
    return d >= -kSecondsPerDay && d < 0;
}

Date DateHelper::convertDateToUTC(const Date& date)
{
    DateComponents c = cal().components(CalendarUnitEra | kYMDHMS, date);
    Calendar& utc = CalendarHelper::utcCalendar();
    return utc.dateFromComponents(c).value_or(date);
}

// ---- Sync date text --------------------------------------------------------

DateFormatter& DateHelper::syncDateFormatter()
{
    return preparedSyncFormatter();
}

QString DateHelper::dateToSyncString(const Date& date)
{
    DateFormatter& f = preparedSyncFormatter();
    // A sync record carries several dates and a change of many transactions
    // writes thousands of records: the usual years and zones are written
    // without the formatter, to the same text.
    if (std::optional<QString> written = writtenSyncTextOf(date, threadSyncFormatter().zone.secondsFromGMT(date)))
        return *std::move(written);
    return f.stringFromDate(date);
}

QString DateHelper::dateToSyncString(const OptionalDate& date)
{
    if (!date)
        return QString();
    return dateToSyncString(*date);
}

namespace {

// "%Y-%m-%d %H:%M:%S %z" read by the C library, honouring the offset.
OptionalDate dateFromPosixSyncText(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    if (bytes.contains('\0') || text.size() != bytes.size())
        return std::nullopt;
    std::tm tm;
    std::memset(&tm, 0, sizeof tm);
    const char* end = strptime(bytes.constData(), "%Y-%m-%d %H:%M:%S %z", &tm);
    if (!end)
        return std::nullopt;
    while (*end && std::isspace(static_cast<unsigned char>(*end)))
        ++end;
    if (*end)
        return std::nullopt;
    const long offset = tm.tm_gmtoff;
    tm.tm_isdst = 0;
    const time_t utc = timegm(&tm);
    return Date(double(utc) - double(offset));
}

} // namespace

namespace {

// The text without a day-period marker between the time and the offset
// ("2016-03-05 14:30:00 PM +0100" -> "2016-03-05 14:30:00 +0100"), or a null
// text when it has none.
QString withoutDayPeriod(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 4)
        return QString();
    return parts[0] + QLatin1Char(' ') + parts[1] + QLatin1Char(' ') + parts[3];
}

} // namespace

OptionalDate DateHelper::readSyncTextFallbacks(DateFormatter& f, const QString& text)
{
    // Texts written by a device whose clock showed 12 hours carry a day-period
    // marker. A 24-hour pattern with a marker would take the marker over the
    // hour (any afternoon text reading as 12:xx), so the 12-hour pattern comes
    // first and a 24-hour hour with a marker is read without the marker.
    static const QString k12Hour = QStringLiteral("yyyy-MM-dd hh:mm:ss a Z");
    OptionalDate result;
    f.setDateFormat(kSyncDateFormat);
    if ((result = f.dateFromString(text)))
        return result;
    f.setDateFormat(k12Hour);
    if ((result = f.dateFromString(text)))
        return result;
    const QString stripped = withoutDayPeriod(text);
    f.setDateFormat(kSyncDateFormat);
    if (!stripped.isNull() && (result = f.dateFromString(stripped)))
        return result;
    f.setLocale(Locale::currentLocaleIdentifier());
    if ((result = f.dateFromString(text)))
        return result;
    f.setDateFormat(k12Hour);
    if ((result = f.dateFromString(text)))
        return result;
    return dateFromPosixSyncText(text);
}

OptionalDate DateHelper::dateFromSyncString(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    // Nearly every text is in the form the program writes: read without the
    // formatter (a download reads several for each of thousands of records).
    if (OptionalDate written = dateOfWrittenSyncText(text))
        return written;
    DateFormatter& f = preparedSyncFormatter();
    OptionalDate result = readSyncTextFallbacks(f, text);
    // Whatever path read it, the next user finds the sync settings.
    f.setLocale(kSyncLocale);
    f.setDateFormat(kSyncDateFormat);
    if (result && !syncTextNamesDate(text, *result))
        result.reset();
    return result;
}
