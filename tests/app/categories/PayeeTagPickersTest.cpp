// The payee picker and its tag twin over a real store: the list build with
// letter rows, filtering (case and accents ignored, decomposed and ligature
// spellings), option rows, the keyboard quirks, sizes and the choices.
#include "PickerFixture.h"

#include "app/categories/PayeesSelectViewController.h"
#include "app/categories/TagsSelectViewController.h"

namespace {

// Writes every callback into one list as "kind:text", so a test checks which callback ran, with
// what, and in which order. An empty list proves that nothing was reported.
struct Opener : PayeesSelectViewControllerDelegate, TagsSelectViewControllerDelegate {
    QStringList heard;
    void payeesSelectViewController(QObject*, const std::shared_ptr<Payee>& p) override { heard << QStringLiteral("payee:") + p->name(); }
    void payeesSelectViewControllerDidSelectAdditionalPayeeName(QObject*, const QString& n) override { heard << QStringLiteral("name:") + n; }
    void payeesSelectViewControllerDidSelectOptionValue(QObject*, const QVariant& v) override { heard << QStringLiteral("option:") + v.toString(); }
    void tagsSelectViewController(QObject*, const std::shared_ptr<Tag>& t) override { heard << QStringLiteral("tag:") + t->name(); }
    void tagsSelectViewControllerDidSelectAdditionalTagName(QObject*, const QString& n) override { heard << QStringLiteral("name:") + n; }
};

// The entries as text: letters in brackets, stored entries plain, names not
// stored with a star, the placeholder as "()".
QStringList shown(const ReferenceSelectTableViewController& list)
{
    QStringList out;
    // entries() holds no option rows. With an option set, table row n is therefore entry n - 1,
    // and a caller comparing row numbers has to add the options itself.
    for (const ReferenceEntry& e : list.entries()) {
        switch (e.kind) {
        case ReferenceEntry::Kind::Letter: out << QStringLiteral("[%1]").arg(e.text); break;
        // The name is read through the list's own kind, which lets this one helper serve both
        // payees and tags.
        case ReferenceEntry::Kind::Stored: out << list.kind().nameOf(e.stored); break;
        case ReferenceEntry::Kind::Name: out << QStringLiteral("*") + e.text; break;
        case ReferenceEntry::Kind::Placeholder: out << QStringLiteral("()"); break;
        }
    }
    return out;
}

class PayeeTagPickersTest : public PickerFixture {
protected:
    std::shared_ptr<TLPopoverController> payeePicker(const QStringList& names = {})
    {
        return PayeesSelectViewController::createPopoverWithDelegate(&opener, user->payeesSortedArray(), names);
    }
    // The cast is unchecked, so the popover must come from PayeesSelectViewController. The result
    // is a plain pointer: keep the popover in a local for as long as the content is used.
    static PayeesSelectViewController* contentOf(const std::shared_ptr<TLPopoverController>& p)
    {
        return static_cast<PayeesSelectViewController*>(p->contentViewController());
    }
    // Handed to the pickers by address. As a fixture member it outlives the popovers held in the
    // test bodies, and each test starts with an empty record.
    Opener opener;
};

} // namespace

