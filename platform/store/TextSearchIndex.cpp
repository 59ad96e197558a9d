#include "platform/store/TextSearchIndex.h"

#include "platform/foundation/Collation.h"
#include "platform/foundation/LogSink.h"
#include "platform/store/LogReadAhead.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/PersistentStore.h"
#include "platform/store/SqlTranslator.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sqlite3.h>

namespace {

using storesql::quoted;

// The texts the trigrams answer for exactly: every character printable ASCII.
const QString kNotPlain = QStringLiteral(" GLOB '*[^ -~]*'");
constexpr int kShortestPattern = 3;

QString indexTriggerName(const TableDescription& t, const char* event)
{
    return textsearch::indexTableName(t) + QLatin1Char('_') + QLatin1String(event);
}

QString otherTextsIndexName(const TableDescription& t, const QString& column)
{
    return t.name + QLatin1Char('_') + column + QStringLiteral("_nonplain");
}

QStringList pieceNames(const TableDescription& t)
{
    QStringList names{textsearch::indexTableName(t), indexTriggerName(t, "insert"), indexTriggerName(t, "delete"), indexTriggerName(t, "update")};
    for (const QString& c : t.textSearchColumns)
        names << otherTextsIndexName(t, c);
    return names;
}

// "new."col1", new."col2"" and the like.
QString indexedColumnList(const TableDescription& t, const QString& prefix)
{
    QStringList out;
    for (const QString& c : t.textSearchColumns)
        out << prefix + quoted(c);
    return out.join(QStringLiteral(", "));
}

QString fillTableName(const TableDescription& t)
{
    return textsearch::indexTableName(t) + QStringLiteral("_fill");
}

// The three triggers, made anew. While the rows are being added each one
// touches the index only for a row already in it: a key up to "filled", or
// above "last" (a row written after the fill began); the fill adds the
// others with the texts they have by then.
QStringList triggerSteps(const TableDescription& t, bool filling)
{
    const QString fts = quoted(textsearch::indexTableName(t));
    const QString table = quoted(t.name);
    const auto inIndex = [&](const char* row) {
        const QString key = QLatin1String(row) + QStringLiteral(".Z_PK");
        return QStringLiteral("(SELECT ") + key + QStringLiteral(" <= filled OR ") + key + QStringLiteral(" > last FROM ")
               + quoted(fillTableName(t)) + QLatin1Char(')');
    };
    QStringList steps;
    for (const char* event : {"insert", "delete", "update"})
        steps << QStringLiteral("DROP TRIGGER IF EXISTS ") + quoted(indexTriggerName(t, event));
    const QString insertNew = QStringLiteral("INSERT INTO ") + fts + QStringLiteral(" (rowid, ") + indexedColumnList(t, QString())
                              + QStringLiteral(") VALUES (new.Z_PK, ") + indexedColumnList(t, QStringLiteral("new.")) + QStringLiteral(");");
    const QString deleteOld = QStringLiteral("INSERT INTO ") + fts + QStringLiteral(" (") + fts + QStringLiteral(", rowid, ")
                              + indexedColumnList(t, QString()) + QStringLiteral(") VALUES ('delete', old.Z_PK, ") + indexedColumnList(t, QStringLiteral("old."))
                              + QStringLiteral(");");
    QStringList changed;
    for (const QString& c : t.textSearchColumns)
        changed << QStringLiteral("old.") + quoted(c) + QStringLiteral(" IS NOT new.") + quoted(c);
    steps << QStringLiteral("CREATE TRIGGER ") + quoted(indexTriggerName(t, "insert")) + QStringLiteral(" AFTER INSERT ON ") + table
                 + (filling ? QStringLiteral(" WHEN ") + inIndex("new") : QString()) + QStringLiteral(" BEGIN ") + insertNew + QStringLiteral(" END")
          << QStringLiteral("CREATE TRIGGER ") + quoted(indexTriggerName(t, "delete")) + QStringLiteral(" AFTER DELETE ON ") + table
                 + (filling ? QStringLiteral(" WHEN ") + inIndex("old") : QString()) + QStringLiteral(" BEGIN ") + deleteOld + QStringLiteral(" END")
          // A save writes every column of a changed row: only a change of a
          // searched text touches the index.
          << QStringLiteral("CREATE TRIGGER ") + quoted(indexTriggerName(t, "update")) + QStringLiteral(" AFTER UPDATE OF ")
                 + indexedColumnList(t, QString()) + QStringLiteral(" ON ") + table + QStringLiteral(" WHEN (") + changed.join(QStringLiteral(" OR "))
                 + QLatin1Char(')') + (filling ? QStringLiteral(" AND ") + inIndex("old") : QString()) + QStringLiteral(" BEGIN ") + deleteOld
                 + QLatin1Char(' ') + insertNew + QStringLiteral(" END");
    return steps;
}

QString otherTextsIndexStep(const TableDescription& t, const QString& column)
{
    return QStringLiteral("CREATE INDEX IF NOT EXISTS ") + quoted(otherTextsIndexName(t, column)) + QStringLiteral(" ON ") + quoted(t.name)
           + QStringLiteral(" (") + quoted(column) + QStringLiteral(") WHERE ") + quoted(column) + kNotPlain;
}

// Whatever pieces the file holds go; the index starts empty, with every row
// of the table still to add and the triggers of a fill.
QStringList startSteps(const TableDescription& t)
{
    const QString fts = quoted(textsearch::indexTableName(t));
    const QString table = quoted(t.name);
    const QString fill = quoted(fillTableName(t));
    QStringList steps;
    for (const char* event : {"insert", "delete", "update"})
        steps << QStringLiteral("DROP TRIGGER IF EXISTS ") + quoted(indexTriggerName(t, event));
    for (const QString& c : t.textSearchColumns)
        steps << QStringLiteral("DROP INDEX IF EXISTS ") + quoted(otherTextsIndexName(t, c));
    steps << QStringLiteral("DROP TABLE IF EXISTS ") + fts << QStringLiteral("DROP TABLE IF EXISTS ") + fill
          << QStringLiteral("CREATE VIRTUAL TABLE ") + fts + QStringLiteral(" USING fts5(") + indexedColumnList(t, QString())
                 + QStringLiteral(", content=") + QLatin1Char('\'') + t.name + QLatin1Char('\'')
                 + QStringLiteral(", content_rowid='Z_PK', tokenize='trigram case_sensitive 0')")
          << QStringLiteral("CREATE TABLE ") + fill + QStringLiteral(" (filled INTEGER NOT NULL, last INTEGER NOT NULL)")
          << QStringLiteral("INSERT INTO ") + fill + QStringLiteral(" SELECT coalesce(min(Z_PK), 1) - 1, coalesce(max(Z_PK), 0) FROM ") + table;
    return steps + triggerSteps(t, true);
}

bool runSteps(sqlite3* db, const QStringList& steps, QString* failure)
{
    for (const QString& sql : steps) {
        const QByteArray u = sql.toUtf8();
        char* msg = nullptr;
        if (sqlite3_exec(db, u.constData(), nullptr, nullptr, &msg) != SQLITE_OK) {
            *failure = (msg ? QString::fromUtf8(msg) : QStringLiteral("?")) + QStringLiteral(" (") + sql + QLatin1Char(')');
            sqlite3_free(msg);
            return false;
        }
    }
    return true;
}

// The integers of the first row of a query; none without a row.
std::vector<qint64> firstRowOf(sqlite3* db, const QString& sql)
{
    std::vector<qint64> out;
    sqlite3_stmt* st = nullptr;
    const QByteArray u = sql.toUtf8();
    if (sqlite3_prepare_v2(db, u.constData(), int(u.size()), &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        for (int i = 0; i < sqlite3_column_count(st); ++i)
            out.push_back(sqlite3_column_int64(st, i));
    sqlite3_finalize(st);
    return out;
}

enum class IndexState {
    Whole,      // every piece, and no fill under way
    Filling,    // the index, its triggers of a fill, and how far it is
    StaleFill,  // whole, but the fill's table was left by a writer that rebuilt the index
    Missing,    // anything else: made anew
};

IndexState indexStateOf(sqlite3* db, const TableDescription& t)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE name = ?", -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return IndexState::Missing;
    }
    // Absent: null; present: its SQL.
    const auto sqlOf = [st](const QString& name) {
        const QByteArray n = name.toUtf8();
        sqlite3_bind_text(st, 1, n.constData(), int(n.size()), SQLITE_TRANSIENT);
        QString sql;
        if (sqlite3_step(st) == SQLITE_ROW)
            sql = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) + QLatin1Char(' ');
        sqlite3_reset(st);
        return sql;
    };
    const QString fill = fillTableName(t);
    const bool filling = !sqlOf(fill).isNull();
    bool whole = true;
    for (const QString& name : pieceNames(t))
        if (sqlOf(name).isNull()) {
            whole = false;
            break;
        }
    bool fillTriggers = filling && !sqlOf(textsearch::indexTableName(t)).isNull();
    for (const char* event : {"insert", "delete", "update"})
        fillTriggers = fillTriggers && sqlOf(indexTriggerName(t, event)).contains(fill);
    sqlite3_finalize(st);
    if (fillTriggers)
        return IndexState::Filling;
    if (whole)
        return filling ? IndexState::StaleFill : IndexState::Whole;
    return IndexState::Missing;
}

