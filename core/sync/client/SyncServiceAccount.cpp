// Tokens and the account actions of the sync client.
#include "core/sync/client/SyncService.h"

#include "core/foundation/MD5Addition.h"
#include "platform/foundation/Configuration.h"

namespace {

// Two levels of token drive these calls. requestToken obtains the application token, and
// authRequest uses it to sign and encrypt a log-in; the answer becomes a token per login, which
// later calls sign with accountSignature and use as their encryption key. Both kinds are cached
// until they expire or are invalidated, and m_lock guards the cache while the network calls run
// outside it. An empty optional means success, and output arguments are filled on that path.
const QString kNoToken = QStringLiteral("ZEPHlink could not obtain a security token.");
const QString kWrongVersion = QStringLiteral("ZEPHlink received wrong version call.");

// A setting that is not configured comes back as an empty string, so signatures and arguments are
// still built and the gap shows up in the service's answer, not here.
QString setting(const QString& key)
{
    return platform::configurationValue(key).value_or(QString());
}

// Gives one spelling to a login, so "  Ann " and "ann" reach the service, and the token cache, as
// the same text. Callers apply it themselves; accessToken uses the login exactly as passed.
QString lowered(const QString& login)
{
    return login.trimmed().toLower();
}

} // namespace

QString SyncService::applicationSignature(const QString& appToken)
{
    return stringFromMD5(QStringLiteral("%1,%2,%3").arg(appToken, setting(sync_config::ApplicationId), setting(sync_config::ApplicationSecret)));
}

QString SyncService::accountSignature(const SyncCallActionToken& accessToken)
{
    return stringFromMD5(QStringLiteral("%1,%2,%3").arg(accessToken.token, setting(sync_config::ApplicationId)).arg(accessToken.accountId));
}

// After this the next call that needs a token asks the service again, for the application token as
// well as for each login.
void SyncService::invalidateAccessTokens()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_appToken = SyncCallActionToken();
    m_usersTokensDict.clear();
}

// Forgets one login and keeps the application token. The text must match the one the token was
// stored under, since the map compares it exactly.
void SyncService::invalidateAccessTokenForLogin(const QString& login)
{
    if (login.isNull())
        return;
    std::lock_guard<std::mutex> lock(m_lock);
    m_usersTokensDict.remove(login);
}

// Makes sure m_appToken holds a usable token: a cached one that has not expired ends the call at
// once, otherwise GetToken is asked. Two threads that both find it stale may each ask, and the
// later answer stays.
std::optional<Error> SyncService::requestToken()
{
    if (m_version != 1)
        return syncError(kNoToken, kSyncErrorContent);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_appToken.token.isEmpty() && !m_appToken.isExpired())
            return std::nullopt;
        // The stale token goes before the call, so a failed GetToken leaves an empty token behind,
        // not an expired one.
        m_appToken = SyncCallActionToken();
    }
    const QString appKey = setting(sync_config::ApplicationKey);
    QVariantMap args{
        {QStringLiteral("AppId"), setting(sync_config::ApplicationId)},
        {QStringLiteral("Hash"), stringFromMD5(appKey)},
        {QStringLiteral("Password"), stringFromMD5(QStringLiteral("%1,%2").arg(setting(sync_config::ApplicationSecret), appKey))},
    };
    // The lock is already released here; holding it would make each thread that needs a token wait
    // for this network call.
    SyncCallActionResult r = execAction(QStringLiteral("GetToken"), args);
    if (auto e = r.error())
        return e;
    const QString token = r.valueForElement(QStringLiteral("Token"));
    if (token.isEmpty())
        return syncError(kNoToken, kSyncErrorContent);
    std::lock_guard<std::mutex> lock(m_lock);
    m_appToken.token = token;
    // Expire is a span counted from now, not a date: "3600" means now plus 3600. Text that is not
    // a number reads as 0, which puts the expiry at this very moment.
    m_appToken.expireDate = Date::now().dateByAddingTimeInterval(r.valueForElement(QStringLiteral("Expire")).toLongLong());
    return std::nullopt;
}

