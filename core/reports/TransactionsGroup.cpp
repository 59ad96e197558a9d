/*
 * Keeps one node of a report's tree: its rows, its subgroups and the values its header shows. Rows
 * are held either as whole objects in `transactionsArray` or, for large results, as small
 * references in `m_rowRefs` that point into a shared row table or at records in `m_madeRows`; the
 * row methods test `m_rowRefs` first to tell which form is in use. A record for a table row is
 * built when one is asked for, while GIDs, amounts and collapse marks are read without one. The
 * table has to be set before such rows are read. After a new computation,
 * `updateCollapsedStateFrom` carries the collapse marks over from the previous tree, matching
 * groups by object, identity or date and rows by GID.
 */
#include "core/reports/TransactionsGroup.h"
#include "core/reports/ReportGeneratorSupport.h"
#include "core/reports/ReportGenerators.h"

#include "core/foundation/DateHelper.h"
#include "core/foundation/ImageManipulationHelper.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/model/Transaction.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <unordered_map>
#include <typeinfo>

namespace {

// Stands in `groupValuesNamesArray` right after the name of an amount; the value at the same place
// is the currency that amount is written in.
const QString kCurrencyName = QStringLiteral("CURRENCY_NAME");

// The amounts that a one-line header joins with the currency entry after them. A name outside this
// list is written on its own by `stringFromParamNum`.
bool isAmountKey(const QString& key)
{
    static const QStringList keys = {QStringLiteral("AMOUNT_TOTAL"), QStringLiteral("ACCOUNT_BALANCE"), QStringLiteral("BUDGET_BALANCE"),
                                     QStringLiteral("EXPENSES"), QStringLiteral("INCOMES")};
    return keys.contains(key);
}

// A value that does not read as a number gives none rather than 0, so the header texts can tell a
// missing amount from a zero one.
std::optional<double> number(const QVariant& v)
{
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

// object as a Base, or null, where objects of exactly the class Likely
// (a Base) are the rule: their class is compared first, as a cast down from
// Object compares class names across libraries and costs many times more,
// once a row on a walk over a large result.
template <class Likely, class Base = Likely>
const Base* castDown(const Object* object)
{
    // Only an exact class match makes the static cast right. A subclass of Likely fails this test
    // and is still found by the dynamic cast below, which also turns null into null.
    if (object && typeid(*object) == typeid(Likely))
        return static_cast<const Likely*>(object);
    return dynamic_cast<const Base*>(object);
}

// A row kept as an object as a record (nearly every such row), or null.
const TransactionDTO* recordOf(const Object* row)
{
    return castDown<TransactionDTO>(row);
}

} // namespace

QString DateGroupObject::description() const
{
    return DateHelper::dateToString(date);
}

std::shared_ptr<TransactionsGroup> TransactionsGroup::groupWithName(const QString& name, std::vector<ObjectPtr> transactions)
{
    auto g = std::make_shared<TransactionsGroup>();
    g->groupName = name;
    g->transactionsArray = std::move(transactions);
    return g;
}

void TransactionsGroup::setGroupObject(const ObjectPtr& object)
{
    m_groupObject = object;
    // The old identity goes first, so a group given a date or another object without a store
    // identity does not keep the one of its former object.
    m_groupObjectID.reset();
    if (auto managed = std::dynamic_pointer_cast<ManagedObject>(object))
        m_groupObjectID = managed->objectID();
}

// Sets the identity apart from the object. It has to follow `setGroupObject`, which would
// otherwise reset or replace the identity restored here.
void TransactionsGroup::restoreGroupObjectID(const std::optional<ObjectID>& id)
{
    m_groupObjectID = id;
}

std::optional<Date> TransactionsGroup::groupObjectDate() const
{
    if (auto d = std::dynamic_pointer_cast<DateGroupObject>(m_groupObject))
        return d->date;
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Rows

namespace {
std::atomic<unsigned long> gRowsMade{0};
} // namespace

unsigned long TransactionsGroup::rowsMadeOnDemand()
{
    // One count for the groups of the whole process, raised in `makeTableRow`. A row read twice
    // through `passingRowAt` counts twice, as its record is built twice.
    return gRowsMade.load();
}

void TransactionsGroup::setRowTable(ReportRowTablePtr table, ReportRowTable::Lines lines)
{
    // The indexes given to `addTableRow` are places in this table, and the lines are handed to it
    // whenever a record is made. Without a table, a listed table row reads as null and its GID as
    // empty.
    m_rowTable = std::move(table);
    m_rowLines = std::move(lines);
}

static_assert(sizeof(ReportRowRef) == 12, "a listed row's place in its group takes 12 bytes");

void TransactionsGroup::keepReportAmount(ReportRowRef& ref, const OptionalAmount& reportAmount)
{
    // Called right after the row's reference is appended, so the last entry of `m_rowRefs` is this
    // row. `m_reportAmounts` is either empty, meaning no row so far needs an amount of its own, or
    // holds one entry for each row. With amounts 10, 20, 30 and report amounts 10, 20, 33, two
    // rows leave it empty and the third makes it 10, 20, 33.
    const double value = reportAmount.value_or(0);
    // No report amount needs no room either.
    ref.setReportAmountMarks(reportAmount.has_value(), !reportAmount || ReportRowTable::sameBits(value, ref.amount()));
    if (m_reportAmounts.empty() && ref.reportIsAmount())
        return;
    if (m_reportAmounts.empty()) {
        // The first that differs: the earlier rows' amounts join it.
        m_reportAmounts.reserve(m_rowRefs.capacity());
        // Stops before the last row, which is the new one. The earlier rows are all marked as
        // having no report amount or one equal to their amount, so `reportAmountOf` answers from
        // the references and never reads the list being filled.
        for (size_t i = 0; i + 1 < m_rowRefs.size(); ++i)
            m_reportAmounts.push_back(reportAmountOf(i).value_or(0));
    }
    // Once the list exists, every further row adds an entry, even an equal or missing amount (kept
    // as 0), since the list is read by row number.
    m_reportAmounts.push_back(value);
}

OptionalAmount TransactionsGroup::reportAmountOf(size_t i) const
{
    // The caller has checked `i`. The mark for a missing amount is tested first, because the list
    // holds a plain 0 for such a row.
    const ReportRowRef& ref = m_rowRefs[i];
    if (!ref.hasReportAmount())
        return std::nullopt;
    return ref.reportIsAmount() ? ref.amount() : m_reportAmounts[i];
}

void TransactionsGroup::addTableRow(uint32_t index, double amount, OptionalAmount reportAmount)
{
    // Tested before anything is added, so a row that is refused leaves the group as it was.
    if (!ReportRowRef::fits(index))
        throw ReportGenerationFailure(QStringLiteral("too many rows to list"));
    ReportRowRef& ref = m_rowRefs.emplace_back(ReportRowRef::of(index, false, amount));
    keepReportAmount(ref, reportAmount);
}

void TransactionsGroup::addMadeRow(TransactionDTOPtr row)
{
    // The row must not be null. Its reference holds its place in `m_madeRows`, so the limit on an
    // index applies to that list here, not to the table.
    if (!ReportRowRef::fits(m_madeRows.size()))
        throw ReportGenerationFailure(QStringLiteral("too many rows to list"));
    // The size before the push is the place the record is about to take. The amount is left at 0
    // because readers of a made row go to its record.
    ReportRowRef& ref = m_rowRefs.emplace_back(ReportRowRef::of(uint32_t(m_madeRows.size()), true, 0.0));
    ref.setCollapsed(row->isCollaped());
    keepReportAmount(ref, row->reportCurrencyAmount);
    row->group = this;
    m_madeRows.push_back(std::move(row));
}

TransactionDTOPtr TransactionsGroup::rowAt(size_t i) const
{
    // With no references the rows are whole objects: one that is not a record gives null, as does
    // a place past the end.
    if (m_rowRefs.empty())
        return i < transactionsArray.size() ? std::dynamic_pointer_cast<TransactionDTO>(transactionsArray[i]) : nullptr;
    if (i >= m_rowRefs.size())
        return nullptr;
    const ReportRowRef& ref = m_rowRefs[i];
    if (ref.made())
        return m_madeRows[ref.index()];
    // One slot for each row, made on the first request and widened if rows were added since;
    // records already kept stay in their slots. This const method therefore writes to the group,
    // which matters when another thread reads it.
    if (m_asked.size() != m_rowRefs.size())
        m_asked.resize(m_rowRefs.size());
    // The record is built once and kept, so later callers get the same object and see changes made
    // to it.
    TransactionDTOPtr& row = m_asked[i];
    if (!row)
        row = makeTableRow(i);
    return row;
}

TransactionDTOPtr TransactionsGroup::passingRowAt(size_t i) const
{
    // A record already kept is handed out again. Otherwise a new one is built and not stored, so a
    // walk over a long group need not hold a record for each row; changes to such a record do not
    // reach the group.
    if (!isTableRow(i) || (i < m_asked.size() && m_asked[i]))
        return rowAt(i);
    return makeTableRow(i);
}

TransactionDTOPtr TransactionsGroup::makeTableRow(size_t i) const
{
    if (!m_rowTable)
        return nullptr;
    const ReportRowRef& ref = m_rowRefs[i];
    auto row = m_rowTable->makeDTO(ref.index(), m_rowLines);
    // The amounts and the collapse mark belong to this listing of the row, so they are taken from
    // the reference and replace whatever the table put in the record.
    row->amount = ref.amount();
    row->reportCurrencyAmount = reportAmountOf(i);
    row->group = const_cast<TransactionsGroup*>(this);
    row->setIsCollaped(ref.collapsed());
    ++gRowsMade;
    return row;
}

QString TransactionsGroup::rowGID(size_t i) const
{
    // Only a table row can be answered straight from the table. The others go through `rowAt`,
    // which gives null past the end and so an empty text here.
    if (m_rowRefs.empty() || i >= m_rowRefs.size() || m_rowRefs[i].made()) {
        const auto row = rowAt(i);
        return row ? row->GID : QString();
    }
    return m_rowTable ? m_rowTable->gidOf(m_rowRefs[i].index()) : QString();
}

OptionalAmount TransactionsGroup::rowReportAmount(size_t i) const
{
    if (m_rowRefs.empty()) {
        const auto* row = i < transactionsArray.size() ? recordOf(transactionsArray[i].get()) : nullptr;
        return row ? row->reportCurrencyAmount : std::nullopt;
    }
    if (i >= m_rowRefs.size())
        return std::nullopt;
    const ReportRowRef& ref = m_rowRefs[i];
    // A made row's record is the authority, since its amount may have been changed after the row
    // was added; the copy kept by `keepReportAmount` is not updated.
    if (ref.made())
        return m_madeRows[ref.index()]->reportCurrencyAmount;
    return reportAmountOf(i);
}

bool TransactionsGroup::isRowCollapsed(size_t i) const
{
    if (m_rowRefs.empty()) {
        const auto* row = i < transactionsArray.size() ? castDown<TransactionDTO, TLCollapseObject>(transactionsArray[i].get()) : nullptr;
        // An object that cannot collapse, or a place past the end, counts as collapsed, so it
        // never makes `allRowsCollapsed` answer false.
        return !row || row->isCollaped();
    }
    if (i >= m_rowRefs.size())
        return true;
    const ReportRowRef& ref = m_rowRefs[i];
    if (ref.made())
        return m_madeRows[ref.index()]->isCollaped();
    // The row's own mark (its record follows it): a new computation reads
    // it on its thread while the main thread may be making records.
    return ref.collapsed();
}

bool TransactionsGroup::allRowsCollapsed() const
{
    if (m_rowRefs.empty()) {
        for (size_t i = 0; i < transactionsArray.size(); ++i)
            if (!isRowCollapsed(i))
                return false;
        return true;
    }
    // Made rows keep their marks in their records, which anyone may set.
    for (const auto& row : m_madeRows)
        if (!row->isCollaped())
            return false;
    // The flag goes up at the first expansion of a table row and stays up when that row is
    // collapsed again; `clearRows` takes it down. Down, it spares the scan; up, it only means the
    // marks must be read one by one.
    if (!__atomic_load_n(&m_tableRowExpanded, __ATOMIC_SEQ_CST))
        return true;
    for (const ReportRowRef& ref : m_rowRefs)
        if (!ref.made() && !ref.collapsed())
            return false;
    return true;
}

void TransactionsGroup::setRowCollapsed(size_t i, bool collapsed)
{
    if (m_rowRefs.empty()) {
        if (auto* row = i < transactionsArray.size() ? dynamic_cast<TLCollapseObject*>(transactionsArray[i].get()) : nullptr)
            row->setIsCollaped(collapsed);
        return;
    }
    if (i >= m_rowRefs.size())
        return;
    ReportRowRef& ref = m_rowRefs[i];
    // Raised before the mark changes, so no table row is marked expanded here while the flag still
    // says that none is.
    if (!collapsed && !ref.made())
        __atomic_store_n(&m_tableRowExpanded, true, __ATOMIC_SEQ_CST);
    ref.setCollapsed(collapsed);
    // A record that exists has a mark of its own and must follow. A table row without a record
    // needs nothing more, as `makeTableRow` copies the mark from the reference.
    if (ref.made())
        m_madeRows[ref.index()]->setIsCollaped(collapsed);
    else if (i < m_asked.size() && m_asked[i])
        m_asked[i]->setIsCollaped(collapsed);
}

bool TransactionsGroup::isRecordRow(size_t i) const
{
    // Whole objects may be of another class, so each is tested. A listed row is a record or can be
    // made into one, so its place is enough.
    if (m_rowRefs.empty())
        return i < transactionsArray.size() && recordOf(transactionsArray[i].get());
    return i < m_rowRefs.size();
}

namespace {

QVariant secondsOf(const OptionalDate& d)
{
    // No date gives an invalid variant, which differs from the start of 1970, whose value is 0.
    return d ? QVariant(d->timeIntervalSince1970()) : QVariant();
}

QVariant amountOf(const OptionalAmount& a)
{
    return a ? QVariant(*a) : QVariant();
}

QVariant recordValueForKey(const TransactionDTO& dto, const QString& key)
{
    // The same keys are answered for table rows in `rowValueForKey`. A key added or changed in one
    // place needs the same in the other, or a row's value would depend on whether its record had
    // been made. An unknown key gives an invalid variant.
    if (key == QLatin1String("date"))
        return secondsOf(dto.date);
    if (key == QLatin1String("objectCreationDate"))
        return secondsOf(dto.objectCreationDate);
    if (key == QLatin1String("GID"))
        return dto.GID;
    if (key == QLatin1String("type"))
        return dto.type();
    if (key == QLatin1String("desc"))
        return dto.desc;
    if (key == QLatin1String("payee.name") || key == QLatin1String("payeeName"))
        return dto.payeeName;
    if (key == QLatin1String("checkbookNumber"))
        return dto.checkbookNumber;
    if (key == QLatin1String("amount"))
        return amountOf(dto.amount);
    if (key == QLatin1String("originalCurrency"))
        return dto.originalCurrency;
    if (key == QLatin1String("originalAmount"))
        return amountOf(dto.originalAmount);
    if (key == QLatin1String("account.currencyName"))
        return dto.accountCurrencyName;
    if (key == QLatin1String("tagsNames"))
        return dto.tagsNames;
    return {};
}

} // namespace

QVariant TransactionsGroup::rowValueForKey(size_t i, const QString& key) const
{
    // Once a record is kept for the row it is the one to read, since it may have been changed; the
    // table still holds the values it was built from.
    if (!isTableRow(i) || !m_rowTable || (i < m_asked.size() && m_asked[i])) {
        const auto row = rowAt(i);
        return row ? recordValueForKey(*row, key) : QVariant();
    }
    const ReportRowRef& ref = m_rowRefs[i];
    const ReportRowTable& table = *m_rowTable;
    const ReportRowTable::Row& row = table.rows[ref.index()];
    auto detail = [&](auto&& read) { return table.details->with(ref.index(), read); };
    if (key == QLatin1String("date"))
        return secondsOf(row.date());
    if (key == QLatin1String("objectCreationDate"))
        return secondsOf(row.created());
    if (key == QLatin1String("GID"))
        return table.details->gid(ref.index());
    if (key == QLatin1String("type"))
        return table.typeOf(ref.index());
    if (key == QLatin1String("desc"))
        return detail([](const ReportRowDetailsList& list, const ReportRowDetails& d) { return list.text(d.desc); });
    // `kNone` marks a row without a payee and is no place in the list, so it is tested before the
    // lookup; the account below follows the same rule.
    if (key == QLatin1String("payee.name") || key == QLatin1String("payeeName"))
        return row.payee != ReportRowTable::kNone ? table.payees[row.payee] : QString();
    if (key == QLatin1String("checkbookNumber"))
        return detail([](const ReportRowDetailsList& list, const ReportRowDetails& d) { return list.checkbookNumber(d); });
    // The amount of this listing, as in `makeTableRow`, not the one in the table's row.
    if (key == QLatin1String("amount"))
        return ref.amount();
    if (key == QLatin1String("originalCurrency"))
        return detail([](const ReportRowDetailsList& list, const ReportRowDetails& d) { return list.currency(d); });
    if (key == QLatin1String("originalAmount")) {
        const double stored =
            detail([&row](const ReportRowDetailsList& list, const ReportRowDetails& d) { return list.storedOriginalAmount(d, row.amount); });
        if (row.kind != ReportRowKind::Withdraw)
            return stored;
        // The original amount of a withdrawal takes the sign of the row's amount, whatever sign
        // was stored: 50 stored with an amount of -40 gives -50, and -50 stored with an amount of
        // 40 gives 50.
        const double v = std::fabs(stored);
        return row.amount < 0 ? -v : v;
    }
    if (key == QLatin1String("account.currencyName"))
        return row.account != ReportRowTable::kNone ? table.accounts[row.account].currency : QString();
    if (key == QLatin1String("tagsNames")) {
        QStringList names;
        // The row's tags are a run inside one list shared by the table's rows, each entry being a
        // place in `tagNames`. A first place of 4 and a count of 2 read entries 4 and 5.
        const auto [firstTag, tagCount] = table.tagsOf(ref.index());
        for (uint32_t t = firstTag; t < firstTag + tagCount; ++t)
            names << table.tagNames[table.tags[t]];
        // Sorted so that the text does not depend on the order in which the tags are stored.
        std::sort(names.begin(), names.end());
        return names;
    }
    return {};
}

std::vector<ObjectPtr> TransactionsGroup::rowsArray() const
{
    if (m_rowRefs.empty())
        return transactionsArray;
    // Makes and keeps a record for every table row that has none yet, so on a large group this
    // gives up the saving of the references; `passingRowAt` suits a single walk better.
    std::vector<ObjectPtr> out;
    out.reserve(m_rowRefs.size());
    for (size_t i = 0; i < m_rowRefs.size(); ++i)
        out.push_back(rowAt(i));
    return out;
}

std::vector<TransactionDTOPtr> TransactionsGroup::madeRows() const
{
    // Collects only records that exist already and builds none. They come by where they are kept
    // (made, asked for, whole objects), not in the order of the rows.
    std::vector<TransactionDTOPtr> out = m_madeRows;
    for (const auto& row : m_asked)
        if (row)
            out.push_back(row);
    for (const auto& o : transactionsArray)
        if (auto row = std::dynamic_pointer_cast<TransactionDTO>(o))
            out.push_back(std::move(row));
    return out;
}

void TransactionsGroup::clearRows()
{
    transactionsArray.clear();
    // Swapping with an empty vector gives the memory back, which `clear` need not do. The
    // references, report amounts and asked records share row numbers, so they must be emptied
    // together.
    std::vector<ReportRowRef>().swap(m_rowRefs);
    std::vector<double>().swap(m_reportAmounts);
    std::vector<TransactionDTOPtr>().swap(m_madeRows);
    std::vector<TransactionDTOPtr>().swap(m_asked);
    m_tableRowExpanded = false;
    m_rowTable.reset();
}

void TransactionsGroup::setSubGroupesArray(std::vector<std::shared_ptr<TransactionsGroup>> groups)
{
    // The group owns its subgroups, while `m_parent` is a plain pointer back that owns nothing.
    // Lists are replaced through here so that `isSubGroupOf` can climb from the new children.
    m_subGroups = std::move(groups);
    for (const auto& g : m_subGroups)
        if (g)
            g->m_parent = this;
}

// ---------------------------------------------------------------------------
// Conversion, colours, totals

void TransactionsGroup::convertTransactionsToDTOUsingBlock(const ConversionBlock& block)
{
    // The new list is built aside, so the block still finds the transactions in the group it is
    // given. The array must hold transactions: after a conversion it holds records, and the cast
    // to `Transaction` would give null.
    std::vector<ObjectPtr> rows;
    rows.reserve(transactionsArray.size());
    for (const auto& o : transactionsArray) {
        auto t = std::dynamic_pointer_cast<Transaction>(o);
        auto row = TransactionDTO::transactionDTOFromTransaction(t);
        // Set before the block runs, so the block can reach the group from the record.
        row->group = this;
        if (block)
            block(*this, t, *row);
        rows.push_back(row);
    }
    transactionsArray = std::move(rows);
    for (const auto& g : m_subGroups)
        g->convertTransactionsToDTOUsingBlock(block);
}

void TransactionsGroup::convertTransactionsToDTO()
{
    std::vector<ObjectPtr> rows;
    rows.reserve(transactionsArray.size());
    for (const auto& o : transactionsArray)
        rows.push_back(TransactionDTO::transactionDTOFromTransaction(std::dynamic_pointer_cast<Transaction>(o)));
    transactionsArray = std::move(rows);
    for (const auto& g : m_subGroups)
        g->convertTransactionsToDTO();
}

void TransactionsGroup::assignColors()
{
    int counter = 0;
    // Colours follow the walk, a group before its subgroups: with A (holding A1) and B under this
    // group, the numbers are 0 for this group, 1 for A, 2 for A1 and 3 for B. Adding or dropping a
    // group shifts the colours of those after it, so this belongs after any filtering.
    enumerateGroupsRecursiveUsingBlock([&counter](TransactionsGroup& g) { g.groupColor = predefinedColor(counter++); });
}

void TransactionsGroup::calculateTransactionsDTOAmountsAndPercents()
{
    report_support::calculateAmountsAndPercents(*this, [](const TransactionsGroup& g, const auto& each) {
        // Reads the amounts without making records, so totals over a large table stay cheap. A row
        // with no report amount is passed on as 0.
        for (size_t i = 0, n = g.rowCount(); i < n; ++i)
            each(g.rowReportAmount(i).value_or(0.0));
    });
}

// ---------------------------------------------------------------------------
// Walks and tests

void TransactionsGroup::enumerateGroupsRecursiveUsingBlock(const std::function<void(TransactionsGroup&)>& block)
{
    // The block runs before the subgroups are read, so those it gives to this group are walked as
    // well.
    block(*this);
    // A copy: the block may replace the subgroup list of this group.
    const auto children = m_subGroups;
    for (const auto& g : children)
        g->enumerateGroupsRecursiveUsingBlock(block);
}

std::vector<TransactionsGroup*> TransactionsGroup::allGroups()
{
    // Plain pointers, this group first; they last only as long as the tree keeps its groups.
    std::vector<TransactionsGroup*> out;
    enumerateGroupsRecursiveUsingBlock([&out](TransactionsGroup& g) { out.push_back(&g); });
    return out;
}

void TransactionsGroup::filterSubGroupsRecursiveUsingBlock(const std::function<bool(TransactionsGroup&)>& keep)
{
    size_t i = 0;
    while (i < m_subGroups.size()) {
        // A shared pointer of its own keeps the group alive while it is filtered and tested,
        // whatever happens to the list.
        auto g = m_subGroups[i];
        // Its subgroups are filtered before the group is tested, so `keep` judges it by what is
        // left of them. The group the call starts from is never tested.
        g->filterSubGroupsRecursiveUsingBlock(keep);
        if (!keep(*g)) {
            auto rest = m_subGroups;
            rest.erase(rest.begin() + long(i));
            setSubGroupesArray(std::move(rest));
            // The place stays the same because the next group has moved into it: dropping B from
            // A, B, C at place 1 leaves C at place 1.
            continue;
        }
        ++i;
    }
}

std::shared_ptr<TransactionsGroup> TransactionsGroup::nextGroupAfterGroup(const TransactionsGroup* group, bool recursive) const
{
    // The next group is looked for only among siblings. The last of a list gives null and the
    // search does not move on to the parent's next sibling, so null means either last or not
    // found.
    for (size_t k = 0; k < m_subGroups.size(); ++k)
        if (m_subGroups[k].get() == group)
            return k + 1 < m_subGroups.size() ? m_subGroups[k + 1] : nullptr;
    if (!recursive)
        return nullptr;
    for (const auto& g : m_subGroups)
        if (auto next = g->nextGroupAfterGroup(group, true))
            return next;
    return nullptr;
}

bool TransactionsGroup::isSubGroupOf(const TransactionsGroup* group, bool recursive) const
{
    if (!group)
        return false;
    if (!recursive)
        return m_parent == group;
    // Climbs from the parent, so a group is not a subgroup of itself.
    for (TransactionsGroup* p = m_parent; p; p = p->m_parent)
        if (p == group)
            return true;
    return false;
}

namespace {

// Places by key, the first place kept for a key met again: a sorted list,
// built once and then only looked up (a few dozen keys a group: no node to
// allocate for each, as a map would).
template <class Key>
class FirstPlaceByKey {
public:
    void reserve(size_t count) { m_entries.reserve(count); }
    void add(const Key& key, size_t place) { m_entries.emplace_back(key, place); }
    // After the last add: places were added in their order, so the stable
    // sort leaves the first place of a key in front of the others.
    void seal()
    {
        // Groups of dates mostly stand in their order already.
        const auto byKey = [](const Entry& a, const Entry& b) { return a.first < b.first; };
        if (!std::is_sorted(m_entries.begin(), m_entries.end(), byKey))
            std::stable_sort(m_entries.begin(), m_entries.end(), byKey);
    }
    // Needs `seal` first, as the search relies on the order. Adding key 5 at place 0, key 3 at 1
    // and key 5 at 2 sorts to 3, 5, 5, and looking up 5 gives place 0. A key not found gives npos,
    // the largest value, so a smallest-place choice passes over it.
    size_t find(const Key& key) const
    {
        const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), key, [](const Entry& e, const Key& k) { return e.first < k; });
        return it != m_entries.end() && !(key < it->first) ? it->second : std::string::npos;
    }

private:
    using Entry = std::pair<Key, size_t>;
    std::vector<Entry> m_entries;
};

// The previous subgroups by what makes two groups equal (see isEqual), each
// key naming the first such group, so that carrying the marks over takes a
// lookup per group instead of a scan of the previous ones.
struct PreviousGroups {
    FirstPlaceByKey<const Object*> byObject;
    FirstPlaceByKey<std::pair<int, qint64>> byStoredID;
    // Date groups without identity, and those of every group: a group with an
    // identity meets a previous one by date only when that one has none.
    FirstPlaceByKey<double> byDateWithoutID, byDate;

