// Bank login secrets travel sealed under the sync account's key: another
// installation signed in to the account opens them, one outside it does not.
#include "SyncTestDevices.h"
#include "core/model/LinkedEntities.h"
#include "core/model/OnlineBankSecrets.h"
#include "core/model/StoredSecrets.h"
#include "platform/crypto/SecretStore.h"

#include <QJsonObject>

namespace account_sealed_secrets_test {
namespace {

using platform::crypto::SecretStore;

const QString kLoginKey = QStringLiteral("clear-login-key-71");
const QString kLoginState = QStringLiteral("{\"session\":\"s-71\"}");
const QString kAccountState = QStringLiteral("{\"cursor\":\"c-71\"}");

class AccountSealedSecretsTest : public synctest::TwoDeviceSuite {
public:
    AccountSealedSecretsTest() : TwoDeviceSuite(QStringLiteral("sealed-secrets")) {}

    // This process plays another computer: its own installation key, and no
    // account key until its own sign-in brings one.
    void becomeAnotherInstallation()
    {
        QString keyId;
        stored_secrets::accountKey(login, &keyId);
        SecretStore::shared().remove(QStringLiteral("account-seal-id/") + login);
        if (!keyId.isEmpty())
            SecretStore::shared().remove(QStringLiteral("account-seal-key/") + keyId);
        SecretStore::shared().remove(QStringLiteral("online-banking-secrets-key"));
        stored_secrets::forgetAccountKeys();
        online_secrets::forgetInstallationKey();
    }
};

TEST_F(AccountSealedSecretsTest, ALoginMadeBeforeTheAccountKeyWasKnownOpensOnTheOtherDevice)
{
    becomeAnotherInstallation();
    startDevice(folderA);
    auto bank = facade->createOnlineBankForUser(user, QStringLiteral("scripted.bank"), QStringLiteral("b-71"), QStringLiteral("Main bank"));
    auto bankLogin = facade->createOnlineBankUserForBank(bank, QStringLiteral("login-71"), kLoginKey);
    bankLogin->setProviderFetchInfo(kLoginState);
    auto online = facade->createOnlineBankAccountForBankUser(bankLogin);
    online->setProviderFetchInfo(kAccountState);
    ASSERT_TRUE(facade->saveData());
    // No cycle has run: only this installation's key is at hand.
    EXPECT_TRUE(bankLogin->loginHash().startsWith(QStringLiteral("tlsec1:")));

    syncUntilQuiet();
    // The first cycle brought the account's key: the login went up under it.
    for (const QString& stored : {bankLogin->loginHash(), bankLogin->onlineDataFetchInfo(), online->onlineDataFetchInfo()})
        EXPECT_TRUE(stored.startsWith(QStringLiteral("tlsec2:"))) << stored.toStdString();
    EXPECT_EQ(bankLogin->providerLoginHash(), kLoginKey);
    const QJsonObject objects = s_server->account(login).value("objects").toObject();
    const QString sent = objects.value(bankLogin->GID()).toObject().value("plain").toString();
    EXPECT_TRUE(sent.contains(QStringLiteral("tlsec2:"))) << sent.toStdString();
    EXPECT_FALSE(sent.contains(kLoginKey));

    const QString gid = bankLogin->GID(), accountGid = online->GID();
    bankLogin.reset();
    online.reset();
    bank.reset();
    becomeAnotherInstallation();
    startDevice(folderB);
    syncUntilQuiet();
    auto there = std::dynamic_pointer_cast<OnlineBankUser>(facade->fetchSyncObjectWithGID(gid));
    auto thereAccount = std::dynamic_pointer_cast<OnlineBankAccount>(facade->fetchSyncObjectWithGID(accountGid));
    ASSERT_TRUE(there && thereAccount);
    EXPECT_EQ(there->providerLoginHash(), kLoginKey);
    EXPECT_EQ(there->providerFetchInfo(), kLoginState);
    EXPECT_EQ(thereAccount->providerFetchInfo(), kAccountState);
    // A computer outside the account holds no key for them.
    becomeAnotherInstallation();
    EXPECT_TRUE(online_secrets::isUnreadable(there->loginHash()));
    EXPECT_EQ(online_secrets::open(there->loginHash()), std::nullopt);
}

TEST_F(AccountSealedSecretsTest, TheAccountKeyIsDerivedAndKeptNotTheRecordKey)
{
    becomeAnotherInstallation();
    EXPECT_TRUE(stored_secrets::rememberAccountRecordKey(login, QStringLiteral("record-key-1")));
    EXPECT_FALSE(stored_secrets::rememberAccountRecordKey(login, QStringLiteral("record-key-1")));  // known: nothing written again
    QString keyId;
    const QByteArray key = stored_secrets::accountKey(login, &keyId);
    ASSERT_EQ(key.size(), 32);
    EXPECT_FALSE(key.contains("record-key-1"));
    // After a restart it comes back from the secret store.
    stored_secrets::forgetAccountKeys();
    EXPECT_EQ(stored_secrets::accountKey(login), key);
    EXPECT_EQ(stored_secrets::accountKeyWithId(keyId), key);
    // A login of a user that does not sync seals under the installation's key.
    EXPECT_TRUE(online_secrets::seal(kLoginKey).startsWith(QStringLiteral("tlsec1:")));
    const QString sealed = online_secrets::seal(kLoginKey, login);
    EXPECT_TRUE(sealed.startsWith(QStringLiteral("tlsec2:") + keyId + QLatin1Char(':')));
    EXPECT_EQ(online_secrets::open(sealed), kLoginKey);
    EXPECT_EQ(online_secrets::resealForAccount(sealed, login), std::nullopt);  // already under the account's key
    // Another record key (the account was made again) gives another key.
    EXPECT_TRUE(stored_secrets::rememberAccountRecordKey(login, QStringLiteral("record-key-2")));
    EXPECT_NE(stored_secrets::accountKey(login), key);
    EXPECT_EQ(online_secrets::open(sealed), kLoginKey);  // the older key still opens what it sealed
    EXPECT_TRUE(online_secrets::resealForAccount(sealed, login).has_value());
}

} // namespace

} // namespace account_sealed_secrets_test
