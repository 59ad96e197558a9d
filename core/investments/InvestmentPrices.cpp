// Holding prices: the manual-price days, the price choice, the online
// availability recheck and the refresh of an account's prices.
#include "core/investments/InvestmentPrices.h"

#include "core/foundation/DateHelper.h"
#include "core/investments/HoldingsRegistry.h"
#include "core/model/InvestmentEntities.h"
#include "core/investments/InvestmentEvents.h"
#include "core/investments/StocksHelper.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/AfterTimers.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "platform/foundation/MainThread.h"

#include <QElapsedTimer>
#include <atomic>
#include <cmath>

namespace {

constexpr double kFreshQuoteAge = 3600.0;
constexpr double kFreshHistoryAge = 259200.0;  // 3 days
constexpr double kYear = 31536000.0;
constexpr double kDay = 86400.0;
constexpr int kManualPricesBeforeLock = 10;
constexpr double kPriceMoved = 1e-5;

QString accountCurrency(const InvestmentHolding& holding)
{
    auto account = holding.investmentAccount<TLAccount>();
    return account ? account->currencyName() : QString();
}

// The latest manual day not later than target, among prices above 0 when positiveOnly.
OptionalDate closestManualDay(const ManualPrices& prices, const Date& target, bool positiveOnly)
{
    OptionalDate best;
    for (const auto& [day, price] : prices) {
        if (day > target)
            break;
        if (!positiveOnly || (price > 0 && std::isfinite(price)))
            best = day;
    }
    return best;
}

} // namespace

Date InvestmentPrices::dayKey(const Date& date)
{
    return DateHelper::convertDateToUTC(DateHelper::timelessDateFromDate(date));
}

void InvestmentPrices::applyPriceChoice(InvestmentHolding& holding, const StockInfoPtr& quote, const Date& now)
{
    const ManualPrices prices = holding.manualHistoricalPricesPerShare();
    const OptionalDate m = closestManualDay(prices, dayKey(now), true);
    const OptionalDate quoteDate = quote ? quote->date() : std::nullopt;
    const double quotePrice = quote ? quote->pricePerShare() : 0.0;
    if (m && quoteDate) {
        if (std::fabs(dayKey(*quoteDate).timeIntervalSinceDate(now)) >= std::fabs(m->timeIntervalSinceDate(now)))
            holding.setPricePerShare(prices.at(*m));
        else if (quotePrice > 0)
            holding.setPricePerShare(quotePrice);
    } else if (m) {
        holding.setPricePerShare(prices.at(*m));
    } else if (quoteDate && quotePrice > 0) {
        holding.setPricePerShare(quotePrice);
    }
}

std::optional<bool> InvestmentPrices::isStocksHistoryConsistent(const std::vector<StockInfoPtr>* history, const Date& now)
{
    if (!history)
        return std::nullopt;
    std::vector<Date> dates;
    dates.reserve(history->size());
    for (const auto& entry : *history)
        if (const auto d = entry->date())
            dates.push_back(DateHelper::timelessDateFromDate(*d));
    const Date yearAgo = now.dateByAddingTimeInterval(-kYear);
    std::vector<Date> recent;
    for (const auto& d : dates)
        if (d >= yearAgo)
            recent.push_back(d);
    const double span = recent.empty() ? 0.0 : recent.back().timeIntervalSinceDate(recent.front());
    const double days = std::floor(span / kDay) + 1;
    if (days * 0.5 > double(recent.size()))
        return std::nullopt;
    for (size_t i = 0; i + 1 < dates.size(); ++i)
        if (dates[i] > dates[i + 1])
            return false;
    return true;
}

OptionalDate InvestmentHolding::manualHistoricalPastDateClosestToDate(const Date& date) const
{
    return closestManualDay(manualHistoricalPricesPerShare(), InvestmentPrices::dayKey(date), false);
}

bool InvestmentHolding::allowPricePerShareManualUpdate() const
{
    const bool locked = isHistoricalPricesPerShareAvailableOnline().value_or(false) && isHistoricalPricesPerShareConsistent().value_or(false)
                        && manualHistoricalPricesPerShare().size() <= size_t(kManualPricesBeforeLock);
    return !locked;
}

void InvestmentHolding::recheckPricePerShareAvailableOnline()
{
    if (!platform::isMainThread())
        return;
    const QString sym = symbol();
    const Date now = Date::now();
    if (!HoldingsRegistry::takeRecheckTurn(*this, sym, now))
        return;
    auto helper = StocksHelper::defaultHelper();
    const QString currency = accountCurrency(*this);
    std::weak_ptr<InvestmentHolding> weak = sharedAs<InvestmentHolding>();

    const StockInfoPtr cached = helper->getStockInfoFromCache(sym, currency);
    if (cached && cached->date() && now.timeIntervalSinceDate(*cached->date()) <= kFreshQuoteAge) {
        setIsPricePerShareAvailableOnline(true);
    } else {
        helper->getStockInfoWithSymbol(sym, currency, [weak](const StockInfoPtr& quote) {
            if (auto h = weak.lock(); h && !h->isDeleted())
                h->setIsPricePerShareAvailableOnline(quote != nullptr);
        });
    }

    const StockHistory history = helper->getStocksInfoHistoryFromCache(sym);
    if (!history.empty() && history.back()->date() && now.timeIntervalSinceDate(*history.back()->date()) <= kFreshHistoryAge) {
        setIsHistoricalPricesPerShareAvailableOnline(true);
        setIsHistoricalPricesPerShareConsistent(InvestmentPrices::isStocksHistoryConsistent(&history, now));
    } else {
        helper->getStocksInfoHistoryWithSymbol(sym, currency, [weak](const StockHistory& fetched) {
            auto h = weak.lock();
            if (!h || h->isDeleted())
                return;
            h->setIsHistoricalPricesPerShareAvailableOnline(!fetched.empty());
            h->setIsHistoricalPricesPerShareConsistent(InvestmentPrices::isStocksHistoryConsistent(&fetched, Date::now()));
        });
    }
}

