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
    const int enc = direction == CipherDirection::Encrypt ? 1 : 0;
    if (EVP_CipherInit_ex(ctx.get(), algorithm, nullptr, key, iv, enc) != 1)
        return {CipherStatus::ParamError, {}};
    EVP_CIPHER_CTX_set_padding(ctx.get(), pkcs7Padding ? 1 : 0);

    QByteArray out(input.size() + kBlock, Qt::Uninitialized);
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    int written = 0;
    int finalLen = 0;
    if (EVP_CipherUpdate(ctx.get(), o, &written, reinterpret_cast<const unsigned char*>(input.constData()),
                         static_cast<int>(input.size())) != 1)
        return {CipherStatus::Other, {}};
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

} // namespace platform::crypto
