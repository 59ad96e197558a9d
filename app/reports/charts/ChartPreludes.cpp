/*
 * Turns a report's chart data into a ChartPrelude, an ordered list of named JSON values that
 * text() writes as JavaScript "var" statements for the chart page and parse() reads back. Each
 * chart kind has its own builder, which reads a data source or its slices, reshapes the numbers
 * and then adds the shared pieces: localisation, period, size and currency text. ChartEnvironment
 * carries what those pieces depend on, and its currency functions may be unset, in which case
 * helpers fall back. The line chart builder chooses its currency and converts amounts to it; the
 * bar, pie and drill-down builders are handed a currency and use the amounts as they come.
 */
#include "app/reports/charts/ChartPreludes.h"

#include "core/foundation/CurrenciesHelper.h"
#include "core/foundation/CurrencyConverter.h"
#include "core/foundation/DateHelper.h"
#include "core/foundation/FacadeServices.h"
#include "core/foundation/ImageManipulationHelper.h"
#include "core/foundation/LanguageSwitcherManager.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/reports/output/ChartDataSources.h"
#include "core/reports/output/PieChartDataSources.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/CalendarHelper.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/DatePatternGenerator.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// text() writes with these three pieces and parse() looks for the same ones, so a change here
// changes both sides at once. parse() cuts exactly one character off the end of a line, so the end
// piece has to stay one character long.
const QString kStatementStart = QStringLiteral("var ");
const QString kStatementMiddle = QStringLiteral(" = ");
const QString kStatementEnd = QStringLiteral(";");

// Compact JSON escapes line breaks inside strings, so a value stays on one line. The line-by-line
// reading in parse() depends on that.
QString jsonText(const QJsonValue& value)
{
    // The writer takes arrays and objects only: a scalar goes in a one-element
    // array, whose brackets are cut off again.
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    // The compact form has no padding, so the brackets are exactly the first and last characters:
    // the text 640px is written as ["640px"] and comes back as "640px", quotes included.
    const QString wrapped = QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
    return wrapped.mid(1, wrapped.size() - 2);
}

// An amount as the pages get it: rounded to two decimals.
double money2(double v)
{
    // 12.3456 becomes 1234.56, is rounded to 1235 and returned as 12.35; halves round away from
    // zero.
    return std::round(v * 100.0) / 100.0;
}

// Anything that is not a finite number (an empty variant, unreadable text, NaN, infinity) counts
// as 0, so the sums and the axis calculation that follow never meet a NaN from the source.
double amountOf(const QVariant& v)
{
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0.0;
}

// A sign is returned without a space even when leadingSpace is set; the space only keeps a plain
// code apart from the amount, as in " USD". With no currencySign function the code is used,
// whatever showCurrencySymbol says.
QString currencyStatementValue(const QString& code, bool leadingSpace, const ChartEnvironment& env)
{
    if (env.showCurrencySymbol && env.currencySign)
        return env.currencySign(code);
    return leadingSpace ? QLatin1Char(' ') + code : code;
}

// Two digits are assumed when the environment has no lookup function.
int fractionDigitsOf(const QString& code, const ChartEnvironment& env)
{
    return env.fractionDigits ? env.fractionDigits(code) : 2;
}

// Writes the size twice: as CSS lengths such as "640px" and as the bare numbers. Both pairs come
// from the same two fields, so they cannot disagree.
void addSize(ChartPrelude& p, const ChartEnvironment& env)
{
    p.set(QStringLiteral("width"), QStringLiteral("%1px").arg(env.width));
    p.set(QStringLiteral("height"), QStringLiteral("%1px").arg(env.height));
    p.set(QStringLiteral("chartWidth"), env.width);
    p.set(QStringLiteral("chartHeight"), env.height);
}

void addLocalization(ChartPrelude& p, const ChartEnvironment& env)
{
    p.set(QStringLiteral("lang_data"), chartLangData(env.localeIdentifier));
    p.set(QStringLiteral("dateTimeLabelFormats"), chartDateTimeLabelFormats(env.localeIdentifier));
}

void addPeriod(ChartPrelude& p, const ChartEnvironment& env)
{
    p.set(QStringLiteral("chart_period"), env.fromText + QStringLiteral(" \u2014 ") + env.toText);
}

void addTail(ChartPrelude& p, bool customLegend)
{
    p.set(QStringLiteral("isMac"), true);
    p.set(QStringLiteral("customLegend"), customLegend);
}

// Normalises the year fields of a generated pattern to the two forms the
// %-notation converter knows ("YYYY" and "yy").
QString withConvertibleYears(const QString& pattern)
{
    static const QRegularExpression years(QStringLiteral("[yY]+"));
    QString out;
    qsizetype last = 0;
    auto it = years.globalMatch(pattern);
    while (it.hasNext()) {
        const auto m = it.next();
        out += pattern.mid(last, m.capturedStart() - last);
        // Exactly two letters stay a short year; any other run, a single "y" included, becomes the
        // long form: "d MMM y" turns into "d MMM YYYY", and "dd.MM.yy" stays as it is.
        out += m.capturedLength() == 2 ? QStringLiteral("yy") : QStringLiteral("YYYY");
        last = m.capturedEnd();
    }
    // Copies what follows the last year field, or the whole pattern when it has none.
    out += pattern.mid(last);
    return out;
}

} // namespace

