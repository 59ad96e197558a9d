#pragma once
// The facade's scheduled-transactions part: the only way the system creates,
// changes, deletes and lists scheduled transactions; the periodic pass that
// makes their occurrences fall due; execution and skipping; and the matching
// of due occurrences with transactions downloaded from a bank.
//
// Contract:
// - Main thread only. Each operation works on the shared facade of the
//   moment (TalloraManager::existingSharedManager()); without one it does
//   nothing and answers none.
// - `updateScheduledTransactionLock` (non-recursive) is held while counters,
//   dates and the object itself change. Creation and deletion post their
//   events while holding it; everything else releases it before it saves,
//   posts, executes or skips, so listeners and nested executions may take it
//   again. No operation may be called while the caller holds it.
// - A pass only tries `syncProcessLock`: while another thread holds it (a
//   sync cycle, an import) the pass skips its turn.
// - Repeating schedules need duration >= 1 and one of the units 4, 8, 16
//   (8192 weeks are stored as 7 × n days): others are refused with a logged
//   error; one found in the store is passed over by the pass.
#include "core/manager/FacadeSubsystems.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class SyncObject;
class Transaction;
class TLAccount;
class TLCategory;

// What a create or an update is given.
struct ScheduledTransactionFields {
    std::shared_ptr<TLAccount> account;
    std::shared_ptr<TLAccount> recipientAccount;  // transfers
    bool isRepeatable = false;
    Date executeDate;
    qint64 duration = 0;
    unsigned durationUnits = 0;
    qint64 installments = 0;  // 0: no end
    QString desc;
    QString payeeName;
    std::vector<std::shared_ptr<TLCategory>> categories;
    std::vector<double> categoriesMoney;
    double amount = 0;
    double fee = 0;
    QString currencyName;
    bool autoPay = false;
    QString notes;
    QStringList tagsNames;
};

class TalloraManagerST : public ScheduledTransactionsSubsystem {
public:
    enum class Kind { Withdraw, Deposit, Transfer };

    // The part plugged into the facade (none when another one is).
    static std::shared_ptr<TalloraManagerST> shared();

    // ---- creation, update, deletion -------------------------------------
    std::shared_ptr<ScheduledTransactionHandler> createScheduledTransaction(Kind kind, ScheduledTransactionFields fields);
    std::shared_ptr<ScheduledTransactionHandler> updateScheduledTransaction(Kind kind, const std::shared_ptr<ScheduledTransactionHandler>& s,
                                                                            ScheduledTransactionFields fields);
    std::shared_ptr<ScheduledTransactionHandler> createScheduledWithdrawTransactionFor(
        const std::shared_ptr<TLAccount>& account, bool isRepeatable, const Date& executeDate, int duration, quint64 durationUnits,
        int installments, const QString& desc, const QString& payeeName, const std::vector<std::shared_ptr<TLCategory>>& categories,
        const std::vector<double>& categoriesMoney, double amount, double fee, const QString& currencyName, bool autoPay,
        const QString& notes, const QStringList& tagsNames);
    std::shared_ptr<ScheduledTransactionHandler> createScheduledDepositTransactionFor(
        const std::shared_ptr<TLAccount>& account, bool isRepeatable, const Date& executeDate, int duration, quint64 durationUnits,
        int installments, const QString& desc, const QString& payeeName, const std::vector<std::shared_ptr<TLCategory>>& categories,
        const std::vector<double>& categoriesMoney, double amount, double fee, const QString& currencyName, bool autoPay,
        const QString& notes, const QStringList& tagsNames);
    std::shared_ptr<ScheduledTransactionHandler> createScheduledTransferTransactionForAccount(
        const std::shared_ptr<TLAccount>& account, const std::shared_ptr<TLAccount>& recipientAccount, bool isRepeatable,
        const Date& executeDate, int duration, quint64 durationUnits, int installments, const QString& desc, const QString& payeeName,
        const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& categoriesMoney, double amount,
        const QString& currencyName, double fee, bool autoPay, const QString& notes, const QStringList& tagsNames);
    std::shared_ptr<ScheduledTransactionHandler> updateScheduledWithdrawTransaction(
        const std::shared_ptr<ScheduledTransactionHandler>& s, const std::shared_ptr<TLAccount>& account, bool isRepeatable,
        const Date& executeDate, int duration, quint64 durationUnits, int installments, const QString& desc, const QString& payeeName,
        const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& categoriesMoney, double amount, double fee,
        const QString& currencyName, bool autoPay, const QString& notes, const QStringList& tagsNames);
    std::shared_ptr<ScheduledTransactionHandler> updateScheduledDepositTransaction(
        const std::shared_ptr<ScheduledTransactionHandler>& s, const std::shared_ptr<TLAccount>& account, bool isRepeatable,
        const Date& executeDate, int duration, quint64 durationUnits, int installments, const QString& desc, const QString& payeeName,
        const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& categoriesMoney, double amount, double fee,
        const QString& currencyName, bool autoPay, const QString& notes, const QStringList& tagsNames);
    std::shared_ptr<ScheduledTransactionHandler> updateScheduledTransferTransaction(
        const std::shared_ptr<ScheduledTransactionHandler>& s, const std::shared_ptr<TLAccount>& account,
        const std::shared_ptr<TLAccount>& recipientAccount, bool isRepeatable, const Date& executeDate, int duration,
        quint64 durationUnits, int installments, const QString& desc, const QString& payeeName,
        const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& categoriesMoney, double amount,
        const QString& currencyName, double fee, bool autoPay, const QString& notes, const QStringList& tagsNames);
    // The result of the save.
    bool deleteScheduledTransactionHandler(const ObjectPtr& scheduled) override;

