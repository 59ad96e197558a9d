#include "core/planning/BudgetBalanceValues.h"

#include "core/model/User.h"
#include "core/planning/Budget.h"

std::vector<BudgetBalanceValues> BudgetBalanceValuesSource::budgetsOfUser(const std::shared_ptr<User>& user)
{
    std::vector<BudgetBalanceValues> out;
    if (!user)
        return out;
    for (const auto& budget : user->budgetsArray()) {
        BudgetBalanceValues v;
        v.budget = budget;
        v.GID = budget->GID();
        v.name = budget->name();
        v.openingBalance = budget->openingBalance();
        v.balance = budget->activePeriodBalanceWithTransfers();
        v.totalExpenses = budget->totalExpenses();
        v.remainingAmount = budget->remainingAmount();
        v.isLow = budget->isLow();
        v.isExceeded = budget->isExceeded();
        out.push_back(std::move(v));
    }
    return out;
}