// ---- ChartPrelude -------------------------------------------------------

void ChartPrelude::set(const QString& name, const QJsonValue& value)
{
    // A name already present gets the new value in its old place, so a name is declared once in
    // text() and the statement order is that of the first set. The search is linear.
    for (auto& var : m_vars)
        if (var.first == name) {
            var.second = value;
            return;
        }
    m_vars.emplace_back(name, value);
}

// Writes the statements in the order the names were first set, one per line, each line ended by a
// newline.
QString ChartPrelude::text() const
{
    QString out;
    for (const auto& [name, value] : m_vars)
        out += kStatementStart + name + kStatementMiddle + jsonText(value) + kStatementEnd + QLatin1Char('\n');
    return out;
}

// The same values as one object. QJsonObject sorts its keys, so the statement order is lost here;
// names() keeps it.
QJsonObject ChartPrelude::variables() const
{
    QJsonObject out;
    for (const auto& [name, value] : m_vars)
        out.insert(name, value);
    return out;
}

QStringList ChartPrelude::names() const
{
    QStringList out;
    for (const auto& var : m_vars)
        out << var.first;
    return out;
}

// The reverse of text(). Lines that do not have the form of a statement, or whose value is not
// valid JSON, are skipped without an error, so the result may hold fewer names than the text has
// lines. When a name occurs twice, the later line wins.
QJsonObject ChartPrelude::parse(const QString& text)
{
    QJsonObject out;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.startsWith(kStatementStart) || !line.endsWith(kStatementEnd))
            continue;
        // The first match is the one right after the name, so a value that itself contains " = "
        // is left whole.
        const qsizetype eq = line.indexOf(kStatementMiddle);
        if (eq < 0)
            continue;
        const QString name = line.mid(kStatementStart.size(), eq - kStatementStart.size());
        // For the line var width = "640px"; the separator is at 9 and the line is 20 long: the
        // name is the 5 characters from 4, the value the 20 - 9 - 3 - 1 = 7 characters from 12.
        const QString json = line.mid(eq + kStatementMiddle.size(), line.size() - eq - kStatementMiddle.size() - 1);
        QJsonParseError error;
        // Wrapped in brackets for the same reason as in jsonText(): a bare scalar is no document
        // of its own. The value is then the array's first element.
        const QJsonDocument doc = QJsonDocument::fromJson(("[" + json + "]").toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isArray())
            continue;
        out.insert(name, doc.array().at(0));
    }
    return out;
}

// ---- Environment --------------------------------------------------------

ChartEnvironment ChartEnvironment::current(int width, int height, const Date& from, const Date& to)
{
    ChartEnvironment env;
    env.width = width;
    env.height = height;
    env.localeIdentifier = LanguageSwitcherManager::sharedManager()->getCurrentTLLocaleIdentifier();
    // A formatter of the chart's own: the thread's shared one keeps its
    // settings for its other users.
    DateFormatter formatter;
    formatter.setLocale(env.localeIdentifier);
    formatter.setDateStyle(DateFormatter::MediumStyle);
    formatter.setTimeStyle(DateFormatter::NoStyle);
    env.fromText = formatter.stringFromDate(from);
    env.toText = formatter.stringFromDate(to);
    // Without a facade the default currency and the symbol setting keep the values the struct
    // starts with, and currencySign is left as it was. An empty default currency code is ignored
    // in the same way.
    if (auto* facade = FacadeServices::shared()) {
        const QString code = facade->defaultCurrency();
        if (!code.isEmpty())
            env.defaultCurrency = code;
        env.showCurrencySymbol = facade->showCurrencySymbol();
        // The function keeps the bare facade pointer, so the environment must not be used after
        // the facade is gone.
        env.currencySign = [facade](const QString& c) { return facade->getSignFromCurrencyCode(c); };
    }
    // Equal codes return the amount untouched, without asking for a rate. An empty result means
    // that no conversion was possible, and the line chart then leaves the value out.
    env.convert = [](const QString& target, const QString& source, double amount) {
        if (target == source)
            return std::optional<double>(amount);
        return CurrencyConverter::convertCurrency(target, source, amount);
    };
    env.fractionDigits = [](const QString& code) { return CurrenciesHelper::numberOfDigitsForCurrencyCode(code); };
    return env;
}

QString chartColorHex(const QColor& color, bool lowerCase)
{
    // Each channel is cut down to a whole number, not rounded: one at 0.5 gives 127, written 7f.
    // Two digits with a leading zero keep the text at seven characters. The alpha channel is not
    // written.
    const QString hex = QStringLiteral("#%1%2%3")
                            .arg(int(color.redF() * 255), 2, 16, QLatin1Char('0'))
                            .arg(int(color.greenF() * 255), 2, 16, QLatin1Char('0'))
                            .arg(int(color.blueF() * 255), 2, 16, QLatin1Char('0'));
    return lowerCase ? hex.toLower() : hex.toUpper();
}

