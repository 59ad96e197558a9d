// What the side bar reads and does through the library: names and amounts of
// its rows, its badges and summary figures, the sync box, deletions and the
// budget form's hand-over.
#include "app/shell/ShellFacade.h"

#include "core/foundation/Logging.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/manager/UserAvatar.h"
#include "core/model/Account.h"
#include "core/model/AppSettings.h"
#include "core/model/Category.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "core/model/Budget.h"
#include "core/planning/BudgetFormParams.h"
#include "core/planning/FacadeBudgets.h"
#include "core/planning/TalloraManagerST.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

// The basic facade deletes nothing and answers with an error, so a row is not taken for deleted
// when no library stands behind it. In these methods an empty optional means success.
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

// Empty when there is no user or no settings record; the callers pass the empty name on to the
// formatter as it is.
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
    // The list is a copy, so sorting it leaves the user's own order alone. The stable sort keeps
    // accounts with the same display order in the sequence the library gave them, which stops rows
    // from changing places between two reads.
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

// The row's kind is found by casting. A null object or one of another kind fails both casts and
// gets an empty name.
QString LibraryShellFacade::nameOf(const ObjectPtr& o)
{
    if (auto a = std::dynamic_pointer_cast<TLAccount>(o))
        return a->name();
    if (auto b = std::dynamic_pointer_cast<Budget>(o))
        return b->name();
    return {};
}

// An account shows its balance, a budget what is left of it, each in its own currency and not in
// the user's default one.
QString LibraryShellFacade::sideBarAmountOf(const ObjectPtr& o)
{
    if (auto a = std::dynamic_pointer_cast<TLAccount>(o))
        return sideBarMoney(a->balanceDisplayNumber(), a->currencyName());
    if (auto b = std::dynamic_pointer_cast<Budget>(o))
        return sideBarMoney(b->remainingAmount(), b->currencyName());
    return {};
}

// A deleted budget, a null object or one that is no budget gets the facts at their default values,
// so the caller needs no check of its own before asking.
ShellFacade::BudgetRowFacts LibraryShellFacade::budgetRowFacts(const ObjectPtr& o)
{
    BudgetRowFacts f;
    auto b = std::dynamic_pointer_cast<Budget>(o);
    if (!b || b->isDeleted())
        return f;
    const QString c = b->currencyName();
    // A negative expense figure counts as nothing used, which keeps the fill from dropping below
    // 0. With 30 used and 70 remaining the bar is filled to 30 / (70 + 30) = 0.3.
    const double used = std::max(0.0, b->activePeriodExpenses());
    const double remaining = b->remainingAmount();
    f.name = b->name();
    f.iconFileName = b->iconFileName();
    f.balance = sideBarMoney(b->activePeriodBalanceWithTransfers(), c);
    f.used = sideBarMoney(used, c);
    // Nothing left (or overspent) is a full bar.
    f.fill = remaining > 0 ? used / (remaining + used) : 1.0;
    // The marker walks one day per day of the period and reaches the right
    // end on its last day; a period under one day has no days to walk and
    // shows its end.
    const int total = int(std::ceil(b->activeEndDate().timeIntervalSinceDate(b->activeStartDate()) / 86400.0));
    // The total above rounds a part of a day up, so a period that ends a second before midnight
    // still counts its last day. With 30 days in total, 30 left puts the marker at 1/30 and 1 left
    // at 30/30; 0 left would give 31/30 and is clamped to 1.
    const int left = b->budgetDaysLeft();
    f.marker = total > 0 ? std::clamp(double(total - left + 1) / double(total), 0.0, 1.0) : 1.0;
    return f;
}

// False means nothing was moved: the object is no live budget, the position is negative, the
// budgets part is not there, or the library gave no budget back.
bool LibraryShellFacade::moveBudgetToDisplayOrder(const ObjectPtr& o, long position)
{
    auto b = std::dynamic_pointer_cast<Budget>(o);
    auto budgets = FacadeBudgets::shared();
    if (!b || b->isDeleted() || !budgets || position < 0)
        return false;
    return budgets->updateBudgetWithDisplayOrder(b, qint64(position)) != nullptr;
}

