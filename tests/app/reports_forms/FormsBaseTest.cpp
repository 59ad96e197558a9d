// The report forms base, the account export dialog, the export options and the type picker.
#include "ReportFormsFixture.h"

#include "app/reports/ReportsFormsHooks.h"
#include "app/reports/forms/CreateAccountBalanceReportController.h"
#include "app/reports/forms/ExportAccountsViewController.h"
#include "app/reports/forms/ReportExportOptionsViewController.h"
#include "app/reports/forms/ReportFormOptions.h"
#include "app/reports/forms/ReportPeriodSelectPopUpButton.h"
#include "app/reports/forms/ReportsForms.h"
#include "app/reports/forms/SelectReportViewController.h"
#include "app/toolkit/AnimatedContainerView.h"
#include "core/foundation/DateHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TLDateUtils.h"
#include "core/reports/output/ReportExporter.h"

using namespace reports;

namespace {

// Records what two kinds of forms report back, so one host can serve the account form and the
// export options form. The reports:: prefix on the first base matters: a delegate of the same name
// exists in the global namespace, and with the using directive the bare name would be ambiguous.
struct FormHost : reports::CreateReportControllerDelegate, ReportExportOptionsViewControllerDelegate {
    std::vector<CustomReportPtr> created;
    int cancelled = 0;
    std::vector<QVariantMap> options;
    void createReportControllerDidCreateReport(CreateReportController*, const CustomReportPtr& r) override { created.push_back(r); }
    void createReportControllerDidCanceled(CreateReportController*) override { ++cancelled; }
    void reportExportOptionsViewControllerDidTapExportButtonWithOptions(ReportExportOptionsViewController*, const QVariantMap& o, View*) override
    {
        options.push_back(o);
    }
};

// Keeps each choice as a type and options pair in the order received, so a test can compare the
// whole sequence at once.
struct PickerHost : SelectReportViewControllerDelegate {
    std::vector<std::pair<int, qint64>> chosen;
    void selectReportViewControllerDidSelectReport(int type, qint64 options) override { chosen.push_back({type, options}); }
};

// The counterpart of FormHost for the global delegate, whose callbacks take the global
// ExportAccountsViewController instead of a controller from the reports namespace.
struct ShellHost : ::CreateReportControllerDelegate {
    std::vector<CustomReportPtr> shown;
    int cancelled = 0;
    void createReportControllerDidCreateReport(::ExportAccountsViewController*, const CustomReportPtr& r) override { shown.push_back(r); }
    void createReportControllerDidCanceled(::ExportAccountsViewController*) override { ++cancelled; }
};

} // namespace

TEST(ReportFormOptions, DateFormatFollowsTheLocaleOrder)
{
    EXPECT_EQ(dateFormatCodeForShortDateOrder(ShortDateOrderDayMonthYear), 1);
    EXPECT_EQ(dateFormatCodeForShortDateOrder(ShortDateOrderMonthDayYear), 2);
    EXPECT_EQ(dateFormatCodeForShortDateOrder(ShortDateOrderYearMonthDay), 3);
    EXPECT_EQ(dateFormatCodeForShortDateOrder(ShortDateOrderYearDayMonth), 4);
    // An order outside the four known ones falls back to code 1, the same as day, month, year.
    EXPECT_EQ(dateFormatCodeForShortDateOrder(ShortDateOrderOther), 1);
    EXPECT_EQ(titleOfCode(dateFormatTitles(), 3), QStringLiteral("YYYY/MM/DD"));
    // Title lookups answer an empty string for a code they don't hold, so 5, one past the last
    // date format code, gives no title.
    EXPECT_TRUE(titleOfCode(dateFormatTitles(), 5).isEmpty());
    EXPECT_TRUE(periodTitle(13).isEmpty());
}

TEST_F(ReportFormsFixture, PeriodPopUpMapsItsCustomItemPastTheSeparator)
{
    ReportPeriodSelectPopUpButton button;
    // Nine items are seven periods at 0 to 6, the separator at 7 and the custom period at 8, so
    // the row index can't be used as a period code directly.
    EXPECT_EQ(button.numberOfItems(), 9);
    EXPECT_TRUE(button.itemAtIndex(7)->isSeparatorItem());
    EXPECT_EQ(button.periodForItemIndex(8), PeriodCustom);
    EXPECT_EQ(button.periodForItemIndex(6), PeriodAllTime);
    button.setReportTimePeriod(PeriodCustom);
    EXPECT_EQ(button.indexOfSelectedItem(), 8);
    // A period with no item of its own leaves the selection alone: it stays on row 8 from the call
    // before.
    button.setReportTimePeriod(99);
    EXPECT_EQ(button.indexOfSelectedItem(), 8);
}

