/*
 * Turns a report's tree of transaction groups into one flat, ordered list of rows and keeps it
 * current while groups are opened, closed and sorted. rebuild() starts from an empty list, adds
 * the top level and then opens the groups not marked collapsed; after that the expand and collapse
 * methods insert or erase ranges and answer the indexes touched. An entry is either a whole object
 * or a group plus a row number, so sorting and searching read values from the group. A tree
 * replaced by another goes to releaseResults, which frees its rows from timers in short slices.
 */
#include "app/reports/ReportTableRows.h"

#include "core/model/TransactionSortAddition.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <unordered_set>

namespace reports {

namespace {

using Entry = ReportTableRows::Entry;

const Object* objectOf(const TLModelItem& item)
{
    const auto* o = std::get_if<ObjectPtr>(&item);
    return o ? o->get() : nullptr;
}

// A group, the chart or the total row: no transaction.
const Object* headerObjectOf(const Entry& e)
{
    return e.row == Entry::kNoRow ? objectOf(e.item) : nullptr;
}

Entry entryOf(const ObjectPtr& o)
{
    return Entry{TLModelItem(o)};
}

// The entry keeps the group alive through its shared pointer. The place is narrowed to 32 bits,
// and UINT32_MAX is taken by kNoRow, so the highest place an entry can name is UINT32_MAX - 1.
Entry rowEntry(const TransactionsGroupPtr& group, size_t row)
{
    return Entry{TLModelItem(ObjectPtr(group)), uint32_t(row)};
}

TransactionsGroupPtr groupPtrOf(const Entry& e)
{
    const auto* o = e.row == Entry::kNoRow ? std::get_if<ObjectPtr>(&e.item) : nullptr;
    return o ? std::dynamic_pointer_cast<TransactionsGroup>(*o) : nullptr;
}

// Casts without a check, so it may be called only on entries made by rowEntry, whose item is a
// group. Callers test row against kNoRow first; groupPtrOf is the checked variant for header rows.
TransactionsGroup* groupOf(const Entry& e)
{
    const auto* o = std::get_if<ObjectPtr>(&e.item);
    return o ? static_cast<TransactionsGroup*>(o->get()) : nullptr;
}

// A report row as the transaction sort reads it, so that a report's rows take
// the same orders (and the same tie-breaks) as an account's transactions: the
// date order reads the date, creation date, kind and GID; the amount order
// the amount with its currency; the text orders the texts the cells show.
// The values come from the row's group, with no record made.
class RowSortKeys final : public Object, public ReportTransactionRecord {
public:
    QString tableViewCellDescriptionString() const override { return group->rowValueForKey(row, QStringLiteral("desc")).toString(); }
    QString tableViewCellNotesString() const override { return group->rowValueForKey(row, QStringLiteral("payeeName")).toString(); }
    QVariant valueForKeyPath(const QString& key) const override { return group->rowValueForKey(row, key); }

