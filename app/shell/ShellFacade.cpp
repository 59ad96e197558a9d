#include "app/shell/ShellFacade.h"

#include "core/foundation/SyncClientConfig.h"
#include "core/manager/TalloraManager.h"

#include <QCryptographicHash>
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

// The store and the model are not wired into the shell yet: a first run with
// an empty book, no PIN and nothing to migrate.
bool LibraryShellFacade::isNeedMigration() { return false; }
void LibraryShellFacade::migrateWithCompletion(std::function<void(bool)> done)
{
    if (done)
        done(true);
}
void LibraryShellFacade::startFacade() { TalloraManager::sharedManager(); }
void LibraryShellFacade::saveBoolValueForHttpOrHttps() {}
bool LibraryShellFacade::userHasPin() { return false; }
bool LibraryShellFacade::isProtectionPasswordCorrect(const QString&) { return true; }
std::vector<ObjectPtr> LibraryShellFacade::userAccounts() { return {}; }
std::vector<ObjectPtr> LibraryShellFacade::userBudgets() { return {}; }
ObjectPtr LibraryShellFacade::selectedAccount() { return selectedAccount_; }
void LibraryShellFacade::setSelectedAccount(const ObjectPtr& a) { selectedAccount_ = a; }
ObjectPtr LibraryShellFacade::selectedBudget() { return selectedBudget_; }
void LibraryShellFacade::setSelectedBudget(const ObjectPtr& b) { selectedBudget_ = b; }
bool LibraryShellFacade::saveData() { return TalloraManager::sharedManager()->saveData(); }
QString LibraryShellFacade::gidOf(const ObjectPtr&) { return {}; }
bool LibraryShellFacade::isInvestmentAccount(const ObjectPtr&) { return false; }
bool LibraryShellFacade::isLive(const ObjectPtr& o) { return o != nullptr; }

void LibraryShellFacade::addObserver(const void* observer, const QString& event, Handler handler)
{
    TalloraManager::addObserver(observer, event, std::move(handler));
}

void LibraryShellFacade::removeObserver(const void* observer)
{
    TalloraManager::removeObserver(observer);
}