// Runs requestToken, then copies the text under the lock, because another thread may replace
// m_appToken meanwhile. On an error the caller's string is left as it was.
std::optional<Error> SyncService::appTokenText(QString& token)
{
    if (auto e = requestToken())
        return e;
    std::lock_guard<std::mutex> lock(m_lock);
    token = m_appToken.token;
    return std::nullopt;
}

// Sends the log-in itself and touches no cache, so the caller decides whether the answer is kept.
SyncCallActionResult SyncService::authRequest(const QString& login, const QString& password, const QString& appToken)
{
    // The application token serves twice: it goes into the signature and it is the key for the
    // encrypted fields, so both must come from the same token.
    const QString key = appToken;
    QVariantMap args{
        {QStringLiteral("Token"), applicationSignature(appToken)},
        {QStringLiteral("Email"), encryptString(login, key)},
        {QStringLiteral("Password"), encryptString(password, key)},
        {QStringLiteral("DeviceId"), encryptString(validatedDeviceId(login), key)},
        {QStringLiteral("DeviceType"), encryptString(m_deviceType, key)},
        {QStringLiteral("Locale"), encryptString(userLocale(), key)},
        {QStringLiteral("AppVersion"), encryptString(QString::number(m_appVersion), key)},
    };
    return execAction(QStringLiteral("Auth"), args);
}

// Looks in the cache first, then logs in and stores the result. The cache is keyed by login alone;
// the password takes part only once Auth is really sent.
std::optional<Error> SyncService::requestAccessTokenForLogin(const QString& login, const QString& password, SyncCallActionToken& token)
{
    if (m_version != 1)
        return syncError(kNoToken, kSyncErrorContent);
    QString appToken;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_usersTokensDict.constFind(login);
        if (it != m_usersTokensDict.cend() && !it->token.isEmpty() && !it->isExpired()) {
            token = *it;
            return std::nullopt;
        }
    }
    // A failed application token makes the log-in fail at the service.
    (void)appTokenText(appToken);
    // The error of appTokenText was dropped above, so a cancel has to be looked for here;
    // otherwise it would go on into Auth and could be reported as a failed log-in.
    if (SyncCancellation::isCurrentThreadCancelled())
        return SyncCallActionResult::cancelled().connectionError;
    SyncCallActionResult r = authRequest(login, password, appToken);
    if (auto e = r.error())
        return e;
    const QString access = r.valueForElement(QStringLiteral("AccessToken"));
    if (access.isEmpty())
        return syncError(kNoToken, kSyncErrorContent);
    SyncCallActionToken fresh;
    fresh.token = access;
    fresh.expireDate = Date::now().dateByAddingTimeInterval(r.valueForElement(QStringLiteral("Expire")).toLongLong());
    // The record key arrives encrypted with the user's password. If it does not decipher, the
    // log-in still succeeds with an empty key, so code that encrypts records must check it first,
    // as uploadToken does.
    fresh.encryptionKey = decryptString(r.valueForElement(QStringLiteral("EncryptionKey")), password).value_or(QString());
    fresh.accountId = r.valueForElement(QStringLiteral("AccountId")).toLongLong();
    {
        // The lock is taken again just for the insert, which replaces an expired entry of the same
        // login.
        std::lock_guard<std::mutex> lock(m_lock);
        m_usersTokensDict.insert(login, fresh);
    }
    token = fresh;
    return std::nullopt;
}

std::optional<Error> SyncService::accessToken(const QString& login, const QString& password, SyncCallActionToken& token)
{
    return requestAccessTokenForLogin(login, password, token);
}

// Success does not promise a key: the string is empty when the service's key could not be
// deciphered with this password.
std::optional<Error> SyncService::accountRecordKeyLogin(const QString& login, const QString& password, QString& recordKey)
{
    SyncCallActionToken token;
    if (auto e = accessToken(login, password, token))
        return e;
    recordKey = token.encryptionKey;
    return std::nullopt;
}

