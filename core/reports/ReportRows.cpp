#include "core/reports/ReportRows.h"

#include "core/foundation/Logging.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/Payee.h"
#include "core/model/Tag.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionCodes.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "core/reports/CustomReport.h"
#include "core/reports/ReportGenerators.h"
#include "core/reports/ReportGeneratorSupport.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"
#include "platform/store/SqlTranslator.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <sqlite3.h>
#include <tuple>
#include <unordered_set>

namespace {

std::atomic<bool> gEnabled{true};
std::atomic<unsigned> gReads{0};
thread_local const ReportRows::SharedRead* tSharedRead = nullptr;

using Kind = ReportRows::Kind;
using Row = ReportRows::Row;
using List = ReportRows::List;

// The entities whose unsaved objects the rows would not show.
const QStringList& rowEntities()
{
    static const QStringList names = {QStringLiteral("Transaction"), QStringLiteral("CategoryAssigment"), QStringLiteral("Tag"),
                                      QStringLiteral("Image"), QStringLiteral("TransactionBudgetLink")};
    return names;
}

bool holdsUnsavedRows(const ManagedObjectContext& context)
{
    std::vector<const EntityDescription*> kinds;
    for (const QString& name : rowEntities())
        if (const EntityDescription* e = context.model().entity(name))
            kinds.push_back(e);
    auto touches = [&kinds](const std::vector<ManagedObjectPtr>& objects) {
        for (const auto& o : objects)
            for (const EntityDescription* e : kinds)
                if (o && o->entity() && o->entity()->isKindOf(e))
                    return true;
        return false;
    };
    return touches(context.insertedObjects()) || touches(context.updatedObjects()) || touches(context.deletedObjects());
}


// The values of one row read by eachRow, as the column functions read them.
class RowValues {
public:
    explicit RowValues(sqlite3_value** values) : m_values(values) {}
    sqlite3_value* const* values() const { return m_values; }
    bool isNull(int col) const { return sqlite3_value_type(m_values[col]) == SQLITE_NULL; }
    int int32(int col) const { return sqlite3_value_int(m_values[col]); }
    qint64 int64(int col) const { return sqlite3_value_int64(m_values[col]); }
    double real(int col) const { return sqlite3_value_double(m_values[col]); }
    OptionalDate date(int col) const
    {
        if (isNull(col))
            return std::nullopt;
        return Date(sqlite3_value_double(m_values[col]));
    }
    // The text's bytes (null for NULL) and their count.
    const char* text(int col, size_t* size) const
    {
        if (isNull(col)) {
            *size = 0;
            return nullptr;
        }
        const char* bytes = reinterpret_cast<const char*>(sqlite3_value_text(m_values[col]));
        *size = size_t(sqlite3_value_bytes(m_values[col]));
        return bytes;
    }

private:
    sqlite3_value** m_values;
};

// TransactionsFilterWithSide::passesKindTest of a transaction of the kind.
bool kindPasses(Kind kind, bool isExpense)
{
    if (isExpense)
        return kind == Kind::Withdraw || kind == Kind::Refund || kind == Kind::TransferDeposit || kind == Kind::TransferWithdraw;
    return kind == Kind::Deposit;
}

bool isCleared(const Row& row)
{
    return row.status == qint64(TransactionStatus::Cleared);
}

using report_support::selectByGID;

// The rows already taken, marked by their place among the owner's rows.
class Seen {
public:
    explicit Seen(const Row* first, size_t count) : m_first(first), m_marks(count, false) {}
    bool insert(const Row* row)
    {
        auto mark = m_marks[size_t(row - m_first)];
        if (mark)
            return false;
        mark = true;
        return true;
    }

private:
    const Row* m_first;
    std::vector<bool> m_marks;
};

// Whether the objects rows name are among the chosen GIDs, each object's
// GID looked up once: rows name few objects, many times over.
template <typename T>
class ChosenByGID {
public:
    explicit ChosenByGID(const QStringList& gids) : m_gids(gids.begin(), gids.end()) {}
    bool has(const T* object)
    {
        return m_known.get(object, [&] { return m_gids.count(object->GID()) > 0; });
    }

private:
    std::set<QString> m_gids;
    report_support::ByObject<T, bool> m_known;
};

// A stored kind and row key as a hash key.
struct StoredKeyHash {
    size_t operator()(const std::pair<int, qint64>& k) const { return std::hash<qint64>()(k.second * 1000003 + k.first); }
};

// Values by stored kind and key, each found once: the keys met lately in
// a small table of their own (a row names a few accounts and payees over
// and over), then all of them in a hash map.
template <typename T>
class ValuesByKey {
public:
    // The value kept for the key, or null; valid until the next call.
    const T* find(int ent, qint64 pk)
    {
        Slot& slot = m_recent[slotOf(ent, pk)];
        if (slot.ent == ent && slot.pk == pk)
            return &slot.value;
        auto it = m_all.find({ent, pk});
        if (it == m_all.end())
            return nullptr;
        slot = {ent, pk, it->second};
        return &slot.value;
    }
    const T& add(int ent, qint64 pk, T value)
    {
        m_all.emplace(std::make_pair(ent, pk), value);
        Slot& slot = m_recent[slotOf(ent, pk)];
        slot = {ent, pk, std::move(value)};
        return slot.value;
    }

private:
    struct Slot {
        int ent = std::numeric_limits<int>::min();
        qint64 pk = 0;
        T value{};
    };
    static size_t slotOf(int ent, qint64 pk) { return size_t((uint64_t(pk) * 0x9E3779B97F4A7C15ull + uint64_t(ent)) >> 56); }

    std::array<Slot, 256> m_recent;
    std::unordered_map<std::pair<int, qint64>, T, StoredKeyHash> m_all;
};

// The rows of the list that keep passes, in their order, in the list's own
// room: a filter makes no new list (whose every page would be new memory).
template <typename Keep>
List keptInPlace(List rows, Keep&& keep)
{
    size_t kept = 0;
    for (const Row* r : rows)
        if (keep(r))
            rows[kept++] = r;
    rows.resize(kept);
    return rows;
}

void appendOnce(List& out, Seen& seen, const Row* row)
{
    if (seen.insert(row))
        out.push_back(row);
}

// The classes whose selection has a value form here.
bool hasValueForm(const QString& className)
{
    static const QStringList names = {
        QStringLiteral("TransactionsFilter"),
        QStringLiteral("TransactionsFilterByAccounts"),
        QStringLiteral("TransactionsFilterByAccountBalanceDisplayMode"),
        QStringLiteral("TransactionsFilterByDatesRange"),
        QStringLiteral("TransactionsFilterByTags"),
        QStringLiteral("TransactionsFilterByCategories"),
        QStringLiteral("TransactionsFilterByPayees"),
        QStringLiteral("TransactionsFilterBySpreadSheetPeriod"),
    };
    return names.contains(className);
}

} // namespace

void ReportRows::setEnabled(bool enabled)
{
    gEnabled.store(enabled);
}

bool ReportRows::isEnabled()
{
    return gEnabled.load();
}

unsigned ReportRows::readsAnswered()
{
    return gReads.load();
}

static_assert(sizeof(ReportRows::Row) == 80, "a row of a wide read is laid out in 80 bytes");
static_assert(sizeof(ReportRows::Line) == 20, "a line of a wide read is laid out in 20 bytes");

ReportRows::List ReportRows::all() const
{
    List out;
    out.reserve(m_rows.size());
    for (const Row& r : m_rows)
        out.push_back(&r);
    return out;
}

ReportRows::List ReportRows::ofAccount(const TLAccount* account) const
{
    List out;
    for (const Row& r : m_rows)
        if (r.account == account)
            out.push_back(&r);
    return out;
}

// ---------------------------------------------------------------------------
// Reading

namespace {

// Runs one statement with the bound values, calling each(row) per row.
bool runStatement(PersistentStore& store, const QString& sql, const std::vector<QVariant>& binds, const std::function<void(sqlite3_stmt*)>& each)
{
    Error error;
    sqlite3_stmt* st = store.statement(sql, &error);
    if (!st) {
        logMessage("General", LogLevel::Info, "Report rows: %@", error.message);
        return false;
    }
    for (size_t i = 0; i < binds.size(); ++i)
        storesql::bindValue(st, int(i) + 1, binds[i]);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        each(st);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) {
        logMessage("General", LogLevel::Info, "Report rows: %@", store.lastErrorMessage());
        return false;
    }
    return true;
}

// The aggregate whose arguments are the values of each row a statement
// reads (see eachRow): its step hands them to the read's callback.
constexpr char kEachRow[] = "tallora_report_row";

struct EachRowCall {
    const std::function<void(const RowValues&)>* each = nullptr;
    bool failed = false;
};
thread_local EachRowCall* tEachRow = nullptr;

void eachRowStep(sqlite3_context* context, int, sqlite3_value** values)
{
    EachRowCall* call = tEachRow;
    if (!call || call->failed)
        return;
    try {
        (*call->each)(RowValues(values));
    } catch (...) {
        call->failed = true;
        sqlite3_result_error(context, "report rows: a row could not be kept", -1);
    }
}

void eachRowFinal(sqlite3_context*) {}

// Whether the connection knows the aggregate, made known on its first use
// (replacing a function would make SQLite prepare every statement again);
// only statements of this file may call it, never a view or trigger of the
// store.
bool knowsEachRow(sqlite3* db)
{
    sqlite3_stmt* probe = nullptr;
    const QByteArray sql = QByteArrayLiteral("SELECT ") + kEachRow + QByteArrayLiteral("(1)");
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &probe, nullptr) == SQLITE_OK) {
        sqlite3_finalize(probe);
        return true;
    }
    sqlite3_finalize(probe);
    return sqlite3_create_function_v2(db, kEachRow, -1, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr, nullptr, eachRowStep, eachRowFinal, nullptr) == SQLITE_OK;
}

// Runs "SELECT columns tail" with the bound values, calling each(row) per
// row with the row's values. The values reach the callback as the arguments
// of an aggregate, from inside the statement's own step: no row comes back
// through sqlite3_step and no value is read through a column function (each
// of which takes the connection's lock): about a third less work per row
// read for the rows and lines below. The rows come in the order of the scan the
// statement makes, so tail has no ORDER BY: a caller wanting rows in an
// order names a scan that gives it (a table's NOT INDEXED scan is in
// row-key order, an index's in the index's).
bool eachRow(PersistentStore& store, const QString& columns, const QString& tail, const std::vector<QVariant>& binds,
             const std::function<void(const RowValues&)>& each)
{
    sqlite3* db = store.db();
    if (!db || !knowsEachRow(db)) {
        logMessage("General", LogLevel::Info, "Report rows: %@", store.lastErrorMessage());
        return false;
    }
    EachRowCall call;
    call.each = &each;
    EachRowCall* const outer = tEachRow;
    tEachRow = &call;
    const bool ran = runStatement(store, QStringLiteral("SELECT ") + QLatin1String(kEachRow) + QLatin1Char('(') + columns + QStringLiteral(") ") + tail,
                                  binds, [](sqlite3_stmt*) {});
    tEachRow = outer;
    return ran && !call.failed;
}

