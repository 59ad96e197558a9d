// The report tables over reports computed from a real store: which chart and
// table a report gets, the row list after opening and closing groups, what
// the exporters are handed, the header and total rows, the statistics sheet
// and the grid.
#include "ReportsFixture.h"

#include "app/reports/ReportViewController.h"
#include "app/reports/charts/DateNumberBarChartView.h"
#include "app/reports/charts/DateNumberChartView.h"
#include "app/reports/charts/DrilldownBarChartView.h"
#include "app/reports/charts/GroupedPieChartView.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/reports/output/PieChartDataSources.h"

using namespace reports;

namespace {

// One row of the table in the first test. The four numbers go into a CustomReportFields unchanged,
// and the two strings are compared with the class names Qt reports for the objects the helpers
// return.
struct Choice {
    qint64 predefined, mainData, chartType, options;
    const char* chart;  // expected chart class, or "" for none
    const char* table;
};

// A null object gives a null QString, which QString compares as equal to the empty one. That lets
// a row with "" for its chart share the same comparison as the others.
QString className(QObject* o)
{
    return o ? QString::fromLatin1(o->metaObject()->className()) : QString();
}

} // namespace

TEST_F(ReportsFixture, EachKindOfReportGetsItsChartAndTable)
{
    const Choice cases[] = {
        {1, 1, 1, 0, "DateNumberChartView", "reports::CustomReportTableViewController"},
        {4, 1, 2, 0, "DateNumberBarChartView", "reports::CustomReportTableViewController"},
        {7, 4, 4, 0, "GroupedPieChartView", "reports::CustomReportTableViewController"},
        {10, 4, 2, 2, "DrilldownBarChartView", "reports::CustomReportTableViewController"},
        {8, 16, 2, 2, "DrilldownBarChartView", "reports::CustomReportTableViewController"},
        {16, 256, 2, 0, "DateNumberBarChartView", "reports::CustomReportGridTableViewController"},
        {16, 512, 0, 0, "", "reports::CustomReportGridTableViewController"},
        {9, 512, 0, 0, "", "reports::CustomReportStatisticsTableViewController"},
        {9, 1, 1, 0, "DateNumberChartView", "reports::CustomReportStatisticsTableViewController"},
        {13, 4, 0, 0, "", "reports::CustomReportTableViewController"},
    };
    // Each row makes a new report in the store, and its chart and table are chosen without
    // computing it first. The streamed pair, such as 10/4, tells which row failed.
    for (const Choice& c : cases) {
        CustomReportFields f;
        f.user = user;
        f.predefinedReportType = c.predefined;
        f.mainDataType = c.mainData;
        f.chartType = c.chartType;
        f.chartOptions = c.options;
        f.predefinedDatesPeriod = storedValue(ReportDatesPeriod::ThisYear);
        const auto report = facade->createReportForUser(f);
        ASSERT_TRUE(report);
        // The result carries a raw view pointer and a shared data source. Either both are set or
        // neither is, which the second expectation below checks for rows with and without a chart.
        auto chart = reports::ReportsHelper::createApropriateChartViewForCustomReport(report);
        EXPECT_EQ(className(chart.view), QString::fromLatin1(c.chart)) << c.predefined << "/" << c.mainData;
        EXPECT_EQ(bool(chart.dataSource), chart.view != nullptr);
        // qobject_cast gives null for a null view as well as for another chart class, so rows
        // without a chart skip this block. Both drilldown rows carry options 2 and differ in
        // mainData: 4 must come out flat and 16 must not.
        if (auto* drill = qobject_cast<DrilldownBarChartView*>(chart.view)) {
            (void)drill;
            auto source = std::dynamic_pointer_cast<DrilldownViewDataSource>(chart.dataSource);
            ASSERT_TRUE(source);
            // Only category reports take the flat form from the options.
            EXPECT_EQ(source->flatDataRepresentation(), c.mainData == 4);
        }
        // The view comes back as a raw pointer without a parent window here, so the test deletes
        // it. The table below comes in a smart pointer and needs no such step.
        delete chart.view;
        auto table = reports::ReportsHelper::createApropriateTableViewControllerForCustomReport(report);
        EXPECT_EQ(className(table.get()), QString::fromLatin1(c.table)) << c.predefined << "/" << c.mainData;
    }
}

