#pragma once
// A report's shares as a pie: a flat list in one disc, a tree of shares in
// concentric rings (the top level in the centre), every child's slice within
// its parent's angle.
#include "app/reports/charts/ChartView.h"
#include "platform/foundation/Date.h"

#include <memory>

class PieChartViewDataSource;

class GroupedPieChartViewDelegate {
public:
    virtual ~GroupedPieChartViewDelegate() = default;
};

// The base of the pie views.
class PieChartView : public ChartView {
    Q_OBJECT
public:
    using ChartView::ChartView;
};

class GroupedPieChartView : public PieChartView {
    Q_OBJECT
public:
    explicit GroupedPieChartView(const Rect& frame = {});

    void reloadData() override;
    QString fillData();

    std::shared_ptr<PieChartViewDataSource> dataSource() const { return m_dataSource; }
    void setDataSource(std::shared_ptr<PieChartViewDataSource> s) { m_dataSource = std::move(s); }
    QString currency() const { return m_currency; }
    Date fromDate() const { return m_fromDate; }
    void setFromDate(const Date& d) { m_fromDate = d; }
    Date toDate() const { return m_toDate; }
    void setToDate(const Date& d) { m_toDate = d; }
    GroupedPieChartViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(GroupedPieChartViewDelegate* d) { m_delegate = d; }

private:
    std::shared_ptr<PieChartViewDataSource> m_dataSource;
    QString m_currency;
    Date m_fromDate = Date::now();
    Date m_toDate = Date::now();
    GroupedPieChartViewDelegate* m_delegate = nullptr;
};
