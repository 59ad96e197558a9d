// A pinned snapshot copies the store as it stood when pinned, on another
// thread, while the owner of the store goes on saving.
#include "platform/store/StoreSnapshot.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <thread>

namespace {

struct Db {
    sqlite3* h = nullptr;
    explicit Db(const QString& path) { sqlite3_open(path.toUtf8().constData(), &h); }
    ~Db() { sqlite3_close(h); }
    bool exec(const char* sql) { return sqlite3_exec(h, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    int count()
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(h, "SELECT count(*) FROM t", -1, &st, nullptr);
        const int n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
        sqlite3_finalize(st);
        return n;
    }
};

TEST(SnapshotTest, APinnedSnapshotIsCopiedOnAWorkerWithoutTheSavesMadeSince)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.sqlite"));
    Db owner(path);
    ASSERT_TRUE(owner.exec("PRAGMA journal_mode=WAL; CREATE TABLE t (v INTEGER)"));
    ASSERT_TRUE(owner.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                           "INSERT INTO t SELECT i FROM n"));

    QString error;
    auto pinned = platform::PinnedStoreSnapshot::pin(path, &error);
    ASSERT_TRUE(pinned) << error.toStdString();
    // Saved after the pin, before and while the copy runs: none of it is copied.
    ASSERT_TRUE(owner.exec("DELETE FROM t WHERE v > 10"));
    bool copied = false;
    std::thread worker([&] { copied = pinned->copyTo(dir.filePath(QStringLiteral("copy.sqlite")), &error); });
    ASSERT_TRUE(owner.exec("INSERT INTO t VALUES (-1)"));
    worker.join();
    ASSERT_TRUE(copied) << error.toStdString();
    EXPECT_EQ(Db(dir.filePath(QStringLiteral("copy.sqlite"))).count(), 5000);
    EXPECT_TRUE(platform::storeFilePassesIntegrityCheck(dir.filePath(QStringLiteral("copy.sqlite")), &error));
    // A pin is copied once.
    EXPECT_FALSE(pinned->copyTo(dir.filePath(QStringLiteral("again.sqlite")), &error));
    EXPECT_EQ(owner.count(), 11);

    EXPECT_FALSE(platform::PinnedStoreSnapshot::pin(dir.filePath(QStringLiteral("missing.sqlite")), &error));
}

} // namespace
