// The side-bar account list on the chooser: its rows and heights, the
// selection and its replacement after a deletion, the keys that stop at the
// ends, the menu, row-only reloads for transaction events (checked against a
// full rebuild after each step), and transactions dropped on an account.
#include "AccountsFixture.h"

#include "app/accounts/SideBarAccountsTableViewCell.h"
#include "app/accounts/TransactionDropOnAccount.h"
#include "app/shell/sidebar/SideBarAccountsTableViewController.h"
#include "app/transactions/lists/TLTransactionListTableViewController.h"
#include "app/transactions/lists/TransactionDragPayload.h"

#include <QFontMetricsF>
#include <algorithm>

namespace {

// Notes each call of the side bar's delegate under a short name, in order, but keeps only the
// latest object. A call may carry null, so a null in last does not tell whether anything was
// called; calls does.
struct SideBarRecorder : SideBarAccountsTableViewControllerDelegate {
    QStringList calls;
    // Holds a share of the object, so it can still be compared after the store has deleted it.
    // Emptying calls leaves it as it was.
    ObjectPtr last;
    void record(const char* what, const ObjectPtr& a)
    {
        calls << QString::fromLatin1(what);
        last = a;
    }
    void accountDidSelectedFromSideBar(const ObjectPtr& a) override { record("select", a); }
    void editAccountFromSideBar(const ObjectPtr& a) override { record("edit", a); }
    void deleteAccountFromSideBar(const ObjectPtr& a) override { record("delete", a); }
    void adjustAccountBalanceFromSideBar(const ObjectPtr& a) override { record("adjust", a); }
    void createTransactionFromSideBar(const ObjectPtr& a) override { record("new", a); }
    void createBuyTransactionFromSideBar(const ObjectPtr& a) override { record("buy", a); }
    void createSellTransactionFromSideBar(const ObjectPtr& a) override { record("sell", a); }
    void advancedReconcileFromSideBar(const ObjectPtr& a) override { record("reconcile", a); }
};

} // namespace

class SideBarList : public AccountsFixture {
protected:
    // Sets the delegate before the layout, so a call made while the rows are first built is
    // recorded too. The recorder belongs to the fixture and outlives the lists that tests keep as
    // locals.
    std::unique_ptr<SideBarAccountsTableViewController> makeList()
    {
        auto list = SideBarAccountsTableViewController::create();
        list->setSidebardelegate(&recorder);
        layOut(*list, 800);
        return list;
    }
    SideBarRecorder recorder;
};

TEST_F(SideBarList, RowsAreTheChoosersGroupedRowsFiftyFivePointsHigh)
{
    auto bank = group(QStringLiteral("Bank"));
    cash(QStringLiteral("Alpha"), bank);
    cash(QStringLiteral("Wallet"));
    auto list = makeList();
    // Wallet is created last but comes first: accounts without a group stand above the groups, and
    // a group's accounts follow its own row.
    EXPECT_EQ(rowTexts(*list), (QStringList{"A:Wallet", "G:Bank", "A:Alpha"}));
    for (long r = 0; r < 3; ++r)
        EXPECT_DOUBLE_EQ(list->tableView()->rectOfRow(r).height(), 55) << r;
    // The cast tells the two kinds of row apart: account rows and group rows are different cell
    // classes in the same table.
    auto* row = dynamic_cast<SideBarAccountsTableViewCell*>(list->tableView()->cellForRowAtIndex(0));
    ASSERT_NE(row, nullptr);
    // Looks for the digits only, so the currency sign and the decimals may be formatted in any
    // way.
    EXPECT_TRUE(row->amountLabel()->stringValue().contains(QStringLiteral("100"))) << row->amountLabel()->stringValue().toStdString();
    EXPECT_FALSE(row->isCheckmarkShown());
    EXPECT_NE(dynamic_cast<SideBarAccountGroupView*>(list->tableView()->cellForRowAtIndex(1)), nullptr);
}

