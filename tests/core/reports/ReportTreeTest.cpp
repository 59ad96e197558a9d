// The result tree (totals, percents, colours, header texts, groupers) and
// the filters' value rules and XML form, without a store.
#include "core/foundation/ImageManipulationHelper.h"
#include "core/model/Category.h"
#include "core/reports/ReportRecords.h"
#include "core/reports/TransactionsFilter.h"
#include "core/reports/TransactionsGroup.h"
#include "core/reports/TransactionsGrouper.h"

#include "core/reports/CustomReport.h"
#include "core/reports/ReportGeneratorSupport.h"
#include "core/foundation/DateTestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// A reportAmount of std::nullopt makes a row that has no amount in the report currency, which is
// different from an amount of 0. Leaving gid out gives a row that can't be matched to any other,
// because rows are compared by GID.
TransactionDTOPtr row(std::optional<double> reportAmount, const QString& gid = QString())
{
    auto r = std::make_shared<TransactionDTO>();
    r->reportCurrencyAmount = reportAmount;
    r->GID = gid;
    return r;
}

// Trees are built from the leaves up, since a parent takes finished children. The pointers are
// shared: the tests run a calculation on the root and then read its results through the variables
// they kept for the children.
TransactionsGroupPtr group(const QString& name, std::vector<ObjectPtr> rows, std::vector<TransactionsGroupPtr> children = {})
{
    auto g = TransactionsGroup::groupWithName(name, std::move(rows));
    g->setSubGroupesArray(std::move(children));
    return g;
}

TEST(ReportTreeTest, TotalsAndPercentsFollowTheWorkedExamples)
{
    struct Case {
        const char* name;
        std::optional<double> a, b;
        double amountA, amountB, root, percentA, percentB, percentRoot;
    };
    // The first case gives A a share of -30 / -100 = 30 percent, so shares of expenses come out
    // positive when everything is an expense. The second shows that the root's sum can't be the
    // divisor: it is 0 there, yet the groups still get 100 and -100. In the third, A's missing
    // amount counts as 0, which leaves B the whole 100 percent.
    const Case cases[] = {
        {"expenses only: shares of the whole, root 100", -30, -70, -30, -70, -100, 30, 70, 100},
        {"incomes and expenses cancel out", 50, -50, 50, -50, 0, 100, -100, 0},
        {"a row without report amount counts nothing", std::nullopt, -20, 0, -20, -20, 0, 100, 100},
    };
    for (const Case& c : cases) {
        auto ga = group("A", {row(c.a)});
        auto gb = group("B", {row(c.b)});
        auto root = group("", {}, {ga, gb});
        // One call on the root is enough: it fills in the amounts and percents of the groups below
        // it as well.
        root->calculateTransactionsDTOAmountsAndPercents();
        EXPECT_DOUBLE_EQ(ga->groupAmount, c.amountA) << c.name;
        EXPECT_DOUBLE_EQ(gb->groupAmount, c.amountB) << c.name;
        EXPECT_DOUBLE_EQ(root->groupAmount, c.root) << c.name;
        EXPECT_DOUBLE_EQ(ga->groupAmountPercent, c.percentA) << c.name;
        EXPECT_DOUBLE_EQ(gb->groupAmountPercent, c.percentB) << c.name;
        EXPECT_DOUBLE_EQ(root->groupAmountPercent, c.percentRoot) << c.name;
    }
    // A tree with no rows and no children has a total of 0, and its percent must be a plain 0 too.
    // A division of 0 by 0 would give NaN, which equals nothing and would fail the check.
    auto empty = group("", {});
    empty->calculateTransactionsDTOAmountsAndPercents();
    EXPECT_EQ(empty->groupAmount, 0);
    EXPECT_EQ(empty->groupAmountPercent, 0);
}

