#pragma once
// What the facade needs of the subsystems built around it: budgets and
// scheduled transactions, investments, report outputs (dashboards), file
// import, online banking, sync and receipts, and the reference-data deletions
// that user deletion uses. Each subsystem plugs its implementation in with
// FacadeSubsystems::set...() before the shared facade starts (or a test plugs
// in a stand-in). A subsystem that is absent is reported at start-up, and the
// facade skips the work it would have asked of it.
#include "core/model/ReceiptCodes.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Notification.h"
#include "platform/foundation/Object.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TalloraManager;
class User;
class TLAccount;
class TLAccountGroup;
class InvestmentAccount;
class InvestmentHolding;
class InvestmentTransaction;
class Budget;
class Transaction;
class Dashboard;
class TLCategory;
class ScheduledTransactionHandler;

class BudgetsSubsystem {
public:
    virtual ~BudgetsSubsystem() = default;
    // One check of every budget for a new period (the start-up timers call it).
    virtual void checkBudgetsNewPeriod() = 0;
    virtual bool userHasBudgets(const std::shared_ptr<User>& user) = 0;
    virtual void updateBudgetsForCreatedTransaction(const ObjectPtr& transaction) = 0;
    virtual void updateBudgetsForChangedTransaction(const ObjectPtr& transaction, const QVariant& statusBeforeChange) = 0;
    virtual void updateBudgetsForDeletedTransaction(const ObjectPtr& transaction) = 0;
    virtual void checkLowAndExceededBudgetsForTransaction(const ObjectPtr& transaction) = 0;
    virtual void checkLowAndExceededBudget(const ObjectPtr& budget) = 0;
    // Number of the current user's exceeded budgets.
    virtual int exceededBudgetsCount() = 0;
    // The facade's budget deletion (events, display order, save).
    virtual bool deleteBudget(const ObjectPtr& budget) = 0;
    // Deletes, with their budget links, the transfers between budgets whose
    // source and destination both belong to the user (or have none).
    virtual void deleteBudgetTransfersOfUser(const std::shared_ptr<User>& user) = 0;
    // Takes the transaction out of the budget (its link and the budget's
    // figures); false when the budgets subsystem leaves that to the caller.
    virtual bool removeTransactionFromBudget(const ObjectPtr& /*transaction*/, const ObjectPtr& /*budget*/) { return false; }
    // The number of the budget's period that holds the date (none: unknown).
    virtual std::optional<qint64> periodNumberForDate(const ObjectPtr& /*budget*/, const Date& /*date*/) { return std::nullopt; }
    // Stops the budget watching the account: its link to the account and its
    // links to that account's transactions go; posts "Budget changed".
    virtual void removeAccount(const ObjectPtr& /*account*/, const ObjectPtr& /*budget*/) {}
    // Drops the budget's transaction links (current and past periods) and
    // links it again to the transactions that match it now.
    virtual void updateChangedBudgetTransactions(const ObjectPtr& /*budget*/) {}
    // Makes the given budgets exactly those watching the account (an account
    // edit); a budget left without accounts is deleted. False when the
    // budgets part leaves the links to the caller.
    virtual bool setBudgetsToAccount(const std::vector<ObjectPtr>& /*budgets*/, const ObjectPtr& /*account*/) { return false; }
    // A tag was renamed (called with the old name before "Tag changed") or
    // deleted: the budgets' tag expressions follow; each changed budget is
    // rebuilt and announced.
    virtual void updateBudgetsTagsPredicatesForChangedTag(const QString& /*oldName*/, const QString& /*newName*/) {}
    virtual void updateBudgetsTagsPredicatesForDeletedTag(const QString& /*name*/) {}
};

class ScheduledTransactionsSubsystem {
public:
    virtual ~ScheduledTransactionsSubsystem() = default;
    // Recomputes the due counts and badges (1 s after start).
    virtual void updateDueCounts() = 0;
    // One scheduled-transactions pass (every 60 s); tries the facade's
    // sync-process lock and skips its turn when it cannot take it.
    virtual void onScheduledTransactionsHandlerTimer() = 0;
    // Start-up repair: clears the last execute date of every scheduled
    // transaction whose last execute date is not after its first one; answers
    // the GIDs of those whose user has a sync login (to be uploaded again).
    virtual QStringList repairLastExecuteDates() = 0;
    // Once per device: clears the last execute date of every scheduled transaction.
    virtual void clearLastExecuteDates() = 0;