TEST_F(ReportFormsFixture, AccountFormDefaultsLayoutAndOptionLists)
{
    FormHost h;
    auto form = CreateAccountBalanceReportController::createWithDelegate(&h);
    EXPECT_EQ(form->period(), PeriodLast3Months);
    // No accounts were chosen, so the form starts with all three of the fixture's accounts.
    EXPECT_EQ(form->accountsArray().size(), 3u);
    EXPECT_EQ(form->currentFormat(), CreateReportController::FormatCSV);
    EXPECT_EQ(form->encoding(), 1);
    EXPECT_EQ(form->separator(), 1);
    EXPECT_EQ(form->quality(), 1);
    // The default follows the machine's locale, so the expected code is computed the same way
    // instead of being written as a number.
    EXPECT_EQ(form->dateFormat(), dateFormatCodeForShortDateOrder(TLDateUtils::getLocalShortDateFormat()));
    EXPECT_FALSE(form->csvOptionsView()->isHidden());
    EXPECT_TRUE(form->pdfOptionsView()->isHidden());

    // The custom period lowers the file section and re-hangs the shown panel below it.
    EXPECT_DOUBLE_EQ(form->fileTypeSectionView()->frame().origin.y, 272);
    form->setPeriod(PeriodCustom);
    // The y axis runs upwards here, so a smaller origin is lower on the form: 272 - 202 leaves 70
    // more units above the section.
    EXPECT_DOUBLE_EQ(form->fileTypeSectionView()->frame().origin.y, 202);
    // Origin plus height is the top edge of the panel, which must meet the bottom edge of the file
    // section at 202.
    EXPECT_DOUBLE_EQ(form->csvOptionsView()->frame().origin.y + form->csvOptionsView()->frame().size.height, 202);
    ASSERT_TRUE(form->reportToDate());
    // The to date is the last second of its day: midnight plus 86399, one less than the 86400
    // seconds in a day.
    EXPECT_EQ(*form->reportToDate(), DateHelper::timelessDateFromDate(*form->reportToDate()).dateByAddingTimeInterval(86399));
    form->setPeriod(PeriodThisMonth);
    EXPECT_DOUBLE_EQ(form->fileTypeSectionView()->frame().origin.y, 272);

    // A second tap closes the list; a choice sets the option and closes it.
    form->tapEncoding();
    ASSERT_NE(form->openValueList(), nullptr);
    form->tapEncoding();
    EXPECT_EQ(form->openValueList(), nullptr);
    form->tapSeparator();
    // The open list is passed along as the sender, so the separator list has to be open when the
    // choice is made.
    form->optionalCustomValueDidSelected(3, form->openValueList());
    EXPECT_EQ(form->separator(), 3);
    EXPECT_EQ(form->separatorButton()->title(), titleOfCode(separatorTitles(), 3));
    EXPECT_EQ(form->openPopover(), nullptr);

    // PDF switched off switches to CSV.
    form->tapPDF();
    EXPECT_FALSE(form->pdfOptionsView()->isHidden());
    // PDF is the current format at this point, so disabling it must also move the form to a format
    // that is still offered.
    form->disableExportFormat(CreateReportController::FormatPDF);
    EXPECT_EQ(form->currentFormat(), CreateReportController::FormatCSV);
    EXPECT_TRUE(form->pdfButton()->isHidden());
    // The option map keeps its six entries even with one format disabled.
    EXPECT_EQ(form->exportOptions().size(), 6);
}

TEST_F(ReportFormsFixture, AccountFormValidatesRetriesAndComputes)
{
    FormHost h;
    auto form = CreateAccountBalanceReportController::createWithDelegate(&h);
    form->setAccountsArray({});
    // With no accounts the tap is refused before anything is scheduled, and the generate button
    // stays usable for another try.
    form->tapDone();
    EXPECT_TRUE(form->generateButton()->isEnabled());
    EXPECT_TRUE(h.created.empty());

    form->setAccountsArray({checking});
    // Opens the period popover first, so the tap on Done finds it open, closes it and tries again
    // later by itself. The cancel button is disabled meanwhile.
    form->tapPeriod();
    form->tapDone();
    EXPECT_EQ(form->openPopover(), nullptr);
    EXPECT_FALSE(form->cancelButton()->isEnabled());
    clock->advance(0.6);
    // Moving the manual clock only releases the deferred steps. The report is handed over after it
    // has been computed, so its arrival is polled for.
    ASSERT_TRUE(testsupport::spinUntil([&] { return !h.created.empty(); }));
    EXPECT_EQ(h.created[0]->predefinedReportType(), 1);
    // This form delivers a report that is already populated, unlike the custom report builder,
    // which hands over an unpopulated one.
    EXPECT_EQ(h.created[0]->state(), int(ReportState::PopulateDone));
}

