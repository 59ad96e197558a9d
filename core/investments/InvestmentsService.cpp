/*
 * Enters, edits, moves and deletes investment trades and keeps the share counts, prices and class
 * fields of the affected holdings in step with them. Buying and selling run through trade(), which
 * finds or creates the holding, records the transaction through createTrade(), posts the events
 * and saves once. Editing goes through edit(), which either changes the trade and its holding in
 * place or deletes the trade and enters a new one through trade(). The create methods post their
 * events but leave share counts of existing trades' holdings and saving to the caller. Prices are
 * settled against the quote cache, and a fresh fetch is started only by a refresh.
 */
#include "core/investments/InvestmentsService.h"

#include "core/foundation/Logging.h"
#include "core/model/InvestmentEntities.h"
#include "core/investments/InvestmentEvents.h"
#include "core/investments/InvestmentPrices.h"
#include "core/investments/StocksHelper.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/DataAccessor.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"

#include <cmath>

namespace {

using investment_events::InvestmentHoldingChanged;
using investment_events::InvestmentHoldingCreated;
using investment_events::InvestmentHoldingDeleted;
using tallora_events::AccountInfoChanged;
using tallora_events::TransactionChanged;
using tallora_events::TransactionCreated;

// May be null when no manager exists, so the callers check it before they touch any object.
TalloraManager* facade()
{
    return TalloraManager::existingSharedManager();
}

// Only NaN and infinities fail; zero and negative figures pass.
bool finite(double shares, double price, double commission)
{
    return std::isfinite(shares) && std::isfinite(price) && std::isfinite(commission);
}

// True tells the caller to give up. It has to be asked before the first change: a NaN added to a
// share count would stay there through later additions and spread into value and cost. Callers
// with a single figure to check pass 0 for the others.
bool refused(double shares, double price, double commission, const char* operation)
{
    if (finite(shares, price, commission))
        return false;
    logMessage("General", LogLevel::Warning, "Investment %@ refused: shares, price and commission must be numbers", QString::fromLatin1(operation));
    return true;
}

// The figures a trade is entered or edited with: a buy pays the shares and
// the commission, a sell receives the shares less the commission.
void setTradeFigures(InvestmentTransaction& t, bool isBuy, const QString& desc, const Date& date, double shares, double price,
                     double commission)
{
    t.setDesc(desc);
    t.setDate(date);
    t.setNumberOfShares(shares);
    t.setPricePerShare(price);
    t.setFee(commission);
    // The sign is the cash flow of the account: 10 shares at 20 with a commission of 5 give -205
    // for a buy and 195 for a sell.
    const double amount = isBuy ? -(shares * price) - commission : shares * price - commission;
    t.setAmount(amount);
    // Both amounts are equal because a trade is kept in its account's own currency, which
    // createTrade also sets as the original currency.
    t.setOriginalAmount(amount);
}

} // namespace

// Registers the valuation for the InvestmentAccount class as a whole, not for one account. The
// function is static, so the registration does not tie accounts to this instance. A null quotes
// helper is accepted; the default helper is then looked up at each use.
InvestmentsService::InvestmentsService(std::shared_ptr<StocksHelper> quotes)
    : m_quotes(std::move(quotes))
{
    InvestmentAccount::setHoldingsValuation(&InvestmentsService::holdingsValue);
}

// Null when no investments subsystem is registered or when it is of another type.
std::shared_ptr<InvestmentsService> InvestmentsService::shared()
{
    return std::dynamic_pointer_cast<InvestmentsService>(FacadeSubsystems::investments());
}

// Looks in the cache only and starts no fetch, so false means no quote at hand, not an unknown
// symbol. The currency is part of the lookup; without an account it is an empty text.
bool InvestmentsService::hasCachedQuote(const std::shared_ptr<InvestmentAccount>& account, const QString& symbol) const
{
    auto quotes = m_quotes ? m_quotes : StocksHelper::defaultHelper();
    return quotes->getStockInfoFromCache(symbol.toUpper(), account ? account->currencyName() : QString()) != nullptr;
}

// The market value of the holdings, in the form that the valuation hook set in the constructor
// takes.
double InvestmentsService::holdingsValue(const InvestmentAccount& account)
{
    return account.investmentHoldingsTotalCost();
}

