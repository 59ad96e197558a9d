#pragma once
// Import dates written as plain numbers in a pattern's order ("03/15/2021"
// in "MM/dd/yyyy" or "M/d/yy"), read without the pattern reader.
//
// A statement's dates are nearly all such texts. One is read here field by
// field, and its day found through a calendar made as the pattern reader
// (DateFormatter) makes its own: the same calendar system, locale and zone,
// strict, set with the fields the reader sets. For a year of four digits
// the reader takes it as written whatever the count of its year letters.
// Anything else, and a day the calendar refuses, is left to the reader, and
// the callers compare a first answer with the reader's before trusting the
// rest (a locale's noon marker or its zone could read otherwise).
#include "platform/foundation/Date.h"
#include "platform/foundation/TimeZone.h"

#include <QString>
#include <array>
#include <bitset>
#include <memory>

class Calendar;

// An ASCII digit: what a plain date or an amount is written with.
inline bool isDecimalDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

class PlainDateReader {
public:
    // The shared reader's defaults: the user's calendar, locale and zone.
    explicit PlainDateReader(const QString& pattern);
    // pattern: a year (y, yy or yyyy), a month (M or MM) and a day (d or dd)
    // in any order, with one separator (neither letter, digit, quote nor
    // space) between each two; any other pattern reads nothing here.
    PlainDateReader(const QString& pattern, const QString& calendarIdentifier, const QString& localeIdentifier, const TimeZone& zone);
    ~PlainDateReader();
    PlainDateReader(const PlainDateReader&) = delete;
    PlainDateReader& operator=(const PlainDateReader&) = delete;

    bool isUsable() const { return m_calendar != nullptr; }
    // The reader's date for a plain text of the pattern (at noon for the
    // pattern followed by " HH:mm a" and the text by " 12:00 PM"); nothing
    // when the text is not plain or the calendar refuses the day.
    OptionalDate read(const QString& text, bool atNoon) const;

    // The years read here, the span the reader was compared with.
    static constexpr int kFirstYear = 1900;
    static constexpr int kLastYear = 2100;

private:
    enum class Field { None, Year, Month, Day };
    Field m_fields[3] = {Field::None, Field::None, Field::None};
    QChar m_separators[2];
    std::unique_ptr<Calendar> m_calendar;
};

// Dates of six digits with a two-digit year, "yyMMdd" (a statement's value
// dates), with the answers of DateHelper::dateFromString(text, "yyMMdd"),
// which makes a pattern reader read each and costs tens of microseconds a
// text. A two-digit year's century is taken from that reader's answers for
// the year's first and last day: when both fall in one year of the plain
// reader's span, every day of it does, and its days are read as
// PlainDateReader reads "yyyy-MM-dd"; the first so read of each year is
// checked against the pattern reader. A year whose first and last day fall
// in two centuries, a check that disagrees, a day the plain reader refuses
// and any other text go to the pattern reader.
class TwoDigitYearDateReader {
public:
    TwoDigitYearDateReader();
    OptionalDate read(const QString& text);

private:
    // The full year of two-digit year yy, or -1 when it is left to the pattern reader.
    int centuryYear(int yy) const;

    PlainDateReader m_plain;
    std::array<int, 100> m_years{};  // 0 until looked at
    std::bitset<100> m_checked;
};
