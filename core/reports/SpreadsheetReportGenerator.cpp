// The spreadsheet reports: rows by payee, tag, category or period against
// columns of the same kinds, each cell the sum of the transactions belonging
// to both, in the report currency, with row totals and a totals row; the
// rows as chart series, and the sort that keeps the totals last.
#include "core/reports/CustomReport.h"
#include "core/reports/ReportGeneratorSupport.h"
#include "core/reports/ReportGenerators.h"
#include "core/reports/ReportRows.h"

#include "core/foundation/DateHelper.h"
#include "core/foundation/ImageManipulationHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/Account.h"
#include "core/model/AppSettings.h"
#include "core/model/Category.h"
#include "core/model/Payee.h"
#include "core/model/Tag.h"
#include "core/model/Transaction.h"
#include "core/model/User.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <set>

using report_support::convertOrZero;
using report_support::kEmptyAmount;

namespace {

// Gives a null string for an object of none of these kinds. Period columns do not depend on it,
// since their labels are made from their dates.
QString objectName(const ObjectPtr& o)
{
    if (auto c = std::dynamic_pointer_cast<CategoryInterface>(o))
        return c->name();
    if (auto p = std::dynamic_pointer_cast<Payee>(o))
        return p->name();
    if (auto t = std::dynamic_pointer_cast<Tag>(o))
        return t->name();
    if (auto a = std::dynamic_pointer_cast<TLAccount>(o))
        return a->name();
    return QString();
}

// The GID serves as the key of the column index and as the tie-breaker of the sort. An object with
// no GID gives a null string.
QString objectGID(const ObjectPtr& o)
{
    if (auto c = std::dynamic_pointer_cast<CategoryInterface>(o))
        return c->GID();
    if (auto s = std::dynamic_pointer_cast<SyncObject>(o))
        return s->GID();
    return QString();
}

// The amount is stored twice: groupAmount is what the chart series and the sort read, while the
// values array carries it with its currency, matched by position to the names array. Keep the two
// in step. Total cells pass no object, so they have none to be sorted or dated by.
TransactionsGroupPtr amountCell(const QString& name, const ObjectPtr& object, double amount, const QString& currency)
{
    auto cell = TransactionsGroup::groupWithName(name, {});
    if (object)
        cell->setGroupObject(object);
    cell->groupAmount = amount;
    cell->groupValuesNamesArray = {QStringLiteral("AMOUNT"), QStringLiteral("CURRENCY_NAME")};
    cell->groupValuesArray = {amount, currency};
    return cell;
}

// Which columns one transaction counts in, found once per transaction: an
// index per payee, tag, category or account GID, or the period by its dates.
class ColumnIndex {
public:
    // Each column lands in one place only, the first kind that matches. When two columns share a
    // GID, emplace keeps the first, so the second collects nothing and is later removed as empty.
    ColumnIndex(const std::vector<ObjectPtr>& columns, const std::vector<Date>& bounds, bool periods)
        : m_bounds(bounds), m_periods(periods)
    {
        for (size_t i = 0; i < columns.size(); ++i) {
            const auto& o = columns[i];
            // Tested before TLCategory, because this column stands for transactions without
            // category lines and must not be looked up by GID.
            if (std::dynamic_pointer_cast<CategoryFake>(o))
                m_none = int(i);
            else if (std::dynamic_pointer_cast<TLCategory>(o))
                m_categories.emplace(objectGID(o), i);
            else if (std::dynamic_pointer_cast<Payee>(o))
                m_payees.emplace(objectGID(o), i);
            else if (std::dynamic_pointer_cast<Tag>(o))
                m_tags.emplace(objectGID(o), i);
            else if (std::dynamic_pointer_cast<TLAccount>(o))
                m_accounts.emplace(objectGID(o), i);
            else if (!m_periods)
                m_anything.push_back(i);
        }
        m_count = columns.size();
    }

