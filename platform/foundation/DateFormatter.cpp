/*
 * Formats and parses dates through an ICU SimpleDateFormat that is built late and kept. The
 * setters mostly just record a value and raise a flag for what is out of date; ensure() then does
 * the least work that brings the ICU object up to date before it is used. A formatter works either
 * from a pattern or from a pair of styles, and the setter called last decides which. Because const
 * methods may rebuild the ICU object, one formatter must not be used by two threads at once
 * without a lock.
 */
#include "platform/foundation/DateFormatter.h"

#include "platform/foundation/Calendar.h"
#include "platform/foundation/Locale.h"

#include <unicode/calendar.h>
#include <unicode/dtfmtsym.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

// Both sides hold UTF-16, so the units are copied as they are and the length counts code units,
// not characters.
icu::UnicodeString toICUString(const QString& s)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(s.utf16()), int32_t(s.size()));
}

QString fromICUString(const icu::UnicodeString& s)
{
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

namespace {

icu::DateFormat::EStyle icuStyle(DateFormatter::Style s)
{
    switch (s) {
    case DateFormatter::ShortStyle: return icu::DateFormat::kShort;
    case DateFormatter::MediumStyle: return icu::DateFormat::kMedium;
    case DateFormatter::LongStyle: return icu::DateFormat::kLong;
    case DateFormatter::FullStyle: return icu::DateFormat::kFull;
    case DateFormatter::NoStyle: break;
    }
    return icu::DateFormat::kNone;
}

QStringList toList(const icu::UnicodeString* items, int32_t count)
{
    QStringList out;
    for (int32_t i = 0; i < count; ++i)
        out << fromICUString(items[i]);
    return out;
}

// ICU weekday arrays start with an empty entry at index 0.
QStringList weekdays(const icu::UnicodeString* items, int32_t count)
{
    QStringList all = toList(items, count);
    // ICU numbers weekdays from 1 (Sunday) to 7 (Saturday), so its array has eight entries. With
    // the blank one gone, weekday number w is found at index w - 1.
    if (all.size() == 8)
        all.removeFirst();
    return all;
}

} // namespace

DateFormatter::DateFormatter()
    : m_locale(Locale::currentLocaleIdentifier())
    , m_calendar(Calendar::currentCalendarIdentifier())
    , m_zone(TimeZone::systemTimeZone())
{
}

DateFormatter::~DateFormatter() = default;

// The pattern, or the pair of styles, stays as it was; the other settings go back to their
// defaults.
void DateFormatter::reset()
{
    // Through the setters, so that a formatter already at its defaults is not rebuilt.
    setLocale(Locale::currentLocaleIdentifier());
    setCalendar(Calendar::currentCalendarIdentifier());
    setTimeZone(TimeZone::systemTimeZone());
    setLenient(false);
    setAMSymbol(QString());
    setPMSymbol(QString());
}

void DateFormatter::setDateFormat(const QString& pattern)
{
    if (m_usePattern && pattern == m_pattern)
        return;
    m_pattern = pattern;
    // Clearing both styles means that a style set after a pattern starts from nothing:
    // setDateStyle() alone then gives a date without a time.
    m_dateStyle = m_timeStyle = NoStyle;
    // Coming from styles the ICU object must be built again, while going from one pattern to
    // another only needs the new pattern applied to it.
    if (!m_usePattern) {
        m_usePattern = true;
        m_needsBuild = true;
    } else {
        m_needsPattern = true;
    }
}

// With styles this is the pattern ICU chose for the locale, which is known only after a build,
// hence the call to ensure().
QString DateFormatter::dateFormat() const
{
    ensure();
    return m_resolvedPattern;
}

void DateFormatter::setDateStyle(Style style)
{
    // The style counts as unchanged only if styles are already in use. After a pattern, setting
    // even the same style must switch the mode back.
    if (!m_usePattern && style == m_dateStyle)
        return;
    m_dateStyle = style;
    m_usePattern = false;
    m_needsBuild = true;
}

void DateFormatter::setTimeStyle(Style style)
{
    if (!m_usePattern && style == m_timeStyle)
        return;
    m_timeStyle = style;
    m_usePattern = false;
    m_needsBuild = true;
}

void DateFormatter::setLocale(const QString& identifier)
{
    if (identifier == m_locale)
        return;
    m_locale = identifier;
    m_needsBuild = true;
}

void DateFormatter::setCalendar(const QString& calendarIdentifier)
{
    if (calendarIdentifier == m_calendar)
        return;
    m_calendar = calendarIdentifier;
    m_needsBuild = true;
}

void DateFormatter::setTimeZone(const TimeZone& zone)
{
    if (zone == m_zone)
        return;
    m_zone = zone;
    m_needsZone = true;
}

void DateFormatter::setLenient(bool lenient)
{
    if (lenient == m_lenient)
        return;
    m_lenient = lenient;
    // Applied at once when the ICU object is current; otherwise the coming build applies it, so no
    // flag is needed.
    if (m_fmt && !m_needsBuild)
        applyLenient();
}

void DateFormatter::setAMSymbol(const QString& symbol)
{
    if (symbol == m_am)
        return;
    m_am = symbol;
    m_needsSymbols = true;
}

void DateFormatter::setPMSymbol(const QString& symbol)
{
    if (symbol == m_pm)
        return;
    m_pm = symbol;
    m_needsSymbols = true;
}

// Makes the ICU object from nothing. A new object knows only the pattern or styles and the locale,
// so the zone, the leniency and the AM/PM texts must be put on it again at the end, which also
// clears their flags.
void DateFormatter::build() const
{
    icu::Locale loc = Locale::icuLocale(m_locale);
    UErrorCode status = U_ZERO_ERROR;
    if (!m_calendar.isEmpty())
        loc.setKeywordValue("calendar", m_calendar.toLatin1().constData(), status);
    // ICU calls do nothing when handed a status that already holds an error, so a calendar keyword
    // that could not be set must not keep the formatter from being made.
    status = U_ZERO_ERROR;
    m_fmt.reset();
    if (m_usePattern) {
        m_fmt = std::make_unique<icu::SimpleDateFormat>(toICUString(m_pattern), loc, status);
        if (U_FAILURE(status)) {
            // A pattern ICU refuses (an unknown field letter) formats nothing and reads nothing.
            status = U_ZERO_ERROR;
            m_fmt = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(), loc, status);
        }
    } else {
        std::unique_ptr<icu::DateFormat> df(
            icu::DateFormat::createDateTimeInstance(icuStyle(m_dateStyle), icuStyle(m_timeStyle), loc));
        if (auto* sdf = dynamic_cast<icu::SimpleDateFormat*>(df.get())) {
            // Both pointers mean the same object, so df gives it up before m_fmt takes it;
            // otherwise it would be deleted twice. If the cast fails, df still deletes what it
            // holds.
            df.release();
            m_fmt.reset(sdf);
        } else {
            m_fmt = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(), loc, status);
        }
    }
    if (m_usePattern) {
        m_resolvedPattern = m_pattern;
    } else {
        icu::UnicodeString p;
        m_fmt->toPattern(p);
        m_resolvedPattern = fromICUString(p);
    }
    m_needsBuild = false;
    m_needsPattern = false;
    applyZone();
    applyLenient();
    applySymbols();
}

