#pragma once
// The preludes of the chart pages: the JavaScript variables a page reads
// before its script draws the chart. Each prelude is a pure function of a
// data source, the chart's size and the chart environment (texts, locale,
// currency settings), so it is built and tested without a web view.
//
// Every value is written by the JSON writer, one statement a line
// ("var name = <JSON>;"): names from bank imports or other devices reach the
// page as data, never as script.
#include <QColor>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class Date;
class DateNumberChartViewDataSource;
class CustomReportBarChartViewDataSource;
class PieChartViewDataSource;
struct PieSlices;
class DrilldownViewDataSource;

// An ordered list of prelude variables.
class ChartPrelude {
public:
    void set(const QString& name, const QJsonValue& value);
    bool isEmpty() const { return m_vars.empty(); }
    // The statements, one a line.
    QString text() const;
    // The variables by name (for the checks of the tests).
    QJsonObject variables() const;
    QStringList names() const;
    // Reads a prelude text back into its variables; a line that is not a
    // statement of the writer's form is left out.
    static QJsonObject parse(const QString& text);

private:
    std::vector<std::pair<QString, QJsonValue>> m_vars;
};

// What the preludes read besides the data source.
struct ChartEnvironment {
    int width = 0;
    int height = 0;
    // The interface language's locale, for month and weekday names, axis
    // date formats and the period line.
    QString localeIdentifier = QStringLiteral("en_US");
    QString fromText;  // the report period, formatted
    QString toText;
    QString defaultCurrency = QStringLiteral("USD");
    bool showCurrencySymbol = false;
    // The display sign of a currency code (used when showCurrencySymbol).
    std::function<QString(const QString&)> currencySign;
    // amount in source currency -> target currency; nothing without a rate.
    std::function<std::optional<double>(const QString& target, const QString& source, double amount)> convert;
    std::function<int(const QString&)> fractionDigits;

    // The environment of the running program: the current user's settings,
    // the shared exchange rates, the interface language, the period
    // formatted with a formatter of the chart's own.
    static ChartEnvironment current(int width, int height, const Date& from, const Date& to);
};

// "#RRGGBB" of a colour (components x 255, truncated).
QString chartColorHex(const QColor& color, bool lowerCase = false);

// lang_data and dateTimeLabelFormats of the locale (noData from the tables).
QJsonObject chartLangData(const QString& localeIdentifier);
QJsonObject chartDateTimeLabelFormats(const QString& localeIdentifier);

// ---- Line charts ------------------------------------------------------

struct LineChartFeed {
    ChartPrelude prelude;
    QString currencyName;
    // Some amounts had no exchange rate and were left out.
    bool incomplete = false;
    int lineCount = 0;
    // The axis values (set for tests): smallest, tick.
    double min = 0;
    double minTickInterval = 0;
};

// reportType: 0 account balance, 1 net worth, 2 forecast.
// previousCurrency: kept when no line names a currency.
LineChartFeed lineChartPrelude(const DateNumberChartViewDataSource& source, int reportType, bool mergedLines,
                               const QString& previousCurrency, const ChartEnvironment& env);

// The tick and the lowered minimum of the line chart's value axis.
std::pair<double, double> lineChartAxisMinAndTick(double min, double max);

// The value of a step line at a date: 0 before its first date, its last
// value from its last date on, else the value of the interval holding it.
double stepLineValueAt(const std::vector<double>& dates, const std::vector<double>& values, double date);

// ---- Bar charts -------------------------------------------------------

// The currency of a bar chart's data sources; previous when none names one.
QString barChartCurrency(const DateNumberChartViewDataSource& source, const QString& previous, const ChartEnvironment& env);

ChartPrelude stackedBarChartPrelude(const DateNumberChartViewDataSource& source, const QString& currencyName,
                                    const ChartEnvironment& env);

// stackNames: the two series names (first and last are used).
ChartPrelude trendsBarChartPrelude(const DateNumberChartViewDataSource& source, const QStringList& stackNames,
                                   const QString& currencyName, const ChartEnvironment& env);

// The trends labels of the first data source's dates for a break-down code.
QStringList trendsLabels(const QVariantList& dates, quint64 breakDownPeriod, const QString& localeIdentifier);

// ---- Pie charts -------------------------------------------------------

// The slices of a pie source, as the prelude reads them.
PieSlices pieSlicesOf(const PieChartViewDataSource& source);

// The rings of the pie: one object per level, the centre first.
QJsonArray pieChartSeries(const PieSlices& slices);
ChartPrelude pieChartPrelude(const PieSlices& slices, const QString& currency, const ChartEnvironment& env);

// ---- Drill-down bar charts --------------------------------------------

ChartPrelude drilldownChartPrelude(const DrilldownViewDataSource& source, const QString& currency,
                                   const ChartEnvironment& env);
