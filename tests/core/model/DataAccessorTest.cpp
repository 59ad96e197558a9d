// Opening, saving, wiping and migrating the application's store, and the
// failures that must reach the user instead of being run past.
#include "ModelTestSupport.h"
#include "core/foundation/FSHelper.h"
#include "core/model/DataAccessor.h"
#include "core/model/Payee.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/SyncCommand.h"
#include "core/model/TransactionKinds.h"
#include "platform/foundation/MainThread.h"

#include "core/foundation/StringsLocalizer.h"

#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Points the process-wide data directory, error presenter and terminator at this object for one
// test and puts them back at the end. Since those hooks are shared by the whole process, two of
// these must not be alive at once. `terminated` stays -1 until the terminator is called, so a
// recorded status can be told from no call.
struct DataFolder {
    QString folder;
    std::vector<Error> shown;
    int terminated = -1;
    explicit DataFolder(const QString& name)
    {
        // Just the path of the "data" subfolder is set; nothing here creates it. A first start
        // therefore meets a missing folder, and a test that needs a file there beforehand calls
        // mkpath itself.
        folder = testsupport::freshFolder(name) + QStringLiteral("/data");
        FSHelper::setApplicationDataDirectory(folder);
        DataAccessor::setErrorPresenter([this](const Error& e) { shown.push_back(e); });
        DataAccessor::setTerminator([this](int status) { terminated = status; });
    }
    ~DataFolder()
    {
        // Both hooks capture `this`, so they have to be cleared before `shown` and `terminated` go
        // away; a later error would otherwise write into a dead object.
        DataAccessor::setErrorPresenter({});
        DataAccessor::setTerminator({});
        FSHelper::setApplicationDataDirectory({});
    }
};

} // namespace

TEST(DataAccessorTest, FirstStartSavingSwitchAndSettingsRow)
{
    DataFolder f(QStringLiteral("accessor-first"));
    DataAccessor da;
    EXPECT_TRUE(QFile::exists(f.folder + QStringLiteral("/ipadTallora.sqlite")));
    EXPECT_EQ(DataAccessor::persistentStoreURL(), f.folder + QStringLiteral("/ipadTallora.sqlite"));
    EXPECT_TRUE(da.isStoreAvailable());
    EXPECT_FALSE(da.isDataWasMigrated());
    EXPECT_TRUE(f.shown.empty());

    auto settings = da.getCommonSettings();
    ASSERT_TRUE(settings);
    // Asking twice must give the same object, and the count of 1 below shows that the second call
    // inserted no further settings row.
    EXPECT_EQ(da.getCommonSettings(), settings);
    EXPECT_EQ(da.managedObjectContext()->countForFetchRequest(FetchRequest("CommonSettings")), 1);

    auto payee = da.createManagedObject<Payee>();
    ASSERT_TRUE(payee);
    EXPECT_EQ(da.createManagedObject(QStringLiteral("NoSuchEntity")), nullptr);
    // The payee is still unsaved here. With saving off, saveData returns true and leaves it
    // pending; the save after enableDataSaving writes it, which the Payee count of 1 after the
    // reset confirms.
    da.disableDataSaving();
    EXPECT_TRUE(da.saveData());  // switched off: nothing written, still YES
    da.enableDataSaving();
    ASSERT_TRUE(da.saveData());
    // Reopening drops the objects held in memory, so what is found afterwards comes from the file.
    // That is why the settings object must differ from the earlier one while the payee is still
    // counted.
    da.resetDatabase();
    auto again = da.getCommonSettings();  // fetched anew from the reopened store
    ASSERT_TRUE(again);
    EXPECT_NE(again, settings);
    EXPECT_EQ(da.managedObjectContext()->countForFetchRequest(FetchRequest("Payee")), 1);

    // An accessor over a worker's context starts with saving off.
    DataAccessor over(da.managedObjectContext());
    EXPECT_FALSE(over.isDataSavingEnabled());
    EXPECT_TRUE(over.saveData());

    bool gone = false;
    // The callback looks for the file itself, so `gone` records the state at the moment it runs:
    // the store is deleted and not yet created again. It has run by the time deleteData returns,
    // and the accessor then works over a store without payees.
    da.deleteData([&] { gone = !QFile::exists(DataAccessor::persistentStoreURL()); });
    EXPECT_TRUE(gone);
    EXPECT_EQ(da.managedObjectContext()->countForFetchRequest(FetchRequest("Payee")), 0);
    for (const char* t : {"fetchAllUsers", "fetchAllCommonSettings", "fetchAllCategories"})
        EXPECT_TRUE(DataAccessor::fetchRequestTemplate(QString::fromLatin1(t))) << t;
}

