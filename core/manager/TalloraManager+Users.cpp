// The current user, user switching, deletion, backup copies, local users and
// erasing all data.
#include "core/manager/TalloraManager.h"

#include "core/foundation/DateExt.h"
#include "core/foundation/FSHelper.h"
#include "core/foundation/LanguageSwitcherManager.h"
#include "core/foundation/Logging.h"
#include "core/manager/FacadeFiles.h"
#include "core/manager/FacadeModelAccess.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/foundation/TalloraEvents.h"
#include "core/model/AppSettings.h"
#include "core/model/DataAccessor.h"
#include "core/model/FetchHelper.h"
#include "core/model/SyncCommand.h"
#include "core/model/User.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/StoreSnapshot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>

using namespace tallora_events;

namespace {

// Finds, creates, switches and removes the users of the book and keeps the sync service in step
// with the current one. getUser is the centre: it takes the user named by the common settings,
// else the first user that does not sync, else makes one, and then sets up the sync service.
// Switching and deleting go through the same settings and announce the change by notification,
// while makeUserLocal turns a syncing user into a local one in place. m_monitor guards getUser and
// the remembered sync set-up, and m_dataAccessor may be null in many of these calls. Several paths
// end in saveData, but some, such as backupUser, change objects without saving them.
const QString kLastActiveUserIdKey = QStringLiteral("LAST_ACTIVE_USER_ID_KEY");
constexpr double kStartupUserSwitchedDelay = 0.2;

using facade_model::syncEnabled;
using facade_model::syncLogin;
using facade_model::syncUserId;

// Queued commands of a user that no longer syncs, deleted per main-loop turn.
constexpr int kDroppedCommandsPerSlice = 500;

const QString kDefaultDisplayedCurrencies = QStringLiteral("USD,EUR,GBP,AUD,CAD,JPY");
constexpr double kConfigureNewSettingsDelay = 0.1;

} // namespace

// ---------------------------------------------------------------------------
// Current user

std::shared_ptr<User> TalloraManager::getUser()
{
    // Held over the search and the creation, so two threads that both find no user cannot make
    // two. setupSyncServiceForUser takes the same monitor again further down, so it has to stay
    // re-entrant.
    std::lock_guard lock(m_monitor);
    if (!m_dataAccessor)
        return nullptr;
    auto common = getCommonSettings();
    std::shared_ptr<User> user = common ? common->currentUser() : nullptr;
    // The local user found here is returned but not written to the common settings. Only a newly
    // created user is recorded as current.
    if (!user)
        user = getLocalUser();
    // A secondary manager does not create a user, so there the result can be null.
    if (!user && !m_secondary) {
        user = createUser();
        if (user && common)
            common->setCurrentUser(user);
        // Starting categories are made only together with a new user; a user that was found keeps
        // what it has.
        if (auto reference = FacadeSubsystems::referenceData(); reference && user)
            reference->createInitialCategoriesForUser(user);
    }
    // An import's store steps ask for the user many times a record; its run
    // set the sync service up once as it began (the user cannot change
    // while it runs), as a sync update's slice does.
    if (!platform::isMainThread() || !(m_isImportingData || m_syncServiceSetUpHeld))
        setupSyncServiceForUser(user);
    return user;
}

// Makes a user whose default currency comes from the locale and is also put on the display list,
// then saves. Null means there is no accessor or the accessor made no user; a failed save is not
// reported to the caller.
std::shared_ptr<User> TalloraManager::createUser()
{
    if (!m_dataAccessor)
        return nullptr;
    auto user = m_dataAccessor->createUser();
    if (!user)
        return nullptr;
    if (auto settings = user->appSettings()) {
        const QString currency = localizedDefaultCurrency();
        settings->setDefaultCurrency(currency);
        settings->addCurrencyToDisplayList(currency);
        // The delayed call holds the settings weakly: if they are gone when it fires, nothing is
        // configured.
        std::weak_ptr<SyncObject> weak = settings;
        keep(m_clock->singleShot(kConfigureNewSettingsDelay, [this, weak] {
            if (auto s = weak.lock())
                configureAppSettings(s);
        }));
    }
    saveData();
    return user;
}

// Tells two cases apart: no value means that there are no users at all, an empty list that there
// are users but none syncs. A book with just a local user gives the empty list.
std::optional<std::vector<std::shared_ptr<User>>> TalloraManager::getSyncUsers()
{
    auto users = allUsers();
    if (users.empty())
        return std::nullopt;
    std::vector<std::shared_ptr<User>> out;
    for (const auto& u : users)
        if (syncEnabled(u))
            out.push_back(u);
    return out;
}

