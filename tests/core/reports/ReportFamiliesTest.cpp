// Every report family computed through the background road on one small
// book in a real store: two currencies, an investment account, a transfer
// between report accounts at its own rate, budgets of three period kinds,
// payees, tags, splits and a repeating scheduled expense. Each predefined
// type and each custom main data is compared with a golden dump beside this
// test; the figures the rules fix are also checked one by one below.
//
// TALLORA_UPDATE_REPORT_GOLDENS=1 rewrites the golden files instead of
// comparing; a rewritten file is read and checked by hand before it is kept.
#include "core/foundation/CurrencyConverter.h"
#include "core/foundation/DateHelper.h"
#include "core/foundation/DateTestSupport.h"
#include "core/foundation/FSHelper.h"
#include "core/model/DataAccessor.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/InvestmentEntities.h"
#include "core/investments/InvestmentTransactionDTO.h"
#include "core/investments/InvestmentsService.h"
#include "core/investments/StocksHelper.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AppSettings.h"
#include "core/model/Category.h"
#include "core/model/FetchHelper.h"
#include "core/model/Payee.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/Tag.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "core/model/Budget.h"
#include "core/planning/FacadeBudgets.h"
#include "core/model/ScheduledTransactionHandler.h"
#include "core/planning/TalloraManagerST.h"
#include "core/reports/CustomReport.h"
#include "core/reports/ReportBackgroundComputation.h"
#include "core/reports/ReportRows.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/KeyedArchive.h"
#include "core/foundation/Logging.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"

#include "ReportDump.h"
#include "KnownRates.h"
#include "support/FacadeFixture.h"
#include "support/StoreChecks.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <gtest/gtest.h>

namespace {

// Builds a moment in the current calendar. The hour defaults to noon, so a row dated by its day
// alone stands clear of the midnights that bound periods, while range ends and budget starts pass
// hour 0. The parts must name a real date, because the optional result is dereferenced unchecked.
Date day(int y, int m, int d, int hour = 12)
{
    DateComponents c;
    c.year = y;
    c.month = m;
    c.day = d;
    c.hour = hour;
    c.minute = 0;
    c.second = 0;
    return *Calendar::currentCalendar()->dateFromComponents(c);
}

// The period kind under which a report takes the from and to dates handed to it, so results do not
// depend on the day the tests run.
const qint64 kCustom = storedValue(ReportDatesPeriod::Custom);

// gtest makes one fixture object per test, and each SetUp builds the book afresh in new folders,
// so no test sees another's rows. The figures asserted further down and the golden dumps all
// follow from buildBook: an amount or date changed there changes both.
class ReportFamiliesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before anything is dated or named: month names such as "Jan, 2025" and the midnights
        // that bound periods follow from the region and time zone.
        region = std::make_unique<ScopedRegion>(QStringLiteral("en_US"), QStringLiteral("UTC"));
        // Both storage locations are set to fresh folders before the shared manager is first asked
        // for, so the store starts empty and no setting is carried over from an earlier run.
        const QString data = testsupport::freshFolder("families-data");
        FSHelper::setApplicationDataDirectory(data);
        UserDefaults::setStorageDirectory(testsupport::freshFolder("families-defaults"));
        // One helper serves both as the default and inside the investments service, so that
        // holdings are priced from the same source on either path.
        quotes = StocksHelper::create(data);
        StocksHelper::setDefaultHelper(quotes);
        FacadeSubsystems::setInvestments(std::make_shared<InvestmentsService>(quotes));
        // The budgets' "now" is the facade's clock.
        auto clock = std::make_shared<ManualClock>();
        // 20 March leaves the scheduled rent of 3 March overdue and puts the report's end, 1
        // April, in the future. The clock is handed over before sharedManager is called.
        clock->setStartDate(day(2025, 3, 20));
        TalloraManager::setClockForSharedManager(clock);
        facade = TalloraManager::sharedManager();
        // Fixes the exchange rates. The expected figures rest on one euro being worth two dollars:
        // 14 euros count as 28 dollars and 90 euros as 180.
        report_test::useKnownRates();
        user = facade->getUser();
        user->appSettings()->setDefaultCurrency(QStringLiteral("USD"));
        buildBook();
        // An assertion that fails inside buildBook returns from buildBook alone, so this line
        // still runs; gtest then skips the test body because SetUp has recorded a fatal failure.
        ASSERT_TRUE(facade->saveData());
    }
    void TearDown() override
    {
        // A computation still under way would work on a store that is about to be closed, so the
        // background is drained first. EXPECT is used rather than ASSERT so that the rest of the
        // cleanup runs even after a timeout.
        EXPECT_TRUE(ReportBackgroundComputation::waitUntilIdle(10000));
        // The pointers to the user and the accounts are let go before the facade that holds their
        // store is stopped.
        user.reset();
        cash.reset();
        euro.reset();
        broker.reset();
        testsupport::stopSharedFacade();
        // The quotes helper and the valuation are static, so they outlive the fixture object and
        // would otherwise reach the next test.
        StocksHelper::setDefaultHelper(nullptr);
        InvestmentAccount::setHoldingsValuation(nullptr);
        // Given up last, so the region holds for everything the shutdown does.
        region.reset();
    }

    // Makes a cash account with an opening balance in its own currency. The random book's bank is
    // made by the same facade call but with display mode 0, which is why it does not go through
    // this helper.
    std::shared_ptr<TLAccount> account(const QString& name, const QString& currency, double opening)
    {
        // Display mode 1: uncleared transactions count in reports.
        return facade->createCashAccountForUser(user, name, QString(), opening, currency, 1, -1, false, false, {}, true, QString(), {}, std::nullopt, false);
    }
    // Adds an uncleared withdrawal. The amount is positive and in the account's own currency, and
    // cats and money run in parallel, one share per category; both empty make an uncategorised
    // expense. A failed assertion returns from this helper alone, so a caller that loops has to
    // check HasFatalFailure itself.
    void expense(const std::shared_ptr<TLAccount>& a, double amount, const Date& date, const std::vector<std::shared_ptr<TLCategory>>& cats,
                 const std::vector<double>& money, const QString& payee, const QStringList& tags)
    {
        ASSERT_TRUE(facade->createWithdrawTransactionForAccount(a, QString(), QStringLiteral("x"), payee, a->currencyName(), amount, 1.0, amount, 0, date,
                                                                cats, money, QString(), {}, QString(), tags, QString()));
    }

    void buildBook()
    {
        // Opening balances of 500 dollars and no euros, with the broker's 100, make the net worth
        // of 600 at the start of the period that the statistics test counts from.
        cash = account(QStringLiteral("Cash"), QStringLiteral("USD"), 500);
        euro = account(QStringLiteral("Euro"), QStringLiteral("EUR"), 0);
        // Opened a month before the report range, so its 100 comes into the reports as a balance
        // carried in and its opening row lies outside the period.
        broker = facade->createInvestmentAccountForUser(user, QStringLiteral("Broker"), QString(), 100, day(2024, 12, 1), QStringLiteral("USD"), -1,
                                                        true, false, true, QString(), {});
        ASSERT_TRUE(cash && euro && broker);
        food = facade->createCategoryForUser(user, QStringLiteral("Food"), QString(), nullptr, 1);
        // A child of Food, so reports show whether a child's amount is kept under its own name:
        // the euro expense puts 10 on the parent and 4 on the child, and the two are expected
        // apart.
        groceries = facade->createCategoryForUser(user, QStringLiteral("Groceries"), QString(), food, 1);
        rent = facade->createCategoryForUser(user, QStringLiteral("Rent"), QString(), nullptr, 1);
        salary = facade->createCategoryForUser(user, QStringLiteral("Salary"), QString(), nullptr, 2);

        auto budgets = FacadeBudgets::shared();
        ASSERT_TRUE(budgets);
        // One set of fields is changed and used again for all three budgets, so whatever is not
        // assigned anew carries over from the budget before.
        BudgetFields f;
        f.currencyName = QStringLiteral("USD");
        f.name = QStringLiteral("Food budget");
        f.balance = 200;
        // Watching both accounts lets this budget count the groceries paid in dollars in January
        // (30) and the euro expense in February (28 dollars).
        f.accountsToMonitor = {cash, euro};
        f.categoriesToMonitor = {food, groceries};
        f.startDate = day(2025, 1, 1, 0);
        // A duration of 1 with this unit gives monthly periods; the test of budget periods checks
        // the same pair on a budget that starts on the 15th.
        f.duration = 1;
        f.durationUnits = 8;
        foodBudget = budgets->createRepeatableBudgetForUser(user, f);
        f.name = QStringLiteral("Rent budget");
        f.balance = 100;
        f.accountsToMonitor = {cash};
        f.categoriesToMonitor = {rent};
        // The start lies five days into the report range and the length is not a month, so this
        // budget's periods do not line up with the calendar months of the food budget.
        f.startDate = day(2025, 1, 6, 0);
        f.duration = 14;
        f.durationUnits = 16;
        rentBudget = budgets->createRepeatableBudgetForUser(user, f);
        // Takes over the cash account and the rent category from the budget before it. It has an
        // end date and is made by the call for budgets that do not repeat, so it covers March
        // alone.
        f.name = QStringLiteral("Trip");
        f.balance = 300;
        f.startDate = day(2025, 3, 1, 0);
        f.endDate = day(2025, 3, 31, 0);
        trip = budgets->createBudgetForUser(user, f);
        ASSERT_TRUE(foodBudget && rentBudget && trip);

        // A split of one expense: 30 to groceries and 70 to rent. Category reports see the two
        // shares, while payee and tag reports see the whole 100.
        expense(cash, 100, day(2025, 1, 10), {groceries, rent}, {30, 70}, QStringLiteral("Landlord"), {QStringLiteral("home")});
        // The two tags make this row count once under each, so tag totals add up to more than was
        // spent. In dollars it is worth 28, of which 20 go to Food and 8 to Groceries.
        expense(euro, 14, day(2025, 2, 5), {food, groceries}, {10, 4}, QStringLiteral("Grocer"), {QStringLiteral("home"), QStringLiteral("work")});
        // No category and no tag: this row is what the uncategorised column and slice have to
        // show, and it is left out of the tag reports.
        expense(cash, 5, day(2025, 2, 10), {}, {}, QStringLiteral("Grocer"), {});
        // The one income of the book, on the side of the month opposite to no other deposit, so
        // income totals are expected to be exactly 1000.
        ASSERT_TRUE(facade->createDepositTransactionForAccount(cash, QString(), QStringLiteral("Pay"), QStringLiteral("Employer"), QStringLiteral("USD"),
                                                               1.0, 1000, 1000, 0, day(2025, 1, 15), {salary}, {1000}, QString(), {}, QString(),
                                                               {QStringLiteral("work")}, QString()));
        // 200 dollars bought 90 euros: at today's rate they are worth 180 dollars.
        ASSERT_TRUE(facade->createTransferTransactionFromAccount(cash, euro, QStringLiteral("Move"), QString(), 200, 0.45, 0, day(2025, 2, 1),
                                                                 day(2025, 2, 1), {}, {}, QString(), {}, QString(), {}));
        // Costs 50, leaving 50 in cash beside shares worth 50: the broker's worth stays at 100
        // after the purchase.
        ASSERT_TRUE(facade->buyInvestmentsShares(broker, QString(), QStringLiteral("Buy"), QString(), QString(), QString(), day(2025, 1, 20),
                                                 QStringLiteral("ACME"), 10, 5, 0));
        // Brings in 24, so the cash ends at 74 with 6 shares left.
        ASSERT_TRUE(facade->sellInvestmentsShares(broker, QString(), QStringLiteral("Sell"), QString(), QString(), QString(), day(2025, 2, 20),
                                                  QStringLiteral("ACME"), 4, 6, 0));
        auto holding = broker->investmentHoldingForSymbol(QStringLiteral("ACME"));
        ASSERT_TRUE(holding);
        // The price is set by hand to differ from both trade prices, which shows which one a
        // report uses: the 6 shares left are worth 42 at this price and 36 at the price of the
        // sale.
        holding->setPricePerShare(7);

        // A monthly rent that starts on 3 March at noon and is never executed here. Forecast
        // reports therefore project it from March on, the overdue one included.
        ScheduledTransactionFields s;
        s.account = cash;
        s.isRepeatable = true;
        s.executeDate = day(2025, 3, 3);
        s.duration = 1;
        s.durationUnits = 8;
        s.desc = QStringLiteral("Rent");
        s.categories = {rent};
        // Scheduled amounts carry their sign, unlike the amounts handed to the facade's withdraw
        // call, and the share of the one category equals the whole amount.
        s.categoriesMoney = {-50};
        s.amount = -50;
        s.currencyName = QStringLiteral("USD");
        ASSERT_TRUE(TalloraManagerST::shared()->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, s));
    }

    // The none category stands for expenses without any category; left out, the 5 dollars of 10
    // February would drop from the category reports.
    std::vector<ObjectPtr> expenseCategories() { return {food, groceries, rent, CategoryFake::noneCategory()}; }
    std::vector<std::shared_ptr<Payee>> payees() { return user->payeesSortedArray(); }
    std::vector<std::shared_ptr<Tag>> tags() { return user->tagsArray(); }
    // Asked again each time a case is made, so accounts put in moreAccounts by a derived test take
    // part in the cases of the base fixture too.
    std::vector<std::shared_ptr<TLAccount>> accounts()
    {
        std::vector<std::shared_ptr<TLAccount>> all{cash, euro, broker};
        all.insert(all.end(), moreAccounts.begin(), moreAccounts.end());
        return all;
    }

    // Makes a report from bare stored numbers, for combinations that the predefined create calls
    // do not offer. The dates are the fixture's range; a test that needs another range uses the
    // facade's create calls directly.
    std::shared_ptr<CustomReport> custom(qint64 main, FiltersList filters, qint64 chart, qint64 breakdown)
    {
        CustomReportFields f;
        f.user = user;
        f.mainDataType = main;
        f.filters = std::move(filters);
        f.chartType = chart;
        f.chartBreakPeriod = breakdown;
        f.predefinedDatesPeriod = kCustom;
        f.fromDate = from;
        f.toDate = to;
        return facade->createReportForUser(f);
    }
    // Makes a filter of kind F that names the objects by their GIDs. T is deduced from the vector,
    // so a braced list has to be written as std::vector{...} for the call to compile. An empty
    // vector gives a filter with no objects.
    template <typename F, typename T>
    static TransactionsFilterPtr filterOf(const std::vector<std::shared_ptr<T>>& objects)
    {
        QVariantList gids;
        for (const auto& o : objects)
            gids << o->GID();
        auto f = TransactionsFilter::transactionFilter<F>();
        f->setFilterObjectsArray(gids);
        return f;
    }

    // Computes through the background road and waits for the hand-over.
    void compute(const std::shared_ptr<CustomReport>& report)
    {
        // A failed assertion here or below ends compute alone, and the caller goes on. That is why
        // the tests look at the report's state before they read its groups or chart.
        ASSERT_TRUE(report);
        facade->calculateDataForReportAsync(report);
        // The computation runs in the background, so nothing may be read before this returns. A
        // report that ends in failure also comes back to idle, and the wait does not tell the two
        // apart.
        ASSERT_TRUE(ReportBackgroundComputation::waitUntilIdle(30000));
        testsupport::spinFor(std::chrono::milliseconds(5));
    }
    // Each report computed on the object road and from the rows' values:
    // the same state, dump, rows (every field) and chart series.
    template <typename Cases>
    void expectBothRoadsAgree(const Cases& cases);
    // Finds a direct subgroup by its shown name. With equal names the first one wins, and without
    // a match the result is null.
    static TransactionsGroupPtr child(const TransactionsGroupPtr& g, const QString& name)
    {
        for (const auto& c : g->subGroupesArray())
            if (c->groupName == name)
                return c;
        return nullptr;
    }
    // The context of the facade, in which the tests count stored rows, look for unsaved changes
    // and roll back.
    ManagedObjectContext& context() { return *facade->dataAccessor()->managedObjectContext(); }

    using Make = std::function<std::shared_ptr<CustomReport>()>;
    // Every predefined type and every custom main data, by golden file name.
    std::vector<std::pair<const char*, Make>> reportCases()
    {
        // The entries returned below are factories rather than reports: nothing is created in the
        // store until one is called, and each call creates a new report. The comparison of the two
        // roads needs this, since it makes each case twice.
        const qint64 months = storedValue(ReportBreakdown::Month);
        return {
            {"01_account_balance", [&] { return facade->createAccountBalanceReportForUser(user, accounts(), kCustom, from, to, false); }},
            {"02_forecast", [&] { return facade->createForecastReportForUser(user, {cash}, kCustom, from, to, true); }},
            {"03_networth", [&] { return facade->createNetworthReportForUser(user, kCustom, from, to, false); }},
            {"04_trends", [&] { return facade->createTrendsReportForUser(user, {cash, euro}, months, kCustom, from, to, false); }},
            {"05_budget_balance", [&] { return facade->createBudgetBalanceReportForUser(user, foodBudget, kCustom, from, to, false); }},
            {"06_compare_budgets", [&] { return facade->createCompareBudgetsReportForUser(user, {foodBudget, rentBudget}, kCustom, from, to, false); }},
            {"07_compare_categories", [&] { return facade->createCompareCategoriesReportForUser(user, true, expenseCategories(), {}, 4, kCustom, from, to, false); }},
            {"08_compare_payees", [&] { return facade->createComparePayeesReportForUser(user, true, payees(), {}, 4, kCustom, from, to, false); }},
            {"09_statistics", [&] { return facade->createStatisticsReportForUser(user, accounts(), kCustom, from, to, false); }},
            {"10_categories_drilldown",
             [&] { return facade->createCategoriesDrilldownReportForUser(user, true, expenseCategories(), {}, kCustom, from, to, false); }},
            {"11_categories_over_time",
             [&] { return facade->createCategoriesOverTimeReportForUser(user, true, expenseCategories(), {}, months, kCustom, from, to, false); }},
            {"12_payees_over_time", [&] { return facade->createPayeesOverTimeReportForUser(user, true, payees(), {}, months, kCustom, from, to, false); }},
            {"13_profit_and_loss",
             [&] { return facade->createProfitAndLossReportForUser(user, expenseCategories(), {salary}, {}, kCustom, from, to, false); }},
            {"14_compare_tags", [&] { return facade->createCompareTagsReportForUser(user, true, tags(), {}, 2, kCustom, from, to, false); }},
            {"15_tags_over_time", [&] { return facade->createTagsOverTimeReportForUser(user, true, tags(), {}, months, kCustom, from, to, false); }},
            {"16_categories_over_time_sheet",
             [&] { return facade->createCategoriesOverTimeSpreadsheetReportForUser(user, true, expenseCategories(), {}, months, kCustom, from, to, false); }},
            {"17_payees_over_time_sheet",
             [&] { return facade->createPayeesOverTimeSpreadsheetReportForUser(user, true, payees(), {}, months, kCustom, from, to, false); }},
            {"18_tags_over_time_sheet", [&] { return facade->createTagsOverTimeSpreadsheetReportForUser(user, true, tags(), {}, months, kCustom, from, to, false); }},
            {"19_payees_over_categories_sheet",
             [&] { return facade->createPayeesOverCategoriesSpreadsheetReportForUser(user, true, payees(), expenseCategories(), {}, kCustom, from, to, false); }},
            {"20_categories_over_tags_sheet",
             [&] { return facade->createCategoriesOverTagsSpreadsheetReportForUser(user, true, expenseCategories(), tags(), {}, kCustom, from, to, false); }},
            {"21_payees_over_tags_sheet",
             [&] { return facade->createPayeesOverTagsSpreadsheetReportForUser(user, true, payees(), tags(), {}, kCustom, from, to, false); }},
            {"custom_001_accounts_bar", [&] { return custom(1, {filterOf<TransactionsFilterByAccounts>(accounts())}, 2, storedValue(ReportBreakdown::Quarter)); }},
            {"custom_002_budgets_side_by_side",
             [&] { return custom(2, {filterOf<TransactionsFilterByBudgets>(std::vector{foodBudget, rentBudget, trip})}, 2, months); }},
            {"custom_002_budgets_over_periods",
             [&] { return custom(2, {filterOf<TransactionsFilterByBudgets>(std::vector{rentBudget, foodBudget})}, 2, storedValue(ReportBreakdown::BudgetPeriod)); }},
            {"custom_004_expense_categories", [&] {
                 // This report is made for its filters alone and is not computed: the compare call
                 // builds the category filter, none category included, and the custom report takes
                 // it over.
                 auto c = facade->createCompareCategoriesReportForUser(user, true, expenseCategories(), {}, 2, kCustom, from, to, false);
                 return custom(4, c->filtersArray(), 2, 0);
             }},
            {"custom_008_income_categories", [&] {
                 // The same borrowing of filters for the income side, chosen by the false
                 // argument.
                 auto c = facade->createCompareCategoriesReportForUser(user, false, {salary}, {}, 4, kCustom, from, to, false);
                 return custom(8, c->filtersArray(), 4, 0);
             }},
            {"custom_016_expense_payees", [&] { return custom(16, {filterOf<TransactionsFilterByPayees>(payees())}, 2, 0); }},
            {"custom_032_income_payees", [&] { return custom(32, {filterOf<TransactionsFilterByPayees>(payees())}, 4, 0); }},
            {"custom_064_expense_tags_over_weeks", [&] { return custom(64, {filterOf<TransactionsFilterByTags>(tags())}, 2, storedValue(ReportBreakdown::Week)); }},
            {"custom_128_income_tags", [&] { return custom(128, {filterOf<TransactionsFilterByTags>(tags())}, 4, 0); }},
            {"custom_256_tags_over_payees_sheet", [&] {
                 // Borrowed for its two filters, payees first and tags second.
                 auto c = facade->createPayeesOverTagsSpreadsheetReportForUser(user, true, payees(), tags(), {}, kCustom, from, to, false);
                 auto filters = c->filtersArray();
                 // The order of the filters decides which one gives the rows and which the columns
                 // of the sheet, so exchanging the first two turns payees over tags into tags over
                 // payees.
                 std::swap(filters[0], filters[1]);
                 return custom(256, filters, 2, 0);
             }},
            {"custom_512_income_by_quarter_sheet", [&] {
                 // Made on the income side by quarter, and used for its filters only.
                 auto c = facade->createPayeesOverTimeSpreadsheetReportForUser(user, false, payees(), {}, storedValue(ReportBreakdown::Quarter), kCustom, from, to,
                                                                               false);
                 return custom(512, c->filtersArray(), 2, 0);
             }},
        };
    }

    // Computes every case and compares it with its golden dump (prefix + name).
    void expectGoldenDumps(const QString& prefix)
    {
        // Any other value, or none at all, means comparing. When rewriting, no comparison is made,
        // so a passing run says nothing about the figures.
        const bool update = qEnvironmentVariableIntValue("TALLORA_UPDATE_REPORT_GOLDENS") == 1;
        const QString folder = QStringLiteral(TALLORA_TEST_DATA_DIR "/golden/");
        // Needed when the folder does not exist yet and the files are being written for the first
        // time.
        QDir().mkpath(folder);
        // The assertions inside this function object return from it alone, so one absent or
        // differing file does not keep the cases after it from being checked.
        forEveryComputedCase([&](const char* name, const std::shared_ptr<CustomReport>& report) {
            const QByteArray text = report_dump::dump(*report);
            // The case name is the file name, so renaming a case needs its file renamed as well,
            // once per prefix in use.
            QFile file(folder + prefix + QLatin1String(name) + QStringLiteral(".json"));
            if (update) {
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                file.write(text);
                return;
            }
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "no golden dump " << file.fileName().toStdString();
            // Compared as strings so that gtest prints readable text when they differ. The file is
            // opened without text mode, so line endings count too.
            EXPECT_EQ(QString::fromUtf8(text), QString::fromUtf8(file.readAll()));
        });
    }

    // Makes and computes every case, then gives it to check.
    void forEveryComputedCase(const std::function<void(const char* name, const std::shared_ptr<CustomReport>& report)>& check)
    {
        // Runs the cases in the order of the list, within one book. A case that does not end in
        // PopulateDone ends the loop, and the cases after it are not run.
        for (const auto& [name, make] : reportCases()) {
            // Puts the case name into the message of any failure below, which otherwise shows just
            // the shared helper's line.
            SCOPED_TRACE(name);
            auto report = make();
            compute(report);
            ASSERT_EQ(report->state(), int(ReportState::PopulateDone));
            check(name, report);
        }
    }

    std::unique_ptr<ScopedRegion> region;
    // Held here as well as by the static default slot, which TearDown sets to null.
    std::shared_ptr<StocksHelper> quotes;
    // Not owned: it points at the shared manager, which TearDown stops.
    TalloraManager* facade = nullptr;
    std::shared_ptr<User> user;
    std::shared_ptr<TLAccount> cash, euro;
    std::shared_ptr<InvestmentAccount> broker;
    std::shared_ptr<TLCategory> food, groceries, rent, salary;
    std::shared_ptr<Budget> foodBudget, rentBudget, trip;
    // Empty in the base fixture; the random book puts its bank account here, and accounts()
    // appends it after the three of the book.
    std::vector<std::shared_ptr<TLAccount>> moreAccounts;
    // The range starts at midnight and ends at the midnight after its last full day, so monthly
    // reports split it into exactly January, February and March.
    const Date from = day(2025, 1, 1, 0);
    const Date to = day(2025, 4, 1, 0);
};

