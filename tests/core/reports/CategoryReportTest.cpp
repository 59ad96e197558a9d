// Category reports computed through the background road on a small book in
// a real store: two currencies, a split, an uncategorised expense, an income
// and a repeating scheduled expense; the report entity's record, archive and
// options.
#include "core/foundation/CrossPlatformHelper.h"
#include "core/foundation/CurrencyConverter.h"
#include "core/foundation/DateHelper.h"
#include "core/foundation/FSHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AppSettings.h"
#include "core/model/Category.h"
#include "core/model/Payee.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "core/model/ScheduledTransactionHandler.h"
#include "core/planning/TalloraManagerST.h"
#include "core/reports/CustomReport.h"
#include "core/reports/ReportBackgroundComputation.h"
#include "core/reports/ReportRows.h"
#include "core/reports/TransactionsGroup.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/MainThread.h"
#include "platform/store/ManagedObjectContext.h"

#include "KnownRates.h"
#include "support/FacadeFixture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <cmath>
#include <future>
#include <gtest/gtest.h>

namespace {

// Noon keeps a test date on its calendar day even when a time zone or daylight saving shift moves
// it by a few hours.
Date day(int y, int m, int d)
{
    return DateHelper::dateWithYear(y, m, d, 12, 0, 0);
}

// Counts the notices a computation sends and notes the thread and state they arrive with. The
// tests read the fields after the main loop has gone idle, so the delegate needs no locking as
// long as notices come on the main thread, which it checks itself.
class RecordingDelegate : public TLReportStateDelegate {
public:
    void onReportStateChanged(const std::shared_ptr<CustomReport>& report) override
    {
        ++calls;
        onMainThread = onMainThread && platform::isMainThread();
        // Read during the call, so it holds the state the report had when the delegate was told,
        // even if the report is computed again afterwards.
        lastState = report->state();
    }
    int calls = 0;
    // Once a call arrives off the main thread this stays false. It starts true, so with no call at
    // all it proves nothing; check it together with calls.
    bool onMainThread = true;
    int lastState = -1;
};

// Builds the same small book for each test and gives helpers to create a report and run it to its
// end. In US dollars the book's expenses are 30 + 70 from the split, 20 + 8 from the euro expense,
// 5 without a category and 50 from the schedule, 183 together. The expected totals in the tests
// are parts of this sum, so a changed amount, date or rate here has to be carried through to them.
class CategoryReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        facade = testsupport::startSharedFacade(QStringLiteral("reports"));
        // Loaded before the first transaction is booked, so the euro amounts in these tests are
        // worked out at the fixed rate of 0.5 per dollar.
        report_test::useKnownRates();
        user = facade->getUser();
        // The computed reports take this as their currency, which is why the expected totals are
        // in dollars although one account is in euros.
        user->appSettings()->setDefaultCurrency(QStringLiteral("USD"));
        cash = account(QStringLiteral("Cash"), QStringLiteral("USD"));
        euro = account(QStringLiteral("Euro"), QStringLiteral("EUR"));
        food = facade->createCategoryForUser(user, QStringLiteral("Food"), QString(), nullptr, 1);
        // The one subcategory in the book. The compare test relies on it to see that a chosen
        // child is placed under a parent that was not chosen itself.
        groceries = facade->createCategoryForUser(user, QStringLiteral("Groceries"), QString(), food, 1);
        rent = facade->createCategoryForUser(user, QStringLiteral("Rent"), QString(), nullptr, 1);
        salary = facade->createCategoryForUser(user, QStringLiteral("Salary"), QString(), nullptr, 2);
        // Categories and shares pair up by position: 30 goes to groceries and 70 to rent, which
        // adds up to the 100 booked. The euro expense splits 14 into 10 and 4, worth 20 and 8
        // dollars at the known rate.
        expense(cash, 100, day(2025, 1, 10), {groceries, rent}, {30, 70});
        expense(euro, 14, day(2025, 2, 5), {food, groceries}, {10, 4});
        expense(cash, 5, day(2025, 2, 10), {}, {});
        // An income inside the report period. It must stay out of the expense reports; if it
        // leaked in, their totals would be off by 1000.
        facade->createDepositTransactionForAccount(cash, QString(), QStringLiteral("Pay"), QString(), QStringLiteral("USD"), 1.0, 1000, 1000, 0,
                                                   day(2025, 1, 15), {salary}, {1000}, QString(), {}, QString(), {}, QString());
        // A rent payment that exists only as a schedule. It falls due on March 3, inside the
        // period of January 1 to April 1, and adds one projected 50 to reports that include
        // scheduled transactions. Another start date or repeat interval can change how many
        // projected rows appear, and with them the totals.
        ScheduledTransactionFields f;
        f.account = cash;
        f.isRepeatable = true;
        f.executeDate = day(2025, 3, 3);
        f.duration = 1;
        f.durationUnits = 8;
        f.desc = QStringLiteral("Rent");
        f.categories = {rent};
        // Scheduled amounts are given with their sign, so an expense is negative here, while the
        // expense helper takes positive amounts.
        f.categoriesMoney = {-50};
        f.amount = -50;
        f.currencyName = QStringLiteral("USD");
        scheduled = TalloraManagerST::shared()->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, f);
        ASSERT_TRUE(scheduled);
        ASSERT_TRUE(facade->saveData());
        // Counted after the save and before a report exists, so later counts show whether a
        // computation left transactions behind in the store.
        transactionsBefore = context().countForFetchRequest(FetchRequest(QStringLiteral("Transaction")));
    }
    void TearDown() override
    {
        // The hook is removed first so that a computation still under way does not call into a
        // test that is ending; the hook set by one test captures the fixture. Only when the worker
        // is idle is the facade stopped, because the computation works on the facade's store.
        ReportBackgroundComputation::setAfterSnapshotHook(nullptr);
        EXPECT_TRUE(ReportBackgroundComputation::waitUntilIdle(10000));
        testsupport::stopSharedFacade();
    }
    std::shared_ptr<TLAccount> account(const QString& name, const QString& currency)
    {
        // Display mode 1: uncleared transactions count in reports.
        return facade->createCashAccountForUser(user, name, QString(), 0.0, currency, 1, -1, false, false, {}, true, QString(), {}, std::nullopt, false);
    }
    // Books a withdrawal in the account's own currency, which is why the same amount is passed on
    // both sides of the 1.0. Amounts and shares are given positive and come back negative in the
    // report rows. A failed ASSERT leaves just this helper, not the test that called it.
    void expense(const std::shared_ptr<TLAccount>& a, double amount, const Date& date, const std::vector<std::shared_ptr<TLCategory>>& cats,
                 const std::vector<double>& money)
    {
        ASSERT_TRUE(facade->createWithdrawTransactionForAccount(a, QString(), QStringLiteral("x"), QString(), a->currencyName(), amount, 1.0,
                                                                amount, 0, date, cats, money, QString(), {}, QString(), {}, QString()));
    }
    // Asks the facade at each call instead of keeping a reference, so it follows when a test
    // closes the store and puts a new manager in facade.
    ManagedObjectContext& context() { return *facade->dataAccessor()->managedObjectContext(); }
    // Food is left out on purpose, so the tests can see how a parent that was not chosen is
    // treated. The none category stands for transactions without a category, here the expense of
    // 5.
    std::vector<ObjectPtr> chosen() { return {groceries, rent, CategoryFake::noneCategory()}; }
    // An expense report over the chosen categories from January 1 to April 1. With the schedule
    // its total is -183, without it -133.
    std::shared_ptr<CustomReport> compareReport(bool includeScheduled = true)
    {
        return facade->createCompareCategoriesReportForUser(user, true, chosen(), {}, 4, storedValue(ReportDatesPeriod::Custom), day(2025, 1, 1),
                                                            day(2025, 4, 1), includeScheduled);
    }
    // Starts the computation and spins the main loop until it is over.
    void compute(const std::shared_ptr<CustomReport>& report, const std::shared_ptr<RecordingDelegate>& delegate)
    {
        // The state is checked before the main loop gets to run, so the outcome cannot have been
        // handed over yet. That holds for reports that fail as well: they too start out as
        // populating and change to failed only while the loop spins.
        auto answer = facade->calculateDataForReportAsync(report, delegate);
        EXPECT_EQ(answer, report) << "the report comes back at once";
        EXPECT_EQ(report->state(), int(ReportState::PopulatingAsync));
        ASSERT_TRUE(ReportBackgroundComputation::waitUntilIdle(20000));
    }
    // Looks among the direct children only and gives null when none has the name. A nested group
    // takes one call per level, as with groceries under food.
    static TransactionsGroupPtr child(const TransactionsGroupPtr& g, const QString& name)
    {
        for (const auto& c : g->subGroupesArray())
            if (c->groupName == name)
                return c;
        return nullptr;
    }

    // Not owned here: the shared manager belongs to its own class. The test that reopens the store
    // destroys that manager and must set this pointer anew before using it or context().
    TalloraManager* facade = nullptr;
    std::shared_ptr<User> user;
    std::shared_ptr<TLAccount> cash, euro;
    std::shared_ptr<TLCategory> food, groceries, rent, salary;
    std::shared_ptr<ScheduledTransactionHandler> scheduled;
    // Number of stored transactions once the book is set up; tests compare against it rather than
    // against a fixed count.
    qint64 transactionsBefore = 0;
};