    // Not owning: the entries being sorted hold the group while the keys exist.
    const TransactionsGroup* group = nullptr;
    size_t row = 0;
    // The entry's position before the sort, by which sortEntries finds it again afterwards.
    size_t at = 0;
};

// The main thread's share of one slice of letting a tree go.
constexpr qint64 kReleaseSliceNs = 6'000'000;
// Raised once per tree in releaseResults and lowered once in releaseStep. It is a plain int, so
// releaseResults has to be called on the application object's thread, where the timer steps run.
int gReleasing = 0;

// Frees the rows of the groups that only their parent holds, until the
// slice's time is up; true when nothing is left to free.
bool releaseSlice(const TransactionsGroupPtr& group, const QElapsedTimer& spent)
{
    // Subgroups are emptied before the group's own rows. When the time runs out in one of them,
    // false travels up the recursion and the next slice walks down from the root again, passing
    // quickly over groups already emptied.
    for (const auto& sub : group->subGroupesArray())
        if (sub.use_count() == 1 && !releaseSlice(sub, spent))
            return false;
    auto& rows = group->transactionsArray;
    while (!rows.empty()) {
        rows.pop_back();
        // The clock is read only when the remaining size is a multiple of 256: from 1000 rows the
        // first reading comes at 768, the next at 512. Size 0 is such a multiple too, hence the
        // answer rows.empty(), which is true there.
        if ((rows.size() & 255) == 0 && spent.nsecsElapsed() > kReleaseSliceNs)
            return rows.empty();
    }
    group->clearRows();
    return true;
}

void releaseStep(TransactionsGroupPtr root)
{
    QElapsedTimer spent;
    spent.start();
    // A count above 1 means something has taken hold of the tree since it was queued. The freeing
    // then stops for good and the rows still present stay.
    if (root.use_count() > 1 || releaseSlice(root, spent)) {
        --gReleasing;
        return;
    }
    // The pointer is moved out of the capture, not copied. A copy left in the lambda would make
    // use_count() 2 during the next step, which would take the tree for one in use and stop.
    QTimer::singleShot(0, QCoreApplication::instance(), [root = std::move(root)]() mutable { releaseStep(std::move(root)); });
}

} // namespace

ReportTableRows::~ReportTableRows()
{
    // The entries hold groups, and the root itself when it has rows of its own. They must go
    // first, or the use count in releaseResults would be above 1 and the tree would not be freed
    // in slices.
    m_rows.clear();
    releaseResults(std::move(m_root));
}

// Takes the pointer by value, and callers move theirs in, so a count of 1 means nobody else holds
// the tree. Without an application object there is no event loop to free in, and the tree simply
// goes with the parameter.
void ReportTableRows::releaseResults(TransactionsGroupPtr root)
{
    // Held elsewhere (by the report, mostly): nothing is freed here.
    if (!root || root.use_count() > 1 || !QCoreApplication::instance())
        return;
    ++gReleasing;
    // From the next turn on: the cells that showed the rows let go of them
    // within this one.
    QTimer::singleShot(0, QCoreApplication::instance(), [root = std::move(root)]() mutable { releaseStep(std::move(root)); });
}

int ReportTableRows::releasingCount()
{
    return gReleasing;
}

void ReportTableRows::setReport(const CustomReportPtr& report)
{
    m_report = report;
    // Pie charts and profit and loss reports start with a total row. This overwrites an earlier
    // setShowTotalRow, which therefore lasts only until the next setReport.
    m_showTotal = report && (report->chartType() == storedValue(ReportChartType::Pie) ||
                             report->predefinedReportType() == storedValue(PredefinedReportType::ProfitAndLoss));
    rebuild();
}

void ReportTableRows::rebuild()
{
    // All three are emptied before the old tree is let go: the entries would keep its groups in
    // use, and the other two are keyed by raw group addresses that mean nothing once the groups
    // are gone.
    m_rows.clear();
    m_expanded.clear();
    m_sortedOrders.clear();
    const TransactionsGroupPtr root = m_report ? m_report->transactionsRootGroup() : nullptr;
    // With the same tree as before nothing is released. Otherwise m_root takes the new tree and
    // the old one is passed on in a single step, leaving no second reference behind.
    if (root != m_root)
        releaseResults(std::exchange(m_root, root));
    if (root)
        addTopLevel(root);
    if (m_chartRow)
        m_rows.insert(m_rows.begin(), entryOf(ObjectPtr()));
    if (m_showTotal)
        m_rows.push_back(Entry{TLModelItem(kCellTotal)});
    // Runs before any group is opened, when the only transaction rows are the root's own. Rows
    // added by opening a group arrive already sorted from sortedRowsOf.
    sortTransactionRuns();
    if (root)
        expandGroupIfNeeded(root);
}

void ReportTableRows::addTopLevel(const TransactionsGroupPtr& root)
{
    std::vector<TransactionsGroupPtr> headers;
    if (m_onlyChildGroups) {
        // Walks depth first, so the childless groups keep the order they have in the tree. Groups
        // between the root and these leaves get no header in this mode, and their own rows are not
        // listed.
        std::function<void(const TransactionsGroupPtr&)> leaves = [&](const TransactionsGroupPtr& g) {
            if (g->subGroupesArray().empty())
                headers.push_back(g);
            for (const auto& s : g->subGroupesArray())
                leaves(s);
        };
        leaves(root);
    } else {
        headers = root->subGroupesArray();
    }
    const auto sorting = m_report->reportSortingType();
    // Sorts the local copy of the headers by signed amount, smallest first: -300, -50, 20. Equal
    // amounts keep the tree's order, and the tree itself is untouched.
    if (sorting && *sorting == QLatin1String("groupAmount"))
        std::stable_sort(headers.begin(), headers.end(), [](const auto& a, const auto& b) { return a->groupAmount < b->groupAmount; });
    for (const auto& h : headers)
        m_rows.push_back(entryOf(h));
    // The report's sorting orders its groups; the rows take the table's sort
    // with every other run of rows (sortTransactionRuns).
    for (size_t i = 0, n = root->rowCount(); i < n; ++i)
        m_rows.push_back(rowEntry(root, i));
}

std::vector<TLModelItem> ReportTableRows::rows() const
{
    std::vector<TLModelItem> out;
    out.reserve(m_rows.size());
    for (const Entry& e : m_rows) {
        if (e.row == Entry::kNoRow)
            out.push_back(e.item);
        else if (const TransactionsGroup* g = groupOf(e))
            out.emplace_back(ObjectPtr(g->passingRowAt(e.row)));
    }
    return out;
}

ReportTableRows::Kind ReportTableRows::kindAt(long row) const
{
    if (row < 0 || row >= count())
        return Kind::Other;
    const Entry& e = m_rows[size_t(row)];
    if (e.row != Entry::kNoRow) {
        const TransactionsGroup* g = groupOf(e);
        return g && g->isRecordRow(e.row) ? Kind::Transaction : Kind::Other;
    }
    // Text has to be settled before the object test below. objectOf answers null for text as well,
    // so the total row would otherwise pass for the chart.
    if (const auto* text = std::get_if<QString>(&e.item))
        return *text == kCellTotal ? Kind::Total : Kind::Other;
    const Object* o = objectOf(e.item);
    if (!o)
        return Kind::Chart;
    if (dynamic_cast<const TransactionsGroup*>(o))
        return Kind::Group;
    if (dynamic_cast<const TransactionDTO*>(o))
        return Kind::Transaction;
    return Kind::Other;
}

TransactionsGroupPtr ReportTableRows::groupAt(long row) const
{
    if (row < 0 || row >= count() || m_rows[size_t(row)].row != Entry::kNoRow)
        return nullptr;
    const auto* o = std::get_if<ObjectPtr>(&m_rows[size_t(row)].item);
    return o ? std::dynamic_pointer_cast<TransactionsGroup>(*o) : nullptr;
}

std::optional<std::pair<TransactionsGroup*, size_t>> ReportTableRows::transactionPlaceAt(long row) const
{
    if (row < 0 || row >= count() || m_rows[size_t(row)].row == Entry::kNoRow)
        return std::nullopt;
    const Entry& e = m_rows[size_t(row)];
    if (TransactionsGroup* g = groupOf(e))
        return std::make_pair(g, size_t(e.row));
    return std::nullopt;
}

TransactionDTOPtr ReportTableRows::transactionAt(long row) const
{
    if (row < 0 || row >= count())
        return nullptr;
    if (const auto place = transactionPlaceAt(row))
        return place->first->rowAt(place->second);
    const auto* o = std::get_if<ObjectPtr>(&m_rows[size_t(row)].item);
    return o ? std::dynamic_pointer_cast<TransactionDTO>(*o) : nullptr;
}

bool ReportTableRows::isTransactionCollapsedAt(long row) const
{
    if (const auto place = transactionPlaceAt(row))
        return place->first->isRowCollapsed(place->second);
    // Reached for records the list holds itself and for rows that are no transactions. The latter,
    // like an index out of range, have no record and count as collapsed.
    const auto dto = transactionAt(row);
    return !dto || dto->isCollaped();
}

void ReportTableRows::setTransactionCollapsedAt(long row, bool collapsed)
{
    if (const auto place = transactionPlaceAt(row))
        place->first->setRowCollapsed(place->second, collapsed);
    else if (const auto dto = transactionAt(row))
        dto->setIsCollaped(collapsed);
}

long ReportTableRows::rowOfTransactionGID(const QString& gid) const
{
    if (gid.isEmpty())
        return -1;
    // A linear search over the listed rows only: a transaction inside a closed group is not found.
    // For group rows the GID is read from the group, so searching makes no records.
    for (long r = 0; r < count(); ++r) {
        const Entry& e = m_rows[size_t(r)];
        if (e.row != Entry::kNoRow) {
            if (const TransactionsGroup* g = groupOf(e); g && g->isRecordRow(e.row) && g->rowGID(e.row) == gid)
                return r;
        } else if (const auto* dto = dynamic_cast<const TransactionDTO*>(objectOf(e.item)); dto && dto->GID == gid) {
            return r;
        }
    }
    return -1;
}

long ReportTableRows::rowOfGroup(const TransactionsGroup* group) const
{
    // The test for a null group matters, because headerObjectOf is null for the chart, the total
    // and transaction rows, and a null argument would match the first of them.
    for (long r = 0; r < count(); ++r)
        if (headerObjectOf(m_rows[size_t(r)]) == group && group)
            return r;
    return -1;
}

void ReportTableRows::setShowTotalRow(bool on)
{
    if (on == m_showTotal)
        return;
    m_showTotal = on;
    if (on)
        m_rows.push_back(Entry{TLModelItem(kCellTotal)});
    else if (m_rows.size() > 1)
        m_rows.pop_back();
}

void ReportTableRows::setShowOnlyChildGroups(bool on)
{
    if (on == m_onlyChildGroups)
        return;
    m_onlyChildGroups = on;
    rebuild();
}

void ReportTableRows::setHasChartRow(bool on)
{
    m_chartRow = on;
    // The flag is kept for rebuild(), which inserts the row itself. The look at row 0 prevents a
    // second chart row when the method is called again.
    if (on && (m_rows.empty() || kindAt(0) != Kind::Chart))
        m_rows.insert(m_rows.begin(), entryOf(ObjectPtr()));
}

void ReportTableRows::setSort(const QString& field, bool ascending)
{
    m_sortField = field.isEmpty() ? QStringLiteral("date") : field;
    m_ascending = ascending;
    // Remembered orders belong to the former sort. The visible rows are not moved here; the caller
    // has to follow with rebuild() or sortTransactionRuns().
    m_sortedOrders.clear();
}

void ReportTableRows::sortEntries(std::vector<Entry>& entries) const
{
    const size_t n = entries.size();
    if (n < 2)
        return;
    // One block of keys for the whole list; each handle shares its life.
    auto keys = std::make_shared<RowSortKeys[]>(n);
    std::vector<ObjectPtr> handles;
    handles.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        keys[i].group = groupOf(entries[i]);
        keys[i].row = entries[i].row;
        keys[i].at = i;
        handles.emplace_back(keys, &keys[i]);
    }
    // Rows already in the order (the engine gives a group's rows by date)
    // are left as they are: the sort is stable.
    if (m_sortField == QLatin1String("date"))
        if (const auto compare = TransactionSortAddition::transactionComparisons().sortTransactionsByDate) {
            // Compares neighbours only, at most n - 1 comparisons, and stops at the first pair out
            // of order. Equal neighbours (0) count as ordered.
            bool inOrder = true;
            for (size_t i = 1; i < n && inOrder; ++i)
                inOrder = compare(handles[i - 1], handles[i], m_ascending) <= 0;
            if (inOrder)
                return;
        }
    std::vector<Entry> out;
    out.reserve(n);
    // Each handle leads back to its entry through the stored position: handles returned with
    // positions 2, 0, 1 give entries 2, 0, 1. Entries are moved out, so every handle must come
    // back exactly once.
    for (const ObjectPtr& h : TransactionSortAddition::sortReportTransactions(handles, m_sortField, m_ascending))
        out.push_back(std::move(entries[static_cast<const RowSortKeys*>(h.get())->at]));
    entries = std::move(out);
}