// ---------------------------------------------------------------------------
// Creating holdings and trades (the caller saves)

std::shared_ptr<InvestmentHolding> InvestmentsService::createInvestmentHoldingForAccount(
    const std::shared_ptr<InvestmentAccount>& account, const QString& assetClass, const QString& holdingType, const QString& desc,
    const QString& cusip, const QString& symbol, double numberOfShares, double pricePerShare)
{
    // A holding the account already has for this symbol is reused and its fields are overwritten,
    // not added to: with 10 shares held, a call with 3 leaves 3. The created event is posted in
    // that case too. trade() therefore comes here only after its own lookup found nothing.
    TalloraManager* f = facade();
    if (!f || refused(numberOfShares, pricePerShare, 0, "holding"))
        return nullptr;
    auto holding = account ? account->investmentHoldingForSymbol(symbol) : nullptr;
    if (!holding) {
        holding = f->dataAccessor()->createManagedObject<InvestmentHolding>();
        if (!holding)
            return nullptr;
        // An identity the new object already carries is kept.
        if (holding->GID().isEmpty())
            holding->setGID(GIDGenerator::generateGID());
        // Attached first, so that the recheck the symbol starts asks in the account's currency.
        if (account)
            holding->setInvestmentAccount(account);
    }
    holding->setAssetClass(assetClass);
    holding->setHoldingType(holdingType);
    holding->setDesc(desc);
    holding->setCusip(cusip);
    holding->setSymbol(symbol);
    holding->setNumberOfShares(numberOfShares);
    holding->setPricePerShare(pricePerShare);
    // A flag that is already true is left alone; otherwise the quote cache decides. trade() reads
    // the flag right after this to decide whether the holding needs a first manual price.
    if (!holding->isPricePerShareAvailableOnline())
        holding->setIsPricePerShareAvailableOnline(hasCachedQuote(account, symbol));
    if (account)
        holding->setInvestmentAccount(account);
    f->postNotificationName(InvestmentHoldingCreated, holding);
    return holding;
}

// Records the transaction only: the holding is linked but its share count is not changed, and
// nothing is saved. trade() does both around this call.
std::shared_ptr<InvestmentTransaction> InvestmentsService::createTrade(Side side, const QString& gid,
                                                                       const std::shared_ptr<InvestmentAccount>& account,
                                                                       const std::shared_ptr<InvestmentHolding>& holding,
                                                                       const QString& symbol, const QString& desc, const Date& date,
                                                                       double shares, double price, double commission)
{
    TalloraManager* f = facade();
    if (!f || refused(shares, price, commission, "trade"))
        return nullptr;
    std::shared_ptr<InvestmentTransaction> t;
    if (side == Side::Buy)
        t = f->dataAccessor()->createManagedObject<InvestmentBuyTransaction>();
    else
        t = f->dataAccessor()->createManagedObject<InvestmentSellTransaction>();
    if (!t)
        return nullptr;
    // A GID from the caller is kept, so a trade can be entered under a known identity; an empty
    // one gets a new GID.
    t->setGID(gid.isEmpty() ? GIDGenerator::generateGID() : gid);
    t->setSymbol(symbol);
    setTradeFigures(*t, side == Side::Buy, desc, date, shares, price, commission);
    t->setOriginalCurrency(account ? account->currencyName() : QString());
    t->setInvestmentHolding(holding);
    t->setStatus(TransactionStatus::Cleared);
    // Joining last moves the account's cached balance by the (cleared) amount.
    if (account)
        account->addTransactionsHistoryObject(t);
    // Posted after the trade has joined the account, so that observers find it there with its
    // final figures.
    f->postNotificationName(TransactionCreated, t);
    return t;
}

// Unlike buyInvestmentsShares, this neither raises the holding's share count nor saves; a caller
// that uses it directly has to do both.
std::shared_ptr<InvestmentTransaction> InvestmentsService::createInvestmentBuyTransactionForInvestmentWithGID(
    const QString& gid, const std::shared_ptr<InvestmentAccount>& account, const std::shared_ptr<InvestmentHolding>& holding,
    const QString& symbol, const QString& desc, const Date& date, double numberOfShares, double pricePerShare, double commission)
{
    return createTrade(Side::Buy, gid, account, holding, symbol, desc, date, numberOfShares, pricePerShare, commission);
}

