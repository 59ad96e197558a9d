/*
 * Makes dated zip backups of the data folder, deletes the oldest beyond a set number, and swaps an
 * unpacked backup in for the live data. The BackupWork functions do the file work from their
 * arguments alone; TLBackupManager decides when they run and keeps the timer, the busy flags and
 * the handlers. A backup goes from runBackup on the main thread to a single worker thread and back
 * through didBackup, which stores the date and arms the next timer. A restore is first unpacked
 * and checked in a staging folder, then swapped in by renames that a journal records.
 * finishOrUndoInterruptedRestore reads that journal to settle a swap that was cut short.
 */
#include "app/settings/TLBackupManager.h"

#include "app/shell/PreferencesOpener.h"
#include "app/toolkit/TLAlertView.h"
#include "core/foundation/FSHelper.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TLDefaultsStorage.h"
#include "core/manager/StoreClosing.h"
#include "core/manager/TalloraManager.h"
#include "core/model/DataAccessor.h"
#include "core/model/TalloraDataModel.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/PersistentStore.h"
#include "platform/store/StoreSnapshot.h"
#include "platform/system/SingleInstance.h"
#include "platform/system/ZipArchive.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Window.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace {

const QString kPrefix = QStringLiteral("TalloraBackup");
// The leading dot hides the folder and keeps its name from parsing as a backup, so an unfinished
// one is neither counted nor listed.
const QString kStagingPrefix = QStringLiteral(".TalloraBackupStaging-");
// The hyphen matters: cleanup deletes folders matching "Data_Restore-*", and the journal
// "Data_Restore.journal" must not fit that pattern.
const QString kRestoreStagingPrefix = QStringLiteral("Data_Restore-");
const QString kOldDataPrefix = QStringLiteral("Data_Old-");
const QString kArchiveSuffix = QStringLiteral(".zip");
// In each staging folder, beside the copy: locked while its backup runs.
const QString kStagingClaim = QStringLiteral(".inuse");

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Files of a running program that a backup leaves out: the store's logs (the
// snapshot holds their content), the program's lock and editors' and
// writers' temporary files.
bool isLeftOut(const QString& name)
{
    // Compared as plain, case-sensitive endings. copyTree asks before it looks at the kind of
    // item, so a folder with such a name is left out with all it holds.
    static const QStringList suffixes{QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal"), QStringLiteral(".tmp"),
                                      QStringLiteral("~"), QStringLiteral(".sqlite.backup"), QStringLiteral("-wal.backup"),
                                      QStringLiteral("-shm.backup")};
    if (name == QLatin1String("macTallora.lock") || name.startsWith(QLatin1String(".#")) || name.startsWith(QLatin1String(".~")))
        return true;
    // Temporary files of whole-file writes (QSaveFile and the like).
    static const QRegularExpression saveTemp(QStringLiteral("\\.[A-Za-z0-9]{6}$"));
    // Both tests must hold: "settings.json.Ab12Cd" is left out, while "settings.json" has no
    // ".json." and "settings.json.bak" lacks the six characters, so both are copied.
    if (name.contains(QLatin1String(".json.")) && saveTemp.match(name).hasMatch())
        return true;
    for (const QString& s : suffixes)
        if (name.endsWith(s))
            return true;
    return false;
}

bool isStoreFile(const QFileInfo& info)
{
    return info.isFile() && info.fileName().endsWith(QLatin1String(".sqlite"));
}

QString canonical(const QString& path)
{
    // canonicalFilePath is empty for a path that does not exist; the cleaned absolute path then
    // stands in, so a comparison still has something to work with.
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : c;
}

// Whether this user may list, enter and write the folder (whoever owns it).
bool isUsableFolder(const QString& path)
{
    const QFileInfo info(path);
    // A folder needs the execute right to be entered; read and write alone would not let files be
    // made in it.
    return info.isDir() && info.isReadable() && info.isWritable() && info.isExecutable();
}

// A copy into the staging folder: it lives only until it is zipped, so it
// is not synced to disk file by file (QFile::copy does, which makes a
// thousand receipts take seconds).
bool copyPlainFile(const QString& source, const QString& target, QString* why)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        *why = in.errorString();
        return false;
    }
    QFile out(target);
    // NewOnly makes the open fail if the target exists, so a copy never overwrites another file.
    // On failure a partial target may remain; makeBackup removes it with the staging folder.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        *why = out.errorString();
        return false;
    }
    QByteArray buffer;
    while (!in.atEnd()) {
        // One mebibyte at a time, so a large file is never held in memory whole. An empty read
        // counts as a failure only when the file also reports an error.
        buffer = in.read(1 << 20);
        if (buffer.isEmpty() && in.error() != QFileDevice::NoError) {
            *why = in.errorString();
            return false;
        }
        if (out.write(buffer) != buffer.size()) {
            *why = out.errorString();
            return false;
        }
    }
    return true;
}

// One object is handed down the whole recursion, so sizes and failures add up across subfolders.
// done and total are in bytes, with an empty file counted as 1.
struct CopyState {
    QString backupsFolder;  // canonical; never copied into itself
    QStringList failures;
    qint64 done = 0, total = 0;
};

// Copies folder src into dst (created), store files through the snapshot.
void copyTree(const QString& src, const QString& dst, CopyState& st, const std::function<void(double)>& progress)
{
    QDir().mkpath(dst);
    const QFileInfoList items = QDir(src).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& item : items) {
        const QString name = item.fileName();
        // Links are skipped, not followed: a link could lead out of the data folder or back into
        // it, and stageRestore refuses an archive that holds one.
        if (isLeftOut(name) || item.isSymLink())
            continue;
        const QString target = QDir(dst).filePath(name);
        if (item.isDir()) {
            // The backups folder may lie inside the data folder. Without this test each backup
            // would pack all earlier ones, and the staging folder it is being written to.
            if (canonical(item.absoluteFilePath()) == st.backupsFolder)
                continue;
            copyTree(item.absoluteFilePath(), target, st, progress);
            continue;
        }
        if (!item.isFile())
            continue;
        // A store file goes through a snapshot, since its newest content may still be in the
        // "-wal" file that isLeftOut skips; a plain copy of the main file could miss it.
        if (isStoreFile(item)) {
            platform::StoreSnapshotOptions options;
            const qint64 size = std::max<qint64>(item.size(), 1);
            // The snapshot reports a share of this one file, so the bytes done before it are kept
            // as a base: with base 600, size 200 and share 0.5, done becomes 700. After the
            // snapshot done is set to base + size, whatever was last reported.
            const qint64 base = st.done;
            options.progress = [&st, base, size, &progress](double share) {
                st.done = base + qint64(double(size) * share);
                if (progress && st.total > 0)
                    progress(0.8 * double(st.done) / double(st.total));
                return true;
            };
            QString why;
            // A failure is noted and the walk goes on, so the final message names each file that
            // could not be copied and not just the first.
            if (!platform::snapshotStoreFile(item.absoluteFilePath(), target, options, &why))
                st.failures << QStringLiteral("Error copying files: %1").arg(why);
            st.done = base + size;
            continue;
        }
        QString why;
        if (!copyPlainFile(item.absoluteFilePath(), target, &why))
            st.failures << QStringLiteral("Error copying files: %1 (%2)").arg(why, name);
        st.done += std::max<qint64>(item.size(), 1);
        // Copying fills the first 0.8 of the bar; packing and testing take 0.1 each. With 250 of
        // 1000 bytes copied the share is 0.2.
        if (progress && st.total > 0)
            progress(0.8 * double(st.done) / double(st.total));
    }
}