// A group's name takes the room its total leaves; a total too wide for
// that leaves the name two fifths of the line and is shown whole.
TEST_F(SideBarList, AGroupsNameTakesTheRoomItsTotalLeaves)
{
    // nameWhole says whether the name is expected to fit uncut beside a total of the opening
    // amount, as each group holds just one account.
    struct Case {
        QString name;
        double opening;
        bool nameWhole;
    };
    const std::vector<Case> cases = {{QStringLiteral("Everyday spending"), 100, true},
                                     {QStringLiteral("Household, travel, school and everyday spending"), 123456789.12, false}};
    for (const Case& c : cases)
        cash(QStringLiteral("In ") + c.name, group(c.name), c.opening);
    auto list = makeList();
    size_t groups = 0;
    for (long r = 0; r < list->tableView()->numberOfRows(); ++r) {
        auto* cell = dynamic_cast<SideBarAccountGroupView*>(list->tableView()->cellForRowAtIndex(r));
        if (!cell)
            continue;
        ++groups;
        // The cell is matched to its case by name and not by position, so the order in which the
        // list sorts the groups does not matter.
        const auto k = std::find_if(cases.begin(), cases.end(), [&](const Case& c) { return c.name == cell->textLabel()->stringValue(); });
        ASSERT_NE(k, cases.end()) << cell->textLabel()->stringValue().toStdString();
        TextField* name = cell->textLabel();
        TextField* total = cell->balance();
        const double nameText = QFontMetricsF(name->font()).horizontalAdvance(name->stringValue());
        const double totalText = QFontMetricsF(total->font()).horizontalAdvance(total->stringValue());
        // Compared as equal and not just when true, so a long name that unexpectedly fits beside
        // the wide total fails as well.
        EXPECT_EQ(name->width() >= nameText, k->nameWhole) << k->name.toStdString();
        EXPECT_GE(total->width(), totalText) << "the total is whole: " << total->stringValue().toStdString();
        EXPECT_LT(name->frame().x() + name->width(), total->frame().x()) << "the two do not meet";
        EXPECT_DOUBLE_EQ(total->frame().x() + total->width(), cell->width() - 8) << "the total keeps its margin";
        // For a cell 300 wide whose name starts at 12, the line has 300 - 8 - 12 = 280 points; two
        // fifths are 112, and with 6 points of tolerance the name needs at least 106.
        EXPECT_GE(name->width(), (cell->width() - 8 - name->frame().x()) * 0.4 - 6) << "the name keeps two fifths";
    }
    // Without this count the loop would pass if no group row had been found at all.
    EXPECT_EQ(groups, cases.size());
}

TEST_F(SideBarList, DeletingTheSelectedAccountChoosesAReplacement)
{
    struct Case {
        const char* name;
        QStringList rows;  // "G1", "A", ...: groups start with G
        QString deleted;
        QString replacement;  // empty: none
    };
    // Trace of the rule: with G1, A, B, deleting A leaves B at row 1, which is taken. With G1, A,
    // G2, B, row 1 becomes G2 and only G1 lies above, so the search goes down to B. Deleting the
    // last row leaves nothing at its place, so the account above is taken.
    const Case cases[] = {
        {"the next one moves up", {"G1", "A", "B"}, "A", "B"},
        {"only groups above: the scan goes down", {"G1", "A", "G2", "B"}, "A", "B"},
        {"the last row: the one above", {"G1", "A", "B"}, "B", "A"},
        {"the only account", {"A"}, "A", ""},
    };
    for (const Case& c : cases) {
        std::map<QString, std::shared_ptr<TLAccount>> accounts;
        std::vector<std::shared_ptr<TLAccountGroup>> groups;
        // Stays null until a row starting with G is met, so an account listed before any group is
        // made without one, as in the last case.
        std::shared_ptr<TLAccountGroup> current;
        for (const QString& r : c.rows) {
            if (r.startsWith(QLatin1Char('G'))) {
                current = group(r);
                groups.push_back(current);
            } else {
                accounts[r] = cash(r, current);
            }
        }
        auto list = makeList();
        list->tableView()->selectRowIndexes({list->rowOfAccount(accounts[c.deleted])}, false);
        // Emptied after the selection, so that what is found below was caused by the deletion.
        recorder.calls.clear();
        facade->deleteAccount(accounts[c.deleted]);
        ASSERT_FALSE(recorder.calls.isEmpty()) << c.name;
        EXPECT_EQ(recorder.calls.back(), QStringLiteral("select")) << c.name;
        if (c.replacement.isEmpty()) {
            // With no account left the delegate is still called, with null, so the side bar learns
            // that nothing is selected.
            EXPECT_EQ(recorder.last, nullptr) << c.name;
        } else {
            EXPECT_EQ(recorder.last, std::static_pointer_cast<Object>(accounts[c.replacement])) << c.name;
            // The delegate is told at once, but the table's own selection may follow later, so it
            // is waited for. The row is looked up anew on each try because it can move meanwhile.
            EXPECT_TRUE(testsupport::spinUntil([&] { return list->tableView()->selectedRow() == list->rowOfAccount(accounts[c.replacement]); })) << c.name;
        }
        // The list goes before the clean-up; otherwise it would answer these deletions too,
        // choosing replacements and telling the recorder. The next case then begins with an empty
        // store.
        list.reset();
        for (auto& [n, a] : accounts)
            if (!a->isDeleted())
                facade->deleteAccount(a);
        for (auto& g : groups)
            facade->deleteAccountGroup(g);
    }
}

