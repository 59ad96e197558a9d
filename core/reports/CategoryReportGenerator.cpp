// The category reports (compare categories, drill-down, categories over time
// and the custom expense or income category reports), and the filtering step
// the category, payee, tag and spreadsheet generators share.
#include "core/reports/CustomReport.h"
#include "core/reports/CategoryTree.h"
#include "core/reports/ReportRows.h"
#include "core/reports/ReportGeneratorSupport.h"
#include "core/reports/ReportGenerators.h"

#include "core/foundation/CurrencyConverter.h"
#include "core/foundation/DateHelper.h"
#include "core/foundation/ImageManipulationHelper.h"
#include "core/manager/TransactionSort.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <unordered_map>
#include <unordered_set>

// Works as a chain: the report's own transactions between its two dates come first, then each
// filter narrows what the one before it left. With no filters the whole date range is returned.
// One invalid filter throws, so the caller gets no partial result. The filters are shared objects:
// the user and the expense side set here stay on them after the call.
TransactionsList CustomReport::filteredTransactionsForUser(const std::shared_ptr<User>& filtersUser, const FiltersList& filters, bool isExpense)
{
    auto range = TransactionsFilter::transactionFilterForUser<TransactionsFilterByDatesRange>(user());
    range->setFromDate(fromDate());
    range->setToDate(toDate());
    TransactionsList running = range->filterTransactions().value_or(TransactionsList{});
    for (auto f : filters) {
        f->setUser(filtersUser);
        if (!f->isValid())
            throw ReportGenerationFailure(QStringLiteral("Filters array is empty"));
        // An accounts filter is exchanged for one that also heeds how each account displays its
        // balance, over the same chosen accounts. Only the local pointer changes, so the report's
        // list keeps its own filter for the next run.
        if (dynamic_cast<TransactionsFilterByAccounts*>(f.get()) && !includeSheduledTransactions())
            f = TransactionsFilter::transactionFilterForUser<TransactionsFilterByAccountBalanceDisplayMode>(user(), f->filterObjectsArray());
        // Asked after the exchange above, so that the filter which really runs is the one told its
        // side.
        if (f->hasExpenseSide())
            f->setIsExpense(isExpense);
        running = f->filterTransactionsFromArray(running);
    }
    return running;
}