    explicit PreviousGroups(const std::vector<std::shared_ptr<TransactionsGroup>>& groups)
    {
        byObject.reserve(groups.size());
        for (size_t i = 0; i < groups.size(); ++i) {
            const auto& p = groups[i];
            // A group without an object equals no other, as in `isEqual`, so it is left out of
            // every index.
            if (!p || !p->groupObject())
                continue;
            byObject.add(p->groupObject().get(), i);
            // A temporary identity never proves two groups equal, so it is not indexed; such a
            // group can still be found by its object.
            if (const auto& id = p->groupObjectID(); id && !id->isTemporary())
                byStoredID.add(std::make_pair(id->table, id->pk), i);
            if (const DateGroupObject* d = castDown<DateGroupObject>(p->groupObject().get())) {
                byDate.add(d->date.timeIntervalSince1970(), i);
                if (!p->groupObjectID())
                    byDateWithoutID.add(d->date.timeIntervalSince1970(), i);
            }
        }
        byObject.seal();
        byStoredID.seal();
        byDateWithoutID.seal();
        byDate.seal();
    }

    // The first previous group equal to g, or npos.
    size_t firstEqual(const TransactionsGroup& g) const
    {
        if (!g.groupObject())
            return std::string::npos;
        // Each index gives its own first match and the smallest place wins, which is what a scan
        // of the list with `isEqual` would find: the same object at place 4 and the same stored
        // identity at place 2 give 2.
        size_t best = byObject.find(g.groupObject().get());
        const auto& id = g.groupObjectID();
        if (id && !id->isTemporary())
            best = std::min(best, byStoredID.find(std::make_pair(id->table, id->pk)));
        // Two identities settle equality by themselves, so a group that has one may match by date
        // only a previous group that has none.
        if (const DateGroupObject* d = castDown<DateGroupObject>(g.groupObject().get()))
            best = std::min(best, (id ? byDateWithoutID : byDate).find(d->date.timeIntervalSince1970()));
        return best;
    }
};

} // namespace