// Counts files as copyTree does, at least 1 byte each, but also those that copyTree leaves out.
// The copied share can therefore end below 0.8, and the bar moves up to 0.8 when packing begins.
qint64 treeSize(const QString& folder)
{
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += std::max<qint64>(it.fileInfo().size(), 1);
    }
    return total;
}

bool writeJournal(const QString& path, const QJsonObject& content)
{
    // QSaveFile writes to a temporary file and renames it on commit, so a crash leaves no
    // half-written journal under the real name. commit also fails if an earlier write did.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(QJsonDocument(content).toJson());
    return f.commit();
}

QString rootOf(const QString& dataFolder)
{
    // cleanPath drops a trailing slash first: "/home/u/App/Data/" gives "/home/u/App", while with
    // the slash kept the result would be the data folder itself.
    return QFileInfo(QDir::cleanPath(dataFolder)).absolutePath();
}

// The one worker that writes in the backups folder: backups and pruning run
// there in turn, never on the main loop (removing an old archive of a large
// book takes a while) and never side by side.
QThreadPool& backupsFolderWorker()
{
    // The pool is made on first use and never deleted, so its destructor, which would wait for
    // running work, does not run at exit. An idle thread ends after 30 seconds and is started
    // again when needed.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool();
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *pool;
}

