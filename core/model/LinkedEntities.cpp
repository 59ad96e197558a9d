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
    m.addEntity(QStringLiteral("CustomReport"), QStringLiteral("SyncObject"), makeObject<CustomReport>())
        .attribute(QStringLiteral("creationDate"), AttributeType::Date)
        .attribute(QStringLiteral("chartType"), AttributeType::Integer)
        .attribute(QStringLiteral("isReportSaved"), AttributeType::Boolean)
        .attribute(QStringLiteral("mainDataType"), AttributeType::Integer)
        .attribute(QStringLiteral("predefinedDatesPeriod"), AttributeType::Integer)
        .attribute(QStringLiteral("predefinedReportType"), AttributeType::Integer)
        .toOne(QStringLiteral("user"), QStringLiteral("User"), QStringLiteral("customReports"));
    m.addEntity(QStringLiteral("OnlineBank"), QStringLiteral("SyncObject"), makeObject<OnlineBank>())
        .toOne(QStringLiteral("user"), QStringLiteral("User"), QStringLiteral("onlineBanks"))
        .toMany(QStringLiteral("onlineBankUsers"), QStringLiteral("OnlineBankUser"), QStringLiteral("onlineBank"), DeleteRule::Cascade);
    m.addEntity(QStringLiteral("OnlineBankUser"), QStringLiteral("SyncObject"), makeObject<OnlineBankUser>())
        .toOne(QStringLiteral("onlineBank"), QStringLiteral("OnlineBank"), QStringLiteral("onlineBankUsers"))
        .toMany(QStringLiteral("onlineBankAccounts"), QStringLiteral("OnlineBankAccount"), QStringLiteral("onlineUser"));
    m.addEntity(QStringLiteral("OnlineBankAccount"), QStringLiteral("SyncObject"), makeObject<OnlineBankAccount>())
        .attribute(QStringLiteral("openingBalanceValid"), AttributeType::Boolean)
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
