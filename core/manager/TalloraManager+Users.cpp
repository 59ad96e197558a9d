// The current user, user switching, deletion, backup copies, local users and
// erasing all data.
#include "core/manager/TalloraManager.h"

#include "core/foundation/FSHelper.h"
#include "core/foundation/Logging.h"
#include "core/manager/FacadeFiles.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/TalloraEvents.h"
#include "core/model/DataAccessor.h"
#include "core/model/SyncCommand.h"
#include "core/model/User.h"
#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

using namespace tallora_events;

namespace {

const QString kLastActiveUserIdKey = QStringLiteral("LAST_ACTIVE_USER_ID_KEY");
constexpr double kStartupUserSwitchedDelay = 0.2;

// The user's sync fields, read by name so that a store written by any model
// version answers (a missing field reads as off / empty / 0).
bool userSyncEnabled(const std::shared_ptr<User>& user)
{
    return user && user->valueForKey(QStringLiteral("syncEnabled")).toBool();
}

QString userSyncLogin(const std::shared_ptr<User>& user)
{
    return user ? user->valueForKey(QStringLiteral("syncLogin")).toString() : QString();
}

QString userSyncPassword(const std::shared_ptr<User>& user)
{
    return user ? user->valueForKey(QStringLiteral("syncPassword")).toString() : QString();
}

qint64 userSyncUserId(const std::shared_ptr<User>& user)
{
    return user ? user->valueForKey(QStringLiteral("syncUserId")).toLongLong() : 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Current user

std::shared_ptr<User> TalloraManager::getUser()
{
    std::lock_guard lock(m_monitor);
    if (!m_dataAccessor)
        return nullptr;
    auto common = getCommonSettings();
    std::shared_ptr<User> user = common ? common->currentUser() : nullptr;
    if (!user)
        user = getLocalUser();
    return user;
}

std::vector<std::shared_ptr<User>> TalloraManager::allUsers()
{
    ManagedObjectContext* context = m_dataAccessor ? m_dataAccessor->managedObjectContext() : nullptr;
    if (!context)
        return {};
    auto request = DataAccessor::fetchRequestTemplate(QStringLiteral("fetchAllUsers"));
    Error error;
    auto users = context->fetch<User>(request ? *request : FetchRequest(User::entityName()), &error);
    if (users.empty() && !error.domain.isEmpty())
        logMessage("General", 2, "getUser fetch request error: %@", error.message);
    return users;
}

std::shared_ptr<User> TalloraManager::getLocalUser()
{
    for (const auto& user : allUsers())
        if (!userSyncEnabled(user))
            return user;
    return nullptr;
}

std::shared_ptr<CommonSettings> TalloraManager::getCommonSettings()
{
    return m_dataAccessor ? m_dataAccessor->getCommonSettings() : nullptr;
}

void TalloraManager::bindFetchHelper()
{
    // The query helper arrives with the model's users part; until then
    // queries go through the accessor's context directly.
}

// ---------------------------------------------------------------------------
// Last active user

void TalloraManager::onUserSwitched(const Notification& n)
{
    auto defaults = UserDefaults::standardUserDefaults();
    if (auto user = objectAs<User>(n.object))
        defaults->setInteger(userSyncUserId(user), kLastActiveUserIdKey);
    else
        defaults->removeObjectForKey(kLastActiveUserIdKey);
    defaults->synchronize();
}

void TalloraManager::scheduleUserSwitchedIfLastActiveUserChanged()
{
    auto user = getUser();
    auto defaults = UserDefaults::standardUserDefaults();
    if (defaults->hasKey(kLastActiveUserIdKey) && defaults->integerForKey(kLastActiveUserIdKey) == userSyncUserId(user))
        return;
    keep(m_clock->singleShot(kStartupUserSwitchedDelay, [this] { postNotificationName(UserSwitched, getUser()); }));
}

void TalloraManager::startSyncThreadIfUserSyncs()
{
    auto user = getUser();
    if (!userSyncEnabled(user))
        return;
    if (auto sync = FacadeSubsystems::sync())
        sync->startSyncThreadForUser(user);
}

void TalloraManager::normalizeScheduledHistorySortAttributes()
{
    for (const auto& user : allUsers()) {
        auto settings = user->valueForKey(QStringLiteral("appSettings")).value<ObjectPtr>();
        auto object = std::dynamic_pointer_cast<ManagedObject>(settings);
        if (object && object->valueForKey(QStringLiteral("scheduledTransactionsHistorySortAttr")).toString() == QStringLiteral("executeDate"))
            object->setValueForKey(QStringLiteral("scheduledTransactionsHistorySortAttr"), QStringLiteral("firstWaitingExecuteDate"));
    }
}

// ---------------------------------------------------------------------------
// Store file copy

bool TalloraManager::backupSqlite(const QString& suffix)
{
    const QString source = DataAccessor::persistentStoreURL();
    const QString target = source + suffix;
    if (QFileInfo::exists(target) && !QFile::remove(target))
        return false;
    return QFile::copy(source, target);
}

// ---------------------------------------------------------------------------
// Erasing all data

void TalloraManager::deleteData()
{
    deleteData(nullptr);
}

void TalloraManager::deleteData(const std::function<void()>& completion)
{
    if (m_cancelAllSearches)
        m_cancelAllSearches();
    if (auto sync = FacadeSubsystems::sync())
        sync->stopSyncThreadForUser(getUser());

    m_dataAccessor->deleteData(completion);
    bindFetchHelper();

    postNotificationName(AllDataDeleted, nullptr);
    postNotificationName(UserSwitched, getLocalUser());
    saveData();
    resetWrongPasswordAttemptCountLeft();

    const QString images = FSHelper::applicationImagesDirectory();
    if (QFileInfo::exists(images) && !QDir(images).removeRecursively())
        logMessage("General", 2, "Can't remove images directory. %@", images);

    // Only files the application itself left in its own data and cache
    // folders go. The documents folder is the user's own on this platform:
    // nothing in it is ours to delete.
    if (auto import = FacadeSubsystems::import()) {
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        facade_files::removeFilesWithExtensions({FSHelper::applicationDataDirectory(), cache},
                                                import->allowedExtensionFromAllImporters());
    }
}

// ---------------------------------------------------------------------------
// Stored password check

void TalloraManager::checkSyncPasswordChange()
{
    auto sync = FacadeSubsystems::sync();
    auto user = getUser();
    if (!sync || !userSyncEnabled(user))
        return;
    std::weak_ptr<User> weakUser = user;
    sync->authorizeSyncAccountEmail(userSyncLogin(user).toLower(), userSyncPassword(user), [this, weakUser](SyncCredentialCheck answer) {
        // Only the service's explicit "wrong login or password" means that the
        // password was changed elsewhere. No answer, a server error or any
        // other code means "try later": the user stays signed in.
        if (answer != SyncCredentialCheck::WrongCredentials)
            return;
        logMessage("Sync", 1, "Sync password change detected.");
        if (auto s = FacadeSubsystems::sync())
            s->logOutFromSyncAccount();
        postNotificationName(LogoutSyncPasswordChanged, weakUser.lock());
    });
}

void TalloraManager::makeCurrentUserLocal()
{
}