TEST_F(ReportsFixture, GroupsOpenAndCloseTouchingOnlyTheirRows)
{
    const auto report = categoriesReport();
    compute(report);
    CustomReportTableViewController table;
    table.view();
    table.setReport(report);
    // Taken by reference, so each later rowNames(rows) reads the list as the last call left it. A
    // copy would stay at the three closed rows.
    const auto& rows = table.rows();
    // A pie report: the top level, then the total row.
    EXPECT_EQ(rowNames(rows), QStringList({"G:Food", "G:Rent", "<total>"}));
    EXPECT_TRUE(table.supportExpandAll());

    // The group itself is kept, not its index, because indexes move as groups open and close. The
    // later calls on the same pointer work wherever the row has gone.
    const auto foodGroup = rows.groupAt(0);
    table.expandObject(foodGroup);
    EXPECT_EQ(rowNames(rows), QStringList({"G:Food", "G:Food > Groceries", "G:Rent", "<total>"}));
    // Index 1 is Groceries just because Food is open now. Before that step the same index was
    // Rent.
    const auto groceriesGroup = rows.groupAt(1);
    table.expandObject(groceriesGroup);
    // Inside an opened group the child groups come before its own transactions: Bakery, then
    // Market. Bakery itself is still closed, so its Bread row is not in the list yet.
    EXPECT_EQ(rowNames(rows), QStringList({"G:Food", "G:Food > Groceries", "G:Food > Groceries > Bakery", "T:Market", "G:Rent", "<total>"}));
    // Closing the parent keeps the child opened for the next time.
    table.collapseObject(foodGroup);
    EXPECT_EQ(rowNames(rows), QStringList({"G:Food", "G:Rent", "<total>"}));
    table.expandObject(foodGroup);
    EXPECT_EQ(rowNames(rows), QStringList({"G:Food", "G:Food > Groceries", "G:Food > Groceries > Bakery", "T:Market", "G:Rent", "<total>"}));

    // Unlike closing one parent, this also forgets the opened state further down: Groceries was
    // open inside Food, and afterwards it no longer counts as expanded.
    table.collapseAll();
    EXPECT_EQ(rowNames(rows), QStringList({"G:Food", "G:Rent", "<total>"}));
    EXPECT_TRUE(foodGroup->isCollaped());
    EXPECT_FALSE(rows.isObjectExpanded(groceriesGroup.get()));

    table.expandAll();
    EXPECT_EQ(rowNames(rows), QStringList({"G:Food", "G:Food > Groceries", "G:Food > Groceries > Bakery", "T:Bread", "T:Market", "G:Rent", "T:January rent",
                                           "T:February rent", "<total>"}));
    // The table view is changed step by step as groups open and close, so its own row count could
    // drift from the list. Equal counts after this mix of calls show that both moved together.
    EXPECT_EQ(table.tableView()->numberOfRows(), rows.count()) << "the table took exactly the inserted rows";

    // The exporters get the rows as shown: groups, transactions, the total last.
    const auto exported = table.exportUserData();
    // This stops the test on a wrong size, as back() and front() on an empty list would be
    // undefined. An exported entry is a variant: the total row is the marker string CellTotal,
    // while a group row is an object pointer.
    ASSERT_EQ(long(exported.size()), rows.count());
    EXPECT_TRUE(std::holds_alternative<QString>(exported.back()));
    EXPECT_EQ(std::get<QString>(exported.back()), QStringLiteral("CellTotal"));
    EXPECT_TRUE(std::dynamic_pointer_cast<TransactionsGroup>(std::get<ObjectPtr>(exported.front())));

    // A rebuild (a new computation) opens again what was open.
    compute(report);
    // The count alone proves the reopening: exported holds the nine rows of the fully opened list,
    // whereas a rebuilt list with all groups closed would have three.
    table.updateTransactionsArray();
    EXPECT_EQ(rows.count(), long(exported.size()));
}

