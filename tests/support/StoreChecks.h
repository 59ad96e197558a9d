#pragma once
// Checks on the facade's store and on the events a test recorded, shared by
// the test folders that drive the facade over a real store.
#include "core/model/Account.h"
#include "core/model/Transaction.h"
#include "platform/foundation/Object.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace testsupport {

// What a screen heard: each event's name and object, in order.
using EventRecord = std::vector<std::pair<QString, ObjectPtr>>;

// Every row of every table of the SQLite file at path, in a stable order
// (tables by name, rows by their first column); "<no store>" when it cannot
// be opened.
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
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name", -1, &st, nullptr);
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
