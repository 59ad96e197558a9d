#pragma once
// A budget: an amount in its own currency allotted to spending from chosen
// accounts on chosen categories, optionally narrowed by a tag expression,
// over one date range or over repeating periods that start at its start date.
//
// Periods: period n of a repeating budget runs from startDate + n x duration
// units to startDate + (n + 1) x duration units (half-open), computed from the
// start date with the calendar, never from the previous period's end. The
// active period is the one holding "now" (Budget::now(), the facade's clock).
// A one-time budget has the single period [startDate, endDate).
//
// Amounts: every transaction counted is tied to the budget by a
// TransactionBudgetLink (current period: `transactionsLinks`; earlier
// periods: `pastPeriodsTransactionsLinks`). The two per-period arrays hold,
// per period number, the sum of (link expense + transaction fee) x link rate,
// in the budget's currency; the cleared-only array counts cleared
// transactions only. Both always end with the current period.
//
// Everything here runs on the thread that owns the store's context.
#include "core/model/SyncObject.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class TLAccount;
class TLCategory;
class Transaction;
class TransactionBudgetLink;
class AccountBudgetLink;
class CategoryAssigment;
class StringHistoryItem;
class TransferBudgetTransaction;
class TagsPredicate;
class User;
class Payee;

// Calendar units of budget and scheduled periods, as stored.
enum class BudgetPeriodUnit : unsigned {
    Year = 4,
    Month = 8,
    Day = 16,
    Week = 8192,
    OldWeek = 256,  // written by older clients; reads as Week
};

class Budget : public SyncObject {
public:
    TL_ENTITY(Budget, "Budget")
    TL_STRING(name, setName)
    TL_STRING(currencyName, setCurrencyName)
    TL_BOOL(isRepeatable, setIsRepeatable)
    TL_DATE(startDate, setStartDate)
    TL_DATE(endDate, setEndDate)
    TL_INTEGER(duration, setDuration)
    TL_DOUBLE(openingBalance, setOpeningBalance)
    TL_DOUBLE(carriedBalance, setCarriedBalance)
    TL_DOUBLE(balance, setBalance)
    TL_INTEGER(balanceDisplayMode, setBalanceDisplayMode)
    TL_BOOL(isPeriodMoneyTransferEnabled, setIsPeriodMoneyTransferEnabled)
    TL_DATE(lastPeriodCheckDate, setLastPeriodCheckDate)
    TL_INTEGER(displayOrder, setDisplayOrder)
    TL_STRING(transactionsHistorySortAttr, setTransactionsHistorySortAttr)
    TL_BOOL(transactionsHistorySortAsc, setTransactionsHistorySortAsc)

    TL_TO_ONE(User, user, setUser)
    TL_TO_MANY(AccountBudgetLink, accountsLinksToMonitor, AccountsLinksToMonitor)
    TL_TO_MANY(TransactionBudgetLink, transactionsLinks, TransactionsLinks)
    TL_TO_MANY(TransactionBudgetLink, pastPeriodsTransactionsLinks, PastPeriodsTransactionsLinks)
    TL_TO_MANY(TransferBudgetTransaction, transferBudgetTransactionFrom, TransferBudgetTransactionFrom)
    TL_TO_MANY(TransferBudgetTransaction, transferBudgetTransactionTo, TransferBudgetTransactionTo)
    TL_TO_MANY(StringHistoryItem, lastUsedTransferDescsHistory, LastUsedTransferDescsHistory)