QJsonObject chartLangData(const QString& localeIdentifier)
{
    // Month 1 lands at index 0 of the array, while the weekdays below are already asked for from
    // 0.
    QJsonArray months;
    for (int m = 1; m <= 12; ++m)
        months.append(DateHelper::monthName(m, localeIdentifier));
    QJsonArray weekdays;
    for (int d = 0; d < 7; ++d)
        weekdays.append(DateHelper::weekDayName(d, localeIdentifier));
    QJsonObject lang;
    lang.insert(QStringLiteral("noData"), LSTR(QStringLiteral("ALERT_CHART_NO_DATA")));
    lang.insert(QStringLiteral("months"), months);
    // The short names are the full ones: both keys get the same array. Only month and weekday
    // names follow localeIdentifier; the LSTR texts are looked up without it.
    lang.insert(QStringLiteral("shortMonths"), months);
    lang.insert(QStringLiteral("weekdays"), weekdays);
    lang.insert(QStringLiteral("drillUpText"), LSTR(QStringLiteral("LBL_CHART_DRILL_UP")));
    lang.insert(QStringLiteral("incompleteText"), LSTR(QStringLiteral("LBL_CHART_INCOMPLETE_RATES")));
    lang.insert(QStringLiteral("fullScreenText"), LSTR(QStringLiteral("LBL_CHART_FULL_SCREEN")));
    return lang;
}

// Builds one label format per time unit in three steps: a list of wanted fields, the locale's own
// pattern for them, and that pattern in %-notation. The units below a day share one template, so
// their labels look alike.
QJsonObject chartDateTimeLabelFormats(const QString& localeIdentifier)
{
    static const std::pair<const char*, const char*> kTemplates[] = {
        {"millisecond", "mmHHeeeeddMMMYYYY"}, {"second", "mmHHeeeeddMMMYYYY"}, {"minute", "mmHHeeeeddMMMYYYY"},
        {"hour", "mmHHeeeeddMMMYYYY"},        {"day", "eeeeddMMMYYYY"},        {"week", "eeeeddMMMYYYY"},
        {"month", "MMMYYYY"},                 {"year", "YYYY"},
    };
    QJsonObject out;
    for (const auto& [key, fields] : kTemplates) {
        // The week-numbering year of a template would be wrong at the turn of
        // a year: the calendar year is asked for.
        const QString tmpl = QString::fromLatin1(fields).replace(QStringLiteral("YYYY"), QStringLiteral("yyyy"));
        const QString pattern = DatePatternGenerator::dateFormatFromTemplate(tmpl, localeIdentifier);
        // The order matters: the years are brought to the converter's spelling after the locale
        // pattern exists. The "YYYY" put in here is only that spelling and no longer a request for
        // the week-numbering year.
        out.insert(QString::fromLatin1(key), DateHelper::phpFormatStringFromiOSOne(withConvertibleYears(pattern)));
    }
    return out;
}

// ---- Line charts ----------------------------------------------------------

std::pair<double, double> lineChartAxisMinAndTick(double min, double max)
{
    const double r = max - min;
    double tick = 0;
    if (r >= 1) {
        // Starts at the power of ten at or above the range and halves until two steps fit into it.
        // For 420 to 720 the range is 300: 1000, 500, 250, 125. Since 2 * 125 is below 300 the
        // tick is 250, and the axis starts at floor(420 / 250) * 250 = 250.
        double d = std::pow(10.0, std::ceil(std::log10(std::fabs(r))));
        while (r < 2 * d)
            d /= 2;
        tick = 2 * d < r ? 2 * d : d;
    }
    // A range below 1 leaves the tick at 0, which would divide by zero below. Such a nearly flat
    // line gets a start one below its minimum and a tick of 1: 80 to 80.5 gives 79 and 1.
    if (tick < 0.0001)
        return {min - 1, 1.0};
    return {std::round(std::floor(min / tick) * tick), tick};
}

// Reads a line as steps: a value holds from its date until the next one, the last value holds from
// then on, and before the first date the line counts as 0. The dates must be in ascending order.
// Of several points on one date the last one counts, because the test needs the next date to be
// strictly later.
double stepLineValueAt(const std::vector<double>& dates, const std::vector<double>& values, double date)
{
    if (dates.empty() || values.empty() || date < dates.front())
        return 0;
    if (date >= dates.back())
        return values.back();
    for (size_t k = 0; k + 1 < dates.size() && k < values.size(); ++k)
        if (dates[k] <= date && date < dates[k + 1])
            return values[k];
    // Reached when no step matches, for example when values is shorter than dates and ends before
    // the matching step.
    return values.front();
}

