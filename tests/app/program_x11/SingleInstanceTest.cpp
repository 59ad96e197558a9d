// The hand-over channel between two starts on one data folder, in one
// process: what a later start sends arrives whole; anything else is refused.
#include "platform/system/SingleInstance.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QLocalSocket>
#include <QThread>
#include <gtest/gtest.h>
#include <atomic>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Sends raw bytes to the folder's program; answers what came back.
QByteArray sendRaw(const QString& folder, const QByteArray& bytes)
{
    // Runs on the caller's thread, which is also the primary's, so each wait is bounded and a
    // failure comes back as text for the caller to compare.
    QLocalSocket s;
    s.connectToServer(platform::SingleInstance::serverName(folder));
    if (!s.waitForConnected(2000))
        return "no connection";
    s.write(bytes);
    s.waitForBytesWritten(2000);
    QByteArray answer;
    // The primary can read and answer only while this thread's event loop turns, so the wait spins
    // it instead of blocking on the socket.
    testsupport::spinUntil(
        [&] {
            answer += s.readAll();
            // Three bytes cover "OK" and one character more. A refusal may close the connection
            // without a word, so a lost connection ends the wait as well.
            return answer.size() >= 3 || s.state() == QLocalSocket::UnconnectedState;
        },
        std::chrono::seconds(3));
    // The last read picks up bytes that came in between the final poll and the end of the wait.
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
    // The first case lacks the header, the second has the right name with version 2, and the third
    // sends 307200 bytes after a valid header with no closing empty line. The last is a header
    // followed at once by that empty line, which is a whole message.
    const Case cases[] = {
        {"garbage", QByteArrayLiteral("GET / HTTP/1.1\r\n\r\n"), false},
        {"another protocol version", QByteArrayLiteral("TALLORA-HANDOVER 2\nfile\n\n"), false},
        {"an endless message", QByteArrayLiteral("TALLORA-HANDOVER 1\n") + QByteArray(300 * 1024, 'a'), false},
        {"no arguments", QByteArrayLiteral("TALLORA-HANDOVER 1\n\n"), true},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so the count below belongs to this message alone.
        received.clear();
        const QByteArray answer = sendRaw(folder, c.bytes);
        // An accepted message is waited for until the callback has run. A refused one gives
        // nothing to wait for, so a fixed 50 ms leaves time for a wrong delivery to show.
        if (c.taken)
            testsupport::spinUntil([&] { return !received.isEmpty(); });
        else
            testsupport::spinFor(std::chrono::milliseconds(50));
        EXPECT_EQ(answer.startsWith("OK"), c.taken) << c.name << ": " << answer.constData();
        // Counts callback calls, not arguments: the message without arguments must still give one
        // call, with an empty list.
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
    // -1 means the thread has not finished; the wait below takes 0 or more as a result.
    std::atomic<int> outcome{-1};
    std::thread later([&] {
        platform::SingleInstance second(folder);
        outcome = int(second.acquire(arguments, {}));
    });
    // Only an EXPECT, so that a timeout still reaches the join: leaving the test with a joinable
    // std::thread would end the whole process.
    EXPECT_TRUE(testsupport::spinUntil([&] { return outcome.load() >= 0; }, std::chrono::seconds(15)));
    later.join();
    EXPECT_EQ(outcome.load(), int(platform::SingleInstance::Outcome::HandedOver));
    ASSERT_EQ(received.size(), 1);
    // Whole lists are compared, so order, non-ASCII letters and the line break inside a path must
    // survive a protocol that itself ends its header with a line break.
    EXPECT_EQ(received[0], arguments);
}

TEST(SingleInstance, AFolderThatCannotHoldTheLockIsUnguarded)
{
    // A file stands where the folder should be.
    const QString parent = testsupport::freshFolder(QStringLiteral("instance"));
    QFile blocker(parent + QStringLiteral("/data"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // No directory can be made below a plain file, so there is nowhere to put a lock file. The
    // start must learn that it has no guard, not that it is the primary.
    platform::SingleInstance guard(parent + QStringLiteral("/data/inner"));
    EXPECT_EQ(guard.acquire({}, {}), platform::SingleInstance::Outcome::Unguarded);
}

TEST(SingleInstance, OnlyALiveHolderOfTheLockBlocksAStart)
{
    // A file left naming a live process (the process id reused since) is no lock.
    {
        const QString folder = testsupport::freshFolder(QStringLiteral("instance"));
        QFile left(platform::SingleInstance::lockFilePath(folder));
        ASSERT_TRUE(left.open(QIODevice::WriteOnly));
        // The parent process is alive while the test runs, so a check of the written process id
        // alone would wrongly find an owner.
        left.write(QByteArray::number(qint64(::getppid())) + "\nmacTallora\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        left.close();
        platform::SingleInstance guard(folder);
        EXPECT_EQ(guard.acquire({}, {}), platform::SingleInstance::Outcome::Primary);
    }
    // A process killed while it held the lock: its lock ended with it, the file stays.
    {
        const QString folder = testsupport::freshFolder(QStringLiteral("instance"));
        // Encoded before the fork because the conversion allocates memory, which the child must
        // not do.
        const QByteArray path = QFile::encodeName(platform::SingleInstance::lockFilePath(folder));
        // The child reports through this pipe once it has tried the lock; without it the probe
        // below could run before the lock is taken.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t holder = ::fork();
        ASSERT_GE(holder, 0);
        if (holder == 0) {
            // Only async-signal-safe calls in the child.
            const int fd = ::open(path.constData(), O_RDWR | O_CREAT, 0600);
            const char ok = (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ? '1' : '0';
            if (::write(ready[1], &ok, 1) != 1)
                ::_exit(1);
            // The lock lasts as long as the descriptor stays open, so the child sleeps until it is
            // killed, going back to sleep if a signal wakes it.
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char ok = 0;
        // With the parent's write end closed, a child that dies early gives an end of file here,
        // not an endless wait.
        ASSERT_EQ(::read(ready[0], &ok, 1), 1);
        ::close(ready[0]);
        ASSERT_EQ(ok, '1');
        // While it lives, the lock is its own.
        const int probe = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(probe, 0);
        // The probe was opened separately, so its flock competes with the child's; LOCK_NB makes
        // it fail at once instead of waiting.
        EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0);
        ::close(probe);
        ::kill(holder, SIGKILL);
        int status = 0;
        // Once the child is reaped its descriptors are closed, so the lock is certainly gone
        // before the guard tries.
        ASSERT_EQ(::waitpid(holder, &status, 0), holder);
        ASSERT_TRUE(QFile::exists(QFile::decodeName(path)));
        platform::SingleInstance guard(folder);
        EXPECT_EQ(guard.acquire({}, {}), platform::SingleInstance::Outcome::Primary);
    }
}

TEST(SingleInstance, StartsRacingForTheFolderGiveOneProgramThatTakesTheOthersArguments)
{
    const QString folder = testsupport::freshFolder(QStringLiteral("instance"));
    constexpr int kStarts = 4;
    // Holds every thread back until all are started, so that their acquire calls overlap.
    std::atomic<bool> go{false};
    std::atomic<int> outcomes[kStarts];
    for (auto& o : outcomes)
        o = -1;
    // The callback runs on the winner's thread; should two starts ever win, both would write to
    // the list.
    std::mutex receivedLock;
    QStringList received;
    std::atomic<int> handedOver{0};
    std::vector<std::unique_ptr<QThread>> starts;
    for (int i = 0; i < kStarts; ++i) {
        // Each start is a thread with its own event loop: the one that wins
        // serves the others' hand-overs until all of them are in.
        starts.emplace_back(QThread::create([&, i] {
            while (!go.load())
                std::this_thread::yield();
            platform::SingleInstance guard(folder);
            // Each start sends its own index, so the list shows whose arguments arrived.
            const auto outcome = guard.acquire({QString::number(i)}, [&](const QStringList& a) {
                std::lock_guard<std::mutex> hold(receivedLock);
                received << a;
                ++handedOver;
            });
            // The winner must stay alive with its loop turning until the other three have handed
            // over, or they would wait for an answer that never comes.
            if (outcome == platform::SingleInstance::Outcome::Primary)
                testsupport::spinUntil([&] { return handedOver.load() == kStarts - 1; }, std::chrono::seconds(60));
            outcomes[i] = int(outcome);
        }));
        starts.back()->start();
    }
    go = true;
    // The 90 s here exceed the winner's 60 s, so a start that never hands over shows up in the
    // outcomes below.
    for (auto& t : starts)
        ASSERT_TRUE(t->wait(QDeadlineTimer(std::chrono::seconds(90))));

    int primary = -1, handed = 0;
    for (int i = 0; i < kStarts; ++i) {
        if (outcomes[i] == int(platform::SingleInstance::Outcome::Primary)) {
            EXPECT_EQ(primary, -1) << "two programs on one folder";
            primary = i;
        } else if (outcomes[i] == int(platform::SingleInstance::Outcome::HandedOver)) {
            ++handed;
        }
    }
    ASSERT_GE(primary, 0);
    EXPECT_EQ(handed, kStarts - 1);
    QStringList expected;
    for (int i = 0; i < kStarts; ++i)
        if (i != primary)
            expected << QString::number(i);
    // Hand-overs arrive in any order. If start 2 wins, the sorted list must be 0, 1, 3.
    received.sort();
    EXPECT_EQ(received, expected);
}
