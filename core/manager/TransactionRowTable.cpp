/*
 * Reads transaction columns straight from SQLite into plain value rows, so that a long list can be
 * sorted, filtered and given running balances without making an object for each row. read fills
 * the rows in key order, with accounts held as indexes into the list it was given and GID texts
 * packed into one shared string. sortByDate and keepAccepted then arrange the rows, and
 * filtered-out rows stay aside because they still count in the balances. attach ties the table to
 * a context, which the object lookups and readChanges need. withChanges and withStarts work on a
 * copy and leave the table they are called on unchanged.
 */
#include "core/manager/TransactionRowTable.h"

#include "core/foundation/StoredCode.h"
#include "core/manager/TransactionsBalanceResults.h"
#include "core/model/Account.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionCodes.h"
#include "core/model/TransactionKinds.h"
#include "core/foundation/Logging.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/SqlTranslator.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QThreadPool>
#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <set>

namespace {

// What an entity of the transactions' table is: its index and the kind
// code of its objects. A reconciling row's kind follows its amount's sign.
struct EntityKind {
    // Stays -1 for a stored number that belongs to no usable entity; read gives up when it meets a
    // row with such a number.
    int entity = -1;
    int type = 0;
    bool reconcile = false;
};

// The result is indexed by the store's entity number, not by the model's index. Stored numbers 3
// and 5 give six slots, of which 0, 1, 2 and 4 keep entity -1.
std::vector<EntityKind> entityKinds(const PersistentStore& store, const ManagedObjectModel& model, const EntityDescription& transactions)
{
    std::vector<EntityKind> out;
    for (const auto& e : model.entities()) {
        if (!e->isKindOf(&transactions) || e->isAbstract() || !e->factory())
            continue;
        const int ent = store.storedEntityId(e->index());
        if (ent < 0)
            continue;
        // A sample object is made once per entity to ask for its kind, so no object is needed per
        // row later.
        const ManagedObjectPtr prototype = e->factory()();
        const auto* t = dynamic_cast<const Transaction*>(prototype.get());
        if (!t)
            continue;
        if (size_t(ent) >= out.size())
            out.resize(size_t(ent) + 1);
        EntityKind& k = out[size_t(ent)];
        k.entity = e->index();
        k.reconcile = dynamic_cast<const ReconcileTransaction*>(t) != nullptr;
        // The 0 is just a filler for reconcile entities; read works out their kind from the amount
        // of each row.
        k.type = k.reconcile ? 0 : t->type();
    }
    return out;
}

// The GIDs' order, as QString compares them (UTF-16 code units): bytes
// while both are ASCII at the first difference, else the texts themselves.
int compareGIDBytes(const char* a, size_t na, const char* b, size_t nb)
{
    const size_t n = std::min(na, nb);
    for (size_t i = 0; i < n; ++i) {
        // Plain char may be signed, which would place bytes from 0x80 up before the ASCII ones.
        const auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
        if (ca == cb)
            continue;
        if (ca < 0x80 && cb < 0x80)
            return ca < cb ? -1 : 1;
        // UTF-8 byte order and UTF-16 order can differ. U+FF5E starts with byte EF and U+1F600
        // with F0, but in UTF-16 the second starts with D83D and so comes before FF5E.
        const int c = QString::fromUtf8(a, qsizetype(na)).compare(QString::fromUtf8(b, qsizetype(nb)), Qt::CaseSensitive);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    // One text is the start of the other, or they are equal. The shorter goes first: "ab" before
    // "abc".
    return na == nb ? 0 : (na < nb ? -1 : 1);
}

} // namespace

// Freeing a large table takes time, so its vectors are moved to a pool thread. Small tables, and
// tables that outlive the application object, are freed in place.
TransactionRowTable::~TransactionRowTable()
{
    if (m_rows.size() + m_aside.size() < kRowsFreedOnWorker || !QCoreApplication::instance())
        return;
    // Only values go: the accounts, objects of the thread that holds the
    // table, are let go of here.
    QThreadPool::globalInstance()->start([rows = std::move(m_rows), aside = std::move(m_aside), gids = std::move(m_gids)]() mutable {
        // Swapping with an empty temporary gives the memory back inside the task. The lambda is
        // mutable because it empties its own captures.
        std::vector<TransactionRowValues>().swap(rows);
        std::vector<TransactionRowValues>().swap(aside);
        std::string().swap(gids);
    });
}

// The answer covers the whole set: one unsuitable account refuses them all. The count is limited
// to 65535 because rows hold their account as a 16-bit index. A temporary ID has no stored key
// that a query could look for.
bool TransactionRowTable::canRead(const std::vector<std::shared_ptr<TLAccount>>& accounts)
{
    if (accounts.empty() || accounts.size() > std::numeric_limits<uint16_t>::max())
        return false;
    ManagedObjectContext* context = accounts.front()->managedObjectContext();
    return std::all_of(accounts.begin(), accounts.end(), [context](const std::shared_ptr<TLAccount>& a) {
        return a && !a->isDeleted() && a->managedObjectContext() == context && a->entity() && !a->objectID().isTemporary()
            && a->entity()->name() != QLatin1String("LoanAccount");
    });
}

namespace {

// The store and the transactions' table, when they can be read as values.
struct TransactionsTable {
    PersistentStore* store = nullptr;
    const EntityDescription* entity = nullptr;
    int table = -1;
    QString name;
};

// The entity's family must lie in exactly one table, since the queries here name a single table
// and would miss rows kept elsewhere.
std::optional<TransactionsTable> transactionsTable(ManagedObjectContext& context)
{
    PersistentStore* store = context.persistentStore().get();
    const EntityDescription* entity = context.model().entity(Transaction::entityName());
    if (!store || !entity || entity->familyTables().size() != 1)
        return std::nullopt;
    const int table = entity->familyTables().front();
    return TransactionsTable{store, entity, table, storesql::quoted(context.model().tables()[size_t(table)].name)};
}

// The condition on one account's rows (its index's first two columns) and
// the account bound to it.
const QString& ofOneAccount()
{
    // Key and entity number together identify an account, so both are compared. A query using this
    // text must name the table t0 and keep parameters 1 and 2 for bindOneAccount.
    static const QString where = QStringLiteral(" WHERE t0.\"account\" = ?1 AND t0.\"account_ent\" = ?2");
    return where;
}

// Binds the store's own entity number, which can differ from the entity's index in the model.
void bindOneAccount(sqlite3_stmt* st, PersistentStore& store, const TLAccount& account)
{
    sqlite3_bind_int64(st, 1, account.objectID().pk);
    sqlite3_bind_int(st, 2, store.storedEntityId(account.entity()->index()));
}

// A failed prepare passes its Error. A failed step has none, so the store's last message is logged
// instead.
void logUnread(const PersistentStore& store, const Error* error = nullptr)
{
    logMessage("General", LogLevel::Info, "Light transaction values: %@", error ? error->message : store.lastErrorMessage());
}

} // namespace

// The result is all or nothing: a null pointer comes back for unsuitable accounts, fewer rows than
// asked for, a stop request, an unknown kind or a database failure, and never a partly filled
// table.
std::shared_ptr<TransactionRowTable> TransactionRowTable::read(ManagedObjectContext& context, const std::vector<std::shared_ptr<TLAccount>>& accounts,
                                                               size_t fewest, const std::function<bool()>& stop)
{
    const auto t = transactionsTable(context);
    if (!t || !canRead(accounts))
        return nullptr;
    PersistentStore* store = t->store;
    auto table = std::make_shared<TransactionRowTable>();
    table->m_table = t->table;
    table->m_model = context.modelPtr();
    for (const auto& a : accounts)
        table->m_accountIDs.push_back(a->objectID());
    // The accounts by their stored identity (entity number, row key).
    std::map<std::pair<int, qint64>, uint16_t> accountAt;
    // emplace keeps the first entry, so if an account is listed twice its rows go to the earlier
    // index.
    for (size_t i = 0; i < accounts.size(); ++i)
        accountAt.emplace(std::make_pair(store->storedEntityId(accounts[i]->entity()->index()), accounts[i]->objectID().pk), uint16_t(i));
    const std::vector<EntityKind> kinds = entityKinds(*store, context.model(), *t->entity);
    const QString& name = t->name;
    // One account's rows come by its index; several accounts' (most of the
    // book) by one pass over the table.
    const bool one = accounts.size() == 1;
    // With several accounts the query also returns rows of accounts that weren't asked for; the
    // loop drops them through accountAt.
    const QString ofAccounts = one ? ofOneAccount() : QStringLiteral(" WHERE t0.\"account\" IS NOT NULL");
    auto bindAccount = [&](sqlite3_stmt* q) {
        if (one && q)
            bindOneAccount(q, *store, *accounts.front());
    };
    Error error;
    // The order by key is what later lets rowOf find a row by binary search.
    sqlite3_stmt* st = store->statement(QStringLiteral("SELECT t0.Z_PK, t0.Z_ENT, t0.\"GID\", t0.\"date\", t0.\"objectCreationDate\", t0.\"amount\", "
                                                       "t0.\"status\", t0.\"flags\", t0.\"reconciled\", t0.\"voidCheque\", t0.\"account\", "
                                                       "t0.\"account_ent\" FROM ")
                                            + name + QStringLiteral(" t0") + ofAccounts + QStringLiteral(" ORDER BY t0.Z_PK"),
                                        &error);
    if (!st) {
        logMessage("General", LogLevel::Info, "Light transaction rows: %@", error.message);
        return nullptr;
    }
    bindAccount(st);
    // The most rows there can be: one account's count (from its index), or
    // the table's last key. Too few end the read; else room is made for
    // them, so that the rows are not copied as they grow (what is left over
    // goes at the end).
    sqlite3_stmt* last = store->statement(one ? QStringLiteral("SELECT count(*) FROM ") + name + QStringLiteral(" t0") + ofAccounts
                                              : QStringLiteral("SELECT max(Z_PK) FROM ") + name,
                                          nullptr);
    bindAccount(last);
    std::optional<size_t> most;
    // An empty table has no highest key; SQLite then returns NULL, which reads as 0. Negative
    // values are raised to 0 before the conversion to an unsigned size.
    if (last && sqlite3_step(last) == SQLITE_ROW)
        most = size_t(std::max<qint64>(0, sqlite3_column_int64(last, 0)));
    if (last) {
        // The statement is reset and unbound, not finalized, since it was obtained from the store.
        // Left unreset it would keep its read open.
        sqlite3_reset(last);
        sqlite3_clear_bindings(last);
    }
    // If 500 rows are needed and the last key is 300, the table can't hold enough, and this is
    // known before any row is read.
    if (most && *most < fewest)
        return nullptr;
    if (most) {
        table->m_rows.reserve(*most);
        // Reserves 36 bytes per GID. Longer texts are still stored; the string just has to grow.
        table->m_gids.reserve(*most * 36);
    }
    int rc = SQLITE_ROW;
    bool unknownKind = false;
    bool stopped = false;
    constexpr size_t kRowsBetweenStopLooks = 4096;
    // The count includes rows that are skipped below, so stop is asked at steps 4096, 8192 and so
    // on, however few rows match the accounts.
    for (size_t n = 1; (rc = sqlite3_step(st)) == SQLITE_ROW; ++n) {
        if (stop && n % kRowsBetweenStopLooks == 0 && stop()) {
            stopped = true;
            break;
        }
        auto found = accountAt.find({sqlite3_column_int(st, 11), sqlite3_column_int64(st, 10)});
        if (found == accountAt.end())
            continue;
        const int ent = sqlite3_column_int(st, 1);
        // A row of unknown kind ends the whole read, because leaving it out would make the
        // balances wrong without a sign.
        if (ent < 0 || size_t(ent) >= kinds.size() || kinds[size_t(ent)].entity < 0) {
            unknownKind = true;
            break;
        }
        TransactionRowValues& r = table->m_rows.emplace_back();
        r.pk = sqlite3_column_int64(st, 0);
        const auto* gid = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
        // The text is fetched before its byte count, since fetching it may convert the value and
        // change the length. The length is cut to what 16 bits can hold; a NULL GID has length 0.
        const size_t gidBytes = std::min<size_t>(size_t(sqlite3_column_bytes(st, 2)), std::numeric_limits<uint16_t>::max());
        // An offset is kept, not a pointer, because the shared string may move as it grows.
        r.gidStart = uint32_t(table->m_gids.size());
        r.gidLength = uint16_t(gidBytes);
        if (gid)
            table->m_gids.append(gid, gidBytes);
        // A NULL date leaves the field at its default, so an undated row can be told from one
        // dated 0.
        if (sqlite3_column_type(st, 3) != SQLITE_NULL)
            r.date = sqlite3_column_double(st, 3);
        if (sqlite3_column_type(st, 4) != SQLITE_NULL)
            r.created = sqlite3_column_double(st, 4);
        r.amount = sqlite3_column_type(st, 5) == SQLITE_NULL ? 0.0 : sqlite3_column_double(st, 5);
        r.status = sqlite3_column_int64(st, 6);
        r.flags = sqlite3_column_int64(st, 7);
        r.reconciled = sqlite3_column_int64(st, 8) != 0;
        r.voidCheque = sqlite3_column_int64(st, 9) != 0;
        r.account = found->second;
        const EntityKind& k = kinds[size_t(ent)];
        r.entity = qint16(k.entity);
        // A reconcile row with amount 0 or more counts as a deposit, one with -20 as a withdrawal.
        // valuesOf must follow the same rule.
        r.type = qint8(k.reconcile ? storedValue(r.amount >= 0 ? TransactionKind::Deposit : TransactionKind::Withdraw) : k.type);
    }
    // Reset comes before the checks, so the stopped and failed paths also leave the statement
    // ready for its next use.
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    if (unknownKind || stopped)
        return nullptr;
    // Anything but SQLITE_DONE means the rows broke off early, and a partial table would give
    // wrong balances.
    if (rc != SQLITE_DONE) {
        logMessage("General", LogLevel::Info, "Light transaction rows: %@", store->lastErrorMessage());
        return nullptr;
    }
    // The earlier bound may have been too high: it can include gaps in the keys and rows of other
    // accounts.
    if (table->m_rows.size() < fewest)
        return nullptr;
    table->m_inKeyOrder = true;
    // The rows may be kept long: room left over beyond an eighth goes.
    if (table->m_rows.capacity() - table->m_rows.size() > table->m_rows.size() / 8)
        table->m_rows.shrink_to_fit();
    // The same eighth applies to the GID bytes: 800 used of 1000 leaves 200 over, more than 100,
    // so the string is trimmed; with room for 880 it would stay as it is.
    if (table->m_gids.capacity() - table->m_gids.size() > table->m_gids.size() / 8)
        table->m_gids.shrink_to_fit();
    return table;
}

// Gives three parallel lists of keys, dates and amounts, ordered by date and then key. Both ends
// of the range are included, and rows without a date fall outside it. The amounts come from a
// second query and are joined to the dates by key.
std::optional<TransactionRowTable::DatedAmounts> TransactionRowTable::readDatedAmounts(ManagedObjectContext& context,
                                                                                    const std::shared_ptr<TLAccount>& account, double from,
                                                                                    double to)
{
    const auto t = transactionsTable(context);
    if (!t || !canRead({account}))
        return std::nullopt;
    // Both statements read one snapshot of the file.
    const bool ownRead = sqlite3_get_autocommit(t->store->db()) && t->store->exec("BEGIN");
    // Runs on every way out, but commits only a transaction begun here. If one was already open,
    // no BEGIN was sent, since SQLite doesn't nest them, and it stays open for its owner.
    const auto endRead = qScopeGuard([&] {
        if (ownRead)
            t->store->exec("COMMIT");
    });
    // Each statement names only columns of one of the account's indexes
    // (account, entity, date; and account, entity, status, voided, amount),
    // which then answers it alone.
    const QString ofAccount = QStringLiteral(" t0") + ofOneAccount();
    Error error;
    sqlite3_stmt* dated = t->store->statement(QStringLiteral("SELECT t0.Z_PK, t0.\"date\" FROM ") + t->name + ofAccount
                                                  + QStringLiteral(" AND t0.\"date\" >= ?3 AND t0.\"date\" <= ?4 ORDER BY t0.\"date\", t0.Z_PK"),
                                              &error);
    if (!dated) {
        logUnread(*t->store, &error);
        return std::nullopt;
    }
    DatedAmounts out;
    out.table = t->table;
    bindOneAccount(dated, *t->store, *account);
    sqlite3_bind_double(dated, 3, from);
    sqlite3_bind_double(dated, 4, to);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(dated)) == SQLITE_ROW) {
        out.keys.push_back(sqlite3_column_int64(dated, 0));
        out.dates.push_back(sqlite3_column_double(dated, 1));
    }
    sqlite3_reset(dated);
    sqlite3_clear_bindings(dated);
    // A step that ended in an error may have delivered some rows; they are thrown away.
    if (rc != SQLITE_DONE) {
        logUnread(*t->store);
        return std::nullopt;
    }
    // The amounts of every row of the account, by key, for those dated so.
    sqlite3_stmt* amounts = t->store->statement(QStringLiteral("SELECT t0.Z_PK, t0.\"amount\" FROM ") + t->name + ofAccount, &error);
    if (!amounts) {
        logUnread(*t->store, &error);
        return std::nullopt;
    }
    bindOneAccount(amounts, *t->store, *account);
    std::vector<std::pair<qint64, double>> byKey;
    while ((rc = sqlite3_step(amounts)) == SQLITE_ROW)
        byKey.emplace_back(sqlite3_column_int64(amounts, 0), sqlite3_column_type(amounts, 1) == SQLITE_NULL ? 0.0 : sqlite3_column_double(amounts, 1));
    sqlite3_reset(amounts);
    sqlite3_clear_bindings(amounts);
    if (rc != SQLITE_DONE) {
        logUnread(*t->store);
        return std::nullopt;
    }
    // The amounts query asks for no order, so the pairs are sorted here for the binary search
    // below.
    std::sort(byKey.begin(), byKey.end());
    out.amounts.reserve(out.keys.size());
    for (const qint64 key : out.keys) {
        // Minus infinity makes the probe the lowest possible pair for its key. For key 7 with
        // amount -50 it lands on that pair, while a probe of (7, 0) would go past it.
        const auto at = std::lower_bound(byKey.begin(), byKey.end(), std::make_pair(key, -std::numeric_limits<double>::infinity()));
        // A dated key without an amount refuses the whole result, as skipping it would shift the
        // later amounts against their dates.
        if (at == byKey.end() || at->first != key) {
            logMessage("General", LogLevel::Info, "Light transaction values: the account's indexes disagree");
            return std::nullopt;
        }
        out.amounts.push_back(at->second);
    }
    return out;
}

