#pragma once
// TalloraManager: the one door of the library. The application and the
// library's own workers read and change the user's data through it; every
// change is announced on its event bus.
//
// The public operations below are grouped as their source files are, one
// file per domain (core/manager/):
//   TalloraManager.cpp                  creation, start-up, timers, saving, locks
//   TalloraManager+Events.cpp           the event bus and the facade's own observers
//   TalloraManager+Users.cpp            the current user, switching, deletion, erasing
//   TalloraManager+Settings.cpp         the user settings operations
//   TalloraManager+Balances.cpp         balance snapshots and the balance change events
//   TalloraManager+Descriptions.cpp     remembered descriptions per account
//   TalloraManager+Attachments.cpp      receipt images, category split lines, tags
//   TalloraManager+Transactions.cpp     expenses and income: single and split creates
//   TalloraManager+Transfers.cpp        transfers between accounts and between budgets
//   TalloraManager+Refunds.cpp          refunds, single and split
//   TalloraManager+ScheduledCreates.cpp creates produced by a scheduled transaction
//   TalloraManager+Clearing.cpp         clearing, reconciling, voiding
//   TalloraManager+Deletion.cpp         deleting transactions
//   TalloraManager+Editing.cpp          in-place edits and the transfer edit
//   TalloraManager+SplitEditing.cpp     edits that may recreate a transaction
//   TalloraManager+Import.cpp           the frame around a file import
//   TalloraManager+Categories.cpp       the category tree: initial tree, operations, upkeep
//   TalloraManager+Payees.cpp           payees
//   TalloraManager+Tags.cpp             tags
//   TalloraManager+AccountGroups.cpp    account groups and the display-order renumbering
//   TalloraManager+Accounts.cpp         accounts: create, edit, order, lookups
//   TalloraManager+Loans.cpp            loan accounts and their payment plans
//   TalloraManager+Investments.cpp      investment accounts
//   TalloraManager+Utilities.cpp        version texts, diagnostics, the internet check
//   TalloraManager+Queries.cpp          read-mostly services and the "new" marks
//   TalloraManager+CreditCards.cpp      payment cards and their pictures
//   TalloraManager+Moves.cpp            moving transactions and multi-edits
//   TalloraManager+AccountDeletion.cpp  deleting an account with what hangs on it
//   TalloraManager+Repairs.cpp          one-time repairs of older data
//   TalloraManager+Ledger.cpp           searches, date ranges (+DateRanges.cpp), planning reads
//   TalloraManager+Sync.cpp             the sync account
// Subsystems outside the facade plug in through FacadeSubsystems.h; fields
// records of the long operations are in OperationFields.h.
#include "core/foundation/FacadeServices.h"
#include "core/manager/BalanceSnapshot.h"
#include "core/manager/FinanceDataImporter.h"
#include "core/manager/EventBus.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/FacadeLock.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/OperationFields.h"
#include "core/model/DataAccessor.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Notification.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Object.h"

#include <QString>
#include <QStringList>
#include <QMap>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

class Budget;
class CommonSettings;
class CustomReport;
struct CustomReportFields;
class TLReportStateDelegate;
class TransactionsFilter;
using ReportFiltersList = std::vector<std::shared_ptr<TransactionsFilter>>;
class CreditCard;
class DepositTransaction;
class Image;
class InvestmentAccount;
class LoanAccount;
class ManagedObjectContext;
class Payee;
class PaymentPlan;
class PaymentPlanItem;
class QImage;
class ReconcileTransaction;
class RefundTransaction;
class ScheduledTransactionHandler;
class SearchThreadDelegate;
class SearchThreadsManager;
class StringHistoryItem;
class SyncObject;
class TLAccount;
class TLAccountGroup;
class TLCategory;
class Tag;
class Transaction;
class TransferBudgetTransaction;
class TransferDepositTransaction;
class TransferWithdrawTransaction;
class WithdrawRefundTransactionLink;
class WithdrawTransaction;
class OnlineBank;
class OnlineBankUser;
class OnlineBankAccount;
class OnlineBankService;
class OnlineBankConnectionInfo;
class OnlineBankAccountInfo;
class OnlineBankUserInfo;
class OnlineBankInvestmentHoldingInfo;
class OnlineBankTransactionCategoryMapping;
class FDITransaction;
class InvestmentHolding;
class InvestmentTransaction;
struct InvestmentTransactionDTO;
struct TalloraInternetCheck;

class TLDashboard;

class TalloraManager : public Object, public FacadeServices {
public:
    using Handler = NotificationCenter::Handler;

    // ==== Creation (TalloraManager.cpp) ==========================================================
    // The process-wide facade, made (and started) by the first call. Main thread.
    static TalloraManager* sharedManager();
    // The shared facade if it exists already; never creates it.
    static TalloraManager* existingSharedManager();
    // The clock the next shared facade's timers use (default: the main loop).
    static void setClockForSharedManager(std::shared_ptr<FacadeClock> clock);
    // Destroys the shared facade. Only tests call this; the program keeps the
    // shared facade until it ends.
    static void destroySharedManagerForTesting();

    // A secondary facade over another context (background report work): its
    // own bus and data accessor; no locks, timers, observers or repairs.
    static std::unique_ptr<TalloraManager> initWithManagedObjectContext(ManagedObjectContext* context);
    // A secondary facade over a new read-only context of its own on the same
    // store file, for work on another thread; null (and the error) when the
    // store cannot be opened.
    std::unique_ptr<TalloraManager> forkToChildManagedObjectContext(Error* error = nullptr);

    ~TalloraManager() override;
    TalloraManager(const TalloraManager&) = delete;
    TalloraManager& operator=(const TalloraManager&) = delete;

    QString description() const override { return QStringLiteral("<TalloraManager>"); }

    // True when the pointer is a live facade (the shared one or a secondary one).
    static bool isFacadeInstance(const void* object);
    bool isSecondary() const { return m_secondary; }

    // ==== Event bus (TalloraManager+Events.cpp) ==================================================
    // Class forms, on the shared facade's bus. A facade observer goes to the
    // internal centre, any other observer to the external one.
    static void addObserver(const void* observer, const QString& event, Handler handler);
    template <typename T>
    static void addObserver(T* observer, const QString& event, void (T::*selector)(const Notification&))
    {
        addObserver(static_cast<const void*>(observer), event, memberHandler(observer, selector));
    }
    static void removeObserver(const void* observer);
    static void removeObserver(const void* observer, const QString& event);

    // Instance form, on this facade's own bus.
    void addObserverForEventSelector(const void* observer, const QString& event, Handler handler);
    template <typename T>
    void addObserverForEventSelector(T* observer, const QString& event, void (T::*selector)(const Notification&))
    {
        addObserverForEventSelector(static_cast<const void*>(observer), event, memberHandler(observer, selector));
    }
    void removeObserverFromBus(const void* observer) { m_bus.removeObserver(observer); }

    NotificationCenter& getInternalNotificationCenter() { return *m_bus.internalCenter(); }
    NotificationCenter& getExternalNotificationCenter() { return *m_bus.externalCenter(); }
    EventBus& eventBus() { return m_bus; }

    void postNotificationName(const QString& name, const ObjectPtr& object, const QVariantMap& userInfo = {}) override;
    void postNotificationName(const QString& name) { postNotificationName(name, nullptr); }

    void disableNotifications() { m_bus.disableNotifications(); }
    void enableNotifications() { m_bus.enableNotifications(); }
    // Answers true when this call switched external delivery off; only then
    // may the caller switch it on again (see ExternalNotificationsPause).
    bool disableExternalNotifications() { return m_bus.disableExternalNotifications(); }
    void enableExternalNotifications() { m_bus.enableExternalNotifications(); }
    bool isExternalNotificationsDisabled() const { return m_bus.isExternalNotificationsDisabled(); }
    void disableBudgetWarningNotification() { m_bus.disableBudgetWarningNotification(); }
    void enableBudgetWarningNotification() { m_bus.enableBudgetWarningNotification(); }
    bool isBudgetWarningNotificationEnabled() const { return m_bus.isBudgetWarningNotificationEnabled(); }
    void disableSyncAccountNegativeBalanceNotification() { m_bus.disableSyncAccountNegativeBalanceNotification(); }
    void enableSyncAccountNegativeBalanceNotification() { m_bus.enableSyncAccountNegativeBalanceNotification(); }
    bool isSyncAccountNegativeBalanceNotificationEnabled() const { return m_bus.isSyncAccountNegativeBalanceNotificationEnabled(); }
    bool isTransactionWasCreatedAfterStartup() const { return m_isTransactionWasCreatedAfterStartup.load(); }

    // The sync client's progress relay: the first half runs on the posting
    // (sync) thread and waits for the second, main-thread half to post.
    void syncServiceNotificationRetranslator(const Notification& notification);
    void syncServiceNotificationRetranslate(const Notification& notification);

    // The facade's own observers on its internal centre.
    void onTransactionCreated(const Notification& n);
    void onTransactionChanged(const Notification& n);
    void onTransactionDeleted(const Notification& n);
    void onBudgetCreated(const Notification& n);
    void onBudgetChanged(const Notification& n);
    void onBudgetDeleted(const Notification& n);
    void onUserSwitched(const Notification& n);

    // ==== Files, reset, saving, locks, timers (TalloraManager.cpp) ===============================
    // ---- Files
    // Moves the store and rate files of old versions from the documents
    // folder into the data folder; every failure is ignored.
    static void moveAppFilesToHiddenPlace();
    // Copies the store file to the folder above the data folder.
    void moveSqliteFileToDocuments();

    // ---- Reset and restore
    // Before a backup is restored: announces it and leaves the sync account.
    void prepareForRestore();
    // After the store files were replaced: reopens the store on next use and
    // tells everyone that the whole model changed.
    void resetManager();

    // ---- Saving
    bool saveData() override;
    void disableDataSaving();
    void enableDataSaving();
    bool isDataSavingEnabled() const { return m_dataSavingDisablesCounter.load() <= 0; }
    // Runs before every save that is not held (the sync update keeps its
    // unfinished changes out of saves made between its steps).
    void setBeforeSaveHook(std::function<void()> hook) { m_beforeSave = std::move(hook); }
    long long dataSavingDisablesCounter() const { return m_dataSavingDisablesCounter.load(); }

    // ---- Locks
    FacadeLock& syncProcessLock() { return *m_syncProcessLock; }
    FacadeLock& apnSyncExclusiveLock() { return *m_apnSyncExclusiveLock; }
    FacadeLock& reportGenerateThreadLock() { return *m_reportGenerateThreadLock; }
    FacadeLock& syncCancelLock() { return *m_syncCancelLock; }
    FacadeLock& saveDataLock() { return *m_saveDataLock; }
    FacadeLock& updateScheduledTransactionLock() { return *m_updateScheduledTransactionLock; }
    // The facade's own monitor: guards the current user and the save counter.
    std::recursive_mutex& monitor() { return m_monitor; }

    // ---- Timers
    FacadeClock& clock() { return *m_clock; }
    void startBudgetsNewPeriodCheckTimer();
    void startScheduledTransactionsHandler();
    void startOnlineBankAccountHandler();
    void onOnlineBankUsersInfoHandlerTimer();
    void onOnlineBankAccountsHandlerTimer();
    void startReceiptSyncHandlerIfStorageConnected();
    void startSyncReceiptsHandler(const ObjectPtr& unused = nullptr);
    void startInvestmentAccountsPricePerShareHandler();
    void onInvestmentAccountsPricePerShareHandlerTimer();

    // ==== Users (TalloraManager+Users.cpp) =======================================================
    // A new user with its settings (sync off, the locale's currency as default
    // currency); saved, nothing posted.
    std::shared_ptr<User> createUser();
    std::shared_ptr<User> getLocalUser();
    // The syncing users; nothing when the store has no user at all.
    std::optional<std::vector<std::shared_ptr<User>>> getSyncUsers();
    std::shared_ptr<User> getUserWithSyncLogin(const QString& login);
    std::shared_ptr<User> getUserWithSyncLogin(const QString& login, const QString& password);
    void setupSyncServiceForUser(const std::shared_ptr<User>& user);
    // Makes the user (or nobody) current: "Sync disabled" (when the old user
    // synced), "User switched", "Sync enabled" (when the new one syncs), save.
    void switchToUser(const std::shared_ptr<User>& user);
    bool deleteUser(const std::shared_ptr<User>& user);
    void backupUser(const std::shared_ptr<User>& user);
    QString makeUserLocal(const std::shared_ptr<User>& user);
    void deleteLocalUserData();
    std::shared_ptr<CommonSettings> getCommonSettings();
    // Copies the saved store to its own path with the suffix appended.
    bool backupSqlite(const QString& suffix);
    // The same copy of the store as saved now, written on a worker.
    void backupSqliteInBackground(const QString& suffix);
    // Deletes the queued commands of a user that does not sync, in slices of
    // the main loop, each saved (makeUserLocal starts it).
    void dropQueuedSyncCommandsOfUser(const std::shared_ptr<User>& user);
    // Erases all data: a new empty store, "All data deleted" then "User
    // switched"; the completion runs once the store files are gone.
    void deleteData();
    void deleteData(const std::function<void()>& completion);
    // Signs the current sync user out when the service says explicitly that
    // its stored login and password are wrong.
    void checkSyncPasswordChange();
    // The answer of that check, on the main thread.
    void onSyncCredentialCheck(SyncCredentialCheck answer, const std::shared_ptr<User>& user);
    void makeCurrentUserLocal();
    // The search manager's cancel-all, called first when all data is erased.
    void setCancelAllSearches(std::function<void()> cancel) { m_cancelAllSearches = std::move(cancel); }

    // ---- Fields read by the sync engine
    QStringList& objectsGIDsToForceResyncArray() { return m_objectsGIDsToForceResync; }
    std::vector<ObjectPtr>& syncThreadsArray() { return m_syncThreads; }
    std::vector<ObjectPtr>& syncCommandsArray() { return m_syncCommands; }
    QString syncLanguage() const { return m_syncLanguage; }
    void setSyncLanguage(const QString& language) { m_syncLanguage = language; }
    bool needToShowLowBudget() const { return m_needToShowLowBudget; }
    void setNeedToShowLowBudget(bool on) { m_needToShowLowBudget = on; }
    // The protocol version of the sync service (1 unless told otherwise).
    int syncServiceVersion() const { return m_syncServiceVersion; }
    void setSyncServiceVersion(int version) { m_syncServiceVersion = version; }