    // ---- lists of the current user ----------------------------------------
    std::vector<std::shared_ptr<ScheduledTransactionHandler>> scheduledTransactionsHandlersArray();
    // The account's own, then the scheduled transfers into it.
    std::vector<std::shared_ptr<ScheduledTransactionHandler>> sheduledTransactionsForAccount(const std::shared_ptr<TLAccount>& account);
    // One entry per occurrence strictly inside (from, to): counted from
    // executeDate (disabled one-time ones left out) / from the first waiting one.
    std::vector<std::shared_ptr<ScheduledTransactionHandler>> scheduledTransactionsToExecuteFromDate(const Date& from, const Date& to);
    std::vector<std::shared_ptr<ScheduledTransactionHandler>> scheduledTransactionsFromDate(const Date& from, const Date& to);
    std::vector<std::shared_ptr<ScheduledTransactionHandler>> sheduledTransactionsInTimePeriod(int period);
    std::vector<std::shared_ptr<ScheduledTransactionHandler>> sheduledTransactionsToExecuteInTimePeriod(int period);
    std::vector<std::shared_ptr<ScheduledTransactionHandler>> sheduledTransactionsScheculedForDate(const Date& date);
    std::vector<std::shared_ptr<ScheduledTransactionHandler>> scheduledTransactionsHandlersArrayForDate(const Date& date)
    {
        return sheduledTransactionsScheculedForDate(date);
    }
    std::vector<std::shared_ptr<ScheduledTransactionHandler>> scheduledExecutedTransactionsHandlersArrayForDate(const Date& date);

