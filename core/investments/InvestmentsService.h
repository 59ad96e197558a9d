#pragma once
// The facade's investment operations: the only way holdings and trades are
// created, changed and deleted. Main thread only, on the shared facade.
//
// Events, in order:
//   create holding      "Investment holding created"
//   create trade        "Transaction created"
//   buy                 [holding creation], "Transaction created", "Investment holding changed",
//                       "Account info changed"; then those of the price refresh
//   sell                [holding creation], "Transaction created", "Investment holding changed",
//                       "Account info changed"
//   edit in place       "Transaction changed", "Investment holding changed", "Account info changed"
//   edit that replaces  those of the deletion with balance recalculation, then those of buy or sell
//   manual price        "Investment holding changed"
//   cost basis          "Investment holding changed"
//   delete holding      [the bulk deletion of its trades], "Investment holding deleted"
// Buy, sell, the edits, manual price, cost basis and delete save once at
// their end; the create operations leave saving to their caller. A share
// count, price or commission that is not a finite number is refused (the
// operation answers nothing and changes nothing).
#include "core/manager/FacadeSubsystems.h"

class StocksHelper;
class InvestmentHolding;
class InvestmentTransaction;

class InvestmentsService : public InvestmentsSubsystem {
public:
    // The quote service the operations consult (the shared one unless given).
    explicit InvestmentsService(std::shared_ptr<StocksHelper> quotes = {});

    // The plugged-in service of the shared facade, or nothing.
    static std::shared_ptr<InvestmentsService> shared();

    std::shared_ptr<InvestmentHolding> createInvestmentHoldingForAccount(const std::shared_ptr<InvestmentAccount>& account,
                                                                         const QString& assetClass, const QString& holdingType,
                                                                         const QString& desc, const QString& cusip, const QString& symbol,
                                                                         double numberOfShares, double pricePerShare) override;
    std::shared_ptr<InvestmentTransaction> createInvestmentBuyTransactionForInvestmentWithGID(
        const QString& gid, const std::shared_ptr<InvestmentAccount>& account, const std::shared_ptr<InvestmentHolding>& holding,
        const QString& symbol, const QString& desc, const Date& date, double numberOfShares, double pricePerShare, double commission);
    std::shared_ptr<InvestmentTransaction> createInvestmentSellTransactionForInvestmentWithGID(
        const QString& gid, const std::shared_ptr<InvestmentAccount>& account, const std::shared_ptr<InvestmentHolding>& holding,
        const QString& symbol, const QString& desc, const Date& date, double numberOfShares, double pricePerShare, double commission);

    ObjectPtr buyInvestmentsShares(const std::shared_ptr<InvestmentAccount>& account, const QString& transactionGID, const QString& desc,
                                   const QString& assetClass, const QString& holdingType, const QString& cusip, const Date& date,
                                   const QString& sharesSymbol, double numberOfShares, double pricePerShare, double commission) override;
    ObjectPtr sellInvestmentsShares(const std::shared_ptr<InvestmentAccount>& account, const QString& transactionGID, const QString& desc,
                                    const QString& assetClass, const QString& holdingType, const QString& cusip, const Date& date,
                                    const QString& sharesSymbol, double numberOfShares, double pricePerShare, double commission) override;
    std::shared_ptr<InvestmentTransaction> editInvestmentsBuyTransaction(const std::shared_ptr<InvestmentTransaction>& trade,
                                                                         const std::shared_ptr<InvestmentAccount>& account, const QString& desc,
                                                                         const QString& assetClass, const QString& holdingType,
                                                                         const QString& cusip, const Date& date, const QString& sharesSymbol,
                                                                         double numberOfShares, double pricePerShare, double commission) override;
    std::shared_ptr<InvestmentTransaction> editInvestmentsSellTransaction(const std::shared_ptr<InvestmentTransaction>& trade,
                                                                          const std::shared_ptr<InvestmentAccount>& account, const QString& desc,
                                                                          const QString& assetClass, const QString& holdingType,
                                                                          const QString& cusip, const Date& date, const QString& sharesSymbol,
                                                                          double numberOfShares, double pricePerShare, double commission) override;
    void updateInvestmentHoldingAddManualPricePerShare(const std::shared_ptr<InvestmentHolding>& holding, std::optional<double> price,
                                                       const OptionalDate& date) override;
    void updateInvestmentHoldingSetCostBasis(const std::shared_ptr<InvestmentHolding>& holding, std::optional<double> costBasis) override;
    bool deleteInvestmentHoldingDeleteTrades(const std::shared_ptr<InvestmentHolding>& holding, bool deleteTrades) override;

    // The subsystem hooks.
    void refreshHoldingsSharesPrices(const ObjectPtr& investmentAccount) override;
    void moveManualPriceDatesToUTC() override;
    void deleteInvestmentHolding(const ObjectPtr& holding, bool deleteTrades) override;
    bool moveInvestmentTrade(const ObjectPtr& trade, const ObjectPtr& account) override;
    // The value of an account's holdings, for its total amount.
    static double holdingsValue(const InvestmentAccount& account);

private:
    enum class Side { Buy, Sell };
    std::shared_ptr<InvestmentTransaction> createTrade(Side side, const QString& gid, const std::shared_ptr<InvestmentAccount>& account,
                                                       const std::shared_ptr<InvestmentHolding>& holding, const QString& symbol,
                                                       const QString& desc, const Date& date, double shares, double price, double commission);
    ObjectPtr trade(Side side, const std::shared_ptr<InvestmentAccount>& account, const QString& transactionGID, const QString& desc,
                    const QString& assetClass, const QString& holdingType, const QString& cusip, const Date& date,
                    const QString& symbol, double shares, double price, double commission);
    std::shared_ptr<InvestmentTransaction> edit(Side side, const std::shared_ptr<InvestmentTransaction>& trade,
                                                const std::shared_ptr<InvestmentAccount>& account, const QString& desc,
                                                const QString& assetClass, const QString& holdingType, const QString& cusip,
                                                const Date& date, const QString& symbol, double shares, double price, double commission);
    bool hasCachedQuote(const std::shared_ptr<InvestmentAccount>& account, const QString& symbol) const;

    std::shared_ptr<StocksHelper> m_quotes;
};