// The test that column holds one of the stored kind numbers, kept off any
// index ("+"): one comparison per kind, which costs SQLite less per row than
// a list of more than two (probed as a table of its own).
QString anyOfKinds(const QString& column, const QStringList& ids)
{
    QStringList tests;
    for (const QString& id : ids)
        tests << QLatin1Char('+') + column + QStringLiteral(" = ") + id;
    return QLatin1Char('(') + tests.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}

} // namespace

ReportRows::SharedRead::SharedRead(CustomReport& report, std::shared_ptr<ReportRows> rows)
    : m_outer(tSharedRead), m_context(report.managedObjectContext()), m_user(report.user().get()), m_from(report.fromDate()), m_to(report.toDate()),
      m_rows(std::move(rows))
{
    tSharedRead = this;
}

ReportRows::SharedRead::~SharedRead()
{
    tSharedRead = m_outer;
}

std::shared_ptr<ReportRows> ReportRows::readForReport(CustomReport& report, Use use, Lines lines, Side side, DisplayModes modes)
{
    if (!isEnabled() || report.includeSheduledTransactions())
        return nullptr;
    auto user = report.user();
    ManagedObjectContext* context = report.managedObjectContext();
    if (!user || !context || !context->persistentStore() || holdsUnsavedRows(*context))
        return nullptr;
    const OptionalDate from = report.fromDate(), to = report.toDate();
    if (const SharedRead* shared = tSharedRead;
        shared && shared->m_rows && shared->m_context == context && shared->m_user == user.get() && shared->m_from == from && shared->m_to == to &&
        (shared->m_rows->m_hasLines || lines == Lines::Skip || (lines == Lines::Late && shared->m_rows->m_linesLate)) &&
        (shared->m_rows->m_side == Side::Both || shared->m_rows->m_side == side) &&
        (!shared->m_rows->m_followsModes || modes == DisplayModes::Followed))
        return shared->m_rows;
    auto rows = std::make_shared<ReportRows>();
    rows->m_context = context;
    rows->m_sumsOnly = use != Use::Rows && use != Use::Listed;
    rows->m_textsLate = use == Use::Listed;
    rows->m_hasTags = use != Use::Sums;
    // Rows shown in a report list their categories: those listed alone may
    // read them late.
    rows->m_linesLate = use == Use::Listed && lines == Lines::Late;
    rows->m_hasLines = !rows->m_linesLate && (!rows->m_sumsOnly || lines != Lines::Skip);
    rows->m_side = side;
    rows->m_from = from;
    rows->m_to = to;
    if (const auto shown = report.transactionsRootGroup(); shown && !rows->m_sumsOnly)
        for (const TransactionsGroup* g : shown->allGroups())
            if (const ReportRowTablePtr& t = g->rowTable();
                t && std::none_of(rows->m_shownTables.begin(), rows->m_shownTables.end(), [&t](const auto& w) { return w.lock() == t; }))
                rows->m_shownTables.push_back(t);
    const auto accounts = user->accounts();
    // As the date-range filter: no dates or no accounts select nothing.
    if (!from || !to || accounts.empty())
        return rows;
    const EntityDescription* entity = context->model().entity(Transaction::entityName());
    if (!entity || entity->familyTables().size() != 1)
        return nullptr;
    // The dates in SQL, along the date index; the accounts are tested on
    // each row read (as the store's object match: row key and kind), since
    // a condition per account keeps SQLite off the date index.
    const Predicate p = Predicate::compare(QStringLiteral("date"), Predicate::Ge, *from) && Predicate::compare(QStringLiteral("date"), Predicate::Lt, *to);
    std::vector<QVariant> binds;
    SqlTranslator translator(*context->persistentStore(), binds);
    const QString condition = translator.translate(p, entity, QStringLiteral("t0"));
    if (!translator.ok())
        return nullptr;
    std::set<std::pair<int, qint64>> chosen;
    QStringList showingAll;
    bool anyHiding = false;
    for (const auto& a : accounts)
        if (a && a->entity() && !a->objectID().isTemporary()) {
            chosen.emplace(context->persistentStore()->storedEntityId(a->entity()->index()), a->objectID().pk);
            if (a->balanceDisplayMode().value_or(0) == qint64(BalanceDisplayMode::WithUncleared))
                showingAll << QString::number(a->objectID().pk);
            else
                anyHiding = true;
        }
    // A row is left when its status reads as not cleared (as the row's
    // status is read) and its account's key is none of those that show
    // every row: the rows kept are those shown and a few that the filter
    // still drops (another table's account of the same key, a row of no
    // account of the user's).
    rows->m_followsModes = modes == DisplayModes::Followed;
    rows->m_clearedOnly = rows->m_followsModes && anyHiding && showingAll.isEmpty();
    if (rows->m_followsModes && anyHiding)
        rows->m_shownOnly = QStringLiteral(" AND (CAST(t0.\"status\" AS INTEGER) = ") + QString::number(qint64(TransactionStatus::Cleared)) +
                            (showingAll.isEmpty() ? QString() : QStringLiteral(" OR t0.\"account\" IN (") + showingAll.join(QLatin1Char(',')) + QLatin1Char(')')) +
                            QLatin1Char(')');
    if (!rows->readRows(*context, condition, binds, chosen))
        return nullptr;
    ++gReads;
    return rows;
}

