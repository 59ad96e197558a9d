// The one-page reports built on comparison sub-reports: statistics (sums,
// averages, counts, top lists, net worth now, highest and lowest) and profit
// and loss (the income and expense category trees framed with headers,
// totals and spacers).
//
// A sub-report is made and computed through a secondary facade over the
// computation's own read-only context, with saving and outside events off:
// it exists only in that context, is computed at once and never saved, and
// is dropped from the context once read.
#include "core/reports/CustomReport.h"
#include "core/reports/ReportGeneratorSupport.h"
#include "core/reports/ReportGenerators.h"
#include "core/reports/ReportRows.h"

#include "core/foundation/DateHelper.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TLDateUtils.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AccountCodes.h"
#include "core/model/TransactionCodes.h"
#include "core/model/AppSettings.h"
#include "core/model/Category.h"
#include "core/model/FetchHelper.h"
#include "core/model/Payee.h"
#include "core/model/User.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

using report_support::convertOrZero;
using report_support::walkNetworthRun;

namespace {

// The state computeSubReport demands before it lets a sub-report's tree be read.
constexpr qint64 kComputed = int(ReportState::PopulateDone);

// The secondary facade of one generator run.
std::unique_ptr<TalloraManager> quietFacade(CustomReport& report)
{
    // Shares the report's context, so sub-reports see the same objects as the report itself. The
    // caller holds the facade for its whole run, since the raw fetch helper pointer is taken from
    // it.
    auto facade = TalloraManager::initWithManagedObjectContext(report.managedObjectContext());
    facade->disableDataSaving();
    facade->disableExternalNotifications();
    return facade;
}

// Computes a sub-report at once in the parent's context. The parent's
// computation has already projected the scheduled transactions into this
// context, so the sub-report must not project them again.
void computeSubReport(const std::shared_ptr<CustomReport>& sub)
{
    if (!sub)
        return;
    sub->setScheduledTransactionsProjected(true);
    sub->calculateReportData();
    // A computation that did not finish may leave part of a tree behind. With a null root the
    // callers see an empty list, not partial figures.
    if (sub->state() != kComputed)
        sub->setTransactionsRootGroup(nullptr);
}

// Call it only when the figures have been copied or the tree is held by a shared pointer, since
// the lists made by leafGroups are plain pointers into the tree.
void dropSubReport(const std::shared_ptr<CustomReport>& sub)
{
    if (sub && sub->managedObjectContext())
        sub->managedObjectContext()->deleteObject(sub);
}

QString categoryFullName(const ObjectPtr& o)
{
    auto c = std::dynamic_pointer_cast<CategoryInterface>(o);
    return c ? c->fullName() : QString();
}

// Falls back to the group's name when there is no object with a GID, so that equal amounts still
// have something to be ordered by.
QString groupGIDKey(const TransactionsGroup& g)
{
    if (auto c = std::dynamic_pointer_cast<CategoryInterface>(g.groupObject()))
        return c->GID();
    if (auto s = std::dynamic_pointer_cast<SyncObject>(g.groupObject()))
        return s->GID();
    return g.groupName;
}

// Largest amount first; equal amounts by the group object's GID.
void sortLargestFirst(std::vector<TransactionsGroup*>& groups)
{
    // Amounts 40, 90 and 40 come out as 90, 40, 40, the two equal ones in GID order, so a short
    // top list does not depend on the order of the input.
    std::stable_sort(groups.begin(), groups.end(), [](const TransactionsGroup* a, const TransactionsGroup* b) {
        if (a->groupAmount != b->groupAmount)
            return a->groupAmount > b->groupAmount;
        return groupGIDKey(*a) < groupGIDKey(*b);
    });
}

// The leaf groups of a sub-report, the root itself never among them.
std::vector<TransactionsGroup*> leafGroups(const TransactionsGroupPtr& root)
{
    // The result does not own its groups; the root must stay alive while the list is used. The
    // root is excluded because in a report without groups it would itself look like a leaf.
    std::vector<TransactionsGroup*> out;
    if (!root)
        return out;
    root->enumerateGroupsRecursiveUsingBlock([&](TransactionsGroup& g) {
        if (&g != root.get() && g.subGroupesArray().empty())
            out.push_back(&g);
    });
    return out;
}

// The first `count` groups into the three parallel lists of a top list.
void fillTopList(const std::vector<TransactionsGroup*>& groups, size_t count, const std::function<QString(const TransactionsGroup&)>& nameOf,
                 QStringList& names, std::vector<double>& amounts, std::vector<double>& percents)
{
    // Stops at the shorter of the two lengths, and adds to all three lists together so that they
    // stay equally long.
    for (size_t i = 0; i < std::min(count, groups.size()); ++i) {
        names << nameOf(*groups[i]);
        amounts.push_back(groups[i]->groupAmount);
        percents.push_back(groups[i]->groupAmountPercent);
    }
}

void keepFirstTwoValues(TransactionsGroup& g)
{
    // Cuts the values and their names at the same place to keep them matched. Shorter lists pass
    // unchanged.
    g.groupValuesArray = g.groupValuesArray.mid(0, 2);
    g.groupValuesNamesArray = g.groupValuesNamesArray.mid(0, 2);
}

TransactionsGroupPtr frameRow(const QString& name, int style)
{
    auto g = TransactionsGroup::groupWithName(name, {});
    g->groupTableViewCellStyle = style;
    return g;
}

// The amount goes into both the values array and groupAmount, as for every other group, while the
// percentage is whatever the caller sets.
TransactionsGroupPtr totalRow(const QString& name, double amount, double percent, const QString& currency)
{
    auto g = frameRow(name, 4);
    g->groupValuesArray = {amount, currency};
    g->groupValuesNamesArray = {QStringLiteral("AMOUNT"), QStringLiteral("CURRENCY_NAME")};
    g->groupAmount = amount;
    g->groupAmountPercent = percent;
    return g;
}

} // namespace

