// The secret store as the tests run it: kept for the run only, never the
// desktop's secret service.
#include "platform/crypto/Crypto.h"
#include "platform/crypto/SecretStore.h"
#include "platform/system/ModuleEntry.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>
#include <gtest/gtest.h>

using platform::crypto::SecretStore;

TEST(SecretStoreTest, KeepsReplacesAndForgetsSecretsForTheRun)
{
    // The store is one object shared by all tests in the program, which is why each test uses key
    // names of its own.
    SecretStore& store = SecretStore::shared();
    EXPECT_FALSE(store.isPersistent());
    EXPECT_FALSE(store.read(QStringLiteral("test.none")).has_value());

    // The explicit length keeps the zero byte: 5 + 1 + 4 = 10 bytes. Without it the array would
    // end after "first", and a store that cuts secrets at a zero byte would go unnoticed.
    ASSERT_TRUE(store.write(QStringLiteral("test.token"), QByteArray("first\0half", 10)));
    EXPECT_EQ(store.read(QStringLiteral("test.token")), QByteArray("first\0half", 10));
    ASSERT_TRUE(store.write(QStringLiteral("test.token"), "second"));
    EXPECT_EQ(store.read(QStringLiteral("test.token")), QByteArray("second"));

    EXPECT_TRUE(store.remove(QStringLiteral("test.token")));
    EXPECT_FALSE(store.read(QStringLiteral("test.token")).has_value());
    // Removing a key that is already gone counts as success, so callers need not check for it
    // first.
    EXPECT_TRUE(store.remove(QStringLiteral("test.token")));
}

