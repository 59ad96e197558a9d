// The builder's rows, defaults and setters against the engine's option matrix.
#include "ReportFormsFixture.h"

#include "app/reports/forms/ReportFormOptions.h"
#include "app/reports/forms/SelectReportViewController.h"
#include "app/toolkit/fields/CustomDateControl.h"
#include "core/foundation/DateHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/Tag.h"
#include "platform/ui/PopUpButton.h"

#include <bit>
#include <set>

using namespace reports;

namespace {

constexpr quint64 kBills = 65536;

// Every kind the picker offers, with its type options, and the side variants of the rest.
std::vector<std::pair<int, qint64>> allKinds()
{
    std::set<std::pair<int, qint64>> kinds;
    for (const auto& e : SelectReportViewController::entries())
        kinds.insert({e.reportType, e.options});
    kinds.insert({2, 0});
    return {kinds.begin(), kinds.end()};
}

// Lists of objects match by their names: the uncategorised entry is made anew on each ask.
bool sameValue(const ReportOptionValue& a, const ReportOptionValue& b)
{
    auto names = [](const ReportOptionValue& v) {
        QStringList out;
        for (const auto& o : report_options::objectsValue({{0, v}}, 0)) {
            if (auto c = std::dynamic_pointer_cast<CategoryInterface>(o))
                out << c->name();
            else if (auto s = std::dynamic_pointer_cast<SyncObject>(o))
                out << s->GID();
        }
        return out;
    };
    if (std::holds_alternative<std::vector<ObjectPtr>>(a) && std::holds_alternative<std::vector<ObjectPtr>>(b))
        return names(a) == names(b);
    return a == b;
}

} // namespace

TEST_F(ReportFormsFixture, RowsAndDefaultsFollowTheEngineForEveryKind)
{
    const auto kinds = allKinds();
    ASSERT_EQ(kinds.size(), 32u);  // the picker's 31 kinds and the forecast
    for (const auto& [type, options] : kinds) {
        SCOPED_TRACE(testing::Message() << "type " << type << " options " << options);
        CreateCustomReportController* form = openBuilder(type, options);
        const ReportSelectedOptions& selected = form->currentlySelectedOptions();
        const quint64 visible = CustomReport::visibleOptionsForPredefinedReportType(type, selected);
        EXPECT_EQ(form->currentVisibleOptions(), visible);
        EXPECT_EQ(form->numberOfRows(), std::popcount(visible & ~kBills));
        // Rows run from the lowest bit up and each shows its option's section.
        quint64 last = 0;
        for (long row = 0; row < form->numberOfRows(); ++row) {
            const quint64 option = form->optionForRow(row);
            EXPECT_GT(option, last);
            EXPECT_TRUE(visible & option);
            EXPECT_NE(option, kBills);
            last = option;
            ASSERT_NE(form->cellForRow(row), nullptr);
            EXPECT_NE(form->cellForRow(row)->optionView(), nullptr) << "option " << option;
        }
        // Each shown option holds the engine's default for the form's choices.
        for (long row = 0; row < form->numberOfRows(); ++row) {
            const quint64 option = form->optionForRow(row);
            using O = ReportOption;
            if (option == optionBit(O::MainDataType) || option == optionBit(O::RowsData) || option == optionBit(O::ColsData) ||
                option == optionBit(O::AddFilter))
                continue;
            const ReportOptionValue expected = CustomReport::defaultValueForReportOption(option, type, options, selected);
            if (std::holds_alternative<std::monostate>(expected))
                continue;
            auto it = selected.find(option);
            ASSERT_NE(it, selected.end()) << "option " << option;
            if (option == optionBit(ReportOption::ChartType) && type == PredefinedReportType::Custom)
                continue;  // the form starts with no chart and takes the engine's choice on its first row fill
            EXPECT_TRUE(sameValue(it->second, expected)) << "option " << option;
        }
        if (type == PredefinedReportType::Custom && options == ReportMainData::ExpenseSpreadsheet) {
            EXPECT_EQ(form->mainDataType(), storedValue(ReportMainData::ExpenseSpreadsheet));
            EXPECT_EQ(form->rowsDataTypeOption(), optionBit(ReportOption::Categories));
            EXPECT_EQ(form->colsDataTypeOption(), optionBit(ReportOption::Payees));
        }
    }
}

