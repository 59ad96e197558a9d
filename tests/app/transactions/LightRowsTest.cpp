// The all-accounts list, a single account's list and its register of a long
// answer, held as light rows: each shows the same rows, month names, order,
// amounts and running balances (the register the same cells) as the list of
// store objects, for every filter and direction the light values answer; it
// makes no object per row and lets go of those of rows scrolled past; and
// edits, deletes, new rows and the selection go on as before, on a list too
// long to take a change in one turn too.
#include "ListFixture.h"

#include "app/transactions/lists/TLTransactionTableViewController.h"
#include "core/manager/SearchManager.h"
#include "core/manager/TransactionsBalanceResults.h"
#include "core/model/AccountCodes.h"
#include "core/model/DataAccessor.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/Window.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThreadPool>
#include <set>
#include <thread>

namespace {

// The periods a list reads by the store's date index (the window's rows only).
bool windowsItsRows(TransactionFilterPeriod period)
{
    return period == TransactionFilterPeriod::Last7Days || period == TransactionFilterPeriod::Last30Days
           || period == TransactionFilterPeriod::Last90Days;
}

class LightRowsTest : public ListFixture {
protected:
    void SetUp() override
    {
        ListFixture::SetUp();
        m_lightFrom = SearchThreadsManager::lightRowsFrom();
        m_letGoEvery = TransactionsTableViewController::objectsBetweenLetGo();
        m_fillSizes = TransactionsTableViewController::rowFillSizes();
        m_oneTurnRows = TLBaseTransactionTableViewController::mostRowsForChangesInOneTurn();
    }
    void TearDown() override
    {
        TLBaseTransactionTableViewController::mostRowsForChangesInOneTurn() = m_oneTurnRows;
        SearchThreadsManager::lightRowsFrom() = m_lightFrom;
        TransactionsTableViewController::objectsBetweenLetGo() = m_letGoEvery;
        TransactionsTableViewController::rowFillSizes() = m_fillSizes;
        ListFixture::TearDown();
    }
    // Answers of more than a couple of rows go in in parts of two rows, a
    // part a turn; or at once.
    void putInSmallParts(bool small)
    {
        TransactionsTableViewController::rowFillSizes() = small ? TransactionsTableViewController::RowFillSizes{3, 2, 2, 1} : m_fillSizes;
    }

    // The change saved and heard by the lists, as after an operation.
    void savedAndTold(const std::shared_ptr<Transaction>& t)
    {
        ASSERT_TRUE(facade->saveData());
        facade->postNotificationName(tallora_events::TransactionChanged, t);
    }

    // Lists of more than a few rows take a change through rows made on a
    // worker that go in in parts; or in one turn.
    void makeChangedRowsOnAWorker(bool worker)
    {
        TLBaseTransactionTableViewController::mostRowsForChangesInOneTurn() = worker ? 3 : m_oneTurnRows;
        putInSmallParts(worker);
    }
    // Until the list has taken in the changes heard, every part put in.
    static void settleAndFill(TLAccountsListTableViewController* list)
    {
        QElapsedTimer t;
        t.start();
        do {
            settle(list);
            while (list->isFillingRows() && t.elapsed() < 10000)
                QCoreApplication::processEvents();
        } while ((list->isTakingChange() || list->searchInFlight()) && t.elapsed() < 10000);
        list->tableView()->tile();
        list->tableView()->displayIfNeeded();
    }

    // Light rows for every answer, or for none.
    static void takeLightRows(bool light) { SearchThreadsManager::lightRowsFrom() = light ? 1 : std::numeric_limits<size_t>::max(); }

    // Accounts of each balance kind and rows of each kind, with ties on a
    // date, rows of several months and years, pending, reconciled and voided rows.
    void makeBook()
    {
        card = testsupport::AccountEntry().name(QStringLiteral("Card")).currency(QStringLiteral("USD")).creditLimit(1000)
                   .creditDisplayMode(storedValue(CreditInfoDisplayMode::AvailableCredit)).autoclear(true).createCreditCard(*facade, user);
        euros = testsupport::AccountEntry().name(QStringLiteral("Euro")).currency(QStringLiteral("EUR")).balanceDisplayMode(0).openingBalance(20)
                    .autoclear(true).createCash(*facade, user);
        ASSERT_TRUE(card && euros);
        const Date sameDay = daysAgo(3);
        for (int i = 0; i < 4; ++i)
            expense(10 + i, sameDay, QStringLiteral("tie %1").arg(i), i % 2 ? card : account);
        auto bought = expense(40, daysAgo(45), QStringLiteral("returned"));
        testsupport::TransactionEntry().account(account).refunding(std::static_pointer_cast<WithdrawTransaction>(bought)).description(QStringLiteral("refund"))
            .amount(15).date(daysAgo(45)).createRefund(*facade);
        income(300, daysAgo(70));
        income(7.5, daysAgo(400), QStringLiteral("last year"));
        // Transfers out of and into Checking, received a day after they went.
        const auto transfer = [this](const std::shared_ptr<TLAccount>& from, const std::shared_ptr<TLAccount>& to, const QString& desc, double amount,
                                     std::optional<double> rate, double days) {
            testsupport::TransferEntry().from(from).to(to).description(desc).amount(amount).rate(rate).date(daysAgo(days)).receiveDate(daysAgo(days - 1))
                .create(*facade);
        };
        transfer(account, euros, QStringLiteral("move"), 25, 0.9, 20);
        transfer(euros, account, QStringLiteral("back"), 6, 1.1, 12);
        transfer(card, account, QStringLiteral("cash out"), 60, std::nullopt, 3);
        facade->createReconcileTransactionForAccount(account, QStringLiteral("adjust"), QString(), 500, daysAgo(10));
        auto pending = expense(5, daysAgo(2), QStringLiteral("pending"), euros);
        facade->unclearTransaction(pending);
        auto reconciled = expense(8, daysAgo(30), QStringLiteral("reconciled"), card);
        facade->setTransactionReconciled(reconciled, true);
        auto voided = expense(9, daysAgo(5), QStringLiteral("voided"), account, QStringLiteral("101"));
        facade->updateTransaction(voided, true);
    }

    // A grouped list of every account (shown: none) or of one, with the
    // filters, by date, once its answer is in. A custom period runs from 60
    // to 8 days ago.
    TLAccountsListTableViewController* listOf(const std::shared_ptr<TLAccount>& shown, bool ascending, qint32 type, qint32 status,
                                              TransactionFilterPeriod period, double height = 2000)
    {
        auto* list = startList(shown, ascending, type, status, period, height);
        settle(list);
        // An answer in parts: the turns that put them in.
        QElapsedTimer t;
        t.start();
        while (list->isFillingRows() && t.elapsed() < 10000)
            QCoreApplication::processEvents();
        // The object rows' balances load 0.1 s after their answer.
        clock->advance(0.1);
        settle(list);
        return list;
    }
    // The same list with its search started.
    TLAccountsListTableViewController* startList(const std::shared_ptr<TLAccount>& shown, bool ascending, qint32 type, qint32 status,
                                                 TransactionFilterPeriod period, double height = 2000)
    {
        auto list = std::make_unique<TLAccountsListTableViewController>();
        list->setDelegate(&host);
        layOut(list.get(), height);
        startSearch(*list, shown, ascending, type, status, period);
        lists.push_back(std::move(list));
        return lists.back().get();
    }
    // Gives a list its account (none: every account) and filters, by date,
    // and starts its search.
    static void startSearch(TLBaseTransactionTableViewController& list, const std::shared_ptr<TLAccount>& shown, bool ascending, qint32 type,
                            qint32 status, TransactionFilterPeriod period)
    {
        list.disableTransactionArrayUpdate();
        list.setTransactionSearchInAllAccounts(!shown);
        list.setSortByFieldName(QStringLiteral("date"));
        list.setIsAscending(ascending);
        list.setTransactionFilterTypeMask(type);
        list.setTransactionFilterStatusMask(status);
        list.setTransactionFilterPeriodMask(qint32(period));
        list.setTransactionFilterPeriodCustomFromDate(daysAgo(60));
        list.setTransactionFilterPeriodCustomToDate(daysAgo(8));
        if (shown)
            list.setAccount(shown);
        list.enableTransactionArrayUpdate();
        list.updateTransactionsArray();
    }

