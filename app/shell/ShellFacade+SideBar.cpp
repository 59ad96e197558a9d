// What the side bar reads and does through the library: names and amounts of
// its rows, its badges and summary figures, the sync box, deletions and the
// budget form's hand-over.
#include "app/shell/ShellFacade.h"

#include "core/foundation/DateHelper.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/manager/UserAvatar.h"
#include "core/model/Account.h"
#include "core/model/AppSettings.h"
#include "core/model/Category.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "core/planning/Budget.h"
#include "core/planning/FacadeBudgets.h"
#include "core/planning/TalloraManagerST.h"

#include <QDateTime>
#include <algorithm>
#include <typeinfo>

std::optional<Error> ShellFacade::deleteAccount(const ObjectPtr&)
{
    return Error(TLErrorDomain, 1, LSTR(QStringLiteral("ALERT_DELETE_FAILED")));
}

std::optional<Error> ShellFacade::deleteBudget(const ObjectPtr&)
{
    return Error(TLErrorDomain, 1, LSTR(QStringLiteral("ALERT_DELETE_FAILED")));
}

namespace {
TalloraManager* facade() { return TalloraManager::sharedManager(); }

QString defaultCurrency()
{
    auto user = facade()->getUser();
    auto settings = user ? user->appSettings() : nullptr;
    return settings ? settings->defaultCurrency() : QString();
}

QString sideBarMoney(double value, const QString& currency)
{
    return NumberFormatHelper::formatAmountWithCurrency(NumberFormatHelper::formatSideBarBalance(value, currency), currency);
}

template <typename T>
std::vector<std::shared_ptr<T>> objectsOf(const QVariant& v)
{
    std::vector<std::shared_ptr<T>> out;
    for (const QVariant& item : v.toList()) {
        if (auto t = std::dynamic_pointer_cast<T>(item.value<ObjectPtr>()))
            out.push_back(std::move(t));
    }
    return out;
}

// A date of the form: a Date, a QDateTime or seconds since 1970.
Date dateOf(const QVariant& v)
{
    if (v.metaType() == QMetaType::fromType<Date>())
        return v.value<Date>();
    if (v.metaType() == QMetaType::fromType<QDateTime>())
        return Date(double(v.toDateTime().toSecsSinceEpoch()));
    return Date(v.toDouble());
}

Date dayOf(const QVariant& v) { return DateHelper::timelessDateFromDate(dateOf(v)); }

// The form's dictionary as the budget operations take it.
BudgetFields budgetFieldsOf(const QVariantMap& p, bool repeating)
{
    BudgetFields f;
    f.name = p.value(QStringLiteral("BUDGET_NAME")).toString();
    f.desc = p.value(QStringLiteral("BUDGET_DESCRIPTION")).toString();
    f.balance = p.value(QStringLiteral("BUDGET_BALANCE")).toDouble();
    f.currencyName = p.value(QStringLiteral("BUDGET_CURRENCY")).toString();
    f.accountsToMonitor = objectsOf<TLAccount>(p.value(QStringLiteral("BUDGET_ACCOUNTS_TO_MONITOR")));
    f.categoriesToMonitor = objectsOf<TLCategory>(p.value(QStringLiteral("BUDGET_CATEGORIES_TO_MONITOR")));
    f.tagsNamesBasedPredicate = p.value(QStringLiteral("BUDGET_TRANSACTIONS_TAGS_PREDICATE")).toString();
    f.startDate = dayOf(p.value(QStringLiteral("BUDGET_START_DATE")));
    f.iconFileName = p.value(QStringLiteral("BUDGET_ICON_FILE_NAME")).toString();
    f.balanceDisplayMode = p.value(QStringLiteral("BALANCE_DISPLAY_MODE")).toInt();
    if (repeating) {
        f.carriedBalance = p.value(QStringLiteral("BUDGET_CARRIED_BALANCE")).toDouble();
        f.duration = p.value(QStringLiteral("BUDGET_DURATION")).toInt();
        f.durationUnits = unsigned(p.value(QStringLiteral("BUDGET_DURATION_UNIT")).toInt());
        f.transferUnusedMoney = p.value(QStringLiteral("BUDGET_IS_TRANSFER_MONEY")).toBool();
        f.transferPrevPeriodsMoney = p.value(QStringLiteral("BUDGET_IS_TRANSFER_MONEY_FROM_PREV_PERIODS")).toBool();
    } else {
        f.endDate = dateOf(p.value(QStringLiteral("BUDGET_END_DATE")));
    }
    return f;
}
} // namespace