TEST_F(ReportFormsFixture, KnownKindsOpenWithTheirChoices)
{
    CreateCustomReportController* pie = openBuilder(7, 1);
    EXPECT_EQ(pie->mainDataType(), 4);
    EXPECT_TRUE(pie->isExpense());
    EXPECT_EQ(pie->chartType(), 4);
    EXPECT_EQ(pie->period(), 0);
    EXPECT_EQ(text(pie->titleLabel()), QStringLiteral("%1: %2").arg(LSTR(QStringLiteral("LBL_GENERATE_REPORT")),
                                                                   CustomReport::reportNameForPredefinedReportType(7, 1)));
    CreateCustomReportController* income = openBuilder(11, 2);
    EXPECT_EQ(income->mainDataType(), 8);
    EXPECT_FALSE(income->isExpense());
    CreateCustomReportController* pl = openBuilder(13, 0);
    EXPECT_EQ(text(pl->sectionTitle(512)), LSTR(QStringLiteral("LBL_REPORT_EXPENSE_CATEGORIES")));
    EXPECT_EQ(text(pl->sectionTitle(256)), LSTR(QStringLiteral("LBL_REPORT_INCOME_CATEGORIES")));
    EXPECT_EQ(pl->period(), 5);
    // The accounts row reads "all" for every account of the user.
    CreateCustomReportController* balance = openBuilder(1, 0);
    EXPECT_EQ(balance->buttonForOption(32)->title(), LSTR(QStringLiteral("LBL_ALL")));
}

TEST_F(ReportFormsFixture, SetterRules)
{
    // The side switch moves a paired main data type and drops the side's choices.
    CreateCustomReportController* form = openBuilder(0, 0);
    form->mainDataTypeSelected(16);
    EXPECT_EQ(form->mainDataType(), 16);
    ASSERT_TRUE(form->currentlySelectedOptions().count(1024));
    form->setIsExpense(false);
    EXPECT_EQ(form->mainDataType(), 32);
    EXPECT_EQ(form->reportByButton()->title(), LSTR(QStringLiteral("BTN_INCOMES")));
    // Defaulted again for the income side when the rows were filled.
    EXPECT_EQ(report_options::objectsValue(form->currentlySelectedOptions(), 1024).size(), 2u);
    // The two sides of one kind are one choice: picking "payees" keeps the income side.
    form->setMainDataType(16);
    EXPECT_EQ(form->mainDataType(), 32);
    // A new kind starts afresh.
    form->mainDataTypeSelected(4);
    EXPECT_EQ(form->mainDataType(), 4);
    EXPECT_FALSE(form->currentlySelectedOptions().count(1024));
    // Accounts and budgets have no side.
    form->mainDataTypeSelected(1);
    form->setIsExpense(true);
    EXPECT_EQ(form->mainDataType(), 1);

    // Custom period: the dates of the period shown before, the to date at the end of its day, and a taller row.
    CreateCustomReportController* dated = openBuilder(7, 1);
    dated->setPeriod(PeriodLastMonth);
    const OptionalDate lastMonthStart = DateHelper::startDateForPeriod(PeriodLastMonth);
    dated->setPeriod(PeriodCustom);
    EXPECT_FALSE(dated->customPeriodFrameView()->isHidden());
    ASSERT_TRUE(dated->reportFromDate());
    EXPECT_EQ(*dated->reportFromDate(), DateHelper::timelessDateFromDate(*lastMonthStart));
    long periodRow = -1;
    for (long r = 0; r < dated->numberOfRows(); ++r)
        if (dated->optionForRow(r) == 131072)
            periodRow = r;
    ASSERT_GE(periodRow, 0);
    EXPECT_DOUBLE_EQ(dated->heightOfRow(periodRow), 90);
    dated->setPeriod(PeriodThisYear);
    EXPECT_TRUE(dated->customPeriodFrameView()->isHidden());
    EXPECT_DOUBLE_EQ(dated->heightOfRow(periodRow), 30);

    // Rows and columns swap when one takes the other's option.
    CreateCustomReportController* sheet = openBuilder(0, 256);
    ASSERT_EQ(sheet->rowsDataTypeOption(), 512u);
    ASSERT_EQ(sheet->colsDataTypeOption(), 1024u);
    sheet->tapRowsDataType(1024);
    EXPECT_EQ(sheet->rowsDataTypeOption(), 1024u);
    EXPECT_EQ(sheet->colsDataTypeOption(), 512u);
    sheet->tapColsDataType(32768);
    EXPECT_EQ(sheet->colsDataTypeOption(), 32768u);
    EXPECT_EQ(sheet->rowsDataTypeOption(), 1024u);

    // Forecast drops a non-custom period so that it is defaulted again (next months).
    CreateCustomReportController* forecast = openBuilder(1, 0);
    forecast->tapIncludeBills(1);
    EXPECT_TRUE(forecast->includeBills());
    EXPECT_EQ(forecast->period(), 10);
}