// Returns one text per key, in the order of the keys. A key without a row and a row without a GID
// both give a null string, so positions still match; a database error gives no result at all.
std::optional<std::vector<QString>> TransactionRowTable::readGIDs(ManagedObjectContext& context, const std::vector<qint64>& keys)
{
    const auto t = transactionsTable(context);
    if (!t)
        return std::nullopt;
    Error error;
    sqlite3_stmt* st = t->store->statement(QStringLiteral("SELECT \"GID\" FROM ") + t->name + QStringLiteral(" WHERE Z_PK = ?1"), &error);
    if (!st) {
        logUnread(*t->store, &error);
        return std::nullopt;
    }
    std::vector<QString> out;
    out.reserve(keys.size());
    for (const qint64 key : keys) {
        sqlite3_bind_int64(st, 1, key);
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            // The text is copied into a QString before the reset, which ends the life of SQLite's
            // own buffer.
            out.push_back(text ? QString::fromUtf8(text, sqlite3_column_bytes(st, 0)) : QString());
        } else {
            out.emplace_back();
        }
        // SQLite refuses to bind a statement that has been stepped and not reset, so this must
        // come before the next key.
        sqlite3_reset(st);
        // SQLITE_DONE just says that the key has no row, which is not a failure.
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            logUnread(*t->store);
            sqlite3_clear_bindings(st);
            return std::nullopt;
        }
    }
    sqlite3_clear_bindings(st);
    return out;
}