// A group of many rows opens, sorts and takes its heights making only the
// records of the rows on screen: the others are made when someone asks.
TEST_F(ReportsFixture, AHugeGroupMakesOnlyTheRowsAskedFor)
{
    // The remainders keep the made-up rows in range: days run from 1 to 27, so i = 26 gives 27
    // February and i = 27 starts again at the 1st. Amounts run from 1 to 17.
    constexpr int kRows = 1500;
    for (int i = 0; i < kRows; ++i)
        ASSERT_TRUE(expense(cash, 1 + i % 17, day(2025, 2, 1 + i % 27), rent, QStringLiteral("Rent %1").arg(i)));
    ASSERT_TRUE(facade->saveData());
    const auto report = categoriesReport();
    compute(report);
    CustomReportTableViewController table;
    table.view();
    table.setReport(report);
    const auto& rows = table.rows();
    // With all groups closed the list is Food, Rent, total, so index 1 is Rent. Its row count is
    // the 1500 added here plus the fixture's January and February rent, 1502 in all.
    const auto rentGroup = rows.groupAt(1);
    ASSERT_TRUE(rentGroup);
    ASSERT_EQ(rentGroup->rowCount(), size_t(kRows + 2));

    // The counter is static and shared by all groups, so its absolute value depends on what ran
    // earlier in the process. The test compares differences from this reading.
    const unsigned long before = TransactionsGroup::rowsMadeOnDemand();
    // A named action, so that a failure tells which operation made too many records. The steps run
    // in order and build on each other: sorting and measuring need the group that the first step
    // opened.
    struct Step {
        const char* name;
        std::function<void()> run;
    };
    const Step steps[] = {
        {"opening the group", [&] { table.expandObject(rentGroup); }},
        {"sorting by description", [&] { table.setSort(QStringLiteral("desc"), false); }},
        {"taking every row's height", [&] { table.tableView()->rectOfRow(rows.count() - 1); }},
        {"closing and opening all", [&] { table.collapseAll(); table.expandAll(); }},
    };
    // The cells on screen show their rows: a few dozen at most.
    constexpr unsigned long kOnScreen = 100;
    // The starting count is not read again between steps, so the limit of 100 covers all four
    // together. Making a record for each of the 1502 rows in just one step would go far past it.
    for (const Step& s : steps) {
        s.run();
        EXPECT_LT(TransactionsGroup::rowsMadeOnDemand() - before, kOnScreen) << s.name;
    }
    // 1502 rent rows, then six more rows (Food, Groceries, Bakery, Bread, Market and Rent itself)
    // and the total make 1509. A failure prints the first eight names.
    EXPECT_EQ(rows.count(), long(kRows + 2 + 6 + 1)) << rowNames(rows).mid(0, 8).join(QLatin1Char('|')).toStdString();

    // The last row, asked for: one record, in the order the sort gave.
    const long last = rows.count() - 2;
    // The total sits at index 1508, so the last transaction is at 1507. That is far below the part
    // on screen, so its record should not have been made yet.
    ASSERT_EQ(rows.kindAt(last), ReportTableRows::Kind::Transaction);
    // Read again here, after the steps, so that the next request can be measured exactly. The
    // first transactionAt raises the counter by one; the second returns the same pointer and
    // leaves the counter alone.
    const unsigned long shown = TransactionsGroup::rowsMadeOnDemand();
    const auto row = rows.transactionAt(last);
    ASSERT_TRUE(row);
    EXPECT_EQ(TransactionsGroup::rowsMadeOnDemand(), shown + 1);
    EXPECT_EQ(rows.transactionAt(last), row) << "asked again, the same record";
    EXPECT_EQ(TransactionsGroup::rowsMadeOnDemand(), shown + 1);
    // The way back from a record's GID to its row must follow the sorted order as well, not the
    // order in which the rows were stored.
    EXPECT_EQ(rows.rowOfTransactionGID(row->GID), last);
}