    // ==== Sync account (TalloraManager+Sync.cpp) =================================================
    // Calls to the sync service run on a worker; done runs on the main thread
    // (never once this facade has closed). E-mails are trimmed and
    // lower-cased, except for the version question, which sends it as given.
    bool isSyncEnabled();
    bool isDataSyncUploadNeededForUser(const std::shared_ptr<User>& user);
    void checkSyncAccountEmailExistance(const QString& email, std::function<void(bool)> done);
    void sendPasswordForSyncAccount(const QString& email, std::function<void(bool)> done);
    void authorizeSyncAccountEmail(const QString& email, const QString& password, std::function<void(OptionalError)> done);
    void getSyncAccountRevision(const QString& email, const QString& password, std::function<void(OptionalError, qint64)> done);
    void getSyncAccountServerAppVersion(const QString& email, const QString& password, std::function<void(OptionalError, qint64)> done);
    int syncServiceToLoginForUser(const std::shared_ptr<User>&) const { return 1; }
    // The log-in's checks without a change here: protocol version and the
    // local user of that account (none when the address belongs to an older one).
    void canLogInToSyncAccountEmail(const QString& email, const QString& password,
                                    std::function<void(OptionalError, int, std::shared_ptr<User>)> done);
    void createSyncAccountEmail(const QString& email, const QString& password, const QString& question1, const QString& answer1,
                                const QString& question2, const QString& answer2, std::function<void(OptionalError)> done);
    // Binds the application to the account: the user of that account (reused
    // when the server id matches, else a fresh one beside a backup copy of the
    // old one) becomes current and its sync thread starts.
    void logInToSyncAccountEmail(const QString& email, const QString& password, std::function<void(OptionalError)> done);
    void setUserSyncPassword(const QString& password, std::function<void(OptionalError)> done);
    // The local user becomes current; the synced user keeps its data and queue.
    void logOutFromSyncAccount();
    // As the log-out, then the synced user is deleted once its thread ended.
    void syncCancelCurrentSyncAndLogOut();
    void syncPauseCurrentSync() {}
    bool desyncUser(const std::shared_ptr<User>& user);
    // The newest count objects of each kind are sent again in full when the next update ends.
    void forceSyncLatestObjects(qint64 count);
    // The next cycle of the user looks for objects the service lacks.
    void resyncMissingObjectsForUser(const std::shared_ptr<User>& user);

    // ==== User settings (TalloraManager+Settings.cpp) ============================================
    void setWrongPasswordAttemptCountLeft(int count);
    int wrongPasswordAttemptCountLeft();
    void resetWrongPasswordAttemptCountLeft();
    QStringList currenciesArray();
    // The currency of the current locale, else "USD"; a new user starts with it.
    QString localizedDefaultCurrency();
    // Network switch and stored IP address (class operations).
    static bool isHttpsEnabled();
    static void boolForHttpsEnable(bool enabled);
    static void saveBoolValueForHttpOrHttps();
    // Fetches the text of the configured IP-information address, blocking the
    // calling thread; nothing on any error or an empty answer.
    static std::optional<QString> getIP();
    static void saveStringForIPAddress(const QString& address);
    static std::optional<QString> ipAddressString();

    // The current user's settings (a synchronised object).
    std::shared_ptr<SyncObject> getAppSettings();
    // Switches: nothing happens when the value is already stored; otherwise
    // snapshot, store, save, "User settings changed" (and the extra event).
    void enableShowCurrencySymbol(bool on);
    void enableShowMinusSignForNegative(bool on);
    void enableUsePOSInputStyle(bool on);
    void enableShowAccountBalanceRunning(bool on);
    void enableGoupedNotications(bool on);
    void enableShowSeparateDepositWithdrawls(bool on);
    int protectionTimeout();
    void setProtectionTimeout(int seconds);
    void setBudgetLowWarningPercent(int percent);
    void setScheduledTransactionPanel1TimePeriod(int period);
    void setScheduledTransactionPanel2TimePeriod(int period);
    void setBudgetTransactionPanel1Mode(int mode);
    void setBudgetTransactionPanel2Mode(int mode);
    void setInvestmentAccountPanel1Mode(int mode);
    void setInvestmentAccountPanel2Mode(int mode);
    bool setUserProtectionPassword(const QString& password, bool isSyncCommand);
    bool setUserProtectionPassword(const QString& password);
    bool disableUserProtectionPassword();
    bool setUserProtectionDeleteOnWrongReties(bool on);
    void changeLanguageTo(const QString& language);
    bool isCurrencyInDisplayList(const QString& code);
    void addCurrencyToDisplayList(const QString& code);
    void removeCurrencyFromDisplayList(const QString& code);
    void setLocalCurrency(const QString& code);
    // Without network, drops displayed currencies that have no known rate
    // (never the default one) and makes sure the default one is displayed.
    void initCurrencies();
    void setTransactionSortField(const QString& field, bool ascending);
    void setBalanceDisplayMode(int mode, const std::shared_ptr<SyncObject>& account);
    void setBalanceDisplayModeForBudget(int mode, const std::shared_ptr<SyncObject>& budget);

    // ==== Balance snapshots and change events (TalloraManager+Balances.cpp) ======================
    // The balances of all accounts and budgets of the current user, accounts first.
    BalanceSnapshot snapshotAllAccountsAndBudgets();
    // Events are held: the disable counter is raised or external delivery is
    // off. Nothing is announced from a snapshot then.
    bool areBalanceEventsHeld() const { return isExternalNotificationsDisabled() || m_bus.notificationsEnablesCount() != 0; }
    // The snapshot of an operation that announces at its end under the same
    // hold as now: none (an empty one) while events are held, since inside a
    // bracket of many edits a snapshot per edit would recount every account
    // and budget for nothing; the bracket compares balances once at its end.
    BalanceSnapshot snapshotUnlessHeld() { return areBalanceEventsHeld() ? BalanceSnapshot() : snapshotAllAccountsAndBudgets(); }
    // Announces what moved since the snapshot; does nothing while events are
    // held (see areBalanceEventsHeld).
    void notifyChangedAccountsAndBudgetsFromSnapshot(const BalanceSnapshot& snapshot);
    void notifyAccountBalanceFallIfNeeded(const ObjectPtr& account, BalanceAmount prevBalance);
    void notifyAccountsBalancesFallIfNeeded(const std::vector<std::shared_ptr<TLAccountDTO>>& records);
    // "Budgets exceeded count changed" for a user who has budgets.
    void notifyExceededBudgets();

    // ==== Remembered descriptions (TalloraManager+Descriptions.cpp) ==============================
    // Records the description (a null text matches no earlier item) with its
    // payee and categories at the top of one of the account's lists; saves.
    void addWithdrawTransactionDescToHistory(const QString& desc, const std::shared_ptr<TLAccount>& account, const Date& date,
                                             const std::vector<std::shared_ptr<TLCategory>>& categoriesArray,
                                             const std::shared_ptr<Payee>& payee);
    void addDepositeTransactionDescToHistory(const QString& desc, const std::shared_ptr<TLAccount>& account, const Date& date,
                                             const std::vector<std::shared_ptr<TLCategory>>& categoriesArray,
                                             const std::shared_ptr<Payee>& payee);
    void addTransferTransactionDescToHistory(const QString& desc, const std::shared_ptr<TLAccount>& account, const Date& date,
                                             const std::vector<std::shared_ptr<TLCategory>>& categoriesArray,
                                             const std::shared_ptr<Payee>& payee);
    void addReconcileTransactionDescToHistory(const QString& desc, const std::shared_ptr<TLAccount>& account, const Date& date,
                                              const std::vector<std::shared_ptr<TLCategory>>& categoriesArray,
                                              const std::shared_ptr<Payee>& payee);
    void deleteAllCategoriesAssigmentsFromTransactionDescHistoryItem(const std::shared_ptr<StringHistoryItem>& item);
    void addCategoriesAssigmentsForTransactionDescHistoryItem(const std::shared_ptr<StringHistoryItem>& item,
                                                              const std::vector<std::shared_ptr<TLCategory>>& categoriesArray);

    // ==== Attachments (TalloraManager+Attachments.cpp) ===========================================
    using TransactionImageSource = ::TransactionImageSource;
    // Each picture becomes a new image of the transaction with a file of its
    // own (an Image given is copied); with a receipts storage signed in, the
    // file is queued for upload. A picture whose file could not be written
    // is left out, logged and announced ("Receipt image not saved"); false then.
    bool addImages(const std::vector<TransactionImageSource>& images, const std::shared_ptr<Transaction>& transaction);
    void setImagesObjects(const std::vector<std::shared_ptr<Image>>& images, const std::shared_ptr<Transaction>& transaction);
    bool addCategories(const std::vector<std::shared_ptr<TLCategory>>& categories, const std::shared_ptr<Transaction>& transaction);
    // One line per category, numbered 0, 1, ...; a missing amount is 0, extra amounts are ignored.
    bool addCategories(const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& money,
                       const std::shared_ptr<Transaction>& transaction);
    void removeAllCategoriesFromTransaction(const std::shared_ptr<Transaction>& transaction);
    // Takes the transaction out of every budget it counts in; the budget
    // upkeep that hears "Transaction changed" links it again where it now belongs.
    void detachTransactionFromBudgets(const std::shared_ptr<Transaction>& transaction);
    void addTagsNames(const QStringList& names, const std::shared_ptr<Transaction>& transaction, bool shouldCreateMissingTags);
    void setTagsNames(const QStringList& names, const std::shared_ptr<Transaction>& transaction, bool shouldCreateMissingTags);
    void addTagsNames(const QStringList& names, const std::shared_ptr<ScheduledTransactionHandler>& scheduled, bool shouldCreateMissingTags);
    void setTagsNames(const QStringList& names, const std::shared_ptr<ScheduledTransactionHandler>& scheduled, bool shouldCreateMissingTags);
    // The category of the line with the largest absolute amount (a tie picks the negative one).
    std::shared_ptr<TLCategory> getCategoryWithMaxAmount(const std::vector<std::shared_ptr<TLCategory>>& categories,
                                                         const std::vector<double>& money);
    QStringList getOnlineLinksFromCategories(const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& money,
                                             bool removeObtainedLinks);

    // ==== Creating expenses and income (TalloraManager+Transactions.cpp) =========================
    // One expense in one account (amounts given positive, stored negative),
    // with payee, split, tags, images and remembered description; saves.
    std::shared_ptr<WithdrawTransaction> createWithdrawTransactionForAccount(
        const std::shared_ptr<TLAccount>& account, const QString& GID, const QString& description, const QString& payeeName,
        const QString& originalCurrency, double originalAmount, std::optional<double> originalExchangeRate, double amount, double fee,
        const Date& date, const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& categoriesMoney,
        const QString& checkbookNumber, const std::vector<TransactionImageSource>& images, const QString& notes,
        const QStringList& tagsNames, const QString& investmentSymbol);
    // One income in one account, with the same attachments; the balance
    // events follow "Transaction created" at once.
    std::shared_ptr<DepositTransaction> createDepositTransactionForAccount(
        const std::shared_ptr<TLAccount>& account, const QString& GID, const QString& description, const QString& payeeName,
        const QString& originalCurrency, std::optional<double> originalExchangeRate, double originalAmount, double amount, double fee,
        const Date& date, const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& categoriesMoney,
        const QString& checkbookNumber, const std::vector<TransactionImageSource>& images, const QString& notes,
        const QStringList& tagsNames, const QString& investmentSymbol);
    // One expense shared over several accounts, each share converted into its
    // account's currency; one snapshot, one save. Fails (empty, error set)
    // before creating anything when a share cannot be converted.
    std::vector<std::shared_ptr<WithdrawTransaction>> createSplitedWithdrawTransactionForAccounts(
        const std::vector<std::shared_ptr<TLAccount>>& accounts, const std::vector<double>& accountsMoney, const QString& description,
        const QString& payeeName, const QString& originalCurrency, std::optional<double> originalExchangeRate, double amount,
        const QString& amountCurrency, double fee, const Date& date, const std::vector<std::shared_ptr<TLCategory>>& categories,
        const std::vector<double>& categoriesMoney, const QString& checkbookNumber, const std::vector<TransactionImageSource>& images,
        const QString& notes, const QStringList& tagsNames, const QString& investmentSymbol, Error* error = nullptr);

    // ==== Transfers, refunds, scheduled creates (+Transfers, +Refunds, +ScheduledCreates) ========
    // (TalloraManager+Transfers.cpp, TalloraManager+Refunds.cpp,
    // TalloraManager+ScheduledCreates.cpp; shared steps in TransactionShares.h)
    // The split creates convert every share before anything is made: a share
    // that has no exchange rate fails the operation (empty/null, error set,
    // nothing changed) instead of booking a zero amount. Rounded category
    // lines add up to their transaction (the last line takes the remainder).

    // A transfer between two accounts: the outgoing leg stores -amount (the
    // sending account's currency), the incoming leg amount x exchangeRate
    // rounded to the receiving account's currency, linked both ways; both are
    // cleared when the sending account clears new transactions and the date
    // is not in the future. A missing rate between different currencies fails
    // (null, error set, nothing changed); between equal ones it is 1. Answers
    // the outgoing leg, null when the save fails. One save.
    std::shared_ptr<TransferWithdrawTransaction> createTransferTransactionFromAccount(
        const std::shared_ptr<TLAccount>& fromAccount, const std::shared_ptr<TLAccount>& toAccount, const QString& description,
        const QString& notes, double amount, std::optional<double> exchangeRate, double fee, const Date& date, const Date& receiveDate,
        const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& categoriesMoney, const QString& payeeName,
        const std::vector<TransactionImageSource>& images, const QString& checkbookNumber, const QStringList& tagsNames,
        Error* error = nullptr);
    // The same as one framed operation (snapshot, held saving and events, the
    // dropped events re-posted, balance events, one save), optionally produced
    // by a scheduled transaction (null: none): the outgoing leg then gets the
    // scheduled transaction's next identifier and flags 1, a loan's payment
    // schedule marks its next instalment paid and carries the following
    // one, and the scheduled bookkeeping runs. Other operations (loan
    // payments) create their transfers through this one.
    std::shared_ptr<TransferWithdrawTransaction> createTransferTransactionFromAccount(
        const std::shared_ptr<TLAccount>& fromAccount, const std::shared_ptr<TLAccount>& toAccount,
        const std::shared_ptr<ScheduledTransactionHandler>& scheduledTransactionHandler, const QString& description, const QString& notes,
        double amount, std::optional<double> exchangeRate, double fee, const Date& date, const Date& receiveDate,
        const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& categoriesMoney, const QString& payeeName,
        const std::vector<TransactionImageSource>& images, const QString& checkbookNumber, const QStringList& tagsNames,
        Error* error = nullptr);
    // Money moved between two budgets, no account touched; always cleared.
    // The fee and the tag names are accepted and not used.
    std::shared_ptr<TransferBudgetTransaction> createTransferTransactionFromBudget(
        const std::shared_ptr<Budget>& fromBudget, const std::shared_ptr<Budget>& toBudget, const QString& description,
        const QString& notes, double amount, std::optional<double> exchangeRate, double fee, const Date& date,
        const std::vector<TransactionImageSource>& images, const QStringList& tagsNames);

