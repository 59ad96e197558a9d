// The hand-over channel between two starts on one data folder, in one
// process: what a later start sends arrives whole; anything else is refused.
#include "platform/system/SingleInstance.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <gtest/gtest.h>
#include <atomic>
#include <thread>

namespace {

// Sends raw bytes to the folder's program; answers what came back.
QByteArray sendRaw(const QString& folder, const QByteArray& bytes)
{
    QLocalSocket s;
    s.connectToServer(platform::SingleInstance::serverName(folder));
    if (!s.waitForConnected(2000))
        return "no connection";
    s.write(bytes);
    s.waitForBytesWritten(2000);
    QByteArray answer;
    testsupport::spinUntil(
        [&] {
            answer += s.readAll();
            return answer.size() >= 3 || s.state() == QLocalSocket::UnconnectedState;
        },
        std::chrono::seconds(3));
    return answer + s.readAll();
}

} // namespace

TEST(SingleInstance, OnlyAWholeHandOverReachesTheRunningProgram)
{
    const QString folder = testsupport::freshFolder(QStringLiteral("instance"));
    platform::SingleInstance primary(folder);
    QList<QStringList> received;
    ASSERT_EQ(primary.acquire({}, [&](const QStringList& a) { received << a; }), platform::SingleInstance::Outcome::Primary);
    // Only this user may open the socket.
    EXPECT_EQ(QFileInfo(platform::SingleInstance::serverName(folder)).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
              QFile::Permissions());

    struct Case {
        const char* name;
        QByteArray bytes;
        bool taken;
    };
    const Case cases[] = {
        {"garbage", QByteArrayLiteral("GET / HTTP/1.1\r\n\r\n"), false},
        {"another protocol version", QByteArrayLiteral("TALLORA-HANDOVER 2\nfile\n\n"), false},
        {"an endless message", QByteArrayLiteral("TALLORA-HANDOVER 1\n") + QByteArray(300 * 1024, 'a'), false},
        {"no arguments", QByteArrayLiteral("TALLORA-HANDOVER 1\n\n"), true},
    };
    for (const Case& c : cases) {
        received.clear();
        const QByteArray answer = sendRaw(folder, c.bytes);
        if (c.taken)
            testsupport::spinUntil([&] { return !received.isEmpty(); });
        else
            testsupport::spinFor(std::chrono::milliseconds(50));
        EXPECT_EQ(answer.startsWith("OK"), c.taken) << c.name << ": " << answer.constData();
        EXPECT_EQ(received.size(), c.taken ? 1 : 0) << c.name;
    }
}

TEST(SingleInstance, ASecondGuardOnTheFolderHandsItsArgumentsOver)
{
    const QString folder = testsupport::freshFolder(QStringLiteral("instance"));
    platform::SingleInstance primary(folder);
    QList<QStringList> received;
    ASSERT_EQ(primary.acquire({}, [&](const QStringList& a) { received << a; }), platform::SingleInstance::Outcome::Primary);

    // The later start blocks while it waits for the answer, so it runs on
    // a thread and the primary's loop turns here.
    const QStringList arguments = {QStringLiteral("tallora://income"), QStringLiteral("/tmp/a file\nwith a line break.qif"),
                                   QStringLiteral("/tmp/ünïcödé.csv")};
    std::atomic<int> outcome{-1};
    std::thread later([&] {
        platform::SingleInstance second(folder);
        outcome = int(second.acquire(arguments, {}));
    });
    EXPECT_TRUE(testsupport::spinUntil([&] { return outcome.load() >= 0; }, std::chrono::seconds(15)));
    later.join();
    EXPECT_EQ(outcome.load(), int(platform::SingleInstance::Outcome::HandedOver));
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0], arguments);
}

TEST(SingleInstance, AFolderThatCannotHoldTheLockIsUnguarded)
{
    // A file stands where the folder should be.
    const QString parent = testsupport::freshFolder(QStringLiteral("instance"));
    QFile blocker(parent + QStringLiteral("/data"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    platform::SingleInstance guard(parent + QStringLiteral("/data/inner"));
    EXPECT_EQ(guard.acquire({}, {}), platform::SingleInstance::Outcome::Unguarded);
}
