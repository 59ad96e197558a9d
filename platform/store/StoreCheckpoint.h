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

// A passive checkpoint of the store file at path through a connection of its
// own, for a worker thread: the log is synced, then every frame that no
// reader still needs is copied into the main file. It never waits for the
// store's other connections. Failures are logged; the log then stays and
// the next checkpoint copies it.
bool copyLogWithOwnConnection(const QString& path);
