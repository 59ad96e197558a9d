/*
 * Feeds charts with hand-made data, so that a test can state its input in a few lines and work out
 * the result by hand. The two source classes stand where report output would: one answers by line
 * index from a plain vector, the other passes a series tree to its base class. The free functions
 * build the pieces around them: series nodes, pie slices, dates, and an environment whose sizes,
 * texts and exchange rates are constant.
 */
#pragma once
// Small data sources and a fixed chart environment for the chart tests.
#include "app/reports/charts/ChartPreludes.h"
#include "core/reports/ReportRecords.h"
#include "core/reports/output/ChartDataSources.h"
#include "core/reports/output/PieChartDataSources.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/CalendarHelper.h"
#include "platform/foundation/Date.h"

#include <QVariantList>
#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

// Lines, stacked bars or trends, as the date-number sources answer them.
class FakeDateNumberSource : public DateNumberChartViewDataSource {
public:
    // One data source of the chart. Dates and numbers belong together by index, and nothing here
    // checks that they are equally long.
    struct Line {
        QVariantMap attributes;
        QVariantList dates;
        QVariantList numbers;
        std::optional<QColor> color;
        QVariantList periodLabels;
    };
    std::vector<Line> lines;
    QVariantList labels;
    QStringList stackNames;
    QStringList stackNamesArray() const override { return stackNames; }

    void addLine(const QString& name, const QString& currency, std::initializer_list<std::pair<double, double>> points)
    {
        Line l;
        l.attributes.insert(kChartAttrAccountName, name);
        // With an empty currency the attribute is left out altogether and not stored as an empty
        // text.
        if (!currency.isEmpty())
            l.attributes.insert(kChartAttrCurrencyName, currency);
        for (const auto& [seconds, value] : points) {
            l.dates << QVariant::fromValue(Date(seconds));
            l.numbers << value;
        }
        lines.push_back(l);
    }
    // Each call adds one series across all columns, with the column names stored in place of
    // dates. Columns {"Jan", "Feb"} with values {10, 20} give Jan 10 and Feb 20 in one colour.
    void addBars(const QString& name, const QColor& color, const QStringList& columns, std::initializer_list<double> values)
    {
        Line l;
        for (const QString& c : columns)
            l.dates << c;
        for (double v : values)
            l.numbers << v;
        l.color = color;
        lines.push_back(l);
        names << name;
    }
    // Adds two lines over the same dates, first and then second, so on an empty source they get
    // the indexes 0 and 1. Both carry the same break-down period and USD.
    void addTrend(const QVariantList& dates, quint64 breakDown, std::initializer_list<double> first, std::initializer_list<double> second)
    {
        for (const auto& values : {first, second}) {
            Line l;
            l.dates = dates;
            l.attributes.insert(kChartAttrBreakDownPeriod, breakDown);
            l.attributes.insert(kChartAttrCurrencyName, QStringLiteral("USD"));
            for (double v : values)
                l.numbers << v;
            lines.push_back(l);
        }
    }

    int dataSourcesCount() const override { return int(lines.size()); }
    // An index out of range gives an empty answer, here and in the getters for numbers, attributes
    // and colour.
    QVariantList datesArray(int i) const override { return ok(i) ? lines[size_t(i)].dates : QVariantList(); }
    QVariantList numbersArray(int i) const override { return ok(i) ? lines[size_t(i)].numbers : QVariantList(); }
    QVariantMap dataSourcesAttributes(int i) const override { return ok(i) ? lines[size_t(i)].attributes : QVariantMap(); }
    // The index is ignored: the answer is the names given to addBars, in call order, and stays
    // empty for lines and trends.
    QVariantList periodLabelsArray(int) const override
    {
        QVariantList out;
        for (const QString& n : names)
            out << n;
        return out;
    }
    std::optional<QColor> dataSourcesColor(qint64 i) const override
    {
        return ok(int(i)) ? lines[size_t(i)].color : std::nullopt;
    }

private:
    bool ok(int i) const { return i >= 0 && i < int(lines.size()); }
    QStringList names;
};

// A drill-down source fed a series tree directly.
class FakeDrilldownSource : public DrilldownViewDataSource {
public:
    void setSeries(std::vector<ChartViewDataSeriesPtr> series)
    {
        setChartData(ChartViewData::chartViewDataWithSeries(std::move(series)));
    }
};

inline ChartViewDataSeriesPtr group(const QString& name, double amount, const QColor& color)
{
    auto s = ChartViewDataSeries::dataSeriesWithName(name, QStringLiteral("USD"));
    s->seriesColor = color;
    s->seriesYValue = {amount};
    return s;
}

// The angle is in radians, as the percentage is worked out against 2π.
struct SliceSpec {
    const char* title;
    double number;
    double angle;
    qint64 parent;
};

// Slices in colour #0A141E with the percentage of their angle.
inline PieSlices pieSlices(std::initializer_list<SliceSpec> specs)
{
    PieSlices in;
    // Every list grows by one for each spec, so an index means the same slice in all of them.
    for (const SliceSpec& s : specs) {
        in.titles << QString::fromUtf8(s.title);
        in.values.push_back(s.number);
        in.angles.push_back(s.angle);
        in.colors.push_back(QColor(10, 20, 30));
        in.parents.push_back(s.parent);
        // Taken from the angle and not from the number: an angle of π gives 50 whatever the amount
        // is.
        in.percents.push_back(s.angle / (2 * M_PI) * 100.0);
    }
    return in;
}

inline QVariant dateAt(int year, int month, int day)
{
    DateComponents c;
    c.year = year;
    c.month = month;
    c.day = day;
    // The result is dereferenced unchecked, so the arguments must form a real date. The day is
    // read in the current calendar.
    return QVariant::fromValue(*CalendarHelper::currentCalendar().dateFromComponents(c));
}

// 800 x 300, English, USD by default, 1 EUR = 2 USD, no rate for SEK.
inline ChartEnvironment fixedEnvironment()
{
    ChartEnvironment env;
    env.width = 800;
    env.height = 300;
    env.localeIdentifier = QStringLiteral("en_US");
    env.fromText = QStringLiteral("Jan 1, 2024");
    env.toText = QStringLiteral("Jan 31, 2024");
    env.defaultCurrency = QStringLiteral("USD");
    env.currencySign = [](const QString& code) { return code == QLatin1String("USD") ? QStringLiteral("$") : code; };
    env.convert = [](const QString& target, const QString& source, double amount) -> std::optional<double> {
        // Rates are units per USD, so an amount is divided by the source rate and multiplied by
        // the target's: 10 EUR to USD is 10 × 1 / 0.5 = 20, and 10 EUR to JPY is 10 × 100 / 0.5 =
        // 2000.
        const auto rate = [](const QString& c) -> std::optional<double> {
            if (c == QLatin1String("USD"))
                return 1.0;
            if (c == QLatin1String("EUR"))
                return 0.5;  // EUR per USD
            if (c == QLatin1String("JPY"))
                return 100.0;
            return std::nullopt;
        };
        const auto t = rate(target);
        // Both rates are needed, so an unknown currency gives no result even when converted to
        // itself.
        const auto s = rate(source);
        if (!t || !s)
            return std::nullopt;
        return amount * *t / *s;
    };
    env.fractionDigits = [](const QString& code) { return code == QLatin1String("JPY") ? 0 : 2; };
    return env;
}
