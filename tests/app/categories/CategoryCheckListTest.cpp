// The category check list and its search popover over a real store: what a
// search shows, the tick rules of each choice mode, the special rows, the
// keyboard, the popover sizes, the expand buttons and following the store.
#include "PickerFixture.h"

#include "app/categories/CategoriesFlatCheckViewControllerViewController.h"
#include "app/toolkit/PopoversManager.h"
#include "platform/ui/SearchField.h"

#include <QLineEdit>

namespace {

// A null entry in picked is a real report, meaning that no category is chosen, so tests check both
// the count and the value.
struct Recorder : CategoriesFlatCheckTableViewControllerDelegate {
    std::vector<ObjectPtr> picked;
    QVariantList values;
    int clicks = 0;
    void categoryDidSelected(const ObjectPtr& c) override { picked.push_back(c); }
    void optionalValueDidSelected(const QVariant& v) override { values.push_back(v); }
    void clickReceived() override { ++clicks; }
};

// Builds one small category tree in the store for each test. The lists a test makes through
// makeList all report to the same recorder, so its entries add up across them.
class CategoryCheckListTest : public PickerFixture {
protected:
    void SetUp() override
    {
        PickerFixture::SetUp();
        // Three levels under Food: Café and Groceries, with Fruit inside Groceries. CAFÉ Bar
        // shares a word with Café but sits at the top level, so one search can hit both levels.
        food = category(QStringLiteral("Food"));
        cafe = category(QStringLiteral("Caf\u00e9"), food);
        groceries = category(QStringLiteral("Groceries"), food);
        fruit = category(QStringLiteral("Fruit"), groceries);
        bar = category(QStringLiteral("CAF\u00c9 Bar"));
        transport = category(QStringLiteral("Transport"));
        fuel = category(QStringLiteral("Fuel"), transport);
        parking = category(QStringLiteral("Parking"), transport);
        // Type 2 while the mask set below is 1, so this category must stay out of the lists unless
        // a test changes the mask.
        salary = category(QStringLiteral("Salary"), nullptr, 2);
        // The mask belongs to the class and outlives a list, so it is set again before each test.
        // A list made later starts with the value in force at that moment.
        CategoriesFlatCheckTableViewController::setClassCategoryTypeMask(1);
    }
    std::unique_ptr<CategoriesFlatCheckTableViewController> makeList()
    {
        auto list = CategoriesFlatCheckTableViewController::create();
        list->setDelegate(&recorder);
        layOut(list.get());
        return list;
    }
    // Reads the category rows currently showing, top to bottom, without the special rows before
    // and after them. The row's link to its category is weak, and one that no longer resolves
    // shows up as a question mark.
    static QStringList rowNames(const CategoriesFlatCheckTableViewController& list)
    {
        QStringList out;
        for (const auto& r : list.expandedCategoriesArray()) {
            const CategoryInterface* c = pickers::categoryOf(r->category.lock());
            out << (c ? c->name() : QStringLiteral("?"));
        }
        return out;
    }
    // Keeps the order of the ticked array, which need not be the order of the rows. Expected
    // values therefore depend on the order in which a test ticks.
    static QStringList checkedNames(const CategoriesFlatCheckTableViewController& list)
    {
        QStringList out;
        for (const auto& c : list.checkedCategoriesArray())
            out << pickers::categoryOf(c)->name();
        return out;
    }
    // Turns a category into a table row by adding the number of special rows before the first
    // category. With firstCategoryRow at 3, the second category is row 4. A category that is
    // hidden in a closed branch gives -1.
    long rowOf(const CategoriesFlatCheckTableViewController& list, const std::shared_ptr<TLCategory>& c)
    {
        const auto& rows = list.expandedCategoriesArray();
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i]->category.lock() == c)
                return list.firstCategoryRow() + long(i);
        }
        return -1;
    }
    // Lays the table out first so that the cell fetched belongs to the rows as they are now. The
    // result is null when the row gives no cell of this type.
    CategoriesFlatCheckTableViewCell* cellOf(CategoriesFlatCheckTableViewController& list, const std::shared_ptr<TLCategory>& c)
    {
        layOut(&list);
        return dynamic_cast<CategoriesFlatCheckTableViewCell*>(list.tableView()->cellForRowAtIndex(rowOf(list, c)));
    }
    // Returns void because the ASSERT macros need it. A failed one leaves this helper but not the
    // calling test, which goes on with the branch unopened.
    void pressExpand(CategoriesFlatCheckTableViewController& list, const std::shared_ptr<TLCategory>& c)
    {
        auto* cell = cellOf(list, c);
        ASSERT_NE(cell, nullptr);
        cell->btnExpand()->sendAction();
    }

    Recorder recorder;
    std::shared_ptr<TLCategory> food, cafe, groceries, fruit, bar, transport, fuel, parking, salary;
};

} // namespace

