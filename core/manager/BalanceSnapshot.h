#pragma once
// Value records of the balances of all accounts and budgets of a user, taken
// before an operation that moves money, and the live values they are compared
// with afterwards (TalloraManager::notifyChangedAccountsAndBudgetsFromSnapshot).
//
// The live values come from a BalanceValuesSource: the accounts part plugs in
// the reader of the accounts' stored and displayed balances, the budgets subsystem
// that of the budgets. Without a source a user has no accounts or budgets as
// far as the comparison is concerned.
#include "platform/foundation/Object.h"

#include <QString>
#include <memory>
#include <optional>
#include <vector>

class User;

using BalanceAmount = std::optional<double>;

// An account's balance values at one moment, with the live object.
struct AccountBalanceValues {
    ObjectPtr account;
    QString GID;
    QString name;
    QString currencyName;
    BalanceAmount openingBalance;
    BalanceAmount ballance;             // opening balance plus the cleared transactions
    BalanceAmount balanceDisplayNumber; // under the account's balance display mode
    BalanceAmount enableCheckbookRegister;
    BalanceAmount alertBalanceFallUnderAmount;
    bool isDeleted = false;
};

// A budget's balance values at one moment, with the live object.
struct BudgetBalanceValues {
    ObjectPtr budget;
    QString GID;
    QString name;
    double openingBalance = 0;
    double balance = 0;
    double totalExpenses = 0;
    double remainingAmount = 0;
    bool isLow = false;
    bool isExceeded = false;
};

class BalanceValuesSource {
public:
    virtual ~BalanceValuesSource() = default;
    // The user's accounts, in the order of the user's account set.
    virtual std::vector<AccountBalanceValues> accountsOfUser(const std::shared_ptr<User>& user) = 0;
    // Every budget of the user's (none when budgets are not plugged in).
    virtual std::vector<BudgetBalanceValues> budgetsOfUser(const std::shared_ptr<User>& user) = 0;
    // The current values of one account object; none when it is not an account.
    virtual std::optional<AccountBalanceValues> valuesOfAccount(const ObjectPtr& account) = 0;
    // The account with the identifier (deleted ones included); none when unknown.
    virtual std::optional<AccountBalanceValues> accountWithGID(const QString& gid) = 0;

    // The process-wide source (none until a subsystem plugs one in).
    static std::shared_ptr<BalanceValuesSource> shared();
    static void setShared(std::shared_ptr<BalanceValuesSource> source);
};

class TLAccountDTO : public Object {
public:
    QString GID;
    QString name;
    BalanceAmount openingBalance;
    BalanceAmount balance;
    BalanceAmount balanceDisplayNumber;
    BalanceAmount enableCheckbookRegister;

    static std::shared_ptr<TLAccountDTO> accountDTOWithAccount(const AccountBalanceValues& account);
    QString description() const override { return QStringLiteral("<TLAccountDTO %1>").arg(GID); }
};

class BudgetDTO : public Object {
public:
    QString GID;
    QString name;
    double openingBalance = 0;
    double balance = 0;
    double totalExpenses = 0;
    double remainingAmount = 0;
    bool isLow = false;
    bool isExceeded = false;

    static std::shared_ptr<BudgetDTO> budgetDTOWithBudget(const BudgetBalanceValues& budget);
    QString description() const override { return QStringLiteral("<BudgetDTO %1>").arg(GID); }
};

// Accounts first, then budgets; copied values only.
using BalanceSnapshot = std::shared_ptr<const std::vector<ObjectPtr>>;

// The object of "Budgets warning": the budgets that newly became low and
// those that newly became exceeded (either list may be empty).
class BudgetsWarningObject : public Object {
public:
    std::vector<ObjectPtr> lowBudgets;
    std::vector<ObjectPtr> exceededBudgets;
    QString description() const override { return QStringLiteral("<BudgetsWarning>"); }
};
