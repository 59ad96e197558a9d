// The reports section's pages over a real store: the saved-reports list and
// the save form, the report view keeping itself current, and the screen's
// open requests.
#include "ReportsFixture.h"

#include "app/reports/PredefinedReportsViewController.h"
#include "app/reports/ReportViewController.h"
#include "app/reports/ReportsMainViewController.h"
#include "app/reports/TLReportsViewController.h"
#include "core/manager/TalloraEvents.h"
#include "core/model/Transaction.h"
#include "platform/foundation/NotificationCenter.h"

using namespace reports;

namespace {

class SaveRecorder : public SaveReportControllerDelegate {
public:
    int saved = 0, cancelled = 0;
    void saveReportControllerDidSaveReport(SaveReportController*, const CustomReportPtr&) override { ++saved; }
    void saveReportControllerDidCanceled(SaveReportController*) override { ++cancelled; }
};

} // namespace

TEST_F(ReportsFixture, SavedReportsListTrimsNamesAndShowsTheirIcons)
{
    auto main = ReportsMainViewController::createWithDelegate(nullptr);
    main->view()->setFrame({0, 0, 1000, 800});
    main->layoutMainView();
    auto* list = main->reportsTableViewController();
    EXPECT_TRUE(list->reportsArray().empty());
    EXPECT_FALSE(main->noSavedReportsLabel()->hidden());
    EXPECT_EQ(main->bottomFrameContainerView()->height(), ReportsMainViewController::kEmptySavedBlockHeight);
    EXPECT_EQ(main->middleFrameContainerView()->height(), 0) << "no type picker yet";
    EXPECT_GE(main->topFrameContainerView()->height(), ReportsMainViewController::kMinTopBlockHeight);

    // The save form: a blank name is refused, a padded one trimmed.
    SaveRecorder recorder;
    const auto pie = categoriesReport(4);
    auto form = SaveReportController::createWithDelegate(&recorder);
    form->setReportToSave(pie);
    form->reportNameTextField()->setStringValue(QStringLiteral("   "));
    EXPECT_FALSE(form->tapDone());
    EXPECT_FALSE(pie->isReportSaved());
    form->reportNameTextField()->setStringValue(QStringLiteral("  Holiday spending  "));
    EXPECT_TRUE(form->tapDone());
    EXPECT_EQ(recorder.saved, 1);
    EXPECT_EQ(pie->name(), QStringLiteral("Holiday spending"));
    EXPECT_EQ(form->reportNameTextField()->stringValue(), QStringLiteral("Holiday spending"));

    CustomReportFields f;
    f.user = user;
    f.predefinedReportType = 16;
    f.mainDataType = 256;
    f.chartType = 2;
    const auto sheet = facade->createReportForUser(f);
    spin(5);
    ASSERT_TRUE(facade->saveCustomReport(sheet, QStringLiteral("Sheet")));
    spinUntil([&] { return list->reportsArray().size() == 2; });
    ASSERT_EQ(list->reportsArray().size(), 2u);
    spinUntil([&] { return main->bottomFrameContainerView()->height() > ReportsMainViewController::kSavedHeadingHeight + 70; });
    EXPECT_TRUE(main->noSavedReportsLabel()->hidden());
    EXPECT_EQ(main->bottomFrameContainerView()->height(), ReportsMainViewController::kSavedHeadingHeight + 2 * 70);

    struct IconCase {
        std::shared_ptr<CustomReport> report;
        const char* icon;
    } icons[] = {{pie, "saved_report_icon_pie"}, {sheet, "saved_report_icon_spreadsheet"}};
    for (const auto& c : icons) {
        ReportsTableViewCell cell;
        cell.setReport(c.report, 0);
        EXPECT_EQ(cell.iconName(), QString::fromLatin1(c.icon));
    }

    // Delete asks first; no keeps the report.
    ReportsMainViewController::setConfirm([](const QString&) { return false; });
    main->reportsTableViewControllerWantDeleteReport(list, sheet);
    spin(50);
    EXPECT_EQ(list->reportsArray().size(), 2u);
    ReportsMainViewController::setConfirm([](const QString& message) {
        EXPECT_EQ(message, LSTR(QStringLiteral("WRN_DELETE_REPORT")));
        return true;
    });
    main->reportsTableViewControllerWantDeleteReport(list, sheet);
    spinUntil([&] { return list->reportsArray().size() == 1; });
    ASSERT_EQ(list->reportsArray().size(), 1u);
    EXPECT_EQ(list->reportsArray().front(), pie);
    ReportsMainViewController::setConfirm(nullptr);

    // The open buttons follow the computation of a report being opened.
    ReportsTableViewCell cell;
    cell.setReport(pie, 0);
    NotificationCenter::defaultCenter().postNotificationName(kDisableReportOpenButton);
    EXPECT_FALSE(cell.openButton()->isEnabled());
    NotificationCenter::defaultCenter().postNotificationName(kEnableReportOpenButton);
    EXPECT_TRUE(cell.openButton()->isEnabled());
}