void CustomReport::generatePredefinedStatisticsReport()
{
    // Everything below is written into this one record. It hangs under a first root from the start
    // and under a fresh root at the end.
    auto record = std::make_shared<StatisticsReportDTO>();
    record->fromDate = fromDate();
    record->toDate = toDate();
    record->includeScheduledTransactions = includeSheduledTransactions();
    record->period = int(predefinedDatesPeriod());
    auto root = TransactionsGroup::groupWithName(QString(), {});
    root->setGroupObject(record);
    setTransactionsRootGroup(root);

    auto u = user();
    auto facade = quietFacade(*this);
    FetchHelper* fetch = facade->fetchHelper();
    // The saved rows as values, when they stand for the objects: read once
    // for the sub-reports and the net-worth run, and the counts asked of
    // the store.
    const auto values = ReportRows::readForReport(*this, ReportRows::Use::Sums);
    // Declared at method level so that it lasts through the sub-reports and the net-worth run.
    std::optional<ReportRows::SharedRead> sharedRead;
    if (values)
        sharedRead.emplace(*this, values);
    auto settings = u ? u->appSettings() : nullptr;
    const QString defaultCurrency = settings ? settings->defaultCurrency() : QString();
    const Date from = fromDate().value_or(Date::distantPast());
    const Date to = toDate().value_or(Date::distantFuture());

    auto accountsFilter = getTransactionFilterOfClass<TransactionsFilterByAccounts>();
    const QStringList accountGIDs = accountsFilter ? accountsFilter->filterObjectsTexts() : QStringList();
    std::vector<std::shared_ptr<TLAccount>> accounts, networthAccounts;
    if (u) {
        // Only accounts named by the filter are kept, so without an account filter both lists stay
        // empty and the sums are zero. The net-worth figures use the narrower second list.
        const std::set<QString> wanted(accountGIDs.begin(), accountGIDs.end());
        for (const auto& a : u->accountsArray())
            if (wanted.count(a->GID())) {
                accounts.push_back(a);
                if (a->includeInNetworth())
                    networthAccounts.push_back(a);
            }
    }

    // The range's totals by kind, account, status and sign in one statement,
    // when the values stand for the objects; else a sum and a fetch apiece.
    std::optional<std::vector<ReportRows::Totals>> totals;
    // Needs both ends of the range; with either one open the separate fetches are used.
    if (values && fromDate() && toDate())
        totals = values->totalsOfRange(*this);
    // The sum of an account's transactions of the kind (and sign: -1, 1, or
    // 0 for any), of its cleared ones when the account shows only those.
    auto totalOf = [&](const TLAccount& a, const QString& entity, int sign) {
        // An account without a display mode is read as mode 0. This helper reads the totals
        // without testing them, so it may be called only when they are present.
        const bool clearedOnly = a.balanceDisplayMode().value_or(0) == qint64(BalanceDisplayMode::ClearedOnly);
        double sum = 0;
        for (const auto& t : *totals)
            if (t.account == &a && (!clearedOnly || t.status == qint64(TransactionStatus::Cleared)) && (sign == 0 || t.sign == sign) &&
                values->isKindOf(t.ent, entity))
                sum += t.sum;
        return sum;
    };
    const QString withdraw = QStringLiteral("WithdrawTransaction"), deposit = QStringLiteral("DepositTransaction"),
                  refund = QStringLiteral("RefundTransaction"), reconcile = QStringLiteral("ReconcileTransaction"),
                  transferIn = QStringLiteral("TransferDepositTransaction");
    // Expenses are withdrawals, refunds and the negative reconcile entries; incomes are deposits
    // and the positive ones. A reconcile entry of -20 goes to the expenses, one of 15 to the
    // incomes. Conversion happens per account, because each has its own currency.
    double expenses = 0, incomes = 0;
    for (const auto& a : accounts) {
        const QString c = a->currencyName();
        if (totals) {
            expenses += convertOrZero(defaultCurrency, c, totalOf(*a, withdraw, 0) + totalOf(*a, reconcile, -1));
            expenses += convertOrZero(defaultCurrency, c, totalOf(*a, refund, 0));
            incomes += convertOrZero(defaultCurrency, c, totalOf(*a, deposit, 0) + totalOf(*a, reconcile, 1));
            continue;
        }
        // The same parts, fetched one by one; both ways must keep adding up the same kinds.
        expenses += convertOrZero(defaultCurrency, c,
                                  fetch->fetchExpenseTransactionsAmountOnAccount(a, from, to) + fetch->fetchExpenseReconcileTransactionsAmountOnAccount(a, from, to));
        expenses += convertOrZero(defaultCurrency, c, fetch->fetchRefundTransactionsAmountOnAccount(a, from, to));
        incomes += convertOrZero(defaultCurrency, c,
                                 fetch->fetchIncomeTransactionsAmountOnAccount(a, from, to) + fetch->fetchIncomeReconcileTransactionsAmountOnAccount(a, from, to));
    }
    // Both end days count, so 1 to 31 January is 30 + 1 = 31 days and the divisor is at least 1. A
    // sum of 310 gives 10 a day, 300 a month and 3650 a year, a month being 30 days and a year
    // 365.
    const int days = std::abs(TLDateUtils::daysBetweenDate(from, to)) + 1;
    record->expensesAllTimeTotal = expenses;
    record->expensesDailyAvarage = expenses / days;
    record->expensesMonthlyAvarage = record->expensesDailyAvarage * 30;
    record->expensesYearlyAvarage = record->expensesDailyAvarage * 365;
    record->expensesCurrencyName = defaultCurrency;
    record->incomesAllTimeTotal = incomes;
    record->incomesDailyAvarage = incomes / days;
    record->incomesMonthlyAvarage = record->incomesDailyAvarage * 30;
    record->incomesYearlyAvarage = record->incomesDailyAvarage * 365;
    record->incomesCurrencyName = defaultCurrency;

    // The sub-reports take over the account filter and no other filter of this report.
    ReportFiltersList additional;
    if (accountsFilter)
        additional.push_back(accountsFilter);
    const qint64 custom = storedValue(ReportDatesPeriod::Custom);
    const qint64 pie = storedValue(ReportChartType::Pie);
    const bool include = includeSheduledTransactions();

    // Top categories.
    for (const bool expenseSide : {true, false}) {
        auto sub = facade->createCompareCategoriesReportForUser(u, expenseSide, facade->getAllCategoriesWithType(expenseSide ? 1 : 2), additional, pie,
                                                                custom, record->fromDate, record->toDate, include);
        computeSubReport(sub);
        auto leaves = sub ? leafGroups(sub->transactionsRootGroup()) : std::vector<TransactionsGroup*>{};
        // Turns an amount round when its sign differs from that of its percentage: -80 with 40
        // becomes 80. Amounts whose signs agree, or where either figure is zero, stay. This has to
        // precede the sort, which puts the largest first.
        if (expenseSide)
            for (auto* g : leaves)
                if (g->groupAmount * g->groupAmountPercent < 0)
                    g->groupAmount = -g->groupAmount;
        sortLargestFirst(leaves);
        auto byCategory = [](const TransactionsGroup& g) { return categoryFullName(g.groupObject()); };
        // Five names are kept for expenses and one for incomes.
        if (expenseSide)
            fillTopList(leaves, 5, byCategory, record->topExpenseCategoriesNamesArray, record->topExpenseCategoriesAmountsArray,
                        record->topExpenseCategoriesPercentsArray);
        else
            fillTopList(leaves, 1, byCategory, record->topIncomeCategoriesNamesArray, record->topIncomeCategoriesAmountsArray,
                        record->topIncomeCategoriesPercentsArray);
        (expenseSide ? record->topExpenseCategoriesCurrencyName : record->topIncomeCategoriesCurrencyName) = sub ? sub->currencyName() : QString();
        // The lists now hold copies, so the tree the leaves point into may go.
        dropSubReport(sub);
    }

    // Payees with a transaction or a scheduled transaction on one of the
    // report's accounts; the account GIDs are bound values of an EXISTS query.
    QVariantList gids;
    for (const QString& g : accountGIDs)
        gids << g;
    const Predicate onAccounts = Predicate::any(QStringLiteral("transactions"), Predicate::in(QStringLiteral("account.GID"), gids)) ||
                                 Predicate::any(QStringLiteral("scheduledTransactions"), Predicate::in(QStringLiteral("account.GID"), gids));
    std::vector<std::shared_ptr<Payee>> payees;
    // Ordered by GID, so the payees reach the sub-report in the same order on each run.
    if (auto* context = managedObjectContext())
        payees = context->fetch<Payee>(FetchRequest(Payee::entityName(), onAccounts, {SortDescriptor(QStringLiteral("GID"))}));
    for (const bool expenseSide : {true, false}) {
        auto sub = facade->createComparePayeesReportForUser(u, expenseSide, payees, additional, pie, custom, record->fromDate, record->toDate, include);
        computeSubReport(sub);
        std::vector<TransactionsGroup*> groups;
        // Takes the groups directly under the root, not the leaves as for categories.
        if (auto subRoot = sub ? sub->transactionsRootGroup() : nullptr)
            for (const auto& g : subRoot->subGroupesArray())
                groups.push_back(g.get());
        // Here every expense amount is turned round first, and the percentage is then made to
        // match it: -50 with -25 becomes 50 with 25, and -50 with 25 becomes 50 with 25 as well.
        // Without this the largest expense would sort last.
        if (expenseSide)
            for (auto* g : groups) {
                g->groupAmount = -g->groupAmount;
                if (g->groupAmount * g->groupAmountPercent < 0)
                    g->groupAmountPercent = -g->groupAmountPercent;
            }
        sortLargestFirst(groups);
        auto byName = [](const TransactionsGroup& g) { return g.groupName; };
        if (expenseSide)
            fillTopList(groups, 5, byName, record->topExpensePayeesNamesArray, record->topExpensePayeesAmountsArray,
                        record->topExpensePayeesPercentsArray);
        else
            fillTopList(groups, 1, byName, record->topIncomePayeeNamesArray, record->topIncomePayeeAmountsArray, record->topIncomePayeePercentsArray);
        (expenseSide ? record->topExpensePayeesCurrencyName : record->topIncomePayeeCurrencyName) = sub ? sub->currencyName() : QString();
        dropSubReport(sub);
    }

    if (totals) {
        // Every status, voided cheques included, on the accounts named.
        const std::set<QString> named(accountGIDs.begin(), accountGIDs.end());
        // Adds up the counts held in the totals, so no transaction is loaded. Unlike totalOf, it
        // pays no heed to an account's display mode.
        auto count = [&](const QString& entity) {
            qint64 n = 0;
            for (const auto& t : *totals)
                if (named.count(t.account->GID()) && values->isKindOf(t.ent, entity))
                    n += t.count;
            return n;
        };
        record->totalIncomeTransactionsCount = count(deposit);
        record->totalExpenseTransactionsCount = count(withdraw);
        record->totalTransferTransactionsCount = count(transferIn);
        record->totalReconcileTransactionsCount = count(reconcile);
        record->totalRefundTransactionsCount = count(refund);
    } else {
        // Without totals each kind is fetched and the list's length taken.
        record->totalIncomeTransactionsCount = qint64(fetch->fetchAllIncomeTransactionsForUser(u, from, to, accountGIDs).size());
        record->totalExpenseTransactionsCount = qint64(fetch->fetchAllExpenseTransactionsForUser(u, from, to, accountGIDs).size());
        record->totalTransferTransactionsCount = qint64(fetch->fetchAllTransferTransactionsForUser(u, from, to, accountGIDs, false).size());
        record->totalReconcileTransactionsCount = qint64(fetch->fetchAllReconcileTransactionsForUser(u, from, to, accountGIDs).size());
        record->totalRefundTransactionsCount = qint64(fetch->fetchAllRefundTransactionsForUser(u, from, to, accountGIDs).size());
    }

    record->currentNetWorthDate = Date::now();
    // Worked out as of now, whatever the report's range.
    record->currentNetWorthAmount = facade->calculateNetWorthWithAccounts(networthAccounts);
    record->netWorthCurrencyName = defaultCurrency;
    // The highest and lowest balance of the run: the first of the highest
    // and the last of the lowest, before or after a transaction.
    struct Extreme {
        double amount = 0;
        OptionalDate date;
        // Tells a balance of zero apart from no balance at all.
        bool set = false;
    };
    Extreme topAfter, topBefore, lowAfter, lowBefore;
    // Strictly higher here, but lower or equal in the next one, is what keeps the first peak and
    // the last low: for 100, 300, 300, 50, 50 the first 300 and the second 50 are kept.
    auto higher = [](Extreme& e, double v, const OptionalDate& d) {
        if (!e.set || v > e.amount)
            e = {v, d, true};
    };
    auto lower = [](Extreme& e, double v, const OptionalDate& d) {
        if (!e.set || v <= e.amount)
            e = {v, d, true};
    };
    // Balances before a transaction are needed too, since the run may open on its peak: going from
    // 500 to 400, only the balance before shows 500.
    walkNetworthRun(*this, from, to, networthAccounts, [&](const auto&, const OptionalDate& date, double before, double after) {
        higher(topAfter, after, date);
        higher(topBefore, before, date);
        lower(lowAfter, after, date);
        lower(lowBefore, before, date);
    });
    // Nothing was walked, so the net worth never moved and today's figure and date serve as both
    // extremes.
    if (!topAfter.set) {
        record->higestNetWorthAmount = record->lowestNetWorthAmount = record->currentNetWorthAmount;
        record->higestNetWorthDate = record->lowestNetWorthDate = record->currentNetWorthDate;
    } else {
        // Equal amounts take the balance before the transaction.
        const Extreme& high = topAfter.amount > topBefore.amount ? topAfter : topBefore;
        record->higestNetWorthAmount = high.amount;
        record->higestNetWorthDate = high.date;
        const Extreme& low = lowBefore.amount <= lowAfter.amount ? lowBefore : lowAfter;
        record->lowestNetWorthAmount = low.amount;
        record->lowestNetWorthDate = low.date;
    }
    logMessage("General", LogLevel::Info, "\tStatistics networth report higest date='%@' value='%6.3f'",
               record->higestNetWorthDate ? DateHelper::dateToString(*record->higestNetWorthDate) : QString(), record->higestNetWorthAmount);
    logMessage("General", LogLevel::Info, "\tStatistics networth report lowest date='%@' value='%6.3f'",
               record->lowestNetWorthDate ? DateHelper::dateToString(*record->lowestNetWorthDate) : QString(), record->lowestNetWorthAmount);

    record->millionaireDate = std::nullopt;
    record->millionaireFlags = 1;
    record->dataArray = std::nullopt;
    record->dataArrayPopulated = true;
    auto finalRoot = TransactionsGroup::groupWithName(QString(), {});
    finalRoot->setGroupObject(record);
    setTransactionsRootGroup(finalRoot);
    // This report has no chart, so one from an earlier computation must not stay.
    setChartViewData(nullptr);
}

