#pragma once
// The account entity "Account" (TLAccount) and its kinds: cash, bank cheque
// and savings accounts, credit cards, loans (LoanAccount.h) and investment
// accounts.
//
// The cleared balance (`ballance`) is cached in memory and moved
// incrementally as cleared transactions are added to or removed from the
// account through addTransactionsHistoryObject / removeTransactionsHistory...;
// every other change of an amount, a status or the opening balance must be
// followed by invalidateBalanceCache(). Bulk work freezes recalculation with
// disableBalanceRecalculate / enableBalanceRecalculate.
#include "core/model/AccountCodes.h"
#include "core/model/SyncObject.h"

#include <QVariantMap>
#include <functional>
#include <mutex>

class User;
class Transaction;
class TransferDepositTransaction;
class TransferWithdrawTransaction;
class StringHistoryItem;
class ScheduledTransactionHandler;
class TLDashboard;
class CreditCard;
class AccountBudgetLink;
class Budget;
class InvestmentHolding;
class InvestmentAccountTotalValue;
class PaymentPlan;
class AppSettings;
class OnlineBankAccount;
class Payee;

// Makes a transfer into a loan account count only its principal part
// (installed when the first account is loaded or made).
void installLoanPrincipalRule();

class TLAccount : public SyncObject {
public:
    TL_ENTITY(TLAccount, "Account")
    TL_STRING(name, setName)
    TL_STRING(info, setInfo)
    TL_STRING(currencyName, setCurrencyName)
    TL_INTEGER(groupID, setGroupID)
    TL_INTEGER(displayOrder, setDisplayOrder)
    TL_BOOL(clearTransactionOnCreation, setClearTransactionOnCreation)
    TL_BOOL(includeInNetworth, setIncludeInNetworth)
    TL_BOOL(alertCreditCardsExpire, setAlertCreditCardsExpire)
    TL_DOUBLE(alertBalanceFallUnderAmount, setAlertBalanceFallUnderAmount)
    TL_BOOL(enableCheckbookRegister, setEnableCheckbookRegister)
    TL_DOUBLE(lastUsedWithdrawFee, setLastUsedWithdrawFee)
    TL_DOUBLE(lastUsedDepositFee, setLastUsedDepositFee)
    TL_DOUBLE(lastUsedTransferFee, setLastUsedTransferFee)
    TL_DOUBLE(fee, setFee)
    TL_DOUBLE(interest, setInterest)
    TL_DOUBLE(interestPeriod, setInterestPeriod)
    TL_DATE(feePeriod, setFeePeriod)
    TL_STRING(transactionsHistorySortAttr, setTransactionsHistorySortAttr)
    TL_BOOL(transactionsHistorySortAsc, setTransactionsHistorySortAsc)
    TL_BOOL(autoCategorizeOBTransactions, setAutoCategorizeOBTransactions)
    TL_BOOL(autoCreateNewOBCategories, setAutoCreateNewOBCategories)
    TL_DATE(lastViewedByUserDate, setLastViewedByUserDate)
    TL_STRINGLIST(importLinkIDArray, setImportLinkIDArray)

    TL_TO_ONE(User, user, setUser)
    TL_TO_ONE(OnlineBankAccount, onlineBankAccount, setOnlineBankAccount)
    TL_TO_MANY(ScheduledTransactionHandler, scheduledTransactions, ScheduledTransactions)
    TL_TO_MANY(TLDashboard, dashboards, Dashboards)
    TL_TO_MANY(CreditCard, creditCards, CreditCards)
    TL_TO_MANY(AccountBudgetLink, budgetsLinksMonitorydBy, BudgetsLinksMonitorydBy)
    TL_TO_MANY(PaymentPlan, connectedPaymentPlans, ConnectedPaymentPlans)
    TL_TO_ONE(AppSettings, reverseAppSettingsSelectedAccount, setReverseAppSettingsSelectedAccount)
    TL_TO_MANY(ScheduledTransactionHandler, reverseScheduledTransferRecipientAccount, ReverseScheduledTransferRecipientAccount)
    TL_TO_MANY(TransferDepositTransaction, reverseTransferDepositTransactionSenderAccount, ReverseTransferDepositTransactionSenderAccount)
    TL_TO_MANY(TransferWithdrawTransaction, reverseTransferWithdrawTransactionrecipientAccount, ReverseTransferWithdrawTransactionrecipientAccount)
    TL_TO_MANY(StringHistoryItem, lastUsedWithdrawDescsHistory, LastUsedWithdrawDescsHistory)
    TL_TO_MANY(StringHistoryItem, lastUsedDepositDescsHistory, LastUsedDepositDescsHistory)
    TL_TO_MANY(StringHistoryItem, lastUsedTransferDescsHistory, LastUsedTransferDescsHistory)
    TL_TO_MANY(StringHistoryItem, lastUsedReconcileDescsHistory, LastUsedReconcileDescsHistory)

