// Generate: the create and its arguments, invalid rows, the budget check,
// and the create-edit-generate round trip.
#include "ReportFormsFixture.h"

#include "app/reports/forms/ReportFormOptions.h"
#include "app/toolkit/fields/CustomDateControl.h"
#include "core/foundation/DateHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/Tag.h"

using namespace reports;

namespace {

// Taken before and after an action to show that a refused or cancelled form left no report with
// the user.
int reportCount(const std::shared_ptr<User>& user, TalloraManager*)
{
    return int(user->customReports().size());
}

// What a report's definition is made of, for comparing two reports.
struct Definition {
    qint64 type, main, chart, chartOptions, breakdown, period;
    bool bills;
    std::vector<std::pair<QString, QStringList>> filters;
    // Compares member by member. The filters are a vector, so their order counts as well as their
    // content.
    bool operator==(const Definition&) const = default;
};

// Flattens a report into plain values, so two separate report objects can be compared by content.
Definition definitionOf(const CustomReportPtr& r)
{
    Definition d{r->predefinedReportType(), r->mainDataType(), r->chartType(), r->chartOptions(), r->breakdownPeriod(),
                 r->predefinedDatesPeriod(), r->includeSheduledTransactions(), {}};
    for (const auto& f : r->filtersArray()) {
        QStringList objects = f->filterObjectsTexts();
        // Two tag filters can hold the same tags and still differ in their predicate, so its text
        // is added to the objects.
        if (auto p = std::dynamic_pointer_cast<TransactionsFilterByTagsPredicate>(f))
            objects << p->tagsPredicateString();
        // The period of a spreadsheet filter is added as a number, so that filters differing only
        // in it compare as unequal.
        if (auto s = std::dynamic_pointer_cast<TransactionsFilterBySpreadSheetPeriod>(f))
            objects << QString::number(s->period());
        d.filters.push_back({f->className(), objects});
    }
    return d;
}

// Writes the filters as class names with their objects in brackets, such as A[x,y] B[], for the
// message of a failed comparison.
std::string describe(const Definition& d)
{
    QStringList out;
    for (const auto& [cls, objects] : d.filters)
        out << cls + QStringLiteral("[") + objects.join(QLatin1Char(',')) + QStringLiteral("]");
    return out.join(QLatin1Char(' ')).toStdString();
}

} // namespace

TEST_F(ReportFormsFixture, CategoriesReportGetsGidsAndNone)
{
    CreateCustomReportController* form = openBuilder(0, 0);
    form->mainDataTypeSelected(4);
    form->setCategoriesArray({fuel, rent});
    form->setChartType(2);
    form->setPeriod(PeriodLast3Months);
    CustomReportPtr report = generate(form);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->predefinedReportType(), 0);
    EXPECT_EQ(report->mainDataType(), 4);
    EXPECT_EQ(report->chartType(), 2);
    // The box starts ticked (the engine's default): each line of its own, options 0.
    EXPECT_EQ(report->chartOptions(), 0);
    ASSERT_EQ(report->filtersArray().size(), 1u);
    // An explicit choice is carried as exactly the chosen GIDs, in the order given and without the
    // marker for uncategorised.
    EXPECT_EQ(gidsOf(report->filtersArray()[0]), (QStringList{fuel->GID(), rent->GID()}));
    // The builder only defines the report; it is handed over before any computation.
    EXPECT_EQ(report->state(), int(ReportState::PopulateUnpopulated));
    // The to date runs to the end of its day.
    ASSERT_TRUE(report->toDate());
    // The form's own to date is extended to the end of its day when the report is made, so a
    // transaction late on the last day still falls inside.
    EXPECT_EQ(*report->toDate(), DateHelper::endDayDateFromDate(*form->reportToDate()));

    // Unticked, the lines are merged: options 1.
    CreateCustomReportController* withNone = openBuilder(0, 0);
    withNone->mainDataTypeSelected(4);
    withNone->setCategoriesArray({fuel});
    withNone->setGroupGraphChartLines(false);
    CustomReportPtr r2 = generate(withNone);
    ASSERT_TRUE(r2);
    EXPECT_EQ(r2->chartOptions(), 1);
    EXPECT_EQ(gidsOf(r2->filtersArray().at(0)), QStringList{fuel->GID()});
}

TEST_F(ReportFormsFixture, DefaultCategoriesCarryTheUncategorisedMarker)
{
    CreateCustomReportController* form = openBuilder(0, 0);
    form->mainDataTypeSelected(4);
    // With nothing picked, the button shows the title for all.
    EXPECT_EQ(form->buttonForOption(512)->title(), LSTR(QStringLiteral("LBL_ALL")));
    CustomReportPtr report = generate(form);
    ASSERT_TRUE(report);
    const QStringList gids = gidsOf(report->filtersArray().at(0));
    EXPECT_TRUE(gids.contains(QStringLiteral("none")));
    EXPECT_TRUE(gids.contains(fuel->GID()));
    // Salary is an income category, and the default selection for this data type leaves it out.
    EXPECT_FALSE(gids.contains(salary->GID()));
}

