#include "platform/store/RowsReadAhead.h"

#include "platform/foundation/LogSink.h"
#include "platform/foundation/MainThread.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/SqlTranslator.h"
#include "platform/store/StoreRows.h"

#include <algorithm>
#include <atomic>
#include <sched.h>
#include <sqlite3.h>
#include <system_error>

namespace {

// Steps read before the owning thread reaches them: enough that it never
// waits while the worker keeps up, few enough that what waits stays small.
constexpr size_t kStepsAhead = 6;
// Rows kept to be read into again, about what a step reads.
constexpr size_t kUnusedRowsKept = 4096;
// Workers, each with a connection of its own, taking the steps in turn: two
// where the program has two cores (one more would only take turns with the
// owning thread), three where it has more. None on one core: the owning
// thread would wait for rows it reads as fast itself.
size_t readersForCores()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    const int n = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1;
    return n <= 1 ? 0 : n <= 3 ? 2 : 3;
}

std::atomic<size_t> gAnswersTaken{0};

} // namespace

size_t RowsReadAhead::answersTakenInProcess()
{
    return gAnswersTaken.load();
}

const std::vector<StoredRow>& RowsReadAhead::Reader::read(const StoreQuery& query)
{
    static const std::vector<StoredRow> kNone;
    if (m_failed || query.table < 0 || size_t(query.table) >= m_model->tables().size())
        return kNone;
    const QString sql = ManagedObjectContext::rowsSql(*m_model, PersistentStore::selectListOf(*m_model, query.table, QStringLiteral("t0")),
                                                      query.table, query.where, query.orderLimit, false);
    sqlite3_stmt*& st = m_statements[sql];
    if (!st) {
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v3(m_db, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
            logMessage("Store", LogLevel::Warning, "Reading ahead stopped: %@", QString::fromUtf8(sqlite3_errmsg(m_db)));
            m_failed = true;
            return kNone;
        }
    }
    for (size_t i = 0; i < query.binds.size(); ++i)
        storesql::bindValue(st, int(i + 1), query.binds[i]);
    std::vector<StoredRow> rows;
    rows.reserve(query.binds.size());
    // Only a table some held row is in is looked up row by row.
    const bool mayHoldRows = size_t(query.table) < m_heldTables.size() && m_heldTables[size_t(query.table)];
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        // A row given back keeps its room for the values and links.
        StoredRow row;
        if (!m_unused.empty()) {
            row = std::move(m_unused.back());
            m_unused.pop_back();
        }
        row.pk = sqlite3_column_int64(st, 0);
        row.entity = m_store->entityIndexForStoredId(sqlite3_column_int(st, 1));
        row.hasValues = !mayHoldRows || !m_held->count({query.table, row.pk});
        if (row.entity >= 0) {
            ManagedObjectContext::readStoredRow(*m_store, *m_model->entities()[size_t(row.entity)], st, row, row.hasValues);
        } else {
            row.values.clear();
            row.toOne.clear();
        }
        rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) {
        logMessage("Store", LogLevel::Warning, "Reading ahead stopped: %@", QString::fromUtf8(sqlite3_errmsg(m_db)));
        m_failed = true;
    }
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    if (m_failed)
        return kNone;
    m_answers.emplace_back(query, std::move(rows));
    return m_answers.back().second;
}

RowsReadAhead::RowsReadAhead(ManagedObjectContext& context, size_t steps, Plan plan, const std::vector<ObjectID>& mayBeHeld)
    : m_context(&context), m_store(context.persistentStore()), m_steps(steps), m_plan(std::move(plan))
{
    if (!m_store || m_store->isReadOnly() || steps == 0 || context.m_readAhead)
        return;
    auto held = std::make_shared<std::unordered_map<std::pair<int, qint64>, StoredRow, RowKeyHash>>();
    held->reserve(mayBeHeld.size());
    std::vector<bool> heldTables(context.model().tables().size(), false);
    for (const ObjectID& id : mayBeHeld)
        if (const ManagedObjectPtr* o = context.m_registered.find(id)) {
            held->emplace(std::pair<int, qint64>{id.table, id.pk}, StoreRows::heldRowOf(**o));
            if (id.table >= 0 && size_t(id.table) < heldTables.size())
                heldTables[size_t(id.table)] = true;
        }
    // Nothing of this connection's may be unsaved: the workers read what
    // others see.
    m_start = m_store->contentStamp();
    if (!m_start.settled || m_start.inTransaction)
        return;
    // Taken before the workers' read transactions begin: the same stamp
    // later means nothing was committed in between, so they read this content.
    const size_t count = std::min(readersForCores(), steps);
    if (count == 0)
        return;
    for (size_t i = 0; i < count; ++i) {
        auto reader = std::make_unique<Reader>();
        reader->m_held = held;
        reader->m_heldTables = heldTables;
        reader->m_model = context.modelPtr();
        reader->m_store = m_store;
        m_readers.push_back(std::move(reader));
    }
    m_ended.assign(count, false);
    try {
        for (size_t i = 0; i < count; ++i)
            m_workers.push_back(std::make_unique<platform::WorkerBeside>([this, i] { work(i); }));
    } catch (const std::system_error&) {
        // The workers started end at once.
        stop();
        m_workers.clear();
        return;
    }
    m_trusted = true;
    context.m_readAhead = this;
}