    // Every row as the list shows it: month names, and each transaction's
    // GID, kind, date, amount, status, void mark, account and balance.
    static QStringList shownRows(const TLAccountsListTableViewController& list)
    {
        QStringList out;
        for (const auto& r : list.rows()) {
            if (const auto* m = std::get_if<TransactionListMonthRow>(&r)) {
                out << QStringLiteral("M:") + m->name;
                continue;
            }
            const TransactionRowReader row(r);
            if (!row.isTransaction()) {
                out << (isWarningRow(r) ? QStringLiteral("W") : QStringLiteral("?"));
                continue;
            }
            std::optional<double> balance = row.lightBalance();
            if (!list.lightRows() && list.balances())
                balance = list.balances()->balanceForTransaction(*row.stored());
            out << QStringLiteral("T:%1 %2 %3 %4 %5 %6 %7 %8 %9")
                       .arg(row.GID())
                       .arg(int(row.kind()))
                       .arg(row.type())
                       .arg(row.date() ? row.date()->timeIntervalSince1970() : -1, 0, 'f', 3)
                       .arg(row.amount(), 0, 'f', 2)
                       .arg(row.status())
                       .arg(row.isVoidCheque())
                       .arg(row.account() ? row.account()->name() : QString())
                       .arg(balance ? QString::number(*balance, 'f', 4) : QStringLiteral("none"));
        }
        return out;
    }

    // With TALLORA_SCREENSHOT_DIR set, a picture of the list there.
    static void saveShot(TLBaseTransactionTableViewController* list, const QString& name)
    {
        const QString dir = qEnvironmentVariable("TALLORA_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        list->tableView()->displayIfNeeded();
        platform::ui::snapshotOfView(list->view(), 1).save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    // The account with `rows` expenses "row 0" (today) to "row <rows - 1>",
    // a day apart; what a list reads of them starts cold, as after opening
    // the book (the account too: its object is made again).
    ManagedObjectContext* coldAccountOf(size_t rows)
    {
        for (size_t i = 0; i < rows; ++i)
            expense(1 + double(i), daysAgo(double(i)), QStringLiteral("row %1").arg(i));
        ManagedObjectContext* context = facade->dataAccessor()->managedObjectContext();
        context->refreshAllObjects();
        account = std::dynamic_pointer_cast<TLAccount>(context->existingObjectWithID(account->objectID()));
        return context;
    }
    // How many of the table's rows have their objects now.
    static size_t heldObjects(const TransactionRowTable& rows)
    {
        size_t held = 0;
        for (size_t i = 0; i < rows.size(); ++i)
            held += rows.heldObject(i) != nullptr;
        return held;
    }
    // Scrolls the table from top to bottom in 40 painted steps: the most
    // objects the context held on the way.
    static size_t mostObjectsWhileScrolling(TLDynamicTableView* table, const ManagedObjectContext& context)
    {
        platform::ui::ScrollView* scroll = table->enclosingScrollView();
        const double height = scroll ? scroll->documentView()->frame().size.height : 0;
        size_t most = 0;
        for (int step = 0; step <= 40 && scroll; ++step) {
            scroll->scrollToOffset({0, height * step / 40});
            table->displayIfNeeded();
            most = std::max(most, context.registeredObjectCount());
        }
        return most;
    }

    std::shared_ptr<TLAccount> card, euros;

private:
    size_t m_lightFrom = 0;
    size_t m_letGoEvery = 0;
    TransactionsTableViewController::RowFillSizes m_fillSizes;
    size_t m_oneTurnRows = 0;
};

} // namespace

TEST_F(LightRowsTest, ShowTheRowsTheObjectsShowForEachListFilterAndDirection)
{
    makeBook();
    // The list's account: none for every account; Checking has transfers
    // out and in, Card is a credit card showing its available credit, Euro
    // another currency with transfers from and to Checking.
    enum class Shown { All, Checking, Card, Euro };
    struct Case {
        const char* name;
        Shown shown;
        bool ascending;
        qint32 type;
        qint32 status;
        TransactionFilterPeriod period;
    };
    const qint32 transfersAndRefunds = storedValue(TransactionKind::Transfer) | storedValue(TransactionKind::Refund);
    const Case cases[] = {
        {"all accounts, newest first", Shown::All, false, 127, 3, TransactionFilterPeriod::AllTime},
        {"all accounts, oldest first", Shown::All, true, 127, 3, TransactionFilterPeriod::AllTime},
        {"all accounts, expenses only", Shown::All, false, storedValue(TransactionKind::Withdraw), 3, TransactionFilterPeriod::AllTime},
        {"all accounts, transfers and refunds", Shown::All, true, transfersAndRefunds, 3, TransactionFilterPeriod::AllTime},
        {"all accounts, pending only", Shown::All, false, 127, storedValue(TransactionStatus::Uncleared), TransactionFilterPeriod::AllTime},
        {"all accounts, last 30 days", Shown::All, false, 127, 3, TransactionFilterPeriod::Last30Days},
        {"all accounts, last 90 days, oldest first", Shown::All, true, 127, 3, TransactionFilterPeriod::Last90Days},
        {"checking, newest first", Shown::Checking, false, 127, 3, TransactionFilterPeriod::AllTime},
        {"checking, oldest first", Shown::Checking, true, 127, 3, TransactionFilterPeriod::AllTime},
        {"checking, transfers and refunds", Shown::Checking, false, transfersAndRefunds, 3, TransactionFilterPeriod::AllTime},
        {"checking, deposits only", Shown::Checking, true, storedValue(TransactionKind::Deposit), 3, TransactionFilterPeriod::AllTime},
        {"checking, custom period", Shown::Checking, false, 127, 3, TransactionFilterPeriod::Custom},
        {"checking, custom period, oldest first", Shown::Checking, true, 127, 3, TransactionFilterPeriod::Custom},
        {"card, newest first", Shown::Card, false, 127, 3, TransactionFilterPeriod::AllTime},
        {"card, oldest first, custom period", Shown::Card, true, 127, 3, TransactionFilterPeriod::Custom},
        {"euro, newest first", Shown::Euro, false, 127, 3, TransactionFilterPeriod::AllTime},
        {"euro, pending only", Shown::Euro, true, 127, storedValue(TransactionStatus::Uncleared), TransactionFilterPeriod::AllTime},
    };
    const auto accountOf = [this](Shown s) {
        switch (s) {
        case Shown::Checking:
            return account;
        case Shown::Card:
            return card;
        case Shown::Euro:
            return euros;
        case Shown::All:
            break;
        }
        return std::shared_ptr<TLAccount>();
    };
    std::set<Shown> pictured;
    for (const Case& c : cases) {
        const std::shared_ptr<TLAccount> shown = accountOf(c.shown);
        takeLightRows(false);
        auto* objects = listOf(shown, c.ascending, c.type, c.status, c.period);
        takeLightRows(true);
        auto* light = listOf(shown, c.ascending, c.type, c.status, c.period);
        ASSERT_EQ(objects->lightRows(), nullptr) << c.name;
        // A list of the last days reads only their rows, as objects.
        if (windowsItsRows(c.period))
            ASSERT_EQ(light->lightRows(), nullptr) << c.name;
        else
            ASSERT_NE(light->lightRows(), nullptr) << c.name;
        const QStringList expected = shownRows(*objects);
        EXPECT_GE(expected.size(), 2) << c.name;
        EXPECT_EQ(shownRows(*light), expected) << c.name;
        putInSmallParts(true);
        auto* parts = listOf(shown, c.ascending, c.type, c.status, c.period);
        putInSmallParts(false);
        EXPECT_EQ(shownRows(*parts), expected) << c.name << ", in parts";
        EXPECT_EQ(parts->floatingMonthLabel()->stringValue(), objects->floatingMonthLabel()->stringValue()) << c.name << ", in parts";
        EXPECT_EQ(isWarningRow(parts->rows().back()), isWarningRow(objects->rows().back())) << c.name << ", in parts";
        // A picture of each list's first case.
        if (pictured.insert(c.shown).second) {
            const QString name = shown ? shown->name().toLower() : QStringLiteral("all-accounts");
            saveShot(objects, name + QStringLiteral("-objects"));
            saveShot(light, name + QStringLiteral("-light"));
        }
        EXPECT_EQ(light->hasMixedCurrencies(), objects->hasMixedCurrencies()) << c.name;
        EXPECT_EQ(light->floatingMonthLabel()->stringValue(), objects->floatingMonthLabel()->stringValue()) << c.name;
        // The warning row that says the period cut the list.
        EXPECT_EQ(isWarningRow(light->rows().back()), isWarningRow(objects->rows().back())) << c.name;
        lists.clear();
    }
}

// The same behaviour of the all-accounts list (false) and of the list of
// one account (true).
class LightRowsOfListTest : public LightRowsTest, public ::testing::WithParamInterface<bool> {
protected:
    // The list's account: none for every account.
    std::shared_ptr<TLAccount> shown() const { return GetParam() ? account : nullptr; }
    TLAccountsListTableViewController* newestFirst(double height = 2000)
    {
        return listOf(shown(), false, 127, 3, TransactionFilterPeriod::AllTime, height);
    }
};

INSTANTIATE_TEST_SUITE_P(Lists, LightRowsOfListTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "OneAccount" : "AllAccounts"; });

TEST_P(LightRowsOfListTest, MakeObjectsForTheRowsInUseOnlyAndLetGoOfThoseScrolledPast)
{
    constexpr size_t kRows = 200;
    ManagedObjectContext* context = coldAccountOf(kRows);
    ASSERT_NE(account, nullptr);
    takeLightRows(true);
    TransactionsTableViewController::objectsBetweenLetGo() = 1;
    auto* list = newestFirst(450);
    ASSERT_NE(list->lightRows(), nullptr);
    EXPECT_EQ(list->lightRows()->size(), kRows);
    // The rows painted and those a screenful either side have objects (for
    // their relations read in bulk); the others have none.
    const size_t held = heldObjects(*list->lightRows());
    EXPECT_GT(held, 0u);
    EXPECT_LT(held, kRows / 3);

    const long top = 1;
    list->selectRowAtIndex({top});
    auto selected = list->transactionAtRowIndex(list->rowIndexForTableRow(top));
    ASSERT_NE(selected, nullptr);
    selected->setIsSelected(true);
    const std::weak_ptr<Transaction> watched = selected;
    selected.reset();

    ASSERT_NE(list->tableView()->enclosingScrollView(), nullptr);
    EXPECT_LT(mostObjectsWhileScrolling(list->tableView(), *context), kRows) << "the context never held every row";
    EXPECT_FALSE(watched.expired()) << "a selected transaction keeps its object";
    EXPECT_TRUE(list->isRowSelected(top));
    // The last rows painted from objects made again where needed.
    auto* cell = dynamic_cast<TLTransactionListTableViewCell*>(list->tableView()->cellForRowAtIndex(list->tableRowForRowIndex(long(list->rows().size()) - 1)));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(TransactionRowReader(cell->transactionRow()).GID(), list->selectedTransactionWithIndex(long(list->rows().size()) - 1));
    EXPECT_EQ(cell->transaction()->desc(), QStringLiteral("row %1").arg(kRows - 1));
    watched.lock()->setIsSelected(false);
}

TEST_P(LightRowsOfListTest, ChangesDeletesAndNewRowsShowAsWithObjects)
{
    makeBook();
    takeLightRows(true);
    auto* list = newestFirst();
    ASSERT_NE(list->lightRows(), nullptr);
    auto changed = expense(33, daysAgo(1), QStringLiteral("changed"));
    // Another account's row in the all-accounts list.
    auto gone = expense(44, daysAgo(6), QStringLiteral("gone"), GetParam() ? account : card);
    settle(list);
    const int searches = list->searchCount();
    facade->unclearTransaction(changed);
    facade->deleteTransaction(gone);
    auto added = income(55, daysAgo(15), QStringLiteral("added"));
    settle(list);
    ASSERT_NE(list->lightRows(), nullptr) << "a long answer keeps its light rows";
    EXPECT_EQ(list->searchCount(), searches) << "the changes go in without a search";
    const QStringList light = shownRows(*list);

    takeLightRows(false);
    auto* objects = newestFirst();
    EXPECT_EQ(light, shownRows(*objects));
    EXPECT_EQ(rowTexts(*list), rowTexts(*objects));
    EXPECT_GE(rowOf(*list, added), 0);
    EXPECT_EQ(rowOf(*list, gone), -1);
}

// Saved edits go into the light rows without a search, the rows then those
// of a fresh list of objects: its places, month names, balances and
// selection; in one turn, and on a list too long for one turn, through rows
// made on a worker that go in in parts.
class LightRowsSavedEditsTest : public LightRowsTest, public ::testing::WithParamInterface<std::tuple<bool, bool>> {
protected:
    std::shared_ptr<TLAccount> shown() const { return std::get<0>(GetParam()) ? account : nullptr; }
    TLAccountsListTableViewController* newestFirst() { return listOf(shown(), false, 127, 3, TransactionFilterPeriod::AllTime); }
};

INSTANTIATE_TEST_SUITE_P(Lists, LightRowsSavedEditsTest, ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<bool, bool>>& info) {
                             return std::string(std::get<0>(info.param) ? "OneAccount" : "AllAccounts")
                                 + (std::get<1>(info.param) ? "OnAWorker" : "InOneTurn");
                         });

