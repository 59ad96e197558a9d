/*
 * Fills the summary strip of an investment account: four figures in labels at the left and a price
 * chart beside them. An event enters through onEvent, which rewrites the labels at once and, if it
 * concerns the chart, schedules a delayed reload. That reload picks the holdings, asks
 * StocksHelper for their histories and draws the answer in a callback, where a generation number
 * drops answers overtaken by a newer reload. The charted holdings are observed too, and a change
 * of their price source leads into the same delayed reload.
 */
#include "app/accounts/investments/TLInvestmentAccountSummaryVC.h"

#include "app/accounts/investments/InvestmentSharesPricesChartView.h"
#include "app/toolkit/TLDelayedPerform.h"
#include "core/foundation/DateHelper.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/InvestmentEntities.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/LinkedEntities.h"

#include <QJsonObject>
#include <QPointer>
#include <algorithm>
#include <cmath>

using namespace platform::ui;

namespace {

constexpr double kChartReloadDelay = 0.3;
constexpr double kDeletedHoldingDelay = 0.01;
// Holdings at or below this many shares, by absolute value, stay off the chart, so a rounding
// remainder of a sold position draws no line.
constexpr double kMinimumChartedShares = 0.00000001;
const QColor kUp(106, 196, 101);
const QColor kDown(243, 135, 113);
const QColor kDarkGrey(80, 84, 92);

QJsonArray point(const Date& date, double price)
{
    return QJsonArray{date.timeIntervalSince1970() * 1000.0, price};
}

// Used for the two end points that seriesFor adds to a manual line; the stored prices between them
// keep their own dates.
Date startOfDayInUTC(const Date& d)
{
    return DateHelper::convertDateToUTC(DateHelper::timelessDateFromDate(d));
}

} // namespace

TLInvestmentAccountSummaryVC::TLInvestmentAccountSummaryVC() : TLViewController(QStringLiteral("TLInvestmentAccountSummaryVC")) {}

TLInvestmentAccountSummaryVC::~TLInvestmentAccountSummaryVC()
{
    // Both registrations are keyed by this object. The holdings belong to the model and can
    // outlive the screen, so their observers have to be taken off as well.
    TalloraManager::removeObserver(this);
    stopFollowingPriceSources();
}

View* TLInvestmentAccountSummaryVC::buildView()
{
    const double w = 860, h = 200;
    auto* root = new TLView({0, 0, w, h});
    root->setBackgroundColor(Qt::white);
    // Four label pairs in a column at the left, the chart beside them.
    TextField** pairs[4][2] = {{&cashTitle_, &cashValue_}, {&marketTitle_, &marketValue_}, {&totalTitle_, &totalValue_},
                               {&changeTitle_, &changeToday_}};
    for (int i = 0; i < 4; ++i) {
        // The y axis points up: the cash pair gets y = 200 - 40 = 160, the change pair y = 40. The
        // value's frame runs from y - 7 to y + 16, exactly where its title starts.
        const double y = h - 40 - i * 40;
        auto* title = TextField::label(QString(), {16, y + 16, 200, 16});
        title->setFont(systemFont(11));
        title->setTextColor(QColor(110, 114, 120));
        title->setAutoresizingMask(View::MinYMargin);
        // Tall enough for the bold figure's descenders (a comma is not a point).
        auto* value = TextField::label(QString(), {16, y - 7, 200, 23});
        value->setFont(systemFont(14, true));
        value->setAutoresizingMask(View::MinYMargin);
        root->addSubview(title);
        root->addSubview(value);
        *pairs[i][0] = title;
        *pairs[i][1] = value;
    }
    chart_ = new InvestmentSharesPricesChartView({230, 4, w - 240, h - 8});
    chart_->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    root->addSubview(chart_);
    // Centred on the chart: the chart spans x 230 to 850, its middle is 540, and a spinner 24 wide
    // starts at 528. With all four margins flexible it stays in the middle as the chart grows.
    loading_ = new ProgressIndicator({230 + (w - 240) / 2 - 12, h / 2 - 12, 24, 24});
    loading_->setAutoresizingMask(View::MinXMargin | View::MaxXMargin | View::MinYMargin | View::MaxYMargin);
    root->addSubview(loading_);
    return root;
}