TEST_F(ReportFormsFixture, PredefinedKindsUseTheirTypedCreate)
{
    struct Case {
        int type;
        qint64 options;
        qint64 main;
        size_t filters;
    };
    // Each row is type, options, expected main data type and the least number of filters: {7, 1,
    // 4, 1} opens kind 7 with options 1 and expects data type 4 and at least one filter. The last
    // row asks for zero, so its filters are not checked.
    const Case cases[] = {{7, 1, 4, 1}, {8, 2, 32, 1}, {13, 0, 1, 2}, {19, 0, 256, 2}, {17, 1, 256, 2}, {1, 0, 1, 1}, {3, 0, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        CreateCustomReportController* form = openBuilder(c.type, c.options);
        CustomReportPtr report = generate(form);
        ASSERT_TRUE(report);
        EXPECT_EQ(report->predefinedReportType(), c.type);
        EXPECT_EQ(report->mainDataType(), c.main);
        EXPECT_GE(report->filtersArray().size(), c.filters);
    }
}

TEST_F(ReportFormsFixture, InvalidRowsAreHighlightedAndNothingIsCreated)
{
    CreateCustomReportController* form = openBuilder(0, 0);
    // An empty account list makes the accounts row, section 32, the only invalid one.
    form->setAccountsArray({});
    const int before = reportCount(user, facade);
    EXPECT_FALSE(generate(form));
    EXPECT_EQ(reportCount(user, facade), before);
    ASSERT_EQ(form->lastInvalidViews().size(), 1u);
    EXPECT_EQ(form->lastInvalidViews()[0], form->sectionView(32));
    // Both buttons stay enabled after a refusal, so the user can correct the row or leave.
    EXPECT_TRUE(form->cancelButton()->isEnabled());
    EXPECT_TRUE(form->generateButton()->isEnabled());

    // A custom period that ends before it starts marks the period row.
    CreateCustomReportController* dated = openBuilder(7, 1);
    dated->setPeriod(PeriodCustom);
    dated->setReportFromDate(DateHelper::dateWithYear(2026, 5, 10));
    // The to date is nine days before the from date. The custom period is set first, since these
    // dates apply only to it.
    dated->setReportToDate(DateHelper::dateWithYear(2026, 5, 1));
    EXPECT_FALSE(generate(dated));
    ASSERT_FALSE(dated->lastInvalidViews().empty());
    EXPECT_EQ(dated->lastInvalidViews().back(), dated->sectionView(131072));
}

TEST_F(ReportFormsFixture, GenerateWaitsForAnOpenPicker)
{
    CreateCustomReportController* form = openBuilder(7, 1);
    form->tapPeriod();
    ASSERT_NE(form->openPopover(), nullptr);
    form->tapDone();
    // Done closes the popover and disables the generate button while the retry is pending, so a
    // second press can't start another report.
    EXPECT_EQ(form->openPopover(), nullptr);
    EXPECT_FALSE(form->generateButton()->isEnabled());
    // Half a second stops just short of the retry, so nothing may have been created yet.
    clock->advance(0.5);
    EXPECT_TRUE(host.created.empty());
    clock->advance(0.1);  // the retry at 0.55 s, then its 0.1 s delay
    // Together the steps reach 0.7 s, enough for the retry at 0.55 s and the 0.1 s delay that
    // starts only after it.
    clock->advance(0.1);
    EXPECT_EQ(host.created.size(), 1u);
}

TEST_F(ReportFormsFixture, BudgetCheckRefusesMixedBudgets)
{
    const Date start = DateHelper::dateWithYear(2026, 1, 1);
    auto monthly = makeBudget(QStringLiteral("Monthly"), start, 8);
    // Differs from the monthly budget only in name and duration unit, so the start date is not
    // what causes the refusal.
    auto weekly = makeBudget(QStringLiteral("Weekly"), start, 8192);
    ASSERT_TRUE(monthly && weekly);
    CreateCustomReportController* form = openBuilder(0, 0);
    form->mainDataTypeSelected(2);
    form->setBudgetsArray({monthly, weekly});
    form->setChartType(2);
    form->setBreakDownPeriod(2097152);
    const int before = reportCount(user, facade);
    EXPECT_FALSE(generate(form));
    EXPECT_TRUE(alerts.contains(QStringLiteral("ALERT_CANNOT_GENERATE_BUDGET_REPORT_NOTCORRECT_FREQUENCY_OR_START_DATE")));
    EXPECT_EQ(reportCount(user, facade), before);
    // The refusal must release the button, because the same form is used again below with a valid
    // pair.
    EXPECT_TRUE(form->generateButton()->isEnabled());

    // Two budgets of one start and frequency pass; one budget on a bar chart breaks down by its period.
    auto monthly2 = makeBudget(QStringLiteral("Monthly 2"), start, 8);
    form->setBudgetsArray({monthly, monthly2});
    EXPECT_TRUE(generate(form));
    CreateCustomReportController* single = openBuilder(0, 0);
    single->mainDataTypeSelected(2);
    single->setBudgetsArray({monthly});
    single->setChartType(2);
    // The breakdown asked for here is 8, but the report is expected to carry 2097152: for a single
    // budget the form's own setting is overridden.
    single->setBreakDownPeriod(8);
    CustomReportPtr one = generate(single);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->breakdownPeriod(), 2097152);
}

