// The chart preludes, read back as parsed JSON: what each page is fed for
// the data source cases that matter, without a web view.
#include "app/reports/charts/ChartPreludes.h"
#include "ChartFakes.h"

#include "core/foundation/DateExt.h"
#include "core/foundation/ImageManipulationHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "platform/foundation/DateFormatter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// The brackets turn a bare string or number into a valid JSON document, and at(0) takes it out
// again. Keep the expected texts well formed: text that does not parse gives an Undefined value,
// which is also what an object returns for a key it does not have.
QJsonValue json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

// The variables as the page sees them: the text read back.
QJsonObject pageVariables(const ChartPrelude& prelude)
{
    // Going through text() rather than variables() makes the tests cover both the escaping on the
    // way out and the parsing on the way back.
    return ChartPrelude::parse(prelude.text());
}

} // namespace

// ---- Statements -----------------------------------------------------------------

TEST(ChartPrelude, EveryValueIsJsonAndReadsBack)
{
    ChartPrelude p;
    // Holds what could end a literal or a script element early: both kinds of quote, a closing
    // script tag, a backslash and U+2028, which JSON allows raw in a string but older JavaScript
    // treats as a line end. The accented letters check the encoding.
    const QString hostile = QStringLiteral("O'Brien \"Ltd\" </script><script>alert(1)</script> \\ \u00e9t\u00e9 \u2028 line");
    p.set(QStringLiteral("y_axis_title"), hostile);
    p.set(QStringLiteral("min"), -2500.0);
    p.set(QStringLiteral("isMac"), true);
    // The same text one level down, as a member of an object in an array, so nested strings are
    // shown to be escaped like top-level ones.
    p.set(QStringLiteral("demo_data"), QJsonArray{QJsonObject{{QStringLiteral("name"), hostile}}});
    const QString text = p.text();
    // One statement a line; the name never closes its string literal.
    EXPECT_EQ(text.count(QLatin1Char('\n')), 4);
    // The apostrophe stays as it is, because the literal is enclosed in double quotes; only the
    // double quote gets a backslash.
    EXPECT_TRUE(text.startsWith(QStringLiteral("var y_axis_title = \"O'Brien \\\"Ltd\\\"")));
    EXPECT_EQ(ChartPrelude::parse(text), p.variables());
    // Checked apart from the values because a QJsonObject does not keep insertion order; names()
    // has to return the names in the order of the set() calls.
    EXPECT_EQ(p.names(), (QStringList{"y_axis_title", "min", "isMac", "demo_data"}));
}

// ---- Localisation ---------------------------------------------------------------

TEST(ChartLocalization, NamesOfTheInterfaceLanguageAndDateFormats)
{
    const QJsonObject fr = chartLangData(QStringLiteral("fr_FR"));
    EXPECT_EQ(fr.value("months").toArray().size(), 12);
    EXPECT_EQ(fr.value("months").toArray().at(1).toString(), QStringLiteral("février"));
    // Short and full month names are the same list here, so a change that abbreviates one of them
    // shows up.
    EXPECT_EQ(fr.value("shortMonths"), fr.value("months"));
    EXPECT_EQ(fr.value("weekdays").toArray().size(), 7);
    // The week starts with Sunday at index 0, whatever the first weekday of the locale is.
    EXPECT_EQ(fr.value("weekdays").toArray().at(0).toString(), QStringLiteral("dimanche"));
    // Compared through the same string lookup the prelude is expected to use, so the test does not
    // depend on the wording or on the language it runs in.
    EXPECT_EQ(fr.value("noData").toString(), LSTR("ALERT_CHART_NO_DATA"));

    const QJsonObject formats = chartDateTimeLabelFormats(QStringLiteral("en_US"));
    // Exactly the eight keys looped over below; a ninth would fail here, a missing one in the
    // loop, where its text would be empty and lack %Y.
    EXPECT_EQ(formats.keys().size(), 8);
    for (const char* key : {"millisecond", "second", "minute", "hour", "day", "week", "month", "year"})
        EXPECT_TRUE(formats.value(key).toString().contains(QStringLiteral("%Y"))) << key << " " << formats.value(key).toString().toStdString();
    // The year format is nothing but the year field; the others carry further fields beside %Y.
    EXPECT_EQ(formats.value("year").toString(), QStringLiteral("%Y"));
    EXPECT_TRUE(formats.value("month").toString().contains(QStringLiteral("%B")));
    EXPECT_TRUE(formats.value("day").toString().contains(QStringLiteral("%A")));
    EXPECT_TRUE(formats.value("hour").toString().contains(QStringLiteral("%H")));
    // No field letter is left unconverted.
    EXPECT_FALSE(formats.value("day").toString().contains(QRegularExpression(QStringLiteral("(^|[^%])[a-zA-Z]{2,}"))))
        << formats.value("day").toString().toStdString();
}