void TLInvestmentAccountSummaryVC::viewDidLoad()
{
    TLViewController::viewDidLoad();
    localize();
    using namespace tallora_events;
    for (const QString& event : {AccountInfoChanged, AccountBallanceChanged, InvestmentHoldingCreated, InvestmentHoldingChanged,
                                 InvestmentHoldingDeleted, TransactionCreated, TransactionChanged, TransactionDeleted, OnlineBankAccountChanged})
        TalloraManager::addObserver(this, event, &TLInvestmentAccountSummaryVC::onEvent);
    // No event is passed, so only the labels are filled; setAccount is what loads the chart for a
    // new account.
    reloadData(nullptr);
}

void TLInvestmentAccountSummaryVC::localize()
{
    // The label pointers are null until buildView has run; asking for the view first lets this be
    // called before the screen is shown.
    view();
    cashTitle_->setStringValue(LSTR(QStringLiteral("LBL_CASH")) + QLatin1Char(':'));
    marketTitle_->setStringValue(LSTR(QStringLiteral("LBL_MARKET_VALUE")) + QLatin1Char(':'));
    totalTitle_->setStringValue(LSTR(QStringLiteral("LBL_TOTAL_VALUE")) + QLatin1Char(':'));
    changeTitle_->setStringValue(LSTR(QStringLiteral("LBL_CHANGE")) + QLatin1Char(':'));
}

void TLInvestmentAccountSummaryVC::setAccount(const std::shared_ptr<InvestmentAccount>& account)
{
    const bool other = account != account_;
    // The old account's observers go here because followPriceSources, which would also drop them,
    // is not reached when the new account is null or deleted.
    if (other)
        stopFollowingPriceSources();
    account_ = account;
    reloadData(nullptr);
    // Setting the same account again refreshes the labels but spares the chart a new history
    // request.
    if (other)
        reloadChartViewData();
}

void TLInvestmentAccountSummaryVC::onEvent(const Notification& n)
{
    reloadData(&n);
    // The deleted holding still counts while its event is delivered: the
    // labels are read again once the deletion is through.
    if (n.name == tallora_events::InvestmentHoldingDeleted) {
        // The screen may be closed before the delay ends, hence the guarded pointer. The second
        // pass carries no event, so it does not schedule the chart again; the first pass has
        // already done that.
        QPointer<TLInvestmentAccountSummaryVC> self(this);
        TLDelayedPerform::perform(kDeletedHoldingDelay, [self] {
            if (self)
                self->reloadData(nullptr);
        });
    }
}