    // --- fields with their own rules -------------------------------------------
    // The unit, a stored 256 read (and written) as 8192; 0 for none.
    unsigned durationUnits() const;
    void setDurationUnits(std::optional<unsigned> units);
    // The icon name without ".png", ".jpg" and "@2x"; the stored text as is.
    QString iconFileName() const;
    QString storedIconFileName() const;
    void setIconFileName(const QString& name);
    QString tagsPredicateToMonitor() const;
    // Stores the text and replaces the parsed expression (none when it does not parse).
    void setTagsPredicateToMonitor(const QString& text);
    const std::shared_ptr<TagsPredicate>& tagsPredicate() const { return m_tagsPredicate; }
    // None when never stored.
    std::optional<std::vector<double>> pastPeriodsExpensesArray() const;
    std::optional<std::vector<double>> pastPeriodsClearedOnlyExpensesArray() const;
    void setPastPeriodsExpensesArray(const std::optional<std::vector<double>>& values);
    void setPastPeriodsClearedOnlyExpensesArray(const std::optional<std::vector<double>>& values);

    // --- monitored categories (the index follows every change of the set) -------
    std::vector<std::shared_ptr<CategoryAssigment>> categoriesAssigmentsToMonitor() const;
    size_t categoriesAssigmentsToMonitorCount() const;
    void addCategoriesAssigmentsToMonitorObject(const std::shared_ptr<CategoryAssigment>& assignment);
    void removeCategoriesAssigmentsToMonitorObject(const std::shared_ptr<CategoryAssigment>& assignment);
    void addCategoriesAssigmentsToMonitor(const std::vector<std::shared_ptr<CategoryAssigment>>& assignments);
    void removeCategoriesAssigmentsToMonitor(const std::vector<std::shared_ptr<CategoryAssigment>>& assignments);
    void setCategoriesAssigmentsToMonitor(const std::vector<std::shared_ptr<CategoryAssigment>>& assignments);
    std::vector<std::shared_ptr<TLCategory>> categoriesToMonitor() const;
    bool monitorsCategory(const std::shared_ptr<TLCategory>& category) const;
    std::vector<std::shared_ptr<TLCategory>> monitoredCategoriesFromArray(const std::vector<std::shared_ptr<TLCategory>>& categories) const;
    bool isMonitorOnlyOneCategory(const std::shared_ptr<TLCategory>& category) const;
    std::vector<std::shared_ptr<TLAccount>> accountsToMonitor() const;
    bool monitorsAccount(const std::shared_ptr<TLAccount>& account) const;

    // --- lifecycle ------------------------------------------------------------------
    void awakeFromInsert() override;
    void awakeFromFetch() override;
    void didRevertToStoredValues() override;
    int syncObjectType() const override { return 2; }
    QString objectDataXML() const override;

    // --- periods and dates ---------------------------------------------------------
    // "Now" of every budget computation: the facade's clock (planning::now), so
    // periods, days left and roll-over move with the facade's timers.
    static Date now();
    // A repeating budget that can compute periods: a known unit and a duration of at least 1.
    bool hasValidPeriod() const;
    qint64 currentPeriodNumber() const;
    qint64 periodNumberForDate(const Date& date) const;
    Date startDateForPeriodNum(qint64 n) const;
    Date endDateForPeriodNum(qint64 n) const;
    Date activeStartDate() const;
    Date activeEndDate() const;
    bool isDateInBudgetRange(const Date& date) const;
    bool isDateInBudgetActiveRange(const Date& date) const;
    bool isDateInBudgetPastRange(const Date& date) const;
    int budgetDaysLeft() const;

