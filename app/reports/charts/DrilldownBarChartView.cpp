/*
 * Feeds grouped data to the drill-down bars, taking the currency from the data source's attributes
 * at each reload.
 */
#include "app/reports/charts/DrilldownBarChartView.h"

#include "app/reports/charts/ChartPreludes.h"
#include "core/reports/output/PieChartDataSources.h"

DrilldownBarChartView::DrilldownBarChartView(const Rect& frame) : ChartView(frame) {}

QString DrilldownBarChartView::fillData()
{
    const ChartEnvironment env = ChartEnvironment::current(chartPixelWidth(), chartPixelHeight(), m_fromDate, m_toDate);
    const QString currency = m_dataSource->attributes().value(kChartAttrCurrencyName).toString();
    return drilldownChartPrelude(*m_dataSource, currency, env).text();
}

void DrilldownBarChartView::reloadData()
{
    if (!m_dataSource)
        return;
    // Page and script differ here: the Categories page is driven by the DrilldownChart script.
    loadChartPage(QStringLiteral("Categories"), fillData(), QStringLiteral("DrilldownChart"));
}
