// The payee and tag reports: bar compare, pie compare and over time. The two
// generators are one family; they differ in their filter, their grouper and
// how a transaction carrying several chosen tags counts.
#include "core/reports/CustomReport.h"
#include "core/reports/ReportGeneratorSupport.h"
#include "core/reports/ReportGenerators.h"
#include "core/reports/ReportRows.h"

#include "core/foundation/DateHelper.h"
#include "core/foundation/ImageManipulationHelper.h"
#include "core/manager/TransactionSort.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/Payee.h"
#include "core/model/Tag.h"
#include "core/model/Transaction.h"
#include "core/model/User.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

using report_support::kFullCircle;

namespace {

// Builds the group tree and the chart series of a report for one Family, and stores both on the
// CustomReport. generateFamily reads saved rows as values when ReportRows can supply them and
// transactions as objects otherwise; from then on, whether its rows variable is set decides which
// road each step takes. Both roads fill the same TransactionsGroup tree, so the steps after them
// are shared: totals first, then display values, then series. A bar chart gets series nested like
// the groups, through buildNestedSeries, while other charts get a flat list of slices. The order
// matters, because the series read amounts, percents, names and colours that earlier steps leave
// in the groups.
enum class Family { Payees, Tags };

// Tries the payee first, then the tag. A null object or one of another class fails both casts and
// gives a null string, so callers need no check of their own.
QString nameOf(const ObjectPtr& o)
{
    if (auto p = std::dynamic_pointer_cast<Payee>(o))
        return p->name();
    if (auto t = std::dynamic_pointer_cast<Tag>(o))
        return t->name();
    return QString();
}

// The result keeps the order of all, not that of gids, and a GID listed twice still gives one
// object. Empty gids give an empty result, not everything. The elements of all are dereferenced
// unchecked, so none may be null.
template <typename T>
std::vector<ObjectPtr> keptByGID(const std::vector<std::shared_ptr<T>>& all, const QStringList& gids)
{
    const std::set<QString> wanted(gids.begin(), gids.end());
    std::vector<ObjectPtr> out;
    for (const auto& o : all)
        if (wanted.count(o->GID()))
            out.push_back(o);
    return out;
}

// The nested chart series of the bar compare and over-time variants.
// overTime: the periods of an over-time report, none for another.
void buildNestedSeries(const TransactionsGroupPtr& root, const QString& currency, bool negate, report_support::OverTimePeriods* overTime)
{
    // A parent has to be visited before its children: each child reads the arc from its parent's
    // chartSeries and appends itself to that series. A child whose parent has no series yet would
    // get a zero arc and be missing from the chart.
    root->enumerateGroupsRecursiveUsingBlock([&](TransactionsGroup& g) {
        TransactionsGroup* parent = g.parentGroup();
        const QString name = overTime ? g.groupName : nameOf(g.groupObject());
        auto series = ChartViewDataSeries::dataSeriesWithName(name, currency);
        if (overTime) {
            series->seriesSortName = overTime->sortNameOf(g.groupObjectDate(), name);
            // All periods share one colour. A compare takes the group's own colour instead, so
            // assignColors must have run on the tree before this.
            series->seriesColor = predefinedColor(0);
        } else {
            series->seriesSortName = name;
            series->seriesColor = g.groupColor;
        }
        // The root takes the full circle, which is the measure the arcs below it are cut from.
        if (!parent) {
            series->seriesXValue = {kFullCircle};
        } else {
            const double p = parent->chartSeries && !parent->chartSeries->seriesXValue.isEmpty() ? parent->chartSeries->seriesXValue.first().toDouble() : 0;
            double absSum = 0, signedSum = 0;
            for (const auto& sibling : parent->subGroupesArray()) {
                absSum += std::fabs(sibling->groupAmount);
                signedSum += sibling->groupAmount;
            }
            // Over time the arc is measured against the net of the siblings; a compare measures it
            // against the sum of their sizes. For siblings of -30 and -90 both give 120.
            const double d = overTime ? std::fabs(signedSum) : absSum;
            // The group's share of its siblings, scaled by the share of the circle its parent
            // holds. With a divisor of 120, a group of -30 gets a quarter of the circle under the
            // root, but an eighth under a parent that holds half of it. A zero divisor gives a
            // zero arc instead of a division by zero.
            series->seriesXValue = {d == 0 ? 0.0 : std::fabs(g.groupAmount) * kFullCircle / d * (p / kFullCircle)};
        }
        // The first value is the amount to show, with its sign flipped when negate is set, so -120
        // becomes 120. The percent goes in unchanged.
        series->seriesYValue = {negate ? -g.groupAmount : g.groupAmount, g.groupAmountPercent};
        g.chartSeries = series;
        if (parent && parent->chartSeries)
            parent->chartSeries->subSeries.push_back(series);
    });
}

// The groups of a payee or tag compare made from value rows, as the
// family's grouper makes them from objects: one group per payee (or chosen
// tag) in the order the date-sorted rows first name it, each row the
// amount of the chosen categories when it has lines.
std::vector<TransactionsGroupPtr> compareGroupsFromValues(const ReportRows& values, ReportRows::List rows, Family family,
                                                          const std::vector<ObjectPtr>& chosenTags, const std::vector<std::shared_ptr<TLCategory>>& categories,
                                                          const QString& currency, report_support::GroupAmounts& sums)
{
    // Only the tag branch at the end uses this set. Objects that are not tags fail the cast and
    // are left out, so a list of payees passed here has no effect.
    std::set<QString> tagGIDs;
    for (const auto& o : chosenTags)
        if (auto t = std::dynamic_pointer_cast<Tag>(o))
            tagGIDs.insert(t->GID());
    QSet<QString> categoryGIDs;
    for (const auto& c : categories)
        if (c)
            categoryGIDs.insert(c->GID());
    // rows was taken by value, so sorting it leaves the caller's list as it was. This order
    // decides both the order of the groups and that of the rows inside each group.
    values.sortByDate(rows);
    std::vector<TransactionsGroupPtr> groups;
    // Maps the payee or tag to a position in groups. The groups themselves live behind shared
    // pointers, so references to them stay valid while the vector grows.
    std::unordered_map<const Object*, size_t> index;
    auto groupOf = [&](const Object* key, size_t rowCount) -> TransactionsGroup& {
        auto it = index.find(key);
        if (it == index.end()) {
            auto object = values.shared(key);
            auto g = TransactionsGroup::groupWithName(nameOf(object), {});
            g->setGroupObject(object);
            // A sums-only read keeps its amounts in sums, not in the groups, so the groups need
            // neither a table nor room for rows.
            if (!values.forSumsOnly()) {
                g->setRowTable(values.rowTable(), {});
                // A rowCount of 0 means the caller has not counted the rows, as with tags; the
                // group then grows as rows arrive.
                if (rowCount > 0)
                    g->reserveRows(rowCount);
            }
            it = index.emplace(key, groups.size()).first;
            groups.push_back(std::move(g));
        }
        return *groups[it->second];
    };
    ReportRows::InCurrency inCurrency(values, currency);
    // A row takes one of three ways: into the sums alone, into the group as an index of the shared
    // table, or into the group as a record made for it. All three apply the same amount rule, so a
    // change to that rule has to be made in each.
    auto addTo = [&](TransactionsGroup& g, const ReportRows::Row& r) {
        if (values.forSumsOnly()) {
            const double amount = !categories.empty() && !r.lines.empty() ? ReportRows::amountOnCategories(r, categoryGIDs) : r.amount;
            sums.add(g, inCurrency.of(r, amount));
            return;
        }
        if (values.describes(r)) {
            const double amount = !categories.empty() && !r.lines.empty() ? ReportRows::amountOnCategories(r, categoryGIDs) : r.amount;
            g.addTableRow(uint32_t(values.indexOf(r)), amount, inCurrency.of(r, amount));
            return;
        }
        auto row = values.makeDTO(r);
        if (!categories.empty() && !r.lines.empty())
            row->amount = ReportRows::amountOnCategories(r, categoryGIDs);
        // Has to follow the category amount, since it converts whatever row->amount holds by then.
        // A missing amount counts as 0.
        row->reportCurrencyAmount = inCurrency.of(r, row->amount.value_or(0));
        g.addMadeRow(std::move(row));
    };
    if (family == Family::Payees) {
        // Each row's payee found once: the groups in the order the rows
        // first name them, each making room for its rows at once.
        constexpr uint32_t kNoPayee = UINT32_MAX;
        std::unordered_map<const Object*, uint32_t> placeOfPayee;
        std::vector<const Object*> payees;
        std::vector<size_t> payeeRows;
        // Rows without a payee keep the kNoPayee mark and end up in no group.
        std::vector<uint32_t> slotOfRow(rows.size(), kNoPayee);
        for (size_t i = 0; i < rows.size(); ++i)
            if (const Object* payee = rows[i]->payee) {
                // The place offered is the size of payees before the push below, so it matches the
                // index the new payee gets. Rows naming P, Q, nobody, P give payees P and Q,
                // counts 2 and 1, and slots 0, 1, kNoPayee, 0.
                auto [it, added] = placeOfPayee.try_emplace(payee, uint32_t(payees.size()));
                if (added) {
                    payees.push_back(payee);
                    payeeRows.push_back(0);
                }
                ++payeeRows[it->second];
                slotOfRow[i] = it->second;
            }
        std::vector<TransactionsGroup*> payeeGroups;
        payeeGroups.reserve(payees.size());
        for (size_t k = 0; k < payees.size(); ++k)
            payeeGroups.push_back(&groupOf(payees[k], values.forSumsOnly() ? 0 : payeeRows[k]));
        for (size_t i = 0; i < rows.size(); ++i)
            if (slotOfRow[i] != kNoPayee)
                addTo(*payeeGroups[slotOfRow[i]], *rows[i]);
        return groups;
    }
    // A row is added once for each chosen tag it carries, so a row of 50 with two chosen tags adds
    // 50 to both groups, and the groups together can exceed the total of the rows. With no chosen
    // tags there are no groups.
    for (const ReportRows::Row* r : rows)
        for (const Tag* t : r->tags)
            if (tagGIDs.count(t->GID()))
                addTo(groupOf(t, 0), *r);
    return groups;
}

// What a value row moves its account's balance by: its amount, but for a
// transfer into a loan account, whose object knows the principal's part.
double realAmountOf(const ReportRows& values, const ReportRows::Row& r)
{
    // The object is looked up only for a deposit into a loan account, so other rows cost no
    // lookup. When there is no object to ask, the plain amount stands.
    if (r.kind == ReportRows::Kind::TransferDeposit && r.account && r.account->entity() &&
        r.account->entity()->name() == QLatin1String("LoanAccount"))
        if (auto t = values.objectOf(r))
            return t->realAmount();
    return r.amount;
}

// The rows of an over-time payee or tag report made from value rows, as the
// object road makes them: each row in the period of its date (the last
// boundary at or before it; none before the first or from the last on), its
// amount that of the chosen categories when it has lines, or its real
// amount when that differs.
void overTimeRowsFromValues(const ReportRows& values, const ReportRows::List& rows, const std::vector<Date>& bounds,
                            const std::vector<std::shared_ptr<TLCategory>>& categories, const QString& currency,
                            const std::vector<TransactionsGroupPtr>& periods)
{
    QSet<QString> categoryGIDs;
    for (const auto& c : categories)
        if (c)
            categoryGIDs.insert(c->GID());
    // Without a table every row below becomes a record of its own. With one, each period must be
    // given it before the loop, because addTableRow stores only an index.
    const ReportRowTablePtr table = values.rowTable();
    if (table)
        for (const auto& period : periods)
            period->setRowTable(table, {});
    ReportRows::InCurrency inCurrency(values, currency);
    report_support::PeriodFinder periodOf(bounds);
    for (const ReportRows::Row* r : rows) {
        if (!r->date)
            continue;
        // k indexes periods directly, so periods must be built from the same bounds and in the
        // same order. With bounds at 1 January, 1 February and 1 March, 15 January gives 0, 1
        // February gives 1, and 1 March gives kNone and is dropped.
        const size_t k = periodOf.at(*r->date);
        if (k == report_support::PeriodFinder::kNone)
            continue;
        TransactionsGroup& g = *periods[k];
        if (table && values.describes(*r)) {
            double amount = r->amount;
            if (!categories.empty() && !r->lines.empty())
                amount = ReportRows::amountOnCategories(*r, categoryGIDs);
            // Compared with the row's full amount, not with the category amount just set, and
            // applied last so that it wins over it. A row of 500 whose real amount is 450 counts
            // 450. The tolerance keeps rounding noise from counting as a difference.
            if (const double real = realAmountOf(values, *r); std::fabs(real - r->amount) > report_support::kEmptyAmount)
                amount = real;
            g.addTableRow(uint32_t(values.indexOf(*r)), amount, inCurrency.of(*r, amount));
            continue;
        }
        auto row = values.makeDTO(*r);
        if (!categories.empty() && !r->lines.empty())
            row->amount = ReportRows::amountOnCategories(*r, categoryGIDs);
        if (const double real = realAmountOf(values, *r); std::fabs(real - r->amount) > report_support::kEmptyAmount)
            row->amount = real;
        row->reportCurrencyAmount = inCurrency.of(*r, row->amount.value_or(0));
        g.addMadeRow(std::move(row));
    }
}

void generateFamily(CustomReport& report, Family family)
{
    // One main data type per family stands for expenses; any other value is handled as income. The
    // flag picks the side to read and the sign shown in the chart.
    const qint64 expenseMain = family == Family::Payees ? 16 : 64;
    const bool isExpense = report.mainDataType() == expenseMain;
    auto user = report.user();
    const QString currency = report.currencyName();
    const bool bar = report.chartType() == storedValue(ReportChartType::Bar);
    // A breakdown period matters only for a bar chart; with any other chart type it is ignored and
    // the report is a compare.
    const bool overTime = bar && report.breakdownPeriod() != ReportBreakdown::None;
    // The periods are found beside the read.
    std::optional<report_support::OverTimePeriods> periods;
    // The dates and the unit are captured by value, so the function needs nothing from the report
    // when it runs. A missing start or end date widens the range to the distant past or future.
    if (overTime)
        periods.emplace([from = report.fromDate().value_or(Date::distantPast()), to = report.toDate().value_or(Date::distantFuture()),
                         unit = unsigned(report.breakdownPeriod())](QString& format) {
            format = QStringLiteral("dd/MM/yyyy");
            return DateHelper::calculateApropriateDatesFromDate(from, to, unit, &format);
        });
    // The saved rows as values when they stand for the objects; else every
    // transaction as an object. A payees or tags filter keeps only the rows
    // of the report's side: the others are not read.
    bool sideFilter = false;
    bool byCategories = false;
    for (const auto& f : report.filtersArray()) {
        sideFilter = sideFilter || (f && (f->className() == QLatin1String("TransactionsFilterByPayees") ||
                                          f->className() == QLatin1String("TransactionsFilterByTags")));
        byCategories = byCategories || (f && f->className() == QLatin1String("TransactionsFilterByCategories"));
    }
    const auto side = !sideFilter ? ReportRows::Side::Both : isExpense ? ReportRows::Side::Expense : ReportRows::Side::Income;
    // The rows' lines only show in their records unless the report counts
    // by categories: they are read when a record is first made. Every row
    // kept goes through the accounts' display modes below.
    auto values = ReportRows::readForReport(report, ReportRows::Use::Listed, byCategories ? ReportRows::Lines::Read : ReportRows::Lines::Late, side,
                                            ReportRows::DisplayModes::Followed);
    // Rows read for sums alone may know no tags.
    if (values && !values->hasTags() && family == Family::Tags)
        values = nullptr;
    // Set means the value road. The objects are read only when it stays empty, so one of rows and
    // transactions is always unused.
    std::optional<ReportRows::List> rows;
    if (values)
        rows = values->filtered(report, user, report.filtersArray(), isExpense);
    TransactionsList transactions;
    if (!rows)
        transactions = report.filteredTransactionsForUser(user, report.filtersArray(), isExpense);
    // Both filter types are converted to the base pointer so that the two branches share a type.
    // It is null when the report has no such filter, and the list of chosen GIDs is then empty.
    TransactionsFilterPtr chosenFilter = family == Family::Payees ? TransactionsFilterPtr(report.getTransactionFilterOfClass<TransactionsFilterByPayees>())
                                                                  : TransactionsFilterPtr(report.getTransactionFilterOfClass<TransactionsFilterByTags>());
    if (!report.includeSheduledTransactions()) {
        // The same account GIDs in two forms: variants for the object filter, strings for the
        // value rows.
        QVariantList gids;
        QStringList texts;
        if (user)
            for (const auto& a : user->accountsArray()) {
                gids << a->GID();
                texts << a->GID();
            }
        if (rows)
            rows = ReportRows::withAccountsDisplayModes(user, texts, std::move(*rows));
        else
            transactions = TransactionsFilter::transactionFilterForUser<TransactionsFilterByAccountBalanceDisplayMode>(user, gids)
                               ->filterTransactionsFromArray(transactions);
    }
    // Stays empty when the report has no category filter, and both roads then count the whole
    // amount of every transaction.
    std::vector<std::shared_ptr<TLCategory>> categoryObjects;
    if (auto categories = report.getTransactionFilterOfClass<TransactionsFilterByCategories>())
        for (const auto& o : categories->userFilterObjectsArray().value_or(std::vector<ObjectPtr>{}))
            if (auto c = std::dynamic_pointer_cast<TLCategory>(o))
                categoryObjects.push_back(c);

    auto root = TransactionsGroup::groupWithName(QString(), {});

    // The object road's counterpart of addTo and overTimeRowsFromValues. The steps run in the same
    // order there: category amount, then real amount over time, then conversion. Both roads must
    // follow the same rules, or a report's figures would depend on how its rows were read.
    auto rowBlock = [&](TransactionsGroup& g, const std::shared_ptr<Transaction>& t, TransactionDTO& row) {
        if (!overTime)
            g.groupName = nameOf(g.groupObject());
        if (!categoryObjects.empty() && !t->categoriesAssigments().empty())
            row.amount = t->amountOnCategories(categoryObjects);
        if (overTime && std::fabs(t->realAmount() - t->amount()) > report_support::kEmptyAmount)
            row.amount = t->realAmount();
        auto a = t->account();
        // A transaction without an account is taken to be in the report's currency already.
        row.reportCurrencyAmount = report_support::convertOrZero(currency, a ? a->currencyName() : currency, row.amount.value_or(0));
    };

    if (overTime) {
        const auto& dates = periods->bounds();
        if (family == Family::Tags) {
            // A transaction carrying several chosen tags counts once in its period.
            std::set<const Transaction*> seen;
            // The first occurrence of each transaction is kept, so the order does not change. On
            // the value road transactions is empty and this does nothing.
            TransactionsList unique;
            for (const auto& t : transactions)
                if (seen.insert(t.get()).second)
                    unique.push_back(t);
            transactions = std::move(unique);
        }
        TransactionsGrouperByDatesRanges grouper;
        grouper.groupByDates = dates;
        if (rows) {
            // The filtered rows are already unique and in the object road's
            // order; the periods are named below.
            root->setSubGroupesArray(TransactionsGrouperByDatesRanges::periodGroups(dates, false));
            overTimeRowsFromValues(*values, *rows, dates, categoryObjects, currency, root->subGroupesArray());
        } else {
            root->setSubGroupesArray(grouper.groupTransactions(transactions).value_or(std::vector<TransactionsGroupPtr>{}));
            root->convertTransactionsToDTOUsingBlock(rowBlock);
        }
        // Needs the rows in place with their converted amounts. The calls below read the group
        // amounts and percents it works out.
        root->calculateTransactionsDTOAmountsAndPercents();
        // Must come before buildNestedSeries, which takes the name of an over-time series from
        // groupName.
        root->enumerateGroupsRecursiveUsingBlock([&](TransactionsGroup& g) { report_support::setOverTimePeriodValues(g, *periods, currency); });
        buildNestedSeries(root, currency, isExpense, &*periods);
        report.setTransactionsRootGroup(root);
        // The chart receives only the periods. The root's own series serves as the parent they are
        // measured against and collected in.
        report.setChartViewData(ChartViewData::chartViewDataWithSeries(root->chartSeries->subSeries));
        return;
    }

    std::shared_ptr<TransactionsGrouper> grouper;
    const QStringList gids = chosenFilter ? chosenFilter->filterObjectsTexts() : QStringList();
    if (family == Family::Payees) {
        grouper = std::make_shared<TransactionsGrouperByPayee>();
        // A bar report takes the payees as the filter holds them; other charts take the user's
        // sorted payees that the filter names.
        if (bar)
            grouper->groupByObjects = chosenFilter ? chosenFilter->userFilterObjectsArray().value_or(std::vector<ObjectPtr>{}) : std::vector<ObjectPtr>{};
        else if (user)
            grouper->groupByObjects = keptByGID(user->payeesSortedArray(), gids);
    } else {
        grouper = std::make_shared<TransactionsGrouperByTags>();
        if (user)
            grouper->groupByObjects = keptByGID(user->tagsArray(), gids);
    }
    std::vector<TransactionsGroupPtr> groups;
    // Filled only by a sums-only read, and used further down in place of the rows' totals.
    report_support::GroupAmounts sums;
    if (rows) {
        // For payees the groupByObjects passed here has no effect, as the groups come from the
        // payees the rows name. For tags it decides which groups can exist.
        groups = compareGroupsFromValues(*values, *rows, family, grouper->groupByObjects, categoryObjects, currency, sums);
    } else {
        // Sorted by date before grouping, as compareGroupsFromValues does with its rows.
        TransactionSort::sortTransactions(transactions, TransactionSort::Field::Date, true);
        groups = grouper->groupTransactions(transactions).value_or(std::vector<TransactionsGroupPtr>{});
    }
    // Plain comparison of names; equal names keep their GID order.
    std::stable_sort(groups.begin(), groups.end(), [](const TransactionsGroupPtr& a, const TransactionsGroupPtr& b) {
        // QString compares by character code, so "Zoo" comes before "apple".
        if (a->groupName != b->groupName)
            return a->groupName < b->groupName;
        auto x = std::dynamic_pointer_cast<SyncObject>(a->groupObject());
        auto y = std::dynamic_pointer_cast<SyncObject>(b->groupObject());
        // If either object is missing or is no SyncObject, the two count as equal, and the stable
        // sort leaves them in the order they arrived.
        return x && y && x->GID() < y->GID();
    });
    root->setSubGroupesArray(std::move(groups));
    // Value rows already carry their converted amounts, so only the objects are turned into
    // records here.
    if (!rows)
        root->convertTransactionsToDTOUsingBlock(rowBlock);
    // Must run before any series is built, since both the nested bars and the pie slices copy
    // groupColor.
    root->assignColors();
    // After a sums-only read the groups hold no rows to add up, so their amounts come from the
    // sums collected along the way.
    if (rows && values->forSumsOnly())
        sums.calculate(*root);
    else
        root->calculateTransactionsDTOAmountsAndPercents();
    root->enumerateGroupsRecursiveUsingBlock([&](TransactionsGroup& g) { report_support::setAmountAndPercentValues(g, currency); });
    report.setTransactionsRootGroup(root);
    if (bar) {
        buildNestedSeries(root, currency, isExpense, nullptr);
        report.setChartViewData(ChartViewData::chartViewDataWithSeries(root->chartSeries->subSeries));
        return;
    }
    // The signed total of the groups, before any flip for expenses; only its size is used for the
    // slices.
    double total = 0;
    for (const auto& g : root->subGroupesArray())
        total += g->groupAmount;
    std::vector<ChartViewDataSeriesPtr> series;
    for (const auto& g : root->subGroupesArray()) {
        auto s = ChartViewDataSeries::dataSeriesWithName(g->groupName, currency);
        s->seriesSortName = g->groupName;
        // Groups of -30 and -90 total -120, so the first gets 30/120, a quarter of the circle.
        // With a zero total each slice gets the full circle, where the nested series use zero.
        s->seriesXValue = {total == 0 ? kFullCircle : std::fabs(g->groupAmount) * kFullCircle / std::fabs(total)};
        s->seriesYValue = {isExpense ? -g->groupAmount : g->groupAmount, g->groupAmountPercent};
        s->seriesColor = g->groupColor;
        series.push_back(s);
    }
    report.setChartViewData(ChartViewData::chartViewDataWithSeries(std::move(series)));
}

} // namespace

// Returns nothing: the outcome is the transactions root group and the chart data, both replaced on
// this report.
void CustomReport::generateReportForMainDataTypePayees()
{
    generateFamily(*this, Family::Payees);
}

// Unlike the payees report, this one falls back to reading objects when the value rows carry no
// tags.
void CustomReport::generateReportForMainDataTypeTags()
{
    generateFamily(*this, Family::Tags);
}
