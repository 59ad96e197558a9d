// The budget pickers over a real store: the single list's sizes, option
// rows and exclusion; the check list's sizes, ticks, select-all row and
// keys; the pop-up button and the check menu; the account form's use.
#include "BudgetsFixture.h"

#include "app/accounts/wizard/CreateAccountWizardPage1ViewController.h"
#include "app/toolkit/PopoversManager.h"
#include "app/transactions/fields/BudgetsCheckTableViewController.h"
#include "app/transactions/fields/BudgetsPopupButton.h"
#include "app/transactions/fields/BudgetsTableViewController.h"

namespace {

// One recorder stands in as delegate for the single list, the pop-up button and the check menu.
// Both callbacks append to the same vector, so a test can check what was reported, how often and
// in what order. A test that drives a second control must clear the vector first.
struct Picked : BudgetsTableViewControllerDelegate, BudgetsPopupButtonDelegate, BudgetsCheckPopupMenuControllerDelegate {
    std::vector<std::shared_ptr<Budget>> budgets;
    void budgetDidSelected(const std::shared_ptr<Budget>& b) override { budgets.push_back(b); }
    void budgetSelected(const std::shared_ptr<Budget>& b) override { budgets.push_back(b); }
};

class BudgetPickersTest : public BudgetsFixture {
protected:
    // Names are padded to two digits, so i = 0 gives "B00" and i = 12 gives "B12", and text order
    // agrees with creation order up to a hundred budgets. Numbering restarts at zero on each call,
    // so a test that calls this twice gets repeated names and should compare pointers or counts.
    std::vector<std::shared_ptr<Budget>> makeBudgets(int n)
    {
        std::vector<std::shared_ptr<Budget>> out;
        for (int i = 0; i < n; ++i) {
            BudgetFields f;
            f.name = QStringLiteral("B%1").arg(i, 2, 10, QLatin1Char('0'));
            f.balance = 100;
            f.currencyName = QStringLiteral("USD");
            f.accountsToMonitor = {checking};
            f.categoriesToMonitor = {food};
            // The period runs from one day ago to thirty days ahead, so today falls well inside
            // it.
            f.startDate = Date::now().dateByAddingTimeInterval(-86400);
            f.endDate = Date::now().dateByAddingTimeInterval(86400 * 30);
            out.push_back(budgets->createBudgetForUser(user, f));
        }
        return out;
    }
    // Controls receive the address of this member. It belongs to the fixture, so it outlives the
    // controls created inside a test body.
    Picked picked;
};

} // namespace

TEST_F(BudgetPickersTest, SingleListHeightFollowsTheBudgetCount)
{
    // The expected heights fit 25 points a row plus 7, with the row count held between 2 and 15.
    // No budgets still gives 2 * 25 + 7 = 57, three give 3 * 25 + 7 = 82, and both fifteen and
    // twenty give 15 * 25 + 7 = 382.
    struct Case {
        int budgets;
        double height;
    };
    int made = 0;
    for (const Case c : {Case{0, 57}, Case{2, 57}, Case{3, 82}, Case{15, 382}, Case{20, 382}}) {
        // Budgets pile up in the store across the cases, so only the difference is created: going
        // from 3 to 15 adds 12. The cases must therefore stay in ascending order.
        makeBudgets(c.budgets - made);
        made = c.budgets;
        // A new list is created for every case, after the budgets it should show are in the store.
        auto list = BudgetsTableViewController::create();
        EXPECT_EQ(list->contentSizeForViewInPopover(), Size(300, c.height)) << c.budgets;
        EXPECT_EQ(list->budgetsArray().size(), size_t(c.budgets));
    }
    // A transfer caller leaves one budget out: one row less, once.
    BudgetsTableViewController::prepearForTransferToAccountsShow();
    // Nineteen rows are still above the cap of fifteen, so the height stays 382 with one budget
    // left out.
    EXPECT_EQ(BudgetsTableViewController::create()->contentSizeForViewInPopover().height, 382);
    auto three = BudgetsTableViewController::create();
    EXPECT_EQ(three->contentSizeForViewInPopover().height, 382);
}

