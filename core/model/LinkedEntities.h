#pragma once
// Entities of the investment, dashboard, report, budget and online-banking
// subsystems that users and accounts point at, declared with the fields the model
// reads of them. Each of those subsystems adds its own fields and operations.
#include "core/investments/InvestmentEntities.h"
#include "core/model/SyncObject.h"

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

class CustomReport : public SyncObject {
public:
    TL_ENTITY(CustomReport, "CustomReport")
    TL_DATE(creationDate, setCreationDate)
    TL_INTEGER(chartType, setChartType)
    TL_BOOL(isReportSaved, setIsReportSaved)
    TL_INTEGER(mainDataType, setMainDataType)
    TL_INTEGER(predefinedDatesPeriod, setPredefinedDatesPeriod)
    TL_INTEGER(predefinedReportType, setPredefinedReportType)
    TL_TO_ONE(User, user, setUser)
    int syncObjectType() const override { return 10; }
};

class OnlineBankUser;
class OnlineBankAccount;

class OnlineBank : public SyncObject {
public:
    TL_ENTITY(OnlineBank, "OnlineBank")
    TL_TO_ONE(User, user, setUser)
    TL_TO_MANY(OnlineBankUser, onlineBankUsers, OnlineBankUsers)
    int syncObjectType() const override { return 14; }
};

class OnlineBankUser : public SyncObject {
public:
    TL_ENTITY(OnlineBankUser, "OnlineBankUser")
    TL_TO_ONE(OnlineBank, onlineBank, setOnlineBank)
    TL_TO_MANY(OnlineBankAccount, onlineBankAccounts, OnlineBankAccounts)
    int syncObjectType() const override { return 15; }
    // The bank login is refreshing (kept in memory by online banking).
    bool isRefreshing() const { return m_isRefreshing; }
    void setIsRefreshing(bool v) { m_isRefreshing = v; }

private:
    bool m_isRefreshing = false;
};

class OnlineBankAccount : public SyncObject {
public:
    TL_ENTITY(OnlineBankAccount, "OnlineBankAccount")
    TL_BOOL(openingBalanceValid, setOpeningBalanceValid)
    TL_TO_ONE(TLAccount, account, setAccount)
    TL_TO_ONE(OnlineBankUser, onlineUser, setOnlineUser)
    int syncObjectType() const override { return 16; }
    // The link is fetching (kept in memory by online banking).
    bool isSyncing() const { return m_isSyncing; }
    void setIsSyncing(bool v) { m_isSyncing = v; }

private:
    bool m_isSyncing = false;
};


// A budget watching an account.
class AccountBudgetLink : public ManagedObject {
public:
    TL_ENTITY(AccountBudgetLink, "AccountBudgetLink")
    TL_TO_ONE(TLAccount, account, setAccount)
    TL_TO_ONE(Budget, budget, setBudget)
};
