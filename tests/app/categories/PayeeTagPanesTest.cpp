// The payees and tags panes over the real facade: letter rows, the tag list's
// order, multi-row deletes that skip letter rows and ask first (also from
// the edit sheet), and the sheet's validation: empty, taken ignoring case,
// a change of letter case alone, and the tag separator.
#include "CategoryPanesFixture.h"
#include "app/categories/ReferenceRearrangeSettingsViewController.h"
#include "core/model/AppSettings.h"

namespace {

// The tests drive one pane class for both payees and tags; the kind passed to create decides the
// rows, the alerts and the name rules. An edit goes through the sheet that the pane opens.
class PayeeTagPanesTest : public CategoryPanesFixture {
protected:
    static QStringList shown(ReferenceRearrangeSettingsViewController& pane)
    {
        QStringList out;
        // An entry that is not stored can only be a letter heading in these panes, so two forms
        // are enough here.
        for (const ReferenceEntry& r : pane.rows())
            out << (r.isStored() ? pane.kind().entries.nameOf(r.stored) : QStringLiteral("[%1]").arg(r.text));
        return out;
    }
    static long rowOf(ReferenceRearrangeSettingsViewController& pane, const QString& text)
    {
        return long(shown(pane).indexOf(text));
    }
};

// The payees "apple" and "avocado" share the heading A despite their lower case. Tags sort without
// regard to case as well, but get no headings.
TEST_F(PayeeTagPanesTest, PayeesSitUnderLetterRowsAndTagsAreFlat)
{
    payee(QStringLiteral("apple"));
    payee(QStringLiteral("Banana"));
    payee(QStringLiteral("avocado"));
    tag(QStringLiteral("zeta"));
    tag(QStringLiteral("Alpha"));
    tag(QStringLiteral("beta"));
    settle();
    auto payees = ReferenceRearrangeSettingsViewController::create(ReferencePaneKind::payees());
    EXPECT_EQ(shown(*payees), QStringList({"[A]", "apple", "avocado", "[B]", "Banana"}));
    auto tags = ReferenceRearrangeSettingsViewController::create(ReferencePaneKind::tags());
    EXPECT_EQ(shown(*tags), QStringList({"Alpha", "beta", "zeta"}));

    // A letter row is never chosen; Edit and Delete follow the choice.
    platform::ui::TableView* t = payees->tableView();
    // Row 0 is the heading [A] and row 1 is apple, so the first can be refused and the second
    // chosen.
    EXPECT_FALSE(payees->tableViewShouldSelectRow(t, 0));
    t->selectRowIndexes({1}, false);
    EXPECT_TRUE(payees->editButton()->isEnabled());
    EXPECT_TRUE(payees->deleteButton()->isEnabled());

    // A payee made elsewhere joins the list.
    payee(QStringLiteral("Cherry"));
    settle();
    // The first five rows were compared above. Skipping them leaves the new payee and the heading
    // that it brings along.
    EXPECT_EQ(shown(*payees).mid(5), QStringList({"[C]", "Cherry"}));
}

TEST_F(PayeeTagPanesTest, DeletesAskFirstSkipLetterRowsAndCountOnlyEntries)
{
    auto apple = payee(QStringLiteral("apple")), avocado = payee(QStringLiteral("avocado")), banana = payee(QStringLiteral("Banana"));
    auto spent = expense({}, {});
    // The transaction names its payee as text, and this links it to the existing "apple". That
    // link is what the deletion has to undo later.
    facade->editWithdrawTransaction(spent, account, QStringLiteral("x"), QStringLiteral("apple"), QStringLiteral("USD"), 1.0, 5, 5, QString(),
                                    0, Date::now(), {}, {}, QString(), {}, QString(), {}, QString());
    settle();
    auto pane = ReferenceRearrangeSettingsViewController::create(ReferencePaneKind::payees());
    platform::ui::TableView* t = pane->tableView();
    // The selection holds two headings and two payees. The question must therefore speak of 2
    // entries, not 4, and Banana must survive although its heading B is selected.
    t->selectRowIndexes({0, 1, 2, 3}, false);  // A, apple, avocado, B
    answers = {0};
    pane->tapDelete();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.last(), fillPlaceholders(LSTR(QStringLiteral("LBL_DELETE_MULTIPLE_PAYEE")), {QStringLiteral("2")}));
    EXPECT_FALSE(apple->isDeleted());
    answers = {1};
    // The rows are not selected again, so this also relies on Cancel having kept the selection.
    pane->tapDelete();
    EXPECT_TRUE(apple->isDeleted());
    EXPECT_TRUE(avocado->isDeleted());
    EXPECT_FALSE(banana->isDeleted());
    // The expense outlives its payee and is left with none.
    EXPECT_EQ(spent->payee(), nullptr);
    EXPECT_EQ(shown(*pane), QStringList({"[B]", "Banana", "[S]", "Shop"}));  // Shop is the expense's payee

    // The edit sheet's Delete asks as the pane does.
    pane->accessoryButtonTapped(banana);
    ASSERT_NE(pane->openSheetPage(), nullptr);
    EXPECT_FALSE(pane->openSheetPage()->deleteButton()->hidden());
    answers = {0};
    pane->openSheetPage()->tapDelete();
    EXPECT_FALSE(banana->isDeleted());
    // Cancelling the question returns to the sheet, which stays open; only a confirmed deletion
    // closes it.
    EXPECT_NE(pane->openSheetPage(), nullptr);
    answers = {1};
    pane->openSheetPage()->tapDelete();
    EXPECT_TRUE(banana->isDeleted());
    EXPECT_EQ(pane->openSheetPage(), nullptr);
    EXPECT_TRUE(saved());
}