bool ReportRows::readRows(ManagedObjectContext& context, const QString& condition, const std::vector<QVariant>& binds,
                          const std::set<std::pair<int, qint64>>& accounts)
{
    PersistentStore& store = *context.persistentStore();
    const ManagedObjectModel& model = context.model();
    const EntityDescription* entity = model.entity(Transaction::entityName());
    const int table = entity->familyTables().front();
    m_table = table;
    const QString tableName = storesql::quoted(model.tables()[size_t(table)].name);

    // The kind of each stored kind number, by the number (a model has few).
    std::vector<Kind> kinds;
    const std::pair<const char*, Kind> named[] = {{"WithdrawTransaction", Kind::Withdraw},
                                                  {"DepositTransaction", Kind::Deposit},
                                                  {"RefundTransaction", Kind::Refund},
                                                  {"TransferWithdrawTransaction", Kind::TransferWithdraw},
                                                  {"TransferDepositTransaction", Kind::TransferDeposit}};
    // The kinds whose kind test the side passes, with any kind made from them.
    std::vector<const EntityDescription*> sideKinds;
    for (const auto& [name, kind] : named)
        if (m_side != Side::Both && kindPasses(kind, m_side == Side::Expense))
            if (const EntityDescription* e = model.entity(QString::fromLatin1(name)))
                sideKinds.push_back(e);
    auto onSide = [&](const EntityDescription* e) {
        return m_side == Side::Both || std::any_of(sideKinds.begin(), sideKinds.end(), [e](const EntityDescription* k) { return e->isKindOf(k); });
    };
    QStringList ids;
    for (const EntityDescription* e : entity->selfAndDescendants())
        if (!e->isAbstract() && e->tableIndex() == table && onSide(e))
            ids << QString::number(store.storedEntityId(e->index()));
    if (ids.isEmpty())
        return true;
    // A transfer's other account is read in one column for both kinds (a
    // transfer out names its recipient, one in its sender): no other row
    // has any of those columns decoded. Its stored kind is read too only
    // when accounts are kept in more than one table: else the row's own
    // account's kind finds it in the same table.
    // The relationship's destination when its objects are kept in one table;
    // null when they span tables.
    auto oneTableDestination = [](const EntityDescription* e, const char* relationship) -> const EntityDescription* {
        const RelationshipDescription* r = e ? e->relationship(QString::fromLatin1(relationship)) : nullptr;
        return r && r->destination && r->destination->familyTables().size() == 1 ? r->destination : nullptr;
    };
    auto tableOf = [&](const EntityDescription* e, const char* relationship) {
        const EntityDescription* d = oneTableDestination(e, relationship);
        return d ? d->familyTables().front() : -1;
    };
    // The stored kind a related object is found with by its key alone, when
    // the objects of the relationship's destination are kept in one table
    // (any kind of that table finds it there); -1 when they span tables,
    // and the row's own column of the kind is read.
    auto oneTableKind = [&](const EntityDescription* e, const char* relationship) {
        const EntityDescription* d = oneTableDestination(e, relationship);
        return d ? store.storedEntityId(d->index()) : -1;
    };
    // The kinds the table holds, along its kind index (a few seeks): when
    // the read takes every one of them, no row is tested for its kind.
    const QString kindIndex = storesql::quoted(model.tables()[size_t(table)].name + QStringLiteral("_Z_ENT"));
    const QString firstKind = QStringLiteral("SELECT min(Z_ENT) FROM ") + tableName + QStringLiteral(" INDEXED BY ") + kindIndex;
    QStringList held;
    const bool heldRead = runStatement(store,
                                       QStringLiteral("WITH RECURSIVE k(e) AS (") + firstKind + QStringLiteral(" UNION ALL SELECT (") + firstKind +
                                           QStringLiteral(" WHERE Z_ENT > k.e) FROM k WHERE k.e IS NOT NULL LIMIT 1000) SELECT e FROM k WHERE e IS NOT NULL"),
                                       {}, [&held](sqlite3_stmt* st) { held << QString::number(sqlite3_column_int64(st, 0)); });
    const bool everyKind = heldRead && std::all_of(held.begin(), held.end(), [&ids](const QString& id) { return ids.contains(id); });
    // Otherwise the rows are tested for the kinds the read takes that the
    // table holds (no row is of another).
    QStringList asked;
    for (const QString& id : ids)
        if (!heldRead || held.contains(id))
            asked << id;
    if (asked.isEmpty())
        asked = ids;
    // The kinds' condition is kept off its index: the date index leads.
    const QString where = everyKind ? QStringLiteral(" WHERE (") + condition + QLatin1Char(')')
                                    : QStringLiteral(" WHERE ") + anyOfKinds(QStringLiteral("t0.Z_ENT"), asked) + QStringLiteral(" AND (") + condition + QLatin1Char(')');
    // Only transfers name an other account, and only the kinds the table
    // holds are asked for theirs: every row pays for each kind tested.
    const int accountTable = tableOf(entity, "account");
    bool otherInAccountTable = accountTable >= 0;
    QString otherAccount, otherAccountEnt;
    for (const auto& [name, kind] : named)
        if (const EntityDescription* e = model.entity(QString::fromLatin1(name)))
            if (const int ent = store.storedEntityId(e->index()); ent >= 0) {
                if (size_t(ent) >= kinds.size())
                    kinds.resize(size_t(ent) + 1, Kind::Other);
                kinds[size_t(ent)] = kind;
                const char* relationship = kind == Kind::TransferWithdraw ? "recipientAccount" : kind == Kind::TransferDeposit ? "senderAccount" : nullptr;
                if (relationship && asked.contains(QString::number(ent))) {
                    const QString when = QStringLiteral(" WHEN ") + QString::number(ent) + QStringLiteral(" THEN t0.\"") + QLatin1String(relationship);
                    otherAccount += when + QLatin1Char('"');
                    otherAccountEnt += when + QStringLiteral("_ent\"");
                    otherInAccountTable = otherInAccountTable && tableOf(e, relationship) == accountTable;
                }
            }
    const QString otherColumn = otherAccount.isEmpty() ? QStringLiteral("NULL") : QStringLiteral("CASE t0.Z_ENT") + otherAccount + QStringLiteral(" END");
    const QString otherEntColumn = otherAccount.isEmpty() || otherInAccountTable ? QString() : QStringLiteral("CASE t0.Z_ENT") + otherAccountEnt + QStringLiteral(" END");

    // The objects the rows name, by their stored kind and key, each looked
    // up (and cast to the type asked for) once.
    ValuesByKey<Object*> namedObjects;
    auto objectOf = [&](int ent, qint64 pk) -> Object* {
        if (pk <= 0)
            return nullptr;
        if (Object* const* known = namedObjects.find(ent, pk))
            return *known;
        Object* found = nullptr;
        const int index = store.entityIndexForStoredId(ent);
        if (index >= 0 && size_t(index) < model.entities().size())
            if (auto o = context.existingObjectWithID(ObjectID{model.entities()[size_t(index)]->tableIndex(), pk})) {
                found = o.get();
                m_held.emplace(found, std::move(o));
            }
        return namedObjects.add(ent, pk, found);
    };
    ValuesByKey<TLAccount*> accountsByKey;
    ValuesByKey<Payee*> payeesByKey;
    ValuesByKey<TLCategory*> categoriesByKey;
    auto typedOf = [&objectOf]<typename T>(ValuesByKey<T*>& cache, int ent, qint64 pk) -> T* {
        if (T* const* found = cache.find(ent, pk))
            return *found;
        return cache.add(ent, pk, dynamic_cast<T*>(objectOf(ent, pk)));
    };
    auto run = [&](const QString& sql, const std::function<void(sqlite3_stmt*)>& each) { return runStatement(store, sql, binds, each); };

    // Room for every row of the range at once (voided and other accounts'
    // included). A range holding a good part of the table is read in one
    // pass over it in row-key order, with no sort, and its lines likewise.
    size_t inRange = 0;
    qint64 lastKey = 0, firstInRange = 0, lastInRange = 0;
    bool spanRead = false;
    run(QStringLiteral("SELECT max(Z_PK) FROM ") + tableName, [&](sqlite3_stmt* st) { lastKey = sqlite3_column_int64(st, 0); });
    // A range spanning less than half of the table's dates (the first and
    // last found along the date index) likely holds less than half of its
    // rows, and then the span of their keys is asked for too: the count and
    // the span come in one pass over the index.
    double firstDate = 0, lastDate = 0;
    bool datesKnown = false;
    if (m_from && m_to)
        run(QStringLiteral("SELECT (SELECT min(\"date\") FROM ") + tableName + QStringLiteral("), (SELECT max(\"date\") FROM ") + tableName +
                QLatin1Char(')'),
            [&](sqlite3_stmt* st) {
                datesKnown = sqlite3_column_type(st, 0) != SQLITE_NULL && sqlite3_column_type(st, 1) != SQLITE_NULL;
                firstDate = sqlite3_column_double(st, 0);
                lastDate = sqlite3_column_double(st, 1);
            });
    if (datesKnown)
        m_tableDates = std::make_pair(firstDate, lastDate);
    const bool likelyNarrow = datesKnown && (m_to->timeIntervalSince1970() - m_from->timeIntervalSince1970()) * 2 < lastDate - firstDate;
    // Rows listed with their details read late, and rows read for sums
    // (whose GIDs move with them), keep nothing else in the order they are
    // read: those of a narrow range are read along the date index as they
    // come and put in row-key order here, which costs less than a pass over
    // the index for their count and key span first. Room for them is made
    // from the share of the table's dates the range spans.
    const bool byDate = likelyNarrow && (m_textsLate || m_sumsOnly);
    if (byDate) {
        // A range ending before it starts (it holds no row) shares nothing.
        const double range = m_to->timeIntervalSince1970() - m_from->timeIntervalSince1970();
        const double share = range > 0 ? std::min(range / (lastDate - firstDate), 1.0) : 0.0;
        inRange = size_t(double(std::max<qint64>(lastKey, 0)) * share * 1.25) + 64;
        spanRead = true;
    } else if (likelyNarrow) {
        run(QStringLiteral("SELECT count(*), min(t0.Z_PK), max(t0.Z_PK) FROM ") + tableName + QStringLiteral(" t0 WHERE ") + condition,
            [&](sqlite3_stmt* st) {
                inRange = size_t(sqlite3_column_int64(st, 0));
                firstInRange = sqlite3_column_int64(st, 1);
                lastInRange = sqlite3_column_int64(st, 2);
            });
        spanRead = true;
    } else if (datesKnown && m_from->timeIntervalSince1970() <= firstDate && lastDate < m_to->timeIntervalSince1970()) {
        // Every dated row is in the range: the table's own count comes
        // without a pass over the index. It counts undated rows too, and as
        // an upper bound sizes the room and chooses the way of reading as
        // well (the rows read are the same whichever way).
        run(QStringLiteral("SELECT count(*) FROM ") + tableName, [&](sqlite3_stmt* st) { inRange = size_t(sqlite3_column_int64(st, 0)); });
    } else {
        run(QStringLiteral("SELECT count(*) FROM ") + tableName + QStringLiteral(" t0 WHERE ") + condition,
            [&](sqlite3_stmt* st) { inRange = size_t(sqlite3_column_int64(st, 0)); });
    }
    // A range of less than half the table whose rows were entered in a run
    // (their keys fill most of their span) is read along the keys of that
    // span: in row-key order with no sort, touching the span's pages alone.
    if (!spanRead && inRange > 0 && qint64(inRange) * 2 < lastKey)
        run(QStringLiteral("SELECT min(t0.Z_PK), max(t0.Z_PK) FROM ") + tableName + QStringLiteral(" t0 WHERE ") + condition, [&](sqlite3_stmt* st) {
            firstInRange = sqlite3_column_int64(st, 0);
            lastInRange = sqlite3_column_int64(st, 1);
        });
    const bool keyRun = !byDate && inRange > 0 && qint64(inRange) * 2 < lastKey && lastInRange - firstInRange < qint64(inRange) * 2;
    const bool wide = !byDate && !keyRun && qint64(inRange) * 8 > lastKey;
    m_wide = wide;
    m_rows.reserve(inRange);
    m_gidsRead = !(m_sumsOnly && wide);
    if (!m_sumsOnly && !m_textsLate)
        m_kept->reserve(inRange);
    else if (m_sumsOnly && m_gidsRead) {
        m_gidBytes.reserve(inRange * 36);
        m_gidStarts.reserve(inRange + 1);
        m_gidStarts.push_back(0);
    }
    // Read for sums over the whole table, in row-key order: the range's
    // totals (totalsOfRange) are gathered on the way, voided cheques
    // included, as its own pass over the table would sum them.
    const bool gatherTotals = wide && m_sumsOnly && m_side == Side::Both && m_shownOnly.isEmpty();
    // Voided cheques are in no report: unless the totals count them, SQL
    // leaves them out by the integer their column reads as (the test the
    // row read makes when they are counted).
    const QString notVoided = gatherTotals ? QString() : QStringLiteral(" AND ifnull(CAST(t0.\"voidCheque\" AS INTEGER), 0) = 0");
    // The columns every read uses come first, in these places; then those
    // of this read alone, each column named once (a column stood in for by
    // NULL still costs SQLite a step per row).
    enum Column { kKey, kEnt, kCreated, kAmount, kDate, kStatus, kAccount, kAccountEnt, kPayee, kOther, kFixed };
    // A column that reads the same on every row the read keeps is that
    // value: the kind when the rows can be of one kind only, the status
    // when only rows reading as cleared are kept (see DisplayModes).
    const QStringList& kindsKept = everyKind ? held : asked;
    const QString kindColumn = kindsKept.size() == 1 ? kindsKept.front() : QStringLiteral("t0.Z_ENT");
    const QString statusColumn = m_clearedOnly ? QString::number(qint64(TransactionStatus::Cleared)) : QStringLiteral("t0.\"status\"");
    QString columns = QStringLiteral("t0.Z_PK, ") + kindColumn + QStringLiteral(", t0.\"objectCreationDate\", t0.\"amount\", t0.\"date\", ") + statusColumn +
                      QStringLiteral(", t0.\"account\", t0.\"account_ent\", t0.\"payee\", ") + otherColumn;
    int next = kFixed;
    auto add = [&columns, &next](const char* column) {
        columns += QStringLiteral(", t0.\"") + QLatin1String(column) + QLatin1Char('"');
        return next++;
    };
    int otherEntAt = -1;
    if (!otherEntColumn.isEmpty()) {
        columns += QStringLiteral(", ") + otherEntColumn;
        otherEntAt = next++;
    }
    const int payeeKind = oneTableKind(entity, "payee");
    const int payeeEntAt = payeeKind < 0 ? add("payee_ent") : -1;
    const int voidedAt = gatherTotals ? add("voidCheque") : -1;
    // Sums read no texts, nor do rows whose texts are read late.
    const bool details = !m_sumsOnly && !m_textsLate;
    const int gidAt = details || (m_sumsOnly && m_gidsRead) ? add("GID") : -1;
    ReportRowColumns detailsAt{};
    if (details) {
        detailsAt.GID = gidAt;
        detailsAt.desc = add("desc");
        detailsAt.notes = add("notes");
        detailsAt.fee = add("fee");
        detailsAt.flags = add("flags");
        detailsAt.checkbookNumber = add("checkbookNumber");
        detailsAt.originalCurrency = add("originalCurrency");
        detailsAt.originalAmount = add("originalAmount");
        detailsAt.originalExchangeRate = add("originalExchangeRate");
        detailsAt.markedAsNewSince = add("markedAsNewSinceDate");
    }
    using TotalsKey = std::tuple<int, qint64, int, bool, qint64, int>;
    struct TotalsGroup {
        const TLAccount* account = nullptr;
        qint64 count = 0;
        double sum = 0;
    };
    std::map<TotalsKey, TotalsGroup> totals;
    std::vector<std::pair<int, qint64>> others;
    bool textsKept = true;
    bool narrow = true;
    ValuesByKey<std::optional<TLAccount*>> countedAccounts;
    std::vector<QVariant> rowBinds = binds;
    if (keyRun) {
        rowBinds.emplace_back(firstInRange);
        rowBinds.emplace_back(lastInRange);
    }
    auto onRow = [&](const RowValues& c) {
        if (c.isNull(kAccount))
            return;
        const int accountEnt = c.int32(kAccountEnt);
        const qint64 accountKey = c.int64(kAccount);
        // Whether the row's account counts, and which it is, found once per account.
        const std::optional<TLAccount*>* counted = countedAccounts.find(accountEnt, accountKey);
        if (!counted)
            counted = &countedAccounts.add(accountEnt, accountKey,
                                           accounts.count({accountEnt, accountKey}) ? std::optional<TLAccount*>(typedOf(accountsByKey, accountEnt, accountKey))
                                                                                    : std::nullopt);
        if (!*counted)
            return;
        TLAccount* account = **counted;
        const int ent = c.int32(kEnt);
        if (gatherTotals) {
            const bool noAmount = c.isNull(kAmount);
            const double amount = noAmount ? 0.0 : c.real(kAmount);
            TotalsGroup& g = totals[TotalsKey{ent, accountKey, accountEnt, !c.isNull(kStatus), c.int64(kStatus), noAmount ? 0 : amount < 0 ? -1 : 1}];
            g.account = account;
            ++g.count;
            g.sum += amount;
        }
        if (gatherTotals && c.int64(voidedAt) != 0)
            return;
        const qint64 status = c.int64(kStatus);
        if (ent != int16_t(ent) || status != int32_t(status)) {
            narrow = false;
            return;
        }
        const qint64 key = c.int64(kKey);
        if (byDate) {
            // Kept below the table's last key until the lowest is known.
            if (key > lastKey || lastKey - key > qint64(UINT32_MAX)) {
                narrow = false;
                return;
            }
        } else {
            if (m_rows.empty())
                m_firstKey = key;
            if (key < m_firstKey || key - m_firstKey > qint64(UINT32_MAX)) {
                narrow = false;
                return;
            }
        }
        Row& r = m_rows.emplace_back();
        r.keyOffset = byDate ? uint32_t(lastKey - key) : uint32_t(key - m_firstKey);
        r.ent = int16_t(ent);
        r.kind = ent >= 0 && size_t(ent) < kinds.size() ? kinds[size_t(ent)] : Kind::Other;
        if (m_sumsOnly && m_gidsRead) {
            // The GID only settles ties of the date order: kept as read.
            size_t size = 0;
            if (const char* gid = c.text(gidAt, &size))
                m_gidBytes.append(gid, size);
            m_gidStarts.push_back(m_gidBytes.size());
        }
        r.created = c.date(kCreated);
        r.amount = c.real(kAmount);
        r.date = c.date(kDate);
        r.status = int32_t(status);
        if (details)
            textsKept = textsKept && m_kept->add(readRowDetails(c.values(), detailsAt, r.amount));
        r.account = account;
        r.payee = typedOf(payeesByKey, payeeEntAt < 0 ? payeeKind : c.int32(payeeEntAt), c.int64(kPayee));
        if (r.kind == Kind::TransferWithdraw || r.kind == Kind::TransferDeposit)
            r.setOtherAccount(typedOf(accountsByKey, otherEntAt < 0 ? accountEnt : c.int32(otherEntAt), c.int64(kOther)));
        if (r.kind == Kind::Other)
            others.emplace_back(ent, key);
    };
    const QString from = QStringLiteral(" FROM ") + tableName + (wide || keyRun ? QStringLiteral(" t0 NOT INDEXED") : QStringLiteral(" t0")) + where + notVoided +
                         m_shownOnly + (keyRun ? QStringLiteral(" AND t0.Z_PK BETWEEN ? AND ?") : QString());
    // A read over the table or a run of its keys scans it in row-key order,
    // one along the date index keeps nothing in the order it reads (see
    // byDate): both hand their rows over from inside the scan. Any other
    // asks SQLite for row-key order.
    auto cells = std::vector<sqlite3_value*>(size_t(next));
    const bool read = wide || keyRun || byDate ? eachRow(store, columns, from, rowBinds, onRow)
                                               : runStatement(store, QStringLiteral("SELECT ") + columns + from + QStringLiteral(" ORDER BY t0.Z_PK"), rowBinds,
                                                              [&](sqlite3_stmt* st) {
                                                                  for (int i = 0; i < next; ++i)
                                                                      cells[size_t(i)] = sqlite3_column_value(st, i);
                                                                  onRow(RowValues(cells.data()));
                                                              });
    if (!read)
        return false;
    if (byDate && narrow && !m_rows.empty())
        placeInKeyOrder(lastKey);
    if (!textsKept) {
        logMessage("General", LogLevel::Info, "Report rows: %@", QStringLiteral("the texts of the range are too large to keep"));
        return false;
    }
    if (!narrow) {
        logMessage("General", LogLevel::Info, "Report rows: %@", QStringLiteral("a kind number or status of the range is out of a row's range"));
        return false;
    }
    if (!m_sumsOnly) {
        if (m_textsLate) {
            ReportRowTexts::Late late;
            late.storePath = store.path();
            late.table = tableName;
            late.reserve(m_rows.size());
            for (const Row& r : m_rows)
                late.add(keyOf(r), r.ent);
            if (m_linesLate && !lateLines(late, store, model, [&](int ent, qint64 pk) { return typedOf(categoriesByKey, ent, pk); })) {
                // Read with the rows, as for a report by category.
                m_linesLate = false;
                m_hasLines = true;
            }
            m_texts = ReportRowTexts::late(std::move(late));
        } else {
            m_texts = ReportRowTexts::kept(std::move(m_kept));
        }
    }
    if (gatherTotals) {
        std::vector<Totals> out;
        out.reserve(totals.size());
        for (const auto& [key, g] : totals)
            out.push_back({std::get<0>(key), g.account, std::get<4>(key), std::get<5>(key), g.count, g.sum});
        m_rangeTotals = std::move(out);
    }
    if (m_rows.empty())
        return true;

    // The transactions of the range, for reading their lines, tags and
    // images along an index: the span of the rows' keys when the rows fill
    // much of it (other keys drop out below), else the range's keys.
    const qint64 lowest = keyOf(m_rows.front()), highest = keyOf(m_rows.back());
    const bool compact = !wide && highest - lowest < qint64(m_rows.size()) * 8;
    const QString keys = compact ? QStringLiteral(" BETWEEN ? AND ?")
                                 : QStringLiteral(" IN (SELECT t0.Z_PK FROM ") + tableName + QStringLiteral(" t0 WHERE ") + condition + QLatin1Char(')');
    const std::vector<QVariant> keyBinds = compact ? std::vector<QVariant>{QVariant(lowest), QVariant(highest)} : binds;
    auto runKeyed = [&](const QString& sql, const std::function<void(sqlite3_stmt*)>& each) { return runStatement(store, sql, keyBinds, each); };

    // Lines, tags and images mostly come in their rows' order: the row after
    // the one found last is tried before a search.
    size_t lastFound = 0;
    auto rowOf = [this, &lastFound](qint64 pk) -> Row* {
        for (size_t at = lastFound; at < lastFound + 2 && at < m_rows.size(); ++at)
            if (keyOf(m_rows[at]) == pk) {
                lastFound = at;
                return &m_rows[at];
            }
        auto it = std::lower_bound(m_rows.begin(), m_rows.end(), pk, [this](const Row& r, qint64 key) { return keyOf(r) < key; });
        if (it == m_rows.end() || keyOf(*it) != pk)
            return nullptr;
        lastFound = size_t(it - m_rows.begin());
        return &*it;
    };
    // The stored object answers for a row whose values are not enough.
    auto attachObject = [&](Row& r) {
        if (r.object())
            return;
        auto o = std::dynamic_pointer_cast<Transaction>(context.existingObjectWithID(ObjectID{table, keyOf(r)}));
        r.setObject(o.get());
        if (o)
            m_held.emplace(o.get(), std::move(o));
    };
    for (const auto& [ent, pk] : others)
        if (Row* r = rowOf(pk))
            attachObject(*r);
    // Rows read for sums over much of the table find their date order now,
    // while little else is held: their GIDs go with it.
    if (m_sumsOnly && wide && !findDateOrder())
        return false;

    // Split lines, as each transaction's set loads them: by row key.
    const EntityDescription* lineEntity = model.entity(QStringLiteral("CategoryAssigment"));
    if (!lineEntity || lineEntity->familyTables().size() != 1)
        return false;
    const QString lineTable = storesql::quoted(model.tables()[size_t(lineEntity->familyTables().front())].name);
    // Each row's lines by their row key: read along the transaction index
    // for a narrow range, in one pass over the lines for a wide one.
    // Each line goes to the end of the list as read, beside its row's place
    // among the rows; rows come in row-key order, so the lines of a row
    // mostly follow one another already.
    std::vector<unsigned> lineRows;
    lineRows.reserve(m_rows.size());
    m_lines.reserve(m_rows.size());
    bool grouped = true;
    bool numbersFit = true;
    const int categoryKind = oneTableKind(lineEntity, "category");
    const QString lineColumns = QStringLiteral("l.\"transaction\", l.\"category\", l.\"amount\", l.\"assigmentNumber\", l.\"transaction_ent\"") +
                                (categoryKind < 0 ? QStringLiteral(", l.\"category_ent\"") : QString());
    // The lines of one side's rows leave out the other side's kinds in SQL
    // (none of their rows was kept).
    const QString lineKinds = m_side == Side::Both || everyKind ? QString() : QStringLiteral(" AND ") + anyOfKinds(QStringLiteral("l.\"transaction_ent\""), ids);
    // Sums over no category read none: every row stands without lines.
    // A wide read scans the lines' table in row-key order; a narrow one
    // finds its rows' lines along the transaction index, or scans the table
    // when SQLite finds that cheaper: either way each transaction's lines
    // come in row-key order, the order of its stored set.
    const bool linesRead = !m_hasLines || eachRow(store, lineColumns,
                                                  QStringLiteral(" FROM ") + lineTable +
                                                      (wide ? QStringLiteral(" l NOT INDEXED") : QStringLiteral(" l WHERE l.\"transaction\"") + keys + lineKinds),
                                                  wide ? std::vector<QVariant>{} : keyBinds, [&](const RowValues& c) {
                                                      Row* r = rowOf(c.int64(0));
                                                      if (!r || c.int32(4) != r->ent)
                                                          return;
                                                      Line& line = m_lines.emplace_back();
                                                      line.category = typedOf(categoriesByKey, categoryKind < 0 ? c.int32(5) : categoryKind, c.int64(1));
                                                      line.amount = c.real(2);
                                                      const qint64 number = c.int64(3);
                                                      numbersFit = numbersFit && number == int32_t(number);
                                                      line.number = int32_t(number);
                                                      const unsigned at = unsigned(r - m_rows.data());
                                                      if (!lineRows.empty() && at < lineRows.back())
                                                          grouped = false;
                                                      lineRows.push_back(at);
                                                  });
    if (!linesRead)
        return false;
    if (!numbersFit) {
        logMessage("General", LogLevel::Info, "Report rows: %@", QStringLiteral("a line number of the range is out of a row's range"));
        return false;
    }
    if (!grouped) {
        // Each row's lines side by side in the order read: counted per row,
        // then placed (no sort).
        std::vector<unsigned> start(m_rows.size() + 1, 0);
        for (unsigned row : lineRows)
            ++start[row + 1];
        for (size_t i = 1; i < start.size(); ++i)
            start[i] += start[i - 1];
        std::vector<Line> placed(m_lines.size());
        std::vector<unsigned> placedRows(lineRows.size());
        for (size_t i = 0; i < m_lines.size(); ++i) {
            const unsigned to = start[lineRows[i]]++;
            placed[to] = m_lines[i];
            placedRows[to] = lineRows[i];
        }
        m_lines.swap(placed);
        lineRows.swap(placedRows);
    }
    for (size_t i = 0; i < m_lines.size(); ++i) {
        Row& r = m_rows[lineRows[i]];
        if (r.lines.empty())
            r.lines.first = m_lines.data() + i;
        if (r.lines.size() == Span<Line>::kMax) {
            logMessage("General", LogLevel::Info, "Report rows: %@", QStringLiteral("a transaction of the range has more lines than a row holds"));
            return false;
        }
        ++r.lines.count;
    }
    std::vector<unsigned>().swap(lineRows);

    if (!m_hasTags)
        return true;

    // Tags, by the tag's row key as the set loads them.
    const RelationshipDescription* tags = entity->relationship(QStringLiteral("tags"));
    if (!tags || tags->joinTable < 0 || !tags->destination || tags->destination->familyTables().size() != 1)
        return false;
    const QString join = storesql::quoted(model.joinTables()[size_t(tags->joinTable)].name);
    const QString mine = tags->joinOwner ? QStringLiteral("j.Z_SRC") : QStringLiteral("j.Z_DST");
    const QString theirs = tags->joinOwner ? QStringLiteral("j.Z_DST") : QStringLiteral("j.Z_SRC");
    const int tagTable = tags->destination->familyTables().front();
    std::map<qint64, Tag*> tagsByKey;
    bool tagsFit = true;
    // A wide range reads the whole join table along its key (the rows of
    // other dates drop out below) instead of gathering the range's keys.
    const bool tagsRead = runKeyed(QStringLiteral("SELECT ") + mine + QStringLiteral(", ") + theirs + QStringLiteral(" FROM ") + join + QStringLiteral(" j") +
                                  (wide ? QString() : QStringLiteral(" WHERE ") + mine + keys) + QStringLiteral(" ORDER BY ") + mine + QStringLiteral(", ") +
                                  theirs,
                              [&](sqlite3_stmt* st) {
                                  Row* r = rowOf(sqlite3_column_int64(st, 0));
                                  const qint64 key = sqlite3_column_int64(st, 1);
                                  if (!r)
                                      return;
                                  auto it = tagsByKey.find(key);
                                  if (it == tagsByKey.end()) {
                                      auto o = std::dynamic_pointer_cast<Tag>(context.existingObjectWithID(ObjectID{tagTable, key}));
                                      it = tagsByKey.emplace(key, o.get()).first;
                                      if (o)
                                          m_held.emplace(o.get(), o);
                                  }
                                  if (it->second) {
                                      if (r->tags.empty())
                                          r->tags.first = reinterpret_cast<Tag* const*>(m_tags.size());
                                      if (r->tags.size() == Span<Tag*>::kMax) {
                                          tagsFit = false;
                                          return;
                                      }
                                      ++r->tags.count;
                                      m_tags.push_back(it->second);
                                  }
                              });
    if (!tagsRead)
        return false;
    if (!tagsFit) {
        logMessage("General", LogLevel::Info, "Report rows: %@", QStringLiteral("a transaction of the range has more tags than a row holds"));
        return false;
    }
    for (Row& r : m_rows)
        if (!r.tags.empty())
            r.tags.first = m_tags.data() + reinterpret_cast<size_t>(r.tags.first);
    // Sums need no images.
    if (m_sumsOnly)
        return true;

    // Receipt images: the row's object makes its report row.
    const EntityDescription* imageEntity = model.entity(QStringLiteral("Image"));
    if (!imageEntity || imageEntity->familyTables().size() != 1)
        return false;
    const QString imageTable = storesql::quoted(model.tables()[size_t(imageEntity->familyTables().front())].name);
    std::vector<qint64> withImages;
    std::vector<int> imageKinds;
    // Along the images' transaction index even for a wide range: a scan of
    // their table would read every receipt's data.
    const QString imageSql = QStringLiteral("SELECT DISTINCT i.\"transaction\", i.\"transaction_ent\" FROM ") + imageTable + QStringLiteral(" i WHERE i.\"transaction\"");
    auto eachImage = [&](sqlite3_stmt* st) {
        withImages.push_back(sqlite3_column_int64(st, 0));
        imageKinds.push_back(sqlite3_column_int(st, 1));
    };
    const bool imagesRead = wide ? runStatement(store, imageSql + QStringLiteral(" BETWEEN ? AND ?"), {QVariant(lowest), QVariant(highest)}, eachImage)
                                 : runKeyed(imageSql + keys, eachImage);
    if (!imagesRead)
        return false;
    for (size_t i = 0; i < withImages.size(); ++i)
        if (Row* r = rowOf(withImages[i]); r && r->ent == imageKinds[i])
            attachObject(*r);
    return true;
}