TEST_F(PayeeTagPickersTest, LetterRowsNamesNotStoredAndThePlaceholder)
{
    payee(QStringLiteral("Bakery"));
    payee(QStringLiteral("apple store"));
    payee(QStringLiteral("Caf\u00e9 Noir"));
    auto spaced = payee(QStringLiteral("Zoo"));
    facade->updatePayee(spaced, QStringLiteral("zoo"));
    // Each name probes one rule. The leading spaces of "  banks" are kept in the text but ignored
    // for its place, so it lands under [B] after bakery. A name of spaces only has no letter to go
    // by and gets the row "[ ]".
    auto p = payeePicker({QStringLiteral("bakery"), QStringLiteral("Bakery"), QStringLiteral("  banks"), QStringLiteral("   "),
                          QStringLiteral("1st Street")});
    auto* list = contentOf(p)->payeesTableViewController();
    // "bakery" differs in case only and shows twice; "Bakery" equals the payee and goes.
    EXPECT_EQ(shown(*list), (QStringList{"[ ]", "*   ", "[1]", "*1st Street", "[A]", "apple store", "[B]", "Bakery", "*bakery", "*  banks",
                                         "[C]", "Caf\u00e9 Noir", "[Z]", "zoo"}));
    // The gaps follow the group sizes: [B] at row 6 holds three entries (7, 8 and 9), so [C] comes
    // at 10, while groups of one entry put the next letter two rows on.
    EXPECT_EQ(list->payeesGroupsIndexes(), (std::set<long>{0, 2, 4, 6, 10, 12}));
    EXPECT_TRUE(list->tableViewIsGroupRow(0));
    EXPECT_FALSE(list->tableViewIsGroupRow(1));
    EXPECT_EQ(list->identifierForRow(0), QStringLiteral("kCellIdentifierPayeeGroup"));
    // Row 1 is a name that is not stored, yet it uses the ordinary name cell; only letter rows
    // have an identifier of their own.
    EXPECT_EQ(list->identifierForRow(1), QStringLiteral("kCellIdentifierPayeeName"));

    // The tag twin lists the same way, without letters.
    tag(QStringLiteral("work"));
    tag(QStringLiteral("Holiday"));
    auto tp = TagsSelectViewController::createPopoverWithDelegate(&opener, user->tagsArray(), {QStringLiteral("trip")});
    auto* tags = static_cast<TagsSelectViewController*>(tp->contentViewController())->tagsTableViewController();
    EXPECT_EQ(shown(*tags), (QStringList{"Holiday", "work", "*trip"}));
    EXPECT_TRUE(tags->tagsGroupsIndexes().empty());
    EXPECT_EQ(tags->identifierForRow(0), QStringLiteral("kCellIdentifierTagName"));

    // Nothing to show: one empty row that reports nothing.
    auto empty = PayeesSelectViewController::createPopoverWithDelegate(&opener, {}, {});
    auto* none = contentOf(empty)->payeesTableViewController();
    EXPECT_EQ(shown(*none), QStringList{"()"});
    none->didSelectPayeeAtRow(0);
    // Enter acts on the keyboard row, so the placeholder has to be made that row first; otherwise
    // the silence would only show that no row was chosen.
    none->setSelectedKeyboardRow(0);
    none->keyPressed_Enter();
    EXPECT_TRUE(opener.heard.isEmpty());
}

TEST_F(PayeeTagPickersTest, FilterIgnoresCaseAndAccentsAndKeepsOptionRows)
{
    payee(QStringLiteral("Caf\u00e9 Noir"));
    // Here the accent is a separate combining character after a plain E, whereas the payee above
    // has it in one character. Both must be found by the same filter, and the row must still show
    // the spelling as stored.
    payee(QStringLiteral("Le CAFE\u0301 ROYAL"));  // written decomposed
    payee(QStringLiteral("\ufb01ne wines"));     // the fi ligature
    payee(QStringLiteral("Office supplies"));
    auto p = payeePicker({QStringLiteral("caf\u00e9 corner")});
    PayeesSelectViewController* content = contentOf(p);
    // The two lists run in parallel: the value "new" is what the delegate hears, the label is what
    // the row shows.
    content->setOptionalValues({QStringLiteral("new")}, {QStringLiteral("New payee…")});
    auto* list = content->payeesTableViewController();
    struct Case {
        const char* name;
        QString filter;
        QStringList shown;
    };
    // All cases run in turn on the same list. The empty filter comes after the one that matches
    // nothing, which shows that each filter starts from the full list and not from the last
    // result. Matches may begin inside a word: "fi" finds "Office".
    const Case cases[] = {
        {"no accent finds both spellings", QStringLiteral("cafe"), {"[C]", "Caf\u00e9 Noir", "*caf\u00e9 corner", "[L]", "Le CAFE\u0301 ROYAL"}},
        {"an accented filter too", QStringLiteral("CAF\u00c9 n"), {"[C]", "Caf\u00e9 Noir"}},
        {"f and i find the ligature", QStringLiteral("fi"), {"[O]", "Office supplies", "[\ufb01]", "\ufb01ne wines"}},
        {"nothing", QStringLiteral("zzz"), {"()"}},
        {"empty filter shows all", QString(),
         {"[C]", "Caf\u00e9 Noir", "*caf\u00e9 corner", "[L]", "Le CAFE\u0301 ROYAL", "[O]", "Office supplies", "[\ufb01]", "\ufb01ne wines"}},
    };
    for (const Case& c : cases) {
        content->setFilterString(c.filter);
        EXPECT_EQ(shown(*list), c.shown) << c.name;
        EXPECT_EQ(list->optionalLabelsArray(), QStringList{"New payee…"}) << c.name;
        // The option row is counted on top of the entries even when nothing matches: "zzz" gives 1
        // + 1 = 2 rows, the option and the placeholder.
        EXPECT_EQ(list->tableViewNumberOfRowsInSection(list->tableView(), 0), 1 + long(c.shown.size())) << c.name;
    }
    content->setFilterString(QStringLiteral("zzz"));
    // Row 0 is the option and the placeholder sits at row 1, so the option can still be chosen
    // when the filter finds nothing.
    list->didSelectPayeeAtRow(0);
    EXPECT_EQ(opener.heard, QStringList{"option:new"});
}