TEST_F(ReportsFixture, OnlyChildGroupsAndAmountSortShowTheLeavesByAmount)
{
    const auto report = categoriesReport(2);
    compute(report);
    CustomReportTableViewController table;
    table.view();
    table.setReport(report);
    EXPECT_FALSE(table.rows().showTotalRow()) << "a bar report has no total row";
    // The sorting is set on the report itself, before the table is told to show just the child
    // groups, so the list read afterwards reflects both settings.
    report->setReportSortingType(QStringLiteral("groupAmount"));
    table.setShowOnlyChildGroups(true);
    QStringList names = rowNames(table.rows());
    // The leaves of the tree, smallest amount first (expenses are negative).
    EXPECT_EQ(names.size(), 2);
    // Food and Groceries have groups below them, so they are not leaves and drop out, and the two
    // names that stay are full paths. Groceries' own Market row is not listed either.
    EXPECT_TRUE(names.contains(QStringLiteral("G:Food > Groceries > Bakery")));
    EXPECT_TRUE(names.contains(QStringLiteral("G:Rent")));
    // Amounts compare with their sign, so a group at -700 comes before one at -12. Equal amounts
    // would pass too.
    EXPECT_LE(table.rows().groupAt(0)->groupAmount, table.rows().groupAt(1)->groupAmount);
}

TEST_F(ReportsFixture, ChartRowComesFirstWhileTheChartScrollsWithTheRows)
{
    const auto report = categoriesReport();
    compute(report);
    CustomReportTableViewController table;
    table.view();
    table.setReport(report);
    // The chart is made and deleted by the test; the table is just lent the pointer. The height
    // set on the chart is the one the table must answer for row 0.
    auto* chart = new GroupedPieChartView(Rect{0, 0, 600, 300});
    chart->setChartHeight(300);
    table.setChartView(chart);
    EXPECT_EQ(table.rows().kindAt(0), ReportTableRows::Kind::Chart);
    EXPECT_EQ(table.tableViewHeightForRowAtIndexPath(table.tableView(), IndexPath{0}), 300);
    const auto exported = table.exportUserData();
    // The chart keeps its place in the exported list as a null object pointer, so code that walks
    // the list has to test an entry before using it as a group or transaction.
    EXPECT_FALSE(std::get<ObjectPtr>(exported.front())) << "the chart row is a null object";
    // The chart is taken out of the table before it is deleted, so the table is not left with a
    // pointer to a dead view. The list is read after the reload.
    table.setChartView(nullptr);
    table.reloadTableView();
    EXPECT_NE(table.rows().kindAt(0), ReportTableRows::Kind::Chart);
    delete chart;
}

