// The provider-level users ("consumers") of the user, read back from the
// placeholder banks, and the Yodlee disconnect.
#include "core/manager/TalloraManager.h"

#include "core/foundation/TalloraEvents.h"
#include "core/model/Account.h"
#include "core/model/LinkedEntities.h"
#include "core/model/User.h"
#include "core/online/OnlineBankService.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// An empty id ends the credential lookup below without a login and the disconnect without any
// change.
QString yodleeServiceId()
{
    return OnlineBankServicesFactory::serviceIdForClass(QStringLiteral("YodleeBankService"));
}

QString saltEdgeServiceId()
{
    return OnlineBankServicesFactory::serviceIdForClass(QStringLiteral("SaltEdgeBankService"));
}

} // namespace

// Tries two sources in order: the JSON kept by the first user of the placeholder bank, then the
// service credentials of the user's real Yodlee bank users. Either output pointer may be null, and
// a null user just rules out the second source.
void TalloraManager::_getYodleeServiceConsumerCredentials(const std::shared_ptr<User>& user, QString* login, QString* password)
{
    QString foundLogin;
    QString foundPassword;
    const QString yodlee = yodleeServiceId();
    if (!yodlee.isEmpty()) {
        if (auto placeholder = onlineBankForOnlineBankingServiceId(yodlee, kOnlineBankDummyId)) {
            const auto users = placeholder->onlineBankUsers();
            if (!users.empty()) {
                // Malformed or missing JSON yields an empty object, so both strings come out empty
                // and the search goes on to the real banks.
                const QJsonObject o = QJsonDocument::fromJson(users.front()->providerFetchInfo().toUtf8()).object();
                foundLogin = o.value(QStringLiteral("loginName")).toString();
                foundPassword = o.value(QStringLiteral("passwordHash")).toString();
            }
        }
        if (foundLogin.isEmpty() && user) {
            for (const auto& bank : user->onlineBanks()) {
                if (bank->serviceId() != yodlee || bank->bankId() == kOnlineBankDummyId)
                    continue;
                for (const auto& bankUser : bank->onlineBankUsers()) {
                    auto service = OnlineBankServicesFactory::serviceByBankUser(bankUser);
                    const auto credentials = service ? service->serviceUserCredentials() : std::pair<QString, QString>{};
                    if (!credentials.first.isEmpty()) {
                        foundLogin = credentials.first;
                        foundPassword = credentials.second;
                        break;
                    }
                }
                // The break above leaves just the inner loop; this one stops the walk over the
                // banks, so the first login found wins.
                if (!foundLogin.isEmpty())
                    break;
            }
        }
    }
    // Login and password count as a pair: a password stored without a login is dropped rather than
    // returned alone.
    if (foundLogin.isEmpty())
        foundPassword.clear();
    if (login)
        *login = foundLogin;
    if (password)
        *password = foundPassword;
}

QString TalloraManager::getYodleeServiceConsumerLogin(const std::shared_ptr<User>& user)
{
    QString login;
    _getYodleeServiceConsumerCredentials(user, &login, nullptr);
    return login;
}

// Unlike the Yodlee lookup there is no fallback to real banks: without a placeholder user the
// result is an empty string.
QString TalloraManager::getSaltEdgeServiceConsumerId(const std::shared_ptr<User>& /*user*/)
{
    const QString saltEdge = saltEdgeServiceId();
    auto placeholder = saltEdge.isEmpty() ? nullptr : onlineBankForOnlineBankingServiceId(saltEdge, kOnlineBankDummyId);
    const auto users = placeholder ? placeholder->onlineBankUsers() : std::vector<std::shared_ptr<OnlineBankUser>>{};
    return users.empty() ? QString() : users.front()->userId();
}

QString TalloraManager::getOBServiceConsumerId(const std::shared_ptr<User>& user, const QString& serviceId)
{
    // Without this check an empty argument would equal the result of a failed service lookup and
    // be taken for that provider.
    if (serviceId.isEmpty())
        return {};
    if (serviceId == saltEdgeServiceId())
        return getSaltEdgeServiceConsumerId(user);
    if (serviceId == yodleeServiceId())
        return getYodleeServiceConsumerLogin(user);
    return {};
}

// Works from the bottom up: online accounts, then their bank user, then the bank, and the
// placeholder last. The early return comes before saving is disabled, so the disable and enable
// calls stay paired.
void TalloraManager::deleteYIConsumerAndDisconnectOBAccounts(const std::shared_ptr<User>& user, bool shouldPostNotification)
{
    const QString yodlee = yodleeServiceId();
    if (!user || yodlee.isEmpty())
        return;
    disableDataSaving();
    bool processedRealLogin = false;
    // The lists are copied here and in the loops below, so deleting entries does not disturb the
    // iteration.
    const auto banks = user->onlineBanks();
    for (const auto& bank : banks) {
        if (bank->serviceId() != yodlee || bank->bankId() == kOnlineBankDummyId)
            continue;
        const auto bankUsers = bank->onlineBankUsers();
        for (const auto& bankUser : bankUsers) {
            const auto onlineAccounts = bankUser->onlineBankAccounts();
            for (const auto& onlineAccount : onlineAccounts) {
                if (onlineAccount->isDeleted())
                    continue;
                // An online account linked to a local account is disconnected through that
                // account; one without a link is deleted directly.
                if (auto account = onlineAccount->account())
                    disconnectAccountFromOnlineBaniking(account, false);
                else
                    deleteOnlineBankAccount(onlineAccount);
            }
            // Rechecked because the steps above may already have removed the bank user; the same
            // holds for the bank below.
            if (!bankUser->isDeleted())
                deleteOnlineBankUser(bankUser);
            processedRealLogin = true;
        }
        if (!bank->isDeleted())
            deleteOnlineBank(bank);
    }
    // Removing the placeholder does not set processedRealLogin, so no event is posted when it was
    // all there was.
    if (auto placeholder = onlineBankForOnlineBankingServiceId(yodlee, kOnlineBankDummyId)) {
        const auto users = placeholder->onlineBankUsers();
        if (!users.empty())
            deleteOnlineBankUser(users.front());
        deleteOnlineBank(placeholder);
    }
    if (shouldPostNotification && processedRealLogin)
        postNotificationName(tallora_events::YIOBAccountsDisconnected, user);
    // Saving is enabled again before the single save that covers the whole disconnect.
    enableDataSaving();
    saveData();
}