void TransactionsGroup::updateCollapsedStateFrom(const TransactionsGroup* previous)
{
    if (!previous)
        return;
    // The group takes the previous mark before its subgroups and rows are matched. A subgroup with
    // no equal in the previous tree keeps the mark it has.
    setIsCollaped(previous->isCollaped());
    if (!m_subGroups.empty() && !previous->m_subGroups.empty()) {
        const PreviousGroups index(previous->m_subGroups);
        for (const auto& g : m_subGroups)
            if (const size_t i = g ? index.firstEqual(*g) : std::string::npos; i != std::string::npos)
                g->updateCollapsedStateFrom(previous->m_subGroups[i].get());
    }
    const size_t count = rowCount(), previousCount = previous->rowCount();
    if (count == 0 || previousCount == 0)
        return;
    // Rows start collapsed, the new ones too (nothing else has seen them
    // yet): when every previous row still is, matching them changes no mark.
    if (previous->allRowsCollapsed())
        return;
    // The first previous row of each GID gives its mark.
    std::unordered_map<QString, bool> marks;
    marks.reserve(previousCount);
    // Rows without a GID are left out on both sides, or unnamed rows would take each other's
    // marks.
    for (size_t i = 0; i < previousCount; ++i)
        if (QString gid = previous->rowGID(i); !gid.isEmpty())
            marks.emplace(std::move(gid), previous->isRowCollapsed(i));
    // Only a match writes a mark; a row that is new since the previous computation stays as it
    // was.
    for (size_t i = 0; i < count; ++i)
        if (const QString gid = rowGID(i); !gid.isEmpty())
            if (auto it = marks.find(gid); it != marks.end())
                setRowCollapsed(i, it->second);
}

