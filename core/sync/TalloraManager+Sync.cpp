// The sync account on the facade: checks, sign-up, log-in, password change,
// log-out (keeping or deleting the synced user), making a synced user local,
// and the two requests to send objects again. Every call to the service runs
// on a worker; its answer comes back on the main thread, where the store is
// changed. An answer that arrives after the facade closed is dropped.
#include "core/foundation/Logging.h"
#include "core/foundation/TLDefaultsStorage.h"
#include "core/manager/FacadeModelAccess.h"
#include "core/manager/SyncJoinedBook.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/AccountGroup.h"
#include "core/model/AppSettings.h"
#include "core/model/StoredSecrets.h"
#include "core/model/SyncCommand.h"
#include "core/model/SyncObject.h"
#include "core/model/User.h"
#include "core/sync/client/SyncService.h"
#include "core/sync/engine/SyncCommitQueue.h"
#include "core/sync/engine/SyncEngine.h"
#include "platform/foundation/MainThread.h"

#include <QThreadPool>
#include <algorithm>
#include <map>

namespace {

QString accountLogin(const QString& email)
{
    return email.trimmed().toLower();
}

// Runs work on a worker and answer(result) on the main thread while the
// facade that asked still exists.
template <typename Result>
void onWorker(TalloraManager* facade, std::function<Result()> work, std::function<void(Result)> answer)
{
    QThreadPool::globalInstance()->start([facade, work = std::move(work), answer = std::move(answer)] {
        Result result = work();
        platform::performOnMainThread([facade, answer, result = std::move(result)] {
            if (TalloraManager::isFacadeInstance(facade) && answer)
                answer(result);
        });
    });
}

struct PreflightAnswer {
    OptionalError error;
    qint64 serverUserId = -1;
};

// The checks a log-in makes with the service before anything changes here:
// the account exists, the password works, and the account's id.
PreflightAnswer preflight(const QString& login, const QString& password, const QString& language)
{
    PreflightAnswer out;
    auto client = SyncService::syncServiceWithVersion(1, language);
    bool exists = false;
    if ((out.error = client->checkAccountExistanceLogin(login, exists)))
        return out;
    if ((out.error = client->checkUserAuthorityWithLogin(login, password)))
        return out;
    out.error = SyncService::sharedSyncService().getUserSyncIdLogin(login, password, out.serverUserId);
    // The account's key must be here before the join seals bank logins with it.
    QString recordKey;
    if (!out.error && !SyncService::sharedSyncService().accountRecordKeyLogin(login, password, recordKey))
        stored_secrets::rememberAccountRecordKey(login, recordKey);
    return out;
}

} // namespace

bool TalloraManager::isSyncEnabled()
{
    auto user = getUser();
    return user && user->syncEnabled();
}

bool TalloraManager::isDataSyncUploadNeededForUser(const std::shared_ptr<User>& user)
{
    return user && user->syncCommandsCount() > 0;
}

void TalloraManager::checkSyncAccountEmailExistance(const QString& email, std::function<void(bool)> done)
{
    const QString login = accountLogin(email);
    onWorker<bool>(
        this,
        [login] {
            bool exists = false;
            return !SyncService::sharedSyncService().checkAccountExistanceLogin(login, exists) && exists;
        },
        std::move(done));
}

void TalloraManager::sendPasswordForSyncAccount(const QString& email, std::function<void(bool)> done)
{
    onWorker<bool>(
        this, [email] { return !SyncService::sharedSyncService().requestForgotenPasswordForLogin(email); }, std::move(done));
}

void TalloraManager::authorizeSyncAccountEmail(const QString& email, const QString& password, std::function<void(OptionalError)> done)
{
    const QString login = accountLogin(email);
    onWorker<OptionalError>(
        this, [login, password] { return SyncService::sharedSyncService().checkUserAuthorityWithLogin(login, password); }, std::move(done));
}

namespace {

// A number the service answers for an account, with its error.
void askAccountNumber(TalloraManager* facade, std::function<OptionalError(qint64&)> ask, std::function<void(OptionalError, qint64)> done)
{
    using Answer = std::pair<OptionalError, qint64>;
    onWorker<Answer>(
        facade,
        [ask] {
            qint64 value = 0;
            auto error = ask(value);
            return Answer(error, value);
        },
        [done](Answer a) {
            if (done)
                done(a.first, a.second);
        });
}

} // namespace

