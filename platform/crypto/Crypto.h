#pragma once
// Digests, ciphers and secure random bytes on OpenSSL's EVP interface, which
// sits in a module beside libTalloraPlatform.so (libTalloraCrypto.so), loaded
// on the first call: a start does not load OpenSSL. Without the module (one
// log line says which and why) every call here fails as its comment says.
#include <QByteArray>
#include <QString>
#include <optional>

namespace platform::crypto {

// The 16-byte MD5 digest (RFC 1321) of the bytes.
QByteArray md5(const QByteArray& bytes);

// How a one-shot AES run ended; the values follow the cipher statuses the
// callers distinguish.
enum class CipherStatus {
    Success,
    ParamError,
    BufferTooSmall,
    MemoryFailure,
    AlignmentError,
    DecodeError,
    Unimplemented,
    Other,
};

enum class CipherDirection { Encrypt = 0, Decrypt = 1 };

struct CipherResult {
    CipherStatus status = CipherStatus::Other;
    QByteArray output;
};

// AES-128 over the given 16-byte key and 16-byte initial vector (ignored in
// ECB mode), with or without PKCS#7 padding, in one shot.
CipherResult aes128(CipherDirection direction, const QByteArray& key16, const QByteArray& iv16,
                    const QByteArray& input, bool pkcs7Padding, bool ecbMode);

} // namespace platform::crypto

namespace platform::crypto {

// HMAC-SHA256 of the message under the key (32 bytes).
QByteArray hmacSha256(const QByteArray& key, const QByteArray& message);

// PBKDF2 with HMAC-SHA256: `length` bytes derived from the secret under the
// salt in `iterations` rounds; empty on failure.
QByteArray pbkdf2HmacSha256(const QByteArray& secret, const QByteArray& salt, int iterations, int length);

// HKDF with SHA-256 (RFC 5869): `length` bytes (at most 8160) of key
// material drawn from the input key under the salt and the context text.
QByteArray hkdfSha256(const QByteArray& inputKey, const QByteArray& salt, const QByteArray& info, int length);

} // namespace platform::crypto

namespace platform::crypto {

// AES-256-GCM under a 32-byte key: a fresh 12-byte nonce from the system's
// secure random source, then the cipher text, then the 16-byte tag. Empty
// on a wrong key size or a cipher failure.
QByteArray aes256GcmSeal(const QByteArray& key32, const QByteArray& plain);
// The plain bytes of a sealed value; nothing for a wrong key, a short or
// altered value.
std::optional<QByteArray> aes256GcmOpen(const QByteArray& key32, const QByteArray& sealed);

// A number from 0 to bound - 1, uniform, from the system's secure random
// source (never the process-wide rand()); 0 for a bound below 2.
int randomBelow(int bound);

// Fills count bytes at out from the system's secure random source; false
// when it cannot (out is then not to be used).
bool randomBytes(void* out, int count);

// Whether a and b hold the same bytes, in a time that depends only on their
// size (for comparing secrets).
bool equalInConstantTime(const QByteArray& a, const QByteArray& b);

// Tests name another module; empty: the one beside the library.
void setModulePathForTesting(const QString& path);

} // namespace platform::crypto
