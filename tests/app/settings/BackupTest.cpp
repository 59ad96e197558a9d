// Backups of a real book: what an archive holds and how it is written,
// failures that must alert, pruning, and restores of good and crafted
// archives, including a restore cut short at each step of its swap.
#include "SettingsFixture.h"

#include "app/settings/TLBackupManager.h"
#include "core/foundation/TLDefaultsStorage.h"
#include "core/foundation/TalloraEvents.h"
#include "core/model/DataAccessor.h"
#include "platform/store/StoreSnapshot.h"
#include "platform/system/ZipArchive.h"

#include <QDateTime>
#include <QFileInfo>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Reports a failed listing with EXPECT, since an ASSERT needs a function that returns void. On
// failure the caller gets whatever entries were read, so its own checks fail as well.
QStringList entryNames(const QString& archive)
{
    std::vector<platform::ZipEntry> entries;
    QString why;
    EXPECT_TRUE(platform::ZipArchive::listArchive(archive, &entries, &why)) << why.toStdString();
    QStringList out;
    for (const auto& e : entries)
        out << e.name;
    return out;
}

// Makes the parent folders first, so a test can name a path such as Images/receipt-1.jpg in a
// folder that does not exist yet. An existing file is overwritten. A failed open ends only this
// helper: the calling test goes on without the file.
void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

} // namespace

// Gives each test a saved book in the program's data folder and an empty folder for its backups.
// Tests call BackupWork directly for one synchronous step, or go through TLBackupManager when the
// timer, the handlers or the stored settings matter.
class BackupTest : public SettingsFixture {
public:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        data = FSHelper::applicationDataDirectory();
        backups = testsupport::freshFolder(QStringLiteral("settings-backups"));
        // A saved change in the book, a receipt picture, and the files a running program has beside them.
        facade->enableShowAccountBalanceRunning(true);
        ASSERT_TRUE(facade->saveData());
        // The receipt must turn up in an archive. The lock and temporary files below must not, and
        // are there so that a test can see them left out.
        writeFile(QDir(data).filePath(QStringLiteral("Images/receipt-1.jpg")), QByteArray(2048, 'j'));
        writeFile(QDir(data).filePath(QStringLiteral("macTallora.lock")), "123");
        writeFile(QDir(data).filePath(QStringLiteral("notes.tmp")), "temp");
    }
    void TearDown() override
    {
        // The manager and the zip program paths are static and outlive a test. Tests give the
        // manager handlers that refer to locals of the test body, gone by now, and some point zip
        // at /bin/false, so both are put back before the base fixture is torn down.
        TLBackupManager::resetSharedInstance();
        platform::ZipArchive::setPrograms(QStringLiteral("/usr/bin/zip"), QStringLiteral("/usr/bin/unzip"));
        SettingsFixture::TearDown();
    }
    BackupOutcome backupNow(const Date& when = Date::now())
    {
        return BackupWork::makeBackup(data, backups, when);
    }
    QString data, backups;
};

