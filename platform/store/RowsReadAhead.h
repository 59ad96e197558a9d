#pragma once
// Rows of the store read on workers, each over a read-only connection of its
// own, ahead of the owning thread's reads of them. A long read done in steps
// (a change of many transactions reads them a few hundred at a time before it
// changes any) has its next steps' queries answered while the owning thread
// makes objects of the rows of the step it is at.
//
// An answer serves exactly the query it was read for (table, condition,
// bound values, order), once, and only while the file's content is provably
// the one the workers read: the content stamp taken before they began their
// read transactions must still be the store's, settled, when the owning
// thread takes the answer. The rows are then exactly those the owning
// thread's own statement would step. Any other query, or any query once the
// store was written (by this program or another), is read by the owning
// thread as before, and the workers stop.
#include "platform/store/ObjectTable.h"
#include "platform/store/PersistentStore.h"

#include <QString>
#include <QVariant>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

class ManagedObjectContext;
namespace platform {
class WorkerBeside;
}
struct sqlite3;
struct sqlite3_stmt;

struct RowKeyHash {
    size_t operator()(const std::pair<int, qint64>& k) const { return std::hash<qint64>()(k.second * 131 + k.first); }
};

// A query for the rows of one table, as the context's fetch takes it.
struct StoreQuery {
    int table = -1;
    QString where;
    std::vector<QVariant> binds;
    QString orderLimit;
    bool operator==(const StoreQuery& other) const = default;
};

// One stored row read into values, before it becomes an object.
struct StoredRow {
    struct Link {
        qint64 pk = 0;
        int entity = -1;  // model entity index; -1: none, or a kind the model does not know
        bool null = true;
        bool resolved = false;  // a held object's link to an object in memory
    };
    qint64 pk = 0;
    int entity = -1;               // model entity index; -1: a kind the model does not know
    std::vector<QVariant> values;  // by attribute slot; none for a row whose object was held
    std::vector<Link> toOne;       // by to-one slot
    bool hasValues = true;
};

class RowsReadAhead {
public:
    // What a plan's step reads, on a worker.
    class Reader {
    public:
        // Reads the query's rows, in SQLite's order, and keeps them as the
        // answer to that query for the step being read (they stay where
        // they are until the step ends). Empty, and the worker stops before
        // the step is answered, when the query fails.
        const std::vector<StoredRow>& read(const StoreQuery& query);
        const ManagedObjectModel& model() const { return *m_model; }
        int storedEntityId(int entityIndex) const { return m_store->storedEntityId(entityIndex); }
        // An object of mayBeHeld that the context held at the start, as a
        // row without values with its links as they were in memory.
        const StoredRow* heldRow(int table, qint64 pk) const
        {
            const auto found = m_held->find({table, pk});
            return found != m_held->end() ? &found->second : nullptr;
        }

    private:
        friend class RowsReadAhead;
        // Rows whose objects the context held at the start (table, row
        // key): their values are not read.
        std::shared_ptr<const std::unordered_map<std::pair<int, qint64>, StoredRow, RowKeyHash>> m_held;
        // By table: whether any row of m_held is in it.
        std::vector<bool> m_heldTables;
        // Rows given back, read into again.
        std::vector<StoredRow> m_unused;
        std::shared_ptr<const ManagedObjectModel> m_model;
        std::shared_ptr<PersistentStore> m_store;
        sqlite3* m_db = nullptr;
        std::map<QString, sqlite3_stmt*> m_statements;
        std::deque<std::pair<StoreQuery, std::vector<StoredRow>>> m_answers;
        bool m_failed = false;
    };
    // Reads step `step` of the plan's steps through the reader.
    using Plan = std::function<void(Reader& reader, size_t step)>;

    // Starts reading the plan's steps, in order, a few ahead of the owning
    // thread, and answers the context's fetches with them from then on.
    // Of the rows named in mayBeHeld, those whose objects the context holds
    // now are read without their values (a fetch keeps the object it holds;
    // an answer with such a row whose object has gone since is not used),
    // and the plan sees them as they are in memory (heldRow).
    // Reads nothing when the store is being written now or holds unsaved
    // rows of this connection's, or the program has one core; a worker
    // whose connection cannot be opened leaves its steps to the owning
    // thread. Owning thread.
    RowsReadAhead(ManagedObjectContext& context, size_t steps, Plan plan, const std::vector<ObjectID>& mayBeHeld = {});
    // Stops the workers and waits for them; the context reads by itself again.
    ~RowsReadAhead();
    RowsReadAhead(const RowsReadAhead&) = delete;
    RowsReadAhead& operator=(const RowsReadAhead&) = delete;

    // Before the owning thread's step: waits until a worker has read it,
    // unless the store was written since the start (then nothing more is
    // answered) or that worker stopped.
    void reach(size_t step);
    // Whether reach(step) would go on at once.
    bool isRead(size_t step);
    // After the step: what it did not take is let go.
    void leave(size_t step);
    // The answer to the query in the step reached, if a worker read it and
    // the content is still the one it read; taken once.
    std::optional<std::vector<StoredRow>> take(const StoreQuery& query);
    // Rows taken and used: a worker lets go of them (they were made there).
    void giveBack(std::vector<StoredRow>&& rows);

    bool isAnswering() const { return m_trusted; }
    size_t answersTaken() const { return m_taken; }
    // Answers taken by every read-ahead of the process so far (for tests).
    static size_t answersTakenInProcess();

private:
    friend class ManagedObjectContext;
    void work(size_t worker);
    bool stillTrusted();
    void stop();

    ManagedObjectContext* m_context;
    std::shared_ptr<PersistentStore> m_store;
    PersistentStore::ContentStamp m_start;
    bool m_trusted = false;
    size_t m_taken = 0;
    size_t m_current = 0;
    const size_t m_steps;
    Plan m_plan;
    std::vector<std::unique_ptr<Reader>> m_readers;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Guarded by m_mutex.
    size_t m_reached = 0;  // the owning thread's step
    bool m_stopping = false;
    std::vector<bool> m_ended;  // by worker
    std::vector<std::vector<StoredRow>> m_spent;
    std::map<size_t, std::deque<std::pair<StoreQuery, std::vector<StoredRow>>>> m_ready;
    std::vector<std::unique_ptr<platform::WorkerBeside>> m_workers;
};