// Each case types a name into the sheet and taps Done. A refused name gives one alert, no commit
// and an open sheet; an accepted one gives no alert and closes the sheet.
TEST_F(PayeeTagPanesTest, TheSheetRefusesBadNamesAndAllowsACaseChange)
{
    auto apple = payee(QStringLiteral("apple"));
    payee(QStringLiteral("Pear"));
    auto home = tag(QStringLiteral("home"));
    tag(QStringLiteral("work"));
    settle();
    struct Case {
        const char* name;
        const ReferencePaneKind& kind;
        ObjectPtr edited;  // none: create
        const char* typed;
        QString alert;     // empty: saved
        const char* expectedName;
    };
    const QString takenPayee = LSTR(QStringLiteral("ALERT_PAYEE_WITH_SAME_NAME_EXIST"));
    const QString takenTag = LSTR(QStringLiteral("ALERT_TAG_WITH_SAME_NAME_EXIST"));
    // The cases run in order on one store and build on each other. Once "apple" has become
    // "Apple", typing "  Apple " trims to the current name and changes nothing. A payee's own name
    // does not count as taken, which is why the change of case alone passes while a new "APPLE" is
    // refused.
    const Case cases[] = {
        {"new payee differing only in case", ReferencePaneKind::payees(), nullptr, "APPLE", takenPayee, nullptr},
        {"only spaces", ReferencePaneKind::payees(), nullptr, "   ", LSTR(QStringLiteral("ALERT_SPECIFY_PAYEE_NAME")), nullptr},
        {"rename to another payee's name", ReferencePaneKind::payees(), apple, "pear", takenPayee, nullptr},
        {"rename to the same name in capitals", ReferencePaneKind::payees(), apple, "Apple", QString(), "Apple"},
        {"unchanged but for spaces", ReferencePaneKind::payees(), apple, "  Apple ", QString(), "Apple"},
        {"a tag with the separator", ReferencePaneKind::tags(), nullptr, "a;b",
         fillPlaceholders(LSTR(QStringLiteral("ALERT_CHAR_X_NOT_ALLOWED")), {QStringLiteral(";")}), nullptr},
        {"tag renamed to another tag's name", ReferencePaneKind::tags(), home, "WORK", takenTag, nullptr},
        {"tag renamed", ReferencePaneKind::tags(), home, "house", QString(), "house"},
        {"new tag", ReferencePaneKind::tags(), nullptr, "travel", QString(), "travel"},
    };
    for (const Case& c : cases) {
        alerts.clear();
        // A new pane for each case makes sure that a sheet left open by a refused name does not
        // carry over.
        auto pane = ReferenceRearrangeSettingsViewController::create(c.kind);
        if (c.edited)
            pane->accessoryButtonTapped(c.edited);
        else
            pane->tapCreate();
        ReferenceCreateSettingsViewController* sheet = pane->openSheetPage();
        ASSERT_NE(sheet, nullptr) << c.name;
        sheet->nameTextField()->setStringValue(QString::fromLatin1(c.typed));
        // The name has to be read before Done, because saving changes the same object. For a new
        // entry it stays empty.
        const QString nameBefore = c.edited ? c.kind.entries.nameOf(c.edited) : QString();
        const int commits = commitsDuring([&] { sheet->tapDone(); });
        if (!c.alert.isEmpty()) {
            EXPECT_EQ(commits, 0) << c.name;
            ASSERT_EQ(alerts.size(), 1) << c.name;
            EXPECT_EQ(alerts.first(), c.alert) << c.name;
            EXPECT_NE(pane->openSheetPage(), nullptr) << c.name;
        } else {
            // A name saved again unchanged has nothing to write.
            EXPECT_EQ(commits, nameBefore == QString::fromLatin1(c.expectedName) ? 0 : 1) << c.name;
            EXPECT_TRUE(alerts.isEmpty()) << c.name;
            EXPECT_EQ(pane->openSheetPage(), nullptr) << c.name;
            // The lookup uses the expected name and not the typed one, which still has its
            // surrounding spaces.
            EXPECT_NE(c.kind.findExactly(QString::fromLatin1(c.expectedName)), nullptr) << c.name;
        }
    }
}

// Only the payee is renamed here, in one commit. The transaction shows the new name because it
// refers to the payee and holds no copy of the text.
TEST_F(PayeeTagPanesTest, ARenamedPayeeShowsInItsTransactions)
{
    auto shop = payee(QStringLiteral("Corner shop"));
    auto spent = expense({}, {});
    facade->editWithdrawTransaction(spent, account, QStringLiteral("x"), QStringLiteral("Corner shop"), QStringLiteral("USD"), 1.0, 5, 5,
                                    QString(), 0, Date::now(), {}, {}, QString(), {}, QString(), {}, QString());
    settle();
    auto pane = ReferenceRearrangeSettingsViewController::create(ReferencePaneKind::payees());
    pane->accessoryButtonTapped(shop);
    pane->openSheetPage()->nameTextField()->setStringValue(QStringLiteral("Grocer"));
    EXPECT_EQ(commitsDuring([&] { pane->openSheetPage()->tapDone(); }), 1);
    ASSERT_NE(spent->payee(), nullptr);
    EXPECT_EQ(spent->payee()->name(), QStringLiteral("Grocer"));
    settle();
    // The heading C goes with the old name and G comes with the new one, so the rename has to
    // regroup the rows. Shop is there from creating the expense.
    EXPECT_EQ(shown(*pane), QStringList({"[G]", "Grocer", "[S]", "Shop"}));
}

} // namespace
