#include "core/foundation/AES.h"
#include "core/foundation/MD5Addition.h"
#include "core/foundation/Obfuscate.h"
#include "core/foundation/PinVerifier.h"
#include "platform/crypto/Crypto.h"
#include "platform/foundation/Configuration.h"
#include "platform/system/ModuleEntry.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {
QByteArray hex(const char* h) { return QByteArray::fromHex(h); }

const QByteArray kNistKey = hex("2b7e151628aed2a6abf7158809cf4f3c");
// Four whole 16-byte blocks (64 bytes), so the vectors can be ciphered with padding turned off.
const QByteArray kNistPlain = hex("6bc1bee22e409f96e93d7e117393172a"
                                  "ae2d8a571e03ac9c9eb76fac45af8e51"
                                  "30c81c46a35ce411e5fbc1191a0a52ef"
                                  "f69f2445df4f9b17ad2b417be66c3710");

// Returns "name|reason" of the CipherException that `fn` throws, or a null string when nothing is
// thrown, so a call that wrongly succeeds fails the caller's comparison. Exceptions of another
// type pass through to the test framework.
QString cipherFailure(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const CipherException& e) {
        return e.name() + QStringLiteral("|") + e.reason();
    }
    return {};
}

// Runs `openssl enc` over the input with the given 16-byte key and a zero vector.
QByteArray opensslEnc(const QByteArray& input, const QByteArray& key16, bool decrypt)
{
    QProcess p;
    // The key goes in as hex digits and must be exactly 16 bytes for AES-128. No `-nopad` is
    // given, so openssl adds PKCS#7 padding when encrypting and strips it when decrypting.
    QStringList args{QStringLiteral("enc"), QStringLiteral("-aes-128-cbc"), QStringLiteral("-K"), QString::fromLatin1(key16.toHex()),
                     QStringLiteral("-iv"), QStringLiteral("00000000000000000000000000000000")};
    if (decrypt)
        args << QStringLiteral("-d");
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForStarted(10000))
        return {};
    p.write(input);
    // Closing the channel gives openssl its end of input. Without it the process would keep
    // waiting for more data, never write the final padded block, and run into the timeout below.
    p.closeWriteChannel();
    p.waitForFinished(10000);
    return p.readAllStandardOutput();
}
} // namespace

TEST(MD5, Rfc1321TestSuite)
{
    struct Case { const char* text; const char* digest; };
    const Case cases[] = {
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890", "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stringFromMD5(QString::fromLatin1(c.text)), QString::fromLatin1(c.digest)) << c.text;
    // The empty text answers nothing; non-ASCII text is digested as UTF-8.
    EXPECT_TRUE(stringFromMD5(QString()).isNull());
    // A null and an empty but non-null QString are distinct in Qt; both must give the null result.
    EXPECT_TRUE(stringFromMD5(QStringLiteral("")).isNull());
    EXPECT_EQ(stringFromMD5(QStringLiteral("é")), QStringLiteral("66ddcd97cfdeabb2f6fb8a999b4bc76f"));
}

TEST(AES, NistSp800_38aVectors)
{
    // F.2.1 CBC-AES128.Encrypt / F.2.2 Decrypt, no padding.
    const QByteArray iv = hex("000102030405060708090a0b0c0d0e0f");
    const QByteArray cbc = hex("7649abac8119b246cee98e9b12e9197d"
                               "5086cb9b507219ee95db113a917678b2"
                               "73bed6b8e3c1743b7116e69e22229516"
                               "3ff1caa1681fac09120eca307586e1a7");
    // Options of 0 mean CBC without padding, so the output is exactly as long as the input and can
    // be compared with the whole vector.
    EXPECT_EQ(cipher(kNistKey, kNistPlain, iv, kCipherEncrypt, 0).value(), cbc);
    EXPECT_EQ(cipher(kNistKey, cbc, iv, kCipherDecrypt, 0).value(), kNistPlain);
    // F.1.1 ECB-AES128.Encrypt / F.1.2 Decrypt.
    const QByteArray ecb = hex("3ad77bb40d7a3660a89ecaf32466ef97"
                               "f5d3d58503b9699de785895a96fdbaaf"
                               "43b1cd7f598ece23881b00e3ed030688"
                               "7b0c785e27e8ad3f8223207104725dd4");
    // ECB does not chain blocks, so no initial vector is passed.
    EXPECT_EQ(cipher(kNistKey, kNistPlain, std::nullopt, kCipherEncrypt, kCipherOptionECBMode).value(), ecb);
    EXPECT_EQ(cipher(kNistKey, ecb, std::nullopt, kCipherDecrypt, kCipherOptionECBMode).value(), kNistPlain);
    // With padding the first blocks are the same and one whole padding block follows.
    const QByteArray padded = AES::encryptWithInitial(kNistPlain, kNistKey, iv, kCipherOptionPKCS7Padding).value();
    // PKCS#7 pads input that already ends on a block boundary with a full extra block: 64 + 16 =
    // 80.
    EXPECT_EQ(padded.size(), 80);
    EXPECT_EQ(padded.left(64), cbc);
}