TEST_F(CategoryCheckListTest, ASearchShowsTheBranchesThatLeadToAMatch)
{
    struct Case {
        const char* name;
        QString search;
        QStringList rows;
        bool createRow;
    };
    // The create row disappears for "transport", the full name of a top-level category, but stays
    // for "cafe", which equals a subcategory's name. A branch shown for a match below it, such as
    // Food for "fruit", leaves out the siblings that miss, here Café.
    const Case cases[] = {
        {"no search: top level, collapsed", QString(), {"CAF\u00c9 Bar", "Food", "Transport"}, false},
        {"case and accents ignored", QStringLiteral("cafe"), {"CAF\u00c9 Bar", "Food", "Caf\u00e9"}, true},
        {"decomposed spelling", QStringLiteral("CAFE\u0301"), {"CAF\u00c9 Bar", "Food", "Caf\u00e9"}, true},
        {"a top-level name shows all its children", QStringLiteral("transport"), {"Transport", "Fuel", "Parking"}, false},
        {"a subcategory only", QStringLiteral("fruit"), {"Food", "Groceries", "Fruit"}, true},
        // Under a matching top, a grandchild whose own and parent's names miss is left out.
        {"leaf far from the match", QStringLiteral("foo"), {"Food", "Caf\u00e9", "Groceries"}, true},
        {"an income category is not offered", QStringLiteral("salary"), {}, true},
        {"nothing matches", QStringLiteral("zzz"), {}, true},
    };
    auto list = makeList();
    // One list runs through the searches in turn, so rows or open branches left over from one
    // search would show up in the next.
    for (const Case& c : cases) {
        list->doSearch(c.search);
        EXPECT_EQ(rowNames(*list), c.rows) << c.name;
        EXPECT_EQ(list->showsCreateRow(), c.createRow) << c.name;
        // The table holds the special rows, the categories and perhaps the create row. For "cafe"
        // that is 1 + 3 + 1 = 5.
        EXPECT_EQ(list->tableView()->numberOfRows(), list->firstCategoryRow() + long(c.rows.size()) + (c.createRow ? 1 : 0)) << c.name;
    }
}

