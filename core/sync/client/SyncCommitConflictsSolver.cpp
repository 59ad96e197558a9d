/*
 * Decides whether a local commit command and a server update command are kept or dropped when they
 * meet, and rewrites their records where the two changes can be joined. prepearToSolveConflicts
 * comes first: it collects the GIDs deleted on either side, which are then pruned from joined
 * records. solve picks a handler by the kinds of the two commands, and the handler answers with
 * keep and drop flags. The Tallora solver also blanks the names of deleted payees in transactions,
 * and has handlers of its own in which settings are treated differently from other objects.
 */
#include "core/sync/client/SyncCommitConflictsSolver.h"

#include "core/foundation/Logging.h"
#include "core/foundation/URLHelper.h"
#include "core/foundation/XMLReader.h"

void SyncCommitConflictsSolver::prepearToSolveConflicts()
{
    m_deletedGIDs.clear();
    for (auto* list : {commitCommands, updateCommands}) {
        if (!list)
            continue;
        for (const SyncCommandDTO& c : *list) {
            // An empty GID must stay out of the set: every text contains the empty string, so
            // pruneFull would take each record for one that mentions a deleted object.
            if (c.isDelete() && !c.objectGID.isEmpty())
                m_deletedGIDs.insert(c.objectGID);
        }
    }
}

unsigned SyncCommitConflictsSolver::solve(SyncCommandDTO& commit, SyncCommandDTO& update)
{
    using K = SyncCommandKind;
    const auto kind = [](const SyncCommandDTO& c) { return static_cast<K>(c.commandId); };
    // Guards the cast below and the last branch of each choice, which takes whatever is neither
    // create nor update for a delete. Commands of an unknown kind are both kept untouched.
    if (commit.commandId < 0 || commit.commandId > 2 || update.commandId < 0 || update.commandId > 2)
        return kSyncKeepCommit | kSyncKeepUpdate;
    switch (kind(commit)) {
    case K::Create:
        return update.isCreate() ? solveConflictCommitCreate(commit, update)
             : update.isUpdate() ? solveConflictCommitCreateUpdateUpdate(commit, update)
                                 : solveConflictCommitCreateUpdateDelete(commit, update);
    case K::Update:
        return update.isCreate() ? solveConflictCommitUpdate(commit, update)
             : update.isUpdate() ? solveConflictCommitUpdateUpdateUpdate(commit, update)
                                 : solveConflictCommitUpdateUpdateDelete(commit, update);
    case K::Delete:
        return update.isCreate() ? solveConflictCommitDelete(commit, update)
             : update.isUpdate() ? solveConflictCommitDeleteUpdateUpdate(commit, update)
                                 : solveConflictCommitDeleteUpdateDelete(commit, update);
    }
    return kSyncKeepCommit | kSyncKeepUpdate;
}

// Joins the local diff with the server's record into one full record that both commands then
// carry, so what is uploaded and what is applied agree. With prune, the deleted GIDs are handed to
// the merge too. If a record does not read, both commands stay as they were.
unsigned SyncCommitConflictsSolver::mergeDiff(SyncCommandDTO& commit, SyncCommandDTO& update, bool prune)
{
    if (update.isObjectDataInvalid())
        return kSyncKeepCommit | kSyncKeepUpdate;
    const auto merged = prune ? XMLReader::applyDiffXML(commit.objectDataXML, update.objectDataXML, QStringLiteral("objectGID"), m_deletedGIDs)
                              : XMLReader::applyDiffXML(commit.objectDataXML, update.objectDataXML);
    if (!merged) {
        logMessage("Sync", LogLevel::Warning, "Cannot merge the local change of %@ with the server's: a record does not read", commit.objectGID);
        return kSyncKeepCommit | kSyncKeepUpdate;
    }
    commit.objectDataXML = *merged;
    // The text is no longer a diff, so the command must not be sent as one.
    commit.objectDataType = int(SyncDataType::Full);
    update.objectDataXML = *merged;
    // The update may already hold a map parsed from its old text; without this its applier would
    // work from that map and miss the merge.
    update.releaseParsedObjectDataXML();
    return kSyncKeepCommit | kSyncKeepUpdate;
}

// A full local record wins over the server's, so normally the update is dropped. If the local
// record names a deleted object, that reference is removed and both commands are kept with the
// pruned text, so that the local store gets the pruned record as well.
unsigned SyncCommitConflictsSolver::pruneFull(SyncCommandDTO& commit, SyncCommandDTO& update)
{
    bool mentions = false;
    for (const QString& gid : m_deletedGIDs) {
        // A plain substring search spares the parse when no deleted GID occurs. A hit is not proof
        // of a reference: A1 is also found inside A12.
        if (commit.objectDataXML.contains(gid)) {
            mentions = true;
            break;
        }
    }
    if (!mentions)
        return kSyncDropUpdate;
    const auto dict = XMLReader::dictionaryForXMLString(commit.objectDataXML);
    if (!dict)
        return kSyncDropUpdate;  // the local full record still wins
    QVariantMap root = dict->value(QStringLiteral("objectData")).toMap();
    root = XMLReader::removeNodesFromDict(root, QStringLiteral("objectGID"), m_deletedGIDs, true);
    const QString pruned = XMLReader::stringForXMLDictionary(QVariantMap{{QStringLiteral("objectData"), root}});
    commit.objectDataXML = pruned;
    commit.objectDataType = int(SyncDataType::Full);
    update.objectDataXML = pruned;
    update.releaseParsedObjectDataXML();
    return kSyncKeepCommit | kSyncKeepUpdate;
}