QString TransactionRowTable::gid(size_t i) const
{
    const TransactionRowValues& r = m_rows[i];
    return QString::fromUtf8(m_gids.data() + r.gidStart, r.gidLength);
}

// The row holds the entity's index in the model, not the number stored in the database, so it can
// be used directly here.
const EntityDescription* TransactionRowTable::entity(size_t i) const
{
    return m_model->entities()[size_t(m_rows[i].entity)].get();
}

// The key alone isn't enough, as another table can use the same number; table and context must
// agree too. The context is the one set by attach.
bool TransactionRowTable::holds(size_t i, const ManagedObject& object) const
{
    const ObjectID id = object.objectID();
    return id.pk == m_rows[i].pk && id.table == m_table && object.managedObjectContext() == m_context;
}

int TransactionRowTable::compareByDate(size_t a, size_t b) const
{
    return compareByDate(m_rows[a], m_rows[b]);
}

// Date, creation date and whether the row is a refund decide first; the GID settles what is left,
// so rows with different GIDs get a fixed order. Both rows must have their GID bytes in this
// table's shared string.
int TransactionRowTable::compareByDate(const TransactionRowValues& x, const TransactionRowValues& y) const
{
    const qint8 refund = qint8(storedValue(TransactionKind::Refund));
    if (const int c = compareDatePlaces(x.date, x.created, x.type == refund, y.date, y.created, y.type == refund))
        return c;
    return compareGIDBytes(m_gids.data() + x.gidStart, x.gidLength, m_gids.data() + y.gidStart, y.gidLength);
}