TEST_F(CategoryReportTest, CompareCategoriesComputesInTheBackgroundAndLeavesTheBookAlone)
{
    // The target currency comes first: -10 euros become -20 dollars at 0.5 euro per dollar. This
    // checks the rate the amounts below are built on, so a wrong rate shows up here before it
    // shows up as a wrong total.
    EXPECT_NEAR(CurrencyConverter::convertCurrency(QStringLiteral("USD"), QStringLiteral("EUR"), -10).value_or(0), -20, 1e-9);
    auto report = compareReport();
    auto delegate = std::make_shared<RecordingDelegate>();
    // The count belongs to the whole process and may not be zero here, so the test compares before
    // and after. A computation that holds off device sleep has to release it again when it ends.
    const int sleepBefore = CrossPlatformHelper::deviceSleepDisableCount();
    compute(report, delegate);

    // One notice for the whole run: the state compute() saw at the start is set without telling
    // the delegate.
    EXPECT_EQ(delegate->calls, 1);
    EXPECT_TRUE(delegate->onMainThread);
    EXPECT_EQ(report->state(), int(ReportState::PopulateDone));
    EXPECT_EQ(report->currencyName(), QStringLiteral("USD"));
    EXPECT_EQ(report->reportSortingType(), std::optional<QString>(QStringLiteral("default")));
    EXPECT_EQ(CrossPlatformHelper::deviceSleepDisableCount(), sleepBefore);

    auto root = report->transactionsRootGroup();
    ASSERT_TRUE(root);
    const QString uncategorised = LSTR(QStringLiteral("LBL_UNCAT_TRANSACTIONS"));
    // Groups carry the full category name, so they are looked up by fullName() and not by the
    // short name given at creation.
    auto foodGroup = child(root, food->fullName());
    auto rentGroup = child(root, rent->fullName());
    auto noneGroup = child(root, uncategorised);
    // ASSERT and not EXPECT, because the lines below dereference these groups.
    ASSERT_TRUE(foodGroup && rentGroup && noneGroup);
    auto groceriesGroup = child(foodGroup, groceries->fullName());
    ASSERT_TRUE(groceriesGroup) << "a chosen subcategory sits under its parent";
    struct Case {
        const char* name;
        TransactionsGroupPtr group;
        double amount;
    };
    // Food: the 10 EUR line on the unchosen parent (20 USD) of an expense that
    // also has a chosen line, plus groceries 30 + 4 EUR (8 USD); rent: 70 of
    // the split and the projected 50; uncategorised: 5.
    const Case cases[] = {
        {"root", root, -183}, {"food with its subcategory", foodGroup, -58}, {"groceries", groceriesGroup, -38},
        {"rent with the projection", rentGroup, -120}, {"uncategorised", noneGroup, -5},
    };
    // The top groups add up to the root: 58 + 120 + 5 = 183. Groceries is already inside the 58 of
    // food and must not be added again. Percentages are shares of the root at each level, so
    // groceries has 38 / 183, about 20.8, and not its share of food.
    for (const Case& c : cases) {
        EXPECT_NEAR(c.group->groupAmount, c.amount, 1e-9) << c.name;
        EXPECT_NEAR(c.group->groupAmountPercent, c.amount / -183 * 100, 1e-9) << c.name;
    }
    EXPECT_EQ(root->subGroupesArray().back(), noneGroup) << "the uncategorised group comes last";

    // Rows: the split counts with its line, the forecast row is marked.
    bool sawForecast = false;
    for (const auto& o : rentGroup->rowsArray()) {
        auto r = std::dynamic_pointer_cast<TransactionDTO>(o);
        ASSERT_TRUE(r);
        // The split also has a groceries line, but its row in the rent group lists the rent line
        // alone.
        ASSERT_EQ(r->categoriesArray.size(), 1u);
        EXPECT_EQ(r->categoriesArray.front()->fullName, rent->fullName());
        // Collected over the loop, since the place of the projected row among the others is not
        // part of what is tested.
        sawForecast = sawForecast || r->status == std::optional<qint64>(storedValue(TransactionStatus::Forecast));
    }
    EXPECT_TRUE(sawForecast);

    // Group objects are the main context's own objects.
    EXPECT_EQ(foodGroup->groupObject(), food);
    EXPECT_EQ(rentGroup->groupObject(), rent);

    // Chart: one series per top group, expenses positive, angles share the circle.
    auto chart = report->chartViewData();
    ASSERT_TRUE(chart);
    // Food, rent and uncategorised. Groceries gets no series of its own at this level because it
    // is counted within food.
    ASSERT_EQ(chart->seriesArray.size(), 3u);
    double angles = 0;
    for (const auto& s : chart->seriesArray) {
        // The first x value is the slice's angle in radians and the first y value its amount. The
        // amounts are negative in the tree but must be positive here.
        angles += s->seriesXValue.first().toDouble();
        EXPECT_GT(s->seriesYValue.first().toDouble(), 0);
    }
    EXPECT_NEAR(angles, 2 * M_PI, 1e-9);

    // The book holds no copy, no forecast transaction and nothing unsaved.
    EXPECT_EQ(context().countForFetchRequest(FetchRequest(CustomReport::entityName())), 1);
    // The projected rent is in the report as a row, yet the number of stored transactions must be
    // the same as before the computation.
    EXPECT_EQ(context().countForFetchRequest(FetchRequest(QStringLiteral("Transaction"))), transactionsBefore);
    EXPECT_EQ(context().countForFetchRequest(FetchRequest(QStringLiteral("Transaction"), Predicate::compare(QStringLiteral("status"), Predicate::Eq,
                                                                                                               storedValue(TransactionStatus::Forecast)))),
              0);
    // R itself takes the computed dates and sorting kind; nothing else changed.
    for (const auto& o : context().updatedObjects())
        EXPECT_EQ(o, std::static_pointer_cast<ManagedObject>(report));
    EXPECT_TRUE(context().insertedObjects().empty());
}