// The offset in a name is part of its moment: 21:07:44 at +0200 less two hours, and 17:37:44 at
// -0130 plus an hour and a half, both give 19:07:44 UTC, which is 1488740864.
TEST_F(BackupTest, NamesCarryTheirDateAndOnlyDatedNamesCount)
{
    const Date when = Date::dateWithTimeIntervalSince1970(1488740864);  // 2017-03-05 19:07:44 UTC
    const QString name = BackupWork::backupNameForDate(when);
    // The last digit of the day is left open because the local day depends on the time zone: at
    // UTC+5 this moment is already 00:07 on the 6th.
    EXPECT_TRUE(name.startsWith(QStringLiteral("TalloraBackup_2017-03-0")));
    // A name a file manager, a FAT drive and a shell take as it is.
    EXPECT_TRUE(name.endsWith(QLatin1String(".zip")));
    for (QChar c : {QLatin1Char(' '), QLatin1Char(':'), QLatin1Char('/'), QLatin1Char('\\')})
        EXPECT_FALSE(name.contains(c)) << name.toStdString();
    ASSERT_TRUE(BackupWork::dateFromBackupName(name).has_value());
    EXPECT_DOUBLE_EQ(BackupWork::dateFromBackupName(name)->timeIntervalSince1970(), 1488740864);
    // Today's form and the one of older backups name the same moment.
    for (const char* good : {"TalloraBackup_2017-03-05_21-07-44+0200.zip", "TalloraBackup_2017-03-05 21:07:44 +0200",
                             "TalloraBackup_2017-03-05_17-37-44-0130.zip"})
        EXPECT_EQ(BackupWork::dateFromBackupName(QString::fromLatin1(good))->timeIntervalSince1970(), 1488740864) << good;
    // The whole name has to match. Among these are a day without a time, a month 13, a foreign
    // prefix, and text before or after a good name. The two forms do not mix either: the one with
    // underscores and dashes needs its .zip, and the one with spaces and colons must not have it.
    for (const char* bad : {"TalloraBackup", "TalloraBackup_", "TalloraBackup_notes", "TalloraBackup_2017-03-05", "TalloraBackup_2017-13-45 21:07:44 +0200",
                            "Other_2017-03-05 21:07:44 +0200x", "TalloraBackup_2017-03-05_21-07-44+0200", "TalloraBackup_2017-03-05_21-07-44+0200.zip.part",
                            "TalloraBackup_2017-03-05 21:07:44 +0200.zip", "xTalloraBackup_2017-03-05_21-07-44+0200.zip"})
        EXPECT_FALSE(BackupWork::isValidRegilarBackupFolderName(QString::fromLatin1(bad))) << bad;
    // The argument is the stored frequency setting. 1 is a day, 2 is seven days, and 3 is 28 days
    // (28 * 86400 = 2419200), not a calendar month. 0 and an unknown value such as 7 both give -1,
    // meaning no interval.
    EXPECT_EQ(TLBackupManager::actualTimeInterval(0), -1);
    EXPECT_EQ(TLBackupManager::actualTimeInterval(1), 86400);
    EXPECT_EQ(TLBackupManager::actualTimeInterval(2), 604800);
    EXPECT_EQ(TLBackupManager::actualTimeInterval(3), 2419200);
    EXPECT_EQ(TLBackupManager::actualTimeInterval(7), -1);
}

TEST_F(BackupTest, ABackupIsATestedOwnerOnlyArchiveOfASnapshotAndTheReceipts)
{
    const BackupOutcome o = backupNow();
    ASSERT_TRUE(o.ok) << o.failure.toStdString();
    const QFileInfo info(o.path);
    EXPECT_TRUE(info.isFile());
    EXPECT_EQ(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther), 0);
    QString why;
    EXPECT_TRUE(platform::ZipArchive::testArchive(o.path, &why)) << why.toStdString();
    // completeBaseName drops only the last suffix, so this is the archive's name without .zip. The
    // archive's single top folder must carry the same name, which the checks on the entries rely
    // on.
    const QString top = info.completeBaseName();
    EXPECT_EQ(top + QStringLiteral(".zip"), info.fileName());
    const QStringList names = entryNames(o.path);
    EXPECT_TRUE(names.contains(top + QStringLiteral("/") + DataAccessor::storeFileName()));
    EXPECT_TRUE(names.contains(top + QStringLiteral("/Images/receipt-1.jpg")));
    // The -wal and -shm files are SQLite's companions of an open database. The archive must not
    // need them: the store in it has to be a complete snapshot, not a copy of the main file that
    // still depends on a write-ahead log.
    for (const QString& n : names) {
        EXPECT_TRUE(n.startsWith(top + QLatin1Char('/'))) << n.toStdString();
        EXPECT_FALSE(n.endsWith(QLatin1String("-wal")) || n.endsWith(QLatin1String("-shm")) || n.endsWith(QLatin1String(".lock")) ||
                     n.endsWith(QLatin1String(".tmp")))
            << n.toStdString();
    }
    // The store inside is whole and holds the saved change.
    const QString unpacked = testsupport::freshFolder(QStringLiteral("settings-unpacked"));
    ASSERT_TRUE(platform::ZipArchive::unzipArchive(o.path, unpacked, &why)) << why.toStdString();
    EXPECT_TRUE(platform::storeFilePassesIntegrityCheck(QDir(unpacked).filePath(top + QStringLiteral("/") + DataAccessor::storeFileName()), &why))
        << why.toStdString();
    // Nothing but the backup is left in the folder.
    EXPECT_EQ(QDir(backups).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{info.fileName()});
}

