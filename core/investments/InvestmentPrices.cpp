// Holding prices: the manual-price days, the price choice, the online
// availability recheck and the refresh of an account's prices.
#include "core/investments/InvestmentPrices.h"

#include "core/foundation/DateHelper.h"
#include "core/investments/HoldingsRegistry.h"
#include "core/investments/InvestmentEntities.h"
#include "core/investments/InvestmentEvents.h"
#include "core/investments/StocksHelper.h"
#include "core/manager/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "platform/foundation/MainThread.h"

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

void InvestmentAccount::refreshHoldingsSharesPricesComplete(std::function<void()> complete)
{
    QStringList symbols;
    for (const auto& h : investmentHoldings())
        if (!h->symbol().isEmpty() && !symbols.contains(h->symbol()))
            symbols << h->symbol();
    std::weak_ptr<InvestmentAccount> weak = sharedAs<InvestmentAccount>();
    StocksHelper::defaultHelper()->getStocksInfoWithSymbolsArray(symbols, currencyName(), 0, [weak, complete](const StockQuotes& quotes) {
        auto account = weak.lock();
        TalloraManager* facade = TalloraManager::existingSharedManager();
        if (!account || account->isDeleted() || !facade)
            return;
        const Date now = Date::now();
        account->saveObjectDataXML();
        account->setLastUpdated(now);
        facade->postNotificationName(tallora_events::AccountInfoChanged, account);
        for (const auto& holding : account->investmentHoldings()) {
            const StockInfoPtr quote = quotes.value(holding->symbol());
            if (!quote || std::fabs(quote->pricePerShare() - holding->pricePerShare()) <= kPriceMoved)
                continue;
            holding->saveObjectDataXML();
            InvestmentPrices::applyPriceChoice(*holding, quote, now);
            facade->postNotificationName(investment_events::InvestmentHoldingChanged, holding);
        }
        facade->saveData();
        if (complete)
            complete();
    });
}
