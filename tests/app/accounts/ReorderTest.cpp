// Editing and reordering in a list that can move rows: where a dropped
// account or group lands, which drops are offered, the private row payload,
// the rows' menus, and the delete questions.
#include "AccountsFixture.h"

#include "core/model/TransactionKinds.h"

namespace {

// Moves accounts and groups by calling the list's drop methods directly, and runs the menu and
// delete actions of its rows. A drop is a dragged row and a drop line, which lies above the row of
// that number, or below the last row if it equals the row count. validateDrop tells whether a drop
// is offered, and tableViewAcceptDropFromRow carries it out. MovableList switches moving on,
// because a plain list refuses drags and drops. Results are read back as row strings, and for a
// collapsed group from the facade.
class MovableList : public TLAccountsTableViewController {
public:
    MovableList()
    {
        setCanMove(true);
        reloadData();
    }
};

} // namespace

class Reorder : public AccountsFixture {};

TEST_F(Reorder, ADroppedAccountLandsWhereTheDropLineIs)
{
    struct Case {
        const char* name;
        QStringList groups;       // "G" groups made in order
        QStringList accounts;     // "name@group" or "name"
        QStringList collapsed;    // groups stored collapsed
        QString dragged;
        long to;                  // the drop line: above this row
        QStringList expected;
    };
    const Case cases[] = {
        {"first account above the group's third", {"G"}, {"A1@G", "A2@G", "A3@G"}, {}, "A1", 3,
         {"G:G", "A:A2", "A:A1", "A:A3"}},
        {"ungrouped account above a group's second", {"G"}, {"W", "A1@G", "A2@G"}, {}, "W", 3, {"G:G", "A:A1", "A:W", "A:A2"}},
        {"below a collapsed group's row: before its last account", {"G", "H"}, {"W", "A1@G", "A2@G", "B1@H"}, {"G"}, "W", 2,
         {"G:G", "G:H", "A:B1"}},
        {"above the first group row: ungrouped", {"G"}, {"A1@G", "A2@G"}, {}, "A2", 0, {"A:A2", "G:G", "A:A1"}},
        {"into another group", {"G", "H"}, {"A1@G", "B1@H", "B2@H"}, {}, "A1", 5, {"G:G", "G:H", "A:B1", "A:B2", "A:A1"}},
    };
    for (const Case& c : cases) {
        std::map<QString, std::shared_ptr<TLAccountGroup>> groups;
        for (const QString& g : c.groups)
            groups[g] = group(g);
        std::map<QString, std::shared_ptr<TLAccount>> accounts;
        for (const QString& spec : c.accounts) {
            // A group named after the @ must also be in the case's list of groups: the map lookup
            // would otherwise add a null entry, and the account would silently be made without a
            // group.
            const QStringList parts = spec.split(QLatin1Char('@'));
            accounts[parts[0]] = cash(parts[0], parts.size() > 1 ? groups[parts[1]] : nullptr);
        }
        for (const QString& g : c.collapsed)
            groups[g]->setIsCollapsed(true);
        MovableList list;
        // Looked up and not written in the table, because the row depends on the groups above and
        // on which of them are collapsed.
        const long from = list.rowForObject(accounts[c.dragged]);
        ASSERT_GE(from, 0) << c.name;
        ASSERT_TRUE(list.validateDrop(from, c.to)) << c.name;
        EXPECT_TRUE(list.tableViewAcceptDropFromRow(list.tableView(), from, c.to)) << c.name;
        EXPECT_FALSE(list.internalDisplayOrderChange()) << c.name;
        EXPECT_EQ(rowTexts(list), c.expected) << c.name;
        // The dropped account has no row inside the collapsed group, so its place is read from the
        // group itself. The case is found by the start of its name, which must stay in step with
        // the table.
        if (QString::fromLatin1(c.name).startsWith(QLatin1String("below a collapsed"))) {
            QStringList inG;
            for (const auto& a : facade->accountsFromGroup(groups["G"]))
                inG << a->name();
            EXPECT_EQ(inG, (QStringList{"A1", "W", "A2"})) << c.name;
        }
        // Each case needs an empty store. Both the accounts and the groups are deleted, because
        // deleting a group alone would leave its accounts behind as ungrouped rows.
        for (auto& [n, a] : accounts)
            facade->deleteAccount(a);
        for (auto& [n, g] : groups)
            facade->deleteAccountGroup(g);
    }
}

