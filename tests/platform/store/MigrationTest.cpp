// Model versions: an older file migrates forward with its data inside one
// transaction; a failed migration puts the previous files back; a file that
// is not a store is reported and left alone.
#include "TestModel.h"

#include <QCryptographicHash>
#include <QFile>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// Reads the whole file into memory and hashes it. A file that cannot be opened gives an empty
// array, which never equals a real 32-byte SHA-256 digest, so comparing a missing file with a
// known digest fails.
QByteArray digestOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Appends .backup to each path that storeFilePaths lists, so a leftover copy of a side file counts
// as much as one of the main file.
bool anyBackupLeft(const QString& path)
{
    for (const QString& f : PersistentStore::storeFilePaths(path))
        if (QFile::exists(f + QStringLiteral(".backup")))
            return true;
    return false;
}

// Goes straight to SQLite, past the store layer, to put a file into a state the model would not
// produce. sqlite3_open creates a missing file, and sqlite3_exec runs several statements separated
// by semicolons.
void rawExec(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

} // namespace

TEST(StoreMigration, VersionsDifferOnlyWhereTheDeclarationsSaySo)
{
    auto v1 = testModel(1), v2 = testModel(2);
    ASSERT_TRUE(v1 && v2);
    EXPECT_NE(v1->versionHash(), v2->versionHash());
    EXPECT_EQ(v1->entity("Shelter"), nullptr);
    EXPECT_EQ(v1->entity("Animal")->attribute("chip"), nullptr);
    EXPECT_NE(v2->entity("Dog")->attribute("chip"), nullptr);
    EXPECT_EQ(v2->versionIdentifier(), QStringLiteral("TestModel 2"));
    EXPECT_EQ(v1->versionIdentifier(), QStringLiteral("TestModel"));
    // The same declarations give the same digest.
    EXPECT_EQ(ManagedObjectModel::build("TestModel", 2, declareTestModel)->versionHash(), v2->versionHash());
}

TEST(StoreMigration, AnOlderFileMigratesForwardWithItsData)
{
    TestStore s(QStringLiteral("migrate-forward"), 1);
    auto ann = s.add<Person>();
    ann->setName("Ann");
    auto rex = s.add<Dog>();
    rex->setName("Rex");
    rex->setOwner(ann);
    rex->addToysObject(s.add<Toy>());
    ASSERT_TRUE(s.ctx().save());
    // The fixture lets go of its context before the file is inspected by path and opened under the
    // other model.
    s.context.reset();

    auto md = PersistentStore::metadataForStoreAtPath(s.path);
    ASSERT_TRUE(md);
    EXPECT_EQ(md->modelVersion, 1);
    EXPECT_FALSE(PersistentStore::isModelCompatible(*testModel(2), *md));

    Error e;
    bool migrated = false;
    auto store = PersistentStore::open(s.path, testModel(2), PersistentStore::Mode::ReadWrite, &e, &migrated);
    ASSERT_TRUE(store) << e.message.toStdString();
    EXPECT_TRUE(migrated);
    EXPECT_FALSE(anyBackupLeft(s.path));
    ManagedObjectContext ctx(store);
    auto dogs = ctx.fetch<Dog>(FetchRequest("Dog"));
    ASSERT_EQ(dogs.size(), 1u);
    EXPECT_EQ(dogs[0]->name(), QStringLiteral("Rex"));
    // A lost owner becomes an empty string, so the comparison fails instead of dereferencing null.
    EXPECT_EQ(dogs[0]->owner() ? dogs[0]->owner()->name() : QString(), QStringLiteral("Ann"));
    EXPECT_EQ(dogs[0]->toys().size(), 1u);
    // The row was written before this attribute existed, so it must read as unset; the next line
    // then shows that the new column takes a value.
    EXPECT_FALSE(dogs[0]->valueForKey("chip").isValid());
    dogs[0]->setValueForKey("chip", QStringLiteral("A-1"));
    ASSERT_TRUE(ctx.insertNewObject("Shelter"));
    ASSERT_TRUE(ctx.save());
    EXPECT_EQ(ctx.countForFetchRequest(FetchRequest("Shelter")), 1);
    EXPECT_EQ(PersistentStore::metadataForStoreAtPath(s.path)->modelVersion, 2);
    // Opening again is no migration.
    ctx.reset();
    // The context was built on this store, so it is reset first and the store after it. The flag
    // is still true from the first open, so the check below also proves that open writes false
    // when nothing is migrated.
    store.reset();
    store = PersistentStore::open(s.path, testModel(2), PersistentStore::Mode::ReadWrite, &e, &migrated);
    ASSERT_TRUE(store);
    EXPECT_FALSE(migrated);
    // A worker cannot migrate: the read-only open of an older file is refused.
    store.reset();
    TestStore old(QStringLiteral("migrate-readonly"), 1);
    old.add<Toy>();
    ASSERT_TRUE(old.ctx().save());
    old.context.reset();
    EXPECT_EQ(ManagedObjectContext::openReadOnly(old.path, testModel(2), &e), nullptr);
    EXPECT_EQ(e.code, StoreErrorIncompatible);
}

