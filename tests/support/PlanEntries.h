#pragma once
// Plan entries of the tests: a monthly bill and a monthly budget, each on one
// account and one category.
#include "core/planning/FacadeBudgets.h"
#include "core/planning/TalloraManagerST.h"

namespace testsupport {

// A monthly expense of `amount` (negative: money out) from `first` on.
inline ScheduledTransactionFields monthlyBill(const std::shared_ptr<TLAccount>& account, const std::shared_ptr<TLCategory>& category,
                                              const QString& desc, double amount, const Date& first)
{
    ScheduledTransactionFields f;
    f.account = account;
    f.isRepeatable = true;
    f.executeDate = first;
    f.duration = 1;
    f.durationUnits = 8;
    f.desc = desc;
    f.categories = {category};
    f.categoriesMoney = {amount};
    f.amount = amount;
    f.currencyName = QStringLiteral("USD");
    return f;
}

// A monthly budget of 400 in USD watching the account and the category.
inline BudgetFields monthlyBudget(const QString& name, const std::shared_ptr<TLAccount>& account, const std::shared_ptr<TLCategory>& category,
                                  const Date& start)
{
    BudgetFields b;
    b.name = name;
    b.balance = 400;
    b.currencyName = QStringLiteral("USD");
    b.accountsToMonitor = {account};
    b.categoriesToMonitor = {category};
    b.startDate = start;
    b.duration = 1;
    b.durationUnits = 8;
    return b;
}

} // namespace testsupport