    // Loans. A scheduled transfer from account to recipientAccount (duration
    // unit 8 = months) with its category split, payee (found or created by
    // name) and number of instalments; posts "Scheduled transaction created"
    // and saves. Nothing when it cannot be made.
    virtual std::shared_ptr<ScheduledTransactionHandler> createScheduledTransferTransaction(
        const std::shared_ptr<TLAccount>& /*account*/, const std::shared_ptr<TLAccount>& /*recipientAccount*/, bool /*isRepeatable*/,
        const Date& /*executeDate*/, int /*duration*/, int /*durationUnits*/, int /*installments*/, const QString& /*desc*/,
        const QString& /*payeeName*/, const std::vector<std::shared_ptr<TLCategory>>& /*categories*/,
        const std::vector<double>& /*categoriesMoney*/, double /*amount*/, const QString& /*currencyName*/, double /*fee*/,
        bool /*autoPay*/, const QString& /*notes*/, const QStringList& /*tagsNames*/)
    {
        return nullptr;
    }
    // Recomputes the scheduled transaction's waiting executions; one that is
    // paid automatically may execute its due instalments at once.
    virtual void increaseScheduledTransactionWaitingExecuteCount(const std::shared_ptr<ScheduledTransactionHandler>& /*scheduled*/) {}
    // After the scheduled transaction produced a transaction: lowers its
    // waiting count, raises its execution count, records the produced
    // transaction's date and posts its events (saving may be held by the caller).
    virtual void decreaseScheduledTransactionAfterExecuting(const ObjectPtr& scheduled, const ObjectPtr& produced)
    {
        (void)scheduled;
        (void)produced;
    }
    // The facade's deletion of a scheduled transaction (under the
    // scheduled-transactions lock; events, save). Answers whether it was
    // handled; a subsystem that does not answers false and the facade deletes
    // the object itself.
    virtual bool deleteScheduledTransactionHandler(const ObjectPtr& /*scheduled*/) { return false; }
};

class InvestmentsSubsystem {
public:
    virtual ~InvestmentsSubsystem() = default;
    // Starts a refresh of the account's holding prices; returns at once.
    virtual void refreshHoldingsSharesPrices(const ObjectPtr& investmentAccount) = 0;

    // A buy or a sell of the symbol in the investment account, creating or
    // updating its holding; posts "Investment holding changed" and "Account
    // info changed" and saves. Answers the trade, or nothing.
    virtual ObjectPtr buyInvestmentsShares(const std::shared_ptr<InvestmentAccount>& /*account*/, const QString& /*transactionGID*/,
                                           const QString& /*desc*/, const QString& /*assetClass*/, const QString& /*holdingType*/,
                                           const QString& /*cusip*/, const Date& /*date*/, const QString& /*sharesSymbol*/,
                                           double /*numberOfShares*/, double /*pricePerShare*/, double /*commission*/)
    {
        return nullptr;
    }
    virtual ObjectPtr sellInvestmentsShares(const std::shared_ptr<InvestmentAccount>& /*account*/, const QString& /*transactionGID*/,
                                            const QString& /*desc*/, const QString& /*assetClass*/, const QString& /*holdingType*/,
                                            const QString& /*cusip*/, const Date& /*date*/, const QString& /*sharesSymbol*/,
                                            double /*numberOfShares*/, double /*pricePerShare*/, double /*commission*/)
    {
        return nullptr;
    }
    // One-time repair: the dates of the holdings' manual prices become the
    // start of their local day re-expressed in UTC, and the cached price
    // histories are deleted (the caller saves).
    virtual void moveManualPriceDatesToUTC() {}
    // Posts "Investment holding deleted", deletes the holding (first its
    // trades when deleteTrades) and saves.
    virtual void deleteInvestmentHolding(const ObjectPtr& /*holding*/, bool /*deleteTrades*/) {}
    // Re-enters a buy or sell trade in another investment account (the trade
    // edits); false when the object is not a trade or the account not an
    // investment account.
    virtual bool moveInvestmentTrade(const ObjectPtr& /*trade*/, const ObjectPtr& /*account*/) { return false; }
    // A holding of the symbol in the account (the account's holding of that
    // symbol when it has one), given the values; posts "Investment holding
    // created"; the caller saves. Nothing when it cannot be made.
    virtual std::shared_ptr<InvestmentHolding> createInvestmentHoldingForAccount(const std::shared_ptr<InvestmentAccount>& /*account*/,
                                                                                 const QString& /*assetClass*/, const QString& /*holdingType*/,
                                                                                 const QString& /*desc*/, const QString& /*cusip*/,
                                                                                 const QString& /*symbol*/, double /*numberOfShares*/,
                                                                                 double /*pricePerShare*/)
    {
        return nullptr;
    }
    // The trade edits: in place, or the trade deleted and entered anew when
    // the account, the symbol or the side changes. Answers the trade kept or made.
    virtual std::shared_ptr<InvestmentTransaction> editInvestmentsBuyTransaction(
        const std::shared_ptr<InvestmentTransaction>& /*trade*/, const std::shared_ptr<InvestmentAccount>& /*account*/, const QString& /*desc*/,
        const QString& /*assetClass*/, const QString& /*holdingType*/, const QString& /*cusip*/, const Date& /*date*/,
        const QString& /*sharesSymbol*/, double /*numberOfShares*/, double /*pricePerShare*/, double /*commission*/)
    {
        return nullptr;
    }
    virtual std::shared_ptr<InvestmentTransaction> editInvestmentsSellTransaction(
        const std::shared_ptr<InvestmentTransaction>& /*trade*/, const std::shared_ptr<InvestmentAccount>& /*account*/, const QString& /*desc*/,
        const QString& /*assetClass*/, const QString& /*holdingType*/, const QString& /*cusip*/, const Date& /*date*/,
        const QString& /*sharesSymbol*/, double /*numberOfShares*/, double /*pricePerShare*/, double /*commission*/)
    {
        return nullptr;
    }
    // A manual price for the day of the date (nothing without both), then the price choice; saves.
    virtual void updateInvestmentHoldingAddManualPricePerShare(const std::shared_ptr<InvestmentHolding>& /*holding*/,
                                                               std::optional<double> /*price*/, const OptionalDate& /*date*/)
    {
    }
    // The holding's cost basis becomes the target; saves.
    virtual void updateInvestmentHoldingSetCostBasis(const std::shared_ptr<InvestmentHolding>& /*holding*/,
                                                     std::optional<double> /*costBasis*/)
    {
    }
    // deleteInvestmentHolding answering whether the save succeeded.
    virtual bool deleteInvestmentHoldingDeleteTrades(const std::shared_ptr<InvestmentHolding>& /*holding*/, bool /*deleteTrades*/)
    {
        return false;
    }
};

