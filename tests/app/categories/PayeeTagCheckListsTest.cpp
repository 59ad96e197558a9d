// The payee and tag check lists over a real store: the rows (letters, ticked
// names not stored), the search (case-blind, accents count), ticking in
// both modes, select all, the keyboard and the popover height.
#include "PickerFixture.h"

#include "app/categories/PayeesCheckViewController.h"
#include "app/categories/TagsCheckViewController.h"
#include "app/toolkit/TLPopoverController.h"

#include <QLineEdit>

namespace {

// Each kind of row gets its own form, so one list comparison covers order, kind and text: a letter
// row reads "[A]", a stored entry its plain name, and a ticked name that is not stored "*garden".
QStringList shown(const ReferenceCheckTableViewController& list)
{
    QStringList out;
    for (const ReferenceEntry& e : list.entries()) {
        if (e.kind == ReferenceEntry::Kind::Letter)
            out << QStringLiteral("[%1]").arg(e.text);
        else if (e.isStored())
            out << list.kind().nameOf(e.stored);
        else
            out << QStringLiteral("*") + e.text;
    }
    return out;
}

// The names come in the order in which the list keeps its ticks, which can differ from the row
// order. No letter form is needed, because letter rows cannot be ticked.
QStringList ticked(const ReferenceCheckTableViewController& list)
{
    QStringList out;
    for (const ReferenceEntry& e : list.checkedEntries())
        out << (e.isStored() ? list.kind().nameOf(e.stored) : QStringLiteral("*") + e.text);
    return out;
}

class PayeeTagCheckListsTest : public PickerFixture {
protected:
    // The base setup runs first, since the payees go into the store it prepares. "bank" and
    // "Bakery" serve the letter case checks, the two Cafe names the accent checks, and "  dentist"
    // shows that a stored name loses its leading spaces.
    void SetUp() override
    {
        PickerFixture::SetUp();
        for (const char* n : {"Bakery", "bank", "Cafe Royal", "Caf\u00e9 Noir", "  dentist", "Apple"})
            payee(QString::fromUtf8(n));
    }
    // Returns the table row, which counts the select-all row at 0, or -1 when the name is not
    // shown. A row may have no entry, hence the null check. Letter rows match neither test, so
    // looking for a payee named "A" would not find the heading.
    long rowOfName(const ReferenceCheckTableViewController& list, const QString& name)
    {
        for (long r = 0; r < list.tableView()->numberOfRows(); ++r) {
            const ReferenceEntry* e = list.entryOfRow(r);
            if (e && e->isStored() && list.kind().nameOf(e->stored) == name)
                return r;
            if (e && e->kind == ReferenceEntry::Kind::Name && e->text == name)
                return r;
        }
        return -1;
    }
};

} // namespace

TEST_F(PayeeTagCheckListsTest, SearchNarrowsWithoutLosingTicks)
{
    auto popover = PayeesCheckViewController::createPopover();
    // The raw pointers taken here belong to objects inside the popover, so the popover has to stay
    // alive until the end of the test.
    auto* content = static_cast<PayeesCheckViewController*>(popover->contentViewController());
    PayeesCheckTableViewController* list = content->payeesCheckTableViewController();
    // Sorting ignores case but not accents: "Cafe Royal" comes before "Café Noir" although N
    // precedes R, because the plain e sorts ahead of the accented one.
    EXPECT_EQ(shown(*list), (QStringList{"[A]", "Apple", "[B]", "Bakery", "bank", "[C]", "Cafe Royal", "Caf\u00e9 Noir", "[D]", "dentist"}));
    // Apple is ticked before any search. Most of the searches hide it, which is how the loop can
    // tell that hidden ticks survive.
    list->checkPayees({user->findPayeeWithName(QStringLiteral("Apple"))});
    QLineEdit* edit = content->txtSearch()->lineEdit();
    struct Case {
        const char* name;
        QString typed;
        QStringList shown;
    };
    const Case cases[] = {
        {"other letter case", QStringLiteral("BA"), {"[B]", "Bakery", "bank"}},
        {"without accent: only the unaccented name", QStringLiteral("cafe"), {"[C]", "Cafe Royal"}},
        {"with accent: only the accented name", QStringLiteral("caf\u00e9"), {"[C]", "Caf\u00e9 Noir"}},
        {"trimmed at both ends", QStringLiteral(" \n den  "), {"[D]", "dentist"}},
        {"white space only shows all", QStringLiteral("   "), {"[A]", "Apple", "[B]", "Bakery", "bank", "[C]", "Cafe Royal", "Caf\u00e9 Noir", "[D]", "dentist"}},
        {"no match: only the select-all row", QStringLiteral("zzz"), {}},
    };
    for (const Case& c : cases) {
        edit->setText(c.typed);
        // QLineEdit emits textEdited only for the user's own typing, not for setText, so the
        // signal is raised by hand to make the search run.
        edit->textEdited(c.typed);
        EXPECT_EQ(shown(*list), c.shown) << c.name;
        // The extra row is the select-all row, which no search removes: "BA" gives [B], Bakery and
        // bank, so 4 rows, and "zzz" gives 1.
        EXPECT_EQ(list->tableView()->numberOfRows(), 1 + long(c.shown.size())) << c.name;
        EXPECT_EQ(ticked(*list), QStringList{"Apple"}) << c.name;  // hidden ticks stay
    }
    // Select all under a search ticks the shown payees only.
    list->setFilterString(QStringLiteral("ba"));
    layOut(list);
    list->selectAllButton()->sendAction();
    EXPECT_EQ(ticked(*list), (QStringList{"Apple", "Bakery", "bank"}));
    list->setFilterString(QString());
    layOut(list);
    // Without the filter 3 of the 6 payees are ticked, so the button must offer to select all
    // again.
    EXPECT_EQ(list->selectAllButton()->title(), LSTR(QStringLiteral("LBL_SELECT_ALL")));
    list->selectAllPayees();
    EXPECT_TRUE(list->isAllPayeesSelected());
    list->deselectAllPayees();
    EXPECT_TRUE(list->checkedPayeesArray().empty());
}

