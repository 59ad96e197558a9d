// The fields that open pickers, over a real store: the category list with
// its on-the-fly creation and multi-edit "various" state, the payee and
// description lists that open while typing and never take the keyboard, the
// description history with its delete, and the tags token entry with its
// case-insensitive de-duplication.
#include "FieldsFixture.h"

#include "app/categories/CategoriesFlatCheckViewControllerViewController.h"
#include "app/categories/PayeesSelectViewController.h"
#include "app/categories/TagsCheckViewController.h"
#include "app/transactions/fields/StringHistoryItems.h"
#include "app/transactions/fields/TransactionCategoryField.h"
#include "app/transactions/fields/TransactionPayeeField.h"
#include "app/transactions/fields/TransactionTagsField.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/DataAccessor.h"

namespace {

// Turns a category into the table row to tap. The array index counts category rows alone, so the
// list's first category row is added: index 2 with a first row of 1 gives row 3. The answer is -1
// when the category has no row at the moment, which the tests also use to prove that a category is
// left out.
long rowOf(const CategoriesFlatCheckTableViewController& list, const std::shared_ptr<TLCategory>& c)
{
    // Held by reference and read afresh on each call, because tapping a parent changes the array.
    // A row number taken before an expansion may be stale after it.
    const auto& rows = list.expandedCategoriesArray();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i]->category.lock() == c)
            return list.firstCategoryRow() + long(i);
    return -1;
}

} // namespace

// Adds a small category tree to the fixture: Food with the children Fruit and Bread, and Car
// without children. Tests can thus tap a parent, a child and a top-level leaf.
class PickerFields : public FieldsFixture {
protected:
    void SetUp() override
    {
        FieldsFixture::SetUp();
        food = category(QStringLiteral("Food"));
        fruit = category(QStringLiteral("Fruit"), food);
        bread = category(QStringLiteral("Bread"), food);
        car = category(QStringLiteral("Car"));
        // Runs the event loop briefly, so that work queued by the four creations is done before a
        // test places its first field.
        settle();
    }
    // Opens the list through the button's handler and hands back its table. The check inside is an
    // EXPECT because an ASSERT can't be used in a function that returns a value. Fetch the table
    // again after each opening, as the tests do, and don't keep the old pointer.
    CategoriesFlatCheckTableViewController* openList(TransactionCategoryField* f)
    {
        f->selectCategoriesTapped(f->categoryBtn());
        EXPECT_TRUE(f->isFirstResponder());
        return f->categoriesTable();
    }
    // Puts the text in the search box and calls the change handler by hand, so neither key events
    // nor the keyboard focus matter here. A failing ASSERT leaves this helper alone; the calling
    // test goes on.
    void typeSearch(TransactionCategoryField* f, const QString& text)
    {
        auto* content = qobject_cast<CategoriesFlatCheckViewControllerViewController*>(f->categoriesPopover()->contentViewController());
        ASSERT_NE(content, nullptr);
        content->txtSearch()->setStringValue(text);
        content->controlTextDidChange();
    }
    // Dismisses the list through the shared manager, from outside the field, so the field has to
    // learn of the close by itself. The test of new names depends on this path for its notice and
    // its question.
    void closeList(TransactionCategoryField* f) { PopoversManager::sharedPopoverManager()->dismissPopover(f->categoriesPopover().get(), true); }
    // Stores a history item and also hands it to the recorder. The field asks its delegate for the
    // items, so one that is saved but not in notices.items would not be listed. Saving here leaves
    // the context without pending changes, which the delete test relies on.
    std::shared_ptr<StringHistoryItem> remembered(const QString& text)
    {
        auto item = facade->dataAccessor()->createStringHistoryItem(text, Date::now());
        facade->dataAccessor()->saveData();
        notices.items.push_back(item);
        return item;
    }
    std::shared_ptr<TLCategory> food, fruit, bread, car;
};