TEST_P(LightRowsSavedEditsTest, GoInWithoutASearchAsAFreshListShowsThem)
{
    makeBook();
    auto early = expense(12, daysAgo(1), QStringLiteral("early"));
    auto old = income(90, daysAgo(200), QStringLiteral("old"));
    auto cheque = expense(14, daysAgo(6), QStringLiteral("cheque"), account, QStringLiteral("103"));
    auto cleared = expense(17, daysAgo(9), QStringLiteral("cleared"));
    takeLightRows(true);
    const qint32 clearedOnly = storedValue(TransactionStatus::Cleared);
    auto* list = newestFirst();
    auto* clearedList = listOf(shown(), false, 127, clearedOnly, TransactionFilterPeriod::AllTime);
    // Oldest first, cut to a period.
    auto* periodList = listOf(shown(), true, 127, 3, TransactionFilterPeriod::Custom);
    ASSERT_TRUE(list->lightRows() && clearedList->lightRows() && periodList->lightRows());
    const bool onAWorker = std::get<1>(GetParam());
    makeChangedRowsOnAWorker(onAWorker);
    if (onAWorker) {
        ASSERT_GT(clearedList->lightRows()->size(), TLBaseTransactionTableViewController::mostRowsForChangesInOneTurn()) << "the list is long";
    }
    struct Edit {
        const char* name;
        std::function<void()> run;
    };
    const Edit edits[] = {
        {"a date moved across months", [&] {
             early->setDate(daysAgo(50));
             savedAndTold(early);
         }},
        {"an amount changing the balances after it", [&] {
             old->setAmount(123.45);
             account->invalidateBalanceCache();
             savedAndTold(old);
         }},
        {"a transfer between two shown accounts", [&] {
             testsupport::TransferEntry().from(account).to(card).description(QStringLiteral("pay card")).amount(33).date(daysAgo(7))
                 .receiveDate(daysAgo(6)).create(*facade);
         }},
        {"a void", [&] { facade->updateTransaction(cheque, true); }},
        {"a status the filter stops letting through", [&] { facade->unclearTransaction(cleared); }},
        {"a new row", [&] { income(55, daysAgo(15), QStringLiteral("added")); }},
        {"a selected row changed", [&] {
             list->selectRowAtIndex({rowOf(*list, cheque)});
             cheque->setAmount(-15);
             savedAndTold(cheque);
         }},
        {"the selected row deleted", [&] {
             ASSERT_EQ(list->tableView()->selectedRowIndexes().size(), 1u);
             EXPECT_EQ(list->selectedTransactionWithIndex(list->rowIndexForTableRow(*list->tableView()->selectedRowIndexes().begin())), cheque->GID());
             facade->deleteTransaction(cheque);
         }},
        {"a delete", [&] { facade->deleteTransaction(old); }},
    };
    for (const Edit& edit : edits) {
        const int searches = list->searchCount() + clearedList->searchCount() + periodList->searchCount();
        edit.run();
        for (auto* l : {list, clearedList, periodList})
            settleAndFill(l);
        EXPECT_EQ(list->searchCount() + clearedList->searchCount() + periodList->searchCount(), searches) << edit.name;
        ASSERT_TRUE(list->lightRows() && clearedList->lightRows() && periodList->lightRows()) << edit.name;
        takeLightRows(false);
        makeChangedRowsOnAWorker(false);
        auto* objects = newestFirst();
        auto* clearedObjects = listOf(shown(), false, 127, clearedOnly, TransactionFilterPeriod::AllTime);
        auto* periodObjects = listOf(shown(), true, 127, 3, TransactionFilterPeriod::Custom);
        makeChangedRowsOnAWorker(onAWorker);
        takeLightRows(true);
        EXPECT_EQ(shownRows(*list), shownRows(*objects)) << edit.name;
        EXPECT_EQ(rowTexts(*list), rowTexts(*objects)) << edit.name;
        EXPECT_EQ(shownRows(*clearedList), shownRows(*clearedObjects)) << edit.name;
        EXPECT_EQ(shownRows(*periodList), shownRows(*periodObjects)) << edit.name;
        EXPECT_EQ(rowTexts(*periodList), rowTexts(*periodObjects)) << edit.name;
        lists.resize(lists.size() - 3);
    }
    EXPECT_TRUE(list->tableView()->selectedRowIndexes().empty()) << "the selected row went";
    EXPECT_EQ(rowOf(*clearedList, cleared), -1);
    EXPECT_GE(rowOf(*list, cleared), 0);
}

