/*
 * Copies a SQLite store into a separate file through the online backup interface and can check a
 * file's integrity. A plain snapshot opens the source and copies it in slices, reporting progress;
 * a pinned one opens a read transaction first and later copies that fixed state in one step. Both
 * go through the same copy routine, which removes the target again when it fails or is stopped.
 * Connections are opened without SQLite's own mutex, so each may be used by one thread at a time.
 */
#include "platform/store/StoreSnapshot.h"

#include <QFile>
#include <sqlite3.h>
#include <algorithm>
#include <chrono>
#include <thread>

namespace platform {

namespace {

// Closes its connection at the end of the scope, also after a failed open, which can still leave a
// handle to release; closing null does nothing.
struct Db {
    sqlite3* h = nullptr;
    ~Db() { sqlite3_close_v2(h); }
};

// A failed open may leave no handle at all; the text then comes from the result code alone.
QString lastError(sqlite3* db, int rc)
{
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
}

// Copies the open source into target with SQLite's online backup. A source
// inside its own read transaction is copied from that snapshot.
bool copyStore(sqlite3* source, const QString& target, const StoreSnapshotOptions& options, bool whole, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        QFile::remove(target);
        return false;
    };
    QFile::remove(target);
    Db dst;
    int rc = sqlite3_open_v2(QFile::encodeName(target).constData(), &dst.h,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK)
        return fail(lastError(dst.h, rc));
    // Set while the file is still empty, so that the pages are written under the narrow
    // permissions.
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    sqlite3_backup* b = sqlite3_backup_init(dst.h, "main", source, "main");
    if (!b)
        return fail(lastError(dst.h, SQLITE_ERROR));
    // A growing remainder reveals a restart. With 1000 pages in steps of 256, 744 and then 488
    // remain; if 744 follows, the copy began again. At the default third restart the next step
    // takes everything. The -1 keeps the first step from counting.
    int restarts = 0;
    int lastRemaining = -1;
    bool stopped = false;
    for (;;) {
        // At least one page a step: a step of 0 would never advance, and a negative count would
        // copy everything at once.
        rc = sqlite3_backup_step(b, whole ? -1 : std::max(1, options.pagesPerStep));
        const int remaining = sqlite3_backup_remaining(b);
        const int total = sqlite3_backup_pagecount(b);
        if (rc == SQLITE_DONE)
            break;
        if (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            // More left than before: a save by another connection restarted the copy.
            if (lastRemaining >= 0 && remaining > lastRemaining && ++restarts >= options.restartsBeforeWholeStep)
                whole = true;
            lastRemaining = remaining;
            // The total is 0 until a step has read the source, hence the test before dividing.
            // After a restart the reported share can fall back.
            if (options.progress && total > 0 && !options.progress(double(total - remaining) / double(total))) {
                stopped = true;
                break;
            }
            // Only a busy or locked file is worth a pause; after a successful slice the next one
            // follows at once.
            if (rc != SQLITE_OK)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        break;
    }
    // Needed on every way out of the loop, a stopped copy included: it releases the backup before
    // the target's connection closes.
    const int finish = sqlite3_backup_finish(b);
    if (stopped)
        return fail(QStringLiteral("Cancelled"));
    if (rc != SQLITE_DONE || finish != SQLITE_OK)
        return fail(lastError(dst.h, finish != SQLITE_OK ? finish : rc));
    // One self-contained file: no log beside the copy.
    sqlite3_exec(dst.h, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    // The answer is ignored, as a finished copy can no longer be stopped.
    if (options.progress)
        options.progress(1.0);
    return true;
}

bool openSource(const QString& source, Db& db, QString* error)
{
    if (!QFile::exists(source)) {
        if (error)
            *error = QStringLiteral("No store file at %1").arg(source);
        return false;
    }
    const int rc = sqlite3_open_v2(QFile::encodeName(source).constData(), &db.h, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        if (error)
            *error = lastError(db.h, rc);
        return false;
    }
    // A lock held by another connection is waited for up to two seconds before SQLite reports
    // busy.
    sqlite3_busy_timeout(db.h, 2000);
    return true;
}

} // namespace

bool snapshotStoreFile(const QString& source, const QString& target, const StoreSnapshotOptions& options, QString* error)
{
    Db src;
    if (!openSource(source, src, error)) {
        // An older copy at the target must not pass for the result of this call.
        QFile::remove(target);
        return false;
    }
    return copyStore(src.h, target, options, false, error);
}

struct PinnedStoreSnapshot::Source {
    Db db;
};

PinnedStoreSnapshot::PinnedStoreSnapshot(std::unique_ptr<Source> source) : m_source(std::move(source)) {}

// Defined here because the unique_ptr needs the complete Source type to delete it.
PinnedStoreSnapshot::~PinnedStoreSnapshot() = default;

std::unique_ptr<PinnedStoreSnapshot> PinnedStoreSnapshot::pin(const QString& source, QString* error)
{
    // BEGIN alone fixes nothing, since SQLite takes the snapshot at the first read. On an early
    // return this object closes the connection and the transaction with it.
    auto s = std::make_unique<Source>();
    if (!openSource(source, s->db, error))
        return nullptr;
    // A read inside an open transaction fixes the snapshot the copy sees.
    if (sqlite3_exec(s->db.h, "BEGIN; SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
        if (error)
            *error = lastError(s->db.h, SQLITE_ERROR);
        return nullptr;
    }
    return std::unique_ptr<PinnedStoreSnapshot>(new PinnedStoreSnapshot(std::move(s)));
}

bool PinnedStoreSnapshot::copyTo(const QString& target, QString* error)
{
    if (!m_source) {
        if (error)
            *error = QStringLiteral("The snapshot was already copied");
        return false;
    }
    // Moved into a local, so the pin ends with this call even if the copy fails, and a second call
    // finds nothing to copy.
    const std::unique_ptr<Source> source = std::move(m_source);
    // One step: the copy is the pinned content, whatever was saved since.
    return copyStore(source->db.h, target, StoreSnapshotOptions{}, true, error);
}

bool storeFilePassesIntegrityCheck(const QString& path, QString* error)
{
    Db db;
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db.h, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        if (error)
            *error = lastError(db.h, rc);
        return false;
    }
    sqlite3_stmt* st = nullptr;
    rc = sqlite3_prepare_v2(db.h, "PRAGMA integrity_check", -1, &st, nullptr);
    if (rc != SQLITE_OK) {
        if (error)
            *error = lastError(db.h, rc);
        return false;
    }
    QString first;
    // Only the first row matters: a sound file gives the single row "ok", otherwise it is the
    // first complaint.
    rc = sqlite3_step(st);
    if (rc == SQLITE_ROW)
        first = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    else if (error)
        *error = lastError(db.h, rc);
    sqlite3_finalize(st);
    if (first == QLatin1String("ok"))
        return true;
    // With no row read, error already holds the reason the step failed and is kept.
    if (error && !first.isEmpty())
        *error = first;
    return false;
}

} // namespace platform