TEST(DataAccessorTest, AStoreThatCannotBeOpenedIsReportedAndLeftAlone)
{
    DataFolder f(QStringLiteral("accessor-broken"));
    QDir().mkpath(f.folder);
    QFile file(f.folder + QStringLiteral("/ipadTallora.sqlite"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The text is 23 bytes long, so the file holds 2300 bytes that do not begin with SQLite's
    // header. The same array is compared at the end to show that the failed start changed no byte.
    const QByteArray garbage = QByteArray("definitely not a store ").repeated(100);
    file.write(garbage);
    file.close();

    DataAccessor da;
    EXPECT_FALSE(da.isStoreAvailable());
    ASSERT_TRUE(da.storeOpenError());
    ASSERT_EQ(f.shown.size(), 1u);
    EXPECT_FALSE(f.shown[0].message.isEmpty());
    // A context exists even though the store failed to open, so code that inserts objects keeps
    // running. The failure has to show in saveData, which returns false.
    ASSERT_TRUE(da.managedObjectContext());
    da.createManagedObject<Payee>();
    EXPECT_FALSE(da.saveData());  // never a silent success
    QFile check(DataAccessor::persistentStoreURL());
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), garbage);
}

TEST(DataAccessorTest, AFileWhereTheDataFolderShouldBe)
{
    DataFolder f(QStringLiteral("accessor-file"));
    // A plain file takes the very path the data folder needs, so the folder cannot be made. Unlike
    // a broken store, this ends the start: the terminator gets status 1 and there is no context at
    // all.
    QFile file(f.folder);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    DataAccessor da;
    ASSERT_EQ(f.shown.size(), 1u);
    EXPECT_EQ(f.shown[0].domain, QStringLiteral("YOUR_ERROR_DOMAIN"));
    EXPECT_EQ(f.shown[0].code, 101);
    EXPECT_TRUE(f.shown[0].message.contains(f.folder));
    EXPECT_EQ(f.terminated, 1);
    EXPECT_EQ(da.managedObjectContext(), nullptr);
}

namespace {

constexpr QFileDevice::Permissions kOthersRights = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                                   | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

mode_t modeOf(const QString& path)
{
    // The struct starts zeroed, so a failed stat gives mode 0, which matches neither 0700 nor 0600
    // and fails the caller's check.
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    // The mask drops the file type and the special bits: a regular file's 0100600 becomes 0600.
    return st.st_mode & 0777;
}

// A file this process cannot write: read-only rights, and for root (whom
// rights do not stop) the file system's immutable flag, taken off again at the end.
class UnwritableFile {
public:
    explicit UnwritableFile(const QString& path) : m_path(QFile::encodeName(path))
    {
        ::chmod(m_path.constData(), 0444);
        if (::geteuid() == 0)
            setImmutable(true);
        // Opening for writing is the real test of whether the protection holds, whichever means
        // was used. Nothing is written, and a descriptor that does open is closed again. Callers
        // must ask works() and skip if it is false.
        const int fd = ::open(m_path.constData(), O_RDWR);
        m_works = fd < 0;
        if (fd >= 0)
            ::close(fd);
    }
    ~UnwritableFile()
    {
        // The flag has to come off first: an immutable file refuses chmod, and it could not be
        // deleted afterwards either.
        if (m_immutable)
            setImmutable(false);
        ::chmod(m_path.constData(), 0600);
    }
    bool works() const { return m_works; }

private:
    // Opens read-only because the flag is changed through the descriptor, and the file's rights
    // already refuse writing. If any step fails, m_immutable keeps its old value, so the
    // destructor clears the flag just when it was really set here.
    void setImmutable(bool on)
    {
        const int fd = ::open(m_path.constData(), O_RDONLY);
        if (fd < 0)
            return;
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            // The ioctl replaces the whole set of flags, so the file's other flags are read first
            // and carried over. With 0x80000 set, turning the immutable bit 0x10 on gives 0x80010,
            // and turning it off gives 0x80000 again.
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0)
                m_immutable = on;
        }
        ::close(fd);
    }
    QByteArray m_path;
    bool m_immutable = false;
    bool m_works = false;
};

} // namespace

