// The register over a real store: column sets and the chooser, cell values
// and colours per column and row kind (budget registers too), spans, the
// date format fitted to the column, the row menu's enabling, the edit
// routing alerts, bulk actions in one bracket, header sort requests, and a
// randomised run under several sorts in which every change goes in as one
// row and equals a fresh search.
#include "ListFixture.h"

#include "app/transactions/lists/TLTransactionTableViewController.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/InvestmentEntities.h"
#include "core/investments/InvestmentTransactionDTO.h"
#include "core/foundation/TalloraEvents.h"
#include "core/model/AppSettings.h"
#include "core/model/DataAccessor.h"
#include "core/manager/SearchManager.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/ui/Menu.h"

#include <QElapsedTimer>
#include <QMimeData>
#include <random>
#include <set>
#include <sqlite3.h>

using namespace platform::ui;
using UiColumn = platform::ui::TableColumn;

namespace {

// Both callbacks write into one list, so a test can check which requests came and in what order. A
// change of direction is kept as "asc" or "desc", a change of field under the field's name.
struct SortRecorder : TransactionsSortSelectorViewControllerDelegate {
    QStringList calls;
    void sortOrderDidSelected(bool ascending) override { calls << (ascending ? QStringLiteral("asc") : QStringLiteral("desc")); }
    void sortFieldNameDidSelected(const QString& field) override { calls << field; }
};

// Adds the multi-edit and selection callbacks to the recording host. "multiEdit" goes into the
// same calls list as the host's other requests, so a test that compares the whole list also proves
// that no second request was made.
struct RegisterHost : HostRecorder {
    std::vector<std::shared_ptr<Transaction>> multiEdit;
    std::vector<std::shared_ptr<Transaction>> selected;
    bool transactionsTableViewControllerWantMultiEditTransactions(TLBaseTransactionTableViewController*,
                                                                  const std::vector<std::shared_ptr<Transaction>>& list) override
    {
        multiEdit = list;
        calls << QStringLiteral("multiEdit");
        return true;
    }
    void transactionDidSelected(const std::shared_ptr<Transaction>& t) override
    {
        // A null report leaves the list as it is, so selected.back() is the last real transaction
        // reported, even if an emptied selection was announced after it.
        if (t)
            selected.push_back(t);
    }
};

class RegisterTest : public ListFixture {
protected:
    void SetUp() override
    {
        ListFixture::SetUp();
        // Column lists and the filter period are kept in the user defaults, which outlive a single
        // test. Without this wipe a test would start with the columns the one before it stored,
        // and the checks for "no stored list" would depend on the run order.
        UserDefaults::standardUserDefaults()->removeAllObjects();
    }
    void TearDown() override
    {
        // The registers have to go while the base fixture is still up, since they show its account
        // and its transactions. Leaving them to the member destructors would destroy them after
        // ListFixture::TearDown.
        registers.clear();
        ListFixture::TearDown();
    }

    // Makes a register as a window would: delegates first, then a sized view, then the account,
    // and at last a wait so that the rows are in before the table is laid out. A null account
    // stands for the fixture's own one, so a test that wants no account calls setAccount(nullptr)
    // afterwards. The pointer returned stays owned by registers and is dead after
    // registers.clear().
    TLTransactionTableViewController* makeRegister(const std::shared_ptr<TLAccount>& a = nullptr, double height = 600)
    {
        auto list = std::make_unique<TLTransactionTableViewController>();
        list->setDelegate(&host2);
        list->setSortDelegate(&sorts);
        View* v = list->view();
        v->setFrameSize({1400, height});
        list->setAccount(a ? a : account);
        list->buildMenu();
        awaitSearches();
        list->tableView()->tile();
        list->tableView()->displayIfNeeded();
        registers.push_back(std::move(list));
        return registers.back().get();
    }
    // Gives the table row that shows a transaction, or -1 if the list does not hold it. It waits
    // for running searches first, compares object identity and not texts, and turns the position
    // in rows() into a table row, as the two need not be equal.
    static long rowOfT(TLTransactionTableViewController* r, const std::shared_ptr<Transaction>& t)
    {
        awaitSearches();
        for (size_t i = 0; i < r->rows().size(); ++i)
            if (storedTransactionOf(r->rows()[i]) == t)
                return r->tableRowForRowIndex(long(i));
        return -1;
    }
    // Follows the table's own column order, so the result shows where columns stand as well as
    // which are visible.
    static QStringList shownColumns(TLTransactionTableViewController* r)
    {
        QStringList out;
        for (const auto& c : r->tableView()->tableColumns())
            if (!c->isHidden())
                out << c->identifier();
        return out;
    }
    // Writes each chooser item as its tag and a sign: item 8 ticked gives "8+", item 13 unticked
    // gives "13-".
    static QStringList chooser(TLTransactionTableViewController* r)
    {
        QStringList out;
        for (MenuItem* i : r->headerMenu()->itemArray())
            out << QStringLiteral("%1%2").arg(i->tag()).arg(i->state() == MenuItem::OnState ? "+" : "-");
        return out;
    }
    // Asks the cell as prepared for drawing, so the effect of a selected row on the text colour is
    // included.
    static QColor colourOf(TLTransactionTableViewController* r, const QString& id, long row)
    {
        const long c = r->tableView()->columnWithIdentifier(id);
        return r->tableView()->preparedCellAtColumn(c, row)->textColor();
    }

    RegisterHost host2;
    SortRecorder sorts;
    // Declared after host2 and sorts, to which the registers hold plain pointers. Members are
    // destroyed in reverse order, so the registers would go first even if TearDown had not emptied
    // the list.
    std::vector<std::unique_ptr<TLTransactionTableViewController>> registers;
};

} // namespace

TEST_F(RegisterTest, ColumnSetsFollowTheAccountsAndTheStoredLists)
{
    auto* r = makeRegister();
    EXPECT_EQ(r->currentColumnsSetName(), QStringLiteral("general"));
    const QSet<QString> general = TLTransactionTableViewController::availableColumnsIdsForColumnsSetName(QStringLiteral("general"));
    // Kept in a variable because begin() and end() below must belong to the same list; two calls
    // of shownColumns would give iterators into two different temporaries.
    const QStringList shownList = shownColumns(r);
    QSet<QString> shown(shownList.begin(), shownList.end());
    // The pair is taken out of both sides, so the comparison covers the other columns whatever the
    // setting for separate deposits and withdrawals does. Removing an absent name from a set does
    // nothing.
    shown.remove(QStringLiteral("deposit"));
    shown.remove(QStringLiteral("withdrawls"));
    QSet<QString> expected = general;
    expected.remove(QStringLiteral("deposit"));
    expected.remove(QStringLiteral("withdrawls"));
    EXPECT_EQ(shown, expected) << "no stored list: every general column but the income/expense pair";
    EXPECT_FALSE(r->isColumnVisible(QStringLiteral("checkbookNumber")));

    // Set sizes of the catalogue.
    const std::pair<const char*, int> sizes[] = {{"all", 17}, {"general", 14}, {"budget", 12}, {"investment", 17}, {"forex", 13}, {"other", 0}};
    // "other" has to answer with an empty set and not with the columns of another one. The name
    // goes into the message, as the line number is the same for each entry.
    for (const auto& [name, n] : sizes)
        EXPECT_EQ(TLTransactionTableViewController::availableColumnsIdsForColumnsSetName(QString::fromLatin1(name)).size(), n) << name;

    // A stored general list naming "symbol" does not show it.
    UserDefaults::standardUserDefaults()->setObject(QStringList{QStringLiteral("date"), QStringLiteral("symbol"), QStringLiteral("desc")},
                                                    QStringLiteral("general"));
    // The list was written straight into the defaults, so the register must be told to read it
    // again. Of the three names stored, two remain, in the stored order.
    r->updateTableColumns();
    EXPECT_EQ(shownColumns(r), (QStringList{QStringLiteral("date"), QStringLiteral("desc")}));

    // An investment account uses "investment"; all accounts with both kinds "all".
    auto broker = facade->createInvestmentAccountForUser(user, QStringLiteral("Broker"), QString(), 0, Date::now(), QStringLiteral("USD"), -1, true,
                                                         false, true, QString(), {});
    ASSERT_NE(broker, nullptr);
    r->setAccount(broker);
    EXPECT_EQ(r->currentColumnsSetName(), QStringLiteral("investment"));
    EXPECT_TRUE(r->isColumnVisible(QStringLiteral("symbol")));
    // The account is taken away before the search is widened. By now the user has a cash account
    // and an investment account, which is what makes the set "all" and not one of the two.
    r->setAccount(nullptr);
    r->setTransactionSearchInAllAccounts(true);
    EXPECT_EQ(r->currentColumnsSetName(), QStringLiteral("all"));

    // A cheque register shows the cheque column; it has no chooser item.
    auto cheques = testsupport::AccountEntry().name(QStringLiteral("Cheques")).currency(QStringLiteral("USD")).checkbookRegister(true)
                       .createCash(*facade, user);
    // Back to a single account first, or the column set would go on following all accounts and not
    // the cheque register.
    r->setTransactionSearchInAllAccounts(false);
    r->setAccount(cheques);
    EXPECT_TRUE(r->isColumnVisible(QStringLiteral("checkbookNumber")));
    // An item is written as its tag and a sign, so the prefix catches both "4+" and "4-". Item 14
    // begins with 1 and passes.
    for (const QString& item : chooser(r))
        EXPECT_FALSE(item.startsWith(QStringLiteral("4"))) << item.toStdString();
}