TEST_F(CategoryCheckListTest, TickRulesOfEachChoiceMode)
{
    {
        SCOPED_TRACE("several, parents not choosable: a leaf unticks its ancestors");
        auto list = makeList();
        list->setMultiselect(true);
        list->checkCategories({food, groceries});
        // Groceries has a row to press because its tick opened Food above it. Its own branch is
        // still closed, and Fruit needs a row before it can be clicked.
        pressExpand(*list, groceries);
        clickRow(list.get(), rowOf(*list, fruit));
        EXPECT_EQ(checkedNames(*list), QStringList{"Fruit"});
    }
    {
        SCOPED_TRACE("several: a leaf that neither it nor an ancestor matches stays unticked");
        auto list = makeList();
        list->setMultiselect(true);
        pressExpand(*list, food);
        pressExpand(*list, groceries);
        ASSERT_GE(rowOf(*list, fruit), 0);
        // Sets the text without running a search. doSearch would filter the rows, and there would
        // be no Fruit row left to click under "zzz".
        list->setCurrentSearchString(QStringLiteral("zzz"));
        clickRow(list.get(), rowOf(*list, fruit));
        EXPECT_TRUE(list->checkedCategoriesArray().empty());
        list->setCurrentSearchString(QStringLiteral("GRO"));  // an ancestor matches
        clickRow(list.get(), rowOf(*list, fruit));
        EXPECT_EQ(checkedNames(*list), QStringList{"Fruit"});
    }
    {
        SCOPED_TRACE("several, parents choosable: a parent ticks its whole branch");
        auto list = makeList();
        list->setIsParentCategoriesSelectable(true);
        list->setMultiselect(true);
        clickRow(list.get(), rowOf(*list, food));
        // The whole depth is ticked, down to Fruit two levels below, although Food is still closed
        // and none of those rows is on screen.
        EXPECT_EQ(checkedNames(*list), (QStringList{"Food", "Caf\u00e9", "Groceries", "Fruit"}));
        pressExpand(*list, food);
        ASSERT_NE(cellOf(*list, cafe), nullptr);
        EXPECT_TRUE(cellOf(*list, cafe)->isCheckmarkShown());
        EXPECT_FALSE(cellOf(*list, food)->isCheckmarkShown());  // rows with subcategories show none
        // A branch holding a ticked category does not collapse.
        const size_t before = list->expandedCategoriesArray().size();
        pressExpand(*list, food);
        EXPECT_EQ(list->expandedCategoriesArray().size(), before);
        // The recorder is shared by the blocks of this test, so this also covers the two before
        // it. The next block's count of 2 relies on starting from nothing here.
        EXPECT_TRUE(recorder.picked.empty());  // several ticks report nothing
    }
    {
        SCOPED_TRACE("one: choosing the ticked category again unticks it and reports none");
        auto list = makeList();
        clickRow(list.get(), rowOf(*list, bar));
        clickRow(list.get(), rowOf(*list, bar));
        ASSERT_EQ(recorder.picked.size(), 2u);
        EXPECT_EQ(recorder.picked[0], ObjectPtr(bar));
        EXPECT_EQ(recorder.picked[1], nullptr);
        EXPECT_TRUE(list->checkedCategoriesArray().empty());
        // A parent row opens instead of being chosen.
        clickRow(list.get(), rowOf(*list, transport));
        EXPECT_EQ(rowNames(*list), (QStringList{"CAF\u00c9 Bar", "Food", "Transport", "Fuel", "Parking"}));
        // Opening Transport must leave the count at the two reports from CAFÉ Bar.
        EXPECT_EQ(recorder.picked.size(), 2u);
    }
    {
        SCOPED_TRACE("one tick kept of three; a category of another type is dropped");
        auto list = makeList();
        list->setMultiselect(true);
        // Four go in and three stay: Salary has type 2 and the list's mask is 1. The others keep
        // the order given here, not row order.
        list->checkCategories({fuel, cafe, salary, parking});
        EXPECT_EQ(checkedNames(*list), (QStringList{"Fuel", "Caf\u00e9", "Parking"}));
        // Leaving multiple choice keeps the first ticked entry. Fuel was given first, although
        // Café comes higher up in the list.
        list->setMultiselect(false);
        EXPECT_EQ(checkedNames(*list), QStringList{"Fuel"});
        // The ancestors of a ticked category open on the next load.
        EXPECT_EQ(rowNames(*list), (QStringList{"CAF\u00c9 Bar", "Food", "Transport", "Fuel", "Parking"}));
    }
}

