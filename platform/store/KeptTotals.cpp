/*
 * Keeps sums in a table of the store file and lets SQLite triggers discard them when the rows they
 * sum change. prepare sets up the table and three triggers for each model table in one
 * transaction; write then stores a sum with its table's name, and find reads it back by key. The
 * link between them is the tbl column: write must store exactly the name that the trigger's DELETE
 * compares with. Statements from the store are reset after each use, so that they hold no read
 * open and can run again.
 */
#include "platform/store/KeptTotals.h"

#include "platform/foundation/LogSink.h"
#include "platform/store/PersistentStore.h"
#include "platform/store/SqlTranslator.h"

#include <QStringList>
#include <iterator>
#include <sqlite3.h>

namespace {

using storesql::quoted;

// Trigger bodies cannot hold bound parameters, so the name goes in as SQL text with its quotes
// doubled: a'b becomes 'a''b'.
QString literal(const QString& text)
{
    QString s = text;
    s.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

const char* const kEvents[] = {"INSERT", "UPDATE", "DELETE"};

// For a table T and INSERT this gives T_totals_insert. The middle part must keep matching the GLOB
// pattern with which prepare counts the triggers.
QString triggerName(const QString& table, const char* event)
{
    return table + QStringLiteral("_totals_") + QString::fromLatin1(event).toLower();
}

} // namespace

bool KeptTotals::isKept(PersistentStore& store)
{
    // With no outputs asked for, this only tests that the table and its key column exist, and it
    // writes nothing.
    return sqlite3_table_column_metadata(store.db(), "main", kTable, "key", nullptr, nullptr, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool KeptTotals::prepare(PersistentStore& store, bool migrated, Error* error)
{
    const auto& tables = store.model().tables();
    if (!migrated && isKept(store)) {
        // A file that has them all is left alone: no write at each open.
        sqlite3_stmt* st = store.statement(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name GLOB '*_totals_*'"));
        // One trigger per event and table: a model of 4 tables needs 3 * 4 = 12.
        const bool all = st && sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int64(st, 0) == qint64(std::size(kEvents) * tables.size());
        // An unfinished SELECT would keep its read transaction open.
        if (st)
            sqlite3_reset(st);
        if (all)
            return true;
    }
    const QString table = QLatin1String(kTable);
    QStringList steps;
    // IF NOT EXISTS lets the same steps complete a file that has only some of the parts. The index
    // serves the triggers, which delete by tbl on every row change.
    steps << QStringLiteral("CREATE TABLE IF NOT EXISTS ") + table
                 + QStringLiteral(" (key TEXT PRIMARY KEY, tbl TEXT NOT NULL, total REAL NOT NULL, compensation REAL NOT NULL)")
          << QStringLiteral("CREATE INDEX IF NOT EXISTS ") + table + QStringLiteral("_tbl ON ") + table + QStringLiteral(" (tbl)");
    // Placed after the CREATE, so the table is there to be emptied even in a file that never had
    // it.
    if (migrated)
        steps << QStringLiteral("DELETE FROM ") + table;
    for (const TableDescription& t : tables)
        for (const char* event : kEvents)
            steps << QStringLiteral("CREATE TRIGGER IF NOT EXISTS ") + quoted(triggerName(t.name, event)) + QStringLiteral(" AFTER ")
                         + QLatin1String(event) + QStringLiteral(" ON ") + quoted(t.name) + QStringLiteral(" BEGIN DELETE FROM ") + table
                         + QStringLiteral(" WHERE tbl = ") + literal(t.name) + QStringLiteral("; END");
    // IMMEDIATE takes the write lock now, so another writer makes this fail before any step has
    // run.
    if (!store.exec("BEGIN IMMEDIATE", error))
        return false;
    for (const QString& sql : steps) {
        const QByteArray u = sql.toUtf8();
        char* msg = nullptr;
        if (sqlite3_exec(store.db(), u.constData(), nullptr, nullptr, &msg) != SQLITE_OK) {
            const QString m = msg ? QString::fromUtf8(msg) : QStringLiteral("?");
            sqlite3_free(msg);
            logMessage("Store", LogLevel::Error, "Kept totals step failed: %@ (%@)", m, sql);
            store.exec("ROLLBACK");
            if (error)
                *error = Error(StoreErrorDomain, StoreErrorOpen, m);
            return false;
        }
    }
    if (!store.exec("COMMIT", error)) {
        // A COMMIT that fails, for instance because the file is busy, can leave the transaction
        // open.
        store.exec("ROLLBACK");
        return false;
    }
    return true;
}

std::optional<CompensatedSum> KeptTotals::find(PersistentStore& store, const QString& key)
{
    // In a file without the table the SELECT could not even be prepared; such a file simply has no
    // totals.
    if (!isKept(store))
        return std::nullopt;
    sqlite3_stmt* st = store.statement(QStringLiteral("SELECT total, compensation FROM ") + QLatin1String(kTable) + QStringLiteral(" WHERE key = ?"));
    if (!st)
        return std::nullopt;
    const QByteArray k = key.toUtf8();
    sqlite3_bind_text(st, 1, k.constData(), int(k.size()), SQLITE_STATIC);
    std::optional<CompensatedSum> found;
    if (sqlite3_step(st) == SQLITE_ROW) {
        CompensatedSum total;
        total.sum = sqlite3_column_double(st, 0);
        total.compensation = sqlite3_column_double(st, 1);
        found = total;
    }
    sqlite3_reset(st);
    return found;
}

// A lookup that fails counts as absent too, as find answers none for both.
bool KeptTotals::contains(PersistentStore& store, const QString& key)
{
    return find(store, key).has_value();
}

// Within a transaction, totals must be written after the row changes of their table: a later
// change fires the trigger and deletes them again.
bool KeptTotals::write(PersistentStore& store, const QString& key, int table, const CompensatedSum& total)
{
    const auto& tables = store.model().tables();
    if (store.isReadOnly() || table < 0 || size_t(table) >= tables.size())
        return false;
    sqlite3_stmt* st = store.statement(writeStatement());
    if (!st)
        return false;
    const QByteArray k = key.toUtf8();
    const QByteArray t = tables[size_t(table)].name.toUtf8();
    sqlite3_bind_text(st, 1, k.constData(), int(k.size()), SQLITE_STATIC);
    sqlite3_bind_text(st, 2, t.constData(), int(t.size()), SQLITE_STATIC);
    sqlite3_bind_double(st, 3, total.sum);
    sqlite3_bind_double(st, 4, total.compensation);
    const int rc = sqlite3_step(st);
    sqlite3_reset(st);
    return rc == SQLITE_DONE;
}

QString KeptTotals::writeStatement()
{
    // The key is the primary key, so REPLACE overwrites an earlier total of the same query instead
    // of failing.
    return QStringLiteral("INSERT OR REPLACE INTO ") + QLatin1String(kTable) + QStringLiteral(" (key, tbl, total, compensation) VALUES (?, ?, ?, ?)");
}