TEST(AES, MatchesOpensslEnc)
{
    // 36 bytes long: the helper gets all of it while openssl gets only the first 16, so a match
    // also proves where the key is cut.
    const QByteArray key = QByteArray("a key text longer than sixteen bytes");
    const QByteArray key16 = key.left(16);
    // The lengths sit on both sides of a block boundary, plus empty input and a long run of many
    // blocks.
    for (int n : {0, 1, 15, 16, 17, 100, 4096}) {
        QByteArray input(n, Qt::Uninitialized);
        for (int i = 0; i < n; ++i)
            input[i] = static_cast<char>(QRandomGenerator::global()->bounded(256));
        const QByteArray ours = AES::encrypt(input, key).value();
        // Padding adds 1 to 16 bytes. For example, n = 15 gives 16 * (0 + 1) = 16, while n = 16
        // and n = 17 both give 16 * (1 + 1) = 32.
        EXPECT_EQ(ours.size(), 16 * (n / 16 + 1));
        EXPECT_EQ(ours, opensslEnc(input, key16, false)) << n;
        EXPECT_EQ(opensslEnc(ours, key16, true), input) << n;
        EXPECT_EQ(AES::decrypt(ours, key).value(), input);
    }
}

TEST(AES, KeysAreCutOrPaddedTo16Bytes)
{
    const QByteArray message("Transfer 100.00 to savings");
    // A 20-character key text and its first 16 characters encipher alike.
    EXPECT_EQ(AES::encryptString(QString::fromUtf8(message), QStringLiteral("ABCDEFGHIJKLMNOPQRST")).value(),
              AES::encryptString(QString::fromUtf8(message), QStringLiteral("ABCDEFGHIJKLMNOP")).value());
    // A short key is padded with zero bytes.
    EXPECT_EQ(AES::encrypt(message, "abc").value(), AES::encrypt(message, QByteArray("abc\0\0\0\0\0\0\0\0\0\0\0\0\0", 16)).value());
    // Empty data gives one block and comes back empty.
    const QByteArray empty = AES::encryptWithString({}, QStringLiteral("k")).value();
    EXPECT_EQ(empty.size(), 16);
    EXPECT_TRUE(AES::decryptWithString(empty, QStringLiteral("k")).value().isEmpty());
    // Text round trip through Base64, as stored passwords are kept.
    const QString stored = QString::fromLatin1(AES::encryptString(QStringLiteral("pässwörd"), QStringLiteral("key")).value().toBase64());
    // Base64 is plain ASCII, so going through Latin-1 loses nothing. The decrypted bytes are the
    // UTF-8 form of the text and have to be decoded as such.
    const QByteArray back = AES::decrypt(QByteArray::fromBase64(stored.toLatin1()), QByteArray("key")).value();
    EXPECT_EQ(QString::fromUtf8(back), QStringLiteral("pässwörd"));
}

TEST(AES, FailuresRaiseTheirFixedNamesAndReasons)
{
    const QByteArray data = AES::encrypt("some secret data", "right key").value();
    // Wrong key: either the padding check fails or wrong bytes come back.
    int raised = 0;
    // A wrong key yields effectively random last bytes, which form valid padding only about once
    // in 256 tries. The outcome of a single key is therefore not fixed, and both outcomes are
    // accepted: an exception with the fixed texts, or bytes that differ from the message.
    for (int i = 0; i < 20; ++i) {
        const QByteArray wrong = "wrong key " + QByteArray::number(i);
        try {
            EXPECT_NE(AES::decrypt(data, wrong).value(), QByteArray("some secret data"));
        } catch (const CipherException& e) {
            EXPECT_EQ(e.name(), QStringLiteral("DecryptionException."));
            EXPECT_EQ(e.reason(), QStringLiteral("Input data did not decode or decrypt properly."));
            ++raised;
        }
    }
    // Nearly all 20 keys should raise; the loose bound leaves room for the odd one whose padding
    // happens to look valid, while still proving that the padding is checked.
    EXPECT_GT(raised, 10);
    // The 16-byte message became 32 bytes with padding; 20 of them are not a multiple of 16.
    EXPECT_EQ(cipherFailure([&] { AES::decrypt(data.left(20), "right key"); }),
              QStringLiteral("InputAlignmentException|Input size was not aligned properly. "));
    // Eleven bytes with padding off cannot fill a block, so encryption is refused for its size as
    // well.
    EXPECT_EQ(cipherFailure([&] { cipher("k", "not a block", std::nullopt, kCipherEncrypt, 0); }),
              QStringLiteral("InputAlignmentException|Input size was not aligned properly. "));
    // 7 is neither encrypt nor decrypt. Padding is on so that the one-byte input cannot be refused
    // for its alignment instead.
    EXPECT_EQ(cipherFailure([&] { cipher("k", "x", std::nullopt, 7, kCipherOptionPKCS7Padding); }),
              QStringLiteral("IllegalParameterValueException|Illegal parameter value."));
    // Zero bytes count as aligned, but even an empty message enciphers to one padding block, so
    // this is reported as a decryption failure and not a size error.
    EXPECT_EQ(cipherFailure([&] { AES::decrypt({}, "k"); }),
              QStringLiteral("DecryptionException.|Input data did not decode or decrypt properly."));
}