// The wanted login is lowercased once and then compared exactly with what syncLogin gives. The
// first match wins; null means that nobody has the login.
std::shared_ptr<User> TalloraManager::getUserWithSyncLogin(const QString& login)
{
    const QString wanted = login.toLower();
    for (const auto& u : allUsers())
        if (syncLogin(u) == wanted)
            return u;
    return nullptr;
}

// A user without a stored password does not match even an empty one: an optional without a value
// differs from an optional holding an empty string.
std::shared_ptr<User> TalloraManager::getUserWithSyncLogin(const QString& login, const QString& password)
{
    const QString wanted = login.toLower();
    for (const auto& u : allUsers())
        if (syncLogin(u) == wanted && facade_model::syncPassword(u) == std::optional<QString>(password))
            return u;
    return nullptr;
}

void TalloraManager::setupSyncServiceForUser(const std::shared_ptr<User>& user)
{
    auto sync = FacadeSubsystems::sync();
    if (!sync)
        return;
    sync->setSyncServiceVersion(1);
    // The locale is worked out again only when something it comes from
    // changed: the sync client, the user, the user's language or the stored
    // language choice. getUser calls this on every call.
    std::lock_guard lock(m_monitor);
    const auto settings = user ? user->appSettings() : nullptr;
    const QString selected = settings ? settings->currentSelectedLanguage() : QString();
    const quint64 choiceChanges = LanguageSwitcherManager::sharedManager()->choiceChangeCount();
    SyncSetUp& last = m_syncSetUp;
    // hasUser stands beside the weak pointer because an expired pointer locks to null and would
    // look like "no user". If the last user was destroyed and null is passed now, the pointers
    // agree but hasUser does not, so the locale is still worked out again.
    if (last.valid && last.sync.lock() == sync && last.hasUser == bool(user) && last.user.lock() == user
        && last.selectedLanguage == selected && last.languageChoiceChanges == choiceChanges)
        return;
    last = SyncSetUp{true, sync, user, bool(user), selected, choiceChanges};
    QString language = selected;
    // The user's own choice comes first, then the application's current language, then the
    // detected one, then English. The service therefore does not get an empty locale.
    if (language.isEmpty())
        language = LanguageSwitcherManager::sharedManager()->getCurrentLanguageCode();
    if (language.isEmpty())
        language = LanguageSwitcherManager::sharedManager()->autoDetectedLanguageCode();
    if (language.isEmpty())
        language = QStringLiteral("en");
    sync->setUserLocale(language);
}

// A null pointer or an object that is not AppSettings fails the cast and is passed over.
void TalloraManager::configureAppSettings(const std::shared_ptr<SyncObject>& settings)
{
    // Makes the default transaction-form options when the settings have none.
    if (auto s = std::dynamic_pointer_cast<AppSettings>(settings))
        s->configure();
}

// ---------------------------------------------------------------------------
// Switching

void TalloraManager::switchToUser(const std::shared_ptr<User>& user)
{
    // Sync is turned off while getUser still answers with the old user, and on again only after
    // the new one is recorded and announced. In another order the old user's sync state would be
    // judged from the new user. A null user is allowed and clears the current one, as deleteUser
    // does.
    auto sync = FacadeSubsystems::sync();
    if (syncEnabled(getUser()) && sync)
        sync->disableSync();
    if (auto common = getCommonSettings())
        common->setCurrentUser(user);
    {
        std::lock_guard lock(m_monitor);
        // Forgets the remembered set-up, so the locale is sent again even if the new user has the
        // same language.
        m_syncSetUp.valid = false;
    }
    setupSyncServiceForUser(user);
    postNotificationName(UserSwitched, user);
    if (syncEnabled(user) && sync)
        sync->enableSync();
    saveData();
}

// ---------------------------------------------------------------------------
// Deleting a user

