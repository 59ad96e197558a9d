// The category reports (compare categories, drill-down, categories over time
// and the custom expense or income category reports), and the filtering step
// the category, payee, tag and spreadsheet generators share.
#include "core/reports/CustomReport.h"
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

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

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
        if (dynamic_cast<TransactionsFilterByAccounts*>(f.get()) && !includeSheduledTransactions())
            f = TransactionsFilter::transactionFilterForUser<TransactionsFilterByAccountBalanceDisplayMode>(user(), f->filterObjectsArray());
        if (f->hasExpenseSide())
            f->setIsExpense(isExpense);
        running = f->filterTransactionsFromArray(running);
    }
    return running;
}

namespace {

constexpr double kFullCircle = 2 * std::numbers::pi;

double convertToReportCurrency(const QString& reportCurrency, const Transaction& t, double amount, bool* known)
{
    auto account = t.account();
    const QString accountCurrency = account ? account->currencyName() : reportCurrency;
    const auto converted = CurrencyConverter::convertCurrency(reportCurrency, accountCurrency, amount);
    *known = converted.has_value();
    return converted.value_or(0);
}

// Chart series of every group, nested like the groups.
void buildChartSeries(CustomReport& report, const TransactionsGroupPtr& root, bool overTime)
{
    const QString currency = report.currencyName();
    const bool expenses = report.mainDataType() == storedValue(ReportMainData::ExpenseCategories);
    root->enumerateGroupsRecursiveUsingBlock([&](TransactionsGroup& g) {
        QString name;
        QString sortName;
        if (overTime) {
            name = g.groupName;
            const auto d = g.groupObjectDate();
            sortName = d ? DateHelper::dateToString(*d, QStringLiteral("yyyy-MM-dd HH:mm:ss")) : name;
        } else if (auto c = std::dynamic_pointer_cast<CategoryInterface>(g.groupObject())) {
            name = c->name();
            sortName = c->fullName();
        }
        auto series = ChartViewDataSeries::dataSeriesWithName(name, currency);
        series->seriesSortName = sortName;
        series->seriesColor = overTime ? predefinedColor(0) : g.groupColor;
        TransactionsGroup* parent = g.parentGroup();
        if (!parent) {
            series->seriesXValue = {kFullCircle};
        } else {
            const double parentAngle = parent->chartSeries && !parent->chartSeries->seriesXValue.isEmpty()
                                           ? parent->chartSeries->seriesXValue.first().toDouble()
                                           : 0.0;
            double signedSum = 0, absSum = 0;
            for (const auto& sibling : parent->subGroupesArray()) {
                signedSum += sibling->groupAmount;
                absSum += std::fabs(sibling->groupAmount);
            }
            const double divisor = overTime ? std::fabs(signedSum) : absSum;
            const double angle = signedSum == 0 || divisor == 0 ? 0.0 : (std::fabs(g.groupAmount) * kFullCircle / divisor) * (parentAngle / kFullCircle);
            series->seriesXValue = {angle};
        }
        series->seriesYValue = {expenses ? -g.groupAmount : g.groupAmount, g.groupAmountPercent};
        g.chartSeries = series;
        if (parent && parent->chartSeries)
            parent->chartSeries->subSeries.push_back(series);
    });
    report.setChartViewData(ChartViewData::chartViewDataWithSeries(root->chartSeries ? root->chartSeries->subSeries
                                                                                     : std::vector<ChartViewDataSeriesPtr>{}));
}

} // namespace


void CustomReport::generateReportForMainDataTypeCategories()
{
    const qint64 main = mainDataType();
    const bool isExpense = main == storedValue(ReportMainData::ExpenseCategories);
    auto transactions = filteredTransactionsForUser(user(), filtersArray(), isExpense);

    auto categoryFilter = getTransactionFilterOfClass<TransactionsFilterByCategories>();
    const QStringList chosenGIDs = categoryFilter ? categoryFilter->filterObjectsTexts() : QStringList();
    const bool withNone = categoryFilter && categoryFilter->containsNone();

    // An uncategorised leg of a transfer between accounts is never counted.
    TransactionsList kept;
    kept.reserve(transactions.size());
    for (const auto& t : transactions) {
        if (t->categoriesAssigments().empty() && (dynamic_cast<TransferWithdrawTransaction*>(t.get()) || dynamic_cast<TransferDepositTransaction*>(t.get())))
            continue;
        kept.push_back(t);
    }
    if (!includeSheduledTransactions())
        kept = TransactionsFilter::transactionFilterForUser<TransactionsFilterByAccountBalanceDisplayMode>(user())->filterTransactionsFromArray(kept);

    const QString currency = currencyName();
    auto root = TransactionsGroup::groupWithName(QString(), {});
    const bool overTime = chartType() == storedValue(ReportChartType::Bar) && breakdownPeriod() != ReportBreakdown::None;
    std::vector<std::shared_ptr<TLCategory>> chosen;
    if (auto u = user()) {
        const std::set<QString> wanted(chosenGIDs.begin(), chosenGIDs.end());
        for (const auto& c : u->categoriesFlatArray())
            if (wanted.count(c->GID()))
                chosen.push_back(c);
    }

    if (overTime) {
        QString format = QStringLiteral("dd/MM/yyyy");
        std::vector<Date> bounds;
        if (fromDate() && toDate())
            bounds = DateHelper::calculateApropriateDatesFromDate(*fromDate(), *toDate(), unsigned(breakdownPeriod()), &format);
        if (bounds.empty() && fromDate() && toDate())
            bounds = {*fromDate(), *toDate()};
        TransactionsGrouperByDatesRanges grouper;
        grouper.groupByDates = bounds;
        setTransactionsRootGroup(root);
        root->setSubGroupesArray(grouper.groupTransactions(kept).value_or(std::vector<TransactionsGroupPtr>{}));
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
        root->calculateTransactionsDTOAmountsAndPercents();
        root->enumerateGroupsRecursiveUsingBlock([&](TransactionsGroup& g) { report_support::setOverTimePeriodValues(g, format, currency); });
        buildChartSeries(*this, root, true);
        return;
    }

    TransactionsGrouperByCategoriesRecursive grouper;
    grouper.categoriesType = isExpense ? 1 : (main == storedValue(ReportMainData::IncomeCategories) ? 2 : 0);
    grouper.groupByObjects = {chosen.begin(), chosen.end()};
    grouper.withoutCategoryPresent = withNone;
    TransactionSort::sortTransactions(kept, TransactionSort::Field::Date, true);
    setTransactionsRootGroup(root);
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
        for (const auto& c : row.categoriesArray)
            if (c->fullName == g.groupName)
                mine.push_back(c);
        row.categoriesArray = std::move(mine);
    });
    root->assignColors();
    root->calculateTransactionsDTOAmountsAndPercents();
    root->enumerateGroupsRecursiveUsingBlock([&](TransactionsGroup& g) {
        g.groupTableViewCellStyle = 2;
        g.groupValuesNamesArray = {QStringLiteral("AMOUNT"), QStringLiteral("CURRENCY_NAME"), QStringLiteral("/"), QStringLiteral("AMOUNT_PERCENTS"),
                                   QStringLiteral("%")};
        g.groupValuesArray = {g.groupAmount, currency, QStringLiteral("/"), g.groupAmountPercent, QStringLiteral("%")};
    });
    buildChartSeries(*this, root, false);
}
