#pragma once
// Applying the update commands of one exchange.
//
// The commands arrive on the sync thread, where every record is read (one
// parser context for the whole update) and put into an order in which
// everything a record refers to comes before it (payees, categories parents
// first, tags, ..., accounts, transactions, budgets, ..., budget transfers
// last). They go to the main thread in slices: each slice applies commands
// through the applier of their type (SyncApplierTable) and writes them,
// within the environment's slice time (14 ms, what each kind of command
// takes to apply and to write estimated from the slices before); between two
// slices the main thread is free.
//
// One update is one store transaction: the clear of the commands the
// exchange sent, every applied change and the new revision are journaled;
// the slices are written into one held SQLite transaction that the closing
// save commits (a cancel takes them back, a kill leaves the store as it
// was). The store's worker writes each slice's rows into that transaction
// while the main thread applies the next slice; while more than one slice
// waits to be written, the sync thread holds the next one back, so the main
// thread never waits long for the worker. A save that someone else asks for
// while an update runs (the user's own edit) is made at once without the
// update's changes: they are taken back first and the update starts over.
#include "core/sync/apply/SyncApplierTable.h"
#include "core/sync/client/SyncCommandDTO.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class HeldStepsProgress;
class ManagedObjectContext;
class SyncCommitQueue;
class SyncObject;
class TalloraManager;
class User;

// What the update loop needs of the thread it runs on.
struct SyncUpdateEnvironment {
    // Runs fn on the main thread and waits (skipped once cancelled unless callIfCancelled).
    std::function<void(const std::function<void()>& fn, bool callIfCancelled)> callMainThread;
    std::function<bool()> isCancelled;
    // The short pause after each slice that lets the main thread serve the user.
    std::function<void(double seconds)> sleep;
    // Optional, main thread: told after each applied command how many of the
    // update's commands are applied so far (test drivers stop there).
    std::function<void(qint64 applied)> commandApplied;
    // How long one slice holds the main thread, its write included (it
    // applies at least one command).
    double sliceMilliseconds = 14.0;
};

class SyncUpdateApplier {
public:
    // The pause between two slices: none. Between two slices the main loop
    // turns once (an empty call goes through it first): a slice handed over
    // while the loop still ends the turn of the one before would run in the
    // loop's next dispatch of calls, ahead of its input, timers and paints,
    // and two slices would hold it as one. The environment's sleep is still
    // called there, the point between two slices.
    static constexpr double kPauseAfterSlice = 0;
    // How often a wait for the store's worker looks for a cancel.
    static constexpr double kCancelCheckWhileWriting = 0.005;
    static constexpr size_t kRecordsBetweenCancelChecks = 64;
    static constexpr int kMaxStarts = 5;

    SyncUpdateApplier(TalloraManager& facade, SyncCommitQueue& queue);

    // Sync thread. Applies the commands for the user (local revision: the
    // revision the cycle started from) and stores newRevision; with
    // clearCommitted the queue's copied commands leave it in the same
    // transaction. Answers whether the update was saved.
    bool syncUpdateDataWithSyncCommands(std::vector<SyncCommandDTO> commands, const std::shared_ptr<User>& user, int localRevision,
                                        int newRevision, bool clearCommitted, const SyncUpdateEnvironment& environment);

    // The apply order. GIDs of categories whose looping parent reference was
    // cleared are appended to repairedGIDs (they are sent again in full).
    static std::vector<SyncCommandDTO> sortUpdateSyncCommands(std::vector<SyncCommandDTO> commands, QStringList* repairedGIDs = nullptr);
    static std::vector<SyncCommandDTO> sortUpdateTransferBudgetTransactionSyncCommands(std::vector<SyncCommandDTO> commands);
    // The order an update applies in: the two above one after the other,
    // with each record read once.
    static std::vector<SyncCommandDTO> applyOrder(std::vector<SyncCommandDTO> commands, QStringList* repairedGIDs = nullptr);
    // The apply rank of a type code (lower first); 20 and above keep their code.
    static int objectPriority(int objectType);