    // Calls add(column, value) for each column the row counts in; value is
    // what the column makes of the row's value. `row` is an ObjectRow or a
    // ValueRow.
    template <typename Row, typename Add>
    void forEachColumn(const Row& row, double rowValue, Add add) const
    {
        // With period columns the date alone decides, and a row falls in one column at most. A row
        // without a date is left out.
        if (m_periods) {
            const OptionalDate date = row.date();
            if (!date || m_bounds.size() < 2)
                return;
            // Finds the first bound later than the date, so the period before it holds the date:
            // its start is included, its end is not. With bounds 1 Jan, 1 Feb and 1 Mar, the date
            // 1 Feb gives position 2 and k = 1, the second column.
            auto it = std::upper_bound(m_bounds.begin(), m_bounds.end(), *date);
            if (it == m_bounds.begin())
                return;
            const size_t k = size_t(it - m_bounds.begin()) - 1;
            // A date on or after the last bound gives k equal to the number of periods, for which
            // there is no column. In the example above, 1 Mar gives k = 2 with two columns and is
            // dropped.
            if (k < m_count)
                add(k, rowValue);
            return;
        }
        // Category columns ignore rowValue and take the amount of each category instead. A row of
        // 100 split into 70 and 30 adds 70 to one column and 30 to the other; a row without lines
        // adds its whole amount to the none column, if there is one.
        if (!m_categories.empty() || m_none >= 0) {
            if (!row.hasLines()) {
                if (m_none >= 0)
                    add(size_t(m_none), row.amount());
            } else {
                row.forEachCategory([&](const QString& gid, double amount) {
                    if (auto it = m_categories.find(gid); it != m_categories.end())
                        add(it->second, amount);
                });
            }
        }
        // The tests from here on are independent of each other, so with columns of mixed kinds one
        // row can count in several of them.
        if (!m_payees.empty())
            if (const QString gid = row.payeeGID(); !gid.isNull())
                if (auto it = m_payees.find(gid); it != m_payees.end())
                    add(it->second, rowValue);
        // Each matching tag column gets the full value, not a share: 50 with two tags among the
        // columns adds 50 to both, and so 100 to the row's total.
        if (!m_tags.empty())
            row.forEachTagGID([&](const QString& gid) {
                if (auto it = m_tags.find(gid); it != m_tags.end())
                    add(it->second, rowValue);
            });
        if (!m_accounts.empty())
            if (auto it = m_accounts.find(row.accountGID()); it != m_accounts.end())
                add(it->second, rowValue);
        // Columns of no known kind take the value of every row that reaches this point.
        for (size_t i : m_anything)
            add(i, rowValue);
    }

private:
    // One entry longer than the list of columns in period mode, and in ascending order, as the
    // binary search needs.
    std::vector<Date> m_bounds;
    bool m_periods = false;
    size_t m_count = 0;
    // Stays -1 when no column stands for transactions without a category.
    int m_none = -1;
    std::map<QString, size_t> m_categories, m_payees, m_tags, m_accounts;
    std::vector<size_t> m_anything;
};

// What a cell asks of a transaction, from its object.
struct ObjectRow {
    // Held by reference, so the transaction must outlive this adapter. The adapter is made as a
    // temporary for a single forEachColumn call.
    const Transaction& t;
    OptionalDate date() const { return t.date(); }
    bool hasLines() const { return !t.categoriesAssigments().empty(); }
    double amount() const { return t.amount(); }
    template <typename F>
    void forEachCategory(F f) const
    {
        for (const auto& c : t.categoriesArray())
            f(c->GID(), t.amountOnCategory(c));
    }
    QString payeeGID() const
    {
        // The null string is the sign for no payee, which forEachColumn tests before it searches.
        auto p = t.payee();
        return p ? p->GID() : QString();
    }
    template <typename F>
    void forEachTagGID(F f) const
    {
        for (const auto& tag : t.tags())
            f(tag->GID());
    }
    QString accountGID() const { return t.accountGID(); }
};

// ... and from its saved values.
struct ValueRow {
    // Has the same members as ObjectRow, because forEachColumn is compiled for both. A change to
    // one has to be matched in the other, or the same report would differ with the way its rows
    // were read.
    const ReportRows::Row& r;
    OptionalDate date() const { return r.date; }
    bool hasLines() const { return !r.lines.empty(); }
    double amount() const { return r.amount; }
    template <typename F>
    void forEachCategory(F f) const
    {
        for (const TLCategory* c : ReportRows::categoriesSorted(r))
            f(c->GID(), ReportRows::amountOnCategory(r, c));
    }
    QString payeeGID() const { return r.payee ? r.payee->GID() : QString(); }
    template <typename F>
    void forEachTagGID(F f) const
    {
        for (const Tag* tag : r.tags)
            f(tag->GID());
    }
    QString accountGID() const { return r.account ? r.account->GID() : QString(); }
};

// The row groups a grouper makes, made from value rows: the groups (with
// no transactions) and each one's rows; none for a grouper with no value
// form here (budgets).
struct ValueGroups {
    // The two vectors run in parallel: rows[i] belongs to groups[i]. Whatever reorders one must
    // reorder the other.
    std::vector<TransactionsGroupPtr> groups;
    std::vector<ReportRows::List> rows;
};

// An empty result and nullopt mean different things. Empty says that there are no groups to show,
// while nullopt sends the caller to group the transaction objects instead.
std::optional<ValueGroups> valueGroups(const ReportRows& values, const ReportRows::List& rows, TransactionsGrouper& grouper)
{
    ValueGroups out;
    // Keyed by GID, so two objects with the same GID share one group.
    std::map<QString, size_t> index;
    // In the order keys (the objects' GIDs) are first met, as the groupers'
    // dictionary; each object's group found by its GID once.
    report_support::ByObject<Object, size_t> groupOf;
    auto add = [&](const SyncObject* object, const ReportRows::Row* r) {
        const size_t at = groupOf.get(object, [&] {
            const QString key = object->GID();
            auto it = index.find(key);
            if (it == index.end()) {
                auto g = TransactionsGroup::groupWithName(key, {});
                g->setGroupObject(values.shared(object));
                // The position is taken before the group is appended: with three groups present
                // the new key maps to 3, which is where the next push_back puts it.
                it = index.emplace(key, out.groups.size()).first;
                out.groups.push_back(std::move(g));
                out.rows.emplace_back();
            }
            return it->second;
        });
        out.rows[at].push_back(r);
    };
    // A row that passed the filters can still carry tags or categories nobody chose, so those two
    // branches test each one. A row has at most one payee and one account, and their branches make
    // no such test.
    std::set<QString> chosenGIDs;
    for (const auto& o : grouper.groupByObjects)
        if (auto s = std::dynamic_pointer_cast<SyncObject>(o))
            chosenGIDs.insert(s->GID());
    report_support::ByObject<Object, bool> chosenObjects;
    auto chosen = [&](const SyncObject* object) { return chosenObjects.get(object, [&] { return chosenGIDs.count(object->GID()) > 0; }); };
    if (auto* byDates = dynamic_cast<TransactionsGrouperByDatesRanges*>(&grouper)) {
        const auto& bounds = byDates->groupByDates;
        // Fewer than two bounds enclose no period, so the answer is an empty result and not
        // nullopt.
        if (bounds.size() < 2)
            return out;
        // All periods get a group up front, even those that no row falls in; the other branches
        // make a group only when a row first needs it. Rows outside the bounds are skipped.
        out.groups = TransactionsGrouperByDatesRanges::periodGroups(bounds);
        out.rows.resize(out.groups.size());
        for (const ReportRows::Row* r : rows) {
            if (const auto k = report_support::periodOf(bounds, r->date))
                out.rows[*k].push_back(r);
        }
    } else if (dynamic_cast<TransactionsGrouperByPayee*>(&grouper)) {
        for (const ReportRows::Row* r : rows)
            if (r->payee)
                add(r->payee, r);
        // Groups carry the GID as their name while they are collected, and the display name
        // replaces it once per group here.
        for (auto& g : out.groups)
            g->groupName = std::dynamic_pointer_cast<Payee>(g->groupObject())->name();
    } else if (dynamic_cast<TransactionsGrouperByTags*>(&grouper)) {
        for (const ReportRows::Row* r : rows)
            for (const Tag* tag : r->tags)
                if (chosen(tag))
                    add(tag, r);
        for (auto& g : out.groups)
            g->groupName = std::dynamic_pointer_cast<Tag>(g->groupObject())->name();
    } else if (dynamic_cast<TransactionsGrouperByAccounts*>(&grouper)) {
        for (const ReportRows::Row* r : rows)
            if (r->account)
                add(r->account, r);
        for (auto& g : out.groups) {
            auto account = std::dynamic_pointer_cast<TLAccount>(g->groupObject());
            g->groupName = account->name();
            g->groupIconFilename = account->iconFileName();
        }
    } else if (dynamic_cast<TransactionsGrouperByCategories*>(&grouper)) {
        // A row with several chosen categories goes into the group of each one. The generator then
        // takes only the part that belongs to the group's category.
        for (const ReportRows::Row* r : rows)
            for (const TLCategory* c : ReportRows::categoriesSorted(*r))
                if (chosen(c))
                    add(c, r);
        for (auto& g : out.groups) {
            auto c = std::dynamic_pointer_cast<TLCategory>(g->groupObject());
            g->groupName = c->fullName();
            g->groupIconFilename = c->imageFileName();
        }
        // Positions are sorted rather than groups, so that the groups and their row lists can be
        // moved in the same order. Names "b" and "A" give the order 1, 0; names that differ only
        // in case keep the order in which they were met.
        std::vector<size_t> order(out.groups.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return out.groups[a]->groupName.compare(out.groups[b]->groupName, Qt::CaseInsensitive) < 0;
        });
        ValueGroups sorted;
        // Each position occurs once in the order, so moving out of the old vectors never takes an
        // element twice.
        for (size_t i : order) {
            sorted.groups.push_back(std::move(out.groups[i]));
            sorted.rows.push_back(std::move(out.rows[i]));
        }
        return sorted;
    } else {
        return std::nullopt;
    }
    return out;
}

} // namespace