// How many row keys are left for the fill of the table (none when it is not filling).
qint64 keysLeft(sqlite3* db, const TableDescription& t)
{
    const auto row = firstRowOf(db, QStringLiteral("SELECT last - filled FROM ") + quoted(fillTableName(t)));
    return row.empty() ? 0 : row[0];
}

enum class FillStep { More, Done, Failed };

// One step of a table's fill, inside the caller's write transaction: the
// next rows (at most `rows`), else a partial index, else the last piece,
// which ends it. A file whose index is whole, or gone (made anew at the next
// open), has nothing to do.
FillStep fillStep(sqlite3* db, const TableDescription& t, int rows, QString* failure)
{
    const IndexState state = indexStateOf(db, t);
    if (state == IndexState::Whole || state == IndexState::Missing)
        return FillStep::Done;
    const QString fill = quoted(fillTableName(t));
    if (state == IndexState::StaleFill)
        return runSteps(db, {QStringLiteral("DROP TABLE ") + fill}, failure) ? FillStep::Done : FillStep::Failed;
    const auto at = firstRowOf(db, QStringLiteral("SELECT filled, last FROM ") + fill);
    if (at.size() != 2) {
        *failure = QStringLiteral("no fill state");
        return FillStep::Failed;
    }
    const QString table = quoted(t.name);
    if (at[0] < at[1]) {
        const auto end = firstRowOf(db, QStringLiteral("SELECT Z_PK FROM %1 WHERE Z_PK > %2 AND Z_PK <= %3 ORDER BY Z_PK LIMIT 1 OFFSET %4")
                                            .arg(table)
                                            .arg(at[0])
                                            .arg(at[1])
                                            .arg(std::max(rows, 1) - 1));
        const qint64 upTo = end.empty() ? at[1] : end[0];
        return runSteps(db,
                        {QStringLiteral("INSERT INTO ") + quoted(textsearch::indexTableName(t)) + QStringLiteral(" (rowid, ")
                             + indexedColumnList(t, QString()) + QStringLiteral(") SELECT Z_PK, ") + indexedColumnList(t, QString())
                             + QStringLiteral(" FROM %1 WHERE Z_PK > %2 AND Z_PK <= %3").arg(table).arg(at[0]).arg(upTo),
                         QStringLiteral("UPDATE %1 SET filled = %2").arg(fill).arg(upTo)},
                        failure)
                   ? FillStep::More
                   : FillStep::Failed;
    }
    // Each partial index reads the whole table: one a step. The last one
    // comes with the end of the fill, so that the pieces an older version
    // checks by name are all there only once the index is whole.
    const QStringList columns = t.textSearchColumns;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE name = ?", -1, &st, nullptr);
    QString missing;
    for (qsizetype i = 0; st && i + 1 < columns.size() && missing.isEmpty(); ++i) {
        const QByteArray n = otherTextsIndexName(t, columns[i]).toUtf8();
        sqlite3_bind_text(st, 1, n.constData(), int(n.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) == 0)
            missing = columns[i];
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    if (!missing.isEmpty())
        return runSteps(db, {otherTextsIndexStep(t, missing)}, failure) ? FillStep::More : FillStep::Failed;
    QStringList steps{otherTextsIndexStep(t, columns.last())};
    steps << triggerSteps(t, false) << QStringLiteral("DROP TABLE ") + fill;
    return runSteps(db, steps, failure) ? FillStep::Done : FillStep::Failed;
}

std::mutex fillPaceMutex;
textsearch::FillPace currentFillPace;

} // namespace