// Works in stages that depend on their order: choose the currency, convert every point to it,
// merge the lines if asked, then find the extremes and write the variables. Merging has to follow
// conversion, since it adds amounts of different lines.
LineChartFeed lineChartPrelude(const DateNumberChartViewDataSource& source, int reportType, bool mergedLines,
                               const QString& previousCurrency, const ChartEnvironment& env)
{
    LineChartFeed feed;
    const int n = source.dataSourcesCount();

    // Currency choice.
    QSet<QString> codes;
    for (int i = 0; i < n; ++i) {
        const QString code = source.dataSourcesAttributes(i).value(kChartAttrCurrencyName).toString();
        if (!code.isEmpty())
            codes.insert(code);
    }
    // Lines in EUR and USD with GBP as default are both converted to GBP; if all lines with a code
    // are in EUR the chart stays in EUR; with no code at all the previous currency is kept.
    feed.currencyName = codes.size() > 1 ? env.defaultCurrency : codes.size() == 1 ? *codes.begin() : previousCurrency;

    // Conversion; a value without a rate is left out, not drawn as 0.
    std::vector<std::vector<double>> datesOf(size_t(std::max(n, 0)));
    // Runs in step with datesOf: a point is added to both or to neither, so index k means the same
    // point in the two lists. A negative source count is taken as 0.
    std::vector<std::vector<double>> valuesOf(size_t(std::max(n, 0)));
    for (int i = 0; i < n; ++i) {
        const QString code = source.dataSourcesAttributes(i).value(kChartAttrCurrencyName).toString();
        const QVariantList dates = source.datesArray(i);
        const QVariantList numbers = source.numbersArray(i);
        // Stops at the shorter of the two lists, so a date without a number, or a number without a
        // date, is dropped.
        for (qsizetype k = 0; k < dates.size() && k < numbers.size(); ++k) {
            const double value = amountOf(numbers[k]);
            std::optional<double> converted = value;
            // A line without a currency code is taken to be in the chart's currency already. With
            // no convert function, a line in another currency loses its points and the chart is
            // marked incomplete.
            if (!code.isEmpty() && code != feed.currencyName)
                converted = env.convert ? env.convert(feed.currencyName, code, value) : std::nullopt;
            if (!converted || !std::isfinite(*converted)) {
                feed.incomplete = true;
                continue;
            }
            datesOf[size_t(i)].push_back(chartDateSeconds(dates[k]));
            valuesOf[size_t(i)].push_back(*converted);
        }
    }

    const bool merging = mergedLines && n > 1;
    // Replaces the lines by one line of their sums, with a point at every date any of them has. If
    // A is 100 on day 1 and 150 on day 3, and B is 40 on day 2, the result is 100, 140 and 190: B
    // counts as 0 before day 2, and A still holds 100 on it.
    if (merging) {
        std::vector<double> all;
        for (const auto& d : datesOf)
            all.insert(all.end(), d.begin(), d.end());
        // The lines' dates were appended one line after another; the merged line needs them in
        // time order. A date found in two lines stays in twice, both times with the same sum.
        std::sort(all.begin(), all.end());
        std::vector<double> sums;
        sums.reserve(all.size());
        for (double d : all) {
            double sum = 0;
            for (size_t j = 0; j < datesOf.size(); ++j)
                sum += stepLineValueAt(datesOf[j], valuesOf[j], d);
            sums.push_back(sum);
        }
        datesOf = {std::move(all)};
        valuesOf = {std::move(sums)};
    }

    QJsonArray demoData;
    // Infinity marks that no point has been seen yet; hasValues below tests for it.
    double min = std::numeric_limits<double>::infinity();
    // Starting at 0 makes the axis range reach up to zero when the values are negative: for -50
    // and -20 the range is 50, which gives a tick of 25 and a start of -50.
    double max = 0;
    for (size_t i = 0; i < datesOf.size(); ++i) {
        QJsonObject line;
        // After merging, index 0 no longer stands for the first source, so its account name must
        // not be used. Without merging, the index is still the source's own.
        if (merging)
            line.insert(QStringLiteral("name"), LSTR(QStringLiteral("LBL_MERGED_ACCOUNTS")));
        else {
            const QVariant name = source.dataSourcesAttributes(int(i)).value(kChartAttrAccountName);
            if (name.isValid())
                line.insert(QStringLiteral("name"), name.toString());
        }
        QJsonArray points;
        for (size_t k = 0; k < datesOf[i].size(); ++k) {
            // The extremes are taken from the rounded value, the one the page draws, so the axis
            // fits the points as shown.
            const double value = money2(valuesOf[i][k]);
            min = std::min(min, value);
            max = std::max(max, value);
            // Dates are kept in seconds up to here and are written in milliseconds.
            points.append(QJsonArray{datesOf[i][k] * 1000.0, value});
        }
        line.insert(QStringLiteral("data"), points);
        if (reportType == 1) {
            line.insert(QStringLiteral("showInLegend"), false);
            line.insert(QStringLiteral("animation"), false);
        }
        demoData.append(line);
    }
    // Taken before the list may be emptied below, so it counts the lines (1 when merged) even if
    // none of them has a point.
    feed.lineCount = int(demoData.size());

    // No finite value: the page shows its no-data text.
    const bool hasValues = std::isfinite(min);
    if (!hasValues)
        demoData = QJsonArray();
    const auto [axisMin, tick] = hasValues ? lineChartAxisMinAndTick(min, max) : std::pair<double, double>{0.0, 1.0};
    feed.min = axisMin;
    feed.minTickInterval = tick;

    ChartPrelude& p = feed.prelude;
    QJsonArray colors;
    // Runs over demoData after it may have been emptied, so there are as many colours as lines the
    // page receives.
    for (qsizetype i = 0; i < demoData.size(); ++i)
        colors.append(chartColorHex(predefinedColor(int(i)), true));
    p.set(QStringLiteral("colors"), colors);
    p.set(QStringLiteral("demo_data"), demoData);
    p.set(QStringLiteral("chartWidth"), env.width);
    p.set(QStringLiteral("chartHeight"), env.height);
    addLocalization(p, env);
    static const char* const kTitles[] = {"LBL_ACCOUNTS", "LBL_NETWORTH_REPORT_TITLE", "LBL_CHART_AXIS_FORECAST"};
    // reportType is the index into kTitles; a value outside 0 to 2 gets an empty title instead of
    // reading past the array. A new report type needs an entry there and a wider range here.
    p.set(QStringLiteral("y_axis_title"),
          reportType >= 0 && reportType <= 2 ? LSTR(QString::fromLatin1(kTitles[reportType])) : QString());
    addPeriod(p, env);
    p.set(QStringLiteral("currency_name"), currencyStatementValue(feed.currencyName, true, env));
    // Only a lone line gets a colour for its negative part; with several lines the text is empty.
    p.set(QStringLiteral("negativeColor"), demoData.size() == 1 ? QStringLiteral("#FF0000") : QString());
    p.set(QStringLiteral("min"), axisMin);
    p.set(QStringLiteral("minTickInterval"), tick);
    p.set(QStringLiteral("isMac"), true);
    p.set(QStringLiteral("fractionDigitsCount"), fractionDigitsOf(feed.currencyName, env));
    p.set(QStringLiteral("customLegend"), demoData.size() >= 3);
    // The variable is declared only in this case and is otherwise missing from the prelude.
    // Because max starts at 0, the test means that no value is above zero.
    if (hasValues && max <= 0)
        p.set(QStringLiteral("isOnlyNegative"), true);
    p.set(QStringLiteral("chart_incomplete"), feed.incomplete);
    return feed;
}