namespace {

// The longest a price refresh's answer holds the main loop in one turn.
// Every holding that takes a new price tells its observers at once (rows,
// panels, summary), so a large portfolio taken in one turn would hold the
// window; the rest of the answer waits for the next turn.
constexpr qint64 kRefreshTurnNs = 4'000'000;

void writeASyncDateText()
{
    DateHelper::dateFromSyncString(DateHelper::dateToSyncString(Date::now()));
}

// A refresh's answer takes the account's sync snapshot, whose record writes
// dates as sync texts. The first such text on the main thread builds its
// formatter and loads calendar, zone and locale data: several milliseconds,
// which the answer's turn would otherwise hold the window for. It is done in
// a turn of its own while the quotes load.
void prepareSyncDateTexts()
{
    static std::atomic<bool> started{false};
    if (started.exchange(true))
        return;
    loop_turns::afterTimers(writeASyncDateText);
}

// The answer of one price refresh, applied holding by holding in the
// account's order over as many loop turns as it takes, then saved once.
// It stops, saving nothing and calling nothing, when the account or the
// facade goes in between; a holding deleted in between is passed over.
class PricesAnswer : public std::enable_shared_from_this<PricesAnswer> {
public:
    PricesAnswer(const std::shared_ptr<InvestmentAccount>& account, TalloraManager* facade, StockQuotes quotes, const Date& now,
                 std::function<void()> complete)
        : m_account(account), m_facade(facade), m_quotes(std::move(quotes)), m_now(now), m_complete(std::move(complete))
    {
        for (const auto& h : account->investmentHoldings())
            m_holdings.push_back(h);
    }

    // Applies what fits in this turn (the clock started with the answer).
    void apply(const QElapsedTimer& turn)
    {
        auto account = m_account.lock();
        TalloraManager* facade = TalloraManager::existingSharedManager();
        if (!account || account->isDeleted() || !facade || facade != m_facade)
            return;
        while (m_next < m_holdings.size()) {
            if (auto holding = m_holdings[m_next].lock(); holding && !holding->isDeleted())
                applyTo(*facade, holding);
            ++m_next;
            if (m_next < m_holdings.size() && turn.nsecsElapsed() >= kRefreshTurnNs) {
                loop_turns::afterTimers([self = shared_from_this()] {
                    QElapsedTimer next;
                    next.start();
                    self->apply(next);
                });
                return;
            }
        }
        facade->saveData();
        if (m_complete)
            m_complete();
    }

private:
    void applyTo(TalloraManager& facade, const std::shared_ptr<InvestmentHolding>& holding)
    {
        const StockInfoPtr quote = m_quotes.value(holding->symbol());
        if (!quote || std::fabs(quote->pricePerShare() - holding->pricePerShare()) <= kPriceMoved)
            return;
        holding->saveObjectDataXML();
        InvestmentPrices::applyPriceChoice(*holding, quote, m_now);
        facade.postNotificationName(investment_events::InvestmentHoldingChanged, holding);
    }

    std::weak_ptr<InvestmentAccount> m_account;
    TalloraManager* m_facade;
    std::vector<std::weak_ptr<InvestmentHolding>> m_holdings;
    size_t m_next = 0;
    StockQuotes m_quotes;
    Date m_now;
    std::function<void()> m_complete;
};

} // namespace

void InvestmentAccount::refreshHoldingsSharesPricesComplete(std::function<void()> complete)
{
    QStringList symbols;
    for (const auto& h : investmentHoldings())
        if (!h->symbol().isEmpty() && !symbols.contains(h->symbol()))
            symbols << h->symbol();
    std::weak_ptr<InvestmentAccount> weak = sharedAs<InvestmentAccount>();
    prepareSyncDateTexts();
    StocksHelper::defaultHelper()->getStocksInfoWithSymbolsArray(symbols, currencyName(), 0, [weak, complete](const StockQuotes& quotes) {
        QElapsedTimer turn;
        turn.start();
        auto account = weak.lock();
        TalloraManager* facade = TalloraManager::existingSharedManager();
        if (!account || account->isDeleted() || !facade)
            return;
        const Date now = Date::now();
        account->saveObjectDataXML();
        account->setLastUpdated(now);
        facade->postNotificationName(tallora_events::AccountInfoChanged, account);
        std::make_shared<PricesAnswer>(account, facade, quotes, now, complete)->apply(turn);
    });
}
