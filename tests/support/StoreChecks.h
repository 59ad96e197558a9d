#pragma once
// Checks on the facade's store and on the events a test recorded, shared by
// the test folders that drive the facade over a real store.
#include "core/model/Account.h"
#include "core/model/Transaction.h"
#include "platform/foundation/Object.h"
#include "platform/store/KeptTotals.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace testsupport {

// What a screen heard: each event's name and object, in order.
using EventRecord = std::vector<std::pair<QString, ObjectPtr>>;

// Every row of every table of the SQLite file at path, in a stable order
// (tables by name, rows by their first column); "<no store>" when it cannot
// be opened. The totals the store keeps of its rows are left out: they are
// worked out from the rows (expectKeptTotalsMatchTheirRows checks them).
inline QString sqliteDump(const QString& path)
{
    sqlite3* db = nullptr;
    QString out;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return QStringLiteral("<no store>");
    }
    QStringList tables;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table' AND name <> ? ORDER BY name", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, KeptTotals::kTable, -1, SQLITE_STATIC);
    while (sqlite3_step(st) == SQLITE_ROW)
        tables << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    for (const QString& t : tables) {
        const QByteArray sql = "SELECT * FROM \"" + t.toUtf8() + "\" ORDER BY 1";
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) != SQLITE_OK)
            continue;
        out += t + QLatin1Char('\n');
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                const unsigned char* text = sqlite3_column_text(st, c);
                out += (text ? QString::fromUtf8(reinterpret_cast<const char*>(text)) : QStringLiteral("NULL")) + QLatin1Char('|');
            }
            out += QLatin1Char('\n');
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

// Every total the store file at path keeps equals its query run now on the
// rows, on a connection of its own; answers how many totals it keeps. A file
// without the table of kept totals fails unless mayLackThem.
inline int expectKeptTotalsMatchTheirRows(const QString& path, bool mayLackThem = false)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        if (!mayLackThem)
            ADD_FAILURE() << "cannot open " << path.toStdString();
        return 0;
    }
    // The store's own log copy may hold the file for a moment on its worker:
    // wait for it as the store's connections do, rather than read a failure.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);  // one state of the file for every total
    sqlite3_stmt* kept = nullptr;
    const QByteArray list = QByteArray("SELECT key, total, compensation FROM ") + KeptTotals::kTable;
    int checked = 0;
    if (sqlite3_prepare_v2(db, list.constData(), -1, &kept, nullptr) != SQLITE_OK) {
        if (!mayLackThem)
            ADD_FAILURE() << "the file keeps no totals table: " << sqlite3_errmsg(db);
        sqlite3_close(db);
        return 0;
    }
    while (sqlite3_step(kept) == SQLITE_ROW) {
        // The key is the query and its bound values, each "type:value".
        const QString key = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(kept, 0)));
        const double total = sqlite3_column_double(kept, 1) + sqlite3_column_double(kept, 2);
        const QStringList parts = key.split(QChar(0x1f));
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, parts[0].toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "kept query does not run: " << parts[0].toStdString();
            continue;
        }
        for (int i = 1; i < parts.size(); ++i) {
            const qsizetype colon = parts[i].indexOf(QLatin1Char(':'));
            const int type = parts[i].left(colon).toInt();
            const QString value = parts[i].mid(colon + 1);
            if (type == QMetaType::Double)
                sqlite3_bind_double(st, i, value.toDouble());
            else if (type == QMetaType::Bool)
                sqlite3_bind_int(st, i, value == QLatin1String("true") ? 1 : 0);
            else if (type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::UInt || type == QMetaType::ULongLong)
                sqlite3_bind_int64(st, i, value.toLongLong());
            else
                sqlite3_bind_text(st, i, value.toUtf8().constData(), -1, SQLITE_TRANSIENT);
        }
        const double now = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_double(st, 0) : std::nan("");
        sqlite3_finalize(st);
        EXPECT_NEAR(total, now, 1e-6) << key.toStdString();
        ++checked;
    }
    sqlite3_finalize(kept);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return checked;
}

// Store transactions committed on the database while fn runs.
inline int commitsDuring(sqlite3* db, const std::function<void()>& fn)
{
    int commits = 0;
    sqlite3_commit_hook(db, [](void* counter) { ++*static_cast<int*>(counter); return 0; }, &commits);
    fn();
    sqlite3_commit_hook(db, nullptr, nullptr);
    return commits;
}

// The balance from scratch: opening balance plus every cleared amount.
inline double recomputedBalance(const std::shared_ptr<TLAccount>& account)
{
    double sum = account->openingBalance().value_or(0.0);
    for (const auto& t : account->transactionsHistory())
        if (t->status() == 2)
            sum += t->realAmount();
    return sum;
}

// Every account's cached balance equals the full recompute.
inline void expectBalancesMatchRecompute(const std::vector<std::shared_ptr<TLAccount>>& accounts)
{
    for (const auto& a : accounts)
        EXPECT_NEAR(a->ballance(), recomputedBalance(a), 1e-9) << a->name().toStdString();
}

inline std::vector<QString> eventNames(const EventRecord& events)
{
    std::vector<QString> out;
    for (const auto& e : events)
        out.push_back(e.first);
    return out;
}

// The names of the events about that object.
inline std::vector<QString> eventNamesFor(const EventRecord& events, const ObjectPtr& object)
{
    std::vector<QString> out;
    for (const auto& e : events)
        if (e.second == object)
            out.push_back(e.first);
    return out;
}

// How many events of that name (and, when given, that object) were heard.
inline long countEvents(const EventRecord& events, const QString& name, const ObjectPtr& object = nullptr)
{
    return std::count_if(events.begin(), events.end(), [&](const auto& e) { return e.first == name && (!object || e.second == object); });
}

} // namespace testsupport
