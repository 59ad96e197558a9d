// The reports section's pages over a real store: the saved-reports list and
// the save form, the report view keeping itself current, and the screen's
// open requests.
#include "ReportsFixture.h"

#include "app/reports/PredefinedReportsViewController.h"
#include "app/reports/ReportViewController.h"
#include "app/reports/ReportsMainViewController.h"
#include "app/reports/TLReportsViewController.h"
#include "core/foundation/TalloraEvents.h"
#include "core/model/Transaction.h"
#include "core/model/Budget.h"
#include "core/planning/FacadeBudgets.h"
#include "platform/ui/Window.h"
#include "platform/foundation/NotificationCenter.h"

#include <QTest>

using namespace reports;

namespace {

// Drives the pages of the reports section through the calls their controls and delegates would
// make, on a store that the fixture fills anew for each test. Reports come from the facade and are
// computed by a background job, so a test acts, spins the main loop until the list, the thumbnails
// or the report view has caught up, and then checks the result. Where nothing is supposed to
// happen, the test spins for a fixed time instead. Forms that row actions ask for end up in the
// fixture's forms vector, and the recorder here counts how the save form was closed.
class SaveRecorder : public SaveReportControllerDelegate {
public:
    int saved = 0, cancelled = 0;
    void saveReportControllerDidSaveReport(SaveReportController*, const CustomReportPtr&) override { ++saved; }
    void saveReportControllerDidCanceled(SaveReportController*) override { ++cancelled; }
};

} // namespace