TEST_F(SideBarList, ArrowKeysStopAtTheEndsAndTellOnlyAccountRows)
{
    auto bank = group(QStringLiteral("Bank"));
    auto a = cash(QStringLiteral("Alpha"), bank);
    auto w = cash(QStringLiteral("Wallet"));
    auto list = makeList();
    ASSERT_EQ(rowTexts(*list), (QStringList{"A:Wallet", "G:Bank", "A:Alpha"}));
    // The steps build on each other. From no selection the first Down lands on row 0; then come
    // the group at 1, Alpha at 2, a Down that stays at 2, and the way back up to 0. An empty told
    // means that no delegate call is expected.
    struct Step {
        bool down;
        long row;
        const char* told;
    };
    // At an end the row stays selected: nothing new is told.
    const Step steps[] = {{true, 0, "Wallet"}, {true, 1, ""}, {true, 2, "Alpha"}, {true, 2, ""},
                          {false, 1, ""},      {false, 0, "Wallet"}, {false, 0, ""}};
    for (const Step& s : steps) {
        recorder.calls.clear();
        if (s.down)
            list->keyPressed_ArrowDown();
        else
            list->keyPressed_ArrowUp();
        // The keyboard's row and the table's selection are held separately and have to agree after
        // each key.
        EXPECT_EQ(list->selectedKeyboardRow(), s.row);
        EXPECT_EQ(list->tableView()->selectedRow(), s.row);
        if (QString::fromLatin1(s.told).isEmpty()) {
            EXPECT_TRUE(recorder.calls.isEmpty()) << "a group row, or the same row, is selected without telling the side bar";
        } else {
            ASSERT_EQ(recorder.calls.size(), 1) << s.told;
            EXPECT_EQ(std::static_pointer_cast<TLAccount>(recorder.last)->name(), QString::fromLatin1(s.told));
        }
    }
    (void)a;
    (void)w;
    // This list is built while the accounts still exist and loses its rows through the deletions,
    // so it covers a list that becomes empty and not one that starts so.
    auto empty = makeList();
    facade->deleteAccount(a);
    facade->deleteAccount(w);
    facade->deleteAccountGroup(bank);
    empty->keyPressed_ArrowDown();
    empty->keyPressed_ArrowUp();
    EXPECT_EQ(empty->tableView()->selectedRow(), -1) << "both keys do nothing on an empty list";
}