// The sell counterpart, with the same duties left to the caller: lowering the share count and
// saving.
std::shared_ptr<InvestmentTransaction> InvestmentsService::createInvestmentSellTransactionForInvestmentWithGID(
    const QString& gid, const std::shared_ptr<InvestmentAccount>& account, const std::shared_ptr<InvestmentHolding>& holding,
    const QString& symbol, const QString& desc, const Date& date, double numberOfShares, double pricePerShare, double commission)
{
    return createTrade(Side::Sell, gid, account, holding, symbol, desc, date, numberOfShares, pricePerShare, commission);
}

// ---------------------------------------------------------------------------
// Buying and selling

ObjectPtr InvestmentsService::trade(Side side, const std::shared_ptr<InvestmentAccount>& account, const QString& transactionGID,
                                    const QString& desc, const QString& assetClass, const QString& holdingType, const QString& cusip,
                                    const Date& date, const QString& symbol, double shares, double price, double commission)
{
    // All refusals come before the first change, so a call with bad figures or no account leaves
    // the data as it was.
    TalloraManager* f = facade();
    if (!f || !account || refused(shares, price, commission, side == Side::Buy ? "buy" : "sell"))
        return nullptr;
    auto holding = account->investmentHoldingForSymbol(symbol);
    // Remembered now because holding is filled in below, and a new holding already contains the
    // bought shares while an existing one needs them added.
    const bool created = !holding;
    if (holding && side == Side::Buy) {
        // The snapshot is taken before the share count moves, as in the sell branch below and in
        // edit().
        holding->saveObjectDataXML();
        holding->setNumberOfShares(holding->numberOfShares() + shares);
        // A cached quote outranks the price paid; only without one does the trade set the
        // holding's price.
        if (!hasCachedQuote(account, symbol))
            holding->setPricePerShare(price);
    }
    if (created) {
        // A buy creates the holding with its shares already counted. A sell starts it at 0 and
        // subtracts further down, so selling 5 of a symbol not held ends at -5. The descriptive
        // fields go in empty: type, class and CUSIP are set below, while desc belongs to the trade
        // and is not copied to the holding.
        holding = createInvestmentHoldingForAccount(account, QString(), QString(), QString(), QString(), symbol,
                                                    side == Side::Buy ? shares : 0.0, price);
        if (!holding)
            return nullptr;
        // A symbol the quote service does not know starts its prices at the trade.
        if (!holding->isPricePerShareAvailableOnline())
            holding->setManualHistoricalPricesPerShare({{InvestmentPrices::dayKey(date), price}});
    }
    auto t = createTrade(side, transactionGID, account, holding, symbol, desc, date, shares, price, commission);
    if (side == Side::Buy) {
        if (created)
            holding->saveObjectDataXML();
    } else {
        holding->saveObjectDataXML();
        // Selling more than is held leaves a short (negative) position.
        holding->setNumberOfShares(holding->numberOfShares() - shares);
    }
    // These apply to existing holdings too, so the latest trade's values replace the earlier ones,
    // even with empty texts.
    holding->setHoldingType(holdingType);
    holding->setAssetClass(assetClass);
    holding->setCusip(cusip);
    // The sell's counterpart to the price step of a buy: a quote in the cache keeps precedence
    // over the sale price.
    if (side == Side::Sell && !hasCachedQuote(account, symbol))
        holding->setPricePerShare(price);
    if (side == Side::Buy)
        account->saveObjectDataXML();
    // The events go out once shares, fields and price are all set, so that observers do not read a
    // half-updated holding; the single save follows them.
    f->postNotificationName(InvestmentHoldingChanged, holding);
    f->postNotificationName(AccountInfoChanged, account);
    f->saveData();
    // A batch that holds saving (a sync update, an import) holds the price
    // refresh too: its answer would save in the middle of the batch. The
    // periodic refresh brings the prices.
    if (side == Side::Buy && f->isDataSavingEnabled())
        account->refreshHoldingsSharesPricesComplete({});
    return t;
}

