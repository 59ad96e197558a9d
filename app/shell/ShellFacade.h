#pragma once
// What the application shell needs of the library: the store's migration
// check, the facade's start, the current user's PIN, accounts, budgets and
// stored selection, saving and the event bus. The library-backed form goes
// through TalloraManager; tests register a stand-in of their own.
#include "platform/foundation/Error.h"
#include "platform/foundation/Notification.h"
#include "platform/foundation/Object.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ShellFacade {
public:
    using Handler = std::function<void(const Notification&)>;
    virtual ~ShellFacade() = default;

    // The registered facade; the library-backed one unless a test set another.
    static ShellFacade* shared();
    static void setShared(ShellFacade* facade);

    // Program entry: the sync client's device identity, version 265 and user agent.
    virtual void initSyncServiceConfig();
    // Start-up
    virtual bool isNeedMigration() = 0;
    // Migrates on a worker; the completion runs on the main thread with the outcome.
    virtual void migrateWithCompletion(std::function<void(bool ok)> done) = 0;
    virtual void startFacade() = 0;
    // After startFacade: why the store could not be opened, or none when it is open.
    virtual std::optional<Error> storeOpenError() { return std::nullopt; }
    virtual void saveBoolValueForHttpOrHttps() {}
    virtual void startBackupManager() {}
    virtual void beginAnalytics(const QString& /*name*/, const QString& /*version*/) {}

    // The current user
    virtual bool userHasPin() = 0;
    virtual bool userTouchIDEnabled() { return false; }
    // Checks an entered PIN against the user's verifier on a worker (the check
    // costs about 100 ms on purpose); done runs on the main thread while
    // context lives. No PIN is ever read back.
    virtual void checkProtectionPassword(const QString& pin, QObject* context, std::function<void(bool matches)> done) = 0;
    // Makes the new PIN's verifier on a worker and stores it; done(saved) on
    // the main thread while context lives.
    virtual void setProtectionPassword(const QString& pin, QObject* context, std::function<void(bool saved)> done) = 0;
    virtual bool removeProtectionPassword() = 0;
    // The forgotten-PIN road: whether a sync account exists for the e-mail,
    // and the start of its password recovery; both answer on the main thread.
    virtual void checkSyncAccountEmailExistance(const QString&, std::function<void(bool exists)> done) { done(false); }
    virtual void sendPasswordForSyncAccount(const QString&, std::function<void(bool started)> done) { done(false); }
    virtual std::vector<ObjectPtr> userAccounts() = 0;
    virtual std::vector<ObjectPtr> userBudgets() = 0;
    // Whether there is any; cheaper than the lists for a large book.
    virtual bool userHasAccounts() { return !userAccounts().empty(); }
    virtual bool userHasBudgets() { return !userBudgets().empty(); }
    virtual ObjectPtr selectedAccount() = 0;
    virtual void setSelectedAccount(const ObjectPtr& account) = 0;
    virtual ObjectPtr selectedBudget() = 0;
    virtual void setSelectedBudget(const ObjectPtr& budget) = 0;
    virtual bool saveData() = 0;
    virtual bool isSyncEnabled() { return false; }

    // Entities as the shell reads them
    virtual QString gidOf(const ObjectPtr& object) = 0;
    virtual bool isInvestmentAccount(const ObjectPtr& account) = 0;
    // Not a fault and not deleted.
    virtual bool isLive(const ObjectPtr& object) = 0;

    // The event bus
    virtual void addObserver(const void* observer, const QString& event, Handler handler) = 0;
    virtual void removeObserver(const void* observer) = 0;

    // The side bar: its lists, badges, summary, sync box and actions.
    struct SideBarTotals {
        QString netWorth, budgeted, spent, remaining;
    };
    // What the delete confirmation of an account says.
    struct AccountDeletionFacts {
        bool hasTransactions = false;
        bool hasScheduledTransactions = false;
        bool hasTransfers = false;  // a transfer leg among its transactions
    };
    struct SyncBoxInfo {
        qint64 syncUserId = 0;
        QString syncLogin;
        QImage avatar;
        bool avatarOutdated = false;
    };
    // The lists' rows in display order.
    virtual std::vector<ObjectPtr> sideBarAccounts() { return userAccounts(); }
    virtual std::vector<ObjectPtr> sideBarBudgets() { return userBudgets(); }
    virtual QString nameOf(const ObjectPtr& /*object*/) { return {}; }
    // An account's balance or a budget's remaining amount, formatted for the side bar.
    virtual QString sideBarAmountOf(const ObjectPtr& /*accountOrBudget*/) { return {}; }
    // What a side-bar budget row shows: texts, how full its bar is (0..1) and
    // where on the bar the days-left marker sits (0 left end, 1 right end).
    struct BudgetRowFacts {
        QString name, balance, used, iconFileName;
        double fill = 0;
        double marker = 1;
    };
    virtual BudgetRowFacts budgetRowFacts(const ObjectPtr& budget)
    {
        BudgetRowFacts f;
        f.name = nameOf(budget);
        f.balance = sideBarAmountOf(budget);
        return f;
    }
    // Moves the budget to a display position (the others renumbered); false when refused.
    virtual bool moveBudgetToDisplayOrder(const ObjectPtr& /*budget*/, long /*position*/) { return false; }
    virtual int exceededBudgetsCount() { return 0; }
    virtual int scheduledTransactionsWaitingToExecuteTotalCount() { return 0; }
    virtual bool isImportingData() { return false; }
    virtual QString netWorthText() { return {}; }
    virtual SideBarTotals budgetTotalsTexts() { return {}; }
    virtual AccountDeletionFacts accountDeletionFacts(const ObjectPtr& /*account*/) { return {}; }
    // Deletes; on failure the reason to show, and nothing is deleted.
    virtual std::optional<Error> deleteAccount(const ObjectPtr& account);
    virtual std::optional<Error> deleteBudget(const ObjectPtr& budget);
    // The budget form's values ("BUDGET_NAME", "BUDGET_IS_REPEATABLE", ...);
    // when the library refuses them, the reason to show.
    virtual std::optional<Error> createBudgetWithParams(const QVariantMap& /*params*/) { return std::nullopt; }
    virtual std::optional<Error> updateBudgetWithParams(const QVariantMap& /*params*/) { return std::nullopt; }
    virtual SyncBoxInfo syncBoxInfo() { return {}; }
    // Downloads the avatar from the configured avatar service; success runs on the main thread.
    virtual void loadAvatar(std::function<void(const QImage&)> /*success*/) {}
    virtual void removeObserverForEvent(const void* observer, const QString& event);

    // What the main window's menus, alerts and quit check ask of the library.
    virtual ObjectPtr currentUserObject() { return nullptr; }
    virtual QString syncLogin() { return {}; }
    // The current user has queued sync commands not yet sent.
    virtual bool isDataSyncUploadNeededForUser() { return false; }
    virtual void logOutFromSyncAccount() {}
    virtual void forceSyncLatestObjects(qint64 /*count*/) {}
    virtual void resyncMissingObjectsForUser() {}
    virtual void desyncUser() {}
    virtual void logAllData() {}
    virtual QString systemInformationString() { return {}; }
    virtual void deleteScheduledTransactionHandler(const ObjectPtr& /*scheduled*/) {}
    virtual void setNeedToShowLowBudget(bool /*on*/) {}
    virtual bool currentUserHasAtLeast50TransactionsAndAtLeastOneOfThemIs14DaysOldAndUserIsNotLoggedWithSyncAccount() { return false; }
    virtual bool isDismissButtonWasPressedInTalloraIsAvailableOnManyPlatformsAlert() { return false; }
    virtual void setDismissButtonWasPressedInTalloraIsAvailableOnManyPlatformsAlert(bool /*pressed*/) {}
    virtual void increaseTransactionsCountLimitValueForShowingTalloraIsAvailableOnManyPlatformsAlertByNextCountOfTransactions(qint64 /*n*/) {}
    // Online banking: the refresh answers through error on the main thread
    // (code 3, "not an online account", when no online banking is there).
    virtual void refreshOnlineBankAccount(const ObjectPtr& account, std::function<void(const Error&)> error);
    virtual QString getOBServiceConsumerId(const ObjectPtr& /*user*/, const QString& /*serviceId*/) { return {}; }
    // Answers on the main thread, never blocking it (false after 5 s without an answer).
    virtual void isInternetAvailableWithMaxTimeout(std::function<void(bool)> completion);
};

