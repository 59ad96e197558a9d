#pragma once
// The light rows of a long transaction list: for each transaction the few
// values the list groups, orders, filters, sums and balances by, side by
// side in one table, read from the store file with one statement. No store
// object is made for a light row; whoever needs more of a row (its payee,
// its lines, an edit) makes its object from the row key in the context the
// table is attached to, and the context lets go of it once nobody holds it
// (ManagedObjectContext::forgetUnheldObjects).
//
// A table answers exactly what the transactions' objects would: the kind
// code of each entity is that of its class, an undated row has no
// date, and the date order is the lists' (date, creation date, refunds
// last, GID). It holds the saved rows only, so it is read only where no
// unsaved change can take part (a worker's read-only context, or a context
// without changes).
//
// Thread: read and ordered on any thread, inside that thread's read
// snapshot; attached to the main context once, then read on the main
// thread only.
#include "platform/foundation/Date.h"
#include "platform/store/ManagedObject.h"

#include <QByteArray>
#include <QString>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ManagedObjectContext;
class TLAccount;
class Transaction;

// The lists' date order (TransactionSort's date field, ascending) up to the
// GID that settles a tie: a row's date and creation date in seconds (NaN:
// none) and whether it is a refund. Below, at or above zero.
inline int compareDatePlaces(double date1, double created1, bool refund1, double date2, double created2, bool refund2)
{
    const bool dated1 = !std::isnan(date1), dated2 = !std::isnan(date2);
    if (dated1 != dated2)
        return dated1 ? 1 : -1;
    if (dated1) {
        if (date1 != date2)
            return date1 < date2 ? -1 : 1;
        const double c1 = std::isnan(created1) ? 0 : created1, c2 = std::isnan(created2) ? 0 : created2;
        if (c1 != c2)
            return c1 < c2 ? -1 : 1;
    }
    if (refund1 != refund2)
        return refund1 ? 1 : -1;
    return 0;
}

// What an account's running balances start from: its mode (available
// credit, cleared rows only), its credit limit and the opening balance, or
// for available credit the account's balance
// (TransactionsBalanceResults::balanceStartOf).
struct BalanceStart {
    bool credit = false;
    bool clearedOnly = false;
    double limit = 0;
    double base = 0;
    bool operator==(const BalanceStart&) const = default;
};

struct TransactionRowValues {
    qint64 pk = 0;
    // Seconds since 1970; NaN when the row has none.
    double date = std::nan("");
    double created = std::nan("");
    double amount = 0;
    // The balance of its account just after it (NaN until worked out).
    double balance = std::nan("");
    qint64 status = 0;
    qint64 flags = 0;
    // The GID's UTF-8 bytes in the table's text.
    uint32_t gidStart = 0;
    uint16_t gidLength = 0;
    // Index in the table's accounts.
    uint16_t account = 0;
    // The row's entity (its index in the model) and kind code.
    qint16 entity = -1;
    qint8 type = 0;
    bool reconciled = false;
    bool voidCheque = false;

    bool hasDate() const { return !std::isnan(date); }
    OptionalDate optionalDate() const { return hasDate() ? OptionalDate(Date(date)) : std::nullopt; }
    // What the row adds to its account's balance.
    double realAmount() const { return voidCheque ? 0.0 : amount; }
};

class TransactionRowTable {
public:
    TransactionRowTable() = default;
    TransactionRowTable(const TransactionRowTable&) = default;
    TransactionRowTable& operator=(const TransactionRowTable&) = default;
    // A long table's values are handed back on a worker: freeing a million
    // rows gives tens of megabytes back to the system, which would hold the
    // window for 10-20 ms when a list lets go of its old rows.
    ~TransactionRowTable();
    // From this many rows a table's values, or a list's rows, are let go of
    // on a worker: fewer go in a few milliseconds, less than a worker
    // freeing them beside the window costs it.
    static constexpr size_t kRowsFreedOnWorker = 262144;

    // Answers whether the saved rows of the accounts (those of one context;
    // one account or every one) can be read as light rows: the accounts are
    // saved and none is a loan, whose transfers add their principal part
    // only.
    static bool canRead(const std::vector<std::shared_ptr<TLAccount>>& accounts);
    // The saved transactions of the accounts, in row-key order; null (and a
    // log line) when the statement cannot run, and null when they are fewer
    // than `fewest` (told before their rows are read where the store can),
    // or once `stop` answers yes (asked every few thousand rows).
    static std::shared_ptr<TransactionRowTable> read(ManagedObjectContext& context, const std::vector<std::shared_ptr<TLAccount>>& accounts,
                                                     size_t fewest = 0, const std::function<bool()>& stop = {});

    // What one saved account's indexes alone say of its saved transactions
    // dated within a span (seconds since 1970, both ends in), with no row of
    // the table read: each one's row key, date and amount, in date order and
    // row-key order within a date. For a search through many rows that needs
    // the other values of a few (readGIDs) or their objects
    // (ObjectID{table, key}). None (and a log line) when a statement cannot
    // run, and none for an account canRead refuses.
    struct DatedAmounts {
        int table = -1;
        std::vector<qint64> keys;
        std::vector<double> dates;
        std::vector<double> amounts;
    };
    static std::optional<DatedAmounts> readDatedAmounts(ManagedObjectContext& context, const std::shared_ptr<TLAccount>& account, double from,
                                                        double to);
    // The GIDs of saved transactions by row key, in the keys' order (empty
    // for a key without a row); none (and a log line) when the statement
    // cannot run.
    static std::optional<std::vector<QString>> readGIDs(ManagedObjectContext& context, const std::vector<qint64>& keys);