// The shared formatter is given a known pattern first; building the environment formats two dates
// and must leave that pattern alone, since other code formats through the same object.
TEST(ChartEnvironment, PeriodUsesAFormatterOfItsOwn)
{
    DateFormatter& shared = sharedDateFormatter();
    shared.setDateFormat(QStringLiteral("yyyy-MM-dd"));
    // Read back from the formatter instead of repeating the literal, so the comparison also holds
    // if the setter stores the pattern in another form.
    const QString before = shared.dateFormat();
    // The period is January 1 to January 31, 2024 UTC: the two stamps lie 2592000 seconds, or 30
    // days, apart, so the two texts have to differ.
    const ChartEnvironment env = ChartEnvironment::current(400, 200, Date(1704067200), Date(1706659200));
    EXPECT_EQ(shared.dateFormat(), before);
    EXPECT_FALSE(env.fromText.isEmpty());
    EXPECT_NE(env.fromText, env.toText);
    EXPECT_EQ(env.width, 400);
}

// ---- Line charts ----------------------------------------------------------------

TEST(LineChartAxis, MinimumAndTickTable)
{
    // Each row gives the data range, then the expected lower end of the axis and the tick. In the
    // third row -1250 is twice the tick of 625, the first multiple at or below -1234. In the last
    // row the minimum of 37 is positive and the range is 1000, so the axis starts at 0 and the
    // tick is 500.
    struct Case {
        double min, max, axisMin, tick;
    } cases[] = {
        {0, 4444, 0, 2500},        // 2d <= r < 4d
        {0, 250, 0, 125},
        {-1234, 0, -1250, 625},    // all negative: lowered to a multiple of the tick
        {100.2, 100.9, 99.2, 1.0}, // r below 1: min - 1, tick 1
        {37, 1037, 0, 500},
    };
    for (const Case& c : cases) {
        const auto [axisMin, tick] = lineChartAxisMinAndTick(c.min, c.max);
        // A tolerance is needed because decimals such as 100.2 have no exact binary form, so 100.2
        // - 1 need not equal the literal 99.2.
        EXPECT_NEAR(axisMin, c.axisMin, 1e-9) << c.min << ".." << c.max;
        EXPECT_NEAR(tick, c.tick, 1e-9) << c.min << ".." << c.max;
    }
}