TEST(ReportTreeTest, WalksColoursPruningAndNeighbours)
{
    auto grandchild = group("A1", {});
    auto first = group("A", {}, {grandchild});
    auto second = group("B", {});
    auto root = group("", {}, {first, second});
    // Colours are handed out depth first, a group before its children and those before its next
    // sibling. That is why A1, inside A, takes colour 2 and B only gets colour 3.
    root->assignColors();
    EXPECT_EQ(root->groupColor, predefinedColor(0));
    EXPECT_EQ(first->groupColor, predefinedColor(1));
    EXPECT_EQ(grandchild->groupColor, predefinedColor(2));
    EXPECT_EQ(second->groupColor, predefinedColor(3));

    // The search looks for a following sibling. A is followed by B, and B is the last. A1 has no
    // sibling, so the answer is null whichever way the flag is set.
    EXPECT_EQ(root->nextGroupAfterGroup(first.get(), false), second);
    EXPECT_EQ(root->nextGroupAfterGroup(second.get(), false), nullptr);
    EXPECT_EQ(root->nextGroupAfterGroup(grandchild.get(), false), nullptr);
    EXPECT_EQ(root->nextGroupAfterGroup(grandchild.get(), true), nullptr);
    // The flag decides how deep the test reaches: with true a grandchild counts as a subgroup of
    // the root, with false only direct children do. A null parent is accepted and has no
    // subgroups.
    EXPECT_TRUE(grandchild->isSubGroupOf(root.get(), true));
    EXPECT_FALSE(grandchild->isSubGroupOf(root.get(), false));
    EXPECT_FALSE(grandchild->isSubGroupOf(nullptr, true));

    // The block returns whether a group stays. Refusing every group empties the root's list, but
    // the root itself remains usable.
    root->filterSubGroupsRecursiveUsingBlock([](TransactionsGroup&) { return false; });
    EXPECT_TRUE(root->subGroupesArray().empty());
}