    // The transactions; changing them goes through the operations below.
    template <typename T = Transaction>
    std::vector<std::shared_ptr<T>> transactionsHistory() const
    {
        std::vector<std::shared_ptr<T>> out;
        for (const auto& o : transactionsHistoryObjects())
            if (auto t = std::dynamic_pointer_cast<T>(o))
                out.push_back(std::move(t));
        return out;
    }
    std::vector<std::shared_ptr<ManagedObject>> transactionsHistoryObjects() const;
    size_t transactionsHistoryCount() const;
    // Whether the set is in memory (read, or changed since the last save):
    // else the store can answer for it without making its objects.
    bool isTransactionsHistoryInMemory() const;

    int syncObjectType() const override { return 0; }
    void awakeFromInsert() override;
    void awakeFromFetch() override;

    bool hasDisplayOrder() const;
    bool hasGroupID() const;
    // 0 or 1: a stored value other than 0 reads as 1; none stays none.
    std::optional<qint64> balanceDisplayMode() const;
    void setBalanceDisplayMode(std::optional<qint64> mode);
    std::optional<double> openingBalance() const;
    // Stores the opening balance and drops the cached balance.
    void setOpeningBalance(std::optional<double> value);

    // --- balance ------------------------------------------------------------
    double ballance();
    // The value is ignored: only drops the cached balance.
    void setBallance(std::optional<double> ignored = std::nullopt);
    void invalidateBalanceCache();
    void disableBalanceRecalculate();
    void enableBalanceRecalculate();
    bool isBalanceRecalculationDisabled() const;
    std::optional<double> cachedAccountBalance() const;
    std::optional<double> cachedInvalidatedAccountBalance() const;

    void addTransactionsHistoryObject(const std::shared_ptr<Transaction>& t);
    void removeTransactionsHistoryObject(const std::shared_ptr<Transaction>& t);
    void addTransactionsHistory(const std::vector<std::shared_ptr<Transaction>>& set);
    void removeTransactionsHistory(const std::vector<std::shared_ptr<Transaction>>& set);

    virtual double balanceDisplayNumber();
    QString balanceString();
    // Cleared balance, plus the uncleared amounts in mode 1, plus the credit
    // limit for credit cards shown with it (steps 1-3 of the shown balance).
    double balanceNumberWithoutInvestmentValue();
    // What the account adds to net worth, in its own currency: the cleared
    // balance plus the uncleared amounts in mode 1 (never a credit limit);
    // an investment account adds its holdings at their last price. Every
    // net-worth figure (side bar, totals, dashboards, reports) sums this.
    virtual double netWorthAmount();
    QVariantMap balanceDictionary();
    static QVariantMap balanceDictionaryForAccount(const std::shared_ptr<TLAccount>& account);
    double runningBalanceForDate(const Date& date);
    // The running-balance source (the transaction list's balance results);
    // without one the balance after a transaction is the opening balance
    // plus the amounts, up to and including it in date order, that the
    // account shows.
    using RunningBalanceProvider = std::function<double(TLAccount& account, const std::shared_ptr<Transaction>& transaction)>;
    static void setRunningBalanceProvider(RunningBalanceProvider provider);

    // --- display and state ----------------------------------------------------
    qint64 displayOrderConsideringGroup() const;
    bool isOnlineAccount() const;
    bool isSyncing() const;
    QString iconFileName() const;
    void setIconFileName(const QString& name);
    std::vector<std::shared_ptr<CreditCard>> creditCardsArray() const;
    std::vector<std::shared_ptr<Budget>> budgetsArray() const;
    virtual bool supportTransactionUnClearing() const { return true; }
    static std::shared_ptr<TLAccount> contentViewVisibleAccount();
    static void setContentViewVisibleAccount(const std::shared_ptr<TLAccount>& account);
    virtual void log() const;
    // The facade's account order: accounts with a display order first, then
    // by display order, ties by name ignoring case.
    static std::function<bool(const std::shared_ptr<TLAccount>&, const std::shared_ptr<TLAccount>&)> accountsComparator();

    // --- import links -----------------------------------------------------------
    bool isLinkedWithImportAccount(const QString& importLinkID) const;
    void addImportLinkID(const QString& linkID);

