#include "app/reports/ReportTableRows.h"

#include "core/model/TransactionSortAddition.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <unordered_set>

namespace reports {

namespace {

const Object* objectOf(const TLModelItem& item)
{
    const auto* o = std::get_if<ObjectPtr>(&item);
    return o ? o->get() : nullptr;
}

TLModelItem itemOf(const ObjectPtr& o)
{
    return TLModelItem(o);
}

// A report row as the transaction sort reads it, so that a report's rows take
// the same orders (and the same tie-breaks) as an account's transactions: the
// date order reads the date, creation date, kind and GID; the amount order
// the amount with its currency; the text orders the texts the cells show.
class RowSortKeys final : public Object, public ReportTransactionRecord {
public:
    QString tableViewCellDescriptionString() const override { return dto->desc; }
    QString tableViewCellNotesString() const override { return dto->payeeName; }
    QVariant valueForKeyPath(const QString& key) const override
    {
        const auto seconds = [](const OptionalDate& d) { return d ? QVariant(d->timeIntervalSince1970()) : QVariant(); };
        const auto amount = [](const OptionalAmount& a) { return a ? QVariant(*a) : QVariant(); };
        if (key == QLatin1String("date"))
            return seconds(dto->date);
        if (key == QLatin1String("objectCreationDate"))
            return seconds(dto->objectCreationDate);
        if (key == QLatin1String("GID"))
            return dto->GID;
        if (key == QLatin1String("type"))
            return dto->type();
        if (key == QLatin1String("desc"))
            return dto->desc;
        if (key == QLatin1String("payee.name") || key == QLatin1String("payeeName"))
            return dto->payeeName;
        if (key == QLatin1String("checkbookNumber"))
            return dto->checkbookNumber;
        if (key == QLatin1String("amount"))
            return amount(dto->amount);
        if (key == QLatin1String("originalCurrency"))
            return dto->originalCurrency;
        if (key == QLatin1String("originalAmount"))
            return amount(dto->originalAmount);
        if (key == QLatin1String("account.currencyName"))
            return dto->accountCurrencyName;
        if (key == QLatin1String("tagsNames"))
            return dto->tagsNames;
        return {};
    }

    ObjectPtr row;
    const TransactionDTO* dto = nullptr;
};

// The rows in the order of the sort key; the rows themselves are not touched.
std::vector<ObjectPtr> sortRows(const std::vector<ObjectPtr>& list, const QString& key, bool ascending)
{
    const size_t n = list.size();
    if (n < 2)
        return list;
    // One block of keys for the whole list; each handle shares its life.
    auto keys = std::make_shared<RowSortKeys[]>(n);
    std::vector<ObjectPtr> handles;
    handles.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const auto* dto = dynamic_cast<const TransactionDTO*>(list[i].get());
        if (!dto)
            return TransactionSortAddition::sortReportTransactions(list, key, ascending);
        keys[i].row = list[i];
        keys[i].dto = dto;
        handles.emplace_back(keys, &keys[i]);
    }
    std::vector<ObjectPtr> out;
    out.reserve(n);
    for (const ObjectPtr& h : TransactionSortAddition::sortReportTransactions(handles, key, ascending))
        out.push_back(static_cast<const RowSortKeys*>(h.get())->row);
    return out;
}

// The main thread's share of one slice of letting a tree go.
constexpr qint64 kReleaseSliceNs = 6'000'000;
int gReleasing = 0;

// Frees the rows of the groups that only their parent holds, until the
// slice's time is up; true when nothing is left to free.
bool releaseSlice(const TransactionsGroupPtr& group, const QElapsedTimer& spent)
{
    for (const auto& sub : group->subGroupesArray())
        if (sub.use_count() == 1 && !releaseSlice(sub, spent))
            return false;
    auto& rows = group->transactionsArray;
    while (!rows.empty()) {
        rows.pop_back();
        if ((rows.size() & 255) == 0 && spent.nsecsElapsed() > kReleaseSliceNs)
            return rows.empty();
    }
    return true;
}

void releaseStep(TransactionsGroupPtr root)
{
    QElapsedTimer spent;
    spent.start();
    if (root.use_count() > 1 || releaseSlice(root, spent)) {
        --gReleasing;
        return;
    }
    QTimer::singleShot(0, QCoreApplication::instance(), [root = std::move(root)]() mutable { releaseStep(std::move(root)); });
}

} // namespace

ReportTableRows::~ReportTableRows()
{
    m_rows.clear();
    releaseResults(std::move(m_root));
}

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
    m_showTotal = report && (report->chartType() == storedValue(ReportChartType::Pie) ||
                             report->predefinedReportType() == storedValue(PredefinedReportType::ProfitAndLoss));
    rebuild();
}

void ReportTableRows::rebuild()
{
    m_rows.clear();
    m_expanded.clear();
    const TransactionsGroupPtr root = m_report ? m_report->transactionsRootGroup() : nullptr;
    if (root != m_root)
        releaseResults(std::exchange(m_root, root));
    if (root)
        addTopLevel(root);
    if (m_chartRow)
        m_rows.insert(m_rows.begin(), TLModelItem(ObjectPtr()));
    if (m_showTotal)
        m_rows.emplace_back(kCellTotal);
    sortTransactionRuns();
    if (root)
        expandGroupIfNeeded(root);
}