TEST_F(ReportsFixture, HeaderStylesAndTotalSigns)
{
    auto group = TransactionsGroup::groupWithName(QStringLiteral("Budget A"), {});
    // Names and values are parallel arrays: the value at index 1, -40, belongs to EXPENSES.
    // CURRENCY_NAME carries a text and gets no column of its own, so three amounts are left to
    // show.
    group->groupValuesNamesArray = {QStringLiteral("INCOMES"), QStringLiteral("EXPENSES"), QStringLiteral("REMAINING"), QStringLiteral("CURRENCY_NAME")};
    group->groupValuesArray = {100.0, -40.0, 60.0, QStringLiteral("USD")};
    // Under three amount headings: which columns each style fills (a plain
    // row's single amount sits in the last one).
    struct StyleCase {
        int style;
        bool first, second, last;
    };
    // With three amounts at hand, style 3 alone spreads them over all the columns. Styles 0 and 2
    // fill the first one, and styles 1 and 4 the last.
    const StyleCase styles[] = {{0, true, false, false}, {1, false, false, true}, {2, true, false, false},
                                {3, true, true, true},   {4, false, false, true}};
    for (const auto& s : styles) {
        group->groupTableViewCellStyle = s.style;
        // A new cell for each style, so no text of the previous style can stay behind in a column
        // that should be empty.
        TLTransactionHeaderCellView header;
        header.setAmountColumns(3);
        header.setDataFromTransactionsGroup(group);
        const QStringList t = header.shownTexts();
        // The texts are the name followed by one entry per heading, so three amount columns give
        // four. Unused columns stay in the list as empty strings, which keeps the indexes below
        // fixed.
        ASSERT_EQ(t.size(), 4);
        EXPECT_EQ(t[0], QStringLiteral("Budget A"));
        EXPECT_EQ(!t[1].isEmpty(), s.first) << "style " << s.style;
        EXPECT_EQ(!t[2].isEmpty(), s.second) << "style " << s.style;
        EXPECT_EQ(!t[3].isEmpty(), s.last) << "style " << s.style;
    }
    // A total of one amount (a profit and loss report's "Total incomes")
    // shows it under the last heading.
    auto incomes = TransactionsGroup::groupWithName(QStringLiteral("Total incomes"), {});
    incomes->groupTableViewCellStyle = 4;
    incomes->groupValuesNamesArray = {QStringLiteral("AMOUNT"), QStringLiteral("CURRENCY_NAME")};
    incomes->groupValuesArray = {2000.0, QStringLiteral("USD")};
    TLTransactionHeaderCellView totalRow;
    // With a single amount column the last heading is also the first, so the list has two entries
    // and the amount must be at index 1.
    totalRow.setAmountColumns(1);
    totalRow.setDataFromTransactionsGroup(incomes);
    ASSERT_EQ(totalRow.shownTexts().size(), 2);
    EXPECT_TRUE(totalRow.shownTexts()[1].contains(QStringLiteral("2,000.00"))) << totalRow.shownTexts()[1].toStdString();
    // More texts than headings: the last column carries the rest, nothing is dropped.
    group->groupTableViewCellStyle = 3;
    // The three amounts share one column here, parted by spaces. Splitting on the space gives 3 as
    // long as no amount has a space of its own; fewer pieces would mean that an amount was lost.
    TLTransactionHeaderCellView narrow;
    narrow.setAmountColumns(1);
    narrow.setDataFromTransactionsGroup(group);
    EXPECT_EQ(narrow.shownTexts().size(), 2);
    EXPECT_EQ(narrow.shownTexts()[1].split(QLatin1Char(' '), Qt::SkipEmptyParts).size(), 3) << narrow.shownTexts()[1].toStdString();

    // The header's button asks its delegate, then turns.
    struct Recorder : TLTransactionHeaderCellViewDelegate {
        QStringList calls;
        void customReportTableViewHeaderCellWantExpand(TLTransactionHeaderCellView*, const TransactionsGroupPtr&) override { calls << "expand"; }
        void customReportTableViewHeaderCellWantCollapse(TLTransactionHeaderCellView*, const TransactionsGroupPtr&) override { calls << "collapse"; }
    } recorder;
    TLTransactionHeaderCellView header;
    header.setDelegate(&recorder);
    header.setDataFromTransactionsGroup(group);
    header.tapExpandButton();
    EXPECT_TRUE(header.isExpanded());
    header.tapExpandButton();
    EXPECT_FALSE(header.isExpanded());
    EXPECT_EQ(recorder.calls, QStringList({"expand", "collapse"}));

    // The total of a non-pie report is shown without its sign.
    const auto bar = categoriesReport(2);
    compute(bar);
    CustomReportTableViewController table;
    table.view();
    table.setReport(bar);
    TLTransactionTotalTableViewCell total;
    // The cell is handed in with row 0, although a bar report's list has no total row. It must be
    // filled as the total all the same, with the localized total label.
    table.updateCellViewForDisplay(&total, IndexPath{0});
    EXPECT_FALSE(total.amountText().contains(QLatin1Char('-'))) << total.amountText().toStdString();
    EXPECT_EQ(total.desc(), LSTR(QStringLiteral("LBL_TOTAL")));
}

TEST_F(ReportsFixture, StatisticsSheetFillsMissingTopEntriesWithNA)
{
    // Just two of the top expense categories are given. Names, amounts and percents are parallel
    // arrays, so Rent goes with -1400 and 96.4; the payee and income lists are left unset.
    StatisticsReportDTO record;
    record.expensesCurrencyName = QStringLiteral("USD");
    record.topExpenseCategoriesNamesArray = {QStringLiteral("Rent"), QStringLiteral("Food")};
    record.topExpenseCategoriesAmountsArray = {-1400, -52};
    record.topExpenseCategoriesPercentsArray = {96.4, 3.6};
    record.topExpenseCategoriesCurrencyName = QStringLiteral("USD");
    record.period = 7;
    const auto lines = statisticsLines(record);
    const QString na = LSTR(QStringLiteral("LBL_N/A"));
    int naLines = 0;
    bool sawRent = false, allTimes = false;
    for (const auto& l : lines) {
        // A bool adds 0 or 1 here. A line counts when both its title and its value are the N/A
        // text, and headings are left out, so a named entry with an unknown value would not raise
        // the count.
        naLines += !l.heading && l.title == na && l.value == na;
        // Asking for a percent sign in the value shows that Rent's share was printed with it, not
        // just its name.
        sawRent = sawRent || (l.title == QLatin1String("Rent") && l.value.contains(QLatin1Char('%')));
        allTimes = allTimes || l.title == LSTR(QStringLiteral("LBL_ALL_TIMES"));
    }
    // 3 of the top 5 categories, 5 payees, one income category, one income payee.
    EXPECT_EQ(naLines, 3 + 5 + 1 + 1);
    EXPECT_TRUE(sawRent);
    EXPECT_TRUE(allTimes);
}