// Only the rows move; their GID offsets stay valid. After this the keys are no longer in order, so
// rowOf finds nothing.
void TransactionRowTable::sortByDate()
{
    const auto before = [this](const TransactionRowValues& a, const TransactionRowValues& b) { return compareByDate(a, b) < 0; };
    std::stable_sort(m_rows.begin(), m_rows.end(), before);
    std::stable_sort(m_aside.begin(), m_aside.end(), before);
    m_inKeyOrder = false;
}

// Works on an attached table still in key order, and searches the shown rows but not those set
// aside. No value can therefore also mean that the row exists but is filtered out.
std::optional<size_t> TransactionRowTable::rowOf(const ManagedObject& object) const
{
    const ObjectID id = object.objectID();
    if (!m_inKeyOrder || id.isTemporary() || id.table != m_table || object.managedObjectContext() != m_context)
        return std::nullopt;
    const auto at = std::lower_bound(m_rows.begin(), m_rows.end(), id.pk, [](const TransactionRowValues& r, qint64 pk) { return r.pk < pk; });
    if (at == m_rows.end() || at->pk != id.pk)
        return std::nullopt;
    return size_t(at - m_rows.begin());
}

// The accounts must come in the same order as those given to read, because rows refer to them by
// position. Only the count is checked, and with a different count nothing is worked out.
void TransactionRowTable::workOutBalances(const std::vector<std::shared_ptr<TLAccount>>& accounts)
{
    if (accounts.size() != m_accountIDs.size())
        return;
    std::vector<BalanceStart> starts;
    std::vector<uint16_t> all(accounts.size());
    for (size_t a = 0; a < all.size(); ++a) {
        all[a] = uint16_t(a);
        starts.push_back(TransactionsBalanceResults::balanceStartOf(*accounts[a]));
    }
    workOutBalancesOf(starts, all);
}

