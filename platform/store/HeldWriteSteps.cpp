/*
 * Carries each queued save from the owning thread to the worker and back. A step goes into m_queue
 * under m_mutex, the worker takes it out and writes it, and the emptied shell returns through
 * m_spent so the owning thread frees it. m_failure and m_changesAfter have no lock of their own:
 * the worker sets them before it lowers m_unfinished, and they are read after wait has seen that
 * count at zero. m_progress keeps a second count under its own mutex for threads that must not
 * touch the writer.
 */
#include "platform/store/HeldWriteSteps.h"

#include "platform/store/PersistentStore.h"

#include <chrono>
#include <sqlite3.h>
#include <utility>

int HeldStepsProgress::unfinished() const
{
    std::lock_guard lock(m_mutex);
    return m_unfinished;
}

bool HeldStepsProgress::waitUntilAtMost(int most, double seconds) const
{
    std::unique_lock lock(m_mutex);
    // The predicate's last value is the answer, so a count that drops just as the time runs out
    // still gives true, and 0 seconds merely tests it.
    return m_changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return m_unfinished <= most; });
}

void HeldStepsProgress::add(int steps)
{
    {
        std::lock_guard lock(m_mutex);
        m_unfinished += steps;
    }
    // Notified after the lock is gone, so a woken waiter does not stop at once on the same mutex.
    m_changed.notify_all();
}

HeldStepWriter::HeldStepWriter(sqlite3* db) : m_db(db)
{
    // Started in the body, when every member the worker uses has been initialized.
    m_thread = std::thread([this] { work(); });
}