TEST_F(ReportsFixture, GridShowsEmptyCellsWhereARowHasFewerColumns)
{
    CustomReportFields f;
    f.user = user;
    f.predefinedReportType = 16;
    f.mainDataType = 256;
    const auto report = facade->createReportForUser(f);
    // One grid cell: the name serves as the column title, and the amount with its currency as the
    // cell's text.
    auto cell = [](const char* name, double amount) {
        auto g = TransactionsGroup::groupWithName(QString::fromLatin1(name), {});
        g->groupValuesNamesArray = {QStringLiteral("AMOUNT"), QStringLiteral("CURRENCY_NAME")};
        g->groupValuesArray = {amount, QStringLiteral("USD")};
        return g;
    };
    auto row1 = TransactionsGroup::groupWithName(QStringLiteral("Food"), {});
    row1->setSubGroupesArray({cell("Jan", -10), cell("Feb", -20), cell("Mar", -30)});
    auto row2 = TransactionsGroup::groupWithName(QStringLiteral("Rent"), {});
    row2->setSubGroupesArray({cell("Jan", -700)});
    auto root = TransactionsGroup::groupWithName(QString(), {});
    root->setSubGroupesArray({row1, row2});
    // The report is not computed. The hand-made tree takes the place of results, so the uneven
    // rows do not depend on what the fixture's store holds.
    report->setTransactionsRootGroup(root);
    const GridShape shape = gridShape(*report, false);
    // The titles come from the names of the cells inside the rows. Rent has just Jan, yet its
    // values are filled up to the three columns, with empty strings for Feb and Mar.
    EXPECT_EQ(shape.columnTitles, QStringList({"Jan", "Feb", "Mar"}));
    ASSERT_EQ(shape.rows.size(), 2u);
    EXPECT_EQ(shape.rows[1].name, QStringLiteral("Rent"));
    ASSERT_EQ(shape.rows[1].values.size(), 3);
    EXPECT_FALSE(shape.rows[1].values[0].isEmpty());
    EXPECT_TRUE(shape.rows[1].values[1].isEmpty());
    EXPECT_TRUE(shape.rows[1].values[2].isEmpty());

    CustomReportGridTableViewController grid;
    grid.view();
    grid.setReport(report);
    // The table view counts the title line as a row while the export leaves it out, hence 3 here
    // and 2 below for the same tree.
    EXPECT_EQ(grid.tableView()->numberOfRows(), 3) << "titles and two rows";
    EXPECT_EQ(grid.exportUserData().size(), 2u) << "the exporters get the row groups";
    EXPECT_FALSE(grid.supportExpandAll());
}