void ReportRows::placeInKeyOrder(qint64 lastKey)
{
    auto keyAt = [this, lastKey](size_t i) { return lastKey - qint64(m_rows[i].keyOffset); };
    qint64 lowest = lastKey;
    bool ascending = true;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        lowest = std::min(lowest, keyAt(i));
        ascending = ascending && (i == 0 || keyAt(i - 1) < keyAt(i));
    }
    m_firstKey = lowest;
    if (ascending) {
        for (Row& r : m_rows)
            r.keyOffset = uint32_t(lastKey - qint64(r.keyOffset) - m_firstKey);
        return;
    }
    // Below the last key, a lower key is kept as a larger distance.
    std::vector<unsigned> order(m_rows.size());
    for (unsigned i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [this](unsigned a, unsigned b) { return m_rows[a].keyOffset > m_rows[b].keyOffset; });
    std::vector<Row, ReportArenaAllocator<Row>> placed{ReportArenaAllocator<Row>(m_rowArena)};
    placed.reserve(m_rows.size());
    for (unsigned i : order) {
        Row& r = placed.emplace_back(m_rows[i]);
        r.keyOffset = uint32_t(keyAt(i) - m_firstKey);
    }
    m_rows.swap(placed);
    // The GIDs read with rows for sums follow their rows.
    if (m_gidStarts.size() == order.size() + 1) {
        std::string bytes;
        bytes.reserve(m_gidBytes.size());
        std::vector<size_t> starts;
        starts.reserve(m_gidStarts.size());
        starts.push_back(0);
        for (unsigned i : order) {
            bytes.append(m_gidBytes, m_gidStarts[i], m_gidStarts[i + 1] - m_gidStarts[i]);
            starts.push_back(bytes.size());
        }
        m_gidBytes.swap(bytes);
        m_gidStarts.swap(starts);
    }
}

