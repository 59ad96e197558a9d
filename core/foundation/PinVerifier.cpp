/*
 * Hashes a PIN with PBKDF2 under a random salt and packs iteration count, salt and hash into one
 * text. To check a typed PIN, the text is unpacked and the PIN hashed again with the stored salt
 * and count. Both directions share one hashing routine, and the parser alone decides which texts
 * count as verifiers.
 */
#include "core/foundation/PinVerifier.h"

#include <QByteArray>
#include <QList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace pin_verifier {
namespace {

const QString kScheme = QStringLiteral("pbkdf2-sha256");
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
// Bounds a verifier from elsewhere may ask for: a huge count would hang the
// check, a tiny one would make it cheap to guess.
constexpr int kMinIterations = 10000;
constexpr int kMaxIterations = 10000000;

QByteArray hashOf(const QString& pin, const QByteArray& salt, int iterations)
{
    const QByteArray secret = pin.toUtf8();
    QByteArray out(kHashBytes, '\0');
    const int ok = PKCS5_PBKDF2_HMAC(secret.constData(), int(secret.size()), reinterpret_cast<const unsigned char*>(salt.constData()),
                                     int(salt.size()), iterations, EVP_sha256(), kHashBytes, reinterpret_cast<unsigned char*>(out.data()));
    return ok == 1 ? out : QByteArray();
}

struct Parsed {
    int iterations = 0;
    QByteArray salt;
    QByteArray hash;
};

// p is complete only when this returns true; a refused text may already have set p.iterations.
bool parse(const QString& text, Parsed& p)
{
    const QList<QStringView> parts = QStringView(text).split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != kScheme)
        return false;
    bool ok = false;
    p.iterations = parts[1].toInt(&ok);
    if (!ok || p.iterations < kMinIterations || p.iterations > kMaxIterations)
        return false;
    auto salt = QByteArray::fromBase64Encoding(parts[2].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    auto hash = QByteArray::fromBase64Encoding(parts[3].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // The hash must be exactly 32 bytes because matches compares that many; a salt may be shorter
    // than the 16 bytes derive writes, down to 8.
    if (!salt || !hash || salt.decoded.size() < 8 || hash.decoded.size() != kHashBytes)
        return false;
    p.salt = salt.decoded;
    p.hash = hash.decoded;
    return true;
}

} // namespace

int defaultIterations()
{
    return 300000;
}

// Keep iterations within kMinIterations and kMaxIterations: a text made with 5000 would be refused
// by parse and match no PIN.
QString derive(const QString& pin, int iterations)
{
    if (pin.isEmpty())
        return QString();
    QByteArray salt(kSaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), kSaltBytes) != 1)
        return QString();
    const QByteArray hash = hashOf(pin, salt, iterations);
    if (hash.isEmpty())
        return QString();
    // Neither Base64 nor a decimal number contains "$", so parse gets exactly four parts back.
    return kScheme + QLatin1Char('$') + QString::number(iterations) + QLatin1Char('$') + QString::fromLatin1(salt.toBase64()) + QLatin1Char('$') +
           QString::fromLatin1(hash.toBase64());
}

bool isVerifier(const QString& text)
{
    Parsed p;
    return parse(text, p);
}

bool matches(const QString& pin, const QString& verifier)
{
    Parsed p;
    if (pin.isEmpty() || !parse(verifier, p))
        return false;
    const QByteArray typed = hashOf(pin, p.salt, p.iterations);
    // A failed derivation leaves typed empty, so its size is tested before CRYPTO_memcmp reads 32
    // bytes from it.
    return typed.size() == kHashBytes && CRYPTO_memcmp(typed.constData(), p.hash.constData(), kHashBytes) == 0;
}

} // namespace pin_verifier