// With an empty prefix, the file names are the bare case names. The random books add their own
// prefixes and so keep separate files for the same cases.
TEST_F(ReportFamiliesTest, EveryReportKindComputesToItsGoldenDump)
{
    expectGoldenDumps(QString());
}

// Computed again, every kind gives the results of its first computation;
// with another sorting kind chosen in between, the results the first
// computation gives sorted by it on the spot.
TEST_F(ReportFamiliesTest, EveryReportKindComputedAgainKeepsItsResultsAndSorting)
{
    forEveryComputedCase([&](const char*, const std::shared_ptr<CustomReport>& report) {
        // Taken before the second computation, which replaces the groups and the chart that the
        // dump is made from.
        const QByteArray first = report_dump::dump(*report);
        compute(report);
        EXPECT_EQ(QString::fromUtf8(report_dump::dump(*report)), QString::fromUtf8(first)) << "computed again";
        // Goes through each sorting kind the report offers, one after another on the same report,
        // so each round starts from the order the round before it left.
        QStringList kinds = report->supportedGroupSortingAttributes();
        std::reverse(kinds.begin(), kinds.end());
        for (const QString& kind : kinds) {
            SCOPED_TRACE(kind.toStdString());
            // Sorts the results already shown, without computing. The dump taken next is the
            // reference that the computation after it has to reproduce.
            report->setReportSortingType(kind);
            const QByteArray sorted = report_dump::dump(*report);
            compute(report);
            ASSERT_EQ(report->state(), int(ReportState::PopulateDone));
            // The chosen kind has to survive the computation; were it reset, the dumps could still
            // agree by chance on a short list.
            EXPECT_EQ(report->reportSortingType(), std::optional<QString>(kind));
            EXPECT_EQ(QString::fromUtf8(report_dump::dump(*report)), QString::fromUtf8(sorted));
        }
    });
}

// A few hundred seeded random rows on top of the book: splits, uncategorised
// rows, transfers between shown accounts, payees and tags, rows around the
// range's ends, cleared rows on an account that counts only those, voided
// cheques. On each seed's book every report kind keeps the dump the row by
// row engine computed, to the cent.
struct RandomBook {
    // Starts the generator, so one seed stands for one fixed book, and also names the test
    // instance.
    unsigned seed;
    // Put before the case name to find this seed's golden files.
    const char* prefix;
};