namespace {

// Runs "SELECT columns FROM the transactions t0 WHERE p tail" on the
// report's store, calling each(row, account) for every row whose account
// (its key and kind at columns accountAt and accountAt + 1) is one of the
// user's; with everyRow, everyRow(row) for every row instead. A whole-table
// read scans the table in row-key order (tail then has no ORDER BY) and
// hands the rows over from inside the scan (see eachRow). False when the
// statement cannot run.
bool selectOnUserAccounts(CustomReport& report, const Predicate& p, const QString& columns, const QString& tail, int accountAt,
                          const std::function<void(const RowValues&, const TLAccount*)>& each, bool wholeTable = false,
                          const std::function<void(const RowValues&)>& everyRow = {})
{
    auto user = report.user();
    ManagedObjectContext* context = report.managedObjectContext();
    if (!user || !context || !context->persistentStore())
        return false;
    PersistentStore& store = *context->persistentStore();
    const EntityDescription* entity = context->model().entity(Transaction::entityName());
    if (!entity || entity->familyTables().size() != 1)
        return false;
    std::map<std::pair<int, qint64>, const TLAccount*> accounts;
    for (const auto& a : user->accounts())
        if (a && a->entity() && !a->objectID().isTemporary())
            accounts.emplace(std::make_pair(store.storedEntityId(a->entity()->index()), a->objectID().pk), a.get());
    std::vector<QVariant> binds;
    SqlTranslator translator(store, binds);
    const QString condition = translator.translate(p, entity, QStringLiteral("t0"));
    if (!translator.ok())
        return false;
    const QString table = storesql::quoted(context->model().tables()[size_t(entity->familyTables().front())].name);
    // Rows name few accounts, mostly one after another.
    std::pair<int, qint64> lastKey{0, 0};
    const TLAccount* lastAccount = nullptr;
    auto onRow = [&](const RowValues& row) {
        if (everyRow) {
            everyRow(row);
            return;
        }
        if (row.isNull(accountAt))
            return;
        const std::pair<int, qint64> key{row.int32(accountAt + 1), row.int64(accountAt)};
        if (!lastAccount || key != lastKey) {
            auto it = accounts.find(key);
            lastKey = key;
            lastAccount = it == accounts.end() ? nullptr : it->second;
            if (!lastAccount)
                return;
        }
        each(row, lastAccount);
    };
    const QString from = QStringLiteral(" FROM ") + table + (wholeTable ? QStringLiteral(" t0 NOT INDEXED WHERE (") : QStringLiteral(" t0 WHERE (")) + condition +
                         QStringLiteral(") ") + tail;
    if (wholeTable)
        return eachRow(store, columns, from, binds, onRow);
    std::vector<sqlite3_value*> cells;
    return runStatement(store, QStringLiteral("SELECT ") + columns + from, binds, [&](sqlite3_stmt* st) {
        cells.resize(size_t(sqlite3_column_count(st)));
        for (size_t i = 0; i < cells.size(); ++i)
            cells[i] = sqlite3_column_value(st, int(i));
        onRow(RowValues(cells.data()));
    });
}

} // namespace

