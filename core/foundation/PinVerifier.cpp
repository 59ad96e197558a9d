/*
 * Turns a PIN into a self-describing text and checks a typed PIN against such a text later.
 * derive() draws a salt, hashes the PIN and joins four fields with '$'; parse() takes them apart
 * again for both isVerifier() and matches(). A change of the format therefore has to be made in
 * derive() and parse() together.
 */
#include "core/foundation/PinVerifier.h"

#include "platform/crypto/Crypto.h"

#include <QByteArray>
#include <QList>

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
    return platform::crypto::pbkdf2HmacSha256(pin.toUtf8(), salt, iterations, kHashBytes);
}

struct Parsed {
    int iterations = 0;
    QByteArray salt;
    QByteArray hash;
};

bool parse(const QString& text, Parsed& p)
{
    // Base64 never contains '$', so a text from derive() splits into exactly four parts.
    const QList<QStringView> parts = QStringView(text).split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != kScheme)
        return false;
    bool ok = false;
    p.iterations = parts[1].toInt(&ok);
    if (!ok || p.iterations < kMinIterations || p.iterations > kMaxIterations)
        return false;
    auto salt = QByteArray::fromBase64Encoding(parts[2].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    auto hash = QByteArray::fromBase64Encoding(parts[3].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Salts from 8 bytes up are accepted although derive() writes 16; the hash must have exactly
    // the 32 bytes hashOf() asks for.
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

// The count must lie within kMinIterations and kMaxIterations: with 5000 the text would be made,
// but parse() would refuse it and no PIN would match.
QString derive(const QString& pin, int iterations)
{
    if (pin.isEmpty())
        return QString();
    QByteArray salt(kSaltBytes, '\0');
    if (!platform::crypto::randomBytes(salt.data(), kSaltBytes))
        return QString();
    const QByteArray hash = hashOf(pin, salt, iterations);
    if (hash.isEmpty())
        return QString();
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
    // A hash of another length, such as an empty one, is a mismatch before any bytes are compared.
    return typed.size() == kHashBytes && platform::crypto::equalInConstantTime(typed, p.hash);
}

} // namespace pin_verifier
