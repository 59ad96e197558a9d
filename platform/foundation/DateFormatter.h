#pragma once
// A date formatter over icu::SimpleDateFormat: UTS #35 patterns ("yyyy-MM-dd
// HH:mm:ss Z") or date and time styles, in a locale, calendar system and time
// zone, with optional AM/PM symbols of its own.
//
// Made with the platform defaults: the user's locale, the user's calendar
// system (Calendar::currentCalendarIdentifier()), the system time zone, no
// style, strict calendar (no 30 February).
// A DateFormatter belongs to one thread. Setters that do not change anything
// cost a comparison, so callers set every property they rely on before use.
#include "platform/foundation/Date.h"
#include "platform/foundation/TimeZone.h"

#include <QString>
#include <QStringList>
#include <memory>

#include <unicode/uversion.h>
U_NAMESPACE_BEGIN class SimpleDateFormat; class UnicodeString; U_NAMESPACE_END

class DateFormatter {
public:
    enum Style { NoStyle = 0, ShortStyle = 1, MediumStyle = 2, LongStyle = 3, FullStyle = 4 };

    DateFormatter();
    DateFormatter(const DateFormatter&) = delete;
    DateFormatter& operator=(const DateFormatter&) = delete;
    ~DateFormatter();

    // Locale, calendar, time zone, leniency and AM/PM symbols back to the
    // platform defaults; the pattern or styles stay for the next user to set.
    void reset();

    // A pattern replaces any style; a style replaces any pattern.
    void setDateFormat(const QString& pattern);
    QString dateFormat() const;
    void setDateStyle(Style style);
    void setTimeStyle(Style style);
    Style dateStyle() const { return m_dateStyle; }
    Style timeStyle() const { return m_timeStyle; }

    void setLocale(const QString& identifier);
    QString localeIdentifier() const { return m_locale; }
    // ICU calendar name ("gregorian", "japanese"); empty for the locale's own
    // preference (Buddhist for Thailand).
    void setCalendar(const QString& calendarIdentifier);
    QString calendarIdentifier() const { return m_calendar; }
    void setTimeZone(const TimeZone& zone);
    TimeZone timeZone() const { return m_zone; }
    // Lenient reading accepts out-of-range fields (rolled over) and loose text.
    void setLenient(bool lenient);
    bool isLenient() const { return m_lenient; }
    // Empty for the locale's own symbol.
    void setAMSymbol(const QString& symbol);
    void setPMSymbol(const QString& symbol);
    QString AMSymbol() const;
    QString PMSymbol() const;

    QString stringFromDate(const Date& date) const;
    // The date the whole text names, or nothing.
    OptionalDate dateFromString(const QString& text) const;

    QStringList monthSymbols() const;
    QStringList shortMonthSymbols() const;
    QStringList standaloneMonthSymbols() const;
    QStringList shortStandaloneMonthSymbols() const;
    QStringList weekdaySymbols() const;  // Sunday first
    QStringList shortWeekdaySymbols() const;
    QStringList standaloneWeekdaySymbols() const;
    QStringList shortStandaloneWeekdaySymbols() const;

private:
    void ensure() const;
    void build() const;
    void applyZone() const;
    void applyLenient() const;
    void applySymbols() const;

    QString m_locale;
    QString m_calendar;
    TimeZone m_zone;
    QString m_pattern;
    Style m_dateStyle = NoStyle;
    Style m_timeStyle = NoStyle;
    bool m_usePattern = true;
    bool m_lenient = false;
    QString m_am;
    QString m_pm;

    mutable std::unique_ptr<icu::SimpleDateFormat> m_fmt;
    mutable bool m_needsBuild = true;
    mutable bool m_needsPattern = false;
    mutable bool m_needsZone = false;
    mutable bool m_needsSymbols = false;
    mutable QString m_resolvedPattern;
};

// QString <-> ICU text.
icu::UnicodeString toICUString(const QString& s);
QString fromICUString(const icu::UnicodeString& s);
