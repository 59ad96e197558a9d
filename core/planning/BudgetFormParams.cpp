/*
 * Turns the form's dictionary into a BudgetFields record and hands it to FacadeBudgets. The
 * repeatable flag is the switch throughout: it selects the period keys that are read and the
 * create or update operation that is called. An absent key yields an invalid QVariant, which
 * converts to false, zero or an empty string, so missing input is not reported here.
 */
#include "core/planning/BudgetFormParams.h"

#include "core/foundation/DateHelper.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/Budget.h"

#include <QDateTime>

namespace budget_params {

namespace {

// List items that hold no object of type T are dropped, so the result can be shorter than the
// list.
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

// The exact stored type is tested first, because the last branch reads whatever remains as a
// number of seconds.
Date dateOf(const QVariant& v)
{
    if (v.metaType() == QMetaType::fromType<Date>())
        return v.value<Date>();
    if (v.metaType() == QMetaType::fromType<QDateTime>())
        return Date(double(v.toDateTime().toSecsSinceEpoch()));
    return Date(v.toDouble());
}

} // namespace

bool isRepeatable(const QVariantMap& p) { return p.value(kIsRepeatable).toBool(); }

BudgetFields fieldsOf(const QVariantMap& p)
{
    BudgetFields f;
    f.name = p.value(kName).toString();
    f.desc = p.value(kDescription).toString();
    f.balance = p.value(kBalance).toDouble();
    f.currencyName = p.value(kCurrency).toString();
    f.accountsToMonitor = objectsOf<TLAccount>(p.value(kAccounts));
    f.categoriesToMonitor = objectsOf<TLCategory>(p.value(kCategories));
    f.tagsNamesBasedPredicate = p.value(kTagsPredicate).toString();
    f.startDate = DateHelper::timelessDateFromDate(dateOf(p.value(kStartDate)));
    f.iconFileName = p.value(kIconFileName).toString();
    f.balanceDisplayMode = p.value(kDisplayMode).toInt();
    // The two shapes exclude each other: a repeatable budget leaves endDate at its default, a
    // one-off budget leaves the duration and transfer fields at theirs.
    if (isRepeatable(p)) {
        f.carriedBalance = p.value(kCarriedBalance).toDouble();
        f.duration = p.value(kDuration).toInt();
        f.durationUnits = unsigned(p.value(kDurationUnit).toInt());
        f.transferUnusedMoney = p.value(kTransferMoney).toBool();
        f.transferPrevPeriodsMoney = p.value(kTransferPrevPeriods).toBool();
    } else {
        f.endDate = dateOf(p.value(kEndDate));
    }
    return f;
}

std::shared_ptr<Budget> budgetToEdit(const QVariantMap& p) { return std::dynamic_pointer_cast<Budget>(p.value(kToEdit).value<ObjectPtr>()); }

std::shared_ptr<Budget> create(FacadeBudgets& budgets, const std::shared_ptr<User>& user, const QVariantMap& p)
{
    return isRepeatable(p) ? budgets.createRepeatableBudgetForUser(user, fieldsOf(p)) : budgets.createBudgetForUser(user, fieldsOf(p));
}

std::shared_ptr<Budget> update(FacadeBudgets& budgets, const QVariantMap& p)
{
    auto budget = budgetToEdit(p);
    // A missing, wrongly typed or deleted budget ends here, before any update operation is called.
    if (!budget || budget->isDeleted())
        return nullptr;
    return isRepeatable(p) ? budgets.updateRepeatableBudget(budget, fieldsOf(p)) : budgets.updateBudget(budget, fieldsOf(p));
}

} // namespace budget_params