TEST_F(CategoryCheckListTest, ReportModeOffersTheUncategorisedEntry)
{
    for (int mask : {1, 2}) {
        SCOPED_TRACE(mask);
        CategoriesFlatCheckTableViewController::setClassCategoryTypeMask(mask);
        auto list = CategoriesFlatCheckTableViewController::create();
        list->setCategoriesReportMode(true);
        list->setCheckNoneCategory(true);
        // An empty selection together with the none flag ends as one tick, on an entry that stands
        // for transactions without a category.
        list->checkCategories({});
        layOut(list.get());
        ASSERT_EQ(list->checkedCategoriesArray().size(), 1u);
        const ObjectPtr pseudo = list->checkedCategoriesArray().front();
        // The entry is a pseudo category with a type of its own, neither 1 nor 2, so it is not
        // mistaken for a category of the list's own type.
        EXPECT_EQ(pickers::categoryOf(pseudo)->type(), 65535);
        EXPECT_EQ(list->expandedCategoriesArray().back()->category.lock(), pseudo);
        auto* cell = dynamic_cast<CategoriesFlatCheckTableViewCell*>(
            list->tableView()->cellForRowAtIndex(list->firstCategoryRow() + long(list->expandedCategoriesArray().size()) - 1));
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(labelOf(cell), LSTR(QStringLiteral("LBL_UNCAT_TRANSACTIONS")));
        // The icon is drawn green for income lists only.
        const QColor middle = cell->imageView()->image().pixelColor(10, 20);
        // Comparing two truth values checks both directions: mask 2 must give a clearly green
        // pixel and mask 1 must not.
        EXPECT_EQ(middle.green() > middle.red() + 40, mask == 2) << middle.name().toStdString();
    }
}

TEST_F(CategoryCheckListTest, OptionalRowsSelectAllAndTheCreateRow)
{
    auto list = makeList();
    // The two lists run in parallel, values first and titles second. The null value is a valid
    // choice with its own row.
    list->setOptionalValues({QVariant(), QStringLiteral("none")}, {LSTR(QStringLiteral("LBL_NO_PARENT")), QStringLiteral("None")});
    layOut(list.get());
    // Row 0 is the invisible one and the two optional rows are 1 and 2, so categories start at 3.
    // Clicking row 2 below must therefore report the second value.
    EXPECT_EQ(list->firstCategoryRow(), 3);
    EXPECT_EQ(labelOf(list->tableView()->cellForRowAtIndex(2)), QStringLiteral("None"));
    clickRow(list.get(), 2);
    EXPECT_EQ(recorder.values, QVariantList{QStringLiteral("none")});
    EXPECT_FALSE(list->tableView()->isEnabled());  // the host closes the popover

    // With an optional row the create row makes and reports the category.
    auto picker = makeList();
    picker->setOptionalValues({QVariant()}, {QStringLiteral("No parent")});
    picker->doSearch(QStringLiteral("Pets"));
    layOut(picker.get());
    ASSERT_TRUE(picker->showsCreateRow());
    // The create row is the last of the table, after any category rows, so it is found from the
    // row count.
    const long createRow = picker->tableView()->numberOfRows() - 1;
    EXPECT_EQ(labelOf(picker->tableView()->cellForRowAtIndex(createRow)),
              fillPlaceholders(LSTR(QStringLiteral("LBL_CREATE_CATEGORY_A")), {QStringLiteral("Pets")}));
    clickRow(picker.get(), createRow);
    // Read back from the store by type and name: the click must have saved a category of the
    // list's type, not just reported one.
    auto pets = facade->getCategoryWithType(1, QStringLiteral("Pets"));
    ASSERT_NE(pets, nullptr);
    ASSERT_FALSE(recorder.picked.empty());
    EXPECT_EQ(recorder.picked.back(), ObjectPtr(pets));

    // Select all ticks the leaves and turns the button into deselect all.
    auto all = makeList();
    all->setMultiselect(true);
    layOut(all.get());
    ASSERT_TRUE(all->showSelectAllButton());
    ASSERT_NE(all->selectAllButton(), nullptr);
    EXPECT_EQ(all->selectAllButton()->title(), LSTR(QStringLiteral("LBL_SELECT_ALL")));
    all->selectAllButton()->sendAction();
    EXPECT_TRUE(all->isAllCategoriesSelected());
    // Food, Groceries and Transport have subcategories and are left out, as is Salary with its
    // other type. Pets is here because the create row above added it to the same store.
    EXPECT_EQ(checkedNames(*all), (QStringList{"CAF\u00c9 Bar", "Caf\u00e9", "Fruit", "Pets", "Fuel", "Parking"}));
    EXPECT_EQ(all->selectAllButton()->title(), LSTR(QStringLiteral("LBL_DESELECT_ALL")));
    all->selectAllButton()->sendAction();
    EXPECT_TRUE(all->checkedCategoriesArray().empty());
}

