#pragma once
// The orders of every transaction list and the currency conversions used for
// searching and sorting.
//
// The eight C functions keep their exported names so that the application can
// hand them to a sort by function and context. Each comparison is a total
// order: two different objects compare equal only when their GIDs are equal.
// The context's lowest byte is the ascending flag (non-zero ascending).
//
// The comparisons read their keys on every call. Sorting a whole list goes
// through TransactionSort::sortTransactions, which reads every key once per
// sort and orders exactly as the matching function does.
#include "platform/foundation/Object.h"

#include <QString>
#include <memory>
#include <vector>

class ScheduledTransactionHandler;
class Transaction;

extern "C" {
long sortTransactionsByCategoryName(const Object* a, const Object* b, void* context);
long sortTransactionsByPayeeName(const Object* a, const Object* b, void* context);
long sortTransactionsByDescription(const Object* a, const Object* b, void* context);
long sortTransactionsByDate(const Object* a, const Object* b, void* context);
long sortTransactionsByAbsAmount(const Object* a, const Object* b, void* context);
long sortTransactionsByCheckbookNumber(const Object* a, const Object* b, void* context);

// The amount converted from the source into the target currency: its absolute
// value, at least 0.01 when above zero; 0 when no rate is known.
double convertFromCurrency(const QString& sourceCurrency, const QString& targetCurrency, double amount);
// The same with its sign; only positive results are raised to 0.01.
double convertFromCurrencyReal(const QString& sourceCurrency, const QString& targetCurrency, double amount);
}

// The context value that carries an ascending flag.
inline void* sortContext(bool ascending)
{
    return reinterpret_cast<void*>(static_cast<quintptr>(ascending ? 1 : 0));
}

using TransactionCompareFunction = long (*)(const Object*, const Object*, void*);

class TransactionSort {
public:
    enum class Field { CategoryName, PayeeName, Description, Date, AbsAmount, CheckbookNumber };

    static TransactionCompareFunction function(Field field);

    // Sorts in place with the keys of every object read once; the result is
    // the order the field's comparison function gives.
    static void sortTransactions(std::vector<ObjectPtr>& list, Field field, bool ascending);
    static void sortTransactions(std::vector<std::shared_ptr<Transaction>>& list, Field field, bool ascending);
    static void sortTransactions(std::vector<std::shared_ptr<ScheduledTransactionHandler>>& list, Field field, bool ascending);

    // The US-dollar value the amount order compares: the absolute amount of
    // the object converted into "USD".
    static double absAmountInUSD(const Object* object);

    // Hands the comparisons to the report sort. Called once by the library
    // (safe to call again).
    static void registerReportComparisons();
};
