#pragma once
// Which applier takes an update command of each object type, and the frame
// every applier works in.
//
// The table is filled once (registerBuiltInAppliers) and read on the main
// thread; each record kind adds its own row where it is built, so the update
// loop never names a kind. A type without a row is passed over.
#include "core/sync/apply/SyncNameIndex.h"
#include "core/sync/client/SyncCommandDTO.h"

#include <QHash>
#include <QString>
#include <functional>
#include <memory>

class SyncCommitQueue;
class SyncObject;
class TalloraManager;
class TLAccount;
class User;

// What an applier works with: the facade, the queue it keeps in step and the
// user the update is for.
struct SyncApplyContext {
    TalloraManager& facade;
    SyncCommitQueue& queue;
    std::shared_ptr<User> user;
    // A record that cannot be applied here yet (the subsystem it needs is
    // absent) fails the whole update: nothing of it is kept and the revision
    // stays, so the next cycle brings the record again.
    void failUpdate(const QString& reason)
    {
        if (failure.isEmpty())
            failure = reason.isEmpty() ? QStringLiteral("unknown") : reason;
    }
    bool hasFailed() const { return !failure.isEmpty(); }
    // The user's payees and tags by name, for this update (made on first use;
    // dropped when the update starts over).
    SyncNameIndex& nameIndex()
    {
        if (!names)
            names = std::make_shared<SyncNameIndex>(user);
        return *names;
    }
    // The user's account of the GID, as the facade's getAccountWithGID finds
    // it, without walking every account for each of thousands of records:
    // one found is remembered for the update and checked against the account
    // itself on each use (not deleted, still of that GID and that user).
    std::shared_ptr<TLAccount> accountWithGID(const QString& gid);
    // The update starts over: what was found for it is looked up again.
    void startOver()
    {
        names.reset();
        accounts.clear();
    }
    QString failure{};
    std::shared_ptr<SyncNameIndex> names{};
    QHash<QString, std::weak_ptr<TLAccount>> accounts{};
};

class SyncApplierTable {
public:
    // Applies one command on the main thread; answers whether something was applied.
    using Applier = std::function<bool(SyncApplyContext&, SyncCommandDTO&)>;

    // Reads ahead, on any thread, what the type's applier reads of a record
    // without the store (SyncCommandDTO::preparedRecord).
    using Preparer = std::shared_ptr<const SyncPreparedRecord> (*)(const SyncCommandDTO&);

    static void registerApplier(int objectType, Applier applier);
    // None for a type without a row.
    static Applier applierFor(int objectType);
    static void registerPreparer(int objectType, Preparer preparer);
    // The types that have a preparer, with it.
    static QHash<int, Preparer> preparers();
    // The rows of every record kind.
    static void registerBuiltInAppliers();
};

// The common frame of a per-type applier, for its lifetime: change tracking
// (and budget warnings, when asked) off, the record parsed, the command's
// GID kept even when the record names none; restored as they were at the end.
class SyncApplyFrame {
public:
    SyncApplyFrame(SyncApplyContext& context, SyncCommandDTO& command, bool budgetWarningsOff = false);
    ~SyncApplyFrame();
    SyncApplyFrame(const SyncApplyFrame&) = delete;
    SyncApplyFrame& operator=(const SyncApplyFrame&) = delete;

    // A create or change must carry a record that reads; one that does not
    // is skipped (logged with its GID) and the local object stays as it is.
    bool hasUsableRecord() const;
    // The hook asked before a command is applied; always yes.
    static bool shouldContinuSyncThisCommand(const SyncCommandDTO&) { return true; }
    // The object of the command's GID within the command's user.
    std::shared_ptr<SyncObject> localObject() const;

private:
    SyncApplyContext& m_context;
    SyncCommandDTO& m_command;
    bool m_trackingWas;
    bool m_warningsOff;
};

// The payee and tag appliers (names unique per user: a new one whose name
// exists merges into the existing object, which takes the incoming GID).
namespace sync_records {
bool processUpdateCommandPayee(SyncApplyContext& context, SyncCommandDTO& command);
bool processUpdateCommandTag(SyncApplyContext& context, SyncCommandDTO& command);
bool createSyncPayeeWithSyncCommand(SyncApplyContext& context, SyncCommandDTO& command);
bool editSyncPayeeWithSyncCommand(SyncApplyContext& context, SyncCommandDTO& command, const std::shared_ptr<SyncObject>& payee);
bool deleteSyncPayeeWithSyncCommand(SyncApplyContext& context, const std::shared_ptr<SyncObject>& payee);
bool createSyncTagWithSyncCommand(SyncApplyContext& context, SyncCommandDTO& command);
bool editSyncTagWithSyncCommand(SyncApplyContext& context, SyncCommandDTO& command, const std::shared_ptr<SyncObject>& tag);
bool deleteSyncTagWithSyncCommand(SyncApplyContext& context, const std::shared_ptr<SyncObject>& tag);
} // namespace sync_records