bool TalloraManager::deleteUser(const std::shared_ptr<User>& user)
{
    // Returns false both for a missing user or accessor and for a save that failed after the
    // objects were already deleted from the context. UserDeleted is posted before the save, so it
    // does not mean that the deletion is on disk.
    if (!user || !m_dataAccessor)
        return false;
    auto sync = FacadeSubsystems::sync();
    // Done while the user still exists, because the login is read from it.
    if (!syncLogin(user).isEmpty() && sync)
        sync->invalidateAccessTokenForLogin(syncLogin(user));

    auto common = getCommonSettings();
    // The common settings must let go of the user before it is deleted. With no current user set,
    // the next getUser looks for a local user or creates one.
    if (common && common->currentUser() == user)
        switchToUser(nullptr);

    if (auto outputs = FacadeSubsystems::reportOutputs())
        for (const auto& d : facade_model::toMany(user, "dashboards"))
            outputs->deleteDashboard(d);
    auto budgets = FacadeSubsystems::budgets();
    if (budgets) {
        // Transfers go before the budgets they run between.
        budgets->deleteBudgetTransfersOfUser(user);
        for (const auto& b : facade_model::toMany(user, "budgets"))
            budgets->deleteBudget(b);
    }
    if (auto reference = FacadeSubsystems::referenceData()) {
        for (const auto& a : facade_model::toMany(user, "accounts"))
            reference->deleteAccount(a);
        for (const auto& g : facade_model::toMany(user, "groups"))
            reference->deleteAccountGroup(g);
    }
    // Whatever the subsystems above did not remove goes with the user by the
    // store's relationship rules.
    m_dataAccessor->deleteManagedObject(user);
    postNotificationName(UserDeleted, user);
    return saveData();
}

// ---------------------------------------------------------------------------
// Backup copy of a sync user

void TalloraManager::backupUser(const std::shared_ptr<User>& user)
{
    // Makes no second user: it renames this one and its objects, which frees the old login and
    // GIDs for a user loaded afresh. Nothing is saved here.
    if (!user)
        return;
    const QString login = syncLogin(user);
    QString candidate;
    QString dateText;
    // Draws again until no user has the candidate login. With login "ann" and number 417 the
    // result is "ann_backup_417_" plus the date text; without a login it starts at "backup_". The
    // date text of the last round is the one added to the GIDs below.
    do {
        dateText = stringValue(Date::now());
        const int number = static_cast<int>(QRandomGenerator::global()->bounded(1000));
        candidate = login.isEmpty() ? QStringLiteral("backup_%1_%2").arg(number).arg(dateText)
                                    : login + QStringLiteral("_backup_%1_%2").arg(number).arg(dateText);
    } while (getUserWithSyncLogin(candidate));
    facade_model::setField(user, "syncLogin", candidate);

    // Puts the date text at the end of the GID. Null and objects that are not SyncObject fail the
    // cast and stay as they are.
    auto append = [&dateText](const std::shared_ptr<ManagedObject>& o) {
        if (auto so = std::dynamic_pointer_cast<SyncObject>(o))
            so->setGID(so->GID() + dateText);
    };
    append(facade_model::appSettingsOf(user));
    for (const char* set : {"categories", "payees"})
        for (const auto& o : facade_model::toMany(user, set))
            append(o);
    for (const auto& account : facade_model::toMany(user, "accounts")) {
        append(account);
        // Transactions and schedules hang from the account, not from the user, so they are reached
        // through each account.
        for (const auto& t : facade_model::toMany(account, "transactionsHistory"))
            append(t);
        for (const auto& s : facade_model::toMany(account, "scheduledTransactions"))
            append(s);
    }
    for (const char* set : {"budgets", "customReports", "dashboards"})
        for (const auto& o : facade_model::toMany(user, set))
            append(o);
}

// ---------------------------------------------------------------------------
// Making a sync user local

