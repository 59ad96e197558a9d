// The report builder's option matrix: visible options per report type and
// selection, defaults, invalid choices, chart/breakdown/period lists, and the
// round trip from options to filters and back.
#include "core/foundation/DateHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/Payee.h"
#include "core/model/Tag.h"
#include "core/model/User.h"
#include "core/reports/CustomReport.h"

#include "support/FacadeFixture.h"
#include "support/TestSupport.h"

#include <bit>
#include <gtest/gtest.h>

namespace {

using O = ReportOption;

// Folds the options into one mask with OR, so naming an option twice changes nothing and an empty
// list gives 0, the mask expected where nothing is visible or invalid.
quint64 bits(std::initializer_list<O> options)
{
    quint64 out = 0;
    for (O o : options)
        out |= optionBit(o);
    return out;
}

// Builds a selection keyed by option bit, not by the enum value, which is how the lookups in these
// tests index it too. A repeated option keeps its last value. Integers are written as qint64(...)
// because the value is a variant and std::get accepts just the alternative it really holds.
ReportSelectedOptions with(std::initializer_list<std::pair<O, ReportOptionValue>> values)
{
    ReportSelectedOptions out;
    for (const auto& [k, v] : values)
        out[optionBit(k)] = v;
    return out;
}

// Every test gets a freshly started shared facade and its user. The CustomReport functions are
// static and take no user, so defaults such as the account list can reach the data made here just
// through that shared facade; the objects must be created before the defaults are asked for.
class ReportOptionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        facade = testsupport::startSharedFacade(QStringLiteral("report-options"));
        user = facade->getUser();
    }
    void TearDown() override { testsupport::stopSharedFacade(); }
    TalloraManager* facade = nullptr;
    std::shared_ptr<User> user;
};

// Checks the visible mask against the report type and the current selection together. Type 0 is
// the custom report, whose mask depends on what is already chosen; the other types are given an
// empty selection here.
TEST_F(ReportOptionsTest, VisibleOptionsFollowTypeAndSelection)
{
    struct Case {
        const char* what;
        qint64 type;
        ReportSelectedOptions selected;
        quint64 expected;
    };
    // With no chart chosen, a custom report shows both GroupGraphLines and BreakdownBy. Choosing
    // line (1) drops BreakdownBy, bar (2) drops GroupGraphLines, and pie (4) drops both. Main data
    // type 512 turns the report into a spreadsheet: the chart type and bills flag selected in that
    // case are ignored, and MainDataType itself leaves the mask. A type past the known ones yields
    // 0.
    const std::vector<Case> cases{
        {"custom, nothing chosen", 0, {},
         bits({O::MainDataType, O::Accounts, O::ChartType, O::GroupGraphLines, O::BreakdownBy, O::IncludeBills, O::ForPeriod, O::AddFilter})},
        {"custom accounts, line", 0, with({{O::MainDataType, qint64(1)}, {O::ChartType, qint64(1)}}),
         bits({O::MainDataType, O::Accounts, O::ChartType, O::GroupGraphLines, O::IncludeBills, O::ForPeriod})},
        {"custom accounts, bar", 0, with({{O::MainDataType, qint64(1)}, {O::ChartType, qint64(2)}}),
         bits({O::MainDataType, O::Accounts, O::ChartType, O::BreakdownBy, O::IncludeBills, O::ForPeriod})},
        {"custom budgets, bar", 0, with({{O::MainDataType, qint64(2)}, {O::ChartType, qint64(2)}}),
         bits({O::MainDataType, O::Budgets, O::ChartType, O::BreakdownBy, O::IncludeBills, O::ForPeriod})},
        {"custom expense payees, pie", 0, with({{O::MainDataType, qint64(16)}, {O::ChartType, qint64(4)}}),
         bits({O::MainDataType, O::ChartType, O::Payees, O::ExpenseOrIncome, O::IncludeBills, O::ForPeriod, O::AddFilter})},
        {"custom spreadsheet, whatever else", 0, with({{O::MainDataType, qint64(512)}, {O::ChartType, qint64(2)}, {O::IncludeBills, true}}),
         bits({O::RowsDataType, O::RowsData, O::ColsDataType, O::ColsData, O::ExpenseOrIncome, O::ForPeriod, O::AddFilter})},
        {"net worth", 3, {}, bits({O::IncludeBills, O::ForPeriod})},
        {"profit and loss", 13, {}, bits({O::CategoriesAdditional, O::Categories, O::IncludeBills, O::ForPeriod, O::AddFilter})},
        {"payees over tags", 21, {}, bits({O::RowsData, O::ColsData, O::ExpenseOrIncome, O::IncludeBills, O::ForPeriod, O::AddFilter})},
        {"unknown type", 22, {}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CustomReport::visibleOptionsForPredefinedReportType(c.type, c.selected), c.expected) << c.what;
        // The count has to agree with the mask, so it is derived from the expected bits and not
        // listed a second time.
        EXPECT_EQ(CustomReport::numberOfVisibleOptionsForPredefinedReportType(c.type, c.selected), std::popcount(c.expected)) << c.what;
    }
    // Ties the count to a literal: the first case above names eight options. The total on the next
    // line takes neither type nor selection.
    EXPECT_EQ(CustomReport::numberOfVisibleOptionsForPredefinedReportType(0, {}), 8);
    EXPECT_EQ(CustomReport::totalPossibleNumberOfVisibleOptions(), 19);
}

