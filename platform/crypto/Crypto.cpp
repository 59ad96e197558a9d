/*
 * Wraps OpenSSL's one-shot digest, HMAC, cipher and random calls in functions that take and return
 * Qt byte arrays. The functions share no state: each cipher call creates its own context, and a
 * smart pointer frees it on every return path. Key derivation is built on the HMAC function, while
 * sealing and opening are a pair that agree on one layout of nonce, cipher text and tag. Failures
 * come back as values, not exceptions: an empty array, a status, an empty optional or 0, depending
 * on the function.
 */
#include "platform/crypto/Crypto.h"

#include <memory>
#include <openssl/evp.h>

namespace platform::crypto {

QByteArray md5(const QByteArray& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(bytes.constData(), static_cast<size_t>(bytes.size()), digest, &len, EVP_md5(), nullptr) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(len));
}

// Checks sizes first, then runs init, update and final on a fresh context. The output is filled
// only on Success; every other status carries an empty array.
CipherResult aes128(CipherDirection direction, const QByteArray& key16, const QByteArray& iv16,
                    const QByteArray& input, bool pkcs7Padding, bool ecbMode)
{
    constexpr int kBlock = 16;
    if (key16.size() != kBlock || (!ecbMode && iv16.size() != kBlock))
        return {CipherStatus::ParamError, {}};
    // Without padding only whole blocks can be processed; deciphering always
    // needs whole blocks.
    if ((!pkcs7Padding || direction == CipherDirection::Decrypt) && input.size() % kBlock != 0)
        return {CipherStatus::AlignmentError, {}};

    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx)
        return {CipherStatus::MemoryFailure, {}};
    const EVP_CIPHER* algorithm = ecbMode ? EVP_aes_128_ecb() : EVP_aes_128_cbc();
    const auto* key = reinterpret_cast<const unsigned char*>(key16.constData());
    const auto* iv = ecbMode ? nullptr : reinterpret_cast<const unsigned char*>(iv16.constData());
    // The enum numbers Encrypt as 0, but OpenSSL expects 1 for encryption, so casting the
    // direction directly would swap the two operations.
    const int enc = direction == CipherDirection::Encrypt ? 1 : 0;
    if (EVP_CipherInit_ex(ctx.get(), algorithm, nullptr, key, iv, enc) != 1)
        return {CipherStatus::ParamError, {}};
    // OpenSSL pads by default, so the flag has to be set explicitly, and before any data is
    // processed.
    EVP_CIPHER_CTX_set_padding(ctx.get(), pkcs7Padding ? 1 : 0);

    // Padding can add up to one whole block: 16 input bytes encrypt to 32, and 20 also to 32. The
    // spare block covers this, and the final truncate cuts the array to the bytes really written.
    QByteArray out(input.size() + kBlock, Qt::Uninitialized);
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    int written = 0;
    int finalLen = 0;
    if (EVP_CipherUpdate(ctx.get(), o, &written, reinterpret_cast<const unsigned char*>(input.constData()),
                         static_cast<int>(input.size())) != 1)
        return {CipherStatus::Other, {}};
    // When deciphering with padding, this step checks and strips the padding, so a wrong key or
    // damaged data usually surfaces here as DecodeError. Without padding there is nothing to
    // check, and wrong bytes come back as Success.
    if (EVP_CipherFinal_ex(ctx.get(), o + written, &finalLen) != 1)
        return {direction == CipherDirection::Decrypt ? CipherStatus::DecodeError : CipherStatus::Other, {}};
    out.truncate(written + finalLen);
    return {CipherStatus::Success, out};
}

} // namespace platform::crypto

#include <openssl/hmac.h>

namespace platform::crypto {

QByteArray hmacSha256(const QByteArray& key, const QByteArray& message)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!HMAC(EVP_sha256(), key.constData(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(message.constData()), static_cast<size_t>(message.size()), out, &len))
        return {};
    return QByteArray(reinterpret_cast<const char*>(out), static_cast<int>(len));
}

