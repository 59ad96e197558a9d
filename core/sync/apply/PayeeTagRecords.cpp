// Payee and tag records: "<objectData objectGID='…' name='…'></objectData>".
// Names are unique per user, so a new payee or tag whose name the user has
// already merges into that object, which keeps its transactions and takes
// the incoming GID and spelling.
#include "core/foundation/Logging.h"
#include "core/foundation/StringExtensions.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Payee.h"
#include "core/model/Tag.h"
#include "core/sync/apply/SyncApplierTable.h"
#include "core/sync/apply/SyncRecordReader.h"
#include "core/sync/engine/SyncCommitQueue.h"
#include "core/sync/records/RecordSupport.h"

namespace sync_records {
namespace {

// The frame both kinds share.
bool processNameRecord(SyncApplyContext& context, SyncCommandDTO& command, CreateFn create, EditFn edit, DeleteFn remove)
{
    return processWithFrame(context, command, false, create, edit, remove);
}

} // namespace

bool processUpdateCommandPayee(SyncApplyContext& context, SyncCommandDTO& command)
{
    logMessage("Sync", LogLevel::Detail, "Handle payee update sync command:%@", command.objectDataXML);
    return processNameRecord(context, command, &createSyncPayeeWithSyncCommand, &editSyncPayeeWithSyncCommand, &deleteSyncPayeeWithSyncCommand);
}

bool processUpdateCommandTag(SyncApplyContext& context, SyncCommandDTO& command)
{
    return processNameRecord(context, command, &createSyncTagWithSyncCommand, &editSyncTagWithSyncCommand, &deleteSyncTagWithSyncCommand);
}

bool createSyncPayeeWithSyncCommand(SyncApplyContext& context, SyncCommandDTO& command)
{
    const auto record = readerOf(context, command);
    const QString gid = command.objectGID;
    const QString name = trimWhitespace(record.textOrEmpty(QStringLiteral("name")));
    logMessage("Sync", LogLevel::Detail, "Create payee with sync command:name='%@', gid='%@'", name, gid);
    if (name.isEmpty() || gid.isEmpty())
        return false;
    if (auto existing = context.facade.fetchPayeeWithName(name, context.user)) {
        logMessage("Sync", LogLevel::Detail, "\tPayee already exist. Update payee name to be '%@'", name);
        existing->setName(name);
        existing->setGID(gid);
        return true;
    }
    auto payee = context.facade.createPayeeForUser(context.user, name);
    if (!payee)
        return false;
    payee->setGID(gid);
    return true;
}

bool editSyncPayeeWithSyncCommand(SyncApplyContext& context, SyncCommandDTO& command, const std::shared_ptr<SyncObject>& object)
{
    auto payee = std::dynamic_pointer_cast<Payee>(object);
    const QString name = trimWhitespace(readerOf(context, command).textOrEmpty(QStringLiteral("name")));
    if (!payee || name.isEmpty())
        return false;
    return context.facade.updatePayee(payee, name) != nullptr;
}

bool deleteSyncPayeeWithSyncCommand(SyncApplyContext& context, const std::shared_ptr<SyncObject>& object)
{
    auto payee = std::dynamic_pointer_cast<Payee>(object);
    if (!payee)
        return false;
    context.facade.deletePayee(payee);
    return true;
}

bool createSyncTagWithSyncCommand(SyncApplyContext& context, SyncCommandDTO& command)
{
    const auto record = readerOf(context, command);
    const QString gid = command.objectGID;
    const QString name = record.textOrEmpty(QStringLiteral("name"));
    if (gid.isEmpty())
        return false;
    std::shared_ptr<Tag> tag = context.facade.fetchTagWithName(name, context.user);
    if (tag)
        tag->setName(name);
    else
        tag = context.facade.createTagForUser(context.user, name);
    if (!tag)
        return false;
    tag->setGID(gid);
    return true;
}

bool editSyncTagWithSyncCommand(SyncApplyContext& context, SyncCommandDTO& command, const std::shared_ptr<SyncObject>& object)
{
    auto tag = std::dynamic_pointer_cast<Tag>(object);
    const QString name = readerOf(context, command).textOrEmpty(QStringLiteral("name"));
    // A tag is known by its name: a record that would leave it nameless is not applied.
    if (!tag || trimWhitespace(name).isEmpty())
        return false;
    return context.facade.updateTag(tag, name) != nullptr;
}

bool deleteSyncTagWithSyncCommand(SyncApplyContext& context, const std::shared_ptr<SyncObject>& object)
{
    auto tag = std::dynamic_pointer_cast<Tag>(object);
    if (!tag)
        return false;
    context.facade.deleteTag(tag);
    return true;
}

} // namespace sync_records