// A searched list of every account shows beside each row the running
// balance a table of every account's objects gives (a cleared-only account,
// a card shown as available credit, transfers between them). The balances
// come with the search, as light rows, and follow saved edits, a status, a
// new transfer, a delete and an account's own values; each time both the
// list's table and the one it had before end as the objects' table.
TEST_F(LightRowsTest, ASearchedAllAccountsListShowsTheBalancesOfEveryAccountsObjects)
{
    makeBook();
    auto old = income(90, daysAgo(200), QStringLiteral("old entry"));
    auto euroRow = expense(3, daysAgo(25), QStringLiteral("euro entry"), euros);
    auto cardRow = expense(11, daysAgo(15), QStringLiteral("card entry"), card);
    ASSERT_TRUE(facade->saveData());
    auto* list = startList(nullptr, false, 127, 3, TransactionFilterPeriod::AllTime);
    list->setSearchString(QStringLiteral("e"));
    const auto settleAll = [&] {
        settleAndFill(list);
        clock->advance(0.1);
        settleAndFill(list);
    };
    settleAll();
    // The balances follow the answer from the worker.
    QElapsedTimer waited;
    waited.start();
    while (!(list->balances() && list->balances()->holdsRows()) && waited.elapsed() < 20000)
        QCoreApplication::processEvents();
    const auto expectObjectsBalances = [&](const TransactionsBalanceResults& shown, const std::string& when) {
        auto objects = TransactionsBalanceResults::createWithAccount(nullptr);
        objects->loadAllAccounts();
        size_t rows = 0;
        for (const auto& r : list->rows()) {
            const TransactionRowReader row(r);
            if (!row.isTransaction() || !row.stored())
                continue;
            ++rows;
            const auto want = objects->balanceForTransaction(*row.stored());
            const auto got = shown.balanceForTransaction(*row.stored());
            ASSERT_TRUE(want) << when;
            ASSERT_TRUE(got) << when << ": " << row.GID().toStdString();
            EXPECT_NEAR(*got, *want, 1e-9) << when << ": " << row.GID().toStdString();
        }
        EXPECT_GE(rows, 12u) << when;
    };
    ASSERT_NE(list->balances(), nullptr);
    EXPECT_TRUE(list->balances()->holdsRows()) << "the balances came with the search";
    const std::shared_ptr<TransactionsBalanceResults> kept = list->balances();
    expectObjectsBalances(*kept, "searched");
    saveShot(list, QStringLiteral("searched-all-accounts-balances"));

    auto creditCard = std::dynamic_pointer_cast<CreditCardAccount>(card);
    ASSERT_NE(creditCard, nullptr);
    const auto accountEdited = [&](const std::shared_ptr<TLAccount>& a) {
        ASSERT_TRUE(facade->saveData());
        facade->postNotificationName(tallora_events::AccountInfoChanged, a);
    };
    struct Edit {
        const char* name;
        std::function<void()> run;
    };
    const Edit edits[] = {
        {"an amount changing the balances after it", [&] {
             old->setAmount(123.45);
             account->invalidateBalanceCache();
             savedAndTold(old);
         }},
        {"a cleared-only account's row uncleared", [&] { facade->unclearTransaction(euroRow); }},
        {"a card's row", [&] {
             cardRow->setAmount(19);
             card->invalidateBalanceCache();
             savedAndTold(cardRow);
         }},
        {"a new transaction, announced before it is saved", [&] {
             const std::shared_ptr<TransactionsBalanceResults> before = list->balances();
             ASSERT_NE(before, nullptr);
             const Date day = daysAgo(3);
             expense(7, day, QStringLiteral("new entry"));
             // The rows could not take it unsaved; every account's objects
             // were not loaded for it on this thread either.
             EXPECT_TRUE(before->holdsRows()) << "kept until the rows are read again";
             // Until they are, its account's rows from its day on show no
             // balance (theirs was the one before it); the others keep theirs.
             size_t blank = 0, kept = 0;
             for (const auto& r : list->rows()) {
                 const TransactionRowReader row(r);
                 if (!row.isTransaction() || !row.stored())
                     continue;
                 const Transaction& t = *row.stored();
                 const bool after = t.account() == account && (!t.date() || *t.date() >= day);
                 EXPECT_EQ(before->balanceForTransaction(t).has_value(), !after) << row.GID().toStdString();
                 ++(after ? blank : kept);
             }
             EXPECT_GT(blank, 0u);
             EXPECT_GT(kept, 0u);
         }},
        {"a transfer between two accounts", [&] {
             testsupport::TransferEntry().from(account).to(card).description(QStringLiteral("pay the card")).amount(33).date(daysAgo(7))
                 .receiveDate(daysAgo(6)).create(*facade);
         }},
        {"a delete", [&] { facade->deleteTransaction(old); }},
        {"an opening balance", [&] {
             euros->setOpeningBalance(35);
             accountEdited(euros);
         }},
        {"a credit limit", [&] {
             creditCard->setCreditLimit(1500);
             accountEdited(card);
         }},
    };
    bool first = true;
    for (const Edit& edit : edits) {
        edit.run();
        settleAll();
        // A change the rows took is in at once; one they could not take
        // brings rows read again on the worker once it is saved.
        waited.restart();
        while (!(list->balances() && list->balances()->holdsRows() && !list->searchInFlight()) && waited.elapsed() < 20000)
            QCoreApplication::processEvents();
        ASSERT_NE(list->balances(), nullptr) << edit.name;
        EXPECT_TRUE(list->balances()->holdsRows()) << edit.name;
        expectObjectsBalances(*list->balances(), edit.name);
        // The table the list held before the change took it in.
        if (std::exchange(first, false)) {
            EXPECT_TRUE(kept->holdsRows()) << "a saved edit goes into the rows";
        }
        // Until rows read again replace it.
        if (list->balances() == kept)
            expectObjectsBalances(*kept, std::string(edit.name) + ", the earlier table");
    }
    EXPECT_TRUE(list->balances() != kept) << "new transactions brought rows read again";
}

