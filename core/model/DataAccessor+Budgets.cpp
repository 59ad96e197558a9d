// The data accessor's budget factories: budgets with their monitored accounts
// and categories, and the links between a budget and a transaction.
// Nothing here saves or posts an event.
#include "core/model/DataAccessor.h"

#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/LinkedEntities.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "core/model/Budget.h"

#include <cmath>

namespace {

// Makes one link per entry, so an account listed twice gets two. The returned links are dropped
// here because createAccountBudgetLinkWithAccount has already tied them to the budget.
void addAccountLinks(DataAccessor& accessor, const std::shared_ptr<Budget>& budget, const std::vector<std::shared_ptr<TLAccount>>& accounts)
{
    for (const auto& account : accounts)
        accessor.createAccountBudgetLinkWithAccount(account, budget);
}

// Turns the list into numbered assignments and hands them to the budget in one call. The numbers
// start at 0 and follow the list, so the caller's order is what gets stored.
void addCategoryAssignments(DataAccessor& accessor, const std::shared_ptr<Budget>& budget,
                            const std::vector<std::shared_ptr<TLCategory>>& categories)
{
    std::vector<std::shared_ptr<CategoryAssigment>> assignments;
    qint64 number = 0;
    // The number moves on even when no assignment comes back, so it matches the position in the
    // list: with three categories of which the second yields null, the stored numbers are 0 and 2.
    for (const auto& category : categories)
        if (auto a = accessor.createCategoryAssigmentForCategory(category, number++))
            assignments.push_back(std::move(a));
    budget->addCategoriesAssigmentsToMonitor(assignments);
}

// The common fields of a budget; the links are replaced on update.
void fillBudget(DataAccessor& accessor, const std::shared_ptr<Budget>& budget, bool isUpdate, const QString& name, double balance,
                const QString& currencyName, const std::vector<std::shared_ptr<TLAccount>>& accounts,
                const std::vector<std::shared_ptr<TLCategory>>& categories, const Date& startDate, qint64 displayOrder,
                const QString& iconFileName)
{
    budget->setName(name);
    // Both balances take the same value, so an update also restarts the opening balance: a budget
    // opened at 500 and updated with 300 ends with 300 in both.
    budget->setBalance(balance);
    budget->setOpeningBalance(balance);
    budget->setCurrencyName(currencyName);
    budget->setStartDate(startDate);
    budget->setDisplayOrder(displayOrder);
    budget->setIconFileName(iconFileName);
    // A new budget has no links yet, so only an update needs the clearing. It has to come before
    // the two add calls below; after them it would delete the links just made.
    if (isUpdate) {
        for (const auto& link : budget->accountsLinksToMonitor())
            accessor.deleteAccountBudgetLink(link);
        for (const auto& link : budget->accountsLinksToMonitor())
            budget->removeAccountsLinksToMonitorObject(link);
        // The old assignments go with the update: detached only, they would
        // stay in the store pointing at no budget.
        const auto old = budget->categoriesAssigmentsToMonitor();
        // The copy in old was taken before the removal, because the deletion still needs the
        // assignments once the budget has let go of them.
        budget->removeCategoriesAssigmentsToMonitor(old);
        accessor.deleteCategoriesAssigments(old);
    }
    addAccountLinks(accessor, budget, accounts);
    addCategoryAssignments(accessor, budget, categories);
}

// A new budget with the fields both creations set; the caller adds its own.
std::shared_ptr<Budget> insertBudget(DataAccessor& accessor, bool isRepeatable, double carriedBalance, const Date& startDate)
{
    auto budget = accessor.createManagedObject<Budget>();
    if (!budget)
        return nullptr;
    budget->setIsRepeatable(isRepeatable);
    budget->setCarriedBalance(carriedBalance);
    // Written at creation only: the two updates change the start date through fillBudget but leave
    // this date as it is.
    budget->setLastPeriodCheckDate(startDate);
    return budget;
}

} // namespace