    // A refund (positive, in the account's currency) linked to the expense it
    // refunds (may be null: a refund of no expense has no link). Balance events come
    // before "Transaction created"; one save.
    std::shared_ptr<RefundTransaction> createRefundTransactionForAccount(
        const std::shared_ptr<TLAccount>& account, const std::shared_ptr<WithdrawTransaction>& withdrawTransaction,
        const QString& description, const QString& payeeName, const QString& originalCurrency,
        std::optional<double> originalExchangeRate, double originalAmount, double amount, double fee, const Date& date,
        const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& categoriesMoney,
        const QString& checkbookNumber, const std::vector<TransactionImageSource>& images, const QString& notes,
        const QStringList& tagsNames, const QString& investmentSymbol);
    // One refund shared over several accounts, each linked to the same expense.
    std::vector<std::shared_ptr<RefundTransaction>> createSplitedRefundTransactionForAccounts(
        const std::vector<std::shared_ptr<TLAccount>>& accounts, const std::vector<double>& accountsMoney,
        const std::shared_ptr<WithdrawTransaction>& withdrawTransaction, const QString& description, const QString& payeeName,
        const QString& originalCurrency, std::optional<double> originalExchangeRate, double amount, const QString& amountCurrency,
        double fee, const Date& date, const std::vector<std::shared_ptr<TLCategory>>& categories,
        const std::vector<double>& categoriesMoney, const QString& checkbookNumber, const std::vector<TransactionImageSource>& images,
        const QString& notes, const QStringList& tagsNames, const QString& investmentSymbol, Error* error = nullptr);

    // One expense produced by a scheduled transaction (null: none): framed
    // like the splits, with the scheduled transaction's identifier and flags 1.
    std::shared_ptr<WithdrawTransaction> createWithdrawTransactionForAccount(
        const std::shared_ptr<TLAccount>& account, const std::shared_ptr<ScheduledTransactionHandler>& scheduledTransactionHandler,
        const QString& description, const QString& payeeName, double amount, const QString& originalCurrency,
        std::optional<double> originalExchangeRate, double originalAmount, double fee, const Date& date,
        const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& categoriesMoney,
        const QString& checkbookNumber, const std::vector<TransactionImageSource>& images, const QString& notes,
        const QStringList& tagsNames, const QString& investmentSymbol);
    std::shared_ptr<DepositTransaction> createDepositTransactionForAccount(
        const std::shared_ptr<TLAccount>& account, const std::shared_ptr<ScheduledTransactionHandler>& scheduledTransactionHandler,
        const QString& description, const QString& payeeName, double amount, const QString& originalCurrency,
        std::optional<double> originalExchangeRate, double originalAmount, double fee, const Date& date,
        const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& categoriesMoney,
        const QString& checkbookNumber, const std::vector<TransactionImageSource>& images, const QString& notes,
        const QStringList& tagsNames, const QString& investmentSymbol);
    // The split expense, optionally produced by a scheduled transaction.
    std::vector<std::shared_ptr<WithdrawTransaction>> createSplitedWithdrawTransactionForAccounts(
        const std::vector<std::shared_ptr<TLAccount>>& accounts, const std::vector<double>& accountsMoney,
        const std::shared_ptr<ScheduledTransactionHandler>& scheduledTransactionHandler, const QString& description,
        const QString& payeeName, const QString& originalCurrency, std::optional<double> originalExchangeRate, double amount,
        const QString& amountCurrency, double fee, const Date& date, const std::vector<std::shared_ptr<TLCategory>>& categories,
        const std::vector<double>& categoriesMoney, const QString& checkbookNumber, const std::vector<TransactionImageSource>& images,
        const QString& notes, const QStringList& tagsNames, const QString& investmentSymbol, Error* error = nullptr);
    // One income shared over several accounts, optionally produced by a
    // scheduled transaction. Without a given rate the shares are converted by
    // the exchange-rate store and the income keeps no original rate.
    std::vector<std::shared_ptr<DepositTransaction>> createSplitedDepositTransactionForAccounts(
        const std::vector<std::shared_ptr<TLAccount>>& accounts, const std::vector<double>& accountsMoney,
        const std::shared_ptr<ScheduledTransactionHandler>& scheduledTransactionHandler, const QString& description,
        const QString& payeeName, const QString& originalCurrency, std::optional<double> originalExchangeRate, double amount,
        const QString& amountCurrency, double fee, const Date& date, const std::vector<std::shared_ptr<TLCategory>>& categories,
        const std::vector<double>& categoriesMoney, const QString& checkbookNumber, const std::vector<TransactionImageSource>& images,
        const QString& notes, const QStringList& tagsNames, const QString& investmentSymbol, Error* error = nullptr);
    // ==== Clearing, deletion, editing (+Clearing, +Deletion, +Editing, +SplitEditing) ============
    // (TalloraManager+Clearing.cpp, TalloraManager+Deletion.cpp,
    // TalloraManager+Editing.cpp, TalloraManager+SplitEditing.cpp)
    // A reconcile transaction booking `amount` and keeping the target balance
    // beside it; cleared from the start. Null when the final save fails.
    std::shared_ptr<ReconcileTransaction> createReconcileTransactionForAccount(const std::shared_ptr<TLAccount>& account,
                                                                               const QString& description, const QString& notes,
                                                                               double reconcileAmount, double amount, const Date& date);
    // The same, booking the difference between the target and the balance the
    // account shows (its stored balance for an investment account).
    std::shared_ptr<ReconcileTransaction> createReconcileTransactionForAccount(const std::shared_ptr<TLAccount>& account,
                                                                               const QString& description, const QString& notes,
                                                                               double ballance, const Date& date);

    // Clearing status (1 uncleared, 2 cleared), reconciled and void marks.
    void clearTransaction(const std::shared_ptr<Transaction>& transaction);
    void unclearTransaction(const std::shared_ptr<Transaction>& transaction);
    // The transfer part of clearing: links both legs, creates a missing one
    // and rewrites the default descriptions; no snapshot and no save.
    void clearTransferTransaction(const std::shared_ptr<TransferWithdrawTransaction>& withdrawLeg);
    void clearTransferDepositTransaction(const std::shared_ptr<TransferDepositTransaction>& depositLeg);
    void setTransactionReconciled(const std::shared_ptr<Transaction>& transaction);
    void setTransactionReconciled(const std::shared_ptr<Transaction>& transaction, bool reconciled);
    // Null entries are skipped; one save for the whole list.
    void setAllTransactionsReconciled(const std::vector<std::shared_ptr<Transaction>>& transactions, bool reconciled);
    // Sets the void mark on the transaction and on its transfer partner.
    void updateTransaction(const std::shared_ptr<Transaction>& transaction, bool setVoidCheque);

    // Deletion. Each form takes the other leg of a transfer and the refunds
    // that refund only the deleted expense with it, and saves once.
    // Plain form (uncleared transactions): no balance events.
    void deleteTransaction(const std::shared_ptr<Transaction>& transaction);
    // Cleared transactions: the balance moves and is announced. Null: nothing.
    void deleteTransactionWithBalanceRecalculation(const std::shared_ptr<Transaction>& transaction);
    // Cleared transactions whose account balance must stay: a "Delete
    // reconcile" transaction books the difference in each affected account.
    void deleteTransactionWithBalanceReconcile(const std::shared_ptr<Transaction>& transaction);
    // Many at once (each by its status); "Transaction bulk delete" at the end.
    void deleteTransactions(const std::vector<std::shared_ptr<Transaction>>& transactions);

    // In-place edits (the object and its GID stay). Amounts are given
    // positive; expenses store them negated. A null check number is stored as "".
    std::shared_ptr<Transaction> editWithdrawTransaction(
        const std::shared_ptr<Transaction>& transaction, const std::shared_ptr<TLAccount>& account, const QString& description,
        const QString& payeeName, const QString& originalCurrency, std::optional<double> originalExchangeRate, double originalAmount,
        double amount, const QString& amountCurrency, double fee, const Date& date, const std::vector<std::shared_ptr<TLCategory>>& categories,
        const std::vector<double>& categoriesMoney, const QString& checkbookNumber, const std::vector<TransactionImageSource>& images,
        const QString& notes, const QStringList& tagsNames, const QString& investmentSymbol);
    // The short form: notes, tags and the original amount keep their values.
    std::shared_ptr<Transaction> editWithdrawTransaction(
        const std::shared_ptr<Transaction>& transaction, const std::shared_ptr<TLAccount>& account, const QString& description,
        const QString& payeeName, double amount, const QString& amountCurrency, double fee, const Date& date,
        const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& categoriesMoney,
        const QString& checkbookNumber, const std::vector<TransactionImageSource>& images, const QString& investmentSymbol);
    std::shared_ptr<Transaction> editDepositTransaction(
        const std::shared_ptr<Transaction>& transaction, const std::shared_ptr<TLAccount>& account, const QString& description,
        const QString& payeeName, const QString& originalCurrency, std::optional<double> originalExchangeRate, double originalAmount,
        double amount, double fee, const Date& date, const std::vector<std::shared_ptr<TLCategory>>& categories,
        const std::vector<double>& categoriesMoney, const QString& checkbookNumber, const std::vector<TransactionImageSource>& images,
        const QString& notes, const QStringList& tagsNames, const QString& investmentSymbol);
    // The refund keeps its links; withdrawTransaction is not used. Null when the save fails.
    std::shared_ptr<Transaction> editRefundTransaction(
        const std::shared_ptr<Transaction>& transaction, const std::shared_ptr<WithdrawTransaction>& withdrawTransaction,
        const std::shared_ptr<TLAccount>& account, const QString& description, const QString& payeeName, const QString& originalCurrency,
        std::optional<double> originalExchangeRate, double originalAmount, double amount, double fee, const Date& date,
        const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& categoriesMoney,
        const QString& checkbookNumber, const std::vector<TransactionImageSource>& images, const QString& notes,
        const QStringList& tagsNames, const QString& investmentSymbol);
    // A transfer is edited through its withdrawal leg: both legs move, take
    // the texts, notes, tags, rate and fee; the incoming amount is the rate
    // times the amount, rounded to the receiving currency. Null when the save fails.
    std::shared_ptr<TransferWithdrawTransaction> editTransferWithdrawTransaction(
        const std::shared_ptr<TransferWithdrawTransaction>& transaction, const std::shared_ptr<TLAccount>& account,
        const std::shared_ptr<TLAccount>& toAccount, const QString& description, const QString& notes, double amount, double exchangeRate,
        double fee, const Date& date, const Date& receiveDate, const std::vector<std::shared_ptr<TLCategory>>& categories,
        const std::vector<double>& categoriesMoney, const QString& payeeName, const std::vector<TransactionImageSource>& images,
        const QString& checkbookNumber, const QStringList& tagsNames);
    // Split edits: one account edits in place when the kind already fits,
    // else the transaction is deleted and made again; several accounts make
    // new transactions (one per account) and delete the old one, which stays
    // when nothing could be made (the error tells why).
    std::vector<std::shared_ptr<Transaction>> editSplitedWithdrawTransaction(
        const std::shared_ptr<Transaction>& transaction, const std::vector<std::shared_ptr<TLAccount>>& accounts,
        const std::vector<double>& accountsMoney, const QString& description, const QString& payeeName, const QString& originalCurrency,
        std::optional<double> originalExchangeRate, double originalAmount, double amount, const QString& amountCurrency, double fee,
        const Date& date, const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& categoriesMoney,
        const QString& checkbookNumber, const std::vector<TransactionImageSource>& images, const QString& notes,
        const QStringList& tagsNames, const QString& investmentSymbol, Error* error = nullptr);
    std::vector<std::shared_ptr<Transaction>> editSplitedDepositTransaction(
        const std::shared_ptr<Transaction>& transaction, const std::vector<std::shared_ptr<TLAccount>>& accounts,
        const std::vector<double>& accountsMoney, const QString& description, const QString& payeeName, const QString& originalCurrency,
        std::optional<double> originalExchangeRate, double originalAmount, double amount, const QString& amountCurrency, double fee,
        const Date& date, const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& categoriesMoney,
        const QString& checkbookNumber, const std::vector<TransactionImageSource>& images, const QString& notes,
        const QStringList& tagsNames, const QString& investmentSymbol, Error* error = nullptr);
    std::vector<std::shared_ptr<Transaction>> editSplitedRefundTransaction(
        const std::shared_ptr<Transaction>& transaction, const std::shared_ptr<WithdrawTransaction>& withdrawTransaction,
        const std::vector<std::shared_ptr<TLAccount>>& accounts, const std::vector<double>& accountsMoney, const QString& description,
        const QString& payeeName, const QString& originalCurrency, std::optional<double> originalExchangeRate, double originalAmount,
        double amount, const QString& amountCurrency, double fee, const Date& date,
        const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& categoriesMoney,
        const QString& checkbookNumber, const std::vector<TransactionImageSource>& images, const QString& notes,
        const QStringList& tagsNames, const QString& investmentSymbol, Error* error = nullptr);
    // The income becomes a refund of the expense (the expense's split scaled
    // to the income's amount), keeping its status and reconciled mark; one save.
    std::shared_ptr<RefundTransaction> convertDepositTransactionToRefund(const std::shared_ptr<Transaction>& deposit,
                                                                         const std::shared_ptr<WithdrawTransaction>& refundWithdrawTransaction);
    // In place while the budgets and their periods stay; else deleted and
    // made again. Null when the save fails.
    std::shared_ptr<TransferBudgetTransaction> editTransferBudgetTransaction(
        const std::shared_ptr<TransferBudgetTransaction>& transaction, const std::shared_ptr<Budget>& fromBudget,
        const std::shared_ptr<Budget>& toBudget, const QString& description, const QString& notes, double amount, double exchangeRate,
        double fee, const Date& date, const std::vector<TransactionImageSource>& images, const QStringList& tagsNames);

    // ==== Import frame (TalloraManager+Import.cpp) ===============================================
    // Runs the importer on a background worker under the sync-process lock;
    // the completion runs later on the main thread with nothing on success,
    // else an error of the domain "Import failed.".
    void importDataFromImporterAsync(const FinanceDataImporterPtr& importer,
                                     std::function<void(const OptionalError&)> complete = {});
    // The same frame run on the calling (main) thread; answers the importer's result.
    bool importDataFromImporter(const FinanceDataImporterPtr& importer);
    bool isImportingData() const { return m_isImportingData; }
    // While held (a slice of main-thread work: a sync update's, a category
    // merge's), getUser on the main thread leaves the sync service as the
    // call before it set it up: nothing can change the user's language in
    // between.
    void holdSyncServiceSetUp(bool held) { m_syncServiceSetUpHeld = held; }
    // The sync service set up once as a slice of main-thread work begins (its
    // steps ask for the user many times a record) and held so until it ends;
    // a hold inside another leaves it held.
    class SyncServiceSetUpHeld {
    public:
        explicit SyncServiceSetUpHeld(TalloraManager& facade) : m_facade(facade), m_wasHeld(facade.m_syncServiceSetUpHeld)
        {
            m_facade.getUser();
            m_facade.holdSyncServiceSetUp(true);
        }
        ~SyncServiceSetUpHeld() { m_facade.holdSyncServiceSetUp(m_wasHeld); }
        SyncServiceSetUpHeld(const SyncServiceSetUpHeld&) = delete;
        SyncServiceSetUpHeld& operator=(const SyncServiceSetUpHeld&) = delete;

