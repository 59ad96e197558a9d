#pragma once
// The trigram index of a table's searched texts (TableDescription::
// textSearchColumns), so that "contains, ignoring case" over a large table
// reads the matching rows instead of every row.
//
// - One FTS5 table of the trigram tokenizer over the table's rows (external
//   content: it holds the trigrams, not a second copy of the texts), and
//   triggers that keep it in step with every insert, change and delete of a
//   row, by any connection: the program's saves, a sync, plain SQL or an
//   older version of the program that knows nothing of it.
// - The trigrams fold ASCII letters only, so they answer exactly for texts of
//   printable ASCII. The rows whose text holds anything else (marks, other
//   scripts, tabs, line breaks) are listed by a partial index of each column
//   and matched by the store's own TLMATCH, as without the index.
// - A condition is served by the index when the text sought is printable
//   ASCII of three characters or more and, for a search that ignores marks
//   too, the locale compares such texts plainly; any other falls back to
//   reading every row.
// - Opening a file for writing creates what it lacks. The FTS table and its
//   triggers come first, in one short transaction, so that every write from
//   then on reaches the index; the rows already there are added afterwards,
//   ten thousand at a time in transactions of their own, on a worker with
//   a connection of its own (a small table at once, inside the open). A
//   table beside the index ("<table>_TEXT_fill") says how far the rows were
//   added; while it is there the triggers touch the index only for rows
//   already in it, the file does not count as holding the index and every
//   search reads the rows as without it. The step that adds the last piece
//   (the last partial index) also drops that table, so an older version that
//   checks the pieces by name never takes a half-filled index for whole. A
//   crash loses at most the step under way; the next open goes on from
//   there. The model's digest does not change, so older versions still open
//   the file. SQLite without the trigram tokenizer leaves the file as it is
//   (logged) and every search reads the rows.
#include "platform/foundation/Error.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class ManagedObjectModel;
class PersistentStore;
struct TableDescription;
struct sqlite3;

namespace textsearch {

// The FTS5 table of a table ("<table>_TEXT").
QString indexTableName(const TableDescription& t);

// How the rows already in a table reach its index: a table of at most
// rowsAtOpen rows (by key range) inside the open, a larger one in steps of
// rowsPerStep on a worker, or (onWorker false) only by fillSteps.
struct FillPace {
    qint64 rowsAtOpen = 20000;
    int rowsPerStep = 10000;
    bool onWorker = true;
    // Runs inside each of the worker's steps, the file held (tests).
    std::function<void()> duringStep;
};
FillPace fillPace();
void setFillPace(const FillPace& pace);

// Adds rows to the indexes of the file at path on a connection of its own,
// until the worker is destroyed or every index is whole.
class IndexFill {
public:
    IndexFill(const QString& path, std::shared_ptr<const ManagedObjectModel> model, int rowsPerStep, std::function<void()> duringStep = {});
    ~IndexFill();  // stops after the step under way (taken back when long)
    IndexFill(const IndexFill&) = delete;
    IndexFill& operator=(const IndexFill&) = delete;
    // Set while the worker is inside a step, the file held for it until the
    // step ends; alive as long as its holder keeps it.
    std::shared_ptr<const std::atomic<bool>> inStep() const;
    // What the worker shares with its owner.
    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};

// On a store opened for writing, after its schema: the pieces of every index
// the file lacks (or holds only in part), and the rows when they are few; a
// worker that adds the others, or null when none is left. A failure is
// logged and leaves the file without that index.
std::unique_ptr<IndexFill> prepare(PersistentStore& store);

// Up to steps steps of rows (each one transaction) on the indexes of the
// file at path, on a connection of its own; answers whether any index is
// still filling afterwards.
bool fillSteps(const QString& path, const std::vector<TableDescription>& tables, int rowsPerStep, int steps);

// For each table of the model, whether the file holds its whole index (none
// while its rows are still being added).
std::vector<bool> presentIndexes(sqlite3* db, const std::vector<TableDescription>& tables);

// The condition that the column of the row under alias contains the pattern
// (TLMATCH's contains with those flags), served by the table's index; empty
// when the index cannot answer it exactly. The two values to bind, in
// order, are appended to binds.
QString containsCondition(const TableDescription& t, const QString& column, const QString& alias, const QString& innerAlias,
                          const QString& pattern, int matchFlags, std::vector<QString>& binds);

} // namespace textsearch