TEST_F(BudgetPickersTest, SingleListOptionRowsReportNothingAndExclusionDropsABudget)
{
    auto b = makeBudgets(3);
    // The count is set on the class, not on an instance, so it has to be set before the list that
    // should use it is created. Three budgets and one extra row give 4 * 25 + 7 = 107.
    BudgetsTableViewController::setExtraCellsCount(1);
    auto list = BudgetsTableViewController::create();
    EXPECT_EQ(list->contentSizeForViewInPopover().height, 107);
    // The extra count is used once.
    EXPECT_EQ(BudgetsTableViewController::create()->contentSizeForViewInPopover().height, 82);

    list->setDelegate(&picked);
    // The option takes row 0 and pushes the budgets down by one, so row r stands for budget r - 1.
    // That is why selecting row 2 below reports b[1], and why the list counts 1 + 3 = 4 rows.
    list->setOptionalValues({1}, {QStringLiteral("Any")});
    EXPECT_EQ(list->numberOfRowsInTableView(nullptr), 4);
    EXPECT_EQ(list->identifierForRow(0), QStringLiteral("Label"));
    EXPECT_EQ(list->identifierForRow(1), QStringLiteral("Account"));
    list->tableViewDidSelectRowAtIndexPath(nullptr, IndexPath::indexPathForRow(0));
    EXPECT_TRUE(picked.budgets.empty());
    list->tableViewDidSelectRowAtIndexPath(nullptr, IndexPath::indexPathForRow(2));
    ASSERT_EQ(picked.budgets.size(), 1u);
    EXPECT_EQ(picked.budgets[0], b[1]);
    // Return on the keyboard row picks as a click does; beyond the rows nothing.
    list->processRowSelection(3);
    list->processRowSelection(4);
    EXPECT_EQ(picked.budgets, (std::vector<std::shared_ptr<Budget>>{b[1], b[2]}));

    list->excludeBudget(b[0]);
    EXPECT_EQ(list->budgetsArray(), (std::vector<std::shared_ptr<Budget>>{b[1], b[2]}));
    // Excluding a budget that is already gone must leave the list as it is.
    list->excludeBudget(b[0]);
    EXPECT_EQ(list->budgetsArray().size(), 2u);
    // The caller owns the returned cell, hence the delete at the end. With b[0] excluded, row 1
    // now shows b[1], the first budget left after the option row.
    auto* cell = dynamic_cast<BudgetsTableViewCell*>(list->createTableCellViewForRow(1, list->identifierForRow(1)));
    ASSERT_NE(cell, nullptr);
    list->updateCellViewForDisplay(cell, IndexPath::indexPathForRow(1));
    EXPECT_EQ(cell->textLabel()->stringValue(), QStringLiteral("B01"));
    // The same cell is filled again for another row, as a table does when it reuses cells, so the
    // old budget name must be overwritten by the option's label.
    list->updateCellViewForDisplay(cell, IndexPath::indexPathForRow(0));
    EXPECT_EQ(cell->textLabel()->stringValue(), QStringLiteral("Any"));
    delete cell;
}

TEST_F(BudgetPickersTest, CheckListSizes)
{
    auto none = BudgetsCheckTableViewController::create();
    EXPECT_EQ(none->contentSizeForViewInPopover(), Size(300, 85));
    // The one row of an empty list is the select-all row.
    EXPECT_EQ(none->tableViewNumberOfRowsInSection(nullptr, 0), 1);
    EXPECT_EQ(none->identifierForRow(0), QStringLiteral("SelectAllCell"));
    // The select-all row is built before its button is asked for, and the smart pointer keeps the
    // row alive while the button is read.
    std::unique_ptr<View> row(none->createTableCellViewForRow(0, QStringLiteral("SelectAllCell")));
    ASSERT_NE(none->selectAllButton(), nullptr);
    // Zero of zero ticked is every one.
    EXPECT_EQ(none->selectAllButton()->title(), LSTR(QStringLiteral("LBL_DESELECT_ALL")));

    makeBudgets(20);
    auto twenty = BudgetsCheckTableViewController::create();
    EXPECT_EQ(twenty->contentSizeForViewInPopover(), Size(300, 435));
    // Loading the view gives it the same height that the popover is told.
    EXPECT_EQ(twenty->view()->frame().height(), 435);
    // The size stays as loaded when the select-all row goes.
    twenty->setShowSelectAllButton(false);
    EXPECT_EQ(twenty->contentSizeForViewInPopover().height, 435);
    // Without the select-all row the budgets start at row 0, so twenty budgets make exactly twenty
    // rows and row 0 turns into a plain budget cell.
    EXPECT_EQ(twenty->tableViewNumberOfRowsInSection(nullptr, 0), 20);
    EXPECT_EQ(twenty->identifierForRow(0), QStringLiteral("Cell"));
}