TEST(LineChartPrelude, CurrencyChoiceAndConversion)
{
    FakeDateNumberSource source;
    // Dates are plain seconds here and reach the page as milliseconds, so 10 becomes 10000 in the
    // expected data.
    source.addLine("Euro account", "EUR", {{10, 100.0}, {20, 200.0}});
    source.addLine("Dollar account", "USD", {{10, 50.0}});
    const ChartEnvironment env = fixedEnvironment();  // default USD, 1 EUR = 2 USD
    // The arguments after the source are the report type, which selects the axis title, the merge
    // flag and the currency chosen before, here none.
    const LineChartFeed feed = lineChartPrelude(source, 0, false, QString(), env);
    // The lines have two different currencies, so neither wins and the default one is used for the
    // whole chart.
    EXPECT_EQ(feed.currencyName, QStringLiteral("USD"));
    const QJsonObject v = pageVariables(feed.prelude);
    // A code is sent to the page with a space in front, while feed.currencyName holds it bare. A
    // currency sign, further down, is sent without the space.
    EXPECT_EQ(v.value("currency_name").toString(), QStringLiteral(" USD"));
    // The euro amounts are doubled by the rate of 2, 100 to 200 and 200 to 400; the dollar amount
    // is already in the chart's currency and stays 50.
    EXPECT_EQ(v.value("demo_data"), json(R"([{"name":"Euro account","data":[[10000,200],[20000,400]]},
                                             {"name":"Dollar account","data":[[10000,50]]}])"));
    EXPECT_EQ(v.value("colors").toArray().size(), 2);
    // A line's position in the source picks its colour, so the first line gets predefined colour
    // 0.
    EXPECT_EQ(v.value("colors").toArray().at(0).toString(), chartColorHex(predefinedColor(0), true));
    EXPECT_EQ(v.value("negativeColor").toString(), QString());
    EXPECT_FALSE(v.value("customLegend").toBool());
    EXPECT_EQ(v.value("y_axis_title").toString(), LSTR("LBL_ACCOUNTS"));
    EXPECT_EQ(v.value("chart_period").toString(), QStringLiteral("Jan 1, 2024 \u2014 Jan 31, 2024"));
    EXPECT_EQ(v.value("fractionDigitsCount").toInt(), 2);
    // The variable is left out altogether when it does not apply, not set to false.
    EXPECT_FALSE(v.contains("isOnlyNegative"));
    EXPECT_FALSE(v.value("chart_incomplete").toBool());

    // One currency: that one; none: the previous choice stays.
    FakeDateNumberSource single;
    single.addLine("Yen", "JPY", {{10, 1000.0}});
    // A single currency in the data beats both the default and the earlier choice, which are USD
    // here.
    EXPECT_EQ(lineChartPrelude(single, 0, false, "USD", env).currencyName, QStringLiteral("JPY"));
    FakeDateNumberSource unnamed;
    unnamed.addLine("Plain", "", {{10, 1.0}});
    // An empty code counts as no currency, so there is nothing to choose from and the CHF passed
    // in comes back.
    EXPECT_EQ(lineChartPrelude(unnamed, 0, false, "CHF", env).currencyName, QStringLiteral("CHF"));

    // Signs when the user shows them.
    ChartEnvironment signs = env;
    // Set on a copy of the environment, so the flag is the only difference from the first feed
    // built from this source.
    signs.showCurrencySymbol = true;
    EXPECT_EQ(pageVariables(lineChartPrelude(source, 0, false, QString(), signs).prelude).value("currency_name").toString(),
              QStringLiteral("$"));
}

TEST(LineChartPrelude, MissingRateLeavesThePointOutAndMarksTheChart)
{
    FakeDateNumberSource source;
    source.addLine("Euro", "EUR", {{10, 100.0}});
    source.addLine("Krona", "SEK", {{10, 500.0}, {20, 600.0}});  // no rate
    const LineChartFeed feed = lineChartPrelude(source, 0, false, QString(), fixedEnvironment());
    // The same fact is reported twice: in the feed for the calling code and as chart_incomplete
    // for the page.
    EXPECT_TRUE(feed.incomplete);
    const QJsonObject v = pageVariables(feed.prelude);
    EXPECT_TRUE(v.value("chart_incomplete").toBool());
    // Krona keeps its entry with an empty data list; only the points that cannot be converted go.
    // The euro line is not affected by its neighbour and is still converted, 100 to 200.
    EXPECT_EQ(v.value("demo_data"), json(R"([{"name":"Euro","data":[[10000,200]]},{"name":"Krona","data":[]}])"));
}

TEST(LineChartPrelude, LineCountsDecideNegativeColourAndLegend)
{
    // One line gets a colour for its negative part and no custom legend, two lines get neither,
    // and from the third row a custom legend appears. The rows sit on both sides of each change.
    struct Case {
        int lines;
        const char* negativeColor;
        bool customLegend;
    } cases[] = {{1, "#FF0000", false}, {2, "", false}, {3, "", true}};
    for (const Case& c : cases) {
        FakeDateNumberSource source;
        // The values are 0, 5 and 10, never negative, which shows that the negative colour follows
        // from the number of lines and not from the sign of the data.
        for (int i = 0; i < c.lines; ++i)
            source.addLine(QStringLiteral("Line %1").arg(i), "USD", {{10, 5.0 * i}});
        const QJsonObject v = pageVariables(lineChartPrelude(source, 0, false, QString(), fixedEnvironment()).prelude);
        EXPECT_EQ(v.value("negativeColor").toString(), QString::fromLatin1(c.negativeColor)) << c.lines;
        EXPECT_EQ(v.value("customLegend").toBool(), c.customLegend) << c.lines;
    }
}