QString TalloraManager::makeUserLocal(const std::shared_ptr<User>& user)
{
    // Returns the login the user had, which is cleared on the way; the result is empty for a null
    // user or one without a login.
    if (!user)
        return {};
    // Comes before the first change, so the copy holds the book as it was last saved with the user
    // still syncing.
    backupSqliteInBackground(QStringLiteral(".unsync_backup"));
    const QString login = syncLogin(user);
    // getLocalUser returns the first user that does not sync, so a second local user would make
    // the answer depend on fetch order. The older one is deleted, unless it is the very user being
    // converted.
    if (auto local = getLocalUser(); local && local != user)
        deleteUser(local);
    if (auto sync = FacadeSubsystems::sync())
        sync->invalidateAccessTokenForLogin(login);

    facade_model::setField(user, "syncEnabled", false);
    // The password is kept under the login: it goes before the login does.
    facade_model::setSyncPassword(user, std::nullopt);
    facade_model::setField(user, "syncLogin", QVariant());
    facade_model::setField(user, "syncOperationsEnabled", false);
    facade_model::setField(user, "syncRevision", 0);
    facade_model::setField(user, "syncMigrationState", 0);

    dropQueuedSyncCommandsOfUser(user);

    // Read before the field is set to 0 at the end; strip needs the old number.
    const qint64 userId = syncUserId(user);
    // Takes the sync login and the "number_" mark out of a GID, wherever they occur. With login
    // "ann" and user ID 42, "ann42_7" becomes "42_7" and then "7". A negative ID means that there
    // is no such mark to remove.
    auto strip = [&](QString gid) {
        if (!login.isEmpty())
            gid.remove(login);
        if (userId >= 0)
            gid.remove(QString::number(userId) + QLatin1Char('_'));
        return gid;
    };
    // Sorted by GID, so the order of renaming does not depend on the order the store returns.
    auto categories = facade_model::toMany<SyncObject>(user, "categories");
    std::sort(categories.begin(), categories.end(), [](const auto& a, const auto& b) { return a->GID() < b->GID(); });
    for (const auto& category : categories)
        category->setGID(strip(category->GID()));
    // Report filters refer to categories by GID, so they go through the same strip; otherwise they
    // would still name the old GIDs.
    if (auto reports = FacadeSubsystems::reports())
        reports->rewriteCategoryFilterGIDs(user, strip);

    facade_model::setField(user, "syncUserId", 0);
    return login;
}

// A long queue (a whole book waiting to go up) would hold the window: the
// commands go a slice per main-loop turn, each slice saved. A user that does
// not sync never sends them, and a kill leaves the rest for the next start.
void TalloraManager::dropQueuedSyncCommandsOfUser(const std::shared_ptr<User>& user)
{
    // Only a weak reference crosses to the next main-loop turn, so a user deleted meanwhile just
    // ends the work.
    std::weak_ptr<User> weak = user;
    QTimer::singleShot(0, [this, weak] {
        // Asked before a member is touched, because the manager may be gone when the timer fires.
        if (!isFacadeInstance(this))
            return;
        auto u = weak.lock();
        auto* context = m_dataAccessor ? m_dataAccessor->managedObjectContext() : nullptr;
        // A user that syncs again needs its queue, so the dropping stops, also between two slices.
        if (!u || !context || u->syncEnabled())
            return;
        // Saves held by other work (a join, an import) would leave the
        // deleted commands unsaved: wait for them.
        if (!isDataSavingEnabled()) {
            QTimer::singleShot(100, [this, u] {
                if (isFacadeInstance(this))
                    dropQueuedSyncCommandsOfUser(u);
            });
            return;
        }
        FetchRequest request(SyncCommand::entityName(), Predicate::compare(QStringLiteral("user"), Predicate::Eq, u));
        request.fetchLimit = kDroppedCommandsPerSlice;
        Error error;
        const auto commands = context->fetch<ManagedObject>(request, &error);
        for (const auto& command : commands)
            m_dataAccessor->deleteManagedObject(command);
        // A failed save ends the chain instead of fetching again at once; an empty fetch means
        // that the queue is done.
        if (commands.empty() || !saveData())
            return;
        // A full slice may have more behind it. With 1,200 commands the slices are 500, 500 and
        // 200, and the short one ends the chain; with exactly 1,000 a third, empty fetch ends it.
        if (commands.size() == size_t(kDroppedCommandsPerSlice))
            dropQueuedSyncCommandsOfUser(u);
    });
}

// ---------------------------------------------------------------------------
// Wiping the local user's data

