/*
 * Copies a user's budgets into plain value records for balance snapshots, one record per budget in
 * the order of budgetsArray(); a null user gives an empty list.
 */
#include "core/planning/BudgetBalanceValues.h"

#include "core/model/User.h"
#include "core/model/Budget.h"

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
        // Taken once per budget, so the amounts and both flags come from the same reading.
        const Budget::Figures f = budget->figures();
        v.balance = f.balance;
        v.totalExpenses = f.totalExpenses;
        v.remainingAmount = f.remaining;
        v.isLow = f.isLow;
        v.isExceeded = f.isExceeded;
        out.push_back(std::move(v));
    }
    return out;
}