namespace textsearch {

QString indexTableName(const TableDescription& t)
{
    return t.name + QStringLiteral("_TEXT");
}

std::vector<bool> presentIndexes(sqlite3* db, const std::vector<TableDescription>& tables)
{
    std::vector<bool> present(tables.size(), false);
    for (size_t i = 0; i < tables.size(); ++i)
        present[i] = !tables[i].textSearchColumns.isEmpty() && indexStateOf(db, tables[i]) == IndexState::Whole;
    return present;
}

FillPace fillPace()
{
    std::lock_guard lock(fillPaceMutex);
    return currentFillPace;
}

void setFillPace(const FillPace& pace)
{
    std::lock_guard lock(fillPaceMutex);
    currentFillPace = pace;
}

std::unique_ptr<IndexFill> prepare(PersistentStore& store)
{
    const FillPace pace = fillPace();
    sqlite3* db = store.db();
    bool filling = false;
    for (const TableDescription& t : store.model().tables()) {
        if (t.textSearchColumns.isEmpty())
            continue;
        const IndexState state = indexStateOf(db, t);
        if (state == IndexState::Whole)
            continue;
        if (state == IndexState::Filling && keysLeft(db, t) > pace.rowsAtOpen) {
            filling = true;
            continue;
        }
        // A file that holds only some of the pieces (an index dropped by
        // hand, a table rebuilt by another program) gets them all anew.
        QElapsedTimer timer;
        timer.start();
        QString failure;
        if (!store.exec("BEGIN IMMEDIATE")) {
            logMessage("Store", LogLevel::Error, "Text index of %@ not built: %@", t.name, store.lastErrorMessage());
            continue;
        }
        bool ok = state != IndexState::Missing || runSteps(db, startSteps(t), &failure);
        bool done = false;
        if (ok && keysLeft(db, t) <= pace.rowsAtOpen) {
            FillStep step = FillStep::More;
            while (step == FillStep::More)
                step = fillStep(db, t, int(std::min<qint64>(pace.rowsAtOpen, 1 << 30)), &failure);
            ok = step == FillStep::Done;
            done = ok;
        }
        if (!ok || !store.exec("COMMIT")) {
            if (failure.isEmpty())
                failure = store.lastErrorMessage();
            store.exec("ROLLBACK");
            logMessage("Store", LogLevel::Error, "Text index of %@ not built, searches read every row: %@", t.name, failure);
            continue;
        }
        if (done) {
            logMessage("Store", LogLevel::Info, "Text index of %@ built in %@ ms", t.name, QString::number(timer.elapsed()));
        } else {
            logMessage("Store", LogLevel::Info, "Text index of %@ begun; its rows are added in the background", t.name);
            filling = true;
        }
    }
    if (!filling || !pace.onWorker)
        return nullptr;
    return std::make_unique<IndexFill>(store.path(), store.modelPtr(), pace.rowsPerStep, pace.duringStep);
}

// The worker's side: a connection of its own, one step a transaction, and
// between two steps a pause as long as the step, so that the program's own
// saves find the file free.
struct IndexFill::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::atomic<bool> stopping{false};
    std::shared_ptr<std::atomic<bool>> inStep = std::make_shared<std::atomic<bool>>(false);
    std::function<void()> duringStep;
    sqlite3* db = nullptr;  // under mutex, for the interrupt
};