// Builds a budget with a fixed end: insertBudget makes the object, the end date is added, and
// fillBudget sets the shared fields and links. The description is ignored. Null means that the
// object could not be made.
std::shared_ptr<Budget> DataAccessor::createBudgetForUser(const std::shared_ptr<User>& user, const QString& name, const QString& /*desc*/,
                                                          double balance, double carriedBalance, const QString& currencyName,
                                                          const std::vector<std::shared_ptr<TLAccount>>& accountsToMonitor,
                                                          const std::vector<std::shared_ptr<TLCategory>>& categoriesToMonitor,
                                                          const Date& startDate, const Date& endDate, qint64 displayOrder,
                                                          const QString& iconFileName)
{
    auto budget = insertBudget(*this, false, carriedBalance, startDate);
    if (!budget)
        return nullptr;
    budget->setEndDate(endDate);
    fillBudget(*this, budget, false, name, balance, currencyName, accountsToMonitor, categoriesToMonitor, startDate, displayOrder,
               iconFileName);
    // Without a user the budget is still made and returned, only attached to nobody.
    if (user)
        user->addBudgetsObject(budget);
    return budget;
}

// The repeating counterpart of createBudgetForUser: it stores a length and its unit and sets no
// end date. The description is ignored here too.
std::shared_ptr<Budget> DataAccessor::createRepeatableBudgetForUser(const std::shared_ptr<User>& user, const QString& name,
                                                                    const QString& /*desc*/, double balance, double carriedBalance,
                                                                    const QString& currencyName,
                                                                    const std::vector<std::shared_ptr<TLAccount>>& accountsToMonitor,
                                                                    const std::vector<std::shared_ptr<TLCategory>>& categoriesToMonitor,
                                                                    const Date& startDate, qint64 duration, unsigned durationUnits,
                                                                    qint64 displayOrder, const QString& iconFileName)
{
    auto budget = insertBudget(*this, true, carriedBalance, startDate);
    if (!budget)
        return nullptr;
    budget->setDuration(duration);
    budget->setDurationUnits(durationUnits);
    fillBudget(*this, budget, false, name, balance, currencyName, accountsToMonitor, categoriesToMonitor, startDate, displayOrder,
               iconFileName);
    if (user)
        user->addBudgetsObject(budget);
    return budget;
}

// Turns an existing budget into one with a fixed end, whatever it was before, and returns the same
// object. The carried balance is not a parameter, so the stored one remains. A null budget gives
// null.
std::shared_ptr<Budget> DataAccessor::updateBudget(const std::shared_ptr<Budget>& budget, const QString& name, const QString& /*desc*/,
                                                   double balance, qint64 balanceDisplayMode, const QString& currencyName,
                                                   const std::vector<std::shared_ptr<TLAccount>>& accountsToMonitor,
                                                   const std::vector<std::shared_ptr<TLCategory>>& categoriesToMonitor, const Date& startDate,
                                                   const Date& endDate, qint64 displayOrder, const QString& iconFileName)
{
    if (!budget)
        return nullptr;
    budget->setIsRepeatable(false);
    budget->setEndDate(endDate);
    // A budget that used to repeat must lose its period. The duration is emptied through its key
    // with an invalid QVariant and the unit with nullopt, so both are cleared rather than set to
    // zero.
    budget->setValueForKey(QStringLiteral("duration"), QVariant());
    budget->setDurationUnits(std::nullopt);
    budget->setBalanceDisplayMode(balanceDisplayMode);
    fillBudget(*this, budget, true, name, balance, currencyName, accountsToMonitor, categoriesToMonitor, startDate, displayOrder, iconFileName);
    return budget;
}

// Turns an existing budget into a repeating one and returns the same object. Unlike updateBudget
// it also stores a new carried balance.
std::shared_ptr<Budget> DataAccessor::updateRepeatableBudget(const std::shared_ptr<Budget>& budget, const QString& name, const QString& /*desc*/,
                                                             double balance, double carriedBalance, qint64 balanceDisplayMode,
                                                             const QString& currencyName,
                                                             const std::vector<std::shared_ptr<TLAccount>>& accountsToMonitor,
                                                             const std::vector<std::shared_ptr<TLCategory>>& categoriesToMonitor,
                                                             const Date& startDate, qint64 duration, unsigned durationUnits,
                                                             qint64 displayOrder, const QString& iconFileName)
{
    if (!budget)
        return nullptr;
    budget->setIsRepeatable(true);
    budget->setCarriedBalance(carriedBalance);
    budget->setDuration(duration);
    budget->setDurationUnits(durationUnits);
    budget->setBalanceDisplayMode(balanceDisplayMode);
    fillBudget(*this, budget, true, name, balance, currencyName, accountsToMonitor, categoriesToMonitor, startDate, displayOrder, iconFileName);
    return budget;
}

