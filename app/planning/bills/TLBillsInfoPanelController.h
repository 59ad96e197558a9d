#pragma once
// One read-out of the bills screen's bottom bar: the total of the scheduled
// expenses that fall due in a period the user picks (this week, this month,
// ... overdue), in the default currency. Occurrences already executed or
// skipped do not count; deposits and transfers never do. A missing exchange
// rate shows "no rate" rather than a partial total. Follows the scheduled
// transactions' events and a change of the local currency; "now" is the
// planning clock.
#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/Date.h"

class ScheduledTransactionHandler;
class TLIndicatorView;

class TLBillsInfoPanelController : public QObject {
    Q_OBJECT
public:
    static constexpr int kNoPeriod = 9;

    TLBillsInfoPanelController();
    ~TLBillsInfoPanelController() override;

    TLIndicatorView* panel() const { return panel_; }
    void setPanel(TLIndicatorView* panel);
    int timePeriod() const { return period_; }
    void setTimePeriod(int period);
    void updateBalanceLabel();

    // The due total of the period at now, in currency; none when a rate is missing.
    static std::optional<double> dueTotal(int period, const Date& now, const QString& currency,
                                          const std::vector<std::shared_ptr<ScheduledTransactionHandler>>& schedules);
    // The panel's two texts as they are now.
    QString titleText() const { return title_; }
    QString valueText() const { return value_; }

private:
    QPointer<TLIndicatorView> panel_;
    int period_ = kNoPeriod;
    QString title_;
    QString value_;
};