TEST_F(PayeeTagPickersTest, KeyboardStepsOverOneRowThatIsNoPayee)
{
    payee(QStringLiteral("Apple"));
    payee(QStringLiteral("Avocado"));
    payee(QStringLiteral("Bank"));
    auto p = payeePicker({QStringLiteral("Bzz")});
    auto* list = contentOf(p)->payeesTableViewController();
    // rows: 0 [A], 1 Apple, 2 Avocado, 3 [B], 4 Bank, 5 *Bzz
    struct Step {
        bool down;
        long expected;
    };
    // Each step starts where the last one ended, so their order matters. Down from 2 meets [B] at
    // 3 and goes one further, to 4; down from 4 meets the name at 5 and ends at 6, past the last
    // row. Up from 1 meets [A] at 0 and ends at -1, no row.
    const Step steps[] = {{true, 1}, {true, 2}, {true, 4}, {true, 6}, {false, 4}, {false, 2}, {false, 1}, {false, -1}};
    for (const Step& s : steps) {
        s.down ? list->keyPressed_ArrowDown() : list->keyPressed_ArrowUp();
        EXPECT_EQ(list->selectedKeyboardRow(), s.expected) << (s.down ? "down" : "up");
    }
    list->keyPressed_Enter();  // no keyboard row
    list->setSelectedKeyboardRow(5);
    list->keyPressed_ArrowDown();  // onto the trailing name, then one past it
    EXPECT_EQ(list->selectedKeyboardRow(), 6);
    // Row 6 lies beyond the six rows 0 to 5, so Enter must cope with an index that has no entry
    // and report nothing.
    list->keyPressed_Enter();
    EXPECT_TRUE(opener.heard.isEmpty());
    list->setSelectedKeyboardRow(0);
    list->keyPressed_ArrowDown();
    list->keyPressed_Enter();
    EXPECT_EQ(opener.heard, QStringList{"payee:Apple"});
    // The highlight is on the payee row only.
    layOut(list);
    // Moves from Apple at 1 to Avocado at 2. The layout comes before the key so that row 2 already
    // has a view to be marked.
    list->keyPressed_ArrowDown();
    auto* cell = dynamic_cast<TLTableViewCell*>(list->tableView()->cellForRowAtIndex(2));
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(cell->showsKeyboardHighlight());
}