TEST_F(BackupTest, TheBarFollowsThePackingAndTestingOfTheArchive)
{
    // With the receipt from SetUp this makes 60 small pictures, so the test of the archive has
    // many entries to report on.
    for (int i = 2; i <= 60; ++i)
        writeFile(QDir(data).filePath(QStringLiteral("Images/receipt-%1.jpg").arg(i)), QByteArray(1024, char('a' + i % 26)));
    // One large picture: packing it alone takes several steps of the bar.
    QByteArray large(6 * 1024 * 1024, 0);
    // A fixed seed gives the same bytes on every run. Only the top byte of each 32-bit state is
    // kept, as the low bits of such a generator repeat in short cycles. The result hardly
    // compresses, so zip has real work to do on it.
    quint32 x = 12345;
    for (char& c : large)
        c = char((x = x * 1103515245u + 12345u) >> 24);
    writeFile(QDir(data).filePath(QStringLiteral("Images/scan.jpg")), large);
    std::vector<double> shares;
    // makeBackup runs to its end before it returns, so the collected shares can be read right
    // after it without spinning an event loop.
    const BackupOutcome o = BackupWork::makeBackup(data, backups, Date::now(), [&](double share) { shares.push_back(share); });
    ASSERT_TRUE(o.ok) << o.failure.toStdString();
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    EXPECT_DOUBLE_EQ(shares.back(), 1.0);
    // Both ends are left out, so a report of exactly 0.9, where packing gives way to testing,
    // counts for neither stretch. Only movement within a stretch proves that the bar does not jump
    // from one end of it to the other.
    const auto within = [&](double from, double to) { return std::count_if(shares.begin(), shares.end(), [&](double s) { return s > from && s < to; }); };
    // zip reports each megabyte packed, unzip each entry tested; a busy
    // machine may hand several reports over at once, so only moves inside
    // each stretch are counted, not one per report.
    EXPECT_GE(within(0.8, 0.9), 2);
    EXPECT_GE(within(0.9, 1.0), 1);
}

TEST_F(BackupTest, FailuresAreReportedAndLeaveNoBackup)
{
    // A folder that cannot be made (a file stands in the way; this holds for every user, root too).
    writeFile(QDir(backups).filePath(QStringLiteral("a-file")), "x");
    const QString blocked = QDir(backups).filePath(QStringLiteral("a-file/TalloraBackups"));
    // Each case breaks one stage and keeps the others working, so the start of the message tells
    // which stage failed. /bin/true stands for a zip that exits with success and writes nothing: a
    // zero exit status alone must not pass for a backup.
    struct Case {
        const char* what;
        QString folder;
        QString zip, unzip;
        const char* failureStart;
    };
    const QString zip = QStringLiteral("/usr/bin/zip"), unzip = QStringLiteral("/usr/bin/unzip");
    const std::vector<Case> cases{
        {"folder cannot be made", blocked, zip, unzip, "ERROR CREATE DIRECTORY FOR BACKUPS"},
        {"zip fails", backups, QStringLiteral("/bin/false"), unzip, "Error creating the backup archive"},
        {"zip makes no archive", backups, QStringLiteral("/bin/true"), unzip, "Error creating the backup archive"},
        {"the test of the archive fails", backups, zip, QStringLiteral("/bin/false"), "Error checking the backup archive"},
    };
    for (const Case& c : cases) {
        platform::ZipArchive::setPrograms(c.zip, c.unzip);
        const BackupOutcome o = BackupWork::makeBackup(data, c.folder, Date::now());
        // The program paths are static, so the real ones come back right after the call, before
        // the checks and the next case.
        platform::ZipArchive::setPrograms(zip, unzip);
        EXPECT_FALSE(o.ok) << c.what;
        EXPECT_TRUE(o.failure.startsWith(QString::fromLatin1(c.failureStart))) << c.what << ": " << o.failure.toStdString();
        // The blocking file is all that may remain: no half-written archive and no hidden staging
        // folder, whichever stage failed.
        EXPECT_EQ(QDir(backups).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{QStringLiteral("a-file")}) << c.what;
    }
}

