#pragma once
// The rows of a transaction list, one sequence of several kinds: stored
// transactions, report snapshots of transactions, month names (grouped
// lists), the trailing warning row that says the period filter cut the list,
// the month model's null group marker, and light rows (a long answer's
// transactions as values in a TransactionRowTable, whose objects are made
// from their row keys when something needs one). Code that walks rows asks
// each row its kind.
//
// TransactionRowReader reads a row that stands for a transaction the same
// way whether it is stored, light or a snapshot; a light row answers from
// its values, or from its object while the context holds one, and makes
// the object only for what the values lack. A stored transaction deleted
// since the row was made reads as no transaction at all, so that a late
// paint or click never touches a deleted object.
#include "core/manager/TransactionRowTable.h"
#include "core/model/TransactionCodes.h"
#include "core/reports/ReportRecords.h"
#include "platform/foundation/Date.h"

#include <QString>
#include <memory>
#include <optional>
#include <unordered_set>
#include <variant>
#include <vector>

class TLAccount;
class Transaction;

struct TransactionListMonthRow {
    QString name;
    bool operator==(const TransactionListMonthRow&) const = default;
};
struct TransactionListWarningRow {
    bool operator==(const TransactionListWarningRow&) const = default;
};
struct TransactionListNullGroupRow {
    bool operator==(const TransactionListNullGroupRow&) const = default;
};

// A transaction of a light answer: row `index` of the table.
struct TransactionListLightRow {
    TransactionRowTablePtr table;
    uint32_t index = 0;
    bool operator==(const TransactionListLightRow&) const = default;
};

using TransactionListRow = std::variant<std::shared_ptr<Transaction>, TransactionDTOPtr, TransactionListMonthRow, TransactionListWarningRow,
                                        TransactionListNullGroupRow, TransactionListLightRow>;

inline bool isWarningRow(const TransactionListRow& row) { return std::holds_alternative<TransactionListWarningRow>(row); }
inline bool isMonthRow(const TransactionListRow& row) { return std::holds_alternative<TransactionListMonthRow>(row); }
inline bool isNullGroupRow(const TransactionListRow& row) { return std::holds_alternative<TransactionListNullGroupRow>(row); }
inline const TransactionListLightRow* lightRowOf(const TransactionListRow& row) { return std::get_if<TransactionListLightRow>(&row); }
// A stored, light or snapshot transaction (deleted or not).
inline bool isTransactionRow(const TransactionListRow& row)
{
    return std::holds_alternative<std::shared_ptr<Transaction>>(row) || std::holds_alternative<TransactionDTOPtr>(row)
        || std::holds_alternative<TransactionListLightRow>(row);
}
// A stored or light transaction (the light row's object made for it, or
// null when its row is gone).
inline std::shared_ptr<Transaction> storedTransactionOf(const TransactionListRow& row)
{
    if (const auto* t = std::get_if<std::shared_ptr<Transaction>>(&row))
        return *t;
    if (const auto* l = lightRowOf(row))
        return l->table->object(l->index);
    return nullptr;
}
// Whether the row stands for that stored transaction; a light row's object
// is not made for the question.
bool rowHoldsTransaction(const TransactionListRow& row, const Transaction* t);

// Empties rows. A long list's rows each hold their table, so that letting
// go of a million of them is a million atomic releases, 10 ms and more of
// the window's time: rows that hold only values (light rows, month names,
// markers) are let go of on a worker, and their tables, which hold the
// accounts of this thread's context, come back here to be let go of.
void letGoOfRows(std::vector<TransactionListRow>& rows);

// Whether the transaction rows belong to accounts of more than one currency.
bool rowsHoldSeveralCurrencies(const std::vector<TransactionListRow>& rows);

// The same question asked of rows a run at a time: the accounts met so far
// and the first one's currency.
class CurrencyScan {
public:
    void read(const TransactionListRow* begin, const TransactionListRow* end);
    bool several() const { return m_several; }

private:
    QString m_first;
    std::unordered_set<const TLAccount*> m_seen;
    bool m_several = false;
};

class TransactionRowReader {
public:
    explicit TransactionRowReader(const TransactionListRow& row);
    explicit TransactionRowReader(std::shared_ptr<Transaction> transaction);

    // A live stored transaction or a snapshot.
    bool isTransaction() const { return m_stored || m_snapshot || m_light; }
    // A light row's object is made on this call.
    const std::shared_ptr<Transaction>& stored() const;
    const TransactionDTOPtr& snapshot() const { return m_snapshot; }
    // The running balance a light row came with (its account's balance
    // just after it); none for other rows.
    std::optional<double> lightBalance() const;

    TransactionClass kind() const;
    int type() const;
    double amount() const;
    qint64 status() const;
    qint64 flags() const;
    bool reconciled() const;
    QString GID() const;
    OptionalDate date() const;
    QString checkbookNumber() const;
    bool isVoidCheque() const;
    bool isCanVoidTransaction() const;
    std::shared_ptr<TLAccount> account() const;
    QString currencyName() const;
    // A cheque number that is set: not empty and not "-1".
    bool hasChequeNumber() const;
    // Its account is linked to an online bank and the bank holds it as pending.
    bool isHeldAtBank() const;
    bool isBalanceAdjustment() const { return kind() == TransactionClass::Reconcile; }

private:
    // The values of a light row whose object is not made.
    const TransactionRowValues* values() const { return m_light && !m_stored ? &m_light->at(m_index) : nullptr; }

    mutable std::shared_ptr<Transaction> m_stored;
    TransactionDTOPtr m_snapshot;
    const TransactionRowTable* m_light = nullptr;
    uint32_t m_index = 0;
};