// ---- Bar charts -----------------------------------------------------------

QString barChartCurrency(const DateNumberChartViewDataSource& source, const QString& previous, const ChartEnvironment& env)
{
    // The same choice as in lineChartPrelude(): several codes give the default currency, a single
    // one gives itself, none keeps the previous one. It only names the currency; the bar preludes
    // below convert nothing.
    QSet<QString> codes;
    for (int i = 0; i < source.dataSourcesCount(); ++i) {
        const QString code = source.dataSourcesAttributes(i).value(kChartAttrCurrencyName).toString();
        if (!code.isEmpty())
            codes.insert(code);
    }
    return codes.size() > 1 ? env.defaultCurrency : codes.size() == 1 ? *codes.begin() : previous;
}

namespace {

QJsonValue labelValue(const QVariant& v, const QString& localeIdentifier)
{
    // Dates are written as text in the chart's locale; any other label keeps its own JSON type, so
    // a number stays a number.
    if (v.metaType() == QMetaType::fromType<Date>()) {
        DateFormatter formatter;
        formatter.setLocale(localeIdentifier);
        formatter.setDateStyle(DateFormatter::MediumStyle);
        formatter.setTimeStyle(DateFormatter::NoStyle);
        return formatter.stringFromDate(v.value<Date>());
    }
    return QJsonValue::fromVariant(v);
}

void addMoneyPieces(ChartPrelude& p, const QString& currencyName, bool leadingSpace, const ChartEnvironment& env)
{
    p.set(QStringLiteral("fractionDigitsCount"), fractionDigitsOf(currencyName, env));
    p.set(QStringLiteral("currency_name"), currencyStatementValue(currencyName, leadingSpace, env));
}

} // namespace

// Makes one series per data source. The labels along the axis and the names of the series both
// come from source 0: its dates are the labels, and its period label number i names series i, or
// the name is empty if there is none.
ChartPrelude stackedBarChartPrelude(const DateNumberChartViewDataSource& source, const QString& currencyName,
                                    const ChartEnvironment& env)
{
    ChartPrelude p;
    const int n = source.dataSourcesCount();
    QJsonArray labels;
    for (const QVariant& v : n > 0 ? source.datesArray(0) : QVariantList())
        labels.append(labelValue(v, env.localeIdentifier));
    p.set(QStringLiteral("labels"), labels);
    addMoneyPieces(p, currencyName, true, env);
    const QVariantList names = n > 0 ? source.periodLabelsArray(0) : QVariantList();
    QJsonArray chartData;
    QJsonArray colors;
    for (int i = 0; i < n; ++i) {
        QJsonArray data;
        for (const QVariant& v : source.numbersArray(i))
            data.append(money2(amountOf(v)));
        chartData.append(QJsonObject{{QStringLiteral("name"), i < names.size() ? names[i].toString() : QString()},
                                     {QStringLiteral("data"), data}});
        // A source without a colour of its own takes the palette colour of its index, so the
        // colours line up with chart_data by position.
        colors.append(chartColorHex(source.dataSourcesColor(i).value_or(predefinedColor(i))));
    }
    p.set(QStringLiteral("chart_data"), chartData);
    p.set(QStringLiteral("chart_colors"), colors);
    p.set(QStringLiteral("y_axis_title"), LSTR(QStringLiteral("LBL_CHART_AXIS_BUDGET_BALANCE")));
    p.set(QStringLiteral("total_title"), LSTR(QStringLiteral("LBL_TOTAL")));
    addSize(p, env);
    addLocalization(p, env);
    addPeriod(p, env);
    addTail(p, false);
    return p;
}