TEST_F(BudgetPickersTest, CheckListTicksAndTheSelectAllButton)
{
    auto b = makeBudgets(3);
    auto list = BudgetsCheckTableViewController::create();
    list->view()->setFrameSize({300, 200});
    std::unique_ptr<View> row(list->createTableCellViewForRow(0, QStringLiteral("SelectAllCell")));
    TLImageButton* all = list->selectAllButton();
    ASSERT_NE(all, nullptr);

    // Each call replaces the ticks instead of adding to them: b[2] from the first call is gone
    // after the second.
    list->checkBudgets({b[2]});
    list->checkBudgets({b[0], b[1]});
    EXPECT_EQ(list->checkedBudgetsArray(), (std::vector<std::shared_ptr<Budget>>{b[0], b[1]}));
    // Two of three are ticked, so the button still offers to select all. It changes to deselect
    // once the ticked count reaches the budget count.
    EXPECT_EQ(all->title(), LSTR(QStringLiteral("LBL_SELECT_ALL")));

    // The select-all row itself ticks nothing.
    list->tableViewDidSelectRowAtIndexPath(nullptr, IndexPath::indexPathForRow(0));
    EXPECT_EQ(list->checkedBudgetsArray().size(), 2u);
    // Ticking the last one retitles the button; pressing it clears every tick.
    list->tableViewDidSelectRowAtIndexPath(nullptr, IndexPath::indexPathForRow(3));
    EXPECT_EQ(list->checkedBudgetsArray().size(), 3u);
    // A click also moves the keyboard row, so arrow keys carry on from the clicked budget.
    EXPECT_EQ(list->selectedKeyboardRow(), 3);
    EXPECT_EQ(all->title(), LSTR(QStringLiteral("LBL_DESELECT_ALL")));
    list->tapSelectAllButton();
    EXPECT_TRUE(list->checkedBudgetsArray().empty());
    EXPECT_EQ(all->title(), LSTR(QStringLiteral("LBL_SELECT_ALL")));
    list->tapSelectAllButton();
    // The ticks come back in the same order as the budgets were created, which this comparison
    // depends on.
    EXPECT_EQ(list->checkedBudgetsArray(), b);
    // Unticking one.
    list->tableViewDidSelectRowAtIndexPath(nullptr, IndexPath::indexPathForRow(1));
    // Row 0 is the select-all row, so row 1 is b[0], and a click on a ticked budget removes it.
    EXPECT_EQ(list->checkedBudgetsArray(), (std::vector<std::shared_ptr<Budget>>{b[1], b[2]}));

    auto* cell = dynamic_cast<BudgetsCheckTableViewCell*>(list->createTableCellViewForRow(2, QStringLiteral("Cell")));
    ASSERT_NE(cell, nullptr);
    list->updateCellViewForDisplay(cell, IndexPath::indexPathForRow(2));
    EXPECT_EQ(cell->textLabel()->stringValue(), QStringLiteral("B01"));
    EXPECT_TRUE(cell->isCheckmarkShown());
    // Reusing the cell for the unticked b[0] must also take away the checkmark left from b[1].
    list->updateCellViewForDisplay(cell, IndexPath::indexPathForRow(1));
    EXPECT_FALSE(cell->isCheckmarkShown());
    delete cell;
}

TEST_F(BudgetPickersTest, CheckListKeysNeverLandOnTheSelectAllRow)
{
    makeBudgets(3);
    auto list = BudgetsCheckTableViewController::create();
    // Each step names a key and the keyboard row expected after it. The steps share one list, so
    // every result depends on the ones before it.
    struct Step {
        const char* key;
        long expected;
    };
    // The key names are compared by content through QByteArray, because comparing the char
    // pointers would compare addresses. A name other than "down" or "up" is sent as Tab.
    auto press = [&](const char* key) {
        if (QByteArray(key) == "down")
            list->keyPressed_ArrowDown();
        else if (QByteArray(key) == "up")
            list->keyPressed_ArrowUp();
        else
            list->keyPressed_TAB();
        return list->selectedKeyboardRow();
    };
    // With the select-all row: budget rows are 1..3.
    for (const Step s : {Step{"tab", 1}, Step{"tab", 1}, Step{"up", 1}, Step{"down", 2}, Step{"down", 3}, Step{"down", 3}, Step{"up", 2}})
        EXPECT_EQ(press(s.key), s.expected) << s.key;
    // Space ticks the budget under the keyboard row; Return does nothing.
    list->keyPressed_Space();
    // The walk above ends on row 2, so one tick is expected here.
    EXPECT_EQ(list->checkedBudgetsArray().size(), 1u);
    list->keyPressed_Enter();
    EXPECT_EQ(list->checkedBudgetsArray().size(), 1u);

    list->setShowSelectAllButton(false);
    // Minus one means that no keyboard row is chosen. The budgets now occupy rows 0 to 2, and both
    // arrows enter the list at row 0 from this state. Tab with a row already chosen keeps it,
    // which is why the last step stays on 1.
    list->setSelectedKeyboardRow(-1);
    for (const Step s : {Step{"up", 0}, Step{"down", 1}, Step{"tab", 1}})
        EXPECT_EQ(press(s.key), s.expected) << s.key;
    list->setSelectedKeyboardRow(-1);
    EXPECT_EQ(press("down"), 0);
}