TEST_F(RegisterTest, ChooserShowsHidesAndSwitchesTheIncomeExpensePair)
{
    auto* r = makeRegister();
    // General set of a cash account: no investment items; amount is item 8.
    QStringList items = chooser(r);
    EXPECT_TRUE(items.contains(QStringLiteral("8+")));
    // The sign is part of the text looked for, so this refuses a ticked item: "15+" fails the
    // test, while "15-" would not.
    for (const char* tag : {"15", "16", "17"})
        EXPECT_FALSE(items.join(',').contains(QString::fromLatin1(tag) + QLatin1Char('+'))) << tag;

    // Unticking the memo item hides the column and stores the set at once.
    MenuItem* memo = r->headerMenu()->itemWithTag(13);
    ASSERT_NE(memo, nullptr);
    memo->performAction();
    EXPECT_FALSE(r->isColumnVisible(QStringLiteral("memo")));
    // The name of a set is also the key its list is stored under. Nothing was asked to save
    // between the click and this read, so the click itself must have written the list.
    EXPECT_FALSE(UserDefaults::standardUserDefaults()->objectForKey(QStringLiteral("general")).toStringList().contains(QStringLiteral("memo")));

    // The pair switch: on rewrites every set and offers item 9.
    auto settings = user->appSettings();
    settings->setShouldShowSeparateDepositWithdrawals(true);
    // Setting the flag changes the user's settings alone; the register learns of it through this
    // handler. The notification is empty, so the handler has to take the new state from the
    // settings.
    r->onUsersSettingsTransactionShowedChanged(Notification{});
    EXPECT_FALSE(r->isColumnVisible(QStringLiteral("amount")));
    EXPECT_TRUE(r->isColumnVisible(QStringLiteral("deposit")));
    EXPECT_TRUE(r->isColumnVisible(QStringLiteral("withdrawls")));
    // Just one set is on screen, so the visible columns say nothing about the others. Reading the
    // stored list of each set shows that the switch reached them all, and that a later change of
    // account will not bring "amount" back.
    for (const QString& set : TLTransactionTableViewController::columnsSetNames()) {
        const QStringList stored = TLTransactionTableViewController::loadColumnsIdsForSet(set);
        EXPECT_FALSE(stored.contains(QStringLiteral("amount"))) << set.toStdString();
        EXPECT_TRUE(stored.contains(QStringLiteral("deposit"))) << set.toStdString();
    }
    // Items 8 and 9 stand for the same choice and exclude each other: 8 is "amount" in one column,
    // 9 the pair.
    EXPECT_NE(r->headerMenu()->itemWithTag(9), nullptr);
    EXPECT_EQ(r->headerMenu()->itemWithTag(8), nullptr);

    // Unticking item 9 hides the pair.
    r->headerMenu()->itemWithTag(9)->performAction();
    EXPECT_FALSE(r->isColumnVisible(QStringLiteral("deposit")));
    EXPECT_FALSE(r->isColumnVisible(QStringLiteral("withdrawls")));
    // Ticking it again shows the pair where amount stands.
    r->headerMenu()->itemWithTag(9)->performAction();
    TableView* t = r->tableView();
    // Being visible is not enough: withdrawals must stand directly to the right of deposits, with
    // no other column between them.
    EXPECT_EQ(t->columnWithIdentifier(QStringLiteral("withdrawls")), t->columnWithIdentifier(QStringLiteral("deposit")) + 1);
    settings->setShouldShowSeparateDepositWithdrawals(false);
}

TEST_F(RegisterTest, CellValuesAndColoursPerColumnAndRowKind)
{
    auto cheques = testsupport::AccountEntry().name(QStringLiteral("Cheques")).currency(QStringLiteral("USD")).checkbookRegister(true)
                       .balanceDisplayMode(0).createCash(*facade, user);
    // Three kinds of row for one register: an expense with a real cheque number, one with the
    // number -1, and a deposit of zero. The first is uncleared below so that its balance cell has
    // a pending state to show.
    auto spent = expense(12.5, daysAgo(1), QStringLiteral("spent"), cheques, QStringLiteral("101"));
    auto minus = expense(3, daysAgo(2), QStringLiteral("minus one"), cheques, QStringLiteral("-1"));
    auto zero = testsupport::TransactionEntry().account(cheques).description(QStringLiteral("zero")).amount(0).date(daysAgo(3)).createDeposit(*facade);
    facade->unclearTransaction(spent);
    auto* r = makeRegister(cheques);
    clock->advance(1.0);
    testsupport::spinFor(20ms);
    awaitSearches();
    const long s = rowOfT(r, spent), m = rowOfT(r, minus), z = rowOfT(r, zero);
    ASSERT_GE(s, 0);
    EXPECT_EQ(r->textOfCell(QStringLiteral("desc"), s), QStringLiteral("spent"));
    EXPECT_EQ(r->textOfCell(QStringLiteral("checkbookNumber"), s), QStringLiteral("101"));
    EXPECT_EQ(r->textOfCell(QStringLiteral("checkbookNumber"), m), QString()) << "a cheque number -1 shows as empty";
    EXPECT_FALSE(r->textOfCell(QStringLiteral("amount"), s).contains(QStringLiteral("USD"))) << "one currency: no currency names";
    // QColor compares its stored components exactly, so the expected colour is built from the same
    // fractions with fromRgbF; a rounded 8-bit value could differ.
    EXPECT_EQ(colourOf(r, QStringLiteral("amount"), s), QColor::fromRgbF(0.92f, 0.33f, 0.33f));
    EXPECT_EQ(colourOf(r, QStringLiteral("amount"), z), QColor::fromRgbF(0.37f, 0.6f, 0.35f)) << "zero counts as positive";
    // The pair of columns sorts zero the same way as the colour does: the amount 0 stands under
    // deposits and leaves withdrawals empty, and the expense leaves deposits empty.
    EXPECT_FALSE(r->textOfCell(QStringLiteral("deposit"), z).isEmpty());
    EXPECT_TRUE(r->textOfCell(QStringLiteral("withdrawls"), z).isEmpty());
    EXPECT_TRUE(r->textOfCell(QStringLiteral("deposit"), s).isEmpty());
    EXPECT_EQ(r->textOfCell(QStringLiteral("account"), s), QStringLiteral("Cheques"));
    // Balances may be absent, or may hold no value for this row; the text is checked only when
    // there is one.
    if (r->balances() && r->balances()->balanceForTransaction(*spent)) {
        EXPECT_EQ(r->textOfCell(QStringLiteral("balance"), s), QStringLiteral("-")) << "pending under display mode 0";
    }

    // Selected rows draw white text whatever the colour.
    r->tableView()->selectRowIndexes({s}, false);
    // The same cell was red a few lines above, so the selection overrides the colour and does not
    // merely fill in a missing one.
    EXPECT_EQ(colourOf(r, QStringLiteral("amount"), s), QColor(Qt::white));
    EXPECT_EQ(host2.selected.back(), spent);

    // Rows that are not transactions span nine columns and cannot be selected.
    EXPECT_EQ(r->spanForTableColumn(r->tableView(), r->tableView()->tableColumns()[0].get(), s), 1);
    r->showIncompleteTransactionsListLabel();
    // The label goes in as one more row at the end of the table, so its number is the row count
    // less one. It has no transaction behind it.
    const long w = r->tableView()->numberOfRows() - 1;
    EXPECT_EQ(r->spanForTableColumn(r->tableView(), r->tableView()->tableColumns()[3].get(), w), 9);
    EXPECT_EQ(r->textOfCell(QStringLiteral("date"), w), LSTR(QStringLiteral("ALERT_SEARCH_TRANSACTIOS_FILTERED")));
    EXPECT_FALSE(r->tableViewShouldSelectRow(r->tableView(), w));
    UiColumn* memo = r->tableView()->tableColumnWithIdentifier(QStringLiteral("memo"));
    memo->setHidden(true);
    // A hidden column answers 0 even on an ordinary transaction row, where the first column
    // answered 1 above.
    EXPECT_EQ(r->spanForTableColumn(r->tableView(), memo, s), 0);

    // The deposit leg of a transfer names the sender, then its own account.
    auto transfer = testsupport::TransferEntry().from(account).to(cheques).amount(5).date(daysAgo(1)).receiveDate(daysAgo(1)).create(*facade);
    ASSERT_NE(transfer, nullptr);
    awaitSearches();
    // A transfer has two legs, and this register lists the one that receives the money. That leg
    // is an object of its own, so it is found by its type; with a single transfer in the book
    // there is one match at most.
    long leg = -1;
    for (size_t i = 0; i < r->rows().size(); ++i)
        if (std::dynamic_pointer_cast<TransferDepositTransaction>(storedTransactionOf(r->rows()[i])))
            leg = r->tableRowForRowIndex(long(i));
    ASSERT_GE(leg, 0);
    EXPECT_EQ(r->textOfCell(QStringLiteral("account"), leg), QStringLiteral("Checking:Cheques"));
}