void TLInvestmentAccountSummaryVC::reloadData(const Notification* event)
{
    view();
    // Without a live account the labels keep their last texts.
    if (!account_ || account_->isDeleted())
        return;
    const QString c = account_->currencyName();
    const double cash = account_->ballance();
    const double market = account_->investmentHoldingsTotalCost();
    cashValue_->setStringValue(NumberFormatHelper::formatSideBarBalance(cash, c));
    marketValue_->setStringValue(NumberFormatHelper::formatSideBarBalance(market, c));
    totalValue_->setStringValue(NumberFormatHelper::formatSideBarBalance(cash + market, c));
    // The arrow and colour go by the sign of the unrounded figure: 1.5 reads "1.50%" with an up
    // arrow in green, -0.25 reads "-0.25%" with a down arrow in red, and exactly 0 has no arrow
    // and is grey.
    const double change = account_->totalChangeTodayPercents();
    QString text = QString::asprintf("%0.2f%%", change);
    if (change > 0) {
        text += QStringLiteral("\u2191");
        changeToday_->setTextColor(kUp);
    } else if (change < 0) {
        text += QStringLiteral("\u2193");
        changeToday_->setTextColor(kDown);
    } else {
        changeToday_->setTextColor(kDarkGrey);
    }
    changeToday_->setStringValue(text);

    if (!event)
        return;
    using namespace tallora_events;
    // Holding events count whichever account the holding belongs to, while an online account must
    // be the very object linked to this account. Transaction and balance events end here with the
    // labels alone refreshed.
    const bool holdingEvent = event->name == InvestmentHoldingCreated || event->name == InvestmentHoldingChanged ||
                              event->name == InvestmentHoldingDeleted;
    const bool ownOnlineAccount = event->name == OnlineBankAccountChanged && event->object && account_->onlineBankAccount() &&
                                  event->object == std::static_pointer_cast<Object>(account_->onlineBankAccount());
    if (!holdingEvent && !ownOnlineAccount)
        return;
    scheduleChartReload();
}

void TLInvestmentAccountSummaryVC::scheduleChartReload()
{
    // Any number of events within the delay make one reload.
    if (scheduled_)
        return;
    // The first request starts the clock and later ones do not extend it: requests at 0, 0.1 and
    // 0.25 s give one reload at 0.3 s, and one at 0.35 s starts a new wait.
    scheduled_ = true;
    QPointer<TLInvestmentAccountSummaryVC> self(this);
    TLDelayedPerform::perform(kChartReloadDelay, [self] {
        if (!self)
            return;
        self->reloadChartViewData();
        self->scheduled_ = false;
    });
}

std::vector<std::shared_ptr<InvestmentHolding>> TLInvestmentAccountSummaryVC::chartedHoldings(const InvestmentAccount& account)
{
    std::vector<std::shared_ptr<InvestmentHolding>> out;
    for (const auto& h : account.investmentHoldings())
        if (h && !h->isDeleted() && std::fabs(h->numberOfShares()) > kMinimumChartedShares)
            out.push_back(h);
    // The stable sort keeps the account's own order among equal values. Values 10, 50, 30, 20, 40,
    // 30 become 50, 40, 30, 30, 20, and the 10 is cut off below.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->totalPrice() > b->totalPrice(); });
    if (out.size() > size_t(kChartedHoldings))
        out.resize(size_t(kChartedHoldings));
    return out;
}

QJsonArray TLInvestmentAccountSummaryVC::seriesFor(const std::vector<std::shared_ptr<InvestmentHolding>>& holdings,
                                                   const QMap<QString, StockHistory>& histories, const Date& now)
{
    // The first day any history shows: manual lines start there, so that
    // they span the chart instead of stretching its axis back in time.
    std::optional<Date> firstDay;
    // Only quoted holdings set the first day; a symbol without an entry yields an empty history
    // and adds nothing.
    for (const auto& h : holdings) {
        if (h->allowPricePerShareManualUpdate())
            continue;
        for (const auto& q : histories.value(h->symbol()))
            if (q && q->date() && (!firstDay || *q->date() < *firstDay))
                firstDay = *q->date();
    }
    QJsonArray series;
    for (const auto& h : holdings) {
        QJsonArray data;
        if (h->allowPricePerShareManualUpdate()) {
            // The oldest price is read from the front and the latest from the back, so the manual
            // prices must come in date order. Prices dated after now are left out.
            std::vector<std::pair<Date, double>> days;
            for (const auto& [day, price] : h->manualHistoricalPricesPerShare())
                if (day <= now)
                    days.emplace_back(day, price);
            if (!days.empty()) {
                // If the quoted histories start on 1 March and the first manual price is 20 on 10
                // March, the line gets an extra point on 1 March at 20. An earlier manual price
                // keeps its own day as the start.
                const Date start = firstDay ? std::min(*firstDay, days.front().first) : days.front().first;
                data.append(point(startOfDayInUTC(start), days.front().second));
                for (const auto& [day, price] : days)
                    data.append(point(day, price));
                // The line ends today at the price the holding's row shows: a
                // trade sets that price without adding a manual one.
                const double current = h->pricePerShare();
                data.append(point(startOfDayInUTC(now), current > 0 ? current : days.back().second));
            }
        } else {
            const auto it = histories.constFind(h->symbol());
            // A quoted holding without history gets no entry, so the series can be shorter than
            // the list of holdings. A manual one without usable prices still gets an entry with
            // empty data.
            if (it == histories.constEnd() || it->empty())
                continue;
            for (const auto& q : *it)
                if (q && q->date())
                    data.append(point(*q->date(), q->pricePerShare()));
        }
        series.append(QJsonObject{{QStringLiteral("name"), h->symbol()}, {QStringLiteral("data"), data}});
    }
    return series;
}