// The lock of a staging folder of this program's making: a file inside it,
// locked (flock) while its backup runs. The system drops the lock when the
// process ends, however it ends.
class StagingClaim {
public:
    StagingClaim() = default;
    ~StagingClaim()
    {
        // Closing the descriptor also releases the lock, so the claim lasts exactly as long as
        // this object.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would hold the same descriptor number, and the first of the two to go would close it
    // and drop the lock under the other.
    StagingClaim(const StagingClaim&) = delete;
    StagingClaim& operator=(const StagingClaim&) = delete;

    // Makes the folder's lock file and holds its lock.
    bool take(const QString& staging)
    {
        // O_EXCL refuses a lock file that is already there and O_NOFOLLOW a link in its place.
        // O_CLOEXEC keeps the descriptor out of programs started meanwhile; an inherited one would
        // keep the lock held after this object closed its own.
        m_fd = ::open(QFile::encodeName(QDir(staging).filePath(kStagingClaim)).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        return m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
    }
    // Whether the folder is this user's, has the lock file this program
    // makes, and no backup holds it; then holds its lock until the end.
    bool takeAbandoned(const QString& staging)
    {
        if (QFileInfo(staging).ownerId() != ::getuid())
            return false;
        // Opened without O_CREAT: a folder that lacks the lock file fails here and is left alone.
        // LOCK_NB makes a folder in use answer at once with false instead of blocking the worker.
        m_fd = ::open(QFile::encodeName(QDir(staging).filePath(kStagingClaim)).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        return m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
    }

private:
    int m_fd = -1;
};

void logPruneFailures(const QStringList& failures)
{
    if (failures.isEmpty())
        return;
    // Pruning runs on the worker thread; the messages are handed to the main thread and logged
    // there. The list is copied into the call, so the caller may return at once.
    platform::performOnMainThread([failures] {
        for (const QString& failure : failures)
            logMessage("NSLog", LogLevel::Error, "%@", failure);
    });
}

} // namespace

// ---------------------------------------------------------------------------
// The work

namespace BackupWork {

QString backupNameForDate(const Date& date)
{
    // The name carries local time with its offset from UTC, so dateFromBackupName can recover the
    // moment to the second, even after the computer changes its time zone.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(qint64(date.timeIntervalSince1970() * 1000.0)).toLocalTime();
    const int offset = local.offsetFromUtc() / 60;
    // The sign is written apart and the parts use the absolute value: an offset of -210 minutes
    // gives "-", "03" and "30", so "-0330".
    const QString zone = QStringLiteral("%1%2%3")
                             .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                             .arg(std::abs(offset) / 60, 2, 10, QLatin1Char('0'))
                             .arg(std::abs(offset) % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1_%2%3%4").arg(kPrefix, local.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")), zone, kArchiveSuffix);
}

// The inverse of backupNameForDate, and also the test of what counts as a backup: listing and
// pruning ignore any name for which this returns nothing.
std::optional<Date> dateFromBackupName(const QString& name)
{
    if (!name.startsWith(kPrefix + QLatin1Char('_')))
        return std::nullopt;
    const QString text = name.mid(kPrefix.size() + 1);
    // Today's "2026-12-28_16-04-43+0000.zip", and the "2026-12-28 16:04:43 +0000"
    // of backups made before, which are listed, pruned and restored alike.
    static const QRegularExpression current(QStringLiteral("^(\\d{4}-\\d{2}-\\d{2})_(\\d{2})-(\\d{2})-(\\d{2})([+-])(\\d{2})(\\d{2})\\.zip$"));
    static const QRegularExpression older(QStringLiteral("^(\\d{4}-\\d{2}-\\d{2}) (\\d{2}):(\\d{2}):(\\d{2}) ([+-])(\\d{2})(\\d{2})$"));
    QRegularExpressionMatch m = current.match(text);
    if (!m.hasMatch())
        m = older.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    // The patterns check only the number of digits. Parsing the date rejects values such as month
    // 13, and the result is then not valid.
    QDateTime t = QDateTime::fromString(m.captured(1) + QLatin1Char(' ') + m.captured(2) + QLatin1Char(':') + m.captured(3) + QLatin1Char(':') + m.captured(4),
                                        QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!t.isValid())
        return std::nullopt;
    // The offset in seconds: "+0530" gives (5 * 60 + 30) * 60 = 19800. Setting it keeps the clock
    // reading and changes only its zone, so 16:04:43 with +0530 is 10:34:43 UTC.
    const int offset = (m.captured(6).toInt() * 60 + m.captured(7).toInt()) * 60 * (m.captured(5) == QLatin1String("-") ? -1 : 1);
    t.setOffsetFromUtc(offset);
    return Date(double(t.toMSecsSinceEpoch()) / 1000.0);
}

bool isValidRegilarBackupFolderName(const QString& name)
{
    return dateFromBackupName(name).has_value();
}

// Copies, packs, tests and only then renames into place. A failure returns with its text in
// failure and ok unset, after removing the staging folder if one was made. It blocks for the whole
// job and calls progress on the calling thread.
BackupOutcome makeBackup(const QString& dataFolder, const QString& backupsFolder, const Date& now, const std::function<void(double)>& progress)
{
    BackupOutcome out;
    if (!QFileInfo(backupsFolder).exists()) {
        if (!QDir().mkpath(backupsFolder) || !isUsableFolder(backupsFolder)) {
            out.failure = QStringLiteral("ERROR CREATE DIRECTORY FOR BACKUPS - %1").arg(QStringLiteral("The folder %1 cannot be created.").arg(backupsFolder));
            return out;
        }
    }
    // Checked for a folder that was there already, too: it may be a plain file, or belong to
    // someone else without write rights for this user.
    if (!isUsableFolder(backupsFolder)) {
        out.failure = QStringLiteral("ERROR CREATE DIRECTORY FOR BACKUPS - %1")
                          .arg(QStringLiteral("The folder %1 cannot be written by this user.").arg(backupsFolder));
        return out;
    }
    const QString fileName = backupNameForDate(now);
    // The archive's one top folder: the name without its ".zip".
    const QString name = fileName.chopped(kArchiveSuffix.size());
    const QString finalPath = QDir(backupsFolder).filePath(fileName);
    // Everything is made in a hidden staging folder: a half-made backup never
    // carries a backup's name. The folder is claimed (its lock held) for as
    // long as this backup runs, so that pruning tells it from one a crash left.
    const QString staging = QDir(backupsFolder).filePath(kStagingPrefix + QUuid::createUuid().toString(QUuid::Id128).left(12));
    // The copy sits one level below the staging folder, so the lock file beside it stays out of
    // the archive, and the archive gets the one top folder that stageRestore demands.
    const QString dated = QDir(staging).filePath(name);
    StagingClaim claim;
    // mkpath makes the staging folder along with the dated one, so it has to come before take,
    // which creates the lock file inside.
    if (!QDir().mkpath(dated) || !claim.take(staging)) {
        out.failure = QStringLiteral("ERROR CREATE DIRECTORY FOR REGULAR BACKUP - %1")
                          .arg(QStringLiteral("The folder \"%1\" cannot be created.").arg(name));
        QDir(staging).removeRecursively();
        return out;
    }
    // Owner rights only, set before the first file is copied, so that other users cannot enter the
    // folder while the data lies there unpacked.
    QFile::setPermissions(staging, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    CopyState st;
    st.backupsFolder = canonical(backupsFolder);
    st.total = treeSize(dataFolder);
    copyTree(dataFolder, dated, st, progress);
    // One file that failed is enough to give up the backup; an incomplete copy never reaches the
    // backups folder under a backup's name.
    if (!st.failures.isEmpty()) {
        out.failure = st.failures.join(QLatin1Char('\n'));
        QDir(staging).removeRecursively();
        return out;
    }
    const QString archive = QDir(staging).filePath(fileName);
    // Packing and testing take a while on a large folder: the bar follows
    // the bytes zip has packed and the entries unzip has tested (the folder
    // itself is one entry too).
    qint64 bytes = 1;
    // Starting from 1 also keeps both totals above zero, since they are used as divisors below,
    // even if the copied folder is empty.
    int entries = 1;
    for (QDirIterator it(dated, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
         it.hasNext();) {
        bytes += it.nextFileInfo().size();
        ++entries;
    }
    // Maps the counts of one phase onto a tenth of the bar: from 0.8 with a total of 1000, a count
    // of 500 gives 0.85. The cap at 1.0 stops a count above the total from running into the next
    // phase. Without a progress function an empty callback is returned.
    auto phase = [&progress](double from, double total) -> platform::ZipArchive::Progress {
        if (!progress)
            return {};
        return [&progress, from, total](qint64 done) { progress(from + 0.1 * std::min(1.0, double(done) / total)); };
    };
    QString why;
    if (!platform::ZipArchive::zipFolder(staging, name, archive, &why, phase(0.8, double(bytes)))) {
        out.failure = QStringLiteral("Error creating the backup archive: %1").arg(why);
        QDir(staging).removeRecursively();
        return out;
    }
    if (progress)
        progress(0.9);
    // The archive is read back before it gets its final name, because a success lets pruneBackups
    // delete an older backup in exchange.
    if (!platform::ZipArchive::testArchive(archive, &why, phase(0.9, double(entries)))) {
        out.failure = QStringLiteral("Error checking the backup archive: %1").arg(why);
        QDir(staging).removeRecursively();
        return out;
    }
    QFile::setPermissions(archive, kOwnerOnly);
    // On disk before it takes a backup's name, so pruning never keeps an empty one in a good one's place.
    {
        QFile synced(archive);
        if (synced.open(QIODevice::ReadOnly))
            ::fsync(synced.handle());
    }
    // QFile::rename does not replace an existing file, so one of the same name, possible when two
    // backups start within a second, has to go first. The staging folder lies in the backups
    // folder, so the rename stays on one file system.
    QFile::remove(finalPath);
    if (!QFile::rename(archive, finalPath)) {
        out.failure = QStringLiteral("Error renaming of regular backup zip archive: %1").arg(QStringLiteral("cannot move it to %1").arg(finalPath));
        QDir(staging).removeRecursively();
        return out;
    }
    // The claim is still held here and is released on return, so no other pruning takes the folder
    // while it is being deleted.
    QDir(staging).removeRecursively();
    if (progress)
        progress(1.0);
    out.ok = true;
    out.path = finalPath;
    return out;
}

// Returns one line for each backup that could not be deleted; an empty list also means there was
// nothing to do. Staging folders left behind are cleared on each call, even if no backup is to go.
QStringList pruneBackups(const QString& backupsFolder, int keep)
{
    QStringList failures;
    struct Entry {
        QString path;
        std::optional<Date> born;
    };
    std::vector<Entry> entries;
    const QFileInfoList items = QDir(backupsFolder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& item : items) {
        // Staging folders a crashed backup of this program left behind; none
        // that a running backup holds, and none of another program or user.
        if (item.fileName().startsWith(kStagingPrefix)) {
            // The claim lives until the end of this if statement, so the lock stays held during
            // the removal. Links are passed over, so a link's target is not emptied.
            if (StagingClaim claim; item.isDir() && !item.isSymLink() && claim.takeAbandoned(item.absoluteFilePath()))
                QDir(item.absoluteFilePath()).removeRecursively();
            continue;
        }
        if (!isValidRegilarBackupFolderName(item.fileName()))
            continue;
        std::optional<Date> born;
        // Age is taken from the file's creation time; where the file system gives none, the date
        // in the name is used. That date exists, as the name passed the test above.
        const QDateTime b = item.birthTime();
        if (b.isValid())
            born = Date(double(b.toMSecsSinceEpoch()) / 1000.0);
        else
            born = dateFromBackupName(item.fileName());
        entries.push_back({item.absoluteFilePath(), born});
    }
    // A keep below 1 means that nothing is deleted, not that all backups go.
    if (keep < 1 || int(entries.size()) <= keep)
        return failures;
    // Oldest first, so the ones to delete are at the front. Backups of equal age keep the order of
    // the folder listing.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (!a.born || !b.born)
            return false;
        return a.born->timeIntervalSince1970() < b.born->timeIntervalSince1970();
    });
    // With 7 backups and keep 5 the first 2 are deleted. The check above made sure that this
    // subtraction does not go below zero.
    const size_t remove = entries.size() - size_t(keep);
    for (size_t i = 0; i < remove; ++i) {
        const QFileInfo info(entries[i].path);
        // Backups with the older kind of name may be folders and need a recursive removal. A link
        // to a folder goes to QFile::remove, which deletes the link and not what it points to.
        const bool gone = info.isDir() && !info.isSymLink() ? QDir(entries[i].path).removeRecursively() : QFile::remove(entries[i].path);
        if (!gone)
            failures << QStringLiteral("ERROR TO DELETE BACKUP FILE - %1").arg(entries[i].path);
    }
    return failures;
}

// Unpacks and checks a backup beside the data folder without touching the live data. On true the
// caller owns the staging folder and has to swap it in or delete it; on false it is already
// removed. staged must not be null, error may be.
bool stageRestore(const QString& archive, const QString& rootFolder, StagedRestore* staged, QString* error)
{
    // Every refusal ends here: it fills error, deletes what was unpacked so far and clears both
    // paths. Since staged is reset before the first check, a folder left in it by an earlier call
    // is not deleted.
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        if (!staged->stagingFolder.isEmpty())
            QDir(staged->stagingFolder).removeRecursively();
        staged->stagingFolder.clear();
        staged->bookFolder.clear();
        return false;
    };
    *staged = {};
    if (!QFileInfo(archive).isFile())
        return fail(QStringLiteral("The backup file %1 does not exist.").arg(archive));
    std::vector<platform::ZipEntry> entries;
    QString why;
    // The list of entries is checked before anything is unpacked, so an archive refused for its
    // paths or kinds of entry writes nothing to disk.
    if (!platform::ZipArchive::listArchive(QFileInfo(archive).absoluteFilePath(), &entries, &why))
        return fail(QStringLiteral("The file is not a readable backup: %1").arg(why));
    if (entries.empty())
        return fail(QStringLiteral("The backup is empty."));
    QString top;
    for (const platform::ZipEntry& e : entries) {
        const QString& n = e.name;
        if (n.isEmpty() || n.startsWith(QLatin1Char('/')) || n.contains(QLatin1Char('\\')) || n.contains(QChar(0)))
            return fail(QStringLiteral("The backup holds an entry with an absolute or unusable path: %1").arg(n));
        // Split at slashes so that only a whole part of ".." or "." is refused: "a/../b" fails,
        // while a file called "notes..txt" passes.
        const QStringList parts = n.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (const QString& p : parts)
            if (p == QLatin1String("..") || p == QLatin1String("."))
                return fail(QStringLiteral("The backup holds an entry that leaves its folder: %1").arg(n));
        if (e.kind != QLatin1Char('-') && e.kind != QLatin1Char('d'))
            return fail(QStringLiteral("The backup holds a link or a special file: %1").arg(n));
        if (parts.isEmpty())
            return fail(QStringLiteral("The backup holds an entry without a name."));
        // The first entry sets the top folder and each later one has to share it, since the swap
        // moves exactly one folder into place.
        if (top.isEmpty())
            top = parts.first();
        else if (parts.first() != top)
            return fail(QStringLiteral("The backup does not hold one top folder."));
        // An entry with a single part has to be the top folder itself; a file at that level, such
        // as a lone "book.sqlite", is refused.
        if (parts.size() == 1 && e.kind != QLatin1Char('d'))
            return fail(QStringLiteral("The backup does not hold one top folder."));
    }
    const QString store = DataAccessor::storeFileName();
    // The store has to lie directly in the top folder; one deeper down does not count, because
    // after the swap it would not be at the data folder's top level.
    const bool hasStore = std::any_of(entries.begin(), entries.end(),
                                      [&](const platform::ZipEntry& e) { return e.kind == QLatin1Char('-') && e.name == top + QLatin1Char('/') + store; });
    if (!hasStore)
        return fail(QStringLiteral("The backup holds no book (%1).").arg(store));
    // Made beside the data folder, so that swapInStagedRestore can move the book in with a rename
    // instead of a copy across file systems.
    staged->stagingFolder = QDir(rootFolder).filePath(kRestoreStagingPrefix + QUuid::createUuid().toString(QUuid::Id128).left(12));
    if (!QDir().mkpath(staged->stagingFolder))
        return fail(QStringLiteral("The folder %1 cannot be created.").arg(staged->stagingFolder));
    QFile::setPermissions(staged->stagingFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!platform::ZipArchive::unzipArchive(QFileInfo(archive).absoluteFilePath(), staged->stagingFolder, &why))
        return fail(QStringLiteral("The backup cannot be unpacked: %1").arg(why));
    staged->bookFolder = QDir(staged->stagingFolder).filePath(top);
    // What was unpacked is what was listed: nothing outside, no links.
    QDirIterator it(staged->stagingFolder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileInfo().isSymLink())
            return fail(QStringLiteral("The backup holds a link: %1").arg(it.fileName()));
    }
    const QString storePath = QDir(staged->bookFolder).filePath(store);
    // The integrity check comes before the metadata is read, so a damaged book is reported as
    // damaged and not as one of the wrong version.
    if (!platform::storeFilePassesIntegrityCheck(storePath, &why))
        return fail(QStringLiteral("The book in the backup is damaged: %1").arg(why));
    Error metaError;
    const std::optional<StoreMetadata> meta = PersistentStore::metadataForStoreAtPath(storePath, &metaError);
    auto model = TalloraDataModel::current();
    // A book of a newer model is refused, as this program does not know its layout. An older
    // version number passes this test.
    if (!meta || meta->modelName != model->name() || meta->modelVersion > model->version())
        return fail(QStringLiteral("The backup's book does not belong to this version of the program."));
    // The trial open is made only if the current model fits the store as it is, and read-only, so
    // the check is not a writing use of the book. A store that does not fit goes on without it.
    if (PersistentStore::isModelCompatible(*model, *meta)) {
        Error openError;
        if (!PersistentStore::open(storePath, model, PersistentStore::Mode::ReadOnly, &openError))
            return fail(QStringLiteral("The book in the backup cannot be opened: %1").arg(openError.message));
    }
    return true;
}