std::vector<Entry> ReportTableRows::sortedRowsOf(const TransactionsGroupPtr& group) const
{
    std::vector<Entry> out;
    const size_t n = group->rowCount();
    out.reserve(n);
    // A group's order, found once for the sort (a group of many rows takes
    // long to sort, and opening all after opening one would sort it again).
    if (auto it = m_sortedOrders.find(group.get()); it != m_sortedOrders.end() && it->second.size() == n) {
        // Used only while the remembered length still equals the group's row count; otherwise the
        // order is worked out again below.
        for (uint32_t i : it->second)
            out.push_back(rowEntry(group, i));
        return out;
    }
    for (size_t i = 0; i < n; ++i)
        out.push_back(rowEntry(group, i));
    // Rows without a record are no transaction rows: they keep their place.
    bool allRecords = true;
    // A single row without a record leaves the whole group in its given order, not just that row.
    for (size_t i = 0; i < n && allRecords; ++i)
        allRecords = group->isRecordRow(i);
    if (allRecords)
        sortEntries(out);
    // Smaller groups are sorted anew each time. The order is stored by row number, so it can be
    // replayed without comparing anything.
    if (n >= kRememberedOrderRows) {
        std::vector<uint32_t> order;
        order.reserve(n);
        for (const Entry& e : out)
            order.push_back(e.row);
        m_sortedOrders[group.get()] = std::move(order);
    }
    return out;
}

