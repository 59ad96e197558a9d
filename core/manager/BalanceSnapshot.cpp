/*
 * Keeps the process-wide balance source behind a mutex and copies live balance values into the DTO
 * objects of a snapshot. The DTOs leave out the pointer to the live object, so they keep the
 * earlier numbers for comparison.
 */
#include "core/manager/BalanceSnapshot.h"

#include <mutex>

namespace {
std::mutex gSourceMutex;
std::shared_ptr<BalanceValuesSource>& sourceSlot()
{
    static std::shared_ptr<BalanceValuesSource> source;
    return source;
}
} // namespace

std::shared_ptr<BalanceValuesSource> BalanceValuesSource::shared()
{
    std::lock_guard lock(gSourceMutex);
    // The pointer is copied under the lock, so a caller's source stays alive even if setShared
    // replaces it meanwhile.
    return sourceSlot();
}

void BalanceValuesSource::setShared(std::shared_ptr<BalanceValuesSource> source)
{
    std::lock_guard lock(gSourceMutex);
    sourceSlot() = std::move(source);
}

// Currency, alert limit and deleted flag are not carried over; a comparison needing them must read
// the live values.
std::shared_ptr<TLAccountDTO> TLAccountDTO::accountDTOWithAccount(const AccountBalanceValues& account)
{
    auto dto = std::make_shared<TLAccountDTO>();
    dto->GID = account.GID;
    dto->name = account.name;
    dto->openingBalance = account.openingBalance;
    dto->balance = account.ballance;
    dto->balanceDisplayNumber = account.balanceDisplayNumber;
    dto->enableCheckbookRegister = account.enableCheckbookRegister;
    return dto;
}

std::shared_ptr<BudgetDTO> BudgetDTO::budgetDTOWithBudget(const BudgetBalanceValues& budget)
{
    auto dto = std::make_shared<BudgetDTO>();
    dto->GID = budget.GID;
    dto->name = budget.name;
    dto->openingBalance = budget.openingBalance;
    dto->balance = budget.balance;
    dto->totalExpenses = budget.totalExpenses;
    dto->remainingAmount = budget.remainingAmount;
    dto->isLow = budget.isLow;
    dto->isExceeded = budget.isExceeded;
    return dto;
}