// Extracts a 32-byte pseudorandom key with the salt as HMAC key, then expands it block by block.
// An out-of-range length or a failed HMAC gives an empty array.
QByteArray hkdfSha256(const QByteArray& inputKey, const QByteArray& salt, const QByteArray& info, int length)
{
    constexpr int kHash = 32;
    // The block counter is a single byte starting at 1, so at most 255 blocks of 32 bytes can be
    // produced.
    if (length <= 0 || length > 255 * kHash)
        return {};
    const QByteArray prk = hmacSha256(salt.isEmpty() ? QByteArray(kHash, '\0') : salt, inputKey);
    if (prk.isEmpty())
        return {};
    QByteArray out, block;
    for (int i = 1; out.size() < length; ++i) {
        // Each block chains on the one before, which is empty in the first round. For a length of
        // 42, two rounds give 64 bytes and the last 22 are dropped.
        block = hmacSha256(prk, block + info + char(i));
        if (block.isEmpty())
            return {};
        out += block;
    }
    return out.left(length);
}

} // namespace platform::crypto

#include <openssl/rand.h>

namespace platform::crypto {

namespace {
constexpr int kGcmNonce = 12;
constexpr int kGcmTag = 16;
constexpr int kGcmKey = 32;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;
} // namespace

QByteArray aes256GcmSeal(const QByteArray& key32, const QByteArray& plain)
{
    if (key32.size() != kGcmKey)
        return {};
    QByteArray nonce(kGcmNonce, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), kGcmNonce) != 1)
        return {};
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    // The order matters: the cipher is chosen first, then the nonce length, and only then are key
    // and nonce loaded.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kGcmNonce, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key32.constData()),
                           reinterpret_cast<const unsigned char*>(nonce.constData())) != 1)
        return {};
    QByteArray body(plain.size() + kGcmTag, Qt::Uninitialized);
    int len = 0;
    int total = 0;
    if (!plain.isEmpty()) {
        if (EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(body.data()), &len,
                              reinterpret_cast<const unsigned char*>(plain.constData()), int(plain.size())) != 1)
            return {};
        total = len;
    }
    if (EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(body.data()) + total, &len) != 1)
        return {};
    total += len;
    QByteArray tag(kGcmTag, Qt::Uninitialized);
    // The tag exists only after the final step has succeeded.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kGcmTag, tag.data()) != 1)
        return {};
    body.truncate(total);
    // aes256GcmOpen splits by these fixed positions, so both must change together. Five plain
    // bytes give 12 + 5 + 16 = 33; an empty plain text gives 28, the shortest length the opener
    // accepts.
    return nonce + body + tag;
}

std::optional<QByteArray> aes256GcmOpen(const QByteArray& key32, const QByteArray& sealed)
{
    if (key32.size() != kGcmKey || sealed.size() < kGcmNonce + kGcmTag)
        return std::nullopt;
    const QByteArray nonce = sealed.left(kGcmNonce);
    QByteArray tag = sealed.right(kGcmTag);
    const QByteArray body = sealed.mid(kGcmNonce, sealed.size() - kGcmNonce - kGcmTag);
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kGcmNonce, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key32.constData()),
                           reinterpret_cast<const unsigned char*>(nonce.constData())) != 1)
        return std::nullopt;
    QByteArray plain(body.size() + kGcmTag, Qt::Uninitialized);
    int len = 0;
    int total = 0;
    if (!body.isEmpty()) {
        if (EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len,
                              reinterpret_cast<const unsigned char*>(body.constData()), int(body.size())) != 1)
            return std::nullopt;
        total = len;
    }
    // The expected tag must be set before the final step, which compares it with the computed one.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kGcmTag, tag.data()) != 1)
        return std::nullopt;
    // The update has already written plain bytes that are not yet authenticated, so nothing may be
    // returned before this succeeds.
    if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + total, &len) != 1)
        return std::nullopt;
    total += len;
    plain.truncate(total);
    // An empty array here is a valid result, distinct from nullopt.
    return plain;
}

int randomBelow(int bound)
{
    if (bound < 2)
        return 0;
    // Rejection keeps the draw uniform.
    const quint32 limit = quint32((0x100000000ull / quint64(bound)) * quint64(bound) - 1);
    for (;;) {
        quint32 v = 0;
        if (RAND_bytes(reinterpret_cast<unsigned char*>(&v), int(sizeof v)) != 1)
            return 0;
        if (v <= limit)
            return int(v % quint32(bound));
    }
}

} // namespace platform::crypto
