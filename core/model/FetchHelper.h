#pragma once
// The query half of the data-access layer: look-ups, lists, a user's
// transactions by kind and period, an account's transactions, transfer and
// cheque-number look-ups, the newest synchronised objects of a user, and the
// sums and counts. Every query runs in the helper's context with bound
// parameters; a failed query answers nothing, false, an empty list or 0 and
// (where told) logs under "General" at level 2. The helper keeps no cache.
//
// Sums over a date bound all count `realAmount` (a voided cheque 0, a
// transfer into a loan its principal part), so that a sum before a date and
// a sum from that date on add up to the balance. The after-date and kind
// sums run as SQL aggregates and load no transactions (a loan account's
// incoming transfer legs excepted, whose principal part lives in their
// split lines).
#include "core/model/TransactionCodes.h"
#include "platform/foundation/Date.h"
#include "platform/store/FetchRequest.h"

#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class ManagedObjectContext;
class ManagedObject;
class SyncObject;
class Transaction;
class TLAccount;
class TLAccountGroup;
class TLCategory;
class Payee;
class Tag;
class User;
class Budget;

class FetchHelper {
public:
    explicit FetchHelper(ManagedObjectContext* context = nullptr);
    // The form in which names of payees and tags compare: lower-cased, with
    // no-break spaces as plain spaces.
    static QString foldedName(const QString& name);
    // foldedName(name) == folded, without building the folded form for the
    // plain ASCII names most are (a name search compares with every payee).
    static bool foldedNameEquals(const QString& name, const QString& folded);
    static std::unique_ptr<FetchHelper> fetchHelperWithManagedObjectContext(ManagedObjectContext* context);

    ManagedObjectContext* managedObjectContext() const { return m_context; }
    void setManagedObjectContext(ManagedObjectContext* context) { m_context = context; }

    // Request builders (the expressions are the properties fetched; the
    // store answers objects, so they only document what a caller reads).
    FetchRequest fetchRequestForEntityName(const QString& entityName, const Predicate& predicate = {}) const;
    FetchRequest fetchLatestSyncObjectsRequestForEntityName(const QString& entityName, const Predicate& predicate, int limit) const;

    // --- by identifier -----------------------------------------------------------
    std::shared_ptr<SyncObject> fetchSyncObjectWithGID(const QString& gid);
    std::shared_ptr<Transaction> fetchSyncTransactionWithGID(const QString& gid);
    std::shared_ptr<TLAccount> fetchSyncAccountWithGID(const QString& gid);
    std::shared_ptr<TLCategory> fetchCategoryWithGID(const QString& gid);
    std::shared_ptr<TLCategory> fetchCategoryForUser(const std::shared_ptr<User>& user, const QString& gid);
    std::shared_ptr<Tag> fetchTagForUser(const std::shared_ptr<User>& user, const QString& gid);

    // --- by name -------------------------------------------------------------------
    static std::shared_ptr<Payee> fetchPayeeWithName(const QString& name, const std::shared_ptr<User>& user);
    static std::shared_ptr<Tag> fetchTagWithName(const QString& name, const std::shared_ptr<User>& user);
    std::shared_ptr<TLAccountGroup> fetchAccountGroupWithName(const QString& name, const std::shared_ptr<User>& user);
    std::shared_ptr<TLAccountGroup> fetchAccountGroupById(qint64 groupId, const std::shared_ptr<User>& user);

    // --- lists -------------------------------------------------------------------------
    std::vector<std::shared_ptr<TLAccountGroup>> fetchAccountGroupsuser(const std::shared_ptr<User>& user);
    std::vector<std::shared_ptr<TLCategory>> fetchCategoriesForUser(const std::shared_ptr<User>& user);
    std::vector<std::shared_ptr<ManagedObject>> fetchAllObjectForEntityName(const QString& entityName);
    std::vector<std::shared_ptr<ManagedObject>> fetchAllAccounts();
    std::vector<std::shared_ptr<ManagedObject>> fetchAllTransactions();
    std::vector<std::shared_ptr<ManagedObject>> fetchAllBudgets();
    std::vector<std::shared_ptr<ManagedObject>> fetchAllScheduledTransactions();
    std::vector<std::shared_ptr<ManagedObject>> fetchAllTansactionBudgetLinks();
    std::vector<std::shared_ptr<ManagedObject>> fetchAllAccountBudgetLinks();
    std::vector<std::shared_ptr<ManagedObject>> fetchAllCategories();
    std::vector<std::shared_ptr<ManagedObject>> fetchAllAccountGroups();
    std::vector<std::shared_ptr<ManagedObject>> fetchScheduledTransactionsForAccount(const std::shared_ptr<TLAccount>& account);
    std::vector<std::shared_ptr<ManagedObject>> fetchScheduledTransferTransactionsWithRecipientAccount(const std::shared_ptr<TLAccount>& account);

