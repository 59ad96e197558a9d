#pragma once
// Entities of the investment, dashboard, report, budget and online-banking
// subsystems that users and accounts point at, declared with the fields the model
// reads of them. Each of those subsystems adds its own fields and operations.
#include "core/model/InvestmentEntities.h"
#include "core/model/SyncObject.h"
#include "core/reports/CustomReport.h"
#include "platform/foundation/Error.h"

#include <functional>

class User;
class TLAccount;
class Budget;
class InvestmentAccount;

// A dashboard widget; each widget kind is an entity of its own class name.
// The record ("objectData"), the figures and the widget operations are in
// core/dashboards/TLDashboard.cpp.
class TLXMLNode;
class TLAccountGroup;

// A dashboard figure: the amount and its text; complete is false when an
// account's currency had no exchange rate, so the amount leaves it out.
struct DashboardFigure {
    double amount = 0;
    bool complete = true;
    QString text;
};

class TLDashboard : public SyncObject {
public:
    TL_ENTITY(TLDashboard, "TLDashboard")
    TL_INTEGER(order, setOrder)
    TL_INTEGER(widthType, setWidthType)
    TL_TO_ONE(User, user, setUser)
    TL_TO_MANY(TLAccount, accounts, Accounts)
    int syncObjectType() const override { return 13; }

    // The widget entity of a type: 1 statistic, 2 balance, 3 pending
    // transactions, 4 scheduled; empty for any other type.
    static QString classByType(int type);
    // The localisation key of a type's title; empty for any other type.
    static QString nameByType(int type);
    // The step between neighbouring order numbers.
    static constexpr qint64 nextOrderOffset() { return 37; }
    // Orders widgets by `order`, ascending.
    static std::function<bool(const std::shared_ptr<TLDashboard>&, const std::shared_ptr<TLDashboard>&)> dashboardsComparator();

    // 0 for the bases, 1 to 4 for the kinds.
    virtual int type() const { return 0; }
    QString title() const;
    qint64 typeOfWidth() const { return widthType(); }
    // Stores the width type and saves the store.
    void setTypeOfWidth(qint64 width);

    // The record: one "objectData" element.
    QString objectDataXML() const override;
    // Applies the first top-level "objectData" element of the text; a text
    // that does not parse, or holds no such element, changes nothing and
    // answers false. The caller saves.
    bool updateFromXMLString(const QString& xml);
    virtual void updateFromXML(const TLXMLNode& objectData);
    // Adds this kind's attributes and children to the "objectData" element.
    virtual void internalSerialization(TLXMLNode& objectData) const;
    // Copies the kind's settings from a widget of this kind (or a subclass).
    virtual void copyFrom(const std::shared_ptr<TLDashboard>& other) { (void)other; }
    // The settings of a new widget.
    virtual void initDefaults() {}
};

// A widget over a set of accounts (every kind is one).
class TLAccountsDashboard : public TLDashboard {
public:
    // The widget's accounts; when it has none, every account of the current user.
    virtual std::vector<std::shared_ptr<TLAccount>> allAccounts() const;
    // allAccounts() in the order of the grouped account list.
    std::vector<std::shared_ptr<TLAccount>> sortedAccountsArray() const;
    // The net worth of allAccounts() in the user's default currency.
    DashboardFigure networth() const;

    void updateFromXML(const TLXMLNode& objectData) override;
    void internalSerialization(TLXMLNode& objectData) const override;
    void copyFrom(const std::shared_ptr<TLDashboard>& other) override;
};

class TLStatisticDashboard : public TLAccountsDashboard {
public:
    TL_ENTITY(TLStatisticDashboard, "TLStatisticDashboard")
    TL_TO_MANY(TLAccount, cards, Cards)
    TL_INTEGER(showNetworth, setShowNetworth)
    TL_INTEGER(showLiabilities, setShowLiabilities)
    TL_INTEGER(expensesToday, setExpensesToday)
    TL_INTEGER(expensesWeek, setExpensesWeek)
    TL_INTEGER(expensesMonth, setExpensesMonth)
    TL_INTEGER(incomesMonth, setIncomesMonth)
    int type() const override { return 1; }