namespace {

constexpr double kFullCircle = 2 * std::numbers::pi;

// The amount in the report's currency. Without a rate it returns 0 and sets known to false, so
// callers must look at known before they take 0 for a real amount. A transaction without an
// account counts as being in the report's currency already.
double convertToReportCurrency(const QString& reportCurrency, const Transaction& t, double amount, bool* known)
{
    auto account = t.account();
    const QString accountCurrency = account ? account->currencyName() : reportCurrency;
    const auto converted = CurrencyConverter::convertCurrency(reportCurrency, accountCurrency, amount);
    *known = converted.has_value();
    return converted.value_or(0);
}

// Chart series of every group, nested like the groups.
// overTime: the periods of an over-time report, none for another.
void buildChartSeries(CustomReport& report, const TransactionsGroupPtr& root, report_support::OverTimePeriods* overTime)
{
    const QString currency = report.currencyName();
    const bool expenses = report.mainDataType() == storedValue(ReportMainData::ExpenseCategories);
    // Each group's series needs its parent's to exist: the angle is a share of the parent's angle,
    // and the series is hung under the parent's. If a parent had no series yet, the angle would
    // come out as 0 and the series would not reach the chart.
    root->enumerateGroupsRecursiveUsingBlock([&](TransactionsGroup& g) {
        QString name;
        QString sortName;
        // A period takes its name from the group and its sort name from the periods. A category
        // shows its short name but sorts by its full one. A group whose object is no category
        // keeps both empty.
        if (overTime) {
            name = g.groupName;
            sortName = overTime->sortNameOf(g.groupObjectDate(), name);
        } else if (auto c = std::dynamic_pointer_cast<CategoryInterface>(g.groupObject())) {
            name = c->name();
            sortName = c->fullName();
        }
        auto series = ChartViewDataSeries::dataSeriesWithName(name, currency);
        series->seriesSortName = sortName;
        series->seriesColor = overTime ? predefinedColor(0) : g.groupColor;
        TransactionsGroup* parent = g.parentGroup();
        if (!parent) {
            // The root spans the whole circle, which its descendants divide among themselves.
            series->seriesXValue = {kFullCircle};
        } else {
            const double parentAngle = parent->chartSeries && !parent->chartSeries->seriesXValue.isEmpty()
                                           ? parent->chartSeries->seriesXValue.first().toDouble()
                                           : 0.0;
            // Two sums over the siblings, the group itself included: the signed one tells whether
            // they cancel out, the absolute one lets amounts of opposite sign share the circle.
            // Siblings of 30 and -10 give an absolute sum of 40, so in a category report they take
            // three quarters and one quarter of the parent's angle.
            double signedSum = 0, absSum = 0;
            for (const auto& sibling : parent->subGroupesArray()) {
                signedSum += sibling->groupAmount;
                absSum += std::fabs(sibling->groupAmount);
            }
            const double divisor = overTime ? std::fabs(signedSum) : absSum;
            // The share is first taken of a full circle, then scaled to the parent's part of it.
            // Under a parent of a quarter circle, a group of 30 beside one of 10 gets 3/4 of 2π
            // times 1/4, which is 3π/8. Siblings that sum to 0 all get 0, which also keeps the
            // division from a zero divisor.
            const double angle = signedSum == 0 || divisor == 0 ? 0.0 : (std::fabs(g.groupAmount) * kFullCircle / divisor) * (parentAngle / kFullCircle);
            series->seriesXValue = {angle};
        }
        // Expense sums change sign for the chart, so -50 is plotted as 50. The percentage is
        // passed on as it is.
        series->seriesYValue = {expenses ? -g.groupAmount : g.groupAmount, g.groupAmountPercent};
        g.chartSeries = series;
        if (parent && parent->chartSeries)
            parent->chartSeries->subSeries.push_back(series);
    });
    // The root's series only carries the full circle and collects its children: the chart gets the
    // children as its top level, or an empty list when the root has no series.
    report.setChartViewData(ChartViewData::chartViewDataWithSeries(root->chartSeries ? root->chartSeries->subSeries
                                                                                     : std::vector<ChartViewDataSeriesPtr>{}));
}

} // namespace


namespace {

// The rows of a category report read as values: the filtered rows, less the
// uncategorised legs of transfers, through every account's display mode.
std::optional<ReportRows::List> categoryRowsFromValues(CustomReport& report, const ReportRows& rows, bool isExpense)
{
    // No value means that the rows can't answer these filters. It is handed on, and the caller
    // then reads the transactions as objects.
    auto picked = rows.filtered(report, report.user(), report.filtersArray(), isExpense);
    if (!picked)
        return std::nullopt;
    std::erase_if(*picked, [](const ReportRows::Row* r) { return r->lines.empty() && ReportRows::isTransfer(*r); });
    return ReportRows::withAccountsDisplayModes(report.user(), {}, std::move(*picked));
}

// A missing rate leaves the converted amount unset instead of 0, so the row's own amount is still
// known while its converted one is not mistaken for zero.
void setConvertedAmount(TransactionDTO& row, const QString& reportCurrency, const QString& accountCurrency, double amount)
{
    row.amount = amount;
    const auto converted = CurrencyConverter::convertCurrency(reportCurrency, accountCurrency, amount);
    row.reportCurrencyAmount = converted ? std::optional<double>(*converted) : std::nullopt;
}

} // namespace