// Version 1 has no Shelter, so the view can take the name Z_Shelter. SQLite keeps tables and views
// in one namespace, so creating that table during migration must fail.
TEST(StoreMigration, AFailedMigrationPutsThePreviousFilesBack)
{
    TestStore s(QStringLiteral("migrate-fails"), 1);
    for (int i = 0; i < 20; ++i)
        s.add<Toy>()->setName(QStringLiteral("toy %1").arg(i));
    ASSERT_TRUE(s.ctx().save());
    s.context.reset();
    // Something in the old file stands where the new version needs a table.
    rawExec(s.path, "CREATE VIEW Z_Shelter AS SELECT 1 AS x");
    // Moves the write-ahead log into the main file and empties it. The digest covers the main file
    // alone, so without this step it could miss the rows and the view still held in the log.
    rawExec(s.path, "PRAGMA wal_checkpoint(TRUNCATE)");
    const QByteArray before = digestOf(s.path);

    Error e;
    auto store = PersistentStore::open(s.path, testModel(2), PersistentStore::Mode::ReadWrite, &e);
    EXPECT_EQ(store, nullptr);
    EXPECT_EQ(e.code, StoreErrorMigration);
    EXPECT_FALSE(anyBackupLeft(s.path));
    // Equal digests mean the main file is byte for byte what it was, not merely readable.
    EXPECT_EQ(digestOf(s.path), before);
    // The old version still opens it with every row.
    s.reopen(1);
    EXPECT_EQ(s.ctx().countForFetchRequest(FetchRequest("Toy")), 20);
}

TEST(StoreMigration, BackupAndRestoreOfTheStoreFiles)
{
    const QString folder = testsupport::freshFolder(QStringLiteral("migrate-copies"));
    const QString path = folder + QStringLiteral("/ipadTallora.sqlite");
    // WriteOnly truncates, so a second write replaces the content. The QFile destructor closes the
    // file, so the data is written out before the next step.
    auto write = [](const QString& p, const QByteArray& data) {
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write(data);
    };
    write(path, "main");
    // No -wal file exists at this point, so the backup must delete this copy. Left in place, a
    // later restore would pair a stale log with the main file.
    write(path + "-wal.backup", "stale");  // a copy whose source is gone
    ASSERT_TRUE(PersistentStore::backupStoreFiles(path));
    EXPECT_TRUE(QFile::exists(path + ".backup"));
    EXPECT_FALSE(QFile::exists(path + "-wal.backup"));
    write(path, "broken");
    // This log appears after the backup and has no copy. Restoring must remove it, as it does not
    // belong to the restored main file.
    write(path + "-wal", "new wal");
    ASSERT_TRUE(PersistentStore::restoreStoreFiles(path));
    EXPECT_EQ(digestOf(path), QCryptographicHash::hash("main", QCryptographicHash::Sha256));
    EXPECT_FALSE(QFile::exists(path + "-wal"));
    EXPECT_FALSE(anyBackupLeft(path));
    // Without a copy in hand nothing is removed.
    EXPECT_FALSE(PersistentStore::restoreStoreFiles(path));
    EXPECT_TRUE(QFile::exists(path));
}

TEST(StoreMigration, AFileThatIsNotAStoreIsReportedAndLeftAlone)
{
    const QString folder = testsupport::freshFolder(QStringLiteral("not-a-store"));
    struct Case { const char* name; QByteArray content; };
    // The 40-character text repeated 200 times gives 8000 bytes, well beyond SQLite's 100-byte
    // header, so the file is rejected for its content and not for being short.
    const Case cases[] = {
        {"garbage", QByteArray("this is not a database at all, just text").repeated(200)},
    };
    for (const Case& c : cases) {
        const QString path = folder + QLatin1Char('/') + QString::fromLatin1(c.name);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.content);
        f.close();
        Error e;
        EXPECT_EQ(PersistentStore::open(path, testModel(), PersistentStore::Mode::ReadWrite, &e), nullptr) << c.name;
        EXPECT_EQ(e.domain, StoreErrorDomain);
        EXPECT_FALSE(e.message.isEmpty());
        EXPECT_EQ(digestOf(path), QCryptographicHash::hash(c.content, QCryptographicHash::Sha256)) << c.name;
    }
    // Another program's SQLite file is not taken over either.
    const QString foreign = folder + QStringLiteral("/foreign.sqlite");
    // This is a valid database, so SQLite itself opens it; the refusal has to come from the store
    // finding that the file is not its own.
    rawExec(foreign, "CREATE TABLE notes (t TEXT); INSERT INTO notes VALUES ('keep me')");
    Error e;
    EXPECT_EQ(PersistentStore::open(foreign, testModel(), PersistentStore::Mode::ReadWrite, &e), nullptr);
    EXPECT_EQ(e.code, StoreErrorNotAStore);
}