QString restoreJournalPath(const QString& dataFolder)
{
    // A fixed name beside the data folder, not inside it: the next start has to find it even when
    // the data folder is missing halfway through a swap.
    return QDir(rootOf(dataFolder)).filePath(QStringLiteral("Data_Restore.journal"));
}

// Moves the old data aside and the new in by two renames, with a journal around them. The store
// has to be closed before the call. If a rename fails the staging folder is left to the caller.
bool swapInStagedRestore(const StagedRestore& staged, const QString& dataFolder, QString* error, std::optional<SwapStep> stopAfter)
{
    const QString data = QDir::cleanPath(dataFolder);
    const QString root = rootOf(data);
    const QString old = QDir(root).filePath(kOldDataPrefix + QUuid::createUuid().toString(QUuid::Id128).left(12));
    const QString journal = restoreJournalPath(data);
    // With stopAfter the function returns false right after that step and cleans up nothing, which
    // leaves the folders as a crash at that point would; error is not set.
    auto stop = [&](SwapStep s) { return stopAfter && *stopAfter == s; };
    QJsonObject j{{QStringLiteral("data"), data}, {QStringLiteral("old"), old}, {QStringLiteral("new"), staged.bookFolder},
                  {QStringLiteral("staging"), staged.stagingFolder}};
    // Written before the first rename: between the two renames there is no data folder at all, and
    // the journal is then what tells the next start where the old one went.
    if (!writeJournal(journal, j)) {
        if (error)
            *error = QStringLiteral("The restore cannot write its journal beside %1.").arg(data);
        return false;
    }
    if (stop(SwapStep::JournalWritten))
        return false;
    // On a computer without a data folder there is nothing to set aside, and nothing to put back
    // if the second rename fails.
    const bool hadData = QFileInfo(data).exists();
    if (hadData && !QFile::rename(data, old)) {
        QFile::remove(journal);
        if (error)
            *error = QStringLiteral("The data folder cannot be set aside.");
        return false;
    }
    if (stop(SwapStep::OldSetAside))
        return false;
    if (!QFile::rename(staged.bookFolder, data)) {
        // Put the old book back before saying anything.
        if (hadData)
            QFile::rename(old, data);
        QFile::remove(journal);
        if (error)
            *error = QStringLiteral("The restored folder cannot be moved in.");
        return false;
    }
    if (stop(SwapStep::NewMovedIn))
        return false;
    // The journal goes last: a crash while the old book is deleted leaves it,
    // and the next start deletes the rest.
    QDir(old).removeRecursively();
    // The book has been moved out by now, so this removes what is left around it.
    QDir(staged.stagingFolder).removeRecursively();
    QFile::remove(journal);
    return true;
}