TEST_F(PayeeTagPickersTest, ClicksAndTitleButtonsReportTheirEntry)
{
    payee(QStringLiteral("Apple"));
    auto p = payeePicker({QStringLiteral("Acme")});
    PayeesSelectViewController* content = contentOf(p);
    content->setOptionalValues({QStringLiteral("skip")}, {QStringLiteral("Skip")});
    auto* list = content->payeesTableViewController();
    layOut(list);
    // rows: 0 Skip, 1 [A], 2 Apple, 3 *Acme
    clickRow(list, 2);
    // layOut reloads the table, so row views are fetched after it and not kept from before.
    layOut(list);
    auto* nameCell = dynamic_cast<PayeesSelectTableViewCell*>(list->tableView()->cellForRowAtIndex(3));
    ASSERT_NE(nameCell, nullptr);
    EXPECT_FALSE(nameCell->titleButton()->hidden());
    EXPECT_EQ(nameCell->titleButton()->tag(), 1003);
    // Fires the button's action directly, without a mouse event; the button must report the same
    // entry as its row. It shows on names not stored and is hidden on payee rows.
    nameCell->titleButton()->sendAction();
    auto* optionCell = dynamic_cast<PayeesSelectTableViewCell*>(list->tableView()->cellForRowAtIndex(0));
    ASSERT_NE(optionCell, nullptr);
    optionCell->titleButton()->sendAction();
    clickRow(list, 1);  // a letter row gives nothing
    EXPECT_EQ(opener.heard, (QStringList{"payee:Apple", "name:Acme", "option:skip"}));
    layOut(list);
    auto* payeeCell = dynamic_cast<PayeesSelectTableViewCell*>(list->tableView()->cellForRowAtIndex(2));
    ASSERT_NE(payeeCell, nullptr);
    EXPECT_TRUE(payeeCell->titleButton()->hidden());
    EXPECT_EQ(labelOf(payeeCell), QStringLiteral("Apple"));
    EXPECT_EQ(labelOf(list->tableView()->cellForRowAtIndex(1)), QStringLiteral("A"));
}

TEST_F(PayeeTagPickersTest, SizeFollowsTheCreationLists)
{
    struct Case {
        int payees, names;
        float height;
    };
    // The expected heights fit 25 × n + 7: 32 for n = 1, 107 for n = 4 (3 payees and 1 name), 382
    // for n = 15. No entries still get the height of one, and 22 are held at 15.
    for (const Case c : {Case{0, 0, 32}, Case{3, 1, 107}, Case{20, 2, 382}}) {
        // The cases share one store, so payees left by the case before would be counted in this
        // one.
        for (const auto& p : user->payeesSortedArray())
            facade->deletePayee(p);
        for (int i = 0; i < c.payees; ++i)
            payee(QStringLiteral("Payee %1").arg(i));
        QStringList names;
        for (int i = 0; i < c.names; ++i)
            names << QStringLiteral("Payee %1").arg(i);  // equal to stored names: still counted
        auto p = payeePicker(names);
        EXPECT_EQ(contentOf(p)->contentSizeForViewInPopover(), (Size{300, c.height})) << c.payees;
    }
    EXPECT_EQ(PayeesSelectViewController::create()->contentSizeForViewInPopover(), (Size{300, 32}));
}

TEST_F(PayeeTagPickersTest, AnOpenPickerFollowsRenamesAndDeletions)
{
    auto apple = payee(QStringLiteral("Apple"));
    auto bank = payee(QStringLiteral("Bank"));
    auto p = payeePicker();
    PayeesSelectViewController* content = contentOf(p);
    // Set before the changes, so that the rename has to be run through the active filter: Apple
    // does not match "pear", Pear tree does.
    content->setFilterString(QStringLiteral("pear"));
    EXPECT_EQ(shown(*content->payeesTableViewController()), QStringList{"()"});
    facade->updatePayee(apple, QStringLiteral("Pear tree"));
    facade->deletePayee(bank);
    settle();
    EXPECT_EQ(shown(*content->payeesTableViewController()), (QStringList{"[P]", "Pear tree"}));
    // Clearing the filter shows that the full list was updated too: Bank does not come back.
    content->setFilterString(QString());
    EXPECT_EQ(shown(*content->payeesTableViewController()), (QStringList{"[P]", "Pear tree"}));
}