// Runs each of its tests once per seed. SetUp is inherited, so the small book is already saved
// when a test adds the random rows.
class ReportRandomBookTest : public ReportFamiliesTest, public ::testing::WithParamInterface<RandomBook> {
protected:
    // Adds the seed's random rows (and a bank account) to the book.
    void addRandomRows(unsigned seed)
    {
        // Display mode 0 makes this the account on which uncleared rows do not count, against mode
        // 1 for cash and euro. It shares the dollar with cash, so transfers between the two need
        // no exchange.
        auto bank = facade->createCashAccountForUser(user, QStringLiteral("Bank"), QString(), 250, QStringLiteral("USD"), 0, -1, false, false, {}, true,
                                                     QString(), {}, std::nullopt, false);
        ASSERT_TRUE(bank);
        // From here on accounts(), and with it the cases of the base fixture, include the bank.
        moreAccounts = {bank};
        // The broker gets no random rows. The transfer step below relies on this list holding
        // exactly three accounts.
        const std::vector<std::shared_ptr<TLAccount>> booked{cash, euro, bank};
        const std::vector<std::shared_ptr<TLCategory>> spending{food, groceries, rent};
        const QStringList payeeNames{QStringLiteral("Landlord"), QStringLiteral("Grocer"), QStringLiteral("Cafe"), QStringLiteral("Garage"),
                                     QStringLiteral("Employer"), QString()};
        const QStringList tagNames{QStringLiteral("home"), QStringLiteral("work"), QStringLiteral("trip"), QStringLiteral("fun")};
        // The standard fixes the output of mt19937 for a given seed but not that of the library's
        // distributions. Taking plain remainders of its output therefore gives the same book on
        // each platform, as the golden files need.
        std::mt19937 random(seed);
        // Gives a number from 0 to n - 1; n must not be 0.
        auto pick = [&random](size_t n) { return size_t(random() % n); };
        // The range is widened by ten days, five on each side, so some rows fall just outside it
        // and the reports have to leave them out.
        const double span = to.timeIntervalSince1970() - from.timeIntervalSince1970() + 10 * 86400.0;
        // The draws are taken in a fixed order, and how many depends on the kind of row. One draw
        // added, removed or moved shifts all that follow, and with them the golden dumps of each
        // seed.
        for (int i = 0; i < 240; ++i) {
            // A whole number of hours after the moment five days before the range. The 90 days of
            // the range plus 10 make 2400 hours, so offsets run from 0 to 2399, and two rows may
            // share a moment.
            const Date when(from.timeIntervalSince1970() - 5 * 86400.0 + double(random() % quint32(span / 3600)) * 3600);
            const auto& account = booked[pick(booked.size())];
            // From 0.01 to 300.00 in whole cents, never zero.
            const double amount = double(1 + pick(30000)) / 100;
            QStringList tags;
            // Each tag is drawn on its own with one chance in three, so a row carries from none to
            // all four.
            for (const auto& t : tagNames)
                if (pick(3) == 0)
                    tags << t;
            // One of the six names is null, which gives rows without a payee.
            const QString payee = payeeNames[pick(size_t(payeeNames.size()))];
            std::shared_ptr<Transaction> made;
            // Out of ten values, 0 to 5 make an expense, 6 and 7 an income, and 8 and 9 a
            // transfer.
            const size_t kind = pick(10);
            if (kind < 6) {
                std::vector<std::shared_ptr<TLCategory>> cats;
                std::vector<double> money;
                // No line, one or two. No line makes an uncategorised expense; two lines may draw
                // the same category twice.
                const size_t lines = pick(3);
                double left = amount;
                for (size_t l = 0; l < lines; ++l) {
                    cats.push_back(spending[pick(spending.size())]);
                    // The last line takes all that is left, so the shares add up to the amount
                    // whatever the rounding did. For 10.25 in two lines, the first gets
                    // round(512.5) / 100 = 5.13 and the second 5.12.
                    const double share = l + 1 == lines ? left : std::round(left * 50) / 100;
                    money.push_back(share);
                    left -= share;
                }
                made = facade->createWithdrawTransactionForAccount(account, QString(), QStringLiteral("e%1").arg(i), payee, account->currencyName(), amount,
                                                                  1.0, amount, 0, when, cats, money, QString(), {}, QString(), tags, QString());
            } else if (kind < 8) {
                // Half of the incomes go to Salary and the other half stay uncategorised.
                const bool paid = pick(2) == 0;
                made = facade->createDepositTransactionForAccount(account, QString(), QStringLiteral("d%1").arg(i), payee, account->currencyName(), 1.0, amount,
                                                                 amount, 0, when, paid ? std::vector{salary} : std::vector<std::shared_ptr<TLCategory>>{},
                                                                 paid ? std::vector{amount} : std::vector<double>{}, QString(), {}, QString(), tags, QString());
            } else {
                // Steps one or two places on from the account's own place, round the list of
                // three, so the other account is never the same one. From place 2, a step of two
                // gives (2 + 1 + 1) % 3 = 1.
                const auto& other = booked[(std::find(booked.begin(), booked.end(), account) - booked.begin() + 1 + ptrdiff_t(pick(2))) % 3];
                // The rate is 0.9 in both directions between dollars and euros, far from the known
                // two dollars per euro, so such a transfer always carries an exchange difference
                // for the trends to count.
                const std::optional<double> rate = account->currencyName() == other->currencyName() ? std::optional<double>(1.0) : std::optional<double>(0.9);
                made = facade->createTransferTransactionFromAccount(account, other, QStringLiteral("t%1").arg(i), QString(), amount, rate, 0, when, when, {}, {},
                                                                   QString(), {}, QString(), tags);
            }
            // Ends the adding of rows at the first failure; the callers check HasFatalFailure
            // before they go on with half a book.
            ASSERT_TRUE(made) << i;
            // About half of the rows end up cleared. The rest count on cash and euro but not on
            // the bank.
            if (pick(2) == 0)
                facade->clearTransaction(made);
            if (pick(20) == 0)
                facade->updateTransaction(made, true);
        }
    }
};

TEST_P(ReportRandomBookTest, EveryReportKindKeepsItsDump)
{
    addRandomRows(GetParam().seed);
    // The assertions in addRandomRows end that function alone, so without this check the dumps
    // would be taken, or rewritten, from an incomplete book.
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(facade->saveData());
    expectGoldenDumps(QString::fromLatin1(GetParam().prefix));
}

// The all-time ranges the store answers from ordered queries, each against
// a walk over the rows of the objects it is asked of (every row of a payee
// or tag, every line of every account's rows), on random picks of the
// book's objects, repeats included, for both sides; once as saved and once
// with an unsaved refund and an unsaved expense in the context.
namespace walked {

using Picks = std::vector<std::shared_ptr<Transaction>>;

// Decides whether a row counts for a side. A refund counts for both sides whatever its sign; for
// the others the sign decides, so a row of amount zero counts for neither.
bool picked(const Transaction& t, bool isExpense)
{
    if (dynamic_cast<const RefundTransaction*>(&t))
        return true;
    return isExpense ? t.amount() < 0 : t.amount() > 0;
}

// Turns the picked rows into the expected range, with the start a day before the earliest row. The
// list may hold one row several times, and the number of entries matters: a row listed twice
// counts as two and takes the padding of a longer list.
std::optional<TalloraManager::DateRange> rangeOf(Picks picks, double lastPad)
{
    // Rows without a date go first, because the sort below dereferences the dates.
    std::erase_if(picks, [](const auto& t) { return !t || !t->date(); });
    if (picks.empty())
        return std::nullopt;
    std::stable_sort(picks.begin(), picks.end(), [](const auto& a, const auto& b) { return *a->date() < *b->date(); });
    const double first = picks.front()->date()->timeIntervalSince1970();
    // A single entry gets an end 100000 seconds after it, about 27.8 hours, in place of the one or
    // two seconds of padding used for longer lists.
    if (picks.size() == 1)
        return TalloraManager::DateRange{Date(first - 86400), Date(first + 100000)};
    return TalloraManager::DateRange{Date(first - 86400), Date(picks.back()->date()->timeIntervalSince1970() + lastPad)};
}

// Collects the rows of payees or tags. An owner named twice adds its rows twice, and a row with
// two of the chosen tags is added once for each; both affect whether rangeOf sees a single entry.
template <typename Owner>
std::optional<TalloraManager::DateRange> ofOwners(const std::vector<std::shared_ptr<Owner>>& owners, bool isExpense)
{
    Picks picks;
    for (const auto& o : owners)
        for (const auto& t : o->transactions())
            if (picked(*t, isExpense))
                picks.push_back(t);
    return rangeOf(picks, 1);
}

// A row is added once for each of its lines in a chosen category, so a split between two chosen
// categories makes two entries. Naming a category twice adds nothing, as each line is looked up
// once, but naming an account twice does. The end is padded by two seconds here, against one for
// the other walks.
std::optional<TalloraManager::DateRange> ofCategories(const std::vector<std::shared_ptr<TLAccount>>& accounts,
                                                      const std::vector<std::shared_ptr<TLCategory>>& categories, bool isExpense)
{
    Picks picks;
    for (const auto& a : accounts)
        for (const auto& t : a->transactionsHistory())
            for (const auto& line : t->categoriesAssigments())
                if (auto c = line->category(); c && std::find(categories.begin(), categories.end(), c) != categories.end() && picked(*t, isExpense))
                    picks.push_back(t);
    return rangeOf(picks, 2);
}

// Budgets have no expense or income side, so the sign is not looked at. Each watched account gives
// at most its first and last cleared row, whatever their categories, and each budget gives at most
// one transfer.
std::optional<TalloraManager::DateRange> ofBudgets(const std::vector<std::shared_ptr<Budget>>& budgets)
{
    Picks picks;
    for (const auto& b : budgets) {
        for (const auto& a : b->accountsToMonitor()) {
            // The whole of time is asked for, since the range is what is being looked for, and the
            // status argument limits the list to cleared rows.
            Picks list = FetchHelper::fetchTransactionsFromAccount(a, Date::distantPast(), Date::distantFuture(), storedValue(TransactionStatus::Cleared));
            std::stable_sort(list.begin(), list.end(), [](const auto& x, const auto& y) { return *x->date() < *y->date(); });
            if (list.empty())
                continue;
            // A list of one gives one entry and not two, which keeps the single-entry rule of
            // rangeOf working for a budget with one row.
            picks.push_back(list.front());
            if (list.size() >= 2)
                picks.push_back(list.back());
        }
        // Transfers out of and into the budget are put together first, so the one taken below is
        // the latest of both directions.
        Picks transfers;
        for (const auto& t : b->transferBudgetTransactionFrom())
            transfers.push_back(t);
        for (const auto& t : b->transferBudgetTransactionTo())
            transfers.push_back(t);
        // The dates are dereferenced by the sort that follows, so undated transfers are dropped
        // here.
        std::erase_if(transfers, [](const auto& t) { return !t->date(); });
        std::stable_sort(transfers.begin(), transfers.end(), [](const auto& x, const auto& y) { return *x->date() < *y->date(); });
        // Just the latest transfer is taken: an earlier one can never move the start of the range
        // back.
        if (!transfers.empty())
            picks.push_back(transfers.back());
    }
    return rangeOf(picks, 1);
}

} // namespace walked

// Compares the manager's four range queries with the walks above. Both sides get the same lists,
// repeats included, and have to give equal optionals, so finding nothing must also agree.
TEST_P(ReportRandomBookTest, AllTimeRangesMatchAWalkOverTheRows)
{
    addRandomRows(GetParam().seed);
    ASSERT_FALSE(HasFatalFailure());
    // Three refunds of 4, 5 and 6 euros on 20 to 22 December, before any random row, as those
    // start on 27 December. They count for both sides, and just the first has a payee, so payee
    // and tag ranges can start on different days.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(facade->createRefundTransactionForAccount(euro, nullptr, QStringLiteral("r%1").arg(i), i == 0 ? QStringLiteral("Cafe") : QString(),
                                                              QStringLiteral("EUR"), 1.0, 4 + i, 4 + i, 0, day(2024, 12, 20 + i), {food}, {4.0 + i},
                                                              QString(), {}, QString(), {QStringLiteral("fun")}, QString()));
    ASSERT_TRUE(facade->saveData());

    // A generator of its own, with a seed derived from the book's, so the picks do not depend on
    // how many draws the rows took.
    std::mt19937 random(GetParam().seed * 31 + 7);
    // Up to five picks of the list, a pick possibly repeated; sometimes none.
    auto someOf = [&random](const auto& all) {
        // The parameter is a const reference, and decay gives the plain vector type to fill.
        std::decay_t<decltype(all)> out;
        // An empty list is returned before any draw, because the remainder by its size would
        // divide by zero.
        if (all.empty())
            return out;
        // From 0 to 5 picks, drawn with replacement. Zero picks test what a query gives for an
        // empty list.
        const size_t n = random() % 6;
        for (size_t i = 0; i < n; ++i)
            out.push_back(all[random() % all.size()]);
        return out;
    };
    const std::vector<std::shared_ptr<TLCategory>> categories{food, groceries, rent, salary};
    const std::vector<std::shared_ptr<Budget>> budgets{foodBudget, rentBudget, trip};
    auto check = [&](const char* stage) {
        SCOPED_TRACE(stage);
        // Forty rounds, with the expense side in the even ones and the income side in the odd
        // ones.
        for (int round = 0; round < 40; ++round) {
            SCOPED_TRACE(round);
            const bool isExpense = round % 2 == 0;
            // The first round takes the whole lists, so a range over all payees and all tags is
            // compared at least once.
            const auto payees = round == 0 ? user->payeesSortedArray() : someOf(user->payeesSortedArray());
            const auto tags = round == 0 ? user->tagsArray() : someOf(user->tagsArray());
            const auto cats = someOf(categories);
            // Every third round hands over an empty list of accounts, which the category query
            // takes to mean all accounts of the user. The walk gets those accounts spelled out,
            // also when the random pick comes out empty.
            const auto accounts = round % 3 == 0 ? std::vector<std::shared_ptr<TLAccount>>{} : someOf(this->accounts());
            const auto chosenBudgets = someOf(budgets);
            EXPECT_EQ(TalloraManager::getMinMaxDatesFromPayees(payees, isExpense), walked::ofOwners(payees, isExpense));
            EXPECT_EQ(TalloraManager::getMinMaxDatesFromTags(tags, isExpense), walked::ofOwners(tags, isExpense));
            EXPECT_EQ(TalloraManager::getMinMaxDatesFromCategories(accounts, cats, isExpense),
                      walked::ofCategories(accounts.empty() ? user->accountsArray() : accounts, cats, isExpense));
            EXPECT_EQ(TalloraManager::getMinMaxDatesFromBudgets(chosenBudgets), walked::ofBudgets(chosenBudgets));
        }
    };
    // Nothing unsaved: the ranges come from the store's ordered reads.
    ASSERT_FALSE(context().hasChanges());
    // Run before the accessor below adds its rows, because unsaved changes in the context lead to
    // another way of answering.
    check("saved");
    // Unsaved rows (the earliest and the latest of the book) take part as
    // the walk sees them.
    DataAccessor accessor(&context());
    // Made through the accessor and not through the facade, and left unsaved. Being dated 1
    // November, it lies before the refunds of December and so has to move the start of each range
    // it belongs to.
    auto refund = accessor.createRefundTransactionForAccount(cash, QStringLiteral("early"), QString(), QStringLiteral("USD"), 1.0, 3, 3, 0,
                                                             day(2024, 11, 1));
    // The accessor is given the amount with its sign, so an expense is -9 here where the facade
    // would be given 9.
    auto late = accessor.createWithdrawTransactionForAccount(euro, QStringLiteral("late"), QString(), QStringLiteral("EUR"), -9, 1.0, -9, 0,
                                                             day(2025, 6, 1));
    ASSERT_TRUE(refund && late);
    // Each of the two rows gets a payee, a tag and a category line. Otherwise the queries by
    // payee, tag and category would have no reason to see it.
    for (const auto& t : {std::shared_ptr<Transaction>(refund), std::shared_ptr<Transaction>(late)}) {
        t->setPayee(user->payeesSortedArray().front());
        t->addTagsObject(user->tagsArray().front());
        t->addCategoriesAssigmentsObject(accessor.createCategoryAssigmentForCategory(rent, t->amount(), 0));
    }
    check("unsaved");
    // Drops both rows, so the shutdown starts from a context without pending changes.
    context().rollback();
}