class ReportsSubsystem {
public:
    virtual ~ReportsSubsystem() = default;
    // Start-up: deletes every user's reports that were never saved, logging
    // "Delete unsaved report: %@ (%@)" for each.
    virtual void deleteUnsavedReports() = 0;
    // Rewrites each category GID held by the category filters of the user's
    // reports through rewrite (a sync user turned local).
    virtual void rewriteCategoryFilterGIDs(const std::shared_ptr<User>& user, const std::function<QString(QString)>& rewrite) = 0;
};

class ReportOutputsSubsystem {
public:
    virtual ~ReportOutputsSubsystem() = default;
    // The facade's dashboard deletion (event "Dashboard deleted", save).
    virtual void deleteDashboard(const ObjectPtr& dashboard) = 0;
};

class ImportSubsystem {
public:
    virtual ~ImportSubsystem() = default;
    // Extensions (without dot) that the importers accept.
    virtual QStringList allowedExtensionFromAllImporters() = 0;
};

class OnlineBankingSubsystem {
public:
    virtual ~OnlineBankingSubsystem() = default;
    virtual void syncAllOnlineBankUsersInfo() = 0;
    virtual void syncAllOnlineBankAccounts() = 0;
    // Records a downloaded transaction as deleted on its online bank account,
    // so that later downloads leave it out; true when an identifier was recorded.
    virtual bool addDeletedOBTransactionID(const ObjectPtr& /*onlineBankAccount*/, const ObjectPtr& /*transaction*/) { return false; }
    // The GID prefix of the service a bank login belongs to ("" when unknown).
    virtual QString serviceByBankUser(const ObjectPtr& /*onlineBankUser*/) { return {}; }
    // Lets the service learn the category of an edited downloaded transaction.
    virtual void learnTransactionCategory(const QString& /*service*/, const ObjectPtr& /*transaction*/) {}
    // Unlinks the online-bank account from its account, posts "Online bank
    // account deleted", deletes it (and its bank user when it was the user's
    // only account) and saves. Without an online-bank account it does nothing.
    virtual void deleteOnlineBankAccount(const ObjectPtr& /*onlineBankAccount*/) {}
    // The user's customer id (or login) at the provider; empty for another provider.
    virtual QString getOBServiceConsumerId(const ObjectPtr& /*user*/, const QString& /*serviceId*/) { return {}; }
};