TEST_F(ReportsFixture, SavedReportsListTrimsNamesAndShowsTheirIcons)
{
    // The page runs without a delegate and outside a window, so the test calls layoutMainView
    // itself before it reads any heights.
    auto main = ReportsMainViewController::createWithDelegate(nullptr);
    main->view()->setFrame({0, 0, 1000, 800});
    main->layoutMainView();
    auto* list = main->reportsTableViewController();
    EXPECT_TRUE(list->reportsArray().empty());
    EXPECT_FALSE(main->noSavedReportsLabel()->hidden());
    EXPECT_EQ(main->bottomFrameContainerView()->height(), ReportsMainViewController::kEmptySavedBlockHeight);
    // The middle block stays empty because this test doesn't register the report forms. With
    // FormsRegistered in place, the layout test finds the type picker in the same block.
    EXPECT_EQ(main->middleFrameContainerView()->height(), 0) << "no type picker yet";
    EXPECT_GE(main->topFrameContainerView()->height(), ReportsMainViewController::kMinTopBlockHeight);

    // The save form: a blank name is refused, a padded one trimmed.
    SaveRecorder recorder;
    // The recorder is declared before the form that receives its address, so it is destroyed after
    // the form.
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
    // The trimmed name is written back into the field as well, so the form and the report agree on
    // it.
    EXPECT_EQ(form->reportNameTextField()->stringValue(), QStringLiteral("Holiday spending"));

    // Built from raw fields, because the fixture's helper makes category comparisons and the list
    // needs a second report that shows a different icon.
    CustomReportFields f;
    f.user = user;
    f.predefinedReportType = 16;
    f.mainDataType = 256;
    f.chartType = 2;
    const auto sheet = facade->createReportForUser(f);
    spin(5);
    ASSERT_TRUE(facade->saveCustomReport(sheet, QStringLiteral("Sheet")));
    // The result of this wait is not checked. On a timeout the assertion after it fails and prints
    // the real size.
    spinUntil([&] { return list->reportsArray().size() == 2; });
    ASSERT_EQ(list->reportsArray().size(), 2u);
    // The block grows a little after the list does, so its height gets a wait of its own. The wait
    // ends once the block is taller than the heading plus one row of 70; two reports then have to
    // give the heading plus 140. A change of the row height has to be repeated in these numbers.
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
    // A refused delete leaves nothing to wait for, so a fixed pause gives an unwanted deletion
    // time to show up.
    spin(50);
    EXPECT_EQ(list->reportsArray().size(), 2u);
    // The message is checked inside the callback, at the moment the page asks. The callback
    // belongs to the class and not to this one page, so it stays in force until it is replaced.
    ReportsMainViewController::setConfirm([](const QString& message) {
        EXPECT_EQ(message, LSTR(QStringLiteral("WRN_DELETE_REPORT")));
        return true;
    });
    main->reportsTableViewControllerWantDeleteReport(list, sheet);
    spinUntil([&] { return list->reportsArray().size() == 1; });
    ASSERT_EQ(list->reportsArray().size(), 1u);
    EXPECT_EQ(list->reportsArray().front(), pie);
    // Clears the class-wide callback; otherwise pages made by later tests would still get this
    // answer.
    ReportsMainViewController::setConfirm(nullptr);

    // The open buttons follow the computation of a report being opened.
    ReportsTableViewCell cell;
    cell.setReport(pie, 0);
    // The loop doesn't turn between the post and the check, so the cell has to react during the
    // post itself.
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
    // The second value of an entry identifies its action: 0 comes first while the report is
    // unsaved, 1 once it is saved. The same view is asked again after the save without being given
    // the report anew, so the entries have to follow the report's present state.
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
    // The new expense is dated 20 February and belongs to rent, so it lies inside the report's
    // dates and categories and must appear after the recomputation. The loop doesn't turn between
    // the posts, so all five are made before the view can finish any work that waits for the loop.
    for (int i = 0; i < 5; ++i)
        facade->postNotificationName(tallora_events::TransactionChanged, changed);
    // The recomputation has to be seen starting before its end is awaited. The second wait alone
    // could succeed at once, because nothing is running yet.
    spinUntil([&] { return view->recomputeCount() > 0; });
    spinUntil([&] { return !view->isComputing() && ReportBackgroundComputation::runningCount() == 0; }, 20000);
    EXPECT_EQ(view->recomputeCount(), 1 + 0) << "the create and the five changes coalesce while the first runs";
    EXPECT_FALSE(view->progressIndicator()->hidden() && view->isComputing());
    spin(50);
    // The new rows hold the new transaction once its group is opened again.
    table->expandAll();
    // The lookup returns a row index, which transactionAt accepts further down, or -1 when no row
    // holds that GID. Transactions in a closed group have no rows, hence the expandAll before it.
    EXPECT_NE(table->selectedTransactionWithId(changed->GID()), -1);
    EXPECT_EQ(view->reportReloadTrigTransactionGID(), changed->GID());
    // A second later its row is selected again.
    spinUntil([&] { return table->selectedTransaction() && table->selectedTransaction()->GID == changed->GID(); }, 3000);
    ASSERT_TRUE(table->selectedTransaction());
    EXPECT_EQ(table->selectedTransaction()->GID, changed->GID());

    // A row action acts on the row it was asked about, not the selected one.
    const long other = table->selectedTransactionWithId(table->rows().transactionAt(table->rows().count() - 1)->GID);
    // The index comes from the GID of the table's last row, so with the groups open that row has
    // to be a transaction.
    ASSERT_GE(other, 0);
    const auto otherDto = table->rows().transactionAt(other);
    // The recalculated expense is still the selected row here, while the DTO passed in comes from
    // the last row. The fixture's hook records the request, and a size of 1 also shows that
    // nothing earlier in the test asked for a form.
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
    // Both opens are made in the same turn of the loop, as if the user had clicked the second
    // report before the first was ready. The later one takes over as the pending report.
    main->reportsTableViewControllerWantOpenReport(main->reportsTableViewController(), a);
    main->reportsTableViewControllerWantOpenReport(main->reportsTableViewController(), b);
    EXPECT_EQ(screen.pendingReport(), b);
    ASSERT_TRUE(spinUntil([&] { return screen.isReportViewShown(); }, 20000));
    // The view may appear while the computation for A is still running. Waiting for the job to go
    // idle and then spinning lets a late result of A arrive, so the check that B stays is not made
    // too early.
    ASSERT_TRUE(ReportBackgroundComputation::waitUntilIdle(20000));
    spin(100);
    ASSERT_TRUE(screen.reportViewController());
    EXPECT_EQ(screen.reportViewController()->customReport(), b) << "the older request never lands";
    EXPECT_TRUE(screen.isTopBarShow());

    // Back, then an open cancelled by Back before it lands.
    screen.onBackView(screen.topBar());
    EXPECT_FALSE(screen.isReportViewShown());
    // The open and the hide follow each other without a turn of the loop, so the request is
    // withdrawn while its report is still pending. The wait and the spin then give it every chance
    // to land by mistake.
    main->reportsTableViewControllerWantOpenReport(main->reportsTableViewController(), a);
    screen.hideReportView(false);
    ASSERT_TRUE(ReportBackgroundComputation::waitUntilIdle(20000));
    spin(100);
    EXPECT_FALSE(screen.isReportViewShown());

    // A user switch while a report shows returns to the main page.
    reports::ReportViewController* shownBefore = screen.reportViewController();
    // The screen keeps one report view and reuses it for each open, which the comparison with
    // shownBefore confirms. Whatever B left in it therefore has to be removed when the view is
    // hidden or given A, and the checks below look for such leftovers in the table and the chart
    // pane.
    main->reportsTableViewControllerWantOpenReport(main->reportsTableViewController(), a);
    EXPECT_FALSE(screen.reportViewController()->customReport()) << "the hidden view let go of the last report";
    ASSERT_TRUE(spinUntil([&] { return screen.isReportViewShown(); }, 20000));
    // The one view now shows A alone: its table, its chart.
    EXPECT_EQ(screen.reportViewController(), shownBefore);
    EXPECT_EQ(screen.reportViewController()->customReport(), a);
    ASSERT_TRUE(screen.reportViewController()->reportDataTableView());
    EXPECT_EQ(screen.reportViewController()->reportDataTableView()->report(), a);
    EXPECT_EQ(screen.reportViewController()->reportDataTableView()->view()->superview(), screen.reportViewController()->tablePane());
    ASSERT_TRUE(screen.reportViewController()->chart());
    EXPECT_EQ(screen.reportViewController()->chart()->superview(), screen.reportViewController()->chartPane());
    EXPECT_EQ(screen.reportViewController()->chartPane()->subviews().size(), 1u) << "the chart of B is gone";
    // The screen has to be back on the main page when this call returns, as the checks follow
    // without a spin.
    screen.onUserSwitched();
    EXPECT_FALSE(screen.isReportViewShown());
    EXPECT_FALSE(screen.isTopBarShow());
}