TEST_F(CategoryCheckListTest, KeyboardStepsAndTabLeavesThenWraps)
{
    auto list = makeList();  // rows: 0 invisible, 1 CAFÉ Bar, 2 Food, 3 Transport
    struct Step {
        const char* key;
        long expected;
    };
    // The arrows stop at rows 1 and 3 and never reach the invisible row 0. Tab goes one further,
    // to 4, which is past the last row and means the list has been left; the next Tab comes back
    // to 1.
    const Step steps[] = {{"down", 1}, {"down", 2}, {"down", 3}, {"down", 3}, {"up", 2}, {"up", 1}, {"up", 1},
                          {"tab", 2},  {"tab", 3},  {"tab", 4},  {"tab", 1}};
    for (const Step& s : steps) {
        if (QByteArray(s.key) == "down")
            list->keyPressed_ArrowDown();
        else if (QByteArray(s.key) == "up")
            list->keyPressed_ArrowUp();
        else
            list->keyPressed_TAB();
        EXPECT_EQ(list->selectedKeyboardRow(), s.expected) << s.key;
    }
    // Past the end Return reports none; on a row it chooses it.
    list->keyPressed_TAB();
    list->keyPressed_TAB();
    list->keyPressed_TAB();
    // Three Tabs from row 1 pass 2 and 3 and end at 4, where no category is.
    EXPECT_EQ(list->selectedKeyboardRow(), 4);
    list->keyPressed_Enter();
    ASSERT_EQ(recorder.picked.size(), 1u);
    EXPECT_EQ(recorder.picked[0], nullptr);
    list->setSelectedKeyboardRow(1);
    list->keyPressed_Enter();
    EXPECT_EQ(recorder.picked.back(), ObjectPtr(bar));
    // No marked row at all is treated like the place past the end: Return reports none.
    list->setSelectedKeyboardRow(-1);
    list->keyPressed_Enter();
    EXPECT_EQ(recorder.picked.back(), nullptr);
    // The highlight follows the keyboard row.
    list->setSelectedKeyboardRow(0);
    list->keyPressed_ArrowDown();
    // The cell is read after a new layout, so that it shows the keyboard row as it is after the
    // key press.
    layOut(list.get());
    auto* highlighted = dynamic_cast<TLTableViewCell*>(list->tableView()->cellForRowAtIndex(1));
    ASSERT_NE(highlighted, nullptr);
    EXPECT_TRUE(highlighted->showsKeyboardHighlight());

    // With the select-all row (row 1) the keyboard starts below it.
    auto multi = makeList();
    multi->setMultiselect(true);
    multi->keyPressed_ArrowDown();
    EXPECT_EQ(multi->selectedKeyboardRow(), 2);
    multi->keyPressed_ArrowUp();
    EXPECT_EQ(multi->selectedKeyboardRow(), 2);
    multi->keyPressed_ArrowDown();
    // In the single-choice list above, Tab moved on from a marked row. Here the same key must
    // leave the mark at 3.
    multi->keyPressed_TAB();
    EXPECT_EQ(multi->selectedKeyboardRow(), 3);  // Tab does nothing once a row is marked
}

