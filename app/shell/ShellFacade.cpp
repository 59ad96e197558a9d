/*
 * Carries the shell's questions and commands to the data library, so the shell can work with plain
 * object handles instead of the library's types. shared() gives out one facade for the whole
 * process, the library's own unless another was set. Its methods look up the current user at each
 * call and cast the handles back before they forward the work. Hashing a pin is the slow part: it
 * runs on a worker and its answer comes back on the main thread. The versions in ShellFacade
 * itself are fallbacks for a facade that lacks the feature.
 */
#include "app/shell/ShellFacade.h"

#include "core/foundation/FSHelper.h"
#include "core/foundation/PinVerifier.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/SyncClientConfig.h"
#include "core/manager/FacadeModelAccess.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/DataAccessor.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/User.h"
#include "core/planning/TalloraManagerST.h"
#include "platform/foundation/MainThread.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QPointer>
#include <QSysInfo>
#include <QThreadPool>
#include <algorithm>

namespace {
// Does not own the facade: an object given to setShared must live as long as it is set here.
ShellFacade* gShell = nullptr;
}

ShellFacade* ShellFacade::shared()
{
    // The library's facade is made only when it is first needed, so one set before the first call
    // keeps it from being built at all.
    if (!gShell) {
        static LibraryShellFacade library;
        gShell = &library;
    }
    return gShell;
}

void ShellFacade::setShared(ShellFacade* facade)
{
    // Setting null is allowed and brings the library's facade back at the next call of shared().
    gShell = facade;
}

void ShellFacade::initSyncServiceConfig()
{
    SyncClientConfig c;
    // A stable identifier of this computer that does not expose the machine id itself.
    const QByteArray machine = QSysInfo::machineUniqueId();
    // The hash has 64 hex digits, of which the first 32 are kept. A computer without a machine id
    // gets an empty identifier, because the hash of empty data would be the same on every such
    // computer.
    c.deviceIdentifier = machine.isEmpty() ? QString() : QString::fromLatin1(QCryptographicHash::hash(machine, QCryptographicHash::Sha256).toHex().left(32));
    c.deviceType = QStringLiteral("desktop");
    c.clientVersion = SyncClientConfig::kClientVersion;
    c.userAgent = SyncClientConfig::userAgentForVersion(QStringLiteral(TALLORA_VERSION));
    setSyncClientConfig(c);
}

namespace {
// Adapts the migration helper's delegate interface to a single callback, so callers need no
// delegate class of their own. The callback may be empty.
class MigrationCompletion : public MigrationHelperDelegate {
public:
    explicit MigrationCompletion(std::function<void(bool)> done) : done_(std::move(done)) {}
    void migrationHelperDidCompleteMigration(bool success) override
    {
        if (done_)
            done_(success);
    }

private:
    std::function<void(bool)> done_;
};

// Copies the list with each pointer converted to the base type. The objects themselves stay
// shared, so a change made through the result shows in the library's own objects.
template <typename T>
std::vector<ObjectPtr> asObjects(const std::vector<std::shared_ptr<T>>& list)
{
    return std::vector<ObjectPtr>(list.begin(), list.end());
}
} // namespace

// More than a question: it can move files, so it has to come before anything opens the store.
bool LibraryShellFacade::isNeedMigration()
{
    // A store that an old version kept in the documents folder moves in first,
    // so that it is migrated behind the migration window like any other.
    TalloraManager::moveAppFilesToHiddenPlace();
    return MigrationHelper::isNeedMigration();
}

void LibraryShellFacade::migrateWithCompletion(std::function<void(bool)> done)
{
    MigrationHelper::migrateWithDelegate(std::make_shared<MigrationCompletion>(std::move(done)));
}

void LibraryShellFacade::startFacade() { TalloraManager::sharedManager(); }