void ReportTableRows::sortTransactionRuns()
{
    size_t i = 0;
    while (i < m_rows.size()) {
        if (kindAt(long(i)) != Kind::Transaction) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < m_rows.size() && kindAt(long(end)) == Kind::Transaction)
            ++end;
        // Rows of the same group, or records the list holds itself.
        bool sortable = true;
        // sortEntries reads each entry through its group, which a record held directly by the list
        // does not have. One such entry leaves the whole run as it is.
        for (size_t k = i; k < end && sortable; ++k)
            sortable = m_rows[k].row != Entry::kNoRow;
        if (sortable) {
            // The run is moved out, sorted and moved back to the same positions, so no header row
            // changes its index.
            std::vector<Entry> run(std::make_move_iterator(m_rows.begin() + long(i)), std::make_move_iterator(m_rows.begin() + long(end)));
            sortEntries(run);
            std::move(run.begin(), run.end(), m_rows.begin() + long(i));
        }
        i = end;
    }
}

bool ReportTableRows::supportSort() const
{
    return m_report && !m_report->supportedGroupSortingAttributes().isEmpty();
}

bool ReportTableRows::supportExpandAll() const
{
    const auto root = m_report ? m_report->transactionsRootGroup() : nullptr;
    return root && !root->subGroupesArray().empty();
}