// By the base rules a local create wins over a server create or update, but gives way to a server
// delete.
unsigned SyncCommitConflictsSolver::solveConflictCommitCreate(SyncCommandDTO&, SyncCommandDTO&) { return kSyncDropUpdate; }
unsigned SyncCommitConflictsSolver::solveConflictCommitCreateUpdateUpdate(SyncCommandDTO&, SyncCommandDTO&) { return kSyncDropUpdate; }
unsigned SyncCommitConflictsSolver::solveConflictCommitCreateUpdateDelete(SyncCommandDTO&, SyncCommandDTO&) { return kSyncDropCommit; }

unsigned SyncCommitConflictsSolver::solveConflictCommitUpdate(SyncCommandDTO& commit, SyncCommandDTO& update)
{
    // A diff cannot stand alone against a whole record from the server, so it is merged, here
    // without pruning. A full record replaces the server's.
    return commit.isDiff() ? mergeDiff(commit, update, false) : kSyncDropUpdate;
}

unsigned SyncCommitConflictsSolver::solveConflictCommitUpdateUpdateUpdate(SyncCommandDTO& commit, SyncCommandDTO& update)
{
    return commit.isDiff() ? mergeDiff(commit, update, true) : pruneFull(commit, update);
}

// A delete wins over an update, whichever side it comes from.
unsigned SyncCommitConflictsSolver::solveConflictCommitUpdateUpdateDelete(SyncCommandDTO&, SyncCommandDTO&) { return kSyncDropCommit; }
unsigned SyncCommitConflictsSolver::solveConflictCommitDelete(SyncCommandDTO&, SyncCommandDTO&) { return kSyncDropUpdate; }
unsigned SyncCommitConflictsSolver::solveConflictCommitDeleteUpdateUpdate(SyncCommandDTO&, SyncCommandDTO&) { return kSyncDropUpdate; }
unsigned SyncCommitConflictsSolver::solveConflictCommitDeleteUpdateDelete(SyncCommandDTO&, SyncCommandDTO&)
{
    // Both sides have deleted the object, so there is nothing left to send or to apply.
    return kSyncDropCommit | kSyncDropUpdate;
}

void TalloraSyncConflictsSolver::prepearToSolveConflicts()
{
    std::vector<SyncCommandDTO*> all;
    for (auto* list : {updateCommands, commitCommands}) {
        if (!list)
            continue;
        // These pointers lead into the two lists, so neither list may grow or shrink while they
        // are in use.
        for (SyncCommandDTO& c : *list)
            all.push_back(&c);
    }
    for (SyncCommandDTO* payee : all) {
        if (!payee->isDelete() || payee->objectType != kPayeeObjectType)
            continue;
        // Transactions refer to a payee by name, so the delete's own record is needed to learn it.
        // A delete whose record does not read is passed over.
        if (!payee->objectDataDictValid() && !payee->parseObjectDataXML())
            continue;
        const QString name = payee->objectDataDict().value(QStringLiteral("name")).toString();
        // The record text holds the name as written, so it is looked for escaped.
        const QString pattern = QStringLiteral("payeeName='%1'").arg(URLHelper::addXMLSpecialChars(name));
        for (SyncCommandDTO* t : all) {
            if (t->isDelete() || (t->objectType != kTransactionObjectType && t->objectType != kScheduledTransactionObjectType))
                continue;
            // The quotes in the pattern make the whole value match: deleting the payee Ann leaves
            // payeeName='Anna' alone.
            if (!t->objectDataXML.contains(pattern))
                continue;
            logMessage("Sync", LogLevel::Info,
                       "Remove payee from transaction in commit buffer since it was                                 deleted on server side. Payee.GID='%@', Transaction.GID='%@'",
                       payee->objectGID, t->objectGID);
            t->objectDataXML.replace(pattern, QStringLiteral("payeeName=''"));
            // Drops any map or early reading made from the old text, which would bring the deleted
            // payee's name back.
            t->releaseParsedObjectDataXML();
        }
    }
    // Collects the GIDs only now, after the parses above have set objectGID from the payees'
    // records.
    SyncCommitConflictsSolver::prepearToSolveConflicts();
}

unsigned TalloraSyncConflictsSolver::solveConflictCommitCreate(SyncCommandDTO& commit, SyncCommandDTO& update)
{
    // Settings keep the base rule, where the local create wins. For other objects the server's
    // create stays and the local one is dropped.
    return commit.objectType == kSettingsObjectType ? SyncCommitConflictsSolver::solveConflictCommitCreate(commit, update) : kSyncDropCommit;
}

unsigned TalloraSyncConflictsSolver::solveConflictCommitCreateUpdateUpdate(SyncCommandDTO& commit, SyncCommandDTO& update)
{
    return commit.objectType == kSettingsObjectType ? SyncCommitConflictsSolver::solveConflictCommitCreateUpdateUpdate(commit, update)
                                                    : kSyncDropCommit;
}

unsigned TalloraSyncConflictsSolver::solveConflictCommitUpdate(SyncCommandDTO& commit, SyncCommandDTO& update)
{
    // For anything but settings a server create is handled like a server update: a diff is merged
    // with deleted GIDs pruned, and a full record goes through pruneFull.
    return commit.objectType == kSettingsObjectType ? SyncCommitConflictsSolver::solveConflictCommitUpdate(commit, update)
                                                    : SyncCommitConflictsSolver::solveConflictCommitUpdateUpdateUpdate(commit, update);
}

unsigned TalloraSyncConflictsSolver::solveConflictCommitUpdateUpdateUpdate(SyncCommandDTO& commit, SyncCommandDTO& update)
{
    return SyncCommitConflictsSolver::solveConflictCommitUpdateUpdateUpdate(commit, update);
}
