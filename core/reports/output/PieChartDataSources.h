#pragma once
// Pie chart data sources: one slice per category, payee or tag of a computed
// report, as parallel lists (titles, amounts, angles, colours, parent
// indexes, percentages) and an attribute dictionary.
//
// The flat source lists the leaves of the series tree; the grouped source the
// whole tree in pre-order with each slice's parent index (or the leaves only
// when flatDataRepresentation is set before setReport); the drill-down source
// also keeps the report's chart data for its view. Which stored values are
// negated depends on the report's main data type (the sign rule, in the
// source file). A slice without amounts gets 0 and a full circle and no
// percentage.
#include "core/reports/output/ChartDataSources.h"

#include <QColor>
#include <QStringList>
#include <QVariantMap>
#include <limits>
#include <mutex>
#include <vector>

class PieChartViewDataSource : public ChartViewDataSource {
public:
    virtual QStringList titlesArray() const { return {}; }
    virtual std::vector<double> numbersArray() const { return {}; }
    virtual std::vector<double> anglesArray() const { return {}; }
    virtual std::vector<QColor> colorsArray() const { return {}; }
    virtual std::vector<qint64> parentsArray() const { return {}; }
    virtual std::vector<double> percentsArray() const { return {}; }
    virtual QVariantMap attributes() const { return {}; }
};

// The slice lists shared by the pie sources.
struct PieSlices {
    QStringList titles;
    std::vector<double> values;
    std::vector<double> angles;
    std::vector<QColor> colors;
    std::vector<qint64> parents;
    std::vector<double> percents;
    void clear();
};

// The pie sources that keep their slices as lists (refilled by reloadData).
class SlicedPieChartViewDataSource : public PieChartViewDataSource {
public:
    QStringList titlesArray() const override { return m_slices.titles; }
    std::vector<double> numbersArray() const override { return m_slices.values; }
    std::vector<double> anglesArray() const override { return m_slices.angles; }
    std::vector<QColor> colorsArray() const override { return m_slices.colors; }
    std::vector<qint64> parentsArray() const override { return m_slices.parents; }
    std::vector<double> percentsArray() const override { return m_slices.percents; }

protected:
    PieSlices m_slices;
};

class CustomReportPieChartViewDataSource : public SlicedPieChartViewDataSource {
public:
    void setReport(const CustomReportPtr& report) override;
    void reloadData();
    QVariantMap attributes() const override;

private:
    void fetchValuesFromSeries(const ChartViewDataSeries& series);
};

class CustomReportGroupedPieChartViewDataSource : public SlicedPieChartViewDataSource {
public:
    static constexpr qint64 kNotFound = std::numeric_limits<qint64>::max();

    void setReport(const CustomReportPtr& report) override;
    void reloadData();
    QVariantMap attributes() const override;

    const std::optional<QString>& labelUnderChart() const { return m_labelUnderChart; }
    bool flatDataRepresentation() const { return m_flat; }
    void setFlatDataRepresentation(bool flat) { m_flat = flat; }
    qint64 reportMainDataType() const { return report() ? report()->mainDataType() : 0; }

    // Each series, then its sub-series by the same rule; with childNodesOnly
    // only the series without sub-series.
    static std::vector<ChartViewDataSeriesPtr> unwrapTreeToArray(const std::vector<ChartViewDataSeriesPtr>& series, bool childNodesOnly);
    // The index of the first element whose sub-series hold the series, or kNotFound.
    static qint64 parentOfDataSeries(const ChartViewDataSeries* series, const std::vector<ChartViewDataSeriesPtr>& list);

private:
    std::optional<QString> m_labelUnderChart;
    bool m_flat = false;
};

class DrilldownViewDataSource : public CustomReportGroupedPieChartViewDataSource {
public:
    void setReport(const CustomReportPtr& report) override;
    ChartViewDataPtr chartData() const
    {
        std::lock_guard lock(m_mutex);
        return m_chartData;
    }
    void setChartData(const ChartViewDataPtr& data)
    {
        std::lock_guard lock(m_mutex);
        m_chartData = data;
    }

private:
    mutable std::mutex m_mutex;
    ChartViewDataPtr m_chartData;
};