TEST(LineChartPrelude, MergeIsTheSumOfStepLines)
{
    FakeDateNumberSource source;
    // Each line holds its value until its next date. On day 20, A still counts with the 100 of day
    // 10 and B with 5, giving 105; on day 30 both have moved on, giving 300 + 7 = 307.
    source.addLine("A", "USD", {{10, 100.0}, {30, 300.0}});
    source.addLine("B", "USD", {{20, 5.0}, {30, 7.0}});
    const LineChartFeed feed = lineChartPrelude(source, 1, true, QString(), fixedEnvironment());
    const QJsonObject v = pageVariables(feed.prelude);
    // Day 30 is in both lines: it appears twice, each time with the sum; B
    // adds 0 before its first date, A its last value after its last date.
    QJsonObject merged = json(R"({"data":[[10000,100],[20000,105],[30000,307],[30000,307]],
                                   "showInLegend":false,"animation":false})").toObject();
    // Inserted afterwards because the localised name cannot be written into the raw JSON text; the
    // order of the keys does not matter when objects are compared.
    merged.insert("name", LSTR("LBL_MERGED_ACCOUNTS"));
    // The merged line replaces its sources: the list holds one entry, not three.
    EXPECT_EQ(v.value("demo_data"), QJsonValue(QJsonArray{merged}));
    EXPECT_EQ(v.value("y_axis_title").toString(), LSTR("LBL_NETWORTH_REPORT_TITLE"));

    // Merging one line changes nothing.
    FakeDateNumberSource one;
    one.addLine("Only", "USD", {{10, 1.0}});
    // The merge flag is set, yet the line keeps its own name and gains neither showInLegend nor
    // animation.
    EXPECT_EQ(pageVariables(lineChartPrelude(one, 0, true, QString(), fixedEnvironment()).prelude).value("demo_data"),
              json(R"([{"name":"Only","data":[[10000,1]]}])"));

    const std::vector<double> dates{10, 20};
    const std::vector<double> values{1, 2};
    // The value does not slide between dates. Day 5 lies before the first date and gives 0, day 15
    // gives the 1 of day 10 and not 1.5, and day 25 keeps the last value, 2.
    EXPECT_EQ(stepLineValueAt(dates, values, 5), 0);
    EXPECT_EQ(stepLineValueAt(dates, values, 15), 1);
    EXPECT_EQ(stepLineValueAt(dates, values, 25), 2);
}

TEST(LineChartPrelude, NegativeOnlyAndNoValues)
{
    FakeDateNumberSource loan;
    loan.addLine("Loan", "USD", {{10, -1234.0}, {20, -1000.0}});
    const QJsonObject v = pageVariables(lineChartPrelude(loan, 2, false, QString(), fixedEnvironment()).prelude);
    EXPECT_TRUE(v.value("isOnlyNegative").toBool());
    // The same result as for -1234 to 0 in the axis table. The two points are only 234 apart, so
    // the expected numbers show that the range is counted up to 0.
    EXPECT_EQ(v.value("min").toDouble(), -1250);
    EXPECT_EQ(v.value("minTickInterval").toDouble(), 625);
    EXPECT_EQ(v.value("y_axis_title").toString(), LSTR("LBL_CHART_AXIS_FORECAST"));

    // No finite value at all: the page gets an empty list (its no-data text),
    // never an infinite minimum.
    for (int lines : {0, 2}) {
        // No lines and lines without points are separate ways to have no values, and both have to
        // end in the same empty list.
        FakeDateNumberSource empty;
        for (int i = 0; i < lines; ++i)
            empty.addLine("Empty", "USD", {});
        const ChartPrelude p = lineChartPrelude(empty, 0, false, QString(), fixedEnvironment()).prelude;
        EXPECT_FALSE(p.text().contains(QStringLiteral("inf"))) << lines;
        const QJsonObject e = pageVariables(p);
        // With values elsewhere in the chart a line without points would stay in the list, as
        // Krona does above; when no line has a value, the lines themselves go too.
        EXPECT_EQ(e.value("demo_data"), QJsonArray()) << lines;
        EXPECT_TRUE(std::isfinite(e.value("min").toDouble()));
        // An empty set of values must not pass for one in which all values are negative.
        EXPECT_FALSE(e.contains("isOnlyNegative"));
    }
}

TEST(LineChartPrelude, NamesWithQuotesAndLettersArriveIntact)
{
    FakeDateNumberSource source;
    // Mixes both kinds of quote and a backslash, which need care in a literal, with letters
    // outside Latin-1, which a narrower encoding would lose.
    const QString name = QStringLiteral("Kid's \"fund\" \\ Öre – ĳ 日本");
    source.addLine(name, "USD", {{10, 1.0}});
    const QJsonObject v = pageVariables(lineChartPrelude(source, 0, false, QString(), fixedEnvironment()).prelude);
    EXPECT_EQ(v.value("demo_data").toArray().at(0).toObject().value("name").toString(), name);
}