// Rows of results a newer computation replaced are the last hold on them:
// they are freed over the next main-loop turns, not in the turn of the new
// rows, and a group something else still holds keeps its rows.
TEST_F(ReportsFixture, ReplacedResultsAreFreedAfterTheNewRowsShow)
{
    const auto report = categoriesReport();
    compute(report);
    CustomReportTableViewController table;
    table.view();
    table.setReport(report);
    table.expandAll();
    const long shown = table.rows().count();
    // Weak, so that watching the old tree does not keep it alive. heldGroup below is a strong hold
    // on purpose, to show what one remaining owner changes.
    const std::weak_ptr<TransactionsGroup> oldRoot = report->transactionsRootGroup();
    const auto heldGroup = table.rows().groupAt(0);  // Food, held here
    // Weak pointers to the rows of the held group and to the rows of the other top-level groups.
    // After the replacement the first must stay alive and the second must go.
    std::vector<std::weak_ptr<Object>> heldRows, freeRows;
    for (const auto& o : heldGroup->rowsArray())
        heldRows.push_back(o);
    for (const auto& g : report->transactionsRootGroup()->subGroupesArray())
        if (g != heldGroup)
            for (const auto& o : g->rowsArray())
                freeRows.push_back(o);
    // With an empty list the expiry loop further down would pass without checking anything.
    ASSERT_FALSE(freeRows.empty());

    // The new computation gives the report a new tree, and the table's update then drops the old
    // rows. Until that update the table still shows, and holds, the earlier groups.
    compute(report);
    table.updateTransactionsArray();
    table.expandAll();
    EXPECT_EQ(table.rows().count(), shown) << "the new results show the same rows";
    // Same names and same count, but another object: this shows that the list was really built
    // from the new results and did not keep the old groups.
    EXPECT_NE(table.rows().groupAt(0), heldGroup);
    // Only the table held the old tree: it goes over the next turns.
    EXPECT_FALSE(oldRoot.expired());
    EXPECT_EQ(ReportTableRows::releasingCount(), 1);
    // Freeing needs the main loop to turn, so the test lets it run until no release is pending.
    // Checking oldRoot before that would find it still alive.
    ASSERT_TRUE(spinUntil([] { return ReportTableRows::releasingCount() == 0; }));
    EXPECT_TRUE(oldRoot.expired());
    for (const auto& w : freeRows)
        EXPECT_TRUE(w.expired());
    // The group held here kept its rows.
    EXPECT_EQ(heldGroup->rowCount(), heldRows.size());
    for (const auto& w : heldRows)
        EXPECT_FALSE(w.expired());

    // Results the report still holds are left alone.
    table.setReport(report);
    EXPECT_EQ(ReportTableRows::releasingCount(), 0);
}

TEST_F(ReportsFixture, CashFlowMonthRowsShowInDateOrder)
{
    // Entered out of date order, in both accounts.
    expense(cash, 5, day(2025, 1, 28), groceries, QStringLiteral("Coffee"));
    expense(bank, 9, day(2025, 1, 1), rent, QStringLiteral("Fee"));
    expense(cash, 7, day(2025, 1, 2), bakery, QStringLiteral("Stamps"));
    ASSERT_TRUE(facade->saveData());
    // Both accounts are in one report by month, so January mixes rows of cash and bank. Rows
    // merely joined account by account would not come out in date order.
    const auto report = facade->createTrendsReportForUser(user, {cash, bank}, storedValue(ReportBreakdown::Month), storedValue(ReportDatesPeriod::Custom),
                                                          day(2025, 1, 1), day(2025, 3, 1), false);
    ASSERT_TRUE(report);
    compute(report);
    CustomReportTableViewController table;
    table.view();
    table.setReport(report);
    const auto& rows = table.rows();
    // January is found by its size, not its name: it holds the seven rows listed below, and the
    // search stops at the first group with six or more. Rows that are not groups give null and are
    // passed over.
    TransactionsGroupPtr january;
    for (long r = 0; r < rows.count() && !january; ++r)
        if (const auto g = rows.groupAt(r); g && g->rowCount() >= 6)
            january = g;
    ASSERT_TRUE(january) << rowNames(rows).join(QLatin1Char('|')).toStdString();
    table.expandObject(january);
    QStringList shown;
    std::vector<double> dates;
    // The group's rows follow it directly, so the walk starts one below it and ends at the first
    // row of another kind.
    for (long r = rows.rowOfGroup(january.get()) + 1; rows.kindAt(r) == ReportTableRows::Kind::Transaction; ++r) {
        shown << rows.transactionAt(r)->desc;
        dates.push_back(rows.transactionAt(r)->date->timeIntervalSince1970());
    }
    EXPECT_EQ(shown, QStringList({"Fee", "Stamps", "January rent", "Market", "Bread", "Pay", "Coffee"}));
    // Equal neighbouring dates pass this check. The list of names above is what fixes the order
    // among rows of one day.
    EXPECT_TRUE(std::is_sorted(dates.begin(), dates.end()));
}