TEST_F(BackupTest, TheManagerBacksUpWhenDueAndAlertsOnFailure)
{
    TLDefaultsStorage::setBackupsFolderPath(backups);
    TLDefaultsStorage::setBackupsCreationIsEnabled(true);
    TLDefaultsStorage::setBackupsCreationFrequency(1);
    TLBackupManager* m = TLBackupManager::sharedInstance();
    m->setShowsProgressWindow(false);
    QStringList failures;
    m->setFailureHandler([&](const QString& f) { failures << f; });
    std::vector<double> progress;
    // A change of the number to keep while the backup runs (its staging
    // folder made) prunes after it, never clearing that folder under it.
    m->setProgressHandler([&](double p) {
        // The list is empty only at the first report, since the value is added after this check,
        // so the prune is asked for exactly once and while the backup is still running.
        if (progress.empty())
            m->controlNumberOfBackupFiles();
        progress.push_back(p);
    });
    int ended = 0;
    m->setBackupEndedHandler([&](const BackupOutcome&) { ++ended; });
    // Never backed up: due at launch, and the next one a day later.
    m->startBackupManagerIfBackupsCreationIsEnabled();
    EXPECT_TRUE(m->isBackupRunning());
    // A second request during a running backup is turned down with false at once. It is not
    // queued: the count of ended backups below is still 1.
    EXPECT_FALSE(m->doBackup());  // one at a time
    ASSERT_TRUE(testsupport::spinUntil([&] { return ended == 1; }, 60s));
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(m->countOfAlreadyCreatedRegularBackups(), 1);
    ASSERT_TRUE(m->pendingTimerInterval().has_value());
    // Frequency 1 is 86400 seconds. The five seconds of tolerance cover the time that passes
    // around the end of the backup.
    EXPECT_NEAR(*m->pendingTimerInterval(), 86400, 5);
    ASSERT_FALSE(progress.empty());
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

    // A folder that cannot be made: the failure reaches the handler.
    writeFile(QDir(backups).filePath(QStringLiteral("a-file")), "x");
    TLDefaultsStorage::setBackupsFolderPath(QDir(backups).filePath(QStringLiteral("a-file/TalloraBackups")));
    // doBackup returns true because the backup was started; that the folder cannot be made comes
    // out later, through the failure handler. The ended handler is called for a failed backup too,
    // which is what the wait below counts on.
    ASSERT_TRUE(m->doBackup());
    ASSERT_TRUE(testsupport::spinUntil([&] { return ended == 2; }, 60s));
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].startsWith(QLatin1String("ERROR CREATE DIRECTORY FOR BACKUPS")));

    // Disabled: the timer stops.
    TLDefaultsStorage::setBackupsCreationIsEnabled(false);
    // The manager is told of the changed setting through this call, and drops the timer it had
    // pending from the first backup.
    m->didChangeSettings();
    EXPECT_FALSE(m->pendingTimerInterval().has_value());
}

TEST_F(BackupTest, AFailedQuitBackupIsShownOnceAtTheNextLaunch)
{
    TLDefaultsStorage::setBackupsFolderPath(backups);
    TLDefaultsStorage::setBackupsCreationIsEnabled(true);
    // Frequency 0 has no interval, so no timer is involved: the backup comes from the quit action
    // below.
    TLDefaultsStorage::setBackupsCreationFrequency(0);
    platform::ZipArchive::setPrograms(QStringLiteral("/bin/false"), QStringLiteral("/usr/bin/unzip"));
    TLBackupManager* m = TLBackupManager::sharedInstance();
    m->setShowsProgressWindow(false);
    bool quit = false;
    // The callback must come even though zip fails, or a failed backup would keep the program from
    // quitting. The failure is only recorded, in backupSuccess, for the next launch.
    m->doBackupOnWillQuitAppActionIfNecessary([&] { quit = true; });
    ASSERT_TRUE(testsupport::spinUntil([&] { return quit; }, 60s));
    EXPECT_FALSE(TLDefaultsStorage::backupSuccess());
    // Dropping the manager stands for the end of the program. The new one can know of the failure
    // only from what was kept in TLDefaultsStorage.
    TLBackupManager::resetSharedInstance();
    m = TLBackupManager::sharedInstance();
    QStringList shown;
    m->setFailureHandler([&](const QString& f) { shown << f; });
    // Switching backups off keeps the starts below from running a new backup, whose own failure
    // would also land in the list. It shows as well that a recorded failure is reported even when
    // backups are disabled.
    TLDefaultsStorage::setBackupsCreationIsEnabled(false);
    m->startBackupManagerIfBackupsCreationIsEnabled();
    // The second start must stay silent: the first one showed the failure and set backupSuccess
    // back to true, so there is nothing left to report.
    m->startBackupManagerIfBackupsCreationIsEnabled();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(QLatin1String("Error creating the backup archive")));
    EXPECT_TRUE(TLDefaultsStorage::backupSuccess());
}

