/*
 * Adds the SyncCommand and CommonSettings entities to the managed object model, tying each entity
 * name and its properties to the class whose objects stand for its rows. Nothing here calls the
 * declaring function directly; TL_REGISTER_ENTITY takes it.
 */
#include "core/model/SyncCommand.h"

namespace {
void declareSyncCommand(ManagedObjectModel& m)
{
    // The names equal those of the accessors in the class, so a rename has to be made in both
    // places.
    m.addEntity(QStringLiteral("SyncCommand"), {}, makeObject<SyncCommand>())
        .attribute(QStringLiteral("commandId"), AttributeType::Integer)
        .attribute(QStringLiteral("objectType"), AttributeType::Integer)
        .attribute(QStringLiteral("objectGID"), AttributeType::String)
        .attribute(QStringLiteral("objectXMLData"), AttributeType::String)
        .attribute(QStringLiteral("objectXMLDataType"), AttributeType::Integer)
        .attribute(QStringLiteral("revision"), AttributeType::Integer)
        .attribute(QStringLiteral("order"), AttributeType::Integer)
        .attribute(QStringLiteral("isPending"), AttributeType::Boolean)
        .toOne(QStringLiteral("user"), QStringLiteral("User"), QStringLiteral("syncCommands"));
    m.addEntity(QStringLiteral("CommonSettings"), {}, makeObject<CommonSettings>())
        .toOne(QStringLiteral("currentUser"), QStringLiteral("User"), QStringLiteral("reverseCommonSettingsCurrentUser"));
}
} // namespace

TL_REGISTER_ENTITY(declareSyncCommand)