TEST(DataAccessorTest, TheBookIsItsOwnersAloneWhateverTheUmask)
{
    // Under umask 022 a file asked for with 0666 comes out as 0644 and a folder asked for with
    // 0777 as 0755. The 0600 and 0700 expected below must therefore come from the accessor. The
    // umask belongs to the process, so the old one is restored at the end.
    const mode_t umaskBefore = ::umask(022);
    {
        DataFolder f(QStringLiteral("accessor-rights-new"));
        {
            DataAccessor da;
            ASSERT_TRUE(da.isStoreAvailable());
            da.createManagedObject<Payee>();
            ASSERT_TRUE(da.saveData());
            // The log files exist while the store is open.
            const QString store = DataAccessor::persistentStoreURL();
            EXPECT_EQ(modeOf(f.folder), 0700u);
            // SQLite removes the -wal and -shm files when the last connection closes, so their
            // rights have to be checked while `da` is alive.
            for (const QString& file : {store, store + QStringLiteral("-wal"), store + QStringLiteral("-shm")}) {
                ASSERT_TRUE(QFileInfo::exists(file)) << file.toStdString();
                EXPECT_EQ(modeOf(file), 0600u) << file.toStdString();
            }
        }
    }
    {
        // A book an older start left open to every user is narrowed, and the log says so.
        DataFolder f(QStringLiteral("accessor-rights-old"));
        { DataAccessor first; }
        const QString store = DataAccessor::persistentStoreURL();
        ::chmod(QFile::encodeName(f.folder).constData(), 0755);
        ::chmod(QFile::encodeName(store).constData(), 0644);
        // Capturing starts before the accessor is built, because the rights are narrowed, and the
        // message logged, while it opens the store.
        testsupport::StderrCapture log(true);
        {
            DataAccessor da;
            EXPECT_TRUE(da.isStoreAvailable());
        }
        const QByteArray text = log.text();
        EXPECT_EQ(modeOf(f.folder), 0700u);
        EXPECT_EQ(modeOf(store), 0600u);
        EXPECT_TRUE(text.contains("now only its owner can")) << text.toStdString();
        EXPECT_EQ(QFileInfo(f.folder).permissions() & kOthersRights, QFileDevice::Permissions());
    }
    ::umask(umaskBefore);
}