// Clicks go through table rows, so each row is looked up by name just before its click. In the
// unfiltered list row 0 is select-all, row 1 the letter A and row 2 Apple.
TEST_F(PayeeTagCheckListsTest, TicksInBothModesAndLetterRowsDoNothing)
{
    auto list = PayeesCheckTableViewController::create();
    layOut(list.get());
    clickRow(list.get(), rowOfName(*list, QStringLiteral("bank")));
    clickRow(list.get(), rowOfName(*list, QStringLiteral("Apple")));
    clickRow(list.get(), 1);  // the letter row A
    // The ticks keep the order of the clicks, bank before Apple, and not the order of the rows.
    // The later switch to a single tick depends on this.
    EXPECT_EQ(ticked(*list), (QStringList{"bank", "Apple"}));
    layOut(list.get());
    auto* cell = dynamic_cast<ReferenceCheckTableViewCell*>(list->tableView()->cellForRowAtIndex(rowOfName(*list, QStringLiteral("bank"))));
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(cell->isCheckmarkShown());
    EXPECT_FALSE(dynamic_cast<ReferenceCheckTableViewCell*>(list->tableView()->cellForRowAtIndex(1))->isCheckmarkShown());
    clickRow(list.get(), rowOfName(*list, QStringLiteral("bank")));
    EXPECT_EQ(ticked(*list), QStringList{"Apple"});
    // One tick allowed: the oldest stays, a new one replaces it.
    clickRow(list.get(), rowOfName(*list, QStringLiteral("Bakery")));
    // Apple was ticked before Bakery, so it is the one that survives the switch. In this mode a
    // click on another row moves the tick, and a click on the ticked row clears it, so having no
    // tick at all remains possible.
    list->setMultyselect(false);
    EXPECT_EQ(ticked(*list), QStringList{"Apple"});
    layOut(list.get());
    clickRow(list.get(), rowOfName(*list, QStringLiteral("Bakery")));
    EXPECT_EQ(ticked(*list), QStringList{"Bakery"});
    clickRow(list.get(), rowOfName(*list, QStringLiteral("Bakery")));
    EXPECT_TRUE(ticked(*list).isEmpty());
}