bool LibraryShellFacade::isSyncEnabled() { return facade()->isSyncEnabled(); }

bool LibraryShellFacade::userHasAccounts()
{
    auto user = facade()->getUser();
    return user && user->accountsCount() > 0;
}

std::vector<ObjectPtr> LibraryShellFacade::sideBarAccounts()
{
    auto user = facade()->getUser();
    if (!user)
        return {};
    auto accounts = user->accounts();
    std::stable_sort(accounts.begin(), accounts.end(), [](const auto& a, const auto& b) {
        return a->displayOrderConsideringGroup() < b->displayOrderConsideringGroup();
    });
    return std::vector<ObjectPtr>(accounts.begin(), accounts.end());
}

std::vector<ObjectPtr> LibraryShellFacade::sideBarBudgets()
{
    auto user = facade()->getUser();
    if (!user)
        return {};
    auto budgets = user->budgets();
    std::stable_sort(budgets.begin(), budgets.end(), [](const auto& a, const auto& b) { return a->displayOrder() < b->displayOrder(); });
    return std::vector<ObjectPtr>(budgets.begin(), budgets.end());
}

QString LibraryShellFacade::nameOf(const ObjectPtr& o)
{
    if (auto a = std::dynamic_pointer_cast<TLAccount>(o))
        return a->name();
    if (auto b = std::dynamic_pointer_cast<Budget>(o))
        return b->name();
    return {};
}

QString LibraryShellFacade::sideBarAmountOf(const ObjectPtr& o)
{
    if (auto a = std::dynamic_pointer_cast<TLAccount>(o))
        return sideBarMoney(a->balanceDisplayNumber(), a->currencyName());
    if (auto b = std::dynamic_pointer_cast<Budget>(o))
        return sideBarMoney(b->remainingAmount(), b->currencyName());
    return {};
}

int LibraryShellFacade::exceededBudgetsCount()
{
    auto budgets = FacadeBudgets::shared();
    return budgets ? int(budgets->exceededBudgets().size()) : 0;
}

int LibraryShellFacade::scheduledTransactionsWaitingToExecuteTotalCount()
{
    auto st = TalloraManagerST::shared();
    return st ? int(st->scheduledTransactionsWaitingToExecuteTotalCount()) : 0;
}

bool LibraryShellFacade::isImportingData() { return facade()->isImportingData(); }

QString LibraryShellFacade::netWorthText()
{
    const QString c = defaultCurrency();
    // The default currency named, so the figure never depends on a facade-wide fallback.
    const double n = facade()->calculateNetWorthWithAccounts(std::nullopt, c);
    return NumberFormatHelper::formatAmountWithCurrency(NumberFormatHelper::formatForecastBalance(n, c), c);
}

ShellFacade::SideBarTotals LibraryShellFacade::budgetTotalsTexts()
{
    const QString c = defaultCurrency();
    SideBarTotals t;
    auto budgets = FacadeBudgets::shared();
    const double budgeted = budgets ? budgets->totalBudgeted().value : 0;
    const double spent = budgets ? budgets->totalBudgetsSpent().value : 0;
    // Budgets overspent together leave nothing, not a negative remainder.
    const double remaining = budgets ? std::max(0.0, budgets->totalBudgetsRemaining().value) : 0;
    t.budgeted = sideBarMoney(budgeted, c);
    t.spent = sideBarMoney(spent, c);
    t.remaining = sideBarMoney(remaining, c);
    return t;
}

