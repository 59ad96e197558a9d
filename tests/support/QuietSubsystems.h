/*
 * Implements the budget, scheduled-transaction and sync interfaces with empty bodies and fixed
 * answers: false, 0 or an empty list. The three classes hold no state and do not refer to each
 * other, so a test can replace one and keep the others as they are. Arguments are ignored,
 * whatever they hold.
 */
#pragma once
// Parts the facade calls into that do nothing and answer "none": a test's
// stand-in derives from one and overrides only what it records or changes.
#include "core/manager/FacadeSubsystems.h"

namespace testsupport {

class QuietBudgets : public BudgetsSubsystem {
public:
    void checkBudgetsNewPeriod() override {}
    bool userHasBudgets(const std::shared_ptr<User>&) override { return false; }
    void updateBudgetsForCreatedTransaction(const ObjectPtr&) override {}
    void updateBudgetsForChangedTransaction(const ObjectPtr&, const QVariant&) override {}
    void updateBudgetsForDeletedTransaction(const ObjectPtr&) override {}
    void checkLowAndExceededBudgetsForTransaction(const ObjectPtr&) override {}
    void checkLowAndExceededBudget(const ObjectPtr&) override {}
    int exceededBudgetsCount() override { return 0; }
    // Answers false for every object, so a test that needs a delete to succeed has to override it.
    bool deleteBudget(const ObjectPtr&) override { return false; }
    void deleteBudgetTransfersOfUser(const std::shared_ptr<User>&) override {}
};

class QuietScheduledTransactions : public ScheduledTransactionsSubsystem {
public:
    void updateDueCounts() override {}
    void onScheduledTransactionsHandlerTimer() override {}
    QStringList repairLastExecuteDates() override { return {}; }
    void clearLastExecuteDates() override {}
};

class QuietSync : public SyncSubsystem {
public:
    void initSyncServiceConfig() override {}
    void setSyncServiceVersion(int) override {}
    void setUserLocale(const QString&) override {}
    void invalidateAccessTokenForLogin(const QString&) override {}
    // The completion function is dropped without being called, so a test that waits for the
    // credential check must override this and call it.
    void authorizeSyncAccountEmail(const QString&, const QString&, std::function<void(SyncCredentialCheck)>) override {}
    void startSyncThreadForUser(const std::shared_ptr<User>&) override {}
    void stopSyncThreadForUser(const std::shared_ptr<User>&) override {}
    void enableSync() override {}
    void disableSync() override {}
    void logOutFromSyncAccount() override {}
    void setupSyncNotificationsObservers(TalloraManager&) override {}
    void deleteTransactionsReceiptsFiles(const ObjectPtr&) override {}
    bool isReceiptStorageSignedIn() override { return false; }
    void processReceiptQueue() override {}
};

} // namespace testsupport