// Goes straight to authRequest, past the token cache, so the password is really put to the service
// even while a token for this login is still valid. The token in the answer is not stored.
std::optional<Error> SyncService::checkUserAuthorityWithLogin(const QString& login, const QString& password)
{
    QString appToken;
    if (auto e = appTokenText(appToken))
        return e;
    return authRequest(lowered(login), password, appToken).error();
}

// The login is sent as both Name and Email, in the spelling given; the two-argument form lowers it
// before coming here.
std::optional<Error> SyncService::createAccountWithLogin(const QString& login, const QString& password, const QString& question1,
                                                         const QString& answer1, const QString& question2, const QString& answer2)
{
    QString key;
    if (auto e = appTokenText(key))
        return e;
    QVariantMap args{
        {QStringLiteral("Token"), applicationSignature(key)},
        {QStringLiteral("Name"), encryptString(login, key)},
        {QStringLiteral("Email"), encryptString(login, key)},
        {QStringLiteral("Password"), encryptString(password, key)},
        {QStringLiteral("SecurityQuestion1"), encryptString(question1, key)},
        {QStringLiteral("SecurityAnswer1"), encryptString(answer1, key)},
        {QStringLiteral("SecurityQuestion2"), encryptString(question2, key)},
        {QStringLiteral("SecurityAnswer2"), encryptString(answer2, key)},
    };
    SyncCallActionResult r = execAction(QStringLiteral("CreateAccount"), args);
    if (auto e = r.error())
        return e;
    // A reply with a good status but no AccountId counts as a failure, since nothing then shows
    // that the account exists.
    if (r.valueForElement(QStringLiteral("AccountId")).isEmpty())
        return syncError(QStringLiteral("Could not find this account id."), kSyncErrorContent);
    return std::nullopt;
}

std::optional<Error> SyncService::createAccountWithLogin(const QString& login, const QString& password)
{
    return createAccountWithLogin(lowered(login), password, QString(""), QString(""), QString(""), QString(""));
}

std::optional<Error> SyncService::checkAccountExistanceLogin(const QString& login, bool& isExist)
{
    QString key;
    if (auto e = appTokenText(key))
        return e;
    QVariantMap args{
        {QStringLiteral("Token"), applicationSignature(key)},
        {QStringLiteral("Email"), encryptString(lowered(login), key)},
    };
    SyncCallActionResult r = execAction(QStringLiteral("CheckAccount"), args);
    // Looks at connectionError alone, not at error(): here the status is the answer to the
    // question, so a refusal means "no such account" and not a failed call.
    if (r.connectionError)
        return r.connectionError;
    isExist = r.status;
    return std::nullopt;
}

// The application token is enough here, as the user cannot log in without the password. The login
// goes out in the spelling given.
std::optional<Error> SyncService::requestForgotenPasswordForLogin(const QString& login)
{
    QString key;
    if (auto e = appTokenText(key))
        return e;
    QVariantMap args{
        {QStringLiteral("Token"), applicationSignature(key)},
        {QStringLiteral("Email"), encryptString(login, key)},
    };
    return execAction(QStringLiteral("Forgotten"), args).error();
}

// The old password is used twice: for the log-in, when no token is cached, and inside the request
// next to the new one.
std::optional<Error> SyncService::changePasswordForUser(const QString& login, const QString& oldPassword, const QString& newPassword)
{
    SyncCallActionToken token;
    if (auto e = accessToken(login, oldPassword, token))
        return e;
    QVariantMap args{
        {QStringLiteral("Token"), accountSignature(token)},
        {QStringLiteral("Email"), encryptString(login, token.token)},
        {QStringLiteral("Password"), encryptString(oldPassword, token.token)},
        {QStringLiteral("NewPassword"), encryptString(newPassword, token.token)},
    };
    return execAction(QStringLiteral("NewPassword"), args).error();
}

