#pragma once
// The top of the investment screen: the account's cash, market value, total
// value and today's change, and the price chart of its five largest holdings
// (by value, holdings with shares only). The labels follow every account,
// holding and transaction event; the chart reloads on holding events (and on
// changes of the account's own online bank account), coalesced to one reload
// per 0.3 s, from the price histories in the account's currency. A holding
// that takes manual prices is charted from them, its line spanning the chart;
// when a charted holding's price source turns (the quote service's answer
// about its history arrived), the chart reloads then, not at the next event.
// Main thread only; the delay runs on TLDelayedPerform's clock.
#include "app/toolkit/TLViewController.h"
#include "core/investments/StocksHelper.h"

#include <QJsonArray>
#include <memory>

class InvestmentAccount;
class InvestmentHolding;
class InvestmentSharesPricesChartView;
struct Notification;
namespace platform::ui {
class ProgressIndicator;
}

class TLInvestmentAccountSummaryVC : public TLViewController {
    Q_OBJECT
public:
    static constexpr int kChartedHoldings = 5;

    TLInvestmentAccountSummaryVC();
    ~TLInvestmentAccountSummaryVC() override;

    const std::shared_ptr<InvestmentAccount>& account() const { return account_; }
    void setAccount(const std::shared_ptr<InvestmentAccount>& account);
    void localize();
    // Refreshes the labels; the holding events (and the account's own online
    // account) also schedule a chart reload.
    void reloadData(const Notification* event);
    void reloadChartViewData();
    bool chartViewUpdateAlreadyScheduled() const { return scheduled_; }
    int chartReloadCount() const { return chartReloads_; }

    // The holdings charted, in their order: the largest by value, with shares.
    static std::vector<std::shared_ptr<InvestmentHolding>> chartedHoldings(const InvestmentAccount& account);
    // The chart's series: one entry per charted holding, {name, data: [[ms, price], ...]}.
    static QJsonArray seriesFor(const std::vector<std::shared_ptr<InvestmentHolding>>& holdings,
                                const QMap<QString, StockHistory>& histories, const Date& now);

    TextField* cashValueLabel() const { return cashValue_; }
    TextField* marketValueLabel() const { return marketValue_; }
    TextField* totalValueLabel() const { return totalValue_; }
    TextField* changeTodayLabel() const { return changeToday_; }
    TextField* cashTitleLabel() const { return cashTitle_; }
    InvestmentSharesPricesChartView* chartView() const { return chart_; }
    platform::ui::ProgressIndicator* loadingIndicator() const { return loading_; }

protected:
    View* buildView() override;
    void viewDidLoad() override;

private:
    void onEvent(const Notification& n);
    void scheduleChartReload();
    // Follows the price source of the holdings charted now, and only theirs.
    void followPriceSources(const std::vector<std::shared_ptr<InvestmentHolding>>& holdings);
    void stopFollowingPriceSources();

    std::shared_ptr<InvestmentAccount> account_;
    bool scheduled_ = false;
    int chartReloads_ = 0;
    // Answers of an earlier reload are dropped.
    quint64 reloadGeneration_ = 0;
    // The charted holdings with the price source their line was drawn from
    // (true: manual prices).
    std::vector<std::pair<std::weak_ptr<InvestmentHolding>, bool>> followed_;
    TextField* cashTitle_ = nullptr;
    TextField* cashValue_ = nullptr;
    TextField* marketTitle_ = nullptr;
    TextField* marketValue_ = nullptr;
    TextField* totalTitle_ = nullptr;
    TextField* totalValue_ = nullptr;
    TextField* changeTitle_ = nullptr;
    TextField* changeToday_ = nullptr;
    platform::ui::ProgressIndicator* loading_ = nullptr;
    InvestmentSharesPricesChartView* chart_ = nullptr;
};
