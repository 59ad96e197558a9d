/*
 * Reads dates out of imported text and answers small questions about the user's date format and
 * calendar. Candidate formats are tried with isDateFormatAcceptable, while DateText collects
 * formats and configures a formatter from the last one added. That formatter is the thread's
 * shared one, which getLocalShortDateFormatDelimiter also resets and reconfigures, so its settings
 * hold only until the next such call on the thread. OFX texts take a separate path that reads the
 * digits by position and then settles the time zone.
 */
#include "core/foundation/TLDateUtils.h"

#include "core/foundation/DateExt.h"
#include "core/foundation/DateHelper.h"
#include "core/foundation/Logging.h"
#include "platform/foundation/CalendarHelper.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/TimeZone.h"

#include <QDate>
#include <QHash>
#include <QRegularExpressionMatch>
#include <QTimeZone>
#include <cmath>
#include <memory>

namespace {

// One thread's calendars by identifier, valid for one generation of the region settings.
struct ThreadCalendars {
    unsigned generation = 0;
    QHash<QString, std::shared_ptr<Calendar>> byIdentifier;
};

} // namespace

DateFormatter& TLDateUtils::sharedDateFormatter()
{
    // The leading :: is needed: without it the member would call itself without end.
    return ::sharedDateFormatter();
}

Calendar& TLDateUtils::sharedCalendarWithIdentifier(const QString& identifier)
{
    thread_local ThreadCalendars calendars;
    const unsigned generation = Locale::regionSettingsGeneration();
    // A calendar is built with the locale and time zone of its creation, so a change of region
    // settings drops them all. References handed out earlier dangle after that; callers should
    // fetch the calendar anew instead of keeping it.
    if (calendars.generation != generation) {
        calendars.byIdentifier.clear();
        calendars.generation = generation;
    }
    auto& slot = calendars.byIdentifier[identifier];
    if (!slot)
        slot = std::make_shared<Calendar>(identifier, Locale::currentLocaleIdentifier(), TimeZone::systemTimeZone());
    return *slot;
}

// The piece lengths are checked before parsing, to tell two-digit from four-digit years:
// "05/03/16" fails "dd/MM/yyyy" because its longest piece has 2 characters, and "05/03/2016" fails
// "dd/MM/yy" because its longest has 4. With an empty separator only the parse decides.
bool TLDateUtils::isDateFormatAcceptable(const QString& format, const QString& separator, const QString& string)
{
    if (format.isEmpty())
        return false;
    if (!separator.isEmpty()) {
        if (!format.contains(separator))
            return false;
        qsizetype longest = 0;
        for (const QString& piece : string.split(separator))
            longest = std::max(longest, piece.size());
        if (format.toLower().contains(QLatin1String("yyyy"))) {
            if (longest < 4)
                return false;
        } else if (longest > 3) {
            return false;
        }
    }
    return DateHelper::dateFromString(string, format).has_value();
}