TEST_F(ReportsFixture, ThumbnailsReplaceTheirReportsAndStopSpinningOnFailure)
{
    EXPECT_EQ(PredefinedReportsViewController::getReportPeriodByViewWidth(700), 1);
    EXPECT_EQ(PredefinedReportsViewController::getReportPeriodByViewWidth(1000), 3);
    // This pair fixes the edge of a step: a width of 2399 still gives 9, and one more gives 10.
    EXPECT_EQ(PredefinedReportsViewController::getReportPeriodByViewWidth(2399), 9);
    EXPECT_EQ(PredefinedReportsViewController::getReportPeriodByViewWidth(2400), 10);

    PredefinedReportsViewController page;
    page.view()->setFrame({0, 0, 1000, 400});
    page.reloadReports();
    // Guards the page indexes 0 and 1 used below.
    ASSERT_GE(page.pageCount(), 2u);
    // This is a copy, since auto drops a reference. It keeps the old reports reachable after the
    // page has replaced its set, so their user can be checked then.
    const auto first = page.reportsArray();
    ASSERT_TRUE(ReportBackgroundComputation::waitUntilIdle(20000));
    // Makes the page pick up the finished reports right away instead of waiting until it looks by
    // itself. It has to come after the wait, because a report still being computed would keep its
    // spinner.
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
    // This report is never computed. Its state is set to failed by hand, so the page meets a
    // failure without a background job that really fails. It is the one report in the new set,
    // hence index 0 in the checks.
    page.setReports({failing});
    failing->setState(int(ReportState::PopulatingAsyncFailed));
    page.checkAsyncPopulatedReports();
    EXPECT_FALSE(page.isWaiting(0));
    EXPECT_FALSE(page.spinner(0)->isAnimating());
    EXPECT_FALSE(page.noDataLabel(0)->hidden());
}