ShellFacade::AccountDeletionFacts LibraryShellFacade::accountDeletionFacts(const ObjectPtr& o)
{
    AccountDeletionFacts facts;
    auto a = std::dynamic_pointer_cast<TLAccount>(o);
    if (!a)
        return facts;
    const auto history = a->transactionsHistoryObjects();
    facts.hasTransactions = !history.empty();
    facts.hasScheduledTransactions = a->scheduledTransactionsCount() > 0;
    for (const auto& t : history) {
        // Exactly the two transfer legs: kinds derived from them are not meant.
        const std::type_info& kind = typeid(*t);
        if (kind == typeid(TransferDepositTransaction) || kind == typeid(TransferWithdrawTransaction)) {
            facts.hasTransfers = true;
            break;
        }
    }
    return facts;
}

std::optional<Error> LibraryShellFacade::deleteAccount(const ObjectPtr& o)
{
    auto a = std::dynamic_pointer_cast<TLAccount>(o);
    if (!a || a->isDeleted())
        return Error(TLErrorDomain, 1, LSTR(QStringLiteral("ALERT_DELETE_FAILED")));
    if (facade()->deleteAccount(a))
        return std::nullopt;
    return Error(TLErrorDomain, 2, LSTR(QStringLiteral("ALERT_DELETE_ACCOUNT_FAILED")));
}

std::optional<Error> LibraryShellFacade::deleteBudget(const ObjectPtr& o)
{
    auto b = std::dynamic_pointer_cast<Budget>(o);
    auto budgets = FacadeBudgets::shared();
    if (!b || b->isDeleted() || !budgets)
        return Error(TLErrorDomain, 1, LSTR(QStringLiteral("ALERT_DELETE_FAILED")));
    if (budgets->deleteBudget(b))
        return std::nullopt;
    return Error(TLErrorDomain, 2, LSTR(QStringLiteral("ALERT_DELETE_BUDGET_FAILED")));
}

void LibraryShellFacade::createBudgetWithParams(const QVariantMap& p)
{
    auto budgets = FacadeBudgets::shared();
    if (!budgets)
        return;
    auto user = facade()->getUser();
    if (p.value(QStringLiteral("BUDGET_IS_REPEATABLE")).toBool())
        budgets->createRepeatableBudgetForUser(user, budgetFieldsOf(p, true));
    else
        budgets->createBudgetForUser(user, budgetFieldsOf(p, false));
}

void LibraryShellFacade::updateBudgetWithParams(const QVariantMap& p)
{
    auto budgets = FacadeBudgets::shared();
    auto budget = std::dynamic_pointer_cast<Budget>(p.value(QStringLiteral("BUDGET_TO_EDIT")).value<ObjectPtr>());
    if (!budgets || !budget)
        return;
    if (p.value(QStringLiteral("BUDGET_IS_REPEATABLE")).toBool())
        budgets->updateRepeatableBudget(budget, budgetFieldsOf(p, true));
    else
        budgets->updateBudget(budget, budgetFieldsOf(p, false));
}

ShellFacade::SyncBoxInfo LibraryShellFacade::syncBoxInfo()
{
    SyncBoxInfo info;
    auto user = facade()->getUser();
    if (!user)
        return info;
    info.syncUserId = user->syncUserId();
    info.syncLogin = user->syncLogin();
    info.avatar = UserAvatar::avatarImage(user);
    info.avatarOutdated = UserAvatar::isAvatarImageOutdated(user);
    return info;
}

void LibraryShellFacade::loadAvatar(std::function<void(const QImage&)> success)
{
    UserAvatar::loadGravatarIcon(facade()->getUser(), std::move(success), nullptr);
}