TEST_F(ReportOptionsTest, DefaultsComeFromTheTableAndTheUsersData)
{
    auto cash = facade->createCashAccountForUser(user, QStringLiteral("Cash"), QString(), 0.0, QStringLiteral("USD"), 1, -1, false, false, {}, true,
                                                 QString(), {}, std::nullopt, false);
    // Zed is created before Abe on purpose: the default list checked below must come back in name
    // order, which creation order would not give.
    facade->createPayeeForUser(user, QStringLiteral("Zed"));
    facade->createPayeeForUser(user, QStringLiteral("Abe"));
    // std::get throws if the default holds another alternative, so a default of the wrong kind
    // fails the test instead of passing as some number.
    auto number = [](const ReportOptionValue& v) { return std::get<qint64>(v); };
    const quint64 main = optionBit(O::MainDataType);
    struct Case {
        quint64 option;
        qint64 type;
        qint64 b;
        ReportSelectedOptions selected;
        qint64 expected;
    };
    // The main data type can depend on the third argument: type 7 gives 4 for 1 and 8 for 0. For
    // type 10 the selection is used, and ExpenseOrIncome set to false gives 8. A custom report
    // takes its chart and breakdown defaults from the selected main data type, so 2 gives chart 2
    // and breakdown 2097152. Including bills moves the default period of type 9 from 7 to 10.
    const std::vector<Case> numbers{
        {main, 0, 512, {}, 512},        {main, 0, 0, {}, 1},          {main, 5, 0, {}, 2},
        {main, 7, 1, {}, 4},            {main, 7, 0, {}, 8},          {main, 12, 1, {}, 16},
        {main, 10, 0, with({{O::ExpenseOrIncome, false}}), 8},        {main, 19, 1, {}, 256},
        {optionBit(O::ChartType), 7, 0, {}, 4},                       {optionBit(O::ChartType), 11, 0, {}, 2},
        {optionBit(O::ChartType), 0, 0, with({{O::MainDataType, qint64(2)}}), 2},
        {optionBit(O::ChartType), 1, 0, {}, 1},
        {optionBit(O::BreakdownBy), 5, 0, {}, 2097152},               {optionBit(O::BreakdownBy), 0, 0, with({{O::MainDataType, qint64(2)}}), 2097152},
        {optionBit(O::BreakdownBy), 4, 0, {}, 8},
        {optionBit(O::ForPeriod), 9, 0, {}, 7},                       {optionBit(O::ForPeriod), 13, 0, {}, 5},
        {optionBit(O::ForPeriod), 7, 0, {}, 0},                       {optionBit(O::ForPeriod), 1, 0, {}, 2},
        {optionBit(O::ForPeriod), 9, 0, with({{O::IncludeBills, true}}), 10},
        {optionBit(O::RowsDataType), 20, 0, {}, 512},                 {optionBit(O::ColsDataType), 19, 0, {}, 512},
        {optionBit(O::ColsDataType), 21, 0, {}, 2048},
    };
    for (const auto& c : numbers)
        EXPECT_EQ(number(CustomReport::defaultValueForReportOption(c.option, c.type, c.b, c.selected)), c.expected)
            << "option " << c.option << " type " << c.type;
    // Main data type 256 offers no charts, so the default is the empty alternative and not a
    // number such as 0 that could be taken for a chart type.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(
        CustomReport::defaultValueForReportOption(optionBit(O::ChartType), 0, 0, with({{O::MainDataType, qint64(256)}}))));
    EXPECT_TRUE(std::get<bool>(CustomReport::defaultValueForReportOption(optionBit(O::ExpenseOrIncome), 1, 0, {})));
    EXPECT_FALSE(std::get<bool>(CustomReport::defaultValueForReportOption(optionBit(O::IncludeBills), 1, 0, {})));

    const auto accounts = std::get<std::vector<ObjectPtr>>(CustomReport::defaultValueForReportOption(optionBit(O::Accounts), 1, 0, {}));
    // Has to be an ASSERT, since the next line indexes the list. An exact size of one also shows
    // that the user brings no other accounts into the default.
    ASSERT_EQ(accounts.size(), 1u);
    // Compares shared pointers, so the default must hold the very object the facade returned, not
    // an equal copy.
    EXPECT_EQ(accounts[0], cash);
    const auto payees = std::get<std::vector<ObjectPtr>>(CustomReport::defaultValueForReportOption(optionBit(O::RowsData), 19, 0, {}));
    ASSERT_EQ(payees.size(), 2u);
    EXPECT_EQ(std::dynamic_pointer_cast<Payee>(payees[0])->name(), QStringLiteral("Abe"));
    // Two payees exist at this point, yet the default for type 12 is an empty list: the same user
    // data fills RowsData for type 19 but is not preselected here.
    EXPECT_TRUE(std::get<std::vector<ObjectPtr>>(CustomReport::defaultValueForReportOption(optionBit(O::Payees), 12, 0, {})).empty());
    EXPECT_TRUE(std::get<std::vector<ObjectPtr>>(CustomReport::defaultValueForReportOption(optionBit(O::Budgets), 5, 0, {})).empty());
}