TEST_F(CategoryCheckListTest, PopoverHeightFollowsTheRows)
{
    struct Case {
        int tops;
        float height;
    };
    for (const Case c : {Case{2, 207}, Case{20, 382}}) {
        // Clears the top-level categories first, both those of the fixture and those of the
        // previous case, so that the row count is the case's own number.
        for (const auto& t : facade->getTopCategories())
            facade->deleteCategory(t);
        for (int i = 0; i < c.tops; ++i)
            category(QStringLiteral("Top %1").arg(i, 2, 10, QLatin1Char('0')));
        auto list = CategoriesFlatCheckTableViewController::create();
        // The height is asked for without any layout, so it has to come from the rows and not from
        // a drawn table. Ten times the rows gives 382 against 207, far from ten times the height.
        EXPECT_EQ(list->contentSizeForViewInPopover().height, c.height) << c.tops;
        EXPECT_EQ(list->currentPopOverHeightSelected(), c.height - 22) << c.tops;
    }
}

TEST_F(CategoryCheckListTest, ExpandButtonsNeverActOnAnotherRow)
{
    auto list = makeList();  // CAFÉ Bar, Food, Transport
    auto* transportCell = cellOf(*list, transport);
    ASSERT_NE(transportCell, nullptr);
    TLImageButton* staleButton = transportCell->btnExpand();
    // pressExpand lays the table out before it presses and not afterwards. Transport's button
    // therefore still carries its old place when it is pressed next, while Café has moved into
    // that place.
    pressExpand(*list, food);  // two rows come in above Transport
    // Until its row view is placed again the old button answers nothing,
    // instead of opening the record now at its old number (Café).
    staleButton->sendAction();
    EXPECT_EQ(rowNames(*list), (QStringList{"CAF\u00c9 Bar", "Food", "Caf\u00e9", "Groceries", "Transport"}));
    EXPECT_FALSE(list->expandedCategoriesArray()[2]->isExpanded);
    // A tag outside the rows does nothing.
    Button stray;
    // None of these tags belongs to one of the five rows. The size check after the loop would
    // notice a branch opened by mistake.
    for (long tag : {1000L + 99, 5L, -1L}) {
        stray.setTag(tag);
        list->doExpandCategory(&stray);
    }
    EXPECT_EQ(list->expandedCategoriesArray().size(), 5u);
    // Placed again, the button of Transport opens Transport.
    pressExpand(*list, transport);
    EXPECT_EQ(rowNames(*list), (QStringList{"CAF\u00c9 Bar", "Food", "Caf\u00e9", "Groceries", "Transport", "Fuel", "Parking"}));
    // Runs the event loop for a while, so that timed work from the expansions can end before the
    // collapse changes the rows again.
    testsupport::spinFor(600ms);
    // Collapsing takes the branch out again.
    pressExpand(*list, food);
    EXPECT_EQ(rowNames(*list), (QStringList{"CAF\u00c9 Bar", "Food", "Transport", "Fuel", "Parking"}));
    EXPECT_TRUE(recorder.picked.empty());
}

TEST_F(CategoryCheckListTest, ShownOnlyModeShowsTheRestrictedTreeOpen)
{
    auto list = makeList();
    // Food and Groceries were not asked for but appear as the path to Fruit. Café and Parking stay
    // out, and the branches are open without a press.
    list->showOnlyCategories({fruit, fuel, transport});
    EXPECT_EQ(rowNames(*list), (QStringList{"Food", "Groceries", "Fruit", "Transport", "Fuel"}));
    // Containers are shown but cannot be chosen.
    EXPECT_FALSE(list->tableViewShouldSelectRow(list->tableView(), rowOf(*list, food)));
    EXPECT_TRUE(list->tableViewShouldSelectRow(list->tableView(), rowOf(*list, fuel)));
    // Asking whether a row may be selected is itself what reports a click to the delegate, since
    // nothing in this test clicks a row.
    EXPECT_GT(recorder.clicks, 0);
    // Five rows give the same height that two rows do in the test above, so a short list does not
    // shrink row by row.
    EXPECT_EQ(list->currentPopOverHeightSelected(), 207 - 22);
}

