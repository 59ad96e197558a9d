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
// - Opening a file for writing creates what it lacks and fills the index from
//   the rows, in one transaction; the model's digest does not change, so
//   older versions still open the file. SQLite without the trigram tokenizer
//   leaves the file as it is (logged) and every search reads the rows.
#include "platform/foundation/Error.h"

#include <QString>
#include <vector>

class PersistentStore;
struct TableDescription;
struct sqlite3;

namespace textsearch {

// The FTS5 table of a table ("<table>_TEXT").
QString indexTableName(const TableDescription& t);

// On a store opened for writing, after its schema: every index the file
// lacks (or holds only in part), built from the rows. A failure is logged
// and leaves the file without that index.
void prepare(PersistentStore& store);

// For each table of the model, whether the file holds its whole index.
std::vector<bool> presentIndexes(sqlite3* db, const std::vector<TableDescription>& tables);

// The condition that the column of the row under alias contains the pattern
// (TLMATCH's contains with those flags), served by the table's index; empty
// when the index cannot answer it exactly. The two values to bind, in
// order, are appended to binds.
QString containsCondition(const TableDescription& t, const QString& column, const QString& alias, const QString& innerAlias,
                          const QString& pattern, int matchFlags, std::vector<QString>& binds);

} // namespace textsearch