bool ReportTableRows::isObjectCanBeExpanded(const TransactionsGroup& group)
{
    return group.hasRows() || !group.subGroupesArray().empty();
}

// Lists subgroups first, each followed by its own content if it is marked open, then the group's
// rows. A group with one open subgroup of 2 rows and 3 rows of its own gives 1 + 2 + 3 = 6
// entries.
std::vector<Entry> ReportTableRows::subObjectsOfExpandObject(const TransactionsGroup& group) const
{
    std::vector<Entry> out;
    for (const auto& sub : group.subGroupesArray()) {
        out.push_back(entryOf(sub));
        if (isObjectExpanded(sub.get())) {
            auto inner = subObjectsOfExpandObject(*sub);
            out.insert(out.end(), std::make_move_iterator(inner.begin()), std::make_move_iterator(inner.end()));
        }
    }
    // The group as the shared object the tree holds.
    const auto self = std::static_pointer_cast<TransactionsGroup>(const_cast<TransactionsGroup&>(group).shared_from_this());
    {
        auto rows = sortedRowsOf(self);
        out.insert(out.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    }
    return out;
}

long ReportTableRows::lastRowBeforeTotal() const
{
    // With 10 rows the answer is 8 when the last is the total and 9 otherwise.
    return m_showTotal && !m_rows.empty() && kindAt(count() - 1) == Kind::Total ? count() - 2 : count() - 1;
}

std::optional<std::pair<long, long>> ReportTableRows::indexesToCollapseObject(const TransactionsGroup* group) const
{
    const long at = rowOfGroup(group);
    if (at < 0)
        return std::nullopt;
    const long last = lastRowBeforeTotal();
    long end = last;
    for (long r = at + 1; r <= last; ++r) {
        const auto g = groupAt(r);
        // Transaction rows never end the range, only a header that is not below the group. With
        // the group at 3, its subgroup at 4, rows at 5 to 7 and a sibling at 8, the range is 4 to
        // 7. When only child groups are listed none is nested, so any header ends it.
        if (g && (m_onlyChildGroups || !g->isSubGroupOf(group, true))) {
            end = r - 1;
            break;
        }
    }
    if (end < at + 1)
        return std::nullopt;
    return std::make_pair(at + 1, end);
}

void ReportTableRows::expandObjectSilent(const TransactionsGroupPtr& group)
{
    if (!group || !isObjectCanBeExpanded(*group) || isObjectExpanded(group.get()))
        return;
    // Marked open even if its header is not listed because a parent is closed. Opening the parent
    // later then shows this group's rows too, through subObjectsOfExpandObject.
    m_expanded.insert(group.get());
    const long at = rowOfGroup(group.get());
    if (at < 0)
        return;
    const auto rows = subObjectsOfExpandObject(*group);
    m_rows.insert(m_rows.begin() + at + 1, rows.begin(), rows.end());
}

void ReportTableRows::expandGroupIfNeeded(const TransactionsGroupPtr& group)
{
    if (!group->isCollaped())
        expandObjectSilent(group);
    for (const auto& sub : group->subGroupesArray())
        expandGroupIfNeeded(sub);
}

std::vector<long> ReportTableRows::expandObject(const TransactionsGroupPtr& group)
{
    if (!group || !isObjectCanBeExpanded(*group) || isObjectExpanded(group.get()))
        return {};
    const long at = rowOfGroup(group.get());
    if (at < 0)
        return {};
    m_expanded.insert(group.get());
    const auto rows = subObjectsOfExpandObject(*group);
    m_rows.insert(m_rows.begin() + at + 1, rows.begin(), rows.end());
    // Written to the group as well, since rebuild() reads this flag and forgets m_expanded.
    group->setIsCollaped(false);
    std::vector<long> inserted(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        inserted[i] = at + 1 + long(i);
    return inserted;
}

std::vector<long> ReportTableRows::collapseObject(const TransactionsGroupPtr& group)
{
    if (!group || !isObjectExpanded(group.get()))
        return {};
    const auto range = indexesToCollapseObject(group.get());
    // Only this group is forgotten. Open subgroups inside it stay marked and appear open when it
    // is opened again.
    m_expanded.erase(group.get());
    group->setIsCollaped(true);
    if (!range)
        return {};
    std::vector<long> removed;
    for (long r = range->first; r <= range->second; ++r)
        removed.push_back(r);
    m_rows.erase(m_rows.begin() + range->first, m_rows.begin() + range->second + 1);
    return removed;
}

std::vector<long> ReportTableRows::expandAll()
{
    // One pass into a new list: each group met is opened on its own level
    // (its subgroups, then its rows), and the walk goes on into what it
    // inserted; a group already open keeps what it shows.
    std::vector<Entry> out;
    out.reserve(m_rows.size());
    std::function<void(const TransactionsGroupPtr&)> open = [&](const TransactionsGroupPtr& g) {
        g->setIsCollaped(false);
        if (!isObjectCanBeExpanded(*g) || isObjectExpanded(g.get()))
            return;
        m_expanded.insert(g.get());
        for (const auto& sub : g->subGroupesArray()) {
            Entry e = entryOf(sub);
            e.fresh = true;
            out.push_back(std::move(e));
            open(sub);
        }
        for (Entry& e : sortedRowsOf(g)) {
            e.fresh = true;
            out.push_back(std::move(e));
        }
    };
    for (size_t i = 0; i < m_rows.size(); ++i) {
        out.push_back(std::move(m_rows[i]));
        if (const auto g = groupPtrOf(out.back()))
            open(g);
    }
    m_rows = std::move(out);
    std::vector<long> inserted;
    // Runs after the new list is complete, so the indexes count the inserted rows: A, B becoming
    // A, a1, a2, B, b1 answers 1, 2, 4. The flag is cleared on the way for the next call.
    for (long r = 0; r < count(); ++r)
        if (std::exchange(m_rows[size_t(r)].fresh, false))
            inserted.push_back(r);
    return inserted;
}

std::vector<long> ReportTableRows::collapseAll()
{
    std::vector<long> removed;
    for (long r = 0; r < count(); ++r) {
        const auto g = groupAt(r);
        if (!g)
            continue;
        g->setIsCollaped(true);
        if (!isObjectExpanded(g.get()))
            continue;
        if (const auto range = indexesToCollapseObject(g.get())) {
            for (long k = range->first; k <= range->second; ++k) {
                removed.push_back(k);
                if (const auto inner = groupAt(k))
                    inner->setIsCollaped(true);
            }
            // Jumps over the rows just collected, so nested groups do not report theirs twice.
            // m_rows is still whole here, which keeps all numbers in the numbering before the
            // removal.
            r = range->second;
        }
    }
    m_expanded.clear();
    // Kept rows in one pass: the removed ones are in ascending order.
    std::vector<Entry> kept;
    kept.reserve(m_rows.size() - removed.size());
    size_t next = 0;
    for (size_t r = 0; r < m_rows.size(); ++r) {
        if (next < removed.size() && size_t(removed[next]) == r) {
            ++next;
            continue;
        }
        kept.push_back(std::move(m_rows[r]));
    }
    m_rows = std::move(kept);
    return removed;
}

} // namespace reports