    private:
        TalloraManager& m_facade;
        bool m_wasHeld;
    };
    // For importers running off the main thread: runs one store step on the
    // main thread and waits for it (at once when already there). What the
    // step changed is written into the import's one transaction as it ends,
    // so that the import's end has little left to write; a step that leaves
    // it to a later step's write (`writes` false) lets the store write the
    // changes of several turns of the main loop as one (fewer, larger writes
    // of the same rows).
    static void performImportStepOnMainThread(const std::function<void()>& step, bool writes = true);
    // ==== Categories (TalloraManager+Categories.cpp) =============================================
    // ---- Initial category tree
    // The 65 initial categories of a new user, named in the interface language.
    void createInitialCategoriesForUser(const std::shared_ptr<User>& user);
    // Renames the initial categories of every local user into the interface
    // language, unless the user gave them names of their own.
    void renameInitialCategoriesNames();
    void renameCategoryWhenLanguageChangedForUser(const std::shared_ptr<User>& user, const QString& key, const QString& gid);
    bool isDefaultCategory(const std::shared_ptr<TLCategory>& category);
    // The GID prefix of the user's initial categories.
    static QString initialCategoriesGIDPrefix(const std::shared_ptr<User>& user);

    // ---- Category operations
    // An empty gid gives the new category a generated one. Saves, posts
    // "New category created" and (unless from sync) runs the conflict fix,
    // whose answer is returned.
    std::shared_ptr<TLCategory> createCategoryForUser(const std::shared_ptr<User>& user, const QString& name, const QString& image,
                                                      const std::shared_ptr<TLCategory>& parent, int type,
                                                      const QString& gid = QString(), bool isSyncCommand = false);
    qint64 categorySortedDisplayOrder(const QString& name, const std::shared_ptr<TLCategory>& parent, int type,
                                      const std::shared_ptr<User>& user);
    qint64 categorySortedDisplayOrder(const std::shared_ptr<TLCategory>& category);
    std::shared_ptr<TLCategory> getCategoryUser(const std::shared_ptr<User>& user, const QString& name,
                                                const std::shared_ptr<TLCategory>& parent, int type);
    std::shared_ptr<TLCategory> getCategoryWithType(int type, const QString& name);
    std::shared_ptr<TLCategory> getCategoryWithGID(const QString& gid);
    std::vector<std::shared_ptr<TLCategory>> getTopCategories();
    std::vector<std::shared_ptr<TLCategory>> getTopCategoriesWithType(int type);
    // List entries are TLCategory objects and, first, the CategoryFake stand-in.
    std::vector<ObjectPtr> getAllSubCategoriesOfCategory(const std::shared_ptr<TLCategory>& category, int type);
    std::vector<ObjectPtr> getAllCategoriesWithType(int type);
    std::vector<ObjectPtr> getAllCategoriesWithType(int type, bool onlyCategoriesWithoutChilds);
    void addCategories(const std::vector<ObjectPtr>& categories, std::vector<ObjectPtr>& array, int typeMask);
    // Rename, re-icon, move. A new parent that is the category itself or one
    // of its descendants is refused (nothing is changed; null is answered).
    std::shared_ptr<TLCategory> updateCategory(const std::shared_ptr<TLCategory>& category, const QString& name, const QString& image,
                                               const std::shared_ptr<TLCategory>& parent, bool isSyncCommand = false);
    std::shared_ptr<TLCategory> updateDontChangeOrderCategory(const std::shared_ptr<TLCategory>& category, const QString& name,
                                                              const QString& image, const std::shared_ptr<TLCategory>& parent);
    // Moves the category among its siblings; saves through the store directly.
    std::shared_ptr<TLCategory> updateCategory(const std::shared_ptr<TLCategory>& category, qint64 displayOrder);
    // Moves the category under another parent at a position; the caller saves.
    std::shared_ptr<TLCategory> updateCategory(const std::shared_ptr<TLCategory>& category, const std::shared_ptr<TLCategory>& parent,
                                               qint64 displayOrder);
    bool deleteCategory(const std::shared_ptr<TLCategory>& category);
    bool deleteCategoryAndMonitoredBudgets(const std::shared_ptr<TLCategory>& category);
    void logCategories() {}

    // ---- Category lines given anew, for the merge and the delete of categories
    // A transaction's new category lines, in order, with their amounts as stored.
    struct CategoryLines {
        std::shared_ptr<Transaction> transaction;
        std::vector<std::shared_ptr<TLCategory>> categories;
        std::vector<double> amounts;
    };
    // Gives each transaction, in the order given, the lines asked for: a line
    // already of a category keeps its row, the other categories take over the
    // rows left (a new row only when none is left), rows left over go, its
    // sync snapshot is taken of the record as it then is (only its lines
    // changed), and "Transaction changed" is posted (budget
    // warnings held), so that the sync queue, the budgets and the balances
    // hear of it as of an edit. Nothing else of the transaction changes: no
    // description history, its "new" mark stays, online banking learns
    // nothing. Lines leaving a category with many lines leave its set in one
    // pass. Deleted transactions are passed over; the caller saves.
    void giveCategoryLines(const std::vector<CategoryLines>& transactions);
    // For a user who syncs: the sets the sync records of these transactions
    // list, read in batches (giveCategoryLines reads them itself, unless
    // they were read before).
    void readSyncRecordSetsOf(const std::vector<ManagedObjectPtr>& transactions);
    // The sets readSyncRecordSetsOf reads: none for a user who does not sync.
    std::vector<QString> syncRecordSets();
    // The online-banking links a removed category learned go to the category
    // that takes its place ("Category updated" when any was added).
    void moveOnlineLinksOfCategory(const std::shared_ptr<TLCategory>& removed, const std::shared_ptr<TLCategory>& target);

    // ---- Category upkeep
    std::shared_ptr<TLCategory> fixCategoryTransactionConflicts(const std::shared_ptr<TLCategory>& category);
    std::shared_ptr<TLCategory> getOthersCategoryInCategory(const std::shared_ptr<TLCategory>& category);
    std::shared_ptr<TLCategory> createOthersCategoryInCategory(const std::shared_ptr<TLCategory>& category);
    std::shared_ptr<TLCategory> getExpenseOthersCategory();
    std::shared_ptr<TLCategory> getIncomeOthersCategory();
    void moveDeletedCategoryToDeletedParentCategoryContainer(const std::shared_ptr<TLCategory>& category);
    std::vector<std::shared_ptr<TLCategory>> getLoopedCategoriesParents();
    void locateAndDeleteTL1DeletedCategories();
    static QString deletedCategoryContainerGID(qint64 type, const std::shared_ptr<User>& user);

    // ==== Payees (TalloraManager+Payees.cpp) =====================================================
    std::shared_ptr<Payee> createPayeeForUser(const std::shared_ptr<User>& user, const QString& name);
    std::shared_ptr<Payee> updatePayee(const std::shared_ptr<Payee>& payee, const QString& name);
    void deletePayee(const std::shared_ptr<Payee>& payee);
    void deletePayees(const std::vector<std::shared_ptr<Payee>>& payees);
    static bool isPayeeNameInIgnoreList(const QString& name);
    std::shared_ptr<Payee> fetchPayeeWithName(const QString& name, const std::shared_ptr<User>& user);

    // ==== Tags and synchronised-object lookups (TalloraManager+Tags.cpp) =========================
    std::shared_ptr<Tag> createTagForUser(const std::shared_ptr<User>& user, const QString& name);
    std::shared_ptr<Tag> updateTag(const std::shared_ptr<Tag>& tag, const QString& name);
    void deleteTag(const std::shared_ptr<Tag>& tag);
    void deleteTags(const std::vector<std::shared_ptr<Tag>>& tags);
    std::shared_ptr<Tag> tagWithName(const QString& name);
    std::shared_ptr<Tag> tagWithNameCaseSensitive(const QString& name);
    std::shared_ptr<Tag> fetchTagWithName(const QString& name, const std::shared_ptr<User>& user);

    // Name-derived GIDs: base, else base + "-1", "-2" ... (the first no
    // synchronised object holds, compared ignoring case).
    QString firstFreeGID(const QString& base);
    std::shared_ptr<SyncObject> fetchSyncObjectWithGID(const QString& gid);
    // ==== Account groups and display order (TalloraManager+AccountGroups.cpp) ====================
    // (TalloraManager+AccountGroups.cpp) Groups of the current user's
    // accounts; accounts refer to a group by groupID (-1: none).
    std::shared_ptr<TLAccountGroup> hiddenGroup();
    // A miss on the hidden group's id makes the hidden group (and still
    // answers nothing); the next call finds it.
    std::shared_ptr<TLAccountGroup> groupByGroupId(qint64 groupId);
    std::shared_ptr<TLAccountGroup> createHiddenGroupForUser(const std::shared_ptr<User>& user);
    std::vector<std::shared_ptr<TLAccount>> accountsFromGroup(const std::shared_ptr<TLAccountGroup>& group);
    std::vector<std::shared_ptr<TLAccount>> accountsFromGroupById(std::optional<qint64> groupId);
    // Display order, then name ignoring case. Pure: never touches the store.
    static std::function<bool(const std::shared_ptr<TLAccountGroup>&, const std::shared_ptr<TLAccountGroup>&)> groupsComparator();
    std::shared_ptr<TLAccountGroup> getAccountGroupById(qint64 groupId, const std::shared_ptr<User>& user);
    std::vector<std::shared_ptr<TLAccountGroup>> getAccountGroups(const std::shared_ptr<User>& user);
    std::vector<std::shared_ptr<TLAccountGroup>> getAccountGroups();
    std::shared_ptr<TLAccountGroup> createAccountGroupWithName(const QString& name, const std::shared_ptr<User>& user,
                                                               const QString& currency, bool returnDuplicate = true);
    std::shared_ptr<TLAccountGroup> getAccountGroupWithName(const QString& name, const std::shared_ptr<User>& user);
    std::shared_ptr<TLAccountGroup> updateAccountGroup(const std::shared_ptr<TLAccountGroup>& group, const QString& name,
                                                       const QString& currency);
    std::shared_ptr<TLAccountGroup> updateAccountGroup(const std::shared_ptr<TLAccountGroup>& group, qint64 displayOrder);
    void accountGroupShowDetails(const std::shared_ptr<TLAccountGroup>& group, bool hideIt);
    void deleteAccountGroup(const std::shared_ptr<TLAccountGroup>& group);
    std::shared_ptr<TLAccountGroup> getAccountGroupWithGID(const QString& gid, const std::shared_ptr<User>& user);
    // Places object (may be null: renumber only) at index among the siblings
    // sorted by display order, numbers them densely from 0, snapshots and
    // announces (when eventName is not empty) each one whose number changed
    // and the placed object always; then saves. Siblings are accounts or
    // account groups.
    void updateObjectWithDisplayOrderIndex(const std::shared_ptr<SyncObject>& object, qint64 index,
                                           const std::vector<std::shared_ptr<SyncObject>>& siblings, const QString& eventName);
    // Moves object from oldDisplayOrder (absent: not among the siblings) to
    // newDisplayOrder by a fractional key, then renumbers as above.
    void updateObjectWithDisplayOrder(const std::shared_ptr<SyncObject>& object, qint64 newDisplayOrder,
                                      std::optional<quint64> oldDisplayOrder,
                                      const std::vector<std::shared_ptr<SyncObject>>& siblings, const QString& eventName);
    // ==== Accounts (TalloraManager+Accounts.cpp) =================================================
    // (TalloraManager+Accounts.cpp) The factory and the editor never save or
    // post; the per-kind operations do. A new account is saved before
    // "New account created" goes out; edits are announced, then saved.
    using AccountComparator = std::function<int(const std::shared_ptr<TLAccount>&, const std::shared_ptr<TLAccount>&)>;
    static AccountComparator accountsComparator();
    static AccountComparator accountsComparatorByName();
    // Accounts without a group first, then by group order, then within a group.
    static AccountComparator accountsComparatorIncludingsGroupsOrders();
    std::shared_ptr<TLAccount> createAccountOfClass(const QString& entityName, const std::shared_ptr<User>& user, const QString& name,
                                                    const QString& desc, std::optional<double> openingBalance, const QString& currencyName,
                                                    quint64 balanceDisplayMode, qint64 groupID, bool autoclearTransactions,
                                                    bool enableCheckbookRegister, const std::vector<std::shared_ptr<Budget>>& budgets,
                                                    bool includeInNetworth, const QString& iconFileName,
                                                    const std::vector<std::shared_ptr<CreditCard>>& creditCards,
                                                    std::optional<double> alertBalanceFallUnder, bool alertCreditCardsExpire);
    std::shared_ptr<TLAccount> editAccount(const std::shared_ptr<TLAccount>& account, const QString& name, const QString& desc,
                                           std::optional<double> openingBalance, const QString& currencyName, quint64 balanceDisplayMode,
                                           qint64 groupID, bool autoclearTransactions, bool enableCheckbookRegister,
                                           const std::vector<std::shared_ptr<Budget>>& budgets, bool includeInNetworth,
                                           const QString& iconFileName, const std::vector<std::shared_ptr<CreditCard>>& creditCards,
                                           std::optional<double> alertBalanceFallUnder, bool alertCreditCardsExpire,
                                           bool autoCategorizeOBTransactions, bool autoCreateNewOBCategories);
#define TL_ACCOUNT_CREATE_ARGS                                                                                                   \
    const std::shared_ptr<User>&user, const QString &name, const QString &desc, std::optional<double> openingBalance,          \
        const QString &currencyName, quint64 balanceDisplayMode, qint64 groupID, bool autoclearTransactions,                    \
        bool enableCheckbookRegister, const std::vector<std::shared_ptr<Budget>>&budgets, bool includeInNetworth,               \
        const QString &iconFileName, const std::vector<std::shared_ptr<CreditCard>>&creditCards,                                \
        std::optional<double> alertBalanceFallUnder, bool alertCreditCardsExpire
#define TL_ACCOUNT_EDIT_ARGS                                                                                                     \
    const std::shared_ptr<TLAccount>&account, const QString &name, const QString &desc, std::optional<double> openingBalance,  \
        const QString &currencyName, quint64 balanceDisplayMode, qint64 groupID, bool autoclearTransactions,                    \
        bool enableCheckbookRegister, const std::vector<std::shared_ptr<Budget>>&budgets, bool includeInNetworth,               \
        const QString &iconFileName, const std::vector<std::shared_ptr<CreditCard>>&creditCards,                                \
        std::optional<double> alertBalanceFallUnder, bool alertCreditCardsExpire, bool autoCategorizeOBTransactions,            \
        bool autoCreateNewOBCategories
    std::shared_ptr<TLAccount> createCashAccountForUser(TL_ACCOUNT_CREATE_ARGS);
    std::shared_ptr<TLAccount> createBankSavingsAccountForUser(TL_ACCOUNT_CREATE_ARGS);
    std::shared_ptr<TLAccount> createBankChequeAccountForUser(TL_ACCOUNT_CREATE_ARGS);
    // balanceCreditDisplayMode 1: openingBalance is the available credit.
    std::shared_ptr<TLAccount> createCreditCardAccountForUser(const std::shared_ptr<User>& user, const QString& name, const QString& desc,
                                                              std::optional<double> creditLimit, std::optional<double> openingBalance,
                                                              const QString& currencyName, quint64 balanceDisplayMode,
                                                              quint64 balanceCreditDisplayMode, qint64 groupID, bool autoclearTransactions,
                                                              bool enableCheckbookRegister, const std::vector<std::shared_ptr<Budget>>& budgets,
                                                              bool includeInNetworth, const QString& iconFileName,
                                                              const std::vector<std::shared_ptr<CreditCard>>& creditCards,
                                                              std::optional<double> alertBalanceFallUnder, bool alertCreditCardsExpire);
    std::shared_ptr<TLAccount> editCashAccount(TL_ACCOUNT_EDIT_ARGS);
    std::shared_ptr<TLAccount> editBankSavingAccount(TL_ACCOUNT_EDIT_ARGS);
    std::shared_ptr<TLAccount> editBankChequeAccount(TL_ACCOUNT_EDIT_ARGS);
#undef TL_ACCOUNT_CREATE_ARGS
#undef TL_ACCOUNT_EDIT_ARGS
    std::shared_ptr<TLAccount> editCreditCardAccount(const std::shared_ptr<TLAccount>& account, const QString& name, const QString& desc,
                                                     std::optional<double> creditLimit, std::optional<double> openingBalance,
                                                     const QString& currencyName, quint64 balanceDisplayMode, quint64 balanceCreditDisplayMode,
                                                     qint64 groupID, bool autoclearTransactions, bool enableCheckbookRegister,
                                                     const std::vector<std::shared_ptr<Budget>>& budgets, bool includeInNetworth,
                                                     const QString& iconFileName, const std::vector<std::shared_ptr<CreditCard>>& creditCards,
                                                     std::optional<double> alertBalanceFallUnder, bool alertCreditCardsExpire,
                                                     bool autoCategorizeOBTransactions, bool autoCreateNewOBCategories);
    // Places the account at displayOrder in group (null: no group); both the
    // new and the old group are renumbered without gaps.
    std::shared_ptr<TLAccount> updateAccount(const std::shared_ptr<TLAccount>& account, qint64 displayOrder,
                                             const std::shared_ptr<TLAccountGroup>& group);
    std::shared_ptr<TLAccount> getAccountWithGID(const QString& gid);
    std::shared_ptr<TLAccount> getAccountWithGID(const QString& gid, const std::shared_ptr<User>& user);
    void setIconFileName(const QString& iconFileName, const std::shared_ptr<TLAccount>& account);
    double displayBalanceForAccount(const std::shared_ptr<TLAccount>& account);
    // ==== Loan and investment accounts (+Loans, +Investments) ====================================
    // (TalloraManager+Loans.cpp) A loan is a LoanAccount with the opening
    // balance -principal, the credit limit principal and a payment plan; a
    // repeating scheduled transfer from the paying account pays the
    // instalments. The plan's creation and change go to the sync change
    // recorder directly.
    std::shared_ptr<LoanAccount> createLoanAccountForUser(
        const std::shared_ptr<User>& user, const QString& name, const QString& desc, double principalAmount, const QString& currencyName,
        quint64 balanceDisplayMode, qint64 groupID, bool autoclearTransactions, bool enableCheckbookRegister,
        const std::vector<std::shared_ptr<Budget>>& budgets, bool includeInNetworth, const QString& iconFileName,
        const std::vector<std::shared_ptr<CreditCard>>& creditCards, std::optional<double> alertBalanceFallUnder,
        bool alertCreditCardsExpire, double APR, qint64 duration, const OptionalDate& startDate, const OptionalDate& firstDueDate,
        const std::shared_ptr<TLAccount>& accountForPayments, const std::shared_ptr<TLCategory>& categoryForPrincipal,
        const std::shared_ptr<TLCategory>& categoryForInterest, const QString& payeeName, quint64 planType,
        const QString& paymentPlanId, const std::vector<std::shared_ptr<PaymentPlanItem>>& paymentPlanItems,
        const std::shared_ptr<ScheduledTransactionHandler>& scheduledTransferTransactionHandler, bool registerPastTransactions);
    // paymentPlan: the items that replace the plan's items, or nothing to keep them.
    std::shared_ptr<TLAccount> editLoanAccount(
        const std::shared_ptr<TLAccount>& account, const QString& name, const QString& desc, double principalAmount,
        const QString& currencyName, quint64 balanceDisplayMode, qint64 groupID, bool autoclearTransactions, bool enableCheckbookRegister,
        const std::vector<std::shared_ptr<Budget>>& budgets, bool includeInNetworth, const QString& iconFileName,
        const std::vector<std::shared_ptr<CreditCard>>& creditCards, std::optional<double> alertBalanceFallUnder,
        bool alertCreditCardsExpire, double APR, qint64 duration, const OptionalDate& startDate, const OptionalDate& firstDueDate,
        const std::shared_ptr<TLAccount>& accountForPayments, const std::shared_ptr<TLCategory>& categoryForPrincipal,
        const std::shared_ptr<TLCategory>& categoryForInterest, const QString& payeeName, quint64 planType,
        const std::optional<std::vector<std::shared_ptr<PaymentPlanItem>>>& paymentPlan, bool autoCategorizeOBTransactions,
        bool autoCreateNewOBCategories);
    void deletePaymentPlan(const std::shared_ptr<PaymentPlan>& plan);
    // Re-plans the unpaid instalments from the loan's shown balance and puts
    // the first unpaid one on the schedule; neither posts nor saves.
    void updateScheduledTransactionAndPaymentPlanForLoanAccount(const std::shared_ptr<LoanAccount>& account);

