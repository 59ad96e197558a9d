#pragma once
// A consistent copy of a live SQLite store file, made with SQLite's online
// backup on a connection of its own: the pages are copied in slices, so the
// program that owns the store goes on saving meanwhile. A save between two
// slices makes SQLite start the copy over; after a few such restarts the rest
// is copied in one step, which holds the store's read lock only for that step.
// The copy is a single file (no log beside it) readable by its owner alone.
#include <QString>
#include <functional>
#include <memory>

namespace platform {

struct StoreSnapshotOptions {
    int pagesPerStep = 256;
    int restartsBeforeWholeStep = 3;
    // Told the share copied so far (0..1); answering false stops the copy.
    std::function<bool(double)> progress;
};

// Copies source into target (replaced when it exists). On failure the target
// is removed and error says why.
bool snapshotStoreFile(const QString& source, const QString& target, const StoreSnapshotOptions& options, QString* error);

// The store's content as it stands when pinned, copied later (on any one
// thread at a time, a worker's as well): saves made in between by other
// connections do not reach the copy. Pinning costs one read; until the copy
// ends, the log cannot be emptied past that point.
class PinnedStoreSnapshot {
public:
    // Null (error says why) when the file cannot be read.
    static std::unique_ptr<PinnedStoreSnapshot> pin(const QString& source, QString* error);
    ~PinnedStoreSnapshot();
    PinnedStoreSnapshot(const PinnedStoreSnapshot&) = delete;
    PinnedStoreSnapshot& operator=(const PinnedStoreSnapshot&) = delete;

    // Copies the pinned content into target (replaced when it exists), as
    // snapshotStoreFile does, and lets the pin go; once only.
    bool copyTo(const QString& target, QString* error);

private:
    struct Source;
    explicit PinnedStoreSnapshot(std::unique_ptr<Source> source);
    std::unique_ptr<Source> m_source;
};

// "ok" from PRAGMA integrity_check on the file opened read-only; error holds
// the first complaint otherwise.
bool storeFilePassesIntegrityCheck(const QString& path, QString* error);

} // namespace platform
