#pragma once
// The user's commit queue: every local change of a synchronised object
// becomes one SyncCommand row (created, changed or deleted, with the
// object's record), numbered 0, 1, 2 ... in recording order.
//
// - Recording happens only while the current user syncs and tracking is on;
//   appliers of server changes switch tracking off, so those changes are
//   never sent back. A change reported twice in a row is queued once.
// - The sync cycle copies the queue before it commits; once the exchange
//   succeeded, the clear removes exactly the copied rows (commands recorded
//   meanwhile stay) and numbers what is left from 0 again.
// - After each applied server change the queue is kept in step (a deleted
//   account leaves queued budget records, a deleted transaction's commands
//   go, a new app-lock password reaches queued settings records).
// Main thread only; the recorder never saves (the posting operation does).
#include "core/sync/client/SyncCommandDTO.h"
#include "platform/foundation/Notification.h"

#include <QString>
#include <atomic>
#include <memory>
#include <vector>

class SyncCommand;
class SyncObject;
class TalloraManager;
class User;

// Object type codes of the commands (the entities' syncObjectType).
enum class SyncObjectType : int {
    Account = 0,
    Transaction = 1,
    Budget = 2,
    ScheduledTransaction = 3,
    DeletedReport = 4,
    AppSettings = 6,
    Category = 7,
    Payee = 8,
    ProtectionSettings = 9,
    CustomReport = 10,
    AccountGroup = 11,
    CreditCard = 12,
    Dashboard = 13,
    OnlineBank = 14,
    OnlineBankUser = 15,
    OnlineBankAccount = 16,
    PaymentPlan = 17,
    Tag = 18,
    InvestmentHolding = 19,
};
constexpr int syncTypeCode(SyncObjectType t) { return static_cast<int>(t); }

// How a handler turns an event into a command.
enum class SyncRecordingRule {
    Created,             // create, full record of the event's object
    Changed,             // change, diff against the snapshot when there is one
    ChangedFull,         // change, always the full record
    Deleted,             // delete, the record as it was when posted
    AccountChanged,      // as Changed, balance events ignored
    TransactionChanged,  // as Changed, then each refund of a withdrawal
    ScheduledCreated,    // as Created, then one scheduled pass 1 s later
    ScheduledChanged,    // as Changed, then one scheduled pass 1 s later
    ReportDeleted,       // delete as a custom report (10) or other report (4)
    AppSettingsChanged,  // the current user's settings, whatever the object
    PasswordProtection,  // the user's app-lock record
};

class SyncCommitQueue {
public:
    explicit SyncCommitQueue(TalloraManager& facade);

    // ---- tracking and optimisation switches (plain flags: the last call wins)
    void enableSyncCommandsTracking() { m_tracking = true; }
    void disableSyncCommandsTracking() { m_tracking = false; }
    bool isSyncCommandsTrackingEnabled() const { return m_tracking.load(); }
    bool disableSyncCommitQueueOptimization() { return m_optimizationDisabled.exchange(true); }
    bool enableSyncCommitQueueOptimization() { return m_optimizationDisabled.exchange(false); }
    bool isSyncCommitQueueOptimizationDisabled() const { return m_optimizationDisabled.load(); }

    // ---- recording
    // One event through its rule; type is the code the rule names (unused
    // by the rules that take the object's own).
    void handle(SyncRecordingRule rule, int type, const Notification& event);
    std::shared_ptr<SyncCommand> onSyncObjectChanged(const std::shared_ptr<SyncObject>& object);
    std::shared_ptr<SyncCommand> forceCommitSyncObject(const std::shared_ptr<SyncObject>& object);
    void syncOnPasswordProtectionChanged();
    // The sign-in merge: the settings, then the app-lock record, as creates.
    void syncOnAppSettingsCreated();
    // Queues the command (made by the data accessor) or drops a repeat.
    void syncAddCommandToCommitCommand(const std::shared_ptr<SyncCommand>& command);
    // The recording gate: the current user syncs and tracking is on.
    bool isRecording() const;

    // ---- the commit's copy and its clear
    // Copies the user's queue (pending rows take their object's present record).
    void populateSyncCommandsArray(const std::shared_ptr<User>& user);
    const std::vector<SyncCommandDTO>& syncCommandsArray() const { return m_copy; }
    // Removes the copied rows from the user's queue and numbers the rest from
    // 0. The copy stays until forgotten, so that an update that starts over
    // clears the same rows again.
    void syncClearCommitCommandsArray(const std::shared_ptr<User>& user);
    void forgetSyncCommandsArray();

    // ---- upkeep after an applied server change
    void updateCommitCommandsQueueWithSyncCommand(const SyncCommandDTO& command);

    // The user's queue in order.
    static std::vector<std::shared_ptr<SyncCommand>> orderedQueue(const std::shared_ptr<User>& user);
    // Numbers the user's queue 0, 1, 2 ... in its present order.
    static void renumberQueue(const std::shared_ptr<User>& user);

    // ---- the diagnostic dump of committed commands (debug builds only)
    static bool isCommitDumpAvailable();
    static QString commitQueueCommandsDumpFilePathForUser(const QString& login);
    static void dumpCommitQueueCommands(const std::vector<SyncCommandDTO>& commands, const QString& login);
    static std::vector<SyncCommandDTO> dumpedCommitQueueCommandsForUser(const QString& login);
    static void deleteCommitCommandsDumpForUser(const QString& login);

private:
    std::shared_ptr<SyncCommand> record(int commandId, int objectType, const QString& gid, const QString& xml, int dataType);
    void scheduleScheduledPass();
    std::shared_ptr<SyncObject> appSettingsObject() const;

    TalloraManager& m_facade;
    std::atomic<bool> m_tracking{false};
    std::atomic<bool> m_optimizationDisabled{false};
    std::vector<SyncCommandDTO> m_copy;
    std::vector<std::shared_ptr<SyncCommand>> m_copiedRows;
};