TEST_F(ReportsFixture, AHiddenSectionMakesItsThumbnailsWhenItShows)
{
    // The main window loads the section hidden (an export's title is set on it).
    platform::ui::Window window({0, 0, 1200, 800});
    // The section is hidden before the window comes to the front. If it were visible then, it
    // would start making its thumbnails, as it does further down when it is shown.
    TLReportsViewController screen;
    screen.view()->setFrame(window.contentView()->bounds());
    screen.view()->setHidden(true);
    window.contentView()->addSubview(screen.view());
    window.makeKeyAndOrderFront();
    auto* thumbnails = screen.reportsMainViewController()->predefinedReportsViewController();
    // There is no event to wait for when nothing should happen, so the loop runs for a fixed time
    // and the counts are read afterwards.
    spin(300);
    EXPECT_EQ(thumbnails->pageCount(), 0u) << "nothing computed or drawn while hidden";
    EXPECT_EQ(ReportBackgroundComputation::runningCount(), 0);
    // A rebuild while hidden waits too.
    thumbnails->reloadReports();
    EXPECT_EQ(thumbnails->pageCount(), 0u);

    // Showing the section is enough to build the thumbnails; the test doesn't call reloadReports
    // again. It doesn't call checkAsyncPopulatedReports either, so the page has to notice by
    // itself that the charts are ready.
    screen.view()->setHidden(false);
    ASSERT_TRUE(spinUntil([&] { return thumbnails->pageCount() >= 2; }));
    ASSERT_TRUE(ReportBackgroundComputation::waitUntilIdle(20000));
    ASSERT_TRUE(spinUntil([&] { return thumbnails->chartOfPage(0) != nullptr; }));
}