// Builds the whole table: picks the rows' source, fills a matrix of sums, removes what is empty,
// adds the totals and hands the tree to the chart. The first filter defines the rows and the
// second the columns, while all filters together decide which transactions count. With fewer than
// two filters it throws before it changes anything.
void CustomReport::generatePredefinedSpreadSheetReport()
{
    const bool isExpense = mainDataType() == storedValue(ReportMainData::ExpenseSpreadsheet);
    auto u = user();
    const FiltersList filters = filtersArray();
    if (filters.size() < 2)
        throw ReportGenerationFailure(QStringLiteral("Filters array is empty"));
    TransactionsFilterPtr rowsFilter = filters[0], columnsFilter = filters[1];
    rowsFilter->setUser(u);
    columnsFilter->setUser(u);
    // The categories of the category filter limit the amount of a split transaction in rows that
    // are not categories themselves.
    std::vector<std::shared_ptr<TLCategory>> categoryObjects;
    if (auto f = getTransactionFilterOfClass<TransactionsFilterByCategories>())
        for (const auto& o : f->userFilterObjectsArray().value_or(std::vector<ObjectPtr>{}))
            if (auto c = std::dynamic_pointer_cast<TLCategory>(o))
                categoryObjects.push_back(c);
    // The saved rows as values when they stand for the objects; the cells
    // are sums, of rows asked their tags or their split lines only when a
    // filter, the rows or the columns are by tag or by category.
    bool byTags = false, byCategories = false;
    for (const auto& f : filters) {
        byTags = byTags || std::dynamic_pointer_cast<TransactionsFilterByTags>(f);
        byCategories = byCategories || std::dynamic_pointer_cast<TransactionsFilterByCategories>(f);
    }
    const auto values = ReportRows::readForReport(*this, byTags ? ReportRows::Use::SumsAndTags : ReportRows::Use::Sums,
                                                  byCategories ? ReportRows::Lines::Read : ReportRows::Lines::Skip);
    std::optional<ReportRows::List> valueRows;
    // Values read without the tags or lines that a filter asks about would give wrong groups, so
    // in that case the transaction objects are used.
    if (values && (values->hasTags() || !byTags) && (values->hasLines() || !byCategories))
        valueRows = values->filtered(*this, u, filters, isExpense);
    const TransactionsList transactions = valueRows ? TransactionsList{} : filteredTransactionsForUser(u, filters, isExpense);
    const Date from = fromDate().value_or(Date::distantPast());
    const Date to = toDate().value_or(Date::distantFuture());
    const QString currency = currencyName();

    // Passed by address to the splitting into dates, so the labels below use whatever format is
    // left here.
    QString format = QStringLiteral("dd/MM/yyyy");
    std::vector<ObjectPtr> columns;
    std::vector<Date> columnBounds;
    auto columnPeriod = std::dynamic_pointer_cast<TransactionsFilterBySpreadSheetPeriod>(columnsFilter);
    if (columnPeriod) {
        columnBounds = DateHelper::calculateApropriateDatesFromDate(from, to, columnPeriod->period(), &format);
        // Bounds enclose one period fewer than their number, and each column holds its period's
        // start: three bounds make two columns. Adding to i rather than subtracting from the size
        // keeps the loop from wrapping round when there are no bounds.
        for (size_t i = 0; i + 1 < columnBounds.size(); ++i)
            columns.push_back(std::make_shared<DateGroupObject>(columnBounds[i]));
    } else {
        columns = columnsFilter->userFilterObjectsArray().value_or(std::vector<ObjectPtr>{});
    }

    auto grouper = rowsFilter->convertToTransactionsGrouper();
    auto rowPeriod = std::dynamic_pointer_cast<TransactionsFilterBySpreadSheetPeriod>(rowsFilter);
    if (rowPeriod && std::dynamic_pointer_cast<TransactionsGrouperByDatesRanges>(grouper)) {
        auto bounds = DateHelper::calculateApropriateDatesFromDate(from, to, rowPeriod->period(), &format);
        // Without bounds the whole range becomes a single period.
        if (bounds.empty())
            bounds = {from, to};
        grouper->groupByDates = bounds;
    }
    std::optional<ValueGroups> grouped;
    if (valueRows && grouper)
        grouped = valueGroups(*values, *valueRows, *grouper);
    // When the values were read but the grouper has no value form, the transaction list above was
    // left empty, so the objects are filtered now. With no grouper there are no rows.
    std::vector<TransactionsGroupPtr> rows;
    if (grouped)
        rows = grouped->groups;
    else if (grouper)
        rows = grouper->groupTransactions(valueRows ? filteredTransactionsForUser(u, filters, isExpense) : transactions)
                   .value_or(std::vector<TransactionsGroupPtr>{});

    // Each transaction is looked at once per row: its columns come from the index.
    const ColumnIndex index(columns, columnBounds, columnPeriod != nullptr);
    QSet<QString> categoryGIDs;
    for (const auto& c : categoryObjects)
        if (c)
            categoryGIDs.insert(c->GID());
    // The entry [r][c] belongs to rows[r] and columns[c]. Each later removal takes the same index
    // from the matrix and from its list to keep that true.
    std::vector<std::vector<double>> matrix(rows.size(), std::vector<double>(columns.size(), 0.0));
    for (size_t r = 0; r < rows.size(); ++r) {
        auto rowCategory = std::dynamic_pointer_cast<TLCategory>(rows[r]->groupObject());
        if (grouped) {
            for (const ReportRows::Row* row : grouped->rows[r]) {
                // A transaction of 100 split into 60 for food and 40 for fun counts as 60 in the
                // food row. In a payee row it counts as 60 when the filter names only food, and as
                // 100 when there is no category filter.
                double value = row->amount;
                if (rowCategory)
                    value = ReportRows::amountOnCategory(*row, rowCategory.get());
                else if (!categoryObjects.empty() && !row->lines.empty())
                    value = ReportRows::amountOnCategories(*row, categoryGIDs);
                // Without an account the amount is taken to be in the report currency already.
                const QString accountCurrency = row->account ? values->currencyOf(*row) : currency;
                index.forEachColumn(ValueRow{*row}, value, [&](size_t c, double v) { matrix[r][c] += convertOrZero(currency, accountCurrency, v); });
            }
            continue;
        }
        for (const auto& o : rows[r]->transactionsArray) {
            auto t = std::dynamic_pointer_cast<Transaction>(o);
            if (!t)
                continue;
            // The same choice of amount as for value rows above; the two branches must agree.
            double value = t->amount();
            if (rowCategory)
                value = t->amountOnCategory(rowCategory);
            else if (!categoryObjects.empty() && !t->categoriesAssigments().empty())
                value = t->amountOnCategories(categoryObjects);
            auto account = t->account();
            const QString accountCurrency = account ? account->currencyName() : currency;
            index.forEachColumn(ObjectRow{*t}, value, [&](size_t c, double v) { matrix[r][c] += convertOrZero(currency, accountCurrency, v); });
        }
    }

    // Empty rows and columns go, from the highest index down.
    for (size_t r = rows.size(); r-- > 0;) {
        // Each cell is tested, not the sum, so a row of +50 and -50 stays although its total is
        // zero. Going downwards matters: with rows 1 and 3 empty, removing 1 first would shift row
        // 3 to position 2. With no columns at all, every row counts as empty.
        const bool empty = std::all_of(matrix[r].begin(), matrix[r].end(), [](double v) { return std::fabs(v) <= kEmptyAmount; });
        if (empty) {
            matrix.erase(matrix.begin() + long(r));
            rows.erase(rows.begin() + long(r));
        }
    }
    for (size_t c = columns.size(); c-- > 0;) {
        // Judged on the rows that are left. If none are, every column counts as empty and the
        // table shrinks to its totals row.
        const bool empty = std::all_of(matrix.begin(), matrix.end(), [c](const std::vector<double>& row) { return std::fabs(row[c]) <= kEmptyAmount; });
        if (empty) {
            columns.erase(columns.begin() + long(c));
            for (auto& row : matrix)
                row.erase(row.begin() + long(c));
        }
    }

    // Each column's label made once, for the cells of every row.
    std::vector<QString> columnLabels;
    columnLabels.reserve(columns.size());
    for (const auto& o : columns) {
        auto d = std::dynamic_pointer_cast<DateGroupObject>(o);
        columnLabels.push_back(d && columnPeriod ? DateHelper::dateToString(d->date, format) : objectName(o));
    }
    std::vector<double> rowTotals;
    for (const auto& row : matrix)
        rowTotals.push_back(std::accumulate(row.begin(), row.end(), 0.0));
    if (rows.empty())
        rowTotals = {0.0};
    std::vector<double> columnTotals(columns.size(), 0.0);
    for (const auto& row : matrix)
        for (size_t c = 0; c < columns.size(); ++c)
            columnTotals[c] += row[c];
    // Sums the row totals, which gives the same as summing the column totals, apart from rounding.
    const double grandTotal = std::accumulate(rowTotals.begin(), rowTotals.end(), 0.0);

    std::vector<TransactionsGroupPtr> tree;
    const QString totalName = LSTR(QStringLiteral("LBL_TOTAL"));
    for (size_t r = 0; r < rows.size(); ++r) {
        const auto& source = rows[r];
        // A new group is made instead of reusing the source, so the tree carries the name, object,
        // colour and icon but no transactions.
        auto row = TransactionsGroup::groupWithName(source->groupName, {});
        row->setGroupObject(source->groupObject());
        if (rowPeriod)
            if (auto d = source->groupObjectDate())
                row->groupName = DateHelper::dateToString(*d, format);
        row->groupAmount = rowTotals[r];
        // Coloured after the empty rows have gone, so the colour numbers run without gaps.
        row->groupColor = predefinedColor(int(r));
        row->groupIconFilename = source->groupIconFilename;
        std::vector<TransactionsGroupPtr> cells;
        for (size_t c = 0; c < columns.size(); ++c)
            cells.push_back(amountCell(columnLabels[c], columns[c], matrix[r][c], currency));
        // The total has to be the last cell of its row: the chart leaves the last cell out and the
        // sort reads it as the row's amount.
        cells.push_back(amountCell(totalName, nullptr, rowTotals[r], currency));
        row->setSubGroupesArray(std::move(cells));
        tree.push_back(row);
    }
    auto totals = TransactionsGroup::groupWithName(totalName, {});
    std::vector<TransactionsGroupPtr> totalCells;
    // These cells have neither name nor object, which is why the sort takes the column names from
    // the first ordinary row.
    for (size_t c = 0; c < columns.size(); ++c)
        totalCells.push_back(amountCell(QString(), nullptr, columnTotals[c], currency));
    totalCells.push_back(amountCell(QString(), nullptr, grandTotal, currency));
    totals->setSubGroupesArray(std::move(totalCells));
    tree.push_back(totals);

    auto root = TransactionsGroup::groupWithName(QString(), {});
    root->setSubGroupesArray(std::move(tree));
    setTransactionsRootGroup(root);
    auto chart = ChartViewData::chartViewDataWithSeries(generateSpreadSheetChartDataSeries(root->subGroupesArray()));
    chart->stackNamesArray.clear();
    setChartViewData(chart);
}

