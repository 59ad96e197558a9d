#pragma once
// Owns the library's object store: the model, the store file
// "ipadTallora.sqlite" in the application data folder, and one context over
// it. Opens the store (creating the folder and the file when missing and
// migrating a file that an older model version wrote), saves, closes and
// reopens it, wipes it, keeps the store-wide settings row and offers the
// generic insert and delete on which the entity factories are built.
//
// A store that cannot be opened or migrated is not run on silently: the
// failure is kept (storeOpenError) and handed to the error presenter, which
// the application points at its alert; the file itself is left untouched. A
// store file this user cannot write is refused in the same way. The folder
// and the store files are kept to their owner (0700 and 0600).
//
// A save that fails keeps the changes in the context (the next save writes
// them) and posts "Data save failed" with the reason, so that the user hears
// of it whichever caller saved.
#include "platform/foundation/Error.h"
#include "platform/foundation/MainThread.h"
#include "platform/store/ManagedObjectContext.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class CommonSettings;
class User;
class TLAccount;
class TLAccountGroup;
class CategoryAssigment;
class Transaction;
class WithdrawTransaction;
class RefundTransaction;
class DepositTransaction;
class ReconcileTransaction;
class TransferWithdrawTransaction;
class TransferDepositTransaction;
class TransferBudgetTransaction;
class WithdrawRefundTransactionLink;
class Image;
class Payee;
class Tag;
class StringHistoryItem;
class SyncCommand;
class CreditCard;
class CustomFormsOption;
class Budget;
class TLCategory;
class AccountBudgetLink;
class TransactionBudgetLink;
class ScheduledTransactionHandler;
class ScheduledWithdrawTransactionHandler;
class ScheduledDepositTransactionHandler;
class ScheduledTransferTransactionHandler;
class CustomReport;
class TLDashboard;
class OnlineBank;
class OnlineBankUser;
class OnlineBankAccount;

class DataAccessor {
public:
    // Saving on; opens the store at once (read-only when not on the main thread).
    DataAccessor();
    // Over an existing context; opens nothing; saving stays off.
    explicit DataAccessor(ManagedObjectContext* context);
    ~DataAccessor();
    DataAccessor(const DataAccessor&) = delete;
    DataAccessor& operator=(const DataAccessor&) = delete;

    static QString persistentStoreURL();
    static QString storeFileName() { return QStringLiteral("ipadTallora.sqlite"); }

    std::shared_ptr<const ManagedObjectModel> managedObjectModel();
    // The open store; null when the folder is not ready or opening failed.
    std::shared_ptr<PersistentStore> persistentStoreCoordinator();
    std::shared_ptr<PersistentStore> persistentStore() const { return m_store; }
    // The context; null when the data folder cannot be made ready.
    ManagedObjectContext* managedObjectContext();

    bool needMigration(int* version = nullptr);
    bool isDataWasMigrated() const { return m_isDataWasMigrated; }
    // Whether this open made the store file (no file was there before).
    bool isStoreNewlyCreated() const { return m_isStoreNewlyCreated; }
    // Whether the store is open; false after a failed open (see storeOpenError).
    bool isStoreAvailable() const { return m_store != nullptr; }
    const std::optional<Error>& storeOpenError() const { return m_openError; }

    bool saveData();
    void enableDataSaving() { m_dataSavingEnabled = true; }
    void disableDataSaving() { m_dataSavingEnabled = false; }
    bool isDataSavingEnabled() const { return m_dataSavingEnabled; }
    void setIsDataSavingEnabled(bool on) { m_dataSavingEnabled = on; }

    void resetDatabase();
    void deleteData(const std::function<void()>& callback = {});

    std::shared_ptr<CommonSettings> getCommonSettings();

    ManagedObjectPtr createManagedObject(const QString& entityName);
    ManagedObjectPtr createManagedObjectWithEntityName(const QString& entityName);
    template <typename T>
    std::shared_ptr<T> createManagedObject()
    {
        return std::dynamic_pointer_cast<T>(createManagedObject(T::entityName()));
    }
    void deleteManagedObject(const ManagedObjectPtr& object);
    void deleteManagedObjects(const std::vector<ManagedObjectPtr>& objects);