TEST(DataAccessorTest, AStoreThatOpensReadOnlyIsRefusedAndSaid)
{
    DataFolder f(QStringLiteral("accessor-read-only"));
    {
        DataAccessor first;
        first.createManagedObject<Payee>();
        ASSERT_TRUE(first.saveData());
    }
    const QString store = DataAccessor::persistentStoreURL();
    QByteArray before;
    {
        // Read after `first` has gone, so the store is closed and its log has been folded into the
        // file. The copy can then be compared byte for byte with the file after the refused start.
        QFile in(store);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        before = in.readAll();
    }
    UnwritableFile unwritable(store);
    // Where the file can still be written, for instance by root on a file system without the
    // immutable flag, the store would open normally and the checks below would mean nothing.
    if (!unwritable.works())
        GTEST_SKIP() << "this file system lets this user write a read-only file";
    DataAccessor da;
    EXPECT_FALSE(da.isStoreAvailable());
    ASSERT_TRUE(da.storeOpenError());
    EXPECT_EQ(da.storeOpenError()->code, StoreErrorReadOnly);
    ASSERT_EQ(f.shown.size(), 1u);
    EXPECT_EQ(f.shown[0].message, fillPlaceholders(LSTR(QStringLiteral("STORE_READ_ONLY_MESSAGE")), {store}));
    // No edit is taken as if it could be kept.
    da.createManagedObject<Payee>();
    EXPECT_FALSE(da.saveData());
    QFile after(store);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
}

namespace {
// Keeps every result rather than the last one, so a second completion call would show as an extra
// entry. `onMain` tells on which thread the latest call arrived.
struct Delegate : MigrationHelperDelegate {
    std::vector<bool> results;
    bool onMain = false;
    void migrationHelperDidCompleteMigration(bool ok) override
    {
        results.push_back(ok);
        onMain = platform::isMainThread();
    }
};

// Leaves a store of model version 9 with one transaction at `path`, whose folder must exist. The
// function returns void because the ASSERT macros need that.
void writeOlderStore(const QString& path)
{
    auto store = PersistentStore::open(path, TalloraDataModel::version(9), PersistentStore::Mode::ReadWrite);
    ASSERT_TRUE(store);
    ManagedObjectContext ctx(store);
    auto t = ctx.insertNewObject<WithdrawTransaction>();
    t->setAmount(-12.5);
    t->setDesc(QStringLiteral("old one"));
    ASSERT_TRUE(ctx.save());
}
} // namespace

TEST(MigrationHelperTest, AnOlderStoreMigratesOnTheWorkerAndKeepsItsData)
{
    DataFolder f(QStringLiteral("migration-run"));
    QDir().mkpath(f.folder);
    EXPECT_FALSE(MigrationHelper::isNeedMigration());  // no file yet
    writeOlderStore(DataAccessor::persistentStoreURL());
    EXPECT_TRUE(MigrationHelper::isNeedMigration());
    EXPECT_EQ(MigrationHelper::filesNamesToBackup(),
              QStringList({"ipadTallora.sqlite", "ipadTallora.sqlite-wal", "ipadTallora.sqlite-shm"}));
    // A backup left by an earlier, interrupted run. It must not stop the migration, and the loop
    // below expects it to be gone along with this run's own backups.
    QFile stale(DataAccessor::persistentStoreURL() + QStringLiteral("-wal.backup"));
    stale.open(QIODevice::WriteOnly);
    stale.close();

    // Shortens the wait before the worker starts so the test is quick. The setting is static and
    // outlives the test, hence the return to 2.0 below.
    MigrationHelper::setStartDelay(0.05);
    auto delegate = std::make_shared<Delegate>();
    MigrationHelper::migrateWithDelegate(delegate);
    EXPECT_TRUE(delegate->results.empty());  // never before migrateWithDelegate returns
    ASSERT_TRUE(testsupport::spinUntil([&] { return !delegate->results.empty(); }));
    MigrationHelper::setStartDelay(2.0);
    EXPECT_EQ(delegate->results, std::vector<bool>({true}));
    EXPECT_TRUE(delegate->onMain);
    EXPECT_FALSE(MigrationHelper::isNeedMigration());
    for (const QString& n : MigrationHelper::filesNamesToBackup())
        EXPECT_FALSE(QFile::exists(f.folder + "/" + n + ".backup")) << n.toStdString();

    DataAccessor da;
    EXPECT_FALSE(da.isDataWasMigrated());  // already converted by the run
    auto old = da.managedObjectContext()->fetch<WithdrawTransaction>(FetchRequest("Transaction"));
    ASSERT_EQ(old.size(), 1u);
    EXPECT_EQ(old[0]->desc(), QStringLiteral("old one"));
    // A row carried over from the older store must not come out of the migration marked as new.
    EXPECT_FALSE(old[0]->markedAsNewSinceDate().has_value());
}

