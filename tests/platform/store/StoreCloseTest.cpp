// Closing a store leaves every committed change in the main file, so that
// the file alone (copied, backed up, without its "-wal") holds the book.
#include "TestModel.h"

#include "platform/store/StoreCheckpoint.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// Rows of a table in a copy of the main file alone, read by SQLite itself.
int rowsInMainFileAlone(const QString& path, const char* table)
{
    const QString copy = QDir(testsupport::freshFolder(QStringLiteral("alone"))).filePath(QStringLiteral("copy.sqlite"));
    QFile::copy(path, copy);
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(copy).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* st = nullptr;
    int n = -1;
    const QByteArray sql = QByteArray("SELECT count(*) FROM ") + table;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

} // namespace

TEST(StoreClose, TheMainFileAloneHoldsEverySavedRow)
{
    struct Case {
        const char* name;
        bool readerOpen;  // another connection on the file, idle, at the checkpoint
        bool letGo;       // the store is let go (closed) rather than checkpointed while open
    };
    const Case cases[] = {
        {"checkpointed while open", false, false},
        {"checkpointed beside an idle reader", true, false},
        {"closed by its last owner", false, true},
        {"closed beside an idle reader", true, true},
    };
    for (const Case& c : cases) {
        TestStore s("close");
        for (int i = 0; i < 500; ++i)
            s.add<Dog>()->setWeight(i);
        ASSERT_TRUE(s.ctx().save()) << c.name;
        Error e;
        auto reader = c.readerOpen ? PersistentStore::open(s.path, testModel(), PersistentStore::Mode::ReadOnly, &e) : nullptr;
        if (c.letGo) {
            s.context.reset();
        } else {
            EXPECT_TRUE(checkpointStoreIntoMainFile(*s.ctx().persistentStore(), &e)) << c.name << " " << e.message.toStdString();
        }
        EXPECT_EQ(rowsInMainFileAlone(s.path, "Z_Base"), 500) << c.name;
        EXPECT_LE(QFileInfo(s.path + QStringLiteral("-wal")).size(), 0) << c.name;
        if (!c.letGo) {
            // The store goes on working after a checkpoint.
            s.add<Dog>();
            EXPECT_TRUE(s.ctx().save(&e)) << c.name;
        }
    }
}