    size_t size() const { return m_rows.size(); }
    bool empty() const { return m_rows.empty(); }
    const TransactionRowValues& at(size_t i) const { return m_rows[i]; }
    QString gid(size_t i) const;
    // The row's account, once attached.
    const std::shared_ptr<TLAccount>& account(size_t i) const { return m_accounts[m_rows[i].account]; }
    const std::vector<std::shared_ptr<TLAccount>>& accounts() const { return m_accounts; }
    // The row's identity in the store, and its entity.
    ObjectID objectID(size_t i) const { return ObjectID{m_table, m_rows[i].pk}; }
    const EntityDescription* entity(size_t i) const;
    bool holds(size_t i, const ManagedObject& object) const;

    // Works out the running balance of every row, each account's rows in
    // the date order, as the lists' balance table does; accounts: those the
    // table was read for, in the same order.
    void workOutBalances(const std::vector<std::shared_ptr<TLAccount>>& accounts);
    // Keeps the rows the search's masks let through (type and status bits,
    // reconcile filter: 1 all, 2 reconciled only, 3 not reconciled only);
    // the others stay aside, still counted in their accounts' balances.
    void keepAccepted(qint32 typeMask, qint32 statusMask, qint32 reconcile);
    // Puts the rows in the date order, ascending.
    void sortByDate();
    // The shown row of a saved transaction of the attached context, found
    // by its key while the table is in row-key order (as read, and as
    // withChanges keeps it); none when it holds no such row or is sorted.
    std::optional<size_t> rowOf(const ManagedObject& object) const;

    // A saved transaction's change: its row key, and the transaction when it
    // is still in the list (none when it left it or went).
    struct Change {
        qint64 pk = 0;
        const Transaction* now = nullptr;
    };
    // A copy of the attached table with saved changes in it, as a fresh read
    // would give it: each changed row (by its key) out, and, when `now` is
    // given, its values read off the object put in their date place (their
    // key's place in a table still in row-key order), shown
    // when the masks let them through; the balances of the accounts the rows
    // left and joined worked out again, once. Null when the values cannot
    // say one of them: an unsaved or unknown object, or an account the table
    // was not read for.
    std::shared_ptr<TransactionRowTable> withChanges(const std::vector<Change>& changes) const;
    // The same in two steps: what the changes' objects and the accounts say,
    // read on the attached context's thread (none when the values cannot
    // say a change), then the copy made with it on any thread while the
    // table does not change.
    struct ReadChanges {
        // Every changed row's key, in the order of the changes.
        std::vector<qint64> keys;
        // The rows still in the list: their values and their GIDs' bytes.
        std::vector<std::pair<TransactionRowValues, QByteArray>> rows;
        // What each account's balances start from, in the table's order.
        std::vector<BalanceStart> starts;
    };
    std::optional<ReadChanges> readChanges(const std::vector<Change>& changes) const;
    std::shared_ptr<TransactionRowTable> withChanges(ReadChanges read) const;
    // What the attached accounts' balances start from now, in the table's
    // order.
    std::vector<BalanceStart> currentStarts() const;
    // A copy with the balances of the accounts whose start has moved since
    // they were worked out (an opening balance, a mode, a credit limit, a
    // card's balance) worked out again; null when none moved or the starts
    // are not one per account.
    std::shared_ptr<TransactionRowTable> withStarts(const std::vector<BalanceStart>& starts) const;
    // The date order of rows a and b, ascending: below, at or above zero.
    int compareByDate(size_t a, size_t b) const;
    int compareByDate(const TransactionRowValues& a, const TransactionRowValues& b) const;

    // Makes the rows' objects and accounts in the context from now on (the
    // table keeps no object of the context it was read in); false when an
    // account has no row there.
    bool attach(ManagedObjectContext& context);
    ManagedObjectContext* context() const { return m_context; }
    // The row's object in the attached context (read from the store when
    // the context does not hold it); null when the row is gone.
    std::shared_ptr<Transaction> object(size_t i) const;
    // The object only when the context holds it already: nothing is read.
    std::shared_ptr<Transaction> heldObject(size_t i) const;

private:
    bool accepts(const TransactionRowValues& r) const;
    // A saved transaction's light values as a fresh read gives them (its
    // GID's bytes in gid); none when the values cannot say it.
    std::optional<TransactionRowValues> valuesOf(qint64 pk, const Transaction& now, QByteArray& gid) const;
    // Works out the running balances of the accounts (indices) from their
    // starts (one per account of the table), the rows shown and those kept
    // aside together, each account's in the date order.
    void workOutBalancesOf(const std::vector<BalanceStart>& starts, const std::vector<uint16_t>& which);

    std::vector<TransactionRowValues> m_rows;
    // The rows the masks leave out, in the same order as the shown ones.
    std::vector<TransactionRowValues> m_aside;
    // The rows stand in row-key order (not sorted by date since the read).
    bool m_inKeyOrder = false;
    // What each account's balances were last worked out from.
    std::vector<BalanceStart> m_starts;
    qint32 m_typeMask = -1, m_statusMask = -1, m_reconcile = 1;
    std::string m_gids;
    std::vector<ObjectID> m_accountIDs;
    std::vector<std::shared_ptr<TLAccount>> m_accounts;
    int m_table = -1;
    std::shared_ptr<const ManagedObjectModel> m_model;
    ManagedObjectContext* m_context = nullptr;
};

using TransactionRowTablePtr = std::shared_ptr<TransactionRowTable>;
