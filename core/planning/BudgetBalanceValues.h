#pragma once
// The balance values of the stored accounts and budgets, for the facade's
// balance snapshots (the budgets' figures of Budget).
#include "core/manager/AccountBalanceValues.h"

class BudgetBalanceValuesSource : public AccountBalanceValuesSource {
public:
    std::vector<BudgetBalanceValues> budgetsOfUser(const std::shared_ptr<User>& user) override;
};
