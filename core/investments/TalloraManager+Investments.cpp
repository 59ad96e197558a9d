// Investment accounts: creation with the starting cash and the initial
// trades, editing of the general settings and the cash, and the entry to the
// investments subsystem's trade operations.
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"

#include "core/foundation/Logging.h"
#include "core/investments/InvestmentTransactionDTO.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/model/Account.h"

#include <cmath>

namespace {

// A trade with more shares than this is a buy; any other is a sell.
constexpr double kMinimumBoughtShares = 0.0000001;

// The investments subsystem for an operation on that account or trade; none
// when the subsystem is not plugged in or there is nothing to work on.
template <typename T>
auto investmentsServing(const std::shared_ptr<T>& subject) -> decltype(FacadeSubsystems::investments())
{
    // An empty subject returns null without asking for the subsystem, so callers need one test for
    // both cases.
    return subject ? FacadeSubsystems::investments() : nullptr;
}

} // namespace

// The account is created and saved first, then the trades are booked on it one by one in the order
// given. Null comes back only when no account was made; a trade that was not booked shows in the
// log, not in the result.
std::shared_ptr<InvestmentAccount> TalloraManager::createInvestmentAccountForUser(
    const std::shared_ptr<User>& user, const QString& name, const QString& desc, double cash, const OptionalDate& cashDate,
    const QString& currencyName, qint64 groupID, bool autoclearTransactions, bool enableCheckbookRegister, bool includeInNetworth,
    const QString& iconFileName, const std::vector<InvestmentTransactionDTO>& initialTradesTransactions)
{
    // The opening balance holds the cash and the value of the trades listed
    // with it (a sell with negative shares counts negative).
    double tradesValue = 0.0;
    // A missing count or price makes the product 0. With cash 1000, a buy of 10 at 50 and a sell
    // of -2 at 30, tradesValue is 500 - 60 = 440 and the account opens with 1440. Commissions are
    // not part of the sum.
    for (const auto& trade : initialTradesTransactions)
        tradesValue += trade.numberOfShares.value_or(0.0) * trade.pricePerShare.value_or(0.0);
    // The cast turns both a failed creation and an object of another class into null, which the
    // check below catches.
    auto account = std::dynamic_pointer_cast<InvestmentAccount>(
        createAccountOfClass(InvestmentAccount::entityName(), user, name, desc, cash + tradesValue, currencyName, 1, groupID,
                             autoclearTransactions, enableCheckbookRegister, {}, includeInNetworth, iconFileName, {}, std::nullopt, false));
    if (!account)
        return nullptr;
    // Not among the arguments above, so it is set here, ahead of the save and the event.
    account->setCashAsOfDate(cashDate);
    saveData();
    // Posted before the loop below, so an observer that reads the account at once finds none of
    // the initial trades booked.
    postNotificationName(tallora_events::NewAccountCreated, account);

    // Each trade saves and announces itself; one that fails leaves the
    // account and the trades booked before it in place.
    for (const auto& trade : initialTradesTransactions) {
        // The trade methods take plain values, so a missing number becomes 0 and a missing date
        // the current one.
        const double shares = trade.numberOfShares.value_or(0.0);
        const double price = trade.pricePerShare.value_or(0.0);
        const double commission = trade.commission.value_or(0.0);
        const Date date = trade.date.value_or(Date::now());
        ObjectPtr booked;
        // The sign decides the direction: 10 shares are a buy, while -2 shares at 30 become a sell
        // of 2 at 30, since the sell is given magnitudes. A missing count, 0 or a residue such as
        // 0.00000001 is not above the threshold and takes the sell branch.
        if (shares > kMinimumBoughtShares)
            booked = buyInvestmentsShares(account, QString(), trade.desc, trade.assetClass, trade.holdingType, QString(), date, trade.symbol,
                                          shares, price, commission);
        else
            booked = sellInvestmentsShares(account, QString(), trade.desc, trade.assetClass, trade.holdingType, QString(), date,
                                           trade.symbol, std::fabs(shares), std::fabs(price), std::fabs(commission));
        // Without the subsystem each trade ends here with its own warning, and the loop still goes
        // on to the next.
        if (!booked)
            logMessage("General", LogLevel::Warning, "Investment account %@: initial trade of %@ not booked", account->name(), trade.symbol);
    }
    return account;
}