// A book read back from its file: the first screen of its register reads
// the related rows its cells show (tags, payees, the transfer's other
// account) a query or two per relation for the rows around the screen, so
// a taller screen costs no more queries, and the cells show what they
// showed when every row was read one by one.
TEST_F(RegisterTest, FirstScreenReadsRowRelationsInBulkWhateverItsHeight)
{
    auto savings = testsupport::AccountEntry().name(QStringLiteral("Savings")).currency(QStringLiteral("USD")).createCash(*facade, user);
    const QStringList tagNames{QStringLiteral("home"), QStringLiteral("work"), QStringLiteral("trip"), QStringLiteral("gift")};
    for (int i = 0; i < 150; ++i) {
        QStringList tags;
        // Row i gets i % 4 tags, starting at a different name each time. For i = 7 that is three:
        // indexes 7 % 4 = 3, 8 % 4 = 0 and 9 % 4 = 1, so "gift", "home" and "work". Rows with none
        // are covered too.
        for (int k = 0; k < i % 4; ++k)
            tags << tagNames[(i + k) % tagNames.size()];
        // Rows 3, 13, 23 and so on up to 143 are transfers, 15 in all, so the account column has
        // another account to look up on some rows of the first screen. At half a day apart, the
        // 150 rows reach back 74.5 days.
        if (i % 10 == 3)
            testsupport::TransferEntry().from(account).to(savings).amount(i + 1).date(daysAgo(i * 0.5)).receiveDate(daysAgo(i * 0.5)).create(*facade);
        else
            testsupport::TransactionEntry().account(account).description(QStringLiteral("row %1").arg(i)).amount(i + 1).date(daysAgo(i * 0.5))
                .payee(QStringLiteral("payee %1").arg(i % 9)).tags(tags).createWithdraw(*facade);
    }
    // Everything must be in the file before the manager is destroyed below, as the later rounds
    // see only what they read back from it.
    ASSERT_TRUE(facade->saveData());

    const QStringList columns{QStringLiteral("tags"), QStringLiteral("payee.name"), QStringLiteral("account"), QStringLiteral("desc")};
    // Reads row by row, a fixed set of columns per row, and stops at the end of the table. A
    // result of full length therefore proves that the table had that many rows.
    auto cellsOf = [&](TLTransactionTableViewController* r, long rows) {
        QStringList out;
        for (long row = 0; row < rows && row < r->tableView()->numberOfRows(); ++row)
            for (const QString& c : columns)
                out << r->textOfCell(c, row);
        return out;
    };
    auto showColumns = [&](TLTransactionTableViewController* r) {
        for (const QString& c : columns)
            r->setColumnVisible(c, true);
    };
    // The texts with every relation already in memory, as the rows were made.
    const long screenRows = 40;
    QStringList made;
    {
        auto* r = makeRegister(account, 2000);
        showColumns(r);
        made = cellsOf(r, screenRows);
        // The register belongs to the manager that the loop below destroys, so it goes first. What
        // it showed lives on as plain texts in made.
        registers.clear();
    }
    // 40 rows by 4 columns is 160 texts. Fewer would mean a short table, and the comparison below
    // would prove less than it seems to.
    ASSERT_EQ(made.size(), screenRows * columns.size());
    EXPECT_TRUE(made.join(QLatin1Char('|')).contains(QStringLiteral("gift"))) << "the rows show their tags";

    struct Statements {
        int count = 0;
        QStringList sql;
    };
    // Keyed by height. The lookups at the end use the same literals as the loop, so the
    // floating-point keys match exactly.
    std::map<double, int> queriesByHeight;
    for (double height : {220.0, 900.0}) {
        SCOPED_TRACE(height);
        // The program starts again on the file: nothing of the book in memory.
        TalloraManager::destroySharedManagerForTesting();
        // The facade, user and account held by the fixture belonged to the destroyed manager. All
        // three are replaced here, the account by a fetch on its name, before anything uses them
        // again.
        facade = TalloraManager::sharedManager();
        user = facade->getUser();
        ManagedObjectContext* ctx = facade->dataAccessor()->managedObjectContext();
        auto found = ctx->fetch<TLAccount>(FetchRequest(TLAccount::entityName(), Predicate::compare(QStringLiteral("name"), Predicate::Eq, QStringLiteral("Checking"))));
        ASSERT_EQ(found.size(), 1u);
        account = found.front();
        auto* r = makeRegister(account, height);
        showColumns(r);
        const platform::ui::RowRange shown = r->tableView()->rowsInRect(r->tableView()->visibleRect());
        // Makes sure that the two rounds really differ in rows on screen: at least 220 / 20 - 1 =
        // 10 in the first and 900 / 20 - 1 = 44 in the second.
        ASSERT_GE(long(shown.length), long(height / 20) - 1);

        Statements run;
        sqlite3* db = ctx->persistentStore()->db();
        // SQLite takes a plain function pointer, so the lambda captures nothing and gets its
        // counter through the context argument. The last argument is the statement's text, which
        // is copied because it is not ours to keep.
        auto onStatement = [](unsigned, void* into, void*, void* sql) {
            auto* s = static_cast<Statements*>(into);
            ++s->count;
            s->sql << QString::fromUtf8(static_cast<const char*>(sql));
            return 0;
        };
        // Tracing starts after the register was made and its columns shown, so the search and the
        // set-up are not counted, just what drawing the screen asks for.
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT, onStatement, &run);
        const QImage painted = r->view()->grab().toImage();
        // Must be taken off again in the same round: the callback writes into run, a local that
        // ends with it. It also keeps the cell reads below out of the count.
        sqlite3_trace_v2(db, 0, nullptr, nullptr);
        EXPECT_FALSE(painted.isNull());
        queriesByHeight[height] = run.count;
        // One read per relation and kind of row (expenses, transfers), and
        // the settings the cells read once a paint.
        EXPECT_LE(run.count, 30) << qPrintable(run.sql.join(QLatin1Char('\n')));
        EXPECT_LE(run.sql.filter(QStringLiteral("Z_Tag_transactions")).size(), 2) << "the tags of the rows around the screen at once";

        // The bulk reads must not change what is shown: the cells of a book read from the file
        // equal those made while each relation was in memory.
        EXPECT_EQ(cellsOf(r, screenRows), made);
        // Again before the next round destroys the manager whose rows this register shows.
        registers.clear();
    }
    // Four times the rows on screen: at most the other account of a transfer more.
    EXPECT_LE(queriesByHeight[900.0], queriesByHeight[220.0] + 2) << "more rows on screen, no more queries";
}