void TalloraManager::getSyncAccountRevision(const QString& email, const QString& password, std::function<void(OptionalError, qint64)> done)
{
    const QString login = accountLogin(email);
    askAccountNumber(
        this,
        [login, password](qint64& value) {
            int revision = 0;
            auto error = SyncService::sharedSyncService().getAccountRevisionLogin(login, password, revision);
            value = revision;
            return error;
        },
        std::move(done));
}

void TalloraManager::getSyncAccountServerAppVersion(const QString& email, const QString& password,
                                                    std::function<void(OptionalError, qint64)> done)
{
    askAccountNumber(
        this, [email, password](qint64& value) { return SyncService::sharedSyncService().getClientAppVersionLogin(email, password, value); },
        std::move(done));
}

void TalloraManager::canLogInToSyncAccountEmail(const QString& email, const QString& password,
                                                std::function<void(OptionalError, int, std::shared_ptr<User>)> done)
{
    const QString login = accountLogin(email);
    auto existing = getUserWithSyncLogin(login);
    auto languageOwner = existing ? existing : getUser();
    auto settings = languageOwner ? std::dynamic_pointer_cast<AppSettings>(facade_model::appSettingsOf(languageOwner)) : nullptr;
    const QString language = settings ? settings->currentSelectedLanguage() : QString();
    std::weak_ptr<User> weak = existing;
    onWorker<PreflightAnswer>(
        this, [login, password, language] { return preflight(login, password, language); },
        [done, weak](PreflightAnswer a) {
            auto user = weak.lock();
            if (a.error) {
                if (done)
                    done(a.error, -1, nullptr);
                return;
            }
            // A local user of an older account under the same address is not this account's.
            if (user && a.serverUserId != user->syncUserId())
                user.reset();
            if (done)
                done(std::nullopt, 1, user);
        });
}

void TalloraManager::createSyncAccountEmail(const QString& email, const QString& password, const QString& question1,
                                            const QString& answer1, const QString& question2, const QString& answer2,
                                            std::function<void(OptionalError)> done)
{
    const QString login = accountLogin(email);
    if (auto users = getSyncUsers()) {
        for (const auto& user : *users)
            if (user->syncLogin() == login)
                backupUser(user);
        saveData();
    }
    onWorker<OptionalError>(
        this,
        [=] { return SyncService::sharedSyncService().createAccountWithLogin(login, password, question1, answer1, question2, answer2); },
        [this, done](OptionalError error) {
            if (!error) {
                postNotificationName(tallora_events::SyncAccountCreated, nullptr);
                TLDefaultsStorage::saveLocaleSendedToSyncService(false);
            }
            if (done)
                done(error);
        });
}

void TalloraManager::logInToSyncAccountEmail(const QString& email, const QString& password, std::function<void(OptionalError)> done)
{
    const QString login = accountLogin(email);
    auto existing = getUserWithSyncLogin(login);
    auto languageOwner = existing ? existing : getUser();
    auto settings = languageOwner ? std::dynamic_pointer_cast<AppSettings>(facade_model::appSettingsOf(languageOwner)) : nullptr;
    const QString language = settings ? settings->currentSelectedLanguage() : QString();
    onWorker<PreflightAnswer>(
        this,
        [login, password, language] {
            SyncService::sharedSyncService().setSyncServiceVersion(1);
            return preflight(login, password, language);
        },
        [this, login, password, done](PreflightAnswer a) {
            if (a.error) {
                if (done)
                    done(a.error);
                return;
            }
            // Nothing above changed the store; from here one save holds the switch.
            disableDataSaving();
            auto existingNow = getUserWithSyncLogin(login);
            std::shared_ptr<User> user;
            if (existingNow && existingNow->syncUserId() == a.serverUserId) {
                user = existingNow;
                user->setSyncPassword(password);
            } else {
                if (existingNow)
                    backupUser(existingNow);
                user = m_dataAccessor ? m_dataAccessor->createUserWithSyncLogin(login, password) : nullptr;
                if (user) {
                    if (auto s = user->appSettings())
                        s->setDefaultCurrency(localizedDefaultCurrency());
                }
            }
            if (!user) {
                enableDataSaving();
                if (done)
                    done(Error(TLErrorDomain, 1, QStringLiteral("ERR_SYNC_LOGIN")));
                return;
            }
            user->setSyncEnabled(true);
            user->setSyncUserId(a.serverUserId);
            user->setSyncMigrationState(0);
            TLDefaultsStorage::saveLocaleSendedToSyncService(false);
            enableDataSaving();
            switchToUser(user);
            if (auto group = hiddenGroup())
                postNotificationName(tallora_events::AccountGroupCreated, group);
            saveData();
            if (done)
                done(std::nullopt);
        });
}