bool TransactionsGroup::isEqual(const TransactionsGroup* other) const
{
    // Two groups without an object are not equal either: there is nothing to show that they stand
    // for the same thing.
    if (!other || !m_groupObject || !other->m_groupObject)
        return false;
    const Object& mine = *m_groupObject;
    const Object& theirs = *other->m_groupObject;
    if (m_groupObject == other->m_groupObject)
        return true;
    // Groups of two contexts of one store stand for the same entity when
    // their store identities match.
    if (m_groupObjectID && other->m_groupObjectID)
        return *m_groupObjectID == *other->m_groupObjectID && !m_groupObjectID->isTemporary();
    // Comparing exact classes first is what makes the static cast of the other object below valid.
    if (typeid(mine) != typeid(theirs))
        return false;
    if (auto a = dynamic_cast<const DateGroupObject*>(&mine))
        return a->date == static_cast<const DateGroupObject&>(theirs).date;
    return false;
}

// ---------------------------------------------------------------------------
// Header texts

QString TransactionsGroup::stringFromParamName(const QString& name, const QVariant& value, const QString& /*nextName*/,
                                               const QVariant& nextValue, bool showAmountsSigns)
{
    // In the header values an amount is followed by its currency, so the next value is read as the
    // currency name. For names that are not amounts it goes unused.
    const QString currency = nextValue.toString();
    const auto v = number(value);
    // Takes no notice of `showAmountsSigns`, unlike the amounts below.
    if (name == QLatin1String("ACCOUNT_BALANCE"))
        return NumberFormatHelper::stringFromCurrencyNumber(v, currency, false, true);
    if (name == QLatin1String("AMOUNT"))
        return showAmountsSigns ? NumberFormatHelper::stringFromCurrencyNumber(v, currency, true, true)
                                : NumberFormatHelper::stringFromCurrencyNumberAbs(v, currency);
    if (name == QLatin1String("AMOUNT_TOTAL") || name == QLatin1String("BUDGET_BALANCE") || name == QLatin1String("INCOMES"))
        return showAmountsSigns ? NumberFormatHelper::stringFromCurrencyNumber(v, currency, true, true)
                                : NumberFormatHelper::stringFromCurrencyNumber(v, currency);
    if (name == QLatin1String("EXPENSES")) {
        if (!showAmountsSigns)
            return NumberFormatHelper::stringFromCurrencyNumber(v, currency);
        // Expenses are turned round when signs are shown: 120 is formatted as -120. A missing
        // amount stays missing instead of becoming 0.
        return NumberFormatHelper::stringFromCurrencyNumber(v ? std::optional<double>(-*v) : std::nullopt, currency, true, true);
    }
    if (name == QLatin1String("AMOUNT_PERCENTS"))
        return NumberFormatHelper::stringFromCurrencyNumber(v, 2);
    return value.toString();
}