// Settles by what is on disk, not by a recorded step. Cut off after the old data was set aside,
// the data folder is missing and the old one is renamed back; cut off after the new was moved in,
// the data folder exists and the old one is deleted. It may be called when there is no journal.
void finishOrUndoInterruptedRestore(const QString& dataFolder)
{
    const QString data = QDir::cleanPath(dataFolder);
    const QString root = rootOf(data);
    const QString journal = restoreJournalPath(data);
    QFile f(journal);
    if (f.open(QIODevice::ReadOnly)) {
        // An unreadable journal parses to an empty object. Both paths are then empty, ours refuses
        // them, and no folder is touched on the journal's word.
        const QJsonObject j = QJsonDocument::fromJson(f.readAll()).object();
        f.close();
        const QString old = j.value(QStringLiteral("old")).toString();
        const QString staging = j.value(QStringLiteral("staging")).toString();
        // Only folders of the journal's own making beside the data folder are touched.
        auto ours = [&root](const QString& p, const QString& prefix) {
            // The parent has to be exactly the root and the name has to start with the given
            // prefix, so a path elsewhere in a damaged journal cannot lead to a deletion there.
            return !p.isEmpty() && QFileInfo(p).absolutePath() == root && QFileInfo(p).fileName().startsWith(prefix);
        };
        if (QFileInfo(data).exists()) {
            // The new book is in place (or the swap never began): the old one goes.
            if (ours(old, kOldDataPrefix) && QFileInfo(old).exists())
                QDir(old).removeRecursively();
        } else if (ours(old, kOldDataPrefix) && QFileInfo(old).exists()) {
            QFile::rename(old, data);
        }
        if (ours(staging, kRestoreStagingPrefix))
            QDir(staging).removeRecursively();
        // Removed after the folders are dealt with, so that if this run is cut off too, the next
        // one finds the journal and starts again.
        QFile::remove(journal);
        logMessage("NSLog", LogLevel::Info, "An interrupted restore was settled.");
    }
    // Unpacked folders of a restore that ended before its swap.
    for (const QFileInfo& item : QDir(root).entryInfoList({kRestoreStagingPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot))
        QDir(item.absoluteFilePath()).removeRecursively();
    // Old books of a finished swap whose journal went first (as earlier
    // versions did it): the data folder holds the restored one. Without a
    // data folder nothing tells which to keep, so all stay.
    if (QFileInfo(data).isDir()) {
        // Matches only the names that swapInStagedRestore makes, twelve hexadecimal digits after
        // the prefix. A folder such as "Data_Old-mine" stays.
        static const QRegularExpression oldName(QStringLiteral("^%1[0-9a-f]{12}$").arg(QRegularExpression::escape(kOldDataPrefix)));
        for (const QFileInfo& item : QDir(root).entryInfoList({kOldDataPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot))
            if (!item.isSymLink() && oldName.match(item.fileName()).hasMatch() && QDir(item.absoluteFilePath()).removeRecursively())
                logMessage("NSLog", LogLevel::Info, "The book a restore replaced was deleted: %@", item.fileName());
    }
}

} // namespace BackupWork

// ---------------------------------------------------------------------------
// The manager

// The small window whose bar shows a backup that no pane asked for (on the
// timer, at launch or at quit); it takes no focus.
class BackupProgressWindow {
public:
    BackupProgressWindow()
    {
        window_ = std::make_unique<platform::ui::Window>(platform::ui::Rect(0, 0, 360, 86), platform::ui::Window::Titled,
                                                         platform::ui::Window::Kind::Panel);
        window_->setTitle(LSTR(QStringLiteral("SETTINGS_TITLE_BACKUP")));
        platform::ui::View* c = window_->contentView();
        auto* label = platform::ui::TextField::label(LSTR(QStringLiteral("LBL_BACKUP_IN_PROGRESS")), {20, 48, 320, 20});
        c->addSubview(label);
        bar_ = new platform::ui::ProgressIndicator({20, 20, 320, 16}, platform::ui::ProgressIndicator::Style::Bar);
        bar_->setIndeterminate(false);
        // The range matches the shares that makeBackup reports, which run from 0 to 1.
        bar_->setMinMax(0, 1);
        bar_->setDisplayedWhenStopped(true);
        c->addSubview(bar_);
        window_->center();
        // The window is ordered to the front without being made the key window, so typing goes on
        // where it was.
        window_->orderFront();
    }
    void setProgress(double share) { bar_->setDoubleValue(share); }
    bool isShown() const { return window_->isVisible(); }
    platform::ui::ProgressIndicator* bar() const { return bar_; }

private:
    std::unique_ptr<platform::ui::Window> window_;
    platform::ui::ProgressIndicator* bar_ = nullptr;
};

namespace {
// Holds the one manager; empty before the first sharedInstance and after a reset. No lock guards
// it, which is why the worker's callbacks read it only after they have moved to the main thread.
std::unique_ptr<TLBackupManager>& sharedSlot()
{
    static std::unique_ptr<TLBackupManager> m;
    return m;
}
} // namespace

TLBackupManager* TLBackupManager::sharedInstance()
{
    // The first call also queues a pruning, which clears staging folders left behind by an earlier
    // run even when no backup follows.
    if (!sharedSlot()) {
        sharedSlot().reset(new TLBackupManager());
        sharedSlot()->controlNumberOfBackupFiles();
    }
    return sharedSlot().get();
}

TLBackupManager* TLBackupManager::existingInstance()
{
    // Gives null when there is no manager yet, so asking does not create one and start its
    // pruning.
    return sharedSlot().get();
}

void TLBackupManager::resetSharedInstance()
{
    sharedSlot().reset();
}

// The flag outlives the manager in the hands of callbacks still on their way: they hold it weakly
// and give up when it is gone or false, instead of touching a deleted object.
TLBackupManager::TLBackupManager() : alive_(std::make_shared<std::atomic<bool>>(true))
{
    NotificationCenter::defaultCenter().addObserver(this, kDidChangeBackupSettingsNotification, [this](const Notification&) { didChangeSettings(); });
}

TLBackupManager::~TLBackupManager()
{
    // Work that is already running is not waited for. It goes on with its own copies of the paths
    // and finds here that there is no one left to report to.
    alive_->store(false);
    NotificationCenter::defaultCenter().removeObserver(this);
    stopWorking();
}

void TLBackupManager::registerWithShell()
{
    // The hooks ask for the shared manager when they are called, so registering them does not
    // create it.
    PreferencesOpener::setBackupHooks([] { sharedInstance()->startBackupManagerIfBackupsCreationIsEnabled(); },
                                      [](std::function<void()> done) { sharedInstance()->doBackupOnWillQuitAppActionIfNecessary(std::move(done)); });
}

bool TLBackupManager::backupsCreationIsEnabled() { return TLDefaultsStorage::backupsCreationIsEnabled(); }
void TLBackupManager::setBackupsCreationIsEnabled(bool on) { TLDefaultsStorage::setBackupsCreationIsEnabled(on); }
QString TLBackupManager::backupsFolderPath() { return TLDefaultsStorage::backupsFolderPath(); }
void TLBackupManager::setBackupsFolderPath(const QString& path) { TLDefaultsStorage::setBackupsFolderPath(path); }
int TLBackupManager::backupsCreationFrequency() { return TLDefaultsStorage::backupsCreationFrequency(); }
void TLBackupManager::setBackupsCreationFrequency(int code) { TLDefaultsStorage::setBackupsCreationFrequency(code); }
int TLBackupManager::numberOfBackupsToKeep() { return TLDefaultsStorage::numberOfBackupsToKeep(); }
void TLBackupManager::setNumberOfBackupsToKeep(int n) { TLDefaultsStorage::setNumberOfBackupsToKeep(n); }
std::optional<Date> TLBackupManager::lastDataOfBackupSaving() { return TLDefaultsStorage::lastDataOfBackupSaving(); }

double TLBackupManager::actualTimeInterval(int frequency)
{
    // Seconds for codes 1 to 3: one day, seven days and 28 days. Any other code, 0 for a backup at
    // quit among them, gives -1, which startWorking takes as no interval.
    switch (frequency) {
    case 1:
        return 86400;
    case 2:
        return 604800;
    case 3:
        return 2419200;
    default:
        return -1;
    }
}

QStringList TLBackupManager::pathesToTalloraRegularBackupFoldersWhichLocatedInGeneralBackupFolder() const
{
    QStringList out;
    const QString folder = backupsFolderPath();
    for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted))
        if (BackupWork::isValidRegilarBackupFolderName(name))
            out << QDir(folder).filePath(name);
    return out;
}