    // Main thread: the user's revision rises to the given one (never falls).
    static void setSyncRevision(const std::shared_ptr<User>& user, qint64 revision);
    // The objects of a list in a record, each found within the user.
    static std::vector<std::shared_ptr<SyncObject>> objectsArrayForPath(TalloraManager& facade, const QString& path,
                                                                        const QVariantMap& record, const std::shared_ptr<User>& user,
                                                                        const QString& reuploadGID = QString());

    // Main thread, inside a held save: what is unsaved written into the held
    // transaction (the store hands its pages to the log every so many
    // objects, so that the closing commit writes only the last steps').
    // False when nothing was written (no held save, or the write failed and
    // the changes stay unsaved).
    static bool writeHeldStep(TalloraManager& facade);

    // Main thread, called by the facade before any save: an update between
    // two of its steps takes its changes back and starts over.
    void beforeSave();
    bool isUpdateRunning() const { return m_journalActive; }
    // The number of times updates had to start over (tests).
    int restartsSoFar() const { return m_restarts; }
    // How long the last update's closing save held the main thread.
    double lastSaveMilliseconds() const { return m_lastSaveMs; }
    // Whether the slices are written on the store's worker (the default) or
    // on the main thread as each slice ends; the rows stored are the same.
    void setSlicesWrittenOnWorker(bool onWorker) { m_slicesOnWorker = onWorker; }

private:
    ManagedObjectContext* store() const;
    // Sync thread: every record not yet read; false when cancelled meanwhile.
    bool readRecords(std::vector<SyncCommandDTO>& commands, const SyncUpdateEnvironment& env);
    // Sync thread, once the records no longer change: what their appliers
    // read without the store, and the GIDs each record may look up, read
    // ahead; false when cancelled meanwhile.
    bool prepareRecords(std::vector<SyncCommandDTO>& commands, const SyncUpdateEnvironment& env);
    // Main thread: one command through its applier, journaled, saving held.
    void applyOne(SyncApplyContext& context, SyncCommandDTO& command);
    // Main thread: commands from next on for one slice's time (or until one
    // fails), then the slice written into the held transaction. The slice
    // stops before a GID look-up or a command that its time cannot hold.
    void applySlice(SyncApplyContext& context, std::vector<SyncCommandDTO>& commands, size_t& next, const SyncUpdateEnvironment& env);
    // Main thread: the GIDs of the commands from `from` on (a few dozen) looked
    // up in the store together; answers the end of those commands.
    size_t lookUpGIDsAhead(const std::vector<SyncCommandDTO>& commands, size_t from);
    // Main thread: how far the store's worker is with the slices written so
    // far (none when they are written here).
    std::shared_ptr<const HeldStepsProgress> heldStepsProgress() const;
    // Sync thread: until at most `most` slices are still being written;
    // false when cancelled meanwhile.
    static bool waitForHeldSteps(const std::shared_ptr<const HeldStepsProgress>& steps, int most, const SyncUpdateEnvironment& env);
    // Main thread: the running update's changes taken back, written or not.
    void takeBackUpdate();

    TalloraManager& m_facade;
    SyncCommitQueue& m_queue;
    // Main-thread state of the running update.
    bool m_journalActive = false;
    bool m_holdsSave = false;
    bool m_slicesOnWorker = true;
    // What one command of a kind (its type code) took lately, to apply and
    // to write, each with the weight of the commands it was measured on
    // (0: not measured yet).
    struct KindCost {
        double applyMs = 0;
        double applyWeight = 0;
        double writeMs = 0;
        double writeWeight = 0;
    };
    std::unordered_map<int, KindCost> m_kindCosts;
    size_t m_lookedUpTo = 0;         // the commands before it had their GIDs looked up
    std::vector<QStringList> m_recordGIDs;  // by command: the GIDs its record may look up
    double m_lookupMs = 0;           // what the last look-up took
    bool m_payeeRun = false;         // payees found by name through an index
    bool m_inStep = false;
    bool m_restartRequested = false;
    int m_restarts = 0;
    double m_lastSaveMs = 0;
};