TEST(MigrationHelperTest, TheAccessorMigratesAnOlderStoreWhenItOpensIt)
{
    DataFolder f(QStringLiteral("migration-accessor"));
    QDir().mkpath(f.folder);
    writeOlderStore(DataAccessor::persistentStoreURL());
    DataAccessor da;
    EXPECT_TRUE(da.isStoreAvailable());
    EXPECT_TRUE(da.isDataWasMigrated());
    EXPECT_EQ(da.managedObjectContext()->countForFetchRequest(FetchRequest("WithdrawTransaction")), 1);
    // Adding a model version changes both the count and the last identifier, so these two lines
    // have to move with it.
    EXPECT_EQ(TalloraDataModel::versionIdentifiers().size(), 13);
    EXPECT_EQ(TalloraDataModel::versionIdentifiers().last(), QStringLiteral("TalloraDataModel 13"));
}

// The question asked on threads of their own answers as the start itself
// would, for each kind of store a start meets; a store whose version cannot
// be read gives no answer ahead, so that the start asks itself.
TEST(MigrationHelperTest, AQuestionAskedAheadAnswersAsTheStartWould)
{
    enum class Store { None, Current, Older, OlderInItsLog, NotAStore, Empty, Unreadable };
    const struct Case {
        const char* name;
        Store store;
        // The answer expected ahead of the start: true to migrate, false not to, nullopt when the
        // version could not be read and the start must ask for itself.
        std::optional<bool> early;
    } cases[] = {
        {"a fresh folder", Store::None, false},
        {"the current book", Store::Current, false},
        {"a book to migrate", Store::Older, true},
        // A program that ended without its last checkpoint: the older version
        // is only in the log beside the file.
        {"a book whose older version sits in its -wal", Store::OlderInItsLog, true},
        {"a file that is no store", Store::NotAStore, std::nullopt},
        {"an empty file", Store::Empty, std::nullopt},
        // Root reads it all the same.
        {"a file this user may not read", Store::Unreadable, ::geteuid() == 0 ? std::optional<bool>(false) : std::nullopt},
    };
    // Gives each case a folder of its own, migration-ahead-0 upwards, so that no store or log is
    // left over from the case before.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataFolder f(QStringLiteral("migration-ahead-%1").arg(n++));
        QDir().mkpath(f.folder);
        const QString path = DataAccessor::persistentStoreURL();
        switch (c.store) {
        case Store::None:
            break;
        case Store::Current:
        case Store::Unreadable:
            ASSERT_TRUE(PersistentStore::open(path, TalloraDataModel::current(), PersistentStore::Mode::ReadWrite));
            if (c.store == Store::Unreadable) {
                // Takes away every right, giving mode 0000. An ordinary user can then not read the
                // version, while root still can, which is why that case's expected answer depends
                // on geteuid.
                ASSERT_TRUE(QFile::setPermissions(path, {}));
            }
            break;
        case Store::Older:
            writeOlderStore(path);
            break;
        case Store::OlderInItsLog: {
            // Written in a folder of its own, then copied while its log holds the change.
            const QString source = f.folder + QStringLiteral("/source.sqlite");
            ASSERT_TRUE(PersistentStore::open(source, TalloraDataModel::current(), PersistentStore::Mode::ReadWrite));
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(QFile::encodeName(source).constData(), &db), SQLITE_OK);
            const QByteArray older = TalloraDataModel::version(9)->versionHash().toLatin1();
            // With automatic checkpoints off, the changed hash stays in the -wal file and the main
            // file still names the current version. A reader that looked at the main file alone
            // would wrongly answer that no migration is needed.
            const QByteArray sql = "PRAGMA wal_autocheckpoint=0; UPDATE Z_METADATA SET value='" + older + "' WHERE key='versionHash';";
            EXPECT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
            EXPECT_GT(QFileInfo(source + QStringLiteral("-wal")).size(), 0);
            // Both files are copied before sqlite3_close, since closing the last connection would
            // write the log into the main file and delete it. The -shm file is left out, as after
            // a crash; SQLite rebuilds it from the log.
            EXPECT_TRUE(QFile::copy(source, path));
            EXPECT_TRUE(QFile::copy(source + QStringLiteral("-wal"), path + QStringLiteral("-wal")));
            sqlite3_close(db);
            ASSERT_FALSE(QFile::exists(path + QStringLiteral("-shm")));
            break;
        }
        case Store::NotAStore:
        // An empty file is made by opening and closing it without writing. Both kinds exist on
        // disk yet hold no version, so neither may be answered ahead.
        case Store::Empty: {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            if (c.store == Store::NotAStore)
                file.write("These are my notes, not a store.\n");
            break;
        }
        }

        MigrationQuestion question;
        question.ask(path);
        const std::optional<bool> early = question.answer();
        EXPECT_EQ(early, c.early);
        EXPECT_EQ(question.answer(), std::nullopt);  // once
        const bool late = MigrationHelper::isNeedMigration();
        // An answer given ahead must equal the one the start finds on the same files: true and
        // true for the older book. With no answer, value_or falls back to `late` and the check
        // holds by itself.
        EXPECT_EQ(early.value_or(late), late);
        // A question left unanswered waits for its read when it goes.
        MigrationQuestion().ask(path);
        if (c.store == Store::Unreadable)
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    // Never asked: no answer.
    EXPECT_EQ(MigrationQuestion().answer(), std::nullopt);
}