    // --- a user's transactions by kind ----------------------------------------------------
    using Transactions = std::vector<std::shared_ptr<Transaction>>;
    Transactions fetchAllExpenseTransactionsForUser(const std::shared_ptr<User>& user);
    Transactions fetchAllExpenseTransactionsForUser(const std::shared_ptr<User>& user, const Date& from, const Date& to);
    Transactions fetchAllExpenseTransactionsForUser(const std::shared_ptr<User>& user, const Date& from, const Date& to, const QStringList& accountGIDs);
    Transactions fetchAllIncomeTransactionsForUser(const std::shared_ptr<User>& user);
    Transactions fetchAllIncomeTransactionsForUser(const std::shared_ptr<User>& user, const Date& from, const Date& to);
    Transactions fetchAllIncomeTransactionsForUser(const std::shared_ptr<User>& user, const Date& from, const Date& to, const QStringList& accountGIDs);
    Transactions fetchAllReconcileTransactionsForUser(const std::shared_ptr<User>& user);
    Transactions fetchAllReconcileTransactionsForUser(const std::shared_ptr<User>& user, const Date& from, const Date& to);
    Transactions fetchAllReconcileTransactionsForUser(const std::shared_ptr<User>& user, const Date& from, const Date& to, const QStringList& accountGIDs);
    Transactions fetchAllRefundTransactionsForUser(const std::shared_ptr<User>& user, const Date& from, const Date& to);
    Transactions fetchAllRefundTransactionsForUser(const std::shared_ptr<User>& user, const Date& from, const Date& to, const QStringList& accountGIDs);
    Transactions fetchAllTransferTransactionsForUser(const std::shared_ptr<User>& user, bool includingWithDrawTransactions);
    Transactions fetchAllTransferTransactionsForUser(const std::shared_ptr<User>& user, const Date& from, const Date& to, bool includingWithDrawTransactions);
    Transactions fetchAllTransferTransactionsForUser(const std::shared_ptr<User>& user, const Date& from, const Date& to, const QStringList& accountGIDs,
                                                     bool includingWithDrawTransactions);

    // --- an account's transactions, transfers and cheque numbers ------------------------
    static Transactions fetchTransactionsFromAccount(const std::shared_ptr<TLAccount>& account, const Date& from, const Date& to, int status);
    static Transactions fetchTransactionsFromBudget(const std::shared_ptr<Budget>& budget, const Date& from, const Date& to);
    bool fetchAccountsHaveTransactions(const std::shared_ptr<TLAccount>& account);
    std::shared_ptr<Transaction> fetchTransferTransactionFromAccount(const std::shared_ptr<TLAccount>& first, const std::shared_ptr<TLAccount>& second,
                                                                     const Date& date, bool getWithdrawTransaction);
    bool fetchCheckbookNumberFromAccount(const std::shared_ptr<TLAccount>& account, int transactionType, const QString& number);
    std::optional<QString> fetchNextCheckbookNumberFromAccount(const std::shared_ptr<TLAccount>& account, int transactionType);

    std::vector<std::shared_ptr<SyncObject>> fetchLatestSyncObjectsForUser(const std::shared_ptr<User>& user, int objectsCount);

    // --- sums and counts -----------------------------------------------------------------
    double fetchTransactionsAmountAfterDate(const Date& date, const std::shared_ptr<TLAccount>& account, int status = storedValue(TransactionStatus::Cleared));
    static double fetchTransactionsAmountBeforeDate(const Date& date, const std::shared_ptr<TLAccount>& account, int status = storedValue(TransactionStatus::Cleared));
    static double fetchTransactionsAmountFromDate(const Date& from, const Date& to, const std::shared_ptr<TLAccount>& account, int status = storedValue(TransactionStatus::Cleared));

    double fetchExpenseTransactionsAmountOnAccount(const std::shared_ptr<TLAccount>& account, const Date& from, const Date& to, int* count = nullptr);
    double fetchExpenseTransactionsAmountOnAccount(const std::shared_ptr<TLAccount>& account, int* count = nullptr);
    double fetchIncomeTransactionsAmountOnAccount(const std::shared_ptr<TLAccount>& account, const Date& from, const Date& to, int* count = nullptr);
    double fetchIncomeTransactionsAmountOnAccount(const std::shared_ptr<TLAccount>& account, int* count = nullptr);
    double fetchRefundTransactionsAmountOnAccount(const std::shared_ptr<TLAccount>& account, const Date& from, const Date& to, int* count = nullptr);
    double fetchRefundTransactionsAmountOnAccount(const std::shared_ptr<TLAccount>& account, int* count = nullptr);
    double fetchExpenseReconcileTransactionsAmountOnAccount(const std::shared_ptr<TLAccount>& account, const Date& from, const Date& to, int* count = nullptr);
    double fetchExpenseReconcileTransactionsAmountOnAccount(const std::shared_ptr<TLAccount>& account, int* count = nullptr);
    double fetchIncomeReconcileTransactionsAmountOnAccount(const std::shared_ptr<TLAccount>& account, const Date& from, const Date& to, int* count = nullptr);
    double fetchIncomeReconcileTransactionsAmountOnAccount(const std::shared_ptr<TLAccount>& account, int* count = nullptr);

    // The sum of `realAmount` of an account's transactions of every status in
    // [from, to) whose `type` matches the kind mask (a balance adjustment
    // counts as an income or an expense by its sign), in one aggregate query
    // (a loan's incoming transfer legs excepted, as above); count gets how
    // many transactions the sum holds.
    double fetchTransactionsAmountOfKinds(const std::shared_ptr<TLAccount>& account, int typeMask, const Date& from, const Date& to,
                                          qint64* count = nullptr);

    bool fetchMinMaxTransactionsDatesForUser(const std::shared_ptr<User>& user, Date* minDate, Date* maxDate);

private:
    template <typename T>
    std::vector<std::shared_ptr<T>> run(const FetchRequest& request, bool logFailure);
    Transactions kindList(const QString& entity, const std::shared_ptr<User>& user, const std::optional<std::pair<Date, Date>>& period,
                          const QStringList* accountGIDs);
    double kindSum(const QString& entity, const std::shared_ptr<TLAccount>& account, const std::optional<std::pair<Date, Date>>& period,
                   const Predicate& extra, int* count);

    ManagedObjectContext* m_context = nullptr;
};