TEST_F(BackupTest, PruningKeepsTheNewestAndTouchesNothingElse)
{
    const double base = 1600000000;
    QStringList made;
    for (int i = 0; i < 3; ++i) {
        const BackupOutcome o = backupNow(Date::dateWithTimeIntervalSince1970(base + i * 86400));
        ASSERT_TRUE(o.ok) << o.failure.toStdString();
        made << QFileInfo(o.path).fileName();
        testsupport::spinFor(20ms);  // distinct birth times
    }
    writeFile(QDir(backups).filePath(QStringLiteral("TalloraBackup_notes")), "mine");
    writeFile(QDir(backups).filePath(QStringLiteral("holiday.jpg")), "mine");
    EXPECT_TRUE(BackupWork::pruneBackups(backups, 2).isEmpty());
    // The limit of 2 counts dated backups only, so the oldest of the three goes. If the notes and
    // the picture used up places, more backups would be lost. The list is sorted below because the
    // folder is read in name order.
    QStringList expected{made[1], made[2], QStringLiteral("TalloraBackup_notes"), QStringLiteral("holiday.jpg")};
    expected.sort();
    EXPECT_EQ(QDir(backups).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name), expected);
}

TEST_F(BackupTest, BackupsWithTheOlderNamesAreListedPrunedAndRestoredToo)
{
    // An older backup: no extension, spaces in its name and in its top folder.
    const BackupOutcome made = backupNow(Date::dateWithTimeIntervalSince1970(1500000000));
    ASSERT_TRUE(made.ok) << made.failure.toStdString();
    // This is 1500000000 written in the older form, the same moment the backup above was made for.
    const QString olderName = QStringLiteral("TalloraBackup_2017-07-14 02:40:00 +0000");
    const QString repack = testsupport::freshFolder(QStringLiteral("settings-repack"));
    QString why;
    ASSERT_TRUE(platform::ZipArchive::unzipArchive(made.path, repack, &why)) << why.toStdString();
    // The top folder inside is renamed along with the archive, since an older backup carries the
    // spaces there too and the restore has to cope with them.
    ASSERT_TRUE(QDir(repack).rename(QFileInfo(made.path).completeBaseName(), olderName));
    const QString older = QDir(backups).filePath(olderName);
    // zip names its archives "*.zip"; the older backups were renamed after.
    const QString packed = QDir(repack).filePath(QStringLiteral("packed.zip"));
    ASSERT_TRUE(platform::ZipArchive::zipFolder(repack, olderName, packed, &why)) << why.toStdString();
    ASSERT_TRUE(QFile::rename(packed, older));
    ASSERT_TRUE(QFile::remove(made.path));
    testsupport::spinFor(20ms);  // distinct birth times
    const BackupOutcome newer = backupNow(Date::dateWithTimeIntervalSince1970(1600000000));
    ASSERT_TRUE(newer.ok) << newer.failure.toStdString();

    TLDefaultsStorage::setBackupsFolderPath(backups);
    TLBackupManager* m = TLBackupManager::sharedInstance();
    QStringList listed = m->pathesToTalloraRegularBackupFoldersWhichLocatedInGeneralBackupFolder();
    // The manager's own order is not tested here. Once sorted, the 2017 path comes before the 2020
    // one.
    listed.sort();
    EXPECT_EQ(listed, (QStringList{older, newer.path}));

    // The older one restores as before.
    bool ended = false, ok = false;
    QString failure;
    m->restoreFromBackup(older, [&](bool success, const QString& f) {
        ended = true;
        ok = success;
        failure = f;
    });
    ASSERT_TRUE(testsupport::spinUntil([&] { return ended; }, 60s));
    EXPECT_TRUE(ok) << failure.toStdString();
    EXPECT_TRUE(QFile::exists(QDir(data).filePath(QStringLiteral("Images/receipt-1.jpg"))));

    // And it is the oldest when the folder is pruned.
    EXPECT_TRUE(BackupWork::pruneBackups(backups, 1).isEmpty());
    EXPECT_EQ(QDir(backups).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{QFileInfo(newer.path).fileName()});
}

