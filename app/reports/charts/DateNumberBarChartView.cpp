/*
 * Draws the bars in two steps: reloadData settles the currency, then fillData builds the prelude
 * for the mode and loadChartPage shows it.
 */
#include "app/reports/charts/DateNumberBarChartView.h"

#include "app/reports/charts/ChartPreludes.h"
#include "core/reports/output/ChartDataSources.h"

DateNumberBarChartView::DateNumberBarChartView(const Rect& frame) : PointsChartView(frame) {}

// Dereferences the data source, so one must be set; reloadData checks this first.
QString DateNumberBarChartView::fillData()
{
    const ChartEnvironment env = ChartEnvironment::current(chartPixelWidth(), chartPixelHeight(), m_fromDate, m_toDate);
    if (m_isStacked)
        return stackedBarChartPrelude(*m_dataSource, m_currencyName, env).text();
    return trendsBarChartPrelude(*m_dataSource, m_dataSource->stackNamesArray(), m_currencyName, env).text();
}

void DateNumberBarChartView::reloadData()
{
    if (!m_dataSource)
        return;
    // Only the currency choice uses this environment; fillData makes its own with the real size.
    const ChartEnvironment env = ChartEnvironment::current(0, 0, m_fromDate, m_toDate);
    m_currencyName = barChartCurrency(*m_dataSource, m_currencyName, env);
    const QString page = m_isStacked ? QStringLiteral("BarStacked") : QStringLiteral("Trends");
    loadChartPage(page, fillData(), page);
}
