#pragma once
// Entities of the investment, dashboard, report, budget and online-banking
// subsystems that users and accounts point at, declared with the fields the model
// reads of them. Each of those subsystems adds its own fields and operations.
#include "core/investments/InvestmentEntities.h"
#include "core/model/SyncObject.h"
#include "core/reports/CustomReport.h"
#include "platform/foundation/Error.h"

#include <functional>

class User;
class TLAccount;
class Budget;
class InvestmentAccount;

// A dashboard widget; each widget kind is an entity of its own class name.
class TLDashboard : public SyncObject {
public:
    TL_ENTITY(TLDashboard, "TLDashboard")
    TL_INTEGER(order, setOrder)
    TL_TO_ONE(User, user, setUser)
    TL_TO_MANY(TLAccount, accounts, Accounts)
    int syncObjectType() const override { return 13; }

    // The widget entity of a type: 1 statistic, 2 balance, 3 pending
    // transactions, 4 scheduled; empty for any other type.
    static QString classByType(int type);
    // Orders widgets by `order`, ascending.
    static std::function<bool(const std::shared_ptr<TLDashboard>&, const std::shared_ptr<TLDashboard>&)> dashboardsComparator();
};

class TLStatisticDashboard : public TLDashboard {
public:
    TL_ENTITY(TLStatisticDashboard, "TLStatisticDashboard")
};
class TLBalanceDashboard : public TLDashboard {
public:
    TL_ENTITY(TLBalanceDashboard, "TLBalanceDashboard")
};
class TLPendingTransactionDashboard : public TLDashboard {
public:
    TL_ENTITY(TLPendingTransactionDashboard, "TLPendingTransactionDashboard")
};
class TLScheduledDahsboard : public TLDashboard {
public:
    TL_ENTITY(TLScheduledDahsboard, "TLScheduledDahsboard")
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
