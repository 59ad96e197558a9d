#include "core/model/LinkedEntities.h"

namespace {

void declareLinkedEntities(ManagedObjectModel& m)
{
    m.addEntity(QStringLiteral("TLDashboard"), QStringLiteral("SyncObject"), makeObject<TLDashboard>())
        .attribute(QStringLiteral("order"), AttributeType::Integer)
        .toOne(QStringLiteral("user"), QStringLiteral("User"), QStringLiteral("dashboards"))
        .toMany(QStringLiteral("accounts"), QStringLiteral("Account"), QStringLiteral("dashboards"));
    m.addEntity(QStringLiteral("TLStatisticDashboard"), QStringLiteral("TLDashboard"), makeObject<TLStatisticDashboard>());
    m.addEntity(QStringLiteral("TLBalanceDashboard"), QStringLiteral("TLDashboard"), makeObject<TLBalanceDashboard>());
    m.addEntity(QStringLiteral("TLPendingTransactionDashboard"), QStringLiteral("TLDashboard"), makeObject<TLPendingTransactionDashboard>());
    m.addEntity(QStringLiteral("TLScheduledDahsboard"), QStringLiteral("TLDashboard"), makeObject<TLScheduledDahsboard>());
    m.addEntity(QStringLiteral("OnlineBank"), QStringLiteral("SyncObject"), makeObject<OnlineBank>())
        .attribute(QStringLiteral("serviceId"), AttributeType::String).since(13)
        .attribute(QStringLiteral("bankId"), AttributeType::String).since(13)
        .attribute(QStringLiteral("bankName"), AttributeType::String).since(13)
        .toOne(QStringLiteral("user"), QStringLiteral("User"), QStringLiteral("onlineBanks"))
        .toMany(QStringLiteral("onlineBankUsers"), QStringLiteral("OnlineBankUser"), QStringLiteral("onlineBank"), DeleteRule::Cascade);
    m.addEntity(QStringLiteral("OnlineBankUser"), QStringLiteral("SyncObject"), makeObject<OnlineBankUser>())
        .attribute(QStringLiteral("userId"), AttributeType::String).since(13)
        .attribute(QStringLiteral("loginHash"), AttributeType::String).since(13)
        .attribute(QStringLiteral("onlineDataFetchInfo"), AttributeType::String).since(13)
        .attribute(QStringLiteral("status"), AttributeType::Integer).since(13)
        .attribute(QStringLiteral("fetchRequareUserInteraction"), AttributeType::Boolean).since(13)
        .attribute(QStringLiteral("lastRefreshDate"), AttributeType::Date).since(13)
        .attribute(QStringLiteral("nextPossibleRefreshDate"), AttributeType::Date).since(13)
        .toOne(QStringLiteral("onlineBank"), QStringLiteral("OnlineBank"), QStringLiteral("onlineBankUsers"))
        .toMany(QStringLiteral("onlineBankAccounts"), QStringLiteral("OnlineBankAccount"), QStringLiteral("onlineUser"));
    m.addEntity(QStringLiteral("OnlineBankAccount"), QStringLiteral("SyncObject"), makeObject<OnlineBankAccount>())
        .attribute(QStringLiteral("accountId"), AttributeType::String).since(13)
        .attribute(QStringLiteral("lastFetchDate"), AttributeType::Date).since(13)
        .attribute(QStringLiteral("lastSuccessFetchDate"), AttributeType::Date).since(13)
        .attribute(QStringLiteral("onlineDataFetchInfo"), AttributeType::String).since(13)
        .attribute(QStringLiteral("openingBalanceValid"), AttributeType::Boolean)
        .attribute(QStringLiteral("flags"), AttributeType::Integer).since(13)
        .attribute(QStringLiteral("lastFetchBalanceCheckFailed"), AttributeType::Boolean).since(13)
        .attribute(QStringLiteral("deletedOBTransactionsIDsArray"), AttributeType::StringList).since(13)
        .toOne(QStringLiteral("account"), QStringLiteral("Account"), QStringLiteral("onlineBankAccount"))
        .toOne(QStringLiteral("onlineUser"), QStringLiteral("OnlineBankUser"), QStringLiteral("onlineBankAccounts"));
    m.addEntity(QStringLiteral("AccountBudgetLink"), {}, makeObject<AccountBudgetLink>())
        .toOne(QStringLiteral("account"), QStringLiteral("Account"), QStringLiteral("budgetsLinksMonitorydBy"))
        .toOne(QStringLiteral("budget"), QStringLiteral("Budget"), QStringLiteral("accountsLinksToMonitor"));
}

} // namespace

TL_REGISTER_ENTITY(declareLinkedEntities)

QString TLDashboard::classByType(int type)
{
    switch (type) {
    case 1:
        return TLStatisticDashboard::entityName();
    case 2:
        return TLBalanceDashboard::entityName();
    case 3:
        return TLPendingTransactionDashboard::entityName();
    case 4:
        return TLScheduledDahsboard::entityName();
    default:
        return {};
    }
}

std::function<bool(const std::shared_ptr<TLDashboard>&, const std::shared_ptr<TLDashboard>&)> TLDashboard::dashboardsComparator()
{
    return [](const std::shared_ptr<TLDashboard>& a, const std::shared_ptr<TLDashboard>& b) { return a->order() < b->order(); };
}