bool DataAccessor::deleteBudget(const std::shared_ptr<Budget>& budget)
{
    if (!budget)
        return false;
    deleteManagedObject(budget);
    return true;
}

std::shared_ptr<AccountBudgetLink> DataAccessor::createAccountBudgetLinkWithAccount(const std::shared_ptr<TLAccount>& account,
                                                                                    const std::shared_ptr<Budget>& budget)
{
    auto link = createManagedObject<AccountBudgetLink>();
    if (!link)
        return nullptr;
    link->setAccount(account);
    link->setBudget(budget);
    return link;
}

void DataAccessor::deleteAccountBudgetLink(const std::shared_ptr<AccountBudgetLink>& link)
{
    if (!link)
        return;
    // Both ends are let go before the deletion, so neither the account nor the budget stays tied
    // to a link that is about to go.
    link->setAccount(nullptr);
    link->setBudget(nullptr);
    deleteManagedObject(link);
}

namespace {
// Shared by the two kinds of transaction link. It sets everything except the budget, because the
// budget's field is the one thing in which the two callers differ.
std::shared_ptr<TransactionBudgetLink> makeLink(DataAccessor& accessor, const std::shared_ptr<Transaction>& transaction, double expenses,
                                                double exchangeRate)
{
    auto link = accessor.createManagedObject<TransactionBudgetLink>();
    if (!link)
        return nullptr;
    link->setTransaction(transaction);
    link->setExchangeRate(exchangeRate);
    // A budget transfer keeps its direction in the sign; every other kind
    // stores the size and the reader gives it its sign.
    const bool isBudgetTransfer = std::dynamic_pointer_cast<TransferBudgetTransaction>(transaction) != nullptr;
    // An ordinary amount of -40 is stored as 40, while a budget transfer of -40 stays -40. A null
    // transaction fails the cast and is treated like the other kinds, so its amount loses the
    // sign.
    link->setCategoriesExpenses(isBudgetTransfer ? expenses : std::fabs(expenses));
    return link;
}
} // namespace

// Ties the transaction to the budget through the link's ordinary budget field and leaves the
// past-periods field alone. Returns null if the link could not be made.
std::shared_ptr<TransactionBudgetLink> DataAccessor::createTransactionBudgetLink(const std::shared_ptr<Budget>& budget,
                                                                                 const std::shared_ptr<Transaction>& transaction,
                                                                                 double categoriesExpenses, double exchangeRate)
{
    auto link = makeLink(*this, transaction, categoriesExpenses, exchangeRate);
    if (link)
        link->setBudget(budget);
    return link;
}

// Follows the same sign rule as createTransactionBudgetLink, but the budget goes into the
// past-periods field and the ordinary one is not set.
std::shared_ptr<TransactionBudgetLink> DataAccessor::createTransactionBudgetPastLink(const std::shared_ptr<Budget>& budget,
                                                                                     const std::shared_ptr<Transaction>& transaction,
                                                                                     double categoriesExpenses, double exchangeRate)
{
    auto link = makeLink(*this, transaction, categoriesExpenses, exchangeRate);
    if (link)
        link->setPastPeriodsBudget(budget);
    return link;
}

// A null link is ignored, which lets deleteTransactionBudgetLinkInSet pass on its entries
// unchecked.
void DataAccessor::deleteTransactionBudgetLink(const std::shared_ptr<TransactionBudgetLink>& link)
{
    if (link)
        deleteManagedObject(link);
}

void DataAccessor::deleteTransactionBudgetLinkInSet(const std::vector<std::shared_ptr<TransactionBudgetLink>>& links)
{
    for (const auto& link : links)
        deleteTransactionBudgetLink(link);
}