void TalloraManager::deleteLocalUserData()
{
    // Empties the local user but keeps the user record and its settings object. The deletions are
    // not saved here.
    auto user = getLocalUser();
    if (!user)
        return;
    // Paired with enableNotifications at the end; an early return added in between would leave
    // notifications off.
    disableNotifications();
    // The accessor needs no check here: without one getLocalUser finds nobody and the method has
    // already returned.
    auto drop = [this](const std::shared_ptr<ManagedObject>& o) { m_dataAccessor->deleteManagedObject(o); };
    for (const char* set : {"customReports", "dashboards", "onlineBanks"})
        for (const auto& o : facade_model::toMany(user, set))
            drop(o);
    if (auto budgets = FacadeSubsystems::budgets())
        budgets->deleteBudgetTransfersOfUser(user);
    auto settings = facade_model::appSettingsOf(user);
    // The selection is cleared before the budgets go, so the settings do not point at a deleted
    // budget. selectedAccount is treated the same way before the accounts.
    facade_model::setToOne(settings, "selectedBudget", nullptr);
    for (const auto& o : facade_model::toMany(user, "budgets"))
        drop(o);
    facade_model::setToOne(settings, "selectedAccount", nullptr);
    for (const char* set : {"accounts", "groups", "categories", "payees"})
        for (const auto& o : facade_model::toMany(user, set))
            drop(o);
    // Every form option at every depth; the settings then make the defaults again.
    std::vector<std::shared_ptr<ManagedObject>> options = facade_model::toMany(settings, "customFormOptions");
    // The list grows while it is walked, so it is read by index: push_back may move the elements
    // and would invalidate iterators. Starting from A and B, with C below A, it becomes A, B, C.
    // Deleting begins only after the walk, while suboptions can still be reached from their
    // parents.
    for (size_t i = 0; i < options.size(); ++i)
        for (const auto& sub : facade_model::toMany(options[i], "suboptions"))
            options.push_back(sub);
    for (const auto& o : options)
        drop(o);
    // Must follow the deletions: with the old options still there, no defaults would be made.
    if (settings) {
        configureAppSettings(settings);
        facade_model::setField(settings, "appMode", 0);
    }
    enableNotifications();
}

// Uses the stored request template when there is one, else a plain request for the entity. A
// missing context gives an empty list.
std::vector<std::shared_ptr<User>> TalloraManager::allUsers()
{
    ManagedObjectContext* context = m_dataAccessor ? m_dataAccessor->managedObjectContext() : nullptr;
    if (!context)
        return {};
    auto request = DataAccessor::fetchRequestTemplate(QStringLiteral("fetchAllUsers"));
    Error error;
    auto users = context->fetch<User>(request ? *request : FetchRequest(User::entityName()), &error);
    // An empty result is normal in a new book, so it is logged only if the fetch also reported an
    // error.
    if (users.empty() && !error.domain.isEmpty())
        logMessage("General", LogLevel::Info, "getUser fetch request error: %@", error.message);
    return users;
}

// The first user that does not sync, in fetch order; null when every user syncs or there is none.
std::shared_ptr<User> TalloraManager::getLocalUser()
{
    for (const auto& user : allUsers())
        if (!syncEnabled(user))
            return user;
    return nullptr;
}

std::shared_ptr<CommonSettings> TalloraManager::getCommonSettings()
{
    return m_dataAccessor ? m_dataAccessor->getCommonSettings() : nullptr;
}

// An existing helper is kept and pointed at the new context, so pointers to it that others hold
// stay usable. deleteData calls this after the erase and before it posts its notifications.
void TalloraManager::bindFetchHelper()
{
    ManagedObjectContext* context = m_dataAccessor ? m_dataAccessor->managedObjectContext() : nullptr;
    if (!m_fetchHelper)
        m_fetchHelper = std::make_shared<FetchHelper>(context);
    else
        m_fetchHelper->setManagedObjectContext(context);
}

// ---------------------------------------------------------------------------
// Last active user

void TalloraManager::onUserSwitched(const Notification& n)
{
    // Remembers the sync user ID for the comparison at the next start. A switch to no user removes
    // the key, which is not the same as storing 0: a user made local has the ID 0.
    auto defaults = UserDefaults::standardUserDefaults();
    if (auto user = objectAs<User>(n.object))
        defaults->setInteger(syncUserId(user), kLastActiveUserIdKey);
    else
        defaults->removeObjectForKey(kLastActiveUserIdKey);
    defaults->synchronize();
}

void TalloraManager::scheduleUserSwitchedIfLastActiveUserChanged()
{
    auto user = getUser();
    auto defaults = UserDefaults::standardUserDefaults();
    // A missing key counts as a change. With 42 stored and a current ID of 42 nothing is posted;
    // with 0, or without a stored value, UserSwitched follows.
    if (defaults->hasKey(kLastActiveUserIdKey) && defaults->integerForKey(kLastActiveUserIdKey) == syncUserId(user))
        return;
    // The user is asked for again when the timer fires, so a switch during the delay is announced
    // correctly.
    keep(m_clock->singleShot(kStartupUserSwitchedDelay, [this] { postNotificationName(UserSwitched, getUser()); }));
}