// A row shows what the computation saw: an edit of the transaction, of the
// names it shows, and its deletion after the computation change nothing in
// the report, whether its row was asked for before or only after, once its
// texts were read (finding it by its GID reads them; see the next test for
// texts first read after the change).
TEST_F(CategoryReportTest, RowsShowWhatTheComputationSawAfterTheBookChanges)
{
    // The amount of 12 on March 20 lies inside the period, and payee, notes, tag and checkbook
    // number are filled in so that each text a row can show has a value to compare.
    auto lunch = facade->createWithdrawTransactionForAccount(cash, QString(), QStringLiteral("Lunch"), QStringLiteral("Deli"), QStringLiteral("USD"), 12,
                                                             1.0, 12, 0, day(2025, 3, 20), {groceries}, {12}, QStringLiteral("17"), {},
                                                             QStringLiteral("with Ann"), {QStringLiteral("work")}, QString());
    ASSERT_TRUE(lunch);
    ASSERT_TRUE(facade->saveData());
    // Both texts are taken now: further down the transaction is deleted and the category renamed,
    // and the rows have to match the earlier values.
    const QString gid = lunch->GID();
    const QString groceriesName = groceries->fullName();
    struct Case {
        const char* name;
        std::shared_ptr<CustomReport> report;
    };
    // Two kinds of report over the same rows, both without the schedule. One has its row fetched
    // before the book changes and the other after, so both orders are covered.
    const Case cases[] = {
        {"compare", compareReport(false)},
        {"over time", facade->createCategoriesOverTimeReportForUser(user, true, chosen(), {}, storedValue(ReportBreakdown::Month),
                                                                    storedValue(ReportDatesPeriod::Custom), day(2025, 1, 1), day(2025, 4, 1), false)},
    };
    // A counter shared by the whole process, so only its growth counts: at least one read for each
    // of the two reports.
    const unsigned reads = ReportRows::readsAnswered();
    for (const Case& c : cases)
        compute(c.report, std::make_shared<RecordingDelegate>());
    ASSERT_GE(ReportRows::readsAnswered(), reads + 2) << "the rows were read as values";
    // The row of the compare report is asked for before the changes, the
    // over-time one only after them (finding each by its GID has read its
    // details already: how a row shows details first read after a change
    // is ReportRowTexts' own test).
    auto findRow = [&gid](const TransactionsGroupPtr& root) {
        // Holds a plain pointer into the tree. It stays valid because the cases keep their reports
        // and neither report is computed again in this test.
        std::pair<TransactionsGroup*, size_t> found{nullptr, 0};
        root->enumerateGroupsRecursiveUsingBlock([&](TransactionsGroup& g) {
            for (size_t i = 0; i < g.rowCount(); ++i)
                if (g.rowGID(i) == gid)
                    found = {&g, i};
        });
        return found;
    };
    // Both searches must run before the edits below. Looking up a row by GID reads its texts, and
    // it is this early read that makes the later row show the old ones.
    const auto [compareGroup, compareAt] = findRow(cases[0].report->transactionsRootGroup());
    const auto [overTimeGroup, overTimeAt] = findRow(cases[1].report->transactionsRootGroup());
    ASSERT_TRUE(compareGroup && overTimeGroup);
    // Kept to compare with the record returned after the changes, which has to be the same object
    // and not an equal copy.
    const TransactionDTOPtr askedBefore = compareGroup->rowAt(compareAt);

    lunch->setDesc(QStringLiteral("Dinner"));
    lunch->setNotes(QStringLiteral("alone"));
    lunch->payee()->setName(QStringLiteral("Bistro"));
    groceries->setName(QStringLiteral("Produce"));
    cash->setName(QStringLiteral("Wallet"));
    // The edits are saved on their own before the deletion, so the store really holds the new
    // names for a while. A row that read the book again would show Dinner or Bistro, or after the
    // deletion nothing.
    ASSERT_TRUE(facade->saveData());
    facade->deleteTransaction(lunch);
    ASSERT_TRUE(facade->saveData());

    // Another process-wide counter, so the test looks at the difference. Fetching the over-time
    // row must raise it by exactly one; fetching the compare row again must make no new record.
    const unsigned long madeBefore = TransactionsGroup::rowsMadeOnDemand();
    const TransactionDTOPtr askedAfter = overTimeGroup->rowAt(overTimeAt);
    EXPECT_EQ(TransactionsGroup::rowsMadeOnDemand(), madeBefore + 1) << "only the row asked for is made";
    EXPECT_EQ(compareGroup->rowAt(compareAt), askedBefore) << "a row asked for again is the same record";
    for (const auto& [name, row] : {std::pair{"asked before", askedBefore}, std::pair{"asked after", askedAfter}}) {
        ASSERT_TRUE(row) << name;
        EXPECT_EQ(row->GID, gid) << name;
        EXPECT_EQ(row->desc, QStringLiteral("Lunch")) << name;
        EXPECT_EQ(row->notes, QStringLiteral("with Ann")) << name;
        EXPECT_EQ(row->payeeName, QStringLiteral("Deli")) << name;
        EXPECT_EQ(row->accountName, QStringLiteral("Cash")) << name;
        EXPECT_EQ(row->checkbookNumber, QStringLiteral("17")) << name;
        EXPECT_EQ(row->tagsNames, QStringList{QStringLiteral("work")}) << name;
        // Booked as 12 and shown as -12, because expenses are negative in report rows.
        EXPECT_NEAR(row->amount.value_or(0), -12, 1e-9) << name;
        ASSERT_EQ(row->categoriesArray.size(), 1u) << name;
        EXPECT_EQ(row->categoriesArray.front()->fullName, groceriesName) << name;
    }
    EXPECT_TRUE(askedBefore->categoriesArray.front()->amount.has_value()) << "the compare row lists its line with its amount";
    EXPECT_FALSE(askedAfter->categoriesArray.front()->amount.has_value()) << "the over-time row lists its chosen category alone";
}