int TLBackupManager::countOfAlreadyCreatedRegularBackups() const
{
    return int(pathesToTalloraRegularBackupFoldersWhichLocatedInGeneralBackupFolder().size());
}

void TLBackupManager::startBackupManagerIfBackupsCreationIsEnabled()
{
    // Set by onBackupFailure when the backup at the last quit failed. The mark is cleared before
    // the message is shown, so one failure is told once.
    if (!TLDefaultsStorage::backupSuccess()) {
        const QString details = TLDefaultsStorage::backupFailureDetails();
        TLDefaultsStorage::setBackupSuccess(true);
        TLDefaultsStorage::setBackupFailureDetails(QString());
        if (failureHandler_)
            failureHandler_(details);
        else
            showFailureAlertWithDetails(details);
    }
    if (backupsCreationIsEnabled())
        startWorking();
}

void TLBackupManager::doBackupOnWillQuitAppActionIfNecessary(std::function<void()> done)
{
    // Only frequency 0 backs up at quit. In the other cases done is called at once, since the quit
    // waits for it and would otherwise not go on.
    if (!backupsCreationIsEnabled() || backupsCreationFrequency() != 0) {
        if (done)
            done();
        return;
    }
    if (backupIsCreatingNow_) {
        // The running one ends first; the quit waits for it.
        auto previous = endedHandler_;
        endedHandler_ = [this, previous, done](const BackupOutcome& o) {
            endedHandler_ = previous;
            if (previous)
                previous(o);
            if (done)
                done();
        };
        return;
    }
    // Set before the backup starts, so that onBackupFailure stores a failure for the next launch
    // instead of showing it during the quit. done comes after didBackup, when that has been
    // stored.
    quitBackup_ = true;
    runBackup(std::move(done));
}

