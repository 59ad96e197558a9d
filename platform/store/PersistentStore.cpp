#include "platform/store/PersistentStore.h"

#include "platform/foundation/Collation.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/MainThread.h"
#include "platform/store/HeldWriteSteps.h"
#include "platform/store/KeptTotals.h"
#include "platform/store/LogReadAhead.h"
#include "platform/store/StoreCheckpoint.h"
#include "platform/store/TextSearchIndex.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <memory>
#include <mutex>
#include <sqlite3.h>

namespace {

// A save inside a held transaction is a savepoint, and SQLite keeps the
// pages the savepoint changes in a statement journal. Past 64 KiB (its
// default) that journal goes to a temporary file: a step of a few hundred
// rows wrote each page it touched there once more, tens of thousands of
// writes for a large import. The kept totals' triggers (KeptTotals.h) also
// make every write statement inside a transaction keep one; on disk that
// cost a temporary file per row written. Up to this size it stays in memory.
// Past it SQLite moves the journal to a temporary file in writes of this
// size, which the default VFS cannot make in one call: the writing
// connection's VFS (LogReadAhead.h) cuts them into pieces.
constexpr int kStatementJournalInMemoryBytes = 16 * 1024 * 1024;

// Process-wide settings, which SQLite takes only before its first use: they
// are made as this library loads, and the first connection says when that
// was too late.
// Without memory statistics, which nothing here reads: keeping them takes a
// process-wide lock around every allocation SQLite makes, several for each
// row a save writes.
const int kSqliteConfigured = sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, kStatementJournalInMemoryBytes) == SQLITE_OK
                                  ? sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0)
                                  : SQLITE_MISUSE;

void reportSqliteConfigurationOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (kSqliteConfigured != SQLITE_OK)
            logMessage("Store", LogLevel::Warning, "SQLite was in use already: statement journals go to temporary files (%d)",
                       kSqliteConfigured);
    });
}

QString quoted(const QString& identifier)
{
    QString s = identifier;
    s.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

QString textArg(sqlite3_value* v)
{
    const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return t ? QString::fromUtf8(t, sqlite3_value_bytes(v)) : QString();
}

// TLFOLD(x): the case-folded text, as QString folds it.
void foldFunction(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    QByteArray out = textArg(argv[0]).toCaseFolded().toUtf8();
    sqlite3_result_text(ctx, out.constData(), int(out.size()), SQLITE_TRANSIENT);
}

// The pattern of TLMATCH, read once per statement run (a bound parameter
// stays the same for the whole run).
struct MatchPattern {
    QString text;
    QByteArray bytes;
    QByteArray lowerBytes;  // ASCII letters lowered
    bool ascii = false;     // every byte below 0x80
    bool printable = false; // every byte from 0x20 to 0x7e
};

bool isAsciiBytes(const unsigned char* s, int n, bool* printable)
{
    bool p = true;
    for (int i = 0; i < n; ++i) {
        if (s[i] >= 0x80)
            return false;
        if (s[i] < 0x20 || s[i] == 0x7f)
            p = false;
    }
    *printable = p;
    return true;
}

inline unsigned char lowerAscii(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// op 0 begins with, 1 ends with, 2 contains, on ASCII bytes; the pattern's
// letters are lowered already when case does not count.
bool matchAscii(int op, bool ci, const unsigned char* v, int n, const QByteArray& pattern)
{
    const int m = int(pattern.size());
    const auto* p = reinterpret_cast<const unsigned char*>(pattern.constData());
    if (m > n)
        return false;
    auto at = [&](int from) {
        for (int i = 0; i < m; ++i)
            if ((ci ? lowerAscii(v[from + i]) : v[from + i]) != p[i])
                return false;
        return true;
    };
    if (op == 0)
        return at(0);
    if (op == 1)
        return at(n - m);
    for (int from = 0; from + m <= n; ++from)
        if (at(from))
            return true;
    return false;
}

// TLMATCH(op, flags, value, pattern): op 0 begins with, 1 ends with, 2
// contains; flags 1 case-insensitive, 2 (contains) neither case nor marks count.
// ASCII values and patterns are compared on their bytes, with the answer the
// text comparison gives them; a search over a whole ledger is mostly of them.
void matchFunction(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[2]) == SQLITE_NULL || sqlite3_value_type(argv[3]) == SQLITE_NULL) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    const int op = sqlite3_value_int(argv[0]);
    const int flags = sqlite3_value_int(argv[1]);
    const bool ci = flags & 1;
    const bool loose = op == 2 && (flags & 2);
    MatchPattern made;
    const auto* pattern = static_cast<const MatchPattern*>(sqlite3_get_auxdata(ctx, 3));
    if (!pattern) {
        made.text = textArg(argv[3]);
        made.bytes = made.text.toUtf8();
        made.ascii = isAsciiBytes(reinterpret_cast<const unsigned char*>(made.bytes.constData()), int(made.bytes.size()), &made.printable);
        made.lowerBytes = made.bytes;
        for (char& c : made.lowerBytes)
            c = char(lowerAscii(static_cast<unsigned char>(c)));
        // SQLite may drop its copy at once: this call uses its own.
        sqlite3_set_auxdata(ctx, 3, new MatchPattern(made), [](void* p) { delete static_cast<MatchPattern*>(p); });
        pattern = &made;
    }
    if (pattern->ascii) {
        const auto* v = sqlite3_value_text(argv[2]);
        const int n = sqlite3_value_bytes(argv[2]);
        bool printable = false;
        if (v && isAsciiBytes(v, n, &printable) && (!loose || (printable && pattern->printable && platform::printableAsciiMatchesPlainly()))) {
            const bool fold = ci || loose;
            sqlite3_result_int(ctx, matchAscii(op, fold, v, n, fold ? pattern->lowerBytes : pattern->bytes) ? 1 : 0);
            return;
        }
    }
    const QString value = textArg(argv[2]);
    if (loose) {
        sqlite3_result_int(ctx, platform::containsIgnoringCaseAndMarks(value, pattern->text) ? 1 : 0);
        return;
    }
    const Qt::CaseSensitivity cs = ci ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const bool r = op == 0 ? value.startsWith(pattern->text, cs) : op == 1 ? value.endsWith(pattern->text, cs) : value.contains(pattern->text, cs);
    sqlite3_result_int(ctx, r ? 1 : 0);
}