OptionalDate TLDateUtils::dateFromOfxString(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    qsizetype n = 0;
    // Counts the leading ASCII digits; a fraction such as ".000" or the zone bracket ends the run.
    while (n < text.size() && text.at(n) >= QLatin1Char('0') && text.at(n) <= QLatin1Char('9'))
        ++n;
    const QString digits = text.left(n);
    if (n < 8) {
        logMessage("Import", LogLevel::Error,
                   "ofxdate_to_time_t():  Unable to convert time, string %@ is not in proper YYYYMMDDHHMMSS.XXX[gmt offset:tz name] format!",
                   text);
        // No date is better than an invented one: the importer reports the line.
        return std::nullopt;
    }
    const int year = digits.mid(0, 4).toInt();
    const int month = digits.mid(4, 2).toInt();
    const int day = digits.mid(6, 2).toInt();
    // These values stay unless exactly 14 digits were read. With 8 digits that is the normal
    // date-only case; with any other count, such as 12, the time digits are ignored with a warning
    // and the date still counts.
    int hour = 11, minute = 59, second = 0;
    if (n == 14) {
        hour = digits.mid(8, 2).toInt();
        minute = digits.mid(10, 2).toInt();
        second = digits.mid(12, 2).toInt();
    } else if (n != 8) {
        logMessage("Import", LogLevel::Warning,
                   "ofxdate_to_time_t():  Successfully parsed date part, but unable to parse time part of string %@. It is not in proper "
                   "YYYYMMDDHHMMSS.XXX[gmt offset:tz name] format!",
                   digits);
    }
    // A text that names no day or time (20210231, 00000000, 99999999999999)
    // is no date: the calendar would roll it over into another.
    if (!QDate(year, month, day).isValid() || year < 1 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;

    const TimeZone local = TimeZone::systemTimeZone();
    TimeZone zone = local;
    const qsizetype open = text.indexOf(QLatin1Char('['));
    if (open >= 0) {
        const qsizetype colon = text.indexOf(QLatin1Char(':'), open + 1);
        // Without a colon the offset runs to the end of the text, and the closing bracket is cut
        // off below: "[-5]" gives "-5". With "[-5:EST]" it stops at the colon.
        QString offsetText = text.mid(open + 1, colon < 0 ? -1 : colon - open - 1);
        const qsizetype close = offsetText.indexOf(QLatin1Char(']'));
        if (close >= 0)
            offsetText.truncate(close);
        bool ok = false;
        const double offsetHours = offsetText.trimmed().toDouble(&ok);
        // Offsets are hours and may be fractional: "-3.5" gives -12600 seconds. An unreadable
        // offset counts as 0, and ok remembers that it was not really stated.
        const int offsetSeconds = ok ? static_cast<int>(std::trunc(offsetHours * 3600.0)) : 0;
        QString name;
        // At least four characters must follow the colon, three for the name and one more such as
        // the closing bracket; otherwise the name stays empty and the offset alone decides.
        if (colon >= 0 && text.size() - colon - 1 >= 4)
            name = text.mid(colon + 1, 3);
        const TimeZone fixed = TimeZone::timeZoneForSecondsFromGMT(offsetSeconds);
        if (name.compare(QLatin1String("GMT"), Qt::CaseInsensitive) == 0) {
            // For "GMT" the number carries the information. When it equals the offset the user's
            // zone reports, that zone is kept instead of a fixed one.
            zone = offsetSeconds == local.secondsFromGMT() ? local : fixed;
        } else if (!name.isEmpty()) {
            // The fixed offset stands when the name is unknown to the time zone lookup.
            zone = fixed;
            if (auto named = TimeZone::timeZoneWithName(name)) {
                // The numeric offset is what the file states; a zone named by an
                // abbreviation that disagrees with it at that date (ICU's "CST" is
                // Chicago with summer time) gives way to the offset.
                const Date approx = DateHelper::dateWithYear(year, month, day, hour, minute, second, fixed);
                // Without a readable offset there is nothing to compare, so the named zone is
                // taken. For "20240115120000[-5:EST]" both sides are -18000 and the named zone
                // wins.
                if (!ok || named->secondsFromGMT(approx) == offsetSeconds)
                    zone = *named;
            }
        } else if (ok) {
            zone = fixed;
        }
    }
    return DateHelper::dateWithYear(year, month, day, hour, minute, second, zone);
}

QString TLDateUtils::checkLanguage(const QString& text)
{
    QString stripped = text;
    stripped.remove(QLatin1Char('-'));
    return stripped;
}

// Compares where each field letter first occurs in the lowercased pattern: "M/d/yy" has m at 0, d
// at 2 and y at 4, giving ShortDateOrderMonthDayYear. A pattern lacking one of the letters, or
// with the year in the middle, is ShortDateOrderOther.
int TLDateUtils::getLocalShortDateFormat()
{
    DateFormatter f;
    f.setDateStyle(DateFormatter::ShortStyle);
    f.setTimeStyle(DateFormatter::NoStyle);
    const QString format = f.dateFormat().toLower();
    const qsizetype y = format.indexOf(QLatin1Char('y'));
    const qsizetype m = format.indexOf(QLatin1Char('m'));
    const qsizetype d = format.indexOf(QLatin1Char('d'));
    if (y < 0 || m < 0 || d < 0)
        return ShortDateOrderOther;
    if (d < m && m < y) return ShortDateOrderDayMonthYear;
    if (m < d && d < y) return ShortDateOrderMonthDayYear;
    if (y < m && m < d) return ShortDateOrderYearMonthDay;
    if (y < d && d < m) return ShortDateOrderYearDayMonth;
    return ShortDateOrderOther;
}

QString TLDateUtils::getLocalShortDateFormatDelimiter()
{
    DateFormatter& f = ::sharedDateFormatter();
    f.reset();
    f.setDateStyle(DateFormatter::ShortStyle);
    f.setTimeStyle(DateFormatter::NoStyle);
    QString format = f.dateFormat().toLower();
    // Lowercasing the pattern first lets one test cover both "M" and "m".
    auto isField = [](QChar c) { return c == QLatin1Char('m') || c == QLatin1Char('d') || c == QLatin1Char('y'); };
    qsizetype from = 0, to = format.size();
    while (from < to && isField(format.at(from)))
        ++from;
    while (to > from && isField(format.at(to - 1)))
        --to;
    // Nothing is left when the pattern consists of field letters alone. Otherwise the first
    // character after the leading field is the answer: "dd.mm.yyyy" is trimmed to ".mm." and gives
    // ".".
    if (from >= to)
        return QStringLiteral("/");
    return QString(format.at(from));
}

int TLDateUtils::daysBetweenDate(const Date& first, const Date& second)
{
    Calendar& calendar = CalendarHelper::currentCalendar();
    // Both dates are moved to the start of their day first, so 23:00 to 01:00 the next day counts
    // as 1 although only two hours pass.
    return calendar.componentsFromDateToDate(CalendarUnitDay, calendar.startOfDay(first), calendar.startOfDay(second)).day;
}

void DateText::setDateFormat(const QString& format)
{
    // A repeated format keeps its old place: adding A, B and A again leaves A, B, and
    // realFormatter uses B.
    if (!m_formats.contains(format))
        m_formats.append(format);
}

bool DateText::isJapanFormat() const
{
    // Only the first character is looked at; the rest of the text is not checked here.
    return m_text.startsWith(QLatin1Char('H')) || m_text.startsWith(QChar(0x5E73));
}

DateFormatter* DateText::realFormatter() const
{
    if (!isDate())
        return nullptr;
    DateFormatter& f = ::sharedDateFormatter();
    // The formatter is shared by the thread, so settings left by an earlier user must go before
    // these are applied.
    f.reset();
    f.setDateFormat(m_formats.last());
    f.setCalendar(isJapanFormat() ? Calendar::Japanese : Calendar::Gregorian);
    f.setLenient(false);
    return &f;
}

int lastDayOfMonth(int month, int year)
{
    Calendar& calendar = CalendarHelper::currentCalendar();
    DateComponents c;
    c.year = year;
    // Asks for one second before the first of the next month: for February 2024 that is 1 March
    // 00:00:00 less a second, so 29. December gives month 13, which the calendar rolls over into
    // January of the next year.
    c.month = month + 1;
    c.day = 1;
    c.second = -1;
    const OptionalDate last = calendar.dateFromComponents(c);
    return last ? calendar.component(CalendarUnitDay, *last) : 0;
}

std::optional<QDateTime> TLDateUtils::utcDateTimeOfMatch(const QRegularExpressionMatch& match)
{
    if (!match.hasMatch())
        return std::nullopt;
    // A group that captured nothing reads as 0. That makes the day invalid, but in the time it
    // passes as a zero hour, minute or second.
    const QDate day(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(day, time, QTimeZone::utc());
}
