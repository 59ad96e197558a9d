#pragma once
// Which of a local commit command and a downloaded update command of the same
// object survive, and how their records are rewritten.
//
// SyncCommitConflictsSolver holds the general rules: a local create or delete
// wins over a server create or change, a server delete wins over a local
// create or change, two deletes cancel, and two changes are merged into one
// full record that both sides then carry. TalloraSyncConflictsSolver adds
// the system's rules: a payee deleted anywhere leaves the transactions of both
// sides, and a local create of anything but settings gives way to the server.
//
// A merge that cannot be made (a record that does not read) changes nothing:
// both commands stay as they were and the local diff is later made full
// against the server's record.
#include "core/sync/client/SyncCommandDTO.h"

#include <QSet>
#include <vector>

// Bits of a decision.
enum SyncConflictDecision : unsigned {
    kSyncKeepCommit = 1,
    kSyncDropCommit = 2,
    kSyncKeepUpdate = 4,
    kSyncDropUpdate = 8,
};

class SyncCommitConflictsSolver {
public:
    virtual ~SyncCommitConflictsSolver() = default;

    std::vector<SyncCommandDTO>* commitCommands = nullptr;
    std::vector<SyncCommandDTO>* updateCommands = nullptr;
    const QSet<QString>& deletedGIDs() const { return m_deletedGIDs; }

    // Once, after both lists are set and before the first question.
    virtual void prepearToSolveConflicts();

    virtual unsigned solveConflictCommitCreate(SyncCommandDTO& commit, SyncCommandDTO& update);          // update create
    virtual unsigned solveConflictCommitCreateUpdateUpdate(SyncCommandDTO& commit, SyncCommandDTO& update);
    virtual unsigned solveConflictCommitCreateUpdateDelete(SyncCommandDTO& commit, SyncCommandDTO& update);
    virtual unsigned solveConflictCommitUpdate(SyncCommandDTO& commit, SyncCommandDTO& update);          // update create
    virtual unsigned solveConflictCommitUpdateUpdateUpdate(SyncCommandDTO& commit, SyncCommandDTO& update);
    virtual unsigned solveConflictCommitUpdateUpdateDelete(SyncCommandDTO& commit, SyncCommandDTO& update);
    virtual unsigned solveConflictCommitDelete(SyncCommandDTO& commit, SyncCommandDTO& update);          // update create
    virtual unsigned solveConflictCommitDeleteUpdateUpdate(SyncCommandDTO& commit, SyncCommandDTO& update);
    virtual unsigned solveConflictCommitDeleteUpdateDelete(SyncCommandDTO& commit, SyncCommandDTO& update);

    // The operation of the pair's kinds; a commit of another kind stays unasked.
    unsigned solve(SyncCommandDTO& commit, SyncCommandDTO& update);

protected:
    // The local diff on the server's record, carried by both sides as a full
    // record; pruned of deletedGIDs when prune is set.
    unsigned mergeDiff(SyncCommandDTO& commit, SyncCommandDTO& update, bool prune);
    // A local full record against a server change.
    unsigned pruneFull(SyncCommandDTO& commit, SyncCommandDTO& update);

    QSet<QString> m_deletedGIDs;
};

class TalloraSyncConflictsSolver : public SyncCommitConflictsSolver {
public:
    void prepearToSolveConflicts() override;
    unsigned solveConflictCommitCreate(SyncCommandDTO& commit, SyncCommandDTO& update) override;
    unsigned solveConflictCommitCreateUpdateUpdate(SyncCommandDTO& commit, SyncCommandDTO& update) override;
    unsigned solveConflictCommitUpdate(SyncCommandDTO& commit, SyncCommandDTO& update) override;
    unsigned solveConflictCommitUpdateUpdateUpdate(SyncCommandDTO& commit, SyncCommandDTO& update) override;

    static constexpr int kSettingsObjectType = 6;
    static constexpr int kPayeeObjectType = 8;
    static constexpr int kTransactionObjectType = 1;
    static constexpr int kScheduledTransactionObjectType = 3;
};
