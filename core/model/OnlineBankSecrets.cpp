/*
 * Turns login secrets into prefixed text and back, with the prefix telling which key family
 * applies. Sealing prefers the sync account's key and otherwise uses the configured or stored
 * installation key. Opening goes by the prefix alone: sealedParts picks the key and splits off the
 * bytes, then openSealed decrypts them. The installation key is cached for the run behind a mutex,
 * which storedKey and forgetInstallationKey share.
 */
#include "core/model/OnlineBankSecrets.h"

#include "core/foundation/Logging.h"
#include "core/model/StoredSecrets.h"
#include "platform/crypto/Crypto.h"
#include "platform/crypto/SecretStore.h"
#include "platform/foundation/Configuration.h"

#include <mutex>

namespace {

// These prefixes are part of the stored format: changing one would make existing sealed texts pass
// for clear text in isSealed.
const QString kPrefix = QStringLiteral("tlsec1:");
const QString kAccountPrefix = QStringLiteral("tlsec2:");
const QString kStoreKey = QStringLiteral("online-banking-secrets-key");

// The program's own key: 32 random bytes kept in the secret store, made on
// first use. Read once per run.
std::mutex sKeyMutex;
QByteArray sCachedKey;

// Holds the lock from the cache check through the store write, so two threads at first use cannot
// make two different keys.
QByteArray storedKey()
{
    std::mutex& mutex = sKeyMutex;
    QByteArray& cached = sCachedKey;
    std::lock_guard<std::mutex> lock(mutex);
    if (!cached.isEmpty())
        return cached;
    auto& store = platform::crypto::SecretStore::shared();
    // An entry of any other length counts as missing, and a new key is written under the same
    // name.
    if (const auto kept = store.read(kStoreKey); kept && kept->size() == 32) {
        cached = *kept;
        return cached;
    }
    QByteArray key(32, '\0');
    // Nothing is cached on failure, so the next call tries again.
    if (!platform::crypto::randomBytes(key.data(), int(key.size())))
        return {};
    if (!store.write(kStoreKey, key))
        logMessage("OnlineBanking", LogLevel::Warning, "The keyring did not keep the online-banking key; saved bank logins last for this run only.");
    // Cached even if the write failed, so texts sealed in this run still open in it.
    cached = key;
    return cached;
}

// A deployment may set "OnlineBankingSecretsKey" (64 hex digits); a set value
// that is not a key stores nothing. Without one the secret store's key serves.
QByteArray secretsKey()
{
    const auto text = platform::configurationValue(QStringLiteral("OnlineBankingSecretsKey"));
    if (!text || text->trimmed().isEmpty())
        return storedKey();
    const QByteArray key = QByteArray::fromHex(text->trimmed().toLatin1());
    return key.size() == 32 ? key : QByteArray();
}

// The key and the sealed bytes of a stored text; an empty key when the text
// names a key this run does not have.
struct Sealed {
    QByteArray key;
    QByteArray bytes;
};

Sealed sealedParts(const QString& stored)
{
    if (stored.startsWith(kAccountPrefix)) {
        // The search starts after the prefix, whose own colon must not match. For "tlsec2:ab:QUJD"
        // it starts at 7 and finds 9, giving the identifier "ab" and the base 64 text from 10.
        const qsizetype colon = stored.indexOf(QLatin1Char(':'), kAccountPrefix.size());
        if (colon < 0)
            return {};
        const QString keyId = stored.mid(kAccountPrefix.size(), colon - kAccountPrefix.size());
        return {stored_secrets::accountKeyWithId(keyId), QByteArray::fromBase64(stored.mid(colon + 1).toLatin1())};
    }
    return {secretsKey(), QByteArray::fromBase64(stored.mid(kPrefix.size()).toLatin1())};
}

std::optional<QByteArray> openSealed(const QString& stored)
{
    const Sealed parts = sealedParts(stored);
    if (parts.key.isEmpty())
        return std::nullopt;
    // GCM checks integrity, so a wrong key or altered bytes give nothing rather than garbled text.
    return platform::crypto::aes256GcmOpen(parts.key, parts.bytes);
}

} // namespace

namespace online_secrets {

bool isSealed(const QString& stored)
{
    return stored.startsWith(kPrefix) || stored.startsWith(kAccountPrefix);
}

// Does a full trial decryption, but unlike open it logs no warning.
bool isUnreadable(const QString& stored)
{
    return isSealed(stored) && !openSealed(stored);
}

QString seal(const QString& clear, const QString& accountLogin)
{
    if (clear.isEmpty())
        return QString(QLatin1String(""));
    QString keyId;
    const QByteArray accountKey = stored_secrets::accountKey(accountLogin, &keyId);
    const QByteArray key = accountKey.isEmpty() ? secretsKey() : accountKey;
    if (key.isEmpty()) {
        logMessage("OnlineBanking", LogLevel::Error, "No usable online-banking key; a login secret was not stored.");
        return QString(QLatin1String(""));
    }
    const QByteArray sealed = platform::crypto::aes256GcmSeal(key, clear.toUtf8());
    if (sealed.isEmpty()) {
        logMessage("OnlineBanking", LogLevel::Error, "A login secret could not be sealed and was not stored.");
        return QString(QLatin1String(""));
    }
    // The prefix must match the key chosen above, since sealedParts selects the key from it.
    if (!accountKey.isEmpty())
        return kAccountPrefix + keyId + QLatin1Char(':') + QString::fromLatin1(sealed.toBase64());
    return kPrefix + QString::fromLatin1(sealed.toBase64());
}

std::optional<QString> open(const QString& stored)
{
    if (!isSealed(stored))
        return stored;
    const auto plain = openSealed(stored);
    if (!plain) {
        logMessage("OnlineBanking", LogLevel::Warning, "A stored login secret does not open under this computer's keys; the bank login must be connected again.");
        return std::nullopt;
    }
    return QString::fromUtf8(*plain);
}

std::optional<QString> resealForAccount(const QString& stored, const QString& accountLogin)
{
    if (stored.isEmpty() || accountLogin.isEmpty())
        return std::nullopt;
    QString keyId;
    if (stored_secrets::accountKey(accountLogin, &keyId).isEmpty())
        return std::nullopt;
    // Compares the identifier too, so a text under a different account key is still sealed again.
    if (stored.startsWith(kAccountPrefix + keyId + QLatin1Char(':')))
        return std::nullopt;
    // A text without a prefix is taken as clear and gets sealed here for the first time.
    std::optional<QString> clear = stored;
    if (isSealed(stored)) {
        const auto plain = openSealed(stored);
        if (!plain)
            return std::nullopt;
        clear = QString::fromUtf8(*plain);
    }
    const QString sealed = seal(*clear, accountLogin);
    // Empty means sealing failed or the clear value was empty; returning nothing keeps a caller
    // from replacing its stored text with an empty one.
    if (sealed.isEmpty())
        return std::nullopt;
    return sealed;
}

// Drops only the cached copy; the secret store's entry stays, and the next storedKey call reads
// the store again.
void forgetInstallationKey()
{
    std::lock_guard<std::mutex> lock(sKeyMutex);
    sCachedKey.clear();
}

} // namespace online_secrets