TEST_F(Reorder, GroupsMoveAboveAnotherGroupOrToTheEnd)
{
    auto g1 = group(QStringLiteral("G1"));
    auto g2 = group(QStringLiteral("G2"));
    auto g3 = group(QStringLiteral("G3"));
    cash(QStringLiteral("A"), g1);
    cash(QStringLiteral("B"), g2);
    MovableList list;
    ASSERT_EQ(rowTexts(list), (QStringList{"G:G1", "A:A", "G:G2", "A:B", "G:G3"}));

    struct Case {
        long from, to;
        bool offered;
    };
    const Case drops[] = {{0, 0, true}, {0, 1, false}, {0, 2, true}, {0, 3, false}, {0, 4, true}, {0, 5, true}, {1, 3, true}};
    for (const Case& d : drops)
        EXPECT_EQ(list.validateDrop(d.from, d.to), d.offered) << d.from << "->" << d.to;

    list.tableViewAcceptDropFromRow(list.tableView(), 4, 0);
    EXPECT_EQ(rowTexts(list), (QStringList{"G:G3", "G:G1", "A:A", "G:G2", "A:B"}));
    list.tableViewAcceptDropFromRow(list.tableView(), 1, 5);
    EXPECT_EQ(rowTexts(list), (QStringList{"G:G3", "G:G2", "A:B", "G:G1", "A:A"}));
    // Right below its own last account: nothing changes.
    list.tableViewAcceptDropFromRow(list.tableView(), 1, 3);
    EXPECT_EQ(rowTexts(list), (QStringList{"G:G3", "G:G2", "A:B", "G:G1", "A:A"}));
    (void)g3;
}

TEST_F(Reorder, OnlyAPayloadNamingARowOfThisListIsTaken)
{
    cash(QStringLiteral("A"));
    cash(QStringLiteral("B"));
    MovableList list;
    EXPECT_EQ(list.draggedRowFromData(list.rowDragData(1)), 1L);
    EXPECT_FALSE(list.draggedRowFromData(QByteArray("garbage")).has_value());
    EXPECT_FALSE(list.draggedRowFromData(QByteArray()).has_value());
    QByteArray far;
    {
        QDataStream out(&far, QIODevice::WriteOnly);
        // The payload can be read, but it names row 99 in a list of two rows.
        out << QList<qint64>{99};
    }
    EXPECT_FALSE(list.draggedRowFromData(far).has_value()) << "row numbers are bounds-checked";
    // Fails only if the drop is reported as taken and the rows have changed as well; a true result
    // with unchanged rows passes.
    EXPECT_FALSE(list.acceptDrop(far, 0) && rowTexts(list) != (QStringList{"A:A", "A:B"}));
    EXPECT_EQ(rowTexts(list), (QStringList{"A:A", "A:B"}));

    // A plain list in which moving was never switched on.
    TLAccountsTableViewController chooser;
    EXPECT_TRUE(chooser.rowDragData(0).isEmpty()) << "a chooser's rows cannot be dragged";
    EXPECT_FALSE(chooser.validateDrop(0, 1));
    EXPECT_FALSE(chooser.tableViewAcceptDropFromRow(chooser.tableView(), 0, 1));
}

TEST_F(Reorder, RowMenusEditAndDeleteAccountsAndGroups)
{
    auto bank = group(QStringLiteral("Bank"));
    auto a = cash(QStringLiteral("Alpha"), bank);
    auto hidden = group(QStringLiteral("Hidden"));
    hidden->setIsPredefined(true);
    MovableList list;
    layOut(list);
    // Bank is row 0, Alpha row 1 and Hidden row 2. In the menus, item 0 edits and item 1 deletes.
    auto* accountCell = dynamic_cast<TLAccountsTableViewCell*>(list.tableView()->cellForRowAtIndex(1));
    ASSERT_NE(accountCell, nullptr);
    ASSERT_NE(accountCell->menu(), nullptr);
    QStringList titles;
    for (auto* item : accountCell->menu()->itemArray())
        titles << item->title();
    EXPECT_EQ(titles, (QStringList{LSTR(QStringLiteral("BTN_EDIT")), LSTR(QStringLiteral("BTN_DELETE"))}));
    accountCell->menu()->itemAtIndex(0)->performAction();
    ASSERT_EQ(edited.size(), 1u);
    EXPECT_EQ(edited.front(), a) << "Edit opens the account wizard through its hook";

    auto* hiddenCell = dynamic_cast<TLGroupTableViewCell*>(list.tableView()->cellForRowAtIndex(2));
    ASSERT_NE(hiddenCell, nullptr);
    EXPECT_EQ(hiddenCell->menu(), nullptr) << "a predefined group has no menu";
    auto* bankCell = dynamic_cast<TLGroupTableViewCell*>(list.tableView()->cellForRowAtIndex(0));
    ASSERT_NE(bankCell, nullptr);
    bankCell->menu()->itemAtIndex(0)->performAction();
    ASSERT_NE(list.groupSheet(), nullptr);
    EXPECT_TRUE(list.groupSheet()->isEdit());
    EXPECT_EQ(list.groupSheet()->group(), bank);
    // Editing the account ran no sheet, so the one counted here is the group's.
    EXPECT_EQ(sheetsRun, 1);

    // Deleting the group leaves its account at the top, ungrouped.
    answerWith = 1;
    // The last use of this cell: the deletion changes the rows, and the pointer is not touched
    // afterwards.
    bankCell->menu()->itemAtIndex(1)->performAction();
    ASSERT_FALSE(alerts.empty());
    EXPECT_EQ(alerts.back()->alert().message, fillPlaceholders(LSTR(QStringLiteral("LBL_DELETE_ACCOUNT_GROUP_FORMAT")), {QStringLiteral("Bank")}));
    EXPECT_EQ(alerts.back()->alert().otherKeys, QStringList{QStringLiteral("BTN_DELETE")});
    EXPECT_EQ(rowTexts(list), (QStringList{"A:Alpha", "G:Hidden"}));
}