TEST_F(ReportFormsFixture, ExportOptionsHighlightMissingAndAlwaysCarrySixKeys)
{
    FormHost h;
    auto form = ReportExportOptionsViewController::createWithDelegate(&h);
    form->setDelegate(&h);
    // Zero means not chosen. The form is on CSV at first, so exactly the three CSV settings are
    // reported as missing, in this order.
    form->setEncoding(0);
    form->setSeparator(0);
    form->setDateFormat(0);
    EXPECT_EQ(form->emptyFields(), (std::vector<View*>{form->encodingButton(), form->separatorButton(), form->dateFormatButton()}));
    form->tapExport();
    // An export with missing fields doesn't reach the delegate.
    EXPECT_TRUE(h.options.empty());
    form->setCurrentFormat(CreateReportController::FormatPDF);
    form->setQuality(0);
    // Only the settings of the current format count: the three CSV values are still zero, yet PDF
    // misses nothing but its quality.
    EXPECT_EQ(form->emptyFields(), std::vector<View*>{form->qualityButton()});
    form->setCurrentFormat(CreateReportController::FormatNone);
    // With no format chosen, both format buttons are the missing fields.
    EXPECT_EQ(form->emptyFields(), (std::vector<View*>{form->csvButton(), form->pdfButton()}));
    form->setCurrentFormat(CreateReportController::FormatPDF);
    form->setQuality(2);
    form->exportImagesOptionDidSelected(true);
    form->tapExport();
    ASSERT_EQ(h.options.size(), 1u);
    const QVariantMap& o = h.options[0];
    EXPECT_EQ(o.size(), 6);
    EXPECT_EQ(o.value(kReportExporterFormatKey).toInt(), 1);
    EXPECT_EQ(o.value(kReportExporterPDFQualityKey).toInt(), 2);
    // The unused CSV settings are sent too, as the zeros set above, so a receiver finds all six
    // keys whatever the format.
    EXPECT_EQ(o.value(kReportExporterCSVEncodingKey).toInt(), 0);
    EXPECT_TRUE(o.value(kReportExporterPDFExportImagesKey).toBool());
    form->cancelButton()->performClick();
    EXPECT_EQ(h.cancelled, 1);
}

TEST_F(ReportFormsFixture, AccountExportWaitsForTheChartAndRefusesAFailedReport)
{
    ShellHost shell;
    auto form = reports::ExportAccountsViewController::createWithDelegate(&shell);
    EXPECT_EQ(form->accountsArray().size(), 3u);
    EXPECT_EQ(form->exportButton()->title(), LSTR(QStringLiteral("MENU_ITEM_EXPORT")));
    bool ready = false;
    std::vector<QVariantMap> exported;
    // The readiness test and the export step are both replaced, so the test decides when the chart
    // counts as drawn and no file is written.
    form->setSnapshotReady([&ready] { return ready; });
    form->setExportStep([&exported](const CustomReportPtr&, const QVariantMap& o) { exported.push_back(o); });
    form->tapPDF();

    auto report = facade->createAccountBalanceReportForUser(user, {checking}, 2, std::nullopt, std::nullopt, false);
    // The state is set by hand, so onReportPopulated can be called directly without running a
    // computation.
    report->setState(int(ReportState::PopulateDone));
    form->onReportPopulated(report);
    // The report goes to the shell at once. Only the export waits, because the chart has to be
    // drawn before a picture can be taken.
    ASSERT_EQ(shell.shown.size(), 1u);
    clock->advance(3.0);
    EXPECT_TRUE(exported.empty());
    ready = true;
    // Readiness is looked at again as the clock moves, and 0.15 s is enough for the next look to
    // start the export.
    clock->advance(0.15);
    ASSERT_EQ(exported.size(), 1u);
    EXPECT_EQ(exported[0].value(kReportExporterFormatKey).toInt(), 1);

    // Without a picture at all the export still goes at the time limit.
    ready = false;
    form->onReportPopulated(report);
    // The extra 0.2 s carries the clock past the limit, after which the export runs although the
    // readiness test still answers false.
    clock->advance(reports::ExportAccountsViewController::kSnapshotTimeLimit + 0.2);
    EXPECT_EQ(exported.size(), 2u);

    // A failed computation writes nothing and says so.
    report->setState(int(ReportState::PopulatingAsyncFailed));
    form->onReportPopulated(report);
    // Time is let pass so that a deferred export would show up in the count below.
    clock->advance(11);
    EXPECT_EQ(exported.size(), 2u);
    EXPECT_TRUE(alerts.contains(QStringLiteral("ALERT_CREATE_LIVING_REPORT_MISSING_DATA")));
    EXPECT_TRUE(form->exportButton()->isEnabled());
    // Still two, one for each successful call: a failed report isn't handed to the shell either.
    EXPECT_EQ(shell.shown.size(), 2u);
}