// Reports that read the saved rows as values against the same reports
// computed with every transaction as an object: each kind of the book's
// list, category reports narrowed further by accounts (one of them
// counting cleared rows only), payees, tags and budgets, and payee and tag
// reports over time narrowed by one account, categories and tags, on each seed's book
// with refunds and an investment account. The dumps, every field of every
// row and the chart series are the same, to the cent and in the same order.
namespace both_roads {

// Builds a category filter by hand. The none category has an empty GID, so a marker takes its
// place in the list; objects that are no categories are passed over.
TransactionsFilterPtr categoriesFilterOf(const std::vector<ObjectPtr>& categories)
{
    QVariantList gids;
    for (const auto& o : categories)
        if (auto c = std::dynamic_pointer_cast<CategoryInterface>(o))
            gids << (c->GID().isEmpty() ? TransactionsFilterByCategories::noneMarker() : c->GID());
    auto f = TransactionsFilter::transactionFilter<TransactionsFilterByCategories>();
    f->setFilterObjectsArray(gids);
    return f;
}

// Seventeen significant digits tell any two different doubles apart, so equal texts mean equal
// values and no tolerance slips in. A dash stands for no value, which keeps it apart from zero.
QString optionalText(const std::optional<double>& v)
{
    return v ? QString::number(*v, 'g', 17) : QStringLiteral("-");
}

// Seconds since 1970 with the same full precision, so dates that differ by less than a second
// still show as different.
QString dateText(const OptionalDate& d)
{
    return d ? QString::number(d->timeIntervalSince1970(), 'g', 17) : QStringLiteral("-");
}

// Puts the fields of a row into one line for comparing. A null and an empty string give the same
// text here, so that difference has to be checked apart, as the test of unusual texts does.
QString rowText(const TransactionDTO& r)
{
    // A projected row is made anew by each computation: its identity differs.
    const bool projected = r.status == storedValue(TransactionStatus::Forecast);
    // The creation date is left out for projected rows as well as the GID, since both are set anew
    // each time. All other fields of such a row still have to agree.
    QStringList f{projected ? QString() : r.GID, projected ? QString() : dateText(r.objectCreationDate), optionalText(r.accountBalanceBefore), optionalText(r.accountBalanceAfter), r.accountGID,
                  r.accountName, r.accountCheckbookRegisterEnabled ? QString::number(*r.accountCheckbookRegisterEnabled) : QStringLiteral("-"),
                  r.accountCurrencyName, optionalText(r.amount), optionalText(r.reportCurrencyAmount), r.desc, r.notes, r.payeeName,
                  optionalText(r.fee), dateText(r.date), r.status ? QString::number(*r.status) : QStringLiteral("-"),
                  r.flags ? QString::number(*r.flags) : QStringLiteral("-"), r.checkbookNumber, r.mainCategoryImageFileName,
                  r.tagsNames.join(QLatin1Char('|')), r.transferAccountName, r.originalCurrency, optionalText(r.originalAmount),
                  optionalText(r.originalExchangeRate), QString::number(int(r.originalTransactionClass)), r.categoriesImageNames.join(QLatin1Char('|')),
                  r.investmentSymbol, r.symbol, optionalText(r.pricePerShare), optionalText(r.numberOfShares), dateText(r.markedAsNewSinceDate),
                  QString::number(r.type()), r.budgetObjectID ? QString::number(r.budgetObjectID->pk) : QStringLiteral("-"),
                  QString::number(r.isCollaped()), r.group ? r.group->groupName : QStringLiteral("-")};
    // Category lines follow in their stored order, so a different order of splits shows as a
    // difference. The four texts go into one arg call, which replaces them in a single pass, so a
    // percent sign in a category name is not taken for a placeholder.
    for (const auto& c : r.categoriesArray)
        f << QStringLiteral("[%1 %2 %3 %4]").arg(c->name, c->fullName, optionalText(c->amount),
                                                 c->managedObjectID ? QString::number(c->managedObjectID->pk) : QStringLiteral("-"));
    for (const auto& u : r.imagesURLsArray)
        f << u.toString();
    return f.join(QLatin1Char(';'));
}

// Links an image record without data to the transaction. It stays unsaved until the caller saves,
// and a report computed before that would not find it in the store.
void attachReceipt(ManagedObjectContext& context, const std::shared_ptr<Transaction>& transaction, const QString& name)
{
    DataAccessor accessor(&context);
    auto receipt = accessor.createImage(QByteArray(), 0);
    ASSERT_TRUE(receipt);
    receipt->setImageUrlStr(name);
    receipt->setTransaction(transaction);
}

// Lists each group's name followed by its rows, in the order of the groups. The group lines make a
// row that moved to another group visible even when the rows themselves are equal. A report
// without groups gives an empty list.
QStringList rows(const CustomReport& report)
{
    QStringList out;
    if (auto root = report.transactionsRootGroup())
        root->enumerateGroupsRecursiveUsingBlock([&out](TransactionsGroup& g) {
            out << QStringLiteral("group ") + g.groupName;
            for (const auto& o : g.rowsArray())
                if (auto r = std::dynamic_pointer_cast<TransactionDTO>(o))
                    out << rowText(*r);
        });
    return out;
}

} // namespace both_roads

// Defined down here because it uses the helpers of both_roads. The switch between the roads is
// static, not per report, so the two computations of a case run one after the other, each to its
// end.
template <typename Cases>
void ReportFamiliesTest::expectBothRoadsAgree(const Cases& cases)
{
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        // Turns the reading of row values off, so the first report is computed from transaction
        // objects and serves as the reference.
        ReportRows::setEnabled(false);
        auto objects = make();
        compute(objects);
        // Turned on again before any assertion that could leave this function, so later tests do
        // not inherit the object road.
        ReportRows::setEnabled(true);
        // A second report is made instead of computing the first one again, so that no expanded
        // row, sorting or earlier result is carried over.
        auto values = make();
        compute(values);
        ASSERT_TRUE(objects && values);
        // The states just have to be equal: a case that fails on both roads passes here, provided
        // its dumps and rows agree too.
        EXPECT_EQ(values->state(), objects->state());
        EXPECT_EQ(report_dump::dump(*values).toStdString(), report_dump::dump(*objects).toStdString());
        const QStringList want = both_roads::rows(*objects), got = both_roads::rows(*values);
        // Checked first, because the loop below reads both lists by the same index.
        ASSERT_EQ(got.size(), want.size());
        // Stops at the first differing row, as one row out of place would make all the rows after
        // it differ too.
        for (qsizetype i = 0; i < want.size(); ++i)
            ASSERT_EQ(got[i].toStdString(), want[i].toStdString()) << "row " << i;
    }
}

// Runs the full list of cases and a set of narrowed reports on both roads, then checks by a
// counter that the value road was in fact used. Without the counter, a value road that always fell
// back to objects would agree with itself.
TEST_P(ReportRandomBookTest, ReportsFromRowValuesMatchTheObjectRoad)
{
    addRandomRows(GetParam().seed);
    ASSERT_FALSE(HasFatalFailure());
    // Unlike those of the date range test, these refunds lie inside the report range, on 20 to 22
    // January, so they show up in the reports.
    for (int i = 0; i < 3; ++i) {
        auto refund = facade->createRefundTransactionForAccount(euro, nullptr, QStringLiteral("r%1").arg(i), i == 0 ? QStringLiteral("Cafe") : QString(),
                                                                QStringLiteral("EUR"), 1.0, 4 + i, 4 + i, 0, day(2025, 1, 20 + i), {food}, {4.0 + i},
                                                                QString(), {}, QString(), {QStringLiteral("fun")}, QString());
        ASSERT_TRUE(refund);
        // A receipt: the row comes from its stored transaction.
        if (i == 1)
            both_roads::attachReceipt(context(), refund, QStringLiteral("receipt-refund.jpg"));
    }
    // Income with a receipt (its row from its object), of a payee and a tag
    // that the expense side's reports name as well.
    auto income = facade->createDepositTransactionForAccount(euro, QString(), QStringLiteral("d-receipt"), QStringLiteral("Cafe"), QStringLiteral("EUR"), 1.0,
                                                             12, 12, 0, day(2025, 1, 24), {salary}, {12.0}, QString(), {}, QString(), {QStringLiteral("fun")},
                                                             QString());
    ASSERT_TRUE(income);
    both_roads::attachReceipt(context(), income, QStringLiteral("receipt-income.jpg"));
    // Rows and receipts have to be in the store before the comparison, since the value road reads
    // saved rows.
    ASSERT_TRUE(facade->saveData());

    using both_roads::categoriesFilterOf;
    auto cases = reportCases();
    const qint64 weeks = storedValue(ReportBreakdown::Week);
    // Put there by addRandomRows, so this line needs that call to have come first.
    auto bank = moreAccounts.front();
    std::vector<std::shared_ptr<Tag>> someTags = tags();
    // Cut down and never enlarged: resizing beyond the size would add null tags, which filterOf
    // would dereference.
    someTags.resize(std::min<size_t>(someTags.size(), 2));
    std::vector<std::shared_ptr<Payee>> somePayees = payees();
    somePayees.resize(std::min<size_t>(somePayees.size(), 3));
    cases.push_back({"expense_categories_of_two_accounts", [&] {
                         return facade->createCompareCategoriesReportForUser(user, true, expenseCategories(),
                                                                             {filterOf<TransactionsFilterByAccounts>(std::vector{cash, bank})}, 2, kCustom,
                                                                             from, to, false);
                     }});
    cases.push_back({"expense_categories_of_some_payees", [&] {
                         return facade->createCompareCategoriesReportForUser(user, true, {groceries, rent, CategoryFake::noneCategory()},
                                                                             {filterOf<TransactionsFilterByPayees>(somePayees)}, 4, kCustom, from, to, false);
                     }});
    cases.push_back({"income_categories_of_some_tags", [&] {
                         return facade->createCompareCategoriesReportForUser(user, false, {salary, CategoryFake::noneCategory()},
                                                                             {filterOf<TransactionsFilterByTags>(someTags)}, 4, kCustom, from, to, false);
                     }});
    cases.push_back({"categories_by_week_of_the_bank", [&] {
                         return facade->createCategoriesOverTimeReportForUser(user, true, {food, groceries}, {filterOf<TransactionsFilterByAccounts>(std::vector{bank})},
                                                                              weeks, kCustom, from, to, false);
                     }});
    cases.push_back({"expense_categories_of_a_budget", [&] {
                         return facade->createCompareCategoriesReportForUser(user, true, expenseCategories(),
                                                                             {filterOf<TransactionsFilterByBudgets>(std::vector{foodBudget})}, 4, kCustom, from,
                                                                             to, false);
                     }});
    cases.push_back({"expense_payees_of_some_categories_and_the_bank", [&] {
                         return facade->createComparePayeesReportForUser(user, true, payees(),
                                                                         {categoriesFilterOf({groceries, rent}), filterOf<TransactionsFilterByAccounts>(std::vector{bank})},
                                                                         2, kCustom, from, to, false);
                     }});
    cases.push_back({"expense_tags_of_some_categories", [&] {
                         return facade->createCompareTagsReportForUser(user, true, tags(), {categoriesFilterOf({food, CategoryFake::noneCategory()})}, 4, kCustom,
                                                                       from, to, false);
                     }});
    cases.push_back({"income_and_expense_of_two_accounts", [&] {
                         return facade->createProfitAndLossReportForUser(user, expenseCategories(), {salary},
                                                                         {filterOf<TransactionsFilterByAccounts>(std::vector{euro, bank})}, kCustom, from, to,
                                                                         false);
                     }});
    cases.push_back({"statistics_of_two_accounts", [&] { return facade->createStatisticsReportForUser(user, {cash, bank}, kCustom, from, to, false); }});
    cases.push_back({"balance_lines_of_the_cleared_only_bank_and_the_euros", [&] {
                         return facade->createAccountBalanceReportForUser(user, {bank, euro}, kCustom, from, to, false);
                     }});
    cases.push_back({"payees_by_week_sheet_of_some_categories", [&] {
                         return facade->createPayeesOverTimeSpreadsheetReportForUser(user, true, payees(), {categoriesFilterOf({groceries, rent})}, weeks, kCustom,
                                                                                     from, to, false);
                     }});
    cases.push_back({"tags_by_week_sheet_of_the_bank", [&] {
                         return facade->createTagsOverTimeSpreadsheetReportForUser(user, false, tags(), {filterOf<TransactionsFilterByAccounts>(std::vector{bank})},
                                                                                   weeks, kCustom, from, to, false);
                     }});
    // Payees and tags over time, narrowed: the cleared-only bank alone, the
    // euro account alone (its own currency), some categories, some tags.
    const qint64 months = storedValue(ReportBreakdown::Month);
    cases.push_back({"expense_payees_by_week_of_the_cleared_only_bank", [&] {
                         return facade->createPayeesOverTimeReportForUser(user, true, payees(), {filterOf<TransactionsFilterByAccounts>(std::vector{bank})},
                                                                          weeks, kCustom, from, to, false);
                     }});
    cases.push_back({"income_payees_by_month_of_the_euros", [&] {
                         return facade->createPayeesOverTimeReportForUser(user, false, payees(), {filterOf<TransactionsFilterByAccounts>(std::vector{euro})},
                                                                          months, kCustom, from, to, false);
                     }});
    cases.push_back({"expense_payees_by_month_of_some_categories", [&] {
                         return facade->createPayeesOverTimeReportForUser(user, true, somePayees, {categoriesFilterOf({groceries, rent})}, months, kCustom,
                                                                          from, to, false);
                     }});
    cases.push_back({"expense_tags_by_week_of_some_tags_and_categories", [&] {
                         return facade->createTagsOverTimeReportForUser(user, true, someTags, {categoriesFilterOf({food, CategoryFake::noneCategory()})}, weeks,
                                                                        kCustom, from, to, false);
                     }});
    cases.push_back({"income_tags_by_month_of_the_cleared_only_bank", [&] {
                         return facade->createTagsOverTimeReportForUser(user, false, tags(), {filterOf<TransactionsFilterByAccounts>(std::vector{bank})}, months,
                                                                        kCustom, from, to, false);
                     }});
    // The counter runs on through the whole process, so the difference between two readings is
    // what counts.
    const unsigned readsBefore = ReportRows::readsAnswered();
    expectBothRoadsAgree(cases);
    // The category, payee and tag kinds (over time too), statistics, balance
    // lines and spreadsheets read values.
    EXPECT_GE(ReportRows::readsAnswered() - readsBefore, 42u);
}

