#pragma once
// The totals a context remembered of its saved rows (SavedAggregates), kept
// in the store file as well, so that a new process reads a balance without
// summing every row of the account: one row a total, keyed by its query, with
// the name of the table it sums.
//
// - A save writes the totals it carried, in its own transaction; a save with
//   nothing to write stores the totals summed since, if the file lacks any.
// - Every table of the model has triggers that drop the table's kept totals
//   whenever any connection inserts, changes or deletes one of its rows. A
//   total found in the file is therefore always that of the rows as they
//   stand: a writer that knows nothing of them (another program, plain SQL,
//   an older version) only costs the next reader one summation.
// - Opening a file for writing creates the table and triggers it lacks; a
//   migration forgets every kept total (a query may mean something else).
#include "platform/foundation/Error.h"
#include "platform/store/SavedAggregates.h"

#include <QString>
#include <optional>

class PersistentStore;

class KeptTotals {
public:
    static constexpr const char* kTable = "Z_SAVED_TOTALS";

    // On a store opened for writing, after its schema: the table and the
    // triggers the file lacks; migrated empties the table.
    static bool prepare(PersistentStore& store, bool migrated, Error* error);
    // True when the file has the table (a reader of an older file finds none).
    static bool isKept(PersistentStore& store);

    // The total the file keeps for the key; none when it keeps none.
    static std::optional<CompensatedSum> find(PersistentStore& store, const QString& key);
    static bool contains(PersistentStore& store, const QString& key);
    // Writes one total of the model's table (by index) inside an open
    // transaction; false when the write failed.
    static bool write(PersistentStore& store, const QString& key, int table, const CompensatedSum& total);
    // The statement write runs: the key, the table's name, the total's sum
    // and its compensation bound in that order.
    static QString writeStatement();
};
