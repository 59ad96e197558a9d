// The category single-pick list and the category and payee pop-up buttons
// over a real store: the mask with its branches, depth-first order, optional
// entries, indentation, sizes and following the store.
#include "PickerFixture.h"

#include "app/categories/CategoriesFlatTableViewController.h"
#include "app/categories/CategoriesPopUpButton.h"
#include "app/toolkit/CustomPopoverController.h"

namespace {

// One recorder serves the list, the category button and the payee button, so heard keeps their
// reports in order of arrival. The "value:" prefix tells an optional value from a category or
// payee of the same name.
struct Picks : CategoriesFlatTableViewControllerDelegate, CategoriesPopUpButtonDelegate, PayeesSelectViewControllerDelegate {
    QStringList heard;
    void categoryDidSelected(const std::shared_ptr<TLCategory>& c, CategoriesFlatTableViewController*) override { heard << c->name(); }
    void optionalValueDidSelected(const QVariant& v, CategoriesFlatTableViewController*) override { heard << QStringLiteral("value:") + v.toString(); }
    void categoryDidSelected(const std::shared_ptr<TLCategory>& c) override { heard << c->name(); }
    void optionalValueDidSelected(const QVariant& v) override { heard << QStringLiteral("value:") + v.toString(); }
    void payeesSelectViewController(QObject*, const std::shared_ptr<Payee>& p) override { heard << p->name(); }
    void payeesSelectViewControllerDidSelectOptionValue(QObject*, const QVariant& v) override { heard << QStringLiteral("value:") + v.toString(); }
};
// A delegate without the optional-value message.
struct CategoriesOnly : CategoriesPopUpButtonDelegate {
    QStringList heard;
    void categoryDidSelected(const std::shared_ptr<TLCategory>& c) override { heard << c->name(); }
};

QStringList names(const std::vector<std::shared_ptr<TLCategory>>& cats)
{
    QStringList out;
    for (const auto& c : cats)
        out << c->name();
    return out;
}

QStringList menuTitles(const platform::ui::PopUpButton& b)
{
    QStringList out;
    for (long i = 0; i < b.numberOfItems(); ++i)
        out << b.itemAtIndex(i)->title();
    return out;
}

// The tree holds two branches of mixed kind: Home is an expense with an income child, Work an
// income with an expense child. They show whether a mask judges a category alone or together with
// its parent. Changing a name or a parent here shifts the row numbers used by the tests below.
class CategoryPickAndPopUpTest : public PickerFixture {
protected:
    void SetUp() override
    {
        PickerFixture::SetUp();
        home = category(QStringLiteral("Home"));
        rent = category(QStringLiteral("Rent"), home);
        repairs = category(QStringLiteral("Repairs"), home);
        paint = category(QStringLiteral("Paint"), repairs);
        refund = category(QStringLiteral("Deposit back"), home, 2);  // income under expense
        car = category(QStringLiteral("Car"));
        work = category(QStringLiteral("Work"), nullptr, 2);
        bonus = category(QStringLiteral("Bonus"), work, 2);
        lunch = category(QStringLiteral("Lunches"), work, 1);  // expense under income
    }
    std::shared_ptr<TLCategory> home, rent, repairs, paint, refund, car, work, bonus, lunch;
    Picks picks;
};

} // namespace

TEST_F(CategoryPickAndPopUpTest, TheMaskLeavesOutWholeBranchesInDepthFirstOrder)
{
    struct Case {
        int mask;
        QStringList rows;
    };
    // Lunches matches mask 1 but is missing there because its parent Work does not pass; Deposit
    // back is missing from mask 2 because of Home. With every bit set, children of the parent's
    // own kind come first, so Deposit back follows Paint, the last entry of the Repairs branch.
    const Case cases[] = {
        {1, {"Car", "Home", "Rent", "Repairs", "Paint"}},
        {2, {"Work", "Bonus"}},
        {0xffff, {"Car", "Home", "Rent", "Repairs", "Paint", "Deposit back", "Work", "Bonus", "Lunches"}},
    };
    auto list = CategoriesFlatTableViewController::create();
    CategoriesPopUpButton button;
    // The same list and button go through all the masks, so each change must also drop the rows of
    // the mask before.
    for (const Case& c : cases) {
        list->setCategoryTypeMask(c.mask);
        button.setCategoryTypeMask(c.mask);
        EXPECT_EQ(names(list->categoriesArray()), c.rows) << c.mask;
        EXPECT_EQ(menuTitles(button), c.rows) << c.mask;
    }
}