QString TransactionsGroup::stringFromParamNum(int index, bool showAmountsSigns) const
{
    // The index must lie inside both lists, which may differ in length.
    if (index < 0 || index >= groupValuesNamesArray.size() || index >= groupValuesArray.size())
        return {};
    // The last entry has no follower, so an amount standing there is written with an empty
    // currency name.
    const bool hasNext = index + 1 < groupValuesNamesArray.size() && index + 1 < groupValuesArray.size();
    return stringFromParamName(groupValuesNamesArray[index], groupValuesArray[index], hasNext ? groupValuesNamesArray[index + 1] : QString(),
                               hasNext ? groupValuesArray[index + 1] : QVariant(), showAmountsSigns);
}

QString TransactionsGroup::stringFromParamNamed(const QString& name, bool showAmountsSigns) const
{
    // Finds the first entry of that name; a name that is absent gives an empty text.
    const int i = int(groupValuesNamesArray.indexOf(name));
    return i < 0 ? QString() : stringFromParamNum(i, showAmountsSigns);
}

bool TransactionsGroup::isNumberParam(int index) const
{
    if (index < 0 || index >= groupValuesNamesArray.size())
        return false;
    const QString& k = groupValuesNamesArray[index];
    // Told by exclusion: an entry that is neither the currency name nor a separator counts as a
    // number, so a new kind of text entry has to be ruled out here.
    return k != kCurrencyName && k != QLatin1String("/") && k != QLatin1String("%");
}