// Null when the figures are not finite or the account or manager is missing. Otherwise the holding
// is updated, everything is saved and, unless saving is on hold, a price refresh is started.
ObjectPtr InvestmentsService::buyInvestmentsShares(const std::shared_ptr<InvestmentAccount>& account, const QString& transactionGID,
                                                   const QString& desc, const QString& assetClass, const QString& holdingType,
                                                   const QString& cusip, const Date& date, const QString& sharesSymbol,
                                                   double numberOfShares, double pricePerShare, double commission)
{
    return trade(Side::Buy, account, transactionGID, desc, assetClass, holdingType, cusip, date, sharesSymbol, numberOfShares,
                 pricePerShare, commission);
}

// Starts no price refresh, unlike a buy. The amount sold is not checked against the amount held.
ObjectPtr InvestmentsService::sellInvestmentsShares(const std::shared_ptr<InvestmentAccount>& account, const QString& transactionGID,
                                                    const QString& desc, const QString& assetClass, const QString& holdingType,
                                                    const QString& cusip, const Date& date, const QString& sharesSymbol,
                                                    double numberOfShares, double pricePerShare, double commission)
{
    return trade(Side::Sell, account, transactionGID, desc, assetClass, holdingType, cusip, date, sharesSymbol, numberOfShares,
                 pricePerShare, commission);
}

// ---------------------------------------------------------------------------
// Editing trades

std::shared_ptr<InvestmentTransaction> InvestmentsService::edit(Side side, const std::shared_ptr<InvestmentTransaction>& t,
                                                                const std::shared_ptr<InvestmentAccount>& account, const QString& desc,
                                                                const QString& assetClass, const QString& holdingType,
                                                                const QString& cusip, const Date& date, const QString& symbol,
                                                                double shares, double price, double commission)
{
    TalloraManager* f = facade();
    if (!f || !t || refused(shares, price, commission, "edit"))
        return nullptr;
    // side is what the trade is to be after the edit, so a mismatch with its present type means
    // switching between buy and sell.
    const bool otherSide = side == Side::Buy ? t->type() == TransactionKind::InvestmentSell : t->type() == TransactionKind::InvestmentBuy;
    auto tradeAccount = t->account<InvestmentAccount>();
    // Letter case alone does not make a different symbol. The account has to be the very same
    // object.
    const bool inPlace = !otherSide && symbol.compare(t->symbol(), Qt::CaseInsensitive) == 0 && account == tradeAccount;
    if (!inPlace) {
        // Another account, symbol or side: the trade goes and a new one is entered.
        f->deleteTransactionWithBalanceRecalculation(t);
        // The replacement gets a new GID because none is passed. Callers have to go on with the
        // returned trade, as the one they passed in has been deleted.
        auto made = trade(side, account, QString(), desc, assetClass, holdingType, cusip, date, symbol, shares, price, commission);
        return std::dynamic_pointer_cast<InvestmentTransaction>(made);
    }

    // The trade's own link comes first; the symbol lookup serves trades without one. If neither
    // finds a holding, only the trade itself is changed.
    auto holding = t->investmentHolding();
    if (!holding && tradeAccount)
        holding = tradeAccount->investmentHoldingForSymbol(t->symbol());
    if (holding) {
        holding->saveObjectDataXML();
        // Has to be worked out before setTradeFigures overwrites the old share count. Raising a
        // trade from 10 to 12 shares gives 2: a buy adds 2 to the holding, a sell takes 2 away.
        const double delta = shares - t->numberOfShares();
        holding->setNumberOfShares(holding->numberOfShares() + (side == Side::Buy ? delta : -delta));
        holding->setCusip(cusip);
        holding->setHoldingType(holdingType);
        holding->setAssetClass(assetClass);
        if (!hasCachedQuote(tradeAccount, t->symbol()))
            holding->setPricePerShare(price);
    }
    // Like the holding's, this snapshot precedes the new figures.
    t->saveObjectDataXML();
    setTradeFigures(*t, side == Side::Buy, desc, date, shares, price, commission);
    // The amount changed without the trade leaving or joining the account, so the cached balance
    // was not moved along as it is in createTrade and has to be dropped.
    if (tradeAccount)
        tradeAccount->invalidateBalanceCache();
    f->postNotificationName(TransactionChanged, t);
    // The holding and account events are skipped when no holding was found; the trade's own event
    // has gone out either way.
    if (holding) {
        f->postNotificationName(InvestmentHoldingChanged, holding);
        f->postNotificationName(AccountInfoChanged, holding->investmentAccount<InvestmentAccount>());
    }
    f->saveData();
    return t;
}