TEST_F(CategoryPickAndPopUpTest, SinglePickListRowsIndentationAndPicks)
{
    auto popover = CategoriesFlatTableViewController::createPopoverWithDelegate(&picks, 1);
    // The cast gives null if the popover holds another controller, and the assertion then ends the
    // test before the pointer is used.
    auto* list = qobject_cast<CategoriesFlatTableViewController*>(popover->controller());
    ASSERT_NE(list, nullptr);
    layOut(list);
    // Row 0 without labels: the first top-level category that passes the mask.
    EXPECT_EQ(labelOf(list->tableView()->cellForRowAtIndex(0)), QStringLiteral("Car"));
    // Optional entries go on top and push the categories down by two: 0 First, 1 Second, 2 Car, 3
    // Home, 4 Rent, 5 Repairs, 6 Paint. That makes the seven rows expected below.
    list->setOptionalValues({QStringLiteral("x"), QStringLiteral("y")}, {QStringLiteral("First"), QStringLiteral("Second")});
    layOut(list);
    EXPECT_EQ(list->tableView()->numberOfRows(), 7);
    clickRow(list, 2);
    EXPECT_EQ(list->selectedCategory(), car);
    // Row 1 is an optional entry, so this click reports its value, y, and not its label, and
    // clears the Car picked just before.
    clickRow(list, 1);
    EXPECT_EQ(list->selectedCategory(), nullptr);
    EXPECT_EQ(picks.heard, (QStringList{"Car", "value:y"}));
    // Children move right by 30 for each level.
    layOut(list);
    struct Indent {
        long row;
        double x;
    };
    // Car is top level and stays at 0, Rent is one level down at 30, Paint two levels down at 60.
    // The optional row 0 is not indented.
    for (const Indent& i : {Indent{2, 0}, Indent{4, 30}, Indent{6, 60}, Indent{0, 0}}) {
        auto* cell = dynamic_cast<TLTableViewCell*>(list->tableView()->cellForRowAtIndex(i.row));
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->indentView()->x(), i.x) << i.row;
    }
    // The list comes into view with nothing picked.
    list->viewWillAppear(false);
    // Rent is picked so that the next appearance has a selection to clear.
    clickRow(list, 4);
    EXPECT_EQ(list->selectedCategory(), rent);
    list->viewWillAppear(false);
    EXPECT_EQ(list->selectedCategory(), nullptr);
}

TEST_F(CategoryPickAndPopUpTest, SinglePickListSizeFromTheRowsBuiltBeforeItsView)
{
    // The shared tree is removed first, so that the sizes depend only on the categories made in
    // this test.
    for (const auto& t : facade->getTopCategories())
        facade->deleteCategory(t);
    // With no rows the height is still 88. Three rows below give 132, which is 44 for each.
    EXPECT_EQ(CategoriesFlatTableViewController::create()->contentSizeForViewInPopover(), (Size{200, 88}));
    category(QStringLiteral("A"));
    category(QStringLiteral("B"));
    category(QStringLiteral("C"));
    // The categories must exist before the mask is set, because that call builds the rows the size
    // is taken from.
    CategoriesFlatTableViewController unloaded;
    unloaded.setCategoryTypeMask(1);  // three rows built before the view loads
    EXPECT_EQ(unloaded.contentSizeForViewInPopover(), (Size{200, 132}));
}

