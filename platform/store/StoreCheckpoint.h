#pragma once
// Making a store's main file whole: every committed change is copied from
// the write-ahead log into the main file and the log is emptied, so that the
// main file alone (copied, backed up, without its "-wal") holds the book.
// A store does this when it closes; the program does it once more when it
// ends, whoever still holds the store.
#include "platform/foundation/Error.h"

#include <QString>

class PersistentStore;

// A full checkpoint of a read-write store (TRUNCATE: it waits, within the
// busy timeout, for readers of older snapshots). Answers false, logging why,
// when the log could not be copied in whole; the log then stays beside the
// file and nothing is lost. A read-only store has nothing to copy.
bool checkpointStoreIntoMainFile(PersistentStore& store, Error* error = nullptr);

// For one long transaction written in many steps (a held save, whose steps
// already write their pages to the log): while on, its commit neither waits
// for the disk nor copies the log into the main file; it leaves both to
// checkpointStoreFileInBackground. Set before the transaction begins:
// SQLite takes it at the start.
void setStoreWritesLongTransaction(PersistentStore& store, bool on);

// Copies the committed log into the main file on a connection of its own,
// on a worker, without waiting for readers; the owner goes on saving.
void checkpointStoreFileInBackground(const QString& path);
