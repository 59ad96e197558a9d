#pragma once
// The facade's budgets: keeping every budget's transaction links and
// per-period arrays true as transactions come and go, the budget operations
// (create, change, delete, accounts, categories, tags, order), the queries the
// screens ask, the periodic roll-over into a new period, the budget totals and
// the balance forecast.
//
// Upkeep runs inside the facade's own observers of "Transaction created",
// "Transaction changed" and "Transaction deleted", so the links are up to date
// before any screen hears of a change. Nothing of the upkeep saves: the
// operation or event that started it does. The operations post their event
// ("Budget created", "Budget changed", "Budget deleted", "Budget display order
// changed") and save through the facade's saveData. A roll-over posts "Budget
// new period started" for each budget it moves.
//
// Everything runs on the main thread, on the objects of the facade's store.
#include "core/manager/FacadeSubsystems.h"

#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Budget;
class DataAccessor;
class StringHistoryItem;
class TLAccount;
class TLCategory;
class Transaction;
class TalloraManager;
class ScheduledOccurrences;

// The values of a budget as the budget form hands them over.
struct BudgetFields {
    QString name;
    QString desc;  // accepted, not stored
    double balance = 0;
    double carriedBalance = 0;
    qint64 balanceDisplayMode = 0;
    QString currencyName;
    std::vector<std::shared_ptr<TLAccount>> accountsToMonitor;
    std::vector<std::shared_ptr<TLCategory>> categoriesToMonitor;
    QString tagsNamesBasedPredicate;
    Date startDate;
    Date endDate;         // one-time budgets
    qint64 duration = 1;  // repeating budgets
    unsigned durationUnits = 8;
    bool transferUnusedMoney = false;
    bool transferPrevPeriodsMoney = false;  // accepted, no effect
    QString iconFileName;
};

// The three totals of all budgets, in the default currency; `isComplete` is
// false when some budget's currency had no rate and was left out.
struct BudgetTotal {
    double value = 0;
    bool isComplete = true;
};

// The three totals of the side bar, from one pass over the budgets; spent
// never goes below 0 (refunds alone).
struct BudgetTotals {
    BudgetTotal budgeted;
    BudgetTotal spent;
    BudgetTotal remaining;
};

// The forecast of each account, in its currency, followed by the total in
// the default currency (see calculateForecastForDate). `isComplete` is false
// when an amount had no exchange rate: the figures then leave it out and must
// not be shown as the forecast.
struct BalanceForecast {
    std::vector<double> incomes;
    std::vector<double> expenses;
    std::vector<double> balances;
    bool isComplete = true;
};

// What the forecast reads of one scheduled transaction of an account.
struct ForecastScheduled {
    enum class Kind { Withdrawal, Deposit, Transfer, Other };
    Kind kind = Kind::Other;
    double amount = 0;  // signed as stored: withdrawals and transfers negative
    QString currencyName;
    qint64 waitingExecutesCount = 0;
    std::shared_ptr<const ScheduledOccurrences> occurrences;  // numbering and executions made
    std::shared_ptr<TLAccount> recipientAccount;              // transfers
};

class FacadeBudgets : public BudgetsSubsystem {
public:
    using BudgetPtr = std::shared_ptr<Budget>;
    using TransactionPtr = std::shared_ptr<Transaction>;
    using Budgets = std::vector<BudgetPtr>;

    // The plugged-in budgets of the facade, or none.
    static std::shared_ptr<FacadeBudgets> shared();

    // --- BudgetsSubsystem ----------------------------------------------------------
    void checkBudgetsNewPeriod() override { onBudgetPeriodCheckTimer(); }
    bool userHasBudgets(const std::shared_ptr<User>& user) override;
    void updateBudgetsForCreatedTransaction(const ObjectPtr& transaction) override;
    void updateBudgetsForChangedTransaction(const ObjectPtr& transaction, const QVariant& statusBeforeChange) override;
    void updateBudgetsForDeletedTransaction(const ObjectPtr& transaction) override;
    void checkLowAndExceededBudgetsForTransaction(const ObjectPtr& transaction) override;
    void checkLowAndExceededBudget(const ObjectPtr& budget) override;
    int exceededBudgetsCount() override;
    bool deleteBudget(const ObjectPtr& budget) override;
    void deleteBudgetTransfersOfUser(const std::shared_ptr<User>& user) override;
    bool removeTransactionFromBudget(const ObjectPtr& transaction, const ObjectPtr& budget) override;
    std::optional<qint64> periodNumberForDate(const ObjectPtr& budget, const Date& date) override;
    void removeAccount(const ObjectPtr& account, const ObjectPtr& budget) override;
    void updateChangedBudgetTransactions(const ObjectPtr& budget) override;
    bool setBudgetsToAccount(const std::vector<ObjectPtr>& budgets, const ObjectPtr& account) override;
    void updateBudgetsTagsPredicatesForChangedTag(const QString& oldName, const QString& newName) override;
    void updateBudgetsTagsPredicatesForDeletedTag(const QString& name) override;