// On a list too long to take a change in one turn, what comes while the
// rows of a change are made on a worker or go in: another change goes in
// after it, a search replaces it; the rows end as a fresh list shows them,
// the selection on its transaction, with no search but the one asked for.
TEST_P(LightRowsOfListTest, ChangesWhileTheRowsOfOneAreMadeOrGoInEndAsAFreshList)
{
    makeBook();
    auto first = expense(12, daysAgo(1), QStringLiteral("first"));
    auto second = income(90, daysAgo(200), QStringLiteral("second"));
    auto chosen = expense(21, daysAgo(4), QStringLiteral("chosen"));
    takeLightRows(true);
    auto* list = newestFirst();
    ASSERT_NE(list->lightRows(), nullptr);
    makeChangedRowsOnAWorker(true);
    const auto goingIn = [&] {
        QElapsedTimer t;
        t.start();
        while (!(list->isFillingRows() && !list->isTakingChange()) && t.elapsed() < 5000)
            QCoreApplication::processEvents();
        ASSERT_TRUE(list->isFillingRows()) << "the first change's rows go in in parts";
    };
    struct Case {
        const char* name;
        // What comes after the first change: then a second change, or a search.
        std::function<void()> between;
        bool search;
    };
    const Case cases[] = {
        {"a change while the rows of one are made", [] { QCoreApplication::processEvents(); }, false},
        {"a change while the rows of one go in", goingIn, false},
        {"a search while the rows of one are made", [] { QCoreApplication::processEvents(); }, true},
    };
    double amount = 30;
    for (const Case& c : cases) {
        settleAndFill(list);
        list->selectRowAtIndex({rowOf(*list, chosen)});
        ASSERT_EQ(list->tableView()->selectedRowIndexes().size(), 1u) << c.name;
        const int searches = list->searchCount();
        first->setAmount(amount += 1);
        savedAndTold(first);
        c.between();
        if (c.search)
            list->updateTransactionsArray();
        else if (!HasFatalFailure())
            facade->unclearTransaction(second);
        settleAndFill(list);
        EXPECT_EQ(list->searchCount(), searches + int(c.search)) << c.name;
        ASSERT_NE(list->lightRows(), nullptr) << c.name;
        facade->clearTransaction(second);
        settleAndFill(list);

        takeLightRows(false);
        makeChangedRowsOnAWorker(false);
        auto* objects = newestFirst();
        takeLightRows(true);
        makeChangedRowsOnAWorker(true);
        EXPECT_EQ(shownRows(*list), shownRows(*objects)) << c.name;
        EXPECT_EQ(rowTexts(*list), rowTexts(*objects)) << c.name;
        if (&c == cases) {
            const QString name = QStringLiteral("change-on-worker-") + (GetParam() ? QStringLiteral("account") : QStringLiteral("all"));
            saveShot(objects, name + QStringLiteral("-objects"));
            saveShot(list, name + QStringLiteral("-light"));
        }
        // A search of its own selects nothing again, as in any list.
        const auto selected = list->tableView()->selectedRowIndexes();
        ASSERT_EQ(selected.size(), c.search ? 0u : 1u) << c.name;
        if (!c.search) {
            EXPECT_EQ(list->selectedTransactionWithIndex(list->rowIndexForTableRow(*selected.begin())), chosen->GID()) << c.name;
        }
        lists.pop_back();
    }
}

TEST_P(LightRowsOfListTest, SelectionStaysOnItsTransactionAcrossAnswers)
{
    makeBook();
    takeLightRows(true);
    auto* list = newestFirst();
    auto chosen = expense(21, daysAgo(4), QStringLiteral("chosen"));
    settle(list);
    const long row = rowOf(*list, chosen);
    ASSERT_GE(row, 0);
    list->selectRowAtIndex({row});
    settle(list);
    ASSERT_TRUE(list->isRowSelected(row));
    EXPECT_EQ(list->transactionAtRowIndex(list->rowIndexForTableRow(row)), chosen);
    EXPECT_EQ(list->transactionsForTableRows({row}), std::vector<std::shared_ptr<Transaction>>{chosen});
    // Shown by its object: the list scrolls to its row and selects it.
    list->deselectCellAtIndex(row);
    list->scrollTransactionToVisible(chosen);
    clock->advance(0.2);
    EXPECT_TRUE(list->isRowSelected(row));

    // A new row above it moves it down one; the selection goes with it.
    expense(1, daysAgo(0.5), QStringLiteral("newer"));
    settle(list);
    ASSERT_NE(list->lightRows(), nullptr);
    const long now = rowOf(*list, chosen);
    EXPECT_EQ(now, row + 1);
    EXPECT_TRUE(list->isRowSelected(now));
}

// A long light answer goes in a part a turn, as one of objects does: every
// state on the way shows the first rows of the whole answer, the table's row
// count in step; once in, the rows are those of the answer put in at once;
// and a row selected before a change that searches again is selected in the
// answer after it, though it comes in a later part.
TEST_P(LightRowsOfListTest, ALongAnswerGoesInInPartsShowingTheWholeAnswersFirstRows)
{
    makeBook();
    takeLightRows(true);
    auto* whole = newestFirst();
    ASSERT_NE(whole->lightRows(), nullptr);
    const QStringList expected = rowTexts(*whole);
    ASSERT_GT(expected.size(), 8);

    putInSmallParts(true);
    auto* list = startList(shown(), false, 127, 3, TransactionFilterPeriod::AllTime);
    int partial = 0;
    QElapsedTimer t;
    t.start();
    auto* searches = facade->searchThreadsManager();
    while ((searches->runningSearchCount() > 0 || list->isFillingRows() || list->rows().empty()) && t.elapsed() < 10000) {
        QCoreApplication::processEvents();
        const QStringList now = rowTextsNow(*list);
        EXPECT_EQ(now, expected.mid(0, now.size()));
        EXPECT_EQ(list->tableView()->numberOfRows(), long(list->rows().size()) + list->tableRowOffset());
        partial += list->isFillingRows() && !now.isEmpty();
    }
    ASSERT_NE(list->lightRows(), nullptr);
    EXPECT_GT(partial, 1);
    EXPECT_EQ(rowTextsNow(*list), expected);

    const long last = long(list->rows().size()) - 1;
    auto chosen = list->transactionAtRowIndex(last);
    ASSERT_NE(chosen, nullptr);
    list->selectRowAtIndex({list->tableRowForRowIndex(last)});
    facade->unclearTransaction(chosen);
    settle(list);
    while (list->isFillingRows() && t.elapsed() < 10000)
        QCoreApplication::processEvents();
    ASSERT_NE(list->lightRows(), nullptr);
    const long row = rowOf(*list, chosen);
    ASSERT_GE(row, 0);
    EXPECT_TRUE(list->isRowSelected(row));
}

// The register of one long account (or of every account) held as light
// rows shows, cell by cell, what the register of objects shows: every
// column's text, colours, images, title, state and span on every row
// (running balances, statuses, void marks, the warning row included), and
// goes on doing so through the selection, clicks on its cells, deletes, new
// rows, a bulk clear, the row menu and scrolling to a transaction.
namespace {

class LightRegisterTest : public LightRowsTest {
protected:
    void SetUp() override
    {
        LightRowsTest::SetUp();
        UserDefaults::standardUserDefaults()->removeAllObjects();
    }
    void TearDown() override
    {
        registers.clear();
        LightRowsTest::TearDown();
    }