// Shown and aside rows of an account are put into one run by date, so hidden transactions still
// move the balance of later ones. Accounts not listed in which keep the balances they had.
void TransactionRowTable::workOutBalancesOf(const std::vector<BalanceStart>& starts, const std::vector<uint16_t>& which)
{
    // Kept so that withStarts and withChanges can later tell which accounts' starts have moved.
    m_starts = starts;
    // A row by where it stands: shown (its index) or aside (below zero).
    const auto rowAt = [this](int64_t k) -> TransactionRowValues& { return k >= 0 ? m_rows[size_t(k)] : m_aside[size_t(-k - 1)]; };
    std::vector<uint8_t> wanted(starts.size(), 0);
    for (uint16_t a : which)
        wanted[a] = 1;
    std::vector<std::vector<int64_t>> runs(starts.size());
    std::vector<size_t> shownInRun(starts.size(), 0);
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (wanted[m_rows[i].account])
            runs[m_rows[i].account].push_back(int64_t(i));
    // Taken before the aside rows are added, this marks where the two parts of each run meet.
    for (size_t a = 0; a < runs.size(); ++a)
        shownInRun[a] = runs[a].size();
    // Aside row 0 is written as -1 and row 3 as -4, which keeps aside row 0 apart from shown row
    // 0. rowAt turns -4 back into 3.
    for (size_t i = 0; i < m_aside.size(); ++i)
        if (wanted[m_aside[i].account])
            runs[m_aside[i].account].push_back(-int64_t(i) - 1);
    const auto before = [&](int64_t x, int64_t y) { return compareByDate(rowAt(x), rowAt(y)) < 0; };
    std::vector<TransactionsBalanceResults::RowValues> values;
    std::vector<double> balances;
    for (size_t a = 0; a < runs.size(); ++a) {
        std::vector<int64_t>& run = runs[a];
        if (run.empty())
            continue;
        // Rows in the date order already (each part, once sorted) are
        // merged; rows in key order are sorted.
        const auto middle = run.begin() + qsizetype(shownInRun[a]);
        // Merging needs both parts sorted already, which takes one pass to check; if either part
        // isn't, the whole run is sorted.
        if (std::is_sorted(run.begin(), middle, before) && std::is_sorted(middle, run.end(), before))
            std::inplace_merge(run.begin(), middle, run.end(), before);
        else
            std::stable_sort(run.begin(), run.end(), before);
        values.clear();
        values.reserve(run.size());
        for (int64_t k : run)
            values.push_back({rowAt(k).status, rowAt(k).realAmount()});
        // Balances come back in the order of the run, so entry k belongs to the row at run[k],
        // whether shown or aside.
        TransactionsBalanceResults::workOutRowValues(starts[a], values, balances);
        for (size_t k = 0; k < run.size(); ++k)
            rowAt(run[k]).balance = balances[k];
    }
}