TEST_F(SideBarList, TheMenuHasTradesOnlyForInvestmentAccounts)
{
    auto a = cash(QStringLiteral("Cash"));
    auto inv = ofClass(QStringLiteral("InvestmentAccount"), QStringLiteral("Brokerage"));
    auto list = makeList();
    auto titles = [](const std::shared_ptr<platform::ui::Menu>& m) {
        QStringList out;
        // Separators are kept as "-" so that their places are compared along with the titles.
        for (auto* item : m->itemArray())
            out << (item->isSeparatorItem() ? QStringLiteral("-") : item->title());
        return out;
    };
    const QStringList common{LSTR(QStringLiteral("BTN_EDIT")), LSTR(QStringLiteral("BTN_DELETE")), QStringLiteral("-"),
                             LSTR(QStringLiteral("LBL_ACTIONSHEET_TRANS4")), LSTR(QStringLiteral("LBL_RECONCILE_TRANSACTIONS_TOOLTIP")),
                             QStringLiteral("-"), LSTR(QStringLiteral("LBL_NEW_TRANSACTION"))};
    EXPECT_EQ(titles(list->menuForAccount(a)), common);
    const QStringList trades{LSTR(QStringLiteral("BTN_BUY")), LSTR(QStringLiteral("BTN_SELL"))};
    // The trades are appended after the common entries, so the positions of those are the same in
    // both menus.
    EXPECT_EQ(titles(list->menuForAccount(inv)), common + trades);
    auto menu = list->menuForAccount(inv);
    // Positions 2 and 5 are the separators, which is why the numbers skip them. Each action has to
    // arrive under its own name, with the account the menu was made for.
    const std::vector<std::pair<int, const char*>> wanted{{0, "edit"}, {1, "delete"}, {3, "adjust"}, {4, "reconcile"},
                                                          {6, "new"},  {7, "buy"},    {8, "sell"}};
    for (const auto& [index, call] : wanted) {
        menu->itemAtIndex(index)->performAction();
        EXPECT_EQ(recorder.calls.back(), QString::fromLatin1(call));
        EXPECT_EQ(recorder.last, std::static_pointer_cast<Object>(inv));
    }
}

TEST_F(SideBarList, ANewAccountIsInsertedAndSelectedUnlessItsGroupIsCollapsed)
{
    auto closed = group(QStringLiteral("Closed"));
    // Collapsed before the list is made, so the new account gets no visible row, and neither a
    // selection nor a delegate call may follow.
    closed->setIsCollapsed(true);
    auto list = makeList();
    recorder.calls.clear();
    cash(QStringLiteral("Hidden"), closed);
    EXPECT_TRUE(recorder.calls.isEmpty());
    EXPECT_EQ(list->tableView()->selectedRow(), -1);
    auto fresh = cash(QStringLiteral("Fresh"));
    // The whole list of calls is compared, so a second call for the same new account would fail.
    ASSERT_EQ(recorder.calls, QStringList{"select"});
    EXPECT_EQ(recorder.last, std::static_pointer_cast<Object>(fresh));
    EXPECT_EQ(list->tableView()->selectedRow(), list->rowOfAccount(fresh));
}