// A report computed again over the same rows keeps one copy of them with
// the result shown; a change to a row makes the new result keep its own,
// and the earlier result, still held, shows the rows as they were.
TEST_F(CategoryReportTest, AReportComputedAgainSharesItsRowsWithTheOneShownUntilOneChanges)
{
    // The transaction whose date is changed later. March 20 and 21 are both inside the period, so
    // the change alters a row without adding or removing one.
    auto lunch = facade->createWithdrawTransactionForAccount(cash, QString(), QStringLiteral("Lunch"), QStringLiteral("Deli"), QStringLiteral("USD"), 12,
                                                             1.0, 12, 0, day(2025, 3, 20), {groceries}, {12}, QString(), {}, QString(), {}, QString());
    ASSERT_TRUE(lunch);
    ASSERT_TRUE(facade->saveData());
    const QString gid = lunch->GID();
    auto report = compareReport(false);
    // The dates of the rows of that GID.
    auto datesOf = [](const TransactionsGroupPtr& root, const QString& gid) {
        std::vector<Date> out;
        root->enumerateGroupsRecursiveUsingBlock([&](TransactionsGroup& g) {
            for (size_t i = 0; i < g.rowCount(); ++i)
                if (g.rowGID(i) == gid)
                    out.push_back(g.rowAt(i)->date.value_or(Date()));
        });
        return out;
    };
    // Keeps the last table met on the walk and skips groups without one. A null result means that
    // the rows were not read as values.
    auto tableOf = [](const TransactionsGroupPtr& root) {
        ReportRowTablePtr table;
        root->enumerateGroupsRecursiveUsingBlock([&table](TransactionsGroup& g) {
            if (g.rowTable())
                table = g.rowTable();
        });
        return table;
    };
    // Pairs each row's amount with its group name in tree order, so comparing two results checks
    // the grouping and the row order as well as the amounts.
    auto amounts = [](const TransactionsGroupPtr& root) {
        std::vector<std::pair<QString, double>> out;
        root->enumerateGroupsRecursiveUsingBlock([&out](TransactionsGroup& g) {
            for (size_t i = 0; i < g.rowCount(); ++i)
                out.emplace_back(g.groupName, g.rowAt(i)->amount.value_or(0));
        });
        return out;
    };
    compute(report, std::make_shared<RecordingDelegate>());
    // Holding the root keeps the first result alive after the report has taken a new one, which
    // the checks at the end of the test depend on.
    const TransactionsGroupPtr first = report->transactionsRootGroup();
    const ReportRowTablePtr firstTable = tableOf(first);
    ASSERT_TRUE(firstTable) << "the rows were read as values";
    const auto firstAmounts = amounts(first);

    compute(report, std::make_shared<RecordingDelegate>());
    const TransactionsGroupPtr again = report->transactionsRootGroup();
    ASSERT_NE(again, first);
    const ReportRowTablePtr againTable = tableOf(again);
    ASSERT_TRUE(againTable);
    // Each result owns its table, while the row data behind both tables is one shared copy. A
    // result can therefore be dropped without harming the other.
    EXPECT_NE(againTable, firstTable) << "a table of its own";
    EXPECT_TRUE(againTable->rows.sharesWith(firstTable->rows)) << "the same rows, kept once";
    EXPECT_EQ(amounts(again), firstAmounts);

    // A row's date changes: the new result keeps rows of its own, the one
    // held shows the rows as it found them.
    lunch->setDate(day(2025, 3, 21));
    // Saved first, so that the next computation finds the new date in the store.
    ASSERT_TRUE(facade->saveData());
    compute(report, std::make_shared<RecordingDelegate>());
    const TransactionsGroupPtr changed = report->transactionsRootGroup();
    const ReportRowTablePtr changedTable = tableOf(changed);
    ASSERT_TRUE(changedTable);
    EXPECT_FALSE(changedTable->rows.sharesWith(againTable->rows));
    // The date moves by a day within the period, so the number of rows and the amounts stay as
    // they were. Only the dates tell the results apart: March 21 in the new one, March 20 in the
    // two held ones.
    EXPECT_EQ(changedTable->rows.size(), againTable->rows.size());
    EXPECT_EQ(amounts(changed), firstAmounts);
    EXPECT_EQ(datesOf(changed, gid), std::vector<Date>{day(2025, 3, 21)});
    EXPECT_EQ(datesOf(again, gid), std::vector<Date>{day(2025, 3, 20)});
    EXPECT_EQ(datesOf(first, gid), std::vector<Date>{day(2025, 3, 20)});
}

