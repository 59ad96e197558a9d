#pragma once
// Applying the update commands of one exchange.
//
// The commands arrive on the sync thread; they are put into an order in
// which everything a record refers to comes before it (payees, categories
// parents first, tags, ..., accounts, transactions, budgets, ..., budget
// transfers last) and handed one by one to the main thread, where the
// applier of their type (SyncApplierTable) changes the store. The main
// thread is free between two commands.
//
// One update is one store transaction: the clear of the commands the
// exchange sent, every applied change and the new revision are journaled
// and saved together at the end, or not at all (a cancel takes them back, a
// kill leaves the store as it was). A save that someone else asks for while
// an update runs (the user's own edit) is made at once without the update's
// changes: they are taken back first and the update starts over.
#include "core/sync/apply/SyncApplierTable.h"
#include "core/sync/client/SyncCommandDTO.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class SyncCommitQueue;
class SyncObject;
class TalloraManager;
class User;

// What the update loop needs of the thread it runs on.
struct SyncUpdateEnvironment {
    // Runs fn on the main thread and waits (skipped once cancelled unless callIfCancelled).
    std::function<void(const std::function<void()>& fn, bool callIfCancelled)> callMainThread;
    std::function<bool()> isCancelled;
    // The short pause after each command that lets the main thread serve the user.
    std::function<void(double seconds)> sleep;
};

class SyncUpdateApplier {
public:
    static constexpr double kPauseAfterCommand = 0.01;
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
    // The apply rank of a type code (lower first); 20 and above keep their code.
    static int objectPriority(int objectType);

    // Main thread: the user's revision rises to the given one (never falls).
    static void setSyncRevision(const std::shared_ptr<User>& user, qint64 revision);
    // The objects of a list in a record, each found within the user.
    static std::vector<std::shared_ptr<SyncObject>> objectsArrayForPath(TalloraManager& facade, const QString& path,
                                                                        const QVariantMap& record, const std::shared_ptr<User>& user,
                                                                        const QString& reuploadGID = QString());

    // Main thread, called by the facade before any save: an update between
    // two of its steps takes its changes back and starts over.
    void beforeSave();
    bool isUpdateRunning() const { return m_journalActive; }
    // The number of times updates had to start over (tests).
    int restartsSoFar() const { return m_restarts; }
    // How long the last update's closing save held the main thread.
    double lastSaveMilliseconds() const { return m_lastSaveMs; }

private:
    // Main thread: one command through its applier, journaled, saving held.
    void applyOne(SyncApplyContext& context, SyncCommandDTO& command);

    TalloraManager& m_facade;
    SyncCommitQueue& m_queue;
    // Main-thread state of the running update.
    bool m_journalActive = false;
    bool m_inStep = false;
    bool m_restartRequested = false;
    int m_restarts = 0;
    double m_lastSaveMs = 0;
};