// Expects the totals row last and the total cell last in each row, and leaves both out. An empty
// list gives no series.
std::vector<ChartViewDataSeriesPtr> CustomReport::generateSpreadSheetChartDataSeries(const std::vector<TransactionsGroupPtr>& rows) const
{
    auto u = user();
    auto settings = u ? u->appSettings() : nullptr;
    const bool showMinus = settings && settings->showMinusSignForNegative();
    // Only expense reports are turned round, and only when minus signs are not wanted or there are
    // no settings: -120 is then plotted as 120.
    const bool negate = !showMinus && mainDataType() == storedValue(ReportMainData::ExpenseSpreadsheet);
    const QString currency = currencyName();
    std::vector<ChartViewDataSeriesPtr> out;
    for (size_t r = 0; r + 1 < rows.size(); ++r) {
        const auto& row = rows[r];
        auto s = ChartViewDataSeries::dataSeriesWithName(row->groupName, currency);
        s->seriesColor = row->groupColor;
        const auto d = row->groupObjectDate();
        // Year first, so that comparing the names as text follows time: 2024-02-01 comes before
        // 2024-10-01, and 01/10 would come before 01/02 of a later year only by chance of the day.
        s->seriesSortName = d ? DateHelper::dateToString(*d, QStringLiteral("yyyy-MM-dd HH:mm:ss")) : s->seriesName;
        const auto& cells = row->subGroupesArray();
        for (size_t c = 0; c + 1 < cells.size(); ++c) {
            s->seriesXValue << cells[c]->groupName;
            s->seriesYValue << (negate ? -cells[c]->groupAmount : cells[c]->groupAmount);
        }
        out.push_back(s);
    }
    return out;
}