    // --- entity factories and deletions (DataAccessor+Accounts.cpp) ------
    // Each inserts and fills one object; none saves or posts an event.
    std::shared_ptr<User> createUser();
    std::shared_ptr<User> createUserWithSyncLogin(const QString& login, const QString& password);
    std::optional<std::vector<std::shared_ptr<User>>> getAllUsers();
    std::optional<std::vector<std::shared_ptr<User>>> getSyncUsers();
    std::shared_ptr<User> getUserWithSyncLogin(const QString& login);
    std::shared_ptr<User> getUserWithSyncLogin(const QString& login, const QString& password);
    void deleteUser(const std::shared_ptr<User>& user);

    // entityName: the account kind's entity ("CashAccount", "LoanAccount", ...).
    std::shared_ptr<TLAccount> createAccountOfClass(const QString& entityName);
    template <typename T>
    std::shared_ptr<T> createAccountOfClass() { return std::dynamic_pointer_cast<T>(createAccountOfClass(T::entityName())); }
    bool deleteAccount(const std::shared_ptr<TLAccount>& account);
    std::shared_ptr<TLAccountGroup> createAccountGroup();
    void deleteAccountGroup(const std::shared_ptr<TLAccountGroup>& group);

    // A stored category, or an unsaved CategoryFake for the uncategorised entry.
    ObjectPtr createCategoryWithName(const QString& name, const QString& image, const std::shared_ptr<TLCategory>& parent, qint64 displayOrder, int type);
    std::shared_ptr<CategoryAssigment> createCategoryAssigmentForCategory(const std::shared_ptr<TLCategory>& category, qint64 assigmentNumber);
    std::shared_ptr<CategoryAssigment> createCategoryAssigmentForCategory(const std::shared_ptr<TLCategory>& category, double money, qint64 assigmentNumber);
    std::optional<std::vector<std::shared_ptr<TLCategory>>> getTopCategories();
    std::shared_ptr<TLCategory> getCategoryWithGID(const QString& gid);
    bool deleteCategory(const std::shared_ptr<TLCategory>& category);