int noCaseCollation(void*, int n1, const void* s1, int n2, const void* s2)
{
    QString a = QString::fromUtf8(static_cast<const char*>(s1), n1);
    QString b = QString::fromUtf8(static_cast<const char*>(s2), n2);
    int c = a.compare(b, Qt::CaseInsensitive);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// What the store's SQL calls beyond SQLite's own, on each of its connections.
void registerFunctions(sqlite3* db)
{
    sqlite3_create_function_v2(db, "TLFOLD", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, foldFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "TLMATCH", 4, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, matchFunction, nullptr, nullptr, nullptr);
    sqlite3_create_collation_v2(db, "TLNOCASE", SQLITE_UTF8, nullptr, noCaseCollation, nullptr);
}

Error storeError(int code, const QString& message)
{
    return Error(StoreErrorDomain, code, message);
}

// A damaged file is never converted: every page's structure is checked first
// (a conversion only touches the schema, so it would otherwise succeed and
// leave the damage for the first read).
bool checkPagesIntact(sqlite3* db, Error* error)
{
    sqlite3_stmt* st = nullptr;
    QString result;
    if (sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    else
        result = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(st);
    if (result == QLatin1String("ok"))
        return true;
    if (error)
        *error = storeError(StoreErrorMigration, QStringLiteral("the store file is damaged (%1)").arg(result));
    return false;
}

bool copyFile(const QString& from, const QString& to)
{
    QFile::remove(to);
    return QFile::copy(from, to);
}

// A new store file made as a copy of a template: written aside and renamed
// into place once it is on the disk (QSaveFile), so that a crash or a power
// loss leaves the file absent or empty, which the next open makes anew, and
// the log written after it never outlives the pages it changes. The rights of
// an empty file already at path are kept.
bool copyTemplate(const QString& templatePath, const QString& path)
{
    QFile source(templatePath);
    if (!source.open(QIODevice::ReadOnly)) {
        logMessage("Store", LogLevel::Warning, "The template of a new store cannot be read, the schema is built: %@ (%@)", source.errorString(),
                   templatePath);
        return false;
    }
    const QByteArray bytes = source.readAll();
    QSaveFile copy(path);
    if (!copy.open(QIODevice::WriteOnly) || copy.write(bytes) != bytes.size() || !copy.commit()) {
        logMessage("Store", LogLevel::Warning, "The template of a new store cannot be copied, the schema is built: %@ (%@)", copy.errorString(), path);
        return false;
    }
    return true;
}

// The version recorded in the open file; none when it holds no metadata.
std::optional<StoreMetadata> readMetadata(sqlite3* db, Error* error)
{
    std::optional<StoreMetadata> result;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT key, value FROM Z_METADATA", -1, &st, nullptr) == SQLITE_OK) {
        StoreMetadata md;
        while (sqlite3_step(st) == SQLITE_ROW) {
            QString k = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            QString v = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
            if (k == QLatin1String("modelName"))
                md.modelName = v;
            else if (k == QLatin1String("modelVersion"))
                md.modelVersion = v.toInt();
            else if (k == QLatin1String("versionIdentifier"))
                md.versionIdentifier = v;
            else if (k == QLatin1String("versionHash"))
                md.versionHash = v;
        }
        if (!md.versionHash.isEmpty())
            result = md;
    } else if (error) {
        *error = storeError(StoreErrorNotAStore, QString::fromUtf8(sqlite3_errmsg(db)));
    }
    sqlite3_finalize(st);
    return result;
}

// The holds of PersistentStore::UnsyncedCommits and the stores opened while
// one is held (main thread only).
int g_unsyncedCommitHolds = 0;

std::vector<PersistentStore*>& storesWithUnsyncedCommits()
{
    static std::vector<PersistentStore*> stores;
    return stores;
}

} // namespace

PersistentStore::UnsyncedCommits::UnsyncedCommits()
{
    ++g_unsyncedCommitHolds;
}

PersistentStore::UnsyncedCommits::~UnsyncedCommits()
{
    if (--g_unsyncedCommitHolds == 0)
        syncUnsyncedCommits();
}