TEST_F(RegisterTest, DateFormatFitsTheColumnWidth)
{
    expense(1, daysAgo(1));
    auto* r = makeRegister();
    UiColumn* date = r->tableView()->tableColumnWithIdentifier(QStringLiteral("date"));
    date->setWidth(600);
    // Setting a width in code is not a user's drag, so the handler that picks the format is called
    // by hand, with the column's present index.
    r->onTableViewColumnResizing(r->tableView()->columnWithIdentifier(QStringLiteral("date")));
    EXPECT_EQ(r->dateFormatter()->dateStyle(), DateFormatter::FullStyle);
    date->setWidth(40);
    r->onTableViewColumnResizing(r->tableView()->columnWithIdentifier(QStringLiteral("date")));
    EXPECT_EQ(r->dateFormatter()->dateStyle(), DateFormatter::ShortStyle);
    EXPECT_EQ(r->dateFormatter()->timeStyle(), DateFormatter::NoStyle) << "the last is kept even when too wide";
    // Widening again must bring the long format back, so the choice starts from the widest format
    // at each resize and does not just move on from the one in use.
    date->setWidth(600);
    r->onTableViewColumnResizing(r->tableView()->columnWithIdentifier(QStringLiteral("date")));
    EXPECT_EQ(r->dateFormatter()->dateStyle(), DateFormatter::FullStyle);
}

TEST_F(RegisterTest, HeaderClicksAskTheSortDelegate)
{
    auto* r = makeRegister();
    r->setSortByFieldName(QStringLiteral("date"));
    // Calls the table's click handler directly, as a click on that header would. The register only
    // asks its delegate; nothing here answers by changing the sort.
    auto click = [&](const char* id) { r->didClickTableColumn(r->tableView(), r->tableView()->tableColumnWithIdentifier(QString::fromLatin1(id))); };
    click("date");
    click("amount");
    click("memo");
    click("account");
    // Four clicks, two requests. The present sort field asks for the other direction, "amount"
    // asks to become the field, and "memo" and "account" ask for nothing. Since no request was
    // carried out, isAscending() still gives the direction from before the clicks.
    EXPECT_EQ(sorts.calls, (QStringList{r->isAscending() ? QStringLiteral("desc") : QStringLiteral("asc"), QStringLiteral("amount")}));
    r->setTransactionSearchInAllAccounts(true);
    // The same header that was ignored above now sorts: with all accounts in the list, the account
    // differs from row to row.
    click("account");
    EXPECT_EQ(sorts.calls.back(), QStringLiteral("account"));
    // The indicator follows the sort field.
    r->setSortByFieldName(QStringLiteral("amount"));
    EXPECT_TRUE(r->tableView()->tableColumnWithIdentifier(QStringLiteral("date"))->indicatorImage().isEmpty());
    EXPECT_FALSE(r->tableView()->tableColumnWithIdentifier(QStringLiteral("amount"))->indicatorImage().isEmpty());
}

TEST_F(RegisterTest, RowMenuEnablesWhatFitsTheSelection)
{
    auto a = expense(10, daysAgo(1), QStringLiteral("a"), nullptr, QStringLiteral("12"));
    auto b = expense(20, daysAgo(2), QStringLiteral("b"), nullptr, QStringLiteral("13"));
    auto c = income(5, daysAgo(3), QStringLiteral("c"));
    // The amount is turned negative after the row was made, and stays an income by type. That is
    // the case in which the refund entry has to look at the sign as well as at the kind of row.
    c->setAmount(-5);
    facade->saveData();
    facade->setTransactionReconciled(a, true);
    auto* r = makeRegister();
    using A = TransactionRowMenuAction;
    // The items are settled when the menu is asked for, so the selection has to be set first and
    // the menu requested before any item is read. The rows given replace the selection of the step
    // before.
    auto menuFor = [&](IndexSet rows) {
        r->tableView()->selectRowIndexes(rows, false);
        EXPECT_NE(r->menuForSelectedRows(), nullptr);
        return r->menuController();
    };
    auto on = [](TransactionsRowContextualMenuController* m, A action) { return m->itemForAction(action)->isEnabled(); };
    const long ra = rowOfT(r, a), rb = rowOfT(r, b), rc = rowOfT(r, c);

    auto* m = menuFor({ra});
    EXPECT_TRUE(on(m, A::Unreconcile));
    EXPECT_FALSE(on(m, A::Reconcile));
    EXPECT_TRUE(on(m, A::Refund));
    EXPECT_TRUE(on(m, A::MakeScheduled));
    EXPECT_EQ(m->itemForAction(A::VoidCheque)->title(), LSTR(QStringLiteral("BTN_VOID_CHEQUE")));

    // One reconciled row and one that is not: both entries are on, as each has a row to work on.
    // With a alone only Unreconcile was.
    m = menuFor({ra, rb});
    EXPECT_TRUE(on(m, A::Unreconcile));
    EXPECT_TRUE(on(m, A::Reconcile));
    for (A never : {A::Duplicate, A::MakeScheduled, A::Refund, A::RefundFromIncome})
        EXPECT_FALSE(on(m, never)) << int(never);
    EXPECT_TRUE(on(m, A::VoidCheque));

    m = menuFor({rc});
    EXPECT_FALSE(on(m, A::RefundFromIncome)) << "a negative income cannot become a refund";
    EXPECT_FALSE(on(m, A::VoidCheque)) << "no cheque number";

    // Both voided: the entry un-voids.
    facade->updateTransaction(a, true);
    facade->updateTransaction(b, true);
    m = menuFor({ra, rb});
    EXPECT_EQ(m->itemForAction(A::VoidCheque)->title(), LSTR(QStringLiteral("BTN_UNVOID_CHEQUE")));

    // A selection holding the warning row opens no menu; a read-only register none at all.
    r->showIncompleteTransactionsListLabel();
    // The warning row is put into the selection directly, since tableViewShouldSelectRow refuses
    // it to a click. One such row is enough to withhold the menu, although the other row would
    // have had one.
    r->tableView()->selectRowIndexes({ra, r->tableView()->numberOfRows() - 1}, false);
    EXPECT_EQ(r->menuForSelectedRows(), nullptr);
    r->setIsReadOnly(true);
    r->tableView()->selectRowIndexes({ra}, false);
    EXPECT_EQ(r->menuForSelectedRows(), nullptr);
}