std::optional<QString> TransactionsGroup::stringFromGroupValuesArray(bool showAmountsSigns) const
{
    const int n = int(std::min(groupValuesNamesArray.size(), groupValuesArray.size()));
    // The cell style decides how the values are joined, and an unknown style gives none, which
    // differs from an empty line.
    switch (groupTableViewCellStyle) {
    case 0:
    case 2: {
        QString line;
        int j = 0;
        while (j < n) {
            QString text;
            const QString& key = groupValuesNamesArray[j];
            // An amount and its currency make one text and use up two entries, so the currency is
            // not written again by itself. An amount without a currency right after it takes the
            // other branch.
            if (isAmountKey(key) && j + 1 < n && groupValuesNamesArray[j + 1] == kCurrencyName) {
                const QString currency = groupValuesArray[j + 1].toString();
                const auto v = number(groupValuesArray[j]);
                text = NumberFormatHelper::stringFromCurrencyNumber(v, currency);
                // Only an amount above zero gets a plus; 0 and -5 do not.
                if (showAmountsSigns && v && *v > 0)
                    text = QStringLiteral("+%1").arg(text);
                text = NumberFormatHelper::formatAmountWithCurrency(text, currency);
                j += 2;
            } else {
                text = stringFromParamNum(j, showAmountsSigns);
                j += 1;
            }
            line += text + QLatin1Char(' ');
        }
        return line;
    }
    case 1:
    case 4: {
        QStringList parts;
        for (int i = 0; i < n; ++i) {
            const QString t = stringFromParamNum(i, showAmountsSigns);
            if (!t.isEmpty())
                parts << t;
        }
        return parts.join(QLatin1Char(' '));
    }
    case 3:
        return QStringLiteral("%1 %2 ").arg(incomesStringFromGroupValuesArray(showAmountsSigns), expensesStringFromGroupValuesArray(showAmountsSigns));
    default:
        return std::nullopt;
    }
}

