#include "core/model/OnlineBankSecrets.h"

#include "core/foundation/Logging.h"
#include "platform/crypto/Crypto.h"
#include "platform/foundation/Configuration.h"

namespace {

const QString kPrefix = QStringLiteral("tlsec1:");

QByteArray secretsKey()
{
    const auto text = platform::configurationValue(QStringLiteral("OnlineBankingSecretsKey"));
    if (!text)
        return {};
    const QByteArray key = QByteArray::fromHex(text->toLatin1());
    return key.size() == 32 ? key : QByteArray();
}

} // namespace

namespace online_secrets {

bool isSealed(const QString& stored)
{
    return stored.startsWith(kPrefix);
}

QString seal(const QString& clear)
{
    if (clear.isEmpty())
        return QString(QLatin1String(""));
    const QByteArray key = secretsKey();
    if (key.isEmpty()) {
        logMessage("OnlineBanking", LogLevel::Error, "No usable OnlineBankingSecretsKey is configured; a login secret was not stored.");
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
        logMessage("OnlineBanking", LogLevel::Warning, "A stored login secret does not open under the configured key.");
        return std::nullopt;
    }
    return QString::fromUtf8(*plain);
}

} // namespace online_secrets