std::optional<std::vector<ReportRows::Earlier>> ReportRows::earlierThan(CustomReport& report, const Date& date) const
{
    std::vector<Earlier> out;
    const Predicate before = Predicate::compare(QStringLiteral("date"), Predicate::Lt, date);
    // Whether there is any, along the date index: none need no pass over
    // the table.
    bool any = false;
    if (!selectOnUserAccounts(report, before, QStringLiteral("1"), QStringLiteral("LIMIT 1"), 0, [](const RowValues&, const TLAccount*) {}, false,
                              [&any](const RowValues&) { any = true; }))
        return std::nullopt;
    if (!any)
        return out;
    // Rows before a date past the middle of the table's dates are likely
    // most of it: read in one pass over it, in row-key order.
    const bool most = m_tableDates && (date.timeIntervalSince1970() - m_tableDates->first) * 2 > m_tableDates->second - m_tableDates->first;
    const bool read = selectOnUserAccounts(report, before, QStringLiteral("t0.\"account\", t0.\"account_ent\", t0.\"amount\", t0.\"status\""),
                                           most ? QStringLiteral("AND coalesce(t0.\"voidCheque\", 0) = 0")
                                                : QStringLiteral("AND coalesce(t0.\"voidCheque\", 0) = 0 ORDER BY t0.Z_PK"),
                                           0, [&out](const RowValues& row, const TLAccount* account) { out.push_back({account, row.real(2), row.int64(3)}); }, most);
    if (!read)
        return std::nullopt;
    return out;
}

std::optional<std::vector<ReportRows::Totals>> ReportRows::totalsOfRange(CustomReport& report) const
{
    const OptionalDate from = report.fromDate(), to = report.toDate();
    std::vector<Totals> out;
    if (!from || !to)
        return out;
    if (m_rangeTotals && from == m_from && to == m_to)
        return m_rangeTotals;
    const Predicate range = Predicate::compare(QStringLiteral("date"), Predicate::Ge, *from) && Predicate::compare(QStringLiteral("date"), Predicate::Lt, *to);
    // Summed here in one pass over the range (over the whole table when the
    // rows were read so), the groups in the order of their values as a
    // GROUP BY gives them, each summed in the order its rows are met; a
    // missing status is a group of its own, as in SQL.
    struct Group {
        const TLAccount* account = nullptr;
        qint64 count = 0;
        double sum = 0;
    };
    using Key = std::tuple<int, qint64, int, bool, qint64, int>;
    std::map<Key, Group> groups;
    const bool read = selectOnUserAccounts(
        report, range, QStringLiteral("t0.Z_ENT, t0.\"account\", t0.\"account_ent\", t0.\"status\", t0.\"amount\""), QString(), 1,
        [&groups](const RowValues& row, const TLAccount* account) {
            const bool noAmount = row.isNull(4);
            const double amount = noAmount ? 0.0 : row.real(4);
            const int sign = noAmount ? 0 : amount < 0 ? -1 : 1;
            Group& g = groups[Key{row.int32(0), row.int64(1), row.int32(2), !row.isNull(3), row.int64(3), sign}];
            g.account = account;
            ++g.count;
            g.sum += amount;
        },
        m_wide);
    if (!read)
        return std::nullopt;
    out.reserve(groups.size());
    for (const auto& [key, g] : groups)
        out.push_back({std::get<0>(key), g.account, std::get<4>(key), std::get<5>(key), g.count, g.sum});
    return out;
}

bool ReportRows::isKindOf(int ent, const QString& entityName) const
{
    if (!m_context || !m_context->persistentStore())
        return false;
    const EntityDescription* wanted = m_context->model().entity(entityName);
    const int index = m_context->persistentStore()->entityIndexForStoredId(ent);
    if (!wanted || index < 0 || size_t(index) >= m_context->model().entities().size())
        return false;
    return m_context->model().entities()[size_t(index)]->isKindOf(wanted);
}

// ---------------------------------------------------------------------------
// What a row answers

bool ReportRows::passesKindTest(const Row& row, bool isExpense)
{
    if (const Transaction* object = row.object())
        return TransactionsFilterWithSide::passesKindTest(*object, isExpense);
    return kindPasses(row.kind, isExpense);
}

bool ReportRows::isTransfer(const Row& row)
{
    if (const Transaction* object = row.object())
        return dynamic_cast<const TransferWithdrawTransaction*>(object) || dynamic_cast<const TransferDepositTransaction*>(object);
    return row.kind == Kind::TransferWithdraw || row.kind == Kind::TransferDeposit;
}

int ReportRows::type(const Row& row)
{
    if (const Transaction* object = row.object())
        return object->type();
    switch (row.kind) {
    case Kind::Withdraw: return storedValue(TransactionKind::Withdraw);
    case Kind::Deposit: return storedValue(TransactionKind::Deposit);
    case Kind::Refund: return storedValue(TransactionKind::Refund);
    case Kind::TransferWithdraw:
    case Kind::TransferDeposit: return storedValue(TransactionKind::Transfer);
    case Kind::Other: break;
    }
    return storedValue(TransactionKind::Any);
}

namespace {

std::vector<const ReportRows::Line*> linesByNumber(const Row& row)
{
    std::vector<const ReportRows::Line*> lines;
    lines.reserve(row.lines.size());
    for (const auto& l : row.lines)
        lines.push_back(&l);
    std::stable_sort(lines.begin(), lines.end(), [](const auto* a, const auto* b) { return a->number < b->number; });
    return lines;
}

} // namespace

std::vector<TLCategory*> ReportRows::categoriesSorted(const Row& row)
{
    std::vector<TLCategory*> out;
    categoriesSorted(row, out);
    return out;
}

void ReportRows::categoriesSorted(const Row& row, std::vector<TLCategory*>& out)
{
    out.clear();
    if (row.lines.size() == 1) {
        if (row.lines.front().category)
            out.push_back(row.lines.front().category);
        return;
    }
    if (row.lines.empty())
        return;
    for (const Line* l : linesByNumber(row))
        if (l->category)
            out.push_back(l->category);
}

double ReportRows::amountOnCategory(const Row& row, const TLCategory* category)
{
    if (!category)
        return 0.0;
    // A line naming the category itself has its GID: most rows answer
    // without reading one.
    QString gid;
    bool read = false;
    for (const auto& l : row.lines) {
        if (!l.category)
            continue;
        if (l.category == category)
            return l.amount;
        if (!read) {
            gid = category->GID();
            read = true;
        }
        if (l.category->GID() == gid)
            return l.amount;
    }
    return 0.0;
}

double ReportRows::amountOnCategories(const Row& row, const QSet<QString>& categoryGIDs)
{
    double sum = 0;
    for (const auto& l : row.lines)
        if (l.category && categoryGIDs.contains(l.category->GID()))
            sum += l.amount;
    return sum;
}

std::shared_ptr<Transaction> ReportRows::objectOf(const Row& row) const
{
    if (row.object()) {
        auto it = m_held.find(row.object());
        return it == m_held.end() ? nullptr : std::static_pointer_cast<Transaction>(it->second);
    }
    if (!m_context || m_table < 0)
        return nullptr;
    return std::dynamic_pointer_cast<Transaction>(m_context->existingObjectWithID(ObjectID{m_table, keyOf(row)}));
}

ObjectPtr ReportRows::shared(const Object* object) const
{
    auto it = m_held.find(object);
    return it == m_held.end() ? nullptr : it->second;
}

std::string_view ReportRows::gidBytesOf(const Row& row, ReportRowDetailsList::GIDText& buffer) const
{
    const size_t at = size_t(&row - m_rows.data());
    if (!m_sumsOnly)
        return m_texts->with(at, [&buffer](const ReportRowDetailsList& list, const ReportRowDetails& d) { return list.gidBytes(d, buffer); });
    if (at + 1 >= m_gidStarts.size())
        return {};
    return std::string_view(m_gidBytes.data() + m_gidStarts[at], m_gidStarts[at + 1] - m_gidStarts[at]);
}

void ReportRows::stableSortByDate(List& rows, bool inRowOrder) const
{
    const int refund = storedValue(TransactionKind::Refund);
    // The keys beside each row's place in the list, so that comparing
    // reaches into a row only for its GID, on a tie of everything else.
    struct Keyed {
        double date, created;
        unsigned at;
        bool dated, refund;
    };
    auto keyOf = [&rows, refund, this](size_t i) -> Keyed {
        const Row* r = rows[i];
        return {r->date ? r->date->timeIntervalSince1970() : 0, r->date && r->created ? r->created->timeIntervalSince1970() : 0, unsigned(i),
                r->date.has_value(), type(*r) == refund};
    };
    auto earlier = [this, &rows](const Keyed& x, const Keyed& y) {
        if (x.dated != y.dated)
            return !x.dated;
        if (x.dated) {
            if (x.date != y.date)
                return x.date < y.date;
            if (x.created != y.created)
                return x.created < y.created;
        }
        if (x.refund != y.refund)
            return y.refund;
        if (!m_gidsRead)
            return false;
        ReportRowDetailsList::GIDText a, b;
        return ReportRowDetailsList::compareTexts(gidBytesOf(*rows[x.at], a), gidBytesOf(*rows[y.at], b)) < 0;
    };
    // Rows mostly come in date order already (read by row key, entered
    // day by day): a list with no row earlier than the one before it is
    // left as it is, as the stable sort would leave it.
    if (rows.empty())
        return;
    bool inOrder = true;
    Keyed previous = keyOf(0);
    for (size_t i = 1; i < rows.size() && inOrder; ++i) {
        const Keyed next = keyOf(i);
        inOrder = !earlier(next, previous);
        previous = next;
    }
    if (inOrder)
        return;
    std::vector<Keyed> keyed;
    keyed.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        keyed.push_back(keyOf(i));
    if (inRowOrder) {
        // Each row once, in the list's order: its place settles a tie as a
        // stable sort would, and the sort needs no buffer beside the keys.
        std::sort(keyed.begin(), keyed.end(), [&earlier](const Keyed& x, const Keyed& y) {
            if (earlier(x, y))
                return true;
            return !earlier(y, x) && x.at < y.at;
        });
    } else {
        std::stable_sort(keyed.begin(), keyed.end(), earlier);
    }
    List sorted;
    sorted.reserve(rows.size());
    for (const Keyed& k : keyed)
        sorted.push_back(rows[k.at]);
    rows = std::move(sorted);
}

bool ReportRows::sameDateOrder(const Row& x, const Row& y) const
{
    // Neither sorts before the other (see stableSortByDate).
    if (x.date.has_value() != y.date.has_value())
        return false;
    if (x.date) {
        if (x.date->timeIntervalSince1970() != y.date->timeIntervalSince1970())
            return false;
        const double cx = x.created ? x.created->timeIntervalSince1970() : 0, cy = y.created ? y.created->timeIntervalSince1970() : 0;
        if (cx != cy)
            return false;
    }
    const int refund = storedValue(TransactionKind::Refund);
    if ((type(x) == refund) != (type(y) == refund))
        return false;
    // Unread GIDs: the rows tie on every key but the GID.
    ReportRowDetailsList::GIDText a, b;
    return !m_gidsRead || ReportRowDetailsList::compareTexts(gidBytesOf(x, a), gidBytesOf(y, b)) == 0;
}