    // --- remembered descriptions ------------------------------------------------
    using HistorySetPicker = std::function<std::vector<std::shared_ptr<StringHistoryItem>>(const TLAccount&)>;
    std::vector<std::shared_ptr<StringHistoryItem>> lastUsedWithdrawDescsArrayFromAllAccounts() const;
    std::vector<std::shared_ptr<StringHistoryItem>> lastUsedDepositDescsArrayFromAllAccounts() const;
    std::vector<std::shared_ptr<StringHistoryItem>> lastUsedTransferDescsArrayFromAllAccounts() const;
    std::vector<std::shared_ptr<StringHistoryItem>> lastUsedReconcileDescsArrayFromAllAccounts() const;
    std::vector<std::shared_ptr<StringHistoryItem>> sortedHistoryTransactionDescArrayFromSet(const HistorySetPicker& picker, bool skipDuplicateDescs) const;
    static std::vector<std::shared_ptr<StringHistoryItem>> removeEmptyStringItems(const std::vector<std::shared_ptr<StringHistoryItem>>& items);
    static std::vector<std::shared_ptr<StringHistoryItem>> filteredHistoryStringsArray(const QString& typed, std::vector<std::shared_ptr<StringHistoryItem>> items);
    static std::shared_ptr<StringHistoryItem> lastUsedHistoryStringForPayee(const std::shared_ptr<Payee>& payee,
                                                                            const std::vector<std::shared_ptr<StringHistoryItem>>& items);
    std::shared_ptr<StringHistoryItem> lastUsedWithdrawHistoryStringForPayee(const std::shared_ptr<Payee>& payee) const;
    std::shared_ptr<StringHistoryItem> lastUsedDepositHistoryStringForPayee(const std::shared_ptr<Payee>& payee) const;
    std::shared_ptr<StringHistoryItem> lastUsedWithdrawHistoryStringForPayeeFromAllAccounts(const std::shared_ptr<Payee>& payee) const;
    std::shared_ptr<StringHistoryItem> lastUsedDepositHistoryStringForPayeeFromAllAccounts(const std::shared_ptr<Payee>& payee) const;
    std::shared_ptr<StringHistoryItem> historyStringForPayeeFromAllAccounts(const std::shared_ptr<Payee>& payee) const;
    static std::shared_ptr<StringHistoryItem> findDuplicateHistoryString(const QString& text, const std::shared_ptr<Payee>& payee,
                                                                         const std::vector<std::shared_ptr<StringHistoryItem>>& set);

    // --- record parts -----------------------------------------------------------
    virtual QString subclassSpecificAccountAttributesXML() const { return QString(QLatin1String("")); }
    // The payment-card list element.
    virtual QString creditCardsElementXML() const;

private:
    double computeBalance();
    double moveBalance(double delta);

    mutable std::mutex m_balanceMutex;
    std::optional<double> m_cachedAccountBalance;
    std::optional<double> m_cachedInvalidatedAccountBalance;
    bool m_balanceRecalculationDisabled = false;
};

class CashAccount : public TLAccount {
public:
    TL_ENTITY(CashAccount, "CashAccount")
    QString subclassSpecificAccountAttributesXML() const override;
    QString creditCardsElementXML() const override { return QString(QLatin1String("")); }
};

class BankSavingAccount : public TLAccount {
public:
    TL_ENTITY(BankSavingAccount, "BankSavingAccount")
    QString subclassSpecificAccountAttributesXML() const override;
};

class BankChequeAccount : public TLAccount {
public:
    TL_ENTITY(BankChequeAccount, "BankChequeAccount")
    TL_INTEGER(startChequeNumber, setStartChequeNumber)
    QString subclassSpecificAccountAttributesXML() const override;
    bool supportTransactionUnClearing() const override { return true; }
};

class CreditCardAccount : public TLAccount {
public:
    TL_ENTITY(CreditCardAccount, "CreditCardAccount")
    std::optional<double> creditLimit() const;
    void setCreditLimit(std::optional<double> limit);
    std::optional<qint64> infoDisplayMode() const;
    void setInfoDisplayMode(std::optional<qint64> mode);
    double availableBalance();
    double availableOpeningBalance() const;
    QString subclassSpecificAccountAttributesXML() const override;
};

class InvestmentAccount : public TLAccount {
public:
    TL_ENTITY(InvestmentAccount, "InvestmentAccount")
    // The date at which the cash amount (the opening balance) was valid.
    TL_DATE(cashAsOfDate, setCashAsOfDate)
    // The kind of investment account, as synchronised records carry it.
    TL_STRING(type, setType)
    // When the holdings' prices were last refreshed from the quote service.
    TL_DATE(lastUpdated, setLastUpdated)
    TL_TO_MANY(InvestmentHolding, investmentHoldings, InvestmentHoldings)
    TL_TO_MANY(InvestmentAccountTotalValue, investmentTotalValueHistory, InvestmentTotalValueHistory)
    QString subclassSpecificAccountAttributesXML() const override;

    // The investments subsystem (core/investments/InvestmentAccountValues.cpp):
    // the first holding whose symbol equals the text ignoring case.
    std::shared_ptr<InvestmentHolding> investmentHoldingForSymbol(const QString& symbol) const;
    // Sum of the holdings' market values (totalPrice).
    double investmentHoldingsTotalCost() const;
    // The holdings with |numberOfShares| > 1e-9.
    std::vector<std::shared_ptr<InvestmentHolding>> notEmptyInvestmentHoldings() const;
    // 100 x (sum of gains) / |sum of cost bases|, in percent; 0 without cost.
    double totalChangeTodayPercents() const;
    // Asks the quote service for every holding's price and applies the
    // answers; complete (may be empty) runs after the save.
    void refreshHoldingsSharesPricesComplete(std::function<void()> complete);

    // Cash balance plus the value of the holdings (valued by the investments subsystem).
    double totalAmount();
    double balanceDisplayNumber() override { return totalAmount(); }
    double netWorthAmount() override;
    using HoldingsValuation = std::function<double(const InvestmentAccount&)>;
    static void setHoldingsValuation(HoldingsValuation valuation);
};

using TLAccountPtr = std::shared_ptr<TLAccount>;
