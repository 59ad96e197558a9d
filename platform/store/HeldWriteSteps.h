#pragma once
// The steps of a held save written on one worker of the store while the
// owning thread builds the next ones (PersistentStore::queueHeldWriteStep).
//
// - A step is the SQL of one save: its statements and every value bound to
//   them, taken on the owning thread. The worker reads nothing else: no
//   object, no context, no statement of the owning thread.
// - Steps are written in the order they were queued, each inside a savepoint
//   of the held transaction, exactly as a save on the owning thread writes.
// - The worker holds the connection from a step's start to its end; the
//   owning thread waits for every queued step (wait) before it uses the
//   connection itself.
// - A failed step takes back its own savepoint; every step queued after it
//   is dropped unwritten, and the failure stays until takeFailure.
// - A step may carry totals the context keeps of its saved rows (KeptTotals):
//   they hold only if nothing but the steps wrote through the connection
//   since the context last looked (its change count). The worker checks that
//   count before such a step; when something else wrote, it drops the totals
//   of that step and of every later one until takeOtherWrites, so the file
//   keeps a total fewer, never a wrong one.
#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// One save's SQL, as values.
struct HeldWriteStep {
    struct Value {
        enum class Kind : quint8 { Null, Integer, Real, Text, Blob };
        Kind kind = Kind::Null;
        int index = 0;  // the parameter's number
        qint64 integer = 0;
        double real = 0;
        QByteArray bytes;  // text (UTF-8) or blob
    };
    struct Statement {
        QString sql;
        QString what;  // names the write in a failure's message
    };
    // One execution of a statement with the values [previous run's end, end).
    struct Run {
        int statement = 0;
        size_t valuesEnd = 0;
        // A kept total: dropped when the file was written otherwise, and its
        // failure is not the step's.
        bool keptTotal = false;
    };
    std::vector<Statement> statements;
    std::vector<Value> values;
    std::vector<Run> runs;
    // The changed pages go to the log after the step (uncommitted).
    bool flushAfter = false;
    // The connection's change count the kept totals expect before the step:
    // kAsLeft (as the previous step left it), a count, or kUnchecked.
    static constexpr qint64 kUnchecked = -2;
    static constexpr qint64 kAsLeft = -1;
    qint64 expectedChanges = kUnchecked;
};

// How many queued steps a writer has not yet written (or dropped), the one
// being written included, for a thread other than the owning one that waits
// while too many are behind. Shared: it outlives its writer and store.
class HeldStepsProgress {
public:
    int unfinished() const;
    // Until at most `most` steps are unfinished, or the time is up: whether
    // they are.
    bool waitUntilAtMost(int most, double seconds) const;

private:
    friend class HeldStepWriter;
    void add(int steps);
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    int m_unfinished = 0;  // guarded by m_mutex
};

class HeldStepWriter {
public:
    // A writer on the connection db, which it uses only while a step runs.
    explicit HeldStepWriter(sqlite3* db);
    // Waits for the queued steps, ends the worker and finalizes its statements.
    ~HeldStepWriter();
    HeldStepWriter(const HeldStepWriter&) = delete;
    HeldStepWriter& operator=(const HeldStepWriter&) = delete;

    void queue(std::unique_ptr<HeldWriteStep> step);
    // Steps queued and not yet written (or dropped).
    bool isBusy() const { return m_unfinished.load(std::memory_order_acquire) > 0; }
    std::shared_ptr<const HeldStepsProgress> progress() const { return m_progress; }
    // Until every queued step has been written or dropped.
    void wait();
    // A step failed; known without waiting.
    bool hasFailed() const { return m_failed.load(std::memory_order_acquire); }
    // Waits, then answers the failure (none when every step was written) and forgets it.
    std::optional<Error> takeFailure();
    // The connection was written otherwise between steps that carry totals.
    bool sawOtherWrites() const { return m_otherWrites.load(std::memory_order_acquire); }
    // Waits, then answers sawOtherWrites and forgets it.
    bool takeOtherWrites();
    // The change count after the last step written (after wait).
    qint64 changesAfterSteps() const { return m_changesAfter; }

private:
    void work();
    // Frees the spent steps (owning thread).
    void freeSpent();
    bool write(const HeldWriteStep& step, Error* error);
    bool exec(const char* sql, Error* error);
    bool run(const QString& sql, Error* error);
    sqlite3_stmt* statementFor(const QString& sql, Error* error);

    sqlite3* m_db;
    std::mutex m_mutex;
    std::condition_variable m_queued;
    std::condition_variable m_idle;
    std::deque<std::unique_ptr<HeldWriteStep>> m_queue;  // guarded by m_mutex
    // Steps written (or dropped), freed on the owning thread when it next
    // queues, or as it waits: the worker, which the held save waits for, spends
    // its time on the file only, and the values go back to the allocator
    // of the thread that made them. Guarded by m_mutex.
    std::vector<std::unique_ptr<HeldWriteStep>> m_spent;
    bool m_stopping = false;                              // guarded by m_mutex
    std::atomic<int> m_unfinished{0};
    std::atomic<bool> m_failed{false};
    Error m_failure;  // written by the worker before m_failed, read after wait
    std::atomic<bool> m_otherWrites{false};
    qint64 m_changesAfter = -1;  // written by the worker, read after wait
    std::shared_ptr<HeldStepsProgress> m_progress = std::make_shared<HeldStepsProgress>();
    // The worker's own prepared statements (it never shares the owning
    // thread's cache, which that thread resets at will).
    QHash<QString, sqlite3_stmt*> m_statements;
    std::thread m_thread;
};