bool ReportRows::findDateOrder() const
{
    List order = all();
    stableSortByDate(order, true);
    bool ties = false;
    for (size_t i = 1; i < order.size() && !ties; ++i)
        ties = sameDateOrder(*order[i - 1], *order[i]);
    if (ties && !m_gidsRead) {
        // Without ties on the other keys the GIDs would have changed
        // nothing; with one they settle it, as they do when read with the rows.
        if (!readGIDs())
            return false;
        order = all();
        stableSortByDate(order, true);
        ties = false;
        for (size_t i = 1; i < order.size() && !ties; ++i)
            ties = sameDateOrder(*order[i - 1], *order[i]);
    }
    if (ties) {
        m_dateOrder.emplace();
        return true;
    }
    m_dateOrder.emplace();
    m_dateOrder->reserve(order.size());
    for (const Row* r : order)
        m_dateOrder->push_back(unsigned(r - m_rows.data()));
    // The places settle every later order: the GIDs read for sums are
    // asked for no more.
    if (m_sumsOnly) {
        std::string().swap(m_gidBytes);
        std::vector<size_t>().swap(m_gidStarts);
    }
    return true;
}

bool ReportRows::readGIDs() const
{
    if (!m_context || !m_context->persistentStore() || m_table < 0)
        return false;
    // The rows by key, to meet the table's rows read in key order.
    std::vector<unsigned> byKey(m_rows.size());
    for (size_t i = 0; i < byKey.size(); ++i)
        byKey[i] = unsigned(i);
    std::sort(byKey.begin(), byKey.end(), [this](unsigned x, unsigned y) { return m_rows[x].keyOffset < m_rows[y].keyOffset; });
    std::vector<std::pair<size_t, size_t>> spans(m_rows.size(), {0, 0});
    std::string bytes;
    bytes.reserve(m_rows.size() * 36);
    size_t next = 0;
    const QString table = storesql::quoted(m_context->model().tables()[size_t(m_table)].name);
    const bool read = runStatement(*m_context->persistentStore(), QStringLiteral("SELECT Z_PK, \"GID\" FROM ") + table + QStringLiteral(" ORDER BY Z_PK"),
                                   {}, [&](sqlite3_stmt* st) {
        const qint64 pk = sqlite3_column_int64(st, 0);
        while (next < byKey.size() && keyOf(m_rows[byKey[next]]) < pk)
            ++next;
        if (next == byKey.size() || keyOf(m_rows[byKey[next]]) != pk)
            return;
        const size_t start = bytes.size();
        if (const char* gid = reinterpret_cast<const char*>(sqlite3_column_text(st, 1)))
            bytes.append(gid, size_t(sqlite3_column_bytes(st, 1)));
        spans[byKey[next++]] = {start, bytes.size()};
    });
    if (!read)
        return false;
    // In row order, as the rows' own read keeps them.
    m_gidBytes.clear();
    m_gidBytes.reserve(bytes.size());
    m_gidStarts.assign(1, 0);
    m_gidStarts.reserve(m_rows.size() + 1);
    for (const auto& [start, end] : spans) {
        m_gidBytes.append(bytes, start, end - start);
        m_gidStarts.push_back(m_gidBytes.size());
    }
    m_gidsRead = true;
    return true;
}

void ReportRows::sortByDate(List& rows) const
{
    if (rows.size() < 2)
        return;
    const size_t n = m_rows.size();
    // Every row's place in the date order of all rows, found once when a
    // list is a good part of them: a list is then put in order by places.
    // Only while no two rows tie, so that each list's order is the one its
    // own stable sort would give, whatever order it comes in.
    if (!m_dateOrder && rows.size() * 4 >= n)
        findDateOrder();
    if (!m_dateOrder || m_dateOrder->empty()) {
        stableSortByDate(rows);
        return;
    }
    if (rows.size() * 16 >= n) {
        // Counted by place, then read back in the order of all rows.
        std::vector<unsigned> times(n, 0);
        for (const Row* r : rows)
            ++times[size_t(r - m_rows.data())];
        size_t at = 0;
        for (unsigned place : *m_dateOrder)
            for (unsigned k = times[place]; k > 0; --k)
                rows[at++] = &m_rows[place];
        return;
    }
    if (m_datePlace.empty()) {
        m_datePlace.assign(n, 0);
        for (size_t i = 0; i < m_dateOrder->size(); ++i)
            m_datePlace[(*m_dateOrder)[i]] = unsigned(i);
    }
    std::sort(rows.begin(), rows.end(),
              [this](const Row* x, const Row* y) { return m_datePlace[size_t(x - m_rows.data())] < m_datePlace[size_t(y - m_rows.data())]; });
}

// ---------------------------------------------------------------------------
// Filters

ReportRows::List ReportRows::withAccountsDisplayModes(const std::shared_ptr<User>& user, const QStringList& accountGIDs, List rows)
{
    if (!user)
        return {};
    auto selected = selectByGID(user->accountsArray(), accountGIDs);
    // Naming no account at all lets every account's own display mode apply.
    if (selected.empty())
        selected = user->accountsArray();
    report_support::ByObject<TLAccount, bool> showsAll;
    for (const auto& a : selected)
        showsAll.get(a.get(), [] { return false; }) = a->balanceDisplayMode().value_or(0) == qint64(BalanceDisplayMode::WithUncleared);
    std::erase_if(rows, [&showsAll](const Row* r) {
        const bool* all = r->account ? showsAll.find(r->account) : nullptr;
        return !all || !(*all || isCleared(*r));
    });
    return rows;
}

std::optional<ReportRows::List> ReportRows::filtered(CustomReport& report, const std::shared_ptr<User>& filtersUser, const FiltersList& filters,
                                                     bool isExpense) const
{
    for (const auto& f : filters)
        if (!f || !hasValueForm(f->className()) || (!m_hasTags && f->className() == QLatin1String("TransactionsFilterByTags")) ||
            (!m_hasLines && f->className() == QLatin1String("TransactionsFilterByCategories")))
            return std::nullopt;
    List running = all();
    for (auto f : filters) {
        f->setUser(filtersUser);
        if (!f->isValid())
            throw ReportGenerationFailure(QStringLiteral("Filters array is empty"));
        const QString cls = f->className();
        auto u = f->user();
        const QStringList gids = f->filterObjectsTexts();
        if (cls == QLatin1String("TransactionsFilterByAccounts") && !report.includeSheduledTransactions()) {
            running = withAccountsDisplayModes(report.user(), gids, std::move(running));
            continue;
        }
        if (f->hasExpenseSide())
            f->setIsExpense(isExpense);
        List out;
        Seen seen(m_rows.data(), m_rows.size());
        if (cls == QLatin1String("TransactionsFilterByAccountBalanceDisplayMode")) {
            out = withAccountsDisplayModes(u, gids, std::move(running));
        } else if (cls == QLatin1String("TransactionsFilterByAccounts")) {
            if (u) {
                ChosenByGID<TLAccount> wanted(gids);
                out = keptInPlace(std::move(running), [&wanted](const Row* r) { return r->account && wanted.has(r->account); });
            }
        } else if (cls == QLatin1String("TransactionsFilterByDatesRange")) {
            auto* range = static_cast<TransactionsFilterByDatesRange*>(f.get());
            const OptionalDate from = range->fromDate(), to = range->toDate();
            out = keptInPlace(std::move(running), [&](const Row* r) { return r->date && from && to && *from <= *r->date && *r->date < *to; });
        } else if (cls == QLatin1String("TransactionsFilterByTags")) {
            if (u)
                for (const auto& tag : selectByGID(u->tags(), gids))
                    for (const Row* r : running)
                        if (passesKindTest(*r, isExpense) && std::find(r->tags.begin(), r->tags.end(), tag.get()) != r->tags.end())
                            appendOnce(out, seen, r);
        } else if (cls == QLatin1String("TransactionsFilterByPayees")) {
            if (u) {
                ChosenByGID<Payee> wanted(gids);
                out = keptInPlace(std::move(running),
                                  [&](const Row* r) { return r->payee && wanted.has(r->payee) && passesKindTest(*r, isExpense); });
            }
        } else if (cls == QLatin1String("TransactionsFilterByCategories")) {
            if (u) {
                const auto chosen = selectByGID(u->categories(), gids);
                // By the category's address: a lookup per split line, its
                // cost the same wherever the context put its categories.
                report_support::ByObject<TLCategory, size_t> rank;
                for (size_t i = 0; i < chosen.size(); ++i)
                    rank.get(chosen[i].get(), [i] { return i; });
                // Grouped per chosen category in the chosen order, each row
                // once: the rows of each category counted, then placed side
                // by side in one list (a list per category would grow by
                // doubling, leaving its earlier rooms to the allocator).
                std::vector<size_t> start(chosen.size() + 1, 0);
                size_t uncategorisedCount = 0;
                auto eachChosenLine = [&](const Row* r, auto&& use) {
                    for (const auto& line : r->lines)
                        if (line.category)
                            if (const size_t* at = rank.find(line.category))
                                use(*at);
                };
                for (const Row* r : running) {
                    if (r->lines.empty())
                        ++uncategorisedCount;
                    eachChosenLine(r, [&start](size_t at) { ++start[at + 1]; });
                }
                for (size_t i = 1; i < start.size(); ++i)
                    start[i] += start[i - 1];
                // Kept in place: each row at its first place, then the
                // uncategorised rows in their order.
                const bool withNone = static_cast<TransactionsFilterByCategories*>(f.get())->containsNone();
                out.reserve(start.back() + (withNone ? uncategorisedCount : 0));
                out.resize(start.back());
                for (const Row* r : running)
                    eachChosenLine(r, [&](size_t at) { out[start[at]++] = r; });
                size_t kept = 0;
                for (const Row* r : out)
                    if (seen.insert(r))
                        out[kept++] = r;
                out.resize(kept);
                if (withNone)
                    for (const Row* r : running)
                        if (r->lines.empty())
                            appendOnce(out, seen, r);
            }
        } else {
            // The base class and the spreadsheet period keep every row.
            out = running;
        }
        running = std::move(out);
    }
    return running;
}

// ---------------------------------------------------------------------------
// Report rows

const ReportRows::AccountValues& ReportRows::accountValues(const TLAccount* account) const
{
    return m_accounts.get(account, [account] {
        AccountValues v;
        v.GID = account->GID();
        v.name = account->name();
        v.currency = account->currencyName();
        v.checkbook = account->enableCheckbookRegister();
        return v;
    });
}