// A listed row's texts are read when first asked for: a row edited after
// the computation and before that shows the texts saved then, a row deleted
// meanwhile shows none (and no GID); both keep the amounts and names the
// computation found, and the untouched rows show their own texts.
TEST_F(CategoryReportTest, TextsFirstReadAfterTheBookChangesShowTheSavedOnes)
{
    // One transaction for each fate a row can meet between the computation and its first reading:
    // edited, deleted, left alone.
    struct Made {
        const char* desc;
        double amount;
        std::shared_ptr<Transaction> transaction;
    };
    // The amounts serve as keys for finding the rows, so they have to differ from one another and
    // from the amounts in the fixture's book. A new entry needs an amount not used elsewhere.
    Made made[] = {{"Lunch", 12.25, nullptr}, {"Snack", 3.75, nullptr}, {"Tea", 2.5, nullptr}};
    // Gives the three transactions March 20, 21 and 22, inside the report period.
    int dayOfMonth = 20;
    for (Made& m : made) {
        m.transaction = facade->createWithdrawTransactionForAccount(cash, QString(), QString::fromLatin1(m.desc), QStringLiteral("Deli"),
                                                                    QStringLiteral("USD"), m.amount, 1.0, m.amount, 0, day(2025, 3, dayOfMonth++), {groceries},
                                                                    {m.amount}, QString(), {}, QStringLiteral("noted"), {}, QString());
        ASSERT_TRUE(m.transaction) << m.desc;
    }
    ASSERT_TRUE(facade->saveData());
    const QString teaGID = made[2].transaction->GID();
    auto report = compareReport(false);
    compute(report, std::make_shared<RecordingDelegate>());
    ASSERT_EQ(report->state(), int(ReportState::PopulateDone));

    // No row has been asked for since the computation. Fetching one here, or looking one up by its
    // GID, would read its texts early and the test would no longer cover a first reading after the
    // change.
    made[0].transaction->setDesc(QStringLiteral("Dinner"));
    made[0].transaction->setNotes(QStringLiteral("alone"));
    ASSERT_TRUE(facade->saveData());
    facade->deleteTransaction(made[1].transaction);
    ASSERT_TRUE(facade->saveData());

    // Found by their amounts, which read no texts.
    auto rowOfAmount = [&](double amount) {
        TransactionDTOPtr found;
        report->transactionsRootGroup()->enumerateGroupsRecursiveUsingBlock([&](TransactionsGroup& g) {
            for (size_t i = 0; i < g.rowCount(); ++i)
                if (std::fabs(std::fabs(g.rowValueForKey(i, QStringLiteral("amount")).toDouble()) - amount) < 1e-9)
                    found = g.rowAt(i);
        });
        return found;
    };
    // What a row should show after the changes. hasGID is false for the deleted transaction, whose
    // row can no longer name it.
    struct Case {
        const char* name;
        double amount;
        QString desc, notes;
        bool hasGID;
    };
    // The deleted row loses description, notes and GID, which come from the late reading. Its
    // amount, payee and account were found by the computation and stay, as the checks common to
    // the three cases show.
    const Case cases[] = {
        {"edited", 12.25, QStringLiteral("Dinner"), QStringLiteral("alone"), true},
        {"deleted", 3.75, QString(), QString(), false},
        {"untouched", 2.5, QStringLiteral("Tea"), QStringLiteral("noted"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TransactionDTOPtr row = rowOfAmount(c.amount);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->desc, c.desc);
        EXPECT_EQ(row->notes, c.notes);
        EXPECT_EQ(row->GID.isEmpty(), !c.hasGID);
        EXPECT_NEAR(row->amount.value_or(0), -c.amount, 1e-9);
        EXPECT_EQ(row->payeeName, QStringLiteral("Deli"));
        EXPECT_EQ(row->accountName, cash->name());
    }
    EXPECT_EQ(rowOfAmount(2.5)->GID, teaGID);
}

// The over-time report counts a transaction with the shares of its chosen categories. The euro
// expense brings in 4 euros, or 8 dollars, and leaves out the 20 dollars on food, so the total is
// 163 where the compare report has 183.
TEST_F(CategoryReportTest, OverTimeCountsASplitOnceWithItsChosenShares)
{
    auto report = facade->createCategoriesOverTimeReportForUser(user, true, chosen(), {}, storedValue(ReportBreakdown::Month),
                                                                 storedValue(ReportDatesPeriod::Custom), day(2025, 1, 1), day(2025, 4, 1), true);
    auto delegate = std::make_shared<RecordingDelegate>();
    compute(report, delegate);
    ASSERT_EQ(report->state(), int(ReportState::PopulateDone));
    auto root = report->transactionsRootGroup();
    ASSERT_TRUE(root);
    // 100 of the split (30 + 70), 8 of the euro split (its food line is not
    // chosen), 5 uncategorised, 50 projected.
    EXPECT_NEAR(root->groupAmount, -163, 1e-9);
    // The counted expenses lie in three months: 100 in January, 13 in February and 50 projected in
    // March. The check leaves room for further groups.
    EXPECT_GE(root->subGroupesArray().size(), 3u);
    // The compare report offers three sorting kinds; this one offers none.
    EXPECT_TRUE(report->supportedGroupSortingAttributes().isEmpty());
    for (const auto& g : root->subGroupesArray())
        EXPECT_EQ(g->groupValuesNamesArray.first(), QStringLiteral("EXPENSES"));
}

// Covers two places a computation can fail: inside the generator, and before the working copy of
// the report exists. In both the delegate hears of it once and the report ends as failed, not
// stuck in the populating state.
TEST_F(CategoryReportTest, FailuresEndInTheFailedStateWithTheDelegateToldOnce)
{
    // A category filter that selects nothing fails inside the computation.
    auto bad = facade->createCompareCategoriesReportForUser(user, true, {}, {}, 4, storedValue(ReportDatesPeriod::Custom), day(2025, 1, 1),
                                                            day(2025, 4, 1), false);
    // A tree set by hand plays the part of an earlier result. Finding the same object afterwards
    // shows that a failed run leaves the last good result in place.
    auto previous = TransactionsGroup::groupWithName(QStringLiteral("previous"), {});
    bad->setTransactionsRootGroup(previous);
    auto delegate = std::make_shared<RecordingDelegate>();
    compute(bad, delegate);
    EXPECT_EQ(delegate->calls, 1);
    EXPECT_EQ(delegate->lastState, int(ReportState::PopulatingAsyncFailed));
    EXPECT_EQ(bad->transactionsRootGroup(), previous) << "the generator had not replaced the tree";

    // A report whose user cannot be found fails before its copy is made.
    auto orphan = compareReport();
    orphan->setUser(nullptr);
    // A delegate of its own, so the call from the first failure is not counted with this one.
    auto told = std::make_shared<RecordingDelegate>();
    compute(orphan, told);
    EXPECT_EQ(told->calls, 1);
    EXPECT_EQ(orphan->state(), int(ReportState::PopulatingAsyncFailed));
    // The failure changes the state of the report but not what kind of report it is.
    EXPECT_EQ(orphan->predefinedReportType(), storedValue(PredefinedReportType::CompareCategories));
}

// The second request is made before the main loop runs, so the first has had no chance to hand
// over. The newer one takes its place, and the shared delegate is told once, not twice.
TEST_F(CategoryReportTest, OnlyTheNewestRequestHandsOver)
{
    auto report = compareReport();
    auto delegate = std::make_shared<RecordingDelegate>();
    facade->calculateDataForReportAsync(report, delegate);
    facade->calculateDataForReportAsync(report, delegate);
    ASSERT_TRUE(ReportBackgroundComputation::waitUntilIdle(20000));
    EXPECT_EQ(delegate->calls, 1);
    EXPECT_EQ(report->state(), int(ReportState::PopulateDone));
}

// The worker must go on seeing the book as it was at its snapshot, and that snapshot must not hold
// up a save on the main thread. If it did, the worker would wait for the save and the save for the
// worker, and the test would not finish properly.
TEST_F(CategoryReportTest, AMainThreadSaveDuringTheComputationIsNotSeenByIt)
{
    // Once the worker holds its snapshot, the main thread books and saves
    // another expense; the worker waits for that save, so it cannot block it.
    ReportBackgroundComputation::setAfterSnapshotHook([this] {
        // Lives on the worker's stack and is captured by reference, along with the block that
        // fills it. This works because the worker waits in get() until the block has set the
        // value.
        std::promise<bool> saved;
        // The block runs because the main thread is spinning its loop inside compute(). The hook
        // has to be called off the main thread, since waiting there for its own loop would never
        // end.
        platform::performOnMainThread([&] {
            expense(cash, 1000, day(2025, 1, 20), {rent}, {1000});
            saved.set_value(facade->saveData());
        });
        EXPECT_TRUE(saved.get_future().get());
    });
    auto report = compareReport(false);
    compute(report, std::make_shared<RecordingDelegate>());
    // Removed before the ASSERT below, which may leave the test early, and before the fixture it
    // captures goes away.
    ReportBackgroundComputation::setAfterSnapshotHook(nullptr);
    ASSERT_EQ(report->state(), int(ReportState::PopulateDone));
    // The book's 183 less the projected 50. Had the computation seen the new expense, the total
    // would be -1133.
    EXPECT_NEAR(report->transactionsRootGroup()->groupAmount, -133, 1e-9) << "no projection, and not the later expense";
    // Shows that the expense really was stored while the computation ran; without this the total
    // above could be right just because nothing was saved.
    EXPECT_EQ(context().countForFetchRequest(FetchRequest(QStringLiteral("Transaction"))), transactionsBefore + 1);
}

// Takes the filters through both of their stored forms: the XML record, parsed straight back, and
// the archive in the store, read after closing and reopening it.
TEST_F(CategoryReportTest, TheRecordAndTheArchiveKeepTheFilters)
{
    auto report = compareReport();
    // Quotes, an ampersand and angle brackets are characters XML gives a meaning to, so the record
    // is well formed only if the name is escaped.
    report->setName(QStringLiteral("Tom's \"A&B\" <report>"));
    const QString xml = report->objectDataXML();
    const FiltersList back = CustomReport::parseFiltersFromReportXML(xml);
    const FiltersList stored = report->filtersArray();
    // The sizes must agree before the loop uses one index for both lists.
    ASSERT_EQ(back.size(), stored.size());
    for (size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(back[i]->className(), stored[i]->className());
        EXPECT_EQ(back[i]->filterObjectsTexts(), stored[i]->filterObjectsTexts());
    }
    // The record is well-formed XML.
    const QString file = QDir(testsupport::freshFolder(QStringLiteral("reports-xml"))).filePath(QStringLiteral("record.xml"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(xml.toUtf8());
    // Closing writes out what is still buffered, so that the other process reads the complete
    // file.
    out.close();
    // Needs xmllint on the path. QProcess::execute gives its exit code, or a negative number if it
    // cannot be started or crashes, so a missing tool fails the test too.
    EXPECT_EQ(QProcess::execute(QStringLiteral("xmllint"), {QStringLiteral("--noout"), file}), 0) << xml.toStdString();

    // A record without a filter section gives an empty list and is not an error.
    EXPECT_TRUE(CustomReport::parseFiltersFromReportXML(QStringLiteral("<objectData objectGID='x'>\n</objectData>\n")).empty());

    // The stored filters read back after the store is reopened.
    const QString gid = report->GID();
    ASSERT_TRUE(facade->saveCustomReport(report, QStringLiteral("Mine")));
    report.reset();
    // The folder is remembered across the restart and set again before the new manager is made, so
    // that it opens the same store and not one elsewhere.
    const QString dataFolder = FSHelper::applicationDataDirectory();
    TalloraManager::destroySharedManagerForTesting();
    FSHelper::setApplicationDataDirectory(dataFolder);
    // From here on the fixture's user, accounts and categories belong to the closed store. The
    // rest of the test uses just the new facade and objects fetched through it.
    facade = TalloraManager::sharedManager();
    auto reopened = context().fetch<CustomReport>(FetchRequest(CustomReport::entityName()));
    ASSERT_EQ(reopened.size(), 1u) << "a saved report survives the start-up clean-up";
    EXPECT_EQ(reopened.front()->GID(), gid);
    ASSERT_EQ(reopened.front()->filtersArray().size(), 1u);
    EXPECT_EQ(reopened.front()->filtersArray().front()->filterObjectsTexts().size(), 4) << "two GIDs, the uncategorised entry's empty GID, \"none\"";

    // A damaged archive gives no filters and keeps the rest of the report.
    reopened.front()->setValueForKey(QStringLiteral("filtersArray"), QByteArray("TLKA\x01garbage", 12));
    // The twelve bytes put in place of the archive cannot be read as one. The getter must answer
    // with an empty list, so a damaged field does not make the whole report unusable.
    EXPECT_TRUE(reopened.front()->filtersArray().empty());
    // Saving under the name Mine replaced the name with the quotes that was set at the start.
    EXPECT_EQ(reopened.front()->name(), QStringLiteral("Mine"));
    EXPECT_EQ(reopened.front()->predefinedReportType(), storedValue(PredefinedReportType::CompareCategories));
}

// Checks what the create methods store in a report without computing it: period, filters,
// breakdown, sorting kinds and the names derived from them.
TEST_F(CategoryReportTest, CreatesSetTheirOptions)
{
    // Passes false for including scheduled transactions, and the report must still say true.
    auto forecast = facade->createForecastReportForUser(user, {cash}, 0, std::nullopt, std::nullopt, false);
    EXPECT_TRUE(forecast->includeSheduledTransactions()) << "a forecast always projects";
    // With false as the second argument the report is about incomes, so the salary category fits.
    // Its filter holds one GID and nothing more, as the none category was not chosen; compare the
    // four texts in the reopened report above.
    auto withoutNone = facade->createCompareCategoriesReportForUser(user, false, {salary}, {}, 4, 0, std::nullopt, std::nullopt, false);
    EXPECT_EQ(withoutNone->filtersArray().front()->filterObjectsTexts(), QStringList{salary->GID()});
    EXPECT_EQ(withoutNone->mainDataType(), storedValue(ReportMainData::IncomeCategories));
    // An empty account list makes no filter at all, not a filter with nothing in it.
    auto statistics = facade->createStatisticsReportForUser(user, {}, 0, std::nullopt, std::nullopt, false);
    EXPECT_TRUE(statistics->filtersArray().empty());
    auto trends = facade->createTrendsReportForUser(user, {cash}, 256, 0, std::nullopt, std::nullopt, false);
    // The breakdown is passed as the plain number 256 and must read back as the stored value of
    // Week, which ties the number to the enum.
    EXPECT_EQ(trends->breakdownPeriod(), storedValue(ReportBreakdown::Week));

    struct Case {
        const char* name;
        std::shared_ptr<CustomReport> report;
        QStringList kinds;
    };
    // Sorting by name or amount is offered for the report by categories and not for the other two,
    // whose lists must be empty.
    const Case cases[] = {
        {"categories", withoutNone, {"default", "groupName", "groupAmount"}},
        {"accounts", forecast, {}},
        {"statistics", statistics, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.report->supportedGroupSortingAttributes(), c.kinds) << c.name;
    // A drilldown report has no file name of its own, so callers must be ready for an empty
    // optional.
    EXPECT_FALSE(CustomReport::reportFileName(*facade->createCategoriesDrilldownReportForUser(user, true, {food}, {}, 0, std::nullopt,
                                                                                              std::nullopt, false))
                     .has_value());
    EXPECT_EQ(forecast->reportFileName(), std::optional<QString>(QStringLiteral("Forecast_Report")));
    ASSERT_TRUE(facade->saveCustomReport(forecast, QStringLiteral("Plan")));
    // The title is the saved name with a marker added, so it depends on the save in the line
    // before.
    EXPECT_EQ(forecast->titleName(), QStringLiteral("Plan (saved)"));
    EXPECT_TRUE(facade->deleteCustomReport(forecast));
}

} // namespace
