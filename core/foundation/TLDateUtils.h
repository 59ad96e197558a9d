#pragma once
// Date helpers of the file importers, the import wizard and the date fields:
// per-thread formatter and calendars, the test of a candidate date format, OFX
// date-times, the order and separator of the user's short date format, and
// calendar days between two dates.
#include "platform/foundation/Calendar.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/DateFormatter.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

class QRegularExpressionMatch;

// Order of day, month and year in the user's short date format.
enum ShortDateOrder : int {
    ShortDateOrderDayMonthYear = 0,
    ShortDateOrderMonthDayYear = 1,
    ShortDateOrderYearMonthDay = 2,
    ShortDateOrderYearDayMonth = 3,
    ShortDateOrderOther = 4,
};

class TLDateUtils {
public:
    // The calling thread's date formatter (the same one as sharedDateFormatter()).
    static DateFormatter& sharedDateFormatter();
    // The calling thread's calendar of that system ("gregorian", "japanese"),
    // in the user's region and time zone.
    static Calendar& sharedCalendarWithIdentifier(const QString& identifier);
    // True when the text is a date in that format. With a separator the pieces
    // of the text must also fit the format: a four-digit year for "yyyy",
    // pieces of at most three characters otherwise.
    static bool isDateFormatAcceptable(const QString& format, const QString& separator, const QString& string);
    // An OFX date-time "YYYYMMDDHHMMSS.XXX[gmt offset:tz name]"; a date alone
    // is 11:59:00, a missing zone the user's. Nothing for a text without a date.
    static OptionalDate dateFromOfxString(const QString& text);
    // The language of a text. Without a language detector this is the text
    // with every "-" removed (empty for an empty result).
    static QString checkLanguage(const QString& text);
    // A ShortDateOrder code.
    static int getLocalShortDateFormat();
    // The one-character separator of the user's short date format ("/" when it has none).
    static QString getLocalShortDateFormatDelimiter();
    // Calendar days from the first date's day to the second's (negative when earlier).
    static int daysBetweenDate(const Date& first, const Date& second);
    // The UTC date-time of a match whose groups 1 to 6 are year, month, day,
    // hour, minute and second; none without a match or for a day or time
    // that does not exist.
    static std::optional<QDateTime> utcDateTimeOfMatch(const QRegularExpressionMatch& match);
};

// A date text from an imported file, carrying the date formats the importer
// found for it.
class DateText {
public:
    DateText() = default;
    explicit DateText(const QString& text) : m_text(text) {}

    const QString& text() const { return m_text; }
    void setText(const QString& text) { m_text = text; }

    const QStringList& dateFormat() const { return m_formats; }
    // Replaces the list.
    void setDateFormat(const QStringList& formats) { m_formats = formats; }
    // Appends a format unless the list holds it already.
    void setDateFormat(const QString& format);
    bool isDate() const { return !m_formats.isEmpty(); }
    // Dates of the Japanese era calendar ("H30/05/01", "平30/05/01").
    bool isJapanFormat() const;
    // Null when the text is no date; otherwise the thread's formatter set to the
    // last format added, the Japanese or Gregorian calendar, strict reading.
    DateFormatter* realFormatter() const;

private:
    QString m_text;
    QStringList m_formats;
};

// The number of days of a month (1-12) of a year in the user's calendar.
int lastDayOfMonth(int month, int year);
