#pragma once
// The bar chart of a report: stacked (spreadsheet reports, one series per
// data source, page "BarStacked") or trends (account and budget reports and
// the cash-flow thumbnail, two series side by side per period, page
// "Trends"). Exactly one of the two modes is set by whoever creates it.
#include "app/reports/charts/ChartView.h"
#include "platform/foundation/Date.h"

#include <memory>

class DateNumberChartViewDataSource;

class DateNumberBarChartViewDelegate {
public:
    virtual ~DateNumberBarChartViewDelegate() = default;
};

class DateNumberBarChartView : public PointsChartView {
    Q_OBJECT
public:
    explicit DateNumberBarChartView(const Rect& frame = {});

    void reloadData() override;

    std::shared_ptr<DateNumberChartViewDataSource> dataSource() const { return m_dataSource; }
    void setDataSource(std::shared_ptr<DateNumberChartViewDataSource> s) { m_dataSource = std::move(s); }
    DateNumberBarChartViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(DateNumberBarChartViewDelegate* d) { m_delegate = d; }
    QString currencyName() const { return m_currencyName; }
    void setCurrencyName(const QString& c) { m_currencyName = c; }
    Date fromDate() const { return m_fromDate; }
    void setFromDate(const Date& d) { m_fromDate = d; }
    Date toDate() const { return m_toDate; }
    void setToDate(const Date& d) { m_toDate = d; }
    bool isStacked() const { return m_isStacked; }
    void setIsStacked(bool v) { m_isStacked = v; }
    bool logicWasInsideDateNumberBarChartView2() const { return m_trends; }
    void setLogicWasInsideDateNumberBarChartView2(bool v) { m_trends = v; }

    // The prelude for the current mode and data.
    QString fillData();

private:
    std::shared_ptr<DateNumberChartViewDataSource> m_dataSource;
    DateNumberBarChartViewDelegate* m_delegate = nullptr;
    QString m_currencyName;
    Date m_fromDate = Date::now();
    Date m_toDate = Date::now();
    bool m_isStacked = false;
    bool m_trends = false;
};