// Asks for the account's current revision without downloading data. The lowered login is used for
// the token and the Email field alike, so both name the same account.
std::optional<Error> SyncService::getAccountRevisionLogin(const QString& login, const QString& password, int& revision)
{
    const QString l = lowered(login);
    SyncCallActionToken token;
    if (auto e = accessToken(l, password, token))
        return e;
    QVariantMap args{
        {QStringLiteral("Token"), accountSignature(token)},
        {QStringLiteral("Email"), encryptString(l, token.token)},
        {QStringLiteral("Password"), encryptString(password, token.token)},
    };
    SyncCallActionResult r = execAction(QStringLiteral("CheckRevision"), args);
    if (auto e = r.error())
        return e;
    // Text that is not a number, or a missing element, gives revision 0.
    revision = r.valueForElement(QStringLiteral("RevisionId")).toInt();
    return std::nullopt;
}

std::optional<Error> SyncService::getUserSyncIdLogin(const QString& login, const QString& password, qint64& userId)
{
    // Dropping the tokens first forces a new log-in, so the id comes from the service's present
    // answer and not from a cached token. The tokens of other logins go too.
    invalidateAccessTokens();
    SyncCallActionToken token;
    if (auto e = accessToken(lowered(login), password, token))
        return e;
    userId = token.accountId;
    return std::nullopt;
}

std::optional<Error> SyncService::getClientAppVersionLogin(const QString& login, const QString& password, qint64& appVersion)
{
    SyncCallActionToken token;
    if (auto e = accessToken(login, password, token))
        return e;
    SyncCallActionResult r = execAction(QStringLiteral("CheckVersion"), {{QStringLiteral("Token"), accountSignature(token)}});
    if (auto e = r.error())
        return e;
    // A blank version is an error, so the caller never takes a missing value for version 0; " 12 "
    // gives 12.
    const QString v = r.valueForElement(QStringLiteral("AppVersion")).trimmed();
    if (v.isEmpty())
        return syncError(QStringLiteral("Can't determine app version."), kSyncErrorContent);
    appVersion = v.toLongLong();
    return std::nullopt;
}

namespace {

// Shared body of locking and unlocking, which differ just in the command word. It refuses another
// service version before asking for a token, so a wrong call costs no network traffic.
std::optional<Error> lockCall(SyncService& s, const QString& login, const QString& password, const QString& command)
{
    if (s.syncServiceVersion() != 1)
        return syncError(kWrongVersion, kSyncErrorContent);
    SyncCallActionToken token;
    if (auto e = s.requestAccessTokenForLogin(login, password, token))
        return e;
    // The reference stays valid because token lives until the end of the function.
    const QString& key = token.token;
    QVariantMap args{
        {QStringLiteral("Token"), SyncService::accountSignature(token)},
        {QStringLiteral("CommandType"), SyncService::encryptString(command, key)},
        {QStringLiteral("DeviceId"), SyncService::encryptString(s.validatedDeviceId(login), key)},
        {QStringLiteral("DeviceType"), SyncService::encryptString(s.deviceType(), key)},
        {QStringLiteral("AppVersion"), SyncService::encryptString(QString::number(s.appVersion()), key)},
    };
    return s.execAction(QStringLiteral("Lock"), args).error();
}

} // namespace

std::optional<Error> SyncService::lockAccountLogin(const QString& login, const QString& password)
{
    return lockCall(*this, login, password, QStringLiteral("lock"));
}

std::optional<Error> SyncService::unlockAccountLogin(const QString& login, const QString& password)
{
    return lockCall(*this, login, password, QStringLiteral("unlock"));
}

std::optional<Error> SyncService::setLocaleId(const QString& locale, const QString& login, const QString& password)
{
    if (m_version != 1)
        return syncError(kWrongVersion, kSyncErrorContent);
    SyncCallActionToken token;
    if (auto e = accessToken(login, password, token))
        return e;
    QVariantMap args{
        {QStringLiteral("Token"), accountSignature(token)},
        {QStringLiteral("Locale"), locale.isEmpty() ? QStringLiteral("en") : locale},
    };
    return execAction(QStringLiteral("ChangeLocale"), args).error();
}