HeldStepWriter::~HeldStepWriter()
{
    {
        // Set under the mutex: otherwise the worker could test its condition, miss the change and
        // the notification, and sleep on while join waits.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_queued.notify_all();
    // The worker leaves only with an empty queue, so steps still queued are written or dropped
    // first. After the join nobody else touches m_spent or the statements, and no lock is needed.
    m_thread.join();
    m_spent.clear();
    for (sqlite3_stmt* st : std::as_const(m_statements))
        sqlite3_finalize(st);
}

void HeldStepWriter::queue(std::unique_ptr<HeldWriteStep> step)
{
    // Declared outside the locked block: the old steps are destroyed on return, after the worker
    // has been woken and without holding m_mutex.
    std::vector<std::unique_ptr<HeldWriteStep>> spent;
    {
        std::lock_guard lock(m_mutex);
        // Raised under the same lock that publishes the step, so the worker cannot lower the count
        // for a step not yet counted.
        m_unfinished.fetch_add(1, std::memory_order_relaxed);
        m_queue.push_back(std::move(step));
        spent.swap(m_spent);
    }
    m_progress->add(1);
    m_queued.notify_one();
}

void HeldStepWriter::wait()
{
    // The steps written meanwhile are freed as they come: freeing the
    // hundreds that a long wait leaves after the last one would hold the
    // owning thread that much longer.
    for (bool idle = false; !idle;) {
        std::vector<std::unique_ptr<HeldWriteStep>> spent;
        std::unique_lock lock(m_mutex);
        // Wakes for each batch of spent steps as well as for the end; idle is then read under the
        // same lock as the swap, so the round that sees zero also takes the last step.
        m_idle.wait(lock, [this] { return m_unfinished.load(std::memory_order_acquire) == 0 || !m_spent.empty(); });
        idle = m_unfinished.load(std::memory_order_acquire) == 0;
        spent.swap(m_spent);
        // Unlocked before spent is destroyed at the end of the round, so the worker can hand over
        // its next step meanwhile.
        lock.unlock();
    }
}

void HeldStepWriter::freeSpent()
{
    std::vector<std::unique_ptr<HeldWriteStep>> spent;
    {
        std::lock_guard lock(m_mutex);
        spent.swap(m_spent);
    }
}

std::optional<Error> HeldStepWriter::takeFailure()
{
    // With the worker idle, m_failure cannot change while it is moved out. Clearing m_failed lets
    // steps queued from now on be written again.
    wait();
    if (!m_failed.load(std::memory_order_acquire))
        return std::nullopt;
    m_failed.store(false, std::memory_order_relaxed);
    return std::exchange(m_failure, Error());
}

bool HeldStepWriter::takeOtherWrites()
{
    wait();
    return m_otherWrites.exchange(false, std::memory_order_acq_rel);
}

void HeldStepWriter::work()
{
    for (;;) {
        std::unique_ptr<HeldWriteStep> step;
        {
            std::unique_lock lock(m_mutex);
            m_queued.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            // Stopping alone does not end the loop: while steps remain, the condition holds and
            // they are taken one by one.
            if (m_queue.empty())
                return;
            step = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // After a failure the held save is lost: the steps after it are not written.
        if (!m_failed.load(std::memory_order_relaxed)) {
            Error error;
            if (!write(*step, &error)) {
                m_failure = error;
                m_failed.store(true, std::memory_order_release);
            }
        }
        {
            std::lock_guard lock(m_mutex);
            // Handing the step back and lowering the count form one locked change; wait relies on
            // that to free the last step before it returns.
            m_spent.push_back(std::move(step));
            m_unfinished.fetch_sub(1, std::memory_order_release);
        }
        m_idle.notify_all();
        m_progress->add(-1);
    }
}

bool HeldStepWriter::exec(const char* sql, Error* error)
{
    char* message = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &message);
    if (rc == SQLITE_OK)
        return true;
    if (error)
        *error = Error(StoreErrorDomain, StoreErrorSave, message ? QString::fromUtf8(message) : QString::number(rc));
    // The message belongs to SQLite and has been copied into the error by now; freeing null does
    // nothing.
    sqlite3_free(message);
    return false;
}

// A statement without values, prepared once: parsing the savepoint's
// statements again for every step is a step's own cost.
bool HeldStepWriter::run(const QString& sql, Error* error)
{
    sqlite3_stmt* st = statementFor(sql, error);
    if (!st)
        return false;
    const int rc = sqlite3_step(st);
    // Reset at once so the cached statement can run again; SQLite still reports the step's error
    // message afterwards.
    sqlite3_reset(st);
    if (rc == SQLITE_DONE)
        return true;
    if (error)
        *error = Error(StoreErrorDomain, StoreErrorSave, QString::fromUtf8(sqlite3_errmsg(m_db)));
    return false;
}

sqlite3_stmt* HeldStepWriter::statementFor(const QString& sql, Error* error)
{
    if (sqlite3_stmt* st = m_statements.value(sql))
        return st;
    sqlite3_stmt* st = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v3(m_db, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
        if (error)
            *error = Error(StoreErrorDomain, StoreErrorSave, QString::fromUtf8(sqlite3_errmsg(m_db)));
        // A statement that failed to prepare is not cached, so a later step tries it afresh.
        sqlite3_finalize(st);
        return nullptr;
    }
    m_statements.insert(sql, st);
    return st;
}

// The savepoint and its end are those of a save on the owning thread; so are
// the failure's words.
bool HeldStepWriter::write(const HeldWriteStep& step, Error* error)
{
    // SQLite's total counts rows changed through this connection, those changed by triggers
    // included. If a step left it at 123 and the next one, marked kAsLeft, finds 124, one row was
    // changed in between.
    if (step.expectedChanges != HeldWriteStep::kUnchecked) {
        const qint64 expected = step.expectedChanges == HeldWriteStep::kAsLeft ? m_changesAfter : step.expectedChanges;
        if (sqlite3_total_changes64(m_db) != expected)
            m_otherWrites.store(true, std::memory_order_release);
    }
    // Read after the check above, so a mismatch found just now already drops this step's own
    // totals.
    const bool keepTotals = !m_otherWrites.load(std::memory_order_relaxed);
    if (!run(QStringLiteral("SAVEPOINT held_step"), error))
        return false;
    std::vector<sqlite3_stmt*> statements(step.statements.size(), nullptr);
    // One cursor runs through the values of all runs: with ends 3 and 5, the first run binds
    // values 0 to 2 and the second 3 and 4. A skipped run must still move it to its end, or the
    // next run would bind the wrong values.
    size_t value = 0;
    bool written = true;
    for (const HeldWriteStep::Run& run : step.runs) {
        if (run.keptTotal && !keepTotals) {
            value = run.valuesEnd;
            continue;
        }
        // A reference into the list, so later runs of the same statement skip the lookup by SQL
        // text.
        sqlite3_stmt*& st = statements[size_t(run.statement)];
        if (!st && !(st = statementFor(step.statements[size_t(run.statement)].sql, run.keptTotal ? nullptr : error))) {
            if (run.keptTotal) {
                value = run.valuesEnd;
                continue;
            }
            written = false;
            break;
        }
        for (; value < run.valuesEnd; ++value) {
            const HeldWriteStep::Value& v = step.values[value];
            switch (v.kind) {
            case HeldWriteStep::Value::Kind::Null:
                sqlite3_bind_null(st, v.index);
                break;
            case HeldWriteStep::Value::Kind::Integer:
                sqlite3_bind_int64(st, v.index, v.integer);
                break;
            case HeldWriteStep::Value::Kind::Real:
                sqlite3_bind_double(st, v.index, v.real);
                break;
            case HeldWriteStep::Value::Kind::Text:
                // SQLITE_STATIC makes no copy: the bytes must stay in the step until the bindings
                // are cleared below.
                sqlite3_bind_text64(st, v.index, v.bytes.constData(), sqlite3_uint64(v.bytes.size()), SQLITE_STATIC, SQLITE_UTF8);
                break;
            case HeldWriteStep::Value::Kind::Blob:
                sqlite3_bind_blob64(st, v.index, v.bytes.constData(), sqlite3_uint64(v.bytes.size()), SQLITE_STATIC);
                break;
            }
        }
        // A returned row also counts as failure, so a step's statements must be ones that yield
        // none.
        if (sqlite3_step(st) != SQLITE_DONE) {
            // Some failures (a full disk, an I/O error) end the whole
            // transaction: nothing after them may be written outside it.
            if (run.keptTotal && !sqlite3_get_autocommit(m_db)) {
                // As on the owning thread: the file keeps one total fewer.
                sqlite3_reset(st);
                continue;
            }
            if (error)
                *error = Error(StoreErrorDomain, StoreErrorSave,
                               step.statements[size_t(run.statement)].what + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(m_db)));
            sqlite3_reset(st);
            written = false;
            break;
        }
        sqlite3_reset(st);
    }
    // The values are the step's, which ends here: no statement keeps them.
    for (sqlite3_stmt* st : statements)
        if (st)
            sqlite3_clear_bindings(st);
    if (!written || !run(QStringLiteral("RELEASE held_step"), error)) {
        // ROLLBACK TO undoes the changes but leaves the savepoint open; RELEASE then removes it.
        // No error is passed, so the first failure's message stays.
        exec("ROLLBACK TO held_step; RELEASE held_step", nullptr);
        return false;
    }
    if (step.flushAfter)
        sqlite3_db_cacheflush(m_db);
    m_changesAfter = sqlite3_total_changes64(m_db);
    return true;
}
