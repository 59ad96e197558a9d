#pragma once
// The price chart of the investment summary: the page "InvestmentSharesPrices"
// of resources/charts, one line per holding, fed its series as JSON after the
// page has loaded (a symbol from a bank or another device stays data). A
// chart that is not on screen loads when it is first shown.
#include "app/reports/charts/ChartView.h"

#include <QJsonArray>

class InvestmentSharesPricesChartView : public ChartView {
    Q_OBJECT
public:
    explicit InvestmentSharesPricesChartView(const Rect& frame = {});

    // The series ([{name, data: [[ms, price], ...]}, ...]) in the account's currency.
    void setSeries(const QJsonArray& series, const QString& currency);
    const QJsonArray& series() const { return m_series; }
    void reloadData() override;
    // The prelude the page gets now (tests read it).
    QString preludeText() const;

protected:
    void showEvent(QShowEvent* e) override;

private:
    QJsonArray m_series;
    QString m_currency;
    bool m_pending = false;
};
