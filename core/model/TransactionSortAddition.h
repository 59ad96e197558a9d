#pragma once
// Sorting the transactions of a report by the column the user chose, for
// stored transactions and the report engine's transaction records alike.
#include "platform/foundation/Object.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <vector>

// What the sort reads of a report transaction record (the report engine's
// records implement it).
class ReportTransactionRecord {
public:
    virtual ~ReportTransactionRecord() = default;
    // The texts shown in the description and payee columns.
    virtual QString tableViewCellDescriptionString() const = 0;
    virtual QString tableViewCellNotesString() const = 0;
    virtual QVariant valueForKeyPath(const QString& keyPath) const = 0;
};

// A comparison of two transactions (or records) answering negative, zero or
// positive, given the ascending flag, with its own tie-breaks. The
// transaction operations register theirs; until then the plain property sort
// stands in.
using TransactionComparison = std::function<int(const ObjectPtr&, const ObjectPtr&, bool ascending)>;

// Sorts a whole list in its comparison's order, reading each element's keys
// once instead of on every comparison.
using TransactionListSort = std::function<void(std::vector<ObjectPtr>& list, bool ascending)>;

struct TransactionComparisons {
    TransactionComparison sortTransactionsByAbsAmount;
    TransactionComparison sortTransactionsByCategoryName;
    TransactionComparison sortTransactionsByDate;
    // The same orders for whole lists; a sort uses these when they are given.
    TransactionListSort sortListByAbsAmount;
    TransactionListSort sortListByCategoryName;
    TransactionListSort sortListByDate;
};

class TransactionSortAddition {
public:
    static void setTransactionComparisons(TransactionComparisons comparisons);
    static TransactionComparisons transactionComparisons();

    // "desc", "payeeName"/"payee.name" (case-insensitive texts as shown in
    // tables), "amount", "mainCategory.displayOrder", "date" (the
    // comparison functions) or any other key path (plain property sort).
    static std::vector<ObjectPtr> sortReportTransactions(const std::vector<ObjectPtr>& list, const QString& attrName, bool ascending);
};