void DateFormatter::applyZone() const
{
    // ICU takes ownership of the zone it adopts, so the smart pointer must release it.
    m_fmt->adoptTimeZone(m_zone.createICUZone().release());
    m_needsZone = false;
}

void DateFormatter::applyLenient() const
{
    if (m_lenient) {
        m_fmt->setLenient(true);
    } else {
        // Strict about the calendar (no 30 February) but not about spaces and
        // digit counts, as readers of typed and imported dates expect.
        m_fmt->setCalendarLenient(false);
        UErrorCode status = U_ZERO_ERROR;
        m_fmt->setBooleanAttribute(UDAT_PARSE_ALLOW_WHITESPACE, true, status);
        m_fmt->setBooleanAttribute(UDAT_PARSE_ALLOW_NUMERIC, true, status);
    }
}

void DateFormatter::applySymbols() const
{
    m_needsSymbols = false;
    // With neither symbol set, the texts ICU took from the locale stay in place.
    if (m_am.isEmpty() && m_pm.isEmpty())
        return;
    icu::DateFormatSymbols symbols(*m_fmt->getDateFormatSymbols());
    int32_t n = 0;
    const icu::UnicodeString* current = symbols.getAmPmStrings(n);
    // setAmPmStrings() replaces the pair as a whole, so both entries must be filled even when just
    // one symbol was set.
    icu::UnicodeString ampm[2] = {n > 0 ? current[0] : icu::UnicodeString("AM"), n > 1 ? current[1] : icu::UnicodeString("PM")};
    if (!m_am.isEmpty()) ampm[0] = toICUString(m_am);
    if (!m_pm.isEmpty()) ampm[1] = toICUString(m_pm);
    symbols.setAmPmStrings(ampm, 2);
    m_fmt->setDateFormatSymbols(symbols);
}

// Must run before each use of m_fmt, which is null until the first build. A full build covers the
// smaller updates too, so the function returns right after it.
void DateFormatter::ensure() const
{
    if (m_needsBuild || !m_fmt) {
        build();
        return;
    }
    if (m_needsPattern) {
        m_fmt->applyPattern(toICUString(m_pattern));
        m_resolvedPattern = m_pattern;
        m_needsPattern = false;
    }
    if (m_needsZone)
        applyZone();
    if (m_needsSymbols) {
        // Going back to the locale's own symbols needs a fresh formatter.
        if (m_am.isEmpty() && m_pm.isEmpty())
            build();
        else
            applySymbols();
    }
}