TEST_F(CategoryCheckListTest, AnOpenListFollowsTheStore)
{
    auto list = makeList();
    list->doSearch(QStringLiteral("fu"));
    EXPECT_EQ(rowNames(*list), (QStringList{"Transport", "Fuel"}));
    auto fun = category(QStringLiteral("Fun"), transport);
    category(QStringLiteral("Aaa"));
    facade->deleteCategory(parking);
    // The three store changes reach the list once pending work has run. Until then the old rows
    // may still be showing.
    settle();
    // The search stays in force through the update: Fun matches "fu" and comes in, while Aaa does
    // not and waits until the search is cleared.
    EXPECT_EQ(rowNames(*list), (QStringList{"Transport", "Fuel", "Fun"}));
    // Transport was open because of the search, not through a tick or a press, so clearing the
    // text closes it again.
    list->doSearch(QString());
    EXPECT_EQ(rowNames(*list), (QStringList{"Aaa", "CAF\u00c9 Bar", "Food", "Transport"}));
}

TEST_F(CategoryCheckListTest, SearchPopoverTypesSearchesAndStepsTheList)
{
    CategoriesFlatCheckTableViewController::setClassCategoryTypeMask(2);
    Recorder host;
    auto popover = CategoriesFlatCheckViewControllerViewController::createPopoverWithDelegate(&host);
    // The class mask goes back to 1 while the popover is open, so the checks below can tell a
    // value taken at creation from one read later.
    CategoriesFlatCheckTableViewController::setClassCategoryTypeMask(1);
    auto* content = static_cast<CategoriesFlatCheckViewControllerViewController*>(popover->contentViewController());
    CategoriesFlatCheckTableViewController* list = content->getCurrenTableViewController();
    EXPECT_EQ(list->categoryTypeMask(), 2);  // taken when the popover was made
    EXPECT_EQ(rowNames(*list), QStringList{"Salary"});
    EXPECT_EQ(content->contentSizeForViewInPopover().width, 300);
    EXPECT_EQ(content->contentSizeForViewInPopover().height, list->currentPopOverHeightSelected());

    // Changes this one list to the other type; with the mask left at 2, the search for "food"
    // would have nothing to find.
    list->setCategoryTypeMask(1);
    QLineEdit* edit = content->txtSearch()->lineEdit();
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    // The characters arrive one by one as key events, so the search runs through the partial texts
    // as well. The spaces around the word must not reach the search string.
    for (const QChar ch : QStringLiteral("  food  "))
        key(edit, Qt::Key_unknown, QString(ch));
    EXPECT_EQ(list->currentSearchString(), QStringLiteral("food"));
    EXPECT_EQ(rowNames(*list), (QStringList{"Food", "Caf\u00e9", "Groceries"}));
    // The arrows and Tab step the list and leave the text alone.
    key(edit, Qt::Key_Down);
    EXPECT_EQ(list->selectedKeyboardRow(), 1);
    key(edit, Qt::Key_Tab);
    EXPECT_EQ(list->selectedKeyboardRow(), 2);
    key(edit, Qt::Key_Up);
    EXPECT_EQ(list->selectedKeyboardRow(), 1);
    EXPECT_EQ(edit->text(), QStringLiteral("  food  "));
    // 8 is the end of the text: two spaces, four letters, two spaces. The three keys must not have
    // moved the cursor.
    EXPECT_EQ(edit->cursorPosition(), 8);
    // A single-choice untick reaches the host as none.
    layOut(list);
    clickRow(list, rowOf(*list, cafe));
    clickRow(list, rowOf(*list, cafe));
    // The first click on Café reports it and the second reports none, so the host hears about
    // both.
    ASSERT_EQ(host.picked.size(), 2u);
    EXPECT_EQ(host.picked[1], nullptr);
    // Clearing the field shows the whole list again, the ticked one's branch open.
    clickRow(list, rowOf(*list, cafe));
    // Selecting everything lets one Backspace empty the field, spaces included.
    edit->selectAll();
    key(edit, Qt::Key_Backspace);
    EXPECT_EQ(list->currentSearchString(), QString());
    // Food is open because Café was ticked again just before. Groceries and Transport hold no tick
    // and are closed.
    EXPECT_EQ(rowNames(*list), (QStringList{"CAF\u00c9 Bar", "Food", "Caf\u00e9", "Groceries", "Transport"}));
}
