// libTalloraCrypto.so: digests, ciphers and random bytes on OpenSSL's EVP
// interface, for platform/crypto/Crypto.cpp (see CryptoFunctions.h).
#include "platform/crypto/CryptoFunctions.h"

#include <memory>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace {

using platform::crypto::CipherDirection;
using platform::crypto::CipherResult;
using platform::crypto::CipherStatus;

QByteArray md5(const QByteArray& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(bytes.constData(), static_cast<size_t>(bytes.size()), digest, &len, EVP_md5(), nullptr) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(len));
}

// Checks the sizes, then runs cipher block chaining or, in ECB mode, independent blocks. Each kind
// of failure has its own status, and output is filled only on success.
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

    // The deleter frees the context on each of the early returns below.
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx)
        return {CipherStatus::MemoryFailure, {}};
    const EVP_CIPHER* algorithm = ecbMode ? EVP_aes_128_ecb() : EVP_aes_128_cbc();
    const auto* key = reinterpret_cast<const unsigned char*>(key16.constData());
    const auto* iv = ecbMode ? nullptr : reinterpret_cast<const unsigned char*>(iv16.constData());
    const int enc = direction == CipherDirection::Encrypt ? 1 : 0;
    if (EVP_CipherInit_ex(ctx.get(), algorithm, nullptr, key, iv, enc) != 1)
        return {CipherStatus::ParamError, {}};
    // OpenSSL pads by default, so the choice has to be set before any data goes in.
    EVP_CIPHER_CTX_set_padding(ctx.get(), pkcs7Padding ? 1 : 0);

    // Padding adds 1 to 16 bytes: 20 bytes of input become 32, and 16 become 32 too, as a full
    // block is added. One spare block therefore covers both cases.
    QByteArray out(input.size() + kBlock, Qt::Uninitialized);
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    int written = 0;
    int finalLen = 0;
    if (EVP_CipherUpdate(ctx.get(), o, &written, reinterpret_cast<const unsigned char*>(input.constData()),
                         static_cast<int>(input.size())) != 1)
        return {CipherStatus::Other, {}};
    // The last block is written behind what the update gave. When deciphering with padding, this
    // is the step that checks the padding, hence the separate DecodeError.
    if (EVP_CipherFinal_ex(ctx.get(), o + written, &finalLen) != 1)
        return {direction == CipherDirection::Decrypt ? CipherStatus::DecodeError : CipherStatus::Other, {}};
    // The buffer was left uninitialized, so it is cut to the bytes really written.
    out.truncate(written + finalLen);
    return {CipherStatus::Success, out};
}


QByteArray hmacSha256(const QByteArray& key, const QByteArray& message)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!HMAC(EVP_sha256(), key.constData(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(message.constData()), static_cast<size_t>(message.size()), out, &len))
        return {};
    return QByteArray(reinterpret_cast<const char*>(out), static_cast<int>(len));
}

QByteArray pbkdf2HmacSha256(const QByteArray& secret, const QByteArray& salt, int iterations, int length)
{
    // OpenSSL writes exactly length bytes into this buffer. The platform wrapper has already
    // turned away a length or an iteration count below 1.
    QByteArray out(length, '\0');
    const int ok = PKCS5_PBKDF2_HMAC(secret.constData(), int(secret.size()), reinterpret_cast<const unsigned char*>(salt.constData()),
                                     int(salt.size()), iterations, EVP_sha256(), length, reinterpret_cast<unsigned char*>(out.data()));
    return ok == 1 ? out : QByteArray();
}

// These sizes fix the sealed layout of nonce, cipher text and tag, which sealing and opening
// share. Changing one makes values sealed earlier unreadable.
constexpr int kGcmNonce = 12;
constexpr int kGcmTag = 16;
constexpr int kGcmKey = 32;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Seals 5 plain bytes into 33: 12 of nonce, 5 of cipher text and 16 of tag. The nonce travels in
// the clear in front because opening needs it.
QByteArray aes256GcmSeal(const QByteArray& key32, const QByteArray& plain)
{
    if (key32.size() != kGcmKey)
        return {};
    // GCM must not see the same nonce twice under one key, so each call draws a new one and gives
    // up when the random source fails.
    QByteArray nonce(kGcmNonce, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), kGcmNonce) != 1)
        return {};
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    // The order matters: the cipher is chosen first, then the nonce length is set, and only then
    // are the key and nonce loaded with that length.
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
    // The tag covers the whole text and can be read only after the final step.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kGcmTag, tag.data()) != 1)
        return {};
    body.truncate(total);
    return nonce + body + tag;
}

// Takes the layout apart again and returns the plain text only once the tag has matched. An empty
// plain text comes back as an engaged but empty value, distinct from the nothing of a failure.
std::optional<QByteArray> aes256GcmOpen(const QByteArray& key32, const QByteArray& sealed)
{
    // 28 bytes is the shortest sealed value, that of an empty plain text. The check also keeps the
    // length of the middle part below from going negative.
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
    // The expected tag must be in place before the final step, which compares it with the one
    // computed from the data.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kGcmTag, tag.data()) != 1)
        return std::nullopt;
    // Until this succeeds the deciphered bytes are unverified; on a mismatch they are dropped with
    // the local buffer.
    if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + total, &len) != 1)
        return std::nullopt;
    total += len;
    plain.truncate(total);
    return plain;
}

bool randomBytes(void* out, int count)
{
    // A count of zero or less succeeds without touching out.
    return count <= 0 || RAND_bytes(static_cast<unsigned char*>(out), count) == 1;
}

} // namespace

// The C linkage keeps the name as kCryptoFunctionsSymbol spells it, and the visibility attribute
// exports it even from a build that hides symbols by default.
extern "C" __attribute__((visibility("default"))) const platform::crypto::CryptoFunctions* tallora_crypto_functions()
{
    // The entries follow the field order of CryptoFunctions. hmacSha256 and aes256GcmSeal have the
    // same signature, so swapping those two would still compile and silently give wrong results.
    static const platform::crypto::CryptoFunctions table{&md5, &aes128, &hmacSha256, &pbkdf2HmacSha256, &aes256GcmSeal, &aes256GcmOpen, &randomBytes};
    return &table;
}