    std::shared_ptr<WithdrawTransaction> createWithdrawTransactionForAccount(const std::shared_ptr<TLAccount>& account, const QString& description,
                                                                             const QString& notes, const QString& originalCurrency, double originalAmount,
                                                                             double originalExchangeRate, double amount, double fee, const Date& date);
    std::shared_ptr<RefundTransaction> createRefundTransactionForAccount(const std::shared_ptr<TLAccount>& account, const QString& description,
                                                                         const QString& notes, const QString& originalCurrency, double originalExchangeRate,
                                                                         double originalAmount, double amount, double fee, const Date& date);
    std::shared_ptr<DepositTransaction> createDepositTransactionForAccount(const std::shared_ptr<TLAccount>& account, const QString& description,
                                                                           const QString& notes, const QString& originalCurrency, double originalExchangeRate,
                                                                           double originalAmount, double amount, double fee, const Date& date);
    std::shared_ptr<ReconcileTransaction> createReconcileTransactionForAccount(const std::shared_ptr<TLAccount>& account, const QString& description,
                                                                               const QString& notes, double reconcileAmount, double amount, const Date& date);
    std::shared_ptr<TransferWithdrawTransaction> createTransferWithdrawTransactionForAccount(const std::shared_ptr<TLAccount>& account,
                                                                                             const std::shared_ptr<TLAccount>& recipientAccount,
                                                                                             const QString& description, const QString& notes, double amount,
                                                                                             double exchangeRate, double fee, const Date& date);
    std::shared_ptr<TransferDepositTransaction> createTransferDepositTransactionForAccount(const std::shared_ptr<TLAccount>& account,
                                                                                           const std::shared_ptr<TLAccount>& senderAccount,
                                                                                           const QString& description, const QString& notes, double amount,
                                                                                           double fee, const Date& date);
    std::shared_ptr<TransferBudgetTransaction> createTransferBudgetTransactionForBudget(const std::shared_ptr<Budget>& budget,
                                                                                        const std::shared_ptr<Budget>& recipientBudget,
                                                                                        const QString& description, const QString& notes, double amount,
                                                                                        double exchangeRate, double fee, const Date& date);
    // --- budgets and their links (nothing saved, no event) ----------------------
    std::shared_ptr<Budget> createBudgetForUser(const std::shared_ptr<User>& user, const QString& name, const QString& desc, double balance,
                                                double carriedBalance, const QString& currencyName,
                                                const std::vector<std::shared_ptr<TLAccount>>& accountsToMonitor,
                                                const std::vector<std::shared_ptr<TLCategory>>& categoriesToMonitor, const Date& startDate,
                                                const Date& endDate, qint64 displayOrder, const QString& iconFileName);
    std::shared_ptr<Budget> createRepeatableBudgetForUser(const std::shared_ptr<User>& user, const QString& name, const QString& desc,
                                                          double balance, double carriedBalance, const QString& currencyName,
                                                          const std::vector<std::shared_ptr<TLAccount>>& accountsToMonitor,
                                                          const std::vector<std::shared_ptr<TLCategory>>& categoriesToMonitor,
                                                          const Date& startDate, qint64 duration, unsigned durationUnits, qint64 displayOrder,
                                                          const QString& iconFileName);
    std::shared_ptr<Budget> updateBudget(const std::shared_ptr<Budget>& budget, const QString& name, const QString& desc, double balance,
                                         qint64 balanceDisplayMode, const QString& currencyName,
                                         const std::vector<std::shared_ptr<TLAccount>>& accountsToMonitor,
                                         const std::vector<std::shared_ptr<TLCategory>>& categoriesToMonitor, const Date& startDate,
                                         const Date& endDate, qint64 displayOrder, const QString& iconFileName);
    std::shared_ptr<Budget> updateRepeatableBudget(const std::shared_ptr<Budget>& budget, const QString& name, const QString& desc,
                                                   double balance, double carriedBalance, qint64 balanceDisplayMode, const QString& currencyName,
                                                   const std::vector<std::shared_ptr<TLAccount>>& accountsToMonitor,
                                                   const std::vector<std::shared_ptr<TLCategory>>& categoriesToMonitor, const Date& startDate,
                                                   qint64 duration, unsigned durationUnits, qint64 displayOrder, const QString& iconFileName);
    bool deleteBudget(const std::shared_ptr<Budget>& budget);
    std::shared_ptr<AccountBudgetLink> createAccountBudgetLinkWithAccount(const std::shared_ptr<TLAccount>& account,
                                                                          const std::shared_ptr<Budget>& budget);
    void deleteAccountBudgetLink(const std::shared_ptr<AccountBudgetLink>& link);
    std::shared_ptr<TransactionBudgetLink> createTransactionBudgetLink(const std::shared_ptr<Budget>& budget,
                                                                       const std::shared_ptr<Transaction>& transaction, double categoriesExpenses,
                                                                       double exchangeRate);
    std::shared_ptr<TransactionBudgetLink> createTransactionBudgetPastLink(const std::shared_ptr<Budget>& budget,
                                                                           const std::shared_ptr<Transaction>& transaction,
                                                                           double categoriesExpenses, double exchangeRate);
    void deleteTransactionBudgetLink(const std::shared_ptr<TransactionBudgetLink>& link);
    void deleteTransactionBudgetLinkInSet(const std::vector<std::shared_ptr<TransactionBudgetLink>>& links);

    std::shared_ptr<Transaction> getTransactionWithGID(const QString& gid);
    bool deleteTransaction(const std::shared_ptr<Transaction>& transaction);
    std::shared_ptr<WithdrawRefundTransactionLink> createWithdrawRefundTransactionLinkWithWithdrawTransaction(
        const std::shared_ptr<WithdrawTransaction>& withdraw, const std::shared_ptr<RefundTransaction>& refund);
    void deleteWithdrawRefundTransactionLink(const std::shared_ptr<WithdrawRefundTransactionLink>& link);