    // (TalloraManager+Investments.cpp) An investment account with its cash
    // and initial trades; the trades are booked by the investments subsystem.
    std::shared_ptr<InvestmentAccount> createInvestmentAccountForUser(
        const std::shared_ptr<User>& user, const QString& name, const QString& desc, double cash, const OptionalDate& cashDate,
        const QString& currencyName, qint64 groupID, bool autoclearTransactions, bool enableCheckbookRegister, bool includeInNetworth,
        const QString& iconFileName, const std::vector<InvestmentTransactionDTO>& initialTradesTransactions);
    std::shared_ptr<TLAccount> editInvestmentAccount(const std::shared_ptr<TLAccount>& account, const QString& name, const QString& desc,
                                                     double cash, const OptionalDate& cashDate, const QString& currencyName,
                                                     qint64 groupID, bool autoclearTransactions, bool enableCheckbookRegister,
                                                     bool includeInNetworth, const QString& iconFileName,
                                                     bool autoCategorizeOBTransactions, bool autoCreateNewOBCategories);
    // The trade operations of the investments subsystem, reached through its
    // plug-in; nothing is booked (and nothing answered) while it is absent.
    ObjectPtr buyInvestmentsShares(const std::shared_ptr<InvestmentAccount>& account, const QString& transactionGID, const QString& desc,
                                   const QString& assetClass, const QString& holdingType, const QString& cusip, const Date& date,
                                   const QString& sharesSymbol, double numberOfShares, double pricePerShare, double commission);
    ObjectPtr sellInvestmentsShares(const std::shared_ptr<InvestmentAccount>& account, const QString& transactionGID, const QString& desc,
                                    const QString& assetClass, const QString& holdingType, const QString& cusip, const Date& date,
                                    const QString& sharesSymbol, double numberOfShares, double pricePerShare, double commission);
    std::shared_ptr<InvestmentTransaction> editInvestmentsBuyTransaction(
        const std::shared_ptr<InvestmentTransaction>& trade, const std::shared_ptr<InvestmentAccount>& account, const QString& desc,
        const QString& assetClass, const QString& holdingType, const QString& cusip, const Date& date, const QString& sharesSymbol,
        double numberOfShares, double pricePerShare, double commission);
    std::shared_ptr<InvestmentTransaction> editInvestmentsSellTransaction(
        const std::shared_ptr<InvestmentTransaction>& trade, const std::shared_ptr<InvestmentAccount>& account, const QString& desc,
        const QString& assetClass, const QString& holdingType, const QString& cusip, const Date& date, const QString& sharesSymbol,
        double numberOfShares, double pricePerShare, double commission);
    void updateInvestmentHoldingAddManualPricePerShare(const std::shared_ptr<InvestmentHolding>& holding, std::optional<double> price,
                                                       const OptionalDate& date);
    void updateInvestmentHoldingSetCostBasis(const std::shared_ptr<InvestmentHolding>& holding, std::optional<double> costBasis);
    // Answers whether the save succeeded (false while the subsystem is absent).
    bool deleteInvestmentHolding(const std::shared_ptr<InvestmentHolding>& holding, bool deleteTrades);
    // ==== Utilities (TalloraManager+Utilities.cpp) ===============================================
    // (TalloraManager+Utilities.cpp)
    // The operating system's version text, and it split at ".".
    static QString OSXVersion();
    static QStringList OSXVersionDigits();
    static bool isSnowLeopardMacOS_10_6();
    // The diagnostic dump of the data, to the local log only; never passwords.
    void logAllData();
    // The localised weak / medium / strong label of a new password.
    static QString checkPasswordStrength(const QString& password);
    static int passwordStrengthScore(const QString& password);
    // Runs fn on the main thread and waits for it, one caller at a time (the
    // sync-cancel lock); skipped when the calling thread was asked to stop,
    // unless callIfThreadCanceled.
    void syncCallMainThread(const std::function<void()>& fn, bool callIfThreadCanceled = false);
    static void printCategoriesTreeForUser(const std::shared_ptr<User>& user);
    static void printCategoryRecursive(const std::shared_ptr<SyncObject>& category);
    // The currency's sign when the current user shows currency symbols and
    // the code is known, else the code; empty for no code.
    QString getSignFromCurrencyCode(const QString& code);
    QString getSignFromCurrencyCodeIgnoreSettings(const QString& code);
    // Asks the internet probe on a worker thread and answers on the main
    // thread, never blocking it: the probe's answer, or false when it has not
    // answered within internetCheckTimeout() seconds. One check at a time.
    void isInternetAvailableWithMaxTimeout(std::function<void(bool)> completion);
    static constexpr double internetCheckTimeout() { return 5.0; }
    bool checkInternetNowIsAvailable() const { return m_checkInternetNowIsAvailable.load(); }
    bool instantExitFromInternetCheck() const { return m_instantExitFromInternetCheck.load(); }
    // The probe the check asks (default: Reachability). Tests set their own.
    static void setInternetProbe(std::function<bool()> probe);
    // The support text of help and error-report mails.
    QString systemInformationString();
    bool isDismissButtonWasPressedInTalloraIsAvailableOnManyPlatformsAlert();
    void setDismissButtonWasPressedInTalloraIsAvailableOnManyPlatformsAlert(bool pressed);
    qint64 transactionsCountLimitValueForShowingTalloraIsAvailableOnManyPlatformsAlert();
    void increaseTransactionsCountLimitValueForShowingTalloraIsAvailableOnManyPlatformsAlertByNextCountOfTransactions(qint64 count);
    bool atLeastOneOfTransactionsOfCurrentUserIs_14_DaysOld();
    bool currentUserHasAtLeast50TransactionsAndAtLeastOneOfThemIs14DaysOldAndUserIsNotLoggedWithSyncAccount();
    bool canDisplayRatingsReminder();
    // Whether the local network is reachable (for the rating reminder); tests set their own.
    static void setLocalNetworkProbe(std::function<bool()> probe);
    // Midnight of the day n days before today, in the user's calendar.
    static Date dateWithDaysCountAgo(int days);
    // The GIDs of everything the user owns, for the sync thread's comparison.
    QStringList allGIDsForUser(const std::shared_ptr<User>& user);
    std::shared_ptr<SyncObject> getObjectWithGID(const QString& gid);
    // Number of transactions of the current user's accounts.
    qint64 transactionsCountOfCurrentUser();

    // ==== Queries and marks (TalloraManager+Queries.cpp) =========================================
    // (TalloraManager+Queries.cpp)
    // The sender account of an incoming transfer leg; else the transaction's own account.
    std::shared_ptr<TLAccount> accountFromWhichTransactionTakesOffTheMoney(const std::shared_ptr<Transaction>& transaction);
    // Noon on that day of the current month; a day past the month's end gives its last day.
    static Date dateForPaymentDayNum(int day);
    static Date dateForPaymentDayNum(int day, const Date& today);
    // Net worth of the accounts (all of the current user's when none are
    // given) in the currency (the default currency when empty).
    double calculateNetWorthWithAccounts(const std::optional<std::vector<std::shared_ptr<TLAccount>>>& accounts,
                                         const QString& currency = QString());
    double calculateTotalNetwoth();
    // The stored quick-expense accounts; nothing when one is gone or another user's.
    std::optional<std::vector<std::shared_ptr<TLAccount>>> quickExpenseTransactionAccounts();
    void setQuickExpenseTransactionAccounts(const std::vector<std::shared_ptr<TLAccount>>& accounts);
    // The cheque number to propose next: one above the highest of the
    // account's withdrawals and transfer legs, "1" without one.
    QString getNextCheckbookNumberFromAccount(const std::shared_ptr<TLAccount>& account, int transactionType);
    bool checkCheckbookNumberFromAccount(const std::shared_ptr<TLAccount>& account, const QString& number);
    bool checkCheckbookNumberFromAccount(const std::shared_ptr<TLAccount>& account, int transactionType,
                                         const QString& number);
    // Clears the "new" marks set before the account was last viewed; one save.
    void unmarkAllNewOutdatedTransctionsInAccount(const std::shared_ptr<TLAccount>& account);
    void unmarkAllNewOutdatedTransctions();
    // Records when the user last viewed the account and saves; posts nothing.
    void updateAccountLastViewedByUserDate(const std::shared_ptr<TLAccount>& account, const Date& lastViewedDate);
    // Over the category and its descendants: the transactions and scheduled
    // transactions assigned (one per category line), and the loan plans that
    // use them for interest or principal.
    int numberOfTransactionsUsedInCategoryTree(const std::shared_ptr<TLCategory>& category);
    qint64 numberOfPlansUsedInCategoryTree(const std::shared_ptr<TLCategory>& category);

