#pragma once
// Every row of an SQLite file as text, read by a plain read-only connection
// of its own: for tests that compare what two roads left in a file.
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <sqlite3.h>

namespace testsupport {

// Each row as "table|value|value…" (NULL for a null), tables by name and
// rows in their rowid order; tables named in leftOut are skipped. shown may
// give a column's text instead (nullopt: as stored). {"unreadable"} when the
// file cannot be opened.
inline QStringList storedRowsOf(const QString& path, const QStringList& leftOut = {},
                                const std::function<std::optional<QString>(sqlite3_stmt*, int)>& shown = {})
{
    sqlite3* db = nullptr;
    QStringList out;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return {QStringLiteral("unreadable")};
    }
    QStringList tables;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
        const QString name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        if (!leftOut.contains(name))
            tables << name;
    }
    sqlite3_finalize(st);
    for (const QString& t : tables) {
        const QByteArray sql = QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid").arg(t).toUtf8();
        sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            QString row = t;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                if (const std::optional<QString> given = shown ? shown(st, i) : std::nullopt) {
                    row += QLatin1Char('|') + *given;
                    continue;
                }
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                row += QLatin1Char('|') + (text ? QString::fromUtf8(text) : QStringLiteral("NULL"));
            }
            out << row;
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

// The rows with each identifier (a GID) replaced by the order in which they
// first name it: two runs make identifiers of their own.
inline QStringList withNumberedIdentifiers(const QStringList& rows)
{
    static const QRegularExpression gid(QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"),
                                        QRegularExpression::CaseInsensitiveOption);
    QHash<QString, int> seen;
    QStringList out;
    for (const QString& row : rows) {
        QString masked;
        qsizetype from = 0;
        for (auto it = gid.globalMatch(row); it.hasNext();) {
            const auto m = it.next();
            const QString key = m.captured().toUpper();
            masked += row.mid(from, m.capturedStart() - from) + QStringLiteral("<id %1>").arg(seen.contains(key) ? seen[key] : (seen[key] = int(seen.size())));
            from = m.capturedEnd();
        }
        out << masked + row.mid(from);
    }
    return out;
}

} // namespace testsupport