TEST_F(RegisterTest, VoidingAMixedSelectionVoidsAllAndUnvoidsOnlyAllVoid)
{
    auto a = expense(10, daysAgo(1), QStringLiteral("a"), nullptr, QStringLiteral("12"));
    auto b = expense(20, daysAgo(2), QStringLiteral("b"), nullptr, QStringLiteral("13"));
    // The second argument sets the void state, so a starts void and b does not.
    facade->updateTransaction(a, true);
    auto* r = makeRegister();
    // Voiding asks a question first; the fixture is told to answer it by running the alert's
    // action, or nothing would change.
    answerWithAction = true;
    r->onVoidTransaction({rowOfT(r, a), rowOfT(r, b)});
    EXPECT_TRUE(a->isVoidCheque()) << "an already void cheque stays void";
    EXPECT_TRUE(b->isVoidCheque());
    // Emptied between the two calls, so that the check below speaks of the second call alone. By
    // then both cheques are void, which turns the same command into its opposite.
    alerts.clear();
    r->onVoidTransaction({rowOfT(r, a), rowOfT(r, b)});
    EXPECT_TRUE(alerts.isEmpty()) << "all void: un-voided without a question";
    EXPECT_FALSE(a->isVoidCheque());
    EXPECT_FALSE(b->isVoidCheque());
}

TEST_F(RegisterTest, EditRoutesToTheHostOrExplainsWhyNot)
{
    auto other = testsupport::AccountEntry().name(QStringLiteral("Savings")).currency(QStringLiteral("USD")).createCash(*facade, user);
    auto e1 = expense(10, daysAgo(1), QStringLiteral("e1"));
    auto e2 = expense(11, daysAgo(2), QStringLiteral("e2"));
    auto in = income(30, daysAgo(3), QStringLiteral("in"));
    auto t1 = testsupport::TransferEntry().from(account).to(other).amount(5).date(daysAgo(4)).create(*facade);
    auto t2 = testsupport::TransferEntry().from(account).to(other).amount(6).date(daysAgo(5)).create(*facade);
    auto* r = makeRegister();
    struct Case {
        const char* name;
        std::vector<std::shared_ptr<Transaction>> rows;
        QString alert;
        QString call;
    };
    // In each case either an alert or a host call is named, and the empty one is checked too: a
    // refused selection must not reach the host, and an accepted one must not raise an alert.
    const Case cases[] = {
        {"one expense goes to the host", {e1}, {}, QStringLiteral("edit")},
        {"two expenses are multi-edited", {e1, e2}, {}, QStringLiteral("multiEdit")},
        {"an expense and an income differ", {e1, in}, QStringLiteral("ALERT_MULTIEDIT_DIFFERENT_TYPE_TRANSACTIONS"), {}},
        {"transfer legs are not multi-edited", {t1, t2}, QStringLiteral("ALERT_MULTIEDIT_NO_TRANSFER_TRANSACTIONS"), {}},
    };
    for (const Case& c : cases) {
        alerts.clear();
        host2.calls.clear();
        IndexSet rows;
        for (const auto& t : c.rows)
            rows.insert(rowOfT(r, t));
        r->editTransaction(rows);
        EXPECT_EQ(alerts, c.alert.isEmpty() ? QStringList{} : QStringList{c.alert}) << c.name;
        EXPECT_EQ(host2.calls, c.call.isEmpty() ? QStringList{} : QStringList{c.call}) << c.name;
    }
    // The list is not emptied between the cases. The two cases after the multi-edit end in an
    // alert, so it still holds e1 and e2; a refused selection passed on would have replaced it.
    EXPECT_EQ(host2.multiEdit.size(), 2u);
}

TEST_F(RegisterTest, BulkActionsRunInOneBracketAndDeleteAsksOnce)
{
    std::vector<std::shared_ptr<WithdrawTransaction>> made;
    for (int i = 0; i < 6; ++i)
        made.push_back(expense(1 + i, daysAgo(i + 1), QStringLiteral("bulk %1").arg(i)));
    facade->unclearTransaction(made[0]);
    facade->unclearTransaction(made[1]);
    auto* r = makeRegister();
    int bulkEdited = 0, changed = 0, bulkDeleted = 0;
    // Registered after the rows and the register were made, so the counters start with the first
    // bulk action.
    facade->addObserverForEventSelector(this, tallora_events::TransactionBulkEdited, [&](const Notification&) { ++bulkEdited; });
    facade->addObserverForEventSelector(this, tallora_events::TransactionChanged, [&](const Notification&) { ++changed; });
    facade->addObserverForEventSelector(this, tallora_events::TransactionBulkDelete, [&](const Notification&) { ++bulkDeleted; });
    IndexSet all;
    for (const auto& t : made)
        all.insert(rowOfT(r, t));

    // Two of the six rows were uncleared above and the other four were left as made, so the
    // selection is mixed. All must end as cleared, with one event for the lot.
    r->clearTransaction(all);
    EXPECT_EQ(bulkEdited, 1);
    EXPECT_EQ(changed, 0) << "no event per row";
    for (const auto& t : made)
        EXPECT_EQ(t->status(), TransactionStatus::Cleared);

    awaitSearches();
    r->reconcileTransaction(all);
    EXPECT_EQ(bulkEdited, 2);
    for (const auto& t : made)
        EXPECT_TRUE(t->reconciled());

    // Deleting several asks once; one deleted meanwhile is left out.
    awaitSearches();
    IndexSet three{rowOfT(r, made[0]), rowOfT(r, made[1]), rowOfT(r, made[2])};
    holdAlertsOpen = true;
    TransactionAlert asked;
    // Keeps the alert and does not answer it, so that the test can change the book while the
    // question is open and run the action later.
    TransactionAlerts::setPresenter([&](const TransactionAlert& a) {
        alerts << a.messageKey;
        asked = a;
    });
    r->deleteTransactions(three);
    EXPECT_EQ(alerts.back(), QStringLiteral("ALERT_DELETE_MULTIPLE_TRANSACTIONS"));
    // The rows were chosen before the question and the answer comes after this deletion, so the
    // action meets a transaction that is already gone. It has to pass over it and still delete the
    // other two, in one bulk event.
    facade->deleteTransaction(made[1]);
    asked.action();
    EXPECT_EQ(bulkDeleted, 1);
    EXPECT_TRUE(made[0]->isDeleted());
    EXPECT_TRUE(made[2]->isDeleted());
    // The observers write into counters on this function's stack, so they must be taken off before
    // it returns.
    TalloraManager::removeObserver(this);

    // One row goes to the host.
    awaitSearches();
    host2.calls.clear();
    // A single row raises no question here: the request goes to the host, which is the one to ask
    // and delete.
    r->deleteTransactions({rowOfT(r, made[3])});
    EXPECT_EQ(host2.calls, QStringList{QStringLiteral("delete")});
}

// Many rows at once: one save, no full reload per row, and the balance and
// the account's record before the change as after one row at a time.
TEST_F(RegisterTest, BulkClearAndPendingOfManyRowsIsOneSaveAndNoReload)
{
    constexpr int kRows = 40;
    std::vector<std::shared_ptr<WithdrawTransaction>> made;
    for (int i = 0; i < kRows; ++i) {
        made.push_back(expense(1 + i, daysAgo(i + 1), QStringLiteral("many %1").arg(i)));
        facade->unclearTransaction(made.back());
    }
    // Taken after all rows were uncleared, so none of the 40 expenses is in this balance yet.
    const double before = account->ballance();
    const QString recordBefore = account->objectDataXML();
    auto* r = makeRegister();
    IndexSet all;
    for (const auto& t : made)
        all.insert(rowOfT(r, t));
    // The set merges equal numbers, so a size of 40 proves that each transaction has a row of its
    // own. Rows not found would all be -1 and count as one.
    ASSERT_EQ(all.size(), size_t(kRows));
    int saves = 0;
    facade->setBeforeSaveHook([&] { ++saves; });
    // The search and layout of the new register are already behind it, so reloads counted from
    // here come from the bulk actions.
    const long reloads = r->transactionTableView()->fullReloadCount();

    r->clearTransaction(all);
    awaitSearches();
    EXPECT_EQ(saves, 1);
    // The bulk event redraws the list once and once more when the new search
    // answers; never once per row.
    EXPECT_LE(r->transactionTableView()->fullReloadCount(), reloads + 2);
    EXPECT_EQ(account->savedObjectDataXML(), recordBefore) << "the sync record is the state before the first row";
    for (const auto& t : made)
        EXPECT_EQ(t->status(), TransactionStatus::Cleared);
    // The expenses run from 1 to 40, so clearing them takes 40 * 41 / 2 = 820 off the balance. The
    // tolerance covers the rounding of repeated sums.
    EXPECT_NEAR(account->ballance(), before - kRows * (kRows + 1) / 2.0, 1e-9);

    answerWithAction = true;
    r->pendingTransaction(all);
    awaitSearches();
    EXPECT_EQ(saves, 2);
    // Counted from the same start as above, so the two actions share an allowance of four: two
    // each, however many rows there are.
    EXPECT_LE(r->transactionTableView()->fullReloadCount(), reloads + 4);
    for (const auto& t : made)
        EXPECT_EQ(t->status(), TransactionStatus::Uncleared);
    // Making the rows pending again has to give back exactly the 820 that clearing took.
    EXPECT_NEAR(account->ballance(), before, 1e-9);
    // The hook holds a reference to the local counter, so it is removed before the counter goes
    // out of scope.
    facade->setBeforeSaveHook(nullptr);
}