void TalloraManager::setUserSyncPassword(const QString& password, std::function<void(OptionalError)> done)
{
    auto user = getUser();
    if (!user || !user->syncEnabled()) {
        if (done)
            done(Error(TLErrorDomain, 1, QStringLiteral("ERR_SYNC_LOGIN")));
        return;
    }
    const QString login = user->syncLogin();
    const QString old = user->syncPassword().value_or(QString());
    std::weak_ptr<User> weak = user;
    // Until the answer is stored, the sync thread's refusals of the old
    // password are this change's doing.
    std::weak_ptr<SyncEngine> engine = SyncEngine::shared();
    if (auto e = engine.lock())
        e->ownPasswordChangeBegan();
    onWorker<OptionalError>(
        this, [login, old, password] { return SyncService::sharedSyncService().changePasswordForUser(login, old, password); },
        [this, weak, engine, password, done](OptionalError error) {
            // The new password is stored only once the service took it.
            if (auto u = weak.lock(); u && !error) {
                u->setSyncPassword(password);
                saveData();
            }
            if (auto e = engine.lock())
                e->ownPasswordChangeEnded();
            if (done)
                done(error);
        });
}

void TalloraManager::logOutFromSyncAccount()
{
    logMessage("Sync", LogLevel::Info, "Log out from sync accont '%@'", facade_model::syncLogin(getUser()));
    auto local = getLocalUser();
    switchToUser(local);
    saveData();
    postNotificationName(tallora_events::UserSettingsTransactionWithdrawDepositChanged, local ? facade_model::appSettingsOf(local) : nullptr);
}

void TalloraManager::syncCancelCurrentSyncAndLogOut()
{
    disableDataSaving();
    auto user = getUser();
    const QString login = user ? user->syncLogin() : QString();
    if (user && user->syncEnabled() && sync_join::holdsJoinedBook(login)) {
        // The user being filled holds the book this computer moved into the
        // account: it becomes the local user again (the emptied one goes).
        // What takes time (the store's backup copy, deleting the queue, the
        // sync thread leaving its request) goes on after this answer, on a
        // worker and in slices; the user stays, so a late call of the thread
        // finds it.
        if (auto engine = SyncEngine::shared()) {
            engine->disableSyncForUser(user);
            engine->cancelAllSyncThreads();
        }
        makeUserLocal(user);
        switchToUser(user);
        enableDataSaving();
        saveData();
        sync_join::forgetJoinedBook(login);
        return;
    }
    logOutFromSyncAccount();
    // The thread of the user must have ended before the user goes: a late
    // call of it then finds nobody to work for.
    if (auto engine = SyncEngine::shared())
        engine->stopAllSyncThreadsAndWait();
    if (user && user->syncEnabled())
        deleteUser(user);
    enableDataSaving();
    saveData();
}

bool TalloraManager::desyncUser(const std::shared_ptr<User>& user)
{
    if (!user || user->syncLogin().isEmpty())
        return false;
    if (auto engine = SyncEngine::shared())
        engine->disableSyncForUser(user);
    makeUserLocal(user);
    switchToUser(user);
    return true;
}

void TalloraManager::forceSyncLatestObjects(qint64 count)
{
    auto user = getUser();
    if (!user || user->syncLogin().isEmpty() || count <= 0)
        return;
    // Per entity kind, the newest objects by creation date.
    std::map<QString, std::vector<std::shared_ptr<SyncObject>>> byKind;
    for (const QString& gid : allGIDsForUser(user)) {
        auto object = fetchSyncObjectWithGID(gid);
        if (object && object->entity())
            byKind[object->entity()->name()].push_back(object);
    }
    for (auto& [kind, objects] : byKind) {
        std::stable_sort(objects.begin(), objects.end(), [](const auto& a, const auto& b) {
            return a->objectCreationDate().value_or(Date()) > b->objectCreationDate().value_or(Date());
        });
        for (qint64 i = 0; i < qint64(objects.size()) && i < count; ++i)
            if (!m_objectsGIDsToForceResync.contains(objects[size_t(i)]->GID()))
                m_objectsGIDsToForceResync << objects[size_t(i)]->GID();
    }
    if (auto engine = SyncEngine::shared())
        engine->queue().syncOnPasswordProtectionChanged();
}

void TalloraManager::resyncMissingObjectsForUser(const std::shared_ptr<User>& user)
{
    if (!user || user->syncLogin().isEmpty())
        return;
    if (auto engine = SyncEngine::shared())
        engine->addLoginToResyncMissing(user->syncLogin());
}