namespace {

int waitUnlessStopping(void* shared, int count)
{
    if (static_cast<IndexFill::Shared*>(shared)->stopping.load() || count > 2500)
        return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return 1;
}

// A connection of the fill's own to the file, through the store's file layer
// (its large writes); null, logged, when the file cannot be opened.
sqlite3* openForFill(const QString& path)
{
    sqlite3* db = nullptr;
    const QByteArray p = QFile::encodeName(path);
    if (sqlite3_open_v2(p.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, logreadahead::vfsName()) != SQLITE_OK) {
        logMessage("Store", LogLevel::Error, "Text index not filled: %@", db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString());
        sqlite3_close_v2(db);
        return nullptr;
    }
    // A step lost to a power cut is done again: each one carries how far it got.
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    return db;
}

// One step in a transaction of its own; false when another writer held the
// file (nothing done), else the step's result in step. While the step holds
// the file, shared (when given) says so: the program's own writes wait for it.
bool stepInTransaction(sqlite3* db, const TableDescription& t, int rows, FillStep* step, QString* failure, IndexFill::Shared* shared = nullptr)
{
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    struct Held {
        IndexFill::Shared* shared;
        explicit Held(IndexFill::Shared* s) : shared(s)
        {
            if (shared)
                shared->inStep->store(true);
        }
        ~Held()
        {
            if (shared)
                shared->inStep->store(false);
        }
    } held(shared);
    if (shared && shared->duringStep)
        shared->duringStep();
    *step = fillStep(db, t, rows, failure);
    if (*step != FillStep::Failed && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        *failure = QString::fromUtf8(sqlite3_errmsg(db));
        *step = FillStep::Failed;
    }
    if (*step == FillStep::Failed)
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return true;
}

void fillOnWorker(IndexFill::Shared& shared, const QString& path, const std::vector<TableDescription>& tables, int rowsPerStep)
{
    sqlite3* db = openForFill(path);
    if (!db)
        return;
    sqlite3_busy_handler(db, waitUnlessStopping, &shared);
    {
        std::lock_guard lock(shared.mutex);
        shared.db = db;
    }
    const auto pause = [&shared](std::chrono::milliseconds length) {
        std::unique_lock lock(shared.mutex);
        shared.wake.wait_for(lock, length, [&shared] { return shared.stopping.load(); });
    };
    for (const TableDescription& t : tables) {
        if (t.textSearchColumns.isEmpty())
            continue;
        QElapsedTimer whole;
        whole.start();
        FillStep step = FillStep::More;
        while (step == FillStep::More && !shared.stopping.load()) {
            QElapsedTimer spent;
            spent.start();
            QString failure;
            if (!stepInTransaction(db, t, rowsPerStep, &step, &failure, &shared))
                pause(std::chrono::milliseconds(100));  // another writer holds the file for long: later
            else if (step == FillStep::Failed && !shared.stopping.load())
                logMessage("Store", LogLevel::Error, "Text index of %@ not filled, searches read every row: %@", t.name, failure);
            else if (step == FillStep::Done)
                logMessage("Store", LogLevel::Info, "Text index of %@ filled in %@ ms", t.name, QString::number(whole.elapsed()));
            else
                pause(std::chrono::milliseconds(std::max<qint64>(spent.elapsed(), 2)));
        }
        if (step != FillStep::Done)
            break;
    }
    {
        std::lock_guard lock(shared.mutex);
        shared.db = nullptr;
    }
    sqlite3_close_v2(db);
}

} // namespace