TEST_F(ReportsFixture, SaveMenuOffersSaveOnlyForUnsavedReports)
{
    const auto report = categoriesReport();
    compute(report);
    auto view = reports::ReportViewController::createWithDelegate(nullptr);
    view->setCustomReport(report);
    EXPECT_EQ(view->saveMenuEntries().size(), 3u);
    EXPECT_EQ(view->saveMenuEntries().front().second, 0);
    ASSERT_TRUE(facade->saveCustomReport(report, QStringLiteral("Kept")));
    EXPECT_EQ(view->saveMenuEntries().size(), 2u);
    EXPECT_EQ(view->saveMenuEntries().front().second, 1);
}

TEST_F(ReportsFixture, ChangedTransactionsRecomputeOnceAndReselectTheRow)
{
    const auto report = categoriesReport(2);
    compute(report);
    auto view = reports::ReportViewController::createWithDelegate(nullptr);
    view->setFrame({0, 0, 900, 700});
    view->setCustomReport(report);
    auto* table = view->reportDataTableView();
    table->expandAll();

    // Many events in one turn of the loop make one recomputation.
    const auto changed = expense(cash, 55, day(2025, 2, 20), rent, QStringLiteral("Deposit"));
    for (int i = 0; i < 5; ++i)
        facade->postNotificationName(tallora_events::TransactionChanged, changed);
    spinUntil([&] { return view->recomputeCount() > 0; });
    spinUntil([&] { return !view->isComputing() && ReportBackgroundComputation::runningCount() == 0; }, 20000);
    EXPECT_EQ(view->recomputeCount(), 1 + 0) << "the create and the five changes coalesce while the first runs";
    EXPECT_FALSE(view->progressIndicator()->hidden() && view->isComputing());
    spin(50);
    // The new rows hold the new transaction once its group is opened again.
    table->expandAll();
    EXPECT_NE(table->selectedTransactionWithId(changed->GID()), -1);
    EXPECT_EQ(view->reportReloadTrigTransactionGID(), changed->GID());
    // A second later its row is selected again.
    spinUntil([&] { return table->selectedTransaction() && table->selectedTransaction()->GID == changed->GID(); }, 3000);
    ASSERT_TRUE(table->selectedTransaction());
    EXPECT_EQ(table->selectedTransaction()->GID, changed->GID());

    // A row action acts on the row it was asked about, not the selected one.
    const long other = table->selectedTransactionWithId(table->rows().transactionAt(table->rows().count() - 1)->GID);
    ASSERT_GE(other, 0);
    const auto otherDto = table->rows().transactionAt(other);
    view->reportTableWantsAction(table, QStringLiteral("edit"), otherDto);
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms.back().transaction->GID(), otherDto->GID);
    EXPECT_EQ(forms.back().purpose, TransactionFormRequest::Purpose::Edit);
}

