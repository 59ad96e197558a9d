/*
 * Runs AES-128 over byte arrays and turns the platform routine's status into output bytes, an
 * exception or an empty result. The calls narrow down step by step: the text forms turn their
 * arguments into UTF-8, encrypt and decrypt fix the initial vector and the options, the
 * WithInitial pair picks the direction, and cipher does the work.
 */
#include "core/foundation/AES.h"

#include "platform/crypto/Crypto.h"

using platform::crypto::CipherStatus;

std::optional<QByteArray> cipher(const QByteArray& key, const QByteArray& input, const std::optional<QByteArray>& iv,
                                 int operation, int options)
{
    // Both buffers start as 16 zero bytes and min bounds the copy: a 5-byte key is followed by 11
    // zero bytes, and the last 4 bytes of a 20-byte key are not used.
    QByteArray key16(16, '\0');
    std::copy_n(key.constData(), std::min<qsizetype>(key.size(), 16), key16.data());
    QByteArray iv16(16, '\0');
    if (iv)
        std::copy_n(iv->constData(), std::min<qsizetype>(iv->size(), 16), iv16.data());

    // Checked before the call, because the choice below would take every value other than
    // kCipherEncrypt for decryption.
    if (operation != kCipherEncrypt && operation != kCipherDecrypt)
        throw CipherException(QStringLiteral("IllegalParameterValueException"), QStringLiteral("Illegal parameter value."));
    const auto result = platform::crypto::aes128(
        operation == kCipherEncrypt ? platform::crypto::CipherDirection::Encrypt : platform::crypto::CipherDirection::Decrypt,
        key16, iv16, input, (options & kCipherOptionPKCS7Padding) != 0, (options & kCipherOptionECBMode) != 0);
    // A handler that compares names needs the exact text: "MemoryAllocationFailure." and
    // "DecryptionException." end with a full stop, the others do not.
    switch (result.status) {
    case CipherStatus::Success:
        return result.output;
    case CipherStatus::ParamError:
        throw CipherException(QStringLiteral("IllegalParameterValueException"), QStringLiteral("Illegal parameter value."));
    case CipherStatus::BufferTooSmall:
        throw CipherException(QStringLiteral("InsufficentBufferException"),
                              QStringLiteral("Insufficent buffer provided for specified operation."));
    case CipherStatus::MemoryFailure:
        throw CipherException(QStringLiteral("MemoryAllocationFailure."), QStringLiteral("Memory allocation failure."));
    case CipherStatus::AlignmentError:
        throw CipherException(QStringLiteral("InputAlignmentException"), QStringLiteral("Input size was not aligned properly. "));
    case CipherStatus::DecodeError:
        throw CipherException(QStringLiteral("DecryptionException."),
                              QStringLiteral("Input data did not decode or decrypt properly."));
    case CipherStatus::Unimplemented:
        throw CipherException(QStringLiteral("FunctionNotImplementedException"),
                              QStringLiteral("Function not implemented for the current algorithm."));
    case CipherStatus::Other:
        break;
    }
    return std::nullopt;
}

std::optional<QByteArray> AES::encryptWithInitial(const QByteArray& data, const QByteArray& key,
                                                  const std::optional<QByteArray>& iv, int options)
{
    return cipher(key, data, iv, kCipherEncrypt, options);
}

std::optional<QByteArray> AES::decryptWithInitial(const QByteArray& data, const QByteArray& key,
                                                  const std::optional<QByteArray>& iv, int options)
{
    return cipher(key, data, iv, kCipherDecrypt, options);
}

// Must keep the same vector and options as decrypt, or the bytes cannot be read back.
std::optional<QByteArray> AES::encrypt(const QByteArray& data, const QByteArray& key)
{
    return encryptWithInitial(data, key, std::nullopt, kCipherOptionPKCS7Padding);
}

std::optional<QByteArray> AES::decrypt(const QByteArray& data, const QByteArray& key)
{
    return decryptWithInitial(data, key, std::nullopt, kCipherOptionPKCS7Padding);
}

// The 16-byte limit on the key counts UTF-8 bytes, not letters: of sixteen letters é, at two bytes
// each, only the first eight take part.
std::optional<QByteArray> AES::encryptWithString(const QByteArray& data, const QString& key)
{
    return encrypt(data, key.toUtf8());
}

std::optional<QByteArray> AES::decryptWithString(const QByteArray& data, const QString& key)
{
    return decrypt(data, key.toUtf8());
}

std::optional<QByteArray> AES::encryptString(const QString& text, const QString& key)
{
    return encrypt(text.toUtf8(), key.toUtf8());
}