// Two choices shape the run: saved rows or transaction objects as the source, and periods or the
// category tree as the groups. All four ways fill the same root group and follow the same amount
// rules, so a change to a rule in one source's branch needs its twin in the other. Totals come
// after filling and chart series last, as each reads what the step before it left.
void CustomReport::generateReportForMainDataTypeCategories()
{
    const qint64 main = mainDataType();
    const bool isExpense = main == storedValue(ReportMainData::ExpenseCategories);
    const bool overTime = chartType() == storedValue(ReportChartType::Bar) && breakdownPeriod() != ReportBreakdown::None;
    // The periods are found beside the read: a range without both ends has
    // the one period of its dates, or none.
    std::optional<report_support::OverTimePeriods> periods;
    // The lambda holds copies of the dates and the unit, so it needs nothing from the report while
    // the read goes on.
    if (overTime)
        periods.emplace([from = fromDate(), to = toDate(), unit = unsigned(breakdownPeriod())](QString& format) {
            format = QStringLiteral("dd/MM/yyyy");
            std::vector<Date> bounds;
            if (from && to)
                bounds = DateHelper::calculateApropriateDatesFromDate(*from, *to, unit, &format);
            // When the split yields no bounds, the two dates themselves bound a single period.
            // With either date missing the list stays empty.
            if (bounds.empty() && from && to)
                bounds = {*from, *to};
            return bounds;
        });
    // The saved rows as values when they stand for the objects; else every
    // transaction as an object.
    const auto values = ReportRows::readForReport(*this, ReportRows::Use::Listed);
    // From here on this decides the path: it is set only when the saved rows were read and could
    // answer the filters. Hence values may be used without a null check wherever rows is set.
    std::optional<ReportRows::List> rows;
    if (values)
        rows = categoryRowsFromValues(*this, *values, isExpense);
    TransactionsList kept;
    if (!rows) {
        auto transactions = filteredTransactionsForUser(user(), filtersArray(), isExpense);
        // An uncategorised leg of a transfer between accounts is never counted.
        kept.reserve(transactions.size());
        for (const auto& t : transactions) {
            if (t->categoriesAssigments().empty() && (dynamic_cast<TransferWithdrawTransaction*>(t.get()) || dynamic_cast<TransferDepositTransaction*>(t.get())))
                continue;
            kept.push_back(t);
        }
        if (!includeSheduledTransactions())
            kept = TransactionsFilter::transactionFilterForUser<TransactionsFilterByAccountBalanceDisplayMode>(user())->filterTransactionsFromArray(kept);
    }

    // Without a category filter no category is chosen and the group for uncategorised transactions
    // is not asked for.
    auto categoryFilter = getTransactionFilterOfClass<TransactionsFilterByCategories>();
    const QStringList chosenGIDs = categoryFilter ? categoryFilter->filterObjectsTexts() : QStringList();
    const bool withNone = categoryFilter && categoryFilter->containsNone();

    const QString currency = currencyName();
    auto root = TransactionsGroup::groupWithName(QString(), {});
    std::vector<std::shared_ptr<TLCategory>> chosen;
    if (auto u = user()) {
        // The chosen categories follow the order of the user's flat list, not that of the filter.
        // An identifier the user has no category for drops out, and two categories sharing one are
        // both taken.
        const std::set<QString> wanted(chosenGIDs.begin(), chosenGIDs.end());
        for (const auto& c : u->categoriesFlatArray())
            if (wanted.count(c->GID()))
                chosen.push_back(c);
    }

    if (overTime) {
        const std::vector<Date>& bounds = periods->bounds();
        TransactionsGrouperByDatesRanges grouper;
        grouper.groupByDates = bounds;
        setTransactionsRootGroup(root);
        if (rows) {
            // The periods are named below.
            root->setSubGroupesArray(TransactionsGrouperByDatesRanges::periodGroups(bounds, false));
            std::unordered_set<const TLCategory*> isChosen;
            for (const auto& c : chosen)
                isChosen.insert(c.get());
            // In this branch the name means the period groups and hides the computed periods
            // outside. The groups are made from the same bounds the finder below uses, so the
            // index it returns picks the group directly.
            const auto& periods = root->subGroupesArray();
            std::vector<TLCategory*> cats;
            // A row of one line has the amount of that line once for each
            // chosen category of its GID: how many there are, by category.
            QHash<QString, int> chosenByGID;
            for (const auto& c : chosen)
                ++chosenByGID[c->GID()];
            // Keeps the count by address, so the text lookup by identifier runs once per category
            // and not once per row.
            std::unordered_map<const TLCategory*, int> timesChosen;
            auto timesChosenOf = [&](const TLCategory* c) {
                auto it = timesChosen.find(c);
                if (it == timesChosen.end())
                    it = timesChosen.emplace(c, chosenByGID.value(c->GID(), 0)).first;
                return it->second;
            };
            // Each row lists its lines of the chosen categories.
            const ReportRowTablePtr table = values->rowTable();
            // One list of marks, indexed by the category's place in the table, is shared by all
            // periods. Chosen categories the table doesn't hold are passed over.
            if (table) {
                auto marks = std::make_shared<std::vector<bool>>(table->categories.size(), false);
                for (const auto& c : chosen)
                    if (const uint32_t at = values->tableIndexOf(c.get()); at != ReportRowTable::kNone)
                        (*marks)[at] = true;
                for (const auto& period : periods)
                    period->setRowTable(table, {ReportRowTable::Lines::Mode::Chosen, QString(), marks});
            }
            report_support::PeriodFinder periodOf(bounds);
            for (const ReportRows::Row* r : *rows) {
                // A row without a date, or with one outside all periods, is left out of the
                // report's sums.
                if (!r->date)
                    continue;
                const size_t k = periodOf.at(*r->date);
                if (k == report_support::PeriodFinder::kNone)
                    continue;
                TransactionsGroup& g = *periods[k];
                ReportRows::categoriesSorted(*r, cats);
                double amount = 0;
                // An uncategorised row counts in full. A categorised one counts only its part on
                // chosen categories: lines of 30, 20 and 50 with the first two categories chosen
                // give 50. With none of them chosen the row is still added, with an amount of 0.
                if (cats.empty()) {
                    amount = r->amount;
                } else if (r->lines.size() == 1) {
                    // The sum over the chosen categories in turn: the line's
                    // amount added as many times, the others adding zero.
                    for (int n = timesChosenOf(cats.front()); n > 0; --n)
                        amount += r->lines.front().amount;
                } else {
                    for (const auto& c : chosen)
                        amount += ReportRows::amountOnCategory(*r, c.get());
                }
                // A row the table describes is added as its index and two amounts, without
                // building an object for it. Only the others need a full row of their own.
                if (table && values->describes(*r)) {
                    const auto converted = CurrencyConverter::convertCurrency(currency, r->account ? values->currencyOf(*r) : currency, amount);
                    g.addTableRow(uint32_t(values->indexOf(*r)), amount, converted ? OptionalAmount(*converted) : std::nullopt);
                    continue;
                }
                auto row = values->makeDTO(*r, nullptr, false);
                setConvertedAmount(*row, currency, r->account ? values->currencyOf(*r) : currency, amount);
                std::vector<CategoryDTOPtr> mine;
                for (const TLCategory* c : cats)
                    if (isChosen.count(c))
                        mine.push_back(values->makeCategoryDTO(c));
                row->categoriesArray = std::move(mine);
                g.addMadeRow(std::move(row));
            }
        } else {
            root->setSubGroupesArray(grouper.groupTransactions(kept).value_or(std::vector<TransactionsGroupPtr>{}));
            // The same amount rule as for saved rows: the full amount when uncategorised, else the
            // sum over the chosen categories. The row then lists only the chosen categories among
            // its own.
            root->convertTransactionsToDTOUsingBlock([&](TransactionsGroup&, const std::shared_ptr<Transaction>& t, TransactionDTO& row) {
                const auto cats = t->categoriesArray();
                double amount = 0;
                if (cats.empty()) {
                    amount = t->amount();
                } else {
                    for (const auto& c : chosen)
                        amount += t->amountOnCategory(c);
                }
                row.amount = amount;
                bool known = false;
                const double converted = convertToReportCurrency(currency, *t, amount, &known);
                row.reportCurrencyAmount = known ? std::optional<double>(converted) : std::nullopt;
                std::vector<std::shared_ptr<TLCategory>> mine;
                for (const auto& c : cats)
                    if (std::find(chosen.begin(), chosen.end(), c) != chosen.end())
                        mine.push_back(c);
                row.categoriesArray = CategoryDTO::categoriesDTOFromCategories(mine);
            });
        }
        // The totals must stand before the chart series are built, since those read each group's
        // amount and percentage.
        root->calculateTransactionsDTOAmountsAndPercents();
        root->enumerateGroupsRecursiveUsingBlock([&](TransactionsGroup& g) { report_support::setOverTimePeriodValues(g, *periods, currency); });
        buildChartSeries(*this, root, &*periods);
        return;
    }

    // 1 stands for expenses, 2 for income and 0 for neither. Both sources use it for the tree, the
    // saved rows to decide which uncategorised rows count.
    const int categoriesType = isExpense ? 1 : (main == storedValue(ReportMainData::IncomeCategories) ? 2 : 0);
    const std::vector<ObjectPtr> chosenObjects(chosen.begin(), chosen.end());
    setTransactionsRootGroup(root);
    report_support::GroupAmounts sums;
    if (rows) {
        // Sorting once before the rows are dealt out is enough: dealing keeps the order, so every
        // category's list comes out by date.
        values->sortByDate(*rows);
        // The rows of each category in date order, each once per category.
        report_support::ByObject<TLCategory, ReportRows::List> byCategory;
        ReportRows::List uncategorised;
        std::vector<TLCategory*> cats;
        for (const ReportRows::Row* r : *rows) {
            ReportRows::categoriesSorted(*r, cats);
            if (cats.empty())
                uncategorised.push_back(r);
            // A category is taken only where it first appears in the row's list. Categories A, A,
            // B put the row once under A and once under B, so A's amount is not counted twice.
            for (size_t i = 0; i < cats.size(); ++i)
                if (std::find(cats.begin(), cats.begin() + std::ptrdiff_t(i), cats[i]) == cats.begin() + std::ptrdiff_t(i))
                    byCategory.get(cats[i], [] { return ReportRows::List(); }).push_back(r);
        }
        // The groups are filled from the lists by category alone: the
        // filtered list's room goes before the groups' rows take theirs.
        ReportRows::List().swap(*rows);
        // A row shows the amount of the group's category and its lines of it.
        auto addRow = [&](TransactionsGroup& g, const ReportRows::Row& r, const TLCategory* category) {
            // When only sums are wanted, the converted amount goes to the group's running sum and
            // no row is kept, so the groups stay without rows.
            if (values->forSumsOnly()) {
                const bool categorised = !r.lines.empty();
                const double amount = categorised && category ? ReportRows::amountOnCategory(r, category) : (categorised ? 0.0 : r.amount);
                sums.add(g, CurrencyConverter::convertCurrency(currency, r.account ? values->currencyOf(r) : currency, amount));
                return;
            }
            // Its lines of the group's category alone.
            const bool categorised = !r.lines.empty();
            // A row split into 60 and 40 on two categories shows 60 in the first one's group and
            // 40 in the other's. A categorised row in a group without a category counts 0, and an
            // uncategorised one counts in full.
            const double amount = categorised && category ? ReportRows::amountOnCategory(r, category) : (categorised ? 0.0 : r.amount);
            if (values->describes(r)) {
                const auto converted = CurrencyConverter::convertCurrency(currency, r.account ? values->currencyOf(r) : currency, amount);
                g.addTableRow(uint32_t(values->indexOf(r)), amount, converted ? OptionalAmount(*converted) : std::nullopt);
                return;
            }
            auto row = values->makeDTO(r, &g.groupName);
            setConvertedAmount(*row, currency, r.account ? values->currencyOf(r) : currency, amount);
            g.addMadeRow(std::move(row));
        };
        // The group's rows list its category's lines alone.
        auto useTable = [&](TransactionsGroup& g) {
            // Set before the group gets its first row, because a table row is only an index and
            // amounts and needs the table to be read.
            if (!values->forSumsOnly())
                g.setRowTable(values->rowTable(), {ReportRowTable::Lines::Mode::Named, g.groupName, nullptr});
        };
        auto fill = [&](TransactionsGroup& g, const std::shared_ptr<TLCategory>& c) {
            useTable(g);
            // A category without rows has no list, and its group simply gets none.
            if (ReportRows::List* own = byCategory.find(c.get())) {
                g.reserveRows(own->size());
                for (const ReportRows::Row* r : *own)
                    addRow(g, *r, c.get());
                // Each category's group is filled once: its list's room
                // goes before the next groups' rows take theirs.
                ReportRows::List().swap(*own);
            }
        };
        auto fillUncategorised = [&](TransactionsGroup& g) {
            useTable(g);
            for (const ReportRows::Row* r : uncategorised)
                if (category_tree::countsUncategorised(categoriesType, ReportRows::type(*r)))
                    addRow(g, *r, nullptr);
        };
        // The tree builder calls back for the rows of its groups, so byCategory and the
        // uncategorised list must be complete by now.
        root->setSubGroupesArray(category_tree::groups(chosenObjects, withNone, fill, fillUncategorised));
    } else {
        TransactionsGrouperByCategoriesRecursive grouper;
        grouper.categoriesType = categoriesType;
        grouper.groupByObjects = chosenObjects;
        grouper.withoutCategoryPresent = withNone;
        // Sorted before grouping, as on the other path, so that the groups are filled in date
        // order.
        TransactionSort::sortTransactions(kept, TransactionSort::Field::Date, true);
        root->setSubGroupesArray(grouper.groupTransactions(kept).value_or(std::vector<TransactionsGroupPtr>{}));
        root->convertTransactionsToDTOUsingBlock([&](TransactionsGroup& g, const std::shared_ptr<Transaction>& t, TransactionDTO& row) {
            auto category = std::dynamic_pointer_cast<TLCategory>(g.groupObject());
            const bool categorised = !t->categoriesAssigments().empty();
            const double amount = categorised && category ? t->amountOnCategory(category) : (categorised ? 0.0 : t->amount());
            row.amount = amount;
            bool known = false;
            const double converted = convertToReportCurrency(currency, *t, amount, &known);
            row.reportCurrencyAmount = known ? std::optional<double>(converted) : std::nullopt;
            std::vector<CategoryDTOPtr> mine;
            // The row's categories are compared by full name with the group's name, so of a split
            // transaction only the lines of this group's category remain listed.
            for (const auto& c : row.categoriesArray)
                if (c->fullName == g.groupName)
                    mine.push_back(c);
            row.categoriesArray = std::move(mine);
        });
    }
    // Colours are given out before the chart series are built, as each series copies its group's
    // colour.
    root->assignColors();
    // With sums only there are no rows to add up, so the totals come from the sums collected while
    // filling.
    if (values && values->forSumsOnly())
        sums.calculate(*root);
    else
        root->calculateTransactionsDTOAmountsAndPercents();
    root->enumerateGroupsRecursiveUsingBlock([&](TransactionsGroup& g) {
        g.groupTableViewCellStyle = 2;
        // Names and values are two parallel lists of five: an entry added, removed or moved in one
        // needs the same in the other. They are filled after the totals because they copy the
        // amount and the percentage.
        g.groupValuesNamesArray = {QStringLiteral("AMOUNT"), QStringLiteral("CURRENCY_NAME"), QStringLiteral("/"), QStringLiteral("AMOUNT_PERCENTS"),
                                   QStringLiteral("%")};
        g.groupValuesArray = {g.groupAmount, currency, QStringLiteral("/"), g.groupAmountPercent, QStringLiteral("%")};
    });
    buildChartSeries(*this, root, nullptr);
}