    // ==== Payment cards (TalloraManager+CreditCards.cpp) =========================================
    // (TalloraManager+CreditCards.cpp) Pictures are JPEG files in the images
    // folder; a picture that is replaced, or whose card is deleted, is removed.
    std::shared_ptr<CreditCard> createCreditCard(int type, const std::shared_ptr<TLAccount>& account, const QString& number,
                                                 const QString& holderName, const OptionalDate& expireDate,
                                                 const QString& ccvCode, const std::optional<QImage>& image);
    std::shared_ptr<CreditCard> editCreditCard(const std::shared_ptr<CreditCard>& card, int type,
                                               const std::shared_ptr<TLAccount>& account, const QString& number,
                                               const QString& holderName, const OptionalDate& expireDate,
                                               const QString& ccvCode, const std::optional<QImage>& image);
    void assignCreditCard(const std::shared_ptr<CreditCard>& card, const std::shared_ptr<TLAccount>& account);
    void updateCreditCard(const std::shared_ptr<CreditCard>& card, int displayOrder,
                          const std::optional<std::vector<std::shared_ptr<CreditCard>>>& siblings = std::nullopt);
    void deleteCreditCard(const std::shared_ptr<CreditCard>& card);

    // ==== Moving and multi-edit (TalloraManager+Moves.cpp) =======================================
    // (TalloraManager+Moves.cpp)
    // Moves each transaction to the account by its own kind's edit (each edit
    // snapshots, announces and saves for itself). Amounts keep their numbers.
    // Reconcile transactions, budget transfers and trades into an account that
    // is no investment account stay where they are.
    void moveTransactions(const std::vector<std::shared_ptr<Transaction>>& transactions, const std::shared_ptr<TLAccount>& account);
    // The bulk-edit bracket: saving and screen events are off in between; the
    // end call saves once, posts the balance events from the snapshot the
    // start call returned and "Transaction bulk edited". Does not nest.
    BalanceSnapshot startTransactionsMultiEdit();
    void endTransactionsMultiEdit(const BalanceSnapshot& snapshot);
    // One leg of a transfer between two accounts of different currencies on
    // exactly that date: with getWithdrawTransaction the withdrawal leg held by
    // b that sends to a, else the deposit leg held by a that comes from b.
    std::shared_ptr<Transaction> getTransferTransactionFromAccount(const std::shared_ptr<TLAccount>& a, const std::shared_ptr<TLAccount>& b,
                                                                   const Date& date, bool getWithdrawTransaction);
    // Any kind of transaction by GID, unsaved ones included.
    std::shared_ptr<Transaction> getTransactionWithGID(const QString& gid);

    // ==== Online banking (+OnlineBanking, +OnlineRefresh, +OnlineFetch, +OnlineImport) ============
    // (TalloraManager+OnlineBanking.cpp: records, linking and detaching;
    // TalloraManager+OnlineRefresh.cpp: the periodic passes and the user's
    // refresh; TalloraManager+OnlineFetch.cpp: one fetch of an account, its
    // balance check and repair and its holdings; TalloraManager+OnlineImport.cpp:
    // category mapping, matching and creating fetched transactions.)
    // Main thread only. Provider answers arrive through callbacks; each
    // request has a deadline (the setting "OnlineBankingRequestTimeout").
    using OnlineBankServicePtr = std::shared_ptr<OnlineBankService>;
    using OnlineBankConnectionInfoPtr = std::shared_ptr<OnlineBankConnectionInfo>;
    using OnlineBankAccountInfoPtr = std::shared_ptr<OnlineBankAccountInfo>;
    using FDITransactionList = std::vector<std::shared_ptr<FDITransaction>>;
    using TransactionList = std::vector<std::shared_ptr<Transaction>>;

    // ---- Records (each posts its event; all but the lookups save)
    std::shared_ptr<OnlineBank> createOnlineBankForUser(const std::shared_ptr<User>& user, const QString& serviceId, const QString& bankId,
                                                        const QString& bankName);
    std::shared_ptr<OnlineBank> onlineBankForOnlineBankingServiceId(const QString& serviceId, const QString& bankId);
    void deleteOnlineBank(const std::shared_ptr<OnlineBank>& bank);
    // loginHash is the clear key; it is stored sealed. The new login may be
    // refreshed 601 s after its creation at the earliest.
    std::shared_ptr<OnlineBankUser> createOnlineBankUserForBank(const std::shared_ptr<OnlineBank>& bank, const QString& userId,
                                                                const QString& loginHash);
    // Nothing for userId finds the first bank user without one.
    std::shared_ptr<OnlineBankUser> onlineBankUserWithId(const std::optional<QString>& userId);
    std::shared_ptr<OnlineBankUser> onlineBankUserForOnlineBankingServiceId(const QString& serviceId, const QString& bankId,
                                                                            const QString& loginHash);
    void deleteOnlineBankUser(const std::shared_ptr<OnlineBankUser>& bankUser, bool deleteLowLevelOBServiceUser = true);
    std::shared_ptr<OnlineBankAccount> createOnlineBankAccountForBankUser(const std::shared_ptr<OnlineBankUser>& bankUser);
    // Unlinks and deletes the online account, and its bank user when it was
    // the only one (the login at the provider too, unless another bank user
    // of a provider that shares logins still uses it).
    void deleteOnlineBankAccount(const std::shared_ptr<OnlineBankAccount>& onlineAccount);
    // "Acc #: … / … / …" for a support request about the online account.
    QString reportInfoForOnlinBankAccount(const std::shared_ptr<OnlineBankAccount>& onlineAccount);

    // ---- Linking and detaching
    std::shared_ptr<TLAccount> connectAccount(const std::shared_ptr<TLAccount>& account, const OnlineBankAccountInfoPtr& accountInfo,
                                              const OnlineBankConnectionInfoPtr& connection, bool notifyAccountChange);
    // An existing account: its snapshot is held over the link, the online
    // account is marked as linked to an existing account.
    std::shared_ptr<TLAccount> connectAccount(const std::shared_ptr<TLAccount>& account, const OnlineBankAccountInfoPtr& accountInfo,
                                              const OnlineBankConnectionInfoPtr& connection);
    std::shared_ptr<TLAccount> createOnlineBankAccountForUser(const std::shared_ptr<User>& user, const OnlineBankConnectionInfoPtr& connection,
                                                              const OnlineBankAccountInfoPtr& accountInfo, qint64 groupID);
    void disconnectAccountFromOnlineBaniking(const std::shared_ptr<TLAccount>& account, bool deleteOnlineTransactions);
    void disconnectOnlineBankUser(const std::shared_ptr<OnlineBankUser>& bankUser, bool deleteOnlineTransactions, bool deleteOBUser);
    // Starts a fetch unless one runs (refetch is not used: fetches ask for new data).
    void syncOnlineBankAccount(const std::shared_ptr<TLAccount>& account, bool refetch);
    // The same, and the next account pass fetches the account whatever the dates.
    void syncOnlineBankAccount(const std::shared_ptr<TLAccount>& account);
    void notifyOnlineBankUserReconnected(const std::shared_ptr<OnlineBankUser>& bankUser);
    void notifyOnlineBankUserRefreshed(const std::shared_ptr<OnlineBankUser>& bankUser);
    void updateOnlineBankConnectionInfo(const OnlineBankConnectionInfoPtr& connection, const std::shared_ptr<OnlineBankUser>& bankUser);

    // ---- Refresh
    // False while a user with a sync login waits for the first successful
    // sync after start-up: then no online-banking work starts.
    bool isOnlineBankingSyncGateOpen();
    void syncAllOnlineBankUsersInfo();
    void syncAllOnlineBankAccounts();
    void refreshOnlineBankAccount(const std::shared_ptr<TLAccount>& account, std::function<void()> success,
                                  std::function<void(const Error&)> error);
    void notifyBankUserRefreshStarted(const std::shared_ptr<OnlineBankUser>& bankUser);
    void notifyBankUserRefreshEnded(const std::shared_ptr<OnlineBankUser>& bankUser);
    // Called when the Yodlee provider reports its consumer as no longer valid
    // (code 2001 of its server domain); the Yodlee issue fills it in.
    void setYodleeConsumerInvalidHandler(std::function<void(const std::shared_ptr<User>&)> handler);

    // ---- Provider-level users (TalloraManager+OnlineConsumers.cpp)
    // The user's Yodlee consumer: from the placeholder bank, else from the
    // first Yodlee bank login that names one. Out-parameters may be null.
    void _getYodleeServiceConsumerCredentials(const std::shared_ptr<User>& user, QString* login, QString* password);
    QString getYodleeServiceConsumerLogin(const std::shared_ptr<User>& user);
    QString getSaltEdgeServiceConsumerId(const std::shared_ptr<User>& user);
    QString getOBServiceConsumerId(const std::shared_ptr<User>& user, const QString& serviceId);
    // Throws away the user's Yodlee banks, logins and consumer on this side;
    // linked accounts stay with their transactions, no longer online. Saves once.
    void deleteYIConsumerAndDisconnectOBAccounts(const std::shared_ptr<User>& user, bool shouldPostNotification);

    // ---- Fetching one account
    void fetchOnlineBankAccountTransactions(const std::shared_ptr<TLAccount>& account, bool fullReFetch);

    // ---- Category mapping
    std::shared_ptr<TLCategory> findLinkedCategoryForOnlineCategory(const QString& code, int categoryType,
                                                                    std::shared_ptr<OnlineBankTransactionCategoryMapping>* mapping,
                                                                    const OnlineBankServicePtr& service);
    std::shared_ptr<TLCategory> findCategoryToBeUsedForOnlineCategory(const QString& code, int categoryType, bool createIfNotExist,
                                                                      const OnlineBankServicePtr& service);
    // One entry per name, null where no category was found or allowed.
    std::vector<std::shared_ptr<TLCategory>> createCategoriesWithNames(const QStringList& names, int meaning, int categoryType,
                                                                       bool allowNewCategoriesCreation, const OnlineBankServicePtr& service);
    std::shared_ptr<OnlineBankTransactionCategoryMapping> findLinkedSECategoryFromPlist(const std::shared_ptr<TLCategory>& category,
                                                                                       const OnlineBankServicePtr& service);

    // ---- Matching fetched to stored transactions
    void findTransactionsToUpdateTLTransactions(const TransactionList& stored, const FDITransactionList& fetched,
                                                TransactionList& storedToUpdate, FDITransactionList& fetchedToUpdateWith);
    void updateExistingTransactions(const TransactionList& stored, const FDITransactionList& fetched, const OnlineBankServicePtr& service);
    bool isTransactionAmountAndDate(const std::shared_ptr<Transaction>& stored, const std::shared_ptr<FDITransaction>& fetched);
    bool isTransaction(const std::shared_ptr<Transaction>& stored, const std::shared_ptr<FDITransaction>& fetched, bool excludePayeesCheck,
                       bool excludeCategoriesCheck, const OnlineBankServicePtr& service);
    FDITransactionList findTransactionsDuplicatesInTransactions(const TransactionList& stored, const FDITransactionList& fetched,
                                                                bool returnFirstFinded, const OnlineBankServicePtr& service);

    // ---- Creating fetched transactions
    bool createOnlineBankFetchedTransactions(const FDITransactionList& fetched, const OnlineBankAccountInfoPtr& accountInfo,
                                             const std::shared_ptr<TLAccount>& account, bool checkDuplicates,
                                             FDITransactionList* duplicatedTransactions, const OnlineBankServicePtr& service);
    QString generateGIDForFDITransaction(const std::shared_ptr<FDITransaction>& fetched, const std::shared_ptr<TLAccount>& account,
                                         const QString& bankServiceGIDPrefix, bool checkDuplicateGID);

    // ---- Balance repair and holdings
    void tryToFixWrongBalanceForBankService(const OnlineBankServicePtr& service, const std::shared_ptr<TLAccount>& account,
                                            const OnlineBankAccountInfoPtr& accountInfo, const FDITransactionList& imported);
    void handleOnlineBankAccountHoldingsAfterInitialSync(const OnlineBankAccountInfoPtr& accountInfo,
                                                         const std::shared_ptr<InvestmentAccount>& account);
    void handleOnlineBankAccountHoldings(const OnlineBankAccountInfoPtr& accountInfo, const std::shared_ptr<InvestmentAccount>& account);
    std::shared_ptr<InvestmentHolding> createInvestHoldingForAccount(const std::shared_ptr<InvestmentAccount>& account,
                                                                     const std::shared_ptr<OnlineBankInvestmentHoldingInfo>& holding);

    // ==== Account deletion (TalloraManager+AccountDeletion.cpp) ==================================
    // (TalloraManager+AccountDeletion.cpp)
    // Deletes the account with its cards, scheduled transactions, payment plan,
    // holdings, budget places, online link, the refunds of its withdrawals
    // booked elsewhere and the partner legs of its cleared transfers. Every
    // balance is frozen until the end, then recomputed and announced once;
    // one save. Answers the save's result.
    bool deleteAccount(const std::shared_ptr<TLAccount>& account);
    // The account's scheduled transactions, then the scheduled transfers whose
    // recipient is the account.
    std::vector<std::shared_ptr<ManagedObject>> sheduledTransactionsForAccount(const std::shared_ptr<TLAccount>& account);

    // ==== One-time data repairs (TalloraManager+Repairs.cpp) =====================================
    // (TalloraManager+Repairs.cpp) Each flagged repair runs once per device:
    // its flag in the standard defaults is set only after its save
    // succeeded, so a repair whose save failed runs again at the next start.
    void handleEmptyImagesOnce();
    // Every start: pictures that older stores kept in the row move out to
    // files of their own (each written whole), then one save clears the rows.
    // Answers how many moved.
    int moveStoredPicturesToFiles();
    void handleUnsyncedTransferDepositsOnce();
    void handleTransfersExchangeRatesOnce();
    void handleTransfersExchangeRatesForAllUsers();
    // Every start: retired drill-down reports become comparison reports.
    void handleDrillDownReports();
    void handleDuplicatePayeesOnce() {}
    void handleBadScheduledTransactionsOnce();
    // Also runs (whatever its flag) after the store was migrated during this start.
    void handleTL1DeletedCategoriesOnce();
    void handleBadOnlineBankAccountsIdSyncOnce();
    // Runs one second later, on the main loop.
    void handleInvestmentBadUTSHistoricalDataAndManualPricesDatesOnce();
    // The start-up order of all of the above.
    void runStartupRepairs();
    // Refund links of syncing users that lost their expense, and their mending
    // from a refund GID -> expense GID table (not saved).
    std::vector<std::shared_ptr<WithdrawRefundTransactionLink>> emptyRefundWithdrawLinks();
    void fixRefundWthdrawLinks(const QMap<QString, QString>& refundToWithdraw);
    // Moves the others' assignments and children to the target (without one:
    // the first category in use, else the last) and deletes them; saves.
    // False for fewer than two categories.
    bool mergeCategories(const std::vector<std::shared_ptr<TLCategory>>& categories, std::shared_ptr<TLCategory> target);
    static void printDict(const QVariantMap& dict);
    // Rebuilds the transaction links of every budget of the current user and
    // announces each one ("Budget changed"); does not save.
    void reloadBudgets();
    void removeCategoriesDuplicatesForUser(const std::shared_ptr<User>&, const QString&) {}
    // A category of the user by a GID in one of its older forms (with the
    // sync id or login as a prefix); only ever a category of that user.
    std::shared_ptr<SyncObject> fetchCategoryWithBadGID(const QString& gid, const std::shared_ptr<User>& user,
                                                        const QString& reuploadGID = QString());
    // Local users that share a sync login (an absent login under the empty
    // key); nothing when no two users share one.
    std::optional<QMap<QString, std::vector<std::shared_ptr<User>>>> duplicatedUsers();
    // Queues a whole-record change command for the object on the user.
    void queueWholeRecordCommand(const std::shared_ptr<SyncObject>& object, const std::shared_ptr<User>& user);
    // Tests make saves of the repairs fail with this (null: the real save).
    static void setRepairSaveForTesting(std::function<bool()> save);