    DashboardFigure liabilities() const;
    DashboardFigure amountExpensesToday() const { return amountForPeriod(-1, 10); }
    DashboardFigure amountExpensesWeek() const { return amountForPeriod(0, 10); }
    DashboardFigure amountExpensesMonth() const { return amountForPeriod(1, 10); }
    DashboardFigure amountIncomesMonth() const { return amountForPeriod(1, 1); }
    // Incomes (type 1) shown as their absolute sum, anything else negated.
    DashboardFigure amountForPeriod(int period, int transactionType) const;
    // The signed sum over the accounts' transactions of the type mask in the
    // period (-1 today, 0 this week, 1 this month), in the default currency.
    static DashboardFigure amountFor(const std::vector<std::shared_ptr<TLAccount>>& accounts, int typeMask, int period);

    void updateFromXML(const TLXMLNode& objectData) override;
    void internalSerialization(TLXMLNode& objectData) const override;
    void copyFrom(const std::shared_ptr<TLDashboard>& other) override;
    void initDefaults() override;
};

class TLBalanceDashboard : public TLAccountsDashboard {
public:
    TL_ENTITY(TLBalanceDashboard, "TLBalanceDashboard")
    TL_TO_MANY(TLAccountGroup, groups, Groups)
    int type() const override { return 2; }
    // Its own accounts only: an empty set shows nothing.
    std::vector<std::shared_ptr<TLAccount>> allAccounts() const override;

    void updateFromXML(const TLXMLNode& objectData) override;
    void internalSerialization(TLXMLNode& objectData) const override;
    void copyFrom(const std::shared_ptr<TLDashboard>& other) override;
    void initDefaults() override;
};

// The pending and scheduled widgets: a type mask and a period filter.
class TLTransactionsListDashboard : public TLAccountsDashboard {
public:
    TL_INTEGER(transactionsType, setTransactionsType)
    TL_INTEGER(transactionsPeriod, setTransactionsPeriod)

    void updateFromXML(const TLXMLNode& objectData) override;
    void internalSerialization(TLXMLNode& objectData) const override;
    void copyFrom(const std::shared_ptr<TLDashboard>& other) override;
    void initDefaults() override;
};

class TLPendingTransactionDashboard : public TLTransactionsListDashboard {
public:
    TL_ENTITY(TLPendingTransactionDashboard, "TLPendingTransactionDashboard")
    int type() const override { return 3; }
};
class TLScheduledDahsboard : public TLTransactionsListDashboard {
public:
    TL_ENTITY(TLScheduledDahsboard, "TLScheduledDahsboard")
    int type() const override { return 4; }
};

class OnlineBankUser;
class OnlineBankAccount;
class Transaction;

// One bank at one bank-data provider. The provider-level user of a provider
// lives under the bank whose bankId is kOnlineBankDummyId.
class OnlineBank : public SyncObject {
public:
    TL_ENTITY(OnlineBank, "OnlineBank")
    TL_STRING(serviceId, setServiceId)
    TL_STRING(bankId, setBankId)
    TL_STRING(bankName, setBankName)
    TL_TO_ONE(User, user, setUser)
    TL_TO_MANY(OnlineBankUser, onlineBankUsers, OnlineBankUsers)
    int syncObjectType() const override { return 14; }
    QString objectDataXML() const override;
};

// One login of the user at a bank through its provider. loginHash and
// onlineDataFetchInfo may hold the provider's secrets: they are stored
// enciphered (see core/online/OnlineBankSecrets.h) and never logged.
class OnlineBankUser : public SyncObject {
public:
    TL_ENTITY(OnlineBankUser, "OnlineBankUser")
    TL_STRING(userId, setUserId)
    // The stored (enciphered) forms; the clear values go through
    // OnlineBankSecrets, for the provider only.
    TL_STRING(loginHash, setLoginHash)
    TL_STRING(onlineDataFetchInfo, setOnlineDataFetchInfo)
    TL_INTEGER(status, setStatus)
    TL_BOOL(fetchRequareUserInteraction, setFetchRequareUserInteraction)
    TL_DATE(lastRefreshDate, setLastRefreshDate)
    TL_DATE(nextPossibleRefreshDate, setNextPossibleRefreshDate)
    TL_TO_ONE(OnlineBank, onlineBank, setOnlineBank)
    TL_TO_MANY(OnlineBankAccount, onlineBankAccounts, OnlineBankAccounts)
    int syncObjectType() const override { return 15; }
    QString objectDataXML() const override;