    // The register of the account, every column shown, by date with the
    // filters, once its answer is in (a custom period: 60 to 8 days ago).
    TLTransactionTableViewController* registerOf(const std::shared_ptr<TLAccount>& shown, bool ascending = false, qint32 type = 127,
                                                 qint32 status = 3, TransactionFilterPeriod period = TransactionFilterPeriod::AllTime)
    {
        auto r = std::make_unique<TLTransactionTableViewController>();
        r->setDelegate(&host);
        r->view()->setFrameSize({1600, 900});
        for (const auto& c : r->tableView()->tableColumns())
            c->setHidden(false);
        startSearch(*r, shown, ascending, type, status, period);
        registers.push_back(std::move(r));
        settle(registers.back().get());
        return registers.back().get();
    }
    // Lets the searches answer, the parts go in and the balances load.
    void settle(TLTransactionTableViewController* r)
    {
        QElapsedTimer t;
        t.start();
        do {
            awaitSearches();
            QCoreApplication::processEvents();
        } while ((r->isFillingRows() || r->searchInFlight() || r->isTakingChange()) && t.elapsed() < 10000);
        clock->advance(0.2);
        awaitSearches();
        r->tableView()->tile();
        r->tableView()->displayIfNeeded();
    }
    void settleAll()
    {
        for (const auto& r : registers)
            settle(r.get());
    }

    // Every cell as the register draws it, a line a row.
    static QStringList shownCells(TLTransactionTableViewController& r)
    {
        QStringList out;
        platform::ui::TableView* table = r.tableView();
        const auto& columns = table->tableColumns();
        for (long row = 0; row < table->numberOfRows(); ++row) {
            QStringList cells;
            for (size_t c = 0; c < columns.size(); ++c) {
                const platform::ui::TableCell* cell = table->preparedCellAtColumn(long(c), row);
                const auto imageOf = [](const QImage& i) { return i.isNull() ? QStringLiteral("-") : QString::number(qHashBits(i.constBits(), size_t(i.sizeInBytes())), 16); };
                cells << QStringLiteral("%1=%2|%3|%4|%5|%6|%7|%8|%9")
                             .arg(columns[c]->identifier(), cell ? cell->objectValue().toString() : QStringLiteral("none"))
                             .arg(cell ? cell->textColor().name(QColor::HexArgb) : QString())
                             .arg(cell ? imageOf(cell->image()) : QString())
                             .arg(cell ? imageOf(cell->alternateImage()) : QString())
                             .arg(cell ? cell->title() : QString())
                             .arg(cell ? cell->state() : -1)
                             .arg(cell ? int(cell->isEnabled()) : -1)
                             .arg(r.spanForTableColumn(table, columns[c].get(), row));
            }
            out << QString::number(row) + QStringLiteral(": ") + cells.join(QStringLiteral("; "));
        }
        return out;
    }
    // The selected rows' GIDs, and the row menu's items with their states.
    static QStringList selection(TLTransactionTableViewController& r)
    {
        QStringList out;
        for (long row : r.tableView()->selectedRowIndexes())
            out << QString::number(row) + QLatin1Char(':') + r.selectedTransactionWithIndex(r.rowIndexForTableRow(row));
        if (platform::ui::Menu* menu = r.tableView()->selectedRowIndexes().empty() ? nullptr : r.menuForSelectedRows())
            for (platform::ui::MenuItem* i : menu->itemArray())
                out << QStringLiteral("menu %1 %2").arg(i->title()).arg(i->isEnabled());
        return out;
    }

    std::vector<std::unique_ptr<TLTransactionTableViewController>> registers;
};

} // namespace

TEST_F(LightRegisterTest, ShowsTheCellsOfTheObjectRegisterForEachFilterAndDirection)
{
    makeBook();
    expense(12, daysAgo(90), QStringLiteral("cheque"), account, QStringLiteral("102"));
    struct Case {
        const char* name;
        std::shared_ptr<TLAccount> shown;
        bool ascending;
        qint32 type;
        qint32 status;
        TransactionFilterPeriod period;
    };
    const qint32 transfersAndRefunds = storedValue(TransactionKind::Transfer) | storedValue(TransactionKind::Refund);
    const Case cases[] = {
        {"checking, newest first", account, false, 127, 3, TransactionFilterPeriod::AllTime},
        {"checking, oldest first", account, true, 127, 3, TransactionFilterPeriod::AllTime},
        {"checking, transfers and refunds", account, false, transfersAndRefunds, 3, TransactionFilterPeriod::AllTime},
        {"checking, deposits only", account, true, storedValue(TransactionKind::Deposit), 3, TransactionFilterPeriod::AllTime},
        {"checking, custom period", account, false, 127, 3, TransactionFilterPeriod::Custom},
        {"checking, custom period, oldest first", account, true, 127, 3, TransactionFilterPeriod::Custom},
        {"card, newest first", card, false, 127, 3, TransactionFilterPeriod::AllTime},
        {"card, custom period", card, true, 127, 3, TransactionFilterPeriod::Custom},
        {"euro, newest first", euros, false, 127, 3, TransactionFilterPeriod::AllTime},
        {"euro, cleared only", euros, true, 127, storedValue(TransactionStatus::Cleared), TransactionFilterPeriod::AllTime},
        {"all accounts, newest first", nullptr, false, 127, 3, TransactionFilterPeriod::AllTime},
        {"all accounts, expenses only, oldest first", nullptr, true, storedValue(TransactionKind::Withdraw), 3, TransactionFilterPeriod::AllTime},
        {"all accounts, last 30 days", nullptr, false, 127, 3, TransactionFilterPeriod::Last30Days},
    };
    for (const Case& c : cases) {
        takeLightRows(false);
        auto* objects = registerOf(c.shown, c.ascending, c.type, c.status, c.period);
        takeLightRows(true);
        auto* light = registerOf(c.shown, c.ascending, c.type, c.status, c.period);
        ASSERT_EQ(objects->lightRows(), nullptr) << c.name;
        if (windowsItsRows(c.period))
            ASSERT_EQ(light->lightRows(), nullptr) << c.name;
        else
            ASSERT_NE(light->lightRows(), nullptr) << c.name;
        const QStringList expected = shownCells(*objects);
        EXPECT_GE(expected.size(), 2) << c.name;
        EXPECT_EQ(shownCells(*light), expected) << c.name;
        putInSmallParts(true);
        auto* parts = registerOf(c.shown, c.ascending, c.type, c.status, c.period);
        putInSmallParts(false);
        EXPECT_EQ(shownCells(*parts), expected) << c.name << ", in parts";
        // A picture of the first case.
        if (&c == &cases[0]) {
            saveShot(objects, QStringLiteral("register-objects"));
            saveShot(light, QStringLiteral("register-light"));
        }
        registers.clear();
    }
}

