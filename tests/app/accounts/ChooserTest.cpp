// The account chooser: its rows (special, option, group and account rows),
// their heights and the popover height, the keyboard's bounds, the
// click-once rule, single and multiple selection, select-all, the
// multi-account switch, and the two collapsed flags of a group.
#include "AccountsFixture.h"

#include "app/toolkit/TLPopoverController.h"

namespace {

// Drives the account list through its own calls and compares its rows as short strings, such as
// A:Alpha for an account and G:Bank for a group. A test fills the fixture's store, builds a list,
// acts on it and reads back rows, heights or checked accounts. Clicks go through the click helper,
// and PickRecorder notes what the delegate hears together with the accounts checked at that
// moment. Groups are shared between lists, so a flag stored by one list shows in the rows of
// another.
struct PickRecorder : TLAccountsTableViewControllerDelegate {
    QStringList picked;
    QStringList checkedWhenHeard;
    QVariantList options;
    void accountsTableViewControllerAccountDidSelected(TLAccountsTableViewController* list, const std::shared_ptr<TLAccount>& a) override
    {
        picked << a->name();
        checkedWhenHeard = AccountsFixture::names(list->selectedAccounts());
    }
    void accountsTableViewControllerDidSelectOptionValue(TLAccountsTableViewController*, const QVariant& v) override { options << v; }
};

// A click as the table delivers it: the selection first, then the action.
void click(TLAccountsTableViewController& list, long row)
{
    // A row that is already selected is not selected again, so a second click on it reaches the
    // list through singleClick alone. The test of the further click depends on this.
    if (!list.tableView()->isRowSelected(row))
        list.tableView()->selectRowIndexes({row}, false);
    list.singleClick(row);
}

} // namespace

class Chooser : public AccountsFixture {};

TEST_F(Chooser, RowsListUngroupedAccountsFirstThenEachGroupWithItsAccounts)
{
    auto bank = group(QStringLiteral("Bank"));
    auto cards = group(QStringLiteral("Cards"));
    auto empty = group(QStringLiteral("Empty"));
    cash(QStringLiteral("Wallet"));
    cash(QStringLiteral("Alpha"), bank);
    cash(QStringLiteral("Beta"), bank);
    cash(QStringLiteral("Visa"), cards);
    auto gone = group(QStringLiteral("Gone"));
    cash(QStringLiteral("Orphan"), gone);
    // Deleting the group leaves its account in the store without a group. Orphan therefore belongs
    // to the ungrouped rows, and it is expected above Wallet although it was made later.
    facade->deleteAccountGroup(gone);

    TLAccountsTableViewController list;
    EXPECT_EQ(rowTexts(list), (QStringList{"A:Orphan", "A:Wallet", "G:Bank", "A:Alpha", "A:Beta", "G:Cards", "A:Visa", "G:Empty"}));

    cards->setIsCollapsed(true);
    EXPECT_EQ(rowTexts(list), (QStringList{"A:Orphan", "A:Wallet", "G:Bank", "A:Alpha", "A:Beta", "G:Cards", "G:Empty"}))
        << "the stored flag collapses the group in every list outside popovers";
    // The five are Wallet, Alpha, Beta, Visa and Orphan. Group rows do not count, and Visa does
    // although its row has just disappeared.
    EXPECT_EQ(list.model().count(), 5) << "accounts of a collapsed group stay among the represented accounts";
    (void)empty;
}

TEST_F(Chooser, SetAccountsKeepsEveryGroupRowAndUnchecksAccountsLeftOut)
{
    auto bank = group(QStringLiteral("Bank"));
    auto a = cash(QStringLiteral("Alpha"), bank);
    auto b = cash(QStringLiteral("Beta"), bank);
    auto w = cash(QStringLiteral("Wallet"));
    TLAccountsTableViewController list;
    // Multi-selection lets two accounts be checked at once and also adds the SA row, which moves
    // the other rows down by one.
    list.setAccountsMultiselectAllowed(true);
    list.checkAccounts({a, w});
    list.setAccounts({w});
    EXPECT_EQ(rowTexts(list), (QStringList{"SA", "A:Wallet", "G:Bank"}));
    EXPECT_EQ(names(list.selectedAccounts()), QStringList{"Wallet"});
    layOut(list);
    // SA is row 0 and Wallet row 1, so Bank is row 2.
    auto* groupCell = dynamic_cast<TLGroupTableViewCell*>(list.tableView()->cellForRowAtIndex(2));
    ASSERT_NE(groupCell, nullptr);
    EXPECT_FALSE(groupCell->bottomImage()->hidden()) << "the connector follows the group's own accounts, not the listed ones";
    (void)b;
}