// A range holding few of the book's rows reads their lines, tags and
// images along an index: over the span of the rows' keys when they were
// entered in a run (a fortnight of rows after the book's dates), over the
// range's own keys when they lie scattered (the book's first ten days).
// Rows read with their texts (balance lines) are read over that span of
// keys, or along the date index in key order.
TEST_P(ReportRandomBookTest, NarrowRangesFromRowValuesMatchTheObjectRoad)
{
    addRandomRows(GetParam().seed);
    ASSERT_FALSE(HasFatalFailure());
    // After the last random row, which falls before 6 April, so the fortnight holds just the rows
    // added here.
    const Date runFrom = day(2025, 5, 1, 0);
    // Fourteen expenses of 10 to 23, one a day at one in the morning, entered one after another.
    // Remainders of the index mix accounts, splits, tags and payees, so that each kind of side
    // data occurs inside the narrow range.
    for (int i = 0; i < 14; ++i) {
        const auto& account = i % 3 == 0 ? euro : cash;
        const double amount = 10.0 + i;
        // True for 0, 4, 8 and 12. The split gives 4 to Food and the rest to Rent, so for i = 4 an
        // amount of 14 becomes 4 and 10.
        const bool split = i % 4 == 0;
        const auto cats = split ? std::vector{food, rent} : std::vector{i % 2 ? groceries : food};
        const auto money = split ? std::vector{4.0, amount - 4.0} : std::vector{amount};
        const QStringList tagged = i % 3 == 1 ? QStringList{QStringLiteral("home")} : QStringList{};
        auto made = facade->createWithdrawTransactionForAccount(account, QString(), QStringLiteral("run%1").arg(i), i % 2 ? QStringLiteral("Grocer") : QString(),
                                                                account->currencyName(), amount, 1.0, amount, 0, Date(runFrom.timeIntervalSince1970() + i * 86400.0 + 3600),
                                                                cats, money, QString(), {}, QString(), tagged, QString());
        ASSERT_TRUE(made);
        // One receipt in the middle of the run, so reading images for the range finds something to
        // attach to exactly one row.
        if (i == 5)
            both_roads::attachReceipt(context(), made, QStringLiteral("receipt-run.jpg"));
    }
    // A receipt on a row of the first days, entered last.
    auto early = facade->createWithdrawTransactionForAccount(cash, QString(), QStringLiteral("early"), QStringLiteral("Cafe"), QStringLiteral("USD"), 7.5, 1.0, 7.5,
                                                             0, Date(from.timeIntervalSince1970() + 2 * 86400.0 + 600), {food}, {7.5}, QString(), {}, QString(), {},
                                                             QString());
    ASSERT_TRUE(early);
    both_roads::attachReceipt(context(), early, QStringLiteral("receipt-early.jpg"));
    // Two rows of the first days, entered last, tied but for their GIDs:
    // the GIDs settle their order, and with it the balance's highest and
    // lowest points.
    const Date tiedWhen(from.timeIntervalSince1970() + 3 * 86400.0);
    auto windfall = facade->createDepositTransactionForAccount(cash, QString(), QStringLiteral("Windfall"), QStringLiteral("Employer"), QStringLiteral("USD"),
                                                               1.0, 1e6, 1e6, 0, tiedWhen, {salary}, {1e6}, QString(), {}, QString(), {}, QString());
    auto spent = facade->createWithdrawTransactionForAccount(cash, QString(), QStringLiteral("Spent"), QStringLiteral("Grocer"), QStringLiteral("USD"), 1e6,
                                                             1.0, 1e6, 0, tiedWhen, {rent}, {1e6}, QString(), {}, QString(), {}, QString());
    ASSERT_TRUE(windfall && spent);
    // The creation date is the second thing the date order looks at, so it has to be equal for the
    // GIDs to decide.
    spent->setObjectCreationDate(windfall->objectCreationDate());
    // By GID the expense comes before the income, although the income was made first. The balance
    // then dips by a million before it recovers, where the other order would give a peak of a
    // million, so a wrong order changes the extremes.
    windfall->setGID(QStringLiteral("ZZZZZZZZ-0000-4000-8000-000000000001"));
    spent->setGID(QStringLiteral("00000000-0000-4000-8000-000000000002"));
    // Gives the fortnight an income, so the income cases over that range are not empty.
    ASSERT_TRUE(facade->createDepositTransactionForAccount(cash, QString(), QStringLiteral("run pay"), QStringLiteral("Employer"), QStringLiteral("USD"), 1.0, 900,
                                                          900, 0, Date(runFrom.timeIntervalSince1970() + 2 * 86400.0), {salary}, {900.0}, QString(), {}, QString(),
                                                          {QStringLiteral("work")}, QString()));
    ASSERT_TRUE(facade->saveData());

    const qint64 weeks = storedValue(ReportBreakdown::Week);
    // First the rows entered in a run, then the first ten days of January, where rows of the book,
    // random rows and the late additions lie scattered.
    const std::pair<Date, Date> ranges[] = {{runFrom, day(2025, 5, 20, 0)}, {from, day(2025, 1, 11, 0)}};
    for (const auto& [first, last] : ranges) {
        SCOPED_TRACE(first.timeIntervalSince1970());
        // Plain copies of the two dates for the cases below to capture, rather than the names
        // bound by the loop.
        const Date a = first, b = last;
        std::vector<std::pair<const char*, Make>> cases{
            {"expense_categories",
             [&] { return facade->createCompareCategoriesReportForUser(user, true, expenseCategories(), {}, 4, kCustom, a, b, false); }},
            {"income_categories",
             [&] { return facade->createCompareCategoriesReportForUser(user, false, {salary, CategoryFake::noneCategory()}, {}, 4, kCustom, a, b, false); }},
            {"categories_by_week",
             [&] { return facade->createCategoriesOverTimeReportForUser(user, true, expenseCategories(), {}, weeks, kCustom, a, b, false); }},
            {"income_and_expense",
             [&] { return facade->createProfitAndLossReportForUser(user, expenseCategories(), {salary}, {}, kCustom, a, b, false); }},
            {"expense_payees", [&] { return facade->createComparePayeesReportForUser(user, true, payees(), {}, 4, kCustom, a, b, false); }},
            {"payees_by_week", [&] { return facade->createPayeesOverTimeReportForUser(user, true, payees(), {}, weeks, kCustom, a, b, false); }},
            {"payees_by_week_sheet",
             [&] { return facade->createPayeesOverTimeSpreadsheetReportForUser(user, true, payees(), {}, weeks, kCustom, a, b, false); }},
            {"expense_tags", [&] { return facade->createCompareTagsReportForUser(user, true, tags(), {}, 4, kCustom, a, b, false); }},
            {"statistics", [&] { return facade->createStatisticsReportForUser(user, accounts(), kCustom, a, b, false); }},
            {"balance_lines", [&] { return facade->createAccountBalanceReportForUser(user, accounts(), kCustom, a, b, false); }},
        };
        // Taken anew for each range, so each range has to show its own reads.
        const unsigned readsBefore = ReportRows::readsAnswered();
        expectBothRoadsAgree(cases);
        // Ten cases need at least ten more reads: had one fallen back to objects, the comparison
        // alone would not tell.
        EXPECT_GE(ReportRows::readsAnswered() - readsBefore, unsigned(cases.size()));
    }
}

// Rows that tie in the date order (same date, creation date and GID) keep
// the order each report's own sort gives them: the value road then sorts
// every list on its own instead of by the places of all rows.
TEST_P(ReportRandomBookTest, RowsTiedInTheDateOrderMatchTheObjectRoad)
{
    addRandomRows(GetParam().seed);
    ASSERT_FALSE(HasFatalFailure());
    std::vector<std::shared_ptr<WithdrawTransaction>> spent;
    // The candidates are the withdrawals of cash and euro inside the range, its end excluded. Rows
    // outside it would be tied without any report showing them.
    for (const auto& a : std::vector{cash, euro})
        for (const auto& t : a->transactionsHistory())
            if (auto w = std::dynamic_pointer_cast<WithdrawTransaction>(t); w && w->date() && *w->date() >= from && *w->date() < to)
                spent.push_back(w);
    // Three pairs are needed, and the loop below reads the list by index.
    ASSERT_GE(spent.size(), 6u);
    // Makes pairs of places 0 and 1, 2 and 3, and 4 and 5. The second of each pair takes over
    // date, creation date and even the GID of the first, so nothing in the date order tells the
    // two apart.
    for (size_t i = 0; i + 1 < 6; i += 2) {
        spent[i + 1]->setDate(spent[i]->date());
        spent[i + 1]->setObjectCreationDate(spent[i]->objectCreationDate());
        spent[i + 1]->setGID(spent[i]->GID());
    }
    ASSERT_TRUE(facade->saveData());
    auto cases = reportCases();
    // The case list has statistics over all accounts; this one is narrowed to the two accounts
    // that hold the tied rows.
    cases.push_back({"statistics_of_two_accounts", [&] { return facade->createStatisticsReportForUser(user, {cash, euro}, kCustom, from, to, false); }});
    expectBothRoadsAgree(cases);
}

// Rows that tie on the date and the creation date but not the GID: the GID
// settles their order (here the opposite of the order they were made in),
// and with it the running balance's highest and lowest points.
TEST_P(ReportRandomBookTest, RowsTiedButForTheirGIDsMatchTheObjectRoad)
{
    addRandomRows(GetParam().seed);
    ASSERT_FALSE(HasFatalFailure());
    // The middle of the range, 45 days in: midnight on 15 February.
    const Date when(from.timeIntervalSince1970() + (to.timeIntervalSince1970() - from.timeIntervalSince1970()) / 2);
    auto in = facade->createDepositTransactionForAccount(cash, QString(), QStringLiteral("Windfall"), QStringLiteral("Employer"), QStringLiteral("USD"), 1.0,
                                                         1e6, 1e6, 0, when, {salary}, {1e6}, QString(), {}, QString(), {}, QString());
    auto out = facade->createWithdrawTransactionForAccount(cash, QString(), QStringLiteral("Spent"), QStringLiteral("Grocer"), QStringLiteral("USD"), 1e6, 1.0,
                                                           1e6, 0, when, {rent}, {1e6}, QString(), {}, QString(), {}, QString());
    ASSERT_TRUE(in && out);
    // With date and creation date equal, just the GIDs set below are left to decide the order.
    out->setObjectCreationDate(in->objectCreationDate());
    // Sorts after the GID given to the expense, so the million is spent before it comes in and the
    // balance has a deep low instead of a high peak.
    in->setGID(QStringLiteral("ZZZZZZZZ-0000-4000-8000-000000000001"));
    out->setGID(QStringLiteral("00000000-0000-4000-8000-000000000002"));
    ASSERT_TRUE(facade->saveData());
    auto cases = reportCases();
    cases.push_back({"statistics_of_two_accounts", [&] { return facade->createStatisticsReportForUser(user, {cash, euro}, kCustom, from, to, false); }});
    expectBothRoadsAgree(cases);
}

// Rows whose texts the read keeps as their stored bytes: non-ASCII, empty
// and missing descriptions, notes, cheque numbers and currencies, and rows
// tied but for GIDs whose UTF-8 bytes sort the other way round from their
// UTF-16 code units (U+FF5E against U+1D11E). The rows show the same
// strings on both roads, a missing text as a null one.
TEST_P(ReportRandomBookTest, RowsWithUnusualTextsMatchTheObjectRoad)
{
    addRandomRows(GetParam().seed);
    ASSERT_FALSE(HasFatalFailure());
    // A third of the way in: 30 days after the start, midnight on 31 January.
    const Date when(from.timeIntervalSince1970() + (to.timeIntervalSince1970() - from.timeIntervalSince1970()) / 3);
    struct Texts {
        QString gid, desc, notes, checkbook, currency;
    };
    // The first GID holds U+FF5E, in UTF-8 EF BD 9E, and the second U+1D11E, in UTF-8 F0 9D 84 9E,
    // so by bytes the first comes earlier. In UTF-16 they are FF5E and D834 DD1E, so by code units
    // the second does. The second entry has empty texts and the third null ones.
    const Texts texts[] = {
        {QStringLiteral("GID-\uFF5E-1"), QStringLiteral("Caf\u00e9 \u2615 \U0001D11E"), QStringLiteral("\u65e5\u672c"), QStringLiteral("N\u00ba7"),
         QStringLiteral("EUR")},
        {QStringLiteral("GID-\U0001D11E-2"), QStringLiteral(""), QStringLiteral(""), QStringLiteral(""), QStringLiteral("")},
        {QStringLiteral("GID-ascii-3"), QString(), QString(), QString(), QString()},
        {QStringLiteral("GID-\u00e9-4"), QStringLiteral("plain"), QString(), QStringLiteral("12"), QStringLiteral("\u20ac\u00a3")},
    };
    std::vector<std::shared_ptr<WithdrawTransaction>> made;
    for (const Texts& t : texts) {
        auto w = facade->createWithdrawTransactionForAccount(cash, t.gid, t.desc, QStringLiteral("Grocer"), t.currency, 3.0, 1.0, 3.0, 0, when, {rent},
                                                             {3.0}, t.checkbook, {}, t.notes, {}, QString());
        ASSERT_TRUE(w);
        // The texts are set again on the object itself, so what is stored is exactly what the
        // table holds, whatever the create call does with an empty or null argument.
        w->setDesc(t.desc);
        w->setNotes(t.notes);
        w->setCheckbookNumber(t.checkbook);
        w->setOriginalCurrency(t.currency);
        // All four rows take the creation date of the first, so with their equal dates the GIDs
        // alone order them.
        if (!made.empty())
            w->setObjectCreationDate(made.front()->objectCreationDate());
        made.push_back(w);
    }
    ASSERT_TRUE(facade->saveData());
    auto cases = reportCases();
    cases.push_back({"expense_payees", [&] { return facade->createComparePayeesReportForUser(user, true, payees(), {}, 4, kCustom, from, to, false); }});
    expectBothRoadsAgree(cases);
    // Null or empty, as the stored objects give them.
    ReportRows::setEnabled(true);
    // The comparison above joins fields into text, where null and empty look alike. This report is
    // computed on the value road and its rows are held against the stored objects directly.
    auto report = facade->createComparePayeesReportForUser(user, true, payees(), {}, 4, kCustom, from, to, false);
    compute(report);
    ASSERT_TRUE(report && report->transactionsRootGroup());
    size_t seen = 0;
    report->transactionsRootGroup()->enumerateGroupsRecursiveUsingBlock([&](TransactionsGroup& g) {
        for (const auto& o : g.rowsArray()) {
            auto r = std::dynamic_pointer_cast<TransactionDTO>(o);
            // Rows are matched by GID. A row that is no transaction fails the test on r and so
            // matches nothing.
            auto it = std::find_if(made.begin(), made.end(), [&r](const auto& w) { return r && w->GID() == r->GID; });
            if (it == made.end())
                continue;
            ++seen;
            SCOPED_TRACE(r->GID.toStdString());
            // Comparing two strings with == treats null and empty as equal in Qt, so nullness
            // needs its own checks.
            EXPECT_EQ(r->desc.isNull(), (*it)->desc().isNull());
            EXPECT_EQ(r->notes.isNull(), (*it)->notes().isNull());
            EXPECT_EQ(r->checkbookNumber.isNull(), (*it)->checkbookNumber().isNull());
            EXPECT_EQ(r->originalCurrency.isNull(), (*it)->originalCurrency().isNull());
            EXPECT_EQ(r->desc, (*it)->desc());
            EXPECT_EQ(r->notes, (*it)->notes());
        }
    });
    // Each of the four rows has to be found exactly once: all belong to one payee, so each sits in
    // one group. Without this count, a report that showed none of them would pass.
    EXPECT_EQ(seen, made.size());
}

// A row keeps its stored status in 32 bits: a range with a status beyond
// them is computed on the object road, and shows the same as ever.
TEST_P(ReportRandomBookTest, RowsWithWideStatusesMatchTheObjectRoad)
{
    addRandomRows(GetParam().seed);
    ASSERT_FALSE(HasFatalFailure());
    const Date when(from.timeIntervalSince1970() + (to.timeIntervalSince1970() - from.timeIntervalSince1970()) / 2);
    // The values lie just above, just below and far beyond 32 bits. Cut down to 32 bits they would
    // turn into the smallest value, the largest value and zero, each of which could pass for an
    // ordinary status.
    for (const qint64 status : {qint64(INT32_MAX) + 1, qint64(INT32_MIN) - 1, qint64(1) << 40}) {
        auto w = facade->createWithdrawTransactionForAccount(cash, QString(), QStringLiteral("wide"), QStringLiteral("Grocer"), QString(), 4.0, 1.0, 4.0, 0,
                                                             when, {rent}, {4.0}, QString(), {}, QString(), {}, QString());
        ASSERT_TRUE(w);
        // Set on the object after creation, as the create call takes no status.
        w->setStatus(status);
    }
    ASSERT_TRUE(facade->saveData());
    auto cases = reportCases();
    cases.push_back({"expense_payees", [&] { return facade->createComparePayeesReportForUser(user, true, payees(), {}, 4, kCustom, from, to, false); }});
    expectBothRoadsAgree(cases);
}

