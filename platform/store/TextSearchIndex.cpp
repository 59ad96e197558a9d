#include "platform/store/TextSearchIndex.h"

#include "platform/foundation/Collation.h"
#include "platform/foundation/LogSink.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/PersistentStore.h"
#include "platform/store/SqlTranslator.h"

#include <QElapsedTimer>
#include <QStringList>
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

QStringList creationSteps(const TableDescription& t)
{
    const QString fts = quoted(textsearch::indexTableName(t));
    const QString table = quoted(t.name);
    QStringList steps;
    for (const QString& name : pieceNames(t)) {
        if (name == textsearch::indexTableName(t))
            steps << QStringLiteral("DROP TABLE IF EXISTS ") + quoted(name);
        else if (name.endsWith(QStringLiteral("_nonplain")))
            steps << QStringLiteral("DROP INDEX IF EXISTS ") + quoted(name);
        else
            steps << QStringLiteral("DROP TRIGGER IF EXISTS ") + quoted(name);
    }
    steps << QStringLiteral("CREATE VIRTUAL TABLE ") + fts + QStringLiteral(" USING fts5(") + indexedColumnList(t, QString())
                 + QStringLiteral(", content=") + QLatin1Char('\'') + t.name + QLatin1Char('\'')
                 + QStringLiteral(", content_rowid='Z_PK', tokenize='trigram case_sensitive 0')");
    const QString insertNew = QStringLiteral("INSERT INTO ") + fts + QStringLiteral(" (rowid, ") + indexedColumnList(t, QString())
                              + QStringLiteral(") VALUES (new.Z_PK, ") + indexedColumnList(t, QStringLiteral("new.")) + QStringLiteral(");");
    const QString deleteOld = QStringLiteral("INSERT INTO ") + fts + QStringLiteral(" (") + fts + QStringLiteral(", rowid, ")
                              + indexedColumnList(t, QString()) + QStringLiteral(") VALUES ('delete', old.Z_PK, ") + indexedColumnList(t, QStringLiteral("old."))
                              + QStringLiteral(");");
    QStringList changed;
    for (const QString& c : t.textSearchColumns)
        changed << QStringLiteral("old.") + quoted(c) + QStringLiteral(" IS NOT new.") + quoted(c);
    steps << QStringLiteral("CREATE TRIGGER ") + quoted(indexTriggerName(t, "insert")) + QStringLiteral(" AFTER INSERT ON ") + table
                 + QStringLiteral(" BEGIN ") + insertNew + QStringLiteral(" END")
          << QStringLiteral("CREATE TRIGGER ") + quoted(indexTriggerName(t, "delete")) + QStringLiteral(" AFTER DELETE ON ") + table
                 + QStringLiteral(" BEGIN ") + deleteOld + QStringLiteral(" END")
          // A save writes every column of a changed row: only a change of a
          // searched text touches the index.
          << QStringLiteral("CREATE TRIGGER ") + quoted(indexTriggerName(t, "update")) + QStringLiteral(" AFTER UPDATE OF ")
                 + indexedColumnList(t, QString()) + QStringLiteral(" ON ") + table + QStringLiteral(" WHEN ")
                 + changed.join(QStringLiteral(" OR ")) + QStringLiteral(" BEGIN ") + deleteOld + QLatin1Char(' ') + insertNew
                 + QStringLiteral(" END");
    for (const QString& c : t.textSearchColumns)
        steps << QStringLiteral("CREATE INDEX ") + quoted(otherTextsIndexName(t, c)) + QStringLiteral(" ON ") + table + QStringLiteral(" (")
                     + quoted(c) + QStringLiteral(") WHERE ") + quoted(c) + kNotPlain;
    steps << QStringLiteral("INSERT INTO ") + fts + QStringLiteral(" (") + fts + QStringLiteral(") VALUES ('rebuild')");
    return steps;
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

} // namespace

namespace textsearch {

QString indexTableName(const TableDescription& t)
{
    return t.name + QStringLiteral("_TEXT");
}

std::vector<bool> presentIndexes(sqlite3* db, const std::vector<TableDescription>& tables)
{
    std::vector<bool> present(tables.size(), false);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE name = ?", -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return present;
    }
    for (size_t i = 0; i < tables.size(); ++i) {
        if (tables[i].textSearchColumns.isEmpty())
            continue;
        bool all = true;
        for (const QString& name : pieceNames(tables[i])) {
            const QByteArray n = name.toUtf8();
            sqlite3_bind_text(st, 1, n.constData(), int(n.size()), SQLITE_TRANSIENT);
            all = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) == 1;
            sqlite3_reset(st);
            if (!all)
                break;
        }
        present[i] = all;
    }
    sqlite3_finalize(st);
    return present;
}

void prepare(PersistentStore& store)
{
    const auto& tables = store.model().tables();
    const std::vector<bool> present = presentIndexes(store.db(), tables);
    for (size_t i = 0; i < tables.size(); ++i) {
        if (tables[i].textSearchColumns.isEmpty() || present[i])
            continue;
        // A file that holds only some of the pieces (an index dropped by
        // hand, a table rebuilt by another program) gets them all anew.
        QElapsedTimer timer;
        timer.start();
        QString failure;
        if (!store.exec("BEGIN IMMEDIATE")) {
            logMessage("Store", LogLevel::Error, "Text index of %@ not built: %@", tables[i].name, store.lastErrorMessage());
            continue;
        }
        if (!runSteps(store.db(), creationSteps(tables[i]), &failure) || !store.exec("COMMIT")) {
            if (failure.isEmpty())
                failure = store.lastErrorMessage();
            store.exec("ROLLBACK");
            logMessage("Store", LogLevel::Error, "Text index of %@ not built, searches read every row: %@", tables[i].name, failure);
            continue;
        }
        logMessage("Store", LogLevel::Info, "Text index of %@ built in %@ ms", tables[i].name, QString::number(timer.elapsed()));
    }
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