TEST_F(SideBarList, TransactionEventsReloadRowsOnlyAndMatchAFullRebuild)
{
    auto bank = group(QStringLiteral("Bank"));
    auto a = cash(QStringLiteral("Alpha"), bank);
    auto b = cash(QStringLiteral("Beta"), bank);
    auto w = cash(QStringLiteral("Wallet"));
    auto list = makeList();
    // A selection is made first, so that the end of the test can show that the row reloads did not
    // lose it.
    list->selectAccount(a);
    // Reduces a list to one text per row: name and amount, and for accounts the status image too.
    // Laying the list out first makes sure its cells reflect the current state.
    auto texts = [](SideBarAccountsTableViewController& l) {
        layOut(l, 800);
        QStringList out;
        for (long r = 0; r < l.rowCount(); ++r) {
            View* v = l.tableView()->cellForRowAtIndex(r);
            if (auto* row = dynamic_cast<SideBarAccountsTableViewCell*>(v))
                out << row->textLabel()->stringValue() + QLatin1Char('=') + row->amountLabel()->stringValue() + QLatin1Char('/') + row->statusImageName();
            else if (auto* g = dynamic_cast<TLGroupTableViewCell*>(v))
                out << g->textLabel()->stringValue() + QLatin1Char('=') + g->balance()->stringValue();
        }
        return out;
    };
    // Taken after the list has been built and the account selected, so only reloads caused by the
    // steps count against it.
    const int full = list->fullReloadCount();
    // The steps run in this order on the same accounts. The fourth takes the front of Alpha's
    // history, which the first step's expense keeps from being empty, and the last touches two
    // accounts at once.
    std::vector<std::function<void()>> steps{
        [&] { expense(a, 30); },
        [&] { expense(w, 250); },
        [&] { facade->clearTransaction(expense(b, 5)); },
        [&] { facade->deleteTransaction(a->transactionsHistory().front()); },
        [&] { testsupport::TransferEntry().from(w).to(b).amount(12).date(Date::now()).create(*facade); },
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        steps[i]();
        // A new list reads everything from the store, so any row the old one failed to reload
        // shows as a difference right at the step that caused it. It gets no delegate and leaves
        // the recorder alone.
        auto rebuilt = SideBarAccountsTableViewController::create();
        EXPECT_EQ(texts(*list), texts(*rebuilt)) << "step " << i;
    }
    EXPECT_EQ(list->fullReloadCount(), full) << "transaction events never rebuild the list";
    // Five steps need at least five row reloads. The number is a lower bound, since a transfer
    // changes the rows of two accounts.
    EXPECT_GE(list->rowReloadCount(), int(steps.size()));
    EXPECT_EQ(list->tableView()->selectedRow(), list->rowOfAccount(a)) << "the selection stays";
}