TEST_F(Reorder, DeleteAccountQuestionWarnsAboutWhatGoesWithIt)
{
    auto plain = cash(QStringLiteral("Plain"));
    auto spent = cash(QStringLiteral("Spent"));
    expense(spent, 5);
    auto from = cash(QStringLiteral("From"));
    auto to = cash(QStringLiteral("To"));
    testsupport::TransferEntry().from(from).to(to).amount(10).date(Date::now()).create(*facade);

    const QString beware = LSTR(QStringLiteral("ALERT_BEWARE_DELETE_TRANSACTIONS")) + QLatin1Char(' ');
    const QString transfers = LSTR(QStringLiteral("ALERT_THIS_INCLUDE_TRANSFER_TRANSACTIONS")) + QLatin1Char(' ');
    const QString noUndo = LSTR(QStringLiteral("ALERT_THERE_IS_NO_UNDO"));
    // The text is built in pieces. The words about no undo are always there, a warning precedes
    // them if the account has transactions, and a further one is added if a transfer is among
    // them.
    EXPECT_EQ(TLAccountsTableViewController::deleteAccountInformativeText(plain), noUndo);
    EXPECT_EQ(TLAccountsTableViewController::deleteAccountInformativeText(spent), beware + noUndo);
    EXPECT_EQ(TLAccountsTableViewController::deleteAccountInformativeText(from), beware + transfers + noUndo);

    MovableList list;
    answerWith = 0;
    list.onDeleteAccount(spent);
    EXPECT_FALSE(spent->isDeleted()) << "cancel deletes nothing";
    answerWith = 1;
    // Plain is checked as well, to show that only the deleted account loses its mark.
    list.checkAccounts({spent, plain});
    list.onDeleteAccount(spent);
    EXPECT_TRUE(spent->isDeleted());
    EXPECT_EQ(names(list.selectedAccounts()), QStringList{"Plain"}) << "the deleted account leaves the checked items";
    EXPECT_FALSE(rowTexts(list).contains(QStringLiteral("A:Spent")));
}

TEST_F(Reorder, TheDropLineFollowsThePointerAndAGroupDragsWithItsAccounts)
{
    auto bank = group(QStringLiteral("Bank"));
    cash(QStringLiteral("Alpha"), bank);
    cash(QStringLiteral("Beta"), bank);
    auto empty = group(QStringLiteral("Empty"));
    MovableList list;
    layOut(list);
    auto* table = dynamic_cast<TLAccountsTableView*>(list.tableView());
    ASSERT_NE(table, nullptr);
    struct Case {
        double y;
        long row;
    };
    // Rows are 34 points high, from the top: the upper half drops above a row, the lower half below it.
    const Case cases[] = {{5, 0}, {30, 1}, {40, 1}, {60, 2}, {100, 3}, {130, 4}, {500, 4}};
    for (const Case& c : cases)
        EXPECT_EQ(table->dropRowForPoint({10, c.y}), c.row) << c.y;

    const QImage groupImage = list.dragImageForRow(0);
    ASSERT_FALSE(groupImage.isNull());
    // Compared with a rendered cell and not with 34 points, so a screen scale that enlarges both
    // images does not matter.
    EXPECT_EQ(groupImage.height(), list.tableView()->cellForRowAtIndex(0)->renderToImage().height() * 3) << "the group row and its two accounts";
    EXPECT_TRUE(list.dragImageForRow(1).isNull()) << "an account drags the table's own image";
    EXPECT_TRUE(list.dragImageForRow(list.rowForObject(empty)).isNull()) << "so does a group without accounts";
}