    // A new image whose picture is written to its own file; null when the
    // file could not be written (nothing is then left in the store).
    std::shared_ptr<Image> createImage(const QByteArray& picture, qint64 sortOrder);
    void deleteImage(const std::shared_ptr<Image>& image);
    std::shared_ptr<Payee> createPayeeWithName(const QString& name);
    std::shared_ptr<Tag> createTagWithName(const QString& name);
    std::shared_ptr<StringHistoryItem> createStringHistoryItem(const QString& text, const Date& date);
    std::shared_ptr<SyncCommand> createSyncCommand(qint64 commandId, qint64 objectType, const QString& objectGID, const QString& objectDataXML);
    std::shared_ptr<CreditCard> createCreditCard(unsigned type, const std::shared_ptr<TLAccount>& account, const QString& number,
                                                 const QString& holderName, const OptionalDate& expireDate, const QString& ccvCode,
                                                 const QString& imageURL);
    std::shared_ptr<CustomFormsOption> createCustomFormsOption();

    // --- scheduled transactions, report, dashboards, online banking --------
    // (DataAccessor+Planning.cpp) Each inserts and fills one object; none
    // saves or posts. A new scheduled transaction stands in no account's list:
    // its caller sets account, installments, payee and tags.
    std::shared_ptr<ScheduledWithdrawTransactionHandler> createScheduledWithdrawTransactionHandlerIsRepeatable(
        bool isRepeatable, const Date& executeDate, qint64 duration, unsigned durationUnits, const QString& desc, const QString& notes,
        const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& categoriesMoney, double amount, double fee,
        const QString& currencyName, bool autoPay);
    std::shared_ptr<ScheduledDepositTransactionHandler> createScheduledDepositTransactionHandlerIsRepeatable(
        bool isRepeatable, const Date& executeDate, qint64 duration, unsigned durationUnits, const QString& desc, const QString& notes,
        const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& categoriesMoney, double amount, double fee,
        const QString& currencyName, bool autoPay);
    std::shared_ptr<ScheduledTransferTransactionHandler> createScheduledTransferTransactionHandlerIsRepeatable(
        bool isRepeatable, const Date& executeDate, const std::shared_ptr<TLAccount>& recipientAccount, qint64 duration, unsigned durationUnits,
        const QString& desc, const QString& notes, const std::vector<std::shared_ptr<TLCategory>>& categories,
        const std::vector<double>& categoriesMoney, double amount, const QString& currencyName, double fee, bool autoPay);
    // Refill in place; moves the object to the given account's list when it
    // belongs to another. The transfer's update leaves currencyName alone.
    std::shared_ptr<ScheduledTransactionHandler> updateScheduledWithdrawTransactionHandler(
        const std::shared_ptr<ScheduledTransactionHandler>& handler, const std::shared_ptr<TLAccount>& account, bool isRepeatable,
        const Date& executeDate, const Date& firstExecuteDate, qint64 duration, unsigned durationUnits, const QString& desc,
        const QString& notes, const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& categoriesMoney,
        double amount, double fee, const QString& currencyName, bool autoPay);
    std::shared_ptr<ScheduledTransactionHandler> updateScheduledDepositTransactionHandler(
        const std::shared_ptr<ScheduledTransactionHandler>& handler, const std::shared_ptr<TLAccount>& account, bool isRepeatable,
        const Date& executeDate, const Date& firstExecuteDate, qint64 duration, unsigned durationUnits, const QString& desc,
        const QString& notes, const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& categoriesMoney,
        double amount, double fee, const QString& currencyName, bool autoPay);
    std::shared_ptr<ScheduledTransactionHandler> updateScheduledTransferTransactionHandler(
        const std::shared_ptr<ScheduledTransactionHandler>& handler, const std::shared_ptr<TLAccount>& account,
        const std::shared_ptr<TLAccount>& recipientAccount, bool isRepeatable, const Date& executeDate, const Date& firstExecuteDate,
        qint64 duration, unsigned durationUnits, const QString& desc, const QString& notes,
        const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& categoriesMoney, double amount,
        const QString& currencyName, double fee, bool autoPay);
    void deleteScheduledTransactionHandler(const std::shared_ptr<ScheduledTransactionHandler>& handler);
    // One split line per category: the amount at the same index, numbered 0, 1, 2 ...
    bool addCategories(const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& categoriesMoney,
                       const std::shared_ptr<ScheduledTransactionHandler>& handler);
    // Each line loses its category, then is deleted.
    void deleteCategoriesAssigments(const std::vector<std::shared_ptr<CategoryAssigment>>& assigments);
    std::shared_ptr<CustomReport> createCustomReport();
    // Widget types 1-4 (statistic, balance, pending, scheduled); none otherwise.
    std::shared_ptr<TLDashboard> createDashboardOfType(int type);
    std::shared_ptr<OnlineBank> createOnlineBank();
    std::shared_ptr<OnlineBankUser> createOnlineBankUser();
    std::shared_ptr<OnlineBankAccount> createOnlineBankAccount();