void CustomReport::generatePredefinedProfitAndLossReport()
{
    const FiltersList filters = filtersArray();
    // The first category filter gives the expense categories and the last one the income
    // categories. A report with a single such filter uses it for both sides.
    std::shared_ptr<TransactionsFilterByCategories> first, last;
    for (const auto& f : filters)
        if (auto c = std::dynamic_pointer_cast<TransactionsFilterByCategories>(f)) {
            c->setUser(user());
            if (!first)
                first = c;
            last = c;
        }
    const auto expenseCategories = first ? first->userFilterObjectsArray().value_or(std::vector<ObjectPtr>{}) : std::vector<ObjectPtr>{};
    const auto incomeCategories = last ? last->userFilterObjectsArray().value_or(std::vector<ObjectPtr>{}) : std::vector<ObjectPtr>{};
    // The first two filters are the sides themselves; the rest narrow both. The size test keeps
    // the range from starting past the end.
    const ReportFiltersList additional = filters.size() > 2 ? ReportFiltersList(filters.begin() + 2, filters.end()) : ReportFiltersList{};
    auto facade = quietFacade(*this);
    const QString currency = currencyName();
    // Both sides read the same saved rows, once.
    const auto values = ReportRows::readForReport(*this, ReportRows::Use::Listed);
    // Lives to the end of the method, so it covers both calls of the side helper.
    std::optional<ReportRows::SharedRead> sharedRead;
    if (values)
        sharedRead.emplace(*this, values);

    auto side = [&](bool expense) {
        auto sub = facade->createCompareCategoriesReportForUser(user(), expense, expense ? expenseCategories : incomeCategories, additional, 0,
                                                                predefinedDatesPeriod(), fromDate(), toDate(), includeSheduledTransactions());
        computeSubReport(sub);
        // This shared pointer keeps the tree alive after the sub-report is dropped below.
        TransactionsGroupPtr tree = sub ? sub->transactionsRootGroup() : nullptr;
        // Takes out groups that have neither rows nor subgroups, so categories without
        // transactions do not appear.
        if (tree)
            tree->filterSubGroupsRecursiveUsingBlock([](TransactionsGroup& g) { return g.hasRows() || !g.subGroupesArray().empty(); });
        dropSubReport(sub);
        return tree;
    };
    auto incomeTree = side(false);
    auto expenseTree = side(true);

    auto root = TransactionsGroup::groupWithName(QString(), {});
    std::vector<TransactionsGroupPtr> rows;
    // Each side is laid out as a heading, its top categories, a total and an empty spacer row. The
    // frame is there even when a side has no tree, with a total of zero.
    rows.push_back(frameRow(LSTR(QStringLiteral("BTN_INCOMES")), 1));
    double incomeTotal = 0;
    if (incomeTree) {
        incomeTree->enumerateGroupsRecursiveUsingBlock(keepFirstTwoValues);
        // The total is the amount of the tree's own root; only the groups below it become rows.
        incomeTotal = incomeTree->groupAmount;
        const auto top = incomeTree->subGroupesArray();
        rows.insert(rows.end(), top.begin(), top.end());
    }
    rows.push_back(totalRow(LSTR(QStringLiteral("LBL_TOTAL_INCOMES")), incomeTotal, 100, currency));
    rows.push_back(frameRow(QString(), 1));
    rows.push_back(frameRow(LSTR(QStringLiteral("BTN_EXPENSES")), 1));
    double expenseTotal = 0;
    if (expenseTree) {
        // A zero expense shows as a hair below zero, so it reads as an expense.
        expenseTree->enumerateGroupsRecursiveUsingBlock([](TransactionsGroup& g) {
            // The walk visits the tree's root as well, which is why leafGroups has to leave it
            // out. An expense total of zero therefore becomes -0.00001 too, and the total must be
            // read after this walk.
            if (g.groupAmount == 0)
                g.groupAmount = -0.00001;
            keepFirstTwoValues(g);
        });
        expenseTotal = expenseTree->groupAmount;
        const auto top = expenseTree->subGroupesArray();
        rows.insert(rows.end(), top.begin(), top.end());
    }
    // The percentages of the two totals are fixed, 100 for incomes and -100 for expenses, so the
    // sign tells the sides apart.
    rows.push_back(totalRow(LSTR(QStringLiteral("LBL_TOTAL_EXPENSES")), expenseTotal, -100, currency));
    rows.push_back(frameRow(QString(), 1));
    root->setSubGroupesArray(std::move(rows));
    // Expenses carry a minus sign, so adding gives the profit: 3000 and -1800 make 1200.
    root->groupAmount = incomeTotal + expenseTotal;
    // Done once all rows hang under the root, so the frame rows and both trees are reached.
    // Colours are cleared, and groups that have rows of their own start collapsed.
    root->enumerateGroupsRecursiveUsingBlock([](TransactionsGroup& g) {
        g.groupColor = QColor();
        g.setIsCollaped(g.hasRows());
    });
    setTransactionsRootGroup(root);
    setChartViewData(nullptr);
}