// Without the budgets part the count is 0, the same as when no budget is exceeded, so the caller
// cannot tell the two apart.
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
    // The same currency serves the calculation and both formatting steps, so the figure and the
    // currency shown beside it belong together.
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
    const BudgetTotals totals = budgets ? budgets->budgetTotals() : BudgetTotals{};
    const BudgetTotal& budgeted = totals.budgeted;
    const BudgetTotal& spent = totals.spent;
    const BudgetTotal& remaining = totals.remaining;
    // A total that had to leave out a budget without an exchange rate is no
    // total: it says so instead of showing a smaller figure.
    auto text = [&c](const BudgetTotal& total, double value) {
        return total.isComplete ? sideBarMoney(value, c) : LSTR(QStringLiteral("LBL_TOTAL_NO_RATE"));
    };
    // Each figure carries its own completeness flag, so one of them can show the missing rate text
    // while the others show amounts. A remaining value of -50 is shown as 0, but only if that
    // total is complete.
    t.budgeted = text(budgeted, budgeted.value);
    t.spent = text(spent, spent.value);
    // Budgets overspent together leave nothing, not a negative remainder.
    t.remaining = text(remaining, std::max(0.0, remaining.value));
    return t;
}

ShellFacade::AccountDeletionFacts LibraryShellFacade::accountDeletionFacts(const ObjectPtr& o)
{
    AccountDeletionFacts facts;
    auto a = std::dynamic_pointer_cast<TLAccount>(o);
    if (!a)
        return facts;
    // The history is read once and used for two answers. Scheduled transactions are counted
    // separately, so an account with an empty history can still have some.
    const auto history = a->transactionsHistoryObjects();
    facts.hasTransactions = !history.empty();
    facts.hasScheduledTransactions = a->scheduledTransactionsCount() > 0;
    for (const auto& t : history) {
        // Exactly the two transfer legs: kinds derived from them are not meant.
        const std::type_info& kind = typeid(*t);
        // typeid compares the exact class of the object, where a cast would also accept classes
        // derived from the two legs. One hit settles the answer, so the loop stops there.
        if (kind == typeid(TransferDepositTransaction) || kind == typeid(TransferWithdrawTransaction)) {
            facts.hasTransfers = true;
            break;
        }
    }
    return facts;
}

// Code 1 says the object could not be deleted at all, being no account or already deleted; code 2
// says the library was asked and did not delete it. Each has its own text for the user.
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
    // A missing budgets part is reported like an unusable object, with code 1, since the library
    // was never asked.
    if (!b || b->isDeleted() || !budgets)
        return Error(TLErrorDomain, 1, LSTR(QStringLiteral("ALERT_DELETE_FAILED")));
    if (budgets->deleteBudget(b))
        return std::nullopt;
    return Error(TLErrorDomain, 2, LSTR(QStringLiteral("ALERT_DELETE_BUDGET_FAILED")));
}

namespace {
// A budget the library did not store: the form's values stay unsaved and the user hears so.
Error budgetNotSaved(const QString& name)
{
    logMessage("General", LogLevel::Warning, "Budget '%@' was not saved", name);
    return Error(TLErrorDomain, 3, LSTR(QStringLiteral("ALERT_BUDGET_NOT_SAVED")));
}
} // namespace

std::optional<Error> LibraryShellFacade::createBudgetWithParams(const QVariantMap& p)
{
    auto budgets = FacadeBudgets::shared();
    auto user = facade()->getUser();
    // The checks run from left to right, so create is reached only with both the budgets part and
    // a user. Whichever of the three fails, the form gets the same error with code 3.
    if (budgets && user && budget_params::create(*budgets, user, p))
        return std::nullopt;
    return budgetNotSaved(p.value(budget_params::kName).toString());
}

std::optional<Error> LibraryShellFacade::updateBudgetWithParams(const QVariantMap& p)
{
    auto budgets = FacadeBudgets::shared();
    // Unlike creating, updating asks for no user here: the budget to change has to follow from the
    // form's values alone.
    if (budgets && budget_params::update(*budgets, p))
        return std::nullopt;
    return budgetNotSaved(p.value(budget_params::kName).toString());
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
    // Only reports that the image is out of date; nothing is fetched here. Loading a new one is a
    // separate call to loadAvatar.
    info.avatarOutdated = UserAvatar::isAvatarImageOutdated(user);
    return info;
}

// The callback is for success alone, so this method gives the caller no word of a failed load.
void LibraryShellFacade::loadAvatar(std::function<void(const QImage&)> success)
{
    UserAvatar::loadGravatarIcon(facade()->getUser(), std::move(success), nullptr);
}