    // The model's named fetch templates: "fetchAllUsers",
    // "fetchAllCommonSettings", "fetchAllCategories".
    static std::optional<FetchRequest> fetchRequestTemplate(const QString& name);

    // Where failures are shown to the user (the application's alert); the
    // default only logs. The terminator ends the program in an orderly way
    // (default: quits the main event loop with status 1).
    static void setErrorPresenter(std::function<void(const Error&)> presenter);
    static void setTerminator(std::function<void(int)> terminator);
    static void presentError(const Error& error);

private:
    void openEverything();
    // The data folder 0700 and the store files 0600: made so, or narrowed
    // (and logged) when they were left readable by other users.
    void keepBookToItsOwner(const QString& folder, bool folderExisted, bool storeExisted);

    bool m_dataSavingEnabled = true;
    bool m_isDataWasMigrated = false;
    bool m_isStoreNewlyCreated = false;
    bool m_ownsContext = true;
    std::shared_ptr<const ManagedObjectModel> m_model;
    std::shared_ptr<PersistentStore> m_store;
    std::unique_ptr<ManagedObjectContext> m_ownContext;
    ManagedObjectContext* m_context = nullptr;
    bool m_folderReady = false;
    bool m_folderIsAFile = false;
    std::optional<Error> m_openError;
    std::mutex m_coordinatorLock;
};

// The store-version check and the migration run made before the facade exists.
class MigrationHelperDelegate {
public:
    virtual ~MigrationHelperDelegate() = default;
    // Once per run, on the main thread: true when the run succeeded.
    virtual void migrationHelperDidCompleteMigration(bool success) = 0;
};

class MigrationHelper {
public:
    static bool isNeedMigration();
    // Starts the run on a new thread and returns at once.
    static void migrateWithDelegate(std::shared_ptr<MigrationHelperDelegate> delegate);
    static void migrationThreadFunc(std::shared_ptr<MigrationHelperDelegate> delegate);
    static QStringList filesNamesToBackup();
    static bool backupSqlite();
    // Opens the store with the current model, which converts it inside one
    // transaction; the copies stay until that has succeeded.
    static bool migrate(Error* error = nullptr);
    static bool deleteBackupedSqlite();
    // Puts the copies back after a failed run.
    static bool restoreBackupedSqlite();
    // Seconds the run waits before it starts (2; tests may shorten it).
    static void setStartDelay(double seconds);
};

// The migration question asked beside the rest of a start: the current model
// is built, and the store's version read, on threads of their own beside the
// main thread, each ending with its work, so that it waits only for what is left
// when it needs the answer. Neither thread touches the store's facade: the
// read has its own read-only connection.
class MigrationQuestion {
public:
    // Starts building the current model.
    MigrationQuestion();
    // Waits for what still runs.
    ~MigrationQuestion();
    MigrationQuestion(const MigrationQuestion&) = delete;
    MigrationQuestion& operator=(const MigrationQuestion&) = delete;

    // Starts reading the version of the store at storePath, once. The files
    // must be where the store will be opened, and nothing else may change
    // them until the answer is taken (the program holds its folder).
    void ask(const QString& storePath);
    // Waits for the read: MigrationHelper::isNeedMigration() for that store,
    // or nothing when the store was not asked about or its version could not
    // be read (the caller then asks itself). Answers once.
    std::optional<bool> answer();

private:
    std::optional<platform::WorkerBeside> m_model;
    std::optional<platform::WorkerBeside> m_read;
    std::optional<bool> m_answer;
};
