// The secret store as the tests run it: kept for the run only, never the
// desktop's secret service.
#include "platform/crypto/SecretStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

using platform::crypto::SecretStore;

TEST(SecretStoreTest, KeepsReplacesAndForgetsSecretsForTheRun)
{
    SecretStore& store = SecretStore::shared();
    EXPECT_FALSE(store.isPersistent());
    EXPECT_FALSE(store.read(QStringLiteral("test.none")).has_value());

    ASSERT_TRUE(store.write(QStringLiteral("test.token"), QByteArray("first\0half", 10)));
    EXPECT_EQ(store.read(QStringLiteral("test.token")), QByteArray("first\0half", 10));
    ASSERT_TRUE(store.write(QStringLiteral("test.token"), "second"));
    EXPECT_EQ(store.read(QStringLiteral("test.token")), QByteArray("second"));

    EXPECT_TRUE(store.remove(QStringLiteral("test.token")));
    EXPECT_FALSE(store.read(QStringLiteral("test.token")).has_value());
    EXPECT_TRUE(store.remove(QStringLiteral("test.token")));
}

TEST(SecretStoreTest, AsynchronousCallsAnswerOnTheMainThread)
{
    SecretStore& store = SecretStore::shared();
    QThread* answeredOn = nullptr;
    std::optional<QByteArray> value;
    bool written = false;
    store.writeAsync(QStringLiteral("test.async"), "kept", [&](bool ok) {
        written = ok;
        store.readAsync(QStringLiteral("test.async"), [&](std::optional<QByteArray> read) {
            answeredOn = QThread::currentThread();
            value = read;
        });
    });
    QElapsedTimer timer;
    timer.start();
    while (!answeredOn && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(written);
    EXPECT_EQ(answeredOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(value, QByteArray("kept"));
    store.remove(QStringLiteral("test.async"));
}

// Run by tests/support/with-keyring.sh on a private session bus with a keyring
// daemon of its own: the "write" run keeps a secret, a second program in the
// "read" run finds it there, then forgets it.
TEST(SecretStoreKeyringTest, KeepsSecretsInTheKeyringAcrossRuns)
{
    const QByteArray phase = qgetenv("TALLORA_TEST_KEYRING");
    if (phase.isEmpty())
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
