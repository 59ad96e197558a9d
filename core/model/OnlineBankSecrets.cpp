#include "core/model/OnlineBankSecrets.h"

#include "core/foundation/Logging.h"
#include "platform/crypto/Crypto.h"
#include "platform/crypto/SecretStore.h"
#include "platform/foundation/Configuration.h"

#include <mutex>
#include <openssl/rand.h>

namespace {

const QString kPrefix = QStringLiteral("tlsec1:");
const QString kStoreKey = QStringLiteral("online-banking-secrets-key");

// The program's own key: 32 random bytes kept in the secret store, made on
// first use. Read once per run.
QByteArray storedKey()
{
    static std::mutex mutex;
    static QByteArray cached;
    std::lock_guard<std::mutex> lock(mutex);
    if (!cached.isEmpty())
        return cached;
    auto& store = platform::crypto::SecretStore::shared();
    if (const auto kept = store.read(kStoreKey); kept && kept->size() == 32) {
        cached = *kept;
        return cached;
    }
    QByteArray key(32, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), int(key.size())) != 1)
        return {};
    if (!store.write(kStoreKey, key))
        logMessage("OnlineBanking", LogLevel::Warning, "The keyring did not keep the online-banking key; saved bank logins last for this run only.");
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

} // namespace

namespace online_secrets {

bool isSealed(const QString& stored)
{
    return stored.startsWith(kPrefix);
}

bool isUnreadable(const QString& stored)
{
    return isSealed(stored) && !platform::crypto::aes256GcmOpen(secretsKey(), QByteArray::fromBase64(stored.mid(kPrefix.size()).toLatin1()));
}

QString seal(const QString& clear)
{
    if (clear.isEmpty())
        return QString(QLatin1String(""));
    const QByteArray key = secretsKey();
    if (key.isEmpty()) {
        logMessage("OnlineBanking", LogLevel::Error, "No usable online-banking key; a login secret was not stored.");
        return QString(QLatin1String(""));
    }
    const QByteArray sealed = platform::crypto::aes256GcmSeal(key, clear.toUtf8());
    if (sealed.isEmpty()) {
        logMessage("OnlineBanking", LogLevel::Error, "A login secret could not be sealed and was not stored.");
        return QString(QLatin1String(""));
    }
    return kPrefix + QString::fromLatin1(sealed.toBase64());
}

std::optional<QString> open(const QString& stored)
{
    if (!isSealed(stored))
        return stored;
    const auto plain = platform::crypto::aes256GcmOpen(secretsKey(), QByteArray::fromBase64(stored.mid(kPrefix.size()).toLatin1()));
    if (!plain) {
        logMessage("OnlineBanking", LogLevel::Warning, "A stored login secret does not open under this computer's key; the bank login must be connected again.");
        return std::nullopt;
    }
    return QString::fromUtf8(*plain);
}

} // namespace online_secrets