// The method chosen fixes the resulting side: a sell passed in here is deleted and entered again
// as a buy.
std::shared_ptr<InvestmentTransaction> InvestmentsService::editInvestmentsBuyTransaction(
    const std::shared_ptr<InvestmentTransaction>& trade, const std::shared_ptr<InvestmentAccount>& account, const QString& desc,
    const QString& assetClass, const QString& holdingType, const QString& cusip, const Date& date, const QString& sharesSymbol,
    double numberOfShares, double pricePerShare, double commission)
{
    return edit(Side::Buy, trade, account, desc, assetClass, holdingType, cusip, date, sharesSymbol, numberOfShares, pricePerShare,
                commission);
}

// The reverse holds here: a buy passed in is replaced by a new sell.
std::shared_ptr<InvestmentTransaction> InvestmentsService::editInvestmentsSellTransaction(
    const std::shared_ptr<InvestmentTransaction>& trade, const std::shared_ptr<InvestmentAccount>& account, const QString& desc,
    const QString& assetClass, const QString& holdingType, const QString& cusip, const Date& date, const QString& sharesSymbol,
    double numberOfShares, double pricePerShare, double commission)
{
    return edit(Side::Sell, trade, account, desc, assetClass, holdingType, cusip, date, sharesSymbol, numberOfShares, pricePerShare,
                commission);
}

// ---------------------------------------------------------------------------
// Prices, cost basis, deletion

void InvestmentsService::updateInvestmentHoldingAddManualPricePerShare(const std::shared_ptr<InvestmentHolding>& holding,
                                                                       std::optional<double> price, const OptionalDate& date)
{
    // A missing price or date makes the call do nothing. A price of 0 or below is stored under its
    // day, but the price choice passes over it.
    TalloraManager* f = facade();
    if (!f || !holding || !price || !date || refused(0, *price, 0, "manual price"))
        return;
    ManualPrices prices = holding->manualHistoricalPricesPerShare();
    // Times on the same local day share one key, so a price entered at 17:00 replaces the one
    // entered at 9:00.
    prices[InvestmentPrices::dayKey(*date)] = *price;
    holding->setManualHistoricalPricesPerShare(prices);
    auto account = holding->investmentAccount<InvestmentAccount>();
    auto quotes = m_quotes ? m_quotes : StocksHelper::defaultHelper();
    // Storing a price does not mean it is used. On a UTC clock at 15:00, a quote of today is 15
    // hours away and a manual price for yesterday 39, so the quote stays; a manual price for today
    // ties with it and wins. Only the cached quote is considered, so no fetch delays the entry.
    InvestmentPrices::applyPriceChoice(*holding, quotes->getStockInfoFromCache(holding->symbol(), account ? account->currencyName() : QString()),
                                       Date::now());
    f->postNotificationName(InvestmentHoldingChanged, holding);
    f->saveData();
}

void InvestmentsService::updateInvestmentHoldingSetCostBasis(const std::shared_ptr<InvestmentHolding>& holding,
                                                             std::optional<double> costBasis)
{
    TalloraManager* f = facade();
    if (!f || !holding || !costBasis || refused(0, *costBasis, 0, "cost basis"))
        return;
    holding->saveObjectDataXML();
    // The brackets hold the part that comes from the trades, and the missing-shares part is set to
    // make up the difference. With 375 from trades and 400 wanted, it becomes 25; asking for 380
    // later gives 380 - (400 - 25) = 5.
    holding->setCostBasisOfMissingOBShares(*costBasis - (holding->costBasis() - holding->costBasisOfMissingOBShares()));
    f->postNotificationName(InvestmentHoldingChanged, holding);
    f->saveData();
}