// The library-backed facade for the program.
class LibraryShellFacade : public ShellFacade {
public:
    bool isNeedMigration() override;
    void migrateWithCompletion(std::function<void(bool ok)> done) override;
    void startFacade() override;
    std::optional<Error> storeOpenError() override;
    void saveBoolValueForHttpOrHttps() override;
    bool userHasPin() override;
    bool userTouchIDEnabled() override;
    void checkProtectionPassword(const QString& pin, QObject* context, std::function<void(bool)> done) override;
    void setProtectionPassword(const QString& pin, QObject* context, std::function<void(bool)> done) override;
    bool removeProtectionPassword() override;
    void checkSyncAccountEmailExistance(const QString& email, std::function<void(bool)> done) override;
    void sendPasswordForSyncAccount(const QString& email, std::function<void(bool)> done) override;
    std::vector<ObjectPtr> userAccounts() override;
    std::vector<ObjectPtr> userBudgets() override;
    ObjectPtr selectedAccount() override;
    void setSelectedAccount(const ObjectPtr& account) override;
    ObjectPtr selectedBudget() override;
    void setSelectedBudget(const ObjectPtr& budget) override;
    bool saveData() override;
    QString gidOf(const ObjectPtr& object) override;
    bool isInvestmentAccount(const ObjectPtr& account) override;
    bool isLive(const ObjectPtr& object) override;
    void addObserver(const void* observer, const QString& event, Handler handler) override;
    void removeObserver(const void* observer) override;
    bool isSyncEnabled() override;
    bool userHasAccounts() override;
    std::vector<ObjectPtr> sideBarAccounts() override;
    std::vector<ObjectPtr> sideBarBudgets() override;
    QString nameOf(const ObjectPtr& object) override;
    QString sideBarAmountOf(const ObjectPtr& accountOrBudget) override;
    BudgetRowFacts budgetRowFacts(const ObjectPtr& budget) override;
    bool moveBudgetToDisplayOrder(const ObjectPtr& budget, long position) override;
    int exceededBudgetsCount() override;
    int scheduledTransactionsWaitingToExecuteTotalCount() override;
    bool isImportingData() override;
    QString netWorthText() override;
    SideBarTotals budgetTotalsTexts() override;
    AccountDeletionFacts accountDeletionFacts(const ObjectPtr& account) override;
    std::optional<Error> deleteAccount(const ObjectPtr& account) override;
    std::optional<Error> deleteBudget(const ObjectPtr& budget) override;
    std::optional<Error> createBudgetWithParams(const QVariantMap& params) override;
    std::optional<Error> updateBudgetWithParams(const QVariantMap& params) override;
    SyncBoxInfo syncBoxInfo() override;
    void loadAvatar(std::function<void(const QImage&)> success) override;
    void removeObserverForEvent(const void* observer, const QString& event) override;
    ObjectPtr currentUserObject() override;
    QString syncLogin() override;
    bool isDataSyncUploadNeededForUser() override;
    void logOutFromSyncAccount() override;
    void forceSyncLatestObjects(qint64 count) override;
    void resyncMissingObjectsForUser() override;
    void desyncUser() override;
    void logAllData() override;
    QString systemInformationString() override;
    void deleteScheduledTransactionHandler(const ObjectPtr& scheduled) override;
    void setNeedToShowLowBudget(bool on) override;
    bool currentUserHasAtLeast50TransactionsAndAtLeastOneOfThemIs14DaysOldAndUserIsNotLoggedWithSyncAccount() override;
    bool isDismissButtonWasPressedInTalloraIsAvailableOnManyPlatformsAlert() override;
    void setDismissButtonWasPressedInTalloraIsAvailableOnManyPlatformsAlert(bool pressed) override;
    void increaseTransactionsCountLimitValueForShowingTalloraIsAvailableOnManyPlatformsAlertByNextCountOfTransactions(qint64 n) override;
    void refreshOnlineBankAccount(const ObjectPtr& account, std::function<void(const Error&)> error) override;
    QString getOBServiceConsumerId(const ObjectPtr& user, const QString& serviceId) override;
    void isInternetAvailableWithMaxTimeout(std::function<void(bool)> completion) override;
};