// Turns the period starts into axis labels, after dropping a last entry that only closes the
// range. Entries that are not dates are used as text.
QStringList trendsLabels(const QVariantList& dates, quint64 breakDownPeriod, const QString& localeIdentifier)
{
    QVariantList entries = dates;
    Calendar& calendar = CalendarHelper::currentCalendar();
    const auto isDate = [](const QVariant& v) { return v.metaType() == QMetaType::fromType<Date>(); };
    if (entries.size() >= 2) {
        const QVariant& last = entries.back();
        const QVariant& before = entries[entries.size() - 2];
        if (isDate(last) && isDate(before)) {
            DateComponents step;
            switch (breakDownPeriod) {
            case CalendarUnitYear: step.year = 1; break;
            case CalendarUnitMonth: step.month = 1; break;
            case CalendarUnitDay: step.day = 1; break;
            case CalendarUnitQuarter: step.month = 3; break;
            case CalendarUnitWeekOfYear: step.day = 7; break;
            default: break;
            }
            // With monthly periods and the dates 1 January, 1 February and 15 February, the period
            // from 1 February would end on 1 March. 15 February is earlier, so it is only the end
            // of the range and gets no label; 1 March itself would stay. An unknown period has no
            // step, so the date before is compared as it is.
            const Date end = step == DateComponents() ? before.value<Date>()
                                                      : calendar.dateByAddingComponents(step, before.value<Date>());
            if (DateHelper::isDateEarlierThanDate(last.value<Date>(), end))
                entries.removeLast();
        } else if (!isDate(last) && last.toString() == before.toString()) {
            // For text entries, a closing entry shows as a repeat of the one before it.
            entries.removeLast();
        }
    }
    QStringList labels;
    for (const QVariant& entry : entries) {
        if (!isDate(entry)) {
            labels << entry.toString();
            continue;
        }
        const DateComponents c = calendar.components(
            CalendarUnitYear | CalendarUnitMonth | CalendarUnitDay | CalendarUnitWeekOfYear, entry.value<Date>());
        switch (breakDownPeriod) {
        case CalendarUnitYear: labels << QString::number(c.year); break;
        case CalendarUnitMonth: labels << DateHelper::monthName(c.month, localeIdentifier); break;
        case CalendarUnitDay: labels << QString::number(c.day); break;
        // Months 1 to 3 give quarter 1 and so on: for May, (5 - 1) / 3 + 1 is 2 in whole numbers,
        // so the label is "2, 2023" for a date in that year.
        case CalendarUnitQuarter: labels << QStringLiteral("%1, %2").arg((c.month - 1) / 3 + 1).arg(c.year); break;
        case CalendarUnitWeekOfYear: labels << QString::number(c.weekOfYear); break;
        // A date cannot be labelled without a known period, so the list ends here with the text
        // labels collected so far.
        default: return labels;
        }
    }
    return labels;
}

// Draws two series side by side, each in a stack of its own, from sources 0 and 1; further sources
// are not read. The number of labels sets the length of both series, so trendsLabels() has to run
// first.
ChartPrelude trendsBarChartPrelude(const DateNumberChartViewDataSource& source, const QStringList& stackNames,
                                   const QString& currencyName, const ChartEnvironment& env)
{
    ChartPrelude p;
    const int n = source.dataSourcesCount();
    const quint64 code = n > 0 ? source.dataSourcesAttributes(0).value(kChartAttrBreakDownPeriod).toULongLong() : 0;
    const QStringList labels = n > 0 ? trendsLabels(source.datesArray(0), code, env.localeIdentifier) : QStringList();
    p.set(QStringLiteral("labels"), QJsonArray::fromStringList(labels));
    addMoneyPieces(p, currencyName, true, env);

    // The first and last names are used, so a single name serves both series and an empty list
    // leaves them unnamed.
    const QString a = stackNames.isEmpty() ? QString() : stackNames.first();
    const QString b = stackNames.isEmpty() ? QString() : stackNames.last();
    QJsonArray chartData;
    bool anyValue = false;
    QJsonArray values[2];
    for (int s = 0; s < 2; ++s) {
        const QVariantList numbers = s < n ? source.numbersArray(s) : QVariantList();
        for (qsizetype i = 0; i < labels.size(); ++i) {
            // A missing source or number becomes 0, and numbers past the last label, such as that
            // of a dropped closing entry, are left out.
            const double v = money2(i < numbers.size() ? amountOf(numbers[i]) : 0.0);
            // Tested after rounding: an amount of 0.004 is 0.00 on the page and does not count as
            // a value.
            anyValue = anyValue || v != 0;
            values[s].append(v);
        }
    }
    // Without a visible value chart_data stays an empty array rather than two rows of zeros.
    if (anyValue && !labels.isEmpty()) {
        chartData.append(QJsonObject{{QStringLiteral("name"), a}, {QStringLiteral("data"), values[0]}, {QStringLiteral("stack"), a}});
        chartData.append(QJsonObject{{QStringLiteral("name"), b}, {QStringLiteral("data"), values[1]}, {QStringLiteral("stack"), b}});
    }
    p.set(QStringLiteral("chart_data"), chartData);
    p.set(QStringLiteral("chart_colors"), QJsonArray{QStringLiteral("#8EB57A"), QStringLiteral("#D65151")});
    addSize(p, env);
    addLocalization(p, env);
    p.set(QStringLiteral("y_axis_title"), LSTR(QStringLiteral("LBL_CHART_AXIS_TRENDS")));
    addPeriod(p, env);
    addTail(p, false);
    // Amounts stay out of the log.
    logMessage("Charts", LogLevel::Detail, "Trends chart: %@ periods, %@ series", qint64(labels.size()), qint64(chartData.size()));
    return p;
}