TEST_F(Chooser, PopoverHeightCountsRowsZeroThroughN)
{
    struct Case {
        const char* name;
        bool selectAll;
        // Index of the last row to be shown, not a number of rows.
        long n;
        float height;
    };
    // Without select-all the height is (n + 1) * 34: n = 5 gives 6 * 34 = 204, and n = 20 would
    // give 714 but stops at 442, which is 13 rows. The select-all row takes 30 instead of 34, so n
    // = 1 gives 30 + 34 = 64, and it raises the cap by the same 30 to 472.
    const Case cases[] = {
        {"negative", false, -1, 0},       {"one row", false, 0, 34},           {"five", false, 5, 204},
        {"capped", false, 20, 442},       {"select-all raises the cap", true, 20, 472},
        {"select-all row is 30 high", true, 1, 64},
    };
    for (const Case& c : cases) {
        TLAccountsTableViewController list;
        list.setAccountsMultiselectAllowed(c.selectAll);
        list.updateSize(c.n);
        EXPECT_FLOAT_EQ(list.currentPopOverHeightSelected(), c.height) << c.name;
        EXPECT_DOUBLE_EQ(list.view()->height(), double(c.height)) << c.name;
    }
}

TEST_F(Chooser, KeyboardStaysBelowTheSpecialRowsAndWraps)
{
    cash(QStringLiteral("Alpha"));
    cash(QStringLiteral("Beta"));
    TLAccountsTableViewController list;
    list.setAccountsMultiselectAllowed(true);
    // The switch row needs at least two accounts, which Alpha and Beta provide.
    list.setShowMultiSelectSwitchView(true);
    list.reloadData();
    ASSERT_EQ(rowTexts(list), (QStringList{"S", "SA", "A:Alpha", "A:Beta"}));
    EXPECT_EQ(list.firstKeyboardRow(), 2);

    struct Step {
        const char* key;
        long row;
    };
    // The keyboard moves between rows 2 and 3 only. With no keyboard row yet, up takes the last
    // row, 3. Up from 2 wraps to 3 and down from 3 wraps to 2. Tab keeps a keyboard row that is
    // already set, so the last step stays at 2.
    const Step steps[] = {{"up", 3}, {"up", 2}, {"up", 3}, {"down", 2}, {"down", 3}, {"down", 2}, {"tab", 2}};
    for (const Step& s : steps) {
        const QString k = QString::fromLatin1(s.key);
        if (k == QLatin1String("up"))
            list.keyPressed_ArrowUp();
        else if (k == QLatin1String("down"))
            list.keyPressed_ArrowDown();
        else
            list.keyPressed_TAB();
        EXPECT_EQ(list.selectedKeyboardRow(), s.row) << s.key;
    }

    // Neither multi-selection nor the switch is on in this list, so no special rows stand above
    // the accounts and the first keyboard row is 0.
    TLAccountsTableViewController fresh;
    fresh.keyPressed_TAB();
    EXPECT_EQ(fresh.selectedKeyboardRow(), 0) << "Tab without a keyboard row takes the first keyboard row";
}