QString DateFormatter::AMSymbol() const
{
    ensure();
    int32_t n = 0;
    const icu::UnicodeString* s = m_fmt->getDateFormatSymbols()->getAmPmStrings(n);
    // The pointer belongs to the ICU object, so the text is copied out before a later change can
    // replace it.
    return n > 0 ? fromICUString(s[0]) : QString();
}

QString DateFormatter::PMSymbol() const
{
    ensure();
    int32_t n = 0;
    const icu::UnicodeString* s = m_fmt->getDateFormatSymbols()->getAmPmStrings(n);
    return n > 1 ? fromICUString(s[1]) : QString();
}

QString DateFormatter::stringFromDate(const Date& date) const
{
    ensure();
    icu::UnicodeString out;
    // ICU counts in milliseconds since 1970 and Date in seconds, so 1.5 seconds is passed as 1500.
    m_fmt->format(date.timeIntervalSince1970() * 1000.0, out);
    return fromICUString(out);
}

OptionalDate DateFormatter::dateFromString(const QString& text) const
{
    if (text.isEmpty())
        return std::nullopt;
    ensure();
    const icu::UnicodeString u = toICUString(text);
    icu::ParsePosition pos(0);
    const UDate t = m_fmt->parse(u, pos);
    // An error index of -1 means no error. An index still at 0 means nothing was read, which also
    // counts as failure.
    if (pos.getErrorIndex() >= 0 || pos.getIndex() == 0)
        return std::nullopt;
    // The whole text must be a date; trailing spaces are tolerated.
    for (int32_t i = pos.getIndex(); i < u.length(); ++i) {
        // With the pattern yyyy-MM-dd, "2024-03-01 " is accepted while "2024-03-01x" is refused,
        // although ICU itself would stop after the day and report success.
        if (!u_isWhitespace(u.charAt(i)))
            return std::nullopt;
    }
    return Date(t / 1000.0);
}


QStringList DateFormatter::monthSymbols() const
{
    ensure();
    int32_t n = 0;
    // FORMAT names are the forms used inside a full date, STANDALONE ones those for a name on its
    // own, such as a calendar heading. Some languages, Russian among them, use a different case
    // for each.
    const auto* s = m_fmt->getDateFormatSymbols()->getMonths(n, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::WIDE);
    return toList(s, n);
}

QStringList DateFormatter::shortMonthSymbols() const
{
    ensure();
    int32_t n = 0;
    const auto* s = m_fmt->getDateFormatSymbols()->getMonths(n, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::ABBREVIATED);
    return toList(s, n);
}

QStringList DateFormatter::standaloneMonthSymbols() const
{
    ensure();
    int32_t n = 0;
    const auto* s = m_fmt->getDateFormatSymbols()->getMonths(n, icu::DateFormatSymbols::STANDALONE, icu::DateFormatSymbols::WIDE);
    return toList(s, n);
}

QStringList DateFormatter::shortStandaloneMonthSymbols() const
{
    ensure();
    int32_t n = 0;
    const auto* s = m_fmt->getDateFormatSymbols()->getMonths(n, icu::DateFormatSymbols::STANDALONE, icu::DateFormatSymbols::ABBREVIATED);
    return toList(s, n);
}

QStringList DateFormatter::weekdaySymbols() const
{
    ensure();
    int32_t n = 0;
    const auto* s = m_fmt->getDateFormatSymbols()->getWeekdays(n, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::WIDE);
    // The list begins with Sunday whatever the region's first weekday is, so a view that starts
    // its week on another day must rotate it.
    return weekdays(s, n);
}

QStringList DateFormatter::shortWeekdaySymbols() const
{
    ensure();
    int32_t n = 0;
    const auto* s = m_fmt->getDateFormatSymbols()->getWeekdays(n, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::ABBREVIATED);
    return weekdays(s, n);
}

QStringList DateFormatter::standaloneWeekdaySymbols() const
{
    ensure();
    int32_t n = 0;
    const auto* s = m_fmt->getDateFormatSymbols()->getWeekdays(n, icu::DateFormatSymbols::STANDALONE, icu::DateFormatSymbols::WIDE);
    return weekdays(s, n);
}

QStringList DateFormatter::shortStandaloneWeekdaySymbols() const
{
    ensure();
    int32_t n = 0;
    const auto* s = m_fmt->getDateFormatSymbols()->getWeekdays(n, icu::DateFormatSymbols::STANDALONE, icu::DateFormatSymbols::ABBREVIATED);
    // Returns copies, so the list stays valid after the formatter is rebuilt or destroyed.
    return weekdays(s, n);
}