// The sync service's answer to a credential check, as the sync client reads it.
enum class SyncCredentialCheck {
    Accepted,          // login and password work
    WrongCredentials,  // the service said explicitly that they do not
    Unavailable,       // no answer, a server error, anything else: try later
};

class SyncSubsystem {
public:
    virtual ~SyncSubsystem() = default;
    // Client configuration: device identifier and type, client version 265, user agent.
    virtual void initSyncServiceConfig() = 0;
    virtual void setSyncServiceVersion(int version) = 0;
    virtual void setUserLocale(const QString& languageCode) = 0;
    virtual void invalidateAccessTokenForLogin(const QString& login) = 0;
    // Checks the login and password with the service; done runs on the main thread.
    virtual void authorizeSyncAccountEmail(const QString& email, const QString& password,
                                           std::function<void(SyncCredentialCheck)> done) = 0;
    virtual void startSyncThreadForUser(const std::shared_ptr<User>& user) = 0;
    virtual void stopSyncThreadForUser(const std::shared_ptr<User>& user) = 0;
    // Posts "Sync enabled" and starts the sync thread for the current user.
    virtual void enableSync() = 0;
    // Stops the current user's sync thread and posts "Sync disabled".
    virtual void disableSync() = 0;
    virtual void logOutFromSyncAccount() = 0;
    // Registers the change recorder on the facade's internal centre (called
    // by the facade's start-up, before the facade's own observers).
    virtual void setupSyncNotificationsObservers(TalloraManager& facade) = 0;
    virtual void deleteTransactionsReceiptsFiles(const ObjectPtr& transaction) = 0;
    // Receipts: whether a receipt storage is signed in, and one run of its queue.
    virtual bool isReceiptStorageSignedIn() = 0;
    virtual void processReceiptQueue() = 0;
    // Loans: a payment plan's creation and change, handed to the change
    // recorder directly (never posted); the event's object is the plan.
    virtual void syncOnPaymentPlanCreated(const Notification& /*event*/) {}
    virtual void syncOnPaymentPlanChanged(const Notification& /*event*/) {}
    // The facade is about to close: no sync thread may touch it afterwards.
    virtual void facadeWillClose(TalloraManager& /*facade*/) {}
    // Receipts: puts a receipt file into the current user's queue.
    virtual void addReceiptToSyncQueue(const QString& /*absolutePath*/, ReceiptSyncOperation /*operation*/) {}
};

// The reference-data deletions (accounts, account groups) with their own
// clean-up and events, used when a whole user is deleted.
class ReferenceDataSubsystem {
public:
    virtual ~ReferenceDataSubsystem() = default;
    virtual bool deleteAccount(const ObjectPtr& account) = 0;
    virtual bool deleteAccountGroup(const ObjectPtr& group) = 0;
    // Creates the initial category tree of a new user.
    virtual void createInitialCategoriesForUser(const std::shared_ptr<User>& user) = 0;
    // Renames the initial categories into the current interface language.
    virtual void renameInitialCategoriesNames() = 0;
};

class FacadeSubsystems {
public:
    static std::shared_ptr<BudgetsSubsystem> budgets();
    static std::shared_ptr<ScheduledTransactionsSubsystem> scheduledTransactions();
    static std::shared_ptr<InvestmentsSubsystem> investments();
    static std::shared_ptr<ReportsSubsystem> reports();
    static std::shared_ptr<ReportOutputsSubsystem> reportOutputs();
    static std::shared_ptr<ImportSubsystem> import();
    static std::shared_ptr<OnlineBankingSubsystem> onlineBanking();
    static std::shared_ptr<SyncSubsystem> sync();
    static std::shared_ptr<ReferenceDataSubsystem> referenceData();

    static void setBudgets(std::shared_ptr<BudgetsSubsystem> s);
    static void setScheduledTransactions(std::shared_ptr<ScheduledTransactionsSubsystem> s);
    static void setInvestments(std::shared_ptr<InvestmentsSubsystem> s);
    static void setReports(std::shared_ptr<ReportsSubsystem> s);
    static void setReportOutputs(std::shared_ptr<ReportOutputsSubsystem> s);
    static void setImport(std::shared_ptr<ImportSubsystem> s);
    static void setOnlineBanking(std::shared_ptr<OnlineBankingSubsystem> s);
    static void setSync(std::shared_ptr<SyncSubsystem> s);
    static void setReferenceData(std::shared_ptr<ReferenceDataSubsystem> s);

    // Names of the subsystems not plugged in, for the start-up log.
    static QStringList missing();
    // Unplugs everything (tests).
    static void reset();
};