// Follows one list from a parent tap, which picks nothing, to a leaf tap, which picks, closes and
// notifies once. It then opens a list for two categories, which single selection could not show.
TEST_F(PickerFields, CategoryListClosesOnALeafInSingleSelectionAndStartsMultiWithTwo)
{
    auto* f = place<TransactionCategoryField>();
    EXPECT_EQ(f->categoryBtn()->title(), LSTR(QStringLiteral("BTN_NONE")));
    EXPECT_EQ(f->categoryType(), 1);
    auto* list = openList(f);
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->multiselect());
    // A parent only expands.
    list->tableViewDidSelectRowAtIndexPath(list->tableView(), IndexPath::indexPathForRow(rowOf(*list, food)));
    EXPECT_TRUE(f->isFirstResponder());
    EXPECT_EQ(notices.didChange, 0);
    // Fruit must have a row now that Food is expanded. It is an ASSERT because the next tap would
    // otherwise aim at row -1.
    ASSERT_GE(rowOf(*list, fruit), 0);
    list->tableViewDidSelectRowAtIndexPath(list->tableView(), IndexPath::indexPathForRow(rowOf(*list, fruit)));
    EXPECT_FALSE(f->isFirstResponder());
    EXPECT_EQ(notices.didChange, 1);
    EXPECT_EQ(f->selectedCategories(), (TransactionCategoryField::CategoryList{fruit}));
    EXPECT_EQ(f->categoryBtn()->title(), QStringLiteral("Fruit"));

    f->setSelectedCategories({fruit, car});
    list = openList(f);
    EXPECT_TRUE(list->multiselect());
    closeList(f);
    // One more notice than after the leaf pick: setting two categories in code and then opening
    // and closing the list untouched add up to a single notice.
    EXPECT_EQ(notices.didChange, 2);
}