// Without deleteTrades the transactions are not deleted along with the holding. False means a
// missing manager or holding, or else is the answer of the final save.
bool InvestmentsService::deleteInvestmentHoldingDeleteTrades(const std::shared_ptr<InvestmentHolding>& holding, bool deleteTrades)
{
    TalloraManager* f = facade();
    if (!f || !holding)
        return false;
    if (deleteTrades) {
        // Collected into a list of its own first, in the base type that deleteTransactions takes,
        // so the holding's trades are not walked while they are being deleted.
        std::vector<std::shared_ptr<Transaction>> trades;
        for (const auto& t : holding->investmentTransactions())
            trades.push_back(t);
        if (!trades.empty())
            f->deleteTransactions(trades);
    }
    // Posted before the deletion, while observers can still read the holding.
    f->postNotificationName(InvestmentHoldingDeleted, holding);
    f->dataAccessor()->deleteManagedObject(holding);
    return f->saveData();
}

// An object that is not a holding becomes null in the cast and nothing is deleted. The outcome of
// the save is not passed on.
void InvestmentsService::deleteInvestmentHolding(const ObjectPtr& holding, bool deleteTrades)
{
    deleteInvestmentHoldingDeleteTrades(std::dynamic_pointer_cast<InvestmentHolding>(holding), deleteTrades);
}

// A move is an edit that changes only the account. For another account, edit() deletes the trade
// and enters it anew there, so object is no longer the moved trade afterwards; for the same
// account it is rewritten in place.
bool InvestmentsService::moveInvestmentTrade(const ObjectPtr& object, const ObjectPtr& target)
{
    auto t = std::dynamic_pointer_cast<InvestmentTransaction>(object);
    auto account = std::dynamic_pointer_cast<InvestmentAccount>(target);
    if (!t || !account)
        return false;
    const Side side = t->type() == TransactionKind::InvestmentBuy ? Side::Buy : Side::Sell;
    auto holding = t->investmentHolding();
    // Read from the old holding and handed on because trade() overwrites these fields on the
    // target's holding; empty values here would blank them.
    const QString assetClass = holding ? holding->assetClass() : QString();
    const QString holdingType = holding ? holding->holdingType() : QString();
    const QString cusip = holding ? holding->cusip() : QString();
    // A trade without a date is dated now by the move.
    return edit(side, t, account, t->desc(), assetClass, holdingType, cusip, t->date().value_or(Date::now()), t->symbol(),
                t->numberOfShares(), t->pricePerShare(), t->fee()) != nullptr;
}

// Objects that are not investment accounts are ignored. No completion is passed, so the caller is
// not told when the prices arrive.
void InvestmentsService::refreshHoldingsSharesPrices(const ObjectPtr& investmentAccount)
{
    if (auto account = std::dynamic_pointer_cast<InvestmentAccount>(investmentAccount))
        account->refreshHoldingsSharesPricesComplete({});
}

// Rekeys the manual prices of the stored holdings, then drops the cached price history. The old
// keys must still be local midnights: west of UTC, a key that is already a UTC midnight falls on
// the previous local day and would move back by one. Saving is left to the caller.
void InvestmentsService::moveManualPriceDatesToUTC()
{
    TalloraManager* f = facade();
    if (!f)
        return;
    auto context = f->dataAccessor()->managedObjectContext();
    for (const auto& object : context->executeFetchRequest(FetchRequest(InvestmentHolding::entityName()))) {
        auto holding = std::dynamic_pointer_cast<InvestmentHolding>(object);
        if (!holding)
            continue;
        const ManualPrices prices = holding->manualHistoricalPricesPerShare();
        if (prices.empty())
            continue;
        // Built as a new map because the keys themselves change. Old keys that fall on the same
        // day merge, and the later one's price is kept.
        ManualPrices moved;
        for (const auto& [day, price] : prices)
            moved[InvestmentPrices::dayKey(day)] = price;
        // Holdings whose keys come out the same are not written to.
        if (moved != prices)
            holding->setManualHistoricalPricesPerShare(moved);
    }
    (m_quotes ? m_quotes : StocksHelper::defaultHelper())->deleteStocksHistoricalCacheData();
}