void PersistentStore::syncUnsyncedCommits()
{
    // Taken first: a store that goes while the others sync leaves the list alone.
    const std::vector<PersistentStore*> stores = std::move(storesWithUnsyncedCommits());
    storesWithUnsyncedCommits().clear();
    for (PersistentStore* store : stores)
        store->endUnsyncedCommits();
}

const char* PersistentStore::commitSyncPragma() const
{
    return m_commitsUnsynced ? "PRAGMA synchronous=NORMAL" : "PRAGMA synchronous=FULL";
}

void PersistentStore::endUnsyncedCommits()
{
    if (!m_commitsUnsynced)
        return;
    m_commitsUnsynced = false;
    std::erase(storesWithUnsyncedCommits(), this);
    if (!m_db)
        return;
    // A held write that deferred its log copy puts the level back at its end.
    if (!m_logCopyDeferred)
        exec(commitSyncPragma());
    // Every commit so far is in the log: one sync of it (and, the first time,
    // of its folder's entry) makes them durable, as a FULL commit would have.
    sqlite3_file* log = nullptr;
    if (sqlite3_file_control(db(), "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK || !log || !log->pMethods)
        return;  // no log open: nothing was committed through it
    if (const int rc = log->pMethods->xSync(log, SQLITE_SYNC_NORMAL); rc != SQLITE_OK)
        logMessage("Store", LogLevel::Error, "The log of %@ could not be synced: %@", m_path, QString::fromUtf8(sqlite3_errstr(rc)));
}

// A COMMIT running on a worker, with what it answered; the worker writes the
// answer before it ends, the owning thread reads it after joining it.
struct PersistentStore::PendingCommit {
    std::thread worker;
    bool committed = false;
    Error error;
    std::function<void(bool, const Error&)> settled;
};

PersistentStore::~PersistentStore()
{
    // The fill's worker writes on a connection of its own: stopped first.
    m_textSearchFill.reset();
    // A commit still running ends (and is settled) before the connection closes.
    waitForCommit();
    m_stepWriter.reset();
    // Whatever becomes of the checkpoint below, the log is on the disk first.
    endUnsyncedCommits();
    waitForBackgroundLogCopy();
    for (sqlite3_stmt* s : std::as_const(m_statements))
        sqlite3_finalize(s);
    m_statements.clear();
    if (m_db) {
        if (m_mode == Mode::ReadWrite)
            checkpointStoreIntoMainFile(*this);
        sqlite3_close_v2(m_db);
    }
}

// Another writer gets 5 s, as with a busy timeout; the text index's own
// worker as long as its step holds the file: each step ends, and then the
// worker pauses, so a write of the program never fails behind it.
int PersistentStore::waitForOtherWriter(void* store, int count)
{
    auto* self = static_cast<PersistentStore*>(store);
    const auto now = std::chrono::steady_clock::now();
    if (count == 0)
        self->m_busySince = now;
    const bool fillHolds = self->m_textSearchFillInStep && self->m_textSearchFillInStep->load();
    if (fillHolds)
        self->m_busySince = now;
    else if (now - self->m_busySince >= std::chrono::seconds(5))
        return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(count < 10 ? 1 : 5));
    return 1;
}

bool PersistentStore::beginDeferredLogCopy(Error* error)
{
    if (m_mode != Mode::ReadWrite || m_logCopyDeferred)
        return true;
    // The safety level cannot change inside a transaction: set before BEGIN.
    if (!exec("PRAGMA synchronous=NORMAL", error))
        return false;
    if (!exec("PRAGMA wal_autocheckpoint=0", error)) {
        exec(commitSyncPragma());
        return false;
    }
    m_logCopyDeferred = true;
    return true;
}

bool PersistentStore::commitHeldWrite(Error* error)
{
    waitForCommit();
    return commitInWindow(error);
}

bool PersistentStore::commitInWindow(Error* error)
{
    // A commit after pages written early in the write were changed again
    // reads every log frame from the first such page to the end, to chain
    // their checksums anew: one small read per frame, tens of thousands for
    // a large write. The connection holds the log's write lock here, so the
    // log can be read ahead in large pieces for the length of the COMMIT.
    // The checksum rewrites are also gathered into a few large writes; the
    // last one, the commit frame's, answers for all of them within the
    // COMMIT, so a write that fails fails the commit.
    logreadahead::Window window(m_db);
    const bool committed = run("COMMIT", error);
    bool hadKept = false;
    const int written = window.close(&hadKept);
    if (hadKept)
        logMessage("Store", LogLevel::Warning, "Log rewrites were still waiting when a commit ended");
    if (written == SQLITE_OK || !committed)
        return committed;
    // SQLite took the commit as done, but its log does not hold it whole.
    const QString message = QStringLiteral("the log could not be written: %1").arg(QString::fromUtf8(sqlite3_errstr(written)));
    logMessage("Store", LogLevel::Error, "A commit's log rewrites failed: %@", message);
    if (error)
        *error = storeError(StoreErrorSave, message);
    return false;
}

bool PersistentStore::startHeldWriteCommit(std::function<void(bool committed, const Error& error)> settled)
{
    // The connection was opened without its own mutex: SQLite then lets it
    // move between threads as long as one thread at a time uses it, which
    // the owning thread's wait below ensures. The answer comes back through
    // the owning thread's event loop, which must be the application's.
    if (!sqlite3_threadsafe() || !QCoreApplication::instance() || !platform::isMainThread())
        return false;
    waitForCommit();
    auto commit = std::make_shared<PendingCommit>();
    commit->settled = std::move(settled);
    m_commit = commit;
    const std::weak_ptr<PendingCommit> weak = commit;
    commit->worker = std::thread([this, weak, pending = commit.get()] {
        pending->committed = commitInWindow(&pending->error);
        platform::performOnMainThread([this, weak] {
            // Settled already when a use of the connection waited for it.
            if (const auto c = weak.lock(); c && c == m_commit)
                waitForCommit();
        });
    });
    return true;
}

bool PersistentStore::queueHeldWriteStep(std::unique_ptr<HeldWriteStep> step)
{
    if (!sqlite3_threadsafe() || !step)
        return false;
    if (!m_stepWriter) {
        waitForCommit();
        m_stepWriter = std::make_unique<HeldStepWriter>(m_db);
    }
    m_stepWriter->queue(std::move(step));
    return true;
}

bool PersistentStore::isWritingHeldSteps() const
{
    return m_stepWriter && m_stepWriter->isBusy();
}

std::shared_ptr<const HeldStepsProgress> PersistentStore::heldWriteStepsProgress() const
{
    return m_stepWriter ? m_stepWriter->progress() : nullptr;
}

bool PersistentStore::hasFailedHeldWriteStep() const
{
    return m_stepWriter && m_stepWriter->hasFailed();
}

std::optional<Error> PersistentStore::takeHeldWriteStepFailure()
{
    return m_stepWriter ? m_stepWriter->takeFailure() : std::nullopt;
}

bool PersistentStore::heldStepsSawOtherWrites() const
{
    return m_stepWriter && m_stepWriter->sawOtherWrites();
}

bool PersistentStore::takeHeldStepsSawOtherWrites()
{
    return m_stepWriter && m_stepWriter->takeOtherWrites();
}

qint64 PersistentStore::changesAfterHeldSteps() const
{
    waitForCommit();
    return m_stepWriter ? m_stepWriter->changesAfterSteps() : -1;
}

void PersistentStore::waitForCommit() const
{
    // The steps first: a commit starts only once they have been written.
    if (m_stepWriter && m_stepWriter->isBusy())
        m_stepWriter->wait();
    if (!m_commit)
        return;
    // Taken first: whatever settled does with the connection goes on at once.
    const std::shared_ptr<PendingCommit> commit = std::move(m_commit);
    m_commit.reset();
    commit->worker.join();
    if (commit->settled)
        commit->settled(commit->committed, commit->error);
}

void PersistentStore::endDeferredLogCopy(bool committed)
{
    if (!m_logCopyDeferred)
        return;
    m_logCopyDeferred = false;
    exec(commitSyncPragma());
    exec("PRAGMA wal_autocheckpoint=1000");
    if (!committed)
        return;
    if (m_logCopyRunning.load()) {
        // The copy still running takes most of this commit; the next commits
        // copy the rest as they always do.
        return;
    }
    if (m_logCopyWorker.joinable())
        m_logCopyWorker.join();
    m_logCopyRunning.store(true);
    m_logCopyWorker = std::thread([this, path = m_path] {
        copyLogWithOwnConnection(path);
        m_logCopyRunning.store(false);
    });
}

void PersistentStore::waitForBackgroundLogCopy()
{
    if (m_logCopyWorker.joinable())
        m_logCopyWorker.join();
}

QStringList PersistentStore::storeFilePaths(const QString& path)
{
    return {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")};
}

bool PersistentStore::backupStoreFiles(const QString& path, QString* failure)
{
    for (const QString& source : storeFilePaths(path)) {
        const QString copy = source + QStringLiteral(".backup");
        if (QFile::exists(copy) && !QFile::remove(copy)) {
            if (failure)
                *failure = copy;
            return false;
        }
        if (!QFile::exists(source))
            continue;
        if (!copyFile(source, copy)) {
            if (failure)
                *failure = copy;
            return false;
        }
    }
    return true;
}

bool PersistentStore::restoreStoreFiles(const QString& path)
{
    const QStringList files = storeFilePaths(path);
    if (!QFile::exists(files[0] + QStringLiteral(".backup")))
        return false;  // never remove a store file without its copy in hand
    bool ok = true;
    for (const QString& f : files) {
        const QString copy = f + QStringLiteral(".backup");
        if (QFile::exists(copy)) {
            QFile::remove(f);
            if (!QFile::rename(copy, f))
                ok = false;
        } else {
            QFile::remove(f);
        }
    }
    return ok;
}

void PersistentStore::removeStoreBackups(const QString& path)
{
    for (const QString& f : storeFilePaths(path))
        QFile::remove(f + QStringLiteral(".backup"));
}

QString PersistentStore::lastErrorMessage() const
{
    waitForCommit();
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("no connection");
}

bool PersistentStore::exec(const char* sql, Error* error)
{
    waitForCommit();
    return run(sql, error);
}

bool PersistentStore::run(const char* sql, Error* error)
{
    char* msg = nullptr;
    int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
        QString m = msg ? QString::fromUtf8(msg) : QString::number(rc);
        sqlite3_free(msg);
        if (error)
            *error = storeError(StoreErrorSave, m);
        return false;
    }
    return true;
}

sqlite3_stmt* PersistentStore::statement(const QString& sql, Error* error)
{
    waitForCommit();
    auto it = m_statements.find(sql);
    if (it != m_statements.end()) {
        sqlite3_reset(*it);
        sqlite3_clear_bindings(*it);
        return *it;
    }
    sqlite3_stmt* st = nullptr;
    QByteArray utf8 = sql.toUtf8();
    int rc = sqlite3_prepare_v3(m_db, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr);
    if (rc != SQLITE_OK) {
        QString m = lastErrorMessage();
        logMessage("Store", LogLevel::Warning, "SQL prepare failed: %@ (%@)", m, sql);
        if (error)
            *error = storeError(StoreErrorSave, m);
        return nullptr;
    }
    m_statements.insert(sql, st);
    return st;
}

const QString& PersistentStore::selectList(int table, const QString& alias) const
{
    const QString key = QString::number(table) + QLatin1Char(':') + alias;
    auto it = m_selectLists.find(key);
    if (it != m_selectLists.end())
        return *it;
    return *m_selectLists.insert(key, selectListOf(*m_model, table, alias));
}

QString PersistentStore::selectListOf(const ManagedObjectModel& model, int table, const QString& alias)
{
    const TableDescription& t = model.tables()[size_t(table)];
    QString s = alias + QStringLiteral(".Z_PK, ") + alias + QStringLiteral(".Z_ENT");
    for (const auto& c : t.columns)
        s += QStringLiteral(", ") + alias + QLatin1Char('.') + quoted(c.name);
    return s;
}

PersistentStore::ContentStamp PersistentStore::contentStamp()
{
    ContentStamp s;
    // A write transaction of this connection shuts other writers out: with
    // no change of its own, it reads the content it began on.
    if (!m_db || isCommitting() || isWritingHeldSteps() || m_readSnapshot)
        return s;
    s.inTransaction = !sqlite3_get_autocommit(m_db);
    if (s.inTransaction && sqlite3_txn_state(m_db, "main") != SQLITE_TXN_WRITE)
        return s;
    s.dataVersion = dataVersion();
    s.totalChanges = sqlite3_total_changes64(m_db);
    s.settled = s.dataVersion >= 0;
    return s;
}

qint64 PersistentStore::dataVersion()
{
    qint64 version = -1;
    if (sqlite3_stmt* st = statement(QStringLiteral("PRAGMA data_version"))) {
        if (sqlite3_step(st) == SQLITE_ROW)
            version = sqlite3_column_int64(st, 0);
        sqlite3_reset(st);
    }
    return version;
}

sqlite3* PersistentStore::openReaderConnection(Error* error) const
{
    sqlite3* db = nullptr;
    const QByteArray p = QFile::encodeName(m_path);
    if (m_path.isEmpty() || sqlite3_open_v2(p.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        if (error)
            *error = storeError(StoreErrorOpen, db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("no store file"));
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 2000);
    registerFunctions(db);
    return db;
}

bool PersistentStore::connect(Mode mode, Error* error)
{
    int flags = mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    flags |= SQLITE_OPEN_NOMUTEX;
    QByteArray p = QFile::encodeName(m_path);
    reportSqliteConfigurationOnce();
    // The writing connection reads its log through the read-ahead VFS (see
    // commitHeldWrite); readers need nothing of it.
    const char* vfs = mode == Mode::ReadWrite ? logreadahead::vfsName() : nullptr;
    int rc = sqlite3_open_v2(p.constData(), &m_db, flags, vfs);
    if (rc != SQLITE_OK) {
        QString m = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::number(rc);
        if (m_db)
            sqlite3_close_v2(m_db);
        m_db = nullptr;
        if (error)
            *error = storeError(StoreErrorOpen, m);
        return false;
    }
    // A file this user may not write opens read-only without a word: every
    // save would fail, so it is refused here, before any edit is taken.
    if (mode == Mode::ReadWrite && sqlite3_db_readonly(m_db, "main") == 1) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        if (error)
            *error = storeError(StoreErrorReadOnly, QStringLiteral("the store file can be read but not written"));
        return false;
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_handler(m_db, waitForOtherWriter, this);
    registerFunctions(m_db);
    if (mode == Mode::ReadWrite) {
        // The switch to the log is a commit of its own at full safety: on a
        // new file it writes the file's first page.
        if (!exec("PRAGMA journal_mode=WAL", error) || !exec("PRAGMA synchronous=FULL", error))
            return false;
        if (g_unsyncedCommitHolds > 0 && platform::isMainThread()) {
            m_commitsUnsynced = true;
            storesWithUnsyncedCommits().push_back(this);
            if (!exec(commitSyncPragma(), error))
                return false;
        }
        // Room for the pages of a large save: a small cache writes changed
        // pages out early and reads others back many times over. Spilling
        // stays possible, so a held save can write each step's pages out
        // (ManagedObjectContext) and its commit has only the last step's.
        exec("PRAGMA cache_size=-65536", nullptr);
    }
    // A header that is not SQLite's shows up on the first read.
    if (!exec("SELECT count(*) FROM sqlite_master", nullptr)) {
        if (error)
            *error = storeError(StoreErrorNotAStore, lastErrorMessage());
        return false;
    }
    return true;
}

std::optional<StoreMetadata> PersistentStore::metadataForStoreAtPath(const QString& path, Error* error)
{
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    sqlite3* db = nullptr;
    QByteArray p = QFile::encodeName(path);
    if (sqlite3_open_v2(p.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        if (error)
            *error = storeError(StoreErrorOpen, db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString());
        sqlite3_close_v2(db);
        return std::nullopt;
    }
    sqlite3_busy_timeout(db, 5000);
    std::optional<StoreMetadata> result = readMetadata(db, error);
    sqlite3_close_v2(db);
    return result;
}

bool PersistentStore::isModelCompatible(const ManagedObjectModel& model, const StoreMetadata& metadata)
{
    return metadata.versionHash == model.versionHash();
}

std::shared_ptr<PersistentStore> PersistentStore::open(const QString& path, std::shared_ptr<const ManagedObjectModel> model,
                                                       Mode mode, Error* error, bool* migrated, const QString& newStoreTemplate)
{
    if (migrated)
        *migrated = false;
    if (!model || !model->isFinalized()) {
        if (error)
            *error = storeError(StoreErrorOpen, QStringLiteral("no model"));
        return nullptr;
    }
    const bool existed = QFileInfo(path).isFile() && QFileInfo(path).size() > 0;
    if (mode == Mode::ReadOnly && !existed) {
        if (error)
            *error = storeError(StoreErrorOpen, QStringLiteral("no store file at %1").arg(path));
        return nullptr;
    }
    // A read-only store checks its version on its own connection (below):
    // a connection of its own for that would read the schema once more.
    bool needsMigration = false;
    if (existed && mode == Mode::ReadWrite) {
        auto md = metadataForStoreAtPath(path);
        needsMigration = md && !isModelCompatible(*model, *md);
    }
    if (needsMigration) {
        QString failed;
        if (!backupStoreFiles(path, &failed)) {
            logMessage("Store", LogLevel::Error, "Cannot copy the store aside before migrating: %@", failed);
            if (error)
                *error = storeError(StoreErrorBackup, QStringLiteral("cannot copy the store aside (%1)").arg(failed));
            return nullptr;
        }
    }

    // A log or its index left beside an absent or empty file would be read
    // over the copy's pages: such a file is made as without a template.
    const QStringList files = storeFilePaths(path);
    const bool fromTemplate = mode == Mode::ReadWrite && !existed && !newStoreTemplate.isEmpty() && !QFileInfo::exists(files[1])
                              && !QFileInfo::exists(files[2]) && copyTemplate(newStoreTemplate, path);

    std::shared_ptr<PersistentStore> store(new PersistentStore());
    store->m_path = path;
    store->m_mode = mode;
    store->m_model = model;
    bool ok = store->connect(mode, error);
    if (fromTemplate) {
        // The copy is the store only when it is whole and of this model;
        // otherwise it goes, and the file is made as without a template.
        QString fault;
        Error damage;
        if (!ok)
            fault = error ? error->message : QStringLiteral("not a store");
        else if (auto md = readMetadata(store->m_db, nullptr); !md || !isModelCompatible(*store->m_model, *md))
            fault = QStringLiteral("another model version");
        else if (!checkPagesIntact(store->m_db, &damage))
            fault = damage.message;
        if (!fault.isEmpty()) {
            store.reset();
            QFile(path).resize(0);
            QFile::remove(files[1]);
            QFile::remove(files[2]);
            logMessage("Store", LogLevel::Warning, "The template of a new store was passed over, the schema is built: %@ (%@)", fault,
                       newStoreTemplate);
            return open(path, std::move(model), mode, error, migrated);
        }
    }
    if (ok && mode == Mode::ReadOnly)
        if (auto md = readMetadata(store->m_db, nullptr); md && !isModelCompatible(*store->m_model, *md)) {
            if (error)
                *error = storeError(StoreErrorIncompatible, QStringLiteral("the store was written by another model version"));
            return nullptr;
        }
    if (ok && needsMigration)
        ok = checkPagesIntact(store->m_db, error);
    bool converted = false;
    if (ok && mode == Mode::ReadWrite)
        ok = store->createOrMigrate(!existed, error, &converted) && store->ensureCoveringIndexes(error)
             && KeptTotals::prepare(*store, converted, error);
    if (ok && mode == Mode::ReadWrite)
        store->m_textSearchFill = textsearch::prepare(*store);
    if (store->m_textSearchFill)
        store->m_textSearchFillInStep = store->m_textSearchFill->inStep();
    if (migrated)
        *migrated = converted;
    if (ok)
        ok = store->readEntityIds(error);
    // The text indexes are looked for when a statement first searches
    // (hasTextSearchIndex): most connections, a report's among them, never do.
    if (ok)
        store->m_textSearchIndexes.assign(store->m_model->tables().size(), false);
    if (!ok) {
        store.reset();  // closes the connection before any file is touched
        if (needsMigration) {
            restoreStoreFiles(path);
            if (error && error->code != StoreErrorMigration)
                *error = storeError(StoreErrorMigration, error->message);
            logMessage("Store", LogLevel::Error, "Migration of %@ failed; the previous files were restored", path);
        }
        return nullptr;
    }
    if (needsMigration)
        removeStoreBackups(path);
    return store;
}

bool PersistentStore::hasTextSearchIndex(int table) const
{
    if (table < 0 || size_t(table) >= m_textSearchIndexes.size() || m_model->tables()[size_t(table)].textSearchColumns.isEmpty())
        return false;
    // Once whole, an index stays so: only an index still missing is looked for again.
    if (!m_textSearchIndexes[size_t(table)])
        m_textSearchIndexes = textsearch::presentIndexes(db(), m_model->tables());
    return m_textSearchIndexes[size_t(table)];
}

bool PersistentStore::readEntityIds(Error* error)
{
    m_storedIds.assign(m_model->entities().size(), -1);
    m_entityOfId.clear();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(m_db, "SELECT id, name FROM Z_ENTITIES", -1, &st, nullptr) != SQLITE_OK) {
        if (error)
            *error = storeError(StoreErrorNotAStore, lastErrorMessage());
        return false;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
        int id = sqlite3_column_int(st, 0);
        QString name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
        if (const EntityDescription* e = m_model->entity(name)) {
            m_storedIds[size_t(e->index())] = id;
            m_entityOfId.insert(id, e->index());
        }
    }
    sqlite3_finalize(st);
    for (const auto& e : m_model->entities())
        if (m_storedIds[size_t(e->index())] < 0) {
            if (error)
                *error = storeError(StoreErrorIncompatible, QStringLiteral("entity %1 is not in the store").arg(e->name()));
            return false;
        }
    return true;
}

bool PersistentStore::createOrMigrate(bool fresh, Error* error, bool* migrated)
{
    // Does the file hold our metadata?
    bool hasMetadata = false;
    bool hasAnyTable = false;
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(m_db, "SELECT name FROM sqlite_master WHERE type='table'", -1, &st, nullptr);
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            hasAnyTable = true;
            if (QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) == QLatin1String("Z_METADATA"))
                hasMetadata = true;
        }
        sqlite3_finalize(st);
    }
    if (!hasMetadata && hasAnyTable && !fresh) {
        if (error)
            *error = storeError(StoreErrorNotAStore, QStringLiteral("the file is not a store of this program"));
        return false;
    }
    QString storedHash;
    if (hasMetadata) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(m_db, "SELECT value FROM Z_METADATA WHERE key='versionHash'", -1, &st, nullptr);
        if (st && sqlite3_step(st) == SQLITE_ROW)
            storedHash = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        if (storedHash == m_model->versionHash())
            return true;
    }
    if (!exec("BEGIN IMMEDIATE", error))
        return false;
    bool ok = exec("CREATE TABLE IF NOT EXISTS Z_METADATA (key TEXT PRIMARY KEY, value TEXT)", error)
              && exec("CREATE TABLE IF NOT EXISTS Z_ENTITIES (id INTEGER PRIMARY KEY, name TEXT UNIQUE NOT NULL)", error)
              && applySchema(error) && writeMetadata(error);
    if (ok && !exec("COMMIT", error))
        ok = false;
    if (!ok) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        if (error && hasMetadata)
            error->code = StoreErrorMigration;
        return false;
    }
    if (migrated && hasMetadata)
        *migrated = true;
    if (hasMetadata)
        logMessage("Store", LogLevel::Info, "Store %@ migrated to %@", m_path, m_model->versionIdentifier());
    return true;
}