// The key derivation under the account's seal key: RFC 5869's vectors.
TEST(KeyDerivationTest, HkdfSha256MatchesTheStandardsVectors)
{
    struct Case {
        QByteArray ikm, salt, info;
        int length;
        QByteArray okm;
    };
    // Both cases ask for 42 bytes, more than one 32-byte SHA-256 block, so the second block is
    // computed and cut to 10 bytes. The second case covers an empty salt and info.
    const Case cases[] = {
        {QByteArray(22, '\x0b'), QByteArray::fromHex("000102030405060708090a0b0c"), QByteArray::fromHex("f0f1f2f3f4f5f6f7f8f9"), 42,
         QByteArray::fromHex("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865")},
        {QByteArray(22, '\x0b'), QByteArray(), QByteArray(), 42,
         QByteArray::fromHex("8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::crypto::hkdfSha256(c.ikm, c.salt, c.info, c.length).toHex(), c.okm.toHex());
    // A length of zero gives an empty result, and so does one byte more than 255 blocks of 32
    // bytes: 8160 is the most the scheme can yield, and 8161 is refused rather than shortened.
    EXPECT_TRUE(platform::crypto::hkdfSha256("k", "s", "i", 0).isEmpty());
    EXPECT_TRUE(platform::crypto::hkdfSha256("k", "s", "i", 255 * 32 + 1).isEmpty());
}

TEST(SecretStoreTest, AsynchronousCallsAnswerOnTheMainThread)
{
    SecretStore& store = SecretStore::shared();
    QThread* answeredOn = nullptr;
    std::optional<QByteArray> value;
    bool written = false;
    // The read is started from the write's answer, so it cannot overtake the write. Both callbacks
    // refer to locals of this test, which therefore has to wait for them below.
    store.writeAsync(QStringLiteral("test.async"), "kept", [&](bool ok) {
        written = ok;
        store.readAsync(QStringLiteral("test.async"), [&](std::optional<QByteArray> read) {
            answeredOn = QThread::currentThread();
            value = read;
        });
    });
    QElapsedTimer timer;
    timer.start();
    // The answers arrive through the main thread's event loop, so the test must keep it turning.
    // The thread pointer doubles as the sign that the read has answered, and five seconds bound
    // the wait.
    while (!answeredOn && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(written);
    EXPECT_EQ(answeredOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(value, QByteArray("kept"));
    // The store outlives this test, so the key is taken out again.
    store.remove(QStringLiteral("test.async"));
}

TEST(SecretStoreTest, ALaterCallWinsHoweverSlowAnEarlierOneIs)
{
    SecretStore& store = SecretStore::shared();
    const QString key = QStringLiteral("test.slow");
    // Every write waits until the test lets it go, as a busy secret service would.
    auto letGo = std::make_shared<std::atomic<bool>>(false);
    // Only writes are held up; the removal passes straight through the hook. The flag is shared by
    // value, so it stays valid for as long as the hook does, and the deadline ends the wait even
    // if the test never lets go.
    SecretStore::setBeforeQueuedCallForTesting([letGo](SecretStore::Call call, const QString&) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (call == SecretStore::Call::Write && !*letGo && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    });
    std::vector<QString> answered;
    store.writeAsync(key, "first", [&](bool) { answered.push_back(QStringLiteral("write")); });
    store.removeAsync(key, [&](bool) { answered.push_back(QStringLiteral("remove")); });
    // What was asked last holds at once, before the slow write has run.
    EXPECT_FALSE(store.read(key).has_value());
    *letGo = true;
    QElapsedTimer timer;
    timer.start();
    while (answered.size() < 2 && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The hook is static and would otherwise act on the queued calls of later tests.
    SecretStore::setBeforeQueuedCallForTesting(nullptr);
    // Both calls are answered, in the order they were made, though the later one decides what the
    // store holds.
    EXPECT_EQ(answered, (std::vector<QString>{QStringLiteral("write"), QStringLiteral("remove")}));
    EXPECT_FALSE(store.read(key).has_value());
}

// Run by tests/support/with-keyring.sh on a private session bus with a keyring
// daemon of its own: the "write" run keeps a secret, a second program in the
// "read" run finds it there, then forgets it.
TEST(SecretStoreKeyringTest, KeepsSecretsInTheKeyringAcrossRuns)
{
    const QByteArray phase = qgetenv("TALLORA_TEST_KEYRING");
    if (phase.isEmpty() || phase.startsWith("module "))
        GTEST_SKIP() << "runs only on a private keyring";
    SecretStore& store = SecretStore::shared();
    const QString key = QStringLiteral("test.keyring");
    if (phase == "write") {
        ASSERT_TRUE(store.write(key, QByteArray("kept\0across", 11)));
        EXPECT_TRUE(store.isPersistent());
    } else {
        EXPECT_EQ(store.read(key), QByteArray("kept\0across", 11));
        EXPECT_TRUE(store.isPersistent());
        EXPECT_TRUE(store.remove(key));
        EXPECT_FALSE(store.read(key).has_value());
    }
}

// Run by tests/support/with-keyring.sh too, once a case ("module absent", ...)
// in a program of its own, since a store that found no secret service keeps
// to the run: without a keyring module that loads and has the entry, a secret
// is kept for this run only, as without a secret service, and the log says
// which module failed and why, once.
TEST(SecretStoreKeyringTest, WithoutAKeyringModuleThatLoadsSecretsLastForTheRun)
{
    const QByteArray phase = qgetenv("TALLORA_TEST_KEYRING");
    if (!phase.startsWith("module "))
        GTEST_SKIP() << "runs only on a private keyring";
    const std::vector<testsupport::BrokenModule> cases = testsupport::brokenModules(platform::platformModulePath(QStringLiteral("libTalloraPlatform.so")));
    const auto c = std::find_if(cases.begin(), cases.end(), [&](const testsupport::BrokenModule& k) { return phase == QByteArray("module ") + k.name; });
    ASSERT_NE(c, cases.end()) << phase.constData();
    SecretStore::setKeychainModulePathForTesting(c->path);
    SecretStore& store = SecretStore::shared();
    const QString key = QStringLiteral("test.keyring.module");
    testsupport::StderrCapture capture(true);
    EXPECT_TRUE(store.write(key, QByteArray("for this run")));
    EXPECT_FALSE(store.isPersistent());
    EXPECT_EQ(store.read(key), QByteArray("for this run"));
    EXPECT_TRUE(store.remove(key));
    EXPECT_FALSE(store.read(key).has_value());
    const QByteArray printed = capture.text();
    EXPECT_EQ(printed.count("the module " + QFile::encodeName(c->path)), 1) << printed.constData();
    EXPECT_TRUE(printed.contains(c->logged)) << printed.constData();
    EXPECT_TRUE(printed.contains("No secret service (the keyring module is missing): secrets are kept for this run only")) << printed.constData();
}