// The payee and tag kinds leave unread the uncleared rows of the accounts
// that hide them: with every account hiding them, and with one account
// showing every row (its uncleared rows kept, the others' left), the rows
// and figures are the object road's, narrowed to an account or not, as are
// the category kinds' (which read those rows and drop them after).
TEST_P(ReportRandomBookTest, RowsTheDisplayModesHideMatchTheObjectRoad)
{
    addRandomRows(GetParam().seed);
    ASSERT_FALSE(HasFatalFailure());
    const qint64 months = storedValue(ReportBreakdown::Month);
    // The factories read the accounts when a report is computed, not when this list is built, so
    // one list serves both settings of the display modes below.
    const std::vector<std::pair<const char*, Make>> cases{
        {"expense_payees", [&] { return facade->createComparePayeesReportForUser(user, true, payees(), {}, 4, kCustom, from, to, false); }},
        {"income_payees_pie", [&] { return facade->createComparePayeesReportForUser(user, false, payees(), {}, 1, kCustom, from, to, false); }},
        {"payees_by_month", [&] { return facade->createPayeesOverTimeReportForUser(user, true, payees(), {}, months, kCustom, from, to, false); }},
        {"payees_by_month_of_cash_and_euros", [&] {
             return facade->createPayeesOverTimeReportForUser(user, true, payees(), {filterOf<TransactionsFilterByAccounts>(std::vector{cash, euro})}, months,
                                                              kCustom, from, to, false);
         }},
        {"expense_tags", [&] { return facade->createCompareTagsReportForUser(user, true, tags(), {}, 2, kCustom, from, to, false); }},
        {"tags_by_month", [&] { return facade->createTagsOverTimeReportForUser(user, false, tags(), {}, months, kCustom, from, to, false); }},
        {"expense_categories", [&] { return facade->createCompareCategoriesReportForUser(user, true, expenseCategories(), {}, 4, kCustom, from, to, false); }},
        {"categories_by_month", [&] {
             return facade->createCategoriesOverTimeReportForUser(user, true, expenseCategories(), {}, months, kCustom, from, to, false);
         }},
        {"income_and_expense", [&] {
             return facade->createProfitAndLossReportForUser(user, expenseCategories(), {salary}, {}, kCustom, from, to, false);
         }},
    };
    for (const bool cashShowsAll : {false, true}) {
        SCOPED_TRACE(cashShowsAll ? "cash shows every row" : "every account hides its uncleared rows");
        // The modes are set for all accounts in both rounds, the broker and the bank included. In
        // the second round just cash shows its uncleared rows.
        for (const auto& a : accounts())
            a->setBalanceDisplayMode(storedValue(a == cash && cashShowsAll ? BalanceDisplayMode::WithUncleared : BalanceDisplayMode::ClearedOnly));
        // The value road reads the modes from the saved accounts, so they are stored before
        // comparing.
        ASSERT_TRUE(facade->saveData());
        expectBothRoadsAgree(cases);
    }
}

// Rows entered in date order after the book: a later range lies in one
// span of keys, read along it, with everything before it summed apart.
TEST_P(ReportRandomBookTest, RowsEnteredInDateOrderMatchTheObjectRoad)
{
    addRandomRows(GetParam().seed);
    ASSERT_FALSE(HasFatalFailure());
    // Thirty days after the range's end is 1 May, later than any other row of the book, so dates
    // and order of entry run together from here on.
    const double start = to.timeIntervalSince1970() + 30 * 86400.0;
    for (int i = 0; i < 40; ++i) {
        const auto& account = i % 3 == 0 ? euro : cash;
        const double amount = 5.0 + i;
        // One expense a day at two in the morning, of 5 to 44 in the account's currency. Even rows
        // are rent without a payee, odd ones groceries from the Grocer, and each fourth row has a
        // tag.
        expense(account, amount, Date(start + i * 86400.0 + 7200), {i % 2 ? groceries : rent}, {amount}, i % 2 ? QStringLiteral("Grocer") : QString(),
                i % 4 == 0 ? QStringList{QStringLiteral("home")} : QStringList{});
        // The assertion inside expense leaves that helper alone, so the loop checks for it here.
        ASSERT_FALSE(HasFatalFailure());
    }
    ASSERT_TRUE(facade->saveData());
    // From 26 May to 11 June. Rows 25 to 39 of the run lie inside, which makes 15; the 25 before
    // them and the whole book feed just the opening balances.
    const Date a(start + 25 * 86400.0), b(start + 41 * 86400.0);
    const qint64 weeks = storedValue(ReportBreakdown::Week);
    const std::vector<std::pair<const char*, Make>> cases{
        {"account_balance", [&] { return facade->createAccountBalanceReportForUser(user, accounts(), kCustom, a, b, false); }},
        {"networth", [&] { return facade->createNetworthReportForUser(user, kCustom, a, b, false); }},
        {"statistics", [&] { return facade->createStatisticsReportForUser(user, accounts(), kCustom, a, b, false); }},
        {"expense_categories", [&] { return facade->createCompareCategoriesReportForUser(user, true, expenseCategories(), {}, 4, kCustom, a, b, false); }},
        {"payees_by_week", [&] { return facade->createPayeesOverTimeReportForUser(user, true, payees(), {}, weeks, kCustom, a, b, false); }},
        {"expense_tags", [&] { return facade->createCompareTagsReportForUser(user, true, tags(), {}, 4, kCustom, a, b, false); }},
    };
    expectBothRoadsAgree(cases);
}

// Each seed is paired with the prefix of its own golden files, so a new seed needs new files
// before its dumps can be compared. The instance name is built from letters and digits alone, as
// gtest asks.
INSTANTIATE_TEST_SUITE_P(Seeds, ReportRandomBookTest,
                         ::testing::Values(RandomBook{20250101, "random_"}, RandomBook{77, "random_77_"}, RandomBook{424242, "random_424242_"}),
                         [](const ::testing::TestParamInfo<RandomBook>& info) { return "seed" + std::to_string(info.param.seed); });

// Balance lines: the cash line runs from its opening balance; the euro line
// is in the report currency while its group shows euros; the broker's line
// follows the holding rule and starts at the balance after its dropped rows.
TEST_F(ReportFamiliesTest, BalanceLinesFollowTheAccountsAndTheHoldingRule)
{
    // The order of accounts() sets the order of the series: cash, euro, broker.
    auto report = facade->createAccountBalanceReportForUser(user, accounts(), kCustom, from, to, false);
    compute(report);
    ASSERT_EQ(report->state(), int(ReportState::PopulateDone));
    EXPECT_EQ(report->currencyName(), QStringLiteral("USD"));
    auto chart = report->chartViewData();
    ASSERT_TRUE(chart);
    ASSERT_EQ(chart->seriesArray.size(), 3u);
    // The chart keeps its values as variants; this turns them into doubles that can be compared as
    // one list.
    auto ys = [](const ChartViewDataSeriesPtr& s) {
        std::vector<double> out;
        for (const auto& v : s->seriesYValue)
            out.push_back(v.toDouble());
        return out;
    };
    // Cash: 500, -100, +1000, -200 (transfer), -5; first and last points at the report's dates.
    EXPECT_EQ(chart->seriesArray[0]->seriesName, QStringLiteral("Cash"));
    // Six points come from four rows: one point for the start and one for the end are added, and
    // the last repeats the balance of 1195. The sums are whole numbers, so exact comparison holds.
    EXPECT_EQ(ys(chart->seriesArray[0]), (std::vector<double>{500, 400, 1400, 1200, 1195, 1195}));
    EXPECT_EQ(chart->seriesArray[0]->seriesXValue.front().value<Date>(), from);
    EXPECT_EQ(chart->seriesArray[0]->seriesXValue.back().value<Date>(), to);
    // Euro: +90 EUR and -14 EUR, shown as 180 and -28 dollars.
    EXPECT_EQ(ys(chart->seriesArray[1]), (std::vector<double>{0, 180, 152, 152}));
    auto euroGroup = child(report->transactionsRootGroup(), QStringLiteral("Euro"));
    ASSERT_TRUE(euroGroup);
    // The group shows 90 - 14 = 76 in the account's own currency, whereas its chart line ends at
    // 152 dollars.
    EXPECT_EQ(euroGroup->groupValuesArray, (QVariantList{76.0, QStringLiteral("EUR")}));
    // Broker: 100 cash before the period; buy 10 at 5 (value 50), sell 4 at 6,
    // the last trade valued at the holding's price 7: 74 cash + 6 x 7.
    const auto broker = ys(chart->seriesArray[2]);
    // The start, the purchase, the sale and the end. The opening row of December makes no point of
    // its own.
    ASSERT_EQ(broker.size(), 4u);
    EXPECT_DOUBLE_EQ(broker[0], 100);
    // Unchanged by the purchase, as 50 in cash and 10 shares at 5 make 100 again.
    EXPECT_DOUBLE_EQ(broker[1], 100);
    // After the sale, 74 in cash and 6 shares at 7 make 116. At the sale's own price of 6 it would
    // be 110.
    EXPECT_DOUBLE_EQ(broker[2], 116);
    auto brokerGroup = child(report->transactionsRootGroup(), QStringLiteral("Broker"));
    ASSERT_TRUE(brokerGroup);
    EXPECT_EQ(brokerGroup->rowCount(), 2u) << "rows before the period are dropped";
}

// Trends: a transfer between two report accounts in different currencies
// counts only by its exchange difference, as an expense of its month.
TEST_F(ReportFamiliesTest, TrendsLeaveTransfersOutExceptTheirExchangeDifference)
{
    auto report = facade->createTrendsReportForUser(user, {cash, euro}, storedValue(ReportBreakdown::Month), kCustom, from, to, false);
    compute(report);
    ASSERT_EQ(report->state(), int(ReportState::PopulateDone));
    const auto& periods = report->transactionsRootGroup()->subGroupesArray();
    // One group for each month, March included although it has no rows in the book.
    ASSERT_EQ(periods.size(), 3u);
    const QStringList names{periods[0]->groupName, periods[1]->groupName, periods[2]->groupName};
    EXPECT_EQ(names, (QStringList{QStringLiteral("Jan, 2025"), QStringLiteral("Feb, 2025"), QStringLiteral("Mar, 2025")}));
    // Each group holds expenses and their currency, then incomes and theirs, so index 0 is the
    // expenses and index 2 the incomes. Expenses are shown as positive.
    EXPECT_EQ(periods[0]->groupValuesArray, (QVariantList{100.0, QStringLiteral("USD"), 1000.0, QStringLiteral("USD")}));
    // 5 + 28 of expenses, and 200 dollars that bought euros worth 180.
    EXPECT_NEAR(periods[1]->groupValuesArray[0].toDouble(), 53, 1e-9);
    // The group's own amount carries the exchange difference with its sign: 180 - 200 = -20.
    EXPECT_NEAR(periods[1]->groupAmount, -20, 1e-9);
    EXPECT_EQ(periods[1]->groupValuesArray[2].toDouble(), 0.0);
    // The 14 euros and the 5 dollars are left. The 20 dollars of difference have no row of their
    // own and appear just in the sums.
    EXPECT_EQ(periods[1]->rowCount(), 2u) << "both legs of the transfer are gone";
    EXPECT_EQ(periods[1]->groupValuesNamesArray.size(), 6);
    auto chart = report->chartViewData();
    ASSERT_EQ(chart->seriesArray.size(), 2u);
    EXPECT_EQ(chart->seriesArray[0]->seriesName, QStringLiteral("EXPENSES"));
    // Three months have four boundaries: the first of January, February, March and April.
    EXPECT_EQ(chart->seriesArray[0]->seriesXValue.size(), 4) << "every boundary of the period split";
    EXPECT_NEAR(chart->seriesArray[0]->seriesYValue[1].toDouble(), 53, 1e-9);
}

// Trends over an investment account: its trades count nowhere, so no period
// lists them; every period's rows add up to its expenses and incomes.
TEST_F(ReportFamiliesTest, TrendsListOnlyWhatTheirPeriodsCount)
{
    auto report = facade->createTrendsReportForUser(user, {cash, euro, broker}, storedValue(ReportBreakdown::Month), kCustom, from, to, false);
    compute(report);
    ASSERT_EQ(report->state(), int(ReportState::PopulateDone));
    const auto& periods = report->transactionsRootGroup()->subGroupesArray();
    ASSERT_EQ(periods.size(), 3u);
    // Counts the listed rows over all periods, to be held against the same report made without the
    // broker.
    size_t rows = 0;
    for (const auto& g : periods) {
        SCOPED_TRACE(g->groupName.toStdString());
        double expenses = 0, incomes = 0;
        for (const auto& o : g->transactionsArray) {
            auto row = std::dynamic_pointer_cast<TransactionDTO>(o);
            ASSERT_TRUE(row);
            ++rows;
            const int kind = row->type();
            EXPECT_NE(kind, storedValue(TransactionKind::InvestmentBuy));
            EXPECT_NE(kind, storedValue(TransactionKind::InvestmentSell));
            // A row without an amount in the report's currency adds nothing to either side.
            const double v = row->reportCurrencyAmount.value_or(0);
            // Withdrawals, refunds and the outgoing leg of a transfer go to the expenses and all
            // else to the incomes. A refund thus lowers the expenses rather than raising the
            // incomes.
            const bool expense = kind == storedValue(TransactionKind::Withdraw) || kind == storedValue(TransactionKind::Refund) ||
                                 (kind == storedValue(TransactionKind::Transfer) && row->amount.value_or(0) < 0);
            (expense ? expenses : incomes) += v;
        }
        (g->groupAmount < 0 ? expenses : incomes) += g->groupAmount;
        // The rows alone do not explain the total, as the exchange difference is held by the group
        // and was added to its side above. For February the rows give -33 and the group -20, so
        // the column shows 53.
        EXPECT_NEAR(g->groupValuesArray[0].toDouble(), -expenses, 1e-9);
        EXPECT_NEAR(g->groupValuesArray[2].toDouble(), incomes, 1e-9);
    }
    // The same rows as without the broker: its two trades are the only ones it adds.
    auto without = facade->createTrendsReportForUser(user, {cash, euro}, storedValue(ReportBreakdown::Month), kCustom, from, to, false);
    compute(without);
    size_t rowsWithout = 0;
    for (const auto& g : without->transactionsRootGroup()->subGroupesArray())
        rowsWithout += g->rowCount();
    // The broker adds no rows, so both counts have to be equal.
    EXPECT_EQ(rows, rowsWithout);
}