TEST_F(ReportOptionsTest, InvalidOptions)
{
    // Date groups take the place of budgets and categories below. That works because these cases
    // depend on how many objects a list holds, not on their class.
    auto b1 = std::make_shared<DateGroupObject>(Date());
    auto b2 = std::make_shared<DateGroupObject>(Date());
    const Date from = DateHelper::dateWithYear(2025, 1, 1);
    const Date to = DateHelper::dateWithYear(2025, 2, 1);
    struct Case {
        const char* what;
        qint64 type;
        ReportSelectedOptions selected;
        OptionalDate from, to;
        quint64 expected;
    };
    // Comparing budgets needs two of them, and the period needs two dates that differ. For type 21
    // the mask names Payees, Tags and Accounts, not the RowsData and ColsData that are visible,
    // while a custom spreadsheet does report RowsData. Time period columns (32768) need no chosen
    // objects. In the last case 1024 and 4096 were added as filters, so a missing payee list and a
    // blank tag expression both count as invalid; categories are filled in to keep them out of the
    // result.
    const std::vector<Case> cases{
        {"compare budgets with one budget", 6, with({{O::Budgets, std::vector<ObjectPtr>{b1}}}), from, to, bits({O::Budgets})},
        {"compare budgets with two", 6, with({{O::Budgets, std::vector<ObjectPtr>{b1, b2}}}), from, to, 0},
        {"equal dates", 3, {}, from, from, bits({O::ForPeriod})},
        {"no dates", 3, {}, std::nullopt, std::nullopt, bits({O::ForPeriod})},
        {"payees over tags, all empty", 21, {}, from, to, bits({O::Payees, O::Tags, O::Accounts})},
        {"custom categories, empty, no chart", 0, with({{O::MainDataType, qint64(4)}}), from, to, bits({O::Categories, O::ChartType})},
        {"custom categories, line chart is not offered", 0,
         with({{O::MainDataType, qint64(4)}, {O::Categories, std::vector<ObjectPtr>{b1}}, {O::ChartType, qint64(1)}}), from, to, bits({O::ChartType})},
        {"custom spreadsheet, time period columns are never empty", 0,
         with({{O::MainDataType, qint64(256)}, {O::RowsDataType, qint64(1024)}, {O::ColsDataType, qint64(32768)}}), from, to, bits({O::RowsData})},
        {"additional filters listed but empty", 7,
         with({{O::Categories, std::vector<ObjectPtr>{b1}}, {O::AddFilter, std::vector<quint64>{1024, 4096}}, {O::TagsPredicate, QString()}}), from,
         to, bits({O::Payees, O::TagsPredicate})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CustomReport::invalidOptionsForPredefinedReportType(c.type, c.selected, c.from, c.to), c.expected) << c.what;
}

TEST_F(ReportOptionsTest, ChartBreakdownPeriodAndDataTypeLists)
{
    using L = std::vector<qint64>;
    // Vector equality makes the order of each list part of the expectation, here and in the checks
    // below.
    EXPECT_EQ(CustomReport::availibleChartTypeForReportMainDataType(1), (L{1, 2}));
    EXPECT_EQ(CustomReport::availibleChartTypeForReportMainDataType(64), (L{2, 4}));
    // A known data type without charts returns an empty list, while 3, which is no single data
    // type, returns no value at all on the next line. Callers have to tell the two apart before
    // dereferencing.
    EXPECT_EQ(CustomReport::availibleChartTypeForReportMainDataType(256), L{});
    EXPECT_FALSE(CustomReport::availibleChartTypeForReportMainDataType(3));
    // Passing chart type 2 puts a leading 0 in the list, and for main data type 2 it also cuts the
    // choices down to 2097152. Without a chart type the same data type offers six periods and no
    // 0.
    EXPECT_EQ(CustomReport::availableBrekDownPeriodsForReportMainDataType(2, 2), (L{0, 2097152}));
    EXPECT_EQ(CustomReport::availableBrekDownPeriodsForReportMainDataType(2), (L{16, 8192, 8, 2048, 4, 2097152}));
    EXPECT_EQ(CustomReport::availableBrekDownPeriodsForReportMainDataType(16, 2), (L{0, 16, 8192, 8, 2048, 4}));
    EXPECT_FALSE(CustomReport::availableBrekDownPeriodsForReportMainDataType(0));
    EXPECT_EQ(CustomReport::availableBreakDownPeriodsForPredefinedReportType(4, {}), (L{16, 8192, 8, 2048, 4}));
    // For the custom type the two arguments are taken from the selection, so the result equals the
    // direct call with (2, 2) above.
    EXPECT_EQ(CustomReport::availableBreakDownPeriodsForPredefinedReportType(0, with({{O::MainDataType, qint64(2)}, {O::ChartType, qint64(2)}})),
              (L{0, 2097152}));
    // Including bills swaps most of the period list; 0, 5 and 6 are common to both. This is why a
    // default period must be worked out again when the flag changes: 7 is missing from the list
    // with bills, and 10 from the one without.
    EXPECT_EQ(CustomReport::periodDateTypesForPredefinedReportType(1, with({{O::IncludeBills, true}})), (L{0, 8, 9, 10, 11, 5, 6}));
    EXPECT_EQ(CustomReport::periodDateTypesForPredefinedReportType(1, {}), (L{0, 1, 2, 3, 4, 5, 12, 7, 6}));
    EXPECT_EQ(CustomReport::availableColsDataTypesOptionsForPredefinedReportType(0, with({{O::MainDataType, qint64(512)}})),
              (std::vector<quint64>{512, 1024, 2048, 32768}));
    // Main data type 4 is no spreadsheet, so there are no row types to choose from.
    EXPECT_TRUE(CustomReport::availableRowsDataTypesOptionsForPredefinedReportType(0, with({{O::MainDataType, qint64(4)}})).empty());

    // Additional filters: the tag expression stands for tags, and goes once tags are listed.
    const quint64 custom = CustomReport::visibleOptionsForPredefinedReportType(0, with({{O::MainDataType, qint64(4)}}));
    EXPECT_EQ(CustomReport::availableAdditionalFiltersOptionsForVisibleOptions(custom, 0, with({{O::MainDataType, qint64(4)}})),
              (std::vector<quint64>{32, 1024, 4096}));
    // Listing 2048 (tags) under AddFilter removes 4096 (the tag expression) although the visible
    // mask passed in is the same as before.
    EXPECT_EQ(CustomReport::availableAdditionalFiltersOptionsForVisibleOptions(custom, 0,
                                                                               with({{O::MainDataType, qint64(4)}, {O::AddFilter, std::vector<quint64>{2048}}})),
              (std::vector<quint64>{32, 1024}));
    // A report is not offered a filter on what it already lays out. Type 19 has payee rows and
    // columns defaulting to 512, so 1024 and 512 are absent; type 21, payees over tags, lacks
    // 1024, 2048 and 4096 but may filter by 512. The mask is 0 in both calls, so the type alone
    // decides here.
    EXPECT_EQ(CustomReport::availableAdditionalFiltersOptionsForVisibleOptions(0, 19, {}), (std::vector<quint64>{32, 4096}));
    EXPECT_EQ(CustomReport::availableAdditionalFiltersOptionsForVisibleOptions(0, 21, {}), (std::vector<quint64>{32, 512}));
    EXPECT_TRUE(CustomReport::availableAdditionalFiltersOptionsForVisibleOptions(0, 0, with({{O::MainDataType, qint64(1)}})).empty());
    EXPECT_EQ(CustomReport::customReportVisibleOptionsToString(32), QStringLiteral("CustomReportAccountsOptionVisible"));
    EXPECT_EQ(CustomReport::customReportVisibleOptionsToString(4096), QStringLiteral("Unknown"));
    EXPECT_EQ(CustomReport::reportNameForPredefinedReportTypeUnlocalized(13, 0), QStringLiteral("Profit & loss"));
    // Compared through LSTR so that the check holds in any language, whereas the unlocalized name
    // above can be matched literally.
    EXPECT_EQ(CustomReport::reportNameForPredefinedReportType(7, 1), LSTR(QStringLiteral("LBL_COMPARE_EXPENSE_CATEGORIES")));
}

TEST_F(ReportOptionsTest, OptionsToFiltersAndBack)
{
    auto food = facade->createCategoryForUser(user, QStringLiteral("Food"), QString(), nullptr, 1);
    auto payee = facade->createPayeeForUser(user, QStringLiteral("Grocer"));
    auto tag = facade->createTagForUser(user, QStringLiteral("home"));
    auto cash = facade->createCashAccountForUser(user, QStringLiteral("Cash"), QString(), 0.0, QStringLiteral("USD"), 1, -1, false, false, {}, true,
                                                 QString(), {}, std::nullopt, false);
    auto uncategorised = CategoryFake::noneCategory();
    ASSERT_EQ(uncategorised->name(), LSTR(QStringLiteral("LBL_UNCAT_TRANSACTIONS")));
    // One selection feeds all the conversions below. It pairs a real category with the
    // uncategorised one because the two are written to a filter differently.
    const auto selected = with({{O::Categories, std::vector<ObjectPtr>{food, uncategorised}},
                                {O::Payees, std::vector<ObjectPtr>{payee}},
                                {O::Tags, std::vector<ObjectPtr>{tag}},
                                {O::Accounts, std::vector<ObjectPtr>{cash}},
                                {O::TagsPredicate, QStringLiteral("home AND NOT work")},
                                {O::BreakdownBy, qint64(8)}});
    for (O option : {O::Accounts, O::Categories, O::Payees, O::Tags, O::TagsPredicate}) {
        auto f = CustomReport::filterForReportVisibleOption(optionBit(option), selected);
        // The filter is dereferenced next, so a null one must stop the test here.
        ASSERT_TRUE(f) << optionBit(option);
        // Filters made from options belong to no user yet.
        EXPECT_FALSE(f->user());
        EXPECT_EQ(CustomReport::visibleOptionForFilter(f), optionBit(option));
    }
    // Two categories give three texts: the real one its GID, the uncategorised one a blank text
    // followed by "none".
    EXPECT_EQ(CustomReport::filterForReportVisibleOption(optionBit(O::Categories), selected)->filterObjectsTexts(),
              (QStringList{food->GID(), QString(), QStringLiteral("none")}));
    EXPECT_EQ(CustomReport::filterForReportVisibleOption(optionBit(O::TagsPredicate), selected)->filterObjectsTexts(),
              QStringList{QStringLiteral("home AND NOT work")});
    // The breakdown of a non-spreadsheet report is a plain filter, which maps to no option.
    auto plain = CustomReport::filterForReportVisibleOption(optionBit(O::BreakdownBy), selected);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->className(), QStringLiteral("TransactionsFilter"));
    EXPECT_EQ(plain->filterObjectsArray(), QVariantList{qint64(8)});
    // A result of 0 is no option's bit, so it can stand for "no match" when filters are turned
    // back into options.
    EXPECT_EQ(CustomReport::visibleOptionForFilter(plain), 0u);
    // Works on a copy, as the original selection is used again further down.
    auto spreadsheetSelection = selected;
    // Main data type 256 makes it a spreadsheet, and the same breakdown value 8 now becomes a
    // period filter. Unlike the plain one, its class identifies the option, so the way back to
    // BreakdownBy works.
    spreadsheetSelection[optionBit(O::MainDataType)] = qint64(256);
    auto period = std::dynamic_pointer_cast<TransactionsFilterBySpreadSheetPeriod>(
        CustomReport::filterForReportVisibleOption(optionBit(O::BreakdownBy), spreadsheetSelection));
    ASSERT_TRUE(period);
    EXPECT_EQ(period->period(), 8u);
    EXPECT_EQ(CustomReport::visibleOptionForFilter(period), optionBit(O::BreakdownBy));
    // ChartType has no entry in this selection, and the result is null, so callers must check
    // before use.
    EXPECT_FALSE(CustomReport::filterForReportVisibleOption(optionBit(O::ChartType), selected));

    auto forMain = CustomReport::availibleFiltersForReportMainDataType(32);
    ASSERT_TRUE(forMain);
    ASSERT_EQ(forMain->size(), 2u);
    EXPECT_EQ((*forMain)[0]->className(), QStringLiteral("TransactionsFilterByPayees"));
    EXPECT_EQ((*forMain)[1]->className(), QStringLiteral("TransactionsFilterByAccounts"));
    // For 256 there is no value here, unlike the chart list, which exists but is empty for the
    // same data type.
    EXPECT_FALSE(CustomReport::availibleFiltersForReportMainDataType(256));
}

} // namespace