std::optional<Error> LibraryShellFacade::storeOpenError()
{
    // Asks only for a manager that already exists and does not create one. Without a manager the
    // method falls through to the folder messages, so it gives a sensible answer only after
    // startFacade.
    TalloraManager* m = TalloraManager::existingSharedManager();
    DataAccessor* da = m ? m->dataAccessor() : nullptr;
    if (da && da->isStoreAvailable())
        return std::nullopt;
    // The accessor's own error is more exact than the folder messages below, so it is preferred.
    if (da && da->storeOpenError())
        return da->storeOpenError();
    // Not even the data folder could be made ready.
    const QString folder = FSHelper::applicationDataDirectory();
    // True when something that is not a folder stands at the path, which calls for a different
    // text than a folder that could not be made.
    const bool folderIsAFile = QFileInfo(folder).exists() && !QFileInfo(folder).isDir();
    // Not a file in its way, so it could not be made: there is no store file yet.
    const QString message = fillPlaceholders(
        LSTR(folderIsAFile ? QStringLiteral("STORE_DATA_FOLDER_IS_FILE") : QStringLiteral("STORE_DATA_FOLDER_NOT_WRITABLE")), {folder});
    return Error(StoreErrorDomain, StoreErrorNoStore, message);
}
void LibraryShellFacade::saveBoolValueForHttpOrHttps() {}

// Looked up anew at every call and not kept, so the facade follows a switch of user. It can be
// null.
static std::shared_ptr<User> currentUser()
{
    return TalloraManager::sharedManager()->getUser();
}

bool LibraryShellFacade::userHasPin()
{
    auto user = currentUser();
    return user && user->hasProtectionPassword();
}

bool LibraryShellFacade::userTouchIDEnabled()
{
    return facade_model::field(currentUser(), "touchIDEnabled").toBool();
}

namespace {

// Runs work on a worker, then answer(result) on the main thread while the
// context object still exists.
void onWorker(QObject* context, std::function<bool()> work, std::function<void(bool)> answer)
{
    // The guard turns null when the context object is destroyed, and the answer is then dropped.
    // It is tested on the main thread, just before the call, and the worker only carries it along.
    // A null context means the answer is never given.
    QPointer<QObject> guard(context);
    QThreadPool::globalInstance()->start([guard, work = std::move(work), answer = std::move(answer)] {
        const bool result = work();
        platform::performOnMainThread([guard, answer, result] {
            if (guard && answer)
                answer(result);
        });
    });
}

} // namespace

void LibraryShellFacade::checkProtectionPassword(const QString& pin, QObject* context, std::function<void(bool)> done)
{
    // The verifier is read here, on the main thread; only the hashing moves.
    auto user = currentUser();
    const QString verifier = user ? user->protectionVerifier() : QString();
    // Pin and verifier are captured by value, so the worker never touches the user object.
    onWorker(context, [pin, verifier] { return pin_verifier::matches(pin, verifier); },
             [done = std::move(done)](bool matches) {
                 // The count is reset before done runs, so a caller that reads it there sees the
                 // fresh value. A wrong pin counts nothing down here; that is left to the caller.
                 if (matches)
                     TalloraManager::sharedManager()->resetWrongPasswordAttemptCountLeft();
                 if (done)
                     done(matches);
             });
}

void LibraryShellFacade::setProtectionPassword(const QString& pin, QObject* context, std::function<void(bool)> done)
{
    // onWorker passes back only a bool, so the derived text travels in this shared string. The
    // worker writes it before the answer is posted and the main thread reads it afterwards, so no
    // lock is needed.
    auto verifier = std::make_shared<QString>();
    onWorker(
        context,
        [pin, verifier] {
            *verifier = pin_verifier::derive(pin);
            // An empty verifier stands for a failed derivation.
            return !verifier->isEmpty();
        },
        [verifier, done = std::move(done)](bool made) {
            // After a failed derivation nothing is stored, so an existing password stays as it
            // was. Storing is part of the answer: if the context object goes away first, the new
            // password is not saved either.
            const bool saved = made && TalloraManager::sharedManager()->setUserProtectionPassword(*verifier);
            if (done)
                done(saved);
        });
}

bool LibraryShellFacade::removeProtectionPassword()
{
    return TalloraManager::sharedManager()->disableUserProtectionPassword();
}

void LibraryShellFacade::checkSyncAccountEmailExistance(const QString& email, std::function<void(bool)> done)
{
    TalloraManager::sharedManager()->checkSyncAccountEmailExistance(email, std::move(done));
}