// Payees and tags: signs on the expense side, a transaction in two tags
// counts in both, pie angles share the circle.
TEST_F(ReportFamiliesTest, PayeeAndTagComparisons)
{
    auto payeesReport = facade->createComparePayeesReportForUser(user, true, payees(), {}, 4, kCustom, from, to, false);
    auto tagsReport = facade->createCompareTagsReportForUser(user, true, tags(), {}, 2, kCustom, from, to, false);
    compute(payeesReport);
    compute(tagsReport);
    ASSERT_EQ(payeesReport->state(), int(ReportState::PopulateDone));
    // In these series the Y value is the amount and the X value the angle of the slice in radians.
    const auto& p = payeesReport->chartViewData()->seriesArray;
    // The Employer, with income alone, gets no slice on the expense side.
    ASSERT_EQ(p.size(), 2u);
    // Grocer: 5 dollars and 14 euros; Landlord: 100 dollars.
    EXPECT_EQ(p[0]->seriesName, QStringLiteral("Grocer"));
    // 5 dollars and 14 euros at two dollars each make 33.
    EXPECT_NEAR(p[0]->seriesYValue[0].toDouble(), 33, 1e-9);
    EXPECT_NEAR(p[0]->seriesXValue[0].toDouble() + p[1]->seriesXValue[0].toDouble(), 2 * M_PI, 1e-9);
    // Landlord's 100 out of 133 in all takes that share of the full circle.
    EXPECT_NEAR(p[1]->seriesXValue[0].toDouble(), 100 * 2 * M_PI / 133, 1e-9);

    ASSERT_EQ(tagsReport->state(), int(ReportState::PopulateDone));
    auto root = tagsReport->transactionsRootGroup();
    ASSERT_EQ(root->subGroupesArray().size(), 2u);
    // Group amounts keep the sign of an expense: the 100 dollars of rent and groceries and the 28
    // of the euro expense make -128. The salary, tagged "work", is income and does not count.
    EXPECT_NEAR(child(root, QStringLiteral("home"))->groupAmount, -128, 1e-9);
    EXPECT_NEAR(child(root, QStringLiteral("work"))->groupAmount, -28, 1e-9);
    // The sum of the tags is 156, although just 128 dollars of tagged money were spent.
    EXPECT_NEAR(root->groupAmount, -156, 1e-9) << "the euro expense counts under both tags";
    const auto& rootSeries = tagsReport->chartViewData()->seriesArray;
    ASSERT_EQ(rootSeries.size(), 2u);
    // The circle is shared by the sum over the tags, so the angle is 128 out of 156 and not out of
    // the money spent.
    EXPECT_NEAR(rootSeries[0]->seriesXValue[0].toDouble(), 128 * 2 * M_PI / 156, 1e-9);
    EXPECT_NEAR(rootSeries[0]->seriesYValue[0].toDouble(), 128, 1e-9) << "expense amounts show positive";
}

// Payees over categories: splits go to their category columns, the
// uncategorised expense to the uncategorised column; totals stay last after
// every sort.
TEST_F(ReportFamiliesTest, SpreadsheetCellsTotalsAndSorting)
{
    auto report = facade->createPayeesOverCategoriesSpreadsheetReportForUser(user, true, payees(), expenseCategories(), {}, kCustom, from, to, false);
    compute(report);
    ASSERT_EQ(report->state(), int(ReportState::PopulateDone));
    // Reads a row of the sheet as numbers, rounded to six decimals, so that sums of converted
    // shares can be compared exactly.
    auto cells = [](const TransactionsGroupPtr& row) {
        std::vector<double> out;
        for (const auto& c : row->subGroupesArray())
            out.push_back(std::round(c->groupAmount * 1e6) / 1e6);
        return out;
    };
    auto root = report->transactionsRootGroup();
    // Rows are made for payees with an expense, and the totals row comes on top of those.
    ASSERT_EQ(root->subGroupesArray().size(), 3u) << "Grocer, Landlord, totals; Employer has no expense";
    auto grocer = child(root, QStringLiteral("Grocer"));
    auto landlord = child(root, QStringLiteral("Landlord"));
    ASSERT_TRUE(grocer && landlord);
    QStringList columns;
    for (const auto& c : grocer->subGroupesArray())
        columns << c->groupName;
    EXPECT_EQ(columns.back(), LSTR(QStringLiteral("LBL_TOTAL")));
    // The columns are looked up by name, because their order depends on the sorting, which this
    // test changes further down.
    const qsizetype foodAt = columns.indexOf(QStringLiteral("Food")), groceriesAt = columns.indexOf(QStringLiteral("Groceries")),
                    rentAt = columns.indexOf(QStringLiteral("Rent")), noneAt = columns.indexOf(CategoryFake::noneCategory()->name());
    // An absent name gives -1, which would turn into a huge index in the reads below.
    ASSERT_TRUE(foodAt >= 0 && groceriesAt >= 0 && rentAt >= 0 && noneAt >= 0);
    // Ten of the 14 euros went to Food, at two dollars each; the other four make the -8 in
    // Groceries.
    EXPECT_EQ(cells(grocer)[size_t(foodAt)], -20);
    EXPECT_EQ(cells(grocer)[size_t(groceriesAt)], -8);
    EXPECT_EQ(cells(grocer)[size_t(noneAt)], -5);
    EXPECT_EQ(cells(grocer).back(), -33);
    EXPECT_EQ(cells(landlord)[size_t(rentAt)], -70);
    // The last cell is the row's total: -30 for groceries and -70 for rent.
    EXPECT_EQ(cells(landlord).back(), -100);
    auto totals = root->subGroupesArray().back();
    EXPECT_EQ(totals->groupName, LSTR(QStringLiteral("LBL_TOTAL")));
    EXPECT_EQ(cells(totals).back(), -133);

    report->setReportSortingType(QStringLiteral("groupAmount"));
    // Taken again from the report after sorting, and the rows and cells are read from this one.
    root = report->transactionsRootGroup();
    EXPECT_EQ(root->subGroupesArray()[0]->groupName, QStringLiteral("Landlord")) << "the largest spending first";
    EXPECT_EQ(root->subGroupesArray().back()->groupName, LSTR(QStringLiteral("LBL_TOTAL")));
    // The columns are sorted too, by their totals: Rent 70, Groceries 30 + 8, Food 20 and
    // uncategorised 5. The grand total of 133 stays at the end although it is the largest.
    EXPECT_EQ(cells(root->subGroupesArray().back()), (std::vector<double>{-70, -38, -20, -5, -133}));
    EXPECT_EQ(root->subGroupesArray()[0]->subGroupesArray().front()->groupName, QStringLiteral("Rent"));
    const auto& series = report->chartViewData()->seriesArray;
    // One series each for Landlord and Grocer, and none for the totals row.
    ASSERT_EQ(series.size(), 2u);
    // One value for each of the four category columns.
    EXPECT_EQ(series[0]->seriesYValue.size(), 4) << "no total cell in a series";
    EXPECT_EQ(series[0]->seriesYValue[0].toDouble(), 70.0) << "expense cells show positive";
}

// The budget's periods over the report's range, for each kind of budget.
TEST_F(ReportFamiliesTest, BudgetPeriodsOverTheReportRange)
{
    auto budgets = FacadeBudgets::shared();
    BudgetFields f;
    f.name = QStringLiteral("Mid-month");
    // A budget whose periods run from the 15th to the 15th, so its boundaries never fall on the
    // month ends used as report dates.
    f.currencyName = QStringLiteral("USD");
    f.balance = 10;
    f.startDate = day(2025, 1, 15, 0);
    f.duration = 1;
    f.durationUnits = 8;
    auto midMonth = budgets->createRepeatableBudgetForUser(user, f);
    // The fields of the monthly budget are used again; with an end date and the call for budgets
    // that do not repeat, the result is a single period.
    f.name = QStringLiteral("March");
    f.startDate = day(2025, 3, 1, 0);
    f.endDate = day(2025, 3, 31, 0);
    auto march = budgets->createBudgetForUser(user, f);
    ASSERT_TRUE(midMonth && march);
    // Serves just to hold the dates. It is never computed, and each case hands in the budget to
    // look at, which need not be the one the report was made for.
    auto report = facade->createBudgetBalanceReportForUser(user, midMonth, kCustom, from, to, false);
    struct Case {
        std::shared_ptr<Budget> budget;
        Date from, to;
        std::vector<Date> expected;
    };
    // The periods are cut at the report's dates. From 1 February to 30 April, a budget renewed on
    // the 15th gives the start, three renewals and the end. A range that ends before the budget
    // starts gives no dates, and one inside a single period gives just its own two ends.
    const std::vector<Case> cases{
        {midMonth, day(2025, 2, 1, 0), day(2025, 4, 30, 0),
         {day(2025, 2, 1, 0), day(2025, 2, 15, 0), day(2025, 3, 15, 0), day(2025, 4, 15, 0), day(2025, 4, 30, 0)}},
        {midMonth, day(2024, 12, 1, 0), day(2025, 1, 10, 0), {}},
        {march, day(2025, 1, 1, 0), day(2025, 6, 30, 0), {day(2025, 3, 1, 0), day(2025, 3, 31, 0)}},
        {march, day(2025, 1, 1, 0), day(2025, 3, 31, 0), {day(2025, 3, 1, 0), day(2025, 3, 31, 0)}},
        {march, day(2025, 3, 10, 0), day(2025, 3, 20, 0), {day(2025, 3, 10, 0), day(2025, 3, 20, 0)}},
    };
    for (const auto& c : cases) {
        report->setFromDate(c.from);
        report->setToDate(c.to);
        EXPECT_EQ(report->datesArrayForBudgetPeriods(c.budget), c.expected) << c.budget->name().toStdString();
    }
    // The budget starts on 15 January, so on the 1st there is no period to take a balance from.
    EXPECT_EQ(CustomReport::budgetBalance(midMonth, day(2025, 1, 1)), 0.0) << "before the budget starts";
}

// Budget balance over its periods (one budget) and budgets side by side,
// where each group shows the balance of its own budget.
TEST_F(ReportFamiliesTest, BudgetLayouts)
{
    auto balance = facade->createBudgetBalanceReportForUser(user, foodBudget, kCustom, from, to, false);
    compute(balance);
    ASSERT_EQ(balance->state(), int(ReportState::PopulateDone));
    auto root = balance->transactionsRootGroup();
    // One group for each month of the range, March included although nothing was spent in it.
    ASSERT_EQ(root->subGroupesArray().size(), 3u);
    EXPECT_TRUE(root->isBudgetGroup);
    // January: 30 of groceries in the split; February: 14 euros = 28 dollars.
    EXPECT_NEAR(root->subGroupesArray()[0]->groupAmount, 30, 1e-9);
    // Used amounts are positive. February is the whole euro expense, since both its categories are
    // watched.
    EXPECT_NEAR(root->subGroupesArray()[1]->groupAmount, 28, 1e-9);
    auto chart = balance->chartViewData();
    ASSERT_EQ(chart->seriesArray.size(), 3u);
    EXPECT_EQ(chart->stackNamesArray, (QStringList{LSTR(QStringLiteral("LBL_BALANCE")), LSTR(QStringLiteral("LBL_USED"))}));
    EXPECT_EQ(chart->seriesArray[2]->seriesYValue.size(), chart->seriesArray[0]->seriesXValue.size()) << "labels stay aligned with X";
    EXPECT_EQ(chart->seriesArray[1]->currencyName, QStringLiteral("USD"));

    // Two budgets of one name: each group still shows its own budget's balance.
    auto budgets = FacadeBudgets::shared();
    BudgetFields f;
    f.name = QStringLiteral("Food budget");
    f.currencyName = QStringLiteral("USD");
    f.balance = 999;
    f.accountsToMonitor = {cash};
    f.categoriesToMonitor = {rent};
    f.startDate = day(2025, 1, 1, 0);
    f.duration = 1;
    f.durationUnits = 8;
    // Its limit of 999 and its category differ from those of the first food budget while the name
    // is the same, so a lookup by name would give one of the two groups the other's balance.
    auto twin = budgets->createRepeatableBudgetForUser(user, f);
    ASSERT_TRUE(twin);
    auto side = custom(2, {filterOf<TransactionsFilterByBudgets>(std::vector{foodBudget, twin})}, 2, storedValue(ReportBreakdown::Month));
    compute(side);
    ASSERT_EQ(side->state(), int(ReportState::PopulateDone));
    const auto& groups = side->transactionsRootGroup()->subGroupesArray();
    ASSERT_EQ(groups.size(), 2u);
    for (const auto& g : groups) {
        auto b = std::dynamic_pointer_cast<Budget>(g->groupObject());
        ASSERT_TRUE(b);
        // The expected balance is computed from the budget the group itself carries, for the
        // period that holds the clock's date of 20 March.
        EXPECT_NEAR(g->groupValuesArray[2].toDouble(), b->startBalanceForPeriodIndex(b->currentPeriodNumber()), 1e-9);
    }
    // Guards the loop above: if both budgets had equal balances, mixing them up would go unseen.
    EXPECT_NE(groups[0]->groupValuesArray[2].toDouble(), groups[1]->groupValuesArray[2].toDouble());
}

// A budget-balance report with the forecast on counts the scheduled rent in
// the periods it is projected into, for a budget that watches its category
// and its account; a budget of the same category on another account gets
// none. The projected rows and their budget links live in the computation's
// context only: the store file is the same before and after.
TEST_F(ReportFamiliesTest, ForecastRowsCountInTheBudgetsThatAcceptThem)
{
    auto budgets = FacadeBudgets::shared();
    BudgetFields f;
    f.currencyName = QStringLiteral("USD");
    f.name = QStringLiteral("Rent watch");
    f.balance = 500;
    f.accountsToMonitor = {cash};
    f.categoriesToMonitor = {rent};
    f.startDate = day(2025, 1, 1, 0);
    f.duration = 1;
    f.durationUnits = 8;
    auto watched = budgets->createRepeatableBudgetForUser(user, f);
    f.name = QStringLiteral("Euro rent");
    f.accountsToMonitor = {euro};
    auto otherAccount = budgets->createRepeatableBudgetForUser(user, f);
    ASSERT_TRUE(watched && otherAccount);
    const qint64 forecast = storedValue(TransactionStatus::Forecast);
    // Covers 1 March to 30 June, so with the clock at 20 March the range starts in the past and
    // runs well into the future.
    auto make = [&](const std::shared_ptr<Budget>& budget, bool withForecast) {
        return facade->createBudgetBalanceReportForUser(user, budget, kCustom, day(2025, 3, 1, 0), day(2025, 6, 30, 0), withForecast);
    };
    // All three reports are made before the store is dumped, so that their own records do not
    // count as a change.
    const auto withForecast = make(watched, true), without = make(watched, false), otherBudget = make(otherAccount, true);
    // The broker's first price refresh stamps it once; the dumps come after.
    ASSERT_TRUE(testsupport::spinUntil([&] { return bool(broker->lastUpdated()); }));
    ASSERT_TRUE(facade->saveData());
    const QString store = FSHelper::applicationDataDirectory() + QLatin1Char('/') + DataAccessor::storeFileName();
    // The whole store as text, so a change in any table would show, not just one in the tables
    // counted below.
    const QString before = testsupport::sqliteDump(store);
    // Counted apart from the dump, because rows left unsaved in the context would not be in the
    // file.
    const qint64 linksBefore = context().countForFetchRequest(FetchRequest(QStringLiteral("TransactionBudgetLink")));

    // Computes the report and collects the dates and the summed amounts of its projected rows. A
    // report without groups gives an empty list.
    auto projected = [&](const std::shared_ptr<CustomReport>& report) {
        compute(report);
        EXPECT_EQ(report->state(), int(ReportState::PopulateDone));
        std::vector<Date> dates;
        double amount = 0;
        for (const auto& g : report->transactionsRootGroup() ? report->transactionsRootGroup()->subGroupesArray() : std::vector<TransactionsGroupPtr>{})
            for (const auto& o : g->rowsArray())
                if (auto row = std::dynamic_pointer_cast<TransactionDTO>(o); row && row->status == std::optional<qint64>(forecast)) {
                    dates.push_back(row->date.value_or(Date()));
                    amount += row->amount.value_or(0);
                }
        return std::make_pair(dates, amount);
    };
    const auto [dates, amount] = projected(withForecast);
    // The rent of the 3rd of each month from March (overdue, not executed) to June.
    EXPECT_EQ(dates, (std::vector<Date>{day(2025, 3, 3), day(2025, 4, 3), day(2025, 5, 3), day(2025, 6, 3)}));
    // Four projected rents of -50 each.
    EXPECT_NEAR(amount, -200, 1e-9);
    EXPECT_TRUE(projected(without).first.empty()) << "without the forecast nothing is projected";
    EXPECT_TRUE(projected(otherBudget).first.empty()) << "the budget's accounts decide too";

    EXPECT_EQ(context().countForFetchRequest(FetchRequest(QStringLiteral("TransactionBudgetLink"))), linksBefore);
    EXPECT_FALSE(context().hasChanges());
    // Saves again on purpose: anything the computations had left pending in this context would be
    // written now and show in the dump.
    ASSERT_TRUE(facade->saveData());
    EXPECT_EQ(testsupport::sqliteDump(store), before);
}