TEST_F(ReportsFixture, EverySortKeyOrdersTheRowsOfAGroup)
{
    // Rows made by hand so that ties are exact: Market and Refund share date
    // and creation time, Bread has the same date but was entered later.
    const auto row = [](const char* desc, const char* payee, double amount, const Date& date, double created, int type, const char* gid) {
        auto t = std::make_shared<TransactionDTO>();
        t->desc = QString::fromUtf8(desc);
        t->payeeName = QString::fromUtf8(payee);
        t->amount = amount;
        t->accountCurrencyName = QStringLiteral("USD");
        t->date = date;
        t->objectCreationDate = Date(created);
        t->setType(type);
        t->GID = QString::fromUtf8(gid);
        return ObjectPtr(t);
    };
    const int withdraw = storedValue(TransactionKind::Withdraw), refund = storedValue(TransactionKind::Refund);
    // Entered in an order that none of the sorts expects. Refund comes before Market here and has
    // the lower GID, yet sorting by date must put Market first, so neither entry order nor GID
    // settles that tie.
    const std::vector<ObjectPtr> entered{
        row("Pay", "Employer", 2000, day(2025, 1, 15), 50, storedValue(TransactionKind::Deposit), "g4"),
        row("Refund", "Acme", 5, day(2025, 1, 12), 200, refund, "g0"),
        row("Bread", "bakery", -12, day(2025, 1, 12), 300, withdraw, "g1"),
        row("Rent", "Landlord", -700, day(2025, 1, 3), 100, withdraw, "g3"),
        row("Market", "Acme", -40, day(2025, 1, 12), 200, withdraw, "g2"),
    };
    struct Case {
        const char* field;
        bool ascending;
        const char* reportSorting;  // the sort menu's choice, or none
        QStringList expected;
    };
    const QStringList byDate{"Rent", "Market", "Refund", "Bread", "Pay"};
    // Amounts sort by size without their sign: 5, 12, 40, 700, 2000. Payees ignore case, so bakery
    // falls between Acme and Employer. Descending dates are the exact reverse of ascending ones,
    // but the two Acme rows stay Refund, Market in both payee directions.
    const Case cases[] = {
        {"date", true, nullptr, byDate},
        {"date", false, nullptr, {"Pay", "Bread", "Refund", "Market", "Rent"}},
        {"amount", true, nullptr, {"Refund", "Bread", "Market", "Rent", "Pay"}},
        {"desc", true, nullptr, {"Bread", "Market", "Pay", "Refund", "Rent"}},
        {"payeeName", true, nullptr, {"Refund", "Market", "Bread", "Pay", "Rent"}},
        {"payee.name", false, nullptr, {"Rent", "Pay", "Bread", "Refund", "Market"}},
        // The sort menu orders the groups; their rows keep the table's sort.
        {"date", true, "default", byDate},
        {"date", true, "groupName", byDate},
        {"date", true, "groupAmount", byDate},
    };
    const auto report = categoriesReport();
    for (const Case& c : cases) {
        // Each case builds its group from the constant list again, so it starts from the entered
        // order and not from what the previous sort left.
        auto month = TransactionsGroup::groupWithName(QStringLiteral("January"), entered);
        auto root = TransactionsGroup::groupWithName(QString(), {});
        root->setSubGroupesArray({month});
        report->setTransactionsRootGroup(root);
        // One report serves all cases, so a case without a menu choice has to clear the sorting
        // explicitly.
        report->setReportSortingType(c.reportSorting ? std::optional<QString>(QString::fromLatin1(c.reportSorting)) : std::nullopt);
        // The row list works without a table view. The sort is set before the report, so the rows
        // are built under it from the start.
        ReportTableRows rows;
        rows.setSort(QString::fromLatin1(c.field), c.ascending);
        rows.setReport(report);
        rows.expandAll();
        QStringList shown;
        // Group rows give no transaction and are skipped, which leaves just the descriptions in
        // the order shown.
        for (long r = 0; r < rows.count(); ++r)
            if (const auto t = rows.transactionAt(r))
                shown << t->desc;
        EXPECT_EQ(shown, c.expected) << c.field << (c.ascending ? " ascending" : " descending") << " / " << (c.reportSorting ? c.reportSorting : "-");
    }
}