TEST(Obfuscate, DeObfuscateWithTheConfiguredKey)
{
    const QString key = QStringLiteral("configured-obfuscation-key");
    const QByteArray protectedBytes = AES::encryptString(QStringLiteral("client-id-1234"), key).value();
    QString protectedText;
    for (char c : protectedBytes.toHex())
        protectedText += QLatin1Char(c);
    // The 14-character text gives one block, written as 32 hex digits. The space shows that blanks
    // between digits are skipped.
    protectedText.insert(8, QLatin1Char(' '));

    // The configuration outlives a single test, so the key is removed first to make the case
    // without one certain.
    platform::setConfigurationValue(QStringLiteral("ObfuscationKey"), std::nullopt);
    EXPECT_FALSE(deObfuscate(protectedText).has_value());  // no key configured

    platform::setConfigurationValue(QStringLiteral("ObfuscationKey"), key);
    EXPECT_EQ(deObfuscate(protectedText).value_or(QString()), QStringLiteral("client-id-1234"));
    // Characters that are not hex digits, and then an odd number of digits, give no value.
    EXPECT_FALSE(deObfuscate(QStringLiteral("zz")).has_value());
    EXPECT_FALSE(deObfuscate(QStringLiteral("abc")).has_value());
    EXPECT_FALSE(deObfuscate(protectedText.left(10)).has_value());  // not whole blocks: caught, nothing
    EXPECT_EQ(bytesStringToData(QStringLiteral("0a FF 10")).value(), QByteArray("\x0a\xff\x10", 3));
    platform::setConfigurationValue(QStringLiteral("ObfuscationKey"), std::nullopt);
}

// A verifier another implementation made (Python's hashlib) checks here, so
// the format and the derivation agree with the standard.
TEST(PinVerifier, ChecksAStandardVerifierAndRejectsEverythingElse)
{
    const QString known = QStringLiteral("pbkdf2-sha256$10000$c2FsdHNhbHRzYWx0c2FsdA==$T4m02m5njkos/yLGSs2yoxdJxfidbGbwqp0JCM/SsQA=");
    EXPECT_TRUE(pin_verifier::matches(QStringLiteral("2468"), known));
    struct Case {
        const char* what;
        QString pin;
        QString verifier;
    };
    // Each row changes one thing from the accepted pair, so a refusal points at that one check.
    // The verifier has four fields split by `$`: scheme, iteration count, salt and hash, the last
    // two in Base64. Cutting 8 characters from the hash leaves well-formed Base64, so that row
    // tests the hash length rather than the decoding. `QString(known)` makes a copy because
    // `replace` changes the string in place.
    const Case refused[] = {
        {"another PIN", QStringLiteral("2469"), known},
        {"a prefix of the PIN", QStringLiteral("246"), known},
        {"no PIN", QString(), known},
        {"the PIN itself as the stored text", QStringLiteral("2468"), QStringLiteral("2468")},
        {"another scheme", QStringLiteral("2468"), QString(known).replace(QStringLiteral("sha256"), QStringLiteral("sha1"))},
        {"too few iterations", QStringLiteral("2468"), QString(known).replace(QStringLiteral("$10000$"), QStringLiteral("$1000$"))},
        {"absurd iterations", QStringLiteral("2468"), QString(known).replace(QStringLiteral("$10000$"), QStringLiteral("$999999999$"))},
        {"a cut hash", QStringLiteral("2468"), known.left(known.size() - 8)},
        {"a bad Base64 salt", QStringLiteral("2468"), QString(known).replace(QStringLiteral("c2Fsd"), QStringLiteral("c2F*d"))},
        {"an extra field", QStringLiteral("2468"), known + QStringLiteral("$x")},
    };
    for (const Case& c : refused)
        EXPECT_FALSE(pin_verifier::matches(c.pin, c.verifier)) << c.what;
    EXPECT_TRUE(pin_verifier::isVerifier(known));
    EXPECT_FALSE(pin_verifier::isVerifier(QStringLiteral("2468")));
}

