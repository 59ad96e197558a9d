/*
 * Passes online-banking calls from the subsystem interface on to the existing shared facade or to
 * a provider made for the bank login, and registers the configured providers at start-up. Records
 * arrive as general object pointers and are cast to the type needed; a wrong type turns into null
 * and the call then does nothing or answers empty. With no facade the forwarding calls likewise do
 * nothing.
 */
#include "core/online/OnlineBankingSubsystem.h"

#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/LinkedEntities.h"
#include "core/model/Transaction.h"
#include "core/model/User.h"
#include "core/online/OnlineBankService.h"
#include "core/online/yodlee/YodleeBankService.h"
#include "core/online/saltedge/SaltEdgeBankService.h"

namespace {

TalloraManager* facade()
{
    return TalloraManager::existingSharedManager();
}

} // namespace

void OnlineBankingCore::install()
{
    // Yodlee: only when its proxy and service id are configured.
    YodleeBankService::registerIfConfigured();
    // Salt Edge: offered only where the deployment configures its proxy and app credentials.
    if (SaltEdgeBankService::isConfigured())
        OnlineBankServicesFactory::registerServiceClass(QStringLiteral("SaltEdgeBankService"), [] { return std::make_shared<SaltEdgeBankService>(); });
    // Registering a provider feeds the prefixes already; this call covers the case where none was
    // registered, so the table's prefixes are set all the same.
    Transaction::setOnlineServicePrefixes(OnlineBankServicesFactory::servicesGIDPrefixes());
}

void OnlineBankingCore::syncAllOnlineBankUsersInfo()
{
    if (auto* f = facade())
        f->syncAllOnlineBankUsersInfo();
}

void OnlineBankingCore::syncAllOnlineBankAccounts()
{
    if (auto* f = facade())
        f->syncAllOnlineBankAccounts();
}

bool OnlineBankingCore::addDeletedOBTransactionID(const ObjectPtr& onlineBankAccount, const ObjectPtr& transaction)
{
    auto online = std::dynamic_pointer_cast<OnlineBankAccount>(onlineBankAccount);
    auto t = std::dynamic_pointer_cast<Transaction>(transaction);
    if (!online || !t)
        return false;
    // Comes before the list is changed, the order that the facade's edits of these records keep
    // too.
    online->saveObjectDataXML();
    return online->addDeletedOBTransactionID(t);
}

QString OnlineBankingCore::serviceByBankUser(const ObjectPtr& onlineBankUser)
{
    auto bankUser = std::dynamic_pointer_cast<OnlineBankUser>(onlineBankUser);
    auto bank = bankUser ? bankUser->onlineBank() : nullptr;
    // The prefix is a constant of the provider, so an instance found by id is enough and no
    // connection is rebuilt. A missing bank gives an empty id, which finds no provider.
    auto service = OnlineBankServicesFactory::serviceById(bank ? bank->serviceId() : QString());
    return service ? service->serviceGIDPrefix() : QString();
}

void OnlineBankingCore::learnTransactionCategory(const QString& /*service*/, const ObjectPtr& transaction)
{
    auto t = std::dynamic_pointer_cast<Transaction>(transaction);
    // Follows transaction, account, online account and bank login. A missing link passes null on,
    // for which the factory makes no provider, and nothing is taught.
    auto account = t ? t->account() : nullptr;
    auto online = account ? account->onlineBankAccount() : nullptr;
    if (auto service = OnlineBankServicesFactory::serviceByBankUser(online ? online->onlineUser() : nullptr))
        service->learnTransactionCategory(t);
}

void OnlineBankingCore::deleteOnlineBankAccount(const ObjectPtr& onlineBankAccount)
{
    if (auto* f = facade())
        f->deleteOnlineBankAccount(std::dynamic_pointer_cast<OnlineBankAccount>(onlineBankAccount));
}

QString OnlineBankingCore::getOBServiceConsumerId(const ObjectPtr& user, const QString& serviceId)
{
    auto* f = facade();
    return f ? f->getOBServiceConsumerId(std::dynamic_pointer_cast<User>(user), serviceId) : QString();
}
