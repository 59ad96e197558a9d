#include "core/model/User.h"

namespace {
void declareUser(ManagedObjectModel& m)
{
    m.addEntity(QStringLiteral("User"), QStringLiteral("SyncObject"), makeObject<User>())
        .toMany(QStringLiteral("accounts"), QStringLiteral("Account"), QStringLiteral("user"), DeleteRule::Cascade)
        .toMany(QStringLiteral("budgets"), QStringLiteral("Budget"), QStringLiteral("user"), DeleteRule::Cascade)
        .toMany(QStringLiteral("categories"), QStringLiteral("Category"), QStringLiteral("user"), DeleteRule::Cascade)
        .toMany(QStringLiteral("payees"), QStringLiteral("Payee"), QStringLiteral("user"), DeleteRule::Cascade)
        .toMany(QStringLiteral("tags"), QStringLiteral("Tag"), QStringLiteral("user"), DeleteRule::Cascade)
        .toMany(QStringLiteral("syncCommands"), QStringLiteral("SyncCommand"), QStringLiteral("user"), DeleteRule::Cascade)
        .toOne(QStringLiteral("reverseCommonSettingsCurrentUser"), QStringLiteral("CommonSettings"), QStringLiteral("currentUser"));
}
} // namespace

TL_REGISTER_ENTITY(declareUser)