const ReportRows::CategoryValues& ReportRows::categoryValues(const TLCategory* category) const
{
    return m_categories.get(category, [category] {
        CategoryValues v;
        v.id = category->objectID();
        v.name = category->name();
        v.fullName = category->fullName();
        v.image = category->imageFileName();
        v.images = QStringList{v.image};
        return v;
    });
}

const QString& ReportRows::fullNameOf(const TLCategory* category) const
{
    static const QString none;
    return category ? categoryValues(category).fullName : none;
}

CategoryDTOPtr ReportRows::makeCategoryDTO(const TLCategory* category) const
{
    auto dto = ReportArena::makeShared<CategoryDTO>(m_arena);
    if (category) {
        const CategoryValues& v = categoryValues(category);
        dto->managedObjectID = v.id;
        dto->name = v.name;
        dto->fullName = v.fullName;
    }
    return dto;
}

const QString& ReportRows::currencyOf(const Row& row) const
{
    static const QString none;
    return row.account ? accountValues(row.account).currency : none;
}

double ReportRows::InCurrency::converted(const Row& row, double amount)
{
    if (m_same.get(row.account, [&] { return m_rows.currencyOf(row) == m_currency; }))
        return amount;
    return report_support::convertOrZero(m_currency, m_rows.currencyOf(row), amount);
}

TransactionDTOPtr ReportRows::makeDTO(const Row& row, const QString* onlyCategory, bool withCategories) const
{
    if (row.object() || m_sumsOnly) {
        auto dto = TransactionDTO::transactionDTOFromTransaction(objectOf(row));
        if (onlyCategory)
            std::erase_if(dto->categoriesArray, [onlyCategory](const CategoryDTOPtr& c) { return c->fullName != *onlyCategory; });
        return dto;
    }
    if (m_linesLate) {
        // The rows know no lines: the table reads them.
        ReportRowTable::Lines choice;
        if (onlyCategory) {
            choice.mode = ReportRowTable::Lines::Mode::Named;
            choice.fullName = *onlyCategory;
        }
        auto dto = rowTable()->makeDTO(uint32_t(indexOf(row)), choice);
        if (!withCategories)
            dto->categoriesArray.clear();
        return dto;
    }
    auto dto = ReportArena::makeShared<TransactionDTO>(m_arena);
    dto->objectCreationDate = row.created;
    dto->originalTransactionClass = ReportRowTable::transactionClassOf(row.kind);
    if (row.account)
        dto->setAccountFields(accountValues(row.account));
    dto->accountBalanceBefore = 0.0;
    dto->accountBalanceAfter = 0.0;
    // The icons: the one line's category, the kind's own for no line, else
    // the lines by their amount, largest first.
    // Lists of one icon are shared, not made per row.
    static const QStringList noneIcon{QString()}, refundIcon{QStringLiteral("tl2_category_icon_183")},
        transferIcon{QStringLiteral("tl2_category_icon_280")}, otherIcon{QStringLiteral("tl2_category_icon_179")};
    QStringList images;
    if (row.lines.size() == 1) {
        const TLCategory* c = row.lines.front().category;
        images = c ? categoryValues(c).images : noneIcon;
    } else if (row.lines.empty()) {
        images = row.kind == Kind::Refund ? refundIcon : isTransfer(row) ? transferIcon : otherIcon;
    } else {
        std::vector<const Line*> lines;
        for (const auto& l : row.lines)
            lines.push_back(&l);
        std::stable_sort(lines.begin(), lines.end(), [](const Line* a, const Line* b) { return std::fabs(a->amount) > std::fabs(b->amount); });
        for (const Line* l : lines)
            images << (l->category ? categoryValues(l->category).image : QString());
    }
    dto->categoriesImageNames = images;
    dto->mainCategoryImageFileName = images.isEmpty() ? QString() : images.first();
    QStringList tagNames;
    for (const Tag* t : row.tags)
        tagNames << t->name();
    std::sort(tagNames.begin(), tagNames.end());
    dto->tagsNames = tagNames;
    dto->amount = row.amount;
    if (row.payee)
        dto->payeeName = row.payee->name();
    dto->date = row.date;
    dto->status = row.status;
    dto->setType(type(row));
    dto->categoriesArray.reserve(!withCategories ? 0 : onlyCategory ? 1 : row.lines.size());
    for (const auto& l : withCategories ? row.lines : Span<Line>{}) {
        if (onlyCategory && fullNameOf(l.category) != *onlyCategory)
            continue;
        auto c = makeCategoryDTO(l.category);
        c->amount = l.amount;
        dto->categoriesArray.push_back(std::move(c));
    }
    m_texts->with(indexOf(row), [&](const ReportRowDetailsList& list, const ReportRowDetails& d) {
        ReportRowTable::setDetails(*dto, list, d, row.otherAccount() ? &accountValues(row.otherAccount()).name : nullptr, row.kind == Kind::Withdraw, row.amount);
    });
    return dto;
}

bool ReportRows::lateLines(ReportRowTexts::Late& late, PersistentStore& store, const ManagedObjectModel& model,
                           const std::function<TLCategory*(int, qint64)>& categoryOf)
{
    const EntityDescription* lineEntity = model.entity(QStringLiteral("CategoryAssigment"));
    const RelationshipDescription* category = lineEntity ? lineEntity->relationship(QStringLiteral("category")) : nullptr;
    if (!lineEntity || lineEntity->familyTables().size() != 1 || !category || !category->destination ||
        category->destination->familyTables().size() != 1)
        return false;
    // Every category a line may name, by its key: the categories are kept
    // in one table, where the key alone finds one (a book has few).
    const QString categoryTable = storesql::quoted(model.tables()[size_t(category->destination->familyTables().front())].name);
    std::vector<std::pair<int, qint64>> keys;
    if (!runStatement(store, QStringLiteral("SELECT Z_ENT, Z_PK FROM ") + categoryTable + QStringLiteral(" ORDER BY Z_PK"), {},
                      [&keys](sqlite3_stmt* st) { keys.emplace_back(sqlite3_column_int(st, 0), sqlite3_column_int64(st, 1)); }))
        return false;
    m_lateCategories.clear();
    for (const auto& [ent, pk] : keys)
        if (const TLCategory* c = categoryOf(ent, pk)) {
            late.categories.push_back(pk);
            m_lateCategories.push_back(c);
        }
    // Each row's lines along the lines' transaction index, in stored order.
    const QString lineTable = storesql::quoted(model.tables()[size_t(lineEntity->familyTables().front())].name);
    late.lineSql = (QStringLiteral("SELECT l.\"transaction\", l.\"transaction_ent\", l.\"category\", l.\"amount\", l.\"assigmentNumber\" FROM ") +
                    lineTable + QStringLiteral(" l WHERE l.\"transaction\" BETWEEN ?1 AND ?2 ORDER BY l.\"transaction\", l.Z_PK"))
                       .toUtf8();
    return true;
}

ReportRowTablePtr ReportRows::rowTable() const
{
    if (m_rowTable || m_sumsOnly)
        return m_rowTable;
    auto table = std::make_shared<ReportRowTable>();
    table->details = m_texts;
    // The same rows as a table shown: one copy of them serves both.
    for (const auto& shown : m_shownTables)
        if (const auto t = shown.lock()) {
            table->rows.follow(t->rows);
            break;
        }
    m_shownTables.clear();
    table->rows.reserve(m_rows.size());
    // Room for the lines no row keeps inline.
    size_t listed = 0;
    for (const Row& r : m_rows)
        if (!ReportRowTable::keepsLineInline(r.lines, r.amount))
            listed += std::min<size_t>(r.lines.size(), UINT16_MAX);
    table->lines.reserve(listed);
    // Each object's index in the table, given in the order the rows first name it.
    report_support::ByObject<TLAccount, uint32_t> accounts;
    report_support::ByObject<Payee, uint32_t> payees;
    report_support::ByObject<TLCategory, uint32_t> categories;
    std::unordered_map<const Tag*, uint32_t> tags;
    auto accountOf = [&](const TLAccount* a) {
        if (!a)
            return ReportRowTable::kNone;
        return accounts.get(a, [&] {
            const AccountValues& v = accountValues(a);
            table->accounts.push_back({v.GID, v.name, v.currency, v.checkbook});
            return uint32_t(table->accounts.size() - 1);
        });
    };
    auto categoryOf = [&](const TLCategory* c) {
        if (!c)
            return ReportRowTable::kNone;
        return categories.get(c, [&] {
            const uint32_t index = uint32_t(table->categories.size());
            m_tableCategories.emplace(c, index);
            const CategoryValues& v = categoryValues(c);
            table->categories.push_back({v.id, v.name, v.fullName, v.image, v.images});
            return index;
        });
    };
    // Lines read late name the categories by their place among these.
    if (m_linesLate)
        for (const TLCategory* c : m_lateCategories)
            categoryOf(c);
    for (const Row& r : m_rows) {
        ReportRowTable::Row& t = table->rows.emplace_back();
        t.setDates(r.date, r.created);
        t.amount = r.amount;
        t.kind = r.kind;
        table->setStatusAndType(r.status, type(r));
        t.account = accountOf(r.account);
        if (const TLAccount* other = r.otherAccount())
            table->setOtherAccount(accountOf(other));
        if (r.payee)
            t.payee = payees.get(r.payee, [&] {
                table->payees.push_back(r.payee->name());
                return uint32_t(table->payees.size() - 1);
            });
        t.lineCount = uint16_t(std::min<size_t>(r.lines.size(), UINT16_MAX));
        // One line for the row's own amount (to the bit) stays in the row;
        // its number orders nothing.
        if (ReportRowTable::keepsLineInline(r.lines, r.amount)) {
            t.lineInline = true;
            t.firstLine = categoryOf(r.lines.first->category);
        } else {
            t.firstLine = uint32_t(table->lines.size());
            for (size_t i = 0; i < t.lineCount; ++i) {
                const Line& l = r.lines.first[i];
                table->lines.push_back({categoryOf(l.category), l.amount, l.number});
            }
        }
        const uint32_t firstTag = uint32_t(table->tags.size());
        const uint16_t tagCount = uint16_t(std::min<size_t>(r.tags.size(), UINT16_MAX));
        if (tagCount > 0)
            table->setTags(firstTag, tagCount);
        for (size_t i = 0; i < tagCount; ++i) {
            const Tag* tag = r.tags.first[i];
            auto [it, added] = tags.try_emplace(tag, uint32_t(table->tagNames.size()));
            if (added)
                table->tagNames.push_back(tag->name());
            table->tags.push_back(it->second);
        }
    }
    table->rows.finish();
    m_rowTable = std::move(table);
    return m_rowTable;
}

uint32_t ReportRows::tableIndexOf(const TLCategory* category) const
{
    if (!rowTable())
        return ReportRowTable::kNone;
    auto it = m_tableCategories.find(category);
    return it == m_tableCategories.end() ? ReportRowTable::kNone : it->second;
}