TEST_F(BackupTest, PruningRemovesOnlyStagingFoldersThisProgramLeftBehind)
{
    const BackupOutcome o = backupNow();
    ASSERT_TRUE(o.ok) << o.failure.toStdString();
    const QString prefix = QStringLiteral(".TalloraBackupStaging-");
    // Builds a staging folder as a backup leaves it in the middle of its work. The .inuse file
    // marks it as this program's, and a lock held on that file marks its backup as still running.
    auto stagingWith = [&](const QString& id, bool claimFile) {
        const QString folder = QDir(backups).filePath(prefix + id);
        writeFile(QDir(folder).filePath(QStringLiteral("part/ipadTallora.sqlite")), "half a copy");
        if (claimFile)
            writeFile(QDir(folder).filePath(QStringLiteral(".inuse")), "");
        return folder;
    };
    // A crashed backup of this program: its lock file, and no one holds it.
    const QString crashed = stagingWith(QStringLiteral("aaaaaaaaaaaa"), true);
    // A backup running now, in this program or another on the same folder: its lock is held.
    const QString running = stagingWith(QStringLiteral("bbbbbbbbbbbb"), true);
    // A flock lock belongs to the open file, not to the process, so this descriptor conflicts with
    // one that the prune opens itself, and the test can play another running program. LOCK_NB
    // makes a failure show at once instead of waiting.
    const int held = ::open(QFile::encodeName(QDir(running).filePath(QStringLiteral(".inuse"))).constData(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    // Another program's folder that merely shares the name: no lock file of ours.
    const QString foreign = stagingWith(QStringLiteral("cccccccccccc"), false);

    // With one dated backup and a limit of 5, no backup is due for removal, so whatever disappears
    // here went as a staging leftover.
    EXPECT_TRUE(BackupWork::pruneBackups(backups, 5).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(crashed));
    // Looks for the file inside rather than the folder, so a prune that began to empty the folder
    // and then stopped would be caught too.
    EXPECT_TRUE(QFileInfo::exists(QDir(running).filePath(QStringLiteral("part/ipadTallora.sqlite"))));
    EXPECT_TRUE(QFileInfo::exists(QDir(foreign).filePath(QStringLiteral("part/ipadTallora.sqlite"))));
    EXPECT_TRUE(QFileInfo::exists(o.path));

    // Once the backup that held it has ended, its folder is a leftover like any other.
    ::close(held);
    // Closing the only descriptor released the lock, so the same folder now counts as abandoned.
    // The foreign one has no .inuse file and stays, however often the folder is pruned.
    EXPECT_TRUE(BackupWork::pruneBackups(backups, 5).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(running));
    EXPECT_TRUE(QFileInfo::exists(foreign));
}

TEST_F(BackupTest, CraftedArchivesChangeNothing)
{
    const QString root = FSHelper::applicationRootDirectory();
    const QByteArray store = DataAccessor::storeFileName().toUtf8();
    // The real store's bytes go into the crafted archives, so that the absolute, climbing, link
    // and two-folder cases are not refused merely for lacking a store.
    QByteArray storeBytes;
    {
        QFile f(QDir(data).filePath(DataAccessor::storeFileName()));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        storeBytes = f.readAll();
    }
    // Modes are Unix file modes in octal: 040755 is a folder, and 0120777 a symbolic link whose
    // content, /etc, is its target. The damaged store starts with SQLite's genuine 16-byte header
    // string, so looking at the header is not enough to refuse it. Its explicit length of 24 keeps
    // the bytes after the embedded null.
    struct Case {
        const char* what;
        std::vector<CraftedEntry> entries;
    };
    const std::vector<Case> cases{
        {"absolute", {{"B/", {}, 040755}, {"/tmp/B/" + store, storeBytes}}},
        {"climbs out", {{"B/", {}, 040755}, {"B/" + store, storeBytes}, {"B/../../evil.txt", "x"}}},
        {"link", {{"B/", {}, 040755}, {"B/" + store, storeBytes}, {"B/Images", "/etc", 0120777}}},
        {"no store", {{"B/", {}, 040755}, {"B/notes.txt", "x"}}},
        {"two top folders", {{"B/", {}, 040755}, {"B/" + store, storeBytes}, {"C/x", "x"}}},
        {"damaged store", {{"B/", {}, 040755}, {"B/" + store, QByteArray("SQLite format 3\0garbage", 24) + QByteArray(4096, '\x7f')}}},
    };
    const QStringList before = QDir(data).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    // The root is compared as well as the data folder, because a restore is staged there: a
    // refused archive must take its half-unpacked folder with it.
    const QStringList rootBefore = QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const Case& c : cases) {
        const QString archive = QDir(backups).filePath(QStringLiteral("crafted.zip"));
        ASSERT_TRUE(writeCraftedZip(archive, c.entries)) << c.what;
        BackupWork::StagedRestore staged;
        QString why;
        EXPECT_FALSE(BackupWork::stageRestore(archive, root, &staged, &why)) << c.what;
        EXPECT_FALSE(why.isEmpty()) << c.what;
        EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name), rootBefore) << c.what;
        EXPECT_EQ(QDir(data).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name), before) << c.what;
    }
}

