#pragma once
// The bar chart of a category, payee or tag report: one bar per top-level
// group; a click on a group with subgroups opens their bars, level by level,
// and the back control (or Backspace, Escape) goes up again.
#include "app/reports/charts/ChartView.h"
#include "platform/foundation/Date.h"

#include <memory>

class DrilldownViewDataSource;

class DrilldownBarChartView : public ChartView {
    Q_OBJECT
public:
    explicit DrilldownBarChartView(const Rect& frame = {});

    void reloadData() override;
    QString fillData();

    std::shared_ptr<DrilldownViewDataSource> dataSource() const { return m_dataSource; }
    void setDataSource(std::shared_ptr<DrilldownViewDataSource> s) { m_dataSource = std::move(s); }
    Date fromDate() const { return m_fromDate; }
    void setFromDate(const Date& d) { m_fromDate = d; }
    Date toDate() const { return m_toDate; }
    void setToDate(const Date& d) { m_toDate = d; }

private:
    std::shared_ptr<DrilldownViewDataSource> m_dataSource;
    Date m_fromDate = Date::now();
    Date m_toDate = Date::now();
};
