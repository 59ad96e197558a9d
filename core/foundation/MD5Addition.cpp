/*
 * Hashes the text's UTF-8 bytes and returns the digest as hexadecimal text.
 */
#include "core/foundation/MD5Addition.h"

#include "platform/crypto/Crypto.h"

QString stringFromMD5(const QString& text)
{
    if (text.isEmpty())
        return {};
    return QString::fromLatin1(platform::crypto::md5(text.toUtf8()).toHex());
}