IndexFill::IndexFill(const QString& path, std::shared_ptr<const ManagedObjectModel> model, int rowsPerStep, std::function<void()> duringStep)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->duringStep = std::move(duringStep);
    m_thread = std::thread([shared = m_shared, path, model = std::move(model), rowsPerStep] { fillOnWorker(*shared, path, model->tables(), rowsPerStep); });
}

std::shared_ptr<const std::atomic<bool>> IndexFill::inStep() const
{
    return m_shared->inStep;
}

IndexFill::~IndexFill()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->stopping.store(true);
        if (m_shared->db)
            sqlite3_interrupt(m_shared->db);
    }
    m_shared->wake.notify_all();
    m_thread.join();
}

bool fillSteps(const QString& path, const std::vector<TableDescription>& tables, int rowsPerStep, int steps)
{
    sqlite3* db = openForFill(path);
    if (!db)
        return false;
    sqlite3_busy_timeout(db, 5000);
    bool left = false;
    for (const TableDescription& t : tables) {
        if (t.textSearchColumns.isEmpty())
            continue;
        FillStep step = FillStep::More;
        QString failure;
        while (steps-- > 0 && step == FillStep::More && stepInTransaction(db, t, rowsPerStep, &step, &failure)) {
        }
        left = left || indexStateOf(db, t) == IndexState::Filling;
    }
    sqlite3_close_v2(db);
    return left;
}

QString containsCondition(const TableDescription& t, const QString& column, const QString& alias, const QString& innerAlias,
                          const QString& pattern, int matchFlags, std::vector<QString>& binds)
{
    const bool loose = matchFlags & 2;
    if (!(matchFlags & 1) || !t.textSearchColumns.contains(column) || pattern.size() < kShortestPattern || !platform::isPrintableAscii(pattern)
        || (loose && !platform::printableAsciiMatchesPlainly()))
        return {};
    QString phrase = pattern;
    phrase.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    binds.push_back(QLatin1Char('"') + phrase + QLatin1Char('"'));
    binds.push_back(pattern);
    const QString col = quoted(column);
    // The rows of plain texts from the trigrams, the others as without them.
    return QStringLiteral("((") + alias + QStringLiteral(".Z_PK IN (SELECT rowid FROM ") + quoted(indexTableName(t)) + QStringLiteral(" WHERE ")
           + col + QStringLiteral(" MATCH ?) AND NOT ") + alias + QLatin1Char('.') + col + kNotPlain + QStringLiteral(") OR ") + alias
           + QStringLiteral(".Z_PK IN (SELECT ") + innerAlias + QStringLiteral(".Z_PK FROM ") + quoted(t.name) + QLatin1Char(' ') + innerAlias
           + QStringLiteral(" WHERE ") + innerAlias + QLatin1Char('.') + col + kNotPlain + QStringLiteral(" AND TLMATCH(2, ")
           + QString::number(matchFlags) + QStringLiteral(", ") + innerAlias + QLatin1Char('.') + col + QStringLiteral(", ?) = 1))");
}

} // namespace textsearch