// Changes the passed object itself and returns it. A null account, one of another class or a
// deleted one comes back untouched, so the return value alone does not tell whether the edit was
// made.
std::shared_ptr<TLAccount> TalloraManager::editInvestmentAccount(const std::shared_ptr<TLAccount>& account, const QString& name,
                                                                 const QString& desc, double cash, const OptionalDate& cashDate,
                                                                 const QString& currencyName, qint64 groupID, bool autoclearTransactions,
                                                                 bool enableCheckbookRegister, bool includeInNetworth,
                                                                 const QString& iconFileName, bool autoCategorizeOBTransactions,
                                                                 bool autoCreateNewOBCategories)
{
    auto investment = std::dynamic_pointer_cast<InvestmentAccount>(account);
    if (!investment || investment->isDeleted())
        return account;
    // Has to run before editAccount and setCashAsOfDate, while the object still holds the values
    // from before the edit.
    investment->saveObjectDataXML();
    // What the investment form does not show is kept from the account.
    const std::optional<double> fallUnder = investment->valueForKey(QStringLiteral("alertBalanceFallUnderAmount")).isNull()
                                                ? std::nullopt
                                                : std::optional<double>(investment->alertBalanceFallUnderAmount());
    // editAccount takes the full set of settings, so those that are not parameters here are read
    // from the account and passed back. A missing display mode goes in as 0, but a missing alert
    // amount stays empty, so that it is not taken for a limit of 0.
    editAccount(investment, name, desc, cash, currencyName, quint64(investment->balanceDisplayMode().value_or(0)), groupID,
                autoclearTransactions, enableCheckbookRegister, investment->budgetsArray(), includeInNetworth, iconFileName,
                investment->creditCardsArray(), fallUnder, investment->alertCreditCardsExpire(), autoCategorizeOBTransactions,
                autoCreateNewOBCategories);
    // editAccount has no argument for the cash date; setting it before the event and the save lets
    // both cover the complete edit.
    investment->setCashAsOfDate(cashDate);
    postNotificationName(tallora_events::AccountInfoChanged, investment);
    saveData();
    return investment;
}

// Hands the arguments on unchanged. Null means nothing was booked, be it for want of an account or
// subsystem or because the subsystem returned null; createInvestmentAccountForUser relies on this
// to log the trade.
ObjectPtr TalloraManager::buyInvestmentsShares(const std::shared_ptr<InvestmentAccount>& account, const QString& transactionGID,
                                               const QString& desc, const QString& assetClass, const QString& holdingType,
                                               const QString& cusip, const Date& date, const QString& sharesSymbol, double numberOfShares,
                                               double pricePerShare, double commission)
{
    auto investments = investmentsServing(account);
    return investments ? investments->buyInvestmentsShares(account, transactionGID, desc, assetClass, holdingType, cusip, date,
                                                           sharesSymbol, numberOfShares, pricePerShare, commission)
                       : nullptr;
}

// Gives null in the same cases as the buy. The signs are not altered here, so a caller that holds
// a sale as negative shares converts it first, as createInvestmentAccountForUser does: -2 is
// passed as 2.
ObjectPtr TalloraManager::sellInvestmentsShares(const std::shared_ptr<InvestmentAccount>& account, const QString& transactionGID,
                                                const QString& desc, const QString& assetClass, const QString& holdingType,
                                                const QString& cusip, const Date& date, const QString& sharesSymbol, double numberOfShares,
                                                double pricePerShare, double commission)
{
    auto investments = investmentsServing(account);
    return investments ? investments->sellInvestmentsShares(account, transactionGID, desc, assetClass, holdingType, cusip, date,
                                                            sharesSymbol, numberOfShares, pricePerShare, commission)
                       : nullptr;
}

// The trade, not the account, decides whether the subsystem is asked: without a trade the result
// is null, while the account is passed on as given.
std::shared_ptr<InvestmentTransaction> TalloraManager::editInvestmentsBuyTransaction(
    const std::shared_ptr<InvestmentTransaction>& trade, const std::shared_ptr<InvestmentAccount>& account, const QString& desc,
    const QString& assetClass, const QString& holdingType, const QString& cusip, const Date& date, const QString& sharesSymbol,
    double numberOfShares, double pricePerShare, double commission)
{
    auto investments = investmentsServing(trade);
    return investments ? investments->editInvestmentsBuyTransaction(trade, account, desc, assetClass, holdingType, cusip, date,
                                                                    sharesSymbol, numberOfShares, pricePerShare, commission)
                       : nullptr;
}

// Gated on the trade like the buy edit. The caller chooses between the two; the trade's own kind
// is not compared with the method here.
std::shared_ptr<InvestmentTransaction> TalloraManager::editInvestmentsSellTransaction(
    const std::shared_ptr<InvestmentTransaction>& trade, const std::shared_ptr<InvestmentAccount>& account, const QString& desc,
    const QString& assetClass, const QString& holdingType, const QString& cusip, const Date& date, const QString& sharesSymbol,
    double numberOfShares, double pricePerShare, double commission)
{
    auto investments = investmentsServing(trade);
    return investments ? investments->editInvestmentsSellTransaction(trade, account, desc, assetClass, holdingType, cusip, date,
                                                                     sharesSymbol, numberOfShares, pricePerShare, commission)
                       : nullptr;
}