void LibraryShellFacade::sendPasswordForSyncAccount(const QString& email, std::function<void(bool)> done)
{
    TalloraManager::sharedManager()->sendPasswordForSyncAccount(email, std::move(done));
}

// The accounts come in the library's order; sideBarAccounts is the one that sorts them for
// display. No user gives an empty list.
std::vector<ObjectPtr> LibraryShellFacade::userAccounts()
{
    auto user = currentUser();
    return user ? asObjects(user->accounts()) : std::vector<ObjectPtr>();
}

std::vector<ObjectPtr> LibraryShellFacade::userBudgets()
{
    auto user = currentUser();
    return user ? asObjects(user->budgets()) : std::vector<ObjectPtr>();
}

// The selection lives in the user's settings record, so it follows a switch of user.
ObjectPtr LibraryShellFacade::selectedAccount()
{
    return facade_model::toOne<ManagedObject>(facade_model::appSettingsOf(currentUser()), "selectedAccount");
}

// Null, or an object that is no ManagedObject, is passed on as null by the cast.
void LibraryShellFacade::setSelectedAccount(const ObjectPtr& a)
{
    facade_model::setToOne(facade_model::appSettingsOf(currentUser()), "selectedAccount", std::dynamic_pointer_cast<ManagedObject>(a));
}

ObjectPtr LibraryShellFacade::selectedBudget()
{
    return facade_model::toOne<ManagedObject>(facade_model::appSettingsOf(currentUser()), "selectedBudget");
}

void LibraryShellFacade::setSelectedBudget(const ObjectPtr& b)
{
    facade_model::setToOne(facade_model::appSettingsOf(currentUser()), "selectedBudget", std::dynamic_pointer_cast<ManagedObject>(b));
}
bool LibraryShellFacade::saveData() { return TalloraManager::sharedManager()->saveData(); }

// An object that is no SyncObject has no identifier here and gets an empty string.
QString LibraryShellFacade::gidOf(const ObjectPtr& o)
{
    auto s = std::dynamic_pointer_cast<SyncObject>(o);
    return s ? s->GID() : QString();
}

bool LibraryShellFacade::isInvestmentAccount(const ObjectPtr& o) { return bool(std::dynamic_pointer_cast<InvestmentAccount>(o)); }

// Null, an object of another kind and a deleted one all count as not live, so one call settles
// whether a kept handle can still be used.
bool LibraryShellFacade::isLive(const ObjectPtr& o)
{
    auto s = std::dynamic_pointer_cast<SyncObject>(o);
    return s && !s->isDeleted();
}

// The observer's address is what ties the calls together: removal has to be given the same pointer
// that was used here.
void LibraryShellFacade::addObserver(const void* observer, const QString& event, Handler handler)
{
    TalloraManager::addObserver(observer, event, std::move(handler));
}

void LibraryShellFacade::removeObserver(const void* observer)
{
    TalloraManager::removeObserver(observer);
}

// ---- Menus, alerts and the quit check -------------------------------------

void ShellFacade::removeObserverForEvent(const void* observer, const QString&)
{
    // A bus that cannot remove one event drops them all; the caller observes again.
    removeObserver(observer);
}

// The fallback reports the error before it returns, so a caller must be ready for the callback
// during its own call.
void ShellFacade::refreshOnlineBankAccount(const ObjectPtr&, std::function<void(const Error&)> error)
{
    if (error)
        error(Error(QStringLiteral("OnlineBankErrorDomain"), 3, QStringLiteral("No online banking.")));
}

// Answers no connection at once, so a caller waiting for the answer is not left hanging.
void ShellFacade::isInternetAvailableWithMaxTimeout(std::function<void(bool)> completion)
{
    if (completion)
        completion(false);
}

// Replaces the fallback that drops all of the observer's events: the others stay in place here,
// and the caller need not observe again.
void LibraryShellFacade::removeObserverForEvent(const void* observer, const QString& event)
{
    TalloraManager::removeObserver(observer, event);
}

