// A writer process killed in the middle of a large save leaves a sound file
// holding either the whole save or none of it.
#include "TestModel.h"

#include <QCoreApplication>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>

namespace {

// These rows are committed before the child starts, so losing any of them would show that the
// killed save damaged older data.
constexpr int kRowsBefore = 100;
constexpr int kRowsInSave = 40000;

QString integrityCheck(const QString& path)
{
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_stmt* st = nullptr;
    // This text stays in place if the prepare or the first step fails, so the caller's comparison
    // with "ok" fails too. Only the first result row is read, because a sound database gives the
    // single row "ok".
    QString r = QStringLiteral("no answer");
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        r = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return r;
}

} // namespace

// The child's part: runs only when the parent test starts it.
TEST(StoreCrashWriter, WriteOneLargeSave)
{
    // The parent passes the store's path through this variable; in an ordinary run it is unset and
    // the test skips.
    const QString path = qEnvironmentVariable("TALLORA_CRASH_STORE");
    if (path.isEmpty())
        GTEST_SKIP() << "run by StoreCrash.KilledWriterLeavesAllOrNothing";
    Error e;
    auto store = PersistentStore::open(path, testModel(), PersistentStore::Mode::ReadWrite, &e);
    ASSERT_TRUE(store);
    ManagedObjectContext ctx(store);
    auto owner = ctx.insertNewObject<Person>();
    for (int i = 0; i < kRowsInSave; ++i) {
        auto d = ctx.insertNewObject<Dog>();
        d->setName(QStringLiteral("dog %1 with a longer name to make the rows bigger").arg(i));
        d->setWeight(i);
        // All the dogs share one owner, so a whole save means 40000 dogs and exactly one person.
        d->setOwner(owner);
    }
    std::printf("SAVING\n");
    // Output to a pipe is buffered, so without the flush the parent would not see the marker
    // before the save begins.
    std::fflush(stdout);
    ASSERT_TRUE(ctx.save());
    std::printf("SAVED\n");
    std::fflush(stdout);
}

TEST(StoreCrash, KilledWriterLeavesAllOrNothing)
{
    // Milliseconds between seeing SAVING and the kill, spread out so that the kill lands at
    // different points of the save.
    const int delaysMs[] = {0, 5, 20, 50, 100, 200, 400};
    int killedBeforeCommit = 0, completed = 0;
    for (int delay : delaysMs) {
        TestStore s(QStringLiteral("crash-%1").arg(delay));
        for (int i = 0; i < kRowsBefore; ++i)
            s.add<Toy>()->setName(QStringLiteral("before %1").arg(i));
        ASSERT_TRUE(s.ctx().save());
        s.context.reset();

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TALLORA_CRASH_STORE"), s.path);
        child.setProcessEnvironment(env);
        // The child is this same test binary; the filter limits it to the writer test, so it does
        // not start this test again.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=StoreCrashWriter.*")});
        ASSERT_TRUE(child.waitForStarted(10000));
        QByteArray out;
        // Waiting for the marker keeps the time spent building objects out of the delay. The loop
        // also ends if the child exits early, and the assertion below then shows its output.
        while (!out.contains("SAVING") && child.state() == QProcess::Running) {
            child.waitForReadyRead(100);
            out += child.readAllStandardOutput();
        }
        ASSERT_TRUE(out.contains("SAVING")) << out.toStdString();
        QThread::msleep(static_cast<unsigned long>(delay));
        child.kill();  // SIGKILL
        // The child must be gone before its last output is collected and the file is examined.
        child.waitForFinished(10000);
        out += child.readAllStandardOutput();
        out.contains("SAVED") ? ++completed : ++killedBeforeCommit;

        EXPECT_EQ(integrityCheck(s.path), QStringLiteral("ok")) << "delay " << delay;
        s.reopen();
        const qint64 toys = s.ctx().countForFetchRequest(FetchRequest("Toy"));
        const qint64 dogs = s.ctx().countForFetchRequest(FetchRequest("Dog"));
        const qint64 people = s.ctx().countForFetchRequest(FetchRequest("Person"));
        EXPECT_EQ(toys, kRowsBefore);
        // A count such as 25000 dogs, or 40000 dogs with no person, would mean a partial save and
        // fails.
        EXPECT_TRUE((dogs == 0 && people == 0) || (dogs == kRowsInSave && people == 1))
            << "delay " << delay << ": " << dogs << " dogs, " << people << " people";
        if (dogs == kRowsInSave) {
            auto p = s.ctx().fetch<Person>(FetchRequest("Person"));
            ASSERT_EQ(p.size(), 1u);
            // Row counts alone would not reveal lost links between the dogs and their owner.
            EXPECT_EQ(p[0]->petsCount(), size_t(kRowsInSave));
        }
    }
    // The rounds cover both endings when the machine is not unusually slow or fast.
    RecordProperty("killedBeforeCommit", killedBeforeCommit);
    // The tallies are reported but not asserted, since which ending a round gets depends on
    // timing.
    RecordProperty("completed", completed);
    std::printf("crash rounds: %d killed before the commit, %d completed\n", killedBeforeCommit, completed);
}
