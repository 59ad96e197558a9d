/*
 * Turns hexadecimal text into plain text by looking up the configured key, decoding the digits and
 * deciphering the bytes with AES; a missing key, malformed digits or a CipherException each give
 * an empty optional.
 */
#include "core/foundation/Obfuscate.h"

#include "core/foundation/AES.h"
#include "platform/foundation/Configuration.h"

std::optional<QByteArray> bytesStringToData(const QString& hexText)
{
    QByteArray digits;
    digits.reserve(hexText.size());
    for (QChar c : hexText) {
        if (c == QLatin1Char(' '))
            continue;
        // QByteArray::fromHex skips characters that are not hex digits, so without this test a
        // damaged text would decode to other bytes.
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
              || (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
            return std::nullopt;
        digits.append(static_cast<char>(c.unicode()));
    }
    // fromHex would read "abc" as the bytes 0a bc, so an odd count is refused first.
    if (digits.size() % 2 != 0)
        return std::nullopt;
    return QByteArray::fromHex(digits);
}

std::optional<QString> deObfuscateData(const QByteArray& data, const QString& key)
{
    try {
        const auto plain = AES::decryptWithString(data, key);
        if (!plain)
            return std::nullopt;
        return QString::fromUtf8(*plain);
    } catch (const CipherException&) {
        return std::nullopt;
    }
}

std::optional<QString> deObfuscate(const QString& protectedText)
{
    const auto key = platform::configurationValue(QStringLiteral("ObfuscationKey"));
    if (!key || key->isEmpty())
        return std::nullopt;
    const auto data = bytesStringToData(protectedText);
    if (!data)
        return std::nullopt;
    return deObfuscateData(*data, *key);
}