ObjectPtr LibraryShellFacade::currentUserObject()
{
    // The leading :: picks the helper of this source file, even where the class has a member of
    // the same name.
    return ::currentUser();
}

QString LibraryShellFacade::syncLogin()
{
    return facade_model::syncLogin(::currentUser());
}

bool LibraryShellFacade::isDataSyncUploadNeededForUser()
{
    return TalloraManager::sharedManager()->isDataSyncUploadNeededForUser(::currentUser());
}

void LibraryShellFacade::logOutFromSyncAccount() { TalloraManager::sharedManager()->logOutFromSyncAccount(); }
void LibraryShellFacade::forceSyncLatestObjects(qint64 count) { TalloraManager::sharedManager()->forceSyncLatestObjects(count); }
void LibraryShellFacade::resyncMissingObjectsForUser() { TalloraManager::sharedManager()->resyncMissingObjectsForUser(::currentUser()); }
void LibraryShellFacade::desyncUser() { TalloraManager::sharedManager()->desyncUser(::currentUser()); }
void LibraryShellFacade::logAllData() { TalloraManager::sharedManager()->logAllData(); }
QString LibraryShellFacade::systemInformationString() { return TalloraManager::sharedManager()->systemInformationString(); }

void LibraryShellFacade::deleteScheduledTransactionHandler(const ObjectPtr& scheduled)
{
    // Without the scheduled transactions part the request is dropped without a word to the caller.
    auto st = FacadeSubsystems::scheduledTransactions();
    if (st)
        st->deleteScheduledTransactionHandler(scheduled);
}

void LibraryShellFacade::setNeedToShowLowBudget(bool on) { TalloraManager::sharedManager()->setNeedToShowLowBudget(on); }

bool LibraryShellFacade::currentUserHasAtLeast50TransactionsAndAtLeastOneOfThemIs14DaysOldAndUserIsNotLoggedWithSyncAccount()
{
    return TalloraManager::sharedManager()->currentUserHasAtLeast50TransactionsAndAtLeastOneOfThemIs14DaysOldAndUserIsNotLoggedWithSyncAccount();
}

bool LibraryShellFacade::isDismissButtonWasPressedInTalloraIsAvailableOnManyPlatformsAlert()
{
    return TalloraManager::sharedManager()->isDismissButtonWasPressedInTalloraIsAvailableOnManyPlatformsAlert();
}

void LibraryShellFacade::setDismissButtonWasPressedInTalloraIsAvailableOnManyPlatformsAlert(bool pressed)
{
    TalloraManager::sharedManager()->setDismissButtonWasPressedInTalloraIsAvailableOnManyPlatformsAlert(pressed);
}

void LibraryShellFacade::increaseTransactionsCountLimitValueForShowingTalloraIsAvailableOnManyPlatformsAlertByNextCountOfTransactions(qint64 n)
{
    TalloraManager::sharedManager()->increaseTransactionsCountLimitValueForShowingTalloraIsAvailableOnManyPlatformsAlertByNextCountOfTransactions(n);
}

void LibraryShellFacade::refreshOnlineBankAccount(const ObjectPtr& account, std::function<void(const Error&)> error)
{
    auto a = std::dynamic_pointer_cast<TLAccount>(account);
    // Null or an object that is no account is sent to the fallback, so the caller still hears an
    // error instead of waiting for one. The early return matters, because the callback has been
    // moved away by then.
    if (!a) {
        ShellFacade::refreshOnlineBankAccount(account, std::move(error));
        return;
    }
    TalloraManager::sharedManager()->refreshOnlineBankAccount(a, nullptr, std::move(error));
}

QString LibraryShellFacade::getOBServiceConsumerId(const ObjectPtr& user, const QString& serviceId)
{
    // An empty string stands for online banking not being there. The user is handed on as a plain
    // object, without a cast here.
    auto ob = FacadeSubsystems::onlineBanking();
    return ob ? ob->getOBServiceConsumerId(user, serviceId) : QString();
}

void LibraryShellFacade::isInternetAvailableWithMaxTimeout(std::function<void(bool)> completion)
{
    TalloraManager::sharedManager()->isInternetAvailableWithMaxTimeout(std::move(completion));
}