// A column the user moved or widened stays so in the next register, as
// after a restart; which columns show stays the column set's.
TEST_F(RegisterTest, MovedAndWidenedColumnsComeBackInTheNextRegister)
{
    auto* first = makeRegister();
    TableView* table = first->tableView();
    // The target is the place where "desc" stands, so the category column takes that place and
    // "desc" moves on to the right. The assertion below makes sure of it before the order is used
    // as the expected one.
    table->moveColumn(table->columnWithIdentifier(QStringLiteral("mainCategory.displayOrder")), table->columnWithIdentifier(QStringLiteral("desc")));
    table->tableColumnWithIdentifier(QStringLiteral("desc"))->setWidth(333);
    const QStringList order = shownColumns(first);
    ASSERT_LT(order.indexOf(QStringLiteral("mainCategory.displayOrder")), order.indexOf(QStringLiteral("desc")));
    // The first register is gone before the second is made, so order and width can come back only
    // from what was stored outside the controller.
    registers.clear();

    auto* next = makeRegister();
    EXPECT_EQ(shownColumns(next), order);
    EXPECT_DOUBLE_EQ(next->tableView()->tableColumnWithIdentifier(QStringLiteral("desc"))->width(), 333);
}

TEST_F(RegisterTest, DraggedRowsCarryTheirTransactionsInThePrivateFormat)
{
    auto a = expense(10, daysAgo(1), QStringLiteral("a"));
    auto b = expense(20, daysAgo(2), QStringLiteral("b"));
    auto* r = makeRegister();
    QMimeData data;
    ASSERT_TRUE(r->writeRowsWithIndexes(r->tableView(), {rowOfT(r, a), rowOfT(r, b)}, &data));
    // The drag data is decoded again and compared by GID, the identifier a receiver would look the
    // transactions up with. The order of the two is left open.
    const QStringList gids = transactionGIDsFromDragData(data.data(kTransactionDragPasteBoardType));
    EXPECT_EQ(gids.size(), 2);
    EXPECT_TRUE(gids.contains(a->GID()) && gids.contains(b->GID()));
    // The table has two rows, so index 999 has no transaction and the call must answer false,
    // which tells the table not to start a drag.
    EXPECT_FALSE(r->writeRowsWithIndexes(r->tableView(), {999}, &data)) << "rows out of range carry nothing";
}

TEST_F(RegisterTest, RowChangesUnderEverySortEqualAFreshSearch)
{
    auto other = testsupport::AccountEntry().name(QStringLiteral("Savings")).currency(QStringLiteral("USD")).autoclear(true).createCash(*facade, user);
    // A fixed seed, so that a failing step comes back at the same place in the next run.
    std::mt19937 random(20261216);
    auto uniform = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    std::vector<std::shared_ptr<Transaction>> made;
    for (int i = 0; i < 10; ++i)
        made.push_back(expense(uniform(1, 90), daysAgo(uniform(0, 80)), QStringLiteral("seed %1").arg(uniform(0, 30))));
    const std::pair<const char*, bool> sortsToTry[] = {{"amount", true}, {"desc", false}, {"payee.name", true}, {"date", false}, {"status", true}};
    // The book is not reset between the sorts: each one starts with the rows the one before left.
    // The earlier registers also stay open and go through the later changes as well.
    for (const auto& [field, asc] : sortsToTry) {
        auto* r = makeRegister();
        r->setTransactionFilterPeriodMask(3);
        r->setSortByFieldName(QString::fromLatin1(field));
        r->setIsAscending(asc);
        // The search text is part of "seed" and "sell" but not of "new" or "renamed". Under this
        // sort a new row may therefore stay out of the list, and a renamed one may have to leave
        // it.
        if (QLatin1String(field) == QLatin1String("desc"))
            r->setSearchString(QStringLiteral("se"));
        awaitSearches();
        const long reloads = r->transactionTableView()->fullReloadCount();
        for (int step = 0; step < 30; ++step) {
            // Action 0 makes a row, 1 deletes, 2 switches the cleared state, 3 moves to the other
            // account and 4 renames. With no rows left the range shrinks to 0, so the branch that
            // picks an existing row never meets an empty list.
            const int action = uniform(0, made.empty() ? 0 : 4);
            if (action == 0) {
                made.push_back(uniform(0, 1) ? std::static_pointer_cast<Transaction>(expense(uniform(1, 90), daysAgo(uniform(0, 80)),
                                                                                             QStringLiteral("new %1").arg(uniform(0, 30))))
                                             : std::static_pointer_cast<Transaction>(income(uniform(1, 90), daysAgo(uniform(0, 80)),
                                                                                            QStringLiteral("sell %1").arg(uniform(0, 30)))));
            } else {
                const size_t at = size_t(uniform(0, int(made.size()) - 1));
                // A copy of the shared pointer, not a reference, as the delete branch erases the
                // element it came from.
                auto t = made[at];
                if (action == 1) {
                    facade->deleteTransaction(t);
                    made.erase(made.begin() + qsizetype(at));
                } else if (action == 2) {
                    if (t->status() == TransactionStatus::Cleared)
                        facade->unclearTransaction(t);
                    else
                        facade->clearTransaction(t);
                } else if (action == 3) {
                    // The register shows one account, so a move away must take the row out and a
                    // move back must put it in at its sorted place.
                    t->setAccount(t->account().get() == account.get() ? other : account);
                    facade->saveData();
                    // The field was set directly on the transaction, so the change is announced by
                    // hand after the save. The facade calls in the branches above need no such
                    // line.
                    facade->postNotificationName(tallora_events::TransactionChanged, t);
                } else {
                    t->setDesc(QStringLiteral("renamed %1").arg(uniform(0, 30)));
                    facade->saveData();
                    facade->postNotificationName(tallora_events::TransactionChanged, t);
                }
            }
            awaitSearches();
            // A second controller that has seen none of the changes: it searches from scratch with
            // the same filter, sort and search text. The account is set last, so that its search
            // finds the other settings in place.
            TLTransactionTableViewController fresh;
            fresh.view()->setFrameSize({1400, 600});
            fresh.setTransactionFilterPeriodMask(3);
            fresh.setSortByFieldName(QString::fromLatin1(field));
            fresh.setIsAscending(asc);
            fresh.setSearchString(r->searchString());
            fresh.setAccount(account);
            awaitSearches();
            ASSERT_EQ(rowTexts(*r), rowTexts(fresh)) << field << " step " << step << " action " << action;
            // Equal texts could hide a table that missed an insert or a delete, so the table's own
            // count is compared with the rows as well.
            ASSERT_EQ(r->tableView()->numberOfRows(), long(r->rows().size())) << field << " step " << step;
        }
        // Comparing rows alone would also pass with a reload at each step; the unchanged count
        // shows that the changes went in one by one.
        EXPECT_EQ(r->transactionTableView()->fullReloadCount(), reloads) << field << ": every change went in as a row";
    }
}