// Runs the whole course of a typed name: the close notifies at once, a deferred step then looks at
// the name, and a creation the user agrees to brings the second notice.
TEST_F(PickerFields, ANewNameTypedIsCreatedAfterAskingOrMatchesAnExistingOne)
{
    struct Case {
        const char* name;
        QString typed;
        bool allow;
        bool answerCreate;
        bool asked;
        // Total once the deferred step has run: 1 for the close, plus 1 when a category is created
        // and selected.
        int notices;
        QString expectTitle;  // empty: none
        bool created;
    };
    const std::vector<Case> cases = {
        {"new, created", QStringLiteral("Pets"), true, true, true, 2, QStringLiteral("Pets"), true},
        {"new, cancelled", QStringLiteral("Garden"), true, false, true, 1, LSTR(QStringLiteral("BTN_NONE")), false},
        {"existing in other case", QStringLiteral("  car "), true, false, false, 1, QStringLiteral("Car"), false},
        {"creation off", QStringLiteral("Travel"), false, true, false, 1, LSTR(QStringLiteral("BTN_NONE")), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notices.didChange = 0;
        alerts.clear();
        // Tells the fixture's alert presenter whether to run the alert's action. With false it
        // still records the alert and calls its dismissed handler, which plays the part of Cancel.
        answerWithAction = c.answerCreate;
        auto* f = place<TransactionCategoryField>();
        f->setAllowCreationOfCategoryOnTheGo(c.allow);
        openList(f);
        typeSearch(f, c.typed);
        closeList(f);
        EXPECT_EQ(notices.didChange, 1) << "the close notifies before any question";
        // The step after the close waits on the manual clock, so without this advance no question
        // would be recorded and no category created. Notices are counted before and after it to
        // keep the two stages apart.
        clock->advance(0.25);
        EXPECT_EQ(alerts.contains(QStringLiteral("ALERT_SHOULD_WE_CREATE_CATEGORY")), c.asked);
        EXPECT_EQ(notices.didChange, c.notices);
        EXPECT_EQ(f->categoryBtn()->title(), c.expectTitle);
        // Asks the store itself, with the name trimmed, so a category created behind the field's
        // back would be found. The row with "  car " skips both branches below, since Car was
        // there before the typing.
        auto made = facade->getCategoryUser(user, c.typed.trimmed(), nullptr, 1);
        if (c.created) {
            ASSERT_NE(made, nullptr);
            EXPECT_EQ(f->selectedCategories(), (TransactionCategoryField::CategoryList{made}));
        } else if (!c.expectTitle.startsWith(QLatin1String("Car"))) {
            EXPECT_EQ(made, nullptr);
            EXPECT_TRUE(f->selectedCategories().empty());
        }
        // The next round places its field on the same spot. This one leaves the window at once but
        // is deleted from the event loop, so events still queued for it do no harm.
        f->removeFromSuperview();
        f->deleteLater();
    }
}

TEST_F(PickerFields, VariousCategoriesStayUntilTheUserPicksOne)
{
    auto* f = place<TransactionCategoryField>();
    f->setSelectedCategories({fruit});
    // Switching the various state on empties the selection set just before: Fruit is gone from
    // selectedCategories() and the button shows the various text.
    f->setIsMultiEditVarious(true);
    EXPECT_EQ(f->categoryBtn()->title(), LSTR(QStringLiteral("MULTIEDIT_VARIOUS_TEXT")));
    EXPECT_TRUE(f->selectedCategories().empty());
    auto* list = openList(f);
    EXPECT_TRUE(list->checkedCategoriesArray().empty()) << "opens with nothing ticked";
    closeList(f);
    // Closing the list untouched must not be taken as a choice of no category, or a multi-edit
    // would wipe the differing categories just by a look at the list.
    EXPECT_EQ(f->categoryBtn()->title(), LSTR(QStringLiteral("MULTIEDIT_VARIOUS_TEXT")));
    f->setSelectedCategories({car});
    // The setter ends the various state by itself; the caller doesn't have to switch the flag off.
    EXPECT_FALSE(f->isMultiEditVarious());
    EXPECT_EQ(f->categoryBtn()->title(), QStringLiteral("Car"));
}

TEST_F(PickerFields, AvailableCategoriesNarrowTheListTo300Points)
{
    auto* f = place<TransactionCategoryField>();
    f->setAvailableCategories({car});
    // Giving the available categories turns the restriction on; there is no second call to make.
    // Food is in the store too, so its -1 below comes from the restriction.
    EXPECT_TRUE(f->useOnlyAvailable());
    auto* list = openList(f);
    EXPECT_EQ(rowOf(*list, food), -1);
    EXPECT_GE(rowOf(*list, car), 0);
    EXPECT_EQ(f->categoriesPopover()->popoverWindow()->contentSize().width, 300);
    closeList(f);
}

// --- payee ---------------------------------------------------------------------------------

TEST_F(PickerFields, TypingOpensThePayeeListWhileTheBoxKeepsTheKeyboard)
{
    // Chosen for the filter steps below: "c" fits two of the four names, and "cafe" fits one,
    // provided that the accented letter counts as a plain e.
    for (const char* n : {"Bakery Hansen", "Caf\u00e9 Central", "Cinema City", "Dentist"})
        facade->createPayeeForUser(user, QString::fromUtf8(n));
    settle();
    auto* f = place<TransactionPayeeField>();
    QLineEdit* box = f->payeeTextField()->lineEdit();
    box->setFocus();
    ASSERT_EQ(focused(), box);
    // Real key events go to the line edit, so this also proves that the popover opening on the
    // first letter doesn't take the focus: the letters that follow have to land in the same box.
    type(box, QStringLiteral("c"));
    ASSERT_TRUE(f->isFirstResponder()) << "a letter of some names opens the list";
    EXPECT_EQ(f->filteredItem().size(), 2u);
    EXPECT_EQ(focused(), box) << "the box keeps the keyboard";
    type(box, QStringLiteral("afe"));
    EXPECT_EQ(f->filteredItem().size(), 1u) << "accents ignored";
    auto* list = qobject_cast<PayeesSelectViewController*>(f->payeesSelectPopover()->contentViewController());
    ASSERT_NE(list, nullptr);
    // Down and Return typed in the box pick in the list.
    key(box, Qt::Key_Down);
    key(box, Qt::Key_Return);
    EXPECT_EQ(f->payee(), QString::fromUtf8("Caf\u00e9 Central"));
    // The host gets the pick as a Payee object through transactionDataSelectorField, not through
    // fieldDidChanged.
    ASSERT_EQ(notices.picked.size(), 1u);
    EXPECT_NE(objectAs<Payee>(notices.picked[0]), nullptr);
    EXPECT_FALSE(f->isFirstResponder());
    EXPECT_EQ(notices.didChange, 0) << "typing never reaches fieldDidChanged";

    // No match closes the list; so does clearing; Escape closes it too.
    box->clear();
    type(box, QStringLiteral("d"));
    EXPECT_TRUE(f->isFirstResponder());
    // The box now holds "dqq", which no name contains, so the list that "d" opened for Dentist
    // closes.
    type(box, QStringLiteral("qq"));
    EXPECT_FALSE(f->isFirstResponder());
    // Selects the leftover "dqq" so that the next letters replace it; otherwise the filter would
    // see "dqqci".
    box->selectAll();
    type(box, QStringLiteral("ci"));
    EXPECT_TRUE(f->isFirstResponder());
    key(box, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(f->isFirstResponder());
    // Escape closed the popover without the field asking for it. Giving up the first responder
    // must still succeed afterwards, and the typed "ci" stays as the payee.
    EXPECT_TRUE(f->resignFirstResponder()) << "a stale list is dropped";
    EXPECT_EQ(f->payee(), QStringLiteral("ci"));

    // A quick pick (of the names matching what was typed) sets the name only.
    const QList<QAction*> picks = f->pickActions();
    // The box still holds "ci", and Cinema City is the one name of the four that contains it.
    ASSERT_EQ(picks.size(), 1);
    picks.at(0)->trigger();
    EXPECT_EQ(f->payee(), QStringLiteral("Cinema City"));
    // Still the single pick from the list above: a quick pick puts the name in the box but sends
    // the host no object.
    EXPECT_EQ(notices.picked.size(), 1u);
    f->setPayee(QStringLiteral("   "));
    EXPECT_FALSE(f->isValid());
}

// The field exists before the second payee is created, so this fails if the field goes on using
// the names it knew when it was made.
TEST_F(PickerFields, PayeesAddedLaterAreOffered)
{
    facade->createPayeeForUser(user, QStringLiteral("Aldi"));
    settle();
    auto* f = place<TransactionPayeeField>();
    QLineEdit* box = f->payeeTextField()->lineEdit();
    box->setFocus();
    type(box, QStringLiteral("zoo"));
    EXPECT_TRUE(f->filteredItem().empty());
    facade->createPayeeForUser(user, QStringLiteral("Zoo Shop"));
    settle();
    type(box, QStringLiteral(" "));
    // Text set on a QLineEdit in code doesn't count as an edit by the user in Qt, so the change
    // handler is called by hand right after it.
    box->setText(QStringLiteral("zoo"));
    f->controlTextDidChange();
    EXPECT_EQ(f->filteredItem().size(), 1u);
}

// --- description -----------------------------------------------------------------------

TEST_F(PickerFields, DescriptionHistoryOpensWhileTypingAndPicksWithoutADidChange)
{
    remembered(QStringLiteral("CAF\u00c9 au lait"));
    remembered(QStringLiteral("Coffee beans"));
    remembered(QStringLiteral("Train ticket"));
    auto* f = place<TransactionDescriptionField>();
    QLineEdit* box = f->descriptionField()->lineEdit();
    box->setFocus();
    type(box, QStringLiteral("c"));
    EXPECT_TRUE(f->isFirstResponder());
    EXPECT_EQ(focused(), box);
    // Unlike the payee box, the description box reports typing through fieldDidChanged. A pick
    // from the list goes through the other callback, which is why the count is frozen in "typed"
    // further down.
    EXPECT_EQ(notices.didChange, 1) << "typing notifies";
    StringHistoryItemsController* list = f->historyList();
    ASSERT_NE(list, nullptr);
    // Lower case and no accent find the capitals with an accent.
    type(box, QStringLiteral("afe"));
    ASSERT_EQ(list->stringHistoryItemsTableView()->shownItems().size(), 1u);
    EXPECT_EQ(list->stringHistoryItemsTableView()->shownItems()[0]->string(), QString::fromUtf8("CAF\u00c9 au lait"));
    const int typed = notices.didChange;
    key(box, Qt::Key_Down);
    key(box, Qt::Key_Return);
    EXPECT_EQ(f->text(), QString::fromUtf8("CAF\u00c9 au lait"));
    EXPECT_EQ(notices.picked.size(), 1u);
    EXPECT_EQ(notices.didChange, typed) << "a pick is no did-change";
    EXPECT_FALSE(f->isFirstResponder());
    box->clear();
    f->controlTextDidChange();
    // The recorder would match its items against an empty text too, so it is the field that has to
    // close the list when nothing is typed.
    EXPECT_FALSE(f->isFirstResponder());
    f->setText(QStringLiteral("  "));
    EXPECT_FALSE(f->isValid());
}

// Three separate rules in one field: no list while its appearance is switched off, typed text
// turned into capitals, and an empty history that still opens with one row.
TEST_F(PickerFields, DescriptionListRulesHiddenButtonEmptyHistoryAndCapitals)
{
    remembered(QStringLiteral("Groceries"));
    auto* f = place<TransactionDescriptionField>();
    f->setAllowItemsListAppearing(false);
    QLineEdit* box = f->descriptionField()->lineEdit();
    box->setFocus();
    type(box, QStringLiteral("g"));
    EXPECT_EQ(notices.didChange, 1);
    EXPECT_FALSE(f->isFirstResponder()) << "no history button: no list";
    f->setAllowItemsListAppearing(true);
    box->clear();
    f->setAutoCapitalizeText(true);
    type(box, QStringLiteral("abc"));
    EXPECT_EQ(f->text(), QStringLiteral("ABC"));

    // With no items the delegate answers an empty list. The table then counts one row while
    // shownItems() is empty, so a tap on row 0 must not be used as an index into the items.
    notices.items.clear();
    f->addDescriptionTapped(f->descriptionButton());
    StringHistoryItemsTableView* table = f->historyList()->stringHistoryItemsTableView();
    EXPECT_EQ(table->tableViewNumberOfRowsInSection(table->tableView(), 0), 1);
    EXPECT_TRUE(table->shownItems().empty());
    table->tableViewDidSelectRowAtIndexPath(table->tableView(), IndexPath::indexPathForRow(0));
    EXPECT_TRUE(notices.picked.empty()) << "the placeholder row picks nothing";
}

// The same button press is sent twice. The first brings up the explanation and leaves both items
// in place; the second deletes without another alert.
TEST_F(PickerFields, TheFirstDeleteExplainsTheSecondDeletes)
{
    auto item = remembered(QStringLiteral("Parking"));
    remembered(QStringLiteral("Petrol"));
    auto* f = place<TransactionDescriptionField>();
    f->addDescriptionTapped(f->descriptionButton());
    StringHistoryItemsTableView* table = f->historyList()->stringHistoryItemsTableView();
    ASSERT_EQ(table->shownItems().size(), 2u);
    // A loose button is enough because the handler works from the tag. With the tag 1000 it acts
    // on Parking, the first item remembered.
    Button probe;
    probe.setTag(1000);
    table->didDeleteButton(&probe);
    EXPECT_EQ(alerts, QStringList{QStringLiteral("DELETE_HISTORY_ITEM_ALERT_MESSAGE")});
    EXPECT_EQ(table->shownItems().size(), 2u);
    EXPECT_EQ(item->string(), QStringLiteral("Parking"));
    table->didDeleteButton(&probe);
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_EQ(table->shownItems().size(), 1u);
    // The deleted item loses its text, while the pointer held by the test stays usable. The
    // recorder leaves out items with an empty text, so the item isn't offered again.
    EXPECT_EQ(item->string(), QString());
    EXPECT_FALSE(facade->dataAccessor()->managedObjectContext()->hasChanges()) << "saved";
}

// --- tags -------------------------------------------------------------------------------------

TEST_F(PickerFields, TypedTagsAreSplitAtTheSeparatorAndKeptOnceWithoutRegardToCase)
{
    auto* f = place<TransactionTagsField>();
    EXPECT_EQ(f->tagsTokenField()->tokenizingCharacters(), user->appSettings()->tagsSeparator());
    QLineEdit* box = f->tagsTokenField()->lineEdit();
    box->setFocus();
    // The separator comes from the user's settings, so the test takes its first character from the
    // field instead of writing a comma into the text.
    const QString sep = f->tagsTokenField()->tokenizingCharacters().left(1);
    type(box, QStringLiteral("food") + sep + QStringLiteral("Food") + sep + QStringLiteral("travel"));
    EXPECT_GE(notices.didChange, 1) << "typing notifies";
    // No separator follows "travel", so it is still pending text and has to be committed before
    // the tokens are compared. Of "food" and "Food" the first spelling is the one that stays.
    f->tagsTokenField()->commitPendingText();
    f->removeDuplicatesTokensFromTokenField(f->tagsTokenField());
    EXPECT_EQ(f->tagsNames(), (QStringList{QStringLiteral("food"), QStringLiteral("travel")}));
    EXPECT_TRUE(f->isValid());
    // Tags are optional: a field without a single one is valid, unlike an empty payee or
    // description.
    f->setTagsNames({});
    EXPECT_TRUE(f->isValid());
    // Backspace in an empty box takes the last token back.
    f->setTagsNames({QStringLiteral("a"), QStringLiteral("b")});
    box->setFocus();
    key(box, Qt::Key_Backspace);
    EXPECT_EQ(f->tagsNames(), QStringList{QStringLiteral("a")});
}

TEST_F(PickerFields, TheTagListTicksUnsavedNamesAndSetsWhatIsTickedWhenItCloses)
{
    auto business = facade->createTagForUser(user, QStringLiteral("business"));
    auto kids = facade->createTagForUser(user, QStringLiteral("kids"));
    settle();
    auto* f = place<TransactionTagsField>();
    // One name that no stored tag has, and one that differs from a stored tag in its capital
    // letter alone. The list has to tick the stored tag for the second and keep the first as plain
    // text.
    f->setTagsNames({QStringLiteral("holiday"), QStringLiteral("Business")});
    f->addTagsTouched(f->addTagsBtn());
    ASSERT_TRUE(f->isFirstResponder());
    auto* content = qobject_cast<TagsCheckViewController*>(f->tagsSelectPopover()->contentViewController());
    ASSERT_NE(content, nullptr);
    TagsCheckTableViewController* table = content->tagsCheckTableViewController();
    const auto& ticked = table->checkedTagsArray();
    // The stored tag comes first here although "holiday" was set first, so the order of the ticks
    // isn't the order of the names.
    ASSERT_EQ(ticked.size(), 2u);
    EXPECT_EQ(objectAs<Tag>(ticked[0].stored), business);
    EXPECT_EQ(ticked[1].text, QStringLiteral("holiday")) << "a name not saved stays ticked";
    // Replaces the ticks as a whole, so the entries that should stay are listed again. Nothing
    // reaches the field until the popover closes.
    table->checkTags({ReferenceEntry::storedEntry(business), ReferenceEntry::name(QStringLiteral("holiday")), ReferenceEntry::storedEntry(kids)});
    PopoversManager::sharedPopoverManager()->dismissPopover(f->tagsSelectPopover().get(), true);
    QStringList names = f->tagsNames();
    // Sorted because the test makes no claim about the order in which the close hands the names
    // over. The stored spelling "business" has taken the place of "Business".
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("business"), QStringLiteral("holiday"), QStringLiteral("kids")}));
    // The close gives one notice for the whole set, however many ticks changed.
    EXPECT_EQ(notices.didChange, 1);

    // A quick pick of a tag held in another case adds nothing and notifies nobody.
    f->setTagsNames({QStringLiteral("KIDS")});
    for (QAction* a : f->pickActions())
        if (a->text() == QLatin1String("kids"))
            a->trigger();
    EXPECT_EQ(f->tagsNames(), QStringList{QStringLiteral("KIDS")});
    EXPECT_EQ(notices.didChange, 1);
}