void TLBackupManager::didChangeSettings()
{
    // The number to keep may have been lowered, so the folder is pruned first; restart then works
    // out the timer from the new settings and may start a backup at once if one is due.
    controlNumberOfBackupFiles();
    restart();
}

// Returns false without queueing anything while a backup or a restore runs; true means started,
// not finished.
bool TLBackupManager::doBackup()
{
    if (backupIsCreatingNow_ || restoring_)
        return false;
    runBackup({});
    return true;
}

void TLBackupManager::runBackup(std::function<void()> done)
{
    backupIsCreatingNow_ = true;
    if (showsProgressWindow_ && !progressWindow_)
        progressWindow_ = std::make_unique<BackupProgressWindow>();
    logMessage("NSLog", LogLevel::Info, "START CREATING OF BACKUP");
    // All settings are read here on the main thread and copied into the job, so a change made
    // while it runs applies to the next backup.
    const QString data = FSHelper::applicationDataDirectory();
    const QString folder = backupsFolderPath();
    const int keep = numberOfBackupsToKeep();
    const Date now = Date::now();
    std::weak_ptr<std::atomic<bool>> alive = alive_;
    // Called on the worker thread. Each share is passed to the main thread, where the window and
    // the handler live, and is dropped there if the manager has gone meanwhile.
    auto progress = [alive](double share) {
        platform::performOnMainThread([alive, share] {
            auto a = alive.lock();
            if (!a || !a->load() || !sharedSlot())
                return;
            TLBackupManager* m = sharedSlot().get();
            if (m->progressWindow_)
                m->progressWindow_->setProgress(share);
            if (m->progressHandler_)
                m->progressHandler_(share);
        });
    };
    backupsFolderWorker().start([data, folder, keep, now, progress, alive, done = std::move(done)] {
        BackupOutcome outcome = BackupWork::makeBackup(data, folder, now, progress);
        // Pruned in the same job, and only after a success: a failed backup never costs an older
        // one.
        if (outcome.ok)
            logPruneFailures(BackupWork::pruneBackups(folder, keep));
        platform::performOnMainThread([outcome, alive, done] {
            auto a = alive.lock();
            if (a && a->load() && sharedSlot())
                sharedSlot()->didBackup(outcome);
            // Called even if the manager is gone, so a quit that waits for the backup is not held
            // up by it.
            if (done)
                done();
        });
    });
}

bool TLBackupManager::progressWindowIsShown() const
{
    return progressWindow_ && progressWindow_->isShown();
}

void TLBackupManager::didBackup(const BackupOutcome& outcome)
{
    logMessage("NSLog", LogLevel::Info, "STOP CREATING OF BACKUP");
    // Cleared before restart, because startWorking may call doBackup, which refuses while the flag
    // is set.
    backupIsCreatingNow_ = false;
    if (outcome.ok) {
        logMessage("NSLog", LogLevel::Info, "succesfully backup");
        // The worker has pruned the folder already.
        TLDefaultsStorage::setLastDataOfBackupSaving(Date::now());
        restart();
    } else {
        // Has to come before quitBackup_ is cleared below, as onBackupFailure reads it to choose
        // between storing the text and showing it.
        onBackupFailure(outcome.failure);
    }
    quitBackup_ = false;
    progressWindow_.reset();
    // Called last, when the flags are reset and the window is closed, so the handler sees the
    // manager as this backup left it.
    if (endedHandler_)
        endedHandler_(outcome);
}