// The tag list has no letter rows and puts ticked names that are not stored tags after the stored
// ones.
TEST_F(PayeeTagCheckListsTest, TagListKeepsTickedNamesUntilTheNextRebuild)
{
    auto trip = tag(QStringLiteral("Trip"));
    auto work = tag(QStringLiteral("work"));
    auto list = TagsCheckTableViewController::create();
    list->checkTags({ReferenceEntry::storedEntry(trip), ReferenceEntry::name(QStringLiteral("garden"))});
    EXPECT_EQ(shown(*list), (QStringList{"Trip", "work", "*garden"}));
    EXPECT_TRUE(list->isAllTagsSelected());  // two ticks, two tags: names count too
    layOut(list.get());
    EXPECT_EQ(list->selectAllButton()->title(), LSTR(QStringLiteral("LBL_DESELECT_ALL")));
    clickRow(list.get(), rowOfName(*list, QStringLiteral("garden")));
    EXPECT_EQ(ticked(*list), QStringList{"Trip"});
    EXPECT_EQ(shown(*list), (QStringList{"Trip", "work", "*garden"}));  // until the next rebuild
    // All three names contain an r, "garden" included, so the filter would not hide it. It
    // disappears because setting the filter rebuilds the rows, and an unticked name has nothing
    // left to keep it there.
    list->setFilterString(QStringLiteral("R"));
    EXPECT_EQ(shown(*list), (QStringList{"Trip", "work"}));
    list->setFilterString(QString());
    EXPECT_FALSE(list->tableViewIsGroupRow(1));
    // A ticked name equal to a stored tag in another case adds no row.
    list->checkTags({ReferenceEntry::name(QStringLiteral("WORK"))});
    EXPECT_EQ(shown(*list), (QStringList{"Trip", "work"}));
    // Select all ticks the stored tags and keeps the names.
    list->selectAllTags();
    // The typed name WORK stays ticked next to the stored tag work, so the same word is counted
    // here once as a name and once as a tag.
    EXPECT_EQ(ticked(*list), (QStringList{"*WORK", "Trip", "work"}));
    (void)work;
}

TEST_F(PayeeTagCheckListsTest, KeyboardAndPopoverHeight)
{
    // The 10 rows are 6 payees and the 4 letters A, B, C and D, so the last row is 10.
    auto list = PayeesCheckTableViewController::create();  // 1 select-all + 10 rows
    struct Step {
        const char* key;
        long expected;
    };
    // The keyboard stays within rows 1 to 10: up from row 1 stays there and never reaches the
    // select-all row. Tab keeps an existing selection and picks row 1 only when there is none.
    const Step steps[] = {{"down", 1}, {"up", 1}, {"tab", 1}, {"down", 2}, {"up", 1}, {"down", 2}, {"tab", 2}};
    for (const Step& s : steps) {
        // The QByteArray makes this a comparison of text; comparing two char pointers would
        // compare addresses.
        if (QByteArray(s.key) == "down")
            list->keyPressed_ArrowDown();
        else if (QByteArray(s.key) == "up")
            list->keyPressed_ArrowUp();
        else
            list->keyPressed_TAB();
        EXPECT_EQ(list->selectedKeyboardRow(), s.expected) << s.key;
    }
    list->setSelectedKeyboardRow(-1);
    list->keyPressed_TAB();
    EXPECT_EQ(list->selectedKeyboardRow(), 1);
    list->setSelectedKeyboardRow(9);
    list->keyPressed_ArrowDown();
    list->keyPressed_ArrowDown();
    EXPECT_EQ(list->selectedKeyboardRow(), 10);

    struct Size_ {
        QString filter;
        float height;
    };
    // 11 rows: 25 × 11 + 25 = 300; few rows: at least 200; many: at most 375.
    for (const Size_& c : {Size_{QString(), 307}, Size_{QStringLiteral("ap"), 207}}) {
        list->setFilterString(c.filter);
        EXPECT_EQ(list->currentPopOverHeightSelected(), c.height) << c.filter.toStdString();
    }
    // Ten more payees and their letter M make 22 rows. 25 × 22 + 25 = 575 exceeds the maximum, so
    // the height is cut to 375.
    for (int i = 0; i < 10; ++i)
        payee(QStringLiteral("More %1").arg(i));
    settle();
    list->setFilterString(QString());
    EXPECT_EQ(list->currentPopOverHeightSelected(), 382);
}

// Nothing is called on the list between the store changes and the checks, so it has to refresh by
// itself. The deleted payee takes its tick and its now empty letter A along, and Zebra brings in
// the letter Z.
TEST_F(PayeeTagCheckListsTest, AnOpenListFollowsTheStore)
{
    auto list = PayeesCheckTableViewController::create();
    auto apple = user->findPayeeWithName(QStringLiteral("Apple"));
    list->checkPayees({apple});
    facade->deletePayee(apple);
    payee(QStringLiteral("Zebra"));
    settle();
    EXPECT_EQ(shown(*list), (QStringList{"[B]", "Bakery", "bank", "[C]", "Cafe Royal", "Caf\u00e9 Noir", "[D]", "dentist", "[Z]", "Zebra"}));
    EXPECT_TRUE(list->checkedPayeesArray().empty());
}
