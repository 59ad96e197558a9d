/*
 * Turns dated values into a line chart page and keeps two results of each prelude, the currency
 * used and whether amounts were left out. Reloads start from the caller, from the merge button by
 * way of mergeLines, or from an account balance event after an incomplete chart. The observer for
 * that event is registered at most once at a time, which m_waitingForRates tracks.
 */
#include "app/reports/charts/DateNumberChartView.h"

#include "app/reports/charts/ChartPreludes.h"
#include "app/toolkit/TLImageButton.h"
#include "core/foundation/ImageManipulationHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/reports/output/ChartDataSources.h"

#include <QPainter>
#include <QTimer>

namespace {

QImage mergeGlyph(const QColor& color)
{
    QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(3, 5), QPointF(9, 10));
    p.drawLine(QPointF(3, 15), QPointF(9, 10));
    p.drawLine(QPointF(9, 10), QPointF(17, 10));
    return image;
}

} // namespace

DateNumberChartView::DateNumberChartView(const Rect& frame) : PointsChartView(frame)
{
    m_mergeLinesButton = new TLImageButton({0, 0, 20, 20});
    m_mergeLinesButton->setImage(mergeGlyph(QColor(41, 156, 173)));
    m_mergeLinesButton->setAlternateImage(mergeGlyph(Qt::darkGray));
    m_mergeLinesButton->setToolTip(LSTR(QStringLiteral("LBL_CHART_MERGE_LINES")));
    m_mergeLinesButton->setHandler([this](platform::ui::Control*) { mergeLines(!m_mergedLines); });
    m_mergeLinesButton->setHidden(true);
    addSubview(m_mergeLinesButton);
    // A virtual call made in the base constructor cannot reach this class's override, so the new
    // button gets its first place here.
    layoutChartButtons(width(), height());
}

DateNumberChartView::~DateNumberChartView()
{
    // The observer's lambda captures this, so a registration still open must not outlive the view.
    if (m_waitingForRates)
        TalloraManager::removeObserver(this);
}

// The name serves as both page and script; 0 and unknown types fall back to the account balance.
QString DateNumberChartView::templateName(int reportType)
{
    switch (reportType) {
    case 1: return QStringLiteral("NetWorth");
    case 2: return QStringLiteral("Forecast");
    default: return QStringLiteral("AccountBalance");
    }
}

void DateNumberChartView::layoutChartButtons(double w, double h)
{
    if (m_mergeLinesButton) {
        // The view is flipped, so y grows downwards: in a 400 by 300 chart the 20 by 20 button
        // starts at (370, 275).
        m_mergeLinesButton->setFrameOrigin({w - m_mergeLinesButton->width() - 10, h - m_mergeLinesButton->height() - 5});
        m_mergeLinesButton->raise();
    }
}

void DateNumberChartView::mergeLines(bool merged)
{
    const int count = m_dataSource ? m_dataSource->dataSourcesCount() : 0;
    if (merged == m_mergedLines)
        return;
    m_mergedLines = merged;
    if (m_delegate)
        m_delegate->dateNumberChartView(this, merged);
    // With fewer than two lines merging changes nothing to draw, so only the flag and the delegate
    // are updated.
    if (count > 1)
        reloadData();
}

void DateNumberChartView::reloadData()
{
    if (!m_dataSource)
        return;
    const ChartEnvironment env = ChartEnvironment::current(chartPixelWidth(), chartPixelHeight(), m_fromDate, m_toDate);
    const LineChartFeed feed = lineChartPrelude(*m_dataSource, m_reportType, m_mergedLines, m_currencyName, env);
    // The currency the prelude settled on becomes the input of the next reload.
    m_currencyName = feed.currencyName;
    m_incomplete = feed.incomplete;
    m_mergeLinesButton->setHidden(m_hideMergeLinesButton || m_dataSource->dataSourcesCount() < 2);
    if (m_incomplete)
        waitForRates();
    const QString page = templateName(m_reportType);
    loadChartPage(page, feed.prelude.text(), page);
}

void DateNumberChartView::waitForRates()
{
    auto* facade = TalloraManager::sharedManager();
    if (m_waitingForRates || !facade)
        return;
    m_waitingForRates = true;
    // Fetched rates are announced as balance changes of the accounts in
    // their currency; one redraw serves a burst of them.
    facade->addObserverForEventSelector(this, tallora_events::AccountBallanceChanged, [this](const Notification&) {
        // The wait ends with the first event; if the reload is still incomplete, reloadData
        // registers again.
        TalloraManager::removeObserver(this);
        m_waitingForRates = false;
        // The reload runs from the event loop, after this notification has returned, and Qt drops
        // it if the view is destroyed first.
        QTimer::singleShot(0, this, [this] { reloadData(); });
    });
}
