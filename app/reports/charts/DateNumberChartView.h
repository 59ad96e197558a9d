#pragma once
// The line chart of dated values: account balances over time, net worth and
// the balance forecast, one line per data-source index, every line in one
// currency, optionally merged into one total line (the button in the lower
// right corner). A value without an exchange rate is left out and the chart
// says it is incomplete; it is drawn again when rates arrive.
#include "app/reports/charts/ChartView.h"
#include "platform/foundation/Date.h"

#include <memory>

class DateNumberChartViewDataSource;
class DateNumberChartView;

class DateNumberChartViewDelegate {
public:
    virtual ~DateNumberChartViewDelegate() = default;
    virtual void dateNumberChartView(DateNumberChartView*, bool /*changeLinesMerging*/) {}
};

class DateNumberChartView : public PointsChartView {
    Q_OBJECT
public:
    explicit DateNumberChartView(const Rect& frame = {});
    ~DateNumberChartView() override;

    void reloadData() override;
    void mergeLines(bool merged);

    std::shared_ptr<DateNumberChartViewDataSource> dataSource() const { return m_dataSource; }
    void setDataSource(std::shared_ptr<DateNumberChartViewDataSource> s) { m_dataSource = std::move(s); }
    DateNumberChartViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(DateNumberChartViewDelegate* d) { m_delegate = d; }
    Date fromDate() const { return m_fromDate; }
    void setFromDate(const Date& d) { m_fromDate = d; }
    Date toDate() const { return m_toDate; }
    void setToDate(const Date& d) { m_toDate = d; }
    QString currencyName() const { return m_currencyName; }
    void setCurrencyName(const QString& c) { m_currencyName = c; }
    // 0 account balance, 1 net worth, 2 forecast.
    int reportType() const { return m_reportType; }
    void setReportType(int t) { m_reportType = t; }
    bool mergedLines() const { return m_mergedLines; }
    bool hideMergeLinesButton() const { return m_hideMergeLinesButton; }
    void setHideMergeLinesButton(bool h) { m_hideMergeLinesButton = h; }
    TLImageButton* mergeLinesButton() const { return m_mergeLinesButton; }
    bool isGraphDotsImageCached() const { return m_graphDotsImageCached; }
    void setIsGraphDotsImageCached(bool v) { m_graphDotsImageCached = v; }
    bool cachesGraphDotsImage() const override { return true; }
    // Whether the last reload left out amounts without an exchange rate.
    bool isIncomplete() const { return m_incomplete; }

    // The template of a report type.
    static QString templateName(int reportType);

protected:
    void layoutChartButtons(double width, double height) override;

private:
    void waitForRates();

    std::shared_ptr<DateNumberChartViewDataSource> m_dataSource;
    DateNumberChartViewDelegate* m_delegate = nullptr;
    Date m_fromDate = Date::now();
    Date m_toDate = Date::now();
    QString m_currencyName;
    int m_reportType = 0;
    bool m_mergedLines = false;
    bool m_hideMergeLinesButton = false;
    bool m_graphDotsImageCached = false;
    bool m_incomplete = false;
    bool m_waitingForRates = false;
    TLImageButton* m_mergeLinesButton = nullptr;
};