bool PersistentStore::ensureCoveringIndexes(Error* error)
{
    QStringList steps;
    for (const TableDescription& t : m_model->tables())
        for (const QStringList& columns : t.coveringIndexes) {
            QStringList quotedColumns;
            for (const QString& c : columns)
                quotedColumns << quoted(c);
            steps << QStringLiteral("CREATE INDEX IF NOT EXISTS ") + quoted(t.name + QLatin1Char('_') + columns.join(QLatin1Char('_')))
                         + QStringLiteral(" ON ") + quoted(t.name) + QStringLiteral(" (") + quotedColumns.join(QStringLiteral(", ")) + QLatin1Char(')');
        }
    for (const QString& sql : steps) {
        const QByteArray u = sql.toUtf8();
        char* msg = nullptr;
        if (sqlite3_exec(m_db, u.constData(), nullptr, nullptr, &msg) != SQLITE_OK) {
            const QString m = msg ? QString::fromUtf8(msg) : QStringLiteral("?");
            sqlite3_free(msg);
            logMessage("Store", LogLevel::Error, "Index step failed: %@ (%@)", m, sql);
            if (error)
                *error = storeError(StoreErrorOpen, m);
            return false;
        }
    }
    return true;
}

bool PersistentStore::applySchema(Error* error)
{
    auto run = [&](const QString& sql) {
        QByteArray u = sql.toUtf8();
        char* msg = nullptr;
        if (sqlite3_exec(m_db, u.constData(), nullptr, nullptr, &msg) != SQLITE_OK) {
            QString m = msg ? QString::fromUtf8(msg) : QStringLiteral("?");
            sqlite3_free(msg);
            logMessage("Store", LogLevel::Error, "Schema step failed: %@ (%@)", m, sql);
            if (error)
                *error = storeError(StoreErrorMigration, m);
            return false;
        }
        return true;
    };
    auto existingColumns = [&](const QString& table) {
        QSet<QString> cols;
        sqlite3_stmt* st = nullptr;
        QByteArray sql = (QStringLiteral("PRAGMA table_info(") + quoted(table) + QLatin1Char(')')).toUtf8();
        sqlite3_prepare_v2(m_db, sql.constData(), -1, &st, nullptr);
        while (st && sqlite3_step(st) == SQLITE_ROW)
            cols.insert(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))));
        sqlite3_finalize(st);
        return cols;
    };
    for (const TableDescription& t : m_model->tables()) {
        QSet<QString> have = existingColumns(t.name);
        if (have.isEmpty()) {
            QString sql = QStringLiteral("CREATE TABLE ") + quoted(t.name) + QStringLiteral(" (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER NOT NULL");
            for (const auto& c : t.columns)
                sql += QStringLiteral(", ") + quoted(c.name) + QLatin1Char(' ') + c.sqlType;
            sql += QLatin1Char(')');
            if (!run(sql))
                return false;
        } else {
            for (const auto& c : t.columns)
                if (!have.contains(c.name)
                    && !run(QStringLiteral("ALTER TABLE ") + quoted(t.name) + QStringLiteral(" ADD COLUMN ") + quoted(c.name) + QLatin1Char(' ') + c.sqlType))
                    return false;
        }
        if (!run(QStringLiteral("CREATE INDEX IF NOT EXISTS ") + quoted(t.name + QStringLiteral("_Z_ENT")) + QStringLiteral(" ON ") + quoted(t.name) + QStringLiteral(" (Z_ENT)")))
            return false;
        for (const QString& c : t.indexedColumns)
            if (!run(QStringLiteral("CREATE INDEX IF NOT EXISTS ") + quoted(t.name + QLatin1Char('_') + c) + QStringLiteral(" ON ") + quoted(t.name) + QStringLiteral(" (") + quoted(c) + QLatin1Char(')')))
                return false;
    }
    for (const JoinTableDescription& j : m_model->joinTables()) {
        if (!run(QStringLiteral("CREATE TABLE IF NOT EXISTS ") + quoted(j.name) + QStringLiteral(" (Z_SRC INTEGER NOT NULL, Z_DST INTEGER NOT NULL, PRIMARY KEY (Z_SRC, Z_DST)) WITHOUT ROWID"))
            || !run(QStringLiteral("CREATE INDEX IF NOT EXISTS ") + quoted(j.name + QStringLiteral("_DST")) + QStringLiteral(" ON ") + quoted(j.name) + QStringLiteral(" (Z_DST)")))
            return false;
    }
    // Entity numbers: keep the stored ones, number new entities after them.
    QHash<QString, int> ids;
    int maxId = 0;
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(m_db, "SELECT id, name FROM Z_ENTITIES", -1, &st, nullptr);
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            int id = sqlite3_column_int(st, 0);
            ids.insert(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))), id);
            maxId = std::max(maxId, id);
        }
        sqlite3_finalize(st);
    }
    for (const auto& e : m_model->entities()) {
        if (ids.contains(e->name()))
            continue;
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(m_db, "INSERT INTO Z_ENTITIES (id, name) VALUES (?, ?)", -1, &st, nullptr);
        QByteArray n = e->name().toUtf8();
        sqlite3_bind_int(st, 1, ++maxId);
        sqlite3_bind_text(st, 2, n.constData(), int(n.size()), SQLITE_TRANSIENT);
        if (!stepSchemaRow(st, error))
            return false;
    }
    return true;
}

