/*
 * Passes digest, cipher and random calls on to a table of functions that a separately loaded
 * module hands out. The first call to find the table keeps its pointer in one atomic, and later
 * calls read it from there. HKDF, the bounded draw and the byte comparison are worked out here,
 * the first two on top of the forwarded HMAC and random calls. Without a table, each forwarding
 * call returns its own failure value.
 */
#include "platform/crypto/Crypto.h"
#include "platform/crypto/CryptoFunctions.h"
#include "platform/system/ModuleEntry.h"

#include <atomic>

namespace platform::crypto {

namespace {

QString gCryptoModule;
std::atomic<const CryptoFunctions*> gFunctions{nullptr};

// OpenSSL's work, from the module loaded on the first call; null (logged
// once) when the module is absent or broken.
const CryptoFunctions* backend()
{
    if (const CryptoFunctions* loaded = gFunctions.load(std::memory_order_acquire))
        return loaded;
    const QString module = gCryptoModule.isEmpty() ? platformModulePath(QStringLiteral("libTalloraCrypto.so")) : gCryptoModule;
    const auto entry = reinterpret_cast<CryptoFunctionsEntry>(moduleEntry(module, kCryptoFunctionsSymbol, "Crypto"));
    const CryptoFunctions* functions = entry ? entry() : nullptr;
    // Only a table that was found is stored; after a failure the pointer stays null and the next
    // call asks moduleEntry again. The release pairs with the acquire above, so a thread that sees
    // the pointer also sees a filled table.
    if (functions)
        gFunctions.store(functions, std::memory_order_release);
    return functions;
}

} // namespace

void setModulePathForTesting(const QString& path)
{
    gCryptoModule = path;
    gFunctions.store(nullptr, std::memory_order_release);
}

QByteArray md5(const QByteArray& bytes)
{
    const CryptoFunctions* f = backend();
    return f ? f->md5(bytes) : QByteArray();
}

CipherResult aes128(CipherDirection direction, const QByteArray& key16, const QByteArray& iv16,
                    const QByteArray& input, bool pkcs7Padding, bool ecbMode)
{
    const CryptoFunctions* f = backend();
    // The module's own aes128 does not return Unimplemented, so this status tells a caller that
    // the module is absent rather than that a key or an input was bad.
    return f ? f->aes128(direction, key16, iv16, input, pkcs7Padding, ecbMode) : CipherResult{CipherStatus::Unimplemented, {}};
}

QByteArray hmacSha256(const QByteArray& key, const QByteArray& message)
{
    const CryptoFunctions* f = backend();
    return f ? f->hmacSha256(key, message) : QByteArray();
}

QByteArray hkdfSha256(const QByteArray& inputKey, const QByteArray& salt, const QByteArray& info, int length)
{
    constexpr int kHash = 32;
    if (length <= 0 || length > 255 * kHash)
        return {};
    const QByteArray prk = hmacSha256(salt.isEmpty() ? QByteArray(kHash, '\0') : salt, inputKey);
    if (prk.isEmpty())
        return {};
    QByteArray out, block;
    // The counter enters each block as a single byte starting at 1, hence the cap of 255 blocks
    // above. For length 42, two rounds give 64 bytes and the last 22 are cut off.
    for (int i = 1; out.size() < length; ++i) {
        block = hmacSha256(prk, block + info + char(i));
        if (block.isEmpty())
            return {};
        out += block;
    }
    return out.left(length);
}

QByteArray pbkdf2HmacSha256(const QByteArray& secret, const QByteArray& salt, int iterations, int length)
{
    const CryptoFunctions* f = backend();
    return f && length > 0 && iterations > 0 ? f->pbkdf2HmacSha256(secret, salt, iterations, length) : QByteArray();
}

QByteArray aes256GcmSeal(const QByteArray& key32, const QByteArray& plain)
{
    const CryptoFunctions* f = backend();
    return f ? f->aes256GcmSeal(key32, plain) : QByteArray();
}

std::optional<QByteArray> aes256GcmOpen(const QByteArray& key32, const QByteArray& sealed)
{
    const CryptoFunctions* f = backend();
    return f ? f->aes256GcmOpen(key32, sealed) : std::nullopt;
}

bool randomBytes(void* out, int count)
{
    const CryptoFunctions* f = backend();
    return f && f->randomBytes(out, count);
}

int randomBelow(int bound)
{
    if (bound < 2)
        return 0;
    // Rejection keeps the draw uniform.
    const quint32 limit = quint32((0x100000000ull / quint64(bound)) * quint64(bound) - 1);
    // For bound 10 the limit is 4294967289. The six values above it are drawn again, as they would
    // make the remainders 0 to 5 slightly likelier than 6 to 9.
    for (;;) {
        quint32 v = 0;
        if (!randomBytes(&v, int(sizeof v)))
            return 0;
        if (v <= limit)
            return int(v % quint32(bound));
    }
}

bool equalInConstantTime(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    // Every byte is compared whatever the first difference, so the time
    // says nothing of where two values part.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace platform::crypto