TEST_F(ReportsFixture, ScreenShowsOnlyTheNewestOpenAndHidesOnUserSwitch)
{
    TLReportsViewController screen;
    screen.view()->setFrame({0, 0, 1100, 800});
    const auto a = categoriesReport(4);
    const auto b = categoriesReport(2);
    ASSERT_TRUE(facade->saveCustomReport(a, QStringLiteral("A")));
    ASSERT_TRUE(facade->saveCustomReport(b, QStringLiteral("B")));
    auto* main = screen.reportsMainViewController();
    main->reportsTableViewControllerWantOpenReport(main->reportsTableViewController(), a);
    main->reportsTableViewControllerWantOpenReport(main->reportsTableViewController(), b);
    EXPECT_EQ(screen.pendingReport(), b);
    ASSERT_TRUE(spinUntil([&] { return screen.isReportViewShown(); }, 20000));
    ASSERT_TRUE(ReportBackgroundComputation::waitUntilIdle(20000));
    spin(100);
    ASSERT_TRUE(screen.reportViewController());
    EXPECT_EQ(screen.reportViewController()->customReport(), b) << "the older request never lands";
    EXPECT_TRUE(screen.isTopBarShow());

    // Back, then an open cancelled by Back before it lands.
    screen.onBackView(screen.topBar());
    EXPECT_FALSE(screen.isReportViewShown());
    main->reportsTableViewControllerWantOpenReport(main->reportsTableViewController(), a);
    screen.hideReportView(false);
    ASSERT_TRUE(ReportBackgroundComputation::waitUntilIdle(20000));
    spin(100);
    EXPECT_FALSE(screen.isReportViewShown());

    // A user switch while a report shows returns to the main page.
    main->reportsTableViewControllerWantOpenReport(main->reportsTableViewController(), a);
    ASSERT_TRUE(spinUntil([&] { return screen.isReportViewShown(); }, 20000));
    screen.onUserSwitched();
    EXPECT_FALSE(screen.isReportViewShown());
    EXPECT_FALSE(screen.isTopBarShow());
}

TEST_F(ReportsFixture, ThumbnailsReplaceTheirReportsAndStopSpinningOnFailure)
{
    EXPECT_EQ(PredefinedReportsViewController::getReportPeriodByViewWidth(700), 1);
    EXPECT_EQ(PredefinedReportsViewController::getReportPeriodByViewWidth(1000), 3);
    EXPECT_EQ(PredefinedReportsViewController::getReportPeriodByViewWidth(2399), 9);
    EXPECT_EQ(PredefinedReportsViewController::getReportPeriodByViewWidth(2400), 10);

    PredefinedReportsViewController page;
    page.view()->setFrame({0, 0, 1000, 400});
    page.reloadReports();
    ASSERT_GE(page.pageCount(), 2u);
    const auto first = page.reportsArray();
    ASSERT_TRUE(ReportBackgroundComputation::waitUntilIdle(20000));
    page.checkAsyncPopulatedReports();
    EXPECT_FALSE(page.isWaiting(0));
    EXPECT_FALSE(page.isWaiting(1));
    EXPECT_TRUE(page.chartOfPage(0));
    // The next rebuild deletes the set it replaces.
    page.reloadReports();
    ASSERT_TRUE(ReportBackgroundComputation::waitUntilIdle(20000));
    for (const auto& r : first)
        EXPECT_FALSE(r->user()) << "the old thumbnail reports are gone";

    // A failed computation stops its spinner and says there is no data.
    const auto failing = categoriesReport();
    page.setReports({failing});
    failing->setState(int(ReportState::PopulatingAsyncFailed));
    page.checkAsyncPopulatedReports();
    EXPECT_FALSE(page.isWaiting(0));
    EXPECT_FALSE(page.spinner(0)->isAnimating());
    EXPECT_FALSE(page.noDataLabel(0)->hidden());
}