void TalloraManager::startSyncThreadIfUserSyncs()
{
    auto user = getUser();
    if (!syncEnabled(user))
        return;
    if (auto sync = FacadeSubsystems::sync())
        sync->startSyncThreadForUser(user);
}

// Replaces one stored sort attribute by another and leaves other values alone, so running it again
// changes nothing. It does not save.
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

// The copy is SQLite's own backup of the saved book, its log included (a
// plain copy of the file would miss what the log still holds).
bool TalloraManager::backupSqlite(const QString& suffix)
{
    const QString source = DataAccessor::persistentStoreURL();
    const QString target = source + suffix;
    // An earlier copy with the same suffix is removed before the new one is written; if it cannot
    // be removed, the method gives up and leaves it.
    if (QFileInfo::exists(target) && !QFile::remove(target))
        return false;
    QString error;
    auto pinned = platform::PinnedStoreSnapshot::pin(source, &error);
    // Both steps report into the same error text, so the warning below carries the reason of
    // whichever failed.
    if (pinned && pinned->copyTo(target, &error))
        return true;
    logMessage("General", LogLevel::Warning, "Store copy to %@ failed: %@", target, error);
    return false;
}

// The snapshot is pinned on the calling thread and only the copying goes to the pool, so changes
// the caller makes afterwards are not in the copy. A failure is logged, not returned.
void TalloraManager::backupSqliteInBackground(const QString& suffix)
{
    const QString source = DataAccessor::persistentStoreURL();
    QString error;
    std::shared_ptr<platform::PinnedStoreSnapshot> pinned = platform::PinnedStoreSnapshot::pin(source, &error);
    if (!pinned) {
        logMessage("General", LogLevel::Warning, "Store copy of %@ failed: %@", source, error);
        return;
    }
    // The task shares ownership of the pinned snapshot, which therefore lives until the copy has
    // ended.
    QThreadPool::globalInstance()->start([pinned, target = source + suffix] {
        QString why;
        if (!pinned->copyTo(target, &why))
            logMessage("General", LogLevel::Warning, "Store copy to %@ failed: %@", target, why);
    });
}

// ---------------------------------------------------------------------------
// Erasing all data

void TalloraManager::deleteData()
{
    deleteData(nullptr);
}

void TalloraManager::deleteData(const std::function<void()>& completion)
{
    // Searches and the sync thread are stopped first, since both work on the store that is about
    // to be erased.
    if (m_cancelAllSearches)
        m_cancelAllSearches();
    if (auto sync = FacadeSubsystems::sync())
        sync->stopSyncThreadForUser(getUser());

    // Needs an accessor: unlike many methods here, this one uses it unchecked.
    m_dataAccessor->deleteData(completion);
    // Comes before the notifications, so that observers who query through the helper reach the
    // accessor's present context.
    bindFetchHelper();

    postNotificationName(AllDataDeleted, nullptr);
    // getLocalUser is used because getUser would create a user here. The notification carries null
    // when no local user is left.
    postNotificationName(UserSwitched, getLocalUser());
    saveData();
    resetWrongPasswordAttemptCountLeft();

    const QString images = FSHelper::applicationImagesDirectory();
    if (QFileInfo::exists(images) && !QDir(images).removeRecursively())
        logMessage("General", LogLevel::Info, "Can't remove images directory. %@", images);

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
    if (!sync || !syncEnabled(user))
        return;
    std::weak_ptr<User> weakUser = user;
    // A user without a stored password is checked with an empty one. The answer may come after the
    // user is gone, so it is held weakly and the handler can receive null.
    sync->authorizeSyncAccountEmail(syncLogin(user).toLower(), facade_model::syncPassword(user).value_or(QString()), [this, weakUser](SyncCredentialCheck answer) {
        onSyncCredentialCheck(answer, weakUser.lock());
    });
}

void TalloraManager::onSyncCredentialCheck(SyncCredentialCheck answer, const std::shared_ptr<User>& user)
{
    // Only the service's explicit "wrong login or password" means that the
    // password was changed elsewhere. No answer, a server error or any other
    // code means "try later": the user stays signed in.
    if (answer != SyncCredentialCheck::WrongCredentials)
        return;
    logMessage("Sync", LogLevel::Warning, "Sync password change detected.");
    // Logs out before posting, so the notification follows a finished call to the service.
    if (auto s = FacadeSubsystems::sync())
        s->logOutFromSyncAccount();
    postNotificationName(LogoutSyncPasswordChanged, user);
}

void TalloraManager::makeCurrentUserLocal()
{
}