TEST(ImageFiles, NamesFromRecordsStayInsideTheImagesFolder)
{
    DataFolder f(QStringLiteral("images"));
    struct Case { const char* name; const char* result; };
    // A null result means the name must be refused. Folders in front are dropped for both kinds of
    // slash, so "../../etc/passwd" gives "passwd"; what remains must be a real name, so "dir/.."
    // and "dir/" are refused.
    const Case cases[] = {
        {"receipt.jpg", "receipt.jpg"},
        {"file:///var/mobile/x/receipt 2.jpg", "receipt 2.jpg"},
        {"../../etc/passwd", "passwd"},
        {"/etc/passwd", "passwd"},
        {"..\\..\\boot.ini", "boot.ini"},
        {"", nullptr},
        {".", nullptr},
        {"..", nullptr},
        {"dir/..", nullptr},
        {"dir/", nullptr},
    };
    for (const Case& c : cases) {
        auto r = Image::confinedImageFileName(QString::fromLatin1(c.name));
        if (c.result) {
            ASSERT_TRUE(r) << c.name;
            EXPECT_EQ(*r, QString::fromLatin1(c.result)) << c.name;
        } else {
            EXPECT_FALSE(r) << c.name;
        }
        // Of these names just "receipt.jpg" is plain as it stands. "passwd" is an accepted result,
        // but the record's "/etc/passwd" is not itself a plain name.
        EXPECT_EQ(Image::isPlainFileName(QString::fromLatin1(c.name)), QByteArray(c.name) == "receipt.jpg") << c.name;
    }
    ModelStore s(QStringLiteral("images-store"));
    auto img = s.ctx().insertNewObject<Image>();
    // The setter takes the hostile text as it is; the confining shows when the path is built. The
    // climb is dropped and "secret" lands in the images folder, while ".." leaves no name and
    // gives an empty path, not the folder itself.
    img->setImageUrlStr("../../../secret");
    EXPECT_EQ(img->imageAbsolutePath(), FSHelper::applicationImagesDirectory() + QStringLiteral("/secret"));
    img->setImageUrlStr("..");
    EXPECT_EQ(img->imageAbsolutePath(), QString());
}