TEST_F(Chooser, SingleSelectionUnchecksTheFirstBeforeTheDelegateHearsTheSecond)
{
    cash(QStringLiteral("Alpha"));
    cash(QStringLiteral("Beta"));
    TLAccountsTableViewController list;
    PickRecorder picks;
    list.setDelegate(&picks);
    layOut(list);
    click(list, 0);
    click(list, 1);
    EXPECT_EQ(picks.picked, (QStringList{"Alpha", "Beta"}));
    // The record is replaced at each pick, so it shows the state during the second call. If Alpha
    // lost its mark only after that call, both names would stand here.
    EXPECT_EQ(picks.checkedWhenHeard, QStringList{"Beta"});

    // A further click on the selected row toggles its mark without telling anyone.
    click(list, 1);
    EXPECT_EQ(picks.picked.size(), 2);
    EXPECT_TRUE(names(list.selectedAccounts()).isEmpty());
    EXPECT_EQ(list.selectedKeyboardRow(), 1) << "the picked row becomes the keyboard row";
}

TEST_F(Chooser, SelectAllTogglesEveryListedAccountAndItsTitle)
{
    auto bank = group(QStringLiteral("Bank"));
    cash(QStringLiteral("Alpha"), bank);
    cash(QStringLiteral("Beta"));
    // Alpha has no row from here on, so select-all cannot work from the visible rows alone.
    bank->setIsCollapsed(true);
    TLAccountsTableViewController list;
    list.setAccountsMultiselectAllowed(true);
    list.reloadData();
    layOut(list);
    ASSERT_NE(list.selectAllButton(), nullptr);
    EXPECT_EQ(list.selectAllButton()->title(), LSTR(QStringLiteral("LBL_SELECT_ALL")));
    list.tapSelectAllButton();
    EXPECT_EQ(names(list.selectedAccounts()), (QStringList{"Alpha", "Beta"})) << "collapsed groups' accounts count too";
    // The title names what the next tap will do, so it changes as soon as every account is
    // checked.
    EXPECT_EQ(list.selectAllButton()->title(), LSTR(QStringLiteral("LBL_DESELECT_ALL")));
    list.tapSelectAllButton();
    EXPECT_TRUE(names(list.selectedAccounts()).isEmpty());
    EXPECT_EQ(list.selectAllButton()->title(), LSTR(QStringLiteral("LBL_SELECT_ALL")));
}

TEST_F(Chooser, TheSwitchAllowsSeveralAndOffKeepsTheFirstByName)
{
    // Zeta is made first and is also checked first, so only the order by name can leave Alpha.
    auto z = cash(QStringLiteral("Zeta"));
    auto a = cash(QStringLiteral("Alpha"));
    TLAccountsTableViewController list;
    list.setShowMultiSelectSwitchView(true);
    list.reloadData();
    list.multiSelectSwitchChanged(true);
    EXPECT_TRUE(list.accountsMultiselectAllowed());
    EXPECT_FALSE(list.showSelectAllButton()) << "no select-all row while the switch row shows";
    list.checkAccounts({z, a});
    list.multiSelectSwitchChanged(false);
    EXPECT_EQ(names(list.selectedAccounts()), QStringList{"Alpha"});

    // An empty set has no first account to keep, and turning the switch off must not pick one.
    list.checkAccounts({});
    list.multiSelectSwitchChanged(false);
    EXPECT_TRUE(names(list.selectedAccounts()).isEmpty()) << "nothing checked stays nothing checked";
}

TEST_F(Chooser, TheSwitchRowNeedsTwoAccounts)
{
    cash(QStringLiteral("Only"));
    TLAccountsTableViewController list;
    list.setShowMultiSelectSwitchView(true);
    list.reloadData();
    // The getter reads false although true was set: with a single account the reload withdraws the
    // request.
    EXPECT_FALSE(list.showMultiSelectSwitchView());
    EXPECT_EQ(rowTexts(list), QStringList{"A:Only"});
}

