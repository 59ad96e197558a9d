// The facade's dashboard operations: creating and deleting widgets, and the
// liabilities figure of the statistics widget.
#include "core/manager/TalloraManager.h"

#include "core/dashboards/DashboardFigures.h"
#include "core/foundation/CurrencyConverter.h"
#include "core/foundation/Logging.h"
#include "core/foundation/TalloraEvents.h"
#include "core/model/DashboardCodes.h"
#include "core/model/Account.h"
#include "core/model/DataAccessor.h"
#include "core/model/LinkedEntities.h"
#include "core/model/User.h"

#include <cmath>

namespace ev = tallora_events;

// Answers nothing without a user, for a type without a class name, or when the accessor creates no
// entity; nothing is announced or saved then. Otherwise user, width and order are set before
// DashboardCreated goes out, so observers see them.
std::shared_ptr<TLDashboard> TalloraManager::createDashboard(int type)
{
    auto user = getUser();
    if (!user || TLDashboard::classByType(type).isEmpty())
        return nullptr;
    auto widget = dataAccessor()->createDashboardOfType(type);
    if (!widget)
        return nullptr;
    widget->setUser(user);
    widget->initDefaults();
    // A new widget takes half a row; the stored record has no width before this.
    if (widget->widthType() == DashboardWidth::Unset)
        widget->setWidthType(storedValue(DashboardWidth::HalfRow));
    // The new widget already has its user and may be in this list, so it is passed over. With
    // others at 0 and 37 it gets 37 plus the offset; without others it gets just the offset.
    const auto existing = user->dashboardsSortedArray();
    qint64 last = 0;
    for (const auto& d : existing)
        if (d != widget)
            last = d->order();
    widget->setOrder(last + TLDashboard::nextOrderOffset());
    postNotificationName(ev::DashboardCreated, widget);
    saveData();
    return widget;
}

void TalloraManager::deleteDashboard(const std::shared_ptr<TLDashboard>& dashboard)
{
    if (!dashboard)
        return;
    // Observers are told after the deletion; the caller's shared_ptr keeps the object alive for
    // them.
    dataAccessor()->deleteManagedObject(dashboard);
    postNotificationName(ev::DashboardDeleted, dashboard);
    saveData();
}

// Adds up the negative balances in the target currency and answers the amount without its sign:
// 200, -30 and -20 give 50. Accounts without a rate are left out, and complete then becomes false.
double TalloraManager::calculateLiabilitiesForAccountsByAccount(const std::vector<std::shared_ptr<TLAccount>>& accounts, bool* complete)
{
    const QString target = dashboardFiguresCurrency();
    double sum = 0;
    qint64 missing = 0;
    for (const auto& account : accounts) {
        if (!account)
            continue;
        const double balance = account->balanceDisplayNumber();
        // Rounding leftovers just below zero are not debts.
        if (balance >= -0.0000001)
            continue;
        const auto converted = account->currencyName() == target ? std::optional<double>(balance)
                                                                 : CurrencyConverter::convertCurrency(target, account->currencyName(), balance);
        if (!converted) {
            ++missing;
            continue;
        }
        sum += *converted;
    }
    if (missing)
        logMessage("Dashboard", LogLevel::Warning, "Liabilities leave out %@ accounts without an exchange rate", missing);
    if (complete)
        *complete = missing == 0;
    return std::fabs(sum);
}