// ---- Bar charts -----------------------------------------------------------------

TEST(StackedBarPrelude, SeriesColoursAndEmpty)
{
    FakeDateNumberSource source;
    source.labels = {"Jan", "Feb"};
    // The first amount has three decimals, to show that bar values are rounded to two: 1.234
    // arrives as 1.23.
    source.addBars("Food", QColor(10, 20, 30), {"Jan", "Feb"}, {1.234, 2.0});
    source.addBars("Rent's", QColor(200, 100, 0), {"Jan", "Feb"}, {500, 500});
    const QJsonObject v = pageVariables(stackedBarChartPrelude(source, "EUR", fixedEnvironment()));
    EXPECT_EQ(v.value("labels"), json(R"(["Jan","Feb"])"));
    EXPECT_EQ(v.value("chart_data"), json(R"([{"name":"Food","data":[1.23,2]},{"name":"Rent's","data":[500,500]}])"));
    // Red, green and blue as two upper-case hex digits each: 10, 20, 30 give 0A, 14, 1E, and 200,
    // 100, 0 give C8, 64, 00.
    EXPECT_EQ(v.value("chart_colors"), json(R"(["#0A141E","#C86400"])"));
    EXPECT_EQ(v.value("currency_name").toString(), QStringLiteral(" EUR"));
    EXPECT_EQ(v.value("total_title").toString(), LSTR("LBL_TOTAL"));
    // The width is text with its unit, while the height is a plain number; the page gets the two
    // in different forms.
    EXPECT_EQ(v.value("width").toString(), QStringLiteral("800px"));
    EXPECT_EQ(v.value("chartHeight").toInt(), 300);

    FakeDateNumberSource none;
    const QJsonObject e = pageVariables(stackedBarChartPrelude(none, "EUR", fixedEnvironment()));
    // An empty source still defines all three variables as empty arrays. A missing variable would
    // read back as Undefined and fail these comparisons.
    EXPECT_EQ(e.value("chart_data"), QJsonArray());
    EXPECT_EQ(e.value("chart_colors"), QJsonArray());
    EXPECT_EQ(e.value("labels"), QJsonArray());
}

TEST(TrendsBarPrelude, LabelsPerBreakDownAndEmptySeries)
{
    // 2024-01-01, 2024-02-01, 2024-03-01 and 2024-03-15 (less than a month after).
    const QVariantList dates{dateAt(2024, 1, 1), dateAt(2024, 2, 1), dateAt(2024, 3, 1), dateAt(2024, 3, 15)};
    // Only the last date is measured against the one before it and dropped if it comes less than
    // one step later. March 15 goes for code 8 but stays for code 16. For code 4 February 1 and
    // March 1 stay, although they too are less than a year after the date before. A code that is
    // not known, 77, gives no labels.
    struct Case {
        quint64 code;
        QStringList labels;
    } cases[] = {
        {8, {"January", "February", "March"}},
        {4, {"2024", "2024", "2024"}},  // March 15 is earlier than March 1 plus a year
        {16, {"1", "1", "1", "15"}},
        {2048, {"1, 2024", "1, 2024", "1, 2024"}},
        {77, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trendsLabels(dates, c.code, "en_US"), c.labels) << c.code;
    // Text entries are their own labels; a repeated last one is dropped.
    EXPECT_EQ(trendsLabels({"Q1", "Q2", "Q2"}, 8, "en_US"), (QStringList{"Q1", "Q2"}));

    FakeDateNumberSource source;
    source.addTrend(dates, 8, {10, 20, 30, 0}, {1, 2, 3, 0});
    const QJsonObject v = pageVariables(trendsBarChartPrelude(source, {"Incomes", "Expenses"}, "USD", fixedEnvironment()));
    // Four dates and four values per series go in, but March 15 has no label, so each series is
    // cut to three values to keep bars and labels in step.
    EXPECT_EQ(v.value("labels"), json(R"(["January","February","March"])"));
    // Each series names itself as its stack, so incomes and expenses are not piled on each other.
    EXPECT_EQ(v.value("chart_data"), json(R"([{"name":"Incomes","data":[10,20,30],"stack":"Incomes"},
                                              {"name":"Expenses","data":[1,2,3],"stack":"Expenses"}])"));
    EXPECT_EQ(v.value("chart_colors"), json(R"(["#8EB57A","#D65151"])"));
    EXPECT_EQ(v.value("y_axis_title").toString(), LSTR("LBL_CHART_AXIS_TRENDS"));
    // The stacked chart above sets this variable; this one leaves it out.
    EXPECT_FALSE(v.contains("total_title"));

    FakeDateNumberSource zeros;
    // Series that hold nothing but zeros are left out, so the list becomes empty instead of
    // showing bars without height.
    zeros.addTrend(dates, 8, {0, 0, 0, 0}, {0, 0, 0, 0});
    EXPECT_EQ(pageVariables(trendsBarChartPrelude(zeros, {"A", "B"}, "USD", fixedEnvironment())).value("chart_data"), QJsonArray());
    FakeDateNumberSource unknown;
    // The values are not zero here, so the empty result comes from the unknown code alone: without
    // labels there is no column to put a value in.
    unknown.addTrend(dates, 77, {1, 2, 3, 4}, {1, 2, 3, 4});
    const QJsonObject u = pageVariables(trendsBarChartPrelude(unknown, {"A", "B"}, "USD", fixedEnvironment()));
    EXPECT_EQ(u.value("labels"), QJsonArray());
    EXPECT_EQ(u.value("chart_data"), QJsonArray());
}

TEST(BarChartCurrency, ChoiceByDistinctCodes)
{
    FakeDateNumberSource two;
    two.addLine("a", "EUR", {});
    two.addLine("b", "GBP", {});
    // Two different codes lead to the default currency, not to the earlier choice of JPY. The
    // lines have no points, so the choice rests on their currency names alone.
    EXPECT_EQ(barChartCurrency(two, "JPY", fixedEnvironment()), QStringLiteral("USD"));
    FakeDateNumberSource none;
    none.addLine("a", "", {});
    EXPECT_EQ(barChartCurrency(none, "JPY", fixedEnvironment()), QStringLiteral("JPY"));
}

// ---- Pie charts -----------------------------------------------------------------

TEST(PieChartSeries, RingsFillersAndLeftOutSlices)
{
    const double full = 2 * M_PI;
    // A slice is given as title, value, angle and the index of its parent, with -1 for the top
    // level. The value arrives as x and the angle's share of the full circle as y, so three
    // quarters become 75. Rent has no children and is repeated in the second ring, so that
    // Groceries still lies over Food and the ring adds up to 100. Labels are switched off on all
    // but the outermost ring. Without entries one ring with no data remains.
    struct Case {
        const char* what;
        PieSlices in;
        const char* rings;
    } cases[] = {
        {"flat pie",
         pieSlices({{"Food", 30, full * 0.75, -1}, {"Rent", 10, full * 0.25, -1}}),
         R"([{"name":"0","size":"100%","innerSize":"0%","data":[
               {"name":"Food","x":30,"y":75,"color":"#0A141E","percent":-75},
               {"name":"Rent","x":10,"y":25,"color":"#0A141E","percent":-25}]}])"},
        {"two rings with a filler",
         pieSlices({{"Food", 30, full * 0.75, -1}, {"Groceries", 30, full * 0.75, 0}, {"Rent", 10, full * 0.25, -1}}),
         R"([{"name":"0","size":"100%","innerSize":"0%","dataLabels":{"enabled":false},"data":[
               {"name":"Food","x":30,"y":75,"color":"#0A141E","percent":-75},
               {"name":"Rent","x":10,"y":25,"color":"#0A141E","percent":-25}]},
             {"name":"1","size":"100%","innerSize":"62.5%","data":[
               {"name":"Groceries","x":30,"y":75,"color":"#0A141E","percent":-75},
               {"name":"Rent","x":10,"y":25,"color":"#0A141E","percent":-25}]}])"},
        {"zero shares left out, their fillers too",
         pieSlices({{"Food", 30, full, -1}, {"Nothing", 0.000001, 0, -1}, {"Groceries", 30, full, 0}}),
         R"([{"name":"0","size":"100%","innerSize":"0%","dataLabels":{"enabled":false},"data":[
               {"name":"Food","x":30,"y":100,"color":"#0A141E","percent":-100}]},
             {"name":"1","size":"100%","innerSize":"62.5%","data":[
               {"name":"Groceries","x":30,"y":100,"color":"#0A141E","percent":-100}]}])"},
        {"no entries", PieSlices{}, R"([{"name":"0","size":"100%","innerSize":"0%","data":[]}])"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QJsonValue(pieChartSeries(c.in)), json(c.rings)) << c.what;

    // Three levels: the inner sizes step through the outer three quarters.
    const QJsonArray three = pieChartSeries(pieSlices({{"A", 1, full, -1}, {"B", 1, full, 0}, {"C", 1, full, 1}}));
    ASSERT_EQ(three.size(), 3);
    // Ring k of n starts at 25 + 75 * k / n percent, except the innermost, which starts at 0. With
    // three rings that gives 50 and 75; with two, as in the table above, 62.5.
    EXPECT_EQ(three.at(1).toObject().value("innerSize").toString(), QStringLiteral("50%"));
    EXPECT_EQ(three.at(2).toObject().value("innerSize").toString(), QStringLiteral("75%"));
}