TEST_F(BackupTest, ARestoreReplacesTheBookForGood)
{
    const BackupOutcome o = backupNow();
    ASSERT_TRUE(o.ok) << o.failure.toStdString();
    // A change after the backup, which the restore takes back.
    facade->enableShowAccountBalanceRunning(false);
    ASSERT_TRUE(facade->saveData());
    // This receipt is not in the backup, so it must be gone afterwards: a restore replaces the
    // folder as a whole and does not merge the two.
    writeFile(QDir(data).filePath(QStringLiteral("Images/receipt-2.jpg")), "later");
    int switched = 0;
    TalloraManager::addObserver(static_cast<const void*>(this), tallora_events::UserSwitched, [&](const Notification&) { ++switched; });
    TLBackupManager* m = TLBackupManager::sharedInstance();
    bool ended = false, ok = false;
    QString failure;
    m->restoreFromBackup(o.path, [&](bool success, const QString& f) {
        ended = true;
        ok = success;
        failure = f;
    });
    ASSERT_TRUE(testsupport::spinUntil([&] { return ended; }, 60s));
    // Removed before the next assertion, which may leave the test, because the observer writes to
    // a local variable.
    TalloraManager::removeObserver(this);
    ASSERT_TRUE(ok) << failure.toStdString();
    EXPECT_GE(switched, 1);
    // SetUp saved true, and false was saved after the backup, so true here can only come from the
    // restored store.
    EXPECT_TRUE(settings()->showRunningBalance());
    EXPECT_TRUE(QFile::exists(QDir(data).filePath(QStringLiteral("Images/receipt-1.jpg"))));
    EXPECT_FALSE(QFile::exists(QDir(data).filePath(QStringLiteral("Images/receipt-2.jpg"))));
    const QStringList leftovers = QDir(FSHelper::applicationRootDirectory())
                                      .entryList({QStringLiteral("Data_*")}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    EXPECT_TRUE(leftovers.isEmpty()) << leftovers.join(QLatin1Char(' ')).toStdString();
    // The restored book takes changes and keeps them.
    facade->enableShowAccountBalanceRunning(false);
    // Saving again shows that the program works on the restored store and no longer on the one
    // that was swapped out.
    EXPECT_TRUE(facade->saveData());
    EXPECT_FALSE(settings()->showRunningBalance());
}

TEST_F(BackupTest, ARestoreCutShortAtAnyStepLeavesOneWholeBook)
{
    const BackupOutcome o = backupNow();
    ASSERT_TRUE(o.ok) << o.failure.toStdString();
    const QString root = FSHelper::applicationRootDirectory();
    const QString storeName = DataAccessor::storeFileName();
    // Written after the backup, so only the old book has it. Its presence after recovery tells
    // which of the two books is in the data folder.
    writeFile(QDir(data).filePath(QStringLiteral("old-marker")), "old");
    for (BackupWork::SwapStep step : {BackupWork::SwapStep::JournalWritten, BackupWork::SwapStep::OldSetAside, BackupWork::SwapStep::NewMovedIn}) {
        BackupWork::StagedRestore staged;
        QString why;
        ASSERT_TRUE(BackupWork::stageRestore(o.path, root, &staged, &why)) << why.toStdString();
        // The last argument stops the swap right after that step, as a kill would, hence the
        // false. The call below then does what the next start of the program does with the
        // remains.
        EXPECT_FALSE(BackupWork::swapInStagedRestore(staged, data, &why, step));
        BackupWork::finishOrUndoInterruptedRestore(data);
        // One book in the data folder, whole; nothing of the restore left beside it.
        EXPECT_TRUE(platform::storeFilePassesIntegrityCheck(QDir(data).filePath(storeName), &why)) << int(step) << why.toStdString();
        const bool isNew = !QFile::exists(QDir(data).filePath(QStringLiteral("old-marker")));
        // The new book's move into place is the turning point. Stopped at JournalWritten or
        // OldSetAside, the restore is undone and the old book returns; stopped at NewMovedIn, it
        // is completed.
        EXPECT_EQ(isNew, step == BackupWork::SwapStep::NewMovedIn) << int(step);
        EXPECT_TRUE(QDir(root).entryList({QStringLiteral("Data_*")}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty()) << int(step);
        // The restored book has no marker. Putting it back keeps the steps independent of their
        // order, as a later round would otherwise take the old book for the new one.
        if (isNew)
            writeFile(QDir(data).filePath(QStringLiteral("old-marker")), "old");
    }
}

TEST_F(BackupTest, ARestoreKilledWhileTheOldBookIsDeletedLeavesNothingOfItAfterTheNextStart)
{
    const BackupOutcome o = backupNow();
    ASSERT_TRUE(o.ok) << o.failure.toStdString();
    const QString root = FSHelper::applicationRootDirectory();
    const QStringList dataFolders{QStringLiteral("Data_*")};
    auto leftovers = [&] { return QDir(root).entryList(dataFolders, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); };
    auto oldFolders = [&] { return QDir(root).entryList({QStringLiteral("Data_Old-*")}, QDir::Dirs | QDir::NoDotAndDotDot); };
    writeFile(QDir(data).filePath(QStringLiteral("old-marker")), "old");

    // The kill comes after the new book moved in, when part of the old one is deleted.
    BackupWork::StagedRestore staged;
    QString why;
    ASSERT_TRUE(BackupWork::stageRestore(o.path, root, &staged, &why)) << why.toStdString();
    EXPECT_FALSE(BackupWork::swapInStagedRestore(staged, data, &why, BackupWork::SwapStep::NewMovedIn));
    // Stopped here, the swap leaves the old book set aside in a Data_Old- folder next to the data
    // folder that now holds the new one.
    ASSERT_EQ(oldFolders().size(), 1);
    const QString old = QDir(root).filePath(oldFolders().first());
    // Without its store the old book can no longer be brought back, so recovery has to go forward
    // and finish the deletion.
    ASSERT_TRUE(QFile::remove(QDir(old).filePath(DataAccessor::storeFileName())));
    // The journal must outlast the deletion of the old book, since it is what tells the next start
    // that this work is unfinished.
    ASSERT_TRUE(QFileInfo::exists(BackupWork::restoreJournalPath(data)));
    BackupWork::finishOrUndoInterruptedRestore(data);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(QFile::exists(QDir(data).filePath(QStringLiteral("old-marker"))));

    // What a swap that removed its journal first left: an old book and no journal.
    writeFile(QDir(root).filePath(QStringLiteral("Data_Old-0123456789ab/Images/receipt-1.jpg")), "old receipt");
    // A folder of the user's own that only looks alike stays.
    writeFile(QDir(root).filePath(QStringLiteral("Data_Old-mine/notes.txt")), "mine");
    // With no journal left, the folder's name has to decide: the one ending in 0123456789ab is
    // removed as a leftover, and the one ending in mine is kept.
    BackupWork::finishOrUndoInterruptedRestore(data);
    EXPECT_EQ(oldFolders(), QStringList{QStringLiteral("Data_Old-mine")});
    EXPECT_TRUE(platform::storeFilePassesIntegrityCheck(QDir(data).filePath(DataAccessor::storeFileName()), &why)) << why.toStdString();
    // Recovery rightly leaves this folder, so the test removes it itself; it would match the
    // Data_* pattern that other tests here expect to find nothing for.
    QDir(QDir(root).filePath(QStringLiteral("Data_Old-mine"))).removeRecursively();
}