// Statistics: sums, averages and counts of the period; top lists from the
// comparison sub-reports; net worth highest and lowest from the run; and the
// store and the outside world see nothing of the sub-reports.
TEST_F(ReportFamiliesTest, StatisticsAndProfitAndLossLeaveNoTrace)
{
    // Statistics and profit and loss are both put together from further reports, which is why the
    // checks look for what those could leave behind.
    auto stats = facade->createStatisticsReportForUser(user, accounts(), kCustom, from, to, false);
    auto pnl = facade->createProfitAndLossReportForUser(user, expenseCategories(), {salary}, {}, kCustom, from, to, false);
    // Counted after the two reports themselves were made and before either is computed.
    const qint64 reportsBefore = context().countForFetchRequest(FetchRequest(CustomReport::entityName()));
    const qint64 transactionsBefore = context().countForFetchRequest(FetchRequest(QStringLiteral("Transaction")));
    std::vector<QString> heard;
    // Its address merely identifies the observer when it is added and removed.
    int observer = 0;
    TalloraManager::addObserver(&observer, tallora_events::ReportCreated, [&](const Notification& n) { heard.push_back(n.name); });
    // Each reads the saved rows once, for itself and its sub-reports.
    unsigned reads = ReportRows::readsAnswered();
    compute(stats);
    // Exactly one: several reads would mean that the sub-reports go to the store on their own, and
    // none would mean the object road.
    EXPECT_EQ(ReportRows::readsAnswered() - reads, 1u);
    reads = ReportRows::readsAnswered();
    compute(pnl);
    EXPECT_EQ(ReportRows::readsAnswered() - reads, 1u);
    // Removed while the list it writes to still exists, and before anything below can create a
    // report.
    TalloraManager::removeObserver(&observer);
    EXPECT_TRUE(heard.empty()) << "no event of the sub-reports reached an outside observer";
    EXPECT_EQ(context().countForFetchRequest(FetchRequest(CustomReport::entityName())), reportsBefore);
    EXPECT_EQ(context().countForFetchRequest(FetchRequest(QStringLiteral("Transaction"))), transactionsBefore);

    ASSERT_EQ(stats->state(), int(ReportState::PopulateDone));
    auto record = std::dynamic_pointer_cast<StatisticsReportDTO>(stats->transactionsRootGroup()->groupObject());
    ASSERT_TRUE(record);
    EXPECT_FALSE(stats->chartViewData());
    // 100 + 5 dollars and 14 euros of expenses; 1000 of income; 91 days.
    EXPECT_NEAR(record->expensesAllTimeTotal, -133, 1e-9);
    // From 1 January to 1 April are 90 days; with the last day counted as well they are 91. The
    // monthly and yearly averages are this daily figure times 30 and 365.
    EXPECT_NEAR(record->expensesDailyAvarage, -133.0 / 91, 1e-9);
    EXPECT_NEAR(record->expensesMonthlyAvarage, -133.0 / 91 * 30, 1e-9);
    EXPECT_NEAR(record->incomesYearlyAvarage, 1000.0 / 91 * 365, 1e-9);
    EXPECT_EQ(record->totalIncomeTransactionsCount, 1);
    // The split expense counts once, not once for each category.
    EXPECT_EQ(record->totalExpenseTransactionsCount, 3);
    // A transfer counts once although it has a leg in each account.
    EXPECT_EQ(record->totalTransferTransactionsCount, 1);
    EXPECT_EQ(record->totalRefundTransactionsCount, 0);
    ASSERT_FALSE(record->topExpenseCategoriesNamesArray.isEmpty());
    EXPECT_EQ(record->topExpenseCategoriesNamesArray.first(), QStringLiteral("Rent"));
    // Rent leads with the 70 of the split, ahead of Groceries with 30 + 8 = 38.
    EXPECT_NEAR(record->topExpenseCategoriesAmountsArray.front(), 70, 1e-9);
    EXPECT_EQ(record->topIncomeCategoriesNamesArray, QStringList{QStringLiteral("Salary")});
    EXPECT_EQ(record->topExpensePayeesNamesArray, (QStringList{QStringLiteral("Landlord"), QStringLiteral("Grocer")}));
    EXPECT_EQ(record->topExpensePayeesAmountsArray, (std::vector<double>{100, 33}));
    EXPECT_EQ(record->topIncomePayeeNamesArray, QStringList{QStringLiteral("Employer")});
    // Run: 600 at the start, 500 after the first expense, 1500 after the pay.
    EXPECT_NEAR(record->higestNetWorthAmount, 1500, 1e-9);
    EXPECT_NEAR(record->lowestNetWorthAmount, 500, 1e-9);
    // Equal lows: the balance before the pay (500) wins, dated with the pay.
    EXPECT_EQ(record->lowestNetWorthDate, day(2025, 1, 15));

    ASSERT_EQ(pnl->state(), int(ReportState::PopulateDone));
    auto root = pnl->transactionsRootGroup();
    QStringList names;
    for (const auto& g : root->subGroupesArray())
        names << g->groupName;
    // The income block comes first: a header, one row for each category with amounts, the total
    // and a spacer without a name. The expense block has the same shape.
    EXPECT_EQ(names.first(), LSTR(QStringLiteral("BTN_INCOMES")));
    EXPECT_EQ(names[1], QStringLiteral("Salary"));
    EXPECT_EQ(names[2], LSTR(QStringLiteral("LBL_TOTAL_INCOMES")));
    EXPECT_EQ(names[3], QString());
    EXPECT_EQ(names[4], LSTR(QStringLiteral("BTN_EXPENSES")));
    // Counted from the end, because the number of expense categories shown may vary; the very last
    // row is the spacer.
    EXPECT_EQ(names[names.size() - 2], LSTR(QStringLiteral("LBL_TOTAL_EXPENSES")));
    EXPECT_NEAR(root->groupAmount, 1000 - 133, 1e-9);
    auto expensesTotal = root->subGroupesArray()[size_t(names.size() - 2)];
    EXPECT_EQ(expensesTotal->groupTableViewCellStyle, 4);
    EXPECT_EQ(expensesTotal->groupAmountPercent, -100);
    EXPECT_FALSE(expensesTotal->isCollaped()) << "frame rows hold no rows and are expanded";
    EXPECT_TRUE(root->subGroupesArray()[1]->isCollaped()) << "a category with rows starts collapsed";
    EXPECT_FALSE(pnl->chartViewData());
}

// A row expanded in the shown result stays expanded when the report is
// computed again (matched by GID); every other row starts collapsed.
TEST_F(ReportFamiliesTest, ExpandedTableRowsStayExpandedComputedAgain)
{
    const std::pair<const char*, Make> cases[] = {
        {"expense_payees", [&] { return facade->createComparePayeesReportForUser(user, true, payees(), {}, 4, kCustom, from, to, false); }},
        {"expense_categories", [&] { return facade->createCompareCategoriesReportForUser(user, true, expenseCategories(), {}, 4, kCustom, from, to, false); }},
    };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        auto report = make();
        compute(report);
        ASSERT_EQ(report->state(), int(ReportState::PopulateDone));
        // The first group listing two table rows; its second row is expanded.
        TransactionsGroup* listing = nullptr;
        // Remembers a plain pointer into the shown result, which may not be used once the report
        // is computed again.
        report->transactionsRootGroup()->enumerateGroupsRecursiveUsingBlock([&listing](TransactionsGroup& g) {
            if (!listing && g.rowCount() >= 2 && g.isTableRow(0) && g.isTableRow(1))
                listing = &g;
        });
        ASSERT_TRUE(listing);
        // Copied into strings before the next computation replaces the groups.
        const QString groupName = listing->groupName, expanded = listing->rowGID(1);
        ASSERT_FALSE(expanded.isEmpty());
        listing->setRowCollapsed(1, false);
        compute(report);
        ASSERT_EQ(report->state(), int(ReportState::PopulateDone));
        size_t seen = 0;
        report->transactionsRootGroup()->enumerateGroupsRecursiveUsingBlock([&](TransactionsGroup& g) {
            for (size_t i = 0; i < g.rowCount(); ++i) {
                // The group name is part of the match, because one transaction can stand in
                // several groups: the split expense is listed under Groceries and under Rent, and
                // just one of the two was expanded.
                const bool same = g.rowGID(i) == expanded && g.groupName == groupName;
                seen += same ? 1 : 0;
                EXPECT_EQ(g.isRowCollapsed(i), !same) << qPrintable(g.groupName) << " " << qPrintable(g.rowGID(i));
            }
        });
        // Makes sure that the expanded row was met at all, and once only.
        EXPECT_EQ(seen, 1u);
        // Collapsed again, the next computation finds every row collapsed.
        report->transactionsRootGroup()->enumerateGroupsRecursiveUsingBlock([](TransactionsGroup& g) {
            for (size_t i = 0; i < g.rowCount(); ++i)
                g.setRowCollapsed(i, true);
        });
        compute(report);
        report->transactionsRootGroup()->enumerateGroupsRecursiveUsingBlock([](TransactionsGroup& g) { EXPECT_TRUE(g.allRowsCollapsed()) << qPrintable(g.groupName); });
    }
}

// A period without expenses keeps the hair-below-zero expense total.
TEST_F(ReportFamiliesTest, ProfitAndLossWithoutExpensesKeepsTheEmptyTotal)
{
    // From 14 to 16 January the book holds the salary of the 15th and nothing else.
    auto pnl = facade->createProfitAndLossReportForUser(user, expenseCategories(), {salary}, {}, kCustom, day(2025, 1, 14, 0), day(2025, 1, 16, 0), false);
    compute(pnl);
    ASSERT_EQ(pnl->state(), int(ReportState::PopulateDone));
    auto root = pnl->transactionsRootGroup();
    const auto& rows = root->subGroupesArray();
    // The expense block has no category rows, yet its header, total and spacer are still there.
    ASSERT_EQ(rows.size(), 7u) << "header, Salary, total, spacer; header, total, spacer";
    // The total is a tiny negative number and not zero, and it goes into the root amount checked
    // next.
    EXPECT_NEAR(rows[rows.size() - 2]->groupAmount, -0.00001, 1e-12);
    EXPECT_NEAR(root->groupAmount, 1000 - 0.00001, 1e-9);
}

// A report that cannot be computed fails with its log line; the call returns.
// Computing again replaces the results: the previous ones are let go of
// once nothing holds them, and left whole (their objects attached) while
// someone still does.
TEST_F(ReportFamiliesTest, ComputingAgainLetsThePreviousResultsGo)
{
    auto report = facade->createCompareCategoriesReportForUser(user, true, expenseCategories(), {}, 4, kCustom, from, to, false);
    compute(report);
    // Weak pointers do not keep the results alive, so they show whether anything else still does.
    std::weak_ptr<TransactionsGroup> first = report->transactionsRootGroup();
    std::weak_ptr<ChartViewData> firstChart = report->chartViewData();
    ASSERT_FALSE(first.expired());
    ASSERT_FALSE(firstChart.expired());
    compute(report);
    // Checked right after the second computation: a group still alive here would mean that some
    // part of the program holds on to old results.
    EXPECT_TRUE(first.expired());
    EXPECT_TRUE(firstChart.expired());

    // Now the test itself holds the results, so the next computation may replace them but not take
    // them apart.
    TransactionsGroupPtr held = report->transactionsRootGroup();
    ChartViewDataPtr heldChart = report->chartViewData();
    ASSERT_TRUE(held && !held->subGroupesArray().empty());
    ASSERT_TRUE(heldChart && !heldChart->seriesArray.empty());
    const size_t heldSeries = heldChart->seriesArray.size();
    compute(report);
    ASSERT_EQ(report->state(), int(ReportState::PopulateDone));
    EXPECT_NE(report->transactionsRootGroup(), held);
    EXPECT_NE(report->chartViewData(), heldChart);
    EXPECT_EQ(heldChart->seriesArray.size(), heldSeries) << "a chart held elsewhere stays whole";
    for (const auto& g : held->subGroupesArray())
        EXPECT_TRUE(g->groupObject()) << g->groupName.toStdString();
    // The new results carry this context's objects.
    for (const auto& g : report->transactionsRootGroup()->subGroupesArray()) {
        // The cast passes over the none category, which is no stored category. The others have to
        // belong to the facade's context, although the work was done in the background.
        if (auto category = std::dynamic_pointer_cast<TLCategory>(g->groupObject())) {
            EXPECT_EQ(category->managedObjectContext(), &context());
        }
    }
}

// Two reports that name nothing to compute: one has an account filter without accounts, the other
// no filter at all. Both have to come back to idle and end in the failed state.
TEST_F(ReportFamiliesTest, ReportsWithoutTheirObjectsEndFailed)
{
    // Logging is a setting of the whole process, so its state is remembered and put back for the
    // tests that follow.
    const bool wasOn = isLogsEnabled();
    enableLogs(true);
    // Captures the error output of the process, so lines written by the background computation are
    // included. The capture is ended after both computations are idle.
    testing::internal::CaptureStderr();
    auto noAccount = custom(1, {TransactionsFilter::transactionFilter<TransactionsFilterByAccounts>()}, 1, 0);
    auto noBudget = custom(2, {}, 2, 0);
    compute(noAccount);
    compute(noBudget);
    const QString log = QString::fromStdString(testing::internal::GetCapturedStderr());
    enableLogs(wasOn);
    EXPECT_EQ(noAccount->state(), int(ReportState::PopulatingAsyncFailed));
    EXPECT_EQ(noBudget->state(), int(ReportState::PopulatingAsyncFailed));
    auto said = [&log](const QString& text) { return log.contains(text); };
    EXPECT_TRUE(said(QStringLiteral("Account array is empty.")));
    EXPECT_TRUE(said(QStringLiteral("Filters array is empty")));
}

} // namespace