// Status and type pass when they share a bit with their mask, so a status of 0 is always refused.
// With type mask 6, type 4 passes and type 1 doesn't; a mask holding all bits of Any lets each
// type through.
bool TransactionRowTable::accepts(const TransactionRowValues& r) const
{
    // The search filter's tests without a search text, in its order.
    const qint32 any = storedValue(TransactionKind::Any);
    if ((r.status & m_statusMask) == 0)
        return false;
    // A setting of 2 wants reconciled rows and 3 wants unreconciled ones; other values don't
    // filter.
    if ((m_reconcile == 2 && !r.reconciled) || (m_reconcile == 3 && r.reconciled))
        return false;
    return (m_typeMask & any) == any || (r.type & m_typeMask) != 0;
}

// The masks are kept so that withChanges can file changed rows by the same filter. Rows already
// aside are not tested again, so a wider filter doesn't bring them back.
void TransactionRowTable::keepAccepted(qint32 typeMask, qint32 statusMask, qint32 reconcile)
{
    m_typeMask = typeMask;
    m_statusMask = statusMask;
    m_reconcile = reconcile;
    // No second table of the rows is made: the few left out are copied.
    for (const TransactionRowValues& r : m_rows)
        if (!accepts(r))
            m_aside.push_back(r);
    // The refused rows were copied aside first, as this removes them for good. Those that stay
    // keep their order, so a key or date order survives.
    if (!m_aside.empty())
        std::erase_if(m_rows, [this](const TransactionRowValues& r) { return !accepts(r); });
}