    // ==== Searches, date ranges, planning reads (+Ledger, +DateRanges) ===========================
    // (TalloraManager+Ledger.cpp) The facade's search manager, made on first
    // use; none on a secondary facade, whose start operations do nothing.
    // Every search runs to its end inside the start operation, and the
    // delegate hears the filtered, sorted result before it returns.
    SearchThreadsManager* searchThreadsManager();
    void startSearchThreadForAccountTransactions(const std::shared_ptr<TLAccount>& account, qint32 transactionsType,
                                                 qint32 transactionsStatus, const QString& transactionsSortBy, const QString& searchString,
                                                 bool searchIsAsc, const std::shared_ptr<SearchThreadDelegate>& delegate);
    void startSearchThreadForAccountTransactionsV2(const std::shared_ptr<TLAccount>& account, qint32 transactionsType,
                                                   qint32 transactionsStatus, const QString& transactionsSortBy, const QString& searchString,
                                                   bool searchIsAsc, const std::shared_ptr<SearchThreadDelegate>& delegate,
                                                   qint32 reconcileFilter);
    void startSearchThreadForAllAccountsTransactions(const std::vector<std::shared_ptr<TLAccount>>& accounts, qint32 transactionsType,
                                                     qint32 transactionsStatus, const QString& transactionsSortBy,
                                                     const QString& searchString, bool searchIsAsc,
                                                     const std::shared_ptr<SearchThreadDelegate>& delegate);
    void startSearchThreadForAllAccountsTransactionsV2(const std::vector<std::shared_ptr<TLAccount>>& accounts, qint32 transactionsType,
                                                       qint32 transactionsStatus, const QString& transactionsSortBy,
                                                       const QString& searchString, bool searchIsAsc,
                                                       const std::shared_ptr<SearchThreadDelegate>& delegate, qint32 reconcileFilter);
    void startSearchThreadForBudgetTransactions(const std::shared_ptr<Budget>& budget, qint32 transactionsType, qint32 transactionsStatus,
                                                const QString& transactionsSortBy, const QString& searchString, bool searchIsAsc,
                                                const std::shared_ptr<SearchThreadDelegate>& delegate);
    void startSearchThreadForScheduledTransactionsType(qint32 transactionsType, const OptionalDate& dateToSearch,
                                                       const QString& transactionsSortBy, const QString& searchString, bool searchIsAsc,
                                                       const std::shared_ptr<SearchThreadDelegate>& delegate);
    void startSearchThreadForScheduledTransactionsType(qint32 transactionsType, const QString& transactionsSortBy,
                                                       const QString& searchString, bool searchIsAsc,
                                                       const std::shared_ptr<SearchThreadDelegate>& delegate);
    // The transactions of the budget's links, under the facade's monitor.
    std::vector<std::shared_ptr<Transaction>> transactionsForBudget(const std::shared_ptr<Budget>& budget);
    // All scheduled transactions of the current user's accounts, and those
    // whose next due date falls on the date's day.
    std::vector<std::shared_ptr<ScheduledTransactionHandler>> scheduledTransactionsHandlersArray();
    std::vector<std::shared_ptr<ScheduledTransactionHandler>> scheduledTransactionsHandlersArrayForDate(const Date& date);
    // (TalloraManager+DateRanges.cpp) The first and last dates, a little
    // widened, of the transactions a report over these can cover: [start, end].
    // The accounts' range is today's when nothing is found; the others are
    // none when no transaction is picked.
    using DateRange = std::vector<Date>;
    static DateRange getMinMaxDatesFromAccounts(const std::vector<std::shared_ptr<TLAccount>>& accounts);
    static std::optional<DateRange> getMinMaxDatesFromCategories(const std::vector<std::shared_ptr<TLAccount>>& accounts,
                                                                 const std::vector<std::shared_ptr<TLCategory>>& categories,
                                                                 bool isExpense);
    static std::optional<DateRange> getMinMaxDatesFromBudgets(const std::vector<std::shared_ptr<Budget>>& budgets);
    static std::optional<DateRange> getMinMaxDatesFromBudgets(const std::vector<std::shared_ptr<Budget>>& budgets,
                                                              bool considerBalanceDisplayMode);
    static std::optional<DateRange> getMinMaxDatesFromPayees(const std::vector<std::shared_ptr<Payee>>& payees, bool isExpense);
    static std::optional<DateRange> getMinMaxDatesFromTags(const std::vector<std::shared_ptr<Tag>>& tags, bool isExpense);

    // ==== Reports (TalloraManager+Reports.cpp) ===================================================
    // Every create inserts a report on this facade's context, saves, and
    // posts "Report created" after its last save; none computes it (the
    // general create computes only when asked, and only on a read-only context).
    std::shared_ptr<CustomReport> createReportForUser(const CustomReportFields& fields);
    std::shared_ptr<CustomReport> createAccountBalanceReportForUser(const std::shared_ptr<User>& user,
                                                                    const std::vector<std::shared_ptr<TLAccount>>& accounts, qint64 reportTimePeriod,
                                                                    const OptionalDate& fromDate, const OptionalDate& toDate,
                                                                    bool includeScheduledTransactions);
    std::shared_ptr<CustomReport> createForecastReportForUser(const std::shared_ptr<User>& user, const std::vector<std::shared_ptr<TLAccount>>& accounts,
                                                              qint64 reportTimePeriod, const OptionalDate& fromDate, const OptionalDate& toDate,
                                                              bool includeScheduledTransactions);
    std::shared_ptr<CustomReport> createNetworthReportForUser(const std::shared_ptr<User>& user, qint64 reportTimePeriod, const OptionalDate& fromDate,
                                                              const OptionalDate& toDate, bool includeScheduledTransactions);
    std::shared_ptr<CustomReport> createTrendsReportForUser(const std::shared_ptr<User>& user, const std::vector<std::shared_ptr<TLAccount>>& accounts,
                                                            qint64 breakDownPeriod, qint64 reportTimePeriod, const OptionalDate& fromDate,
                                                            const OptionalDate& toDate, bool includeScheduledTransactions);
    std::shared_ptr<CustomReport> createBudgetBalanceReportForUser(const std::shared_ptr<User>& user, const std::shared_ptr<Budget>& budget,
                                                                   qint64 reportTimePeriod, const OptionalDate& fromDate, const OptionalDate& toDate,
                                                                   bool includeScheduledTransactions);
    std::shared_ptr<CustomReport> createCompareBudgetsReportForUser(const std::shared_ptr<User>& user, const std::vector<std::shared_ptr<Budget>>& budgets,
                                                                    qint64 reportTimePeriod, const OptionalDate& fromDate, const OptionalDate& toDate,
                                                                    bool includeScheduledTransactions);
    std::shared_ptr<CustomReport> createCompareCategoriesReportForUser(const std::shared_ptr<User>& user, bool isExpenses,
                                                                       const std::vector<ObjectPtr>& categories, const ReportFiltersList& additionalFilters,
                                                                       qint64 chartType, qint64 reportTimePeriod, const OptionalDate& fromDate,
                                                                       const OptionalDate& toDate, bool includeScheduledTransactions);
    std::shared_ptr<CustomReport> createComparePayeesReportForUser(const std::shared_ptr<User>& user, bool isExpenses,
                                                                   const std::vector<std::shared_ptr<Payee>>& payees, const ReportFiltersList& additionalFilters,
                                                                   qint64 chartType, qint64 reportTimePeriod, const OptionalDate& fromDate,
                                                                   const OptionalDate& toDate, bool includeScheduledTransactions);
    std::shared_ptr<CustomReport> createStatisticsReportForUser(const std::shared_ptr<User>& user, const std::vector<std::shared_ptr<TLAccount>>& accounts,
                                                                qint64 reportTimePeriod, const OptionalDate& fromDate, const OptionalDate& toDate,
                                                                bool includeScheduledTransactions);
    std::shared_ptr<CustomReport> createStatisticsReportForUser(const std::shared_ptr<User>& user, qint64 reportTimePeriod, const OptionalDate& fromDate,
                                                                const OptionalDate& toDate, bool includeScheduledTransactions);
    std::shared_ptr<CustomReport> createCategoriesDrilldownReportForUser(const std::shared_ptr<User>& user, bool isExpenses,
                                                                         const std::vector<ObjectPtr>& categories,
                                                                         const ReportFiltersList& additionalFilters, qint64 reportTimePeriod,
                                                                         const OptionalDate& fromDate, const OptionalDate& toDate,
                                                                         bool includeScheduledTransactions);
    std::shared_ptr<CustomReport> createCategoriesOverTimeReportForUser(const std::shared_ptr<User>& user, bool isExpenses,
                                                                        const std::vector<ObjectPtr>& categories, const ReportFiltersList& additionalFilters,
                                                                        qint64 breakDownPeriod, qint64 reportTimePeriod, const OptionalDate& fromDate,
                                                                        const OptionalDate& toDate, bool includeScheduledTransactions);
    std::shared_ptr<CustomReport> createPayeesOverTimeReportForUser(const std::shared_ptr<User>& user, bool isExpenses,
                                                                    const std::vector<std::shared_ptr<Payee>>& payees, const ReportFiltersList& additionalFilters,
                                                                    qint64 breakDownPeriod, qint64 reportTimePeriod, const OptionalDate& fromDate,
                                                                    const OptionalDate& toDate, bool includeScheduledTransactions);
    std::shared_ptr<CustomReport> createProfitAndLossReportForUser(const std::shared_ptr<User>& user, const std::vector<ObjectPtr>& expenseCategories,
                                                                   const std::vector<ObjectPtr>& incomeCategories, const ReportFiltersList& additionalFilters,
                                                                   qint64 reportTimePeriod, const OptionalDate& fromDate, const OptionalDate& toDate,
                                                                   bool includeScheduledTransactions);
    std::shared_ptr<CustomReport> createCompareTagsReportForUser(const std::shared_ptr<User>& user, bool isExpenses, const std::vector<std::shared_ptr<Tag>>& tags,
                                                                 const ReportFiltersList& additionalFilters, qint64 chartType, qint64 reportTimePeriod,
                                                                 const OptionalDate& fromDate, const OptionalDate& toDate, bool includeScheduledTransactions);
    std::shared_ptr<CustomReport> createTagsOverTimeReportForUser(const std::shared_ptr<User>& user, bool isExpenses, const std::vector<std::shared_ptr<Tag>>& tags,
                                                                  const ReportFiltersList& additionalFilters, qint64 breakDownPeriod, qint64 reportTimePeriod,
                                                                  const OptionalDate& fromDate, const OptionalDate& toDate, bool includeScheduledTransactions);
    // The spreadsheet creates: rows, then columns (a period filter for the
    // over-time ones), then the additional filters; chart type 2.
    std::shared_ptr<CustomReport> createCategoriesOverTimeSpreadsheetReportForUser(const std::shared_ptr<User>& user, bool isExpenses,
                                                                                   const std::vector<ObjectPtr>& categories,
                                                                                   const ReportFiltersList& additionalFilters, qint64 breakDownPeriod,
                                                                                   qint64 reportTimePeriod, const OptionalDate& fromDate,
                                                                                   const OptionalDate& toDate, bool includeScheduledTransactions);
    std::shared_ptr<CustomReport> createPayeesOverTimeSpreadsheetReportForUser(const std::shared_ptr<User>& user, bool isExpenses,
                                                                               const std::vector<std::shared_ptr<Payee>>& payees,
                                                                               const ReportFiltersList& additionalFilters, qint64 breakDownPeriod,
                                                                               qint64 reportTimePeriod, const OptionalDate& fromDate,
                                                                               const OptionalDate& toDate, bool includeScheduledTransactions);
    std::shared_ptr<CustomReport> createTagsOverTimeSpreadsheetReportForUser(const std::shared_ptr<User>& user, bool isExpenses,
                                                                             const std::vector<std::shared_ptr<Tag>>& tags,
                                                                             const ReportFiltersList& additionalFilters, qint64 breakDownPeriod,
                                                                             qint64 reportTimePeriod, const OptionalDate& fromDate,
                                                                             const OptionalDate& toDate, bool includeScheduledTransactions);
    std::shared_ptr<CustomReport> createPayeesOverCategoriesSpreadsheetReportForUser(const std::shared_ptr<User>& user, bool isExpenses,
                                                                                     const std::vector<std::shared_ptr<Payee>>& payees,
                                                                                     const std::vector<ObjectPtr>& categories,
                                                                                     const ReportFiltersList& additionalFilters, qint64 reportTimePeriod,
                                                                                     const OptionalDate& fromDate, const OptionalDate& toDate,
                                                                                     bool includeScheduledTransactions);
    std::shared_ptr<CustomReport> createCategoriesOverTagsSpreadsheetReportForUser(const std::shared_ptr<User>& user, bool isExpenses,
                                                                                   const std::vector<ObjectPtr>& categories,
                                                                                   const std::vector<std::shared_ptr<Tag>>& tags,
                                                                                   const ReportFiltersList& additionalFilters, qint64 reportTimePeriod,
                                                                                   const OptionalDate& fromDate, const OptionalDate& toDate,
                                                                                   bool includeScheduledTransactions);
    std::shared_ptr<CustomReport> createPayeesOverTagsSpreadsheetReportForUser(const std::shared_ptr<User>& user, bool isExpenses,
                                                                               const std::vector<std::shared_ptr<Payee>>& payees,
                                                                               const std::vector<std::shared_ptr<Tag>>& tags,
                                                                               const ReportFiltersList& additionalFilters, qint64 reportTimePeriod,
                                                                               const OptionalDate& fromDate, const OptionalDate& toDate,
                                                                               bool includeScheduledTransactions);
    // Computes the report in the background and answers it at once: state 2
    // now; the results, the state (3, or 4 on failure) and a call of the
    // delegate follow on the main thread. Only the newest request of a
    // report hands its results over.
    std::shared_ptr<CustomReport> calculateDataForReportAsync(const std::shared_ptr<CustomReport>& report,
                                                              const std::shared_ptr<TLReportStateDelegate>& delegate = nullptr);
    // Names and marks the report saved, posts "Report saved", saves.
    bool saveCustomReport(const std::shared_ptr<CustomReport>& report, const QString& name);
    // Detaches the report from its user, posts "Report deleted", deletes it and saves.
    bool deleteCustomReport(const std::shared_ptr<CustomReport>& report);