// ---- Pie charts ---------------------------------------------------------------

PieSlices pieSlicesOf(const PieChartViewDataSource& source)
{
    PieSlices in;
    in.titles = source.titlesArray();
    in.values = source.numbersArray();
    in.angles = source.anglesArray();
    in.colors = source.colorsArray();
    in.parents = source.parentsArray();
    in.percents = source.percentsArray();
    return in;
}

// Turns the flat list of slices, linked by parent index, into one ring per level with the top
// level innermost. The lists in PieSlices belong together by position, and titles sets the count:
// shorter lists are filled up with 0, grey or no parent.
QJsonArray pieChartSeries(const PieSlices& in)
{
    struct Entry {
        QString title;
        double number = 0, angle = 0, percent = 0;
        QColor color;
        qint64 parent = -1;
        int level = 0;
        bool hasChildren = false;
    };
    const size_t count = size_t(in.titles.size());
    std::vector<Entry> entries;
    entries.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        Entry e;
        e.title = in.titles[qsizetype(i)];
        e.number = i < in.values.size() ? in.values[i] : 0;
        e.angle = i < in.angles.size() ? in.angles[i] : 0;
        e.percent = i < in.percents.size() ? in.percents[i] : 0;
        e.color = i < in.colors.size() ? in.colors[i] : QColor(Qt::gray);
        e.parent = i < in.parents.size() ? in.parents[i] : -1;
        // A parent outside the list, or the slice itself, would break the walk up the chain; such
        // a slice is put on the top level.
        if (e.parent >= qint64(count) || e.parent == qint64(i))
            e.parent = -1;
        entries.push_back(e);
    }
    for (const Entry& e : entries)
        if (e.parent >= 0)
            entries[size_t(e.parent)].hasChildren = true;
    // Levels: steps up the parent chain (a cycle stops at the entry count).
    int deepest = 0;
    for (Entry& e : entries) {
        int level = 0;
        for (qint64 p = e.parent; p >= 0 && level <= int(count); p = entries[size_t(p)].parent)
            ++level;
        e.level = level;
        deepest = std::max(deepest, level);
    }
    // Every leaf above the outermost ring gets a filler child, so that every
    // ring is a full circle.
    for (size_t i = 0; i < entries.size(); ++i) {
        // The outermost ring needs no filler, and a slice with children is already continued by
        // them. The loop reaches a new filler next, so a top-level leaf above two deeper rings
        // gets one filler in each.
        if (entries[i].level >= deepest || entries[i].hasChildren)
            continue;
        // A copy, since the insertion below may move the entries. It keeps title, amount, angle
        // and colour, so the filler covers the same arc as its parent.
        Entry filler = entries[i];
        filler.level = entries[i].level + 1;
        filler.hasChildren = false;
        filler.parent = qint64(i);
        entries[i].hasChildren = true;
        // The insertion moves everything behind i up by one, so parent indexes pointing there must
        // move too. With A at 0, B at 1 and C a child of B, A's filler takes place 1, B moves to 2
        // and C's parent goes from 1 to 2.
        for (Entry& e : entries)
            if (e.parent > qint64(i))
                ++e.parent;
        // Points are written in entry order, so the filler sits right behind its parent to keep
        // its place among its neighbours in the next ring.
        entries.insert(entries.begin() + qsizetype(i) + 1, filler);
    }
    QJsonArray rings;
    for (int t = 0; t <= deepest; ++t) {
        // Rings share the same outer size and differ in the hole. With three levels the holes are
        // 0, 1/3 * 75 + 25 = 50 and 2/3 * 75 + 25 = 75 percent.
        const double inner = t == 0 ? 0.0 : double(t) / double(deepest + 1) * 75.0 + 25.0;
        QJsonArray points;
        for (const Entry& e : entries) {
            if (e.level != t || std::fabs(e.number) <= 0.00001)
                continue;
            // Amount and angle are written without their sign, as a slice cannot be negative. The
            // angle becomes a share of the full circle in percent: half a turn, pi, gives 50.
            points.append(QJsonObject{{QStringLiteral("name"), e.title},
                                      {QStringLiteral("x"), std::fabs(e.number)},
                                      {QStringLiteral("y"), std::fabs(e.angle) * 100.0 / (2 * M_PI)},
                                      {QStringLiteral("color"), chartColorHex(e.color)},
                                      {QStringLiteral("percent"), -e.percent}});
        }
        QJsonObject ring{{QStringLiteral("name"), QString::number(t)},
                         {QStringLiteral("size"), QStringLiteral("100%")},
                         {QStringLiteral("innerSize"), QString::number(inner) + QLatin1Char('%')},
                         {QStringLiteral("data"), points}};
        // Only the outermost ring keeps its labels; a filler repeats its parent's title, so the
        // inner slices are still named there.
        if (t < deepest)
            ring.insert(QStringLiteral("dataLabels"), QJsonObject{{QStringLiteral("enabled"), false}});
        rings.append(ring);
    }
    return rings;
}