// Sorts rows and columns in ascending order, by amount for the key "groupAmount" and by name for
// any other key. Columns that are periods then go by date. The chart is built again from the
// result.
void CustomReport::sortSpreadSheetReportData(const QString& key)
{
    auto root = transactionsRootGroup();
    if (!root || root->subGroupesArray().empty())
        return;
    const bool byAmount = key == QLatin1String("groupAmount");
    auto rows = root->subGroupesArray();
    // Taken out so that no key can move it, and put back after the rows are sorted.
    const auto totals = rows.back();
    rows.pop_back();

    // Equal keys keep their order by the row's or column's object GID.
    auto tieKey = [](const TransactionsGroupPtr& g) { return g->groupObject() ? objectGID(g->groupObject()) : g->groupName; };
    // Rows that are periods keep their order whatever the key. The first row answers for all of
    // them.
    if (!rows.empty() && !rows.front()->groupObjectDate()) {
        // Each row's keys are read once; the positions are sorted.
        struct RowKey {
            double amount = 0;
            QString tie;
        };
        std::vector<RowKey> rowKeys(rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            const auto& cells = rows[i]->subGroupesArray();
            // The last cell is the row's total.
            rowKeys[i].amount = cells.empty() ? 0 : cells.back()->groupAmount;
            rowKeys[i].tie = tieKey(rows[i]);
        }
        std::vector<size_t> rowOrder(rows.size());
        std::iota(rowOrder.begin(), rowOrder.end(), 0);
        // Only equal main keys reach the tie-breaker, and rows equal in that too stay as they
        // were.
        std::stable_sort(rowOrder.begin(), rowOrder.end(), [&](size_t a, size_t b) {
            if (byAmount) {
                if (rowKeys[a].amount != rowKeys[b].amount)
                    return rowKeys[a].amount < rowKeys[b].amount;
            } else if (rows[a]->groupName != rows[b]->groupName) {
                return rows[a]->groupName < rows[b]->groupName;
            }
            return rowKeys[a].tie < rowKeys[b].tie;
        });
        std::vector<TransactionsGroupPtr> sortedRows;
        sortedRows.reserve(rows.size());
        for (size_t i : rowOrder)
            sortedRows.push_back(rows[i]);
        rows = std::move(sortedRows);
    }

    // Column keys, read before any row is re-ordered; the total column stays last.
    const size_t columnCount = totals->subGroupesArray().empty() ? 0 : totals->subGroupesArray().size() - 1;
    // With no ordinary rows the totals row has to stand in, although its cells are unnamed.
    const auto& firstCells = rows.empty() ? totals->subGroupesArray() : rows.front()->subGroupesArray();
    struct ColumnKey {
        double amount = 0;
        double date = 0;
        QString name;
        QString tie;
    };
    std::vector<ColumnKey> keys(columnCount);
    bool byDate = false;
    for (size_t c = 0; c < columnCount; ++c) {
        // A column's amount is its sum in the totals row, not any single cell.
        keys[c].amount = totals->subGroupesArray()[c]->groupAmount;
        if (c < firstCells.size()) {
            const auto d = firstCells[c]->groupObjectDate();
            // The first column decides whether all columns are compared as dates.
            if (c == 0)
                byDate = d.has_value();
            keys[c].date = d ? d->timeIntervalSince1970() : 0;
            keys[c].name = firstCells[c]->groupName;
            keys[c].tie = tieKey(firstCells[c]);
        }
    }
    std::vector<size_t> order(columnCount);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const auto& x = keys[a];
        const auto& y = keys[b];
        if (byAmount) {
            if (x.amount != y.amount)
                return x.amount < y.amount;
        } else if (byDate) {
            if (x.date != y.date)
                return x.date < y.date;
        } else if (x.name != y.name) {
            return x.name < y.name;
        }
        return x.tie < y.tie;
    });
    // Back at the end before the columns move, so that its sums are rearranged along with the
    // cells above them.
    rows.push_back(totals);
    for (const auto& row : rows) {
        const auto cells = row->subGroupesArray();
        // The order holds positions for exactly this many cells, so a row of another length is
        // left alone.
        if (cells.size() != columnCount + 1)
            continue;
        std::vector<TransactionsGroupPtr> sorted;
        // With the order 2, 0, 1 the cells A, B, C and total become C, A, B and total.
        for (size_t c : order)
            sorted.push_back(cells[c]);
        sorted.push_back(cells.back());
        row->setSubGroupesArray(std::move(sorted));
    }
    root->setSubGroupesArray(rows);
    // Made after the tree has its new order, because the series and their points follow the order
    // of rows and cells.
    auto chart = ChartViewData::chartViewDataWithSeries(generateSpreadSheetChartDataSeries(root->subGroupesArray()));
    chart->stackNamesArray.clear();
    setChartViewData(chart);
}
