#pragma once
// What the crypto module (libTalloraCrypto.so beside libTalloraPlatform.so)
// gives the platform library: OpenSSL's work behind a table, so that a start
// does not load OpenSSL. Only platform/crypto reads this header.
#include "platform/crypto/Crypto.h"

namespace platform::crypto {

struct CryptoFunctions {
    QByteArray (*md5)(const QByteArray& bytes);
    CipherResult (*aes128)(CipherDirection direction, const QByteArray& key16, const QByteArray& iv16, const QByteArray& input,
                           bool pkcs7Padding, bool ecbMode);
    QByteArray (*hmacSha256)(const QByteArray& key, const QByteArray& message);
    QByteArray (*pbkdf2HmacSha256)(const QByteArray& secret, const QByteArray& salt, int iterations, int length);
    QByteArray (*aes256GcmSeal)(const QByteArray& key32, const QByteArray& plain);
    std::optional<QByteArray> (*aes256GcmOpen)(const QByteArray& key32, const QByteArray& sealed);
    bool (*randomBytes)(void* out, int count);
};

// The module's entry: its table, which lives as long as the process.
using CryptoFunctionsEntry = const CryptoFunctions* (*)();
inline constexpr const char* kCryptoFunctionsSymbol = "tallora_crypto_functions";

} // namespace platform::crypto
