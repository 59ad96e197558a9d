// Writes bank logins where the program looks for its data, so that a walk can
// press the refresh button of accounts already linked to a bank-data
// aggregator's test service, without going through the connect screens:
//
//   tallora_walk_bank_logins yodlee CONSUMER PASSWORD ITEM ACCOUNT_ID NAME CLASS
//   tallora_walk_bank_logins saltedge CUSTOMER_SECRET LOGIN_SECRET LOGIN_ID ACCOUNT_ID NAME
//
// CLASS is the account's entity ("BankChequeAccount", "InvestmentAccount").
// Each call adds one login with one linked account and nothing fetched yet;
// the secrets are sealed as the connect screens seal them, so the secret
// store of the session must be the one the program later runs with. The
// providers' addresses come from the same configuration as the program's.
#include "core/foundation/FSHelper.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/LinkedEntities.h"
#include "core/model/User.h"
#include "core/online/saltedge/SaltEdgeBankService.h"
#include "core/online/yodlee/YodleeBankService.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

namespace {

int usage()
{
    std::fputs("usage: tallora_walk_bank_logins yodlee CONSUMER PASSWORD ITEM ACCOUNT_ID NAME CLASS\n"
               "       tallora_walk_bank_logins saltedge CUSTOMER_SECRET LOGIN_SECRET LOGIN_ID ACCOUNT_ID NAME\n",
               stderr);
    return 2;
}

std::shared_ptr<TLAccount> newAccount(TalloraManager& facade, const std::shared_ptr<User>& user, const QString& entity, const QString& name,
                                      const QString& currency)
{
    return facade.createAccountOfClass(entity, user, name, QString(), 0.0, currency, 1, 0, true, false, {}, true, QString(), {}, std::nullopt,
                                       true);
}

// The login's bank, the login with its sealed fetch information, and the
// account linked to the provider's account id.
bool link(TalloraManager& facade, const std::shared_ptr<User>& user, const std::shared_ptr<TLAccount>& account, const QString& serviceId,
          const QString& bankId, const QString& bankName, const QString& loginId, const QString& loginHash, const QString& fetchInfo,
          const QString& accountId)
{
    if (!account || fetchInfo.isEmpty())
        return false;
    auto bank = facade.onlineBankForOnlineBankingServiceId(serviceId, bankId);
    if (!bank)
        bank = facade.createOnlineBankForUser(user, serviceId, bankId, bankName);
    auto bankUser = facade.createOnlineBankUserForBank(bank, loginId, loginHash);
    bankUser->setProviderFetchInfo(fetchInfo);
    auto online = facade.createOnlineBankAccountForBankUser(bankUser);
    online->setAccountId(accountId);
    online->setAccount(account);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tallora"));
    QCoreApplication::setApplicationName(QStringLiteral("macTallora"));
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    QDir().mkpath(FSHelper::applicationDataDirectory());

    TalloraManager* facade = TalloraManager::sharedManager();
    auto user = facade->getUser();
    if (!user) {
        std::fprintf(stderr, "No user could be made in %s.\n", qPrintable(FSHelper::applicationDataDirectory()));
        return 1;
    }
    bool linked = false;
    if (args.first() == QLatin1String("yodlee") && args.size() == 7) {
        auto connection = std::make_shared<YIBankConnectionInfo>();
        connection->consLogin = args[1];
        connection->consPassword = args[2];
        connection->itemId = args[3];
        auto account = newAccount(*facade, user, args[6], args[5], QStringLiteral("USD"));
        linked = link(*facade, user, account, YodleeBankService::classServiceId(), QStringLiteral("101"), QStringLiteral("First Test Bank"), args[3],
                      args[3], YodleeBankService().onlineDataFetchInfoForConnection(connection), args[4]);
    } else if (args.first() == QLatin1String("saltedge") && args.size() == 6) {
        auto connection = std::make_shared<SaltEdgeBankConnectionInfo>();
        connection->customerSecret = args[1];
        connection->loginSecret = args[2];
        auto account = newAccount(*facade, user, QStringLiteral("BankChequeAccount"), args[5], QStringLiteral("EUR"));
        linked = link(*facade, user, account, SaltEdgeBankService::serviceIdentifier(), QStringLiteral("fakebank_xf"), QStringLiteral("Fake Bank"),
                      args[3], args[2], SaltEdgeBankService().onlineDataFetchInfoForConnection(connection), args[4]);
    } else {
        return usage();
    }
    if (!linked) {
        std::fputs("The login could not be written (is the provider configured?).\n", stderr);
        return 1;
    }
    facade->saveData();
    std::printf("Bank login written to %s.\n", qPrintable(FSHelper::applicationDataDirectory()));
    TalloraManager::destroySharedManagerForTesting();
    return 0;
}