    // ==== Dashboards (TalloraManager+Dashboards.cpp) =============================================
    // A new widget of the type (1 statistics, 2 balances, 3 pending, 4
    // scheduled) with its defaults, placed after the current user's last
    // widget; posts "Dashboard created" and saves. None for another type.
    std::shared_ptr<TLDashboard> createDashboard(int type);
    // Deletes the widget, posts "Dashboard deleted" with it and saves.
    void deleteDashboard(const std::shared_ptr<TLDashboard>& dashboard);
    // The absolute sum of the accounts' balances below zero, in the default
    // currency; complete is false when an account's rate was missing (that
    // balance is then left out).
    double calculateLiabilitiesForAccountsByAccount(const std::vector<std::shared_ptr<TLAccount>>& accounts, bool* complete = nullptr);

    // ==== FacadeServices =========================================================================
    std::shared_ptr<User> getUser() override;
    DataAccessor* dataAccessor() override;
    FetchHelper* fetchHelper() override;
    QStringList currenciesToDisplayArray() override;
    // The current user's default currency; "" while no user or setting exists.
    QString defaultCurrency() override;
    // The current user's minus-sign switch, read anew by every money text.
    bool showMinusSignForNegative() override;
    // The current user's "show currency symbol" switch (charts and money
    // texts show "£" instead of "GBP" while it is on), read anew on every use.
    bool showCurrencySymbol() override;

    // The long create and edit operations, each from one fields record, as
    // screens, imports, sync and the scheduled pass call them; the positional
    // forms above hand their values on to these.
    std::shared_ptr<WithdrawTransaction> createWithdrawTransaction(const TransactionFields& fields);
    std::shared_ptr<DepositTransaction> createDepositTransaction(const TransactionFields& fields);
    std::shared_ptr<RefundTransaction> createRefundTransaction(const TransactionFields& fields);
    // Framed single creates of a scheduled transaction (fields.scheduledTransactionHandler).
    std::shared_ptr<WithdrawTransaction> createScheduledWithdrawTransaction(const TransactionFields& fields);
    std::shared_ptr<DepositTransaction> createScheduledDepositTransaction(const TransactionFields& fields);
    // Shared over fields.accounts by fields.accountsMoney.
    std::vector<std::shared_ptr<WithdrawTransaction>> createSplitedWithdrawTransaction(const TransactionFields& fields, Error* error);
    std::vector<std::shared_ptr<DepositTransaction>> createSplitedDepositTransaction(const TransactionFields& fields, Error* error);
    std::vector<std::shared_ptr<RefundTransaction>> createSplitedRefundTransaction(const TransactionFields& fields, Error* error);
    std::shared_ptr<TransferWithdrawTransaction> createTransferTransaction(const TransferFields& fields, Error* error);
    std::shared_ptr<TransferWithdrawTransaction> createScheduledTransferTransaction(const TransferFields& fields, Error* error);
    std::shared_ptr<Transaction> editWithdrawTransaction(const std::shared_ptr<Transaction>& transaction, const TransactionFields& fields);
    std::shared_ptr<Transaction> editDepositTransaction(const std::shared_ptr<Transaction>& transaction, const TransactionFields& fields);
    std::shared_ptr<Transaction> editRefundTransaction(const std::shared_ptr<Transaction>& transaction, const TransactionFields& fields);
    std::shared_ptr<TransferWithdrawTransaction> editTransferWithdrawTransaction(const std::shared_ptr<TransferWithdrawTransaction>& transaction,
                                                                                 const TransferFields& fields);
    std::vector<std::shared_ptr<Transaction>> editSplitedWithdrawTransaction(const std::shared_ptr<Transaction>& transaction,
                                                                             const TransactionFields& fields, Error* error);
    std::vector<std::shared_ptr<Transaction>> editSplitedDepositTransaction(const std::shared_ptr<Transaction>& transaction,
                                                                            const TransactionFields& fields, Error* error);
    std::vector<std::shared_ptr<Transaction>> editSplitedRefundTransaction(const std::shared_ptr<Transaction>& transaction,
                                                                           const TransactionFields& fields, Error* error);
    std::shared_ptr<TLAccount> createAccountOfClass(const QString& entityName, const std::shared_ptr<User>& user, const AccountFields& fields);
    std::shared_ptr<TLAccount> editAccount(const std::shared_ptr<TLAccount>& account, const AccountFields& fields);
    std::shared_ptr<TLAccount> createCashAccountForUser(const std::shared_ptr<User>& user, const AccountFields& fields);
    std::shared_ptr<TLAccount> createBankSavingsAccountForUser(const std::shared_ptr<User>& user, const AccountFields& fields);
    std::shared_ptr<TLAccount> createBankChequeAccountForUser(const std::shared_ptr<User>& user, const AccountFields& fields);
    std::shared_ptr<TLAccount> createCreditCardAccountForUser(const std::shared_ptr<User>& user, const AccountFields& fields);
    // Edits keep the balance display mode (fields.balanceDisplayMode is not read).
    std::shared_ptr<TLAccount> editCashAccount(const std::shared_ptr<TLAccount>& account, const AccountFields& fields);
    std::shared_ptr<TLAccount> editBankSavingAccount(const std::shared_ptr<TLAccount>& account, const AccountFields& fields);
    std::shared_ptr<TLAccount> editBankChequeAccount(const std::shared_ptr<TLAccount>& account, const AccountFields& fields);
    std::shared_ptr<TLAccount> editCreditCardAccount(const std::shared_ptr<TLAccount>& account, const AccountFields& fields);
    std::shared_ptr<LoanAccount> createLoanAccountForUser(const std::shared_ptr<User>& user, const LoanAccountFields& fields);
    std::shared_ptr<TLAccount> editLoanAccount(const std::shared_ptr<TLAccount>& account, const LoanAccountFields& fields);
    std::shared_ptr<InvestmentAccount> createInvestmentAccountForUser(const std::shared_ptr<User>& user, const InvestmentAccountFields& fields,
                                                                      const std::vector<InvestmentTransactionDTO>& initialTradesTransactions);
    std::shared_ptr<TLAccount> editInvestmentAccount(const std::shared_ptr<TLAccount>& account, const InvestmentAccountFields& fields);
    ObjectPtr buyInvestmentsShares(const ShareTradeFields& fields);
    ObjectPtr sellInvestmentsShares(const ShareTradeFields& fields);
    // An edit keeps the trade in the account given (normally its own).
    std::shared_ptr<InvestmentTransaction> editInvestmentsBuyTransaction(const std::shared_ptr<InvestmentTransaction>& trade,
                                                                         const ShareTradeFields& fields);
    std::shared_ptr<InvestmentTransaction> editInvestmentsSellTransaction(const std::shared_ptr<InvestmentTransaction>& trade,
                                                                          const ShareTradeFields& fields);
    std::shared_ptr<TransferBudgetTransaction> createTransferTransactionFromBudget(const BudgetTransferFields& fields);
    std::shared_ptr<TransferBudgetTransaction> editTransferBudgetTransaction(const std::shared_ptr<TransferBudgetTransaction>& transaction,
                                                                             const BudgetTransferFields& fields);

protected:
    // The shared facade: runs the whole start-up sequence.
    explicit TalloraManager(std::shared_ptr<FacadeClock> clock);
    // A secondary facade (owning the context when ownedContext is given).
    TalloraManager(ManagedObjectContext* context, std::unique_ptr<ManagedObjectContext> ownedContext);

private:
    template <typename T>
    static Handler memberHandler(T* observer, void (T::*selector)(const Notification&))
    {
        return [observer, selector](const Notification& n) { (observer->*selector)(n); };
    }

    void registerInstance();
    void bindFetchHelper();
    void configureAppSettings(const std::shared_ptr<SyncObject>& settings);
    bool changeAppSettingsSwitch(const char* field, bool on, const QString& extraEvent);
    void changeAppSettingsNumber(const char* field, int value, bool changeTest, bool saveAfterPost);
    static QString storedProtectionPassword(const std::shared_ptr<User>& user);
    std::vector<std::shared_ptr<User>> allUsers();
    bool storeHasAccountTransactions();
    void normalizeScheduledHistorySortAttributes();
    void startSyncThreadIfUserSyncs();
    void scheduleUserSwitchedIfLastActiveUserChanged();
    void unregisterInstance();
    void createLocks();
    void startPeriodicHandlers();
    FacadeTimerPtr keep(FacadeTimerPtr timer);
    void registerOwnObservers();
    void registerSyncProgressRelay();
    void logMissingSubsystems();
    void postExceededBudgetsCount();
    bool runFlaggedRepair(const QString& flag, const std::function<void()>& repair);
    static int transactionStatus(const ObjectPtr& transaction);
    static QString localizedText(const QString& key);

    // Import frame: the facade's state for bulk work before the importer
    // runs (with the balances before it, when asked), and the way back after
    // it, shared by both import paths. A run whose commit goes to the
    // store's worker (commitsInBackground) keeps its written pages for it.
    BalanceSnapshot beginImportRun(const FinanceDataImporterPtr& importer, bool snapshotBalances, bool commitsInBackground);
    // Answers whether the import succeeded: its importer's result, and its
    // changes written.
    bool endImportRun(const FinanceDataImporterPtr& importer, bool success);
    // The run's end up to its commit; written(success) follows once its
    // changes are in the file: at once, or (inBackground) after the commit
    // on the store's worker, from a turn of its own.
    void writeImportRun(const FinanceDataImporterPtr& importer, bool success, bool inBackground,
                        const std::function<void(bool written)>& written);
    // The run's end after its commit: the journal, saving and the external
    // events back, "Import ended"; answers success.
    bool finishImportRun(const FinanceDataImporterPtr& importer, bool success);
    void finishAsyncImport(const FinanceDataImporterPtr& importer, bool success, const BalanceSnapshot& snapshot,
                           const std::function<void(const OptionalError&)>& complete);
    // Writes what the import's steps changed into the store's held save
    // (commit: and commits it), as a save of the facade would.
    bool writeImportChanges(bool commit);
    // Remembered descriptions (list: withdraw, deposit, transfer, reconcile).
    void addTransactionDescToHistoryList(int list, const QString& desc, const std::shared_ptr<TLAccount>& account, const Date& date,
                                         const std::vector<std::shared_ptr<TLCategory>>& categories, const std::shared_ptr<Payee>& payee);
    // Payment cards.
    void removeCardPicturesAwaitingSave();
    // Online banking: the processing step of a fetch, once every answer is in.
    void processFetchedOnlineTransactions(const std::shared_ptr<TLAccount>& account, const OnlineBankServicePtr& service,
                                          const std::shared_ptr<OnlineBankUserInfo>& userInfo, const OnlineBankAccountInfoPtr& accountInfo,
                                          const FDITransactionList& fetched);

    // ---- Private state, in one place --------------------------------------
    bool m_secondary = false;
    std::unique_ptr<ManagedObjectContext> m_ownedContext;
    std::unique_ptr<DataAccessor> m_dataAccessor;
    std::shared_ptr<FetchHelper> m_fetchHelper;
    EventBus m_bus;
    std::atomic<bool> m_isTransactionWasCreatedAfterStartup{false};

    // The remembered descriptions of each account's lists by payee and
    // lower-cased text, so that remembering one more finds its duplicate at
    // once (TalloraManager+Descriptions.cpp; main thread).
    struct DescriptionIndex;
    std::shared_ptr<DescriptionIndex> m_descriptionIndex;

    std::recursive_mutex m_monitor;
    // What the sync client was last set up with (guarded by m_monitor):
    // getUser sets it up again only when one of these changed.
    struct SyncSetUp {
        bool valid = false;
        std::weak_ptr<SyncSubsystem> sync;
        std::weak_ptr<User> user;
        bool hasUser = false;
        QString selectedLanguage;
        quint64 languageChoiceChanges = 0;
    } m_syncSetUp;
    std::atomic<long long> m_dataSavingDisablesCounter{0};
    std::function<void()> m_beforeSave;

    std::unique_ptr<FacadeLock> m_updateScheduledTransactionLock;
    std::unique_ptr<FacadeLock> m_saveDataLock;
    std::unique_ptr<FacadeLock> m_apnSyncExclusiveLock;
    std::unique_ptr<FacadeLock> m_reportGenerateThreadLock;
    std::unique_ptr<FacadeLock> m_syncCancelLock;
    std::unique_ptr<FacadeLock> m_syncProcessLock;

    std::shared_ptr<FacadeClock> m_clock;
    FacadeTimerPtr m_budgetsPeriodTimer;
    std::shared_ptr<std::function<void()>> m_budgetsRearm;
    FacadeTimerPtr m_receiptsTimer;
    std::vector<FacadeTimerPtr> m_timers;

    // Sync engine fields.
    QStringList m_objectsGIDsToForceResync;
    std::vector<ObjectPtr> m_syncThreads;
    std::vector<ObjectPtr> m_syncCommands;
    QString m_syncLanguage;
    int m_syncServiceVersion = 1;
    std::function<void()> m_cancelAllSearches;
    bool m_needToShowLowBudget = false;

    // Import frame.
    bool m_isImportingData = false;
    bool m_syncServiceSetUpHeld = false;
    // Payment cards: pictures of cards deleted while saving was held off,
    // removed after the next save that stores those deletions.
    std::vector<QString> m_cardPicturesAwaitingSave;
    // Utilities: the internet check's two fields and its running check.
    std::atomic<bool> m_checkInternetNowIsAvailable{false};
    std::atomic<bool> m_instantExitFromInternetCheck{false};
    std::shared_ptr<TalloraInternetCheck> m_internetCheck;
    // Searches: the search manager.
    std::shared_ptr<SearchThreadsManager> m_searchThreadsManager;
    // Online banking: the handler of an invalid Yodlee consumer.
    std::function<void(const std::shared_ptr<User>&)> m_yodleeConsumerInvalidHandler;
};

// Switches external delivery off for a scope of bulk work, and back on at its
// end only when this scope was the one that switched it off.
class ExternalNotificationsPause {
public:
    explicit ExternalNotificationsPause(TalloraManager& facade)
        : m_facade(facade), m_switchedOff(facade.disableExternalNotifications()) {}
    ~ExternalNotificationsPause()
    {
        if (m_switchedOff)
            m_facade.enableExternalNotifications();
    }
    ExternalNotificationsPause(const ExternalNotificationsPause&) = delete;
    ExternalNotificationsPause& operator=(const ExternalNotificationsPause&) = delete;
    bool switchedOff() const { return m_switchedOff; }

private:
    TalloraManager& m_facade;
    bool m_switchedOff;
};