// Arms a timer if the next backup lies ahead, or starts one at once if it is overdue or none was
// ever made. With frequency 0 it does neither.
void TLBackupManager::startWorking()
{
    if (!backupsCreationIsEnabled())
        return;
    const int frequency = backupsCreationFrequency();
    const double interval = actualTimeInterval(frequency);
    const std::optional<Date> last = lastDataOfBackupSaving();
    double seconds = -1;
    // Time left: weekly with the last backup two days ago gives 604800 - 172800 = 432000 seconds.
    // Ten days ago gives -259200, so the backup starts now. Without a last date it stays -1.
    if (last && interval > 0)
        seconds = last->dateByAddingTimeInterval(interval).timeIntervalSinceNow();
    if (seconds > 0) {
        // Assigning the new timer deletes one that is still there, so two never run side by side.
        backupTimer_ = std::make_unique<QTimer>();
        backupTimer_->setSingleShot(true);
        // Past a day the timer is re-armed on each expiry; Qt's timers take an int of milliseconds.
        const double chunk = std::min(seconds, 86400.0);
        backupTimer_->setInterval(int(chunk * 1000.0));
        QObject::connect(backupTimer_.get(), &QTimer::timeout, this, [this, seconds, chunk] {
            // With 432000 seconds left the first timer runs one day, and restart then works out
            // the rest again from the saved date. With 43200 left the chunk is the whole time, the
            // difference is 0, and the backup starts.
            if (seconds - chunk > 1)
                restart();
            else
                doBackup();
        });
        backupTimer_->start();
        logMessage("NSLog", LogLevel::Info, "BACKUP TIMER STARTED WITH DATE - %@",
                   BackupWork::backupNameForDate(Date::now().dateByAddingTimeInterval(seconds)).mid(kPrefix.size() + 1));
        // The saved date may say that nothing is due while the folder holds no backup, for example
        // after another folder was chosen; then one is made now, with the timer still running.
        if (countOfAlreadyCreatedRegularBackups() == 0)
            doBackup();
        return;
    }
    if (frequency != 0)
        doBackup();
}

void TLBackupManager::stopWorking()
{
    if (backupTimer_) {
        backupTimer_->stop();
        backupTimer_.reset();
    }
}

void TLBackupManager::restart()
{
    stopWorking();
    if (backupsCreationIsEnabled())
        startWorking();
}

std::optional<double> TLBackupManager::pendingTimerInterval() const
{
    // The length of the timer now running, at most 86400 seconds, and so not the whole wait when
    // the next backup is further off.
    if (!backupTimer_ || !backupTimer_->isActive())
        return std::nullopt;
    return backupTimer_->interval() / 1000.0;
}

void TLBackupManager::controlNumberOfBackupFiles()
{
    const QString folder = backupsFolderPath();
    const int keep = numberOfBackupsToKeep();
    // Queued behind a backup that is running and returns at once. The job holds copies of both
    // values and no pointer to the manager, so it may outlive it.
    backupsFolderWorker().start([folder, keep] { logPruneFailures(BackupWork::pruneBackups(folder, keep)); });
}

void TLBackupManager::onBackupFailure(const QString& text)
{
    logMessage("NSLog", LogLevel::Error, "%@", text);
    // The backup made at quit has no one to tell: the next launch shows it.
    if (backupsCreationFrequency() == 0 && quitBackup_) {
        // startBackupManagerIfBackupsCreationIsEnabled reads these two at the next launch.
        TLDefaultsStorage::setBackupSuccess(false);
        TLDefaultsStorage::setBackupFailureDetails(text);
        return;
    }
    if (failureHandler_)
        failureHandler_(text);
    else
        showFailureAlertWithDetails(text);
}

void TLBackupManager::showFailureAlertWithDetails(const QString& text)
{
    AlertViewHelper::showAlertViewWithMessageDetails(LSTR(QStringLiteral("ALERT_LAST_BACKUP_CREATION_FAILED")), text,
                                                     LSTR(QStringLiteral("BTN_DISMISS")));
}

// Checks the archive on a thread of its own, then swaps on the main thread. done gets true, or
// false with the reason; it is not called if the manager is gone by the time the check ends.
void TLBackupManager::restoreFromBackup(const QString& archivePath, std::function<void(bool, const QString&)> done)
{
    // A backup and a restore exclude each other: the swap would rename the data folder while
    // copyTree is still reading it.
    if (restoring_ || backupIsCreatingNow_) {
        if (done)
            done(false, QStringLiteral("A backup or a restore is running; try again when it has ended."));
        return;
    }
    restoring_ = true;
    QString path = archivePath;
    if (path.startsWith(QLatin1String("file://")))
        path = QUrl(path).toLocalFile();
    const QString data = FSHelper::applicationDataDirectory();
    const QString root = rootOf(data);
    std::weak_ptr<std::atomic<bool>> alive = alive_;
    // Not the backups worker, so a long pruning does not hold up the restore. The thread is
    // detached and nobody waits for it; it holds its own copies and reaches the manager only
    // through the main thread.
    std::thread([path, data, root, alive, done = std::move(done)] {
        auto staged = std::make_shared<BackupWork::StagedRestore>();
        QString why;
        const bool ready = BackupWork::stageRestore(path, root, staged.get(), &why);
        platform::performOnMainThread([ready, why, staged, data, alive, done] {
            auto a = alive.lock();
            if (!a || !a->load() || !sharedSlot()) {
                // No one is left to swap the unpacked book in, so its folder is deleted here;
                // after a failed check stageRestore has done that already.
                if (ready)
                    QDir(staged->stagingFolder).removeRecursively();
                return;
            }
            TLBackupManager* m = sharedSlot().get();
            // The archive was refused and the live book has not been touched, so clearing the flag
            // is enough to carry on.
            if (!ready) {
                m->restoring_ = false;
                logMessage("NSLog", LogLevel::Error, "Restore refused: %@", why);
                if (done)
                    done(false, why);
                return;
            }
            // Only now is the live book touched: sync ends, the store closes,
            // the folders swap, the lock is taken in the new folder, the store reopens.
            TalloraManager* f = TalloraManager::existingSharedManager();
            if (f)
                f->prepareForRestore();
            // Has to come before the swap: files still open would follow the old folder through
            // its rename, and writes would go into data that is about to be deleted.
            closeSharedStore();
            QString swapError;
            const bool swapped = BackupWork::swapInStagedRestore(*staged, data, &swapError);
            if (!swapped)
                QDir(staged->stagingFolder).removeRecursively();
            // The lock file was moved away with the old folder, so the lock is taken again in the
            // folder now in place. This also runs after a failed swap.
            if (auto* guard = platform::SingleInstance::active())
                guard->retakeLock();
            // Runs whether or not the swap worked, because the manager was stopped above and has
            // to start again with the book that is now in place.
            if (f)
                f->resetManager();
            m->restoring_ = false;
            logMessage("NSLog", LogLevel::Info, swapped ? "Backup restored." : "Restore failed: %@", swapError);
            if (done)
                done(swapped, swapError);
        });
    }).detach();
}
