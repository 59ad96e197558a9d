#pragma once
// The investment entities: a holding (one symbol in one investment account),
// the two trade kinds that change its shares, and the stored history of an
// account's value.
//
// A holding values itself on demand: market value, average cost basis, gain
// and change. The cost basis walks every trade and the non-investment gain
// every transaction of the account, so both are cached on the loaded object
// and dropped by a transaction event that concerns the holding (see
// HoldingsRegistry.h) or by a change of the missing-share cost. Observers of
// a value hear of it when a value it depends on changes:
//   totalPrice     <- numberOfShares, pricePerShare
//   gain           <- numberOfShares, pricePerShare, costBasis, nonInvestmentTransactionsGain
//   changePercents <- gain, costBasis, numberOfShares, pricePerShare
//   allowPricePerShareManualUpdate <- the two history flags, manualHistoricalPricesPerShare
// Main thread only for everything that caches, observes or starts timers.
#include "core/model/Transaction.h"

#include <map>
#include <optional>

class InvestmentAccount;
class InvestmentTransaction;

// Manual prices: the day key (Holding price rules, InvestmentPrices.h) to a
// price per share in the account's currency.
using ManualPrices = std::map<Date, double>;

class InvestmentHolding : public SyncObject {
public:
    TL_ENTITY(InvestmentHolding, "InvestmentHolding")
    TL_TO_ONE(InvestmentAccount, investmentAccount, setInvestmentAccount)
    TL_TO_MANY(InvestmentTransaction, investmentTransactions, InvestmentTransactions)
    TL_STRING(desc, setDesc)
    TL_STRING(assetClass, setAssetClass)
    TL_STRING(holdingType, setHoldingType)
    TL_STRING(cusip, setCusip)
    TL_BOOL(isFromOnlineBanking, setIsFromOnlineBanking)
    TL_BOOL(isPricePerShareAvailableOnline, setIsPricePerShareAvailableOnline)

    ~InvestmentHolding() override;

    // Kept and read in upper case; setting it rechecks the quote service at once.
    QString symbol() const;
    void setSymbol(const QString& symbol);
    double numberOfShares() const;
    void setNumberOfShares(double shares);
    double pricePerShare() const;
    void setPricePerShare(double price);
    double costBasisOfMissingOBShares() const;
    // Stores the value and recomputes the cost basis at once.
    void setCostBasisOfMissingOBShares(double cost);
    ManualPrices manualHistoricalPricesPerShare() const;
    void setManualHistoricalPricesPerShare(const ManualPrices& prices);

    int syncObjectType() const override { return 19; }
    QString objectDataXML() const override;

    // numberOfShares x pricePerShare.
    double totalPrice() const;
    // Average-cost basis of the current position, cached.
    double costBasis();
    // Sum of the account's expenses, incomes and refunds tagged with the symbol, cached.
    double nonInvestmentTransactionsGain();
    double gain();
    // gain / |costBasis| as a fraction; 0 for a cost basis of exactly 0.
    double changePercents();
    // The caches, dropped by the events that concern the holding.
    void dropCachedCostBasis() { m_costBasisCachedValue.reset(); }
    void dropCachedNonInvestmentGain() { m_nonInvestmentGainCachedValue.reset(); }
    bool hasCachedCostBasis() const { return m_costBasisCachedValue.has_value(); }

    // Device-local flags in the standard user defaults, keyed by GID; nothing reads as false.
    std::optional<bool> isHistoricalPricesPerShareAvailableOnline() const;
    void setIsHistoricalPricesPerShareAvailableOnline(std::optional<bool> flag);
    std::optional<bool> isHistoricalPricesPerShareConsistent() const;
    void setIsHistoricalPricesPerShareConsistent(std::optional<bool> flag);
    // The flags reach the defaults file together a quarter second after the
    // first change (a refresh sets two per holding); reads answer the pending
    // values meanwhile. This writes the pending ones at once (at quit, or
    // before the defaults folder changes).
    static void writePendingHistoryFlags();
    // False only when the history is available and consistent and at most 10 manual prices exist.
    bool allowPricePerShareManualUpdate() const;
    // The latest manual-price day not later than the day of date.
    OptionalDate manualHistoricalPastDateClosestToDate(const Date& date) const;
    // Rechecks whether the quote service knows the symbol and its history
    // (main thread only; at most once per holding and symbol per hour).
    void recheckPricePerShareAvailableOnline();

    // The 17 holding type names, in their fixed order.
    static const QStringList& investmentHoldingTypes();

    // Value observers: fn hears the name of every value that changed.
    using ValueObserver = std::function<void(const QString& key)>;
    void addValueObserver(const void* owner, ValueObserver fn);
    void removeValueObserver(const void* owner);

    void awakeFromInsert() override;
    void awakeFromFetch() override;

    // What lives with the loaded object (event registration, timers); dropped with it.
    void setAttachment(std::shared_ptr<void> attachment) { m_attachment = std::move(attachment); }

private:
    void notifyChanged(const QString& key);
    void notifyWithDependents(const QString& key);

    std::optional<double> m_costBasisCachedValue;
    std::optional<double> m_nonInvestmentGainCachedValue;
    std::vector<std::pair<const void*, ValueObserver>> m_observers;
    std::shared_ptr<void> m_attachment;
};

// The common parent of buys and sells: a transaction of the investment
// account whose amount is its cash effect and whose fee is the commission.
class InvestmentTransaction : public Transaction {
public:
    TL_ENTITY(InvestmentTransaction, "InvestmentTransaction")
    TL_DOUBLE(numberOfShares, setNumberOfShares)
    TL_DOUBLE(pricePerShare, setPricePerShare)
    TL_STRING(symbol, setSymbol)
    TL_TO_ONE(InvestmentHolding, investmentHolding, setInvestmentHolding)

protected:
    QString tradeRecord(const QString& typeText) const;
};

class InvestmentBuyTransaction : public InvestmentTransaction {
public:
    TL_ENTITY(InvestmentBuyTransaction, "InvestmentBuyTransaction")
    static QString typeText() { return QStringLiteral("Investment buy transaction"); }
    int type() const override { return 32; }
    QString objectDataXML() const override { return tradeRecord(typeText()); }
};

class InvestmentSellTransaction : public InvestmentTransaction {
public:
    TL_ENTITY(InvestmentSellTransaction, "InvestmentSellTransaction")
    static QString typeText() { return QStringLiteral("Investment sell transaction"); }
    int type() const override { return 64; }
    QString objectDataXML() const override { return tradeRecord(typeText()); }
};

// One stored point of an account's value history (kept in the model; no
// operation writes or reads it).
class InvestmentAccountTotalValue : public ManagedObject {
public:
    TL_ENTITY(InvestmentAccountTotalValue, "InvestmentAccountTotalValue")
    TL_DATE(date, setDate)
    TL_DOUBLE(cashValue, setCashValue)
    TL_DOUBLE(holdingsValue, setHoldingsValue)
    TL_TO_ONE(InvestmentAccount, investmentAccount, setInvestmentAccount)
};