TEST_F(BudgetPickersTest, PopupButtonAndCheckMenu)
{
    auto b = makeBudgets(2);
    BudgetsPopupButton button;
    button.setDelegate(&picked);
    // Item 0 is the disabled "none" entry, so budget i sits at item i + 1 and two budgets make
    // three items.
    ASSERT_EQ(button.numberOfItems(), 3);
    EXPECT_EQ(button.itemAtIndex(0)->title(), LSTR(QStringLiteral("BTN_NONE")));
    EXPECT_FALSE(button.itemAtIndex(0)->isEnabled());
    EXPECT_EQ(button.itemAtIndex(2)->title(), QStringLiteral("B01"));
    // Even when the "none" entry is handed over directly, past its disabled state, the delegate
    // must hear nothing.
    button.menuItemSelected(button.itemAtIndex(0));
    EXPECT_TRUE(picked.budgets.empty());
    button.chooseItemAtIndex(2);
    EXPECT_EQ(picked.budgets, (std::vector<std::shared_ptr<Budget>>{b[1]}));

    picked.budgets.clear();
    auto menu = BudgetsCheckPopupMenuController::createPopupMenuWithDelegate(&picked);
    // The check menu has no "none" entry, so here item i is budget i, unlike in the button above.
    ASSERT_EQ(menu->menuArray().size(), 2);
    EXPECT_EQ(menu->menuArray()[0].value(kTLPopupMenuLabelKey).toString(), QStringLiteral("B00"));
    // As in the check list, the second call replaces the first, which leaves only b[1] ticked.
    menu->checkBudgetsInArray({b[0]});
    menu->checkBudgetsInArray({b[1]});
    EXPECT_EQ(menu->popupMenu()->itemAtIndex(0)->state(), platform::ui::MenuItem::OffState);
    EXPECT_EQ(menu->popupMenu()->itemAtIndex(1)->state(), platform::ui::MenuItem::OnState);
    menu->menuItemDidSelect(menu->popupMenu()->itemAtIndex(0));
    EXPECT_EQ(picked.budgets, (std::vector<std::shared_ptr<Budget>>{b[0]}));
}

TEST_F(BudgetPickersTest, AccountFormPicksItsBudgetsInTheCheckList)
{
    auto b = makeBudgets(2);
    auto form = CreateAccountWizardPage1ViewController::createWithAccountClass(AccountKind::Cash);
    form->view();
    // A new account form starts with every existing budget chosen, so both are expected before the
    // list is opened.
    ASSERT_EQ(form->accountBudgetsArray().size(), 2u);
    form->tapBudgets();
    BudgetsCheckTableViewController* list = form->openBudgetsList();
    ASSERT_NE(list, nullptr);
    // The list opens with the form's current budgets ticked, so the click on row 1 below unticks
    // b[0].
    EXPECT_EQ(list->checkedBudgetsArray(), b);
    list->tableViewDidSelectRowAtIndexPath(nullptr, IndexPath::indexPathForRow(1));
    // The form takes the ticks when the list closes.
    EXPECT_EQ(form->accountBudgetsArray().size(), 2u);
    // The same button closes the list when it is open, and closing is the moment the form copies
    // the ticks.
    form->tapBudgets();
    EXPECT_EQ(form->openBudgetsList(), nullptr);
    EXPECT_EQ(form->accountBudgetsArray(), (std::vector<std::shared_ptr<Budget>>{b[1]}));
    EXPECT_EQ(form->budgetsButton()->title().trimmed(), QStringLiteral("B01"));
    // Closed from outside (a click elsewhere), the ticks count too.
    form->tapBudgets();
    // One of two budgets is ticked at this point, so the button selects all rather than clearing,
    // and both are expected after the close.
    form->openBudgetsList()->tapSelectAllButton();
    PopoversManager::sharedPopoverManager()->dismissPopover(form->openPopover(), false);
    EXPECT_EQ(form->accountBudgetsArray(), b);
}