TEST_F(SideBarList, DroppedTransactionsAreCheckedThenMovedOnlyAfterTheQuestion)
{
    auto a = cash(QStringLiteral("A"));
    auto b = cash(QStringLiteral("B"));
    auto c = cash(QStringLiteral("C"));
    auto inv = std::dynamic_pointer_cast<InvestmentAccount>(ofClass(QStringLiteral("InvestmentAccount"), QStringLiteral("Brokerage")));
    auto lunch = expense(a, 5, QStringLiteral("Lunch"));
    auto fuel = expense(a, 40, QStringLiteral("Fuel"));
    auto transfer = testsupport::TransferEntry().from(a).to(b).amount(10).date(Date::now()).create(*facade);
    auto adjustment = facade->createReconcileTransactionForAccount(a, QStringLiteral("Fix"), QString(), 999.0, Date::now());
    // Checked before use, because a null among them would fail later in a less telling place.
    ASSERT_TRUE(lunch && fuel && transfer && adjustment);

    // The payload: GIDs only, resolved through the store; strangers are skipped.
    const QByteArray payload = transactionDragData({lunch, fuel});
    EXPECT_EQ(TransactionDragPayload::resolve(payload).size(), 2u);
    QByteArray forged;
    {
        // Written as a string list in a data stream, the form the payload has, so it is the
        // entries that get tested and not the format. Of the four, only Lunch names a transaction.
        QDataStream out(&forged, QIODevice::WriteOnly);
        out << QStringList{QStringLiteral("no-such-gid"), a->GID(), lunch->GID(), QStringLiteral("'; DROP TABLE")};
    }
    const auto resolved = TransactionDragPayload::resolve(forged);
    ASSERT_EQ(resolved.size(), 1u) << "an account's GID is no transaction";
    EXPECT_EQ(resolved.front(), std::static_pointer_cast<Transaction>(lunch));
    // Bytes that do not hold such a list give an empty result, so a caller need not check the
    // format first.
    EXPECT_TRUE(TransactionDragPayload::resolve(QByteArray("garbage")).empty());

    struct Case {
        const char* name;
        std::vector<std::shared_ptr<Transaction>> dragged;
        std::shared_ptr<TLAccount> onto;
        const char* refusal;
    };
    // An empty key means that the drop may go ahead. The transfer runs from A to B, so moving it
    // onto B would leave B at both ends, while C is a valid new side. One adjustment is enough to
    // refuse the whole drag, Lunch included.
    const Case refusals[] = {
        {"a balance adjustment among them", {lunch, adjustment}, c, "LBL_MOVE_ADJUST_BALANCE_TRANSACTION_ALERT"},
        {"a transfer onto its other side", {transfer}, b, "LBL_MOVE_TRANSFER_TRANSACTION_ALERT"},
        {"a transfer onto a third account", {transfer}, c, ""},
        {"plain expenses", {lunch, fuel}, c, ""},
    };
    for (const Case& r : refusals)
        EXPECT_EQ(TransactionDropOnAccount::refusalKey(r.dragged, r.onto), QString::fromLatin1(r.refusal)) << r.name;
    // Three entries are handed in, but Lunch is there twice, so the question must speak of two.
    EXPECT_EQ(TransactionDropOnAccount::movedCount({lunch, fuel, lunch}, c), 2) << "distinct transactions";
    (void)inv;

    // The row of the account they came from offers no drop.
    SideBarAccountsTableViewCell fromRow, toRow;
    fromRow.setSideBarAccount(a);
    toRow.setSideBarAccount(c);
    EXPECT_FALSE(fromRow.draggingEnteredWithData(payload));
    EXPECT_FALSE(fromRow.selected());
    fromRow.draggingExitedRow();
    EXPECT_TRUE(fromRow.selected()) << "the source row gets its mark back when the drag leaves";
    // Entering the row also stores the resolved transactions in it; the drop below takes no
    // argument and works on those.
    EXPECT_TRUE(toRow.draggingEnteredWithData(payload));
    EXPECT_TRUE(toRow.selected());

    // Cancel moves nothing; Move moves both.
    answerWith = 0;
    EXPECT_FALSE(toRow.performDropOfDraggedTransactions());
    ASSERT_FALSE(alerts.empty());
    // The message names the number of transactions and the target account, here 2 and C.
    EXPECT_EQ(alerts.back()->alert().message, fillPlaceholders(LSTR(QStringLiteral("ALERT_MOVE_MANY_TRANSACTIONS")), {QStringLiteral("2"), QStringLiteral("C")}));
    EXPECT_EQ(lunch->account(), a);
    EXPECT_EQ(toRow.draggingTransactions().size(), 2u) << "a cancelled move keeps the dragged transactions";
    answerWith = 1;
    // No new drag enters the row before this second drop: it works on the transactions kept from
    // the cancelled one.
    toRow.performDropOfDraggedTransactions();
    EXPECT_EQ(lunch->account(), c);
    EXPECT_EQ(fuel->account(), c);
    EXPECT_TRUE(toRow.draggingTransactions().empty());

    // A refused drop shows its alert and moves nothing.
    alerts.clear();
    // The refusal comes before any question, so a single alert is expected, and the answer of 1
    // still set from above must not move the transfer.
    EXPECT_FALSE(TransactionDropOnAccount::drop({transfer}, b, nullptr));
    EXPECT_EQ(alertKeys(), QStringList{QStringLiteral("LBL_MOVE_TRANSFER_TRANSACTION_ALERT")});
}

TEST_F(SideBarList, AStaleOnlineLinkShowsTheWarningFromADayOn)
{
    // A fixed time in place of the clock lets the limit be tested to the second.
    const double now = 1'800'000'000;
    struct Case {
        std::optional<double> lastFetch;
        bool stale;
    };
    // Exactly 86400 seconds count as stale, 86399 do not. A link that was never fetched is not
    // stale, while a date a full day ahead is, so the distance counts in both directions.
    const Case cases[] = {{now - 86400, true}, {now - 86399, false}, {std::nullopt, false}, {now + 86400, true}};
    for (const Case& c : cases)
        EXPECT_EQ(SideBarAccountsTableViewCell::isStale(c.lastFetch, now), c.stale) << (c.lastFetch ? now - *c.lastFetch : -1);
    SideBarAccountsTableViewCell row;
    row.setSideBarAccount(cash(QStringLiteral("Offline")));
    EXPECT_TRUE(row.obRefreshErrorButton()->hidden()) << "an account without online link never shows it";
}
