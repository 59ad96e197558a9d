/*
 * Turns a list of price series into the variables a chart page needs and loads that page.
 * setSeries() only stores the data, so the caller must follow it with reloadData(). A reload asked
 * for while the view is hidden or has no window is remembered in m_pending and made by
 * showEvent().
 */
#include "app/accounts/investments/InvestmentSharesPricesChartView.h"

#include "app/reports/charts/ChartPreludes.h"
#include "app/toolkit/TLImageButton.h"
#include "core/foundation/CurrenciesHelper.h"
#include "core/foundation/LanguageSwitcherManager.h"

#include <QShowEvent>

InvestmentSharesPricesChartView::InvestmentSharesPricesChartView(const Rect& frame) : ChartView(frame)
{
    setAlwaysHidePinButton(true);
    // The summary's chart stays in its panel.
    if (TLImageButton* b = dismissFullScreenButton())
        b->setHidden(true);
}

void InvestmentSharesPricesChartView::setSeries(const QJsonArray& series, const QString& currency)
{
    m_series = series;
    m_currency = currency;
}

QString InvestmentSharesPricesChartView::preludeText() const
{
    ChartPrelude p;
    // The page draws at the size it is told (else a default larger than the panel).
    p.set(QStringLiteral("chartWidth"), chartPixelWidth());
    p.set(QStringLiteral("chartHeight"), chartPixelHeight());
    p.set(QStringLiteral("demo_data"), m_series);
    QJsonArray colors;
    for (const char* c : {"#299cad", "#f28f43", "#8bbc21", "#910000", "#1aadce"})
        colors.append(QString::fromLatin1(c));
    p.set(QStringLiteral("colors"), colors);
    // The space is part of the value, so "USD" is sent as " USD", while an empty currency stays
    // empty and leaves no stray space.
    p.set(QStringLiteral("currency_name"), m_currency.isEmpty() ? QString() : QStringLiteral(" ") + m_currency);
    int digits = CurrenciesHelper::numberOfDigitsForCurrencyCode(m_currency);
    // A currency with 0 digits gets 2 here, so that fractions of a share price are not lost; a
    // count of 3 stays 3.
    p.set(QStringLiteral("fractionDigitsCount"), digits < 1 ? 2 : digits);
    const QString locale = LanguageSwitcherManager::sharedManager()->getCurrentTLLocaleIdentifier();
    p.set(QStringLiteral("lang_data"), chartLangData(locale));
    p.set(QStringLiteral("dateTimeLabelFormats"), chartDateTimeLabelFormats(locale));
    p.set(QStringLiteral("customLegend"), true);
    return p.text();
}

void InvestmentSharesPricesChartView::reloadData()
{
    // The web engine renders only what a person can see.
    if (!isVisible() || !window()) {
        m_pending = true;
        return;
    }
    m_pending = false;
    loadChartPage(QStringLiteral("InvestmentSharesPrices"), preludeText(), QStringLiteral("InvestmentSharesPrices"));
}

void InvestmentSharesPricesChartView::showEvent(QShowEvent* e)
{
    ChartView::showEvent(e);
    // reloadData() tests visibility again, so a view shown without a window stays pending until a
    // later show.
    if (m_pending)
        reloadData();
}