// The row menu offers what the row's kind allows, and each action hands the
// transaction window the form the report asks for: the refund of an expense,
// an income turned into a refund, and in a budget-balance report the form
// of the report's budget (a transfer between budgets keeps its own).
TEST_F(ReportsFixture, RowActionsOpenTheFormTheRowAndTheReportCallFor)
{
    // Keeps the first value of each entry in menu order, so the comparison covers the order of the
    // actions as well as their presence.
    auto actionsOf = [](const CustomReportTableViewController::MenuEntries& entries) {
        QStringList out;
        for (const auto& e : entries)
            out << e.first;
        return out;
    };
    TransactionDTO row;
    // An expense and an income differ in their third action, refund against refundFromIncome, and
    // a transfer has neither. The last case shows that the status counts too: a forecast expense
    // loses the refund its kind would otherwise offer.
    const struct {
        TransactionKind kind;
        qint64 status;
        QStringList actions;
    } menus[] = {
        {TransactionKind::Withdraw, 2, {"edit", "duplicate", "refund", "clear", "scheduled", "delete"}},
        {TransactionKind::Deposit, 1, {"edit", "duplicate", "refundFromIncome", "clear", "scheduled", "delete"}},
        {TransactionKind::Transfer, 2, {"edit", "duplicate", "clear", "scheduled", "delete"}},
        {TransactionKind::Withdraw, storedValue(TransactionStatus::Forecast), {"edit", "duplicate", "clear", "scheduled", "delete"}},
    };
    for (const auto& m : menus) {
        // One DTO serves all cases, so both the type and the status are set each time; a value
        // left out would carry over from the case before.
        row.setType(storedValue(m.kind));
        row.status = m.status;
        EXPECT_EQ(actionsOf(CustomReportTableViewController::rowMenuEntries(row)), m.actions) << int(m.kind) << " " << m.status;
    }

    const auto report = categoriesReport(2);
    compute(report);
    auto view = reports::ReportViewController::createWithDelegate(nullptr);
    view->setCustomReport(report);
    auto* table = view->reportDataTableView();
    table->expandAll();
    // With the groups open the last row has to be a transaction, because its GID is read here
    // without a check.
    const long rentRow = table->selectedTransactionWithId(table->rows().transactionAt(table->rows().count() - 1)->GID);
    ASSERT_GE(rentRow, 0);
    const auto expenseDto = table->rows().transactionAt(rentRow);
    view->reportTableWantsAction(table, QStringLiteral("refund"), expenseDto);
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms.back().purpose, TransactionFormRequest::Purpose::Refund);
    EXPECT_EQ(forms.back().type, TransactionFormType::Refund);
    EXPECT_EQ(forms.back().transaction->GID(), expenseDto->GID);
    EXPECT_FALSE(forms.back().budget) << "a category report edits in the account's form";
    view->reportTableWantsAction(table, QStringLiteral("edit"), expenseDto);
    EXPECT_FALSE(forms.back().budget);

    // The DTO carries nothing but a GID, and the income is created after the report was computed,
    // so no row of the table stands for it. The view has to find the transaction in the store by
    // that GID, and the last check of this part expects the very object created here.
    auto pay = std::make_shared<TransactionDTO>();
    auto income = facade->createDepositTransactionForAccount(cash, QString(), QStringLiteral("Gift"), QString(), QStringLiteral("USD"), 1.0, 30, 30,
                                                             0, day(2025, 1, 20), {salary}, {30}, QString(), {}, QString(), {}, QString());
    ASSERT_TRUE(income);
    pay->GID = income->GID();
    view->reportTableWantsAction(table, QStringLiteral("refundFromIncome"), pay);
    EXPECT_EQ(forms.back().purpose, TransactionFormRequest::Purpose::RefundFromIncome);
    EXPECT_EQ(forms.back().type, TransactionFormType::RefundFromIncome);
    EXPECT_EQ(forms.back().transaction, income);

    // A budget-balance report: edit and duplicate name the report's budget.
    BudgetFields f;
    // The budget watches the bank account and the rent category, which is where the fixture put
    // its two rents of 700, on 3 January and 3 February. Both dates lie inside the report's
    // period, so the table has a transaction to act on.
    f.currencyName = QStringLiteral("USD");
    f.name = QStringLiteral("Rent budget");
    f.balance = 800;
    f.accountsToMonitor = {bank};
    f.categoriesToMonitor = {rent};
    f.startDate = day(2025, 1, 1);
    f.duration = 1;
    f.durationUnits = 8;
    auto budget = FacadeBudgets::shared()->createRepeatableBudgetForUser(user, f);
    ASSERT_TRUE(budget);
    const auto balance = facade->createBudgetBalanceReportForUser(user, budget, storedValue(ReportDatesPeriod::Custom), day(2025, 1, 1),
                                                                  day(2025, 3, 1), false);
    compute(balance);
    auto budgetView = reports::ReportViewController::createWithDelegate(nullptr);
    budgetView->setCustomReport(balance);
    auto* budgetTable = budgetView->reportDataTableView();
    budgetTable->expandAll();
    TransactionDTOPtr rentDto;
    // Rows of other kinds, such as groups, give no transaction, so the loop skips them and stops
    // at the first row that has one.
    for (long r = 0; r < budgetTable->rows().count() && !rentDto; ++r)
        if (auto dto = budgetTable->rows().transactionAt(r))
            rentDto = dto;
    ASSERT_TRUE(rentDto);
    for (const char* action : {"edit", "duplicate"}) {
        budgetView->reportTableWantsAction(budgetTable, QString::fromLatin1(action), rentDto);
        EXPECT_EQ(forms.back().budget, budget) << action;
        EXPECT_EQ(forms.back().transaction->GID(), rentDto->GID) << action;
    }
    // The loop ends with duplicate, so the last recorded form is that one.
    EXPECT_EQ(forms.back().purpose, TransactionFormRequest::Purpose::Duplicate);
}