// A large answer goes into the lists a part a turn (parts made small here):
// every state on the way shows the first rows of the whole answer, each
// once, with the table's row count in step; once the parts are in, the rows
// (month names too) are those of the answer put in at once; and a change
// while parts are still to come is applied to all of them.
TEST_F(RegisterTest, AnAnswerPutInInPartsShowsEveryRowOnce)
{
    std::vector<std::shared_ptr<Transaction>> made;
    // As 7 and 100 have no common factor, i * 7 % 100 differs for all 40 rows, so no two share a
    // date and the order is fixed. For i = 16 it is 112 % 100 = 12, plus a quarter, 12.25 days
    // ago. Creation order and date order differ, so rows do not arrive sorted by accident.
    for (int i = 0; i < 40; ++i)
        made.push_back(expense(1 + i, daysAgo(double((i * 7) % 100) + (i % 3 == 0 ? 0.0 : 0.25)), QStringLiteral("t%1").arg(i)));
    UserDefaults::standardUserDefaults()->setInteger(qint32(TransactionFilterPeriod::AllTime), kTransactionFilterPeriodKey);
    // A reference to sizes that all lists share, so a change here applies to each list filled
    // afterwards.
    auto& sizes = TransactionsTableViewController::rowFillSizes();
    const TransactionsTableViewController::RowFillSizes usual = sizes;
    const TransactionsTableViewController::RowFillSizes small{10, 4, 3, 1};
    struct Restore {
        TransactionsTableViewController::RowFillSizes& sizes;
        TransactionsTableViewController::RowFillSizes usual;
        // A failed ASSERT leaves the test function at once. The destructor puts the usual sizes
        // back on that way out too, or later tests would fill their lists in small parts.
        ~Restore() { sizes = usual; }
    } restore{sizes, usual};

    const auto textsNow = [](const TransactionsTableViewController& list) { return rowTextsNow(list); };
    // Unlike makeRegister it does not wait: setAccount starts the search and the list is handed
    // back while the answer is still to come, so the caller can watch the rows go in.
    auto open = [this](bool grouped) -> std::unique_ptr<TLBaseTransactionTableViewController> {
        std::unique_ptr<TLBaseTransactionTableViewController> list;
        if (grouped) {
            auto l = std::make_unique<TLAccountsListTableViewController>();
            layOut(l.get(), 600);
            list = std::move(l);
        } else {
            list = std::make_unique<TLTransactionTableViewController>();
            list->view()->setFrameSize({1400, 600});
        }
        list->setAccount(account);
        return list;
    };
    // Gives the expected texts, from a list filled at the usual sizes. It leaves those sizes set,
    // so a caller that wants small parts must set them after this call.
    auto whole = [&](bool grouped) {
        sizes = usual;
        auto list = open(grouped);
        awaitSearches();
        EXPECT_FALSE(list->isFillingRows());
        return textsNow(*list);
    };
    // Turns of the loop one at a time until the answer is in, each state
    // checked against the whole answer; answers how many showed parts only.
    auto stepThrough = [&](TLBaseTransactionTableViewController& list, const QStringList& expected, const std::function<bool()>& stop) {
        int partial = 0;
        QElapsedTimer t;
        t.start();
        auto* searches = TalloraManager::sharedManager()->searchThreadsManager();
        // Goes on while a search runs, while parts are still to come, or while there are no rows
        // yet, as before the first answer. The time limit turns an answer that never comes into a
        // failed check and not a hang.
        while ((searches->runningSearchCount() > 0 || list.isFillingRows() || list.rows().empty()) && t.elapsed() < 10000) {
            QCoreApplication::processEvents();
            // The warning row, when the period cuts the list, stays last.
            QStringList now = textsNow(list);
            // In a partial list the warning row follows the rows put in so far, while in the whole
            // list it follows all of them. It is taken off before the comparison, or no partial
            // state could be the start of the whole.
            if (!now.isEmpty() && now.last() == QLatin1String("W") && list.isFillingRows()) {
                EXPECT_EQ(expected.last(), QLatin1String("W"));
                now.removeLast();
            }
            EXPECT_EQ(now, expected.mid(0, now.size()));
            EXPECT_EQ(list.tableView()->numberOfRows(), long(list.rows().size()) + list.tableRowOffset());
            // The order of the conditions matters: a partial state is counted first, then stop is
            // tested for being set, and only then called. With no stop function the loop runs to
            // the end.
            if (list.isFillingRows() && !now.isEmpty() && ++partial && stop && stop())
                break;
        }
        return partial;
    };

    // Every date, and the last 90 days (the period's rows are put in, the
    // rows before it warned of).
    for (const auto period : {TransactionFilterPeriod::AllTime, TransactionFilterPeriod::Last90Days})
        for (const bool grouped : {false, true}) {
            SCOPED_TRACE(std::string(grouped ? "grouped list" : "register") + (period == TransactionFilterPeriod::AllTime ? ", every date" : ", 90 days"));
            UserDefaults::standardUserDefaults()->setInteger(qint32(period), kTransactionFilterPeriodKey);
            const QStringList expected = whole(grouped);
            const auto shownRows = expected.filter(QStringLiteral("T:")).size();
            if (period == TransactionFilterPeriod::AllTime)
                ASSERT_EQ(shownRows, 40);
            else
                ASSERT_TRUE(shownRows > 20 && shownRows < 40) << shownRows;
            ASSERT_EQ(expected.last() == QLatin1String("W"), period != TransactionFilterPeriod::AllTime);
            sizes = small;
            auto list = open(grouped);
            // More than one partial state must have been seen; a list filled in a single step
            // would pass the other checks without testing anything.
            EXPECT_GT(stepThrough(*list, expected, nullptr), 1);
            EXPECT_FALSE(list->isFillingRows());
            EXPECT_EQ(textsNow(*list), expected);
        }
    UserDefaults::standardUserDefaults()->setInteger(qint32(TransactionFilterPeriod::AllTime), kTransactionFilterPeriodKey);

    // A row made and the last row deleted while parts are still to come.
    for (const bool grouped : {false, true}) {
        SCOPED_TRACE(grouped ? "a change while filling, grouped list" : "a change while filling, register");
        const QStringList before = whole(grouped);
        sizes = small;
        auto filling = open(grouped);
        // The stop function says yes at the first partial state, so the loop breaks there and the
        // list is left half filled for the changes below.
        ASSERT_GT(stepThrough(*filling, before, [] { return true; }), 0);
        ASSERT_TRUE(filling->isFillingRows());
        // The last transaction of the whole answer, with the "T:" in front removed to give its
        // description. Descriptions differ, so the text is enough to find the object.
        const QString last = before.filter(QStringLiteral("T:")).last().mid(2);
        auto gone = std::find_if(made.begin(), made.end(), [&](const auto& t) { return t->desc() == last; });
        ASSERT_NE(gone, made.end());
        facade->deleteTransaction(*gone);
        // Taken out of made as well, since the second round looks through the same vector for its
        // own last row.
        made.erase(gone);
        made.push_back(expense(77, daysAgo(50.5), QStringLiteral("added while filling")));
        awaitSearches();
        EXPECT_FALSE(filling->isFillingRows());
        // Worked out only after the filling list has settled, from a new list over the changed
        // book, so it holds the true result of both changes.
        const QStringList after = whole(grouped);
        EXPECT_TRUE(after.contains(QStringLiteral("T:added while filling")));
        EXPECT_FALSE(after.contains(QStringLiteral("T:") + last));
        EXPECT_EQ(textsNow(*filling), after);
    }
}