// Builds from a live object the values that read takes from the columns. The GID is handed back
// separately, and its place in the shared string is set by withChanges. An object that is deleted,
// unsaved, of another context or of an unknown entity gives nothing.
std::optional<TransactionRowValues> TransactionRowTable::valuesOf(qint64 pk, const Transaction& now, QByteArray& gid) const
{
    const ObjectID id = now.objectID();
    const EntityDescription* e = now.entity();
    if (id.isTemporary() || id.table != m_table || id.pk != pk || now.managedObjectContext() != m_context || now.isDeleted() || !e || e->index() < 0
        || size_t(e->index()) >= m_model->entities().size() || m_model->entities()[size_t(e->index())].get() != e)
        return std::nullopt;
    // Accounts are matched by address, so the transaction must point to the very objects that
    // attach found. One moved to an account outside the table gives no values.
    const auto account = std::find_if(m_accounts.begin(), m_accounts.end(), [&](const std::shared_ptr<TLAccount>& a) {
        return a.get() == static_cast<const void*>(now.accountObject().get());
    });
    gid = now.GID().toUtf8();
    if (account == m_accounts.end() || gid.size() > std::numeric_limits<uint16_t>::max())
        return std::nullopt;
    TransactionRowValues v;
    v.pk = pk;
    if (const OptionalDate d = now.date())
        v.date = d->timeIntervalSince1970();
    if (const OptionalDate c = now.objectCreationDate())
        v.created = c->timeIntervalSince1970();
    v.amount = now.amount();
    v.status = now.status();
    v.flags = now.flags();
    v.reconciled = now.reconciled();
    v.voidCheque = now.voidCheque();
    v.account = uint16_t(account - m_accounts.begin());
    v.entity = qint16(e->index());
    const bool reconcile = dynamic_cast<const ReconcileTransaction*>(&now) != nullptr;
    // Same rule as in read; if the two differed, a changed reconcile row would be filtered
    // differently from a freshly read one.
    v.type = qint8(reconcile ? storedValue(v.amount >= 0 ? TransactionKind::Deposit : TransactionKind::Withdraw) : now.type());
    return v;
}

// Does both steps at once. They can also be called apart, since ReadChanges carries values and no
// objects.
std::shared_ptr<TransactionRowTable> TransactionRowTable::withChanges(const std::vector<Change>& changes) const
{
    std::optional<ReadChanges> read = readChanges(changes);
    return read ? withChanges(std::move(*read)) : nullptr;
}

// Collects from the live objects what the second step needs: new rows, changed keys and balance
// starts. The table must be attached, and a single transaction that can't be read refuses the
// whole set.
std::optional<TransactionRowTable::ReadChanges> TransactionRowTable::readChanges(const std::vector<Change>& changes) const
{
    if (!m_context || !m_model || m_accounts.size() != m_accountIDs.size())
        return std::nullopt;
    // A transaction changed twice counts with its last change.
    ReadChanges read;
    std::set<qint64> seen;
    for (auto c = changes.rbegin(); c != changes.rend(); ++c) {
        // Walking backwards meets the last change first. If key 5 was updated and then removed,
        // the removal has no object but still marks the key as seen, so the older update is
        // ignored.
        if (!seen.insert(c->pk).second || !c->now)
            continue;
        QByteArray gid;
        const std::optional<TransactionRowValues> v = valuesOf(c->pk, *c->now, gid);
        if (!v)
            return std::nullopt;
        read.rows.emplace_back(*v, std::move(gid));
    }
    read.keys.reserve(changes.size());
    // Removed transactions are listed here too, so their old rows go. A repeated key does no harm,
    // as the second search finds nothing.
    for (const Change& c : changes)
        read.keys.push_back(c.pk);
    read.starts = currentStarts();
    return read;
}

std::vector<BalanceStart> TransactionRowTable::currentStarts() const
{
    std::vector<BalanceStart> starts;
    starts.reserve(m_accounts.size());
    for (const std::shared_ptr<TLAccount>& a : m_accounts)
        starts.push_back(TransactionsBalanceResults::balanceStartOf(*a));
    return starts;
}