// Each operation is done in the light register; then it and a register of
// objects opened over the same book show the same cells, selection and
// row menu.
TEST_F(LightRegisterTest, OperationsInTheRegisterShowAsInTheObjectRegister)
{
    makeBook();
    auto cheque = expense(14, daysAgo(6), QStringLiteral("cheque"), account, QStringLiteral("103"));
    auto chosen = expense(21, daysAgo(4), QStringLiteral("chosen"));
    std::vector<std::shared_ptr<WithdrawTransaction>> pending;
    for (int i = 0; i < 3; ++i) {
        pending.push_back(expense(2 + i, daysAgo(25 + i), QStringLiteral("to clear %1").arg(i)));
        facade->unclearTransaction(pending.back());
    }
    auto gone = expense(44, daysAgo(16), QStringLiteral("gone"));
    takeLightRows(true);
    auto* light = registerOf(account);
    ASSERT_NE(light->lightRows(), nullptr);
    answerWithAction = true;
    const auto rowsOf = [&](const std::vector<std::shared_ptr<Transaction>>& list) {
        platform::ui::IndexSet rows;
        for (const auto& t : list)
            rows.insert(light->tableRowForRowIndex(light->selectedTransactionWithId(t->GID())));
        return rows;
    };
    const auto cellOf = [&](const QString& id) {
        platform::ui::TableView* table = light->tableView();
        return table->tableColumns()[size_t(table->columnWithIdentifier(id))].get();
    };
    struct Operation {
        const char* name;
        std::function<void()> run;
    };
    const Operation operations[] = {
        {"select a row", [&] { light->selectRowAtIndex(rowsOf({chosen})); }},
        {"a new row above the selected one", [&] { expense(1, daysAgo(0.5), QStringLiteral("newer")); }},
        {"click the status of a pending row",
         [&] { light->setObjectValue(light->tableView(), {}, cellOf(QStringLiteral("status")), *rowsOf({pending[0]}).begin()); }},
        {"click the reconciled box", [&] { light->setObjectValue(light->tableView(), {}, cellOf(QStringLiteral("reconciled")), *rowsOf({chosen}).begin()); }},
        {"bulk clear", [&] { light->clearTransaction(rowsOf({pending[1], pending[2]})); }},
        {"void a cheque", [&] { light->onVoidTransaction(rowsOf({cheque})); }},
        {"delete two rows", [&] { light->deleteTransactions(rowsOf({gone, pending[2]})); }},
        {"a new row", [&] { income(55, daysAgo(15), QStringLiteral("added")); }},
        {"select several rows", [&] { light->tableView()->selectRowIndexes(rowsOf({pending[0], pending[1], cheque}), false); }},
        {"scroll to a transaction", [&] {
             light->tableView()->deselectAll();
             light->scrollTransactionToVisible(pending[1]);
         }},
    };
    for (const Operation& op : operations) {
        const int searches = light->searchCount();
        op.run();
        settleAll();
        ASSERT_NE(light->lightRows(), nullptr) << op.name;
        // One saved change goes in without a search.
        const QLatin1String name(op.name);
        if (name == QLatin1String("a new row above the selected one") || name == QLatin1String("click the status of a pending row")
            || name == QLatin1String("void a cheque") || name == QLatin1String("a new row")) {
            EXPECT_EQ(light->searchCount(), searches) << op.name;
        }
        takeLightRows(false);
        auto* objects = registerOf(account);
        takeLightRows(true);
        ASSERT_EQ(objects->lightRows(), nullptr) << op.name;
        // The same rows selected in the register of objects.
        platform::ui::IndexSet rows;
        for (long row : light->tableView()->selectedRowIndexes())
            rows.insert(objects->tableRowForRowIndex(objects->selectedTransactionWithId(light->selectedTransactionWithIndex(light->rowIndexForTableRow(row)))));
        objects->tableView()->selectRowIndexes(rows, false);
        EXPECT_EQ(shownCells(*light), shownCells(*objects)) << op.name;
        EXPECT_EQ(selection(*light), selection(*objects)) << op.name;
        if (QLatin1String(op.name) == QLatin1String("a new row above the selected one")) {
            EXPECT_EQ(selection(*light).mid(0, 1), QStringList{QStringLiteral("%1:%2").arg(*rowsOf({chosen}).begin()).arg(chosen->GID())}) << op.name;
        }
        registers.pop_back();
    }
    const long shownRow = *rowsOf({pending[1]}).begin();
    const platform::ui::RowRange visible = light->tableView()->rowsInRect(light->tableView()->visibleRect());
    EXPECT_TRUE(shownRow >= long(visible.location) && shownRow < long(visible.location + visible.length));
    EXPECT_TRUE(pending[1]->status() == TransactionStatus::Cleared && gone->isDeleted() && cheque->isVoidCheque());
}

// The register of a long account makes objects for the rows on screen and
// near them only, and lets go of those scrolled past.
TEST_F(LightRegisterTest, MakesObjectsForTheRowsInUseOnlyAndLetsGoOfThoseScrolledPast)
{
    constexpr size_t kRows = 300;
    ManagedObjectContext* context = coldAccountOf(kRows);
    ASSERT_NE(account, nullptr);
    takeLightRows(true);
    TransactionsTableViewController::objectsBetweenLetGo() = 1;
    auto* r = registerOf(account);
    ASSERT_NE(r->lightRows(), nullptr);
    // On screen, painted by the loop.
    platform::ui::Window window(platform::ui::Rect{0, 0, 1600, 900});
    r->view()->setFrame(window.contentView()->bounds());
    window.contentView()->addSubview(r->view());
    window.makeKeyAndOrderFront();
    settle(r);
    r->view()->repaint();
    const size_t held = heldObjects(*r->lightRows());
    EXPECT_GT(held, 0u);
    EXPECT_LT(held, kRows / 3);
    r->selectRowAtIndex({2});
    ASSERT_NE(r->tableView()->enclosingScrollView(), nullptr);
    EXPECT_LT(mostObjectsWhileScrolling(r->tableView(), *context), kRows) << "the context never held every row";
    EXPECT_TRUE(r->tableView()->isRowSelected(2));
    const long last = r->tableView()->numberOfRows() - 1;
    EXPECT_EQ(r->textOfCell(QStringLiteral("desc"), last), QStringLiteral("row %1").arg(kRows - 1));
    registers.clear();
}

// A saved change keeps the user's place in a long list scrolled down: the
// transaction of the top row on screen stands as high as it stood (when it
// went, the row now at its index does) and the selection stays on its
// transaction; in the grouped list of every account, of one account and in
// the register; in one turn, through rows made on a worker that go in in
// parts, and through a search again. Meanwhile the view shows the rows
// before the change or those after it, never the place clamped to the
// rows in so far.
namespace {

enum class PlaceList { AllAccounts, OneAccount, Register };

class LightRowsKeepPlaceTest : public LightRowsTest, public ::testing::WithParamInterface<std::tuple<PlaceList, bool>> {
protected:
    void TearDown() override
    {
        registers.clear();
        LightRowsTest::TearDown();
    }
    PlaceList kind() const { return std::get<0>(GetParam()); }
    bool onAWorker() const { return std::get<1>(GetParam()); }

    // The list of the test's kind, newest first, 450 points high.
    TLBaseTransactionTableViewController* openList()
    {
        if (kind() != PlaceList::Register)
            return listOf(kind() == PlaceList::OneAccount ? account : nullptr, false, 127, 3, TransactionFilterPeriod::AllTime, 450);
        auto r = std::make_unique<TLTransactionTableViewController>();
        r->setDelegate(&host);
        r->view()->setFrameSize({1200, 450});
        startSearch(*r, account, false, 127, 3, TransactionFilterPeriod::AllTime);
        registers.push_back(std::move(r));
        settleRecording(registers.back().get(), nullptr);
        return registers.back().get();
    }

    // Where the list stands on screen: the first transaction row at or
    // below the view's top, its row index, and its top's height below
    // the view's top.
    struct Place {
        qint64 pk = 0;
        long index = -1;
        double below = 0;
    };
    static qint64 keyAt(const TLBaseTransactionTableViewController& list, long index)
    {
        const auto* l = index >= 0 && size_t(index) < list.rows().size() ? lightRowOf(list.rows()[size_t(index)]) : nullptr;
        return l ? l->table->at(l->index).pk : 0;
    }
    static double belowTop(const TLBaseTransactionTableViewController& list, long index)
    {
        TLDynamicTableView* table = list.tableView();
        return table->rectOfRow(list.tableRowForRowIndex(index)).origin.y - table->visibleRect().origin.y;
    }
    // The first transaction row at or after the index.
    static long transactionRowFrom(const TLBaseTransactionTableViewController& list, long index)
    {
        while (size_t(index) < list.rows().size() && keyAt(list, index) == 0)
            ++index;
        return index;
    }
    static Place placeOf(const TLBaseTransactionTableViewController& list)
    {
        TLDynamicTableView* table = list.tableView();
        const long top = list.rowIndexForTableRow(std::max(0L, table->rowAtPoint({0, table->visibleRect().origin.y})));
        const long i = transactionRowFrom(list, std::max(0L, top));
        return {keyAt(list, i), i, belowTop(list, i)};
    }
    // The n-th transaction row after the index.
    static long transactionRowAfter(const TLBaseTransactionTableViewController& list, long index, int n)
    {
        for (int k = 0; k < n; ++k)
            index = transactionRowFrom(list, index + 1);
        return index;
    }

