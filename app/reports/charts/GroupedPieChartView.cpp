/*
 * Feeds a data source's slices to the pie page, in the currency named by the source's attributes.
 */
#include "app/reports/charts/GroupedPieChartView.h"

#include "app/reports/charts/ChartPreludes.h"
#include "core/reports/output/PieChartDataSources.h"

GroupedPieChartView::GroupedPieChartView(const Rect& frame) : PieChartView(frame) {}

QString GroupedPieChartView::fillData()
{
    const ChartEnvironment env = ChartEnvironment::current(chartPixelWidth(), chartPixelHeight(), m_fromDate, m_toDate);
    return pieChartPrelude(pieSlicesOf(*m_dataSource), m_currency, env).text();
}

void GroupedPieChartView::reloadData()
{
    if (!m_dataSource)
        return;
    // Must come before fillData, which reads m_currency; otherwise the prelude would carry the
    // previous currency.
    m_currency = m_dataSource->attributes().value(kChartAttrCurrencyName).toString();
    loadChartPage(QStringLiteral("Categories"), fillData(), QStringLiteral("Categories"));
}
