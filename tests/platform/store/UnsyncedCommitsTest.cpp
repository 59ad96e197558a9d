// Commits made while PersistentStore::UnsyncedCommits holds (a start before
// its first window) skip the disk flush; the end of the hold syncs the log
// once, and commits after it wait for the disk again. The syncs are counted
// under the store, in a child process whose default VFS counts them from
// before its first store was opened.
#include "TestModel.h"

#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

// A VFS over the default one that counts the syncs of write-ahead logs.
std::atomic<int> g_logSyncs{0};
sqlite3_vfs* g_countedVfs = nullptr;

struct CountedFile {
    sqlite3_file base;
    sqlite3_file* real;
    bool isLog;
};

sqlite3_file* realOf(sqlite3_file* f)
{
    return reinterpret_cast<CountedFile*>(f)->real;
}

int countedClose(sqlite3_file* f)
{
    sqlite3_file* real = realOf(f);
    const int rc = real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
    sqlite3_free(real);
    return rc;
}
int countedRead(sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return realOf(f)->pMethods->xRead(realOf(f), b, n, o); }
int countedWrite(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) { return realOf(f)->pMethods->xWrite(realOf(f), b, n, o); }
int countedTruncate(sqlite3_file* f, sqlite3_int64 s) { return realOf(f)->pMethods->xTruncate(realOf(f), s); }
int countedSync(sqlite3_file* f, int flags)
{
    if (reinterpret_cast<CountedFile*>(f)->isLog)
        ++g_logSyncs;
    return realOf(f)->pMethods->xSync(realOf(f), flags);
}
int countedFileSize(sqlite3_file* f, sqlite3_int64* s) { return realOf(f)->pMethods->xFileSize(realOf(f), s); }
int countedLock(sqlite3_file* f, int l) { return realOf(f)->pMethods->xLock(realOf(f), l); }
int countedUnlock(sqlite3_file* f, int l) { return realOf(f)->pMethods->xUnlock(realOf(f), l); }
int countedCheckReservedLock(sqlite3_file* f, int* r) { return realOf(f)->pMethods->xCheckReservedLock(realOf(f), r); }
int countedFileControl(sqlite3_file* f, int op, void* arg) { return realOf(f)->pMethods->xFileControl(realOf(f), op, arg); }
int countedSectorSize(sqlite3_file* f) { return realOf(f)->pMethods->xSectorSize(realOf(f)); }
int countedDeviceCharacteristics(sqlite3_file* f) { return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f)); }
int countedShmMap(sqlite3_file* f, int r, int s, int e, void volatile** p) { return realOf(f)->pMethods->xShmMap(realOf(f), r, s, e, p); }
int countedShmLock(sqlite3_file* f, int o, int n, int fl) { return realOf(f)->pMethods->xShmLock(realOf(f), o, n, fl); }
void countedShmBarrier(sqlite3_file* f) { realOf(f)->pMethods->xShmBarrier(realOf(f)); }
int countedShmUnmap(sqlite3_file* f, int d) { return realOf(f)->pMethods->xShmUnmap(realOf(f), d); }
int countedFetch(sqlite3_file* f, sqlite3_int64 o, int n, void** p) { return realOf(f)->pMethods->xFetch(realOf(f), o, n, p); }
int countedUnfetch(sqlite3_file* f, sqlite3_int64 o, void* p) { return realOf(f)->pMethods->xUnfetch(realOf(f), o, p); }

const sqlite3_io_methods kCountedMethods = {
    3, countedClose, countedRead, countedWrite, countedTruncate, countedSync, countedFileSize, countedLock, countedUnlock,
    countedCheckReservedLock, countedFileControl, countedSectorSize, countedDeviceCharacteristics, countedShmMap, countedShmLock,
    countedShmBarrier, countedShmUnmap, countedFetch, countedUnfetch};

