// Dates read and written with patterns, month and weekday names, and the
// pattern conversion for the chart templates.
#include "core/foundation/DateExt.h"
#include "core/foundation/DateHelper.h"

#include "core/foundation/SyncDateText.h"

#include "platform/foundation/CalendarHelper.h"
#include "platform/foundation/Locale.h"

#include <QRegularExpression>
#include <utility>

namespace {

// Reads and writes dates by pattern, looks up month and weekday names, converts date patterns to
// percent codes and extracts text between two markers. Most functions use one shared formatter,
// which is reset first and then given locale, calendar and pattern, so settings from an earlier
// call do not leak in. Pattern reading tries short Japanese-era text first, then treats the sync
// format strictly, and gives other patterns several attempts. The pattern defined here is an
// internal marker for short era dates and is never passed to the formatter for parsing.
const QString kHeiseiPattern = QStringLiteral("HYY/MM/DD");

// Narrower than QChar::isDigit, which also accepts the digits of other scripts.
bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// A short Japanese-era date "H30/01/15" (or "平30/01/15", or with a
// four-digit Gregorian year, "H2018/01/15"), at midnight in the user's zone.
// The era letter H is Heisei, whose year 1 is 1989. Nothing when the text is
// not of that form or names no real day.
std::optional<OptionalDate> heiseiDate(const QString& text)
{
    // Compiled once and reused. The year must have one, two or four digits, so a three digit year
    // does not match.
    static const QRegularExpression form(QStringLiteral("^(?:H|\\x{5E73})\\s*([0-9]{1,2}|[0-9]{4})/([0-9]{1,2})/([0-9]{1,2})$"));
    const QRegularExpressionMatch m = form.match(text);
    // An empty outer optional means the text has another form and a different pattern may be
    // tried. An empty inner one, returned further down, means the form matched but the day does
    // not exist.
    if (!m.hasMatch())
        return std::nullopt;
    int year = m.captured(1).toInt();
    const int month = m.captured(2).toInt();
    const int day = m.captured(3).toInt();
    // The number of digits decides, not the value: "30" becomes 1988 + 30 = 2018, while "2018" is
    // taken as it stands.
    if (m.captured(1).size() <= 2)
        year += 1988;
    DateComponents c;
    c.year = year;
    c.month = month;
    c.day = day;
    // A fixed Gregorian calendar is needed because the year has already been converted; the user's
    // own calendar could count years differently.
    Calendar gregorian(Calendar::Gregorian, Locale::currentLocaleIdentifier(), TimeZone::systemTimeZone());
    const OptionalDate d = gregorian.dateFromComponents(c);
    // Reading the day back catches dates the calendar has carried over: 31 April would become 1
    // May, and 1 is not 31.
    if (!d || year < 1 || month < 1 || month > 12 || day < 1 || gregorian.component(CalendarUnitDay, *d) != day)
        return OptionalDate();
    return d;
}

// Every caller gets the same object, so a second call wipes the settings made through an earlier
// reference.
DateFormatter& resetSharedFormatter()
{
    DateFormatter& f = sharedDateFormatter();
    f.reset();
    return f;
}

} // namespace

