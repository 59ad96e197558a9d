#include "app/shell/ShellFacade.h"

#include "core/foundation/FSHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/SyncClientConfig.h"
#include "core/manager/FacadeModelAccess.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/DataAccessor.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/User.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QSysInfo>

namespace {
ShellFacade* gShell = nullptr;
}

ShellFacade* ShellFacade::shared()
{
    if (!gShell) {
        static LibraryShellFacade library;
        gShell = &library;
    }
    return gShell;
}

void ShellFacade::setShared(ShellFacade* facade)
{
    gShell = facade;
}

void ShellFacade::initSyncServiceConfig()
{
    SyncClientConfig c;
    // A stable identifier of this computer that does not expose the machine id itself.
    const QByteArray machine = QSysInfo::machineUniqueId();
    c.deviceIdentifier = machine.isEmpty() ? QString() : QString::fromLatin1(QCryptographicHash::hash(machine, QCryptographicHash::Sha256).toHex().left(32));
    c.deviceType = QStringLiteral("desktop");
    c.clientVersion = SyncClientConfig::kClientVersion;
    c.userAgent = SyncClientConfig::userAgentForVersion(QStringLiteral(TALLORA_VERSION));
    setSyncClientConfig(c);
}

namespace {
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

template <typename T>
std::vector<ObjectPtr> asObjects(const std::vector<std::shared_ptr<T>>& list)
{
    return std::vector<ObjectPtr>(list.begin(), list.end());
}
} // namespace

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
    TalloraManager* m = TalloraManager::existingSharedManager();
    DataAccessor* da = m ? m->dataAccessor() : nullptr;
    if (da && da->isStoreAvailable())
        return std::nullopt;
    if (da && da->storeOpenError())
        return da->storeOpenError();
    // Not even the data folder could be made ready.
    const QString folder = FSHelper::applicationDataDirectory();
    const bool folderIsAFile = QFileInfo(folder).exists() && !QFileInfo(folder).isDir();
    // Not a file in its way, so it could not be made: there is no store file yet.
    const QString message = fillPlaceholders(
        LSTR(folderIsAFile ? QStringLiteral("STORE_DATA_FOLDER_IS_FILE") : QStringLiteral("STORE_DATA_FOLDER_NOT_WRITABLE")), {folder});
    return Error(StoreErrorDomain, StoreErrorNoStore, message);
}
void LibraryShellFacade::saveBoolValueForHttpOrHttps() {}

static std::shared_ptr<User> currentUser()
{
    return TalloraManager::sharedManager()->getUser();
}

bool LibraryShellFacade::userHasPin()
{
    auto user = currentUser();
    return user && !user->protectionPassword().value_or(QString()).isEmpty();
}

bool LibraryShellFacade::userTouchIDEnabled()
{
    return facade_model::field(currentUser(), "touchIDEnabled").toBool();
}

bool LibraryShellFacade::isProtectionPasswordCorrect(const QString& pin)
{
    // The stored PIN is enciphered: compare with the user's deciphered one.
    auto user = currentUser();
    const QString stored = user ? user->protectionPassword().value_or(QString()) : QString();
    return !stored.isEmpty() && stored == pin;
}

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

QString LibraryShellFacade::gidOf(const ObjectPtr& o)
{
    auto s = std::dynamic_pointer_cast<SyncObject>(o);
    return s ? s->GID() : QString();
}

bool LibraryShellFacade::isInvestmentAccount(const ObjectPtr&) { return false; }

bool LibraryShellFacade::isLive(const ObjectPtr& o)
{
    auto s = std::dynamic_pointer_cast<SyncObject>(o);
    return s && !s->isDeleted();
}

void LibraryShellFacade::addObserver(const void* observer, const QString& event, Handler handler)
{
    TalloraManager::addObserver(observer, event, std::move(handler));
}

void LibraryShellFacade::removeObserver(const void* observer)
{
    TalloraManager::removeObserver(observer);
}