    // --- amounts of one transaction --------------------------------------------------
    // What a new link stores: in the transaction's account currency.
    double calculateTransactionExpenses(const TransactionPtr& transaction, const BudgetPtr& budget) const;
    // Factor from the transaction's account currency into the budget's.
    double linkExchangeRate(const TransactionPtr& transaction, const BudgetPtr& budget) const;

    // --- acceptance ---------------------------------------------------------------------
    bool isBudgetAcceptTransaction(const BudgetPtr& budget, const TransactionPtr& transaction) const;
    bool isBudgetAcceptTransactionForActivePeriod(const BudgetPtr& budget, const TransactionPtr& transaction) const;
    bool isBudgetAcceptTransactionForPastPeriods(const BudgetPtr& budget, const TransactionPtr& transaction) const;
    bool isBudgetContainTransaction(const BudgetPtr& budget, const TransactionPtr& transaction) const;
    bool isBudgetContainTransactionInPastPeriods(const BudgetPtr& budget, const TransactionPtr& transaction) const;
    // Stores the expression on the budget, creating the tags it names that the
    // user lacks; false for a non-empty text that does not parse (stored as none).
    bool assignTransactionsTagsNamesBasedPredicate(const QString& text, const BudgetPtr& budget);

    // --- upkeep -------------------------------------------------------------------------
    // The link is made through the accessor given (the facade's when none).
    void addTransaction(const TransactionPtr& transaction, const BudgetPtr& budget, bool dontCheckDateRange, bool isPastRange,
                        DataAccessor* accessor = nullptr);
    void addTransaction(const TransactionPtr& transaction, const BudgetPtr& budget);
    void removeTransaction(const TransactionPtr& transaction, const BudgetPtr& budget, std::optional<qint64> transactionStatus);
    void removeTransaction(const TransactionPtr& transaction, const BudgetPtr& budget);
    // A transaction a report's computation projects joins the budgets of that
    // computation's context whose categories, accounts and tags accept it, in
    // whatever period it falls; the links live in that context.
    void updateBudgetsForCreatedForecastedTransaction(const TransactionPtr& transaction, const Budgets& budgets, DataAccessor& accessor);
    void populateCreatedBudgetWithTransactions(const BudgetPtr& budget);
    void clearAndRecalculateBudgetTransactionsAndPeriods(const BudgetPtr& budget);
    void updateChangedBudgetTransactions(const BudgetPtr& budget);

    // --- operations ------------------------------------------------------------------------
    BudgetPtr createBudgetForUser(const std::shared_ptr<User>& user, const BudgetFields& fields);
    BudgetPtr createRepeatableBudgetForUser(const std::shared_ptr<User>& user, const BudgetFields& fields);
    BudgetPtr updateBudget(const BudgetPtr& budget, const BudgetFields& fields);
    BudgetPtr updateRepeatableBudget(const BudgetPtr& budget, const BudgetFields& fields);
    // How many budget transfers an update moving the start to newStart would
    // delete (those dated strictly before it), for the form to confirm first.
    int budgetTransfersDeletedByStartDate(const BudgetPtr& budget, const Date& newStart) const;
    BudgetPtr updateBudgetAddNewCategoriesToMonitor(const BudgetPtr& budget, const std::vector<std::shared_ptr<TLCategory>>& categories);
    BudgetPtr updateBudgetRemoveCategoriesToMonitor(const BudgetPtr& budget, const std::vector<std::shared_ptr<TLCategory>>& categories);
    bool deleteBudget(const BudgetPtr& budget);
    void setBudgets(const Budgets& budgets, const std::shared_ptr<TLAccount>& account);
    // The budgets that setBudgets(budgets, account) would delete because the
    // account was their last one, for the account form to ask first.
    Budgets budgetsDeletedBySetBudgets(const Budgets& budgets, const std::shared_ptr<TLAccount>& account) const;
    void addAccount(const std::shared_ptr<TLAccount>& account, const BudgetPtr& budget);
    void removeAccount(const std::shared_ptr<TLAccount>& account, const BudgetPtr& budget);
    BudgetPtr addNewAccount(const std::shared_ptr<TLAccount>& account, const BudgetPtr& budget);
    void addNewAccountToBudgetsInArray(const std::shared_ptr<TLAccount>& account, const Budgets& budgets);
    BudgetPtr updateBudgetWithDisplayOrder(const BudgetPtr& budget, qint64 displayOrder);
    void replaceBudgetsCategory(const std::shared_ptr<TLCategory>& category, const std::shared_ptr<TLCategory>& replacement);
    Budgets updateBudgetsTagsPredicatesForChangedTagName(const QString& oldName, const QString& newName);
    Budgets updateBudgetsTagsPredicatesForDeletedTagName(const QString& name);
    void addTransferTransactionDescToHistory(const QString& text, const BudgetPtr& budget, const Date& date);