// The parts of a large answer go in below the rows that hold views, which
// keep their views (the rows above are not filled again): after each turn,
// every row on screen holds a view showing that row's own transaction, no
// view stands in two rows, and the table's row count follows the rows.
TEST_F(RegisterTest, RowViewsShowTheirOwnRowsWhileAnAnswerGoesInInParts)
{
    for (int i = 0; i < 60; ++i)
        expense(1 + i, daysAgo(double((i * 11) % 150) + (i % 2 == 0 ? 0.0 : 0.5)), QStringLiteral("r%1").arg(i));
    UserDefaults::standardUserDefaults()->setInteger(qint32(TransactionFilterPeriod::AllTime), kTransactionFilterPeriodKey);
    auto& sizes = TransactionsTableViewController::rowFillSizes();
    struct Restore {
        TransactionsTableViewController::RowFillSizes& sizes;
        // Holds a copy made before the small sizes are set below, while the first member refers to
        // the live ones. The end of the test reads it to fill a list in the usual way.
        TransactionsTableViewController::RowFillSizes usual;
        ~Restore() { sizes = usual; }
    } restore{sizes, sizes};

    sizes = {10, 4, 3, 1};
    TLAccountsListTableViewController list;
    // Taller than the first parts, shorter than the whole answer.
    layOut(&list, 1200);
    list.setAccount(account);
    TLDynamicTableView* table = list.tableView();
    auto* searches = TalloraManager::sharedManager()->searchThreadsManager();
    int partial = 0;
    QElapsedTimer t;
    t.start();
    // Checks the table against the rows as they stand now. A failed ASSERT inside leaves just this
    // lambda, so the loop goes on and later states are checked too.
    auto checkViews = [&](const char* when) {
        table->displayIfNeeded();
        ASSERT_EQ(table->numberOfRows(), long(list.rows().size()) + list.tableRowOffset()) << when;
        const platform::ui::RowRange shown = table->visibleRows();
        // With nothing on screen yet there is no range to walk; the check of the row count above
        // still applies.
        if (shown.location == (unsigned long)platform::ui::NotFound)
            return;
        std::set<const View*> seen;
        for (unsigned long r = shown.location; r < shown.location + shown.length; ++r) {
            const long index = list.rowIndexForTableRow(long(r));
            if (index < 0 || size_t(index) >= list.rows().size())
                continue;
            View* v = table->cellForRowAtIndex(long(r));
            // Inserting into the set fails when the view was already met in a higher row. A row
            // with no view passes here, and is caught further down if it shows a transaction.
            EXPECT_TRUE(v == nullptr || seen.insert(v).second) << when << ": a view in two rows, row " << r;
            const auto want = storedTransactionOf(list.rows()[size_t(index)]);
            // Rows such as month names have no transaction. They take part in the check for shared
            // views but have no cell content to compare.
            if (!want)
                continue;
            auto* cell = dynamic_cast<TLTransactionListTableViewCell*>(v);
            // The cast gives null both for a missing view and for a view of another kind, so one
            // check covers the two.
            ASSERT_NE(cell, nullptr) << when << ": row " << r << " holds no row view";
            EXPECT_EQ(storedTransactionOf(cell->transactionRow()), want) << when << ": row " << r << " shows " << cell->transactionRow().index();
        }
    };
    while ((searches->runningSearchCount() > 0 || list.isFillingRows() || list.rows().empty()) && t.elapsed() < 10000) {
        QCoreApplication::processEvents();
        if (list.isFillingRows())
            ++partial;
        checkViews("while filling");
    }
    // Several turns must have passed with the fill under way, or the checks above would have
    // looked at little more than the finished list.
    EXPECT_GT(partial, 3);
    ASSERT_FALSE(list.isFillingRows());
    checkViews("filled");
    EXPECT_EQ(rowTextsNow(list).filter(QStringLiteral("T:")).size(), 60);

    // The same answer put in at once shows the same rows in the same order.
    sizes = restore.usual;
    TLAccountsListTableViewController whole;
    layOut(&whole, 1200);
    whole.setAccount(account);
    awaitSearches();
    EXPECT_EQ(rowTextsNow(list), rowTextsNow(whole));
}

// The register of every account searched for a text that many rows hold
// shows the answer's newest rows first; the whole answer follows, in the
// same order, and its rows are selected, edited and deleted as any.
TEST_F(RegisterTest, AnAllAccountsSearchShownInTwoStepsSelectsEditsAndDeletes)
{
    UserDefaults::standardUserDefaults()->setInteger(qint32(TransactionFilterPeriod::AllTime), kTransactionFilterPeriodKey);
    auto other = testsupport::AccountEntry().name(QStringLiteral("Savings")).currency(QStringLiteral("USD")).createCash(*facade, user);
    std::vector<std::shared_ptr<WithdrawTransaction>> made;
    // Each row is 0.8 days older than the one before, so "Harbour 0" is the newest and the number
    // is also the place in the list. Odd numbers go to the other account, so the right order needs
    // both accounts merged.
    for (int i = 0; i < 320; ++i)
        made.push_back(expense(1 + i % 9, daysAgo(i * 0.8), QStringLiteral("Harbour %1").arg(i), i % 2 ? other : account));
    // Does not match the search, so its presence marks the list from before the search in the loop
    // below.
    expense(4, daysAgo(2), QStringLiteral("Groceries"));
    auto* r = makeRegister();
    r->setAccount(nullptr);
    r->setTransactionSearchInAllAccounts(true);
    r->setSortByFieldName(QStringLiteral("date"));
    r->setIsAscending(false);
    awaitSearches();
    // Every answer shown is the start of the whole one.
    std::vector<QStringList> shown;
    r->setSearchString(QStringLiteral("harbour"));
    QElapsedTimer t;
    t.start();
    auto* searches = TalloraManager::sharedManager()->searchThreadsManager();
    // The wait ends only when 320 rows have been shown, as the search count may drop to zero
    // between the two steps. Testing shown.empty() first keeps back() off an empty vector.
    while ((searches->runningSearchCount() > 0 || r->isFillingRows() || shown.empty() || shown.back().size() < 320) && t.elapsed() < 20000) {
        QCoreApplication::processEvents();
        const QStringList now = rowTextsNow(*r).filter(QStringLiteral("T:"));
        // The rows of the list before the search stay until its first answer.
        if (!now.isEmpty() && !now.contains(QStringLiteral("T:Groceries")) && (shown.empty() || shown.back() != now))
            shown.push_back(now);
    }
    ASSERT_FALSE(shown.empty());
    ASSERT_EQ(shown.back().size(), 320);
    for (int i = 0; i < 320; ++i)
        ASSERT_EQ(shown.back()[i], QStringLiteral("T:Harbour %1").arg(i)) << i;
    // Each answer shown on the way must be the beginning of the final one: the second step may add
    // rows below but not move those already on screen.
    for (const QStringList& step : shown)
        EXPECT_EQ(step, shown.back().mid(0, step.size()));

    // Selecting a row tells the host which transaction it is.
    host2.selected.clear();
    r->tableView()->selectRowIndexes({rowOfT(r, made[5])}, false);
    ASSERT_FALSE(host2.selected.empty());
    EXPECT_EQ(host2.selected.back(), made[5]);
    // One row's edit and delete go to the host; a deletion leaves the list.
    host2.calls.clear();
    r->editTransaction({rowOfT(r, made[7])});
    r->deleteTransactions({rowOfT(r, made[8])});
    EXPECT_EQ(host2.calls, (QStringList{QStringLiteral("edit"), QStringLiteral("delete")}));
    EXPECT_EQ(host2.last, made[8]);
    // The host only recorded the request, so the row is still there; the test does the deletion
    // that a real host would do.
    facade->deleteTransactionWithBalanceRecalculation(made[8]);
    awaitSearches();
    EXPECT_EQ(rowOfT(r, made[8]), -1);
    const QStringList after = rowTexts(*r).filter(QStringLiteral("T:"));
    EXPECT_EQ(after.size(), 319);
    EXPECT_FALSE(after.contains(QStringLiteral("T:Harbour 8")));
    EXPECT_EQ(after.front(), QStringLiteral("T:Harbour 0"));
}