// The saved-reports list takes real key presses once it has the focus: the
// arrows move the selection, Return opens the selected report.
TEST_F(ReportsFixture, SavedReportsListOpensByArrowsAndReturn)
{
    ASSERT_TRUE(facade->saveCustomReport(categoriesReport(4), QStringLiteral("Pie")));
    ASSERT_TRUE(facade->saveCustomReport(categoriesReport(2), QStringLiteral("Bars")));
    platform::ui::Window window({0, 0, 1100, 800});
    TLReportsViewController screen;
    screen.view()->setFrame(window.contentView()->bounds());
    window.contentView()->addSubview(screen.view());
    window.makeKeyAndOrderFront();
    auto* list = screen.reportsMainViewController()->reportsTableViewController();
    ASSERT_TRUE(spinUntil([&] { return list->reportsArray().size() == 2; }));
    QWidget* table = list->tableView();
    // The window has to be visible before the list is made first responder, since a Qt widget
    // doesn't hold the keyboard focus in a window that isn't shown.
    ASSERT_TRUE(spinUntil([&] { return window.widget()->isVisible(); }));
    window.makeFirstResponder(list->tableView());
    ASSERT_TRUE(spinUntil([&] { return table->hasFocus(); })) << "the list takes the focus";

    // Nothing is selected at first, so the first Down selects row 0 instead of moving past it. The
    // selection then goes to 1, back to 0 and to 1 again, which leaves the second report selected
    // for Return.
    QTest::keyClick(table, Qt::Key_Down);
    EXPECT_EQ(list->selectedRow(), 0);
    QTest::keyClick(table, Qt::Key_Down);
    EXPECT_EQ(list->selectedRow(), 1);
    QTest::keyClick(table, Qt::Key_Up);
    EXPECT_EQ(list->selectedRow(), 0);
    QTest::keyClick(table, Qt::Key_Down);
    // Taken before Return is pressed, so the comparison doesn't depend on what the list holds once
    // the report is open.
    const auto chosen = list->reportsArray()[1];
    QTest::keyClick(table, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return screen.isReportViewShown(); }, 20000));
    EXPECT_EQ(screen.reportViewController()->customReport(), chosen);

    // Alt+Left goes back to the main page.
    QTest::keyClick(window.widget(), Qt::Key_Left, Qt::AltModifier);
    spin(50);
    EXPECT_FALSE(screen.isReportViewShown());
}

// The thumbnails sit side by side on a strip one page wide: the dot of the
// page in view is highlighted, half a page of scrolling moves the highlight,
// and a dot pressed slides the strip to its page.
TEST_F(ReportsFixture, ThumbnailPagesScrollAndTheDotsFollow)
{
    // With pages 900 wide the highlight changes at half a page: 449 / 900 is just under 0.5 and
    // stays on page 0, while 450 gives exactly 0.5 and counts as page 1. In the same way 1349 is
    // still page 1, and 1350, one and a half pages, is page 2.
    const struct {
        double x;
        int page;
    } offsets[] = {{0, 0}, {449, 0}, {450, 1}, {1349, 1}, {1350, 2}};
    for (const auto& o : offsets)
        EXPECT_EQ(PredefinedReportsViewController::pageForOffset(o.x, 900), o.page) << o.x;

    PredefinedReportsViewController page;
    page.view()->setFrame({0, 0, 900, 400});
    page.setReports({categoriesReport(4), categoriesReport(2)});
    // Each report is brought to PopulateDone first, so the check after the loop finds both ready
    // and can make their charts.
    for (const auto& r : page.reportsArray())
        compute(r);
    page.checkAsyncPopulatedReports();
    ASSERT_TRUE(page.chartOfPage(0) && page.chartOfPage(1));
    auto* strip = page.chartsScrollView();
    // The width of the visible part of the strip is the width of one page; the positions below are
    // measured in it.
    const double w = strip->contentView()->width();
    ASSERT_GT(w, 0);
    EXPECT_EQ(strip->documentView()->width(), 2 * w);
    // The 16 is the chart's inset from the left edge of its page, so with w at 900 the second
    // chart would start at 916.
    EXPECT_NEAR(page.chartOfPage(1)->x(), w + 16, 1e-9) << "page 1 starts one page width along";
    EXPECT_TRUE(page.isDotHighlighted(0));

    // Exactly half a page already counts as the next page, and one unit less returns to page 0.
    // The page number and the dots are read without a spin, so they have to follow the scroll at
    // once.
    strip->scrollToOffset({w / 2, 0});
    EXPECT_EQ(page.currentPageNum(), 1);
    EXPECT_TRUE(page.isDotHighlighted(1));
    EXPECT_FALSE(page.isDotHighlighted(0));
    strip->scrollToOffset({w / 2 - 1, 0});
    EXPECT_EQ(page.currentPageNum(), 0);

    page.pageIndicatorPressed(1);
    EXPECT_LT(strip->scrollOffset().x, w) << "the strip slides rather than jumps";
    // The comparison is exact, so the slide has to finish precisely on the page's edge; stopping a
    // fraction short would run into the timeout.
    ASSERT_TRUE(spinUntil([&] { return strip->scrollOffset().x == w; }, 2000));
    EXPECT_EQ(page.currentPageNum(), 1);
    EXPECT_TRUE(page.isDotHighlighted(1));
    page.setReports({});
}