    // --- warnings ------------------------------------------------------------------------
    void checkLowAndExceededBudgetsForTransaction(const TransactionPtr& transaction);
    void checkLowAndExceededBudget(const BudgetPtr& budget);

    // --- new period -----------------------------------------------------------------------
    // One pass over the user's repeating budgets (the facade's timers call it).
    void onBudgetPeriodCheckTimer();
    void updateBudgetForNewPeriod(const BudgetPtr& budget);

    // --- queries ------------------------------------------------------------------------
    Budgets budgetsForTransaction(const TransactionPtr& transaction) const;
    Budgets budgetsForAccount(const std::shared_ptr<TLAccount>& account) const;
    Budgets budgetsMonitoredOnlyAccount(const std::shared_ptr<TLAccount>& account) const;
    Budgets budgetsMonitoredCategories(const std::vector<std::shared_ptr<TLCategory>>& categories) const;
    Budgets budgetsWithSameCategories(const std::vector<std::shared_ptr<TLCategory>>& categories) const;
    Budgets budgetsMonitoredOnlyCategory(const std::shared_ptr<TLCategory>& category) const;
    Budgets budgetsMonitoredOnlyOneCategory(const std::vector<std::shared_ptr<TLCategory>>& categories) const;
    Budgets budgetsWithIntersectionTimeFromDate(const Date& from, const Date& to, const std::vector<std::shared_ptr<TLCategory>>& categories) const;
    Budgets budgetsWithIntersectionTimeFromDate(const Date& from, const std::vector<std::shared_ptr<TLCategory>>& categories) const;
    Budgets exceededBudgets() const;
    Budgets lowBudgets() const;
    std::vector<TransactionPtr> transactionsForBudget(const BudgetPtr& budget) const;

    // --- totals and forecast (default currency) -----------------------------------------------
    BudgetTotals budgetTotals() const;
    BudgetTotal totalBudgeted() const;
    BudgetTotal totalBudgetsSpent() const;
    BudgetTotal totalBudgetsRemaining() const;
    BalanceForecast calculateForecastForDate(const Date& date, const std::vector<std::shared_ptr<TLAccount>>& accounts) const;
    // The same over the scheduled transactions `scheduledOf` gives for each account.
    using ScheduledOf = std::function<std::vector<ForecastScheduled>(const std::shared_ptr<TLAccount>&)>;
    BalanceForecast calculateForecastForDate(const Date& date, const std::vector<std::shared_ptr<TLAccount>>& accounts,
                                             const ScheduledOf& scheduledOf) const;
    // What the forecast reads of a stored scheduled transaction.
    static ForecastScheduled forecastScheduledOf(const std::shared_ptr<ScheduledTransactionHandler>& handler);

private:
    TalloraManager* facade() const;
    Budgets userBudgets() const;
    void postWarning(const Budgets& low, const Budgets& exceeded);
    // Removes every link of the budget (both periods) and deletes them.
    void dropAllLinks(const BudgetPtr& budget);
    std::vector<std::shared_ptr<TLAccount>> budgetAccountsOnly(const std::vector<std::shared_ptr<TLAccount>>& accounts) const;

    QSet<QString> m_reportedWithoutPeriod;  // budgets already logged as not rollable
};