// An absent price or date is forwarded as absent, not replaced by 0 or the current date as for the
// initial trades. Without the subsystem the call does nothing and reports nothing.
void TalloraManager::updateInvestmentHoldingAddManualPricePerShare(const std::shared_ptr<InvestmentHolding>& holding,
                                                                   std::optional<double> price, const OptionalDate& date)
{
    if (auto investments = FacadeSubsystems::investments())
        investments->updateInvestmentHoldingAddManualPricePerShare(holding, price, date);
}

// The cost basis stays optional on the way, so an empty one and a basis of 0 reach the subsystem
// as different inputs.
void TalloraManager::updateInvestmentHoldingSetCostBasis(const std::shared_ptr<InvestmentHolding>& holding, std::optional<double> costBasis)
{
    if (auto investments = FacadeSubsystems::investments())
        investments->updateInvestmentHoldingSetCostBasis(holding, costBasis);
}

bool TalloraManager::deleteInvestmentHolding(const std::shared_ptr<InvestmentHolding>& holding, bool deleteTrades)
{
    auto investments = FacadeSubsystems::investments();
    // Tested left to right, so the subsystem is called only when both it and the holding exist.
    // False covers either one missing as well as a false result from the subsystem.
    return investments && holding && investments->deleteInvestmentHoldingDeleteTrades(holding, deleteTrades);
}

// The opening balance field serves as the cash alone, because the long form adds the value of the
// trades: a field of 1000 with one buy of 10 at 50 opens the account with 1500.
std::shared_ptr<InvestmentAccount> TalloraManager::createInvestmentAccountForUser(const std::shared_ptr<User>& user,
                                                                                  const InvestmentAccountFields& f,
                                                                                  const std::vector<InvestmentTransactionDTO>& initialTrades)
{
    return createInvestmentAccountForUser(user, f.name, f.desc, f.openingBalance.value_or(0.0), f.cashDate, f.currencyName, f.groupID,
                                          f.autoclearTransactions, f.enableCheckbookRegister, f.includeInNetworth, f.iconFileName,
                                          initialTrades);
}

// A missing opening balance is passed as 0.0, not as a wish to keep the present one, so the field
// must be filled for every edit.
std::shared_ptr<TLAccount> TalloraManager::editInvestmentAccount(const std::shared_ptr<TLAccount>& account, const InvestmentAccountFields& f)
{
    return editInvestmentAccount(account, f.name, f.desc, f.openingBalance.value_or(0.0), f.cashDate, f.currencyName, f.groupID,
                                 f.autoclearTransactions, f.enableCheckbookRegister, f.includeInNetworth, f.iconFileName,
                                 f.autoCategorizeOBTransactions, f.autoCreateNewOBCategories);
}

// The longer argument list selects the other overload, which also deals with a record that has no
// account.
ObjectPtr TalloraManager::buyInvestmentsShares(const ShareTradeFields& f)
{
    return buyInvestmentsShares(f.account, f.GID, f.desc, f.assetClass, f.holdingType, f.cusip, f.date, f.symbol, f.numberOfShares,
                                f.pricePerShare, f.commission);
}

ObjectPtr TalloraManager::sellInvestmentsShares(const ShareTradeFields& f)
{
    return sellInvestmentsShares(f.account, f.GID, f.desc, f.assetClass, f.holdingType, f.cusip, f.date, f.symbol, f.numberOfShares,
                                 f.pricePerShare, f.commission);
}

// The record's GID is not passed on, as the trade object itself says which transaction is edited.
std::shared_ptr<InvestmentTransaction> TalloraManager::editInvestmentsBuyTransaction(const std::shared_ptr<InvestmentTransaction>& trade,
                                                                                     const ShareTradeFields& f)
{
    return editInvestmentsBuyTransaction(trade, f.account, f.desc, f.assetClass, f.holdingType, f.cusip, f.date, f.symbol, f.numberOfShares,
                                         f.pricePerShare, f.commission);
}

std::shared_ptr<InvestmentTransaction> TalloraManager::editInvestmentsSellTransaction(const std::shared_ptr<InvestmentTransaction>& trade,
                                                                                      const ShareTradeFields& f)
{
    return editInvestmentsSellTransaction(trade, f.account, f.desc, f.assetClass, f.holdingType, f.cusip, f.date, f.symbol, f.numberOfShares,
                                          f.pricePerShare, f.commission);
}