TEST_F(ReportFormsFixture, AddedFiltersGetARowWithARemoveButton)
{
    CreateCustomReportController* form = openBuilder(7, 1);
    const long rows = form->numberOfRows();
    form->tapAddFilter();
    ASSERT_NE(form->openValueList(), nullptr);
    form->optionalCustomValueDidSelected(QVariant::fromValue(quint64(1024)), form->openValueList());
    EXPECT_EQ(form->additionalFiltersArray(), std::vector<quint64>{1024});
    EXPECT_EQ(form->numberOfRows(), rows);
    EXPECT_EQ(form->sectionView(1024)->superview(), form->sectionView(262144));
    TLImageButton* remove = nullptr;
    for (QObject* o : form->sectionView(1024)->children())
        if (auto* b = qobject_cast<TLImageButton*>(o); b && b->tag() == 1024)
            remove = b;
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->title(), QStringLiteral("–"));
    remove->performClick();
    testsupport::spinFor(5ms);
    EXPECT_TRUE(form->additionalFiltersArray().empty());
}

TEST_F(ReportFormsFixture, TabReachesEveryControlInRowOrder)
{
    CreateCustomReportController* form = openBuilder(0, 0);
    form->mainDataTypeSelected(4);
    const auto& chain = form->tabOrder();
    ASSERT_GE(chain.size(), 5u);
    EXPECT_EQ(chain.front().data(), form->mainDataTypePopupButton());
    EXPECT_EQ(chain[chain.size() - 2].data(), form->cancelButton());
    EXPECT_EQ(chain.back().data(), form->generateButton());
    auto at = [&chain](QWidget* w) {
        for (size_t i = 0; i < chain.size(); ++i)
            if (chain[i].data() == w)
                return long(i);
        return -1L;
    };
    const long main = at(form->mainDataTypePopupButton()), categories = at(form->buttonForOption(512)),
               chart = at(form->chartTypePopupButton()), period = at(form->periodButton()), add = at(form->addFilterButton());
    EXPECT_EQ(main, 0);
    EXPECT_LT(main, at(form->reportByButton()));
    EXPECT_LT(at(form->reportByButton()), categories);
    EXPECT_LT(categories, chart);
    EXPECT_LT(chart, period);
    EXPECT_LT(period, add);
    EXPECT_LT(add, long(chain.size()) - 2);
}

// The budget filter is the budgets check list: it opens with the chosen
// budgets ticked, and what is ticked when it closes becomes the choice.
TEST_F(ReportFormsFixture, TheBudgetFilterIsTheBudgetsCheckList)
{
    auto foodBudget = makeBudget(QStringLiteral("Food"), DateHelper::dateWithYear(2025, 1, 1), 8);
    auto fun = makeBudget(QStringLiteral("Fun"), DateHelper::dateWithYear(2025, 1, 1), 8);
    CreateCustomReportController* form = openBuilder(0, 0);
    form->mainDataTypeSelected(2);
    form->setBudgetsArray({foodBudget});
    form->tapBudgets();
    auto* popover = dynamic_cast<CustomPopoverController*>(form->openPopover());
    ASSERT_TRUE(popover);
    auto* list = qobject_cast<BudgetsCheckTableViewController*>(popover->controller());
    ASSERT_TRUE(list) << "the check list, not the single-pick list";
    ASSERT_EQ(list->checkedBudgetsArray().size(), 1u);
    EXPECT_EQ(list->checkedBudgetsArray().front(), foodBudget);
    list->checkBudgets({foodBudget, fun});
    form->popoverControllerDidDismissPopover(popover);
    EXPECT_EQ(form->budgetsArray(), (CreateCustomReportController::ObjectList{foodBudget, fun}));
    EXPECT_FALSE(form->openPopover());
}