    // --- amounts (budget currency) ---------------------------------------------------
    std::optional<double> expensesOnTransaction(const std::shared_ptr<Transaction>& transaction) const;
    double activePeriodExpenses() const;
    double activePeriodBalanceWithTransfers() const;
    double remainingAmount() const;
    double pastPeriodsExpenses() const;
    double totalExpenses() const;
    double budgetTransfersForPeriodIndex(qint64 n) const;
    double budgetExpensesForPeriodIndex(qint64 n) const;
    double startBalanceForPeriodIndex(qint64 n) const;
    // What the stored `balance` holds, whichever way the periods were brought
    // up to date: the carried balance plus the amount of every period so far
    // with carry-over, of the current one without.
    double allottedBalance() const;
    bool isLow() const;
    bool isExceeded() const;
    // The figures above from one pass over the links: what a balance
    // snapshot or a total of every budget reads, each figure by its own rule.
    struct Figures {
        double balance = 0;        // activePeriodBalanceWithTransfers
        double expenses = 0;       // activePeriodExpenses
        double totalExpenses = 0;  // totalExpenses
        double remaining = 0;      // remainingAmount
        bool isLow = false;
        bool isExceeded = false;
    };
    Figures figures() const;
    void addPastExpenses(double value);
    void addPastClearedOnlyExpenses(double value);
    void recalculatePastPeriodsExpensesArrays();
    // The user's low-warning percent (80 when there are no settings).
    double lowWarningPercent() const;
    // Whether a transaction of that status counts under the display mode.
    bool countsStatus(qint64 status) const;
    // The link tying the transaction to this budget (current or past), or none.
    std::shared_ptr<TransactionBudgetLink> linkForTransaction(const std::shared_ptr<Transaction>& transaction) const;

    // --- acceptance --------------------------------------------------------------------
    bool isTransactionAcceptedByAccount(const std::shared_ptr<Transaction>& transaction) const;
    bool isTransactionAcceptedByCategories(const std::shared_ptr<Transaction>& transaction) const;
    bool isTransactionAcceptedByTags(const std::shared_ptr<Transaction>& transaction) const;
    bool updateTransactionsTagsPredicateForChangedTagName(const QString& oldName, const QString& newName);
    bool updateTransactionsTagsPredicateForDeletedTagName(const QString& name);

    // --- transfer description history -------------------------------------------------
    static std::vector<std::shared_ptr<StringHistoryItem>> sortedHistoryTransactionDescArrayFromSet(
        std::vector<std::shared_ptr<StringHistoryItem>> items, bool skipDuplicateDescs);
    static std::vector<std::shared_ptr<StringHistoryItem>> removeEmptyStringItems(const std::vector<std::shared_ptr<StringHistoryItem>>& items);
    static std::shared_ptr<StringHistoryItem> findDuplicateHistoryString(const QString& text, const std::shared_ptr<Payee>& payee,
                                                                         const std::vector<std::shared_ptr<StringHistoryItem>>& set);
    static std::vector<std::shared_ptr<StringHistoryItem>> filteredHistoryStringsArray(const QString& typed,
                                                                                       const std::vector<std::shared_ptr<StringHistoryItem>>& items);
    std::vector<std::shared_ptr<StringHistoryItem>> lastUsedTransferDescsArray() const;
    bool isRecentAccountActiveForTheLast10Days() const;

private:
    void rebuildCategoriesIndex();
    // The tags predicate and the categories index, from the stored values.
    void readMonitoredFromStoredValues();
    std::vector<double> arrayOfMode() const;

    std::unordered_map<QString, std::shared_ptr<TLCategory>> m_categoriesToMonitorDict;
    std::shared_ptr<TagsPredicate> m_tagsPredicate;
};

// Ties one transaction to one budget, in its current period (`budget`) or
// in an earlier one (`pastPeriodsBudget`).
class TransactionBudgetLink : public ManagedObject {
public:
    TL_ENTITY(TransactionBudgetLink, "TransactionBudgetLink")
    TL_DOUBLE(exchangeRate, setExchangeRate)
    TL_TO_ONE(Budget, budget, setBudget)
    TL_TO_ONE(Budget, pastPeriodsBudget, setPastPeriodsBudget)
    TL_TO_ONE(Transaction, transaction, setTransaction)
    TL_TO_ONE(TransferBudgetTransaction, transferTransaction, setTransferTransaction)

    // The stored share, signed for budget transfers, as a size otherwise.
    double storedCategoriesExpenses() const;
    void setCategoriesExpenses(double v);
    // The share as counted: a budget transfer's own sign; otherwise the size,
    // negative when the transaction brings money in (income, refunds).
    double categoriesExpenses() const;
    // (counted share + the transaction's fee) x rate: what the link adds to
    // its period, in the budget's currency.
    double expensesInBudgetCurrency() const;
};