    // ---- the pass and execution (TalloraManagerST+Pass.cpp) ---------------
    void updateScheduledTransactionsExecAndBadges();
    void updateDueCounts() override { updateScheduledTransactionsExecAndBadges(); }
    void onScheduledTransactionsHandlerTimer() override;
    void increaseScheduledTransactionWaitingExecuteCount(const std::shared_ptr<ScheduledTransactionHandler>& s) override;
    void decreaseScheduledTransactionWaitingExecuteCount(const std::shared_ptr<ScheduledTransactionHandler>& s);
    void decreaseScheduledTransactionAfterExecuting(const ObjectPtr& scheduled, const ObjectPtr& produced) override;
    void skipScheduleTransaction(const std::shared_ptr<ScheduledTransactionHandler>& s);
    std::shared_ptr<SyncObject> executeScheduledTransaction(const std::shared_ptr<ScheduledTransactionHandler>& s)
    {
        return executeScheduledTransaction(s, true);
    }
    // The produced transaction (for a transfer its outgoing leg); with the
    // check, the object another device produced for this occurrence.
    std::shared_ptr<SyncObject> executeScheduledTransaction(const std::shared_ptr<ScheduledTransactionHandler>& s,
                                                            bool checkTransactionsDuplicates);
    void executeAllWaitingScheduledTransactions(const std::shared_ptr<ScheduledTransactionHandler>& s);
    void skipAllWaitingScheduledTransactions(const std::shared_ptr<ScheduledTransactionHandler>& s);
    qint32 scheduledTransactionsWaitingToExecuteTotalCount();

    // ---- matching with downloaded transactions (TalloraManagerST+Matching.cpp)
    // Half the smallest unit of the currency: 0.005 for two decimals.
    static double amountTolerance(const QString& currencyName);
    std::shared_ptr<Transaction> findOBTransactionDuplicateInAccount(const std::shared_ptr<TLAccount>& account, double amount,
                                                                     double amountDelta, const Date& date, double dateDelta,
                                                                     bool skipSTLinkedTransactions);
    std::vector<std::shared_ptr<Transaction>> findOBTransactionDuplicateForSkippedScheduledTransaction(
        const std::shared_ptr<ScheduledTransactionHandler>& s);
    // YES when every transaction was taken over; on NO nothing was changed.
    bool updateOBDuplicatesTransactions(const std::vector<std::shared_ptr<Transaction>>& transactions,
                                        const std::shared_ptr<ScheduledTransactionHandler>& s);

    // ---- start-up repairs and loans -----------------------------------------
    QStringList repairLastExecuteDates() override;
    void clearLastExecuteDates() override;
    std::shared_ptr<ScheduledTransactionHandler> createScheduledTransferTransaction(
        const std::shared_ptr<TLAccount>& account, const std::shared_ptr<TLAccount>& recipientAccount, bool isRepeatable,
        const Date& executeDate, int duration, int durationUnits, int installments, const QString& desc, const QString& payeeName,
        const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& categoriesMoney, double amount,
        const QString& currencyName, double fee, bool autoPay, const QString& notes, const QStringList& tagsNames) override;

private:
    // The object of a new schedule and its event, not yet saved.
    std::shared_ptr<ScheduledTransactionHandler> insertScheduledTransaction(Kind kind, const ScheduledTransactionFields& fields);
    // Takes the schedule out of its account and the store, not yet saved.
    void removeScheduledTransaction(const std::shared_ptr<ScheduledTransactionHandler>& s);
    // Books an occurrence as executed on the date (counters, executed dates).
    void bookExecutedOccurrence(const std::shared_ptr<ScheduledTransactionHandler>& s, const Date& date);
    // Executes the next waiting occurrence, or books it when another device
    // already produced its transaction; false when neither could be done.
    bool executeOrBookNextOccurrence(const std::shared_ptr<ScheduledTransactionHandler>& s);
    // The end events of execute-all and skip-all.
    void postBatchEndEvents(const std::shared_ptr<ScheduledTransactionHandler>& s, std::optional<double> previousBalance);
    void postTotalCount();
    bool isSyncReady(const ScheduledTransactionHandler& s) const;
    // The downloaded transaction a scheduled transfer's execution replaces.
    void deleteDownloadedTransferMatch(const std::shared_ptr<ScheduledTransactionHandler>& s, double rate);
    // Downloaded candidates of the account within three days of the date.
    std::vector<std::shared_ptr<Transaction>> downloadedCandidates(const std::shared_ptr<TLAccount>& account, const Date& date,
                                                                   bool skipLinked);
};