void ReportTableRows::addTopLevel(const TransactionsGroupPtr& root)
{
    std::vector<TransactionsGroupPtr> headers;
    if (m_onlyChildGroups) {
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
    if (sorting && *sorting == QLatin1String("groupAmount"))
        std::stable_sort(headers.begin(), headers.end(), [](const auto& a, const auto& b) { return a->groupAmount < b->groupAmount; });
    for (const auto& h : headers)
        m_rows.push_back(itemOf(h));
    // The report's sorting orders its groups; the rows take the table's sort
    // with every other run of rows (sortTransactionRuns).
    for (const auto& t : root->transactionsArray)
        m_rows.push_back(itemOf(t));
}

ReportTableRows::Kind ReportTableRows::kindAt(long row) const
{
    if (row < 0 || row >= count())
        return Kind::Other;
    const TLModelItem& item = m_rows[size_t(row)];
    if (const auto* text = std::get_if<QString>(&item))
        return *text == kCellTotal ? Kind::Total : Kind::Other;
    const Object* o = objectOf(item);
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
    if (row < 0 || row >= count())
        return nullptr;
    const auto* o = std::get_if<ObjectPtr>(&m_rows[size_t(row)]);
    return o ? std::dynamic_pointer_cast<TransactionsGroup>(*o) : nullptr;
}

TransactionDTOPtr ReportTableRows::transactionAt(long row) const
{
    if (row < 0 || row >= count())
        return nullptr;
    const auto* o = std::get_if<ObjectPtr>(&m_rows[size_t(row)]);
    return o ? std::dynamic_pointer_cast<TransactionDTO>(*o) : nullptr;
}

long ReportTableRows::rowOfTransactionGID(const QString& gid) const
{
    if (gid.isEmpty())
        return -1;
    for (long r = 0; r < count(); ++r)
        if (const auto* dto = dynamic_cast<const TransactionDTO*>(objectOf(m_rows[size_t(r)])); dto && dto->GID == gid)
            return r;
    return -1;
}

long ReportTableRows::rowOfGroup(const TransactionsGroup* group) const
{
    for (long r = 0; r < count(); ++r)
        if (objectOf(m_rows[size_t(r)]) == group && group)
            return r;
    return -1;
}

void ReportTableRows::setShowTotalRow(bool on)
{
    if (on == m_showTotal)
        return;
    m_showTotal = on;
    if (on)
        m_rows.emplace_back(kCellTotal);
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
    if (on && (m_rows.empty() || kindAt(0) != Kind::Chart))
        m_rows.insert(m_rows.begin(), TLModelItem(ObjectPtr()));
}

void ReportTableRows::setSort(const QString& field, bool ascending)
{
    m_sortField = field.isEmpty() ? QStringLiteral("date") : field;
    m_ascending = ascending;
}

std::vector<ObjectPtr> ReportTableRows::sortedTransactions(const std::vector<ObjectPtr>& list) const
{
    return sortRows(list, m_sortField, m_ascending);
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
        std::vector<ObjectPtr> run;
        while (end < m_rows.size() && kindAt(long(end)) == Kind::Transaction)
            run.push_back(std::get<ObjectPtr>(m_rows[end++]));
        const auto sorted = sortedTransactions(run);
        for (size_t k = 0; k < sorted.size(); ++k)
            m_rows[i + k] = itemOf(sorted[k]);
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
    return !group.transactionsArray.empty() || !group.subGroupesArray().empty();
}

std::vector<TLModelItem> ReportTableRows::subObjectsOfExpandObject(const TransactionsGroup& group) const
{
    std::vector<TLModelItem> out;
    for (const auto& sub : group.subGroupesArray()) {
        out.push_back(itemOf(sub));
        if (isObjectExpanded(sub.get())) {
            auto inner = subObjectsOfExpandObject(*sub);
            out.insert(out.end(), inner.begin(), inner.end());
        }
    }
    for (const auto& t : sortedTransactions(group.transactionsArray))
        out.push_back(itemOf(t));
    return out;
}

long ReportTableRows::lastRowBeforeTotal() const
{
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
    std::unordered_set<const void*> before;
    for (const auto& item : m_rows)
        if (const Object* o = objectOf(item))
            before.insert(o);
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const auto g = groupAt(long(i));
        if (!g)
            continue;
        g->setIsCollaped(false);
        if (!isObjectCanBeExpanded(*g) || isObjectExpanded(g.get()))
            continue;
        m_expanded.insert(g.get());
        // Only the group's own level: the walk reaches the subgroups next.
        std::vector<TLModelItem> rows;
        for (const auto& sub : g->subGroupesArray())
            rows.push_back(itemOf(sub));
        for (const auto& t : sortedTransactions(g->transactionsArray))
            rows.push_back(itemOf(t));
        m_rows.insert(m_rows.begin() + long(i) + 1, rows.begin(), rows.end());
    }
    std::vector<long> inserted;
    for (long r = 0; r < count(); ++r) {
        const Object* o = objectOf(m_rows[size_t(r)]);
        if (o && !before.count(o))
            inserted.push_back(r);
    }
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
            r = range->second;
        }
    }
    m_expanded.clear();
    for (auto it = removed.rbegin(); it != removed.rend(); ++it)
        m_rows.erase(m_rows.begin() + *it);
    return removed;
}

} // namespace reports