// Null means that there is nothing to replace: no start moved, or the lists don't match, as before
// balances have been worked out.
std::shared_ptr<TransactionRowTable> TransactionRowTable::withStarts(const std::vector<BalanceStart>& starts) const
{
    if (starts.size() != m_accountIDs.size() || m_starts.size() != starts.size())
        return nullptr;
    std::vector<uint16_t> moved;
    for (size_t a = 0; a < starts.size(); ++a)
        if (starts[a] != m_starts[a])
            moved.push_back(uint16_t(a));
    if (moved.empty())
        return nullptr;
    auto out = std::make_shared<TransactionRowTable>(*this);
    // The copy brings along the balances of the other accounts, so just the moved ones are worked
    // out again.
    out->workOutBalancesOf(starts, moved);
    return out;
}

std::shared_ptr<TransactionRowTable> TransactionRowTable::withChanges(ReadChanges read) const
{
    if (read.starts.size() != m_accountIDs.size())
        return nullptr;
    auto out = std::make_shared<TransactionRowTable>(*this);
    std::vector<uint16_t> touched;
    // Searches row by row because the table may be in date order. The old account is noted before
    // the row is erased, so an account that a transaction has left gets new balances too.
    const auto takeOut = [&](std::vector<TransactionRowValues>& rows, qint64 pk) {
        const auto at = std::find_if(rows.begin(), rows.end(), [pk](const TransactionRowValues& r) { return r.pk == pk; });
        if (at == rows.end())
            return;
        touched.push_back(at->account);
        rows.erase(at);
    };
    for (qint64 pk : read.keys) {
        takeOut(out->m_rows, pk);
        takeOut(out->m_aside, pk);
    }
    for (auto& [v, gid] : read.rows) {
        // The bytes are added before the place is looked for, because comparing by date may read
        // them. Bytes of a replaced row stay behind, so the other offsets remain valid.
        v.gidStart = uint32_t(out->m_gids.size());
        v.gidLength = uint16_t(gid.size());
        out->m_gids.append(gid.constData(), size_t(gid.size()));
        // A change can carry a row across the filter, for instance when its status no longer
        // matches, so the list is chosen anew.
        std::vector<TransactionRowValues>& into = out->accepts(v) ? out->m_rows : out->m_aside;
        // Follows whichever order the table is in, so the rows stay sorted without sorting them
        // again.
        const auto place = std::upper_bound(into.begin(), into.end(), v, [&](const TransactionRowValues& a, const TransactionRowValues& b) {
            return out->m_inKeyOrder ? a.pk < b.pk : out->compareByDate(a, b) < 0;
        });
        into.insert(place, v);
        touched.push_back(v.account);
    }
    // An account whose start moved meanwhile is worked out again too.
    for (size_t a = 0; a < m_starts.size() && a < read.starts.size(); ++a)
        if (read.starts[a] != m_starts[a])
            touched.push_back(uint16_t(a));
    // Each account is then worked out once: 2, 0, 2 becomes 0, 2. A transaction moved from account
    // 0 to account 2 touches both.
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    out->workOutBalancesOf(read.starts, touched);
    return out;
}

// Nothing is stored until all accounts are found, so a failed call leaves an earlier attachment in
// place. The context is held by plain pointer and must outlive the table's use of it.
bool TransactionRowTable::attach(ManagedObjectContext& context)
{
    std::vector<std::shared_ptr<TLAccount>> accounts;
    accounts.reserve(m_accountIDs.size());
    for (const ObjectID& id : m_accountIDs) {
        auto a = std::dynamic_pointer_cast<TLAccount>(context.existingObjectWithID(id));
        if (!a || a->isDeleted())
            return false;
        accounts.push_back(std::move(a));
    }
    m_accounts = std::move(accounts);
    m_context = &context;
    return true;
}

// Null before attach, and also when the context has no such object or it isn't a transaction, so
// callers must check.
std::shared_ptr<Transaction> TransactionRowTable::object(size_t i) const
{
    if (!m_context)
        return nullptr;
    return std::dynamic_pointer_cast<Transaction>(m_context->existingObjectWithID(objectID(i)));
}

// Asks just for an object the context already has registered; null therefore doesn't mean that the
// transaction is gone.
std::shared_ptr<Transaction> TransactionRowTable::heldObject(size_t i) const
{
    if (!m_context)
        return nullptr;
    return std::dynamic_pointer_cast<Transaction>(m_context->registeredObject(objectID(i)));
}
