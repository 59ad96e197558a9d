/*
 * Gives the object model the stored shape of dashboards, online-bank records and account-budget
 * links, and turns a dashboard's type number into its entity name or title key. The declaring
 * function goes to TL_REGISTER_ENTITY, and the makeObject argument ties each entity to its C++
 * class. Entity and inverse names are plain strings, so they have to agree with the header and
 * with the other end of each relation. The two type lookups use the same numbers as the type()
 * overrides, so a new widget kind must be added in all of these places.
 */
#include "core/model/LinkedEntities.h"

namespace {

void declareLinkedEntities(ManagedObjectModel& m)
{
    // The strings name model entities, not C++ classes: the header types this set as TLAccount,
    // while the entity here is "Account".
    m.addEntity(QStringLiteral("TLDashboard"), QStringLiteral("SyncObject"), makeObject<TLDashboard>())
        .attribute(QStringLiteral("order"), AttributeType::Integer)
        .attribute(QStringLiteral("widthType"), AttributeType::Integer).since(13)
        .toOne(QStringLiteral("user"), QStringLiteral("User"), QStringLiteral("dashboards"))
        .toMany(QStringLiteral("accounts"), QStringLiteral("Account"), QStringLiteral("dashboards"));
    // The parent is TLDashboard although the C++ class derives from TLAccountsDashboard: that
    // layer holds only behaviour and no fields, so it has no entity here. The cards are a set
    // apart from the inherited accounts, with an inverse of their own, so an account can be in one
    // without being in the other.
    m.addEntity(QStringLiteral("TLStatisticDashboard"), QStringLiteral("TLDashboard"), makeObject<TLStatisticDashboard>())
        .attribute(QStringLiteral("showNetworth"), AttributeType::Integer).since(13)
        .attribute(QStringLiteral("showLiabilities"), AttributeType::Integer).since(13)
        .attribute(QStringLiteral("expensesToday"), AttributeType::Integer).since(13)
        .attribute(QStringLiteral("expensesWeek"), AttributeType::Integer).since(13)
        .attribute(QStringLiteral("expensesMonth"), AttributeType::Integer).since(13)
        .attribute(QStringLiteral("incomesMonth"), AttributeType::Integer).since(13)
        .toMany(QStringLiteral("cards"), QStringLiteral("Account"), QStringLiteral("statisticDashboardsCards")).since(13);
    // A group may sit in several balance widgets, so the widget side is a
    // set of its own (the group's older single "groups" link is not used).
    m.addEntity(QStringLiteral("TLBalanceDashboard"), QStringLiteral("TLDashboard"), makeObject<TLBalanceDashboard>())
        .toMany(QStringLiteral("groups"), QStringLiteral("AccountGroup"), QStringLiteral("balanceDashboards")).since(13);
    // The pending and scheduled kinds share their accessors (one C++ base),
    // so both declare the two fields in the same order.
    m.addEntity(QStringLiteral("TLPendingTransactionDashboard"), QStringLiteral("TLDashboard"), makeObject<TLPendingTransactionDashboard>())
        .attribute(QStringLiteral("transactionsType"), AttributeType::Integer).since(13)
        .attribute(QStringLiteral("transactionsPeriod"), AttributeType::Integer).since(13);
    // The spelling TLScheduledDahsboard is the one the class passes to TL_ENTITY, so the two have
    // to stay alike.
    m.addEntity(QStringLiteral("TLScheduledDahsboard"), QStringLiteral("TLDashboard"), makeObject<TLScheduledDahsboard>())
        .attribute(QStringLiteral("transactionsType"), AttributeType::Integer).since(13)
        .attribute(QStringLiteral("transactionsPeriod"), AttributeType::Integer).since(13);
    // Cascade means that deleting a bank deletes its logins with it. The relation is named from
    // both ends: onlineBankUsers gives onlineBank as its inverse, and the login's onlineBank gives
    // onlineBankUsers.
    m.addEntity(QStringLiteral("OnlineBank"), QStringLiteral("SyncObject"), makeObject<OnlineBank>())
        .attribute(QStringLiteral("serviceId"), AttributeType::String).since(13)
        .attribute(QStringLiteral("bankId"), AttributeType::String).since(13)
        .attribute(QStringLiteral("bankName"), AttributeType::String).since(13)
        .toOne(QStringLiteral("user"), QStringLiteral("User"), QStringLiteral("onlineBanks"))
        .toMany(QStringLiteral("onlineBankUsers"), QStringLiteral("OnlineBankUser"), QStringLiteral("onlineBank"), DeleteRule::Cascade);
    // Unlike the bank's set of logins, the set of onlineBankAccounts asks for no cascade.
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
    // Both links are to-one: a reported account belongs to one login at most and feeds one of the
    // user's accounts at most.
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
    // The empty parent name matches the class, which derives straight from ManagedObject and not
    // from SyncObject.
    m.addEntity(QStringLiteral("AccountBudgetLink"), {}, makeObject<AccountBudgetLink>())
        .toOne(QStringLiteral("account"), QStringLiteral("Account"), QStringLiteral("budgetsLinksMonitorydBy"))
        .toOne(QStringLiteral("budget"), QStringLiteral("Budget"), QStringLiteral("accountsLinksToMonitor"));
}

} // namespace

TL_REGISTER_ENTITY(declareLinkedEntities)

QString TLDashboard::classByType(int type)
{
    // The inverse of type(): 3 gives the entity name of TLPendingTransactionDashboard, whose
    // type() answers 3. The 0 of the base classes falls to the default and gives an empty name, so
    // a caller has to check before creating an object from it.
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

// Returns the key itself, not the translated text, so the caller still has to look it up. The
// cases must cover the same numbers as classByType.
QString TLDashboard::nameByType(int type)
{
    switch (type) {
    case 1:
        return QStringLiteral("LBL_REPORT_STATISTICS");
    case 2:
        return QStringLiteral("LBL_ACCOUNTS");
    case 3:
        return QStringLiteral("LBL_DASHBOARD_PENDING_TRANSACTION_TITLE");
    case 4:
        return QStringLiteral("LBL_DASHBOARD_SCHEDULED_TITLE");
    default:
        return {};
    }
}

std::function<bool(const std::shared_ptr<TLDashboard>&, const std::shared_ptr<TLDashboard>&)> TLDashboard::dashboardsComparator()
{
    // A strict comparison, as std::sort requires: orders 37 and 74 give true, 37 and 37 give false
    // both ways, so widgets with equal orders have no defined sequence between them. Both pointers
    // are dereferenced and must not be null.
    return [](const std::shared_ptr<TLDashboard>& a, const std::shared_ptr<TLDashboard>& b) { return a->order() < b->order(); };
}