int countedOpen(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
{
    sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
    auto* f = reinterpret_cast<CountedFile*>(file);
    f->base.pMethods = nullptr;
    f->real = static_cast<sqlite3_file*>(sqlite3_malloc(real->szOsFile));
    if (!f->real)
        return SQLITE_NOMEM;
    std::memset(f->real, 0, size_t(real->szOsFile));
    f->isLog = (flags & SQLITE_OPEN_WAL) != 0;
    const int rc = real->xOpen(real, name, f->real, flags, outFlags);
    if (rc != SQLITE_OK || !f->real->pMethods) {
        sqlite3_free(f->real);
        return rc != SQLITE_OK ? rc : SQLITE_CANTOPEN;
    }
    f->base.pMethods = &kCountedMethods;
    return SQLITE_OK;
}

// Becomes the default, so that every VFS registered after it (the store's
// own wraps the default of its first use) writes through it.
void countSyncsUnderEveryStore()
{
    sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
    static sqlite3_vfs counted = *real;
    counted.zName = "tallora-counted-syncs";
    counted.szOsFile = int(sizeof(CountedFile));
    counted.pNext = nullptr;
    counted.pAppData = real;
    counted.xOpen = countedOpen;
    ASSERT_EQ(sqlite3_vfs_register(&counted, 1), SQLITE_OK);
    g_countedVfs = &counted;
}

int synchronousLevel(PersistentStore& store)
{
    sqlite3_stmt* st = nullptr;
    int level = -1;
    if (sqlite3_prepare_v2(store.db(), "PRAGMA synchronous", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        level = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    return level;
}

constexpr int kToysDuringTheHold = 5;

} // namespace

// The child's part: runs only when the parent test starts it, in a process
// that has opened no store yet.
TEST(StoreUnsyncedCommitsChild, CountSyncsOfAStartsCommits)
{
    const QString path = qEnvironmentVariable("TALLORA_UNSYNCED_STORE");
    if (path.isEmpty())
        GTEST_SKIP() << "run by StoreUnsyncedCommits.AStartsCommitsReachTheDiskWhenTheHoldEnds";
    countSyncsUnderEveryStore();
    ASSERT_TRUE(g_countedVfs);

    std::optional<PersistentStore::UnsyncedCommits> hold(std::in_place);
    Error e;
    auto store = PersistentStore::open(path, testModel(), PersistentStore::Mode::ReadWrite, &e);
    ASSERT_TRUE(store) << e.message.toStdString();
    EXPECT_FALSE(store->commitsWaitForDisk());
    EXPECT_EQ(synchronousLevel(*store), 1);  // NORMAL
    ManagedObjectContext ctx(store);
    // A new log's header is synced once, whatever the level; commits after it are not.
    const int afterOpen = g_logSyncs.load();
    for (int i = 0; i < kToysDuringTheHold; ++i) {
        ctx.insertNewObject<Toy>()->setName(QStringLiteral("during %1").arg(i));
        ASSERT_TRUE(ctx.save());
    }
    EXPECT_EQ(g_logSyncs.load(), afterOpen) << "commits during the hold waited for the disk";

    // Only the end of the last hold syncs.
    std::optional<PersistentStore::UnsyncedCommits> inner(std::in_place);
    inner.reset();
    EXPECT_EQ(g_logSyncs.load(), afterOpen);
    EXPECT_FALSE(store->commitsWaitForDisk());
    hold.reset();
    EXPECT_EQ(g_logSyncs.load(), afterOpen + 1) << "the end of the hold did not sync the log";
    EXPECT_TRUE(store->commitsWaitForDisk());
    EXPECT_EQ(synchronousLevel(*store), 2);  // FULL

    // A commit after it waits for the disk again.
    ctx.insertNewObject<Toy>()->setName(QStringLiteral("after"));
    ASSERT_TRUE(ctx.save());
    EXPECT_EQ(g_logSyncs.load(), afterOpen + 2) << "a commit after the hold did not sync the log";

    // An exit that skips the holds' ends syncs what a store committed in one.
    store.reset();
    const int beforeSecondOpen = g_logSyncs.load();
    std::optional<PersistentStore::UnsyncedCommits> exitingHold(std::in_place);
    store = PersistentStore::open(path, testModel(), PersistentStore::Mode::ReadWrite, &e);
    ASSERT_TRUE(store) << e.message.toStdString();
    ManagedObjectContext again(store);
    again.insertNewObject<Toy>()->setName(QStringLiteral("before an exit"));
    ASSERT_TRUE(again.save());
    const int beforeExit = g_logSyncs.load();
    EXPECT_GE(beforeExit, beforeSecondOpen);
    PersistentStore::syncUnsyncedCommits();
    EXPECT_EQ(g_logSyncs.load(), beforeExit + 1) << "the exit's sync did not sync the log";
    EXPECT_TRUE(store->commitsWaitForDisk());
    std::printf("log syncs: %d at the open, %d in all\n", afterOpen, g_logSyncs.load());
}

TEST(StoreUnsyncedCommits, AStartsCommitsReachTheDiskWhenTheHoldEnds)
{
    const QString folder = testsupport::freshFolder(QStringLiteral("unsynced-commits"));
    const QString path = QDir(folder).filePath(QStringLiteral("test.sqlite"));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TALLORA_UNSYNCED_STORE"), path);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=StoreUnsyncedCommitsChild.*")});
    ASSERT_TRUE(child.waitForStarted(10000));
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray out = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();

    // Everything the child wrote, during the hold and after it, is in the book.
    Error e;
    auto store = PersistentStore::open(path, testModel(), PersistentStore::Mode::ReadOnly, &e);
    ASSERT_TRUE(store) << e.message.toStdString();
    ManagedObjectContext ctx(store);
    EXPECT_EQ(ctx.countForFetchRequest(FetchRequest("Toy")), kToysDuringTheHold + 2);
}

// Without a hold, a store opened for writing waits for the disk at every commit.
TEST(StoreUnsyncedCommits, AStoreOpenedWithoutAHoldWaitsForTheDisk)
{
    TestStore s(QStringLiteral("unsynced-none"));
    EXPECT_TRUE(s.ctx().persistentStore()->commitsWaitForDisk());
    EXPECT_EQ(synchronousLevel(*s.ctx().persistentStore()), 2);
}