    // The clear values, for the provider's code only (empty when the stored
    // text does not open); the setters seal before storing.
    QString providerLoginHash() const;
    void setProviderLoginHash(const QString& clear);
    QString providerFetchInfo() const;
    void setProviderFetchInfo(const QString& clear);
    // The sync login of the user this login belongs to, when that user syncs:
    // its secrets are then sealed under the account's key.
    QString accountLogin() const;
    // Seals this login's secrets again under the account's key where they
    // are not yet; true when any changed.
    bool resealSecretsForAccount();

    // In memory only; false or empty whenever the object is loaded.
    // A provider refresh of this login is under way.
    bool isRefreshing() const { return m_isRefreshing; }
    void setIsRefreshing(bool v) { m_isRefreshing = v; }
    // The periodic information request is under way.
    bool isFetchingUserInfo() const { return m_isFetchingUserInfo; }
    void setIsFetchingUserInfo(bool v) { m_isFetchingUserInfo = v; }
    // The information request has succeeded once since the object was loaded.
    bool isFetchingUserInfoDone() const { return m_isFetchingUserInfoDone; }
    void setIsFetchingUserInfoDone(bool v) { m_isFetchingUserInfoDone = v; }
    const OptionalError& lastRefreshError() const { return m_lastRefreshError; }
    void setLastRefreshError(const OptionalError& e) { m_lastRefreshError = e; }

private:
    bool m_isRefreshing = false;
    bool m_isFetchingUserInfo = false;
    bool m_isFetchingUserInfoDone = false;
    OptionalError m_lastRefreshError;
};

// One account the provider reports for a login, linked to at most one of
// the user's accounts (the link travels in the account's own record).
class OnlineBankAccount : public SyncObject {
public:
    TL_ENTITY(OnlineBankAccount, "OnlineBankAccount")
    TL_STRING(accountId, setAccountId)
    TL_DATE(lastFetchDate, setLastFetchDate)
    TL_DATE(lastSuccessFetchDate, setLastSuccessFetchDate)
    TL_STRING(onlineDataFetchInfo, setOnlineDataFetchInfo)
    TL_BOOL(openingBalanceValid, setOpeningBalanceValid)
    TL_INTEGER(flags, setFlags)
    TL_BOOL(lastFetchBalanceCheckFailed, setLastFetchBalanceCheckFailed)
    TL_STRINGLIST(deletedOBTransactionsIDsArray, setDeletedOBTransactionsIDsArray)
    TL_TO_ONE(TLAccount, account, setAccount)
    TL_TO_ONE(OnlineBankUser, onlineUser, setOnlineUser)
    int syncObjectType() const override { return 16; }
    QString objectDataXML() const override;

    // The clear fetch state, for the provider's code only; the setter seals.
    QString providerFetchInfo() const;
    void setProviderFetchInfo(const QString& clear);
    // Its fetch state sealed again under the account's key; true when changed.
    bool resealSecretsForAccount();

    // Remembers the bank identifier of a downloaded transaction the user
    // deleted, so that it is never imported again; false for a pending
    // transaction, one without identifier, or one already listed.
    bool addDeletedOBTransactionID(const std::shared_ptr<Transaction>& transaction);
    // Removes every occurrence; false when it was not listed.
    bool removeDeletedOBTransactionID(const QString& identifier);
    // "lastest_tr_id" of the fetch information, read as a 64-bit integer; 0
    // when the text, the object or the member is missing.
    qint64 lastFetchedTransactionID() const;

    // In memory only.
    // A fetch of this account is under way.
    bool isSyncing() const { return m_isSyncing; }
    void setIsSyncing(bool v) { m_isSyncing = v; }
    // The next account pass fetches this account whatever the dates.
    bool wantManualSync() const { return m_wantManualSync; }
    void setWantManualSync(bool v) { m_wantManualSync = v; }
    const OptionalError& lastFetchError() const { return m_lastFetchError; }
    void setLastFetchError(const OptionalError& e) { m_lastFetchError = e; }

private:
    bool m_isSyncing = false;
    bool m_wantManualSync = false;
    OptionalError m_lastFetchError;
};


// A budget watching an account.
class AccountBudgetLink : public ManagedObject {
public:
    TL_ENTITY(AccountBudgetLink, "AccountBudgetLink")
    TL_TO_ONE(TLAccount, account, setAccount)
    TL_TO_ONE(Budget, budget, setBudget)
};