TEST_F(CategoryPickAndPopUpTest, PopUpButtonsReportEntriesAndOptionalValues)
{
    CategoriesPopUpButton button;
    button.setDelegate(&picks);
    button.setCategoryTypeMask(2);
    button.setOptionalValues({QStringLiteral("x"), QStringLiteral("y")}, {QStringLiteral("A"), QStringLiteral("B")});
    // Optional items of the category button come with the next rebuild.
    EXPECT_EQ(menuTitles(button), (QStringList{"Work", "Bonus"}));
    // Setting the same mask again still rebuilds the menu, and this is what brings in A and B.
    button.setCategoryTypeMask(2);
    EXPECT_EQ(menuTitles(button), (QStringList{"Work", "Bonus", "A", "B"}));
    // Index 1 is Bonus; 2 and 3 are A and B, which report their values x and y.
    button.chooseItemAtIndex(1);
    button.chooseItemAtIndex(2);
    button.chooseItemAtIndex(3);
    EXPECT_EQ(picks.heard, (QStringList{"Bonus", "value:x", "value:y"}));
    // Choosing an optional entry also drops the Bonus selected earlier.
    EXPECT_EQ(button.selectedCategory(), nullptr);
    // An item that is not in the button's menu is ignored, so the count stays at three.
    platform::ui::MenuItem stranger(QStringLiteral("Elsewhere"));
    button.menuItemSelected(&stranger);
    EXPECT_EQ(picks.heard.size(), 3);

    CategoriesOnly plain;
    button.setDelegate(&plain);
    button.chooseItemAtIndex(2);  // the delegate has no optional-value message
    EXPECT_TRUE(plain.heard.isEmpty());

    auto a = payee(QStringLiteral("Alpha"));
    auto b = payee(QStringLiteral("Beta"));
    auto c = payee(QStringLiteral("Gamma"));
    PayeesSelectPopUpButton payees;
    payees.setDelegate(&picks);
    // Three payees are already in the store, yet the button stays empty until it is handed an
    // array.
    EXPECT_EQ(payees.numberOfItems(), 0);
    payees.setPayeesArray({c, a, b});
    payees.setOptionalValues({QStringLiteral("x"), QStringLiteral("y")}, {QStringLiteral("A"), QStringLiteral("B")});
    EXPECT_EQ(menuTitles(payees), (QStringList{"Gamma", "Alpha", "Beta", "A", "B"}));  // at once, in the owner's order
    // Cleared because the category button's three reports are still in the list.
    picks.heard.clear();
    payees.chooseItemAtIndex(0);
    // The three payees take indexes 0 to 2, so 3 is the first optional value.
    payees.chooseItemAtIndex(3);
    payees.chooseItemAtIndex(4);
    EXPECT_EQ(picks.heard, (QStringList{"Gamma", "value:x", "value:y"}));
    // A payee deleted from the store leaves the menu.
    facade->deletePayee(a);
    settle();
    // Only Alpha goes; the owner's order and the optional entries at the end are kept.
    EXPECT_EQ(menuTitles(payees), (QStringList{"Gamma", "Beta", "A", "B"}));
}

TEST_F(CategoryPickAndPopUpTest, OpenControlsShowANewCategoryAtItsPlace)
{
    auto list = CategoriesFlatTableViewController::create();
    list->setCategoryTypeMask(1);
    CategoriesPopUpButton button;
    button.setCategoryTypeMask(1);
    // Created after both controls have built their rows, and no mask is set again, so the new
    // entry can reach them only through the change in the store. It belongs under Home ahead of
    // Rent, not at the end where the latest addition would fall.
    auto gutters = category(QStringLiteral("Gutters"), home);
    settle();
    const QStringList expected{"Car", "Home", "Gutters", "Rent", "Repairs", "Paint"};
    EXPECT_EQ(names(list->categoriesArray()), expected);
    EXPECT_EQ(menuTitles(button), expected);
    // The table must follow as well as the array: five expense rows plus Gutters, with no optional
    // entries.
    EXPECT_EQ(list->tableView()->numberOfRows(), 6);
    facade->deleteCategory(gutters);
    settle();
    // Deletion takes the same path back, leaving the rows that were there before Gutters.
    EXPECT_EQ(menuTitles(button), (QStringList{"Car", "Home", "Rent", "Repairs", "Paint"}));
}