TEST_F(ReportFormsFixture, PickerSendsKindsAndRefusesWithoutData)
{
    PickerHost h;
    auto picker = SelectReportViewController::createWithDelegate(&h);
    // These are assertions that stop the test, because the lines below index into both lists.
    ASSERT_EQ(picker->buttons().size(), 31u);
    ASSERT_EQ(picker->headings().size(), 7u);
    EXPECT_EQ(text(picker->headings()[5]), LSTR(QStringLiteral("LBL_SPREADSHEETS")));
    // Finds an entry by type and options together, since type 0 occurs with options 0 and with
    // 256. A pair that isn't listed gives the size of the list, which is not a valid index.
    // Buttons and entries share one order, so the result serves for both.
    auto indexOf = [](int type, qint64 options) {
        const auto& e = SelectReportViewController::entries();
        for (size_t i = 0; i < e.size(); ++i)
            if (e[i].reportType == type && e[i].options == options)
                return i;
        return e.size();
    };
    picker->buttons()[indexOf(0, 256)]->performClick();
    picker->buttons()[indexOf(0, 0)]->performClick();
    EXPECT_EQ(h.chosen, (std::vector<std::pair<int, qint64>>{{0, 256}, {0, 0}}));

    // No budgets: both budget kinds refuse; one budget opens the balance only.
    picker->tapEntry(indexOf(5, 0));
    picker->tapEntry(indexOf(6, 0));
    // The two earlier choices are all there is: neither refused budget kind reached the host.
    EXPECT_EQ(h.chosen.size(), 2u);
    EXPECT_TRUE(alerts.contains(QStringLiteral("ALERT_NO_BUDGETS_FOR_BUDGET_REPORT")));
    makeBudget(QStringLiteral("Food"), DateHelper::dateWithYear(2026, 1, 1), 8);
    picker->tapEntry(indexOf(5, 0));
    EXPECT_EQ(h.chosen.back(), (std::pair<int, qint64>{5, 0}));
    // Cleared so that the exact comparison below sees only the alert of the next tap.
    alerts.clear();
    picker->tapEntry(indexOf(6, 0));
    EXPECT_EQ(alerts, QStringList{QStringLiteral("ALERT_NO_BUDGETS_FOR_BUDGETS_MONEY_REPORT")});

    // A narrower page makes the block taller.
    EXPECT_GT(picker->heightForWidth(500), picker->heightForWidth(1200));
}

TEST_F(ReportFormsFixture, HooksOpenTheFormsAndHandTheReportOver)
{
    ReportsForms::registerForms();
    // The hooks live outside this test and are held by reference, so what is assigned here stays
    // in place after the test unless it is reset.
    ReportsFormsHooks& hooks = reportsFormsHooks();
    std::vector<std::pair<CustomReportPtr, CustomReportPtr>> handed;
    hooks.reportCreated = [&handed](const CustomReportPtr& r, const CustomReportPtr& edited) { handed.push_back({r, edited}); };
    ASSERT_TRUE(hooks.makeTypePicker && hooks.createReport && hooks.editReport && hooks.exportReport);
    // The page is made without a parent, so the test owns it and the smart pointer deletes it.
    std::unique_ptr<QWidget> page(hooks.makeTypePicker(nullptr));
    ASSERT_TRUE(page);
    // Counted from whatever is open now, so the checks below don't depend on starting from zero.
    const int open = ReportsForms::openFormsCount();
    hooks.createReport(7, nullptr);
    EXPECT_EQ(ReportsForms::openFormsCount(), open + 1);
    ASSERT_NE(ReportsForms::lastOpenedFormView(), nullptr);
    hooks.exportReport(facade->createNetworthReportForUser(user, 2, std::nullopt, std::nullopt, false), true, nullptr);
    EXPECT_EQ(ReportsForms::openFormsCount(), open + 2);
    EXPECT_TRUE(::ExportAccountsViewController::hasFactory());
    ReportsForms::closeOpenForms();
    EXPECT_EQ(ReportsForms::openFormsCount(), 0);
    // The callback refers to a local vector, so it must be removed before that vector goes out of
    // scope.
    hooks.reportCreated = nullptr;
}