TEST(PieChartPrelude, TitlesAndCurrency)
{
    PieSlices in = pieSlices({{"Mom's \"café\" \\ 日本", 5, 2 * M_PI, -1}});
    const QJsonObject v = pageVariables(pieChartPrelude(in, "EUR", fixedEnvironment()));
    EXPECT_EQ(v.value("chart_series").toArray().at(0).toObject().value("data").toArray().at(0).toObject().value("name").toString(),
              in.titles.first());
    // Unlike line and bar charts, the pie gets the code without a space in front.
    EXPECT_EQ(v.value("currency_name").toString(), QStringLiteral("EUR"));
    EXPECT_EQ(v.value("customLegend").toBool(), false);
    EXPECT_TRUE(v.contains("lang_data"));
    EXPECT_TRUE(v.contains("dateTimeLabelFormats"));
}

// ---- Drill-down -----------------------------------------------------------------

TEST(DrilldownPrelude, SkippingLevelsAndPathIdentifiers)
{
    FakeDrilldownSource source;
    const QColor plain(10, 20, 30);
    auto food = group("Food", 120, plain);
    auto groceries = group("Groceries", 80, plain);
    // Tiny is too small to be shown and is missing from the series of Groceries below. Its
    // negative amount shows that the sign does not save it.
    groceries->subSeries = {group("Fruit", 30, plain), group("Tiny", -0.75, plain)};
    food->subSeries = {groceries, group("Other", 40, plain)};
    auto travel = group("Travel", 50, plain);
    travel->subSeries = {group("Other", 50, plain), group("Zero", 0.4, plain)};  // only Other stays
    auto pennies = group("Pennies", 0.40, plain);                                  // left out
    // The amount is that of Pennies, which is dropped; predefined colour 0 is the only thing that
    // keeps this group.
    auto first = group("First colour", 0.40, predefinedColor(0));                  // stays
    auto lone = group("Lone", 10, plain);
    lone->subSeries = {group("Crumb", -0.75, plain)};  // every subgroup left out: no drill-down
    source.setSeries({food, travel, pennies, first, lone});

    const QJsonObject v = pageVariables(drilldownChartPrelude(source, "USD", fixedEnvironment()));
    // An identifier is the path from the top written as a JSON array. A name alone would not do,
    // since the same name can occur under several parents.
    const QString foodId = QStringLiteral(R"(["Food"])");
    const QString groceriesId = QStringLiteral(R"(["Food","Groceries"])");
    const QString travelId = QStringLiteral(R"(["Travel"])");
    QJsonObject expectedTop{{"name", LSTR("SETTINGS_TITLE_CATEGORIES")},
                            {"data", json(R"([{"name":"Food","y":120,"color":"#0A141E","drilldown":"[\"Food\"]"},
                                              {"name":"Travel","y":50,"color":"#0A141E","drilldown":"[\"Travel\"]"},
                                              {"name":"First colour","y":0.4,"color":"COLOR0"},
                                              {"name":"Lone","y":10,"color":"#0A141E"}])")}};
    // COLOR0 above only marks the place of a colour that is computed. Qt's JSON values are copies,
    // so the bar has to be taken out, changed and put back at each level.
    QJsonArray bars = expectedTop.value("data").toArray();
    QJsonObject firstBar = bars.at(2).toObject();
    firstBar.insert("color", chartColorHex(predefinedColor(0)));
    bars.replace(2, firstBar);
    expectedTop.insert("data", bars);
    EXPECT_EQ(v.value("chart_data"), QJsonValue(QJsonArray{expectedTop}));

    // One flat list, each parent's series before its subgroups'; the two
    // "Other" groups stay apart.
    const QJsonArray series = v.value("drilldown").toObject().value("series").toArray();
    // Food, Groceries and Travel have subgroups left to show. Lone has none after Crumb is
    // dropped, so it gets no series and its bar no link.
    ASSERT_EQ(series.size(), 3);
    EXPECT_EQ(series.at(0).toObject().value("id").toString(), foodId);
    // The drilldown text of the Groceries bar is exactly the id of the next series, which is how
    // the bar leads to its subgroups.
    EXPECT_EQ(series.at(0).toObject().value("data"), json(R"([{"name":"Groceries","y":80,"color":"#0A141E","drilldown":"[\"Food\",\"Groceries\"]"},
                                                              {"name":"Other","y":40,"color":"#0A141E"}])"));
    EXPECT_EQ(series.at(1).toObject().value("id").toString(), groceriesId);
    EXPECT_EQ(series.at(1).toObject().value("data"), json(R"([{"name":"Fruit","y":30,"color":"#0A141E"}])"));
    EXPECT_EQ(series.at(2).toObject().value("id").toString(), travelId);
    // The name shown is the group's own; only the id carries the path.
    EXPECT_EQ(series.at(2).toObject().value("name").toString(), QStringLiteral("Travel"));
    EXPECT_EQ(v.value("total_title").toString(), LSTR("LBL_TOTAL"));
    EXPECT_EQ(v.value("y_axis_title").toString(), LSTR("LBL_CHART_AXIS_BUDGET_BALANCE"));

    // Flat: only the leaves, none with a drill-down.
    source.setFlatDataRepresentation(true);
    const QJsonObject flat = pageVariables(drilldownChartPrelude(source, "USD", fixedEnvironment()));
    QStringList names;
    for (const QJsonValue& bar : flat.value("chart_data").toArray().at(0).toObject().value("data").toArray()) {
        names << bar.toObject().value("name").toString();
        EXPECT_FALSE(bar.toObject().contains("drilldown"));
    }
    // The leaves come in tree order, the first Other from Food and the second from Travel. Lone is
    // absent because it has a subgroup and so is no leaf, and that subgroup, Crumb, is too small.
    EXPECT_EQ(names, (QStringList{"Fruit", "Other", "Other", "First colour"}));
    EXPECT_EQ(flat.value("drilldown").toObject().value("series"), QJsonArray());
}

TEST(DrilldownPrelude, NoGroupsAndQuotedNames)
{
    FakeDrilldownSource none;
    const QJsonObject e = pageVariables(drilldownChartPrelude(none, "USD", fixedEnvironment()));
    // Without groups the outer series is still there with an empty data list, whereas the line and
    // bar charts send an empty list of series.
    EXPECT_EQ(e.value("chart_data").toArray().at(0).toObject().value("data"), QJsonArray());
    EXPECT_EQ(e.value("drilldown").toObject().value("series"), QJsonArray());

    FakeDrilldownSource quoted;
    const QString name = QStringLiteral("Kid's \"toys\" – Spielzeug");
    auto parent = group(name, 20, QColor(1, 2, 3));
    parent->subSeries = {group("Lego", 20, QColor(1, 2, 3))};
    quoted.setSeries({parent});
    const QJsonObject v = pageVariables(drilldownChartPrelude(quoted, "USD", fixedEnvironment()));
    const QJsonObject bar = v.value("chart_data").toArray().at(0).toObject().value("data").toArray().at(0).toObject();
    const QJsonObject drill = v.value("drilldown").toObject().value("series").toArray().at(0).toObject();
    EXPECT_EQ(bar.value("name").toString(), name);
    EXPECT_EQ(drill.value("name").toString(), name);
    // The link and the id must match character for character, also when the quotes in the name are
    // escaped inside the path.
    EXPECT_EQ(bar.value("drilldown").toString(), drill.value("id").toString());
    // The id is itself JSON inside a JSON string. Parsing it once more has to give the name
    // unchanged.
    EXPECT_EQ(QJsonDocument::fromJson(drill.value("id").toString().toUtf8()).array().at(0).toString(), name);
}