TEST(ReportTreeTest, HeaderTextsByKeyAndStyle)
{
    struct Case {
        const char* name;
        QString key;
        double value;
        bool signs;
        QString expected;
    };
    // The sign depends on the key as well as on the value. AMOUNT loses its minus when signs are
    // off, EXPENSES holds a positive 40 that turns into -40.00 when they are on, and
    // ACCOUNT_BALANCE stays without a plus even then. A key with no rule of its own prints the
    // bare number, so 7 gives "7" and not "7.00".
    const Case cases[] = {
        {"amount drops its sign", "AMOUNT", -12.5, false, "12.50"},
        {"amount with signs", "AMOUNT", 12.5, true, "+12.50"},
        {"expenses shown negated with signs", "EXPENSES", 40, true, "-40.00"},
        {"expenses plain", "EXPENSES", 40, false, "40.00"},
        {"balance never gets a plus", "ACCOUNT_BALANCE", 3, true, "3.00"},
        {"percent with two digits", "AMOUNT_PERCENTS", 12.3456, false, "12.35"},
        {"other keys as plain text", "/", 7, false, "7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TransactionsGroup::stringFromParamName(c.key, c.value, QStringLiteral("CURRENCY_NAME"), QStringLiteral("USD"), c.signs),
                  c.expected)
            << c.name;

    auto category = group("Food", {});
    category->groupTableViewCellStyle = 2;
    // The names and values arrays run in parallel: entry i of one describes entry i of the other.
    // They must keep the same length and order, or a value would be formatted under the wrong key.
    category->groupValuesNamesArray = {"AMOUNT", "CURRENCY_NAME", "/", "AMOUNT_PERCENTS", "%"};
    category->groupValuesArray = {-12.5, "USD", "/", 12.3456, "%"};
    const QString line = category->stringFromGroupValuesArray(false).value_or(QString());
    // The line is checked in pieces, so what stands between the amount and the currency is left
    // open. Each part is followed by a space, the last one included.
    EXPECT_TRUE(line.startsWith(QStringLiteral("12.50"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("USD / 12.35 % "))) << line.toStdString();
    EXPECT_TRUE(line.endsWith(QLatin1Char(' ')));

    auto budget = group("Budget", {});
    budget->groupTableViewCellStyle = 3;
    budget->groupValuesNamesArray = {"EXPENSES", "CURRENCY_NAME", "BUDGET_BALANCE", "CURRENCY_NAME"};
    budget->groupValuesArray = {40.0, "USD", 100.0, "USD"};
    // Style 3 puts the budget balance before the expenses, although the arrays hold them the other
    // way round, and leaves out both currency names. The remaining sum is the balance less the
    // expenses: 100 - 40 = 60.
    EXPECT_EQ(budget->stringFromGroupValuesArray(false).value_or(QString()), QStringLiteral("100.00 40.00 "));
    EXPECT_EQ(budget->remainingStringFromGroupValuesArray(false), QStringLiteral("60.00"));
    // Style 5 has no header line at all. The result is an empty optional and not an empty string,
    // so has_value is tested here; value_or would hide the difference.
    budget->groupTableViewCellStyle = 5;
    EXPECT_FALSE(budget->stringFromGroupValuesArray(false).has_value());
    EXPECT_EQ(budget->stringFromParamNamed(QStringLiteral("NO_SUCH_KEY"), false), QString());
    // The index points into the names array: 1 is a currency name and 2 a balance. Index 9 lies
    // past the four entries and must answer false instead of reading beyond the end.
    EXPECT_FALSE(budget->isNumberParam(1));
    EXPECT_TRUE(budget->isNumberParam(2));
    EXPECT_FALSE(budget->isNumberParam(9));
}

TEST(ReportTreeTest, CollapsedMarksFollowEqualGroupsAndRows)
{
    auto oldRow = row(-1, QStringLiteral("T1"));
    oldRow->setIsCollaped(false);
    auto oldDated = group("Jan", {oldRow});
    // The date object is what makes two groups equal. The new tree gets a separate object with the
    // same date, so the match has to be by value and not by pointer.
    oldDated->setGroupObject(std::make_shared<DateGroupObject>(Date(1000)));
    oldDated->setIsCollaped(false);
    auto oldPlain = group("plain", {});
    // This group is opened on purpose. If groups were matched by name, its open mark would reach
    // the new "plain" group, which is expected to stay collapsed.
    oldPlain->setIsCollaped(false);
    auto oldRoot = group("", {}, {oldDated, oldPlain});
    oldRoot->setIsCollaped(false);

    auto newRow = row(-1, QStringLiteral("T1"));
    auto newDated = group("Jan", {newRow});
    newDated->setGroupObject(std::make_shared<DateGroupObject>(Date(1000)));
    // Nothing in the new tree has its mark set before the update, so each open mark found
    // afterwards was carried over from the old tree.
    auto newPlain = group("plain", {});
    auto newRoot = group("", {}, {newDated, newPlain});
    newRoot->updateCollapsedStateFrom(oldRoot.get());
    EXPECT_FALSE(newRoot->isCollaped()) << "the root takes the previous root's mark";
    EXPECT_FALSE(newDated->isCollaped()) << "equal dates are the same group";
    EXPECT_FALSE(newRow->isCollaped()) << "rows match by GID";
    EXPECT_TRUE(newPlain->isCollaped()) << "a group without object is never equal";
    EXPECT_FALSE(row(1)->isEqual(row(1).get())) << "rows without GID equal nothing";
}

// Of previous groups equal to a new one (the same date twice), the first
// gives its mark, whichever of the two is open, and whether or not the
// previous groups stand in date order.
TEST(ReportTreeTest, TheFirstOfEqualPreviousGroupsGivesTheMark)
{
    using Names = std::vector<const char*>;
    // The flag tells whether "Jan" is the open one of the two equal groups. Both list orders keep
    // "Jan" ahead of "Jan again"; only the place of "Later" changes, which puts the first two
    // lists out of date order.
    const std::pair<Names, bool> cases[] = {
        {{"Later", "Jan", "Jan again"}, true},
        {{"Later", "Jan", "Jan again"}, false},
        {{"Jan", "Jan again", "Later"}, true},
        {{"Jan", "Jan again", "Later"}, false},
    };
    for (const auto& [order, firstOpen] : cases) {
        SCOPED_TRACE(std::string(order[0]) + (firstOpen ? ", first open" : ", second open"));
        std::vector<std::shared_ptr<TransactionsGroup>> previous;
        for (const char* name : order) {
            auto g = group(name, {});
            g->setGroupObject(std::make_shared<DateGroupObject>(Date(qstrcmp(name, "Later") == 0 ? 5000 : 1000)));
            // "Later" is always open. Of the other two exactly one is: with firstOpen true, "Jan"
            // gives true != true, which is false and so open, while "Jan again" gives false !=
            // true and is collapsed. With firstOpen false the two swap.
            g->setIsCollaped(qstrcmp(name, "Later") == 0 ? false : (qstrcmp(name, "Jan") == 0) != firstOpen);
            previous.push_back(g);
        }
        auto oldRoot = group("", {}, previous);

        auto jan = group("Jan", {});
        jan->setGroupObject(std::make_shared<DateGroupObject>(Date(1000)));
        auto later = group("Later", {});
        later->setGroupObject(std::make_shared<DateGroupObject>(Date(5000)));
        auto newRoot = group("", {}, {jan, later});
        newRoot->updateCollapsedStateFrom(oldRoot.get());
        EXPECT_EQ(jan->isCollaped(), !firstOpen);
        EXPECT_FALSE(later->isCollaped()) << "groups meet by date wherever they stand";
    }
}

// Records made while computing keep their marks themselves: one opened
// through its record is seen, and carried over by its GID.
TEST(ReportTreeTest, MadeRowsOpenedThroughTheirRecordsAreSeen)
{
    auto made = group("made", {});
    auto opened = row(-1, QStringLiteral("T2"));
    made->addMadeRow(row(-1, QStringLiteral("T1")));
    made->addMadeRow(opened);
    EXPECT_TRUE(made->allRowsCollapsed());
    // The mark is changed on the record after the group has taken it in. The group must therefore
    // ask the record each time; a copy of the mark made in addMadeRow would be out of date here.
    opened->setIsCollaped(false);
    EXPECT_FALSE(made->allRowsCollapsed());
    EXPECT_FALSE(made->isRowCollapsed(1));

    auto again = group("made", {});
    // The rows are added in the opposite order, so T2 now stands at index 0. Carrying marks over
    // by position would open T1 instead.
    again->addMadeRow(row(-1, QStringLiteral("T2")));
    again->addMadeRow(row(-1, QStringLiteral("T1")));
    again->updateCollapsedStateFrom(made.get());
    EXPECT_FALSE(again->isRowCollapsed(0));
    EXPECT_TRUE(again->isRowCollapsed(1));
}

TEST(ReportTreeTest, DateRangesIncludeTheirStartOnly)
{
    TransactionsGrouperByDatesRanges grouper;
    // Neighbouring boundaries form a period, so three of them make two: 100 up to 200 and 200 up
    // to 300. The groups exist even without transactions. A single boundary closes no period and
    // gives an empty list.
    grouper.groupByDates = {Date(100), Date(200), Date(300)};
    EXPECT_EQ(grouper.groupTransactions({})->size(), 2u);
    grouper.groupByDates = {Date(100)};
    EXPECT_TRUE(grouper.groupTransactions({})->empty());
}

TEST(ReportTreeTest, PeriodsFoundFromTheLastOneAreThoseOfASearch)
{
    // Boundaries with a repeated one (an empty period) and the last at the
    // end; dates in order, back and forth, on and off the boundaries.
    const std::vector<Date> bounds = {Date(100), Date(200), Date(300), Date(300), Date(400)};
    const std::vector<OptionalDate> dates = {Date(150), Date(150), Date(199), Date(200), Date(250), Date(300), Date(399), Date(400), Date(500),
                                             Date(120), std::nullopt, Date(99),  Date(310), Date(100), Date(300), Date(210), Date(405)};
    // One finder serves the whole list in this order, so whatever it carries from one date to the
    // next is put to the test, for instance by the jump from 500 back to 120 and by the missing
    // date that follows. Each answer must equal that of periodOf, which gets only the boundaries
    // and the date.
    report_support::PeriodFinder finder(bounds);
    for (const OptionalDate& d : dates)
        EXPECT_EQ(finder.of(d), report_support::periodOf(bounds, d)) << (d ? d->timeIntervalSince1970() : -1);
    const std::vector<TransactionsGroupPtr> unnamed = TransactionsGrouperByDatesRanges::periodGroups(bounds, false);
    ASSERT_EQ(unnamed.size(), 4u);
    EXPECT_TRUE(unnamed[0]->groupName.isEmpty());
    // Five boundaries give four periods, and the repeated 300 keeps its own empty period at index
    // 2. Dropping it would shift the index of the period after it.
    EXPECT_EQ(unnamed[2]->groupObjectDate(), OptionalDate(Date(300)));
    EXPECT_FALSE(TransactionsGrouperByDatesRanges::periodGroups(bounds)[0]->groupName.isEmpty());
}

TEST(ReportTreeTest, PeriodsFoundBesideTheReadAreNamedAsTheCallerNamesThem)
{
    // Thirteen months from a date in March: the periods' own thread follows
    // the region settings in force (month names, calendar and zone).
    const Date from(1741600000);
    const Date to(from.timeIntervalSince1970() + 400 * 86400.0);
    const std::pair<const char*, const char*> regions[] = {{"de_DE", "Europe/Berlin"}, {"th_TH", "Asia/Tokyo"}, {"en_US", "America/New_York"}};
    for (const auto& [locale, zone] : regions) {
        SCOPED_TRACE(locale);
        // The region is declared before the periods and so is destroyed after them. The settings
        // stay in force for as long as the periods object lives.
        ScopedRegion region(QString::fromLatin1(locale), QString::fromLatin1(zone));
        // The function captures both dates by value, so it doesn't depend on these locals when it
        // runs on the other thread. It also hands back the name format through its parameter.
        report_support::OverTimePeriods periods(
            [from, to](QString& format) { return DateHelper::calculateApropriateDatesFromDate(from, to, CalendarUnitMonth, &format); });
        QString format;
        const std::vector<Date> expected = DateHelper::calculateApropriateDatesFromDate(from, to, CalendarUnitMonth, &format);
        ASSERT_GE(expected.size(), 13u);
        ASSERT_TRUE(periods.bounds() == expected);
        // The loop stops one short because the last boundary only ends a period and starts none.
        // It is checked below, with the dates that are named on the spot.
        for (size_t k = 0; k + 1 < expected.size(); ++k) {
            EXPECT_EQ(periods.nameOf(expected[k]), DateHelper::dateToString(expected[k], format)) << k;
            EXPECT_EQ(periods.sortNameOf(expected[k], QString()), DateHelper::dateToString(expected[k], report_support::OverTimePeriods::sortFormat())) << k;
        }
        // Dates that start no period are named on the spot; no date, none.
        const Date between(expected[1].timeIntervalSince1970() + 3600);
        EXPECT_EQ(periods.nameOf(between), DateHelper::dateToString(between, format));
        EXPECT_EQ(periods.nameOf(expected.back()), DateHelper::dateToString(expected.back(), format));
        EXPECT_TRUE(periods.nameOf(std::nullopt).isEmpty());
        // The second argument is the text to use when there is no date.
        EXPECT_EQ(periods.sortNameOf(std::nullopt, QStringLiteral("all")), QStringLiteral("all"));
    }
}

TEST(ReportTreeTest, FilterValueRulesAndXmlForm)
{
    TransactionsFilterBySpreadSheetPeriod period;
    // The value read back is not the one that was set: 256 comes out as 8192. A period of 0 is
    // accepted by the setter but makes the filter invalid.
    period.setPeriod(256);
    EXPECT_EQ(period.period(), 8192u);
    EXPECT_TRUE(period.isValid());
    period.setPeriod(0);
    EXPECT_FALSE(period.isValid());

    TransactionsFilterByTagsPredicate expression;
    EXPECT_TRUE(expression.isValid()) << "an empty expression is valid";
    EXPECT_TRUE(expression.filterTransactionsFromArray({}).empty());

    TransactionsFilterByCategories onlyNone;
    // The text "none" is no category's GID here. It stands for a choice of its own and is turned
    // into a CategoryFake object, so the user's list still has one entry.
    onlyNone.setFilterObjectsArray({QStringLiteral("none")});
    EXPECT_TRUE(onlyNone.isValid());
    ASSERT_EQ(onlyNone.userFilterObjectsArray()->size(), 1u);
    EXPECT_TRUE(std::dynamic_pointer_cast<CategoryFake>(onlyNone.userFilterObjectsArray()->front()));

    struct Case {
        const char* name;
        TransactionsFilterPtr filter;
        bool comesBack;
    };
    auto payees = TransactionsFilter::transactionFilter<TransactionsFilterByPayees>();
    // The XML form puts values in single-quoted attributes. An unescaped apostrophe would end the
    // value early, and a raw line break in an attribute is read back as a space, so both must be
    // escaped to survive.
    payees->setFilterObjectsArray({QStringLiteral("it's <A&B> \"q\"\nnext"), QStringLiteral("G2")});
    auto numbers = TransactionsFilter::transactionFilter<TransactionsFilterBySpreadSheetPeriod>();
    numbers->setPeriod(2048);
    auto dates = TransactionsFilter::transactionFilter<TransactionsFilterByAccounts>();
    dates->setFilterObjectsArray({QVariant::fromValue(Date(1735689600))});
    const Case cases[] = {
        {"texts with special characters", payees, true},
        {"numbers as 32-bit integers", numbers, true},
        {"dates in the sync form", dates, true},
        {"an empty object list", TransactionsFilter::transactionFilter<TransactionsFilterByTags>(), false},
    };
    for (const Case& c : cases) {
        auto back = TransactionsFilter::filterFromXmlString(c.filter->xmlString());
        // An assertion is used so that a wrong outcome ends the test before back is dereferenced.
        // The empty object list is expected to give null, and the loop then moves on.
        ASSERT_EQ(back != nullptr, c.comesBack) << c.name << "\n" << c.filter->xmlString().toStdString();
        if (!back)
            continue;
        EXPECT_EQ(back->className(), c.filter->className()) << c.name;
        const QVariantList a = back->filterObjectsArray(), b = c.filter->filterObjectsArray();
        ASSERT_EQ(a.size(), b.size()) << c.name;
        for (int i = 0; i < a.size(); ++i)
            EXPECT_EQ(a[i].toString(), b[i].toString()) << c.name;
    }
    // The text is well-formed, but its class is not a filter. The class name read from the XML
    // must only ever select from the known filters.
    EXPECT_EQ(TransactionsFilter::filterFromXmlString(
                  "<filter class='QProcess'>\n<filterObjects>\n<filterObject class='string' value='x'></filterObject>\n</filterObjects>\n</filter>"),
              nullptr);
    EXPECT_EQ(TransactionsFilter::filterFromXmlString("<filter class='TransactionsFilterByTags'"), nullptr);

    auto side = TransactionsFilter::transactionFilter<TransactionsFilterByTags>();
    side->setIsExpense(true);
    EXPECT_TRUE(side->copy()->isExpense());
    auto range = TransactionsFilter::transactionFilter<TransactionsFilterByDatesRange>();
    range->setFromDate(Date(5));
    range->setToDate(Date(9));
    // The copy comes back as a pointer to the base filter, so the cast also proves that the copy
    // kept its concrete type and not only its dates.
    auto copied = std::dynamic_pointer_cast<TransactionsFilterByDatesRange>(range->copy());
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->fromDate(), OptionalDate(Date(5)));
    EXPECT_EQ(copied->toDate(), OptionalDate(Date(9)));
}

// A file that can't be opened gives an empty array and no error, so a caller that needs the
// content has to check for that first.
QByteArray fixture(const char* name)
{
    QFile f(QStringLiteral(TALLORA_TEST_DATA_DIR "/fixtures/") + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(ReportTreeTest, OlderBinaryArchivesOfFiltersReadStrictly)
{
    const QByteArray good = fixture("legacy_filters.bplist");
    ASSERT_FALSE(good.isEmpty());
    auto filters = CustomReport::unarchiveFilters(good);
    ASSERT_TRUE(filters);
    ASSERT_EQ(filters->size(), 4u);
    EXPECT_EQ((*filters)[0]->className(), QStringLiteral("TransactionsFilterByAccounts"));
    EXPECT_EQ((*filters)[0]->filterObjectsTexts(), (QStringList{QStringLiteral("A1"), QString::fromUtf8("Ünïcode")}));
    auto period = std::dynamic_pointer_cast<TransactionsFilterBySpreadSheetPeriod>((*filters)[1]);
    ASSERT_TRUE(period);
    EXPECT_EQ(period->period(), 8192u);
    EXPECT_TRUE((*filters)[2]->filterObjectsArray().isEmpty());
    const QVariantList objects = (*filters)[3]->filterObjectsArray();
    ASSERT_EQ(objects.size(), 3);
    // The archive counts seconds from the reference date, while Date's constructor counts from
    // 1970. The value has to be converted and can't be passed on as it is.
    EXPECT_EQ(objects[2].value<Date>(), Date::dateWithTimeIntervalSinceReferenceDate(757382400.0));

    // Our own archive of the same list reads back the same.
    auto again = CustomReport::unarchiveFilters(CustomReport::archivedFilters(*filters));
    ASSERT_TRUE(again);
    ASSERT_EQ(again->size(), 4u);
    EXPECT_EQ((*again)[3]->filterObjectsArray().size(), 3);

    struct Case {
        const char* name;
        QByteArray bytes;
    };
    QByteArray badReference = good;
    badReference[badReference.size() - 9] = char(0x7f);  // the offset table moves past the end
    // Each of these must be refused as a whole, with no partial list. A binary property list keeps
    // its trailer at the end, so cutting the file in half loses the way to its objects. The last
    // entry has the right opening bytes, which shows that those alone are not enough.
    const Case refused[] = {
        {"a class outside the filter family", fixture("legacy_filters_foreign_class.bplist")},
        {"cut short", good.left(good.size() / 2)},
        {"an offset table out of bounds", badReference},
        {"not an archive at all", QByteArray("bplist00 but nothing else")},
    };
    for (const Case& c : refused)
        EXPECT_FALSE(CustomReport::unarchiveFilters(c.bytes).has_value()) << c.name;
}

} // namespace