OptionalDate DateHelper::dateFromString(const QString& text)
{
    DateFormatter& f = resetSharedFormatter();
    f.setDateFormat(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    return f.dateFromString(text);
}

// The order matters: era text is handled before the shared formatter is touched, and locale and
// calendar are set before the pattern. An empty result means that no applicable reading succeeded.
OptionalDate DateHelper::dateFromString(const QString& text, const QString& format)
{
    QString s = text;
    QString f = format;
    f.replace(QStringLiteral("\u5E73yy/MM/dd"), kHeiseiPattern);

    const bool eraPattern = f.startsWith(QLatin1String("GGGGG"));
    const bool heiseiPattern = f.contains(kHeiseiPattern);
    // Short Japanese-era dates: the era letter and the year of the era.
    if (heiseiPattern || (s.startsWith(QLatin1Char('H')) && !f.startsWith(QLatin1Char('H')) && !eraPattern)) {
        QString eraText = s.trimmed();
        // With the era pattern, the letter may be missing from the text: "30/01/15" is read as
        // "H30/01/15", which is 15 January 2018.
        if (heiseiPattern && !eraText.startsWith(QLatin1Char('H')) && !eraText.startsWith(QChar(0x5E73)))
            eraText.prepend(QLatin1Char('H'));
        // The inner value may be empty, so era text naming an impossible day fails here instead of
        // being tried with other patterns.
        if (auto d = heiseiDate(eraText))
            return *d;
        if (heiseiPattern)
            return std::nullopt;
        // Text that starts with H but is not a short era date is read with this pattern instead of
        // the requested one.
        f = QStringLiteral("yyyy/MM/dd");
    }
    if (s.isEmpty())
        return std::nullopt;

    DateFormatter& fmt = resetSharedFormatter();
    const bool syncPattern = f == kSyncDateFormat;
    // Uses the same locale and calendar that dateToString sets for this format, so that written
    // text can be read back whatever the user's settings are.
    if (!s.isEmpty() && isAsciiDigit(s.at(0)) && syncPattern) {
        fmt.setLocale(QStringLiteral("US"));
        fmt.setCalendar(Calendar::Gregorian);
    } else if (eraPattern) {
        if (!s.startsWith(QLatin1Char('H')))
            return std::nullopt;
        fmt.setCalendar(Calendar::Japanese);
        // This call also changes the locale and styles of fmt, so the pattern has to be set after
        // it.
        fmt.setPMSymbol(getPMFormatForLocale(Locale::currentLocaleIdentifier(), &fmt));
    }
    fmt.setDateFormat(f);
    // Sync text never reaches the general attempts below. If the first reading fails, the locale
    // is switched and the special fallbacks are tried; a date that syncTextNamesDate does not
    // confirm against the text is dropped.
    if (syncPattern) {
        OptionalDate d = fmt.dateFromString(s);
        if (!d) {
            fmt.setLocale(QStringLiteral("US"));
            d = readSyncTextFallbacks(fmt, s);
        }
        if (d && !syncTextNamesDate(s, *d))
            d.reset();
        return d;
    }
    if (OptionalDate d = fmt.dateFromString(s))
        return d;
    // The second attempt reads the text as UTC, where a local time skipped by a clock change does
    // exist. The third attempt changes the locale and keeps UTC, so a date from either is a UTC
    // reading.
    fmt.setTimeZone(TimeZone::utc());
    if (OptionalDate d = fmt.dateFromString(s))
        return d;
    fmt.setLocale(QStringLiteral("en_AU"));
    return fmt.dateFromString(s);
}

// Reading the symbol has a side effect: locale, date style and time style are changed on the given
// formatter, or on the shared one when the pointer is null.
QString DateHelper::getPMFormatForLocale(const QString& localeIdentifier, DateFormatter* formatter)
{
    Q_UNUSED(localeIdentifier);
    DateFormatter& f = formatter ? *formatter : sharedDateFormatter();
    f.setLocale(Locale::currentLocaleIdentifier());
    f.setDateStyle(DateFormatter::NoStyle);
    f.setTimeStyle(DateFormatter::ShortStyle);
    return f.PMSymbol();
}

// Uses a formatter of its own, so the shared one keeps its settings.
QString DateHelper::dateToString(const Date& date)
{
    DateFormatter f;
    f.setDateStyle(DateFormatter::MediumStyle);
    f.setTimeStyle(DateFormatter::ShortStyle);
    return f.stringFromDate(date);
}

QString DateHelper::dateToString(const Date& date, const QString& format)
{
    DateFormatter& f = resetSharedFormatter();
    // The sync format needs a fixed locale and calendar; with a Japanese calendar, for example,
    // the year would come out as an era year.
    if (format == kSyncDateFormat) {
        f.setLocale(QStringLiteral("US"));
        f.setCalendar(Calendar::Gregorian);
    }
    f.setDateFormat(format);
    return f.stringFromDate(date);
}

namespace {

// Turns an index outside the list into an empty string, so the name functions accept any number.
QString symbolAt(const QStringList& symbols, int index)
{
    return index >= 0 && index < symbols.size() ? symbols.at(index) : QString();
}

DateFormatter& namesFormatter(const QString& localeIdentifier)
{
    DateFormatter& f = resetSharedFormatter();
    f.setLocale(localeIdentifier);
    return f;
}

} // namespace

// Months count from 1: month 1 reads index 0, while 0 and 13 give an empty string.
QString DateHelper::monthName(int month, const QString& localeIdentifier)
{
    return symbolAt(namesFormatter(localeIdentifier).standaloneMonthSymbols(), month - 1);
}

QString DateHelper::shortMonthName(int month, const QString& localeIdentifier)
{
    return symbolAt(namesFormatter(localeIdentifier).shortStandaloneMonthSymbols(), month - 1);
}

// Weekdays count from 0, unlike months, so the number is used directly as the list index.
QString DateHelper::weekDayName(int weekday, const QString& localeIdentifier)
{
    return symbolAt(namesFormatter(localeIdentifier).standaloneWeekdaySymbols(), weekday);
}

QString DateHelper::shortWeekDayName(int weekday, const QString& localeIdentifier)
{
    return symbolAt(namesFormatter(localeIdentifier).shortWeekdaySymbols(), weekday);
}

QString DateHelper::monthName(int month) { return monthName(month, Locale::currentLocaleIdentifier()); }
QString DateHelper::shortMonthName(int month) { return shortMonthName(month, Locale::currentLocaleIdentifier()); }
QString DateHelper::weekDayName(int weekday) { return weekDayName(weekday, Locale::currentLocaleIdentifier()); }
QString DateHelper::shortWeekDayName(int weekday) { return shortWeekDayName(weekday, Locale::currentLocaleIdentifier()); }

// The rows are applied one after another to the whole text, each seeing the output of those before
// it, so their order matters. Longer tokens come before their shorter forms, and the "M" row must
// come before "mm", or the M in "%M" would be replaced again. For example, "dd MMMM yy" becomes
// "%d %B %y". The leading space in " H", " h" and " a" keeps those rows from matching letters
// inside codes such as "%H" and "%a".
QString DateHelper::phpFormatStringFromiOSOne(const QString& format)
{
    static const std::pair<QString, QString> kTable[] = {
        {QStringLiteral("YYYY"), QStringLiteral("%Y")},
        {QStringLiteral("yy"), QStringLiteral("%y")},
        {QStringLiteral("MMMMM"), QStringLiteral("%b")},
        {QStringLiteral("MMMM"), QStringLiteral("%B")},
        {QStringLiteral("MMM"), QStringLiteral("%B")},
        {QStringLiteral("MM"), QStringLiteral("%m")},
        {QStringLiteral("M"), QStringLiteral("%m")},
        {QStringLiteral("LLLLL"), QStringLiteral("%b")},
        {QStringLiteral("LLLL"), QStringLiteral("%B")},
        {QStringLiteral("LLL"), QStringLiteral("%B")},
        {QStringLiteral("LL"), QStringLiteral("%m")},
        {QStringLiteral("DDD"), QStringLiteral("%j")},
        {QStringLiteral("DD"), QStringLiteral("%j")},
        {QStringLiteral("dd"), QStringLiteral("%d")},
        {QStringLiteral("EEEEEE"), QStringLiteral("%a")},
        {QStringLiteral("EEEEE"), QStringLiteral("%a")},
        {QStringLiteral("EEEE"), QStringLiteral("%A")},
        {QStringLiteral("EEE"), QStringLiteral("%a")},
        {QStringLiteral("eeeeee"), QStringLiteral("%a")},
        {QStringLiteral("eeeee"), QStringLiteral("%a")},
        {QStringLiteral("eeee"), QStringLiteral("%A")},
        {QStringLiteral("eee"), QStringLiteral("%a")},
        {QStringLiteral("ee"), QStringLiteral("%w")},
        {QStringLiteral("cccccc"), QStringLiteral("%a")},
        {QStringLiteral("ccccc"), QStringLiteral("%a")},
        {QStringLiteral("cccc"), QStringLiteral("%A")},
        {QStringLiteral("ccc"), QStringLiteral("%a")},
        {QStringLiteral("cc"), QStringLiteral("%w")},
        {QStringLiteral("HH"), QStringLiteral("%H")},
        {QStringLiteral(" H"), QStringLiteral(" %H")},
        {QStringLiteral("hh"), QStringLiteral("%l")},
        {QStringLiteral(" h"), QStringLiteral(" %l")},
        {QStringLiteral("mm"), QStringLiteral("%M")},
        {QStringLiteral("SS"), QStringLiteral("%S")},
        {QStringLiteral("ss"), QStringLiteral("%S")},
        {QStringLiteral(" a"), QStringLiteral(" %p")},
        {QStringLiteral("'"), QString()},
    };
    QString out = format;
    for (const auto& [token, replacement] : kTable)
        out.replace(token, replacement);
    return out;
}

// Returns the text after the first start marker up to the next end marker. The end is searched for
// behind the start marker, so both may be the same: "a|b|c" with "|" twice gives "b". An empty
// start means the beginning of the text. A missing marker gives an empty string, the same as when
// nothing lies between them.
QString DateHelper::stringBetweenString(const QString& start, const QString& end, const QString& text)
{
    qsizetype from = 0;
    if (!start.isEmpty()) {
        const qsizetype at = text.indexOf(start);
        if (at < 0)
            return QString();
        from = at + start.size();
    }
    const qsizetype to = text.indexOf(end, from);
    if (to < 0)
        return QString();
    return text.mid(from, to - from);
}