QString TransactionsGroup::incomesStringFromGroupValuesArray(bool showAmountsSigns) const
{
    // Relies on the order expenses, currency, incomes in the header values, so the incomes stand
    // at place 2 and the expenses, read below, at place 0.
    return stringFromParamNum(2, showAmountsSigns);
}

QString TransactionsGroup::expensesStringFromGroupValuesArray(bool showAmountsSigns) const
{
    return stringFromParamNum(0, showAmountsSigns);
}

QString TransactionsGroup::remainingStringFromGroupValuesArray(bool showAmountsSigns) const
{
    // Needs the expenses, their currency and the balance, in that order.
    if (groupValuesArray.size() < 3)
        return {};
    const auto expenses = number(groupValuesArray[0]);
    const auto balance = number(groupValuesArray[2]);
    const QString currency = groupValuesArray[1].toString();
    // With expenses of 120 and a balance of 500 the rest is 380. If either is not a number the
    // rest is missing, not a difference from 0.
    const std::optional<double> rest = balance && expenses ? std::optional<double>(*balance - *expenses) : std::nullopt;
    return showAmountsSigns ? NumberFormatHelper::stringFromCurrencyNumber(rest, currency, true, true)
                            : NumberFormatHelper::stringFromCurrencyNumber(rest, currency);
}
