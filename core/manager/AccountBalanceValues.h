#pragma once
// The balance values of the stored accounts (TLAccount), used by the facade's
// balance snapshots when no other source was plugged in. Budgets are left to
// the budgets subsystem, which plugs in a source that adds them.
#include "core/manager/BalanceSnapshot.h"

class TLAccount;

class AccountBalanceValuesSource : public BalanceValuesSource {
public:
    std::vector<AccountBalanceValues> accountsOfUser(const std::shared_ptr<User>& user) override;
    std::vector<BudgetBalanceValues> budgetsOfUser(const std::shared_ptr<User>&) override { return {}; }
    std::optional<AccountBalanceValues> valuesOfAccount(const ObjectPtr& account) override;
    std::optional<AccountBalanceValues> accountWithGID(const QString& gid) override;

    static AccountBalanceValues valuesOf(const std::shared_ptr<TLAccount>& account);
    // The plugged-in source, else this built-in one.
    static std::shared_ptr<BalanceValuesSource> current();
};