void TLInvestmentAccountSummaryVC::reloadChartViewData()
{
    view();
    if (!account_ || account_->isDeleted())
        return;
    ++chartReloads_;
    // Each reload takes a new number, and the callback compares it with the latest one. A slow
    // answer for an earlier account or set of holdings is thereby ignored and leaves the spinner
    // to the newer request.
    const quint64 generation = ++reloadGeneration_;
    const auto holdings = chartedHoldings(*account_);
    QStringList symbols;
    for (const auto& h : holdings)
        symbols << h->symbol();
    // Observers are in place before the request goes out, so a price source that turns while it is
    // under way is noticed.
    followPriceSources(holdings);
    loading_->startAnimation();
    QPointer<TLInvestmentAccountSummaryVC> self(this);
    const QString currency = account_->currencyName();
    StocksHelper::defaultHelper()->getStocksInfoHistoryWithSymbolsArray(
        symbols, currency, [self, generation, holdings, currency](const QMap<QString, StockHistory>& histories) {
            if (!self || generation != self->reloadGeneration_)
                return;
            // The captured holdings are the ones the symbols were taken from, and the captured
            // currency is the one requested, so lines and unit match even if the account has
            // changed since.
            self->chart_->setSeries(seriesFor(holdings, histories, Date::now()), currency);
            self->chart_->reloadData();
            self->loading_->stopAnimation();
        });
}

void TLInvestmentAccountSummaryVC::followPriceSources(const std::vector<std::shared_ptr<InvestmentHolding>>& holdings)
{
    // Each reload comes through here; without this the observers would pile up on holdings that
    // stay charted.
    stopFollowingPriceSources();
    QPointer<TLInvestmentAccountSummaryVC> self(this);
    for (const auto& h : holdings) {
        followed_.emplace_back(h, h->allowPricePerShareManualUpdate());
        // The holding stores this callback, so a strong pointer inside it would keep the holding
        // alive for good.
        std::weak_ptr<InvestmentHolding> weak = h;
        h->addValueObserver(this, [self, weak](const QString& key) {
            if (!self || key != QLatin1String("allowPricePerShareManualUpdate"))
                return;
            auto holding = weak.lock();
            if (!holding)
                return;
            // The history flags are set one by one and again at each
            // recheck: only a turn of the source changes the line.
            for (auto& [followed, manual] : self->followed_) {
                if (followed.lock() != holding)
                    continue;
                const bool now = holding->allowPricePerShareManualUpdate();
                if (now != manual) {
                    manual = now;
                    // The delay matters here: the reload rebuilds followed_, which this loop is
                    // walking, and removes the observer that is now running.
                    self->scheduleChartReload();
                }
                return;
            }
        });
    }
}

void TLInvestmentAccountSummaryVC::stopFollowingPriceSources()
{
    for (const auto& [weak, manual] : followed_)
        if (auto h = weak.lock())
            h->removeValueObserver(this);
    followed_.clear();
}