TEST_F(Chooser, OptionRowsComeBeforeTheAccountsAndReportTheirValue)
{
    cash(QStringLiteral("Alpha"));
    // The count is static and is used up by the next list that is built, so it has to be set
    // before the constructor runs. With one account the first height is 4 * 34 = 136 with the two
    // extras, and 2 * 34 = 68 for the list built after it.
    TLAccountsTableViewController::setExtraCellsCount(2);
    TLAccountsTableViewController list;
    EXPECT_FLOAT_EQ(list.currentPopOverHeightSelected(), 4 * 34.0f) << "the first height counts the extra rows";
    PickRecorder picks;
    list.setDelegate(&picks);
    // Values and titles belong together by position, so the row titled Seven reports the number 7.
    list.setOptionalValues({QStringLiteral("all"), 7}, {QStringLiteral("All accounts"), QStringLiteral("Seven")});
    // Options are checked by title, not by value.
    list.checkOptions({QStringLiteral("Seven")});
    EXPECT_EQ(rowTexts(list), (QStringList{"O:0", "O:1", "A:Alpha"}));
    layOut(list);
    click(list, 1);
    EXPECT_EQ(picks.options, QVariantList{7});
    layOut(list);
    auto* cell = dynamic_cast<TLAccountsTableViewCell*>(list.tableView()->cellForRowAtIndex(1));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->textLabel()->stringValue(), QStringLiteral("Seven"));
    EXPECT_TRUE(cell->isCheckmarkShown());
    EXPECT_FALSE(cell->isIconShown()) << "an option row has neither icon nor status dot";
    EXPECT_TRUE(cell->statusImage()->hidden());

    TLAccountsTableViewController next;
    EXPECT_FLOAT_EQ(next.currentPopOverHeightSelected(), 2 * 34.0f) << "the extra-rows count is used once";
}

TEST_F(Chooser, AClickOnAGroupRowCollapsesItThroughTheStoredFlag)
{
    auto bank = group(QStringLiteral("Bank"));
    cash(QStringLiteral("Alpha"), bank);
    cash(QStringLiteral("Beta"), bank);
    TLAccountsTableViewController list, other;
    layOut(list);
    click(list, 0);
    EXPECT_TRUE(bank->isCollapsed());
    EXPECT_EQ(rowTexts(list), QStringList{"G:Bank"});
    EXPECT_EQ(rowTexts(other), QStringList{"G:Bank"}) << "every list outside popovers follows the event";
    // No reload or layout call stands between the click and this check, so the table must have
    // taken up the new row count by itself.
    EXPECT_EQ(list.tableView()->numberOfRows(), 1);
    click(list, 0);
    EXPECT_FALSE(bank->isCollapsed());
    EXPECT_EQ(rowTexts(list), (QStringList{"G:Bank", "A:Alpha", "A:Beta"}));
    EXPECT_EQ(list.tableView()->numberOfRows(), 3);
}

TEST_F(Chooser, InAPopoverOnlyTheTemporaryFlagChanges)
{
    auto bank = group(QStringLiteral("Bank"));
    cash(QStringLiteral("Alpha"), bank);
    TLAccountsTableViewController sideBarLike;
    // The view enters the window before the reload, so that the rows are built while the list
    // counts as being in a popover.
    auto inPopover = [](TLAccountsTableViewController& list, TLPopoverWindow& window) {
        window.setContentView(list.view());
        list.reloadData();
    };
    {
        TLPopoverWindow window({0, 0, 300, 300});
        TLAccountsTableViewController chooser;
        inPopover(chooser, window);
        ASSERT_TRUE(chooser.isInPopoverWindow());
        click(chooser, 0);
        EXPECT_EQ(rowTexts(chooser), QStringList{"G:Bank"});
        EXPECT_TRUE(bank->temporaryCollapsed());
        EXPECT_FALSE(bank->isCollapsed()) << "nothing is stored";
        // The view leaves both the window and its Qt parent before the two objects go, because a
        // Qt parent deletes its children.
        chooser.view()->removeFromSuperview();
        chooser.view()->setParent(nullptr);
    }
    // This list is outside a popover and goes by the stored flag, which the click left off, so
    // Alpha still has its row.
    EXPECT_EQ(rowTexts(sideBarLike), (QStringList{"G:Bank", "A:Alpha"}));
    TLPopoverWindow window({0, 0, 300, 300});
    // A new chooser in a new window shares only the group with the first one, so the collapsed
    // state can have come only from the group's temporary flag.
    TLAccountsTableViewController next;
    inPopover(next, window);
    EXPECT_EQ(rowTexts(next), QStringList{"G:Bank"}) << "the next chooser opens with the group still collapsed";
    next.view()->removeFromSuperview();
    next.view()->setParent(nullptr);
}
