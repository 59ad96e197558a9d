// Payee and tag records: "<objectData objectGID='…' name='…'></objectData>".
// Names are unique per user, so a new payee or tag whose name the user has
// already merges into that object, which keeps its transactions and takes
// the incoming GID and spelling.
#include "core/foundation/Logging.h"
#include "core/foundation/StringExtensions.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/PayeeNameIndex.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Payee.h"
#include "core/model/Tag.h"
#include "core/model/User.h"
#include "core/model/DataAccessor.h"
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
    SyncNameIndex& names = context.nameIndex();
    if (auto existing = names.payee(name)) {
        logMessage("Sync", LogLevel::Detail, "\tPayee already exist. Update payee name to be '%@'", name);
        existing->setName(name);
        existing->setGID(gid);
        PayeeNameIndex::forget(&context.facade);
        return true;
    }
    // Made as the facade makes a payee, without its own look-up of the name
    // in every payee of the user (the index has just answered) and with the
    // incoming GID in place of a computed one.
    auto payee = context.facade.dataAccessor()->createManagedObject<Payee>();
    if (!payee)
        return false;
    payee->setName(name);
    payee->setGID(gid);
    payee->setUser(context.user);
    context.facade.saveData();
    context.facade.postNotificationName(tallora_events::PayeeCreated, payee);
    names.addPayee(payee);
    return true;
}

bool editSyncPayeeWithSyncCommand(SyncApplyContext& context, SyncCommandDTO& command, const std::shared_ptr<SyncObject>& object)
{
    auto payee = std::dynamic_pointer_cast<Payee>(object);
    const QString name = trimWhitespace(readerOf(context, command).textOrEmpty(QStringLiteral("name")));
    if (!payee || name.isEmpty())
        return false;
    SyncNameIndex& names = context.nameIndex();
    names.removePayee(payee->name(), payee);
    const bool updated = context.facade.updatePayee(payee, name) != nullptr;
    names.addPayee(payee);
    return updated;
}

bool deleteSyncPayeeWithSyncCommand(SyncApplyContext& context, const std::shared_ptr<SyncObject>& object)
{
    auto payee = std::dynamic_pointer_cast<Payee>(object);
    if (!payee)
        return false;
    context.nameIndex().removePayee(payee->name(), payee);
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
    SyncNameIndex& names = context.nameIndex();
    if (auto tag = names.tag(name)) {
        tag->setName(name);
        tag->setGID(gid);
        return true;
    }
    // Made as the facade makes a tag (the name trimmed, none for a blank
    // one), without its look-up of the name in every tag of the user.
    const QString trimmed = trimWhitespace(name);
    if (trimmed.isEmpty())
        return false;
    auto tag = context.facade.dataAccessor()->createManagedObject<Tag>();
    if (!tag)
        return false;
    tag->setName(trimmed);
    tag->setGID(gid);
    tag->setUser(context.user);
    context.facade.saveData();
    context.facade.postNotificationName(tallora_events::TagCreated, tag);
    names.addTag(tag);
    return true;
}

bool editSyncTagWithSyncCommand(SyncApplyContext& context, SyncCommandDTO& command, const std::shared_ptr<SyncObject>& object)
{
    auto tag = std::dynamic_pointer_cast<Tag>(object);
    const QString name = readerOf(context, command).textOrEmpty(QStringLiteral("name"));
    // A tag is known by its name: a record that would leave it nameless is not applied.
    if (!tag || trimWhitespace(name).isEmpty())
        return false;
    SyncNameIndex& names = context.nameIndex();
    names.removeTag(tag->name(), tag);
    const bool updated = context.facade.updateTag(tag, name) != nullptr;
    names.addTag(tag);
    return updated;
}

bool deleteSyncTagWithSyncCommand(SyncApplyContext& context, const std::shared_ptr<SyncObject>& object)
{
    auto tag = std::dynamic_pointer_cast<Tag>(object);
    if (!tag)
        return false;
    context.nameIndex().removeTag(tag->name(), tag);
    context.facade.deleteTag(tag);
    return true;
}

} // namespace sync_records