    // Until the list has taken in what it heard, each turn's place noted
    // while the view takes paints.
    void settleRecording(TLBaseTransactionTableViewController* list, std::vector<Place>* painted)
    {
        QElapsedTimer t;
        t.start();
        do {
            QCoreApplication::processEvents();
            if (painted && list->view()->updatesEnabled())
                painted->push_back(placeOf(*list));
            if (list->searchInFlight())
                facade->searchThreadsManager()->waitUntilIdle(5000);
        } while ((list->isFillingRows() || list->searchInFlight() || list->isTakingChange() || list->isFirstPaintHeld()) && t.elapsed() < 10000);
        testsupport::spinFor(1ms);
        list->tableView()->tile();
        list->tableView()->displayIfNeeded();
    }

    std::vector<std::unique_ptr<TLTransactionTableViewController>> registers;
    std::shared_ptr<TLAccount> savings;
};

INSTANTIATE_TEST_SUITE_P(Lists, LightRowsKeepPlaceTest,
                         ::testing::Combine(::testing::Values(PlaceList::AllAccounts, PlaceList::OneAccount, PlaceList::Register), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<PlaceList, bool>>& info) {
                             const PlaceList kind = std::get<0>(info.param);
                             return std::string(kind == PlaceList::AllAccounts ? "AllAccounts" : kind == PlaceList::OneAccount ? "OneAccount" : "Register")
                                 + (std::get<1>(info.param) ? "OnAWorker" : "InOneTurn");
                         });

} // namespace

TEST_P(LightRowsKeepPlaceTest, ASavedChangeKeepsTheTopTransactionWhereItStood)
{
    constexpr size_t kRows = 150;
    coldAccountOf(kRows);
    ASSERT_NE(account, nullptr);
    takeLightRows(true);
    auto* list = openList();
    ASSERT_NE(list->lightRows(), nullptr);
    makeChangedRowsOnAWorker(onAWorker());
    if (onAWorker()) {
        ASSERT_GT(list->lightRows()->size(), TLBaseTransactionTableViewController::mostRowsForChangesInOneTurn()) << "the list is long";
    }
    // Each edit is given the row index of the top transaction on screen.
    struct Edit {
        const char* name;
        std::function<void(long top)> run;
        bool topGoes;
        bool searches;
    };
    const Edit edits[] = {
        {"an amount below the top", [&](long top) {
             auto t = list->transactionAtRowIndex(transactionRowAfter(*list, top, 3));
             t->setAmount(t->amount() + 5);
             account->invalidateBalanceCache();
             savedAndTold(t);
         }, false, false},
        {"a date moved from below the place to above it", [&](long top) {
             auto t = list->transactionAtRowIndex(transactionRowAfter(*list, top, 3));
             t->setDate(daysAgo(0.5));
             savedAndTold(t);
         }, false, false},
        {"the top transaction deleted", [&](long top) { facade->deleteTransaction(list->transactionAtRowIndex(top)); }, true, false},
        {"a new row above the place", [&](long) { income(55, daysAgo(0.25), QStringLiteral("added")); }, false, false},
    };
    std::vector<Edit> cases(std::begin(edits), std::end(edits));
    // The first row of an account the rows were not read for: the list of
    // every account searches again, its answer with the row above the place.
    if (kind() == PlaceList::AllAccounts)
        cases.push_back({"a new account's row searched again", [&](long) {
                             ASSERT_NE(savings, nullptr);
                             expense(66, daysAgo(0.2), QStringLiteral("searched"), savings);
                         }, false, true});
    for (const Edit& edit : cases) {
        if (edit.searches) {
            savings = testsupport::AccountEntry().name(QStringLiteral("Savings")).currency(QStringLiteral("USD")).createCash(*facade, user);
            settleRecording(list, nullptr);
        }
        settleRecording(list, nullptr);
        platform::ui::ScrollView* scroll = list->tableView()->enclosingScrollView();
        ASSERT_NE(scroll, nullptr);
        scroll->scrollToOffset({0, scroll->documentView()->frame().size.height * 0.45 + 7});
        list->tableView()->displayIfNeeded();
        const Place before = placeOf(*list);
        ASSERT_GT(before.pk, 0) << edit.name;
        ASSERT_LT(before.below, 0) << edit.name << ": the top row is cut off";
        const long chosenRow = transactionRowAfter(*list, before.index, 6);
        const QString chosen = list->selectedTransactionWithIndex(chosenRow);
        list->tableView()->selectRowIndexes({list->tableRowForRowIndex(chosenRow)}, false);
        const qint64 following = keyAt(*list, transactionRowAfter(*list, before.index, 1));
        const int searches = list->searchCount();
        // A picture of the rows above the place moving.
        if (&edit == &cases[1])
            saveShot(list, QStringLiteral("keep-place-%1-before").arg(testing::UnitTest::GetInstance()->current_test_info()->name()).replace('/', '-'));

        edit.run(before.index);
        std::vector<Place> painted;
        settleRecording(list, &painted);
        ASSERT_NE(list->lightRows(), nullptr) << edit.name;
        EXPECT_EQ(list->searchCount(), searches + int(edit.searches)) << edit.name;

        const Place after = placeOf(*list);
        if (edit.topGoes) {
            // The row now at its index stands where it stood.
            EXPECT_NEAR(belowTop(*list, before.index), before.below, 0.5) << edit.name;
            EXPECT_EQ(keyAt(*list, transactionRowFrom(*list, before.index)), following) << edit.name;
        } else {
            EXPECT_EQ(after.pk, before.pk) << edit.name;
            EXPECT_NEAR(after.below, before.below, 0.5) << edit.name;
        }
        for (const Place& p : painted) {
            const bool shown = (p.pk == before.pk && std::abs(p.below - before.below) < 0.5) || (p.pk == after.pk && std::abs(p.below - after.below) < 0.5);
            EXPECT_TRUE(shown) << edit.name << ": a turn showed row " << p.index << " at " << p.below;
        }
        const auto selected = list->tableView()->selectedRowIndexes();
        ASSERT_EQ(selected.size(), 1u) << edit.name;
        EXPECT_EQ(list->selectedTransactionWithIndex(list->rowIndexForTableRow(*selected.begin())), chosen) << edit.name;
        if (&edit == &cases[1])
            saveShot(list, QStringLiteral("keep-place-%1-after").arg(testing::UnitTest::GetInstance()->current_test_info()->name()).replace('/', '-'));
    }
}

// A long list's rows are let go of on a worker, and the table they hold
// comes back to the main thread to be let go of there (a table holds
// accounts of the main context); rows that hold an object go at once.
TEST(LetGoOfRows, LongRowsGoOnAWorkerAndTheirTableOnTheMainThread)
{
    for (const bool withObjectRow : {false, true}) {
        SCOPED_TRACE(withObjectRow ? "with an object row" : "values only");
        std::thread::id freedOn;
        std::weak_ptr<TransactionRowTable> watched;
        std::vector<TransactionListRow> rows;
        {
            TransactionRowTablePtr table(new TransactionRowTable(), [&freedOn](TransactionRowTable* t) {
                freedOn = std::this_thread::get_id();
                delete t;
            });
            watched = table;
            constexpr uint32_t kRows = 300000;
            rows.reserve(kRows + 3);
            rows.emplace_back(TransactionListMonthRow{QStringLiteral("May")});
            for (uint32_t i = 0; i < kRows; ++i)
                rows.emplace_back(TransactionListLightRow{table, i});
            rows.emplace_back(TransactionListWarningRow{});
            if (withObjectRow)
                rows.emplace_back(std::make_shared<Transaction>());
        }
        letGoOfRows(rows);
        EXPECT_TRUE(rows.empty());
        if (withObjectRow) {
            EXPECT_TRUE(watched.expired());
        } else {
            QElapsedTimer waited;
            waited.start();
            while (!watched.expired() && waited.elapsed() < 10000) {
                QThreadPool::globalInstance()->waitForDone(10);
                QCoreApplication::processEvents();
            }
            ASSERT_TRUE(watched.expired());
        }
        EXPECT_EQ(freedOn, std::this_thread::get_id());
    }
}