bool PersistentStore::stepSchemaRow(sqlite3_stmt* st, Error* error)
{
    int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc == SQLITE_DONE)
        return true;
    if (error)
        *error = storeError(StoreErrorMigration, lastErrorMessage());
    return false;
}

bool PersistentStore::writeMetadata(Error* error)
{
    const std::pair<const char*, QString> rows[] = {
        {"modelName", m_model->name()},
        {"modelVersion", QString::number(m_model->version())},
        {"versionIdentifier", m_model->versionIdentifier()},
        {"versionHash", m_model->versionHash()},
    };
    for (const auto& [k, v] : rows) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(m_db, "INSERT OR REPLACE INTO Z_METADATA (key, value) VALUES (?, ?)", -1, &st, nullptr);
        QByteArray vv = v.toUtf8();
        sqlite3_bind_text(st, 1, k, -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 2, vv.constData(), int(vv.size()), SQLITE_TRANSIENT);
        if (!stepSchemaRow(st, error))
            return false;
    }
    return true;
}

bool PersistentStore::beginReadSnapshot(Error* error)
{
    if (m_readSnapshot)
        return true;
    if (!exec("BEGIN DEFERRED", error))
        return false;
    // The snapshot is taken by the first read, so read once now.
    sqlite3_stmt* st = statement(QStringLiteral("SELECT count(*) FROM sqlite_master"), error);
    const int rc = st ? sqlite3_step(st) : SQLITE_ERROR;
    if (st)
        sqlite3_reset(st);
    if (rc != SQLITE_ROW) {
        exec("ROLLBACK");
        return false;
    }
    m_readSnapshot = true;
    return true;
}

void PersistentStore::endReadSnapshot()
{
    if (!m_readSnapshot)
        return;
    m_readSnapshot = false;
    exec("COMMIT");
}
