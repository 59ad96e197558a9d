#pragma once
// Chart data sources: the plain parallel lists a chart reads of a computed
// report, one series at a time (dates, numbers, attributes, period labels,
// limits), so that no chart reads the report's result structures itself.
//
// A source is given a computed report with setReport() and then read on the
// main thread. The line source thins the report's series once per setReport()
// (at most three points per grid cell, the cell's extremes kept) and puts the
// thinned list in the report's chart data, so every later reader sees it.
// An index outside the series list answers empty lists everywhere.
#include "core/reports/CustomReport.h"

#include <QColor>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <vector>

// Attribute keys of the chart data sources.
inline const QString kChartAttrCurrencyName = QStringLiteral("CURRENCY_NAME");
inline const QString kChartAttrAccountName = QStringLiteral("ACCOUNT_NAME");
inline const QString kChartAttrIsDataSourceEmpty = QStringLiteral("IS_DATA_SOURCE_EMPTY");
inline const QString kChartAttrPeriodsDateFormat = QStringLiteral("PERIODS_DATE_FORMAT");
inline const QString kChartAttrInfoPanelLabelFormat = QStringLiteral("INFO_PANEL_LABEL_FORMAT");
inline const QString kChartAttrBreakDownPeriod = QStringLiteral("BREAK_DOWN_PERIOD");

class ChartViewDataSource {
public:
    virtual ~ChartViewDataSource() = default;
    const CustomReportPtr& report() const { return m_report; }
    virtual void setReport(const CustomReportPtr& report) { m_report = report; }

protected:
    // The report's top-level series; empty without a report or chart data.
    std::vector<ChartViewDataSeriesPtr> seriesList() const;
    // Series i, or null when i is outside the list.
    ChartViewDataSeriesPtr seriesAt(qint64 i) const;
    // The x and y values of series i; empty outside the list.
    QVariantList xValuesAt(qint64 i) const;
    QVariantList yValuesAt(qint64 i) const;
    int seriesCount() const { return int(seriesList().size()); }

private:
    CustomReportPtr m_report;
};

// The date-number family; the base answers 0 or nothing.
class DateNumberChartViewDataSource : public ChartViewDataSource {
public:
    virtual int dataSourcesCount() const { return 0; }
    virtual QVariantList datesArray(int) const { return {}; }
    virtual QVariantList numbersArray(int) const { return {}; }
    virtual QVariantMap dataSourcesAttributes(int) const { return {}; }
    virtual QVariantList periodDatesArray(int) const { return {}; }
    virtual QVariantList periodLabelsArray(int) const { return {}; }
    virtual QVariantList limitsArray(int) const { return {}; }
    virtual std::optional<QColor> dataSourcesColor(qint64) const { return std::nullopt; }
    // The names of the two series of a trends chart (bar sources only).
    virtual QStringList stackNamesArray() const { return {}; }
};

// Line charts: the report's series after resampling.
class CustomReportGraphChartViewDataSource : public DateNumberChartViewDataSource {
public:
    static constexpr int kGridCells = 500;

    void setReport(const CustomReportPtr& report) override;
    int dataSourcesCount() const override;
    QVariantList datesArray(int i) const override;
    QVariantList numbersArray(int i) const override;
    QVariantMap dataSourcesAttributes(int i) const override;

    // Thins every series to the extremes of each grid cell (min/max per cell,
    // the cell's last point, the first and last point of the series); dates
    // shared by several series become cell bounds so the series are cut alike.
    static std::vector<ChartViewDataSeriesPtr> smoothChartViewData(const std::vector<ChartViewDataSeriesPtr>& series, int cells);
};

// Bar charts of budgets and accounts.
class CustomReportBarChartViewDataSource : public DateNumberChartViewDataSource {
public:
    void setReport(const CustomReportPtr& report) override;
    int dataSourcesCount() const override;
    QVariantList datesArray(int i) const override;
    // The y values followed by one 0, one element longer than the dates.
    QVariantList numbersArray(int i) const override;
    QVariantMap dataSourcesAttributes(int i) const override;
    // Series 2 (the budget report's period series), whatever i is.
    QVariantList periodDatesArray(int i) const override;
    QVariantList periodLabelsArray(int i) const override;
    // Series 1, whatever i is.
    QVariantList limitsArray(int i) const override;
    QStringList stackNamesArray() const override;

    quint64 breakDownPeriod() const { return m_breakDownPeriod; }
    const QString& breakDownPeriodsDateFormat() const { return m_breakDownPeriodsDateFormat; }

private:
    // A cash-flow report lists its expenses before its incomes, while the
    // legend names and colours without stack names of the report's own read
    // incomes first: its first two series are answered the other way round.
    qint64 seriesIndex(int i) const;

    quint64 m_breakDownPeriod = 0;
    QString m_breakDownPeriodsDateFormat;
    QString m_infoPanelLabelFormat;  // never set; reported as empty
};

// Bar charts of spreadsheet reports: x values are column names.
class CustomReportSpreadSheetBarChartViewDataSource : public DateNumberChartViewDataSource {
public:
    int dataSourcesCount() const override;
    QVariantList datesArray(int i) const override;
    QVariantList numbersArray(int i) const override;
    QVariantMap dataSourcesAttributes(int i) const override;
    QVariantList periodDatesArray(int i) const override;
    // The names of all series, whatever i is.
    QVariantList periodLabelsArray(int i) const override;
    std::optional<QColor> dataSourcesColor(qint64 i) const override;
    QStringList stackNamesArray() const override;
};

// Seconds since 1970 of a chart x value (a Date, or a number of seconds).
double chartDateSeconds(const QVariant& value);
