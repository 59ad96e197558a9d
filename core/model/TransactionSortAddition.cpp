/*
 * Sorts the rows of a report, stored transactions or report records, by shown text, by a
 * registered comparison or by property key path, depending on the column key.
 * sortReportTransactions copies the registered functions under the mutex and works on that copy,
 * so a registration made during a sort takes effect from the next one. The caller's list stays
 * untouched, as each path returns a new vector. A column without a registered function falls
 * through to the key path sort.
 */
#include "core/model/TransactionSortAddition.h"

#include "core/foundation/ArraySortHelper.h"
#include "core/model/Payee.h"
#include "core/model/Transaction.h"
#include "platform/store/FetchRequest.h"

#include <algorithm>
#include <mutex>

namespace {

// Held only while the registered functions are copied in or out, not while rows are sorted.
std::mutex gMutex;
// Made on first use, so that a registration made while the library loads
// is never overwritten by a later initialisation.
TransactionComparisons& comparisonsSlot()
{
    static TransactionComparisons comparisons;
    return comparisons;
}

// An element as the key-path sort sees it.
struct Element {
    ObjectPtr object;
    // Records answer for themselves and managed objects go through the model's look-up; anything
    // else, null included, gives an invalid QVariant.
    QVariant valueForKeyPath(const QString& keyPath) const
    {
        if (auto record = std::dynamic_pointer_cast<ReportTransactionRecord>(object))
            return record->valueForKeyPath(keyPath);
        // The leading :: is needed, since this member would otherwise hide the free function of
        // the same name.
        if (auto managed = std::dynamic_pointer_cast<ManagedObject>(object))
            return ::valueForKeyPath(managed.get(), keyPath);
        return {};
    }
};

bool isTransactionOrRecord(const ObjectPtr& o)
{
    return std::dynamic_pointer_cast<Transaction>(o) || std::dynamic_pointer_cast<ReportTransactionRecord>(o);
}

// Sorts by the text of the table cell rather than the raw description. An object of another type
// gives an empty text, which comes first when ascending.
QString descriptionText(const ObjectPtr& o)
{
    if (auto t = std::dynamic_pointer_cast<Transaction>(o))
        return Transaction::tableViewCellDescriptionString(t->desc());
    if (auto r = std::dynamic_pointer_cast<ReportTransactionRecord>(o))
        return r->tableViewCellDescriptionString();
    return {};
}

QString payeeText(const ObjectPtr& o)
{
    if (auto t = std::dynamic_pointer_cast<Transaction>(o)) {
        auto payee = t->payee();
        return Transaction::tableViewCellNotesString(payee ? payee->name() : QString());
    }
    if (auto r = std::dynamic_pointer_cast<ReportTransactionRecord>(o))
        return r->tableViewCellNotesString();
    return {};
}

// Computes each text once before sorting instead of twice per comparison. The sort is stable, so
// rows whose texts differ only in case keep their input order.
std::vector<ObjectPtr> sortByText(const std::vector<ObjectPtr>& list, bool ascending, QString (*textOf)(const ObjectPtr&))
{
    std::vector<std::pair<QString, ObjectPtr>> rows;
    rows.reserve(list.size());
    for (const auto& o : list)
        rows.emplace_back(textOf(o), o);
    std::stable_sort(rows.begin(), rows.end(), [ascending](const auto& a, const auto& b) {
        const int c = a.first.compare(b.first, Qt::CaseInsensitive);
        // Descending swaps the strict test instead of negating it: c >= 0 would call equal texts
        // less than each other and break the ordering that std::stable_sort requires.
        return ascending ? c < 0 : c > 0;
    });
    std::vector<ObjectPtr> out;
    out.reserve(rows.size());
    for (auto& r : rows)
        out.push_back(std::move(r.second));
    return out;
}

// The list sort when one is given, else the comparison on every pair.
std::vector<ObjectPtr> sortByFunction(const std::vector<ObjectPtr>& list, bool ascending, const TransactionListSort& sortList,
                                      const TransactionComparison& compare)
{
    std::vector<ObjectPtr> out = list;
    // One of the two functions must be set, as calling an empty std::function throws;
    // sortReportTransactions checks this first. The direction is passed on to them, so the result
    // is not turned round here.
    if (sortList)
        sortList(out, ascending);
    else
        std::stable_sort(out.begin(), out.end(), [&](const ObjectPtr& a, const ObjectPtr& b) { return compare(a, b, ascending) < 0; });
    return out;
}

std::vector<ObjectPtr> sortByKeyPath(const std::vector<ObjectPtr>& list, const QString& keyPath, bool ascending)
{
    // The wrapper gives ArraySortHelper a valueForKeyPath to read, whichever type the object has.
    std::vector<Element> elements;
    elements.reserve(list.size());
    for (const auto& o : list)
        elements.push_back({o});
    std::vector<ObjectPtr> out;
    out.reserve(list.size());
    for (auto& e : ArraySortHelper::sortArray(elements, keyPath, ascending))
        out.push_back(std::move(e.object));
    return out;
}

} // namespace

void TransactionSortAddition::setTransactionComparisons(TransactionComparisons comparisons)
{
    std::lock_guard lock(gMutex);
    // Replaces the whole set, so a member left empty also removes the function registered before.
    comparisonsSlot() = std::move(comparisons);
}

TransactionComparisons TransactionSortAddition::transactionComparisons()
{
    std::lock_guard lock(gMutex);
    return comparisonsSlot();
}

std::vector<ObjectPtr> TransactionSortAddition::sortReportTransactions(const std::vector<ObjectPtr>& list, const QString& key, bool ascending)
{
    const TransactionComparisons fns = transactionComparisons();
    if (key == QLatin1String("desc"))
        return sortByText(list, ascending, &descriptionText);
    if (key == QLatin1String("payeeName") || key == QLatin1String("payee.name"))
        return sortByText(list, ascending, &payeeText);
    if (key == QLatin1String("amount") && (fns.sortListByAbsAmount || fns.sortTransactionsByAbsAmount))
        return sortByFunction(list, ascending, fns.sortListByAbsAmount, fns.sortTransactionsByAbsAmount);
    if (key == QLatin1String("mainCategory.displayOrder") && (fns.sortListByCategoryName || fns.sortTransactionsByCategoryName))
        return sortByFunction(list, ascending, fns.sortListByCategoryName, fns.sortTransactionsByCategoryName);
    // Only the last element is tested, as a sample for the list; if it is neither a transaction
    // nor a record, the key path sort is used. The empty check must come before back().
    if (key == QLatin1String("date") && !list.empty() && isTransactionOrRecord(list.back()) && (fns.sortListByDate || fns.sortTransactionsByDate))
        return sortByFunction(list, ascending, fns.sortListByDate, fns.sortTransactionsByDate);
    return sortByKeyPath(list, key, ascending);
}