RowsReadAhead::~RowsReadAhead()
{
    stop();
    m_workers.clear();
    if (m_context && m_context->m_readAhead == this)
        m_context->m_readAhead = nullptr;
}

void RowsReadAhead::stop()
{
    m_trusted = false;
    std::lock_guard lock(m_mutex);
    m_stopping = true;
    m_ready.clear();
    m_changed.notify_all();
}

void RowsReadAhead::work(size_t worker)
{
    Reader& reader = *m_readers[worker];
    // The connection is opened here: the owning thread does not wait for it.
    Error error;
    sqlite3* db = reader.m_db = m_store->openReaderConnection(&error);
    if (!db)
        logMessage("Store", LogLevel::Info, "Rows are read on the main thread only: %@", error.message);
    // One read transaction: every step reads the same content.
    bool reading = db && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    for (size_t step = worker; reading && step < m_steps; step += m_readers.size()) {
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_stopping || step < m_reached + kStepsAhead; });
            if (m_stopping)
                break;
        }
        std::vector<std::vector<StoredRow>> spent;
        {
            std::lock_guard lock(m_mutex);
            spent.swap(m_spent);
        }
        // The rows the owning thread used are read into again (their
        // values were taken; what is left goes here, on the thread that
        // made it), up to a step's worth.
        for (auto& rows : spent)
            for (StoredRow& row : rows) {
                if (reader.m_unused.size() >= kUnusedRowsKept)
                    break;
                row.values.clear();
                reader.m_unused.push_back(std::move(row));
            }
        spent.clear();
        reader.m_answers.clear();
        m_plan(reader, step);
        if (reader.m_failed)
            break;
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            break;
        m_ready[step] = std::move(reader.m_answers);
        m_changed.notify_all();
    }
    reader.m_answers.clear();
    reader.m_unused.clear();
    for (auto& [sql, st] : reader.m_statements)
        sqlite3_finalize(st);
    reader.m_statements.clear();
    if (db) {
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close_v2(db);
    }
    reader.m_db = nullptr;
    std::lock_guard lock(m_mutex);
    m_ended[worker] = true;
    m_changed.notify_all();
}

bool RowsReadAhead::stillTrusted()
{
    if (!m_trusted)
        return false;
    if (!m_context || !m_store->contentStamp().sameAs(m_start)) {
        logMessage("Store", LogLevel::Info, "The store changed while rows were read ahead: the rest is read on the main thread");
        stop();
        return false;
    }
    return true;
}

void RowsReadAhead::reach(size_t step)
{
    if (!stillTrusted())
        return;
    std::unique_lock lock(m_mutex);
    m_current = step;
    m_reached = step;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_ready.count(step) || m_ended[step % m_readers.size()] || m_stopping; });
}

bool RowsReadAhead::isRead(size_t step)
{
    if (!m_trusted)
        return true;
    std::lock_guard lock(m_mutex);
    return m_ready.count(step) || m_ended[step % m_readers.size()] || m_stopping;
}

void RowsReadAhead::giveBack(std::vector<StoredRow>&& rows)
{
    std::lock_guard lock(m_mutex);
    if (!m_stopping)
        m_spent.push_back(std::move(rows));
}

void RowsReadAhead::leave(size_t step)
{
    std::lock_guard lock(m_mutex);
    m_ready.erase(step);
}

std::optional<std::vector<StoredRow>> RowsReadAhead::take(const StoreQuery& query)
{
    if (!m_trusted)
        return std::nullopt;
    std::vector<StoredRow> rows;
    {
        std::lock_guard lock(m_mutex);
        auto ready = m_ready.find(m_current);
        if (ready == m_ready.end())
            return std::nullopt;
        auto& answers = ready->second;
        auto found = std::find_if(answers.begin(), answers.end(), [&](const auto& a) { return a.first == query; });
        if (found == answers.end())
            return std::nullopt;
        rows = std::move(found->second);
        answers.erase(found);
    }
    // The content must still be the one read, now that it is used.
    if (!stillTrusted())
        return std::nullopt;
    ++m_taken;
    ++gAnswersTaken;
    return rows;
}