// The currency text has no leading space here, unlike in the line and bar charts.
ChartPrelude pieChartPrelude(const PieSlices& slices, const QString& currency, const ChartEnvironment& env)
{
    ChartPrelude p;
    p.set(QStringLiteral("chart_series"), pieChartSeries(slices));
    p.set(QStringLiteral("fractionDigitsCount"), fractionDigitsOf(currency, env));
    addSize(p, env);
    addLocalization(p, env);
    p.set(QStringLiteral("currency_name"), currencyStatementValue(currency, false, env));
    addPeriod(p, env);
    addTail(p, false);
    return p;
}

// ---- Drill-down bar charts ------------------------------------------------------

namespace {

// A series counts with its first Y value only, and with 0 when it has none.
double seriesAmount(const ChartViewDataSeries& s)
{
    return s.seriesYValue.isEmpty() ? 0.0 : amountOf(s.seriesYValue.first());
}

// The fraction is cut off, not rounded: 0.99 counts as nothing, -1.20 does count.
bool hasWholeAmount(const ChartViewDataSeries& s)
{
    return std::trunc(seriesAmount(s)) != 0;
}

// The identifier of a group's drill-down series: the names on its path from
// the top, so that groups of one name in different branches stay apart.
QString drilldownId(const QStringList& path)
{
    // A JSON array rather than joined text, so a separator inside a name cannot make two paths
    // equal: Cafe under Food gives ["Food","Cafe"].
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(path)).toJson(QJsonDocument::Compact));
}

// The bar of one series; its subtree's drill-down series go to drilldowns,
// each parent's before its subgroups'.
QJsonObject processSubcategory(const ChartViewDataSeries& series, const QStringList& path, QJsonArray& drilldowns)
{
    QJsonObject point{{QStringLiteral("name"), series.seriesName},
                      {QStringLiteral("y"), money2(seriesAmount(series))},
                      {QStringLiteral("color"), chartColorHex(series.seriesColor)}};
    QJsonArray children;
    // The subgroups' series are collected apart, so that this group's own series can be added
    // before them.
    QJsonArray nested;
    for (const auto& child : series.subSeries) {
        // A child below one whole unit is left out together with its subtree, even if something
        // deeper has a larger amount.
        if (!child || !hasWholeAmount(*child))
            continue;
        children.append(processSubcategory(*child, path + QStringList{child->seriesName}, nested));
    }
    // Without a remaining child the bar gets no drill-down key, so no bar refers to a series that
    // does not exist.
    if (children.isEmpty())
        return point;
    const QString id = drilldownId(path);
    drilldowns.append(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), series.seriesName}, {QStringLiteral("data"), children}});
    for (const QJsonValue& v : nested)
        drilldowns.append(v);
    // Must be the same text as the id of the series added above: the bar finds its drill-down by
    // it.
    point.insert(QStringLiteral("drilldown"), id);
    return point;
}

} // namespace

ChartPrelude drilldownChartPrelude(const DrilldownViewDataSource& source, const QString& currency, const ChartEnvironment& env)
{
    ChartPrelude p;
    p.set(QStringLiteral("y_axis_title"), LSTR(QStringLiteral("LBL_CHART_AXIS_BUDGET_BALANCE")));
    // Flat: the leaves of the tree in depth-first order, none with a drill-down.
    std::vector<const ChartViewDataSeries*> series;
    // Holds the tree while series keeps bare pointers into it.
    const ChartViewDataPtr data = source.chartData();
    if (data) {
        if (source.flatDataRepresentation()) {
            data->enumerateSeriesRecursiveUsingBlock([&series](ChartViewDataSeries& s) {
                if (s.subSeries.empty())
                    series.push_back(&s);
            });
        } else {
            for (const auto& s : data->seriesArray)
                series.push_back(s.get());
        }
    }
    const QColor first = predefinedColor(0);
    QJsonArray bars;
    QJsonArray drilldowns;
    for (const ChartViewDataSeries* s : series) {
        // A top-level bar in the first palette colour stays even when its amount is below one
        // unit; any other needs a whole amount. Inside processSubcategory() the amount alone
        // decides.
        if (!s || !(s->seriesColor == first || hasWholeAmount(*s)))
            continue;
        bars.append(processSubcategory(*s, QStringList{s->seriesName}, drilldowns));
    }
    // A missing label and an empty one are treated alike: both fall back to the general categories
    // title.
    QString name = source.labelUnderChart().value_or(QString());
    if (name.isEmpty())
        name = LSTR(QStringLiteral("SETTINGS_TITLE_CATEGORIES"));
    p.set(QStringLiteral("chart_data"), QJsonArray{QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("data"), bars}}});
    p.set(QStringLiteral("drilldown"), QJsonObject{{QStringLiteral("series"), drilldowns}});
    p.set(QStringLiteral("total_title"), LSTR(QStringLiteral("LBL_TOTAL")));
    addSize(p, env);
    addLocalization(p, env);
    p.set(QStringLiteral("currency_name"), currencyStatementValue(currency, false, env));
    p.set(QStringLiteral("fractionDigitsCount"), fractionDigitsOf(currency, env));
    addPeriod(p, env);
    addTail(p, false);
    return p;
}