TEST_F(ReportFormsFixture, EditingThenGeneratingGivesTheSameDefinition)
{
    struct Case {
        int type;
        qint64 options;
        // Applies the choices of one case to a fresh form. An empty one tests the defaults of that
        // kind.
        std::function<void(CreateCustomReportController*)> setUp;
    };
    const std::vector<Case> cases = {
        {0, 0, [this](CreateCustomReportController* f) {
             f->mainDataTypeSelected(4);
             f->setCategoriesArray({fuel, rent});
             f->setChartType(2);
             f->setBreakDownPeriod(8);
         }},
        {0, 0, [this](CreateCustomReportController* f) {
             f->mainDataTypeSelected(16);
             f->setPayeesArray({shop});
             f->setAdditionalFiltersArray({32});
             f->setPeriod(PeriodCustom);
             f->setReportFromDate(DateHelper::dateWithYear(2026, 2, 1));
             f->setReportToDate(DateHelper::dateWithYear(2026, 3, 31));
         }},
        {0, 0, [](CreateCustomReportController* f) {
             f->mainDataTypeSelected(1);
             f->setChartType(1);
             f->setGroupGraphChartLines(true);
         }},
        {0, 256, [](CreateCustomReportController* f) { f->tapColsDataType(32768); }},
        {7, 1, [](CreateCustomReportController* f) { f->setChartType(2); }},
        {11, 2, [this](CreateCustomReportController* f) { f->setCategoriesArray({salary}); }},
        {13, 0, [](CreateCustomReportController*) {}},
        {16, 1, [](CreateCustomReportController*) {}},
        {19, 0, [](CreateCustomReportController*) {}},
        {21, 0, [](CreateCustomReportController*) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " options " << c.options);
        CreateCustomReportController* form = openBuilder(c.type, c.options);
        c.setUp(form);
        CustomReportPtr first = generate(form);
        // Stops the test if nothing was made, because openEditor reads the type and options from
        // this report.
        ASSERT_TRUE(first);
        CreateCustomReportController* editor = openEditor(first);
        CustomReportPtr second = generate(editor);
        ASSERT_TRUE(second);
        // Generating from the editor makes a new report object instead of handing back the edited
        // one, which is why the definitions are compared and not the pointers.
        EXPECT_NE(first, second);
        const Definition a = definitionOf(first), b = definitionOf(second);
        // The members are checked one at a time, so a failure names the one that was lost on the
        // way through the editor.
        EXPECT_EQ(a.type, b.type);
        EXPECT_EQ(a.main, b.main);
        EXPECT_EQ(a.chart, b.chart);
        EXPECT_EQ(a.chartOptions, b.chartOptions);
        EXPECT_EQ(a.breakdown, b.breakdown);
        EXPECT_EQ(a.period, b.period);
        EXPECT_EQ(a.bills, b.bills);
        EXPECT_TRUE(a.filters == b.filters) << describe(a) << "\n vs \n" << describe(b);
        // Dates are compared only where the case fixed them itself, as the payee case does with 1
        // February to 31 March 2026.
        if (c.type == PredefinedReportType::Custom && c.options == 0 && first->predefinedDatesPeriod() == PeriodCustom) {
            EXPECT_EQ(first->fromDate(), second->fromDate());
            EXPECT_EQ(first->toDate(), second->toDate());
        }
    }
}

TEST_F(ReportFormsFixture, CancelCreatesNothing)
{
    CreateCustomReportController* form = openBuilder(7, 1);
    const int before = reportCount(user, facade);
    // Goes through the real button, so the path from the click to the delegate is covered too.
    form->cancelButton()->performClick();
    EXPECT_EQ(host.cancelled, 1);
    EXPECT_EQ(reportCount(user, facade), before);
}