TEST(PinVerifier, FreshVerifiersAreSaltedAndCheckTheirPin)
{
    const QString a = pin_verifier::derive(QStringLiteral("1357"));
    const QString b = pin_verifier::derive(QStringLiteral("1357"));
    ASSERT_TRUE(pin_verifier::isVerifier(a));
    // The salt is drawn anew for each call, so equal PINs give different texts and stored
    // verifiers cannot be compared with each other; only `matches` can tell.
    EXPECT_NE(a, b);
    EXPECT_TRUE(pin_verifier::matches(QStringLiteral("1357"), a));
    EXPECT_TRUE(pin_verifier::matches(QStringLiteral("1357"), b));
    EXPECT_FALSE(pin_verifier::matches(QStringLiteral("1358"), a));
    // An empty PIN yields no verifier at all, so callers must treat an empty result as failure.
    EXPECT_TRUE(pin_verifier::derive(QString()).isEmpty());
}

// OpenSSL's work sits in a module beside the platform library: without one
// that loads and has the entry, every digest, cipher, random draw and PIN
// check fails as its callers expect (the cipher with its fixed refusal), the
// log names the module and why, and the default module serves again after.
TEST(CryptoModule, WithoutAModuleThatLoadsEveryCallFailsAndTheLogSaysWhy)
{
    ASSERT_TRUE(QFileInfo::exists(platform::platformModulePath(QStringLiteral("libTalloraCrypto.so"))));
    const QByteArray key32(32, 'k');
    // Sealed before any module is swapped, so a later failure to open it can only come from the
    // module.
    const QByteArray sealed = platform::crypto::aes256GcmSeal(key32, "kept secret");
    ASSERT_FALSE(sealed.isEmpty());
    const QString verifier = pin_verifier::derive(QStringLiteral("1357"), 10000);
    ASSERT_TRUE(pin_verifier::matches(QStringLiteral("1357"), verifier));

    for (const testsupport::BrokenModule& c : testsupport::brokenModules(platform::platformModulePath(QStringLiteral("libTalloraPlatform.so")))) {
        SCOPED_TRACE(c.name);
        platform::crypto::setModulePathForTesting(c.path);
        // Starts before the first crypto call with this path, because the load failure is logged
        // at that point.
        testsupport::StderrCapture capture(true);
        EXPECT_TRUE(stringFromMD5(QStringLiteral("abc")).isEmpty());
        EXPECT_EQ(cipherFailure([&] { AES::encrypt("some secret data", "right key"); }),
                  QStringLiteral("FunctionNotImplementedException|Function not implemented for the current algorithm."));
        EXPECT_TRUE(platform::crypto::hmacSha256("key", "message").isEmpty());
        EXPECT_TRUE(platform::crypto::hkdfSha256("key", "salt", "info", 32).isEmpty());
        EXPECT_TRUE(platform::crypto::aes256GcmSeal(key32, "kept secret").isEmpty());
        EXPECT_FALSE(platform::crypto::aes256GcmOpen(key32, sealed));
        char bytes[8];
        EXPECT_FALSE(platform::crypto::randomBytes(bytes, int(sizeof bytes)));
        // The failure value 0 is also a valid draw, so a caller cannot tell the two apart from
        // this result.
        EXPECT_EQ(platform::crypto::randomBelow(1000), 0);
        EXPECT_TRUE(pin_verifier::derive(QStringLiteral("1357")).isEmpty());
        EXPECT_FALSE(pin_verifier::matches(QStringLiteral("1357"), verifier));
        const QByteArray printed = capture.text();
        // Ten calls have failed by now, yet the module may be named only once: the failure is
        // logged per module, not per call.
        EXPECT_EQ(printed.count("the module " + QFile::encodeName(c.path)), 1) << printed.constData();
        EXPECT_TRUE(printed.contains(c.logged)) << printed.constData();
    }
    // An empty path selects the default module again. Tests that run later in the same process
    // depend on this.
    platform::crypto::setModulePathForTesting(QString());
    EXPECT_EQ(platform::crypto::aes256GcmOpen(key32, sealed), QByteArray("kept secret"));
    EXPECT_TRUE(pin_verifier::matches(QStringLiteral("1357"), verifier));
}
